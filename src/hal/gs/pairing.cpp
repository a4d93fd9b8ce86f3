#include "hal/gs/pairing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "hal/gs/matrices.h"

namespace hal::gs {
namespace {

bool Pairs(std::uint8_t kind) { return kind == kDraw2D || kind == kDrawGsPrim || kind == kDraw3D; }

// A record's vertices, or null when its range does not lie inside the list
// (a record from anywhere but the recorder).
template <typename V>
const V* Vertices(const VertexList<V>& list, const DrawRecord& r) {
  const std::size_t count = r.vertex_count > 0 ? static_cast<std::size_t>(r.vertex_count) : 0;
  if (r.first_vertex > list.size() || list.size() - r.first_vertex < count) return nullptr;
  return list.data() + r.first_vertex;
}

// Screen-space draws blend when every vertex keeps its texture coordinates
// and stays within 100 game pixels.
template <typename V>
bool StaysPut(const V* a, const V* b, std::int32_t count) {
  if (count == 0) return true;
  if (a == nullptr || b == nullptr) return false;
  for (std::int32_t k = 0; k < count; ++k) {
    if (a[k].u != b[k].u || a[k].v != b[k].v) return false;
    if (std::fabs(a[k].x - b[k].x) > 100.0f || std::fabs(a[k].y - b[k].y) > 100.0f) return false;
  }
  return true;
}

const DrawRecord* At(const FrameRecording& f, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= f.records.size()) return nullptr;
  return &f.records[static_cast<std::size_t>(index)];
}

// The previous frame's view that a record's pair was drawn in, or -1.
std::int32_t PairedView(const FrameRecording& previous, const DrawRecord& r) {
  const DrawRecord* p = At(previous, r.paired_record);
  return p != nullptr ? p->view_record : -1;
}

// Projected x/w, y/w of v by the column-major m; false when w is below 0.05.
bool Project(const float m[16], const GlVertex3D& v, float& x, float& y) {
  const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
  if (w < 0.05f) return false;
  x = (m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12]) / w;
  y = (m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13]) / w;
  return true;
}

struct Camera {
  bool tested = false;
  bool cut = false;
};

Camera CompareCameras(const FrameLighting& now, const FrameLighting& before, bool trace) {
  Camera cam;
  if (!now.lights_set || !before.lights_set) return cam;
  cam.tested = true;
  float a[3], b[3];
  Renderer_MatrixEye(now.view, a);
  Renderer_MatrixEye(before.view, b);
  const float d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]);
  float trace_sum = 0.0f;
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) trace_sum += now.view[col * 4 + row] * before.view[col * 4 + row];
  const float c = (trace_sum - 1.0f) / 2.0f;
  cam.cut = d2 > 2.25f || c < 0.866f;
  if (trace) {
    const double degrees = std::acos(std::clamp(double(c), -1.0, 1.0)) * 180.0 / std::numbers::pi;
    std::printf("[pair] camera: eye moved %.2f, turned %.1f degrees%s\n", std::sqrt(double(d2)),
                degrees, cam.cut ? " -> CUT" : "");
  }
  return cam;
}

// Whether a mesh moved too far to blend between its two frames.
bool MeshMoved(const Camera& cam, std::int32_t lighting_kind, const float* view_now,
               const float* view_before, const GlVertex3D* now, const GlVertex3D* before,
               std::int32_t count) {
  if (cam.tested && cam.cut) return true;
  if (cam.tested && (lighting_kind == kLightSky || lighting_kind == kLightMap)) return false;
  const std::int32_t probes[3] = {0, count / 2, count - 1};
  for (std::int32_t k : probes) {
    const GlVertex3D& a = now[k];
    const GlVertex3D& b = before[k];
    if (cam.tested) {
      if (std::fabs(a.x - b.x) > 1.0f || std::fabs(a.y - b.y) > 1.0f ||
          std::fabs(a.z - b.z) > 1.0f)
        return true;
      continue;
    }
    float ax, ay, bx, by;
    if (!Project(view_now, a, ax, ay) || !Project(view_before, b, bx, by)) continue;
    if (std::fabs(ax - bx) > 0.35f || std::fabs(ay - by) > 0.35f) return true;
  }
  return false;
}

// Branch-free: the whole mesh is read either way, and the loop vectorises.
bool UvClose(const GlVertex3D* a, const GlVertex3D* b, std::int32_t count) {
  int close = 1;
  for (std::int32_t k = 0; k < count; ++k)
    close &= static_cast<int>(std::fabs(a[k].u - b[k].u) <= 0.5f) &
             static_cast<int>(std::fabs(a[k].v - b[k].v) <= 0.5f);
  return close != 0;
}

// One begin-view record at `view` whose range ends before `end`.
void PairView(FrameRecording& current, const FrameRecording& previous, const Camera& cam,
              std::size_t view, std::size_t end, bool trace) {
  auto& recs = current.records;
  std::int32_t j = -1;
  for (std::size_t i = view + 1; i < end && j < 0; ++i)
    if (recs[i].kind == kDraw3D) j = PairedView(previous, recs[i]);
  const DrawRecord* before_view = At(previous, j);
  if (before_view == nullptr) return;

  const std::int32_t kind = recs[view].argument;
  std::int32_t meshes = 0, moved = 0;
  for (std::size_t i = view + 1; i < end; ++i) {
    DrawRecord& r = recs[i];
    if (r.kind != kDraw3D || r.vertex_count <= 0 || PairedView(previous, r) != j) continue;
    const DrawRecord& p = *At(previous, r.paired_record);
    const GlVertex3D* now = Vertices(current.vertices, r);
    const GlVertex3D* before = Vertices(previous.vertices, p);
    ++meshes;
    const bool sound = now != nullptr && before != nullptr && p.vertex_count == r.vertex_count;
    const bool far = !sound || MeshMoved(cam, kind, recs[view].payload, before_view->payload, now,
                                         before, r.vertex_count);
    if (far) ++moved;
    r.interpolate = far ? 0 : 1;
    r.interpolate_uv = sound && UvClose(now, before, r.vertex_count) ? 1 : 0;
  }
  const bool pairs = meshes >= 1 && meshes >= 4 * moved;
  if (pairs) {
    recs[view].paired_record = j;
  } else {
    for (std::size_t i = view + 1; i < end; ++i) recs[i].interpolate = 0;
  }
  if (trace)
    std::printf("[pair] view kind %d: %d meshes, %d moved too far%s\n", kind, meshes, moved,
                pairs ? "" : " -> CUT");
}

// The previous frame's index flattened into an open-addressed table with a
// cursor per key: the node-based index costs a pointer chase per lookup,
// this one a probe or two in one array.
class KeyTable {
 public:
  void Fill(const std::unordered_map<std::uint64_t, std::vector<std::int32_t>>& index) {
    std::size_t size = 16;
    while (size < 2 * index.size()) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const auto& [key, list] : index) {
      if (list.empty()) continue;
      std::size_t at = Home(key);
      while (slots_[at].list != nullptr) at = (at + 1) & mask_;
      slots_[at] = {key, &list, 0};
    }
  }

  // The record of `key` that pairs next, or -1 when none is left.
  std::int32_t Next(std::uint64_t key) {
    for (std::size_t at = Home(key); slots_[at].list != nullptr; at = (at + 1) & mask_) {
      Slot& s = slots_[at];
      if (s.key != key) continue;
      return s.next < s.list->size() ? (*s.list)[s.next++] : -1;
    }
    return -1;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    const std::vector<std::int32_t>* list = nullptr;
    std::size_t next = 0;
  };
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key ^ (key >> 29) ^ (key >> 47)) & mask_);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

KeyTable& Table() {
  static KeyTable* table = new KeyTable();  // reused from frame to frame
  return *table;
}

}  // namespace

std::uint64_t Pairing_Key(const DrawRecord& r) {
  return (std::uint64_t{r.kind} << 56) ^ (std::uint64_t{r.primitive} << 48) ^
         (std::uint64_t{static_cast<std::uint32_t>(r.texture)} * 0x9E3779B97F4A7C15ull) ^
         (std::uint64_t{static_cast<std::uint32_t>(r.view_key)} * 0xC2B2AE3D27D4EB4Full) ^
         (std::uint64_t{static_cast<std::uint32_t>(r.vertex_count)} << 20);
}

void Pairing_BuildIndex(FrameRecording& f) {
  for (auto& entry : f.pairing) entry.second.clear();
  std::size_t keyed = 0;
  for (std::size_t i = 0; i < f.records.size(); ++i) {
    if (!Pairs(f.records[i].kind)) continue;
    f.pairing[Pairing_Key(f.records[i])].push_back(static_cast<std::int32_t>(i));
    ++keyed;
  }
  // Lists are emptied, not erased, so their memory is reused; keys that have
  // not been seen for a while are dropped so the index does not grow forever.
  if (f.pairing.size() > 2 * keyed + 1024)
    std::erase_if(f.pairing, [](const auto& entry) { return entry.second.empty(); });
}

void Pairing_Run(FrameRecording& current, const FrameLighting& current_lighting,
                 const FrameRecording& previous, const FrameLighting& previous_lighting,
                 bool trace) {
  auto& recs = current.records;
  for (DrawRecord& r : recs) {
    r.paired_record = -1;
    r.interpolate = 0;
    r.interpolate_uv = 0;
  }
  // The n-th record of a key pairs with the n-th of that key before.
  KeyTable& table = Table();
  table.Fill(previous.pairing);
  for (DrawRecord& r : recs) {
    if (!Pairs(r.kind)) continue;
    const std::int32_t before = table.Next(Pairing_Key(r));
    const DrawRecord* p = At(previous, before);
    if (p == nullptr) continue;
    r.paired_record = before;
    if (r.vertex_count != p->vertex_count) continue;
    if (r.kind == kDraw2D) {
      if ((r.flags ^ p->flags) & 1) continue;
      r.interpolate = StaysPut(Vertices(current.sprite_vertices, r),
                               Vertices(previous.sprite_vertices, *p), r.vertex_count);
    } else if (r.kind == kDrawGsPrim) {
      r.interpolate = StaysPut(Vertices(current.vertices, r), Vertices(previous.vertices, *p),
                               r.vertex_count);
    }
  }

  const Camera cam = CompareCameras(current_lighting, previous_lighting, trace);

  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].kind != kDrawBeginView) continue;
    std::size_t end = i + 1;
    while (end < recs.size() && recs[end].kind != kDrawBeginView && recs[end].kind != kDrawEndView)
      ++end;
    PairView(current, previous, cam, i, end, trace);
  }

  // A 3D draw blends only inside a view that pairs with the view its pair
  // was drawn in.
  std::int32_t view = -1;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    DrawRecord& r = recs[i];
    if (r.kind == kDrawBeginView) view = static_cast<std::int32_t>(i);
    if (r.kind == kDrawEndView) view = -1;
    if (r.kind != kDraw3D || !r.interpolate) continue;
    const std::int32_t paired_view = view >= 0 ? recs[static_cast<std::size_t>(view)].paired_record : -1;
    if (paired_view < 0 || paired_view != PairedView(previous, r)) r.interpolate = 0;
  }
}

}  // namespace hal::gs
