// The composition view template: reading it, its queries and the timelines it creates for its
// views. Building views from it is QxAECompositionBuild.cpp.

#include "composition/QxAEViewTemplate.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "composition/QxAEFilterStream.h"
#include "composition/QxAEViewTemplatePriv.h"
#include "foundation/file/QxFile.h"
#include "foundation/value/QxColor.h"
#include "view/QxSceneView.h"

QX_RTTI_REGISTER(CQXAEViewTemplate);

namespace {

constexpr int32_t kFontSource = aefilter::AE_FONT_SRC;

// Null for a missing source, for a source without a store and for a store of another type, since
// dynamic_cast of a null pointer gives null. The returned pointer owns nothing: the source has to
// keep its store while the pointer is in use.
CQXTimelineBackingStore* StoreOf(const std::shared_ptr<CQXAssetTimelineSource>& source) {
  if (source == nullptr) return nullptr;
  return dynamic_cast<CQXTimelineBackingStore*>(source->GetBackingStore().get());
}

// Binds the timeline's tracks to the layer nodes of view by layer id, and the store's tracks that
// name an effect parameter to the effects of their nodes. A view's layer nodes are its draw
// children; the first draw child with an id is that id's node.
void BindTracks(CQXTimeline& timeline, const CQXTimelineBackingStore& store, const CQXSceneView& view) {
  // One index per call: looking each track's node up among the draw children, and each track up
  // in the store, would cost tracks × nodes.
  std::unordered_map<int32_t, CQXSceneNode*> nodes;
  nodes.reserve(view.GetDrawChildCount());
  bool anyEffects = false;
  for (size_t i = 0; i < view.GetDrawChildCount(); ++i) {
    CQXSceneNode* node = view.GetDrawChild(static_cast<int32_t>(i));
    if (node == nullptr) continue;
    // try_emplace keeps the first node of an id, and only that insertion looks at the node's
    // effects. With two draw children of id 5, the second is ignored even if it alone has effects,
    // because no track could reach it through the index.
    if (nodes.try_emplace(node->GetUniqueNumber(), node).second && node->GetEffectCount() > 0) anyEffects = true;
  }
  const auto nodeOf = [&nodes](int32_t id) -> CQXSceneNode* {
    const auto found = nodes.find(id);
    return found != nodes.end() ? found->second : nullptr;
  };

  // Store ids run from 0 to the track count; a track outside that range is left unbound. Ids are
  // unique in a store, so the track a timeline plays at an index is the one of its id.
  const int64_t trackCount = store.GetTrackCount();
  for (uint32_t i = 0; i < timeline.GetTrackCount(); ++i) {
    const CQXTimelineTrack* track = timeline.GetTrack(i);
    // The count is held in 64 bits so that the signed id is compared by value, where an unsigned
    // comparison would turn -1 into a huge number. With 3 store tracks, ids 0, 1 and 2 pass and 3
    // is skipped.
    if (track == nullptr || track->GetId() < 0 || track->GetId() >= trackCount) continue;
    // A target id without a node sets a null target, so the track is in range but drives nothing
    // in this view.
    timeline.SetTrackTargetAt(i, nodeOf(track->GetTargetId()));
  }
  // The rest only serves effects, so a view whose indexed nodes have none is spared the second
  // index.
  if (!anyEffects) return;

  // Every store track that has the type, target name and name of a track the timeline plays
  // reaches the effects of its node.
  struct Key {
    uint8_t type;
    // The key borrows the strings of its track instead of copying them, so the tracks must outlive
    // the map. Equality compares the text and not the pointers, which lets a key made from a
    // played track find one made from a store track.
    const CQXString* targetName;
    const CQXString* name;
    bool operator==(const Key& other) const {
      return type == other.type && *targetName == *other.targetName && *name == *other.name;
    }
  };
  struct KeyHash {
    // Covers the same three fields as the comparison, so equal keys hash alike. The factor 31
    // keeps the two strings apart: with a plain XOR, a track whose name equals its target name
    // would have both hashes cancel to zero.
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(std::string_view(key.name->GetCString(), key.name->GetByteLength())) ^
             (std::hash<std::string_view>()(
                  std::string_view(key.targetName->GetCString(), key.targetName->GetByteLength())) *
              31u) ^
             key.type;
    }
  };
  // The value is a list because several store tracks can share type, target name and name while
  // aiming at different layer ids, as with two layers of the same name.
  std::unordered_map<Key, std::vector<const CQXTimelineTrack*>, KeyHash> storeTracks;
  for (uint32_t j = 0; j < store.GetTrackCount(); ++j) {
    const CQXTimelineTrack* track = store.GetTrackAt(j);
    if (track == nullptr || track->GetId() < 0 || track->GetId() >= trackCount) continue;
    storeTracks[Key{track->GetType(), &track->GetTargetName(), &track->GetName()}].push_back(track);
  }
  for (uint32_t i = 0; i < timeline.GetTrackCount(); ++i) {
    const CQXTimelineTrack* played = timeline.GetTrack(i);
    if (played == nullptr) continue;
    const auto found = storeTracks.find(Key{played->GetType(), &played->GetTargetName(), &played->GetName()});
    if (found == storeTracks.end()) continue;
    // The whole group is bound, not just the played track. If store tracks 2 and 5 share a key and
    // target nodes 10 and 11, playing track 2 alone still binds the effects of node 10 to id 2 and
    // those of node 11 to id 5.
    for (const CQXTimelineTrack* track : found->second) {
      if (CQXSceneNode* node = nodeOf(track->GetTargetId())) node->BindEffectsToTrack(track->GetName(), track->GetId());
    }
  }
}

}  // namespace

// ---- Private part ----

CQXAEViewTemplatePriv::CQXAEViewTemplatePriv(std::unique_ptr<aefilter::AELayout> layout)
    : m_layout(std::move(layout)) {}

CQXAEViewTemplatePriv::~CQXAEViewTemplatePriv() = default;

// ---- Reading ----

CQXAEViewTemplate::CQXAEViewTemplate(std::unique_ptr<CQXAEViewTemplatePriv> priv) : m_priv(std::move(priv)) {}

// Defined here because the header only forward-declares the private part, and unique_ptr needs the
// complete type to delete it.
CQXAEViewTemplate::~CQXAEViewTemplate() = default;

std::unique_ptr<CQXAEViewTemplate> CQXAEViewTemplate::CreateFromStream(std::istream& stream) {
  auto layout = std::make_unique<aefilter::AELayout>();
  if (!CQXAEFilterUtilities::ParseLayoutStream(*layout, stream)) return nullptr;
  // The message moves into the private part before anything is read from it, so the composition
  // reference below points into the object that the template will own.
  auto priv = std::make_unique<CQXAEViewTemplatePriv>(std::move(layout));
  const aefilter::AEComposition& comp = priv->GetComposition();
  if (comp.has_classname()) priv->className = CQXString(comp.classname());
  // When a key occurs twice in the stream, the first pair stays and later ones are dropped.
  for (const aefilter::AEKeyPair& pair : comp.properties())
    priv->properties.try_emplace(CQXString(pair.key()), CQXString(pair.value()));
  for (const std::string& child : comp.childtemplates()) priv->childTemplates.emplace_back(child);
  return std::make_unique<CQXAEViewTemplate>(std::move(priv));
}

std::unique_ptr<CQXAEViewTemplate> CQXAEViewTemplate::Load(const CQXString& path) {
  CQXAssetIStream stream(path);
  if (stream.fail() || stream.bad()) return nullptr;
  return CreateFromStream(stream);
}

std::unique_ptr<CQXAEViewTemplate> CQXAEViewTemplate::LoadAsset(const CQXString& assetName) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  if (services == nullptr) return nullptr;
  return Load(services->ResolvePath(assetName, CQXAssetViewTemplate::GetClassTypeInfo()));
}

// ---- Queries ----

bool CQXAEViewTemplate::GetProperty(const CQXString& name, CQXString* value) const {
  return QxGetTemplateProperty(m_priv->properties, name, value);
}

const CQXPropertyMap& CQXAEViewTemplate::GetProperties() const { return m_priv->properties; }

bool CQXAEViewTemplate::HasProperties() const { return !m_priv->properties.empty(); }

void CQXAEViewTemplate::SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>& source) {
  // The CreateTimeline overloads read the source at each call, so they return null until one is
  // set. Timelines made earlier keep their bindings.
  m_priv->timelineSource = source;
}

std::shared_ptr<CQXAssetTimelineSource> CQXAEViewTemplate::GetTimelineSource() const { return m_priv->timelineSource; }

void CQXAEViewTemplate::GetSize(float& width, float& height) const {
  // Without an active composition this reads the default instance and gives the defaults of its
  // fields.
  width = m_priv->GetComposition().width();
  height = m_priv->GetComposition().height();
}

float CQXAEViewTemplate::GetHeight() const { return m_priv->GetComposition().height(); }

float CQXAEViewTemplate::GetWidth() const { return m_priv->GetComposition().width(); }

float CQXAEViewTemplate::GetDefaultCameraDistance() const { return m_priv->GetDefaultCameraDistance(); }

CQXString CQXAEViewTemplate::GetName() const { return CQXString(m_priv->GetComposition().name()); }

const CQXString& CQXAEViewTemplate::GetClassName() const { return m_priv->className; }

bool CQXAEViewTemplate::GetBackgroundColor(CQXColor* color) const {
  const aefilter::AEComposition& comp = m_priv->GetComposition();
  // On false the caller's colour is left untouched, so it can be filled with a fallback
  // beforehand. The channels below are converted to float without rescaling.
  if (!comp.has_bgcolor() || color == nullptr) return false;
  const aefilter::AEColor& bg = comp.bgcolor();
  *color = CQXColor(static_cast<float>(bg.red()), static_cast<float>(bg.green()), static_cast<float>(bg.blue()),
                    static_cast<float>(bg.alpha()));
  return true;
}

const std::list<CQXString>& CQXAEViewTemplate::GetChildTemplates() const { return m_priv->childTemplates; }

uint32_t CQXAEViewTemplate::GetSizeInBytes() const {
  // A list has no capacity: its entries count as what they hold.
  const size_t size = sizeof(*this) + sizeof(CQXAEViewTemplatePriv) +
                      m_priv->childTemplates.size() * sizeof(CQXString) + m_priv->GetLayout().SpaceUsedLong();
  // The sum is made in size_t and narrowed only here. Property entries are not part of it, so it
  // is an estimate.
  return static_cast<uint32_t>(size);
}

CQXViewTemplate::SourceList CQXAEViewTemplate::GetSources() const {
  SourceList sources;
  for (const aefilter::AESource& source : m_priv->GetLayout().sources()) {
    SourceEntry entry;
    entry.type = source.srctype();
    // Fonts are listed by their file name, every other source type by its name.
    entry.name = CQXString(source.srctype() == kFontSource ? source.file_name() : source.name());
    sources.push_back(std::move(entry));
  }
  return sources;
}

bool CQXAEViewTemplate::BuildSubTree(CQXSceneView* root, const CQXString& path, int32_t buildMode) const {
  // The cast does not check the number: buildMode must be a value of MissingClassHandlingMode.
  return m_priv->BuildSubTree(root, path, static_cast<CQXSceneManager::MissingClassHandlingMode>(buildMode));
}

// ---- Timelines ----

namespace {

// Common path of the CreateTimeline overloads, which differ only in how make asks the store for a
// timeline. Source, view and store are checked before make runs, so make can rely on a store and a
// view. The unique_ptr holds the timeline until its tracks are bound; after release the caller
// owns it.
template <class Make>
CQXTimeline* CreateBoundTimeline(const std::shared_ptr<CQXAssetTimelineSource>& source, CQXSceneView* view, Make make) {
  if (source == nullptr || view == nullptr) return nullptr;
  CQXTimelineBackingStore* store = StoreOf(source);
  if (store == nullptr) return nullptr;
  std::unique_ptr<CQXTimeline> timeline = make(*store);
  if (timeline == nullptr) return nullptr;
  BindTracks(*timeline, *store, *view);
  return timeline.release();
}

}  // namespace

CQXTimeline* CQXAEViewTemplate::CreateTimeline(CQXSceneView* view) const {
  return CreateBoundTimeline(m_priv->timelineSource, view,
                             [view](CQXTimelineBackingStore& store) { return store.CreateTimeline(view); });
}

CQXTimeline* CQXAEViewTemplate::CreateTimeline(CQXSceneView* view, const CQXString& markerName) const {
  // Capturing markerName by reference is enough, as the lambda runs before this call returns.
  return CreateBoundTimeline(m_priv->timelineSource, view, [view, &markerName](CQXTimelineBackingStore& store) {
    return store.CreateTimeline(markerName, view);
  });
}

CQXTimeline* CQXAEViewTemplate::CreateTimeline(CQXSceneView* view, int32_t viewStateCode) const {
  // State code 0 never reaches the store, so it yields no timeline whatever the store holds.
  if (viewStateCode == 0) return nullptr;
  return CreateBoundTimeline(m_priv->timelineSource, view, [view, viewStateCode](CQXTimelineBackingStore& store) {
    return store.CreateTimeline(viewStateCode, view);
  });
}

CQXTimeline* CQXAEViewTemplate::CreateTimeline(CQXSceneView* view, uint32_t start, uint32_t duration) const {
  return CreateBoundTimeline(m_priv->timelineSource, view, [view, start, duration](CQXTimelineBackingStore& store) {
    return store.CreateTimeline(start, duration, view);
  });
}
