// Menu widgets: row slides and fades, button countdowns, value stepping and
// drawing, labels and loading from the layout stream.
#include "game/ui/menu_widgets.h"

#include <gtest/gtest.h>

#include <string>

#include "guest/call.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/menu_kit.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace mi = menu_item;
namespace mv = menu_value;

// Each test works on guest memory with a headless renderer whose frame is already begun, so widget
// draws can be read back from rec_ and text calls from font_. The menu vtables are written first
// so that virtual calls through an item's or a value's vtable word reach the widget code.
class MenuWidgetTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    WriteMenuVtables();
    // The timings below assume 30 frames a second; the confirm test rewrites this word for each of
    // its cases.
    Guest_WriteU32(kGuestFrameRate, 30);
    // The selected colour reappears in the focus test with 0x7F in its top byte, as 0x7F445566.
    Guest_WriteU32(mi::kColourWord, 0x00112233);
    Guest_WriteU32(mi::kSelectedColourWord, 0x00445566);
    Guest_WriteF32(mi::kScaleWord, 1.0f);
    // The owner block's first word holds the HUD sheet handle that the value draws take as their
    // last argument. The load test puts a layout stream in its second word.
    owner_ = Guest_Addr(Guest_Alloc(16));
    Guest_WriteU32(owner_, LoadHudSheet(12));
  }

  // Rows get a 120x32 box and buttons a 124x36 one, both at (100, 50). The row's centre, 100 + 60,
  // is what the focus test's label position is built on.
  GuestAddr Item(bool row, GuestAddr value = 0) {
    const GuestAddr item = Guest_Addr(Guest_Alloc(row ? mi::kRowSize : mi::kButtonSize));
    Guest_WriteI32(item + mi::kX, 100);
    Guest_WriteI32(item + mi::kY, 50);
    Guest_WriteI32(item + mi::kWidth, row ? 120 : 124);
    Guest_WriteI32(item + mi::kHeight, row ? 32 : 36);
    Guest_WriteU32(item + mi::kValue, value);
    Guest_WriteU32(item + mi::kOwner, owner_);
    Guest_WriteU32(item + mi::kVtable, row ? mi::kRowVtable : mi::kButtonVtable);
    return item;
  }
  // Value widgets sit at (300, 60); the gauge test derives its box positions from x = 300.
  GuestAddr Value(GuestAddr vtable, std::uint32_t size) {
    const GuestAddr v = Guest_Addr(Guest_Alloc(size));
    Guest_WriteI32(v + mv::kX, 300);
    Guest_WriteI32(v + mv::kY, 60);
    Guest_WriteU32(v + mv::kVtable, vtable);
    return v;
  }
  static std::int32_t State(GuestAddr item) { return Guest_ReadI32(item + mi::kState); }
  // Alpha of the last whole-sprite draw of `cell`.
  std::int32_t CellAlpha(std::int32_t cell) const {
    // A result of -1 means no draw of that cell was recorded.
    std::int32_t alpha = -1;
    for (const auto& c : rec_.Of("SpriteDraw")) {
      // Later draws overwrite earlier ones, so the last draw of the cell wins. The alpha is the
      // top byte of the first vertex colour.
      if (static_cast<std::int32_t>(c.tex0) == cell) alpha = static_cast<std::int32_t>(c.vertices[0].colour >> 24);
    }
    return alpha;
  }

  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr owner_ = 0;
};

// Each update adds 3 to the slide until the fifth clamps it to 16. The highlight is read before
// each update, so it lags one step behind: 127 * k / 5, truncated, gives 0, 25, 50, 76 and 101.
// The sixth draw reaches 127, while cell 2 is drawn at alpha 0.
TEST_F(MenuWidgetTest, FocusSlidesARowSixteenPixelsInFiveFramesWhileItsHighlightFadesIn) {
  const GuestAddr row = Item(true);
  MenuItem_SetLabel(row, PutGuestText(0x300000, u"Music"));
  MenuRow_Focus(row);
  std::vector<std::int32_t> offsets, highlight;
  for (int i = 0; i < 5; ++i) {
    rec_.calls.clear();
    MenuRow_Draw(row);
    highlight.push_back(CellAlpha(3));
    MenuRow_Update(row);
    offsets.push_back(Guest_ReadI32(row + mi::kSlide));
  }
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{3, 6, 9, 12, 16}));
  EXPECT_EQ(highlight, (std::vector<std::int32_t>{0, 25, 50, 76, 101}));
  EXPECT_EQ(State(row), 4);
  EXPECT_EQ(MenuRow_IsSelected(row), 1);
  rec_.calls.clear();
  MenuRow_Draw(row);
  EXPECT_EQ(CellAlpha(3), 127);
  EXPECT_EQ(CellAlpha(2), 0);
  // The label is drawn in the selected colour, centred on the slid row.
  ASSERT_GE(font_.calls.size(), 2u);
  // The top byte 0x7F is the alpha laid over 0x445566.
  EXPECT_EQ(font_.calls[font_.calls.size() - 2].word, 0x7F445566u);
  EXPECT_EQ(font_.calls.back().text, u"Music");
  // Positions are in sixteenths of a pixel. The x of 100, plus the 16-pixel slide, plus half the
  // 120 width, gives a centre of 176.
  EXPECT_EQ(font_.calls.back().x, hal::gs::Gs_ScreenX(16 * (100 + 16 + 60), -1));
  MenuRow_Blur(row);
  // Blurring undoes the slide over five updates, back to 0 and state 0.
  for (int i = 0; i < 5; ++i) MenuRow_Update(row);
  EXPECT_EQ(Guest_ReadI32(row + mi::kSlide), 0);
  EXPECT_EQ(State(row), 0);
}

// Hiding with 0 slides the row to -32 and ends in state 64, where a draw records nothing at all;
// hiding with 1 goes to state 64 at once. Showing with 1 passes through state 32 and ends in state
// 4 at slide 16, just as a finished focus does.
TEST_F(MenuWidgetTest, HideFadesARowOutThirtyTwoPixelsLeftOrAtOnce) {
  const GuestAddr row = Item(true);
  MenuItem_SetLabel(row, PutGuestText(0x300000, u"Label"));
  MenuRow_Hide(row, 0);
  EXPECT_EQ(State(row), 8);
  for (int i = 0; i < 10; ++i) MenuRow_Update(row);
  EXPECT_EQ(Guest_ReadI32(row + mi::kSlide), -32);
  EXPECT_EQ(State(row), 64);
  rec_.calls.clear();
  font_.calls.clear();
  MenuRow_Draw(row);
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_TRUE(font_.calls.empty());
  MenuRow_Show(row, 1);
  EXPECT_EQ(State(row), 32);
  for (int i = 0; i < 10; ++i) MenuRow_Update(row);
  EXPECT_EQ(State(row), 4);
  EXPECT_EQ(Guest_ReadI32(row + mi::kSlide), 16);
  MenuRow_Hide(row, 1);
  EXPECT_EQ(State(row), 64);
}

// With a maximum of 26 the numbers run from 0 to 26 and are shown one higher, five at a time. Next
// on 26 wraps to 0, shown as 1..5 with 1 highlighted. Prev on 0 wraps to 26, shown as 23..27 with
// 27 highlighted.
TEST_F(MenuWidgetTest, NumbersWrapAndShowFiveAtATime) {
  const GuestAddr v = Value(mv::kNumberVtable, mv::kNumberSize);
  Guest_WriteI32(v + mv::kMaximum, 26);
  Guest_WriteI32(v + mv::kNumber, 26);
  Guest_WriteI32(v + mv::kFirst, 22);
  auto shown = [&] {
    font_.calls.clear();
    NumberValue_Draw(v, 1, 0x80, Guest_ReadU32(owner_));
    std::vector<std::u16string> texts;
    std::uint32_t colour = 0;
    std::u16string highlighted;
    for (const auto& c : font_.calls) {
      // Each text takes the colour of the last SetColor before it. The highlighted one is
      // recognised by the colour 0xCCCC6E, whatever its alpha.
      if (c.op == "SetColor") colour = c.word;
      if (c.op == "DrawTextCenteredUnscaled") {
        texts.push_back(c.text);
        if ((colour & 0xFFFFFF) == 0xCCCC6E) highlighted = c.text;
      }
    }
    // The highlighted text is appended with a star, so a single comparison checks both the window
    // and the highlight.
    texts.push_back(u"*" + highlighted);
    return texts;
  };
  EXPECT_EQ(NumberValue_Next(v), 1);
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"*1"}));
  EXPECT_EQ(NumberValue_Prev(v), 1);
  EXPECT_EQ(shown(), (std::vector<std::u16string>{u"23", u"24", u"25", u"26", u"27", u"*27"}));
  // Through the guest vtable, as the options screen steps it.
  GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(v), mv::kVtable, mv::kSlotPrev, v);
  EXPECT_EQ(Guest_ReadI32(v + mv::kNumber), 25);
}

// Lowering from 5 to 4 keeps cell 7 on the fifth box while its alpha runs 127 * (7 - k) / 7,
// truncated, one step per draw, so drawing is what drives the fade. The eighth draw shows cell 6.
// Raising fades back in the same way: 0, then 18.
TEST_F(MenuWidgetTest, LoweringAGaugeFadesTheBoxOutOverSevenFrames) {
  const GuestAddr v = Value(mv::kGaugeVtable, mv::kGaugeSize);
  Guest_WriteI32(v + mv::kLevel, 5);
  Guest_WriteI32(v + mv::kPrevious, 5);
  EXPECT_EQ(GaugeValue_Prev(v), 1);
  // This is the fifth box, index 4. The row starts 1008 sixteenths (63 pixels) left of the value's
  // x, and the boxes are 208 sixteenths (13 pixels) apart.
  const std::int32_t fifth_x = hal::gs::Gs_ScreenX(16 * 300, -1) - 1008 + 4 * 208;
  auto fifth = [&] {
    rec_.calls.clear();
    GaugeValue_Draw(v, 0, 127, Guest_ReadU32(owner_));
    for (const auto& c : rec_.Of("SpriteDraw")) {
      if (c.vertices[0].x == static_cast<std::uint16_t>(fifth_x)) {
        return std::make_pair(static_cast<std::int32_t>(c.tex0), static_cast<std::int32_t>(c.vertices[0].colour >> 24));
      }
    }
    return std::make_pair(-1, -1);
  };
  std::vector<std::int32_t> alphas;
  for (int i = 0; i < 8; ++i) {
    const auto [cell, alpha] = fifth();
    EXPECT_EQ(cell, 7);
    alphas.push_back(alpha);
  }
  EXPECT_EQ(alphas, (std::vector<std::int32_t>{127, 108, 90, 72, 54, 36, 18, 0}));
  EXPECT_EQ(fifth().first, 6);
  // Raising fades the new box in.
  EXPECT_EQ(GaugeValue_Next(v), 1);
  EXPECT_EQ(fifth(), std::make_pair(7, 0));
  EXPECT_EQ(fifth().second, 18);
  Guest_WriteI32(v + mv::kLevel, 10);
  // At level 10, Next returns 0.
  EXPECT_EQ(GaugeValue_Next(v), 0);
}

// Each entry is a text address and a packed size word, with 30 + 24 in the low half and 16 in the
// high half. At index 0 only the right arrow is drawn. Prev there returns 0 without wrapping, Next
// steps to 1, and Next at 1 returns 0. At index 1 only the left arrow is drawn, mirrored by its u
// coordinates running backwards. When unselected, no arrows are drawn.
TEST_F(MenuWidgetTest, AChoiceOfTwoShowsOnlyTheArrowThatCanStep) {
  const GuestAddr v = Value(mv::kChoiceVtable, mv::kChoiceSize);
  for (const char16_t* t : {u"Off", u"On"}) {
    // The second character picks the address, so "Off" and "On" land 0x40 apart.
    const std::uint32_t entry[2] = {PutGuestText(0x300000 + 0x40 * static_cast<GuestAddr>(t[1] == u'f'), t),
                                    (30u + 24u) | (16u << 16)};
    GArray_Push(v + mv::kChoices, entry, sizeof entry);
  }
  const GuestAddr set = Guest_ReadU32(owner_);
  ChoiceValue_Draw(v, 1, 0x80, set);
  auto arrows = rec_.Of("Textured");
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_LT(arrows[0].vertices[0].u, arrows[0].vertices[1].u);  // the right arrow, not mirrored
  EXPECT_EQ(ChoiceValue_Prev(v), 0);
  EXPECT_EQ(ChoiceValue_Next(v), 1);
  EXPECT_EQ(ChoiceValue_Next(v), 0);
  rec_.calls.clear();
  ChoiceValue_Draw(v, 1, 0x80, set);
  arrows = rec_.Of("Textured");
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_GT(arrows[0].vertices[0].u, arrows[0].vertices[1].u);  // the left one, mirrored
  // Not selected: the text alone.
  rec_.calls.clear();
  ChoiceValue_Draw(v, 0, 0x80, set);
  EXPECT_TRUE(rec_.Of("Textured").empty());
  ChoiceValue_Dtor(v, 1);
}

// The confirm countdown is ten updates at both rates: nine leave state 1 and the tenth gives 64. A
// fresh button is built each round, so no state carries over between rates.
TEST_F(MenuWidgetTest, ConfirmHoldsTenFramesAtAnyRate) {
  for (std::uint32_t fps : {30u, 60u}) {
    Guest_WriteU32(kGuestFrameRate, fps);
    const GuestAddr button = Item(false);
    MenuButton_Confirm(button);
    for (int i = 0; i < 9; ++i) MenuButton_Update(button);
    EXPECT_EQ(State(button), 1);
    MenuButton_Update(button);
    EXPECT_EQ(State(button), 64);
    EXPECT_EQ(MenuButton_IsSelected(button), 1);
    // Focus lasts 5/30 s: ten frames at 60.
    MenuButton_Blur(button);
    for (std::uint32_t i = 0; i < fps / 6; ++i) MenuButton_Update(button);
    EXPECT_EQ(State(button), 0);
  }
}

// The stream's words are the data start, the read position, then 6 and 6, the last being the bytes
// left. Loading reads x = 40 and leaves 2 bytes, too few for y, so y keeps 50. The cursor position
// then adds the slide to x, 40 + 16 = 56, while y 50 comes out as 60.
TEST_F(MenuWidgetTest, LoadReadsThePositionFromTheOwnersStream) {
  const GuestAddr data = Guest_Addr(Guest_Alloc(16));
  Guest_WriteI32(data, 40);
  Guest_WriteI32(data + 4, 70);
  const GuestAddr stream = Guest_Addr(Guest_Alloc(76));
  Guest_WriteU32(stream, data);
  Guest_WriteU32(stream + 4, data);
  Guest_WriteI32(stream + 8, 6);
  Guest_WriteI32(stream + 12, 6);  // room for x only
  // The item reads its layout from the stream in the owner's second word.
  Guest_WriteU32(owner_ + 4, stream);
  const GuestAddr row = Item(true);
  GuestVirtualCall<void(GuestAddr)>(Guest_Ptr(row), mi::kVtable, mi::kSlotLoad, row);
  EXPECT_EQ(Guest_ReadI32(row + mi::kX), 40);
  EXPECT_EQ(Guest_ReadI32(row + mi::kY), 50);
  EXPECT_EQ(Guest_ReadI32(stream + 12), 2);
  const GuestAddr out = Guest_Addr(Guest_Alloc(8));
  Guest_WriteI32(row + mi::kSlide, 16);
  MenuRow_GetCursorPos(out, row);
  EXPECT_EQ(Guest_ReadI32(out), 56);
  EXPECT_EQ(Guest_ReadI32(out + 4), 60);
}

}  // namespace
