#pragma once
// Pieces of the compositions the benchmarks build in code: a 1920 x 1080 composition, 120 x 80
// sources, layers on a grid of 16 columns, and the stream framing the composition reader takes.

#include <cstdint>
#include <string>

#include "asset/decoders/QxAEFilterUtilities.h"
#include "composition/AEFilter.pb.h"

namespace qxbench {

inline void SetAEVector(aefilter::AEVector* vector, float x, float y, float z) {
  vector->set_x(x);
  vector->set_y(y);
  vector->set_z(z);
}

// The layout's 1920 x 1080 composition, named name.
inline aefilter::AEComposition* AddBenchComposition(aefilter::AELayout& layout, const std::string& name) {
  aefilter::AEComposition* comp = layout.mutable_activecomp();
  comp->set_name(name);
  comp->set_width(1920);
  comp->set_height(1080);
  comp->set_defaultcameradistance(1000);
  return comp;
}

// A 120 x 80 source of the type, coloured blue-grey.
inline void AddBenchSource(aefilter::AELayout& layout, int uid, aefilter::AESourceType type) {
  aefilter::AESource* source = layout.add_sources();
  source->set_uid(uid);
  source->set_srctype(type);
  source->set_width(120);
  source->set_height(80);
  aefilter::AEColor* color = source->mutable_color();
  color->set_alpha(1);
  color->set_red(0.25);
  color->set_green(0.5);
  color->set_blue(0.75);
}

// Layer index (id index + 1) of the source, in cell index of a grid of 16 columns of 120 x 80,
// otherwise untransformed.
inline aefilter::AELayer* AddGridLayer(aefilter::AEComposition* comp, int index, const std::string& name,
                                       int sourceId) {
  aefilter::AELayer* layer = comp->add_layer();
  layer->set_name(name);
  layer->set_id(index + 1);
  layer->set_sourceid(sourceId);
  aefilter::AETransform* transform = layer->mutable_transform();
  SetAEVector(transform->mutable_anchorpoint(), 0, 0, 0);
  SetAEVector(transform->mutable_scale(), 1, 1, 1);
  SetAEVector(transform->mutable_position(), static_cast<float>(index % 16) * 120, static_cast<float>(index / 16) * 80,
              0);
  SetAEVector(transform->mutable_orientation(), 0, 0, 0);
  transform->set_rotationx(0);
  transform->set_rotationy(0);
  transform->set_rotationz(0);
  transform->set_opacity(1);
  layer->set_acceptsshadows(false);
  layer->set_acceptslights(false);
  layer->set_castsshadows(false);
  return layer;
}

// The layout as a composition stream of version 2.11 (no checksum).
inline std::string LayoutStream(const aefilter::AELayout& layout) {
  std::string bytes = CQXAEFilterUtilities::GetLayoutMagic().GetStdString();
  const int32_t version[2] = {2, 11};
  bytes.append(reinterpret_cast<const char*>(version), sizeof(version));
  return bytes + layout.SerializeAsString();
}

}  // namespace qxbench
