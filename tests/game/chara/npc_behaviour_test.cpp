/*
 * Tests for the NPC plan runner, run against a simulated guest memory with a zeroed game-state
 * block and a small town holding character 5. Each test builds a task with TaskWriter, hands it to
 * character 5 through Give, which builds the record and its per-state plan tables, and then drives
 * frames with Step. Results are checked by reading raw offsets in the record, in its entries and
 * in the game state. The fixture's helpers share the record address, so Give must run before Step,
 * Word, Count, EntryAt or Restart.
 */
#include "game/chara/npc_behaviour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/guest_memory.h"
#include "support/npc_kit.h"

using namespace npc;
using qmr::test::TaskEntry;
using qmr::test::TaskWriter;

namespace {

// Builds an entry's five parameters and fills any that are not given with -1.
std::array<std::int32_t, 5> P(std::int32_t p1, std::int32_t p2 = -1, std::int32_t p3 = -1, std::int32_t p4 = -1,
                              std::int32_t p5 = -1) {
  return {p1, p2, p3, p4, p5};
}

// Each test gets a fresh 30-frames-per-second guest, a zeroed game state published through the
// game-state word, and a town whose start list supplies the ids that later show up in the record's
// default lists.
class NpcBehaviourTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteI32(kGuestFrameRate, 30);
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    std::memset(Guest_Ptr(state_), 0, kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    // These five ids come back as the single-element contents of lists 1, 5, 3, 7 and 6 after
    // construction and after NpcBehaviour_Reset.
    town_.Start({11, 15, 13, 17, 16});
    town_.Add(5, 0.0f, 0.0f, 0, 3);
  }
  void TearDown() override {
    town_.Clear();
    Random_Reset();
    GuestMemoryTest::TearDown();
  }
  // Character 5 is the only character that every test has, so every task is given to it and every
  // step runs its record.
  GuestAddr Give(const TaskWriter& t, const std::vector<std::int32_t>& cast = {}) {
    record_ = town_.Give(5, t, cast);
    return record_;
  }
  GuestAddr Step() { return NpcBehaviour_Step(record_, 5, town_.map, town_.kit.list); }
  std::int32_t Word(std::uint32_t at) const { return Guest_ReadI32(record_ + at); }
  // The plan table keeps 12 bytes per state: the entry count is at +4 and a pointer to an array of
  // entry pointers is at +8.
  std::int32_t Count(std::int32_t s) const { return Guest_ReadI32(record_ + kPlans + 12 * s + 4); }
  GuestAddr EntryAt(std::int32_t s, std::int32_t i) const {
    return Guest_ReadU32(Guest_ReadU32(record_ + kPlans + 12 * s + 8) + 4 * i);
  }
  // Runs entry 0 of state 0 again from its start.
  GuestAddr Restart() {
    Guest_WriteI32(record_ + kStep, 0);
    Guest_WriteI32(record_ + kStarted, 0);
    Guest_WriteI32(record_ + kCounter, 0);
    return Step();
  }
  // Collects a guest list's values in order, from the first node up to the end sentinel.
  static std::vector<std::int32_t> ListOf(GuestAddr list) {
    std::vector<std::int32_t> out;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
      out.push_back(static_cast<std::int32_t>(GList_NodeValue(n)));
    return out;
  }
  qmr::test::NpcTown town_;
  GuestAddr state_ = 0, record_ = 0;
};

// At 30 frames per second, 0.5 s becomes 15 frames. Entry 0 starts on frame 1 and is still current
// on frame 16. The step moves on at frame 17, and entry 1 starts on frame 18.
TEST_F(NpcBehaviourTest, EntriesRunInTheirFirstFrameAndMoveOnAfterTheirDuration) {
  Give(TaskWriter().Plan(0, {{.command = 64, .seconds = 0.5f, .p = P(7)}, {.command = 68, .seconds = -1.0f, .p = P(9)}}));
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 0) + kDuration), 15);
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 1) + kDuration), -1);
  std::vector<int> started;
  // Step returns non-zero only on a frame where an entry starts, so started records the start
  // frames.
  for (int frame = 1; frame <= 90; ++frame) {
    const GuestAddr e = Step();
    if (e != 0) started.push_back(frame);
    if (frame == 1) {
      EXPECT_EQ(Guest_ReadI16(state_ + 286), 7);
    }
    if (frame == 16 || frame == 17) {
      EXPECT_EQ(Word(kStep), frame == 17 ? 1 : 0) << "moves on 16 frames after the start";
    }
  }
  // Entry 1's duration of -1 never runs out, so no third start appears in 90 frames.
  EXPECT_EQ(started, (std::vector<int>{1, 18}));
  EXPECT_EQ(Guest_ReadI16(state_ + 284), 9);
  EXPECT_EQ(Word(kStep), 1) << "a duration of -1 holds";
  EXPECT_EQ(Word(kHold), 1);
  EXPECT_EQ(Word(kPrevStep), 0);
}

// Each case clears the state, seeds it, then calls NpcStatus_Set. The case records what is stored
// and what the call returns, which is not always the stored value.
TEST_F(NpcBehaviourTest, StatusValuesFollowTheirTypes) {
  struct Case {
    std::int32_t type, value, flag;
    std::function<void(GuestAddr)> before;
    std::uint32_t field;
    bool i16;
    std::int32_t stored, answer;
  };
  const auto none = [](GuestAddr) {};
  // Type 0 stores 250 but answers 100. Type 7 keeps money at or below 9999 and answers the change:
  // 9990 plus 10010 stops at 9999 and answers 9. Value -1 from 100 gives 9999 and answers 9899.
  // Value 0 from 40, with +2126 at 65530, answers 65535. Type 8 without the flag caps +264 at the
  // +266 value of 60 and floors it at 0.
  const std::vector<Case> cases = {
      {0, 250, 0, none, 292, false, 250, 100},
      {9, -7, 0, none, 296, false, -7, 0},
      {2, 140, 0, none, 328, false, 100, 100},
      {6, -3, 0, none, 308, false, 0, 0},
      {7, 10010, 0, [](GuestAddr g) { Guest_WriteI16(g + 262, 9990); }, 262, true, 9999, 9},
      {7, -1, 0, [](GuestAddr g) { Guest_WriteI16(g + 262, 100); }, 262, true, 9999, 9899},
      {7, 0, 0, [](GuestAddr g) { Guest_WriteI16(g + 262, 40); Guest_WriteU16(g + 2126, 65530); }, 262, true, 0,
       65535},
      {8, 75, 1, none, 292, false, 75, 75},
      {8, 75, 0, [](GuestAddr g) { Guest_WriteI16(g + 266, 60); }, 264, true, 60, 60},
      {8, -5, 0, [](GuestAddr g) { Guest_WriteI16(g + 266, 60); }, 264, true, 0, 0},
  };
  for (const Case& c : cases) {
    // Zeroing 4096 bytes covers every offset these cases touch, so no case sees a value left by an
    // earlier one.
    std::memset(Guest_Ptr(state_), 0, 4096);
    c.before(state_);
    const std::int32_t answer = NpcStatus_Set(state_, c.type, c.value, c.flag);
    const std::int32_t stored = c.i16 ? Guest_ReadI16(state_ + c.field) : Guest_ReadI32(state_ + c.field);
    EXPECT_EQ(stored, c.stored) << "type " << c.type << " value " << c.value;
    EXPECT_EQ(answer, c.answer) << "type " << c.type << " value " << c.value;
  }
  EXPECT_EQ(Guest_ReadI16(state_ + 264), 0) << "type 8 with the flag leaves +264";
}

// Command 25 raises money and stops at 9999, adding only the real gain of 9 to +2124. Command 24
// lowers it and adds 99 to +2126.
TEST_F(NpcBehaviourTest, MoneyRaisedByAPlanStopsAt9999AndCountsTheGain) {
  Guest_WriteI16(state_ + 262, 9990);
  Give(TaskWriter().Plan(0, {{.command = 25, .p = P(7, 20)}, {.command = 24, .p = P(7, 99)}}));
  Step();
  EXPECT_EQ(Guest_ReadI16(state_ + 262), 9999);
  EXPECT_EQ(Guest_ReadU16(state_ + 2124), 9);
  // An entry with the default zero duration starts on one frame and moves on the next, so entry 1
  // runs on the third step.
  Step();
  Step();
  EXPECT_EQ(Guest_ReadI16(state_ + 262), 9900);
  EXPECT_EQ(Guest_ReadU16(state_ + 2126), 99);
}

// Command 14 stores a drawn value in counter 0. Each call to Restart reruns the entry, and the
// fixed seed keeps the draws repeatable.
TEST_F(NpcBehaviourTest, RandomModeValues) {
  Random_Seed(1234);
  const auto draws = [&](std::int32_t p2, std::int32_t p3) {
    town_.Clear();
    Give(TaskWriter().Plan(0, {{.command = 14, .p = P(0, p2, p3)}}));
    std::vector<std::int32_t> out;
    for (int k = 0; k < 12; ++k) {
      EXPECT_NE(Restart(), 0u);
      out.push_back(Word(kCounters));
    }
    return out;
  };
  // With p2 of 2 and p3 of 92, each draw is the opposite of the one before, and with p2 of 1 every
  // draw is 0.
  const std::vector<std::int32_t> two = draws(2, 92);
  for (std::size_t k = 1; k < two.size(); ++k) EXPECT_EQ(two[k], 1 - two[k - 1]) << "draw " << k;
  EXPECT_EQ(draws(1, 92), std::vector<std::int32_t>(12, 0));
  // With p3 of 18 the draws stay in the range from 0 up to, but not including, p2. With p3 of 3
  // the value is p2 itself.
  for (std::int32_t v : draws(5, 18)) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 5);
  }
  EXPECT_EQ(draws(6, 3), std::vector<std::int32_t>(12, 6));
}

// The task reader turns seconds into frames at 30 per second. It resolves kind-1 parameters
// through the cast list and copies each entry's data into its own block.
TEST_F(NpcBehaviourTest, TheTaskReaderBuildsEntries) {
  std::array<std::int32_t, 5> kinds = {1, 1, 1, 1, 0};
  Give(TaskWriter()
           .Plan(0, {{.command = 9, .seconds = 2.0f, .a = 1, .b = 7, .p = P(0, 1, 2, -1, 44), .kinds = kinds,
                      .data = "abcd"},
                     {.command = 3, .seconds = std::nanf("")},
                     {.command = 3, .seconds = 1e10f},
                     {.command = 3, .seconds = -1e10f},
                     {.command = 3, .seconds = -0.5f}})
           .Plan(9, {{.command = 21}})
           .Plan(10, {{.command = 22}}),
       {31, 32});
  const GuestAddr e = EntryAt(0, 0);
  EXPECT_EQ(Guest_ReadI32(e + kCommand), 9);
  EXPECT_EQ(Guest_ReadI32(e + kDuration), 60);
  EXPECT_EQ(Guest_ReadI32(e + kCodeA), 1);
  EXPECT_EQ(Guest_ReadI32(e + kCodeB), 7);
  EXPECT_EQ(Guest_ReadI32(e + kDataLength), 4);
  const GuestAddr data = Guest_ReadU32(e + kData);
  ASSERT_NE(data, 0u);
  // The copy holds the four bytes followed by at least two zero bytes.
  EXPECT_EQ(std::memcmp(Guest_Ptr(data), "abcd\0\0", 6), 0);
  // Kind 1 takes the cast's id at the index, 0 outside the cast.
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(Guest_ReadI32(e + kParams + 4 * k), (std::array<std::int32_t, 5>{31, 32, 0, 0, 44})[k]) << k;
  // Out-of-range seconds are clamped rather than overflowing: NaN gives 0, 1e10 gives INT32_MAX
  // and -1e10 gives INT32_MIN. Negative fractions still scale, so -0.5 gives -15.
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 1) + kDuration), 0);
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 2) + kDuration), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 3) + kDuration), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Guest_ReadI32(EntryAt(0, 4) + kDuration), -15);
  // An entry with no data gets a null data pointer, not an empty block.
  EXPECT_EQ(Guest_ReadU32(EntryAt(0, 1) + kData), 0u);
  EXPECT_EQ(Count(9), 1);
  EXPECT_EQ(Count(10), 1);
}

// Builds a record from every prefix of one task's bytes, from empty to whole, to check that a
// truncated task keeps what it could read and leaks nothing.
TEST_F(NpcBehaviourTest, ACutTaskKeepsTheEntriesReadAndFreesEverything) {
  const TaskWriter t = TaskWriter()
                           .Plan(0, {{.command = 1, .data = "12345678"}, {.command = 2}, {.command = 3}})
                           .Plan(1, {{.command = 4}, {.command = 5}})
                           .Plan(10, {{.command = 6}});
  const std::vector<std::uint8_t> bytes = t.Bytes();
  const GuestAddr blob = qmr::test::PlaceBytes(bytes);
  const GuestAddr cast = Guest_Addr(Guest_Alloc(kGListSize));
  GList_Init(cast);
  const GuestAddr r = Guest_Addr(Guest_Alloc(kSize));
  const auto total = [&] {
    std::int32_t n = 0;
    for (std::int32_t s = 0; s < kStates; ++s) n += Guest_ReadI32(r + kPlans + 12 * s + 4);
    return n;
  };
  // The heap snapshot is taken after the blob, cast and record are allocated. A match after each
  // NpcBehaviour_Dtor therefore means every block the constructor allocated was released.
  const qmr::test::GuestHeapReport before = qmr::test::WalkGuestHeap();
  std::int32_t last = 0;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    NpcBehaviour_Ctor(r, blob, static_cast<std::int32_t>(length), cast);
    const std::int32_t n = total();
    // A longer prefix never yields fewer entries in total.
    EXPECT_GE(n, last) << length;
    EXPECT_LE(Guest_ReadI32(r + kPlans + 16), 3);
    // State 1 gets entries only after state 0's plan has been read in full, with all three
    // entries.
    if (Guest_ReadI32(r + kPlans + 12 + 4) != 0) {
      EXPECT_EQ(Guest_ReadI32(r + kPlans + 4), 3) << length;
    }
    last = n;
    NpcBehaviour_Dtor(r, 0);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before)) << length;
  }
  // The full task yields 3 + 2 + 1 entries. The test frees the record block itself after the loop.
  EXPECT_EQ(last, 6);
  Guest_Free(Guest_Ptr(r));
  Guest_Free(Guest_Ptr(cast));
  Guest_Free(Guest_Ptr(blob));
}

// A negative data length, or one larger than the bytes that remain, ends reading. Entries read
// before it stay, and later plans are never read.
TEST_F(NpcBehaviourTest, AHostileDataLengthEndsTheTask) {
  for (std::int32_t d : {-4, -1, 4096, std::numeric_limits<std::int32_t>::max()}) {
    town_.Clear();
    Give(TaskWriter()
             .Plan(0, {{.command = 1}, {.command = 2, .data = "wxyz", .data_length = d}, {.command = 3}})
             .Plan(1, {{.command = 4}}));
    EXPECT_EQ(Count(0), 1) << d;
    EXPECT_EQ(Count(1), 0) << d;
  }
  // A count whose last number never comes reads to the task's end.
  town_.Clear();
  // The count of 50 for plan 0 keeps reading past its own two entries, so plan 1's bytes become
  // plan 0's third entry and nothing is left for state 1.
  Give(TaskWriter().Plan(0, {{.command = 1}, {.command = 2}}).Count(0, 50).Plan(1, {{.command = 4}}));
  EXPECT_EQ(Count(0), 3) << "plan 1's count word and entry are read as plan 0's";
  EXPECT_EQ(Count(1), 0);
}

// Each of commands 0, 39 and 13 can set a negative step. After that, Step returns 0 every frame,
// and the command 64 that follows never writes +286.
TEST_F(NpcBehaviourTest, AStepIndexBelowZeroEndsThePlan) {
  // In the command 13 case, 100 equals 100, so the jump goes to target -2.
  for (const TaskEntry& jump : {TaskEntry{.command = 0, .p = P(-1)}, TaskEntry{.command = 39, .p = P(-3, -3)},
                                TaskEntry{.command = 13, .p = P(100, -1, 2, 100, -2)}}) {
    town_.Clear();
    Give(TaskWriter().Plan(0, {jump, {.command = 64, .p = P(1)}}));
    EXPECT_NE(Step(), 0u);
    EXPECT_LT(Word(kStep), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Step(), 0u) << "command " << jump.command;
    EXPECT_EQ(Guest_ReadI16(state_ + 286), 0);
  }
}

// Command 13 reads a value chosen by p1 and p2 and compares it with p4 using the mode in p3. If
// the test holds, it jumps to step p5 and clears the started word.
TEST_F(NpcBehaviourTest, TheConditionalJumpComparesItsValue) {
  struct Case {
    const char* what;
    std::int32_t a, p1, p2, p3, p4;
    std::function<void(GuestAddr g, GuestAddr r)> before;
    bool jumps;
  };
  const auto none = [](GuestAddr, GuestAddr) {};
  // In several cases p4 equals p1, because an unknown game value, an unknown or missing character
  // value, and source 100 all read p1 itself. Indexes outside a table either read 0 or fall back
  // to its first slot. Mode 2 matches equal values, mode 0 matched 3 against 2 and 100 against 50,
  // and mode 1 failed on 100 against 50.
  const std::vector<Case> cases = {
      {"money", 0, 7, 7, 2, 50, [](GuestAddr g, GuestAddr) { Guest_WriteI16(g + 262, 50); }, true},
      {"day", 0, 7, 11, 0, 2, [](GuestAddr g, GuestAddr) { Guest_WriteI8(g + 256, 3); }, true},
      {"unknown game value is 7", 0, 7, 99, 2, 7, none, true},
      {"counter", 0, 15, 3, 1, 5, [](GuestAddr, GuestAddr r) { Guest_WriteI32(r + kCounters + 12, 4); }, true},
      {"counter outside reads 0", 0, 15, 128, 2, 0, none, true},
      {"mark -1 reads mark 0", 0, 55, -1, 2, 9,
       [](GuestAddr g, GuestAddr) {
         Guest_WriteU8(g + 1728, 9);
         // The byte just before mark 0 is set too, so the test would catch an index of -1 reading
         // one byte too low.
         Guest_WriteU8(g + 1727, 1);
       },
       true},
      {"flag 256 reads flag 0", 0, 61, 256, 2, -4, [](GuestAddr g, GuestAddr) { Guest_WriteI8(g + 1856, -4); }, true},
      {"own team", 1, 27, 4, 2, 3, none, true},
      {"nobody", -1, 27, 4, 2, 0, none, true},
      {"no such character", 99, 27, 4, 2, 27, none, true},
      {"unlisted character value", 1, 27, 10, 2, 27, none, true},
      {"own state", 1, 27, 9, 2, 0, none, true},
      {"active value", 0, 41, 0, 2, 1, none, true},
      {"capacity", 0, 84, 0, 3, 0, [](GuestAddr g, GuestAddr) { Guest_WriteI16(g + 27780, 12); }, true},
      {"p1 itself", 0, 100, 0, 0, 50, none, true},
      {"p1 itself, not below", 0, 100, 0, 1, 50, none, false},
      {"unknown comparison", 0, 100, 0, 7, 100, none, false},
  };
  for (const Case& c : cases) {
    town_.Clear();
    std::memset(Guest_Ptr(state_), 0, kGameStateSize);
    // The two empty entries give the jump target 2 a place to land; if there is no jump the step
    // is 1.
    Give(TaskWriter().Plan(0, {{.command = 13, .a = c.a, .p = P(c.p1, c.p2, c.p3, c.p4, 2)}, {}, {}}));
    c.before(state_, record_);
    EXPECT_NE(Step(), 0u);
    EXPECT_EQ(Word(kStep), c.jumps ? 2 : 1) << c.what;
    EXPECT_EQ(Word(kStarted), 0) << c.what;
  }
}

TEST_F(NpcBehaviourTest, CommandsChangeTheGameStateInsideItsAreas) {
  struct Case {
    TaskEntry entry;
    std::uint32_t at;
    int width;  // 1, 2 or 4 bytes
    std::int32_t before, after;
  };
  // Mark and flag indexes outside their areas write slot 0. Byte adds and subtracts wrap: 254 + 3
  // gives 1 and 1 - 3 gives 254. Command 68 keeps only 16 bits, so 70000 - 65536 gives 4464.
  // Command 85 sets +27780, command 86 adds to it, and command 6 stores 120 as 100.
  const std::vector<Case> cases = {
      {{.command = 54, .p = P(-5, 7, 0)}, 1728, 1, 0, 7},
      {{.command = 54, .p = P(127, 7, 0)}, 1728 + 127, 1, 0, 7},
      {{.command = 57, .p = P(200, 3)}, 1728, 1, 254, 1},
      {{.command = 56, .p = P(4, 3)}, 1732, 1, 1, 254},
      {{.command = 62, .p = P(-1, 5, 0)}, 1856, 1, 0, 5},
      {{.command = 81, .p = P(300, 2)}, 1856, 1, 1, 3},
      {{.command = 82, .p = P(255, 2)}, 1856 + 255, 1, 1, 255},
      {{.command = 64, .p = P(-2)}, 286, 2, 0, -2},
      {{.command = 68, .p = P(70000)}, 284, 2, 0, 4464},
      {{.command = 85, .p = P(30)}, 27780, 2, 5, 30},
      {{.command = 86, .p = P(30)}, 27780, 2, 5, 35},
      {{.command = 6, .p = P(3, 120, 0)}, 332, 4, 0, 100},
  };
  for (const Case& c : cases) {
    town_.Clear();
    std::memset(Guest_Ptr(state_), 0, kGameStateSize);
    const GuestAddr at = state_ + c.at;
    const auto read = [&] {
      return c.width == 1 ? std::int32_t{Guest_ReadU8(at)}
                          : c.width == 2 ? std::int32_t{Guest_ReadI16(at)} : Guest_ReadI32(at);
    };
    if (c.width == 1) Guest_WriteU8(at, static_cast<std::uint8_t>(c.before));
    if (c.width == 2) Guest_WriteI16(at, static_cast<std::int16_t>(c.before));
    if (c.width == 4) Guest_WriteI32(at, c.before);
    Give(TaskWriter().Plan(0, {c.entry}));
    Step();
    EXPECT_EQ(read(), c.after) << "command " << c.entry.command;
  }
}

// Character 9 is added so that commands with a code A of 9 have a character to act on.
TEST_F(NpcBehaviourTest, CommandsChangeCharacterStatus) {
  town_.Add(9, 1.0f, 0.0f);
  const GuestAddr s = town_.Status(9);
  Guest_WriteI16(s + chara::kStatusHp, 50);
  Guest_WriteI16(s + chara::kStatusHpMax, 60);
  Give(TaskWriter().Plan(0, {{.command = 29, .a = 9, .p = P(0, 30)},
                             {.command = 28, .a = 9, .p = P(3, 4)},
                             {.command = 26, .a = 9, .p = P(2, 9, 0)},
                             {.command = 29, .a = 99, .p = P(1, 9)},
                             {.command = 29, .a = 9, .p = P(7, 9)}}));
  // Five entries at two frames each need ten steps. The step reaching 5 shows that the entries
  // naming missing character 99 and value 7 did not stop the plan.
  for (int k = 0; k < 10; ++k) Step();
  EXPECT_EQ(Guest_ReadI16(s + chara::kStatusHp), 60) << "capped by the maximum";
  // Command 28 with p1 of 3 and p2 of 4 leaves -4 at status +44.
  EXPECT_EQ(Guest_ReadI32(s + 44), -4);
  EXPECT_EQ(Guest_ReadI32(town_.Chara(9) + chara::kBehaviour), 9);
  EXPECT_EQ(Word(kStep), 5);
}

// Adds and subtracts on counters, status values and marks wrap like 32-bit or 8-bit words instead
// of saturating.
TEST_F(NpcBehaviourTest, SumsOfPlanValuesWrapLikeTheGamesWords) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  Guest_WriteI32(state_ + 296, 5);
  Give(TaskWriter().Plan(0, {{.command = 42, .p = P(0, kMax)},
                             {.command = 42, .p = P(0, 2)},
                             {.command = 43, .p = P(1, kMin)},
                             {.command = 25, .p = P(9, kMax)},
                             {.command = 56, .p = P(3, kMin)}}));
  for (int k = 0; k < 10; ++k) Step();
  // Counter 0 gets INT32_MAX and then 2 more, which wraps to INT32_MIN + 1. Counter 1 minus
  // INT32_MIN wraps back to INT32_MIN.
  EXPECT_EQ(Word(kCounters), kMin + 1);
  EXPECT_EQ(Word(kCounters + 4), kMin);
  // Status type 9 goes from 5 plus INT32_MAX to INT32_MIN + 4. Mark 3 minus INT32_MIN keeps a low
  // byte of 0.
  EXPECT_EQ(Guest_ReadI32(state_ + 296), kMin + 4);
  EXPECT_EQ(Guest_ReadU8(state_ + 1731), 0);
}

// Checks the defaults the constructor sets, the words that commands 8, 50, 51, 23 and 21 set,
// which parts NpcBehaviour_SetMode clears, and what NpcBehaviour_Reset puts back.
TEST_F(NpcBehaviourTest, ResetsAndModesSetTheirWords) {
  Give(TaskWriter().Plan(0, {{.command = 8, .p = P(4, 1500, -250, 2)},
                             {.command = 50, .b = 9, .p = P(10, 3)},
                             {.command = 51, .a = 9, .p = P(2)},
                             {.command = 23, .p = P(2, -1, 7)},
                             {.command = 21, .p = P(500, 6000, 100)}}));
  EXPECT_EQ(Word(kLastDraw), -1);
  EXPECT_EQ(Word(kActiveRequest), 1);
  EXPECT_EQ(Word(kRemembered), -1);
  EXPECT_EQ(Word(kStanceId), -1);
  EXPECT_EQ(Word(kTalkExpected), -1);
  // At construction, react-6 distance is 8.0 and list 2 is the only default list that starts
  // empty.
  EXPECT_FLOAT_EQ(Guest_ReadF32(record_ + kReact6Distance), 8.0f);
  EXPECT_EQ(ListOf(record_ + kList1), std::vector<std::int32_t>{11});
  EXPECT_EQ(ListOf(record_ + kList5), std::vector<std::int32_t>{15});
  EXPECT_EQ(ListOf(record_ + kList3), std::vector<std::int32_t>{13});
  EXPECT_EQ(ListOf(record_ + kList7), std::vector<std::int32_t>{17});
  EXPECT_EQ(ListOf(record_ + kList6), std::vector<std::int32_t>{16});
  EXPECT_TRUE(ListOf(record_ + kList2).empty());

  // The remembered id is set by hand so that the checks after the run show it going back to -1.
  Guest_WriteI32(record_ + kRemembered, 3);
  for (int k = 0; k < 10; ++k) Step();
  EXPECT_EQ(Word(kRemembered), -1);
  EXPECT_EQ(Word(kNotice + kNoticeArmed), 1);
  EXPECT_EQ(Word(kNotice + kNoticeStep), 4);
  // Command 8 turns thousandths into floats: 1500 gives 1.5 and -250 gives -0.25. Command 21 does
  // the same, so 6000 gives 6.0.
  EXPECT_FLOAT_EQ(Guest_ReadF32(record_ + kNotice + kNoticeDistance), 1.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(record_ + kNotice + kNoticeFacing), -0.25f);
  EXPECT_EQ(ListOf(record_ + kNotice + kNoticeCodes), std::vector<std::int32_t>{2});
  EXPECT_EQ(ListOf(record_ + kHpIds), std::vector<std::int32_t>{9});
  EXPECT_EQ(Word(kHpThreshold), 10);
  EXPECT_EQ(ListOf(record_ + kStruckIds), std::vector<std::int32_t>{9});
  // Command 23 adds its parameters to list 2 and skips the -1.
  EXPECT_EQ(ListOf(record_ + kList2), (std::vector<std::int32_t>{2, 7}));
  EXPECT_FLOAT_EQ(Guest_ReadF32(record_ + kReact2Max), 6.0f);

  // SetMode stores the mode and clears the notice and struck checks, along with their lists. The
  // hit-point check and its ids stay.
  NpcBehaviour_SetMode(record_, 3);
  EXPECT_EQ(Word(kMode), 3);
  EXPECT_EQ(Word(kNotice + kNoticeArmed), 0);
  EXPECT_TRUE(ListOf(record_ + kNotice + kNoticeCodes).empty());
  EXPECT_EQ(Word(kStruckArmed), 0);
  EXPECT_TRUE(ListOf(record_ + kStruckIds).empty());
  EXPECT_EQ(Word(kStruckMinusOne), -1);
  EXPECT_EQ(Word(kHpArmed), 1) << "the hit-point check stays";
  EXPECT_EQ(ListOf(record_ + kHpIds), std::vector<std::int32_t>{9});

  const GuestAddr partners = EntryAt(0, 3);
  // SetPartners reads the partner ids from an entry's parameters. Given command 23's entry (2, -1,
  // 7), it replaces list 7 with {2, 7}.
  NpcBehaviour_SetPartners(record_, partners);
  EXPECT_EQ(ListOf(record_ + kList7), (std::vector<std::int32_t>{2, 7}));

  // A non-zero state and a known seed word make the effects of Reset visible.
  Guest_WriteI32(record_ + kState, 4);
  Guest_WriteI32(kGuestSeedWord, 77);
  NpcBehaviour_Reset(record_);
  EXPECT_EQ(Word(kState), 0);
  EXPECT_EQ(Word(kMode), 0);
  EXPECT_EQ(Word(kStep), 0);
  EXPECT_EQ(Word(kHpArmed), 0);
  EXPECT_EQ(ListOf(record_ + kList7), std::vector<std::int32_t>{17});
  EXPECT_FLOAT_EQ(Guest_ReadF32(record_ + kReact2Max), 5.0f);
  EXPECT_EQ(Count(0), 5) << "the plans stay";
  // Reset reseeds the random source from the seed word, so one draw after it must equal the first
  // draw after seeding 77.
  const std::uint32_t next = Random_Next();
  Random_Seed(77);
  EXPECT_EQ(Random_Next(), next) << "reseeded from the seed word";
}

// A state-3 entry that holds with a duration of -1 recomputes its run target every frame. It
// normally takes the target at +12. While character 5's sword is drawn it takes -1, unless the
// sheathe word is set. A foe set on character 5's status takes over from both.
TEST_F(NpcBehaviourTest, TheStatesTargetFollowsFoeAndSword) {
  town_.Add(9, 1.0f, 0.0f);
  Give(TaskWriter().Plan(3, {{.command = 64, .seconds = -1.0f, .a = 2, .b = 7}, {.command = 64}}));
  Guest_WriteI32(record_ + kState, 3);
  Guest_WriteI32(record_ + kTarget + 12, 8);
  const GuestAddr first = EntryAt(3, 0);
  Step();
  // Before any change, the run target and run-remembered value are both 8.
  EXPECT_EQ(Guest_ReadI32(first + kRunTarget), 8);
  EXPECT_EQ(Guest_ReadI32(first + kRunRemembered), 8);
  town_.SetFlags(5, body::kSwordDrawn);
  Guest_WriteI32(record_ + kRemembered, 4);
  // With the sword drawn the run target drops to -1, while run-remembered follows the record's
  // remembered id of 4.
  Step();
  EXPECT_EQ(Guest_ReadI32(first + kRunTarget), -1);
  EXPECT_EQ(Guest_ReadI32(first + kRunRemembered), 4);
  Guest_WriteI32(record_ + kSheathe, 1);
  Step();
  EXPECT_EQ(Guest_ReadI32(first + kRunTarget), 8);
  // Character 5's foe status now points at character 9's status, so the run target becomes 9.
  Guest_WriteU32(town_.Status(5) + chara::kStatusFoe, town_.Status(9));
  Step();
  EXPECT_EQ(Guest_ReadI32(first + kRunTarget), 9);
}

}  // namespace
