// Focus on views built from protoc-made compositions (tests/fixtures/composition/comp_focus_*.txtpb)
// and staged through the scene manager's LoadScene: a 4 × 3 grid of push buttons walked by arrows,
// Tab and reverse Tab, with the button states the template's markers animate; and a list view whose
// item template comes from its placeholder layer, walked by Down keys while it scrolls and streams.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../composition/QxCompositionTestSupport.h"
#include "QxLogCapture.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxScreen.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxViewTemplate.h"
#include "view/button/QxPushButtonView.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"

namespace {

std::string NameOf(const CQXSceneNode* node) { return node != nullptr ? node->GetName().GetStdString() : "none"; }

// The composition scene with what focus needs: a 120 DPI screen (tolerance 15 px), the default
// dispatcher that delivers the focus events, and frames of 10 ms.
class TemplateFocus : public qxtest::CompositionScene {
 protected:
  static constexpr uint64_t kFrameMicroseconds = 10000;

  void SetUp() override {
    CompositionScene::SetUp();
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
    Clock().SetFixedTimeStep(kFrameMicroseconds);
    m_dispatcher = std::make_shared<CQXEventDispatcher>();
    m_dispatcher->AddEventHandler(m_manager.get());
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
  }
  void TearDown() override {
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    m_dispatcher.reset();
    CompositionScene::TearDown();
    CQXAppContext::Destroy();
  }

  // Installs the compositions and stages the first as a scene.
  CQXSceneNode* Stage(const std::vector<std::string>& stems) {
    for (const std::string& stem : stems) InstallComposition(stem);
    Rescan();
    std::unique_ptr<CQXSceneNode> scene =
        m_manager->LoadScene(CQXString((stems.front() + ".layout").c_str()), CQXSceneManager::Stretch,
                             CQXSceneManager::Center, CQXSceneManager::Center, 0);
    EXPECT_NE(scene, nullptr);
    if (scene == nullptr) return nullptr;
    CQXSceneNode* raw = scene.get();
    EXPECT_TRUE(m_manager->AddScene(CQXString("screen"), scene, 0, false, nullptr));
    EXPECT_TRUE(m_manager->StageScene(CQXString("screen")));
    Frame();
    return raw;
  }

  void Frame() {
    Clock().Update();
    m_manager->Update(false, false);
    m_dispatcher->ProcessEvents();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }
  bool Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code, bool shift = false) {
    CQXKeyEvent event(type);
    event.m_eKeyCode = code;
    event.shift = shift;
    const bool handled = m_manager->HandleEvent(m_dispatcher, &event);
    m_dispatcher->ProcessEvents();
    return handled;
  }
  // A key pressed and released, then a frame.
  void Press(CQXKeyEvent::KeyCode code, bool shift = false) {
    Key(CQXEvent::KeyDown, code, shift);
    Key(CQXEvent::KeyUp, code, shift);
    Frame();
  }
  std::string FocusedName() const { return NameOf(m_manager->GetFocusedView()); }
  // The opacity of a layer of a button, as its timelines left it.
  static float LayerOpacity(CQXSceneNode* button, const char* layer) {
    CQXSceneNode* node = button != nullptr ? button->FindNode(CQXString(layer)) : nullptr;
    EXPECT_NE(node, nullptr) << layer;
    return node != nullptr ? node->GetOpacity() : -1.0f;
  }

  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};

using TemplateFocusGrid = TemplateFocus;
using TemplateFocusList = TemplateFocus;

TEST_F(TemplateFocusGrid, ArrowsAndTabWalkTheButtonsWhoseMarkersShowTheirStates) {
  CQXSceneNode* screen = Stage({"focus_grid", "focus_button"});
  ASSERT_NE(screen, nullptr);
  auto* r1c1 = screen->FindNode<CQXPushButtonView>(CQXString("r1c1"));
  ASSERT_NE(r1c1, nullptr);
  // Its "FocusIn" marker makes the button focusable.
  EXPECT_TRUE(r1c1->IsFocusable());

  Press(CQXKeyEvent::Tab);
  EXPECT_EQ(FocusedName(), "r0c0");
  const std::pair<CQXKeyEvent::KeyCode, const char*> walk[] = {
      {CQXKeyEvent::ArrowRight, "r0c1"}, {CQXKeyEvent::ArrowDown, "r1c1"},  {CQXKeyEvent::ArrowRight, "r1c2"},
      {CQXKeyEvent::ArrowRight, "r1c3"}, {CQXKeyEvent::ArrowRight, "r1c3"}, {CQXKeyEvent::ArrowDown, "r2c3"},
      {CQXKeyEvent::ArrowDown, "r2c3"},  {CQXKeyEvent::ArrowLeft, "r2c2"},  {CQXKeyEvent::ArrowUp, "r1c2"},
      {CQXKeyEvent::ArrowUp, "r0c2"},    {CQXKeyEvent::ArrowUp, "r0c2"},    {CQXKeyEvent::ArrowLeft, "r0c1"},
  };
  for (const auto& [key, expected] : walk) {
    Press(key);
    EXPECT_EQ(FocusedName(), expected) << "after key " << static_cast<int>(key);
  }

  // Tab walks the rows, each from the left, and wraps; reverse Tab walks back.
  ASSERT_TRUE(m_manager->RequestFocus(screen->FindNode<CQXPushButtonView>(CQXString("r0c0")), 0));
  Frame();
  std::vector<std::string> order;
  for (int i = 0; i < 12; ++i) {
    Press(CQXKeyEvent::Tab);
    order.push_back(FocusedName());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"r0c1", "r0c2", "r0c3", "r1c0", "r1c1", "r1c2", "r1c3", "r2c0", "r2c1",
                                             "r2c2", "r2c3", "r0c0"}));
  order.clear();
  for (int i = 0; i < 3; ++i) {
    Press(CQXKeyEvent::Tab, true);
    order.push_back(FocusedName());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"r2c3", "r2c2", "r2c1"}));

  // The highlight follows the focus over the 100 ms of "FocusIn" and "FocusOut".
  auto* r2c1 = screen->FindNode<CQXPushButtonView>(CQXString("r2c1"));
  auto* r2c2 = screen->FindNode<CQXPushButtonView>(CQXString("r2c2"));
  Frames(11);
  EXPECT_FLOAT_EQ(LayerOpacity(r2c1, "highlight"), 1.0f);
  EXPECT_FLOAT_EQ(LayerOpacity(r2c2, "highlight"), 0.0f);
  EXPECT_FLOAT_EQ(LayerOpacity(r1c1, "highlight"), 0.0f);

  // Enter (40) plays "Press", its release "Release", and the button reports a click.
  std::vector<int32_t> clicks;
  r2c1->SetButtonId(21);
  r2c1->ButtonClicked.Connect([&clicks](int32_t id) { clicks.push_back(id); });
  Key(CQXEvent::KeyDown, CQXKeyEvent::Enter);
  Frames(5);
  EXPECT_NEAR(LayerOpacity(r2c1, "pressed"), 0.5f, 0.11f);
  Frames(6);
  EXPECT_FLOAT_EQ(LayerOpacity(r2c1, "pressed"), 1.0f);
  EXPECT_TRUE(clicks.empty());
  Key(CQXEvent::KeyUp, CQXKeyEvent::Enter);
  EXPECT_EQ(clicks, std::vector<int32_t>{21});
  Frames(11);
  EXPECT_FLOAT_EQ(LayerOpacity(r2c1, "pressed"), 0.0f);
  EXPECT_FLOAT_EQ(LayerOpacity(r2c1, "highlight"), 1.0f);
}

// Items of the list's placeholder template, named "item <index>".
class PlaceholderAdapter : public CQXViewAdapter {
 public:
  PlaceholderAdapter(std::shared_ptr<CQXAssetViewTemplate> itemTemplate, uint32_t count)
      : m_template(std::move(itemTemplate)), m_count(count) {}

  uint32_t GetItemCount() override { return m_count; }
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t) override { return m_template; }
  void PopulateItem(uint32_t index, CQXSceneView& view) override {
    view.SetName(CQXString(("item " + std::to_string(index)).c_str()));
  }

 private:
  std::shared_ptr<CQXAssetViewTemplate> m_template;
  uint32_t m_count;
};

TEST_F(TemplateFocusList, DownKeysMoveThroughItemsOfThePlaceholderTemplateWhileTheListScrollsAndStreams) {
  CQXSceneNode* screen = Stage({"focus_list_screen", "focus_list", "focus_button"});
  ASSERT_NE(screen, nullptr);
  auto* list = screen->FindNode<CQXListView>(CQXString("list"));
  ASSERT_NE(list, nullptr);
  // The placeholder layer is not built: it registers its composition as an item template.
  EXPECT_EQ(list->FindChildByName(CQXString("item")), nullptr);
  EXPECT_TRUE(list->GetPlaceholderTemplates().empty());
  EXPECT_NE(list->FindItemTemplateProperties(CQXString("focus button")), nullptr);
  const std::shared_ptr<CQXAssetViewTemplate> itemTemplate =
      CQXViewTemplate::GetViewTemplate(CQXString("focus_button"));
  ASSERT_NE(itemTemplate, nullptr);

  std::vector<unsigned int> gained;
  list->ItemGainedFocus.Connect([&gained](unsigned int index, CQXSceneNode*) { gained.push_back(index); });
  list->SetAdapter(std::make_unique<PlaceholderAdapter>(itemTemplate, 30));
  Frames(2);

  // From the button above, Down enters the list at its first item; each Down moves one item on, and
  // the list scrolls each item into its 300-unit window.
  ASSERT_TRUE(m_manager->RequestFocus(screen->FindNode<CQXSceneView>(CQXString("above")), 0));
  Frame();
  for (int item = 0; item < 12; ++item) {
    Press(CQXKeyEvent::ArrowDown);
    Frames(35);
    ASSERT_EQ(FocusedName(), "item " + std::to_string(item));
    EXPECT_EQ(list->GetFocusedItemIndex(), item);
    EXPECT_TRUE(list->IsItemVisible(static_cast<uint32_t>(item))) << item;
    EXPECT_FLOAT_EQ(LayerOpacity(list->GetItemView(static_cast<uint32_t>(item)), "highlight"), 1.0f) << item;
  }
  // The window ends at item 11's end: the column puts 10 units between the 80-unit items.
  EXPECT_FLOAT_EQ(list->GetCameraRoot()->GetPosition().y, 11.0f * 90.0f + 80.0f - 300.0f);
  EXPECT_EQ(gained.size(), 12u);
  // The streaming region (the window and half of it each side) holds the views: the first items
  // went back, the items below the window came in.
  EXPECT_FALSE(list->IsItemStreamedIn(0));
  EXPECT_TRUE(list->IsItemStreamedIn(13));
  EXPECT_FALSE(list->IsItemStreamedIn(20));
  // Up goes back one item at a time.
  Press(CQXKeyEvent::ArrowUp);
  EXPECT_EQ(FocusedName(), "item 10");
}

}  // namespace
