#include "game/flow/gameplay_modes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/flow/gameplay_scene.h"
#include "game/flow/render_effect.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/synthetic_image.h"

namespace {

namespace gm = gameplay_modes;
using Tables = std::vector<std::vector<std::uint32_t>>;

// ---- The sequence matcher ----

TEST(SequenceStep, OnePressAgainstTheTablesInOrder) {
  const Tables ab = {{0x10, 0x20, 0x40}, {0x80, 0x80}};
  struct Case {
    const char* what;
    std::int32_t progress, timer;
    std::uint16_t pressed;
    Tables tables;
    std::int32_t progress_after, timer_after;
    std::uint32_t fired;
  };
  const Case cases[] = {
      {"advances", 0, 3, 0x10, {ab[0]}, 1, 0, 0},
      {"shares a bit", 1, 3, 0x21, {ab[0]}, 2, 0, 0},
      {"wrong button resets", 2, 3, 0x80, {ab[0]}, 0, 0, 0},
      {"no press keeps", 2, 3, 0, {ab[0]}, 2, 4, 0},
      {"completes and fires", 2, 3, 0x40, {ab[0]}, 0, 0, 1},
      // A advances to 1, then B fails at 1: the shared progress is lost.
      {"advances A, fails B", 0, 3, 0x10, ab, 0, 0, 0},
      {"second table fires", 0, 0, 0x80, {ab[0], {0x80}}, 0, 0, 2},
      // A progress left by a longer table matches nothing in a shorter one.
      {"past the end", 2, 0, 0x80, {ab[1]}, 0, 0, 0},
      {"no table: the timer runs", 1, 3, 0x10, {}, 1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SequenceStep r = Sequence_Step(c.progress, c.timer, 30, c.pressed, c.tables);
    EXPECT_EQ(r.progress, c.progress_after);
    EXPECT_EQ(r.timer, c.timer_after);
    EXPECT_EQ(r.fired, c.fired);
  }
}

TEST(SequenceStep, HalfASecondIdleStartsAgain) {
  const Tables a = {{0x10, 0x20, 0x40}};
  for (std::int32_t fps : {30, 60}) {
    SCOPED_TRACE(fps);
    SequenceStep r = Sequence_Step(0, 0, fps, 0x10, a);
    for (std::int32_t i = 0; i < fps / 2 - 1; ++i) r = Sequence_Step(r.progress, r.timer, fps, 0, a);
    EXPECT_EQ(r.progress, 1);  // fps/2 - 1 idle frames: still going
    r = Sequence_Step(r.progress, r.timer, fps, 0, a);
    r = Sequence_Step(r.progress, r.timer, fps, 0x20, a);
    EXPECT_EQ(r.progress, 0);  // the frame after fps/2 idle frames forgot it
  }
}

TEST(SequenceStep, OneShoulderButtonHeldAloneSelectsOneTable) {
  const std::pair<std::uint16_t, std::int32_t> cases[] = {
      {0x8, gm::kSequenceA}, {0x2, gm::kSequenceB}, {0x4, gm::kSequenceC}, {0x1, gm::kSequenceD},
      {0x8 | 0x10, gm::kSequenceA},  // other buttons do not count
      {0x0, -1}, {0x8 | 0x2, -1}, {0xf, -1}, {0x4 | 0x1, -1},
  };
  for (const auto& [held, table] : cases) EXPECT_EQ(Sequence_Selected(held), table) << held;
}

class SequenceTables : public qmr::test::GuestMemoryTest {};

TEST_F(SequenceTables, ATableIsReadUpToItsEnd) {
  qmr::test::SyntheticImage_WriteSequenceTables({{0x10, 0x20}, {}, {0x80}});
  EXPECT_EQ(Sequence_ReadTable(gm::kSequenceTables[0]), (std::vector<std::uint32_t>{0x10, 0x20}));
  EXPECT_TRUE(Sequence_ReadTable(gm::kSequenceTables[1]).empty());
  EXPECT_EQ(Sequence_ReadTable(gm::kSequenceTables[2]), (std::vector<std::uint32_t>{0x80}));
  // A table without its end stops at the longest table read.
  for (GuestAddr i = 0; i < 20; ++i) Guest_WriteU32(0x3F1000 + 4 * i, 1);
  EXPECT_EQ(Sequence_ReadTable(0x3F1000).size(), gm::kSequenceMax);
}

// ---- Texts ----

TEST_F(SequenceTables, JoinedTextsStayInsideTheirBuffer) {
  using qmr::test::GuestText;
  using qmr::test::PutGuestText;
  const GuestAddr a = PutGuestText(0x3F2000, u"Short sword");
  const GuestAddr b = PutGuestText(0x3F2100, u" found");
  // A name without its terminator: only its first 24 units are read.
  for (GuestAddr i = 0; i < 40; ++i) Guest_WriteU16(0x3F2200 + 2 * i, u'x');
  for (GuestAddr i = 0; i < 300; ++i) Guest_WriteU16(0x3F3000 + 2 * i, 0x7777);
  Text_JoinBounded(0x3F3000, 256, {{a, 256}, {0, 256}, {b, 256}});
  EXPECT_EQ(GuestText(0x3F3000), u"Short sword found");
  Text_JoinBounded(0x3F3000, 256, {{0x3F2200, 24}, {b, 256}});
  EXPECT_EQ(GuestText(0x3F3000), std::u16string(24, u'x') + u" found");
  // Long parts are cut at 255 units and the terminator.
  Text_JoinBounded(0x3F3000, 256, {{0x3F2200, 40}, {0x3F2200, 40}, {0x3F2200, 40}, {0x3F2200, 40},
                                   {0x3F2200, 40}, {0x3F2200, 40}, {0x3F2200, 40}});
  EXPECT_EQ(GuestText(0x3F3000).size(), 255u);
  EXPECT_EQ(Guest_ReadU16(0x3F3000 + 2 * 255), 0);
  EXPECT_EQ(Guest_ReadU16(0x3F3000 + 2 * 256), 0x7777);
}

// ---- The popup's caption ----

TEST_F(SequenceTables, TheCaptionRequestIsWhatTheCaptionEffectReads) {
  RenderEffect_Forget();
  const GuestAddr scene = 0x3F4000;
  Guest_WriteI32(scene + gameplay_scene::kPopupAlpha, 64);
  const GuestAddr text = qmr::test::PutGuestText(0x3F5000, u"Dagger found");
  GameplayScene_ShowCaption(scene, text);
  const auto& captions = RenderEffect_Host().captions;
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(std::u16string(captions[0].text.data()), u"Dagger found");
  EXPECT_EQ(captions[0].colour, 0x40f0f0f0u);
  EXPECT_EQ(captions[0].depth, 0xfffff0);
  EXPECT_EQ(captions[0].frames_left, 1);
  RenderEffect_Forget();
}

// ---- The tour ----

std::vector<std::int32_t> Stops(std::int32_t n, std::int32_t count) {
  std::vector<std::int32_t> v;
  for (std::int32_t s = 0; s < count; ++s) v.push_back(Tour_Pick(n, s));
  return v;
}

TEST(Tour, StopsAlternateWithTheTownByTheVariablesStep) {
  EXPECT_EQ(Stops(0, 6), (std::vector<std::int32_t>{0, 6, 1, 6, 2, 6}));
  EXPECT_EQ(Stops(9, 8), (std::vector<std::int32_t>{0, 6, 2, 6, 4, 6, 7, 6}));
  EXPECT_EQ(Stops(3, 4), (std::vector<std::int32_t>{3, 6, 4, 6}));
  for (std::int32_t n : {-1, -9, -100, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(n);
    for (std::int32_t area : Stops(n, 40)) {
      EXPECT_GE(area, 0);
      EXPECT_LE(area, 9);
    }
  }
  // -1 wraps to the last area of the list.
  EXPECT_EQ(Tour_Pick(-1, 0), 9);
}

TEST(Tour, AClosedChoiceFallsBackToTheFirstOpenArea) {
  std::array<bool, 10> closed{};
  EXPECT_EQ(Tour_FirstOpen(4, closed), 4);
  closed[4] = closed[0] = true;
  EXPECT_EQ(Tour_FirstOpen(4, closed), 1);
  closed.fill(true);
  EXPECT_EQ(Tour_FirstOpen(4, closed), -1);  // the map's own choice stays
}

TEST(Tour, TheSeekChoosesTheFirstAreaWithANewScript) {
  std::map<std::int32_t, const char*> scripts = {{2, "EvA"}, {3, "EvB"}, {4, nullptr}, {5, "EvA"}, {7, ""}};
  const auto probe = [&scripts](std::int32_t area) -> const char* {
    const auto it = scripts.find(area);
    return it == scripts.end() ? "EvTown" : it->second;
  };
  std::array<bool, 10> closed{};
  closed[3] = true;
  std::set<std::string> seen;
  std::optional<std::string> name;
  EXPECT_EQ(Tour_Seek(2, closed, probe, 7, seen, &name), 2);
  EXPECT_EQ(name, "EvA");
  // EvA at time 7 was seen; area 3 is closed, area 4 starts nothing, area 5
  // has the same script: the town's comes next.
  EXPECT_EQ(Tour_Seek(2, closed, probe, 7, seen, &name), 6);
  EXPECT_EQ(name, "EvTown");
  // An empty name is a name: area 7 counts once at this time.
  EXPECT_EQ(Tour_Seek(2, closed, probe, 7, seen, &name), 7);
  EXPECT_EQ(name, "");
  // A new time makes the same script new again.
  EXPECT_EQ(Tour_Seek(2, closed, probe, 8, seen, &name), 2);
  // Nothing new anywhere: the town.
  closed.fill(true);
  EXPECT_EQ(Tour_Seek(2, closed, probe, 9, seen, &name), 6);
  EXPECT_FALSE(name.has_value());
  closed.fill(false);
  EXPECT_EQ(Tour_Seek(-1, closed, probe, 9, seen, &name), 9);  // (n + k) mod 10 from -1
}

}  // namespace
