/*
 * Tests native drawing of object and sword models into the world frame, plus the character
 * clear-line test and small plane and matrix helpers. SetUp resets the object, character-model and
 * light state, writes an archive holding a one-bone box, a broken file, two sword packs and a
 * texture set, and begins a world frame whose draws and lines each case reads back. Sword cases
 * build an item database in guest memory with MakeDb and publish it through kItemDbWord, where the
 * sword calls look it up.
 */
#include "native/object_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/world/stage.h"
#include "guest/heap.h"
#include "native/chara_model.h"
#include "native/light.h"
#include "native/world_hooks.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/world_frame.h"

namespace {

using qmr::test::BoneSpec;
using qmr::test::MeshOf;
using qmr::test::ModelFileBuilder;
using qmr::test::VifStream;
using Bytes = std::vector<std::uint8_t>;

// Archive entries take strings, so a byte vector is copied into one.
std::string Str(const Bytes& b) { return {b.begin(), b.end()}; }

// One bone at (0, y, 0) and a lit, untextured triangle at its origin.
Bytes OneBone(float y) {
  BoneSpec bone;
  // Element 13 is the y translation, the same layout Matrix uses for x, y and z in elements 12 to
  // 14.
  bone.first[13] = y;
  return ModelFileBuilder(0).Bone(bone).Mesh(MeshOf(VifStream().Batch({{}, {}, {}}, {.texcoords = false}))).Build();
}

// The database address MakeDb writes; 0 until it runs.
GuestAddr g_db = 0;

class ObjectModelTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ObjectModels_ResetForTest();
    CharaModels_ResetForTest();
    Light_ResetForTest();
    g_db = 0;
    const Bytes model = OneBone(1.0f);
    // Pack ids 1, 2 and 3; entry 3 claims one byte more than the model, so it runs past the end of
    // the file.
    Bytes cut = qmr::test::SwordPack({{1, model}, {2, model}, {3, model, static_cast<std::int32_t>(model.size()) + 1}});
    qmr::test::ArchiveWriter w;
    w.Add("Us/obj/box.bin", Str(OneBone(2.0f)))
        .Add("Us/obj/bad.bin", "not a model")
        .Add("Us/sword/pack.bin", Str(qmr::test::SwordPack({{10, model}, {11, model}})))
        .Add("Us/sword/cut.bin", Str(cut))
        .Add("Us/sword/tex.bin", Str(qmr::test::OneTextureBlock()));
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    qmr::test::BeginWorldFrame(2);
  }
  void TearDown() override {
    ObjectModels_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  static GuestAddr Text(const std::string& s) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(s.size() + 1)));
    std::memcpy(Guest_Ptr(a), s.c_str(), s.size() + 1);
    return a;
  }
  // A 4 by 4 identity with translation (x, y, z) in elements 12 to 14.
  static GuestAddr Matrix(float x, float y, float z) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(64));
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(Guest_Ptr(a), m, sizeof m);
    return a;
  }
  // An item database with pack names {pack.bin, cut.bin, 0}, one texture
  // name, and three sword model entries: 0 (texture 0, pack 0, held part 0
  // = 10, placed parts 0 = 11 and 1 = 12), 1 (pack -1), 2 (pack 1).
  static void MakeDb() {
    g_db = Guest_Addr(Guest_Alloc(item_db::kSize));
    const GuestAddr packs = Guest_Addr(Guest_Alloc(12)), textures = Guest_Addr(Guest_Alloc(4));
    Guest_WriteU32(packs, Text("sword/pack.bin"));
    Guest_WriteU32(packs + 4, Text("sword/cut.bin"));
    Guest_WriteU32(textures, Text("sword/tex.bin"));
    Guest_WriteU32(g_db + item_db::kPacks, packs);
    // Three pack slots with only two named, which is why pack 2 cannot be read.
    Guest_WriteI32(g_db + item_db::kPackCount, 3);
    Guest_WriteU32(g_db + item_db::kTextures, textures);
    Guest_WriteI32(g_db + item_db::kTextureCount, 1);
    const GuestAddr entries = Guest_Addr(Guest_Alloc(3 * item_db::kModelEntrySize));
    for (GuestAddr e = 0; e < 3; ++e) {
      const GuestAddr at = entries + e * item_db::kModelEntrySize;
      // Each entry's ten part slots from +0x0c start at -1, meaning no part.
      for (GuestAddr k = 0; k < 10; ++k) Guest_WriteI16(at + 0x0c + 2 * k, -1);
      // The word at +4 is the pack index: 0 for entry 0, -1 for entry 1, 1 for entry 2.
      Guest_WriteI32(at + 4, e == 0 ? 0 : e == 1 ? -1 : 1);
    }
    Guest_WriteI16(entries + 0x0c, 10);
    Guest_WriteI16(entries + item_db::kModelEntrySize + 0x0c, 10);
    // Placed parts 0 and 1 are 11 and 12; pack 0 holds only 10 and 11.
    Guest_WriteI16(entries + 0x24, 11);
    Guest_WriteI16(entries + 0x26, 12);
    Guest_WriteU32(g_db + item_db::kModelEntries, entries);
    // Publishes the database where the sword calls look it up.
    Guest_WriteU32(kItemDbWord, g_db);
  }
  // The sword's first halfword is its model entry index.
  static GuestAddr Sword(std::int16_t id) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(item_db::kSwordModelSize));
    Guest_WriteI16(s, id);
    return s;
  }
  std::optional<qmr::test::GameArchive> archive_;
};

// Polynomial hash with multiplier 31 over the name's bytes, used to predict the tag ViewKey gives
// a placed model.
std::uint32_t NameHash(const std::string& s) {
  std::uint32_t h = 0;
  for (const char c : s) h = h * 31 + static_cast<std::uint8_t>(c);
  return h;
}

TEST_F(ObjectModelTest, PlacedSingleBoneObjectsSitAtTheirPlacementBonedOnesAtBoneTimesPlacement) {
  const GuestAddr name = Text("obj/box.bin"), m = Matrix(5, 0, 0);
  // Placed draws the single-bone box at the matrix, so y is 0; Boned applies the bone's y of 2
  // first, giving (5, 2).
  Objects_DrawModelPlaced(name, m);
  Objects_DrawModelBoned(name, m);
  const auto draws = qmr::test::WorldFrameDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].vertices[0].x, 5.0f);
  EXPECT_EQ(draws[0].vertices[0].y, 0.0f);
  EXPECT_EQ(draws[1].vertices[0].x, 5.0f);
  EXPECT_EQ(draws[1].vertices[0].y, 2.0f);
  // The first frame line names view 3 and the tag ViewKey derives from the placement matrix and
  // the name's hash.
  const std::string view = "view 3 tag " + std::to_string(static_cast<std::int32_t>(ViewKey(m, NameHash("obj/box.bin"))));
  EXPECT_EQ(qmr::test::WorldFrameLines().front(), view);
}

TEST_F(ObjectModelTest, UnreadableModelsAndTexturesAreReportedOnce) {
  const GuestAddr m = Matrix(0, 0, 0), box = Text("obj/box.bin");
  qmr::test::CaptureOutput capture;
  // Each failing name is tried twice but reported once; a null name draws and prints nothing.
  for (int twice = 0; twice < 2; ++twice) {
    Objects_DrawModelPlaced(Text("obj/none.bin"), m);
    Objects_DrawModelPlaced(Text("obj/bad.bin"), m);
    Objects_DrawModelPlaced(0, m);
  }
  EXPECT_TRUE(qmr::test::WorldFrameDraws().empty());
  // A missing texture set is reported once and the model still draws.
  Objects_DrawModelWith(box, m, Text("obj/notex.bin"));
  Objects_DrawModelWith(box, m, Text("obj/notex.bin"));
  EXPECT_EQ(qmr::test::WorldFrameDraws().size(), 2u);  // drawn without the set
  EXPECT_EQ(capture.out(), "[objects] cannot read obj/none.bin\n[objects] cannot read obj/bad.bin\n"
                           "[objects] cannot read obj/notex.bin\n");
}

// The red channel of a white vertex facing the sun (colour 0.5) with
// ambient 1: 1.5 plain; a lit tint scales the ambient; an unlit tint
// replaces the light, and the next untinted draw takes the plain light.
TEST_F(ObjectModelTest, TintsLitAndUnlit) {
  Light_SetSunDirection(0, 0, 1);
  Light_SetSunColour(0.5f, 0.5f, 0.5f);
  const GuestAddr name = Text("obj/box.bin"), m = Matrix(0, 0, 0);
  auto red = [&] {
    qmr::test::BeginWorldFrame(2);
    Objects_DrawModelPlaced(name, m);
    const auto draws = qmr::test::WorldFrameDraws();
    return draws.empty() ? -1.0f : draws[0].vertices[0].r * 255.0f;
  };
  // 128 x (0.5 sun + 1 ambient) = 192, with 1.0 scaled to 128.
  EXPECT_NEAR(red(), 192.0f, 0.01f);
  Objects_SetDrawTint(0.25f, 0.5f, 1.0f, 0);
  EXPECT_NEAR(red(), 96.0f, 0.01f);  // 128 x (0.25 + 0.5)
  // A tint lasts for one draw only.
  EXPECT_NEAR(red(), 192.0f, 0.01f);
  Objects_SetDrawTint(0.25f, 0.5f, 1.0f, 1);
  // Unlit: 128 x 0.25 = 32, the light ignored.
  EXPECT_NEAR(red(), 32.0f, 0.01f);
  EXPECT_NEAR(red(), 192.0f, 0.01f);
  // The unlit flag stays from the last tint, but nothing is pending.
  EXPECT_EQ(NextDrawTint().unlit, 1);
  EXPECT_EQ(NextDrawTint().pending, 0);
}

TEST_F(ObjectModelTest, SwordPacksPartsAndDraws) {
  MakeDb();
  qmr::test::CaptureOutput capture;
  // A pack whose third entry runs past the file: two parts, silently.
  EXPECT_NE(Sword_LoadModelPack(g_db, 1, 1), nullptr);
  EXPECT_NE(Sword_LoadModelPack(g_db, 1, 2), nullptr);
  EXPECT_EQ(Sword_LoadModelPack(g_db, 1, 3), nullptr);
  EXPECT_EQ(capture.err(), "");
  // Packs -1 and 2 (no name) are reported once each.
  const GuestAddr m = Matrix(5, 0, 0), minus = Sword(1);
  EXPECT_EQ(Sword_DrawHeld(minus, 0, m), 0);
  EXPECT_EQ(Sword_DrawHeld(minus, 0, m), 0);
  EXPECT_EQ(Sword_LoadModelPack(g_db, 2, 0), nullptr);
  EXPECT_EQ(Sword_LoadModelPack(g_db, 2, 0), nullptr);
  EXPECT_EQ(capture.err(), "[sword] model pack -1 could not be read\n[sword] model pack 2 could not be read\n");
  EXPECT_TRUE(qmr::test::WorldFrameDraws().empty());

  const GuestAddr sword = Sword(0);
  // Held part 0 is model 10, drawn at bone y 1 times the matrix x 5.
  EXPECT_EQ(Sword_DrawHeld(sword, 0, m), 1);       // bone x matrix
  EXPECT_EQ(Sword_DrawAt(sword, 0, m, 0), 1);      // the matrix itself
  EXPECT_EQ(Sword_DrawAt(sword, 0, m, 1), 1);      // bone x matrix
  EXPECT_EQ(Sword_DrawAt(sword, 1, m, 1), 0);      // part 12 is not in the pack
  EXPECT_EQ(Sword_DrawAt(sword, 2, m, 1), 0);      // -1
  EXPECT_EQ(Sword_DrawAt(sword, 4, m, 1), 0);      // past the placed list
  EXPECT_EQ(Sword_DrawHeld(sword, 6, m), 0);
  // A null sword draws nothing.
  EXPECT_EQ(Sword_DrawHeld(0, 0, m), 0);
  const auto draws = qmr::test::WorldFrameDraws();
  ASSERT_EQ(draws.size(), 3u);
  // The three draws come from the held part, DrawAt mode 0 and DrawAt mode 1, in that order.
  EXPECT_EQ(draws[0].vertices[0].y, 1.0f);
  EXPECT_EQ(draws[1].vertices[0].y, 0.0f);
  EXPECT_EQ(draws[2].vertices[0].y, 1.0f);
  EXPECT_EQ(draws[0].vertices[0].x, 5.0f);
  const auto lines = qmr::test::WorldFrameLines();
  EXPECT_EQ(lines.front(), "view 3 tag " + std::to_string(static_cast<std::int32_t>(ViewKey(0, 0x0c00))));
  EXPECT_EQ(capture.err().find("texture"), std::string::npos);

  const GuestAddr out = Guest_Addr(Guest_Alloc(64));
  // The part matrix is the bone times the placement: translation 5 and 1 at byte offsets 0x30 and
  // 0x34.
  EXPECT_EQ(Sword_GetPartMatrix(sword, 0, m, out), 1);
  EXPECT_EQ(Guest_ReadF32(out + 0x30), 5.0f);
  EXPECT_EQ(Guest_ReadF32(out + 0x34), 1.0f);
  EXPECT_EQ(Sword_GetPartMatrix(sword, 1, m, out), 0);
  // A database that could not be read has no sword models to draw.
  Guest_WriteU32(kItemDbWord, 0);
  {
    qmr::test::CaptureOutput quiet;
    EXPECT_EQ(Sword_DrawHeld(sword, 0, m), 0);
    EXPECT_EQ(Sword_GetPartMatrix(sword, 0, m, out), 0);
  }
  ItemDb_Release();
}

TEST_F(ObjectModelTest, DistanceAndTheClearLine) {
  // The points differ by 3 and 4 on two axes, so the distance is 5.
  const float a[3] = {1, 2, 3}, b[3] = {4, 6, 3};
  EXPECT_EQ(Vec3_Distance(a, a), 0.0f);
  EXPECT_EQ(Vec3_Distance(a, b), 5.0f);

  // Character 1 at the origin, 2 at x = 10, 3 at x = 500; 4 is not active.
  qmr::test::FighterKit kit;
  kit.Start();
  kit.Add(1, 0, 0, 0, 0, 0);
  kit.Add(2, 0, 10, 0, 0, 0);
  kit.Add(3, 0, 500, 0, 0, 0);
  kit.Add(4, 0, 0, 0, 0, 0);
  // Character 4 is turned inactive after being added.
  Guest_WriteI32(CharaList_Find(kit.list, 4) + chara::kActive, 0);
  const GuestAddr stage = Guest_Addr(Guest_Alloc(kStageSize)), cell = Guest_Addr(Guest_Alloc(4));
  Guest_WriteU32(stage + stage::kFixedGrid, 1);
  Guest_WriteU32(stage + stage::kOwnCell, cell);
  Guest_WriteU32(cell, 0x1000000);  // a grid: the long line is refused before it is read
  struct Case {
    const char* name;
    GuestAddr list, stage;
    std::int32_t a, b;
    bool clear;
  };
  const Case cases[] = {
      {"no list", 0, stage, 1, 2, false},        {"no stage", kit.list, 0, 1, 2, false},
      {"an inactive character", kit.list, stage, 1, 4, false}, {"more than 400 apart", kit.list, stage, 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line test reads its character list and stage from these two guest words.
    Guest_WriteU32(kGuestLineTestCharaList, c.list);
    Guest_WriteU32(kGuestLineTestStage, c.stage);
    EXPECT_EQ(Chara_HasClearLine(c.a, c.b), c.clear);
  }
  Guest_WriteU32(stage + stage::kOwnCell, 0);  // no grid cell: every line is clear
  EXPECT_TRUE(Chara_HasClearLine(1, 3));

  const GuestAddr planes = Guest_Addr(Guest_Alloc(64));
  // Filled with 0xff so the words Planes_Clear zeroes stand out from those it leaves.
  std::memset(Guest_Ptr(planes), 0xff, 64);
  // With count 2 the word at byte 28 is zeroed while the one at byte 32 keeps its 0xff fill.
  Planes_Clear(0, 0, planes, 2);
  EXPECT_EQ(Guest_ReadU32(planes + 28), 0u);
  EXPECT_EQ(Guest_ReadU32(planes + 32), 0xffffffffu);
  // The output address is the seventh argument.
  Matrix_Identity(0, 0, 0, 0, 0, 0, planes);
  EXPECT_EQ(Guest_ReadF32(planes), 1.0f);
  EXPECT_EQ(Planes_IsOutside(0, 0, 0), 0);
}

}  // namespace
