/*
 * Keeps one record per registered font and hands the opening, measuring and drawing of fonts to
 * the FreeType renderer that Init makes. The AddFont overloads let the renderer open the face
 * first, then file the ID it returned through Priv::Register, which also feeds the generic
 * registry and empties the cache of ResolveFontId. Name and family lookups scan the records in
 * registration order. Init has to come before the first AddFont, which returns -1 without a
 * renderer. The installed engine sits in an atomic pointer, through which the asset manager's
 * texture name query reaches the atlases.
 */
#include "text/QxTextEngine.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "asset/core/QxAssetManager.h"
#include "foundation/diagnostics/QxLog.h"
#include "text/QxGenericFontRegistry.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"

namespace {

constexpr const char* kTextEngineTag = "CQXTextEngine";

// Not owned. The release store and acquire loads make whatever was written to the engine before it
// was installed visible to a thread that reads the pointer.
std::atomic<CQXTextEngine*> g_frameworkTextEngine{nullptr};

// Shared by every miss; callers only read it, so it never changes.
const CQXTextEngine::FontInfo& UnknownFontInfo() {
  // Built on the first miss and kept for the rest of the process, so GetFontInfo can return it by
  // reference.
  static const CQXTextEngine::FontInfo unknown{-1, CQXString(), CQXString(), CQXString("invalid"),
                                               CQXString("invalid")};
  return unknown;
}

}  // namespace

class CQXTextEngine::Priv {
 public:
  // Without the resets, members would go in reverse order of declaration: fontBytes, declared
  // last, would be freed while the renderer still had faces open on those bytes.
  ~Priv() {
    // The atlases go before the renderer whose glyphs they hold; font bytes in memory only after
    // the renderer, which reads them until it closes its faces.
    textAtlas.reset();
    sdfTextAtlas.reset();
    renderer.reset();
    registry.reset();
  }

  // Expects an ID the renderer has just returned. Duplicates are not looked for: two fonts may
  // share a name, and FindFirst then gives the one registered earlier.
  int32_t Register(int32_t fontId, const CQXString& path, const CQXString& name, const CQXString& family,
                   const CQXString& style) {
    fonts.push_back(FontInfo{fontId, path, name, family, style});
    QX_LOG(kTextEngineTag, CQXLogSeverity::Debug,
           "Registered font with name '%s', family name '%s' and style name '%s' using ID %lld.", name.GetCString(),
           family.GetCString(), style.GetCString(), static_cast<long long>(fontId));
    // A new font can change earlier answers: a family that fell back to font 0 may now have a
    // match of its own.
    resolved.clear();
    // Null when the renderer did not start; the record above is kept all the same.
    if (registry) {
      registry->RegisterFont(fontId, family, style);
    }
    return fontId;
  }

  template <class Match>
  int32_t FindFirst(Match match) const {
    for (const FontInfo& font : fonts) {
      if (match(font)) {
        return font.fontId;
      }
    }
    return -1;
  }

  std::vector<FontInfo> fonts;
  std::unique_ptr<CQXTextRendererFT> renderer;
  std::unique_ptr<CQXTextAtlas> textAtlas;
  std::unique_ptr<CQXSDFTextAtlas> sdfTextAtlas;
  // Indexed by the TextType value, so there are slots for Atlas (0) and SDF (1) but none for All
  // (2). 0 means no size was given.
  uint16_t atlasSizes[2] = {0, 0};
  // Answers of ResolveFontId, the fallbacks and -1 included, keyed by family plus style suffix.
  std::map<CQXString, int32_t> resolved;
  std::unique_ptr<CQXGenericFontRegistry> registry;
  // Copies of the fonts loaded from memory. Each buffer is its own allocation, so its address
  // stays put for the renderer when the vector grows.
  std::vector<std::unique_ptr<uint8_t[]>> fontBytes;
};

CQXTextEngine::CQXTextEngine() : m_priv(std::make_unique<Priv>()) {}

// Defined here because deleting Priv needs its complete type.
CQXTextEngine::~CQXTextEngine() = default;

bool CQXTextEngine::Init(int maxCachedFaces, const std::map<TextType, uint16_t>& textAtlasSizes) {
  for (const auto& [type, size] : textAtlasSizes) {
    switch (type) {
      case TextType::Atlas:
      case TextType::SDF:
        m_priv->atlasSizes[static_cast<int32_t>(type)] = size;
        break;
      case TextType::All:
        QX_LOG(
            kTextEngineTag, CQXLogSeverity::Warning,
            "CQXTextEngine::TextType::All specified in CQXTextEngine::Init textAtlasSizes map. This will be " "ignored, each size must be set individually.");
        break;
      default:
        break;
    }
  }
  // The renderer is kept even when it fails to start, so a non-null renderer does not mean that
  // FreeType runs; IsInitialised tells the two apart.
  m_priv->renderer = std::make_unique<CQXTextRendererFT>();
  const bool started = m_priv->renderer->Init(maxCachedFaces);
  if (started) {
    m_priv->registry = std::make_unique<CQXGenericFontRegistry>();
  }
  return started;
}

CQXTextRendererFT* CQXTextEngine::GetTextRenderer() const { return m_priv->renderer.get(); }

bool CQXTextEngine::IsInitialised() const { return m_priv->renderer && m_priv->renderer->IsInitialised(); }

CQXTextAtlas* CQXTextEngine::GetTextAtlas() const { return m_priv->textAtlas.get(); }

CQXSDFTextAtlas* CQXTextEngine::GetSDFTextAtlas() const { return m_priv->sdfTextAtlas.get(); }

bool CQXTextEngine::SetTextAtlas(std::unique_ptr<CQXTextAtlas> atlas) {
  if (!atlas || m_priv->textAtlas) {
    return false;
  }
  m_priv->textAtlas = std::move(atlas);
  return true;
}

bool CQXTextEngine::SetSDFTextAtlas(std::unique_ptr<CQXSDFTextAtlas> atlas) {
  if (!atlas || m_priv->sdfTextAtlas) {
    return false;
  }
  m_priv->sdfTextAtlas = std::move(atlas);
  // Connected once at most, since a second atlas is refused above.
  m_priv->sdfTextAtlas->FieldWritten.Connect(SDFFieldWritten);
  return true;
}

uint16_t CQXTextEngine::GetTextAtlasSize(int textType) const {
  switch (textType) {
    case static_cast<int>(TextType::Atlas):
    case static_cast<int>(TextType::SDF):
      return m_priv->atlasSizes[textType];
    case static_cast<int>(TextType::All):
      // Sizes 1024 and 1024 give 1024; 1024 and 512 give 0, as no single number describes both.
      return m_priv->atlasSizes[0] == m_priv->atlasSizes[1] ? m_priv->atlasSizes[0] : 0;
    default:
      return 0;
  }
}

int32_t CQXTextEngine::AddFont(const CQXString& path, const CQXString& name, const CQXString& style) {
  if (!m_priv->renderer) {
    return -1;
  }
  CQXString family;
  CQXString faceStyle = style;
  // faceStyle goes in as the style asked for and comes back as that of the face opened. The latter
  // is registered, so the record tells the truth when the file had no such style.
  const int32_t fontId = m_priv->renderer->AddFont(path, &family, &faceStyle);
  return fontId == -1 ? -1 : m_priv->Register(fontId, path, name, family, faceStyle);
}

int32_t CQXTextEngine::AddFont(const CQXString& path, const CQXString& name) {
  return AddFont(path, name, CQXString());
}

int32_t CQXTextEngine::AddFont(const CQXString& path, const CQXString& name, const CQXString& family,
                               const CQXString& style) {
  if (!m_priv->renderer) {
    return -1;
  }
  const int32_t fontId = m_priv->renderer->AddFont(path, nullptr, nullptr);
  return fontId == -1 ? -1 : m_priv->Register(fontId, path, name, family, style);
}

int32_t CQXTextEngine::AddFont(const CQXString& path) {
  if (!m_priv->renderer) {
    return -1;
  }
  CQXString family;
  CQXString style;
  const int32_t fontId = m_priv->renderer->AddFont(path, &family, &style);
  if (fontId == -1) {
    return -1;
  }
  const CQXString name = family + "-" + style;
  return m_priv->Register(fontId, path, name, family, style);
}

int32_t CQXTextEngine::AddFont(const uint8_t* data, size_t size) {
  if (!m_priv->renderer) {
    return -1;
  }
  // The renderer reads the bytes for as long as the face is open, which the caller cannot know.
  std::unique_ptr<uint8_t[]> copy;
  if (data != nullptr) {
    // On failure this copy is freed on return; on success it moves into fontBytes, which leaves
    // the address the renderer was given unchanged.
    copy = std::make_unique<uint8_t[]>(size);
    std::memcpy(copy.get(), data, size);
  }
  CQXString family;
  CQXString style;
  const int32_t fontId = m_priv->renderer->AddFont(copy.get(), size, &family, &style);
  if (fontId == -1) {
    return -1;
  }
  m_priv->fontBytes.push_back(std::move(copy));
  const CQXString name = family + "-" + style;
  return m_priv->Register(fontId, name, name, family, style);
}

int CQXTextEngine::GetFontCount() const { return m_priv->renderer ? m_priv->renderer->GetFontCount() : 0; }

int32_t CQXTextEngine::GetFontIdByName(const CQXString& name) const {
  return m_priv->FindFirst([&](const FontInfo& font) { return font.name == name; });
}

int32_t CQXTextEngine::GetFontId(const CQXString& name, const CQXString& style, bool caseInsensitive) const {
  return m_priv->FindFirst([&](const FontInfo& font) {
    return font.name.Compare(name, caseInsensitive) == 0 && font.style.Compare(style, caseInsensitive) == 0;
  });
}

int32_t CQXTextEngine::GetFontIdByFamily(const CQXString& family, const CQXString& style, bool caseInsensitive) const {
  return m_priv->FindFirst([&](const FontInfo& font) {
    return font.family.Compare(family, caseInsensitive) == 0 && font.style.Compare(style, caseInsensitive) == 0;
  });
}

// The reference points into the vector of records, so it holds only until the next font is
// registered, which may move them. Copy what has to last longer.
const CQXTextEngine::FontInfo& CQXTextEngine::GetFontInfo(int32_t fontId) const {
  for (const FontInfo& font : m_priv->fonts) {
    if (font.fontId == fontId) {
      return font;
    }
  }
  return UnknownFontInfo();
}

std::vector<CQXString> CQXTextEngine::GetFamilyStyles(const CQXString& family) const {
  std::vector<CQXString> styles;
  for (const FontInfo& font : m_priv->fonts) {
    if (font.family == family) {
      styles.push_back(font.style);
    }
  }
  return styles;
}

// An unknown ID yields the family "invalid", so the list is empty unless a font was registered
// under that very name.
std::vector<CQXString> CQXTextEngine::GetFamilyStyles(int32_t fontId) const {
  // A copy: the records may move while the styles are gathered from them.
  const CQXString family = GetFontInfo(fontId).family;
  return GetFamilyStyles(family);
}

int32_t CQXTextEngine::ResolveFontId(const CQXString& family, int32_t style) {
  // The style becomes part of the key: family "Sans" is looked up as "Sans" for Regular,
  // "Sansbold" for Bold and "Sansbolditalic" for BoldItalic.
  CQXString key = family;
  if (style == Bold || style == BoldItalic) {
    key.Append("bold");
  }
  if (style == BoldItalic || style == Italic) {
    key.Append("italic");
  }
  if (auto cached = m_priv->resolved.find(key); cached != m_priv->resolved.end()) {
    return cached->second;
  }
  int32_t fontId = m_priv->registry ? m_priv->registry->GetFontId(family, style) : -1;
  if (fontId == -1) {
    // IDs are dense from 0, so 0 is the first font registered and exists as soon as there is any
    // record.
    fontId = m_priv->fonts.empty() ? -1 : 0;
  }
  // Fallbacks are cached too; Register empties the map, so they cannot outlive the arrival of a
  // better font.
  m_priv->resolved.emplace(std::move(key), fontId);
  return fontId;
}

std::vector<CQXString> CQXTextEngine::ReadFontStyles(const CQXString& path) const {
  return m_priv->renderer ? m_priv->renderer->ReadFontStyles(path) : std::vector<CQXString>();
}

std::vector<CQXString> CQXTextEngine::ReadFontStyles(const uint8_t* data, size_t size) const {
  return m_priv->renderer ? m_priv->renderer->ReadFontStyles(data, size) : std::vector<CQXString>();
}

bool CQXTextEngine::IsFontInFile(const CQXString& family, const CQXString& style, const CQXString& path) const {
  return m_priv->renderer && m_priv->renderer->IsFontInFile(family, style, path);
}

CQXFontMetrics CQXTextEngine::GetFontMetrics(int32_t fontId, float pixelSize) const {
  if (!m_priv->renderer) {
    return CQXFontMetrics{-1.0f, -1.0f, -1.0f, -1.0f};
  }
  return m_priv->renderer->GetFontMetrics(fontId, pixelSize);
}

std::unique_ptr<CQXTextLayout> CQXTextEngine::CreateTextLayout(const CQXTextLayoutParams& params) const {
  auto layout = std::make_unique<CQXTextLayoutHarfbuzz>();
  // Before Init the renderer passed here is null, which the layout refuses, so no separate check
  // is needed.
  if (!layout->Init(params, m_priv->renderer.get())) {
    return nullptr;
  }
  return layout;
}

int CQXTextEngine::RenderText(CQXTextLayout* layout, CQXBitmap* bitmap, const CQXTextLayoutParams& params,
                              float originX, float originY, const float* reference) const {
  if (!m_priv->renderer) {
    return 0;
  }
  return m_priv->renderer->RenderText(bitmap, layout, params, originX, originY, reference);
}

int CQXTextEngine::PrepareGlyph(CQXGlyphKey& key, CQXAbstractTextAtlas* atlas) const {
  if (!m_priv->renderer) {
    return 1;
  }
  return m_priv->renderer->PrepareGlyph(key, atlas);
}

int32_t CQXTextEngine::GetCharacterIndexAt(const CQXTextLayout* layout, float x, float scaleX, float scaleY) const {
  return layout != nullptr ? layout->GetCharacterIndexAt(x, scaleX, scaleY) : 0;
}

CQXTextLayoutRect CQXTextEngine::GetCharacterBounds(const CQXTextLayout* layout, uint32_t first, uint32_t last,
                                                    float scaleX, float scaleY) const {
  return layout != nullptr ? layout->GetCharacterBounds(first, last, scaleX, scaleY) : CQXTextLayoutRect{};
}

CQXTextEngine* QxGetFrameworkTextEngine() { return g_frameworkTextEngine.load(std::memory_order_acquire); }

namespace {

// The framework text engine's atlases register their textures under the atlases' names.
bool IsFrameworkTextAtlasName(const CQXString& name) {
  // The query carries no state, so the engine and its atlases are looked up on every call. Atlases
  // handed over after the query was installed are thus found as well.
  const CQXTextEngine* engine = QxGetFrameworkTextEngine();
  if (engine == nullptr) return false;
  if (const CQXTextAtlas* atlas = engine->GetTextAtlas(); atlas != nullptr && atlas->GetName() == name) return true;
  const CQXSDFTextAtlas* sdf = engine->GetSDFTextAtlas();
  return sdf != nullptr && sdf->GetName() == name;
}

}  // namespace

void QxSetFrameworkTextEngine(CQXTextEngine* engine) {
  // The pointer is stored before the query is installed, so the query finds its engine at once. On
  // removal the pointer is cleared first, and a query still arriving answers false.
  g_frameworkTextEngine.store(engine, std::memory_order_release);
  CQXAssetManager::SetSystemTextureNameQuery(engine != nullptr ? &IsFrameworkTextAtlasName : nullptr);
}
