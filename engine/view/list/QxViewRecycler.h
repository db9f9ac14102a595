#pragma once
// View recyclers: where a view adapter gets the item views a list streams in, and where it gives
// them back once they are streamed out. CQXCreateDeleteViewRecycler builds a new view from the
// item's template for every request and deletes what it gets back; CQXPooledViewRecycler keeps
// what it gets back in pools, one per view class and template, and hands those views out again as
// they are, without building or initialising them anew.
//
// Views given back are deleted only through deferred deletion: a view may still be on the call
// stack that streams it out.
//
// Threads: the main thread only, where views are built.

#include <memory>

#include "foundation/string/QxString.h"

class CQXAssetViewTemplate;
class CQXRuntimeTypeInfo;
class CQXSceneManager;
class CQXSceneView;

class IQXViewRecycler {
 public:
  virtual ~IQXViewRecycler() = default;

  // A view built under manager from viewTemplate (may be empty), of typeInfo's class when given;
  // null when none can be built. The caller owns the view.
  virtual std::unique_ptr<CQXSceneView> AcquireView(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                                    CQXSceneManager* manager, const CQXRuntimeTypeInfo* typeInfo) = 0;
  // Takes a view back.
  virtual void ReleaseView(std::unique_ptr<CQXSceneView> view) = 0;
};

class CQXCreateDeleteViewRecycler : public IQXViewRecycler {
 public:
  CQXCreateDeleteViewRecycler() = default;
  ~CQXCreateDeleteViewRecycler() override = default;
  CQXCreateDeleteViewRecycler(const CQXCreateDeleteViewRecycler&) = delete;
  CQXCreateDeleteViewRecycler& operator=(const CQXCreateDeleteViewRecycler&) = delete;

  // The class is the type record's, else the one the template names, else the plain scene view:
  // each class that cannot be made is explained on standard error and in the log, and the next
  // one is tried. The view is then built from the template and initialised; null (logged) when
  // either fails.
  std::unique_ptr<CQXSceneView> AcquireView(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                            CQXSceneManager* manager, const CQXRuntimeTypeInfo* typeInfo) override;
  // Deferred deletion.
  void ReleaseView(std::unique_ptr<CQXSceneView> view) override;
};

// Pools have no size limit: each grows to the most views of its key in use at one time and is
// freed with the recycler, which deletes the views it holds then (views in use stay with their
// holders).
class CQXPooledViewRecycler : public CQXCreateDeleteViewRecycler {
 public:
  CQXPooledViewRecycler();
  ~CQXPooledViewRecycler() override;

  // The pool's view that is free, lowest address first, as it was given back; else a new view of
  // the base's, which joins the pool.
  std::unique_ptr<CQXSceneView> AcquireView(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                            CQXSceneManager* manager, const CQXRuntimeTypeInfo* typeInfo) override;
  // A view of this recycler goes back to the pool it came from, reset, its children before it, and
  // detached from a parent it still has (logged). Any other view is deleted (warned).
  void ReleaseView(std::unique_ptr<CQXSceneView> view) override;

  // The class name (typeInfo's, else the template's, else "CQXSceneView") followed by the
  // template's own name (empty without a template that loads).
  static CQXString MakePoolKey(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                               const CQXRuntimeTypeInfo* typeInfo);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
