#include "gpu/QxShaderProgram.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kShaderProgramTag = "CQXGLShaderProgram";
// The tag of the refusals of shader kinds this back end does not build.
constexpr const char* kFeatureTag = "QxGLShaderProgram";
// A cache entry whose location GL has not been asked for.
constexpr int32_t kNotQueried = -2;

enum ShaderType : uint32_t { kVertexShader = 0, kFragmentShader = 1, kComputeShader = 2 };
enum CodeType : int32_t { kPrecompiled = 0, kSourceText = 1 };

std::string PaddedName(uint32_t name) {
  char text[16];
  std::snprintf(text, sizeof(text), "%03u", name);
  return text;
}

// GL's info log of a shader or program; false when it could not be read into memory.
template <typename GetLength, typename GetLog>
bool ReadInfoLog(GetLength getLength, GetLog getLog, std::string& log) {
  GLint length = 0;
  getLength(&length);
  if (length <= 0) return true;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length)]);
  if (!buffer) return false;
  GLsizei written = 0;
  getLog(length, &written, buffer.get());
  if (written > 0) log.append(buffer.get(), static_cast<size_t>(written));
  return true;
}

}  // namespace

// A uniform the program was asked about: its location and, once sent, the values it holds.
struct CQXGLShaderProgram::Uniform {
  int32_t location = kNotQueried;
  // The name addresses an array element ("a[1]"), which other keys of the same array also reach.
  bool element = false;
  // The hash of the array's name ("a"); the key's own hash for a name without an element.
  uint32_t arrayHash = 0;
  bool held = false;
  QxUniformType type = QX_UNIFORM_FLOAT;
  int32_t count = 0;
  std::vector<uint8_t> bytes;
};

CQXGLShaderProgram::CQXGLShaderProgram() = default;

CQXGLShaderProgram::~CQXGLShaderProgram() = default;

void CQXGLShaderProgram::Load(const std::shared_ptr<IQXHardwareAsset>& asset) {
  if (!asset) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Shader program asset is null");
    ApplyFailedLoad();
    return;
  }
  const IQXShaderProgramData* program = asset->AsShaderProgramData();
  if (program == nullptr) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Incorrect asset type: %s", asset->GetAssetTypeName());
    ApplyFailedLoad();
    return;
  }
  // Without a name every call below would fail, and the shaders made on the way would be lost.
  if (m_handle == 0) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Shader program is invalid");
    return;
  }
  const std::vector<IQXShaderProgramData::Shader> shaders = program->GetShaderSources();
  if (shaders.empty()) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error,
           "No shader programm asset objects have been added to the shader program");
    ApplyFailedLoad();
    return;
  }
  // Unloading below leaves Generated; a failed build still says whether an earlier one had
  // succeeded.
  const State before = GetState();
  const auto failBuild = [this, before] { SetState(before == Loaded ? Stale : Generated); };

  for (const IQXShaderProgramData::Attribute& attribute : program->GetAttributes())
    glBindAttribLocation(m_handle, static_cast<GLuint>(attribute.location), attribute.name.GetCString());

  if (before != Generated) {
    Unload();
  } else {
    // A failed build leaves its shaders attached; GL ES takes one shader of each kind, so they
    // would make every later build of this program fail.
    DetachAndDeleteShaders();
  }

  for (const IQXShaderProgramData::Shader& shader : shaders) {
    if (!CompileAndAttach(*asset, shader)) {
      failBuild();
      return;
    }
  }

  // A link, even a failed one, leaves no value known.
  ForgetHeldValues();
  glLinkProgram(m_handle);
  GLint linked = GL_FALSE;
  glGetProgramiv(m_handle, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Unable to link shader program : %s",
           GetProgramInfoLog().GetCString());
    failBuild();
    return;
  }
  m_hashes.clear();
  m_uniforms.clear();
  SetState(Loaded);
}

bool CQXGLShaderProgram::CompileAndAttach(const IQXHardwareAsset& asset, const IQXShaderProgramData::Shader& shader) {
  GLuint name = 0;
  const char* label = "";
  switch (shader.shaderType) {
    case kFragmentShader:
      name = glCreateShader(GL_FRAGMENT_SHADER);
      label = "(Fragment)";
      break;
    case kVertexShader:
      name = glCreateShader(GL_VERTEX_SHADER);
      label = "(Vertex)";
      break;
    case kComputeShader:
      QX_LOG(kFeatureTag, CQXLogSeverity::Error, "Unsupported feature: OpenGL compute shaders are not supported");
      break;
    default:
      break;
  }

  GLint compiled = GL_FALSE;
  if (name != 0) {
    if (shader.codeType == kSourceText) {
      // A source without a size is read up to its terminator.
      const char* text = reinterpret_cast<const char*>(shader.code);
      const GLint length = shader.codeSize > 0 ? static_cast<GLint>(shader.codeSize) : -1;
      if (text != nullptr) glShaderSource(name, 1, &text, &length);
      glCompileShader(name);
    } else if (shader.codeType == kPrecompiled) {
      QX_LOG(kFeatureTag, CQXLogSeverity::Error,
             "Unsupported feature: Precompiled OpenGL ES Shaders are currently unsupported");
    }
    glAttachShader(m_handle, name);
    glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
  }
  if (compiled == GL_TRUE) return true;

  const std::string text =
      std::string(asset.GetAssetName().GetCString()) + " " + label + "\n" + GetShaderInfoLog(name).GetCString();
  QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Unable to compile shader object : %s", text.c_str());
  return false;
}

void CQXGLShaderProgram::Unload() {
  if (m_handle == 0) return;
  if (DetachAndDeleteShaders() == 0) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Nothing attached");
    return;
  }
  SetState(Generated);
}

int32_t CQXGLShaderProgram::DetachAndDeleteShaders() {
  GLint count = 0;
  glGetProgramiv(m_handle, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return 0;
  std::vector<GLuint> attached(static_cast<size_t>(count));
  GLsizei got = 0;
  glGetAttachedShaders(m_handle, count, &got, attached.data());
  for (GLsizei i = 0; i < got; ++i) {
    glDetachShader(m_handle, attached[static_cast<size_t>(i)]);
    glDeleteShader(attached[static_cast<size_t>(i)]);
  }
  return got;
}

void CQXGLShaderProgram::Bind() {
  if (m_handle == 0) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Shader program is invalid");
    return;
  }
  glUseProgram(m_handle);
}

void CQXGLShaderProgram::GenerateHandle() {
  if (m_handle != 0) return;
  const GLuint name = glCreateProgram();
  if (name == 0 || glIsProgram(name) != GL_TRUE) {
    QX_LOG(kShaderProgramTag, CQXLogSeverity::Error, "Failed to create a valid shader program handle");
    m_handle = 0;
    SetState(Invalid);
    return;
  }
  m_handle = name;
  SetState(Generated);
}

void CQXGLShaderProgram::FreeHandle() {
  if (m_handle != 0) {
    // Deleting the program only detaches its shaders; they would outlive it unless deleted here.
    DetachAndDeleteShaders();
    glDeleteProgram(m_handle);
  }
  InvalidateHandle();
}

void CQXGLShaderProgram::InvalidateHandle() {
  ForgetHeldValues();
  m_handle = 0;
  SetState(Invalid);
}

CQXString CQXGLShaderProgram::GetInfoLog() {
  std::string text = "Program " + PaddedName(m_handle) + " Info Log:\n===================\n";
  GLint count = 0;
  if (m_handle != 0) glGetProgramiv(m_handle, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return CQXString(text + "No shaders attached");
  std::vector<GLuint> attached(static_cast<size_t>(count));
  GLsizei got = 0;
  glGetAttachedShaders(m_handle, count, &got, attached.data());
  if (got <= 0) return CQXString(text + "Failed to grab attached shaders");
  for (GLsizei i = 0; i < got; ++i) {
    text += GetShaderInfoLog(attached[static_cast<size_t>(i)]).GetCString();
    text += "\n";
  }
  return CQXString(std::move(text));
}

CQXString CQXGLShaderProgram::GetProgramInfoLog() {
  std::string log;
  if (m_handle == 0) return CQXString();
  const GLuint program = m_handle;
  if (!ReadInfoLog([program](GLint* length) { glGetProgramiv(program, GL_INFO_LOG_LENGTH, length); },
                   [program](GLint size, GLsizei* written, char* buffer) {
                     glGetProgramInfoLog(program, size, written, buffer);
                   },
                   log)) {
    return CQXString();
  }
  return CQXString(std::move(log));
}

CQXString CQXGLShaderProgram::GetShaderInfoLog(uint32_t shader) {
  std::string text = "Shader " + PaddedName(shader) + ":\n==========\n";
  // Name 0 is what a refused shader kind leaves; GL has no log for it.
  if (shader == 0) return CQXString(std::move(text));
  if (!ReadInfoLog(
          [shader](GLint* length) { glGetShaderiv(shader, GL_INFO_LOG_LENGTH, length); },
          [shader](GLint size, GLsizei* written, char* buffer) { glGetShaderInfoLog(shader, size, written, buffer); },
          text)) {
    return CQXString();
  }
  return CQXString(std::move(text));
}

inline CQXGLShaderProgram::Uniform& CQXGLShaderProgram::Find(const CQXUniformName& key) {
  const uint32_t hash = key.GetHash();
  const uint32_t* hashes = m_hashes.data();
  const size_t count = m_hashes.size();
  for (size_t i = 0; i < count; ++i) {
    if (hashes[i] == hash) return m_uniforms[i];
  }
  return Add(key);
}

CQXGLShaderProgram::Uniform& CQXGLShaderProgram::Add(const CQXUniformName& key) {
  const uint32_t hash = key.GetHash();
  m_hashes.push_back(hash);
  Uniform& uniform = m_uniforms.emplace_back();
  const std::string& name = key.GetName().GetStdString();
  const size_t bracket = name.find('[');
  uniform.element = bracket != std::string::npos;
  uniform.arrayHash = uniform.element ? CQXUniformName(CQXString(name.substr(0, bracket))).GetHash() : hash;
  return uniform;
}

int32_t CQXGLShaderProgram::GetUniformLocation(const CQXUniformName& key) {
  Uniform& uniform = Find(key);
  if (uniform.location == kNotQueried) uniform.location = glGetUniformLocation(m_handle, key.GetName().GetCString());
  return uniform.location;
}

void CQXGLShaderProgram::ForgetHeldValues() {
  for (Uniform& uniform : m_uniforms) uniform.held = false;
  m_heldElements = 0;
}

int32_t CQXGLShaderProgram::PrepareUniformSend(const CQXUniformName& key, QxUniformType type, int32_t count,
                                               const void* data) {
  Uniform& uniform = Find(key);
  if (uniform.location == kNotQueried) uniform.location = glGetUniformLocation(m_handle, key.GetName().GetCString());
  const size_t byteCount = count > 0 ? static_cast<size_t>(count) * QxUniformElementSize(type) : 0;
  if (uniform.location == -1 || byteCount == 0 || data == nullptr) return uniform.location;
  if (uniform.held && uniform.type == type && uniform.count == count &&
      std::memcmp(uniform.bytes.data(), data, byteCount) == 0) {
    return kValueHeld;
  }
  // An element and the whole array (or another element's key) reach the same storage, so a send
  // through one of them makes what the others of that array hold unknown. Two names without an
  // element never share storage.
  if (m_heldElements > 0 || uniform.element) {
    for (Uniform& other : m_uniforms) {
      if (&other == &uniform || !other.held || other.arrayHash != uniform.arrayHash) continue;
      if (!other.element && !uniform.element) continue;
      other.held = false;
      if (other.element) --m_heldElements;
    }
  }
  if (uniform.element && !uniform.held) ++m_heldElements;
  uniform.held = true;
  uniform.type = type;
  uniform.count = count;
  uniform.bytes.resize(byteCount);
  std::memcpy(uniform.bytes.data(), data, byteCount);
  return uniform.location;
}

void CQXGLShaderProgram::SendUniform(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data) {
  const GLint location = PrepareUniformSend(key, type, count, data);
  if (location == kValueHeld) return;
  const auto* floats = static_cast<const GLfloat*>(data);
  const auto* ints = static_cast<const GLint*>(data);
  switch (type) {
    case QX_UNIFORM_FLOAT:
      glUniform1fv(location, count, floats);
      break;
    case QX_UNIFORM_VEC2:
      glUniform2fv(location, count, floats);
      break;
    case QX_UNIFORM_VEC3:
      glUniform3fv(location, count, floats);
      break;
    case QX_UNIFORM_VEC4:
      glUniform4fv(location, count, floats);
      break;
    case QX_UNIFORM_INT:
      glUniform1iv(location, count, ints);
      break;
    case QX_UNIFORM_IVEC2:
      glUniform2iv(location, count, ints);
      break;
    case QX_UNIFORM_IVEC3:
      glUniform3iv(location, count, ints);
      break;
    case QX_UNIFORM_IVEC4:
      glUniform4iv(location, count, ints);
      break;
    case QX_UNIFORM_MAT2:
      glUniformMatrix2fv(location, count, GL_FALSE, floats);
      break;
    case QX_UNIFORM_MAT3:
      glUniformMatrix3fv(location, count, GL_FALSE, floats);
      break;
    case QX_UNIFORM_MAT4:
      glUniformMatrix4fv(location, count, GL_FALSE, floats);
      break;
    default:
      break;
  }
}
