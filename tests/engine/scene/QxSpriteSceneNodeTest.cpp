// Sprite nodes: the frame shown at a progress, what the engine animation is told, what the
// listener hears, and the sprite data refused before it could be divided by or indexed with.

#include <gtest/gtest.h>

#include <glm/mat3x3.hpp>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxTexturedMaterial.h"
#include "scene/nodes/QxSpriteSceneNode.h"

namespace {

using Sprite = CQXSpriteSceneNode;

// Stands in for the clock-driven animation: it records what the sprite asks of it.
class RecordingAnimation final : public IQXNodeAnimation {
 public:
  // Points at the newest animation that is still alive, or null. It returns a reference to the
  // static pointer so that Make and the destructor can assign it. A test reads it right after
  // making its sprite.
  static RecordingAnimation*& Last() {
    static RecordingAnimation* last = nullptr;
    return last;
  }
  // Matches the factory's signature, so the caller owns the result. The raw pointer kept in Last
  // stays usable while the sprite holds the animation.
  static std::unique_ptr<IQXNodeAnimation> Make() {
    auto animation = std::make_unique<RecordingAnimation>();
    Last() = animation.get();
    return animation;
  }
  // Clears Last if it still points here: with A made before B, destroying A leaves Last on B.
  ~RecordingAnimation() override {
    EXPECT_EQ(listener, nullptr) << "destroyed while still reporting to a listener";
    if (Last() == this) Last() = nullptr;
  }

  void SetListener(Listener* l) override { listener = l; }
  void SetDuration(uint64_t milliseconds) override { duration = milliseconds; }
  void SetInterpolator(CQXTimeInterpolator*) override {}
  // Start, Stop, Pause and SetReversed append a word and a space to calls, so one string
  // comparison checks both which calls came and their order.
  void Start() override {
    calls += "start ";
    state = Running;
  }
  void Stop() override {
    calls += "stop ";
    state = Stopped;
  }
  // Stored but not written to calls, like the duration and the listener, so calls tells nothing
  // about when these were set.
  void SetRepeatCount(int32_t count) override { repeatCount = count; }
  void Pause() override {
    calls += "pause ";
    state = Paused;
  }
  // Flips the flag without a word in calls; "forwards" and "reversed" there come from SetReversed
  // alone.
  void Reverse() override { reversed = !reversed; }
  void SetReversed(bool r) override {
    calls += r ? "reversed " : "forwards ";
    reversed = r;
  }
  bool IsReversed() const override { return reversed; }
  State GetState() const override { return state; }

  // Not owned. Whoever set it has to set it back to null before this object is destroyed, or the
  // destructor's check fails.
  Listener* listener = nullptr;
  uint64_t duration = 0;
  int32_t repeatCount = 0;
  bool reversed = false;
  State state = Stopped;
  std::string calls;
};

// Joins the three kinds of callback into one string, so a test checks their order across kinds as
// well as their values.
class RecordingListener final : public Sprite::Listener {
 public:
  void OnFrameChanged(int32_t id, int32_t frame) override {
    heard += "frame " + std::to_string(id) + ":" + std::to_string(frame) + " ";
  }
  void OnAnimationStarted(int32_t id) override { heard += "started " + std::to_string(id) + " "; }
  void OnAnimationEnded(int32_t id) override { heard += "ended " + std::to_string(id) + " "; }
  std::string heard;
};

class SpriteSceneNode : public qxtest::SceneNodeFixture {
 protected:
  // The factory is a static hook: it has to be set before a test makes its sprite, and TearDown
  // clears it so that later tests do not get recording animations.
  void SetUp() override {
    SceneNodeFixture::SetUp();
    IQXNodeAnimation::SetFactory(&RecordingAnimation::Make);
  }
  void TearDown() override {
    IQXNodeAnimation::SetFactory(nullptr);
    SceneNodeFixture::TearDown();
  }

  // Sets just the width and height, without pixels, because counting the cells of a sheet needs no
  // more.
  static std::shared_ptr<CQXAssetTextureRaw> Texture(int32_t width, int32_t height) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetWidth(width);
    texture->SetHeight(height);
    return texture;
  }

  // A sheet of 5 × 2 cells of 64 × 64, added to the sprite; answers the material.
  CQXTexturedMaterial* AddSheet(Sprite& sprite) {
    // 320 / 64 gives 5 columns and 128 / 64 gives 2 rows, so the valid cells are 0 to 9. The raw
    // pointer is taken before the move, which hands the material to the sprite. The expected index
    // 0 means this has to be the sprite's first sheet.
    auto owned = std::make_unique<CQXTexturedMaterial>(Texture(320, 128), 64.0f, 64.0f);
    CQXTexturedMaterial* material = owned.get();
    EXPECT_EQ(sprite.AddTexturedMaterial(std::move(owned)), 0);
    return material;
  }

  static std::unique_ptr<Sprite::SpriteAnimation> Animation(CQXTexturedMaterial* material, std::vector<int32_t> frames,
                                                            uint32_t framesPerSecond, int32_t repeatCount = 0) {
    auto animation = std::make_unique<Sprite::SpriteAnimation>();
    animation->material = material;
    animation->frames = std::move(frames);
    animation->framesPerSecond = framesPerSecond;
    animation->repeatCount = repeatCount;
    return animation;
  }

  // The cell the texture matrix shows, as (column, row) on the 5 × 2 sheet.
  static glm::vec2 ShownCell(const Sprite& sprite) {
    // glm indexes by column, so m[2] holds the translation. Cell 7 has the offset (2/5, 1/2),
    // which scales back to (2, 1).
    const glm::mat3& m = sprite.GetMaterial(0)->GetTextureMatrix(0);
    return {m[2][0] * 5.0f, m[2][1] * 2.0f};
  }

  qxtest::ScopedAssetServices m_assets;
};

TEST_F(SpriteSceneNode, TheFrameAtAProgressIsShownFromTheCurrentAnimation) {
  auto sprite = Make<Sprite>("sprite");
  RecordingAnimation* engine = RecordingAnimation::Last();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(sprite->GetKindFlags(), CQXSceneNode::KindSprite);
  CQXTexturedMaterial* sheet = AddSheet(*sprite);
  ASSERT_TRUE(sprite->AddAnimation(Animation(sheet, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 20, 3)));
  // Adding an animation does not choose it, so no frame is shown yet.
  EXPECT_EQ(sprite->GetCurrentFrame(), -1);

  sprite->SetCurrentAnimation(0);
  EXPECT_EQ(engine->duration, 500u) << "10 frames at 20 per second";
  EXPECT_EQ(engine->repeatCount, 3);
  // Choosing an animation stops the engine animation and does not start it; that takes Play.
  EXPECT_EQ(engine->calls, "stop ");
  EXPECT_EQ(sprite->GetMaterial(0), sheet->GetMaterial());
  EXPECT_EQ(sprite->GetMesh(), sheet->GetMesh());
  EXPECT_EQ(sprite->GetCurrentFrame(), 0);
  EXPECT_EQ(ShownCell(*sprite), glm::vec2(0, 0));

  // The frame is the progress times 10, rounded down and held to 0..9: 0.12 gives 1.2 and so frame
  // 1, while 1.0 gives 10, held to 9. Frame 5 is the first cell of the second row.
  const struct {
    float progress;
    int32_t frame;
    glm::vec2 cell;
  } cases[] = {
      {0.5f, 5, {0, 1}},
      {0.95f, 9, {4, 1}},
      {1.0f, 9, {4, 1}},
      {0.12f, 1, {1, 0}},
      // Easing curves overshoot: past either end holds the end frame.
      {-0.2f, 0, {0, 0}},
      {1.3f, 9, {4, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    sprite->OnAnimationUpdated(c.progress);
    EXPECT_EQ(sprite->GetCurrentFrame(), c.frame);
    EXPECT_EQ(ShownCell(*sprite), c.cell);
  }
}

TEST_F(SpriteSceneNode, PlaybackIsForwardedAndTheListenerHearsFrameChangesStartsAndEnds) {
  auto sprite = Make<Sprite>("sprite");
  RecordingAnimation* engine = RecordingAnimation::Last();
  ASSERT_NE(engine, nullptr);
  CQXTexturedMaterial* sheet = AddSheet(*sprite);
  ASSERT_TRUE(sprite->AddAnimation(Animation(sheet, {0, 1}, 10)));
  ASSERT_TRUE(sprite->AddAnimation(Animation(sheet, {7, 8, 9}, 30)));
  EXPECT_EQ(sprite->GetAnimation(1)->id, 1);
  // Chosen before the listener is attached, so whatever this reports stays out of the heard
  // string.
  sprite->SetCurrentAnimation(1);
  RecordingListener listener;
  sprite->SetListener(&listener);
  // Drops the "stop" that choosing the animation wrote.
  engine->calls.clear();

  sprite->Play();
  // The direction is set first, then the engine is stopped and started again.
  EXPECT_EQ(engine->calls, "forwards stop start ");
  EXPECT_EQ(sprite->GetState(), IQXNodeAnimation::Running);
  // The engine animation reports through the sprite's listener part.
  ASSERT_NE(engine->listener, nullptr);
  engine->listener->OnAnimationStart();
  // With 3 frames, 0.1 gives frame 0, which is already shown, 0.5 gives 1.5 and so frame 1, 0.6
  // gives 1.8 and so frame 1 again, and 1.0 is held to frame 2. Just two changes are heard.
  engine->listener->OnAnimationUpdate(0.1f);
  engine->listener->OnAnimationUpdate(0.5f);
  engine->listener->OnAnimationUpdate(0.6f);
  engine->listener->OnAnimationUpdate(1.0f);
  engine->listener->OnAnimationEnd();
  // The first number is the animation's id, the second the place in its frame list, not the cell:
  // 1:2 is the third entry, cell 9.
  EXPECT_EQ(listener.heard, "started 1 frame 1:1 frame 1:2 ended 1 ");

  sprite->Reverse();
  EXPECT_TRUE(sprite->IsReversed());
  sprite->Pause();
  EXPECT_EQ(sprite->GetState(), IQXNodeAnimation::Paused);
  engine->calls.clear();
  // Stop goes back to the first entry of the list even though the sprite has just been reversed.
  sprite->Stop();
  EXPECT_EQ(engine->calls, "stop ");
  EXPECT_EQ(sprite->GetCurrentFrame(), 0);
  EXPECT_EQ(ShownCell(*sprite), glm::vec2(2, 1)) << "cell 7, the first frame";

  // An index one past the end is refused and changes nothing.
  qxtest::LogCapture log;
  // The sprite holds animations 0 and 1.
  sprite->SetCurrentAnimation(2);
  EXPECT_EQ(log.Count("Could not find animation index: 2"), 1u);
  EXPECT_EQ(sprite->GetCurrentAnimation(), sprite->GetAnimation(1));
  // Still 3 frames at 30 per second, so the refused index did not touch the engine.
  EXPECT_EQ(engine->duration, 100u);

  // Reset by hand because the listener, declared after the sprite, would otherwise be destroyed
  // before it.
  sprite.reset();
  EXPECT_EQ(RecordingAnimation::Last(), nullptr) << "the sprite destroys its engine animation";
}

TEST_F(SpriteSceneNode, SpriteDataThatCouldNotBeCountedOrIndexedIsRefused) {
  auto sprite = Make<Sprite>("sprite");
  CQXTexturedMaterial* sheet = AddSheet(*sprite);
  // Has the same size and cells as the sprite's own sheet, so frame 0 would be valid and the
  // refusal can only come from the sprite not holding it.
  CQXTexturedMaterial foreign(Texture(320, 128), 64.0f, 64.0f);

  qxtest::LogCapture log;
  // A cell larger than its texture: no column to count frames by.
  EXPECT_EQ(sprite->AddTexturedMaterial(std::make_unique<CQXTexturedMaterial>(Texture(32, 128), 64.0f, 64.0f)), -1);
  // A cell width of 0 would make the column count 320 / 0.
  EXPECT_EQ(sprite->AddTexturedMaterial(std::make_unique<CQXTexturedMaterial>(Texture(320, 128), 0.0f, 64.0f)), -1);
  EXPECT_EQ(log.Count("a textured material without a whole cell is refused"), 2u);

  // The sheet's cells are 0 to 9, so 10 is one past the end; one such frame refuses the whole
  // animation although its other frame is valid.
  struct {
    std::unique_ptr<Sprite::SpriteAnimation> animation;
    const char* error;
  } cases[] = {
      {Animation(sheet, {}, 20), "an animation with no frames is refused"},
      {Animation(sheet, {0, 1}, 0), "an animation with 0 frames per second is refused"},
      {Animation(sheet, {0, 10}, 20), "an animation with a frame that is no cell of its texture is refused"},
      {Animation(sheet, {-1}, 20), "an animation with a frame that is no cell of its texture is refused"},
      {Animation(&foreign, {0}, 20), "an animation with a textured material the sprite does not hold is refused"},
      {Animation(nullptr, {0}, 20), "an animation with a textured material the sprite does not hold is refused"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Two pairs of cases share a message, so the count of 1 holds only with a fresh log for each.
    log.Clear();
    EXPECT_FALSE(sprite->AddAnimation(std::move(c.animation)));
    EXPECT_EQ(log.Count(c.error), 1u);
  }
  EXPECT_EQ(sprite->GetAnimationCount(), 0u);

  // Nothing to show: the progress changes nothing.
  sprite->OnAnimationUpdated(0.5f);
  EXPECT_EQ(sprite->GetCurrentFrame(), -1);
  // The sheet was accepted, but the node gets no material from it while no animation is chosen.
  EXPECT_EQ(sprite->GetMaterialCount(), 0);
}

TEST_F(SpriteSceneNode, WithoutAnEngineAnimationTheProgressStillPicksFrames) {
  // Cleared before the sprite is made, since that is when it asks the factory for its engine
  // animation.
  IQXNodeAnimation::SetFactory(nullptr);
  auto sprite = Make<Sprite>("sprite");
  CQXTexturedMaterial* sheet = AddSheet(*sprite);
  ASSERT_TRUE(sprite->AddAnimation(Animation(sheet, {3, 4}, 2)));
  sprite->SetCurrentAnimation(0);
  // There is no engine to start, so the state stays Stopped.
  sprite->Play();
  EXPECT_EQ(sprite->GetState(), IQXNodeAnimation::Stopped);
  // 0.75 × 2 is 1.5, so entry 1 is shown: cell 4, the last column of the first row.
  sprite->OnAnimationUpdated(0.75f);
  EXPECT_EQ(ShownCell(*sprite), glm::vec2(4, 0));
}

}  // namespace
