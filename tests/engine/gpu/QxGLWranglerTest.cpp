/*
 * Tests how QxGLWrangler::Init turns the driver's strings into the record that GetRecord returns:
 * version numbers, version flags, extension names and extension flags. Most tests feed it made-up
 * strings through DriverStrings and need no context; the fixtures at the end use the strings of a
 * real one. The record is shared by the whole program and replaced by the next Init, so a test
 * calls Init before it looks at the record. QxGLCheckError depends on that record too, and stays
 * silent until a detection has succeeded.
 */
#include "gpu/QxGLWrangler.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxRenderTestSupport.h"

namespace {

using qxtest::DriverStrings;

// Keeps order and repeats, so the result can be compared with the driver's list name by name.
std::vector<std::string> Names(const CQXGLWranglerRecord& record) {
  std::vector<std::string> names;
  for (const CQXString& name : record.extensionNames) names.push_back(name.GetStdString());
  return names;
}

// Widens the flags to int, so that they compare with plain number lists and a failure prints
// numbers and not characters.
std::vector<int> ESFlags(const CQXGLWranglerRecord& record) {
  return std::vector<int>(record.esVersion, record.esVersion + CQXGLWranglerRecord::kESVersionCount);
}

// Adds up flags of 0 or 1. The sum tells how many are set, not which ones.
int DesktopFlagCount(const CQXGLWranglerRecord& record) {
  int count = 0;
  for (uint8_t flag : record.desktopVersion) count += flag;
  return count;
}

// One version string and the record expected from it. When parses is false, all the other
// expectations are zero.
struct VersionCase {
  const char* version;
  bool parses;
  bool es;
  int major;
  int minor;
  std::vector<int> esFlags;  // 2.0, 3.0, 3.1, 3.2
  int desktopFlags;          // how many of the 18, always the lowest ones
};

// A version sets its own flag and those of the lower versions of the same kind: ES 3.1 gives 1, 1,
// 1, 0 and no desktop flag, and desktop 3.3 has four more flags than the eight of 2.1. The number
// right after the prefix decides, so "3.2 build 1.2" is 3.2. A version without a minor number, as
// in "OpenGL ES 3", does not parse.
TEST(GLWrangler, ParsesVersionStringsIntoFlagsOfTheContextsKind) {
  const VersionCase cases[] = {
      {"OpenGL ES-CM 1.1", true, true, 1, 1, {0, 0, 0, 0}, 0},
      {"OpenGL ES 2.0 Mesa 22.3.6", true, true, 2, 0, {1, 0, 0, 0}, 0},
      {"OpenGL ES 3.1 V@415.0", true, true, 3, 1, {1, 1, 1, 0}, 0},
      {"OpenGL ES 3.2 build 1.2", true, true, 3, 2, {1, 1, 1, 1}, 0},
      {"2.1 Mesa 22.3.6", true, false, 2, 1, {0, 0, 0, 0}, 8},
      {"3.3 (Core Profile) Mesa", true, false, 3, 3, {0, 0, 0, 0}, 12},
      {"4.6 (Compatibility Profile) Mesa 22.3.6", true, false, 4, 6, {0, 0, 0, 0}, 18},
      {"OpenGL ES 3", false, false, 0, 0, {0, 0, 0, 0}, 0},
      {"WebGL 1.0", false, false, 0, 0, {0, 0, 0, 0}, 0},
      {"", false, false, 0, 0, {0, 0, 0, 0}, 0},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version);
    qxtest::LogCapture capture;
    DriverStrings strings;
    strings.version = c.version;
    // Failing cases get a list as well, so their empty extensionNames is not just the result of
    // empty input.
    strings.extensions = "GL_OES_texture_npot";
    EXPECT_EQ(QxGLWrangler::Init(strings.Source()), c.parses);
    const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
    EXPECT_EQ(record.initialised, c.parses ? 1 : 0);
    EXPECT_EQ(record.isOpenGLES, c.es ? 1 : 0);
    EXPECT_EQ(record.major, c.major);
    EXPECT_EQ(record.minor, c.minor);
    EXPECT_EQ(ESFlags(record), c.esFlags);
    EXPECT_EQ(DesktopFlagCount(record), c.desktopFlags);
    if (c.parses) {
      const std::string detected = std::string(c.es ? "Detected OpenGL ES " : "Detected OpenGL ") +
                                   std::to_string(c.major) + "." + std::to_string(c.minor);
      EXPECT_EQ(capture.Count(detected), 1u);
      EXPECT_TRUE(capture.Contains(std::string("Version: ") + c.version));
    } else {
      // A record that failed to parse is all zeros again, strings included.
      EXPECT_EQ(record.version, nullptr);
      EXPECT_TRUE(record.extensionNames.empty());
      // A failure logs this one line and nothing else; the details of the driver are not logged.
      ASSERT_EQ(capture.Lines().size(), 1u);
      EXPECT_EQ(capture.Lines()[0].message, "Could not determine OpenGL/OpenGLES version.");
      EXPECT_EQ(capture.Lines()[0].tag, "CQXGL");
      EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);
    }
  }
}

// A null version string fails differently from an unreadable one: Init returns false in both
// cases, but here initialised stays 1, while the unreadable one sets it to 0. Only the return
// value tells success from failure.
TEST(GLWrangler, WithoutAContextFailsAndStaysInitialisedWithoutFlags) {
  qxtest::LogCapture capture;
  DriverStrings strings;  // every string null, as glGetString answers with no context current
  strings.vendor = strings.renderer = strings.shadingLanguageVersion = nullptr;
  EXPECT_FALSE(QxGLWrangler::Init(strings.Source()));
  const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
  EXPECT_EQ(record.initialised, 1);
  EXPECT_EQ(ESFlags(record), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(DesktopFlagCount(record), 0);
  EXPECT_TRUE(capture.Contains("Missing context. Make sure your context is created and made active/current."));
}

// Leading, trailing and doubled spaces yield no empty names, and a null or empty list is no
// failure: Init still succeeds with no names. One particular run of three names glued together
// without spaces is split into its parts.
TEST(GLWrangler, SplitsTheExtensionListIntoNamesWithoutEmptyOnes) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"GL_OES_depth_texture GL_OES_texture_npot ", {"GL_OES_depth_texture", "GL_OES_texture_npot"}},
      {"  GL_OES_depth_texture   GL_OES_texture_npot", {"GL_OES_depth_texture", "GL_OES_texture_npot"}},
      {"GL_EXT_debug_labelGL_EXT_debug_markerGL_EXT_robustness GL_OES_texture_npot",
       {"GL_EXT_debug_label", "GL_EXT_debug_marker", "GL_EXT_robustness", "GL_OES_texture_npot"}},
      // Only the exact glued piece is taken apart.
      {"GL_EXT_debug_labelGL_EXT_debug_marker", {"GL_EXT_debug_labelGL_EXT_debug_marker"}},
      {" ", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list != nullptr ? c.list : "(null)");
    qxtest::LogCapture capture;
    DriverStrings strings;
    // The version has to be below 3, since the list is not read from 3.0 on.
    strings.version = "OpenGL ES 2.0";
    strings.extensions = c.list;
    ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
    EXPECT_EQ(Names(QxGLWrangler::GetRecord()), c.names);
    // One line is logged for each name kept, so an empty list logs none.
    EXPECT_EQ(capture.Count("Extension: "), c.names.size());
  }
}

// Repeated and unknown names stay in the list of names, but a repeat sets its flag to 1 just once
// and an unknown name sets no flag.
TEST(GLWrangler, SetsTheFlagOfEachKnownNameOnce) {
  DriverStrings strings;
  strings.version = "OpenGL ES 2.0";
  strings.extensions =
      "GL_OES_texture_npot GL_OES_depth_texture GL_OES_texture_npot GL_EXT_debug_labelGL_EXT_debug_markerGL_EXT_robustness " "GL_EXT_unknown_thing GL_EXT_debug_label";
  ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
  const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
  // Three names, then three from the glued piece, then two more make eight; GL_OES_texture_npot
  // and GL_EXT_debug_label both count twice.
  EXPECT_EQ(record.extensionNames.size(), 8u);
  // Goes through all the flags, so one set by mistake fails the test just as a missing one does.
  for (int i = 0; i < static_cast<int>(EQXGLExtension::Count); ++i) {
    const auto extension = static_cast<EQXGLExtension>(i);
    const bool expected = extension == EQXGLExtension::OES_texture_npot ||
                          extension == EQXGLExtension::OES_depth_texture ||
                          extension == EQXGLExtension::EXT_debug_label ||
                          extension == EQXGLExtension::EXT_debug_marker || extension == EQXGLExtension::EXT_robustness;
    EXPECT_EQ(record.extensions[i], expected ? 1 : 0) << "flag " << i;
  }
}

// All four names are in the list, yet on a desktop context two of them set no flag. A clear flag
// therefore does not prove that the driver left the name out.
TEST(GLWrangler, DesktopContextsTryOnlyTheNamesOfEveryContext) {
  DriverStrings strings;
  strings.version = "2.1 Mesa";
  strings.extensions = "GL_OES_texture_npot GL_ARB_texture_non_power_of_two GL_EXT_debug_marker GL_EXT_robustness";
  ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
  const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
  EXPECT_FALSE(record.HasExtension(EQXGLExtension::OES_texture_npot));
  EXPECT_TRUE(record.HasExtension(EQXGLExtension::ARB_texture_non_power_of_two));
  EXPECT_TRUE(record.HasExtension(EQXGLExtension::EXT_debug_marker));
  EXPECT_FALSE(record.HasExtension(EQXGLExtension::EXT_robustness));
}

// Holds for both kinds of context. The list offered here has names that would set flags below
// version 3, yet neither names nor flags appear.
TEST(GLWrangler, VersionThreeContextsReadNoExtensionList) {
  for (const char* version : {"OpenGL ES 3.0 Mesa", "3.0 Mesa"}) {
    SCOPED_TRACE(version);
    DriverStrings strings;
    strings.version = version;
    strings.extensions = "GL_OES_texture_npot GL_ARB_texture_non_power_of_two";
    ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
    EXPECT_TRUE(QxGLWrangler::GetRecord().extensionNames.empty());
    EXPECT_FALSE(QxGLWrangler::GetRecord().HasExtension(EQXGLExtension::OES_texture_npot));
    EXPECT_FALSE(QxGLWrangler::GetRecord().HasExtension(EQXGLExtension::ARB_texture_non_power_of_two));
  }
}

class GLWranglerOnMesa : public qxtest::HeadlessGLTest {};

TEST_F(GLWranglerOnMesa, DetectsTheContextAsCreated) {
  ASSERT_TRUE(QxGLWrangler::Init());
  const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that leaves the rest of the version open.
  EXPECT_EQ(std::string(record.version).rfind("OpenGL ES 3.2 Mesa ", 0), 0u) << record.version;
  EXPECT_EQ(record.isOpenGLES, 1);
  EXPECT_EQ(ESFlags(record), std::vector<int>({1, 1, 1, 1}));
  EXPECT_EQ(DesktopFlagCount(record), 0);
  EXPECT_TRUE(record.extensionNames.empty());
  EXPECT_NE(record.vendor, nullptr);
  EXPECT_NE(record.renderer, nullptr);
  EXPECT_NE(record.shadingLanguageVersion, nullptr);
}

class GLCheckError : public qxtest::HeadlessGLTest {};

// Checks that the silent call leaves the GL error pending: the one raised before detection is
// still there to be reported under "Pending" afterwards.
TEST_F(GLCheckError, IsSilentUntilDetectionThenLogsAndClearsEachError) {
  DriverStrings garbage;
  garbage.version = "not a version";
  ASSERT_FALSE(QxGLWrangler::Init(garbage.Source()));  // back to the record of program start

  qxtest::LogCapture capture;
  glEnable(0x1234);
  QxGLCheckError("Before");
  EXPECT_TRUE(capture.Lines().empty());

  ASSERT_TRUE(QxGLWrangler::Init());
  // Init logs what it detects, so those lines are dropped before the error lines are counted.
  capture.Clear();
  QxGLCheckError("Pending");
  glUseProgram(0xFFFF);
  QxGLCheckError("Program");
  QxGLCheckError("Nothing");
  // Three checks give two lines: the first two each find one error and take it away, and the third
  // finds nothing.
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[0].message,
            "Pending: GL_INVALID_ENUM: An unacceptable value is specified for an enumerated argument.");
  EXPECT_EQ(capture.Lines()[1].message, "Program: GL_INVALID_VALUE: A numeric argument is out of range.");
  EXPECT_EQ(capture.Lines()[1].tag, "CQXGL");
  EXPECT_EQ(capture.Lines()[1].severity, CQXLogSeverity::Error);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

class GLES2OverrideWrangler : public qxtest::GLES2OverrideTest {};

TEST_F(GLES2OverrideWrangler, DetectsVersionTwoWithItsExtensions) {
  ASSERT_TRUE(QxGLWrangler::Init());
  const CQXGLWranglerRecord& record = QxGLWrangler::GetRecord();
  EXPECT_EQ(std::string(record.version).rfind("OpenGL ES 2.0 Mesa ", 0), 0u) << record.version;
  EXPECT_EQ(ESFlags(record), std::vector<int>({1, 0, 0, 0}));
  // Unlike the 3.2 context above, a 2.0 context has its extension list read, so here there are
  // names and flags to check.
  EXPECT_FALSE(record.extensionNames.empty());
  for (EQXGLExtension extension :
       {EQXGLExtension::OES_depth_texture, EQXGLExtension::OES_packed_depth_stencil,
        EQXGLExtension::OES_compressed_ETC1_RGB8_texture, EQXGLExtension::EXT_texture_format_BGRA8888,
        EQXGLExtension::OES_standard_derivatives, EQXGLExtension::OES_element_index_uint,
        EQXGLExtension::OES_texture_npot}) {
    EXPECT_TRUE(record.HasExtension(extension)) << static_cast<int>(extension);
  }
  EXPECT_FALSE(record.HasExtension(EQXGLExtension::ARB_texture_non_power_of_two));
}

}  // namespace
