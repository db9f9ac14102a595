/*
 * Runs the data asset decoders on small inputs and checks what they accept, what they produce and
 * how they fail. A test keeps its bytes in a string or writes them to a temporary directory, hands
 * the decoder a pointer and size or a path, then casts the resulting asset to its concrete class
 * and reads the content back. A failed decode shows as a null asset and a failed reload as false.
 * The JSON and translation tests also check that an asset still answers from its earlier content
 * after a failed reload.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QxDecoderTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetJSON.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetSound.h"
#include "asset/core/QxAssetTranslation.h"
#include "asset/core/QxAssetVideo.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "asset/decoders/QxAssetDecoderWAV.h"
#include "asset/decoders/QxBif.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "foundation/string/QxTranslation.h"

namespace {

using qxtest::Bytes;

class DataDecoderTest : public ::testing::Test {
 protected:
  // Answers the full path, ready for DecodeFromPath. A failed write is reported with EXPECT
  // because gtest's ASSERT macros return without a value and so can't be used in a function that
  // returns one.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir / name;
    EXPECT_TRUE(qxtest::WriteFile(path, bytes));
    return path;
  }
  // gtest builds a new fixture object for each test, so files of the same name in two tests can't
  // collide.
  qxtest::TempDir dir;
};

TEST_F(DataDecoderTest, DecodersAreCreatedByClassName) {
  // The names are plain strings, so renaming a decoder class breaks this list at run time, not at
  // compile time. WAV, Bif, Template and TimelineSource are checked in this test for creation
  // only.
  for (const char* name : {"CQXAssetDecoderJSON", "CQXAssetDecoderShaderObject", "CQXAssetDecoderScript",
                           "CQXAssetDecoderTranslation", "CQXAssetDecoderVideo", "CQXAssetDecoderWAV",
                           "CQXAssetDecoderBif", "CQXAssetDecoderTemplate", "CQXAssetDecoderTimelineSource"}) {
    const std::unique_ptr<CQXAssetDecoder> decoder = QxCreateByName<CQXAssetDecoder>(name);
    // Stops here on null, since the next check dereferences the decoder.
    ASSERT_NE(decoder, nullptr) << name;
    EXPECT_EQ(decoder->GetRuntimeTypeInfo().GetName(), CQXString(name));
  }
}

// Each decoder's content test on the blocks that tell it apart, including the shortest ones.
TEST_F(DataDecoderTest, ContentTests) {
  CQXAssetDecoderJSON json;
  CQXAssetDecoderShaderObject shader;
  CQXAssetDecoderScript script;
  CQXAssetDecoderTranslation translation;
  CQXAssetDecoderVideo video;
  struct Case {
    const CQXAssetDecoder* decoder;
    std::string block;
    bool expected;
  };
  // JSON needs a matching pair of brackets around the text: "{ ]" fails, and so does a lone "[",
  // which can't be both ends. Shader objects accept even an empty block, while scripts refuse
  // ordinary source. Translations need the four-byte catalogue magic, in either byte order; videos
  // need "ftyp" at offset 4, so 7 bytes are too few. Blocks with embedded zeros carry an explicit
  // length, and the literal is split after \x20 because the f of "ftyp" would otherwise be read as
  // another hex digit.
  const std::vector<Case> cases = {
      {&json, "  [1, 2]\n", true},
      {&json, "\t{\"a\": 1}\r\n\v\f", true},
      {&json, "{ ]", false},
      {&json, "   ", false},
      {&json, "", false},
      {&json, "[", false},
      {&shader, "", true},
      {&shader, "void main() {}", true},
      {&script, "var a = 1;", false},
      {&translation, std::string("\x95\x04\x12\xDE", 4), true},
      {&translation, std::string("\xDE\x12\x04\x95", 4), true},
      {&translation, std::string("\xDE\x12\x04", 3), false},
      {&video, std::string("\0\0\0\x20" "ftyp", 8), true},
      {&video, std::string("\0\0\0\x20" "fty", 7), false},
      {&video, std::string("\0\0\0\x20" "moov", 8), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.decoder->CanDecode(Bytes(c.block), c.block.size()), c.expected)
        << c.decoder->GetRuntimeTypeInfo().GetName() << " on \"" << c.block << "\"";
  }
}

TEST_F(DataDecoderTest, JsonDecodesDocumentsAndLogsParseFailures) {
  CQXAssetDecoderJSON decoder;
  const std::string text = R"({"name": "menu", "items": [1, 2, 3]})";
  std::shared_ptr<CQXAssetJSON> asset =
      QxAssetCast<CQXAssetJSON>(decoder.DecodeFromMemory(Bytes(text), text.size(), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  ASSERT_NE(asset->GetDocument(), nullptr);
  EXPECT_EQ((*asset->GetDocument())["items"].Size(), 3u);

  const std::filesystem::path path = Write("data.json", "[true, \"x\"]");
  asset = QxAssetCast<CQXAssetJSON>(decoder.DecodeFromPath(path.string(), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->GetPath().GetStdString(), path.string());
  EXPECT_TRUE((*asset->GetDocument())[0].GetBool());

  // Capture starts after the successful decodes, so the single message counted below belongs to
  // the broken text.
  qxtest::LogCapture log;
  const std::string broken = "[1, }]";
  // The brackets at both ends match, so the content test passes and the error inside is found only
  // by parsing. This keeps the reload below a test of parse failure, not of an early refusal.
  ASSERT_TRUE(decoder.CanDecode(Bytes(broken), broken.size()));
  EXPECT_FALSE(decoder.ReloadFromMemory(asset, Bytes(broken), broken.size(), nullptr));
  // The asset was loaded from data.json, and a failed reload must leave it with a usable array.
  EXPECT_TRUE(asset->GetDocument()->IsArray());
  ASSERT_EQ(log.Count("Failed to parse JSON. Error: "), 1u);
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Debug);
  EXPECT_EQ(log.Lines()[0].tag, "CQXAssetDecoderJSON");
  EXPECT_EQ(decoder.DecodeFromPath((dir / "missing.json").string(), nullptr, nullptr), nullptr);
}

TEST_F(DataDecoderTest, ShaderObjectsNeedTheirParameters) {
  CQXAssetDecoderShaderObject decoder;
  const CQXShaderObjectAssetLoadParams fragmentSource(1, 1);
  const std::string code = "void main() { gl_FragColor = vec4(1.0); }";
  qxtest::LogCapture log;

  EXPECT_FALSE(decoder.SupportsLoadParams(nullptr));
  // Parameters of the base class are refused like null ones: the decoder needs the shader-specific
  // class, not just any object.
  CQXAssetLoadParams plain;
  EXPECT_FALSE(decoder.SupportsLoadParams(&plain));
  EXPECT_TRUE(decoder.SupportsLoadParams(&fragmentSource));
  EXPECT_EQ(decoder.DecodeFromMemory(Bytes(code), code.size(), nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Failed to decode shader object memory buffer without decoding parameters"));

  std::shared_ptr<CQXAssetShaderObject> shader =
      QxAssetCast<CQXAssetShaderObject>(decoder.DecodeFromMemory(Bytes(code), code.size(), &fragmentSource, nullptr));
  ASSERT_NE(shader, nullptr);
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
  shader->GetCode(&bytes, &count);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), code);
  EXPECT_EQ(shader->GetShaderType(), 1u);
  EXPECT_EQ(shader->GetCodeType(), 1);
  EXPECT_FALSE(shader->IsFromDisk());

  const std::filesystem::path path = Write("plain.vert", "attribute vec4 p;");
  const CQXShaderObjectAssetLoadParams vertexBinary(0, 0);
  shader = QxAssetCast<CQXAssetShaderObject>(decoder.DecodeFromPath(path.string(), &vertexBinary, nullptr));
  ASSERT_NE(shader, nullptr);
  // Asked again because the earlier pointer came from the shader asset that the assignment above
  // has let go.
  shader->GetCode(&bytes, &count);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), "attribute vec4 p;");
  EXPECT_EQ(shader->GetCodeType(), 0);
  EXPECT_TRUE(shader->IsFromDisk());

  const std::string missing = (dir / "missing.frag").string();
  // Drops the earlier messages, so the checks below can be met only by the decodes that follow.
  log.Clear();
  EXPECT_EQ(decoder.DecodeFromPath(missing, &fragmentSource, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Could not open file [" + missing + "]"));
  EXPECT_TRUE(log.Contains("Could not decode shader object file [" + missing + "]"));
  // This file exists and decoded a moment ago, so the missing parameters alone cause the failure.
  EXPECT_EQ(decoder.DecodeFromPath(path.string(), nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Could not decode shader object file [" + path.string() + "] without decoding parameters."));
}

TEST_F(DataDecoderTest, ScriptsHoldExactlyTheirBytes) {
  CQXAssetDecoderScript decoder;
  // The length of 18 counts 13 bytes up to the semicolon (é takes two), the zero byte and "tail".
  // Without it the string would end at the zero, and the test couldn't show that text after one
  // survives.
  const std::string text = std::string("var a = '\xC3\xA9';\0tail", 18);
  std::shared_ptr<CQXAssetScript> script =
      QxAssetCast<CQXAssetScript>(decoder.DecodeFromMemory(Bytes(text), text.size(), nullptr, nullptr));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetText().GetStdString(), text);

  const std::filesystem::path path = Write("app.js", "print(1);\n");
  script = QxAssetCast<CQXAssetScript>(decoder.DecodeFromPath(path.string(), nullptr, nullptr));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetText().GetStdString(), "print(1);\n");
  // Nine characters and the newline make 10 bytes.
  EXPECT_EQ(script->GetApproximateSize().mainMemory, 10u);
  EXPECT_EQ(decoder.DecodeFromPath((dir / "missing.js").string(), nullptr, nullptr), nullptr);
}

// A catalogue made by msgfmt, from its file and from a block; anything else is refused.
TEST_F(DataDecoderTest, TranslationsReadGettextCatalogues) {
  // The entry with the empty msgid is the catalogue's header, which tells gettext the charset of
  // the translations.
  const std::filesystem::path po = Write(
      "fr.po",
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" "msgid \"Play\"\nmsgstr \"Lecture\"\n");
  const std::filesystem::path mo = dir / "fr.mo";
  ASSERT_EQ(qxtest::Run("msgfmt -o " + qxtest::ShellQuote(mo.string()) + " " + qxtest::ShellQuote(po.string())).status,
            0);

  CQXAssetDecoderTranslation decoder;
  std::shared_ptr<CQXAssetTranslation> asset =
      QxAssetCast<CQXAssetTranslation>(decoder.DecodeFromPath(mo.string(), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->GetTranslator()->Translate("Play").GetStdString(), "Lecture");

  const std::string bytes = qxtest::ReadFile(mo);
  ASSERT_TRUE(decoder.CanDecode(Bytes(bytes), bytes.size()));
  asset = QxAssetCast<CQXAssetTranslation>(decoder.DecodeFromMemory(Bytes(bytes), bytes.size(), nullptr, nullptr));
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->GetTranslator()->Translate("Play").GetStdString(), "Lecture");

  // Twenty bytes keep the magic but end inside the 28-byte catalogue header, so the block looks
  // like a catalogue yet can't be read as one. The old translation must still answer afterwards.
  const std::string cut = bytes.substr(0, 20);
  EXPECT_FALSE(decoder.ReloadFromMemory(asset, Bytes(cut), cut.size(), nullptr));
  EXPECT_EQ(asset->GetTranslator()->Translate("Play").GetStdString(), "Lecture");
  // The text source of the same catalogue lacks the binary magic.
  EXPECT_EQ(decoder.DecodeFromPath(po.string(), nullptr, nullptr), nullptr);
}

TEST_F(DataDecoderTest, VideosAreAddressesOfFilesThatExist) {
  CQXAssetDecoderVideo decoder;
  const std::filesystem::path path = Write("my clip.mp4", std::string("\0\0\0\x20" "ftypisom", 12));
  const std::shared_ptr<CQXAssetVideo> video =
      QxAssetCast<CQXAssetVideo>(decoder.DecodeFromPath(path.string(), nullptr, nullptr));
  ASSERT_NE(video, nullptr);
  // The space in the file name becomes %20 in the address. Only the name is escaped in the
  // expected text, so the temporary directory's own path must need no escaping.
  EXPECT_EQ(video->GetVideoPath().ToString().GetStdString(), "file://" + (dir / "my%20clip.mp4").string());
  EXPECT_EQ(decoder.DecodeFromPath((dir / "missing.mp4").string(), nullptr, nullptr), nullptr);
  const std::string block = qxtest::ReadFile(path);
  // The block has "ftyp" in place and would pass the content test, yet it is refused: a video
  // asset holds an address, and bytes in memory have none. Reloading from memory fails likewise,
  // even into an asset of the right class.
  EXPECT_EQ(decoder.DecodeFromMemory(Bytes(block), block.size(), nullptr, nullptr), nullptr);
  EXPECT_FALSE(decoder.ReloadFromMemory(video, Bytes(block), block.size(), nullptr));
}

// Every decoder refuses to reload an asset of another class, and a null one.
TEST_F(DataDecoderTest, ReloadsRefuseAssetsOfOtherClasses) {
  std::vector<std::unique_ptr<CQXAssetDecoder>> decoders;
  decoders.push_back(std::make_unique<CQXAssetDecoderJSON>());
  decoders.push_back(std::make_unique<CQXAssetDecoderShaderObject>());
  decoders.push_back(std::make_unique<CQXAssetDecoderScript>());
  decoders.push_back(std::make_unique<CQXAssetDecoderTranslation>());
  decoders.push_back(std::make_unique<CQXAssetDecoderVideo>());
  const std::string text = "[1]";
  // The sound points at an existing file holding "[1]", text the JSON decoder would accept, so for
  // that decoder the refusal must come from the asset's class and not from a missing file or bad
  // content.
  const std::shared_ptr<CQXAsset> sound = std::make_shared<CQXAssetSound>(Write("x.json", text).string(), 0);
  for (const auto& decoder : decoders) {
    // Names the decoder in any failure below, which the loop would otherwise leave unclear.
    SCOPED_TRACE(decoder->GetRuntimeTypeInfo().GetName().GetStdString());
    EXPECT_FALSE(decoder->ReloadFromPath(sound, nullptr));
    EXPECT_FALSE(decoder->ReloadFromMemory(sound, Bytes(text), text.size(), nullptr));
    EXPECT_FALSE(decoder->ReloadFromPath(nullptr, nullptr));
  }
}

}  // namespace
