#pragma once
// The three layout-animation configurations of a shadow tree: "create" (a child is inserted),
// "update" (a view's layout changes) and "delete" (a child is removed). Default-constructed, all
// three apply their changes at once. JavaScript's configureNextLayoutAnimation builds a group from
// its argument array; the tree takes it over and keeps it for every later change until the next
// one arrives.
//
// From the configuration object (the array's first element) the group reads "duration" and the
// "create", "update" and "delete" sections. A section whose "type" names an easing curve animates
// over its own "duration", or the object's when it has none: an update glides views to their new
// layout (UpdateLayoutAnimation); a creation or removal fades the child (OpacityLayoutAnimation,
// "property" "opacity", 0 to 1 or 1 to 0) or scales it (ScaleXYLayoutAnimation, "scaleXY", same
// ranges). Any other section applies its changes at once.
//
// A group that takes over another's configurations finishes the changes its own ones have under
// way (their properties jump to the targets and their completions run) before they go; a group
// that is destroyed drops them unrun.
//
//   LayoutAnimationGroup group(qx::dyn::parseJson(
//       R"([{"duration": 300, "create": {"type": "linear", "property": "opacity"}}])"));
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>

#include "animated/LayoutAnimationConfig.h"
#include "dynamic/QxDynValue.h"
#include "props/JsEnum.h"

class CQXTimeInterpolator;

namespace qx::react {

class ReactComponent;

class LayoutAnimationGroup {
 public:
  // The animation "type" names of a section.
  class LayoutAnimationType : public JsEnum<LayoutAnimationType> {
   public:
    LayoutAnimationType() : JsEnum("spring, linear, easeInEaseOut, easeIn, easeOut, keyboard") {}
  };

  // Three configurations without animation, of duration 0.
  LayoutAnimationGroup();
  // From configureNextLayoutAnimation's arguments; anything but an array whose first element is an
  // object gives the default group.
  explicit LayoutAnimationGroup(const qx::dyn::Value& arguments);
  // The group moved from may only be destroyed or assigned to.
  LayoutAnimationGroup(LayoutAnimationGroup&&) noexcept = default;
  // Takes over other's configurations; the replaced ones finish their pending changes (whose
  // completions must not throw), then go.
  LayoutAnimationGroup& operator=(LayoutAnimationGroup&& other) noexcept;
  // Drops the pending completions unrun.
  ~LayoutAnimationGroup() = default;
  LayoutAnimationGroup(const LayoutAnimationGroup&) = delete;
  LayoutAnimationGroup& operator=(const LayoutAnimationGroup&) = delete;

  // Each takes over config (which must not be null); the one it replaces finishes its pending
  // changes, then goes.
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
  // Installs config in slot, then finishes the replaced one's changes (whose completions then
  // already see the new configuration) and destroys it.
  static void Replace(std::unique_ptr<LayoutAnimationConfig>& slot, std::unique_ptr<LayoutAnimationConfig>&& config);

  std::unique_ptr<LayoutAnimationConfig> m_create;
  std::unique_ptr<LayoutAnimationConfig> m_update;
  std::unique_ptr<LayoutAnimationConfig> m_delete;
};

}  // namespace qx::react
