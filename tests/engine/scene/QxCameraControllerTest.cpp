// The dynamic camera controller driven by the engine clock: travel at a speed, the sphere around
// the anchor, the focus poses, and the release when the camera is back home.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "scene/camera/QxCameraController.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "signal/time/QxTime.h"

namespace {

// Moves a camera and its target through the controller and reads both positions back from their
// transforms. Time is a counter in microseconds: Frame advances it, lets the clock take the new
// value and then runs the controller, so travel per frame is speed × frame length. Animated goals
// need such frames, while the focus and move calls act at once. Letting go of a camera restores
// its initial state and logs the message below, which the tests count to see that it happened
// exactly once.
const char kAlreadySet[] = "A dynamic camera is already set, its initial state will be restored immediately.";

class CameraController : public qxtest::SceneNodeFixture {
 protected:
  // A camera at (0, 0, -100) looking at a target node at the origin, and a node to focus on.
  void SetUp() override {
    SceneNodeFixture::SetUp();
    QxSetFrameworkTime(&m_time);
    m_root = Make("root");
    m_target = AddTo(*m_root, "target");
    m_camera = AddTo<CQXPerspectiveCameraSceneNode>(*m_root, "camera");
    m_camera->SetPosition(glm::vec3(0.0f, 0.0f, -100.0f));
    m_camera->SetTarget(m_target);
    m_focus = AddTo(*m_root, "focus");
    m_focus->SetPosition(glm::vec3(30.0f, 40.0f, 7.0f));
    m_system->UpdateAll();
  }
  void TearDown() override {
    // The framework holds a plain pointer to the m_time member, so it is withdrawn before the
    // fixture is destroyed.
    QxSetFrameworkTime(nullptr);
    SceneNodeFixture::TearDown();
  }

  // One clock pass of the given length, then the controller's frame.
  bool Frame(uint64_t microseconds) {
    m_now += microseconds;
    m_time.Update();
    return m_controller.Update();
  }
  glm::vec3 CameraPosition() const { return m_camera->GetTransform()->GetPosition(); }
  glm::vec3 TargetPosition() const { return m_target->GetTransform()->GetPosition(); }

  uint64_t m_now = 1000000;
  // Declared after m_now because members are initialised in order, and the clock's callback reads
  // m_now through this.
  CQXTime m_time{[this] { return m_now; }};
  CQXCameraController m_controller;
  std::unique_ptr<CQXSceneNode> m_root;
  CQXSceneNode* m_target = nullptr;
  CQXPerspectiveCameraSceneNode* m_camera = nullptr;
  CQXSceneNode* m_focus = nullptr;
};

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

TEST_F(CameraController, AnimateToNodeTravelsAtItsSpeedPerClockAdvanceAndStops) {
  m_controller.SetDynamicCamera(m_camera);
  EXPECT_EQ(m_controller.GetDynamicCamera(), m_camera);
  // The focus pose keeps z: 50 units away in x and y, covered at 100 units per second.
  m_controller.AnimateToNode(m_focus, CQXCameraController::Both, glm::vec3(0.0f), 100.0f);
  // At 100 units per second a 0.1 s frame covers 10 units. The way to (30, 40) has the direction
  // (0.6, 0.8), so each frame adds (6, 8) and the fifth completes the 50 units. The target makes
  // the same steps, which keeps the viewing direction.
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(Frame(100000));
    ExpectNear(CameraPosition(), glm::vec3(6.0f, 8.0f, 0.0f) * static_cast<float>(frame) + glm::vec3(0, 0, -100));
    ExpectNear(TargetPosition(), glm::vec3(6.0f, 8.0f, 0.0f) * static_cast<float>(frame));
  }
  EXPECT_FALSE(Frame(100000));  // arrived
  // A longer frame goes farther: back home in one 0.5 s step, which releases the camera.
  m_controller.ResetGoal();
  // The speed given to AnimateToNode still holds after ResetGoal: 0.25 s × 100 = 25 units, half of
  // the way home, so the camera is not released yet.
  EXPECT_TRUE(Frame(250000));
  ExpectNear(CameraPosition(), glm::vec3(15.0f, 20.0f, -100.0f));
  EXPECT_EQ(m_controller.GetDynamicCamera(), m_camera);
  qxtest::LogCapture log;
  EXPECT_TRUE(Frame(250000));
  // Compared exactly, unlike the positions on the way: the last step has to land on the initial
  // position itself.
  EXPECT_EQ(CameraPosition(), glm::vec3(0.0f, 0.0f, -100.0f));
  EXPECT_EQ(m_controller.GetDynamicCamera(), nullptr);
  EXPECT_EQ(log.Count(kAlreadySet), 1u);
}

TEST_F(CameraController, WithSpeedZeroNothingMovesAndAHomeCameraIsReleased) {
  m_controller.SetDynamicCamera(m_camera);
  m_controller.SetMaximumDistance(1000.0f);
  m_controller.MoveBy(glm::vec3(5.0f, 0.0f, 0.0f));
  // Moves the goal alone. With no speed set the camera does not follow it, so the frame reports no
  // movement and the 5 units from MoveBy remain.
  m_controller.MoveGoalBy(glm::vec3(0.0f, 50.0f, 0.0f));
  EXPECT_FALSE(Frame(100000));
  ExpectNear(CameraPosition(), glm::vec3(5.0f, 0.0f, -100.0f));
  ExpectNear(TargetPosition(), glm::vec3(5.0f, 0.0f, 0.0f));

  m_controller.RestoreInitialState();
  ExpectNear(CameraPosition(), glm::vec3(0.0f, 0.0f, -100.0f));
  ExpectNear(TargetPosition(), glm::vec3(0.0f));
  qxtest::LogCapture log;
  // Restoring puts the pose back but keeps the camera set. It is this next frame that finds the
  // camera at home, releases it and still returns true.
  EXPECT_TRUE(Frame(100000));
  EXPECT_EQ(m_controller.GetDynamicCamera(), nullptr);
  EXPECT_EQ(log.Count(kAlreadySet), 1u);
  EXPECT_FALSE(Frame(100000));  // nothing set: nothing to do
}

TEST_F(CameraController, TheGoalAndTheCameraStayWithinTheSphereAroundTheAnchor) {
  // The anchor is the focus pose: camera (30, 40, -100), target (30, 40, 0).
  const glm::vec3 anchor(30.0f, 40.0f, -100.0f);
  const glm::vec3 anchorTarget(30.0f, 40.0f, 0.0f);
  struct Case {
    float maximum;
    glm::vec3 expectedOffset;
  };
  // The requested move is 100 units in y. A maximum of 500 lets it through, 30 cuts it to 30 along
  // the same direction, and 0 pins the camera to the anchor.
  const Case cases[] = {{500.0f, {0, 100, 0}}, {30.0f, {0, 30, 0}}, {0.0f, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum);
    m_controller.SetDynamicCamera(m_camera);
    m_controller.SetMaximumDistance(c.maximum);
    // A speed that reaches any goal within one frame shows where the goal went.
    m_controller.AnimateToNode(m_focus, CQXCameraController::Both, glm::vec3(0.0f), 1.0e6f);
    m_controller.MoveGoalBy(glm::vec3(0.0f, 100.0f, 0.0f));
    Frame(100000);
    ExpectNear(CameraPosition(), anchor + c.expectedOffset);
    ExpectNear(TargetPosition(), anchorTarget + c.expectedOffset);

    // The same limit for the immediate calls: no frame runs from here on, so MoveBy has to apply
    // the clamp itself.
    m_controller.FocusOnNode(m_focus, CQXCameraController::Both, glm::vec3(0.0f));
    ExpectNear(CameraPosition(), anchor);
    m_controller.MoveBy(glm::vec3(0.0f, 100.0f, 0.0f));
    ExpectNear(CameraPosition(), anchor + c.expectedOffset);
    ExpectNear(TargetPosition(), anchorTarget + c.expectedOffset);
    // Puts the camera back to its initial pose, so that the next case starts from the same place.
    m_controller.SetDynamicCamera(nullptr);
  }
}

TEST_F(CameraController, FocusOnNodeKeepsTheInitialCoordinatesTheAxesName) {
  m_camera->SetPosition(glm::vec3(10.0f, 20.0f, -100.0f));
  m_target->SetPosition(glm::vec3(10.0f, 25.0f, 0.0f));
  m_camera->SetUpVector(glm::vec3(1.0f, 0.0f, 0.0f));
  m_system->UpdateAll();
  const glm::vec3 offset(1.0f, 2.0f, 3.0f);
  struct Case {
    CQXCameraController::FocusAxes axes;
    glm::vec3 position;
  };
  // Each case takes the named coordinates from the focus node at (30, 40, 7) and the others from
  // the initial camera at (10, 20, -100). The last value takes z from the node as well.
  const Case cases[] = {
      {CQXCameraController::Vertical, {10.0f, 40.0f, -100.0f}},
      {CQXCameraController::Horizontal, {30.0f, 20.0f, -100.0f}},
      {CQXCameraController::Both, {30.0f, 40.0f, -100.0f}},
      {static_cast<CQXCameraController::FocusAxes>(7), {30.0f, 40.0f, 7.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.axes));
    m_controller.SetDynamicCamera(m_camera);
    // Altered after the controller has recorded the initial state, so the check below shows that
    // focusing brings the initial up vector back.
    m_camera->SetUpVector(glm::vec3(0.0f, 1.0f, 0.0f));
    m_controller.FocusOnNode(m_focus, c.axes, offset);
    ExpectNear(CameraPosition(), c.position + offset);
    // The target keeps its initial distance from the camera, (10, 25, 0) - (10, 20, -100) = (0, 5,
    // 100). For Vertical the camera goes to (11, 42, -97) and the target to (11, 47, 3).
    ExpectNear(TargetPosition(), c.position + glm::vec3(0.0f, 5.0f, 100.0f) + offset);
    EXPECT_EQ(m_camera->GetUpVector(), glm::vec3(1.0f, 0.0f, 0.0f));
    qxtest::LogCapture log;
    m_controller.SetDynamicCamera(nullptr);  // back to the initial state
    EXPECT_EQ(log.Count(kAlreadySet), 1u);
    ExpectNear(CameraPosition(), glm::vec3(10.0f, 20.0f, -100.0f));
  }
}

TEST_F(CameraController, ACameraWithoutTargetMovesAloneAndWithoutCameraNothingHappens) {
  m_controller.MoveBy(glm::vec3(1.0f));
  m_controller.FocusOnNode(m_focus, CQXCameraController::Both, glm::vec3(0.0f));
  m_controller.AnimateToNode(m_focus, CQXCameraController::Both, glm::vec3(0.0f), 10.0f);
  EXPECT_FALSE(m_controller.Update());
  ExpectNear(CameraPosition(), glm::vec3(0.0f, 0.0f, -100.0f));

  m_camera->ClearTarget();
  m_controller.SetDynamicCamera(m_camera);
  m_controller.FocusOnNode(nullptr, CQXCameraController::Both, glm::vec3(0.0f));
  ExpectNear(CameraPosition(), glm::vec3(0.0f, 0.0f, -100.0f));
  // The vertical goal is (0, 40, -100), and 0.1 s at 200 units per second covers 20 of those 40
  // units.
  m_controller.AnimateToNode(m_focus, CQXCameraController::Vertical, glm::vec3(0.0f), 200.0f);
  EXPECT_TRUE(Frame(100000));
  ExpectNear(CameraPosition(), glm::vec3(0.0f, 20.0f, -100.0f));
  ExpectNear(TargetPosition(), glm::vec3(0.0f));  // not the camera's target any more
}

}  // namespace
