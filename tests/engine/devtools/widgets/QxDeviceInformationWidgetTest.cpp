// The device information page: how pages become lines, the facts it reads from this machine
// (uname, network interfaces, environment, GL strings) and what it shows when a service is missing.
#include "devtools/widgets/QxDeviceInformationWidget.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "gpu/QxCapabilities.h"
#include "overlay/geo/QxGeoLabel.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"

namespace {

using Widget = CQXDeviceInformationWidget;

// Returns the value of the first entry with that label. A missing label fails the test without
// stopping it, so a caller that expects an empty value can't pass by accident.
std::string Value(const Widget::Page& page, const char* label) {
  for (const Widget::Entry& entry : page.entries) {
    if (std::string(entry.label.GetCString()) == label) return entry.value.GetCString();
  }
  ADD_FAILURE() << "no entry " << label << " on " << page.title.GetCString();
  return std::string();
}

std::vector<std::string> Labels(const Widget::Page& page) {
  std::vector<std::string> labels;
  for (const Widget::Entry& entry : page.entries) labels.push_back(entry.label.GetCString());
  return labels;
}

// Pairs each line's text with its scale, because the scale is what tells a title (2.0) from an
// entry (1.0).
std::vector<std::pair<std::string, float>> Lines(const Widget& widget) {
  std::vector<std::pair<std::string, float>> lines;
  for (const auto& line : widget.GetLines())
    lines.emplace_back(line->GetText().GetCString(), line->GetTextStyle().scale);
  return lines;
}

// Gives an empty string when the file can't be opened; the line break is not part of the result.
std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The processors the kernel lists as online ("0-3,6,8-9"), whatever this process may run on.
int OnlineProcessors() {
  std::string list = ReadFirstLine("/sys/devices/system/cpu/online");
  int count = 0;
  size_t at = 0;
  while (at < list.size()) {
    // The last range has no comma after it: find then gives npos, and min cuts that down to the
    // end of the list.
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string range = list.substr(at, end - at);
    const size_t dash = range.find('-');
    // A lone number counts one and a range counts both of its ends. "0-3,6,8-9" gives 4 + 1 + 2 =
    // 7.
    count += dash == std::string::npos ? 1 : std::stoi(range.substr(dash + 1)) - std::stoi(range.substr(0, dash)) + 1;
    // Steps over the comma. After the last range this lands past the end of the list, which ends
    // the loop.
    at = end + 1;
  }
  return count;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the life of the object instead of setting it.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied because the pointer from getenv may not survive the setenv or
    // unsetenv below.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  // Tells a variable that was unset from one that was set but empty, so the destructor removes the
  // first and restores the second.
  bool m_had = false;
};

TEST(DeviceInfoWidget, PagesBecomeATitleASpacerTheirEntriesAndAnEmptyLine) {
  Widget widget;
  Widget::Page empty{CQXString("Nothing"), {}};
  // A page without entries writes nothing at all, not even its title.
  widget.WritePage(empty);
  EXPECT_TRUE(widget.GetLines().empty());

  Widget::Page page{CQXString("Title"), {}};
  page.AddEntry(CQXString("Label"), CQXString("value"));
  // A label without a value is shown as "(Empty)".
  page.AddEntry(CQXString("Blank"), CQXString());
  // Without a label the value stands alone, with neither colon nor label colour; its own colour
  // code follows the default one.
  page.AddEntry(CQXString(), CQXString("^555a note"));
  // With neither label nor value the entry gives no line, so these five entries become four lines
  // between the spacer and the closing empty line.
  page.AddEntry(CQXString(), CQXString());
  // Line breaks inside a value stay within one line object; the entry is not split.
  page.AddEntry(CQXString("Lines"), CQXString("\n    A\n    B"));
  widget.WritePage(page);
  const std::vector<std::pair<std::string, float>> expected = {
      {"Title", 2.0f},
      {" ", 0.5f},
      {"^555Label: ^999value", 1.0f},
      {"^555Blank: (Empty)", 1.0f},
      {"^999^555a note", 1.0f},
      {"^555Lines: ^999\n    A\n    B", 1.0f},
      {" ", 1.0f},
  };
  EXPECT_EQ(Lines(widget), expected);
}

TEST(DeviceInfoWidget, GeneralFactsAreThoseOfThisMachine) {
  // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed to let the value set
  // below decide. The three guards have to outlive the creation of the page.
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  // The one locale every machine has besides the plain C locale.
  ScopedEnv lang("LANG", "C.UTF-8");
  Widget widget;
  const Widget::Page page = widget.CreateGeneralPage();
  EXPECT_STREQ(page.title.GetCString(), "General");
  // The kernel's own files, not uname.
  EXPECT_EQ(Value(page, "OS Name"), ReadFirstLine("/proc/sys/kernel/ostype"));
  EXPECT_EQ(Value(page, "OS Version"), ReadFirstLine("/proc/sys/kernel/version"));
  // Not every kernel offers this file, so the model is compared only where it exists.
  if (std::filesystem::exists("/proc/sys/kernel/arch")) {
    EXPECT_EQ(Value(page, "Device Model ID"), ReadFirstLine("/proc/sys/kernel/arch"));
  }
  // The MAC address is that of some interface other than the loopback, or empty without one.
  std::set<std::string> macs;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    if (entry.path().filename() == "lo") continue;
    const std::string address = ReadFirstLine((entry.path() / "address").c_str());
    // Six pairs of hex digits and five colons make 12 + 5 = 17 characters. Other address lengths
    // and the all-zero address are left out.
    if (address.size() == 17 && address != "00:00:00:00:00:00") macs.insert(address);
  }
  const std::string mac = Value(page, "MAC Address");
  if (macs.empty()) {
    EXPECT_EQ(Value(page, "MAC Address"), "");
  } else {
    // Any of the collected addresses will do, as the test does not fix which interface the page
    // picks.
    EXPECT_EQ(macs.count(mac), 1u) << mac;
  }
  // The UID is the MAC address itself, so it is empty too on a machine without a suitable
  // interface.
  EXPECT_EQ(Value(page, "Device UID"), mac);
  EXPECT_EQ(Value(page, "Has hardware back button"), "Yes");
  EXPECT_EQ(Value(page, "Device type"), "TV");
  EXPECT_EQ(Value(page, "Logical Processors Count"), std::to_string(OnlineProcessors()));
  // From "C.UTF-8" the language is the part before the dot; there is no country part, so the code
  // below is empty.
  EXPECT_EQ(Value(page, "Locale Language Code"), "C");
  EXPECT_EQ(Value(page, "Locale Country Code"), "");
  std::string zone;
  // Without this file the zone stays empty, and the page is then expected to show an empty value.
  std::ifstream("/etc/timezone") >> zone;
  EXPECT_EQ(Value(page, "Time Zone"), zone);
  // ISO 8601 without a zone: "YYYY-MM-DDTHH:MM:SS".
  const std::string date = Value(page, "System Date (when this window was open)");
  // Ten characters of date, the T and eight of time make 19. The assertion also guards the index
  // below.
  ASSERT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date[10], 'T');
}

TEST(DeviceInfoWidget, FixedTextsOfRevisionsColourModesAndRenderingMode) {
  const struct {
    const char* revision;
    const char* shown;
  } revisions[] = {{"", "Unknown"}, {"QX_GIT_SHA1", "Unknown"}, {"0123abc", "0123abc"}};
  // The empty text and the literal name QX_GIT_SHA1 both count as no revision; a real one is shown
  // unchanged.
  for (const auto& c : revisions) {
    EXPECT_STREQ(Widget::GetRevisionText(CQXString(c.revision)).GetCString(), c.shown);
  }
  const char* const modes[] = {"N/A",
                               "LoadColorMode::RGBA8888",
                               "LoadColorMode::RGBA4444",
                               "LoadColorMode::RGBA4444FSDithered",
                               "LoadColorMode::RGB565",
                               "LoadColorMode::RGB565FSDithered",
                               "N/A"};
  // The index is the mode itself. Modes 1 to 5 have names, and 0 and 6 check the values just
  // outside them.
  for (int32_t mode = 0; mode <= 6; ++mode) {
    EXPECT_STREQ(Widget::GetLoadColorModeName(mode).GetCString(), modes[mode]) << mode;
  }
  EXPECT_STREQ(Widget::GetLoadColorModeName(-1).GetCString(), "N/A");
  EXPECT_STREQ(QxGetAtlasTextRenderingMode().GetCString(),
               "^555Use Procedural UV Shader? ^999Yes^555, Texture Filtering: ^999Nearest");
}

TEST(DeviceInfoWidget, CapabilityRecordsGiveThirtyEntriesWithOneExtensionALine) {
  Widget::Page page{CQXString("Caps"), {}};
  // A null record is allowed and leaves the page as it was.
  Widget::AddCapabilityEntries(nullptr, page);
  EXPECT_TRUE(page.entries.empty());
  CQXCapabilityRecord record;
  record.vendor = CQXString("Vendor X");
  record.standardDerivatives = 1;
  record.maxTextureSize = 4096;
  // The trailing space matters: each space becomes a line break with four spaces of indent, so the
  // list ends in an empty indented line.
  record.extensions = CQXString("GL_one GL_two ");
  Widget::AddCapabilityEntries(&record, page);
  ASSERT_EQ(page.entries.size(), 30u);
  EXPECT_EQ(Value(page, "Vendor"), "Vendor X");
  EXPECT_EQ(Value(page, "Standard Derivatives"), "Supported");
  // Left at its default in the record, unlike the derivatives flag set to 1 above.
  EXPECT_EQ(Value(page, "32bit Indices"), "Not Supported");
  EXPECT_EQ(Value(page, "Largest Texture Size (per side)"), "4096");
  EXPECT_EQ(Value(page, "Extensions"), "\n    GL_one\n    GL_two\n    ");
  Widget widget;
  widget.WritePage(page);
  // The extensions' line: label, then one indented line per name and a last empty one.
  EXPECT_EQ(Lines(widget)[2 + 29].first, "^555Extensions: ^999\n    GL_one\n    GL_two\n    ");
}

TEST(DeviceInfoWidget, MissingServicesShowRedNotesAndTheBuildPagesKeepTheirLabels) {
  // Has to come before any page is created, because the pages look up their services at that
  // moment.
  CQXAppContext::Destroy();
  Widget widget;
  const struct {
    Widget::Page page;
    const char* message;
  } missing[] = {
      {widget.CreateApplicationPage(), "^900(No app instance found)"},
      {widget.CreateScreenPage(), "^900(No screen instance found)"},
      {widget.CreateRenderingSurfacePage(), "^900(No rendering surface instance found)"},
  };
  for (const auto& c : missing) {
    // Stops the test unless there is exactly one entry, since the checks below read entries[0].
    ASSERT_EQ(c.page.entries.size(), 1u) << c.page.title.GetCString();
    EXPECT_TRUE(c.page.entries[0].label.IsEmpty());
    EXPECT_STREQ(c.page.entries[0].value.GetCString(), c.message);
  }
  // Unlike the three pages above, this one keeps a second entry that does not depend on the
  // missing service.
  const Widget::Page text = widget.CreateTextEnginePage();
  EXPECT_EQ(Labels(text), (std::vector<std::string>{"", "Atlas Text Rendering Mode"}));
  EXPECT_STREQ(text.entries[0].value.GetCString(), "^900(No text engine instance found)");

  const Widget::Page engine = widget.CreateEnginePage();
  EXPECT_EQ(Value(engine, "Maximum AE layout version"), "2.20");
  EXPECT_EQ(Value(engine, "Default Asset Load Color Mode"), "LoadColorMode::RGBA8888");
  // The pointer size in bits, so 8 bytes read "64 Bits".
  EXPECT_EQ(Value(engine, "Memory Architecture"), std::to_string(sizeof(void*) * 8) + " Bits");
  EXPECT_EQ(widget.CreateTypesPage().entries.size(), 42u);
  EXPECT_EQ(Value(widget.CreateTypesPage(), "Size of void*"), std::to_string(sizeof(void*)));
  EXPECT_EQ(widget.CreateLibrariesPage().entries.size(), 13u);
  EXPECT_EQ(widget.CreateGLMFlagsPage().entries.size(), 10u);
  const Widget::Page options = widget.CreateCompilationOptionsPage();
  EXPECT_EQ(options.entries.size(), 51u);
  // Holds as long as this test and the engine are compiled for the same language standard.
  EXPECT_EQ(Value(options, "C++ Version"), std::to_string(__cplusplus));
  EXPECT_EQ(Value(options, "C++11 Lambdas"), "Supported");
  // Every root type's tree, the scene node's first when it is a root, blank entries between them.
  const Widget::Page types = widget.CreateTypeHierarchiesPage();
  ASSERT_GT(types.entries.size(), 2u);
  const CQXRuntimeTypeInfoList roots = CQXRuntimeTypeInfo::GetRootTypes(CQXRuntimeTypeInfo::GetRegistry());
  // One entry for each root and a blank between neighbours: 3 roots give 3 + 2 = 5 entries.
  EXPECT_EQ(types.entries.size(), roots.size() * 2 - 1);
  const CQXRuntimeTypeInfo* node = CQXRuntimeTypeInfo::FindByName("CQXSceneNode");
  const bool nodeIsRoot = std::find(roots.begin(), roots.end(), node) != roots.end();
  const std::string first = types.entries[0].value.GetCString();
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  // When the scene node is no root, the tree of the first root in the list leads instead.
  EXPECT_EQ(first.rfind(nodeIsRoot ? "^999CQXSceneNode" : ("^999" + std::string(roots[0]->GetName().GetCString())), 0),
            0u)
      << first;
  // The scrolling view may sit at any depth of any tree, so the text of every entry is searched
  // for its name.
  bool scrolling = false;
  for (const Widget::Entry& entry : types.entries) {
    scrolling = scrolling || std::string(entry.value.GetCString()).find("CQXScrollingView") != std::string::npos;
  }
  EXPECT_TRUE(scrolling);
  EXPECT_STREQ(types.entries[1].value.GetCString(), " ");
}

// Opened from the panel of a running application.
class DeviceInfoWidgetPanel : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void TearDown() override {
    // The handler is reached without an instance, so its listeners are not the fixture's own and
    // are cleared here before the base class tears down.
    CQXBackButtonHandler::RemoveAllListeners();
    WidgetPanelFixture::TearDown();
  }
};

TEST_F(DeviceInfoWidgetPanel, ItOpensWithFreshPagesAndCapturesInput) {
  OpenAndClosePanel();
  std::vector<CQXDevWidget*> widgets = panel->GetWidgets();
  Widget* widget = nullptr;
  for (size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i]->GetTitle() == CQXString("Device Information")) {
      // The cast checks that the widget found by its title is also of the expected class;
      // otherwise the pointer stays null and the assertion below stops the test.
      widget = dynamic_cast<Widget*>(widgets[i]);
    }
  }
  ASSERT_NE(widget, nullptr);
  EXPECT_STREQ(widget->GetDescription().GetCString(), "Information about this device.");
  EXPECT_STREQ(widget->GetRuntimeTypeInfo()->GetName().GetCString(), "CQXDeviceInformationWidget");
  EXPECT_TRUE(widget->GetCapturesInput());
  EXPECT_FALSE(widget->IsConfigurable());
  widget->OnClicked();
  ASSERT_EQ(widget->GetState(), CQXDevWidget::On);
  std::vector<std::string> titles;
  for (const auto& [text, scale] : Lines(*widget)) {
    // Only titles are written at scale 2, so this filter yields the page order.
    if (scale == 2.0f) titles.push_back(text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Qorvex Engine", "Application", "Screen", "Rendering Surface",
                                              "Text Engine", "Rendering System", "Rendering Device Capabilities",
                                              "Rendering API Capabilities", "Runtime Type Information Hierarchies",
                                              "C/C++/Qorvex Engine Types", "Qorvex Engine Libraries Versions",
                                              "GLM Flags", "Qorvex Engine Compilation Options"}))
      << ::testing::PrintToString(titles);
  // Compared after switching off and on again: pages added to the old lines instead of replacing
  // them would raise the count.
  const size_t count = widget->GetLines().size();
  widget->OnClicked();
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  widget->OnClicked();
  EXPECT_EQ(widget->GetLines().size(), count);
}

// The page on a headless GL context, whose driver strings are this machine's.
class DeviceInfoWidgetGL : public qxtest::GeometryBatchGLTest {
 protected:
  // The constructor runs before SetUp, so the surface size is already chosen when the fixture is
  // set up.
  DeviceInfoWidgetGL() {
    m_surfaceWidth = 960;
    m_surfaceHeight = 540;
  }
  void TearDown() override {
    CQXBackButtonHandler::RemoveAllListeners();
    GeometryBatchGLTest::TearDown();
  }
};

TEST_F(DeviceInfoWidgetGL, TheRenderingPagesShowTheDriversStrings) {
  Widget widget;
  const Widget::Page device = widget.CreateRenderingDeviceCapabilitiesPage();
  // Thirty is the number of entries a capability record gives; any other count means that the page
  // had no record to show.
  if (device.entries.size() == 30u) {
    // Read straight from the driver, which needs the fixture's GL context to be current. The cast
    // is there because GL returns unsigned characters.
    EXPECT_EQ(Value(device, "Renderer"), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(Value(device, "Vendor"), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  } else {
    ADD_FAILURE() << "no device capability record: " << ::testing::PrintToString(Labels(device));
  }
  // Switches the widget on without a panel, so that it has lines to draw.
  widget.OnClicked();
  // The picture is saved after the second frame.
  for (int frame = 0; frame < 2; ++frame) {
    PushFrame(CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
    widget.Draw();
    PopFrame();
  }
  EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath("devtools_device_information.png")));
}

}  // namespace
