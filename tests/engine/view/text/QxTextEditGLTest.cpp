// The form of three text fields drawn on a headless GL context of 640 × 360 (the form's own size)
// and read back, driven by keys and keyboard calls as a user and the on-screen keyboard drive it:
// placeholders in their grey, a long text scrolled so that the caret sits on the box's right edge
// and nothing of the text leaves the box, Control+Tab on to the next field with the keyboard kept
// up, a maximum length of 2, a composing replacement that keeps the character after it, and a
// password that shows "•x" and 2,000 ms later "••". Every frame is kept as a PNG.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../composition/QxCompositionFixtures.h"
#include "../../renderer/QxRenderSystemGLTestSupport.h"
#include "../../scene/QxSceneNodeTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "QxTextEditTestSupport.h"
#include "app/QxFramework.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"
#include "view/focus/QxFocusEngines.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;

// The framework with its services on a GL render system, an asset folder of the test's own and a
// scene manager; what TextFieldsOn needs of its base.
class GLFormScene : public qxtest::RenderSystemGLTest<> {
 protected:
  GLFormScene() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }
  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_framework = CQXFramework::GetInstance();
    QxRegisterAssetDecoders(*m_framework->GetAssetLoader());
    for (const char* folder : {"layout/default", "drawable/default", "fonts"})
      std::filesystem::create_directories(m_assets / folder);
    Rescan();
    m_draw->ProcessEvents();
    CQXSurfaceCreationInfo info;
    info.width = kWidth;
    info.height = kHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    {
      qxtest::LogCapture log;
      ASSERT_TRUE(m_renderer->Init(m_surface.get()));
    }
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
  }
  void TearDown() override {
    m_manager.reset();
    // The text engine's atlases go while the context is there.
    CQXFramework::DestroyInstance();
    CQXAssetLocator::SetDefault(CQXAssetLocator());
    RenderSystemGLTest::TearDown();
  }

  void Rescan() {
    CQXAssetLocator locator;
    locator.SetAssetsPath(CQXString(m_assets.Path().string() + "/"));
    CQXAssetLocator::SetDefault(locator);
  }
  void InstallComposition(const std::string& stem) {
    qxtest::CompositionFixtures::Get().Install(stem, m_assets / "layout/default");
  }
  void InstallFont() {
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_assets / "fonts/DejaVuSans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
  }
  CQXTime& Clock() const { return *m_framework->GetTime(); }

  qxtest::TempDir m_assets;
  CQXFramework* m_framework = nullptr;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
};

struct Rgb {
  int r, g, b;
};

class TextEditGL : public qxtest::TextFieldsOn<GLFormScene> {
 protected:
  void SetUp() override {
    GLFormScene::SetUp();
    if (HasFatalFailure()) return;
    qxtest::LogCapture log;
    LoadForm();
    // Every frame drawn, also after frames that were not.
    m_manager->SetDrawSkipEnabled(false);
  }
  void TearDown() override {
    UnloadForm();
    GLFormScene::TearDown();
  }

  // The frame drawn (twice: the first draw puts new glyphs into the atlas), without a GL error,
  // kept as png among the test pictures.
  void DrawFrame(const char* png) {
    for (int i = 0; i < 2; ++i) {
      Frame();
      m_draw->ProcessEvents();
      m_manager->Draw();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    m_rgba = m_gl->ReadPixels();
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &m_rgba[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels in [x0, x1) × [y0, y1) that pass the test.
  template <class Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += test(At(x, y)) ? 1 : 0;
    return count;
  }
  // The rows in [x0, x1) × [y0, y1) with a white pixel: the height of the ink there.
  int InkRows(int x0, int y0, int x1, int y1) const {
    int rows = 0;
    for (int y = y0; y < y1; ++y) rows += Count(x0, y, x1, y + 1, IsWhite) > 0 ? 1 : 0;
    return rows;
  }
  // The frame's columns of a field's character range, from its text node.
  static int ColumnOf(CQXTextEditView* field, float x) {
    return static_cast<int>(field->GetPosition().x + TextNode(field)->GetPosition().x + x);
  }

  static bool IsWhite(const Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }
  static bool IsGold(const Rgb& c) { return c.r > 200 && c.g > 170 && c.g < 235 && c.b < 60; }
  static bool IsPlaceholderGrey(const Rgb& c) {
    return c.r > 130 && c.r < 175 && std::abs(c.r - c.g) < 8 && std::abs(c.g - c.b) < 8;
  }

  std::vector<uint8_t> m_rgba;
};

// A field's rows: its text from 14 above to 6 below the baseline at field y + 42.
int Top(CQXTextEditView* field) { return static_cast<int>(field->GetPosition().y) + 14; }
int Bottom(CQXTextEditView* field) { return static_cast<int>(field->GetPosition().y) + 50; }

TEST_F(TextEditGL, TextFieldsEditScrollMoveOnAndMaskOnScreen) {
  // Idle: each field shows its placeholder in the template's grey, no white text and no caret.
  DrawFrame("form_placeholders.png");
  for (CQXTextEditView* field : {m_name, m_email, static_cast<CQXTextEditView*>(m_password)}) {
    SCOPED_TRACE(field->GetName().GetStdString());
    EXPECT_GT(Count(132, Top(field), 432, Bottom(field), IsPlaceholderGrey), 40);
    EXPECT_EQ(Count(120, Top(field), 520, Bottom(field), IsWhite), 0);
    EXPECT_EQ(Count(120, Top(field), 520, Bottom(field), IsGold), 0);
  }

  // A text longer than the box: the caret on the box's right edge (x 120 + 312), white text up to
  // it and none outside the box, the clear button at the field's right end.
  Edit(m_name);
  Type("The quick brown fox jumps over the lazy dog");
  DrawFrame("form_scrolled.png");
  EXPECT_GT(Count(430, Top(m_name), 435, Bottom(m_name) - 8, IsGold), 40);
  EXPECT_EQ(Count(120, Top(m_name), 430, Bottom(m_name), IsGold), 0);
  EXPECT_GT(Count(132, Top(m_name), 430, Bottom(m_name), IsWhite), 300);
  EXPECT_EQ(Count(0, Top(m_name), 132, Bottom(m_name), IsWhite), 0);
  EXPECT_EQ(Count(435, Top(m_name), kWidth, Bottom(m_name), IsWhite), 0);
  EXPECT_GT(Count(472, 52, 508, 88, [](const Rgb& c) { return c.r > 180 && c.g < 60 && c.b < 60; }), 1000);

  // Control+Tab from a remote: on to Email, which shows the keyboard for itself; it never went down.
  m_keyboard.Take();
  Press(qxtest::Key{CQXKeyEvent::Tab, 0, true, false, 1});
  EXPECT_EQ(Focused(), m_email);
  EXPECT_EQ(m_keyboard.Take(), (std::vector<std::string>{"receiver Email", "show Email", "caret 0 0"}));
  EXPECT_TRUE(m_keyboard.shown);
  DrawFrame("form_control_tab.png");
  EXPECT_EQ(Count(120, Top(m_name), 520, Bottom(m_name), IsGold), 0);
  EXPECT_GT(Count(130, Top(m_email), 135, Bottom(m_email) - 8, IsGold), 40);

  // A maximum length of 2 keeps "ab" of "abcde".
  Type("abcde");
  m_email->SetMaximumLength(2);
  DrawFrame("form_maximum_length.png");
  EXPECT_EQ(Shown(m_email), "ab");
  const int afterB = ColumnOf(m_email, TextNode(m_email)->GetCharacterBounds(1, 1).z);
  EXPECT_GT(Count(132, Top(m_email), afterB + 1, Bottom(m_email), IsWhite), 50);
  EXPECT_EQ(Count(afterB + 4, Top(m_email), kWidth, Bottom(m_email), IsWhite), 0);

  // The keyboard composes "xy" after the "a" of "abc", then "XYZ" in its place: "aXYZbc".
  m_email->SetMaximumLength(200);
  m_email->SetText(CQXString("abc"), true);
  m_email->SetCaretPosition(1);
  m_email->SetComposingText(CQXString("xy"));
  m_email->SetComposingText(CQXString("XYZ"));
  DrawFrame("form_composing.png");
  EXPECT_EQ(Shown(m_email), "aXYZbc");
  const int afterC = ColumnOf(m_email, TextNode(m_email)->GetCharacterBounds(5, 5).z);
  const int beforeB = ColumnOf(m_email, TextNode(m_email)->GetCharacterBounds(4, 4).x);
  EXPECT_GT(Count(beforeB, Top(m_email), afterC + 1, Bottom(m_email), IsWhite), 40);

  // The password: "a", then "x" shows as "•x"; 2,000 ms later (200 frames of 10 ms) "••". The
  // bullet's ink is a small disc, the x's as tall as a lower-case letter.
  Press(qxtest::Key{CQXKeyEvent::Tab, 0, true, false, 1});
  ASSERT_EQ(Focused(), m_password);
  Type("ax");
  DrawFrame("form_password_revealed.png");
  EXPECT_EQ(Shown(m_password), "\u2022x");
  const glm::vec4 second = TextNode(m_password)->GetCharacterBounds(1, 1);
  const int x0 = ColumnOf(m_password, second.x) - 1;
  const int x1 = ColumnOf(m_password, second.z) + 2;
  const int first = ColumnOf(m_password, TextNode(m_password)->GetCharacterBounds(0, 0).z) + 1;
  const int bulletRows = InkRows(132, Top(m_password), first, Bottom(m_password));
  const int revealedRows = InkRows(x0, Top(m_password), x1, Bottom(m_password));
  EXPECT_GE(revealedRows, bulletRows + 4);
  // Drawing it took two frames.
  Wait(1970);
  EXPECT_EQ(Shown(m_password), "\u2022x");
  DrawFrame("form_password_masked.png");
  EXPECT_EQ(Shown(m_password), "\u2022\u2022");
  EXPECT_EQ(InkRows(x0, Top(m_password), x1, Bottom(m_password)), bulletRows);
  EXPECT_EQ(m_password->GetText().GetStdString(), "ax");
}

}  // namespace
