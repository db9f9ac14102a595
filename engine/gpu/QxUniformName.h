#pragma once
// The key by which shader programs cache uniform locations and uniform buffers store values: a
// uniform's name with its 32-bit hash. Keys compare by hash alone, so two names with one hash are
// one uniform; the hash only has to agree within one run.
//
// The engine's own keys are made once and shared: "QxFrag", the ten of BuiltIn, and the per-slot
// "QxTexture<n>" and "QxTextureMatrix<n>" that the render system registers for its texture units.
//
// Threads: a key is a value and may be used anywhere. The shared keys other than the per-slot ones
// may be read from any thread; the per-slot keys are registered and read on the draw (main)
// thread.

#include <cstddef>
#include <cstdint>

#include "foundation/string/QxString.h"

class CQXUniformName {
 public:
  enum BuiltIn : uint32_t {
    QxViewportSize = 0,
    QxColor = 1,
    QxAlpha = 2,
    QxMeshMatrix = 3,
    QxModelMatrix = 4,
    QxCameraMatrix = 5,
    QxMVPMatrix = 6,
    QxMVMatrix = 7,
    QxNormalMatrix = 8,
    QxMatrices = 9,
    BuiltInCount = 10,
  };

  static constexpr uint32_t kSeed = 0xc70f6907u;

  CQXUniformName() : CQXUniformName(CQXString()) {}
  explicit CQXUniformName(const CQXString& name);
  explicit CQXUniformName(const char* name) : CQXUniformName(CQXString(name)) {}

  uint32_t GetHash() const { return m_hash; }
  const CQXString& GetName() const { return m_name; }

  bool operator==(const CQXUniformName& other) const { return m_hash == other.m_hash; }

  struct Hasher {
    size_t operator()(const CQXUniformName& key) const { return key.m_hash; }
  };

  static const CQXUniformName& Frag();
  static const CQXUniformName& Get(BuiltIn which);

  // Makes the per-slot keys of slots 0 to unitCount − 1 that do not exist yet. Keys once made
  // stay, so references handed out earlier remain valid.
  static void RegisterTextureSlots(uint32_t unitCount);
  // Null when the slot was not registered.
  static const CQXUniformName* Texture(uint32_t slot);
  static const CQXUniformName* TextureMatrix(uint32_t slot);

 private:
  uint32_t m_hash;
  CQXString m_name;
};
