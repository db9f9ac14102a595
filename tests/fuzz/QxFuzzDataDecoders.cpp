// The data decoders of JSON, shader code, scripts, translation catalogues, view templates and
// timeline sources on one block: the first byte chooses the decoder, the rest is the block. Each
// either decodes or refuses; a JSON block that decodes passed the content test's shape, and shader
// code and scripts keep the block byte for byte. Templates and timeline sources are read by a
// stand-in composition reader that takes whatever opens with the magic of its kind, so a decode
// succeeds exactly then and takes the block's length as its size.

#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetTimelineSource.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/decoders/QxAEFilterUtilities.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxCompositionReader.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "foundation/string/QxTranslation.h"

namespace {

// Carries one number from the reader to the check on the decoded asset: the count of bytes read
// from the stream. It keeps neither the bytes nor a timeline source, so a decode can be judged by
// size alone.
class StandInTemplate final : public IQXViewTemplate {
 public:
  explicit StandInTemplate(uint32_t bytes) : m_bytes(bytes) {}
  void SetTimelineSource(const std::shared_ptr<CQXAssetTimelineSource>&) override {}
  uint32_t GetSizeInBytes() const override { return m_bytes; }
  // No scene is built here; a caller that wants a view from this template gets null.
  CQXSceneView* CreateView(CQXSceneManager*, const std::shared_ptr<CQXAssetViewTemplate>&) const override {
    return nullptr;
  }

 private:
  uint32_t m_bytes;
};

// The timeline counterpart of StandInTemplate: it holds the stream's byte count and nothing of its
// content.
class StandInStore final : public IQXTimelineBackingStore {
 public:
  explicit StandInStore(uint32_t bytes) : m_bytes(bytes) {}
  uint32_t GetSizeInBytes() const override { return m_bytes; }

 private:
  uint32_t m_bytes;
};

// Reads the whole stream; it is valid when it opens with the magic.
class StandInReader final : public IQXCompositionReader {
 public:
  // Loading by name yields nothing; only the stream path below can produce a template.
  std::shared_ptr<IQXViewTemplate> LoadViewTemplate(const CQXString&) override { return nullptr; }
  std::shared_ptr<IQXViewTemplate> CreateViewTemplateFromStream(std::istream& stream) override {
    // The stream is drained before the magic is tested, because the count passed on must cover the
    // whole block and not just its opening.
    const std::string bytes = Read(stream);
    if (!Opens(bytes, CQXAEFilterUtilities::GetLayoutMagic())) return nullptr;
    return std::make_shared<StandInTemplate>(static_cast<uint32_t>(bytes.size()));
  }
  std::shared_ptr<IQXTimelineBackingStore> LoadTimelineBackingStore(const CQXString&) override { return nullptr; }
  std::shared_ptr<IQXTimelineBackingStore> CreateTimelineBackingStoreFromStream(std::istream& stream) override {
    const std::string bytes = Read(stream);
    if (!Opens(bytes, CQXAEFilterUtilities::GetTimelineMagic())) return nullptr;
    return std::make_shared<StandInStore>(static_cast<uint32_t>(bytes.size()));
  }

 private:
  static std::string Read(std::istream& stream) {
    // Stream-buffer iterators take the bytes raw; formatted extraction would skip whitespace and
    // spoil both the count and the magic test.
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
  static bool Opens(const std::string& bytes, const CQXString& magic) {
    // compare clips its range to what the string holds, so a stream shorter than the magic
    // compares unequal instead of reading past its end: two bytes against a three-byte magic give
    // false.
    return bytes.compare(0, magic.GetByteLength(), magic.GetStdString()) == 0;
  }
};

// The same test as StandInReader::Opens, made on the raw block without the decoder or its stream,
// so the expected answer doesn't depend on the code under test. The length test must come first,
// as it keeps memcmp inside the block.
bool OpensWith(const uint8_t* block, size_t length, const CQXString& magic) {
  return length >= magic.GetByteLength() && std::memcmp(block, magic.GetCString(), magic.GetByteLength()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  // Static because the address registered on the next line has to stay valid from one run to the
  // next.
  static StandInReader reader;
  IQXCompositionReader::SetInstance(&reader);
  // Must precede the lines below: data[0] needs a byte, and size - 1 would wrap around at zero.
  if (size == 0) return 0;
  // Gives 0 to 5, with 5 reaching the default case: a first byte of 13 picks 1, shader code.
  const uint8_t choice = data[0] % 6;
  const uint8_t* block = data + 1;
  const size_t length = size - 1;
  switch (choice) {
    case 0: {
      CQXAssetDecoderJSON decoder;
      const bool shaped = decoder.CanDecode(block, length);
      const auto asset = QxAssetCast<CQXAssetJSON>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      // The root is checked only if CanDecode also accepted the block; a scalar root such as 12 is
      // let through when it did not.
      if (asset != nullptr && shaped) {
        QX_FUZZ_CHECK(asset->GetDocument()->IsObject() || asset->GetDocument()->IsArray());
      }
      break;
    }
    case 1: {
      CQXAssetDecoderShaderObject decoder;
      const CQXShaderObjectAssetLoadParams params(1, 1);
      const auto asset = QxAssetCast<CQXAssetShaderObject>(decoder.DecodeFromMemory(block, length, &params, nullptr));
      // No block may be refused here, not even an empty one.
      QX_FUZZ_CHECK(asset != nullptr);
      const uint8_t* code = nullptr;
      uint32_t count = 0;
      asset->GetCode(&code, &count);
      // With an empty block the comparison is skipped, so code may then be null.
      QX_FUZZ_CHECK(count == length && (length == 0 || std::memcmp(code, block, length) == 0));
      break;
    }
    case 2: {
      CQXAssetDecoderScript decoder;
      const auto asset = QxAssetCast<CQXAssetScript>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      QX_FUZZ_CHECK(asset != nullptr);
      // Building the string with an explicit length keeps zero bytes, so text cut at the first one
      // would fail.
      QX_FUZZ_CHECK(asset->GetText().GetStdString() == std::string(reinterpret_cast<const char*>(block), length));
      break;
    }
    case 3: {
      CQXAssetDecoderTemplate decoder;
      const auto asset = QxAssetCast<CQXAssetViewTemplate>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      // Checked both ways: accepting a block without the magic fails, and so does refusing one
      // that has it.
      QX_FUZZ_CHECK((asset != nullptr) == OpensWith(block, length, CQXAEFilterUtilities::GetLayoutMagic()));
      if (asset != nullptr) QX_FUZZ_CHECK(asset->GetApproximateSize().mainMemory == length);
      break;
    }
    case 4: {
      CQXAssetDecoderTimelineSource decoder;
      const auto asset = QxAssetCast<CQXAssetTimelineSource>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      QX_FUZZ_CHECK((asset != nullptr) == OpensWith(block, length, CQXAEFilterUtilities::GetTimelineMagic()));
      // One-way: CanDecode must accept whatever decodes, but may also accept a block that is then
      // refused.
      QX_FUZZ_CHECK(asset == nullptr || decoder.CanDecode(block, length));
      if (asset != nullptr) QX_FUZZ_CHECK(asset->GetApproximateSize().mainMemory == length);
      break;
    }
    default: {
      CQXAssetDecoderTranslation decoder;
      const auto asset = QxAssetCast<CQXAssetTranslation>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      // The result is dropped; the lookup is run only to exercise a catalogue built from arbitrary
      // bytes.
      if (asset != nullptr) asset->GetTranslator()->Translate("Play");
      break;
    }
  }
  return 0;
}
