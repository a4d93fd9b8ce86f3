/*
 * Tests the actor table: its one instance and the status records made on demand; the tables read
 * from archive assets 40 (character files), 41 (templates), 42 (names), 139 (motions) and 133
 * (fight rules); and model sets that share motions by reference count. A test builds an in-memory
 * archive with Assets, then calls Loaded (or ActorTable_Get alone for the motion and fight-rule
 * tables) and reads the guest records at fixed offsets. Asset bytes come from the builder helpers,
 * and the helpers below compare relocated copies and read guest strings. Malformed assets and
 * model data must leave whole records only and an intact heap, and releasing every model set must
 * hand back every block.
 */
#include "game/world/actor_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/chara/ai_table.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "support/actor_builders.h"
#include "support/archive_writer.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/motion_builders.h"

namespace {

using namespace qmr::test;

// A motion ending at `end_frame` whose root-move track holds one key and
// claims `claimed` keys in its count.
std::string Motion(std::int16_t end_frame, std::int16_t claimed = 1) {
  // A single VectorKey with a count that can claim more keys than it has, so the load has to cut
  // the count down.
  MotionSpec spec;
  spec.end_frame = end_frame;
  VectorTrack track;
  track.keys = {VectorKey{}};
  track.count = claimed;
  spec.root_move = track;
  return MotionBlob(spec);
}

// Whether the block at `motion` is `blob` relocated: the root-move track's
// offset turned into its address, every other byte as given.
bool RelocatedCopy(GuestAddr motion, const std::string& blob) {
  // The word at blob offset 8 is the root-move track's offset, and a relocated copy must hold
  // motion + offset there.
  std::uint32_t offset = 0;
  std::memcpy(&offset, blob.data() + 8, 4);
  // A null copy never matches.
  if (motion == 0 || Guest_ReadU32(motion + 8) != motion + offset) return false;
  std::string copy(static_cast<const char*>(Guest_Ptr(motion)), blob.size());
  // Puts the blob's original offset back so the rest can be compared byte for byte.
  copy.replace(8, 4, blob.substr(8, 4));
  return copy == blob;
}

class ActorTableTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
  }
  void TearDown() override { GuestMemoryTest::TearDown(); }
  // Opens an archive holding the given assets (absent ones are not named).
  void Assets(const std::vector<std::pair<std::uint32_t, std::string>>& assets) {
    ArchiveWriter w;
    for (const auto& [id, bytes] : assets) w.Add("Us/actor/" + std::to_string(id) + ".bin", bytes);
    // Replaces any earlier archive, so assets from an earlier call are no longer found.
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    // Files are stored under "Us/actor/<id>.bin" and the asset id is mapped to "actor/<id>.bin".
    for (const auto& [id, bytes] : assets) archive_->NameAsset(id, "actor/" + std::to_string(id) + ".bin");
  }
  GuestAddr Loaded() {
    const GuestAddr t = ActorTable_Get();
    // Level 0 reads the tables only when they have not been loaded yet.
    ActorTable_LoadTables(t, 0);
    return t;
  }
  // Address 0 gives "(none)" so an absent string differs from an empty one.
  static std::string Text(GuestAddr s) { return s ? std::string(static_cast<const char*>(Guest_Ptr(s))) : "(none)"; }
  // The string's length counts its terminator, so i + 1 < length stops before it, and a length of
  // 1 gives "".
  static std::u16string Name(GuestAddr record) {
    const GuestAddr rep = GString_Rep(record + 0xa0);
    std::u16string out;
    for (std::int32_t i = 0; i + 1 < GStringRep_Length(rep); ++i)
      out.push_back(Guest_ReadU16(GStringRep_Data(rep) + 2 * static_cast<std::uint32_t>(i)));
    return out;
  }
  // A guest list keeps its element count in its first word.
  static std::int32_t Count(GuestAddr list) { return Guest_ReadI32(list); }
  std::optional<GameArchive> archive_;
};

TEST_F(ActorTableTest, StatusRecordsAreMadeOnceWithTheirDefaults) {
  const GuestAddr t = ActorTable_Get();
  ASSERT_NE(t, 0u);
  // The table's address is kept in kActorTableWord, and later calls return the same table.
  EXPECT_EQ(Guest_ReadU32(kActorTableWord), t);
  EXPECT_EQ(ActorTable_Get(), t);
  // Find never creates a record; Get creates one on first use and returns it after that.
  EXPECT_EQ(CharaStatus_Find(7), 0u);
  const GuestAddr s = CharaStatus_Get(t, 7);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(CharaStatus_Get(t, 7), s);
  EXPECT_EQ(CharaStatus_Find(7), s);
  EXPECT_EQ(Count(t + kActorStatuses), 1);
  EXPECT_EQ(Guest_ReadI32(s + 0x00), 7);
  EXPECT_EQ(Guest_ReadI32(s + 0x08), -1);
  EXPECT_EQ(Guest_ReadI16(s + 0x40), 0);
  EXPECT_EQ(Guest_ReadI16(s + 0x48), -1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(Guest_ReadF32(s + 0x50 + 16 * r + 4 * c), r == c ? 1.0f : 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Guest_ReadF32(s + 0x90 + 4 * i), 1.0f);
  EXPECT_EQ(GStringRep_Length(GString_Rep(s + 0xa0)), 1);
  EXPECT_EQ(Name(s), u"");
  EXPECT_EQ(Guest_ReadU32(s + 0xac), kCharaStatusVtable);
  EXPECT_EQ(Guest_ReadU32(s + 0xd8), 0u);
  // Destroying through its cell frees the record and, with a flag, the cell.
  const GuestAddr cell = GList_NodeValue(GList_First(t + kActorStatuses));
  // Destroying with flag 0 clears the cell's record word.
  CharaStatus_Destroy(cell, 0);
  EXPECT_EQ(Guest_ReadU32(cell), 0u);
}

TEST_F(ActorTableTest, TemplatesReadTheirOptionalWordsAsFarAsKReaches) {
  // Option values; the ninth (index 8) is 5, of which the record keeps only whether it is -1.
  const std::vector<std::int32_t> ten = {11, 12, 13, 14, 15, 16, 17, 18, 5, 19, 20, 21, 22};
  struct Case {
    std::uint32_t k;
    std::size_t words;  // optional words the record holds
  };
  // k is how many optional words the asset promises; the record reads no more than that and no
  // more than it holds, so k 12 still gives 10 words.
  for (const Case c : {Case{0, 0}, Case{4, 5}, Case{9, 10}, Case{12, 10}}) {
    // Each case needs a new table: memory is reset and the table word cleared, so Get builds
    // afresh.
    ResetGuestMemory();
    Guest_WriteU32(kActorTableWord, 0);
    TemplateSpec a{3, 120, 2, 1, std::vector<std::int32_t>(ten.begin(), ten.begin() + c.words), u"Ann"};
    TemplateSpec b{4, 70000, 1, -1, std::vector<std::int32_t>(ten.begin(), ten.begin() + c.words), u"Bo"};
    if (c.words > 8) b.options[8] = -1;
    Assets({{41, TemplatesAsset(c.k, {a, b})}});
    const GuestAddr t = Loaded();
    ASSERT_EQ(Count(t + kActorTemplates), 2) << c.k;
    const GuestAddr r = ActorTable_FindParams(t, 3);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(Guest_ReadI16(r + 0x40), 120);
    EXPECT_EQ(Guest_ReadI16(r + 0x42), 120);
    EXPECT_EQ(Guest_ReadI16(r + 0x44), 2);
    EXPECT_EQ(Guest_ReadI16(r + 0x46), 1);
    EXPECT_EQ(Name(r), u"Ann");
    // Options are not stored in order: the offsets follow option index 0..9, and the last is a
    // 16-bit field.
    const std::int32_t got[10] = {Guest_ReadI32(r + 0x04), Guest_ReadI32(r + 0x08), Guest_ReadI32(r + 0x0c),
                                  Guest_ReadI32(r + 0x1c), Guest_ReadI32(r + 0x20), Guest_ReadI32(r + 0x24),
                                  Guest_ReadI32(r + 0x10), Guest_ReadI32(r + 0x28), Guest_ReadI32(r + 0x14),
                                  Guest_ReadI16(r + 0x48)};
    const std::int32_t defaults[10] = {0, -1, 0, 0, 0, 0, 0, 0, 0, -1};
    for (std::size_t j = 0; j < 10; ++j) {
      // The eighth option only says whether it is -1.
      const std::int32_t want = j >= c.words ? defaults[j] : j == 8 ? 1 : ten[j];
      EXPECT_EQ(got[j], want) << "k " << c.k << " word " << j;
    }
    const GuestAddr s = ActorTable_FindParams(t, 4);
    ASSERT_NE(s, 0u);
    // Stored in 16 bits: 70000 becomes 4464.
    EXPECT_EQ(Guest_ReadI16(s + 0x40), static_cast<std::int16_t>(70000));
    // Option 8 of b is -1, so its flag is 0.
    EXPECT_EQ(Guest_ReadI32(s + 0x14), 0);
    EXPECT_EQ(Name(s), u"Bo");
  }
}

TEST_F(ActorTableTest, CharacterFilesNamesAndTheirLookups) {
  // The id word 0x100 is found as id 0: only its low byte counts, read as signed, so 255 is -1.
  CharaFileSpec hero{0x100, "hero", {"a0", "body.mdl", "a2"}, {"", "face.mdl", "b2"}, "tex/hero", 2, 2.75f, -2.75f};
  CharaFileSpec minus{255, "m", {}, {}, "", 5};
  Assets({{40, CharaFilesAsset(3, {hero, minus})}, {42, NamesAsset({"Ann", "", "Cy"})}});
  const GuestAddr t = Loaded();
  EXPECT_EQ(Guest_ReadI32(t + kActorTablesLoaded), 1);
  const GuestAddr e = ActorTable_FindCharaFiles(t, 0);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(Text(Guest_ReadU32(e + 0x10)), "hero");
  EXPECT_EQ(Text(ActorTable_GetCharaPath(t, 0)), "tex/hero");
  EXPECT_EQ(Text(ActorTable_GetCharaPathA(t, 0, 1)), "body.mdl");
  EXPECT_EQ(ActorTable_GetCharaPathB(t, 0, 0), 0u);  // an empty string is absent
  EXPECT_EQ(Text(ActorTable_GetCharaPathB(t, 0, 2)), "b2");
  EXPECT_EQ(ActorTable_GetCharaKind(t, 0), 2);
  // Parameters come out truncated toward zero: 2.75 gives 2 and -2.75 gives -2.
  EXPECT_EQ(ActorTable_GetCharaParam(t, 0, 0), 2.0f);
  EXPECT_EQ(ActorTable_GetCharaParam(t, 0, 1), -2.0f);
  // Indexes past the fields read nothing else.
  EXPECT_EQ(ActorTable_GetCharaPathA(t, 0, 3), 0u);
  EXPECT_EQ(ActorTable_GetCharaPathB(t, 0, -1), 0u);
  EXPECT_EQ(ActorTable_GetCharaParam(t, 0, 2), 0.0f);
  // A word of 255 is id -1; absent ids answer -1, 0 and 0.0.
  EXPECT_EQ(ActorTable_GetCharaKind(t, -1), 5);
  EXPECT_EQ(ActorTable_GetCharaKind(t, 9), -1);
  EXPECT_EQ(ActorTable_GetCharaPath(t, 9), 0u);
  EXPECT_EQ(ActorTable_GetCharaParam(t, 9, 0), 0.0f);
  EXPECT_EQ(Text(ActorTable_GetName(t, 0)), "Ann");
  EXPECT_EQ(Text(ActorTable_GetName(t, 1)), "");
  EXPECT_EQ(Text(ActorTable_GetName(t, 2)), "Cy");
  EXPECT_EQ(ActorTable_GetName(t, 3), 0u);
  EXPECT_EQ(ActorTable_GetName(t, -1), 0u);

  // Level 0 makes blank entries; id -1 finds the first of them.
  Assets({{40, CharaFilesAsset(0, {}, 3)}});
  ActorTable_LoadTables(t, 0);  // loaded already: nothing read
  EXPECT_EQ(ActorTable_GetCharaKind(t, 0), 2);
  ActorTable_LoadTables(t, 1);
  // Level 1 reloads even though the tables are already loaded.
  EXPECT_EQ(Count(t + kActorFiles), 3);
  EXPECT_EQ(ActorTable_FindCharaFiles(t, -1), GList_NodeValue(GList_First(t + kActorFiles)));
  EXPECT_EQ(ActorTable_GetCharaKind(t, -1), -1);
  // The names asset is missing now: its list stays as it was.
  EXPECT_EQ(Text(ActorTable_GetName(t, 2)), "Cy");
}

TEST_F(ActorTableTest, TemplateListsByGroupAndTeam) {
  auto tmpl = [](std::int32_t id, std::int32_t team, std::int32_t group) {
    // Team is the fourth field and the group is option word 3; k 4 reads five words, so the group
    // is included.
    return TemplateSpec{id, 10, 0, team, {0, 0, 0, group, 0}, u"x"};
  };
  Assets({{41, TemplatesAsset(4, {tmpl(1, 0, 2), tmpl(2, 1, 2), tmpl(3, 1, 5), tmpl(4, 1, 2)})}});
  const GuestAddr t = Loaded();
  const GuestAddr ids = Guest_Addr(Guest_Alloc(kGListSize));
  GList_Init(ids);
  // A value already in the list; the listing replaces the list's contents, so 99 never appears in
  // the results.
  GList_Insert(ids, GList_End(ids), 99);
  auto values = [&] {
    std::vector<std::int32_t> out;
    for (GuestAddr n = GList_First(ids); n != GList_End(ids); n = GList_NodeNext(n))
      out.push_back(static_cast<std::int32_t>(GList_NodeValue(n)));
    return out;
  };
  ActorTable_ListParamIds(t, 2, ids);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{1, 2, 4}));
  // Group -1 matches every group.
  ActorTable_ListParamIds(t, -1, ids);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  ActorTable_ListParamIdsByTeam(t, 1, 2, ids);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{2, 4}));
  // Team -1 matches every team, so only the group filters.
  ActorTable_ListParamIdsByTeam(t, -1, 5, ids);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(ActorTable_MaxActors(t), 0x320000);
  // Cleared and freed so the test gives back every block it took.
  GList_Clear(ids);
  Guest_Free(Guest_Ptr(ids));
}

// A MotionInfo whose start-frame block follows its seven words.
std::string Info(std::uint32_t attack = 0) {
  std::string tail;
  PutU32(tail, 1);
  PutU32(tail, 30);
  PutU32(tail, 4);
  // The first word, 0x1c, is the offset of the tail after the seven words and is relocated to
  // block + 0x1c.
  return MotionInfoBlock({0x1c, attack, 0, 0, 0, 0}, 0x40, tail);
}

TEST_F(ActorTableTest, MotionTableIsCopiedRelocatedAndIndexed) {
  AiRuleSpec rule;
  rule.distance = 3.0f;
  AiTableSpec rules;
  rules.slots = {rule};
  const std::string motions[] = {Motion(5, 3), Motion(2), Motion(3)};
  Assets({{139, MotionTableAsset({{5, motions[0], Info(0x1c)}, {-1, motions[1], Info()}, {5, motions[2], Info()}})},
          {133, AiTableAsset(rules)}});
  const GuestAddr t = ActorTable_Get();
  // The registry's first word counts the motions copied; +8 holds the motion copies and +12 the
  // infos.
  EXPECT_EQ(Guest_ReadI32(kMotionRegistry), 3);
  // Every record's motion is copied and relocated over its own bytes: the
  // first one's claimed three keys are cut to the one its bytes hold.
  const GuestAddr copies = Guest_ReadU32(kMotionRegistry + 8);
  const auto copy = [copies](std::uint32_t i) { return Guest_ReadU32(copies + 4 * i); };
  for (std::uint32_t i = 1; i < 3; ++i) EXPECT_TRUE(RelocatedCopy(copy(i), motions[i])) << i;
  EXPECT_TRUE(RelocatedCopy(copy(0), Motion(5, 1)));
  // The track's count at +2 is cut from the claimed 3 to the 1 key present.
  EXPECT_EQ(Guest_ReadI16(Guest_ReadU32(copy(0) + 8) + 2), 1);
  // The later record of an id takes the earlier one's cell.
  const GuestAddr cell = ActorTable_FindMotion(t, 5);
  ASSERT_NE(cell, 0u);
  // Both records of id 5 share one cell, which ends up holding the later copy.
  EXPECT_EQ(Guest_ReadU32(cell), copy(2));
  EXPECT_EQ(ActorTable_FindMotion(t, -1), 0u);
  const GuestAddr info = Guest_ReadU32(ActorTable_FindMotionInfo(t, 5));
  EXPECT_EQ(Guest_ReadU32(info), info + 0x1c);
  // An offset of 0 is left at 0, not relocated.
  EXPECT_EQ(Guest_ReadU32(info + 4), 0u);
  EXPECT_EQ(Guest_ReadU32(info + 0x18), 0x40u);
  const GuestAddr first = Guest_ReadU32(Guest_ReadU32(kMotionRegistry + 12));
  // The first record's attack word 0x1c is nonzero, so it is relocated too.
  EXPECT_EQ(Guest_ReadU32(first + 4), first + 0x1c);
  // The tail's second word, 30.
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(first) + 4), 30);
  // The fight rules are read from the asset's bytes as they are.
  ASSERT_NE(AiTable_Get(), 0u);
  ASSERT_NE(AiTable_Rule(0), 0u);
  EXPECT_EQ(Guest_ReadF32(AiTable_Rule(0)), 3.0f);
}

TEST_F(ActorTableTest, MakingTheTableLoadsTheFightRules) {
  AiRuleSpec rule;
  rule.distance = 2.0f;
  AiTableSpec rules;
  rules.slots = {std::nullopt, rule};
  Assets({{133, AiTableAsset(rules)}});
  // Getting the table alone is enough to read the fight rules.
  ActorTable_Get();
  ASSERT_NE(AiTable_Get(), 0u);
  // An empty slot gives rule 0.
  EXPECT_EQ(AiTable_Rule(0), 0u);
  ASSERT_NE(AiTable_Rule(1), 0u);
  EXPECT_EQ(Guest_ReadF32(AiTable_Rule(1)), 2.0f);
}

TEST_F(ActorTableTest, CutAndOversizedAssetsKeepTheRecordsReadWhole) {
  // A 4-byte info; the relocated words that lie past it are still inside its own block.
  std::string short_info = Info().substr(0, 4);  // relocated words past it stay in its block
  std::string cut_motion = MotionTableAsset({{1, "ab", Info()}, {2, "cd", Info()}});
  // Cutting 20 bytes leaves only the first record whole.
  cut_motion.resize(cut_motion.size() - 20);  // more than the padding gives back
  std::string huge_count = MotionTableAsset({{1, "ab", short_info}}, 1, 0x40000001);
  TemplateSpec ok{1, 5, 0, 0, {}, u"ok"};
  std::string bad_name = TemplatesAsset(0, {ok, ok});
  // Overwrites the second template's name length with a negative value.
  bad_name.replace(bad_name.size() - 4 - 4, 4, std::string("\xf0\xff\xff\xff", 4));  // negative length
  std::string files = CharaFilesAsset(1, {CharaFileSpec{1, "a"}, CharaFileSpec{2, "b"}});
  files.resize(files.size() - 6);
  std::string names = NamesAsset({"one", "two"});
  // Index 11 is the second name's length, and its byte is set negative here.
  names[4 + 4 + 3] = '\x90';  // second length byte negative
  struct Case {
    std::uint32_t asset;
    std::string bytes;
    std::int32_t records;
  };
  const Case cases[] = {{139, cut_motion, 1},  {139, huge_count, 1}, {139, MotionTableAsset({}, 2, 5), 0},
                        {41, bad_name, 1},     {40, files, 1},       {42, names, 1},
                        {41, TemplatesAsset(3, {}, 0xffff), 0},
                        // Blank records take no bytes: no more than there are ids.
                        {40, CharaFilesAsset(0, {}, 31994), 256}};
  for (const Case& c : cases) {
    ResetGuestMemory();
    Assets({{c.asset, c.bytes}});
    const GuestAddr t = Loaded();
    std::int32_t got = 0;
    // Each asset fills its own list, and the motion table counts in the registry.
    switch (c.asset) {
      case 139: got = Guest_ReadI32(kMotionRegistry); break;
      case 40: got = Count(t + kActorFiles); break;
      case 41: got = Count(t + kActorTemplates); break;
      default: got = Count(t + kActorNames); break;
    }
    EXPECT_EQ(got, c.records) << "asset " << c.asset;
    // Every rejected or cut record must leave the heap intact.
    EXPECT_TRUE(GuestHeapIntact());
  }
}

// Model-set data in its own guest block.
GuestAddr Data(const std::string& bytes) {
  // A guest block holding exactly the bytes, so reading past them runs off its end.
  const GuestAddr d = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
  std::memcpy(Guest_Ptr(d), bytes.data(), bytes.size());
  return d;
}

TEST_F(ActorTableTest, ModelSetsSharePartsAndGiveEverythingBack) {
  Assets({{139, MotionTableAsset({{50, "M50", Info()}})}});
  const GuestAddr t = ActorTable_Get();
  std::string model;
  PutU32(model, 0xAB);
  // The model's own offset, relocated to point at block + 8.
  PutU32(model, 8);  // an offset to itself + 8
  model += "model";
  const std::string walk_motion = Motion(7), run_motion = Motion(8);
  const GuestAddr one = Data(ModelSetData({{7, MotionPart(walk_motion, Info())}, {50, "old"}, {-1, ""}}, model));
  const GuestAddr two =
      Data(ModelSetData({{7, MotionPart(walk_motion, Info())}, {8, MotionPart(run_motion, Info())}}, model));
  // Taken after the data blocks exist, so the final check covers only the table's own allocations.
  const GuestHeapReport before = WalkGuestHeap();

  const GuestAddr c1 = ActorTable_AddModel(t, 100, one);
  ASSERT_NE(c1, 0u);
  // The set's cell holds the model block, with its offset relocated.
  const GuestAddr block = Guest_ReadU32(c1);
  EXPECT_EQ(Guest_ReadU32(block), 0xABu);
  EXPECT_EQ(Guest_ReadU32(block + 4), block + 8);
  EXPECT_EQ(ActorTable_HasModel(t, 100), 1);
  EXPECT_EQ(Count(t + kActorParts), 1);  // 50 is a shared motion, -1 is skipped
  const GuestAddr walk = Guest_ReadU32(ActorTable_FindMotion(t, 7));
  EXPECT_TRUE(RelocatedCopy(walk, walk_motion));  // its own bytes, relocated
  const GuestAddr info7 = Guest_ReadU32(ActorTable_FindMotionInfo(t, 7));
  EXPECT_EQ(Guest_ReadU32(info7), info7 + 0x1c);
  // Relocated once only: a second pass would have cleared the track's word.
  std::uint32_t walk_track = 0;
  std::memcpy(&walk_track, walk_motion.data() + 8, 4);
  EXPECT_EQ(Guest_ReadU32(walk + 8), walk + walk_track);

  ASSERT_NE(ActorTable_AddModel(t, 200, two), 0u);
  // Part 7 is shared with set 100; only part 8 is new.
  EXPECT_EQ(Count(t + kActorParts), 2);  // 7 loaded once
  EXPECT_EQ(Guest_ReadU32(ActorTable_FindMotion(t, 7)), walk);
  // With null data, an existing set gains a reference, and an unknown one gives 0.
  EXPECT_EQ(ActorTable_AddModel(t, 100, 0), c1);  // shared: a second reference
  EXPECT_EQ(ActorTable_AddModel(t, 300, 0), 0u);

  // The first release of set 100 drops one of its two references.
  ActorTable_ReleaseModel(t, 100);
  ActorTable_ReleaseModel(t, 200);
  EXPECT_EQ(ActorTable_HasModel(t, 200), 0);
  EXPECT_NE(ActorTable_FindMotion(t, 7), 0u);  // set 100 still holds it
  ActorTable_ReleaseModel(t, 100);
  EXPECT_EQ(ActorTable_HasModel(t, 100), 0);
  // The last reference gone, its motions and model data go with it.
  EXPECT_EQ(ActorTable_FindMotion(t, 7), 0u);
  EXPECT_EQ(ActorTable_FindModelData(t, 100), 0u);
  // The motion of asset 139 stays.
  EXPECT_NE(ActorTable_FindMotion(t, 50), 0u);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(ActorTableTest, ModelDataThatDoesNotHoldWhatItClaimsRegistersNothing) {
  const GuestAddr t = ActorTable_Get();
  std::string model;
  PutU32(model, 1);
  PutU32(model, 8);
  const std::string good = ModelSetData({{7, MotionPart("walk", Info())}}, model);
  // A part whose words point outside the part's own bytes.
  std::string bad_offset = ModelSetData({{7, std::string("\x08\0\0\0\xff\0\0\0walk", 12)}}, model);
  std::string small = good;
  // The block's first word is set to 4.
  small.replace(0, 4, std::string("\x04\0\0\0", 4));
  // The model's length claims more than the block holds.
  std::string long_model = good;
  long_model.replace(long_model.size() - model.size() - 4, 4, std::string("\x00\x10\x00\x00", 4));
  // The part's length runs past the block.
  std::string long_part = good;
  // Sets the part's length word so it runs past the block.
  long_part.replace(12, 4, std::string("\x00\x00\x01\x00", 4));
  // Each of these is refused; a set with no parts and a 3-byte model is refused too.
  const std::string cases[] = {long_model, long_part, good.substr(0, 12), small, bad_offset, ModelSetData({}, "abc")};
  const GuestHeapReport before = WalkGuestHeap();
  for (const std::string& bytes : cases) {
    const GuestAddr d = Data(bytes);
    const GuestHeapReport with_data = WalkGuestHeap();
    EXPECT_EQ(ActorTable_AddModel(t, 1, d), 0u);
    EXPECT_EQ(ActorTable_HasModel(t, 1), 0);
    EXPECT_EQ(ActorTable_FindMotion(t, 7), 0u);
    // A refused set takes no guest memory.
    EXPECT_TRUE(GuestHeapUnchangedSince(with_data));
    Guest_Free(Guest_Ptr(d));
  }
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  // Data outside guest memory is refused too.
  EXPECT_EQ(ActorTable_AddModel(t, 1, 0x20), 0u);
}

}  // namespace
