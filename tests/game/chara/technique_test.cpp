/*
 * Tests the technique tables. It covers reading the file list from asset 61, load requests and
 * their completion per slot, and parsing technique files of versions 1 to 3, including cut and
 * malformed input. It also covers the command and learn texts built from a small tree, and the HUD
 * notice that shows them. SetUp fills the message table with the texts those builders format and
 * allocates the record whose flag bytes SetFlags writes. Files opens an archive, runs Tech_Init
 * and keeps the object it stores, and LoadTree does that for the tree and loads it into slot 0.
 * TearDown releases and forgets every table so each test starts empty.
 */
#include "game/chara/technique.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "files/message_table.h"
#include "game/chara/item_db.h"
#include "game/ui/hud.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"
#include "support/recording_font.h"

namespace {

using namespace qmr::test;

// Guest word the notice reads the HUD from; the notice test stores its HUD here, and storing 0
// leaves only the sound.
constexpr GuestAddr kHudWord = 0x2EE69C;

// Filled by the sound hook set in SetUp with the first argument of every play_se call, and emptied
// there before each test.
std::vector<std::int32_t> g_sounds;
// One HUD message as read back (its text, the frames it stays and its kind); the defaulted == lets
// whole lists be compared.
struct Shown {
  std::u16string text;
  std::int32_t frames, style;
  bool operator==(const Shown&) const = default;
};

// The messages the HUD lists, oldest first.
std::vector<Shown> Listed(GuestAddr hud) {
  std::vector<Shown> out;
  // Walks the guest list at hud + kList from its first node to its end node; each node's value is
  // a HUD text record.
  for (GuestAddr n = GList_First(hud + hud::kList); n != GList_End(hud + hud::kList); n = GList_NodeNext(n)) {
    const GuestAddr t = GList_NodeValue(n);
    out.push_back({GuestText(GString_Data(t + hud_text::kString)), Guest_ReadI32(t + hud_text::kFrames),
                   Guest_ReadI32(t + hud_text::kKind)});
  }
  return out;
}

// Records 0..9 of the tree used by the text tests (names and commands):
// families {1}, {2, 3, 4, 1}, {5, 6, 7, 8}; links 2 -> 3, 5 -> 7; 2 leads from
// 4, 4 from 0, 5 and 6 from each other.
TechFileSpec TreeFile() {
  TechFileSpec f;
  // Codes 16 and 17 give Cut and Slash the commands spelled "[]" and ">+[]" in the expected texts;
  // the other records have no command.
  f.records = {{.number = 0, .name = u"Base"},        {.number = 1, .code = 16, .name = u"Cut"},
               {.number = 2, .code = 17, .l = 4, .name = u"Slash"}, {.number = 3, .name = u"Thrust"},
               {.number = 4, .name = u"Spin"},        {.number = 5, .l = 6, .name = u"LoopA"},
               {.number = 6, .l = 5, .name = u"LoopB"}, {.number = 7, .name = u"Seven"},
               {.number = 8, .name = u"Eight"},      {.number = 9, .name = u"Nine"}};
  // A grid of 4 columns by 3 rows, read back as the table's columns and rows.
  f.columns = 4;
  f.rows = 3;
  f.families = {{1}, {2, 3, 4, 1}, {5, 6, 7, 8}};
  // Each link is read back as row1, column1, row2, column2, first, second, so these join 2 with 3
  // and 5 with 7.
  f.links = {{0, 0, 1, 1, 2, 3}, {0, 1, 1, 2, 5, 7}};
  return f;
}

class TechniqueTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Clears any object left by an earlier test so Tech_Init makes a fresh one.
    Tech_Forget();
    g_sounds.clear();
    sound_.on_call = [](const SoundCall& c) {
      if (c.name == "play_se") g_sounds.push_back(static_cast<std::int32_t>(c.args[0]));
    };
    MessageTable_Get()->messages.clear();
    // Message numbers the text builders look up: 357 to 375 are the pieces of a command, 376 to
    // 378 the formats for learnt, learnt-from-a-link and unlock texts.
    const std::pair<std::int32_t, std::u16string> texts[] = {
        {357, u"L1"}, {359, u"+"},  {360, u"<"},  {361, u">"},  {362, u"[]"},
        {363, u"^"},  {374, u"v"},  {375, u".."}, {376, u"Learnt %s.%s"},
        {377, u"From %s: %s"},      {378, u"Unlock %s by %s"}};
    for (const auto& [n, text] : texts) {
      // Two bytes per UTF-16 character plus two for the terminator, so "Learnt %s.%s" (12
      // characters) takes 26 bytes.
      const GuestAddr at = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * text.size() + 2)));
      MessageTable_Get()->messages[n] = PutGuestText(at, text);
    }
    record_ = Guest_Addr(Guest_Alloc(256));
  }
  void TearDown() override {
    Tech_ReleaseAll(0);
    Tech_Forget();
    MessageTable_Get()->messages.clear();
    // hud_ is set only by the notice test, so other tests have no HUD to clear.
    if (hud_ != 0) Hud_Clear(hud_);
    GuestMemoryTest::TearDown();
  }
  // An archive with the file list (asset 61) and the given files.
  void Files(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& list) {
    ArchiveWriter w;
    for (const auto& [name, bytes] : files) w.Add("Us/" + name, bytes);
    w.Add("Us/tech/list.bin", TechFileList(list));
    // Replaces any earlier archive; it must be open with asset 61 named before Tech_Init reads the
    // file list.
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    archive_->NameAsset(61, "tech/list.bin");
    Tech_Init();
    // Tech_Init leaves its object's address in kTechObjectWord.
    obj_ = Guest_ReadU32(kTechObjectWord);
  }
  TechTable Parsed(const std::string& bytes) {
    TechTable t;
    Tech_ParseInto(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return t;
  }
  // The tree loaded into carried slot 0.
  void LoadTree() {
    Files({{"tech/tree.tec", TechFile(TreeFile())}}, {"tech/tree.tec"});
    // 2 means the request was taken and the file is pending; FinishLoad answers 1 once the table
    // is read.
    ASSERT_EQ(Tech_RequestLoad(obj_, 0, 0), 2);
    ASSERT_EQ(Tech_FinishLoad(obj_, 0), 1);
  }
  void SetFlags(std::initializer_list<std::pair<int, int>> flags) {
    // Zeroes all 64 flag bytes first, so bytes not named read 0; as the case names read, 1 marks a
    // technique learnt and 2 available.
    std::memset(Guest_Ptr(record_ + sword::kTechFlags), 0, 64);
    for (const auto& [n, v] : flags) Guest_WriteU8(record_ + sword::kTechFlags + static_cast<GuestAddr>(n), static_cast<std::uint8_t>(v));
  }
  std::u16string Text(std::int32_t n, std::int32_t unlock = -1, std::int32_t slot = 0) {
    const GuestAddr t = Tech_BuildText(obj_, record_, slot, n, unlock);
    // A null text address shows as "(none)" so cases can expect it.
    return t == 0 ? u"(none)" : GuestText(t);
  }

  GuestAddr obj_ = 0, record_ = 0, hud_ = 0;
  SoundRecorder sound_;
  RecordingFont font_;
  std::optional<GameArchive> archive_;
};

TEST_F(TechniqueTest, InitMakesTheObjectOnceAndReadsTheFileList) {
  Files({}, {"tech/a.tec", "tech/b.tec"});
  ASSERT_NE(obj_, 0u);
  EXPECT_EQ(Guest_ReadU32(kTechOwnerWord), obj_);
  // The first 16 bytes of a new object are all zero.
  for (GuestAddr i = 0; i < 16; ++i) EXPECT_EQ(Guest_ReadU8(obj_ + i), 0u);
  EXPECT_EQ(Tech_FileList(), (std::vector<std::string>{"tech/a.tec", "tech/b.tec"}));
  // A second Tech_Init keeps the object already made.
  Tech_Init();
  EXPECT_EQ(Guest_ReadU32(kTechObjectWord), obj_);
  EXPECT_EQ(Tech_ResetTables(), obj_);
}

TEST_F(TechniqueTest, TheFileListEndsAtAnEntryPastTheEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> want;
  };
  // Dropping the last byte leaves the second path one character short, so only the first entry is
  // kept.
  std::string past = TechFileList({"a.tec", "b.tec"});
  past.resize(past.size() - 1);
  std::string negative = TechFileList({"a.tec", "b.tec"});
  // After a 4-byte count, a 4-byte length and the 5 bytes of "a.tec", bytes 13 to 16 are the
  // second entry's length, set here to -1.
  negative[13] = '\xff';
  negative[14] = '\xff';
  negative[15] = '\xff';
  negative[16] = '\xff';
  std::string more = TechFileList({"a.tec"});
  // Raises the count to 9 while only one entry follows.
  more[0] = 9;
  const Case cases[] = {
      {"whole", TechFileList({"a.tec", "b.tec"}), {"a.tec", "b.tec"}},
      {"second path cut", past, {"a.tec"}},
      {"negative length", negative, {"a.tec"}},
      {"count above the entries", more, {"a.tec"}},
      {"a path with its NUL", TechFileList({std::string("c.tec\0zz", 8)}), {"c.tec"}},
      {"count cut", "\x01\x00", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    // Each parse replaces the list from the previous case.
    Tech_ParseFileList(bytes.data(), bytes.size());
    EXPECT_EQ(Tech_FileList(), c.want) << c.what;
  }
}

TEST_F(TechniqueTest, RequestsAnswerByTheTableAndThePendingFile) {
  TechFileSpec a;
  a.records = {{.number = 3, .name = u"A"}};
  TechFileSpec b;
  b.records = {{.number = 4, .name = u"B"}};
  Files({{"tech/a.tec", TechFile(a)}, {"tech/b.tec", TechFile(b)}}, {"tech/a.tec", "tech/b.tec", "tech/gone.tec"});
  // Slots below 0 or above 4 are refused, and so is slot 3.
  for (std::int32_t slot : {-1, 3, 5}) EXPECT_EQ(Tech_RequestLoad(obj_, 0, slot), -1) << slot;
  // File index 3 is past the three listed paths; index 2 is listed but absent from the archive.
  EXPECT_EQ(Tech_RequestLoad(obj_, 3, 0), -1);
  EXPECT_EQ(Tech_RequestLoad(obj_, -1, 0), -1);
  EXPECT_EQ(Tech_RequestLoad(obj_, 2, 0), -1);  // cannot be read
  // A refused request leaves nothing pending, which FinishLoad answers with 4.
  EXPECT_EQ(Tech_FinishLoad(obj_, 0), 4);

  EXPECT_EQ(Tech_RequestLoad(obj_, 0, 0), 2);
  EXPECT_EQ(Tech_GetTable(obj_, 0)->file, 0);
  EXPECT_EQ(Tech_GetState(obj_, 0), 0);
  // Slot 0's file is still pending, so slot 4's request answers 3 and its table keeps file -1.
  EXPECT_EQ(Tech_RequestLoad(obj_, 1, 4), 3);  // another is pending
  EXPECT_EQ(Tech_GetTable(obj_, 4)->file, -1);
  EXPECT_EQ(Tech_FinishLoad(obj_, 0), 1);
  EXPECT_EQ(Tech_GetState(obj_, 0), 1);
  EXPECT_EQ(Tech_GetTable(obj_, 0)->techniques.count(3), 1u);
  EXPECT_EQ(Tech_FinishLoad(obj_, 0), 4);

  // Loaded: answered 1 without touching the table.
  Tech_GetTable(obj_, 0)->columns = 99;
  EXPECT_EQ(Tech_RequestLoad(obj_, 0, 0), 1);
  EXPECT_EQ(Tech_GetTable(obj_, 0)->columns, 99);

  // Another kind resets the table; a bad slot drops the pending file; the
  // waiting table then reads its file again.
  EXPECT_EQ(Tech_RequestLoad(obj_, 1, 0), 2);
  EXPECT_TRUE(Tech_GetTable(obj_, 0)->techniques.empty());
  // Slot 7 answers -1 and drops slot 0's pending file, so the next finish has nothing to do.
  EXPECT_EQ(Tech_FinishLoad(obj_, 7), -1);
  EXPECT_EQ(Tech_FinishLoad(obj_, 0), 4);
  EXPECT_EQ(Tech_RequestLoad(obj_, 1, 0), 2);
  EXPECT_EQ(Tech_FinishLoad(obj_, 0), 1);
  EXPECT_EQ(Tech_GetTable(obj_, 0)->techniques.count(4), 1u);

  // Tables by slot: 0..2 their own, everything else the common one.
  EXPECT_NE(Tech_GetTable(obj_, 1), Tech_GetTable(obj_, 0));
  // Slots 3, 4 and -1 get the same common table, yet slot 3 has no state and releasing it answers
  // 0.
  EXPECT_EQ(Tech_GetTable(obj_, 3), Tech_GetTable(obj_, 4));
  EXPECT_EQ(Tech_GetTable(obj_, -1), Tech_GetTable(obj_, 4));
  EXPECT_EQ(Tech_GetState(obj_, 3), -1);
  EXPECT_EQ(Tech_ReleaseTable(obj_, 3), 0);
  EXPECT_EQ(Tech_ReleaseTable(obj_, 0), 1);
  EXPECT_EQ(Tech_GetState(obj_, 0), 0);
  EXPECT_EQ(Tech_GetTable(obj_, 0)->file, -1);

  // Releasing everything drops a pending file and frees the names.
  const GuestHeapReport before = WalkGuestHeap();
  EXPECT_EQ(Tech_RequestLoad(obj_, 0, 2), 2);
  EXPECT_EQ(Tech_FinishLoad(obj_, 2), 1);
  EXPECT_EQ(Tech_RequestLoad(obj_, 1, 1), 2);
  Tech_ReleaseAll(obj_);
  EXPECT_EQ(Tech_FinishLoad(obj_, 1), 4);
  EXPECT_EQ(Tech_GetState(obj_, 2), 0);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(TechniqueTest, FilesOfTheThreeVersionsParse) {
  for (std::int16_t version : {1, 2, 3}) {
    TechFileSpec f = TreeFile();
    f.version = version;
    // File code 112 becomes command 0x800c, and code 99 has no command and reads as 0.
    f.records[1].code = 112;
    f.records[2].code = 99;  // no command
    f.groups = {{64, 1, 2}, {}};
    std::string bytes = TechFile(f);
    // Bytes appended to a version 3 file are not read as groups; only version 1 keeps its groups.
    if (version == 3) bytes += std::string("\x01\x00\x01\x00\x05\x00", 6);  // not groups
    const TechTable t = Parsed(bytes);
    const std::string at = "version " + std::to_string(version);
    EXPECT_EQ(t.state, 1) << at;
    EXPECT_EQ(t.columns, 4) << at;
    EXPECT_EQ(t.rows, 3) << at;
    ASSERT_EQ(t.techniques.size(), 10u) << at;
    EXPECT_EQ(t.techniques.at(1).command, static_cast<std::int16_t>(0x800c)) << at;
    EXPECT_EQ(t.techniques.at(2).command, 0) << at;
    EXPECT_EQ(t.techniques.at(2).l, 4) << at;
    EXPECT_EQ(GuestText(t.techniques.at(5).name), u"LoopA") << at;
    EXPECT_EQ(t.families, f.families) << at;
    ASSERT_EQ(t.links.size(), 2u) << at;
    EXPECT_EQ(std::tie(t.links[1].row1, t.links[1].column1, t.links[1].row2, t.links[1].column2, t.links[1].first,
                       t.links[1].second),
              std::make_tuple(0, 1, 1, 2, 5, 7))
        << at;
    EXPECT_EQ(t.groups, version == 1 ? f.groups : std::vector<std::vector<std::uint16_t>>{}) << at;
    TechTable copy = t;
    Tech_ParseInto(copy, nullptr, 0);  // frees the names
  }
}

TEST_F(TechniqueTest, TheFirstRecordOfANumberStaysAndNegativeCountsReadEmpty) {
  TechFileSpec f;
  // Both records use number 7; only the first (column 1) is kept, and the negative number -3 is
  // stored like any other.
  f.records = {{.number = 7, .column = 1, .name = u"first"}, {.number = 7, .column = 2, .name = u"second"},
               {.number = -3, .name = u""}};
  f.families = {{1, 2}};
  std::string bytes = TechFile(f);
  const GuestHeapReport before = WalkGuestHeap();
  TechTable t = Parsed(bytes);
  ASSERT_EQ(t.techniques.size(), 2u);
  EXPECT_EQ(t.techniques.at(7).column, 1);
  EXPECT_EQ(GuestText(t.techniques.at(7).name), u"first");
  EXPECT_EQ(GuestText(t.techniques.at(-3).name), u"");
  // Parsing nothing empties the techniques and frees their names but leaves state at 1.
  Tech_ParseInto(t, nullptr, 0);
  EXPECT_TRUE(t.techniques.empty());
  EXPECT_EQ(t.state, 1);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));

  // A family of length -2 is stored empty and the next one still read.
  f.families = {{9}, {5}};
  bytes = TechFile(f);
  // From the end: 2 bytes of link count, 4 for family {5} (length and value), 4 for family {9}; so
  // this is where {9}'s length starts.
  const std::size_t first_family = bytes.size() - 2 /*links*/ - 4 /*5*/ - 4 /*9*/;
  // Little-endian 0xfffe, a length of -2.
  bytes[first_family] = '\xfe';
  bytes[first_family + 1] = '\xff';
  // With the 9 gone, the bytes after the length are family {5}, which must still be read.
  bytes.erase(first_family + 2, 2);  // the 9 goes with the length
  t = Parsed(bytes);
  ASSERT_EQ(t.families.size(), 2u);
  EXPECT_TRUE(t.families[0].empty());
  EXPECT_EQ(t.families[1], (std::vector<std::uint16_t>{5}));
  Tech_ParseInto(t, nullptr, 0);
}

TEST_F(TechniqueTest, ATruncatedFileLoadsAsFarAsItGoes) {
  for (std::int16_t version : {1, 3}) {
    TechFileSpec f = TreeFile();
    f.version = version;
    f.groups = {{64, 1}};
    const std::string whole = TechFile(f);
    const std::size_t header = version == 1 ? 2 + 42 + (4 + 0 + 2 + 10 + 4 + 6) : 2;
    // Every prefix length from 0 to the whole file is parsed, so each field is cut at every byte.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
      TechTable t;
      Tech_ParseInto(t, bytes.data(), bytes.size());
      EXPECT_EQ(t.state, 1) << cut;
      if (cut < header) {
        EXPECT_TRUE(t.techniques.empty() && t.columns == 0 && t.rows == 0) << cut;
      }
      if (cut == whole.size()) {
        EXPECT_EQ(t.groups.size(), version == 1 ? 1u : 0u);
        EXPECT_EQ(t.techniques.size(), 10u);
      }
      // A name cut short reads its missing characters as 0.
      for (const auto& [number, record] : t.techniques) EXPECT_LT(GuestText(record.name).size(), 7u) << cut;
      Tech_ParseInto(t, nullptr, 0);
    }
  }
  // After every cut parse and free, the guest heap must still walk cleanly.
  EXPECT_TRUE(GuestHeapIntact());
}

TEST_F(TechniqueTest, FormatPutsTheFirstTextThenTheSecondEverywhere) {
  // The first %s takes A and every later %s takes B; a % not followed by s is copied, and in "%%s"
  // only the second % pairs with s.
  const std::tuple<std::u16string, std::u16string> cases[] = {
      {u"%s and %s", u"A and B"}, {u"%s %s %s", u"A B B"}, {u"100% %d %s%", u"100% %d A%"},
      {u"%%s", u"%A"},            {u"", u""},              {u"no marker", u"no marker"},
  };
  for (const auto& [format, want] : cases) EXPECT_EQ(Tech_Format(format, u"A", u"B"), want) << std::string(format.begin(), format.end());
}

TEST_F(TechniqueTest, CommandTextsSpellTheCommandThenTheName) {
  struct Case {
    std::int16_t file_code;
    std::u16string want;
  };
  // Codes 0 and 99 carry no command, so only the name is written.
  const Case cases[] = {{112, u"L1+v+^Name"}, {82, u"<+v+[]Name"}, {44, u"<+^..Name"}, {35, u"<>+^Name"},
                        {16, u"[]Name"},      {33, u">+^Name"},    {0, u"Name"},      {99, u"Name"}};
  const GuestAddr name = PutGuestText(Guest_Addr(Guest_Alloc(16)), u"Name");
  for (const Case& c : cases) {
    TechRecord r;
    r.command = Tech_CommandCode(c.file_code);
    r.name = name;
    EXPECT_EQ(Tech_CommandText(r), c.want) << c.file_code;
  }
  // A message without text adds nothing.
  MessageTable_Get()->messages.erase(359);
  TechRecord r;
  r.command = Tech_CommandCode(17);
  EXPECT_EQ(Tech_CommandText(r), u">[]");
}

TEST_F(TechniqueTest, TheTextOfALearntTechniqueFollowsTheTree) {
  LoadTree();
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> flags;
    std::int32_t n, unlock;
    std::u16string want;
    std::int32_t kind;
  };
  // Kind 1 is a learnt text, 2 an unlock and 0 no text; the unlock case needs no flags set.
  const Case cases[] = {
      {"alone in its family", {{1, 1}}, 1, -1, u"Learnt []Cut.", 1},
      {"no other member learnt", {{2, 2}, {4, 2}}, 3, -1, u"Learnt Thrust.", 1},
      {"from a learnt link", {{2, 1}, {3, 1}}, 3, -1, u"From >+[]Slash: Thrust", 1},
      {"link start not learnt", {{2, 0}, {4, 1}}, 3, -1, u"Learnt Thrust.", 1},
      {"link start available: its predecessor", {{2, 2}, {4, 1}}, 3, -1, u"From Spin: Thrust", 1},
      {"back to 0, learnt", {{2, 2}, {4, 2}, {0, 1}, {1, 1}}, 3, -1, u"From Base: Thrust", 1},
      {"back to 0, not learnt", {{2, 2}, {4, 2}, {1, 1}}, 3, -1, u"(none)", 0},
      {"a loop", {{5, 2}, {6, 2}, {8, 1}}, 7, -1, u"(none)", 0},
      {"no link to it", {{5, 1}, {6, 1}}, 8, -1, u"(none)", 0},
      {"in no family", {{1, 1}}, 9, -1, u"(none)", 0},
      {"not in the table", {}, 12, -1, u"(none)", 0},
      {"with an unlock", {}, 1, 2, u"Unlock >+[]Slash by []Cut", 2},
      {"an unlock not in the table", {}, 1, 40, u"(none)", 0},
  };
  for (const Case& c : cases) {
    SetFlags(c.flags);
    EXPECT_EQ(Text(c.n, c.unlock), c.want) << c.what;
    EXPECT_EQ(Tech_TextKind(), c.kind) << c.what;
  }
  // Slot 3 is refused, and a record address of 0 gives no text either.
  EXPECT_EQ(Text(1, -1, 3), u"(none)");
  EXPECT_EQ(Text(1, -1, 1), u"(none)");  // slot 1 has no table loaded
  EXPECT_EQ(Tech_BuildText(obj_, 0, 0, 1, -1), 0u);
}

TEST_F(TechniqueTest, TheNoticePlaysItsSoundAndShowsTheTextForItsKind) {
  LoadTree();
  // Notices last 5 seconds and unlocks 1.5 seconds of frames: at 30 that is 150 and 45, and at 29
  // it is 145 and 43 (43.5 cut).
  Guest_WriteI32(kGuestFrameRate, 30);
  HudImage_WriteVtables();
  hud_ = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
  Guest_WriteU32(kHudWord, hud_);
  SetFlags({{1, 1}, {2, 2}});
  Tech_ShowLearnNotice(obj_, record_, 0, 1, 2);
  Tech_ShowLearnNotice(obj_, record_, 0, 1, -1);
  SetFlags({{1, 1}, {2, 1}});
  // With 2 only learnt, not available, and with 70 not in the table, the notice falls back to the
  // learnt text.
  Tech_ShowLearnNotice(obj_, record_, 0, 1, 2);  // 2 is not available: no unlock
  Tech_ShowLearnNotice(obj_, record_, 0, 1, 70);
  Guest_WriteI32(kGuestFrameRate, 29);
  Tech_ShowLearnNotice(obj_, record_, 0, 1, -1);
  SetFlags({{1, 1}, {2, 2}});
  Tech_ShowLearnNotice(obj_, record_, 0, 1, 2);
  const std::vector<Shown> want = {{u"Unlock >+[]Slash by []Cut", 45, 6}, {u"Learnt []Cut.", 150, 1},
                                   {u"Learnt []Cut.", 150, 1},            {u"Learnt []Cut.", 150, 1},
                                   {u"Learnt []Cut.", 145, 1},            {u"Unlock >+[]Slash by []Cut", 43, 6}};
  EXPECT_EQ(Listed(hud_), want);
  // Each notice's sound, then the HUD's as the message shows.
  EXPECT_EQ(g_sounds, (std::vector<std::int32_t>{39, 1, 39, 1, 39, 1, 39, 1, 39, 1, 39, 1}));

  // No text or no HUD: the sound only.
  Hud_Clear(hud_);
  // Technique 12 is not in the table, so there is no text; then the HUD word is 0. Each still
  // plays 39, bringing the count from 12 to 14.
  Tech_ShowLearnNotice(obj_, record_, 0, 12, -1);
  Guest_WriteU32(kHudWord, 0);
  Tech_ShowLearnNotice(obj_, record_, 0, 1, -1);
  EXPECT_TRUE(Listed(hud_).empty());
  EXPECT_EQ(g_sounds.size(), 14u);
  EXPECT_EQ(std::vector<std::int32_t>(g_sounds.end() - 2, g_sounds.end()), (std::vector<std::int32_t>{39, 39}));
}

TEST_F(TechniqueTest, TextsAreCutAt511Characters) {
  TechFileSpec f;
  // A 600-character name makes the built text longer than its buffer.
  f.records = {{.number = 1, .name = std::u16string(600, u'x')}};
  f.families = {{1}};
  Files({{"tech/long.tec", TechFile(f)}}, {"tech/long.tec"});
  // Slot 4 loads into the common table.
  ASSERT_EQ(Tech_RequestLoad(obj_, 0, 4), 2);
  ASSERT_EQ(Tech_FinishLoad(obj_, 4), 1);
  SetFlags({});
  const GuestAddr text = Tech_BuildText(obj_, record_, 4, 1, -1);
  ASSERT_NE(text, 0u);
  const std::u16string got = GuestText(text, 2000);
  EXPECT_EQ(got.size(), 511u);
  EXPECT_EQ(got.substr(0, 7), u"Learnt ");
  // Every build returns the same buffer, so each text overwrites the one before.
  EXPECT_EQ(Tech_BuildText(obj_, record_, 4, 1, -1), text);  // one buffer
}

}  // namespace
