/*
 * Lays out, draws and refreshes a screen overlay of one-line text sections. Calls run down a tree:
 * the overlay walks its areas, each area hands over to its root group, and groups recurse through
 * their entries, passing over disabled ones when sampling, refreshing or laying out. Each draw
 * lays the tree out afresh into rows and placements kept in the area, so a switched section shows
 * at the next draw. The order of the areas matters, because neighbours with the same anchor are
 * stacked.
 */
#include "overlay/hud/QxHud.h"

#include <glm/vec4.hpp>

#include "appcontext/QxAppContext.h"
#include "foundation/system/QxMonotonicTime.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"

namespace {

// Refreshes come at most once per this many microseconds.
constexpr int64_t kRefreshInterval = 1000000;
// Room left and right of a row's text for its background.
constexpr float kRowPadding = 2.0f;

CQXString& UserText() {
  static CQXString text;
  return text;
}

// A child with id 0 is a group; a section of another class given id 0 by an application is laid
// out and switched like any other section.
CQXHud::SectionGroup* AsGroup(CQXHud::Section* section) {
  return section->GetId() == 0 ? dynamic_cast<CQXHud::SectionGroup*>(section) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQXHud::Section

CQXHud::Section::Section(int32_t id, const CQXString& text, const CQXColor& color)
    : m_text(text), m_color(color), m_id(id) {}

CQXHud::Section::~Section() = default;

void CQXHud::Section::Sample() {}

void CQXHud::Section::Refresh() {}

float CQXHud::Section::GetWidth() const { return static_cast<float>(m_text.GetLength()) * kCharacterAdvance; }

// ---------------------------------------------------------------------------------------------
// CQXHud::SectionGroup

CQXHud::SectionGroup::SectionGroup() : Section(0, CQXString(), kWhite) {}

CQXHud::SectionGroup::~SectionGroup() = default;

void CQXHud::SectionGroup::Sample() {
  for (Entry& entry : m_entries) {
    if (entry.enabled && entry.section) {
      entry.section->Sample();
    }
  }
}

void CQXHud::SectionGroup::Refresh() {
  for (Entry& entry : m_entries) {
    if (entry.enabled && entry.section) {
      entry.section->Refresh();
    }
  }
}

void CQXHud::SectionGroup::Draw(CQXGeometryBatch&, float, float) {}

// The raw pointer is taken before the move empties its owner. A null section still gets an entry
// and null is returned, which is why the loops over the entries test for it.
CQXHud::Section* CQXHud::SectionGroup::AddSection(std::unique_ptr<Section> section, bool enabled, float gap) {
  Section* added = section.get();
  if (added != nullptr) {
    added->m_parent = this;
  }
  m_entries.push_back(Entry{enabled, gap, std::move(section)});
  return added;
}

// Appends to the last row and opens new ones as needed; child groups recurse into the same rows,
// so their sections flow on from the parent's. At least one row must exist on entry. The result
// tells the calling group whether the gap it put in front of this group is to stay.
bool CQXHud::SectionGroup::Layout(std::vector<Row>& rows, std::vector<PlacedSection>& placements, float maxWidth) {
  const size_t startRow = rows.size() - 1;
  bool rowStarted = rows.back().width > 0.0f;
  bool placedHere = false;
  bool result = false;
  for (Entry& entry : m_entries) {
    if (!entry.enabled || !entry.section) {
      continue;
    }
    Section* section = entry.section.get();
    if (SectionGroup* group = AsGroup(section)) {
      if (group->IsHidden()) {
        continue;
      }
      const size_t rowBefore = rows.size() - 1;
      // The gap goes in before the child is laid out, because the child appends at the row's
      // current width.
      if (placedHere) {
        rows.back().width += entry.gap;
      }
      const bool placedInRow = group->Layout(rows, placements, maxWidth);
      if (placedInRow) {
        rowStarted = true;
        placedHere = true;
        // What the child put into the row it started in counts for this group when that row is
        // this group's starting row, even if the child went on into new rows.
        if (rowBefore == startRow) {
          result = true;
        }
      } else {
        if (placedHere) {
          // The child may have opened new rows, so the gap is taken back from the row it was added
          // to, not from the last one. A row of 100 px that went to 109 returns to 100 and is not
          // aligned or backed too wide.
          rows[rowBefore].width -= entry.gap;
        }
        if (rows.size() - 1 > rowBefore) {
          rowStarted = true;
          placedHere = true;
        }
      }
      continue;
    }
    const float width = section->GetWidth();
    if (width <= 0.0f) {
      continue;
    }
    // Only a row with content can wrap; a section too wide for an empty row stays there and
    // overruns it, so no blank row is left above. With maxWidth 316, a row at 270 and a gap of 9,
    // a section of 36 px still fits (315) and one of 45 px (324) wraps.
    if (rowStarted && rows.back().width + entry.gap + width > maxWidth) {
      rows.push_back(Row{});
    } else {
      if (rows.size() - 1 == startRow) {
        result = true;
      }
      if (placedHere) {
        rows.back().width += entry.gap;
      } else {
        rowStarted = true;
      }
    }
    Row& row = rows.back();
    // The offset is the row's width before this section is added. The row is kept as an index
    // because a later push_back may move the rows in memory.
    placements.push_back(PlacedSection{row.width, static_cast<int32_t>(rows.size() - 1), section});
    row.width += width;
    placedHere = true;
  }
  return result;
}

// Goes on after a match, since a label and its value can share an id. A child group's flag is
// replaced by the result of its recursion even when it does not hold the id, so switching off its
// last enabled child takes the group out of sampling and layout, and switching one on brings it
// back.
bool CQXHud::SectionGroup::SetSectionEnabled(int32_t id, bool enabled) {
  bool anyEnabled = false;
  for (Entry& entry : m_entries) {
    if (!entry.section) {
      continue;
    }
    const int32_t childId = entry.section->GetId();
    if (childId == id) {
      entry.enabled = enabled;
    } else if (SectionGroup* group = AsGroup(entry.section.get())) {
      entry.enabled = group->SetSectionEnabled(id, enabled);
    }
    anyEnabled = anyEnabled || entry.enabled;
  }
  return anyEnabled;
}

bool CQXHud::SectionGroup::IsSectionEnabled(int32_t id) const {
  for (const Entry& entry : m_entries) {
    if (!entry.section) {
      continue;
    }
    if (entry.section->GetId() == id && entry.enabled) {
      return true;
    }
    const SectionGroup* group = AsGroup(entry.section.get());
    if (group != nullptr && group->IsSectionEnabled(id)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// CQXHud::Area

CQXHud::Area::Area(uint32_t anchor) : m_anchor(anchor) {}

CQXHud::Section* CQXHud::Area::AddSection(std::unique_ptr<Section> section, bool enabled, float gap) {
  return m_root.AddSection(std::move(section), enabled, gap);
}

float CQXHud::Area::Layout(float width, float height, float offset) {
  m_rows.clear();
  m_placements.clear();
  m_rows.push_back(Row{});
  m_root.Layout(m_rows, m_placements, width - 2.0f * kRowPadding);
  // A new row is opened only after the current one has content, so an empty first row means that
  // nothing was placed.
  if (!(m_rows.front().width > 0.0f)) {
    return 0.0f;
  }
  // On a 320 × 240 screen with offset 0, two rows total 32 px, so a bottom anchor puts them at y
  // 208 and 224. A right-aligned row of 90 px has its text at 228, and its padded background spans
  // 226 to 320.
  const float total = static_cast<float>(m_rows.size()) * kRowHeight;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    Row& row = m_rows[i];
    const float rowOffset = static_cast<float>(i) * kRowHeight;
    const float centred = (width - row.width) / 2.0f;
    const float rightAligned = width - row.width - kRowPadding;
    switch (m_anchor) {
      case TopLeft:
        row.textX = kRowPadding;
        row.y = offset + rowOffset;
        break;
      case TopCenter:
        row.textX = centred;
        row.y = offset + rowOffset;
        break;
      case TopRight:
        row.textX = rightAligned;
        row.y = offset + rowOffset;
        break;
      case Center:
        row.textX = centred;
        row.y = (height - total) / 2.0f + rowOffset;
        break;
      case BottomLeft:
        row.textX = kRowPadding;
        row.y = height - offset - total + rowOffset;
        break;
      case BottomCenter:
        row.textX = centred;
        row.y = height - offset - total + rowOffset;
        break;
      case BottomRight:
        row.textX = rightAligned;
        row.y = height - offset - total + rowOffset;
        break;
      default:
        row.textX = 0.0f;
        row.y = 0.0f;
        break;
    }
  }
  return total;
}

float CQXHud::Area::Draw(CQXGeometryBatch& batch, float width, float height, float offset) {
  const float total = Layout(width, height, offset);
  if (total <= 0.0f) {
    return 0.0f;
  }
  for (const Row& row : m_rows) {
    batch.AddRect(glm::vec4(row.textX - kRowPadding, row.y, row.width + 2.0f * kRowPadding, kRowHeight),
                  kRowBackgroundColor);
  }
  // Text goes over every background of the area.
  for (const PlacedSection& placed : m_placements) {
    const Row& row = m_rows[static_cast<size_t>(placed.row)];
    placed.section->Draw(batch, row.textX + placed.x, row.y);
  }
  return total;
}

bool CQXHud::Area::SetSectionEnabled(int32_t id, bool enabled) { return m_root.SetSectionEnabled(id, enabled); }

bool CQXHud::Area::IsSectionEnabled(int32_t id) const { return m_root.IsSectionEnabled(id); }

void CQXHud::Area::Sample() { m_root.Sample(); }

void CQXHud::Area::Refresh() { m_root.Refresh(); }

// ---------------------------------------------------------------------------------------------
// CQXHud

CQXHud::CQXHud(Clock clock) : m_clock(clock != nullptr ? clock : &QxGetMonotonicTimeUs) {}

CQXHud::~CQXHud() = default;

bool CQXHud::Update() {
  for (Area& area : m_areas) {
    area.Sample();
  }
  const int64_t now = static_cast<int64_t>(m_clock());
  const int64_t elapsed = now - m_lastRefreshTime;
  // A difference of exactly 1000000 still waits. A negative one, from a clock that went back,
  // refreshes at once and sets a new reference, or the figures would stand still until the clock
  // caught up.
  if (elapsed >= 0 && elapsed <= kRefreshInterval) {
    return false;
  }
  for (Area& area : m_areas) {
    area.Refresh();
  }
  m_lastRefreshTime = now;
  return true;
}

void CQXHud::Draw() {
  float width = 0.0f;
  float height = 0.0f;
  if (const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
    width = static_cast<float>(surface->GetWidth());
    height = static_cast<float>(surface->GetHeight());
  }
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  if (batch == nullptr) {
    return;
  }
  batch->Begin();
  DrawAreas(*batch, width, height);
  batch->End();
}

void CQXHud::DrawAreas(CQXGeometryBatch& batch, float width, float height) {
  // Signed and wider than the 32-bit anchors, so -1 equals none of them and the first area starts
  // at offset 0.
  int64_t previousAnchor = -1;
  float offset = 0.0f;
  for (Area& area : m_areas) {
    const float used = static_cast<int64_t>(area.GetAnchor()) == previousAnchor ? offset : 0.0f;
    // A first top-left area of two rows uses 32 px, so a second one directly after it starts at
    // 32. An area without rows adds 0, and a change of anchor starts again from 0.
    offset = used + area.Draw(batch, width, height, used);
    previousAnchor = area.GetAnchor();
  }
}

CQXHud::Area* CQXHud::AddArea(uint32_t anchor) {
  auto after = m_areas.end();
  // Runs to the end to find the last match, which keeps areas of one anchor adjacent; DrawAreas
  // compares an area only with the one before it.
  for (auto it = m_areas.begin(); it != m_areas.end(); ++it) {
    if (it->GetAnchor() == anchor) {
      after = std::next(it);
    }
  }
  return &*m_areas.emplace(after, anchor);
}

void CQXHud::SetSectionEnabled(int32_t id, bool enabled) {
  for (Area& area : m_areas) {
    area.SetSectionEnabled(id, enabled);
  }
}

bool CQXHud::IsSectionEnabled(int32_t id) const {
  for (const Area& area : m_areas) {
    if (area.IsSectionEnabled(id)) {
      return true;
    }
  }
  return false;
}

std::vector<CQXHud::Area*> CQXHud::GetAreas() {
  std::vector<Area*> areas;
  areas.reserve(m_areas.size());
  for (Area& area : m_areas) {
    areas.push_back(&area);
  }
  return areas;
}

void CQXHud::SetUserText(const CQXString& text) { UserText() = text; }

const CQXString& CQXHud::GetUserText() { return UserText(); }
