/*
 * Tests the guest model objects over model files built in guest memory: the body, skin and map
 * constructors, relocation through the object's vtable, binding texture records into 64-bit
 * texture words, destruction, and the bounds walk that decides whether a file may be relocated.
 * Each case builds a file with ModelFileBuilder, which reports its offsets in a ModelLayout,
 * copies it into a guest block, constructs an object over the copy and relocates it with Relocate.
 * Relocated pointers are then read back and compared with the data base (file + 16 for a typed
 * file) plus those layout offsets. The fixture records every block handed out by Copy and Object
 * so TearDown can free them before the base fixture ends guest memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guest/call.h"
#include "guest/heap.h"
#include "native/model.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/texture_builders.h"
#include "support/world_image.h"

namespace {

using qmr::test::MapCellSpec;
using qmr::test::MeshOf;
using qmr::test::ModelFileBuilder;
using qmr::test::ModelLayout;
using qmr::test::VifStream;
using Bytes = std::vector<std::uint8_t>;

class ModelObjectTest : public qmr::test::GuestMemoryTest {
 protected:
  // The model vtables are written after the base setup, so the vtable pointers the constructors
  // store and the virtual calls made through them have tables to point at.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::WriteModelVtables();
  }
  void TearDown() override {
    // Only blocks from Copy and Object are freed here; blocks the destructor test allocates
    // directly are freed by the code under test.
    for (GuestAddr a : blocks_) Guest_Free(Guest_Ptr(a));
    GuestMemoryTest::TearDown();
  }
  GuestAddr Copy(const Bytes& file) {
    // The size is narrowed to 32 bits for the guest allocator, and the bytes are copied as they
    // are so the builder's layout offsets still hold at the new address.
    const GuestAddr a = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
    std::memcpy(Guest_Ptr(a), file.data(), file.size());
    blocks_.push_back(a);
    return a;
  }
  // Map cases pass kMapModelSize because the map constructor writes map fields (kMapWord10,
  // kMapBlock) that a kModelSize block would not hold.
  GuestAddr Object(std::uint32_t size = kModelSize) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(size));
    blocks_.push_back(a);
    return a;
  }
  // Every guest block from Copy or Object, in allocation order.
  std::vector<GuestAddr> blocks_;
};

// A relocation through the object's vtable slot +0x28, as the game calls it.
std::int32_t Relocate(GuestAddr object) {
  // Passes the object as the only argument; the result is 1 when this call relocated the file and
  // 0 when it refused.
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(object), model::kVtable, 0x28, object);
}

// One record with format 0x13, TBW 2, width 2^5 and height 2^3; its TBP and CBP words are then
// patched in place.
Bytes TextureRecords() {
  qmr::test::TextureBlockBuilder b;
  qmr::test::TexRecordSpec s;
  s.format = 0x13;
  s.tbw = 2;
  s.log2_width = 5;
  s.log2_height = 3;
  b.Add(s);
  Bytes block = b.Build();
  // CBP 0x3fff fills all 14 bits, so adding any CLUT index overflows the field, which the binding
  // checks below rely on.
  const std::uint16_t tbp = 0x1234, cbp = 0x3fff;
  std::memcpy(&block[4], &tbp, 2);
  std::memcpy(&block[0x1e], &cbp, 2);
  return block;
}

TEST_F(ModelObjectTest, ConstructorsAndTheFileType) {
  // A block of zeros carries no type tag, so its type is -1, the same answer as for address 0.
  const GuestAddr untagged = Copy(Bytes(64, 0));
  EXPECT_EQ(ModelFile_GetType(untagged), -1);
  EXPECT_EQ(ModelFile_GetType(0), -1);
  const GuestAddr object = Object(kMapModelSize);
  BodyModel_Ctor(object, untagged);  // no header: the data is the file itself
  EXPECT_EQ(Guest_ReadU32(object + model::kData), untagged);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kBodyModelVtable);

  // A typed file has a 16-byte header: the constructor points kData just past it and keeps the
  // file start in kFile.
  const GuestAddr skin = Copy(ModelFileBuilder(1).PadTo(64).Build());
  EXPECT_EQ(ModelFile_GetType(skin), 1);
  // Set to 1 beforehand to show that the constructor clears it.
  Guest_WriteU8(object + model::kRelocated, 1);
  SkinModel_Ctor(object, skin);
  EXPECT_EQ(Guest_ReadU32(object + model::kData), skin + 16);
  EXPECT_EQ(Guest_ReadU32(object + model::kFile), skin);
  EXPECT_EQ(Guest_ReadU8(object + model::kRelocated), 0);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kSkinModelVtable);

  // The map constructor runs MapModel_Init through slot +0x14 and writes no list.
  const GuestAddr list_word_before = Guest_ReadU32(kMapModelInitWord);
  // Nonzero values in both map fields show that the map constructor zeroes them.
  Guest_WriteU32(object + model::kMapWord10, 7);
  Guest_WriteU32(object + model::kMapBlock, 9);
  MapModel_Ctor(object, skin);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kMapModelVtable);
  EXPECT_EQ(Guest_ReadU32(object + model::kMapWord10), 0u);
  EXPECT_EQ(Guest_ReadU32(object + model::kMapBlock), 0u);
  EXPECT_EQ(Guest_ReadU32(kMapModelInitWord), list_word_before);
}

// A body with a root and a child bone, one mesh whose VIF stream starts with a DIRECT texture
// code, one part set with a single strip, and the texture block.
TEST_F(ModelObjectTest, BodyRelocationAndBinding) {
  ModelLayout lay;
  qmr::test::BoneSpec root, child;
  // The child names bone 0 as parent; the root keeps the BoneSpec default.
  child.parent = 0;
  qmr::test::PartSetSpec set;
  set.positions = {{0, 0, 0, 1}};
  qmr::test::PartSpec part;
  part.texture = 0;
  // The part's CLUT index 3 and the mesh's DirectTexture index 2 show up as +3 and +2 over CBP in
  // the two bound words.
  part.clut = 3;
  part.strips.push_back({{0, 0, 0, 0}});
  set.parts.push_back(part);
  const Bytes bytes = ModelFileBuilder(0)
                          .Bone(root)
                          .Bone(child)
                          .Mesh(MeshOf(VifStream().DirectTexture(0, 2).Batch({{}, {}, {}})))
                          .PartSet(set)
                          .Textures(TextureRecords())
                          .Build(&lay);
  const GuestAddr file = Copy(bytes);
  // The walk must accept the file before the vtable call rewrites its offsets into addresses.
  ASSERT_TRUE(ModelFile_RelocationFits(file, static_cast<std::uint32_t>(bytes.size())));
  const GuestAddr object = BodyModel_Ctor(Object(), file);
  // d is the data base past the 16-byte header; every relocated pointer below is d plus a layout
  // offset.
  const GuestAddr d = file + 16;
  EXPECT_EQ(Relocate(object), 1);
  EXPECT_EQ(Relocate(object), 0);  // twice: refused
  // Byte 7 of the header records that the file itself has been relocated.
  EXPECT_EQ(Guest_ReadU8(file + 7), 1);
  EXPECT_EQ(BodyModel_GetBones(object), d + lay.bone_table);
  EXPECT_EQ(BodyModel_GetBoneCount(object), 2);
  EXPECT_EQ(BodyModel_GetTextures(object), d + lay.texture_block);
  EXPECT_EQ(Guest_ReadU32(d + lay.bone_table + 0x80), 0u);  // a root: 0
  // Bones are 160 bytes apart, and the child's parent word at +0x80 now holds the root's address.
  EXPECT_EQ(Guest_ReadU32(d + lay.bone_table + 160 + 0x80), d + lay.bone_table);
  // The data word at +0x1c held the mesh's offset and now holds its address.
  const GuestAddr mesh = Guest_ReadU32(d + 0x1c);
  EXPECT_EQ(mesh, d + lay.meshes[0]);
  const GuestAddr vif = Guest_ReadU32(mesh + 0x0c);
  const GuestAddr ref = Guest_ReadU32(mesh + 0x10);
  EXPECT_EQ(ref, vif + 20);  // the reference after the DIRECT code and its GIF tag
  const GuestAddr p = Guest_ReadU32(d + 0x18);
  EXPECT_EQ(p, d + lay.part_set);
  // The part set's word at +0x34 points at its first part, whose own word at +0x10 is relocated to
  // 0x20 past the part.
  const GuestAddr part_addr = Guest_ReadU32(p + 0x34);
  EXPECT_EQ(Guest_ReadU32(part_addr + 0x10) - part_addr, 0x20u);

  // Binding answers 1 here because a texture block exists; without one it answers 0.
  EXPECT_EQ(BodyModel_BindTextures(object), 1);
  // TBP0 | TBW << 14 | PSM << 20 | TW << 26 | TH << 30 | (clut + CBP) << 37 | TCC | CLD: the CLUT
  // sum 0x3fff + 2 runs past its 14 bits and is ORed as it stands.
  const std::uint64_t expected = 0x1234ull | 2ull << 14 | 0x13ull << 20 | 5ull << 26 | 3ull << 30 |
                                 (0x3fffull + 2) << 37 | 0x2000000400000000ull;
  EXPECT_EQ(Guest_ReadU64(ref), expected);
  // The part's own texture word differs only in its CLUT sum, 0x3fff + 3 from part.clut.
  EXPECT_EQ(Guest_ReadU64(part_addr), 0x1234ull | 2ull << 14 | 0x13ull << 20 | 5ull << 26 | 3ull << 30 |
                                          (0x3fffull + 3) << 37 | 0x2000000400000000ull);
  EXPECT_EQ(BodyModel_Upload(object, 0), 1);
}

TEST_F(ModelObjectTest, RelocationEdges) {
  {  // No bone table: meshes and the part set are still relocated; the bones stay.
    qmr::test::PartSetSpec set;
    set.positions = {{0, 0, 0, 1}};
    ModelLayout lay;
    // In a skin file (type 1) the mesh word sits at +0x18 and the part set word at +0x14, four
    // bytes below their places in a body.
    const GuestAddr file = Copy(ModelFileBuilder(1).Mesh(MeshOf(VifStream().Batch({{}, {}, {}}))).PartSet(set).Build(&lay));
    const GuestAddr object = SkinModel_Ctor(Object(), file);
    EXPECT_EQ(Relocate(object), 1);
    EXPECT_EQ(SkinModel_GetBones(object), 0u);
    EXPECT_EQ(Guest_ReadU32(file + 16 + 0x18), file + 16 + lay.meshes[0]);
    EXPECT_EQ(Guest_ReadU32(file + 16 + 0x14), file + 16 + lay.part_set);
    EXPECT_EQ(SkinModel_BindTextures(object), 0);  // no texture block
  }
  {  // An untagged block: data = file, only the object is marked.
    // Without the typed header the data base is the file itself, and byte 7 stays 0 through
    // relocation and marking.
    Bytes raw = ModelFileBuilder(1).Untagged().PadTo(64).Build();
    const GuestAddr file = Copy(raw);
    const GuestAddr object = SkinModel_Ctor(Object(), file);
    EXPECT_EQ(Guest_ReadU32(object + model::kData), file);
    EXPECT_EQ(Relocate(object), 1);
    EXPECT_EQ(Guest_ReadU8(object + model::kRelocated), 1);
    EXPECT_EQ(Guest_ReadU8(file + 7), 0);
    // Returns the file address, yet byte 7 of the block stays untouched.
    EXPECT_EQ(Model_MarkRelocated(object), file);
    EXPECT_EQ(Guest_ReadU8(file + 7), 0);
  }
  {  // A file relocated already (another object over it): the object is only marked.
    const GuestAddr file = Copy(ModelFileBuilder(0).Relocated(1).PadTo(64).Build());
    const GuestAddr object = BodyModel_Ctor(Object(), file);
    // The header flag is already 1, so the call refuses, though the object's own flag is still
    // set.
    EXPECT_EQ(Relocate(object), 0);
    EXPECT_EQ(Guest_ReadU8(object + model::kRelocated), 1);
  }
}

TEST_F(ModelObjectTest, MapRelocationBindsOnlyRelocatedCells) {
  MapCellSpec cell;
  cell.index = 0;
  cell.first.push_back(MeshOf(VifStream().DirectTexture(0, 1).Batch({{}, {}, {}})));
  ModelLayout lay;
  // Only cell 0 is given meshes; the second cell of the box is left absent.
  Bytes bytes = ModelFileBuilder(3).MapBox({0, 0, 0}, {16, 16, 16}, {2, 1, 1}).Cell(cell).Textures(TextureRecords()).Build(&lay);
  // Cell 1 is absent but holds a raw offset, which is no guest address.
  const std::uint32_t raw = 0x40;
  // Writes the raw offset 0x40 into the word at data offset 0x38, which relocation must leave as
  // it stands.
  std::memcpy(&bytes[16 + 0x30 + 8], &raw, 4);
  const GuestAddr file = Copy(bytes);
  const GuestAddr object = MapModel_Ctor(Object(kMapModelSize), file);
  const GuestAddr d = file + 16;
  EXPECT_EQ(Relocate(object), 1);
  EXPECT_EQ(Guest_ReadU32(d + 0x30), d + lay.mesh_lists[0]);
  EXPECT_EQ(Guest_ReadU32(d + 0x34), 0u);  // present flag cleared
  EXPECT_EQ(Guest_ReadU32(d + 0x38), raw);
  EXPECT_EQ(MapModel_GetTextures(object), d + lay.texture_block);
  // The word at data offset 0x40, where the raw offset would lead if it were treated as relocated.
  const GuestAddr before = Guest_ReadU32(d + 0x40);
  EXPECT_EQ(MapModel_BindTextures(object), 1);
  EXPECT_EQ(Guest_ReadU32(d + 0x40), before);  // the raw offset's target is not written
  // The cell's mesh list holds the mesh address in its second word.
  const GuestAddr mesh = Guest_ReadU32(d + lay.mesh_lists[0] + 4);
  const GuestAddr ref = Guest_ReadU32(mesh + 0x0c);
  // Cell 0's DirectTexture passes CLUT 1, so bits 37 upward hold 0x3fff + 1 = 0x4000, past 14
  // bits; the mask keeps 15 bits to see it.
  EXPECT_EQ(Guest_ReadU64(ref) >> 37 & 0x7fff, 0x3fffu + 1);
  EXPECT_EQ(MapModel_Upload(object, 0), 1);
}

TEST_F(ModelObjectTest, DestructorsKeepOrFreeTheObject) {
  const GuestAddr file = Copy(ModelFileBuilder(3).PadTo(64).Build());
  // Allocated directly rather than through Object, because the flag-1 destructor frees it.
  const GuestAddr object = Guest_Addr(Guest_Alloc(kMapModelSize));
  MapModel_Ctor(object, file);
  // A heap block in kMapBlock gives the termination step something to free.
  Guest_WriteU32(object + model::kMapBlock, Guest_Addr(Guest_Alloc(32)));
  // Flag 0: MapModel_Term runs (the block is freed), the object stays.
  EXPECT_EQ(Guest_Destroy(Guest_Ptr(object), model::kVtable, 0), Guest_Ptr(object));
  EXPECT_EQ(Guest_ReadU32(object + model::kMapBlock), 0u);
  // After the non-freeing destroy, the vtable falls back to the base kModelVtable.
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kModelVtable);
  // Live block count with the map object still alive; each flag-1 destructor must drop exactly one
  // block, the object.
  const auto before = qmr::test::WalkGuestHeap();
  MapModel_Dtor(object, 1);
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before.live_blocks - 1);
  // The body object is allocated and freed in consecutive steps, so the count stays one below the
  // snapshot.
  const GuestAddr body = BodyModel_Ctor(Guest_Addr(Guest_Alloc(kModelSize)), file);
  BodyModel_Dtor(body, 1);
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before.live_blocks - 1);
}

// Each case replaces one header or mesh word of a sound body or map and expects the walk to refuse
// with the named reason, and no case may change the file's bytes.
TEST_F(ModelObjectTest, RelocationFitsOnlyFilesWhoseWalkStaysInside) {
  ModelLayout body_lay, map_lay;
  const Bytes body = qmr::test::TexturedTriangleBody(TextureRecords(), &body_lay);
  MapCellSpec cell;
  cell.first.push_back(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})));
  const Bytes map = ModelFileBuilder(3).Cell(cell).Textures(TextureRecords()).Build(&map_lay);
  const auto poke = &qmr::test::WithHeaderWord;
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // null: fits
  };
  const Case cases[] = {
      {"sound body", body, nullptr},
      {"sound map", map, nullptr},
      {"bone table past the end", poke(body, 0x0c, 0x100000), "bones outside the file"},
      {"bone count past the table", poke(body, 0x00, 0x00400000), "bones outside the file"},
      {"texture record past the end", poke(body, 0x14, static_cast<std::uint32_t>(body.size())),
       "textures outside the file"},
      {"mesh past the end", poke(body, 0x1c, 0x7ffffff0), "mesh outside the file"},
      {"reference count huge", poke(body, body_lay.meshes[0] + 4, 0xffffffff), "mesh outside the file"},
      {"cell counts huge", poke(poke(map, 0x20, 0x7fffffff), 0x24, 0x7fffffff), "mesh outside the file"},
      {"cell list past the end", poke(map, 0x30, 0xfffffff0), "mesh outside the file"},
      // Binding sees the texture field the part set's relocation sets.
      {"texture field set late, reference outside", qmr::test::BodyTexturedByItsPartSet(-256), "mesh outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GuestAddr file = Copy(c.file);
    // Snapshot of the guest copy, compared after the walk.
    const Bytes before(static_cast<const std::uint8_t*>(Guest_Ptr(file)),
                       static_cast<const std::uint8_t*>(Guest_Ptr(file)) + c.file.size());
    const char* reason = nullptr;
    // The third argument receives the reason on refusal; for sound files only the result is
    // checked.
    EXPECT_EQ(ModelFile_RelocationFits(file, static_cast<std::uint32_t>(c.file.size()), &reason), c.reason == nullptr);
    if (c.reason != nullptr) {
      ASSERT_NE(reason, nullptr);
      EXPECT_STREQ(reason, c.reason);
    }
    EXPECT_EQ(std::memcmp(before.data(), Guest_Ptr(file), before.size()), 0);  // a walk writes nothing
  }
}

}  // namespace
