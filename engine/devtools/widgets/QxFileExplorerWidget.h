#pragma once
// The "File Explorer" developer widget: a Geo overlay over the whole screen in which a developer
// browses the device's files with the remote. A toolbar at the top (back, text/hex, how much to
// read, MD5, jumps to "/" and to the application's assets, data and cache folders, close), the
// listing of the current directory on the left, and on the right the facts of the selected entry
// above its content as text or as a hex dump.
//
// It opens at the application's data folder. Leaving it is fine (a developer's tool), but told to
// stay within a folder (StayWithin), it goes nowhere outside it and never follows a link out of
// it: such a link is listed as a file, neither entered nor read, and shows its own facts.
//
// Only regular files are ever opened: anything else (a FIFO, a device, a socket, also through a
// link) shows its facts alone, since opening or reading it could block the main thread. Reads are
// bounded by what the page shows: about half a screen of text or the screen's lines of hex rows in
// mode Some, at most kMaxViewAllBytes in mode All; the MD5 reads the file in pieces.
//
// Threads: the main thread only.

#include <deque>
#include <memory>
#include <string>

#include "devtools/widgets/QxDevWidgetWithPage.h"
#include "overlay/QxGeometryBatch.h"

class CQXGeoButton;
class CQXGeoLabel;
class CQXGeoList;
class CQXGeoScene;

class CQXFileExplorerWidget : public CQXDevWidgetWithPage {
  QX_RTTI_SCRIPTABLE_CLASS(CQXFileExplorerWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  // How much of the selected file is read.
  enum ViewMode : int32_t {
    None = 0,
    Some = 1,
    All = 2,
  };

  // The most mode All reads of one file.
  static constexpr uint64_t kMaxViewAllBytes = 1024 * 1024;
  // The most directories the back history keeps; the oldest go first.
  static constexpr size_t kMaxHistory = 100;

  CQXFileExplorerWidget();
  ~CQXFileExplorerWidget() override;

  // Back through the history; with an empty history the widget switches itself off. Always consumed.
  bool OnBackButtonPressed() override;

  // A fresh overlay at the data folder (the folder to stay within when the data folder is not in it).
  void Show() override;
  // The overlay and the history dropped.
  void Hide() override;
  void CreateView();
  // Rebuilds the path label and the directory list from the current path.
  void RefreshListing();
  // An empty path keeps the current one; otherwise the old path joins the history when remember is set.
  void NavigateTo(const CQXString& path, bool remember);
  void GoBack();
  // A directory row's label text ("name/" or "../") was clicked.
  void EnterDirectory(const CQXString& text);
  // A row of directory gained the focus or was clicked.
  void SelectItem(const CQXString& directory, const CQXString& text);
  void RefreshFileInformation();
  void RefreshFileContent(const CQXString& path);
  // Adds the MD5 line to the information, once.
  void AppendMD5();

  // Keeps the explorer within the folder from now on (empty: anywhere, the default); a current
  // path outside it moves to the folder.
  void StayWithin(const CQXString& folder);
  const CQXString& GetBoundary() const { return m_boundary; }
  // Whether the path (once its links are followed) lies outside the folder to stay within; false
  // without one. A path that cannot be resolved counts as outside.
  bool LeadsOutside(const CQXString& path) const;

  void SetViewMode(ViewMode mode);
  ViewMode GetViewMode() const { return m_viewMode; }
  void SetHexMode(bool hex) { m_hexMode = hex; }
  bool IsHexMode() const { return m_hexMode; }

  const CQXString& GetCurrentPath() const { return m_currentPath; }
  const CQXString& GetSelectedDirectory() const { return m_selectedDirectory; }
  const CQXString& GetSelectedName() const { return m_selectedName; }
  const std::deque<CQXString>& GetHistory() const { return m_history; }
  const std::shared_ptr<CQXGeoScene>& GetScene() const { return m_page; }
  const std::shared_ptr<CQXGeoButton>& GetBackButton() const { return m_backButton; }
  const std::shared_ptr<CQXGeoLabel>& GetPathLabel() const { return m_pathLabel; }
  const std::shared_ptr<CQXGeoList>& GetDirectoryList() const { return m_directoryList; }
  const std::shared_ptr<CQXGeoLabel>& GetInformationLabel() const { return m_informationLabel; }
  const std::shared_ptr<CQXGeoLabel>& GetContentTitleLabel() const { return m_contentTitleLabel; }
  const std::shared_ptr<CQXGeoList>& GetContentList() const { return m_contentList; }

 private:
  friend void AddItemToList(CQXFileExplorerWidget& widget, std::shared_ptr<CQXGeoList>& list,
                            const CQXString& directory, const CQXString& text, bool isDirectory);

  void OnHexModeClicked(const std::shared_ptr<CQXGeoButton>& button);
  void OnViewModeClicked(const std::shared_ptr<CQXGeoButton>& button);

  CQXString m_currentPath;
  CQXString m_boundary;
  // The folder to stay within with its links resolved.
  std::string m_boundaryReal;
  CQXString m_selectedDirectory;
  CQXString m_selectedName;
  std::deque<CQXString> m_history;
  std::shared_ptr<CQXGeoButton> m_backButton;
  std::shared_ptr<CQXGeoLabel> m_pathLabel;
  std::shared_ptr<CQXGeoList> m_directoryList;
  std::shared_ptr<CQXGeoLabel> m_informationLabel;
  std::shared_ptr<CQXGeoLabel> m_contentTitleLabel;
  std::shared_ptr<CQXGeoList> m_contentList;
  bool m_hexMode = false;
  ViewMode m_viewMode = Some;
};

// Adds one row of the directory list: cyan for a directory (a click enters it), white for a file;
// focus or a click selects it.
void AddItemToList(CQXFileExplorerWidget& widget, std::shared_ptr<CQXGeoList>& list, const CQXString& directory,
                   const CQXString& text, bool isDirectory);
