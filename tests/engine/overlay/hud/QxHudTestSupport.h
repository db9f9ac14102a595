#pragma once
// Shared by the overlay's layout and content tests: an area's rows as text.

#include <cmath>
#include <string>
#include <vector>

#include "overlay/hud/QxHud.h"

namespace qxtest {

// Each placed section at its column (its offset / 9: sections are placed at whole characters), "."
// where no section is, then "|" and the row's width.
inline std::vector<std::string> RenderRows(const CQXHud::Area& area) {
  std::vector<std::string> lines(area.GetRows().size());
  for (const auto& placed : area.GetPlacements()) {
    std::string& line = lines[static_cast<size_t>(placed.row)];
    const size_t column = static_cast<size_t>(std::lround(placed.x / CQXHud::kCharacterAdvance));
    const std::string text = placed.section->GetText().GetStdString();
    if (line.size() < column + text.size()) line.resize(column + text.size(), '.');
    line.replace(column, text.size(), text);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] += "|" + std::to_string(static_cast<int>(area.GetRows()[i].width));
  }
  return lines;
}

}  // namespace qxtest
