/*
 * Checks the object manager: its list, clearing and keeping a carried object for the next map, the
 * update and draw walks, deletion, lookup by kind, the nearby search, collecting items and money
 * into the game state, the drop table, and the helpers that move an object between the list and a
 * character's hand slot. The first fixture lists fake objects whose vtable slots log each call to
 * g_log and answer from word +0x84. Log() also notices when a take closes the real HUD's pickup
 * prompt, records that close in order with the fake calls, and reopens the prompt. The second
 * fixture uses the real object classes for drop rolls, the QMR_DROP debug drop and the editor's
 * rebuild from a placement file.
 */
#include "game/world/object_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/chara/chara_body.h"
#include "game/chara/item_db.h"
#include "game/ui/hud.h"
#include "game/world/actor_table.h"
#include "game/world/drops.h"
#include "game/world/object_classes.h"
#include "game/world/objects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;

// Fake calls in the order they happened; read and cleared only through Log() so prompt closes are
// not missed.
std::vector<std::string> g_log;
// The id of each play_se call.
std::vector<std::int32_t> g_sounds;
// The real HUD's pickup prompt, open: closing it makes it flash and empties
// its slot. Each close is logged where it happened, and the prompt opens again.
GuestAddr g_hud = 0, g_prompt = 0;

// Sets the prompt showing and puts it back in the HUD's prompt slot, so the next close can be
// seen.
void OpenPrompt() {
  Guest_WriteI32(g_prompt + hud_text::kMode, hud_text::kShowing);
  Guest_WriteU32(g_hud + hud::kPrompt, g_prompt);
}
std::vector<std::string>& Log() {
  // A close empties the HUD's slot; it is caught on the next Log() call, so it lands between the
  // fake calls around it, and comparing Log() to a list catches one made since the last call.
  if (g_hud != 0 && Guest_ReadU32(g_hud + hud::kPrompt) == 0) {
    EXPECT_EQ(Guest_ReadI32(g_prompt + hud_text::kMode), hud_text::kFlashing);
    g_log.push_back("close prompt");
    OpenPrompt();
  }
  return g_log;
}

// Lowercase hex without a prefix, the form every log line uses; 16 bytes hold any 32-bit address.
std::string Hex(GuestAddr a) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", a);
  return b;
}
// Test objects: +0x84 is what Update, Strike and Clear answer, +0x88 the
// volume Volume gives.
constexpr std::uint32_t kAnswer = 0x84, kVolumeWord = 0x88;

// Logs the flag, then hands the block to Guest_EndDestroy and returns its result as a destructor
// would.
GuestAddr FakeDtor(GuestAddr o, std::int32_t flag) {
  Log().push_back("dtor " + Hex(o) + " " + std::to_string(flag));
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(o), flag));
}
// An answer of 0 makes Objects_Update remove the object.
std::int32_t FakeUpdate(GuestAddr o, GuestAddr grid) {
  Log().push_back("update " + Hex(o) + " " + Hex(grid));
  return Guest_ReadI32(o + kAnswer);
}
void FakeDraw(GuestAddr o) { Log().push_back("draw " + Hex(o)); }
void FakeSetHolder(GuestAddr o, GuestAddr holder) { Log().push_back("holder " + Hex(o) + " " + Hex(holder)); }
void FakeRelease(GuestAddr o, float x, float y, float z, float w, std::int32_t thrown) {
  char b[96];
  std::snprintf(b, sizeof b, "release %x %.2f %.2f %.2f %.2f %d", o, static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(z), static_cast<double>(w), thrown);
  Log().push_back(b);
}
// Answers 70 plus the argument, so a result of 72 shows which take ran with argument 2.
std::int32_t FakeTake(GuestAddr o, std::int32_t arg) {
  Log().push_back("take " + Hex(o) + " " + std::to_string(arg));
  return 70 + arg;
}
void FakeLeave(GuestAddr o, GuestAddr volumes) { Log().push_back("leave " + Hex(o) + " " + Hex(volumes)); }
void FakeThrown(GuestAddr o, std::int32_t flag) { Log().push_back("thrown " + Hex(o) + " " + std::to_string(flag)); }
std::int32_t FakeAnswer(GuestAddr o) {
  Log().push_back("ask " + Hex(o));
  return Guest_ReadI32(o + kAnswer);
}
GuestAddr FakeVolume(GuestAddr o) { return Guest_ReadU32(o + kVolumeWord); }

// Kinds: 0 money +50, 1 an item (7), 2 money -50, 3 a second item (9).
std::vector<KindSpec> Kinds() {
  return {{.name = "coin", .b0 = 50},
          {.name = "herb", .item = 7},
          {.name = "fine", .b0 = 206},
          {.name = "jar", .item = 9}};
}

class ObjectManagerTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ItemDrop_Forget();
    ObjectKinds_Forget();
    const std::vector<std::uint8_t> kinds = KindTable(Kinds());
    const std::vector<std::uint8_t> list = PlacementList({});
    ObjectKinds_LoadFrom(kinds.data(), kinds.size(), list.data(), list.size());
    g_log.clear();
    g_sounds.clear();
    sound_.on_call = [](const SoundCall& c) {
      ASSERT_EQ(c.name, "play_se");
      // Every sound is played with 0x3fff as its third argument; a nonzero position address is
      // logged so the sword case can check where a sound was played.
      EXPECT_EQ(c.args.at(2), 0x3fff);
      g_sounds.push_back(static_cast<std::int32_t>(c.args.at(0)));
      if (c.args.at(1) != 0) Log().push_back("sound at " + Hex(static_cast<GuestAddr>(c.args.at(1))));
    };
    g_hud = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
    Guest_WriteU32(kGuestHudManagerWord, g_hud);
    g_prompt = Guest_Addr(Guest_Alloc(hud_text::kSize));
    std::memset(Guest_Ptr(g_prompt), 0, hud_text::kSize);
    OpenPrompt();
    // The slots in order are destructor, update, draw, three empty, set holder, release, take, one
    // empty, leave, thrown, answer, volume and answer again.
    vtable_ = Guest_MakeVtable({GuestFn(&FakeDtor), GuestFn(&FakeUpdate), GuestFn(&FakeDraw), {}, {}, {},
                                GuestFn(&FakeSetHolder), GuestFn(&FakeRelease), GuestFn(&FakeTake), {},
                                GuestFn(&FakeLeave), GuestFn(&FakeThrown), GuestFn(&FakeAnswer),
                                GuestFn(&FakeVolume), GuestFn(&FakeAnswer)});
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    volumes_ = Guest_Addr(Guest_Alloc(16));
    // The manager is told of volumes_, so removing an object first calls its leave slot with that
    // address.
    manager_ = Objects_Init(Guest_Addr(Guest_Alloc(objmgr::kSize)), volumes_);
    body_ = Guest_Addr(Guest_Alloc(body::kSize));
    slot_ = Guest_Addr(Guest_Alloc(16));
  }
  void TearDown() override {
    // A case that already destroyed the manager has cleared the published word, so it is not
    // destroyed twice.
    if (Guest_ReadU32(kObjectManagerWord) == manager_) Objects_Destroy(manager_, 1);
    ObjectKinds_Forget();
    ItemDrop_Forget();
    g_hud = g_prompt = 0;
    GuestMemoryTest::TearDown();
  }
  // A listed object of the kind and type at x, y, z (upright, facing +z).
  GuestAddr Add(std::int32_t kind, std::int32_t type, float x = 0, float y = 0, float z = 1) {
    // Floats at offsets 0, 20, 40 and 60 are the matrix diagonal, an upright matrix; the answer 1
    // keeps the object through updates. Insertion at the end makes list order follow Add order.
    const GuestAddr o = Guest_Addr(Guest_Alloc(0x1c0));
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(o + 20 * i, 1.0f);
    Guest_WriteF32(o + obj::kPosition, x);
    Guest_WriteF32(o + obj::kPosition + 4, y);
    Guest_WriteF32(o + obj::kPosition + 8, z);
    Guest_WriteI16(o + obj::kKind, static_cast<std::int16_t>(kind));
    Guest_WriteI32(o + obj::kType, type);
    Guest_WriteU32(o + obj::kVtable, vtable_);
    Guest_WriteI32(o + kAnswer, 1);
    GList_Insert(manager_ + objmgr::kList, GList_End(manager_ + objmgr::kList), o);
    return o;
  }
  std::vector<GuestAddr> Listed() const {
    std::vector<GuestAddr> out;
    const GuestAddr l = manager_ + objmgr::kList;
    for (GuestAddr n = GList_First(l); n != GList_End(l); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
    return out;
  }
  // A character's matrix at the origin facing +z.
  GuestAddr Facing() {
    const GuestAddr m = Guest_Addr(Guest_Alloc(64));
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(m + 20 * i, 1.0f);
    return m;
  }
  // The body's posture word; Hold sets 0x400 | 0x1, and the release helpers are expected to leave
  // 0x1.
  std::uint32_t Flags() const { return Guest_ReadU32(body_ + body::kPosture); }
  void Hold(GuestAddr o) {
    Guest_WriteU32(slot_, o);
    Guest_WriteU32(body_ + body::kPosture, 0x400 | 0x1);
  }

  SoundRecorder sound_;
  GuestAddr vtable_ = 0, state_ = 0, volumes_ = 0, manager_ = 0, body_ = 0, slot_ = 0;
};

TEST_F(ObjectManagerTest, ClearingLeavesTheVolumesAndKeepsTheLastCarriedObject) {
  // Objects_Init publishes the manager, keeps nothing and turns drawing on.
  EXPECT_EQ(Guest_ReadU32(kObjectManagerWord), manager_);
  EXPECT_EQ(Guest_ReadI32(manager_ + objmgr::kKeptKind), -1);
  EXPECT_EQ(Guest_ReadI32(manager_ + objmgr::kDrawSwitch), 1);
  const GuestAddr a = Add(1, 2, 5, 0, 0);
  const GuestAddr b = Add(0, 1);
  Add(3, 2, 7, 0, 0);
  Add(1, 3);
  // The last type-2 object, kind 3 at x 7, is kept; the kept matrix holds x at +48.
  Objects_ClearKeep(manager_);
  EXPECT_TRUE(Listed().empty());
  // The last object of type 2 is kept for the next map.
  EXPECT_EQ(Guest_ReadI32(manager_ + objmgr::kKeptKind), 3);
  EXPECT_FLOAT_EQ(Guest_ReadF32(manager_ + objmgr::kKeptMatrix + 48), 7.0f);
  // Each of the four objects leaves the volumes and is then destroyed: 4 x 2 = 8 entries.
  ASSERT_EQ(Log().size(), 8u);
  EXPECT_EQ(Log()[0], "leave " + Hex(a) + " " + Hex(volumes_));
  EXPECT_EQ(Log()[1], "dtor " + Hex(a) + " 1");
  EXPECT_EQ(Log()[3], "dtor " + Hex(b) + " 1");

  // A plain clear forgets the kept object; without a volume list nothing leaves it.
  Add(1, 2);
  // The kept matrix goes back to identity: translation x 0 at +48, 1 at +60.
  Objects_ResetList(manager_, 0);
  EXPECT_EQ(Guest_ReadI32(manager_ + objmgr::kKeptKind), -1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(manager_ + objmgr::kKeptMatrix + 48), 0.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(manager_ + objmgr::kKeptMatrix + 60), 1.0f);
  Log().clear();
  const GuestAddr c = Add(1, 1);
  Objects_Clear(manager_);
  EXPECT_EQ(Log(), std::vector<std::string>{"dtor " + Hex(c) + " 1"});

  const GuestHeapReport before = WalkGuestHeap();
  Objects_Destroy(manager_, 1);
  EXPECT_EQ(Guest_ReadU32(kObjectManagerWord), 0u);
  // Destroying the manager leaves one fewer live guest block.
  EXPECT_EQ(WalkGuestHeap().live_blocks + 1, before.live_blocks);
}

TEST_F(ObjectManagerTest, UpdateDropsObjectsThatEndAndDrawFollowsTheSwitch) {
  const GuestAddr a = Add(1, 1);
  const GuestAddr b = Add(1, 1);
  const GuestAddr c = Add(1, 1);
  Guest_WriteI32(b + kAnswer, 0);
  // The grid address is passed to every update; b answers 0, so it leaves the volumes and is
  // destroyed with flag 1 before c is updated.
  Objects_Update(manager_, 0x1234);
  EXPECT_EQ(Log(), (std::vector<std::string>{"update " + Hex(a) + " 1234", "update " + Hex(b) + " 1234",
                                             "leave " + Hex(b) + " " + Hex(volumes_), "dtor " + Hex(b) + " 1",
                                             "update " + Hex(c) + " 1234"}));
  EXPECT_EQ(Listed(), (std::vector<GuestAddr>{a, c}));
  Log().clear();
  Objects_Draw(manager_);
  EXPECT_EQ(Log(), (std::vector<std::string>{"draw " + Hex(a), "draw " + Hex(c)}));
  Log().clear();
  // With the draw switch at 0 no draw slot is called.
  Guest_WriteI32(manager_ + objmgr::kDrawSwitch, 0);
  Objects_Draw(manager_);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ObjectManagerTest, DeletingByObjectAndByHolder) {
  const GuestAddr a = Add(1, 1);
  const GuestAddr b = Add(1, 3);
  const GuestAddr holder = Guest_Addr(Guest_Alloc(0xe0));
  // The first word of the holder, 4, is what DeleteHeldBy matches; 5 matches no object and removes
  // nothing.
  Guest_WriteI32(holder, 4);
  Guest_WriteU32(b + obj::kHolder, holder);
  EXPECT_EQ(Objects_DeleteHeldBy(manager_, 5), 0);
  EXPECT_EQ(Objects_DeleteHeldBy(manager_, 4), 1);
  EXPECT_EQ(Listed(), std::vector<GuestAddr>{a});
  EXPECT_EQ(Objects_Has(manager_, a), 1);
  EXPECT_EQ(Objects_Delete(manager_, a), 1);
  EXPECT_EQ(Objects_Has(manager_, a), 0);
  // Deleting an object no longer listed answers 0.
  EXPECT_EQ(Objects_Delete(manager_, a), 0);
  EXPECT_EQ(Objects_Ready(manager_), 1);
}

TEST_F(ObjectManagerTest, ActionByKindCountsFromOne) {
  const GuestAddr a = Add(3, 1);
  Add(1, 1);
  const GuestAddr c = Add(3, 1);
  // Index 0 and index 2 reach the first and second kind-3 objects and answer their take results,
  // 70 + 2 and 70 + 1.
  EXPECT_EQ(Objects_ActionByKind(manager_, 3, 0, 2), 72);
  EXPECT_EQ(Objects_ActionByKind(manager_, 3, 2, 1), 71);
  // When no object matches, the answer is a count (3 here, 1 for kind 2) and no take slot is
  // called.
  EXPECT_EQ(Objects_ActionByKind(manager_, 3, 3, 1), 3) << "none: the count comes back";
  EXPECT_EQ(Objects_ActionByKind(manager_, 2, 0, 1), 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"take " + Hex(a) + " 2", "take " + Hex(c) + " 1"}));
}

TEST_F(ObjectManagerTest, FindNearbyKeepsTheNearestInFrontOfEachGroup) {
  const GuestAddr m = Facing();
  // The reach is measured from 0.3 behind the character: 2.2 squared.
  Add(1, 1, 0, 0, -0.35f);                // behind that point
  const GuestAddr held = Add(1, 1, 0, 0, 0.2f);
  Guest_WriteU16(held + obj::kFlags, obj::kHeld);
  const GuestAddr taken = Add(1, 2, 0, 0, 0.2f);
  Guest_WriteU16(taken + obj::kFlags, obj::kTaken);
  Add(1, 4, 0, 0, 0.2f);                  // a type nobody takes
  // From z -0.3 to 1.2 is 1.5, and 1.5² = 2.25 is past 2.2.
  Add(1, 1, 0, 0, 1.2f);                  // 1.5 away: beyond reach
  // Squared distance 0.25 + 0.64 = 0.89, the nearest take object.
  const GuestAddr left = Add(1, 2, -0.5f, 0, 0.5f);
  // Also 0.89; a tie keeps the one found first.
  Add(1, 1, 0.5f, 0, 0.5f);               // as near as the one before
  // Types 7 and 3 go to the other group; 0.9 is nearer than 1.0, so this one wins.
  const GuestAddr other = Add(1, 7, 0, 0, 0.9f);
  Add(1, 3, 0, 0, 1.0f);

  // The result is written into a fixed record and also into the manager's near-take and near-other
  // words.
  const GuestAddr r = Objects_FindNearby(manager_, m, 0);
  ASSERT_EQ(r, kNearbyRecord);
  EXPECT_EQ(Guest_ReadU32(r + nearby::kTake), left);
  EXPECT_EQ(Guest_ReadU32(r + nearby::kSword), 0u);
  EXPECT_EQ(Guest_ReadU32(r + nearby::kOther), other);
  EXPECT_EQ(Guest_ReadU32(manager_ + objmgr::kNearTake), left);
  EXPECT_EQ(Guest_ReadU32(manager_ + objmgr::kNearOther), other);

  // An object behind the character is never found, however close.
  Objects_Clear(manager_);
  Add(1, 1, 0, 0, -0.3f);
  // Neither object is in front of the point the reach is measured from, so all groups stay empty.
  Add(1, 3, 0.01f, 0, -0.31f);
  EXPECT_EQ(Guest_ReadU32(Objects_FindNearby(manager_, m, 0)), 0u);
  EXPECT_EQ(Guest_ReadU32(kNearbyRecord + nearby::kOther), 0u);
}

TEST_F(ObjectManagerTest, CollectingItemsAndMoney) {
  // An item goes to the first list, or the second for type 2.
  const GuestAddr herb = Add(1, 1);
  const GuestAddr jar = Add(3, 2);
  // The third argument keeps the object when 1: the herb leaves the list, the jar stays.
  EXPECT_EQ(Objects_Collect(manager_, herb, 0), 1);
  EXPECT_EQ(Objects_Collect(manager_, jar, 1), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + game_state::kItemList0), 7);
  EXPECT_EQ(Guest_ReadU8(state_ + game_state::kItemList1), 9);
  EXPECT_EQ(Listed(), std::vector<GuestAddr>{jar}) << "kept when asked";
  EXPECT_EQ(g_sounds, (std::vector<std::int32_t>{62, 62}));

  // A full list refuses and the object stays.
  for (std::uint32_t i = 0; i < 8; ++i) Guest_WriteU8(state_ + game_state::kItemList0 + i, 1);
  const GuestAddr refused = Add(1, 1);
  EXPECT_EQ(Objects_Collect(manager_, refused, 0), 0);
  EXPECT_EQ(Objects_Has(manager_, refused), 1);

  // Money: capped at 9999; a negative amount lowers it and counts as lost.
  struct Case {
    std::int32_t kind;
    std::int16_t money;
    std::int16_t after;
    std::uint16_t gained, lost;
  };
  // 9980 + 50 stops at 9999 and counts 19 gained; 20 - 50 gives -30, not clamped, and counts 50
  // lost.
  for (const Case& c : {Case{0, 100, 150, 50, 0}, Case{0, 9980, 9999, 19, 0}, Case{0, 9999, 9999, 0, 0},
                        Case{2, 100, 50, 0, 50}, Case{2, 20, -30, 0, 50}}) {
    // Offset 262 is money, 2124 the gained total and 2126 the lost total.
    Guest_WriteI16(state_ + 262, c.money);
    Guest_WriteU16(state_ + 2124, 0);
    Guest_WriteU16(state_ + 2126, 0);
    EXPECT_EQ(Objects_Collect(manager_, Add(c.kind, 1), 0), 1);
    EXPECT_EQ(Guest_ReadI16(state_ + 262), c.after) << c.money;
    EXPECT_EQ(Guest_ReadU16(state_ + 2124), c.gained) << c.money;
    EXPECT_EQ(Guest_ReadU16(state_ + 2126), c.lost) << c.money;
  }
  // The totals stop at 65535.
  Guest_WriteI16(state_ + 262, 0);
  // 65530 + 50 stops at 65535.
  Guest_WriteU16(state_ + 2124, 65530);
  Objects_Collect(manager_, Add(0, 1), 0);
  EXPECT_EQ(Guest_ReadU16(state_ + 2124), 65535);
}

// Rows: a chance, then three columns of five (kind, chance) pairs.
TEST_F(ObjectManagerTest, DropTableRowsColumnsAndTheRunningSum) {
  ItemDropRowSpec first{.chance = 100}, second{.chance = 40};
  first.columns[0] = {{5, 0}, {6, 100}};
  first.columns[1] = {{7, 100}};
  first.columns[2] = {{8, 100}};
  second.columns[0] = {{1, 10}, {2, 250}, {3, 100}};
  const std::vector<std::uint8_t> table = ItemDropTable({first, second});
  // The arguments are row, level, the roll against the row's chance, and g, the roll against the
  // pairs' running sum.
  const auto pick = [&](std::int32_t row, std::int32_t level, std::int32_t chance, std::int32_t g) {
    return ItemDrop_Pick(table.data(), table.size(), row, level, chance, g);
  };
  // A first pair of chance 0 gives its kind only when g is 0.
  EXPECT_EQ(pick(0, 1, 99, 0), 5);
  EXPECT_EQ(pick(0, 1, 99, 1), 6);
  // Levels up to 3, 4 to 6, 7 and above.
  EXPECT_EQ(pick(0, 3, 0, 50), 6);
  EXPECT_EQ(pick(0, 4, 0, 50), 7);
  EXPECT_EQ(pick(0, 6, 0, 50), 7);
  EXPECT_EQ(pick(0, 7, 0, 50), 8);
  // The row's chance: the draw must be below it.
  EXPECT_EQ(pick(1, 1, 39, 5), 1);
  EXPECT_EQ(pick(1, 1, 40, 5), -1);
  // 10 + 250 wraps to 4 in eight bits: g = 50 passes the second pair.
  EXPECT_EQ(pick(1, 1, 0, 50), 3);
  // Empty pairs add nothing: g past the sum drops nothing.
  EXPECT_EQ(pick(1, 4, 0, 5), -1);
  // Rows the table does not hold, and a table cut inside a row.
  EXPECT_EQ(pick(2, 1, 0, 0), -1);
  EXPECT_EQ(pick(-1, 1, 0, 0), -1);
  // One byte short of the second row, or one byte total, or none: each gives -1.
  EXPECT_EQ(ItemDrop_Pick(table.data(), table.size() - 1, 1, 1, 0, 50), -1);
  EXPECT_EQ(ItemDrop_Pick(table.data(), 1, 0, 1, 0, 0), -1);
  EXPECT_EQ(ItemDrop_Pick(table.data(), 0, 0, 1, 0, 0), -1);
}

TEST_F(ObjectManagerTest, HeldObjectsLeaveTheHand) {
  const GuestAddr status = Guest_Addr(Guest_Alloc(0xe0));
  Guest_WriteU32(body_ + body::kStatus, status);
  // Up (0, 1, 0, 0) and facing (0, 0.5, 2, 1): thrown 0.1 x their sum.
  Guest_WriteF32(status + 80 + 20, 1.0f);
  Guest_WriteF32(status + 80 + 36, 0.5f);
  Guest_WriteF32(status + 80 + 40, 2.0f);
  Guest_WriteF32(status + 80 + 44, 1.0f);
  const GuestAddr o = Add(1, 3);

  Hold(o);
  HeldObject_Drop(slot_, body_);
  // A drop releases at 0.1 x up, not thrown, empties the slot and clears 0x400.
  EXPECT_EQ(Log().back(), "release " + Hex(o) + " 0.00 0.10 0.00 0.00 0");
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);
  EXPECT_EQ(Flags(), 0x1u);

  Hold(o);
  HeldObject_Throw(slot_, body_);
  // A throw releases at 0.1 x (up + facing) = (0, 0.15, 0.2, 0.1) with the thrown flag.
  EXPECT_EQ(Log().back(), "release " + Hex(o) + " 0.00 0.15 0.20 0.10 1");
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);

  Hold(o);
  HeldObject_Put(slot_, body_);
  // Put releases with no velocity.
  EXPECT_EQ(Log().back(), "release " + Hex(o) + " 0.00 0.00 0.00 0.00 0");
  EXPECT_EQ(Flags(), 0x1u);

  // An object whose Clear refuses stays in the hand.
  Guest_WriteI32(o + kAnswer, 0);
  for (auto op : {&HeldObject_Throw, &HeldObject_Put}) {
    Hold(o);
    Log().clear();
    op(slot_, body_);
    // The answer slot is asked first; its 0 stops the release, so slot and posture 0x401 stay.
    EXPECT_EQ(Log(), std::vector<std::string>{"ask " + Hex(o)});
    EXPECT_EQ(Guest_ReadU32(slot_), o);
    EXPECT_EQ(Flags(), 0x401u);
  }

  Hold(o);
  // The last argument reaches the thrown slot as its flag.
  HeldObject_SetThrown(slot_, 0, 3);
  EXPECT_EQ(Log().back(), "thrown " + Hex(o) + " 3");

  // Storing: a thing the item list takes leaves the hand and the map.
  const GuestAddr herb = Add(1, 1);
  Hold(herb);
  // Type 1 objects go into the item list, leaving both the slot and the manager.
  HeldObject_Store(slot_, body_);
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);
  EXPECT_EQ(Objects_Has(manager_, herb), 0);
  // Other types are not stored.
  Hold(o);
  HeldObject_Store(slot_, body_);
  EXPECT_EQ(Guest_ReadU32(slot_), o);
}

// A script may delete the object in a character's hand: its block is freed
// and may already hold another object, so it is never called again.
TEST_F(ObjectManagerTest, AnObjectDeletedByAScriptLeavesTheHandUncalled) {
  using Op = void (*)(GuestAddr, GuestAddr);
  const std::vector<std::pair<const char*, Op>> ops = {
      {"drop", &HeldObject_Drop},
      {"throw", &HeldObject_Throw},
      {"put", &HeldObject_Put},
      {"store", &HeldObject_Store},
      {"set thrown", [](GuestAddr slot, GuestAddr body) { HeldObject_SetThrown(slot, body, 1); }}};
  for (const auto& [name, op] : ops) {
    // Each round lists a new object and deletes it while it is in the slot.
    const GuestAddr o = Add(1, 1);
    Hold(o);
    ASSERT_EQ(Objects_Delete(manager_, o), 1);
    Log().clear();
    op(slot_, body_);
    EXPECT_TRUE(Log().empty()) << name;
    EXPECT_EQ(Guest_ReadU32(slot_), 0u) << name;
    // Posture is not checked after set thrown.
    if (std::string(name) != "set thrown") {
      EXPECT_EQ(Flags(), 0x1u) << name;
    }
    EXPECT_TRUE(g_sounds.empty()) << name;
  }
}

TEST_F(ObjectManagerTest, CheckingAHeldObject) {
  const GuestAddr holder = Guest_Addr(Guest_Alloc(0xe0));
  const GuestAddr volume = Guest_Addr(Guest_Alloc(0x1b0));
  const GuestAddr o = Add(1, 3);
  Guest_WriteU32(o + kVolumeWord, volume);

  Hold(o);
  HeldObject_Check(slot_, body_, holder);
  // While the volume records no blow, the check only passes the holder on.
  EXPECT_EQ(Log(), std::vector<std::string>{"holder " + Hex(o) + " " + Hex(holder)});

  // It struck someone but held together: still held.
  Guest_WriteI32(volume + 0x174, 4);
  Guest_WriteI32(o + kAnswer, 0);
  Log().clear();
  HeldObject_Check(slot_, body_, holder);
  EXPECT_EQ(Log(), (std::vector<std::string>{"ask " + Hex(o), "holder " + Hex(o) + " " + Hex(holder)}));
  // It broke on the blow.
  Guest_WriteI32(o + kAnswer, 1);
  HeldObject_Check(slot_, body_, holder);
  // An answer of 1 means broken: the slot empties and 0x400 is cleared.
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);
  EXPECT_EQ(Flags(), 0x1u);

  // No longer listed: the slot empties.
  Hold(o);
  Objects_Delete(manager_, o);
  Log().clear();
  // An object no longer listed is dropped from the slot without any call.
  HeldObject_Check(slot_, body_, holder);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);
  // A zero slot address is accepted; this line checks only that the call returns.
  HeldObject_Check(0, body_, holder);
}

TEST_F(ObjectManagerTest, TakingThingsAndOtherObjects) {
  const GuestAddr near = kNearbyRecord;
  const GuestAddr herb = Add(1, 1);
  Guest_WriteU32(near + nearby::kTake, herb);
  // No free place in the item list: refused.
  for (std::uint32_t i = 0; i < 8; ++i) Guest_WriteU8(state_ + game_state::kItemList0 + i, 1);
  EXPECT_EQ(HeldObject_TakeStart(slot_, body_, near), 0);
  EXPECT_TRUE(Log().empty());
  Guest_WriteU8(state_ + game_state::kItemList0 + 3, 0);
  // With place 3 free the take starts: the prompt closes, the herb goes in the slot and the
  // posture is 0x400.
  EXPECT_EQ(HeldObject_TakeStart(slot_, body_, near), 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"close prompt"});
  EXPECT_EQ(Guest_ReadU32(slot_), herb);
  EXPECT_EQ(Flags(), 0x400u);
  Log().clear();
  // Finishing closes the prompt again and calls the herb's take slot with 0.
  HeldObject_TakeFinish(0, near);
  EXPECT_EQ(Log(), (std::vector<std::string>{"close prompt", "take " + Hex(herb) + " 0"}));

  // Another object is only held.
  Guest_WriteU32(slot_, 0);
  const GuestAddr jar = Add(3, 3);
  Guest_WriteU32(near + nearby::kTake, 0);
  Guest_WriteU32(near + nearby::kOther, jar);
  Log().clear();
  // A non-item object is only put in the hand: no prompt close, no take call.
  EXPECT_EQ(HeldObject_TakeStart(slot_, body_, near), 1);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Guest_ReadU32(slot_), jar);
  // With bit 0 of the body's byte +9 the other object comes back unasked.
  Guest_WriteU8(body_ + 9, 1);
  // The other object's address is answered as an int, or 0 when there is none.
  EXPECT_EQ(HeldObject_TakeAction(0, body_, near), static_cast<std::int32_t>(jar));
  Guest_WriteU32(near + nearby::kOther, 0);
  EXPECT_EQ(HeldObject_TakeAction(0, body_, near), 0);
}

TEST_F(ObjectManagerTest, TakingADroppedSword) {
  // A loaded sword model without parts, and a drop lying at (1, 0, 2).
  const GuestAddr model = Guest_Addr(Guest_Alloc(88));
  Guest_WriteU32(model + 12, 1);
  Guest_WriteU32(model + 16, 1);
  const GuestAddr record = Guest_Addr(Guest_Alloc(kSwordRecordSize));
  // A sword record at stage 2 for the drops to carry.
  SwordRecord_Init(record);
  Guest_WriteI32(record + sword::kStage, 2);
  const GuestAddr at = Facing();
  Guest_WriteF32(at + 48, 1.0f);
  Guest_WriteF32(at + 56, 2.0f);
  const GuestAddr near = kNearbyRecord;
  // Empties the carried swords so the count starts at 0.
  CarriedSwords_Clear(state_);
  std::vector<GuestAddr> drops;
  for (int i = 0; i < 3; ++i) drops.push_back(Drops_Make(model, record, at));
  Guest_WriteU32(near + nearby::kSword, drops[0]);

  // A sword is carried, not held: the count goes to 1, the drop is gone and the slot stays empty.
  EXPECT_EQ(HeldObject_TakeStart(slot_, body_, near), 1);
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedCount), 1);
  EXPECT_EQ(Guest_ReadI16(drops[0] + dropped_sword::kState), dropped_sword::kGone);
  EXPECT_EQ(Log(), std::vector<std::string>{"close prompt"});
  EXPECT_EQ(Guest_ReadU32(slot_), 0u);

  Log().clear();
  Guest_WriteU32(near + nearby::kSword, drops[1]);
  HeldObject_TakeFinish(0, near);
  EXPECT_EQ(Guest_ReadI16(drops[1] + dropped_sword::kState), dropped_sword::kTaken);
  // Finishing a sword take plays sound 18 at the drop's position field.
  EXPECT_EQ(Log(), (std::vector<std::string>{"close prompt", "sound at " + Hex(drops[1] + dropped_sword::kPosition)}));
  EXPECT_EQ(g_sounds, std::vector<std::int32_t>{18});

  // No room for a fourth: refused, and it bounces back.
  Guest_WriteI16(state_ + game_state::kCarriedCount, 3);
  Guest_WriteU32(near + nearby::kSword, drops[2]);
  EXPECT_EQ(HeldObject_TakeStart(slot_, body_, near), 0);
  Log().clear();
  HeldObject_TakeFinish(0, near);
  // The refused drop is set falling again with speed 0.4.
  EXPECT_EQ(Guest_ReadI16(drops[2] + dropped_sword::kState), dropped_sword::kFalling);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drops[2] + dropped_sword::kSpeed), 0.4f);
  EXPECT_EQ(Log().size(), 1u) << "no prompt closed";
  for (GuestAddr d : drops) {
    // The drops are not owned by the manager, so the case frees their records and blocks itself.
    SwordRecord_Dtor(Guest_ReadU32(d + dropped_sword::kRecord), 1);
    Guest_Free(Guest_Ptr(d));
  }
}

// The body's info reference leads to a word that holds the MotionInfo; the
// word after that word is not the attack record.
TEST_F(ObjectManagerTest, SyncRequestOnTheAttackFrame) {
  const GuestAddr cell = Guest_Addr(Guest_Alloc(16));
  const GuestAddr info = Guest_Addr(Guest_Alloc(16));
  const GuestAddr attack = Guest_Addr(Guest_Alloc(16));
  const GuestAddr decoy = Guest_Addr(Guest_Alloc(16));
  const GuestAddr player = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU32(body_ + body::kInfoRef, cell);
  Guest_WriteU32(cell, info);
  Guest_WriteU32(cell + 4, decoy);
  // The decoy frame 11 would already fire at 11.9, so a change at 11.9 would show the wrong word
  // was read.
  Guest_WriteI32(decoy + 8, 11);
  Guest_WriteU32(info + 4, attack);
  Guest_WriteI32(attack + 8, 12);
  Guest_WriteU32(body_ + body::kPlayer, player);
  Guest_WriteU32(body_ + body::kRequest, 0x2000001);
  // Frame 11.9 is below the attack frame 12: the request stays.
  Guest_WriteF32(player + 8, 11.9f);
  HeldObject_SyncRequest(0, body_);
  EXPECT_EQ(Guest_ReadU32(body_ + body::kRequest), 0x2000001u);
  Guest_WriteF32(player + 8, 12.9f);
  HeldObject_SyncRequest(0, body_);
  // At 12.9 the attack frame has passed, and the request changes from 0x2000001 to 0x1300001.
  EXPECT_EQ(Guest_ReadU32(body_ + body::kRequest), 0x1300001u);
}

TEST_F(ObjectManagerTest, ListArraysAreFreedWithTheirNodes) {
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr lists = Guest_Addr(Guest_Alloc(3 * kGListSize));
  for (GuestAddr i = 0; i < 3; ++i) {
    GList_Init(lists + kGListSize * i);
    // List i gets i + 1 nodes, six in all, so freeing must release the nodes as well as the array.
    for (std::uint32_t v = 0; v < i + 1; ++v) GList_Insert(lists + kGListSize * i, GList_End(lists + kGListSize * i), v);
  }
  GListArray_Free(lists, 3);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  // Objects_Self returns its argument.
  EXPECT_EQ(Objects_Self(0x1234), 0x1234u);
  const GuestAddr o = Add(1, 1);
  EXPECT_EQ(Object_GetVtable(o), vtable_);
  EXPECT_EQ(Object_FlagsAddress(o), o + obj::kFlags);
}

// With the real object classes: the drop table read from the archive, the
// QMR_DROP debug drop and the editor's rebuild.
class ObjectManagerSpawnTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Starts with QMR_DROP unset; forgetting the drop state on each change means the next read
    // picks up the new value.
    env_.Unset("QMR_DROP").OnChange(&ItemDrop_Forget);
    ItemDrop_Forget();
    ObjectKinds_Forget();
    Host_ResetRand();
    // The same step and pick tables the class tests write, so the map effect kind's picks resolve
    // to kind 3.
    WriteObjectTables({0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {3, 3, 3});
    // Kinds: 0 a crate, 1 and 2 pickups, 3 a map effect, 4 a held object.
    const std::vector<std::uint8_t> kinds = KindTable({{.name = "crate", .klass = 0},
                                                       {.name = "herb", .klass = 3, .item = 7},
                                                       {.name = "coin", .b0 = 5, .klass = 3},
                                                       {.name = "smoke", .klass = 8, .b2 = 1},
                                                       {.name = "pot", .klass = 4}});
    const std::vector<std::uint8_t> list = PlacementList({});
    ObjectKinds_LoadFrom(kinds.data(), kinds.size(), list.data(), list.size());
    // No volume list, so removing objects calls no leave slot.
    manager_ = Objects_Init(Guest_Addr(Guest_Alloc(objmgr::kSize)), 0);
    matrix_ = Guest_Addr(Guest_Alloc(64));
    // Drops roll from a matrix at (1, 2, 3).
    const ObjectPlacement p = MakePlacement(0, 1, 2, 3);
    std::memcpy(Guest_Ptr(matrix_), p.matrix, 64);
  }
  void TearDown() override {
    Objects_Destroy(manager_, 1);
    ObjectKinds_Forget();
    // Kinds share their shapes, so those are forgotten with the kinds.
    Objects_ForgetShapes();
    ItemDrop_Forget();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }
  std::vector<std::int32_t> ListedKinds() const {
    std::vector<std::int32_t> out;
    const GuestAddr l = manager_ + objmgr::kList;
    for (GuestAddr n = GList_First(l); n != GList_End(l); n = GList_NodeNext(n))
      out.push_back(Guest_ReadI16(GList_NodeValue(n) + obj::kKind));
    return out;
  }
  void DropTableFile(const std::vector<std::uint8_t>& table) {
    ArchiveWriter w;
    w.Add("Us/item/ItemDrop.lst", std::string(table.begin(), table.end()));
    // The archive stays open as a fixture member so the table is readable for the whole case.
    ASSERT_TRUE(archive_.Open(w));
  }

  ScopedEnv env_;
  GameArchive archive_;
  SoundRecorder sound_;
  GuestAddr manager_ = 0, matrix_ = 0;
};

TEST_F(ObjectManagerSpawnTest, ARolledDropIsTossedFromTheMatrix) {
  ItemDropRowSpec sure{.chance = 100}, never{.chance = 0};
  sure.columns[0] = {{2, 100}};
  never.columns[0] = {{1, 100}};
  DropTableFile(ItemDropTable({sure, never}));
  // Row 0, level 1: its chance of 100 always passes and column 0 gives kind 2, tossed within 0.05
  // of the matrix's x and z.
  const GuestAddr o = ItemDrop_Roll(manager_, 0, 1, matrix_);
  ASSERT_NE(o, 0u);
  EXPECT_EQ(ListedKinds(), std::vector<std::int32_t>{2});
  EXPECT_NEAR(Guest_ReadF32(o + obj::kPosition), 1.0f, 0.05f);
  EXPECT_NEAR(Guest_ReadF32(o + obj::kPosition + 8), 3.0f, 0.05f);
  // Row 1's chance of 0 always fails and row 2 is not in the table, so neither spawns.
  EXPECT_EQ(Objects_RollItemDrop(manager_, 1, 1, matrix_), 0u);
  EXPECT_EQ(Objects_RollItemDrop(manager_, 2, 1, matrix_), 0u);
  EXPECT_EQ(ListedKinds().size(), 1u);
}

// Every later random outcome follows from how many numbers a roll draws:
// none for a row the table lacks, one when the chance fails, two otherwise.
TEST_F(ObjectManagerSpawnTest, ARollDrawsItsKindOnlyAfterItsChancePasses) {
  ItemDropRowSpec sure{.chance = 100}, never{.chance = 0};
  sure.columns[0] = {{2, 100}};
  never.columns[0] = {{1, 100}};
  DropTableFile(ItemDropTable({sure, never}));
  Host_ResetRand();
  std::vector<std::int32_t> expected(3);
  for (std::int32_t& r : expected) r = Host_Rand();
  // Level 4 reads the sure row's empty column: nothing is tossed, which
  // would draw numbers of its own.
  struct Case {
    std::int32_t row;
    int draws;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 2}, Case{5, 0}}) {
    Host_ResetRand();
    EXPECT_EQ(ItemDrop_Roll(manager_, c.row, 4, matrix_), 0u);
    // The next number after the roll is expected[draws], which shows how many the roll took.
    EXPECT_EQ(Host_Rand(), expected[static_cast<std::size_t>(c.draws)]) << c.row;
  }
  EXPECT_TRUE(ListedKinds().empty());
}

TEST_F(ObjectManagerSpawnTest, WithoutADropTableNothingDrops) {
  ArchiveWriter w;
  ASSERT_TRUE(archive_.Open(w));
  EXPECT_EQ(ItemDrop_Roll(manager_, 0, 1, matrix_), 0u);
  EXPECT_TRUE(ListedKinds().empty());
}

TEST_F(ObjectManagerSpawnTest, TheDebugDropComesOnceAfterItsFrames) {
  struct Case {
    const char* value;
    int first_frame;  // the update that drops
  };
  // Each value reads as frames, a colon, then kind: "3:2" drops kind 2 on update 3, "2" kind 0 on
  // update 2, and "" or "0:1" on update 1.
  for (const Case& c : {Case{"0:1", 1}, Case{"3:2", 3}, Case{"", 1}, Case{"2", 2}}) {
    ItemDrop_Forget();
    // Forgetting the drop state and emptying the list make each value start fresh.
    Objects_Clear(manager_);
    ScopedEnv on;
    on.Set("QMR_DROP", c.value).OnChange(&ItemDrop_Forget);
    // Actor 0's status supplies the matrix the debug drop is placed from.
    const GuestAddr status = CharaStatus_Get(ActorTable_Get(), 0);
    ASSERT_NE(status, 0u);
    // At (1, 0, 2) facing +x.
    Guest_WriteF32(status + 80, 0.0f);
    Guest_WriteF32(status + 80 + 32, 1.0f);
    Guest_WriteF32(status + 80 + 40, 0.0f);
    Guest_WriteF32(status + 80 + 48, 1.0f);
    Guest_WriteF32(status + 80 + 56, 2.0f);
    std::vector<std::size_t> listed;
    std::string text;
    {
      CaptureOutput out;
      for (int frame = 1; frame <= 5; ++frame) {
        Objects_Update(manager_, 0);
        listed.push_back(ListedKinds().size());
      }
      text = out.out();
    }
    for (int frame = 1; frame <= c.first_frame; ++frame)
      EXPECT_EQ(listed[static_cast<std::size_t>(frame - 1)], frame < c.first_frame ? 0u : 1u) << c.value << " " << frame;
    // The kind is the value's last digit when it has a colon, else 0.
    const int kind = std::string(c.value).find(':') != std::string::npos ? std::string(c.value).back() - '0' : 0;
    // One line in five updates shows the drop came once, 0.7 ahead along +x and 0.5 up: (1.70,
    // 0.50, 2.00).
    EXPECT_EQ(text, "[objects] dropped object " + std::to_string(kind) + " at 1.70 0.50 2.00\n") << c.value;
  }
}

TEST_F(ObjectManagerSpawnTest, TheEditorRebuildSkipsEffectsAndUnknownKinds) {
  const GuestAddr stale = Objects_Spawn(manager_, 1, matrix_);
  ASSERT_NE(stale, 0u);
  const std::vector<std::uint8_t> file =
      PlacementFileBuilder().Add(4, 0, 0, 0).Add(3, 0, 0, 0).Add(9, 0, 0, 0).Add(-1, 0, 0, 0).Add(2, 1, 0, 0).Build();
  // The rebuild empties the published manager first, so the stale pickup goes and only kinds 4 and
  // 2 are listed.
  Objects_Reset(file.data(), file.size());
  EXPECT_EQ(ListedKinds(), (std::vector<std::int32_t>{4, 2}));
  // Too short for a header: emptied only.
  Objects_Reset(file.data(), 15);
  EXPECT_TRUE(ListedKinds().empty());
  // Without a manager nothing happens.
  Objects_Spawn(manager_, 1, matrix_);
  // With no manager published the rebuild has nothing to clear or fill.
  Guest_WriteU32(kObjectManagerWord, 0);
  Objects_Reset(file.data(), file.size());
  EXPECT_EQ(ListedKinds(), std::vector<std::int32_t>{1});
  // Published again so TearDown destroys it.
  Guest_WriteU32(kObjectManagerWord, manager_);
}

}  // namespace
