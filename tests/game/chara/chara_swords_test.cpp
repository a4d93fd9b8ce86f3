/*
 * Tests the sword holder: wear lowering the stage (with a sound and shards), tally and kill caps,
 * learning techniques by trigger, by chain node or by index, resetting progress, ownership of
 * copied records, other characters leaving their sword, trails sampled in attack windows, and
 * placement on the hands or in the sheath. SetUp builds an effect manager, an archive with the
 * sword model files, an item database written to kItemDbWord, a holder with a stage-3 record, a
 * ten-bone skeleton and a status that points at it. Model, List and Body then build the guest
 * structures a test needs and install them on holder_. Drawn and Sampled turn drawn parts and
 * trail samples back into strings by reading bone positions. Sounds reach g_calls through the
 * recorder set up in SetUp.
 */
#include "game/chara/chara_swords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_player.h"
#include "game/world/effect_debris.h"
#include "game/world/effects.h"
#include "game/world/trail.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "native/object_model.h"
#include "support/body_builders.h"
#include "support/capture.h"
#include "support/effect_image.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"
#include "support/sword_drawing.h"
#include "support/world_frame.h"

namespace {

using qmr::test::CaptureOutput;

// The sounds played.
std::vector<std::string> g_calls;
// The glint effect's status word.
constexpr std::uint32_t kGlintStatus = 0x54;

// Zero-filled, so every word a test leaves unwritten reads as 0, such as a body's posture or the
// model words +52 and +56 that the shards test sets.
GuestAddr Block(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  std::memset(Guest_Ptr(a), 0, size);
  return a;
}

// A technique entry: trigger kind, cost, unlock.
struct Tech {
  // List writes each of these into a 16-byte entry at the tech_entry offsets; an entry's index in
  // the vector is the technique number that Flag reads.
  std::int32_t trigger, cost, unlock;
};

class Swords : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The swords state is reset again whenever the variable changes, so a test that sets
    // QMR_TRACE_HITS after SetUp gets its tracing.
    env_.Unset("QMR_TRACE_HITS").OnChange(&CharaSwords_ResetForTest);
    CharaSwords_ResetForTest();
    Trail_ResetForTest();
    ObjectModels_ResetForTest();
    g_calls.clear();
    // Only play_se calls are kept, as their first three arguments; a break sound with a status
    // shows as "sound 27 1 16383".
    sound_.on_call = [](const qmr::test::SoundCall& s) {
      if (s.name == "play_se")
        g_calls.push_back("sound " + std::to_string(s.args[0]) + " " + std::to_string(s.args[1]) + " " +
                          std::to_string(s.args[2]));
    };
    // The effect manager the shards and glints go to.
    manager_ = qmr::test::MakeEffectManager();
    // The item database whose model entry 0 names the sword models' pack.
    qmr::test::ArchiveWriter w;
    qmr::test::AddSwordModelFiles(w);
    // An ASSERT here ends SetUp early, which is why TearDown checks manager_ and db_ against 0
    // before using them.
    ASSERT_TRUE(archive_.Open(w));
    qmr::test::ItemDbSpec spec;
    qmr::test::UseSwordModelFiles(spec);
    spec.models = {qmr::test::ModelEntry({})};
    const std::string asset = qmr::test::ItemDbAsset(spec);
    db_ = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
    ASSERT_NE(db_, 0u);
    Guest_WriteU32(kItemDbWord, db_);
    // Starts the frame whose drawn sword parts Drawn() reads.
    qmr::test::BeginWorldFrame();

    // The record is set, not copied, so holder_ does not own it; the last ownership check relies
    // on CharaSwords_Clear leaving it in place.
    holder_ = CharaSwords_Ctor(Guest_Addr(Guest_Alloc(swords::kSize)));
    record_ = SwordRecord_Init(Block(kSwordRecordSize));
    Guest_WriteI32(record_ + sword::kStage, 3);
    CharaSwords_SetSword(holder_, record_);
    // Bones 0..9, each matrix the identity at (index, 0, 0).
    bones_ = Block(8);
    const GuestAddr array = Block(10 * bones::kBoneSize);
    for (std::uint32_t i = 0; i < 10; ++i) {
      const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(i), 0, 0, 1};
      std::memcpy(Guest_Ptr(array + bones::kBoneSize * i), m, sizeof m);
    }
    // Header layout: bone count at +0, array address at +4; with the translation row at floats
    // 12..14 each bone i sits at (i, 0, 0), so lround of x gives back the bone index.
    Guest_WriteI32(bones_, 10);
    Guest_WriteU32(bones_ + 4, array);
    status_ = Block(256);
    // Body stores this status, which is how the sword code reaches the fixture's skeleton.
    Guest_WriteU32(status_ + chara::kStatusBones, bones_);
  }
  void TearDown() override {
    // The effects are not run through their vtables here: forget them plainly.
    if (manager_ != 0) {
      // Glint, shard and trail blocks alike are freed and the list emptied, so no effect outlives
      // the test's guest memory.
      const GuestAddr list = manager_ + effects::kLive;
      for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
        Guest_Free(Guest_Ptr(GList_NodeValue(n)));
      GList_Clear(list);
    }
    if (db_ != 0) ItemDb_Free(db_);
    CharaSwords_ResetForTest();
    Trail_ResetForTest();
    ObjectModels_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  // Only live effects whose vtable matches are returned.
  std::vector<GuestAddr> Live(std::uint32_t vtable) const { return qmr::test::LiveEffects(manager_, vtable); }
  // The glints shown, by the status each is on.
  std::vector<GuestAddr> Glints() const {
    std::vector<GuestAddr> out;
    // Reads the status word each glint is on, so a test can check which character showed it.
    for (const GuestAddr g : Live(effects::kGlintVtable)) out.push_back(Guest_ReadU32(g + kGlintStatus));
    return out;
  }
  // The sword parts drawn since the last look: "held <slot> <bone>" or
  // "at <part> <bone> <1 with the part's bone, else 0>" (bone k lies at x = k).
  static std::vector<std::string> Drawn() {
    std::vector<std::string> out;
    for (const qmr::test::DrawnSwordPart& d : qmr::test::DrawnSwordParts()) {
      // The bone index comes from the x coordinate, since bone k lies at x = k.
      const std::string bone = std::to_string(std::lround(d.at[0]));
      const float lift = qmr::test::SwordPartBone(d.held, d.part);
      if (d.held) {
        out.push_back("held " + std::to_string(d.part) + " " + bone + (d.at[1] == lift ? "" : " without its bone"));
      } else {
        out.push_back("at " + std::to_string(d.part) + " " + bone + (d.at[1] == lift ? " 1" : d.at[1] == 0 ? " 0" : " ?"));
      }
    }
    // Restarting the frame means each call returns only the parts drawn since the previous call;
    // place() in the last test calls Drawn() first to throw away older parts.
    qmr::test::BeginWorldFrame();
    return out;
  }
  // The last sample a trail took: "matrix <part> <bone>", read from where the
  // part's points went (bone k lies at x = k, placed part q's bone lifts it).
  static std::string Sampled(GuestAddr t) {
    // kNextSample is the ring slot the next sample goes to among four, so the last one is three
    // slots on: next 0 gives slot 3, next 2 gives slot 1.
    const std::uint32_t last = (Guest_ReadU8(t + trail::kNextSample) + 3u) % 4u;
    // Each history slot is 32 bytes, and the part's point is read from its second half.
    const GuestAddr b = t + trail::kHistory + 32 * last + 16;
    std::string part = "?";
    for (std::int32_t q = 0; q < 4; ++q)
      if (Guest_ReadF32(b + 4) == qmr::test::SwordPartBone(false, q)) part = std::to_string(q);
    return "matrix " + part + " " + std::to_string(std::lround(Guest_ReadF32(b)));
  }

  // A model whose held slots 0..5 sit on bones 1..6 and blade parts 0..3 on
  // `blade` (a bone outside the set draws nothing); parts 0..3 all exist.
  GuestAddr Model(std::array<std::int16_t, 4> blade = {7, 8, 8, 9}) {
    const GuestAddr m = Block(item_db::kSwordModelSize);
    // Both loaded words are set; the trails test clears kLoadedB to show that a model no longer
    // loaded leaves the trails alone.
    Guest_WriteI32(m + sword_model::kLoadedA, 1);
    Guest_WriteI32(m + sword_model::kLoadedB, 1);
    const GuestAddr held = Block(12), parts = Block(8);
    // Held slot s goes on bone s + 1, which is why held(s) in the placement test expects bone s +
    // 1.
    for (std::uint32_t s = 0; s < 6; ++s) Guest_WriteI16(held + 2 * s, static_cast<std::int16_t>(s + 1));
    // With the default {7, 8, 8, 9}, parts 1 and 2 share bone 8, so trail samples of either read
    // as "matrix q 8".
    for (std::uint32_t p = 0; p < 4; ++p) Guest_WriteI16(parts + 2 * p, blade[p]);
    Guest_WriteU32(m + sword_model::kHeldBones, held);
    Guest_WriteU32(m + sword_model::kBladeBones, parts);
    for (std::uint32_t p = 0; p < 4; ++p) {
      const GuestAddr part = Block(item_db::kPartSize);
      const float a[4] = {0, 1, 0, 1}, b[4] = {0, 0, 0, 1};
      std::memcpy(Guest_Ptr(part + 48), a, 16);
      std::memcpy(Guest_Ptr(part + 32), b, 16);
      Guest_WriteU32(m + sword_model::kParts + 4 * p, part);
    }
    // The model is installed on holder_ as a side effect; a test that needs no model simply does
    // not call this.
    Guest_WriteU32(holder_ + swords::kModel, m);
    return m;
  }
  GuestAddr List(const std::vector<Tech>& techs) {
    // Layout read back by the sword code: count at +0, address of the 16-byte entries at +4.
    const GuestAddr list = Block(8), entries = Block(16 * static_cast<std::uint32_t>(techs.size()));
    for (std::uint32_t i = 0; i < techs.size(); ++i) {
      Guest_WriteI32(entries + 16 * i + tech_entry::kTrigger, techs[i].trigger);
      Guest_WriteI32(entries + 16 * i + tech_entry::kCost, techs[i].cost);
      Guest_WriteI32(entries + 16 * i + tech_entry::kUnlock, techs[i].unlock);
    }
    Guest_WriteI32(list, static_cast<std::int32_t>(techs.size()));
    Guest_WriteU32(list + 4, entries);
    Guest_WriteU32(holder_ + swords::kList, list);
    return list;
  }
  // A body whose running motion has an attack record with `part` and window
  // B over frames 2..6, at frame `frame`; act word `act`.
  GuestAddr Body(std::int32_t part, float frame, std::uint32_t act = 0) {
    const GuestAddr b = Block(body::kSize);
    const GuestAddr ref = Block(4), info = Block(0x1c), attack = Block(0x28), player = Block(64);
    // The attack record is reached through body, ref, info and info + 4; its +16 and +20 words
    // hold the window's first and last frames (2 and 6).
    Guest_WriteU32(b + body::kInfoRef, ref);
    Guest_WriteU32(ref, info);
    Guest_WriteU32(info + 4, attack);
    Guest_WriteI32(attack, part);
    Guest_WriteI32(attack + 16, 2);
    Guest_WriteI32(attack + 20, 6);
    Guest_WriteU32(b + body::kPlayer, player);
    // Frames 3.5 and 3.0 fall inside the window and 7.0 outside, as the trails test uses.
    Guest_WriteF32(player + motion::kShownFrame, frame);
    Guest_WriteU32(b + body::kStatus, status_);
    Guest_WriteU32(b + body::kAct, act);
    return b;
  }
  std::int32_t Stage() const { return Guest_ReadI32(record_ + sword::kStage); }
  std::int32_t Wear() const { return Guest_ReadI32(record_ + swords::kWear); }
  std::uint8_t Flag(std::uint32_t i) const { return Guest_ReadU8(record_ + sword::kTechFlags + i); }
  GuestAddr BoneMatrix(std::uint32_t i) const { return Guest_ReadU32(bones_ + 4) + bones::kBoneSize * i; }

  qmr::test::ScopedEnv env_;
  qmr::test::GameArchive archive_;
  GuestAddr holder_ = 0, record_ = 0, bones_ = 0, status_ = 0, manager_ = 0, db_ = 0;
  qmr::test::SoundRecorder sound_;
};

TEST_F(Swords, WearLowersTheStageAtItsLimitAndStopsAtBroken) {
  struct Case {
    std::int32_t stage, wear, amount, stage_after, wear_after, result;
    bool sound;
  };
  const Case cases[] = {
      {3, 1790, 20, 2, 0, 1, true},  // 1810 reaches 3 x 600
      {3, 1790, 9, 3, 1799, 0, false},
      {1, 590, 10, 0, 0, 2, true},  // broken
      {0, 0, 50, 0, 0, 0, false},   // a broken sword wears no more
      {2, 100, 0, 2, 100, 0, false},
  };
  // The record lives across cases, so each case rewrites stage and wear before calling.
  for (const Case& c : cases) {
    g_calls.clear();
    Guest_WriteI32(record_ + sword::kStage, c.stage);
    Guest_WriteI32(record_ + swords::kWear, c.wear);
    // The limit is stage × 600: stage 3 with 1790 + 20 = 1810 reaches 1800, drops to stage 2 and
    // resets wear; stage 1 with 590 + 10 = 600 drops to 0, broken, returning 2.
    EXPECT_EQ(Sword_AddWear(holder_, c.amount, status_), c.result) << c.stage << " " << c.wear;
    EXPECT_EQ(Stage(), c.stage_after);
    EXPECT_EQ(Wear(), c.wear_after);
    EXPECT_EQ(g_calls, c.sound ? std::vector<std::string>{"sound 27 1 16383"} : std::vector<std::string>{});
  }
  g_calls.clear();
  Guest_WriteI32(record_ + sword::kStage, 1);
  Guest_WriteI32(record_ + swords::kWear, 599);
  EXPECT_EQ(Sword_AddWear(holder_, 1, 0), 2);  // no status: unplaced sound
  EXPECT_EQ(g_calls, std::vector<std::string>{"sound 27 0 16383"});

  // Recovery: 5 a frame, never below 0, none once broken.
  Guest_WriteI32(record_ + swords::kWear, 30);
  // The call at 671 left the sword broken (stage 0), so no wear is recovered yet.
  Sword_RecoverWear(holder_);
  EXPECT_EQ(Wear(), 30);
  Guest_WriteI32(record_ + sword::kStage, 2);
  Sword_RecoverWear(holder_);
  EXPECT_EQ(Wear(), 25);
  Guest_WriteI32(record_ + swords::kWear, 3);
  Sword_RecoverWear(holder_);
  EXPECT_EQ(Wear(), 0);
  Guest_WriteI32(record_ + swords::kWear, 40);
  Sword_ResetWear(holder_);
  EXPECT_EQ(Wear(), 0);

  // Nothing without a record.
  CharaSwords_SetSword(holder_, 0);
  // Even a huge amount neither faults nor changes anything once the holder has no record.
  EXPECT_EQ(Sword_AddWear(holder_, 5000, status_), 0);
  Sword_RecoverWear(holder_);
  Sword_AddTally(holder_, 5);
}

TEST_F(Swords, ShardsFlyOnlyFromBonesTheSkeletonHas) {
  const GuestAddr m = Model({4, 40, 2, 3});  // blade part 1 names bone 40 of ten
  // With these words at 1, breaking throws shards.
  Guest_WriteU32(m + 52, 1);
  Guest_WriteU32(m + 56, 1);
  Guest_WriteI32(record_ + sword::kStage, 1);
  Guest_WriteI32(record_ + swords::kWear, 599);
  // Stage 1 at 599 plus 1 reaches 600 and breaks the sword, returning 2.
  EXPECT_EQ(Sword_AddWear(holder_, 1, status_), 2);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"sound 27 1 16383"}));
  // One burst of shards at bone 4, (4, 0, 0).
  EXPECT_EQ(Live(effects::kShardsVtable).size(), 1u);
  const std::vector<GuestAddr> shards = Live(effects::kShardVtable);
  ASSERT_FALSE(shards.empty());
  for (const GuestAddr shard : shards) {
    // The shard position words sit at +0x10..+0x18; all shards come from bone 4, so part 1's bone
    // 40, beyond the ten bones, adds none.
    EXPECT_EQ(Guest_ReadF32(shard + 0x10), 4.0f);
    EXPECT_EQ(Guest_ReadF32(shard + 0x14), 0.0f);
    EXPECT_EQ(Guest_ReadF32(shard + 0x18), 0.0f);
  }
  // Words +52 and +56 at 0 (as every model is made): no shards.
  Guest_WriteU32(m + 52, 0);
  Guest_WriteU32(m + 56, 0);
  Guest_WriteI32(record_ + sword::kStage, 1);
  g_calls.clear();
  // Counts every live effect, of any vtable, to show that breaking this time adds none.
  const std::size_t effects_before = qmr::test::LiveEffects(manager_).size();
  EXPECT_EQ(Sword_AddWear(holder_, 600, status_), 2);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(qmr::test::LiveEffects(manager_).size(), effects_before);
}

TEST_F(Swords, TallyAndKillsStopAt9999) {
  Guest_WriteI32(record_ + swords::kTally, 9990);
  Sword_AddTally(holder_, 20);
  EXPECT_EQ(Guest_ReadI32(record_ + swords::kTally), 9999);
  Sword_AddKills(holder_, 3);
  // 3 + 0x7fffffff is beyond int32 range, yet kills stay at 9999.
  Sword_AddKills(holder_, 0x7fffffff);
  EXPECT_EQ(Guest_ReadI32(record_ + swords::kKills), 9999);
}

TEST_F(Swords, OneTechniqueADrawnFrameAndUnlocksOnlyInsideTheList) {
  Model();
  const GuestAddr b = Body(0, 0.0f);
  // Index i is technique i. With a tally of 100, trigger 1 first picks index 1 (cost 10); index 4
  // (cost 500) stays out of reach.
  List({{0, 0, 3}, {1, 10, -1}, {1, 10, 70}, {5, 0, -1}, {1, 500, 2}});
  Guest_WriteI32(record_ + swords::kTally, 100);
  // The character argument is what the glint is put on, so Glints() reports status_.
  const GuestAddr chara = status_;
  EXPECT_EQ(Sword_LearnByTrigger(holder_, 1, chara), 1);
  EXPECT_EQ(Flag(1), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"sound 39 0 16383"}));
  EXPECT_EQ(Glints(), (std::vector<GuestAddr>{status_}));
  EXPECT_EQ(Sword_LearnByTrigger(holder_, 1, chara), 0);  // one a frame
  // Index 3 (trigger 5, cost 0) is affordable, yet refused because a technique was already learnt
  // this frame.
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 3, chara), 0);
  EXPECT_EQ(Flag(2), 0);

  CharaSwords_UpdateTrail(holder_, b);  // the next drawn frame
  // The next trigger-1 entry, index 2, is learnt; its unlock of 70 lies past the list's five
  // entries and sets nothing.
  EXPECT_EQ(Sword_LearnByTrigger(holder_, 1, chara), 1);
  EXPECT_EQ(Flag(2), 1);
  EXPECT_EQ(Guest_ReadU8(record_ + sword::kTechFlags + 70), 0);  // unlock 70: not a flag of this list
  for (std::uint32_t i = 5; i < 64; ++i) EXPECT_EQ(Flag(i), 0) << i;

  CharaSwords_UpdateTrail(holder_, b);
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 9, chara), 0);   // outside the list
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, -1, chara), 0);
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 1, chara), 0);   // known
  // A new frame has begun, so index 3 is learnt by number once the out-of-range, negative and
  // known numbers are turned down.
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 3, chara), 1);
  EXPECT_EQ(Flag(3), 1);
}

TEST_F(Swords, ATechniqueBeyondTheTallyTracesEveryTry) {
  env_.Set("QMR_TRACE_HITS", "1");
  List({{0, 0, -1}, {1, 500, -1}, {1, 20, -1}});
  Guest_WriteI32(record_ + swords::kTally, 120);
  CaptureOutput out;
  // Failed tries leave the frame's single learning open: both fail on cost and trace each time,
  // then technique 2 (cost 20 against a tally of 120) is learnt in the same frame.
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 1, 0), 0);
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 1, 0), 0);
  EXPECT_EQ(Sword_TryLearnTechnique(holder_, 2, 0), 1);
  EXPECT_EQ(Flag(1), 0);
  EXPECT_EQ(out.out(),
            "[hit] technique 1 wants a tally of 500 (have 120)\n"
            "[hit] technique 1 wants a tally of 500 (have 120)\n"
            "[hit] learnt technique 2 (cost 20, tally 120)\n");
  // Learnt without a character: no glint to show it on.
  EXPECT_EQ(g_calls.back(), "sound 39 0 16383");
  EXPECT_TRUE(Glints().empty());
}

TEST_F(Swords, ChainChildrenTeachTheirTechniquesOfTheKind) {
  // Tally 20: only index 2 of kind 3 is affordable, while index 1 (cost 50) is too dear.
  List({{0, 0, -1}, {3, 50, -1}, {3, 10, 0}, {7, 0, -1}});
  Guest_WriteI32(record_ + swords::kTally, 20);
  env_.Set("QMR_TRACE_HITS", "1");
  using qmr::test::MakeChainNode;
  // Children naming 9 (outside the list), 3 (another kind), 1 (too dear), 2.
  const GuestAddr node = MakeChainNode(0, 0, {0, 0, 0, 0},
                                       {MakeChainNode(0, 0, {9, 0, 0, 0}), MakeChainNode(0, 0, {3, 0, 0, 0}),
                                        MakeChainNode(0, 0, {1, 0, 0, 0}), MakeChainNode(0, 0, {2, 0, 0, 0})});
  CaptureOutput out;
  EXPECT_EQ(Sword_LearnTechnique(holder_, 3, 0, 0), 0);  // no node
  EXPECT_EQ(Sword_LearnTechnique(holder_, 3, node, 0), 1);
  EXPECT_EQ(Flag(1), 0);
  EXPECT_EQ(Flag(2), 1);
  // Children naming 9 (outside the list) and 3 (kind 7) leave no trace line; only the too-dear 1
  // and the learnt 2 print.
  EXPECT_EQ(out.out(),
            "[hit] technique 1 wants a tally of 50 (have 20)\n"
            "[hit] learnt technique 2 (cost 10, tally 20)\n");
  EXPECT_EQ(Sword_LearnTechnique(holder_, 7, node, 0), 0);
}

TEST_F(Swords, ResetProgressKeepsTheBaseTechniquesAndTheirUnlocks) {
  // Trigger-0 entries 0 and 3 are the base techniques; entry 0 unlocks 2.
  List({{0, 0, 2}, {1, 0, -1}, {4, 0, -1}, {0, 0, -1}});
  Guest_WriteI32(record_ + swords::kTally, 800);
  Guest_WriteI32(record_ + swords::kKills, 12);
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteU8(record_ + sword::kTechFlags + i, 1);
  Sword_ResetProgress(holder_);
  EXPECT_EQ(Guest_ReadI32(record_ + swords::kTally), 0);
  EXPECT_EQ(Guest_ReadI32(record_ + swords::kKills), 0);
  // The base flags stay 1, flag 1 is cleared, and flag 2 holds 2, the value entry 0's unlock
  // leaves even though entry 2 (trigger 4) is not a base technique.
  EXPECT_EQ((std::vector<int>{Flag(0), Flag(1), Flag(2), Flag(3)}), (std::vector<int>{1, 0, 2, 1}));
}

TEST_F(Swords, OwnedRecordsAreCopiedClearedAndFreed) {
  const auto before = qmr::test::WalkGuestHeap();
  const GuestAddr h = CharaSwords_Ctor(Guest_Addr(Guest_Alloc(swords::kSize)));
  Guest_WriteI32(record_ + swords::kTally, 77);
  const GuestAddr own = CharaSwords_CopySword(h, record_);
  ASSERT_NE(own, 0u);
  EXPECT_NE(own, record_);
  EXPECT_EQ(Guest_ReadI32(own + swords::kTally), 77);
  EXPECT_EQ(Guest_ReadI32(h + swords::kOwned), 1);
  // A second copy writes into the record the holder already owns rather than allocating another.
  EXPECT_EQ(CharaSwords_CopySword(h, record_), own);  // reused

  // Because the ownership mark survives Clear, the next CopySword allocates a fresh record, and
  // Dtor frees that one; the heap walk checks that nothing is left.
  CharaSwords_Clear(h);  // frees the copy, keeps the ownership mark
  EXPECT_EQ(Guest_ReadU32(h + swords::kRecord), 0u);
  EXPECT_EQ(Guest_ReadI32(h + swords::kOwned), 1);
  ASSERT_NE(CharaSwords_CopySword(h, record_), 0u);
  CharaSwords_Dtor(h, 1);
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));

  // A holder that does not own its record leaves it be.
  CharaSwords_Clear(holder_);
  EXPECT_EQ(Guest_ReadU32(holder_ + swords::kRecord), record_);
}

TEST_F(Swords, OtherCharactersLeaveTheirSwordOnlyWhenDownWithOne) {
  const GuestAddr chara = Block(chara::kOtherSize);
  const GuestAddr b = Block(body::kSize);
  Guest_WriteU32(chara + chara::kBody, b);
  const GuestAddr h = CharaSwords_Ctor(Block(swords::kSize));
  Guest_WriteU32(chara + chara::kSwords, h);
  Guest_WriteU32(b + body::kPosture, body::kDown);
  // Both are needed: the posture down and a record on the holder.
  EXPECT_EQ(CharaOther_SwordLeft(chara), 0);  // down, but no record
  ASSERT_NE(CharaSwords_CopySword(h, record_), 0u);
  EXPECT_EQ(CharaOther_SwordLeft(chara), 1);
  Guest_WriteU32(b + body::kPosture, 0);
  EXPECT_EQ(CharaOther_SwordLeft(chara), 0);

  // Its trails end with the sword.
  const GuestAddr manager = Block(effects::kManagerSize);
  // A fresh manager with an empty live list is put in the manager word before Trail_New, and its
  // list is cleared at the end.
  GList_Init(manager + effects::kLive);
  Guest_WriteU32(effects::kManagerWord, manager);
  const GuestAddr t = Trail_New();
  Guest_WriteU32(h + swords::kTrailA, t);
  Guest_WriteU32(h + swords::kTrailB, 0x123450);  // long gone: not touched
  EXPECT_EQ(CharaOther_SwordGone(chara), 0);
  // The trail's first word becomes 0 once it is ended.
  EXPECT_EQ(Guest_ReadI32(t), 0);
  EXPECT_EQ(Guest_ReadU32(h + swords::kRecord), 0u);
  EXPECT_EQ(Guest_ReadU32(h + swords::kTrailA), 0u);
  EXPECT_EQ(Guest_ReadU32(h + swords::kTrailB), 0u);
  GList_Clear(manager + effects::kLive);
}

using SwordTrails = Swords;

TEST_F(SwordTrails, BothBladePartsOfABrokenSwordTrailOnTheirOwnTrails) {
  Model();
  Guest_WriteI32(record_ + sword::kStage, 0);
  // Stage 0 and frame 3.5, inside the window 2..6: the two blade parts left on a broken sword each
  // sample onto their own trail, part 2 at bone 8 and part 3 at bone 9.
  const GuestAddr b = Body(256, 3.5f, 0x1000000);
  CharaSwords_UpdateTrail(holder_, b);
  const GuestAddr a = Guest_ReadU32(holder_ + swords::kTrailA), c = Guest_ReadU32(holder_ + swords::kTrailB);
  ASSERT_NE(a, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ((std::vector<std::string>{Sampled(a), Sampled(c)}), (std::vector<std::string>{"matrix 2 8", "matrix 3 9"}));
  EXPECT_EQ(Guest_ReadU8(a + trail::kMode), 2);
  EXPECT_EQ(Trail_Count(a), 2u);
  EXPECT_EQ(Trail_Count(c), 2u);

  // A gone trail is replaced; part 29 of a whole sword trails part 1 alone.
  Guest_WriteI32(record_ + sword::kStage, 2);
  // Destroying trail A leaves a dead address in the holder; the next update must notice it and
  // make a new one.
  Trail_Dtor(a, 0);
  const std::uint8_t c_samples = Guest_ReadU8(c + trail::kNextSample);
  CharaSwords_UpdateTrail(holder_, Body(29, 2.0f, 0x3000000));
  const GuestAddr a2 = Guest_ReadU32(holder_ + swords::kTrailA);
  EXPECT_NE(a2, a);
  EXPECT_TRUE(Trail_IsLive(a2));
  EXPECT_EQ(Guest_ReadU8(a2 + trail::kMode), 1);
  EXPECT_EQ(Sampled(a2), "matrix 1 8");
  // Trail B took no sample because the whole sword trails only one part.
  EXPECT_EQ(Guest_ReadU8(c + trail::kNextSample), c_samples);

  // Outside window B, or without a loaded model, nothing.
  const std::uint8_t a2_samples = Guest_ReadU8(a2 + trail::kNextSample);
  const std::size_t effects_before = qmr::test::LiveEffects(manager_).size();
  // Frame 7 is past the window's last frame 6, so nothing is sampled; with kLoadedB cleared, frame
  // 3 samples nothing either.
  CharaSwords_UpdateTrail(holder_, Body(0, 7.0f));
  Guest_WriteI32(Guest_ReadU32(holder_ + swords::kModel) + sword_model::kLoadedB, 0);
  CharaSwords_UpdateTrail(holder_, Body(0, 3.0f));
  EXPECT_EQ(Guest_ReadU8(a2 + trail::kNextSample), a2_samples);
  EXPECT_EQ(Guest_ReadU8(c + trail::kNextSample), c_samples);
  EXPECT_EQ(qmr::test::LiveEffects(manager_).size(), effects_before);
}

TEST_F(Swords, PlacedOnTheHandsWhenDrawnElseInTheSheath) {
  // Part 2's bone 40 is absent from the ten-bone skeleton, so that part is never drawn.
  Model({7, 8, 40, 9});  // blade part 2 names a bone the skeleton lacks
  const GuestAddr b = Body(0, 0.0f);
  // Throws away earlier drawn parts, sets the posture and act words, places the sword and returns
  // only what this placement drew.
  auto place = [&](std::uint32_t flags, std::uint32_t act) {
    Drawn();
    Guest_WriteU32(b + body::kPosture, flags);
    Guest_WriteU32(b + body::kAct, act);
    CharaSwords_Place(holder_, b);
    return Drawn();
  };
  auto held = [&](int s) { return "held " + std::to_string(s) + " " + std::to_string(s + 1); };
  auto at = [&](int p, std::uint32_t bone) { return "at " + std::to_string(p) + " " + std::to_string(bone) + " 1"; };
  // Drawn and not airborne: held slots 2 and 3 (bones 3 and 4) plus whole-sword parts 0 and 1;
  // part 3 belongs only to the broken sword.
  EXPECT_EQ(place(body::kSwordDrawn, 0), (std::vector<std::string>{held(2), held(3), at(0, 7), at(1, 8)}));
  EXPECT_EQ(place(0, 0), (std::vector<std::string>{held(0), held(1)}));
  EXPECT_EQ(place(body::kSwordDrawn, body::kActAirborne), (std::vector<std::string>{held(0), held(1)}));
  // With style 7 a drawn sword stays sheathed unless the act is a chain.
  Guest_WriteI32(record_ + sword::kStyle, 7);
  EXPECT_EQ(place(body::kSwordDrawn, 0), (std::vector<std::string>{held(0), held(1)}));
  EXPECT_EQ(place(body::kSwordDrawn, body::kActChain), (std::vector<std::string>{held(2), held(3), at(0, 7), at(1, 8)}));
  Guest_WriteI32(record_ + sword::kStage, 0);
  // Broken and drawn: part 3 alone on bone 9 replaces parts 0 and 1.
  EXPECT_EQ(place(body::kSwordDrawn, body::kActChain), (std::vector<std::string>{held(2), held(3), at(3, 9)}));
  // A broken sword is sheathed on slots 4 and 5 instead of 0 and 1.
  EXPECT_EQ(place(0, 0), (std::vector<std::string>{held(4), held(5)}));
  // A sword without a model is not drawn.
  Guest_WriteU32(holder_ + swords::kModel, 0);
  EXPECT_TRUE(place(body::kSwordDrawn, 0).empty());
}

}  // namespace
