#include "native/model_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guest/call.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "native/model.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/world_image.h"

namespace {

using qmr::test::BoneSpec;
using qmr::test::MapCellSpec;
using qmr::test::MeshOf;
using qmr::test::ModelFileBuilder;
using qmr::test::ModelLayout;
using qmr::test::VifStream;
using Bytes = std::vector<std::uint8_t>;

// What the fake model classes answer and what they saw. Addresses the fakes
// return are offsets from the file copy (object +4), so cases can aim inside
// or past it without knowing where it lands.
struct Fake {
  std::vector<std::int32_t> relocate = {1, 0};  // successive answers
  std::optional<std::int64_t> textures;          // none: 0
  std::int32_t bone_count = 1;
  std::int64_t bones = 16;
  std::function<void(GuestAddr object)> on_relocate;  // a relocation's writes

  int relocates = 0, textures_calls = 0, binds = 0, bone_calls = 0, dtors = 0, inits = 0;
  std::int32_t dtor_flag = -1;
};
Fake g_fake;

GuestAddr FileOf(GuestAddr object) { return Guest_ReadU32(object + model::kFile); }
GuestAddr At(GuestAddr object, std::int64_t offset) { return static_cast<GuestAddr>(FileOf(object) + offset); }

std::int32_t FakeRelocate(GuestAddr object) {
  const int k = g_fake.relocates++;
  if (k == 0 && g_fake.on_relocate) g_fake.on_relocate(object);
  return k < static_cast<int>(g_fake.relocate.size()) ? g_fake.relocate[k] : 0;
}
GuestAddr FakeTextures(GuestAddr object) {
  ++g_fake.textures_calls;
  return g_fake.textures ? At(object, *g_fake.textures) : 0;
}
std::int32_t FakeBind(GuestAddr) { return ++g_fake.binds; }
std::int32_t FakeBoneCount(GuestAddr) {
  ++g_fake.bone_calls;
  return g_fake.bone_count;
}
GuestAddr FakeBones(GuestAddr object) {
  ++g_fake.bone_calls;
  return At(object, g_fake.bones);
}
GuestAddr FakeDtor(GuestAddr object, std::int32_t flag) {
  ++g_fake.dtors;
  g_fake.dtor_flag = flag;
  return object;
}
void FakeInit(GuestAddr) { ++g_fake.inits; }

// Body, skin and map vtables in the image pointing at the fakes, under fresh
// synthetic addresses; `unported_relocate` leaves the relocate slot's address
// without a host function.
class ModelCheckTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_fake = Fake{};
  }
  void TearDown() override {
    for (GuestAddr a : registered_) Guest_Unregister(a);
    GuestMemoryTest::TearDown();
  }
  GuestAddr Register(GuestHostFunction fn) {
    const GuestAddr a = Guest_NewNativeAddress();
    Guest_Register(a, fn, "fake");
    registered_.push_back(a);
    return a;
  }
  void InstallFakes(bool unported_relocate = false) {
    const GuestAddr dtor = Register(GuestFn(&FakeDtor)), textures = Register(GuestFn(&FakeTextures)),
                    bind = Register(GuestFn(&FakeBind)), count = Register(GuestFn(&FakeBoneCount)),
                    bones = Register(GuestFn(&FakeBones));
    const GuestAddr relocate = unported_relocate ? Guest_NewNativeAddress() : Register(GuestFn(&FakeRelocate));
    for (const GuestAddr vtable : {kBodyModelVtable, kSkinModelVtable, kMapModelVtable}) {
      Guest_WriteU32(vtable + 0x08, dtor);
      Guest_WriteU32(vtable + 0x0c, textures);
      Guest_WriteU32(vtable + 0x24, bind);
      Guest_WriteU32(vtable + 0x28, relocate);
      if (vtable != kMapModelVtable) {
        Guest_WriteU32(vtable + 0x2c, count);
        Guest_WriteU32(vtable + 0x30, bones);
      }
    }
    Guest_WriteU32(kMapModelInitWord, Register(GuestFn(&FakeInit)));  // the map vtable's slot +0x14
  }
  // Runs the check and expects the heap as it was before.
  std::string Check(const Bytes& file) {
    const qmr::test::GuestHeapReport before = qmr::test::WalkGuestHeap();
    std::string text = "not set";
    Model_Relocate(text, file);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
    return text;
  }
  std::vector<GuestAddr> registered_;
};

Bytes Zeros(std::uint8_t type, std::size_t size = 256) { return ModelFileBuilder(type).PadTo(size).Build(); }

TEST_F(ModelCheckTest, OutcomesOnFakeClasses) {
  struct Case {
    const char* name;
    Bytes file;
    std::function<void(Fake&)> set;
    const char* text;
    int relocates, binds, dtors;
  };
  const Case cases[] = {
      {"63 bytes", Bytes(63, 0), nullptr, "file too small", 0, 0, 0},
      {"type 2", Zeros(2, 64), nullptr, "unknown type", 0, 0, 0},
      {"untagged", Bytes(64, 0), nullptr, "unknown type", 0, 0, 0},
      {"relocate false", Zeros(0), [](Fake& f) { f.relocate = {0}; }, "relocate refused", 1, 0, 1},
      {"relocate true twice", Zeros(1), [](Fake& f) { f.relocate = {1, 1}; }, "relocated twice", 2, 0, 1},
      {"textures past the copy", Zeros(0), [](Fake& f) { f.textures = 256; }, "textures outside the file", 2, 0, 1},
      {"textures before the copy", Zeros(0), [](Fake& f) { f.textures = -16; }, "textures outside the file", 2, 0, 1},
      {"textures inside", Zeros(0), [](Fake& f) { f.textures = 255; }, "", 2, 1, 1},
      {"skin with 0 bones", Zeros(1), [](Fake& f) { f.bone_count = 0; }, "bones outside the file", 2, 0, 1},
      {"bones past the copy", Zeros(0), [](Fake& f) { f.bones = 256; }, "bones outside the file", 2, 0, 1},
      // 160 n - 1 past the start: 1 bone fits in 160 bytes, not in 159.
      {"last bone one byte out", Zeros(1), [](Fake& f) { f.bones = 97; }, "bones outside the file", 2, 0, 1},
      {"last bone ends the copy", Zeros(1), [](Fake& f) { f.bones = 96; }, "", 2, 0, 1},
      {"bone count wraps as i16", Zeros(0), [](Fake& f) { f.bone_count = 0x10001; }, "", 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFakes();
    g_fake = Fake{};
    if (c.set) c.set(g_fake);
    EXPECT_EQ(Check(c.file), c.text);
    EXPECT_EQ(g_fake.relocates, c.relocates);
    EXPECT_EQ(g_fake.binds, c.binds);
    EXPECT_EQ(g_fake.dtors, c.dtors);
    if (c.dtors != 0) {
      EXPECT_EQ(g_fake.dtor_flag, 0);  // destroyed, not freed: the check frees
    }
  }
}

TEST_F(ModelCheckTest, AnUnportedRelocateIsReportedOnceAndRefused) {
  InstallFakes(/*unported_relocate=*/true);
  qmr::test::CaptureOutput capture;
  EXPECT_EQ(Check(Zeros(0)), "relocate refused");
  EXPECT_EQ(capture.out(), "");
  const std::string err = capture.err();
  EXPECT_NE(err.find("[guest] call to unported function"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(g_fake.textures_calls, 0);
  EXPECT_EQ(g_fake.dtors, 1);
}

// What the relocation leaves in the mesh table is walked: each entry, the
// mesh it names and the word in that mesh (+12 body, +8 skin) inside the copy.
TEST_F(ModelCheckTest, MeshTableAfterRelocation) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::int64_t entry, inner;  // offsets from the copy
    std::int16_t count = 1;
    const char* text;
  };
  const Case cases[] = {
      {"body inside", 0, 64, 32, 1, ""},
      {"skin inside", 1, 64, 32, 1, ""},
      {"entry past the copy", 0, 256, 32, 1, "mesh outside the file"},
      {"inner word past the copy", 0, 64, 300, 1, "mesh outside the file"},
      {"inner word read across the end", 0, 244, 32, 1, "mesh outside the file"},  // 244 + 12 = 256
      {"skin word read across the end", 1, 248, 32, 1, "mesh outside the file"},   // 248 + 8 = 256
      {"negative count walks nothing", 0, 256, 300, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFakes();
    g_fake = Fake{};
    g_fake.on_relocate = [&c](GuestAddr object) {
      const GuestAddr file = FileOf(object), data = file + 16;
      Guest_WriteU16(data + 4, static_cast<std::uint16_t>(c.count));
      const GuestAddr table = data + (c.type == 0 ? 28 : 24);
      Guest_WriteU32(table, static_cast<GuestAddr>(file + c.entry));
      if (c.entry + (c.type == 0 ? 16 : 12) <= 256)
        Guest_WriteU32(static_cast<GuestAddr>(file + c.entry + (c.type == 0 ? 12 : 8)),
                       static_cast<GuestAddr>(file + c.inner));
    };
    EXPECT_EQ(Check(Zeros(c.type)), c.text);
  }
}

TEST_F(ModelCheckTest, AMapModelIsCheckedForRelocationAndTexturesOnly) {
  InstallFakes();
  g_fake.bone_count = 0;  // would fail a body or skin
  g_fake.textures = 100;
  EXPECT_EQ(Check(ModelFileBuilder(3).PadTo(256).Build()), "");
  EXPECT_EQ(g_fake.inits, 1);
  EXPECT_EQ(g_fake.relocates, 2);
  EXPECT_EQ(g_fake.binds, 1);
  EXPECT_EQ(g_fake.bone_calls, 0);
  EXPECT_EQ(g_fake.dtors, 1);
}

// A file whose offsets leave it is refused before the relocation writes
// anything: the relocate slot is never called and the heap's other blocks
// keep their bytes.
TEST_F(ModelCheckTest, OffsetsOutsideTheFileAreRefusedBeforeRelocation) {
  const Bytes body = qmr::test::TexturedTriangleBody(qmr::test::OneTextureBlock());
  const Bytes skin = ModelFileBuilder(1).Bone(BoneSpec{}).Mesh(MeshOf(VifStream().Batch({{}, {}, {}}))).Build();
  const auto with = &qmr::test::WithHeaderWord;
  struct Case {
    const char* name;
    Bytes file;
    const char* text;
  };
  const Case cases[] = {
      {"mesh offset past the end", with(body, 0x1c, 0x100000), "mesh outside the file"},
      {"mesh offset wrapping", with(body, 0x1c, 0xfffff000u), "mesh outside the file"},
      {"skin mesh offset past the end", with(skin, 0x18, static_cast<std::uint32_t>(skin.size())), "mesh outside the file"},
      {"bone table past the end", with(body, 0x0c, static_cast<std::uint32_t>(body.size())), "bones outside the file"},
      {"texture block past the end", with(body, 0x14, 0x7ffffff0u), "textures outside the file"},
      // The texture field is 0 while the meshes relocate; the part set sets
      // it, and binding would write at a reference 256 bytes before the copy.
      {"part set turning the textures on", qmr::test::BodyTexturedByItsPartSet(-256), "mesh outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool fakes : {true, false}) {
      if (fakes) InstallFakes();
      else qmr::test::WriteModelVtables();
      g_fake = Fake{};
      // Blocks on either side of where the copy and the object land, to
      // show nothing outside them is written.
      auto* before = static_cast<std::uint8_t*>(Guest_Alloc(4096));
      void* hole = Guest_Alloc(static_cast<std::uint32_t>(c.file.size()) + 64);
      auto* after = static_cast<std::uint8_t*>(Guest_Alloc(4096));
      ASSERT_TRUE(before != nullptr && hole != nullptr && after != nullptr);
      Guest_Free(hole);
      EXPECT_EQ(Check(c.file), c.text);
      EXPECT_EQ(g_fake.relocates, 0);
      EXPECT_EQ(std::count(before, before + 4096, 0), 4096);
      EXPECT_EQ(std::count(after, after + 4096, 0), 4096);
      Guest_Free(after);
      Guest_Free(before);
    }
  }
}

TEST_F(ModelCheckTest, WellFormedModelsPassWithTheRealClasses) {
  qmr::test::WriteModelVtables();
  BoneSpec child;
  child.parent = 0;
  const Bytes body = ModelFileBuilder(0)
                         .Bone(BoneSpec{})
                         .Bone(child)
                         .Mesh(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})))
                         .Textures(qmr::test::OneTextureBlock())
                         .Build();
  const Bytes skin = ModelFileBuilder(1)
                         .Bone(BoneSpec{})
                         .Mesh(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})))
                         .Textures(qmr::test::OneTextureBlock())
                         .Build();
  MapCellSpec cell;
  cell.first.push_back(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})));
  const Bytes map =
      ModelFileBuilder(3).MapBox({0, 0, 0}, {16, 16, 16}, {2, 1, 1}).Cell(cell).Textures(qmr::test::OneTextureBlock()).Build();
  qmr::test::CaptureOutput capture;
  EXPECT_EQ(Check(body), "");
  EXPECT_EQ(Check(skin), "");
  EXPECT_EQ(Check(map), "");
  EXPECT_EQ(capture.out() + capture.err(), "");  // prints nothing, calls nothing unported
}

TEST_F(ModelCheckTest, AHeapTooFullForTheCopyOrTheObject) {
  InstallFakes();
  // Room for the copy of a small file, not for a map model's object.
  void* most = Guest_Alloc(kGuestHeapFirstSize - 4096);
  ASSERT_NE(most, nullptr);
  {
    qmr::test::CaptureOutput capture;  // the heap's exhaustion lines
    EXPECT_EQ(Check(ModelFileBuilder(3).PadTo(256).Build()), "out of guest memory");
    EXPECT_EQ(Check(Bytes(8192, 0)), "out of guest memory");
  }
  EXPECT_EQ(g_fake.inits + g_fake.relocates + g_fake.dtors, 0);
  Guest_Free(most);
}

}  // namespace
