#include "game/chara/accessories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/world/effect_draw.h"
#include "guest/c_text.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "native/object_model.h"
#include "native/view.h"
#include "support/accessory_builders.h"
#include "support/effect_scene.h"
#include "support/model_builders.h"
#include "support/motion_builders.h"
#include "support/texture_builders.h"
#include "support/world_frame.h"

namespace {

using namespace qmr::test;

// The accessory models of the archive, each one bone this high: drawn on a
// matrix with the identity rows, a model's triangle lies that high above it.
constexpr float kPetBone = 1.0f, kToyBone = 2.0f, kBandBone = 3.0f, kGlowBone = 4.0f;

// An effect primitive as it reached the device: its vertices' position
// (depth 0 for a flat one), texture coordinates and colour.
using Prim = std::vector<std::array<float, 9>>;

// The effect primitives recorded since the frame began, with depth or flat.
std::vector<Prim> EffectPrims() {
  const hal::gs::FrameRecording& frame = hal::gs::Renderer_State().current;
  std::vector<Prim> out;
  for (const hal::gs::DrawRecord& r : frame.records) {
    if (r.kind != hal::gs::kDrawGsPrim && r.kind != hal::gs::kDraw2D) continue;
    Prim p;
    for (std::int32_t i = 0; i < r.vertex_count; ++i) {
      const std::uint32_t at = r.first_vertex + static_cast<std::uint32_t>(i);
      if (r.kind == hal::gs::kDrawGsPrim) {
        const hal::gs::GlVertex3D& v = frame.vertices[at];
        p.push_back({v.x, v.y, v.z, v.u, v.v, v.r, v.g, v.b, v.a});
      } else {
        const hal::gs::SpriteVertex& v = frame.sprite_vertices[at];
        p.push_back({v.x, v.y, 0.0f, v.u, v.v, v.r, v.g, v.b, v.a});
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// What `draw` records alone, in a frame of its own (a new frame is begun after).
template <typename Draw>
std::vector<Prim> Alone(Draw draw) {
  BeginWorldFrame();
  draw();
  std::vector<Prim> prims = EffectPrims();
  BeginWorldFrame();
  return prims;
}

// The accessory manager over a real effect manager: the effects the head
// takes reach the device.
class AccessoriesTest : public EffectSceneTest {
 protected:
  void SetUp() override {
    EffectSceneTest::SetUp();
    Accessories_Forget();
    ObjectModels_ResetForTest();
    Host_ResetRand();
    BeginWorldFrame();
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
  }
  void TearDown() override {
    if (manager_ != 0) Accessories_Dtor(manager_, 1);
    Accessories_Forget();
    ObjectModels_ResetForTest();
    Host_ResetRand();
    EffectSceneTest::TearDown();
  }
  // Opens an archive with both files (an empty string leaves a file out) and
  // builds the effect manager over it, its sprites loaded and a view from 10
  // behind the origin looking along +z.
  void Files(const std::string& list, const std::string& ids) {
    const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    files_ = {{"Us/pet", text(OneBoneModel(kPetBone))},
              {"Us/toy", text(OneBoneModel(kToyBone))},
              {"Us/band", text(OneBoneModel(kBandBone))},
              {"Us/glow", text(OneBoneModel(kGlowBone))}};
    if (!list.empty()) files_.emplace_back("Us/Accessory/Accessory.Lst", list);
    if (!ids.empty()) files_.emplace_back("Common/Accessory/AccessoryID.TBL", ids);
    Init();
    SetUpView();
    Guest_WriteF32(kCamera + 8, -10.0f);
    View_Compute(kCamera, nullptr, nullptr);
    View_StoreInverseRotation();
    LoadSprites({{0, 0, 16, 16, 0, 0, "dot"}, {4, 2, 8, 4, 3, 1, "glow"}});
    Guest_WriteU64(effects::kFacingSpriteName, SpriteName("dot"));
    Guest_WriteU64(effects::kAccessory1SpriteName, SpriteName("glow"));
    Guest_WriteU64(effects::kAccessory3SpriteName, SpriteName("dot"));
    for (std::uint32_t i = 0; i < 10; ++i) Guest_WriteF32(effects::kAccessory3Offsets + 16 * i, 0.1f * static_cast<float>(i));
  }
  void Equip(std::uint16_t item) { Guest_WriteU16(state_ + game_state::kCurrentCode, item); }
  // A manager made as the field makes it, through its two start-up steps.
  void Start() {
    manager_ = Accessories_Ctor(Guest_Addr(Guest_Alloc(accessories::kSize)));
    Accessories_Step(manager_);
    Accessories_Step(manager_);
  }
  // An active wearer with `bones` bones (none: no bone set).
  GuestAddr Wearer(std::int32_t bones) {
    const GuestAddr status = Guest_Addr(Guest_Alloc(256));
    const GuestAddr active = Guest_Addr(Guest_Alloc(4));
    Guest_WriteI32(active, 1);
    Guest_WriteU32(status + chara::kStatusActive, active);
    if (bones > 0) Guest_WriteU32(status + chara::kStatusBones, MakeBoneSet(bones));
    return status;
  }
  GuestAddr Bone(GuestAddr status, std::int32_t i) { return BoneAt(Guest_ReadU32(status + chara::kStatusBones), i); }
  void PlaceBone(GuestAddr status, std::int32_t i, float x, float y, float z) {
    Guest_WriteF32(Bone(status, i) + 48, x);
    Guest_WriteF32(Bone(status, i) + 52, y);
    Guest_WriteF32(Bone(status, i) + 56, z);
  }

  // Where the accessory models drawn since the last look put their triangle.
  static std::vector<std::array<float, 3>> Models() {
    std::vector<std::array<float, 3>> out;
    for (const RecordedDraw& d : WorldFrameDraws()) out.push_back({d.vertices[0].x, d.vertices[0].y, d.vertices[0].z});
    BeginWorldFrame();
    return out;
  }

  GuestAddr state_ = 0, manager_ = 0;
};

TEST_F(AccessoriesTest, ListIsReadAsFarAsItsRecordsFit) {
  const std::string list = AccessoryList({{4, {0, 1, 2, 3}, {"dog", "", "tail", ""}}, {2, {20, 0, 0, 0}, {"hat"}}});
  std::vector<AccessoryEntry> got = Accessories_ParseList(reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, 4);
  EXPECT_EQ(got[0].bones, (std::array<std::uint16_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(got[0].models, (std::array<std::string, 4>{"dog", "", "tail", ""}));
  EXPECT_EQ(got[1].models[0], "hat");

  struct Case {
    std::string bytes;
    std::size_t records;
  };
  std::string cut = list.substr(0, 8 + 32 + 31);
  const Case cases[] = {
      {list.substr(0, 7), 0},                                    // no header
      {cut, 1},                                                  // the second record is cut short
      {AccessoryList({{1, {}, {"a"}}}, 5), 1},                   // more records counted than held
      {AccessoryList({{1, {}, {"a"}}}, -1), 0},                  // a negative count
      {AccessoryList({{1, {}, {"a"}}, {1, {}, {"b"}}}, 1), 1},   // fewer counted than held
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accessories_ParseList(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()).size(),
              c.records)
        << c.bytes.size();
  }
  // The last name runs to the file's end without its 0 byte, never past it.
  const std::string open_end = list.substr(0, list.size() - 1);
  got = Accessories_ParseList(reinterpret_cast<const std::uint8_t*>(open_end.data()), open_end.size());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].models[0], "hat");
  // A name offset at the file's end is empty.
  std::string at_end = list;
  const auto size = static_cast<std::uint32_t>(at_end.size());
  at_end.replace(8 + 16, 4, reinterpret_cast<const char*>(&size), 4);
  got = Accessories_ParseList(reinterpret_cast<const std::uint8_t*>(at_end.data()), at_end.size());
  EXPECT_EQ(got[0].models[0], "");
}

TEST_F(AccessoriesTest, ItemsMapThroughTheIdTableFrom33) {
  // Three list entries; the table counts four items but holds three bytes,
  // and item 35 names an entry the list does not have.
  Files(AccessoryList({{3, {}, {"a"}}, {3, {}, {"b"}}, {3, {}, {"c"}}}), AccessoryIdTable({2, 0, 7}, 4));
  Start();
  struct Case {
    std::uint16_t item;
    std::int32_t index;  // -1: no accessory
  };
  const Case cases[] = {{0, -1}, {32, -1}, {33, 2}, {34, 0}, {35, -1}, {36, -1}, {37, -1}, {65535, -1}};
  for (const Case& c : cases) {
    Equip(c.item);
    Accessories_UpdateFromEquipment();
    const AccessorySwing* w = Accessories_Swing();
    EXPECT_EQ(w != nullptr ? w->index : -1, c.index) << c.item;
    EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kEquipped), c.index >= 0 ? 1 : 0) << c.item;
  }
  // Without a manager nothing changes.
  Equip(33);
  Accessories_UpdateFromEquipment();
  Accessories_Dtor(manager_, 1);
  manager_ = 0;
  EXPECT_EQ(Guest_ReadU32(kGuestAccessoriesWord), 0u);
  EXPECT_EQ(Accessories_Swing(), nullptr);
  Accessories_UpdateFromEquipment();
  EXPECT_EQ(Accessories_Swing(), nullptr);
}

TEST_F(AccessoriesTest, MissingFilesChooseNothingAndStartUpTakesTwoSteps) {
  Files("", "");
  Equip(33);
  manager_ = Accessories_Ctor(Guest_Addr(Guest_Alloc(accessories::kSize)));
  EXPECT_EQ(Guest_ReadU32(kGuestAccessoriesWord), manager_);
  EXPECT_EQ(Accessories_Step(manager_), 0);
  EXPECT_EQ(Accessories_Step(manager_), 0);
  EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kStartup), 3);
  EXPECT_EQ(Accessories_Step(manager_), 1);
  EXPECT_EQ(Accessories_Swing(), nullptr);
  EXPECT_TRUE(Accessories_List().empty());
  EXPECT_TRUE(Accessories_IdTable().empty());
}

TEST_F(AccessoriesTest, TheSecondStartUpStepBuildsTheEquippedAccessory) {
  Files(AccessoryList({{1, {}, {}}}), AccessoryIdTable({0}));
  Equip(33);
  manager_ = Accessories_Ctor(Guest_Addr(Guest_Alloc(accessories::kSize)));
  EXPECT_EQ(Accessories_Step(manager_), 0);
  EXPECT_EQ(Accessories_Swing(), nullptr);
  EXPECT_EQ(Accessories_Step(manager_), 0);
  ASSERT_NE(Accessories_Swing(), nullptr);
  EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kEquipped), 1);
  EXPECT_EQ(Accessories_Step(manager_), 1);
}

TEST_F(AccessoriesTest, WearersAreListedOnceAndRemovedInOrder) {
  manager_ = Accessories_Ctor(Guest_Addr(Guest_Alloc(accessories::kSize)));
  const GuestAddr a = Wearer(0), b = Wearer(0), c = Wearer(0);
  Accessories_Add(manager_, a);
  EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kCapacity), 1);
  Accessories_AddById(b);
  Accessories_AddById(a);
  EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kCapacity), 2);
  Accessories_AddById(c);
  EXPECT_EQ(Guest_ReadI32(manager_ + accessories::kCapacity), 4);
  ASSERT_EQ(Guest_ReadI32(manager_ + accessories::kCount), 3);
  Accessories_Remove(b);
  Accessories_Remove(b);
  const GuestAddr array = Guest_ReadU32(manager_ + accessories::kArray);
  ASSERT_EQ(Guest_ReadI32(manager_ + accessories::kCount), 2);
  EXPECT_EQ(Guest_ReadU32(array), a);
  EXPECT_EQ(Guest_ReadU32(array + 4), c);
  // The destructor frees the array and, with the flag, the manager.
  const std::uint32_t live = WalkGuestHeap().live_blocks;
  Accessories_Dtor(manager_, 1);
  manager_ = 0;
  EXPECT_EQ(WalkGuestHeap().live_blocks, live - 2);
  Accessories_AddById(a);  // no manager: nothing
}

TEST_F(AccessoriesTest, TheFollowerClosesOnItsAnchor) {
  Files(AccessoryList({{4, {}, {"pet"}}, {4, {}, {"pet2"}}}), AccessoryIdTable({0, 1}));
  Equip(33);
  Start();
  const GuestAddr w = Wearer(1);
  Accessories_Add(manager_, w);
  struct Case {
    float distance, closed;
  };
  for (const Case c : {Case{3.0f, 2.691f}, Case{1.0f, 0.099f}, Case{0.005f, 0.0f}}) {
    PlaceBone(w, 0, 0, 2.0f, 0);
    Accessories_UpdateFromEquipment();
    Accessories_Step(manager_);  // the follower starts at the anchor, 0.1 behind the bone
    const AccessorySwing* s = Accessories_Swing();
    EXPECT_FLOAT_EQ(s->position[2], -0.1f);
    PlaceBone(w, 0, c.distance, 2.0f, 0);
    Accessories_Step(manager_);
    EXPECT_NEAR(std::hypot(s->position[0], s->position[2] + 0.1f), c.closed, 1e-4f) << c.distance;
    EXPECT_FLOAT_EQ(s->position[1], 2.0f);
    // Equipping the same accessory again keeps the follower where it is.
    Accessories_UpdateFromEquipment();
    EXPECT_EQ(Accessories_Swing(), s);
    EXPECT_EQ(s->reset, 0);
    // Another one starts over.
    Equip(34);
    Accessories_UpdateFromEquipment();
    Equip(33);
  }
  // A follower right under the character faces nowhere: its rows are zero, never NaN.
  for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteF32(Bone(w, 0) + 32 + 4 * k, 0.0f);
  PlaceBone(w, 0, 1.0f, 0.0f, 1.0f);
  Equip(34);
  Accessories_UpdateFromEquipment();
  Host_ResetRand();
  Accessories_Step(manager_);
  const AccessorySwing* s = Accessories_Swing();
  for (int k = 0; k < 12; ++k) EXPECT_EQ(s->matrix[static_cast<std::size_t>(k)], 0.0f) << k;
  EXPECT_EQ(s->matrix[12], 1.0f);
  EXPECT_EQ(s->matrix[14], 1.0f);
  Host_ResetRand();
  EXPECT_EQ(s->bob, 2 + (Host_Rand() & 1));
}

TEST_F(AccessoriesTest, TheFollowerFacesTheCharacterAndStandsOnTheGround) {
  Files(AccessoryList({{4, {5, 0, 0, 0}, {"pet", "", "", "toy"}}}), AccessoryIdTable({0}));
  Equip(33);
  Start();
  const GuestAddr w = Wearer(1);  // the follower uses no bone of the list
  Accessories_Add(manager_, w);
  PlaceBone(w, 0, 0, 3.0f, 0);
  Accessories_Step(manager_);
  const AccessorySwing* s = Accessories_Swing();
  // At (0, 3, -0.1), facing +z toward the bone: side (1, 0, 0), up (0, 1, 0).
  const std::array<float, 16> want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3.0f, -0.1f, 1};
  for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(s->matrix[k], want[k], 1e-6f) << k;

  const GuestAddr ground = Guest_Addr(Guest_Alloc(64));  // no grid: height 0
  Models();
  Accessories_Draw(manager_, ground);
  EXPECT_TRUE(EffectPrims().empty());  // a follower takes no effect
  // The pet and the toy, both on the follower's matrix.
  const auto models = Models();
  ASSERT_EQ(models.size(), 2u);
  const float bob = 0.02f * static_cast<float>(std::sin(s->bob * std::numbers::pi / 180.0));
  EXPECT_NEAR(models[0][1], bob + kPetBone, 1e-6f);
  EXPECT_FLOAT_EQ(models[0][2], -0.1f);
  EXPECT_NEAR(models[1][1], bob + kToyBone, 1e-6f);
  Accessories_Draw(manager_, 0);
  EXPECT_FLOAT_EQ(Models().at(0)[1], 3.0f + kPetBone);
  Guest_Free(Guest_Ptr(ground));
}

TEST_F(AccessoriesTest, ModelsSitOnTheirBonesAndTheHeadTakesItsEffect) {
  Files(AccessoryList({{3, {1, 30, 21, 0}, {"band", "wing", "crest", ""}}, {1, {2, 0, 0, 0}, {"glow"}}}),
        AccessoryIdTable({0, 1}));
  Equip(33);
  Start();
  const GuestAddr full = Wearer(21), few = Wearer(10), none = Wearer(0), idle = Wearer(21);
  Guest_WriteI32(Guest_ReadU32(idle + chara::kStatusActive), 0);
  for (const GuestAddr s : {full, few, none, idle}) Accessories_Add(manager_, s);
  PlaceBone(full, 1, 1.0f, 0, 0);
  PlaceBone(few, 1, 2.0f, 0, 0);
  PlaceBone(idle, 1, 3.0f, 0, 0);
  PlaceBone(full, 20, -1.0f, 0.5f, 0);
  PlaceBone(idle, 20, 1.0f, -0.5f, 0);
  Models();
  Accessories_Draw(manager_, 0);
  // Bones 30 and 21 lie beyond both bone sets; the head effect needs bone 20.
  // The band on bone 1 of the first wearer, the head effect, the band on
  // bone 1 of the second.
  const std::vector<Prim> decoration = EffectPrims();
  EXPECT_EQ(Models(), (std::vector<std::array<float, 3>>{{1.0f, kBandBone, 0}, {2.0f, kBandBone, 0}}));
  // One decoration, on the first wearer's head (the idle wearer's head is elsewhere).
  ASSERT_FALSE(decoration.empty());
  EXPECT_EQ(decoration, Alone([&] { Effects_DrawAccessoryType3(Bone(full, 20)); }));
  EXPECT_NE(decoration, Alone([&] { Effects_DrawAccessoryType3(Bone(idle, 20)); }));

  // The flicker draws scale, scale, colour, colour per active wearer.
  Equip(34);
  Accessories_UpdateFromEquipment();
  const AccessorySwing* s = Accessories_Swing();
  EXPECT_EQ(s->scales[0], 0.06f);
  EXPECT_EQ(s->colours[1], 0x60808080u);
  Accessories_Remove(few);
  Host_ResetRand();
  Accessories_Step(manager_);
  // Two active wearers (one without bones) draw twice; the second stays.
  Host_ResetRand();
  for (int k = 0; k < 4; ++k) Host_Rand();
  const float s0 = static_cast<float>(Host_Rand() % 30 + 50) * 0.001f;
  const float s1 = static_cast<float>(Host_Rand() % 30 + 50) * 0.001f;
  const std::uint32_t c0 = static_cast<std::uint32_t>((Host_Rand() % 30 + 70) * 128 / 100) << 24 | 0x808080u;
  const std::uint32_t c1 = static_cast<std::uint32_t>((Host_Rand() % 30 + 70) * 128 / 100) << 24 | 0x808080u;
  EXPECT_EQ(s->scales[0], s0);
  EXPECT_EQ(s->scales[1], s1);
  EXPECT_EQ(s->colours[0], c0);
  EXPECT_EQ(s->colours[1], c1);
  PlaceBone(full, 2, 5.0f, 0, 0);
  Models();
  Accessories_Draw(manager_, 0);
  // The glow on bone 2 of the wearer with bones, then its flicker: one pair
  // of billboards with the step's heights and colours.
  const std::vector<Prim> flicker = EffectPrims();
  EXPECT_EQ(Models(), (std::vector<std::array<float, 3>>{{5.0f, kGlowBone, 0}}));
  const float heights[2] = {s0, s1};
  const std::uint32_t colours[2] = {c0, c1};
  ASSERT_EQ(flicker.size(), 2u);
  EXPECT_EQ(flicker, Alone([&] { Effects_DrawAccessoryType1(Bone(full, 20), heights, colours); }));
  const float swapped_heights[2] = {s1, s0};
  const std::uint32_t swapped_colours[2] = {c1, c0};
  EXPECT_NE(flicker, Alone([&] { Effects_DrawAccessoryType1(Bone(full, 20), swapped_heights, colours); }));
  EXPECT_NE(flicker, Alone([&] { Effects_DrawAccessoryType1(Bone(full, 20), heights, swapped_colours); }));
}

TEST_F(AccessoriesTest, TheRibbonRingKeepsItsNewestPoints) {
  Files(AccessoryList({{2, {}, {}}}), AccessoryIdTable({0}));
  Equip(33);
  Start();
  const GuestAddr w = Wearer(21);
  Accessories_Add(manager_, w);
  const AccessorySwing* s = Accessories_Swing();
  const auto frame = [&](float x) {
    PlaceBone(w, 20, x, 1.0f, 0);
    Accessories_Step(manager_);
    BeginWorldFrame();
    Accessories_Draw(manager_, 0);
  };
  const auto held = [&] { return (s->head - s->tail + 32) % 32; };
  // A draw without a step adds nothing.
  Accessories_Draw(manager_, 0);
  EXPECT_EQ(held(), 0);
  frame(0.0f);
  EXPECT_EQ(held(), 1);
  // Identity rows: a = (0.03, 1 - 0.16, 0.072), b the other side.
  EXPECT_NEAR(s->ring_a[0][0], 0.03f, 1e-6f);
  EXPECT_NEAR(s->ring_b[0][0], -0.03f, 1e-6f);
  EXPECT_NEAR(s->ring_a[0][1], 0.84f, 1e-6f);
  EXPECT_NEAR(s->ring_a[0][2], 0.072f, 1e-6f);
  frame(1.0f);
  ASSERT_EQ(held(), 11);
  // Ten points on the line to the new one.
  EXPECT_NEAR(s->ring_a[1][0], 0.13f, 1e-6f);
  EXPECT_NEAR(s->ring_a[10][0], 1.03f, 1e-6f);
  EXPECT_EQ(s->ring_a[10][3], 1.0f);
  frame(2.0f);
  frame(3.0f);
  ASSERT_EQ(held(), 31);
  EXPECT_EQ(s->tail, 0);
  // A full ring drops its ten oldest points and never looks empty.
  frame(4.0f);
  EXPECT_EQ(held(), 31);
  EXPECT_EQ(s->tail, 10);
  EXPECT_NEAR(s->ring_a[static_cast<std::size_t>((s->head + 31) % 32)][0], 4.03f, 1e-5f);
  // The draw hands over the rings as they stand, from the tail to the head:
  // two sprites a point.
  const std::vector<Prim> ribbon = EffectPrims();
  EXPECT_EQ(ribbon.size(), 2u * 31u);
  const GuestAddr a = Guest_Addr(Guest_Alloc(32 * 16)), b = Guest_Addr(Guest_Alloc(32 * 16));
  for (std::size_t i = 0; i < 32; ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      Guest_WriteF32(a + static_cast<GuestAddr>(16 * i + 4 * k), s->ring_a[i][k]);
      Guest_WriteF32(b + static_cast<GuestAddr>(16 * i + 4 * k), s->ring_b[i][k]);
    }
  EXPECT_EQ(ribbon, Alone([&] { Effects_DrawRibbon(a, b, s->head, s->tail); }));
  EXPECT_NE(ribbon, Alone([&] { Effects_DrawRibbon(b, a, s->head, s->tail); }));
  Guest_Free(Guest_Ptr(a));
  Guest_Free(Guest_Ptr(b));
  for (int k = 0; k < 5; ++k) {
    frame(5.0f + static_cast<float>(k));
    EXPECT_EQ(held(), 31);
  }
}

}  // namespace
