// The data decoders of JSON, shader code, scripts and translation catalogues on one block: the
// first byte chooses the decoder, the rest is the block. Each either decodes or refuses; a JSON
// block that decodes passed the content test's shape, and shader code and scripts keep the block
// byte for byte.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/QxAssetDataDecoders.h"
#include "asset/QxAssetJSON.h"
#include "asset/QxAssetLoadParams.h"
#include "asset/QxAssetScript.h"
#include "asset/QxAssetShaderObject.h"
#include "asset/QxAssetTranslation.h"
#include "foundation/QxTranslation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  if (size == 0) return 0;
  const uint8_t choice = data[0] % 4;
  const uint8_t* block = data + 1;
  const size_t length = size - 1;
  switch (choice) {
    case 0: {
      CQXAssetDecoderJSON decoder;
      const bool shaped = decoder.CanDecode(block, length);
      const auto asset = QxAssetCast<CQXAssetJSON>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      if (asset != nullptr && shaped) {
        QX_FUZZ_CHECK(asset->GetDocument()->IsObject() || asset->GetDocument()->IsArray());
      }
      break;
    }
    case 1: {
      CQXAssetDecoderShaderObject decoder;
      const CQXShaderObjectAssetLoadParams params(1, 1);
      const auto asset =
          QxAssetCast<CQXAssetShaderObject>(decoder.DecodeFromMemory(block, length, &params, nullptr));
      QX_FUZZ_CHECK(asset != nullptr);
      const uint8_t* code = nullptr;
      uint32_t count = 0;
      asset->GetCode(&code, &count);
      QX_FUZZ_CHECK(count == length && (length == 0 || std::memcmp(code, block, length) == 0));
      break;
    }
    case 2: {
      CQXAssetDecoderScript decoder;
      const auto asset = QxAssetCast<CQXAssetScript>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      QX_FUZZ_CHECK(asset != nullptr);
      QX_FUZZ_CHECK(asset->GetText().GetStdString() == std::string(reinterpret_cast<const char*>(block), length));
      break;
    }
    default: {
      CQXAssetDecoderTranslation decoder;
      const auto asset =
          QxAssetCast<CQXAssetTranslation>(decoder.DecodeFromMemory(block, length, nullptr, nullptr));
      if (asset != nullptr) asset->GetTranslator()->Translate("Play");
      break;
    }
  }
  return 0;
}
