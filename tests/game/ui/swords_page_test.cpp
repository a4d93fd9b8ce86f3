// The swords page: how a carousel turn advances, the page's cards on the
// carousel with a scripted pad (turns, queued turns and confirms, the sword
// and field choice windows, dropping a sword, the messages), applying an item
// to a sword, and the drawing of the carousel marks.
#include "game/ui/swords_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/ui/image_bank.h"
#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/pause_menu.h"
#include "game/ui/status_page.h"
#include "game/ui/sword_card.h"
#include "game/ui/text_item.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/tech_table_kit.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

// The game state's count of item 22 uses (u16).
namespace state_at {
constexpr std::uint32_t kItem22Uses = 2140;
}  // namespace state_at

using namespace qmr::test;
namespace sp = swords_page;
namespace cd = card;
namespace mn = menu;

constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kConfirm = 0x40, kBack = 0x10, kStart = 0x800;

TEST(SwordsPageCarousel, ATurnEasesToItsEndAndAQueuedOneRunsOn) {
  // Alone, the turn slows towards 1 and is ended when its step gets small.
  CarouselAdvance a{0.0f, CarouselMove::kTurning};
  int frames = 0;
  float last = 0.0f;
  while (a.move == CarouselMove::kTurning && frames < 100) {
    a = Carousel_Advance(a.progress, false, 30);
    if (a.move == CarouselMove::kTurning) {
      EXPECT_GT(a.progress, last);
      EXPECT_LE(a.progress - last, 3.6f / 30 + 1e-6f);  // never faster than 3.6 turns a second
      last = a.progress;
    }
    ++frames;
  }
  EXPECT_EQ(a.move, CarouselMove::kEnded);
  EXPECT_EQ(a.progress, 1.0f);
  EXPECT_GT(frames, 9);  // slower than the top speed near the end
  EXPECT_LT(frames, 40);

  // With a turn queued it keeps full speed past 1 and hands over the rest.
  a = Carousel_Advance(0.95f, true, 30);
  EXPECT_EQ(a.move, CarouselMove::kNextTurn);
  EXPECT_NEAR(a.progress, 0.07f, 1e-5f);
  a = Carousel_Advance(0.5f, true, 30);
  EXPECT_EQ(a.move, CarouselMove::kTurning);
  EXPECT_NEAR(a.progress, 0.62f, 1e-5f);

  // No frame rate: nothing to step by, the turn ends where it should.
  a = Carousel_Advance(0.3f, false, 0);
  EXPECT_EQ(a.move, CarouselMove::kEnded);
  EXPECT_EQ(a.progress, 1.0f);
}

// The carousel's layout: centre, radii, the angle and alpha tables for one,
// two and three cards, and the two marks.
constexpr std::int32_t kAngles[6] = {90, 90, 270, 90, 330, 210};
constexpr std::int32_t kAlphas[6] = {0, 0, 40, 0, 40, 40};

std::vector<std::uint8_t> CarouselLayout() {
  std::vector<std::uint8_t> out;
  const auto word = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto f32 = [&](float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    word(v);
  };
  word(300);
  word(220);
  f32(120.0f);
  f32(40.0f);
  for (const std::int32_t a : kAngles) word(static_cast<std::uint32_t>(a));
  for (const std::int32_t a : kAlphas) word(static_cast<std::uint32_t>(a));
  for (const std::int32_t v : {280, 100, 280, 340}) word(static_cast<std::uint32_t>(v));
  return out;
}

class SwordsPageTest : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    SetMessages(0, 330);
    SyntheticImage_WriteVtable(sp::kVtableWord, {sp::kDtorAddress, sp::kLoadAddress, sp::kEnterAddress,
                                                 sp::kDrawAddress, sp::kUpdateAddress, 0});
    SyntheticImage_WriteVtable(cd::kVtableWord, {cd::kDtorAddress});
    CarriedSwords_Clear(state_);
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * k, -1);
    // One item carried: the entry under the items page's cursor.
    ItemSlots_Add(state_, 0, 22);

    // No sword pictures unless a test lists some.
    Guest_WriteU32(kGuestSwordPicturesWord, Alloc(8));
    // The shared menu resources with the carousel's layout.
    const GuestAddr resources = Alloc(menu_resources::kSize);
    Guest_WriteU32(kGuestMenuResourcesWord, resources);
    const auto layout = CarouselLayout();
    const GuestAddr data = Alloc(static_cast<std::uint32_t>(layout.size()));
    std::memcpy(Guest_Ptr(data), layout.data(), layout.size());
    const GuestAddr file = Alloc(kParamFileSize);
    Guest_WriteU32(file + param_file::kResult, data);
    Guest_WriteI32(file + param_file::kResultSize, static_cast<std::int32_t>(layout.size()));
    Guest_WriteU32(resources + menu_resources::kSwordsLayout, file);
  }
  void TearDown() override {
    if (page_ != 0) SwordsPage_Dtor(page_, 1);
    if (items_ != 0) ItemsPage_Dtor(items_, 1);
    Card_ClearAllGlows();
    ItemDb_Free(db_);
    Host_ResetRand();
    UiScreenTest::TearDown();
  }

  static GuestAddr Alloc(std::uint32_t n) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(n));
    std::memset(Guest_Ptr(a), 0, n);
    return a;
  }
  GuestAddr Record(std::int32_t slot) const {
    return state_ + game_state::kCarriedSwords + kSwordRecordSize * static_cast<GuestAddr>(slot);
  }
  // `n` carried swords with hardness stages 1, 2, 3; `in_hand` is put in hand.
  void Carry(std::int32_t n, std::int32_t in_hand = 0) {
    const GuestAddr r = Alloc(kSwordRecordSize);
    for (std::int32_t k = 0; k < n; ++k) {
      std::memset(Guest_Ptr(r), 0, kSwordRecordSize);
      PutGuestText(r, u"S" + std::u16string(1, static_cast<char16_t>(u'0' + k)));
      Guest_WriteI32(r + sword::kStage, k + 1);
      Guest_WriteI32(r + 120, -1);
      CarriedSwords_Add(state_, r);
    }
    if (n > 0) CarriedSwords_SetCurrent(state_, in_hand);
  }
  // The menu record the page reports to, with a frame and a catalogue, and
  // the page made, loaded and entered as the menu does.
  void Open(std::int32_t choice = 0, std::uint8_t no_world = 0, GuestAddr player = 0) {
    context_ = Alloc(menu_context::kSize);
    Guest_WriteU32(context_ + menu_context::kCarried, state_ + game_state::kCarriedSwords);
    Guest_WriteU32(context_ + 20, db_);  // the item database
    Guest_WriteU32(context_ + 32, player);
    menu_ = Alloc(mn::kSize);
    Guest_WriteU32(menu_ + mn::kFrame, Frame_New(context_, 0, 0));
    // The items page, beside the menu: an item applied is taken from it.
    if (items_ == 0) items_ = ItemsPage_Ctor(Guest_Addr(Host_Malloc(menu_page::kItemsSize)), 0, 0, 0);
    Guest_WriteU32(menu_ + mn::kPages + 4, items_);
    Guest_WriteU32(menu_ + mn::kCatalogue, Alloc(image_bank::kSize));
    page_ = Guest_Addr(Host_Malloc(sp::kSize));
    SwordsPage_Ctor(page_, menu_, context_, no_world, choice);
    Guest_WriteU32(menu_ + mn::kPages, page_);
    ASSERT_TRUE(SwordsPage_Load(page_));
    for (int k = 0; k < 5 && Guest_ReadI16(page_ + 4) == 0; ++k) SwordsPage_Update(page_);
    ASSERT_EQ(Guest_ReadI16(page_ + 4), 1);
    SwordsPage_Enter(page_);
  }

  // One Update with `buttons` newly pressed, as the menu drives it (result
  // cleared first), then the windows' step; the result code.
  std::int32_t Frame(std::uint16_t buttons = 0) {
    Guest_WriteI32(menu_ + mn::kCode, 0);
    Guest_WriteI32(menu_ + mn::kArgument, 0);
    SetPad0(buttons);
    SwordsPage_Update(page_);
    SetPad0(0);
    WindowManager_Update(windows_);
    return Guest_ReadI32(menu_ + mn::kCode);
  }
  void Settle() {
    for (int k = 0; k < 60 && Turning(); ++k) Frame();
  }
  // Confirms row `row` of the page's window.
  std::int32_t Choose(std::int32_t row) {
    const GuestAddr w = Guest_ReadU32(page_ + sp::kWindow);
    EXPECT_NE(w, 0u);
    if (w != 0) Guest_WriteI32(w + window::kCursor, row);
    return Frame(kConfirm);
  }

  bool Turning() const { return Guest_ReadU8(page_ + sp::kTurning) != 0; }
  float Progress() const { return Guest_ReadF32(page_ + sp::kProgress); }
  std::int32_t Count() const { return Guest_ReadI32(page_ + sp::kCards + 4); }
  std::int32_t FrontIndex() const { return Guest_ReadI16(page_ + sp::kFront); }
  GuestAddr CardAt(std::int32_t i) const { return Guest_ReadU32(Guest_ReadU32(page_ + sp::kCards + 8) + 4 * i); }
  std::int32_t SlotAt(std::int32_t i) const { return Guest_ReadI16(Guest_ReadU32(page_ + sp::kSlots + 8) + 2 * i); }
  std::int32_t FrontSlot() const { return SlotAt(FrontIndex()); }
  std::uint32_t Handler() const { return Guest_ReadU32(page_ + sp::kHandler + 8); }
  GuestAddr FrameRecord() const { return Guest_ReadU32(menu_ + mn::kFrame); }
  GuestAddr Bank() const { return Guest_ReadU32(menu_ + mn::kCatalogue); }
  std::u16string FrameText() const {
    const GuestAddr rep = GString_Rep(FrameRecord() + menu_frame::kDescription);
    return rep != 0 ? GuestText(GStringRep_Data(rep)) : u"";
  }
  // The caption of the page's open window (a message box), empty without one.
  std::u16string WindowCaption() const {
    const GuestAddr w = Guest_ReadU32(page_ + sp::kWindow);
    return w != 0 ? GuestText(TextItem_ShownText(w + window::kCaption)) : u"";
  }
  // Catalogue entry `item` usable with the effect byte `kinds`, amounts a1
  // and a2 and a text of its use.
  GuestAddr CatalogueItem(std::int32_t item, std::uint8_t kinds, std::int32_t a1, std::int32_t a2 = 0,
                          std::uint8_t usable = 1) {
    const GuestAddr bank = Bank();
    if (Guest_ReadU32(bank + image_bank::kData) == 0) {
      const GuestAddr data = Alloc(16);
      Guest_WriteU16(data + 4, 40);
      Guest_WriteU32(bank + image_bank::kData, data);
      Guest_WriteU32(bank + image_bank::kTable, Alloc(4 * 40));
    }
    const GuestAddr e = Alloc(image_bank::kEntrySize);
    Guest_WriteU8(e + item_entry::kUsable, usable);
    Guest_WriteU8(e + item_entry::kKinds, kinds);
    Guest_WriteU16(e + item_entry::kAmount1, static_cast<std::uint16_t>(a1));
    Guest_WriteU16(e + item_entry::kAmount2, static_cast<std::uint16_t>(a2));
    Guest_WriteU32(e + item_entry::kUsedText, PutGuestText(Alloc(16), u"used"));
    Guest_WriteU32(Guest_ReadU32(bank + image_bank::kTable) + 4 * static_cast<GuestAddr>(item), e);
    return e;
  }

  // The player of the list the world runs on, who may change swords now or
  // not (a cell that holds the sword in hand): the character the scene hands
  // the menu.
  GuestAddr Player(bool can_change) {
    if (fighters_.list == 0) {
      fighters_.Start();
      fighters_.Add(0, 0, 0.0f, 0.0f, 0, 0);
    }
    const GuestAddr c = CharaList_Find(fighters_.list, 0);
    Guest_WriteU32(c + chara::kCellFlags, can_change ? 0u : 0x8u);
    return c;
  }

  FighterKit fighters_;
  GuestAddr db_ = 0;
  UiRecorder recorder_;
  RecordingFont font_;
  GuestAddr context_ = 0, menu_ = 0, page_ = 0, items_ = 0;
};

TEST_F(SwordsPageTest, CardsStandAroundTheSwordInHandWhenThePageIsEntered) {
  Carry(3, 1);
  Open();
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kCardCount), 3);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kChosen), 1);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kInHandAtLoad), 1);
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kState), 3);
  EXPECT_EQ(FrontIndex(), 1);
  EXPECT_EQ(Handler(), sp::kBrowse);
  // The sword in hand stands in front, the others follow round the ellipse.
  for (std::int32_t i = 0; i < 3; ++i) {
    const GuestAddr c = CardAt(i);
    EXPECT_EQ(SlotAt(i), i);
    EXPECT_EQ(Guest_ReadU32(c + cd::kCarousel), page_ + sp::kCarousel);
    const std::int32_t position = (i + 2) % 3;
    EXPECT_EQ(Guest_ReadI16(c + cd::kPosition), position) << i;
    EXPECT_EQ(Guest_ReadF32(c + cd::kTargetAngle), static_cast<float>(kAngles[3 + position])) << i;
    EXPECT_EQ(Guest_ReadU8(c + cd::kAlpha), kAlphas[3 + position]) << i;
    EXPECT_EQ(Guest_ReadU8(c + cd::kInHand), position == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(FrameText(), u"m146");
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kCentre), 300);
  EXPECT_EQ(Guest_ReadF32(page_ + sp::kRadii), 120.0f);
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kLowerMark + 4), 340);
}

TEST_F(SwordsPageTest, WithoutACarriedSwordConfirmOnlyRefuses) {
  Open();
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Frame(kDown), 0);
  EXPECT_FALSE(Turning());
  EXPECT_EQ(Frame(kConfirm), 0);
  EXPECT_EQ(recorder_.sounds, std::vector<std::int32_t>{7});
  EXPECT_EQ(Guest_ReadU32(page_ + sp::kWindow), 0u);
  EXPECT_EQ(Handler(), sp::kBrowse);
  // In apply mode too: nothing is applied without a card.
  CatalogueItem(3, 0x06, 10);
  SwordsPage_BeginApply(page_, 3);
  EXPECT_EQ(Frame(kConfirm), 0);
  EXPECT_EQ(Handler(), sp::kBrowse);
  EXPECT_EQ(ItemSlots_Count(state_, 0), 1);  // the items page kept its entry
}

TEST_F(SwordsPageTest, OneCardIgnoresUpAndDownAndDrawsNoMarks) {
  Guest_WriteU32(Guest_ReadU32(kGuestMenuResourcesWord) + menu_resources::kMarks, LoadHudSheet(4));
  Carry(1);
  Open();
  Frame(kUp);
  Frame(kDown);
  EXPECT_FALSE(Turning());
  EXPECT_TRUE(recorder_.sounds.empty());
  SwordsPage_Draw(page_);
  EXPECT_TRUE(recorder_.Of("Textured").empty());
  EXPECT_FALSE(recorder_.Of("Prims").empty());  // the card itself is drawn

  // Two cards show both marks: each a shadow and an arrow.
  SwordsPage_Dtor(page_, 1);
  page_ = 0;
  Carry(1);
  Open();
  recorder_.calls.clear();
  SwordsPage_Draw(page_);
  EXPECT_EQ(recorder_.Of("Textured").size(), 4u);
}

TEST_F(SwordsPageTest, ASecondTurnQueuesAndAThirdPressIsDropped) {
  Carry(3);
  Open();
  ASSERT_EQ(FrontIndex(), 0);
  Frame(kDown);
  EXPECT_TRUE(Turning());
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kDirection), 2);
  EXPECT_EQ(FrontIndex(), 2);
  Frame(kDown);
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kQueuedTurn), 2);
  Frame(kUp);
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kQueuedTurn), 2);
  Settle();
  EXPECT_EQ(FrontIndex(), 1);
  EXPECT_EQ(recorder_.sounds, (std::vector<std::int32_t>{26, 26}));
  // Down twice: each card went two places round, and rests on its target.
  for (std::int32_t i = 0; i < 3; ++i) {
    const GuestAddr c = CardAt(i);
    const std::int32_t position = (i + 2) % 3;
    EXPECT_EQ(Guest_ReadI16(c + cd::kPosition), position) << i;
    const float angle = Guest_ReadF32(c + cd::kStartAngle) + Guest_ReadF32(c + cd::kAngleChange);
    EXPECT_NEAR(std::fmod(angle + 720.0f, 360.0f), static_cast<float>(kAngles[3 + position]), 1e-3f) << i;
    EXPECT_GE(Guest_ReadF32(c + cd::kAngleChange), 0.0f) << i;  // down turns one way only
  }
}

TEST_F(SwordsPageTest, AConfirmLateInATurnWaitsForItsEndAndAnEarlyOneIsDropped) {
  Carry(3);
  Open();
  Frame(kDown);
  for (int k = 0; k < 5; ++k) Frame();
  Frame(kConfirm);
  EXPECT_NEAR(Progress(), 0.72f, 1e-4f);
  Settle();
  EXPECT_EQ(Handler(), sp::kBrowse);
  EXPECT_EQ(Guest_ReadU32(page_ + sp::kWindow), 0u);

  Frame(kDown);
  for (int k = 0; k < 6; ++k) Frame();
  Frame(kConfirm);
  EXPECT_NEAR(Progress(), 0.804f, 1e-4f);
  EXPECT_EQ(Handler(), sp::kBrowse);  // not yet: the turn runs on
  Settle();
  Frame();
  EXPECT_EQ(Handler(), sp::kSwordChoice);
  EXPECT_NE(Guest_ReadU32(page_ + sp::kWindow), 0u);
  EXPECT_EQ(recorder_.sounds.back(), 1);
  EXPECT_EQ(FrameText(), u"m142");
}

TEST_F(SwordsPageTest, DroppingTheMiddleCardMovesTheOthersTheShortWayRound) {
  Carry(3, 0);
  Open();
  Frame(kUp);
  Settle();
  ASSERT_EQ(FrontIndex(), 1);
  Frame(kConfirm);
  const GuestAddr kept[2] = {CardAt(0), CardAt(2)};
  EXPECT_EQ(Choose(1), 3);
  EXPECT_EQ(Guest_ReadI32(menu_ + mn::kArgument), static_cast<std::int32_t>(Record(1)));
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(CardAt(0), kept[0]);
  EXPECT_EQ(CardAt(1), kept[1]);
  EXPECT_EQ(SlotAt(1), 2);
  EXPECT_EQ(FrontIndex(), 1);
  EXPECT_EQ(Guest_ReadI16(page_ + sp::kInHandCard), 0);
  EXPECT_EQ(Handler(), sp::kBrowse);
  for (std::int32_t i = 0; i < 2; ++i) {
    const GuestAddr c = CardAt(i);
    const std::int32_t position = i == 1 ? 0 : 1;
    EXPECT_EQ(Guest_ReadF32(c + cd::kTargetAngle), static_cast<float>(kAngles[1 + position])) << i;
    EXPECT_LE(std::fabs(Guest_ReadF32(c + cd::kAngleChange)), 180.0f) << i;
  }
  // The slot is emptied at the next Update, after the scene took the record.
  EXPECT_NE(Guest_ReadI16(state_ + game_state::kCarriedOrder + 2), -1);
  Frame();
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedOrder + 2), -1);
  Settle();
  for (std::int32_t i = 0; i < 2; ++i) {
    const GuestAddr c = CardAt(i);
    const float angle = Guest_ReadF32(c + cd::kStartAngle) + Guest_ReadF32(c + cd::kAngleChange);
    EXPECT_NEAR(std::fmod(angle + 720.0f, 360.0f), Guest_ReadF32(c + cd::kTargetAngle), 1e-3f) << i;
  }
}

TEST_F(SwordsPageTest, ARefusedDropOrChangeShowsItsMessage) {
  const struct {
    const char* what;
    std::int32_t cards, choice_row, turns;
    std::uint8_t no_world;
    std::int32_t can_change;
    const char16_t* message;
  } cases[] = {
      {"no world", 2, 1, 1, 1, 1, u"m150"},
      {"last card", 1, 1, 0, 0, 1, u"m148"},
      {"the sword in hand", 2, 1, 0, 0, 1, u"m149"},
      {"already in hand", 2, 0, 0, 0, 1, u"m147"},
      {"cannot change now", 2, 0, 1, 0, 0, u"m322"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CarriedSwords_Clear(state_);
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * k, -1);
    Carry(c.cards);
    Open(0, c.no_world, Player(c.can_change != 0));
    for (std::int32_t k = 0; k < c.turns; ++k) Frame(kDown);
    Settle();
    Frame(kConfirm);
    Choose(c.choice_row);
    EXPECT_EQ(Handler(), sp::kMessageBox);
    EXPECT_EQ(WindowCaption(), c.message);
    EXPECT_EQ(FrameText(), u"m1");
    EXPECT_EQ(Count(), c.cards);
    EXPECT_EQ(Guest_ReadU8(page_ + sp::kChosen), 0);
    recorder_.sounds.clear();
    EXPECT_EQ(Frame(kConfirm), 0);
    EXPECT_EQ(Handler(), sp::kBrowse);
    EXPECT_EQ(recorder_.sounds, std::vector<std::int32_t>{7});
    SwordsPage_Dtor(page_, 1);
    page_ = 0;
  }
}

// The menu's player word only tells that there is a player; whether the
// sword may change is the world's list's answer, whatever that word names.
TEST_F(SwordsPageTest, PuttingInHandAsksTheWorldsListNotTheMenusPlayerWord) {
  // Lists that are not the world's: one whose player may change swords, one
  // with no player (asked, it would refuse).
  FighterKit other;
  other.Start();
  other.Add(0, 0, 0.0f, 0.0f, 0, 0);
  const GuestAddr empty = Alloc(chara_list::kSize);
  GList_Init(empty + chara_list::kAll);
  const struct {
    const char* what;
    GuestAddr word;
    bool world_can_change;
    bool changed;
  } cases[] = {
      {"a free player elsewhere, the world's on an exit", other.list, false, false},
      {"a list without a player, the world's free", empty, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CarriedSwords_Clear(state_);
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * k, -1);
    Carry(2);
    Player(c.world_can_change);
    Open(0, 0, c.word);
    Frame(kDown);
    Settle();
    Frame(kConfirm);
    Choose(0);
    EXPECT_EQ(Guest_ReadU8(page_ + sp::kChosen), c.changed ? 1 : 0);
    EXPECT_EQ(WindowCaption(), c.changed ? u"" : u"m322");
    SwordsPage_Dtor(page_, 1);
    page_ = 0;
  }
}

TEST_F(SwordsPageTest, PuttingTheFrontSwordInHandMovesTheMarkAndTheStageRow) {
  Carry(3, 0);
  Open();
  Frame(kDown);
  Settle();
  ASSERT_EQ(FrontSlot(), 2);
  Frame(kConfirm);
  recorder_.sounds.clear();
  EXPECT_EQ(Choose(0), 0);
  EXPECT_EQ(Guest_ReadU8(page_ + sp::kChosen), 2);
  EXPECT_EQ(Guest_ReadI16(page_ + sp::kInHandCard), 2);
  EXPECT_EQ(Guest_ReadU8(CardAt(0) + cd::kInHand), 0);
  EXPECT_EQ(Guest_ReadU8(CardAt(2) + cd::kInHand), 1);
  EXPECT_EQ(Guest_ReadI32(CardAt(2) + cd::kRunning), 1);
  EXPECT_EQ(Guest_ReadI16(FrameRecord() + menu_frame::kStages), 3);
  EXPECT_EQ(recorder_.sounds, (std::vector<std::int32_t>{5, 27}));
  EXPECT_EQ(Handler(), sp::kBrowse);
  EXPECT_TRUE(Menu_SwordChanged(menu_));
  EXPECT_EQ(Menu_ChosenSword(menu_), 2);
}

TEST_F(SwordsPageTest, WindowRowsGiveTheirResults) {
  const struct {
    std::int32_t choice, row, code;
    std::uint32_t handler_after;
    bool window_after;
  } cases[] = {
      {0, 2, 4, sp::kBrowse, false},       // techniques
      {1, 0, 6, sp::kFieldChoice, false},  // the field's choice: the window closes, the state stays
      {1, 1, 4, sp::kBrowse, false},
      {1, 2, 0, sp::kBrowse, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "choice " << c.choice << " row " << c.row);
    CarriedSwords_Clear(state_);
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * k, -1);
    Carry(2, 1);
    Open(c.choice);
    Frame(kConfirm);
    EXPECT_EQ(Handler(), c.choice == 1 ? sp::kFieldChoice : sp::kSwordChoice);
    EXPECT_EQ(Choose(c.row), c.code);
    if (c.code != 0) {
      EXPECT_EQ(Guest_ReadI32(menu_ + mn::kArgument), 1);
    }
    EXPECT_EQ(Handler(), c.handler_after);
    EXPECT_EQ(Guest_ReadU32(page_ + sp::kWindow) != 0, c.window_after);
    SwordsPage_Dtor(page_, 1);
    page_ = 0;
  }
}

TEST_F(SwordsPageTest, BackAndStartLeaveTheMenuOutsideAnApply) {
  Carry(1);
  Open();
  EXPECT_EQ(Frame(kStart), 1);
  EXPECT_EQ(Frame(kBack), 2);
  EXPECT_EQ(recorder_.sounds, std::vector<std::int32_t>{7});
  // Nothing is read while the menu slides.
  Guest_WriteI32(menu_ + mn::kSlide, 1);
  EXPECT_EQ(Frame(kBack), 0);
}

TEST_F(SwordsPageTest, AnAppliedItemFlashesTheCardAndThePageReturnsAfter55Frames) {
  Carry(2, 0);
  Open();
  const GuestAddr e = CatalogueItem(22, 0x06, 40);
  SwordsPage_BeginApply(page_, 22);
  EXPECT_EQ(Guest_ReadI16(FrameRecord() + menu_frame::kSwitching), 0);
  EXPECT_EQ(GuestText(Guest_ReadU32(FrameRecord() + menu_frame::kCaption2)), u"m23");
  EXPECT_EQ(Frame(kStart), 0);  // no closing while applying
  EXPECT_EQ(Frame(kConfirm), 0);
  EXPECT_EQ(Guest_ReadI32(Record(0) + sword::kAttack), 40);
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kItem22Uses), 1);
  EXPECT_EQ(Guest_ReadI32(CardAt(0) + cd::kFlash), 1);
  EXPECT_EQ(recorder_.sounds.back(), 27);
  EXPECT_EQ(ItemSlots_Count(state_, 0), 0);  // the entry under the items page's cursor went
  EXPECT_EQ(FrameText(), GuestText(Guest_ReadU32(e + item_entry::kUsedText)));
  EXPECT_EQ(Handler(), sp::kAfterApply);
  // Back is held off while the number flashes; the page goes back by itself.
  EXPECT_EQ(Frame(kBack), 0);
  for (int k = 2; k < 55; ++k) ASSERT_EQ(Frame(), 0) << k;
  EXPECT_EQ(Frame(), 8);

  // Entering the page again ends the apply: the item is not applied twice.
  SwordsPage_Enter(page_);
  EXPECT_EQ(Frame(kConfirm), 0);
  EXPECT_EQ(Handler(), sp::kSwordChoice);
  EXPECT_EQ(Guest_ReadI32(Record(0) + sword::kAttack), 40);
}

TEST_F(SwordsPageTest, ARefusedApplyStaysInBrowseAndBackReturnsToTheItems) {
  Carry(1);
  Open();
  Guest_WriteI32(Record(0) + sword::kDefense, 500);
  CatalogueItem(5, 0x07, 10);
  SwordsPage_BeginApply(page_, 5);
  EXPECT_EQ(Frame(kConfirm), 0);
  EXPECT_EQ(recorder_.sounds.back(), 7);
  EXPECT_EQ(FrameText(), u"m163");
  EXPECT_EQ(Handler(), sp::kBrowse);
  EXPECT_EQ(ItemSlots_Count(state_, 0), 1);  // the items page kept its entry
  recorder_.sounds.clear();
  EXPECT_EQ(Frame(kBack), 8);
  EXPECT_TRUE(recorder_.sounds.empty());
}

TEST_F(SwordsPageTest, ItemsOnASwordChangeItOrSayWhyNot) {
  Carry(2);
  Open();
  const struct {
    const char* what;
    std::uint8_t kinds, usable;
    std::int32_t a1, a2, attack, defence, quality_a;
    bool ok;
    std::int32_t attack_after, defence_after;
    const char16_t* message;
  } cases[] = {
      {"attack", 0x06, 1, 30, 0, 100, 0, 0, true, 130, 0, u"used"},
      {"defence from the second nibble", 0x70, 1, 0, 25, 0, 480, 0, true, 0, 500, u"used"},
      {"both, one refused", 0x76, 1, 5, 5, 500, 10, 0, true, 500, 15, u"used"},
      {"attack at its top", 0x06, 1, 30, 0, 500, 0, 0, false, 500, 0, u"m163"},
      {"worn out", 0x06, 1, 30, 0, 100, 0, 20, false, 100, 0, u"m165"},
      {"nothing but an empty nibble", 0x60, 1, 0, 0, 500, 0, 0, false, 500, 0, u"m163"},
      {"not usable", 0x06, 0, 30, 0, 100, 0, 0, false, 100, 0, u"before"},
  };
  const GuestAddr before = PutGuestText(Alloc(16), u"before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueItem(7, c.kinds, c.a1, c.a2, c.usable);
    const GuestAddr w = Record(1);
    Guest_WriteI32(w + sword::kAttack, c.attack);
    Guest_WriteI32(w + sword::kDefense, c.defence);
    Guest_WriteU16(w + sword::kQualityA, static_cast<std::uint16_t>(c.quality_a));
    Guest_WriteU16(w + sword::kQualityB, 0);
    Guest_WriteU32(Bank() + image_bank::kUser, before);
    EXPECT_EQ(Item_ApplyToSword(Bank(), 7, 1, 0), c.ok);
    EXPECT_EQ(Guest_ReadI32(w + sword::kAttack), c.attack_after);
    EXPECT_EQ(Guest_ReadI32(w + sword::kDefense), c.defence_after);
    EXPECT_EQ(GuestText(Guest_ReadU32(Bank() + image_bank::kUser)), c.message);
    EXPECT_EQ(Guest_ReadI32(Record(0) + sword::kAttack), 0);  // the other sword is untouched
  }
  EXPECT_EQ(Guest_ReadU16(state_ + state_at::kItem22Uses), 0);  // only item 22 counts
  EXPECT_FALSE(Item_ApplyToSword(Bank(), 39, 1, 0));            // no such entry
}

TEST_F(SwordsPageTest, ALearningItemTeachesATechniqueAndNamesWhatItUnlocks) {
  // The sword kind's list: ranks 3, 2, 1, 3; line 1 unlocks technique 5
  // (past the list, so learning it leaves that flag alone).
  ItemDbSpec spec;
  spec.technique_lists = {TechniqueListBlock({{.rank = 3}, {.unlock = 5, .rank = 2}, {.rank = 1}, {.rank = 3}})};
  const std::string asset = ItemDbAsset(spec);
  {
    CaptureOutput quiet;  // the sword sections are empty
    db_ = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  }
  ASSERT_NE(db_, 0u);
  // Both carried slots' tables name technique 1 and 5; the texts that say so.
  TechTableKit techs0(0), techs1(1);
  for (TechTableKit* kit : {&techs0, &techs1}) {
    kit->Add(1, 0, 0, 0, u"One");
    kit->Add(5, 1, 0, 0, u"Five");
    kit->Chain({1});
  }
  for (const auto& [n, text] : {std::pair{376, u"Learnt %s."}, std::pair{378, u"Unlock %s by %s"}})
    MessageTable_Get()->messages[n] = PutGuestText(Alloc(64), text);
  Carry(2);
  Open();
  CatalogueItem(9, 0x08, 2);
  const GuestAddr w = Record(1);
  const auto flags = [&] {
    std::vector<int> out;
    for (GuestAddr i = 0; i < 4; ++i) out.push_back(Guest_ReadU8(w + sword::kTechFlags + i));
    return out;
  };

  // Rank 2 learns the one rank-2 line, and slot 1's table names the unlock.
  Guest_WriteU8(w + sword::kTechFlags + 5, 2);
  EXPECT_TRUE(Item_ApplyToSword(Bank(), 9, 1, db_));
  EXPECT_EQ(flags(), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(GuestText(Guest_ReadU32(Bank() + image_bank::kUser)), u"Unlock Five by One");

  // Technique 5 not available: nothing unlocked is named.
  Guest_WriteU8(w + sword::kTechFlags + 1, 0);
  Guest_WriteU8(w + sword::kTechFlags + 5, 1);
  EXPECT_TRUE(Item_ApplyToSword(Bank(), 9, 1, db_));
  EXPECT_EQ(flags(), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(GuestText(Guest_ReadU32(Bank() + image_bank::kUser)), u"Learnt One.");

  // Nothing left to learn at rank 2 or below.
  Guest_WriteU8(w + sword::kTechFlags + 2, 1);
  EXPECT_FALSE(Item_ApplyToSword(Bank(), 9, 1, db_));
  EXPECT_EQ(GuestText(Guest_ReadU32(Bank() + image_bank::kUser)), u"m164");

  // On the page, learning plays its own sound.
  SwordsPage_BeginApply(page_, 9);
  Frame(kConfirm);
  EXPECT_EQ(Guest_ReadU8(Record(0) + sword::kTechFlags + 1), 1);
  EXPECT_EQ(recorder_.sounds.back(), 39);
  EXPECT_EQ(Guest_ReadI32(CardAt(0) + cd::kFlash), 0);
}

TEST_F(SwordsPageTest, APictureThatFailsCountsAsNoneAndOneLoadingIsWaitedFor) {
  ScopedEnv env;
  env.UnsetAll("QMR_").OnChange(hal::gs::Sprites_ResetLoadDelay);
  env.Set("QMR_LOAD_DELAY", "2");
  ArchiveWriter writer;
  const std::vector<std::uint8_t> sheet = HudSheet(1);
  writer.Add("Us/swords/a.bpm", std::string(sheet.begin(), sheet.end()));
  GameArchive archive;
  {
    CaptureOutput quiet;
    ASSERT_TRUE(archive.Open(writer));
  }
  const GuestAddr list = Alloc(8);
  const GuestAddr entries = Alloc(16);
  for (const auto& [entry, path] : {std::pair{entries, "swords/a.bpm"}, std::pair{entries + 8, "swords/missing.bpm"}}) {
    const GuestAddr text = Alloc(32);
    std::strcpy(static_cast<char*>(Guest_Ptr(text)), path);
    Guest_WriteU32(entry + 4, text);
  }
  Guest_WriteU32(list, entries);
  Guest_WriteU32(list + 4, 2);
  Guest_WriteU32(kGuestSwordPicturesWord, list);

  Carry(2);
  Guest_WriteI32(Record(0) + 120, 1);  // the missing picture
  context_ = Alloc(menu_context::kSize);
  Guest_WriteU32(context_ + menu_context::kCarried, state_ + game_state::kCarriedSwords);
  menu_ = Alloc(mn::kSize);
  page_ = Guest_Addr(Host_Malloc(sp::kSize));
  SwordsPage_Ctor(page_, menu_, context_, 0, 0);
  ASSERT_TRUE(SwordsPage_Load(page_));
  CaptureOutput quiet;
  SwordsPage_Update(page_);
  EXPECT_EQ(Guest_ReadI32(page_ + sp::kState), 2);  // the missing picture holds nothing up

  SwordsPage_Dtor(page_, 1);
  Guest_WriteI32(Record(1) + 120, 0);  // a picture that takes two frames
  page_ = Guest_Addr(Host_Malloc(sp::kSize));
  SwordsPage_Ctor(page_, menu_, context_, 0, 0);
  ASSERT_TRUE(SwordsPage_Load(page_));
  int frames = 0;
  for (; frames < 10 && Guest_ReadI16(page_ + 4) == 0; ++frames) {
    SwordsPage_Update(page_);
    hal::gs::Renderer_EndFrame();
    hal::gs::Renderer_BeginFrame();
  }
  EXPECT_GE(frames, 3);
  EXPECT_LT(frames, 10);
}

// The items and status pages under a stand-in class: the items page asks
// for an item to be applied when told and notes that it was entered, with a
// text of its own in the frame; their destructors are the real pages' own.
struct FakeItems {
  std::int32_t apply_item = 0;
  std::vector<std::string> log;
};
FakeItems* g_items = nullptr;

bool ItemsLoad(GuestAddr) { return true; }
void ItemsEnter(GuestAddr page) {
  g_items->log.push_back("enter");
  const GuestAddr m = Guest_ReadU32(page);
  Frame_SetText(Guest_ReadU32(m + mn::kFrame), PutGuestText(kSyntheticScratch, u"entered"));
}
void ItemsNothing(GuestAddr) {}
void ItemsUpdate(GuestAddr page) {
  Guest_WriteI16(page + 4, 1);
  const GuestAddr m = Guest_ReadU32(page);
  if (g_items->apply_item != 0 && Guest_ReadU32(m + mn::kPage) == page) {
    Guest_WriteI32(m + mn::kCode, 7);
    Guest_WriteI32(m + mn::kArgument, g_items->apply_item);
    g_items->apply_item = 0;
  }
}

TEST_F(SwordsPageTest, AnItemGoesToTheSwordsPageAndTheMenuComesBackToTheItems) {
  SyntheticImage_WriteVtable(mn::kVtableWord, {mn::kDtorAddress});
  SyntheticImage_WriteVtable(menu_frame::kVtableWord, {menu_frame::kDtorAddress});
  FakeItems items;
  g_items = &items;
  SyntheticImage_WriteHostVtable(items_page::kVtableWord,
                                 {GuestFn(&ItemsPage_Dtor), GuestFn(&ItemsLoad), GuestFn(&ItemsEnter),
                                  GuestFn(&ItemsNothing), GuestFn(&ItemsUpdate), GuestFn(&ItemsNothing)});
  SyntheticImage_WriteHostVtable(status_page::kVtableWord,
                                 {GuestFn(&StatusPage_Dtor), GuestFn(&ItemsLoad), GuestFn(&ItemsEnter),
                                  GuestFn(&ItemsNothing), GuestFn(&ItemsUpdate), GuestFn(&ItemsNothing)});

  Carry(2, 1);
  const GuestAddr context = Alloc(menu_context::kSize);
  Guest_WriteU32(context + menu_context::kCarried, state_ + game_state::kCarriedSwords);
  menu_ = Alloc(mn::kSize);
  Menu_Init(menu_);
  Menu_Build(menu_, context, 1, 0, 0, 0, 0);
  const auto step = [&](std::uint16_t buttons = 0) {
    SetPad0(buttons);
    const GuestAddr result = Menu_Update(menu_);
    SetPad0(0);
    WindowManager_Update(windows_);
    return result != 0 ? Guest_ReadI32(result) : 0;
  };
  for (int k = 0; k < 10 && !(Guest_ReadI32(menu_ + mn::kState) == 4 && Guest_ReadU32(menu_ + mn::kPreloaded) == 0);
       ++k)
    step();
  const GuestAddr swords = Guest_ReadU32(menu_ + mn::kPages);
  ASSERT_NE(swords, 0u);
  items.log.clear();
  EXPECT_EQ(Guest_ReadU32(swords + 8), sp::kVtableWord);

  CatalogueItem(4, 0x60, 0, 20);
  items.apply_item = 4;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(step(), 0);
  EXPECT_EQ(Guest_ReadU32(menu_ + mn::kPage), swords);
  EXPECT_EQ(Guest_ReadI32(swords + sp::kApplying), 1);
  EXPECT_EQ(Guest_ReadI32(swords + sp::kItem), 4);
  EXPECT_EQ(Guest_ReadI32(menu_ + mn::kSlide), 0);

  EXPECT_EQ(step(kConfirm), 0);
  EXPECT_EQ(Guest_ReadI32(Record(1) + sword::kAttack), 20);  // the sword in hand, in front
  EXPECT_TRUE(items.log.empty());
  EXPECT_EQ(ItemSlots_Count(state_, 0), 0);  // the items page's entry under its cursor went
  // The page returns by itself on the 55th frame after the apply.
  int frames = 0;
  while (frames < 80 && Guest_ReadI32(menu_ + mn::kSlide) == 0) {
    step();
    ++frames;
  }
  EXPECT_EQ(frames, 55);
  for (int k = 0; k < 16; ++k) step();
  EXPECT_EQ(Guest_ReadI32(menu_ + mn::kIndex), 1);
  // Entered, then told to show its current entry (none left: the bare text).
  EXPECT_EQ(items.log, (std::vector<std::string>{"enter"}));
  EXPECT_EQ(FrameText(), u"m1");

  Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
  menu_ = 0;
  g_items = nullptr;
}

}  // namespace
