#pragma once
// Shared by the tests of the per-layer build steps: composition messages made in code (a
// composition, layers, effects and their parameters) and the built-node records a build hands
// between its steps, for nodes the test makes and parents by hand.

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"

namespace qxtest {

inline aefilter::AEComposition MakeComposition(float width, float height, float cameraDistance = 1000.0f) {
  aefilter::AEComposition composition;
  composition.set_name("composition");
  composition.set_width(width);
  composition.set_height(height);
  composition.set_defaultcameradistance(cameraDistance);
  return composition;
}

inline aefilter::AELayer MakeLayer(const char* name, int32_t id, int32_t sourceId) {
  aefilter::AELayer layer;
  layer.set_name(name);
  layer.set_id(id);
  layer.set_sourceid(sourceId);
  return layer;
}

// One parameter of an effect: "<effect>_<parameter>" and up to three values.
struct EffectParam {
  const char* name;
  float value1 = 0.0f;
  float value2 = 0.0f;
  float value3 = 0.0f;
};

inline void AddEffect(aefilter::AELayer& layer, std::initializer_list<EffectParam> params) {
  aefilter::AEEffect* effect = layer.add_effect();
  for (const EffectParam& p : params) {
    aefilter::AEEffectParam* param = effect->add_param();
    param->set_name(p.name);
    param->set_fvalue1(p.value1);
    param->set_fvalue2(p.value2);
    param->set_fvalue3(p.value3);
  }
}

inline void AddBlur(aefilter::AELayer& layer, float blurriness, float dimensions) {
  AddEffect(layer, {{"Fast Blur_Blurriness", blurriness},
                    {"Fast Blur_Blur Dimensions", dimensions},
                    {"Fast Blur_Repeat Edge Pixels", 1.0f}});
}

// A full tint maps every colour onto its grey level.
inline void AddGreyTint(aefilter::AELayer& layer, float amount = 100.0f) {
  AddEffect(layer, {{"Tint_Map Black To", 0.0f, 0.0f, 0.0f},
                    {"Tint_Map White To", 1.0f, 1.0f, 1.0f},
                    {"Tint_Amount to Tint", amount}});
}

// The record of a node already attached to its parent.
inline void AddRecord(CQXAEFilterUtilities::NodeList& nodes, CQXSceneNode* node) {
  CQXAEFilterUtilities::NodeRecord record;
  record.nodePtr = node;
  nodes.push_back(std::move(record));
}

}  // namespace qxtest
