/*
 * Shows one picture, downloaded or handed in, on the template's "ImageNode" and animates the
 * change from one picture to the next. SetImageUrl starts a download, whose result arrives in
 * SetImageAsset or FailImage. Both stop running transitions, copy what is shown to the outgoing
 * node, and then call PlayTransition, which picks a timeline from the current and next state.
 * ApplyScaleMode sizes both nodes from the reference numbers that Init reads and Arrange updates.
 * Init has to succeed first, because it finds the nodes, the template parts and the timelines.
 */
#include "view/image/QxImageView.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include <glm/mat3x3.hpp>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxTimeline.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayoutConfig.h"
#include "network/http/QxDownloadHelper.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxNPatch.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxBitmapTextSceneNode.h"
#include "view/QxViewTemplate.h"

QX_RTTI_REGISTER(CQXImageView);

namespace {

constexpr const char* kImageViewTag = "CQXImageView";
constexpr const char* kInitTag = "CQXImageView::Init";

// The transition timelines by marker, in the order Init asks for them.
enum TimelineIndex : size_t {
  kImageSwap = 0,
  kImageSet = 1,
  kImageSetFailure = 2,
  kImageSetRecovery = 3,
  kImageSwapRecovery = 4,
  kImageSwapFailure = 5,
  kTimelineCount = 6,
};
// Has to keep the order of TimelineIndex: Init stores the timeline found for name i in slot i, and
// PlayTransition reads it by index.
constexpr std::array<const char*, kTimelineCount> kMarkerNames{
    "ImageSwap", "ImageSet", "ImageSetFailure", "ImageSetRecovery", "ImageSwapRecovery", "ImageSwapFailure"};

// Matrix depth of a resized image mesh.
constexpr float kImageDepth = 0.1f;

const char* StateName(CQXImageView::TransitionState state) {
  static const std::array<const char*, 4> names{"Placeholder", "PlaceholderFailure", "Image", "Failure"};
  // The names are indexed by the state's numeric value; a value beyond the table gives an empty
  // text.
  const auto index = static_cast<size_t>(state);
  return index < names.size() ? names[index] : "";
}

// Texture wrap codes: 0 clamp to edge, 1 mirrored repeat, 2 repeat.
int32_t WrapModeOf(CQXImageView::RepeatMode mode) {
  switch (mode) {
    case CQXImageView::Tile:
      return 2;
    case CQXImageView::Mirror:
      return 1;
    // None and Clamp both end here and wrap alike. They still differ in ApplyScaleMode, where
    // every mode but None counts as repeating.
    default:
      return 0;
  }
}

// A power of two has a single bit set, so clearing the lowest one leaves zero: 256 & 255 is 0,
// while 300 & 299 is 296. Zero and negative values are refused first.
bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// A unit quad of its own (textured, top-down) carrying the box and matrix of from.
std::shared_ptr<CQXMesh> QuadLike(const CQXMesh& from) {
  CQXRenderSystem* system = CQXRenderSystem::GetInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  std::shared_ptr<CQXMesh> mesh = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(1.0f)) : nullptr;
  // Null without a render system, a factory or a new mesh; callers then leave the node's mesh as
  // it is.
  if (mesh == nullptr) return nullptr;
  mesh->SetBoundingBox(from.GetBoundingBox());
  mesh->SetMatrix(from.GetMatrix());
  return mesh;
}

// Makes target show what source shows: manager, transform, nine-patch, geometry, picture,
// opacity, layout settings and properties. Target's own mesh and material are written into, so
// that a node made once can be copied into again and again.
void CopyNodeState(CQXSceneNode* source, CQXSceneNode* target) {
  if (source == nullptr || target == nullptr) return;
  target->SetSceneManager(source->GetSceneManager());
  target->SetPosition(source->GetPosition());
  target->SetPivot(source->GetPivot());
  target->SetScale(source->GetScale());
  target->SetOrientation(source->GetOrientation());
  target->SetRotation(source->GetRotation());

  const std::shared_ptr<CQXBitmap>& ninePatch = source->GetNinePatchBitmap();
  if (ninePatch != nullptr) {
    if (target->GetNinePatchBitmap() != ninePatch) target->SetNinePatchBitmap(ninePatch);
  } else if (target->IsNinePatch()) {
    // A target copied into earlier may still carry a nine-patch that the source no longer has.
    target->ClearNinePatch();
  }

  if (const std::shared_ptr<CQXMesh>& mesh = source->GetMesh()) {
    // The target gets a quad of its own instead of the source's mesh. With a shared mesh, resizing
    // one node would resize the other as well.
    if (target->GetMesh() == nullptr) {
      if (std::shared_ptr<CQXMesh> quad = QuadLike(*mesh)) target->SetMesh(quad);
    }
    if (const std::shared_ptr<CQXMesh>& own = target->GetMesh(); own != nullptr && own != mesh) {
      // The mesh matrix holds both the size and the offset of the picture, so the box and the
      // matrix carry the whole geometry over.
      own->SetBoundingBox(mesh->GetBoundingBox());
      own->SetMatrix(mesh->GetMatrix());
      target->SetDirtyFlag(CQXSceneNode::DirtyGeometry);
    }
  }

  if (const std::shared_ptr<CQXMaterial> material = source->GetMaterial(0)) {
    std::shared_ptr<CQXMaterial> own = target->GetMaterial(0);
    if (own == nullptr) {
      own = std::make_shared<CQXMaterial>();
      target->SetMaterial(own, 0);
    }
    // When both nodes hold the same material there is nothing to copy. Otherwise the texture
    // itself is shared, while the program and texture matrix are set on the target's own material.
    if (own != material) {
      own->SetShaderProgram(material->GetShaderProgram());
      const glm::mat3 textureMatrix = material->GetTextureMatrix(0);
      if (const std::shared_ptr<CQXAssetTextureBase> texture = material->GetTexture(0)) {
        own->SetTexture(0, texture, &textureMatrix);
      } else {
        own->ClearTextureSlot(0);
      }
      target->SetDirtyFlag(CQXSceneNode::DirtySubtree);
    }
  }

  target->SetOpacity(source->GetOpacity());
  auto* config = dynamic_cast<CQXLayoutConfig*>(source->GetLayoutConfig());
  if (config != nullptr) {
    // Cloned, so a later change to one node's layout settings does not reach the other.
    target->SetLayoutConfig(config->Clone());
  } else if (target->GetLayoutConfig() != nullptr) {
    target->SetLayoutConfig(nullptr);
  }
  // Adds and overwrites; a property that only the target has stays.
  for (const auto& [key, value] : source->GetProperties()) target->SetProperty(key, value);
}

// Writes size into the node's mesh (depth 0.1, no offset) and sets the mesh again; false, with
// nothing changed, for no node, no mesh or a size of zero on both axes.
bool ResizeMesh(CQXSceneNode* node, float width, float height) {
  if (node == nullptr || (std::fabs(width) < FLT_EPSILON && std::fabs(height) < FLT_EPSILON)) return false;
  const std::shared_ptr<CQXMesh> mesh = node->GetMesh();
  if (mesh == nullptr) return false;
  glm::mat4 matrix = mesh->GetMatrix();
  // The diagonal of the matrix is the size and its last column the offset. The offset is cleared
  // here, so callers that need one must write it afterwards.
  matrix[0][0] = width;
  matrix[1][1] = height;
  matrix[2][2] = kImageDepth;
  matrix[3][0] = 0.0f;
  matrix[3][1] = 0.0f;
  matrix[3][2] = 0.0f;
  mesh->SetMatrix(matrix);
  mesh->SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(width, height, kImageDepth)));
  node->SetMesh(mesh);
  return true;
}

}  // namespace

struct CQXImageView::Priv {
  // The rectangle pictures are fitted into: the template mesh's box at first, later the arranged
  // size of the image node.
  float referenceWidth = 0.0f;
  float referenceHeight = 0.0f;
  float referenceAspect = 0.0f;
  glm::vec3 pivot{0.0f};
  // Not owned: a node in the view's tree, null until Init has found it.
  CQXSceneNode* imageNode = nullptr;
  // The label is a child of the view while it exists; the handle empties when it goes.
  std::shared_ptr<CQXSceneNodeProxy> label;
  CQXString labelText;
  CQXColor labelColor{1.0f, 1.0f, 1.0f, 1.0f};
  int32_t labelTextSize = 20;
  int32_t labelTextAttribute = 0;
  ScaleMode scaleMode = Fill;
  RepeatMode repeatMode = None;
  bool mipmapping = false;
  CQXUrl url;
  // What the template put on the image node, kept so that Reset can restore it after pictures have
  // replaced it.
  std::shared_ptr<CQXBitmap> templateNinePatch;
  std::shared_ptr<CQXMesh> templateMesh;
  std::shared_ptr<CQXMaterial> templateMaterial;
  TransitionState state = Placeholder;
  // Holds the previous picture during a transition. It belongs to the tree, like the image node.
  CQXSceneNode* outgoingNode = nullptr;
  // Null for each marker the template does not define, so users have to check an entry first.
  std::array<CQXAbstractTimeline*, kTimelineCount> timelines{};
  std::unique_ptr<CQXTimeline> templateTimeline;
  // Declared last and therefore destroyed first, while the other fields still exist.
  CQXAssetDownloadHelper helper;

  CQXAbstractTimeline* Timeline(TimelineIndex index) const { return timelines[index]; }
  // Without an "ImageSet" timeline the view starts out as if it already showed a picture, so the
  // first one plays "ImageSwap" instead.
  TransitionState InitialState() const { return Timeline(kImageSet) != nullptr ? Placeholder : Image; }
  // The image node's mesh in the template's geometry, owned by the view alone.
  std::shared_ptr<CQXMesh> TemplateQuad() const { return templateMesh != nullptr ? QuadLike(*templateMesh) : nullptr; }
};

CQXImageView::CQXImageView() : m_priv(std::make_unique<Priv>()) {
  CQXAssetDownloadHelper& helper = m_priv->helper;
  helper.AssetDownloaded.Connect(*this, &CQXImageView::OnDownloadSucceeded);
  // The lambda turns the helper's failure type into the plain number that OnDownloadFailed takes.
  helper.DownloadFailed.Connect(*this, [this](CQXAssetDownloadHelper::FailureType type, const CQXUrl& url) {
    OnDownloadFailed(static_cast<int32_t>(type), url);
  });
  helper.DownloadCancelled.Connect(*this, &CQXImageView::OnDownloadCancelled);
}

// Cancels a running download and removes the label while the private data still exists.
CQXImageView::~CQXImageView() { ClearDownloadedImage(); }

// ---- Building ----

bool CQXImageView::Init() {
  if (!CQXSceneView::Init()) return false;
  Priv& p = *m_priv;
  CQXSceneNode* image = FindNode(CQXString("ImageNode"));
  if (image == nullptr) {
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Missing \"ImageNode\" node");
    return false;
  }
  // Captured before the node is given a mesh of its own below; Reset depends on these being the
  // authored parts.
  p.templateNinePatch = image->GetNinePatchBitmap();
  p.templateMesh = image->GetMesh();
  p.templateMaterial = image->GetMaterial(0);
  if (p.templateMesh == nullptr || p.templateMaterial == nullptr) {
    QX_LOG(
        kInitTag, CQXLogSeverity::Error,
        "\"ImageNode\" must be a renderable type (meaning it has a material and a mesh) such as an image or a " "solid. It is of type %s",
        image->GetTypedObject().typeInfo->GetName().GetCString());
    return false;
  }
  p.imageNode = image;
  // Scale modes write into the image node's mesh. With its own quad they leave the template mesh,
  // from which reference sizes and Reset are taken, unchanged.
  if (std::shared_ptr<CQXMesh> quad = p.TemplateQuad()) image->SetMesh(quad);

  CQXSceneNode* outgoing = FindNode(CQXString("ImageNode-Outgoing"));
  // A template may bring its own outgoing node. Otherwise one is made as a copy of the image node
  // and added at that node's index among the children.
  if (outgoing == nullptr) {
    auto made = std::make_unique<CQXSceneNode>(CQXString("ImageNode-Outgoing"));
    CopyNodeState(image, made.get());
    made->Init();
    outgoing = AddChild(std::move(made), IndexOfChild(image));
  }
  p.outgoingNode = outgoing;
  // Stays hidden until a swap starts.
  if (outgoing != nullptr) outgoing->Hide();

  CQXString value;
  if (GetProperty(CQXString("mipmapping"), &value)) {
    bool error = false;
    // A value that does not parse reports an error and counts as disabled.
    p.mipmapping = value.ToBool(&error);
    if (error) {
      QX_LOG(kImageViewTag, CQXLogSeverity::Error,
             "Unrecognized value for 'mipmapping' [%s], defaulting to 'disabled'.", value.GetCString());
      p.mipmapping = false;
    }
  }
  if (GetProperty(CQXString("scale-mode"), &value)) {
    // "original-size" is another name for "actual-size". Matching ignores case, and an unknown
    // text falls back to fill with a log entry.
    static const std::array<std::pair<const char*, ScaleMode>, 7> modes{
        {{"stretch", Stretch},
         {"fill", Fill},
         {"fill-with-overflow", FillWithOverflow},
         {"fit", Fit},
         {"actual-size", ActualSize},
         {"original-size", ActualSize},
         {"actual-size-with-overflow", ActualSizeWithOverflow}}};
    const CQXString lower = value.ToLower();
    p.scaleMode = Fill;
    bool known = false;
    for (const auto& [text, mode] : modes) {
      if (lower == text) {
        p.scaleMode = mode;
        known = true;
      }
    }
    if (!known)
      QX_LOG(kImageViewTag, CQXLogSeverity::Error, "Unrecognized value for 'scale-mode' [%s], defaulting to 'fill'.",
             value.GetCString());
  }
  if (GetProperty(CQXString("repeat-mode"), &value)) {
    static const std::array<std::pair<const char*, RepeatMode>, 4> modes{
        {{"none", None}, {"tile", Tile}, {"mirror", Mirror}, {"clamp", Clamp}}};
    const CQXString lower = value.ToLower();
    p.repeatMode = None;
    bool known = false;
    for (const auto& [text, mode] : modes) {
      if (lower == text) {
        p.repeatMode = mode;
        known = true;
      }
    }
    if (!known)
      QX_LOG(kImageViewTag, CQXLogSeverity::Error, "Unrecognized value for 'repeat-mode' [%s], defaulting to 'none'",
             value.GetCString());
  }

  const CQXAABB& box = p.templateMesh->GetBoundingBox();
  p.referenceWidth = box.GetWidth();
  p.referenceHeight = box.GetHeight();
  // Width over height. Scale modes compare it with the texture's own ratio to decide which axis
  // gets cropped, shrunk or repeated.
  p.referenceAspect = p.referenceWidth / p.referenceHeight;
  p.pivot = image->GetPivot();

  for (size_t i = 0; i < kTimelineCount; ++i) {
    p.timelines[i] = GetTimeline(CQXString(kMarkerNames[i]), Auto);
    // Every timeline that exists reports its end, so the outgoing node is brought up to date
    // whichever transition ran.
    if (p.timelines[i] != nullptr) p.timelines[i]->Completed.Connect(*this, &CQXImageView::OnTransitionCompleted);
  }
  p.state = p.InitialState();
  if (CQXAbstractTimeline* swap = p.Timeline(kImageSwap)) {
    if (outgoing != nullptr) {
      // The outgoing node is visible only while a swap runs: the start shows it and the end hides
      // it.
      swap->Started.Connect(*outgoing, &CQXSceneNode::Show);
      swap->Completed.Connect(*outgoing, &CQXSceneNode::Hide);
    }
    // Puts the animated values where a finished swap leaves them, so the first picture does not
    // start from the middle of an animation.
    swap->SeekToPercentage(1.0f);
  }
  // A view without a template, or with one of another kind, gets a null pointer from the cast and
  // goes without this timeline, which Reset uses to rewind.
  if (const auto* description = dynamic_cast<const CQXViewTemplate*>(
          GetTemplate() != nullptr ? GetTemplate()->GetTemplate().get() : nullptr)) {
    std::unique_ptr<CQXTimeline> timeline(description->CreateTimeline(this, 0u, 1u));
    if (timeline != nullptr) p.templateTimeline = std::move(timeline);
  }
  return true;
}

// ---- Pictures ----

void CQXImageView::SetImageUrl(const CQXUrl& url) {
  StoreImageUrl(url);
  CQXAssetDownloadHelper& helper = m_priv->helper;
  // Only one download runs at a time; the one for the previous address is given up before the new
  // one starts.
  if (helper.GetState() == CQXAbstractDownloadHelper::Downloading) helper.Cancel();
  helper.Start(url);
}

const CQXUrl& CQXImageView::GetImageUrl() const { return m_priv->url; }

void CQXImageView::StoreImageUrl(const CQXUrl& url) {
  if (url != m_priv->url) NotifyNodeObserver(QxNodeImageUrlChanged);
  m_priv->url = url;
}

CQXSceneNode* CQXImageView::GetImageNode() const { return m_priv->imageNode; }

void CQXImageView::OnDownloadSucceeded(const std::shared_ptr<CQXAsset>& asset, const CQXUrl& url) {
  // The file name marks a nine-patch, as in "button.9.png".
  const bool ninePatch = url.GetPath(true).EndsWith(".9.png");
  // The cast gives null for an asset that is no texture, and that case is reported as a failed
  // image.
  if (std::shared_ptr<CQXAssetTextureBase> texture = QxAssetCast<CQXAssetTextureBase>(asset)) {
    SetImageAsset(texture, ninePatch);
    return;
  }
  CQXString message("Asset download succeeded for url : ");
  message.Append(url.ToString(CQXUrl::All));
  message.Append(" but it is not a texture.");
  FailImage(message);
}

void CQXImageView::OnDownloadFailed(int32_t type, const CQXUrl& url) {
  CQXString message("Image download failed on image url: ");
  message.Append(url.ToString(CQXUrl::All));
  message.Append(" Failure Type:");
  message.Append(CQXString::FromValue(static_cast<uint32_t>(type)));
  FailImage(message);
}

void CQXImageView::OnDownloadCancelled(const CQXUrl& url) {
  QX_LOG(kImageViewTag, CQXLogSeverity::Info, "Image download cancelled for url[%s]",
         url.ToString(CQXUrl::All).GetCString());
}

// Handles both a failed download and an asset of the wrong kind. The image node keeps its
// material; only the state and the timelines change, and ImageFailed is emitted last with the
// text.
void CQXImageView::FailImage(const CQXString& message) {
  Priv& p = *m_priv;
  // Only a view still in its initial placeholder state goes to PlaceholderFailure; from the other
  // states a failure leads to Failure.
  const TransitionState next = p.state != Placeholder ? Failure : PlaceholderFailure;
  StopTransitions();
  CopyNodeState(p.imageNode, p.outgoingNode);
  PlayTransition(next);
  ImageFailed.Emit(message);
}

// A null asset still cancels a running download, removes the label and asks for a new layout, but
// leaves the picture, the state and the signals alone.
void CQXImageView::SetImageAsset(const std::shared_ptr<CQXAssetTextureBase>& asset, bool ninePatch) {
  Priv& p = *m_priv;
  ClearDownloadedImage();
  if (asset != nullptr) {
    // The outgoing node takes the picture shown until now before anything of the new one lands on
    // the image node, and keeps it while the transition runs.
    StopTransitions();
    CopyNodeState(p.imageNode, p.outgoingNode);
    if (p.imageNode != nullptr) {
      if (!ninePatch) {
        // A patch left from the previous picture has to go, because ApplyScaleMode skips
        // nine-patch nodes.
        if (p.imageNode->IsNinePatch()) p.imageNode->ClearNinePatch();
      } else if (auto texture = QxAssetCast<CQXAssetTexture>(std::shared_ptr<CQXAsset>(asset))) {
        const std::shared_ptr<CQXBitmap>& bitmap = texture->GetBitmap();
        if (CQXNPatchRegions::IsValidBitmap(bitmap)) p.imageNode->SetNinePatchBitmap(bitmap);
      }
      // A new material for each picture. After Reset the image node holds the template's own
      // material, and setting the texture on that one would destroy the picture Reset goes back
      // to.
      auto material = std::make_shared<CQXMaterial>();
      material->SetTexture(0, asset);
      material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
      p.imageNode->SetMaterial(material, 0);
    }
    // Sizes the incoming and the outgoing picture before the timeline starts, so the first frame
    // of the transition already has the right geometry.
    ApplyScaleModeToBoth();
    PlayTransition(Image);
    asset->SetMipmapping(p.mipmapping);
    // ClearDownloadedImage has removed the old label, so this does not stack a second one on top.
    if (!p.labelText.IsEmpty()) AddLabel();
    OnImageAssigned();
    ImageAssigned.Emit();
  }
  // Pictures differ in size, so a view with a layout has to be measured again.
  if (GetLayout() != nullptr) InvalidateLayout(LayoutMeasure);
}

// Builds a new label from the stored text settings and hands it to the view as a child. The size
// is read once here, so the view must have its size already.
void CQXImageView::AddLabel() {
  Priv& p = *m_priv;
  const glm::vec3 size = GetSize();
  auto label = std::make_unique<CQXBitmapTextSceneNode>();
  label->SetSceneManager(GetSceneManager());
  label->Init();
  label->SetText(p.labelText);
  label->SetFontSize(p.labelTextSize);
  label->SetTextColor(p.labelColor);
  label->SetTextDecoration(p.labelTextAttribute);
  label->SetHorizontalAlignment(2);
  label->SetMultiLine(true);
  label->SetEllipsis(1);
  // The text box takes 85 percent of the view on each axis. Starting at 7.5 percent of the width,
  // as set below, centres it: in a view 200 wide the box is 170 wide and begins at 15.
  label->SetTextBoxSize(static_cast<int32_t>(size.x * 0.85f), static_cast<int32_t>(size.y * 0.85f));
  CQXSceneNode* added = AddChild(std::move(label));
  if (added == nullptr) return;
  const glm::vec3 position = added->GetPosition();
  added->SetPosition(glm::vec3(size.x * 0.075f, position.y, position.z));
  // The tree owns the label from here on; the view keeps only the proxy and checks it before
  // removal.
  p.label = added->GetProxy();
}

// Clears what accompanies a picture, namely the running download and the label, but not the
// picture itself.
void CQXImageView::ClearDownloadedImage() {
  Priv& p = *m_priv;
  if (p.helper.GetState() == CQXAbstractDownloadHelper::Downloading) p.helper.Cancel();
  CQXSceneNode* label = p.label != nullptr ? p.label->GetNode() : nullptr;
  p.label.reset();
  if (label != nullptr && label->GetParent() != nullptr) {
    // RemoveChild hands ownership back, and the label is destroyed when this variable goes out of
    // scope.
    std::unique_ptr<CQXSceneNode> removed = label->GetParent()->RemoveChild(label);
  }
}

// ---- Transitions ----

void CQXImageView::StopTransitions() {
  for (CQXAbstractTimeline* timeline : m_priv->timelines) {
    if (timeline != nullptr && timeline->IsRunning()) timeline->Stop();
  }
}

// Lists the timelines that suit the change of state in order of preference and starts the first
// one that exists. From PlaceholderFailure to Image that is "ImageSetRecovery", else
// "ImageSetFailure" played backwards, else "ImageSet". Changes without a list, such as Failure to
// Failure, play nothing and log nothing.
void CQXImageView::PlayTransition(TransitionState next) {
  Priv& p = *m_priv;
  const TransitionState current = p.state;
  struct Choice {
    TimelineIndex index;
    bool reversed;
  };
  std::vector<Choice> choices;
  if (current == Placeholder && next == Image) {
    choices = {{kImageSet, false}};
  } else if (current == Placeholder && next == PlaceholderFailure) {
    choices = {{kImageSetFailure, false}};
  } else if (current == PlaceholderFailure && next == Image) {
    choices = {{kImageSetRecovery, false}, {kImageSetFailure, true}, {kImageSet, false}};
  } else if (current == Image && next == Image) {
    choices = {{kImageSwap, false}};
  } else if (current == Image && next == Failure) {
    choices = {{kImageSwapFailure, false}, {kImageSwapRecovery, true}};
  } else if (current == Failure && next == Image) {
    choices = {{kImageSwapRecovery, false}, {kImageSwapFailure, true}, {kImageSwap, false}};
  }
  CQXAbstractTimeline* chosen = nullptr;
  for (const Choice& choice : choices) {
    chosen = p.Timeline(choice.index);
    if (chosen != nullptr) {
      // Set for every start, because the same timeline may have run backwards the last time.
      chosen->SetReversed(choice.reversed);
      chosen->Start();
      break;
    }
  }
  if (chosen == nullptr && !choices.empty())
    QX_LOG(kImageViewTag, CQXLogSeverity::Debug, "Transition from %s to %s had no valid timeline.", StateName(current),
           StateName(next));
  // The state moves on even when no timeline was found, so the next change is chosen from what is
  // really shown.
  p.state = next;
}

// Once a transition is over the outgoing node takes on the current picture, ready to be the old
// one in the next swap.
void CQXImageView::OnTransitionCompleted() { CopyNodeState(m_priv->imageNode, m_priv->outgoingNode); }

CQXImageView::TransitionState CQXImageView::GetTransitionState() const { return m_priv->state; }

// Returns to the template's look without a transition or a signal. The stored address, the scale
// mode and the repeat mode are kept.
void CQXImageView::Reset() {
  Priv& p = *m_priv;
  ClearDownloadedImage();
  if (p.imageNode != nullptr) {
    if (p.templateNinePatch != nullptr) {
      p.imageNode->SetNinePatchBitmap(p.templateNinePatch);
    } else if (std::shared_ptr<CQXMesh> quad = p.TemplateQuad()) {
      p.imageNode->SetMesh(quad);
    }
    p.imageNode->SetMaterial(p.templateMaterial, 0);
    // Makes the outgoing node match, so the next transition does not start from the picture just
    // discarded.
    CopyNodeState(p.imageNode, p.outgoingNode);
  }
  // Rewinds what the timelines animated, which copying the picture back does not undo.
  if (p.templateTimeline != nullptr) p.templateTimeline->SeekToPercentage(0.0f);
  if (CQXAbstractTimeline* failure = p.Timeline(kImageSwapFailure)) failure->SeekToPercentage(0.0f);
  p.state = p.InitialState();
}

// ---- Scale and repeat ----

void CQXImageView::SetScaleMode(ScaleMode mode) {
  // The same mode again costs nothing and does not notify the observer.
  if (mode == m_priv->scaleMode) return;
  m_priv->scaleMode = mode;
  ApplyScaleModeToBoth();
  NotifyNodeObserver(QxNodeScaleModeChanged);
}

void CQXImageView::SetRepeatMode(RepeatMode mode) {
  if (mode == m_priv->repeatMode) return;
  m_priv->repeatMode = mode;
  ApplyScaleModeToBoth();
}

CQXImageView::ScaleMode CQXImageView::GetScaleMode() const { return m_priv->scaleMode; }
CQXImageView::RepeatMode CQXImageView::GetRepeatMode() const { return m_priv->repeatMode; }

void CQXImageView::SetMipmapping(bool mipmapping) {
  // Remembered for pictures set later and applied at once to the texture now on the image node, if
  // there is one.
  m_priv->mipmapping = mipmapping;
  CQXSceneNode* image = m_priv->imageNode;
  const std::shared_ptr<CQXMaterial> material = image != nullptr ? image->GetMaterial(0) : nullptr;
  if (const std::shared_ptr<CQXAssetTextureBase> texture = material != nullptr ? material->GetTexture(0) : nullptr)
    texture->SetMipmapping(mipmapping);
}

bool CQXImageView::IsMipmappingEnabled() const { return m_priv->mipmapping; }

// The label setters only store their values. AddLabel reads them when the next picture is set, so
// a label already on screen does not change.
void CQXImageView::SetLabelText(const CQXString& text) { m_priv->labelText = text; }
void CQXImageView::SetLabelColor(const CQXColor& color) { m_priv->labelColor = color; }
void CQXImageView::SetLabelTextSize(int32_t size) { m_priv->labelTextSize = size; }
void CQXImageView::SetLabelTextAttribute(int32_t attribute) { m_priv->labelTextAttribute = attribute; }

void CQXImageView::CheckRepeatTextureSize() {
  CQXSceneNode* image = m_priv->imageNode;
  const std::shared_ptr<CQXMaterial> material = image != nullptr ? image->GetMaterial(0) : nullptr;
  const std::shared_ptr<CQXAssetTextureBase> texture = material != nullptr ? material->GetTexture(0) : nullptr;
  if (texture == nullptr || (m_priv->repeatMode != Tile && m_priv->repeatMode != Mirror)) return;
  if (IsPowerOfTwo(texture->GetWidth()) && IsPowerOfTwo(texture->GetHeight())) return;
  QX_LOG(kImageViewTag, CQXLogSeverity::Warning,
        "Image repeat mode RepeatMode::Tile or RepeatMode::Mirror set with non-power-of-two texture size. The image "
        "may fail to render on some devices. It is recommended to use power-of-two texture sizes along with "
        "RepeatMode::Tile or RepeatMode::Mirror repeat modes.");
}

void CQXImageView::ApplyScaleModeToBoth() {
  ApplyScaleMode(m_priv->imageNode);
  ApplyScaleMode(m_priv->outgoingNode);
}

// Chooses the mesh size, the mesh offset and, where the picture is cropped or repeated, a texture
// matrix. A nine-patch node, or one without a texture, is left untouched. In the examples below a
// 400 by 100 texture (aspect 4) meets a 200 by 100 rectangle (A is 2).
void CQXImageView::ApplyScaleMode(CQXSceneNode* node) {
  if (node == nullptr || node->IsNinePatch()) return;
  const std::shared_ptr<CQXMaterial> material = node->GetMaterial(0);
  const std::shared_ptr<CQXAssetTextureBase> texture = material != nullptr ? material->GetTexture(0) : nullptr;
  if (texture == nullptr) return;
  const Priv& p = *m_priv;
  const float tw = static_cast<float>(texture->GetWidth());
  const float th = static_cast<float>(texture->GetHeight());
  const float aspect = tw / th;
  const float W = p.referenceWidth;
  const float H = p.referenceHeight;
  const float A = p.referenceAspect;
  const bool repeat = p.repeatMode != None;
  // The wrap mode sits on the texture, so it applies wherever this same texture is shown.
  texture->SetWrapMode(WrapModeOf(p.repeatMode), WrapModeOf(p.repeatMode));

  glm::vec2 size(tw, th);
  glm::vec2 offset(0.0f);
  glm::mat3 textureMatrix(1.0f);
  bool hasMatrix = false;
  // Scale s centred on the texture's middle, on axis 0 (u) or 1 (v).
  const auto centre = [&](int axis, float scale) {
    // Below 1 the scale crops, above 1 it repeats or runs past the edges. With 0.5 the shift is
    // 0.25 and the middle half, 0.25 to 0.75, shows; with 2 the shift is -0.5 and the range is
    // -0.5 to 1.5.
    textureMatrix[axis][axis] = scale;
    textureMatrix[2][axis] = (1.0f - scale) / 2.0f;
    hasMatrix = true;
  };
  switch (p.scaleMode) {
    case Stretch:
    case Fill: {
      // Both show the picture in the rectangle the template authored; Fill crops it to the
      // rectangle's aspect.
      size = glm::vec2(W, H);
      // Keeps the place the template gave the picture inside the view.
      if (p.templateMesh != nullptr) offset = glm::vec2(p.templateMesh->GetMatrix()[3]);
      if (p.scaleMode == Fill) {
        // Crops the axis on which the picture is relatively too long. In the example u is scaled
        // by 2 / 4, so the middle half of the width fills the rectangle undistorted.
        if (aspect > A) {
          centre(0, A / aspect);
        } else {
          centre(1, aspect / A);
        }
      }
      break;
    }
    case FillWithOverflow:
      // Covers the rectangle without cropping, so the mesh grows past it: the example becomes 400
      // by 100. The offset centres the mesh on the pivot, and a pivot at x = 100 puts its left
      // edge at -100.
      size = aspect > A ? glm::vec2(W * aspect / A, H) : glm::vec2(W, H * A / aspect);
      offset = glm::vec2(p.pivot) - size / 2.0f;
      break;
    case Fit:
      if (!repeat) {
        // Shrinks the mesh until the whole picture fits and splits the free space evenly: the
        // example becomes 200 by 50 with an offset of 25 in y.
        size = aspect > A ? glm::vec2(W, W / aspect) : glm::vec2(H * aspect, H);
        offset = (glm::vec2(W, H) - size) / 2.0f;
      } else {
        size = glm::vec2(W, H);
        // The mesh keeps the full rectangle and the free space is filled through the wrap mode. A
        // 100 by 100 texture in the same rectangle gets a u scale of 2, so two widths of it show.
        if (aspect <= A) {
          centre(0, A / aspect);
        } else {
          centre(1, aspect / A);
        }
      }
      break;
    case ActualSize:
      if (!repeat) {
        // One texel per unit. Where the texture is larger, the mesh stops at the rectangle and the
        // texture matrix crops around the middle: the example shows 200 of its 400 columns, a
        // scale of 0.5.
        size = glm::vec2(std::min(tw, W), std::min(th, H));
        offset = (glm::vec2(W, H) - size) / 2.0f;
        centre(0, size.x / tw);
        centre(1, size.y / th);
      } else {
        size = glm::vec2(W, H);
        // Here the mesh always fills the rectangle. The ratio crops a texture that is larger and
        // repeats one that is smaller.
        centre(0, W / tw);
        centre(1, H / th);
      }
      break;
    case ActualSizeWithOverflow: {
      const glm::vec2 texel(tw, th);
      const glm::vec2 extent(W, H);
      for (int axis = 0; axis < 2; ++axis) {
        // Decided for each axis by itself: a texture shorter than the rectangle is repeated across
        // it when repeating is on, and otherwise keeps its own length around the pivot, even
        // beyond the rectangle.
        if (repeat && extent[axis] > texel[axis]) {
          size[axis] = extent[axis];
          offset[axis] = 0.0f;
          centre(axis, extent[axis] / texel[axis]);
        } else {
          size[axis] = texel[axis];
          // Half the length is rounded down, so an odd texture size does not add half a unit to
          // the offset.
          offset[axis] = p.pivot[axis] - std::floor(texel[axis] / 2.0f);
        }
      }
      break;
    }
  }
  if (ResizeMesh(node, size.x, size.y)) {
    glm::mat4 matrix = node->GetMesh()->GetMatrix();
    // Written after ResizeMesh, which clears the offset.
    matrix[3][0] = offset.x;
    matrix[3][1] = offset.y;
    node->GetMesh()->SetMatrix(matrix);
  }
  // The texture is set again to pass the matrix along; modes that need none pass null.
  material->SetTexture(0, texture, hasMatrix ? &textureMatrix : nullptr);
  node->SetDirtyFlag(DirtyGeometry);
}

// ---- Layout ----

void CQXImageView::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  CQXSceneNode* image = m_priv->imageNode;
  if (GetLayout() != nullptr && m_priv->scaleMode == Fit && image != nullptr && image->GetMesh() != nullptr) {
    glm::mat4 matrix = image->GetMesh()->GetMatrix();
    // Fit centres the picture through the mesh offset. It is cleared first, so that the base class
    // measures without it.
    matrix[3][0] = 0.0f;
    matrix[3][1] = 0.0f;
    image->GetMesh()->SetMatrix(matrix);
  }
  CQXSceneView::Measure(x, y, z);
}

void CQXImageView::Arrange() {
  Priv& p = *m_priv;
  CQXSceneNode* image = p.imageNode;
  bool resized = false;
  if (GetLayout() != nullptr && image != nullptr) {
    // Compared before the base class arranges the view, since arranging can change the very size
    // being tested.
    const glm::vec3 difference = glm::abs(image->GetSize() - image->GetMeasuredSize());
    resized = difference.x >= FLT_EPSILON || difference.y >= FLT_EPSILON || difference.z >= FLT_EPSILON;
  }
  const std::shared_ptr<CQXMesh> mesh = image != nullptr ? image->GetMesh() : nullptr;
  if (mesh != nullptr) {
    // The picture's offset stays out of the arranged position.
    glm::mat4 matrix = mesh->GetMatrix();
    const glm::vec4 saved = matrix[3];
    matrix[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    mesh->SetMatrix(matrix);
    CQXSceneView::Arrange();
    // Read again because arranging may have written a new size into the matrix; only the offset
    // column is put back.
    matrix = mesh->GetMatrix();
    matrix[3] = saved;
    mesh->SetMatrix(matrix);
  } else {
    CQXSceneView::Arrange();
  }
  // The layout gave the image node another size, so that size becomes the rectangle pictures are
  // fitted into.
  if (resized) {
    const glm::vec3& size = image->GetSize();
    p.referenceWidth = size.x;
    p.referenceHeight = size.y;
    p.referenceAspect = size.x / size.y;
    if (p.templateMesh != nullptr) {
      glm::mat4 matrix = p.templateMesh->GetMatrix();
      // The template mesh follows the new size but keeps its authored offset, so a quad that Reset
      // makes from it fits the arranged view.
      matrix[0][0] = size.x;
      matrix[1][1] = size.y;
      p.templateMesh->SetMatrix(matrix);
    }
    // Comes after the reference numbers are updated, since both nodes are fitted from them; it
    // also replaces the offset restored above.
    ApplyScaleModeToBoth();
  }
}
