// The item list screen with a scripted pad: loading, the two lists, carrying,
// putting back and throwing away through its windows, the limits of the stock
// and of the carried list, and closing.
#include "game/ui/item_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "game/ui/image_bank.h"
#include "game/ui/text_item.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/shop_builders.h"
#include "support/synthetic_image.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace il = item_list;
namespace lp = list_panel;

// Pad button masks, one bit each, handed to Press and PressAll one at a time.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kConfirm = 0x40, kBack = 0x10;

// Copies a generated sheet's bytes into a std::string so ArchiveWriter can store it as a file's
// contents.
std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Appends v as four bytes, low byte first, e.g. 20 gives 0x14, 0, 0, 0. The cast to unsigned keeps
// a negative value's two's-complement bits, so -1 would give four 0xFF bytes.
void Word(std::string& out, std::int32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k) & 0xFF));
}

// Asset 93: the screen's 80 bytes, the panels' shared 20, then each panel's 24.
std::string LayoutFile() {
  // The first loop writes 20 words (80 bytes), the second 5 words (20 bytes), and each of the last
  // two writes 6 words (24 bytes), 148 bytes in all. Word order matters because the screen reads
  // these as fixed offsets.
  std::string f;
  for (std::int32_t v : {20, 20, 20, 60, 20, 100,    // tabs
                         400, 40, 480, 120,          // picture box
                         400, 200,                   // description frame
                         400, 220, 600, 300,         // description box
                         20, 400, 20, 420})          // hints
    Word(f, v);
  for (std::int32_t v : {24, 10, 4, 150, 2}) Word(f, v);
  for (std::int32_t v : {100, 40, 300, 240, 104, 44}) Word(f, v);
  for (std::int32_t v : {320, 40, 380, 240, 324, 44}) Word(f, v);
  return f;
}

// Image bank entries 0..22: "item k", described "about k".
std::string Bank() {
  // Builds 23 entries, k = 0 to 22, with the letter u'a' + k. Entry 2 is "item c" and entry 11 is
  // "item l", the texts the tests below expect for kinds 2 and 11.
  std::vector<ImageBankEntrySpec> entries;
  for (int k = 0; k <= 22; ++k) {
    ImageBankEntrySpec e;
    e.name = u"item " + std::u16string(1, static_cast<char16_t>(u'a' + k));
    e.description = u"about " + std::u16string(1, static_cast<char16_t>(u'a' + k));
    e.path = "ui/none.bpm";
    entries.push_back(e);
  }
  return ImageBankData(entries);
}

// Fixture that builds the screen, an archive holding its assets, and the messages it shows.
// Helpers drive it one pad frame at a time and read its guest fields back.
class ItemListTest : public UiScreenTest {
 protected:
  // The two panel classes get vtables whose second slot is the screen's own row drawer. The Draw
  // test relies on this to see rows drawn through each class.
  void SetUp() override {
    UiScreenTest::SetUp();
    SyntheticImage_WriteVtable(lp::kCarriedClass, {0, lp::kCarriedDrawRow});
    SyntheticImage_WriteVtable(lp::kStockClass, {0, lp::kStockDrawRow});
    font_.width = 320;
    font_.height = 256;
    // Each message n gets the text "m" plus the last digit of n, so 236 reads "m6" and 22 reads
    // "m2". Tests compare against these short texts.
    for (const std::int32_t n : {12, 15, 16, 22, 23, 25, 26, 231, 232, 233, 234, 235, 236, 237}) {
      const std::u16string text = u"m" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
      MessageTable_Get()->messages[n] = PutGuestText(Guest_Addr(Guest_Alloc(16)), text);
    }
    // The screen lives in host-allocated memory at a guest address. TearDown destroys it, so a
    // test that destroys it early must construct it again.
    screen_ = ItemListScreen_Ctor(Guest_Addr(Host_Malloc(il::kSize)));
  }
  void TearDown() override {
    ItemListScreen_Dtor(screen_, 1);
    UiScreenTest::TearDown();
  }

  // Adds the sheet, the image bank and, unless asked not to, the layout file. Each is then named
  // under the asset id the screen asks for. Dropping the layout lets a test see how the screen
  // behaves without it.
  void Archive(bool with_layout = true) {
    ArchiveWriter w;
    w.Add("Us/ui/items.bpm", Str(HudSheet(12))).Add("Us/ui/bank.bin", Bank());
    if (with_layout) w.Add("Us/ui/items.prm", LayoutFile());
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(il::kSpriteAsset, "ui/items.bpm");
    archive_.NameAsset(il::kLayoutAsset, "ui/items.prm");
    archive_.NameAsset(image_bank::kAsset, "ui/bank.bin");
  }
  // Opens the screen and runs it until it is ready; the last update's result.
  bool Running(bool with_layout = true) {
    // Opening must succeed before any update. Every test that calls Running expects false back,
    // which means the screen is still running after loading.
    Archive(with_layout);
    EXPECT_TRUE(ItemListScreen_Open(screen_));
    bool r = false;
    CaptureOutput quiet;
    // At most ten updates. The loop stops early once an update returns true or the state field
    // reaches 4, the value it takes once loading is over.
    for (int k = 0; k < 10 && !r && I32(il::kState) != 4; ++k) r = ItemListScreen_Update(screen_);
    return r;
  }
  // One frame with `buttons` newly pressed and held, then one without.
  bool Press(std::uint16_t buttons) {
    // PressAndRelease calls the update twice: once with the buttons down and once with none.
    // Repeated presses therefore count as separate presses, not as one held button.
    return PressAndRelease(buttons, [&] { return ItemListScreen_Update(screen_); });
  }
  void PressAll(std::initializer_list<std::uint16_t> buttons) {
    for (const std::uint16_t b : buttons) Press(b);
  }
  // Into the stock list, the cursor on row `row`.
  void IntoStock(int row) {
    // From the tabs, Down then Confirm enters the stock list with its cursor on row 0. Each
    // further Down moves one row.
    PressAll({kDown, kConfirm});
    for (int k = 0; k < row; ++k) Press(kDown);
  }
  // Writes the open window's cursor directly instead of stepping to it, so the next Confirm picks
  // that row. Fails the test if no window is open.
  void WindowRow(std::int32_t row) {
    const GuestAddr w = Guest_ReadU32(screen_ + il::kWindow);
    ASSERT_NE(w, 0u);
    Guest_WriteI32(w + window::kCursor, row);
  }
  std::int32_t I32(GuestAddr off) const { return Guest_ReadI32(screen_ + off); }
  // Reads one byte per carried slot from the game state's item list; 0 means the slot is empty.
  std::int32_t Carried(int slot) const {
    return Guest_ReadU8(state_ + game_state::kItemList0 + static_cast<GuestAddr>(slot));
  }
  // Counts the nodes of the window manager's list from first to end, so every window open at the
  // time is counted, including ones the screen did not open.
  std::int32_t OpenWindows() const {
    std::int32_t n = 0;
    for (GuestAddr node = GList_First(windows_); node != GList_End(windows_); node = GList_NodeNext(node)) ++n;
    return n;
  }

  GameArchive archive_;
  RecordingFont font_;
  UiRecorder rec_;
  GuestAddr screen_ = 0;
};

// Rows 0 to 8 map to kinds 1 to 9 and later rows to kind row + 2, so row 9 is kind 11. The second
// half checks that row 9's description and carry both use kind 11: count 3 becomes 2 and slot 0
// gets 11.
TEST_F(ItemListTest, TheStockListSkipsKindTen) {
  const std::pair<int, int> rows[] = {{0, 1}, {8, 9}, {9, 11}, {20, 22}};
  for (const auto& [row, kind] : rows) EXPECT_EQ(ItemList_StockKind(row), kind) << row;

  StockList_SetCount(state_, 11, 3);
  ASSERT_FALSE(Running());
  IntoStock(9);
  EXPECT_EQ(GuestText(Guest_ReadU32(screen_ + il::kDescription)), u"about l");  // entry 11
  Press(kConfirm);
  EXPECT_EQ(I32(il::kMode), 4);
  Press(kConfirm);  // carry one
  EXPECT_EQ(StockList_GetCount(state_, 11), 2);
  EXPECT_EQ(Carried(0), 11);
}

// Only kind 2 is stocked, so row 0 (kind 1) has count zero. Confirm there keeps mode 1 and plays
// sound 7. Drawing row 0 gives two sprites and no text; row 1 gives the name, a message and the
// count 4.
TEST_F(ItemListTest, AnUnseenKindShowsAnEmptyRowAndRefusesConfirm) {
  StockList_SetCount(state_, 2, 4);
  ASSERT_FALSE(Running());
  IntoStock(0);
  rec_.sounds.clear();
  Press(kConfirm);
  EXPECT_EQ(I32(il::kMode), 1);
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{7});
  EXPECT_EQ(Guest_ReadU32(screen_ + il::kDescription), 0u);

  const GuestAddr stock = screen_ + il::kStock;
  font_.calls.clear();
  rec_.calls.clear();
  EXPECT_EQ(StockList_DrawRow(stock, 160, 160, 0), 1);
  EXPECT_EQ(rec_.Of("SpriteDraw").size(), 2u);  // the row and its count box
  EXPECT_TRUE(font_.calls.empty());
  EXPECT_EQ(StockList_DrawRow(stock, 160, 160, 1), 2);
  std::vector<std::u16string> texts;
  for (const auto& c : font_.calls)
    if (c.op == "DrawText" || c.op == "DrawTextCentered") texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"item c", u"m2", u"4"}));
}

// Every panel's name and count offsets are set to the int32 extremes. Both the stock row of kind 2
// and carried slot 0 holding kind 2 must still draw, and both put the name at the same wrapped
// point.
TEST_F(ItemListTest, ColumnsALayoutPutsFarOffWrapAsTheGamesArithmeticDoes) {
  StockList_SetCount(state_, 2, 4);
  ItemSlots_Add(state_, 0, 2);
  ASSERT_FALSE(Running());
  for (const GuestAddr panel : {screen_ + il::kStock, screen_ + il::kCarried}) {
    Guest_WriteI32(panel + lp::kNameX, INT32_MAX);
    Guest_WriteI32(panel + lp::kNameY, INT32_MIN);
    Guest_WriteI32(panel + lp::kCountX, INT32_MAX);
    Guest_WriteI32(panel + lp::kCountY, INT32_MAX);
  }
  font_.calls.clear();
  EXPECT_EQ(StockList_DrawRow(screen_ + il::kStock, 160, 160, 1), 2);
  EXPECT_EQ(CarriedList_DrawRow(screen_ + il::kCarried, 160, 160, 0), 2);
  std::vector<std::pair<std::int32_t, std::int32_t>> names;
  for (const auto& c : font_.calls)
    if (c.text == u"item c") names.emplace_back(c.x, c.y);
  // 160 + 16 x (2^31 - 1) wraps to 144, 160 + 16 x -2^31 to 160.
  EXPECT_EQ(names, (std::vector<std::pair<std::int32_t, std::int32_t>>{{144, 160}, {144, 160}}));
}

// 22 kinds minus kind 10 leaves 21 stock rows. The carried list stops at cursor 7 without
// scrolling. The stock list scrolls once the cursor sits on row 7: with eight rows shown the last
// first row is 21 - 8 = 13, and one Up past cursor 0 gives 12.
TEST_F(ItemListTest, TheStockScrollsUnderTheLastVisibleRowAndTheCarriedListNever) {
  for (int kind = 1; kind <= 22; ++kind) StockList_SetCount(state_, kind, 1);
  ASSERT_FALSE(Running());
  Press(kConfirm);  // into the carried list
  for (int k = 0; k < 10; ++k) Press(kDown);
  const GuestAddr carried = screen_ + il::kCarried, stock = screen_ + il::kStock;
  EXPECT_EQ(Guest_ReadI32(carried + lp::kCursor), 7);
  EXPECT_EQ(Guest_ReadI32(carried + lp::kFirst), 0);
  PressAll({kBack, kDown, kConfirm});
  for (int k = 0; k < 7; ++k) Press(kDown);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kCursor), 7);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kFirst), 0);
  Press(kDown);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kCursor), 7);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kFirst), 1);
  for (int k = 0; k < 20; ++k) Press(kDown);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kFirst), 13);
  rec_.sounds.clear();
  Press(kDown);
  EXPECT_TRUE(rec_.sounds.empty());
  for (int k = 0; k < 7; ++k) Press(kUp);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kCursor), 0);
  Press(kUp);
  EXPECT_EQ(Guest_ReadI32(stock + lp::kFirst), 12);
}

// Kind 1 has 5 in stock and slot 0 carries kind 4. Window row 1 asks the question in mode 16, and
// the discard list field tells which list it came from (1 stock, 0 carried). Answering row 0 takes
// one from the stock, but empties the carried slot without adding to kind 4's stock.
TEST_F(ItemListTest, ThrowingAwayTakesOneFromTheStockOrEmptiesTheCarriedSlot) {
  StockList_SetCount(state_, 1, 5);
  ItemSlots_Add(state_, 0, 4);
  ASSERT_FALSE(Running());
  IntoStock(0);
  Press(kConfirm);
  WindowRow(1);
  Press(kConfirm);
  ASSERT_EQ(I32(il::kMode), 16);
  EXPECT_EQ(I32(il::kDiscardList), 1);
  Press(kConfirm);  // the question starts on "no"
  EXPECT_EQ(I32(il::kMode), 1);
  EXPECT_EQ(StockList_GetCount(state_, 1), 5);
  Press(kConfirm);
  WindowRow(1);
  Press(kConfirm);
  WindowRow(0);
  Press(kConfirm);
  EXPECT_EQ(StockList_GetCount(state_, 1), 4);

  PressAll({kBack, kUp, kConfirm, kConfirm});  // the carried list, slot 0
  WindowRow(1);
  Press(kConfirm);
  EXPECT_EQ(I32(il::kDiscardList), 0);
  WindowRow(0);
  Press(kConfirm);
  EXPECT_EQ(Carried(0), 0);
  EXPECT_EQ(StockList_GetCount(state_, 4), 0);
}

// Kind 3 is at 99 and cannot take slot 0 back: mode 8 shows the message and nothing moves. Kind 5
// at 98 accepts slot 1. After seven more codes fill eight slots, carrying kind 3 (stock row 2) is
// refused with message 236.
TEST_F(ItemListTest, AFullStockAndEightCarriedRefuseWithTheirMessages) {
  StockList_SetCount(state_, 3, 99);
  StockList_SetCount(state_, 5, 98);
  ItemSlots_Add(state_, 0, 3);
  ItemSlots_Add(state_, 0, 5);
  ASSERT_FALSE(Running());
  PressAll({kConfirm, kConfirm, kConfirm});  // put slot 0 back
  EXPECT_EQ(I32(il::kMode), 8);
  EXPECT_EQ(Carried(0), 3);
  EXPECT_EQ(StockList_GetCount(state_, 3), 99);
  Press(kConfirm);
  EXPECT_EQ(I32(il::kMode), 1);
  PressAll({kDown, kConfirm, kConfirm});  // slot 1 goes back: 99 now
  EXPECT_EQ(Carried(1), 0);
  EXPECT_EQ(StockList_GetCount(state_, 5), 99);

  // Slot 1 was emptied above, so these seven codes together with kind 3 in slot 0 make exactly
  // eight.
  for (int code : {6, 7, 8, 9, 11, 12, 13}) ItemSlots_Add(state_, 0, code);
  ASSERT_EQ(ItemSlots_Count(state_, 0), 8);
  PressAll({kBack, kDown, kConfirm, kDown, kDown, kConfirm, kConfirm});  // kind 3
  EXPECT_EQ(I32(il::kMode), 8);
  EXPECT_EQ(StockList_GetCount(state_, 3), 99);
  const GuestAddr box = Guest_ReadU32(screen_ + il::kWindow);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(GuestText(TextItem_ShownText(box + window::kCaption)), u"m6");  // message 236
}

// Kind 10 has no stock row, so putting it back is refused: the slot keeps 10, mode returns to 1,
// and the last sound is 7.
TEST_F(ItemListTest, AnItemWithoutAStockPlaceStaysCarried) {
  ItemSlots_Add(state_, 0, 10);
  ASSERT_FALSE(Running());
  PressAll({kConfirm, kConfirm, kConfirm});
  EXPECT_EQ(Carried(0), 10);
  EXPECT_EQ(I32(il::kMode), 1);
  EXPECT_EQ(rec_.sounds.back(), 7);
}

// Up from tab 0 wraps to 2 and Down from 2 wraps to 0. Confirm on tab 2 is the only press here
// whose update returns true, and it plays sound 9.
TEST_F(ItemListTest, TabsWrapAndDoneFinishes) {
  ASSERT_FALSE(Running());
  Press(kUp);
  EXPECT_EQ(I32(il::kTab), 2);
  Press(kDown);
  EXPECT_EQ(I32(il::kTab), 0);
  PressAll({kUp});
  EXPECT_TRUE(Press(kConfirm));
  EXPECT_EQ(rec_.sounds.back(), 9);
}

TEST_F(ItemListTest, WithoutItsLayoutFileTheUpdateFinishes) { EXPECT_TRUE(Running(false)); }

// One message window is opened directly and one by the screen, so two are counted. Destroying with
// 0 closes both and resets the carried panel to the base class. Constructing it again gives
// TearDown an object to destroy.
TEST_F(ItemListTest, ClosingClosesEveryWindow) {
  StockList_SetCount(state_, 1, 1);
  ASSERT_FALSE(Running());
  Window_OpenMessage(windows_, 0, 0, 0xFFF000, 0, 0, 0, MessageTable_Find(MessageTable_Get(), 22), 0x10);
  IntoStock(0);
  Press(kConfirm);
  ASSERT_EQ(OpenWindows(), 2);
  ItemListScreen_Dtor(screen_, 0);
  EXPECT_EQ(OpenWindows(), 0);
  EXPECT_EQ(Guest_ReadU32(screen_ + il::kCarried + lp::kClass), lp::kBaseClass);
  ItemListScreen_Ctor(screen_);
}

// Kind 2 is carried and all 21 stock rows are stocked. Sprites with tex0 5 to 8 are the row
// backgrounds: one cursor row and seven plain rows per panel, eight rows each.
TEST_F(ItemListTest, PanelsDrawTheirRowsThroughTheirClasses) {
  ItemSlots_Add(state_, 0, 2);
  for (int kind = 1; kind <= 22; ++kind) StockList_SetCount(state_, kind, 1);
  ASSERT_FALSE(Running());
  rec_.calls.clear();
  font_.calls.clear();
  {
    CaptureOutput quiet;  // the pictures' sheets are not in the archive
    ItemListScreen_Draw(screen_);
  }
  std::vector<std::int64_t> rows;
  for (const auto& c : rec_.Of("SpriteDraw"))
    if (c.tex0 >= 5 && c.tex0 <= 8) rows.push_back(static_cast<std::int64_t>(c.tex0));
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 6), 1);  // the carried cursor row
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 5), 7);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 8), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 7), 7);
  bool named = false;
  for (const auto& c : font_.calls) named = named || c.text == u"item c";
  EXPECT_TRUE(named);
}

}  // namespace
