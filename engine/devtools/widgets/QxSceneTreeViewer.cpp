/*
 * Walks the staged scenes depth first and gives each node a line number, drawing just the lines
 * inside a window that Update places around the selection. Keys and the wheel move a line number,
 * not a node; Draw finds which node sits on that line, emits it and then paints its details.
 * Update should therefore run before Draw, and collapsing acts on the node found by the last Draw.
 * The batch pointer is set for the length of Draw, and the private drawing methods depend on it.
 */
#include "devtools/widgets/QxSceneTreeViewer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetManager.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxAABB.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"

namespace {

const CQXColor kViewerLineWhite(1.0f, 1.0f, 1.0f, 1.0f);
const CQXColor kViewerLineRed(1.0f, 0.0f, 0.0f, 1.0f);
const CQXColor kViewerLineGrey(0.5f, 0.5f, 0.5f, 1.0f);
const CQXColor kViewerSelectionYellow(1.0f, 1.0f, 0.0f, 1.0f);
const CQXColor kViewerAncestorMagenta(1.0f, 0.0f, 1.0f, 1.0f);
const CQXColor kViewerScreenShade(0.0f, 0.0f, 0.0f, 0.5f);

constexpr uint32_t kViewerClearColorAndDepth = 0x3;
// Matrix blocks to the right of the local and world ones start after this many characters.
const std::string kViewerRightColumn(47, ' ');

const char* ViewerRenderTargetTypeName(int32_t type) {
  switch (type) {
    case 1:
      return "SCREEN";
    case 2:
      return "OFFSCREEN_COLOR_ONLY";
    case 3:
      return "OFFSCREEN_DEPTH_ONLY";
    case 4:
      return "OFFSCREEN_COLOR_AND_DEPTH";
    default:
      return "???";
  }
}

// Dim yellow for a zero, yellow otherwise; one digit, eight characters wide.
std::string ViewerMatrixElement(float value) {
  std::ostringstream out;
  // setw affects the next output only, so it stands right before the value and the colour code
  // does not count: 1.0 becomes "^990" plus five spaces and "1.0". A value of 0.04 also prints as
  // 0.0 but keeps the bright colour, which tells it from a true zero.
  out << (std::fabs(value) <= FLT_EPSILON ? "^550" : "^990") << std::fixed << std::setprecision(1) << std::setw(8)
      << value;
  return out.str();
}

// glm indexes the column first, so each text row is one matrix column, and the translation of an
// ordinary transform appears in the fourth row.
std::string ViewerMatrixRow(const glm::mat4& m, int column) {
  std::string row;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) row += ",";
    row += ViewerMatrixElement(m[column][i]);
  }
  return row;
}

// The four storage-order rows of m after label, rows two to four after indent.
std::string ViewerMatrixBlock(const std::string& label, const std::string& indent, const glm::mat4& m) {
  std::string block = label + ViewerMatrixRow(m, 0);
  for (int column = 1; column < 4; ++column) block += "\n" + indent + ViewerMatrixRow(m, column);
  return block;
}

}  // namespace

CQXSceneTreeViewer::CQXSceneTreeViewer(CQXSceneManager* sceneManager) : m_sceneManager(sceneManager) {}

CQXSceneTreeViewer::~CQXSceneTreeViewer() = default;

void CQXSceneTreeViewer::SetEnabled(bool enabled) {
  m_enabled = enabled;
  if (!enabled) return;
  // Switching off returns earlier and keeps both lists, as the tree may still be drawn. They are
  // cleared before the manager is tested, so a viewer without one ends up with an empty tree.
  m_collapsed.clear();
  m_scenes.clear();
  if (m_sceneManager == nullptr) return;
  for (CQXSceneNode* scene : m_sceneManager->GetStagedScenes()) m_scenes.push_back(scene->GetProxy());
}

CQXSceneNode* CQXSceneTreeViewer::GetSelectedNode() const {
  return m_selectedNode ? m_selectedNode->GetNode() : nullptr;
}

bool CQXSceneTreeViewer::IsCollapsed(const CQXSceneNode* node) const {
  // The set compares proxy pointers, so this relies on a node handing out the same proxy each
  // time.
  return node != nullptr && m_collapsed.count(node->GetProxy()) != 0;
}

bool CQXSceneTreeViewer::Update() {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  const int32_t height = surface != nullptr ? surface->GetHeight() : 0;
  const int32_t lines = std::max(0, static_cast<int32_t>(static_cast<float>(height) * 0.0625f) - kReservedLines);
  const int32_t half = lines / 2;
  m_firstLine = m_selection > half ? static_cast<uint32_t>(m_selection - half) : 0u;
  m_lastLine = m_firstLine + static_cast<uint32_t>(lines);
  return true;
}

void CQXSceneTreeViewer::HandleKeyEvent(const CQXKeyEvent& event) {
  if (event.GetType() != CQXEvent::KeyDown) return;
  const CQXKeyEvent::KeyCode code = event.m_eKeyCode;
  // Tested before the enabled flag, otherwise F2 could not switch a disabled viewer back on.
  if (code == CQXKeyEvent::F2) {
    SetEnabled(!m_enabled);
    return;
  }
  if (!m_enabled) return;
  switch (code) {
    case CQXKeyEvent::ArrowDown:
      // There is no upper limit here, since the line count is known only after a walk. Draw pulls
      // an overshoot back to the last line; the frame that does so has no selected node.
      ++m_selection;
      break;
    case CQXKeyEvent::ArrowUp:
      m_selection = std::max(0, m_selection - 1);
      break;
    case CQXKeyEvent::PageDown:
      m_selection += static_cast<int32_t>(kPageLines);
      break;
    case CQXKeyEvent::PageUp:
      m_selection = std::max(0, m_selection - static_cast<int32_t>(kPageLines));
      break;
    case CQXKeyEvent::ArrowLeft:
      // Acts on the node of the last drawn frame and does nothing if there is none. Inserting a
      // node twice has no effect.
      if (CQXSceneNode* node = GetSelectedNode()) m_collapsed.insert(node->GetProxy());
      break;
    case CQXKeyEvent::ArrowRight:
      if (CQXSceneNode* node = GetSelectedNode()) m_collapsed.erase(node->GetProxy());
      break;
    default:
      break;
  }
}

void CQXSceneTreeViewer::HandleWheel(int32_t z, CQXEvent::Type type) {
  if (!m_enabled || type != CQXEvent::ActionWheel) return;
  // Only the sign counts: a z of -3 moves one line, just as -1 does.
  if (z < 0) {
    ++m_selection;
  } else if (z > 0) {
    m_selection = std::max(0, m_selection - 1);
  }
}

void CQXSceneTreeViewer::Draw() {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  m_screen = surface != nullptr
                 ? glm::vec2(static_cast<float>(surface->GetWidth()), static_cast<float>(surface->GetHeight()))
                 : glm::vec2(0.0f);
  // Starts the pen above the screen so that the first window line lands at y 16. With m_firstLine
  // at 13 the pen begins at -192, and thirteen lines of 16 bring it to 16.
  glm::vec2 pen(kIndent, kLineHeight - kLineHeight * static_cast<float>(m_firstLine));
  m_batch = CQXGeometryBatch::GetInstance();
  m_batch->Begin();
  m_batch->AddRect(glm::vec4(0.0f, 0.0f, m_screen.x, m_screen.y), kViewerScreenShade);
  m_lineCounter = 0;
  // Cleared before the walk, so it stays null unless the selected line is reached, and
  // DrawNodeLine emits again in every frame.
  m_selectedNode.reset();
  m_drawnLines.clear();
  for (const std::shared_ptr<CQXSceneNodeProxy>& proxy : m_scenes) {
    CQXSceneNode* scene = proxy->GetNode();
    // Skips scenes that have gone and those marked as the developer panel's own. They take no line
    // number.
    if (scene == nullptr || scene->GetName().Contains(kQxDevPanelNameMark)) continue;
    DrawNodeLine(scene, pen, true);
  }
  // Without the test for zero lines, the unsigned subtraction would wrap around.
  if (m_lineCounter > 0) m_selection = std::min(m_selection, static_cast<int32_t>(m_lineCounter - 1));
  if (CQXSceneNode* selected = GetSelectedNode()) DrawSelectionDetails(selected);
  m_batch->End();
  m_batch = nullptr;
}

// Numbers the node, draws it if it is in the window, then recurses into its children. Lines
// outside the window are still counted and still move the pen, which keeps numbering and positions
// right and makes m_lineCounter the total.
void CQXSceneTreeViewer::DrawNodeLine(CQXSceneNode* node, glm::vec2& pen, bool parentVisible) {
  const uint32_t line = m_lineCounter;
  // Passed down to the children, so everything below a hidden or fully transparent node is grey
  // too.
  const bool visible = parentVisible && node->IsVisible() && node->GetOpacity() > 0.0f;
  const bool collapsed = IsCollapsed(node);
  if (line >= m_firstLine && line <= m_lastLine) {
    const std::shared_ptr<CQXRenderTarget> target = node->GetRenderTarget();
    CQXColor colour = kViewerLineWhite;
    if (target != nullptr && target->IsClearFlagSet(kViewerClearColorAndDepth)) colour = kViewerLineRed;
    // The later assignment wins: grey replaces red, and the selection's yellow replaces both.
    if (!visible) colour = kViewerLineGrey;
    CQXString text;
    if (static_cast<int64_t>(line) == m_selection) {
      colour = kViewerSelectionYellow;
      if (m_selectedNode != node->GetProxy()) {
        m_selectedNode = node->GetProxy();
        // Listeners run in the middle of the walk and the node is used again right after, so they
        // must not destroy it or rearrange its branch.
        Emit(node);
      }
      m_batch->AddRect(glm::vec4(pen.x - 12.0f, pen.y + 3.0f, 9.0f, 9.0f), kViewerSelectionYellow);
      text = BuildSelectedLineText(node);
    } else {
      text = CQXString(node->GetRuntimeTypeInfo()->GetName().GetStdString() + "<" +
                       std::to_string(static_cast<uint64_t>(node->GetUniqueNumber())) + ">^599 " +
                       node->GetName().GetStdString());
    }
    if (collapsed) text.Append("^090  <COLLAPSED>");
    m_batch->DrawText(text, pen, 1.0f, colour);
    m_drawnLines.push_back(text);
  }
  ++m_lineCounter;
  pen.y += kLineHeight;
  // Returns before the children are counted, so the lines after a collapsed branch move up and its
  // nodes cannot be selected.
  if (collapsed) return;
  pen.x += kIndent;
  for (size_t i = 0; i < node->GetChildCount(); ++i) {
    CQXSceneNode* child = node->GetChild(static_cast<int32_t>(i));
    if (child == nullptr || child->GetName().Contains(kQxDevPanelNameMark)) continue;
    DrawNodeLine(child, pen, visible);
  }
  // The pen is shared by reference: y keeps growing over the whole walk, while x must be restored
  // for the next sibling.
  pen.x -= kIndent;
}

CQXString CQXSceneTreeViewer::BuildSelectedLineText(CQXSceneNode* node) const {
  std::ostringstream out;
  out << node->GetRuntimeTypeInfo()->GetName().GetStdString() << "<" << static_cast<uint64_t>(node->GetUniqueNumber())
      << ">: " << node->GetName().GetStdString() << "  LO:" << node->GetOpacity()
      << "  CO:" << node->GetCompositeOpacity();
  // A node that is visible itself but not in the composite sense must be hidden by something above
  // it.
  if (!node->IsCompositeVisible()) out << (node->IsVisible() ? "  Ancestor Hidden" : "  Hidden");
  if (const std::shared_ptr<CQXRenderTarget> target = node->GetRenderTarget()) {
    const CQXViewport& viewport = target->GetViewport();
    out << "  RT:" << ViewerRenderTargetTypeName(target->GetType()) << "  VP(" << viewport.x << "," << viewport.y << ","
        << viewport.width << "," << viewport.height << ")";
    if (target->IsClearFlagSet(kViewerClearColorAndDepth)) {
      const CQXColor& clear = target->GetClearColor();
      out << "  CC(" << clear.GetRed() << "," << clear.GetGreen() << "," << clear.GetBlue() << "," << clear.GetAlpha()
          << ")";
    }
  }
  out << "^555  " << static_cast<const void*>(node);
  return CQXString(out.str());
}

void CQXSceneTreeViewer::DrawSelectionDetails(CQXSceneNode* node) {
  // Packs the screen bounds as x, y, width and height, so z and w below are the width and height.
  const auto rectOf = [](CQXSceneNode* n) {
    const CQXAABB box = CQXInspectorWidget::GetNodeScreenBounds(n);
    const glm::vec3 size = box.GetMax() - box.GetMin();
    return glm::vec4(box.GetMin().x, box.GetMin().y, size.x, size.y);
  };
  for (CQXSceneNode* up = node->GetParent(); up != nullptr; up = up->GetParent()) {
    m_batch->DrawRectOutline(rectOf(up), kViewerAncestorMagenta, CQXGeometryBatch::LineSolid, 1.0f);
  }
  const glm::vec4 box = rectOf(node);
  m_batch->DrawRectOutline(box, kViewerSelectionYellow, CQXGeometryBatch::LineSolid, 1.0f);

  const float centreX = box.x + box.z * 0.5f;
  // Screen y grows downwards. A box at y -50 with height 40 ends at -10, above the screen, and
  // gets the upward arrow; one starting at or below the screen height gets the downward one. A box
  // that is off to the side gets none.
  if (box.y + box.w <= 0.0f) {
    DrawOffScreenArrow(centreX, true);
  } else if (box.y >= m_screen.y) {
    DrawOffScreenArrow(centreX, false);
  }

  if (CQXTransform* transform = node->GetTransform()) {
    const glm::vec3 pivot = CQXSceneNodeUtility::LocalToScreenSpace(node, transform->GetPivot(), false);
    m_batch->AddRect(glm::vec4(pivot.x - 1.0f, pivot.y - 20.0f, 2.0f, 40.0f), kViewerSelectionYellow);
    m_batch->AddRect(glm::vec4(pivot.x - 20.0f, pivot.y - 1.0f, 40.0f, 2.0f), kViewerSelectionYellow);
  }

  std::ostringstream size;
  size << std::fixed << std::setprecision(1) << box.z << " x " << box.w;
  // The offset of 10.4 is one line of 16 at scale 0.65, which puts the text directly above the
  // box. It gives the size on screen, while DrawMatrixBlocks prints the node's own size.
  m_batch->DrawText(CQXString(size.str()), glm::vec2(box.x, box.y - 10.4f), 0.65f, kViewerSelectionYellow);

  DrawMatrixBlocks(node);
}

void CQXSceneTreeViewer::DrawOffScreenArrow(float centreX, bool up) {
  // The arrow reaches 5 to each side of x, so a margin of 10 keeps it fully visible: on a 1920
  // wide screen a centre of 2500 becomes 1910. On a screen narrower than 20 the lower bound wins.
  const float x = std::max(10.0f, std::min(centreX, m_screen.x - 10.0f));
  const float h = m_screen.y;
  const glm::vec4 rects[2][5] = {
      {{x - 1.0f, 0.0f, 2.0f, 20.0f},
       {x - 3.0f, 2.0f, 2.0f, 2.0f},
       {x + 1.0f, 2.0f, 2.0f, 2.0f},
       {x - 5.0f, 4.0f, 2.0f, 2.0f},
       {x + 3.0f, 4.0f, 2.0f, 2.0f}},
      {{x - 1.0f, h - 20.0f, 2.0f, 20.0f},
       {x - 3.0f, h - 4.0f, 2.0f, 2.0f},
       {x + 1.0f, h - 4.0f, 2.0f, 2.0f},
       {x - 5.0f, h - 6.0f, 2.0f, 2.0f},
       {x + 3.0f, h - 6.0f, 2.0f, 2.0f}},
  };
  for (const glm::vec4& rect : rects[up ? 0 : 1]) m_batch->AddRect(rect, kViewerSelectionYellow);
}

void CQXSceneTreeViewer::DrawMatrixBlocks(CQXSceneNode* node) {
  // Four rows of 16 take 64, so the world block fills the bottom and the local one ends a row
  // above it. At height 1080 the local block starts at 936, and the tree's last line ends at 912.
  const float localY = m_screen.y - 144.0f;
  const float worldY = m_screen.y - 64.0f;
  const std::string labelIndent(7, ' ');
  m_batch->DrawText(CQXString(ViewerMatrixBlock("Local: ", labelIndent, node->GetLocalMatrix())),
                    glm::vec2(0.0f, localY), 1.0f, kViewerSelectionYellow);
  m_batch->DrawText(CQXString(ViewerMatrixBlock("World: ", labelIndent, node->GetWorldMatrix())),
                    glm::vec2(0.0f, worldY), 1.0f, kViewerSelectionYellow);
  const glm::vec3 size = node->GetSize();
  // A matrix block is 42 characters wide: a label of 7, four numbers of 8 and three commas. The 47
  // spaces therefore leave five blank between it and this column.
  const std::string sizeLine = kViewerRightColumn + "Size:  " + ViewerMatrixElement(size.x) + "," +
                               ViewerMatrixElement(size.y) + "," + ViewerMatrixElement(size.z);
  m_batch->DrawText(CQXString(sizeLine), glm::vec2(0.0f, localY), 1.0f, kViewerSelectionYellow);
  if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
    m_batch->DrawText(
        CQXString(ViewerMatrixBlock(kViewerRightColumn + "Mesh:  ", kViewerRightColumn, mesh->GetMatrix())),
        glm::vec2(0.0f, worldY), 1.0f, kViewerSelectionYellow);
  }
}
