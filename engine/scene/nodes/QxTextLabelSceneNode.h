#pragma once
// A short row of characters without the text engine, for counters and debug read-outs: one child
// per cell, each showing an 11 x 11-pixel cell of a built-in glyph sheet (digits, capital letters,
// a space and "?") and standing 12 pixels right of the previous one. Lower-case letters show as
// capitals; any other character shows as "?".
//
// The sheet's texture is registered with the asset manager under one name and shared by every
// label; the materials and the quad are the label's own.
//
// Threads: the main thread only, like every scene node.

#include <cstdint>
#include <memory>

#include "scene/node/QxSceneNode.h"

class CQXSceneManager;
struct CQXTextLabelNodePriv;

class CQXTextLabelSceneNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTextLabelSceneNode, QX_RTTI_NON_INSTANTIABLE, CQXSceneNode)

 public:
  // The name the glyph sheet's texture is registered under.
  static constexpr const char* kSheetName = "QxTextLabelGlyphSheet";

  // A label of cellCount spaces, attached to manager (which may be null where no manager runs);
  // null (logged) when the sheet or the quad cannot be made.
  static std::unique_ptr<CQXTextLabelSceneNode> Create(CQXSceneManager* manager, int32_t cellCount);
  ~CQXTextLabelSceneNode() override;

  // The value right-aligned with leading zeros; digits that do not fit are dropped from the left.
  void SetNumber(uint32_t value);
  // Cell i shows the text's code point i; cells past the text's end show a space.
  void SetText(const CQXString& text);

  int32_t GetCellCount() const;
  // Null out of range.
  CQXSceneNode* GetCell(int32_t index) const;
  // The material cells show the character with (after the mapping above).
  std::shared_ptr<CQXMaterial> GetCharacterMaterial(uint32_t character) const;

 private:
  CQXTextLabelSceneNode();

  std::unique_ptr<CQXTextLabelNodePriv> m_priv;
};
