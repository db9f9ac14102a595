#pragma once
// The items of the older list view (qx::deprecated::CQXListView): light objects that exist for
// every entry of a list, while the scene view that shows an entry is built from the item's view
// template only when the item is first streamed in, and kept (hidden while out of view) until the
// item goes. An item knows its cell in the list's layout (a layout record and a position in
// "ListRoot" space), fits its view into the cell, glides to a new cell with a move animation and
// may drive a timeline of its view from the list's scroll position.
//
// Threads: the main thread only, like the list.

#include <cstdint>
#include <memory>

#include "animation/QxAnimation.h"
#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignalHandler.h"
#include "view/legacy/QxDeprecatedStreamer.h"

class CQXAbstractTimeline;
class CQXAssetViewTemplate;
class CQXSceneManager;
class CQXSceneView;
class CQXTimeline;
class CQXTimelineTrack;

namespace qx::deprecated {

class CQXListView;

class CQXListItem : public CQXStreamedItem,
                    public CQXAnimation::Listener,
                    public CQXSignalHandler,
                    public CQXScriptableObject {
 public:
  // The item's cell: lines and lanes of a grid layout (the pack layout reads none of it).
  struct LayoutRecord {
    int32_t column = 0;
    int32_t row = 0;
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
  };

  CQXListItem();
  // Deletes the view when the item owns it (see SetOwnsView).
  ~CQXListItem() override;

  // Called by the list that takes the item. Reads the scroll timeline's range from its track: the
  // track's two values at the timeline's start and end along the list's axis.
  void Attach(CQXListView* list);

  void SetViewTemplate(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate);
  const std::shared_ptr<CQXAssetViewTemplate>& GetViewTemplate() const;

  void SetLayoutRecord(const LayoutRecord& record);
  virtual LayoutRecord GetLayoutRecord() const;
  // Where the view sits in a cell of another shape: 0 centred; horizontally 1 right and any other
  // value left, vertically 2 bottom and any other value top.
  void SetVerticalAlignment(int32_t alignment);
  int32_t GetVerticalAlignment() const;
  void SetHorizontalAlignment(int32_t alignment);
  int32_t GetHorizontalAlignment() const;
  // The margins kept free inside the cell, on each side.
  void SetInset(float vertical, float horizontal);
  void GetInset(float& vertical, float& horizontal) const;

  // Null until the first StreamIn built one, or when its creation failed.
  CQXSceneView* GetView() const;
  CQXListView* GetList() const;
  // The position in the list, kept by the list.
  int32_t GetIndex() const;
  void SetIndex(int32_t index);
  bool IsSelected() const;
  // Whether the item deletes its view when it goes (true by default).
  void SetOwnsView(bool ownsView);
  // The cell's position in "ListRoot" space.
  float GetPositionX() const;
  float GetPositionY() const;

  // The cell's size from the last move, or the view template's when the item has none.
  virtual float GetHeight() const;
  virtual float GetWidth() const;
  virtual void SetSelected(bool selected);
  // A timeline of the item's view that the list's scroll position drives through the range
  // between the two values of the track (none here).
  virtual CQXTimeline* GetScrollTimeline() { return nullptr; }
  virtual CQXTimelineTrack* GetScrollTrack() { return nullptr; }
  // The list moved; position: where the view stands along the list's axis, in the list's space.
  virtual void OnListScrolled(float position);
  // Builds and initialises the view from the view template (logged, no view, when either fails).
  virtual void CreateView(CQXSceneManager* manager);

  // Moves the item's cell to (x, y) ("ListRoot" space), gliding over 500 ms when animated.
  void MoveTo(bool animated, float x, float y);
  // Scales and places the view inside its cell (pack layouts give no cell: the view sits at the
  // item's position unscaled).
  void FitViewToCell();
  // Seeks the scroll timeline to where position lies in its range.
  void UpdateScrollTimeline(float position);

  // ---- Streaming (driven by the list's streamer) ----
  void StreamIn() override;
  void StreamOut() override;
  void OnEnteredView() override;
  void OnLeftView() override;
  void PreloadIn() override;
  void PreloadOut() override;
  void ComputeState(float position, float windowLength, bool& visible, bool& streamed, bool& preload) override;

  // ---- The move animation ----
  void OnAnimationUpdate(CQXAnimation* animation, float progress) override;

 protected:
  // Hooks around the transitions; empty here.
  virtual void OnStreamedIn() {}
  virtual void OnStreamedOut() {}
  virtual void OnPreloadedIn() {}
  virtual void OnPreloadedOut() {}
  virtual void OnShown() {}
  virtual void OnHidden() {}

 private:
  struct Priv;

  // Builds the view when there is none and puts it under "ListRoot"; true when it built one now.
  bool EnsureView();
  // A view that shows while the item is out of view is hidden again; a view of an item that is no
  // longer streamed leaves the list's timeline groups.
  void RefreshViewVisibility();
  void DropView();
  // The cell size for the item's record from the list's layout; zero without one.
  void GetCellSize(float& width, float& height) const;
  bool IsHorizontal() const;

  std::unique_ptr<Priv> m_priv;
};

}  // namespace qx::deprecated
