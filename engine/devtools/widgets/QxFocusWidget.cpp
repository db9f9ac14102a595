/*
 * Draws a debugging overlay of the scene's focus state: outlines around the focused view, its
 * focus root, the next focus targets and, on request, the focusable and non-focusable views, plus
 * a text box of names and a history of focus changes. Draw takes the focused view and root afresh
 * from the focus engine and keeps them, with the geometry batch, in members that the drawing
 * helpers share, so those helpers work only while Draw runs. The history fills separately: the
 * engine's signal and the polling in Update both end in OnFocusChanged, which adds entries that
 * DrawHistory later shows.
 */
#include "devtools/widgets/QxFocusWidget.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetManager.h"
#include "devtools/QxDevPanel.h"
#include "foundation/system/QxMonotonicTime.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "renderer/QxMesh.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "view/button/QxAbstractButtonView.h"
#include "view/list/QxStreamableView.h"

namespace {

CQXColor FromBytes(int r, int g, int b) {
  return CQXColor(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f);
}

const CQXColor kOrange = FromBytes(255, 165, 0);
const CQXColor kLawnGreen = FromBytes(124, 252, 0);
const CQXColor kBlue = FromBytes(0, 0, 255);
const CQXColor kDeepSkyBlue = FromBytes(0, 191, 255);
const CQXColor kViolet = FromBytes(238, 130, 238);
const CQXColor kMagenta = FromBytes(255, 0, 255);
const CQXColor kGray = FromBytes(128, 128, 128);
const CQXColor kWhite = FromBytes(255, 255, 255);
const CQXColor kPanelBackground(0.0f, 0.0f, 0.0f, 0.75f);

constexpr float kPanelWidth = 400.0f;
constexpr float kLineHeight = 16.0f;
// Used to estimate how wide a label is from its character count, not to measure it.
constexpr float kGlyphWidth = 9.0f;

// DrawInformationBox reserves six lines for this text, so an added or removed entry needs that
// count changed too. The letters are the short labels that OutlineTree draws on narrow views.
const char* const kLegend[] = {
    "^999Non-focusable nodes legend:\n",
    "^444 V ^999= Invisible (composite visibility)\n",
    "^444 S ^999= Unstaged\n",
    "^444 R ^999= Not in focus root\n",
    "^444 T ^999= No FocusIn timeline\n",
    "^444 F ^999= IsFocusable() returned false\n",
};

const char* Active(bool on) { return on ? "ACTIVE" : "Inactive"; }

// The local box of a view: the mesh's translation and the node's size.
void LocalBox(CQXSceneNode* node, glm::vec3& origin, glm::vec3& size) {
  // Without a mesh the box starts at the node's own origin.
  origin = glm::vec3(0.0f);
  if (const auto& mesh = node->GetMesh()) origin = glm::vec3(mesh->GetMatrix()[3]);
  size = node->GetSize();
}

glm::vec2 ToScreen(CQXSceneNode* node, const glm::vec3& point) {
  return glm::vec2(CQXSceneNodeUtility::LocalToScreenSpace(node, point, false));
}

// Turns a colour channel from 0 to 1 into a digit from 0 to 9 for the "^rgb" colour codes in text.
// The division rounds down: orange's green, 165 of 255, gives 165 * 9 / 255 = 5, so orange becomes
// 950. The clamp is needed because a channel of 1.0 gives 256.
int ColourDigit(float channel) {
  const int byte = std::clamp(static_cast<int>(channel * 256.0f), 0, 255);
  return byte * 9 / 255;
}

}  // namespace

QX_RTTI_REGISTER(CQXFocusWidget);

CQXFocusWidget::CQXFocusWidget()
    : CQXDevWidget(CQXString("Focus Debugger"), CQXString("Shows information about focused items.")) {
  SetState(Off);
  SetConfigurable(true);
}

CQXFocusWidget::~CQXFocusWidget() { DisconnectAll(); }

// Looked up anew at each use and null while there is no panel or scene manager, so callers have to
// check the result.
CQXFocusEngine* CQXFocusWidget::GetFocusEngine() const {
  CQXDevPanel* panel = GetPanel();
  if (panel == nullptr || panel->GetSceneManager() == nullptr) return nullptr;
  return panel->GetSceneManager()->GetFocusEngine();
}

void CQXFocusWidget::OnClicked() {
  SetState(GetState() == On ? Off : On);
  if (CQXFocusEngine* engine = GetFocusEngine()) {
    engine->FocusChanged.Connect(*this, &CQXFocusWidget::OnFocusChanged);
    engine->FocusChanged.Connect(*this, &CQXFocusWidget::RequestSceneRedraw);
  }
  // The start time is set once and kept when the widget is switched off and on again, so that the
  // stamps of old and new history entries share one time base.
  if (GetState() == On && m_startTimeUs == 0) m_startTimeUs = QxGetMonotonicTimeUs();
}

void CQXFocusWidget::RequestSceneRedraw() {
  CQXDevPanel* panel = GetPanel();
  if (panel != nullptr && panel->GetSceneManager() != nullptr) panel->GetSceneManager()->RequestRedraw();
}

// The order here fixes the indices that OnConfigurationItemClicked switches on; both have to
// change together.
std::vector<CQXDevWidget::ConfigurationItem> CQXFocusWidget::GetConfigurationItems() {
  std::vector<ConfigurationItem> items;
  items.push_back({CQXString("Outline 'Next' Items"), CQXString(Active(m_outlineNextItems))});
  items.push_back({CQXString("Outline Focusables"), CQXString(Active(m_outlineFocusables))});
  items.push_back({CQXString("Outline Non-Focusables"), CQXString(Active(m_outlineNonFocusables))});
  items.push_back({CQXString("Show Node Names"), CQXString(Active(m_showNodeNames))});
  items.push_back({CQXString("Show Legend"), CQXString(Active(m_showLegend))});
  // The title names the mode a click would switch to, while the value names the current one.
  if (m_tabFocus) {
    items.push_back({CQXString("Show Direction Focus"), CQXString("Current: 'Tab Focus'")});
  } else {
    items.push_back({CQXString("Show Tab Focus"), CQXString("Current: 'Direction Focus'")});
  }
  items.push_back({CQXString("Show Focus History"), CQXString(Active(m_showFocusHistory))});
  items.push_back({CQXString("Show Parents' Names"), CQXString(Active(m_showParentsNames))});
  return items;
}

void CQXFocusWidget::OnConfigurationItemClicked(uint32_t index) {
  // Configuring a widget that is off first sends it the ordinary click notification.
  if (GetState() == Off) NotifyClicked();
  switch (index) {
    case 0:
      m_outlineNextItems = !m_outlineNextItems;
      break;
    case 1:
      m_outlineFocusables = !m_outlineFocusables;
      break;
    case 2:
      m_outlineNonFocusables = !m_outlineNonFocusables;
      break;
    case 3:
      m_showNodeNames = !m_showNodeNames;
      break;
    case 4:
      m_showLegend = !m_showLegend;
      break;
    case 5:
      m_tabFocus = !m_tabFocus;
      break;
    case 6: {
      m_showFocusHistory = !m_showFocusHistory;
      // The flag has already been flipped, so the entry tells the new state; one is added on
      // switching off as well as on.
      const CQXString text = CQXString("Focus history recording ") + (m_showFocusHistory ? "enabled" : "disabled");
      AddHistoryEntry(kWhite, text, text);
      break;
    }
    case 7:
      m_showParentsNames = !m_showParentsNames;
      // Parents' names appear in the names box and the history alone. With both hidden the option
      // would have no visible effect, so the names box is turned on.
      if (!m_showNodeNames && !m_showFocusHistory) m_showNodeNames = true;
      break;
    default:
      break;
  }
  if (CQXDevPanel* panel = GetPanel()) panel->ConfigureWidget(this);
}

bool CQXFocusWidget::Update(bool* /*stop*/) { return m_showFocusHistory ? PollFocus() : false; }

bool CQXFocusWidget::PollFocus() {
  CQXFocusEngine* engine = GetFocusEngine();
  if (engine == nullptr) return false;
  return OnFocusChanged(dynamic_cast<CQXSceneView*>(engine->GetFocusedView()));
}

// Compares the view and its focus root with the ones last recorded and adds an entry for each that
// differs, the root first. Since the records are updated here, a second call for the same change,
// by the signal or by polling, adds nothing and returns false. The result tells whether an entry
// was added.
bool CQXFocusWidget::OnFocusChanged(CQXSceneView* view) {
  bool changed = false;
  CQXSceneNode* root = view != nullptr ? view->FindFocusRoot() : nullptr;
  // The last root and view are remembered through their proxies, not as raw node pointers, and are
  // resolved again on each call.
  CQXSceneNode* recordedRoot = m_lastFocusRoot ? m_lastFocusRoot->GetNode() : nullptr;
  if (root != recordedRoot) {
    AddHistoryEntry(kLawnGreen, CQXString("Focus root: ") + GetNodeLabelWithClass(root),
                    CQXString("Focus root: ") + GetNodeLabel(root, true));
    m_lastFocusRoot = root != nullptr ? root->GetProxy() : nullptr;
    changed = true;
  }
  CQXSceneNode* recordedView = m_lastFocusedView ? m_lastFocusedView->GetNode() : nullptr;
  if (view != recordedView) {
    if (view != nullptr) {
      AddHistoryEntry(kOrange, GetNodeLabelWithClass(view), GetNodeLabel(view, true));
      m_lastFocusedView = view->GetProxy();
    } else {
      AddHistoryEntry(kOrange, CQXString("(No focused view)"), CQXString("(No focused view)"));
      m_lastFocusedView.reset();
    }
    changed = true;
  }
  return changed;
}

// Stores both wordings of the entry, with and without parents, at the time of the event.
// DrawHistory can then switch between them without touching nodes that may no longer exist. Beyond
// kHistoryLength the oldest entries are dropped.
void CQXFocusWidget::AddHistoryEntry(const CQXColor& color, const CQXString& text, const CQXString& textWithParents) {
  const uint64_t now = QxGetMonotonicTimeUs();
  const double seconds = static_cast<double>(now - m_startTimeUs) / 1000000.0;
  const CQXString stamp = CQXString::FromFloatWithPrecision(1, true, false, seconds) + " ";
  m_history.push_back({color, stamp + text, stamp + textWithParents});
  while (m_history.size() > kHistoryLength) m_history.pop_front();
}

CQXString CQXFocusWidget::GetNodeLabel(CQXSceneNode* node, bool withParents) {
  if (node == nullptr) return CQXString("(None)");
  CQXString label = node->GetName();
  // A nameless node is shown by its address, so that two such nodes can still be told apart.
  if (label.IsEmpty()) {
    std::ostringstream address;
    address << static_cast<const void*>(node);
    label = CQXString("(" + address.str() + ")");
  }
  if (withParents) {
    // Ancestors follow from the nearest outwards: a node "play" in "menu" in "root" reads "play>
    // menu> root".
    for (CQXSceneNode* parent = node->GetParent(); parent != nullptr; parent = parent->GetParent()) {
      label.Append("> ");
      label.Append(parent->GetName());
    }
  }
  return label;
}

CQXString CQXFocusWidget::GetNodeLabelWithClass(CQXSceneNode* node) {
  CQXString label = GetNodeLabel(node, false);
  if (node != nullptr) label = label + " (" + node->GetRuntimeTypeInfo()->GetName() + ")";
  return label;
}

// Zero in both directions when there is no surface.
glm::vec2 CQXFocusWidget::ScreenSize() const {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return glm::vec2(0.0f);
  return glm::vec2(static_cast<float>(surface->GetWidth()), static_cast<float>(surface->GetHeight()));
}

void CQXFocusWidget::Draw() {
  CQXFocusEngine* engine = GetFocusEngine();
  m_batch = CQXGeometryBatch::GetInstance();
  m_batch->Begin();
  m_focused = engine != nullptr ? engine->GetFocusedView() : nullptr;
  m_focusRoot = m_focused != nullptr ? m_focused->FindFocusRoot() : nullptr;
  // Holds the views already outlined in this frame, so the first colour wins: a view that is both
  // focused and the focus root stays orange, and one that is also a next target is not redrawn in
  // blue.
  m_outlined.clear();
  CQXSceneNode* sceneRoot = GetPanelSceneRoot();

  // Drawn before the other outlines, so that the coloured ones lie on top of the grey. This pass
  // does not enter its views in m_outlined.
  if (m_outlineNonFocusables && sceneRoot != nullptr) OutlineTree(sceneRoot, NonFocusable);
  OutlineOnce(m_focused, kOrange);
  OutlineOnce(m_focusRoot, kLawnGreen);

  // Left, right, up, down, forward, reverse.
  static const int32_t kDirections[6] = {3, 2, 0, 1, 4, 5};
  CQXSceneNode* targets[6] = {};
  CQXFocusCandidateFilter filter;
  // The six targets are looked up even when their outlines are off, because the information box
  // lists their names.
  for (int i = 0; i < 6; ++i) {
    targets[i] = engine != nullptr ? engine->FindNextFocus(m_focused, kDirections[i], filter) : nullptr;
  }
  if (m_outlineNextItems) {
    // Entries 4 and 5 of kDirections are forward and reverse, entries 0 to 3 the four arrow
    // directions.
    const int first = m_tabFocus ? 4 : 0;
    const int last = m_tabFocus ? 6 : 4;
    for (int i = first; i < last; ++i) {
      OutlineOnce(targets[i], kBlue);
      DrawConnector(m_focused, targets[i], kDirections[i], kOrange);
    }
  }
  if (m_outlineFocusables && sceneRoot != nullptr) OutlineTree(sceneRoot, Focusable);
  m_informationText = CQXString();
  if (m_showNodeNames || m_showLegend) DrawInformationBox(targets);
  if (m_showFocusHistory) DrawHistory();
  m_batch->End();
  // The batch pointer is valid for the drawing helpers only between Begin and End.
  m_batch = nullptr;
}

// Walks the tree depth first and, for each view not yet outlined, finds the first reason why it
// cannot take the focus. The NonFocusable pass draws views that have a reason, in grey with its
// label; the Focusable pass draws those without one, in magenta. Streamable views get no outline
// themselves, but their children are still visited.
void CQXFocusWidget::OutlineTree(CQXSceneNode* node, Pass pass) {
  CQXDevPanel* panel = GetPanel();
  // The developer panel's own nodes are left out together with everything below them, so the tool
  // does not outline itself.
  if (panel != nullptr && node == panel->GetWidgetsView()) return;
  if (node->GetName().Contains(kQxDevPanelNameMark)) return;
  auto* view = dynamic_cast<CQXSceneView*>(node);
  if (view != nullptr && dynamic_cast<CQXStreamableView*>(view) == nullptr && m_outlined.count(view) == 0) {
    const char* reason = nullptr;
    const char* letter = nullptr;
    bool insideRoot = true;
    // Without a focus root no view is ruled out for lying outside it.
    if (m_focusRoot != nullptr) {
      insideRoot = false;
      for (CQXSceneNode* up = view->GetParent(); up != nullptr; up = up->GetParent()) {
        if (up == m_focusRoot) insideRoot = true;
      }
    }
    CQXFocusEngine* engine = GetFocusEngine();
    const uint32_t bits = engine != nullptr ? engine->GetEligibility(view) : 0;
    // The order of the tests matters, since a view can fail several at once and only the first
    // match is shown: one that is both outside the root and invisible is marked "R", not "V".
    if (!insideRoot) {
      reason = "Not in focus root";
      letter = "R";
    } else if ((bits & CQXFocusEngine::VIEW_INVISIBLE) != 0) {
      reason = "Invisible";
      letter = "V";
    } else if ((bits & CQXFocusEngine::VIEW_NOT_STAGED) != 0) {
      reason = "Unstaged";
      letter = "S";
    } else if ((bits & CQXFocusEngine::FOCUS_ENGINE_SPECIFIC) != 0) {
      reason = "Unknown";
      letter = "?";
    } else if ((bits & CQXFocusEngine::VIEW_NOT_FOCUSABLE) != 0 && !view->HasDefaultFocus()) {
      auto* button = dynamic_cast<CQXAbstractButtonView*>(view);
      if (button != nullptr && button->GetFocusInTimeline() == nullptr) {
        reason = "No FocusIn";
        letter = "T";
      } else {
        reason = "Not Focusable";
        letter = "F";
      }
    }
    if (pass == NonFocusable && reason != nullptr) {
      DrawViewOutline(view, kGray, CQXString(reason), CQXString(letter));
    } else if (pass == Focusable && reason == nullptr) {
      DrawViewOutline(view, kMagenta, CQXString(), CQXString());
    }
  }
  // An invisible node has been judged above, but its descendants are skipped, so a hidden subtree
  // yields one outline at most.
  if (!node->IsVisible()) return;
  for (size_t i = 0; i < node->GetChildCount(); ++i) OutlineTree(node->GetChild(static_cast<int32_t>(i)), pass);
}

void CQXFocusWidget::OutlineOnce(CQXSceneNode* view, const CQXColor& color) {
  if (view == nullptr || m_outlined.count(view) != 0) return;
  DrawViewOutline(view, color, CQXString(), CQXString());
  m_outlined.insert(view);
}

// Projects the four corners of the local box to the screen: a is the top left, b the top right, e
// the bottom left and d the bottom right.
void CQXFocusWidget::DrawViewOutline(CQXSceneNode* view, const CQXColor& color, const CQXString& label,
                                     const CQXString& shortLabel) {
  glm::vec3 o;
  glm::vec3 s;
  LocalBox(view, o, s);
  const glm::vec2 a = ToScreen(view, o);
  const glm::vec2 b = ToScreen(view, o + glm::vec3(s.x, 0.0f, 0.0f));
  const glm::vec2 e = ToScreen(view, o + glm::vec3(0.0f, s.y, 0.0f));
  const glm::vec2 d = ToScreen(view, o + s);
  // Edges that are straight to within half a pixel allow a plain rectangle; a rotated or skewed
  // view needs its four sides drawn one by one.
  const bool upright = std::fabs(a.x - e.x) < 0.5f && std::fabs(b.x - d.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f &&
                       std::fabs(e.y - d.y) < 0.5f;
  if (upright) {
    m_batch->DrawRectOutline(glm::vec4(a, d - a), color, CQXGeometryBatch::LineSolid, 2.0f);
  } else {
    m_batch->DrawLine(a, b, color, 2.0f, 10.0f, CQXGeometryBatch::LineSolid);
    m_batch->DrawLine(b, d, color, 2.0f, 10.0f, CQXGeometryBatch::LineSolid);
    m_batch->DrawLine(d, e, color, 2.0f, 10.0f, CQXGeometryBatch::LineSolid);
    m_batch->DrawLine(e, a, color, 2.0f, 10.0f, CQXGeometryBatch::LineSolid);
  }
  const glm::vec2 screen = ScreenSize();
  const bool onScreen = d.x >= 0.0f && d.y >= 0.0f && a.x <= screen.x && a.y <= screen.y;
  // A view off the screen gets an arrow at the screen's edge instead. Its centre is clamped to the
  // screen and the arrow points there from the middle: on a 1920 x 1080 screen a centre at (2500,
  // 540) becomes (1920, 540), with a line from (1919, 540) to it. The line is one pixel long and
  // mainly carries the arrow head.
  if (!onScreen) {
    glm::vec2 m = (a + d) * 0.5f;
    m.x = std::clamp(m.x, 0.0f, screen.x);
    m.y = std::clamp(m.y, 0.0f, screen.y);
    glm::vec2 u = m - screen * 0.5f;
    const float length = std::sqrt(u.x * u.x + u.y * u.y);
    // The length is zero when the clamped point is the middle of the screen, as it is without a
    // surface; dividing then would give NaN.
    if (length > 0.0f) u /= length;
    m_batch->DrawLine(m - u, m, color, 3.0f, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                      CQXGeometryBatch::CapNotchedArrow);
  }
  if (label.IsEmpty()) return;
  CQXString text = label;
  float width = static_cast<float>(text.GetLength()) * kGlyphWidth;
  // A label wider than the view is replaced by its letter. "Not in focus root" has 17 characters
  // and needs 17 * 9 = 153 pixels, so a view 100 pixels wide shows "R".
  if (d.x - a.x < width) {
    text = shortLabel;
    width = static_cast<float>(text.GetLength()) * kGlyphWidth;
  }
  m_batch->AddRect(glm::vec4(a.x, a.y, width, kLineHeight), kPanelBackground);
  m_batch->DrawText(text, a, 1.0f, color);
}

void CQXFocusWidget::DrawConnector(CQXSceneNode* focused, CQXSceneNode* target, int32_t direction,
                                   const CQXColor& color) {
  if (target == nullptr) return;
  // A point of a local box by fractions of its size: (0.5, 0) is the top centre.
  const auto anchor = [](CQXSceneNode* node, float fx, float fy) {
    glm::vec3 o;
    glm::vec3 s;
    LocalBox(node, o, s);
    return ToScreen(node, glm::vec3(o.x + s.x * fx, o.y + s.y * fy, o.z));
  };
  // Both tables are indexed by the engine's direction code, not by the position in Draw's targets:
  // 0 up, 1 down, 2 right, 3 left, 4 forward, 5 reverse. Going right, the line leaves the middle
  // of the right edge and ends at the middle of the target's left edge; forward runs from the
  // bottom right corner to the target's top left.
  static const float kFrom[6][2] = {{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.5f}, {0.0f, 0.5f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
  static const float kTo[6][2] = {{0.5f, 1.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {1.0f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  if (direction < 0 || direction > 5) return;
  const glm::vec2 start =
      focused != nullptr ? anchor(focused, kFrom[direction][0], kFrom[direction][1]) : glm::vec2(0.0f);
  const glm::vec2 end = anchor(target, kTo[direction][0], kTo[direction][1]);
  m_batch->DrawLine(start, end, color, 1.0f, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                    CQXGeometryBatch::CapOpenArrow);
}

// Builds one line with inline colour codes: the label in the given colour, the colon and name in
// white. For the focused view it begins "^950Focused^999: ". A null view reads "(None)" in dim
// grey.
CQXString CQXFocusWidget::FormatNamesLine(const char* label, CQXSceneNode* view, const CQXColor& color) const {
  std::string line = "^" + std::to_string(ColourDigit(color.GetRed())) + std::to_string(ColourDigit(color.GetGreen())) +
                     std::to_string(ColourDigit(color.GetBlue()));
  line += label;
  line += "^999: ";
  const CQXString name = m_showParentsNames ? GetNodeLabel(view, true) : GetNodeLabelWithClass(view);
  if (view == nullptr) line += "^444";
  line += name.GetStdString();
  line += "\n";
  return CQXString(line);
}

// The line count is kept by hand and has to match the line breaks added to the text, because the
// box height and its place at the bottom of the screen follow from it. Names and legend together
// make 8 + 1 + 6 = 15 lines, or 240 pixels, so on a screen 1080 high the box starts at 840.
void CQXFocusWidget::DrawInformationBox(CQXSceneNode* const* targets) {
  CQXString text;
  int lines = 0;
  if (m_showNodeNames) {
    text.Append(FormatNamesLine("Focused", m_focused, kOrange));
    text.Append(FormatNamesLine("Focus Root", m_focusRoot, kLawnGreen));
    text.Append(FormatNamesLine("Right", targets[1], kDeepSkyBlue));
    text.Append(FormatNamesLine("Left", targets[0], kDeepSkyBlue));
    text.Append(FormatNamesLine("Up", targets[2], kDeepSkyBlue));
    text.Append(FormatNamesLine("Down", targets[3], kDeepSkyBlue));
    text.Append(FormatNamesLine("Forward", targets[4], kViolet));
    text.Append(FormatNamesLine("Reverse", targets[5], kViolet));
    lines += 8;
  }
  if (m_showLegend) {
    if (m_showNodeNames) {
      text.Append("\n");
      lines += 1;
    }
    for (const char* line : kLegend) text.Append(line);
    lines += 6;
  }
  CQXDevPanel* panel = GetPanel();
  // With the HUD enabled the box grows by one empty line at the bottom, which lifts the text by
  // one line.
  if (panel != nullptr && panel->GetApp() != nullptr && panel->GetApp()->IsHUDEnabled()) lines += 1;
  const glm::vec2 screen = ScreenSize();
  const float height = kLineHeight * static_cast<float>(lines);
  const glm::vec2 corner(screen.x - kPanelWidth, screen.y - height);
  m_batch->AddRect(glm::vec4(corner, kPanelWidth, height), kPanelBackground);
  m_batch->DrawText(text, corner, 1.0f, kWhite);
  m_informationText = text;
}

void CQXFocusWidget::DrawHistory() {
  const glm::vec2 screen = ScreenSize();
  // The background has room for a full history, however few entries there are.
  m_batch->AddRect(glm::vec4(screen.x - kPanelWidth, 0.0f, kPanelWidth, kLineHeight * kHistoryLength),
                   kPanelBackground);
  const size_t count = m_history.size();
  for (size_t i = 0; i < count; ++i) {
    const HistoryEntry& entry = m_history[i];
    CQXColor color = entry.color;
    // Entries run from the oldest at the top to the newest and grow more opaque: five of them get
    // 0.25, 0.4375, 0.625, 0.8125 and 1. A single entry is drawn opaque, which also avoids
    // dividing by zero.
    const float alpha = count > 1 ? 0.25f + 0.75f * static_cast<float>(i) / static_cast<float>(count - 1) : 1.0f;
    color.SetAlpha(alpha);
    m_batch->DrawText(m_showParentsNames ? entry.textWithParents : entry.text,
                      glm::vec2(screen.x - kPanelWidth, kLineHeight * static_cast<float>(i)), 1.0f, color);
  }
}
