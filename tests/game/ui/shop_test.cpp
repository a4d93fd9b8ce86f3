// The shop with a scripted pad, its table and the image bank.
#include "game/ui/shop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/ui/hud.h"
#include "game/ui/image_bank.h"
#include "game/ui/speech_widget.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/recording_font.h"
#include "support/shop_builders.h"
#include "support/synthetic_image.h"
#include "support/talk_image.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace sp = shop;
namespace ib = image_bank;
// The game state's words the shop reads and writes: the money, the money
// spent, the faction value.
constexpr GuestAddr kMoney = 262, kSpent = 2126, kFaction = 328;

// Allocates one byte more than the data and leaves that byte unset, so the parse tests can put a
// nonzero byte right after the data; the caller owns the block and frees it.
GuestAddr CopyToGuest(const std::string& bytes) {
  const GuestAddr at = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size()) + 1));
  std::memcpy(Guest_Ptr(at), bytes.data(), bytes.size());
  return at;
}

// Builds one shop entry whose tier-0 rows are the given (good, price) pairs in order; the paying
// tests show the second number is the price, e.g. {2, 25} costs 25.
ShopEntrySpec Goods(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> tier0) {
  ShopEntrySpec e;
  std::size_t k = 0;
  for (const auto& g : tier0) e.stock[0][k++] = g;
  // Tiers 1 to 3 each get one good, 40 + t at price 7 (tier 1 sells good 41), so a tier change
  // shows in the rows.
  for (std::size_t t = 1; t < 4; ++t) e.stock[t][0] = {static_cast<std::uint16_t>(40 + t), 7};
  for (std::size_t l = 0; l < 11; ++l) e.lines[l] = {0, u"line " + std::u16string(1, static_cast<char16_t>(u'0' + l))};
  e.sprite_path = "shop/keeper.bpm";
  return e;
}

// The five shared texts every table built here carries ahead of its entries.
const std::array<std::u16string, 5> kShared = {u"Yes\nNo", u"Pay\nLeave", u"Money", u"Got %s!", u"Pick one"};

// Each test gets a fresh game state published at kGuestGameStateWord and a HUD that holds the open
// shop at hud::kShop; the shop reads and writes kMoney, kSpent and kFaction in that state.
class ShopTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    TalkImage_Write();
    HudImage_WriteVtables();
    SyntheticImage_WriteVtable(sp::kVtable, {0x22C310, 0x22C280, 0x22B850, 0x22A2D0});
    Guest_WriteU32(kGuestFrameRate, 30);
    // Shop functions find the game state through this word, so every kMoney, kSpent or kFaction
    // read or write below goes to state_.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    hud_ = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
    font_.width = 320;
    font_.height = 256;
  }
  // The parsed table is kept by the shop module itself (Shop_TableCount takes no argument), so it
  // is dropped here before the next test can parse or miss one.
  void TearDown() override {
    Hud_Clear(hud_);
    Shop_FreeTable();
    GuestMemoryTest::TearDown();
  }
  // ShopTable is called twice, once for the bytes and once for their size, so it must give the
  // same bytes each time; an empty entry list fails the assert, because a table with no entry does
  // not parse.
  void Table(const std::vector<ShopEntrySpec>& entries) {
    table_ = CopyToGuest(ShopTable(kShared, entries));
    ASSERT_TRUE(Shop_ParseTable(table_, static_cast<std::uint32_t>(ShopTable(kShared, entries).size())));
  }
  // The event record is 12 bytes whose first word is the entry index; opening must return 1 and
  // leave the shop at hud::kShop.
  void Open(std::int32_t index = 0) {
    const GuestAddr r = Guest_Addr(Guest_Alloc(12));
    Guest_WriteI32(r, index);
    CaptureOutput quiet;  // the shop's sheets are not in any archive
    EXPECT_EQ(Shop_OpenForEvent(hud_, r), 1);
    Guest_Free(Guest_Ptr(r));
    shop_ = Guest_ReadU32(hud_ + hud::kShop);
    ASSERT_NE(shop_, 0u);
  }
  // One update with `buttons` newly pressed; the update's result.
  std::int32_t Step(std::uint16_t buttons = 0) {
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, buttons);
    CaptureOutput quiet;
    const std::int32_t r = Shop_Update(shop_);
    said_ += quiet.out();
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, 0);
    return r;
  }
  // The opening states advance without input (one update gives state 1), so blank updates reach
  // the list, state 2, within 40 frames.
  void ToList() {
    for (int k = 0; k < 40 && I32(sp::kState) != 2; ++k) Step();
    ASSERT_EQ(I32(sp::kState), 2);
  }
  // Runs the closing frames; the shop's last state.
  std::int32_t Close() {
    for (int k = 0; k < 40; ++k) {
      if (Step() == 0) {
        Shop_Dtor(shop_, 1);
        Guest_WriteU32(hud_ + hud::kShop, 0);
        return Shop_GetResult(hud_);
      }
    }
    return -1;
  }
  std::int32_t I32(GuestAddr off) const { return Guest_ReadI32(shop_ + off); }
  std::uint16_t Money() const { return Guest_ReadU16(state_ + kMoney); }

  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr state_ = 0, hud_ = 0, shop_ = 0, table_ = 0;
  std::string said_;
};

// Four goods with 34 already on the code list: three rows remain. Rows are 4 bytes (good, price),
// so 35 moves to offset 4 with its price 30 at 6, 36 to offset 8, and the freed fourth row at 12
// reads 0.
TEST_F(ShopTest, GoodsAlreadyInTheCodeListDropOutAndLaterRowsMoveUp) {
  Table({Goods({{33, 10}, {34, 20}, {35, 30}, {36, 40}})});
  CodeList_Add(state_, 34);
  Open();
  Step();
  EXPECT_EQ(I32(sp::kState), 1);
  EXPECT_EQ(Guest_ReadI16(shop_ + sp::kRowCount), 3);
  EXPECT_EQ(Guest_ReadU16(shop_ + sp::kRows), 33);
  EXPECT_EQ(Guest_ReadU16(shop_ + sp::kRows + 4), 35);
  EXPECT_EQ(Guest_ReadU16(shop_ + sp::kRows + 6), 30);
  EXPECT_EQ(Guest_ReadU16(shop_ + sp::kRows + 8), 36);
  EXPECT_EQ(Guest_ReadU16(shop_ + sp::kRows + 12), 0);
}

// Money 25 buys good 2 at 25. The good is in item slot list 0 at state 4, before payment; the
// money is taken only at state 7 (25 - 25 = 0, spent 100 + 25 = 125), and one more confirm returns
// to the list.
TEST_F(ShopTest, PayingExactlyThePriceLeavesNothingAndCountsTheSpending) {
  Table({Goods({{1, 10}, {2, 25}})});
  Guest_WriteU16(state_ + kMoney, 25);
  Guest_WriteU16(state_ + kSpent, 100);
  Open();
  ToList();
  Step(0x4000);
  EXPECT_EQ(I32(sp::kCursor), 1);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 3);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 4);
  EXPECT_EQ(ItemSlots_Contains(state_, 0, 2), 1);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 6);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 7);
  EXPECT_EQ(Money(), 0);
  EXPECT_EQ(Guest_ReadU16(state_ + kSpent), 125);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 2);
}

// Money 9 is short of price 10: four confirms end in state 9 with the money untouched but the good
// still in the item slots, and the shop closes with result 9.
TEST_F(ShopTest, TooLittleMoneyClosesInState9WithTheGoodCarried) {
  Table({Goods({{1, 10}})});
  Guest_WriteU16(state_ + kMoney, 9);
  Open();
  ToList();
  for (std::uint16_t b : {0x40, 0x40, 0x40, 0x40}) Step(b);
  EXPECT_EQ(I32(sp::kState), 9);
  EXPECT_EQ(Money(), 9);
  EXPECT_EQ(ItemSlots_Contains(state_, 0, 1), 1);
  const std::int32_t result = Close();
  EXPECT_EQ(result, 9);
  EXPECT_EQ(Shop_IsOpen(hud_), 0);
  EXPECT_EQ(result == 9 || result == 10 ? 1 : 0, 1);  // what the event command returns
}

// The 0x10 button on the list leaves at once (state 8) and the result is 8.
TEST_F(ShopTest, LeavingFromTheListGivesNothingToTheScript) {
  Table({Goods({{1, 10}})});
  Open();
  ToList();
  Step(0x10);
  EXPECT_EQ(I32(sp::kState), 8);
  EXPECT_EQ(Close(), 8);
}

// The 0x4000 button moves the yes/no choice to its second answer, 2, and confirming that gives
// state 10.
TEST_F(ShopTest, RefusingToPayEndsInState10) {
  Table({Goods({{1, 10}})});
  Guest_WriteU16(state_ + kMoney, 50);
  Open();
  ToList();
  for (std::uint16_t b : {0x40, 0x40, 0x40}) Step(b);
  ASSERT_EQ(I32(sp::kState), 6);
  Step(0x10);  // cancel only sounds here
  EXPECT_EQ(I32(sp::kState), 6);
  Step(0x4000);
  EXPECT_EQ(I32(sp::kYesNo), 2);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 10);
  EXPECT_EQ(Close(), 10);
}

TEST_F(ShopTest, FactionValueChoosesTheTier) {
  Table({Goods({{1, 10}})});
  // Tier thresholds from the cases: up to 30 (negatives too) tier 0, 31 to 60 tier 1, 61 to 80
  // tier 2, 81 and above tier 3. Each Shop_Show rereads the faction and stores it in sp::kFaction.
  const struct {
    std::int32_t faction, tier;
  } cases[] = {{-5, 0}, {0, 0}, {30, 0}, {31, 1}, {60, 1}, {61, 2}, {80, 2}, {81, 3}, {100, 3}, {101, 3}};
  Open();
  for (const auto& c : cases) {
    Guest_WriteI32(state_ + kFaction, c.faction);
    const GuestAddr r = Guest_Addr(Guest_Alloc(12));
    Shop_Show(shop_, r, hud_);
    Guest_Free(Guest_Ptr(r));
    EXPECT_EQ(I32(sp::kTier), c.tier) << c.faction;
    EXPECT_EQ(I32(sp::kFaction), c.faction);
  }
  // A new shop starts at tier 0 and keeps it for 101.
  Shop_Dtor(shop_, 1);
  Guest_WriteU32(hud_ + hud::kShop, 0);
  Open();
  EXPECT_EQ(I32(sp::kTier), 0);
}

// Eight goods (100 to 107) fill item slot list 0; buying then stops in state 5 with an 80-frame
// note, and 0x10 returns to the list.
TEST_F(ShopTest, NoRoomToCarryGoesToState5AndBackToTheList) {
  Table({Goods({{1, 10}})});
  for (std::int32_t k = 0; k < 8; ++k) ItemSlots_Add(state_, 0, 100 + k);
  ASSERT_EQ(ItemSlots_HasFree(state_, 0), 0);
  Open();
  ToList();
  Step(0x40);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 5);
  EXPECT_EQ(I32(sp::kNoteFrames), 80);
  Step(0x10);
  EXPECT_EQ(I32(sp::kState), 2);
}

// Eight rows in a window of four: going down, the first row stays 0 until the cursor reaches 4,
// then is cursor - 3 (cursor 7 gives 4); going up it is min(cursor, 4). The cursor clamps at 0 and
// 7. Bit 0 of kArrows marks rows above, bit 1 rows below.
TEST_F(ShopTest, ListWindowFollowsTheCursor) {
  Table({Goods({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}})});
  Open();
  ToList();
  const std::int32_t firsts_down[] = {0, 0, 0, 0, 1, 2, 3, 4};
  for (int k = 1; k <= 8; ++k) {
    Step(0x4000);
    EXPECT_EQ(I32(sp::kCursor), std::min(k, 7));
    EXPECT_EQ(I32(sp::kFirstRow), firsts_down[std::min(k, 7)]) << k;
  }
  EXPECT_EQ(I32(sp::kArrows) & 3, 1);  // rows above, none below
  const std::int32_t firsts_up[] = {0, 1, 2, 3, 4, 4, 4, 4};
  for (int k = 6; k >= -1; --k) {
    Step(0x1000);
    EXPECT_EQ(I32(sp::kCursor), std::max(k, 0));
    EXPECT_EQ(I32(sp::kFirstRow), firsts_up[std::max(k, 0)]) << k;
  }
  EXPECT_EQ(I32(sp::kArrows) & 3, 2);
}

// Bank entry 35 has first number 4, which makes good 35 a code good; the bank's data and table
// words are pointed at the relocated block (table at block + 8). Buying it adds 35 to the code
// list instead of the item slots and puts one note on the HUD list.
TEST_F(ShopTest, CodeGoodGoesToTheCodeListWithAReceipt) {
  Table({Goods({{1, 5}, {35, 10}})});
  Guest_WriteU16(state_ + kMoney, 99);
  std::vector<ImageBankEntrySpec> entries(36);
  entries[35].numbers = {4, 0, 0, 0};
  entries[35].name = u"Code";
  entries[35].description = u"A code.";
  entries[35].path = "p.bpm";
  const std::string data = ImageBankData(entries);
  const GuestAddr block = CopyToGuest(data);
  ImageBank_Relocate(block, static_cast<std::uint32_t>(data.size()));
  Open();
  const GuestAddr bank = Guest_ReadU32(shop_ + sp::kBank);
  Guest_WriteU32(bank + ib::kData, block);
  Guest_WriteU32(bank + ib::kTable, block + 8);
  ToList();
  Step(0x4000);
  Step(0x40);
  Step(0x40);
  EXPECT_EQ(I32(sp::kState), 4);
  EXPECT_EQ(CodeList_Contains(state_, 35), 1);
  EXPECT_EQ(ItemSlots_Contains(state_, 0, 35), 0);
  ASSERT_EQ(Guest_ReadI32(hud_ + hud::kList), 1);
  const GuestAddr note = GList_NodeValue(GList_First(hud_ + hud::kList));
  EXPECT_NE(note, 0u);
  // The shop is destroyed before the block is freed, because its bank still points into the block.
  Shop_Dtor(shop_, 1);
  Guest_WriteU32(hud_ + hud::kShop, 0);
  Guest_Free(Guest_Ptr(block));
}

// Every %s is replaced: "[%s|%s]" with "Tea" gives "[Tea|Tea]". With a 300-character name the
// output stops at 254 characters, '[' plus 253 x, so the second placeholder and ']' never appear.
TEST_F(ShopTest, ReceiptReplacesEveryPlaceholderAndStopsAt254) {
  const GuestAddr out = Guest_Addr(Guest_Alloc(512));
  const GuestAddr format = PutGuestText(Guest_Addr(Guest_Alloc(64)), u"[%s|%s]");
  const GuestAddr name = PutGuestText(Guest_Addr(Guest_Alloc(64)), u"Tea");
  Shop_FormatNote(out, format, name);
  EXPECT_EQ(GuestText(out), u"[Tea|Tea]");
  const GuestAddr long_name = PutGuestText(Guest_Addr(Guest_Alloc(700)), std::u16string(300, u'x'));
  Shop_FormatNote(out, format, long_name);
  const std::u16string got = GuestText(out, 600);
  EXPECT_EQ(got.size(), 254u);
  EXPECT_EQ(got, u"[" + std::u16string(253, u'x'));
}

// No table was parsed in this test (TearDown frees the previous one), so the shop prints its note
// and takes the same state 8 and result as the player leaving.
TEST_F(ShopTest, WithoutATableTheShopLeavesAsThePlayerWould) {
  Open();
  Step();
  EXPECT_EQ(said_, "[shop] no shop table: the shop closes\n");
  EXPECT_EQ(I32(sp::kState), 8);
  EXPECT_EQ(Close(), 8);
}

TEST_F(ShopTest, TableParseStopsAtWhatDoesNotFit) {
  const auto two = ShopTable(kShared, {Goods({{1, 1}}), Goods({{2, 2}})});
  struct Case {
    std::string bytes;
    std::int32_t count;
  } cases[] = {
      {two, 2},
      {two.substr(0, two.size() - 3), 1},           // second entry's path cut
      {two.substr(0, two.size() - 40), 1},          // second entry's lines cut
      {ShopTable(kShared, {}), 0},                  // no entry: no table
      {ShopTable(kShared, {Goods({})}, 2), 0},      // format word
      {two.substr(0, 8 + 6), 0},                    // shared texts cut
      {two.substr(0, 7), 0},
  };
  for (const Case& c : cases) {
    const GuestAddr data = CopyToGuest(c.bytes);
    // The byte after the data is not 0: nothing may be read up to it.
    Guest_WriteU8(data + static_cast<GuestAddr>(c.bytes.size()), 0x41);
    // The parse succeeds only when at least one entry fits, and the count is the number of whole
    // entries before the cut; a format word of 2 or fewer than 8 bytes gives none.
    EXPECT_EQ(Shop_ParseTable(data, static_cast<std::uint32_t>(c.bytes.size())), c.count > 0);
    EXPECT_EQ(Shop_TableCount(), c.count) << c.bytes.size();
    Shop_FreeTable();
    Guest_Free(Guest_Ptr(data));
  }
}

// ---- Image bank -------------------------------------------------------------------

std::vector<ImageBankEntrySpec> TwoEntries() {
  // Entry 0 has a name, description and path; entry 1 has numbers {4, 1, 2, 3}, a name and a path
  // but no description.
  std::vector<ImageBankEntrySpec> e(2);
  e[0].name = u"Tea";
  e[0].description = u"Hot.";
  e[0].path = "items/tea.bpm";
  e[1].numbers = {4, 1, 2, 3};
  e[1].name = u"Code";
  e[1].path = "items/code.bpm";
  return e;
}

// Layout the tests rely on: the entry count is the 16-bit word at bytes 4 and 5, and the 4-byte
// slots start at byte 8. Before data words are set, lookups give 0 and Poll with no loader is done
// at once. Relocate turns the stored offsets into guest addresses; index 2, the count, is out of
// range.
TEST_F(ShopTest, BankRelocatesEntriesOnceAndLooksThemUp) {
  const auto entries = TwoEntries();
  const std::string data = ImageBankData(entries);
  const GuestAddr block = CopyToGuest(data);
  const GuestAddr bank = ImageBank_Ctor(Guest_Addr(Guest_Alloc(ib::kSize)));
  EXPECT_EQ(ImageBank_Get(bank, 0), 0u);  // before the data
  EXPECT_EQ(ImageBank_Poll(bank), 0);     // no loader: done at once
  Guest_WriteU32(bank + ib::kData, block);
  Guest_WriteU32(bank + ib::kTable, block + 8);
  EXPECT_EQ(ImageBank_Relocate(block, static_cast<std::uint32_t>(data.size())), 2);
  const GuestAddr e0 = ImageBank_Get(bank, 0), e1 = ImageBank_Get(bank, 1);
  EXPECT_EQ(e0, block + ImageBankEntryOffset(entries, 0));
  EXPECT_EQ(GuestText(Guest_ReadU32(e0 + ib::kEntryName)), u"Tea");
  EXPECT_EQ(GuestText(Guest_ReadU32(e0 + ib::kEntryDescription)), u"Hot.");
  EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(e1 + ib::kEntryPath))), "items/code.bpm");
  EXPECT_EQ(Guest_ReadI16(e1), 4);
  EXPECT_EQ(ImageBank_Get(bank, 2), 0u);  // at the count
  EXPECT_EQ(ImageBank_Poll(bank), 0);     // loaded: nothing relocated again
  EXPECT_EQ(GuestText(Guest_ReadU32(e0 + ib::kEntryName)), u"Tea");
  ImageBank_Dtor(bank, 1);
  Guest_Free(Guest_Ptr(block));
}

TEST_F(ShopTest, BankEntriesThatDoNotFitReadAsAbsent) {
  const auto entries = TwoEntries();
  const std::string good = ImageBankData(entries);
  const std::uint32_t second = ImageBankEntryOffset(entries, 1);
  // The helpers patch the little-endian count (bytes 4 and 5), any 32-bit word, or slot k at 8 +
  // 4k.
  auto with_count = [&](std::int16_t n) {
    std::string s = good;
    s[4] = static_cast<char>(n & 0xFF);
    s[5] = static_cast<char>((n >> 8) & 0xFF);
    return s;
  };
  auto with_word = [&](std::uint32_t at, std::uint32_t v) {
    std::string s = good;
    for (std::uint32_t b = 0; b < 4; ++b) s[at + b] = static_cast<char>(v >> (8 * b));
    return s;
  };
  auto with_slot = [&](std::uint32_t k, std::uint32_t v) { return with_word(8 + 4 * k, v); };
  const std::uint32_t first = ImageBankEntryOffset(entries, 0);
  std::string shared = with_slot(1, first);
  struct Case {
    std::string bytes;
    bool first, second;
    std::int32_t count;
  } cases[] = {
      {good.substr(0, good.size() - 4), true, false, 2},      // second path cut at the end
      {good.substr(0, second + 20), true, false, 2},          // second header cut
      {with_slot(0, 0xFFFFFFF0u), false, true, 2},            // offset past the data
      {with_count(-3), false, false, 0},
      // Cut to the slots the data holds, which then lie over the entries
      // (relocating would write over them).
      {with_count(500), false, false, 500},
      {shared, true, true, 2},                                 // two slots, one entry
      {with_slot(1, first + 4), false, false, 2},              // two headers that overlap
      // The first name's terminator is a byte the second entry's relocation
      // rewrites (the high half of its name offset).
      {with_word(first + ib::kEntryName, second + ib::kEntryName - first), false, true, 2},
      {good.substr(0, 6), false, false, 0},
  };
  for (const Case& c : cases) {
    const GuestAddr block = CopyToGuest(c.bytes);
    Guest_WriteU8(block + static_cast<GuestAddr>(c.bytes.size()), 0x41);
    const std::int32_t n = ImageBank_Relocate(block, static_cast<std::uint32_t>(c.bytes.size()));
    // The expected count is the declared count cut to the slots the data can hold, (size - 8) / 4;
    // below 8 bytes that is 0, as in the 6-byte case.
    const std::uint32_t slots = c.bytes.size() >= 8 ? static_cast<std::uint32_t>(c.bytes.size() - 8) / 4 : 0;
    EXPECT_EQ(n, std::min<std::int32_t>(c.count, static_cast<std::int32_t>(slots))) << c.bytes.size();
    const GuestAddr bank = ImageBank_Ctor(Guest_Addr(Guest_Alloc(ib::kSize)));
    Guest_WriteU32(bank + ib::kData, block);
    Guest_WriteU32(bank + ib::kTable, block + 8);
    EXPECT_EQ(ImageBank_Get(bank, 0) != 0, c.first);
    EXPECT_EQ(ImageBank_Get(bank, 1) != 0, c.second);
    // When both slots give the same entry, its name still reads "Tea", so the shared entry was
    // relocated only once.
    if (c.first && c.second && ImageBank_Get(bank, 1) == ImageBank_Get(bank, 0)) {
      EXPECT_EQ(GuestText(Guest_ReadU32(ImageBank_Get(bank, 1) + ib::kEntryName)), u"Tea");
    }
    Guest_WriteU32(bank + ib::kData, 0);
    ImageBank_Dtor(bank, 1);
    Guest_Free(Guest_Ptr(block));
  }
}

}  // namespace
