#pragma once
// Adapters supply the items of a streamed list: how many there are, how large each is, and the
// scene node of an item, built when the list streams the item in and handed back when it streams
// out. CQXNodeAdapter is the interface for any node; CQXViewAdapter builds scene views from view
// templates through a view recycler; the delegating adapters forward every question to a delegate,
// so that an object can serve a list without deriving from an adapter.
//
// Whoever changes an adapter's items emits its item signals, which the list's streamer follows; the
// adapters here never emit them.
//
// Threads: the main thread only.

#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/object/QxPropertiesSource.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"

class CQXAssetViewTemplate;
class CQXSceneManager;
class CQXSceneNode;
class CQXSceneView;
class IQXViewRecycler;

class CQXNodeAdapter : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXNodeAdapter, QX_RTTI_NON_INSTANTIABLE)

 public:
  // Per item-template name, the properties a list gives that template's items; not owned.
  using PropertySources = std::map<CQXString, const IQXPropertiesSource*>;

  CQXSignal<unsigned int> ItemInserted;
  CQXSignal<unsigned int> ItemRemoved;
  // (from, to)
  CQXSignal<unsigned int, unsigned int> ItemMoved;

  CQXNodeAdapter();
  ~CQXNodeAdapter() override;
  CQXNodeAdapter(const CQXNodeAdapter&) = delete;
  CQXNodeAdapter& operator=(const CQXNodeAdapter&) = delete;

  virtual uint32_t GetItemCount() = 0;
  virtual glm::vec3 GetItemSize(uint32_t index) = 0;
  // Readies the placeholder of an item: gives it the item's size.
  virtual void ConfigureItem(uint32_t index, CQXSceneNode& node);
  // The item's node, owned by the caller; null when there is none.
  virtual std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) = 0;
  // Takes back a node BuildItem made for the item.
  virtual void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) = 0;

  void SetItemPropertySources(const PropertySources& sources) { m_propertySources = sources; }
  const PropertySources& GetItemPropertySources() const { return m_propertySources; }

 private:
  PropertySources m_propertySources;
};

class CQXViewAdapter : public CQXNodeAdapter {
  QX_RTTI_SCRIPTABLE_CLASS(CQXViewAdapter, QX_RTTI_NON_INSTANTIABLE, CQXNodeAdapter)

 public:
  // Without a recycler the adapter makes a create-and-delete recycler of its own.
  explicit CQXViewAdapter(std::shared_ptr<IQXViewRecycler> recycler = nullptr);
  ~CQXViewAdapter() override;

  // Empty when the item has no template.
  virtual std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) = 0;
  // The class the recycler makes the item's view of; null: the class the template names.
  virtual const CQXRuntimeTypeInfo* GetItemTypeId(uint32_t /*index*/) { return nullptr; }
  // Fills a view the recycler handed out for the item.
  virtual void PopulateItem(uint32_t index, CQXSceneView& view) = 0;
  // Before the item's view goes back to the recycler.
  virtual void OnItemReleased(uint32_t /*index*/, CQXSceneView& /*view*/) {}

  // The template's width and height, with the depth 0.1 of every view; zero without a template.
  glm::vec3 GetItemSize(uint32_t index) override;
  // The size, then every property of the template, then those of the property source the list
  // registered for the template's name, which win.
  void ConfigureItem(uint32_t index, CQXSceneNode& node) override;
  // A view from the recycler, populated.
  std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) override;
  // Refuses (warned, deferred deletion) a node that is no scene view.
  void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) override;

  const std::shared_ptr<IQXViewRecycler>& GetRecycler() const { return m_recycler; }

 private:
  std::shared_ptr<IQXViewRecycler> m_recycler;
};

class CQXDelegatingNodeAdapter : public CQXNodeAdapter {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDelegatingNodeAdapter, QX_RTTI_NON_INSTANTIABLE, CQXNodeAdapter)

 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual uint32_t GetItemCount() = 0;
    virtual glm::vec3 GetItemSize(uint32_t index) = 0;
    virtual std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) = 0;
    // A node the delegate does not keep is deleted when the call returns.
    virtual void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) = 0;
  };

  // The delegate is not owned; without one the adapter has no items.
  explicit CQXDelegatingNodeAdapter(Delegate* delegate) : m_delegate(delegate) {}

  uint32_t GetItemCount() override;
  glm::vec3 GetItemSize(uint32_t index) override;
  std::unique_ptr<CQXSceneNode> BuildItem(uint32_t index, CQXSceneManager* manager) override;
  void ReleaseItem(uint32_t index, std::unique_ptr<CQXSceneNode> node) override;

 private:
  Delegate* m_delegate;
};

class CQXDelegatingViewAdapter : public CQXViewAdapter {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDelegatingViewAdapter, QX_RTTI_NON_INSTANTIABLE, CQXViewAdapter)

 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual uint32_t GetItemCount() = 0;
    virtual std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) = 0;
    virtual const CQXRuntimeTypeInfo* GetItemTypeId(uint32_t /*index*/) { return nullptr; }
    virtual void PopulateItem(uint32_t index, CQXSceneView& view) = 0;
    virtual void OnItemReleased(uint32_t /*index*/, CQXSceneView& /*view*/) {}
  };

  // The delegate is not owned; without one the adapter has no items.
  CQXDelegatingViewAdapter(Delegate* delegate, std::shared_ptr<IQXViewRecycler> recycler)
      : CQXViewAdapter(std::move(recycler)), m_delegate(delegate) {}

  uint32_t GetItemCount() override;
  std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate(uint32_t index) override;
  const CQXRuntimeTypeInfo* GetItemTypeId(uint32_t index) override;
  void PopulateItem(uint32_t index, CQXSceneView& view) override;
  void OnItemReleased(uint32_t index, CQXSceneView& view) override;

 private:
  Delegate* m_delegate;
};
