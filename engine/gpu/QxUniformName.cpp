/*
 * Builds the shared uniform keys once, so that their names are not hashed again at each use. The
 * fixed keys are made on first call. The per-slot keys live in one static pair of deques that
 * RegisterTextureSlots fills, and lookups return null until it has run for that slot.
 */
#include "gpu/QxUniformName.h"

#include <deque>

#include "foundation/math/QxHash.h"

namespace {

struct TextureSlotKeys {
  // A deque, so that growing it leaves the keys already handed out where they are.
  std::deque<CQXUniformName> textures;
  std::deque<CQXUniformName> matrices;
};

TextureSlotKeys& SlotKeys() {
  static TextureSlotKeys keys;
  return keys;
}

}  // namespace

// Hashes the parameter, not m_name: m_hash is declared first and so is initialised before m_name
// exists.
CQXUniformName::CQXUniformName(const CQXString& name)
    : m_hash(CQXHash::MurmurHash2(name.GetCString(), name.GetByteLength(), kSeed)), m_name(name) {}

const CQXUniformName& CQXUniformName::Frag() {
  static const CQXUniformName key("QxFrag");
  return key;
}

const CQXUniformName& CQXUniformName::Get(BuiltIn which) {
  // The order must match the BuiltIn enum, whose values index this array.
  static const CQXUniformName keys[BuiltInCount] = {
      CQXUniformName("QxViewportSize"), CQXUniformName("QxColor"),       CQXUniformName("QxAlpha"),
      CQXUniformName("QxMeshMatrix"),   CQXUniformName("QxModelMatrix"), CQXUniformName("QxCameraMatrix"),
      CQXUniformName("QxMVPMatrix"),    CQXUniformName("QxMVMatrix"),    CQXUniformName("QxNormalMatrix"),
      CQXUniformName("QxMatrices"),
  };
  // An out-of-range value is a caller's slip; the empty key matches no uniform.
  static const CQXUniformName none;
  return which < BuiltInCount ? keys[which] : none;
}

void CQXUniformName::RegisterTextureSlots(uint32_t unitCount) {
  TextureSlotKeys& keys = SlotKeys();
  // Starts after the keys already made: with 8 present, a count of 12 adds slots 8 to 11, and a
  // count of 4 adds none.
  for (uint32_t slot = static_cast<uint32_t>(keys.textures.size()); slot < unitCount; ++slot) {
    const std::string number = std::to_string(slot);
    keys.textures.emplace_back(CQXString("QxTexture" + number));
    keys.matrices.emplace_back(CQXString("QxTextureMatrix" + number));
  }
}

const CQXUniformName* CQXUniformName::Texture(uint32_t slot) {
  const TextureSlotKeys& keys = SlotKeys();
  return slot < keys.textures.size() ? &keys.textures[slot] : nullptr;
}

const CQXUniformName* CQXUniformName::TextureMatrix(uint32_t slot) {
  const TextureSlotKeys& keys = SlotKeys();
  return slot < keys.matrices.size() ? &keys.matrices[slot] : nullptr;
}
