#include "asset/decoders/QxImageDecoderTGA.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"

namespace {

const char* const kTgaDecodeTag = "CQXImageDecoderTGA::Decode";
const char* const kImageDecoderTGATag = "CQXImageDecoderTGA::DoDecompression";
constexpr size_t kHeaderSize = 18;

// The 18-byte file header, little-endian.
struct Header {
  uint8_t idLength = 0;
  uint8_t colorMapType = 0;
  uint8_t imageType = 0;
  uint16_t colorMapLength = 0;
  uint8_t colorMapEntrySize = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelDepth = 0;
  uint8_t descriptor = 0;

  bool IsColorMapped() const { return imageType == 1 || imageType == 9; }
  bool IsGrey() const { return imageType == 3 || imageType == 11; }
  bool IsRunLength() const { return imageType >= 9; }
  // Descriptor bit 5: rows are stored top row first (else bottom row first).
  bool IsTopFirst() const { return (descriptor & 0x20) != 0; }
  // Descriptor bit 4: a row's pixels are stored right to left (else left to right).
  bool IsRightFirst() const { return (descriptor & 0x10) != 0; }
};

Header ParseHeader(const uint8_t* bytes) {
  auto word = [bytes](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  Header header;
  header.idLength = bytes[0];
  header.colorMapType = bytes[1];
  header.imageType = bytes[2];
  header.colorMapLength = word(5);
  header.colorMapEntrySize = bytes[7];
  header.width = word(12);
  header.height = word(14);
  header.pixelDepth = bytes[16];
  header.descriptor = bytes[17];
  return header;
}

bool IsDepth(uint8_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// The bytes of one image, from an open file or from the caller's block (not copied).
class Source {
 public:
  virtual ~Source() = default;
  // False when the data ends before count bytes.
  virtual bool Read(uint8_t* destination, size_t count) = 0;
  virtual bool Skip(size_t count) = 0;
};

class FileSource : public Source {
 public:
  explicit FileSource(FILE* file) : m_file(file) {}
  bool Read(uint8_t* destination, size_t count) override { return std::fread(destination, 1, count, m_file) == count; }
  bool Skip(size_t count) override { return QxSeekFile(m_file, static_cast<int64_t>(count), QxSeekCurrent) == 0; }

 private:
  FILE* m_file;
};

class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Read(uint8_t* destination, size_t count) override {
    if (count > m_size - m_at) {
      return false;
    }
    if (count == 0) {
      return true;
    }
    std::memcpy(destination, m_data + m_at, count);
    m_at += count;
    return true;
  }
  bool Skip(size_t count) override {
    if (count > m_size - m_at) {
      return false;
    }
    m_at += count;
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Colour table entries as RGBA; only the first `length` entries are part of the map.
struct Palette {
  std::array<std::array<uint8_t, 4>, 256> entries{};
  size_t length = 0;
};

// A 16-bit pixel: five bits each of red, green and blue (red highest), widened to eight bits.
void From16(uint16_t value, uint8_t* out) {
  auto widen = [](unsigned five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
  out[0] = widen(value >> 10 & 31);
  out[1] = widen(value >> 5 & 31);
  out[2] = widen(value & 31);
  out[3] = 255;
}

// Reads the colour map that follows the image ID; entries of 8 bits are grey, of 15 and 16 bits
// five bits per colour, of 24 and 32 bits blue, green, red (and alpha). Entries without alpha are
// opaque.
bool ReadColorMap(Source& source, const Header& header, Palette& palette) {
  const size_t entryBytes = (header.colorMapEntrySize + 7u) / 8u;
  std::vector<uint8_t> bytes(entryBytes * header.colorMapLength);
  if (!source.Read(bytes.data(), bytes.size())) {
    return false;
  }
  for (size_t i = 0; i < header.colorMapLength; ++i) {
    const uint8_t* in = bytes.data() + i * entryBytes;
    uint8_t* out = palette.entries[i].data();
    switch (entryBytes) {
      case 1:
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        break;
      case 2:
        From16(static_cast<uint16_t>(in[0] | in[1] << 8), out);
        break;
      default:
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = entryBytes == 4 ? in[3] : 255;
        break;
    }
  }
  palette.length = header.colorMapLength;
  return true;
}

// Turns stored pixels into RGBA, bytesPerPixel each. Colour-mapped images hold map indices of one
// or two bytes; grey images a grey value (through the ramp when there is one), followed in two-byte
// pixels by an alpha byte; other images one byte map indices, 16-bit colours, or blue, green, red
// (and alpha).
class PixelConverter {
 public:
  PixelConverter(const Header& header, const Palette& palette, bool greyDirect)
      : m_palette(palette),
        m_bytes((header.pixelDepth + 7u) / 8u),
        m_indexed(header.IsColorMapped()),
        m_grey(header.IsGrey() && m_bytes <= 2),
        m_greyDirect(greyDirect) {}

  size_t BytesPerPixel() const { return m_bytes; }

  // False when an index lies outside the colour map.
  bool Convert(const uint8_t* in, size_t count, uint8_t* out) const {
    for (size_t i = 0; i < count; ++i, in += m_bytes, out += 4) {
      if (m_grey) {
        if (!Grey(in[0], out)) {
          return false;
        }
        out[3] = m_bytes == 2 ? in[1] : 255;
      } else if (m_bytes == 1 || (m_bytes == 2 && m_indexed)) {
        const size_t index = m_bytes == 1 ? in[0] : static_cast<size_t>(in[0] | in[1] << 8);
        if (index >= m_palette.length) {
          return false;
        }
        std::memcpy(out, m_palette.entries[index].data(), 4);
      } else if (m_bytes == 2) {
        From16(static_cast<uint16_t>(in[0] | in[1] << 8), out);
      } else {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = m_bytes == 4 ? in[3] : 255;
      }
    }
    return true;
  }

 private:
  bool Grey(uint8_t value, uint8_t* out) const {
    if (m_greyDirect) {
      out[0] = out[1] = out[2] = value;
      return true;
    }
    if (value >= m_palette.length) {
      return false;
    }
    std::memcpy(out, m_palette.entries[value].data(), 3);
    return true;
  }

  const Palette& m_palette;
  size_t m_bytes;
  bool m_indexed;
  bool m_grey;
  bool m_greyDirect;
};

// Reads the stored rows one at a time, uncompressed or from run-length packets that may continue
// from one row into the next but never past the last pixel of the image.
class RowReader {
 public:
  RowReader(Source& source, const Header& header, size_t bytesPerPixel)
      : m_source(source),
        m_runLength(header.IsRunLength()),
        m_bytesPerPixel(bytesPerPixel),
        m_width(header.width),
        m_pixelsLeft(static_cast<uint64_t>(header.width) * header.height),
        m_row(m_width * bytesPerPixel) {}

  // The next row's stored bytes; null (logged) when the data ends early or is malformed.
  const uint8_t* Next() {
    if (!m_runLength) {
      if (!m_source.Read(m_row.data(), m_row.size())) {
        return Fail("Unexpected end of TGA data.");
      }
      return m_row.data();
    }
    size_t filled = 0;
    while (filled < m_width) {
      if (m_packetLeft == 0 && !StartPacket()) {
        return nullptr;
      }
      const size_t count = m_packetLeft < m_width - filled ? m_packetLeft : m_width - filled;
      uint8_t* at = m_row.data() + filled * m_bytesPerPixel;
      if (m_packetIsRun) {
        for (size_t i = 0; i < count; ++i, at += m_bytesPerPixel) {
          std::memcpy(at, m_value.data(), m_bytesPerPixel);
        }
      } else if (!m_source.Read(at, count * m_bytesPerPixel)) {
        return Fail("Unexpected end of TGA data.");
      }
      filled += count;
      m_packetLeft -= count;
    }
    return m_row.data();
  }

 private:
  bool StartPacket() {
    uint8_t head = 0;
    if (!m_source.Read(&head, 1)) {
      Fail("Unexpected end of TGA data.");
      return false;
    }
    m_packetIsRun = (head & 0x80) != 0;
    m_packetLeft = (head & 0x7Fu) + 1u;
    if (m_packetLeft > m_pixelsLeft) {
      Fail("Run-length packet reaches past the end of the image.");
      return false;
    }
    m_pixelsLeft -= m_packetLeft;
    if (m_packetIsRun && !m_source.Read(m_value.data(), m_bytesPerPixel)) {
      Fail("Unexpected end of TGA data.");
      return false;
    }
    return true;
  }

  const uint8_t* Fail(const char* message) {
    QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "%s", message);
    return nullptr;
  }

  Source& m_source;
  bool m_runLength;
  size_t m_bytesPerPixel;
  size_t m_width;
  uint64_t m_pixelsLeft;
  std::vector<uint8_t> m_row;
  size_t m_packetLeft = 0;
  bool m_packetIsRun = false;
  std::array<uint8_t, 4> m_value{};
};

std::unique_ptr<CQXBitmap> DoDecompression(Source& source, int64_t size, const CQXImageDecodeOptions& options,
                                           CQXTaskBase* task) {
  uint8_t headerBytes[kHeaderSize];
  if (size < 20 || !source.Read(headerBytes, kHeaderSize)) {
    QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "not a TGA file).");
    return nullptr;
  }
  const Header header = ParseHeader(headerBytes);
  const uint8_t type = header.imageType;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
    QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "not a TGA file).");
    return nullptr;
  }
  const bool badMap = header.colorMapType != 0 && !IsDepth(header.colorMapEntrySize);
  const bool badIndex = header.IsColorMapped() && header.pixelDepth != 8 && header.pixelDepth != 16;
  if (header.width == 0 || header.height == 0 || header.colorMapLength > 256 || !IsDepth(header.pixelDepth) || badMap ||
      badIndex) {
    QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "Bad TGA header.");
    return nullptr;
  }
  // Rows are read one at a time: the bitmap is all the decode holds.
  CQXImageDecodePlan plan;
  if (!CQXImageDecoder::PlanDecode(kImageDecoderTGATag, header.width, header.height, options, 0, task, plan)) {
    return nullptr;
  }
  const int targetWidth = plan.targetWidth;
  const int targetHeight = plan.targetHeight;

  Palette palette;
  if (!source.Skip(header.idLength) || (header.colorMapType != 0 && !ReadColorMap(source, header, palette))) {
    QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "Unexpected end of TGA data.");
    return nullptr;
  }
  // Grey images with a colour map length above one spread that many grey levels over 0-255; with
  // none the stored value is the grey itself (a length of one would divide by zero).
  bool greyDirect = false;
  if (header.IsGrey()) {
    const size_t levels = header.colorMapLength;
    greyDirect = levels <= 1;
    if (!greyDirect) {
      const unsigned step = 255u / static_cast<unsigned>(levels - 1);
      for (size_t i = 0; i < levels; ++i) {
        const auto grey = static_cast<uint8_t>(i * step);
        palette.entries[i] = {grey, grey, grey, 255};
      }
      palette.length = levels;
    }
  }

  std::unique_ptr<CQXBitmap> bitmap =
      CQXImageDecoder::MakeWorkingBitmap(options, targetWidth, targetHeight, kImageDecoderTGATag);
  if (bitmap == nullptr) {
    return nullptr;
  }
  const PixelConverter converter(header, palette, greyDirect);
  RowReader rows(source, header, converter.BytesPerPixel());
  const int64_t width = header.width;
  const int64_t height = header.height;
  // Nearest neighbour: the pixel at column x fills output columns x × tw ÷ w up to (x + 1) × tw ÷ w
  // (whole numbers), so output column c takes the pixel whose span holds it; rows alike. Rows stored
  // right to left hold the pixel of column x at w - 1 - x.
  std::vector<size_t> sourceColumn(static_cast<size_t>(targetWidth));
  for (int64_t c = 0; c < targetWidth; ++c) {
    const int64_t x = ((c + 1) * width + targetWidth - 1) / targetWidth - 1;
    sourceColumn[static_cast<size_t>(c)] = static_cast<size_t>(header.IsRightFirst() ? width - 1 - x : x);
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
  uint8_t* const out = bitmap->GetData();
  const size_t stride = static_cast<size_t>(targetWidth) * 4;
  for (int64_t stored = 0; stored < height; ++stored) {
    const uint8_t* bytes = rows.Next();
    if (bytes == nullptr) {
      return nullptr;
    }
    if (!converter.Convert(bytes, static_cast<size_t>(width), rgba.data())) {
      QX_LOG(kImageDecoderTGATag, CQXLogSeverity::Error, "Colour map index outside the colour map of %zu entries.",
             palette.length);
      return nullptr;
    }
    const int64_t row = header.IsTopFirst() ? stored : height - 1 - stored;
    const int64_t first = row * targetHeight / height;
    const int64_t end = (row + 1) * targetHeight / height;
    if (first == end) {
      continue;
    }
    uint8_t* line = out + static_cast<size_t>(first) * stride;
    for (size_t c = 0; c < sourceColumn.size(); ++c) {
      std::memcpy(line + c * 4, rgba.data() + sourceColumn[c] * 4, 4);
    }
    for (int64_t y = first + 1; y < end; ++y) {
      std::memcpy(out + static_cast<size_t>(y) * stride, line, stride);
    }
  }
  return bitmap;
}

}  // namespace

CQXImageDecoderTGA::CQXImageDecoderTGA() = default;

bool CQXImageDecoderTGA::CanDecode(const uint8_t* data, unsigned size) const {
  if (data == nullptr || size < 21) {
    return false;
  }
  const Header header = ParseHeader(data);
  if (header.width == 0 || header.height == 0) {
    return false;
  }
  switch (header.colorMapType) {
    case 0:
      return (header.imageType == 2 || header.imageType == 3 || header.imageType == 10 || header.imageType == 11) &&
             IsDepth(header.pixelDepth);
    case 1:
      return header.IsColorMapped() && IsDepth(header.colorMapEntrySize) &&
             (header.pixelDepth == 8 || header.pixelDepth == 16);
    default:
      return false;
  }
}

bool CQXImageDecoderTGA::GetImageDimensions(const CQXString&, int&, int&) { return false; }

bool CQXImageDecoderTGA::GetImageDimensions(const uint8_t*, int, int&, int&) { return false; }

std::unique_ptr<CQXBitmap> CQXImageDecoderTGA::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                      CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QX_LOG(kTgaDecodeTag, CQXLogSeverity::Error, "No filename given.");
    return nullptr;
  }
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kTgaDecodeTag, CQXLogSeverity::Error, "Could not open file.");
    return nullptr;
  }
  QxSeekFile(file, 0, QxSeekEnd);
  const int64_t size = QxTellFile(file);
  QxSeekFile(file, 0, QxSeekStart);
  FileSource source(file);
  std::unique_ptr<CQXBitmap> bitmap = DoDecompression(source, size, options, task);
  QxCloseFile(file);
  return bitmap;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderTGA::Decode(const uint8_t* data, int size,
                                                      const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  if (data == nullptr || size < 0) {
    QX_LOG(kTgaDecodeTag, CQXLogSeverity::Error, "Could not open memory source for reading.");
    return nullptr;
  }
  MemorySource source(data, static_cast<size_t>(size));
  return DoDecompression(source, size, options, task);
}
