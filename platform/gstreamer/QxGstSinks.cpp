/*
 * Makes the players' video and audio sinks by walking a list of fallbacks: a factory that cannot
 * make its element gives null, and the next one is tried, down to "fakesink". The video choice
 * asks for the window's plane on each fallback, while the audio choice rests on one probe whose
 * answer is kept. The names already logged and the probe's answer are shared between threads, each
 * under its own mutex.
 */
#include "gstreamer/QxGstSinks.h"

#include <gst/gst.h>

#include <set>

#include "foundation/diagnostics/QxLog.h"
#include "gstreamer/QxGstVideoPlane.h"

namespace {

constexpr const char* kGstSinksTag = "CQXStrellanVideoPlayer";
constexpr const char* kWindowVideoSink = "waylandsink";
constexpr const char* kDefaultAudioSink = "autoaudiosink";

// A new element of the factory, sunk, synchronised to the clock when it has the property.
GstElement* MakeSyncedSink(const char* factoryName, const char* elementName) {
  GstElement* sink = gst_element_factory_make(factoryName, elementName);
  if (sink == nullptr) return nullptr;
  // A new element's reference is floating; sinking it makes it the caller's own, so a bin that
  // adds the element later takes another and the caller still has to release this one.
  gst_object_ref_sink(sink);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync") != nullptr)
    g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

// True the first time for each name.
bool FirstTimeFor(const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(mutex);
  return seen.insert(name).second;
}

// The factory of the element an automatic sink chose, once it is READY; empty when it chose none.
std::string ChosenChildFactory(GstElement* automatic) {
  std::string name;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(automatic));
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (factory != nullptr) name = GST_OBJECT_NAME(factory);
    // The item holds the reference to the element, so the name is copied before this.
    g_value_unset(&item);
  }
  gst_iterator_free(children);
  return name;
}

}  // namespace

const char* QxGstWindowVideoSinkName() { return kWindowVideoSink; }

GstElement* QxGstMakeVideoSink(const std::string& factoryName, const char* elementName) {
  gst_init(nullptr, nullptr);
  if (GstElement* sink = MakeSyncedSink(factoryName.c_str(), elementName)) return sink;
  // Asked before the fallback is chosen, so a name is logged once in total, even if a later call
  // ends at another fallback.
  const bool first = FirstTimeFor(factoryName);
  if (CQXGstVideoPlane::IsAvailable()) {
    if (GstElement* sink = MakeSyncedSink(kWindowVideoSink, elementName)) {
      if (first) {
        QX_LOG(kGstSinksTag, CQXLogSeverity::Warning,
               "The video sink \"%s\" is missing: the video goes to \"%s\" in the program's window.",
               factoryName.c_str(), kWindowVideoSink);
      }
      return sink;
    }
  }
  if (first) {
    QX_LOG(kGstSinksTag, CQXLogSeverity::Warning,
           "The video sink \"%s\" is missing: the video goes to \"fakesink\" with \"sync\" on.", factoryName.c_str());
  }
  return MakeSyncedSink("fakesink", elementName);
}

CQXGstAudioOutput& CQXGstAudioOutput::Get() {
  static CQXGstAudioOutput output;
  return output;
}

bool CQXGstAudioOutput::HasDevice() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_probed) return m_device;
  // Set before the probe, so a failed probe is final too: a device plugged in later is not
  // noticed. The lock is held throughout, and a second caller waits for the answer.
  m_probed = true;
  gst_init(nullptr, nullptr);
  // The automatic sink tries the machine's outputs in their order of preference when it goes
  // READY, and takes a sink that plays nowhere when none opens.
  GstElement* probe = gst_element_factory_make(kDefaultAudioSink, nullptr);
  if (probe != nullptr) {
    gst_object_ref_sink(probe);
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      const std::string chosen = ChosenChildFactory(probe);
      m_device = !chosen.empty() && chosen != "fakesink" && chosen != "fakeaudiosink";
    }
    // An element must be back in the NULL state before its last reference goes; this also closes
    // the device the probe opened.
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
  }
  if (!m_device) {
    QX_LOG(kGstSinksTag, CQXLogSeverity::Warning,
           "This machine has no sound device: the audio of videos plays nowhere, in clock time.");
  }
  return m_device;
}

// Without a device, or when the automatic sink cannot be made, the sinks that play nowhere are
// tried in turn.
GstElement* CQXGstAudioOutput::MakeSink(const char* elementName) {
  if (HasDevice()) {
    if (GstElement* sink = MakeSyncedSink(kDefaultAudioSink, elementName)) return sink;
  }
  if (GstElement* sink = MakeSyncedSink("fakeaudiosink", elementName)) return sink;
  return MakeSyncedSink("fakesink", elementName);
}
