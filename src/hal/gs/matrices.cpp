/*
 * CPU-side geometry helpers for drawing a recorded frame. They cover a frustum test of a box by
 * clip-space outcodes and the vertices to upload for a record. Those vertices are blended with the
 * paired record of the previous recording and, for kDrawGsPrim, mapped from game pixels to device
 * coordinates. The helpers also recover the eye from a matrix, build billboard quads and order
 * lights by distance and reach. Renderer_PrepareVertices writes into one static scratch list, so
 * each call overwrites the result of the one before. Renderer_DrawBounds and PairedVertices accept
 * a pair only when HasPair does.
 */
#include "hal/gs/matrices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hal/gs/recording.h"

namespace hal::gs {

// A box is culled only when a single plane rejects every corner. Corners outside different planes
// keep it. If corner 0 is out to the left (out 1) and corner 1 is out above (out 8), all becomes 0
// and the box is kept.
bool Renderer_BoxOutsideView(const float min[3], const float max[3], const float m[16],
                             float x_scale) {
  // Bit k set: every corner so far lies beyond plane k.
  unsigned all = 0x3f;
  // The loop stops as soon as all is 0, since no plane can then reject every corner.
  for (int i = 0; i < 8 && all; ++i) {
    // Bits 0, 1 and 2 of i pick min or max on x, y and z, so i from 0 to 7 visits all eight
    // corners.
    const float x = (i & 1) ? max[0] : min[0];
    const float y = (i & 2) ? max[1] : min[1];
    const float z = (i & 4) ? max[2] : min[2];
    // Only clip x is scaled before the comparison, which narrows or widens the horizontal extent
    // of the frustum.
    const float cx = (m[0] * x + m[4] * y + m[8] * z + m[12]) * x_scale;
    const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float cz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    unsigned out = 0;
    if (cx < -cw) out |= 1;
    if (cx > cw) out |= 2;
    if (cy < -cw) out |= 4;
    if (cy > cw) out |= 8;
    if (cz < -cw) out |= 16;
    if (cz > cw) out |= 32;
    all &= out;
  }
  return all != 0;
}

namespace {

bool HasPair(const DrawRecord* record, const FrameRecording* previous) {
  // A pair counts only when a previous recording exists, the record is marked to interpolate and
  // its index lies inside that recording.
  return previous && record->interpolate && record->paired_record >= 0 &&
         static_cast<std::size_t>(record->paired_record) < previous->records.size();
}

// The paired record's vertices, or null when its range does not match ours.
const GlVertex3D* PairedVertices(const DrawRecord* record, const FrameRecording* previous) {
  if (!HasPair(record, previous)) return nullptr;
  const DrawRecord& pair = previous->records[static_cast<std::size_t>(record->paired_record)];
  // The vertex counts must match, and the range must lie inside the previous list, or the blend
  // would read past the pair's vertices.
  if (pair.vertex_count != record->vertex_count) return nullptr;
  if (static_cast<std::size_t>(pair.first_vertex) + static_cast<std::size_t>(pair.vertex_count) >
      previous->vertices.size())
    return nullptr;
  return previous->vertices.data() + pair.first_vertex;
}

}  // namespace

void Renderer_DrawBounds(const DrawRecord* record, const FrameRecording* previous, float min[3],
                         float max[3]) {
  for (int i = 0; i < 3; ++i) {
    min[i] = record->payload[i];
    max[i] = record->payload[3 + i];
  }
  // payload[0..2] is the minimum and payload[3..5] the maximum. With a pair the box becomes the
  // union of both, so a mesh blended anywhere between the two frames stays inside it.
  if (!HasPair(record, previous)) return;
  const DrawRecord& pair = previous->records[static_cast<std::size_t>(record->paired_record)];
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], pair.payload[i]);
    max[i] = std::max(max[i], pair.payload[3 + i]);
  }
}

const GlVertex3D* Renderer_PrepareVertices(const FrameRecording* recording,
                                           const DrawRecord* record,
                                           const FrameRecording* previous, float t) {
  // The scratch list is shared by all calls and only grows. A resize moves its storage.
  static std::vector<GlVertex3D> scratch;
  const GlVertex3D* own = recording->vertices.data() + record->first_vertex;
  // A negative vertex_count counts as 0.
  const auto count = static_cast<std::size_t>(std::max(record->vertex_count, 0));
  const GlVertex3D* prev = PairedVertices(record, previous);
  // A record that needs neither blending nor conversion returns its own vertices uncopied.
  // kDrawGsPrim always goes through scratch because it is always converted.
  if (record->kind != kDrawGsPrim && !prev) return own;

  // One pass from both frames straight into the scratch list: blending is on the
  // in-between pictures' hot path (every paired mesh, every picture).
  if (scratch.size() < count) scratch.resize(count);
  GlVertex3D* __restrict out = scratch.data();
  if (prev) {
    const GlVertex3D* __restrict a = prev;
    const GlVertex3D* __restrict b = own;
    // With interpolate_uv off, the current frame's texture coordinates are taken unblended.
    const bool uv = record->interpolate_uv != 0;
    for (std::size_t i = 0; i < count; ++i) {
      // t 0 gives the previous frame and t 1 the current one. x 10 to 20 at t 0.25 gives 12.5.
      out[i].x = a[i].x + (b[i].x - a[i].x) * t;
      out[i].y = a[i].y + (b[i].y - a[i].y) * t;
      out[i].z = a[i].z + (b[i].z - a[i].z) * t;
      out[i].u = uv ? a[i].u + (b[i].u - a[i].u) * t : b[i].u;
      out[i].v = uv ? a[i].v + (b[i].v - a[i].v) * t : b[i].v;
      out[i].r = a[i].r + (b[i].r - a[i].r) * t;
      out[i].g = a[i].g + (b[i].g - a[i].g) * t;
      out[i].b = a[i].b + (b[i].b - a[i].b) * t;
      out[i].a = a[i].a + (b[i].a - a[i].a) * t;
    }
  } else {
    std::copy(own, own + count, out);
  }
  if (record->kind == kDrawGsPrim) {
    const RendererState& s = Renderer_State();
    const float m = s.side_margin;
    const float wide = s.frame_game_width;
    const float gw = static_cast<float>(s.game_width);
    const float gh = static_cast<float>(s.game_height);
    const bool copy = record->flags & kFlagFrameCopy;
    const bool full = record->flags & kFlagFullWidth;
    for (std::size_t i = 0; i < count; ++i) {
      GlVertex3D& v = out[i];
      if (m > 0.0f) {
        // Frame-copy coordinates move from the game width into the wider frame. With gw 640, m 64
        // and wide 768, u 0 becomes 64/768 and u 1 becomes 704/768.
        if (copy) v.u = (v.u * gw + m) / wide;
        if (full) {
          float move = 0.0f;
          // Full-width vertices within half a pixel of the left or right game edge are pushed out
          // by the margin, so the draw also covers the side strips. Inner vertices stay put.
          if (v.x <= 0.5f) {
            move = -m;
          } else if (v.x >= gw - 0.5f) {
            move = m;
          }
          v.x += move;
          if (copy) v.u += move / wide;
        }
      }
      // x shifts by the margin and maps over the whole frame width to -1..1. y flips, so game row
      // 0 becomes 1 at the top and gh becomes -1.
      v.x = (v.x + m) / wide * 2.0f - 1.0f;
      v.y = 1.0f - v.y / gh * 2.0f;
    }
  }
  return scratch.data();
}

void Renderer_MatrixEye(const float m[16], float out[3]) {
  // When the bottom row is near zero, m is taken as a rigid view matrix [R|t], and the eye is -R^T
  // t from the translation column m[12..14].
  if (std::fabs(m[3]) + std::fabs(m[7]) + std::fabs(m[11]) < 1e-6f) {
    out[0] = -(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]);
    out[1] = -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]);
    out[2] = -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]);
  } else {
    for (int i = 0; i < 3; ++i) out[i] = -(m[3] * m[i] + m[7] * m[4 + i] + m[11] * m[8 + i]);
  }
}

void Renderer_PushBillboard(std::vector<GlVertex3D>& out, const float c[3], const float right[3],
                            const float up[3], float r, float g, float b, float a) {
  GlVertex3D q[4];
  // The corners go (-,-), (+,-), (+,+), (-,+), and each texture coordinate is 1 where its sign is
  // positive, else 0.
  const float su[4] = {-1, 1, 1, -1};
  const float sv[4] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    q[k] = {c[0] + su[k] * right[0] + sv[k] * up[0],
            c[1] + su[k] * right[1] + sv[k] * up[1],
            c[2] + su[k] * right[2] + sv[k] * up[2],
            su[k] > 0 ? 1.0f : 0.0f,
            sv[k] > 0 ? 1.0f : 0.0f,
            r,
            g,
            b,
            a};
  }
  // Triangles 0-1-2 and 0-2-3 give six vertices per quad, with no index list.
  for (int k : {0, 1, 2, 0, 2, 3}) out.push_back(q[k]);
}

void Renderer_OrderLights(const RenderLight* lights, std::int32_t count, const float eye[3],
                          float lantern_reach, std::vector<std::int32_t>& out) {
  out.clear();
  if (!lights || count <= 0) return;
  std::vector<std::pair<float, std::int32_t>> order;
  order.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const RenderLight& l = lights[i];
    const float dx = l.x - eye[0], dy = l.y - eye[1], dz = l.z - eye[2];
    order.emplace_back(dx * dx + dy * dy + dz * dz, i);
  }
  // Pairs compare distance first, then index, so equal distances keep index order.
  std::sort(order.begin(), order.end());
  std::stable_partition(order.begin(), order.end(), [&](const auto& e) {
    const RenderLight& l = lights[e.second];
    // With radius 5 and lantern_reach 10, reach is 5*10/5+2 = 12, so the light comes first when
    // its squared distance is below 144. Radius 3 never qualifies.
    const float reach = l.radius * lantern_reach / 5.0f + 2.0f;
    return l.radius >= 4.0f && reach * reach > e.first;
  });
  for (const auto& e : order) out.push_back(e.second);
}

}  // namespace hal::gs
