// The built-in shader table and programs: the data the asset manager builds its system assets
// from, every program compiled and linked on a real context, and the pixels of the rules that are
// easy to get wrong. Programs are built with raw GL here, so a fault shows in the shaders and not
// in the engine's program class.

#include "gpu/QxBuiltinShaders.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "QxHeadlessGL.h"
#include "QxRenderTestSupport.h"

namespace {

namespace names = QxSystemAssetName;

const char* const kPrologue =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision highp float;\n"
    "#else\n"
    "precision mediump float;\n"
    "#endif\n";

const CQXBuiltinProgram& ProgramNamed(const CQXString& name) {
  for (const CQXBuiltinProgram& program : QxGetBuiltinPrograms())
    if (program.name == name) return program;
  ADD_FAILURE() << "no built-in program " << name.GetCString();
  return QxGetBuiltinPrograms()[0];
}

TEST(BuiltinShaderTable, EveryRowIsATextWithThePrecisionPrologue) {
  const auto shaders = QxGetBuiltinShaders();
  for (size_t row = 0; row < shaders.size(); ++row) {
    SCOPED_TRACE(row);
    const CQXShaderSourceDescriptor& shader = shaders[row];
    EXPECT_EQ(shader.sourceKind, 1u);
    EXPECT_EQ(shader.binary, nullptr);
    EXPECT_EQ(shader.binarySize, 0u);
    ASSERT_NE(shader.text, nullptr);
    std::string text = shader.text;
    const std::string extension = "#extension GL_OES_standard_derivatives : enable\n";
    if (row == 12) {
      ASSERT_EQ(text.rfind(extension, 0), 0u) << "the extension goes ahead of the prologue";
      text.erase(0, extension.size());
    } else {
      EXPECT_EQ(text.find("#extension"), std::string::npos);
    }
    EXPECT_EQ(text.rfind(kPrologue, 0), 0u) << text.substr(0, 120);
  }
  // Types: the vertex rows.
  const std::set<size_t> vertexRows = {1, 7, 9, 11, 13, 15, 17, 19, 23, 25};
  for (size_t row = 0; row < shaders.size(); ++row)
    EXPECT_EQ(shaders[row].shaderType, vertexRows.count(row) ? 0u : 1u) << "row " << row;
}

TEST(BuiltinShaderTable, ProgramsNameReservedShadersOfTheRightKind) {
  const auto reserved = QxGetReservedSystemAssetNames();
  std::set<std::string> reservedNames;
  for (const CQXString* name : reserved) reservedNames.insert(name->GetCString());
  EXPECT_EQ(reservedNames.size(), reserved.size()) << "a reserved name is listed twice";
  EXPECT_EQ(*reserved.front(), names::NORMALIZED_QUAD_VBO);
  EXPECT_EQ(*reserved.back(), CQXString("QX_PROGRAM_3D_EFFECT_COLOR_REPLACE"));
  EXPECT_EQ(reservedNames.count("TEXT_ATLAS_IBO"), 0u);
  EXPECT_EQ(names::TEXT_ATLAS_IBO, CQXString("TEXT_ATLAS_IBO"));

  // One shader-object name stands for one source: a name used by several programs must always
  // name the same row, or the asset manager would hand one of them the wrong shader.
  std::map<std::string, uint32_t> rowOfShader;
  for (const CQXBuiltinProgram& program : QxGetBuiltinPrograms()) {
    SCOPED_TRACE(program.name.GetCString());
    EXPECT_EQ(reservedNames.count(program.name.GetCString()), 1u);
    for (const auto& [name, row, type] : {std::tuple{&program.vertexShaderName, program.vertexShader, 0u},
                                          std::tuple{&program.fragmentShaderName, program.fragmentShader, 1u}}) {
      ASSERT_LT(row, QX_BUILTIN_SHADER_COUNT);
      EXPECT_EQ(QxGetBuiltinShaders()[row].shaderType, type);
      EXPECT_EQ(reservedNames.count(name->GetCString()), 1u) << name->GetCString();
      const auto [it, added] = rowOfShader.emplace(name->GetCString(), row);
      EXPECT_EQ(it->second, row) << name->GetCString();
    }
    // Location 2 is never bound; every program binds the position to 0.
    ASSERT_FALSE(program.attributes.empty());
    EXPECT_EQ(program.attributes[0].location, 0);
    EXPECT_STREQ(program.attributes[0].name, "QxVertexPosition");
    for (const CQXBuiltinAttribute& attribute : program.attributes) EXPECT_NE(attribute.location, 2);
  }
  EXPECT_EQ(ProgramNamed(names::PROGRAM_3D_RGB).vertexShaderName, names::VSHADER_3D);
  EXPECT_EQ(ProgramNamed(names::PROGRAM_3D_SOLID).vertexShaderName, names::VSHADER_3D);
  EXPECT_EQ(ProgramNamed(names::PROGRAM_3D_YUV).vertexShaderName, names::VSHADER_3D_YUV);
  EXPECT_EQ(ProgramNamed(names::PROGRAM_3D_EFFECT_FLIP_COPY).fragmentShader, 2u);
}

// ---------------------------------------------------------------------------------------------
// Raw GL builds of the built-in programs.

GLuint CompileRow(uint32_t row, std::string& log) {
  const CQXShaderSourceDescriptor& source = QxGetBuiltinShaders()[row];
  const GLuint shader = glCreateShader(source.shaderType == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  glShaderSource(shader, 1, &source.text, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    char text[4096] = {};
    glGetShaderInfoLog(shader, sizeof(text), nullptr, text);
    log = "row " + std::to_string(row) + ": " + text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// The program linked with its attributes bound, or 0 with the log.
GLuint BuildProgram(const CQXBuiltinProgram& builtin, std::string& log) {
  const GLuint vertex = CompileRow(builtin.vertexShader, log);
  const GLuint fragment = vertex ? CompileRow(builtin.fragmentShader, log) : 0;
  if (!vertex || !fragment) {
    glDeleteShader(vertex);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  for (const CQXBuiltinAttribute& attribute : builtin.attributes)
    glBindAttribLocation(program, static_cast<GLuint>(attribute.location), attribute.name);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    char text[4096] = {};
    glGetProgramInfoLog(program, sizeof(text), nullptr, text);
    log = text;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// The uniforms each program's output depends on, so a compiler cannot have dropped them: a name
// spelt differently from what the renderer sets would leave them unset.
const std::map<std::string, std::vector<const char*>>& UniformsRead() {
  static const std::map<std::string, std::vector<const char*>> uniforms = {
      {"PROGRAM_3D_BGR", {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_RGB", {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_YUV", {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxTexture1", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_YUV_SEPARATE",
       {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxTexture1", "QxTexture2", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_SOLID", {"QxMatrices", "QxColor", "QxAlpha"}},
      {"PROGRAM_VERTEX_COLOR", {"QxMatrices", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_TEXT", {"QxMVPMatrix", "QxTexture0", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_TEXT_PROCEDURAL_UV",
       {"QxMVPMatrix", "QxViewportSize", "QxTextAtlasSize", "QxTexture0", "QxColor", "QxAlpha"}},
      {"PROGRAM_SDF_TEXT", {"QxMVPMatrix", "QxTexture0", "QxColor", "QxAlpha", "QxSuperSampleCutoff"}},
      {"PROGRAM_SDF_APPROX_TEXT", {"QxMVPMatrix", "QxTexture0", "QxAlpha", "QxSuperSampleCutoff"}},
      {"PROGRAM_3D_EFFECT_BLUR_H", {"QxTextureMatrix0", "QxTexture0", "Blurriness", "widthstep"}},
      {"PROGRAM_3D_EFFECT_BLUR_V", {"QxTextureMatrix0", "QxTexture0", "Blurriness", "heightstep"}},
      {"PROGRAM_3D_EFFECT_FLIP_COPY", {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxColor", "QxAlpha"}},
      {"PROGRAM_3D_EFFECT_TINT", {"QxTextureMatrix0", "QxTexture0", "TintBlack", "TintWhite", "TintAmount", "QxColor"}},
      {"PROGRAM_3D_EFFECT_TINT_FLIP_COPY",
       {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "TintBlack", "TintWhite", "TintAmount", "QxColor", "QxAlpha"}},
      {"PROGRAM_2D_GEOMETRY_BATCH", {"QxTexture0"}},
      {"PROGRAM_2D_NANOVG", {"QxMatrices", "QxTextureMatrix0", "QxFrag"}},
      {"QX_PROGRAM_3D_EFFECT_COLOR_REPLACE", {"QxMatrices", "QxTextureMatrix0", "QxTexture0", "QxColor", "QxAlpha"}},
  };
  return uniforms;
}

void ExpectEveryProgramBuilds() {
  std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  SCOPED_TRACE(version);
  // Each row on its own, also the rows only reached through a shared name.
  for (uint32_t row = 0; row < QX_BUILTIN_SHADER_COUNT; ++row) {
    std::string log;
    const GLuint shader = CompileRow(row, log);
    EXPECT_NE(shader, 0u) << log;
    glDeleteShader(shader);
  }
  for (const CQXBuiltinProgram& builtin : QxGetBuiltinPrograms()) {
    const std::string name = builtin.name.GetCString();
    SCOPED_TRACE(name);
    std::string log;
    const GLuint program = BuildProgram(builtin, log);
    ASSERT_NE(program, 0u) << log;
    for (const CQXBuiltinAttribute& attribute : builtin.attributes) {
      const GLint location = glGetAttribLocation(program, attribute.name);
      // Position feeds every output; another attribute may be unused by this program's fragment
      // shader and dropped, but where it is live it sits where the renderer sends it.
      if (location != -1 || attribute.location == 0) {
        EXPECT_EQ(location, attribute.location) << attribute.name;
      }
    }
    ASSERT_EQ(UniformsRead().count(name), 1u);
    for (const char* uniform : UniformsRead().at(name))
      EXPECT_NE(glGetUniformLocation(program, uniform), -1) << uniform;
    glDeleteProgram(program);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class BuiltinShaderGL : public qxtest::HeadlessGLTest {};
class GLES2OverrideBuiltinShaders : public qxtest::GLES2OverrideTest {};

TEST_F(BuiltinShaderGL, EveryShaderCompilesAndEveryProgramLinks) { ExpectEveryProgramBuilds(); }
TEST_F(GLES2OverrideBuiltinShaders, EveryShaderCompilesAndEveryProgramLinks) {
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).rfind("OpenGL ES 2.0", 0), 0u);
  ExpectEveryProgramBuilds();
}

// ---------------------------------------------------------------------------------------------
// Drawing with the built-in programs.

using RGBA = std::array<int, 4>;

struct TextureImage {
  int32_t width = 1;
  int32_t height = 1;
  std::vector<uint8_t> rgba;
};

GLuint MakeTexture(const TextureImage& image) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  return texture;
}

// A quad from (x0, y0) to (x1, y1) in the vertex shader's input space, with texture coordinates
// from (u0, v0) to (u1, v1).
struct Quad {
  std::array<float, 4> position = {-1.0f, -1.0f, 1.0f, 1.0f};
  std::array<float, 4> texCoord = {0.0f, 0.0f, 1.0f, 1.0f};
};

using Setup = std::function<void(GLuint program)>;

void SetFloat(GLuint program, const char* name, float value) {
  glUniform1f(glGetUniformLocation(program, name), value);
}
void SetVec3(GLuint program, const char* name, float x, float y, float z) {
  glUniform3f(glGetUniformLocation(program, name), x, y, z);
}
void SetVec4(GLuint program, const char* name, float x, float y, float z, float w) {
  glUniform4f(glGetUniformLocation(program, name), x, y, z, w);
}

// Draws the quad with a built-in program: identity matrices, white colour, alpha 1, texture
// units 0..2 for QxTexture0..2, a white vertex colour and atlas page 0, then the case's own setup.
void Draw(const CQXString& programName, const Quad& quad, const std::vector<TextureImage>& images, const Setup& setup) {
  std::string log;
  const GLuint program = BuildProgram(ProgramNamed(programName), log);
  ASSERT_NE(program, 0u) << log;
  glUseProgram(program);

  const float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float matrices[48];
  for (int i = 0; i < 3; ++i) std::copy(identity4, identity4 + 16, matrices + 16 * i);
  const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  glUniformMatrix4fv(glGetUniformLocation(program, "QxMatrices"), 3, GL_FALSE, matrices);
  glUniformMatrix4fv(glGetUniformLocation(program, "QxMVPMatrix"), 1, GL_FALSE, identity4);
  glUniformMatrix3fv(glGetUniformLocation(program, "QxTextureMatrix0"), 1, GL_FALSE, identity3);
  SetVec4(program, "QxColor", 1, 1, 1, 1);
  SetFloat(program, "QxAlpha", 1);
  std::vector<GLuint> textures;
  for (size_t unit = 0; unit < images.size(); ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    textures.push_back(MakeTexture(images[unit]));
    const std::string sampler = "QxTexture" + std::to_string(unit);
    glUniform1i(glGetUniformLocation(program, sampler.c_str()), static_cast<GLint>(unit));
  }
  glActiveTexture(GL_TEXTURE0);
  glVertexAttrib4f(3, 1, 1, 1, 1);
  glVertexAttrib4f(4, 0, 0, 0, 0);
  if (setup) setup(program);

  const auto [x0, y0, x1, y1] = quad.position;
  const auto [u0, v0, u1, v1] = quad.texCoord;
  const float positions[] = {x0, y0, 0, 1, x1, y0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
  const float texCoords[] = {u0, v0, u1, v0, u0, v1, u1, v1};
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, positions);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);

  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The pixel at (x, y), counted from the bottom left as GL does.
RGBA PixelAt(int x, int y) {
  uint8_t bytes[4] = {};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Within two steps per channel: the rasteriser rounds, the expectations are worked in decimals.
::testing::AssertionResult Near(const RGBA& actual, const RGBA& expected) {
  for (size_t i = 0; i < 4; ++i) {
    if (std::abs(actual[i] - expected[i]) > 2)
      return ::testing::AssertionFailure()
             << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << "), expected ("
             << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
  }
  return ::testing::AssertionSuccess();
}

int Byte(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

RGBA YuvToRgb(int y, int u, int v) {
  const double luma = y / 255.0 - 0.0625;
  const double cb = u / 255.0 - 0.5;
  const double cr = v / 255.0 - 0.5;
  return {Byte(1.1644 * luma + 1.7927 * cr), Byte(1.1644 * luma - 0.2133 * cb - 0.5329 * cr),
          Byte(1.1644 * luma + 2.1124 * cb), 255};
}

TextureImage Texel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {1, 1, {r, g, b, a}}; }

struct Probe {
  int x;
  int y;
  RGBA expected;
};

struct PixelCase {
  const char* name;
  const CQXString& program;
  Quad quad;
  std::vector<TextureImage> textures;
  Setup setup;
  std::vector<Probe> probes;
};

// Opaque green: what a discarded fragment leaves; everything the shaders are asked to draw here
// differs from it.
const RGBA kCleared = {0, 255, 0, 255};

// Texture coordinates from -0.5 to 1.5 over the 64-pixel target: columns and rows 0..15 and
// 48..63 lie outside the unit square.
const Quad kOverhang{{-1, -1, 1, 1}, {-0.5f, -0.5f, 1.5f, 1.5f}};
// The effect programs map the unit square onto the target.
const Quad kUnitSquare{{0, 0, 1, 1}, {0, 0, 1, 1}};
// A fill of the vector painter: the stroke coordinate (0.5, 1) gives full coverage.
const Quad kFill{{-1, -1, 1, 1}, {0.5f, 1.0f, 0.5f, 1.0f}};

Setup Page(float page) {
  return [page](GLuint) { glVertexAttrib1f(4, page); };
}

Setup Tint(float amount) {
  return [amount](GLuint program) {
    SetVec3(program, "TintBlack", 0.0f, 0.0f, 0.5f);
    SetVec3(program, "TintWhite", 1.0f, 0.5f, 0.0f);
    SetFloat(program, "TintAmount", amount);
  };
}

// Paint over QxFrag: paint matrix columns, stroke multiplier 1, threshold, type, inner and outer
// colour, extent, radius and feather.
Setup Paint(int type, float threshold, std::array<float, 3> translate, std::array<float, 4> extentRadiusFeather) {
  return [=](GLuint program) {
    const float frag[24] = {1,
                            0,
                            0,
                            1,  // column 0, stroke multiplier
                            0,
                            1,
                            0,
                            threshold,
                            translate[0],
                            translate[1],
                            translate[2],
                            static_cast<float>(type),
                            1,
                            0,
                            0,
                            1,  // inner: red
                            0,
                            0,
                            1,
                            1,  // outer: blue
                            extentRadiusFeather[0],
                            extentRadiusFeather[1],
                            extentRadiusFeather[2],
                            extentRadiusFeather[3]};
    glUniform4fv(glGetUniformLocation(program, "QxFrag"), 6, frag);
  };
}

// 64 × 64 texels of distinct values, bottom row first as GL stores them.
TextureImage Pattern() {
  TextureImage image{64, 64, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                                           static_cast<uint8_t>((x * 7 + y * 13) & 0xFF), 255});
  return image;
}

Setup ProceduralText(float page) {
  return [page](GLuint program) {
    glVertexAttrib1f(4, page);
    SetVec4(program, "QxViewportSize", 0, 0, 64, 64);
    SetFloat(program, "QxTextAtlasSize", 64);
  };
}

const std::vector<PixelCase>& PixelCases() {
  static const std::vector<PixelCase> cases = {
      {"YuvBiPlanar", names::PROGRAM_3D_YUV, kOverhang, {Texel(180, 0, 0, 0), Texel(90, 0, 0, 200)}, nullptr,
       {{32, 32, YuvToRgb(180, 90, 200)}, {16, 32, YuvToRgb(180, 90, 200)}, {15, 32, {0, 0, 0, 255}},
        {48, 32, {0, 0, 0, 255}}, {32, 15, {0, 0, 0, 255}}, {32, 48, {0, 0, 0, 255}}, {2, 2, {0, 0, 0, 255}}}},
      {"YuvThreePlanes", names::PROGRAM_3D_YUV_SEPARATE, kOverhang,
       {Texel(100, 0, 0, 0), Texel(200, 0, 0, 0), Texel(60, 0, 0, 0)},
       [](GLuint program) { SetFloat(program, "QxAlpha", 0.5f); },
       {{32, 32,
         [] {
           RGBA half = YuvToRgb(100, 200, 60);
           for (int& c : half) c = (c + 1) / 2;
           return half;
         }()},
        {60, 60, {0, 0, 0, 255}}}},
      {"TextPage0Red", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(0), {{32, 32, {51, 51, 51, 51}}}},
      {"TextPage1Green", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(1),
       {{32, 32, {102, 102, 102, 102}}}},
      {"TextPage2Blue", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(2),
       {{32, 32, {153, 153, 153, 153}}}},
      {"TextPage3Alpha", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(3),
       {{32, 32, {204, 204, 204, 204}}}},
      {"TextPage4Invisible", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(4),
       {{32, 32, {0, 0, 0, 0}}}},
      {"TextPage9Invisible", names::PROGRAM_3D_TEXT, {}, {Texel(51, 102, 153, 204)}, Page(9),
       {{32, 32, {0, 0, 0, 0}}}},
      // Every vertex has texture coordinate (0, 0) and glyph origin (0, 1), which lies at window
      // (32, 64): the pixel at (x, y) samples atlas texel (x + 0.5 - 32.4, 64 - y - 0.5 - 0.45),
      // whose red byte is 4 × its column and green byte 4 × its row.
      {"TextProceduralUvFollowsTheWindowPosition", names::PROGRAM_3D_TEXT_PROCEDURAL_UV, {{-1, -1, 1, 1}, {0, 0, 0, 0}},
       {Pattern()}, ProceduralText(0), {{40, 10, {32, 32, 32, 32}}, {50, 20, {72, 72, 72, 72}}}},
      {"TextProceduralUvRowsRunDownFromTheOrigin", names::PROGRAM_3D_TEXT_PROCEDURAL_UV,
       {{-1, -1, 1, 1}, {0, 0, 0, 0}}, {Pattern()}, ProceduralText(1),
       {{40, 10, {212, 212, 212, 212}}, {50, 20, {172, 172, 172, 172}}}},
      {"SolidColourTimesAlpha", names::PROGRAM_3D_SOLID, {}, {},
       [](GLuint program) {
         SetVec4(program, "QxColor", 1.0f, 0.5f, 0.25f, 1.0f);
         SetFloat(program, "QxAlpha", 0.5f);
       },
       {{32, 32, {128, 64, 32, 128}}}},
      {"BgrSwapsRedAndBlue", names::PROGRAM_3D_BGR, {}, {Texel(255, 128, 0, 255)}, nullptr,
       {{32, 32, {0, 128, 255, 255}}}},
      {"VertexColourTimesColour", names::PROGRAM_VERTEX_COLOR, {}, {},
       [](GLuint program) {
         glVertexAttrib4f(3, 1.0f, 0.5f, 0.0f, 1.0f);
         SetVec4(program, "QxColor", 1.0f, 1.0f, 1.0f, 0.5f);
       },
       {{32, 32, {255, 128, 0, 128}}}},
      {"GeometryBatchTexelTimesVertexColour", names::PROGRAM_2D_GEOMETRY_BATCH, {}, {Texel(255, 128, 0, 255)},
       [](GLuint) { glVertexAttrib4f(3, 0.5f, 1.0f, 1.0f, 1.0f); }, {{32, 32, {128, 128, 0, 255}}}},
      // A two-row texture: red at the bottom (v < 0.5), blue at the top.
      {"RgbKeepsRows", names::PROGRAM_3D_RGB, {}, {{1, 2, {255, 0, 0, 255, 0, 0, 255, 255}}}, nullptr,
       {{32, 8, {255, 0, 0, 255}}, {32, 56, {0, 0, 255, 255}}}},
      {"FlipCopyTurnsRows", names::PROGRAM_3D_EFFECT_FLIP_COPY, {}, {{1, 2, {255, 0, 0, 255, 0, 0, 255, 255}}},
       nullptr, {{32, 8, {0, 0, 255, 255}}, {32, 56, {255, 0, 0, 255}}}},
      // level = 0.299 × 0.8 + 0.587 × 0.4 + 0.114 × 0.2 = 0.4968; tint = (1, 0.5, -0.5) × level + (0, 0, 0.5).
      {"TintAt0KeepsTheTexel", names::PROGRAM_3D_EFFECT_TINT, kUnitSquare, {Texel(204, 102, 51, 255)}, Tint(0),
       {{32, 32, {204, 102, 51, 255}}}},
      {"TintAt100IsTheTint", names::PROGRAM_3D_EFFECT_TINT, kUnitSquare, {Texel(204, 102, 51, 255)}, Tint(100),
       {{32, 32, {127, 63, 64, 255}}}},
      // Half covered: level 0.2486, and the tint is premultiplied by the texel's alpha.
      {"TintAt100OfHalfCoverageIsPremultiplied", names::PROGRAM_3D_EFFECT_TINT, kUnitSquare, {Texel(102, 51, 26, 128)},
       Tint(100), {{32, 32, {32, 16, 48, 128}}}},
      {"TintFlipCopyTimesAlpha", names::PROGRAM_3D_EFFECT_TINT_FLIP_COPY, {}, {Texel(204, 102, 51, 255)},
       [](GLuint program) {
         Tint(100)(program);
         SetFloat(program, "QxAlpha", 0.5f);
       },
       {{32, 32, {64, 32, 32, 128}}}},
      // a = 0.502 × 0.5; colour (1, 0.5, 0) × a.
      {"ColourReplacePremultiplies", names::QX_PROGRAM_3D_EFFECT_COLOR_REPLACE, {}, {Texel(10, 200, 30, 128)},
       [](GLuint program) {
         SetVec4(program, "QxColor", 1.0f, 0.5f, 0.0f, 0.2f);
         SetFloat(program, "QxAlpha", 0.5f);
       },
       {{32, 32, {64, 32, 0, 64}}}},
      {"PathPlain", names::PROGRAM_2D_NANOVG, kFill, {}, Paint(4, -1, {0, 0, 1}, {1, 1, 0, 1}),
       {{5, 5, {255, 0, 0, 255}}, {60, 40, {255, 0, 0, 255}}}},
      // paint.x = x + 1 over extent 2, so d = (column + 0.5) / 64.
      {"PathLinearGradient", names::PROGRAM_2D_NANOVG, kFill, {}, Paint(5, -1, {1, 0, 1}, {2, 2, 0, 1}),
       {{0, 32, {Byte(1 - 0.5 / 64), 0, Byte(0.5 / 64), 255}},
        {16, 32, {Byte(1 - 16.5 / 64), 0, Byte(16.5 / 64), 255}},
        {63, 10, {Byte(1 - 63.5 / 64), 0, Byte(63.5 / 64), 255}}}},
      // A box of half-extent 0.5, feather 0.25: inner colour inside, outer colour outside, and at
      // column 48 (x = 0.5156) the distance 0.0156 gives d = 0.5625.
      {"PathBoxGradient", names::PROGRAM_2D_NANOVG, kFill, {}, Paint(0, -1, {0, 0, 1}, {0.5f, 0.5f, 0, 0.25f}),
       {{32, 32, {255, 0, 0, 255}}, {2, 32, {0, 0, 255, 255}}, {48, 32, {Byte(0.4375), 0, Byte(0.5625), 255}}}},
      {"PathStencilFillIsWhite", names::PROGRAM_2D_NANOVG, kFill, {}, Paint(2, -1, {0, 0, 1}, {1, 1, 0, 1}),
       {{32, 32, {255, 255, 255, 255}}}},
      // A stroke's fringe (v = 0.25) scales the paint, and is discarded under the threshold.
      {"PathStrokeFringeScalesPaint", names::PROGRAM_2D_NANOVG, {{-1, -1, 1, 1}, {0.5f, 0.25f, 0.5f, 0.25f}}, {},
       Paint(4, -1, {0, 0, 1}, {1, 1, 0, 1}), {{32, 32, {64, 0, 0, 64}}}},
      {"PathStrokeUnderThresholdDiscards", names::PROGRAM_2D_NANOVG, {{-1, -1, 1, 1}, {0.5f, 0.25f, 0.5f, 0.25f}}, {},
       Paint(4, 0.5f, {0, 0, 1}, {1, 1, 0, 1}), {{32, 32, kCleared}}},
      // A flat field: everything inside the glyph is covered, everything outside is not, also
      // where supersampling takes the extra samples (cutoff 0).
      {"SdfInside", names::PROGRAM_SDF_TEXT, {}, {Texel(0, 255, 0, 0)},
       [](GLuint program) { SetVec4(program, "QxColor", 1.0f, 0.5f, 0.0f, 1.0f); }, {{32, 32, {255, 128, 0, 255}}}},
      {"SdfOutside", names::PROGRAM_SDF_TEXT, {}, {Texel(0, 0, 0, 0)}, nullptr, {{32, 32, {0, 0, 0, 0}}}},
      {"SdfApproxInside", names::PROGRAM_SDF_APPROX_TEXT, {}, {Texel(0, 255, 0, 0)},
       [](GLuint) {
         glVertexAttrib4f(3, 0.0f, 0.5f, 1.0f, 1.0f);
         glVertexAttrib2f(4, 0.01f, 0.01f);
       },
       {{32, 32, {0, 128, 255, 255}}}},
  };
  return cases;
}

class BuiltinShaderPixels : public qxtest::HeadlessGLTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(BuiltinShaderPixels, Draws) {
  const PixelCase& c = PixelCases()[GetParam()];
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Draw(c.program, c.quad, c.textures, c.setup);
  for (const Probe& probe : c.probes)
    EXPECT_TRUE(Near(PixelAt(probe.x, probe.y), probe.expected)) << "at (" << probe.x << ", " << probe.y << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltinShaderPixels, ::testing::Range<size_t>(0, PixelCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return PixelCases()[info.param].name; });

// ---------------------------------------------------------------------------------------------
// The blur passes, read back whole.

std::vector<uint8_t> ReadFrame(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST_F(BuiltinShaderGL, BlurAtBlurrinessZeroIsACopy) {
  const TextureImage pattern = Pattern();
  for (const auto& [program, step] : {std::pair{&names::PROGRAM_3D_EFFECT_BLUR_H, "widthstep"},
                                      std::pair{&names::PROGRAM_3D_EFFECT_BLUR_V, "heightstep"}}) {
    SCOPED_TRACE(program->GetCString());
    glClear(GL_COLOR_BUFFER_BIT);
    Draw(*program, kUnitSquare, {pattern}, [step = step](GLuint p) {
      SetFloat(p, "Blurriness", 0.0f);
      SetFloat(p, step, 1.0f / 64.0f);
    });
    EXPECT_EQ(ReadFrame(64, 64), pattern.rgba);
  }
}

// One white line blurred with steps of one texel: the pixel k texels from the line holds the
// weight of offset k, so every weight of every set shows, in both directions.
TEST_F(BuiltinShaderGL, BlurSpreadsALineByTheWeightsOfItsSet) {
  const std::vector<std::pair<float, std::vector<double>>> sets = {
      {0.0f, {1.000}},
      {1.0f, {0.787, 0.107}},
      {2.0f, {0.403, 0.244, 0.054}},
      {3.0f, {0.271, 0.217, 0.111, 0.037}},
      {4.0f, {0.204, 0.180, 0.124, 0.066, 0.028}},
      {5.0f, {0.164, 0.151, 0.119, 0.080, 0.046, 0.022}},
      {6.0f, {0.137, 0.130, 0.110, 0.083, 0.056, 0.034, 0.019}},
      {40.0f, {0.137, 0.130, 0.110, 0.083, 0.056, 0.034, 0.019}},
  };
  for (const bool horizontal : {true, false}) {
    // The line at column (or row) 32: a vertical line for the horizontal pass and a horizontal
    // one for the vertical pass.
    TextureImage line{64, 64, std::vector<uint8_t>(64 * 64 * 4, 0)};
    for (int i = 0; i < 64; ++i) {
      const size_t at = horizontal ? (static_cast<size_t>(i) * 64 + 32) * 4 : (32 * 64 + static_cast<size_t>(i)) * 4;
      std::fill_n(line.rgba.begin() + static_cast<std::ptrdiff_t>(at), 4, 255);
    }
    for (const auto& [blurriness, weights] : sets) {
      SCOPED_TRACE(std::string(horizontal ? "horizontal" : "vertical") + " blurriness " + std::to_string(blurriness));
      glClear(GL_COLOR_BUFFER_BIT);
      // Steps of one texel: the step is (Blurriness / 8) × the given size.
      const float texel = 8.0f / std::max(blurriness, 1.0f) / 64.0f;
      Draw(horizontal ? names::PROGRAM_3D_EFFECT_BLUR_H : names::PROGRAM_3D_EFFECT_BLUR_V, kUnitSquare, {line},
           [&, horizontal = horizontal, blurriness = blurriness](GLuint p) {
             SetFloat(p, "Blurriness", blurriness);
             SetFloat(p, horizontal ? "widthstep" : "heightstep", texel);
           });
      for (int k = -8; k <= 8; ++k) {
        const size_t offset = static_cast<size_t>(std::abs(k));
        const int expected = Byte(offset < weights.size() ? weights[offset] : 0.0);
        const RGBA actual = horizontal ? PixelAt(32 + k, 20) : PixelAt(20, 32 + k);
        EXPECT_TRUE(Near(actual, {expected, expected, expected, expected})) << "offset " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

// Four shaders side by side in frames/builtin_shaders.png, for a person to look at: YUV with its
// black border, a blurred pattern, a tinted pattern and a box-gradient path.
TEST_F(BuiltinShaderGL, GalleryFrame) {
  m_gl.reset();
  m_gl = std::make_unique<qxtest::HeadlessGL>(256, 256);
  ASSERT_TRUE(m_gl->IsReady()) << m_gl->Error();
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const TextureImage pattern = Pattern();
  TextureImage chroma{64, 64, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      chroma.rgba.insert(chroma.rgba.end(), {static_cast<uint8_t>(x * 4), 0, 0, static_cast<uint8_t>(y * 4)});

  glViewport(0, 128, 128, 128);
  Draw(names::PROGRAM_3D_YUV, {{-1, -1, 1, 1}, {-0.2f, -0.2f, 1.2f, 1.2f}}, {Texel(160, 0, 0, 0), chroma}, nullptr);
  glViewport(128, 128, 128, 128);
  Draw(names::PROGRAM_3D_EFFECT_BLUR_H, kUnitSquare, {pattern}, [](GLuint p) {
    SetFloat(p, "Blurriness", 8.0f);
    SetFloat(p, "widthstep", 2.0f / 64.0f);
  });
  glViewport(0, 0, 128, 128);
  Draw(names::PROGRAM_3D_EFFECT_TINT, kUnitSquare, {pattern}, Tint(100));
  glViewport(128, 0, 128, 128);
  Draw(names::PROGRAM_2D_NANOVG, kFill, {}, Paint(0, -1, {0, 0, 1}, {0.5f, 0.3f, 0.2f, 0.3f}));

  const std::filesystem::path frames = qxtest::PicturePath("frames");
  std::filesystem::create_directories(frames);
  ASSERT_TRUE(m_gl->SavePng(frames / "builtin_shaders.png"));
  // The YUV quadrant's border is black, the path's centre is the inner colour.
  EXPECT_EQ(PixelAt(2, 253), (RGBA{0, 0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(192, 64), {255, 0, 0, 255}));
}

}  // namespace
