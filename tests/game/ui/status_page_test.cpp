// The status page's map view: grid size from the header, the player's place
// and arrow, clamping and centring, zoom, scrolling and the ring clock; then
// the page itself in a menu: its texts, team marks, buttons and drawing.
#include "game/ui/status_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/swords_page.h"
#include "game/world/actor_table.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/frame_draw.h"
#include "hal/gs/gl_test_context.h"
#include "hal/gs/gs_device.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/map_attr_builder.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace sp = status_page;
// The map file header's words the page reads.
namespace gh {
// Byte offsets into the map header. The scale is written as a float and the rest as 32-bit
// integers. kCells holds columns times rows, as Map writes it, and a page keeps a zero column
// count as "no map".
constexpr GuestAddr kScale = 4, kOffsetX = 8, kOffsetZ = 12, kColumns = 16, kCells = 20;
}

// The page, header and context records are read at fields the tests never set, so each block
// starts from zero rather than from whatever the heap held.
GuestAddr Alloc(std::uint32_t n) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(n));
  std::memset(Guest_Ptr(a), 0, n);
  return a;
}
// Set and Get pass through unsigned 32-bit words with casts, so negative values such as a scroll
// of -145 go in and come back unchanged.
void Set(GuestAddr at, std::int32_t v) { Guest_WriteU32(at, static_cast<std::uint32_t>(v)); }
std::int32_t Get(GuestAddr at) { return static_cast<std::int32_t>(Guest_ReadU32(at)); }

// Works on a bare page record that is never constructed. Only the ring list and the zoom are
// prepared, so the free functions can be called on it directly.
class StatusPageTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    page_ = Alloc(sp::kSize);
    header_ = Alloc(24);
    // StatusPage_StepRings adds nodes to this list, so it must be a valid empty list first.
    // TearDown clears it so those nodes go back to the heap.
    GList_Init(page_ + sp::kRings);
    // Alloc left the zoom at zero. The clamping, scrolling and zoom cases work out their sizes
    // from this starting value.
    Guest_WriteU16(page_ + sp::kZoom, sp::kZoomStart);
  }
  void TearDown() override {
    GList_Clear(page_ + sp::kRings);
    GuestMemoryTest::TearDown();
  }
  // A map of columns x rows under a view of w x h layout units.
  void Map(std::int32_t columns, std::int32_t rows, std::int32_t w, std::int32_t h) {
    Set(header_ + gh::kColumns, columns);
    Set(header_ + gh::kCells, columns * rows);
    // SetMap takes its column count from the header and its rows as cells divided by columns: (8,
    // 5) writes 40 cells and reads back 5 rows. The view size is set afterwards, straight into the
    // page.
    StatusPage_SetMap(page_, header_, 0, columns * rows);
    Set(page_ + sp::kViewW, w);
    Set(page_ + sp::kViewH, h);
  }
  // Read as unsigned 16 bits here. The screen fixture reads the same field signed, and both agree
  // for zooms from 8 to 128.
  std::int32_t Zoom() const { return Guest_ReadU16(page_ + sp::kZoom); }

  GuestAddr page_ = 0, header_ = 0;
};

// With zero columns the page keeps no grid and no cells, and its columns and rows are both 1
// rather than 0. A later SetMap with a real header replaces all of this.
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

// The numbers fit 100 / scale grid units per world unit. At scale 50, x 25 becomes 50 and the
// offset 10 makes 60; z -12.5 becomes -25 and the offset -4 makes -29.
TEST_F(StatusPageTest, PlaceNeedsAUsableScaleAndArrowAFacingInRange) {
  Guest_WriteF32(header_ + gh::kScale, 50.0f);
  Set(header_ + gh::kOffsetX, 10);
  Set(header_ + gh::kOffsetZ, -4);
  std::int32_t x = 7, z = 7;
  ASSERT_TRUE(StatusPage_PlaceOf(header_, 25.0f, -12.5f, &x, &z));
  EXPECT_EQ(x, 60);
  EXPECT_EQ(z, -29);
  // Each of zero, infinity, NaN and a scale so small its factor would overflow is refused. The
  // outputs keep their old 7, so callers must check the result.
  for (const float s : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                        1e-30f}) {
    Guest_WriteF32(header_ + gh::kScale, s);
    x = z = 7;
    EXPECT_FALSE(StatusPage_PlaceOf(header_, 25.0f, 1.0f, &x, &z)) << s;
    EXPECT_EQ(x, 7);
  }

  // The corners come as x0, y0, x1, y1, x2, y2: the tip, then the two back corners. The screen
  // test draws this same shape scaled by 16 pixels.
  float c[6] = {};
  ASSERT_TRUE(StatusPage_ArrowCorners(-1.0f, 0.0f, c));  // a = 0: the tip straight down the y axis
  EXPECT_NEAR(c[0], 0.0f, 1e-5f);
  EXPECT_NEAR(c[1], 5.5f, 1e-5f);
  EXPECT_NEAR(c[2], 2.5f, 1e-5f);
  EXPECT_NEAR(c[5], -2.5f, 1e-5f);
  ASSERT_TRUE(StatusPage_ArrowCorners(0.0f, -1.0f, c));  // 90 degrees either way for z below 0
  EXPECT_NEAR(c[0], -5.5f, 1e-5f);
  // A facing x outside -1..1, or NaN, is refused and gives no corners.
  for (const float fx : {1.5f, -1.01f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(StatusPage_ArrowCorners(fx, 0.0f, c)) << fx;
  }
}

// At zoom 16 the map counts one view unit per column. The width 10 fits inside 300, so x is
// centred and locked. The height 100 exceeds 40, so y is clamped.
TEST_F(StatusPageTest, ANarrowMapIsCentredAndDoesNotScrollSideways) {
  Map(10, 100, 300, 40);  // 10 wide at zoom 16, 100 high
  Set(page_ + sp::kScrollX, 50);
  Set(page_ + sp::kScrollY, 5000);
  StatusPage_ClampView(page_);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kFitX), 1);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kFitY), 0);
  // Centring gives (10 - 300) / 2 = -145. The highest y scroll is 100 - 40 - 1 = 59, so 5000
  // clamps to 59.
  EXPECT_EQ(Get(page_ + sp::kScrollX), -145);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
  // At a rate of 30, one call moves 5 units. The locked x ignores Right, while Up takes y from 59
  // to 54.
  StatusPage_Scroll(page_, status_pad::kRight | status_pad::kUp, 30);
  EXPECT_EQ(Get(page_ + sp::kScrollX), -145);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 54);
  // Two steps down go 54 to 59, then 64, which is held back to 59.
  StatusPage_Scroll(page_, status_pad::kDown, 30);
  StatusPage_Scroll(page_, status_pad::kDown, 30);
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
  StatusPage_Scroll(page_, status_pad::kUp, 0);  // no frame rate: no move
  EXPECT_EQ(Get(page_ + sp::kScrollY), 59);
}

// R2 doubles the zoom about the view's centre. The x centre 300 + 100 = 400 becomes 800, giving
// scroll 700. The y centre 100 becomes 200, giving scroll 100. The zoom stops at 128 going up and
// at 8 going down.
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

// At a rate of 30 the first ring starts on frame 10 and a second follows 10 frames later. Each
// later pair begins 41 frames after the one before. A node's value counts its age and never passes
// 30.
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

// ---- The page in a menu ------------------------------------------------------

namespace mn = menu;
namespace mp = menu_page;
namespace mf = menu_frame;

// Cell colours of the map. In the pixel test they read back from the low byte up as red, green and
// blue, for example kWall as (0x34, 0x20, 0x20).
constexpr std::uint32_t kUnder = 0x802A2832, kBlack = 0x80000000, kWall = 0x80202034, kDoor = 0x80302022,
                        kBlocked = 0x804D4A55;

// A character of the actor table for the marks: its team, whether it is
// present, and where it stands.
struct Chara {
  // Teams 0 to 2 get marks; team 3 gets none.
  std::int16_t team;
  // For 2 the status points at a zeroed word, which counts as absent.
  int present;  // 0: no character, 1: one, 2: a pointer to nothing
  float x, y, z;
};

// Builds a complete page inside a menu. The fixture supplies synthetic vtables, message texts, a
// ready resources record with a one-element layout, an 8 x 4 grid, and a context holding position,
// facing, swords and area texts.
class StatusScreenTest : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    // The slot order is destructor, load, enter, draw, update, refresh. The tests reach each slot
    // through its address with GuestCall.
    SyntheticImage_WriteVtable(sp::kVtableWord, {sp::kDtorAddress, sp::kLoadAddress, sp::kEnterAddress,
                                                 sp::kDrawAddress, sp::kUpdateAddress, sp::kRefreshAddress});
    SyntheticImage_WriteVtable(mn::kVtableWord, {mn::kDtorAddress});
    SyntheticImage_WriteVtable(mf::kVtableWord, {mf::kDtorAddress});
    // Messages in these ranges show as "m" followed by their number, which is how the expected
    // line texts read.
    SetMessages(1, 1);
    SetMessages(30, 44);
    SetMessages(159, 162);
    resources_ = Alloc(menu_resources::kSize);
    // The resources are marked complete and published through the global word. The page then takes
    // its layout from kStatusLayout without loading anything.
    Guest_WriteI32(resources_ + menu_resources::kState, menu_resources::kComplete);
    Guest_WriteU32(kGuestMenuResourcesWord, resources_);
    UseView(-3, 2, 3, -1);  // six by three pixels

    // An 8 x 4 map, one grid unit per world unit, drawn from these runs.
    grid_ = LoadGuestGrid(MapAttrBuilder(8, 4)
                              .Run(-1, 8)
                              .Run(1, 3).Run(4, 2).Run(0, 3)
                              .Run(2, 8)
                              .Run(9, 4).Run(8, 4)
                              .Build());
    context_ = Alloc(menu_context::kSize);
    position_ = Alloc(16);
    facing_ = Alloc(16);
    // x at offset 0 and z at offset 8 give the place (4, 2). A facing of -1 in x gives the arrow
    // angle 0.
    Guest_WriteF32(position_, 4.0f);
    Guest_WriteF32(position_ + 8, 2.0f);
    Guest_WriteF32(facing_, -1.0f);
    // Three sword records, where only record 1 has a name. Context word 0 is what the page keeps
    // as kCarried.
    swords_ = Alloc(3 * kSwordRecordSize);
    PutGuestText(swords_ + kSwordRecordSize, u"Blade");
    Guest_WriteU32(context_ + 0, swords_);
    Guest_WriteU32(context_ + status_context::kPosition, position_);
    Guest_WriteU32(context_ + status_context::kFacing, facing_);
    Guest_WriteU32(context_ + status_context::kMap, grid_.holder);
    Guest_WriteU32(context_ + status_context::kAreaName, PutGuestText(Alloc(32), u"Gate"));
    Guest_WriteU32(context_ + status_context::kThirdLine, PutGuestText(Alloc(32), u"Dusk"));
    Guest_WriteU32(context_ + status_context::kDescription, PutGuestText(Alloc(32), u"Where you are"));
    Guest_WriteU8(state_ + 256, 2);
    Guest_WriteU8(state_ + 257, 1);
    {
      CaptureOutput quiet;
      // Silenced because creating the actor table writes to the output streams.
      table_ = ActorTable_Get();
    }
    menu_ = Alloc(mn::kSize);
  }
  void TearDown() override {
    // Pages that a test destroyed itself have page_ set back to 0 first, so none is destroyed
    // twice. The pad is released so later cases start idle.
    if (page_ != 0) Guest_Destroy(Guest_Ptr(page_), mp::kVtable, 1);
    SetPad0(0);
    UiScreenTest::TearDown();
  }
  static std::int32_t Zoom(GuestAddr page) { return Guest_ReadI16(page + sp::kZoom); }
  // The page's layout: element 0, the view, from (x0, y0) to (x1, y1).
  void UseView(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // A single layout element, id 0, spans the view rectangle. The page takes kViewX, kViewY,
    // kViewW and kViewH from it.
    const std::vector<std::uint8_t> bytes = BuildLayout({LayoutRect(2, 0, 0, x0, y0, x1, y1)}, {});
    const GuestAddr data = Alloc(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(Guest_Ptr(data), bytes.data(), bytes.size());
    const GuestAddr layout = SpriteGroup_Init(Alloc(sprite_group::kSize));
    SpriteGroup_ParseLayout(layout, data, static_cast<std::uint32_t>(bytes.size()), "status");
    // The group is flagged loaded by hand, so the page never asks the archive for this parsed
    // layout.
    Guest_WriteU32(layout + sprite_group::kLoaded, 1);
    Guest_WriteU32(resources_ + menu_resources::kStatusLayout, layout);
  }
  // Fills the statuses of actors 0, 1, 2 and so on, in order. The team is at +70, the presence
  // pointer at +196, and x, y, z at +128. Every present character shares one word holding 1, and
  // every absent one shares a zeroed word.
  void AddCharas(const std::vector<Chara>& charas) {
    const GuestAddr present = Alloc(4);
    Guest_WriteU32(present, 1);
    const GuestAddr absent = Alloc(4);
    std::int32_t id = 0;
    for (const Chara& c : charas) {
      const GuestAddr status = CharaStatus_Get(table_, id++);
      Guest_WriteI16(status + 70, c.team);
      Guest_WriteU32(status + 196, c.present == 0 ? 0 : c.present == 1 ? present : absent);
      Guest_WriteF32(status + 128, c.x);
      Guest_WriteF32(status + 132, c.y);
      Guest_WriteF32(status + 136, c.z);
    }
  }
  // Kept in page_ so TearDown can run the destructor through the vtable.
  GuestAddr Make() {
    page_ = Alloc(mp::kStatusSize);
    StatusPage_Ctor(page_, menu_, context_);
    return page_;
  }
  // The lines are GStrings spaced kLineSize apart. A line with no rep reads as empty text.
  std::u16string LineText(std::int32_t k) const {
    const GuestAddr rep = GString_Rep(page_ + sp::kLines + sp::kLineSize * static_cast<GuestAddr>(k));
    return rep != 0 ? GuestText(GStringRep_Data(rep)) : u"";
  }
  // The pad is set before the call because the update slot reads pad 0 during that same step.
  void Update(std::uint16_t buttons) {
    SetPad0(buttons);
    GuestCall<void(GuestAddr)>(sp::kUpdateAddress, page_);
  }
  // The flat rectangles drawn on the map's depth: {x0, y0, x1, y1, colour}.
  static std::vector<std::vector<std::int64_t>> Rects(const UiRecorder& rec) {
    std::vector<std::vector<std::int64_t>> out;
    for (const RecordedCall& c : rec.Of("Prims")) {
      if (c.vertices.size() != 2 || c.vertices[0].z != 0xFFFF81) continue;
      out.push_back({c.vertices[0].x, c.vertices[0].y, c.vertices[1].x, c.vertices[1].y, c.vertices[0].colour});
    }
    return out;
  }

  GuestGrid grid_;
  GuestAddr resources_ = 0, context_ = 0, position_ = 0, facing_ = 0, swords_ = 0, table_ = 0;
  GuestAddr menu_ = 0, page_ = 0;
};

TEST_F(StatusScreenTest, BuildsItsTextsPlaceAndCentredViewAtOnce) {
  const GuestAddr page = Make();
  EXPECT_EQ(Guest_ReadU32(page + mp::kVtable), sp::kVtableWord);
  EXPECT_EQ(Guest_ReadI16(page + mp::kReady), 1);
  EXPECT_EQ(Guest_ReadU32(page + mp::kMenu), menu_);
  EXPECT_EQ(Guest_ReadU32(page + sp::kCarried), swords_);
  EXPECT_EQ(LineText(0), u"m159m37m1m31");  // day 2, period 1
  EXPECT_EQ(LineText(1), u"m160Gate");
  EXPECT_EQ(LineText(2), u"m162Dusk");
  EXPECT_EQ(Get(page + sp::kColumns), 8);
  EXPECT_EQ(Get(page + sp::kRows), 4);
  EXPECT_EQ(Get(page + sp::kCellCount), 7);
  EXPECT_EQ(Get(page + sp::kPlaceX), 4);
  EXPECT_EQ(Get(page + sp::kPlaceY), 2);
  EXPECT_EQ(Get(page + sp::kViewX), -3);
  EXPECT_EQ(Get(page + sp::kViewY), 2);
  EXPECT_EQ(Get(page + sp::kViewW), 6);
  EXPECT_EQ(Get(page + sp::kViewH), 3);
  // Centred on the place (1, 1), then held inside the map: x 0..1, y 0..0.
  EXPECT_EQ(Get(page + sp::kScrollX), 1);
  EXPECT_EQ(Get(page + sp::kScrollY), 0);
  // The load slot has nothing left to wait for, because the resources were marked complete in
  // SetUp.
  EXPECT_TRUE(GuestCall<bool(GuestAddr)>(sp::kLoadAddress, page));

  // Without texts of its own the lines keep their labels; a description of
  // 0 shows message 1 in the frame.
  SetMessages(133, 134);
  for (GuestAddr word : {status_context::kAreaName, status_context::kThirdLine, status_context::kDescription})
    Guest_WriteU32(context_ + word, 0);
  Guest_WriteU32(menu_ + mn::kFrame, Frame_New(context_, 0, 0));
  GuestCall<GuestAddr(GuestAddr, std::int32_t)>(sp::kDtorAddress, page_, 1);
  Make();
  EXPECT_EQ(LineText(1), u"m160");
  EXPECT_EQ(LineText(2), u"m162");
  const GuestAddr frame = Guest_ReadU32(menu_ + mn::kFrame);
  // Caption1 is zeroed so that entering the page must write it again, from the frame's page
  // caption.
  Guest_WriteU32(frame + mf::kCaption1, 0);
  GuestCall<void(GuestAddr)>(sp::kEnterAddress, page_);
  EXPECT_EQ(GuestText(GStringRep_Data(GString_Rep(frame + mf::kDescription))), u"m1");
  EXPECT_EQ(Guest_ReadU32(frame + mf::kCaption1), Guest_ReadU32(frame + mf::kPageCaption1));
  Frame_Dtor(frame, 1);
}

// Each case changes one part of the header or facing and rebuilds the page. The place check works
// at scale 100, where world x 4 gives grid x 4. A mark exists only when a place does, and the
// arrow's tip y is nonzero only when ArrowCorners accepted the facing.
TEST_F(StatusScreenTest, AnUnusableMapGivesNoPlaceNoArrowAndNoMarks) {
  AddCharas({{0, 1, 1.0f, 0.0f, 1.0f}});
  const GuestAddr header = MapGrid_GetHeader(grid_.holder);
  struct Case {
    const char* what;
    std::int32_t columns;
    float scale, facing_x;
    bool map, placed, arrow;
  };
  for (const Case& c : {Case{"no columns", 0, 100.0f, -1.0f, false, false, false},
                        Case{"scale 0", 8, 0.0f, -1.0f, true, false, false},
                        Case{"scale not finite", 8, std::numeric_limits<float>::quiet_NaN(), -1.0f, true, false, false},
                        Case{"facing out of range", 8, 100.0f, -1.5f, true, true, false}}) {
    Set(header + gh::kColumns, c.columns);
    Guest_WriteF32(header + gh::kScale, c.scale);
    Guest_WriteF32(facing_, c.facing_x);
    const GuestAddr page = Make();
    EXPECT_EQ(Guest_ReadU32(page + sp::kGrid) != 0, c.map) << c.what;
    EXPECT_EQ(Get(page + sp::kPlaceX) == 4, c.placed) << c.what;
    EXPECT_EQ(Get(page + sp::kMarkCount) == 1, c.placed) << c.what;
    EXPECT_EQ(Guest_ReadF32(page + sp::kArrow + 4) != 0.0f, c.arrow) << c.what;
    UiRecorder rec;
    RecordingFont font;
    GuestCall<void(GuestAddr)>(sp::kDrawAddress, page);  // nothing to choke on
    // The destructor is called directly here, so page_ is cleared to keep TearDown from running it
    // again.
    GuestCall<GuestAddr(GuestAddr, std::int32_t)>(sp::kDtorAddress, page_, 1);
    page_ = 0;
  }
}

// A character gets a mark only if it is present, stands at y -50 or above, and is on team 0, 1 or
// 2. Marks are grouped by team and keep actor order within a team: actor 6 comes before actor 2.
TEST_F(StatusScreenTest, MarksEveryPresentCharacterAboveTheFloorByTeam) {
  AddCharas({{0, 1, 4.0f, 0.0f, 2.0f},
             {1, 1, 1.0f, 0.0f, 1.0f},
             {2, 1, 6.0f, -49.0f, 3.0f},
             {1, 1, 2.0f, -51.0f, 0.0f},   // below -50
             {2, 0, 3.0f, 0.0f, 3.0f},     // no character
             {0, 2, 3.0f, 0.0f, 3.0f},     // a pointer to nothing
             {1, 1, 7.0f, 5.0f, 0.0f},
             {3, 1, 5.0f, 0.0f, 1.0f}});  // no team of the page
  const GuestAddr page = Make();
  // The capacity matches the count exactly, with no spare room.
  ASSERT_EQ(Get(page + sp::kMarkCount), 4);
  EXPECT_EQ(Get(page + sp::kMarkCapacity), 4);
  std::vector<std::vector<std::int64_t>> marks;
  const GuestAddr m = Guest_ReadU32(page + sp::kMarks);
  for (GuestAddr k = 0; k < 4; ++k)
    marks.push_back({Get(m + 12 * k), Get(m + 12 * k + 4), Guest_ReadU32(m + 12 * k + 8)});
  EXPECT_EQ(marks, (std::vector<std::vector<std::int64_t>>{
                       {4, 2, 0x7F004000}, {1, 1, 0x7F00407F}, {7, 0, 0x7F00407F}, {6, 3, 0x7F004040}}));
}

TEST_F(StatusScreenTest, BackAndStartEndTheStepBeforeRingsZoomAndScrolling) {
  const GuestAddr page = Make();
  // Back writes code 2 and Start writes code 1. Either one ends the step before any other work, so
  // the R2 held with them changes neither the zoom nor the ring clock.
  Update(status_pad::kBack | status_pad::kR2);
  EXPECT_EQ(Get(menu_ + mn::kCode), 2);
  Set(menu_ + mn::kCode, 0);
  Update(status_pad::kStart | status_pad::kR2);
  EXPECT_EQ(Get(menu_ + mn::kCode), 1);
  EXPECT_EQ(Get(page + sp::kRingClock), 0);
  EXPECT_EQ(Zoom(page), 16);
  Set(menu_ + mn::kCode, 0);

  // Without Back or Start, the same step advances the ring clock by one and applies the zoom.
  Update(status_pad::kR2);
  EXPECT_EQ(Zoom(page), 32);
  EXPECT_EQ(Get(page + sp::kRingClock), 1);
  EXPECT_EQ(Get(menu_ + mn::kCode), 0);
  // The view's centre (4, 1) became (8, 2); 16 x 8 pixels under a 6 x 3
  // view scroll 5 a frame, held in 0..9.
  EXPECT_EQ(Get(page + sp::kScrollX), 5);
  EXPECT_EQ(Get(page + sp::kScrollY), 1);
  std::vector<std::int32_t> xs;
  for (const std::uint16_t b : {status_pad::kLeft, status_pad::kLeft, status_pad::kRight, status_pad::kRight}) {
    Update(b);
    xs.push_back(Get(page + sp::kScrollX));
  }
  // The limit is 16 - 6 - 1 = 9. Going left, 5 becomes 0 and stays there. Going right, 0 becomes
  // 5, then 10, which is held at 9.
  EXPECT_EQ(xs, (std::vector<std::int32_t>{0, 0, 5, 9}));
  Update(status_pad::kL2);
  Update(status_pad::kL2);
  EXPECT_EQ(Zoom(page), 8);  // 4 x 2 pixels: centred, no scrolling
  EXPECT_EQ(Guest_ReadU8(page + sp::kFitX), 1);
  EXPECT_EQ(Guest_ReadU8(page + sp::kFitY), 1);
  // Both axes fit, so the pad is ignored and the centring values are written again.
  Update(status_pad::kDown | status_pad::kRight);
  EXPECT_EQ(Get(page + sp::kScrollX), -1);  // (4 - 6) / 2
  EXPECT_EQ(Get(page + sp::kScrollY), 0);   // (2 - 3) / 2
}

// The place is (1, 1) for one team-1 character. The view is 6 x 3 cells at zoom 16, scrolled 1 to
// the right.
TEST_F(StatusScreenTest, DrawsCellsUnderAndOverTheMarksInsideTheView) {
  AddCharas({{1, 1, 1.0f, 0.0f, 1.0f}});
  const GuestAddr page = Make();
  UiRecorder rec;
  RecordingFont font;
  GuestCall<void(GuestAddr)>(sp::kDrawAddress, page);
  // The view's corner in screen units, with 16 per layout unit. The view's top edge is y 2, so
  // Gs_ScreenY takes -2 * 16.
  const std::int64_t x0 = hal::gs::Gs_ScreenX(-3 * 16, 0), y0 = hal::gs::Gs_ScreenY(-2 * 16, 0);
  // The map's (0, 0) lies one pixel left of the view (scrolled by 1).
  const std::int64_t mx = x0 - 16, my = y0;
  const std::vector<std::vector<std::int64_t>> want = {
      // Under the marks: the -1 row and the run of flags 1, cut to the view.
      {x0, y0, x0 + 96, y0 + 16, kUnder},
      {x0, y0 + 16, mx + 48, y0 + 32, kUnder},
      // The mark at (1, 1), five cells wide.
      {mx + 16 - 40, my + 16 - 40, mx + 16 + 40, my + 16 + 40, 0x7F00407F},
      // Over the marks; the last row lies below the view.
      {mx + 48, y0 + 16, mx + 80, y0 + 32, kWall},
      {mx + 80, y0 + 16, x0 + 96, y0 + 32, kBlack},
      {x0, y0 + 32, x0 + 96, y0 + 48, kBlocked},
  };
  EXPECT_EQ(Rects(rec), want);

  // The arrow (facing -x: the tip 5.5 cells down), then nothing else shaded.
  std::vector<RecordedCall> arrows;
  for (const RecordedCall& c : rec.Of("Prims"))
    if (c.vertices.size() == 3) arrows.push_back(c);
  ASSERT_EQ(arrows.size(), 1u);
  // The arrow sits on the place's grid point (4, 2), scaled by 16. The tip at 88 = 5.5 * 16 and
  // the back corners at 40 = 2.5 * 16 match ArrowCorners for facing -1.
  const std::int64_t px = mx + 4 * 16, py = my + 2 * 16;
  EXPECT_EQ(arrows[0].prim, 0x4Bu);
  EXPECT_EQ(arrows[0].vertices[0].x, px);
  EXPECT_EQ(arrows[0].vertices[0].y, py + 88);
  EXPECT_EQ(arrows[0].vertices[0].colour, 0x80FF4040u);
  EXPECT_EQ(arrows[0].vertices[1].x, px + 40);
  EXPECT_EQ(arrows[0].vertices[1].y, py - 40);
  EXPECT_EQ(arrows[0].vertices[2].colour, 0x8080DD60u);
  EXPECT_EQ(arrows[0].vertices[2].x, px - 40);
  EXPECT_EQ(arrows[0].vertices[2].y, py - 40);
}

TEST_F(StatusScreenTest, OnScreenWallsCoverTheMarksAndOpenGroundLiesUnderThem) {
  // This case reads pixels back from a real frame, so it needs a display and the GL context.
  QMR_SKIP_WITHOUT_DISPLAY();
  hal::gs::test::StartGl();
  UseView(-100, 50, 100, -50);
  AddCharas({{1, 1, 1.0f, 0.0f, 1.0f}});
  const GuestAddr page = Make();
  // Three doublings take 16 to 128, about 8 pixels a cell. The 8 x 4 map becomes 64 x 32 pixels,
  // which fits the 200 x 100 view and is centred.
  for (int k = 0; k < 3; ++k) Update(status_pad::kR2);  // 8 pixels a cell, the map centred
  ASSERT_EQ(Zoom(page), 128);
  hal::gs::Renderer_BeginFrame();
  hal::gs::Renderer_Clear(0x00FF0000);  // blue
  {
    RecordingFont font;
    GuestCall<void(GuestAddr)>(sp::kDrawAddress, page);
  }
  hal::gs::Renderer_DrawFrame(nullptr, 1.0f);
  // The 64 x 32 map's corner at pixel (288, 208); the mark at (1, 1) is 40
  // pixels square about (296, 216).
  auto at = [](int x, int y) {
    const auto p = hal::gs::test::FramePixel(x, y);  // the frame keeps the top row first
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // The mark is compared with a tolerance of 2 per channel. The exact colour checks below are
  // where a cell drawn over the mark hides it completely.
  const std::vector<int> mark = {0x7F, 0x40, 0x00};
  auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(got[k] - want[k]) > 2) return false;
    return true;
  };
  EXPECT_TRUE(near(at(292, 200), mark));  // above the map
  EXPECT_TRUE(near(at(294, 212), mark));  // over open ground (flags -1)
  EXPECT_TRUE(near(at(292, 220), mark));  // over ground of flags 1
  EXPECT_EQ(at(316, 220), (std::vector<int>{0x34, 0x20, 0x20}));  // a wall over the mark
  EXPECT_EQ(at(300, 228), (std::vector<int>{0x55, 0x4A, 0x4D}));  // blocked ground over it
  EXPECT_EQ(at(346, 212), (std::vector<int>{0x32, 0x28, 0x2A}));  // open ground, no mark
  EXPECT_EQ(at(330, 220), (std::vector<int>{0, 0, 0}));           // black: nothing there
  EXPECT_EQ(at(330, 236), (std::vector<int>{0x22, 0x20, 0x30}));  // a door
  EXPECT_EQ(at(200, 200), (std::vector<int>{0, 0, 255}));         // outside the view
  // Above the map the arrow's back shows, green from its back corners.
  const std::vector<int> arrow = at(320, 206);
  EXPECT_GT(arrow[1], 0xA0);
  EXPECT_LT(arrow[0], 0x70);
}

TEST_F(StatusScreenTest, RingsGrowAndFadeAroundTheArrow) {
  const GuestAddr page = Make();
  // Fifteen updates at the page's rate leave the first ring, started on frame 10, 5 frames old. It
  // draws as a second three-vertex prim after the arrow.
  for (int frame = 0; frame < 15; ++frame) Update(0);  // a ring started on frame 10, now 5 frames old
  UiRecorder rec;
  RecordingFont font;
  GuestCall<void(GuestAddr)>(sp::kDrawAddress, page);
  std::vector<RecordedCall> arrows;
  for (const RecordedCall& c : rec.Of("Prims"))
    if (c.vertices.size() == 3) arrows.push_back(c);
  ASSERT_EQ(arrows.size(), 2u);
  // p = 5 / 30: alpha int(128 x 5 / 6) = 106, scale 3 x 16 / 6 = 8.
  EXPECT_EQ(arrows[1].vertices[0].colour, 106u << 24 | 0xFF4040);
  EXPECT_EQ(arrows[1].vertices[1].colour, (106u << 24) + 0x80DD60);
  // Scale 8 puts the ring's tip 5.5 * 8 = 44 from the place, against the arrow's 88.
  EXPECT_EQ(arrows[1].vertices[0].y - arrows[0].vertices[0].y, 44 - 88);
}

TEST_F(StatusScreenTest, TextsNameTheSwordChosenOnTheSwordsPage) {
  const GuestAddr page = Make();
  // Texts are checked against the screen centre. The lines sit 608 units apart from 2224 down to
  // 400, all at the same left x and scale 0.9.
  const std::int32_t cx = hal::gs::Gs_ScreenX(0, 0), cy = hal::gs::Gs_ScreenY(0, 0);
  using Texts = std::vector<std::pair<std::u16string, std::int32_t>>;  // text, height above the centre
  auto texts = [&] {
    UiRecorder rec;
    RecordingFont font;
    GuestCall<void(GuestAddr)>(sp::kDrawAddress, page);
    Texts out;
    for (const RecordingFont::Call& c : font.calls) {
      if (c.op == "SetColor") {
        EXPECT_EQ(c.word, 0x7F100E0Fu);
        continue;
      }
      EXPECT_EQ(c.op, "DrawText");
      EXPECT_EQ(c.x, cx - 4032);
      EXPECT_FLOAT_EQ(c.scale, 0.9f);
      out.push_back({c.text, cy - c.y});
    }
    return out;
  };
  // Without a swords page the sword line is its label alone.
  EXPECT_EQ(texts(), (Texts{{u"m159m37m1m31", 2224}, {u"m160Gate", 1616}, {u"m161", 1008}, {u"m162Dusk", 400}}));
  const GuestAddr swords = Alloc(mp::kSwordsSize);
  Guest_WriteU32(menu_ + mn::kPages, swords);
  // The chosen slot indexes the carried sword records, and record 1 is named "Blade". The value
  // 255 selects no record, so the label stands alone.
  Guest_WriteU8(swords + mp::kSwordsChosen, 1);
  EXPECT_EQ(texts().at(2).first, u"m161Blade");
  Guest_WriteU8(swords + mp::kSwordsChosen, 255);  // no slot chosen
  EXPECT_EQ(texts().at(2).first, u"m161");
}

// StatusText_Append keeps at most 510 characters, so 300 + 300 is cut to 510. Before appending,
// old text longer than 496 counts as 496, so 510 old plus "xyz" gives 499.
TEST_F(StatusScreenTest, AppendedTextsKeep496OldCharactersAndStopAt510) {
  const GuestAddr s = Alloc(16);
  GString_Init(s);
  const GuestAddr text = Alloc(2 * 600 + 2);
  PutGuestText(text, std::u16string(300, u'a'));
  StatusText_Append(s, text);
  StatusText_Append(s, text);  // 600: cut at 510
  auto now = [&] { return GuestText(GStringRep_Data(GString_Rep(s)), 2000); };
  EXPECT_EQ(now(), std::u16string(510, u'a'));
  PutGuestText(text, u"xyz");
  StatusText_Append(s, text);  // the old 510 counts as 496
  EXPECT_EQ(now(), std::u16string(496, u'a') + u"xyz");
  GString_Release(s);
}

// Placed in the load slot of the other pages' vtables, so those pages fail to load and the menu is
// left with only the status page.
bool RefuseToLoad(GuestAddr) { return false; }

TEST_F(StatusScreenTest, TheMenuOpensOnThePageAndBackLeavesIt) {
  // The other two pages stay out of this menu: their class refuses to load.
  SyntheticImage_WriteHostVtable(swords_page::kVtableWord, {GuestFn(&SwordsPage_Dtor), GuestFn(&RefuseToLoad)});
  SyntheticImage_WriteHostVtable(items_page::kVtableWord, {GuestFn(&ItemsPage_Dtor), GuestFn(&RefuseToLoad)});
  const GuestAddr m = menu_;
  Menu_Init(m);
  // Two updates bring the page up without producing a result. The page is stored both as the
  // current page and in the third page slot.
  Menu_Build(m, context_, 2, 0, 0, 0, 0);
  EXPECT_EQ(Menu_Update(m), 0u);
  EXPECT_EQ(Menu_Update(m), 0u);
  const GuestAddr page = Guest_ReadU32(m + mn::kPage);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(Guest_ReadU32(m + mn::kPages + 8), page);
  const GuestAddr frame = Guest_ReadU32(m + mn::kFrame);
  EXPECT_EQ(GuestText(GStringRep_Data(GString_Rep(frame + mf::kDescription))), u"Where you are");
  SetPad0(status_pad::kBack);
  GuestAddr result = 0;
  // Back produces a result within a few frames. The record's first word is 2, the same code the
  // page writes to the menu for Back.
  for (int frame_count = 0; frame_count < 5 && result == 0; ++frame_count) result = Menu_Update(m);
  ASSERT_NE(result, 0u);
  EXPECT_EQ(Get(result), 2);
  SetPad0(0);
  UiRecorder rec;
  RecordingFont font;
  Menu_Draw(m);
  // Drawing the whole menu still reaches the map cells, which shows the page's draw runs inside
  // Menu_Draw.
  EXPECT_FALSE(Rects(rec).empty());
  Guest_Destroy(Guest_Ptr(m), mn::kVtable, 0);
  menu_ = 0;
}

// Each flag value gives a colour and whether the cell is drawn after the marks. In the table, 12
// carries both 4 and 8 and comes out as a wall, and 3 carries 2 but lies under like 1.
TEST(StatusCellColourTest, FlagsChooseTheColourAndThePass) {
  const struct {
    std::int32_t flags;
    std::uint32_t colour;
    bool over;
  } cases[] = {
      {-1, kUnder, false}, {4, kWall, true},    {8, kDoor, true},     {12, kWall, true},  {2, kBlocked, true},
      {0, kBlack, true},   {5, kWall, true},    {9, kDoor, true},     {1, kUnder, false}, {3, kUnder, false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite value proves that every call writes the pass flag.
    bool over = !c.over;
    EXPECT_EQ(StatusPage_CellColour(c.flags, &over), c.colour) << c.flags;
    EXPECT_EQ(over, c.over) << c.flags;
  }
}

}  // namespace
