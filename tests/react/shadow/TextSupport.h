#pragma once
// Text components on the composition scene: "RCTText" nodes made with their default props merged
// under the creating ones (as the shadow tree does) and "RCTRawText" children; and the advance
// width of a string in DejaVu Sans as the real hb-shape tool gives it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ComponentsTestSupport.h"
#include "QxTestFixtures.h"
#include "component/ReactComponent.h"
#include "shadow/ShadowText.h"

namespace qxtest {

class TextScene : public ComponentsScene {
 protected:
  // An "RCTText" with its defaults under props.
  qx::react::ShadowText* MakeText(const qx::dyn::Value& props = qx::dyn::Value::makeObject()) {
    qx::react::ShadowText probe;
    qx::dyn::Value merged = probe.GetDefaultProps();
    for (const qx::dyn::Member& member : props.members()) merged.insert(member.key().getString(), member.value());
    return Make<qx::react::ShadowText>("RCTText", merged);
  }
  // An "RCTRawText" saying text, added at the end of parent's children.
  qx::react::ReactComponent* AddRaw(qx::react::ReactComponent* parent, const std::string& text) {
    auto* raw = Make<qx::react::ReactComponent>("RCTRawText", qx::dyn::Value::makeObject({{"text", text}}));
    parent->AddChild(raw);
    return raw;
  }
};

// The sum of hb-shape's advances for text in the font file at pixelSize, in pixels; -1 when the
// tool fails.
inline double HbShapeAdvanceIn(const std::string& fontFile, const std::string& text, int pixelSize) {
  // 64ths of a pixel, so that hb-shape's integer advances lose nothing that matters.
  const std::string command =
      "hb-shape --font-funcs=ft --output-format=json --no-glyph-names --font-size=" + std::to_string(pixelSize * 64) +
      " " + qxtest::ShellQuote(fontFile) + " " + qxtest::ShellQuote(text);
  const qxtest::CommandResult result = qxtest::Run(command);
  if (result.status != 0) return -1.0;
  double total = 0.0;
  size_t at = 0;
  while ((at = result.output.find("\"ax\":", at)) != std::string::npos) {
    at += 5;
    total += std::stod(result.output.substr(at));
  }
  return total / 64.0;
}

// The same in DejaVu Sans.
inline double HbShapeAdvance(const std::string& text, int pixelSize) {
  return HbShapeAdvanceIn("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", text, pixelSize);
}

}  // namespace qxtest
