#pragma once
// Bundle text on its way from a loader through the instance to the executor. It moves as a
// std::unique_ptr<const JSBigString> and is never copied; each kind owns (or borrows) its bytes in
// its own way. c_str gives the text; the kinds that own their bytes put a NUL after it.
//
// Threads: a string is read by one thread at a time; a file string maps its file on the first
// read of its text.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace facebook::react {

class JSBigString {
 public:
  JSBigString() = default;
  JSBigString(const JSBigString&) = delete;
  JSBigString& operator=(const JSBigString&) = delete;
  virtual ~JSBigString() = default;

  // Whether the text is pure ASCII.
  virtual bool isAscii() const = 0;
  virtual const char* c_str() const = 0;
  // Length in bytes, without the NUL.
  virtual size_t size() const = 0;
};

class JSBigStdString : public JSBigString {
 public:
  explicit JSBigStdString(std::string text, bool isAscii = false) : m_text(std::move(text)), m_isAscii(isAscii) {}

  bool isAscii() const override { return m_isAscii; }
  const char* c_str() const override { return m_text.c_str(); }
  size_t size() const override { return m_text.size(); }

 private:
  std::string m_text;
  bool m_isAscii;
};

// A heap buffer of `size` bytes plus a NUL, filled by its owner through buffer().
class JSBigBufferString : public JSBigString {
 public:
  explicit JSBigBufferString(size_t size) : m_data(new char[size + 1]), m_size(size) { m_data[size] = '\0'; }

  bool isAscii() const override { return true; }
  const char* c_str() const override { return m_data.get(); }
  size_t size() const override { return m_size; }
  char* buffer() { return m_data.get(); }

 private:
  std::unique_ptr<char[]> m_data;
  size_t m_size;
};

// Borrowed text; the owner keeps it alive for as long as this string is used.
class JSBigPointerString : public JSBigString {
 public:
  JSBigPointerString(const char* data, size_t length) : m_data(data), m_length(length) {}

  bool isAscii() const override { return true; }
  const char* c_str() const override { return m_data; }
  size_t size() const override { return m_length; }

 private:
  const char* m_data;
  size_t m_length;
};

// `length` bytes of a file from `offset` on, mapped read-only when the text is first asked for.
// The text is followed by a NUL only where the mapping does not end at the end of the file's last
// page; read it by its size.
class JSBigFileString : public JSBigString {
 public:
  // Duplicates the descriptor; the caller keeps and closes its own. Raises std::system_error when
  // the duplicate fails.
  JSBigFileString(int fileDescriptor, size_t length, off_t offset = 0);
  ~JSBigFileString() override;

  // The whole file. Raises std::system_error when it cannot be opened or examined.
  static std::unique_ptr<const JSBigFileString> fromFilePath(const std::string& path);

  bool isAscii() const override { return true; }
  // Maps the file on first use; a failing mapping stops the program.
  const char* c_str() const override;
  size_t size() const override { return m_mappedSize - m_pageOffset; }

 private:
  int m_fileDescriptor = -1;
  size_t m_mappedSize;
  size_t m_pageOffset = 0;
  off_t m_mapOffset = 0;
  mutable const char* m_data = nullptr;
};

}  // namespace facebook::react
