/*
 * Turns JavaScript's layout-animation arguments into three configurations and routes each
 * creation, update and removal to its own one. The constructor starts from configurations that
 * apply changes at once and replaces those whose section is present; the parse helpers fall back
 * to the same kind when a section names no usable curve or property. Setting a configuration or
 * move-assigning a group installs the new ones first and only then finishes the changes the old
 * ones have pending. The Animate methods and ForgetNode use the three pointers unchecked, so they
 * must not be called on a group that was moved from.
 */
#include "animated/LayoutAnimationGroup.h"

#include <glm/vec2.hpp>
#include <string>
#include <utility>
#include <vector>

#include "animated/OpacityLayoutAnimation.h"
#include "animated/ScaleXYLayoutAnimation.h"
#include "animated/UpdateLayoutAnimation.h"
#include "animation/QxTimeInterpolator.h"
#include "component/ReactComponent.h"
#include "foundation/diagnostics/QxLog.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

namespace {

constexpr const char* kLayoutAnimationGroupTag = "LayoutAnimationGroup";

// A duration member as JavaScript may write it: 0 when it does not convert to 0..4294967295.
unsigned LayoutAnimationDuration(const qx::dyn::Value& value) { return TryInitFromValue<unsigned>(value).value_or(0); }

// A section's own "duration", else the configuration's.
unsigned LayoutAnimationPhaseDuration(unsigned defaultDurationMs, const qx::dyn::Value& phase) {
  // The section's own member wins even when it does not convert. With a default of 300, a section
  // with 100 gives 100, one without the member gives 300, and one whose member is an object gives
  // 0. The phase must be an object; both callers have made sure of that by first getting a curve
  // from it.
  const qx::dyn::Value* duration = phase.find("duration");
  return duration != nullptr ? LayoutAnimationDuration(*duration) : defaultDurationMs;
}

// The curve a section's "type" names, or null.
CQXTimeInterpolator* ParseLayoutAnimationInterpolator(const qx::dyn::Value& phase) {
  // A section that is not an object counts as one without a type, so it ends as a change at once
  // instead of an error.
  const qx::dyn::Value* type = phase.isObject() ? phase.find("type") : nullptr;
  return type != nullptr ? LayoutAnimationGroup::InterpolatorForType(*type) : nullptr;
}

// A "create" or "delete" section: a fade or a scale between from and to when it names a curve
// and a known "property", else a change at once.
std::unique_ptr<LayoutAnimationConfig> ParseAppearanceAnimation(unsigned defaultDurationMs, const qx::dyn::Value& phase,
                                                                float from, float to) {
  // Null covers a section that is no object, a missing or unknown type, and "keyboard" alike.
  CQXTimeInterpolator* interpolator = ParseLayoutAnimationInterpolator(phase);
  if (interpolator == nullptr) return std::make_unique<NoAnimationConfig>(0);
  const qx::dyn::Value* property = phase.find("property");
  // A missing or unconvertible property becomes the empty name, which matches neither case below
  // and so ends in the change at once.
  const CQXString name =
      property != nullptr ? TryInitFromValue<CQXString>(*property).value_or(CQXString()) : CQXString();
  const unsigned durationMs = LayoutAnimationPhaseDuration(defaultDurationMs, phase);
  if (name == "opacity") return std::make_unique<OpacityLayoutAnimation>(interpolator, durationMs, from, to);
  if (name == "scaleXY") {
    // The one-argument vec2 fills both components, so a creation scales from (0, 0) to (1, 1) and
    // a removal back again, evenly on both axes.
    return std::make_unique<ScaleXYLayoutAnimation>(interpolator, glm::vec2(from), glm::vec2(to), durationMs);
  }
  return std::make_unique<NoAnimationConfig>(0);
}

std::unique_ptr<LayoutAnimationConfig> ParseCreateAnimation(unsigned defaultDurationMs, const qx::dyn::Value& phase) {
  return ParseAppearanceAnimation(defaultDurationMs, phase, 0.0f, 1.0f);
}

std::unique_ptr<LayoutAnimationConfig> ParseDeleteAnimation(unsigned defaultDurationMs, const qx::dyn::Value& phase) {
  return ParseAppearanceAnimation(defaultDurationMs, phase, 1.0f, 0.0f);
}

// The "update" section: a glide when its "type" names a curve, else a change at once.
std::unique_ptr<LayoutAnimationConfig> ParseUpdateAnimation(unsigned defaultDurationMs, const qx::dyn::Value& phase) {
  CQXTimeInterpolator* interpolator = ParseLayoutAnimationInterpolator(phase);
  if (interpolator == nullptr) return std::make_unique<NoAnimationConfig>(0);
  return std::make_unique<UpdateLayoutAnimation>(interpolator, LayoutAnimationPhaseDuration(defaultDurationMs, phase));
}

}  // namespace

LayoutAnimationGroup::LayoutAnimationGroup()
    : m_create(std::make_unique<NoAnimationConfig>(0)),
      m_update(std::make_unique<NoAnimationConfig>(0)),
      m_delete(std::make_unique<NoAnimationConfig>(0)) {}

// Delegating to the default constructor fills the three slots first, so the early returns below
// leave a complete group.
LayoutAnimationGroup::LayoutAnimationGroup(const qx::dyn::Value& arguments) : LayoutAnimationGroup() {
  // No configuration (an empty list among others) gives the group that animates nothing.
  if (!arguments.isArray() || arguments.empty()) return;
  const qx::dyn::Value& configuration = arguments[0];
  if (!configuration.isObject()) return;
  const qx::dyn::Value* duration = configuration.find("duration");
  // Without a duration here, a section that has none of its own animates over 0 milliseconds.
  const unsigned durationMs = duration != nullptr ? LayoutAnimationDuration(*duration) : 0;
  // The sections are independent: a missing one keeps the configuration without animation.
  // Replacing that one here finishes nothing, as it has had no changes yet.
  if (const qx::dyn::Value* create = configuration.find("create")) {
    SetCreateAnimation(ParseCreateAnimation(durationMs, *create));
  }
  if (const qx::dyn::Value* update = configuration.find("update")) {
    SetUpdateAnimation(ParseUpdateAnimation(durationMs, *update));
  }
  if (const qx::dyn::Value* remove = configuration.find("delete")) {
    SetDeleteAnimation(ParseDeleteAnimation(durationMs, *remove));
  }
}

LayoutAnimationGroup& LayoutAnimationGroup::operator=(LayoutAnimationGroup&& other) noexcept {
  // Without this check a self-assignment would empty the slots into the local array and then
  // refill them from themselves, leaving three null pointers.
  if (this == &other) return *this;
  // The old configurations stay alive in this array until the function returns, so all three have
  // finished their changes before the first one is destroyed.
  std::unique_ptr<LayoutAnimationConfig> replaced[] = {std::move(m_create), std::move(m_update), std::move(m_delete)};
  m_create = std::move(other.m_create);
  m_update = std::move(other.m_update);
  m_delete = std::move(other.m_delete);
  // The new configurations are in place: a completion that reaches the group (a removed view
  // forgetting its node) finds them, not the ones that are going.
  for (std::unique_ptr<LayoutAnimationConfig>& config : replaced) {
    // Null when this group had itself been moved from before the assignment.
    if (config != nullptr) config->FinishPending();
  }
  return *this;
}

void LayoutAnimationGroup::Replace(std::unique_ptr<LayoutAnimationConfig>& slot,
                                   std::unique_ptr<LayoutAnimationConfig>&& config) {
  // Held by a local so that the old configuration outlives its completions, even if one of them
  // replaces the same slot again.
  std::unique_ptr<LayoutAnimationConfig> replaced = std::move(slot);
  slot = std::move(config);
  if (replaced != nullptr) replaced->FinishPending();
}

void LayoutAnimationGroup::SetCreateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  Replace(m_create, std::move(config));
}

void LayoutAnimationGroup::SetUpdateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  Replace(m_update, std::move(config));
}

void LayoutAnimationGroup::SetDeleteAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  Replace(m_delete, std::move(config));
}

void LayoutAnimationGroup::AnimateCreate(ReactComponent* parent, uint64_t childIndex,
                                         std::function<void()> completion) {
  // The completion is handed on whole; the configuration decides whether it runs before this call
  // returns or when an animation ends.
  m_create->AnimateCreateOrDelete(parent, childIndex, std::move(completion));
}

void LayoutAnimationGroup::AnimateUpdate(ReactComponent* view, const glm::vec3& position, const glm::vec3& size,
                                         std::function<void()> completion) {
  m_update->AnimateLayoutChange(view, position, size, std::move(completion));
}

void LayoutAnimationGroup::AnimateDelete(ReactComponent* parent, uint64_t childIndex,
                                         std::function<void()> completion) {
  m_delete->AnimateCreateOrDelete(parent, childIndex, std::move(completion));
}

void LayoutAnimationGroup::ForgetNode(ReactComponent* node) {
  // The completions are filed under the engine node's sequence number, so this must be called
  // while the view still has its engine node; afterwards nothing can be found and nothing is
  // dropped.
  CQXSceneNode* counterpart = node != nullptr ? node->GetCounterpart() : nullptr;
  if (counterpart == nullptr) return;
  // Each configuration has its own table, and one node can wait in several, for example when it is
  // still fading in while an update moves it.
  for (LayoutAnimationConfig* config : {m_create.get(), m_update.get(), m_delete.get()}) {
    config->ForgetNode(counterpart);
  }
}

CQXTimeInterpolator* LayoutAnimationGroup::InterpolatorForType(const qx::dyn::Value& type) {
  if (!type.isString()) return nullptr;
  const LayoutAnimationType known = LayoutAnimationType::FromString(CQXString(std::string(type.getString())));
  // A string outside the names of LayoutAnimationType has no value and gives null without a log
  // entry.
  if (!known.HasValue()) return nullptr;
  const CQXString name = known.ToString();
  // Only logged here; the lookup below still runs and returns the null stored for this name.
  if (name == "keyboard") {
    QX_LOG(kLayoutAnimationGroupTag, CQXLogSeverity::Warning, "Layout animation type: 'keyboard' is not supported.");
  }
  // Built on first use; the curves are the process-wide shared ones ("keyboard" has none).
  static const std::vector<std::pair<CQXString, CQXTimeInterpolator*>> s_interpolators = {
      {CQXString("spring"), CQXInterpolateElasticEaseOut::GetShared()},
      {CQXString("linear"), CQXInterpolateLinear::GetShared()},
      {CQXString("easeInEaseOut"), CQXInterpolateQuadEaseInEaseOut::GetShared()},
      {CQXString("easeIn"), CQXInterpolateQuadEaseIn::GetShared()},
      {CQXString("easeOut"), CQXInterpolateQuadEaseOut::GetShared()},
      {CQXString("keyboard"), nullptr},
  };
  // The names here must stay in step with those of LayoutAnimationType: one added only there would
  // pass the check above, match no entry and give null, so its section would apply its changes at
  // once.
  for (const auto& [entry, interpolator] : s_interpolators) {
    if (entry == name) return interpolator;
  }
  return nullptr;
}

}  // namespace qx::react
