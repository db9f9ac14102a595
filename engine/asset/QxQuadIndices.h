#pragma once
// The index buffer shared by everything that draws runs of quads (text, the system text atlas):
// quad q is the two triangles (4q, 4q+3, 4q+2) and (4q+2, 4q+1, 4q).
//
// Threads: the thread that owns the buffer asset (the main thread).

#include <cstdint>
#include <memory>

class CQXAssetBufferObjectData;

// Makes the buffer hold indices for at least quadCount quads, growing in whole blocks of 1,024
// quads and keeping the indices already there. Indices are 4 bytes when the buffer's index format
// is 1, else 2 bytes, which reach at most 16,384 quads (every vertex index must fit). Answers the
// number of quads the buffer holds afterwards, which is less than quadCount when the request
// cannot be met (logged).
uint32_t QxFillQuadIndices(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, uint32_t quadCount);
