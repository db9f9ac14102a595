#pragma once
// "Device Information": a text page that, each time it opens, gathers what is known about the
// device, the engine build, the application, the screen, the rendering system, the text engine,
// the registered types, the libraries and the build's configuration, and lists them as titled
// pages. The page does not refresh while it stays open.
//
// Entry texts use the pixel font's codes: "^555" grey for labels, notes and unknown values,
// "^999" white for values, "^900" red for a missing service.
//
// Threads: the main thread only.

#include <cstdint>
#include <vector>

#include "devtools/widgets/QxDevWidgetWithText.h"
#include "foundation/string/QxString.h"

struct CQXCapabilityRecord;

class CQXDeviceInformationWidget : public CQXDevWidgetWithText {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDeviceInformationWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  struct Entry {
    CQXString label;
    CQXString value;
  };
  struct Page {
    CQXString title;
    std::vector<Entry> entries;
    void AddEntry(const CQXString& label, const CQXString& value) { entries.push_back({label, value}); }
  };

  CQXDeviceInformationWidget();
  ~CQXDeviceInformationWidget() override;

  // The window, emptied and filled afresh.
  void CreatePage() override;

  void FillPages();
  // Title, a half-height spacer, the entries and an empty line; a page without entries writes
  // nothing.
  void WritePage(const Page& page);

  Page CreateGeneralPage();
  Page CreateEnginePage();
  Page CreateApplicationPage();
  Page CreateScreenPage();
  Page CreateRenderingSurfacePage();
  Page CreateTextEnginePage();
  Page CreateRenderingSystemPage();
  Page CreateRenderingDeviceCapabilitiesPage();
  Page CreateRenderingAPICapabilitiesPage();
  Page CreateTypeHierarchiesPage();
  Page CreateTypesPage();
  Page CreateLibrariesPage();
  Page CreateGLMFlagsPage();
  Page CreateCompilationOptionsPage();

  // The 30 entries of a capability record; nothing for null.
  static void AddCapabilityEntries(const CQXCapabilityRecord* record, Page& page);
  static CQXString GetLoadColorModeName(int32_t mode);
  // The engine revision as shown: "Unknown" for an empty revision or the unfilled placeholder.
  static CQXString GetRevisionText(const CQXString& revision);
};
