#pragma once
// The three layout-animation configurations of a shadow tree: "create" (a child is inserted),
// "update" (a view's layout changes) and "delete" (a child is removed). Default-constructed, all
// three apply their changes at once. JavaScript's configureNextLayoutAnimation builds a group from
// its argument array; the tree takes it over and keeps it for every later change until the next
// one arrives.
//
// From the configuration object (the array's first element) the group reads "duration" and the
// "update" section: an update whose "type" names an easing curve glides views to their new layout
// (UpdateLayoutAnimation) over the section's "duration", or the object's when the section has
// none; insertions and removals apply at once whatever the object says.
//
//   LayoutAnimationGroup group(qx::dyn::parseJson(R"([{"duration": 300, "update": {"type": "linear"}}])"));
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec3.hpp>

#include "animated/LayoutAnimationConfig.h"
#include "dynamic/QxDynValue.h"

class CQXTimeInterpolator;

namespace qx::react {

class ReactComponent;

class LayoutAnimationGroup {
 public:
  // Three configurations without animation, of duration 0.
  LayoutAnimationGroup();
  // From configureNextLayoutAnimation's arguments; anything but an array whose first element is an
  // object gives the default group.
  explicit LayoutAnimationGroup(const qx::dyn::Value& arguments);
  LayoutAnimationGroup(LayoutAnimationGroup&&) noexcept = default;
  // The configurations replaced are destroyed, with their pending completions unrun.
  LayoutAnimationGroup& operator=(LayoutAnimationGroup&&) noexcept = default;
  LayoutAnimationGroup(const LayoutAnimationGroup&) = delete;
  LayoutAnimationGroup& operator=(const LayoutAnimationGroup&) = delete;

  // Each takes over config (which must not be null) and destroys the one it replaces.
  void SetCreateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config);
  void SetUpdateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config);
  void SetDeleteAnimation(std::unique_ptr<LayoutAnimationConfig>&& config);
  const LayoutAnimationConfig& GetCreateAnimation() const { return *m_create; }
  const LayoutAnimationConfig& GetUpdateAnimation() const { return *m_update; }
  const LayoutAnimationConfig& GetDeleteAnimation() const { return *m_delete; }

  void AnimateCreate(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion);
  void AnimateUpdate(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                     std::function<void()> completion);
  void AnimateDelete(ReactComponent* parent, uint64_t childIndex, std::function<void()> completion);
  // Drops the completions the three configurations keep for node's engine node, unrun.
  void ForgetNode(ReactComponent* node);

  // The easing curve an animation "type" names: "spring", "linear", "easeInEaseOut", "easeIn",
  // "easeOut"; null for "keyboard" (logged as unsupported) and for anything else.
  static CQXTimeInterpolator* InterpolatorForType(const qx::dyn::Value& type);

 private:
  std::unique_ptr<LayoutAnimationConfig> m_create;
  std::unique_ptr<LayoutAnimationConfig> m_update;
  std::unique_ptr<LayoutAnimationConfig> m_delete;
};

}  // namespace qx::react
