/*
 * Checks what CQXCapabilities finds out about a GL context, and that finding it out leaves the
 * context as it was. Each test on a real context calls QxGLWrangler::Init first, with the driver's
 * own strings or with replaced ones, and only then constructs the capabilities; the null renderer
 * test needs no Init. Results come in two records, one for the device and one for the API, which
 * the helpers at the top compare. Reading a record through a Get method also runs the NPOT mipmap
 * test if it is still owed, while a Peek method does not, so the choice of accessor decides when
 * the one draw happens. Reports pile up inside the object, so a second request returns the first
 * report and another like it.
 */
#include "gpu/QxCapabilities.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxRenderTestSupport.h"
#include "QxTestFixtures.h"
#include "QxTextureTestSupport.h"
#include "gpu/QxGLWrangler.h"

namespace {

using qxtest::DriverStrings;
using qxtest::GLCallRecorder;

// How often the calls drew: only the NPOT mipmap test draws.
size_t Draws(const std::vector<qxtest::GLCall>& calls) {
  // count_if returns a signed count; the cast lets callers compare with 0u and 1u without a sign
  // mismatch.
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                           [](const qxtest::GLCall& call) { return call.name == "glDrawArrays"; }));
}

// The search resumes one character after each hit, not after the whole needle, so overlapping hits
// count: two spaces are found twice in a run of three. An empty needle matches at each position
// and at the end, which gives the text's length plus one.
size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The device must offer at least what the API record promises.
void ExpectDeviceMeetsTheAPIMinimums(const CQXCapabilityRecord& device, const CQXCapabilityRecord& api) {
  // The API record holds fixed numbers, the minimums that OpenGL ES 2.0 guarantees, so these are
  // compared exactly and hold for both the version 3 and the version 2 context.
  EXPECT_EQ(api.maxVertexAttributes, 8);
  EXPECT_EQ(api.maxVertexUniformVectors, 128);
  EXPECT_EQ(api.maxFragmentUniformVectors, 16);
  EXPECT_EQ(api.maxVaryingVectors, 8);
  EXPECT_EQ(api.maxCombinedTextureImageUnits, 8);
  EXPECT_EQ(api.maxVertexTextureImageUnits, 0);
  EXPECT_EQ(api.maxFragmentTextureImageUnits, 8);
  // Device limits vary with the driver, so they are only bounded from below. The vertex texture
  // unit count has no such line, because its API minimum is 0.
  EXPECT_GE(device.maxVertexAttributes, api.maxVertexAttributes);
  EXPECT_GE(device.maxVertexUniformVectors, api.maxVertexUniformVectors);
  EXPECT_GE(device.maxFragmentUniformVectors, api.maxFragmentUniformVectors);
  EXPECT_GE(device.maxVaryingVectors, api.maxVaryingVectors);
  EXPECT_GE(device.maxCombinedTextureImageUnits, api.maxCombinedTextureImageUnits);
  EXPECT_GE(device.maxFragmentTextureImageUnits, api.maxFragmentTextureImageUnits);
  EXPECT_GE(device.maxTextureSize, 2048);
  // Bit sizes belong to the surface being drawn to rather than to the driver's limits. They are
  // compared exactly, so a test surface with another colour or stencil format fails here.
  EXPECT_EQ(device.redBits, 8);
  EXPECT_EQ(device.greenBits, 8);
  EXPECT_EQ(device.blueBits, 8);
  EXPECT_EQ(device.alphaBits, 8);
  EXPECT_EQ(device.stencilBits, 8);
}

// What a version 3 ES context gives, whatever its extensions (it lists none).
void ExpectVersionThreeRecords(const CQXCapabilities& capabilities) {
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  const CQXCapabilityRecord& api = *capabilities.GetAPICapabilities();
  // Both records go through the same checks because the API record carries the device's feature
  // flags too; it differs in the numeric limits checked at the end.
  for (const CQXCapabilityRecord* record : {&device, &api}) {
    EXPECT_EQ(record->frameBufferObjects, 1);
    EXPECT_EQ(record->standardDerivatives, 1);
    EXPECT_EQ(record->indices32Bit, 1);
    EXPECT_EQ(record->loopingIndices, 1);
    EXPECT_EQ(record->npotTextures, 1);
    EXPECT_EQ(record->depthTextures, 1);
    EXPECT_EQ(record->packedDepthStencil, 1);
    // These two stay 0 at version 3 even when the driver strings name the matching extensions, as
    // one of the callers arranges.
    EXPECT_EQ(record->etc1RGB8Textures, 0);
    EXPECT_EQ(record->bgra8888Textures, 0);
    EXPECT_TRUE(record->extensions.IsEmpty());
    EXPECT_EQ(record->npotMipmaps, 1);
    EXPECT_EQ(record->npotMipmapsGoodQuality, 1);
  }
  ExpectDeviceMeetsTheAPIMinimums(device, api);
}

class Capabilities : public qxtest::HeadlessGLTest {};

TEST_F(Capabilities, ProbesMesaAsCreated) {
  // Init has to succeed before the capabilities are constructed, since construction already probes
  // the context. ASSERT ends the test here instead of letting each later check fail for the same
  // reason.
  ASSERT_TRUE(QxGLWrangler::Init());
  CQXCapabilities capabilities;
  ExpectVersionThreeRecords(capabilities);
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // The rest of the string is Mesa's own release number and is left open.
  EXPECT_EQ(device.version.GetStdString().rfind("OpenGL ES 3.2 Mesa ", 0), 0u);
  EXPECT_EQ(device.vendor, CQXString(QxGLWrangler::GetRecord().vendor));
  EXPECT_EQ(capabilities.GetAPICapabilities()->renderer, device.renderer);
}

TEST_F(Capabilities, VersionThreeStringWithTrailingBuildNumberReadsAsThreeTwo) {
  DriverStrings strings;
  // The major version must come from the first number. Reading the trailing 1.2 instead would make
  // this a version 1 context, and frameBufferObjects would be 0 instead of the 1 that the helper
  // expects.
  strings.version = "OpenGL ES 3.2 build 1.2";
  // Both extensions would set a flag on an older version. Here the helper still expects
  // etc1RGB8Textures and bgra8888Textures to be 0 and the extension text to be empty.
  strings.extensions = "GL_OES_compressed_ETC1_RGB8_texture GL_EXT_texture_format_BGRA8888";
  ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
  CQXCapabilities capabilities;
  ExpectVersionThreeRecords(capabilities);
  EXPECT_EQ(capabilities.GetDeviceCapabilities()->version, CQXString("OpenGL ES 3.2 build 1.2"));
  EXPECT_EQ(capabilities.GetAPICapabilities()->shadingLanguageVersion, CQXString("Shading Language"));
}

TEST_F(Capabilities, VersionOneContextHasNoFramebufferObjectsAndTestsNPOTOnTheDevice) {
  DriverStrings strings;
  // Only the strings change; the context underneath is still Mesa's. Flags read from the strings
  // follow version 1.1 and the list below, while anything tried out on the device gets Mesa's real
  // answer.
  strings.version = "OpenGL ES-CM 1.1";
  // The list ends in a space that must not reach the record: the text expected further down has
  // none.
  strings.extensions = "GL_OES_element_index_uint GL_EXT_texture_format_BGRA8888 ";
  ASSERT_TRUE(QxGLWrangler::Init(strings.Source()));
  CQXCapabilities capabilities;
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  const CQXCapabilityRecord& api = *capabilities.GetAPICapabilities();
  EXPECT_EQ(device.frameBufferObjects, 0);
  EXPECT_EQ(api.frameBufferObjects, 0);
  // The two listed extensions give 1 here and in the next line, and the features after them that
  // are not listed give 0. Looping indices are 1 with no extension in the list to account for it.
  EXPECT_EQ(device.indices32Bit, 1);
  EXPECT_EQ(device.bgra8888Textures, 1);
  EXPECT_EQ(device.standardDerivatives, 0);
  EXPECT_EQ(device.etc1RGB8Textures, 0);
  EXPECT_EQ(device.depthTextures, 0);
  EXPECT_EQ(device.packedDepthStencil, 0);
  EXPECT_EQ(device.loopingIndices, 1);
  EXPECT_EQ(device.extensions, CQXString("GL_OES_element_index_uint GL_EXT_texture_format_BGRA8888"));
  EXPECT_EQ(api.extensions, device.extensions);
  // No NPOT extension listed: the device itself refuses the oversized sub-image, so it has them,
  // and Mesa's mipmaps of the red and green checker hold no blue.
  EXPECT_EQ(device.npotTextures, 1);
  EXPECT_EQ(api.npotTextures, 1);
  EXPECT_EQ(device.npotMipmaps, 1);
  EXPECT_EQ(device.npotMipmapsGoodQuality, 1);
  // The refused sub-image raises a GL error on purpose, so the probe has to collect it before
  // returning, or it would surface here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Capabilities, ProbeLeavesTheCallersBindingsAndNoError) {
  ASSERT_TRUE(QxGLWrangler::Init());
  GLuint framebuffer = 0;
  GLuint texture = 0;
  GLuint buffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A null pointer allocates the 8 by 8 storage without filling it, which is enough for the
  // texture to serve as a colour attachment.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  glViewport(3, 4, 5, 6);
  glEnable(0x1234);  // an error pending from before is drained too

  CQXCapabilities capabilities;
  // Reading through Get makes the owed mipmap test run now, so the checks below cover its draw as
  // well as the construction.
  EXPECT_EQ(capabilities.GetDeviceCapabilities()->npotMipmapsGoodQuality, 1);

  GLint value = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(framebuffer));
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(buffer));
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  // Nothing in this test makes a program current, so the probe's own program must not stay behind.
  EXPECT_EQ(value, 0);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 3);
  EXPECT_EQ(viewport[1], 4);
  EXPECT_EQ(viewport[2], 5);
  EXPECT_EQ(viewport[3], 6);
  // Both attributes start out disabled, and the probe must leave them so; an enabled array with no
  // valid data behind it could break the caller's next draw.
  for (GLuint index : {0u, 1u}) {
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  glDeleteBuffers(1, &buffer);
}

// Construction leaves the NPOT mipmap test (a draw read back) to whoever first reads a record; it
// runs once, and answers as it would have at construction.
TEST_F(Capabilities, TheNPOTMipmapTestWaitsForTheFirstReadingAndRunsOnce) {
  ASSERT_TRUE(QxGLWrangler::Init());
  // The recorder is in place before the capabilities are constructed, so a draw made by the
  // constructor would be counted. Take also empties the record: each count covers only the calls
  // since the previous Take.
  GLCallRecorder recorder;
  CQXCapabilities capabilities;
  EXPECT_EQ(Draws(recorder.Take()), 0u);
  // This reference is kept while the test is still owed. The same record is looked at again after
  // it has run, to see the results arrive in place.
  const CQXCapabilityRecord& device = *capabilities.PeekDeviceCapabilities();
  EXPECT_EQ(device.npotTextures, 1);
  EXPECT_EQ(device.maxFragmentTextureImageUnits, capabilities.PeekDeviceCapabilities()->maxFragmentTextureImageUnits);
  EXPECT_EQ(Draws(recorder.Take()), 0u) << "peeking runs nothing";

  // Asking for the API record is enough to run the test, and the answer lands in both records, as
  // the device checks below show.
  EXPECT_EQ(capabilities.GetAPICapabilities()->npotMipmaps, 1);
  EXPECT_EQ(Draws(recorder.Take()), 1u);
  // Get must hand back the same object as Peek, so references taken before the test stay usable
  // and see its results.
  EXPECT_EQ(capabilities.GetDeviceCapabilities(), &device);
  EXPECT_EQ(device.npotMipmaps, 1);
  EXPECT_EQ(device.npotMipmapsGoodQuality, 1);
  // Nothing is owed any more, so this call must not draw.
  capabilities.RunOwedTests();
  EXPECT_EQ(Draws(recorder.Take()), 0u);

  // A report measures again, the test included.
  capabilities.GetReport();
  EXPECT_EQ(Draws(recorder.Take()), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The test may run in the middle of a frame: what the renderer left set neither changes its answer
// nor stays changed. With unit 3 active and a blue texture on unit 0, a test that kept the
// active unit would sample the blue and call the device's mipmaps poor.
TEST_F(Capabilities, TheNPOTMipmapTestAnswersAlikeUnderTheCallersStateAndPutsItBack) {
  ASSERT_TRUE(QxGLWrangler::Init());
  CQXCapabilities capabilities;
  qxtest::QuadPainter painter;
  ASSERT_TRUE(painter.IsReady());
  painter.DrawColor({0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);  // leaves its program current
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // A current program of 0 would make the later comparison pass even if the test simply reset the
  // program.
  ASSERT_NE(program, 0);

  const uint8_t blue[4] = {0, 0, 255, 255};
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Unit 3 stays active from here on, so the second texture is bound there while the blue one
  // stays on unit 0.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // The call ties attribute 1 to the buffer bound at this moment, buffers[0], and later binds do
  // not change that. Size 3, stride 12 and offset 8 all differ from the GL defaults, so a reset
  // attribute shows up in the checks.
  glVertexAttribPointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, 12, reinterpret_cast<const void*>(8));
  glEnableVertexAttribArray(1);
  // A different buffer is now bound than the one attribute 1 uses, so the probe has to restore the
  // two separately: putting back the pointer needs buffers[0] bound, and afterwards buffers[1]
  // must be bound again.
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glViewport(3, 4, 5, 6);
  // With red and blue masked off, a draw could write only green and alpha, and the colours read
  // back would be wrong.
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
  const GLenum switches[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE};
  for (GLenum cap : switches) glEnable(cap);
  // If kept, the scissor would let through only the pixel at 7, 7, and the culling below would
  // drop every triangle. The test can get its right answer only by setting this state aside for
  // its draw.
  glScissor(7, 7, 1, 1);
  glCullFace(GL_FRONT_AND_BACK);

  EXPECT_EQ(capabilities.GetDeviceCapabilities()->npotMipmapsGoodQuality, 1);

  GLint value = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE3);
  // This query answers for the active unit, here unit 3. Unit 0 has to be made active before its
  // own binding can be read.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(value, static_cast<GLint>(textures[1]));
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(value, static_cast<GLint>(textures[0]));
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(buffers[1]));
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(renderbuffer));
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Copying the four values into vectors compares them in one step and prints all of them on a
  // failure.
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 4, 5, 6}));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(std::vector<GLboolean>(mask, mask + 4), (std::vector<GLboolean>{GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE}));
  for (GLenum cap : switches) EXPECT_TRUE(glIsEnabled(cap)) << std::hex << cap;
  GLint attribute[5] = {};
  // The order matches the expected list below: enabled 1, size 3, unsigned byte, stride 12, and
  // buffers[0], not the buffer bound last.
  const GLenum fields[5] = {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_VERTEX_ATTRIB_ARRAY_TYPE,
                            GL_VERTEX_ATTRIB_ARRAY_STRIDE, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING};
  for (int i = 0; i < 5; ++i) glGetVertexAttribiv(1, fields[i], &attribute[i]);
  EXPECT_EQ(std::vector<GLint>(attribute, attribute + 5),
            (std::vector<GLint>{1, 3, GL_UNSIGNED_BYTE, 12, static_cast<GLint>(buffers[0])}));
  void* pointer = nullptr;
  // The offset comes back as a pointer, so it has its own query and cannot join the loop above.
  glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, reinterpret_cast<void*>(8));
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The scissor box and the cull mode keep their values, but have no effect once these switches
  // are off.
  for (GLenum cap : switches) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisableVertexAttribArray(1);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteBuffers(2, buffers);
  glDeleteTextures(2, textures);
}

TEST_F(Capabilities, EveryReportRequestAddsAWholeReport) {
  ASSERT_TRUE(QxGLWrangler::Init());
  CQXCapabilities capabilities;
  const std::string first = capabilities.GetReport().GetStdString();
  const std::string both = capabilities.GetReport().GetStdString();
  // ASSERT guards the substr calls below: substr throws when its start lies beyond the end of the
  // string.
  ASSERT_EQ(both.size(), 2 * first.size());
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(both.substr(first.size()), first);
  EXPECT_EQ(CountOf(both, "Device Capabilities\n-------------------\n\n"), 2u);
  EXPECT_EQ(CountOf(both, "\nAPI Spec. Limits\n-------------------\n\n"), 2u);
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  // Each report names the version twice, once in the device section and once in the API section.
  // The shader language line also contains "Version: ", but other text follows it there, so it
  // does not count.
  EXPECT_EQ(CountOf(first, "Version: " + device.version.GetStdString() + "\n"), 2u);
  EXPECT_EQ(CountOf(first, "Non-Power of Two (NPOT) Textures: Supported\n"), 1u);
  EXPECT_EQ(CountOf(first, "Compressed Etc1 RGB8 Texture: Unsupported\n"), 1u);
  // The API section words its line as "Minimum Number", so only the device line matches. The
  // closing newline keeps a count of 16 from matching a longer number such as 160.
  EXPECT_EQ(CountOf(first, "Maximum Number Fragment Texture Image Units: " +
                               std::to_string(device.maxFragmentTextureImageUnits) + "\n"),
            1u);
}

TEST_F(Capabilities, WritesAllReportsToTheFileAndReportsAFileThatCannotBeOpened) {
  ASSERT_TRUE(QxGLWrangler::Init());
  CQXCapabilities capabilities;
  qxtest::TempDir directory;
  const std::string path = (directory / "caps.txt").string();
  ASSERT_TRUE(capabilities.LogCapsReport(CQXString(path)));
  const std::string once = qxtest::ReadFile(path);
  // The second call leaves exactly two reports in the file. Since the object keeps its earlier
  // reports, adding its whole text to the old file would have left three.
  ASSERT_TRUE(capabilities.LogCapsReport(CQXString(path)));
  EXPECT_EQ(qxtest::ReadFile(path), once + once);

  // The capture starts after the two successful writes, so the single line expected below belongs
  // to the failed one.
  qxtest::LogCapture capture;
  // The directory "no" does not exist, and opening a file for writing does not create directories,
  // so the open fails.
  const std::string missing = (directory / "no" / "caps.txt").string();
  EXPECT_FALSE(capabilities.LogCapsReport(CQXString(missing)));
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].message, "Unable to open LogCapsReport text file [" + missing + "].");
  EXPECT_EQ(capture.Lines()[0].tag, "CQXCapabilities::LogCapsReport");
  EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Error);
}

// The null back end makes no GL call, so this needs no context; its report is fully known.
TEST(CapabilitiesNull, SetsOnlyTheTextureSlotsAndReportsTheFixedText) {
  // The null renderer has to be in force before the capabilities are constructed, since
  // construction is when the records are filled.
  qxtest::ScopedNullRenderer nullRenderer;
  CQXCapabilities capabilities;
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  const CQXCapabilityRecord& api = *capabilities.GetAPICapabilities();
  EXPECT_EQ(device.maxFragmentTextureImageUnits, 8);
  EXPECT_EQ(api.maxFragmentTextureImageUnits, 8);
  EXPECT_EQ(device.maxTextureSize, 0);
  EXPECT_EQ(device.frameBufferObjects, 0);
  // The mipmap flags are 1 although NPOT textures themselves are reported as unsupported; the
  // expected text below shows the same pair.
  EXPECT_EQ(device.npotMipmaps, 1);
  EXPECT_TRUE(device.version.IsEmpty());

  // The API section is shorter: it leaves out vendor, renderer and extensions, and of the features
  // lists only frame buffer objects. Comparing the whole text also pins the order of the lines and
  // the blank lines around the headings.
  const std::string expected =
      "Device Capabilities\n-------------------\n\n"
      "Vendor: \nVersion: \nShader Language Version: \nRenderer: \nExtensions: \n"
      "Compressed Etc1 RGB8 Texture: Unsupported\n"
      "Frame Buffer Objects (FBOs): Unsupported\n"
      "Standard derivatives: Unsupported\n"
      "32bit indices: Unsupported\n"
      "Looping indices: Unsupported\n"
      "Texture Format BGRA8888: Unsupported\n"
      "Non-Power of Two (NPOT) Textures: Unsupported\n"
      "Non-Power of Two (NPOT) Mipmaps: Supported\n"
      "Non-Power of Two (NPOT) Mipmaps With Good Quality: Supported\n"
      "Maximum Texture Size (nxn), where n = 0\n"
      "Maximum Alpha Bit Size: 0\nMaximum Blue Bit Size: 0\nMaximum Green Bit Size: 0\n"
      "Maximum Red Bit Size: 0\nMaximum Depth Bit Size: 0\nMaximum Stencil Bit Size: 0\n"
      "Maximum Number Vertex Attributes: 0\n"
      "Maximum Number Vary Vectors: 0\n"
      "Maximum Number Combined Texture Image Units: 0\n"
      "Maximum Number Vertex Texture Image Units: 0\n"
      "Maximum Number Fragment Texture Image Units: 8\n"
      "Maximum Number Vertex Uniform Vectors: 0\n"
      "Maximum Number Fragment Uniform Vectors: 0\n"
      "\nAPI Spec. Limits\n-------------------\n\n"
      "Version: \nShader Language Version: \n"
      "Frame Buffer Objects (FBOs): Unsupported\n"
      "Minimum Number Vertex Attributes: 0\n"
      "Minimum Number Vary Vectors: 0\n"
      "Minimum Number Combined Texture Image Units: 0\n"
      "Minimum Number Vertex Texture Image Units: 0\n"
      "Minimum Number Fragment Texture Image Units: 8\n"
      "Minimum Number Vertex Uniform Vectors: 0\n"
      "Minimum Number Fragment Uniform Vectors: 0\n";
  // This must be the first report asked of this object, because a second one would return the text
  // twice.
  EXPECT_EQ(capabilities.GetReport().GetStdString(), expected);
}

class GLES2OverrideCapabilities : public qxtest::GLES2OverrideTest {};

TEST_F(GLES2OverrideCapabilities, ProbesMesaAtVersionTwo) {
  ASSERT_TRUE(QxGLWrangler::Init());
  CQXCapabilities capabilities;
  const CQXCapabilityRecord& device = *capabilities.GetDeviceCapabilities();
  const CQXCapabilityRecord& api = *capabilities.GetAPICapabilities();
  // The context itself reports version 2.0 here, so unlike the tests with replaced strings, the
  // version and the extension list both come from Mesa.
  EXPECT_EQ(device.version.GetStdString().rfind("OpenGL ES 2.0 Mesa ", 0), 0u);
  for (const CQXCapabilityRecord* record : {&device, &api}) {
    EXPECT_EQ(record->frameBufferObjects, 1);
    EXPECT_EQ(record->standardDerivatives, 1);
    EXPECT_EQ(record->indices32Bit, 1);
    EXPECT_EQ(record->loopingIndices, 1);
    // ETC1 and BGRA are 1 here but 0 in the version 3 records, although both run on Mesa: at
    // version 2 the extension list is kept and counts.
    EXPECT_EQ(record->etc1RGB8Textures, 1);
    EXPECT_EQ(record->bgra8888Textures, 1);
    EXPECT_EQ(record->npotTextures, 1);
    EXPECT_EQ(record->npotMipmaps, 1);
    EXPECT_EQ(record->npotMipmapsGoodQuality, 1);
    EXPECT_EQ(record->depthTextures, 1);
    EXPECT_EQ(record->packedDepthStencil, 1);
  }
  EXPECT_NE(device.extensions.GetStdString().find("GL_OES_texture_npot"), std::string::npos);
  // Two spaces in a row would mean a gap or an empty entry in the list; names must be parted by
  // single spaces.
  EXPECT_EQ(CountOf(device.extensions.GetStdString(), "  "), 0u);
  EXPECT_EQ(api.extensions, device.extensions);
  ExpectDeviceMeetsTheAPIMinimums(device, api);
}

}  // namespace
