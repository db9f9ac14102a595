#include "QxGLCallRecorder.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace qxtest {
namespace {

thread_local GLCallRecorder* t_active = nullptr;

}  // namespace

std::ostream& operator<<(std::ostream& out, const GLCall& call) {
  out << call.name << '(';
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) out << ", ";
    const double value = call.args[i];
    char text[32];
    if (value >= 0x100 && value <= 0xFFFFFFFF && std::floor(value) == value)
      std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
    else
      std::snprintf(text, sizeof text, "%.9g", value);
    out << text;
  }
  return out << ')';
}

GLCallRecorder::GLCallRecorder() : m_outer(t_active) { t_active = this; }

GLCallRecorder::~GLCallRecorder() { t_active = m_outer; }

std::vector<GLCall> GLCallRecorder::Take() { return std::exchange(m_calls, {}); }

GLCallRecorder* GLCallRecorder::Active() { return t_active; }

}  // namespace qxtest

// One wrapper per listed entry point: note the call, then forward it. The linker sends every
// reference to name to __wrap_name and resolves __real_name to the library's name.
#define QX_GL_CALL(name, params, args)                                       \
  extern "C" void __real_##name params;                                      \
  extern "C" void __wrap_##name params {                                     \
    if (qxtest::GLCallRecorder* recorder = qxtest::GLCallRecorder::Active()) \
      recorder->Add(qxtest::GLCall::Of(#name, QX_GL_UNPAREN args));          \
    __real_##name args;                                                      \
  }
#define QX_GL_UNPAREN(...) __VA_ARGS__
#include "QxGLCalls.inc"
#undef QX_GL_CALL
