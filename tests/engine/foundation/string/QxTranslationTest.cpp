// Gettext catalogues: made by msgfmt at test time and answered like Python's gettext module, made
// by hand to reach each check of the reader, and cut or damaged to show that nothing is read out
// of bounds.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/string/QxTranslation.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void PutWord(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

uint32_t GetWord(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

// A little-endian catalogue of sorted entries: header, sources, translations, hash slots (zero),
// then the strings.
std::string Catalogue(const Pairs& entries, uint32_t hashSlots = 0) {
  const auto n = static_cast<uint32_t>(entries.size());
  const uint32_t sources = 28, translations = sources + 8 * n, hash = translations + 8 * n;
  std::string bytes(hash + 4 * hashSlots, '\0');
  PutWord(bytes, 0, 0x950412de);
  PutWord(bytes, 8, n);
  PutWord(bytes, 12, sources);
  PutWord(bytes, 16, translations);
  PutWord(bytes, 20, hashSlots);
  PutWord(bytes, 24, hash);
  auto addString = [&](uint32_t table, uint32_t index, const std::string& text) {
    PutWord(bytes, table + 8 * index, static_cast<uint32_t>(text.size()));
    PutWord(bytes, table + 8 * index + 4, static_cast<uint32_t>(bytes.size()));
    bytes += text;
    bytes += '\0';
  };
  for (uint32_t i = 0; i < n; ++i) addString(sources, i, entries[i].first);
  for (uint32_t i = 0; i < n; ++i) addString(translations, i, entries[i].second);
  return bytes;
}

bool Load(CQXMOTranslator& translator, const std::string& bytes) {
  return translator.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string Translate(CQXTranslator& translator, const std::string& text) {
  return translator.Translate(CQXString(text)).GetStdString();
}

// Catalogues by msgfmt in every variant, with Python's answers; made once for the suite.
class GettextToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    const auto result =
        qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                    qxtest::ShellQuote((qxtest::ToolsDir() / "clock" / "make_gettext_fixtures.py").string()) + " " +
                    qxtest::ShellQuote(s_dir->Path().string()));
    ASSERT_EQ(result.status, 0) << "needs msgfmt (package gettext)";
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static std::string Path(const std::string& name) { return (s_dir->Path() / name).string(); }

  static Pairs Expected(const std::string& variant) {
    Pairs pairs;
    std::ifstream in(Path(variant + ".expected"));
    std::string key, answer;
    while (std::getline(in, key, '\t') && std::getline(in, answer))
      pairs.emplace_back(qxtest::FromHex(key), qxtest::FromHex(answer));
    return pairs;
  }

  static inline qxtest::TempDir* s_dir = nullptr;
  static inline const char* const kVariants[] = {"hash", "nohash", "big", "bignohash"};
};

TEST_F(GettextToolTest, CataloguesAnswerLikePythonGettext) {
  for (const char* variant : kVariants) {
    SCOPED_TRACE(variant);
    const Pairs expected = Expected(variant);
    ASSERT_GT(expected.size(), 50u);
    CQXMOTranslator fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile(CQXString(Path(std::string(variant) + ".mo"))));
    CQXMOTranslator fromMemory;
    ASSERT_TRUE(Load(fromMemory, qxtest::ReadFile(Path(std::string(variant) + ".mo"))));
    for (int round = 0; round < 2; ++round) {  // the second round is served from the cache
      for (const auto& [key, answer] : expected) {
        EXPECT_EQ(Translate(fromFile, key), answer) << key;
        EXPECT_EQ(Translate(fromMemory, key), answer) << key;
      }
    }
    EXPECT_EQ(Translate(fromFile, "Hello"), "Bonjour");
    EXPECT_EQ(Translate(fromFile, "file"), "fichier") << "a plural entry answers with its first form";
    EXPECT_EQ(Translate(fromFile, "menu\x04Open"), "Ouvrir le menu");
    EXPECT_EQ(Translate(fromFile, ""), "") << "the header entry is never returned";
  }
}

TEST_F(GettextToolTest, TruncatedCataloguesAreRefusedWithALogLine) {
  for (const char* variant : {"hash", "bignohash"}) {
    SCOPED_TRACE(variant);
    const std::string whole = qxtest::ReadFile(Path(std::string(variant) + ".mo"));
    CQXMOTranslator translator;
    ASSERT_TRUE(Load(translator, whole));
    for (size_t length = 0; length < whole.size(); ++length) {
      qxtest::LogCapture log;
      ASSERT_FALSE(Load(translator, whole.substr(0, length))) << length;
      ASSERT_EQ(log.Lines().size(), 1u) << length;
      EXPECT_EQ(log.Lines()[0].tag, "CQXMOTranslator");
    }
    EXPECT_EQ(Translate(translator, "Hello"), "Bonjour") << "the loaded catalogue stays";
  }
}

TEST_F(GettextToolTest, DamagedTablesNeverLeadOutsideTheCatalogue) {
  const Pairs expected = Expected("hash");
  for (const char* variant : {"hash", "big"}) {
    SCOPED_TRACE(variant);
    const std::string whole = qxtest::ReadFile(Path(std::string(variant) + ".mo"));
    const bool big = std::string(variant) == "big";
    auto word = [&](size_t offset) {
      const uint32_t value = GetWord(whole, offset);
      return big ? __builtin_bswap32(value) : value;
    };
    const size_t tablesEnd = word(24) + 4 * static_cast<size_t>(word(20));
    for (size_t at = 0; at < tablesEnd; ++at) {
      for (const uint8_t value : {0x00, 0x7F, 0xFF}) {
        std::string damaged = whole;
        if (static_cast<uint8_t>(damaged[at]) == value) continue;
        damaged[at] = static_cast<char>(value);
        qxtest::LogCapture log;
        CQXMOTranslator translator;
        if (!Load(translator, damaged)) {
          EXPECT_EQ(log.Lines().size(), 1u) << at;
          continue;
        }
        // Whatever a damaged catalogue answers, it answers from inside its own bytes.
        for (const auto& entry : expected) translator.Translate(CQXString(entry.first));
      }
    }
  }
}

TEST(GettextTest, HeaderChecks) {
  const std::string good = Catalogue({{"Hello", "Bonjour"}}, 3);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    bool loads;
  };
  const Case cases[] = {
      {"as built", 0, 0x950412de, true},
      {"wrong magic", 0, 0x950412df, false},
      {"major revision 1", 4, 0x00010000, true},
      {"major revision 1, minor 7", 4, 0x00010007, true},
      {"major revision 2", 4, 0x00020000, false},
      {"sources inside the header", 12, 20, false},
      {"translations overlap the sources", 16, 28 + 4, false},
      {"hash table before the end of the translations", 24, 28 + 8, false},
      {"hash table beyond the end", 20, 1000, false},
      {"more entries than the tables hold", 8, 0x20000000, false},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    PutWord(bytes, c.offset, c.value);
    CQXMOTranslator translator;
    qxtest::LogCapture log;
    EXPECT_EQ(Load(translator, bytes), c.loads) << c.what;
    EXPECT_EQ(log.Lines().size(), c.loads ? 0u : 1u) << c.what;
    EXPECT_EQ(Translate(translator, "Hello"), c.loads ? "Bonjour" : "Hello") << c.what;
  }

  CQXMOTranslator translator;
  EXPECT_FALSE(Load(translator, good.substr(0, 27)));
  EXPECT_FALSE(Load(translator, ""));
  EXPECT_FALSE(translator.LoadFromMemory(nullptr, 0));

  // No entries at all: loads, and every text answers itself.
  EXPECT_TRUE(Load(translator, Catalogue({})));
  EXPECT_EQ(Translate(translator, "Hello"), "Hello");
}

TEST(GettextTest, LookupRules) {
  const Pairs entries = {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                         {"Hello", "Bonjour"},
                         {"World", "Monde"},
                         {"file", std::string("fichier\0fichiers", 16)},
                         {std::string("menu\x04Open"), "Ouvrir le menu"}};
  std::string bytes = Catalogue(entries, 0);
  // Sorted by bytes, the context entry ("menu\x04Open") comes after "file".
  ASSERT_LT(entries[3].first, entries[4].first);
  CQXMOTranslator translator;
  ASSERT_TRUE(Load(translator, bytes));
  EXPECT_EQ(Translate(translator, "Hello"), "Bonjour");
  EXPECT_EQ(Translate(translator, "hello"), "hello");
  EXPECT_EQ(Translate(translator, "World"), "Monde");
  EXPECT_EQ(Translate(translator, "file"), "fichier");
  EXPECT_EQ(Translate(translator, "Open"), "Open");
  EXPECT_EQ(Translate(translator, "menu\x04Open"), "Ouvrir le menu");
  EXPECT_EQ(Translate(translator, ""), "");

  // The translation of "World" (entry 2) pointed into the tables: the text answers itself.
  const uint32_t translations = GetWord(bytes, 16);
  std::string intoTables = bytes;
  PutWord(intoTables, translations + 8 * 2 + 4, 28);
  ASSERT_TRUE(Load(translator, intoTables));
  EXPECT_EQ(Translate(translator, "World"), "World");
  EXPECT_EQ(Translate(translator, "Hello"), "Bonjour");
  // A source offset into the tables ends the search.
  std::string sourceIntoTables = bytes;
  PutWord(sourceIntoTables, 28 + 8 * 2 + 4, 30);
  ASSERT_TRUE(Load(translator, sourceIntoTables));
  EXPECT_EQ(Translate(translator, "World"), "World");

  translator.Unload();
  EXPECT_EQ(Translate(translator, "Hello"), "Hello");
}

TEST(GettextTest, ASecondLoadReplacesTheFirstAndAFailedOneChangesNothing) {
  CQXMOTranslator translator;
  ASSERT_TRUE(Load(translator, Catalogue({{"Hello", "Bonjour"}, {"Yes", "Oui"}})));
  EXPECT_EQ(Translate(translator, "Hello"), "Bonjour");
  ASSERT_TRUE(Load(translator, Catalogue({{"Hello", "Hallo"}})));
  EXPECT_EQ(Translate(translator, "Hello"), "Hallo") << "nothing cached from the first catalogue";
  EXPECT_EQ(Translate(translator, "Yes"), "Yes");

  std::string badMagic = Catalogue({{"Hello", "Hola"}});
  badMagic[0] = 'x';
  qxtest::LogCapture log;
  EXPECT_FALSE(Load(translator, badMagic));
  EXPECT_FALSE(translator.LoadFromFile("/nonexistent/messages.mo"));
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(Translate(translator, "Hello"), "Hallo");
}

TEST(TranslationTest, CopiesShareTheTranslatorUntilOneIsReplaced) {
  CQXTranslation original;
  EXPECT_EQ(original.Translate("Hello"), "Hello");
  CQXTranslation copy(original);
  CQXTranslation assigned;
  assigned = original;
  EXPECT_EQ(copy.GetTranslator(), original.GetTranslator());

  auto* translator = static_cast<CQXMOTranslator*>(original.GetTranslator().get());
  ASSERT_TRUE(Load(*translator, Catalogue({{"Hello", "Bonjour"}})));
  EXPECT_EQ(copy.Translate("Hello"), "Bonjour");
  EXPECT_EQ(assigned.Translate("Hello"), "Bonjour");

  copy.SetTranslator(nullptr);
  EXPECT_EQ(copy.Translate("Hello"), "Hello");
  EXPECT_EQ(original.Translate("Hello"), "Bonjour");
  auto german = std::make_shared<CQXMOTranslator>();
  ASSERT_TRUE(Load(*german, Catalogue({{"Hello", "Hallo"}})));
  assigned.SetTranslator(german);
  EXPECT_EQ(assigned.Translate("Hello"), "Hallo");
  EXPECT_EQ(original.Translate("Hello"), "Bonjour");
}

TEST(TranslationTest, QxTranslateUsesTheFrameworkTranslation) {
  EXPECT_EQ(QxTranslate("Hello"), "Hello");
  CQXTranslation installed;
  ASSERT_TRUE(Load(*static_cast<CQXMOTranslator*>(installed.GetTranslator().get()), Catalogue({{"Hello", "Bonjour"}})));
  QxSetFrameworkTranslation(&installed);
  EXPECT_EQ(QxTranslate("Hello"), "Bonjour");
  QxSetFrameworkTranslation(nullptr);
  EXPECT_EQ(QxTranslate("Hello"), "Hello");
}

}  // namespace
