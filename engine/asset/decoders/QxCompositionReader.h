#pragma once
// The readers of composition view templates and timeline backing stores, which need the
// composition schema of a layer above this folder. The composition layer installs the one
// implementation at start-up; until then every read answers null, so the template and
// timeline-source decoders fail with their own messages.
//
// Threads: installed once at start-up, before any decode runs, and uninstalled only when no
// decode can run. The reads run on the decoding thread, the main thread and the decode-pool
// workers at once, so an implementation keeps no unguarded shared state.

#include <iosfwd>
#include <memory>

#include "foundation/string/QxString.h"

class IQXTimelineBackingStore;
class IQXViewTemplate;

class IQXCompositionReader {
 public:
  // Null when no reader is installed.
  static IQXCompositionReader* GetInstance();
  // Null uninstalls.
  static void SetInstance(IQXCompositionReader* reader);

  virtual ~IQXCompositionReader() = default;

  // The view template of the composition file at path; null when the file cannot be opened or
  // holds no valid composition.
  virtual std::shared_ptr<IQXViewTemplate> LoadViewTemplate(const CQXString& path) = 0;
  // The view template read from the stream; null when it holds no valid composition.
  virtual std::shared_ptr<IQXViewTemplate> CreateViewTemplateFromStream(std::istream& stream) = 0;
  // The backing store of the timeline file at path; null on failure.
  virtual std::shared_ptr<IQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString& path) = 0;
  // The backing store read from the stream; null on failure.
  virtual std::shared_ptr<IQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream) = 0;
};
