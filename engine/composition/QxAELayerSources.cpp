// The sources of a composition: what backs each one (a nested template, a texture, a one-pixel
// colour texture, a font), and the content and masks layers get from them.

#include <string>

#include "asset/core/QxAssetLocator.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAELayerUtilities.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxTexturedMaterial.h"
#include "scene/nodes/QxSpriteSceneNode.h"
#include "text/QxTextEngine.h"
#include "view/QxViewTemplate.h"

namespace CQXAEFilterUtilities {

namespace {

// Reads the layout's source messages into a SourceList and later uses those records to dress the
// nodes. LoadSources runs first and decides by source type which asset backs a record; FindSource
// then matches a layer to its record by id, SetSourceContent puts mesh and material on the node,
// and ApplyMasks looks up mask records by their separate id. Named textures and templates are
// looked up in the shared asset manager before new ones are made, so sources of one name can share
// an asset. A failed source can still leave a record, so code that reads records has to expect a
// null asset.
constexpr const char* kAELayerSourcesTag = "QxAEFilterUtilities";

void Log(CQXLogSeverity severity, const char* format, const std::string& argument) {
  QX_LOG(kAELayerSourcesTag, severity, format, argument.c_str());
}

// Without asset services there is no manager: FindAsset then returns null and AddAsset false, so
// callers treat that like a missing or refused asset.
CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

std::shared_ptr<CQXAsset> FindAsset(const std::string& name) {
  CQXAssetManager* manager = AssetManager();
  return manager != nullptr ? manager->GetAsset(CQXString(name)) : nullptr;
}

bool AddAsset(const std::shared_ptr<CQXAsset>& asset) {
  CQXAssetManager* manager = AssetManager();
  return manager != nullptr && manager->AddAsset(asset);
}

CQXColor ToColor(const aefilter::AEColor& color) {
  return CQXColor(static_cast<float>(color.red()), static_cast<float>(color.green()), static_cast<float>(color.blue()),
                  static_cast<float>(color.alpha()));
}

// A font's file must lie inside the asset folder: no absolute path, no ".." segment.
bool IsInsideAssets(const std::string& fileName) {
  // Segments are compared whole: "fonts/../a.ttf" splits into "fonts", ".." and "a.ttf" and is
  // refused, while "a..b.ttf" passes as one segment.
  if (!fileName.empty() && fileName.front() == '/') return false;
  size_t begin = 0;
  // After a trailing slash begin equals the size; the last segment is then empty, which substr
  // allows, and the loop ends there.
  while (begin <= fileName.size()) {
    const size_t end = fileName.find('/', begin);
    const std::string segment = fileName.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (segment == "..") return false;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return true;
}

// The texture of a texture source named name: the asset manager's texture of that name, else one
// loaded as type and added. Empty (logged) when none can be had; a texture the manager refuses is
// not used.
std::shared_ptr<CQXAssetTextureBase> SourceTexture(const std::string& name, const CQXRuntimeTypeInfo& type,
                                                   bool loadNow, const char* addFailure) {
  // The cast also fails for an asset of that name that is no texture; a new texture is then made
  // and offered to the manager.
  if (std::shared_ptr<CQXAssetTextureBase> shared = QxAssetCast<CQXAssetTextureBase>(FindAsset(name))) return shared;
  std::shared_ptr<CQXAssetTextureBase> texture = CQXTextureFactory::CreateTexture(type, CQXString(name));
  if (texture == nullptr) {
    Log(CQXLogSeverity::Error, "Failed to create AE texture asset [%s]", name);
    return nullptr;
  }
  texture->SetName(CQXString(name));
  // With loadNow the texture is loaded before it is added, so one that fails to load never reaches
  // the manager. addFailure serves both failures and is a format string for Log, with one %s for
  // the name.
  if ((loadNow && !texture->Load()) || !AddAsset(texture)) {
    Log(CQXLogSeverity::Fatal, addFailure, name);
    return nullptr;
  }
  return texture;
}

void LoadFont(const aefilter::AESource& source) {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  const CQXString name(source.name());
  // -1 stands for no font, here and in AddFont below, so a font the engine already knows under
  // this name is not loaded twice.
  if (engine == nullptr || engine->GetFontIdByName(name) != -1) return;
  if (!IsInsideAssets(source.file_name())) {
    QX_LOG(kAELayerSourcesTag, CQXLogSeverity::Error, "Font file [%s] of font [%s] is outside the asset folder.",
           source.file_name().c_str(), source.name().c_str());
    return;
  }
  // The assets path and the file name are joined as they stand.
  const CQXString path = CQXAssetLocator::GetDefault().GetAssetsPath() + CQXString(source.file_name());
  if (engine->AddFont(path, name, CQXString(source.style_name())) == -1)
    Log(CQXLogSeverity::Error, "Loading font [%s] has failed.", source.name());
}

std::shared_ptr<CQXMesh> QuadMesh(float width, float height) {
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  return factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(width, height)) : nullptr;
}

void SetSpriteContent(CQXSceneNode* node, const SourceRecord& record) {
  auto* sprite = QxRuntimeCast<CQXSpriteSceneNode>(node);
  const std::shared_ptr<CQXAssetTexture> texture = QxAssetCast<CQXAssetTexture>(record.asset);
  if (sprite == nullptr || texture == nullptr) return;
  auto sheet = std::make_unique<CQXTexturedMaterial>(texture, record.width, record.height);
  // The sheet is moved into the sprite below, so the pointer and the frame count are taken first;
  // sheetPtr relies on the sprite keeping the sheet alive.
  CQXTexturedMaterial* sheetPtr = sheet.get();
  const int32_t cells = sheet->GetFrameCount();
  sprite->AddTexturedMaterial(std::move(sheet));
  // A downloaded composition's counts are not trusted: no rate to divide by, no frame list sized
  // by one field, no frame past the sheet.
  if (record.framesPerSecond <= 0 || record.frameCount <= 0 || record.frameCount > cells) {
    // A sheet of 12 cells with a count of 16 comes here and shows the sheet's own mesh and
    // material; a count of 12 at a positive rate goes on and plays frames 0 to 11.
    QX_LOG(kAELayerSourcesTag, CQXLogSeverity::Warning,
           "Sprite source [%s] has %d frames at %d fps for a sheet of %d frames; it is shown without an animation.",
           record.asset->GetName().GetCString(), record.frameCount, record.framesPerSecond, cells);
    sprite->SetMaterial(sheetPtr->GetMaterial(), 0);
    sprite->SetMesh(sheetPtr->GetMesh());
    return;
  }
  auto animation = std::make_unique<CQXSpriteSceneNode::SpriteAnimation>();
  animation->material = sheetPtr;
  animation->frames.reserve(static_cast<size_t>(record.frameCount));
  for (int32_t frame = 0; frame < record.frameCount; ++frame) animation->frames.push_back(frame);
  animation->framesPerSecond = static_cast<uint32_t>(record.framesPerSecond);
  animation->repeatCount = record.loopCount;
  if (!sprite->AddAnimation(std::move(animation))) return;
  sprite->SetCurrentAnimation(0);
  sprite->Play();
}

}  // namespace

const CQXRuntimeTypeInfo& GetAssetTypeForSource(int32_t sourceType) {
  // Types without a case, fonts and null sources among them, get the base asset type. LoadSources
  // asks this for images, N-patches and sprites; its mask case passes the type directly.
  switch (sourceType) {
    case aefilter::AE_COMP_SRC:
      return CQXAssetViewTemplate::GetClassTypeInfo();
    case aefilter::AE_IMAGE_SRC:
    case aefilter::AE_IMAGE_NPATCH_SRC:
    case aefilter::AE_MASK_SRC:
    case aefilter::AE_SPRITE_SRC:
      return CQXAssetTextureBase::GetClassTypeInfo();
    case aefilter::AE_SOLID_SRC:
      return CQXAssetTexture::GetClassTypeInfo();
    default:
      return CQXAsset::GetClassTypeInfo();
  }
}

// The catalogue a template path names, when it is a catalogue path of a catalogue the asset
// manager holds.
std::shared_ptr<CQXAbstractRemoteAssetCatalog> TemplateCatalog(const CQXString& templatePath) {
  uint64_t id = 0;
  // The two calls run in this order by short circuit, and id is used only after GetCatalogID has
  // reported success.
  if (!CQXAbstractRemoteAssetCatalog::IsCatalogPath(templatePath) ||
      !CQXAbstractRemoteAssetCatalog::GetCatalogID(templatePath, &id)) {
    return nullptr;
  }
  CQXAssetManager* manager = AssetManager();
  return manager != nullptr ? manager->GetRemoteCatalog(id) : nullptr;
}

void LoadSources(const aefilter::AELayout& layout, SourceList& sources, const CQXString& templatePath) {
  // A template of a remote catalogue names its sources inside that catalogue.
  const std::shared_ptr<CQXAbstractRemoteAssetCatalog> catalog = TemplateCatalog(templatePath);
  for (const aefilter::AESource& source : layout.sources()) {
    // Inside a catalogue the name becomes the path the catalogue gives for it, and that path is
    // then the key in the asset manager. An empty name stays empty, so the test for it below still
    // works.
    const std::string name = catalog != nullptr && !source.name().empty()
                                 ? catalog->GetRelativePath(CQXString(source.name())).GetStdString()
                                 : source.name();
    SourceRecord record;
    record.sourceType = source.srctype();
    record.width = source.has_width() ? static_cast<float>(source.width()) : 0.0f;
    record.height = source.has_height() ? static_cast<float>(source.height()) : 0.0f;
    record.hasId = true;
    record.id = source.uid();
    // In this switch break leads to push_back, while continue goes to the next source and leaves
    // no record. Fonts, unknown types and images without a name leave none; CreateLayerNodes
    // treats a layer whose source has no record as one without a source.
    switch (source.srctype()) {
      case aefilter::AE_COMP_SRC: {
        std::shared_ptr<CQXAssetViewTemplate> asset = QxAssetCast<CQXAssetViewTemplate>(FindAsset(name));
        if (asset == nullptr) {
          asset = CQXViewTemplate::CreateTemplateAsset(CQXString(name));
          asset->SetName(CQXString(name));
          // A template the manager refuses is not used. The record is still stored with a null
          // asset, for which CreateCompositionView falls back to a plain view.
          if (!AddAsset(asset)) {
            Log(CQXLogSeverity::Fatal, "Failed to add AE view template asset [%s] to asset management.", name);
            asset.reset();
          }
        }
        record.asset = asset;
        break;
      }
      case aefilter::AE_IMAGE_SRC:
      case aefilter::AE_IMAGE_NPATCH_SRC:
      case aefilter::AE_SPRITE_SRC:
        if (name.empty()) continue;
        if (source.srctype() == aefilter::AE_SPRITE_SRC) {
          if (source.has_numberofframes()) record.frameCount = source.numberofframes();
          if (source.has_fps()) record.framesPerSecond = source.fps();
          if (source.has_loops()) record.loopCount = source.loops();
        }
        // The texture is not loaded at this point; PrepareAsset looks after that when a layer uses
        // it. A null result is stored as well: an image layer on it is logged and yields no node.
        record.asset = SourceTexture(name, GetAssetTypeForSource(source.srctype()), false,
                                     "Failed to add AE texture asset [%s] to asset management");
        break;
      case aefilter::AE_SOLID_SRC:
        // Solids of one colour share one one-pixel texture named by the colour; the solid's own
        // name is no image to load.
        record.color = ToColor(source.color());
        record.asset = CQXTextureFactory::CreateColorTexture(record.color);
        if (record.asset == nullptr)
          Log(CQXLogSeverity::Fatal, "Failed to add solid AE texture asset [%s] to asset management.", name);
        break;
      // The record holds no asset, but its type is what CreateSourceNode needs to tell an
      // adjustment layer from a plain one.
      case aefilter::AE_NULL_SRC:
      case aefilter::AE_ADJUSTMENT_SRC:
        break;
      case aefilter::AE_MASK_SRC:
        // Clearing hasId keeps FindSource from giving a mask to a layer as its content, even when
        // the numbers are equal. ApplyMasks searches by hasMaskId and maskId instead.
        record.hasId = false;
        record.hasMaskId = true;
        record.maskId = source.uid();
        record.asset = SourceTexture(name, CQXAssetTextureBase::GetClassTypeInfo(), true,
                                     "Failed to load and add mask AE texture asset [%s] to asset management.");
        break;
      case aefilter::AE_FONT_SRC:
        LoadFont(source);
        continue;
      default:
        continue;
    }
    sources.push_back(std::move(record));
  }
}

// The first record with the id wins. The pointer leads into sources, so it is good only until the
// list is changed.
const SourceRecord* FindSource(const aefilter::AELayer& layer, const SourceList& sources) {
  for (const SourceRecord& record : sources)
    if (record.hasId && record.id == layer.sourceid()) return &record;
  return nullptr;
}

void SetSourceContent(CQXSceneNode* node, int32_t sourceType, const SourceRecord& record) {
  if (node == nullptr) return;
  switch (sourceType) {
    case aefilter::AE_IMAGE_SRC:
    case aefilter::AE_SOLID_SRC: {
      auto material = std::make_shared<CQXMaterial>();
      // Without a texture the size stays zero and the quad is asked for with no area; the material
      // still gets its shader program.
      glm::vec2 size(0.0f);
      if (const std::shared_ptr<CQXAssetTextureBase> texture = QxAssetCast<CQXAssetTextureBase>(record.asset)) {
        material->SetTexture(0, texture);
        // No texture class reports a known size before it is drawn: the source's size counts.
        size = glm::vec2(record.width, record.height);
      }
      const std::shared_ptr<CQXMesh> quad = QuadMesh(size.x, size.y);
      material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
      node->SetMesh(quad);
      node->SetMaterial(material, 0);
      break;
    }
    case aefilter::AE_IMAGE_NPATCH_SRC: {
      const std::shared_ptr<CQXAssetTexture> texture = QxAssetCast<CQXAssetTexture>(record.asset);
      // This case needs the bitmap of a CQXAssetTexture; with another kind of asset, or none, the
      // node's mesh and material are left as they were.
      if (texture == nullptr) return;
      auto material = std::make_shared<CQXMaterial>();
      material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
      node->SetMaterial(material, 0);
      material->SetTexture(0, texture);
      // Success ends here. On failure the same material, already on the node, gets another
      // texture, and a plain quad of the source's size serves as the mesh.
      if (node->SetNinePatchBitmap(texture->GetBitmap())) return;
      QX_LOG(kAELayerSourcesTag, CQXLogSeverity::Warning,
             "Failed to init N-Patch asset. A checkerboard pattern will be created as a placeholder.");
      material->SetTexture(0, QxSystemAssets::CHECKERBOARD_TEXTURE.GetSystemAsset());
      node->SetMesh(QuadMesh(record.width, record.height));
      break;
    }
    case aefilter::AE_SPRITE_SRC:
      SetSpriteContent(node, record);
      break;
    default:
      break;
  }
}

void ApplyMasks(const aefilter::AELayer& layer, CQXSceneNode* node, const SourceList& sources) {
  if (node == nullptr) return;
  for (const aefilter::AEMask& maskMessage : layer.mask()) {
    auto mask = std::make_unique<CQXMask>();
    for (const SourceRecord& record : sources) {
      // The first record with the mask id is used. A mask that finds none is still added to the
      // node, just with no texture set, so the node gets one mask for each mask message.
      if (!record.hasMaskId || record.maskId != maskMessage.mask_source_id()) continue;
      mask->SetTexture(QxAssetCast<CQXAssetTexture>(record.asset));
      break;
    }
    node->AddMask(std::move(mask));
  }
}

}  // namespace CQXAEFilterUtilities
