/*
 * Feeds WAV data to the decoder and checks the float samples, frame counts and refusals that come
 * out. Small helpers build RIFF files byte by byte, so a test can declare sizes and formats that
 * do not match the contents, while a Python generator writes the ordinary files that are decoded
 * by path. The fixture holds the engine services, whose sample rate the tests change before a
 * decode to choose the output rate. Reload tests start from a filled sound and check that a
 * refused reload leaves it alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QxDecoderTestSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetScript.h"
#include "asset/core/QxAssetSound.h"
#include "asset/decoders/QxAssetDecoderWAV.h"

namespace {

using qxtest::Bytes;
using qxtest::DecoderServices;
using qxtest::RunGenerator;

// Low byte first, as RIFF stores numbers: 0x8000 becomes 00 80, which reads back as the 16-bit
// sample -32768.
std::string Le16(uint16_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; }
std::string Le32(uint32_t value) {
  return std::string{char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
}
// Declares the true length of the body; the overload below lets a test declare a false one.
std::string Chunk(const std::string& id, const std::string& body) { return id + Le32(uint32_t(body.size())) + body; }
// The declared size is written as given and the body is appended unchanged, so the two may
// disagree.
std::string Chunk(const std::string& id, uint32_t declaredSize, const std::string& body) {
  return id + Le32(declaredSize) + body;
}
// A 16-byte "fmt " body.
std::string Fmt(uint16_t tag, int16_t channels, uint32_t rate, int16_t bits) {
  // Bytes per frame: 16-bit stereo gives 2 * 2 = 4. Negative channels or bits are held at 0, so
  // the malformed cases get a block size of 0 instead of a wrapped one, while the raw fields still
  // carry the negative values.
  const uint16_t align = uint16_t(std::max<int>(channels, 0) * std::max<int>(bits / 8, 0));
  return Le16(tag) + Le16(uint16_t(channels)) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(uint16_t(bits));
}
// The size field counts the four bytes of "WAVE" as well as the chunks, but not the tag and the
// size field themselves.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }
// Gives each test its own decoder, temporary folder and engine services. Both helpers return null
// when the decoder refuses, so a test can check a refusal directly.
class WavDecoderTest : public ::testing::Test {
 protected:
  // A file made by make_wav.py, decoded from its path.
  std::shared_ptr<CQXAssetSound> DecodeFile(const std::string& recipe) {
    // The counter gives each call a new file name, so a test that loops over cases never decodes
    // the file of an earlier round.
    const std::filesystem::path path = m_dir / ("sound" + std::to_string(m_files++) + ".wav");
    RunGenerator("make_wav.py", path, recipe);
    return QxAssetCast<CQXAssetSound>(decoder.DecodeFromPath(path.string(), nullptr, nullptr));
  }
  std::shared_ptr<CQXAssetSound> DecodeBlock(const std::string& block) {
    return QxAssetCast<CQXAssetSound>(decoder.DecodeFromMemory(Bytes(block), block.size(), nullptr, nullptr));
  }

  // The rate can be changed between decodes; the decoder goes by the value in force when it runs,
  // so a test must set it first.
  DecoderServices services{48000};
  CQXAssetDecoderWAV decoder;
  qxtest::TempDir m_dir;
  int m_files = 0;
};

// Files at the engine's rate keep their frames; each sample size converts by its own rule, and
// nothing is clamped before resampling.
TEST_F(WavDecoderTest, ConvertsEachSampleSizeAtTheEngineRate) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint32_t channels;
    int bits;
    std::string samples;
    std::vector<float> expected;
  };
  // The divisors differ by size. 16-bit divides by 32767, so -32768 lands just below -1. 8-bit is
  // unsigned: 128 is taken off and the rest divided by 127, so 0 becomes -128 / 127. 24-bit
  // divides by 8388608, so its largest value stays just under 1. Floats pass through, even 1.5 and
  // -3.
  const std::vector<Case> cases = {
      {"16-bit stereo",
       48000,
       2,
       16,
       "[32767, -32768, 0, 16384]",
       {1.0f, -32768.0f / 32767.0f, 0.0f, 16384.0f / 32767.0f}},
      {"8-bit mono", 22050, 1, 8, "[128, 255, 0, 1]", {0.0f, 1.0f, -128.0f / 127.0f, -127.0f / 127.0f}},
      {"24-bit mono", 22050, 1, 24, "[128, -8388608, 8388607]", {128.0f / 8388608.0f, -1.0f, 8388607.0f / 8388608.0f}},
      {"float stereo", 48000, 2, 32, "[0.5, -0.25, 1.5, -3.0]", {0.5f, -0.25f, 1.5f, -3.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Matching the engine to the file rules out resampling, so samples can be compared one to one.
    services.sampleRate = c.rate;
    const std::shared_ptr<CQXAssetSound> sound =
        DecodeFile("{\"rate\":" + std::to_string(c.rate) + ",\"channels\":" + std::to_string(c.channels) +
                   ",\"bits\":" + std::to_string(c.bits) + ",\"samples\":" + c.samples + "}");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetChannelCount(), c.channels);
    // The list is interleaved, so four values in two channels make two frames.
    ASSERT_EQ(sound->GetFrameCount(), c.expected.size() / c.channels);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(sound->GetSamples()[i], c.expected[i]) << i;
  }
}

// Ramp files (frame i holds i mod 100, scaled) at another rate than the engine's: the output frame
// count follows the rates, and the Catmull-Rom resampler meets the input frames at whole phases.
TEST_F(WavDecoderTest, ResamplesToTheEngineRate) {
  struct Case {
    const char* name;
    uint32_t rate;
    uint32_t frames;
    int bits;
    uint32_t engineRate;
    uint32_t expectedFrames;
    // Output frame k * outStep + outStart equals input frame k * inStep + inStart.
    uint32_t outStep, inStep, inStart;
  };
  // The expected count is frames * engine rate / file rate: 2205 * 48000 / 22050 = 4800. In the
  // halving row, output frame k must equal input frame 2k + 1, so the outputs meet inputs 1, 3, 5
  // and so on.
  const std::vector<Case> cases = {
      {"up by 2, 16-bit", 22050, 1000, 16, 44100, 2000, 2, 1, 0},
      {"48 kHz to 44.1 kHz, 24-bit", 48000, 48000, 24, 44100, 44100, 0, 0, 0},
      {"down by 2, 8-bit", 48000, 4800, 8, 24000, 2400, 1, 2, 1},
      {"22.05 kHz float to 48 kHz", 22050, 2205, 32, 48000, 4800, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.sampleRate = c.engineRate;
    const std::shared_ptr<CQXAssetSound> sound =
        DecodeFile("{\"rate\":" + std::to_string(c.rate) + ",\"channels\":2,\"bits\":" + std::to_string(c.bits) +
                   ",\"frames\":" + std::to_string(c.frames) + "}");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetChannelCount(), 2u);
    ASSERT_EQ(sound->GetFrameCount(), c.expectedFrames);
    const float* out = sound->GetSamples();
    // The ramp drops from 99 to 0, and a cubic can overshoot at such a jump. The highest 8-bit
    // input is 99 / 127, about 0.78, so the result still has to stay within full scale.
    for (uint32_t i = 0; i < c.expectedFrames * 2; ++i) ASSERT_LE(std::fabs(out[i]), 1.0f) << i;
    // A step of 0 marks the rows whose phases do not meet simply; they are checked for count and
    // range alone.
    if (c.outStep == 0) continue;
    // The ramp's input values, as the decoder converts them.
    auto input = [&](uint32_t frame) {
      const int step = int(frame % 100);
      // In the 16-bit row the step is shifted by 16 - 9 = 7 bits, so frame 3 holds 384 and becomes
      // 384 / 32767. The 8-bit row uses the step itself over 127.
      return c.bits == 8 ? float(step) / 127.0f : float(step * (1 << (c.bits - 9))) / 32767.0f;
    };
    // Forty outputs reach input frame 2 * 39 + 1 = 79 at most, which keeps clear of the ramp's
    // drop after 99.
    for (uint32_t k = 0; k < 40; ++k) {
      // Both channels carry the same ramp, so left and right are compared with one input value.
      EXPECT_FLOAT_EQ(out[(k * c.outStep) * 2], input(k * c.inStep + c.inStart)) << k;
      EXPECT_FLOAT_EQ(out[(k * c.outStep) * 2 + 1], input(k * c.inStep + c.inStart)) << k;
    }
  }
}

TEST_F(WavDecoderTest, ReadsTheChunkLayoutsWritersUse) {
  // Two mono samples at the two ends of the 16-bit range, which makes a misplaced data start easy
  // to notice.
  const std::string data = Chunk("data", Le16(32767) + Le16(0x8000));
  const std::string fmt16 = Chunk("fmt ", Fmt(1, 1, 48000, 16));
  struct Case {
    const char* name;
    std::string file;
  };
  // The layouts differ while the samples do not, so one set of expectations serves all rows. In
  // the extensible row the extension is 22 bytes: 2 for valid bits, 4 for the channel mask and 16
  // for the subformat, whose first two bytes hold the PCM tag 1.
  const std::vector<Case> cases = {
      {"16-byte fmt", Riff(fmt16 + data)},
      {"18-byte fmt with no extension", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16) + Le16(0)) + data)},
      {"a list chunk between fmt and data", Riff(fmt16 + Chunk("LIST", "INFOISFT\4\0\0\0abc\0") + data)},
      {"an extensible fmt naming PCM",
       Riff(Chunk("fmt ", Fmt(0xFFFE, 1, 48000, 16) + Le16(22) + Le16(16) + Le32(4) + Le16(1) +
                              std::string("\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 14)) +
            data)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(decoder.CanDecode(Bytes(c.file), c.file.size()));
    const std::shared_ptr<CQXAssetSound> sound = DecodeBlock(c.file);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->GetFrameCount(), 2u);
    EXPECT_FLOAT_EQ(sound->GetSamples()[0], 1.0f);
    EXPECT_FLOAT_EQ(sound->GetSamples()[1], -32768.0f / 32767.0f);
  }
}

// Malformed and unsupported files are refused quietly, before any division by what they declare
// and before any allocation of what they claim to hold.
TEST_F(WavDecoderTest, RefusesMalformedAndUnsupportedFiles) {
  // Eight bytes are whole frames for the usual formats, so rows that use this chunk are refused
  // for what else they declare.
  const std::string data = Chunk("data", std::string(8, '\x10'));
  struct Case {
    const char* name;
    std::string file;
  };
  // The huge sizes sit just below 2^32 on purpose. A walk that added the 8-byte header to
  // 0xFFFFFFF8 in 32 bits would get 0 and stay on the same chunk, and 0xFFFFFFFF would wrap past
  // an end check.
  const std::vector<Case> cases = {
      {"12 bits per sample", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 12)) + data)},
      {"0 bits per sample", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 0)) + data)},
      {"-16 bits per sample", Riff(Chunk("fmt ", Fmt(1, 1, 48000, -16)) + data)},
      {"no channels", Riff(Chunk("fmt ", Fmt(1, 0, 48000, 16)) + data)},
      {"-2 channels", Riff(Chunk("fmt ", Fmt(1, -2, 48000, 16)) + data)},
      {"rate 0", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + data)},
      {"no fmt chunk", Riff(data)},
      {"no data chunk", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)))},
      {"fmt body of 14 bytes", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16).substr(0, 14)) + data)},
      {"fmt chunk longer than the file", Riff(Chunk("fmt ", 0xFFFFFFF0, Fmt(1, 1, 48000, 16)) + data)},
      {"data longer than the file", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + Chunk("data", 0xFFFFFFFF, "abcd"))},
      {"another chunk longer than the file",
       Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + Chunk("LIST", 0xFFFFFFF8, "") + data)},
      {"cut inside a chunk header", Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + "dat")},
      {"RIFF header only, 11 bytes", std::string("RIFF\4\0\0\0WAV", 11)},
      {"ADPCM", Riff(Chunk("fmt ", Fmt(2, 1, 48000, 16)) + data)},
      {"16-bit float", Riff(Chunk("fmt ", Fmt(3, 1, 48000, 16)) + data)},
      {"empty block", std::string()},
  };
  qxtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeBlock(c.file), nullptr);
  }
  // Checked after the loop, so one stray message from any of the rows fails the test.
  EXPECT_TRUE(log.Lines().empty());
  // A null pointer with a non-zero size must be refused before a byte is read.
  EXPECT_EQ(decoder.DecodeFromMemory(nullptr, 16, nullptr, nullptr), nullptr);
}

// A file at 1 Hz claims 48,000 output frames per input frame: the output it would need is refused
// before anything is allocated for it.
TEST_F(WavDecoderTest, RefusesSoundsLargerThanASoundHolds) {
  // 20,000 one-byte frames at 1 Hz would become 20,000 * 48,000 = 960,000,000 output frames.
  const std::string file = Riff(Chunk("fmt ", Fmt(1, 1, 1, 8)) + Chunk("data", std::string(20000, '\x80')));
  EXPECT_EQ(DecodeBlock(file), nullptr);
  // The same file passes at an engine rate of 20, giving 20,000 * 20 = 400,000 frames, so the
  // refusal above comes from the output size and not from the odd file rate.
  services.sampleRate = 20;
  const std::shared_ptr<CQXAssetSound> sound = DecodeBlock(file);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetFrameCount(), 400000u);
}

TEST_F(WavDecoderTest, ContentTestNeedsRiffAndWave) {
  // The size field is zero and the header is still accepted, so this test looks at the two tags
  // and not at the size. The length is given because the literal holds zero bytes.
  const std::string header = std::string("RIFF\0\0\0\0WAVE", 12);
  EXPECT_TRUE(decoder.CanDecode(Bytes(header), 12));
  // The data is the same but the stated length is one short, so the decoder has to go by the
  // length it is told.
  EXPECT_FALSE(decoder.CanDecode(Bytes(header), 11));
  EXPECT_FALSE(decoder.CanDecode(Bytes(std::string("RIFF\0\0\0\0AVI ", 12)), 12));
  EXPECT_FALSE(decoder.CanDecode(nullptr, 12));
  EXPECT_TRUE(decoder.SupportsExtension("wave"));
  CQXAssetLoadParams params;
  EXPECT_FALSE(decoder.SupportsLoadParams(&params));
}

TEST_F(WavDecoderTest, LogsFileAndEngineFailures) {
  qxtest::LogCapture log;
  const std::filesystem::path empty = m_dir / "empty.wav";
  qxtest::WriteFile(empty, "");
  EXPECT_EQ(decoder.DecodeFromPath(empty.string(), nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Asset appears to be empty: " + empty.string()));
  EXPECT_EQ(decoder.DecodeFromPath((m_dir / "missing.wav").string(), nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Failed to open asset: " + (m_dir / "missing.wav").string()));

  // A rate of 0 stands for an engine that has not started; the file below is well formed, so the
  // missing rate is the sole reason to fail.
  services.sampleRate = 0;
  const std::string file = Riff(Chunk("fmt ", Fmt(1, 1, 48000, 16)) + Chunk("data", Le16(1)));
  EXPECT_EQ(DecodeBlock(file), nullptr);
  EXPECT_TRUE(log.Contains("Failed to populate sound. Audio Engine not initialized."));
}

// A reload fills the sound again from its path or a block; a failed one leaves it as it was, and
// an asset of another class is not touched.
TEST_F(WavDecoderTest, ReloadsKeepTheSoundOnFailure) {
  const std::filesystem::path path = m_dir / "reload.wav";
  RunGenerator("make_wav.py", path, R"({"rate":48000,"channels":1,"bits":16,"samples":[100,200,300]})");
  // Starts with a path and no samples; the reload takes the path from the asset itself.
  auto sound = std::make_shared<CQXAssetSound>(path.string(), 0);
  ASSERT_TRUE(decoder.ReloadFromPath(sound, nullptr));
  EXPECT_EQ(sound->GetFrameCount(), 3u);

  const std::string bad = Riff(Chunk("fmt ", Fmt(1, 1, 48000, 12)) + Chunk("data", "abcd"));
  // 12 bits per sample is refused, and the checks after it show that neither the frame count nor
  // the last sample changed.
  EXPECT_FALSE(decoder.ReloadFromMemory(sound, Bytes(bad), bad.size(), nullptr));
  EXPECT_EQ(sound->GetFrameCount(), 3u);
  EXPECT_FLOAT_EQ(sound->GetSamples()[2], 300.0f / 32767.0f);

  // The script carries the path of a valid WAV file, so the refusal can only come from its class.
  std::shared_ptr<CQXAsset> script = std::make_shared<CQXAssetScript>(path.string(), 0);
  EXPECT_FALSE(decoder.ReloadFromPath(script, nullptr));
  EXPECT_FALSE(decoder.ReloadFromPath(nullptr, nullptr));
}

}  // namespace
