/*
 * Checks how JavaScript bundles are held in memory, recognised by their header, mapped from files
 * and read module by module. Plain files are written by the tests themselves; RAM bundles come
 * from a Python generator that takes a JSON recipe and reports where it placed things. Each
 * fixture works in its own temporary directory. Ordinary failures are compared by exception type
 * and text, and failed checks that end the process run as death tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>

#include "QxTestFixtures.h"
#include "cxxreact/JSBigString.h"
#include "cxxreact/JSBundleType.h"
#include "cxxreact/JSIndexedRAMBundle.h"
#include "cxxreact/RAMBundleRegistry.h"
#include "dynamic/QxDynJson.h"

using namespace facebook::react;

namespace {

// Runs the RAM bundle generator with a JSON recipe; returns its description of the file.
qx::dyn::Value makeRamBundle(const std::filesystem::path& output, const std::string& recipe) {
  // The recipe reaches the script on standard input. Printing it with '%s' keeps the shell's
  // printf from interpreting percent signs or backslashes in it, and each part is quoted for the
  // shell.
  const qxtest::CommandResult result =
      qxtest::Run("printf '%s' " + qxtest::ShellQuote(recipe) + " | " + qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_ram_bundle.py").string()) + " " +
                  qxtest::ShellQuote(output.string()));
  // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(result.status, 0) << result.output;
  return qx::dyn::parseJson(result.output);
}

// Goes by size() and not by a terminating NUL, since a string over a range of a larger text need
// not end where its size does.
std::string text(const JSBigString& string) { return std::string(string.c_str(), string.size()); }

// Runs the body and returns the text of the exception of the given kind it raised.
template <typename Exception, typename Body>
std::string errorText(Body&& body) {
  // An exception of another type passes through and fails the test. The text "no exception"
  // matches none of the expected messages, so a call that wrongly succeeds shows up in the
  // comparison.
  try {
    body();
  } catch (const Exception& error) {
    return error.what();
  }
  return "no exception";
}

TEST(BundleStrings, KindsHoldTheirText) {
  JSBigStdString std("plain text", true);
  EXPECT_TRUE(std.isAscii());
  EXPECT_FALSE(JSBigStdString("x").isAscii());
  EXPECT_STREQ(std.c_str(), "plain text");
  EXPECT_EQ(std.size(), 10u);

  JSBigBufferString buffer(5);
  std::memcpy(buffer.buffer(), "hello", 5);
  EXPECT_EQ(buffer.size(), 5u);
  // Only five bytes were copied in, so this comparison also needs a NUL right behind the buffer's
  // five bytes.
  EXPECT_STREQ(buffer.c_str(), "hello");
  EXPECT_TRUE(buffer.isAscii());

  const char borrowed[] = "borrowed text";
  JSBigPointerString pointer(borrowed, 8);
  // Compares addresses: the string points at the caller's array and makes no copy, so the array
  // must outlive it. The size of 8 cuts "borrowed text" to "borrowed".
  EXPECT_EQ(pointer.c_str(), borrowed);
  EXPECT_EQ(text(pointer), "borrowed");
}

TEST(BundleType, HeaderMagicTellsTheType) {
  struct Case {
    uint8_t first[4];
    BundleType type;
    const char* name;
  };
  // The last row holds the first row's bytes in reverse order and must count as plain text, so the
  // order of the bytes matters.
  const Case cases[] = {
      {{0xE5, 0xD1, 0x0B, 0xFB}, BundleType::RamBundle, "RAM Bundle"},
      {{0x00, 0x73, 0x65, 0x6D}, BundleType::BcBundle, "BC Bundle"},
      {{'v', 'a', 'r', ' '}, BundleType::PlainString, "String"},
      {{0xFB, 0x0B, 0xD1, 0xE5}, BundleType::PlainString, "String"},
  };
  for (const Case& c : cases) {
    BundleHeader header;
    std::memcpy(header.bytes, c.first, 4);
    EXPECT_EQ(bundleTypeOfHeader(header), c.type) << c.name;
    EXPECT_STREQ(bundleTypeName(bundleTypeOfHeader(header)), c.name);
  }
  // A value outside the listed types gives an empty name, not a null pointer, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(bundleTypeName(static_cast<BundleType>(7)), "");
}

class BundleFile : public ::testing::Test {
 protected:
  qxtest::TempDir m_dir;
};

TEST_F(BundleFile, MapsTheWholeFileOrAnyRangeOfIt) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string content;
  // Numbered lines make the text differ from place to place, so a mapping at a wrong offset cannot
  // match by chance. The length reaches past three pages whatever the system's page size.
  for (size_t i = 0; content.size() < 3 * page + 100; ++i) content += "line " + std::to_string(i) + "\n";
  const auto path = m_dir / "bundle.js";
  ASSERT_TRUE(qxtest::WriteFile(path, content));

  auto whole = JSBigFileString::fromFilePath(path.string());
  EXPECT_EQ(whole->size(), content.size());
  EXPECT_EQ(text(*whole), content);
  EXPECT_TRUE(whole->isAscii());

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // mmap accepts only offsets on a page boundary, so other offsets need a mapping that starts
  // earlier and a pointer moved forward. With pages of 4096 bytes, offset 5000 lies 904 bytes into
  // the second page. The last range is then 3199 bytes long and ends at 8199, 7 bytes into the
  // third page.
  const struct {
    size_t offset;
    size_t length;
  } ranges[] = {{0, 10}, {1, 100}, {page - 1, 2}, {page, page}, {5000, 904}, {5000, 2 * page - 5000 + 7}};
  for (const auto& range : ranges) {
    JSBigFileString mapped(fd, range.length, static_cast<off_t>(range.offset));
    EXPECT_EQ(mapped.size(), range.length) << range.offset;
    EXPECT_EQ(text(mapped), content.substr(range.offset, range.length)) << range.offset;
  }
  // The string keeps its own descriptor.
  JSBigFileString survivor(fd, 4, 5);
  ::close(fd);
  // The text is read only after the caller's descriptor is closed.
  EXPECT_EQ(text(survivor), content.substr(5, 4));
}

// A case of its own because mmap refuses a length of zero; an empty file must still give a valid,
// terminated pointer.
TEST_F(BundleFile, EmptyFileIsEmptyText) {
  const auto path = m_dir / "empty.js";
  ASSERT_TRUE(qxtest::WriteFile(path, ""));
  auto empty = JSBigFileString::fromFilePath(path.string());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_STREQ(empty->c_str(), "");
}

TEST_F(BundleFile, FileErrorsCarryTheSystemText) {
  const std::string missing = (m_dir / "missing.js").string();
  // The path follows "Could not open file" without a space; the part after the colon is the
  // system's text for the error code.
  EXPECT_EQ(errorText<std::system_error>([&] { JSBigFileString::fromFilePath(missing); }),
            "Could not open file" + missing + ": No such file or directory");
  EXPECT_EQ(errorText<std::system_error>([] { JSBigFileString(-1, 4); }),
            "Could not duplicate file descriptor: Bad file descriptor");
}

// A descriptor opened for writing only can be duplicated, but mapping a file needs read access, so
// the failure comes from the mapping step. The threadsafe style runs the test again in a fresh
// child process up to the dying statement.
TEST_F(BundleFile, FailedMappingStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto path = m_dir / "writeonly.js";
  ASSERT_TRUE(qxtest::WriteFile(path, "0123456789"));
  EXPECT_DEATH(
      {
        const int fd = ::open(path.c_str(), O_WRONLY);
        JSBigFileString string(fd, 10);
        string.c_str();
      },
      "Check failed: m_data != MAP_FAILED  fd: [0-9]+ size: 10 offset: 0 error: Permission denied");
}

class BundleIndexed : public ::testing::Test {
 protected:
  qxtest::TempDir m_dir;
  std::string path(const char* name) { return (m_dir / name).string(); }
};

TEST_F(BundleIndexed, ReadsStartupCodeAndModulesOneByOne) {
  const auto described = makeRamBundle(
      m_dir / "app.bundle",
      R"({"startup": "var startup = true;", "modules": ["module(0);", null, "module('é', 2);"], "padding": 5000})");
  // A null in the recipe makes a table slot without code, so module 1 exists in the table but
  // cannot be loaded. The padding pushes the modules past the first page for the mapping check at
  // the end.
  JSIndexedRAMBundle bundle(path("app.bundle").c_str());

  auto startup = bundle.takeStartupCode();
  EXPECT_EQ(text(*startup), "var startup = true;");
  // The terminator lies just behind the text and is not counted in size().
  EXPECT_EQ(startup->c_str()[startup->size()], '\0');

  const auto first = bundle.loadModule(0);
  EXPECT_EQ(first.name, "0.js");
  EXPECT_EQ(first.code, "module(0);");
  const auto third = bundle.loadModule(2);
  EXPECT_EQ(third.name, "2.js");
  EXPECT_EQ(third.code, "module('\xC3\xA9', 2);");

  // Module 1 has no code and module 3 is not in the table; neither spoils later reads.
  EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                bundle.loadModule(1);
              }).starts_with("Error loading module1from RAM Bundle"));
  EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                bundle.loadModule(3);
              }).starts_with("Error loading module3from RAM Bundle"));
  EXPECT_EQ(bundle.loadModule(0).code, "module(0);");

  // The same file mapped at the module's offset (past the first page, not on a page boundary).
  const qx::dyn::Value& placed = described["modules"][2];
  const int fd = ::open(path("app.bundle").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The generator reports a module as offset, then length, while the constructor takes length
  // before offset.
  JSBigFileString mapped(fd, static_cast<size_t>(placed[1].asInt()), static_cast<off_t>(placed[0].asInt()));
  ::close(fd);
  // Guards the recipe: with less padding the module could land in the first page and the mapping
  // check would prove less.
  EXPECT_GT(placed[0].asInt(), 4096);
  EXPECT_EQ(text(mapped), third.code);
}

TEST_F(BundleIndexed, StartupCodeIsTakenOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  makeRamBundle(m_dir / "once.bundle", R"({"startup": "1;", "modules": []})");
  JSIndexedRAMBundle bundle(path("once.bundle").c_str());
  // This first take must succeed before the second one is expected to end the process.
  EXPECT_EQ(text(*bundle.takeStartupCode()), "1;");
  EXPECT_DEATH(bundle.takeStartupCode(),
               "Check failed: m_startupCode startup code for a RAM Bundle can only be retrieved once");
}

TEST_F(BundleIndexed, DamagedFilesAreRefused) {
  struct Case {
    const char* name;
    const char* recipe;
    const char* error;
  };
  // In each row the constructor itself must throw, before a module is asked for. The huge count
  // and length stand in files of a few bytes, so they must end in the same error as a file cut
  // short. A startup length of 0 is refused because the length includes the terminating NUL.
  const Case cases[] = {
      {"cut in the header", R"({"startup": "s;", "modules": ["a;"], "truncate": 7})",
       "Unexpected end of RAM Bundle file"},
      {"cut in the table", R"({"startup": "s;", "modules": ["a;", "b;"], "truncate": 17})",
       "Unexpected end of RAM Bundle file"},
      {"cut in the startup code", R"({"startup": "startup;", "modules": [], "truncate": 15})",
       "Unexpected end of RAM Bundle file"},
      {"a table larger than the file", R"({"startup": "s;", "modules": [], "count": 4000000000})",
       "Unexpected end of RAM Bundle file"},
      {"a startup length larger than the file", R"({"startup": "s;", "modules": [], "startupLength": 4000000000})",
       "Unexpected end of RAM Bundle file"},
      {"no room for the startup NUL", R"({"startup": "", "modules": [], "startupLength": 0})",
       "Malformed RAM Bundle: the startup code length is 0"},
  };
  for (const Case& c : cases) {
    makeRamBundle(m_dir / "damaged.bundle", c.recipe);
    // Only the start is compared, because the standard library adds its own text to the message of
    // ios_base::failure.
    EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                  JSIndexedRAMBundle bundle(path("damaged.bundle").c_str());
                }).starts_with(c.error))
        << c.name;
  }

  const std::string missing = path("missing.bundle");
  EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                JSIndexedRAMBundle bundle(missing.c_str());
              }).starts_with("Bundle " + missing + "cannot be opened: 4"));
}

TEST_F(BundleIndexed, ModuleCutByTheEndOfTheFileFailsAlone) {
  const auto described =
      makeRamBundle(m_dir / "cut.bundle", R"({"startup": "s;", "modules": ["whole;", "cut off here;"]})");
  // Drop the last five bytes of module 1.
  const std::string bytes = qxtest::ReadFile(m_dir / "cut.bundle");
  // Module 1 is last in the file, so the cut leaves the header, the table, the startup code and
  // module 0 whole. Opening therefore succeeds, and the damage shows only when module 1 is loaded.
  ASSERT_TRUE(qxtest::WriteFile(m_dir / "cut.bundle", bytes.substr(0, bytes.size() - 5)));
  JSIndexedRAMBundle bundle(path("cut.bundle").c_str());
  EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                bundle.loadModule(1);
              }).starts_with("Unexpected end of RAM Bundle file"));
  EXPECT_EQ(bundle.loadModule(0).code, "whole;");
}

TEST_F(BundleIndexed, RegistryLoadsFurtherBundlesOnFirstUse) {
  makeRamBundle(m_dir / "main.bundle", R"({"startup": "main;", "modules": ["m0;", "m1;"]})");
  makeRamBundle(m_dir / "second.bundle",
                R"({"startup": "second;", "modules": [null, null, null, null, null, null, null, "s7;"]})");
  makeRamBundle(m_dir / "other.bundle", R"({"startup": "other;", "modules": ["o0;"]})");

  int opened = 0;
  // Wraps the real factory to count how often a bundle is opened through it. The main bundle is
  // built directly and is not counted.
  auto factory = [&opened, open = JSIndexedRAMBundle::buildFactory()](std::string bundlePath) {
    ++opened;
    return open(std::move(bundlePath));
  };
  auto registry = RAMBundleRegistry::multipleBundlesRegistry(
      std::make_unique<JSIndexedRAMBundle>(path("main.bundle").c_str()), factory);
  registry->registerBundle(2, path("second.bundle"));
  registry->registerBundle(2, path("other.bundle"));
  // Registering only notes the path. The second registration of id 2 does not replace the first,
  // as the loads below show.
  EXPECT_EQ(opened, 0);

  const auto main = registry->loadModule(0, 1);
  EXPECT_EQ(main.name, "1.js");
  EXPECT_EQ(main.code, "m1;");
  const auto segment = registry->loadModule(2, 7);
  // Modules of the main bundle, id 0, keep their plain name, while those of another bundle carry
  // its id, here seg-2_7.js.
  EXPECT_EQ(segment.name, "seg-2_7.js");
  EXPECT_EQ(segment.code, "s7;");
  registry->loadModule(2, 7);
  // Two loads from bundle 2 opened it once, so the registry keeps an opened bundle for later use.
  EXPECT_EQ(opened, 1);

  EXPECT_EQ(errorText<std::runtime_error>([&] { registry->loadModule(3, 0); }),
            "In order to fetch RAM bundle from the registry, its file path needs to be registered first.");
  EXPECT_TRUE(errorText<std::ios_base::failure>([&] {
                // Slot 0 is null in second.bundle but holds "o0;" in other.bundle, so this error
                // also shows that the later registration had no effect.
                registry->loadModule(2, 0);
              }).starts_with("Error loading module0from RAM Bundle"));

  auto single =
      RAMBundleRegistry::singleBundleRegistry(std::make_unique<JSIndexedRAMBundle>(path("main.bundle").c_str()));
  // Without a factory the registration is still accepted; the error comes only when a module of
  // that bundle is loaded. Bundle 0 needs no factory.
  single->registerBundle(2, path("second.bundle"));
  EXPECT_EQ(single->loadModule(0, 0).code, "m0;");
  EXPECT_EQ(errorText<std::runtime_error>([&] { single->loadModule(2, 7); }),
            "You need to register factory function in order to support multiple RAM bundles.");
}

}  // namespace
