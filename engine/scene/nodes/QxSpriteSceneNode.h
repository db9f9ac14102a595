#pragma once
// A scene node that plays frame animations out of sprite sheets. It owns textured materials (a
// texture cut into equal cells, renderer/QxTexturedMaterial.h) and animations (a list of cell
// numbers, a frame rate and a repeat count, drawn with one of those materials). The current
// animation's material and mesh are the node's; progress from 0 to 1 picks the visible cell.
//
// The progress comes from the node's own time-driven animation (IQXNodeAnimation, created when the
// node is, once a factory is installed) or from whoever calls OnAnimationUpdated directly. Without
// an installed factory the playback operations do nothing and the state reads stopped.
//
// Threads: the main thread only, like every scene node.

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/node/QxNodeAnimation.h"
#include "scene/node/QxSceneNode.h"

class CQXTexturedMaterial;

class CQXSpriteSceneNode : public CQXSceneNode, private IQXNodeAnimation::Listener {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSpriteSceneNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  // What a sprite reports about its playback; ids are animation indices.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnFrameChanged(int32_t animationId, int32_t frameIndex) = 0;
    virtual void OnAnimationStarted(int32_t animationId) = 0;
    virtual void OnAnimationEnded(int32_t animationId) = 0;
  };

  // One frame animation.
  struct SpriteAnimation {
    // One of the sprite's own textured materials.
    CQXTexturedMaterial* material = nullptr;
    // Cell numbers of the material's texture, in playing order.
    std::vector<int32_t> frames;
    uint32_t framesPerSecond = 0;
    // 0 counts as 1, -1 repeats endlessly.
    int32_t repeatCount = 0;
    // The index in the sprite, given by AddAnimation.
    int32_t id = -1;
  };

  explicit CQXSpriteSceneNode(const CQXString& name = CQXString());
  ~CQXSpriteSceneNode() override;

  // Answers the material's index; -1 (logged) for a material without a single whole cell.
  int32_t AddTexturedMaterial(std::unique_ptr<CQXTexturedMaterial> material);
  // Numbers the animation with its index. False (logged), the animation dropped, when it has no
  // frames, no frame rate, a material this sprite does not hold, or a frame that is no cell of
  // the material's texture.
  bool AddAnimation(std::unique_ptr<SpriteAnimation> animation);
  size_t GetAnimationCount() const { return m_animations.size(); }
  // Null for an index out of range.
  const SpriteAnimation* GetAnimation(size_t index) const;

  // Makes the animation current, stopped, showing its first frame; an unknown index is logged
  // and leaves everything as it was.
  void SetCurrentAnimation(size_t index);
  const SpriteAnimation* GetCurrentAnimation() const { return m_currentAnimation; }
  // Index into the current animation's frame list; -1 before an animation is current.
  int32_t GetCurrentFrame() const { return m_currentFrame; }

  // Plays from the start, forwards.
  void Play();
  void Pause();
  void Reverse();
  bool IsReversed() const;
  IQXNodeAnimation::State GetState() const;
  // Stops and shows the first frame.
  void Stop();

  // Not owned; null detaches.
  void SetListener(Listener* listener) { m_listener = listener; }

  // Shows the frame at progress (0 to 1, clamped) of the current animation, telling the listener
  // when the frame changed.
  virtual void OnAnimationUpdated(float progress);
  virtual void OnAnimationStarted();
  virtual void OnAnimationEnded();

 private:
  // IQXNodeAnimation::Listener: the engine animation's reports.
  void OnAnimationUpdate(float progress) override { OnAnimationUpdated(progress); }
  void OnAnimationStart() override { OnAnimationStarted(); }
  void OnAnimationEnd() override { OnAnimationEnded(); }

  // The index into the current animation's frame list at progress.
  int32_t FrameAt(float progress) const;
  void ShowFrame();

  std::unique_ptr<IQXNodeAnimation> m_animation;
  std::vector<std::unique_ptr<CQXTexturedMaterial>> m_texturedMaterials;
  std::vector<std::unique_ptr<SpriteAnimation>> m_animations;
  int32_t m_currentFrame = -1;
  SpriteAnimation* m_currentAnimation = nullptr;
  Listener* m_listener = nullptr;
};
