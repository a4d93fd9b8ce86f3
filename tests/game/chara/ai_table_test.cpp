#include "game/chara/ai_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guest/containers.h"
#include "support/actor_builders.h"
#include "support/capture.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

class AiTableTest : public GuestMemoryTest {
 protected:
  // Loads `bytes` from a block of exactly their size, so that a read past
  // the end is caught; returns what was printed.
  static std::string Load(const std::string& bytes) {
    // The vector is sized from the string, so the pointer and length passed to the loader describe
    // exactly the asset bytes.
    std::vector<std::uint8_t> block(bytes.begin(), bytes.end());
    CaptureOutput capture;
    AiTable_Load(block.data(), static_cast<std::uint32_t>(block.size()));
    return capture.out();
  }
  // The rules record is reached through a pointer word in the table at kAiTableRules; every helper
  // except ComboCount goes through it.
  static GuestAddr Rules() { return Guest_ReadU32(AiTable_Get() + kAiTableRules); }
  static Pairs ListPairs(GuestAddr list) {
    Pairs out;
    // Walks from the first node up to the end sentinel; each node's value points at two
    // consecutive 32-bit words, returned as one pair.
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
      const GuestAddr pair = GList_NodeValue(n);
      out.emplace_back(Guest_ReadI32(pair), Guest_ReadI32(pair + 4));
    }
    return out;
  }
  static std::vector<std::int32_t> Words(GuestAddr at, std::uint32_t count) {
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(Guest_ReadI32(at + 4 * i));
    return out;
  }
  static std::vector<std::uint32_t> ComboKeys(std::int32_t id) {
    const GuestAddr combo = AiTable_Combo(id);
    std::vector<std::uint32_t> out;
    // An id with no combo yields an empty vector instead of reading through address 0.
    if (combo == 0) return out;
    // A combo record is a count word at offset 0 followed by a pointer to that many 32-bit keys.
    const GuestAddr keys = Guest_ReadU32(combo + 4);
    for (std::int32_t i = 0; i < Guest_ReadI32(combo); ++i) out.push_back(Guest_ReadU32(keys + 4 * i));
    return out;
  }
  static std::size_t RuleCount() { return static_cast<std::size_t>(GMap_Count(Rules() + kAiRulesByIndex)); }
  static std::size_t ComboCount() {
    return static_cast<std::size_t>(GMap_Count(Guest_ReadU32(AiTable_Get() + kAiTableCombos)));
  }
};

// Fills every section: rules in slots 0 and 2 with slot 1 empty, the first rule with every field
// set and the second with states only, and combo 1 left empty.
AiTableSpec FullSpec() {
  AiRuleSpec first;
  first.distance = 1.75f;
  first.key_a = 7;
  first.key_b = 9;
  first.words[0] = 11;
  first.words[2] = -3;
  first.states = {{5, 3}, {10, 0}};
  first.tactics = {{2, 20}, {9, 15}, {16, 40}};
  first.percents = {50, 30, 20, 0, 100, 0};
  AiRuleSpec second;
  second.distance = 2.5f;
  second.states = {{6, 1}};  // no tactics: an empty row
  AiTableSpec spec;
  spec.slots = {first, std::nullopt, second};
  // Two row keys and two column keys give 2 x 2 = 4 percentages, which are read back later as a
  // block of four words.
  spec.a = AiWeightsSpec{{4, 1}, {7, 8}, {60, 40, 10, 90}};
  spec.b = AiWeightsSpec{{2}, {9}, {100}};
  spec.defaults = {{0, 2, 0, 2, 0, 2, -1, 0}};
  spec.by_key = {{1001, 2}, {1002, 0}};
  spec.combos = {{0x110, 0x2a}, {}, {3}};
  return spec;
}

TEST_F(AiTableTest, AllFiveSectionsLoadAsWritten) {
  EXPECT_EQ(Load(AiTableAsset(FullSpec())), "");
  ASSERT_NE(AiTable_Get(), 0u);
  // The loaded word reads 2 after this load and also after every truncated load below.
  EXPECT_EQ(Guest_ReadI32(AiTable_Get() + kAiTableLoaded), 2);
  const GuestAddr rules = Rules();

  // Rules by slot index; the empty slot counts.
  EXPECT_EQ(RuleCount(), 2u);
  // The empty slot has no rule, yet slot 2 keeps index 2 instead of moving down to 1.
  EXPECT_EQ(AiTable_Rule(1), 0u);
  const GuestAddr first = AiTable_Rule(0);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Guest_ReadF32(first + kAiRuleDistance), 1.75f);
  // Five consecutive words from key A: key_a, key_b, then words[0..2], with the unset words[1]
  // reading 0.
  EXPECT_EQ(Words(first + kAiRuleKeyA, 5), (std::vector<std::int32_t>{7, 9, 11, 0, -3}));
  EXPECT_EQ(ListPairs(first + kAiRuleStates), (Pairs{{5, 3}, {10, 0}}));
  EXPECT_EQ(ListPairs(first + kAiRuleTactics), (Pairs{{2, 20}, {9, 15}, {16, 40}}));
  // The percentages sit behind a pointer in the rule, not inline.
  EXPECT_EQ(Words(Guest_ReadU32(first + kAiRulePercents), 6), (std::vector<std::int32_t>{50, 30, 20, 0, 100, 0}));
  const GuestAddr second = AiTable_Rule(2);
  ASSERT_NE(second, 0u);
  // Reading at offset 0 relies on kAiRuleDistance being the first field of a rule.
  EXPECT_EQ(Guest_ReadF32(second), 2.5f);
  EXPECT_EQ(ListPairs(second + kAiRuleStates), (Pairs{{6, 1}}));
  EXPECT_TRUE(ListPairs(second + kAiRuleTactics).empty());
  // A rule without percentages leaves that pointer null.
  EXPECT_EQ(Guest_ReadU32(second + kAiRulePercents), 0u);

  // The weight tables.
  const GuestAddr a = Guest_ReadU32(rules + kAiRulesWeightsA);
  ASSERT_NE(a, 0u);
  // Table layout: row count at 0, row keys pointer at 4, column count at 8, column keys pointer at
  // 12, percentages pointer at 16.
  EXPECT_EQ(Guest_ReadI32(a), 2);
  EXPECT_EQ(Words(Guest_ReadU32(a + 4), 2), (std::vector<std::int32_t>{4, 1}));
  EXPECT_EQ(Guest_ReadI32(a + 8), 2);
  EXPECT_EQ(Words(Guest_ReadU32(a + 12), 2), (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(Words(Guest_ReadU32(a + 16), 4), (std::vector<std::int32_t>{60, 40, 10, 90}));
  const GuestAddr b = Guest_ReadU32(rules + kAiRulesWeightsB);
  ASSERT_NE(b, 0u);
  // Table B has one row and one column, so only a single word is read behind each pointer.
  EXPECT_EQ(Words(Guest_ReadU32(b + 4), 1), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(Words(Guest_ReadU32(b + 16), 1), (std::vector<std::int32_t>{100}));

  // The default record and the rules by character key.
  ASSERT_NE(Guest_ReadU32(rules + kAiRulesDefault), 0u);
  EXPECT_EQ(Words(Guest_ReadU32(rules + kAiRulesDefault), 8), (std::vector<std::int32_t>{0, 2, 0, 2, 0, 2, -1, 0}));
  const GuestAddr by_key = rules + kAiRulesByKey;
  EXPECT_EQ(GMap_Count(by_key), 2);
  // Each by-key node value points at a word holding the slot index the key maps to.
  EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(GMap_Find(by_key, 1001))), 2);
  EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(GMap_Find(by_key, 1002))), 0);

  // Combos by their place; an empty one leaves its id out.
  EXPECT_EQ(ComboCount(), 2u);
  EXPECT_EQ(ComboKeys(0), (std::vector<std::uint32_t>{0x110, 0x2a}));
  EXPECT_EQ(AiTable_Combo(1), 0u);
  EXPECT_EQ(ComboKeys(2), (std::vector<std::uint32_t>{3}));
}

TEST_F(AiTableTest, WithoutTableBOrDefaultsThoseStayEmpty) {
  AiTableSpec spec = FullSpec();
  // Table A is removed along with B and the defaults; rules and combos must still load, so the
  // sections that follow are still found.
  spec.a.reset();
  spec.b.reset();
  spec.defaults.reset();
  EXPECT_EQ(Load(AiTableAsset(spec)), "");
  EXPECT_EQ(Guest_ReadU32(Rules() + kAiRulesWeightsA), 0u);
  EXPECT_EQ(Guest_ReadU32(Rules() + kAiRulesWeightsB), 0u);
  EXPECT_EQ(Guest_ReadU32(Rules() + kAiRulesDefault), 0u);
  EXPECT_EQ(RuleCount(), 2u);
  EXPECT_EQ(ComboCount(), 2u);
}

// Every cut of the asset loads a prefix of it: what is read only grows with
// the length, a cut says so once, and nothing past the end is read (the
// block is exactly the cut's size).
TEST_F(AiTableTest, EveryCutLoadsAPrefixWithOneLine) {
  // Lengths run from 0 to size - 1, so every load is truncated and must print the damaged line
  // exactly once.
  const std::string full = AiTableAsset(FullSpec());
  std::size_t rules = 0, combos = 0;
  for (std::size_t length = 0; length < full.size(); ++length) {
    // Without the reset, counts left over from the previous length would hide a load that reads
    // less.
    ResetGuestMemory();
    const std::string printed = Load(full.substr(0, length));
    SCOPED_TRACE(length);
    EXPECT_EQ(printed, "[chara] asset 133 is damaged: the fight rules end early\n");
    ASSERT_NE(AiTable_Get(), 0u);
    EXPECT_EQ(Guest_ReadI32(AiTable_Get() + kAiTableLoaded), 2);
    // The counts must never shrink as the cut grows: a longer cut loads at least what a shorter
    // one did.
    EXPECT_GE(RuleCount(), rules);
    EXPECT_GE(ComboCount(), combos);
    rules = RuleCount();
    combos = ComboCount();
  }
  EXPECT_EQ(rules, 2u);
  // Even at size - 1 both rules are complete, while the final combo is not.
  EXPECT_EQ(combos, 1u);  // the last combo is cut
}

// Counts and sizes far beyond the data stop the read where they stand; what
// came before stays.
TEST_F(AiTableTest, CountsBeyondTheDataStopTheRead) {
  const std::string full = AiTableAsset(FullSpec());
  // Returns a copy of the full asset with the 4 bytes at `at` replaced by `word`, written by
  // PutU32.
  auto with = [&](std::size_t at, std::uint32_t word) {
    std::string bytes = full;
    std::string w;
    PutU32(w, word);
    bytes.replace(at, 4, w);
    return bytes;
  };
  // Offsets of fields in the full asset: slot 0 starts at 8; its state count
  // at 8 + 4 + 24; section 2 follows section 1.
  const std::size_t states = 8 + 4 + 24;
  std::uint32_t s1 = 0;
  // Section 1's size is the asset's first word, read in host byte order; section 2 starts after
  // that word and s1 more bytes.
  std::memcpy(&s1, full.data(), 4);
  const std::size_t section2 = 4 + s1;
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t word;
    std::size_t rules;
  };
  // `rules` is the rule count that must survive the corrupted word; for instance 0x20000000 state
  // pairs of 8 bytes total 0x100000000 bytes, which is 0 in 32 bits.
  const Case cases[] = {
      {"section 1's size", 0, 0xfffffffc, 0},
      {"slot count", 4, 0x40000000, 0},
      {"state pairs wrapping 32 bits", states, 0x20000000, 1},
      {"negative state count", states, 0xffffffff, 1},
      {"weight table A's size", section2 + 8, 0x7ffffff0, 2},
      {"combo count of table A", section2 + 12, 0x40000001, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGuestMemory();
    EXPECT_EQ(Load(with(c.at, c.word)), "[chara] asset 133 is damaged: the fight rules end early\n");
    EXPECT_EQ(RuleCount(), c.rules);
    // In every case the read stops before table A and the combos, so neither is set.
    EXPECT_EQ(Guest_ReadU32(Rules() + kAiRulesWeightsA), 0u);
    EXPECT_EQ(ComboCount(), 0u);
  }
}

TEST_F(AiTableTest, PercentagesOfManyRowsAndColumnsAreCheckedInSixtyFourBits) {
  // n x m x 4 bytes of percentages wraps to a few bytes in 32 bits.
  std::string w;
  // 0x10001 rows times 0xffff columns is 0xFFFFFFFF entries, far more percentage words than
  // follow.
  PutU32(w, 0x10001);
  for (std::int32_t i = 0; i < 0x10001; ++i) PutI32(w, i);
  PutU32(w, 0xffff);
  for (std::int32_t i = 0; i < 0xffff; ++i) PutI32(w, i);
  // Only one percentage word follows, so the load must return 0 and report the table incomplete.
  PutU32(w, 1);
  bool complete = true;
  // `complete` starts true, so a false value shows the loader wrote it.
  EXPECT_EQ(AiWeightTable_Load(reinterpret_cast<const std::uint8_t*>(w.data()), w.size(), &complete), 0u);
  EXPECT_FALSE(complete);
  const std::string ok = AiWeightsBytes({{3}, {5}, {100}});
  const GuestAddr table = AiWeightTable_Load(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size(), &complete);
  EXPECT_TRUE(complete);
  ASSERT_NE(table, 0u);
  // The column count word at offset 8 of the 1 x 1 table reads 1.
  EXPECT_EQ(Guest_ReadI32(table + 8), 1);
}

}  // namespace
