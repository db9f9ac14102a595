#pragma once
// An indexed RAM bundle file: a 12-byte header (magic, module count N, startup code length L with
// its NUL), a table of N {offset, length} pairs, the startup code, then module code at offsets
// counted from the end of the table. All words are little-endian 32-bit.
//
// Opening reads the header, the table and the startup code; module code is read from the open
// file when asked for. Format and I/O errors raise std::ios_base::failure.
//
// Threads: one thread at a time (the JavaScript thread).

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "cxxreact/JSBigString.h"
#include "cxxreact/JSModulesUnbundle.h"

namespace facebook::react {

class JSIndexedRAMBundle : public JSModulesUnbundle {
 public:
  // A factory that opens the bundle at a path, for RAMBundleRegistry.
  static std::function<std::unique_ptr<JSModulesUnbundle>(std::string)> buildFactory();

  explicit JSIndexedRAMBundle(const char* sourcePath);

  // Hands over the startup code; allowed once (a second call stops the program).
  std::unique_ptr<const JSBigString> takeStartupCode();
  // Module `moduleId` named "<id>.js".
  ModuleSource loadModule(uint32_t moduleId) override;

 private:
  struct ModuleData {
    uint32_t offset;
    uint32_t length;
  };
  struct ModuleTable {
    size_t numEntries = 0;
    std::unique_ptr<ModuleData[]> data;
  };

  void readBundle(char* buffer, uint64_t bytes);
  void readBundle(char* buffer, uint64_t bytes, uint64_t position);
  // Refuses, before anything is allocated for them, bytes that the file cannot hold.
  void checkAvailable(uint64_t position, uint64_t bytes) const;

  std::ifstream m_stream;
  uint64_t m_fileSize = 0;
  ModuleTable m_moduleTable;
  uint64_t m_baseOffset = 0;
  std::unique_ptr<JSBigBufferString> m_startupCode;
};

}  // namespace facebook::react
