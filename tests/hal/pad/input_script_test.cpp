#include "hal/pad/input_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/env.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::ScopedEnv;
using qmr::test::TempDir;

// "@path" names a file. Appended, not built as "@" + std::string: g++ 12 at
// -O3 warns falsely (-Wrestrict) inside libstdc++ on the latter.
std::string At(std::string_view path) { return std::string("@").append(path); }

MATCHER_P3(Entry, first, end, mask, "") {
  return arg.first == first && arg.end == end && arg.mask == mask;
}

TEST(InputScript, PressesLastThreeFramesOrTheirRange) {
  const auto script = InputScript_Parse("10:cross,20-25:start");
  EXPECT_THAT(script, testing::ElementsAre(Entry(10, 13, 0x4000), Entry(20, 26, 0x0008)));
  // Cross on frames 10..12, Start on 20..25, nothing around them.
  struct {
    int frame;
    std::uint16_t mask;
  } cases[] = {{9, 0}, {10, 0x4000}, {12, 0x4000}, {13, 0}, {19, 0}, {20, 0x0008}, {25, 0x0008}, {26, 0}};
  for (const auto& c : cases) EXPECT_EQ(InputScript_MaskAt(script, c.frame), c.mask) << c.frame;
}

TEST(InputScript, DropsMalformedEntries) {
  struct {
    const char* text;
    std::size_t entries;
  } cases[] = {
      {"cross:10", 0},          // the name must follow the colon
      {"10:Cross", 0},          // names are lower case
      {"10: cross", 0},         // no spaces
      {"10cross", 0},           // no colon
      {"10:cross\n", 0},        // a line break is part of the name
      {",,10:cross,,", 1},      // empty pieces are skipped
      {":l3", 1},               // no number reads as frame 0
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(InputScript_Parse(c.text).size(), c.entries) << c.text;
  EXPECT_THAT(InputScript_Parse(":l3"), testing::ElementsAre(Entry(0, 3, 0x0002)));
}

TEST(InputScript, EveryButtonNameHasItsHostBit) {
  const char* names[] = {"select", "l3", "r3", "start", "up", "right", "down", "left",
                         "l2", "r2", "l1", "r1", "triangle", "circle", "cross", "square"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(InputScript_ButtonBit(names[i]), 1u << i) << names[i];
}

TEST(InputScript, OverlappingEntriesCombineAndHugeFramesDoNotWrap) {
  const auto script = InputScript_Parse("5-9:cross,7:circle,2147483647:square,1-99999999999:l1");
  EXPECT_EQ(InputScript_MaskAt(script, 7), 0x4000 | 0x2000 | 0x0400);
  EXPECT_EQ(InputScript_MaskAt(script, 2147483646), 0x0400);
  EXPECT_THAT(script[2], Entry(2147483647, 2147483647, 0x8000));
}

TEST(InputScript, ReadsFromTheEnvironmentOrAFile) {
  TempDir dir;
  const std::string moves = dir.Write("moves.txt", "5:circle\r\n\n").string();
  const std::string two_lines = dir.Write("two.txt", "5:circle\n6:cross").string();
  struct {
    std::string value;
    std::size_t entries;
  } cases[] = {
      {"10:cross,20-25:start", 2},
      {At(moves), 1},
      {At(two_lines), 0},  // one entry whose name runs to the end of the file
      {At(dir.str() + "/missing.txt"), 0},
      {At(dir.str()), 0},  // a directory reads as empty
      {"", 0},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("QMR_INPUT", c.value);
    Pad_LoadInputScript();
    EXPECT_EQ(Pad_InputScript().size(), c.entries) << c.value;
  }
  ScopedEnv env;
  env.Set("QMR_INPUT", At(moves));
  Pad_LoadInputScript();
  EXPECT_THAT(Pad_InputScript(), testing::ElementsAre(Entry(5, 8, 0x2000)));
  env.Unset("QMR_INPUT");
  Pad_LoadInputScript();
  EXPECT_TRUE(Pad_InputScript().empty());
}

TEST(StickScript, LeftStickTakesTheLastEntryDue) {
  struct {
    const char* value;
    int frame;
    bool set;
    int x, y;
  } cases[] = {
      {"0:128,0;100:128,255", 0, true, 128, 0},
      {"0:128,0;100:128,255", 99, true, 128, 0},
      {"0:128,0;100:128,255", 100, true, 128, 255},
      {"0:128,0;100:128,255", 5000, true, 128, 255},
      {"5:1,2", 4, false, 0, 0},
      {"200,50", 0, true, 200, 50},     // without ":" every entry is frame 0
      {"200,50", 777, true, 200, 50},
      {"10:7", 10, true, 7, 128},       // numbers not read keep their defaults
      {"abc", 0, true, 128, 128},
      {"0:300,-1", 0, true, 44, 255},   // taken as bytes
      {"0:1,2;", 0, true, 1, 2},        // an empty entry changes nothing
      {"", 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    auto st = LeftStickScript_At(c.value, c.frame);
    ASSERT_EQ(st.has_value(), c.set) << c.value << " @" << c.frame;
    if (c.set) {
      EXPECT_EQ(st->x, c.x) << c.value;
      EXPECT_EQ(st->y, c.y) << c.value;
    }
  }
}

TEST(StickScript, RightStickHoldsOverItsRangeOnlyWhenComplete) {
  struct {
    const char* value;
    int frame;
    bool set;
  } cases[] = {
      {"5-10:255,0", 4, false}, {"5-10:255,0", 5, true}, {"5-10:255,0", 10, true},
      {"5-10:255,0", 11, false}, {"5-10:255", 7, false}, {"5:255,0", 5, false},
      {" 5 - 10:255,0", 7, false},  // a literal must follow each number directly
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RightStickScript_At(c.value, c.frame).has_value(), c.set) << c.value << " @" << c.frame;
  }
  auto st = RightStickScript_At("5-10:255,0", 6);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->x, 255);
  EXPECT_EQ(st->y, 0);
}

}  // namespace
