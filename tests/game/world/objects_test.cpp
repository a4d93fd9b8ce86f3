/*
 * Tests how object kinds and per-map placement lists are loaded from a game archive built in
 * memory. Each test writes its list files with Files, then runs ObjectKinds_Load through Load and
 * checks the summary line it prints. It then checks the lookups or, through DumpRow, the
 * placements Objects_LoadMap reads for a row. ObjectKinds_Forget runs around every test and before
 * each table-driven case, so each load begins with no kinds known.
 */
#include "game/world/objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/heap.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/placement_file.h"

namespace {

using namespace qmr::test;

// Copies the bytes one for one, embedded zeros included, so binary tables reach the archive
// unchanged.
std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

class ObjectKindsTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    ObjectKinds_Forget();  // on the heap its copies were made in
    GuestMemoryTest::SetUp();
    // Clears the dump switch so loads print only the summary line; DumpRow turns it on just for
    // its own call, with the same reset hook.
    env_.Unset("QMR_DUMP_OBJECTS").OnChange(&Objects_ResetForTest);
  }
  void TearDown() override {
    ObjectKinds_Forget();
    GuestMemoryTest::TearDown();
  }
  // Opens an archive with the two list files (each only when given) and more.
  void Files(const std::vector<std::uint8_t>* kinds, const std::vector<std::uint8_t>* list,
             const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& more = {}) {
    ArchiveWriter w;
    if (kinds != nullptr) w.Add("Us/object/ObjectName.Lst", Str(*kinds));
    if (list != nullptr) w.Add("Us/object/ObjectIom.Lst", Str(*list));
    for (const auto& [name, bytes] : more) w.Add("Us/" + name, Str(bytes));
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test.
    ASSERT_TRUE(archive_.Open(w));
  }
  // Loads the kinds and returns the line they print.
  std::string Load() {
    CaptureOutput out;
    ObjectKinds_Load();
    return out.out();
  }
  // The placements Objects_LoadMap reads for a row, as the dump prints them.
  std::string DumpRow(std::int32_t row) {
    ScopedEnv on;
    on.Set("QMR_DUMP_OBJECTS", "").OnChange(&Objects_ResetForTest);
    // A 0x80-byte guest block stands in as the manager, with its kept kind set to -1 before the
    // map is read.
    const GuestAddr manager = Guest_Addr(Guest_Alloc(0x80));
    Guest_WriteI32(manager + objmgr::kKeptKind, -1);
    CaptureOutput out;
    Objects_LoadMap(manager, row);
    const std::string text = out.out();
    // Freed after the output is captured, so each row query gets a fresh manager.
    Guest_Free(Guest_Ptr(manager));
    std::string dump;  // the dump's lines alone
    // Splits the captured text at newlines, keeping each newline and any final line without one,
    // and keeps only the dump lines so other output cannot change the comparison.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      if (line.starts_with("[objects] map ")) dump += line;
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return dump;
  }

  ScopedEnv env_;
  GameArchive archive_;
};

TEST_F(ObjectKindsTest, KindTableRecordsAndTheirEnds) {
  const std::vector<KindSpec> two = {{"obj/a", u"A", {1, 2, 3}, 1, 2, 3, 4}, {"obj/b", u"", {}, 0, 9, 0, 0}};
  std::vector<std::uint8_t> cut = KindTable(two);
  // A third record whose display name runs to the end of the file.
  for (char c : std::string("obj/c\0X\0Y", 10)) cut.push_back(static_cast<std::uint8_t>(c));
  std::vector<std::uint8_t> short_fixed = KindTable(two);
  // Losing one byte drops only the last record, so one kind is expected.
  short_fixed.resize(short_fixed.size() - 1);  // the last record's item byte missing
  const std::vector<std::uint8_t> empty(3, 0), list = PlacementList({"a", "b"});
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* table;
    std::int32_t kinds;
  } cases[] = {
      {"three bytes", &empty, 0}, {"two kinds", nullptr, 2}, {"name to the end", &cut, 2},
      {"fixed bytes cut", &short_fixed, 1},
  };
  const std::vector<std::uint8_t> whole = KindTable(two);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectKinds_Forget();
    Files(c.table != nullptr ? c.table : &whole, &list);
    // Every case uses the two-name placement list, so the map count in the summary is always 2.
    EXPECT_EQ(Load(), "[objects] " + std::to_string(c.kinds) + " kinds of object, placements for 2 maps\n");
    EXPECT_EQ(ObjectKinds_Count(), c.kinds);
  }
  // Missing files: nothing known, every lookup out of range.
  ObjectKinds_Forget();
  // With neither list file in the archive, both counts are 0.
  Files(nullptr, nullptr);
  EXPECT_EQ(Load(), "[objects] 0 kinds of object, placements for 0 maps\n");
  EXPECT_EQ(ObjectKinds_GetClass(0), -1);
  EXPECT_EQ(Objects_PlacementFile(0), "");
}

TEST_F(ObjectKindsTest, LookupsAnswerInRangeAndOut) {
  const std::vector<std::uint8_t> kinds = KindTable({{"obj/box", u"Box\u00e9", {0.5f, 1, 2}, 1, 2, 3, 4}});
  Files(&kinds, nullptr);
  ObjectKind k;
  ASSERT_EQ(ObjectKinds_GetName(0, &k), 1);
  EXPECT_EQ(k.name, "obj/box");
  EXPECT_EQ(k.display_name, u"Box\u00e9");
  EXPECT_EQ(k.size[2], 2.0f);
  // Stored b0 1, class 2, b2 3, item 4: the copy holds 2, 3, 4, 1.
  const std::uint8_t rotated[4] = {k.b0, k.klass, k.b2, k.item}, want[4] = {2, 3, 4, 1};
  EXPECT_EQ(std::memcmp(rotated, want, 4), 0);
  EXPECT_EQ(ObjectKinds_GetClass(0), 2);
  // The kind index is the second argument; the answer is the stored item byte, 4.
  EXPECT_EQ(ObjectKinds_GetTakeCheck(7, 0), 4);
  EXPECT_EQ(ObjectKinds_GetHudTakeCheck(0), 4);
  for (std::int32_t out : {-1, 1}) {
    SCOPED_TRACE(out);
    EXPECT_EQ(ObjectKinds_GetName(out, &k), 0);
    EXPECT_EQ(ObjectKinds_GetClass(out), -1);
    EXPECT_EQ(ObjectKinds_GetTakeCheck(0, out), 0);
    // Out of range, the HUD check answers 255, while the take check answers 0.
    EXPECT_EQ(ObjectKinds_GetHudTakeCheck(out), 255);
    EXPECT_EQ(ObjectKinds_GetDisplayName(out), 0u);
  }
  // The display name's guest copy: made once, 0-terminated, kept.
  const GuestAddr name = ObjectKinds_GetDisplayName(0);
  ASSERT_NE(name, 0u);
  // A second call returns the same address, so the copy is made once and kept.
  EXPECT_EQ(ObjectKinds_GetDisplayName(0), name);
  const char16_t want_name[] = u"Box\u00e9";
  EXPECT_EQ(std::memcmp(Guest_Ptr(name), want_name, sizeof want_name), 0);
}

TEST_F(ObjectKindsTest, PlacementFileNamesEndInIom) {
  const std::vector<std::uint8_t> list = PlacementList({"object/m00Iom", "object/m01iom", "om", "", "Iom"});
  Files(nullptr, &list);
  // Only names ending in "Iom" with that exact case are kept, so "object/m01iom" with its
  // lower-case i, "om" and the empty name all give "".
  const char* want[] = {"object/m00Iom", "", "", "", "Iom"};
  for (std::int32_t row = 0; row < 5; ++row) EXPECT_EQ(Objects_PlacementFile(row), want[row]) << row;
  EXPECT_EQ(Objects_PlacementFile(-1), "");
  EXPECT_EQ(Objects_PlacementFile(5), "");
}

TEST_F(ObjectKindsTest, PlacementRecordsThatFitAreRead) {
  const std::vector<std::uint8_t> kinds = KindTable({{"k", u"k"}});
  const std::vector<std::uint8_t> list = PlacementList({"object/aIom"});
  PlacementFileBuilder two;
  two.Add(4, 1.0f, 2.0f, 3.0f).Add(5, -1.5f, 0.0f, 0.25f);
  // Only records that fit in the file are read, whatever the stored count. A count of 3 or
  // 0x7fffffff still yields the two records written. A count of 0, a negative count or a 15-byte
  // file yields none.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* dump;
  } cases[] = {
      {"count 3, room for two", PlacementFileBuilder(two).Count(3).Build(),
       "[objects] map 0: object 4 at 1.00 2.00 3.00 (up 0.00 1.00 0.00)\n"
       "[objects] map 0: object 5 at -1.50 0.00 0.25 (up 0.00 1.00 0.00)\n"},
      {"count far past the file", PlacementFileBuilder(two).Count(0x7fffffff).Build(),
       "[objects] map 0: object 4 at 1.00 2.00 3.00 (up 0.00 1.00 0.00)\n"
       "[objects] map 0: object 5 at -1.50 0.00 0.25 (up 0.00 1.00 0.00)\n"},
      {"count 1", PlacementFileBuilder(two).Count(1).Build(),
       "[objects] map 0: object 4 at 1.00 2.00 3.00 (up 0.00 1.00 0.00)\n"},
      {"count 0", PlacementFileBuilder(two).Count(0).Build(), ""},
      {"negative count", PlacementFileBuilder(two).Count(-2).Build(), ""},
      {"short file", std::vector<std::uint8_t>(15, 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectKinds_Forget();
    // The placement file goes in under the name the list gives, so row 0 points at it.
    Files(&kinds, &list, {{"object/aIom", c.file}});
    Load();
    EXPECT_EQ(DumpRow(0), c.dump);
    EXPECT_EQ(DumpRow(1), "");  // no such row
  }
}

}  // namespace
