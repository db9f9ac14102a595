/*
 * Gives access to a stretch of a file as text by mapping it into memory. The constructor only
 * duplicates the descriptor and works out a page-aligned range; the first c_str call makes the
 * mapping, later calls reuse it, and the destructor releases both. The duplicate has to stay open
 * until then because the mapping may still be to come.
 */
#include "cxxreact/JSBigString.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// The close call of the platform, named once so the check below reads the same on every port.
#define QX_CLOSE_FILE_FUNCTION close

namespace facebook::react {

namespace {

size_t pageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

// mmap accepts only offsets that are multiples of the page size, so the mapping starts at the page
// boundary below the offset. With 4096-byte pages, offset 5000 and length 100, it starts at 4096
// and covers 1004 bytes, and the text begins 904 bytes into it.
JSBigFileString::JSBigFileString(int fileDescriptor, size_t length, off_t offset) : m_mappedSize(length) {
  m_fileDescriptor = ::fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
  if (m_fileDescriptor == -1) {
    throw std::system_error(errno, std::generic_category(), "Could not duplicate file descriptor");
  }
  if (offset != 0) {
    m_pageOffset = static_cast<size_t>(offset) % pageSize();
    m_mapOffset = offset - static_cast<off_t>(m_pageOffset);
    m_mappedSize = length + m_pageOffset;
  }
}

JSBigFileString::~JSBigFileString() {
  // Unmapping needs the start and size of the mapping, not those of the text that c_str returns.
  if (m_data) ::munmap(const_cast<char*>(m_data), m_mappedSize);
  ::close(m_fileDescriptor);
}

const char* JSBigFileString::c_str() const {
  // A mapping cannot be empty; empty text is an empty string.
  if (m_mappedSize == m_pageOffset) return "";
  if (!m_data) {
    m_data =
        static_cast<const char*>(::mmap(nullptr, m_mappedSize, PROT_READ, MAP_PRIVATE, m_fileDescriptor, m_mapOffset));
    CHECK(m_data != MAP_FAILED) << " fd: " << m_fileDescriptor << " size: " << m_mappedSize
                                << " offset: " << m_mapOffset << " error: " << std::strerror(errno);
  }
  return m_data + m_pageOffset;
}

std::unique_ptr<const JSBigFileString> JSBigFileString::fromFilePath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) throw std::system_error(errno, std::generic_category(), "Could not open file" + path);

  // Closes this function's descriptor on every way out, including the raise below; the returned
  // string lives on its own duplicate.
  struct Closer {
    int fd;
    ~Closer() { CHECK(::QX_CLOSE_FILE_FUNCTION(fd) == 0); }
  } closer{fd};

  struct stat fileInfo;
  if (::fstat(fd, &fileInfo) == -1) {
    throw std::system_error(errno, std::generic_category(), "fstat on bundle failed.");
  }
  return std::make_unique<const JSBigFileString>(fd, static_cast<size_t>(fileInfo.st_size));
}

}  // namespace facebook::react
