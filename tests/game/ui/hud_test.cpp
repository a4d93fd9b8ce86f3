// The heads-up display manager and its texts: slots, timing, fades, the
// arbiter, notices, the pickup prompt.
#include "game/ui/hud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/chara/item_db.h"
#include "game/flow/render_effect.h"
#include "game/world/drops.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/placement_file.h"
#include "support/recording_font.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace ht = hud_text;

// Guest address where Text lays out the test strings one after another.
constexpr GuestAddr kTexts = 0x300000;

// The only vtable entry given to the test objects. It passes the flag to Guest_EndDestroy and
// returns the result as a guest address.
GuestAddr ObjectDtor(GuestAddr o, std::int32_t flag) { return Guest_Addr(Guest_EndDestroy(Guest_Ptr(o), flag)); }

// Fixture for the HUD manager and its texts. It sets up a 10-kind object table, an object manager,
// an item database with a drops list, a player matrix and a HUD manager. Unlike the object tests,
// no sprite sheet is loaded until a test stores one.
class HudTest : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    HudImage_WriteAll();
    Guest_WriteU32(kGuestEffectManagerWord, 0x1600);
    font_.width = 1600;
    font_.height = 256;
    RenderEffect_Forget();
    // Kind 9 is a chest that goes to the item lists; every other kind is
    // money, never held back by full lists.
    std::vector<KindSpec> kinds(10, KindSpec{.name = "coin", .display_name = u"Coin", .b0 = 1});
    kinds[9] = {.name = "chest", .display_name = u"Chest", .item = 5};
    const std::vector<std::uint8_t> table = KindTable(kinds), list = PlacementList({});
    ObjectKinds_Forget();
    ObjectKinds_LoadFrom(table.data(), table.size(), list.data(), list.size());
    // Holds the list that Lying appends to and that Prompt searches.
    objects_ = Objects_Init(Guest_Addr(Guest_Alloc(objmgr::kSize)), 0);
    object_vtable_ = Guest_MakeVtable({GuestFn(&ObjectDtor)});
    db_ = Guest_Addr(Guest_Alloc(item_db::kSize));
    GList_Init(db_ + item_db::kDrops);
    model_ = Guest_Addr(Guest_Alloc(128));  // a sword model without parts
    std::memset(Guest_Ptr(model_), 0, 128);
    player_ = Player();
    hud_ = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
  }
  // Tears down in reverse: the HUD first, then drops, objects, kinds and screen effects.
  void TearDown() override {
    Hud_Clear(hud_);
    Drops_Clear(db_);
    Objects_Destroy(objects_, 1);
    ObjectKinds_Forget();
    RenderEffect_Forget();
    UiFrameTest::TearDown();
  }

  // The letterbox bars raised to `level` (of 30) by the screen effects.
  static void Letterbox(std::int32_t level) {
    // A level above 0 asks for the bars to rise and 0 asks for them to fall. The effect is then
    // stepped until its state equals the level.
    RenderEffect_Request(0, 8, level > 0 ? 1 : 0, 0);
    while (RenderEffect_GetState(0, 8) != level) RenderEffect_Step(0);
  }
  // An object of the kind and type lying in the map's object list at z in
  // front of the player, who stands at the origin facing +z.
  GuestAddr Lying(std::int32_t kind, std::int32_t type, float z) {
    const GuestAddr o = Guest_Addr(Guest_Alloc(0x1c0));
    // Writes 1.0 at every 20 bytes (floats 0, 5, 10, 15), the diagonal of a 4x4 float matrix at
    // the start of the object.
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(o + 20 * i, 1.0f);
    Guest_WriteF32(o + obj::kPosition + 8, z);
    Guest_WriteI16(o + obj::kKind, static_cast<std::int16_t>(kind));
    Guest_WriteI32(o + obj::kType, type);
    Guest_WriteU32(o + obj::kVtable, object_vtable_);
    // Appended at the end of the object list.
    GList_Insert(objects_ + objmgr::kList, GList_End(objects_ + objmgr::kList), o);
    return o;
  }
  // A sword named `name` dropped at z in front of the player.
  void DroppedSword(const std::u16string& name, float z) {
    const GuestAddr record = SwordRecord_Init(Guest_Addr(Guest_Alloc(kSwordRecordSize)));
    // The name is written into the record's first bytes.
    PutGuestText(record, name);
    const GuestAddr m = Player();
    // Float 14 of the matrix, the z of its last row, places the drop.
    Guest_WriteF32(m + 56, z);
    Drops_Add(db_, model_, record, m);
    // The record and the matrix are both released right after Drops_Add.
    SwordRecord_Dtor(record, 1);
    Guest_Free(Guest_Ptr(m));
  }
  // The player's matrix: at the origin facing +z.
  static GuestAddr Player() {
    const GuestAddr m = Guest_Addr(Guest_Alloc(64));
    std::memset(Guest_Ptr(m), 0, 64);
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(m + 20 * i, 1.0f);
    return m;
  }
  // Returns what the pickup update returns; the tests see 0 when the chest is first named and 1 in
  // the other cases.
  std::int32_t Prompt() { return Hud_UpdatePickupPrompt(hud_, objects_, player_, db_); }

  GuestAddr Text(const std::u16string& s) {
    // Each string takes 2*(length+1) bytes with its terminator; "first" uses 12. next_ moves past
    // it, so earlier texts stay intact.
    const GuestAddr at = PutGuestText(next_, s);
    next_ += 2 * static_cast<GuestAddr>(s.size() + 1);
    return at;
  }
  GuestAddr Slot(GuestAddr off) const { return Guest_ReadU32(hud_ + off); }
  // The shown string is the GString inside the text object at ht::kString.
  static std::u16string Shown(GuestAddr t) { return GuestText(GString_Data(t + ht::kString)); }
  static std::int32_t Field(GuestAddr t, GuestAddr off) { return Guest_ReadI32(t + off); }
  std::int32_t Listed() const { return Guest_ReadI32(hud_); }
  void Updates(int n) {
    for (int i = 0; i < n; ++i) Hud_Update(hud_);
  }

  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr objects_ = 0, object_vtable_ = 0, db_ = 0, model_ = 0, player_ = 0;
  GuestAddr hud_ = 0;
  GuestAddr next_ = kTexts;
};

TEST_F(HudTest, ClearIfAnyClearsOnlyAManagerThatIsThere) {
  CaptureOutput cap;
  // A null manager is skipped without printing anything.
  Hud_ClearIfAny(0);
  Guest_WriteU32(hud_ + hud::kTimed, 7);
  Hud_ClearIfAny(hud_);
  EXPECT_EQ(Guest_ReadI32(hud_ + hud::kTimed), 0);
  EXPECT_EQ(cap.out(), "");
}

TEST_F(HudTest, AnUntimedTextIsKeptATimedOneIsReplaced) {
  Hud_ShowText(hud_, Text(u"first"), 0);
  const GuestAddr t = Slot(hud::kText);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(Field(t + 0, hud::kActive), 1);
  EXPECT_EQ(Guest_ReadU32(t + hud::kVtable), ht::kVtable);
  // While an untimed text is shown, a second ShowText is ignored. kTimed reads -1 for untimed
  // text.
  Hud_ShowText(hud_, Text(u"second"), 0);
  EXPECT_EQ(Shown(t), u"first");
  EXPECT_EQ(Guest_ReadI32(hud_ + hud::kTimed), -1);
  EXPECT_EQ(rec_.sounds, std::vector<std::int32_t>{1});  // the appear sound, once

  Hud_HideText(hud_);
  EXPECT_EQ(Slot(hud::kText), 0u);
  // A timed text stores its count in kTimed and ignores a second timed call.
  Hud_ShowTextTimed(hud_, Text(u"timed"), 90, 0);
  const GuestAddr timed = Slot(hud::kText);
  EXPECT_EQ(Guest_ReadI32(hud_ + hud::kTimed), 90);
  Hud_ShowTextTimed(hud_, Text(u"ignored"), 10, 0);
  EXPECT_EQ(Shown(timed), u"timed");
  // An untimed text takes over the timed object in place and clears the count to -1.
  Hud_ShowText(hud_, Text(u"replaces"), 0);
  EXPECT_EQ(Slot(hud::kText), timed);
  EXPECT_EQ(Shown(timed), u"replaces");
  EXPECT_EQ(Guest_ReadI32(hud_ + hud::kTimed), -1);
}

TEST_F(HudTest, ATimedTextClosesWhenItsCountEnds) {
  Hud_ShowTextTimed(hud_, Text(u"timed"), 90, 0);
  const GuestAddr t = Slot(hud::kText);
  // Five updates fade the text fully in (step 0).
  Updates(5);
  EXPECT_EQ(Field(t, ht::kStep), 0);
  Updates(84);
  EXPECT_EQ(Slot(hud::kText), t);
  // The text closes on update 90 but stays listed, hidden, with kFrames at 5; six more updates
  // remove it.
  Updates(1);
  EXPECT_EQ(Slot(hud::kText), 0u);
  EXPECT_EQ(Field(t, ht::kMode), ht::kHidden);
  EXPECT_EQ(Field(t, ht::kFrames), 5);
  Updates(6);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(HudTest, AMessageOfSixtyFramesFadesInFadesOutAndHidesTheSlotTexts) {
  Hud_ShowText(hud_, Text(u"slot"), 0);
  const GuestAddr slot_text = Slot(hud::kText);
  Hud_AddMessage(hud_, Text(u"message"), 60, 0);
  // The word at hud+4 is the list's end node. Its link at +4 points to the last node, whose
  // payload is at +8.
  const GuestAddr node = Guest_ReadU32(hud_ + 4);  // the last listed
  const GuestAddr m = Guest_ReadU32(node + 8);
  ASSERT_NE(m, slot_text);
  std::vector<std::int32_t> steps;
  int fade_out_at = 0;
  int updates = 0;
  // Loops while both the slot text and the message are listed, capped at 100 updates.
  while (Listed() == 2 && updates < 100) {
    Hud_Update(hud_);
    ++updates;
    if (updates <= 5) steps.push_back(Field(m, ht::kStep));
    if (fade_out_at == 0 && Field(m, ht::kMode) == ht::kHidden) fade_out_at = updates;
    if (updates == 1) {
      EXPECT_EQ(Field(slot_text, ht::kMode), ht::kHidden);
    }
  }
  // The message fades in over the first five updates, with steps 4 down to 0. It starts hiding at
  // update 55 and is removed at update 61.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(fade_out_at, 55);  // six frames were left
  EXPECT_EQ(updates, 61);
  // With the message gone the slot text shows again.
  Hud_Update(hud_);
  EXPECT_EQ(Field(slot_text, ht::kMode), ht::kShowing);
}

TEST_F(HudTest, NoticesOfOneFrameStackUpwards) {
  // Three notices, each shown for -1 frames.
  for (int i = 0; i < 3; ++i) Hud_AddNotice(hud_, Text(u"notice"), -1, 0);
  Hud_Update(hud_);
  std::vector<std::int32_t> offsets;
  // Walks the list from the first node at hud+8, following each node's link at +4, until it
  // returns to the end node at hud+4.
  for (GuestAddr n = Guest_ReadU32(hud_ + 8); n != hud_ + 4; n = Guest_ReadU32(n + 4)) {
    const GuestAddr notice = Guest_ReadU32(n + 8);
    EXPECT_EQ(Field(notice, ht::kFrames), 29);
    offsets.push_back(Field(notice, ht::kNoticeOffset));
  }
  // Each notice sits 416 (256+160) above the one before, and the shared word at
  // hud::kNoticeStackWord ends at 3*416 = 1248.
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 256 + 160, 2 * (256 + 160)}));
  EXPECT_EQ(Guest_ReadI32(hud::kNoticeStackWord), 3 * (256 + 160));
}

TEST_F(HudTest, PickupPromptNamesWhatLiesInFront) {
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  // The pickup check reads item slots from the game state this word points to.
  Guest_WriteU32(kGuestGameStateWord, state);
  const GuestAddr object = Lying(9, 1, 1.0f);
  // A chest at z = 1 is named with kind 2 and the kind's display name.
  EXPECT_EQ(Prompt(), 0);
  EXPECT_EQ(Slot(hud::kNamedObject), object);
  const GuestAddr prompt = Slot(hud::kPrompt);
  ASSERT_NE(prompt, 0u);
  EXPECT_EQ(Field(prompt, ht::kKind), 2);
  EXPECT_EQ(Shown(prompt), u"Chest");
  // Full item slots: the same object is not named again; a new one is dimmed.
  for (int i = 1; ItemSlots_HasFree(state, 0) != 0 && i < 40; ++i) ItemSlots_Add(state, 0, i);
  EXPECT_EQ(Prompt(), 1);
  const GuestAddr other = Lying(9, 1, 0.5f);  // nearer: now in front
  // With the slots full, the nearer chest is still named but with kind 4, and the earlier prompt
  // is hidden.
  EXPECT_EQ(Prompt(), 1);
  EXPECT_EQ(Slot(hud::kNamedObject), other);
  EXPECT_EQ(Field(Slot(hud::kPrompt), ht::kKind), 4);
  EXPECT_EQ(Field(prompt, ht::kMode), ht::kHidden);  // the old prompt closes
  // A sword: kind 3 while fewer than three are carried.
  Objects_Clear(objects_);
  DroppedSword(u"Blade", 1.0f);
  EXPECT_EQ(Prompt(), 1);
  EXPECT_EQ(Field(Slot(hud::kPrompt), ht::kKind), 3);
  EXPECT_EQ(Shown(Slot(hud::kPrompt)), u"Blade");
  Drops_Clear(db_);
  // Once the drops are cleared, nothing lies in front and the prompt slot is emptied.
  EXPECT_EQ(Prompt(), 1);
  EXPECT_EQ(Slot(hud::kPrompt), 0u);
}

TEST_F(HudTest, ClosingThePromptFlashesItForTwelveFrames) {
  Lying(0, 1, 1.0f);
  Prompt();
  const GuestAddr prompt = Slot(hud::kPrompt);
  Updates(6);
  EXPECT_EQ(Hud_ClosePrompt(hud_), 1);
  EXPECT_EQ(Slot(hud::kPrompt), 0u);
  int flashing = 0;
  // Counts updates spent in the flashing mode; the cap of 30 stops the loop if the mode never
  // changes.
  for (int i = 0; i < 30 && Field(prompt, ht::kMode) == ht::kFlashing; ++i, ++flashing) Hud_Update(hud_);
  EXPECT_EQ(flashing, 13);  // twelve updates flash, the thirteenth ends it
  Updates(7);
  EXPECT_EQ(Listed(), 0);
  // With no prompt left, closing returns 0.
  EXPECT_EQ(Hud_ClosePrompt(hud_), 0);
}

TEST_F(HudTest, AMapNoteUnderTheLetterboxNeverFadesIn) {
  Letterbox(12);
  Hud_AddMessage(hud_, Text(u"note"), -1, 1);
  const GuestAddr m = Slot(hud::kMessage);
  // Under a 12-level letterbox a map note (last argument 1) starts hidden at step 0 and is dropped
  // on the first update.
  EXPECT_EQ(Field(m, ht::kMode), ht::kHidden);
  EXPECT_EQ(Field(m, ht::kStep), 0);
  Updates(1);  // gone without ever fading in
  EXPECT_EQ(Slot(hud::kMessage), 0u);
  EXPECT_EQ(Listed(), 0);
  // Kind 7 is stored as 0.
  Letterbox(0);
  Hud_ShowText(hud_, Text(u"seven"), 7);
  EXPECT_EQ(Field(Slot(hud::kText), ht::kKind), 0);
}

TEST_F(HudTest, DrawsOnlyWithTheSheetAndTheDeathScreenAlone) {
  Hud_ShowText(hud_, Text(u"text"), 0);
  // No sheet is stored yet, so the draw records nothing even though a text is showing.
  Updates(2);
  rec_.calls.clear();
  Hud_Draw(hud_);
  EXPECT_TRUE(rec_.calls.empty());
  Guest_WriteU32(hud_ + hud::kSprites, LoadHudSheet());
  Hud_Draw(hud_);
  EXPECT_FALSE(rec_.Of("Textured").empty());
  EXPECT_FALSE(rec_.Of("Prims").empty());
  bool text_drawn = false;
  for (const auto& c : font_.calls) text_drawn |= c.op == "DrawText" && c.text == u"text";
  EXPECT_TRUE(text_drawn);
  // A sheet without cell 44 draws no text boxes.
  Hud_Clear(hud_);
  EXPECT_EQ(Listed(), 0);
  EXPECT_EQ(Slot(hud::kSprites), 0u);
  // LoadHudSheet(40) loads the sheet without cell 44.
  Guest_WriteU32(hud_ + hud::kSprites, LoadHudSheet(40));
  Hud_ShowText(hud_, Text(u"text"), 0);
  rec_.calls.clear();
  Hud_Draw(hud_);
  EXPECT_TRUE(rec_.calls.empty());
}

// A shown text's shadow is drawn at the text alpha; a name that cannot be
// taken (kinds 4 and 5) dims only the text itself.
TEST_F(HudTest, DimmedNamesKeepAFullShadow) {
  struct Case {
    std::int32_t kind;
    std::uint32_t shadow, text;
  } cases[] = {{0, 0x80000000u, 0x80ACB2BEu}, {2, 0x80000000u, 0x80ACB2BEu},
               {4, 0x80000000u, 0x40ACB2BEu}, {5, 0x80000000u, 0x40ACB2BEu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Hud_Clear(hud_);
    Hud_ShowText(hud_, Text(u"name"), c.kind);
    Updates(5);  // fully faded in
    // The sheet is stored only after the fade, so the draw below shows the faded-in state.
    Guest_WriteU32(hud_ + hud::kSprites, LoadHudSheet());
    font_.calls.clear();
    Hud_Draw(hud_);
    std::vector<std::uint32_t> colours;
    for (const auto& call : font_.calls)
      if (call.op == "SetColor") colours.push_back(call.word);
    ASSERT_GE(colours.size(), 2u);
    EXPECT_EQ(colours[0], c.shadow);
    EXPECT_EQ(colours[1], c.text);
  }
}

TEST(HudFadeStep, TableOfSteps) {
  struct Case {
    HudFade in;
    std::int32_t kind;
    bool letterbox;
    HudFade out;
  } cases[] = {
      {{5, 0, -1, 0, true}, 0, false, {4, 0, -1, 0, true}},
      {{0, 0, 6, 0, true}, 0, false, {5, 1, 5, 0, true}},
      {{0, 1, 0, 0, true}, 0, false, {0, 1, 0, 0, false}},
      {{3, 2, 10, 0, true}, 0, false, {3, 2, 10, 7, true}},
      {{3, 2, 10, 18, true}, 0, false, {5, 1, 6, 19, true}},
      {{2, 0, -1, 0, true}, 1, true, {5, 1, 6, 0, true}},
      {{0, 1, -1, 0, true}, 1, true, {0, 1, -1, 0, true}},
  };
  for (const Case& c : cases) {
    // Each case steps one HudFade once with the given kind and letterbox flag and compares all
    // five fields. In the last case, kind 1 under the letterbox leaves the fade unchanged.
    const HudFade f = HudText_Step(c.in, c.kind, c.letterbox);
    EXPECT_EQ(f.step, c.out.step);
    EXPECT_EQ(f.mode, c.out.mode);
    EXPECT_EQ(f.frames, c.out.frames);
    EXPECT_EQ(f.flash, c.out.flash);
    EXPECT_EQ(f.stays, c.out.stays);
  }
}

}  // namespace
