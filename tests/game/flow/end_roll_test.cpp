/*
 * Drives the credits roll through its entry points over guest memory. A start parses a file built
 * by CreditsFile into a guest block, each EndRoll_Update advances the clock, cues and lines, and
 * EndRoll_Draw sends text to a recording font. The fixture sets the frame rate to 30 and the font
 * word to kFont, and installs the flow fakes that log sound calls. On teardown it deletes the roll
 * and checks that no guest heap block is still live. R() returns the roll's state, so each read
 * shows the latest Start or Update.
 */
#include "game/flow/end_roll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "flow_fakes.h"
#include "game/ui/font.h"
#include "guest/host_services.h"
#include "support/archive_writer.h"
#include "support/credits_file.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/recording_font.h"

namespace {

using qmr::test::CreditsFile;
using qmr::test::RecordingFont;

// The guest address written to the font word. The draw test expects the final draw of each line to
// name it.
constexpr GuestAddr kFont = 0x2F0000;

class EndRoll : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    EndRoll_Forget();
    flow_fake::Install();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestFontWord, kFont);
  }
  void TearDown() override {
    EndRoll_Delete();
    flow_fake::Remove();
    // This check runs after EndRoll_Delete, so any block the roll still held would show up here as
    // a live block.
    EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, 0u) << "the roll's block outlived it";
    GuestMemoryTest::TearDown();
  }

  static bool Start(const CreditsFile& file, float speed = 1.0f, std::int32_t end = -1) {
    // Success means a return of exactly 1; a refused file returns 0.
    return EndRoll_StartFromBytes(file.Build(), speed, end) == 1;
  }
  static void Updates(int n) {
    for (int i = 0; i < n; ++i) EndRoll_Update();
  }
  static const EndRollState& R() { return EndRoll_State(); }
};

TEST_F(EndRoll, EighteenBytesWithoutCuesRunToTheirEndTimeAndEnd) {
  CreditsFile f;
  f.end_time = 3;
  // A file with no cues and no lines builds to the 18-byte header alone. One byte less is refused,
  // as the next test shows.
  ASSERT_EQ(f.Build().size(), 18u);
  ASSERT_TRUE(Start(f));
  EXPECT_TRUE(EndRoll_IsActive());
  EXPECT_TRUE(R().pending.empty());
  // At 30 fps and speed 1, each update adds 1 to elapsed, so three updates bring it to the end
  // time while the roll stays active.
  Updates(3);
  EXPECT_TRUE(EndRoll_IsActive());
  EXPECT_FLOAT_EQ(R().elapsed, 3.0f);
  // The update after elapsed has reached end_time ends the roll, since there are no lines to fade
  // out.
  EndRoll_Update();
  EXPECT_FALSE(EndRoll_IsActive());
  EXPECT_EQ(R().block, 0u);  // given back when the roll went inactive
  EXPECT_EQ(flow_fake::Joined(), "");  // ending by itself stops no sound
}

TEST_F(EndRoll, FilesThatCannotStartChangeNothing) {
  CreditsFile running;
  running.end_time = 100;
  running.lines = {{4, u"kept"}};
  ASSERT_TRUE(Start(running));
  EndRoll_Update();
  // The running roll's block is kept so the checks below can show that the failed starts leave it
  // in place.
  const GuestAddr block = R().block;

  // Shorter than the header.
  std::vector<std::uint8_t> short_file = CreditsFile{}.Build();
  // Dropping one byte leaves 17, one short of the header.
  short_file.pop_back();
  EXPECT_EQ(EndRoll_StartFromBytes(short_file, 1.0f, -1), 0);
  // Not in the archive.
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(qmr::test::ArchiveWriter().Add("Common/roll.bin", "x")));
  EXPECT_EQ(EndRoll_Start("Common/none.bin", 1.0f, -1), 0);
  // Too big for what the heap has left.
  const auto taken = qmr::test::ExhaustGuestHeap(64);
  EXPECT_EQ(EndRoll_StartFromBytes(CreditsFile{}.Build(), 1.0f, -1), 0);
  qmr::test::ReleaseGuestHeap(taken);

  EXPECT_TRUE(EndRoll_IsActive());
  EXPECT_EQ(R().block, block);
  EXPECT_EQ(R().end_time, 100);
  ASSERT_EQ(R().visible.size(), 1u);
  // Elapsed is still the 1.0 from the single update made before the failed starts.
  EXPECT_EQ(R().elapsed, 1.0f);
}

TEST_F(EndRoll, StartsFromTheArchive) {
  CreditsFile f;
  f.end_time = 9;
  f.lines = {{0, u"A"}};
  const std::vector<std::uint8_t> bytes = f.Build();
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(
      qmr::test::ArchiveWriter().Add("Common/roll.bin", std::string(bytes.begin(), bytes.end()))));
  // EndRoll_Start reads the named file from the open archive and starts from its bytes.
  EXPECT_EQ(EndRoll_Start("Common/roll.bin", 1.0f, -1), 1);
  EXPECT_EQ(R().end_time, 9);
  EXPECT_EQ(R().pending.size(), 1u);
}

TEST_F(EndRoll, CallerAndFileValues) {
  struct Case {
    float file_speed;
    std::int32_t caller_end;
    float caller_speed;
    std::int32_t end;
    float speed;
  } cases[] = {
      {0.0f, -1, 1.0f, 40, 1.0f},   // the file's end time, the caller's speed
      {0.0f, 7, 2.5f, 7, 2.5f},     // the caller's end time
      {3.0f, -1, 1.0f, 40, 3.0f},   // the file's speed
      // Not finite: as if the file said 0.
      {std::numeric_limits<float>::quiet_NaN(), -1, 2.0f, 40, 2.0f},
      {std::numeric_limits<float>::infinity(), -1, 2.0f, 40, 2.0f},
      {-std::numeric_limits<float>::infinity(), -1, 0.5f, 40, 0.5f},
  };
  // Each case starts a fresh roll over the last one. The caller's end time replaces the file's
  // unless it is -1. A finite, nonzero file speed replaces the caller's speed.
  for (const Case& c : cases) {
    CreditsFile f;
    f.end_time = 40;
    f.speed = c.file_speed;
    ASSERT_TRUE(Start(f, c.caller_speed, c.caller_end));
    EXPECT_EQ(R().end_time, c.end) << c.file_speed;
    EXPECT_EQ(R().speed, c.speed) << c.file_speed;
  }
}

TEST_F(EndRoll, LinesAppearOneAtATimeAndFade) {
  Guest_WriteU32(kGuestFrameRate, 60);  // half a 30-fps frame per update
  CreditsFile f;
  f.end_time = 1000;
  f.hold = 40;
  f.speed = 2.0f;  // 16 x 2 x 0.5 = 16 units a frame
  f.lines = {{5, u"First"}, {3, u"Second"}, {-1, u""}};
  ASSERT_TRUE(Start(f));
  ASSERT_EQ(R().pending.size(), 3u);
  // Each line's advance is its spacing value times 16: 5 gives 80, 3 gives 48 and -1 gives -16.
  EXPECT_EQ(R().pending[0].advance, 80);
  EXPECT_EQ(R().pending[1].advance, 48);
  EXPECT_EQ(R().pending[2].advance, -16);

  EndRoll_Update();  // the accumulator starts at 0
  ASSERT_EQ(R().visible.size(), 1u);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 1.0f);
  // Hold starts at the file's 40 and loses half a frame per update at 60 fps, leaving 39.5. Alpha
  // rises by 1 per update while the line holds.
  EXPECT_FLOAT_EQ(R().visible[0].hold, 39.5f);
  EXPECT_FLOAT_EQ(R().accumulator, 48.0f - 16.0f);  // the next line's advance waits
  // The accumulator goes from 32 to 16 on this update and reaches 0 on the next.
  EndRoll_Update();
  EXPECT_EQ(R().visible.size(), 1u);
  EndRoll_Update();  // an accumulator of exactly 0 lets the next line in
  EXPECT_EQ(R().visible.size(), 2u);

  // Alpha rises while the line holds and falls once the hold has run out.
  Updates(76);  // 79 updates: hold 0.5, alpha 79
  EXPECT_FLOAT_EQ(R().visible[0].hold, 0.5f);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 79.0f);
  // The 80th update takes hold to 0, and from then on alpha falls by 1 each update instead of
  // rising.
  EndRoll_Update();
  EXPECT_FLOAT_EQ(R().visible[0].hold, 0.0f);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 78.0f);
  // 200 more updates would take alpha below 0, but it stops at 0.
  Updates(200);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 0.0f);
  EXPECT_FLOAT_EQ(R().visible[0].hold, 0.0f);
}

TEST_F(EndRoll, TheEndTimeFadesEveryLineOutThenEnds) {
  CreditsFile f;
  f.end_time = 70;
  f.hold = 500;
  f.speed = 100.0f;
  f.lines = {{1, u"a"}, {1, u"b"}};
  ASSERT_TRUE(Start(f));
  // At speed 100 both lines enter at once. After 70 updates elapsed has reached the end time, and
  // both lines are at alpha 127.
  Updates(70);
  EXPECT_EQ(R().visible.size(), 2u);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 127.0f);
  // The 71st update, with elapsed already at end_time, switches to phase 2 and leaves elapsed at
  // 70.
  EndRoll_Update();
  EXPECT_EQ(R().phase, 2);
  EXPECT_FLOAT_EQ(R().elapsed, 70.0f);
  EXPECT_FLOAT_EQ(R().visible[0].alpha, 127.0f);  // phase 2 starts fading on the next update
  Updates(14);
  EXPECT_TRUE(EndRoll_IsActive());
  // In phase 2 alpha falls by 127 / 15, about 8.4667, per update. After 14 updates about 8.47 is
  // left and the roll is still active; the 15th update clears it and ends the roll.
  EXPECT_NEAR(R().visible[0].alpha, 127.0f - 14 * 8.466666f, 1e-3f);
  Updates(1);
  EXPECT_FALSE(EndRoll_IsActive());
}

TEST_F(EndRoll, CuesStartStreamsInFileOrder) {
  CreditsFile f;
  f.end_time = 100;
  // Each cue is a {time, value} pair. When elapsed reaches its time, stream value + 1 is played.
  // Cues that share a time play in file order, and played cues leave the list.
  f.cues = {{2, 5}, {1, 9}, {2, 7}, {50, 3}};
  ASSERT_TRUE(Start(f));
  EndRoll_Update();  // elapsed 1
  EXPECT_EQ(flow_fake::Joined(), "sound_play_sound_stream 10 0 0x3fff\n");
  flow_fake::S().log.clear();
  EndRoll_Update();
  EXPECT_EQ(flow_fake::Joined(), "sound_play_sound_stream 6 0 0x3fff\nsound_play_sound_stream 8 0 0x3fff\n");
  ASSERT_EQ(R().cues.size(), 1u);
  // Only the cue at time 50 remains.
  EXPECT_EQ(R().cues[0].time, 50);
}

TEST_F(EndRoll, OnlyCuesWhollyInsideTheFileAreRead) {
  CreditsFile f;
  f.cues = {{1, 1}, {2, 2}};
  std::vector<std::uint8_t> bytes = f.Build();
  for (std::size_t cut : {2u, 1u}) {  // the second cue's second word, then also its first, passes the end
    // Either cut leaves the second cue incomplete. It is dropped, and no lines are read from the
    // bytes left over.
    std::vector<std::uint8_t> b(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
    ASSERT_EQ(EndRoll_StartFromBytes(b, 1.0f, -1), 1);
    ASSERT_EQ(R().cues.size(), 1u) << cut;
    EXPECT_TRUE(R().pending.empty());
  }
  f.cue_count = 30000;  // far more than the file holds
  ASSERT_TRUE(Start(f));
  EXPECT_EQ(R().cues.size(), 2u);
  EXPECT_TRUE(R().pending.empty());
  f.cue_count = -4;  // none; the lines follow the count
  f.lines = {{2, u"x"}};
  f.cues.clear();
  ASSERT_TRUE(Start(f));
  EXPECT_EQ(R().cues.size(), 0u);
  EXPECT_EQ(R().pending.size(), 1u);
}

TEST_F(EndRoll, LinesRunToTheEndOfTheData) {
  CreditsFile f;
  f.lines = {{1, u"ab"}};
  std::vector<std::uint8_t> bytes = f.Build();
  bytes[bytes.size() - 2] = 'c';  // the last text has no terminator but an odd byte
  bytes.pop_back();
  ASSERT_EQ(EndRoll_StartFromBytes(bytes, 1.0f, -1), 1);
  ASSERT_EQ(R().pending.size(), 1u);
  // The text is terminated inside the roll's block.
  std::u16string text;
  // Reads the UTF-16 text the roll stored in guest memory, up to its terminator.
  for (GuestAddr p = R().pending[0].text; Guest_ReadU16(p) != 0; p += 2) text.push_back(Guest_ReadU16(p));
  EXPECT_EQ(text, std::u16string(u"ab") + char16_t{'c'});
  // The word 16 bytes before the block is read as the block's size, so this checks that the added
  // terminator lies within the block.
  EXPECT_LE(R().pending[0].text + 2 * text.size() + 2,
            R().block + Guest_ReadU32(R().block - 16));
}

TEST_F(EndRoll, DrawsLinesWithShadowsWhereThePlacementSays) {
  RecordingFont font;
  CreditsFile f;
  f.x = 10;
  f.y = 20;
  f.end_time = 100;
  f.hold = 100;
  f.speed = 0.5f;
  f.lines = {{0, u"One"}, {1, u"Two"}};
  ASSERT_TRUE(Start(f));
  Updates(4);  // elapsed 4; both lines visible
  ASSERT_EQ(R().visible.size(), 2u);
  EndRoll_Draw();
  // The file's x of 10 enters as 10 x 16 = 160.
  const std::int32_t x = (-320 + 2048) * 16 + 160;
  // The scroll term is elapsed 4 x 16 x speed 0.5 = 32, subtracted as the line rises.
  const std::int32_t y = 20 * 16 + (224 + 2048) * 16 - 4 * 16 / 2;  // scrolling: from the bottom edge, rising
  // Each line makes 7 calls: a colour, four shadow draws offset by 16 in each diagonal, a second
  // colour, and the text itself. Two lines give 14 calls.
  ASSERT_EQ(font.calls.size(), 14u);
  // After 4 updates the first line's alpha is 8. The second line entered later and is at 6.
  const std::uint32_t a = 8u << 24;
  for (int line = 0; line < 2; ++line) {
    const auto* c = &font.calls[7 * static_cast<std::size_t>(line)];
    const std::int32_t ly = y + 16 * line;
    const std::u16string text = line == 0 ? u"One" : u"Two";
    EXPECT_EQ(c[0].op, "SetColor");
    EXPECT_EQ(c[0].word, line == 0 ? a : 6u << 24);
    const std::int32_t shadows[4][2] = {{-16, -16}, {16, -16}, {-16, 16}, {16, 16}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c[1 + k].op, "DrawText");
      EXPECT_EQ(c[1 + k].text, text);
      EXPECT_EQ(c[1 + k].x, x + shadows[k][0]);
      EXPECT_EQ(c[1 + k].y, ly + shadows[k][1]);
    }
    EXPECT_EQ(c[5].word, (line == 0 ? a : 6u << 24) + 0xccccccu);
    EXPECT_EQ(c[6].x, x);
    EXPECT_EQ(c[6].y, ly);
    EXPECT_EQ(c[6].font, kFont);
    EXPECT_EQ(c[6].word, 0xfffff0u);
    EXPECT_EQ(c[6].scale, 1.2f);
  }

  // Fixed: from the top edge, not moving.
  f.placement = 1;
  ASSERT_TRUE(Start(f));
  Updates(9);
  font.calls.clear();
  EndRoll_Draw();
  ASSERT_FALSE(font.calls.empty());
  // With placement 1, y ignores elapsed. The last call is the second line's text, 16 below the
  // first.
  EXPECT_EQ(font.calls.back().y, (-224 + 2048) * 16 + 320 + 16);
}

TEST_F(EndRoll, AHugeSpeedHoldsTheLinesInTheIntRange) {
  RecordingFont font;
  CreditsFile f;
  f.end_time = 100;
  f.hold = 100;
  f.lines = {{0, u"Far"}};
  for (float speed : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    ASSERT_TRUE(Start(f, speed));
    Updates(3);
    font.calls.clear();
    EndRoll_Draw();  // UBSan: the conversion stays defined
    // A negative or NaN speed never lets a line in. A huge positive speed scrolls the line so far
    // that the drawn y is held at the lowest int.
    if (!(speed > 0)) {
      EXPECT_TRUE(R().visible.empty()) << speed;  // the accumulator never runs down
      EXPECT_TRUE(font.calls.empty());
      continue;
    }
    ASSERT_EQ(font.calls.size(), 7u);
    EXPECT_EQ(font.calls.back().y, std::numeric_limits<std::int32_t>::min());
  }
}

TEST_F(EndRoll, DeleteStopsTheStreamsAndANewRollFreesTheOldBlock) {
  CreditsFile f;
  f.end_time = 50;
  ASSERT_TRUE(Start(f));
  // The second start frees the first roll's block, so exactly one block is live.
  ASSERT_TRUE(Start(f));
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, 1u);
  EndRoll_Delete();
  EXPECT_FALSE(EndRoll_IsActive());
  // Delete stops the sound streams, unlike a roll that ends by itself, and a second Delete adds no
  // call.
  EXPECT_EQ(flow_fake::Joined(), "sound_stop_sound_streams\n");
  EndRoll_Delete();  // inactive: nothing more
  EXPECT_EQ(flow_fake::Count("sound_stop_sound_streams"), 1);
}

}  // namespace
