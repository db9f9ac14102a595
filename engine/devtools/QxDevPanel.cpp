/*
 * Runs the developer panel: a list of widgets sliding in from the left, with a sub-panel beside it
 * for the items of the widget being configured. Widgets can be added before any view exists; the
 * first Open builds the views and the scene for the widgets, and later calls reuse them. After
 * that the frame calls Update and Draw, while clicks on rows arrive by index and go to the widget
 * at that index. The state is shared through m_priv, where widgets and itemViews run in parallel.
 * Closing is finished by animation callbacks, so the open flags outlast the call that starts the
 * slide.
 */
#include "devtools/QxDevPanel.h"

#include <sys/types.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/vec3.hpp>

#include "animation/QxTimeInterpolator.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxTextureFactory.h"
#include "devtools/QxDevPanelPriv.h"
#include "devtools/QxDevPanelViews.h"
#include "devtools/widgets/QxAssetsViewerWidget.h"
#include "devtools/widgets/QxConsoleWidget.h"
#include "devtools/widgets/QxDeviceInformationWidget.h"
#include "devtools/widgets/QxFPSWidget.h"
#include "devtools/widgets/QxFileExplorerWidget.h"
#include "devtools/widgets/QxFocusWidget.h"
#include "devtools/widgets/QxHudWidget.h"
#include "devtools/widgets/QxInspectorWidget.h"
#include "devtools/widgets/QxMagnetsWidget.h"
#include "devtools/widgets/QxOutliningWidget.h"
#include "devtools/widgets/QxOverdrawWidget.h"
#include "devtools/widgets/QxPlayerWidget.h"
#include "devtools/widgets/QxProfilerWidget.h"
#include "devtools/widgets/QxRendererWidget.h"
#include "devtools/widgets/QxSceneTreeViewerWidget.h"
#include "devtools/widgets/QxSignalWidget.h"
#include "devtools/widgets/QxTimeWidget.h"
#include "devtools/widgets/QxVirtualMouseWidget.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "foundation/value/QxAny.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxSurface.h"
#include "layout/QxStackLayout.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoList.h"
#include "overlay/geo/QxGeoScene.h"
#include "overlay/geo/QxGeoView.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"

namespace {

// The manager refuses a second scene of this name, so a panel that finds it taken has no widgets
// view.
constexpr const char* kSceneName = "DevPanel";
constexpr float kRowHeight = 100.0f;
// Narrower than a row, which spans kPanelWidth; the list background and the headers use the same
// width to line up with the item buttons.
constexpr float kItemButtonWidth = 520.0f;

const CQXColor kTransparent(0.0f, 0.0f, 0.0f, 0.0f);
const CQXColor kPanelBlack(0.0f, 0.0f, 0.0f, 0.75f);
const CQXColor kRowBlack(0.0f, 0.0f, 0.0f, 0.5f);

// The opening sequences. Sequences are matched by key code only (every character key is
// Alphanumeric), so they are built from keys a remote, a keyboard or a gamepad sends by code.
const uint8_t kSequenceArrows[] = {CQXKeyEvent::ArrowUp,   CQXKeyEvent::ArrowUp,    CQXKeyEvent::ArrowDown,
                                   CQXKeyEvent::ArrowDown, CQXKeyEvent::ArrowLeft,  CQXKeyEvent::ArrowRight,
                                   CQXKeyEvent::ArrowLeft, CQXKeyEvent::ArrowRight, CQXKeyEvent::Enter};
const uint8_t kSequenceColours[] = {CQXKeyEvent::Red, CQXKeyEvent::Green, CQXKeyEvent::Yellow, CQXKeyEvent::Blue,
                                    CQXKeyEvent::Enter};
const uint8_t kSequenceGamepad[] = {CQXKeyEvent::GamepadSelect, CQXKeyEvent::GamepadSelect, CQXKeyEvent::GamepadStart};
const uint8_t kSequenceInfo[] = {CQXKeyEvent::Info, CQXKeyEvent::Info, CQXKeyEvent::Info, CQXKeyEvent::Enter};
const uint8_t kSequenceF12[] = {CQXKeyEvent::F12, CQXKeyEvent::F12};
const uint8_t kSequenceMedia[] = {CQXKeyEvent::MediaRewind, CQXKeyEvent::MediaFastForward, CQXKeyEvent::MediaRewind,
                                  CQXKeyEvent::MediaFastForward};

// The logo shown in the panel's header: a one-bit 128 × 128 picture with a transparent background.
const uint8_t kLogoPng[] = {
#include "QxDevPanelLogo.inc"
};

// One curve for the slides of both the list and the sub-panel.
CQXTimeInterpolator* SlideInterpolator() { return CQXInterpolateQuadEaseInEaseOut::GetShared(); }

}  // namespace

using qx::devpanel::GetSurfaceSize;
using qx::devpanel::kTag;
using qx::devpanel::TakesInput;

// ---- Construction ----

CQXDevPanel::CQXDevPanel(CQXSceneManager* sceneManager, CQXApp* app)
    : m_priv(std::make_unique<CQXDevPanelPriv>(sceneManager, app)) {
  // sizeof gives the number of keys because the codes are stored as single bytes: 9 for this
  // sequence. A wider element type would need a division.
  m_priv->AddSequence(kSequenceArrows, sizeof(kSequenceArrows));
  m_priv->AddSequence(kSequenceColours, sizeof(kSequenceColours));
  m_priv->AddSequence(kSequenceGamepad, sizeof(kSequenceGamepad));
  m_priv->AddSequence(kSequenceInfo, sizeof(kSequenceInfo));
  m_priv->AddSequence(kSequenceF12, sizeof(kSequenceF12));
  m_priv->AddSequence(kSequenceMedia, sizeof(kSequenceMedia));
}

CQXDevPanel::~CQXDevPanel() {
  // The Geo views and the widgets must not call back into a panel that is going away.
  CQXSignalHandler::DisconnectAll();
  // Widgets first: a widget showing a scene view takes it out of the widgets view, which lives in
  // the "DevPanel" scene.
  m_priv->widgets.clear();
  // The manager hands the scene back and the reset destroys it. The widgets view lives below the
  // main view and goes with it, so both plain pointers are cleared afterwards.
  if (m_priv->mainView != nullptr && m_priv->sceneManager != nullptr) {
    std::unique_ptr<CQXSceneNode> scene = m_priv->sceneManager->RemoveScene(m_priv->mainView);
    scene.reset();
  }
  m_priv->mainView = nullptr;
  m_priv->widgetsView = nullptr;
}

// Both sizes are 0 without a surface, so callers that ignore the result still read defined values.
bool qx::devpanel::GetSurfaceSize(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return false;
  width = surface->GetWidth();
  height = surface->GetHeight();
  return width > 0 && height > 0;
}

// ---- Back button ----

bool CQXDevPanel::OnBackButtonPressed() {
  // One press closes one level: first the sub-panel, then, once its slide has ended and cleared
  // subPanelOpen, the panel. False means there was nothing to close.
  if (m_priv->subPanelOpen) {
    CloseSubPanel();
    return true;
  }
  if (IsOpen()) {
    Close();
    return true;
  }
  return false;
}

// ---- Frame ----

bool CQXDevPanel::Update(bool* stop) {
  // Until the views are built, widgets are neither updated nor drawn.
  if (m_priv->rootScene == nullptr) return false;
  bool widgetsRequest = false;
  // Goes through all widgets that take input, even after one has asked for a redraw, so none
  // misses its update.
  for (const std::unique_ptr<CQXDevWidget>& widget : m_priv->widgets) {
    if (TakesInput(widget.get()) && widget->Update(stop)) widgetsRequest = true;
  }
  const bool open = IsOpen();
  // An open panel withdraws a stop, whether a widget set it or the caller passed it in.
  if (stop != nullptr && *stop && open) *stop = false;
  const bool request = open || widgetsRequest;
  // Asks for one more frame after the last request, so that the picture is drawn once without the
  // panel. Requests of yes, yes, no, no give yes, yes, yes, no.
  const bool result = request || m_priv->lastRedrawRequest;
  m_priv->lastRedrawRequest = request;
  return result;
}

void CQXDevPanel::Draw() {
  if (m_priv->rootScene == nullptr) return;
  // The slides run on the engine clock, so the duration is scaled with it: at a dilation of 0.5,
  // 500 ms become 250 engine ms, which still last half a second.
  if (m_priv->rootScene->visible) {
    // Slides take half a second of real time whatever the engine clock's dilation.
    m_priv->animationDuration =
        static_cast<uint64_t>(static_cast<float>(kAnimationDurationMs) * QxGetFrameworkTime().GetTimeDilation());
  }
  for (const std::unique_ptr<CQXDevWidget>& widget : m_priv->widgets) {
    if (TakesInput(widget.get())) widget->Draw();
  }
  // Done on each draw, before the views go into the batch, so a resized surface gets its new scale
  // in the same frame.
  UpdateScale();
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  // Without a batch just the panel's own views are missing; the widgets have drawn by now.
  if (batch == nullptr) return;
  batch->Begin();
  m_priv->rootScene->Draw(*batch);
  batch->End();
}

// Measures the width against one and a half times the height, so a wide, low surface is judged by
// its height. 1920 × 1080 gives 1620 and scale 1; 1024 × 576 gives 864 and 0.75; 3840 × 2160 gives
// 3240 and 2. Exactly 1080 and 2160 both belong to scale 1.
float CQXDevPanel::ScaleForSurface(int32_t width, int32_t height) {
  const float shorter = std::min(static_cast<float>(width), 1.5f * static_cast<float>(height));
  // A size that is zero or negative counts as 0, since converting a negative float to an unsigned
  // integer is undefined; the result is then the smallest scale.
  const uint32_t m = shorter > 0.0f ? static_cast<uint32_t>(shorter) : 0u;
  if (m < 810) return 0.5f;
  if (m < 1080) return 0.75f;
  if (m <= 2160) return 1.0f;
  return 2.0f;
}

void CQXDevPanel::UpdateScale() {
  if (m_priv->rootScene == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  GetSurfaceSize(width, height);
  const float scale = ScaleForSurface(width, height);
  // Sets the scale just when it differs, so frames with an unchanged surface leave the scene
  // alone.
  if (std::fabs(scale - m_priv->rootScene->GetScale()) >= FLT_EPSILON) m_priv->rootScene->SetScale(scale);
}

// Stays true during the closing slide, as OnListHidden clears the flag at its end.
bool CQXDevPanel::IsOpen() const { return m_priv->rootScene != nullptr && m_priv->open; }

// A closed panel still counts when one of its widgets takes input, since Draw draws that widget.
bool CQXDevPanel::DrawsOverFrame() const {
  if (IsOpen()) return true;
  for (const std::unique_ptr<CQXDevWidget>& widget : m_priv->widgets) {
    if (TakesInput(widget.get())) return true;
  }
  return false;
}

bool CQXDevPanel::IsSubPanelOpen() const { return IsOpen() && m_priv->subPanelOpen; }

void CQXDevPanel::Open() {
  // Also returns during a closing slide, because IsOpen is still true then.
  if (IsOpen()) return;
  if (m_priv->rootScene == nullptr) {
    InitializeViews();
    if (m_priv->rootScene == nullptr) return;
  }
  m_priv->rootScene->visible = true;
  CQXGeoView& container = *m_priv->slidingContainer;
  // Starts one panel width left of the edge, so the list is out of view when the slide begins.
  container.SetPosition(glm::vec2(-static_cast<float>(kPanelWidth), container.GetPosition().y));
  // Close leaves OnListHidden connected. Without this, the end of the opening slide would hide the
  // panel again.
  container.AnimationCompleted.Disconnect(*this, &CQXDevPanel::OnListHidden);
  container.AnimateProperty(CQXGeoView::PositionX, CQXAny(0.0f), m_priv->animationDuration, SlideInterpolator());

  // Drops what is left of an earlier configuration. configuringWidget must be null before
  // RefreshList, which uses it to choose the configure buttons: with null, all configurable
  // widgets show theirs.
  m_priv->subPanelContainer->visible = false;
  m_priv->configuringWidget = nullptr;
  RefreshList();
  m_priv->open = true;
  // Listens for the back button from here until Close is called, not until the closing slide ends.
  CQXBackButtonHandler::AddListener(this);
}

void CQXDevPanel::Close() {
  if (!IsOpen()) return;
  // Called even when no sub-panel is showing; it also tells the configured widget that its
  // configuration is over.
  CloseSubPanel();
  CQXGeoView& container = *m_priv->slidingContainer;
  container.AnimateProperty(CQXGeoView::PositionX, CQXAny(-static_cast<float>(kPanelWidth)), m_priv->animationDuration,
                            SlideInterpolator());
  // The scene stays visible during the slide; OnListHidden hides it and clears the open flag when
  // the slide completes.
  container.AnimationCompleted.Connect(*this, &CQXDevPanel::OnListHidden);
  CQXBackButtonHandler::RemoveListener(this);
}

void CQXDevPanel::Toggle() {
  if (IsOpen()) {
    Close();
  } else {
    Open();
  }
}

void CQXDevPanel::OnListHidden() {
  if (m_priv->rootScene != nullptr) m_priv->rootScene->visible = false;
  m_priv->open = false;
}

// The end of the sub-panel's slide. Until then subPanelOpen stays true, so a configure click or a
// back press in between goes to CloseSubPanel again.
void CQXDevPanel::OnSubPanelHidden() {
  if (m_priv->subPanelContainer != nullptr) m_priv->subPanelContainer->visible = false;
  m_priv->subPanelOpen = false;
}

// ---- Views ----

void CQXDevPanel::InitializeViews() {
  // A second run would build another set of views and add the event filter again.
  if (m_priv->rootScene != nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Already initialized.");
    return;
  }
  if (m_priv->logoTexture == nullptr) {
    CQXImageAssetLoadParams params;
    params.SetColorMode(CQXImageAssetLoadParams::RGBA4444);
    // May yield null; the header is then built with a null texture, as the sub-panel's header is
    // on purpose.
    m_priv->logoTexture = CQXTextureFactory::CreateTextureFromBitmap(kLogoPng, sizeof(kLogoPng), &params);
    if (m_priv->logoTexture != nullptr) {
      m_priv->logoTexture->SetName(CQXString(kQxDevPanelNameMark) + "_Logo");
      m_priv->logoTexture->SetHardwareOption(1);
      IQXAssetServices* services = IQXAssetServices::GetInstance();
      CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
      if (manager != nullptr) manager->AddAsset(m_priv->logoTexture);
      // Uploaded now, as the geometry batch loads its font: the header draws it in the first frame.
      if (m_priv->logoTexture->EnsureGPUObject()) {
        // Processed on the spot instead of being queued, so the upload happens within this call.
        CQXGPULoadBufferEvent load(m_priv->logoTexture->GetGPUObject(),
                                   std::weak_ptr<IQXHardwareAsset>(m_priv->logoTexture));
        load.Process();
      }
    }
  }
  // The widgets come before the rows. widgetList is still null here, so AddWidget makes no rows,
  // and the loop further down makes one per widget.
  if (!m_priv->defaultWidgetsAdded) AddDefaultWidgets();
  CreateWidgetScene();

  CQXDevPanelPriv& p = *m_priv;
  p.rootScene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  p.rootScene->layoutFlags = CQXGeoView::FillHeight | CQXGeoView::FillWidth;
  p.rootScene->backgroundColor = kTransparent;
  // Hidden until Open has put the container at its starting position.
  p.rootScene->visible = false;

  // A click anywhere outside the panel's views closes it.
  auto backdrop = std::make_shared<CQXGeoButton>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  backdrop->layoutFlags = CQXGeoView::FillHeight | CQXGeoView::FillWidth;
  backdrop->backgroundColor = kTransparent;
  backdrop->highlightColor = kTransparent;
  // Keeps the key focus off a button that cannot be seen.
  backdrop->focusState = CQXGeoView::NotFocusable;
  backdrop->Clicked.Connect(*this, &CQXDevPanel::Close);
  p.rootScene->AddChild(backdrop);

  const float panelWidth = static_cast<float>(kPanelWidth);
  const float subPanelWidth = static_cast<float>(kSubPanelWidth);
  // Wide enough for the list and the sub-panel side by side. Both sit inside it, so moving this
  // one view slides the whole panel.
  p.slidingContainer = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), glm::vec2(panelWidth + subPanelWidth, 0.0f));
  p.slidingContainer->layoutFlags = CQXGeoView::FillHeight;
  p.rootScene->AddChild(p.slidingContainer);

  auto clipping = std::make_shared<CQXDevPanelSubListClippingView>(glm::vec2(0.0f, 0.0f),
                                                                   glm::vec2(panelWidth + subPanelWidth, 0.0f));
  clipping->layoutFlags = CQXGeoView::FillHeight;
  p.slidingContainer->AddChild(clipping);

  // Rests at x = kPanelWidth, right beside the list; opening and closing animate its x within the
  // clipping view.
  p.subPanelContainer = std::make_shared<CQXGeoView>(glm::vec2(panelWidth, 0.0f), glm::vec2(subPanelWidth, 0.0f));
  p.subPanelContainer->layoutFlags = CQXGeoView::FillHeight;
  p.subPanelContainer->visible = false;
  clipping->AddChild(p.subPanelContainer);

  // A button with nothing connected to Clicked: it takes the clicks that land between the rows, so
  // that they do not count as clicks outside the panel and close it.
  auto subPanelBackground = std::make_shared<CQXGeoButton>(glm::vec2(0.0f, 0.0f), glm::vec2(subPanelWidth, 0.0f));
  subPanelBackground->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FillHeight;
  subPanelBackground->backgroundColor = kPanelBlack;
  subPanelBackground->highlightColor = kTransparent;
  subPanelBackground->focusState = CQXGeoView::NotFocusable;
  p.subPanelContainer->AddChild(subPanelBackground);

  p.configurationList = std::make_shared<CQXGeoList>(glm::vec2(0.0f, 0.0f), glm::vec2(subPanelWidth, 0.0f));
  p.configurationList->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FillHeight;
  p.subPanelContainer->AddChild(p.configurationList);

  auto listBackground = std::make_shared<CQXGeoButton>(glm::vec2(0.0f, 0.0f), glm::vec2(kItemButtonWidth, 0.0f));
  listBackground->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FillHeight;
  listBackground->backgroundColor = kPanelBlack;
  listBackground->highlightColor = kTransparent;
  listBackground->focusState = CQXGeoView::NotFocusable;
  p.slidingContainer->AddChild(listBackground);

  p.widgetList = std::make_shared<CQXGeoList>(glm::vec2(0.0f, 0.0f), glm::vec2(panelWidth, 0.0f));
  p.widgetList->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FillHeight;
  p.slidingContainer->AddChild(p.widgetList);

  auto header = std::make_shared<CQXDevPanelHeaderView>(glm::vec2(0.0f, 0.0f), glm::vec2(kItemButtonWidth, kRowHeight),
                                                        CQXString("    Dev Panel"), p.logoTexture);
  header->BuildChildren();
  header->backgroundColor = kRowBlack;
  header->Close.Connect(*this, &CQXDevPanel::Close);
  p.widgetList->AddChild(header);

  // In ascending order, as CreateItemView refuses an index beyond the rows that exist.
  for (uint32_t i = 0; i < p.widgets.size(); ++i) CreateItemView(i);

  // Without a dispatcher the panel is still built and can be shown, but it filters no events.
  std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
  if (dispatcher == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error,
           "Could not locate default event dispatcher. Some widgets may not function properly.");
  } else {
    dispatcher->AddEventFilter(this);
  }
}

// The widget must be in p.widgets at this index before the call, or the row stays without a title
// and a configure button. An index equal to the row count appends; a smaller one inserts and
// leaves the later rows with old numbers until RefreshList.
void CQXDevPanel::CreateItemView(uint32_t index) {
  CQXDevPanelPriv& p = *m_priv;
  if (p.widgetList == nullptr || index > p.itemViews.size()) return;
  auto row = std::make_shared<CQXDevPanelItemView>(
      glm::vec2(0.0f, 0.0f), glm::vec2(static_cast<float>(kPanelWidth), kRowHeight), kItemButtonWidth);
  row->BuildChildren();
  row->GetItemButton()->backgroundColor = kRowBlack;
  row->GetItemButton()->state = CQXDevWidget::Neutral;
  row->GetConfigButton()->tabColor = kPanelBlack;
  row->SetIndex(static_cast<int32_t>(index));
  row->Clicked.Connect(*this, &CQXDevPanel::OnWidgetClicked);
  row->ConfigureClicked.Connect(*this, &CQXDevPanel::OnItemConfigureClicked);
  p.itemViews.insert(p.itemViews.begin() + index, row);
  // The header is the list's first row.
  p.widgetList->AddChild(row, index + 1);
  // A row made while the panel is shown must not wait for the next opening to show its widget.
  RefreshItemView(index);
  CQXDevWidget* widget = index < p.widgets.size() ? p.widgets[index].get() : nullptr;
  // The rule of SetConfigureButtonsVisible for one row: while a widget is being configured, the
  // other rows keep their button hidden.
  row->GetConfigButton()->visible = widget != nullptr && widget->IsConfigurable() &&
                                    (p.configuringWidget == nullptr || p.configuringWidget == widget);
}

// Builds main view, sizing anchor and widgets view as a chain, adds a camera and a screen target,
// and then hands the tree to the scene manager. Without a manager there is no scene, and
// GetWidgetsView returns null.
void CQXDevPanel::CreateWidgetScene() {
  CQXDevPanelPriv& p = *m_priv;
  CQXSceneManager* manager = p.sceneManager;
  if (manager == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  GetSurfaceSize(width, height);

  std::shared_ptr<CQXAssetViewTemplate> viewTemplate = CQXEmptyViewTemplate::CreateAsset();
  auto mainView = std::make_unique<CQXSceneView>();
  mainView->BuildTree(manager, viewTemplate, 0);
  mainView->Init();
  mainView->SetSize(glm::vec3(480.0f, 480.0f, 0.1f), true);
  mainView->SetName(CQXString("MainView"));

  auto anchor = std::make_unique<CQXSceneNode>(CQXString("SizingAnchor"));
  anchor->SetSceneManager(manager);
  anchor->Init();
  // The parent takes ownership; the returned plain pointer is what the widgets view is attached to
  // below.
  CQXSceneNode* sizingAnchor = mainView->AddChild(std::move(anchor));
  mainView->CollectAnchors();

  auto widgetsView = std::make_unique<CQXSceneView>();
  widgetsView->BuildTree(manager, viewTemplate, 0);
  widgetsView->Init();
  widgetsView->SetSize(glm::vec3(480.0f, 480.0f, 0.1f), true);
  widgetsView->SetName(CQXString("WidgetsView"));
  // Taken before the move, after which the unique_ptr is empty.
  CQXSceneView* widgets = widgetsView.get();
  sizingAnchor->AddChild(std::move(widgetsView));
  widgets->SetLayout(std::make_unique<CQXStackLayout>());

  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(mainView->GetName() + "_GeneratedCamera");
  camera->SetSceneManager(manager);
  const glm::vec3& size = mainView->GetSize();
  const std::shared_ptr<IQXViewTemplate>& content = viewTemplate->GetTemplate();
  // Fits the field of view to the main view's 480 × 480 at the template's default camera distance,
  // or at 10000 without a template.
  camera->SetFieldOfViewForSize(content != nullptr ? content->GetDefaultCameraDistance() : 10000.0f, size.x, size.y);
  camera->Init();
  // Inserted as the first child and also marked to be drawn first, ahead of the content it is the
  // camera for.
  CQXSceneNode* addedCamera = mainView->AddChild(std::move(camera), 0);
  CQXSceneNode::DrawFirstIn(addedCamera, mainView.get());

  std::shared_ptr<CQXRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(0, 0, width, height));
  if (target != nullptr) {
    if (const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer()) {
      framebuffer->SetName(CQXString("FrameBufferAsset[") + mainView->GetName() + "]");
    }
    mainView->SetRenderTarget(target);
  }

  CQXSceneManager::Rect area;
  area.x = 0;
  area.y = 0;
  area.width = width;
  area.height = height;
  manager->UpdateScene(mainView.get(), area, 4, 1, 1);

  // Kept because the tree passes to the manager below, while the panel goes on addressing the main
  // view by plain pointer.
  CQXSceneView* main = mainView.get();
  std::unique_ptr<CQXSceneNode> scene(mainView.release());
  if (!manager->AddScene(CQXString(kSceneName), scene, kSceneLayer, true, nullptr)) {
    // Refused (the name is taken): the scene manager said why; the panel keeps no scene.
    return;
  }
  manager->StageScene(CQXString(kSceneName));
  // The mark is put on last: the camera and the framebuffer took their names from the plain one,
  // as in MainView_GeneratedCamera. The two pointers are stored after the scene was accepted, so
  // they stay null when it is refused.
  main->SetName(CQXString(kQxDevPanelNameMark) + "MainView");
  p.mainView = main;
  p.widgetsView = widgets;
}

// ---- Widgets ----

void CQXDevPanel::AddWidget(std::unique_ptr<CQXDevWidget> widget, bool append) {
  if (widget == nullptr) return;
  // The default widgets go in first, so an appended widget follows them and one put first precedes
  // them all.
  if (!m_priv->defaultWidgetsAdded) AddDefaultWidgets();
  CQXDevPanelPriv& p = *m_priv;
  const bool viewsExist = p.widgetList != nullptr;
  if (append) {
    const uint32_t index = static_cast<uint32_t>(p.widgets.size());
    CQXDevWidget* added = widget.get();
    // Stored before AttachToPanel, so the widget can be found at its index when it is told of it.
    p.widgets.push_back(std::move(widget));
    added->AttachToPanel(this, index);
    if (viewsExist) CreateItemView(index);
    return;
  }
  p.widgets.insert(p.widgets.begin(), std::move(widget));
  // Inserting at the front shifts all the others, so each gets its new index: the widget at 0
  // moves to 1.
  for (uint32_t i = 0; i < p.widgets.size(); ++i) p.widgets[i]->AttachToPanel(this, i);
  // Makes the one missing row at the top; RefreshList then renumbers the rows that moved down and
  // updates their shortcuts.
  if (viewsExist) CreateItemView(0);
  RefreshList();
}

void CQXDevPanel::AddDefaultWidgets() {
  // Set before the first AddWidget, which would otherwise call this method again without end.
  m_priv->defaultWidgetsAdded = true;
  // The list's order is fixed.
  AddWidget(std::make_unique<CQXHudWidget>(), true);
  auto signalWidget = std::make_unique<CQXSignalWidget>();
  // Kept because the unique_ptr is moved into the panel before the widget is used again.
  CQXSignalWidget* signal = signalWidget.get();
  AddWidget(std::move(signalWidget), true);
  // Panel mode reads the panel's signals, so the widget is attached first.
  signal->UsePanelSignals();
  AddWidget(std::make_unique<CQXInspectorWidget>(), true);
  AddWidget(std::make_unique<CQXAssetsViewerWidget>(), true);
  AddWidget(std::make_unique<CQXVirtualMouseWidget>(), true);
  AddWidget(std::make_unique<CQXSceneTreeViewerWidget>(), true);
  AddWidget(std::make_unique<CQXConsoleWidget>(), true);
  AddWidget(std::make_unique<CQXOutliningWidget>(), true);
  AddWidget(std::make_unique<CQXMagnetsWidget>(), true);
  AddWidget(std::make_unique<CQXOverdrawWidget>(), true);
  AddWidget(std::make_unique<CQXFocusWidget>(), true);
  AddWidget(std::make_unique<CQXTimeWidget>(), true);
  AddWidget(std::make_unique<CQXFPSWidget>(), true);
  AddWidget(std::make_unique<CQXProfilerWidget>(), true);
  AddWidget(std::make_unique<CQXRendererWidget>(), true);
  AddWidget(std::make_unique<CQXDeviceInformationWidget>(), true);
  AddWidget(std::make_unique<CQXFileExplorerWidget>(), true);
  AddWidget(std::make_unique<CQXPlayerWidget>(), true);
}

void CQXDevPanel::OnWidgetClicked(uint32_t index) {
  if (index >= m_priv->widgets.size()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unknown widget index: %zu", static_cast<size_t>(index));
    return;
  }
  CQXDevWidget* widget = m_priv->widgets[index].get();
  QX_LOG(kTag, CQXLogSeverity::Debug, "Dev widget clicked at index %zu with title '%s'", static_cast<size_t>(index),
         widget->GetTitle().GetCString());
  // The whole list is refreshed afterwards, since a click on one widget may change the state of
  // others.
  widget->OnClicked();
  RefreshList();
  // A widget that takes every input covers the screen with its own page: the list left open would
  // be drawn over that page and keep the keys meant for it, so the list goes.
  const CQXDevWidget::State state = widget->GetState();
  if (widget->GetCapturesInput() && (state == CQXDevWidget::On || state == CQXDevWidget::Neutral)) Close();
}

// The configure button works as a switch: while the sub-panel is open, a click closes it,
// whichever row it came from.
void CQXDevPanel::OnItemConfigureClicked(uint32_t index) {
  if (m_priv->subPanelOpen) {
    CloseSubPanel();
    return;
  }
  OnWidgetConfigureClicked(static_cast<int32_t>(index));
}

void CQXDevPanel::OnWidgetConfigureClicked(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_priv->widgets.size()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unknown widget index: %zd", static_cast<ssize_t>(index));
    return;
  }
  CQXDevWidget* widget = m_priv->widgets[index].get();
  QX_LOG(kTag, CQXLogSeverity::Debug, "Dev widget's configure button clicked at index %zd for widget with title '%s'",
         static_cast<ssize_t>(index), widget->GetTitle().GetCString());
  // A widget shows its items through OpenConfigurationSubPanel, which records it as
  // configuringWidget. The refresh comes after, so that the buttons follow that record.
  widget->OpenConfiguration();
  RefreshList();
}

void CQXDevPanel::ConfigureWidget(CQXDevWidget* widget) {
  if (widget == nullptr) return;
  // The pointer is read here, so the widget must be alive. The index alone proves nothing, as a
  // foreign widget may carry the same number; the pointer at that place must match too.
  const uint32_t index = widget->GetIndex();
  // A widget that is not the panel's own has no row to configure.
  if (index >= m_priv->widgets.size() || m_priv->widgets[index].get() != widget) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unknown widget index: %zd", static_cast<ssize_t>(index));
    return;
  }
  OnWidgetConfigureClicked(static_cast<int32_t>(index));
}

void CQXDevPanel::OnConfigurationItemClicked(uint32_t widgetIndex, uint32_t itemIndex) {
  if (widgetIndex >= m_priv->widgets.size()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unknown widget index: %zd", static_cast<ssize_t>(widgetIndex));
    return;
  }
  // Just the widget's index is checked here; what itemIndex means is up to the widget.
  m_priv->widgets[widgetIndex]->OnConfigurationItemClicked(itemIndex);
}

void CQXDevPanel::RefreshItemView(uint32_t index) {
  CQXDevPanelPriv& p = *m_priv;
  if (index >= p.itemViews.size() || index >= p.widgets.size()) return;
  CQXDevWidget* widget = p.widgets[index].get();
  // First, so that the title, description and state read below are current.
  widget->RefreshState();
  CQXDevPanelItemView& row = *p.itemViews[index];
  row.SetIndex(static_cast<int32_t>(index));
  CQXDevPanelItemButton& button = *row.GetItemButton();
  button.widgetIndex = index;
  button.title = widget->GetTitle();
  button.description = widget->GetDescription();
  button.state = widget->GetState();
  // A disabled widget's button leaves the focus order. The other branch restores just a button
  // that was not focusable, so a row that has the focus keeps it.
  if (button.state == CQXDevWidget::Disabled) {
    button.focusState = CQXGeoView::NotFocusable;
  } else if (button.focusState == CQXGeoView::NotFocusable) {
    button.focusState = CQXGeoView::Focusable;
  }
  // Indexes 0 to 8 give [1] to [9] and 9 to 34 give [a] to [z]; later rows have none. The last
  // default widget, at index 17, gets [i].
  if (index < 9) {
    button.shortcut = CQXString("[") + CQXString(std::string(1, static_cast<char>('1' + index))) + "]";
  } else if (index < 35) {
    button.shortcut = CQXString("[") + CQXString(std::string(1, static_cast<char>('a' + (index - 9)))) + "]";
  } else {
    button.shortcut = CQXString();
  }
}

void CQXDevPanel::RefreshList() {
  if (m_priv->widgetList == nullptr) return;
  for (uint32_t i = 0; i < m_priv->itemViews.size(); ++i) RefreshItemView(i);
  SetConfigureButtonsVisible(m_priv->configuringWidget);
}

// Null shows the button of each configurable widget; otherwise just the given widget keeps its
// own. The argument is also recorded as the widget being configured, and RefreshList passes that
// record back in.
void CQXDevPanel::SetConfigureButtonsVisible(CQXDevWidget* widget) {
  CQXDevPanelPriv& p = *m_priv;
  for (size_t i = 0; i < p.itemViews.size(); ++i) {
    CQXDevWidget* rowWidget = i < p.widgets.size() ? p.widgets[i].get() : nullptr;
    p.itemViews[i]->GetConfigButton()->visible =
        rowWidget != nullptr && rowWidget->IsConfigurable() && (widget == nullptr || widget == rowWidget);
  }
  p.configuringWidget = widget;
}

// ---- Configuration sub-panel ----

void CQXDevPanel::OpenConfigurationSubPanel(CQXDevWidget* widget,
                                            const std::vector<CQXDevWidget::ConfigurationItem>& items) {
  // Refused before anything changes: a sub-panel already showing keeps its rows.
  if (items.empty()) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Cannot open a configuration subpanel when no items are provided.");
    return;
  }
  CQXDevPanelPriv& p = *m_priv;
  if (p.subPanelContainer == nullptr || widget == nullptr) return;

  CQXGeoView& container = *p.subPanelContainer;
  // Slides in just from hidden. When the sub-panel is already showing, for instance after a click
  // that changed the items, the rows are replaced in place.
  if (!container.visible) {
    container.visible = true;
    container.SetPosition(glm::vec2(static_cast<float>(kSubPanelHiddenX), container.GetPosition().y));
    // As in Open: the handler left by CloseSubPanel would hide the sub-panel at the end of this
    // slide.
    container.AnimationCompleted.Disconnect(*this, &CQXDevPanel::OnSubPanelHidden);
    container.AnimateProperty(CQXGeoView::PositionX, CQXAny(static_cast<float>(kPanelWidth)), p.animationDuration,
                              SlideInterpolator());
  }
  p.subPanelOpen = true;
  SetConfigureButtonsVisible(widget);

  // A click that changes the items rebuilds the rows: the focus stays on the same row.
  int32_t focusedRow = -1;
  const std::vector<std::shared_ptr<CQXGeoView>>& children = p.configurationList->GetChildren();
  // Starts at 1, as child 0 is the header; item i is child i + 1. The children vector is the
  // list's own, so it is read before RemoveAllChildren.
  for (size_t i = 1; i < children.size() && focusedRow < 0; ++i) {
    auto row = std::dynamic_pointer_cast<CQXDevPanelItemView>(children[i]);
    if (row != nullptr && row->GetItemButton()->focusState == CQXGeoView::Focused) focusedRow = static_cast<int32_t>(i);
  }

  p.configurationList->RemoveAllChildren();
  auto header = std::make_shared<CQXDevPanelHeaderView>(glm::vec2(0.0f, 0.0f), glm::vec2(kItemButtonWidth, kRowHeight),
                                                        CQXString("Configure Widget"), nullptr);
  header->BuildChildren();
  header->backgroundColor = kRowBlack;
  header->Close.Connect(*this, &CQXDevPanel::CloseSubPanel);
  p.configurationList->AddChild(header);

  for (uint32_t i = 0; i < items.size(); ++i) {
    auto row = std::make_shared<CQXDevPanelItemView>(
        glm::vec2(0.0f, 0.0f), glm::vec2(static_cast<float>(kPanelWidth), kRowHeight), kItemButtonWidth);
    row->BuildChildren();
    CQXDevPanelItemButton& button = *row->GetItemButton();
    button.backgroundColor = kRowBlack;
    button.state = CQXDevWidget::Neutral;
    button.title = items[i].title;
    button.description = items[i].description;
    row->GetConfigButton()->tabColor = kPanelBlack;
    row->GetConfigButton()->visible = false;
    // Here the row's index is the item's place in the list, not a widget index, and it is what
    // Clicked passes on.
    row->SetIndex(static_cast<int32_t>(i));
    // Straight to the widget: the connection goes with it, and a widget put first meanwhile does
    // not shift the rows onto another one.
    row->Clicked.Connect(*widget, [widget](uint32_t item) { widget->OnConfigurationItemClicked(item); });
    p.configurationList->AddChild(row);
  }

  // The new list may be shorter. With the focus on child 3 and 2 new items there are just children
  // 0 to 2, so no row is focused.
  if (focusedRow > 0 && static_cast<size_t>(focusedRow) < p.configurationList->GetChildren().size()) {
    auto row = std::dynamic_pointer_cast<CQXDevPanelItemView>(p.configurationList->GetChildren()[focusedRow]);
    if (row != nullptr && p.rootScene != nullptr) p.rootScene->FocusView(row->GetItemButton());
  }
}

void CQXDevPanel::CloseSubPanel() {
  CQXDevPanelPriv& p = *m_priv;
  if (p.subPanelContainer == nullptr) return;
  // Told while it is still recorded; the next line clears the record, so a repeated call during
  // the slide does not tell it twice.
  if (p.configuringWidget != nullptr) p.configuringWidget->OnConfigurationClosed();
  SetConfigureButtonsVisible(nullptr);
  CQXGeoView& container = *p.subPanelContainer;
  container.AnimateProperty(CQXGeoView::PositionX, CQXAny(static_cast<float>(kSubPanelHiddenX)), p.animationDuration,
                            SlideInterpolator());
  // The sub-panel stays visible while it slides away; OnSubPanelHidden then hides it and clears
  // subPanelOpen.
  container.AnimationCompleted.Connect(*this, &CQXDevPanel::OnSubPanelHidden);
}

// ---- Accessors ----

CQXSceneManager* CQXDevPanel::GetSceneManager() const { return m_priv->sceneManager; }
CQXApp* CQXDevPanel::GetApp() const { return m_priv->app; }
// Null before the views are first built, and also when the scene was refused.
CQXSceneView* CQXDevPanel::GetWidgetsView() const { return m_priv->widgetsView; }

// The list's order, as plain pointers: the panel keeps ownership, and they end with the panel. The
// vector is a copy and does not follow widgets added later.
std::vector<CQXDevWidget*> CQXDevPanel::GetWidgets() const {
  std::vector<CQXDevWidget*> widgets;
  widgets.reserve(m_priv->widgets.size());
  for (const std::unique_ptr<CQXDevWidget>& widget : m_priv->widgets) widgets.push_back(widget.get());
  return widgets;
}

// This and the view getters below return null until InitializeViews has run.
std::shared_ptr<CQXGeoScene> CQXDevPanel::GetRootScene() const { return m_priv->rootScene; }
std::shared_ptr<CQXGeoView> CQXDevPanel::GetSlidingContainer() const { return m_priv->slidingContainer; }
std::shared_ptr<CQXGeoView> CQXDevPanel::GetSubPanelContainer() const { return m_priv->subPanelContainer; }
std::shared_ptr<CQXGeoList> CQXDevPanel::GetWidgetList() const { return m_priv->widgetList; }
std::shared_ptr<CQXGeoList> CQXDevPanel::GetConfigurationList() const { return m_priv->configurationList; }
// A reference to the live vector: adding a widget while the views exist inserts into it and
// invalidates iterators.
const std::vector<std::shared_ptr<CQXDevPanelItemView>>& CQXDevPanel::GetItemViews() const { return m_priv->itemViews; }
CQXDevWidget* CQXDevPanel::GetConfiguringWidget() const { return m_priv->configuringWidget; }
// In milliseconds of the engine clock, as last worked out by Draw while the panel was visible.
uint64_t CQXDevPanel::GetAnimationDuration() const { return m_priv->animationDuration; }
const std::vector<CQXDevPanel::KeySequence>& CQXDevPanel::GetKeySequences() const { return m_priv->keySequences; }
