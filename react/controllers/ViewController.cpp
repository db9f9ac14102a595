#include "controllers/ViewController.h"

namespace qx::react {

// SKELETON: the decorator map, the background step, the transform and the focus signals.
ViewController::ViewController() = default;
ViewController::~ViewController() = default;

void ViewController::ApplyProps(const qx::dyn::Value& /*props*/) {}
void ViewController::OnCounterpartSet(CQXSceneNode& /*counterpart*/) {}
void ViewController::OnCounterpartCleared(CQXSceneNode& /*counterpart*/) {}
void ViewController::IgnoreProp(const CQXString& /*name*/, const qx::dyn::Value& /*value*/) {}

}  // namespace qx::react
