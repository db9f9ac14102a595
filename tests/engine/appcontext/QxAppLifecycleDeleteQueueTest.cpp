/*
 * Queues two heap objects through items that know their holders, then destroys the queue and
 * checks the deletion order and the cleared pointers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "appcontext/QxAppLifecycleDeleteQueue.h"

namespace {

TEST(AppDeleteQueue, ItemsHaveGrowingIdsAndDeleteInQueueOrderClearingTheirHolders) {
  // Static because the destructor of a local class cannot use the function's automatic variables.
  static std::vector<int> deleted;
  struct Object {
    explicit Object(int id) : id(id) {}
    ~Object() { deleted.push_back(id); }
    int id;
  };
  static Object* first = nullptr;
  static Object* second = nullptr;
  first = new Object(1);
  second = new Object(2);
  auto firstItem = std::make_unique<CQXAppLifecycleDeleteQueueItem<Object>>(&first);
  auto secondItem = std::make_unique<CQXAppLifecycleDeleteQueueItem<Object>>(&second);
  // Ids are compared before the moves below, which leave both unique pointers null.
  EXPECT_LT(firstItem->GetId(), secondItem->GetId());
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::move(firstItem));
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::move(secondItem));
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
}

}  // namespace
