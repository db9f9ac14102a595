/*
 * Looks up texts in a binary gettext (MO) catalogue held in memory and gives the text itself back
 * when it finds no translation. Both load functions hand a heap buffer to Parse, which checks
 * header and tables before the buffer replaces the current catalogue. Translate then searches the
 * source table and caches each translation it finds. CQXTranslation passes texts on to a
 * translator that can be shared and exchanged, and QxTranslate goes through one program-wide
 * CQXTranslation.
 */
#include "foundation/string/QxTranslation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"

namespace {

constexpr const char* kTranslationTag = "CQXMOTranslator";
constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kSwappedMagic = 0xde120495;
constexpr uint32_t kHeaderSize = 28;

// Builds the word byte by byte as little-endian, so neither the host's byte order nor the
// alignment of offset matters. The caller must make sure that four bytes are there.
uint32_t LoadWord(const uint8_t* data, uint32_t offset, bool swapped) {
  const uint32_t word = static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
                        static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
  return swapped ? __builtin_bswap32(word) : word;
}

// The zero-terminated string at offset, never read past the end of the data.
std::string_view StringAt(const uint8_t* data, uint32_t size, uint32_t offset) {
  const char* text = reinterpret_cast<const char*>(data) + offset;
  return std::string_view(text, strnlen(text, size - offset));
}

// Frees the buffer for its caller, so the buffer must come from malloc and must not be used
// afterwards. format has to take exactly one 32-bit unsigned value.
bool Refuse(uint8_t* buffer, const char* format, uint32_t value) {
  std::free(buffer);
  QX_LOG(kTranslationTag, CQXLogSeverity::Error, format, value);
  return false;
}

}  // namespace

CQXMOTranslator::~CQXMOTranslator() { Unload(); }

void CQXMOTranslator::Unload() {
  std::free(m_data);
  m_data = nullptr;
  m_size = 0;
  // Parse only resizes the cache, which keeps existing slots. Without this reset, a new catalogue
  // would answer with translations cached from the old one at the same index.
  for (auto& slot : m_cache) slot.reset();
  m_sources = 0;
  m_translations = 0;
}

bool CQXMOTranslator::LoadFromFile(const CQXString& path) {
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kTranslationTag, CQXLogSeverity::Error, "Could not open the catalogue '%s'.", path.GetCString());
    return false;
  }
  size_t count = 0;
  char* buffer = CQXFile::ReadWholeFile(file, count, 0);
  QxCloseFile(file);
  if (buffer == nullptr) {
    QX_LOG(kTranslationTag, CQXLogSeverity::Error, "Could not read the catalogue '%s'.", path.GetCString());
    return false;
  }
  if (count > UINT32_MAX) {
    return Refuse(reinterpret_cast<uint8_t*>(buffer), "The catalogue is larger than %u bytes.", UINT32_MAX);
  }
  return Parse(reinterpret_cast<uint8_t*>(buffer), static_cast<uint32_t>(count));
}

bool CQXMOTranslator::LoadFromMemory(const void* data, uint32_t size) {
  // One byte more, so that an empty catalogue is a buffer too.
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
  if (buffer == nullptr) return false;
  if (size != 0) std::memcpy(buffer, data, size);
  return Parse(buffer, size);
}

// Takes ownership of buffer in every case: it is either freed by Refuse or kept as m_data. Until
// all checks have passed the members are untouched, so a failed load leaves the previous catalogue
// in use.
bool CQXMOTranslator::Parse(uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr) return false;
  if (size < kHeaderSize) return Refuse(buffer, "The catalogue is too short (%u bytes).", size);
  const uint32_t magic = LoadWord(buffer, 0, false);
  if (magic != kMagic && magic != kSwappedMagic) {
    return Refuse(buffer, "The catalogue has a wrong magic number 0x%08x.", magic);
  }
  const bool swapped = magic == kSwappedMagic;
  // The upper 16 bits are the major revision and the lower 16 the minor one: 0x00010002 gives 1,
  // and the minor revision is accepted whatever it is.
  const uint32_t major = LoadWord(buffer, 4, swapped) >> 16;
  if (major > 1) return Refuse(buffer, "The catalogue has the unsupported major revision %u.", major);

  // Kept in 64 bits so that the sums below cannot wrap: with 0x20000000 entries, 8 * n would be 0
  // in 32 bits and pass the size check.
  const uint64_t n = LoadWord(buffer, 8, swapped);
  const uint64_t o = LoadWord(buffer, 12, swapped);
  const uint64_t t = LoadWord(buffer, 16, swapped);
  const uint64_t s = LoadWord(buffer, 20, swapped);
  const uint64_t h = LoadWord(buffer, 24, swapped);
  // Each table entry takes 8 bytes, a length and an offset. Without a hash table the strings may
  // begin right after the translation table: n = 2, o = 28 and t = 44 give 60.
  const uint64_t end = s != 0 ? h : t + 8 * n;
  if (o < kHeaderSize || t < o + 8 * n || end < t + 8 * n || size < end + 4 * s) {
    return Refuse(buffer, "The tables of the catalogue do not fit its %u bytes.", size);
  }
  const uint64_t stringsStart = end + 4 * s;

  // A catalogue cut short loses its last strings; refuse it rather than answer from half of it.
  for (uint32_t i = 0; i < n; ++i) {
    for (const uint64_t table : {o, t}) {
      const uint64_t length = LoadWord(buffer, static_cast<uint32_t>(table + 8 * i), swapped);
      const uint64_t offset = LoadWord(buffer, static_cast<uint32_t>(table + 8 * i + 4), swapped);
      // The comparison is >= because the terminating zero, which length does not count, must fit
      // too. An offset before stringsStart passes here; ReadEntry answers false for it, and
      // Translate then returns the text unchanged.
      if (offset >= stringsStart && offset + length >= size) {
        return Refuse(buffer, "The catalogue is truncated: entry %u lies beyond its end.", i);
      }
    }
  }

  Unload();
  m_data = buffer;
  m_size = size;
  m_swapped = swapped;
  m_count = static_cast<uint32_t>(n);
  m_cache.resize(m_count);
  m_sources = static_cast<uint32_t>(o);
  m_translations = static_cast<uint32_t>(t);
  m_stringsStart = static_cast<uint32_t>(stringsStart);
  return true;
}

uint32_t CQXMOTranslator::ReadWord(uint32_t offset) const { return LoadWord(m_data, offset, m_swapped); }

bool CQXMOTranslator::ReadEntry(uint32_t table, uint32_t index, uint32_t& length, uint32_t& offset) const {
  const uint32_t at = table + 8 * index;
  length = ReadWord(at);
  offset = ReadWord(at + 4);
  // Adding in 64 bits keeps a large length from wrapping round to a small end position.
  return offset >= m_stringsStart && static_cast<uint64_t>(offset) + length < m_size;
}

CQXString CQXMOTranslator::Translate(const CQXString& text) {
  if (text.IsEmpty()) return CQXString();
  if (m_data == nullptr || m_count == 0) return text;

  const std::string_view wanted(text.GetStdString());
  // The binary search relies on the source strings being sorted by their bytes, as the MO format
  // requires. The bounds are signed so that hi can become -1 when the wanted text sorts before
  // entry 0, which ends the loop.
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(m_count) - 1;
  while (lo <= hi) {
    const auto mid = static_cast<uint32_t>((lo + hi) / 2);
    uint32_t length = 0;
    uint32_t offset = 0;
    if (!ReadEntry(m_sources, mid, length, offset)) return text;
    const int order = wanted.compare(StringAt(m_data, m_size, offset));
    if (order > 0) {
      lo = mid + 1;
    } else if (order < 0) {
      hi = static_cast<int64_t>(mid) - 1;
    } else {
      if (!ReadEntry(m_translations, mid, length, offset)) return text;
      // The first lookup of an entry writes to m_cache, so even plain lookups on one translator
      // must not overlap between threads.
      std::unique_ptr<CQXString>& cached = m_cache[mid];
      if (!cached) {
        const std::string_view translation = StringAt(m_data, m_size, offset);
        cached = std::make_unique<CQXString>(translation.data(), static_cast<uint32_t>(translation.size()));
      }
      return *cached;
    }
  }
  return text;
}

struct CQXTranslation::Priv {
  std::shared_ptr<CQXTranslator> translator;
};

CQXTranslation::CQXTranslation() : m_priv(new Priv{std::make_shared<CQXMOTranslator>()}) {}

// The copy shares the translator but has its own Priv: a catalogue loaded into the shared
// translator shows in both objects, while SetTranslator on one leaves the other as it was.
CQXTranslation::CQXTranslation(const CQXTranslation& other) : m_priv(new Priv{other.m_priv->translator}) {}

CQXTranslation& CQXTranslation::operator=(const CQXTranslation& other) {
  if (this != &other) m_priv.reset(new Priv{other.m_priv->translator});
  return *this;
}

CQXTranslation::~CQXTranslation() = default;

CQXString CQXTranslation::Translate(const CQXString& text) const {
  // A null translator is allowed and means that texts stay as they are.
  return m_priv->translator ? m_priv->translator->Translate(text) : text;
}

std::shared_ptr<CQXTranslator> CQXTranslation::GetTranslator() const { return m_priv->translator; }

void CQXTranslation::SetTranslator(const std::shared_ptr<CQXTranslator>& translator) {
  m_priv->translator = translator;
}

namespace {

std::atomic<CQXTranslation*> g_frameworkTranslation{nullptr};

}  // namespace

CQXTranslation& QxGetFrameworkTranslation() {
  // With nothing installed, the fallback below is used. Its new translator has no catalogue, so
  // texts come back unchanged until one is loaded or another translator is set.
  if (CQXTranslation* installed = g_frameworkTranslation.load()) return *installed;
  // Never destroyed, so texts translated during the program's exit still find it.
  static CQXTranslation* const standIn = new CQXTranslation();
  return *standIn;
}

// Stores only the pointer, so the caller keeps ownership and the object must outlive its use here.
// Null switches back to the fallback; references handed out earlier still mean the previous
// object.
void QxSetFrameworkTranslation(CQXTranslation* translation) { g_frameworkTranslation = translation; }

CQXString QxTranslate(const CQXString& text) { return QxGetFrameworkTranslation().Translate(text); }
