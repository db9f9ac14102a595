#pragma once
// "Log Console": while On, a translucent panel over the lower half of the screen shows the most
// recent lines of the log policy's history, newest at the bottom, each coloured by the severity
// letter it starts with. The configuration sub-panel picks the text size, line wrapping and
// whether debug lines are hidden. The lines are read afresh every frame; the widget keeps none.
//
// Threads: the main thread only; the history is copied under its own lock, so drawing holds none.

#include <cstdint>
#include <vector>

#include "devtools/QxDevWidget.h"
#include "foundation/value/QxColor.h"

class CQXConsoleWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXConsoleWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  enum TextSize : uint32_t {
    Small = 0,
    Regular = 1,
    Large = 2,
  };

  // One row of text where Draw puts it: top-left y in surface pixels.
  struct Row {
    CQXString text;
    float y = 0.0f;
    CQXColor color;
  };

  static const CQXColor kBackgroundColor;
  static const CQXColor kDefaultColor;
  static const CQXColor kErrorColor;
  static const CQXColor kWarningColor;
  static const CQXColor kDebugColor;
  static const char kTitle[];

  CQXConsoleWidget();
  ~CQXConsoleWidget() override;

  void OnClicked() override;
  // Switches the console on first when it is Off, then applies the item and rebuilds the
  // sub-panel.
  void OnConfigurationItemClicked(uint32_t index) override;
  void Draw() override;
  // A redraw every frame while On, so that new lines show without other activity.
  bool Update(bool* stop) override;
  std::vector<ConfigurationItem> GetConfigurationItems() override;

  // The history rows that fit a surface of that size, in drawing order (newest first, bottom up).
  std::vector<Row> LayOutRows(int32_t width, int32_t height) const;
  // The colour of a trimmed history line.
  static CQXColor ColorOfLine(const CQXString& trimmed);

  uint32_t GetTextSize() const { return m_textSize; }
  bool GetWrapLines() const { return m_wrapLines; }
  bool GetIgnoreDebug() const { return m_ignoreDebug; }

 private:
  uint32_t m_textSize = Regular;
  bool m_wrapLines = true;
  bool m_ignoreDebug = false;
};
