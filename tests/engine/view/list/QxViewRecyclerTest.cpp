// View recyclers: views built by class and template with their fallbacks and messages, pooled
// views handed back as they are, and views that go back to the pool they came from.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../signal/event/QxEventTestSupport.h"
#include "QxListTestSupport.h"
#include "QxLogCapture.h"
#include "foundation/object/QxObjectFactory.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "signal/event/QxDeferredDeletion.h"
#include "view/list/QxStreamableView.h"

// Drives a pooling recycler and a create-and-delete recycler through acquire and release, and
// checks which view comes back, what class it has and when it dies. Templates count their builds,
// so a reused view shows as the same address with an unchanged count. Recording views write their
// resets and deletions to one shared log, while captured log messages and standard error show
// which fallback was taken. Deletion is deferred, so a test has to run the dispatcher's events
// before it can conclude that a view was or was not deleted.
QX_RTTI_REGISTER(qxtest::RecordingView);

namespace {

using qxtest::AssetOf;
using qxtest::ItemTemplate;
using qxtest::LogCapture;
using qxtest::RecordingView;
using qxtest::RecycleLog;

// A registered class that is no scene view.
class NotAView : public CQXScriptableRTTIObject {
  // Instantiable on purpose: creation gets past the instantiation check and fails at the cast to
  // CQXSceneView, a different error from that of a type that cannot be instantiated.
  QX_RTTI_SCRIPTABLE_CLASS(NotAView, QX_RTTI_INSTANTIABLE)
};

class ViewRecyclerTest : public qxtest::SceneViewFixture {
 protected:
  void SetUp() override {
    SceneViewFixture::SetUp();
    // The log outlives a single test, so entries left by an earlier one would break the exact
    // comparisons below.
    RecycleLog().clear();
    // Deferred deletion needs the application's dispatcher on this thread.
    m_dispatcher = std::make_shared<CQXEventDispatcher>();
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
  }
  void TearDown() override {
    // Runs deletions still queued by the test before the base fixture is torn down.
    m_dispatcher->ProcessEvents();
    SceneViewFixture::TearDown();
  }

  // Keeps each template in m_templates in call order, so a test can read its build count by index
  // or change its properties later. The template carries the bare name, which goes into the pool
  // key, while the asset gets the name with ".layout" appended, which appears in the
  // initialisation error.
  std::shared_ptr<CQXAssetViewTemplate> Asset(const char* name, const char* className = "") {
    m_templates.push_back(std::make_shared<ItemTemplate>(name, 200.0f, 100.0f, className));
    return AssetOf(m_templates.back(), (std::string(name) + ".layout").c_str());
  }
  // What the acquire wrote to standard error.
  std::unique_ptr<CQXSceneView> AcquireCapturing(IQXViewRecycler& recycler,
                                                 const std::shared_ptr<CQXAssetViewTemplate>& asset,
                                                 const CQXRuntimeTypeInfo* type, std::string& written) {
    // Only the acquire lies between start and end of the capture, so the text can be compared as a
    // whole. GoogleTest allows one stderr capture at a time, so callers must not have one open.
    testing::internal::CaptureStderr();
    std::unique_ptr<CQXSceneView> view = recycler.AcquireView(asset, m_manager.get(), type);
    written = testing::internal::GetCapturedStderr();
    return view;
  }

  qxtest::RegistryGuard m_guard;
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
  std::vector<std::shared_ptr<ItemTemplate>> m_templates;
};

TEST_F(ViewRecyclerTest, APooledViewComesBackAsItWasWithoutASecondBuild) {
  CQXPooledViewRecycler recycler;
  const auto asset = Asset("tile", "RecordingView");
  std::unique_ptr<CQXSceneView> view = recycler.AcquireView(asset, m_manager.get(), nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(QxRuntimeCast<RecordingView>(view.get()), nullptr);
  EXPECT_TRUE(view->IsInitialised());
  // A nested view of the same class: the subtree resets children first.
  auto inner = std::make_unique<RecordingView>();
  inner->SetName("inner");
  view->AddChild(std::move(inner));
  view->SetName("outer");
  // Ownership moves to the recycler on release; the bare address is kept only to compare identity
  // afterwards.
  CQXSceneView* first = view.get();

  recycler.ReleaseView(std::move(view));
  // The resets are already logged when ReleaseView returns, without any event processing.
  EXPECT_EQ(RecycleLog(), (std::vector<std::string>{"reset inner", "reset outer"}));
  std::unique_ptr<CQXSceneView> again = recycler.AcquireView(asset, m_manager.get(), nullptr);
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(m_templates[0]->builds, 1);
  // The pool holds one view, in use: a second request builds another.
  std::unique_ptr<CQXSceneView> second = recycler.AcquireView(asset, m_manager.get(), nullptr);
  EXPECT_NE(second.get(), first);
  EXPECT_EQ(m_templates[0]->builds, 2);
  recycler.ReleaseView(std::move(again));
  recycler.ReleaseView(std::move(second));
  m_dispatcher->ProcessEvents();
  // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
  // events were run first, since a deletion still in the queue would not show in the log.
  for (const std::string& line : RecycleLog()) EXPECT_EQ(line.rfind("deleted", 0), std::string::npos) << line;
}

// The key is the class name followed directly by the template name. A type record passed by the
// caller replaces the template's class, a template without a class counts as CQXSceneView, and
// without an asset the class name stands alone.
TEST_F(ViewRecyclerTest, PoolKeysJoinClassAndTemplateName) {
  struct Case {
    std::shared_ptr<CQXAssetViewTemplate> asset;
    const CQXRuntimeTypeInfo* type;
    const char* key;
  };
  const Case cases[] = {
      {Asset("row", "RecordingView"), nullptr, "RecordingViewrow"},
      {Asset("row", "CQXListView"), nullptr, "CQXListViewrow"},
      {Asset("row"), nullptr, "CQXSceneViewrow"},
      {Asset("row", "RecordingView"), &CQXScrollingView::GetClassTypeInfo(), "CQXScrollingViewrow"},
      {nullptr, nullptr, "CQXSceneView"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CQXPooledViewRecycler::MakePoolKey(c.asset, c.type).GetCString(), c.key);

  // Same name, other class: another pool.
  CQXPooledViewRecycler recycler;
  // Entries 0 and 2 share the template name "row" but have the keys "RecordingViewrow" and
  // "CQXSceneViewrow". The plain request must therefore leave the pooled recording view alone, and
  // the next request for entry 0 must still find it.
  std::unique_ptr<CQXSceneView> recording = recycler.AcquireView(cases[0].asset, m_manager.get(), nullptr);
  CQXSceneView* pooled = recording.get();
  recycler.ReleaseView(std::move(recording));
  std::unique_ptr<CQXSceneView> plain = recycler.AcquireView(cases[2].asset, m_manager.get(), nullptr);
  EXPECT_NE(plain.get(), pooled);
  std::unique_ptr<CQXSceneView> same = recycler.AcquireView(cases[0].asset, m_manager.get(), nullptr);
  EXPECT_EQ(same.get(), pooled);
}

// A template naming a class nobody registered falls back to the plain view; that view still goes
// back to the pool it was acquired from, whose key names the template's class.
TEST_F(ViewRecyclerTest, AViewWhoseClassFellBackGoesBackToItsPool) {
  LogCapture log;
  CQXPooledViewRecycler recycler;
  const auto asset = Asset("poster", "CQXPosterView");
  std::string written;
  std::unique_ptr<CQXSceneView> view = AcquireCapturing(recycler, asset, nullptr, written);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(
      written,
      "No class found with name 'CQXPosterView'. The class may need to be registered using " "CQXPosterView::GetClassTypeInfo().RegisterWithLinker().\n");
  EXPECT_TRUE(log.Contains(
      "Failed to create CQXSceneView instance from template class name 'CQXPosterView'. " "Defaulting to CQXSceneView."));
  // The view is a plain CQXSceneView although it was requested under the key
  // "CQXPosterViewposter". A release that rebuilt the key from the view's own class would look
  // under "CQXSceneViewposter" and miss the pool.
  EXPECT_EQ(view->GetRuntimeTypeInfo(), &CQXSceneView::GetClassTypeInfo());
  CQXSceneView* first = view.get();
  // The proxy can be asked after the release whether the node still exists, without touching a
  // pointer that may dangle.
  const std::shared_ptr<CQXSceneNodeProxy> proxy = first->GetProxy();

  recycler.ReleaseView(std::move(view));
  // Gives a wrongly queued deletion the chance to happen before the checks that the view is still
  // alive.
  m_dispatcher->ProcessEvents();
  EXPECT_FALSE(log.Contains("is not in the pool"));
  ASSERT_NE(proxy->GetNode(), nullptr);
  std::unique_ptr<CQXSceneView> again = AcquireCapturing(recycler, asset, nullptr, written);
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(m_templates[0]->builds, 1);
}

TEST_F(ViewRecyclerTest, ReleasingAParentedViewDetachesItAndPoolsIt) {
  LogCapture log;
  CQXPooledViewRecycler recycler;
  const auto asset = Asset("tile");
  std::unique_ptr<CQXSceneView> view = recycler.AcquireView(asset, m_manager.get(), nullptr);
  CQXSceneView* raw = view.get();
  CQXSceneNode parent("parent");
  parent.AddChild(std::move(view));

  // The parent owns the view at this moment, so this second unique_ptr is sound only because
  // ReleaseView detaches the view from the parent. Without that, both owners would delete it.
  recycler.ReleaseView(std::unique_ptr<CQXSceneView>(raw));
  EXPECT_EQ(
      log.Count(
          "A scene node is being released to the poool but is owned by a parent scene node. While the " "engine will remove the child from the parent, it is recommended to call " "CQXSceneNode::RemoveChild first instead of releasing parented objects."),
      1u);
  EXPECT_EQ(parent.GetChildCount(), 0u);
  EXPECT_EQ(raw->GetParent(), nullptr);
  // The pointer is released from its unique_ptr so that the view survives the comparison; the next
  // line wraps the same address again to hand it back.
  EXPECT_EQ(recycler.AcquireView(asset, m_manager.get(), nullptr).release(), raw);
  recycler.ReleaseView(std::unique_ptr<CQXSceneView>(raw));
}

TEST_F(ViewRecyclerTest, AForeignViewIsDeletedLaterAndPooledViewsGoWithTheRecycler) {
  LogCapture log;
  const auto asset = Asset("tile", "RecordingView");
  CQXCreateDeleteViewRecycler maker;
  // Built from the same asset, this view has the key the pooled recycler would use,
  // "RecordingViewtile". Membership is decided by the view itself, so a matching key alone does
  // not get it into the pool.
  std::unique_ptr<CQXSceneView> foreign = maker.AcquireView(asset, m_manager.get(), nullptr);
  foreign->SetName("foreign");
  std::unique_ptr<CQXSceneView> kept;
  {
    CQXPooledViewRecycler recycler;
    recycler.ReleaseView(std::move(foreign));
    EXPECT_TRUE(log.Contains("View with key:RecordingViewtile, is not in the pool and will be deleted."));
    EXPECT_TRUE(RecycleLog().empty()) << "deferred";
    m_dispatcher->ProcessEvents();
    EXPECT_EQ(RecycleLog(), std::vector<std::string>{"deleted foreign"});

    std::unique_ptr<CQXSceneView> pooled = recycler.AcquireView(asset, m_manager.get(), nullptr);
    pooled->SetName("pooled");
    kept = recycler.AcquireView(asset, m_manager.get(), nullptr);
    kept->SetName("kept");
    recycler.ReleaseView(std::move(pooled));
    // Drops the lines written so far, including the reset of "pooled", so that what follows
    // records only the effects of the recycler's destruction at the end of this block.
    RecycleLog().clear();
  }
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(RecycleLog(), std::vector<std::string>{"deleted pooled"}) << "a view in use stays with its holder";
  // The recycler that made this view is gone. The create-and-delete recycler takes it all the
  // same, as it needs no record of the views it is given.
  maker.ReleaseView(std::move(kept));
  m_dispatcher->ProcessEvents();
  EXPECT_EQ(RecycleLog().back(), "deleted kept");
}

// The requested type is tried first, then the template's class, then the plain view. NotAView with
// a RecordingView template thus ends as RecordingView, while CQXStreamableView with a classless
// template ends as CQXSceneView. A usable type record wins outright: the template's class is not
// consulted and nothing is written to standard error.
TEST_F(ViewRecyclerTest, ClassesThatCannotBeMadeFallBackInTurn) {
  const auto asset = Asset("tile", "RecordingView");
  const auto plainAsset = Asset("plain");
  struct Case {
    const char* name;
    const CQXRuntimeTypeInfo* type;
    std::shared_ptr<CQXAssetViewTemplate> asset;
    const char* written;
    const char* logged;
    const CQXRuntimeTypeInfo* made;
  };
  const Case cases[] = {
      {"no view class", &NotAView::GetClassTypeInfo(), asset,
       "Instances of RTTI type with name 'NotAView' cannot be cast to the provided type 'CQXSceneView'.\n",
       "Failed to create CQXSceneView instance from CQXRuntimeTypeInfo object with name 'NotAView'. Defaulting to " "CQXSceneView.",
       &RecordingView::GetClassTypeInfo()},
      {"not instantiable", &CQXStreamableView::GetClassTypeInfo(), plainAsset,
       "RTTI type with name 'CQXStreamableView' cannot be instantiated.\n",
       "Failed to create CQXSceneView instance from CQXRuntimeTypeInfo object with name 'CQXStreamableView'.",
       &CQXSceneView::GetClassTypeInfo()},
      {"type record wins", &CQXSceneView::GetClassTypeInfo(), asset, "", nullptr, &CQXSceneView::GetClassTypeInfo()},
  };
  CQXCreateDeleteViewRecycler recycler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps a message from an earlier case from satisfying this one.
    LogCapture log;
    std::string written;
    std::unique_ptr<CQXSceneView> view = AcquireCapturing(recycler, c.asset, c.type, written);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(written, c.written);
    // A null expectation means the log is not checked for that case.
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
    EXPECT_EQ(view->GetRuntimeTypeInfo(), c.made);
    EXPECT_TRUE(view->IsBuilt());
  }
}

// A class the registry does not know comes from the application's object factory when there is
// one, before the plain view.
TEST_F(ViewRecyclerTest, TheApplicationsFactoryMakesClassesTheRegistryDoesNotKnow) {
  // Declares no type information of its own, so its runtime type reads as CQXSceneView. That is
  // why the check below uses dynamic_cast instead of comparing type records.
  class FactoryView final : public CQXSceneView {};
  class Factory final : public IQXObjectFactory {
   public:
    void* CreateObject(const CQXRuntimeTypeInfo& base, const CQXString& className) override {
      if (className != "FactoryView" || &base != &CQXSceneView::GetClassTypeInfo()) return nullptr;
      // The cast to the base class must come before the conversion to void*, because the receiver
      // knows only the requested base and a void* carries no type to adjust the address by.
      return static_cast<CQXSceneView*>(new FactoryView);
    }
  };
  class Host final : public IQXObjectHost {
   public:
    bool GetShowPlaceholders() const override { return false; }
    IQXObjectFactory* GetObjectFactory() const override { return &factory; }
    // Mutable because the const getter hands out a non-const pointer to it.
    mutable Factory factory;
  };
  const auto asset = Asset("made", "FactoryView");
  CQXCreateDeleteViewRecycler recycler;
  Host host;
  IQXObjectHost::SetInstance(&host);
  LogCapture log;
  std::string written;
  std::unique_ptr<CQXSceneView> view = AcquireCapturing(recycler, asset, nullptr, written);
  // The host is a local object, so it is unregistered before it goes out of scope. This also sets
  // up the second acquire, which must find no factory.
  IQXObjectHost::SetInstance(nullptr);
  EXPECT_NE(dynamic_cast<FactoryView*>(view.get()), nullptr);
  EXPECT_FALSE(log.Contains("Failed to create CQXSceneView instance from template class name 'FactoryView'."));

  // Without the factory the plain view stands in, after the error.
  view = AcquireCapturing(recycler, asset, nullptr, written);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetRuntimeTypeInfo(), &CQXSceneView::GetClassTypeInfo());
  EXPECT_TRUE(log.Contains(
      "Failed to create CQXSceneView instance from template class name 'FactoryView'. " "Defaulting to CQXSceneView."));
}

TEST_F(ViewRecyclerTest, AViewThatCannotBeBuiltOrInitialisedIsNone) {
  LogCapture log;
  CQXCreateDeleteViewRecycler recycler;
  EXPECT_EQ(recycler.AcquireView(nullptr, m_manager.get(), nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Failed to create scene view from template with name 'null'."));

  // A layout class nobody registered fails the view's Init.
  const auto asset = Asset("broken");
  // The property is changed after the asset was made; the asset refers to this same template, so
  // the acquire below sees the bad layout name.
  m_templates.back()->properties[CQXString("layout")] = CQXString("CQXNoSuchLayout");
  testing::internal::CaptureStderr();
  EXPECT_EQ(recycler.AcquireView(asset, m_manager.get(), nullptr), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.Contains("Failed to initialize scene view (built from template with name 'broken.layout')."));

  // The pooled recycler keeps no empty entry for a failed build.
  CQXPooledViewRecycler pooled;
  EXPECT_EQ(pooled.AcquireView(nullptr, m_manager.get(), nullptr), nullptr);
  // The second request uses the same key, "CQXSceneView", so an empty entry left by the first
  // would be met here.
  EXPECT_EQ(pooled.AcquireView(nullptr, m_manager.get(), nullptr), nullptr);
}

}  // namespace
