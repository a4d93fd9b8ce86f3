/*
 * Tests the point-light list through its public calls: lights are added with a flag word and a
 * frame count, aged one step per Lights_LoadMap call, copied into render items by Lights_Collect,
 * searched by distance with Lights_Nearest and loaded from a map's named record file in a game
 * archive. Lights_SetMap chooses the map before each load, and the fixture calls
 * Lights_ResetForTest after the guest-memory setup so no light from an earlier test is seen. Word
 * and Floats build file bytes from the host layout of 32-bit values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/world/point_lights.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"

namespace {

// A position at the origin with 1 as its fourth component and an all-ones colour, shared by the
// tests.
const float kAt[4] = {0, 0, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

class PointLightsTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Lights_ResetForTest();
  }
};

std::string Word(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Floats(std::initializer_list<float> f) {
  std::string s;
  for (float v : f) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

TEST_F(PointLightsTest, ExpiryAndFading) {
  Lights_SetMap(0, -1);  // flag word 15: temporary lights shown
  Lights_Add(kAt, kWhite, 0, 0);  // 0 frames, may expire
  Lights_Add(kAt, kWhite, 1, 5);  // 5 frames
  Lights_Add(kAt, kWhite, 1 | 4, 0);  // never expires
  // Each load ages the list by one frame, so the light added with 0 frames and without flag 4 is
  // dropped on the first call.
  Lights_LoadMap(0);
  EXPECT_EQ(Lights_List().size(), 2u);  // the first is gone
  // Five more loads make six in all, which removes the light added with 5 frames; the flag 4 light
  // stays.
  for (int i = 0; i < 5; ++i) Lights_LoadMap(0);
  EXPECT_EQ(Lights_List().size(), 1u);  // removed by the sixth
  Lights_Add(kAt, kWhite, 8, 20);  // temporary and fading
  for (int i = 0; i < 10; ++i) Lights_LoadMap(0);
  hal::gs::RenderLight items[4];
  // The permanent light comes first with radius 3, then the fading one with radius 5, whose red of
  // 0.5 is 1 scaled by 10 frames left of 20.
  ASSERT_EQ(Lights_Collect(items, 4), 2);
  EXPECT_EQ(items[0].radius, 3.0f);
  EXPECT_EQ(items[1].radius, 5.0f);
  EXPECT_FLOAT_EQ(items[1].r, 0.5f);  // 10 left of 20
  EXPECT_EQ(items[1].unused, 0.0f);
  // The capacity holds: asking for one item gives one.
  EXPECT_EQ(Lights_Collect(items, 1), 1);
  // Only the permanent light survives removal of the temporary ones.
  Lights_RemoveTemporary(0);
  EXPECT_EQ(Lights_List().size(), 1u);
}

TEST_F(PointLightsTest, NearestLightsAndTheTemporarySwitch) {
  const float near_perm[4] = {1, 0, 0, 1}, near_temp[4] = {0, 2, 0, 1}, far[4] = {7, 0, 0, 1};
  const float red[4] = {2, 0, 0, 1};
  Lights_SetMap(0, -1);
  Lights_Add(far, kWhite, 1, 10);
  Lights_Add(near_perm, red, 1 | 4, 0);
  Lights_Add(near_temp, kWhite, 4, 0);
  const float p[3] = {0, 0, 0};
  float d[12] = {}, c[12] = {};
  // Values come in slots of four: slot 1 (index 4) is the red light one unit along x, slot 2
  // (index 8) the white light two units along y; d[9] reads 1 for a light two units away, so d
  // holds normalised directions, while colours fall off as 1 - 1/16 and 1 - 16/36.
  EXPECT_EQ(Lights_Nearest(p, d, c), 6);
  EXPECT_EQ(d[4], 1.0f);
  EXPECT_FLOAT_EQ(c[4], 2.0f * (1.0f - 1.0f / 16.0f));
  EXPECT_EQ(d[9], 1.0f);
  EXPECT_FLOAT_EQ(c[8], 1.0f - 16.0f / 36.0f);
  // Temporary lights off: only permanent ones are collected and found.
  EXPECT_EQ(Lights_Enable(0), 14);
  hal::gs::RenderLight items[8];
  const std::int32_t n = Lights_Collect(items, 8);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < n; ++i) EXPECT_EQ(items[i].radius, 3.0f);
  EXPECT_LE(Lights_Nearest(p, d, c), 2);
  // Enable returns the flag word: 14 with temporary lights off, 15 again once they are back on.
  EXPECT_EQ(Lights_Enable(1), 15);
  Lights_ResetForTest();
  // After the reset no light is found.
  EXPECT_EQ(Lights_Nearest(p, d, c), 0);
}

TEST_F(PointLightsTest, MapLightsComeFromTheNamedFileWholeRecordsOnly) {
  // Asset 137: names of maps 0 and 1; map 1's file claims 3 records and holds 2.
  std::string names = Word(0) + Word(3) + std::string("none.bin") + '\0' + "lights/m1.Lst" + '\0' + "x";
  // A header of four words with the record count 3 in the second, then records of eight floats
  // each.
  std::string file = Word(0) + Word(3) + Word(0) + Word(0);
  file += Floats({1, 2, 3, 0, 0.5f, 0.25f, 1, 0});
  file += Floats({4, 5, 6, 0, 1, 1, 1, 0});
  file += Floats({7, 8});  // a part of a third record
  qmr::test::ArchiveWriter w;
  // Archive paths carry a "Us/" prefix that the asset name given below leaves out.
  w.Add("Us/lights/names.bin", names).Add("Us/lights/m1.Lst", file);
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(137, "lights/names.bin");
  qmr::test::CaptureOutput quiet;
  Lights_SetMap(0, 0);  // not a "Lst" name: nothing
  Lights_LoadMap(0);
  EXPECT_TRUE(Lights_List().empty());
  Lights_SetMap(0, 1);
  Lights_LoadMap(0);
  ASSERT_EQ(Lights_List().size(), 2u);
  EXPECT_EQ(Lights_List()[0].position[1], 2.0f);
  EXPECT_EQ(Lights_List()[0].colour[1], 0.25f);
  // The loaded light has flag word 6 and 10 frames left even though the record's fourth and eighth
  // floats are 0.
  EXPECT_EQ(Lights_List()[0].flags, 6);
  EXPECT_EQ(Lights_List()[0].frames_left, 10);
  Lights_LoadMap(0);  // the request was dropped: nothing added again
  EXPECT_EQ(Lights_List().size(), 2u);
  Lights_SetMap(0, 9);  // past the list
  Lights_LoadMap(0);
  EXPECT_EQ(Lights_List().size(), 2u);
  // Map lights count as temporary: removing temporary lights empties the list.
  Lights_RemoveTemporary(0);
  EXPECT_TRUE(Lights_List().empty());
}

}  // namespace
