#pragma once
// The timeline import: the AETimeline message of a ".timeline" stream becomes a timeline backing
// store, one track per imported AETrack (numbered 0, 1, 2… in stream order) with its key times,
// and one marker per AEMarker. The message is read once and dropped; the store does not refer
// back to it.
//
// Seconds in the stream become whole milliseconds by truncation, saturating at the ends of the
// unsigned 32-bit range (a negative time or NaN gives 0). Keys are added in stream order, never
// sorted. A track with an empty target name, or a "Custom" track without keys, is not imported
// and uses up no id.
//
// Threads: no shared state; the import runs on its caller's thread and touches only the message it
// reads and the store it makes.

#include <istream>
#include <memory>

#include "foundation/string/QxString.h"

namespace aefilter {
class AETimeline;
}  // namespace aefilter

class CQXTimelineBackingStore;

namespace CQXAEFilterUtilities {

// The store of the timeline file at path; null when the file cannot be opened (nothing logged
// here) or holds no valid timeline stream.
std::shared_ptr<CQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString& path);
// The store of the timeline stream; null, after the framing has logged why, when the header or
// the message does not read.
std::shared_ptr<CQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream);
// The store of a parsed message: tracks, markers, then the duration. Never null.
std::shared_ptr<CQXTimelineBackingStore> BuildTimelineBackingStore(const aefilter::AETimeline& timeline);
// The marker step of the build: the message's markers appended to the store.
void AddMarkers(const aefilter::AETimeline& timeline, CQXTimelineBackingStore& store);

}  // namespace CQXAEFilterUtilities
