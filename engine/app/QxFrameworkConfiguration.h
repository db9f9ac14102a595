#pragma once
// What the framework is made with: the text engine's face cache and glyph-atlas sizes, and whether
// an audio engine is made. The process-wide configuration (defaults until an application makes
// its own current) is read once, when the framework is created.
//
// Threads: the main thread, before the framework exists.

#include <cstdint>
#include <map>

class CQXFrameworkConfiguration {
 public:
  // Text types of the glyph atlases; All addresses both.
  static constexpr int32_t kTextTypeAll = 2;

  CQXFrameworkConfiguration();
  virtual ~CQXFrameworkConfiguration() = default;
  CQXFrameworkConfiguration(const CQXFrameworkConfiguration&) = default;
  CQXFrameworkConfiguration& operator=(const CQXFrameworkConfiguration&) = default;

  // The process-wide configuration.
  static const CQXFrameworkConfiguration& GetCurrent();
  // Copies this one into the process-wide configuration.
  void MakeCurrent() const;

  // 0 lets the text engine choose (20 faces and sizes).
  void SetMaxCachedFaces(int32_t count) { m_maxCachedFaces = count; }
  int32_t GetMaxCachedFaces() const { return m_maxCachedFaces; }
  // Types 0 and 1 set their own size, kTextTypeAll both; a negative or other type changes nothing.
  void SetTextAtlasSize(uint16_t size, int32_t textType);
  // The size of type 0 or 1; for kTextTypeAll the common size, or 0 when they differ; else 0.
  uint16_t GetTextAtlasSize(int32_t textType) const;
  const std::map<int32_t, uint16_t>& GetTextAtlasSizes() const { return m_textAtlasSizes; }
  void SetAudioEnabled(bool enabled) { m_audioEnabled = enabled; }
  bool IsAudioEnabled() const { return m_audioEnabled; }

 private:
  int32_t m_maxCachedFaces = 0;
  std::map<int32_t, uint16_t> m_textAtlasSizes;
  bool m_audioEnabled = true;
};
