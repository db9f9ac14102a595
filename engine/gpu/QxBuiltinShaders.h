#pragma once
// The engine's built-in GLSL ES 1.00 shaders, the programs made of them and the names of the
// system assets. The asset manager creates its system shader objects and programs from these
// tables when it is constructed and reserves the names, so that no other asset can take them;
// the rest of the engine fetches the system assets by these names.
//
// The shader sources live in engine/gpu/shaders and are compiled into the binary; nothing is
// read from files at run time.
//
// Threads: constant data, read from any thread. The names are built at static initialisation:
// read them from code that runs after main has started, not from another static initialiser.

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/string/QxString.h"

// Where a shader's source is: a text (kind 1) or a precompiled block of bytes (kind 0).
struct CQXShaderSourceDescriptor {
  uint32_t shaderType = 0;  // 0 vertex, 1 fragment
  uint32_t sourceKind = 1;
  const char* text = nullptr;       // kind 1, NUL-terminated; null is an empty source
  const uint8_t* binary = nullptr;  // kind 0
  uint32_t binarySize = 0;          // kind 0, in bytes
};

// A vertex attribute of a built-in program and the location it is bound to before linking.
struct CQXBuiltinAttribute {
  const char* name;
  int32_t location;
};

// A built-in program: its shader objects by name and by row of the shader table. Programs that
// name the same shader object share one asset; different names over one row are separate assets
// with equal sources.
struct CQXBuiltinProgram {
  const CQXString& name;
  const CQXString& vertexShaderName;
  uint32_t vertexShader;
  const CQXString& fragmentShaderName;
  uint32_t fragmentShader;
  std::span<const CQXBuiltinAttribute> attributes;
};

inline constexpr size_t QX_BUILTIN_SHADER_COUNT = 27;
inline constexpr size_t QX_BUILTIN_PROGRAM_COUNT = 18;
inline constexpr size_t QX_RESERVED_SYSTEM_ASSET_NAME_COUNT = 57;

// The shader table: every row is a text (kind 1) that starts with the float precision prologue.
std::span<const CQXShaderSourceDescriptor, QX_BUILTIN_SHADER_COUNT> QxGetBuiltinShaders();
// The built-in programs in the order the asset manager creates them.
std::span<const CQXBuiltinProgram, QX_BUILTIN_PROGRAM_COUNT> QxGetBuiltinPrograms();
// The names the asset manager reserves, in its order ("TEXT_ATLAS_IBO" is not among them).
std::span<const CQXString* const, QX_RESERVED_SYSTEM_ASSET_NAME_COUNT> QxGetReservedSystemAssetNames();

// The system asset names; each constant's text is its own name.
namespace QxSystemAssetName {
extern const CQXString NORMALIZED_QUAD_VBO;
extern const CQXString NORMALIZED_QUAD_YFLIP_VBO;
extern const CQXString TEXT_ATLAS_IBO;
extern const CQXString CHECKERBOARD_TEXTURE;
extern const CQXString CROSSHAIR_TEXTURE;
extern const CQXString SMALL_CROSSHAIR_TEXTURE;

extern const CQXString VSHADER_3D;
extern const CQXString FSHADER_3D_BGR;
extern const CQXString PROGRAM_3D_BGR;
extern const CQXString FSHADER_3D_RGB;
extern const CQXString PROGRAM_3D_RGB;
extern const CQXString VSHADER_3D_YUV;
extern const CQXString FSHADER_3D_YUV;
extern const CQXString PROGRAM_3D_YUV;
extern const CQXString VSHADER_3D_YUV_SEPARATE;
extern const CQXString FSHADER_3D_YUV_SEPARATE;
extern const CQXString PROGRAM_3D_YUV_SEPARATE;
extern const CQXString FSHADER_3D_SOLID;
extern const CQXString PROGRAM_3D_SOLID;
extern const CQXString VSHADER_3D_TEXT;
extern const CQXString FSHADER_3D_TEXT;
extern const CQXString PROGRAM_3D_TEXT;
extern const CQXString VSHADER_3D_TEXT_PROCEDURAL_UV;
extern const CQXString FSHADER_3D_TEXT_PROCEDURAL_UV;
extern const CQXString PROGRAM_3D_TEXT_PROCEDURAL_UV;
extern const CQXString VSHADER_SDF_TEXT;
extern const CQXString FSHADER_SDF_TEXT;
extern const CQXString PROGRAM_SDF_TEXT;
extern const CQXString VSHADER_SDF_APPROX_TEXT;
extern const CQXString FSHADER_SDF_APPROX_TEXT;
extern const CQXString PROGRAM_SDF_APPROX_TEXT;
extern const CQXString VSHADER_VERTEX_COLOR;
extern const CQXString FSHADER_VERTEX_COLOR;
extern const CQXString PROGRAM_VERTEX_COLOR;
extern const CQXString VSHADER_3D_EFFECT_BLUR_H;
extern const CQXString FSHADER_3D_EFFECT_BLUR_H;
extern const CQXString PROGRAM_3D_EFFECT_BLUR_H;
extern const CQXString VSHADER_3D_EFFECT_BLUR_V;
extern const CQXString FSHADER_3D_EFFECT_BLUR_V;
extern const CQXString PROGRAM_3D_EFFECT_BLUR_V;
extern const CQXString VSHADER_3D_EFFECT_FLIP_COPY;
extern const CQXString FSHADER_3D_EFFECT_FLIP_COPY;
extern const CQXString PROGRAM_3D_EFFECT_FLIP_COPY;
extern const CQXString VSHADER_3D_EFFECT_TINT;
extern const CQXString FSHADER_3D_EFFECT_TINT;
extern const CQXString PROGRAM_3D_EFFECT_TINT;
extern const CQXString VSHADER_3D_EFFECT_TINT_FLIP_COPY;
extern const CQXString FSHADER_3D_EFFECT_TINT_FLIP_COPY;
extern const CQXString PROGRAM_3D_EFFECT_TINT_FLIP_COPY;
extern const CQXString VSHADER_2D_GEOMETRY_BATCH;
extern const CQXString FSHADER_2D_GEOMETRY_BATCH;
extern const CQXString PROGRAM_2D_GEOMETRY_BATCH;
extern const CQXString VSHADER_2D_NANOVG;
extern const CQXString FSHADER_2D_NANOVG;
extern const CQXString PROGRAM_2D_NANOVG;
extern const CQXString QX_FSHADER_3D_EFFECT_COLOR_REPLACE;
extern const CQXString QX_VSHADER_3D_EFFECT_COLOR_REPLACE;
extern const CQXString QX_PROGRAM_3D_EFFECT_COLOR_REPLACE;
}  // namespace QxSystemAssetName
