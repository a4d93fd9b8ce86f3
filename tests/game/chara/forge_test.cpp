/*
 * Tests the forge rules against a game state built in guest memory, with three sword records
 * placed at fixed strides. Each test supplies the appraisal asset 114, and the item asset 62 when
 * needed, through an in-memory archive. It then calls the Forge_* functions and checks the sword
 * fields and the six recorded changes that Forge_GetUpParam reports. SetUp and TearDown reset the
 * forge, technique and random state. That way no tables loaded by an earlier test survive, and the
 * Host_Rand sequence the random tests trace starts over.
 */
#include "game/chara/forge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"

namespace {

using namespace qmr::test;

class ForgeTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Dropping what the forge has loaded makes the next query read this test's archive.
    Forge_Forget();
    Tech_Forget();
    Host_ResetRand();
    // The forge finds the state through this guest word, so the block must be published before any
    // Forge_* call.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    // Only slots 0 to 2 exist; the tests below expect -1, 0 or an empty text for slots -1 and 3.
    for (std::int32_t s = 0; s < 3; ++s) SwordRecord_Init(Sword(s));
  }
  void TearDown() override {
    ItemDb_Release();
    Forge_Forget();
    Tech_Forget();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }
  // Slot records are 256 bytes apart from offset 384, so slot 2 sits at state_ + 896.
  GuestAddr Sword(std::int32_t slot) const { return state_ + 384 + 256 * static_cast<GuestAddr>(slot); }
  // An archive holding asset 114 (and asset 62 when given).
  void Assets(const std::string& appraisal, const std::string& items = {}) {
    ArchiveWriter w;
    w.Add("Us/smith/114.bin", appraisal);
    if (!items.empty()) w.Add("Us/item/62.bin", items);
    // Emplacing replaces any archive opened earlier in the same test.
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    // Assets are looked up by number, so each path is tied to its id after the archive opens.
    archive_->NameAsset(114, "smith/114.bin");
    if (!items.empty()) archive_->NameAsset(62, "item/62.bin");
  }
  // Indexes 0 to 3 follow attack, defense, quality A and quality B, and index 4 follows the
  // hardness step, as the checks below bear out.
  std::array<std::int32_t, 6> Changes() const {
    std::array<std::int32_t, 6> c{};
    for (int i = 0; i < 6; ++i) c[static_cast<std::size_t>(i)] = Forge_GetUpParam(i);
    return c;
  }
  void SetA(std::int32_t slot, std::uint16_t a, std::uint16_t b) {
    Guest_WriteU16(Sword(slot) + sword::kQualityA, a);
    Guest_WriteU16(Sword(slot) + sword::kQualityB, b);
  }
  void SetStage(std::int32_t slot, std::int32_t stage) { Guest_WriteI32(Sword(slot) + sword::kStage, stage); }

  GuestAddr state_ = 0;
  std::optional<GameArchive> archive_;
  SoundRecorder sound_;  // the forge's sounds are heard by nobody
};

TEST_F(ForgeTest, AppraisalFindsTheHighestThresholdMetFirstOfEquals) {
  Assets(AppraisalAsset({{u"Zero", 0, 0},
                         {u"Hundred", 0, 100},
                         {u"Other", 0, 100},
                         {u"Great", 0, 250},
                         {u"Guard", 1, 10},
                         {u"Fine", 2, 3},
                         {u"Killer", 3, 5},
                         {u"Worn", 4, 50},
                         {u"Known", 5, 7},
                         {u"Blank", 5, 8}},
                        {{7, u"Kiri"}, {8, u""}}));
  const GuestAddr s = Sword(1);
  Guest_WriteI32(s + sword::kAttack, 180);
  Guest_WriteI32(s + sword::kDefense, 9);
  SetA(1, 0, 3);
  Guest_WriteI32(s + 136, 5);
  Guest_WriteI32(s + 132, 49);
  PutGuestText(s, u"Kiri");
  // Against attack 180, thresholds 100 and 100 are the highest met, and the first of them (index
  // 1) wins. Defense 9 misses 10. Quality B 3 meets Fine (index 5), field 136 with value 5 meets
  // Killer (6), and field 132 with value 49 misses 50. For kind 5 the name Kiri is key 7 in the
  // names table, which picks the entry of threshold 7 (index 8).
  const std::int32_t want[6] = {1, -1, 5, 6, -1, 8};
  for (std::int32_t kind = 0; kind < 6; ++kind) EXPECT_EQ(Forge_JudgeParam(1, kind), want[kind]) << kind;
  PutGuestText(s, u"");
  EXPECT_EQ(Forge_JudgeParam(1, 5), 9);  // an empty name equals an empty text
  PutGuestText(s, u"Kir");
  EXPECT_EQ(Forge_JudgeParam(1, 5), -1);
  // Slots outside 0..2 and kinds outside 0..5 answer -1.
  for (const auto& [slot, kind] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {1, 6}, {1, -1}})
    EXPECT_EQ(Forge_JudgeParam(slot, kind), -1) << slot << " " << kind;

  // A query clears the last changes.
  SetStage(0, 2);
  // Hardness on stage 2 records change 4 as 1, which the following query then clears.
  Forge_Hardness(0);
  EXPECT_EQ(Forge_GetUpParam(4), 1);
  Forge_JudgeParam(1, 0);
  EXPECT_EQ(Changes(), (std::array<std::int32_t, 6>{}));
  // Indexes outside 0..5 read as 0 rather than failing.
  EXPECT_EQ(Forge_GetUpParam(6), 0);
  EXPECT_EQ(Forge_GetUpParam(-1), 0);

  EXPECT_EQ(GuestText(Forge_GetFirstName(3)), u"Great");
  // Entry indexes outside the ten entries give an empty text.
  for (std::int32_t n : {-1, 10, 1000}) EXPECT_EQ(GuestText(Forge_GetFirstName(n)), u"") << n;
}

TEST_F(ForgeTest, NamingAddsTheEntryTheTitleAndTheQualityRule) {
  // Entry fields run text, kind, threshold, attack, defense, quality, special.
  Assets(AppraisalAsset({{u"Shiden", 5, 0, 10, -600, 3, 1}, {u"Low", 0, 0, 0, 0, -5, 0}}, {}));
  const GuestAddr s = Sword(2);
  PutGuestText(s, std::u16string(40, u'n'));
  Guest_WriteI32(s + sword::kAttack, 495);
  Guest_WriteI32(s + sword::kDefense, -20);
  SetA(2, 4, 15);
  Forge_SetFirstName(2, 0);
  // Shiden and a space are put before the old name, and the result is cut to 43 characters: 7 +
  // 36. The next check finds the terminator at character 43.
  EXPECT_EQ(GuestText(s), u"Shiden " + std::u16string(36, u'n'));
  EXPECT_EQ(Guest_ReadU16(s + 2 * 43), 0u);
  // 495 + 10 = 505 is held to 500, and -20 - 600 = -620 is held to -500.
  EXPECT_EQ(Guest_ReadI32(s + sword::kAttack), 500);
  EXPECT_EQ(Guest_ReadI32(s + sword::kDefense), -500);
  EXPECT_EQ(Guest_ReadU16(s + sword::kQualityB), 15);  // 15 + 3 stays 15
  EXPECT_EQ(Guest_ReadI32(s + 140), 0);
  EXPECT_EQ(Changes(), (std::array<std::int32_t, 6>{5, -480, 0, 0, 0, 1}));

  struct Case {
    std::uint16_t b;
    std::uint16_t want;
  };
  // Low lowers quality B by 5. From 9 it reaches 4. From 5 it would reach 0 but is held at 1. From
  // 1 it ends at 15. Change 3 reports the new value minus the old, for example 15 - 1 = 14.
  for (const Case c : {Case{1, 15}, Case{5, 1}, Case{9, 4}}) {
    SetA(0, 0, c.b);
    Forge_SetFirstName(0, 1);
    EXPECT_EQ(Guest_ReadU16(Sword(0) + sword::kQualityB), c.want) << c.b;
    EXPECT_EQ(Forge_GetUpParam(3), c.want - c.b) << c.b;
  }
  // Each of the three namings put Low and a space before the name, which started empty.
  EXPECT_EQ(GuestText(Sword(0)), u"Low Low Low ");

  // Bad slots and indexes change nothing.
  const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(Guest_Ptr(state_)),
                                         static_cast<std::uint8_t*>(Guest_Ptr(state_)) + kGameStateSize);
  // Slots -1 and 3 are out of range, and so are entry indexes -1 and 2, since only two entries
  // exist.
  for (const auto& [slot, index] : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, 2}, {0, -1}})
    Forge_SetFirstName(slot, index);
  EXPECT_EQ(std::memcmp(before.data(), Guest_Ptr(state_), kGameStateSize), 0);
  EXPECT_EQ(GuestText(Forge_GetWeaponName(2)), u"Shiden " + std::u16string(36, u'n'));
  EXPECT_EQ(GuestText(Forge_GetWeaponName(-1)), u"");
  EXPECT_EQ(GuestText(Forge_GetWeaponName(3)), u"");
}

TEST_F(ForgeTest, Asset114IsReadAsFarAsItsRecordsFit) {
  // One entry text holds a NUL, and the names table repeats key 4.
  const std::string whole =
      AppraisalAsset({{std::u16string(u"ab\0cd", 5), 1, 2, 3, 4, 5, 6}, {u"x", 0, 9}}, {{4, u"four"}, {4, u"again"}, {5, u"five"}});
  const AppraisalTables t = Forge_ParseAppraisal(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0].text, u"ab");  // up to the NUL
  EXPECT_EQ((std::array<std::int32_t, 6>{t.entries[0].kind, t.entries[0].threshold, t.entries[0].attack,
                                         t.entries[0].defense, t.entries[0].quality, t.entries[0].special}),
            (std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t.names.size(), 2u);
  EXPECT_EQ(t.names.at(4), u"four");  // the first of a key stays

  // Every cut: records that fit, the last name text cut at the end.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const AppraisalTables c = Forge_ParseAppraisal(bytes.data(), bytes.size());
    EXPECT_LE(c.entries.size(), 2u) << cut;
    if (cut <= 15) {
      EXPECT_TRUE(c.entries.empty() && c.names.empty()) << cut;
    }
    if (cut == whole.size() - 2) {
      EXPECT_EQ(c.names.at(5), u"fiv") << cut;
    }
  }

  // A section-2 offset far past the end, and counts far above the records.
  std::string far = whole;
  // The first four bytes become the section-2 offset, and bytes 4 to 6 raise the counts.
  far[0] = far[1] = far[2] = far[3] = '\xff';
  far[4] = far[5] = far[6] = '\xff';
  const AppraisalTables f = Forge_ParseAppraisal(reinterpret_cast<const std::uint8_t*>(far.data()), far.size());
  ASSERT_GE(f.entries.size(), 2u);  // the name texts then read as records while they fit
  EXPECT_EQ(f.entries[1].text, u"x");
  EXPECT_TRUE(f.names.empty());

  // Missing asset: empty tables, queries answer -1 and names stay.
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(ArchiveWriter{}));
  // Without this the tables loaded earlier would still answer.
  Forge_Forget();
  PutGuestText(Sword(0), u"Kiri");
  EXPECT_EQ(Forge_JudgeParam(0, 0), -1);
  // With no entries, naming leaves the sword's name as it was.
  Forge_SetFirstName(0, 0);
  EXPECT_EQ(GuestText(Sword(0)), u"Kiri");
  EXPECT_EQ(GuestText(Forge_GetFirstName(0)), u"");
}

TEST_F(ForgeTest, HardnessQualityAndJudgeChecks) {
  struct Stage {
    std::int32_t stage, check, judge;
  };
  // Stage 0 gives 2 for both checks, and stages 1 and 5 give 0. Stage 6 gives 1 for hardness but 0
  // for judging until field 140 is set.
  for (const Stage c : {Stage{0, 2, 2}, Stage{1, 0, 0}, Stage{5, 0, 0}, Stage{6, 1, 0}}) {
    SetStage(0, c.stage);
    EXPECT_EQ(Forge_CheckHardness(0), c.check) << c.stage;
    EXPECT_EQ(Forge_CheckJudge(0), c.judge) << c.stage;
    EXPECT_EQ(Forge_GetKoudo(0), c.stage);
  }
  Guest_WriteI32(Sword(0) + 140, 3);
  EXPECT_EQ(Forge_CheckJudge(0), 1);
  struct Gap {
    std::uint16_t a, b;
    std::int32_t want;
  };
  // With b at 3: a 2 gives 1, a 3 and 7 give 2, and a 8 gives 0. With b 0, a 0xffff gives 0.
  for (const Gap g : {Gap{2, 3, 1}, Gap{3, 3, 2}, Gap{7, 3, 2}, Gap{8, 3, 0}, Gap{0xffff, 0, 0}}) {
    SetA(0, g.a, g.b);
    EXPECT_EQ(Forge_CheckQuality(0), g.want) << g.a << " " << g.b;
  }
  // Bad slots give -1 from every check, and 0 from the stage read and the secret.
  for (std::int32_t slot : {-1, 3}) {
    EXPECT_EQ(Forge_CheckHardness(slot), -1);
    EXPECT_EQ(Forge_CheckQuality(slot), -1);
    EXPECT_EQ(Forge_CheckSuccess(slot), -1);
    EXPECT_EQ(Forge_CheckJudge(slot), -1);
    EXPECT_EQ(Forge_Penalty(slot), -1);
    EXPECT_EQ(Forge_GetKoudo(slot), 0);
    EXPECT_EQ(Forge_SetWeaponSecret(slot), 0);
  }

  // Hardness: stages 1..4 rise; others change nothing, the changes kept.
  SetStage(1, 2);
  // Stage 2 rises to 3 and records the rise as change 4.
  Forge_Hardness(1);
  EXPECT_EQ(Forge_GetKoudo(1), 3);
  EXPECT_EQ(Changes(), (std::array<std::int32_t, 6>{0, 0, 0, 0, 1, 0}));
  SetA(1, 2, 4);
  Forge_Quality(1, 0, 1);
  const std::array<std::int32_t, 6> after = Changes();
  // Stages outside 1 to 4 leave both the stage and the changes from the quality step untouched.
  for (std::int32_t stage : {5, 0, -1}) {
    SetStage(1, stage);
    Forge_Hardness(1);
    EXPECT_EQ(Forge_GetKoudo(1), stage);
    EXPECT_EQ(Changes(), after);
  }
}

TEST_F(ForgeTest, SuccessCountsAttemptsAndDrawsAgainstTheTable) {
  const std::int32_t percent[5] = {50, 33, 34, 0, 100};
  // Five success percents, read by the forge from this guest table.
  for (int i = 0; i < 5; ++i) Guest_WriteI32(kGuestForgeSuccessTable + 4 * static_cast<GuestAddr>(i), percent[i]);
  // The first draw is 33 (mod 100).
  struct Case {
    std::uint16_t a, b;
    std::int32_t want;
    std::int16_t attempts;
  };
  // The gap a - b picks the percent, and the draw 33 succeeds only when below it. Gap 0 (50) gives
  // 2, gap 1 (33) gives 0, gap 2 (34) gives 2, gap 3 (0) gives 0, gap 4 (100) gives 2, and gap 6,
  // past the table, gives 0. With a below b the result is 1 and nothing is drawn, so the attempt
  // counter at 2144 stays 0.
  const Case cases[] = {{1, 2, 1, 0}, {3, 3, 2, 1}, {4, 3, 0, 1}, {5, 3, 2, 1}, {6, 3, 0, 1}, {7, 3, 2, 1}, {9, 3, 0, 1}};
  for (const Case& c : cases) {
    Host_ResetRand();
    Guest_WriteI16(state_ + 2144, 0);
    SetA(2, c.a, c.b);
    EXPECT_EQ(Forge_CheckSuccess(2), c.want) << c.a;
    EXPECT_EQ(Guest_ReadI16(state_ + 2144), c.attempts) << c.a;
  }
}

TEST_F(ForgeTest, PenaltiesByTheirDraw) {
  // Draws mod 3: 2, 0, 2, 2, 0, 0, 1.
  struct Case {
    int burn;
    std::int32_t stage;
    std::uint16_t b;
    std::int32_t want, want_stage;
    std::uint16_t want_b;
    std::int16_t broken;
  };
  const Case cases[] = {
      {0, 1, 5, 0, 0, 5, 1},    // stage 1 losing one breaks
      {0, 3, 5, 2, 2, 5, 0},    // stage 3 loses one
      {0, 0, 5, -1, 0, 5, 0},   // broken already
      {1, 4, 5, 0, 0, 5, 1},    // breaks outright
      {6, 4, 5, 1, 4, 4, 0},    // quality
      {6, 4, 0, 1, 4, 0, 0},    // quality 0 stays
      {6, 4, 20, 1, 4, 15, 0},  // held to 15
  };
  for (const Case& c : cases) {
    Host_ResetRand();
    // Skipping draws picks the penalty's draw. Burn 0 draws 2, which loses a stage; burn 1 draws
    // 0, which breaks the sword; burn 6 draws 1, which lowers quality.
    for (int i = 0; i < c.burn; ++i) Host_Rand();
    Guest_WriteI16(state_ + 2146, 0);
    SetStage(0, c.stage);
    SetA(0, 0, c.b);
    EXPECT_EQ(Forge_Penalty(0), c.want) << c.burn << " " << c.stage;
    EXPECT_EQ(Forge_GetKoudo(0), c.want_stage) << c.burn << " " << c.stage;
    EXPECT_EQ(Guest_ReadU16(Sword(0) + sword::kQualityB), c.want_b) << c.burn << " " << c.stage;
    // The counter at 2146 rises only when the sword breaks.
    EXPECT_EQ(Guest_ReadI16(state_ + 2146), c.broken) << c.burn << " " << c.stage;
  }
}

TEST_F(ForgeTest, QualityForgingTakesItsFourWays) {
  // Draws: 1481765933 (odd; %21 - 10 = 1; %3 = 2), 1085377743 (odd; %11 - 5
  // = 5; %3 = 0), 1270216262 (even).
  struct Case {
    std::int32_t way, fixed;
    std::int32_t attack, defense;
    std::int32_t want_attack, want_defense;
  };
  const Case cases[] = {
      {2, 1, 0, 0, 7, 7},     {2, 0, 0, 0, 5, 1},   {0, 1, 0, 0, 7, 0},      {1, 1, 0, 0, 0, 7},
      {0, 0, 0, 0, 5, -2},    {1, 0, 0, 0, -2, 5},  {2, 1, 498, -499, 500, -492}, {3, 1, 0, 0, 0, 7},
  };
  // With fixed 1 the raise is 7: to both stats for way 2, to attack for way 0, and to defense for
  // ways 1 and 3. Attack 498 stops at 500, so change 0 reports 2. Quality A always goes from 3 to
  // 4, so change 2 is 1.
  for (const Case& c : cases) {
    Host_ResetRand();
    SetStage(0, 1);
    Forge_Hardness(0);  // change 4 is kept
    SetA(0, 3, 4);
    Guest_WriteI32(Sword(0) + sword::kAttack, c.attack);
    Guest_WriteI32(Sword(0) + sword::kDefense, c.defense);
    Forge_Quality(0, c.way, c.fixed);
    const std::string at = "way " + std::to_string(c.way) + " fixed " + std::to_string(c.fixed);
    EXPECT_EQ(Guest_ReadI32(Sword(0) + sword::kAttack), c.want_attack) << at;
    EXPECT_EQ(Guest_ReadI32(Sword(0) + sword::kDefense), c.want_defense) << at;
    EXPECT_EQ(Guest_ReadU16(Sword(0) + sword::kQualityA), 4) << at;
    EXPECT_EQ(Changes(), (std::array<std::int32_t, 6>{c.want_attack - c.attack, c.want_defense - c.defense, 1, 0, 1, 0}))
        << at;
  }
  // Bad slots leave sword 0 untouched.
  Forge_Quality(3, 0, 1);
  Forge_Quality(-1, 0, 1);
  EXPECT_EQ(Guest_ReadU16(Sword(0) + sword::kQualityA), 4);
}

TEST_F(ForgeTest, TheSecretTechniqueOfTheSword) {
  ItemDbSpec spec;
  spec.templates = {SwordTemplate({.name = u"S", .kind = 0})};
  // Two technique entries with trigger 1, ranks 1 and 3, the second with unlock 0.
  spec.technique_lists = {TechniqueListBlock({{.trigger = 1, .rank = 1}, {.trigger = 1, .unlock = 0, .rank = 3}})};
  Assets(AppraisalAsset({}, {}), ItemDbAsset(spec));
  // Fills slot 1 from template 0 of the item database read from asset 62.
  ASSERT_EQ(ItemDb_GetSword(ItemDb_Get(), 0, Sword(1)), 1);
  EXPECT_EQ(Forge_SetWeaponSecret(1), 1);
  EXPECT_EQ(Guest_ReadU8(Sword(1) + sword::kTechFlags + 1), 1u);
  EXPECT_EQ(Guest_ReadU8(Sword(1) + sword::kTechFlags), 2u);
  // A second call on the same sword reports 0.
  EXPECT_EQ(Forge_SetWeaponSecret(1), 0);
}

}  // namespace
