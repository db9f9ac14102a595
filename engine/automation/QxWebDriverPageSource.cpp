// The page source: the staged scene tree as one line of XML, one tag per scene view and text node.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "automation/QxNodeDisplay.h"
#include "automation/QxWebDriver.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "view/QxSceneView.h"

namespace {

using namespace std::string_view_literals;

// What the first page source reserves; later ones reserve a little more than the one before.
constexpr size_t kFirstPageSourceBytes = size_t{64} << 10;
// The writer's bytes are made in steps of this size, each written while it is still in the cache.
constexpr size_t kPageSourceStepBytes = size_t{16} << 10;

// The bytes of a surrogate (ED A0..BF xx) or of U+FFFE or U+FFFF (EF BF BE, EF BF BF) at the start
// of text, as far as text holds them; 0 for anything else.
size_t DisallowedSequenceLength(std::string_view text) {
  if (text.size() < 2) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto second = static_cast<unsigned char>(text[1]);
  if (lead == 0xED && second >= 0xA0 && second <= 0xBF) return std::min<size_t>(text.size(), 3);
  if (lead == 0xEF && second == 0xBF && text.size() >= 3) {
    const auto third = static_cast<unsigned char>(text[2]);
    if (third == 0xBE || third == 0xBF) return 3;
  }
  return 0;
}

// A node's members are spread over many cache lines, and the nodes of a large tree are far from
// the cache: each child is asked for this many siblings before the walk reaches it, and what it
// points to one sibling before, so that it arrives while the ones before it are written.
constexpr size_t kPrefetchedSiblings = 2;

void PrefetchNode(const CQXSceneNode* node) {
  if (node == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(node);
  constexpr size_t kBytes = std::max(sizeof(CQXSceneView), sizeof(CQXTextSceneNode));
  for (size_t at = 0; at < kBytes; at += 64) __builtin_prefetch(bytes + at);
}

// What a node points to (its transform), asked for once the node itself has arrived.
void PrefetchNodeParts(const CQXSceneNode* node) {
  if (node == nullptr || node->GetTransform() == nullptr) return;
  const char* bytes = reinterpret_cast<const char*>(node->GetTransform());
  for (size_t at = 0; at < sizeof(CQXTransform); at += 64) __builtin_prefetch(bytes + at);
}

}  // namespace

// The reply as it is written: bytes appended at the end of a vector that is handed on whole.
class CQXWebDriver::PageSourceWriter {
 public:
  explicit PageSourceWriter(size_t expected) { m_bytes.reserve(expected); }

  void Append(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > m_bytes.size() - m_used) Extend(text.size());
    std::memcpy(m_bytes.data() + m_used, text.data(), text.size());
    m_used += text.size();
  }

  void AppendSpaces(size_t count) {
    if (count == 0) return;
    if (count > m_bytes.size() - m_used) Extend(count);
    std::memset(m_bytes.data() + m_used, ' ', count);
    m_used += count;
  }

  void AppendBool(std::string_view name, bool value) {
    Append(name);
    Append(value ? "true"sv : "false"sv);
  }

  // The runs between the characters that become entities or are left out are copied whole.
  // Characters XML 1.0 does not allow, not even as character references, are left out: the C0
  // controls other than tab, line feed and carriage return, U+FFFE, U+FFFF, and the surrogates
  // (which only malformed UTF-8 holds). A reader refuses the whole page source for any of them.
  void AppendEscaped(const CQXString& text) {
    const std::string_view whole(text.GetStdString());
    size_t run = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      std::string_view entity;
      size_t length = 1;
      const auto byte = static_cast<unsigned char>(whole[i]);
      switch (byte) {
        case '&':
          entity = "&amp;"sv;
          break;
        case '"':
          entity = "&quot;"sv;
          break;
        case '>':
          entity = "&gt;"sv;
          break;
        case '<':
          entity = "&lt;"sv;
          break;
        case '\'':
          entity = "&apos;"sv;
          break;
        case '\t':
        case '\n':
        case '\r':
          continue;
        case 0xED:
        case 0xEF:
          length = DisallowedSequenceLength(whole.substr(i));
          if (length == 0) continue;
          break;
        default:
          if (byte >= 0x20) continue;
          break;
      }
      Append(whole.substr(run, i - run));
      Append(entity);
      i += length - 1;
      run = i + 1;
    }
    Append(whole.substr(run));
  }

  void AppendInteger(long long value) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), value);
    Append(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
  }

  // Rounded half away from zero, written without decimals (and without the sign of a negative
  // zero). Whole numbers of pixels go through the integer formatter, several times faster than
  // printf's.
  void AppendCoordinate(float value) {
    const float rounded = std::round(value) + 0.0f;
    if (std::fabs(rounded) < 1.0e15f) {
      AppendInteger(static_cast<long long>(rounded));
      return;
    }
    char digits[64];
    const int length = std::snprintf(digits, sizeof(digits), "%.0f", rounded);
    if (length > 0) Append(std::string_view(digits, static_cast<size_t>(length)));
  }

  size_t GetSize() const { return m_used; }

  std::vector<uint8_t> Take() {
    m_bytes.resize(m_used);
    m_used = 0;
    return std::move(m_bytes);
  }

 private:
  // Bytes past m_used are made (zeroed) a step at a time rather than all at once, so that
  // making them does not run through the whole reserve ahead of the writes.
  void Extend(size_t needed) { m_bytes.resize(m_used + std::max(needed, kPageSourceStepBytes)); }

  std::vector<uint8_t> m_bytes;
  size_t m_used = 0;
};

void CQXWebDriver::RespondPageSource(const std::vector<CQXString>&) {
  const CQXSceneManager* manager = CQXSceneManager::GetApplicationManager();
  const std::vector<CQXSceneNode*> staged =
      manager != nullptr ? manager->GetStagedScenes() : std::vector<CQXSceneNode*>();
  if (staged.empty()) {
    RespondWithStatus(UnknownError, CQXString("No Staged Scenes found."));
    return;
  }
  CQXSceneNode* root = staged.front()->GetParent();
  // Every node on screen is picked at its tap point, and the tree holds still meanwhile.
  const CQXScenePickIndex pickIndex;
  // The reply of a large tree runs to megabytes: reserved at once from the last one's size (a tree
  // changes little from one reply to the next), it is written once and handed on as it is.
  const size_t expected =
      m_lastPageSourceBytes != 0 ? m_lastPageSourceBytes + m_lastPageSourceBytes / 8 : kFirstPageSourceBytes;
  PageSourceWriter xml(expected + GetTerminator().GetByteLength());
  xml.Append("<AppiumUAT>"sv);
  AppendNodeXml(root, 0, xml, CQXSceneNodeUtility::GetRenderInfo(root));
  xml.Append(" </AppiumUAT>"sv);
  m_lastPageSourceBytes = xml.GetSize();
  SendByteResponse(xml.Take());
}

void CQXWebDriver::AppendNodeXml(CQXSceneNode* node, int32_t depth, PageSourceWriter& xml,
                                 const CQXSceneNodeUtility::RenderInfo& renderInfo) {
  const size_t count = node->GetDrawChildCount();
  for (size_t i = 0; i < std::min(count, kPrefetchedSiblings); ++i)
    PrefetchNode(node->GetDrawChild(static_cast<int32_t>(i)));
  CQXTextSceneNode* textNode = QxRuntimeCast<CQXTextSceneNode>(node);
  const bool tagged = (textNode != nullptr || QxRuntimeCast<CQXSceneView>(node) != nullptr) &&
                      MatchesAttribute(node, m_filterName, m_filterValue);
  const CQXString& typeName = node->GetTypedObject().typeInfo->GetName();
  if (tagged) {
    xml.AppendSpaces(static_cast<size_t>(depth) * 4);
    xml.Append("<"sv);
    xml.Append(typeName.GetStdString());
    xml.Append(" name=\""sv);
    xml.AppendEscaped(node->GetName());
    CQXString testId;
    if (node->GetProperty(GetTestIdProperty(), &testId)) {
      xml.Append("\" rntestid=\""sv);
      xml.AppendEscaped(testId);
    }
    xml.Append("\" id=\""sv);
    xml.AppendInteger(node->GetUniqueNumber());
    if (textNode != nullptr) {
      xml.Append("\" text=\""sv);
      xml.AppendEscaped(textNode->GetText());
    }
    const CQXSceneManager* manager = node->GetSceneManager();
    const CQXAABB box = QxGetNodeScreenBox(node, &renderInfo);
    const bool displayed = QxIsNodeDisplayed(node, box);
    xml.AppendBool("\" displayed=\""sv, displayed);
    xml.AppendBool("\" enabled=\""sv, IsNodeEnabled(node));
    xml.AppendBool("\" focused=\""sv, manager != nullptr && manager->GetFocusedView() == node);
    // Only what is displayed can be hit: the press tests run for the nodes on screen alone.
    xml.AppendBool("\" hittable=\""sv, displayed && IsNodeHittable(node));
    xml.AppendBool("\" selected=\""sv, IsNodeSelected(node));
    const float x1 = box.GetMin().x;
    const float y1 = box.GetMin().y;
    xml.Append("\" bounds=\"["sv);
    xml.AppendCoordinate(x1);
    xml.Append(","sv);
    xml.AppendCoordinate(y1);
    xml.Append("]["sv);
    xml.AppendCoordinate(x1 + box.GetWidth());
    xml.Append(","sv);
    xml.AppendCoordinate(y1 + box.GetHeight());
    xml.Append("]\">"sv);
  }
  if (count != 0) {
    const CQXSceneNodeUtility::RenderInfo childInfo = CQXSceneNodeUtility::GetChildRenderInfo(node, renderInfo);
    for (size_t i = 0; i < count; ++i) {
      if (i + kPrefetchedSiblings < count)
        PrefetchNode(node->GetDrawChild(static_cast<int32_t>(i + kPrefetchedSiblings)));
      if (i + 1 < count) PrefetchNodeParts(node->GetDrawChild(static_cast<int32_t>(i + 1)));
      if (CQXSceneNode* child = node->GetDrawChild(static_cast<int32_t>(i)))
        AppendNodeXml(child, depth + 1, xml, childInfo);
    }
  }
  if (tagged) {
    xml.Append("</"sv);
    xml.Append(typeName.GetStdString());
    xml.Append(">"sv);
  }
}

CQXString CQXWebDriver::EscapeXml(const CQXString& text) {
  PageSourceWriter escaped(text.GetByteLength());
  escaped.AppendEscaped(text);
  const std::vector<uint8_t> bytes = escaped.Take();
  return CQXString(std::string(bytes.begin(), bytes.end()));
}
