/*
 * Reads the driver's identity strings and turns them into flags that other code can test cheaply.
 * Init clears the record, fetches the strings through a StringSource, parses the version and sets
 * the version flags; only then does it deal with extensions, because those flags decide whether
 * the extension list is read, and the context kind decides which names are tried. The steps share
 * one static record, which GetRecord hands out by reference, so a later Init changes what earlier
 * callers see. QxGLCheckError uses the record only to learn whether detection has run.
 */
#include "gpu/QxGLWrangler.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kGLWranglerTag = "CQXGL";

struct VersionFlag {
  int32_t major;
  int32_t minor;
};

// Entry i belongs to element i of esVersion, as the desktop table's does to desktopVersion.
// SetVersionFlags writes by that index and ReadFlag searches for it, so table and array must
// change together.
constexpr VersionFlag kESVersions[CQXGLWranglerRecord::kESVersionCount] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};
constexpr VersionFlag kDesktopVersions[CQXGLWranglerRecord::kDesktopVersionCount] = {
    {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 0}, {2, 1}, {3, 0},
    {3, 1}, {3, 2}, {3, 3}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};

// The flag is also the index into the record's extensions array, so entries with the same flag in
// both lists share one byte.
struct KnownExtension {
  std::string_view name;
  EQXGLExtension flag;
};

// Tried only in ES contexts, before the shared list.
constexpr KnownExtension kESOnlyExtensions[] = {
    {"GL_OES_depth_texture", EQXGLExtension::OES_depth_texture},
    {"GL_OES_packed_depth_stencil", EQXGLExtension::OES_packed_depth_stencil},
    {"GL_OES_compressed_ETC1_RGB8_texture", EQXGLExtension::OES_compressed_ETC1_RGB8_texture},
    {"GL_EXT_texture_format_BGRA8888", EQXGLExtension::EXT_texture_format_BGRA8888},
    {"GL_OES_standard_derivatives", EQXGLExtension::OES_standard_derivatives},
    {"GL_OES_element_index_uint", EQXGLExtension::OES_element_index_uint},
    {"GL_OES_texture_npot", EQXGLExtension::OES_texture_npot},
    {"GL_IMG_texture_npot", EQXGLExtension::IMG_texture_npot},
    {"GL_APPLE_texture_2D_limited_npot", EQXGLExtension::APPLE_texture_2D_limited_npot},
    {"GL_EXT_debug_label", EQXGLExtension::EXT_debug_label},
    {"GL_EXT_debug_marker", EQXGLExtension::EXT_debug_marker},
    {"GL_EXT_robustness", EQXGLExtension::EXT_robustness},
};

// Tried in every context. A name of both registries stands in both lists with one flag.
constexpr KnownExtension kSharedExtensions[] = {
    {"GL_ARB_texture_non_power_of_two", EQXGLExtension::ARB_texture_non_power_of_two},
    {"GL_EXT_debug_label", EQXGLExtension::EXT_debug_label},
    {"GL_EXT_debug_marker", EQXGLExtension::EXT_debug_marker},
};

// Some drivers list these three without the spaces between them.
constexpr std::string_view kGluedDebugNames = "GL_EXT_debug_labelGL_EXT_debug_markerGL_EXT_robustness";
constexpr const char* kUngluedDebugNames[] = {"GL_EXT_debug_label", "GL_EXT_debug_marker", "GL_EXT_robustness"};

CQXGLWranglerRecord g_record;

// The flag is the minimum to reach. Version 4.0 passes {3, 3} on the major number alone; version
// 3.1 passes {3, 0} but not {3, 2}.
bool IsAtLeast(const VersionFlag& flag, int32_t major, int32_t minor) {
  return major > flag.major || (major == flag.major && minor >= flag.minor);
}

// N comes from the table, while flags is a bare pointer, so each caller must pair a table with the
// array of the same length.
template <size_t N>
bool ReadFlag(const uint8_t* flags, const VersionFlag (&table)[N], int32_t major, int32_t minor) {
  for (size_t i = 0; i < N; ++i) {
    if (table[i].major == major && table[i].minor == minor) return flags[i] != 0;
  }
  return false;
}

// Fills one family only; the other keeps the zeros of the fresh record, so an ES context answers
// false to each desktop question. ES 3.1 gives the flags 1, 1, 1, 0.
void SetVersionFlags(CQXGLWranglerRecord& record) {
  if (record.isOpenGLES) {
    for (int i = 0; i < CQXGLWranglerRecord::kESVersionCount; ++i)
      record.esVersion[i] = IsAtLeast(kESVersions[i], record.major, record.minor) ? 1 : 0;
  } else {
    for (int i = 0; i < CQXGLWranglerRecord::kDesktopVersionCount; ++i)
      record.desktopVersion[i] = IsAtLeast(kDesktopVersions[i], record.major, record.minor) ? 1 : 0;
  }
}

// The length is needed because a name inside the driver's list ends at a space, not at a null
// character. For the same reason the log prints the stored string and not bytes.
void AddExtensionName(CQXGLWranglerRecord& record, const char* bytes, size_t length) {
  record.extensionNames.emplace_back(bytes, static_cast<uint32_t>(length));
  QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Extension: %s", record.extensionNames.back().GetCString());
}

// Splits at single spaces; runs of spaces and a leading or trailing space give no empty names.
void ReadExtensionNames(CQXGLWranglerRecord& record, const char* list) {
  if (list == nullptr) return;
  const std::string_view text(list);
  size_t start = 0;
  // For "A  B" with two spaces, the pieces are "A", an empty one from start 2, and "B"; start then
  // becomes 5, past the size of 4, and the loop ends. After a trailing space start equals the
  // size, where substr is still allowed and gives an empty piece.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    // The whole piece must equal the joined form. Its three names are then stored, logged and
    // matched as if the driver had listed them apart.
    if (piece == kGluedDebugNames) {
      for (const char* name : kUngluedDebugNames) AddExtensionName(record, name, std::strlen(name));
    } else if (!piece.empty()) {
      AddExtensionName(record, piece.data(), piece.size());
    }
    start = end + 1;
  }
}

// Returns true only when it sets a flag. A name listed twice finds its flag already set the second
// time and gives false, like an unknown name.
template <size_t N>
bool SetFirstUnsetFlag(CQXGLWranglerRecord& record, const KnownExtension (&table)[N], std::string_view name) {
  for (const KnownExtension& known : table) {
    uint8_t& flag = record.extensions[static_cast<int>(known.flag)];
    if (flag == 0 && known.name == name) {
      flag = 1;
      return true;
    }
  }
  return false;
}

void DetectExtensions(CQXGLWranglerRecord& record) {
  for (const CQXString& name : record.extensionNames) {
    const std::string_view view(name.GetStdString());
    // A name that sets a flag here needs no second search. In a desktop context this list is
    // skipped, so a name such as GL_OES_texture_npot sets nothing there.
    if (record.isOpenGLES && SetFirstUnsetFlag(record, kESOnlyExtensions, view)) continue;
    SetFirstUnsetFlag(record, kSharedExtensions, view);
  }
}

bool ParseVersion(CQXGLWranglerRecord& record) {
  int major = 0;
  int minor = 0;
  // Each pattern must yield both numbers, and text after the minor number is ignored. "OpenGL ES
  // 3.1 x" gives 3 and 1 and marks the record as ES; "4.5.0" fails both ES patterns, gives 4 and 5
  // by the last one and leaves isOpenGLES at 0.
  if (std::sscanf(record.version, "OpenGL ES %d.%d", &major, &minor) == 2 ||
      std::sscanf(record.version, "OpenGL ES-CM %d.%d", &major, &minor) == 2) {
    record.isOpenGLES = 1;
    QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Detected OpenGL ES %d.%d", major, minor);
  } else if (std::sscanf(record.version, "%d.%d", &major, &minor) == 2) {
    QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Detected OpenGL %d.%d", major, minor);
  } else {
    return false;
  }
  record.major = major;
  record.minor = minor;
  return true;
}

}  // namespace

bool CQXGLWranglerRecord::IsESAtLeast(int32_t flagMajor, int32_t flagMinor) const {
  return ReadFlag(esVersion, kESVersions, flagMajor, flagMinor);
}

bool CQXGLWranglerRecord::IsDesktopAtLeast(int32_t flagMajor, int32_t flagMinor) const {
  return ReadFlag(desktopVersion, kDesktopVersions, flagMajor, flagMinor);
}

namespace QxGLWrangler {

bool Init() {
  // glGetString returns unsigned characters, hence the cast.
  return Init([](uint32_t name) { return reinterpret_cast<const char*>(glGetString(name)); });
}

bool Init(const StringSource& source) {
  // Starting from a fresh record drops the flags and extension names of a former context; the
  // steps below only ever set flags, so old ones would otherwise survive.
  g_record = CQXGLWranglerRecord();
  CQXGLWranglerRecord& record = g_record;
  record.initialised = 1;

  record.version = source(GL_VERSION);
  record.vendor = source(GL_VENDOR);
  record.renderer = source(GL_RENDERER);
  record.shadingLanguageVersion = source(GL_SHADING_LANGUAGE_VERSION);
  if (record.version == nullptr) {
    QX_LOG(kGLWranglerTag, CQXLogSeverity::Error,
           "Missing context. Make sure your context is created and made active/current.");
    return false;
  }

  if (!ParseVersion(record)) {
    QX_LOG(kGLWranglerTag, CQXLogSeverity::Error, "Could not determine OpenGL/OpenGLES version.");
    // This also clears initialised, so QxGLCheckError does nothing until an Init gets further.
    g_record = CQXGLWranglerRecord();
    return false;
  }
  // Must follow ParseVersion, which supplies the numbers, and precede the version test below,
  // which reads these flags.
  SetVersionFlags(record);

  // The driver may give null for any of these even when it gives a version.
  auto text = [](const char* value) { return value != nullptr ? value : ""; };
  QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Version: %s", record.version);
  QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Vendor: %s", text(record.vendor));
  QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Renderer: %s", text(record.renderer));
  QX_LOG(kGLWranglerTag, CQXLogSeverity::Debug, "Shading Language Version: %s", text(record.shadingLanguageVersion));

  // Version 3 contexts list their extensions by index only; nothing here needs them.
  if (!record.IsESAtLeast(3, 0) && !record.IsDesktopAtLeast(3, 0)) ReadExtensionNames(record, source(GL_EXTENSIONS));
  // With no names read this loops over nothing, so in version 3 contexts the extension flags stay
  // 0 and a reader has to consult the version flags as well.
  DetectExtensions(record);
  return true;
}

const CQXGLWranglerRecord& GetRecord() { return g_record; }

}  // namespace QxGLWrangler

void QxGLCheckError(const char* label) {
  if (!g_record.initialised) return;
  // glGetError returns one error and clears it, and several may be pending, so the loop runs until
  // none is left. An error raised earlier and not yet fetched is logged under this label too, so
  // the label marks where the check stands, not necessarily the failing call.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    // The ES 2.0 header has no names for the two stack errors, 0x0503 and 0x0504, so those cases
    // need their numbers.
    switch (error) {
      case 0x0500:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error,
               "%s: GL_INVALID_ENUM: An unacceptable value is specified for an enumerated argument.", label);
        break;
      case 0x0501:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error, "%s: GL_INVALID_VALUE: A numeric argument is out of range.",
               label);
        break;
      case 0x0502:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error,
               "%s: GL_INVALID_OPERATION: The specified operation is not allowed in the current state.", label);
        break;
      case 0x0503:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error, "%s: GL_STACK_OVERFLOW: This function caused a stack overflow.",
               label);
        break;
      case 0x0504:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error,
               "%s: GL_STACK_UNDERFLOW: This function would cause a stack underflow.", label);
        break;
      case 0x0505:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error,
               "%s: GL_OUT_OF_MEMORY: There is not enough memory left to execute the command.", label);
        break;
      case 0x0506:
        QX_LOG(
            kGLWranglerTag, CQXLogSeverity::Error,
            "%s: GL_INVALID_FRAMEBUFFER_OPERATION: The command is trying to render to or read from the framebuffer " "while the currently bound framebuffer is not framebuffer complete.",
            label);
        break;
      default:
        QX_LOG(kGLWranglerTag, CQXLogSeverity::Error, "%s: Unknown error 0x%X", label, error);
        break;
    }
  }
}
