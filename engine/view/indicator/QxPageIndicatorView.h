#pragma once
// A row of page dots: a list view whose items are built from one page item template, one item per
// page, the current page's item highlighted through its "Highlight" timeline. The template comes
// from SetPageItemTemplate or, failing that, from the template of the child "PageItem", which Init
// takes out of the view.
//
// Threads: the main thread only, like every view.

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/QxAnimationToggleController.h"
#include "view/list/QxListView.h"
#include "view/list/QxNodeAdapter.h"

class CQXAssetViewTemplate;

class CQXPageIndicatorView : public CQXListView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPageIndicatorView, QX_RTTI_INSTANTIABLE, CQXListView)

 public:
  // One item per page, every one of the page item template.
  class CQXPageIndicatorViewAdapter : public CQXViewAdapter {
   public:
    explicit CQXPageIndicatorViewAdapter(CQXPageIndicatorView& indicator) : m_indicator(indicator) {}

    uint32_t GetItemCount() override;
    std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) override;
    void PopulateItem(uint32_t /*index*/, CQXSceneView& /*view*/) override {}

   private:
    CQXPageIndicatorView& m_indicator;
  };

  CQXPageIndicatorView();
  ~CQXPageIndicatorView() override;

  // The list view's Init, then the page item template from "PageItem", the view made
  // non-focusable and its adapter installed.
  bool Init() override;

  void SetPageItemTemplate(const std::shared_ptr<CQXAssetViewTemplate>& pageItemTemplate);
  const std::shared_ptr<CQXAssetViewTemplate>& GetPageItemTemplate() const { return m_pageItemTemplate; }
  // Adds or removes pages at the end; the list streams the change.
  void SetPageCount(int32_t count);
  int32_t GetPageCount() const { return m_pageCount; }
  // Highlights the page (and no other); -1 for none.
  void SetCurrentPage(int32_t index);
  int32_t GetCurrentPage() const { return m_currentPage; }

 protected:
  // A row, its items centred.
  std::unique_ptr<IQXLayout> CreateDefaultLayout() override;
  // The item's "Highlight" timeline is its page's highlight while the item is streamed in.
  void AfterItemStreamedIn(uint32_t index, CQXSceneNode* view) override;
  void BeforeItemStreamingOut(uint32_t index, CQXSceneNode* view) override;

 private:
  CQXAnimationToggleController* GetToggle(int32_t index);

  std::vector<CQXAnimationToggleController> m_toggles;
  std::shared_ptr<CQXAssetViewTemplate> m_pageItemTemplate;
  int32_t m_pageCount = 0;
  int32_t m_currentPage = -1;
  // The adapter the list owns.
  CQXPageIndicatorViewAdapter* m_adapter = nullptr;
};
