/*
 * Drives the file explorer widget against a real folder on disk and checks what its rows, labels
 * and buttons then say. A Python script lays out that folder anew for each test, and small helpers
 * read the text back out of the geometry tree, so checks can compare plain strings. The panel
 * fixture switches the widget on through a developer panel; from there a test navigates, selects a
 * name and looks at the labels that result. A second fixture draws on a GL context, where the
 * screen size decides how many bytes are read. Both fixtures drop the back-button listeners and
 * remove their folder when a test ends.
 */
#include "devtools/widgets/QxFileExplorerWidget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../overlay/QxGeometryBatchTestSupport.h"
#include "QxDevWidgetTestSupport.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "scene/manager/QxBackButtonHandler.h"

namespace {

namespace fs = std::filesystem;
using qxtest::devwidgets::MakeKey;

// The modification time every fixture file gets: 2021-03-04 05:06:07 UTC.
constexpr long kExplorerFixtureTime = 1614834367;

// Runs a command through the shell and returns its standard output, which lets a test take its
// expected value from od or md5sum. Bytes are appended by count, so zero bytes survive. A pipe
// that can't be opened gives an empty string, and the comparison in the calling test then fails.
std::string ExplorerRunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

// The folder the explorer browses, made by Python: plain files of chosen sizes and bytes, a FIFO,
// a link to /dev/zero, directories whose names sort around "..".
fs::path MakeExplorerFolder(const std::string& name) {
  const fs::path root = fs::temp_directory_path() / ("qx-explorer-" + name + "-" + std::to_string(getpid()));
  // The process number in the name keeps parallel test processes apart. A folder left by an
  // earlier run under the same number has to go first, since makedirs and mkfifo in the script
  // raise an error on names that exist.
  fs::remove_all(root);
  // Several sizes sit on a boundary: k1023 and k1024 lie on either side of 1 KiB, twenty holds one
  // hex row of 16 bytes and 4 more, fifteen holds no full row, and three is 64 × 49,152 =
  // 3,145,728 bytes, or 3 MiB. Modes are set with chmod so that the umask can't change them, and
  // times are set after the write, which would move them.
  const std::string script = R"PY(
import os, sys
root = sys.argv[1]
t = int(sys.argv[2])
os.makedirs(os.path.join(root, 'sub'))
os.makedirs(os.path.join(root, '-dash'))
os.makedirs(os.path.join(root, 'empty'))
def put(name, data, mode=0o644):
    p = os.path.join(root, name)
    with open(p, 'wb') as f:
        f.write(data)
    os.chmod(p, mode)
    os.utime(p, (t, t))
put('big', bytes(i % 251 for i in range(2048)), 0o600)
put('k1023', b'a' * 1023)
put('k1024', b'a' * 1024)
put('ascii.txt', b'hello, world\x7f\n')
put('utf8.txt', 'caf\u00e9 au lait\n'.encode('utf-8'))
put('binary.txt', b'plain text then \xfe')
put('twenty', b'ab d\x00\xff\r\n\tXYZ 12345678'[:20])
put('fifteen', b'fifteen bytes..')
put('Upper', b'U')
put('lower', b'l')
put('sub/inner', b'inside')
put('three', (b'a' * 63 + b'\n') * (3 * 16384))
put('empty.bin', b'')
os.mkfifo(os.path.join(root, 'fifo'))
os.chmod(os.path.join(root, 'fifo'), 0o644)
os.symlink('/dev/zero', os.path.join(root, 'zero'))
)PY";
  const fs::path scriptPath = fs::temp_directory_path() / ("qx-explorer-" + std::to_string(getpid()) + ".py");
  // The stream is a temporary, so it is flushed and closed at the end of this statement and Python
  // finds the whole script on disk.
  std::ofstream(scriptPath) << script;
  const int rc = std::system(
      ("/usr/bin/python3 " + scriptPath.string() + " " + root.string() + " " + std::to_string(kExplorerFixtureTime))
          .c_str());
  fs::remove(scriptPath);
  // ASSERT_EQ can't be used in a function that returns a value, so a failed script is reported
  // here and the test still goes on.
  EXPECT_EQ(rc, 0);
  return root;
}

// Reads the caption from the first child, which serves list rows and toolbar buttons alike. The
// row must have a child, because front() on an empty container is undefined; a first child that
// isn't a label gives an empty string.
CQXString ExplorerRowText(const std::shared_ptr<CQXGeoView>& row) {
  auto label = std::dynamic_pointer_cast<CQXGeoLabel>(row->GetChildren().front());
  return label ? label->GetText() : CQXString();
}

std::vector<std::string> ExplorerRowTexts(const std::shared_ptr<CQXGeoList>& list) {
  std::vector<std::string> texts;
  for (const auto& row : list->GetChildren()) texts.push_back(ExplorerRowText(row).GetStdString());
  return texts;
}

// The text must be the caption exactly as listed, so a directory needs its slash: "sub/" and not
// "sub". Null comes back when no row matches.
std::shared_ptr<CQXGeoButton> ExplorerFindRow(const std::shared_ptr<CQXGeoList>& list, const char* text) {
  for (const auto& row : list->GetChildren()) {
    if (ExplorerRowText(row) == CQXString(text)) return std::dynamic_pointer_cast<CQXGeoButton>(row);
  }
  return nullptr;
}

// The toolbar button whose caption is text.
std::shared_ptr<CQXGeoButton> ExplorerToolbarButton(const CQXFileExplorerWidget& widget, const char* text) {
  const auto& toolbar = widget.GetBackButton()->GetParent();
  for (const auto& child : toolbar->GetChildren()) {
    auto button = std::dynamic_pointer_cast<CQXGeoButton>(child);
    // The check for children has to come before ExplorerRowText, which takes the first one
    // unasked. Captions change with the modes, so a lookup must use the one shown at that moment.
    if (button && !button->GetChildren().empty() && ExplorerRowText(button) == CQXString(text)) return button;
  }
  return nullptr;
}

// The text without its "^rgb" colour codes.
std::string ExplorerPlain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A code is a caret with three digits after it, and the loop's own step passes the last digit.
    // "^4940000^555: ^999" becomes "0000: ". A caret with fewer digits behind it is kept as text.
    if (text[i] == '^' && i + 3 < text.size() && isdigit(text[i + 1]) && isdigit(text[i + 2]) && isdigit(text[i + 3])) {
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Puts one widget with a fresh fixture folder into a developer panel. The panel owns the widget,
// so the pointer kept here is for access and must not be deleted.
class FileExplorerPanel : public qxtest::devwidgets::WidgetPanelFixture {
 protected:
  void SetUp() override {
    WidgetPanelFixture::SetUp();
    folder = MakeExplorerFolder("panel");
    auto owned = std::make_unique<CQXFileExplorerWidget>();
    widget = owned.get();
    panel->AddWidget(std::move(owned), true);
    OpenAndClosePanel();
  }
  void TearDown() override {
    // The listeners belong to the class and not to an object of this fixture, so a test that ends
    // with the widget still on could otherwise leave its listener to the next test.
    CQXBackButtonHandler::RemoveAllListeners();
    WidgetPanelFixture::TearDown();
    fs::remove_all(folder);
  }

  // Switched on and at the fixture folder, with the view mode given.
  void OpenAtFolder(CQXFileExplorerWidget::ViewMode mode) {
    // A click toggles the widget, so this expects it to be off; called on a widget that is on, it
    // would switch it off and stop at the assertion.
    panel->OnWidgetClicked(widget->GetIndex());
    ASSERT_EQ(widget->GetState(), CQXDevWidget::On);
    widget->SetViewMode(mode);
    // Passing false keeps this move out of the history, so a test starts with an empty one.
    widget->NavigateTo(CQXString(folder.string()), false);
  }
  void Select(const char* name) { widget->SelectItem(CQXString(folder.string()), CQXString(name)); }
  std::string Information() const { return widget->GetInformationLabel()->GetText().GetStdString(); }
  std::string Title() const { return widget->GetContentTitleLabel()->GetText().GetStdString(); }
  std::vector<std::string> Content() const { return ExplorerRowTexts(widget->GetContentList()); }
  void PressEnter() {
    widget->HandleKeyEvent(MakeKey(CQXEvent::KeyDown, CQXKeyEvent::Enter));
    widget->HandleKeyEvent(MakeKey(CQXEvent::KeyUp, CQXKeyEvent::Enter));
  }

  fs::path folder;
  CQXFileExplorerWidget* widget = nullptr;
};

// SetUp has added an explorer of its own, so finding the title somewhere in the panel would prove
// nothing; what counts is that one stands right behind Device Information.
TEST_F(FileExplorerPanel, IsADefaultWidgetAfterDeviceInformationAndCreatableByName) {
  std::vector<std::string> titles;
  for (CQXDevWidget* w : panel->GetWidgets()) titles.emplace_back(w->GetTitle().GetCString());
  auto at = std::find(titles.begin(), titles.end(), "Device Information");
  ASSERT_NE(at, titles.end());
  ASSERT_NE(at + 1, titles.end());
  EXPECT_EQ(*(at + 1), "File Explorer");
  auto created = QxCreateByName<CQXDevWidget>(CQXString("CQXFileExplorerWidget"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetDescription(), CQXString("Explore file system directories and files."));
  EXPECT_EQ(created->GetState(), CQXDevWidget::Off);
}

TEST_F(FileExplorerPanel, OpensAtTheDataFolderAndListsDirectoriesThenFilesInByteOrder) {
  const fs::path data = folder.string() + "-data";
  fs::create_directories(data / "stores");
  // Set before the click, since the widget goes to the data path when it is switched on.
  app->SetDataPath(CQXString(data.string() + "/"));
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_EQ(widget->GetCurrentPath(), app->GetDataPath());
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()), (std::vector<std::string>{"../", "stores/"}));
  fs::remove_all(data);
  bool stop = false;
  EXPECT_TRUE(widget->Update(&stop));
  EXPECT_EQ(ExplorerRowText(widget->GetBackButton()), CQXString(std::string(1, '\x1B')));

  widget->NavigateTo(CQXString(folder.string()), false);
  EXPECT_EQ(widget->GetPathLabel()->GetText(), CQXString(folder.string()));
  // Directories come first as a group, and within a group the byte values decide. '-' is 0x2D and
  // '.' is 0x2E, so "-dash/" precedes "../"; 'U' (0x55) puts "Upper" ahead of "ascii.txt", whose
  // 'a' is 0x61.
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()),
            (std::vector<std::string>{"-dash/", "../", "empty/", "sub/", "Upper", "ascii.txt", "big", "binary.txt",
                                      "empty.bin", "fifo", "fifteen", "k1023", "k1024", "lower", "three", "twenty",
                                      "utf8.txt", "zero"}));
  auto label = [&](const char* text) {
    return std::dynamic_pointer_cast<CQXGeoLabel>(ExplorerFindRow(widget->GetDirectoryList(), text)->GetChildren()[0]);
  };
  EXPECT_EQ(label("sub/")->GetTextStyle().color, CQXColor(0.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(label("big")->GetTextStyle().color, CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  // Nothing is selected after a listing.
  EXPECT_EQ(Information(), "^555No file selected.");
  EXPECT_EQ(Title(), "");
  EXPECT_TRUE(Content().empty());

  // An empty folder holds only the inserted parent; a missing one says so, in file rows, which
  // sort by their bytes like any others.
  widget->NavigateTo(CQXString((folder / "empty").string()), false);
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()), std::vector<std::string>{"../"});
  widget->NavigateTo(CQXString((folder / "missing").string()), false);
  // '(' is 0x28 and sorts before the dots at 0x2E. The parent has no slash because it is a file
  // row here.
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()),
            (std::vector<std::string>{"(Could not read directory content)", ".."}));
}

TEST_F(FileExplorerPanel, InformationLinesGiveDateSizeModeAndType) {
  OpenAtFolder(CQXFileExplorerWidget::Some);
  char date[32];
  const time_t t = kExplorerFixtureTime;
  struct tm local{};
  localtime_r(&t, &local);
  // The widget shows local time, so the expected text is worked out in the zone of the machine
  // that runs the test.
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string dateLine = std::string("^555\nLast modification date: ^999") + date;

  Select("big");
  // The hex number is the file's st_mode: 0x8000 for a regular file plus 0600, which is 0x180,
  // gives 0x8180.
  EXPECT_EQ(
      Information(),
      "^555Filename: ^999big" + dateLine +
          "^555\nSize: ^9992.0 KiB^555 (^9992048 bytes^555)" "^555\nMode/type: ^9990x8180^555 (^999-rw-------^555)");
  EXPECT_EQ(widget->GetInformationLabel()->GetTextStyle().wrapMode, CQXGeometryBatch::WrapWords);

  struct Case {
    const char* name;
    const char* sizeAndMode;
  };
  // Sizes below 1024 are given in bytes alone, from 1024 on in KiB with the bytes in brackets.
  // 0644 is 0x1a4, so a regular file shows 0x81a4 and a FIFO, whose type is 0x1000, shows 0x11a4.
  const Case cases[] = {
      {"k1023", "^555\nSize: ^9991023 bytes^555\nMode/type: ^9990x81a4^555 (^999-rw-r--r--^555)"},
      {"k1024", "^555\nSize: ^9991.0 KiB^555 (^9991024 bytes^555)^555\nMode/type: ^9990x81a4^555 (^999-rw-r--r--^555)"},
      {"fifo", "^555\nSize: ^9990 bytes^555\nMode/type: ^9990x11a4^555 (^999prw-r--r--^555)"},
  };
  for (const Case& c : cases) {
    Select(c.name);
    const std::string information = Information();
    // Cutting the text at the size line leaves out the date. The script sets no time on the FIFO,
    // so its date is the moment the folder was made.
    EXPECT_EQ(information.substr(information.find("^555\nSize")), c.sizeAndMode) << c.name;
  }
  // The link is the device it points to.
  Select("zero");
  EXPECT_NE(Information().find("^555\nMode/type: ^9990x21b6^555 (^999crw-rw-rw-^555)"), std::string::npos)
      << Information();
  // A directory row shows its facts too.
  Select("sub/");
  // Just the type letter is compared, as the script creates directories with a mode that depends
  // on the umask.
  EXPECT_NE(Information().find("^999d"), std::string::npos);
  // The parent row selects nothing.
  Select("../");
  EXPECT_EQ(Information(), "^555No file selected.");
}

TEST_F(FileExplorerPanel, ContentIsClassifiedAndOnlyRegularFilesAreRead) {
  OpenAtFolder(CQXFileExplorerWidget::All);
  struct Case {
    const char* name;
    const char* title;
    std::vector<std::string> rows;
    int32_t rawBytes;
    int32_t wrapMode;
  };
  // The byte 0x7f still counts as ASCII, a valid two-byte sequence makes the file UTF-8, and 0xfe,
  // which can't occur in UTF-8, makes it binary. A newline at the end adds no empty row.
  const Case cases[] = {
      {"ascii.txt", "Content of ASCII text file:", {"hello, world\x7f"}, 1, CQXGeometryBatch::WrapWords},
      {"utf8.txt", "Content of UTF-8 text file:", {"caf\xc3\xa9 au lait"}, 0, CQXGeometryBatch::WrapWords},
      {"binary.txt", "Content of binary file:", {"plain text then \xfe"}, 1, CQXGeometryBatch::WrapAnyCharacter},
      {"empty.bin", "File is empty or could not be read.", {}, 1, CQXGeometryBatch::WrapWords},
      {"sub/", "File is empty or could not be read.", {}, 1, CQXGeometryBatch::WrapWords},
      // Neither is opened: the FIFO would wait for a writer, the device never ends.
      {"fifo", "File is empty or could not be read.", {}, 1, CQXGeometryBatch::WrapWords},
      {"zero", "File is empty or could not be read.", {}, 1, CQXGeometryBatch::WrapWords},
  };
  for (const Case& c : cases) {
    Select(c.name);
    EXPECT_EQ(Title(), c.title) << c.name;
    EXPECT_EQ(Content(), c.rows) << c.name;
    // Without rows there is no label to look at, so rawBytes and wrapMode are not compared for
    // those cases.
    if (!c.rows.empty()) {
      auto label = std::dynamic_pointer_cast<CQXGeoLabel>(widget->GetContentList()->GetChildren()[0]->GetChildren()[0]);
      EXPECT_EQ(label->GetTextStyle().rawBytes, c.rawBytes) << c.name;
      EXPECT_EQ(label->GetTextStyle().wrapMode, c.wrapMode) << c.name;
    }
  }
  // Mode All reads at most 1 MiB of the 3 MiB file: 16,384 lines of 64 bytes.
  Select("three");
  EXPECT_EQ(Content().size(), 16384u);

  // Mode None leaves the title as it was.
  widget->SetViewMode(CQXFileExplorerWidget::None);
  EXPECT_EQ(Content(), std::vector<std::string>{"(Reading of file content is disabled)"});
  // The title still belongs to "three", which holds nothing but the letter a and newlines.
  EXPECT_EQ(Title(), "Content of ASCII text file:");
}

TEST_F(FileExplorerPanel, HexRowsMatchOdAndDropATrailingPartialRow) {
  OpenAtFolder(CQXFileExplorerWidget::All);
  widget->SetHexMode(true);
  Select("twenty");
  const std::vector<std::string> rows = Content();
  ASSERT_EQ(rows.size(), 1u);
  const std::string& row = rows[0];
  EXPECT_EQ(row.substr(0, 18), "^4940000^555: ^999");
  // An odd position ends with a space; a space byte is grey, every byte is followed by white.
  EXPECT_EQ(row.substr(18, 30), "61^99962 ^999^55520^99964 ^999");
  // These are bytes 4 to 8 of the row. 00 and ff share one colour, CR and LF another, and the tab
  // has the grey of the space. The gaps after ff and 0a again mark odd positions, counted from 0.
  EXPECT_NE(row.find("^94400^999^944ff ^999^4490d^999^4490a ^999^55509^999"), std::string::npos) << row;
  // The hex digits are od's, the character column shows LF as a space.
  std::string digits;
  const std::string plain = ExplorerPlain(row);
  // "0000: " takes the first 6 characters. 16 bytes give 32 digits and 8 spaces, one after each
  // pair, which makes the 40 taken here.
  for (char c : plain.substr(6, 40)) {
    if (c != ' ') digits += c;
  }
  std::string od;
  // -An leaves out the offsets, whose digits would otherwise pass the filter below along with the
  // data.
  for (char c : ExplorerRunCapture("head -c 16 '" + (folder / "twenty").string() + "' | od -An -tx1")) {
    if (isxdigit(static_cast<unsigned char>(c))) od += c;
  }
  EXPECT_EQ(digits, od);
  // The zero byte is added as a counted string because a plain literal would end there. Byte 0xff
  // appears as U+00FF, the two UTF-8 bytes c3 bf; CR and tab pass unchanged.
  EXPECT_NE(row.find(std::string("^499 ab d") + std::string("\0", 1) + "\xc3\xbf\r \tXYZ 12"), std::string::npos);
  auto label = std::dynamic_pointer_cast<CQXGeoLabel>(widget->GetContentList()->GetChildren()[0]->GetChildren()[0]);
  EXPECT_EQ(label->GetTextStyle().wrapMode, CQXGeometryBatch::WrapNone);

  Select("fifteen");
  // 15 bytes are one short of a row, so nothing is listed, yet the title shows that the file was
  // read and classified.
  EXPECT_TRUE(Content().empty());
  EXPECT_EQ(Title(), "Content of ASCII text file:");
}

TEST_F(FileExplorerPanel, MD5MatchesMd5sumIsAddedOnceAndNeverOpensAFifo) {
  // A kernel file that gives no size (some of them wait for data when read).
  std::filesystem::create_symlink("/proc/self/status", folder / "status");
  OpenAtFolder(CQXFileExplorerWidget::None);
  Select("three");
  auto md5 = ExplorerToolbarButton(*widget, "MD5");
  ASSERT_NE(md5, nullptr);
  md5->Clicked.Emit(md5);
  md5->Clicked.Emit(md5);
  const std::string expected = ExplorerRunCapture("md5sum '" + (folder / "three").string() + "'").substr(0, 32);
  const std::string information = Information();
  ASSERT_NE(information.find("^555\nMD5: ^999"), std::string::npos);
  // The marker is 14 characters long. Comparing everything after it also proves that the digest
  // ends the text, so the second click added nothing.
  EXPECT_EQ(information.substr(information.find("^555\nMD5: ^999") + 14), expected);
  EXPECT_EQ(information.find("MD5"), information.rfind("MD5"));

  // A FIFO, a link to a device and a file without size digest nothing.
  for (const char* name : {"fifo", "zero", "status"}) {
    Select(name);
    widget->AppendMD5();
    // This is the MD5 of zero bytes, so finding it shows that no data went into the digest.
    EXPECT_NE(Information().find("^555\nMD5: ^999d41d8cd98f00b204e9800998ecf8427e"), std::string::npos) << name;
  }
}

TEST_F(FileExplorerPanel, ModeButtonsCycleTheirCaptionsAndHexModeOutlivesAnOffOn) {
  OpenAtFolder(CQXFileExplorerWidget::Some);
  auto view = ExplorerToolbarButton(*widget, "View Some");
  ASSERT_NE(view, nullptr);
  const char* captions[] = {"View All", "View None", "View Some"};
  const CQXFileExplorerWidget::ViewMode modes[] = {CQXFileExplorerWidget::All, CQXFileExplorerWidget::None,
                                                   CQXFileExplorerWidget::Some};
  // One button steps from Some to All, None and back to Some. It is relabelled in place, so the
  // pointer found under the old caption stays good for the whole loop.
  for (int i = 0; i < 3; ++i) {
    view->Clicked.Emit(view);
    EXPECT_EQ(ExplorerRowText(view), CQXString(captions[i]));
    EXPECT_EQ(widget->GetViewMode(), modes[i]);
  }
  auto hex = ExplorerToolbarButton(*widget, "As Text");
  hex->Clicked.Emit(hex);
  EXPECT_TRUE(widget->IsHexMode());
  EXPECT_EQ(ExplorerRowText(hex), CQXString("As Hex"));

  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_EQ(widget->GetScene(), nullptr);
  panel->OnWidgetClicked(widget->GetIndex());
  // Switching off drops the scene, so the button has to be looked up again in the new toolbar. The
  // hex mode is kept by the widget itself, and one click flips it back to text.
  hex = ExplorerToolbarButton(*widget, "As Text");
  ASSERT_NE(hex, nullptr) << "the caption starts as As Text";
  EXPECT_TRUE(widget->IsHexMode());
  hex->Clicked.Emit(hex);
  EXPECT_FALSE(widget->IsHexMode());
  EXPECT_EQ(ExplorerRowText(hex), CQXString("As Text"));
}

TEST_F(FileExplorerPanel, EnteringByKeyAndGoingBackWalksTheHistoryThenSwitchesOff) {
  OpenAtFolder(CQXFileExplorerWidget::Some);
  const std::string base = folder.string();
  // Into "sub/" with the remote: focus the row, press Enter. The list is rebuilt under the press.
  widget->GetScene()->FocusView(ExplorerFindRow(widget->GetDirectoryList(), "sub/"));
  PressEnter();
  EXPECT_EQ(widget->GetCurrentPath().GetStdString(), base + "/sub/");
  EXPECT_EQ(widget->GetHistory().size(), 1u);
  // The focus was in the list, so the new list's first row holds it.
  EXPECT_EQ(widget->GetScene()->FindFocusedView(), widget->GetDirectoryList()->GetChildren().front());
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()), (std::vector<std::string>{"../", "inner"}));
  // Up again through "../" (focused): the parent keeps its separator.
  PressEnter();
  EXPECT_EQ(widget->GetCurrentPath().GetStdString(), base + "/");
  // The history now holds the two paths left so far, base and base + "/sub/".
  EXPECT_EQ(widget->GetHistory().size(), 2u);

  // Back twice through the history, newest first, then the back key switches the widget off.
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(widget->GetCurrentPath().GetStdString(), base + "/sub/");
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // The path returns as it was recorded, without the slash that going up through "../" had put on
  // it.
  EXPECT_EQ(widget->GetCurrentPath().GetStdString(), base);
  EXPECT_TRUE(widget->GetHistory().empty());
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(widget->GetState(), CQXDevWidget::Off);
  // Once the widget is off nothing takes the key any more, so the call returns false.
  EXPECT_FALSE(CQXBackButtonHandler::NotifyBackButtonPressed());
}

TEST_F(FileExplorerPanel, TheRootHasNoParentAndTheHistoryKeepsTheLastHundred) {
  OpenAtFolder(CQXFileExplorerWidget::None);
  widget->NavigateTo(CQXString("/"), false);
  // Neither this nor the empty path below counts as a move, so the history stays empty even where
  // recording is asked for.
  widget->EnterDirectory(CQXString("../"));
  EXPECT_EQ(widget->GetCurrentPath(), CQXString("/"));
  EXPECT_TRUE(widget->GetHistory().empty());
  widget->NavigateTo(CQXString(), true);
  EXPECT_EQ(widget->GetCurrentPath(), CQXString("/"));
  EXPECT_TRUE(widget->GetHistory().empty());

  // Alternating between two folders makes each step a real change of path, and 150 steps overrun
  // the limit.
  for (int i = 0; i < 150; ++i) widget->NavigateTo(CQXString(i % 2 == 0 ? folder.string() : "/"), true);
  EXPECT_EQ(widget->GetHistory().size(), CQXFileExplorerWidget::kMaxHistory);
}

TEST_F(FileExplorerPanel, ToldToStayWithinAFolderItNeverLeavesItNorFollowsALinkOutOfIt) {
  const fs::path outside = folder.string() + "-outside";
  fs::create_directories(outside);
  ASSERT_TRUE(qxtest::WriteFile(outside / "secret", "outside secret"));
  fs::create_directory_symlink(outside, folder / "out");
  fs::create_symlink(outside / "secret", folder / "outfile");
  fs::create_directory_symlink(folder / "sub", folder / "insub");
  // Not told to stay anywhere, it follows links where they lead.
  OpenAtFolder(CQXFileExplorerWidget::All);
  Select("outfile");
  EXPECT_EQ(Content(), std::vector<std::string>{"outside secret"});

  widget->StayWithin(CQXString(folder.string()));
  widget->NavigateTo(CQXString(folder.string()), false);
  const std::vector<std::string> rows = ExplorerRowTexts(widget->GetDirectoryList());
  for (const char* directory : {"insub/", "sub/"}) {
    EXPECT_NE(std::find(rows.begin(), rows.end(), directory), rows.end()) << directory;
  }
  // The links out, and the parent, are listed as files: nothing enters them.
  for (const char* file : {"out", "outfile", ".."}) {
    EXPECT_NE(std::find(rows.begin(), rows.end(), file), rows.end()) << file;
  }
  // Four ways out: a link, a sibling folder, the root and a ".." within the path. The sibling's
  // path begins with the folder's whole path, so comparing texts by prefix alone would let it
  // through.
  for (const std::string& path :
       {(folder / "out").string(), outside.string(), std::string("/"), folder.string() + "/.."}) {
    widget->NavigateTo(CQXString(path), true);
    EXPECT_EQ(widget->GetCurrentPath(), CQXString(folder.string())) << path;
  }
  widget->EnterDirectory(CQXString("../"));
  EXPECT_EQ(widget->GetCurrentPath(), CQXString(folder.string()));
  EXPECT_TRUE(widget->GetHistory().empty());
  widget->EnterDirectory(CQXString("insub/"));
  EXPECT_EQ(ExplorerRowTexts(widget->GetDirectoryList()), (std::vector<std::string>{"../", "inner"}));
  widget->SelectItem(widget->GetCurrentPath(), CQXString("inner"));
  EXPECT_EQ(Content(), std::vector<std::string>{"inside"});
  widget->GoBack();

  // A link out is neither read nor digested; it shows its own facts.
  for (const char* name : {"outfile", "out"}) {
    SCOPED_TRACE(name);
    Select(name);
    EXPECT_EQ(Content(), std::vector<std::string>{"(Not read: it leads out of the folder the explorer stays in)"});
    // The letter l is the link's own type. For "zero" in the unconfined explorer the type of the
    // target was shown instead.
    EXPECT_NE(Information().find("^999l"), std::string::npos) << Information();
    widget->AppendMD5();
    EXPECT_EQ(Information().find("d41d8cd98f00b204e9800998ecf8427e"), std::string::npos) << Information();
  }
  Select("ascii.txt");
  EXPECT_EQ(Content(), std::vector<std::string>{"hello, world\x7f"});

  // Switched off and on again, it opens within the folder: the data folder is outside it.
  panel->OnWidgetClicked(widget->GetIndex());
  panel->OnWidgetClicked(widget->GetIndex());
  EXPECT_EQ(widget->GetCurrentPath(), CQXString(folder.string()));
  fs::remove_all(outside);
}

// ---- On a headless GL context: the batch measures the pixel font ----

class FileExplorerGL : public qxtest::GeometryBatchGLTest {
 protected:
  // Set in the constructor so that both values are in place before the base SetUp runs. The row
  // counts in the test below follow from them.
  FileExplorerGL() {
    m_surfaceWidth = 1280;
    m_surfaceHeight = 720;
  }
  void SetUp() override {
    GeometryBatchGLTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    folder = MakeExplorerFolder("gl");
  }
  void TearDown() override {
    CQXBackButtonHandler::RemoveAllListeners();
    widget.reset();
    GeometryBatchGLTest::TearDown();
    fs::remove_all(folder);
  }
  std::vector<uint8_t> DrawFrame(const char* png) {
    PushFrame(CQXColor(0.2f, 0.2f, 0.4f, 1.0f));
    widget->Draw();
    PopFrame();
    EXPECT_TRUE(m_gl->SavePng(qxtest::PicturePath(png)));
    return m_gl->ReadPixels();
  }

  fs::path folder;
  std::unique_ptr<CQXFileExplorerWidget> widget = std::make_unique<CQXFileExplorerWidget>();
};

TEST_F(FileExplorerGL, SomeReadsHalfTheScreenAndTheHexViewItsLineCount) {
  widget->OnClicked();
  ASSERT_NE(widget->GetScene(), nullptr);
  widget->NavigateTo(CQXString(folder.string()), false);
  widget->SelectItem(CQXString(folder.string()), CQXString("three"));
  // 1280 / 9 × 720 / 16 × 0.5 + 1 bytes: 50 full lines of 64 and 1 byte.
  std::vector<std::string> rows = ExplorerRowTexts(widget->GetContentList());
  // The division isn't cut to whole columns: 1280 / 9 × 45 is 6400, half of that 3200, and 1 more
  // makes 3201 = 50 × 64 + 1. With 142 whole columns it would be 3196 bytes and 50 rows.
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows.back(), "a");
  widget->SetHexMode(true);
  widget->RefreshFileInformation();
  rows = ExplorerRowTexts(widget->GetContentList());
  // 720 / 16 gives 45 lines. The last one starts at byte 44 × 16 = 704, which is 0x2c0.
  ASSERT_EQ(rows.size(), 45u);
  EXPECT_EQ(rows.back().substr(0, 8), "^49402c0");

  // The hex page shows 45 rows, 720 bytes, and reads no more: a zero byte after them does not make
  // what it shows binary. As text, the same page reaches it.
  ASSERT_TRUE(qxtest::WriteFile(folder / "text-then-zero", std::string(1000, 'a') + std::string(1, '\0')));
  widget->SelectItem(CQXString(folder.string()), CQXString("text-then-zero"));
  EXPECT_EQ(widget->GetContentTitleLabel()->GetText(), CQXString("Content of ASCII text file:"));
  // Text mode goes back to 3201 bytes, and the zero at offset 1000 lies within them.
  widget->SetHexMode(false);
  widget->RefreshFileInformation();
  EXPECT_EQ(widget->GetContentTitleLabel()->GetText(), CQXString("Content of binary file:"));

  // With the FIFO selected, frames keep coming and show its facts.
  widget->SelectItem(CQXString(folder.string()), CQXString("fifo"));
  DrawFrame("file-explorer-fifo-first.png");
  const std::vector<uint8_t> pixels = DrawFrame("file-explorer-fifo.png");
  ASSERT_EQ(pixels.size(), 1280u * 720u * 4u);
  // The directory list's translucent white box lies over the dark scene on the left.
  const size_t at = (static_cast<size_t>(300) * 1280 + 200) * 4;
  // The offset is that of the red byte at x = 200, y = 300. The clear colour has red 0.2 × 255 =
  // 51, so a value over 60 means that something lighter was blended on top.
  EXPECT_GT(pixels[at], 60);
}

}  // namespace
