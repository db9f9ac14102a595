#pragma once
// The statistics overlay ("HUD"): one-line text readouts of frame timings, frame rate, overdraw,
// atlas, processor and memory figures and build facts, drawn over the application's frame.
//
// The overlay is a list of anchored areas. Each area holds a tree of sections (CQXHud::Section,
// CQXHud::SectionGroup) that is laid out at every draw into rows of fixed-width pixel-font text
// (9 px per character, 16 px per row) and drawn through the geometry batch. Sections are sampled
// every update pass and refreshed at most once a second; value sections format their numbers in
// place into texts of fixed length, so the layout stays still while the numbers change.
//
// The application owns at most one overlay, made by BuildSections when the HUD is first switched
// on; the HUD toggle and overdraw widgets switch sections by their HudSection id.
//
// Threads: the main thread only, inside the application's update and draw passes; no locks.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "overlay/hud/QxHudSectionTable.h"

class CQXGeometryBatch;
class CQXTextSection;

class CQXHud {
 public:
  enum Anchor : uint32_t {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    Center = 3,
    BottomLeft = 4,
    BottomCenter = 5,
    BottomRight = 6,
  };

  // Every character of a section text is one cell of the pixel font.
  static constexpr float kCharacterAdvance = 9.0f;
  static constexpr float kRowHeight = 16.0f;
  static inline const CQXColor kRowBackgroundColor{0.0f, 0.0f, 0.0f, 0.75f};
  static inline const CQXColor kWhite{255, 255, 255, 255};
  static inline const CQXColor kGrey{128, 128, 128, 255};
  static inline const CQXColor kYellow{255, 255, 0, 255};
  static inline const CQXColor kRed{255, 0, 0, 255};
  static inline const CQXColor kGreen{0, 255, 0, 255};

  class Section;
  class SectionGroup;

  // One row of an area: its laid-out width, and where its text starts once drawn.
  struct Row {
    float width = 0.0f;
    float textX = 0.0f;
    float y = 0.0f;
  };

  // A section placed by layout: its offset in the row and the row's index.
  struct PlacedSection {
    float x = 0.0f;
    int32_t row = 0;
    Section* section = nullptr;
  };

  // The base of every section. A section is owned by exactly one group and deleted with it.
  class Section {
   public:
    Section(int32_t id, const CQXString& text, const CQXColor& color);
    virtual ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // Every update pass, while the section's entry is enabled.
    virtual void Sample();
    // At most once a second, while the section's entry is enabled.
    virtual void Refresh();
    // Draws the section with its top-left corner at (x, y), in screen pixels.
    virtual void Draw(CQXGeometryBatch& batch, float x, float y) = 0;

    // A HudSection value; 0 for groups.
    int32_t GetId() const { return m_id; }
    // The text's length in characters × 9 px.
    float GetWidth() const;
    // Null for an area's root group.
    SectionGroup* GetParent() const { return m_parent; }

    const CQXString& GetText() const { return m_text; }
    void SetText(const CQXString& text) { m_text = text; }
    const CQXColor& GetColor() const { return m_color; }
    void SetColor(const CQXColor& color) { m_color = color; }

   private:
    friend class SectionGroup;

    CQXString m_text;
    CQXColor m_color;
    int32_t m_id = 0;
    SectionGroup* m_parent = nullptr;
  };

  // A section that holds sections. A group's enabled flag in its parent follows its children: it
  // is enabled exactly when one of them is, once SetSectionEnabled has run over it.
  class SectionGroup : public Section {
   public:
    struct Entry {
      bool enabled = false;
      // Pixels between this entry and what the same group placed before it in the row.
      float gap = 0.0f;
      std::unique_ptr<Section> section;
    };

    SectionGroup();
    ~SectionGroup() override;

    // Samples and refreshes the enabled children; groups are not drawn themselves.
    void Sample() override;
    void Refresh() override;
    void Draw(CQXGeometryBatch& batch, float x, float y) override;

    // Takes the section and makes this group its parent; returns it.
    Section* AddSection(std::unique_ptr<Section> section, bool enabled, float gap);
    // Lays the enabled children out into the area's rows (never empty), wrapping at maxWidth.
    // True when this group placed something in the row that was last when the call began.
    bool Layout(std::vector<Row>& rows, std::vector<PlacedSection>& placements, float maxWidth);
    // Sets every child with that id, recursively; true when any child is then enabled.
    bool SetSectionEnabled(int32_t id, bool enabled);
    bool IsSectionEnabled(int32_t id) const;
    bool IsHidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

   private:
    bool m_hidden = false;
    std::vector<Entry> m_entries;
  };

  // One anchored block of rows.
  class Area {
   public:
    explicit Area(uint32_t anchor);
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    Section* AddSection(std::unique_ptr<Section> section, bool enabled, float gap);
    // Lays the sections out into rows and places the rows on a screen of width × height; the
    // offset moves them away from the anchored edge. Returns the height of the rows (0 when
    // nothing was laid out).
    float Layout(float width, float height, float offset);
    // Lays out and draws against a screen of width × height; the offset moves the rows away from
    // the anchored edge. Returns the height drawn (0 when nothing was laid out).
    float Draw(CQXGeometryBatch& batch, float width, float height, float offset);
    bool SetSectionEnabled(int32_t id, bool enabled);
    bool IsSectionEnabled(int32_t id) const;
    void Sample();
    void Refresh();
    uint32_t GetAnchor() const { return m_anchor; }
    // The rows and placements of the last Draw.
    const std::vector<Row>& GetRows() const { return m_rows; }
    const std::vector<PlacedSection>& GetPlacements() const { return m_placements; }
    SectionGroup& GetRootGroup() { return m_root; }

   private:
    uint32_t m_anchor;
    std::vector<Row> m_rows;
    std::vector<PlacedSection> m_placements;
    SectionGroup m_root;
  };

  // Microseconds of a monotonic clock.
  using Clock = uint64_t (*)();

  // An empty overlay; the clock is the platform's monotonic clock unless a test brings its own.
  explicit CQXHud(Clock clock = nullptr);
  ~CQXHud();
  CQXHud(const CQXHud&) = delete;
  CQXHud& operator=(const CQXHud&) = delete;

  // A new overlay with the built-in areas and sections; the Default preset's sections enabled.
  static std::unique_ptr<CQXHud> BuildSections();
  // A text section used as a label.
  static std::unique_ptr<CQXTextSection> MakeLabel(const CQXString& text, int32_t id, const CQXColor& color);

  // Samples every area; refreshes them when more than a second passed since the last refresh (or
  // the clock went back). True after a refresh: the frame must be drawn again.
  bool Update();
  // Draws every area over the current surface in one pass of the geometry batch.
  void Draw();
  // The areas drawn with the batch against a screen of that size, inside a pass the caller opened.
  void DrawAreas(CQXGeometryBatch& batch, float width, float height);

  // Inserts an empty area after the last one with the same anchor (else at the end) and returns
  // it. Areas are never moved, so the pointer stays valid for the overlay's life.
  Area* AddArea(uint32_t anchor);
  // In every area; an id no section carries is ignored.
  void SetSectionEnabled(int32_t id, bool enabled);
  void SetSectionEnabled(HudSection id, bool enabled) { SetSectionEnabled(static_cast<int32_t>(id), enabled); }
  // Whether any area has an enabled section with that id.
  bool IsSectionEnabled(int32_t id) const;
  bool IsSectionEnabled(HudSection id) const { return IsSectionEnabled(static_cast<int32_t>(id)); }
  std::vector<Area*> GetAreas();

  // The process-wide user text shown by the user-text sections; main thread only.
  static void SetUserText(const CQXString& text);
  static const CQXString& GetUserText();

 private:
  std::list<Area> m_areas;
  int64_t m_lastRefreshTime = 0;
  Clock m_clock;
};
