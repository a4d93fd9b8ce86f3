// The head and clothes pickers: the cursor's step over a grid with fillers,
// a scripted pad over an open picker (locked items, backing out, the frame),
// opening on the committed item, committing and the panel's elements, and
// the registered functions reached through the pickers' vtables.
#include "game/ui/picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "files/message_table.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/pad_script.h"
#include "support/synthetic_image.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace pk = picker;

// Pad bits for the four directions, tested one at a time or combined with confirm.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10;
// Cell values: below 0x100 a value is an item number. F is an unmarked filler, and L and R are
// fillers that steer a vertical step one column left or right.
constexpr std::int32_t F = 0x400, L = 0x100, R = 0x200;

struct StepCase {
  const char* what;
  // The cells are read row by row, so index = 4 * row + column.
  std::vector<std::int32_t> cells;  // 2 rows of 4
  PickerCursor from;
  std::int32_t dx, dy;
  PickerCursor to;
};

// Traced on the tail grid: a down step from (2,0) lands on L at (2,1) and moves left to item 5 at
// (1,1). A diagonal from (1,0) lands on the same L but skips right, over F, and wraps to (0,1).
TEST(PickerStep, WrapsSkipsFillersSideways_AndFollowsMarkedFillersOnAVerticalStep) {
  const std::vector<std::int32_t> plain = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<std::int32_t> tail = {0, 1, 2, 3, 4, 5, L, F};
  const std::vector<std::int32_t> right = {0, 1, 2, 3, R, 5, 6, 7};
  const std::vector<StepCase> cases = {
      {"right from the last column", plain, {3, 1}, 1, 0, {0, 1}},
      {"left from column 0", plain, {0, 0}, -1, 0, {3, 0}},
      {"up from row 0", plain, {2, 0}, 0, -1, {2, 1}},
      {"down from the last row", plain, {2, 1}, 0, 1, {2, 0}},
      {"right over the row's filler tail", tail, {1, 1}, 1, 0, {0, 1}},
      {"left from column 0 onto the fillers", tail, {0, 1}, -1, 0, {1, 1}},
      {"down onto a 0x100 filler", tail, {2, 0}, 0, 1, {1, 1}},
      {"down onto an unmarked filler stays", tail, {3, 0}, 0, 1, {3, 1}},
      {"up onto a 0x200 filler, wrapping", right, {0, 0}, 0, -1, {1, 1}},
      {"diagonal onto a filler skips sideways", tail, {1, 0}, 1, 1, {0, 1}},
  };
  for (const StepCase& c : cases) {
    const PickerCursor got = Picker_Step(c.cells.data(), 4, 2, c.from, c.dx, c.dy);
    EXPECT_EQ(got.column, c.to.column) << c.what;
    EXPECT_EQ(got.row, c.to.row) << c.what;
  }
  // A row of fillers alone: the sideways skip ends after one lap.
  const std::vector<std::int32_t> fillers = {0, 1, 2, 3, F, F, F, F};
  const PickerCursor got = Picker_Step(fillers.data(), 4, 2, {1, 0}, 1, 1);
  EXPECT_EQ(got.row, 1);
}

// Head cells: items 0..4 on the first row, 5..7 and two fillers (0x100 under
// item 3) on the second.
const std::int32_t kHeadCells[10] = {0, 1, 2, 3, 4, 5, 6, 7, L, F};

class PickerTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    SyntheticImage_WriteFrameRate(30);
    SyntheticImage_WritePickerVtables();
    // The head table has 10 cells and the clothes table 14: items 0 to 12 followed by one filler.
    for (int k = 0; k < 10; ++k) Guest_WriteI32(pk::kHeadCellTable + 4 * k, kHeadCells[k]);
    for (int k = 0; k < 14; ++k) Guest_WriteI32(pk::kClothesCellTable + 4 * k, k < 13 ? k : F);
    MessageTable_Get()->messages.clear();
    // Message addresses are the value 0x1000 + n, so a test can tell from the hint word which
    // message was written.
    for (const std::int32_t n : {175, 176}) MessageTable_Get()->messages[n] = 0x1000 + static_cast<GuestAddr>(n);

    // The head's panel (98..107), cells (140..147) and locks (150..157) at
    // 20-pixel steps, the page's on sub-id 4.
    std::vector<LayoutElement> e;
    // The layout's element order fixes each id's bit in the visibility bitmap, which Add records.
    for (std::int32_t id = 98; id < 108; ++id) Add(e, LayoutRect(2, id, 1, id, 0, id + 10, 10));
    for (std::int32_t i = 0; i < 8; ++i) {
      Add(e, LayoutRect(2, 140 + i, 4, 20 * i, 40, 20 * i + 16, 56));
      Add(e, LayoutRect(2, 150 + i, 4, 0, 0, 1, 1));
    }
    const std::vector<std::uint8_t> bytes = BuildLayout(e, {});
    const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
    std::memcpy(Guest_Ptr(data), bytes.data(), bytes.size());
    layout_ = SpriteGroup_Init(Guest_Addr(Guest_Alloc(sprite_group::kSize)));
    SpriteGroup_ParseLayout(layout_, data, static_cast<std::uint32_t>(bytes.size()), "hub");
    // The loaded flag is set by hand. The last test clears it to show that a change is not made
    // visible without it.
    Guest_WriteU32(layout_ + sprite_group::kLoaded, 1);
    data_ = data;

    // Word 0 of the resources points to the layout and word 4 points to word 20, which is where
    // the pickers write their hint.
    resources_ = Guest_Addr(Guest_Alloc(24));
    Guest_WriteU32(resources_, layout_);
    Guest_WriteU32(resources_ + 4, resources_ + 20);
    Guest_WriteU32(resources_ + 20, 0);
    head_ = Guest_Addr(Guest_Alloc(pk::kHeadSize));
    HeadPicker_Build(head_, resources_);
    clothes_ = Guest_Addr(Guest_Alloc(pk::kClothesSize));
    ClothesPicker_Build(clothes_, resources_);
  }
  // The pad is released first. The destructors run with flag 0, which does not free, so the blocks
  // are freed explicitly afterwards.
  void TearDown() override {
    SetPad0(0);
    HeadPicker_Dtor(head_, 0);
    ClothesPicker_Dtor(clothes_, 0);
    SpriteGroup_Free(layout_, 1);
    for (const GuestAddr a : {head_, clothes_, resources_, data_}) Guest_Free(Guest_Ptr(a));
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }

  void Add(std::vector<LayoutElement>& e, const LayoutElement& el) {
    index_[el.id] = static_cast<std::int32_t>(e.size());
    e.push_back(el);
  }
  bool Shown(std::int32_t id) const {
    const std::int32_t i = index_.at(id);
    // Element i is bit i % 32 of word i / 32. For example, index 37 is bit 5 of word 1.
    const GuestAddr word = Guest_ReadU32(layout_ + sprite_group::kVisible) + 4 * static_cast<GuestAddr>(i / 32);
    return (Guest_ReadU32(word) >> (i % 32) & 1) != 0;
  }
  std::int32_t I32(GuestAddr p, GuestAddr at) const { return Guest_ReadI32(p + at); }
  void Available(std::initializer_list<std::int32_t> items) {
    for (const std::int32_t i : items) Guest_WriteU8(head_ + pk::kHeadAvailable + static_cast<GuestAddr>(i), 1);
  }
  // Presses, runs one Picker_Update on the head picker and releases. It returns that update's
  // result: 1 for an accepted confirm, 2 for backing out, 0 otherwise.
  std::int32_t Press(std::uint16_t buttons) {
    return PressAndRelease(buttons, [&] { return Picker_Update(head_); });
  }
  void Cursor(std::int32_t column, std::int32_t row) {
    EXPECT_EQ(I32(head_, pk::kColumn), column);
    EXPECT_EQ(I32(head_, pk::kRow), row);
  }
  void FrameOn(std::int32_t item) {
    // The frame copies cell 140 + item's rectangle: x from 20 * item to 20 * item + 16, y from 40
    // to 56.
    EXPECT_EQ(I32(head_, pk::kFrame), 20 * item);
    EXPECT_EQ(I32(head_, pk::kFrame + 4), 40);
    EXPECT_EQ(I32(head_, pk::kFrame + 8), 20 * item + 16);
    EXPECT_EQ(I32(head_, pk::kFrame + 12), 56);
  }

  std::map<std::int32_t, std::int32_t> index_;
  GuestAddr layout_ = 0, data_ = 0, resources_ = 0, head_ = 0, clothes_ = 0;
};

TEST_F(PickerTest, BuildsBothGridsFromTheImageTables) {
  EXPECT_EQ(I32(head_, pk::kCount), 8);
  EXPECT_EQ(I32(head_, pk::kColumns), 5);
  EXPECT_EQ(I32(clothes_, pk::kCount), 13);
  EXPECT_EQ(I32(clothes_, pk::kColumns), 7);
  EXPECT_EQ(I32(clothes_, pk::kPage), 5);
  // Offset 32 is cell 8, the L filler from kHeadCells. Cell 13 of the clothes grid is its trailing
  // filler.
  EXPECT_EQ(I32(head_, pk::kCells + 32), L);
  EXPECT_EQ(I32(clothes_, pk::kCells + 4 * 13), F);
  EXPECT_EQ(Guest_ReadU32(head_ + pk::kFrame + 24), 0x801010E8u);
  EXPECT_EQ(Guest_ReadU32(head_ + pk::kVertical + 64), pk::kVerticalClass);
  EXPECT_EQ(Guest_ReadU32(clothes_ + pk::kClass), pk::kClothesClass);
}

TEST_F(PickerTest, RegisteredFunctionsAnswerThroughTheVtables) {
  Available({2});
  Guest_WriteU8(clothes_ + pk::kClothesAvailable + 12, 1);
  const auto available = [](GuestAddr p, std::int32_t i) {
    // The availability function is read from the fourth word (offset 12) of the object's class.
    return GuestCall<bool(GuestAddr, std::int32_t)>(Guest_ReadU32(Guest_ReadU32(p + pk::kClass) + 12), p, i);
  };
  EXPECT_TRUE(available(head_, 2));
  EXPECT_FALSE(available(head_, 3));
  EXPECT_TRUE(available(clothes_, 12));
  // A filler is no item: nothing past the availability bytes is read.
  EXPECT_FALSE(available(head_, 8));
  EXPECT_FALSE(available(head_, L));
  EXPECT_FALSE(available(head_, -1));

  // Current reads with the fixed widths 5 and 7.
  Guest_WriteI32(head_ + pk::kColumn, 2);
  Guest_WriteI32(head_ + pk::kRow, 1);
  Guest_WriteI32(clothes_ + pk::kColumn, 5);
  Guest_WriteI32(clothes_ + pk::kRow, 1);
  Guest_WriteI32(clothes_ + pk::kColumns, 3);
  EXPECT_EQ(GuestCall<std::int32_t(GuestAddr)>(pk::kHeadCurrent, head_), 7);
  EXPECT_EQ(GuestCall<std::int32_t(GuestAddr)>(pk::kClothesCurrent, clothes_), 12);

  GuestCall<void(GuestAddr)>(pk::kClothesSetHint, clothes_);
  EXPECT_EQ(Guest_ReadU32(resources_ + 20), 0x1000u + 176);

  // The destructor puts the base class back and frees only when asked.
  const GuestAddr loose = Guest_Addr(Host_Malloc(pk::kHeadSize));
  HeadPicker_Build(loose, resources_);
  GuestCall<void(GuestAddr, std::int16_t)>(pk::kHeadDtor, loose, std::int16_t{0});
  EXPECT_EQ(Guest_ReadU32(loose + pk::kClass), pk::kBaseClass);
  GuestCall<void(GuestAddr, std::int16_t)>(pk::kHeadDtor, loose, std::int16_t{1});
}

TEST_F(PickerTest, OpensOnTheCommittedItemWithItsLocksAndHint) {
  Available({0, 3, 6});
  // Item 6 sits on the second row of width 5, so it is committed at column 1, row 1.
  Picker_MoveTo(head_, 6);
  EXPECT_EQ(I32(head_, pk::kCommittedColumn), 1);
  EXPECT_EQ(I32(head_, pk::kCommittedRow), 1);
  Guest_WriteI32(head_ + pk::kColumn, 4);  // where the last visit was backed out of
  Guest_WriteI32(head_ + pk::kRow, 0);
  // Opening moves the cursor to the committed item rather than the leftover (4,0). It writes hint
  // 175 and shows a lock over every unavailable item.
  Picker_Open(head_);
  Cursor(1, 1);
  FrameOn(6);
  EXPECT_EQ(Guest_ReadU32(resources_ + 20), 0x1000u + 175);
  EXPECT_TRUE(Shown(140));
  for (std::int32_t i = 0; i < 8; ++i) EXPECT_EQ(Shown(150 + i), i != 0 && i != 3 && i != 6) << i;
}

TEST_F(PickerTest, LockedItemsRefuseWhileTheSameFrameStillMoves) {
  Available({0, 1});
  Picker_Open(head_);
  UiRecorder rec;
  // From item 0, a right step reaches item 1, which is available, so confirm returns 1.
  EXPECT_EQ(Press(kRight), 0);
  EXPECT_EQ(Press(kConfirm), 1);
  rec.sounds.clear();
  // Item 2 is locked: refused, and the right press of the same frame moves on.
  EXPECT_EQ(Press(kRight), 0);
  // Confirm on locked item 2 is refused with a 0. The same update still applies the right step, so
  // the cursor and frame reach item 3.
  EXPECT_EQ(Press(kConfirm | kRight), 0);
  EXPECT_EQ(rec.sounds, (std::vector<std::int32_t>{2, 7, 2}));
  Cursor(3, 0);
  FrameOn(3);
  rec.sounds.clear();
  EXPECT_EQ(Press(kBack), 2);
  EXPECT_EQ(rec.sounds, (std::vector<std::int32_t>{7}));
}

TEST_F(PickerTest, FillersOnTheGridAreSkippedOrSteerAndNeverConfirm) {
  Available({0, 1, 2, 3, 4, 5, 6, 7});
  Picker_MoveTo(head_, 7);
  Picker_Open(head_);
  // Starting at item 7 (2,1), a right step skips L and F and wraps to item 5 at (0,1). A left step
  // skips them back.
  Press(kRight);  // over both fillers to the row's start
  Cursor(0, 1);
  FrameOn(5);
  Press(kLeft);  // and back over them
  Cursor(2, 1);
  Press(kUp);
  Press(kRight);
  Press(kDown);  // onto the 0x100 filler under item 3: one column left
  Cursor(2, 1);
  FrameOn(7);
  Press(kUp);
  Press(kRight);
  Press(kRight);
  // From item 4 at (4,0), a down step lands on F and stays there. The frame keeps item 4's
  // rectangle because a filler has no cell, and confirm there returns 0.
  Press(kDown);  // under item 4: a plain filler, no item and no cell
  Cursor(4, 1);
  FrameOn(4);
  UiRecorder rec;
  EXPECT_EQ(Press(kConfirm), 0);
  EXPECT_EQ(rec.sounds, (std::vector<std::int32_t>{7}));
}

TEST_F(PickerTest, CommitAndRefreshShowOnlyTheCommittedItemOnThePanel) {
  Available({0, 1, 2, 3, 4, 5, 6, 7});
  for (std::int32_t id = 98; id < 108; ++id) SpriteGroup_Show(layout_, id);
  // Ids 98 and 99 are always shown, along with 100 + committed. With item 0 committed this shows
  // 98 to 100, and after committing 5 it shows 98, 99 and 105.
  Picker_Refresh(head_);
  for (std::int32_t id = 98; id < 108; ++id) EXPECT_EQ(Shown(id), id <= 100) << id;
  EXPECT_FALSE(Shown(140));
  Picker_Open(head_);
  // The down step from (0,0) reaches item 5 at (0,1), which Picker_Commit then stores.
  Press(kDown);
  Picker_Commit(head_);
  EXPECT_EQ(I32(head_, pk::kCommitted), 5);
  EXPECT_EQ(I32(head_, pk::kCommittedRow), 1);
  for (std::int32_t id = 98; id < 108; ++id) EXPECT_EQ(Shown(id), id <= 99 || id == 105) << id;

  // Hidden: the whole panel goes, and the flag holds at the next refresh.
  Picker_Hide(head_);
  for (std::int32_t id = 98; id < 108; ++id) EXPECT_FALSE(Shown(id)) << id;
  SpriteGroup_Show(layout_, 98);
  Picker_Refresh(head_);
  EXPECT_FALSE(Shown(98));

  // Without a loaded layout the highlight changes nothing shown.
  Guest_WriteU32(layout_ + sprite_group::kLoaded, 0);
  // The commit is still recorded as 2, but id 102 stays hidden.
  Picker_MoveTo(head_, 2);
  EXPECT_EQ(I32(head_, pk::kCommitted), 2);
  EXPECT_FALSE(Shown(102));
}

}  // namespace
