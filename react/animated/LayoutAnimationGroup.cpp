#include "animated/LayoutAnimationGroup.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animated/UpdateLayoutAnimation.h"
#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"
#include "nodes/ReactComponent.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

namespace {

constexpr const char* kLayoutAnimationGroupTag = "LayoutAnimationGroup";

// A duration member as JavaScript may write it: 0 when it does not convert to 0..4294967295.
unsigned LayoutAnimationDuration(const qx::dyn::Value& value) { return TryInitFromValue<unsigned>(value).value_or(0); }

// The "update" section: a glide when its "type" names a curve, else a change at once.
std::unique_ptr<LayoutAnimationConfig> ParseUpdateAnimation(unsigned defaultDurationMs, const qx::dyn::Value& phase) {
  const qx::dyn::Value* type = phase.isObject() ? phase.find("type") : nullptr;
  CQXTimeInterpolator* interpolator = type != nullptr ? LayoutAnimationGroup::InterpolatorForType(*type) : nullptr;
  if (interpolator == nullptr) return std::make_unique<NoAnimationConfig>(0);
  const qx::dyn::Value* duration = phase.find("duration");
  return std::make_unique<UpdateLayoutAnimation>(
      interpolator, duration != nullptr ? LayoutAnimationDuration(*duration) : defaultDurationMs);
}

}  // namespace

LayoutAnimationGroup::LayoutAnimationGroup()
    : m_create(std::make_unique<NoAnimationConfig>(0)),
      m_update(std::make_unique<NoAnimationConfig>(0)),
      m_delete(std::make_unique<NoAnimationConfig>(0)) {}

LayoutAnimationGroup::LayoutAnimationGroup(const qx::dyn::Value& arguments) : LayoutAnimationGroup() {
  if (!arguments.isArray() || arguments.empty()) return;
  const qx::dyn::Value& configuration = arguments[0];
  if (!configuration.isObject()) return;
  const qx::dyn::Value* duration = configuration.find("duration");
  const unsigned durationMs = duration != nullptr ? LayoutAnimationDuration(*duration) : 0;
  if (const qx::dyn::Value* update = configuration.find("update")) {
    SetUpdateAnimation(ParseUpdateAnimation(durationMs, *update));
  }
}

void LayoutAnimationGroup::SetCreateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  m_create = std::move(config);
}

void LayoutAnimationGroup::SetUpdateAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  m_update = std::move(config);
}

void LayoutAnimationGroup::SetDeleteAnimation(std::unique_ptr<LayoutAnimationConfig>&& config) {
  m_delete = std::move(config);
}

void LayoutAnimationGroup::AnimateCreate(ReactComponent* parent, uint64_t childIndex,
                                         std::function<void()> completion) {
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
  CQXSceneNode* counterpart = node != nullptr ? node->GetCounterpart() : nullptr;
  if (counterpart == nullptr) return;
  for (LayoutAnimationConfig* config : {m_create.get(), m_update.get(), m_delete.get()}) {
    config->ForgetNode(counterpart);
  }
}

CQXTimeInterpolator* LayoutAnimationGroup::InterpolatorForType(const qx::dyn::Value& type) {
  if (!type.isString()) return nullptr;
  const std::string_view name = type.getString();
  if (name == "keyboard") {
    QxLog("", "", 0, kLayoutAnimationGroupTag, CQXLogSeverity::Warning,
          "Layout animation type: 'keyboard' is not supported.");
    return nullptr;
  }
  static const std::vector<std::pair<std::string_view, CQXTimeInterpolator*>> s_interpolators = {
      {"spring", CQXInterpolateElasticEaseOut::GetShared()},
      {"linear", CQXInterpolateLinear::GetShared()},
      {"easeInEaseOut", CQXInterpolateQuadEaseInEaseOut::GetShared()},
      {"easeIn", CQXInterpolateQuadEaseIn::GetShared()},
      {"easeOut", CQXInterpolateQuadEaseOut::GetShared()},
  };
  for (const auto& [known, interpolator] : s_interpolators) {
    if (known == name) return interpolator;
  }
  return nullptr;
}

}  // namespace qx::react
