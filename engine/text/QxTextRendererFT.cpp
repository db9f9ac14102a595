/*
 * Turns text layouts into pixels and atlas glyphs through FreeType. Init has to succeed first,
 * then AddFont registers a face whose position in a shared list is the font ID that the other
 * calls take. Characters become glyph indices through the character-map cache, and glyph loads
 * pass through one routine, which fills the metrics cache that measuring calls are answered from.
 * Drawing and atlas filling bypass that cache because they need the coverage bytes, which live in
 * the face's glyph slot only until its next load. Adding a font also resets what was remembered
 * about fallback fonts.
 */
#include "text/QxTextRendererFT.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_SIZES_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "text/QxGlyphMetricsCache.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextLayout.h"
#include "text/QxTextLayoutParams.h"

namespace {

constexpr const char* kTextRendererFTTag = "CQXTextRendererFT";
constexpr const char* kInitTag = "CQXTextRendererFT::Init";
constexpr const char* kAddFontTag = "CQXTextRendererFT::AddFont";
constexpr const char* kGlyphInfoTag = "CQXTextRendererFT::GetGlyphInfo";

// One face of a font file, as read while choosing which face to open.
struct FaceStyle {
  // The index FreeType opens the face by. It is stored rather than taken from the position in a
  // list, because faces that fail to open are left out.
  int32_t faceIndex = 0;
  CQXString familyName;
  CQXString styleName;
};

// A font file kept in memory for as long as its face is open: FreeType then reads glyph data
// straight from the bytes, where a file stream would seek and read for every glyph whose metrics
// are not cached yet (HarfBuzz asks for advances through FreeType while shaping). The buffer is
// the file's real length, so FreeType's table bounds checks hold: a table directory in a damaged
// file cannot make FreeType read past the end.
struct FontFile {
  std::vector<FT_Byte> bytes;
};

// Empty when the file cannot be read whole.
std::unique_ptr<FontFile> ReadFontFile(const CQXString& path) {
  // The record itself is never null; callers test whether bytes is empty.
  auto record = std::make_unique<FontFile>();
  FILE* file = fopen(path.GetCString(), "rb");
  if (file == nullptr) {
    return record;
  }
  // Stays -1 when the seek fails, and ftell also reports failure as -1, so the single test end > 0
  // below rejects both cases and empty files too.
  long end = -1;
  if (fseek(file, 0, SEEK_END) == 0) {
    end = ftell(file);
  }
  if (end > 0 && fseek(file, 0, SEEK_SET) == 0) {
    record->bytes.resize(static_cast<size_t>(end));
    if (fread(record->bytes.data(), 1, record->bytes.size(), file) != record->bytes.size()) {
      // A short read would leave zero bytes at the tail that look like font data, so the whole
      // buffer is dropped.
      record->bytes.clear();
    }
  }
  fclose(file);
  return record;
}

// FreeType leaves a face's names null when the font has none; they become empty strings here.
CQXString FaceName(const char* name) { return CQXString(name != nullptr ? name : ""); }

}  // namespace

CQXFontScaler CQXFontScaler::Make(int fontId, float pixelSize) {
  CQXFontScaler scaler;
  // Negative IDs become font 0 instead of being refused, so callers that must reject them check
  // the ID before or apart from this.
  scaler.fontId = fontId < 0 ? 0 : fontId;
  // FreeType clamps pixel sizes to 16 bits; clamping before the conversion keeps huge and
  // non-finite sizes defined.
  const float magnitude = std::fabs(pixelSize);
  // NaN is handled on its own because fmin would return the other operand and turn it into 65535.
  // Infinity does become 65535, -12.4 gives 12 and 15.5 gives 16.
  const float clamped = std::isnan(magnitude) ? 0.0f : std::fmin(magnitude, 65535.0f);
  scaler.width = static_cast<uint32_t>(std::lround(clamped));
  scaler.height = scaler.width;
  return scaler;
}

class CQXTextRendererFT::Priv {
 public:
  explicit Priv(CQXTextRendererFT& renderer) : owner(renderer) {}
  ~Priv() {
    // The manager goes first: it holds references to faces of the library and was created from it.
    // Closing the library then closes the remaining faces. Either pointer can still be null if
    // Init was not called or failed.
    if (manager != nullptr) {
      FTC_Manager_Done(manager);
    }
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }

  static FT_Error RequestFace(FTC_FaceID faceId, FT_Library, FT_Pointer requestData, FT_Face* face);
  static FTC_FaceID ToFaceId(int fontId) {
    // Shifted by one so that font 0 is not a null face ID.
    return reinterpret_cast<FTC_FaceID>(static_cast<intptr_t>(fontId) + 1);
  }

  // Takes 64 bits so that an ID decoded from a pointer can be checked without being cut down
  // first. Callers index faces only after this has returned true.
  bool IsValid(int64_t fontId) const {
    return fontId >= 0 && fontId < static_cast<int64_t>(faces.size()) && faces[fontId] != nullptr;
  }
  std::vector<FaceStyle> ReadFaceStyles(const FT_Open_Args& args);
  int RegisterFace(FT_Face face, CQXString* familyName, CQXString* styleName);

  CQXTextRendererFT& owner;
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_CMapCache cmapCache = nullptr;
  // Equals faces.size(), since RegisterFace grows both together. Faces are not removed while the
  // renderer lives, so an ID keeps its meaning.
  int32_t fontCount = 0;
  std::vector<FT_Face> faces;
  // Code points for which a search through all the fonts found no glyph. They are kept without a
  // font ID because the result does not depend on the font asked for.
  std::set<uint32_t> unsupportedCodePoints;
  // Maps the requested font and code point to the chosen font. Entries hold only for the present
  // set of fonts.
  std::map<std::pair<int32_t, uint32_t>, int32_t> fallbacks;
  // The bytes of the faces opened from files; the faces close with the library in the
  // destructor's body, before these go.
  std::vector<std::unique_ptr<FontFile>> fontFiles;
  // Records are looked up by glyph index, font ID and whole pixel size. They hold numbers only, no
  // coverage.
  CQXGlyphMetricsCache metrics;
  // Invalid IDs that were already logged, so that a caller repeating a bad ID produces one
  // message.
  std::vector<int64_t> reportedFontIds;
  int maxCachedFaces = 0;
};

// Called by the cache manager when it needs a face it does not hold. It hands out the face that
// RegisterFace stored rather than opening a second one.
FT_Error CQXTextRendererFT::Priv::RequestFace(FTC_FaceID faceId, FT_Library, FT_Pointer requestData, FT_Face* face) {
  // The pointer Init passed to FTC_Manager_New. It stays valid because the Priv object lives on
  // the heap and its destructor ends the manager.
  auto* priv = static_cast<Priv*>(requestData);
  // Undoes ToFaceId: pointer value 1 is font 0, and a null ID becomes -1, which IsValid refuses.
  const int64_t fontId = static_cast<int64_t>(reinterpret_cast<intptr_t>(faceId)) - 1;
  if (!priv->IsValid(fontId)) {
    return FT_Err_Invalid_Argument;
  }
  // The cache closes the faces it drops; the reference keeps the renderer's own face open.
  FT_Reference_Face(priv->faces[fontId]);
  *face = priv->faces[fontId];
  return FT_Err_Ok;
}

// Opens each face briefly to copy its names, then closes it, so nothing stays open afterwards. The
// result is empty before Init or when the file cannot be opened.
std::vector<FaceStyle> CQXTextRendererFT::Priv::ReadFaceStyles(const FT_Open_Args& args) {
  std::vector<FaceStyle> styles;
  if (library == nullptr) {
    return styles;
  }
  FT_Face probe = nullptr;
  // With index -1 FreeType only recognises the format and fills in num_faces; this probe cannot be
  // used to load glyphs.
  if (FT_Open_Face(library, &args, -1, &probe) != FT_Err_Ok) {
    QX_LOG(kTextRendererFTTag, CQXLogSeverity::Error, "Failed to open font file to read font styles.");
    return styles;
  }
  const FT_Long faceCount = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long index = 0; index < faceCount; ++index) {
    FT_Face face = nullptr;
    if (FT_Open_Face(library, &args, index, &face) != FT_Err_Ok) {
      QX_LOG(kTextRendererFTTag, CQXLogSeverity::Error, "Failed to open font face %d to read font styles.",
             static_cast<int>(index));
      // One damaged face does not hide the others in a collection.
      continue;
    }
    // The names belong to the face, so the strings have to be built before FT_Done_Face.
    styles.push_back({static_cast<int32_t>(index), FaceName(face->family_name), FaceName(face->style_name)});
    FT_Done_Face(face);
  }
  return styles;
}

// Takes over an open face and returns its ID. The two name pointers are optional outputs.
int CQXTextRendererFT::Priv::RegisterFace(FT_Face face, CQXString* familyName, CQXString* styleName) {
  // Has to come before the loop below: GetGlyphIndex accepts the new ID only once the face is in
  // the list.
  faces.push_back(face);
  if (familyName != nullptr) {
    *familyName = FaceName(face->family_name);
  }
  if (styleName != nullptr) {
    *styleName = FaceName(face->style_name);
  }
  const int fontId = fontCount++;
  // A new font can change every fallback choice and may cover characters no font had.
  fallbacks.clear();
  // Keeps only the code points that the new font lacks too. erase returns the following iterator,
  // so the walk goes on correctly after a removal.
  for (auto it = unsupportedCodePoints.begin(); it != unsupportedCodePoints.end();) {
    it = owner.GetGlyphIndex(fontId, *it) != 0 ? unsupportedCodePoints.erase(it) : std::next(it);
  }
  return fontId;
}

CQXTextRendererFT::CQXTextRendererFT() : m_priv(std::make_unique<Priv>(*this)) {}

CQXTextRendererFT::~CQXTextRendererFT() = default;

bool CQXTextRendererFT::Init(int maxCachedFaces) {
  if (m_priv->library != nullptr) {
    QX_LOG(kInitTag, CQXLogSeverity::Warning, "Init() called more than once");
    return false;
  }
  if (FT_Init_FreeType(&m_priv->library) != FT_Err_Ok) {
    m_priv->library = nullptr;
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Cannot init FreeType2.");
    return false;
  }
  // Zero and negative limits select the default of 20.
  const int limit = maxCachedFaces > 0 ? maxCachedFaces : kDefaultMaxCachedFaces;
  // The same limit applies to open faces and to sizes; the 0 after them leaves the byte limit at
  // FreeType's default. The Priv pointer comes back to RequestFace as requestData.
  if (FTC_Manager_New(m_priv->library, static_cast<FT_UInt>(limit), static_cast<FT_UInt>(limit), 0, &Priv::RequestFace,
                      m_priv.get(), &m_priv->manager) != FT_Err_Ok) {
    m_priv->manager = nullptr;
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Cannot init FreeType2 cache manager.");
    return false;
  }
  m_priv->maxCachedFaces = limit;
  // The manager owns this cache and frees it in FTC_Manager_Done, so the destructor has no
  // separate step for it.
  if (FTC_CMapCache_New(m_priv->manager, &m_priv->cmapCache) != FT_Err_Ok) {
    m_priv->cmapCache = nullptr;
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Cannot init FreeType2 cmap cache.");
    return false;
  }
  return true;
}

bool CQXTextRendererFT::IsInitialised() const { return m_priv->library != nullptr; }

int CQXTextRendererFT::GetMaxCachedFaces() const { return m_priv->maxCachedFaces; }

// Works in two passes: the file's faces are listed to pick an index, then the file is read into
// memory and that face is opened from the bytes. Returns the new font ID, or -1.
int CQXTextRendererFT::AddFont(const CQXString& path, CQXString* familyName, CQXString* styleName) {
  if (m_priv->library == nullptr) {
    return -1;
  }
  FT_Open_Args pathArgs{};
  pathArgs.flags = FT_OPEN_PATHNAME;
  pathArgs.pathname = const_cast<FT_String*>(path.GetCString());
  const std::vector<FaceStyle> styles = m_priv->ReadFaceStyles(pathArgs);

  FT_Long faceIndex = 0;
  // styleName is both input and output. The style asked for is read here, and RegisterFace later
  // overwrites it with the style of the face actually opened, which differs if the request was not
  // found.
  const bool styleGiven = styleName != nullptr && !styleName->IsEmpty();
  if (styles.empty()) {
    QX_LOG(kTextRendererFTTag, CQXLogSeverity::Error,
           "Styles could not be read from the font. Assuming a font index of 0.");
  } else if (styleGiven) {
    bool found = false;
    for (const FaceStyle& style : styles) {
      if (style.styleName.Compare(*styleName, true) == 0) {
        faceIndex = style.faceIndex;
        found = true;
        // The first match wins when several faces share a style name.
        break;
      }
    }
    if (!found) {
      QX_LOG(kTextRendererFTTag, CQXLogSeverity::Error,
             "The style %s could not be found in the font. The first face in the font will be used.",
             styleName->GetCString());
    }
  } else if (styles.size() > 1) {
    QX_LOG(
        kTextRendererFTTag, CQXLogSeverity::Warning,
        "No style name was provided but multiple font faces exist in the font. The first face in " "the font will be used for backwards compatibility reasons.");
  }

  // If opening fails, this record and its bytes are released on return, and no ID has been used
  // up.
  std::unique_ptr<FontFile> record = ReadFontFile(path);
  FT_Face face = nullptr;
  if (record->bytes.empty() ||
      FT_New_Memory_Face(m_priv->library, record->bytes.data(), static_cast<FT_Long>(record->bytes.size()), faceIndex,
                         &face) != FT_Err_Ok) {
    QX_LOG(kAddFontTag, CQXLogSeverity::Error, "Cannot load font from %s", path.GetCString());
    return -1;
  }
  // Only the pointer moves, so the buffer FreeType reads from keeps its address, even when the
  // vector grows later.
  m_priv->fontFiles.push_back(std::move(record));
  return m_priv->RegisterFace(face, familyName, styleName);
}

// FreeType reads from data without copying it, so the caller has to keep the bytes alive and
// unchanged for as long as this renderer exists. Face 0 is opened whatever styleName holds; the
// names are outputs only.
int CQXTextRendererFT::AddFont(const uint8_t* data, size_t size, CQXString* familyName, CQXString* styleName) {
  if (m_priv->library == nullptr) {
    return -1;
  }
  FT_Face face = nullptr;
  if (data == nullptr || FT_New_Memory_Face(m_priv->library, data, static_cast<FT_Long>(size), 0, &face) != FT_Err_Ok) {
    QX_LOG(kAddFontTag, CQXLogSeverity::Error, "Cannot load font.");
    return -1;
  }
  return m_priv->RegisterFace(face, familyName, styleName);
}

bool CQXTextRendererFT::IsFontInFile(const CQXString& familyName, const CQXString& styleName, const CQXString& path) {
  FT_Open_Args args{};
  args.flags = FT_OPEN_PATHNAME;
  args.pathname = const_cast<FT_String*>(path.GetCString());
  for (const FaceStyle& style : m_priv->ReadFaceStyles(args)) {
    // Both names have to match on the same face; a family from one face and a style from another
    // do not count.
    if (style.familyName.Compare(familyName, true) == 0 && style.styleName.Compare(styleName, true) == 0) {
      return true;
    }
  }
  return false;
}

// Names come in face order, but faces that fail to open are missing, so a position in this list
// need not be a face index. An unreadable file gives an empty list.
std::vector<CQXString> CQXTextRendererFT::ReadFontStyles(const CQXString& path) {
  FT_Open_Args args{};
  args.flags = FT_OPEN_PATHNAME;
  args.pathname = const_cast<FT_String*>(path.GetCString());
  std::vector<CQXString> names;
  for (FaceStyle& style : m_priv->ReadFaceStyles(args)) {
    // The vector being walked is a temporary that lasts until the loop ends, so its strings can be
    // moved out.
    names.push_back(std::move(style.styleName));
  }
  return names;
}

std::vector<CQXString> CQXTextRendererFT::ReadFontStyles(const uint8_t* data, size_t size) {
  std::vector<CQXString> names;
  if (data == nullptr) {
    QX_LOG(kTextRendererFTTag, CQXLogSeverity::Error, "Failed to open font file to read font styles.");
    return names;
  }
  // Only names are read and each face is closed again, so the bytes are needed just for the
  // duration of this call.
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = data;
  args.memory_size = static_cast<FT_Long>(size);
  for (FaceStyle& style : m_priv->ReadFaceStyles(args)) {
    names.push_back(std::move(style.styleName));
  }
  return names;
}

int CQXTextRendererFT::GetFontCount() const { return m_priv->fontCount; }

// Validity is tested before the list of reported IDs, so an ID that was logged once is accepted
// after a font has been registered under it.
bool CQXTextRendererFT::LogInvalidFont(int64_t fontId) {
  if (m_priv->IsValid(fontId)) {
    return true;
  }
  auto& reported = m_priv->reportedFontIds;
  if (std::find(reported.begin(), reported.end(), fontId) == reported.end()) {
    reported.push_back(fontId);
    QX_LOG("CQXTextRendererFT::LogInvalidFont", CQXLogSeverity::Error, "Font id [%lld] is not valid.",
           static_cast<long long>(fontId));
  }
  return false;
}

FT_FaceRec_* CQXTextRendererFT::GetFace(int fontId) {
  return m_priv->IsValid(fontId) ? m_priv->faces[fontId] : nullptr;
}

uint32_t CQXTextRendererFT::GetGlyphIndex(int fontId, uint32_t codePoint) {
  if (!m_priv->IsValid(fontId) || m_priv->cmapCache == nullptr) {
    return 0;
  }
  FT_Face face = m_priv->faces[fontId];
  const FTC_FaceID faceId = Priv::ToFaceId(fontId);
  // FreeType selects a Unicode map on opening when the face has one. This branch serves such
  // faces, and also faces with no maps at all, for which the answer is 0.
  if (face->charmap != nullptr || face->num_charmaps == 0) {
    // Index -1 tells the cache to use the map the face has selected.
    FT_UInt index = FTC_CMapCache_Lookup(m_priv->cmapCache, faceId, -1, codePoint);
    if (index == 0) {
      // The cache returns 0 for its own failures as well as for a missing glyph, so a 0 is checked
      // against the face directly.
      index = FT_Get_Char_Index(face, codePoint);
    }
    return index;
  }
  // The face has maps but none is selected, as with some symbol fonts, so its first map is tried
  // by index.
  FT_UInt index = FTC_CMapCache_Lookup(m_priv->cmapCache, faceId, 0, codePoint);
  if (index != 0) {
    return index;
  }
  if (FT_Set_Charmap(face, face->charmaps[0]) != FT_Err_Ok) {
    return 0;
  }
  // Steps through the codes the map really contains, looking for an exact match. FreeType sets
  // walkIndex to 0 after the last one, and index then still holds 0.
  FT_UInt walkIndex = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &walkIndex); walkIndex != 0;
       code = FT_Get_Next_Char(face, code, &walkIndex)) {
    if (code == codePoint) {
      index = walkIndex;
      break;
    }
  }
  // FreeType refuses a null map and keeps the first one selected, as its character-map cache does
  // after a lookup by index; later lookups then go through the selected map.
  FT_Set_Charmap(face, nullptr);
  return index;
}

// Tries the metrics cache first, then sets the size and loads through FreeType, and records the
// result. On failure info is left untouched.
int CQXTextRendererFT::GetGlyphInfo(const CQXFontScaler* scaler, int loadFlags, uint32_t glyphIndex, CQXGlyphInfo& info,
                                    int useCache) {
  if (scaler == nullptr) {
    QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "scaler NULL.");
    return -1;
  }
  const auto glyph = static_cast<int32_t>(glyphIndex);
  // Height alone serves as the size in the cache key, which is enough because Make sets width and
  // height to the same value.
  const auto pixelSize = static_cast<int32_t>(scaler->height);
  const bool wantsRender = (loadFlags & kRenderFlag) != 0;
  const CQXGlyphMetrics* cached = m_priv->metrics.Find(glyph, scaler->fontId, pixelSize);
  // A hit returns before the font is validated; that holds because records are added only after a
  // successful load from a registered face. Callers that need coverage pass 0 and always go on to
  // FreeType.
  if (useCache == 1 && cached != nullptr && (!wantsRender || cached->rendered != 0)) {
    info.width = static_cast<int16_t>(cached->width);
    info.rows = static_cast<int16_t>(cached->rows);
    info.left = static_cast<int16_t>(cached->left);
    info.top = static_cast<int16_t>(cached->top);
    info.advance = cached->advance;
    info.advance2 = cached->advance2;
    return 0;
  }
  if (!LogInvalidFont(scaler->fontId)) {
    return -1;
  }
  FT_Face face = m_priv->faces[scaler->fontId];
  FT_Size temporarySize = nullptr;
  FT_Error error = FT_Err_Ok;
  // FT_Set_Pixel_Sizes works on the face's active size object. If there is none, one is made for
  // this call, and it has to be activated explicitly because FT_New_Size does not do so.
  if (face->size == nullptr) {
    if ((error = FT_New_Size(face, &temporarySize)) != FT_Err_Ok) {
      QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "Cannot create new size object for glyph.");
      return error;
    }
    if ((error = FT_Activate_Size(temporarySize)) != FT_Err_Ok) {
      QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "Cannot activate size object for glyph.");
      FT_Done_Size(temporarySize);
      return error;
    }
  }
  if ((error = FT_Set_Pixel_Sizes(face, scaler->width, scaler->height)) != FT_Err_Ok) {
    QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "Cannot set pixel sizes. Error (%i)", error);
  } else if ((error = FT_Load_Glyph(face, glyphIndex, loadFlags)) != FT_Err_Ok) {
    QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "Cannot load glyph. Error (%i)", error);
  }
  // Runs after success and failure alike so that the temporary size is not leaked. The loaded
  // glyph survives it, because the slot belongs to the face and not to the size. A failure here is
  // only logged.
  if (temporarySize != nullptr && FT_Done_Size(temporarySize) != FT_Err_Ok) {
    QX_LOG(kGlyphInfoTag, CQXLogSeverity::Error, "Cannot unload size from glyph.");
  }
  if (error != FT_Err_Ok) {
    return error;
  }

  const FT_GlyphSlot slot = face->glyph;
  info.width = static_cast<int16_t>(slot->bitmap.width);
  info.rows = static_cast<int16_t>(slot->bitmap.rows);
  info.pitch = static_cast<int16_t>(slot->bitmap.pitch);
  // Borrowed from the slot, not copied: another load on this face, at whatever size, overwrites
  // these bytes.
  info.coverage = slot->bitmap.buffer;
  info.left = static_cast<int16_t>(slot->bitmap_left);
  info.top = static_cast<int16_t>(slot->bitmap_top);
  // linearHoriAdvance is the unhinted advance in 16.16 fixed point, so fractions of a pixel are
  // kept: 622592 / 65536 gives 9.5.
  info.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
  info.advance2 = 0.0f;

  CQXGlyphMetrics record;
  record.glyphIndex = glyph;
  record.fontId = scaler->fontId;
  record.pixelSize = pixelSize;
  record.width = info.width;
  record.rows = info.rows;
  record.left = info.left;
  record.top = info.top;
  record.advance = info.advance;
  record.advance2 = info.advance2;
  record.rendered = wantsRender ? 1 : 0;
  // A glyph without a record gets one whatever useCache says. An existing record is replaced only
  // if it came from a load without rendering; given the early return above, that happens just when
  // this load did render.
  if (cached == nullptr) {
    m_priv->metrics.Add(record);
  } else if (useCache == 1 && cached->rendered == 0) {
    m_priv->metrics.Update(record);
  }
  return 0;
}

CQXFontMetrics CQXTextRendererFT::GetFontMetrics(int fontId, float pixelSize) {
  // All four values are -1 for an invalid font, which tells it apart from a bitmap-only face with
  // zeros.
  if (!LogInvalidFont(fontId)) {
    return {-1.0f, -1.0f, -1.0f, -1.0f};
  }
  FT_Face face = m_priv->faces[fontId];
  CQXFontMetrics metrics;
  // Bitmap-only faces have no design units: their outline metrics are 0 rather than a division
  // by zero.
  if (face->units_per_EM != 0) {
    // Converts design units to pixels at the exact size asked for. With 2048 units per em and size
    // 32 the scale is 1/64, so an ascender of 1900 becomes 29.6875.
    const float scale = pixelSize / static_cast<float>(face->units_per_EM);
    metrics.ascender = static_cast<float>(face->ascender) * scale;
    // FreeType gives depths below the baseline as negative numbers; callers get a positive
    // distance.
    metrics.descender = std::fabs(static_cast<float>(face->descender) * scale);
    metrics.lineHeight = static_cast<float>(face->height) * scale;
  }
  const CQXFontScaler scaler = CQXFontScaler::Make(fontId, pixelSize);
  CQXGlyphInfo info;
  // 0x6C is the letter l, and its bitmap top is its height above the baseline. It is measured at
  // the rounded pixel size, unlike the scaled values above. A font without that letter yields
  // glyph 0, whose height is used instead.
  if (GetGlyphInfo(&scaler, kGlyphLoadFlags, GetGlyphIndex(fontId, 0x6C), info, 1) == 0) {
    metrics.lHeight = static_cast<float>(info.top);
  }
  return metrics;
}

bool CQXTextRendererFT::GetGlyphFontInfo(int fontId, uint32_t glyphIndex, CQXGlyphFontInfo& info, float pixelSize) {
  // The font is tested first, so a bad ID is logged even when the glyph index would be refused
  // anyway.
  if (!LogInvalidFont(fontId) || glyphIndex == 0xFFFF) {
    return false;
  }
  const CQXFontScaler scaler = CQXFontScaler::Make(fontId, pixelSize);
  CQXGlyphInfo glyph;
  // Only metrics are copied out, so a cached record is good enough here. info is not written when
  // this fails.
  if (GetGlyphInfo(&scaler, kGlyphLoadFlags, glyphIndex, glyph, 1) != 0) {
    QX_LOG("CQXTextRendererFT::GetGlyphFontInfo", CQXLogSeverity::Error,
           "Cannot get glyph info for glyph [%zu] for font [%lld] at size [%f]", static_cast<size_t>(glyphIndex),
           static_cast<long long>(fontId), static_cast<double>(pixelSize));
    return false;
  }
  info.width = glyph.width;
  info.height = glyph.rows;
  info.left = glyph.left;
  info.top = glyph.top;
  info.advance = glyph.advance;
  info.advance2 = glyph.advance2;
  return true;
}

// Picks, among the fonts that have the character, the one whose bold and italic flags agree best
// with those of fontId. When it returns false, fallbackFontId is unchanged.
bool CQXTextRendererFT::FindFallbackFont(uint32_t codePoint, int fontId, int& fallbackFontId) {
  if (m_priv->unsupportedCodePoints.count(codePoint) != 0) {
    return false;
  }
  const auto cached = m_priv->fallbacks.find({fontId, codePoint});
  if (cached != m_priv->fallbacks.end()) {
    fallbackFontId = cached->second;
    return true;
  }
  // Returns without recording anything: an invalid font ID says nothing about whether the
  // character is covered.
  if (!m_priv->IsValid(fontId)) {
    return false;
  }
  const FT_Long wanted = m_priv->faces[fontId]->style_flags;
  int best = -1;
  int bestScore = -1;
  // The requested font is a candidate too.
  for (int candidate = 0; candidate < m_priv->fontCount; ++candidate) {
    if (GetGlyphIndex(candidate, codePoint) == 0) {
      continue;
    }
    const FT_Long flags = m_priv->faces[candidate]->style_flags;
    // One point each for agreeing on bold and on italic, so 0 to 2. If bold is wanted, a regular
    // font scores 1 and a bold one scores 2.
    const int score = ((flags & FT_STYLE_FLAG_BOLD) == (wanted & FT_STYLE_FLAG_BOLD) ? 1 : 0) +
                      ((flags & FT_STYLE_FLAG_ITALIC) == (wanted & FT_STYLE_FLAG_ITALIC) ? 1 : 0);
    // Being strictly greater, the test lets the lowest ID win a tie. Starting from -1 lets a font
    // that scores 0 still be chosen over none.
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  if (best < 0) {
    m_priv->unsupportedCodePoints.insert(codePoint);
    return false;
  }
  m_priv->fallbacks[{fontId, codePoint}] = best;
  fallbackFontId = best;
  return true;
}

namespace {

// Where a laid-out text lands in the bitmap: a layout point p lands on pixel round(p - offset).
struct DrawOffset {
  float x = 0.0f;
  float y = 0.0f;
  // With x = 3.25 a layout position of 10 gives 6.75 and lands on column 7. Halves round away from
  // zero.
  int32_t Column(float layoutX) const { return static_cast<int32_t>(std::lround(layoutX - x)); }
  int32_t Row(float layoutY) const { return static_cast<int32_t>(std::lround(layoutY - y)); }
};

// With a reference, that layout point lands on the origin: reference (5, 8) and origin (100, 50)
// give the offset (-95, -42), and 5 + 95 = 100. Without one, the top left corner of the glyphs'
// extent lands there instead.
DrawOffset FindOffset(const CQXTextLayout& layout, float originX, float originY, const float* reference) {
  if (reference != nullptr) {
    return {reference[0] - originX, reference[1] - originY};
  }
  float left = FLT_MAX;
  float top = FLT_MAX;
  for (uint32_t l = 0; l < layout.GetLineCount(); ++l) {
    const CQXTextLayoutLine* line = layout.GetLine(l);
    for (uint32_t r = 0; line != nullptr && r < line->GetRunCount(); ++r) {
      const CQXTextLayoutLineRun* run = line->GetRun(r);
      for (uint32_t g = 0; g < run->GetGlyphCount(); ++g) {
        // The two minima are independent and may come from different glyphs.
        left = std::min(left, run->GetGlyph(g).x);
        top = std::min(top, run->GetGlyph(g).y);
      }
    }
  }
  // No glyph was seen. Keeping FLT_MAX would make later conversions to pixel positions overflow.
  if (left == FLT_MAX) {
    left = 0.0f;
    top = 0.0f;
  }
  return {left - originX, top - originY};
}

// One 8-bit channel of a packed colour.
uint32_t Channel(uint32_t packed, int shift) { return packed >> shift & 0xFF; }

// Blends coverage rows over the 32-bit pixels at (x, y), clipped to the bitmap: the glyph keeps
// its place and only the rows and columns inside are touched.
void BlendCoverage(CQXBitmap& bitmap, int32_t x, int32_t y, const CQXGlyphInfo& glyph, uint32_t color, uint32_t alpha) {
  const int32_t width = bitmap.GetWidth();
  const int32_t height = bitmap.GetHeight();
  // A negative position skips the part of the glyph that lies outside: x = -3 starts at glyph
  // column 3, which lands on bitmap column 0. At the far side, x = 95 in a bitmap 100 wide stops a
  // 10-column glyph after column 5. A glyph wholly outside gives empty loops.
  const int32_t firstRow = std::max(0, -y);
  const int32_t lastRow = std::min<int32_t>(glyph.rows, height - y);
  const int32_t firstColumn = std::max(0, -x);
  const int32_t lastColumn = std::min<int32_t>(glyph.width, width - x);
  uint8_t* pixels = bitmap.GetData();
  const int stride = bitmap.GetStride();
  for (int32_t row = firstRow; row < lastRow; ++row) {
    // Rows are pitch bytes apart, which can be more than width.
    const uint8_t* coverage = glyph.coverage + static_cast<ptrdiff_t>(row) * glyph.pitch;
    uint8_t* target = pixels + static_cast<ptrdiff_t>(y + row) * stride;
    for (int32_t column = firstColumn; column < lastColumn; ++column) {
      const uint32_t c = coverage[column];
      // Zero coverage would write the pixel back as it was, so it is skipped.
      if (c == 0) {
        continue;
      }
      uint32_t d = 0;
      // memcpy reads the four bytes without assuming that the row is aligned for 32-bit access.
      std::memcpy(&d, target + static_cast<ptrdiff_t>(x + column) * 4, 4);
      // Coverage scaled by the colour's alpha. The largest result is 255 * 255 >> 8 = 254, so inv
      // is at least 2 and cannot wrap below zero.
      const uint32_t a = c * alpha >> 8;
      const uint32_t inv = 256 - a;
      const uint32_t red = (255 * (Channel(color, 0) * a >> 8) + inv * Channel(d, 0)) >> 8;
      // The new colour is weighted by a and the old by inv. With a = 128, colour 200 over 100
      // gives 100 + 50 = 150.
      const uint32_t green = (Channel(color, 8) * a >> 8) + (Channel(d, 8) * inv >> 8);
      const uint32_t blue = (Channel(color, 16) * a >> 8) + (Channel(d, 16) * inv >> 8);
      // An opaque pixel stays opaque: with a = 128 this is 128 + (255 * 128 >> 8) = 128 + 127 =
      // 255.
      const uint32_t outAlpha = a + (Channel(d, 24) * inv >> 8);
      // The weights add up to 256, so no channel exceeds 255 and none spills into its neighbour.
      const uint32_t out = red | green << 8 | blue << 16 | outAlpha << 24;
      std::memcpy(target + static_cast<ptrdiff_t>(x + column) * 4, &out, 4);
    }
  }
}

// An opaque bar in the colour premultiplied by its alpha, over [left, right) x [top, top + rows).
void FillBar(CQXBitmap& bitmap, int32_t left, int32_t right, int32_t top, int32_t rows, uint32_t color,
             uint32_t alpha) {
  // The pixel is replaced, not blended. A channel of 200 at alpha 128 is stored as 100, with the
  // alpha byte set to 255.
  const uint32_t out = (Channel(color, 0) * alpha / 255) | (Channel(color, 8) * alpha / 255) << 8 |
                       (Channel(color, 16) * alpha / 255) << 16 | 0xFFu << 24;
  left = std::max(left, 0);
  right = std::min(right, bitmap.GetWidth());
  // Uses the top before clipping, so a bar that starts above the bitmap is cut and not moved: top
  // -1 with 3 rows fills rows 0 and 1.
  const int32_t bottom = std::min(top + rows, bitmap.GetHeight());
  for (int32_t row = std::max(top, 0); row < bottom; ++row) {
    uint8_t* target = bitmap.GetData() + static_cast<ptrdiff_t>(row) * bitmap.GetStride();
    for (int32_t column = left; column < right; ++column) {
      std::memcpy(target + static_cast<ptrdiff_t>(column) * 4, &out, 4);
    }
  }
}

}  // namespace

// Returns 1 when the text was drawn or had nothing visible, and 0 on bad input or a failed load. A
// 0 from inside the loops leaves what was already drawn in the bitmap.
int CQXTextRendererFT::RenderText(CQXBitmap* bitmap, CQXTextLayout* layout, const CQXTextLayoutParams& params,
                                  float originX, float originY, const float* reference) {
  if (bitmap == nullptr || layout == nullptr) {
    return 0;
  }
  // Checks the requested fonts before touching the bitmap, so a bad one is refused without partial
  // output.
  for (const CQXFontRun& run : params.fontRuns) {
    if (!LogInvalidFont(run.fontId)) {
      return 0;
    }
  }
  if (params.text.IsEmpty() || bitmap->GetData() == nullptr || m_priv->library == nullptr) {
    return 0;
  }
  // One visible run is enough to go on. With no font runs at all, any_of is false and the call
  // ends as successful.
  const bool visible = std::any_of(params.fontRuns.begin(), params.fontRuns.end(),
                                   [](const CQXFontRun& run) { return run.color.GetAlpha() >= FLT_EPSILON; });
  if (!visible) {
    QX_LOG("CQXTextRendererFT::RenderText", CQXLogSeverity::Info, "Color alpha is 0, nothing to do!");
    return 1;
  }

  const DrawOffset offset = FindOffset(*layout, originX, originY, reference);
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  CQXFontScaler scaler;
  float scalerSize = 0.0f;
  bool haveScaler = false;
  for (uint32_t l = 0; l < layout->GetLineCount(); ++l) {
    const CQXTextLayoutLine* line = layout->GetLine(l);
    if (line == nullptr) {
      continue;
    }
    // Reset for each line so that an underline is not joined to one on the line before.
    bool previousUnderlined = false;
    int32_t previousBarEnd = 0;
    for (uint32_t r = 0; r < line->GetRunCount(); ++r) {
      const CQXTextLayoutLineRun* run = line->GetRun(r);
      // The layout's runs carry their own font IDs, which need not be among those checked above.
      if (!LogInvalidFont(run->GetFontId())) {
        return 0;
      }
      // Consecutive runs of the same font and size share one scaler.
      if (!haveScaler || scaler.fontId != run->GetFontId() ||
          std::fabs(scalerSize - run->GetPixelSize()) > FLT_EPSILON) {
        scaler = CQXFontScaler::Make(run->GetFontId(), run->GetPixelSize());
        scalerSize = run->GetPixelSize();
        haveScaler = true;
      }
      const uint32_t color = run->GetColor().ToPacked(CQXColor::ABGR);
      const uint32_t alpha = run->GetColor().GetAlphaByte();
      float penEnd = 0.0f;
      for (uint32_t g = 0; g < run->GetGlyphCount(); ++g) {
        const CQXTextLayoutGlyph& glyph = run->GetGlyph(g);
        CQXGlyphInfo info;
        // useCache is 0 because a cached answer has no coverage to draw.
        if (GetGlyphInfo(&scaler, kGlyphLoadFlags, static_cast<uint32_t>(glyph.glyphIndex), info, 0) != 0) {
          return 0;
        }
        // Removing the left bearing leads from the bitmap's edge back to the pen, and adding the
        // advance gives where the pen ends: 12 - 2 + 9 = 19. It comes before the skips below so
        // that blank or clipped glyphs still extend the underline.
        penEnd = glyph.x - static_cast<float>(info.left) + glyph.advance;
        const int32_t x = offset.Column(glyph.x);
        const int32_t y = offset.Row(glyph.y);
        // Blank glyphs such as spaces have no coverage, and glyphs entirely outside the bitmap
        // need no blending.
        if (info.coverage == nullptr || x >= width || y >= height || x + info.width <= 0 || y + info.rows <= 0) {
          continue;
        }
        if (bitmap->GetDepth() != 32) {
          QX_LOG("CQXTextRendererFT::RenderText", CQXLogSeverity::Error, "Depth not supported!");
          continue;
        }
        BlendCoverage(*bitmap, x, y, info, color, alpha);
      }

      // The bar starts at the first glyph, so a run without glyphs has none and also breaks the
      // join with the next run.
      const bool underlined = run->IsUnderlined() && run->GetGlyphCount() > 0;
      if (underlined && bitmap->GetDepth() == 32) {
        int32_t left = offset.Column(run->GetGlyph(0).x);
        // Closes the gap between neighbouring underlined runs: if the last bar ended at column 40
        // and this run's first glyph is at 43, the bar starts at 40.
        if (previousUnderlined && previousBarEnd < left) {
          left = previousBarEnd;
        }
        int32_t right = std::min(offset.Column(penEnd), width);
        // For the last run this index is one past the end, so the code depends on GetRun returning
        // null there.
        const CQXTextLayoutLineRun* next = line->GetRun(r + 1);
        if (next != nullptr && next->GetGlyphCount() > 0) {
          // Stops the bar where the next run's first glyph begins, so it does not cover that run
          // in this run's colour.
          right = std::min(right, offset.Column(next->GetGlyph(0).x));
        }
        FillBar(*bitmap, left, right, offset.Row(run->GetUnderlinePosition()),
                static_cast<int32_t>(std::lround(run->GetUnderlineThickness())), color, alpha);
        previousBarEnd = right;
      }
      previousUnderlined = underlined;
    }
  }
  return 1;
}

// Loads one glyph and hands its coverage to the atlas. Unlike RenderText, it returns 0 for success
// and 1 for failure.
int CQXTextRendererFT::PrepareGlyph(CQXGlyphKey& key, CQXAbstractTextAtlas* atlas) {
  if (atlas == nullptr) {
    return 1;
  }
  const CQXFontScaler scaler = CQXFontScaler::Make(key.fontID, key.pixelSize);
  CQXGlyphInfo info;
  if (GetGlyphInfo(&scaler, kGlyphLoadFlags, static_cast<uint32_t>(key.glyphIndex), info, 0) != 0) {
    return 1;
  }
  // The coverage pointer leads into the face's glyph slot, so the atlas has to take what it needs
  // during this call, before another glyph is loaded.
  if (!atlas->AddGlyph(info.width, info.rows, key, info.coverage, info.pitch)) {
    return 1;
  }
  atlas->UpdateTexture();
  return 0;
}
