/*
 * Reads the bundle through one file stream in two phases. The constructor measures the file, then
 * consumes the header, module table and startup code in file order, each read continuing where the
 * last one stopped, so these steps cannot be reordered. Afterwards loadModule seeks to a module
 * through the table kept in memory. Sizes taken from the file pass checkAvailable before memory is
 * allocated for them.
 */
#include "cxxreact/JSIndexedRAMBundle.h"

#include <glog/logging.h>

#include <ios>

#include "cxxreact/JSBundleType.h"

namespace facebook::react {

namespace {

constexpr uint64_t kHeaderSize = BundleHeader::kSize;
constexpr uint64_t kEntrySize = 8;

std::string streamState(const std::ifstream& stream) { return std::to_string(static_cast<int>(stream.rdstate())); }

// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches a sign bit,
// and the result does not depend on the host's byte order. Bytes 10 01 00 00 (hex) give 0x110, or
// 272.
uint32_t littleEndianWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::function<std::unique_ptr<JSModulesUnbundle>(std::string)> JSIndexedRAMBundle::buildFactory() {
  return [](std::string bundlePath) -> std::unique_ptr<JSModulesUnbundle> {
    return std::make_unique<JSIndexedRAMBundle>(bundlePath.c_str());
  };
}

JSIndexedRAMBundle::JSIndexedRAMBundle(const char* sourcePath) {
  m_stream.open(sourcePath, std::ifstream::in | std::ifstream::binary);
  if (!m_stream) {
    throw std::ios_base::failure(std::string("Bundle ") + sourcePath + "cannot be opened: " + streamState(m_stream));
  }
  m_stream.seekg(0, std::ios_base::end);
  const std::streamoff end = m_stream.tellg();
  // tellg gives -1 on failure. That counts as size 0, so the later checkAvailable calls refuse the
  // file.
  m_fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  m_stream.seekg(0, std::ios_base::beg);

  BundleHeader header;
  readBundle(reinterpret_cast<char*>(header.bytes), kHeaderSize);
  const uint32_t numEntries = header.word(1);
  const uint32_t startupCodeLength = header.word(2);
  if (startupCodeLength == 0) {
    throw std::ios_base::failure("Malformed RAM Bundle: the startup code length is 0, with no room for its NUL");
  }

  // A damaged header must not make us allocate what the file cannot hold.
  checkAvailable(kHeaderSize, kEntrySize * numEntries);
  m_moduleTable.numEntries = numEntries;
  m_moduleTable.data = std::make_unique<ModuleData[]>(numEntries);
  // Module offsets count from here. With 3 modules the base is 12 + 8 * 3 = 36, so a module at
  // offset 100 starts at file byte 136.
  m_baseOffset = kHeaderSize + kEntrySize * numEntries;
  if (numEntries > 0) {
    auto table = std::make_unique<uint8_t[]>(kEntrySize * numEntries);
    readBundle(reinterpret_cast<char*>(table.get()), kEntrySize * numEntries);
    for (uint32_t i = 0; i < numEntries; ++i) {
      m_moduleTable.data[i] = {littleEndianWord(table.get() + kEntrySize * i),
                               littleEndianWord(table.get() + kEntrySize * i + 4)};
    }
  }

  // The stored length counts the NUL, which is left unread. A length of 1 therefore means empty
  // startup code.
  checkAvailable(m_baseOffset, startupCodeLength - 1);
  m_startupCode = std::make_unique<JSBigBufferString>(startupCodeLength - 1);
  readBundle(m_startupCode->buffer(), startupCodeLength - 1);
}

std::unique_ptr<const JSBigString> JSIndexedRAMBundle::takeStartupCode() {
  // The move below leaves the member null, which is how a second call is noticed.
  CHECK(m_startupCode) << "startup code for a RAM Bundle can only be retrieved once";
  return std::move(m_startupCode);
}

JSModulesUnbundle::ModuleSource JSIndexedRAMBundle::loadModule(uint32_t moduleId) {
  ModuleSource source;
  source.name = std::to_string(moduleId) + ".js";
  // The range test must come first, as it guards the table access. Refusing length 0 also keeps
  // the `length - 1` below from wrapping to 4294967295.
  if (moduleId >= m_moduleTable.numEntries || m_moduleTable.data[moduleId].length == 0) {
    throw std::ios_base::failure("Error loading module" + std::to_string(moduleId) + "from RAM Bundle");
  }
  const ModuleData& module = m_moduleTable.data[moduleId];
  checkAvailable(m_baseOffset + module.offset, module.length - 1);
  source.code.resize(module.length - 1);
  readBundle(source.code.data(), module.length - 1, m_baseOffset + module.offset);
  return source;
}

void JSIndexedRAMBundle::checkAvailable(uint64_t position, uint64_t bytes) const {
  // Written as a subtraction because `position + bytes` could wrap. In a 100-byte file, 10 bytes
  // at position 90 pass and 11 are refused.
  if (position > m_fileSize || bytes > m_fileSize - position) {
    throw std::ios_base::failure("Unexpected end of RAM Bundle file");
  }
}

void JSIndexedRAMBundle::readBundle(char* buffer, uint64_t bytes) {
  if (!m_stream.read(buffer, static_cast<std::streamsize>(bytes))) {
    // A short read sets both the end-of-file and fail bits, so eof() tells a truncated file from
    // another I/O error.
    if (m_stream.eof()) throw std::ios_base::failure("Unexpected end of RAM Bundle file");
    throw std::ios_base::failure("Error reading RAM Bundle: " + streamState(m_stream));
  }
}

void JSIndexedRAMBundle::readBundle(char* buffer, uint64_t bytes, uint64_t position) {
  // A failed read of one module must not spoil the reads of the others.
  m_stream.clear();
  if (!m_stream.seekg(static_cast<std::streamoff>(position))) {
    throw std::ios_base::failure("Error reading RAM Bundle: " + streamState(m_stream));
  }
  readBundle(buffer, bytes);
}

}  // namespace facebook::react
