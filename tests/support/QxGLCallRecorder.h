#pragma once
// A GL call recorder, for tests that assert the sequence of GL calls the engine makes rather than
// the pixels or the state that result.
//
// How it sees the calls: the engine calls OpenGL ES directly through the GLESv2 library. A binary
// that links qx_test_gl_calls is linked with --wrap for every entry point in QxGLCalls.inc, so each
// reference to, say, glBlendFunc (from the engine's libraries and from the test's own code alike)
// lands in a wrapper here, which notes the call when a recorder is active on the calling thread
// and then forwards it to the real entry point. The engine is built as it always is, every call
// still reaches the driver, so a test runs on the headless context (QxHeadlessGL.h) and may read
// GL state back as well. Entry points not listed in QxGLCalls.inc (queries such as glGetIntegerv,
// and anything reached through eglGetProcAddress) are neither wrapped nor recorded.
//
// Arguments are kept as doubles, which hold every GLenum, GLint, GLuint, GLboolean and GLfloat
// exactly; compare float arguments with the float value that was sent (0.5f, not 0.1).
//
// Threads: a recorder notes the calls of the thread that made it, which must also destroy it.
// Recorders nest: the innermost one records, and the outer one resumes when it is gone.

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qxtest {

struct GLCall {
  std::string name;
  std::vector<double> args;

  bool operator==(const GLCall&) const = default;

  // An expected call, written with the values a test would pass to GL:
  // GLCall::Of("glStencilFunc", GL_EQUAL, 0xFF, 0).
  template <typename... Args>
  static GLCall Of(std::string name, Args... args) {
    return GLCall{std::move(name), {ToArg(args)...}};
  }

  template <typename T>
  static double ToArg(T value) {
    if constexpr (std::is_pointer_v<T>)
      return static_cast<double>(reinterpret_cast<uintptr_t>(value));
    else
      return static_cast<double>(value);
  }
};

// "glBlendFunc(1, 0x0303)": integers from 0x100 up in hex, as GL's enums are written.
std::ostream& operator<<(std::ostream& out, const GLCall& call);
inline void PrintTo(const GLCall& call, std::ostream* out) { *out << call; }

// The calls of that name, in their order.
inline std::vector<GLCall> Named(const std::vector<GLCall>& calls, const std::string& name) {
  std::vector<GLCall> named;
  for (const GLCall& call : calls)
    if (call.name == name) named.push_back(call);
  return named;
}

// Records the listed GL calls made on this thread from construction to destruction.
class GLCallRecorder {
 public:
  GLCallRecorder();
  ~GLCallRecorder();
  GLCallRecorder(const GLCallRecorder&) = delete;
  GLCallRecorder& operator=(const GLCallRecorder&) = delete;

  const std::vector<GLCall>& Calls() const { return m_calls; }
  // The calls so far; the recorder starts a new list.
  std::vector<GLCall> Take();

  // Used by the wrappers.
  static GLCallRecorder* Active();
  void Add(GLCall call) { m_calls.push_back(std::move(call)); }

 private:
  GLCallRecorder* m_outer = nullptr;
  std::vector<GLCall> m_calls;
};

}  // namespace qxtest
