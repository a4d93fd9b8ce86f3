// The items page's effect rules: what each effect kind changes in the game
// state, the player's status and the sword, when it is refused, and how an
// item's two effect nibbles decide where it is used; then the page itself
// inside a menu, driven by a scripted pad: tabs, cursor, use, drop, moving
// entries, the code worn, and the pictures that hold the cursor.
#include "game/ui/items_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/message_table.h"
#include "game/chara/accessories.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/ui/image_bank.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/pause_menu.h"
#include "game/ui/status_page.h"
#include "game/ui/text_item.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/shop_builders.h"
#include "support/synthetic_image.h"
#include "support/tech_table_kit.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

// Game-state offsets the item effects change.
namespace state_at {
// Offsets of the i16 values, read back in this file with the sign-extending I16 helper.
constexpr std::uint32_t kCounter = 264, kCounterMax = 266, kHp = 270, kHpMax = 272;  // i16
constexpr std::uint32_t kHealed = 2130, kHpLost = 2132, kItem22Uses = 2140;      // u16
constexpr std::uint32_t kCondition = 28288;                                      // i32
}  // namespace state_at

using namespace qmr::test;
namespace ie = item_effect;
// The player's CharaStatus as the page reads it: 224 bytes, i16 hit points
// at +64 and their maximum at +66.
namespace cs {
constexpr std::uint32_t kSize = 224, kHp = 64, kHpMax = 66;
}  // namespace cs

// Fixture for the effect rules alone, with no screen. The state, status and bank are zeroed guest
// blocks, and the sword is the first carried sword record inside the state.
class ItemsPageTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    state_ = Alloc(kGameStateSize);
    status_ = Alloc(cs::kSize);
    bank_ = Alloc(image_bank::kSize);
    sword_ = state_ + game_state::kCarriedSwords;
    // Only the quality message is set, so a test can compare the bank's user word with its exact
    // address.
    MessageTable_Get()->messages.clear();
    MessageTable_Get()->messages[ie::kQualityMessage] = PutGuestText(Alloc(16), u"worn");
  }
  void TearDown() override {
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }
  static GuestAddr Alloc(std::uint32_t n) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(n));
    std::memset(Guest_Ptr(a), 0, n);
    return a;
  }
  // The write keeps the low 16 bits; the read sign-extends, so 0xFFFF reads back as -1.
  static void I16(GuestAddr at, std::int32_t v) { Guest_WriteU16(at, static_cast<std::uint16_t>(v)); }
  static std::int32_t I16(GuestAddr at) { return static_cast<std::int16_t>(Guest_ReadU16(at)); }
  // Player hp and maximum in both the status and the game state.
  void Player(std::int32_t hp, std::int32_t max) {
    I16(status_ + cs::kHp, hp);
    I16(status_ + cs::kHpMax, max);
    I16(state_ + state_at::kHp, hp);
    I16(state_ + state_at::kHpMax, max);
  }
  bool Apply(std::int32_t kind, std::int32_t amount) {
    return Item_ApplyEffect(bank_, kind, amount, state_, status_, sword_);
  }

  GuestAddr state_ = 0, status_ = 0, bank_ = 0, sword_ = 0;
};

TEST_F(ItemsPageTest, HpEffectsHealHurtAndRefuse) {
  struct Case {
    std::int32_t hp, max, amount;
    bool ok;
    std::int32_t hp_after, healed, lost;
  };
  const Case cases[] = {
      {50, 100, 30, true, 80, 30, 0},      // plain heal
      {90, 100, 30, true, 100, 30, 0},     // capped at the maximum; the full amount counts as healed
      {100, 100, 30, false, 100, 0, 0},    // full hp: refused
      {50, 100, -80, true, 1, 0, 49},      // hurt never below 1; the drop counts as lost
      {1, 100, -5, false, 1, 0, 0},        // at 1 a hurt is refused
      {0, 100, 30, false, 0, 0, 0},        // dead: nothing heals
  };
  // The healed and lost counters are zeroed before each case, so they show one application only.
  // For example, 50 hp hurt by 80 stops at 1 and counts 49 as lost.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hp << "/" << c.max << " + " << c.amount);
    Player(c.hp, c.max);
    I16(state_ + state_at::kHealed, 0);
    I16(state_ + state_at::kHpLost, 0);
    EXPECT_EQ(Apply(1, c.amount), c.ok);
    EXPECT_EQ(I16(status_ + cs::kHp), c.hp_after);
    EXPECT_EQ(I16(state_ + state_at::kHp), c.hp_after);
    EXPECT_EQ(Guest_ReadU16(state_ + state_at::kHealed), c.healed);
    EXPECT_EQ(Guest_ReadU16(state_ + state_at::kHpLost), c.lost);
  }
  // The healed counter stops at its top.
  Player(10, 100);
  // 0xFFF0 plus 50 would wrap to 34 in 16 bits; the counter stays at 0xFFFF instead.
  Guest_WriteU16(state_ + state_at::kHealed, 0xfff0);
  EXPECT_TRUE(Apply(1, 50));
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kHealed), 0xffff);
  // No status: nothing to heal.
  EXPECT_FALSE(Item_ApplyEffect(bank_, 1, 10, state_, 0, sword_));
}

// Kind 2 changes the maximum: from 100, -50 gives 50, pulls hp from 80 to 50 and counts 30 lost.
// 1990 + 100 reaches 2000, where +1 is refused; a maximum of 1 refuses -1. Kinds 3 and 4 do the
// same for the counter: 2 + 40 stops at 15, and a counter of 1 refuses -1.
TEST_F(ItemsPageTest, HpMaximumAndCounterEffects) {
  Player(80, 100);
  EXPECT_TRUE(Apply(2, -50));  // the maximum falls below hp: hp follows and counts as lost
  EXPECT_EQ(I16(status_ + cs::kHpMax), 50);
  EXPECT_EQ(I16(state_ + state_at::kHpMax), 50);
  EXPECT_EQ(I16(status_ + cs::kHp), 50);
  EXPECT_EQ(I16(state_ + state_at::kHp), 50);
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kHpLost), 30);
  Player(100, 1990);
  EXPECT_TRUE(Apply(2, 100));
  EXPECT_EQ(I16(status_ + cs::kHpMax), 2000);
  EXPECT_FALSE(Apply(2, 1));
  Player(1, 1);
  EXPECT_FALSE(Apply(2, -1));

  I16(state_ + state_at::kCounter, 3);
  I16(state_ + state_at::kCounterMax, 5);
  EXPECT_TRUE(Apply(3, 10));
  EXPECT_EQ(I16(state_ + state_at::kCounter), 5);
  EXPECT_FALSE(Apply(3, 1));
  EXPECT_TRUE(Apply(4, -3));  // the counter never stays above its new maximum
  EXPECT_EQ(I16(state_ + state_at::kCounterMax), 2);
  EXPECT_EQ(I16(state_ + state_at::kCounter), 2);
  EXPECT_TRUE(Apply(4, 40));
  EXPECT_EQ(I16(state_ + state_at::kCounterMax), 15);
  EXPECT_EQ(I16(state_ + state_at::kCounter), 2);
  EXPECT_FALSE(Apply(4, 1));
  I16(state_ + state_at::kCounter, 1);
  EXPECT_FALSE(Apply(3, -1));
}

// Attack 480 + 50 stops at 500, and +1 at 500 is refused without setting the bank's user word.
// With these two quality values set, kind 7 is refused, defense keeps 15, and the user word holds
// the quality message.
TEST_F(ItemsPageTest, SwordEffectsStopAt500AndWornQualityRefusesWithItsMessage) {
  Guest_WriteU32(sword_ + sword::kAttack, 480);
  EXPECT_TRUE(Apply(6, 50));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kAttack), 500u);
  EXPECT_FALSE(Apply(6, 1));
  EXPECT_EQ(Guest_ReadU32(bank_ + image_bank::kUser), 0u);  // a full value sets no message
  Guest_WriteU32(sword_ + sword::kDefense, 10);
  EXPECT_TRUE(Apply(7, 5));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kDefense), 15u);

  Guest_WriteU16(sword_ + sword::kQualityA, 7);
  Guest_WriteU16(sword_ + sword::kQualityB, 2);
  EXPECT_FALSE(Apply(7, 5));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kDefense), 15u);
  EXPECT_EQ(Guest_ReadU32(bank_ + image_bank::kUser), MessageTable_Get()->messages[ie::kQualityMessage]);
  EXPECT_FALSE(Item_ApplyEffect(0, 6, 5, state_, status_, 0));  // no sword, no bank: refused quietly
}

// Kind 10 writes 2 into a zero condition word, and kind 9 is refused once it is non-zero. The
// listed kinds report success with any amount and leave the word as it was.
TEST_F(ItemsPageTest, ConditionsOnlyOnAClearWordAndOtherKindsAlwaysSucceed) {
  EXPECT_TRUE(Apply(10, 0));
  EXPECT_EQ(Guest_ReadU32(state_ + state_at::kCondition), 2u);
  EXPECT_FALSE(Apply(9, 0));
  EXPECT_EQ(Guest_ReadU32(state_ + state_at::kCondition), 2u);
  const GuestAddr before = Guest_ReadU32(state_ + state_at::kCondition);
  for (const std::int32_t kind : {0, 5, 12, 13, 14, 15}) EXPECT_TRUE(Apply(kind, 99)) << kind;
  EXPECT_EQ(Guest_ReadU32(state_ + state_at::kCondition), before);
  EXPECT_FALSE(Apply(8, 1));  // learning happens on the swords page only
}

// The byte holds two effect kinds, one per nibble. In these cases a zero nibble defers to the
// other (0xc0, 0x70), two nibbles on one side stay on it (0x31, 0x87), and a mix of sides or a
// nibble of neither side (0x61, 0x1d) gives kNone.
TEST_F(ItemsPageTest, NibblesDecideWhereAnItemIsUsed) {
  const std::pair<std::uint8_t, ItemUse> cases[] = {
      {0x01, ItemUse::kImmediate}, {0x31, ItemUse::kImmediate}, {0xc0, ItemUse::kImmediate},
      {0x0c, ItemUse::kImmediate}, {0x06, ItemUse::kSword},     {0x87, ItemUse::kSword},
      {0x70, ItemUse::kSword},     {0x61, ItemUse::kNone},      {0x16, ItemUse::kNone},
      {0x00, ItemUse::kNone},      {0x05, ItemUse::kNone},      {0x1d, ItemUse::kNone},
  };
  for (const auto& [kinds, use] : cases) EXPECT_EQ(Item_Classify(kinds), use) << int{kinds};
}

// From 997, four uses stop at 999. A use of item 21 leaves the counter alone.
TEST_F(ItemsPageTest, Item22CountsTo999) {
  Guest_WriteU16(state_ + state_at::kItem22Uses, 997);
  for (int i = 0; i < 4; ++i) Item_CountUse(state_, ie::kItem22);
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kItem22Uses), 999);
  Item_CountUse(state_, 21);
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kItem22Uses), 999);
}

// ---- The page ----------------------------------------------------------------

namespace ip = items_page;
namespace it = items_tab;
namespace mn = menu;

// Pad masks for the page tests, including left and right for the tabs.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kLeft = 0x8000, kRight = 0x2000, kConfirm = 0x40,
                        kBack = 0x10;
// Catalogue indices that the tests carry as item codes; their effects are set in Catalogue.
constexpr std::int32_t kPotion = 2, kElixir = 3, kMixed = 4, kBlank = 5, kOil = 6, kCharm = 22;
constexpr std::int32_t kEntries = 40;

// Catalogue entries 0..39 named "n<k>", described "d<k>"; a few carry
// effects: 2 heals 30 (drop id 72), 3 heals 10 and raises the counter
// (usable flag 0), 4 heals and sharpens (kinds 1 and 6), 5 has kind 12, 6
// sharpens, 22 has kind 12. Pictures named "pic/<k>" where `pictures` holds k.
std::string Catalogue(const std::vector<int>& pictures) {
  // Letters run from u'A' + k, so entry 2 is "nC". Past 25 they leave the capitals: 36 gives 'e'
  // and 37 gives 'f', the names drawn for codes 36 and 37.
  std::vector<ImageBankEntrySpec> entries(kEntries);
  for (int k = 0; k < kEntries; ++k) {
    entries[k].name = u"n" + std::u16string(1, static_cast<char16_t>(u'A' + k));
    entries[k].second = u"d" + std::u16string(1, static_cast<char16_t>(u'A' + k));
    entries[k].third = u"used";
    entries[k].path = "pic/none";
  }
  // The first number packs the usable flag into the low byte and the two kind nibbles into the
  // high byte; the potion gives 1 | 0x01 << 8 = 0x0101. The next two numbers are the amounts and
  // the last is the drop id.
  auto effect = [&](int k, int usable, int kinds, int a1, int a2, int drop) {
    entries[k].numbers = {static_cast<std::int16_t>(usable | kinds << 8), static_cast<std::int16_t>(a1),
                          static_cast<std::int16_t>(a2), static_cast<std::int16_t>(drop)};
  };
  effect(kPotion, 1, 0x01, 30, 0, 72);
  effect(kElixir, 0, 0x31, 10, 1, 0);
  effect(kMixed, 1, 0x61, 10, 5, 0);
  effect(kBlank, 1, 0x0c, 0, 0, 0);
  effect(kOil, 1, 0x06, 5, 0, 0);
  effect(kCharm, 1, 0x0c, 0, 0, 0);
  for (const int k : pictures) entries[k].path = "pic/" + std::to_string(k);
  return ImageBankData(entries);
}

std::string Bytes(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

class ItemsPageScreenTest : public UiScreenTest {
 protected:
  // Clears every QMR_ variable and resets the sprite load delay whenever one changes, so a test's
  // delay cannot leak. The page vtable holds six entries, with the status page's loader in slot
  // two.
  void SetUp() override {
    UiScreenTest::SetUp();
    env_.UnsetAll("QMR_").OnChange(hal::gs::Sprites_ResetLoadDelay);
    SyntheticImage_WriteVtable(mn::kVtableWord, {mn::kDtorAddress});
    SyntheticImage_WriteVtable(menu_frame::kVtableWord, {menu_frame::kDtorAddress});
    SyntheticImage_WriteVtable(ip::kVtableWord, {ip::kDtorAddress, status_page::kLoadAddress, ip::kEnterAddress, ip::kDrawAddress,
                                                 ip::kUpdateAddress, ip::kRefreshAddress});
    SetMessages(1, 1);
    SetMessages(142, 165);
    status_ = Guest_Addr(Guest_Alloc(cs::kSize));
    std::memset(Guest_Ptr(status_), 0, cs::kSize);
    // All three carried-order slots start at -1, which the load test shows as a slot with no
    // technique file.
    for (int i = 0; i < 3; ++i) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * i, -1);
    // The field's accessory manager, with codes 35 and 36 worn as entries 1
    // and 0 of the list.
    accessories_ = Guest_Addr(Guest_Alloc(accessories::kSize));
    std::memset(Guest_Ptr(accessories_), 0, accessories::kSize);
    // The field's accessory manager is reached through this word, so it is published before the
    // menu is built.
    Guest_WriteU32(kGuestAccessoriesWord, accessories_);
    Accessories_UseTables({AccessoryEntry{}, AccessoryEntry{}}, {5, 0, 0, 1, 0});
  }
  // DroppingNeedsAWorld destroys the menu itself and zeroes menu_, which skips the destroy here.
  void TearDown() override {
    if (menu_ != 0) {
      CaptureOutput quiet;  // the other two pages are not in the menu
      Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
    }
    Accessories_Forget();
    Guest_WriteU32(kGuestAccessoriesWord, 0);
    Guest_Free(Guest_Ptr(accessories_));
    UiScreenTest::TearDown();
  }

  // The menu with its catalogue and frame, and the items page loaded through
  // it until it is ready.
  void Open(std::uint8_t no_world = 0, const std::vector<int>& pictures = {}, const std::string& sheet = "") {
    // Each picture index gets a file holding the given sheet. The technique kit adds its files so
    // that loading the page can read the carried swords' techniques.
    ArchiveWriter w;
    w.Add("Us/ui/bank.bin", Catalogue(pictures));
    for (const int k : pictures) w.Add("Us/pic/" + std::to_string(k), sheet);
    TechTableKit::AddFiles(w, 10);
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(image_bank::kAsset, "ui/bank.bin");
    archive_.NameAsset(kTechFileListAsset, TechTableKit::kListName);
    Tech_Init();
    const GuestAddr context = Guest_Addr(Guest_Alloc(menu_context::kSize));
    std::memset(Guest_Ptr(context), 0, menu_context::kSize);
    Guest_WriteU32(context + menu_context::kCarried, state_ + game_state::kCarriedSwords);
    Guest_WriteU32(context + menu_context::kStatus, status_);
    menu_ = Guest_Addr(Host_Malloc(mn::kSize));
    Menu_Init(menu_);
    Menu_Build(menu_, context, 1, 0, no_world, 0, 0);
    Guest_Free(Guest_Ptr(context));
    Menu_EnsurePage(menu_, 1);
    // The items page is the second page pointer, four bytes past the first.
    page_ = Guest_ReadU32(menu_ + mn::kPages + 4);
    ASSERT_NE(page_, 0u);
    list_ = Guest_ReadU32(page_ + ip::kList);
    // Up to ten updates until the page flags itself ready; it must then be in the running state
    // before Enter.
    for (int k = 0; k < 10 && Guest_ReadI16(page_ + menu_page::kReady) == 0; ++k) ItemsPage_Update(page_);
    ASSERT_EQ(Guest_ReadI32(page_ + ip::kState), ip::kRunning);
    ItemsPage_Enter(page_);
    Frame();  // drawn once so that the pictures are asked for
  }
  // One frame: the update with the buttons, the draw, then a frame without.
  void Press(std::uint16_t buttons) {
    CaptureOutput quiet;  // pictures that are not in the archive
    PressAndRelease(buttons, [&] { return Frame(); });
  }
  void PressAll(std::initializer_list<std::uint16_t> buttons) {
    for (const std::uint16_t b : buttons) Press(b);
  }
  // Returns 0 only because PressAndRelease takes a callback with a result; the page's update
  // result is not used.
  int Frame() {
    ItemsPage_Update(page_);
    ItemsPage_Draw(page_);
    return 0;
  }
  // Waits for the tabs' depth animation.
  void Settle() {
    // Twelve empty frames, enough for the tabs' depth change to finish in these tests.
    for (int k = 0; k < 12; ++k) Press(0);
  }
  // Sets the open window's cursor to the row, then confirms it in a full frame.
  void ChooseRow(std::int32_t row) {
    const GuestAddr w = Guest_ReadU32(page_ + ip::kWindow);
    ASSERT_NE(w, 0u);
    Guest_WriteI32(w + window::kCursor, row);
    Press(kConfirm);
  }
  // The three tabs sit one after another, kSize bytes apart, from the list's address.
  GuestAddr Tab(int t) const { return list_ + it::kSize * static_cast<GuestAddr>(t); }
  std::int32_t TabI16(int t, GuestAddr field) const { return Guest_ReadI16(Tab(t) + field); }
  std::uint32_t Step() const { return Guest_ReadU32(page_ + ip::kStepAddress); }
  std::int32_t Code() const { return Guest_ReadI32(menu_ + mn::kCode); }
  std::int32_t Carried(int slot) const {
    return Guest_ReadU8(state_ + game_state::kItemList0 + static_cast<GuestAddr>(slot));
  }
  std::u16string FrameText() const {
    return GuestText(GString_Data(Guest_ReadU32(menu_ + mn::kFrame) + menu_frame::kDescription));
  }
  // Empty when no window is open, so a case that expects no message box compares against u"".
  std::u16string WindowText() const {
    const GuestAddr w = Guest_ReadU32(page_ + ip::kWindow);
    return w != 0 ? GuestText(TextItem_ShownText(w + window::kCaption)) : u"";
  }
  void Player(std::int32_t hp, std::int32_t max) {
    Guest_WriteI16(status_ + cs::kHp, static_cast<std::int16_t>(hp));
    Guest_WriteI16(status_ + cs::kHpMax, static_cast<std::int16_t>(max));
    Guest_WriteI16(state_ + state_at::kHp, static_cast<std::int16_t>(hp));
    Guest_WriteI16(state_ + state_at::kHpMax, static_cast<std::int16_t>(max));
  }

  ScopedEnv env_;
  TechTableKit tech_{0};
  GameArchive archive_;
  RecordingFont font_;
  UiRecorder rec_;
  GuestAddr menu_ = 0, page_ = 0, list_ = 0, status_ = 0, accessories_ = 0;
};

// Slot 1 keeps the -1 from SetUp and gets file -1 in state 0. Slots 0 and 2 read the files of
// their swords' kinds, 5 and 9. Browsing shows the potion's description "dC", then "m1" with sound
// 2 on the empty slot below.
TEST_F(ItemsPageScreenTest, LoadsTheCarriedSwordsTechniquesAndBrowsesTheFirstTab) {
  Guest_WriteI16(state_ + game_state::kCarriedOrder, 0);
  Guest_WriteI16(state_ + game_state::kCarriedOrder + 4, 1);
  Guest_WriteU32(state_ + game_state::kCarriedSwords + sword::kKind, 5);
  Guest_WriteU32(state_ + game_state::kCarriedSwords + 2 * kSwordRecordSize + sword::kKind, 9);
  ItemSlots_Add(state_, 0, kPotion);
  Open();
  // Each carried sword's technique file read into its slot's table.
  const auto table = [](std::int32_t slot) {
    const TechTable* t = Tech_GetTable(Guest_ReadU32(kTechObjectWord), slot);
    return std::pair<std::int32_t, std::int32_t>{t->file, t->state};
  };
  EXPECT_EQ(table(0), (std::pair<std::int32_t, std::int32_t>{5, 1}));
  EXPECT_EQ(table(1), (std::pair<std::int32_t, std::int32_t>{-1, 0}));
  EXPECT_EQ(table(2), (std::pair<std::int32_t, std::int32_t>{9, 1}));
  EXPECT_EQ(Step(), ip::kBrowse);
  EXPECT_EQ(FrameText(), u"dC");
  Press(kDown);
  EXPECT_EQ(FrameText(), u"m1");  // an empty slot
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{2});
}

// Each case builds a page on its own and destroys it. The code tab opens with the worn code as its
// first row. With 28 codes and four rows shown the first row goes no higher than 24, so a code
// worn at 26 sits on cursor 2.
TEST_F(ItemsPageScreenTest, TheCodeTabOpensAtTheCodeWornNow) {
  struct Case {
    std::int32_t worn, first, cursor, upper, lower;
  };
  const Case cases[] = {{-1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {10, 10, 0, 1, 1}, {24, 24, 0, 1, 1}, {26, 24, 2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worn);
    std::memset(Guest_Ptr(state_ + game_state::kCodeList), 0, 28);
    Guest_WriteU16(state_ + game_state::kCurrentCode, 0);
    if (c.worn >= 0) {
      Guest_WriteU8(state_ + game_state::kCodeList + static_cast<GuestAddr>(c.worn), 35);
      Guest_WriteU16(state_ + game_state::kCurrentCode, 35);
    }
    ItemsPage_Ctor(page_ = Guest_Addr(Host_Malloc(menu_page::kItemsSize)), 0, 0, 0);
    list_ = Guest_ReadU32(page_ + ip::kList);
    EXPECT_EQ(TabI16(2, it::kFirst), c.first);
    EXPECT_EQ(TabI16(2, it::kCursor), c.cursor);
    EXPECT_EQ(TabI16(2, it::kWorn), c.worn);
    EXPECT_EQ(Guest_ReadI32(Tab(2) + it::kUpper), c.upper);
    EXPECT_EQ(Guest_ReadI32(Tab(2) + it::kLower), c.lower);
    ItemsPage_Dtor(page_, 1);
  }
}

// Left from tab 0 wraps to 2 with sound 0, and Right is ignored until Settle lets the tabs finish
// moving. The front tab then has level 0 and the others 1 and 2 by their distance from it.
TEST_F(ItemsPageScreenTest, TabsWrapAndSinkBehindTheFrontOne) {
  Open();
  Press(kLeft);
  EXPECT_EQ(Guest_ReadI32(list_ + items_list::kTab), 2);
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{0});
  Press(kRight);  // ignored while the tabs move
  EXPECT_EQ(Guest_ReadI32(list_ + items_list::kTab), 2);
  Settle();
  EXPECT_EQ(TabI16(2, it::kLevel), 0);
  EXPECT_EQ(TabI16(0, it::kLevel), 1);
  EXPECT_EQ(TabI16(1, it::kLevel), 2);
  Press(kRight);
  Settle();
  EXPECT_EQ(Guest_ReadI32(list_ + items_list::kTab), 0);
  EXPECT_EQ(TabI16(0, it::kLevel), 0);
  EXPECT_EQ(TabI16(1, it::kLevel), 2);
  EXPECT_EQ(TabI16(2, it::kLevel), 1);
}

// The cursor is counted within the four visible rows: cursor 3 with first 1 is entry 4. Entry 7 is
// the last of the eight carried slots, so a further Down plays nothing, and once settled the lower
// mark clears.
TEST_F(ItemsPageScreenTest, TheCursorScrollsTheWindowOfFourAndBlinksTheMarks) {
  Open();
  for (int k = 0; k < 4; ++k) Press(kDown);
  EXPECT_EQ(TabI16(0, it::kCursor), 3);
  EXPECT_EQ(TabI16(0, it::kFirst), 1);
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kLower), 2);
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kUpper), 1);
  for (int k = 0; k < 3; ++k) Press(kDown);
  EXPECT_EQ(TabI16(0, it::kFirst), 4);
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kLower), 4);
  rec_.sounds.clear();
  Press(kDown);  // entry 7 is the last
  EXPECT_TRUE(rec_.sounds.empty());
  Settle();
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kLower), 0);  // the last entry reached: the mark goes
  for (int k = 0; k < 7; ++k) Press(kUp);
  EXPECT_EQ(TabI16(0, it::kFirst), 0);
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kUpper), 4);
  EXPECT_EQ(Guest_ReadI32(Tab(0) + it::kLower), 1);
}

// Each case puts its item in slot 0 and sets hp, then Confirm opens the choice and row 0 uses it.
// A refused item stays with message 163 until Back. The mixed item stays without a box. A used
// item's third catalogue text ends up in the bank's user word.
TEST_F(ItemsPageScreenTest, UsingAnItem) {
  struct Case {
    std::int32_t item, hp;
    bool used;
    std::uint32_t step;
    std::u16string box;
    std::int32_t sound;
  };
  const Case cases[] = {
      {kPotion, 50, true, ip::kBrowse, u"", 10},       // heals 30
      {kPotion, 100, false, ip::kMessage, u"m163", 5},  // full hp: refused, kept
      {kElixir, 50, false, ip::kMessage, u"m163", 5},   // not usable from the menu
      {kMixed, 50, false, ip::kBrowse, u"", 5},         // neither immediate nor for a sword
      {kBlank, 50, true, ip::kBrowse, u"", 40},         // no effect, still used up
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ItemSlots_Add(state_, 0, c.item);
    Player(c.hp, 100);
    rec_.sounds.clear();
    Press(kConfirm);
    ASSERT_EQ(Step(), ip::kChoosing);
    ChooseRow(0);
    EXPECT_EQ(Carried(0), c.used ? 0 : c.item);
    EXPECT_EQ(Guest_ReadI16(status_ + cs::kHp), c.item == kPotion && c.used ? 80 : c.hp);
    EXPECT_EQ(Step(), c.step);
    EXPECT_EQ(WindowText(), c.box);
    EXPECT_EQ(rec_.sounds.back(), c.sound);
    if (c.step == ip::kMessage) Press(kBack);
    EXPECT_EQ(Step(), ip::kBrowse);
    // Clears slot 0 so the next case's item lands there again.
    ItemSlots_RemoveAt(state_, 0, 0);
  }
  const GuestAddr bank = Guest_ReadU32(menu_ + mn::kCatalogue);
  EXPECT_EQ(GuestText(Guest_ReadU32(bank + image_bank::kUser)), u"used");

  // Item 22 counts its uses.
  ItemSlots_Add(state_, 0, kCharm);
  Press(kConfirm);
  ChooseRow(0);
  EXPECT_EQ(Carried(0), 0);
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kItem22Uses), 1);
}

// The oil is a sword item: using it sets the menu code 7 with the item as argument and keeps it
// carried. ItemsPage_RemoveCurrent then takes it out.
TEST_F(ItemsPageScreenTest, ASwordItemIsHandedToTheSwordsPage) {
  ItemSlots_Add(state_, 0, kOil);
  Open();
  Press(kConfirm);
  ChooseRow(0);
  EXPECT_EQ(Code(), 7);
  EXPECT_EQ(Guest_ReadI32(menu_ + mn::kArgument), kOil);
  EXPECT_EQ(Carried(0), kOil);
  ItemsPage_RemoveCurrent(page_);
  EXPECT_EQ(Carried(0), 0);
}

// Window row 2 drops the item. Without a world it is refused with message 152, and the menu is
// destroyed so the next Open builds a new one. With a world the slot empties and the menu gets
// code 5 and the potion's drop id 72.
TEST_F(ItemsPageScreenTest, DroppingNeedsAWorld) {
  for (const std::uint8_t no_world : {1, 0}) {
    SCOPED_TRACE(int{no_world});
    ItemSlots_Add(state_, 0, kPotion);
    Open(no_world);
    Press(kConfirm);
    ChooseRow(2);
    if (no_world != 0) {
      EXPECT_EQ(WindowText(), u"m152");
      EXPECT_EQ(Carried(0), kPotion);
      EXPECT_EQ(Code(), 0);
      CaptureOutput quiet;
      Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
      menu_ = 0;
    } else {
      EXPECT_EQ(Carried(0), 0);
      EXPECT_EQ(Code(), 5);
      EXPECT_EQ(Guest_ReadI32(menu_ + mn::kArgument), 72);
    }
  }
}

// Window row 1 marks slot 0 for moving. Confirming on the same slot plays 7 and keeps moving, and
// tab changes are ignored. Two Downs and Confirm put the potion into the empty slot 2, leaving the
// elixir in 1. Back cancels a second move without changing the slots.
TEST_F(ItemsPageScreenTest, MovingAnEntry) {
  ItemSlots_Add(state_, 0, kPotion);
  ItemSlots_Add(state_, 0, kElixir);
  Open();
  Press(kConfirm);
  ChooseRow(1);
  ASSERT_EQ(Step(), ip::kMoving);
  EXPECT_EQ(TabI16(0, it::kMark), 0);
  EXPECT_EQ(FrameText(), u"m151");
  rec_.sounds.clear();
  Press(kConfirm);  // onto itself
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{7});
  EXPECT_EQ(TabI16(0, it::kMark), 0);
  EXPECT_EQ(Step(), ip::kMoving);
  Press(kLeft);  // no tab switching while moving
  EXPECT_EQ(Guest_ReadI32(list_ + items_list::kTab), 0);
  PressAll({kDown, kDown, kConfirm});
  EXPECT_EQ(Carried(0), 0);
  EXPECT_EQ(Carried(2), kPotion);
  EXPECT_EQ(Carried(1), kElixir);
  EXPECT_EQ(TabI16(0, it::kMark), -1);
  EXPECT_EQ(Step(), ip::kBrowse);

  Press(kConfirm);
  ChooseRow(1);
  Press(kBack);
  EXPECT_EQ(TabI16(0, it::kMark), -1);
  EXPECT_EQ(Step(), ip::kBrowse);
  EXPECT_EQ(Carried(2), kPotion);
}

// Confirm on the second tab only plays 7. On the code tab the choice is 1 for a code not worn and
// 2 for the worn one. Row 0 puts code 36 on and rebuilds the accessory. Moving it up carries the
// worn mark to row 0, and row 0 again takes it off.
TEST_F(ItemsPageScreenTest, TheSecondTabRefusesAndTheCodeTabPutsOnAndTakesOff) {
  Guest_WriteU8(state_ + game_state::kCodeList, 35);
  Guest_WriteU8(state_ + game_state::kCodeList + 1, 36);
  Open();
  PressAll({kRight});
  Settle();
  rec_.sounds.clear();
  Press(kConfirm);
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{7});
  EXPECT_EQ(Step(), ip::kBrowse);

  Press(kRight);
  Settle();
  EXPECT_EQ(TabI16(2, it::kFirst), 0);
  Press(kDown);
  Press(kConfirm);
  EXPECT_EQ(Guest_ReadI32(page_ + ip::kChoice), 1);
  ChooseRow(0);
  EXPECT_EQ(Guest_ReadU16(state_ + game_state::kCurrentCode), 36);
  EXPECT_EQ(TabI16(2, it::kWorn), 1);
  // The accessory worn is rebuilt from the code put on.
  EXPECT_EQ(Guest_ReadI32(accessories_ + accessories::kEquipped), 1);
  ASSERT_NE(Accessories_Swing(), nullptr);
  EXPECT_EQ(Accessories_Swing()->index, 0);
  Press(kConfirm);
  EXPECT_EQ(Guest_ReadI32(page_ + ip::kChoice), 2);
  ChooseRow(1);  // move the worn code to the top: the worn mark follows it
  PressAll({kUp, kConfirm});
  EXPECT_EQ(Guest_ReadU8(state_ + game_state::kCodeList), 36);
  EXPECT_EQ(TabI16(2, it::kWorn), 0);
  Press(kConfirm);
  ChooseRow(0);
  EXPECT_EQ(Guest_ReadU16(state_ + game_state::kCurrentCode), 0);
  EXPECT_EQ(TabI16(2, it::kWorn), -1);
}

// The potion's picture is missing, so the cursor moves freely. With the load delay set, the
// elixir's picture is still loading and every press is ignored silently. With the delay back to 0
// it is shown, and leaving it releases its sprites.
TEST_F(ItemsPageScreenTest, AFailedPictureCountsAsNoneAndALoadingOneHoldsTheCursor) {
  ItemSlots_Add(state_, 0, kPotion);
  ItemSlots_Add(state_, 0, kElixir);
  // The potion's picture is not in the archive: the cursor still moves.
  Open(0, {kElixir}, Bytes(HudSheet(2)));
  Press(kDown);
  EXPECT_EQ(TabI16(0, it::kCursor), 1);
  EXPECT_EQ(Guest_ReadU32(page_ + ip::kLoading), 0u);
  Press(kUp);
  EXPECT_EQ(TabI16(0, it::kCursor), 0);

  // The elixir's picture takes frames to come in: nothing moves until then.
  env_.Set("QMR_LOAD_DELAY", "1000");
  Press(kDown);
  const GuestAddr elixir = ImageBank_Get(Guest_ReadU32(menu_ + mn::kCatalogue), kElixir);
  EXPECT_EQ(Guest_ReadU32(page_ + ip::kLoading), elixir);
  rec_.sounds.clear();
  PressAll({kDown, kConfirm, kLeft});
  EXPECT_TRUE(rec_.sounds.empty());
  EXPECT_EQ(TabI16(0, it::kCursor), 1);
  EXPECT_EQ(Step(), ip::kBrowse);
  env_.Set("QMR_LOAD_DELAY", "0");
  Press(0);
  EXPECT_EQ(Guest_ReadU32(page_ + ip::kLoading), 0u);
  EXPECT_EQ(Guest_ReadU32(page_ + ip::kShown), elixir);
  Press(kDown);
  EXPECT_EQ(TabI16(0, it::kCursor), 2);
  EXPECT_EQ(Guest_ReadU32(elixir + image_bank::kEntrySprites), 0u);  // let go once the cursor left
}

TEST_F(ItemsPageScreenTest, RowsAreDrawnInTheCursorWornAndPlainInks) {
  for (const int code : {35, 36, 37}) CodeList_Add(state_, code);
  Guest_WriteU16(state_ + game_state::kCurrentCode, 36);
  ItemSlots_Add(state_, 0, kPotion);
  ItemSlots_Add(state_, 0, kElixir);
  Open();
  Press(kLeft);
  Settle();
  Press(kDown);
  font_.calls.clear();
  rec_.calls.clear();
  ItemsPage_Draw(page_);
  std::vector<std::pair<std::u16string, std::uint32_t>> names;
  std::uint32_t colour = 0;
  // Each name is paired with the last colour set before it, so the check sees the ink each row was
  // drawn in.
  for (const auto& c : font_.calls) {
    if (c.op == "SetColor") colour = c.word;
    if (c.op == "DrawText") names.emplace_back(c.text, colour);
  }
  const std::vector<std::pair<std::u16string, std::uint32_t>> want = {
      {u"nC", 0x7FBCBEC8u}, {u"nD", 0x7F100E0Fu}, {u"ne", 0x7F41244Eu}, {u"nf", 0x7FBCBEC8u}};
  EXPECT_EQ(names, want);
}

}  // namespace
