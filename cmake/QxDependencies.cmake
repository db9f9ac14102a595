# Third-party packages. scripts/install-deps installs every one of them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

if(QX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Fixture generators run with the system interpreter, whose standard library the tools rely on.
  find_program(QX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()
if(QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
