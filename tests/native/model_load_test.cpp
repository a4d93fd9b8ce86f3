#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "native/native_model.h"
#include "support/model_builders.h"

namespace {

using qmr::test::BatchSlots;
using qmr::test::BoneSpec;
using qmr::test::MapCellSpec;
using qmr::test::MeshOf;
using qmr::test::ModelFileBuilder;
using qmr::test::ModelLayout;
using qmr::test::PartSetSpec;
using qmr::test::VifStream;
using qmr::test::VifVertex;
using Bytes = std::vector<std::uint8_t>;

std::vector<VifVertex> Fan(int n, std::uint32_t flag = 1) {
  std::vector<VifVertex> v(n);
  for (int i = 0; i < n; ++i) {
    v[i].x = static_cast<float>(i);
    v[i].y = static_cast<float>(i * 2);
    v[i].z = static_cast<float>(i * 3);
    v[i].flag = flag;
    v[i].colour = 0x10203040u + static_cast<std::uint32_t>(i);
    v[i].u = static_cast<std::int16_t>(4096 * i);
    v[i].v = 2048;
  }
  return v;
}

NativeModel Load(const Bytes& file, bool expect = true) {
  NativeModel m;
  EXPECT_EQ(Model_Load(m, file), expect);
  return m;
}

TEST(ModelLoad, AcceptsOnlyTaggedFilesOfTheThreeTypes) {
  struct Case {
    const char* name;
    Bytes file;
    bool loads;
  };
  Bytes short_file = ModelFileBuilder(0).PadTo(64).Build();
  short_file.resize(63);
  const Case cases[] = {
      {"empty body of 64 bytes", ModelFileBuilder(0).PadTo(64).Build(), true},
      {"63 bytes", short_file, false},
      {"skin", ModelFileBuilder(1).PadTo(64).Build(), true},
      {"map", ModelFileBuilder(3).PadTo(64).Build(), true},
      {"type 2", ModelFileBuilder(2).PadTo(64).Build(), false},
      {"type 4", ModelFileBuilder(4).PadTo(64).Build(), false},
      {"untagged", ModelFileBuilder(0).Untagged().PadTo(80).Build(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeModel m;
    m.cache.emplace_back();
    m.cache_valid = true;
    EXPECT_EQ(Model_Load(m, c.file), c.loads);
    EXPECT_TRUE(m.strips.empty());
    EXPECT_TRUE(m.cache.empty());  // every load empties the draw cache
    EXPECT_FALSE(m.cache_valid);
  }
}

TEST(ModelLoad, BodyMeshesFollowTheirBonesAndTextureReferences) {
  VifStream s;
  auto verts = Fan(3);
  verts[1].marker = 1;
  s.DirectTexture(5, 7).Batch(verts);
  s.Direct(1);  // one quadword: no texture reference, the current one stays
  s.Batch(Fan(2), BatchSlots{.normals = false, .colours = false, .texcoords = false});
  BoneSpec bone;
  bone.first[12] = 9.0f;
  bone.parent = -1;
  BoneSpec child;
  child.parent = 0;
  const Bytes file = ModelFileBuilder(0).Bone(bone).Bone(child).Mesh(MeshOf(s, 2, 3)).PadTo(64).Build();
  const NativeModel m = Load(file);
  EXPECT_EQ(m.type, 0);
  ASSERT_EQ(m.bones.size(), 2u);
  EXPECT_EQ(m.bones[0].first[12], 9.0f);
  EXPECT_EQ(m.bones[0].parent, -1);
  EXPECT_EQ(m.bones[1].parent, 0);
  ASSERT_EQ(m.strips.size(), 2u);

  const NativeStrip& a = m.strips[0];
  EXPECT_EQ(a.texture, 5);
  EXPECT_EQ(a.clut, 7);
  EXPECT_EQ(a.list, 0);
  EXPECT_EQ(a.textured, 1);
  ASSERT_EQ(a.vertices.size(), 3u);
  EXPECT_EQ(a.vertices[0].bone_a, 2);
  EXPECT_EQ(a.vertices[1].bone_a, 3);  // marked for bone B
  EXPECT_EQ(a.vertices[1].bone_b, -1);
  EXPECT_EQ(a.vertices[2].position[0], 2.0f);
  EXPECT_EQ(a.vertices[2].position[2], 6.0f);
  EXPECT_EQ(a.vertices[2].position[3], 1.0f);
  EXPECT_EQ(a.vertices[2].u, 2.0f);
  EXPECT_EQ(a.vertices[2].v, 0.5f);
  EXPECT_EQ(a.vertices[2].colour, 0x10203042u);
  EXPECT_EQ(a.vertices[0].normal[2], 1.0f);

  // Without a normal slot: zero normals and bone A although the bones differ.
  const NativeStrip& b = m.strips[1];
  EXPECT_EQ(b.texture, 5);
  EXPECT_EQ(b.textured, 0);
  ASSERT_EQ(b.vertices.size(), 2u);
  for (const auto& v : b.vertices) {
    EXPECT_EQ(v.bone_a, 2);
    EXPECT_EQ(v.normal[0], 0.0f);
    EXPECT_EQ(v.normal[2], 0.0f);
    EXPECT_EQ(v.colour, 0x80808080u);
    EXPECT_EQ(v.u, 0.0f);
  }
}

// The bone count comes from the file: a count past the table, or a table cut
// short, gives the bones whose records (up to their parent index) the file
// holds, not thousands of empty ones.
TEST(ModelLoad, BonesAreTheRecordsTheFileHolds) {
  BoneSpec root;
  root.first[12] = 4.0f;
  root.parent = -1;
  BoneSpec child;
  child.parent = 0;
  ModelLayout layout;
  const Bytes two = ModelFileBuilder(1).Bone(root).Bone(child).Build(&layout);
  const std::size_t second = 16 + layout.bone_table + 160;
  struct Case {
    const char* name;
    std::uint16_t count;
    std::size_t size;
    std::size_t bones;
  };
  for (const Case& c : {Case{"count as written", 2, second + 160, 2}, Case{"count far past the table", 0xffff, second + 160, 2},
                        Case{"second record up to its parent", 0xffff, second + 0x84, 2},
                        Case{"second record without its parent", 0xffff, second + 0x83, 1}}) {
    SCOPED_TRACE(c.name);
    Bytes f = two;
    f.resize(std::max<std::size_t>(c.size, 64));
    f[16 + 2] = static_cast<std::uint8_t>(c.count);
    f[16 + 3] = static_cast<std::uint8_t>(c.count >> 8);
    const NativeModel m = Load(f);
    ASSERT_EQ(m.bones.size(), c.bones);
    EXPECT_EQ(m.bones[0].first[12], 4.0f);
    EXPECT_EQ(m.bones[0].parent, -1);
    if (c.bones == 2) {
      EXPECT_EQ(m.bones[1].parent, 0);
    }
  }
}

TEST(ModelLoad, VifStreamEdges) {
  {  // Two UNPACKs to one address before the program start: the later wins.
    VifStream s;
    Bytes tag(16, 0);
    tag[0] = 1;
    Bytes first(16, 0), second(16, 0);
    const float one = 1.0f, two = 2.0f;
    std::memcpy(first.data(), &one, 4);
    std::memcpy(second.data(), &two, 4);
    s.Unpack(0, 0xc, 1, tag).Unpack(2, 0xc, 1, first).Unpack(2, 0xc, 1, second).Mscnt();
    const NativeModel m = Load(ModelFileBuilder(1).Mesh(MeshOf(s)).PadTo(64).Build());
    ASSERT_EQ(m.strips.size(), 1u);
    ASSERT_EQ(m.strips[0].vertices.size(), 1u);
    EXPECT_EQ(m.strips[0].vertices[0].position[0], 2.0f);
  }
  {  // Cut inside an UNPACK payload: the codes before it count, the rest not.
    VifStream s;
    s.Batch(Fan(3));
    s.Batch(Fan(40));
    Bytes vif = s.Bytes();
    const std::size_t whole = VifStream().Batch(Fan(3)).Bytes().size();
    vif.resize(whole + 48);  // inside the second batch's positions
    qmr::test::MeshSpec mesh;
    mesh.vif = vif;
    const NativeModel m = Load(ModelFileBuilder(1).Mesh(mesh).PadTo(64).Build());
    ASSERT_EQ(m.strips.size(), 1u);
    EXPECT_EQ(m.strips[0].vertices.size(), 3u);
  }
  {  // STMASK, STROW and STCOL are stepped over; a batch without positions is an empty strip.
    VifStream s;
    s.StMask(0xffffffff).StRow({1, 2, 3, 4}).StCol({5, 6, 7, 8});
    s.Batch(Fan(3), BatchSlots{.positions = false});
    s.Batch({});
    s.Batch(Fan(4));
    const NativeModel m = Load(ModelFileBuilder(1).Mesh(MeshOf(s)).PadTo(64).Build());
    ASSERT_EQ(m.strips.size(), 3u);
    EXPECT_TRUE(m.strips[0].vertices.empty());
    EXPECT_TRUE(m.strips[1].vertices.empty());
    EXPECT_EQ(m.strips[2].vertices.size(), 4u);
  }
  {  // A mesh whose stream runs past the data is skipped without a word.
    qmr::test::MeshSpec mesh = MeshOf(VifStream().Batch(Fan(3)));
    mesh.quadwords = 1000;
    const NativeModel m = Load(ModelFileBuilder(0).Mesh(mesh).Mesh(MeshOf(VifStream().Batch(Fan(4)))).Build());
    ASSERT_EQ(m.strips.size(), 1u);
    EXPECT_EQ(m.strips[0].vertices.size(), 4u);
  }
}

TEST(ModelLoad, MapCellsGiveTriangleListsWithLayersAndGroups) {
  MapCellSpec cell;
  cell.index = 1;
  cell.first.push_back(MeshOf(VifStream().DirectTexture(3, 1).Batch(Fan(5)).Batch(Fan(5, 0))));
  for (int i = 0; i < 9; ++i) cell.second.push_back(MeshOf(VifStream().Batch(Fan(3))));
  MapCellSpec other;
  other.index = 0;
  other.first.push_back(MeshOf(VifStream().Batch(Fan(4))));
  const Bytes file = ModelFileBuilder(3)
                         .MapBox({-100, 0, -50}, {16, 8, 32}, {2, 1, 1})
                         .Cell(cell)
                         .Cell(other)
                         .Textures(qmr::test::OneTextureBlock())
                         .Build();
  const NativeModel m = Load(file);
  EXPECT_EQ(m.type, 3);
  ASSERT_EQ(m.bones.size(), 1u);
  EXPECT_EQ(m.bones[0].first[0], 1.0f);
  EXPECT_EQ(m.bones[0].parent, -1);
  EXPECT_EQ(m.origin[0], -100.0f);
  EXPECT_EQ(m.size[0], 32.0f);
  EXPECT_EQ(m.size[2], 32.0f);
  EXPECT_EQ(m.textures_loaded, 1);
  EXPECT_EQ(m.textures.entries.size(), 1u);
  // Cell 0 first (index order), then cell 1's eleven strips.
  ASSERT_EQ(m.strips.size(), 12u);
  EXPECT_EQ(m.strips[0].vertices.size(), 6u);
  EXPECT_EQ(m.strips[0].layer, 0);
  const NativeStrip& all = m.strips[1];
  EXPECT_EQ(all.list, 1);
  EXPECT_EQ(all.texture, 3);
  EXPECT_EQ(all.vertices.size(), 9u);  // 3 x (5 - 2)
  EXPECT_EQ(all.vertices[3].position[0], 1.0f);
  EXPECT_EQ(all.vertices[0].normal[2], 0.0f);  // map meshes carry no normals
  EXPECT_TRUE(m.strips[2].vertices.empty());  // no flag set: no triangle
  const int layers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(m.strips[1 + i].layer, layers[i]) << i;
    EXPECT_EQ(m.strips[1 + i].second_group, i >= 2 ? 1 : 0) << i;
  }
}

TEST(ModelLoad, PartSetsTakeBonesFromRunsAndSkipElementsOutsideTheTables) {
  PartSetSpec set;
  set.positions = {{1, 2, 3, 1}, {4, 5, 6, 0.5f}, {7, 8, 9, 1}};
  set.positions_b = {{0.5f, 0, 0, 1}};
  set.normals = {{0, 1, 0, 0}};
  set.texcoords = {{4096, 8192}};
  set.colours = {0x11223344u};
  set.runs_a = {{4, 1}, {6, -3}, {7, 1}};  // a negative length counts 0
  set.runs_b = {{9, 5}};
  qmr::test::PartSpec part;
  part.texture = 2;
  part.clut = 1;
  part.strips.push_back({{0, 0, 0, 0}, {1, 5, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 900, 0}, {0, 0, 0, 900}});
  set.parts.push_back(part);
  const NativeModel m = Load(ModelFileBuilder(1).Bone({}).PartSet(set).Build());
  ASSERT_EQ(m.strips.size(), 1u);
  const NativeStrip& s = m.strips[0];
  EXPECT_EQ(s.texture, 2);
  EXPECT_EQ(s.clut, 1);
  EXPECT_EQ(s.textured, 1);
  EXPECT_EQ(s.list, 0);
  // Position index 3 is past the count; colour and texcoord 900 lie outside the file.
  ASSERT_EQ(s.vertices.size(), 3u);
  EXPECT_EQ(s.vertices[0].bone_a, 4);
  EXPECT_EQ(s.vertices[0].bone_b, 9);
  EXPECT_EQ(s.vertices[0].position_b[0], 0.5f);
  EXPECT_EQ(s.vertices[0].normal[1], 1.0f);
  EXPECT_EQ(s.vertices[0].u, 1.0f);
  EXPECT_EQ(s.vertices[0].v, 2.0f);
  EXPECT_EQ(s.vertices[0].colour, 0x11223344u);
  EXPECT_EQ(s.vertices[1].bone_a, 7);
  EXPECT_EQ(s.vertices[1].position[3], 0.5f);
  EXPECT_EQ(s.vertices[1].bone_b, -1);
  EXPECT_EQ(s.vertices[1].normal[1], 0.0f);  // normal index 5 is past the vertex count
  EXPECT_EQ(s.vertices[2].bone_a, 0);          // no run reaches it
}

void Poke32(Bytes& file, std::size_t data_offset, std::uint32_t v) {
  std::memcpy(file.data() + 16 + data_offset, &v, 4);
}

// Parts may list one strip many times: the strips and vertices made are held
// to the data's size, however often a strip is listed, and a part set listed
// once still gives every vertex.
TEST(ModelLoad, APartSetListingOneStripOverAndOverStaysWithinItsFile) {
  auto put16 = [](Bytes& f, std::size_t at, std::uint16_t v) {
    f.resize(std::max(f.size(), at + 2));
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](Bytes& f, std::size_t at, std::uint32_t v) {
    put16(f, at, static_cast<std::uint16_t>(v));
    put16(f, at + 2, static_cast<std::uint16_t>(v >> 16));
  };
  // One part whose strip table names `listed` times one strip of 16 elements,
  // each the set's single vertex.
  auto file = [&](std::uint16_t listed) {
    Bytes f = ModelFileBuilder(0).Bone({}).Build();
    const std::size_t p = f.size() - 16;  // the part set, in the data area
    Poke32(f, 0x18, static_cast<std::uint32_t>(p));
    Bytes set(0x38 + 0x10 + 4u * listed, 0);
    const std::size_t strip = set.size(), tables = strip + 16 + 8 * 16;
    put16(set, 0, 1);                                              // one vertex
    put16(set, 8, 1);                                              // one part
    for (const std::size_t field : {0x0c, 0x10, 0x1c, 0x20}) put32(set, field, static_cast<std::uint32_t>(tables));
    put32(set, 0x24, static_cast<std::uint32_t>(tables + 16));     // bone-A runs: {0, 1}, then the end
    put32(set, 0x2c, static_cast<std::uint32_t>(tables + 16 + 4));
    put32(set, 0x34, 0x38);
    put16(set, 0x38 + 0x0e, listed);
    for (std::uint16_t j = 0; j < listed; ++j) put32(set, 0x38 + 0x10 + 4u * j, static_cast<std::uint32_t>(strip - 0x38));
    put32(set, strip, 16);
    put16(set, tables + 16, 0);
    put16(set, tables + 18, 1);
    put16(set, tables + 20, 0xffff);
    put16(set, tables + 24, 0xffff);
    f.insert(f.end(), set.begin(), set.end());
    return f;
  };
  const NativeModel once = Load(file(1));
  ASSERT_EQ(once.strips.size(), 1u);
  EXPECT_EQ(once.strips[0].vertices.size(), 16u);

  const Bytes many = file(30000);
  const NativeModel m = Load(many);
  std::size_t made = m.strips.size();
  for (const NativeStrip& s : m.strips) made += s.vertices.size();
  EXPECT_LE(made, many.size() - 16);
  EXPECT_GT(m.strips.size(), 1000u);
  EXPECT_EQ(m.strips[0].vertices.size(), 16u);
}

// A mesh table may list one stream, and a map's cells one mesh list, over
// and over: the vertices made are held to the data's size however often they
// are listed (before, a 40 KB file could ask for four million vertices),
// while a stream listed a few times still gives every copy.
TEST(ModelLoad, OneStreamListedOverAndOverStaysWithinItsFile) {
  constexpr int kVertices = 1000;
  auto made = [](const NativeModel& m) {
    std::size_t n = 0;
    for (const NativeStrip& s : m.strips) n += s.vertices.size();
    return n;
  };
  // A skin model whose first `listed` table entries name the first mesh.
  auto skin = [&](int meshes, int listed) {
    ModelFileBuilder b(1);
    b.Mesh(MeshOf(VifStream().Batch(Fan(kVertices))));
    for (int i = 1; i < meshes; ++i) b.Mesh(MeshOf(VifStream().Mscal()));
    ModelLayout layout;
    Bytes f = b.Build(&layout);
    for (int i = 1; i < listed; ++i) Poke32(f, 0x18 + 4 * i, layout.meshes[0]);
    return f;
  };
  const NativeModel thrice = Load(skin(3, 3));
  ASSERT_EQ(thrice.strips.size(), 3u);
  for (const NativeStrip& s : thrice.strips) EXPECT_EQ(s.vertices.size(), static_cast<std::size_t>(kVertices));

  const Bytes many = skin(1000, 1000);
  const NativeModel m = Load(many);
  EXPECT_LE(made(m), many.size() - 16);
  EXPECT_GE(m.strips.size(), 2u);
  EXPECT_EQ(m.strips[0].vertices.size(), static_cast<std::size_t>(kVertices));

  // A map of 1000 cells, each listing the first cell's mesh list.
  MapCellSpec cell;
  cell.first.push_back(MeshOf(VifStream().Batch(Fan(kVertices))));
  ModelLayout layout;
  Bytes map = ModelFileBuilder(3).MapBox({0, 0, 0}, {1, 1, 1}, {1000, 1, 1}).Cell(cell).Build(&layout);
  for (std::uint32_t i = 1; i < 1000; ++i) {
    Poke32(map, 0x30 + 8 * i, layout.mesh_lists[0]);
    Poke32(map, 0x30 + 8 * i + 4, 1);
  }
  const NativeModel cells = Load(map);
  EXPECT_LE(made(cells), map.size() - 16);
  ASSERT_GE(cells.strips.size(), 1u);
  EXPECT_EQ(cells.strips[0].vertices.size(), 3u * (kVertices - 2));
}

TEST(ModelLoad, HostileFilesLoadWithoutReadingOutside) {
  ModelLayout body_layout, map_layout, part_layout;
  const Bytes body = ModelFileBuilder(0)
                         .Bone({})
                         .Mesh(MeshOf(VifStream().DirectTexture(1, 0).Batch(Fan(4))))
                         .Textures(qmr::test::OneTextureBlock())
                         .Build(&body_layout);
  MapCellSpec cell;
  cell.first.push_back(MeshOf(VifStream().Batch(Fan(4))));
  const Bytes map = ModelFileBuilder(3).Cell(cell).Build(&map_layout);
  PartSetSpec set;
  set.positions = {{1, 2, 3, 1}};
  set.colours = {1};
  set.texcoords = {{0, 0}};
  qmr::test::PartSpec part;
  part.strips.push_back({{0, 0, 0, 0}});
  set.parts.push_back(part);
  const Bytes parts = ModelFileBuilder(0).PartSet(set).Build(&part_layout);

  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  auto edit = [&](const char* name, const Bytes& base, auto&& change) {
    Bytes f = base;
    change(f);
    cases.push_back({name, f});
  };
  edit("bone count past the file", body, [](Bytes& f) { f[16 + 2] = 0xff; f[16 + 3] = 0x7f; });
  edit("bone table past the end", body, [](Bytes& f) { Poke32(f, 0x0c, 0xfffffff0u); });
  edit("mesh count past the table", body, [](Bytes& f) { f[16 + 4] = 0xff; f[16 + 5] = 0xff; });
  edit("mesh offset past the end", body, [](Bytes& f) { Poke32(f, 0x1c, 0xffffff00u); });
  edit("stream offset wraps", body, [&](Bytes& f) { Poke32(f, body_layout.meshes[0] + 0x0c, 0xfffffff0u); });
  edit("texture block past the end", body, [](Bytes& f) { Poke32(f, 0x14, 0x7fffffffu); });
  edit("part set past the end", body, [](Bytes& f) { Poke32(f, 0x18, 0xfffffff0u); });
  edit("part tables past the end", parts, [&](Bytes& f) {
    for (std::uint32_t k = 0x0c; k <= 0x30; k += 4) Poke32(f, part_layout.part_set + k, 0xfffffff0u);
  });
  edit("part count and strip count huge", parts, [&](Bytes& f) {
    f[16 + part_layout.part_set + 8] = 0xff;
    Poke32(f, part_layout.part_set + 0x34, 0x7ffffff0u);
  });
  edit("strip element count past the end", parts, [&](Bytes& f) {
    std::uint32_t part = 0;
    std::memcpy(&part, f.data() + 16 + part_layout.part_set + 0x34, 4);
    const std::uint32_t at = part_layout.part_set + part;
    f[16 + at + 0x0e] = 0xff;
  });
  edit("cell counts of 0x7fffffff", map, [](Bytes& f) {
    for (int k = 0; k < 3; ++k) Poke32(f, 0x20 + 4 * k, 0x7fffffffu);
  });
  edit("negative cell counts", map, [](Bytes& f) { Poke32(f, 0x20, 0x80000000u); });
  edit("mesh list past the end", map, [](Bytes& f) { Poke32(f, 0x30, 0xfffffffcu); });
  edit("mesh counts past the list", map, [&](Bytes& f) { f[16 + map_layout.mesh_lists[0]] = 0xff; });
  {
    // n = 32767 on a short stream: positions do not fit, the strip stays empty.
    VifStream s;
    Bytes tag(16, 0);
    tag[0] = 0xff;
    tag[1] = 0x7f;
    Bytes pos(64, 0);
    s.Unpack(0, 0xc, 1, tag).Unpack(2, 0xc, 4, pos).Unpack(1000, 0xc, 1, pos).Mscal();
    cases.push_back({"n = 32767 on a short stream", ModelFileBuilder(1).Mesh(MeshOf(s)).Build()});
  }
  {  // A DIRECT at the very end of the data: its texture reference is outside.
    Bytes f = ModelFileBuilder(1).Mesh(MeshOf(VifStream().Batch(Fan(3)))).Build();
    const std::uint32_t direct = 0x50000005u;
    f.insert(f.end(), reinterpret_cast<const std::uint8_t*>(&direct),
             reinterpret_cast<const std::uint8_t*>(&direct) + 4);
    cases.push_back({"DIRECT at the end", f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file is copied to a block of its own size so that ASan sees any read past it.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.file.size()]);
    std::memcpy(exact.get(), c.file.data(), c.file.size());
    NativeModel m;
    EXPECT_TRUE(Model_Load(m, std::span<const std::uint8_t>(exact.get(), c.file.size())));
  }
  // The sound files still load as before.
  const NativeModel b = Load(body);
  ASSERT_EQ(b.strips.size(), 1u);
  EXPECT_EQ(b.strips[0].texture, 1);
  const NativeModel p = Load(parts);
  ASSERT_EQ(p.strips.size(), 1u);
  EXPECT_EQ(p.strips[0].vertices.size(), 1u);
}

}  // namespace
