/*
 * Builds a browser page with a toolbar, a listing and a content pane, and keeps them in step.
 * CreateView picks the first folder; later moves go through NavigateTo, which accepts or refuses
 * the target, keeps the history and has RefreshListing rebuild the rows. Selecting a row stores
 * its folder and name, then RefreshFileInformation rewrites the details and the content. Once
 * StayWithin has set a folder, LeadsOutside resolves and compares paths before they are listed as
 * folders, read or digested. A null m_page means that the page is hidden, and the refreshing
 * methods return early on it.
 */
#include "devtools/widgets/QxFileExplorerWidget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/math/QxHash.h"
#include "foundation/string/QxStringParsing.h"
#include "foundation/value/QxDateTime.h"
#include "gpu/QxSurface.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"

namespace {

using Flag = CQXGeoView::LayoutFlag;
using TextStyle = CQXGeometryBatch::TextStyle;

constexpr glm::vec2 kViewPosition{0.0f, 0.0f};
constexpr glm::vec2 kViewSize{100.0f, 100.0f};
constexpr float kCloseSide = 50.0f;
constexpr uint32_t kRegularFileType = 0x8000;
constexpr uint32_t kFileTypeMask = 0xF000;

const CQXColor kBoxBackground{1.0f, 1.0f, 1.0f, 0.25f};
const CQXColor kDirectoryColor{0.0f, 1.0f, 1.0f, 1.0f};
const CQXColor kFileColor{1.0f, 1.0f, 1.0f, 1.0f};
const CQXColor kSceneBackground{0.0f, 0.0f, 0.0f, 0.75f};

const char kCaption[] = "^555";
const char kValue[] = "^999";
const char kHexExtreme[] = "^944";
const char kHexOffset[] = "^494";
const char kHexLineBreak[] = "^449";
const char kHexCharacters[] = "^499";
// Doubles as a marker: AppendMD5 looks for this text to tell whether the digest is already shown.
const char kMD5Line[] = "^555\nMD5: ^999";

const char kTitleEmpty[] = "File is empty or could not be read.";

// The label has to stay the button's first child, because SetButtonCaption finds it by that
// position when a mode button changes its text.
std::shared_ptr<CQXGeoButton> AddTextButton(const std::shared_ptr<CQXGeoView>& parent, const CQXString& caption) {
  auto button = std::make_shared<CQXGeoButton>(kViewPosition, kViewSize);
  button->padding = 10.0f;
  button->layoutFlags = Flag::Horizontal | Flag::FitHeight | Flag::FitWidth | Flag::CenterVertically;
  button->backgroundColor = kBoxBackground;
  parent->AddChild(button);
  auto label = std::make_shared<CQXGeoLabel>(kViewPosition, kViewSize);
  label->layoutFlags = Flag::FitHeight | Flag::FitWidth | Flag::CenterVertically;
  label->SetText(caption, TextStyle());
  button->AddChild(label);
  return button;
}

std::shared_ptr<CQXGeoLabel> AddTextLabel(const std::shared_ptr<CQXGeoView>& parent, const CQXString& text) {
  auto label = std::make_shared<CQXGeoLabel>(kViewPosition, kViewSize);
  label->layoutFlags = Flag::FitHeight | Flag::FillWidth;
  parent->AddChild(label);
  label->SetText(text, true);
  return label;
}

std::shared_ptr<CQXGeoView> AddBox(const std::shared_ptr<CQXGeoView>& parent, uint16_t flags) {
  auto view = std::make_shared<CQXGeoView>(kViewPosition, kViewSize);
  view->layoutFlags = flags;
  parent->AddChild(view);
  return view;
}

// Returns the row unattached. Both lists are filled with such rows, but AddItemToList alone
// connects handlers to them, so rows of file content have none.
std::shared_ptr<CQXGeoButton> MakeRow(const CQXString& text, const TextStyle& style) {
  auto row = std::make_shared<CQXGeoButton>(kViewPosition, kViewSize);
  row->layoutFlags = Flag::Horizontal | Flag::FitHeight | Flag::FillWidth | Flag::CenterVertically;
  row->padding = 2.0f;
  auto label = std::make_shared<CQXGeoLabel>(kViewPosition, kViewSize);
  label->layoutFlags = Flag::FitHeight | Flag::FillWidth;
  label->SetText(text, style);
  row->AddChild(label);
  return row;
}

// Replaces the rows with one for each line, so a newline inside the text starts a new row; HexDump
// takes care to emit none but its own.
void SetListText(const std::shared_ptr<CQXGeoList>& list, const CQXString& text, const TextStyle& style) {
  list->RemoveAllChildren();
  for (const CQXString& piece : text.Split(CQXString("\n"), true, CQXString::All)) {
    list->AddChild(MakeRow(piece, style));
  }
}

// The caption of a toolbar button is the text of its first child label.
void SetButtonCaption(const std::shared_ptr<CQXGeoButton>& button, const char* caption) {
  if (!button || button->GetChildren().empty()) return;
  auto label = std::dynamic_pointer_cast<CQXGeoLabel>(button->GetChildren().front());
  if (label) label->SetText(CQXString(caption), TextStyle());
}

bool IsRegularFile(uint32_t mode) { return (mode & kFileTypeMask) == kRegularFileType; }

// Letters as in a long ls listing. A mode of 0, which EntryFacts holds when the entry cannot be
// examined, gives '?'.
char TypeLetter(uint32_t mode) {
  switch (mode & kFileTypeMask) {
    case 0x1000:
      return 'p';
    case 0x2000:
      return 'c';
    case 0x4000:
      return 'd';
    case 0x6000:
      return 'b';
    case 0x8000:
      return '-';
    case 0xA000:
      return 'l';
    case 0xC000:
      return 's';
    default:
      return '?';
  }
}

std::string PermissionLetters(uint32_t mode) {
  static const char kLetters[] = "rwxrwxrwx";
  std::string letters;
  // Bit 0x100 is the owner's read right, and the shift walks down to 0x001, execution by others:
  // 0x1A4 gives rw-r--r--. Higher bits such as set-user-ID are not shown.
  for (int i = 0; i < 9; ++i) letters += (mode & (0x100u >> i)) != 0 ? kLetters[i] : '-';
  return letters;
}

// Encodes a byte as the UTF-8 form of the code point with the same number: 0xE9 becomes 0xC3 0xA9.
void AppendCodePoint(std::string& text, uint8_t byte) {
  if (byte < 0x80) {
    text += static_cast<char>(byte);
    return;
  }
  text += static_cast<char>(0xC0 | (byte >> 6));
  text += static_cast<char>(0x80 | (byte & 0x3F));
}

// Prints whole rows of 16 bytes: the offset, the bytes in pairs, then the characters. A buffer of
// 40 bytes gives the rows at 0 and 16, and the remaining 8 bytes are not printed.
std::string HexDump(const std::string& buffer, uint64_t rowLimit) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // Has to come before the loop, since size() - 15 is unsigned and would wrap for a shorter
  // buffer.
  if (buffer.size() <= 15 || rowLimit == 0) return text;
  uint64_t rows = 0;
  for (size_t offset = 0; rows < rowLimit && offset < buffer.size() - 15; offset += 16, ++rows) {
    if (!text.empty()) text += '\n';
    char offsetText[24];
    snprintf(offsetText, sizeof offsetText, "%04zx", offset);
    text += kHexOffset;
    text += offsetText;
    text += kCaption;
    text += ": ";
    text += kValue;
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t b = static_cast<uint8_t>(buffer[offset + i]);
      if (b == 0x00 || b == 0xFF) {
        text += kHexExtreme;
      } else if (b == '\t' || b == ' ') {
        text += kCaption;
      } else if (b == '\r' || b == '\n') {
        text += kHexLineBreak;
      }
      text += kDigits[b >> 4];
      text += kDigits[b & 0x0F];
      if ((i & 1) != 0) text += ' ';
      text += kValue;
    }
    text += kHexCharacters;
    text += ' ';
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t b = static_cast<uint8_t>(buffer[offset + i]);
      // A newline from the file would make SetListText break the row in two, so a space takes its
      // place.
      AppendCodePoint(text, b == '\n' ? ' ' : b);
    }
  }
  return text;
}

struct ContentClass {
  const char* title;
  int32_t rawBytes;
  int32_t wrapMode;
};

// Judges just the bytes that were read. A control byte below 0x20 other than tab, line feed or
// carriage return, or one of 0xFE and 0xFF, which UTF-8 does not use, makes the content binary at
// once. The UTF-8 title needs no more than one byte from 0x80 up; the sequences are not checked.
ContentClass Classify(const std::string& buffer) {
  if (buffer.empty()) return {kTitleEmpty, 1, CQXGeometryBatch::WrapWords};
  bool high = false;
  for (const char c : buffer) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool allowed = b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0xFD);
    if (!allowed) return {"Content of binary file:", 1, CQXGeometryBatch::WrapAnyCharacter};
    if (b >= 0x80) high = true;
  }
  if (high) return {"Content of UTF-8 text file:", 0, CQXGeometryBatch::WrapWords};
  return {"Content of ASCII text file:", 1, CQXGeometryBatch::WrapWords};
}

// Up to count bytes from the start of a regular file; nothing else is opened. Some regular files
// of the kernel (its log, trace pipes) wait for data on read: they give what they have at once.
// A path already resolved is opened without following a link that took its place since.
std::string ReadRegularFile(const CQXString& path, uint64_t count, bool resolved) {
  std::string buffer;
  // The mode is asked before opening, because opening a pipe or a device can already wait or have
  // effects.
  if (count == 0 || !IsRegularFile(QxGetFileMode(path))) return buffer;
  const int fd = ::open(path.GetCString(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (resolved ? O_NOFOLLOW : 0));
  if (fd < 0) return buffer;
  struct stat facts{};
  // Checked again on the descriptor: the path may have come to name something else between the
  // first check and the opening.
  if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    buffer.resize(static_cast<size_t>(count));
    size_t filled = 0;
    while (filled < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      // An interrupted read is repeated. The end of the file and other errors, among them having
      // no data yet, end the loop, and what has arrived so far is kept.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<size_t>(got);
    }
    buffer.resize(filled);
  }
  ::close(fd);
  return buffer;
}

CQXApp* CurrentApp() { return CQXAppContext::GetInstance()->GetApp(); }

// The path with every link and "." or ".." resolved; empty when it cannot be (a missing entry).
std::string RealPath(const CQXString& path) {
  char resolved[PATH_MAX];
  return realpath(path.GetCString(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The facts of the entry itself, a link included: what the explorer shows of a link it does not
// follow.
struct EntryFacts {
  // These defaults, the epoch, no bytes and mode 0, are what remains when the entry cannot be
  // examined.
  CQXDateTime modified{static_cast<time_t>(0)};
  uint64_t size = 0;
  uint32_t mode = 0;
};

EntryFacts LinkFacts(const CQXString& path) {
  EntryFacts facts;
  struct stat entry{};
  // For a link, lstat describes the link and not its target, so the size is the length of the
  // stored path.
  if (::lstat(path.GetCString(), &entry) != 0) return facts;
  facts.modified = CQXDateTime(entry.st_mtime);
  facts.size = static_cast<uint64_t>(entry.st_size);
  facts.mode = static_cast<uint32_t>(entry.st_mode);
  return facts;
}

EntryFacts FollowedFacts(const CQXString& path) {
  EntryFacts facts;
  bool failed = false;
  const CQXDateTime modified = QxGetFileModificationTime(path, &failed);
  if (!failed) facts.modified = modified;
  facts.size = QxGetFileSize(path);
  facts.mode = QxGetFileMode(path);
  return facts;
}

const char kOutsideLine[] = "(Not read: it leads out of the folder the explorer stays in)";

}  // namespace

QX_RTTI_REGISTER(CQXFileExplorerWidget);

// Wires one row to the widget. Focus and click both select the item, and a click on a folder
// enters it as well. The handlers hold their own copies of folder and name, so a row keeps to the
// folder it was listed from even if m_currentPath changes.
void AddItemToList(CQXFileExplorerWidget& widget, std::shared_ptr<CQXGeoList>& list, const CQXString& directory,
                   const CQXString& text, bool isDirectory) {
  TextStyle style;
  style.color = isDirectory ? kDirectoryColor : kFileColor;
  style.wrapMode = CQXGeometryBatch::WrapNone;
  std::shared_ptr<CQXGeoButton> row = MakeRow(text, style);
  list->AddChild(row);
  CQXFileExplorerWidget* target = &widget;
  if (isDirectory) {
    row->Clicked.Connect(widget,
                         [target, text](const std::shared_ptr<CQXGeoButton>&) { target->EnterDirectory(text); });
  }
  row->FocusGained.Connect(widget, [target, directory, text]() { target->SelectItem(directory, text); });
  row->Clicked.Connect(
      widget, [target, directory, text](const std::shared_ptr<CQXGeoButton>&) { target->SelectItem(directory, text); });
}

CQXFileExplorerWidget::CQXFileExplorerWidget()
    : CQXDevWidgetWithPage(CQXString("File Explorer"), CQXString("Explore file system directories and files.")) {}

CQXFileExplorerWidget::~CQXFileExplorerWidget() = default;

void CQXFileExplorerWidget::Show() {
  Hide();
  CreateView();
}

// Drops the page, the pointers into it and the history; the limit set by StayWithin stays in force
// for the next Show.
void CQXFileExplorerWidget::Hide() {
  if (!m_page) return;
  m_directoryList.reset();
  m_page.reset();
  m_pathLabel.reset();
  m_backButton.reset();
  m_informationLabel.reset();
  m_contentTitleLabel.reset();
  m_contentList.reset();
  m_history.clear();
}

// Steps back through the visited folders first; when none is left, the press is passed on as a
// click on the widget. The result is true either way.
bool CQXFileExplorerWidget::OnBackButtonPressed() {
  if (m_history.empty()) {
    NotifyClicked();
  } else {
    GoBack();
  }
  return true;
}

void CQXFileExplorerWidget::CreateView() {
  const CQXString& separator = CQXDir::GetSeparator();
  m_page = std::make_shared<CQXGeoScene>(kViewPosition, kViewSize);
  m_page->layoutFlags = Flag::FillHeight | Flag::FillWidth;
  m_page->backgroundColor = kSceneBackground;

  std::shared_ptr<CQXGeoView> frame = AddBox(m_page, Flag::Vertical | Flag::FillHeight | Flag::FillWidth);
  frame->padding = 10.0f;

  std::shared_ptr<CQXGeoView> toolbar = AddBox(frame, Flag::Horizontal | Flag::FitHeight | Flag::FillWidth);
  toolbar->spacing = 8.8f;
  m_backButton = AddTextButton(toolbar, CQXString(std::string(1, '\x1B')));
  // Unlike OnBackButtonPressed, this does nothing when the history is empty, since GoBack returns
  // early.
  m_backButton->Clicked.Connect(*this, [this](const std::shared_ptr<CQXGeoButton>&) { GoBack(); });
  AddTextButton(toolbar, CQXString("As Text"))->Clicked.Connect(*this, &CQXFileExplorerWidget::OnHexModeClicked);
  AddTextButton(toolbar, CQXString("View Some"))->Clicked.Connect(*this, &CQXFileExplorerWidget::OnViewModeClicked);
  AddTextButton(toolbar, CQXString("MD5"))->Clicked.Connect(*this, [this](const std::shared_ptr<CQXGeoButton>&) {
    AppendMD5();
  });
  const std::string arrow = std::string(1, '\x1A') + " ";
  AddTextButton(toolbar, CQXString(arrow) + separator)
      ->Clicked.Connect(*this,
                        [this](const std::shared_ptr<CQXGeoButton>&) { NavigateTo(CQXDir::GetSeparator(), true); });
  // Captured by the three handlers below, which test it at each click because there may be no
  // application.
  CQXApp* app = CurrentApp();
  AddTextButton(toolbar, CQXString(arrow + "assets") + separator)
      ->Clicked.Connect(*this, [this, app](const std::shared_ptr<CQXGeoButton>&) {
        if (app != nullptr) NavigateTo(app->GetAssetsPath(), true);
      });
  AddTextButton(toolbar, CQXString(arrow + "data") + separator)
      ->Clicked.Connect(*this, [this, app](const std::shared_ptr<CQXGeoButton>&) {
        if (app != nullptr) NavigateTo(app->GetDataPath(), true);
      });
  AddTextButton(toolbar, CQXString(arrow + "cache") + separator)
      ->Clicked.Connect(*this, [this, app](const std::shared_ptr<CQXGeoButton>&) {
        if (app != nullptr) NavigateTo(app->GetCachePath(), true);
      });
  AddBox(toolbar, Flag::FitHeight | Flag::FillWidth);
  auto close = std::make_shared<CQXGeoCloseButton>(kCloseSide);
  close->layoutFlags = Flag::CenterVertically;
  toolbar->AddChild(close);
  close->Clicked.Connect(*this, &CQXFileExplorerWidget::OnCloseClicked);

  auto main = std::make_shared<CQXGeoViewAutoLayout>(kViewPosition, kViewSize);
  main->layoutFlags = Flag::Horizontal | Flag::FillHeight | Flag::FillWidth;
  frame->AddChild(main);

  std::shared_ptr<CQXGeoView> left = AddBox(main, Flag::Vertical | Flag::FillHeight | Flag::FillWidth);
  m_pathLabel = AddTextLabel(left, CQXString());
  m_directoryList = std::make_shared<CQXGeoList>(kViewPosition, kViewSize);
  m_directoryList->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
  m_directoryList->spacing = 0.0f;
  m_directoryList->backgroundColor = kBoxBackground;
  m_directoryList->leftNeighbour = m_backButton;
  left->AddChild(m_directoryList);

  // Without an application the path is empty. If a limit is set, an empty path cannot be resolved
  // and counts as outside, so the page opens at the limit folder.
  m_currentPath = app != nullptr ? app->GetDataPath() : CQXString();
  if (LeadsOutside(m_currentPath)) m_currentPath = m_boundary;

  std::shared_ptr<CQXGeoView> right = AddBox(main, Flag::Vertical | Flag::FillHeight | Flag::FillWidth);
  std::shared_ptr<CQXGeoView> informationBox = AddBox(right, Flag::FitHeight | Flag::FillWidth);
  informationBox->padding = 2.0f;
  m_informationLabel = AddTextLabel(informationBox, CQXString());
  std::shared_ptr<CQXGeoView> titleBox = AddBox(right, Flag::FitHeight | Flag::FillWidth);
  titleBox->padding = 2.0f;
  m_contentTitleLabel = AddTextLabel(titleBox, CQXString("File content:"));
  m_contentList = std::make_shared<CQXGeoList>(kViewPosition, kViewSize);
  m_contentList->layoutFlags = Flag::Vertical | Flag::FillHeight | Flag::FillWidth;
  m_contentList->spacing = 0.0f;
  m_contentList->backgroundColor = kBoxBackground;
  m_contentList->rightNeighbour = close;
  right->AddChild(m_contentList);

  // Has to come last: it fills the path label, both lists and the information labels, testing
  // m_page but not those members.
  RefreshListing();
}

void CQXFileExplorerWidget::OnHexModeClicked(const std::shared_ptr<CQXGeoButton>& button) {
  m_hexMode = !m_hexMode;
  SetButtonCaption(button, m_hexMode ? "As Hex" : "As Text");
  RefreshFileInformation();
}

void CQXFileExplorerWidget::OnViewModeClicked(const std::shared_ptr<CQXGeoButton>& button) {
  ViewMode next = Some;
  switch (m_viewMode) {
    case Some:
      SetButtonCaption(button, "View All");
      next = All;
      break;
    case All:
      SetButtonCaption(button, "View None");
      next = None;
      break;
    default:
      SetButtonCaption(button, "View Some");
      next = Some;
      break;
  }
  SetViewMode(next);
}

void CQXFileExplorerWidget::RefreshListing() {
  if (!m_page) return;
  TextStyle pathStyle;
  pathStyle.wrapMode = CQXGeometryBatch::WrapAnyCharacter;
  m_pathLabel->SetText(m_currentPath, pathStyle);

  std::vector<CQXString> entries = CQXDir::ListEntries(m_currentPath);
  // A folder that lists nothing still gets a row for its parent, and the message goes through the
  // sorting below as if it were a file name.
  if (entries.empty()) {
    entries.emplace_back("..");
    entries.emplace_back("(Could not read directory content)");
  }
  if (std::find(entries.begin(), entries.end(), CQXString("..")) == entries.end()) {
    entries.insert(entries.begin(), CQXString(".."));
  }
  std::vector<CQXString> directories;
  std::vector<CQXString> files;
  for (const CQXString& entry : entries) {
    if (entry == CQXString(".")) continue;
    // In the limit folder itself, unless that is the root, ".." resolves to a place outside, so it
    // ends up among the files and cannot be entered.
    const CQXString path = CQXDir::CombinePaths(m_currentPath, entry);
    // A link out of the folder to stay within is not entered: it is listed as a file.
    (CQXDir::Exists(path) && !LeadsOutside(path) ? directories : files).push_back(entry);
  }
  // Compares bytes, so upper case sorts before lower case: "Zeta" comes before "alpha".
  const auto byBytes = [](const CQXString& a, const CQXString& b) { return a.GetStdString() < b.GetStdString(); };
  std::sort(directories.begin(), directories.end(), byBytes);
  std::sort(files.begin(), files.end(), byBytes);

  m_directoryList->RemoveAllChildren();
  const CQXString directory = m_currentPath;
  for (const CQXString& name : directories) {
    // The added separator is part of the row's text: EnterDirectory and SelectItem recognise the
    // parent row by ".." followed by it.
    AddItemToList(*this, m_directoryList, directory, name + CQXDir::GetSeparator(), true);
  }
  for (const CQXString& name : files) AddItemToList(*this, m_directoryList, directory, name, false);

  m_selectedName = CQXString();
  RefreshFileInformation();
}

// Whether the focus is in the list is found out before the listing is rebuilt, because that
// removes the rows. An empty target means that the move is refused: the old path is put back, the
// history stays as it is and the same folder is listed again.
void CQXFileExplorerWidget::NavigateTo(const CQXString& path, bool remember) {
  bool focusInList = false;
  if (m_page && m_directoryList) {
    std::shared_ptr<CQXGeoView> focused = m_page->FindFocusedView();
    focusInList = focused && focused->GetParent() == m_directoryList;
  }
  const CQXString oldPath = m_currentPath;
  m_currentPath = path;
  if (!m_currentPath.IsEmpty() && LeadsOutside(m_currentPath)) {
    QX_LOG("CQXFileExplorerWidget", CQXLogSeverity::Warning, "The file explorer stays within %s: %s is outside it",
           m_boundary.GetCString(), path.GetCString());
    m_currentPath = CQXString();
  }
  if (m_currentPath.IsEmpty()) {
    m_currentPath = oldPath;
  } else if (remember) {
    m_history.push_back(oldPath);
    while (m_history.size() > kMaxHistory) m_history.pop_front();
  }
  RefreshListing();
  if (focusInList && m_directoryList && !m_directoryList->GetChildren().empty()) {
    m_page->FocusView(m_directoryList->GetChildren().front());
  }
}

void CQXFileExplorerWidget::GoBack() {
  if (m_history.empty()) return;
  // Copied before pop_back, which destroys the element. NavigateTo gets false, or the folder being
  // left would be pushed and the next step back would return to it.
  const CQXString path = m_history.back();
  m_history.pop_back();
  NavigateTo(path, false);
}

void CQXFileExplorerWidget::EnterDirectory(const CQXString& text) {
  const CQXString& separator = CQXDir::GetSeparator();
  CQXString target;
  if (text == CQXString("..") + separator) {
    // Trailing separators are removed so that the last piece is a folder's name: "/data/logs/"
    // becomes "/data/logs" before its parent is taken. Should the result be empty, NavigateTo
    // stays where it is.
    std::string path = m_currentPath.GetStdString();
    while (!path.empty() && CQXString(path).EndsWith(separator)) path.pop_back();
    target = CQXDir::GetParentPath(CQXString(path));
  } else {
    target = CQXDir::CombinePaths(m_currentPath, text);
  }
  NavigateTo(target, true);
}

void CQXFileExplorerWidget::SelectItem(const CQXString& directory, const CQXString& text) {
  m_selectedDirectory = directory;
  // The parent row selects nothing: with an empty name the details read "No file selected."
  m_selectedName = text == CQXString("..") + CQXDir::GetSeparator() ? CQXString() : text;
  RefreshFileInformation();
}

// The details are replaced as a whole, including an MD5 line, which lets AppendMD5 work again for
// the next selection.
void CQXFileExplorerWidget::RefreshFileInformation() {
  if (!m_page) return;
  const CQXString path = CQXDir::CombinePaths(m_selectedDirectory, m_selectedName);
  RefreshFileContent(path);
  if (m_selectedName.IsEmpty()) {
    m_informationLabel->SetText(CQXString(kCaption) + "No file selected.", TextStyle());
    return;
  }
  // For a link that leads outside, the facts are those of the link, so nothing about its target is
  // shown.
  const EntryFacts facts = LeadsOutside(path) ? LinkFacts(path) : FollowedFacts(path);
  const CQXDateTime& modified = facts.modified;
  const uint64_t size = facts.size;
  const uint32_t mode = facts.mode;

  std::string text = std::string(kCaption) + "Filename: " + kValue + m_selectedName.GetStdString();
  text += std::string(kCaption) + "\nLast modification date: " + kValue +
          modified.FormatString(CQXDateTime::ISO8601).GetStdString();
  text += std::string(kCaption) + "\nSize: " + kValue + QxFormatByteSize(size).GetStdString();
  if (size >= 1024) {
    text += std::string(kCaption) + " (" + kValue + std::to_string(size) + " bytes" + kCaption + ")";
  }
  char modeText[16];
  snprintf(modeText, sizeof modeText, "0x%x", mode);
  text += std::string(kCaption) + "\nMode/type: " + kValue + modeText;
  text += std::string(kCaption) + " (" + kValue + TypeLetter(mode) + PermissionLetters(mode) + kCaption + ")";
  m_informationLabel->SetText(CQXString(text), true);
}

void CQXFileExplorerWidget::RefreshFileContent(const CQXString& path) {
  if (!m_page) return;
  if (m_viewMode == None) {
    SetListText(m_contentList, CQXString("(Reading of file content is disabled)"), TextStyle());
    return;
  }
  if (!m_selectedName.IsEmpty() && LeadsOutside(path)) {
    m_contentTitleLabel->SetText(CQXString(kTitleEmpty), TextStyle());
    SetListText(m_contentList, CQXString(kOutsideLine), TextStyle());
    return;
  }
  uint64_t byteCount = 0;
  uint64_t rowLimit = 0;
  if (m_viewMode == All) {
    byteCount = std::min(QxGetFileSize(path), kMaxViewAllBytes);
    // More than the rows the bytes can fill, at one for every 16, so the dump is bounded by the
    // bytes alone.
    rowLimit = byteCount;
  } else {
    CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
    const float width = surface != nullptr ? static_cast<float>(surface->GetWidth()) : 0.0f;
    const float height = surface != nullptr ? static_cast<float>(surface->GetHeight()) : 0.0f;
    const CQXGeometryBatch::TextExtent glyph =
        CQXGeometryBatch::GetInstance()->MeasureText(CQXString("x"), TextStyle());
    // Without measured glyphs both limits stay 0 and nothing is read; the divisions below need
    // these sizes above zero.
    if (glyph.glyphWidth > 0.0f && glyph.lineHeight > 0.0f) {
      const float lines = height / glyph.lineHeight;
      rowLimit = static_cast<uint64_t>(lines);
      // No more than the page shows: half the screen's cells of text, or its lines of hex rows.
      byteCount = m_hexMode ? rowLimit * 16 : static_cast<uint64_t>((width / glyph.glyphWidth) * lines * 0.5f + 1.0f);
    }
  }
  const bool resolve = !m_boundary.IsEmpty();
  const std::string buffer = ReadRegularFile(resolve ? CQXString(RealPath(path)) : path, byteCount, resolve);
  const std::string text = m_hexMode ? HexDump(buffer, rowLimit) : buffer;

  const ContentClass kind = Classify(buffer);
  m_contentTitleLabel->SetText(m_selectedName.IsEmpty() ? CQXString() : CQXString(kind.title), TextStyle());
  TextStyle style;
  style.rawBytes = kind.rawBytes;
  style.wrapMode = m_hexMode ? CQXGeometryBatch::WrapNone : kind.wrapMode;
  SetListText(m_contentList, CQXString(text), style);
}

void CQXFileExplorerWidget::AppendMD5() {
  if (!m_page) return;
  const CQXString& old = m_informationLabel->GetText();
  // A second press adds nothing until RefreshFileInformation has replaced the text.
  if (old.Contains(kMD5Line)) return;
  CQXString path = CQXDir::CombinePaths(m_selectedDirectory, m_selectedName);
  if (LeadsOutside(path)) {
    m_informationLabel->SetText(old + kMD5Line + kOutsideLine, TextStyle());
    return;
  }
  if (!m_boundary.IsEmpty()) path = CQXString(RealPath(path));
  CQXString digest;
  // A file that gives no size is digested as empty, unread.
  if (IsRegularFile(QxGetFileMode(path)) && QxGetFileSize(path) != 0) {
    CQXAssetIStream input(path);
    digest = CQXHash::MD5(input);
  } else {
    digest = CQXHash::MD5(CQXString());
  }
  m_informationLabel->SetText(old + kMD5Line + digest, TextStyle());
}

// Keeps the folder as given, for listing and messages, and its resolved form, for comparing. It is
// resolved just once, here. An empty folder lifts the limit. If the folder cannot be found,
// LeadsOutside answers true for every path.
void CQXFileExplorerWidget::StayWithin(const CQXString& folder) {
  m_boundary = folder;
  m_boundaryReal = folder.IsEmpty() ? std::string() : RealPath(folder);
  if (!folder.IsEmpty() && m_boundaryReal.empty()) {
    QX_LOG("CQXFileExplorerWidget", CQXLogSeverity::Warning,
           "The folder %s to stay within cannot be found: the explorer goes nowhere", folder.GetCString());
  }
  // The folder being left is not remembered, and older history entries are tested by NavigateTo
  // when GoBack reaches them.
  if (m_page && LeadsOutside(m_currentPath)) NavigateTo(m_boundary, false);
}

bool CQXFileExplorerWidget::LeadsOutside(const CQXString& path) const {
  if (m_boundary.IsEmpty()) return false;
  const std::string real = RealPath(path);
  // What cannot be resolved counts as outside, a missing entry included.
  if (real.empty() || m_boundaryReal.empty()) return true;
  // The root needs its own case, as adding a slash to it would give "//", which begins no resolved
  // path.
  if (m_boundaryReal == "/" || real == m_boundaryReal) return false;
  // The added slash keeps sibling names apart: with /data/app as the limit, /data/app/logs is
  // inside and /data/app2 is not.
  return real.compare(0, m_boundaryReal.size() + 1, m_boundaryReal + "/") != 0;
}

// Reads the selected file again in the new mode; while the page is hidden, just the mode is
// stored.
void CQXFileExplorerWidget::SetViewMode(ViewMode mode) {
  m_viewMode = mode;
  RefreshFileInformation();
}
