#pragma once
// The scene the program shows until an application bundle draws its own: a backdrop, a picture from
// the default asset folder, a line of text, a vector badge and a square that the arrow keys move,
// unless they move the focus between the views of a staged composition. It proves the whole road from the compositor's
// key to the frame on screen: the application loop, the scene manager's key routing, the node update and drawing.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "signal/event/QxEventHandler.h"

class CQXSceneManager;
class CQXSceneNode;

class BuiltInScene : public CQXEventHandler {
 public:
  static constexpr float kWidth = 1280.0f;
  static constexpr float kHeight = 720.0f;
  static constexpr float kSquareSize = 160.0f;
  // How far one arrow key moves the square, in scene pixels.
  static constexpr float kStep = 40.0f;
  // The picture's place: its box's top left corner and size, in scene pixels.
  static constexpr const char* kPictureName = "builtin_picture.png";
  static constexpr float kPictureX = 80.0f;
  static constexpr float kPictureY = 80.0f;
  static constexpr float kPictureWidth = 320.0f;
  static constexpr float kPictureHeight = 240.0f;
  // The line of text: its font (DejaVu Sans, which the system's fonts-dejavu-core holds), size in
  // pixels and the start of its baseline.
  static constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr const char* kText = "lumo_qorvex";
  static constexpr int32_t kFontSize = 48;
  static constexpr float kTextX = 80.0f;
  static constexpr float kTextY = 420.0f;
  // The badge: a rounded rectangle (top left corner, size, corner radius) drawn by the vector
  // canvas, filled, with a round hole in its middle and a white outline of kBadgeLine pixels.
  static constexpr float kBadgeX = 880.0f;
  static constexpr float kBadgeY = 80.0f;
  static constexpr float kBadgeWidth = 320.0f;
  static constexpr float kBadgeHeight = 240.0f;
  static constexpr float kBadgeRadius = 40.0f;
  static constexpr float kBadgeHoleRadius = 60.0f;
  static constexpr float kBadgeLine = 8.0f;

  BuiltInScene() = default;
  ~BuiltInScene() override;
  BuiltInScene(const BuiltInScene&) = delete;
  BuiltInScene& operator=(const BuiltInScene&) = delete;

  // Builds, fits and stages the scene "BuiltIn" and listens for the keys no view handles. The line
  // of text is left out when fontId is negative.
  bool Stage(CQXSceneManager& manager, int32_t fontId);
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

 private:
  CQXSceneManager* m_manager = nullptr;
  CQXSceneNode* m_square = nullptr;
};
