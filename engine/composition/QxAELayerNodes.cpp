// The layer node factory: one camera per composition camera and at most one node per layer, of
// the class the layer asks for, with its transform, properties and content.

#include <cfloat>
#include <cmath>
#include <vector>

#include "asset/core/QxAssetViewTemplate.h"
#include "asset/gpu/QxAssetHardware.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"
#include "composition/QxAEShapeLayer.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/object/QxObjectFactory.h"
#include "gpu/QxGPUObject.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/nodes/QxBitmapTextSceneNode.h"
#include "scene/nodes/QxImageSceneNode.h"
#include "scene/nodes/QxSpriteSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"

namespace CQXAEFilterUtilities {

namespace {

// Builds the scene nodes of one composition and appends them, as owning records, to the caller's
// NodeList. CreateLayerNodes makes the cameras first, since layers made later may become their
// targets, then takes the layers in order: it picks a class, fills the node, hands it to
// AddNodeRecord, and applies masks and effects last. A layer that yields no node is skipped
// without stopping the rest. Parents are recorded by id but not linked here. The kind of text node
// is a setting shared by the whole process.
constexpr const char* kAELayerNodesTag = "QxAEFilterUtilities";
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 20000.0f;

// Read each time CreateTextNode runs, so a change affects text nodes made later and leaves
// existing ones alone.
int32_t g_textNodeKind = 0;

// The pointer does not own the camera; its NodeRecord does. The camera's address stays the same
// when the NodeList grows, so the entry holds as long as the record keeps the node.
struct CameraEntry {
  CQXPerspectiveCameraSceneNode* camera;
  bool twoNode;
};

glm::vec3 ToVector(const aefilter::AEVector& vector) { return glm::vec3(vector.x(), vector.y(), vector.z()); }

bool IsFinite(const aefilter::AEVector& vector) {
  return std::isfinite(vector.x()) && std::isfinite(vector.y()) && std::isfinite(vector.z());
}

// One value that is NaN or infinite makes the whole transform fail; ApplyLayerTransform then
// applies none of it rather than a part.
bool IsFinite(const aefilter::AETransform& transform) {
  return IsFinite(transform.anchorpoint()) && IsFinite(transform.scale()) && IsFinite(transform.position()) &&
         IsFinite(transform.orientation()) && std::isfinite(transform.rotationx()) &&
         std::isfinite(transform.rotationy()) && std::isfinite(transform.rotationz()) &&
         std::isfinite(transform.opacity());
}

void ApplyTransform(CQXSceneNode& node, const aefilter::AETransform& transform) {
  node.SetPosition(ToVector(transform.position()));
  node.SetPivot(ToVector(transform.anchorpoint()));
  node.SetRotation(glm::vec3(transform.rotationx(), transform.rotationy(), transform.rotationz()));
  node.SetOrientation(transform.orientation().x(), transform.orientation().y(), transform.orientation().z());
  node.SetScale(ToVector(transform.scale()));
  node.SetOpacity(transform.opacity());
}

template <class T>
bool IsA(CQXSceneNode* node) {
  return node != nullptr && QxRuntimeCast<T>(node) != nullptr;
}

std::unique_ptr<CQXSceneNode> CreateTextNode() {
  switch (g_textNodeKind) {
    case 0:
      return std::make_unique<CQXAtlasTextSceneNode>();
    case 1:
      return std::make_unique<CQXBitmapTextSceneNode>();
    case 2:
      return std::make_unique<CQXSDFAtlasTextSceneNode>();
    // An unknown kind gives null, and CreateLayerNodes then skips a text layer that names no class
    // of its own.
    default:
      return nullptr;
  }
}

std::unique_ptr<CQXPerspectiveCameraSceneNode> CreateCamera(CQXSceneManager* manager,
                                                            const aefilter::AEComposition& composition,
                                                            const aefilter::AECamera& message) {
  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>();
  camera->SetSceneManager(manager);
  camera->SetUniqueNumber(message.id());
  camera->SetName(CQXString(message.name()));
  const aefilter::AETransform& transform = message.transform();
  camera->SetPosition(ToVector(transform.position()));
  camera->SetRotation(glm::vec3(transform.rotationx(), transform.rotationy(), transform.rotationz()));
  camera->SetOrientation(transform.orientation().x(), transform.orientation().y(), transform.orientation().z());
  camera->SetUpVector(glm::vec3(0.0f, -1.0f, 0.0f));
  camera->SetFieldOfView(message.fov());
  // A composition without a height has no aspect to divide by: a side at or below FLT_EPSILON
  // counts as 1, as for the reference camera.
  const float width = composition.width() > FLT_EPSILON ? composition.width() : 1.0f;
  const float height = composition.height() > FLT_EPSILON ? composition.height() : 1.0f;
  // A composition of 1920 x 1080 gives about 1.78; with a height of 0 it gives 1920 / 1.
  camera->SetAspectRatio(width / height);
  ApplyCameraProperties(camera.get(), message);
  return camera;
}

// The view of a nested composition layer that names no class of its own; null when the template's
// class cannot be made and mode gives up on it.
std::unique_ptr<CQXSceneNode> CreateCompositionView(const SourceRecord& record,
                                                    CQXSceneManager::MissingClassHandlingMode mode) {
  // Three cases end in a plain CQXSceneView whatever the mode: no template asset, an asset without
  // a template, and a template that names no class. The mode matters only when a class is named
  // but cannot be made.
  const std::shared_ptr<CQXAssetViewTemplate> asset = QxAssetCast<CQXAssetViewTemplate>(record.asset);
  if (asset == nullptr) {
    QX_LOG(kAELayerNodesTag, CQXLogSeverity::Error,
           "Could not find view template asset in the source; using the default CQXSceneView class");
    return std::make_unique<CQXSceneView>();
  }
  const std::shared_ptr<IQXViewTemplate> description = asset->GetTemplate();
  if (description == nullptr) {
    QX_LOG(kAELayerNodesTag, CQXLogSeverity::Error,
           "View template asset is NULL; using the default CQXSceneView class. Available path: [%s]",
           asset->GetPath().GetCString());
    return std::make_unique<CQXSceneView>();
  }
  // A template that is no CQXViewTemplate names no class.
  const auto* viewTemplate = dynamic_cast<const CQXViewTemplate*>(description.get());
  if (viewTemplate == nullptr || viewTemplate->GetClassName().IsEmpty()) return std::make_unique<CQXSceneView>();
  const CQXString& className = viewTemplate->GetClassName();
  if (std::unique_ptr<CQXSceneView> view = QxCreateObjectByName<CQXSceneView>(className)) return view;
  // Null makes CreateSourceNode return null as well, so the layer is dropped; any other mode goes
  // on to a plain view after the warning.
  if (mode == CQXSceneManager::SkipMissingClass) return nullptr;
  QX_LOG(
      kAELayerNodesTag, CQXLogSeverity::Warning,
      "Could not instatiate %s as %s. Defaulting to CQXSceneView instead. The class may not exist, or may have " "incorrect RTTI definitions.",
      viewTemplate->GetName().GetCString(), className.GetCString());
  return std::make_unique<CQXSceneView>();
}

// Loads what the record's asset needs before its node uses it: a texture whose GPU object exists
// but is not ready, or any asset that is no hardware asset (a nested template).
void PrepareAsset(const SourceRecord& record) {
  if (record.asset == nullptr) return;
  if (const std::shared_ptr<CQXAssetHardware> hardware = QxAssetCast<CQXAssetHardware>(record.asset)) {
    const std::shared_ptr<IQXGPUObject>& object = hardware->GetGPUObject();
    if (object != nullptr && object->GetState() != IQXGPUObject::Loaded) hardware->Load();
    return;
  }
  record.asset->Load();
}

// The node of a layer on source record R (K: the instance of the layer's class, if any); null
// when the layer yields none.
std::unique_ptr<CQXSceneNode> CreateSourceNode(const aefilter::AELayer& layer, const SourceRecord& record,
                                               std::unique_ptr<CQXSceneNode> named,
                                               CQXSceneManager::MissingClassHandlingMode mode) {
  // The asset is prepared before the class is chosen, so that CreateCompositionView asks for the
  // template only after the asset's Load has run.
  PrepareAsset(record);
  std::unique_ptr<CQXSceneNode> node;
  switch (record.sourceType) {
    case aefilter::AE_COMP_SRC:
      // A class named by the layer wins over the class named by the template.
      return named != nullptr ? std::move(named) : CreateCompositionView(record, mode);
    case aefilter::AE_IMAGE_SRC:
      if (record.asset == nullptr) {
        QX_LOG(
            kAELayerNodesTag, CQXLogSeverity::Warning,
            "Missing image source for: [%s] - Please check that the image is not missing and is a supported file " "type.",
            layer.name().c_str());
        return nullptr;
      }
      node = named != nullptr ? std::move(named) : std::make_unique<CQXImageSceneNode>();
      // The image, sprite and adjustment cases accept a named class only if it is, or derives
      // from, the node class they would make themselves. Otherwise the node is destroyed on return
      // and the layer yields none.
      return IsA<CQXImageSceneNode>(node.get()) ? std::move(node) : nullptr;
    case aefilter::AE_SPRITE_SRC:
      node = named != nullptr ? std::move(named) : std::make_unique<CQXSpriteSceneNode>();
      return IsA<CQXSpriteSceneNode>(node.get()) ? std::move(node) : nullptr;
    case aefilter::AE_ADJUSTMENT_SRC:
      // The check for supported effects applies just to the default class; a layer that names its
      // own class gets past it even without effects.
      if (named != nullptr) {
        node = std::move(named);
      } else if (FindSupportedEffects(layer).bits == 0) {
        QX_LOG(kAELayerNodesTag, CQXLogSeverity::Warning,
              "Adjustment layer <%s> found with no supported effects. CQXAdjustmentLayerSceneNode will not be created "
              "if it has no supported effects. Ensure the adjustment layer has a supported effect and the effect is "
              "not hidden.",
              layer.name().c_str());
        return nullptr;
      } else {
        node = std::make_unique<CQXAdjustmentLayerSceneNode>();
      }
      return IsA<CQXAdjustmentLayerSceneNode>(node.get()) ? std::move(node) : nullptr;
    // Solids, N-patch images and null sources come here and get a plain node; ApplySourceLayer
    // adds their content afterwards, where there is any.
    default:
      return named != nullptr ? std::move(named) : std::make_unique<CQXSceneNode>();
  }
}

}  // namespace

int32_t GetTextNodeKind() { return g_textNodeKind; }

void SetTextNodeKind(int32_t kind) { g_textNodeKind = kind; }

void ApplyLayerTransform(CQXSceneNode* node, const aefilter::AELayer& layer) {
  if (node == nullptr) return;
  // Name, number and visibility are set whether or not the transform can be used, so a layer with
  // a bad transform still keeps its identity and can still be hidden.
  node->SetName(CQXString(layer.name()));
  node->SetUniqueNumber(layer.id());
  const aefilter::AETransform& transform = layer.transform();
  // A NaN or an infinity would spread through the world matrix of every node below this one.
  if (!IsFinite(transform)) {
    QX_LOG(kAELayerNodesTag, CQXLogSeverity::Error,
           "Layer [%s] has a transform that is not finite; its node keeps the neutral transform.",
           layer.name().c_str());
  } else {
    ApplyTransform(*node, transform);
  }
  if (layer.has_ishidden() && layer.ishidden()) node->Hide();
}

void ApplyLayerProperties(CQXSceneNode* node, const aefilter::AELayer& layer) {
  if (node == nullptr) return;
  for (const aefilter::AEKeyPair& pair : layer.properties())
    node->SetProperty(CQXString(pair.key()), CQXString(pair.value()));
}

void ApplyCameraProperties(CQXSceneNode* camera, const aefilter::AECamera& cameraMessage) {
  if (camera == nullptr) return;
  for (const aefilter::AEKeyPair& pair : cameraMessage.properties())
    camera->SetProperty(CQXString(pair.key()), CQXString(pair.value()));
}

void ApplySourceLayer(CQXSceneNode* node, const aefilter::AELayer& layer, const SourceRecord* record) {
  ApplyLayerTransform(node, layer);
  if (record != nullptr) SetSourceContent(node, record->sourceType, *record);
}

bool IsPlaceholderLayer(const aefilter::AELayer& layer) {
  for (const aefilter::AEKeyPair& pair : layer.properties()) {
    // The first key that matches decides, whatever its case: "Placeholder" = "false" followed by
    // "placeholder" = "true" gives false.
    if (CQXString(pair.key()).ToLower() == "placeholder") return CQXString(pair.value()).ToBool();
  }
  return false;
}

void AddNodeRecord(NodeList& nodes, const aefilter::AELayer& layer, std::unique_ptr<CQXSceneNode> node,
                   const std::shared_ptr<CQXAssetViewTemplate>& childTemplate) {
  NodeRecord record;
  // The raw pointer is taken before the move, because node is null afterwards.
  record.nodePtr = node.get();
  record.node = std::move(node);
  record.hasParent = layer.has_parentid();
  // hasParent tells whether parentId counts; the 0 stored without a parent is a filler and must
  // not be looked up.
  record.parentId = layer.has_parentid() ? layer.parentid() : 0;
  record.sourceId = layer.sourceid();
  record.childTemplate = childTemplate;
  nodes.push_back(std::move(record));
}

void CreateLayerNodes(CQXSceneManager* manager, const aefilter::AEComposition& composition, const SourceList& sources,
                      NodeList& nodes, CQXSceneManager::MissingClassHandlingMode mode) {
  std::vector<CameraEntry> cameras;
  for (const aefilter::AECamera& message : composition.camera()) {
    std::unique_ptr<CQXPerspectiveCameraSceneNode> camera = CreateCamera(manager, composition, message);
    bool twoNode = message.has_twonode() && message.twonode();
    // The flag in the message is asked first. If it is absent or false, the camera's own property
    // can still turn two-node on; this works because CreateCamera has already applied the
    // properties.
    if (!twoNode) {
      CQXString value;
      twoNode = camera->GetProperty(CQXString("two-node-camera"), &value) && value == "true";
    }
    cameras.push_back({camera.get(), twoNode});
    NodeRecord record;
    record.nodePtr = camera.get();
    record.node = std::move(camera);
    record.hasParent = message.has_parentid();
    record.parentId = message.has_parentid() ? message.parentid() : 0;
    nodes.push_back(std::move(record));
  }

  for (const aefilter::AELayer& layer : composition.layer()) {
    if (IsPlaceholderLayer(layer) && !QxShowPlaceholders()) continue;
    const SourceRecord* record = FindSource(layer, sources);
    std::unique_ptr<CQXSceneNode> named;
    if (layer.has_classname()) {
      named = QxCreateObjectByName<CQXSceneNode>(CQXString(layer.classname()));
      // A class name that cannot be made drops the layer whatever its content, shape layers
      // included; the mode has no say here.
      if (named == nullptr) continue;
    }

    std::unique_ptr<CQXSceneNode> node;
    if (layer.has_textinfo()) {
      node = named != nullptr ? std::move(named) : CreateTextNode();
      // This cast covers both ways to a node: a named class that is no text node and an unknown
      // text kind both end with text null, and the layer is skipped.
      auto* text = node != nullptr ? QxRuntimeCast<CQXTextSceneNode>(node.get()) : nullptr;
      if (text == nullptr) continue;
      text->SetSceneManager(manager);
      SetTextNodeData(text, layer, IsMarkupParserEnabled(layer));
    } else if (layer.has_shapelayer()) {
      // A named class does not apply to shape layers.
      named.reset();
      auto canvas = std::make_unique<CQXVectorCanvasNode>();
      canvas->SetSceneManager(manager);
      BuildShapeGroup(*canvas, layer.shapelayer());
      ApplyLayerTransform(canvas.get(), layer);
      node = std::move(canvas);
    } else {
      // Without a record there is no source type to go by, so the layer becomes its named class or
      // a plain node and gets its transform but no source content.
      node = record != nullptr ? CreateSourceNode(layer, *record, std::move(named), mode)
                               : (named != nullptr ? std::move(named) : std::make_unique<CQXSceneNode>());
      if (node == nullptr) continue;
      node->SetSceneManager(manager);
      ApplySourceLayer(node.get(), layer, record);
    }

    node->SetSceneManager(manager);
    ApplyLayerProperties(node.get(), layer);
    for (const CameraEntry& entry : cameras) {
      // A two-node camera looks at the node whose number is one above its own: camera 7 takes node
      // 8 as its target.
      if (entry.twoNode && entry.camera->GetUniqueNumber() == node->GetUniqueNumber() - 1)
        entry.camera->SetTarget(node.get());
    }
    std::shared_ptr<CQXAssetViewTemplate> childTemplate;
    if (record != nullptr && record->sourceType == aefilter::AE_COMP_SRC)
      childTemplate = QxAssetCast<CQXAssetViewTemplate>(record->asset);
    // The record takes ownership on the next line, so a raw pointer is kept for the masks and
    // effects.
    CQXSceneNode* built = node.get();
    AddNodeRecord(nodes, layer, std::move(node), childTemplate);
    ApplyMasks(layer, built, sources);
    // Effects come after the content, because MeasureLayer reads the mesh that SetSourceContent
    // put on the node; run earlier, it would fall back to the source's or the composition's size.
    ApplyEffects(composition, layer, built, sources);
  }

  for (const CameraEntry& entry : cameras) {
    // Set after the camera properties have been applied, so these two planes are the last thing
    // this function sets on a camera.
    entry.camera->SetNearPlane(kNearPlane);
    entry.camera->SetFarPlane(kFarPlane);
  }
}

}  // namespace CQXAEFilterUtilities
