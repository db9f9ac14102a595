#pragma once
// Vertex or index data for a GPU buffer. Every change requests an upload.
//
// Buffer type: 0 vertex data, 1 index data. Index format, read by the renderer: 0 16-bit indices,
// 1 32-bit indices, 2 16-bit indices drawn in batches of repeated groups (the batch limits give
// indices and vertices per group). Usage: 0 static, 1 dynamic (QX_BUFFER_USAGE_DYNAMIC).
//
// Threads: as hardware assets (QxAssetHardware.h).

#include <cstdint>
#include <vector>

#include "asset/gpu/QxAssetHardware.h"

class CQXAssetBufferObjectData : public CQXAssetHardware, public IQXBufferData {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetBufferObjectData, QX_RTTI_INSTANTIABLE, CQXAssetHardware)

 public:
  // Index formats the renderer reads: 16-bit, 32-bit, and 16-bit in repeated groups (the batch
  // limits say how many indices and vertices make a group).
  static constexpr uint8_t kIndexFormat16Bit = 0;
  static constexpr uint8_t kIndexFormat32Bit = 1;
  static constexpr uint8_t kIndexFormatBatched = 2;

  CQXAssetBufferObjectData();
  CQXAssetBufferObjectData(const CQXString& path, int resolve);
  ~CQXAssetBufferObjectData() override;

  // elementSize × elementCount bytes copied from data. Null data is only for a dynamic buffer,
  // whose bytes are then zeroed or cut to that size; for any other usage it is a caller error
  // that stops the program.
  void SetData(const void* data, uint32_t elementSize, uint32_t elementCount);
  void Assign(const std::vector<uint8_t>& bytes);
  // New bytes are zero.
  void Resize(uint32_t elementCount, uint32_t elementSize);

  // IQXBufferData
  const std::vector<uint8_t>& GetData() const override;
  uint32_t GetSize() const override { return GetDataSize(); }
  uint8_t GetBufferType() const override;
  uint8_t GetUsage() const override;

  // The byte count last set; kept when a static buffer drops its CPU copy after upload.
  uint32_t GetDataSize() const;
  void SetBufferType(uint8_t bufferType);
  uint8_t GetIndexFormat() const;
  void SetIndexFormat(uint8_t indexFormat);
  void SetUsage(uint8_t usage);
  void SetIndexBatchLimits(uint8_t indices, uint8_t vertices);
  uint8_t GetIndexBatchIndices() const;
  uint8_t GetIndexBatchVertices() const;

  // Main memory: the byte vector's capacity; GPU: the data size once loaded.
  CQXAssetSizeInfo GetApproximateSize() override;
  // Empties the data; data size and approximate size become 0.
  void ReleaseData() override;

  // IQXHardwareAsset
  const IQXBufferData* AsBufferData() const override { return this; }
  // A static buffer with option 1 drops its bytes, keeping the data size.
  void OnGPULoaded() override;

 protected:
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override;

 private:
  // Shrinks the storage, takes the data size as the approximate size and requests an upload.
  void Commit();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
