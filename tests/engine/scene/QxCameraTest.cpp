// Cameras: their matrices against references composed with GLM, what the cached matrices take in
// and when, the clock's part, the frustum test and the type records.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "QxSceneNodeTestSupport.h"
#include "renderer/QxMesh.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "signal/time/QxTime.h"

namespace {

::testing::AssertionResult MatricesNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // The tolerance is absolute for elements up to 1 and relative above: at 1e-5 an expected
      // 1000 may be off by 0.01. Without this the large pixel offsets of a screen matrix would
      // fail on float rounding.
      const float scale = std::fmax(1.0f, std::fabs(expected[c][r]));
      // Written as a negated <= so that a NaN, for which each comparison is false, counts as a
      // failure.
      if (!(std::fabs(actual[c][r] - expected[c][r]) <= tolerance * scale))
        return ::testing::AssertionFailure()
               << "element [" << c << "][" << r << "] is " << actual[c][r] << ", expected " << expected[c][r];
    }
  return ::testing::AssertionSuccess();
}

// The point through a matrix, divided by w.
glm::vec3 Project(const glm::mat4& m, const glm::vec3& p) {
  // The point must not lie in the plane of the eye, where w is 0 for a perspective matrix.
  const glm::vec4 clip = m * glm::vec4(p, 1.0f);
  return glm::vec3(clip) / clip.w;
}

// Normalised device coordinates to the pixels of a viewport at the origin, y down.
glm::mat4 ReferenceViewport(float width, float height) {
  // The scale applies first, then the shift. For a height of 720, y = 1 gives -360 + 360 = 0, the
  // top row, and y = -1 gives 720; z passes through unchanged.
  return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(width * 0.5f, height * 0.5f, 0.0f)),
                    glm::vec3(width * 0.5f, -height * 0.5f, 1.0f));
}

class Camera : public qxtest::SceneNodeFixture {
 protected:
  // Brings the transforms and the tree under root up to date.
  void Walk(CQXSceneNode& root) {
    // The order matters: the tree's update rebuilds the camera matrices from transforms that have
    // to be current by then.
    m_system->UpdateAll();
    root.Update();
  }
};

// ---- Matrices ----

TEST_F(Camera, APerspectiveCameraFittedToASizeShowsTheZeroPlaneAtPixelScale) {
  for (const float distance : {300.0f, 1000.0f, 2500.0f}) {
    SCOPED_TRACE(distance);
    auto camera = Make<CQXPerspectiveCameraSceneNode>("camera");
    camera->SetFieldOfViewForSize(distance, 1280.0f, 720.0f);
    Walk(*camera);

    // Half the height, 360, seen from the given distance spans half the angle, which makes one
    // unit at z = 0 one pixel. For a distance of 1000 this is 2 × atan(0.36), about 39.598
    // degrees.
    const float fov = 2.0f * std::atan(360.0f / distance) * 57.29578f;
    EXPECT_NEAR(camera->GetFieldOfView(), fov, 1e-4f);
    // Fitting also places the camera: over the centre of the size, and back along negative z by
    // the distance.
    const glm::vec3 eye(640.0f, 360.0f, -distance);
    EXPECT_EQ(camera->GetTransform()->GetPosition(), eye);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1280.0f / 720.0f);
    EXPECT_EQ(camera->GetViewport(), CQXViewport(0, 0, 1280, 720));

    const glm::mat4 projection = glm::perspective(glm::radians(fov), 1280.0f / 720.0f, 0.1f, 20000.0f);
    // The view looks along +z with up at -y, so x still grows to the right and y grows downwards,
    // as in pixels.
    const glm::mat4 view = glm::lookAtRH(eye, eye + glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_TRUE(MatricesNear(camera->GetProjectionMatrix(), projection, 1e-5f));
    EXPECT_TRUE(MatricesNear(camera->GetViewMatrix(), view, 1e-5f));
    EXPECT_TRUE(MatricesNear(camera->GetScreenMatrix(), ReferenceViewport(1280.0f, 720.0f) * projection * view, 1e-4f));

    glm::mat4 projectionView, screen;
    ASSERT_TRUE(camera->GetDrawCameraMatrices(projectionView, screen));
    EXPECT_TRUE(MatricesNear(projectionView, projection * view, 1e-5f));
    EXPECT_EQ(screen, camera->GetScreenMatrix());

    // Every point of the z = 0 plane lands on the pixel of its own x and y.
    for (const glm::vec2 point :
         {glm::vec2(0.0f, 0.0f), glm::vec2(1280.0f, 720.0f), glm::vec2(640.0f, 360.0f), glm::vec2(17.0f, 700.0f)}) {
      // For (1280, 720) at a distance of 1000 the view has y = -(720 - 360) = -360. Times 1 / 0.36
      // and divided by the depth of 1000 that is -1, which the viewport turns into 360 + 360 =
      // 720.
      const glm::vec3 pixel = Project(camera->GetScreenMatrix(), glm::vec3(point, 0.0f));
      EXPECT_NEAR(pixel.x, point.x, 2e-3f);
      EXPECT_NEAR(pixel.y, point.y, 2e-3f);
    }
  }
}

TEST_F(Camera, AnOrthographicCameraOverAPixelSpaceMapsWorldToPixels) {
  for (const glm::vec2 size : {glm::vec2(1280.0f, 720.0f), glm::vec2(64.0f, 32.0f)}) {
    auto camera = Make<CQXOrthographicCameraSceneNode>("ortho");
    // As the usual pixel box (bottom H, top 0) is given: the view already turns y down, so the
    // projection is GLM's over y from -H to 0.
    camera->SetLeft(0.0f);
    camera->SetRight(size.x);
    camera->SetBottom(size.y);
    camera->SetTop(0.0f);
    camera->SetViewport(CQXViewport(0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)));
    Walk(*camera);

    // All sixteen elements are compared, so the camera must also agree with the depth range of the
    // four-argument glm::ortho, which is -1 to 1.
    EXPECT_TRUE(MatricesNear(camera->GetProjectionMatrix(), glm::ortho(0.0f, size.x, -size.y, 0.0f), 1e-6f));
    const glm::mat4 view = glm::lookAtRH(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_TRUE(MatricesNear(camera->GetViewMatrix(), view, 1e-6f));
    EXPECT_TRUE(MatricesNear(camera->GetScreenMatrix(),
                             ReferenceViewport(size.x, size.y) * glm::ortho(0.0f, size.x, -size.y, 0.0f) * view,
                             1e-5f));
    // In the 720 high case a world y of 3 becomes -3 in the view and 2 × 717 / 720 - 1 = 0.991667
    // after projection; the viewport then gives 360 - 360 × 0.991667 = 3.
    for (const glm::vec3 point : {glm::vec3(0.0f), glm::vec3(size, 0.0f), glm::vec3(size.x * 0.25f, 3.0f, 0.0f)}) {
      const glm::vec3 pixel = Project(camera->GetScreenMatrix(), point);
      EXPECT_NEAR(pixel.x, point.x, 1e-3f);
      EXPECT_NEAR(pixel.y, point.y, 1e-3f);
    }
  }
}

TEST_F(Camera, TheScreenMatrixFollowsMovesOfTheCameraAndOfItsDrawParent) {
  // The screen matrix takes the world points of the camera's siblings to pixels of the parent's
  // space: a sibling at the parent's origin shows at the parent's position.
  auto root = Make("root");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*root, "camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  // Takes a point in root's space, where the camera's siblings live, through root's world matrix
  // to a pixel. It reads the current matrices, so a Walk has to come between a move and its use.
  const auto pixelOf = [&](const glm::vec3& local) {
    return Project(camera->GetScreenMatrix(), glm::vec3(root->GetWorldMatrix() * glm::vec4(local, 1.0f)));
  };
  root->SetPosition(glm::vec3(100.0f, 50.0f, 0.0f));
  Walk(*root);
  glm::vec3 pixel = pixelOf(glm::vec3(0.0f));
  EXPECT_NEAR(pixel.x, 100.0f, 1e-3f);
  EXPECT_NEAR(pixel.y, 50.0f, 1e-3f);

  // Each update walk clears the flags before the camera's hook runs: the moves must still count.
  root->SetPosition(glm::vec3(200.0f, 10.0f, 0.0f));
  Walk(*root);
  pixel = pixelOf(glm::vec3(0.0f));
  EXPECT_NEAR(pixel.x, 200.0f, 1e-3f);
  EXPECT_NEAR(pixel.y, 10.0f, 1e-3f);

  camera->SetPosition(glm::vec3(740.0f, 360.0f, -1000.0f));  // 100 to the right
  Walk(*root);
  // The camera now stands 100 to the right of its fitted place, so the sibling point at x = 100
  // appears where x = 0 did before: 100 - 100 + 200, the last term being root's position.
  pixel = pixelOf(glm::vec3(100.0f, 0.0f, 0.0f));
  EXPECT_NEAR(pixel.x, 200.0f, 1e-3f);
  EXPECT_NEAR(pixel.y, 10.0f, 1e-3f);
}

TEST_F(Camera, ACameraWithATargetSeesItAtTheViewportCentre) {
  auto root = Make("root");
  // The target comes first, so the walk has updated it when the camera's turn comes.
  CQXSceneNode* target = AddTo(*root, "target");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*root, "camera");
  camera->SetFieldOfViewForSize(800.0f, 1280.0f, 720.0f);
  camera->SetTarget(target);
  EXPECT_EQ(camera->GetTarget(), target);
  const glm::vec3 up(0.0f, -1.0f, 0.0f);

  struct Case {
    glm::vec3 eye, centre, roll;
  };
  const Case cases[] = {
      {{640.0f, 360.0f, -800.0f}, {200.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, -500.0f}, {50.0f, -70.0f, 300.0f}, {0.0f, 0.0f, 0.0f}},
      {{0.0f, 0.0f, -500.0f}, {50.0f, -70.0f, 300.0f}, {0.0f, 0.0f, 35.0f}},  // a roll keeps the centre
  };
  for (const Case& c : cases) {
    camera->SetPosition(c.eye);
    camera->SetRotation(c.roll);
    target->SetPosition(c.centre);
    Walk(*root);
    // The lookAtRH reference knows no roll, so the whole matrix is compared for unrolled cameras
    // only; the centre below must hold for both.
    if (c.roll == glm::vec3(0.0f)) {
      EXPECT_TRUE(MatricesNear(camera->GetViewMatrix(), glm::lookAtRH(c.eye, c.centre, up), 1e-5f));
    }
    const glm::vec3 pixel = Project(camera->GetScreenMatrix(), c.centre);
    EXPECT_NEAR(pixel.x, 640.0f, 1e-2f);
    EXPECT_NEAR(pixel.y, 360.0f, 1e-2f);
  }
  // A rolled camera turns the rest of the picture about the centre.
  const glm::vec3 side = Project(camera->GetScreenMatrix(), cases[2].centre + glm::vec3(100.0f, 0.0f, 0.0f));
  EXPECT_GT(std::fabs(side.y - 360.0f), 1.0f);

  camera->ClearTarget();
  EXPECT_EQ(camera->GetTarget(), nullptr);
}

TEST_F(Camera, OnlyANewTargetOrClearTargetRecomputeTheView) {
  auto root = Make("root");
  CQXSceneNode* target = AddTo(*root, "target");
  CQXSceneNode* other = AddTo(*root, "other");
  target->SetPosition(glm::vec3(0.0f, 0.0f, 100.0f));
  other->SetPosition(glm::vec3(0.0f, 0.0f, 100.0f));  // the same look-at as target
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*root, "camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  // Overrides the position that fitting has set, so that both targets lie straight ahead on +z.
  camera->SetPosition(glm::vec3(0.0f));
  camera->SetTarget(target);
  Walk(*root);
  const glm::mat4 before = camera->GetViewMatrix();

  // The up vector alone is only taken at the next recomputation: it serves as the probe here.
  camera->SetUpVector(glm::vec3(1.0f, 0.0f, 0.0f));
  // Called directly instead of through Walk, so that nothing but the setter before it can have
  // asked for a recomputation. The exact comparison then shows whether the cached matrix was kept.
  camera->UpdateMatrices();
  EXPECT_EQ(camera->GetViewMatrix(), before);
  // Setting the target it already has must not count as a change, or the new up vector would show
  // up in the view.
  camera->SetTarget(target);
  camera->UpdateMatrices();
  EXPECT_EQ(camera->GetViewMatrix(), before);
  // Both targets stand at the same point, so the view can differ only because the recomputation
  // picked up the waiting up vector.
  camera->SetTarget(other);
  camera->UpdateMatrices();
  EXPECT_NE(camera->GetViewMatrix(), before);

  camera->SetUpVector(glm::vec3(0.0f, -1.0f, 0.0f));
  // Going from a target to none is a change as well: the up vector set just above is taken, and
  // the camera looks along +z again.
  camera->SetTarget(nullptr);
  camera->UpdateMatrices();
  const glm::mat4 free = camera->GetViewMatrix();
  EXPECT_TRUE(MatricesNear(
      free, glm::lookAtRH(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, -1.0f, 0.0f)), 1e-6f));
  camera->SetUpVector(glm::vec3(1.0f, 0.0f, 0.0f));
  camera->ClearTarget();  // already without target: recomputes all the same
  camera->UpdateMatrices();
  EXPECT_NE(camera->GetViewMatrix(), free);
}

TEST_F(Camera, AnInvisibleCameraKeepsItsMatrices) {
  auto camera = Make<CQXPerspectiveCameraSceneNode>("camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  Walk(*camera);
  const glm::mat4 projection = camera->GetProjectionMatrix();
  const glm::mat4 screen = camera->GetScreenMatrix();

  // What is set while hidden must not reach the cached matrices, and must not be lost either: the
  // first walk after Show has to pick up both changes.
  camera->Hide();
  camera->SetFieldOfView(90.0f);
  camera->SetPosition(glm::vec3(0.0f));
  Walk(*camera);
  EXPECT_EQ(camera->GetProjectionMatrix(), projection);
  EXPECT_EQ(camera->GetScreenMatrix(), screen);

  camera->Show();
  Walk(*camera);
  // The aspect ratio and the clip planes are those from before Hide; the field of view is the new
  // value.
  EXPECT_TRUE(MatricesNear(camera->GetProjectionMatrix(),
                           glm::perspective(glm::radians(90.0f), 1280.0f / 720.0f, 0.1f, 20000.0f), 1e-5f));
  EXPECT_NE(camera->GetScreenMatrix(), screen);
}

// ---- Clock ----

struct ManualClock {
  uint64_t now = 1000000;
  // The callback captures this, so a ManualClock has to stay where it was built. It comes after
  // now because members are initialised in order.
  CQXTime time{[this] { return now; }};
  void Pass(uint64_t microseconds) {
    now += microseconds;
    time.Update();
  }
};

TEST_F(Camera, TheClockMarksACameraForTheWalkWhenItOrItsTargetMoved) {
  ManualClock clock;
  QxSetFrameworkTime(&clock.time);
  // Runs also when an ASSERT leaves the test early. Declared after the clock and before the nodes,
  // it is destroyed between them: the nodes go while the clock is still set, and the clock is
  // withdrawn before it dies.
  struct Restore {
    ~Restore() { QxSetFrameworkTime(nullptr); }
  } restore;

  auto root = Make("root");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*root, "camera");
  CQXSceneNode* target = AddTo(*root, "target");
  // Set before Init here; the test after this one sets the target on a camera that is already
  // initialised.
  camera->SetTarget(target);
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  ASSERT_TRUE(camera->Init());
  EXPECT_EQ(camera->GetClock(), &clock.time);
  Walk(*root);

  clock.Pass(16000);
  EXPECT_EQ(camera->GetDirtyFlags(), 0);  // nothing moved

  // The camera itself stays put, so the dirty flags expected after the next clock pass can only be
  // due to its target.
  target->SetPosition(glm::vec3(5.0f, 0.0f, 0.0f));
  clock.Pass(16000);
  // Masked and compared with the whole constant, so that each bit of DirtySubtree has to be set
  // while other bits are ignored.
  EXPECT_EQ(camera->GetDirtyFlags() & CQXSceneNode::DirtySubtree, CQXSceneNode::DirtySubtree);
  const glm::mat4 before = camera->GetViewMatrix();
  Walk(*root);  // the target is updated after the camera here
  EXPECT_NE(camera->GetViewMatrix(), before);

  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 1u);
  // RemoveChild hands the camera over and reset destroys it. Its listener has to go with it, or
  // the next clock pass would call into a dead node.
  root->RemoveChild(camera).reset();
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 0u);
}

// The frame loop sleeps on a still screen only while nothing listens to the clock: a camera needs
// the clock only to see its target move, since its own moves and its parents' reach it through
// the update walk.
TEST_F(Camera, OnlyACameraWithATargetListensToTheClock) {
  ManualClock clock;
  QxSetFrameworkTime(&clock.time);
  struct Restore {
    ~Restore() { QxSetFrameworkTime(nullptr); }
  } restore;

  auto root = Make("root");
  CQXSceneNode* rig = AddTo(*root, "rig");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*rig, "camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  ASSERT_TRUE(camera->Init());
  EXPECT_EQ(camera->GetClock(), nullptr);
  Walk(*root);
  // Moves the camera and then its parent. The clock passes each time, but without a listener it
  // cannot mark anything, so the new screen matrix comes from the walk alone.
  for (CQXSceneNode* moved : {static_cast<CQXSceneNode*>(camera), rig}) {
    SCOPED_TRACE(moved->GetName().GetStdString());
    const glm::mat4 before = camera->GetScreenMatrix();
    moved->SetPosition(moved->GetPosition() + glm::vec3(7.0f, 0.0f, 0.0f));
    clock.Pass(16000);
    Walk(*root);
    EXPECT_NE(camera->GetScreenMatrix(), before);
  }

  CQXSceneNode* target = AddTo(*root, "target");
  // On an initialised camera the setter attaches to the clock at once. SetTarget(nullptr) and
  // ClearTarget are two ways to detach, and each is tried from the attached state.
  camera->SetTarget(target);
  EXPECT_EQ(camera->GetClock(), &clock.time);
  camera->SetTarget(nullptr);
  EXPECT_EQ(camera->GetClock(), nullptr);
  camera->SetTarget(target);
  camera->ClearTarget();
  EXPECT_EQ(camera->GetClock(), nullptr);
  EXPECT_FALSE(clock.time.HasUpdateListeners());
}

// ---- Frustum ----

TEST_F(Camera, IsInFrustumAnswersForSiblingsInsideTheFrustum) {
  auto root = Make("root");
  auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*root, "camera");
  camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  // A 100 × 100 × 1 box at a position.
  const auto box = [&](CQXSceneNode& parent, const char* name, const glm::vec3& position) {
    CQXSceneNode* node = AddTo(parent, name);
    // The mesh is empty; together with the size below it gives the node a box to test. The node
    // without either is answered with false at the end.
    node->SetMesh(std::make_shared<CQXMesh>());
    node->SetSize(glm::vec3(100.0f, 100.0f, 1.0f));
    node->SetPosition(position);
    return node;
  };
  struct Case {
    const char* name;
    glm::vec3 position;
    bool inside;
  };
  // The eye is at (640, 360, -1000). At z = -990 the view is 10 deep and reaches 6.4 to each side,
  // from x = 633.6 to 646.4, so a box near x = 0 is well outside. The far plane lies at -1000 +
  // 20000 = 19000, short of 19500.
  const Case cases[] = {
      {"on screen", {100.0f, 100.0f, 0.0f}, true},
      {"across the left edge", {-50.0f, 300.0f, 0.0f}, true},
      {"left of the screen", {-300.0f, 300.0f, 0.0f}, false},
      {"below the screen", {600.0f, 900.0f, 0.0f}, false},
      {"near the eye, beside the view", {0.0f, 0.0f, -990.0f}, false},  // inside the frustum's box only
      {"behind the eye", {600.0f, 300.0f, -1200.0f}, false},
      {"beyond the far plane", {600.0f, 300.0f, 19500.0f}, false},
  };
  std::vector<CQXSceneNode*> nodes;
  for (const Case& c : cases) nodes.push_back(box(*root, c.name, c.position));
  // Placed at its parent's origin, it fills the same space as the box on screen, so that only its
  // place in the tree can make the answer false.
  CQXSceneNode* nested = box(*nodes[0], "nested", glm::vec3(0.0f));
  Walk(*root);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(camera->IsInFrustum(nodes[i]), cases[i].inside) << cases[i].name;
  EXPECT_FALSE(camera->IsInFrustum(nested));  // inside, but not a sibling
  EXPECT_FALSE(camera->IsInFrustum(nullptr));
  EXPECT_FALSE(camera->IsInFrustum(AddTo(*root, "without a box")));
}

// ---- Description and types ----

TEST_F(Camera, DebugPropertiesListTheCameraAttributesAfterTheNodes) {
  auto perspective = Make<CQXPerspectiveCameraSceneNode>("p");
  perspective->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
  // The qualified call skips the camera's override and yields the node's part alone, so the
  // expectation does not depend on what a plain node lists.
  const CQXString node = perspective->CQXSceneNode::GetDebugProperties();
  EXPECT_STREQ(
      perspective->GetDebugProperties().GetCString(),
      (node +
       "Target=\"No Target Specified\" UpVector=\"(0,-1,0)\" NearPlane=\"0.1\" FarPlane=\"20000\" " "FOV=\"39.5978\" ")
          .GetCString());
  // Declared before the camera that refers to it, so that it is destroyed after the camera.
  CQXSceneNode look("look");
  auto ortho = Make<CQXOrthographicCameraSceneNode>("o");
  ortho->SetTarget(&look);
  ortho->SetUpVector(glm::vec3(0.5f, 1.0f / 3.0f, -2.0f));
  ortho->SetRight(1280.0f);
  ortho->SetBottom(720.5f);
  // Numbers come out with six significant digits and no trailing zeros: 1/3 as 0.333333, 1280
  // without a point. Left and Top were not set and show their default of 0.
  EXPECT_STREQ(ortho->GetDebugProperties().GetCString(),
               (ortho->CQXSceneNode::GetDebugProperties() +
                "Target=\"look\" UpVector=\"(0.5,0.333333,-2)\" Left=\"0\" Right=\"1280\" Bottom=\"720.5\" Top=\"0\" ")
                   .GetCString());
}

TEST_F(Camera, CamerasAreRegisteredAndMarkedAsCameras) {
  std::unique_ptr<CQXAbstractCameraSceneNode> made =
      QxCreateByName<CQXAbstractCameraSceneNode>("CQXPerspectiveCameraSceneNode");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKindFlags() & CQXSceneNode::KindCamera, CQXSceneNode::KindCamera);
  EXPECT_NE(QxRuntimeCast<CQXPerspectiveCameraSceneNode>(made.get()), nullptr);
  EXPECT_EQ(QxRuntimeCast<CQXOrthographicCameraSceneNode>(made.get()), nullptr);
  EXPECT_NE(QxCreateByName<CQXAbstractCameraSceneNode>("CQXOrthographicCameraSceneNode"), nullptr);
  // The abstract class has a record and can be found by name, but creating it has to yield null
  // instead of an object.
  EXPECT_EQ(QxCreateByName<CQXAbstractCameraSceneNode>("CQXAbstractCameraSceneNode"), nullptr);
  const CQXRuntimeTypeInfo* abstract = CQXRuntimeTypeInfo::FindByName("CQXAbstractCameraSceneNode");
  ASSERT_NE(abstract, nullptr);
  EXPECT_FALSE(abstract->IsInstantiable());
  EXPECT_TRUE(abstract->IsA(&CQXSceneNode::GetClassTypeInfo()));

  std::unique_ptr<CQXPerspectiveCameraSceneNode> named = CQXPerspectiveCameraSceneNode::Create("main");
  EXPECT_STREQ(named->GetName().GetCString(), "main");
  // A new camera has a field of view of 0 until one is set or fitted.
  EXPECT_EQ(named->GetFieldOfView(), 0.0f);
  EXPECT_EQ(named->GetAspectRatio(), 1.0f);
}

}  // namespace
