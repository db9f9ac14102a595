// Captions: the dispatcher's forwarding and registration rules, the caption node's index (keys,
// end times, retained captions), the caption style, and captions drawn through a dispatcher by
// the real scene manager on a headless GL context and read back: at the safe-area position on
// their window colour, gone after their end time, following a change of the video size.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "appcontext/QxDeviceBridges.h"
#include "gpu/QxSurface.h"
#include "player/QxClosedCaptions.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using Style = CQXClosedCaptionsStylingBridge;

// An end time of 0 means that the caption does not expire. The text also serves as the key under
// which the caption is later looked up or removed, so tests use distinct texts to tell captions
// apart.
ClosedCaption MakeCaptionRecord(const char* text, uint64_t endTimeMs = 0, int32_t retained = 0) {
  ClosedCaption caption;
  ClosedCaptionSegment segment;
  segment.text = CQXString(text);
  segment.fontSize = 24.0f;
  caption.segments.push_back(segment);
  caption.endTimeMs = endTimeMs;
  caption.retained = retained;
  return caption;
}

// Each call as "Operation:argument", in order.
class CaptionCallRecorder : public IQXClosedCaptionsRenderer {
 public:
  // Recorders that share one list show how their calls interleave, which separate lists would
  // lose. The list is borrowed and must outlive the recorder.
  explicit CaptionCallRecorder(std::vector<std::string>* calls, const char* name) : m_calls(calls), m_name(name) {}
  void ClearCaptions() override { Note("Clear"); }
  void RemoveUnretainedCaptions() override { Note("RemoveUnretained"); }
  void ReservedRendererOperation() override { Note("Reserved"); }
  void AddCaption(const ClosedCaption& caption) override {
    // at() throws for a caption without segments, where operator[] would be undefined.
    Note("Add:" + std::string(caption.segments.at(0).text.GetCString()));
  }
  void RemoveCaption(const CQXString& key) override { Note("Remove:" + std::string(key.GetCString())); }
  void UpdateTime(uint64_t timeMs) override { Note("Time:" + std::to_string(timeMs)); }

 private:
  void Note(const std::string& call) { m_calls->push_back(m_name + "." + call); }
  std::vector<std::string>* m_calls;
  std::string m_name;
};

TEST(ClosedCaptionDispatcher, ForwardsEveryOperationToItsRenderersInRegistrationOrder) {
  std::vector<std::string> calls;
  CaptionCallRecorder first(&calls, "a");
  CaptionCallRecorder second(&calls, "b");
  CQXClosedCaptionsDispatcher dispatcher;
  dispatcher.RegisterRenderer(&second);
  dispatcher.RegisterRenderer(&first);
  // Registering a renderer again neither adds a second entry nor moves the first one, so "b" stays
  // ahead of "a" and gets one call per operation.
  dispatcher.RegisterRenderer(&second);
  {
    qxtest::LogCapture log;
    // The dispatcher is itself a renderer, so the type system allows this call. If it were
    // accepted, the first forwarded operation would call itself without end.
    dispatcher.RegisterRenderer(&dispatcher);
    EXPECT_EQ(log.Count("Cannot register dispatcher with itself."), 1u);
  }
  ASSERT_EQ(dispatcher.GetRenderers(), (std::vector<IQXClosedCaptionsRenderer*>{&second, &first}));

  dispatcher.AddCaption(MakeCaptionRecord("hi"));
  dispatcher.RemoveCaption(CQXString("hi"));
  dispatcher.UpdateTime(42);
  dispatcher.RemoveUnretainedCaptions();
  dispatcher.ReservedRendererOperation();
  dispatcher.ClearCaptions();
  EXPECT_EQ(calls, (std::vector<std::string>{"b.Add:hi", "a.Add:hi", "b.Remove:hi", "a.Remove:hi", "b.Time:42",
                                             "a.Time:42", "b.RemoveUnretained", "a.RemoveUnretained", "b.Reserved",
                                             "a.Reserved", "b.Clear", "a.Clear"}));

  calls.clear();
  CaptionCallRecorder stranger(&calls, "c");
  // Removing a renderer that was not registered must leave the others in place.
  dispatcher.UnregisterRenderer(&stranger);
  dispatcher.UnregisterRenderer(&second);
  dispatcher.UpdateTime(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"a.Time:7"}));
}

// The index without a text engine: every caption still gets its container node.
class ClosedCaptionIndex : public ::testing::Test {
 protected:
  // The video size is set before captions are added, as their layout is relative to it.
  void SetUp() override { m_node.SetVideoSize(glm::ivec2(1920, 1080)); }
  CQXClosedCaptionsSceneNode m_node;
};

TEST_F(ClosedCaptionIndex, EndTimesExpireOnTheFirstUpdatePastThem) {
  m_node.AddCaption(MakeCaptionRecord("early", 5000));
  m_node.AddCaption(MakeCaptionRecord("late", 9000));
  m_node.AddCaption(MakeCaptionRecord("forever"));
  // The earliest end time among the captions. The one with end time 0 is left out, or it would
  // always come first.
  EXPECT_EQ(m_node.GetNextExpiryTime(), 5000u);
  EXPECT_EQ(m_node.GetChildCount(), 3u);

  m_node.UpdateTime(5000);
  // The comparison is strict: 5000 is not past 5000, and the caption goes at 5001.
  EXPECT_EQ(m_node.GetCaptionNodes(CQXString("early")).size(), 1u) << "an update at the end time keeps it";
  m_node.UpdateTime(5001);
  EXPECT_TRUE(m_node.GetCaptionNodes(CQXString("early")).empty());
  EXPECT_EQ(m_node.GetChildCount(), 2u);
  EXPECT_EQ(m_node.GetNextExpiryTime(), 9000u);

  // One update far ahead, as after a seek, passes the end time of 9000 and still leaves the
  // caption that has none.
  m_node.UpdateTime(100000);
  EXPECT_EQ(m_node.GetChildCount(), 1u);
  EXPECT_EQ(m_node.GetCaptionNodes(CQXString("forever")).size(), 1u);
  // 0 here means that nothing is waiting to expire, though a caption is still shown.
  EXPECT_EQ(m_node.GetNextExpiryTime(), 0u);
}

TEST_F(ClosedCaptionIndex, CaptionsOfOneTextShareTheirKey) {
  m_node.AddCaption(MakeCaptionRecord("twice"));
  m_node.AddCaption(MakeCaptionRecord("twice"));
  m_node.AddCaption(MakeCaptionRecord("other"));
  const std::vector<CQXSceneNode*> both = m_node.GetCaptionNodes(CQXString("twice"));
  ASSERT_EQ(both.size(), 2u);
  // Equal texts get separate container nodes under one key; the second caption does not replace
  // the first.
  EXPECT_NE(both[0], both[1]);

  m_node.RemoveCaption(CQXString("unknown"));
  EXPECT_EQ(m_node.GetChildCount(), 3u);
  // Removal by key takes both nodes at once, so the count falls from 3 to 1.
  m_node.RemoveCaption(CQXString("twice"));
  EXPECT_EQ(m_node.GetChildCount(), 1u);
  EXPECT_TRUE(m_node.GetCaptionNodes(CQXString("twice")).empty());

  m_node.ClearCaptions();
  EXPECT_EQ(m_node.GetChildCount(), 0u);
  EXPECT_TRUE(m_node.GetCaptionNodes(CQXString("other")).empty());
}

TEST_F(ClosedCaptionIndex, RetainedCaptionsSurviveAndSetTheNextExpiry) {
  m_node.AddCaption(MakeCaptionRecord("gone", 1000, 0));
  m_node.AddCaption(MakeCaptionRecord("kept", 8000, 1));
  m_node.AddCaption(MakeCaptionRecord("kept too", 0, 1));
  m_node.RemoveUnretainedCaptions();
  EXPECT_TRUE(m_node.GetCaptionNodes(CQXString("gone")).empty());
  EXPECT_EQ(m_node.GetChildCount(), 2u);
  // The next expiry is worked out again from what remains: the 1000 of the removed caption must
  // not linger, and the 0 of "kept too" does not count as the earliest.
  EXPECT_EQ(m_node.GetNextExpiryTime(), 8000u);
}

// The background box comes from the window colour when it shows, else from the first segment
// background that shows; alpha counts as the byte the renderer draws.
TEST_F(ClosedCaptionIndex, TheBackgroundBoxTakesTheFirstVisibleColour) {
  struct Case {
    const char* name;
    float windowAlpha;
    float segmentAlpha;
    // Two children are the background box and the text node; without a visible colour there is
    // only the text node.
    size_t children;
  };
  // The last case has an alpha above zero that still draws nothing: 0.003 × 255 is 0.765, which is
  // 0 as a byte. Rounding it up to 1 would create a box.
  for (const Case& c : {Case{"window", 0.75f, 0.0f, 2}, Case{"segment", 0.0f, 0.5f, 2}, Case{"none", 0.0f, 0.0f, 1},
                        Case{"below one byte", 0.003f, 0.0f, 1}}) {
    SCOPED_TRACE(c.name);
    ClosedCaption caption = MakeCaptionRecord(c.name);
    caption.windowColor = CQXColor(0.0f, 0.0f, 0.0f, c.windowAlpha);
    caption.segments[0].backgroundColor = CQXColor(1.0f, 0.0f, 0.0f, c.segmentAlpha);
    // Captions of earlier cases stay in the node, so the case name doubles as a unique key.
    m_node.AddCaption(caption);
    const std::vector<CQXSceneNode*> nodes = m_node.GetCaptionNodes(CQXString(c.name));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->GetChildCount(), c.children);
  }
}

TEST(ClosedCaptionStyle, UserStylesReplaceWhatTheyDoNotLeaveToTheDefault) {
  const Style::CaptionStyle& defaults = Style::GetDefaultCaptionStyle();
  EXPECT_EQ(defaults.mode, Style::StyleFromUser);
  EXPECT_FLOAT_EQ(defaults.fontSizeFractionOfVideoHeight, 0.05f);
  const ClosedCaption fresh;
  EXPECT_FLOAT_EQ(fresh.windowColor.GetAlpha(), 0.75f);
  EXPECT_EQ(fresh.anchor, 2);
  // An unset font size equals the default fraction of the video height above; the records made for
  // these tests carry 24 instead.
  EXPECT_FLOAT_EQ(ClosedCaptionSegment().fontSize, 0.05f);

  Style::CaptionStyle style;
  style.fontType = Style::ProportionalWithSerif;
  style.fontSizeFractionOfVideoHeight = 0.1f;
  style.characterColor = CQXColor(1.0f, 1.0f, 0.0f, 1.0f);
  style.characterBackgroundColor = CQXColor(0.0f, 0.0f, 1.0f, 1.0f);
  style.windowColor = CQXColor(0.0f, 1.0f, 0.0f, 0.5f);
  // The flag outranks the colour set above: the yellow must be ignored and the segment must keep
  // its own text colour, while the other colours are still replaced.
  style.usesDefaultCharacterColor = true;

  ClosedCaption styled = MakeCaptionRecord("text");
  Style::ApplyCaptionStyle(styled, style, 720.0f);
  const ClosedCaptionSegment& segment = styled.segments[0];
  EXPECT_EQ(segment.fontFamily, CQXString("Times"));
  // The fraction is multiplied by the height passed in: 0.1 × 720 = 72, replacing the record's 24.
  EXPECT_FLOAT_EQ(segment.fontSize, 72.0f);
  EXPECT_EQ(segment.textColor, ClosedCaptionSegment().textColor);
  EXPECT_EQ(segment.backgroundColor, style.characterBackgroundColor);
  EXPECT_EQ(styled.windowColor, style.windowColor);

  // The same filled-in style with only the mode changed, so a field that differs below would mean
  // the mode was not honoured.
  style.mode = Style::StyleFromContent;
  ClosedCaption untouched = MakeCaptionRecord("text");
  Style::ApplyCaptionStyle(untouched, style, 720.0f);
  EXPECT_EQ(untouched.segments[0].fontFamily, CQXString());
  EXPECT_FLOAT_EQ(untouched.segments[0].fontSize, 24.0f);
  EXPECT_EQ(untouched.windowColor, ClosedCaption().windowColor);

  struct Family {
    int32_t type;
    const char* family;
  };
  Style::CaptionStyle lookup;
  lookup.customFontFamily = CQXString("Mine");
  // Types 0 and 1 share a family, and an unknown type such as 42 falls back to the custom family
  // just as 8 does.
  for (const Family& f :
       {Family{0, "Andale Mono"}, Family{1, "Andale Mono"}, Family{2, "Helvetica"}, Family{3, "Courier"},
        Family{5, "Comic Sans"}, Family{6, "Zapfino"}, Family{7, "Andada"}, Family{8, "Mine"}, Family{42, "Mine"}}) {
    lookup.fontType = f.type;
    EXPECT_EQ(lookup.GetFontFamily(), CQXString(f.family)) << f.type;
  }
}

// ---- Drawn ----

constexpr int32_t kCaptionFrameWidth = 640;
// The frame has the video's 16:9 shape, so a 640 × 360 video maps to it without bars or scaling.
constexpr int32_t kCaptionFrameHeight = 360;

// Where pixels of one colour lie in a frame.
struct CaptionInk {
  // The bounds start inverted so that the first match sets all four. If nothing matches they stay
  // inverted, so check count before using them.
  int left = kCaptionFrameWidth;
  int top = kCaptionFrameHeight;
  int right = -1;
  int bottom = -1;
  int count = 0;
};

// Scans the whole frame for pixels that satisfy the predicate and returns their bounding box and
// number. The buffer must hold four bytes per pixel, rows from the top, for the full frame size.
template <class Match>
CaptionInk FindCaptionInk(const std::vector<uint8_t>& rgba, Match match) {
  CaptionInk ink;
  for (int y = 0; y < kCaptionFrameHeight; ++y) {
    for (int x = 0; x < kCaptionFrameWidth; ++x) {
      // Byte offset of the pixel's red value: for x = 64, y = 36 it is (36 × 640 + 64) × 4 =
      // 92,416.
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * kCaptionFrameWidth + static_cast<size_t>(x)) * 4];
      if (!match(p)) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      // Right and bottom are exclusive, so right - left is the width: a single column at x = 64
      // gives 64 and 65.
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
      ++ink.count;
    }
  }
  return ink;
}

// The limits leave room for small colour errors but shut out blended glyph edges: a pixel halfway
// between white and blue, about (128, 128, 255), counts as neither colour.
bool IsCaptionBlue(const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] > 200; }
bool IsCaptionWhite(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

class ClosedCaptionGL : public qxtest::RenderSystemGLTest<> {
 protected:
  // The time source stands still at 0, so frames do not depend on the wall clock; DrawCaptions
  // sets the step itself.
  ClosedCaptionGL() : m_clock([] { return uint64_t{0}; }) {
    m_surfaceWidth = kCaptionFrameWidth;
    m_surfaceHeight = kCaptionFrameHeight;
    QxSetFrameworkTime(&m_clock);
  }
  // The framework keeps a plain pointer to m_clock. This body runs before the members are
  // destroyed, so the pointer is cleared while the clock still exists.
  ~ClosedCaptionGL() override { QxSetFrameworkTime(nullptr); }

  void SetUp() override {
    RenderSystemGLTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // code below would go on without a working GL context.
    if (HasFatalFailure()) return;
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
    m_surface = qxtest::MakeRendererSurface(kCaptionFrameWidth, kCaptionFrameHeight);
    ASSERT_NE(m_surface, nullptr);
    m_engine = std::make_unique<CQXTextEngine>();
    ASSERT_TRUE(m_engine->Init(0, {{CQXTextEngine::TextType::Atlas, 512}, {CQXTextEngine::TextType::SDF, 512}}));
    ASSERT_GE(m_engine->AddFont(CQXString(qxtest::kDejaVuSans)), 0);
    // The engine is set globally before the caption node is made; without it, as in the index
    // tests, captions get their nodes but no glyphs.
    QxSetFrameworkTextEngine(m_engine.get());

    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneNode>("scene");
    scene->SetSceneManager(m_manager.get());
    scene->SetSize(glm::vec3(kCaptionFrameWidth, kCaptionFrameHeight, 0.0f));
    std::shared_ptr<CQXRenderTarget> target =
        CQXScreenRenderTarget::Create(CQXViewport(0, 0, kCaptionFrameWidth, kCaptionFrameHeight));
    // This grey, about 76 per channel, matches neither colour test, so background pixels are not
    // counted as box or text.
    target->SetClearColor(CQXColor(0.3f, 0.3f, 0.3f, 1.0f));
    scene->SetRenderTarget(target);
    auto camera = CQXPerspectiveCameraSceneNode::Create("camera");
    camera->SetSceneManager(m_manager.get());
    // The view is fitted to the frame's size, so that caption positions can be compared directly
    // with pixels read back.
    camera->SetFieldOfViewForSize(1000.0f, static_cast<float>(kCaptionFrameWidth),
                                  static_cast<float>(kCaptionFrameHeight));
    scene->AddChild(std::move(camera));
    auto captions = std::make_unique<CQXClosedCaptionsSceneNode>();
    captions->SetSceneManager(m_manager.get());
    captions->SetName(CQXString("captions"));
    captions->SetSize(glm::vec3(kCaptionFrameWidth, kCaptionFrameHeight, 0.1f));
    captions->SetVideoSize(glm::ivec2(kCaptionFrameWidth, kCaptionFrameHeight));
    // The scene owns the node; this plain pointer is valid until the scene manager is reset in
    // TearDown.
    m_captions = static_cast<CQXClosedCaptionsSceneNode*>(scene->AddChild(std::move(captions)));
    std::unique_ptr<CQXSceneNode> owned(std::move(scene));
    ASSERT_TRUE(m_manager->AddScene("main", owned, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene("main"));
    m_dispatcher.RegisterRenderer(m_captions);
  }
  // Runs in reverse order of use. The node leaves the dispatcher before the manager frees it, and
  // the global engine pointer is cleared before the engine goes. The surface is released before
  // the base class ends the GL setup. TearDown also runs after a failed SetUp, when some of these
  // members may still be null.
  void TearDown() override {
    m_dispatcher.UnregisterRenderer(m_captions);
    m_manager.reset();
    QxSetFrameworkTextEngine(nullptr);
    m_engine.reset();
    m_assets.reset();
    m_surface.reset();
    RenderSystemGLTest::TearDown();
  }

  std::vector<uint8_t> DrawCaptions(const char* png) {
    // Two frames: the first puts the glyphs into the atlas, the second shows them.
    for (int pass = 0; pass < 2; ++pass) {
      m_clock.SetFixedTimeStep(20000);
      m_clock.Update();
      m_manager->Update(false, true);
      m_draw->ProcessEvents();
      m_manager->Draw();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    // Reads the second frame, which also stays readable afterwards, so a test can examine it again
    // without drawing.
    return m_gl->ReadPixels();
  }

  // White 24-pixel text on opaque blue, centred on (x, y).
  static ClosedCaption BlueCaption(const char* text, float x, float y, uint64_t endTimeMs) {
    ClosedCaption caption = MakeCaptionRecord(text, endTimeMs);
    // Must name the font loaded in SetUp, the only one added to this engine.
    caption.segments[0].fontFamily = CQXString("DejaVu Sans");
    // An opaque window colour makes the box solid and gives every pixel of it outside the glyphs
    // the same blue.
    caption.windowColor = CQXColor(0.0f, 0.0f, 1.0f, 1.0f);
    caption.x = x;
    caption.y = y;
    return caption;
  }

  CQXTime m_clock;
  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXTextEngine> m_engine;
  std::unique_ptr<CQXSceneManager> m_manager;
  CQXClosedCaptionsSceneNode* m_captions = nullptr;
  CQXClosedCaptionsDispatcher m_dispatcher;
};

// A caption centred on the top-left corner is pushed into the safe area: its box's left and top
// edges stand one margin (1/216 of the video height) before 10 % of the video's width and height,
// with the white text inside; after its end time it is gone; a video half as large halves it.
TEST_F(ClosedCaptionGL, CaptionsDrawInTheSafeAreaOnTheirWindowColourUntilTheirEnd) {
  m_dispatcher.AddCaption(BlueCaption("Caption", 0.0f, 0.0f, 5000));
  const float margin = kCaptionFrameHeight / 216.0f;

  const std::vector<uint8_t> shown = DrawCaptions("captions_safe_area.png");
  const CaptionInk box = FindCaptionInk(shown, IsCaptionBlue);
  ASSERT_GT(box.count, 0);
  // With a height of 360 the margin is 1.67 pixels, so the left edge is expected at 64 - 1.67 =
  // 62.33 and the top at 36 - 1.67 = 34.33.
  EXPECT_NEAR(box.left, 0.1f * kCaptionFrameWidth - margin, 1.5f);
  EXPECT_NEAR(box.top, 0.1f * kCaptionFrameHeight - margin, 1.5f);
  EXPECT_GT(box.right - box.left, 60);
  const CaptionInk text = FindCaptionInk(shown, IsCaptionWhite);
  ASSERT_GT(text.count, 20);
  EXPECT_GE(text.left, box.left);
  EXPECT_LE(text.right, box.right);
  EXPECT_GE(text.top, box.top);
  EXPECT_LE(text.bottom, box.bottom);

  m_dispatcher.UpdateTime(5000);
  // The end time itself still counts as shown, and the picture must not change at all, hence the
  // exact comparison of pixel counts.
  EXPECT_EQ(FindCaptionInk(DrawCaptions("captions_at_end.png"), IsCaptionBlue).count, box.count);

  // The caption already on screen must be laid out again without being added anew. Margin and
  // position shrink with it: the left edge goes from about 62.3 to 31.2.
  m_captions->SetVideoSize(glm::ivec2(kCaptionFrameWidth / 2, kCaptionFrameHeight / 2));
  const CaptionInk half = FindCaptionInk(DrawCaptions("captions_half_size.png"), IsCaptionBlue);
  ASSERT_GT(half.count, 0);
  EXPECT_NEAR(half.left, box.left / 2.0f, 1.5f);
  EXPECT_NEAR(half.top, box.top / 2.0f, 1.5f);
  EXPECT_NEAR(half.right - half.left, (box.right - box.left) / 2.0f, 2.0f);
  EXPECT_NEAR(half.bottom - half.top, (box.bottom - box.top) / 2.0f, 2.0f);

  m_dispatcher.UpdateTime(5001);
  EXPECT_EQ(FindCaptionInk(DrawCaptions("captions_after_end.png"), IsCaptionBlue).count, 0);
  // Looks at the frame drawn just above, to see that the text went together with its box.
  EXPECT_EQ(FindCaptionInk(m_gl->ReadPixels(), IsCaptionWhite).count, 0);
}

// Anchored captions on a 1920-pixel video: the ink's left edge (container plus text offset) is
// kept at or right of 10 % of the width, and inside 90 % on the right; a caption that fits stays
// where it is put. A caption without a maximum width lays its words out on one line.
TEST_F(ClosedCaptionGL, AnchoredCaptionsKeepInsideTheSafeArea) {
  // The video is now larger than the frame, so this test checks node positions and text bounds and
  // draws nothing.
  m_captions->SetVideoSize(glm::ivec2(1920, 1080));
  struct Case {
    const char* text;
    float x;
    int32_t anchor;
    int32_t justification;
    float expectedLeft;  // negative: the right edge must be at 0.9 × 1920
  };
  // The first case is centred on x = 0, so half its text would lie left of the video; the second
  // starts there. Both are pushed to 192, a tenth of the width.
  for (const Case& c : {Case{"centred at the left edge", 0.0f, 2, 1, 0.099999994f * 1920.0f},
                        Case{"top-left at the left edge", 0.0f, 1, 0, 0.099999994f * 1920.0f},
                        Case{"top-left in the middle", 700.0f, 1, 0, 700.0f},
                        Case{"top-left at the right edge", 1900.0f, 1, 0, -1.0f}}) {
    SCOPED_TRACE(c.text);
    ClosedCaption caption = BlueCaption(c.text, c.x, 540.0f, 0);
    caption.anchor = c.anchor;
    caption.justification = c.justification;
    m_dispatcher.AddCaption(caption);
    const std::vector<CQXSceneNode*> nodes = m_captions->GetCaptionNodes(CQXString(c.text));
    ASSERT_EQ(nodes.size(), 1u);
    // Child 0 is the background box, which exists because the window colour is visible; without it
    // the text node would not be at index 1.
    auto* textNode = static_cast<CQXTextSceneNode*>(nodes[0]->GetChild(1));
    ASSERT_NE(textNode, nullptr);
    float ox = 0.0f, oy = 0.0f, w = 0.0f, h = 0.0f;
    textNode->GetTextBounds(ox, oy, w, h);
    ASSERT_GT(w, 100.0f);
    // Two lines of 24-pixel text would reach about 48, so a lower height shows that the words were
    // not wrapped.
    EXPECT_LT(h, 24.0f * 2.0f) << "one line";
    // The container's position alone is not where the glyphs start; the offset of the text bounds,
    // which varies with anchor and justification, has to be added.
    const float left = nodes[0]->GetPosition().x + ox;
    if (c.expectedLeft >= 0.0f) {
      EXPECT_NEAR(left, c.expectedLeft, 0.5f);
    } else {
      EXPECT_NEAR(left + w, 0.9f * 1920.0f, 0.5f);
    }
  }
}

}  // namespace
