/*
 * Fills a draw list with callbacks and matrix pushes, then runs the callbacks through the pointers
 * in the entries to show that growth did not move them.
 */
#include <gtest/gtest.h>

#include "renderer/QxDrawList.h"

TEST(DrawList, CallbacksStayWhereTheirEntriesPointWhileTheListGrows) {
  CQXDrawList list;
  int calls = 0;
  for (int i = 0; i < 100; ++i) {
    list.AddCallback([&calls] { ++calls; });
    list.Add(CQXDrawList::PushMatrix);
  }
  // A null callback adds no entry: the 200 entries are 100 callbacks and 100 pushes.
  list.AddCallback(nullptr);
  ASSERT_EQ(list.GetSize(), 200u);
  for (const CQXDrawListEntry& entry : list.GetEntries()) {
    if (entry.command == CQXDrawList::Callback) (*entry.callback)();
  }
  EXPECT_EQ(calls, 100);
  list.Reset();
  EXPECT_TRUE(list.IsEmpty());
}
