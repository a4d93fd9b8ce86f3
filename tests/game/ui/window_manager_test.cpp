// Windows: opening limits, layout, the top window and its cursor, animation,
// drawing, and the quad primitives.
#include "game/ui/window_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/ui/text_item.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace wd = window_desc;
namespace win = window;

// Address stored in the display word by SetUp; the primitive tests expect every packet and
// primitive to carry it as their environment, and clearing the word stops all quad drawing.
constexpr GuestAddr kDisplay = 0x1500;
// Start of the guest area where Text() lays out its strings one after another.
constexpr GuestAddr kTexts = 0x300000;

// Each test starts with a fresh manager at 30 frames per second and a display context set; the
// recording font measures every text as 100 x 16 pixels.
class WindowTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteU32(kGuestFrameRate, 30);
    // Window_DrawAll and the Prim_ functions draw through the context named by this word.
    Guest_WriteU32(kGuestDisplayWord, kDisplay);
    font_.width = 1600;  // every text 100 x 16 pixels
    font_.height = 256;
    manager_ = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
  }

  // Writes the UTF-16 text with its terminator at the next free address and moves past it, so
  // "row" takes 8 bytes and no two texts overlap.
  GuestAddr Text(const std::u16string& s) {
    const GuestAddr at = PutGuestText(next_text_, s);
    next_text_ += 2 * static_cast<GuestAddr>(s.size() + 1);
    return at;
  }

  // A description with an optional caption and rows (nullopt: a null row).
  GuestAddr Desc(std::optional<std::u16string> caption, const std::vector<std::optional<std::u16string>>& rows,
                 std::int32_t priority = 0) {
    // The caption word is written only when a caption is given, so a missing caption stays as
    // WindowDesc_Init left it; a nullopt row is pushed as address 0.
    const GuestAddr desc = Guest_Addr(Guest_Alloc(wd::kSize));
    WindowDesc_Init(desc);
    if (caption) Guest_WriteU32(desc + wd::kCaption, Text(*caption));
    for (const auto& r : rows) GArray_PushInt(desc + wd::kRows, r ? static_cast<std::int32_t>(Text(*r)) : 0);
    // Priority is always written; 0 stands for none, which Window_Open replaces with the top
    // window's priority.
    Guest_WriteI32(desc + wd::kPriority, priority);
    return desc;
  }
  // A window with caption "C" and `rows` rows all reading "row", so both caption and rows are
  // present.
  GuestAddr Open(std::int32_t priority, int rows = 2) {
    std::vector<std::optional<std::u16string>> r(static_cast<std::size_t>(rows), u"row");
    return Window_Open(manager_, Desc(u"C", r, priority));
  }
  void Updates(int n) {
    for (int i = 0; i < n; ++i) WindowManager_Update(manager_);
  }
  // Pad 0's held word: in these tests 0x1000 moves the cursor one row down and 0x4000 one row up,
  // wrapping at either end.
  static void Hold(std::uint16_t buttons) { Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kHeld, buttons); }
  GuestAddr Top() const { return Guest_ReadU32(manager_ + window_manager::kTop); }
  // The manager starts with its window list, whose first word is the number of windows, closing
  // ones included.
  std::int32_t Count() const { return Guest_ReadI32(manager_); }

  RecordingFont font_;
  GuestAddr manager_ = 0;
  GuestAddr next_text_ = kTexts;
};

TEST_F(WindowTest, SeventeenAtMost) {
  // The limit is seventeen windows; the eighteenth open returns 0.
  for (int i = 0; i < 17; ++i) ASSERT_NE(Open(1), 0u) << i;
  EXPECT_EQ(Open(1), 0u);
  EXPECT_EQ(Count(), 17);
  const GuestAddr first = GList_NodeValue(GList_First(manager_));
  // A successful close returns 0; closing a window that is already gone returns -1.
  EXPECT_EQ(Window_Close(manager_, first), 0);
  Updates(1);
  // After one update the closed window still counts, because closing takes two updates, so the
  // limit still holds.
  EXPECT_EQ(Open(1), 0u);  // closing is not closed yet
  Updates(1);
  EXPECT_EQ(Count(), 16);
  EXPECT_NE(Open(1), 0u);
  // A window that is gone answers -1 for its cursor.
  EXPECT_EQ(Window_GetCursor(manager_, first), -1);
  EXPECT_EQ(Window_Close(manager_, first), -1);
  // Neither caption nor rows: nothing opens, nothing leaks.
  const GuestHeapReport before = WalkGuestHeap();
  Window_CloseAll(manager_);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Top(), 0u);
  const GuestAddr empty = Desc(std::nullopt, {});
  // Taken after Desc has allocated, so the check covers only what Window_Open does with a
  // description that has no caption and no rows.
  const GuestHeapReport with_desc = WalkGuestHeap();
  EXPECT_EQ(Window_Open(manager_, empty), 0u);
  EXPECT_TRUE(GuestHeapUnchangedSince(with_desc));
  (void)before;
}

TEST_F(WindowTest, LayoutFitsCaptionAndRowsAndSkipsNullRows) {
  const GuestAddr desc = Desc(u"Caption", {u"one", std::nullopt, u"two"});
  Guest_WriteI32(desc + wd::kX, 10);
  Guest_WriteI32(desc + wd::kY, 20);
  const GuestAddr w = Window_Open(manager_, desc);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(Guest_ReadI32(w + win::kKind), 1);
  // The null row is skipped: three rows given, two laid out.
  EXPECT_EQ(Guest_ReadI32(w + win::kRowCount), 2);
  // W = 100 + 16; H = band 24 + 2 x 24.
  EXPECT_EQ(Guest_ReadI32(w + win::kHalfWidth), 62);
  EXPECT_EQ(Guest_ReadI32(w + win::kHalfHeight), 40);
  EXPECT_EQ(Guest_ReadI32(w + win::kBand), 24);
  // Caption centred in its band; rows stacked below it, centred.
  EXPECT_EQ(Guest_ReadI32(w + win::kCaption), 10);
  // The caption sits 16 below the top edge: y 20 plus half-height 40, minus 16, gives 44.
  EXPECT_EQ(Guest_ReadI32(w + win::kCaption + 4), 20 + 40 - 16);
  // kRowList + 4 is the first node; a node's next pointer is at +4 and its text item at +8.
  const GuestAddr row0 = Guest_ReadU32(w + win::kRowList + 4);
  const GuestAddr row1 = Guest_ReadU32(row0 + 4);
  EXPECT_EQ(Guest_ReadI32(row0 + 8 + 4), 20);
  // Rows are 24 apart going down: the first at the window's y of 20, the second at -4.
  EXPECT_EQ(Guest_ReadI32(row1 + 8 + 4), 20 - 24);
  EXPECT_EQ(GuestText(TextItem_ShownText(row1 + 8)), u"two");

  // Rows only: kind 2 with no band; caption only: kind 0.
  const GuestAddr rows = Window_Open(manager_, Desc(std::nullopt, {u"a"}));
  EXPECT_EQ(Guest_ReadI32(rows + win::kKind), 2);
  EXPECT_EQ(Guest_ReadI32(rows + win::kBand), 0);
  EXPECT_EQ(Guest_ReadI32(rows + win::kHalfHeight), 16);
  const GuestAddr message = Window_OpenMessage(manager_, 0, 0, 0x10, 2, 0, 30, Text(u"M"), 0);
  EXPECT_EQ(Guest_ReadI32(message + win::kKind), 0);
  EXPECT_EQ(Guest_ReadI32(message + win::kBand), 60);
  // Caption alignment 0: top-left of the band.
  EXPECT_EQ(Guest_ReadI32(message + win::kCaption), -62 + 16);
  // Alignment 0 puts the caption 16 right of the left edge (-62 + 16 = -46) and 8 below the band's
  // top (30 - 8 = 22).
  EXPECT_EQ(Guest_ReadI32(message + win::kCaption + 4), 30 - 8);
}

TEST_F(WindowTest, PriorityDecidesTheTopWindowAndClosingHandsItOn) {
  const GuestAddr a = Open(5);
  EXPECT_EQ(Top(), a);
  const GuestAddr b = Open(3);
  // Lower priority does not take the top spot from a.
  EXPECT_EQ(Top(), a);
  Updates(3);
  const GuestAddr c = Open(5);
  // c has the same priority as a but is newer, and once it has finished opening it becomes the top
  // window.
  EXPECT_EQ(Top(), c);
  // A description without priority takes the top window's.
  const GuestAddr desc = Desc(u"D", {u"r"});
  const GuestAddr d = Window_Open(manager_, desc);
  // Window_Open writes the priority it took back into the description.
  EXPECT_EQ(Guest_ReadI32(desc + wd::kPriority), 5);
  EXPECT_EQ(Top(), d);
  // d and c are still opening: closing d hands the cursor to a.
  Window_Close(manager_, d);
  // c has the same priority as a but is still opening, so it cannot take the top spot.
  EXPECT_EQ(Top(), a);
  Window_Close(manager_, a);
  EXPECT_EQ(Top(), b);
  // On equal priority the later window wins; no-focus windows never do.
  Window_Close(manager_, c);
  EXPECT_EQ(Top(), b);
  Updates(3);
  // Only b remains once the closings have run their updates.
  EXPECT_EQ(Count(), 1);
  const GuestAddr e = Open(3);
  EXPECT_EQ(Top(), e);
  const GuestAddr g = Open(4);
  Window_OpenNoFocus(manager_, Desc(u"F", {u"r"}, 9));
  // The no-focus window is never top, even at priority 9.
  EXPECT_EQ(Top(), g);
  Updates(3);
  Window_Close(manager_, g);
  EXPECT_EQ(Top(), e);
}

TEST_F(WindowTest, CursorMovesWrapsAndRepeats) {
  const GuestAddr w = Open(1, 2);
  UiRecorder rec;
  // Three updates finish the opening, so the window reacts to the pad.
  Updates(3);
  Hold(0x1000);
  Updates(1);
  EXPECT_EQ(Window_GetCursor(manager_, w), 1);
  // Each cursor move plays sound 2.
  EXPECT_EQ(rec.sounds, std::vector<std::int32_t>{2});
  // Releasing for one frame makes the next press a fresh one rather than a held repeat.
  Hold(0);
  Updates(1);
  Hold(0x4000);
  Updates(1);
  EXPECT_EQ(Window_GetCursor(manager_, w), 0);
  // Holding both directions cancels them out.
  Hold(0x5000);  // both: nothing
  Updates(5);
  EXPECT_EQ(Window_GetCursor(manager_, w), 0);
  Hold(0);
  Updates(1);

  // Held down on a long list: at once, after the first delay, then faster.
  Window_CloseAll(manager_);
  const GuestAddr list = Open(1, 40);
  Updates(3);
  Hold(0x4000);
  std::vector<int> moved;
  for (int f = 1; f <= 30; ++f) {
    const std::int32_t before = Window_GetCursor(manager_, list);
    Updates(1);
    if (Window_GetCursor(manager_, list) != before) moved.push_back(f);
  }
  // Held down: a move on the first frame, the next after 17 more frames, then every 8 frames.
  EXPECT_EQ(moved, (std::vector<int>{1, 18, 26}));

  // A caption-only window moves silently; without rows up gives -1.
  Window_CloseAll(manager_);
  rec.sounds.clear();
  Hold(0);
  const GuestAddr message = Window_OpenMessage(manager_, 0, 0, 0, 1, 0, 0, Text(u"M"), 0x11);
  Updates(4);
  Hold(0x1000);
  Updates(1);
  // With no rows, a press leaves the cursor at -1 and plays no sound.
  EXPECT_EQ(Window_GetCursor(manager_, message), -1);
  EXPECT_TRUE(rec.sounds.empty());
}

TEST_F(WindowTest, OpensOverThreeUpdatesShowsTextOnlyWhenOpenAndClosesOverTwo) {
  const GuestAddr w = Open(1, 2);
  UiRecorder rec;
  auto texts = [&] {
    font_.calls.clear();
    Window_DrawAll(manager_, 0x2222);
    int n = 0;
    // Counts both DrawText and DrawTextCentered calls, since each starts with "DrawText".
    for (const auto& c : font_.calls) n += c.op.rfind("DrawText", 0) == 0;
    return n;
  };
  const GuestAddr frame = w + win::kFrame;
  Updates(1);
  // Frame word +16 is the frame's half-width; it grows 0, then 31, then 62 over the first two
  // updates.
  EXPECT_EQ(Guest_ReadI32(frame + 16), 31);  // half of 62
  EXPECT_EQ(texts(), 0);
  Updates(1);
  EXPECT_EQ(Guest_ReadI32(frame + 16), 62);
  // The frame is full size but the state is still 0, so no text is drawn yet.
  EXPECT_EQ(Guest_ReadI32(w + win::kState), 0);
  EXPECT_EQ(texts(), 0);
  Updates(1);
  EXPECT_EQ(Guest_ReadI32(w + win::kState), 1);
  // Caption, the cursor row's shadow and itself, the other row.
  EXPECT_EQ(texts(), 4);
  std::vector<std::uint32_t> colours;
  for (const auto& c : font_.calls) {
    if (c.op == "SetColor") colours.push_back(c.word);
  }
  // SetColor words in draw order, one for each group of text drawn.
  EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x7F828286u, 0x7F000000u, 0x7F3636A0u, 0x7F000000u}));

  Window_Close(manager_, w);
  // A window that is closing draws no text straight away.
  EXPECT_EQ(texts(), 0);
  Updates(1);
  // The first update after the close shrinks the frame to nothing; the second removes the window.
  EXPECT_EQ(Guest_ReadI32(frame + 16), 0);
  EXPECT_EQ(Count(), 1);
  Updates(1);
  EXPECT_EQ(Count(), 0);
}

TEST_F(WindowTest, DrawsFramesAsFansOnTheDisplay) {
  // Sets the float at this address to 1, which the pulse colour below depends on.
  Guest_WriteF32(0x2EDA1C, 1.0f);
  Open(1, 1);
  Window_Open(manager_, Desc(std::nullopt, {u"r"}));
  Updates(3);
  UiRecorder rec;
  Window_DrawAll(manager_, 0x2222);
  const auto prims = rec.Of("Prims");
  // Kind 1: border, gradient, divider; kind 2: gradient and a frame of four.
  ASSERT_EQ(prims.size(), 3u + 5u);
  EXPECT_EQ(prims[0].prim, 5u);
  EXPECT_EQ(prims[0].env, kDisplay);
  EXPECT_EQ(prims[0].vertices[0].colour, 0x7F464246u);
  EXPECT_EQ(prims[1].prim, 13u);
  EXPECT_EQ(prims[1].vertices[0].colour, 0x7F3C2D2Eu);
  EXPECT_EQ(prims[2].vertices[0].z, 0xFFFFF0u);
  // Pulse colour 1 at e1 = 1: (66, 17, 17).
  EXPECT_EQ(prims[3].vertices[1].colour, 0x7F111142u);
  EXPECT_EQ(prims[3].vertices[0].colour, 0x7F22235Au);
  // Corners in screen positions: (x0, y0) first, y up.
  EXPECT_EQ(prims[0].vertices[0].x, 32768 - 16 * 62);
  // Screen coordinates are centred at 32768 and use 16 units per pixel: the left edge is -62 and y
  // grows downwards on screen, so the y of 28 is stored as 32768 - 448.
  EXPECT_EQ(prims[0].vertices[0].y, 32768 - 16 * 28);
  EXPECT_EQ(rec.calls.front().op, "BeginPacket");
  EXPECT_EQ(rec.calls.front().env, kDisplay);
}

TEST_F(WindowTest, PrimitivesAndTween) {
  const GuestAddr q = Guest_Addr(Guest_Alloc(64));
  // Seven words per quad; the checks below show the third word as the right edge (20) and the
  // fifth as z (7).
  const std::int32_t quad[7] = {0, 10, 20, 0, 7, 1, 0x11223344};
  std::memcpy(Guest_Ptr(q), quad, sizeof quad);
  UiRecorder rec;
  Prim_DrawQuad(q);
  Prim_DrawFrame(q, 3);
  ASSERT_EQ(rec.Of("Prims").size(), 5u);
  const auto prims = rec.Of("Prims");
  // Adds 64 to the primitive code compared with the window frames; the quad here has 1 in its
  // sixth word.
  EXPECT_EQ(prims[0].prim, 5u + 64u);
  EXPECT_EQ(prims[0].vertices[2].x, 32768 + 16 * 20);
  EXPECT_EQ(prims[0].vertices[2].z, 7u);
  // Thickness 3: the left bar spans x0 - 1 .. x0 + 2.
  EXPECT_EQ(prims[1].vertices[0].x, 32768 - 16 * 1);
  EXPECT_EQ(prims[1].vertices[1].x, 32768 + 16 * 2);
  // Without a display context nothing is drawn.
  Guest_WriteU32(kGuestDisplayWord, 0);
  rec.calls.clear();
  Prim_DrawQuad(q);
  EXPECT_TRUE(rec.calls.empty());

  // Six target words; only the third is checked, and it is reached halfway at -45, then fully at
  // -90.
  const std::int32_t target[6] = {0, 0, -90, 30, 90, -30};
  const GuestAddr frame = Guest_Addr(Guest_Alloc(68));
  const GuestAddr t = Guest_Addr(Guest_Alloc(24));
  std::memcpy(Guest_Ptr(t), target, sizeof target);
  Tween_Init(frame, t, 3);
  EXPECT_EQ(Tween_Step(frame), 1);
  EXPECT_EQ(Guest_ReadI32(frame + 8), -45);
  EXPECT_EQ(Tween_Step(frame), 1);
  EXPECT_EQ(Guest_ReadI32(frame + 8), -90);
  // The third step returns 0 and leaves the value as it is.
  EXPECT_EQ(Tween_Step(frame), 0);
  Guest_WriteI32(frame + 8, 5);
  EXPECT_EQ(Tween_Step(frame), 0);  // past the end: nothing changes
  EXPECT_EQ(Guest_ReadI32(frame + 8), 5);
}

}  // namespace
