#include "game/chara/item_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/chara/technique.h"
#include "game/ui/hud.h"
#include "game/world/drops.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"
#include "support/recording_font.h"

namespace {

using namespace qmr::test;

std::vector<std::int32_t> g_sounds;

// Two kinds: kind 0 has a technique list and an attack table, kind 1 none.
ItemDbSpec SmallSpec() {
  ItemDbSpec s;
  s.packs = {"sword/pack0.bin", std::string(16, 'p')};
  s.textures = {"tex/a.tm2", "tex/b.tm2", ""};
  s.models = {ModelEntry({.texture = 2, .pack = 1, .value8 = 7, .value10 = 9, .parts = {0, -1, 1, 5}}),
              ModelEntry({.texture = 0, .pack = 0})};
  s.parts = {std::string(96, 'a'), std::string(96, 'b')};
  s.templates = {SwordTemplate({.name = u"Kiri", .attack = 40, .stage = 3, .model_id = 1, .kind = 0}),
                 SwordTemplate({.name = u"Bare", .attack = 10, .kind = 1}),
                 SwordTemplate({.name = u"Far", .kind = 9})};
  s.attack_tables = {AttackTableBlock({{.action = 5, .key = 1, .children = {1, 2}}, {.action = 6}, {.action = 7, .children = {0}}}),
                     ""};
  s.technique_lists = {TechniqueListBlock({{.trigger = 1, .rank = 1},
                                           {.trigger = 0, .unlock = 0, .rank = 0},
                                           {.trigger = 0, .unlock = 3, .rank = 2},
                                           {.trigger = 2, .rank = 3}}),
                       ""};
  return s;
}

class ItemDbTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Tech_Forget();
    Host_ResetRand();
    g_sounds.clear();
    sound_.on_call = [](const SoundCall& c) {
      if (c.name == "play_se") g_sounds.push_back(static_cast<std::int32_t>(c.args[0]));
    };
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    record_ = Guest_Addr(Guest_Alloc(kSwordRecordSize));
  }
  void TearDown() override {
    ItemDb_Release();
    Tech_ReleaseAll(0);
    Tech_Forget();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }
  GuestAddr Build(const std::string& asset) {
    return ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  }
  GuestAddr Small() {
    db_ = Build(ItemDbAsset(SmallSpec()));
    return db_;
  }
  std::uint8_t Flag(int i) const { return Guest_ReadU8(record_ + sword::kTechFlags + static_cast<GuestAddr>(i)); }
  std::vector<int> Flags(int n) const {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(Flag(i));
    return out;
  }
  void ClearRecord() { std::memset(Guest_Ptr(record_), 0, kSwordRecordSize); }

  GuestAddr state_ = 0, record_ = 0, db_ = 0;
  SoundRecorder sound_;
  RecordingFont font_;
  std::optional<GameArchive> archive_;
};

TEST_F(ItemDbTest, LoadsTheSevenSectionsAndRelocatesTheBlocks) {
  const GuestAddr db = Small();
  ASSERT_NE(db, 0u);
  EXPECT_EQ(Guest_ReadI32(db + item_db::kCurrentModel), -1);
  // Section 1: copied as they stand, each in a block of its own.
  ASSERT_EQ(Guest_ReadI32(db + item_db::kPackCount), 2);
  const GuestAddr packs = Guest_ReadU32(db + item_db::kPacks);
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(packs))), "sword/pack0.bin");
  EXPECT_EQ(std::string(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(packs + 4)))), std::string(16, 'p'));
  // Section 2: strings with a NUL added.
  ASSERT_EQ(Guest_ReadI32(db + item_db::kTextureCount), 3);
  const GuestAddr textures = Guest_ReadU32(db + item_db::kTextures);
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(textures + 4))), "tex/b.tm2");
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(textures + 8))), "");
  EXPECT_EQ(ItemDb_ModelEntryCount(), 2);
  EXPECT_EQ(ItemDb_PartCount(), 2);
  ASSERT_EQ(Guest_ReadI32(db + item_db::kTemplateCount), 3);
  EXPECT_EQ(GuestText(ItemDb_GetSwordTemplate(db, 1)), u"Bare");
  EXPECT_EQ(ItemDb_GetSwordTemplate(db, 3), 0u);
  EXPECT_EQ(ItemDb_GetSwordTemplate(db, -1), 0u);

  // Attack table: the count word reads 0, node links and child arrays are
  // addresses; a node without children keeps 0.
  const GuestAddr table = ItemDb_GetAttackTable(db, 0);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(Guest_ReadU32(table), 0u);
  EXPECT_EQ(Guest_ReadI32(table + 4), 1);
  EXPECT_EQ(Guest_ReadU32(table + 16), table + 60);
  EXPECT_EQ(Guest_ReadU32(table + 36), 0u);
  EXPECT_EQ(Guest_ReadU32(table + 56), table + 68);
  EXPECT_EQ(Guest_ReadU32(table + 60), table + 20);
  EXPECT_EQ(Guest_ReadU32(table + 64), table + 40);
  EXPECT_EQ(Guest_ReadU32(table + 68), table + 0);  // zeros too
  EXPECT_EQ(ItemDb_GetAttackTable(db, 1), 0u);
  EXPECT_EQ(ItemDb_GetAttackTable(db, 2), 0u);

  const GuestAddr list = ItemDb_GetTechniqueList(db, 0);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(Guest_ReadI32(list), 4);
  EXPECT_EQ(Guest_ReadU32(list + 4), list + 8);
  EXPECT_EQ(ItemDb_GetTechniqueList(db, 1), 0u);
  EXPECT_EQ(ItemDb_GetTechniqueList(db, -1), 0u);

  // Release frees everything and clears the word, the swords lying on the
  // ground (each a drop and its copy of the sword's record) among it.
  Guest_WriteU32(kItemDbWord, db);
  const GuestAddr model = ItemDb_GetSwordModel(db, 0, 0);
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(64));
  for (int i = 0; i < 2; ++i) Drops_Add(db, model, record_, matrix);
  Guest_Free(Guest_Ptr(matrix));
  ASSERT_EQ(Guest_ReadI32(db + item_db::kDrops), 2);
  ItemDb_Release();
  db_ = 0;
  EXPECT_EQ(Guest_ReadU32(kItemDbWord), 0u);
  const GuestHeapReport report = WalkGuestHeap();
  EXPECT_EQ(report.live_blocks, 2u);  // the game state and the record
}

TEST_F(ItemDbTest, GetReadsAsset62OnceAndAlwaysGivesADatabase) {
  ArchiveWriter w;
  w.Add("Us/item/62.bin", ItemDbAsset(SmallSpec()));
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(w));
  archive_->NameAsset(62, "item/62.bin");
  const GuestAddr db = ItemDb_Get();
  ASSERT_NE(db, 0u);
  EXPECT_EQ(Guest_ReadU32(kItemDbWord), db);
  EXPECT_EQ(ItemDb_Get(), db);
  EXPECT_EQ(Guest_ReadI32(db + 0x8c), 3);
  // Asked again: the same database, not a second one.
  EXPECT_EQ(ItemDb_Get(), db);
  ItemDb_Release();
  ItemDb_Release();  // with none it only clears the word
  EXPECT_EQ(Guest_ReadU32(kItemDbWord), 0u);

  // Without the asset: an empty database and one line about it.
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(ArchiveWriter{}));
  CaptureOutput capture;
  const GuestAddr empty = ItemDb_Get();
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(Guest_ReadI32(empty + item_db::kTemplateCount), 0);
  EXPECT_EQ(ItemDb_GetSword(empty, 0, record_), 0);
  EXPECT_NE(capture.out().find("[chara] asset 62 is damaged: 0 of its 7 sections read\n"), std::string::npos);
}

TEST_F(ItemDbTest, AnAssetCutAtEveryLengthKeepsTheWholeSections) {
  const std::string asset = ItemDbAsset(SmallSpec());
  const std::vector<std::size_t> sections = ItemDbSectionOffsets(asset);
  ASSERT_EQ(sections.size(), 7u);
  const GuestHeapReport before = WalkGuestHeap();
  for (std::size_t cut = 0; cut <= asset.size(); ++cut) {
    // Exactly the bytes left, so a read past them is caught.
    std::vector<std::uint8_t> bytes(asset.begin(), asset.begin() + static_cast<std::ptrdiff_t>(cut));
    CaptureOutput capture;
    const GuestAddr db = ItemDb_Build(bytes.data(), bytes.size());
    ASSERT_NE(db, 0u) << cut;
    const bool whole = cut == asset.size();
    EXPECT_EQ(capture.out().empty(), whole) << cut;
    // A section is there when its body ends inside the cut.
    auto kept = [&](int s) { return s + 1 < 7 ? sections[static_cast<std::size_t>(s) + 1] <= cut : whole; };
    EXPECT_EQ(Guest_ReadI32(db + item_db::kPackCount), kept(0) ? 2 : 0) << cut;
    EXPECT_EQ(Guest_ReadI32(db + item_db::kTextureCount), kept(1) ? 3 : 0) << cut;
    EXPECT_EQ(ItemDb_ModelEntryCount(), kept(2) ? 2 : 0) << cut;
    EXPECT_EQ(ItemDb_PartCount(), kept(3) ? 2 : 0) << cut;
    EXPECT_EQ(Guest_ReadI32(db + item_db::kTemplateCount), kept(4) ? 3 : 0) << cut;
    EXPECT_EQ(Guest_ReadI32(db + item_db::kAttackCount), kept(5) ? 2 : 0) << cut;
    EXPECT_EQ(Guest_ReadI32(db + item_db::kTechListCount), kept(6) ? 2 : 0) << cut;
    EXPECT_EQ(ItemDb_GetSword(db, 0, record_), kept(4) ? 1 : 0) << cut;
    ItemDb_GetSwordModel(db, 0, 1);
    ItemDb_LearnRandomTechnique(db, record_, 3);
    ItemDb_Free(db);
    ASSERT_TRUE(GuestHeapUnchangedSince(before)) << cut;
  }
}

TEST_F(ItemDbTest, DamagedCountsAndSizesEmptyTheirSectionOnly) {
  struct Case {
    const char* what;
    int section;
    std::size_t at;  // offset from the section's size word
    std::uint32_t value;
    int whole;  // sections read
  };
  const Case cases[] = {
      {"pack length negative", 0, 8, 0x80, 6},
      {"pack count huge", 0, 4, 0x7fffffff, 6},
      {"texture length past the section", 1, 8, 1000, 6},
      {"model count negative", 2, 6, 0xffff, 6},
      {"part count past the section", 3, 8, 3, 6},
      {"template count negative", 4, 8, 0xffffffff, 6},
      {"attack block past the section", 5, 12, 0x10000, 6},
      {"technique count past its block", 6, 12, 1000, 6},
      {"technique entries past their block", 6, 16, 1000, 6},
      {"technique entry offset negative", 6, 16, 0xfffffff0, 6},
      {"a section size past the end", 3, 0, 0x7ffffff0, 3},
      {"a section size negative", 1, 0, 0xfffffff0, 1},
  };
  for (const Case& c : cases) {
    std::string asset = ItemDbAsset(SmallSpec());
    const std::size_t at = ItemDbSectionOffsets(asset)[static_cast<std::size_t>(c.section)] + c.at;
    if (c.section == 2 && c.at == 6) {
      asset[at] = static_cast<char>(c.value & 0xff);
      asset[at + 1] = static_cast<char>(c.value >> 8);
    } else {
      std::memcpy(asset.data() + at, &c.value, 4);
    }
    const GuestHeapReport before = WalkGuestHeap();
    CaptureOutput capture;
    const GuestAddr db = Build(asset);
    ASSERT_NE(db, 0u) << c.what;
    EXPECT_EQ(capture.out(), "[chara] asset 62 is damaged: " + std::to_string(c.whole) + " of its 7 sections read\n")
        << c.what;
    if (c.whole == 6) {
      // The other sections are all there.
      EXPECT_EQ(Guest_ReadI32(db + item_db::kTemplateCount), c.section == 4 ? 0 : 3) << c.what;
      EXPECT_EQ(Guest_ReadI32(db + item_db::kTechListCount), c.section == 6 ? 0 : 2) << c.what;
      EXPECT_EQ(Guest_ReadI32(db + item_db::kPackCount), c.section == 0 ? 0 : 2) << c.what;
    }
    ItemDb_Free(db);
    EXPECT_TRUE(GuestHeapUnchangedSince(before)) << c.what;
  }
}

TEST_F(ItemDbTest, AttackTableRelocationStaysInsideItsBlock) {
  // A node count far larger than the block, and a block whose length is no
  // multiple of 4: only whole words inside it are touched.
  std::string claims(32, '\0');
  const std::uint32_t count = 0x7fffffff, link = 8;
  std::memcpy(claims.data(), &count, 4);
  std::memcpy(claims.data() + 16, &link, 4);
  std::string ragged(30, '\0');
  const std::uint32_t one = 1, word = 4;
  std::memcpy(ragged.data(), &one, 4);
  std::memcpy(ragged.data() + 20, &word, 4);
  ItemDbSpec spec = SmallSpec();
  spec.attack_tables = {claims, ragged, std::string(3, '\x05')};
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr db = Build(ItemDbAsset(spec));
  ASSERT_EQ(Guest_ReadI32(db + item_db::kAttackCount), 3);
  const GuestAddr a = ItemDb_GetAttackTable(db, 0);
  EXPECT_EQ(Guest_ReadU32(a), 0u);
  EXPECT_EQ(Guest_ReadU32(a + 16), a + 8);
  EXPECT_EQ(Guest_ReadU32(a + 28), 0u);  // no trailing words: the nodes cover the block
  const GuestAddr b = ItemDb_GetAttackTable(db, 1);
  EXPECT_EQ(Guest_ReadU32(b + 20), b + 4);
  EXPECT_EQ(Guest_ReadU16(b + 28), 0u);  // the last two bytes are no word
  EXPECT_EQ(Guest_ReadU8(ItemDb_GetAttackTable(db, 2)), 5u);
  EXPECT_TRUE(GuestHeapIntact());
  ItemDb_Free(db);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(ItemDbTest, NewSwordsKnowTheirBaseTechniques) {
  const GuestAddr db = Small();
  // Kind 0: entry 1 is known from the start and unlocks entry 0 before it;
  // entry 2 unlocks entry 3.
  Guest_WriteU32(record_ + 212, 0xabababab);
  ASSERT_EQ(ItemDb_GetSword(db, 0, record_), 1);
  EXPECT_EQ(GuestText(record_), u"Kiri");
  EXPECT_EQ(Guest_ReadI32(record_ + sword::kAttack), 40);
  EXPECT_EQ(Flags(5), (std::vector<int>{2, 1, 1, 2, 0}));
  EXPECT_EQ(Guest_ReadU32(record_ + 212), 0xababababu);  // the record's other bytes as they were

  // Every technique: entry 0 is learnt when reached, then made available
  // again by entry 1; entry 3, available by then, stays so.
  ClearRecord();
  ASSERT_EQ(ItemDb_GetSwordAllTechniques(db, 0, record_), 1);
  EXPECT_EQ(Flags(5), (std::vector<int>{2, 1, 1, 2, 0}));

  // A kind without a list, or without a stored one: flags stay 0.
  for (int n : {1, 2}) {
    ClearRecord();
    EXPECT_EQ(ItemDb_GetSword(db, n, record_), 1);
    EXPECT_EQ(Flags(64), std::vector<int>(64, 0));
  }
  EXPECT_EQ(ItemDb_GetSword(db, 3, record_), 0);
  EXPECT_EQ(ItemDb_GetSword(db, -1, record_), 0);
}

TEST_F(ItemDbTest, OnlyTheSixtyFourFlagBytesAreEverWritten) {
  // 70 techniques known from the start; entry 5 unlocks 66, entry 6 -7.
  std::vector<TechEntrySpec> entries(70);
  entries[5].unlock = 66;
  entries[6].unlock = -7;
  ItemDbSpec spec = SmallSpec();
  spec.technique_lists = {TechniqueListBlock(entries)};
  const GuestAddr db = Build(ItemDbAsset(spec));
  std::memset(Guest_Ptr(record_ + 208), 0xcd, 48);
  ASSERT_EQ(ItemDb_GetSwordAllTechniques(db, 0, record_), 1);
  EXPECT_EQ(Flags(64), std::vector<int>(64, 1));
  for (GuestAddr i = 208; i < 256; ++i) EXPECT_EQ(Guest_ReadU8(record_ + i), 0xcd) << i;
  EXPECT_EQ(Guest_ReadU8(record_ + sword::kTechFlags - 1), 0u);
  ItemDb_Free(db);
}

TEST_F(ItemDbTest, TheSpreadDrawsAttackDefenseStageBAndA) {
  struct Case {
    std::int8_t difficulty;
    int burn;  // draws taken before the spread
    std::int32_t attack, defense, stage;
    std::uint16_t a, b;
    std::int32_t want_attack, want_defense, want_stage;
    std::uint16_t want_a, want_b;
    int draws;
  };
  const Case cases[] = {
      {2, 0, 100, 100, 3, 4, 5, 143, 93, 3, 4, 5, 2},      // attack and defense only
      {1, 0, 0, 0, 1, 4, 5, 3, 13, 1, 4, 4, 5},            // stage 1 losing 0 stays 1
      {1, 1, 0, 0, 1, 4, 5, 13, 12, 1, 4, 5, 5},           // stage 1 losing 1: 0 becomes 1
      {1, 1, 0, 0, 0, 4, 5, 13, 12, 5, 4, 5, 5},           // stage 0 losing 1 becomes 5
      {0, 9, 495, 0, 5, 4, 5, 500, 1, 3, 6, 5, 5},         // 495 + 9 stops at 500
      {0, 4, -495, 0, 5, 4, 5, -500, -2, 4, 6, 5, 5},      // -495 - 10 stops at -500
      {0, 0, 0, 0, 3, 0, 1, 3, -7, 1, 1, 15, 5},           // B of 1 losing 2 is 15; A 0 is 1
      {0, 0, 0, 0, 3, 10, 3, 3, -7, 1, 6, 1, 5},           // B of 3 losing 2 is 1; A held to B + 5
      {0, 0, 0, 0, 3, 25, 30, 3, -7, 1, 20, 15, 5},        // A above 20, B above 15
      {-1, 0, 0, 0, 3, 0, 1, 3, -7, 1, 1, 15, 5},          // a save's -1 counts as 0
      {7, 0, 100, 100, 3, 4, 5, 143, 93, 3, 4, 5, 2},      // and 7 as 2
      {0, 0, 2147483647, -2147483647 - 1, 3, 4, 5, 500, -500, 1, 4, 3, 5},  // from a save
  };
  const GuestAddr db = Small();
  for (const Case& c : cases) {
    Host_ResetRand();
    for (int i = 0; i < c.burn + c.draws; ++i) Host_Rand();
    const std::int32_t after = Host_Rand();
    Host_ResetRand();
    for (int i = 0; i < c.burn; ++i) Host_Rand();
    Guest_WriteI8(state_ + 261, c.difficulty);
    Guest_WriteI32(record_ + sword::kAttack, c.attack);
    Guest_WriteI32(record_ + sword::kDefense, c.defense);
    Guest_WriteI32(record_ + sword::kStage, c.stage);
    Guest_WriteU16(record_ + sword::kQualityA, c.a);
    Guest_WriteU16(record_ + sword::kQualityB, c.b);
    ItemDb_SpreadSword(db, record_);
    const std::string at = "difficulty " + std::to_string(c.difficulty) + " burn " + std::to_string(c.burn);
    EXPECT_EQ(Guest_ReadI32(record_ + sword::kAttack), c.want_attack) << at;
    EXPECT_EQ(Guest_ReadI32(record_ + sword::kDefense), c.want_defense) << at;
    EXPECT_EQ(Guest_ReadI32(record_ + sword::kStage), c.want_stage) << at;
    EXPECT_EQ(Guest_ReadU16(record_ + sword::kQualityA), c.want_a) << at;
    EXPECT_EQ(Guest_ReadU16(record_ + sword::kQualityB), c.want_b) << at;
    EXPECT_EQ(Host_Rand(), after) << at;  // exactly this many draws
  }
}

TEST_F(ItemDbTest, RandomLearningFallsBackToLowerRanks) {
  // Ranks 0, 2, 1, 0, 1; entry 1 unlocks 4.
  ItemDbSpec spec = SmallSpec();
  spec.technique_lists = {TechniqueListBlock(
      {{.rank = 0}, {.unlock = 4, .rank = 2}, {.rank = 1}, {.rank = 0}, {.rank = 1}})};
  const GuestAddr db = Build(ItemDbAsset(spec));
  Guest_WriteI32(record_ + sword::kKind, 0);
  // Rank 2: only entry 1; it makes 4 available.
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), 1);
  EXPECT_EQ(Flags(5), (std::vector<int>{0, 1, 0, 0, 2}));
  // Rank 2 again: rank 1 has entry 2 left (4 is available, not unlearnt).
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), 2);
  // Then only rank 0 is left: entries 0 and 3; the third draw is even.
  Host_ResetRand();
  Host_Rand();
  Host_Rand();
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), 0);
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), 3);
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), -1);
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, -1), -1);
  Guest_WriteI32(record_ + sword::kKind, 1);
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), -1);
  Guest_WriteI32(record_ + sword::kKind, 5);
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 2), -1);
  ItemDb_Free(db);
}

TEST_F(ItemDbTest, OfMoreThanSixtyFourCandidatesOnlyTheFirstSixtyFourAreDrawn) {
  ItemDbSpec spec = SmallSpec();
  spec.technique_lists = {TechniqueListBlock(std::vector<TechEntrySpec>(70))};
  const GuestAddr db = Build(ItemDbAsset(spec));
  // The fourth draw is 1191391529: 41 of 64 candidates (69 of 70).
  for (int i = 0; i < 3; ++i) Host_Rand();
  EXPECT_EQ(ItemDb_LearnRandomTechnique(db, record_, 0), 41);
  ItemDb_Free(db);
}

TEST_F(ItemDbTest, TheSecretTechniqueIsLearntWithItsNotice) {
  const GuestAddr db = Small();
  Guest_WriteI32(record_ + sword::kKind, 0);
  // Without technique tables: learnt, no notice.
  EXPECT_EQ(ItemDb_LearnSecretTechnique(db, record_, 0), 1);
  EXPECT_EQ(Flag(3), 1);
  EXPECT_TRUE(g_sounds.empty());
  EXPECT_EQ(ItemDb_LearnSecretTechnique(db, record_, 0), 0);  // none left
  Guest_WriteI32(record_ + sword::kKind, 1);
  EXPECT_EQ(ItemDb_LearnSecretTechnique(db, record_, 0), 0);

  // With them: the notice plays its sound (its text needs a loaded table).
  ClearRecord();
  Guest_WriteU32(kTechObjectWord, Tech_ResetTables());
  HudImage_WriteVtables();
  const GuestAddr hud = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
  Guest_WriteU32(kGuestHudManagerWord, hud);
  EXPECT_EQ(ItemDb_LearnSecretTechnique(db, record_, 1), 1);
  EXPECT_EQ(g_sounds, std::vector<std::int32_t>{39});
  EXPECT_EQ(Guest_ReadI32(hud + hud::kList), 0);  // no message listed
  Hud_Clear(hud);
}

TEST_F(ItemDbTest, SwordModelsAreMadeOncePerIdAndCheckTheirIds) {
  const GuestAddr db = Small();
  const GuestAddr m = ItemDb_GetSwordModel(db, 0, 0);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(Guest_ReadI32(db + item_db::kCurrentModel), -1);  // remember 0
  EXPECT_EQ(ItemDb_GetSwordModel(db, 0, 1), m);
  EXPECT_EQ(Guest_ReadI32(db + item_db::kCurrentModel), 0);
  EXPECT_EQ(Guest_ReadI32(db + item_db::kModelCache), 1);
  const GuestAddr entry = Guest_ReadU32(db + item_db::kModelEntries);
  EXPECT_EQ(Guest_ReadI16(m + sword_model::kId), 0);
  EXPECT_EQ(Guest_ReadI16(m + sword_model::kTexture), 2);
  EXPECT_EQ(Guest_ReadI16(m + sword_model::kPack), 1);
  EXPECT_EQ(Guest_ReadI16(m + sword_model::kValue8), 7);
  EXPECT_EQ(Guest_ReadI16(m + sword_model::kValue10), 9);
  EXPECT_EQ(Guest_ReadI32(m + sword_model::kLoadedA) & Guest_ReadI32(m + sword_model::kLoadedB), 1);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kHeldBones), entry + 24);
  EXPECT_EQ(Guest_ReadI16(Guest_ReadU32(m + sword_model::kHeldBones)), 10);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kBladeBones), entry + 52);
  EXPECT_EQ(Guest_ReadI32(m + 52), 0);
  // Parts 0, -1, 1 and 5 (there are two): the last names none.
  const GuestAddr parts = Guest_ReadU32(db + item_db::kParts);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kParts), parts);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kParts + 4), 0u);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kParts + 8), parts + 96);
  EXPECT_EQ(Guest_ReadU32(m + sword_model::kParts + 12), 0u);

  const GuestAddr other = ItemDb_GetSwordModel(db, 1, 0);
  EXPECT_NE(other, m);
  EXPECT_EQ(ItemDb_GetSwordModel(db, 1, 0), other);
  // Ids from a save that name no entry.
  for (std::int32_t id : {2, -1, 65536, 0x7fffffff}) EXPECT_EQ(ItemDb_GetSwordModel(db, id, 0), 0u) << id;
  EXPECT_EQ(Guest_ReadI32(db + item_db::kModelCache), 2);
}

TEST_F(ItemDbTest, ThePollFinishesTheTechniqueLoadOfTheSwordInHand) {
  ArchiveWriter w;
  w.Add("Us/tech/a.tec", TechFile({.records = {{.number = 1, .name = u"Cut"}}}));
  w.Add("Us/tech/list.bin", TechFileList({"tech/a.tec"}));
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(w));
  archive_->NameAsset(61, "tech/list.bin");
  Tech_Init();
  const GuestAddr obj = Guest_ReadU32(kTechObjectWord);
  const GuestAddr db = Small();
  // No sword in hand: nothing happens.
  for (int s = 0; s < 3; ++s) Guest_WriteI16(state_ + 378 + 2 * static_cast<GuestAddr>(s), -1);
  ASSERT_EQ(Tech_RequestLoad(obj, 0, 1), 2);
  EXPECT_EQ(ItemDb_PollTechniques(db), 1);
  EXPECT_EQ(Tech_GetState(obj, 1), 0);
  // Slot 1 in hand: its waiting table is finished.
  Guest_WriteI16(state_ + 378 + 2, 0);
  EXPECT_EQ(ItemDb_PollTechniques(db), 1);
  EXPECT_EQ(Tech_GetState(obj, 1), 1);
  EXPECT_EQ(Tech_GetTable(obj, 1)->techniques.count(1), 1u);
}

}  // namespace
