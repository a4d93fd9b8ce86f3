#include <algorithm>
#include <array>
#include <cstring>

#include "native/native_model.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Every offset and length from the file is summed in 64 bits and checked
// against the data before it is read.
bool Fits(Bytes d, std::uint64_t offset, std::uint64_t length) {
  return offset <= d.size() && length <= d.size() - offset;
}

// The work one file may make its reader do: each VIF code walked, each mesh
// table entry looked at and each vertex made takes one. A mesh table or a
// map cell may list one stream, and cells one mesh list, over and over, so
// that the counts alone would make the work grow with the square of the
// file's size; the streams and tables of a file laid out side by side take
// far less than its size in bytes.
std::uint64_t WorkFor(Bytes d) { return d.size(); }

// Takes one from `work`; false when it is spent.
bool Spend(std::uint64_t& work) {
  if (work == 0) return false;
  --work;
  return true;
}

std::uint16_t U16(Bytes d, std::uint64_t at) {
  std::uint16_t v;
  std::memcpy(&v, d.data() + at, 2);
  return v;
}
std::int16_t I16(Bytes d, std::uint64_t at) { return static_cast<std::int16_t>(U16(d, at)); }
std::uint32_t U32(Bytes d, std::uint64_t at) {
  std::uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
float F32(Bytes d, std::uint64_t at) {
  float v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

void ClearCache(NativeModel& model) {
  model.cache.clear();
  model.cache_valid = false;
}

void LoadTextures(NativeModel& model, Bytes data, std::uint32_t offset) {
  if (offset == 0 || offset > data.size()) return;
  const std::vector<std::uint8_t> block(data.begin() + offset, data.end());
  model.textures_loaded = hal::gs::TextureSet_Load(model.textures, block) ? 1 : 0;
}

// Vector-unit address -> data position of the UNPACK that wrote there.
class UnpackMap {
 public:
  UnpackMap() { slots_.fill(kNone); }
  void Set(std::uint32_t address, std::uint64_t position) {
    if (slots_[address] == kNone) used_.push_back(static_cast<std::uint16_t>(address));
    slots_[address] = position;
  }
  bool Has(std::uint64_t address) const { return address < slots_.size() && slots_[address] != kNone; }
  std::uint64_t At(std::uint64_t address) const { return slots_[address]; }
  void Clear() {
    for (const std::uint16_t a : used_) slots_[a] = kNone;
    used_.clear();
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::array<std::uint64_t, 1024> slots_;
  std::vector<std::uint16_t> used_;
};

// Where a batch slot of `entry` bytes a vertex lies, when it is there and
// all `n` entries fit in the data.
bool Slot(Bytes d, const UnpackMap& map, std::uint64_t address, std::uint64_t n, std::uint64_t entry,
          std::uint64_t& at) {
  if (!map.Has(address)) return false;
  at = map.At(address);
  return Fits(d, at, n * entry);
}

// False when the batch's vertices would overrun the work left (which is then
// spent): the batch adds nothing.
bool TakeBatchApart(Bytes d, const UnpackMap& map, std::uint16_t texture, std::uint16_t clut,
                    std::uint8_t bone_a, std::uint8_t bone_b, std::uint8_t list,
                    std::vector<NativeStrip>& strips, std::uint64_t& work) {
  if (!map.Has(0)) return true;
  const std::uint64_t tag_at = map.At(0);
  const std::uint64_t n = Fits(d, tag_at, 4) ? U32(d, tag_at) & 0x7fff : 0;
  std::uint64_t pos = 0, nrm = 0, col = 0, tex = 0;
  // Without positions (or when they do not fit) the strip stays empty.
  const bool has_pos = n != 0 && Slot(d, map, 2, n, 16, pos);
  // The vertices made, and for a list the three a triangle may take each.
  const std::uint64_t cost = !has_pos ? 0 : list == 0 ? n : n + 3 * n;
  if (cost > work) {
    work = 0;
    return false;
  }
  work -= cost;
  NativeStrip& strip = strips.emplace_back();
  strip.texture = texture;
  strip.clut = clut;
  strip.list = list;
  if (!Fits(d, tag_at, 4)) return true;
  const bool has_tex = Slot(d, map, 3 * n + 2, n, 8, tex);
  strip.textured = has_tex ? 1 : 0;
  if (!has_pos) return true;
  const bool has_nrm = Slot(d, map, n + 2, n, 8, nrm);
  const bool has_col = Slot(d, map, 2 * n + 2, n, 4, col);

  std::vector<NativeVertex> verts(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    NativeVertex& v = verts[i];
    const std::uint64_t p = pos + 16 * i;
    v.position[0] = F32(d, p);
    v.position[1] = F32(d, p + 4);
    v.position[2] = F32(d, p + 8);
    v.position[3] = 1.0f;
    std::fill(std::begin(v.position_b), std::end(v.position_b), 0.0f);
    v.bone_b = -1;
    const bool marked = has_nrm && bone_a != bone_b && I16(d, nrm + 8 * i + 6) != 0;
    v.bone_a = marked ? bone_b : bone_a;
    if (has_tex) {
      v.u = static_cast<float>(I16(d, tex + 8 * i)) / 4096.0f;
      v.v = static_cast<float>(I16(d, tex + 8 * i + 2)) / 4096.0f;
    } else {
      v.u = v.v = 0.0f;
    }
    v.colour = has_col ? U32(d, col + 4 * i) : 0x80808080u;
    for (int k = 0; k < 3; ++k) {
      v.normal[k] = (has_nrm && list == 0) ? static_cast<float>(I16(d, nrm + 8 * i + 2 * k)) / 4096.0f
                                           : 0.0f;
    }
  }
  if (list == 0) {
    strip.vertices = std::move(verts);
    return true;
  }
  if (n < 3) return true;
  strip.vertices.reserve(3 * (n - 2));
  for (std::uint64_t i = 0; i + 2 < n; ++i) {
    if (U32(d, pos + 16 * (i + 2) + 12) == 0) continue;
    strip.vertices.push_back(verts[i]);
    strip.vertices.push_back(verts[i + 1]);
    strip.vertices.push_back(verts[i + 2]);
  }
  return true;
}

// Bone numbers of `count` vertices from a run table at `at` (0 for vertices
// no run reaches). The table ends at a negative bone or at the data's end.
std::vector<std::int16_t> Runs(Bytes d, std::uint64_t at, std::size_t count) {
  std::vector<std::int16_t> bones(count, 0);
  std::size_t next = 0;
  for (; Fits(d, at, 4) && next < count; at += 4) {
    const std::int16_t bone = I16(d, at);
    if (bone < 0) break;
    const std::int16_t length = I16(d, at + 2);
    const std::size_t n = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), count - next);
    std::fill_n(bones.begin() + static_cast<std::ptrdiff_t>(next), n, bone);
    next += n;
  }
  return bones;
}

void LoadPartSet(Bytes d, std::uint64_t p, std::vector<NativeStrip>& strips) {
  if (!Fits(d, p, 0x34)) return;
  const std::size_t vcount = U16(d, p);
  const std::size_t bcount = U16(d, p + 2);
  const std::uint32_t parts = std::uint32_t{U16(d, p + 8)} + U16(d, p + 0x0a);
  const std::uint64_t positions = p + U32(d, p + 0x0c);
  const std::uint64_t normals = p + U32(d, p + 0x10);
  const std::uint64_t positions_b = p + U32(d, p + 0x14);
  const std::uint64_t texcoords = p + U32(d, p + 0x1c);
  const std::uint64_t colours = p + U32(d, p + 0x20);
  // A vertex past the position table's end is never taken, so the bone
  // tables need not reach further: counts of 65535 over a short file would
  // otherwise fill two 128 KiB tables for nothing.
  const std::size_t held = positions < d.size() ? (d.size() - positions) / 16 : 0;
  const std::vector<std::int16_t> bone_a = Runs(d, p + U32(d, p + 0x24), std::min(vcount, held));
  const std::vector<std::int16_t> bone_b = Runs(d, p + U32(d, p + 0x2c), std::min(bcount, held));

  // Parts may name the same strip table and strips the same element list, so
  // the counts alone would let a small file ask for billions of vertices:
  // the strips and elements taken, together, are held to the data's size.
  std::uint64_t budget = WorkFor(d);
  for (std::uint32_t k = 0; k < parts; ++k) {
    if (!Fits(d, p + 0x34 + 4ull * k, 4)) break;
    const std::uint64_t part = p + U32(d, p + 0x34 + 4ull * k);
    if (!Fits(d, part, 0x10)) continue;
    const std::uint16_t texture = U16(d, part + 8);
    const std::uint16_t clut = U16(d, part + 0x0a);
    const std::uint32_t strip_count = U16(d, part + 0x0e);
    for (std::uint32_t j = 0; j < strip_count; ++j) {
      if (!Fits(d, part + 0x10 + 4ull * j, 4)) break;
      const std::uint64_t s = part + U32(d, part + 0x10 + 4ull * j);
      if (!Spend(budget)) return;
      NativeStrip& strip = strips.emplace_back();
      strip.texture = texture;
      strip.clut = clut;
      strip.textured = 1;
      if (!Fits(d, s, 16)) continue;
      // Elements that run past the data are dropped with the rest.
      const std::uint64_t count = std::min({std::uint64_t{U32(d, s) & 0x3fff}, (d.size() - s - 16) / 8, budget});
      budget -= count;
      strip.vertices.reserve(count);
      for (std::uint64_t e = 0; e < count; ++e) {
        const std::uint64_t el = s + 16 + 8 * e;
        const std::uint16_t pi = U16(d, el), ni = U16(d, el + 2), ci = U16(d, el + 4), ti = U16(d, el + 6);
        if (pi >= vcount || !Fits(d, positions + 16ull * pi, 16) || !Fits(d, colours + 4ull * ci, 4) ||
            !Fits(d, texcoords + 8ull * ti, 4)) {
          continue;
        }
        NativeVertex v{};
        for (int c = 0; c < 4; ++c) v.position[c] = F32(d, positions + 16ull * pi + 4 * c);
        v.bone_a = bone_a[pi];
        v.bone_b = -1;
        if (pi < bcount && Fits(d, positions_b + 16ull * pi, 16)) {
          for (int c = 0; c < 4; ++c) v.position_b[c] = F32(d, positions_b + 16ull * pi + 4 * c);
          v.bone_b = bone_b[pi];
        }
        v.u = static_cast<float>(I16(d, texcoords + 8ull * ti)) / 4096.0f;
        v.v = static_cast<float>(I16(d, texcoords + 8ull * ti + 2)) / 4096.0f;
        v.colour = U32(d, colours + 4ull * ci);
        if (ni < vcount && Fits(d, normals + 16ull * ni, 12)) {
          for (int c = 0; c < 3; ++c) v.normal[c] = F32(d, normals + 16ull * ni + 4 * c);
        }
        strip.vertices.push_back(v);
      }
    }
  }
}

// Model_DecodeVifMesh within `work`: once it is spent nothing more is decoded.
void DecodeVifMesh(Bytes data, std::size_t start, std::size_t end, std::uint8_t bone_a, std::uint8_t bone_b,
                   std::vector<NativeStrip>& strips, std::uint8_t list, std::uint64_t& work) {
  // One map for every stream, emptied slot by slot: filling a fresh one would
  // cost more than a short stream's walk.
  static thread_local UnpackMap map;
  map.Clear();
  std::uint16_t texture = 0, clut = 0;
  const std::uint64_t stop = std::min<std::uint64_t>(end, data.size());
  std::uint64_t at = start;
  while (at + 4 <= stop && Spend(work)) {
    const std::uint32_t code = U32(data, at);
    const std::uint32_t cmd = (code >> 24) & 0x7f;
    std::uint64_t next = at + 4;
    if (cmd == 0x50 || cmd == 0x51) {
      // Two quadwords or more: a GIF tag, then the texture reference.
      if ((code & 0xfffe) != 0 && Fits(data, at, 32)) {
        texture = U16(data, at + 28);
        clut = U16(data, at + 30);
      }
      next = at + 4 + 16ull * (code & 0xffff);
    } else if (cmd == 0x14 || cmd == 0x17) {
      if (!TakeBatchApart(data, map, texture, clut, bone_a, bone_b, list, strips, work)) return;
      map.Clear();
    } else if (cmd >= 0x60) {
      map.Set(code & 0x3ff, at + 4);
      static constexpr std::uint64_t kBytes[4] = {4, 2, 1, 2};
      const std::uint64_t num = ((code >> 16) & 0xff) == 0 ? 256 : (code >> 16) & 0xff;
      const std::uint64_t c = ((code >> 26) & 3) + 1;
      next = at + 4 + ((kBytes[(code >> 24) & 3] * c * num + 3) & ~std::uint64_t{3});
    } else if (cmd == 0x20) {
      next = at + 8;
    } else if (cmd == 0x30 || cmd == 0x31) {
      next = at + 20;
    }
    at = next;
  }
}

}  // namespace

void Model_DecodeVifMesh(Bytes data, std::size_t start, std::size_t end, std::uint8_t bone_a,
                         std::uint8_t bone_b, std::vector<NativeStrip>& strips, std::uint8_t list) {
  std::uint64_t work = WorkFor(data);
  DecodeVifMesh(data, start, end, bone_a, bone_b, strips, list, work);
}

bool Model_LoadMap(NativeModel& model, Bytes d) {
  ClearCache(model);
  NativeBone root{};
  root.first[0] = root.first[5] = root.first[10] = root.first[15] = 1.0f;
  std::memcpy(root.second, root.first, sizeof root.first);
  root.parent = -1;
  model.bones.assign(1, root);
  if (!Fits(d, 0, 0x30)) return true;

  std::uint64_t cells = 1;
  for (int k = 0; k < 3; ++k) {
    model.origin[k] = F32(d, 4 * k);
    const std::int32_t count = static_cast<std::int32_t>(U32(d, 0x20 + 4 * k));
    model.size[k] = static_cast<float>(count) * F32(d, 0x10 + 4 * k);
    cells *= static_cast<std::uint64_t>(std::max(count, 0));
    cells = std::min<std::uint64_t>(cells, d.size());  // no more cells than the table can hold
  }
  cells = std::min<std::uint64_t>(cells, (d.size() - 0x30) / 8);
  std::uint64_t work = WorkFor(d);
  for (std::uint64_t i = 0; i < cells && Spend(work); ++i) {
    const std::uint64_t cell = 0x30 + 8 * i;
    if (U32(d, cell + 4) == 0) continue;
    const std::uint64_t mesh_list = U32(d, cell);
    if (!Fits(d, mesh_list, 4)) continue;
    const std::uint32_t first = U16(d, mesh_list), second = U16(d, mesh_list + 2);
    if (first + second == 0) continue;
    std::uint16_t layer = 0;
    for (std::uint32_t j = 0; j < first + second && Spend(work); ++j) {
      if (!Fits(d, mesh_list + 4 + 4ull * j, 4)) break;
      const std::uint64_t mesh = mesh_list + U32(d, mesh_list + 4 + 4ull * j);
      if (!Fits(d, mesh, 12)) continue;
      const std::uint64_t start = mesh + U32(d, mesh + 8);
      const std::uint64_t length = 16ull * U32(d, mesh + 4);
      if (!Fits(d, start, length)) continue;
      const std::size_t before = model.strips.size();
      DecodeVifMesh(d, start, start + length, 0, 0, model.strips, 1, work);
      for (std::size_t s = before; s < model.strips.size(); ++s) {
        model.strips[s].layer = layer;
        model.strips[s].second_group = j >= first ? 1 : 0;
        if (layer < 8) ++layer;
      }
    }
  }
  LoadTextures(model, d, U32(d, 0x2c));
  return true;
}

bool Model_Load(NativeModel& model, Bytes bytes) {
  ClearCache(model);
  if (bytes.size() < 64 || U32(bytes, 0) != kModelFileTag) return false;
  model.type = bytes[4];
  const Bytes d = bytes.subspan(16);
  if (model.type == 3) return Model_LoadMap(model, d);
  if (model.type != 0 && model.type != 1) return false;
  const bool body = model.type == 0;

  // Offsets of the two layouts: bone table, texture block, part set, mesh table.
  const std::uint64_t bones_at = U32(d, body ? 0x0c : 0x08);
  const std::uint32_t textures_at = U32(d, body ? 0x14 : 0x10);
  const std::uint32_t part_set = U32(d, body ? 0x18 : 0x14);
  const std::uint64_t mesh_table = body ? 0x1c : 0x18;
  std::uint32_t meshes = std::uint32_t{U16(d, 4)} + U16(d, 6);
  if (body) meshes += std::uint32_t{U16(d, 8)} + U16(d, 0x0a);

  // The count comes from the file: only the records it holds (each up to its
  // parent index) become bones, so that a short file cannot ask for
  // thousands of empty ones.
  const std::uint64_t held = Fits(d, bones_at, 0x84) ? (d.size() - bones_at - 0x84) / 160 + 1 : 0;
  model.bones.assign(std::min<std::uint64_t>(U16(d, 2), held), NativeBone{});
  for (std::size_t i = 0; i < model.bones.size(); ++i) {
    const std::uint64_t b = bones_at + 160ull * i;
    NativeBone& bone = model.bones[i];
    for (int k = 0; k < 16; ++k) {
      bone.first[k] = F32(d, b + 4 * k);
      bone.second[k] = F32(d, b + 0x40 + 4 * k);
    }
    bone.parent = static_cast<std::int32_t>(U32(d, b + 0x80));
  }

  std::uint64_t work = WorkFor(d);
  for (std::uint32_t i = 0; i < meshes && Spend(work); ++i) {
    if (!Fits(d, mesh_table + 4ull * i, 4)) break;
    const std::uint64_t mesh = U32(d, mesh_table + 4ull * i);
    if (!Fits(d, mesh, body ? 0x10 : 0x0c)) continue;
    const std::uint64_t length = 16ull * U32(d, mesh + (body ? 8 : 4));
    const std::uint64_t start = mesh + U32(d, mesh + (body ? 0x0c : 8));
    if (!Fits(d, start, length)) continue;
    DecodeVifMesh(d, start, start + length, d[mesh], d[mesh + 1], model.strips, 0, work);
  }
  if (part_set != 0) LoadPartSet(d, part_set, model.strips);
  LoadTextures(model, d, textures_at);
  return true;
}
