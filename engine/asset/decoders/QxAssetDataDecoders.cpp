/*
 * Builds data assets from files or memory blocks and refills existing ones in place. Except for
 * videos, a decode makes a fresh asset and hands it through Make to a Fill function, while a
 * reload casts the shared asset to its concrete type and calls the same Fill function, so both
 * routes parse alike. The Fill functions read and check first and change the asset last, so a
 * failed read leaves a reloaded asset with its former content. Templates reach further than their
 * own data: filling one also finds or loads its companion timeline source through the asset
 * services.
 */
#include "asset/decoders/QxAssetDataDecoders.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetVideo.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "asset/decoders/QxCompositionReader.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/string/QxParsingError.h"
#include "foundation/string/QxTranslation.h"

QX_RTTI_REGISTER(CQXAssetDecoderJSON);
QX_RTTI_REGISTER(CQXAssetDecoderShaderObject);
QX_RTTI_REGISTER(CQXAssetDecoderScript);
QX_RTTI_REGISTER(CQXAssetDecoderTemplate);
QX_RTTI_REGISTER(CQXAssetDecoderTimelineSource);
QX_RTTI_REGISTER(CQXAssetDecoderTranslation);
QX_RTTI_REGISTER(CQXAssetDecoderVideo);

namespace {

constexpr const char* kShaderTag = "CQXAssetDecoderShaderObject";

// A file's bytes in a malloc'd buffer with one terminating zero the count leaves out; null when
// the file cannot be read.
struct FileBytes {
  // Owned by this struct and released with free, so it must come from malloc. Pass the struct by
  // reference, as ReadFile does: a copy would free the same buffer a second time.
  char* bytes = nullptr;
  // Bytes of content only: a three-byte file gives 3, although the buffer holds a fourth, zero
  // byte.
  size_t count = 0;
  ~FileBytes() { std::free(bytes); }
};

// Opens and reads the whole file; false when it cannot be opened or read.
bool ReadFile(const CQXString& path, FileBytes& out, bool* opened = nullptr) {
  FILE* file = QxOpenFile(path, "rb");
  // Set before the early return, so a caller that gets false can tell a file that would not open
  // from one that opened but could not be read. FillShaderFromPath picks its log message by this.
  if (opened != nullptr) *opened = file != nullptr;
  if (file == nullptr) return false;
  out.bytes = CQXFile::ReadWholeFile(file, out.count, 0);
  // Closed before the result is looked at, so the handle is released whether or not the read
  // worked.
  QxCloseFile(file);
  return out.bytes != nullptr;
}

// The asset a decode-from-path or decode-from-memory fills: returned only when filling worked.
template <class Asset, class Fill>
std::shared_ptr<CQXAsset> Make(std::shared_ptr<Asset> asset, Fill&& fill) {
  // The fill runs to its end before Make returns, which is why the callers' lambdas may capture
  // their arguments by reference. On failure the half-made asset loses its only owner here unless
  // the fill stored it elsewhere, and the caller sees null.
  return fill(asset) ? asset : nullptr;
}

// The six characters that isspace accepts in the C locale, tested directly so that the result
// depends on neither the current locale nor the sign of char. A zero byte is not blank.
bool IsBlank(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

// ---- JSON ----

namespace {

// The flag chooses the source: the block, or the file at the asset's own path, in which case data
// and size are ignored. An asset filled from a file must therefore have its path before this is
// called.
bool FillJSON(CQXAssetJSON& asset, const uint8_t* data, size_t size, bool fromMemory) {
  CQXParsingError error;
  std::shared_ptr<rapidjson::Document> document;
  if (fromMemory) {
    document = std::make_shared<rapidjson::Document>();
    // A null block is parsed as zero characters whatever size says, so the parser is never told to
    // read through a null pointer.
    CQXRapidJSONUtility::ParseJson(reinterpret_cast<const char*>(data), data != nullptr ? size : 0, *document, error);
  } else {
    document = CQXRapidJSONUtility::CreateJsonDocumentFromJsonFile(asset.GetPath(), error);
  }
  // Both branches report through the same error object, and code 0 means success. The test stands
  // before SetDocument, so a reload that meets broken JSON keeps the document the asset already
  // had.
  if (error.GetCode() != 0) {
    QX_LOG("CQXAssetDecoderJSON", CQXLogSeverity::Debug, "Failed to parse JSON. Error: %s.",
           error.GetMessage().GetCString());
    return false;
  }
  asset.SetDocument(document);
  return true;
}

}  // namespace

CQXAssetDecoderJSON::CQXAssetDecoderJSON() : CQXAssetDecoder(CQXAssetJSON::GetClassTypeInfo()) {
  SetExtensions({"json"});
}
CQXAssetDecoderJSON::~CQXAssetDecoderJSON() = default;

// A cheap look at the two ends, not a parse: " [1, 2]\n" has '[' at index 1 and ']' at index 6 and
// is accepted, while a bare value such as 42 is not, nor is "{}" followed by a zero byte. What
// lies between the ends is checked only when the block is decoded.
bool CQXAssetDecoderJSON::CanDecode(const uint8_t* data, size_t size) const {
  if (data == nullptr) return false;
  size_t first = 0;
  while (first < size && IsBlank(data[first])) ++first;
  size_t last = size;
  while (last > first && IsBlank(data[last - 1])) --last;
  // An empty or wholly blank block leaves first equal to last, and for size 0 the read of
  // data[last - 1] below would fall before the block. A single bracket is one byte long and stops
  // here too.
  if (last - first < 2) return false;
  const uint8_t open = data[first];
  const uint8_t close = data[last - 1];
  return (open == '{' && close == '}') || (open == '[' && close == ']');
}

// This is where parameters are turned away: the decode functions leave that argument unnamed and
// would ignore it without a word.
bool CQXAssetDecoderJSON::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderJSON::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                              CQXTaskBase*) {
  // The path goes into the asset's constructor because FillJSON takes it from the asset, not from
  // an argument.
  return Make(std::make_shared<CQXAssetJSON>(path, false),
              [](const std::shared_ptr<CQXAssetJSON>& asset) { return FillJSON(*asset, nullptr, 0, false); });
}

std::shared_ptr<CQXAsset> CQXAssetDecoderJSON::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                const CQXAssetLoadParams*, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetJSON>(),
              [&](const std::shared_ptr<CQXAssetJSON>& asset) { return FillJSON(*asset, data, size, true); });
}

// Refills the object that the caller already shares, so other holders of the same asset see the
// new document without fetching it again. An asset of another type makes the cast null and the
// reload fails without touching it.
bool CQXAssetDecoderJSON::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetJSON> json = QxAssetCast<CQXAssetJSON>(asset);
  return json != nullptr && FillJSON(*json, nullptr, 0, false);
}

bool CQXAssetDecoderJSON::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                           CQXTaskBase*) {
  const std::shared_ptr<CQXAssetJSON> json = QxAssetCast<CQXAssetJSON>(asset);
  return json != nullptr && FillJSON(*json, data, size, true);
}

// ---- Shader objects ----

namespace {

// Gives null both for missing parameters and for parameters of another type, so callers have one
// case to test. The runtime type must be checked first because static_cast does no checking of its
// own.
const CQXShaderObjectAssetLoadParams* ShaderParams(const CQXAssetLoadParams* params) {
  if (params == nullptr || !params->GetRuntimeTypeInfo().IsA(&CQXShaderObjectAssetLoadParams::GetClassTypeInfo())) {
    return nullptr;
  }
  return static_cast<const CQXShaderObjectAssetLoadParams*>(params);
}

// All refusals come before the first setter, so a failed call changes nothing in the asset. A null
// block is not a refusal: with the right parameters and a size that fits 32 bits it succeeds with
// zero bytes of code.
bool FillShaderFromMemory(CQXAssetShaderObject& asset, const uint8_t* data, size_t size,
                          const CQXAssetLoadParams* params) {
  const CQXShaderObjectAssetLoadParams* shader = ShaderParams(params);
  if (shader == nullptr) {
    QX_LOG(kShaderTag, CQXLogSeverity::Error,
           "Failed to decode shader object memory buffer without decoding parameters");
    return false;
  }
  // The asset counts its code in 32 bits.
  if (size > UINT32_MAX) return false;
  // The stage and the form of the code come from the parameters alone; neither the bytes nor the
  // file's extension is consulted.
  asset.SetShaderType(shader->GetShaderType());
  // Each fill from a block clears the mark, so an asset first read from a file and later reloaded
  // from memory no longer counts as read from disk.
  asset.SetFromDisk(false);
  asset.SetCode(data, data != nullptr ? static_cast<uint32_t>(size) : 0, shader->GetCodeType());
  return true;
}

// The parameters are tested before the file is touched, which spares a pointless read and gives a
// message that names the path. The block version tests them again for callers that come to it
// directly.
bool FillShaderFromPath(CQXAssetShaderObject& asset, const CQXString& path, const CQXAssetLoadParams* params) {
  if (ShaderParams(params) == nullptr) {
    QX_LOG(kShaderTag, CQXLogSeverity::Error, "Could not decode shader object file [%s] without decoding parameters.",
           path.GetCString());
    return false;
  }
  // Freed when this function returns, by whichever exit, so the bytes are valid only during the
  // calls below.
  FileBytes file;
  bool opened = false;
  if (!ReadFile(path, file, &opened)) {
    QX_LOG(kShaderTag, CQXLogSeverity::Error, opened ? "Could not read file [%s]" : "Could not open file [%s]",
           path.GetCString());
    return false;
  }
  if (!FillShaderFromMemory(asset, reinterpret_cast<const uint8_t*>(file.bytes), file.count, params)) return false;
  // Must follow the fill, which sets the same mark to false; in the opposite order a shader read
  // from a file would end up marked as coming from memory.
  asset.SetFromDisk(true);
  return true;
}

}  // namespace

CQXAssetDecoderShaderObject::CQXAssetDecoderShaderObject() : CQXAssetDecoder(CQXAssetShaderObject::GetClassTypeInfo()) {
  SetExtensions({"vert", "frag"});
}
CQXAssetDecoderShaderObject::~CQXAssetDecoderShaderObject() = default;

// Nothing in the bytes is tested, so acceptance here promises little: the real gate is the load
// parameters, without which the fill refuses the block.
bool CQXAssetDecoderShaderObject::CanDecode(const uint8_t*, size_t) const { return true; }

bool CQXAssetDecoderShaderObject::SupportsLoadParams(const CQXAssetLoadParams* params) const {
  return ShaderParams(params) != nullptr;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderShaderObject::DecodeFromPath(const CQXString& path,
                                                                      const CQXAssetLoadParams* params, CQXTaskBase*) {
  std::shared_ptr<CQXAsset> asset = Make(
      std::make_shared<CQXAssetShaderObject>(),
      [&](const std::shared_ptr<CQXAssetShaderObject>& shader) { return FillShaderFromPath(*shader, path, params); });
  // Logged in addition to the fill's own message: the fill names the cause, this line the decode
  // that failed because of it.
  if (asset == nullptr) {
    QX_LOG(kShaderTag, CQXLogSeverity::Error, "Could not decode shader object file [%s]", path.GetCString());
  }
  return asset;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderShaderObject::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                        const CQXAssetLoadParams* params,
                                                                        CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetShaderObject>(), [&](const std::shared_ptr<CQXAssetShaderObject>& shader) {
    return FillShaderFromMemory(*shader, data, size, params);
  });
}

bool CQXAssetDecoderShaderObject::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetShaderObject> shader = QxAssetCast<CQXAssetShaderObject>(asset);
  // A reload is given no path or parameters, so both are taken from the asset. An asset that
  // carries no shader parameters cannot be reloaded and fails in the fill with an error logged.
  return shader != nullptr && FillShaderFromPath(*shader, shader->GetPath(), shader->GetLoadParams());
}

bool CQXAssetDecoderShaderObject::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data,
                                                   size_t size, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetShaderObject> shader = QxAssetCast<CQXAssetShaderObject>(asset);
  return shader != nullptr && FillShaderFromMemory(*shader, data, size, shader->GetLoadParams());
}

// ---- Scripts ----

namespace {

// The size is checked before the narrowing cast, since 4294967296 + 5 bytes would otherwise turn
// into a text of 5. A null block within that limit is not a failure and gives an empty script.
bool FillScript(CQXAssetScript& asset, const uint8_t* data, size_t size) {
  // CQXString counts its bytes in 32 bits.
  if (size > UINT32_MAX) return false;
  asset.SetText(data != nullptr ? CQXString(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size))
                                : CQXString());
  return true;
}

bool FillScriptFromPath(CQXAssetScript& asset, const CQXString& path) {
  FileBytes file;
  // The fill runs only when the read worked, so a missing file leaves the present text alone. The
  // buffer is freed on return, after the text has been set.
  return ReadFile(path, file) && FillScript(asset, reinterpret_cast<const uint8_t*>(file.bytes), file.count);
}

}  // namespace

CQXAssetDecoderScript::CQXAssetDecoderScript() : CQXAssetDecoder(CQXAssetScript::GetClassTypeInfo()) {
  SetExtensions({"js"});
}
CQXAssetDecoderScript::~CQXAssetDecoderScript() = default;

// Concerns recognition only: DecodeFromMemory does not ask this function and still takes a block
// from a caller that has chosen this decoder.
bool CQXAssetDecoderScript::CanDecode(const uint8_t*, size_t) const { return false; }

bool CQXAssetDecoderScript::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderScript::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                                CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetScript>(path, false),
              [&](const std::shared_ptr<CQXAssetScript>& asset) { return FillScriptFromPath(*asset, path); });
}

std::shared_ptr<CQXAsset> CQXAssetDecoderScript::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                  const CQXAssetLoadParams*, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetScript>(),
              [&](const std::shared_ptr<CQXAssetScript>& asset) { return FillScript(*asset, data, size); });
}

bool CQXAssetDecoderScript::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetScript> script = QxAssetCast<CQXAssetScript>(asset);
  // The file is the one at the asset's stored path, so a script decoded from memory needs a path
  // set on it before this can find anything.
  return script != nullptr && FillScriptFromPath(*script, script->GetPath());
}

bool CQXAssetDecoderScript::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                             CQXTaskBase*) {
  const std::shared_ptr<CQXAssetScript> script = QxAssetCast<CQXAssetScript>(asset);
  return script != nullptr && FillScript(*script, data, size);
}

// ---- View templates ----

namespace {

constexpr const char* kTemplateTag = "CQXAssetDecoderTemplate";

// The template's companion: the timeline source of the template's path with ".timeline" in place
// of everything from its last ".". Reused from the asset manager, else loaded and registered
// there, so that templates sharing a timeline share one source.
void AttachTimelineSource(IQXViewTemplate& viewTemplate, const CQXString& templatePath) {
  // For example, "ui/menu.layout" loses ".layout" and becomes "ui/menu.timeline"; a name without a
  // dot, such as "menu", only gains the suffix.
  std::string name = templatePath.GetStdString();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".timeline";
  const CQXString timelineName(name);

  // The services, the manager and the loader may each be absent. Without a manager the lookup is
  // skipped and a loaded source is not registered; without a loader only an already managed source
  // can be found.
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  // The lookup comes before the load, so a managed source is shared as it stands and its file is
  // not read again when a template is reloaded.
  std::shared_ptr<CQXAssetTimelineSource> source =
      manager != nullptr ? QxAssetCast<CQXAssetTimelineSource>(manager->GetAsset(timelineName)) : nullptr;
  if (source != nullptr) {
    QX_LOG(kTemplateTag, CQXLogSeverity::Debug, "Reusing existing timeline source [%s]", timelineName.GetCString());
  } else {
    CQXAssetLoader* loader = services != nullptr ? services->GetAssetLoader() : nullptr;
    if (loader != nullptr) {
      source = QxAssetCast<CQXAssetTimelineSource>(
          loader->LoadFromPath(CQXAssetTimelineSource::GetClassTypeInfo(), timelineName, nullptr));
    }
    // Covers a missing loader, a failed load and a result of another type alike. Returning here
    // leaves the template without a new source, and as nothing is returned the caller carries on.
    if (source == nullptr) {
      QX_LOG(kTemplateTag, CQXLogSeverity::Error, "Timeline source [%s] could not be found.",
             timelineName.GetCString());
      return;
    }
    // Set before AddAsset, so the source enters the manager under the name the lookup above asks
    // for. The timeline decoder's path reload also uses this name to find its file.
    source->SetName(timelineName);
    // A catalogue's timeline is managed by the time its load returns.
    if (manager != nullptr && source->GetID() == CQXAsset::InvalidID) manager->AddAsset(source);
  }
  viewTemplate.SetTimelineSource(source);
}

// Reads the template from the file at path, or from the block when path is null; the companion
// of a block is that of the asset's current path.
bool FillTemplate(CQXAssetViewTemplate& asset, const CQXString* path, const uint8_t* data, size_t size,
                  const CQXAssetLoadParams* params) {
  // Only a warning: the fill goes on without them. A reload passes the asset's own stored
  // parameters, so they can arrive here although SupportsLoadParams refuses them.
  if (params != nullptr) {
    QX_LOG(kTemplateTag, CQXLogSeverity::Warning, "Asset parameters are not used when decoding composition templates.");
  }
  IQXCompositionReader* reader = IQXCompositionReader::GetInstance();
  std::shared_ptr<IQXViewTemplate> viewTemplate;
  if (path != nullptr) {
    // A missing reader leaves the pointer null and so takes the same exit as a file that could not
    // be imported.
    if (reader != nullptr) viewTemplate = reader->LoadViewTemplate(*path);
    if (viewTemplate == nullptr) {
      QX_LOG(kTemplateTag, CQXLogSeverity::Error, "Could not import the composition template [%s]", path->GetCString());
      return false;
    }
  } else {
    if (reader != nullptr) {
      // The stream reads the caller's block where it lies, so the block must stay valid until the
      // reader returns. A null block becomes a stream of length zero, which keeps the end pointer
      // from being computed from null.
      CQXAEFilterUtilities::MemoryIStream stream(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
      viewTemplate = reader->CreateViewTemplateFromStream(stream);
    }
    if (viewTemplate == nullptr) {
      QX_LOG(kTemplateTag, CQXLogSeverity::Error, "Could not import the composition template from memory.");
      return false;
    }
  }
  // Reached only with a template in hand, which also makes the dereference on the next line valid.
  // On a failed reload the asset keeps the template it had.
  asset.SetTemplate(viewTemplate);
  AttachTimelineSource(*viewTemplate, path != nullptr ? *path : asset.GetPath());
  return true;
}

}  // namespace

CQXAssetDecoderTemplate::CQXAssetDecoderTemplate() : CQXAssetDecoder(CQXAssetViewTemplate::GetClassTypeInfo()) {
  SetExtensions({"layout"});
}
CQXAssetDecoderTemplate::~CQXAssetDecoderTemplate() = default;

bool CQXAssetDecoderTemplate::CanDecode(const uint8_t* data, size_t size) const {
  const CQXString& magic = CQXAEFilterUtilities::GetLayoutMagic();
  // The 12-byte minimum is tested before memcmp, which compares just the 4 bytes of the magic and
  // so stays within the block. An 11-byte block is refused even when it opens correctly.
  return data != nullptr && size >= 12 && std::memcmp(data, magic.GetCString(), magic.GetByteLength()) == 0;
}

bool CQXAssetDecoderTemplate::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderTemplate::DecodeFromPath(const CQXString& path,
                                                                  const CQXAssetLoadParams* params, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetViewTemplate>(path, false),
              [&](const std::shared_ptr<CQXAssetViewTemplate>& asset) {
                return FillTemplate(*asset, &path, nullptr, 0, params);
              });
}

std::shared_ptr<CQXAsset> CQXAssetDecoderTemplate::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                    const CQXAssetLoadParams* params, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetViewTemplate>(), [&](const std::shared_ptr<CQXAssetViewTemplate>& asset) {
    return FillTemplate(*asset, nullptr, data, size, params);
  });
}

bool CQXAssetDecoderTemplate::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetViewTemplate> viewTemplate = QxAssetCast<CQXAssetViewTemplate>(asset);
  if (viewTemplate == nullptr) return false;
  // Copied, so the address handed to FillTemplate stays good while that function changes the
  // asset.
  const CQXString path = viewTemplate->GetPath();
  return FillTemplate(*viewTemplate, &path, nullptr, 0, viewTemplate->GetLoadParams());
}

bool CQXAssetDecoderTemplate::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                               CQXTaskBase*) {
  const std::shared_ptr<CQXAssetViewTemplate> viewTemplate = QxAssetCast<CQXAssetViewTemplate>(asset);
  return viewTemplate != nullptr && FillTemplate(*viewTemplate, nullptr, data, size, viewTemplate->GetLoadParams());
}

// ---- Timeline sources ----

namespace {

constexpr const char* kTimelineTag = "CQXAssetDecoderTimelineSource";

// Reads the store from the file at path, or from the block when path is null.
bool FillTimelineSource(CQXAssetTimelineSource& asset, const CQXString* path, const uint8_t* data, size_t size) {
  IQXCompositionReader* reader = IQXCompositionReader::GetInstance();
  std::shared_ptr<IQXTimelineBackingStore> store;
  if (path != nullptr) {
    if (reader != nullptr) store = reader->LoadTimelineBackingStore(*path);
    if (store == nullptr) {
      QX_LOG(kTimelineTag, CQXLogSeverity::Error, "Timeline backing store [%s] could not be loaded.",
             path->GetCString());
      return false;
    }
  } else {
    if (reader != nullptr) {
      // Made inside this block and gone at its end, so the reader can use the stream only during
      // the call below; the bytes themselves remain the caller's.
      CQXAEFilterUtilities::MemoryIStream stream(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
      store = reader->CreateTimelineBackingStoreFromStream(stream);
    }
    if (store == nullptr) {
      QX_LOG(kTimelineTag, CQXLogSeverity::Error, "Timeline backing store could not be loaded from memory");
      return false;
    }
  }
  asset.SetBackingStore(store);
  return true;
}

}  // namespace

CQXAssetDecoderTimelineSource::CQXAssetDecoderTimelineSource()
    : CQXAssetDecoder(CQXAssetTimelineSource::GetClassTypeInfo()) {
  SetExtensions({"timeline"});
}
CQXAssetDecoderTimelineSource::~CQXAssetDecoderTimelineSource() = default;

bool CQXAssetDecoderTimelineSource::CanDecode(const uint8_t* data, size_t size) const {
  const CQXString& magic = CQXAEFilterUtilities::GetTimelineMagic();
  // The length test must come first, for a block shorter than the magic would be read past its end
  // by memcmp.
  return data != nullptr && size >= magic.GetByteLength() &&
         std::memcmp(data, magic.GetCString(), magic.GetByteLength()) == 0;
}

bool CQXAssetDecoderTimelineSource::SupportsLoadParams(const CQXAssetLoadParams* params) const {
  return params == nullptr;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderTimelineSource::DecodeFromPath(const CQXString& path,
                                                                        const CQXAssetLoadParams*, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetTimelineSource>(path, false),
              [&](const std::shared_ptr<CQXAssetTimelineSource>& asset) {
                return FillTimelineSource(*asset, &path, nullptr, 0);
              });
}

std::shared_ptr<CQXAsset> CQXAssetDecoderTimelineSource::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                          const CQXAssetLoadParams*, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetTimelineSource>(), [&](const std::shared_ptr<CQXAssetTimelineSource>& asset) {
    return FillTimelineSource(*asset, nullptr, data, size);
  });
}

// Swaps the store inside the existing source, so templates that share it need not be attached
// again.
bool CQXAssetDecoderTimelineSource::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetTimelineSource> source = QxAssetCast<CQXAssetTimelineSource>(asset);
  if (source == nullptr) return false;
  // Sources are found by name, and the template decoder names its companions by their path; an
  // asset never named (one decoded from a path) would otherwise read nothing at all.
  const CQXString file = source->GetName().IsEmpty() ? source->GetPath() : source->GetName();
  return FillTimelineSource(*source, &file, nullptr, 0);
}

bool CQXAssetDecoderTimelineSource::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data,
                                                     size_t size, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetTimelineSource> source = QxAssetCast<CQXAssetTimelineSource>(asset);
  return source != nullptr && FillTimelineSource(*source, nullptr, data, size);
}

// ---- Translations ----

namespace {

// The path comes last here, and a non-null one makes the block arguments irrelevant. Each call
// loads into a new translator, so a catalogue that fails halfway never disturbs the one the asset
// is using.
bool FillTranslation(CQXAssetTranslation& asset, const uint8_t* data, size_t size, const CQXString* path) {
  auto translator = std::make_shared<CQXMOTranslator>();
  bool loaded = false;
  if (path != nullptr) {
    loaded = translator->LoadFromFile(*path);
  } else {
    // Evaluated from left to right, so the cast is made only for sizes that fit 32 bits. Unlike a
    // script or a shader, a null block is a failure here, not empty content.
    loaded = data != nullptr && size <= UINT32_MAX && translator->LoadFromMemory(data, static_cast<uint32_t>(size));
  }
  if (!loaded) return false;
  asset.SetTranslator(translator);
  return true;
}

}  // namespace

CQXAssetDecoderTranslation::CQXAssetDecoderTranslation() : CQXAssetDecoder(CQXAssetTranslation::GetClassTypeInfo()) {
  SetExtensions({"mo"});
}
CQXAssetDecoderTranslation::~CQXAssetDecoderTranslation() = default;

// The two tables hold the same four bytes in opposite order, so a catalogue written in either byte
// order is recognised without swapping anything. Only these bytes are tested; the rest is left to
// the translator's load.
bool CQXAssetDecoderTranslation::CanDecode(const uint8_t* data, size_t size) const {
  static constexpr uint8_t kLittle[4] = {0xDE, 0x12, 0x04, 0x95};
  static constexpr uint8_t kBig[4] = {0x95, 0x04, 0x12, 0xDE};
  return data != nullptr && size >= 4 && (std::memcmp(data, kLittle, 4) == 0 || std::memcmp(data, kBig, 4) == 0);
}

bool CQXAssetDecoderTranslation::SupportsLoadParams(const CQXAssetLoadParams* params) const {
  return params == nullptr;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderTranslation::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                                     CQXTaskBase*) {
  return Make(
      std::make_shared<CQXAssetTranslation>(path, false),
      [&](const std::shared_ptr<CQXAssetTranslation>& asset) { return FillTranslation(*asset, nullptr, 0, &path); });
}

std::shared_ptr<CQXAsset> CQXAssetDecoderTranslation::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                       const CQXAssetLoadParams*, CQXTaskBase*) {
  return Make(std::make_shared<CQXAssetTranslation>(), [&](const std::shared_ptr<CQXAssetTranslation>& asset) {
    return FillTranslation(*asset, data, size, nullptr);
  });
}

bool CQXAssetDecoderTranslation::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetTranslation> translation = QxAssetCast<CQXAssetTranslation>(asset);
  // Passing the address straight on relies on GetPath returning a reference; a returned value
  // would have no address to take.
  return translation != nullptr && FillTranslation(*translation, nullptr, 0, &translation->GetPath());
}

bool CQXAssetDecoderTranslation::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data,
                                                  size_t size, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetTranslation> translation = QxAssetCast<CQXAssetTranslation>(asset);
  return translation != nullptr && FillTranslation(*translation, data, size, nullptr);
}

// ---- Videos ----

CQXAssetDecoderVideo::CQXAssetDecoderVideo() : CQXAssetDecoder(CQXAssetVideo::GetClassTypeInfo()) {
  SetExtensions({"mp4"});
}
CQXAssetDecoderVideo::~CQXAssetDecoderVideo() = default;

bool CQXAssetDecoderVideo::CanDecode(const uint8_t* data, size_t size) const {
  // An MP4 file normally opens with a box whose first four bytes are its length and whose next
  // four are its type, so the comparison starts at offset 4. Those 4 bytes plus the 4 of "ftyp"
  // make the minimum of 8.
  return data != nullptr && size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0;
}

bool CQXAssetDecoderVideo::SupportsLoadParams(const CQXAssetLoadParams* params) const { return params == nullptr; }

std::shared_ptr<CQXAsset> CQXAssetDecoderVideo::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams*,
                                                               CQXTaskBase*) {
  // The handle is closed at once and no byte is checked, so a file that exists but holds no video
  // still yields an asset here.
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) return nullptr;
  QxCloseFile(file);
  auto video = std::make_shared<CQXAssetVideo>();
  video->SetVideoPath(path);
  return video;
}

// A video asset is given an address and not data, so there is nothing to build from a block, even
// one that CanDecode recognises.
std::shared_ptr<CQXAsset> CQXAssetDecoderVideo::DecodeFromMemory(const uint8_t*, size_t, const CQXAssetLoadParams*,
                                                                 CQXTaskBase*) {
  return nullptr;
}

bool CQXAssetDecoderVideo::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) {
  const std::shared_ptr<CQXAssetVideo> video = QxAssetCast<CQXAssetVideo>(asset);
  if (video == nullptr) return false;
  // Gives the asset its own path again. Unlike the decode, this does not open the file first, so
  // true means only that the asset was a video.
  video->SetVideoPath(video->GetPath());
  return true;
}

bool CQXAssetDecoderVideo::ReloadFromMemory(const std::shared_ptr<CQXAsset>&, const uint8_t*, size_t, CQXTaskBase*) {
  return false;
}
