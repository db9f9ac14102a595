/*
 * Drives the application object through its life: construction, Init, update and draw, input,
 * fonts and teardown. Most tests use a fixture with a null renderer and a fake surface that counts
 * presented frames, while a last test draws with a real GL context. A frame is three calls in
 * order, Update, Draw and FinishFrame, and the latter two do nothing unless Update asked for a
 * frame. Input is posted to the application loop and reaches handlers during the next Update.
 * Since the services are process-wide, tests depend on teardown to leave none behind.
 */
#include "app/QxApp.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "app/QxFramework.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "egl/QxSurfaceStrellan.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutSurface.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextEngine.h"

namespace {

// An application whose hooks count their calls and return what the test chose. Update, Init and
// Draw are inherited unchanged, so the counters show when the base class reaches the hooks.
class TestApp : public CQXApp {
 public:
  bool UserInit() override {
    ++initCalls;
    return initResult;
  }
  bool UserStart() override {
    ++startCalls;
    return startResult;
  }
  void UserUpdate() override {
    ++updateCalls;
    // Runs inside Update, which lets a test try things that are forbidden at that moment, such as
    // a nested update.
    if (onUserUpdate) onUserUpdate();
  }
  void OnPreDraw() override { ++preDrawCalls; }
  void OnPostDraw() override { ++postDrawCalls; }
  void OnWindowChanged(int32_t width, int32_t height) override {
    windowChanges.emplace_back(width, height);
    // The base version is still called, so recording the change does not replace what the
    // application does with it.
    CQXApp::OnWindowChanged(width, height);
  }

  bool initResult = true;
  bool startResult = true;
  int initCalls = 0;
  int startCalls = 0;
  int updateCalls = 0;
  int preDrawCalls = 0;
  int postDrawCalls = 0;
  std::function<void()> onUserUpdate;
  std::vector<std::pair<int32_t, int32_t>> windowChanges;
};

// A surface of the null back end that counts the frames it presents.
class CountingSurface : public CQXSurface {
 public:
  // Sized from the start, to match the size that Start gives the application.
  CountingSurface() { Resize(1280, 720); }
  void SwapBuffers() override { ++swaps; }
  int swaps = 0;
};

// Keeps every event the application loop hands it.
class RecordingHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    // The event is only lent for the call, so a clone is kept. Tests can then inspect it after the
    // loop has finished with the original.
    events.push_back(event->Clone());
    return true;
  }
  std::vector<std::unique_ptr<CQXEvent>> events;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the application is made, so that whatever it creates already finds the null
    // renderer, and switched back only after the application is gone.
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<TestApp>();
    app->SetRenderingThrottled(false);
  }
  void TearDown() override {
    // Some tests have already destroyed the application; resetting an empty unique_ptr does
    // nothing.
    app.reset();
    CQXRenderSystem::SetNullRenderer(false);
  }
  // The start main makes: screen, surface, paths, Init.
  bool Start(bool withSurface = true) {
    // Returns what Init returned, so tests of a failing start can use it too. Without a surface
    // the size is still set, and the application starts with nothing to draw on.
    app->SetSurfaceSize(1280, 720, 120, 120);
    if (withSurface) app->SetSurface(&surface);
    const bool started = app->Init();
    // Set again after Init, so the tests do not depend on the state Init leaves. Frames must
    // follow from the calls made here, not from elapsed time.
    app->SetRenderingThrottled(false);
    return started;
  }
  // Listens on the application loop for what the application posts.
  void Listen() { CQXEventDispatcher::GetDefaultDispatcher()->AddEventHandler(&handler); }

  // Members are destroyed in reverse order, so the application goes first, while the surface and
  // handler it may point to are still there, and the log capture goes last.
  qxtest::LogCapture capture;
  CountingSurface surface;
  RecordingHandler handler;
  std::unique_ptr<TestApp> app;
};

TEST_F(AppTest, InitStartsEveryServiceAndRunsTheUserHooksOnce) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(app->IsInitialized());
  EXPECT_EQ(app->initCalls, 1);
  EXPECT_EQ(app->startCalls, 1);
  EXPECT_EQ(CQXAppContext::GetInstance()->GetApp(), app.get());
  ASSERT_NE(app->GetFramework(), nullptr);
  // The application uses the shared instance and does not own a private one, so code that goes
  // through the singleton sees the same services.
  EXPECT_EQ(app->GetFramework(), CQXFramework::GetInstanceIfExists());
  EXPECT_EQ(&QxGetFrameworkTime(), app->GetFramework()->GetTime());
  EXPECT_NE(CQXEventDispatcher::GetDefaultDispatcher(), nullptr);
  EXPECT_NE(CQXEventDispatcher::GetDrawDispatcher(), nullptr);
  EXPECT_TRUE(capture.Contains("Draw skip is enabled."));
  // The render system is held from the start, and the loader knows the engine's decoders.
  EXPECT_NE(CQXRenderSystem::GetExistingInstance(), nullptr);
  EXPECT_EQ(app->GetRenderSystem(), CQXRenderSystem::GetExistingInstance());
  CQXAssetLoader* loader = app->GetFramework()->GetAssetLoader();
  ASSERT_NE(loader, nullptr);
  // An exact count, so it has to be changed together with the set of decoders registered at the
  // start.
  EXPECT_EQ(loader->GetDecoderCount(), 14u);
  // The image readers by extension and by content.
  const CQXRuntimeTypeInfo& texture = CQXAssetTextureBase::GetClassTypeInfo();
  // Gives null for a missing decoder, so a failed lookup shows up as a failed comparison and not
  // as a crash.
  auto typeOf = [](const CQXAssetDecoder* decoder) {
    return decoder != nullptr ? &decoder->GetRuntimeTypeInfo() : nullptr;
  };
  const CQXRuntimeTypeInfo* gif = &CQXAssetDecoderGIF::GetClassTypeInfo();
  EXPECT_EQ(typeOf(loader->GetDecoder(texture, CQXString("a/b.gif"), nullptr)), gif);
  EXPECT_EQ(typeOf(loader->GetDecoder(texture, CQXString("a/b.tga"), nullptr)),
            &CQXAssetDecoderTGA::GetClassTypeInfo());
  const uint8_t gif87[] = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0};
  // No path here, so the decoder has to be found from the leading bytes alone.
  EXPECT_EQ(typeOf(loader->GetDecoder(texture, gif87, sizeof gif87, nullptr)), gif);
  for (const char* path : {"photos/a.jpg", "photos/b.jpeg"}) {
    CQXAssetDecoder* decoder = loader->GetDecoder(texture, CQXString(path), nullptr);
    ASSERT_NE(decoder, nullptr) << path;
    EXPECT_EQ(&decoder->GetRuntimeTypeInfo(), &CQXAssetDecoderJPG::GetClassTypeInfo()) << path;
  }
  CQXAssetDecoder* webp = loader->GetDecoder(texture, CQXString("photos/c.webp"), nullptr);
  ASSERT_NE(webp, nullptr);
  EXPECT_EQ(&webp->GetRuntimeTypeInfo(), &CQXAssetDecoderWEBP::GetClassTypeInfo());
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  const uint8_t riff[] = {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P'};
  // Compares the decoder pointers themselves: lookup by content and by extension must end at the
  // same object, not merely at the same type.
  EXPECT_EQ(loader->GetDecoder(texture, jpeg, sizeof jpeg, nullptr),
            loader->GetDecoder(texture, CQXString("a.jpg"), nullptr));
  EXPECT_EQ(loader->GetDecoder(texture, riff, sizeof riff, nullptr), webp);
}

TEST_F(AppTest, TheLayoutsSeeTheSurfaceAndItsResizeSignalWhileTheApplicationLives) {
  IQXLayoutSurface* seen = QxGetLayoutSurface();
  ASSERT_NE(seen, nullptr);
  // Compares addresses, so a listener connected through the layout interface is connected to the
  // application's own signal and not to a copy.
  EXPECT_EQ(&seen->GetSurfaceSizeChanged(), &app->SurfaceSizeChanged);
  int32_t width = 0;
  int32_t height = 0;
  // Before a surface is set the call reports failure, so callers have to check the result before
  // using the two numbers.
  EXPECT_FALSE(seen->GetSurfaceSize(width, height));
  app->SetSurface(&surface);
  ASSERT_TRUE(seen->GetSurfaceSize(width, height));
  EXPECT_EQ(width, surface.GetWidth());
  EXPECT_EQ(height, surface.GetHeight());
  app.reset();
  // The accessor has to drop its pointer along with the application; otherwise layouts would reach
  // a destroyed object.
  EXPECT_EQ(QxGetLayoutSurface(), nullptr);
}

TEST_F(AppTest, ConstructionAnnouncesTheEngineVersion) {
  app.reset();  // its teardown shut the logging down
  qxtest::LogCapture banner;
  app = std::make_unique<TestApp>();
  EXPECT_TRUE(banner.Contains("Qorvex Engine Version: 1.0.0"));
  EXPECT_TRUE(banner.Contains("Qorvex Engine Build Date: "));
  EXPECT_TRUE(banner.Contains("Qorvex Engine Git SHA-1: "));
  // Progress, not an error: a plain run, which prints errors only, leaves it out.
  for (const qxtest::CapturedLine& line : banner.Lines()) {
    // Searching backwards from position 0 can match at the start only, so this is a prefix test.
    // Other lines logged during construction may have any severity.
    if (line.message.rfind("Qorvex Engine ", 0) == 0) EXPECT_EQ(line.severity, CQXLogSeverity::Info) << line.message;
  }
}

TEST_F(AppTest, AFailingUserInitFailsTheStartAndSkipsUserStart) {
  // UserInit comes before UserStart, and a false result ends the start there: start calls stay at
  // 0 and the application does not count as initialized.
  app->initResult = false;
  EXPECT_FALSE(Start());
  EXPECT_FALSE(app->IsInitialized());
  EXPECT_EQ(app->startCalls, 0);
  EXPECT_EQ(capture.Count("UserInit failed."), 1u);
}

TEST_F(AppTest, AFailingUserStartFailsTheStart) {
  // UserInit still succeeds here, so the failure can come only from the second hook.
  app->startResult = false;
  EXPECT_FALSE(Start());
  EXPECT_EQ(capture.Count("UserStart failed."), 1u);
}

TEST_F(AppTest, AnUpdateFromInsideAnUpdateIsRefusedWithAWarning) {
  ASSERT_TRUE(Start());
  // Starts as true, so the false seen below proves that the hook ran and that the inner call was
  // refused.
  bool nested = true;
  app->onUserUpdate = [&] { nested = app->Update(true, true); };
  EXPECT_TRUE(app->Update(true, true));
  EXPECT_FALSE(nested);
  // The refused inner call must not reach UserUpdate. If it did, this hook would call itself
  // without end.
  EXPECT_EQ(app->updateCalls, 1);
  EXPECT_EQ(capture.Count("An update was triggered while an update was already in progress."), 1u);
  // The guard is lifted afterwards.
  app->onUserUpdate = nullptr;
  // A guard left set after the first update would block every later frame.
  EXPECT_TRUE(app->Update(true, true));
}

TEST_F(AppTest, WithoutASurfaceNothingIsUpdatedDrawnOrPresented) {
  // Init succeeds without a surface; the refusal comes later, with Update.
  ASSERT_TRUE(Start(false));
  EXPECT_FALSE(app->Update(true, true));
  EXPECT_EQ(app->updateCalls, 0);
  // Draw and FinishFrame are called anyway, to show that they are harmless when Update returned
  // false.
  app->Draw();
  app->FinishFrame();
  EXPECT_EQ(app->preDrawCalls, 0);
  EXPECT_EQ(surface.swaps, 0);
  EXPECT_TRUE(capture.Contains("Undefined surface"));
}

TEST_F(AppTest, OnlyAnUpdateThatAsksForAFrameGetsItDrawnAndPresented) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(app->Update(true, true));
  app->Draw();
  app->FinishFrame();
  EXPECT_EQ(app->preDrawCalls, 1);
  EXPECT_EQ(app->postDrawCalls, 1);
  EXPECT_EQ(surface.swaps, 1);

  // Nothing changed and nothing forced: no frame.
  EXPECT_FALSE(app->Update(false, true));
  app->Draw();
  app->FinishFrame();
  EXPECT_EQ(app->preDrawCalls, 1);
  EXPECT_EQ(surface.swaps, 1);

  // A new clear colour is a change the screen does not show yet.
  app->SetClearColor(CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  // Not forced, so the true result can come only from the changed colour.
  EXPECT_TRUE(app->Update(false, true));
}

TEST_F(AppTest, KeyEventsArePostedAsCopiesAndReachTheLoopsHandlerOnTheNextUpdate) {
  ASSERT_TRUE(Start());
  Listen();
  CQXKeyEvent key(CQXEvent::KeyDown);
  key.m_eKeyCode = CQXKeyEvent::Enter;
  key.shift = true;
  EXPECT_TRUE(app->HandleKeyEvent(key));
  // Handling a key only queues it. The handler stays empty until Update runs the loop.
  EXPECT_TRUE(handler.events.empty());
  app->Update(true, true);
  ASSERT_EQ(handler.events.size(), 1u);
  // The cast succeeds only if the copies kept the derived type. A plain base event would have lost
  // the key code and the shift state.
  auto* received = dynamic_cast<CQXKeyEvent*>(handler.events[0].get());
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->GetType(), CQXEvent::KeyDown);
  EXPECT_EQ(received->m_eKeyCode, CQXKeyEvent::Enter);
  EXPECT_TRUE(received->shift);
}

TEST_F(AppTest, PostingBeforeTheApplicationLoopExistsFails) {
  // The application exists but Init has not run, so there is no loop to post to. The call reports
  // this by returning false.
  EXPECT_FALSE(app->HandleKeyEvent(CQXKeyEvent(CQXEvent::KeyDown)));
  EXPECT_FALSE(app->PostEvent(std::make_unique<CQXEvent>(CQXEvent::None)));
}

TEST_F(AppTest, KeyPressPostsADownAndAnUp) {
  ASSERT_TRUE(Start());
  Listen();
  auto key = std::make_unique<CQXKeyEvent>(CQXEvent::KeyInput);
  key->m_eKeyCode = CQXKeyEvent::ArrowLeft;
  // Ownership passes to the call. The KeyInput type it was made with is not delivered; a down and
  // an up take its place, and the key code is carried over.
  EXPECT_TRUE(QxPostKeyPress(std::move(key)));
  app->Update(true, true);
  ASSERT_EQ(handler.events.size(), 2u);
  EXPECT_EQ(handler.events[0]->GetType(), CQXEvent::KeyDown);
  EXPECT_EQ(handler.events[1]->GetType(), CQXEvent::KeyUp);
  EXPECT_EQ(static_cast<CQXKeyEvent*>(handler.events[1].get())->m_eKeyCode, CQXKeyEvent::ArrowLeft);
}

struct PointerStep {
  CQXEvent::Type type;
  uint8_t pointer;
  // Whether the event should reach the handler, given what the earlier steps did to the followed
  // pointer.
  bool posted;
};

// Feeds the steps to one application in order. The followed pointer carries over between them, so
// a step means nothing on its own. The handler is emptied before each step and Update runs the
// loop, which leaves one event or none to count.
void RunPointerSteps(CQXApp& app, RecordingHandler& handler, const std::vector<PointerStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    handler.events.clear();
    app.HandleActionEvent(10, 20, steps[i].type, steps[i].pointer, 0);
    app.Update(false, true);
    EXPECT_EQ(handler.events.size(), steps[i].posted ? 1u : 0u) << "step " << i;
  }
}

// Pointer 1 goes down first and is followed, so pointer 2's down and move are dropped while
// pointer 1's move passes. Once pointer 1 is up, pointer 2's next down is accepted. Click and long
// press are not posted even for the followed pointer, though the wheel is.
TEST_F(AppTest, WithOnePointerFollowedOthersAreDroppedUntilItIsReleased) {
  ASSERT_TRUE(Start());
  Listen();
  RunPointerSteps(*app, handler,
                  {
                      {CQXEvent::ActionDown, 1, true},
                      {CQXEvent::ActionDown, 2, false},
                      {CQXEvent::ActionMove, 2, false},
                      {CQXEvent::ActionMove, 1, true},
                      {CQXEvent::ActionUp, 1, true},
                      {CQXEvent::ActionDown, 2, true},
                      {CQXEvent::ActionClick, 2, false},
                      {CQXEvent::ActionWheel, 2, true},
                      {CQXEvent::ActionLongPress, 2, false},
                  });
}

TEST_F(AppTest, WithMultiPointerEveryPointerIsFollowed) {
  ASSERT_TRUE(Start());
  Listen();
  // With the same first two steps as the test above, pointer 2 now gets through while pointer 1 is
  // down. The click is still not posted, so that rule does not depend on how many pointers are
  // followed.
  app->SetMultiPointerEnabled(true);
  RunPointerSteps(*app, handler,
                  {
                      {CQXEvent::ActionDown, 1, true},
                      {CQXEvent::ActionDown, 2, true},
                      {CQXEvent::ActionClick, 1, false},
                  });
}

TEST_F(AppTest, ActionEventsCarryTheirValuesAndTheDistanceFromTheBottom) {
  ASSERT_TRUE(Start());
  Listen();
  // Each argument has a different value, so a swap on the way into the event would be noticed. The
  // 4 and the 9 end up as attributes 0 and 1, with the pointer 7 between them in the call.
  app->HandleActionEvent(100, 200, -3, 4, CQXEvent::ActionWheelVertical, 7, 9);
  app->Update(false, true);
  ASSERT_EQ(handler.events.size(), 1u);
  auto* event = dynamic_cast<CQXActionEvent*>(handler.events[0].get());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetType(), CQXEvent::ActionWheelVertical);
  EXPECT_EQ(event->x, 100);
  EXPECT_EQ(event->y, 200);
  // The surface is 720 high, so a y of 200 from the top is 720 - 200 = 520 from the bottom.
  EXPECT_EQ(event->yFromBottom, 520);
  EXPECT_EQ(event->wheelDelta, -3);
  EXPECT_EQ(event->attributes[0], 4);
  EXPECT_EQ(event->attributes[1], 9);
  EXPECT_EQ(event->pointerId, 7);
  EXPECT_GT(event->GetTimestamp(), 0u);
}

TEST_F(AppTest, ASurfaceSizeChangeResizesSignalsAndReachesOnWindowChanged) {
  ASSERT_TRUE(Start());
  // Presents one frame first, so no redraw is pending. The unforced Update at the end can then
  // return true only because of the size change.
  app->Update(true, true);
  app->Draw();
  app->FinishFrame();
  std::vector<std::pair<int32_t, int32_t>> signalled;
  app->SurfaceSizeChanged.Connect([&](int32_t width, int32_t height) { signalled.emplace_back(width, height); });
  app->NotifySurfaceSizeChanged(1920, 1080);
  EXPECT_EQ(signalled, (std::vector<std::pair<int32_t, int32_t>>{{1920, 1080}}));
  // The signal and the virtual hook must both report the size once; a second notification would
  // add another pair to one of the lists.
  EXPECT_EQ(app->windowChanges, signalled);
  EXPECT_EQ(surface.GetWidth(), 1920);
  EXPECT_EQ(surface.GetHeight(), 1080);
  EXPECT_TRUE(app->Update(false, true));
}

struct Tracked {
  explicit Tracked(std::vector<int>* log, int id) : log(log), id(id) {}
  // Leaves its id behind on destruction, so the log shows both that an object was deleted and in
  // what order. The log has to outlive the object.
  ~Tracked() { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

// The working directory for the scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
      : m_previous(std::filesystem::current_path()) {
    // The previous directory is saved by the initializer before this line changes it. The setting
    // belongs to the whole process, so leaving it changed would affect later tests.
    std::filesystem::current_path(directory);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(m_previous); }
  // Copies are ruled out because each would restore the directory at its own time.
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path m_previous;
};

TEST_F(AppTest, FontsLoadThroughTheFrameworksTextEngine) {
  const std::filesystem::path fonts = "/usr/share/fonts/truetype";
  if (!std::filesystem::exists(fonts / "dejavu/DejaVuSans.ttf")) {
    GTEST_SKIP() << "fonts-dejavu-core is missing (scripts/install-deps)";
  }
  // Any value other than -1, so the check below proves that a failed load writes the id and does
  // not leave it alone.
  int32_t id = 5;
  // Start has not run, so there is no text engine to load into. This fails with a log line and
  // does not crash.
  EXPECT_FALSE(app->LoadFont(CQXString("dejavu/DejaVuSans.ttf"), id, true));
  EXPECT_EQ(id, -1);
  EXPECT_EQ(capture.Count("Unable to load font."), 1u);
  ASSERT_TRUE(Start());
  CQXTextEngine* engine = app->GetFramework()->GetTextEngine();

  {
    ScopedWorkingDirectory inFonts(fonts);
    // If this fatal check fails, the function returns from inside the block, and the destructor
    // still restores the directory.
    ASSERT_TRUE(app->LoadFont(CQXString("dejavu/DejaVuSans.ttf"), id, true));
  }
  EXPECT_EQ(id, 0);
  // The relative path is stored as an absolute one, so it still names the file after the working
  // directory has changed back.
  EXPECT_STREQ(engine->GetFontInfo(0).path.GetCString(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_STREQ(engine->GetFontInfo(0).name.GetCString(), "DejaVu Sans-Book");
  ASSERT_TRUE(app->LoadFont(CQXString("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), id, true));
  EXPECT_EQ(id, 1);

  // A working directory deeper than any fixed path buffer.
  const std::filesystem::path deep = std::filesystem::temp_directory_path() / "qx_app_font" / std::string(120, 'a') /
                                     std::string(120, 'b') / std::string(120, 'c');
  // The three directory names alone come to 360 characters, so the full path of the font is longer
  // still.
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(fonts / "dejavu/DejaVuSerif.ttf", deep / "serif.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  {
    ScopedWorkingDirectory inDeep(deep);
    ASSERT_TRUE(app->LoadFont(CQXString("serif.ttf"), id, true));
  }
  EXPECT_EQ(id, 2);
  EXPECT_EQ(std::filesystem::path(engine->GetFontInfo(2).path.GetCString()), deep / "serif.ttf");
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "qx_app_font");

  capture.Clear();
  EXPECT_FALSE(app->LoadFont(CQXString("/no/such/font.ttf"), id, false));
  // The failed load resets the id to -1 but uses up no number: ids stood at 2, and the next font
  // that loads gets 3.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(capture.Count("Unable to load font."), 1u);

  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This overload takes the bytes of the font, so there is no path involved.
  ASSERT_TRUE(app->LoadFont(bytes.data(), bytes.size(), id));
  EXPECT_EQ(id, 3);
  EXPECT_STREQ(engine->GetFontInfo(3).name.GetCString(), "DejaVu Sans Mono-Book");
  capture.Clear();
  // Null data is refused quietly. It gives -1 like other failures, but the log line is missing,
  // unlike for the unreadable bytes tried next.
  EXPECT_FALSE(app->LoadFont(nullptr, 10, id));
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(capture.Contains("Unable to load font."));
  const char junk[] = "not a font";
  EXPECT_FALSE(app->LoadFont(junk, sizeof junk, id));
  EXPECT_EQ(capture.Count("Unable to load font."), 1u);
}

TEST_F(AppTest, ALateDistanceFieldAsksForAFrame) {
  ASSERT_TRUE(Start());
  CQXTextEngine* engine = app->GetFramework()->GetTextEngine();
  auto atlas = std::make_unique<CQXSDFTextAtlas>(32, 4);
  // Kept because the engine takes ownership of the atlas, while the test still needs to emit its
  // signal.
  CQXSDFTextAtlas* installed = atlas.get();
  ASSERT_TRUE(engine->SetSDFTextAtlas(std::move(atlas)));
  // Runs a complete frame, so a request for drawing is used up by it, and returns whether Update
  // asked for that frame.
  auto frame = [&](bool force) {
    const bool drawn = app->Update(force, true);
    app->Draw();
    app->FinishFrame();
    return drawn;
  };
  EXPECT_TRUE(frame(true));
  EXPECT_FALSE(frame(false));
  // Stands for a field that is finished after the text was already drawn. It must ask for one more
  // frame and no further ones, hence true and then false.
  installed->FieldWritten.Emit();
  EXPECT_TRUE(frame(false));
  EXPECT_FALSE(frame(false));
}

TEST_F(AppTest, TeardownDeletesTheQueuedObjectsAndReleasesTheServices) {
  ASSERT_TRUE(Start());
  std::vector<int> deleted;
  // The queue items get the addresses of these pointers, not the objects. Being static, the
  // pointers stay at those addresses beyond this function, and the queue can set them to null
  // after deleting.
  static Tracked* first = nullptr;
  static Tracked* second = nullptr;
  first = new Tracked(&deleted, 1);
  second = new Tracked(&deleted, 2);
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<Tracked>>(&first));
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<Tracked>>(&second));

  app.reset();
  // Objects are deleted in the order in which they were added.
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(CQXFramework::GetInstanceIfExists(), nullptr);
  EXPECT_EQ(CQXEventDispatcher::GetDefaultDispatcher(), nullptr);
  EXPECT_EQ(CQXEventDispatcher::GetDrawDispatcher(), nullptr);
  EXPECT_EQ(CQXRenderSystem::GetExistingInstance(), nullptr);
  capture.Clear();
  // Tearing down the application shut the logging off, so it is switched on again for whatever
  // runs next.
  QxLogEnable();
  // The context can still be asked for after teardown, but it must no longer point to the
  // destroyed application. It is destroyed at the end so that it does not stay for the next test.
  EXPECT_EQ(CQXAppContext::GetInstance()->GetApp(), nullptr);
  CQXAppContext::Destroy();
}

TEST_F(AppTest, AnApplicationThatKeepsTheServicesLeavesNoDanglingContext) {
  ASSERT_TRUE(Start());
  // The services now outlive the application, so the test has to release them itself. The
  // application must still remove its own pointer from the context, which is checked before that
  // clean-up.
  app->SetTearDownServices(false);
  app.reset();
  EXPECT_EQ(CQXAppContext::GetInstance()->GetApp(), nullptr);
  // Release what the application left behind.
  CQXEventDispatcher::ShutdownDefaultDispatcher();
  CQXEventDispatcher::SetDrawDispatcher(nullptr);
  CQXFramework::DestroyInstance();
  CQXRenderSystem::DestroyInstance();
  CQXAppContext::Destroy();
}

// Kept apart from AppTest because that fixture selects the null renderer, and here the pixels have
// to be drawn for real.
class AppOnGL : public qxtest::HeadlessGLTest {};

TEST_F(AppOnGL, AFrameIsClearedToTheClearColourAndPresented) {
  CQXSurfaceCreationInfo info;
  info.width = m_gl->Width();
  info.height = m_gl->Height();
  std::unique_ptr<CQXSurface> surface = QxSurface::CreateSurface(info, 1);
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(surface->GetStrellanSurface(), nullptr);
  // The handles come from the fixture's display and surface, so presenting goes to the context
  // that ReadPixels reads. They are set before the application receives the surface.
  surface->GetStrellanSurface()->SetNativeHandles(m_gl->Display(), m_gl->Surface());
  {
    // The inner block destroys the application while the surface it borrowed and the GL context
    // still exist.
    TestApp app;
    app.SetSurfaceSize(info.width, info.height, 120, 120);
    app.SetSurface(surface.get());
    ASSERT_TRUE(app.Init());
    app.SetRenderingThrottled(false);
    app.SetClearColor(CQXColor(0.0f, 1.0f, 0.0f, 1.0f));
    ASSERT_TRUE(app.Update(true, true));
    app.Draw();
    // Read before FinishFrame, because the content of the back buffer is in general undefined
    // after a swap.
    const std::vector<uint8_t> pixels = m_gl->ReadPixels();
    ASSERT_FALSE(pixels.empty());
    // Checks the first and the last pixel, each four bytes long, to catch a clear that covers part
    // of the surface. A green of 1.0 reads back as 255, which gives 0, 255, 0, 255.
    for (size_t at : {size_t{0}, pixels.size() - 4}) {
      EXPECT_EQ(std::vector<int>(pixels.begin() + at, pixels.begin() + at + 4), (std::vector<int>{0, 255, 0, 255}));
    }
    app.FinishFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  QxLogEnable();
}

}  // namespace
