// The older file watcher on the box: its platform part watches nothing; and the file-name helper.
#include <gtest/gtest.h>

#include "view/legacy/QxDeprecatedFileWatcher.h"

namespace {

using qx::deprecated::CQXFileWatcher;
using qx::deprecated::GetFileName;

// Connects one counter to the watcher's three signals, then adds, polls and removes a watch:
// AddWatch gives 0, and the counter must stay at 0. The second test runs GetFileName over paths
// with and without slashes.
TEST(LegacyFileWatcher, TheBoxWatchesNothingAndNeverSignals) {
  CQXFileWatcher watcher;
  int signals = 0;
  for (CQXSignal<const CQXString&>* signal : {&watcher.FileCreated, &watcher.FileModified, &watcher.FileDeleted})
    signal->Connect([&signals](const CQXString&) { ++signals; });
  const CQXString path("/usb/preferences.txt");
  EXPECT_EQ(watcher.AddWatch(path), 0);
  watcher.Poll();
  watcher.RemoveWatch(0, path);
  EXPECT_EQ(signals, 0);
}

TEST(LegacyFileWatcher, AFileNameIsWhatFollowsTheLastSlash) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A path ending in a slash gives an empty name, and one without a slash comes back whole.
  for (const Case& c : {Case{"/usb/preferences.txt", "preferences.txt"}, Case{"/usb/data/", ""},
                        Case{"preferences.txt", "preferences.txt"}, Case{"", ""}, Case{"/", ""}}) {
    EXPECT_EQ(GetFileName(CQXString(c.path)), c.name) << c.path;
  }
}

}  // namespace
