# Third-party packages. scripts/install-deps installs every one of them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
find_package(double-conversion REQUIRED)
find_package(glog REQUIRED)
# The bitmap's PNG writer and the PNG decoder; the headless GL fixture and the fixture compositor
# write frames as PNG too.
find_package(PNG REQUIRED)
# The GIF decoder reads through stb_image; Debian's libstb carries the implementation, so no source
# file defines it.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# The JPEG and WebP decoders (libjpeg-turbo stands where libjpeg is named).
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# Font faces and glyph rasterising.
pkg_check_modules(FreeType REQUIRED IMPORTED_TARGET freetype2)
# Text shaping over the FreeType faces.
pkg_check_modules(HarfBuzz REQUIRED IMPORTED_TARGET harfbuzz)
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
  # Fixture generators run with the system interpreter, whose standard library the tools rely on.
  find_program(QX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()
if(QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Wayland and input: the window of the program, and the fixture compositor of the tests (which
# serves the protocols through the server library).
pkg_check_modules(WaylandClient REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WaylandServer REQUIRED IMPORTED_TARGET wayland-server)
pkg_check_modules(WaylandEgl REQUIRED IMPORTED_TARGET wayland-egl)
pkg_check_modules(Xkbcommon REQUIRED IMPORTED_TARGET xkbcommon)
pkg_get_variable(QX_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(QX_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT QX_WAYLAND_SCANNER OR NOT QX_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed (scripts/install-deps)")
endif()

# qx_wayland_protocol(<target> <xml>): generates the client and the server header and the interface
# code of a protocol at build time into one static target. The interface code serves both sides,
# so a program links the target and includes "<name>-client-protocol.h" or
# "<name>-server-protocol.h". A second call for the same target does nothing, so every user of a
# protocol can ask for it.
function(qx_wayland_protocol target xml)
  if(TARGET ${target})
    return()
  endif()
  cmake_path(GET xml STEM name)
  set(out ${CMAKE_BINARY_DIR}/wayland-protocols)
  set(outputs ${out}/${name}-client-protocol.h ${out}/${name}-server-protocol.h ${out}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${QX_WAYLAND_SCANNER} --strict client-header ${xml} ${out}/${name}-client-protocol.h
    COMMAND ${QX_WAYLAND_SCANNER} --strict server-header ${xml} ${out}/${name}-server-protocol.h
    COMMAND ${QX_WAYLAND_SCANNER} --strict private-code ${xml} ${out}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  add_library(${target} STATIC ${out}/${name}-protocol.c ${out}/${name}-client-protocol.h
    ${out}/${name}-server-protocol.h)
  target_include_directories(${target} SYSTEM PUBLIC ${out})
  # The generated code refers to the core interfaces, which either Wayland library defines.
  target_include_directories(${target} PRIVATE ${WaylandClient_INCLUDE_DIRS})
endfunction()
