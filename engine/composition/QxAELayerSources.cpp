// The sources of a composition's layers.

#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"

namespace CQXAEFilterUtilities {

const SourceRecord* FindSource(const aefilter::AELayer& layer, const SourceList& sources) {
  for (const SourceRecord& record : sources)
    if (record.hasId && record.id == layer.sourceid()) return &record;
  return nullptr;
}

}  // namespace CQXAEFilterUtilities
