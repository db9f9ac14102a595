/*
 * Turns a playback progress into a visible cell of a sprite sheet. Materials have to be added
 * first, then the animations that point at them, and then one animation is made current. Play,
 * Pause, Reverse and Stop drive the engine animation, whose reports come back through the private
 * listener to OnAnimationUpdated; there FrameAt picks an index into the frame list and ShowFrame
 * sets the cell. Materials and animations are only ever appended, so indices and raw pointers to
 * them hold until the node is destroyed.
 */
#include "scene/nodes/QxSpriteSceneNode.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxTexturedMaterial.h"

QX_RTTI_REGISTER(CQXSpriteSceneNode);

namespace {
constexpr const char* kSpriteSceneNodeTag = "CQXSpriteSceneNode";
}  // namespace

CQXSpriteSceneNode::CQXSpriteSceneNode(const CQXString& name)
    : CQXSceneNode(name), m_animation(IQXNodeAnimation::Create()) {
  SetKindFlags(KindSprite);
  if (m_animation != nullptr) m_animation->SetListener(this);
}

CQXSpriteSceneNode::~CQXSpriteSceneNode() {
  // Cleared first, so that a report arriving during the teardown finds no current animation and
  // returns. The animations go before the materials they point at, and the listener is detached
  // before the engine animation is released.
  m_currentAnimation = nullptr;
  m_animations.clear();
  m_texturedMaterials.clear();
  if (m_animation != nullptr) m_animation->SetListener(nullptr);
  m_animation.reset();
}

int32_t CQXSpriteSceneNode::AddTexturedMaterial(std::unique_ptr<CQXTexturedMaterial> material) {
  // A cell larger than its texture leaves no frame to show: counting frames in it would divide
  // by zero columns.
  if (material == nullptr || material->GetFrameCount() == 0) {
    QX_LOG(kSpriteSceneNodeTag, CQXLogSeverity::Error,
           "Sprite [%s]: a textured material without a whole cell is refused", GetName().GetCString());
    return -1;
  }
  m_texturedMaterials.push_back(std::move(material));
  return static_cast<int32_t>(m_texturedMaterials.size() - 1);
}

bool CQXSpriteSceneNode::AddAnimation(std::unique_ptr<SpriteAnimation> animation) {
  // The order of the checks matters: each relies on the ones before it. The material is looked up
  // among the held ones before it is dereferenced for its cell count, which also turns away a null
  // material.
  const char* fault = nullptr;
  if (animation == nullptr) {
    fault = "no animation";
  } else if (animation->frames.empty()) {
    fault = "no frames";
  } else if (animation->framesPerSecond == 0) {
    fault = "0 frames per second";
  } else if (std::none_of(m_texturedMaterials.begin(), m_texturedMaterials.end(),
                          [&](const auto& held) { return held.get() == animation->material; })) {
    fault = "a textured material the sprite does not hold";
  } else {
    const int32_t cells = animation->material->GetFrameCount();
    // Cells count from 0, so a texture with 8 cells accepts frames 0 to 7.
    if (std::any_of(animation->frames.begin(), animation->frames.end(),
                    [cells](int32_t frame) { return frame < 0 || frame >= cells; }))
      fault = "a frame that is no cell of its texture";
  }
  if (fault != nullptr) {
    QX_LOG(kSpriteSceneNodeTag, CQXLogSeverity::Error, "Sprite [%s]: an animation with %s is refused",
           GetName().GetCString(), fault);
    return false;
  }
  // Taken before the push, so the size is the index the animation is about to get.
  animation->id = static_cast<int32_t>(m_animations.size());
  m_animations.push_back(std::move(animation));
  return true;
}

const CQXSpriteSceneNode::SpriteAnimation* CQXSpriteSceneNode::GetAnimation(size_t index) const {
  return index < m_animations.size() ? m_animations[index].get() : nullptr;
}

void CQXSpriteSceneNode::SetCurrentAnimation(size_t index) {
  if (index >= m_animations.size()) {
    QX_LOG("CQXSpriteSceneNode::SetCurrentAnimation", CQXLogSeverity::Error, "Could not find animation index: %zu",
           index);
    return;
  }
  m_currentAnimation = m_animations[index].get();
  SetMaterial(m_currentAnimation->material->GetMaterial(), 0);
  SetMesh(m_currentAnimation->material->GetMesh());
  if (m_animation != nullptr) {
    // AddAnimation has refused a rate of 0, so the division holds. 12 frames at 24 per second last
    // 500 ms; 10 frames at 30 are cut to 333 ms.
    const float seconds =
        static_cast<float>(m_currentAnimation->frames.size()) / static_cast<float>(m_currentAnimation->framesPerSecond);
    m_animation->SetDuration(static_cast<uint64_t>(static_cast<int64_t>(seconds * 1000.0f)));
    m_animation->SetRepeatCount(m_currentAnimation->repeatCount);
    m_animation->Stop();
  }
  // Set directly, so the listener hears of no frame change when an animation is made current.
  m_currentFrame = FrameAt(0.0f);
  ShowFrame();
}

void CQXSpriteSceneNode::Play() {
  if (m_animation == nullptr) return;
  // An earlier Reverse would otherwise carry over into this run.
  m_animation->SetReversed(false);
  m_animation->Stop();
  m_animation->Start();
}

void CQXSpriteSceneNode::Pause() {
  if (m_animation != nullptr) m_animation->Pause();
}

void CQXSpriteSceneNode::Reverse() {
  if (m_animation != nullptr) m_animation->Reverse();
}

bool CQXSpriteSceneNode::IsReversed() const { return m_animation != nullptr && m_animation->IsReversed(); }

IQXNodeAnimation::State CQXSpriteSceneNode::GetState() const {
  return m_animation != nullptr ? m_animation->GetState() : IQXNodeAnimation::Stopped;
}

void CQXSpriteSceneNode::Stop() {
  if (m_animation != nullptr) m_animation->Stop();
  // The frame is reset even without an engine animation, since progress may also come from a
  // caller.
  m_currentFrame = FrameAt(0.0f);
  ShowFrame();
}

void CQXSpriteSceneNode::OnAnimationUpdated(float progress) {
  if (m_currentAnimation == nullptr) return;
  const int32_t frame = FrameAt(progress);
  if (frame != m_currentFrame) {
    m_currentFrame = frame;
    // The listener gets the index into the frame list, not the cell number. ShowFrame reads the
    // members again afterwards, so a listener that makes another animation current here gets that
    // one shown.
    if (m_listener != nullptr) m_listener->OnFrameChanged(m_currentAnimation->id, frame);
  }
  ShowFrame();
}

void CQXSpriteSceneNode::OnAnimationStarted() {
  if (m_listener != nullptr && m_currentAnimation != nullptr) m_listener->OnAnimationStarted(m_currentAnimation->id);
}

void CQXSpriteSceneNode::OnAnimationEnded() {
  if (m_listener != nullptr && m_currentAnimation != nullptr) m_listener->OnAnimationEnded(m_currentAnimation->id);
}

int32_t CQXSpriteSceneNode::FrameAt(float progress) const {
  if (m_currentAnimation == nullptr) return -1;
  // Easing curves overshoot both ends, and a negative float has no unsigned value.
  const float clamped = progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
  const size_t count = m_currentAnimation->frames.size();
  const auto frame = static_cast<size_t>(static_cast<float>(count) * clamped);
  // With 4 frames, progress 0.25 gives frame 1 and 0.99 gives frame 3, but 1.0 gives 4 and has to
  // be held at 3. The count is at least 1, because AddAnimation refuses an empty list.
  return static_cast<int32_t>(std::min(frame, count - 1));
}

void CQXSpriteSceneNode::ShowFrame() {
  if (m_currentAnimation == nullptr || m_currentFrame < 0) return;
  // Two steps of lookup: with frames 3, 4, 5 and a current frame of 1, cell 4 is shown.
  m_currentAnimation->material->SetFrame(m_currentAnimation->frames[static_cast<size_t>(m_currentFrame)]);
  SetDirtyFlag(DirtySubtree);
}
