/*
 * Keeps the bytes of a vertex or index buffer in main memory, with the settings needed to draw
 * from them. SetData, Assign and Resize fill the byte vector and end in Commit, which trims it,
 * records its size and requests an upload; the other setters request the upload directly. Until
 * EnsureGPUObject has made the GPU object such a request queues nothing, and EnsureGPUObject then
 * queues the first upload itself. OnGPULoaded may drop the bytes afterwards, which is why the byte
 * count is stored apart from the vector.
 */
#include "asset/gpu/QxAssetBufferObjectData.h"

#include <cstdlib>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBufferObject.h"

namespace {
constexpr const char* kAssetBufferObjectDataTag = "CQXAssetBufferObjectData";
}  // namespace

struct CQXAssetBufferObjectData::Priv {
  std::vector<uint8_t> data;
  uint32_t dataSize = 0;
  uint8_t bufferType = kVertexData;
  uint8_t indexFormat = 0;
  uint8_t usage = QX_BUFFER_USAGE_STATIC;
  uint8_t batchIndices = 0;
  uint8_t batchVertices = 0;
};

CQXAssetBufferObjectData::CQXAssetBufferObjectData() : m_priv(std::make_unique<Priv>()) {}

CQXAssetBufferObjectData::CQXAssetBufferObjectData(const CQXString& path, int resolve) : CQXAssetBufferObjectData() {
  SetPath(path, resolve);
}

CQXAssetBufferObjectData::~CQXAssetBufferObjectData() = default;

void CQXAssetBufferObjectData::SetData(const void* data, uint32_t elementSize, uint32_t elementCount) {
  m_priv->dataSize = elementSize * elementCount;
  if (data != nullptr) {
    const auto* first = static_cast<const uint8_t*>(data);
    m_priv->data.assign(first, first + m_priv->dataSize);
  } else {
    // The usage is checked as it stands now, and a new buffer is static, so SetUsage has to come
    // before a call with null data.
    if (m_priv->usage != QX_BUFFER_USAGE_DYNAMIC) {
      QX_LOG(kAssetBufferObjectDataTag, CQXLogSeverity::Fatal,
             "Can only pass nullptr data for buffers that have a QX_BUFFER_USAGE_DYNAMIC usage.");
      std::abort();
    }
    m_priv->data.resize(m_priv->dataSize);
  }
  Commit();
}

void CQXAssetBufferObjectData::Assign(const std::vector<uint8_t>& bytes) {
  // GetData returns this very vector, so a caller may hand it back; then only the size is taken
  // again and an upload requested.
  if (&bytes != &m_priv->data) m_priv->data = bytes;
  m_priv->dataSize = static_cast<uint32_t>(m_priv->data.size());
  Commit();
}

void CQXAssetBufferObjectData::Resize(uint32_t elementCount, uint32_t elementSize) {
  m_priv->data.resize(static_cast<size_t>(elementCount) * elementSize);
  m_priv->dataSize = static_cast<uint32_t>(m_priv->data.size());
  Commit();
}

void CQXAssetBufferObjectData::Commit() {
  // Assigning 100 bytes over 400 can leave the capacity at 400, and GetApproximateSize reports
  // capacity, so the spare 300 bytes are offered back here.
  if (m_priv->data.capacity() != m_priv->data.size()) m_priv->data.shrink_to_fit();
  SetApproximateSize(m_priv->dataSize);
  RequestGPULoad();
}

const std::vector<uint8_t>& CQXAssetBufferObjectData::GetData() const { return m_priv->data; }

uint32_t CQXAssetBufferObjectData::GetDataSize() const { return m_priv->dataSize; }

uint8_t CQXAssetBufferObjectData::GetBufferType() const { return m_priv->bufferType; }

void CQXAssetBufferObjectData::SetBufferType(uint8_t bufferType) {
  m_priv->bufferType = bufferType;
  RequestGPULoad();
}

uint8_t CQXAssetBufferObjectData::GetIndexFormat() const { return m_priv->indexFormat; }

void CQXAssetBufferObjectData::SetIndexFormat(uint8_t indexFormat) {
  m_priv->indexFormat = indexFormat;
  RequestGPULoad();
}

uint8_t CQXAssetBufferObjectData::GetUsage() const { return m_priv->usage; }

void CQXAssetBufferObjectData::SetUsage(uint8_t usage) {
  m_priv->usage = usage;
  RequestGPULoad();
}

void CQXAssetBufferObjectData::SetIndexBatchLimits(uint8_t indices, uint8_t vertices) {
  m_priv->batchIndices = indices;
  m_priv->batchVertices = vertices;
  RequestGPULoad();
}

uint8_t CQXAssetBufferObjectData::GetIndexBatchIndices() const { return m_priv->batchIndices; }

uint8_t CQXAssetBufferObjectData::GetIndexBatchVertices() const { return m_priv->batchVertices; }

CQXAssetSizeInfo CQXAssetBufferObjectData::GetApproximateSize() {
  return {static_cast<uint32_t>(m_priv->data.capacity()), IsGPULoaded() ? m_priv->dataSize : 0};
}

// Requests no upload, so this call does not replace what the GPU object already holds.
void CQXAssetBufferObjectData::ReleaseData() {
  m_priv->data.clear();
  m_priv->data.shrink_to_fit();
  m_priv->dataSize = 0;
  SetApproximateSize(0);
}

void CQXAssetBufferObjectData::OnGPULoaded() {
  if (m_priv->usage != QX_BUFFER_USAGE_STATIC || GetHardwareOption() != 1) return;
  m_priv->data.clear();
  m_priv->data.shrink_to_fit();
}

std::shared_ptr<IQXGPUObject> CQXAssetBufferObjectData::CreateGPUObject() {
  // Type and usage are read once, when EnsureGPUObject makes the object; a later SetBufferType or
  // SetUsage requests an upload but does not make a new object.
  return IQXBufferFactory::Create()->CreateBuffer(m_priv->bufferType, m_priv->usage);
}
