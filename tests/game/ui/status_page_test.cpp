// The status page's map view: grid size from the header, the player's place
// and arrow, clamping and centring, zoom, scrolling and the ring clock.
#include "game/ui/status_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "guest/containers.h"
#include "guest/heap.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
namespace sp = status_page;
namespace gh = map_grid_header;

class StatusPageTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    page_ = Alloc(sp::kSize);
    header_ = Alloc(24);
    GList_Init(page_ + sp::kRings);
    Guest_WriteU16(page_ + sp::kZoom, sp::kZoomStart);
  }
  void TearDown() override {
    GList_Clear(page_ + sp::kRings);
    GuestMemoryTest::TearDown();
  }
  static GuestAddr Alloc(std::uint32_t n) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(n));
    std::memset(Guest_Ptr(a), 0, n);
    return a;
  }
  static void Set(GuestAddr at, std::int32_t v) { Guest_WriteU32(at, static_cast<std::uint32_t>(v)); }
  static std::int32_t Get(GuestAddr at) { return static_cast<std::int32_t>(Guest_ReadU32(at)); }
  // A map of columns x rows under a view of w x h layout units.
  void Map(std::int32_t columns, std::int32_t rows, std::int32_t w, std::int32_t h) {
    Set(header_ + gh::kColumns, columns);
    Set(header_ + gh::kCells, columns * rows);
    StatusPage_SetMap(page_, header_, 0, columns * rows);
    Set(page_ + sp::kViewW, w);
    Set(page_ + sp::kViewH, h);
  }
  std::int32_t Zoom() const { return Guest_ReadU16(page_ + sp::kZoom); }

  GuestAddr page_ = 0, header_ = 0;
};

TEST_F(StatusPageTest, AHeaderWithoutColumnsIsNoMap) {
  Set(header_ + gh::kColumns, 0);
  Set(header_ + gh::kCells, 40);
  StatusPage_SetMap(page_, header_, 0x500000, 40);
  EXPECT_EQ(Guest_ReadU32(page_ + sp::kGrid), 0u);
  EXPECT_EQ(Get(page_ + sp::kCellCount), 0);
  EXPECT_EQ(Get(page_ + sp::kColumns), 1);
  EXPECT_EQ(Get(page_ + sp::kRows), 1);
  Map(8, 5, 100, 100);
  EXPECT_EQ(Get(page_ + sp::kRows), 5);
}

TEST_F(StatusPageTest, PlaceNeedsAUsableScaleAndArrowAFacingInRange) {
  Guest_WriteF32(header_ + gh::kScale, 50.0f);
  Set(header_ + gh::kOffsetX, 10);
  Set(header_ + gh::kOffsetZ, -4);
  std::int32_t x = 7, z = 7;
  ASSERT_TRUE(StatusPage_PlaceOf(header_, 25.0f, -12.5f, &x, &z));
  EXPECT_EQ(x, 60);
  EXPECT_EQ(z, -29);
  for (const float s : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                        1e-30f}) {
    Guest_WriteF32(header_ + gh::kScale, s);
    x = z = 7;
    EXPECT_FALSE(StatusPage_PlaceOf(header_, 25.0f, 1.0f, &x, &z)) << s;
    EXPECT_EQ(x, 7);
  }

  float c[6] = {};
  ASSERT_TRUE(StatusPage_ArrowCorners(-1.0f, 0.0f, c));  // a = 0: the tip straight down the y axis
  EXPECT_NEAR(c[0], 0.0f, 1e-5f);
  EXPECT_NEAR(c[1], 5.5f, 1e-5f);
  EXPECT_NEAR(c[2], 2.5f, 1e-5f);
  EXPECT_NEAR(c[5], -2.5f, 1e-5f);
  ASSERT_TRUE(StatusPage_ArrowCorners(0.0f, -1.0f, c));  // 90 degrees either way for z below 0
  EXPECT_NEAR(c[0], -5.5f, 1e-5f);
  for (const float fx : {1.5f, -1.01f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(StatusPage_ArrowCorners(fx, 0.0f, c)) << fx;
  }
}

TEST_F(StatusPageTest, ANarrowMapIsCentredAndDoesNotScrollSideways) {
  Map(10, 100, 300, 40);  // 10 wide at zoom 16, 100 high
  Set(page_ + sp::kScrollX, 50);
  Set(page_ + sp::kScrollY, 5000);
  StatusPage_ClampView(page_);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kFitX), 1);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kFitY), 0);
  EXPECT_EQ(Get(page_ + sp::kScrollX), -145);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
  StatusPage_Scroll(page_, status_pad::kRight | status_pad::kUp, 30);
  EXPECT_EQ(Get(page_ + sp::kScrollX), -145);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 54);
  StatusPage_Scroll(page_, status_pad::kDown, 30);
  StatusPage_Scroll(page_, status_pad::kDown, 30);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
  StatusPage_Scroll(page_, status_pad::kUp, 0);  // no frame rate: no move
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
}

TEST_F(StatusPageTest, ZoomStopsAt128And8AndKeepsTheCentre) {
  Map(1000, 1000, 200, 200);  // 1000 square at zoom 16
  Set(page_ + sp::kScrollX, 300);
  Set(page_ + sp::kScrollY, 0);
  StatusPage_Zoom(page_, status_pad::kR2);
  EXPECT_EQ(Zoom(), 32);
  EXPECT_EQ(Get(page_ + sp::kScrollX), 700);  // centre 400 -> 800
  EXPECT_EQ(Get(page_ + sp::kScrollY), 100);
  Guest_WriteU16(page_ + sp::kZoom, 64);
  StatusPage_Zoom(page_, status_pad::kR2);
  EXPECT_EQ(Zoom(), 128);
  StatusPage_Zoom(page_, status_pad::kR2);
  EXPECT_EQ(Zoom(), 128);
  Guest_WriteU16(page_ + sp::kZoom, 16);
  StatusPage_Zoom(page_, status_pad::kL2);
  EXPECT_EQ(Zoom(), 8);
  StatusPage_Zoom(page_, status_pad::kL2);
  EXPECT_EQ(Zoom(), 8);
}

TEST_F(StatusPageTest, RingsStart41FramesApartWithASecond10AfterAndLive30Frames) {
  std::vector<int> starts;
  for (int frame = 1; frame <= 100; ++frame) {
    StatusPage_StepRings(page_, 30);
    const GuestAddr rings = page_ + sp::kRings;
    for (GuestAddr n = GList_First(rings); n != GList_End(rings); n = GList_NodeNext(n)) {
      EXPECT_LE(GList_NodeValue(n), 30u);
      if (GList_NodeValue(n) == 0) starts.push_back(frame);
    }
  }
  EXPECT_EQ(starts, (std::vector<int>{10, 41, 51, 82, 92}));
}

}  // namespace
