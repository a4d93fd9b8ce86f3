/*
 * Checks the object classes that Objects_Spawn builds for each kind: crates, doors, scenery,
 * pickups, held objects and map effects, and what their update, draw, strike, take and release
 * slots do. The fixture builds the object manager by hand, writes the object tables, and opens an
 * archive with three one-bone models and no drop table. Each vtable slot is reached through
 * GuestCall on the object's own vtable, as the game would call it. Every play_se call is recorded
 * through g_record, which points at the current case's record only between SetUp and TearDown.
 */
#include "game/world/object_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/chara_model.h"
#include "native/light.h"
#include "native/object_model.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/map_attr_builder.h"
#include "support/model_builders.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/world_frame.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using namespace obj;

// Eleven fractions in tenths from 0 to 1, written as the first object table; the door test reads
// kSteps[frame - 1] as how far along its slide the door is on each frame.
constexpr float kSteps[11] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};

// One play_se call: the sound id and the three floats at the guest address passed with it, or
// zeros when that address is 0.
struct Sound {
  std::int32_t id;
  float x, y, z;
};
// The sounds of one case in call order; the recorder's callback is a captureless lambda, so it
// reaches this through g_record.
struct Record {
  std::vector<Sound> sounds;
};
// The object models of the archive, told apart by where their triangle lies
// on their bone (x) and how high their bone is (y). The candle's bone stands
// off the ground too, so drawn placed and drawn boned differ.
constexpr float kCandleMark = 0.25f, kCandleBone = 3.0f, kTorchBone = 1.0f, kBallBone = 2.0f;
// Set in SetUp and cleared in TearDown, so a sound played outside a case has no record to write
// to.
Record* g_record = nullptr;

class ObjectClassesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    ObjectKinds_Forget();  // on the heap its copies were made in
    GuestMemoryTest::SetUp();
    ItemDrop_Forget();
    ObjectModels_ResetForTest();
    CharaModels_ResetForTest();
    Light_ResetForTest();
    // An archive without a drop table, so a breaking crate drops nothing
    // whatever archive an earlier case left open; a case that wants drops
    // opens its own. It holds the models drawn here.
    const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    ASSERT_TRUE(no_drops_.Open(ArchiveWriter{}
                                   .Add("Us/candle", text(OneBoneModel(kCandleBone, kCandleMark)))
                                   .Add("Us/torch", text(OneBoneModel(kTorchBone)))
                                   .Add("Us/ball", text(OneBoneModel(kBallBone)))));
    BeginWorldFrame();
    // Resets the host random sequence so a case can replay it, as the scenery case does to predict
    // the three numbers its update and draw draw.
    Host_ResetRand();
    g_record = &record_;
    // Every sound must be play_se; argument 0 is the id and argument 1 the guest address of an x,
    // y, z position read at +0, +4 and +8.
    sound_.on_call = [](const SoundCall& call) {
      ASSERT_EQ(call.name, "play_se");
      const GuestAddr at = static_cast<GuestAddr>(call.args.at(1));
      g_record->sounds.push_back(
          {static_cast<std::int32_t>(call.args.at(0)), at != 0 ? Guest_ReadF32(at) : 0.0f, at != 0 ? Guest_ReadF32(at + 4) : 0.0f,
           at != 0 ? Guest_ReadF32(at + 8) : 0.0f});
    };
    // The first table is the eleven steps; the second, {3, 3, 3}, is the list a random map effect
    // picks from, so here any pick is kind 3.
    WriteObjectTables({kSteps[0], kSteps[1], kSteps[2], kSteps[3], kSteps[4], kSteps[5], kSteps[6], kSteps[7],
                       kSteps[8], kSteps[9], kSteps[10]},
                      {3, 3, 3});
    // A zeroed 0x80-byte manager with an empty list and kept kind -1 (nothing carried over),
    // published at kObjectManagerWord where the spawn code finds it.
    manager_ = Guest_Addr(Guest_Alloc(0x80));
    std::memset(Guest_Ptr(manager_), 0, 0x80);
    GList_Init(manager_ + objmgr::kList);
    Guest_WriteI32(manager_ + objmgr::kKeptKind, -1);
    Guest_WriteU32(kObjectManagerWord, manager_);
    // Sixty-four bytes, one 4 x 4 float matrix, shared by every call to At.
    matrix_ = Guest_Addr(Guest_Alloc(64));
  }
  // Undoes SetUp's global state in reverse, freeing the grid before the guest heap it lives on is
  // torn down.
  void TearDown() override {
    grid_.Free();
    ObjectKinds_Forget();
    ItemDrop_Forget();
    ObjectModels_ResetForTest();
    CharaModels_ResetForTest();
    Light_ResetForTest();
    Host_ResetRand();
    g_record = nullptr;
    GuestMemoryTest::TearDown();
  }

  // Encodes the kind specs and placement names into the table formats and loads them; the list
  // defaults to empty.
  void Kinds(const std::vector<KindSpec>& kinds, const std::vector<std::string>& list = {}) {
    const std::vector<std::uint8_t> t = KindTable(kinds), l = PlacementList(list);
    ObjectKinds_LoadFrom(t.data(), t.size(), l.data(), l.size());
  }
  // An upright matrix at x, y, z (guest scratch, reused).
  GuestAddr At(float x, float y, float z) {
    // Each call overwrites the same scratch matrix, so an address from At is only good until the
    // next call; Objects_Spawn reads it at once.
    const ObjectPlacement p = MakePlacement(0, x, y, z);
    std::memcpy(Guest_Ptr(matrix_), p.matrix, 64);
    return matrix_;
  }
  // A 10 x 10 grid of unit cells at height `height`, the column x = 5 blocked.
  void Grid(float height = 0.0f) {
    MapAttrBuilder b(10, 10, 100.0f);
    b.Record({.id = 0, .flags = 1, .red = 20, .green = -10, .blue = 64, .height = height})
        .Record({.id = 1, .flags = kAttrBlocked, .height = height})
        .Fill(0);
    // Fill(0) gives every cell record 0, then each of the ten rows gets record 1 in column 5, the
    // blocked wall the thrown crate hits.
    for (std::int32_t row = 0; row < 10; ++row) b.Cell(5, row, 1);
    grid_ = LoadGuestGrid(b.Build());
  }
  std::vector<GuestAddr> Listed() {
    std::vector<GuestAddr> out;
    const GuestAddr list = manager_ + objmgr::kList;
    // List order is spawn order, so Listed()[0] is the first object spawned.
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
    return out;
  }
  // k is 0, 1 or 2 for x, y or z.
  static float Pos(GuestAddr o, int k) { return Guest_ReadF32(o + kPosition + 4 * static_cast<GuestAddr>(k)); }
  static std::uint16_t Flags(GuestAddr o) { return Guest_ReadU16(o + kFlags); }
  // The slot answers nonzero while the object stays; a broken crate and a collected coin answer 0.
  static std::int32_t Update(GuestAddr o, GuestAddr grid) {
    return GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(o, kVtable, objslot::kUpdate), o, grid);
  }
  static void Draw(GuestAddr o) {
    GuestCall<void(GuestAddr)>(Guest_VirtualAddress(o, kVtable, objslot::kDraw), o);
  }
  static std::int32_t Call(GuestAddr o, std::uint32_t slot) {
    return GuestCall<std::int32_t(GuestAddr)>(Guest_VirtualAddress(o, kVtable, slot), o);
  }
  static void Take(GuestAddr o, std::int32_t argument) {
    GuestCall<std::int32_t(GuestAddr, std::int32_t)>(Guest_VirtualAddress(o, kVtable, objslot::kTake), o, argument);
  }
  // A holder status whose bone set has `bones` bones, bone k at (k, 2k, 3k).
  GuestAddr Holder(std::int32_t bones) {
    const GuestAddr status = Guest_Addr(Guest_Alloc(0x100));
    const GuestAddr set = Guest_Addr(Guest_Alloc(8));
    // Each bone record is 0xa0 bytes starting with its matrix; the status holds the bone set's
    // address at +0xb8 and the set is a count followed by the records' address. With 13 bones,
    // bone 12 stands at (12, 24, 36).
    const GuestAddr records = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bones) * 0xa0));
    Guest_WriteU32(status + 0xb8, set);
    Guest_WriteI32(set, bones);
    Guest_WriteU32(set + 4, records);
    for (std::int32_t k = 0; k < bones; ++k) {
      const ObjectPlacement p = MakePlacement(0, static_cast<float>(k), 2.0f * k, 3.0f * k);
      std::memcpy(Guest_Ptr(records + static_cast<GuestAddr>(k) * 0xa0), p.matrix, 64);
    }
    return status;
  }

  Record record_;
  SoundRecorder sound_;
  GameArchive no_drops_;
  GuestAddr manager_ = 0, matrix_ = 0;
  GuestGrid grid_;
};

// Kind specs give the name, text, size, b0, class and further bytes; the want table reads classes
// 0, 1, 2, 3, 5, 7, 6, 4 and 12 in kind order, class 12 falling to the same held class as 4.
TEST_F(ObjectClassesTest, SpawnMakesTheClassOfTheKind) {
  Kinds({{"crate", u"", {1, 2, 3}, 3, 0, 1, 9},
         {"door", u"", {1, 1, 1}, 0, 1},
         {"tree", u"", {1, 1, 1}, 0, 2},
         {"coin", u"", {1, 1, 1}, 5, 3},
         {"jar", u"", {1, 1, 1}, 0, 5},
         {"key", u"", {1, 1, 1}, 0, 7},
         {"lamp", u"", {1, 1, 1}, 0, 6, 4},
         {"stool", u"", {1, 1, 1}, 0, 4},
         {"rock", u"", {1, 1, 1}, 0, 12}});
  struct Want {
    GuestAddr vtable;
    std::int32_t type, counter, countdown;
  } want[] = {{kCrateVtable, 3, 10, 0}, {kDoorVtable, 0, 0, 0},    {kSceneryVtable, 4, 0, 0},
              {kPickupVtable, 1, 10, 16}, {kPickup5Vtable, 2, 10, 16}, {kPickup7Vtable, 2, 10, 16},
              {kHeld6Vtable, 6, 0, 0},    {kHeldVtable, 7, 0, 0},      {kHeldVtable, 7, 0, 0}};
  for (std::int32_t kind = 0; kind < 9; ++kind) {
    SCOPED_TRACE(kind);
    const GuestAddr o = Objects_Spawn(manager_, kind, At(1.0f + kind, 2.0f, 3.0f));
    ASSERT_NE(o, 0u);
    EXPECT_EQ(Guest_ReadU32(o + kVtable), want[kind].vtable);
    EXPECT_EQ(Guest_ReadI32(o + kType), want[kind].type);
    if (want[kind].type != 6 && want[kind].type != 7) {  // 128-byte objects end before the counter
      EXPECT_EQ(Guest_ReadI32(o + kCounter), want[kind].counter);
    }
    if (want[kind].type == 1 || want[kind].type == 2) {
      EXPECT_EQ(Guest_ReadI32(o + kCountdown), 16);
    }
    EXPECT_EQ(Guest_ReadI16(o + kKind), kind);
    EXPECT_EQ(Pos(o, 0), 1.0f + kind);
    // Every class starts with colour 128 and the fourth velocity float at 1.
    EXPECT_EQ(Guest_ReadF32(o + kColour), 128.0f);
    EXPECT_EQ(Guest_ReadF32(o + kVelocity + 12), 1.0f);
    const GuestAddr shape = Guest_ReadU32(o + kShape);
    ASSERT_NE(shape, 0u);
    // The shape belongs to the kind and counts its users, one after the first spawn.
    EXPECT_EQ(Guest_ReadI32(shape + kShapeKind), kind);
    EXPECT_EQ(Guest_ReadI32(shape + kShapeUses), 1);
  }
  // The crate: b0 and b2 copied, resting, mass and inertia from its size.
  const GuestAddr crate = Listed()[0];
  EXPECT_EQ(Guest_ReadI32(crate + kB0), 3);
  EXPECT_EQ(Guest_ReadI32(crate + kB2), 1);
  EXPECT_EQ(Flags(crate) & kResting, kResting);
  // Mass is the size's volume: 1 x 2 x 3 = 6.
  EXPECT_EQ(Guest_ReadF32(crate + kMass), 6.0f);
  // Float 5 of the inertia, the y axis, is m (x² + z²) / 12 = 6 x (1 + 9) / 12 = 5.
  EXPECT_FLOAT_EQ(Guest_ReadF32(crate + kInertia + 0x14), 6.0f * 10.0f / 12.0f);
  const GuestAddr shape = Guest_ReadU32(crate + kShape);
  EXPECT_EQ(Guest_ReadF32(shape + kShapePoints + 16 * 7 + 8), 1.5f);  // corner 7: +0.5 x size z
  // A second crate shares the kind's shape.
  const GuestAddr again = Objects_Spawn(manager_, 0, At(0, 0, 0));
  EXPECT_EQ(Guest_ReadU32(again + kShape), shape);
  EXPECT_EQ(Guest_ReadI32(shape + kShapeUses), 2);
  // Nine kinds spawned once plus this second crate.
  EXPECT_EQ(Listed().size(), 10u);
  // Only kinds 0 to 8 are loaded, so 9 and -1 spawn nothing.
  EXPECT_EQ(Objects_Spawn(manager_, 9, matrix_), 0u);
  EXPECT_EQ(Objects_Spawn(manager_, -1, matrix_), 0u);
}

TEST_F(ObjectClassesTest, RandomMapEffectSpawnsItsPickOnce) {
  // Kind 0 picks from {3, 3, 3}; kind 1 then picks itself, which would pick
  // again for ever.
  Kinds({{"fx", u"", {1, 1, 1}, 0, 8, 2}, {"loop", u"", {1, 1, 1}, 0, 8, 2}, {"x", u"", {}, 0, 8, 2},
         {"rock", u"", {1, 1, 1}, 0, 4}});
  // The effect is not an object itself, so the spawn answers 0 while its pick, kind 3, is listed.
  EXPECT_EQ(Objects_Spawn(manager_, 0, At(1, 2, 3)), 0u);
  ASSERT_EQ(Listed().size(), 1u);
  EXPECT_EQ(Guest_ReadI16(Listed()[0] + kKind), 3);
  // An empty step table and a pick list of kind 1, so kind 1 now picks itself.
  WriteObjectTables({}, {1, 1, 1});
  EXPECT_EQ(Objects_Spawn(manager_, 1, At(1, 2, 3)), 0u);  // picks itself: nothing more
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(ObjectClassesTest, MapEffectsPlacedSoundsAndDebrisGoToTheEffects) {
  // A hand-built effects manager with both lists empty, published where the effect spawners find
  // it.
  const GuestAddr fx = Guest_Addr(Guest_Alloc(effects::kManagerSize));
  std::memset(Guest_Ptr(fx), 0, effects::kManagerSize);
  GList_Init(fx + effects::kLive);
  GList_Init(fx + effects::kSecond);
  Guest_WriteU32(effects::kManagerWord, fx);
  auto live = [&] {
    std::vector<GuestAddr> vtables;
    const GuestAddr list = fx + effects::kLive;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
      vtables.push_back(Guest_ReadU32(GList_NodeValue(n) + effects::kVtable));
    return vtables;
  };
  Kinds({{"smoke", u"", {1, 1, 1}, 0, 8, 0, 1},
         {"flame", u"", {1, 1, 1}, 0, 8, 1},
         {"fly", u"", {1, 1, 1}, 0, 8, 3},
         {"none", u"", {1, 1, 1}, 0, 8, 7},
         {"bell", u"", {1, 1, 1}, 1, 9, 7, 60},
         {"crate", u"", {1, 1, 1}, 1, 0, 0}});
  // Five spawns give four effects and no listed object.
  for (std::int32_t kind = 0; kind < 5; ++kind) EXPECT_EQ(Objects_Spawn(manager_, kind, At(4, 5, 6)), 0u) << kind;
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(live(), (std::vector<GuestAddr>{effects::kSmokeEmitterVtable, effects::kCandleFlameVtable,
                                            effects::kFireflyVtable, effects::kPlacedSoundVtable}));
  const GuestAddr smoke = GList_NodeValue(GList_First(fx + effects::kLive));
  EXPECT_EQ(Guest_ReadF32(smoke + 0x18), 6.0f);  // at the placement's position
  EXPECT_EQ(Guest_ReadI32(smoke + 0x20), 1);  // smoke type: the item byte
  // A breaking crate scatters ten dust puffs and ten splinters.
  const GuestAddr crate = Objects_Spawn(manager_, 5, At(1, 2, 3));
  EXPECT_EQ(Call(crate, objslot::kStrike), 1);
  std::vector<GuestAddr> after = live();
  // The four placed effects plus ten dust puffs and ten splinters: 4 + 10 + 10 = 24.
  ASSERT_EQ(after.size(), 24u);
  EXPECT_EQ(std::count(after.begin(), after.end(), effects::kDustVtable), 10);
  EXPECT_EQ(std::count(after.begin(), after.end(), effects::kSplinterVtable), 10);
}

TEST_F(ObjectClassesTest, KeptKindAboveZeroIsSpawnedFirst) {
  Kinds({{"a", u"", {1, 1, 1}, 0, 4}, {"b", u"", {1, 1, 1}, 0, 4}}, {"none"});
  for (std::int32_t kept : {-1, 0, 1}) {
    SCOPED_TRACE(kept);
    // Emptied each round so the count comes from this load alone.
    GList_Clear(manager_ + objmgr::kList);
    Guest_WriteI32(manager_ + objmgr::kKeptKind, kept);
    std::memcpy(Guest_Ptr(manager_ + objmgr::kKeptMatrix), Guest_Ptr(At(4, 5, 6)), 64);
    Objects_LoadMap(manager_, 0);
    // Kept kinds -1 and 0 spawn nothing; kind 1 is spawned at the kept matrix, whose z is 6.
    ASSERT_EQ(Listed().size(), kept > 0 ? 1u : 0u);
    if (kept > 0) {
      EXPECT_EQ(Pos(Listed()[0], 2), 6.0f);
    }
  }
}

TEST_F(ObjectClassesTest, ScenerySwaysAndFlickers) {
  Kinds({{"candle", u"", {1, 1, 1}, 5, 2, 1}});
  const GuestAddr o = Objects_Spawn(manager_, 0, At(1, 2, 3));
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, state);
  // The candle's update and draw read this game state byte and a camera whose position is at
  // +0x40.
  Guest_WriteU8(state + 258, 1);
  const GuestAddr camera = Guest_Addr(Guest_Alloc(0x50));
  Guest_WriteU32(0x2ee528, camera);
  Guest_WriteF32(camera + 0x40, 1.0f);
  Guest_WriteF32(camera + 0x44, 2.0f);
  Guest_WriteF32(camera + 0x48, 12.0f);  // 9 away: near
  Host_ResetRand();
  // The three numbers the update and draw will take, read ahead and then replayed.
  const std::int32_t r1 = Host_Rand(), r2 = Host_Rand(), r3 = Host_Rand();
  Host_ResetRand();
  EXPECT_EQ(Update(o, 0), 1);
  // Worked example: r1 & 7 = 2 and r2 & 3 = 1 give 2 + 3 + 1 + 3 = 9 degrees.
  const std::int32_t angle = (r1 & 7) + 3 + (r2 & 3) + 3;
  EXPECT_EQ(Guest_ReadI32(o + kCounter), angle);  // both steps
  EXPECT_EQ(Pos(o, 1), 2.0f);                     // sin 0: at its base
  BeginWorldFrame();
  Draw(o);
  const DrawTint& tint = NextDrawTint();
  const float c = static_cast<float>(angle) * 3.14159265f / 180.0f;
  // The light is r3's low byte over 3200, plus 0.08 times a sum of five sines of the angle, plus
  // 1; red gets 0.1 more than green.
  const float l = static_cast<float>(r3 & 255) * 0.00031250002f +
                  0.08f * (0.5f * std::sin(2 * c) + std::sin(c) + 0.25f * std::sin(4 * c) + 0.16f * std::sin(6 * c) +
                           0.125f * std::sin(8 * c)) +
                  1.0f;
  EXPECT_FLOAT_EQ(tint.colour[0], l + 0.1f);
  EXPECT_FLOAT_EQ(tint.colour[1], l);
  EXPECT_EQ(tint.unlit, 1);
  EXPECT_EQ(tint.pending, 0);  // the draw took it
  // The candle's model, placed: its triangle at the placement, not on its bone.
  const auto draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  // Vertex x is the object's matrix x plus the candle's mark, so the model is drawn at its
  // placement and not lifted onto its bone.
  EXPECT_EQ(draws[0].vertices[0].x, Guest_ReadF32(o + kMatrix + 48) + kCandleMark);
  EXPECT_EQ(draws[0].vertices[0].y, Guest_ReadF32(o + kMatrix + 52));
  // The next update sways by the angle: up 0.01 a, facing 0.05 a.
  Update(o, 0);
  const float a = std::sin(static_cast<float>(angle) * 3.14159265f / 180.0f);
  EXPECT_FLOAT_EQ(Pos(o, 1), 2.0f + 0.01f * a);
  EXPECT_FLOAT_EQ(Pos(o, 2), 3.0f + 0.05f * a);
  // Far from the camera: plain white, unlit.
  Guest_WriteF32(camera + 0x48, 13.1f);
  Draw(o);
  // tint is a reference, so it shows what this later draw wrote.
  EXPECT_EQ(tint.colour[0], 1.0f);
  EXPECT_EQ(tint.unlit, 1);
}

TEST_F(ObjectClassesTest, DoorSlidesTenFramesAlongItsRight) {
  Kinds({{"door", u"", {1, 1, 1}, 0, 1}});
  ObjectPlacement p = MakePlacement(0, 1, 2, 3);
  // The placement's right row becomes (0, 0, 2), so the slide runs 2 along z with x unchanged.
  p.matrix[0] = 0.0f;  // right row (0, 0, 2)
  p.matrix[2] = 2.0f;
  std::memcpy(Guest_Ptr(matrix_), p.matrix, 64);
  const GuestAddr o = Objects_Spawn(manager_, 0, matrix_);
  Take(o, 1);  // the door's take slot slides it
  for (int frame = 1; frame <= 11; ++frame) {
    Update(o, 0);
    // Frame 4 reads kSteps[3] = 0.3, so z = 3 + 2 x 0.3 = 3.6; from frame 10 on it stays at
    // kSteps[9], z = 4.8.
    const float b = kSteps[frame <= 10 ? frame - 1 : 9];
    EXPECT_FLOAT_EQ(Pos(o, 2), 3.0f + 2.0f * b) << frame;
    EXPECT_EQ(Pos(o, 0), 1.0f);
  }
  // The counter is back at 0 once the slide has ended.
  EXPECT_EQ(Guest_ReadI32(o + kCounter), 0);
}

TEST_F(ObjectClassesTest, CrateBreaksOnItsLastBlow) {
  // The crate needs three blows and its last byte names drop row 7.
  Kinds({{"crate", u"", {1, 1, 1}, 3, 0, 0, 7}, {"pot", u"", {1, 1, 1}, 0, 0, 1}});
  Grid();
  // Row 7 always drops, a pot up to level 3 and a crate above; the rows
  // before it never drop.
  std::vector<ItemDropRowSpec> rows(8);
  rows[7].chance = 100;
  // Column 0 gives kind 1, the pot; columns 1 and 2 give kind 0.
  rows[7].columns[0] = {{1, 100}};
  rows[7].columns[1] = {{0, 100}};
  rows[7].columns[2] = {{0, 100}};
  const std::vector<std::uint8_t> drops = ItemDropTable(rows);
  ArchiveWriter w;
  w.Add("Us/item/ItemDrop.lst", std::string(drops.begin(), drops.end()));
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  const GuestAddr o = Objects_Spawn(manager_, 0, At(1.5f, 0.5f, 1.5f));
  // The first two blows neither break it nor play a sound.
  EXPECT_EQ(Call(o, objslot::kStrike), 0);
  EXPECT_EQ(Call(o, objslot::kStrike), 0);
  EXPECT_TRUE(record_.sounds.empty());
  EXPECT_EQ(Call(o, objslot::kStrike), 1);
  ASSERT_EQ(record_.sounds.size(), 1u);
  // The breaking blow plays sound 35 once.
  EXPECT_EQ(record_.sounds[0].id, 35);
  // Its drop rolled on row 7 at level 1: a pot tossed beside it.
  const std::vector<GuestAddr> listed = Listed();
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](GuestAddr x) { return Guest_ReadI16(x + kKind) == 1; }), 1);
  EXPECT_EQ(Flags(o) & kBroken, kBroken);
  // A broken crate answers 0 from its update, so the manager would drop it.
  EXPECT_EQ(Update(o, grid_.holder), 0);
  // b0 = 0: only nudged upward, and only where it may stand.
  const GuestAddr pot = Objects_Spawn(manager_, 1, At(1.5f, 0.5f, 1.5f));
  // The pot's strike only moves it where this place word is set.
  Guest_WriteI32(pot + kPlaceValid, 1);
  EXPECT_EQ(Call(pot, objslot::kStrike), 0);
  // Lifted from 0.5 by 0.01 with upward velocity 0.01, and no longer resting so physics runs
  // again.
  EXPECT_FLOAT_EQ(Pos(pot, 1), 0.51f);
  EXPECT_EQ(Guest_ReadF32(pot + kVelocity + 4), 0.01f);
  EXPECT_EQ(Flags(pot) & kResting, 0);
  EXPECT_EQ(Flags(pot) & kBroken, 0);
  EXPECT_EQ(record_.sounds.size(), 1u);
}

TEST_F(ObjectClassesTest, ThrownCrateBouncesOffABlockedCell) {
  // A thin crate whose front corners stand in the blocked column.
  Kinds({{"crate", u"", {0.4f, 0.4f, 0.001f}, 0, 0, 0}});
  // Ground at -10, so only the wall stops it.
  Grid(-10.0f);
  const GuestAddr o = Objects_Spawn(manager_, 0, At(4.9f, 1.0f, 2.5f));
  Update(o, grid_.holder);  // at rest where it stands
  const float v[4] = {0.01f, 0.0f, 0.0f, 0.0f};
  // Velocity (0.01, 0, 0, 0) and thrown flag 1.
  Object_CallRelease(o, v, 1);
  EXPECT_EQ(Flags(o) & kResting, 0);
  EXPECT_EQ(Update(o, grid_.holder), 1);
  // Into the wall at 0.01: back with 0.51 sqrt(0.01), once; then damped.
  EXPECT_NEAR(Guest_ReadF32(o + kVelocity), (0.01f - 0.51f * 0.1f) * 0.98f, 1e-5f);
  EXPECT_FLOAT_EQ(Pos(o, 0), 4.92f);
}

TEST_F(ObjectClassesTest, CrateWithoutMassStaysResting) {
  // Zero height gives zero volume and so zero mass.
  Kinds({{"flat", u"", {1.0f, 0.0f, 1.0f}, 0, 0, 0}});
  const GuestAddr o = Objects_Spawn(manager_, 0, At(1, 5, 1));
  Update(o, 0);
  const float v[4] = {0.0f, 0.1f, 0.0f, 0.0f};
  Object_CallRelease(o, v, 0);
  Update(o, 0);
  EXPECT_EQ(Flags(o) & kResting, kResting);
  // The object's first sixteen floats stay finite even with no mass to divide by.
  for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(Guest_ReadF32(o + 4 * static_cast<GuestAddr>(k)))) << k;
}

TEST_F(ObjectClassesTest, CrateFallsAndLandsOnce) {
  Kinds({{"crate", u"", {1, 1, 1}, 0, 0, 1}});
  Grid();
  // The landing timer and fall are measured at 30 frames per second.
  Guest_WriteI32(kGuestFrameRate, 30);
  const GuestAddr o = Objects_Spawn(manager_, 0, At(1.5f, 2.0f, 1.5f));
  Update(o, grid_.holder);
  const float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Object_CallRelease(o, v, 0);
  float lowest = 2.0f;
  for (int frame = 0; frame < 200; ++frame) {
    Update(o, grid_.holder);
    lowest = std::min(lowest, Pos(o, 1));
  }
  // Two hundred frames from y 2: never below the ground at 0, ending under 1.
  EXPECT_GT(lowest, 0.0f);  // never through the ground
  EXPECT_LT(Pos(o, 1), 1.0f);
  ASSERT_EQ(record_.sounds.size(), 1u);
  // The landing plays sound 38 once; later frames on the ground play no more.
  EXPECT_EQ(record_.sounds[0].id, 38);
  EXPECT_EQ(Guest_ReadI32(o + kLandingTimer), 90);
}

TEST_F(ObjectClassesTest, TakenPickupIsCollectedOrComesBack) {
  Kinds({{"coin", u"", {0.5f, 0.5f, 0.5f}, 5, 3}});
  Grid();
  // The manager takes the coin's money into the game state; without a game
  // state it refuses.
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  std::memset(Guest_Ptr(state), 0, kGameStateSize);
  // Offset 262 is the i16 money word of the game state, the same one the manager tests use.
  constexpr GuestAddr kMoney = 262;  // GameState i16
  auto money = [&] { return Guest_ReadI16(state + kMoney); };
  auto collect_sounds = [&] {
    return std::count_if(record_.sounds.begin(), record_.sounds.end(), [](const Sound& s) { return s.id == 62; });
  };
  // The game state is not reset between rounds, so each round compares against the money it
  // started with.
  for (std::int32_t answer : {1, 0}) {
    SCOPED_TRACE(answer);
    Guest_WriteU32(kGuestGameStateWord, answer != 0 ? state : 0);
    record_.sounds.clear();
    const std::int16_t before = money();
    const GuestAddr o = Objects_Spawn(manager_, 0, At(1.5f, 0.5f, 1.5f));
    Take(o, 0);
    EXPECT_EQ(Flags(o) & kTaken, kTaken);
    // A spawned pickup's countdown is 16, so for 16 updates it stays and nothing is paid.
    for (int update = 1; update <= 16; ++update) ASSERT_EQ(Update(o, grid_.holder), 1) << update;
    EXPECT_EQ(money(), before);
    EXPECT_EQ(collect_sounds(), 0);
    // With a game state the 17th update pays 5, plays sound 62 and answers 0; without one it
    // answers 1, and the coin gets its countdown back and loses its taken flag.
    EXPECT_EQ(Update(o, grid_.holder), answer != 0 ? 0 : 1);
    EXPECT_EQ(money(), before + (answer != 0 ? 5 : 0));
    EXPECT_EQ(collect_sounds(), answer != 0 ? 1 : 0);
    if (answer == 0) {
      EXPECT_EQ(Guest_ReadI32(o + kCountdown), 16);
      EXPECT_EQ(Flags(o) & kTaken, 0);
    }
  }
}

TEST_F(ObjectClassesTest, HeldObjectsFollowTheirBoneWhenTheSetHasIt) {
  // The torch follows bone 12; the ball's class follows bone 29.
  Kinds({{"torch", u"", {1, 1, 1}, 0, 6, 12}, {"ball", u"", {1, 1, 1}, 0, 3}});
  struct Case {
    std::int32_t kind, bones;
    float x;  // where it is drawn
  } cases[] = {{0, 13, 12.0f}, {0, 12, 7.0f}, {1, 30, 29.0f}, {1, 29, 7.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.bones);
    BeginWorldFrame();
    const GuestAddr o = Objects_Spawn(manager_, c.kind, At(7, 0, 0));
    GuestCall<void(GuestAddr, GuestAddr)>(Guest_VirtualAddress(o, kVtable, objslot::kSetHolder), o, Holder(c.bones));
    if (c.kind == 1) Guest_WriteI32(o + kCounter, 0);  // no easing toward the hand
    Draw(o);
    // Drawn boned: the model's triangle on its bone above where it is held.
    const auto draws = WorldFrameDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertices[0].x, c.x);
    // Either way the model's triangle stands its bone height above the object's matrix y: 1 for
    // the torch, 2 for the ball.
    EXPECT_EQ(draws[0].vertices[0].y, Guest_ReadF32(o + kMatrix + 52) + (c.kind == 0 ? kTorchBone : kBallBone));
  }
}

}  // namespace
