/*
 * Fills atlas cells with glyph coverage, then replaces each with a distance field computed in the
 * background. SetRegion writes the coverage, appends the entry and queues ComputeDistanceField on
 * the system pool with a copy of the glyph; that function runs CQXDistanceTransform over the image
 * and over its inverse and folds both distances into bytes. The result returns through a queued
 * signal, whose handler looks the job up by serial and overwrites the cell. A serial missing from
 * the job map means the cell is gone, and the result is discarded.
 */
#include "text/QxSDFTextAtlas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxHardwareAssetData.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"

namespace {

// Gustavson and Strand's anti-aliased Euclidean distance transform (edtaa3): every pixel keeps a
// vector to its closest edge pixel, and the distance adds a sub-pixel estimate of where the edge
// runs through that pixel, from its grey value and the local gradient.
class CQXDistanceTransform {
 public:
  static constexpr double kFar = 1000000.0;
  // A candidate must be better by more than this, so rounding noise cannot keep Transform's loop
  // going.
  static constexpr double kEpsilon = 1e-3;

  CQXDistanceTransform(int32_t width, int32_t height)
      : m_width(width),
        m_height(height),
        m_gx(static_cast<size_t>(width) * height, 0.0),
        m_gy(static_cast<size_t>(width) * height, 0.0),
        m_distX(static_cast<size_t>(width) * height, 0),
        m_distY(static_cast<size_t>(width) * height, 0) {}

  // Normalised Sobel-like gradients, at the edge pixels (0 < value < 1) away from the border.
  void ComputeGradient(const std::vector<double>& image) {
    constexpr double kSqrt2 = 1.4142136;
    const int32_t w = m_width;
    // The outer ring is skipped because the 3 x 3 neighbourhood would leave the image. Its
    // gradient stays 0, but SetRegion's offsets leave at least radius (1 or more) empty pixels
    // around the glyph, so no glyph pixel lies there.
    for (int32_t y = 1; y < m_height - 1; ++y) {
      for (int32_t x = 1; x < w - 1; ++x) {
        const size_t k = static_cast<size_t>(y) * w + x;
        if (image[k] <= 0.0 || image[k] >= 1.0) continue;
        double gx = -image[k - w - 1] - kSqrt2 * image[k - 1] - image[k + w - 1] + image[k - w + 1] +
                    kSqrt2 * image[k + 1] + image[k + w + 1];
        double gy = -image[k - w - 1] - kSqrt2 * image[k - w] - image[k - w + 1] + image[k + w - 1] +
                    kSqrt2 * image[k + w] + image[k + w + 1];
        const double length = gx * gx + gy * gy;
        if (length > 0.0) {
          const double root = std::sqrt(length);
          gx /= root;
          gy /= root;
        }
        m_gx[k] = gx;
        m_gy[k] = gy;
      }
    }
  }

  void ClearGradient() {
    std::fill(m_gx.begin(), m_gx.end(), 0.0);
    std::fill(m_gy.begin(), m_gy.end(), 0.0);
  }

  // The distance of every pixel to the object (the pixels above 0); 0 inside it.
  std::vector<double> Transform(const std::vector<double>& image) {
    const size_t count = image.size();
    std::vector<double> dist(count);
    for (size_t i = 0; i < count; ++i) {
      m_distX[i] = 0;
      m_distY[i] = 0;
      if (image[i] <= 0.0) {
        dist[i] = kFar;
      } else if (image[i] < 1.0) {
        // Can be negative: a pixel of 0.75 with a horizontal gradient gives -0.25. The sweeps skip
        // every pixel at or below 0, so this value stays.
        dist[i] = EdgeDistance(m_gx[i], m_gy[i], image[i]);
      } else {
        dist[i] = 0.0;
      }
    }
    const int32_t w = m_width;
    const int32_t h = m_height;
    bool changed = false;
    // Offers pixel i the closest edge of candidate c; (dx, dy) is i's position minus c's.
    auto relax = [&](int32_t i, int32_t c, int32_t dx, int32_t dy, double& old) {
      const int32_t cx = m_distX[c];
      const int32_t cy = m_distY[c];
      // Pixel i inherits c's edge pixel: vector (2, 0) at the left neighbour becomes (3, 0) here,
      // and the distance is measured afresh from that edge pixel, not added up step by step.
      const double candidate = ApproximateDistance(image, c, cx, cy, cx + dx, cy + dy);
      if (candidate < old - kEpsilon) {
        m_distX[i] = cx + dx;
        m_distY[i] = cy + dy;
        dist[i] = candidate;
        old = candidate;
        changed = true;
      }
    };
    // A pixel can improve after its neighbours have read it, so the two sweeps repeat until
    // neither changes anything.
    do {
      changed = false;
      // Downwards: from above and the left, then from the right.
      for (int32_t y = 1; y < h; ++y) {
        // Row 0 has no row above and is left to the upward sweep, as row h - 1 is left to this
        // one.
        int32_t i = y * w;
        double old = dist[i];
        if (old > 0) {
          relax(i, i - w, 0, 1, old);
          relax(i, i - w + 1, -1, 1, old);
        }
        ++i;
        for (int32_t x = 1; x < w - 1; ++x, ++i) {
          old = dist[i];
          if (old <= 0) continue;
          relax(i, i - 1, 1, 0, old);
          relax(i, i - w - 1, 1, 1, old);
          relax(i, i - w, 0, 1, old);
          relax(i, i - w + 1, -1, 1, old);
        }
        old = dist[i];
        if (old > 0) {
          relax(i, i - 1, 1, 0, old);
          relax(i, i - w - 1, 1, 1, old);
          relax(i, i - w, 0, 1, old);
        }
        i = y * w + w - 2;
        for (int32_t x = w - 2; x >= 0; --x, --i) {
          old = dist[i];
          if (old <= 0) continue;
          relax(i, i + 1, -1, 0, old);
        }
      }
      // Upwards: from below and the right, then from the left.
      for (int32_t y = h - 2; y >= 0; --y) {
        int32_t i = y * w + w - 1;
        double old = dist[i];
        if (old > 0) {
          relax(i, i + w, 0, -1, old);
          relax(i, i + w - 1, 1, -1, old);
        }
        --i;
        for (int32_t x = w - 2; x > 0; --x, --i) {
          old = dist[i];
          if (old <= 0) continue;
          relax(i, i + 1, -1, 0, old);
          relax(i, i + w + 1, -1, -1, old);
          relax(i, i + w, 0, -1, old);
          relax(i, i + w - 1, 1, -1, old);
        }
        old = dist[i];
        if (old > 0) {
          relax(i, i + 1, -1, 0, old);
          relax(i, i + w + 1, -1, -1, old);
          relax(i, i + w, 0, -1, old);
        }
        i = y * w + 1;
        for (int32_t x = 1; x < w; ++x, ++i) {
          old = dist[i];
          if (old <= 0) continue;
          relax(i, i - 1, 1, 0, old);
        }
      }
    } while (changed);
    return dist;
  }

 private:
  // Where the edge lies within a pixel of grey value a whose gradient is (gx, gy), as a distance
  // from the pixel's centre.
  static double EdgeDistance(double gx, double gy, double a) {
    // For an edge parallel to an axis the covered area is linear in the distance. This also
    // catches the zero gradient, which would divide by 0 below.
    if (gx == 0.0 || gy == 0.0) return 0.5 - a;
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0) {
      gx /= length;
      gy /= length;
    }
    // Symmetric in sign and transposition: work in the first octant.
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    if (gx < gy) std::swap(gx, gy);
    // a1 is the area of the triangle cut off when the edge passes through a second corner. Below
    // a1 the covered part is a triangle, above 1 - a1 the uncovered part is one, and between them
    // the relation is linear. For gradient (0.8, 0.6) a1 is 0.375, so a = 0.4 gives 0.08.
    const double a1 = 0.5 * gy / gx;
    if (a < a1) return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1) return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
  }

  // The distance from a pixel whose vector to the edge is (xi, yi), through candidate c whose own
  // vector is (xc, yc).
  double ApproximateDistance(const std::vector<double>& image, int32_t c, int32_t xc, int32_t yc, int32_t xi,
                             int32_t yi) const {
    // Stepping back along c's vector finds its edge pixel: c at x = 7 with (2, 0) yields x = 5. A
    // pixel that has met no edge has (0, 0) and names itself, and its value 0 returns kFar.
    const size_t closest = static_cast<size_t>(c - xc - yc * m_width);
    const double a = std::clamp(image[closest], 0.0, 1.0);
    if (a == 0.0) return kFar;
    const double dx = xi;
    const double dy = yi;
    // Away from the edge pixel, the vector itself serves as the gradient direction.
    const double di = std::sqrt(dx * dx + dy * dy);
    // At the edge itself only the local gradient says where the edge runs.
    const double df = di == 0.0 ? EdgeDistance(m_gx[closest], m_gy[closest], a) : EdgeDistance(dx, dy, a);
    return di + df;
  }

  int32_t m_width;
  int32_t m_height;
  std::vector<double> m_gx;
  std::vector<double> m_gy;
  std::vector<int32_t> m_distX;
  std::vector<int32_t> m_distY;
};

}  // namespace

struct CQXSDFTextAtlas::Priv {
  struct Job {
    CQXFuture<std::vector<uint8_t>> future;
    CQXSDFGenerationData data;
  };

  int32_t fontSize = 0;
  int32_t radius = 0;
  // Fields queued and not yet back, by a serial that never repeats, so that a result of a cell
  // dropped by Clear finds no job.
  std::map<uint64_t, Job> jobs;
  uint64_t nextJob = 0;
};

CQXSDFTextAtlas::CQXSDFTextAtlas(int32_t fontSize, int32_t radius) : m_priv(std::make_unique<Priv>()) {
  if (radius < 1) {
    QX_LOG("CQXSDFTextAtlas", CQXLogSeverity::Warning, "Radius %d is below 1; 1 is used.", radius);
    radius = 1;
  }
  m_priv->fontSize = fontSize;
  m_priv->radius = radius;
  SetName(CQXString("SDF_TEXT_ATLAS"));
  SetPadding(radius);
}

CQXSDFTextAtlas::~CQXSDFTextAtlas() {
  // No field may be delivered into an atlas that is partly gone.
  CQXSignalHandler::DisconnectAll();
  // The handlers, which erase from jobs, are already disconnected, so they cannot disturb this
  // loop.
  for (auto& [id, job] : m_priv->jobs) job.future.Cancel();
}

bool CQXSDFTextAtlas::Init(int32_t width, int32_t height) {
  if (!InitAtlas(width, height, kMaxPages)) return false;
  CQXTextureParameters parameters = GetTextureParameters();
  parameters.wrapS = 1;
  parameters.wrapT = 1;
  parameters.minFilter = 0;
  parameters.magFilter = 0;
  SetTextureParameters(parameters);
  return true;
}

bool CQXSDFTextAtlas::MatchGlyph(const CQXGlyphKey& a, const CQXGlyphKey& b) const {
  return a.fontID == b.fontID && a.glyphIndex == b.glyphIndex;
}

void CQXSDFTextAtlas::SetRegion(int32_t key, std::shared_ptr<void> data, const QX_REGION& region, const uint8_t* source,
                                int32_t pitch) {
  const int32_t r = GetPadding();
  // The region holds the cell's corner but the glyph's own width and height: a 10 x 20 glyph with
  // r = 4 needs an 18 x 28 cell.
  if (!IsRegionInside(region, 2 * r)) return;
  WriteChannel(region.page, region.x + r, region.y + r, region.width, region.height, source, pitch);
  auto* glyph = static_cast<CQXGlyphKey*>(data.get());
  // The current count is the index of the entry appended next, so this must come before
  // AppendEntry.
  if (glyph != nullptr) glyph->entryIndex = static_cast<int32_t>(GetEntries().size());
  const QX_REGION cell{region.x, region.y, region.width + 2 * r, region.height + 2 * r, region.page, true};
  AppendEntry(key, std::move(data), cell);

  // The transform works on a square with the cell's longer side. Here the glyph's rows are only
  // packed at the start of work; ComputeDistanceField moves them to the offsets.
  const int32_t side = std::max(cell.width, cell.height);
  std::vector<uint8_t> work(static_cast<size_t>(side) * side, 0);
  // The task can outlive this call, so it gets a copy of the pixels. A null source leaves zeros,
  // which yield a field of 0 bytes.
  if (source != nullptr) {
    for (int32_t row = 0; row < region.height; ++row) {
      const uint8_t* from = source + static_cast<std::ptrdiff_t>(row) * pitch;
      std::copy(from, from + region.width, work.begin() + static_cast<std::ptrdiff_t>(row) * region.width);
    }
  }
  const CQXSDFGenerationData generation{side, (side - region.width) / 2, (side - region.height) / 2, r, region};

  CQXThreadPool* pool = CQXThreadPools::GetSystemPoolOfInstance();
  if (pool == nullptr) return;
  const uint64_t id = m_priv->nextJob++;
  CQXFuture<std::vector<uint8_t>> future;
  // Both handlers are connected before the task is queued, so no outcome is missed. They run on
  // the atlas's thread, so the job map needs no lock.
  future.GetCompletedSignal().Connect(
      *this,
      [this, id](const CQXFuture<std::vector<uint8_t>>& done) {
        auto job = m_priv->jobs.find(id);
        if (job == m_priv->jobs.end()) return;
        const CQXSDFGenerationData generationData = job->second.data;
        m_priv->jobs.erase(job);
        const std::vector<uint8_t> field = done.TakeValue();
        const int32_t size = generationData.size;
        // ComputeDistanceField returns an empty vector for input it rejects; the cell then keeps
        // its coverage.
        if (field.size() != static_cast<size_t>(size) * size) return;
        const QX_REGION& glyphRegion = generationData.region;
        const int32_t width = glyphRegion.width + 2 * generationData.radius;
        const int32_t height = glyphRegion.height + 2 * generationData.radius;
        // Cuts the cell out of the square: for the 18 x 28 cell in a square of 28 it starts at
        // column 5, row 0, which is the glyph's offset (9, 4) less the radius 4.
        const size_t first = static_cast<size_t>((size - height) / 2) * size + static_cast<size_t>((size - width) / 2);
        WriteChannel(glyphRegion.page, glyphRegion.x, glyphRegion.y, width, height, field.data() + first, size);
        UpdateTexture();
        AddDirtyRegion(glyphRegion.x, glyphRegion.y, width, height);
        FieldWritten.Emit();
      },
      CQXSignalBase::Queued);
  future.GetCancelledSignal().Connect(*this, [this, id] { m_priv->jobs.erase(id); }, CQXSignalBase::Queued);
  m_priv->jobs.emplace(id, Priv::Job{future, generation});

  // The task owns its input and calls a static function, so it does not touch the atlas from a
  // pool thread.
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [generation, work = std::move(work)]() {
    QX_PROFILER_BLOCK("Text Rendering (SDF)");
    return ComputeDistanceField(generation, work);
  });
  if (!pool->QueueTask(task)) {
    // Erased here so that the pending count is right at once; a later cancel handler then erases
    // nothing.
    m_priv->jobs.erase(id);
    future.Cancel();
  }
}

void CQXSDFTextAtlas::OnEntriesDropped() {
  // The cancel handlers are queued, so they do not erase from the map during this loop; afterwards
  // they find no job.
  for (auto& [id, job] : m_priv->jobs) job.future.Cancel();
  m_priv->jobs.clear();
}

std::vector<uint8_t> CQXSDFTextAtlas::ComputeDistanceField(const CQXSDFGenerationData& data,
                                                           const std::vector<uint8_t>& work) {
  const int32_t side = data.size;
  const int32_t width = data.region.width;
  const int32_t height = data.region.height;
  // With a side below 2 the sweeps would read outside the image; the other checks keep the copy
  // below within both buffers.
  if (side < 2 || width < 0 || height < 0 || data.offsetX < 0 || data.offsetY < 0 || data.offsetX + width > side ||
      data.offsetY + height > side || work.size() < static_cast<size_t>(width) * height) {
    return {};
  }
  const size_t count = static_cast<size_t>(side) * side;
  std::vector<double> image(count, 0.0);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      image[static_cast<size_t>(data.offsetY + row) * side + data.offsetX + column] =
          work[static_cast<size_t>(row) * width + column] / 255.0;
    }
  }

  CQXDistanceTransform transform(side, side);
  transform.ComputeGradient(image);
  const std::vector<double> outside = transform.Transform(image);
  transform.ClearGradient();
  // With the image inverted the background becomes the object, so the second run measures how deep
  // a pixel lies inside the glyph.
  for (double& value : image) value = 1.0 - value;
  transform.ComputeGradient(image);
  const std::vector<double> inside = transform.Transform(image);

  // Byte steps per pixel of distance, rounded up so that the range is used up within radius
  // pixels: 32 for radius 4, 43 for radius 3.
  const double scale = std::ceil(128.0 / std::max(data.radius, 1));
  std::vector<uint8_t> field(count);
  for (size_t i = 0; i < count; ++i) {
    // An edge pixel gets a distance from both runs, so negative ones are cut to 0. Coverage 0.75
    // at a vertical edge gives -0.25 outside and 0.25 inside: at scale 32, t is 120 and the byte
    // 135.
    const double t = 128.0 + scale * (std::max(outside[i], 0.0) - std::max(inside[i], 0.0));
    if (t < 0.0) {
      field[i] = 255;
    } else if (t > 255.0) {
      field[i] = 0;
    } else {
      field[i] = static_cast<uint8_t>(255 - static_cast<int32_t>(t));
    }
  }
  return field;
}

int32_t CQXSDFTextAtlas::GetFontSize() const { return m_priv->fontSize; }
int32_t CQXSDFTextAtlas::GetRadius() const { return m_priv->radius; }
size_t CQXSDFTextAtlas::GetPendingFieldCount() const { return m_priv->jobs.size(); }
