/*
 * Builds test model files and the VIF streams their meshes carry, as byte vectors laid out field
 * by field. VifStream appends codes and records where DirectTexture put texture references, and
 * MeshOf freezes a stream into a MeshSpec. ModelFileBuilder collects bones, meshes, a part set,
 * map cells and a texture block; Build lays them out in a data area of 16-byte-aligned sections,
 * optionally behind a 16-byte tagged prefix, and reports section offsets through ModelLayout. The
 * free helpers build small ready-made models and packs, and one patches a built file's offsets by
 * hand.
 */
#include "support/model_builders.h"

#include <algorithm>
#include <cstring>

#include "support/le_bytes.h"
#include "support/texture_builders.h"

namespace qmr::test {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Rounds the size up to a multiple of `to` with zero bytes: 20 bytes aligned to 16 become 32, and
// an aligned vector is unchanged.
void Align(ByteVec& b, std::size_t to) { b.resize((b.size() + to - 1) / to * to); }

}  // namespace

VifStream& VifStream::Code(std::uint32_t code) {
  PutU32(bytes_, code);
  return *this;
}

VifStream& VifStream::DirectTexture(std::uint16_t texture, std::uint16_t clut) {
  // The code word's low half gives the two quadwords of payload that follow it.
  PutU32(bytes_, 0x50000002u);
  ByteVec payload(32, 0);
  PutAt<std::uint32_t>(payload, 0, 0x8001);  // GIF tag: one A+D register write
  PutAt<std::uint16_t>(payload, 24, texture);
  PutAt<std::uint16_t>(payload, 26, clut);
  // The reference is the stream offset of the payload's second quadword, whose bytes 8 and 10 hold
  // texture and clut: on an empty stream the code is bytes 0..3, the payload 4..35 and the
  // reference 20.
  refs_.push_back(static_cast<std::uint32_t>(bytes_.size() + 16));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

VifStream& VifStream::Direct(std::uint16_t quadwords) {
  PutU32(bytes_, 0x50000000u | quadwords);
  // The zeros follow the code unaligned; only Bytes() pads to a quadword.
  bytes_.resize(bytes_.size() + 16u * quadwords);
  return *this;
}

VifStream& VifStream::Unpack(std::uint16_t address, std::uint8_t format, std::uint32_t num,
                             const ByteVec& data) {
  // Command byte 0x60 | format, vector count in bits 16..23 (so 256 wraps to 0), address in the
  // low 10 bits: Unpack(2, 0xc, 3, ...) writes 0x6C030002.
  PutU32(bytes_, (0x60u | format) << 24 | (num & 0xff) << 16 | (address & 0x3ff));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // Data whose size is not a multiple of 4 is padded with zeros so the next code starts on a word.
  Align(bytes_, 4);
  return *this;
}

VifStream& VifStream::Mscal() { return Code(0x14000000u); }
VifStream& VifStream::Mscnt() { return Code(0x17000000u); }
VifStream& VifStream::StMask(std::uint32_t mask) {
  Code(0x20000000u);
  return Code(mask);
}
// StRow and StCol each write their code and then four data words, five words in all.
VifStream& VifStream::StRow(const std::array<std::uint32_t, 4>& row) {
  Code(0x30000000u);
  for (auto w : row) Code(w);
  return *this;
}
VifStream& VifStream::StCol(const std::array<std::uint32_t, 4>& col) {
  Code(0x31000000u);
  for (auto w : col) Code(w);
  return *this;
}

// Each slot's n vectors are packed back to back: with n = 3, positions fill addresses 2..4,
// normals 5..7, colours 8..10 and texture coordinates 11..13. A slot turned off leaves its range
// unwritten, and the later slots keep their addresses.
VifStream& VifStream::Batch(const std::vector<VifVertex>& v, BatchSlots slots) {
  const auto n = static_cast<std::uint32_t>(v.size());
  ByteVec tag(16, 0);
  // The tag word 0x8000 | n goes up as one 16-byte V4-32 vector at address 0, so even an empty
  // batch carries its count.
  PutAt<std::uint32_t>(tag, 0, 0x8000u | n);
  Unpack(0, 0xc, 1, tag);
  if (n == 0) return Mscal();  // an UNPACK of 0 vectors would mean 256
  if (slots.positions) {
    ByteVec d;
    for (const auto& x : v) {
      const std::size_t at = d.size();
      PutAt<float>(d, at, x.x);
      PutAt<float>(d, at + 4, x.y);
      PutAt<float>(d, at + 8, x.z);
      PutAt<std::uint32_t>(d, at + 12, x.flag);
    }
    Unpack(2, 0xc, n, d);
  }
  if (slots.normals) {
    ByteVec d;
    for (const auto& x : v) {
      const std::size_t at = d.size();
      // Three normal components and the marker make four 16-bit values, 8 bytes per vertex for the
      // V4-16 unpack.
      for (int k = 0; k < 3; ++k) PutAt<std::uint16_t>(d, at + 2 * k, static_cast<std::uint16_t>(x.normal[k]));
      PutAt<std::uint16_t>(d, at + 6, static_cast<std::uint16_t>(x.marker));
    }
    Unpack(static_cast<std::uint16_t>(n + 2), 0xd, n, d);
  }
  if (slots.colours) {
    ByteVec d;
    // One 32-bit colour per vertex, unpacked as V4-8.
    for (const auto& x : v) PutU32(d, x.colour);
    Unpack(static_cast<std::uint16_t>(2 * n + 2), 0xe, n, d);
  }
  if (slots.texcoords) {
    ByteVec d;
    for (const auto& x : v) {
      const std::size_t at = d.size();
      PutAt<std::uint16_t>(d, at, static_cast<std::uint16_t>(x.u));
      PutAt<std::uint16_t>(d, at + 2, static_cast<std::uint16_t>(x.v));
      // The upper two 16-bit lanes of each texture coordinate vector are zero.
      PutAt<std::uint32_t>(d, at + 4, 0);
    }
    Unpack(static_cast<std::uint16_t>(3 * n + 2), 0xd, n, d);
  }
  return Mscal();
}

// Pads a copy with zero words to 16 bytes; the stream keeps its own length, so more codes can
// still be appended after.
ByteVec VifStream::Bytes() const {
  auto out = bytes_;
  Align(out, 16);
  return out;
}

MeshSpec MeshOf(const VifStream& stream, std::uint8_t bone_a, std::uint8_t bone_b) {
  MeshSpec m;
  m.bone_a = bone_a;
  m.bone_b = bone_b;
  m.vif = stream.Bytes();
  // References stay stream offsets; WriteMesh stores them as given, not moved to the mesh's place
  // in the file.
  m.texture_refs = stream.texture_refs();
  return m;
}

ModelFileBuilder& ModelFileBuilder::MapBox(const std::array<float, 3>& origin,
                                           const std::array<float, 3>& cell_size,
                                           const std::array<std::int32_t, 3>& counts) {
  origin_ = origin;
  cell_size_ = cell_size;
  counts_ = counts;
  return *this;
}

namespace {

// Writes a mesh (header, then its stream 16-aligned) at the end of `d`;
// returns its offset. Body meshes list every texture reference; skin and map
// meshes keep the first.
std::uint32_t WriteMesh(ByteVec& d, const MeshSpec& m, bool body) {
  Align(d, 16);
  const auto at = static_cast<std::uint32_t>(d.size());
  // Body headers are 0x10 bytes plus one word per texture reference, others a fixed 0x10; the
  // stream starts at the header rounded up to 16, so a body mesh with one reference has a
  // 0x14-byte header and its stream at +0x20.
  const std::uint32_t header = body ? 0x10 + 4 * static_cast<std::uint32_t>(m.texture_refs.size()) : 0x10;
  const std::uint32_t stream = (header + 15) / 16 * 16;
  // 0xffffffff means the whole stream; Bytes() is 16-aligned, so the division is exact.
  const std::uint32_t qw = m.quadwords != 0xffffffff ? m.quadwords : static_cast<std::uint32_t>(m.vif.size() / 16);
  d.resize(at + stream, 0);
  d[at] = m.bone_a;
  d[at + 1] = m.bone_b;
  // Body layout: +4 reference count, +8 quadwords, +0x0c stream offset, +0x10 references; the
  // other layout moves quadwords and stream offset down a word and keeps one reference (0 if none)
  // at +0x0c.
  if (body) {
    PutAt<std::uint32_t>(d, at + 4, static_cast<std::uint32_t>(m.texture_refs.size()));
    PutAt<std::uint32_t>(d, at + 8, qw);
    PutAt<std::uint32_t>(d, at + 0x0c, stream);
    for (std::size_t j = 0; j < m.texture_refs.size(); ++j) PutAt<std::uint32_t>(d, at + 0x10 + 4 * j, m.texture_refs[j]);
  } else {
    PutAt<std::uint32_t>(d, at + 4, qw);
    PutAt<std::uint32_t>(d, at + 8, stream);
    PutAt<std::uint32_t>(d, at + 0x0c, m.texture_refs.empty() ? 0 : m.texture_refs[0]);
  }
  d.insert(d.end(), m.vif.begin(), m.vif.end());
  return at;
}

// Returns the set's data-area offset. The header is 0x34 bytes plus one part offset per part, and
// every table and part offset in it is relative to the set's start. Header fields written nowhere
// here stay zero from the resize.
std::uint32_t WritePartSet(ByteVec& d, const PartSetSpec& s) {
  Align(d, 16);
  const auto p = static_cast<std::uint32_t>(d.size());
  const std::size_t parts = s.parts.size();
  d.resize(p + 0x34 + 4 * parts, 0);
  PutAt<std::uint16_t>(d, p, static_cast<std::uint16_t>(s.positions.size()));
  PutAt<std::uint16_t>(d, p + 2, static_cast<std::uint16_t>(s.positions_b.size()));
  // The first-group count is the parts not claimed by the second group.
  PutAt<std::uint16_t>(d, p + 8, static_cast<std::uint16_t>(parts - s.second_group_parts));
  PutAt<std::uint16_t>(d, p + 0x0a, s.second_group_parts);
  // Aligns, records the table's set-relative offset at `field`, then appends the table; an empty
  // table still gets an offset, which points where the next table begins.
  auto table = [&](std::uint32_t field, auto&& write) {
    Align(d, 16);
    PutAt<std::uint32_t>(d, p + field, static_cast<std::uint32_t>(d.size()) - p);
    write();
  };
  auto vec4s = [&](const std::vector<std::array<float, 4>>& v) {
    for (const auto& e : v) {
      const std::size_t at = d.size();
      for (int k = 0; k < 4; ++k) PutAt<float>(d, at + 4 * k, e[k]);
    }
  };
  auto runs = [&](const std::vector<std::array<std::int16_t, 2>>& r) {
    for (const auto& e : r) {
      const std::size_t at = d.size();
      PutAt<std::uint16_t>(d, at, static_cast<std::uint16_t>(e[0]));
      PutAt<std::uint16_t>(d, at + 2, static_cast<std::uint16_t>(e[1]));
    }
    PutU32(d, 0x0000ffffu);  // bone -1 ends the table
  };
  table(0x0c, [&] { vec4s(s.positions); });
  table(0x10, [&] { vec4s(s.normals); });
  table(0x14, [&] { vec4s(s.positions_b); });
  // Texture coordinates take 8 bytes each: u, v and a zero word.
  table(0x1c, [&] {
    for (const auto& t : s.texcoords) {
      const std::size_t at = d.size();
      PutAt<std::uint16_t>(d, at, static_cast<std::uint16_t>(t[0]));
      PutAt<std::uint16_t>(d, at + 2, static_cast<std::uint16_t>(t[1]));
      PutAt<std::uint32_t>(d, at + 4, 0);
    }
  });
  table(0x20, [&] {
    for (auto c : s.colours) PutU32(d, c);
  });
  table(0x24, [&] { runs(s.runs_a); });
  table(0x2c, [&] { runs(s.runs_b); });
  // Each part is 16-aligned with its set-relative offset at p + 0x34 + 4k; its 0x10-byte header
  // has texture at +8, clut at +0x0a and strip count at +0x0e, followed by strip offsets relative
  // to the part.
  for (std::size_t k = 0; k < parts; ++k) {
    const PartSpec& part = s.parts[k];
    Align(d, 16);
    const auto at = static_cast<std::uint32_t>(d.size());
    PutAt<std::uint32_t>(d, p + 0x34 + 4 * k, at - p);
    d.resize(at + 0x10 + 4 * part.strips.size(), 0);
    PutAt<std::uint16_t>(d, at + 8, part.texture);
    PutAt<std::uint16_t>(d, at + 0x0a, part.clut);
    PutAt<std::uint16_t>(d, at + 0x0e, static_cast<std::uint16_t>(part.strips.size()));
    for (std::size_t j = 0; j < part.strips.size(); ++j) {
      Align(d, 16);
      const auto strip = static_cast<std::uint32_t>(d.size());
      PutAt<std::uint32_t>(d, at + 0x10 + 4 * j, strip - at);
      // A strip opens with a 16-byte tag holding 0x8000 | element count, then 8 bytes per element
      // of four 16-bit indices.
      PutAt<std::uint32_t>(d, strip, 0x8000u | static_cast<std::uint32_t>(part.strips[j].size()));
      d.resize(strip + 16, 0);
      for (const auto& e : part.strips[j]) {
        const std::size_t el = d.size();
        for (int k2 = 0; k2 < 4; ++k2) PutAt<std::uint16_t>(d, el + 2 * k2, e[k2]);
      }
    }
  }
  return p;
}

}  // namespace

// Every offset written into the header and into ModelLayout is a data-area offset; the 16-byte
// prefix is put in front only at the end.
ByteVec ModelFileBuilder::Build(ModelLayout* layout) const {
  ModelLayout lay;
  ByteVec d;  // the data area
  if (type_ == 3) {
    std::uint64_t cells = 1;
    // The cell count is the product of the box counts, negative counts taken as 0.
    for (auto c : counts_) cells *= static_cast<std::uint64_t>(std::max(c, 0));
    std::uint32_t table_cells = 0;
    for (const auto& c : cells_) table_cells = std::max(table_cells, c.index + 1);
    // Rows are the cell count capped at 4096, raised to cover the highest cell index given: counts
    // {2, 3, 1} give 6 rows, and a cell with index 9 raises them to 10. Each row is 8 bytes from
    // 0x30.
    const std::uint64_t rows = std::max<std::uint64_t>(std::min<std::uint64_t>(cells, 4096), table_cells);
    d.resize(0x30 + 8 * rows, 0);
    for (int k = 0; k < 3; ++k) {
      // Map header: origin at 0x00, cell size at 0x10, counts at 0x20, and the texture block
      // offset later at 0x2c.
      PutAt<float>(d, 4 * k, origin_[k]);
      PutAt<float>(d, 0x10 + 4 * k, cell_size_[k]);
      PutAt<std::uint32_t>(d, 0x20 + 4 * k, static_cast<std::uint32_t>(counts_[k]));
    }
    for (const auto& c : cells_) {
      Align(d, 16);
      const auto list = static_cast<std::uint32_t>(d.size());
      lay.mesh_lists.push_back(list);
      // A row holds the list's data-area offset and the word 1; rows of cells not given stay zero.
      PutAt<std::uint32_t>(d, 0x30 + 8 * c.index, list);
      PutAt<std::uint32_t>(d, 0x30 + 8 * c.index + 4, 1);
      const std::size_t count = c.first.size() + c.second.size();
      d.resize(list + 4 + 4 * count, 0);
      // A list holds the first and second mesh counts, then one list-relative offset per mesh,
      // first group before second.
      PutAt<std::uint16_t>(d, list, static_cast<std::uint16_t>(c.first.size()));
      PutAt<std::uint16_t>(d, list + 2, static_cast<std::uint16_t>(c.second.size()));
      std::size_t j = 0;
      for (const auto* group : {&c.first, &c.second}) {
        for (const auto& m : *group) {
          const std::uint32_t at = WriteMesh(d, m, false);
          PutAt<std::uint32_t>(d, list + 4 + 4 * j++, at - list);
        }
      }
    }
    if (!textures_.empty()) {
      Align(d, 16);
      lay.texture_block = static_cast<std::uint32_t>(d.size());
      PutAt<std::uint32_t>(d, 0x2c, lay.texture_block);
      d.insert(d.end(), textures_.begin(), textures_.end());
    }
  } else {
    // Body (type 0) and the other types place fields differently: a body has four group counts at
    // 4..0x0b, bone table at 0x0c, textures at 0x14, part set at 0x18 and the mesh table at 0x1c;
    // the others have two counts at 4..7, then 0x08, 0x10, 0x14 and 0x18.
    const bool body = type_ == 0;
    const std::uint32_t table = body ? 0x1c : 0x18;
    d.resize(table + 4 * meshes_.size(), 0);
    PutAt<std::uint16_t>(d, 2, static_cast<std::uint16_t>(bones_.size()));
    std::uint16_t groups[4] = {};
    // Groups above the last are counted in the last: a body mesh of group 5 counts as group 3.
    for (const auto& m : meshes_) ++groups[std::min<int>(m.group, body ? 3 : 1)];
    for (int g = 0; g < (body ? 4 : 2); ++g) PutAt<std::uint16_t>(d, 4 + 2 * g, groups[g]);
    if (!bones_.empty()) {
      Align(d, 16);
      lay.bone_table = static_cast<std::uint32_t>(d.size());
      PutAt<std::uint32_t>(d, body ? 0x0c : 0x08, lay.bone_table);
      for (const auto& b : bones_) {
        const std::size_t at = d.size();
        // Each bone is 160 bytes: the first matrix, the second at +0x40 and the parent index at
        // +0x80, the rest zero.
        d.resize(at + 160, 0);
        for (std::size_t k = 0; k < 16; ++k) {
          PutAt<float>(d, at + 4 * k, b.first[k]);
          PutAt<float>(d, at + 0x40 + 4 * k, b.second[k]);
        }
        PutAt<std::uint32_t>(d, at + 0x80, static_cast<std::uint32_t>(b.parent));
      }
    }
    for (std::size_t i = 0; i < meshes_.size(); ++i) {
      const std::uint32_t at = WriteMesh(d, meshes_[i], body);
      lay.meshes.push_back(at);
      // Mesh table entries are data-area offsets, in the order meshes were added.
      PutAt<std::uint32_t>(d, table + 4 * i, at);
    }
    if (has_part_set_) {
      lay.part_set = WritePartSet(d, part_set_);
      PutAt<std::uint32_t>(d, body ? 0x18 : 0x14, lay.part_set);
    }
    if (!textures_.empty()) {
      Align(d, 16);
      lay.texture_block = static_cast<std::uint32_t>(d.size());
      PutAt<std::uint32_t>(d, body ? 0x14 : 0x10, lay.texture_block);
      d.insert(d.end(), textures_.begin(), textures_.end());
    }
  }
  ByteVec file;
  if (tagged_) {
    // The prefix holds the tag word, type_ at byte 4 and the relocated flag at byte 7; untagged
    // files have no prefix, so their data-area offsets equal file offsets.
    file.resize(16, 0);
    PutAt<std::uint32_t>(file, 0, 0x464d3241u);
    file[4] = type_;
    file[7] = relocated_;
  }
  file.insert(file.end(), d.begin(), d.end());
  // Padding only grows the file; a pad_to_ below its size does nothing.
  if (file.size() < pad_to_) file.resize(pad_to_, 0);
  if (layout) *layout = lay;
  return file;
}

std::vector<std::uint8_t> OneBoneModel(float y, float mark, bool textured) {
  BoneSpec bone;
  // Element 13 is the y of the matrix's translation row, placing the bone at (0, y, 0).
  bone.first[13] = y;
  std::vector<VifVertex> corners(3);
  for (VifVertex& v : corners) v.x = mark;
  corners[1].y = 1.0f;
  corners[2].z = 1.0f;
  VifStream stream;
  if (textured) stream.DirectTexture(0, 0);
  // The designated initializer sets only texcoords; positions, normals and colours keep their
  // default true.
  stream.Batch(corners, {.texcoords = textured});
  return ModelFileBuilder(0).Bone(bone).Mesh(MeshOf(stream)).Build();
}

std::vector<std::uint8_t> OneTextureBlock() {
  TextureBlockBuilder b;
  TexRecordSpec s;
  s.format = 0;
  s.log2_width = 2;
  s.log2_height = 2;
  ByteVec words(64);
  // Bytes run 1, 4, 7, ... up to 190: each distinct and below 256, so none wraps.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint8_t>(i * 3 + 1);
  b.Add(s, words);
  return b.Build();
}

std::vector<std::uint8_t> TexturedTriangleBody(const std::vector<std::uint8_t>& textures, ModelLayout* layout) {
  return ModelFileBuilder(0)
      .Bone(BoneSpec{})
      .Mesh(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})))
      .Textures(textures)
      .Build(layout);
}

std::vector<std::uint8_t> WithHeaderWord(std::vector<std::uint8_t> file, std::size_t at, std::uint32_t v) {
  // The 16 skips the tagged prefix, so `at` counts from the data area of a tagged file.
  PutAt<std::uint32_t>(file, 16 + at, v);
  return file;
}

std::vector<std::uint8_t> SwordPack(const std::vector<SwordPackEntry>& entries, std::int64_t count) {
  ByteVec f(8, 0);
  // Word 0 stays zero; a negative count writes the number of entries.
  PutAt<std::uint32_t>(f, 4, static_cast<std::uint32_t>(count >= 0 ? count : static_cast<std::int64_t>(entries.size())));
  for (const SwordPackEntry& e : entries) {
    PutU32(f, static_cast<std::uint32_t>(e.part_id));
    // Entries follow one another with no alignment; a negative size writes the model's real size.
    PutU32(f, static_cast<std::uint32_t>(e.size >= 0 ? e.size : static_cast<std::int32_t>(e.model.size())));
    f.insert(f.end(), e.model.begin(), e.model.end());
  }
  return f;
}

std::vector<std::uint8_t> BodyTexturedByItsPartSet(std::int32_t ref_from_file) {
  MeshSpec mesh = MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}}));
  mesh.group = 3;
  PartSetSpec set;
  set.parts.emplace_back();
  ModelLayout lay;
  // With no bones the data area begins with the 0x1c-byte header and three table words, so the
  // first mesh lands at 0x30.
  ByteVec f = ModelFileBuilder(0).Mesh(mesh).Mesh(mesh).Mesh(mesh).PartSet(set).Build(&lay);
  const std::size_t d = 16;
  // The first part's slot is set-relative, so storing -4 - part_set puts the part at data-area
  // offset -4.
  PutAt<std::uint32_t>(f, d + lay.part_set + 0x34, static_cast<std::uint32_t>(-4 - static_cast<std::int64_t>(lay.part_set)));
  const std::uint32_t m = lay.meshes[0];
  std::uint32_t vif = 0;
  // The mesh's stream offset at +0x0c is 0x20 here, as one reference makes a 0x14-byte header.
  std::memcpy(&vif, &f[d + m + 0x0c], 4);
  // The first reference counts from the stream's start in the file, so with the mesh at 0x30 and
  // its stream at +0x20 the stored value is ref_from_file - 0x60.
  PutAt<std::uint32_t>(f, d + m + 0x10, static_cast<std::uint32_t>(ref_from_file - static_cast<std::int64_t>(d + m + vif)));
  return f;
}

}  // namespace qmr::test
