#pragma once
// The "Assets Viewer" developer widget: a page over the application that lists every live managed
// asset, largest first, with a thumbnail and a description, above a summary of the memory each
// asset category takes (a bar of coloured segments and one clickable box per category, which
// filters the rows). The list is a snapshot taken when the widget is switched on; while it is on,
// the widget holds its rows' assets alive.
//
// A thumbnail click plays a sound, or opens the zoom view for a texture (or a framebuffer's colour
// attachment): one large preview whose pointer position moves the centre of eleven small previews
// (actual size, 20 %, 500 %, wrapped, stretched, on black, on white, each colour channel). Any key
// release, pointer release or the back button closes the zoom view; the back button then switches
// the widget off.
//
// Threads: the main thread only; every signal here is connected directly.

#include <cstdint>
#include <glm/vec2.hpp>
#include <map>
#include <memory>
#include <vector>

#include "devtools/widgets/QxDevWidgetWithPage.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoView.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXAsset;
class CQXAssetSound;
class CQXAssetTexture;
class CQXAssetTextureBase;
class CQXGeoList;
class CQXGeoScene;
class CQXGeometryBatch;

enum class EQXAssetsViewerAssetType : int32_t {
  Texture = 0,
  Timeline = 1,
  Buffer = 2,
  ViewTemplate = 3,
  Framebuffer = 4,
  Shader = 5,
  System = 6,
  Other = 7,
  RemoteCatalog = 8,
  Total = 9,
  Sound = 10,
  Script = 11,
  Bif = 12,
  Translation = 13,
};

// The category texts and colours of the summary.
namespace QxAssetsViewer {

// "Textures", "Timelines", …; empty for a value outside the table.
CQXString GetAssetTypeName(int32_t type);
// The category's colour; opaque white for a value outside the table.
CQXColor GetAssetTypeColor(int32_t type);
// "^" and one digit per channel (round(channel × 10), at most 9).
CQXString GetAssetTypeMarkup(int32_t type);
// The list category: System first, then the kind of asset.
EQXAssetsViewerAssetType ClassifyAsset(const std::shared_ptr<CQXAsset>& asset);
// Larger approximate size (main + GPU, 32 bits) first, then class name, then name, byte-wise.
bool CompareAssetsBySize(const std::shared_ptr<CQXAsset>& a, const std::shared_ptr<CQXAsset>& b);
// The row's description in colour markup; *displayed receives the kind the description shows.
// references is the number of owners other than the row.
CQXString DescribeAsset(const std::shared_ptr<CQXAsset>& asset, uint32_t instanceCount, long references,
                        EQXAssetsViewerAssetType* displayed);
// value / 60000 " minutes" from one minute on, else value / 1000 " seconds", one decimal.
CQXString FormatDuration(uint64_t milliseconds);

}  // namespace QxAssetsViewer

// Count and total size of the assets of one category.
struct CQXAssetsViewerCategoryTotals {
  int32_t count = 0;
  uint64_t size = 0;
};
using CQXAssetsViewerCategoryMap = std::map<EQXAssetsViewerAssetType, CQXAssetsViewerCategoryTotals>;

// Thumbnail of a row or a preview of the zoom view: a frame around a texture (or a framebuffer's
// colour attachment, or a sound's waveform) drawn in one of the display modes.
class CQXAssetViewerItemButton : public CQXGeoButton {
 public:
  enum DisplayMode : int32_t {
    Fitted = 0,
    ActualSize = 1,
    Wrapped = 2,
    Stretched = 3,
    OnBlack = 4,
    OnWhite = 5,
    FifthSize = 6,
    FiveTimesSize = 7,
    RedChannel = 8,
    GreenChannel = 9,
    BlueChannel = 10,
    AlphaChannel = 11,
  };

  // asset is the owner's member, which must outlive the button's drawing.
  CQXAssetViewerItemButton(const glm::vec2& position, const glm::vec2& size, const std::shared_ptr<CQXAsset>* asset);
  ~CQXAssetViewerItemButton() override;

  void Draw(CQXGeometryBatch& batch) override;
  // Emits FocusPointChanged for a point inside the button, then acts as a button.
  bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                          uint8_t flag) override;
  // Keeps the button square where it fills its parent.
  void Layout(CQXGeometryBatch& batch) override;

  // A 192 × 192 texture with one white mark per frame and channel, each channel in a band of its
  // own, registered with the asset manager; null without samples. Samples are taken in -1..1 (NaN
  // as 0), and no mark lands outside the image whatever the channel count.
  static std::shared_ptr<CQXAssetTexture> CreateWaveformTexture(const std::shared_ptr<CQXAssetSound>& sound);

  CQXSignal<glm::vec2 const&> FocusPointChanged;
  int32_t displayMode = Fitted;
  glm::vec2 focusPoint{0.5f, 0.5f};

  const std::shared_ptr<CQXAssetTexture>& GetWaveformTexture() const { return m_waveform; }

 private:
  const std::shared_ptr<CQXAsset>* m_asset;
  std::shared_ptr<CQXAssetTexture> m_waveform;
};

// One row of the list: the thumbnail button and the asset's description beside it.
class CQXAssetViewerItemView : public CQXGeoView, public CQXSignalHandler {
 public:
  CQXAssetViewerItemView(const std::shared_ptr<CQXAsset>& asset, EQXAssetsViewerAssetType category,
                         uint32_t instanceCount);
  ~CQXAssetViewerItemView() override;

  void Draw(CQXGeometryBatch& batch) override;
  // The description as drawn now; category receives the kind it shows.
  CQXString GetText(EQXAssetsViewerAssetType& category);
  void OnButtonClicked(const std::shared_ptr<CQXGeoButton>& button);

  const std::shared_ptr<CQXAsset>& GetAsset() const { return m_asset; }
  EQXAssetsViewerAssetType GetCategory() const { return m_category; }
  uint32_t GetInstanceCount() const { return m_instanceCount; }
  const std::shared_ptr<CQXAssetViewerItemButton>& GetButton() const { return m_button; }

  CQXSignal<std::shared_ptr<CQXAsset> const&> AssetSelected;

 private:
  std::shared_ptr<CQXAsset> m_asset;
  EQXAssetsViewerAssetType m_category;
  uint32_t m_instanceCount;
  std::shared_ptr<CQXAssetViewerItemButton> m_button;
};

// The page over the viewer that previews one texture in every display mode.
class CQXAssetsViewerZoomView : public CQXGeoView, public CQXSignalHandler {
 public:
  explicit CQXAssetsViewerZoomView(const std::shared_ptr<CQXAsset>& asset);
  ~CQXAssetsViewerZoomView() override;

  void BuildContents();
  void AddPreview(const CQXString& label, int32_t mode);
  // Every small preview centres on p.
  void OnFocusPointChanged(const glm::vec2& p);
  // Puts the previews beside the large one on a wide parent, below it on a tall one, and scales
  // them to the room left.
  void Layout(CQXGeometryBatch& batch) override;

  const std::shared_ptr<CQXAsset>& GetAsset() const { return m_asset; }
  const std::shared_ptr<CQXAssetViewerItemButton>& GetLargePreview() const { return m_largePreview; }
  const std::shared_ptr<CQXGeoView>& GetPreviewsContainer() const { return m_previews; }
  // The preview button of column index.
  std::shared_ptr<CQXAssetViewerItemButton> GetPreview(uint32_t index) const;

 private:
  std::shared_ptr<CQXAsset> m_asset;
  std::shared_ptr<CQXAssetViewerItemButton> m_largePreview;
  std::shared_ptr<CQXGeoView> m_previews;
};

// The bar of the summary: one segment per category, as wide as its share of the total size.
class CQXAssetsViewerSummaryBarView : public CQXGeoView {
 public:
  CQXAssetsViewerSummaryBarView(const glm::vec2& position, const glm::vec2& size,
                                const CQXAssetsViewerCategoryMap& categories);
  void Draw(CQXGeometryBatch& batch) override;

 private:
  CQXAssetsViewerCategoryMap m_categories;
};

// A box of the summary: the category, its asset count and total size.
class CQXAssetsViewerSummaryItemView : public CQXGeoButton {
 public:
  CQXAssetsViewerSummaryItemView(const glm::vec2& position, const glm::vec2& size, EQXAssetsViewerAssetType category,
                                 int32_t count, uint64_t totalSize);
  void Draw(CQXGeometryBatch& batch) override;
  // The three lines as drawn.
  CQXString GetText() const;

  EQXAssetsViewerAssetType GetCategory() const { return m_category; }

 private:
  EQXAssetsViewerAssetType m_category;
  int32_t m_count;
  uint64_t m_size;
};

class CQXAssetsViewerWidget : public CQXDevWidgetWithPage {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetsViewerWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXAssetsViewerWidget();
  ~CQXAssetsViewerWidget() override;

  // A key release or a pointer release closes the zoom view when one is open.
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t flags) override;
  // Closes the zoom view when one is open, else switches the widget off; always consumed.
  bool OnBackButtonPressed() override;

  // A fresh snapshot.
  void Show() override;
  void Hide() override;
  void CreateView();
  void OnAssetSelected(const std::shared_ptr<CQXAsset>& asset);
  void CloseZoomView();
  void OnSummaryItemClicked(const std::shared_ptr<CQXGeoButton>& item);

  const std::shared_ptr<CQXGeoScene>& GetRootView() const { return m_page; }
  const std::shared_ptr<CQXGeoList>& GetListView() const { return m_list; }
  const std::shared_ptr<CQXGeoView>& GetSummaryItemsRow() const { return m_summaryItems; }
  const std::shared_ptr<CQXAssetsViewerZoomView>& GetZoomView() const { return m_zoom; }
  EQXAssetsViewerAssetType GetFilter() const { return m_filter; }
  // The rows of the list, in order (the summary panel left out).
  std::vector<std::shared_ptr<CQXAssetViewerItemView>> GetRows() const;
  // The Total box, after the summary items row.
  std::shared_ptr<CQXAssetsViewerSummaryItemView> GetTotalItem() const;

  CQXSignal<> VisibilityChanged;

 private:
  std::shared_ptr<CQXGeoList> m_list;
  std::shared_ptr<CQXGeoView> m_summaryItems;
  std::shared_ptr<CQXAssetsViewerZoomView> m_zoom;
  EQXAssetsViewerAssetType m_filter = EQXAssetsViewerAssetType::Total;
};
