#pragma once
// The per-layer steps of building scene nodes from a composition, and the two records the build
// hands between them: the source records (what each source of the composition resolved to) and
// the built-node records (one per camera and per layer that yielded a node, in composition order).
//
// The steps, in the order a build runs them: LoadSources resolves the composition's sources;
// CreateLayerNodes makes one camera per composition camera and at most one node per layer, handing
// each node to the content builders (source content and masks, text, shapes, effects); once the
// nodes are parented, SetUpAdjustmentLayers wires the rendering of the adjustment layers.
//
// Messages are logged with the tag "QxAEFilterUtilities".
//
// Threads: the thread that builds the scene (the main thread); the asset manager, the text engine
// and the scene graph are used as that thread's objects.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"

namespace aefilter {
class AECamera;
class AEComposition;
class AELayer;
class AELayout;
}  // namespace aefilter

class CQXAsset;
class CQXAssetViewTemplate;
class CQXPerspectiveCameraSceneNode;
class CQXRuntimeTypeInfo;
class CQXTextSceneNode;

namespace CQXAEFilterUtilities {

// What one source of a composition resolved to. Layers find their record through the id (their
// sourceid), masks through the mask id (their mask_source_id); a record has one or the other.
struct SourceRecord {
  // The source's AESourceType (6 is AE_SRC_NONE).
  int32_t sourceType = 6;
  // The backing asset; empty for null and adjustment sources and when no texture could be made.
  std::shared_ptr<CQXAsset> asset;
  bool hasId = false;
  int32_t id = 0;
  bool hasMaskId = false;
  int32_t maskId = 0;
  // The source's size, 0 where the source gives none.
  float width = 0.0f;
  float height = 0.0f;
  // Sprite sources only, each 0 where the source gives none.
  int32_t frameCount = 0;
  int32_t framesPerSecond = 0;
  int32_t loopCount = 0;
  // Solid sources only.
  CQXColor color;
};
// In the order of the composition's sources; not every source yields a record.
using SourceList = std::vector<SourceRecord>;

// One camera or layer that yielded a node.
struct NodeRecord {
  // Owned by the record until the node is attached to a parent.
  std::unique_ptr<CQXSceneNode> node;
  // The same node, kept after it is attached, so that later records find it as a parent.
  CQXSceneNode* nodePtr = nullptr;
  bool hasParent = false;
  int32_t parentId = 0;
  // The layer's sourceid; 0 for cameras.
  int32_t sourceId = 0;
  // The template asset of the layer's source when that source is a nested composition.
  std::shared_ptr<CQXAssetViewTemplate> childTemplate;
};
// A list, so that records stay where they are while the parenting pass drops some.
using NodeList = std::list<NodeRecord>;

// Bits of SupportedEffects::bits.
enum SupportedEffectBits : uint32_t {
  kFastBlurEffect = 1,
  kTintEffect = 2,
};

// The supported effects a layer carries and, per kind, the index in the layer's effect list of
// the last effect of that kind (-1 when none).
struct SupportedEffects {
  uint32_t bits = 0;
  int32_t blurIndex = -1;
  int32_t tintIndex = -1;
};

// ---- Sources ----

// Resolves the layout's sources into records appended to sources, registering the assets it makes
// with the asset manager and the fonts with the text engine. templatePath is the path of the
// template's asset.
void LoadSources(const aefilter::AELayout& layout, SourceList& sources, const CQXString& templatePath);
// The asset class that backs a source of that type.
const CQXRuntimeTypeInfo& GetAssetTypeForSource(int32_t sourceType);
// The first record whose id is the layer's sourceid; null when none.
const SourceRecord* FindSource(const aefilter::AELayer& layer, const SourceList& sources);
// Gives node the content of an image, solid, n-patch or sprite source; nothing for other types.
void SetSourceContent(CQXSceneNode* node, int32_t sourceType, const SourceRecord& record);
// Gives node one mask per mask of the layer, in order.
void ApplyMasks(const aefilter::AELayer& layer, CQXSceneNode* node, const SourceList& sources);

// ---- Text layers ----

// Whether the layer's text is parsed as marked-up text (its "markup-parser" property).
bool IsMarkupParserEnabled(const aefilter::AELayer& layer);
// Copies the layer's text settings onto node, which is attached to its scene manager already.
void SetTextNodeData(CQXTextSceneNode* node, const aefilter::AELayer& layer, bool markedUp);

// ---- Effects ----

SupportedEffects FindSupportedEffects(const aefilter::AELayer& layer);
// Builds the multi-pass effect of the layer's supported effects and binds it to node; nothing for
// a layer without one.
void ApplyEffects(const aefilter::AEComposition& composition, const aefilter::AELayer& layer, CQXSceneNode* node,
                  const SourceList& sources);

// ---- Adjustment layers ----

// For every adjustment-layer node of nodes (in order) that holds an effect: redirects the
// siblings drawn before it into an offscreen target seen through a camera copied from
// referenceCamera, and shows the effect's result through an output node placed after it. Runs once
// the nodes are parented.
void SetUpAdjustmentLayers(const NodeList& nodes, CQXPerspectiveCameraSceneNode* referenceCamera);

// ---- The layer node factory ----

// Appends one record per camera of the composition, then one per layer that yields a node.
void CreateLayerNodes(CQXSceneManager* manager, const aefilter::AEComposition& composition, const SourceList& sources,
                      NodeList& nodes, CQXSceneManager::MissingClassHandlingMode mode);
// The layer's name, id, position, pivot, rotation, orientation, scale, opacity and hidden flag. A
// transform with a NaN or an infinity in any member is not applied (an error names the layer).
void ApplyLayerTransform(CQXSceneNode* node, const aefilter::AELayer& layer);
// The layer's (camera's) properties become node properties, a later key replacing an earlier one.
void ApplyLayerProperties(CQXSceneNode* node, const aefilter::AELayer& layer);
void ApplyCameraProperties(CQXSceneNode* camera, const aefilter::AECamera& cameraMessage);
// ApplyLayerTransform, then the source content of record (when there is one).
void ApplySourceLayer(CQXSceneNode* node, const aefilter::AELayer& layer, const SourceRecord* record);
// The layer's first "placeholder" property (key in any capitals) reads as true.
bool IsPlaceholderLayer(const aefilter::AELayer& layer);
// Appends the layer's record; the list owns node from then on.
void AddNodeRecord(NodeList& nodes, const aefilter::AELayer& layer, std::unique_ptr<CQXSceneNode> node,
                   const std::shared_ptr<CQXAssetViewTemplate>& childTemplate);
// The class of text-layer nodes: 0 CQXAtlasTextSceneNode (the default), 1 CQXBitmapTextSceneNode,
// 2 CQXSDFAtlasTextSceneNode; with any other value text layers yield no node.
int32_t GetTextNodeKind();
void SetTextNodeKind(int32_t kind);

}  // namespace CQXAEFilterUtilities
