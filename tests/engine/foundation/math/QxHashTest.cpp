/*
 * Checks digests, keyed digests, key derivation and Base64 against the openssl and base64
 * command-line tools, so most expected values are worked out while the tests run. Input is
 * pseudo-random bytes from a fixed seed, written to a temporary file for the command and passed in
 * memory to the function under test. Both sides are then brought to the same text form, lower-case
 * hexadecimal or Base64, and compared. Fixed vectors cover empty input, padding and key
 * derivation. The tests need a shell with both commands on its path.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/math/QxHash.h"
#include "foundation/string/QxBase64.h"

namespace {

// The engine's sequence is fixed by the C++ standard but the distribution's is not, so a seed
// repeats its bytes within one build and may give others with another standard library. Expected
// values for these bytes must therefore be computed, not written down.
std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(generator));
  return bytes;
}

// The hexadecimal digest that `openssl dgst` prints for a file.
std::string OpensslDigest(const std::string& algorithm, const std::filesystem::path& file) {
  const qxtest::CommandResult result = qxtest::Run("openssl dgst -" + algorithm + " -r " + qxtest::ShellQuote(file));
  // A fatal ASSERT_EQ needs a function returning void, so a failed command is recorded here and
  // the caller goes on to compare whatever was printed.
  EXPECT_EQ(result.status, 0);
  // With -r the digest comes first, followed by a space and the file name. If there is no space,
  // find gives npos and the whole output is returned.
  return result.output.substr(0, result.output.find(' '));
}

// The sizes surround the 64-byte block of these digests. Padding takes at least 9 bytes, so 55
// bytes still fit one block (55 + 9 = 64) while 56 need a second. For Base64 they cover all three
// remainders: 63 leaves 0, 64 leaves 1 and 65 leaves 2.
const size_t kSizes[] = {0, 1, 3, 55, 56, 63, 64, 65, 1000, 100000};

}  // namespace

TEST(HashDigest, MatchesOpensslCommandOnRandomFiles) {
  qxtest::TempDir dir;
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size) + 7);
    const auto file = dir / "input.bin";
    ASSERT_TRUE(qxtest::WriteFile(file, bytes));
    const CQXString text(bytes);
    EXPECT_EQ(CQXHash::MD5(text).GetStdString(), OpensslDigest("md5", file));
    EXPECT_EQ(CQXHash::SHA1(text).GetStdString(), OpensslDigest("sha1", file));
    EXPECT_EQ(CQXHash::SHA256(text).GetStdString(), OpensslDigest("sha256", file));
  }
}

TEST(HashDigest, EmptyInputGivesDigestOfNoBytes) {
  EXPECT_EQ(CQXHash::MD5(CQXString()).GetStdString(), "d41d8cd98f00b204e9800998ecf8427e");
  // Two hexadecimal characters per byte: 20 bytes of SHA-1 give 40, and 32 bytes of SHA-256 give
  // 64.
  EXPECT_EQ(CQXHash::SHA1(CQXString()).GetByteLength(), 40u);
  EXPECT_EQ(CQXHash::SHA256(CQXString()).GetByteLength(), 64u);
}

TEST(HashDigest, HMACSHA1MatchesTheOpensslCommand) {
  qxtest::TempDir dir;
  const std::string bytes = RandomBytes(300, 11);
  const auto file = dir / "input.bin";
  ASSERT_TRUE(qxtest::WriteFile(file, bytes));
  // The single quotes keep the shell from taking the & in the key as its background operator.
  const qxtest::CommandResult result =
      qxtest::Run("openssl dgst -sha1 -hmac 'k&secret' -r " + qxtest::ShellQuote(file));
  ASSERT_EQ(result.status, 0);
  // Unlike the digest functions above, this one returns raw bytes, so they are turned into text,
  // high half first, before comparing: 0xa3 becomes "a3".
  const std::vector<uint8_t> mac = CQXHash::HMACSHA1("k&secret", CQXString(bytes));
  std::string hex;
  for (uint8_t b : mac) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_EQ(hex, result.output.substr(0, result.output.find(' ')));
}

TEST(HashDigest, HKDFSHA256GivesTheRfcVectorsAndTheOpensslCommandsKeys) {
  auto hex = [](const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // The braces build a string of two characters. Parentheses would select the constructor taking
    // a count and a fill character.
    for (uint8_t b : bytes) text += std::string{kDigits[b >> 4], kDigits[b & 15]};
    return text;
  };
  // RFC 5869, test cases 1 and 3.
  const std::string salt("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 13);
  // The salt begins with a zero byte, hence its explicit length of 13. An output of 42 bytes needs
  // two SHA-256 blocks, the second cut to 10 bytes.
  EXPECT_EQ(hex(CQXHash::HKDFSHA256(CQXString(std::string(22, '\x0b')), CQXString(salt),
                                    CQXString("\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9"), 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(hex(CQXHash::HKDFSHA256(CQXString(std::string(22, '\x0b')), CQXString(), CQXString(), 42)),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // A key text with a zero byte and beyond 32 bytes counts whole.
  const std::string key("0123456789abcdef0123456789abcdef\0tail", 37);
  // The key is passed as hexadecimal because a command argument cannot hold its zero byte. Its
  // length is 32 + 1 + 4 = 37.
  const qxtest::CommandResult result =
      qxtest::Run("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:" + hex({key.begin(), key.end()}) +
                  " -kdfopt salt:s -kdfopt info:i HKDF");
  ASSERT_EQ(result.status, 0);
  // The command prints upper-case pairs separated by colons, so just the hexadecimal digits are
  // kept, in lower case.
  std::string expected;
  for (char c : result.output) {
    if (std::isxdigit(static_cast<unsigned char>(c))) expected += static_cast<char>(std::tolower(c));
  }
  EXPECT_EQ(hex(CQXHash::HKDFSHA256(CQXString(key), CQXString("s"), CQXString("i"), 32)), expected);
  EXPECT_TRUE(CQXHash::HKDFSHA256(CQXString("k"), CQXString(), CQXString(), 0).empty());
}

TEST(Base64Codec, EncodesLikeTheBase64CommandAndDecodesItsOutput) {
  qxtest::TempDir dir;
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size) * 31 + 1);
    const auto file = dir / "input.bin";
    ASSERT_TRUE(qxtest::WriteFile(file, bytes));

    const std::vector<char> encoded = QxBase64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string ours(encoded.begin(), encoded.end());
    // Option -w0 turns off the command's line wrapping, since the encoder is expected to add no
    // line breaks.
    EXPECT_EQ(ours, qxtest::Run("base64 -w0 " + qxtest::ShellQuote(file)).output);

    const auto encodedFile = dir / "encoded.txt";
    ASSERT_TRUE(qxtest::WriteFile(encodedFile, ours));
    EXPECT_EQ(qxtest::Run("base64 -d " + qxtest::ShellQuote(encodedFile)).output, bytes);

    const std::vector<uint8_t> decoded = QxBase64Decode(ours.data(), ours.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
  }
}

TEST(Base64Codec, PaddingFollowsTheRemainder) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    const std::vector<char> encoded = QxBase64Encode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), c.text);
    // Text without '=' gives npos here and stays whole. The rest lose their padding, so "Zg" must
    // decode to "f" just as "Zg==" would.
    const std::string unpadded = c.text.substr(0, c.text.find('='));
    const std::vector<uint8_t> decoded = QxBase64Decode(unpadded.data(), unpadded.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes) << "unpadded " << unpadded;
  }
}

TEST(Base64Codec, ForeignCharactersAreLoggedAndSkipped) {
  qxtest::LogCapture capture;
  // The '*' stands between two complete groups, "Zm9v" for foo and "YmFy" for bar.
  const std::string text = "Zm9v*YmFy";
  const std::vector<uint8_t> decoded = QxBase64Decode(text.data(), text.size());
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), "foobar");
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].message, "Non-Base64 character '*' (0x2a) detected.");
  EXPECT_EQ(capture.Lines()[0].tag, "QxBase64Decode");
  EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);

  // Text wrapped by the base64 command decodes whole, one message per line break.
  capture.Clear();
  const std::string bytes = RandomBytes(200, 5);
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "in.bin", bytes));
  const std::string wrapped = qxtest::Run("base64 -w 76 " + qxtest::ShellQuote(dir / "in.bin")).output;
  const std::vector<uint8_t> unwrapped = QxBase64Decode(wrapped.data(), wrapped.size());
  EXPECT_EQ(std::string(unwrapped.begin(), unwrapped.end()), bytes);
  // 200 bytes make 67 groups, or 268 characters. At 76 per line that is three full lines and one
  // of 40, each ending in a line feed (0xa).
  EXPECT_EQ(capture.Count("(0xa)"), 4u);
}
