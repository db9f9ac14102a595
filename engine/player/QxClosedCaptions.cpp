/*
 * Turns caption records into positioned text on a video. A dispatcher relays every renderer call
 * to the renderers registered with it, and a scene node, one such renderer, builds one container
 * child per caption with the text and an optional background. That node files each caption under
 * its joined segment text, which is also the key for removal, and keeps the earliest end time so
 * that clock updates can return early. Layout reads the stored video size, so SetVideoSize has to
 * come before AddCaption. User styles are written into the caption record itself and must be
 * applied before it is added. Neither the dispatcher nor the node takes a lock.
 */
#include "player/QxClosedCaptions.h"

#include <algorithm>
#include <cmath>

#include "appcontext/QxDeviceBridges.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxCapabilities.h"
#include "renderer/QxRenderSystem.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "text/QxTextEngine.h"

QX_RTTI_REGISTER(CQXClosedCaptionsSceneNode);

namespace {

constexpr const char* kCaptionsDispatcherTag = "CQXClosedCaptionsDispatcher";
// Captions keep inside the middle 80 % of the video on both axes.
constexpr float kSafeAreaStart = 0.099999994f;
constexpr float kSafeAreaEnd = 0.9f;
// The background box reaches this fraction of the video height (1/216) past the text.
constexpr float kBackgroundMarginOfHeight = 0.0046296297f;

// The distance-field text needs derivatives in fragment shaders to keep its edges smooth at every
// size; without them the plain atlas text looks better.
bool CaptionsUseSdfText() {
  // Decided on the first call and kept for the rest of the process. If the render system or its
  // capabilities do not exist at that moment, the answer stays false and captions use the plain
  // atlas text.
  static const bool sdf = [] {
    CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
    const CQXCapabilities* capabilities = system != nullptr ? system->GetCapabilities() : nullptr;
    const CQXCapabilityRecord* device = capabilities != nullptr ? capabilities->GetDeviceCapabilities() : nullptr;
    return device != nullptr && device->standardDerivatives != 0;
  }();
  return sdf;
}

std::unique_ptr<CQXTextSceneNode> CreateCaptionTextNode() {
  if (CaptionsUseSdfText()) return std::make_unique<CQXSDFAtlasTextSceneNode>();
  return std::make_unique<CQXAtlasTextSceneNode>();
}

// The joined text is both what is drawn and the key of the caption in the scene node, so two
// captions with the same words share one key.
CQXString GetCaptionText(const ClosedCaption& caption) {
  CQXString text;
  for (const ClosedCaptionSegment& segment : caption.segments) text.Append(segment.text);
  return text;
}

// Gives -1 when there is no text engine. Bold and italic together must be tested first, or the
// bold branch would take such a segment and lose the italic.
int32_t GetCaptionSegmentFont(const ClosedCaptionSegment& segment) {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  if (engine == nullptr) return -1;
  int32_t style = CQXTextEngine::Regular;
  if (segment.bold && segment.italic) {
    style = CQXTextEngine::BoldItalic;
  } else if (segment.bold) {
    style = CQXTextEngine::Bold;
  } else if (segment.italic) {
    style = CQXTextEngine::Italic;
  }
  return engine->ResolveFontId(segment.fontFamily, style);
}

// Makes one style run per segment, in the same order as GetCaptionText joins them, because each
// run's end is a running count of characters in that joined text. Segments "Hello " and "you"
// count up to 6 and 9, and the last end is then replaced by -1.
std::vector<CQXTextStyle> BuildCaptionStyleRuns(const ClosedCaption& caption) {
  std::vector<CQXTextStyle> runs;
  int32_t end = 0;
  for (const ClosedCaptionSegment& segment : caption.segments) {
    CQXTextStyle run;
    run.fontId = GetCaptionSegmentFont(segment);
    run.fontSize = static_cast<int32_t>(segment.fontSize);
    run.leading = -1;
    run.underline = segment.underline ? 1 : 0;
    run.color = segment.textColor;
    end += static_cast<int32_t>(segment.text.GetLength());
    run.end = end;
    runs.push_back(run);
  }
  // A caption without segments still gets one run, which also keeps the call to back() below
  // valid.
  if (runs.empty()) {
    CQXTextStyle run;
    run.leading = -1;
    runs.push_back(run);
  }
  runs.back().end = -1;
  return runs;
}

// The alpha as a byte, as the renderer will draw it.
bool IsCaptionColorVisible(const CQXColor& color) {
  // Alpha 1.0 gives 256 and is capped at 255. Alpha 0.003 gives 0.768, which truncates to 0 and
  // counts as invisible, although it is not exactly zero.
  return static_cast<int32_t>(std::min(color.GetAlpha() * 256.0f, 255.0f)) > 0;
}

}  // namespace

// ---- Records ----

ClosedCaptionSegment::ClosedCaptionSegment()
    : fontSize(CQXClosedCaptionsStylingBridge::GetDefaultCaptionStyle().fontSizeFractionOfVideoHeight),
      textColor(CQXClosedCaptionsStylingBridge::GetDefaultCaptionStyle().characterColor),
      backgroundColor(CQXClosedCaptionsStylingBridge::GetDefaultCaptionStyle().characterBackgroundColor) {}

ClosedCaption::ClosedCaption() : windowColor(CQXClosedCaptionsStylingBridge::GetDefaultCaptionStyle().windowColor) {}

// ---- Caption style ----

const CQXClosedCaptionsStylingBridge::CaptionStyle& CQXClosedCaptionsStylingBridge::GetDefaultCaptionStyle() {
  static const CaptionStyle style;
  return style;
}

// Returns a reference, so the built-in names are static and outlive the call; the custom family
// lives only as long as the style. Any font type not listed falls through to that custom family.
const CQXString& CQXClosedCaptionsStylingBridge::CaptionStyle::GetFontFamily() const {
  static const CQXString monospaceSans("Andale Mono");
  static const CQXString proportionalSans("Helvetica");
  static const CQXString monospaceSerif("Courier");
  static const CQXString proportionalSerif("Times");
  static const CQXString casual("Comic Sans");
  static const CQXString cursive("Zapfino");
  static const CQXString smallCapitals("Andada");
  switch (fontType) {
    case DefaultFont:
    case MonospaceSansSerif:
      return monospaceSans;
    case ProportionalSansSerif:
      return proportionalSans;
    case MonospaceWithSerif:
      return monospaceSerif;
    case ProportionalWithSerif:
      return proportionalSerif;
    case Casual:
      return casual;
    case Cursive:
      return cursive;
    case SmallCapitals:
      return smallCapitals;
    default:
      return customFontFamily;
  }
}

int32_t CQXClosedCaptionsStylingBridge::CaptionStyle::GetFont() const {
  CQXTextEngine* engine = QxGetFrameworkTextEngine();
  return engine != nullptr ? engine->ResolveFontId(GetFontFamily(), CQXTextEngine::Regular) : -1;
}

// Changes the caption in place, and only when the style's mode is StyleFromUser. Each property
// left at its default keeps what the caption already carries.
void CQXClosedCaptionsStylingBridge::ApplyCaptionStyle(ClosedCaption& caption, const CaptionStyle& style,
                                                       float videoHeight) {
  if (style.mode != StyleFromUser) return;
  for (ClosedCaptionSegment& segment : caption.segments) {
    // DefaultFont has to be skipped here because GetFontFamily would answer it with a concrete
    // family and replace the segment's own.
    if (style.fontType != DefaultFont) segment.fontFamily = style.GetFontFamily();
    // Turns the fraction into a height in video units: 0.05 of a 1080 high video gives 54.
    if (!style.usesDefaultFontSize) segment.fontSize = style.fontSizeFractionOfVideoHeight * videoHeight;
    if (!style.usesDefaultCharacterColor) segment.textColor = style.characterColor;
    if (!style.usesDefaultCharacterBackgroundColor) segment.backgroundColor = style.characterBackgroundColor;
  }
  if (!style.usesDefaultWindowColor) caption.windowColor = style.windowColor;
}

// ---- Dispatcher ----

CQXClosedCaptionsDispatcher::CQXClosedCaptionsDispatcher() = default;

CQXClosedCaptionsDispatcher::~CQXClosedCaptionsDispatcher() = default;

// The list holds plain pointers and does not own them, so a renderer must unregister before it is
// destroyed. A second registration is ignored, which keeps each call from reaching the same
// renderer twice.
void CQXClosedCaptionsDispatcher::RegisterRenderer(IQXClosedCaptionsRenderer* renderer) {
  // The dispatcher is a renderer too; in its own list, every relayed call would call itself
  // without end.
  if (renderer == this) {
    QX_LOG(kCaptionsDispatcherTag, CQXLogSeverity::Warning, "Cannot register dispatcher with itself.");
    return;
  }
  if (std::find(m_renderers.begin(), m_renderers.end(), renderer) != m_renderers.end()) return;
  m_renderers.push_back(renderer);
}

// Does nothing for a renderer that is not in the list.
void CQXClosedCaptionsDispatcher::UnregisterRenderer(IQXClosedCaptionsRenderer* renderer) {
  const auto found = std::find(m_renderers.begin(), m_renderers.end(), renderer);
  if (found != m_renderers.end()) m_renderers.erase(found);
}

// This and the relays below call the renderers in registration order. A renderer must not register
// or unregister during such a call, since changing the vector would invalidate the loop's
// iterators.
void CQXClosedCaptionsDispatcher::ClearCaptions() {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->ClearCaptions();
}

void CQXClosedCaptionsDispatcher::RemoveUnretainedCaptions() {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->RemoveUnretainedCaptions();
}

void CQXClosedCaptionsDispatcher::ReservedRendererOperation() {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->ReservedRendererOperation();
}

void CQXClosedCaptionsDispatcher::AddCaption(const ClosedCaption& caption) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->AddCaption(caption);
}

void CQXClosedCaptionsDispatcher::RemoveCaption(const CQXString& key) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->RemoveCaption(key);
}

void CQXClosedCaptionsDispatcher::UpdateTime(uint64_t timeMs) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->UpdateTime(timeMs);
}

// ---- Scene node ----

CQXClosedCaptionsSceneNode::CQXClosedCaptionsSceneNode() = default;

CQXClosedCaptionsSceneNode::~CQXClosedCaptionsSceneNode() = default;

// Lays out the text first, since its measured bounds drive the position, the safe area correction
// and the background size. Adding the same words again does not replace the earlier caption; both
// stay under one key.
void CQXClosedCaptionsSceneNode::AddCaption(const ClosedCaption& caption) {
  CQXSceneManager* manager = GetSceneManager();
  std::unique_ptr<CQXTextSceneNode> text = CreateCaptionTextNode();
  text->SetSceneManager(manager);
  const CQXString key = GetCaptionText(caption);
  text->SetText(key);
  text->SetStyles(BuildCaptionStyleRuns(caption));
  text->SetMultiLine(true);

  const float videoWidth = static_cast<float>(m_videoWidth);
  const float videoHeight = static_cast<float>(m_videoHeight);
  // A caption without a width of its own takes the whole caption area: the minimum with a
  // negative maxWidth would give a box of no width, in which no text can be laid out.
  const float areaWidth = 0.8f * videoWidth;
  // With a video 1920 wide the caption area is 1536. A maxWidth of 500.5 is kept and rounded up to
  // a box of 501, while 1800 is cut to 1536.
  const float width = caption.maxWidth < 0.0f ? areaWidth : std::min(caption.maxWidth, areaWidth);
  const int32_t boxWidth = width > 0.0f ? static_cast<int32_t>(std::ceil(width)) : 0;
  text->SetTextBoxSize(boxWidth, m_videoHeight);
  // Justification 0 is left and 2 is right; any other value is centred.
  uint8_t alignment = CQXTextSceneNode::AlignCenter;
  if (caption.justification == 0) {
    alignment = CQXTextSceneNode::AlignLeft;
  } else if (caption.justification == 2) {
    alignment = CQXTextSceneNode::AlignRight;
  }
  text->SetHorizontalAlignment(alignment);

  float ox = 0.0f;
  float oy = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  text->GetTextBounds(ox, oy, w, h);
  float px = caption.x;
  float py = caption.y;
  float left = caption.x;
  float right = caption.x + w;
  // With anchor 2 the caption's x and y name the centre of the text, so half the measured size is
  // taken off to get its top left corner.
  if (caption.anchor == 2) {
    px -= w / 2.0f;
    py -= h / 2.0f;
    left = px;
    right = px + w;
  }
  const float top = py + oy;
  const float bottom = top + h;
  // The text box is usually wider than the words, and centred or right justified words sit away
  // from its left edge. Moving the box left by that slack puts the words back at the intended
  // place. With a box of 800, words 200 wide and x at 300, centring moves px to 0, and the words
  // still start at 300.
  if (caption.anchor != 1) {
    if (caption.justification == 1) {
      px -= static_cast<float>(boxWidth) / 2.0f - w / 2.0f;
    } else if (caption.justification == 2) {
      px -= static_cast<float>(boxWidth) - w;
    }
  }
  // Places the text within the caption's box height. For a box 200 high and text 50 high, value 2
  // moves it down 150 to the bottom and value 1 moves it down 75 to the middle.
  if (caption.verticalAlignment == 2) {
    py += caption.boxHeight - h;
  } else if (caption.verticalAlignment == 1) {
    py += (caption.boxHeight - h) / 2.0f;
  }
  // The comparison uses the edges of the words, not those of the wider text box. With a video 1000
  // wide, words starting at 60 move right by 40 to reach 100. Only one side is corrected, and the
  // left one takes precedence.
  if (left < kSafeAreaStart * videoWidth) {
    px += kSafeAreaStart * videoWidth - left;
  } else if (right > kSafeAreaEnd * videoWidth) {
    px -= right - kSafeAreaEnd * videoWidth;
  }
  if (top < kSafeAreaStart * videoHeight) {
    py += kSafeAreaStart * videoHeight - top;
  } else if (bottom > kSafeAreaEnd * videoHeight) {
    py -= bottom - kSafeAreaEnd * videoHeight;
  }

  // The container carries the position, so text and background move, scale and disappear together
  // as one child.
  auto container = std::make_unique<CQXSceneNode>();
  container->SetSceneManager(manager);
  container->SetPosition(glm::vec3(px, py, 0.0f));
  CQXSceneNode* box = AddChild(std::move(container));

  // One box serves the whole caption. A visible window colour wins; otherwise the first segment
  // with a visible background colours all of it, and with neither no box is made. The pointer
  // refers into the caption, which outlives this use.
  const CQXColor* background = nullptr;
  if (IsCaptionColorVisible(caption.windowColor)) {
    background = &caption.windowColor;
  } else {
    for (const ClosedCaptionSegment& segment : caption.segments) {
      if (IsCaptionColorVisible(segment.backgroundColor)) {
        background = &segment.backgroundColor;
        break;
      }
    }
  }
  if (background != nullptr) {
    // At a video height of 1080 the margin is 5, so text of 200 by 50 gets a box of 210 by 60,
    // shifted by 5 up and left of the text's own bounds.
    const float margin = videoHeight * kBackgroundMarginOfHeight;
    std::unique_ptr<CQXSceneNode> solid =
        CQXSceneNodeUtility::CreateColoredNode(manager, *background, w + 2.0f * margin, h + 2.0f * margin);
    solid->SetPosition(glm::vec3(ox - margin, oy - margin, 0.0f));
    box->AddChild(std::move(solid));
  }
  box->AddChild(std::move(text));
  box->Init();

  RegisterCaptionNode(key, Cue{caption.retained, caption.endTimeMs, box->GetProxy()});
}

// An end time of 0 means that the cue never expires by time. Likewise m_nextExpiry is 0 when no
// cue has an end time, so 0 must not enter the minimum.
void CQXClosedCaptionsSceneNode::RegisterCaptionNode(const CQXString& key, const Cue& cue) {
  m_captions[key].push_back(cue);
  if (cue.endTimeMs != 0 && (m_nextExpiry == 0 || cue.endTimeMs < m_nextExpiry)) m_nextExpiry = cue.endTimeMs;
}

// Takes only the node out of the scene; the caller has to erase the cue itself. The node is
// reached through its proxy, and an empty answer is skipped.
void CQXClosedCaptionsSceneNode::DestroyCueNode(const Cue& cue) {
  CQXSceneNode* node = cue.node != nullptr ? cue.node->GetNode() : nullptr;
  if (node != nullptr) RemoveChild(node);
}

// Removes the cues the predicate accepts, continuing from the iterator each erase returns. Keys
// left without cues are dropped as well, so an empty map means no captions. The callers bring
// m_nextExpiry up to date.
template <class Predicate>
void CQXClosedCaptionsSceneNode::RemoveCues(Predicate remove) {
  for (auto entry = m_captions.begin(); entry != m_captions.end();) {
    std::vector<Cue>& cues = entry->second;
    for (auto cue = cues.begin(); cue != cues.end();) {
      if (remove(*cue)) {
        DestroyCueNode(*cue);
        cue = cues.erase(cue);
      } else {
        ++cue;
      }
    }
    entry = cues.empty() ? m_captions.erase(entry) : std::next(entry);
  }
}

// Removes every caption with this text, and does nothing for an unknown key. It leaves
// m_nextExpiry alone, which may then name the end of a removed cue; the next UpdateTime to reach
// that time makes one extra scan and recomputes it.
void CQXClosedCaptionsSceneNode::RemoveCaption(const CQXString& key) {
  const auto entry = m_captions.find(key);
  if (entry == m_captions.end()) return;
  for (const Cue& cue : entry->second) DestroyCueNode(cue);
  m_captions.erase(entry);
}

void CQXClosedCaptionsSceneNode::UpdateTime(uint64_t timeMs) {
  // Most useful for calls made every frame: the cues are not scanned until the earliest end time
  // is reached.
  if (m_nextExpiry == 0 || timeMs < m_nextExpiry) return;
  // A cue is still shown at its exact end time: one ending at 5000 stays at 5000 and goes at 5001.
  RemoveCues([timeMs](const Cue& cue) { return cue.endTimeMs != 0 && cue.endTimeMs < timeMs; });
  RecomputeNextExpiry();
}

void CQXClosedCaptionsSceneNode::RemoveUnretainedCaptions() {
  RemoveCues([](const Cue& cue) { return cue.retained == 0; });
  // With m_nextExpiry at 0 no cue has an end time, and removing cues cannot change that, so the
  // scan is skipped.
  if (m_nextExpiry != 0) RecomputeNextExpiry();
}

void CQXClosedCaptionsSceneNode::RecomputeNextExpiry() {
  m_nextExpiry = 0;
  for (const auto& [key, cues] : m_captions) {
    for (const Cue& cue : cues) {
      if (cue.endTimeMs != 0 && (m_nextExpiry == 0 || cue.endTimeMs < m_nextExpiry)) m_nextExpiry = cue.endTimeMs;
    }
  }
}

// Removes all children of this node, not just those listed in the map, then resets the map and
// expiry to match.
void CQXClosedCaptionsSceneNode::ClearCaptions() {
  RemoveAllChildren();
  m_captions.clear();
  m_nextExpiry = 0;
}

// Captions already shown are not laid out again; their containers are moved and scaled by the
// ratio of new to old size. Going from 1280 to 1920 wide gives 1.5, so x 200 becomes 300. A
// previous size of zero on either axis skips this, as it would divide by zero.
void CQXClosedCaptionsSceneNode::SetVideoSize(const glm::ivec2& size) {
  if (!m_captions.empty() && m_videoWidth != 0 && m_videoHeight != 0) {
    const glm::vec3 ratio(static_cast<float>(size.x) / static_cast<float>(m_videoWidth),
                          static_cast<float>(size.y) / static_cast<float>(m_videoHeight), 1.0f);
    for (const auto& [key, cues] : m_captions) {
      for (const Cue& cue : cues) {
        CQXSceneNode* node = cue.node != nullptr ? cue.node->GetNode() : nullptr;
        if (node == nullptr) continue;
        node->SetPosition(node->GetPosition() * ratio);
        node->SetScale(node->GetScale() * ratio);
      }
    }
  }
  // Stored last, because the ratio above needs the old size.
  m_videoWidth = size.x;
  m_videoHeight = size.y;
}

// Returns one entry per cue in the order they were added, with null where the node is gone, so
// callers must check each. The nodes still belong to the scene, and an unknown key gives an empty
// list.
std::vector<CQXSceneNode*> CQXClosedCaptionsSceneNode::GetCaptionNodes(const CQXString& key) const {
  std::vector<CQXSceneNode*> nodes;
  const auto entry = m_captions.find(key);
  if (entry == m_captions.end()) return nodes;
  for (const Cue& cue : entry->second) nodes.push_back(cue.node != nullptr ? cue.node->GetNode() : nullptr);
  return nodes;
}
