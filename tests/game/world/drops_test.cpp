#include "game/world/drops.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/chara/item_db.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "native/object_model.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"
#include "support/sword_drawing.h"
#include "support/world_frame.h"

namespace {

using namespace qmr::test;
using namespace dropped_sword;

struct Sound {
  std::int32_t id;
  GuestAddr position;
};
std::vector<Sound> g_sounds;

// Part k of the model lies at 0.05 x (k + 1) and sits at offset (0, 0.1 x k, 0).
constexpr float kHeights[4] = {0.05f, 0.1f, 0.15f, 0.2f};

class DropsTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ObjectModels_ResetForTest();
    g_sounds.clear();
    sound_.on_call = [](const SoundCall& c) {
      ASSERT_EQ(c.name, "play_se");
      EXPECT_EQ(c.args.at(2), 0x3fff);
      g_sounds.push_back({static_cast<std::int32_t>(c.args.at(0)), static_cast<GuestAddr>(c.args.at(1))});
    };
    ArchiveWriter w;
    AddSwordModelFiles(w);
    ASSERT_TRUE(archive_.Open(w));
    ItemDbSpec spec;
    UseSwordModelFiles(spec);
    spec.models = {ModelEntry({.parts = {0, 1, 2, 3}})};
    for (int k = 0; k < 4; ++k) spec.parts.push_back(qmr::test::SwordPart({0.0f, 0.1f * static_cast<float>(k), 0.0f}, kHeights[k]));
    const std::string asset = ItemDbAsset(spec);
    db_ = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
    ASSERT_NE(db_, 0u);
    Guest_WriteU32(kItemDbWord, db_);
    model_ = ItemDb_GetSwordModel(db_, 0, 0);
    ASSERT_NE(model_, 0u);
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    record_ = Record(3);
    matrix_ = Matrix(0, 0, 0);
  }
  void TearDown() override {
    Drops_Clear(db_);
    ItemDb_Free(db_);
    ObjectModels_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  GuestAddr Record(std::int32_t stage, std::int32_t model_id = 0) {
    const GuestAddr r = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    SwordRecord_Init(r);
    Guest_WriteI32(r + sword::kStage, stage);
    Guest_WriteI32(r + sword::kModelId, model_id);
    return r;
  }
  // Identity rotation (facing +z) at a position.
  static GuestAddr Matrix(float x, float y, float z) {
    const GuestAddr m = Guest_Addr(Guest_Alloc(64));
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(m + 20 * i, 1.0f);
    Guest_WriteF32(m + 48, x);
    Guest_WriteF32(m + 52, y);
    Guest_WriteF32(m + 56, z);
    return m;
  }
  std::vector<GuestAddr> Drops() const {
    std::vector<GuestAddr> out;
    const GuestAddr list = db_ + item_db::kDrops;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
    return out;
  }
  GuestAddr AddAt(float x, float y, float z, GuestAddr record = 0) {
    Drops_Add(db_, model_, record != 0 ? record : record_, Matrix(x, y, z));
    return Drops().back();
  }
  static float Y(GuestAddr drop) { return Guest_ReadF32(drop + kPosition + 4); }
  static std::int16_t State(GuestAddr drop) { return Guest_ReadI16(drop + kState); }
  // Updates until the drop lies; the frames it took.
  int FallUntilLying(GuestAddr drop) {
    int frames = 0;
    while (State(drop) != kLying && frames < 200) {
      Drops_Update(db_, 0);
      ++frames;
    }
    return frames;
  }

  SoundRecorder sound_;
  GameArchive archive_;
  GuestAddr db_ = 0, model_ = 0, state_ = 0, record_ = 0, matrix_ = 0;
};

TEST_F(DropsTest, ASwordRisesFallsFasterAndLiesLevelAtItsLyingHeight) {
  const GuestAddr record = Record(3);
  Drops_Add(db_, model_, record, Matrix(1.0f, 2.0f, 3.0f));
  ASSERT_EQ(Drops().size(), 1u);
  const GuestAddr drop = Drops()[0];
  // Its own copy, not the caller's record.
  EXPECT_NE(Guest_ReadU32(drop + kRecord), record);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(drop + kRecord) + sword::kStage), 3);
  EXPECT_EQ(Guest_ReadI16(drop + kPair), 0);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + kStart), 2.0f);
  EXPECT_FLOAT_EQ(Y(drop), 2.0f + kHeights[1]);

  // Rises by 0.31, 0.238, 0.1804: each frame's step is the new speed.
  float y = Y(drop);
  for (float step : {0.31f, 0.238f, 0.1804f}) {
    Drops_Update(db_, 0);
    EXPECT_NEAR(Y(drop) - y, step, 1e-5f);
    y = Y(drop);
  }
  // Once falling, each step is 1.2 v - 0.01.
  float v = Guest_ReadF32(drop + kSpeed);
  while (v > 0.0f) {
    Drops_Update(db_, 0);
    v = Guest_ReadF32(drop + kSpeed);
  }
  const float negative = v;
  Drops_Update(db_, 0);
  ASSERT_EQ(State(drop), kFalling);
  EXPECT_NEAR(Guest_ReadF32(drop + kSpeed), 1.2f * negative - 0.01f, 1e-6f);
  EXPECT_TRUE(g_sounds.empty());

  FallUntilLying(drop);
  ASSERT_EQ(State(drop), kLying);
  EXPECT_EQ(Y(drop), kHeights[1]);  // no grid: ground 0
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + kPosition), 1.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + kPosition + 8), 3.0f);
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_EQ(g_sounds[0].id, 29);
  EXPECT_EQ(g_sounds[0].position, drop + kPosition);
  // Laid level: up is +y, the other two rows flat and at right angles.
  const auto m = [&](std::uint32_t i) { return Guest_ReadF32(drop + kMatrix + 4 * i); };
  EXPECT_EQ(m(4), 0.0f);
  EXPECT_EQ(m(5), 1.0f);
  EXPECT_EQ(m(6), 0.0f);
  EXPECT_EQ(m(1), 0.0f);
  EXPECT_EQ(m(9), 0.0f);
  EXPECT_NEAR(m(0) * m(8) + m(2) * m(10), 0.0f, 1e-6f);
  EXPECT_NEAR(m(0) * m(0) + m(2) * m(2), 1.0f, 1e-5f);
  EXPECT_EQ(m(3) + m(7) + m(11), 0.0f);

  // Lying drops are left alone.
  const float rest = Y(drop);
  Drops_Update(db_, 0);
  EXPECT_EQ(Y(drop), rest);
  EXPECT_EQ(g_sounds.size(), 1u);
}

TEST_F(DropsTest, WholeAndBrokenSwordsUseTheirOwnPairOfParts) {
  const GuestAddr whole = AddAt(0, 0, 0, Record(2));
  const GuestAddr broken = AddAt(4, 0, 0, Record(0));
  EXPECT_EQ(Guest_ReadI16(whole + kPair), 0);
  EXPECT_EQ(Guest_ReadI16(broken + kPair), 1);
  FallUntilLying(whole);
  FallUntilLying(broken);
  EXPECT_EQ(Y(whole), kHeights[1]);
  EXPECT_EQ(Y(broken), kHeights[3]);

  BeginWorldFrame();
  Drops_Draw(db_);
  const std::vector<DrawnSwordPart> draws = DrawnSwordParts();
  ASSERT_EQ(draws.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_FALSE(draws[k].held) << k;
    EXPECT_EQ(draws[k].part, static_cast<std::int32_t>(k));
  }
  // A part's offset (0, 0.1 k, 0) tilted two radians about x, half a turn
  // about y for the second part of the pair, then placed by the drop (laid
  // level from a first row along +x, its third row points along -z). Placed
  // parts are drawn at that matrix, without their bone.
  const DrawnSwordPart& c = draws[2];
  EXPECT_NEAR(c.at[0], 4.0f, 1e-5f);
  EXPECT_NEAR(c.at[1], kHeights[3] + 0.2f * -0.41614684f, 1e-5f);
  EXPECT_NEAR(c.at[2], -(0.2f * -0.9092974f), 1e-5f);
  const DrawnSwordPart& d = draws[3];
  EXPECT_NEAR(d.at[0], 4.0f, 1e-5f);
  EXPECT_NEAR(d.at[1], kHeights[3] + 0.3f * -0.41614684f, 1e-5f);
  EXPECT_NEAR(d.at[2], 0.3f * -0.9092974f, 1e-5f);

  // Hidden drops are not drawn.
  Drops_ChangeMap(db_, 7, 6);
  BeginWorldFrame();
  Drops_Draw(db_);
  EXPECT_TRUE(DrawnSwordParts().empty());
}

TEST_F(DropsTest, TheNearestDropInFrontOfTheCharacterIsFound) {
  // The character at the origin facing +z; the reach is measured from 0.3 behind.
  const GuestAddr own = AddAt(0, 0, 0);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), own);
  Drops_Clear(db_);

  const GuestAddr behind = AddAt(0, 0, -0.35f);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), 0u) << "behind the reach point, however near";
  const GuestAddr far = AddAt(0, 0, 1.2f);  // 1.5 from the reach point: 2.25 squared
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), 0u);
  const GuestAddr left = AddAt(-0.5f, 0, 0.5f);
  const GuestAddr right = AddAt(0.5f, 0, 0.5f);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), left) << "of two at equal distance the earlier";
  const GuestAddr nearer = AddAt(0, 0, 0.6f);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), nearer);
  // A hidden drop is not found; the state does not matter.
  Drops_Throw(nearer, kTaken);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), nearer);
  Guest_WriteI16(nearer + kShown, 0);
  EXPECT_EQ(Drops_FindNearest(db_, matrix_), left);
  (void)behind;
  (void)far;
  (void)right;
}

TEST_F(DropsTest, ATakenSwordHopsAndVanishesOnceItFallsBack) {
  const GuestAddr drop = AddAt(0, 5.0f, 0);
  FallUntilLying(drop);
  g_sounds.clear();
  const GuestHeapReport before = WalkGuestHeap();

  Drops_Throw(drop, kTaken);
  // Speeds 0.31, 0.238, ... turn negative on the tenth frame, and the sword
  // is far below its start height + 0.8 then: it vanishes at the hop's top.
  for (int frame = 1; frame <= 9; ++frame) {
    Drops_Update(db_, 0);
    ASSERT_EQ(Drops().size(), 1u) << frame;
    EXPECT_GT(Guest_ReadF32(drop + kSpeed), 0.0f);
  }
  EXPECT_TRUE(g_sounds.empty());
  Drops_Update(db_, 0);
  EXPECT_TRUE(Drops().empty());
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_EQ(g_sounds[0].id, 62);
  EXPECT_EQ(g_sounds[0].position, 0u);
  // The drop and its copy went back to the heap.
  const GuestHeapReport after = WalkGuestHeap();
  EXPECT_EQ(after.live_blocks + 3, before.live_blocks);  // drop, copy, node
}

TEST_F(DropsTest, ThrownBackAndRemovedDrops) {
  const GuestAddr a = AddAt(0, 0, 0);
  const GuestAddr b = AddAt(1, 0, 0);
  FallUntilLying(a);
  FallUntilLying(b);
  // Refused: it bounces and falls again.
  Drops_Throw(a, kFalling);
  EXPECT_FLOAT_EQ(Guest_ReadF32(a + kSpeed), 0.4f);
  Drops_Update(db_, 0);
  EXPECT_GT(Y(a), kHeights[1]);
  // Removed at once, even while hidden.
  Drops_Remove(b);
  Guest_WriteI16(b + kShown, 0);
  Drops_Update(db_, 0);
  ASSERT_EQ(Drops().size(), 1u);
  EXPECT_EQ(Drops()[0], a);
  EXPECT_EQ(Drops_GetPosition(a), a + kPosition);
}

TEST_F(DropsTest, TakingCountsEachCopyOnceAndClearsItsWear) {
  Guest_WriteI32(record_ + 0x80, 9);
  Guest_WriteI32(record_ + 0x84, 8);
  Guest_WriteI32(record_ + 0x88, 7);
  const GuestAddr a = AddAt(0, 0, 0);
  const GuestAddr copy = Drops_Take(a);
  EXPECT_EQ(copy, Guest_ReadU32(a + kRecord));
  EXPECT_EQ(Guest_ReadI16(state_ + 0x846), 1);
  EXPECT_EQ(Guest_ReadI32(copy + 0x80) + Guest_ReadI32(copy + 0x84) + Guest_ReadI32(copy + 0x88), 0);
  Drops_Take(a);
  EXPECT_EQ(Guest_ReadI16(state_ + 0x846), 1);
  // A sword counted before it was dropped is not counted again.
  const GuestAddr b = AddAt(0, 0, 0, copy);
  Drops_Take(b);
  EXPECT_EQ(Guest_ReadI16(state_ + 0x846), 1);
}

TEST_F(DropsTest, ChangingMapHidesAndShowsByTheMapLeft) {
  const GuestAddr outdoors = AddAt(0, 0, 0);
  Drops_ChangeMap(db_, 20, 3);  // into interior 20, leaving map 3
  EXPECT_EQ(Guest_ReadI16(outdoors + kShown), 0);
  EXPECT_EQ(Guest_ReadI16(outdoors + kMapTag), 3);
  const GuestAddr indoors = AddAt(1, 0, 0);
  // A hidden drop does not move, nor fall.
  const float y = Y(outdoors);
  Drops_Update(db_, 0);
  EXPECT_EQ(Y(outdoors), y);

  Drops_ChangeMap(db_, 3, 20);  // back out
  EXPECT_EQ(Guest_ReadI16(outdoors + kShown), 1);
  EXPECT_EQ(Guest_ReadI16(outdoors + kMapTag), 3);
  EXPECT_EQ(Guest_ReadI16(indoors + kShown), 0);
  EXPECT_EQ(Guest_ReadI16(indoors + kMapTag), 20);
  Drops_ChangeMap(db_, 20, 3);
  EXPECT_EQ(Guest_ReadI16(outdoors + kShown), 0);
  EXPECT_EQ(Guest_ReadI16(indoors + kShown), 1);
}

TEST_F(DropsTest, OnlyDropsByCharactersAreTraced) {
  ScopedEnv env;
  env.Set("QMR_TRACE_DROPS", "1");
  CaptureOutput out;
  Drops_Add(db_, model_, record_, Matrix(1.5f, 2.0f, -3.25f));
  Drops_Add(db_, 0, record_, matrix_);
  Drops_Add(db_, model_, 0, matrix_);
  EXPECT_EQ(Drops_AddSword(db_, record_, matrix_), 1);
  EXPECT_EQ(out.out(), "[swords] one dropped at 1.50 2.00 -3.25\n");
  EXPECT_EQ(Drops().size(), 2u);
  env.Unset("QMR_TRACE_DROPS");
  Drops_Add(db_, model_, record_, matrix_);
  EXPECT_EQ(out.out(), "[swords] one dropped at 1.50 2.00 -3.25\n");
}

// A heap that can give the drop but not its record copy makes nothing: a
// drop without a copy would later be read as a record at address 0.
TEST_F(DropsTest, NoDropWithoutRoomForItsRecordCopy) {
  const GuestAddr hole = Guest_Addr(Guest_Alloc(kSize));
  std::vector<GuestAddr> taken;
  {
    CaptureOutput quiet;
    taken = ExhaustGuestHeap();
    Guest_Free(Guest_Ptr(hole));
    const GuestHeapReport before = WalkGuestHeap();
    EXPECT_EQ(Drops_Make(model_, record_, matrix_), 0u);
    EXPECT_EQ(Drops_AddSword(db_, record_, matrix_), 0);
    EXPECT_TRUE(GuestHeapUnchangedSince(before));
  }
  ReleaseGuestHeap(taken);
  EXPECT_TRUE(Drops().empty());
}

// A record whose model id names no model leaves no drop, so that the caller
// keeps the sword.
TEST_F(DropsTest, ASwordWithoutAModelIsNotDropped) {
  const GuestHeapReport before = WalkGuestHeap();
  for (std::int32_t id : {1, -1, 0x7fff}) {
    Guest_WriteI32(record_ + sword::kModelId, id);
    EXPECT_EQ(Drops_AddSword(db_, record_, matrix_), 0) << id;
  }
  EXPECT_TRUE(Drops().empty());
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  Guest_WriteI32(record_ + sword::kModelId, 0);
  EXPECT_EQ(Drops_AddSword(db_, record_, matrix_), 1);
  EXPECT_EQ(Drops().size(), 1u);
}

TEST_F(DropsTest, ClearingFreesEveryDropAndItsCopy) {
  const GuestHeapReport before = WalkGuestHeap();
  Drops_Add(db_, model_, record_, matrix_);
  Drops_Add(db_, model_, Record(0), matrix_);
  Drops_Clear(db_);
  EXPECT_TRUE(Drops().empty());
  const GuestHeapReport after = WalkGuestHeap();
  EXPECT_EQ(after.live_blocks, before.live_blocks + 1);  // the second record
}

}  // namespace
