#pragma once
// GL version and extension detection.
//
// QxGLWrangler::Init reads the current context's version, vendor, renderer and shading-language
// strings, parses the version into flags and sets one flag per known extension name that the
// driver lists. The result is one process-wide record, rebuilt by every Init; the capabilities
// (QxCapabilities.h) and the texture, mesh and shader code decide by it.
//
// Threads: the draw thread only, with the GL context current. The record is written only by Init
// and read without locks afterwards.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/string/QxString.h"

// The known extension names whose flags something reads, plus the three names that a glued driver
// entry stands for. Names of the OpenGL ES registry are tried only in ES contexts; the others in
// every context.
enum class EQXGLExtension : uint8_t {
  OES_depth_texture,
  OES_packed_depth_stencil,
  OES_compressed_ETC1_RGB8_texture,
  EXT_texture_format_BGRA8888,
  OES_standard_derivatives,
  OES_element_index_uint,
  OES_texture_npot,
  IMG_texture_npot,
  APPLE_texture_2D_limited_npot,
  ARB_texture_non_power_of_two,
  EXT_debug_label,
  EXT_debug_marker,
  EXT_robustness,
  Count
};

struct CQXGLWranglerRecord {
  static constexpr int kESVersionCount = 4;        // 2.0, 3.0, 3.1, 3.2
  static constexpr int kDesktopVersionCount = 18;  // 1.0 … 4.5

  uint8_t initialised = 0;
  int32_t major = 0;
  int32_t minor = 0;
  uint8_t isOpenGLES = 0;
  // The driver's own strings (or, through the string seam, the caller's), not copied.
  const char* version = nullptr;
  const char* vendor = nullptr;
  const char* renderer = nullptr;
  const char* shadingLanguageVersion = nullptr;
  // In the driver's order; empty for ES 3.0 and desktop 3.0 contexts and later.
  std::vector<CQXString> extensionNames;
  uint8_t esVersion[kESVersionCount] = {};
  uint8_t desktopVersion[kDesktopVersionCount] = {};
  uint8_t extensions[static_cast<int>(EQXGLExtension::Count)] = {};

  // The version flag of an ES context for major.minor (one of 2.0, 3.0, 3.1, 3.2); false for a
  // version that has no flag and in desktop contexts.
  bool IsESAtLeast(int32_t flagMajor, int32_t flagMinor) const;
  // The same for desktop contexts (1.0 to 1.5, 2.0, 2.1, 3.0 to 3.3, 4.0 to 4.5).
  bool IsDesktopAtLeast(int32_t flagMajor, int32_t flagMinor) const;
  bool HasExtension(EQXGLExtension extension) const { return extensions[static_cast<int>(extension)] != 0; }
};

namespace QxGLWrangler {

// Reads a driver string by its GL name (GL_VERSION, GL_EXTENSIONS…); null when there is none.
// The strings must stay valid until the next Init, because the record keeps them.
using StringSource = std::function<const char*(uint32_t name)>;

// Detection on the current context. False, after an ERROR line (tag "CQXGL"), when no context is
// current (the record stays initialised, with no flags) or the version cannot be parsed (the
// record goes back to all zeros).
bool Init();
// Detection from strings given by the caller instead of the context: the same steps and results.
bool Init(const StringSource& source);

const CQXGLWranglerRecord& GetRecord();

}  // namespace QxGLWrangler

// Logs every pending GL error as ERROR (tag "CQXGL") prefixed with label. Does nothing while the
// wrangler record is not initialised, so that it never calls GL before detection ran.
void QxGLCheckError(const char* label);
