/*
 * Checks when objects handed to QxDeleteLater are destroyed: at a dispatcher's next processing, at
 * once where there is no dispatcher, or together with a dispatcher that still holds them.
 * Destructors and event handlers write into one list, so a single comparison shows both whether
 * something ran and in which order. The fixture points the global list at its own vector for the
 * length of a test. A last test covers the child list of scene nodes, on which the early detaching
 * of a node rests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxEventTestSupport.h"
#include "QxLogCapture.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxDeferredDeletion.h"

namespace {

// The recording destructors write through this without a null check, so their objects must die
// between SetUp and TearDown.
std::vector<std::string>* g_deletions = nullptr;

// Records its own deletion in g_deletions.
class Doomed {
 public:
  explicit Doomed(std::string name) : m_name(std::move(name)) {}
  virtual ~Doomed() { g_deletions->push_back(m_name); }

 private:
  std::string m_name;
};

class RecordedNode : public CQXSceneNode {
 public:
  explicit RecordedNode(const char* name) : CQXSceneNode(name) {}
  // The base part is still alive while this body runs, so the name can be read here.
  ~RecordedNode() override { g_deletions->push_back(GetName().GetCString()); }
};

class DeleteLaterTest : public ::testing::Test {
 protected:
  void SetUp() override { g_deletions = &m_deletions; }
  void TearDown() override { g_deletions = nullptr; }

  // The application's setup: a polled default dispatcher registered for this thread.
  std::shared_ptr<CQXEventDispatcher> InstallApplicationDispatcher() {
    auto dispatcher = std::make_shared<CQXEventDispatcher>();
    CQXEventDispatcher::SetDefaultDispatcher(dispatcher);
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), dispatcher);
    return dispatcher;
  }

  qxtest::RegistryGuard m_guard;
  std::vector<std::string> m_deletions;
};

}  // namespace

TEST_F(DeleteLaterTest, DeletionsRunAtTheNextProcessingAheadOfEarlierWork) {
  auto dispatcher = InstallApplicationDispatcher();
  qxtest::RecordingHandler work(true, [&](CQXEvent*) { m_deletions.push_back("work"); });
  auto event = std::make_unique<CQXEvent>(CQXEvent::KeyDown);
  dispatcher->PostEvent(event, &work, 0);
  // Posted after the priority 0 key event, yet expected ahead of it and in their own order: first,
  // second, work.
  QxDeleteLater(std::make_unique<Doomed>("first"));
  QxDeleteLater(std::make_unique<Doomed>("second"));
  // An empty pointer is accepted and leaves no trace in the list.
  QxDeleteLater(std::unique_ptr<Doomed>());
  EXPECT_TRUE(m_deletions.empty());
  dispatcher->ProcessEvents();
  EXPECT_EQ(m_deletions, (std::vector<std::string>{"first", "second", "work"}));
}

TEST_F(DeleteLaterTest, ANodeLeavesItsParentAtOnceAndGoesLater) {
  auto dispatcher = InstallApplicationDispatcher();
  CQXSceneNode root("root");
  root.AddChild(std::make_unique<CQXSceneNode>("before"));
  CQXSceneNode* child = root.AddChild(std::make_unique<RecordedNode>("child"));
  root.AddChild(std::make_unique<CQXSceneNode>("after"));
  const std::shared_ptr<CQXSceneNodeProxy> proxy = child->GetProxy();
  // root still owns the child here, so the new pointer is a second owner until QxDeleteLater takes
  // the node out of its parent; otherwise both would delete it.
  QxDeleteLater(std::unique_ptr<CQXSceneNode>(child));
  EXPECT_EQ(root.GetChildCount(), 2u);
  EXPECT_EQ(root.IndexOfChild(child), -1);
  // The later sibling moves up from index 2 to 1, in the draw order too.
  EXPECT_STREQ(root.GetDrawChild(1)->GetName().GetCString(), "after");
  // The pointer may still be followed, since the node lives until the next processing.
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_TRUE(m_deletions.empty());
  dispatcher->ProcessEvents();
  EXPECT_EQ(m_deletions, std::vector<std::string>{"child"});
  EXPECT_EQ(proxy->GetNode(), nullptr);
}

TEST_F(DeleteLaterTest, WithoutAnyDispatcherTheObjectGoesAtOnce) {
  qxtest::LogCapture capture;
  QxDeleteLater(std::make_unique<Doomed>("now"));
  EXPECT_EQ(m_deletions, std::vector<std::string>{"now"});
  EXPECT_EQ(
      capture.Count(
          "No event dispatcher. QxDeleteLater called while the application is shutting down, so " "deleting ptr immediately."),
      1u);
  EXPECT_EQ(capture.Lines().at(0).tag, "QxDeleteLater");
  EXPECT_EQ(capture.Lines().at(0).severity, CQXLogSeverity::Debug);
  // A node still in a tree leaves it before it goes, so its parent does not delete it again.
  CQXSceneNode root("root");
  CQXSceneNode* child = root.AddChild(std::make_unique<RecordedNode>("orphan"));
  QxDeleteLater(std::unique_ptr<CQXSceneNode>(child));
  EXPECT_EQ(root.GetChildCount(), 0u);
  EXPECT_EQ(m_deletions, (std::vector<std::string>{"now", "orphan"}));
}

TEST_F(DeleteLaterTest, ADestroyedDispatcherDeletesWhatItHeld) {
  auto dispatcher = InstallApplicationDispatcher();
  QxDeleteLater(std::make_unique<Doomed>("held"));
  // Both registrations go first, so that the reset below drops the last reference and destroys the
  // dispatcher with the deletion still pending.
  CQXEventDispatcher::SetDefaultDispatcher(nullptr);
  CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  EXPECT_TRUE(m_deletions.empty());
  dispatcher.reset();
  EXPECT_EQ(m_deletions, std::vector<std::string>{"held"});
}

TEST_F(DeleteLaterTest, AfterShutdownOfTheDefaultDispatcherDeletionIsImmediate) {
  auto dispatcher = InstallApplicationDispatcher();
  qxtest::RecordingHandler work(true, [&](CQXEvent*) {
    // Work of the last processing may still hand objects over: they wait for that processing's
    // end (they are deleted with the dispatcher), not deleted under the running code.
    QxDeleteLater(std::make_unique<Doomed>("during"));
    // Written after the hand-over, so an immediate deletion would show up as "during" ahead of
    // "work".
    m_deletions.push_back("work");
  });
  auto event = std::make_unique<CQXEvent>(CQXEvent::KeyDown);
  dispatcher->PostEvent(event, &work, 0);
  QxDeleteLater(std::make_unique<Doomed>("queued"));
  // Shutting down processes the queue one last time: "queued" goes first, then the handler runs
  // and hands over "during", which stays in the queue.
  EXPECT_TRUE(CQXEventDispatcher::ShutdownDefaultDispatcher());
  EXPECT_EQ(m_deletions, (std::vector<std::string>{"queued", "work"}));
  EXPECT_EQ(CQXEventDispatcher::GetDefaultDispatcher(), nullptr);
  EXPECT_EQ(CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId()), nullptr);
  EXPECT_TRUE(CQXEventDispatcher::GetDefaultDispatcherThreadId().IsNull());
  // Neither a default nor a thread dispatcher is left, so this object goes at once and overtakes
  // "during", which the local pointer's dispatcher still holds.
  QxDeleteLater(std::make_unique<Doomed>("after"));
  EXPECT_EQ(m_deletions, (std::vector<std::string>{"queued", "work", "after"}));
  dispatcher.reset();
  EXPECT_EQ(m_deletions, (std::vector<std::string>{"queued", "work", "after", "during"}));
  // With no default dispatcher left to shut down, a second call reports false.
  EXPECT_FALSE(CQXEventDispatcher::ShutdownDefaultDispatcher());
}

TEST_F(DeleteLaterTest, AThreadWithoutDispatcherHandsItsObjectsToTheDefaultOne) {
  auto dispatcher = InstallApplicationDispatcher();
  std::thread worker([] { QxDeleteLater(std::make_unique<Doomed>("from worker")); });
  // Joined before the list is read, so an empty list means the deletion was queued, not that the
  // worker was late.
  worker.join();
  EXPECT_TRUE(m_deletions.empty());
  dispatcher->ProcessEvents();
  EXPECT_EQ(m_deletions, std::vector<std::string>{"from worker"});
}

TEST(DeleteLaterSceneNodeTest, ChildrenAndTheirRemoval) {
  CQXSceneNode root("root");
  CQXSceneNode* a = root.AddChild(std::make_unique<CQXSceneNode>("a"));
  CQXSceneNode* b = root.AddChild(std::make_unique<CQXSceneNode>("b"));
  EXPECT_EQ(root.AddChild(nullptr), nullptr);
  EXPECT_EQ(root.GetChild(1), b);
  EXPECT_EQ(root.GetChild(2), nullptr);
  EXPECT_EQ(root.GetChild(-1), nullptr);
  EXPECT_EQ(root.IndexOfChild(nullptr), -1);
  EXPECT_EQ(root.IndexOfChild(&root), -1);
  CQXSceneNode stranger("stranger");
  // Removing a node that is not a child returns null and leaves the children as they were.
  EXPECT_EQ(root.RemoveChild(&stranger), nullptr);
  EXPECT_EQ(root.GetChildCount(), 2u);
  std::unique_ptr<CQXSceneNode> removed = root.RemoveChild(a);
  EXPECT_EQ(removed.get(), a);
  // The removed pointer keeps the node alive, so it can still be asked for its parent.
  EXPECT_EQ(a->GetParent(), nullptr);
  // b moves from index 1 to 0, in the child list and the draw list alike.
  EXPECT_EQ(root.GetChild(0), b);
  EXPECT_EQ(root.GetDrawChild(0), b);
  EXPECT_EQ(root.GetDrawChild(1), nullptr);
  EXPECT_EQ(root.RemoveChild(a), nullptr);
}
