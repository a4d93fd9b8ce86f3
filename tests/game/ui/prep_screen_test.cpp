// The preparation hub over a real character list whose preview loads its
// model from the archive (a look without a model file never loads): the
// swords and items it puts right at start, the looks (inside and outside the
// model table, head categories), the hidden button sequence, leaving while
// the preview loads and the waits that end.
#include "game/flow/render_effect.h"
#include "game/chara/item_db.h"
#include "game/ui/prep_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "files/message_table.h"
#include "game/ui/picker.h"
#include "game/ui/sprite_group.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "game/flow/main_loop.h"
#include "native/chara_model.h"
#include "support/capture.h"
#include "support/chara_kit.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/item_builders.h"
#include "support/pad_script.h"
#include "support/synthetic_image.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace ps = prep_screen;
namespace pk = picker;
namespace gs = game_state;

constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kSquare = 0x80, kCircle = 0x20;

// Looks: model 1 + 13 r + c for head r and clothes c, the two special looks
// and one outside the table; an empty game state's look is model 0.
constexpr std::int32_t kBase = 1, kSpecialA = 110, kSpecialB = 111, kOutside = 120;

// The item database: sword 0 at stage 7.
GuestAddr ItemDatabase() {
  const std::string bytes = ItemDbAsset({.templates = {SwordTemplate({.name = u"s", .stage = 7})}});
  return ItemDb_Build(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Heads 0..7 in categories 0 0 0 0 1 1 1 1; clothes 0..12 in 0 x 7 then 1 x 6;
// model id kBase + 13 r + c; head r's default clothes 7 + r % 6.
void WriteTables() {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 13; ++c) Guest_WriteU16(ps::kModelTable + 2 * (13 * r + c), static_cast<std::uint16_t>(kBase + 13 * r + c));
    Guest_WriteU8(ps::kHeadCategories + r, r < 4 ? 0 : 1);
    Guest_WriteU16(ps::kHeadDefaultClothes + 2 * r, static_cast<std::uint16_t>(r < 4 ? r % 7 : 7 + r % 6));
    Guest_WriteU16(ps::kHeadThresholds + 2 * r, 0);
  }
  for (int c = 0; c < 13; ++c) {
    Guest_WriteU8(ps::kClothesCategories + c, c < 7 ? 0 : 1);
    Guest_WriteU8(ps::kClothesDrawCategories + c, c < 7 ? 0 : 1);
    Guest_WriteU16(ps::kClothesThresholds + 2 * c, 0);
  }
  // Two special looks.
  Guest_WriteU16(ps::kSpecialLooks, kSpecialA);
  Guest_WriteU16(ps::kSpecialLooks + 2, 3);
  Guest_WriteU16(ps::kSpecialLooks + 4, kSpecialB);
  Guest_WriteU16(ps::kSpecialLooks + 6, 5);
  Guest_WriteU16(ps::kSpecialLooks + 8, 0xFFFF);
  // The sequence: square, circle, square.
  const std::int32_t sequence[] = {kSquare, kCircle, kSquare, -1};
  for (int k = 0; k < 4; ++k) Guest_WriteI32(ps::kHiddenSequence + 4 * k, sequence[k]);
  for (int k = 0; k < 10; ++k) Guest_WriteI32(pk::kHeadCellTable + 4 * k, k < 8 ? k : 0x400);
  for (int k = 0; k < 14; ++k) Guest_WriteI32(pk::kClothesCellTable + 4 * k, k < 13 ? k : 0x400);
}

class PrepScreenTest : public CharaTest {
 protected:
  void SetUp() override {
    CharaTest::SetUp();
    Charas();
    SyntheticImage_WritePickerVtables();
    WriteTables();
    MessageTable_Get()->messages.clear();
    for (const std::int32_t n : {173, 174, 175, 176, 321}) MessageTable_Get()->messages[n] = 0x1000 + static_cast<GuestAddr>(n);
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    EmptyState();
    Guest_WriteU16(state_ + gs::kStoredCapacity, 10);
    RenderEffect_Forget();
    recorder_ = std::make_unique<UiRecorder>();
    Guest_WriteU32(kItemDbWord, ItemDatabase());
    list_ = CharaList_Init(Guest_Addr(Guest_Alloc(chara_list::kSize)));
    list_record_ = Guest_Addr(Guest_Alloc(4));
    Guest_WriteU32(list_record_, list_);
  }
  void TearDown() override {
    SetPad0(0);
    if (hub_ != 0) PrepScreen_Dtor(hub_, 1);
    recorder_.reset();
    CharaList_Dtor(list_, 1);
    CharaModels_ResetForTest();
    ItemDb_Release();
    RenderEffect_Forget();
    for (const GuestAddr a : {state_, list_record_, layout_data_})
      if (a != 0) Guest_Free(Guest_Ptr(a));
    MessageTable_Get()->messages.clear();
    CharaTest::TearDown();
  }

  // The archive's character files: every look's model a body of one bone,
  // except the models in `missing`, whose body file is not there.
  void Charas(const std::vector<std::int32_t>& missing = {}) {
    std::vector<std::int32_t> models = {0, kSpecialA, kSpecialB, kOutside};
    for (std::int32_t m = kBase; m < kBase + 8 * 13; ++m) models.push_back(m);
    CharaKitData data;
    for (const std::int32_t m : models) {
      const bool gone = std::find(missing.begin(), missing.end(), m) != missing.end();
      data.files.push_back({static_cast<std::uint32_t>(m), "look", {"", gone ? "chara/none.bin" : "chara/body.bin", ""},
                            {"", "", ""}, "", 0});
    }
    BoneSpec bone;
    const std::vector<std::uint8_t> body = ModelFileBuilder(0).Bone(bone).Build();
    data.sets = {{"chara/body.bin", std::string(body.begin(), body.end())}};
    CaptureOutput quiet;
    Open(data);
  }
  // The preview character (id 0) and what it shows.
  GuestAddr Preview() const { return CharaList_Find(list_, 0); }
  std::int32_t Model() const { return Preview() != 0 ? Guest_ReadI32(Preview() + chara::kFileId) : -1; }
  bool Ready() const { return CharaList_IsReady(list_, 0) != 0; }
  // Previews (characters of id 0) on the list.
  std::int32_t Previews() const {
    std::int32_t n = 0;
    const GuestAddr all = list_ + chara_list::kAll;
    for (GuestAddr node = GList_First(all); node != GList_End(all); node = GList_NodeNext(node))
      n += Guest_ReadI32(GList_NodeValue(node) + chara::kId) == 0 ? 1 : 0;
    return n;
  }
  // `n` townspeople of the scene's list queued to load (each load takes a
  // frame of the list's update).
  void Crowd(std::int32_t n) {
    for (std::int32_t k = 0; k < n; ++k) {
      CharaList_Add(list_, 10 + k, -1, kBase, -1);
      CharaList_QueueLoad(list_, 10 + k);
    }
  }

  // Builds and starts the hub; with `run`, swaps in a loaded layout and runs
  // it to its menu with the preview ready.
  void Start(bool run = true) {
    hub_ = PrepScreen_Ctor(Guest_Addr(Host_Malloc(ps::kSize)));
    {
      CaptureOutput quiet;
      PrepScreen_Start(hub_, list_record_);
    }
    if (!run) return;
    SpriteGroup_Free(Guest_ReadU32(hub_ + ps::kLayout), 1);
    std::vector<LayoutElement> e;
    std::vector<std::int32_t> ids = {0, 80};
    for (int id = 10; id < 68; ++id) ids.push_back(id);
    for (int id = 98; id < 133; ++id) ids.push_back(id);
    for (int id = 140; id < 158; ++id) ids.push_back(id);
    for (int id = 180; id < 193; ++id) ids.push_back(id);
    for (const std::int32_t id : ids) {
      const std::int32_t sub = id >= 140 && id < 158 ? 4 : id >= 180 ? 5 : 1;
      e.push_back(LayoutRect(2, id, sub, id, id, id + 8, id - 8));
    }
    const std::vector<std::uint8_t> bytes = BuildLayout(e, {});
    if (layout_data_ != 0) Guest_Free(Guest_Ptr(layout_data_));
    layout_data_ = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
    std::memcpy(Guest_Ptr(layout_data_), bytes.data(), bytes.size());
    const GuestAddr layout = SpriteGroup_Init(Guest_Addr(Host_Malloc(sprite_group::kSize)));
    SpriteGroup_ParseLayout(layout, layout_data_, static_cast<std::uint32_t>(bytes.size()), "hub");
    Guest_WriteU32(layout + sprite_group::kLoaded, 1);
    Guest_WriteU32(hub_ + ps::kLayout, layout);
    for (int k = 0; k < 3 && I32(ps::kPhase) != 3; ++k) Frame();
    ASSERT_EQ(I32(ps::kPhase), 3);
    Frame();
    Loaded();
  }
  // Frames until the preview has loaded (when it can).
  void Loaded() {
    CaptureOutput quiet;
    for (int k = 0; k < 30 && !Ready(); ++k) Frame();
  }
  std::int32_t Frame(std::uint16_t buttons = 0) {
    SetPad0(buttons);
    const std::int32_t r = PrepScreen_Update(hub_);
    SetPad0(0);
    return r;
  }
  // A press and its release; the preview (re)built on the way is loaded.
  std::int32_t Press(std::uint16_t buttons) {
    const std::int32_t r = PressAndRelease(buttons, [&] { return PrepScreen_Update(hub_); });
    Loaded();
    return r;
  }
  std::int32_t I32(GuestAddr at) const { return Guest_ReadI32(hub_ + at); }
  std::int16_t I16(GuestAddr at) const { return Guest_ReadI16(state_ + at); }
  std::int32_t Committed(GuestAddr picker) const { return I32(picker + pk::kCommitted); }
  void CarrySword(std::int32_t stage) {
    const GuestAddr r = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    Guest_WriteI32(r + 96, stage);
    CarriedSwords_Add(state_, r);
    Guest_Free(Guest_Ptr(r));
  }
  void StoreSword() {
    const GuestAddr r = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    StoredSwords_Add(state_, r);
    Guest_Free(Guest_Ptr(r));
  }
  // No swords, no items; every carried slot empty.
  void EmptyState() {
    std::memset(Guest_Ptr(state_), 0, kGameStateSize);
    for (int slot = 0; slot < 3; ++slot) Guest_WriteI16(state_ + gs::kCarriedOrder + 2 * slot, -1);
  }
  void SetLook(std::int32_t model) { Guest_WriteU16(state_ + 274, static_cast<std::uint16_t>(model)); }

  std::unique_ptr<UiRecorder> recorder_;
  GuestAddr hub_ = 0, state_ = 0, list_ = 0, list_record_ = 0, layout_data_ = 0;
};

struct SwordCase {
  const char* what;
  std::int32_t carried, stored, capacity, in_hand;
  std::int32_t carried_after, stored_after;
  std::vector<std::int32_t> stages_after;  // of the carried slots 0..2, -1 empty
};

TEST_F(PrepScreenTest, StartPutsTheSwordsAndItemsRight) {
  const std::vector<SwordCase> cases = {
      {"no sword at all", 0, 0, 10, 0, 1, 0, {7, -1, -1}},
      {"stored but none carried", 0, 2, 10, 0, 0, 2, {-1, -1, -1}},
      {"three carried, room: the first not in hand goes", 3, 1, 10, 0, 2, 2, {1, -1, 3}},
      {"three carried, slot 1 in hand", 3, 1, 10, 1, 2, 2, {-1, 2, 3}},
      {"three carried, storage full", 3, 2, 2, 0, 3, 2, {1, 2, 3}},
      {"two carried stay", 2, 0, 10, 0, 2, 0, {1, 2, -1}},
  };
  for (const SwordCase& c : cases) {
    EmptyState();
    Guest_WriteU16(state_ + gs::kStoredCapacity, static_cast<std::uint16_t>(c.capacity));
    for (int k = 0; k < c.carried; ++k) CarrySword(k + 1);
    for (int k = 0; k < c.stored; ++k) StoreSword();
    if (c.in_hand != 0) CarriedSwords_SetCurrent(state_, c.in_hand);
    Start(false);
    EXPECT_EQ(I16(gs::kCarriedCount), c.carried_after) << c.what;
    EXPECT_EQ(I16(gs::kStoredCount), c.stored_after) << c.what;
    for (int slot = 0; slot < 3; ++slot) {
      const bool filled = I16(gs::kCarriedOrder + 2 * slot) >= 0;
      EXPECT_EQ(filled ? Guest_ReadI32(state_ + gs::kCarriedSwords + 256 * slot + 96) : -1, c.stages_after[slot])
          << c.what << " slot " << slot;
    }
    PrepScreen_Dtor(hub_, 1);
    hub_ = 0;
  }

  // Items: back to the stock, except where it holds 99.
  EmptyState();
  Guest_WriteU8(state_ + gs::kItemList0, 3);
  Guest_WriteU8(state_ + gs::kItemList0 + 1, 4);
  Guest_WriteU8(state_ + gs::kItemList0 + 2, 3);
  StockList_SetCount(state_, 3, 5);
  StockList_SetCount(state_, 4, 99);
  Start(false);
  EXPECT_EQ(StockList_GetCount(state_, 3), 7);
  EXPECT_EQ(StockList_GetCount(state_, 4), 99);
  std::vector<std::int32_t> left;
  for (int i = 0; i < 8; ++i)
    if (const std::int32_t c = Guest_ReadU8(state_ + gs::kItemList0 + i)) left.push_back(c);
  EXPECT_EQ(left, (std::vector<std::int32_t>{4}));
}

TEST_F(PrepScreenTest, DepartingWithoutACarriedSwordIsRefusedWithItsHint) {
  StoreSword();
  Start();
  ASSERT_EQ(I16(gs::kCarriedCount), 0);
  for (int k = 0; k < 5; ++k) Press(kDown);
  ASSERT_EQ(Guest_ReadI16(hub_ + ps::kCursor), 5);
  EXPECT_EQ(Guest_ReadU32(hub_ + ps::kHint), 0x1000u + 174);
  recorder_->sounds.clear();
  EXPECT_EQ(Press(kConfirm), 0);
  EXPECT_EQ(recorder_->sounds, (std::vector<std::int32_t>{7}));
  EXPECT_EQ(Guest_ReadU32(hub_ + ps::kHint), 0x1000u + 321);
  Press(kUp);
  EXPECT_EQ(Guest_ReadU32(hub_ + ps::kHint), 0x1000u + 173);
}

TEST_F(PrepScreenTest, ALookOutsideTheTableHidesThePickersUntilAHeadIsChosen) {
  SetLook(kOutside);
  Start();
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kOutside), 1);
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kHeadPicker + pk::kHidden), 1);
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kClothesPicker + pk::kHidden), 1);
  EXPECT_EQ(Model(), kOutside);
  // The clothes picker refuses.
  Press(kDown);
  Press(kDown);
  recorder_->sounds.clear();
  Press(kConfirm);
  EXPECT_EQ(I32(ps::kActive), 0);
  EXPECT_EQ(recorder_->sounds, (std::vector<std::int32_t>{7}));
  // The head picker opens; head 1 (same category as head 0) still gives its
  // default clothes, the look being outside the table.
  Press(kUp);
  Press(kConfirm);
  ASSERT_EQ(I32(ps::kActive), 2);
  Press(kRight);
  Press(kConfirm);
  EXPECT_EQ(I32(ps::kActive), 0);
  EXPECT_EQ(Committed(ps::kHeadPicker), 1);
  EXPECT_EQ(Committed(ps::kClothesPicker), 1);
  EXPECT_EQ(Model(), kBase + 13 + 1);
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kOutside), 0);
  // Back writes the look to the game state.
  EXPECT_EQ(Press(kBack), 1);
  EXPECT_EQ(I16(274), kBase + 14);
  EXPECT_EQ(I16(278), 1);
  EXPECT_EQ(I16(276), 0);
}

TEST_F(PrepScreenTest, HeadsOfAnotherCategoryChangeTheClothesAndOtherClothesAreRefused) {
  SetLook(kBase + 13 * 1 + 2);  // head 1, clothes 2
  Start();
  EXPECT_EQ(Committed(ps::kHeadPicker), 1);
  EXPECT_EQ(Committed(ps::kClothesPicker), 2);
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kOutside), 0);
  // Clothes 8 are of the other category: refused, the picker stays open.
  Press(kDown);
  Press(kDown);
  Press(kConfirm);
  ASSERT_EQ(I32(ps::kActive), 3);
  Press(kDown);
  Press(kLeft);  // row 1, column 1: clothes 8
  recorder_->sounds.clear();
  Press(kConfirm);
  EXPECT_EQ(I32(ps::kActive), 3);
  EXPECT_EQ(recorder_->sounds, (std::vector<std::int32_t>{7}));
  Press(kBack);
  EXPECT_EQ(I32(ps::kActive), 0);
  // Head 5 is of the other category: the clothes move to its default, 12.
  Press(kUp);
  Press(kConfirm);
  Press(kDown);  // head 6
  Press(kLeft);  // head 5
  Press(kConfirm);
  EXPECT_EQ(Committed(ps::kHeadPicker), 5);
  EXPECT_EQ(Committed(ps::kClothesPicker), 12);
  EXPECT_EQ(I32(pk::kCommittedRow + ps::kClothesPicker), 1);
  EXPECT_EQ(I32(pk::kCommittedColumn + ps::kClothesPicker), 5);
  EXPECT_EQ(Model(), kBase + 13 * 5 + 12);
}

TEST_F(PrepScreenTest, TheHiddenSequenceTurnsOnSpecialLooksAndAPickerEndsThem) {
  SetLook(kBase);
  Start();
  Press(kSquare);
  Press(kCircle);
  recorder_->sounds.clear();
  Press(kSquare);
  EXPECT_EQ(I32(ps::kSpecial), 1);
  EXPECT_EQ(recorder_->sounds, (std::vector<std::int32_t>{39}));
  std::vector<std::int32_t> models;
  for (const std::uint16_t b : {kRight, kRight, kLeft}) {
    Press(b);
    models.push_back(Model());
  }
  EXPECT_EQ(models, (std::vector<std::int32_t>{kSpecialB, kSpecialA, kSpecialB}));
  EXPECT_EQ(Guest_ReadU8(hub_ + ps::kOutside), 1);
  Press(kDown);
  Press(kConfirm);
  EXPECT_EQ(I32(ps::kActive), 2);
  EXPECT_EQ(I32(ps::kSpecial), 0);
}

TEST_F(PrepScreenTest, LeavingWhileThePreviewLoadsWaitsForItButNotForEver) {
  SetLook(kBase);
  Start();
  Press(kDown);
  Press(kConfirm);
  Press(kRight);
  // Another head while four townspeople wait to load: the frame loads the
  // first of them and builds the preview again behind the other three.
  Crowd(4);
  Frame(kConfirm);
  ASSERT_EQ(Model(), kBase + 13);
  EXPECT_EQ(Frame(kBack), 0);
  EXPECT_EQ(I32(ps::kTransition), 5);
  std::vector<std::int32_t> results;
  {
    CaptureOutput quiet;
    for (int k = 0; k < 5; ++k) results.push_back(Frame());
  }
  EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 1, 1, 1}));

  // A preview that never readies: backing out returns after ten seconds.
  PrepScreen_Dtor(hub_, 1);
  hub_ = 0;
  CharaModels_ResetForTest();
  Charas({kBase + 13});
  SetLook(kBase + 13);
  Start();
  ASSERT_FALSE(Ready());
  EXPECT_EQ(Frame(kBack), 0);
  int frames = 1;
  std::int32_t r = 0;
  {
    CaptureOutput quiet;
    while ((r = Frame()) == 0 && frames < 1000) ++frames;
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(frames, 10 * 30);
}

TEST_F(PrepScreenTest, ALookChangeWaitsForThePreviewNoLongerThanTheLimit) {
  SetLook(kBase);
  Start();
  Press(kDown);
  Press(kConfirm);
  ASSERT_EQ(I32(ps::kActive), 2);
  // The preview goes back to loading and never gets there.
  Guest_WriteI32(Preview() + chara::kReady, 0);
  PressAndRelease(kRight, [&] { return PrepScreen_Update(hub_); });
  Frame(kConfirm);
  EXPECT_EQ(I32(ps::kTransition), 4);
  EXPECT_EQ(Model(), kBase);
  for (int k = 0; k < 10 * 30 && I32(ps::kTransition) == 4; ++k) Frame();
  EXPECT_EQ(I32(ps::kTransition), 0);
  // Built again once: one preview, of the new look.
  EXPECT_EQ(Previews(), 1);
  EXPECT_EQ(Model(), kBase + 13);
}

TEST_F(PrepScreenTest, ASubScreenThatNeverLoadsIsAFailedOpen) {
  Start();
  for (int k = 0; k < 3; ++k) Press(kDown);
  const FadeState& fade = RenderEffect_Host().fade;
  EXPECT_EQ(fade.mode, 0);
  Frame(kConfirm);
  EXPECT_EQ(I32(ps::kTransition), 1);
  EXPECT_EQ(fade.covering, 1);  // a fade out was asked for
  EXPECT_EQ(fade.mode, 1);
  CaptureOutput quiet;
  int frames = 0;
  while (I32(ps::kTransition) != 3 && frames < 1000) {
    Frame();
    ++frames;
  }
  EXPECT_LE(frames, 32 + 10 * 30 + 1);
  EXPECT_EQ(I32(ps::kActive), 0);
  EXPECT_EQ(Guest_ReadU32(hub_ + ps::kStorage), 0u);
  EXPECT_EQ(fade.mode, 0);  // then a fade in
  EXPECT_EQ(Guest_ReadU32(kGuestLoadingFlag), 0u);
}

TEST(PrepScreenSequence, PressesCloseEnoughInOrderCompleteIt) {
  qmr::test::ResetGuestMemory();
  const std::int32_t sequence[] = {kSquare, kCircle, -1};
  for (int k = 0; k < 3; ++k) Guest_WriteI32(ps::kHiddenSequence + 4 * k, sequence[k]);
  struct Case {
    const char* what;
    std::vector<std::pair<std::int32_t, std::uint16_t>> presses;  // idle frames, buttons
    bool completes;
  };
  const std::vector<Case> cases = {
      {"in order, close", {{0, kSquare}, {6, kCircle}}, true},
      {"a gap of more than fps / 4", {{0, kSquare}, {8, kCircle}}, false},
      {"a wrong button between", {{0, kSquare}, {0, kUp}, {0, kCircle}}, false},
      {"restarted after a wrong button", {{0, kSquare}, {0, kUp}, {0, kSquare}, {0, kCircle}}, true},
  };
  for (const Case& c : cases) {
    std::int32_t position = 0, frames = 0;
    bool done = false;
    for (const auto& [idle, buttons] : c.presses) {
      for (int k = 0; k < idle; ++k) PrepScreen_StepSequence(position, frames, 0, 30);
      done = PrepScreen_StepSequence(position, frames, buttons, 30);
    }
    EXPECT_EQ(done, c.completes) << c.what;
  }
}

}  // namespace
