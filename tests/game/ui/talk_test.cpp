// Speech balloons, speech widgets and the talk manager.
#include "game/ui/talk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/ui/balloon_shape.h"
#include "game/ui/speech_widget.h"
#include "game/world/camera.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "native/view.h"
#include "support/camera_image.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/map_attr_builder.h"
#include "support/platform_calls.h"
#include "support/recording_font.h"
#include "support/screen_view.h"
#include "support/talk_image.h"
#include "support/ui_recorder.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
namespace bs = balloon_shape;
namespace wd = widget;
namespace tk = talk;

// Counters bumped by the pad hooks installed in pads_. They are globals because those hooks are
// captureless lambdas. A test zeroes them just before the update it checks.
int g_pad_reads = 0, g_pad_resets = 0;

// Reads a shape's point array in order. The data pointer is at kData and the count at kCount, and
// each point is two 32-bit ints 8 bytes apart.
std::vector<std::pair<std::int32_t, std::int32_t>> Points(GuestAddr shape) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  const GuestAddr data = Guest_ReadU32(shape + bs::kData);
  // The count is read again on every pass, so it is the shape's current count, not a cached one.
  for (std::int32_t k = 0; k < Guest_ReadI32(shape + bs::kCount); ++k)
    out.emplace_back(Guest_ReadI32(data + 8 * static_cast<GuestAddr>(k)),
                     Guest_ReadI32(data + 8 * static_cast<GuestAddr>(k) + 4));
  return out;
}

class TalkTest : public GuestMemoryTest {
 protected:
  // Resets the generator, then writes the talk image, world constants and camera image before the
  // camera and manager are built. The field's characters come from kit_.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Host_ResetRand();  // outlines jitter by the library's generator
    TalkImage_Write();
    // Frame rate 30 is what the timing comments use: half a second is 15 frames, eight seconds
    // 240.
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestDisplayWord, 0x1500);
    // The recording font reports every text as 1600 x 640. Widgets halve this into the 800 and 320
    // half sizes the balloon and choice tests expect.
    font_.width = 1600;
    font_.height = 640;
    LookAlongMinusZ(Guest_Addr(Guest_Alloc(48)));
    // The field's characters (every line clear until a wall goes up) and
    // its camera standing with the free controller.
    kit_.Start();
    Camera_ResetForTest();
    WriteWorldConstants();
    CameraImage_WriteAll();
    // Camera_Init returns the camera object. Camera() then reaches its manager at kManager, which
    // is what Talk_Update is given.
    camera_ = Camera_Init(Guest_Addr(Guest_Alloc(camera::kSize)));
    manager_ = Guest_Addr(Guest_Alloc(tk::kManagerSize));
    Talk_Init(manager_);
    // Clears the test speech state. TearDown clears it again, so TalkTestSay's environment-driven
    // lines start from nothing.
    Talk_ResetTestSay();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: manager before camera, and every text made by Text() freed here
    // rather than by the tests.
    Talk_Free(manager_, 1);
    Camera_Free(camera_, 1);
    // The kit drops its grid pointer before the grid is freed, so no update can reach freed
    // memory.
    kit_.SetGrid(0);
    grid_.Free();
    for (const GuestAddr t : texts_) Guest_Free(Guest_Ptr(t));
    View_ResetForTest();
    Talk_ResetTestSay();
    // The generator is reset again so a seeded test leaves no state behind.
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }
  // A character of the field's list at (x, 0, 0); its status.
  GuestAddr Chara(std::int32_t id, float x, float z = 0.0f) {
    // Adds the character to the kit's list and gives it talk points at the same position.
    const GuestAddr status = kit_.Add(id, 0, x, z, 0, 0);
    GiveTalkPoints(status, x, 0.0f, z);
    // Sets word 4 of the character's holder to 1. That is the run word RoutineRuns reads; talking
    // clears it and ending the pair's camera sets it again.
    Guest_WriteI32(Guest_ReadU32(CharaList_Find(kit_.list, id) + chara::kHolder) + 4, 1);  // its routine runs
    return status;
  }
  GuestAddr Camera() const { return camera_ + camera::kManager; }
  // The camera's active controller (0 none) and its kind.
  GuestAddr Controller() const {
    // A null control pointer means no controller, and 0 is returned instead of reading through it.
    const GuestAddr control = Guest_ReadU32(Camera() + camera::kControl);
    return control != 0 ? Guest_ReadU32(control + camera::kActive) : 0;
  }
  // The controller's first word is compared with camera vtable constants to tell the talk camera
  // from the follow camera.
  GuestAddr ControllerKind() const { return Controller() != 0 ? Guest_ReadU32(Controller()) : 0; }
  // Whether character id's routine runs (its holder's run word).
  bool RoutineRuns(std::int32_t id) const {
    return Guest_ReadI32(Guest_ReadU32(CharaList_Find(kit_.list, id) + chara::kHolder) + 4) != 0;
  }
  // A wall across the ground between x = 5 and 6 (unit cells from the origin).
  void Wall() {
    // The grid's holder goes to the kit, so sight lines between characters now test against the
    // wall.
    grid_ = LoadWallGrid();
    kit_.SetGrid(Guest_ReadU32(grid_.holder));
  }
  // One update with `buttons` newly pressed.
  void Update(std::uint16_t buttons = 0) {
    // The press is written before the update and cleared after it, so each call is one fresh edge.
    // Loops of Update(0x40) therefore press once per frame.
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, buttons);
    Talk_Update(manager_, Camera(), kit_.list);
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, 0);
  }
  std::int32_t M(GuestAddr off) const { return Guest_ReadI32(manager_ + off); }
  GuestAddr Widgets() const { return Guest_ReadU32(manager_ + tk::kWidgets); }
  std::int32_t LineCount() const { return Guest_ReadI32(manager_ + tk::kLines); }
  GuestAddr Text(std::u16string_view s) {
    // Two bytes per UTF-16 unit plus two for the terminator. For u"Hello" that is 12 bytes.
    const GuestAddr at = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * s.size() + 2)));
    texts_.push_back(at);
    return PutGuestText(at, s);
  }

  FighterKit kit_;
  GuestGrid grid_;
  GuestAddr camera_ = 0;
  // Pads read as the guest records say; the reads again and the resets that
  // drop a cancel's edges are counted.
  PadCallsGuard pads_{[] {
    PadCalls c = Pad_BuiltCalls();
    c.read_all = [] { ++g_pad_reads; };
    c.reset = [] { ++g_pad_resets; };
    return c;
  }()};
  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr manager_ = 0;
  std::vector<GuestAddr> texts_;
};

// ---- Shapes -------------------------------------------------------------------

TEST_F(TalkTest, ShapesOfThreePointsOrFewerAreNeitherJitteredNorClosed) {
  // One shape grows by a point each pass, so the jitter is tried on exactly one, two and three
  // points, and each time nothing may change.
  const GuestAddr s = Shape_New(bs::kPlainVtable);
  const std::int32_t p[3][2] = {{0, 0}, {100, 0}, {100, 100}};
  for (std::int32_t n = 1; n <= 3; ++n) {
    GArray_Push(s, p[n - 1], 8);
    const auto before = Points(s);
    Shape_Jitter(s, 128.0f, 40, 80, 0.009f);
    EXPECT_EQ(Points(s), before) << n;
  }
  Shape_Delete(s);
}

// 130 points are pushed, but the fan takes only the first 100.
TEST_F(TalkTest, FanDrawsAtMostAHundredPointsScaledAroundThePlace) {
  const GuestAddr s = Shape_New(bs::kPlainVtable);
  for (std::int32_t k = 0; k < 130; ++k) {
    const std::int32_t p[2] = {k * 2, -k};
    GArray_Push(s, p, 8);
  }
  // At scale 0.5, point 99 at (198, -99) becomes (99, -49) after truncation. Offset by the place
  // (1000, 2000), that gives 1099 and 1951.
  Guest_WriteF32(s + bs::kScale, 0.5f);
  Shape_CallDraw(s, 1000, 2000, 50, 0x80112233);
  const auto prims = rec_.Of("Prims");
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].prim, bs::kFanPrim);
  ASSERT_EQ(prims[0].vertices.size(), 100u);
  EXPECT_EQ(prims[0].vertices[99].x, 1000 + 99);
  EXPECT_EQ(prims[0].vertices[99].y, 2000 - 49);
  EXPECT_EQ(prims[0].vertices[0].z, 49u);  // Shape draws one below the depth
  EXPECT_EQ(prims[0].vertices[0].colour, 0x80112233u);
  // The cloud pushes every point one pixel outward and keeps the depth.
  Guest_WriteU32(s + bs::kVtable, bs::kCloudVtable);
  // Point 3 at (6, -3) scales to (3, -1) and then moves 16 further down: 2000 - 1 - 16. The origin
  // point ends 16 right and 16 down, and the depth stays 50.
  Shape_CallDraw(s, 1000, 2000, 50, 0x80112233);
  const auto cloud = rec_.Of("Prims").back();
  EXPECT_EQ(cloud.vertices[0].x, 1016);
  EXPECT_EQ(cloud.vertices[0].y, 2016);
  EXPECT_EQ(cloud.vertices[3].y, 2000 - 1 - 16);
  EXPECT_EQ(cloud.vertices[0].z, 50u);
  Shape_Delete(s);
}

TEST_F(TalkTest, ZeroSizeTextStillGetsAnOutline88UnitsAcross) {
  // Both spacing modes must give the same minimal outline.
  for (const bool carry : {true, false}) {
    const GuestAddr s = Shape_New(bs::kPlainVtable);
    Shape_BuildOutline(s, 0, 0, carry, 128.0f, 80, 0.009f);
    const auto pts = Points(s);
    ASSERT_GE(pts.size(), 4u);
    EXPECT_EQ(pts[0], std::make_pair(0, 0));
    // A zero-size text still gets a 44-unit margin on each side, so the outline square runs from
    // -44 to 44.
    EXPECT_EQ(pts[1], std::make_pair(-44, -44));
    EXPECT_EQ(pts.back(), pts[1]);  // closed
    // The points jitter leaves alone lie on the square's edges.
    for (std::size_t k = 1; k < pts.size(); k += 2) {
      const auto [x, y] = pts[k];
      EXPECT_TRUE((std::abs(x) == 44 && std::abs(y) <= 44) || (std::abs(y) == 44 && std::abs(x) <= 44))
          << carry << " point " << k << ": " << x << ", " << y;
    }
    Shape_Delete(s);
  }
}

// Outlines of a 320 x 160 text with the generator seeded 7: carried spacing
// ending on the first corner, per-edge spacing from every corner, the cloud.
TEST_F(TalkTest, GoldenOutlinesUnderAFixedSeed) {
  using Pts = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // Each builder runs with the generator reseeded to 7, so any change in how many random draws an
  // outline takes shifts these points. For 320 x 160, corners at ±204 and ±124 are the half sizes
  // 160 and 80 plus the 44 margin.
  const struct {
    std::int32_t (*build)(GuestAddr, std::int32_t, std::int32_t);
    Pts points;
  } cases[] = {
      {&Shape_Build, {{0, 0}, {-204, -124}, {169, -243}, {204, -11}, {-96, 256}, {-204, 35}, {-204, -124},
                      {-204, -124}}},
      {&RoughShape_Build, {{0, 0}, {-204, -124}, {156, -196}, {204, -124}, {251, 166}, {-39, 124}, {-246, 153},
                           {-204, -91}, {-204, -124}}},
      {&CloudShape_Build, {{0, 0}, {160, -80}, {325, 58}, {116, 90}, {4, 246}, {-118, 90}, {-330, 153},
                           {-191, -40}, {-103, -245}, {53, -96}, {154, -81}, {160, -80}}},
  };
  for (const auto& c : cases) {
    Host_SeedRand(7);
    const GuestAddr s = Shape_New(bs::kPlainVtable);
    EXPECT_EQ(c.build(s, 320, 160), 1);
    EXPECT_EQ(Points(s), c.points);
    Shape_Delete(s);
  }
}

// A point whose two neighbours coincide (a cloud around a text of line
// breaks only) has no direction to be pushed in: it stays where it is.
TEST_F(TalkTest, JitterLeavesAPointBetweenCoincidentNeighboursUnpushed) {
  const GuestAddr s = Shape_New(bs::kCloudVtable);
  // Points 1 and 3 are both (0, 320), so point 2 has no direction; point 4 has distinct neighbours
  // and does move.
  const std::int32_t p[6][2] = {{0, 0}, {0, 320}, {5, 330}, {0, 320}, {40, 300}, {80, 320}};
  for (const auto& q : p) GArray_Push(s, q, 8);
  Host_SeedRand(3);
  Shape_Jitter(s, 256.0f, 100, 50, 0.005f);
  const auto pts = Points(s);
  ASSERT_EQ(pts.size(), 7u);
  EXPECT_EQ(pts[2], std::make_pair(5, 330));
  EXPECT_NE(pts[4], std::make_pair(40, 300));  // a proper neighbourhood still moves
  // The jitter closes the outline: seven points come out of six, the last repeating the second.
  EXPECT_EQ(pts[6], pts[1]);
  Shape_Delete(s);
}

// ---- Widgets ------------------------------------------------------------------

// A balloon shown between two characters at x = -2 and +2 (80 pixels left and
// right of the centre).
GuestAddr ShowBalloon(GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t hint = -1) {
  // The show record is freed straight after the show, so the widget must keep whatever it needs
  // from it. A hint of -1 asks for no particular direction. The caller deletes the widget.
  const GuestAddr w = Widget_New(wd::kBalloon);
  const GuestAddr r = Guest_Addr(Guest_Alloc(wd::kShowRecordSize));
  ShowRecord_Write(r, {speaker, listener, -1, 0, hint, text});
  Widget_CallShow(w, r);
  Guest_Free(Guest_Ptr(r));
  return w;
}

TEST_F(TalkTest, BalloonTakesItsDirectionFromTheListOfTheSpeakersSide) {
  const GuestAddr a = Chara(1, -2.0f), b = Chara(2, 2.0f);
  const GuestAddr text = Text(u"Hello");
  // Left of the listener: the second list (its first entry 6).
  const GuestAddr left = ShowBalloon(a, b, text);
  EXPECT_EQ(Guest_ReadI32(left + wd::kDirection), 6);
  // The half sizes are half of the font's 1600 x 640.
  EXPECT_EQ(Guest_ReadI32(left + wd::kHalfWidth), 800);
  EXPECT_EQ(Guest_ReadI32(left + wd::kHalfHeight), 320);
  // Anchor the head's projected size from the head at 216 degrees; the box up
  // and left of it.
  const float head[3] = {-2.0f, 1.56f, 0.0f};
  std::int32_t screen[4], span[4];
  ASSERT_TRUE(View_ProjectToScreen(0, screen, head));
  ASSERT_TRUE(View_ProjectHeight(head, 0.18f, span));
  // The head's projected size is the mean of the span's width and height. The anchor's x offset is
  // that size times sin 216 degrees, about -0.59, so the anchor lies left of the head.
  const std::int32_t sx = screen[0], sy = screen[1], size = ((span[2] - span[0]) + (span[3] - span[1])) / 2;
  EXPECT_EQ(Guest_ReadI32(left + wd::kAnchorX),
            sx + static_cast<std::int32_t>(static_cast<float>(size) *
                                           std::sin(216.0f * std::numbers::pi_v<float> / 180.0f)));
  // The centre is the anchor minus the half sizes, so the box sits up and left of the anchor.
  EXPECT_EQ(Guest_ReadI32(left + wd::kCentreX), Guest_ReadI32(left + wd::kAnchorX) - 800);
  EXPECT_EQ(Guest_ReadI32(left + wd::kCentreY), Guest_ReadI32(left + wd::kAnchorY) - 320);
  EXPECT_GT(Guest_ReadI32(left + wd::kAnchorY), sy);
  // Right of the listener: the first list (first entry 2).
  const GuestAddr right = ShowBalloon(b, a, text);
  EXPECT_EQ(Guest_ReadI32(right + wd::kDirection), 2);
  // A hint that fits is taken before either list.
  const GuestAddr hinted = ShowBalloon(a, b, text, 7);
  EXPECT_EQ(Guest_ReadI32(hinted + wd::kDirection), 7);
  for (const GuestAddr w : {left, right, hinted}) Widget_Delete(w);
}

TEST_F(TalkTest, NewBalloonKeepsOutOfAnotherBalloonsHalfWidth) {
  const GuestAddr a = Chara(1, -2.0f), b = Chara(2, 2.0f);
  const GuestAddr text = Text(u"Hello");
  const GuestAddr first = ShowBalloon(a, b, text);
  // Adding the first balloon to the manager's widget list is what lets the second see it and pick
  // another direction.
  WidgetList_Add(Widgets(), first);
  const GuestAddr second = ShowBalloon(a, b, text);
  EXPECT_NE(Guest_ReadI32(second + wd::kDirection), Guest_ReadI32(first + wd::kDirection));
  EXPECT_GE(std::abs(Guest_ReadI32(second + wd::kCentreX) - Guest_ReadI32(first + wd::kCentreX)),
            Guest_ReadI32(first + wd::kHalfWidth));
  Widget_Delete(second);
}

TEST_F(TalkTest, CandidateTestOverGivenFigures) {
  // The box is 800 x 400 from the half sizes 400 and 200. Direction 4 puts the box's right edge on
  // the anchor, so an anchor at 1000 gives a left edge of 1000 - 800 = 200 and an anchor at 500
  // gives -300. The span is the listener's head that no box may cover.
  const Area safe{0, 10000, 0, 10000};
  const std::int32_t span[4] = {4000, 4000, 4200, 4200};
  struct Case {
    std::int32_t d, ax, ay;
    std::vector<OtherWidget> others;
    bool fits;
  } cases[] = {
      {0, 1000, 1000, {}, true},              // box right of and above the anchor
      {4, 1000, 1000, {}, true},              // left edge at 200 (> 0)
      {4, 500, 1000, {}, false},              // left edge -300 leaves the area
      {2, 3500, 3800, {}, false},             // covers the listener's head
      {0, 1000, 1000, {{1500, 900, 600}}, false},  // within the other's half width
      {0, 1000, 1000, {{2200, 9000, 600}}, true},
  };
  for (const Case& c : cases) {
    const Box box = Balloon_CandidateBox(c.d, {c.ax, c.ay}, 400, 200);
    EXPECT_EQ(Balloon_CandidateFits(box, 400, 200, safe, span, c.others.data(), c.others.size()), c.fits)
        << c.d << " at " << c.ax << ", " << c.ay;
  }
}

TEST_F(TalkTest, RemarkGoesTheFrameItsSpeakerLosesTheClearLine) {
  // Speaker 3 at (1, 5) and the player at (8, 5) stand on either side of the wall's line x = 5 to
  // 6.
  const GuestAddr a = Chara(3, 1.0f, 5.0f);
  Chara(0, 8.0f, 5.0f);  // the player, across where the wall goes up
  const GuestAddr w = Widget_New(wd::kRemark);
  const GuestAddr r = Guest_Addr(Guest_Alloc(wd::kShowRecordSize));
  ShowRecord_Write(r, {a, a, -1, 1, -1, Text(u"Hm")});
  Widget_CallShow(w, r);
  Guest_Free(Guest_Ptr(r));
  WidgetList_Add(Widgets(), w);
  // Two updates with a clear line keep the remark in the list, whose first word is its count.
  WidgetList_Update(Widgets());
  WidgetList_Update(Widgets());
  EXPECT_EQ(Guest_ReadI32(Widgets()), 1);
  EXPECT_EQ(Guest_ReadU32(w + wd::kDepth), 0xFFF000u);
  Wall();
  // One update after the wall goes up removes it.
  WidgetList_Update(Widgets());
  EXPECT_EQ(Guest_ReadI32(Widgets()), 0);
}

TEST_F(TalkTest, PositionedChoiceUsesItsPixels) {
  const GuestAddr a = Chara(1, 0.0f);
  const GuestAddr r = Guest_Addr(Guest_Alloc(wd::kShowRecordSize));
  // Without flags the choice centres on screen x 0 and stands 640 + 128 above the bottom. With
  // flag 1, pixels (100, 50) times 16 give 1600 and 800 from the screen's top-left.
  const std::int32_t left = hal::gs::Gs_ScreenX(0, -1), top = hal::gs::Gs_ScreenY(0, -1);
  for (const std::int32_t flags : {0, 1}) {
    const GuestAddr w = Widget_New(wd::kChoice);
    ShowRecord_Write(r, {a, a, -1, 0, -1, Text(u"A\nB"), flags, 100, 50});
    Widget_CallShow(w, r);
    if (flags == 0) {
      EXPECT_EQ(Guest_ReadI32(w + wd::kCentreX), hal::gs::Gs_ScreenX(0, 0));
      EXPECT_EQ(Guest_ReadI32(w + wd::kCentreY), hal::gs::Gs_ScreenY(0, 1) - 640 - 128);
    } else {
      EXPECT_EQ(Guest_ReadI32(w + wd::kCentreX), left + 1600);
      EXPECT_EQ(Guest_ReadI32(w + wd::kCentreY), top + 800);
    }
    Widget_Delete(w);
  }
  Guest_Free(Guest_Ptr(r));
}

TEST_F(TalkTest, ChoiceDrawsItsBarUnderTheCursorOnceFadedIn) {
  // With a line height of 320, cursor 2 puts the bar one line below the text's top: centre y - 320
  // + 320.
  Guest_WriteU16(kGuestFontLineHeight, 320);
  const GuestAddr a = Chara(1, 0.0f);
  const GuestAddr w = Widget_New(wd::kChoice);
  const GuestAddr r = Guest_Addr(Guest_Alloc(wd::kShowRecordSize));
  ShowRecord_Write(r, {a, a, -1, 0, -1, Text(u"A\nB")});
  Widget_CallShow(w, r);
  Guest_Free(Guest_Ptr(r));
  Choice_SetCursor(w, 2);
  // Three updates complete the fade-in before the bar is drawn.
  for (int k = 0; k < 3; ++k) Choice_Update(w);
  rec_.calls.clear();
  Choice_Draw(w);
  const auto prims = rec_.Of("Prims");
  ASSERT_FALSE(prims.empty());
  const auto& bar = prims.back();
  ASSERT_EQ(bar.vertices.size(), 8u);
  // The bar starts at the text's left edge (centre - 800) and spans the whole width of 1600. Its
  // eight vertices fade from alpha 0x20 to 0x80.
  const std::int32_t x = Guest_ReadI32(w + wd::kCentreX) - 800, y = Guest_ReadI32(w + wd::kCentreY) - 320 + 320;
  EXPECT_EQ(bar.vertices[0].x, static_cast<std::uint16_t>(x));
  EXPECT_EQ(bar.vertices[0].y, static_cast<std::uint16_t>(y));
  EXPECT_EQ(bar.vertices[0].colour, 0x20292E30u);
  EXPECT_EQ(bar.vertices[2].colour, 0x80292E30u);
  EXPECT_EQ(bar.vertices[7].x, static_cast<std::uint16_t>(x + 1600));
  ASSERT_FALSE(font_.calls.empty());
  EXPECT_EQ(font_.calls.back().text, u"A\nB");
  Widget_Delete(w);
}

// ---- Talk manager ---------------------------------------------------------------

TEST_F(TalkTest, CursorStepWrapsAndOneOptionStays) {
  // 0x1000 steps up and 0x4000 down. Up from 1 wraps to 3 and down from 3 wraps to 1. Both at once
  // leave the cursor where it is, and with one option the cursor always stays 1.
  const struct {
    std::int32_t cursor, options;
    std::uint32_t buttons;
    std::int32_t result;
  } cases[] = {
      {1, 3, 0x1000, 3}, {3, 3, 0x4000, 1}, {2, 3, 0x1000, 1}, {2, 3, 0x4000, 3},
      {2, 3, 0x5000, 2}, {1, 1, 0x1000, 1}, {1, 1, 0x4000, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Talk_StepCursor(c.cursor, c.options, c.buttons), c.result) << c.cursor << " " << c.buttons;
}

TEST_F(TalkTest, PlanChoiceAnswersConfirmAndCancel) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  for (const bool cancel : {false, true}) {
    // Ids 3 and 0 make the pair. The line only takes input once activated and its delay has run.
    const std::int32_t id = Talk_AddChoice(manager_, x, p, Text(u"A\nB\nC"), 0, 3, -1);
    Talk_ActivateLine(manager_, id);
    for (int k = 0; k < 16; ++k) Update();  // input delay of half a second
    EXPECT_EQ(M(tk::kInput), 1);
    Update(0x1000);
    // Up from the first of three options wraps to the third.
    EXPECT_EQ(M(tk::kAnswer), 3);
    rec_.sounds.clear();
    g_pad_reads = g_pad_resets = 0;
    Update(cancel ? 0x10 : 0x40);
    EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{cancel ? 7 : 5});
    // A cancel reads the pads again and drops their edges.
    EXPECT_EQ(g_pad_reads, cancel ? 1 : 0);
    EXPECT_EQ(g_pad_resets, cancel ? 1 : 0);
    // The last chooser is only written once the line has gone, and then it is the speaker's id.
    EXPECT_EQ(M(tk::kLastChooser), -1);
    for (int k = 0; k < 10 && LineCount() > 0; ++k) Update();
    EXPECT_EQ(LineCount(), 0);
    EXPECT_EQ(M(tk::kAnswer), cancel ? tk::kCancelled : 3);
    EXPECT_EQ(M(tk::kLastChooser), 3);
    EXPECT_EQ(M(tk::kInput), 0);
  }
}

GuestAddr SelectRecord(GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t frames) {
  const GuestAddr r = Guest_Addr(Guest_Alloc(wd::kShowRecordSize));
  // Frames is the line's timer; -1, -1 ask for no pixel position. The caller frees the record.
  ShowRecord_Write(r, {speaker, listener, frames, 0, -1, text, 0, -1, -1});
  return r;
}

TEST_F(TalkTest, ScriptChoiceIgnoresCancelAndTimesOut) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  const GuestAddr r = SelectRecord(x, p, Text(u"A\nB"), 30);
  const std::int32_t id = Talk_SetTalkSelect(manager_, 2, r);
  // The manager records the select line's id.
  EXPECT_EQ(M(tk::kSelectLine), id);
  for (int k = 0; k < 20; ++k) Update();
  Update(0x10);
  // A cancel on a script choice is ignored: the line stays and the answer stays 1.
  EXPECT_EQ(Talk_IsLineActive(manager_, id), 1);
  EXPECT_EQ(M(tk::kAnswer), 1);
  // With a 30-frame timer, at most 20 further updates end the line after the 21 already run.
  for (int k = 0; k < 20 && Talk_IsLineActive(manager_, id); ++k) Update();
  EXPECT_EQ(Talk_IsLineActive(manager_, id), 0);
  EXPECT_EQ(M(tk::kAnswer) - 1, 255);  // what GetTalkSelectID answers
  Guest_Free(Guest_Ptr(r));
}

TEST_F(TalkTest, TimerOfOneIsDoneOnTheFirstActiveUpdate) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  const std::int32_t id = Talk_AddChoice(manager_, x, p, Text(u"A\nB"), 0, 2, 1);
  // An inactive line's timer does not run, so the answer keeps its starting 1.
  Update();
  EXPECT_EQ(M(tk::kAnswer), 1);  // inactive: nothing runs
  Talk_ActivateLine(manager_, id);
  Update();
  const GuestAddr line = static_cast<GuestAddr>(id);
  EXPECT_EQ(Guest_ReadI32(line + tk::kDone), 1);
  EXPECT_EQ(M(tk::kAnswer), tk::kTimedOut);
  // The done line is kept six more frames before it goes, and the timed-out answer survives its
  // removal.
  for (int k = 0; k < 7; ++k) Update();  // kept a fifth of a second
  EXPECT_EQ(Talk_IsLineActive(manager_, id), 0);
  EXPECT_EQ(M(tk::kAnswer), tk::kTimedOut);
}

TEST_F(TalkTest, SecondLineOfOneSpeakerKeepsTheBalloonSide) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  const std::int32_t first = Talk_AddLine(manager_, x, p, Text(u"One"), 0, -1, -1);
  Talk_ActivateLine(manager_, first);
  Update();
  // The balloon only exists after the first active update.
  const GuestAddr balloon = Guest_ReadU32(static_cast<GuestAddr>(first) + tk::kBalloon);
  ASSERT_NE(balloon, 0u);
  const std::int32_t side = Guest_ReadI32(balloon + wd::kDirection);
  EXPECT_EQ(M(tk::kLastDirection), side);
  EXPECT_EQ(M(tk::kCameraOn), 1);
  // A talk line with a partner turns the talk camera on and stops both characters' routines.
  EXPECT_EQ(ControllerKind(), camera::kTalkCamVtable);
  EXPECT_FALSE(RoutineRuns(3));
  EXPECT_FALSE(RoutineRuns(0));
  EXPECT_EQ(Talk_GetPartner(manager_, 3), 0);
  Update(0x40);  // confirm once the delay (3 frames) has run
  // The first press comes before the 3-frame delay has run, so three more presses are given to
  // confirm.
  for (int k = 0; k < 3; ++k) Update(0x40);
  const std::int32_t second = Talk_AddLine(manager_, x, p, Text(u"Two"), 0, -1, -1);
  // The speaker's next line is hinted with the side its last balloon took.
  EXPECT_EQ(Guest_ReadI32(static_cast<GuestAddr>(second) + tk::kHint), side);
  // A listener's first line has no hint.
  const std::int32_t reply = Talk_AddLine(manager_, p, x, Text(u"Three"), 0, -1, -1);
  EXPECT_EQ(Guest_ReadI32(static_cast<GuestAddr>(reply) + tk::kHint), -1);
}

TEST_F(TalkTest, DeleteSerifClearsTheCameraFlagAndKeepsTheCamera) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  Talk_ActivateLine(manager_, Talk_AddLine(manager_, x, p, Text(u"One"), 0, -1, -1));
  Update();
  ASSERT_EQ(M(tk::kCameraOn), 1);
  const GuestAddr talk_cam = Controller();
  ASSERT_EQ(ControllerKind(), camera::kTalkCamVtable);
  // -1 deletes every line but only clears the camera flag. The talk camera stays as the controller
  // and pair A keeps 3.
  Talk_DeleteSerif(manager_, -1);
  EXPECT_EQ(M(tk::kCameraOn), 0);
  Update();
  EXPECT_EQ(LineCount(), 0);
  EXPECT_EQ(Controller(), talk_cam);
  EXPECT_EQ(ControllerKind(), camera::kTalkCamVtable);
  EXPECT_EQ(M(tk::kPairA), 3);
  // Ending the pair's camera afterwards does nothing either.
  EXPECT_EQ(Talk_EndCamera(manager_, Camera(), kit_.list, 3, 0), 0);
  EXPECT_EQ(Controller(), talk_cam);
}

TEST_F(TalkTest, ScriptLineEndsTheCameraOfItsPair) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  Talk_ActivateLine(manager_, Talk_AddLine(manager_, x, p, Text(u"One"), 0, -1, -1));
  Update();
  // Finishing speaker 3's lines and updating hands the camera back. The follow camera's word at
  // 160 is the player's status, and both routines run again.
  Talk_FinishLinesOf(manager_, 3);
  Update();
  EXPECT_EQ(M(tk::kCameraOn), 0);
  // The player's follow camera replaced the talk camera.
  ASSERT_EQ(ControllerKind(), camera::kFollowCamVtable);
  EXPECT_EQ(Guest_ReadU32(Controller() + 160), p);
  EXPECT_TRUE(RoutineRuns(3));
  EXPECT_TRUE(RoutineRuns(0));
  EXPECT_EQ(M(tk::kPairA), -1);
  EXPECT_EQ(Talk_IsTalking(manager_, 3), 0);
}

TEST_F(TalkTest, SetSerifShowsAtOnceAndGoesOnConfirm) {
  const GuestAddr x = Chara(3, -2.0f), p = Chara(0, 2.0f);
  // SetSerif shows the widget and plays sound 0 without waiting for an update.
  EXPECT_EQ(Talk_SetSerif(manager_, x, p, Text(u"Hi"), 0, -1), 1);
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{0});
  EXPECT_EQ(Guest_ReadI32(Widgets()), 1);
  // Presses during the first 15 frames are ignored; the 16th is taken.
  for (int k = 0; k < 15; ++k) Update(0x40);  // too early: half a second
  EXPECT_EQ(LineCount(), 1);
  Update(0x40);
  // Seven updates let the confirmed line finish; one more drops its widget from the list.
  for (int k = 0; k < 7; ++k) Update();
  EXPECT_EQ(LineCount(), 0);
  Update();
  EXPECT_EQ(Guest_ReadI32(Widgets()), 0);
  EXPECT_EQ(M(tk::kCameraOn), 0);  // script lines leave the camera alone
}

class TalkTestSay : public TalkTest {
 protected:
  void TearDown() override {
    // The variable is removed before the base TearDown, so no later test sees it.
    unsetenv("QMR_TEST_SAY");
    TalkTest::TearDown();
  }
};

TEST_F(TalkTestSay, ConversationThenChoice) {
  setenv("QMR_TEST_SAY", "5:3", 1);
  Chara(3, -2.0f);
  Chara(0, 2.0f);
  // No line appears during the first four updates; the fifth brings two, the first already active.
  for (int k = 0; k < 4; ++k) Update();
  EXPECT_EQ(LineCount(), 0);
  Update();
  ASSERT_EQ(LineCount(), 2);
  const GuestAddr first = GList_NodeValue(GList_First(manager_ + tk::kLines));
  EXPECT_EQ(GuestText(Guest_ReadU32(first + tk::kText)), u"You there! State your\nbusiness in Kessaro.");
  EXPECT_EQ(Guest_ReadI32(first + tk::kActive), 1);
  // Five confirms and then up to 130 updates end the conversation. The next update adds a single
  // three-option choice.
  for (int k = 0; k < 5; ++k) Update(0x40);
  for (int k = 0; k < 130 && LineCount() > 0; ++k) Update();
  EXPECT_EQ(LineCount(), 0);
  Update();
  ASSERT_EQ(LineCount(), 1);
  const GuestAddr choice = GList_NodeValue(GList_First(manager_ + tk::kLines));
  EXPECT_EQ(Guest_ReadI32(choice + tk::kOptions), 3);
  EXPECT_EQ(GuestText(Guest_ReadU32(choice + tk::kText)), u"Just passing through.\nNone of your concern.\n(Say nothing)");
}

TEST_F(TalkTestSay, RemarkAndAbsentSpeaker) {
  setenv("QMR_TEST_SAY", "5:3:r", 1);
  Chara(0, 2.0f);
  // With no character of id 3 in the list, no line is made, however many updates run.
  for (int k = 0; k < 6; ++k) Update();
  EXPECT_EQ(LineCount(), 0);  // nobody with id 3 yet
  Chara(3, -2.0f);
  // Once id 3 exists, a single update makes a remark line whose 240-frame timer has already run
  // one frame.
  Update();
  ASSERT_EQ(LineCount(), 1);
  const GuestAddr line = GList_NodeValue(GList_First(manager_ + tk::kLines));
  EXPECT_EQ(GuestText(Guest_ReadU32(line + tk::kText)), u"Fine weather\nfor a walk.");
  EXPECT_NE(Guest_ReadU32(line + tk::kRemark), 0u);
  EXPECT_EQ(Guest_ReadI32(line + tk::kTimer), 240 - 1);  // eight seconds, one frame run
  // Further updates add no second line.
  for (int k = 0; k < 5; ++k) Update();
  EXPECT_EQ(LineCount(), 1);  // only once
}

}  // namespace
