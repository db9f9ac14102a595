# Third-party packages. scripts/install-deps installs every one of them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(double-conversion REQUIRED)
find_package(glog REQUIRED)
pkg_check_modules(JavaScriptCore REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
# Mesa's EGL and OpenGL ES 2 through the vendor-neutral dispatch libraries.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESv2 REQUIRED IMPORTED_TARGET glesv2)

# RapidJSON is header-only; link qx_rapidjson PRIVATE so that it stays out of public headers.
find_path(QX_RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
add_library(qx_rapidjson INTERFACE)
target_include_directories(qx_rapidjson SYSTEM INTERFACE ${QX_RAPIDJSON_INCLUDE_DIR})

if(QX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The headless GL fixture writes frames as PNG.
  find_package(PNG REQUIRED)
  # Fixture generators run with the system interpreter, whose standard library the tools rely on.
  find_program(QX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()
if(QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
