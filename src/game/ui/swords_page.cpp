/*
 * Runs the carried-swords menu page, where the carried swords appear as cards on a turning
 * carousel whose angles and alphas come from a layout parameter file. The player turns the
 * carousel, opens a window on the front card to take that sword in hand, throw it away or ask for
 * its techniques, or applies an item to it. SwordsPage_Ctor allocates the card and slot arrays and
 * SwordsPage_Load builds one card per carried slot. SwordsPage_Update steps the load states
 * (pictures ready, layout read) until state 3, then hands the buttons to the handler chosen by
 * SetHandler. Results reach the owning menu as a code and argument through Result, and a
 * thrown-away sword leaves the game state on the following update through the pending slot.
 */
#include "game/ui/swords_page.h"

#include <algorithm>
#include <initializer_list>

#include "files/param_file.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/ui/image_bank.h"
#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/sword_card.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"

namespace sp = swords_page;
namespace mp = menu_page;
namespace cd = card;

namespace {

// Button masks tested against the pad's pressed word; up and down turn the carousel, confirm and
// back drive every handler, start closes the menu.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kConfirm = 0x40, kBack = 0x10, kStart = 0x800;
constexpr std::uint32_t kWindowDepth = 0xFFFFE6, kMarkDepth = 0xFFFFE6;
// Volume handed to every sound effect this page plays through Se.
constexpr std::int32_t kVolume = 0x3FFF;
// Turn progress from which a confirm pressed mid-turn is remembered and fired when the turn ends;
// an earlier press is dropped.
constexpr float kConfirmQueueFrom = 0.75f;
// Result codes the menu acts on.
constexpr std::int32_t kClose = 1, kLeave = 2, kDrop = 3, kTechniques = 4, kChosen = 6, kApplyOver = 8;
// Values of an item's kinds byte or nibbles: kind 8 teaches a technique, and kinds 6 and 7 pick
// flash 1 and flash 2 on the card after an apply.
constexpr std::int32_t kLearnKind = 8, kAttackKind = 6, kDefenceKind = 7;

// Thin guest-memory and sound helpers so the page logic below reads as plain reads and writes.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
std::int32_t Fps() { return I32(kGuestFrameRate); }

// The owning menu; FrameOf yields 0 without one, and the frame calls below receive that 0.
GuestAddr MenuOf(GuestAddr p) { return U32(p + mp::kMenu); }
GuestAddr FrameOf(GuestAddr p) { return MenuOf(p) != 0 ? menu::Menu{MenuOf(p)}.frame().get().addr() : 0; }
GuestAddr Windows(GuestAddr p) { return U32(p + sp::kWindows); }
GuestAddr State(GuestAddr p) { return U32(p + sp::kGameState); }

// Writes the result code and its argument into the owning menu; without a menu the result is lost.
void Result(GuestAddr p, std::int32_t code, std::int32_t argument = 0) {
  const GuestAddr m = MenuOf(p);
  if (m == 0) return;
  menu::Menu{m}.code() = code;
  menu::Menu{m}.argument() = argument;
}

// ---- Cards and slots ---------------------------------------------------------

std::int32_t Count(GuestAddr p) { return std::clamp(I32(p + sp::kCards + 4), 0, sp::kMaxCards); }
// The card array header holds capacity at +0, count at +4 and the data pointer at +8, as the
// constructor sets them; 0 means no array.
GuestAddr CardAt(GuestAddr p, std::int32_t i) {
  const GuestAddr cards = U32(p + sp::kCards + 8);
  return cards != 0 ? U32(cards + 4 * static_cast<GuestAddr>(i)) : 0;
}
// The slot array runs parallel to the cards: entry i is the carried slot (0..2) of card i, read as
// i16; -1 without the array.
std::int32_t SlotAt(GuestAddr p, std::int32_t i) {
  const GuestAddr slots = U32(p + sp::kSlots + 8);
  return slots != 0 ? Guest_ReadI16(slots + 2 * static_cast<GuestAddr>(i)) : -1;
}
// Keeps the three copies of the count equal: both array headers and the byte that kCountPtr points
// at, so every change of the card count must go through here.
void SetCount(GuestAddr p, std::int32_t n) {
  SetI32(p + sp::kCards + 4, n);
  SetI32(p + sp::kSlots + 4, n);
  Guest_WriteU8(p + sp::kCardCount, static_cast<std::uint8_t>(n));
}
// Front is the card-array index of the card resting at carousel position 0; InHandCard is the
// index of the card whose sword is in hand.
std::int32_t Front(GuestAddr p) { return Guest_ReadI16(p + sp::kFront); }
void SetFront(GuestAddr p, std::int32_t i) { Guest_WriteI16(p + sp::kFront, static_cast<std::int16_t>(i)); }
std::int32_t InHandCard(GuestAddr p) { return Guest_ReadI16(p + sp::kInHandCard); }
void SetInHandCard(GuestAddr p, std::int32_t i) { Guest_WriteI16(p + sp::kInHandCard, static_cast<std::int16_t>(i)); }
// The front card and its carried slot; 0 and -1 with no card.
GuestAddr FrontCard(GuestAddr p) { return Count(p) > 0 ? CardAt(p, Front(p)) : 0; }
// Front gives a card-array index, so the slot is looked up through the parallel slot array.
std::int32_t FrontSlot(GuestAddr p) { return Count(p) > 0 ? SlotAt(p, Front(p)) : -1; }

// The carousel's table entry for position `position` of `n` cards.
GuestAddr TableEntry(GuestAddr table, std::int32_t n, std::int32_t position) {
  // The tables hold three words per card count, one row for n = 1, 2 and 3; for example n = 3,
  // position 2 is word (2*3+2) = 8, byte 32. Valid only for n in 1..3 and position below n.
  return table + 4 * static_cast<GuestAddr>((n - 1) * 3 + position);
}
// The angles are stored as whole degrees and used as floats; Change and the wrap code below treat
// a full turn as 360.
float TargetAngle(GuestAddr p, std::int32_t n, std::int32_t position) {
  return static_cast<float>(I32(TableEntry(p + sp::kAngles, n, position)));
}
std::int32_t TargetAlpha(GuestAddr p, std::int32_t n, std::int32_t position) {
  return I32(TableEntry(p + sp::kAlphas, n, position));
}

// The card sets off from where its last move ended towards `position`.
void Retarget(GuestAddr p, GuestAddr c, std::int32_t n, std::int32_t position) {
  // The new start values are the previous targets, not the drawn angle, so each card is taken to
  // have reached its last target before moving on.
  Guest_WriteI16(c + cd::kOldPosition, Guest_ReadI16(c + cd::kPosition));
  Guest_WriteI16(c + cd::kPosition, static_cast<std::int16_t>(position));
  Guest_WriteF32(c + cd::kStartAngle, Guest_ReadF32(c + cd::kTargetAngle));
  SetI32(c + cd::kStartAlpha, I32(c + cd::kTargetAlpha));
  Guest_WriteF32(c + cd::kTargetAngle, TargetAngle(p, n, position));
  SetI32(c + cd::kTargetAlpha, TargetAlpha(p, n, position));
}
// Signed angle to travel before any wrapping; callers adjust it by 360 and store it as the card's
// angle change.
float Change(GuestAddr c) { return Guest_ReadF32(c + cd::kTargetAngle) - Guest_ReadF32(c + cd::kStartAngle); }

bool Turning(GuestAddr p) { return Guest_ReadU8(p + sp::kTurning) != 0; }

// ---- Sub-states and windows ------------------------------------------------------

void SetHandler(GuestAddr p, std::uint32_t address) {
  // The third word is the handler address that SwordsPage_Update switches on; the first two words
  // are always reset to 0 and -1 with it.
  SetI32(p + sp::kHandler, 0);
  SetI32(p + sp::kHandler + 4, -1);
  Guest_WriteU32(p + sp::kHandler + 8, address);
}
std::uint32_t Handler(GuestAddr p) { return U32(p + sp::kHandler + 8); }

// Closes through the window manager only when a window is open, then clears the word so a second
// close does nothing.
void CloseWindow(GuestAddr p) {
  if (const GuestAddr w = U32(p + sp::kWindow)) Window_Close(Windows(p), w);
  Guest_WriteU32(p + sp::kWindow, 0);
}

void FrameText(GuestAddr p, GuestAddr text) { Frame_SetText(FrameOf(p), text); }

// The captions and arrows of browsing: the field's choice, or the page's own.
void BrowseFrame(GuestAddr p) {
  // Choice 1 sets captions 1 and leaves the page arrows as they were; choice 0 shows the arrows
  // with captions 0; any other choice changes only the text.
  const GuestAddr f = FrameOf(p);
  FrameText(p, ui::MessageText(146));
  if (I32(p + sp::kChoice) == 1) {
    Frame_SetCaptions(f, 1);
  } else if (I32(p + sp::kChoice) == 0) {
    Frame_SetPageArrows(f, 1);
    Frame_SetCaptions(f, 0);
  }
}

// ---- Confirm on the front card ---------------------------------------------------

void ApplyItem(GuestAddr p) {
  // On failure the message that Item_ApplyToSword left in the bank's user word goes to the frame
  // and sound 7 plays; on success the card's texts are rebuilt to show the new values.
  const GuestAddr m = MenuOf(p);
  const GuestAddr bank = m != 0 ? U32(m + menu::kCatalogue) : 0;
  const std::int32_t item = I32(p + sp::kItem);
  const GuestAddr c = FrontCard(p);
  if (!Item_ApplyToSword(bank, item, FrontSlot(p), U32(p + sp::kItemDb))) {
    FrameText(p, bank != 0 ? U32(bank + image_bank::kUser) : 0);
    Se(7);
    return;
  }
  Card_BuildTexts(c);
  const GuestAddr entry = ImageBank_Get(bank, static_cast<std::uint32_t>(item));
  const std::uint8_t kinds = entry != 0 ? Guest_ReadU8(entry + item_entry::kKinds) : 0;
  const std::int32_t lo = kinds & 0xF, hi = kinds >> 4;
  // Both checks run in order, so an item with an attack and a defence nibble ends with flash 2.
  if (lo == kAttackKind || hi == kAttackKind) SetI32(c + cd::kFlash, 1);
  if (lo == kDefenceKind || hi == kDefenceKind) SetI32(c + cd::kFlash, 2);
  Se(lo == kLearnKind ? 39 : 27);
  // The applied item leaves the items page (page 1 of the menu) before the page waits in the
  // after-apply handler with its frame counter at zero.
  if (m != 0) ItemsPage_RemoveCurrent(menu::Menu{m}.page_of(1).get().addr());
  FrameText(p, U32(bank + image_bank::kUser));
  SetI32(p + sp::kSinceApply, 0);
  SetHandler(p, sp::kAfterApply);
}

void Confirm(GuestAddr p) {
  // A game state without a carried sword gives no card to act on.
  if (Count(p) == 0) {
    Se(7);
    return;
  }
  if (I32(p + sp::kApplying) == 1) {
    ApplyItem(p);
    return;
  }
  // Row k of the window maps to case k of FieldChoiceStep or SwordChoiceStep, so the two row
  // tables and those switches must stay in step.
  Se(1);
  const bool choice = I32(p + sp::kChoice) == 1;
  static constexpr std::int32_t kFieldRows[3] = {17, 145, 19}, kSwordRows[3] = {143, 144, 145};
  const std::int32_t* rows = choice ? kFieldRows : kSwordRows;
  GuestAddr texts[3] = {};
  for (std::int32_t k = 0; k < 3; ++k) texts[k] = ui::MessageText(rows[k]);
  // Only one window is open at a time: any earlier window is closed before the three-row window
  // replaces it.
  CloseWindow(p);
  Guest_WriteU32(p + sp::kWindow, Window_OpenRows(Windows(p), texts, 3, kWindowDepth, 2));
  SetHandler(p, choice ? sp::kFieldChoice : sp::kSwordChoice);
  const GuestAddr f = FrameOf(p);
  FrameText(p, ui::MessageText(142));
  Frame_SetCaptions(f, 3);
  Frame_SetPageArrows(f, 0);
}

// ---- Browse ----------------------------------------------------------------------

void BrowseStep(GuestAddr p, std::uint16_t buttons) {
  // Back is tested first and ends an apply without a sound; start is ignored while an item is
  // being applied.
  const bool applying = I32(p + sp::kApplying) == 1;
  if ((buttons & kBack) != 0) {
    if (applying) {
      Result(p, kApplyOver);
    } else {
      Result(p, kLeave);
      Se(7);
    }
    return;
  }
  if ((buttons & kStart) != 0 && !applying) {
    Result(p, kClose);
    return;
  }
  // Direction 1 is up and 2 is down; with a single card no turn starts at all.
  const std::int32_t direction = (buttons & kUp) != 0 ? 1 : (buttons & kDown) != 0 ? 2 : 0;
  if (direction != 0 && Count(p) > 1) {
    // During a turn only the first direction pressed is kept and runs when the current turn
    // completes; later presses are dropped.
    if (Turning(p)) {
      if (I32(p + sp::kQueuedTurn) == 0) SetI32(p + sp::kQueuedTurn, direction);
    } else {
      Carousel_Turn(p, direction);
      // A fresh turn starts from zero progress; a queued one keeps the leftover progress that
      // Carousel_Step hands it.
      Guest_WriteF32(p + sp::kProgress, 0.0f);
    }
  }
  if ((buttons & kConfirm) != 0) {
    if (!Turning(p)) {
      Confirm(p);
      return;
    }
    // Late in a turn a confirm waits for its end; earlier it is dropped.
    if (I32(p + sp::kQueuedTurn) == 0 && Guest_ReadF32(p + sp::kProgress) >= kConfirmQueueFrom)
      Guest_WriteU8(p + sp::kQueuedConfirm, 1);
  }
  // Fires the remembered confirm on the frame the turn ends; it is cleared first because Confirm
  // may change the handler.
  if (Guest_ReadU8(p + sp::kQueuedConfirm) != 0 && !Turning(p)) {
    Guest_WriteU8(p + sp::kQueuedConfirm, 0);
    Confirm(p);
  }
}

// ---- The sword choice window -----------------------------------------------------

void PutInHand(GuestAddr p) {
  // Whether the player may change swords is the answer of the world's list
  // (the field names it once a frame); the context's word only says that
  // there is a player and is never followed.
  const GuestAddr list = U32(kGuestLineTestCharaList);
  // A game state without a player skips this check entirely.
  if (U32(p + sp::kPlayer) != 0 && list != 0 && CharaList_CanPlayerChangeSword(list) == 0) {
    SwordsPage_ShowMessage(p, 322);
    return;
  }
  const std::int32_t slot = FrontSlot(p);
  // Taking the sword already in hand only shows message 147.
  if (slot == Guest_ReadU8(p + sp::kChosen)) {
    SwordsPage_ShowMessage(p, 147);
    return;
  }
  // The earlier in-hand card loses its mark only when its index is still inside the card array.
  if (InHandCard(p) >= 0 && InHandCard(p) < Count(p)) Card_ClearMark(CardAt(p, InHandCard(p)));
  const GuestAddr c = FrontCard(p);
  Card_StartAnimation(c);
  // Records the new in-hand slot and card before returning to browsing, then shows the sword's
  // stage on the frame.
  Guest_WriteU8(p + sp::kChosen, static_cast<std::uint8_t>(slot));
  SetInHandCard(p, Front(p));
  SwordsPage_Browse(p);
  Frame_SetStageCount(FrameOf(p), SwordRecord{U32(c + cd::kRecord)}.stage());
  Se(5);
  Se(27);
}

void DropFront(GuestAddr p) {
  Se(5);
  // Refusals in order: no world gives message 150, the last carried sword 148, the sword in hand
  // 149.
  if (Guest_ReadU8(p + sp::kNoWorld) != 0) {
    SwordsPage_ShowMessage(p, 150);
    return;
  }
  const std::int32_t n = Count(p);
  if (n < 2) {
    SwordsPage_ShowMessage(p, 148);
    return;
  }
  const std::int32_t slot = FrontSlot(p);
  if (slot == Guest_ReadU8(p + sp::kChosen)) {
    SwordsPage_ShowMessage(p, 149);
    return;
  }
  const std::int32_t gone = Front(p);
  Card_Delete(CardAt(p, gone));
  // Shifts both parallel arrays one entry left over the removed card so cards and slots stay
  // paired.
  const GuestAddr cards = U32(p + sp::kCards + 8), slots = U32(p + sp::kSlots + 8);
  for (std::int32_t i = gone; i + 1 < n; ++i) {
    Guest_WriteU32(cards + 4 * static_cast<GuestAddr>(i), CardAt(p, i + 1));
    Guest_WriteI16(slots + 2 * static_cast<GuestAddr>(i), static_cast<std::int16_t>(SlotAt(p, i + 1)));
  }
  const std::int32_t left = n - 1;
  SetCount(p, left);
  // An in-hand card after the removed one moves down one index with the shift.
  if (InHandCard(p) > gone) SetInHandCard(p, InHandCard(p) - 1);
  // The card after the removed one becomes the front; for example n = 3, gone = 2 gives left = 2
  // and front 0, wrapping to the first card.
  SetFront(p, gone % left);
  for (std::int32_t i = 0; i < left; ++i) {
    const GuestAddr c = CardAt(p, (Front(p) + i) % left);
    Retarget(p, c, left, i);
    // The shorter way round: no card crosses the far side of the ellipse.
    float change = Change(c);
    if (change > 180.0f) change -= 360.0f;
    if (change < -180.0f) change += 360.0f;
    Guest_WriteF32(c + cd::kAngleChange, change);
  }
  // The remaining cards glide to their new places as an ordinary turn, from zero progress.
  Guest_WriteU8(p + sp::kTurning, 1);
  Guest_WriteF32(p + sp::kProgress, 0.0f);
  // The game state keeps the sword until the next SwordsPage_Update removes the pending slot; the
  // menu gets the record address, records base plus kSize times the slot.
  SetI32(p + sp::kPendingSlot, slot);
  Result(p, kDrop, static_cast<std::int32_t>(U32(p + sp::kRecords) + SwordRecord::kSize * static_cast<GuestAddr>(slot)));
  SwordsPage_Browse(p);
}

// The windows' common keys: back returns to browsing; the row a confirm
// chose, -1 for none.
std::int32_t ChosenRow(GuestAddr p, std::uint16_t buttons) {
  // Back leaves the window for browsing and reports no row, so the callers' default case does
  // nothing.
  if ((buttons & kBack) != 0) {
    SwordsPage_Browse(p);
    Se(7);
    return -1;
  }
  const GuestAddr w = U32(p + sp::kWindow);
  // The cursor row is reported only on confirm and only while a window is open.
  return (buttons & kConfirm) != 0 && w != 0 ? Window_GetCursor(Windows(p), w) : -1;
}

void SwordChoiceStep(GuestAddr p, std::uint16_t buttons) {
  // Row 0 takes the sword in hand, row 1 throws it away, row 2 asks the menu for its techniques
  // with the carried slot as argument.
  switch (ChosenRow(p, buttons)) {
    case 0:
      PutInHand(p);
      break;
    case 1:
      DropFront(p);
      break;
    case 2:
      Se(5);
      Result(p, kTechniques, FrontSlot(p));
      SwordsPage_Browse(p);
      break;
    default:
      break;
  }
}

void FieldChoiceStep(GuestAddr p, std::uint16_t buttons) {
  switch (ChosenRow(p, buttons)) {
    case 0:
      Se(5);
      // Choosing reports the slot and closes the window but keeps this handler; with no window
      // only back acts until the menu responds.
      Result(p, kChosen, FrontSlot(p));
      CloseWindow(p);
      break;
    case 1:
      Se(5);
      Result(p, kTechniques, FrontSlot(p));
      SwordsPage_Browse(p);
      break;
    case 2:
      Se(7);
      SwordsPage_Browse(p);
      break;
    default:
      break;
  }
}

void AfterApplyStep(GuestAddr p, std::uint16_t buttons) {
  const GuestAddr c = FrontCard(p);
  const bool flashing = c != 0 && I32(c + cd::kFlash) != 0;
  // Counts frames since the apply; the wait ends on back unless the card is still flashing, or
  // after fps*55/30 frames, 110 at 60 fps and 55 at 30 fps.
  const std::int32_t since = I32(p + sp::kSinceApply) + 1;
  SetI32(p + sp::kSinceApply, since);
  if (((buttons & kBack) != 0 && !flashing) || since >= Fps() * 55 / 30) Result(p, kApplyOver);
}

// ---- The carousel's layout -------------------------------------------------------

// Takes `n` words into `out` when all of them remain.
bool TakeWords(GuestAddr file, GuestAddr out, std::int32_t n) {
  // Checks that 4*n bytes remain before taking any word, so a short file leaves `out` untouched.
  if (file == 0 || ParamFile{file}.result_left() < 4 * n) return false;
  for (std::int32_t k = 0; k < n; ++k) {
    std::uint32_t w = 0;
    if (!ParamFile_TakeWord(file, &w)) return false;
    Guest_WriteU32(out + 4 * static_cast<GuestAddr>(k), w);
  }
  return true;
}

void ReadLayout(GuestAddr p) {
  const GuestAddr resources = U32(kGuestMenuResourcesWord);
  const GuestAddr file = resources != 0 ? U32(resources + menu_resources::kSwordsLayout) : 0;
  // Rewinds the file's result to its start, so every read of the layout begins at its first word.
  if (file != 0) {
    ParamFile{file}.result_cursor() = ParamFile{file}.result().get();
    ParamFile{file}.result_left() = ParamFile{file}.result_size().get();
  }
  TakeWords(file, p + sp::kCentre, 2);
  TakeWords(file, p + sp::kRadii, 2);
  // Twelve words follow the centre and radii; any word the file lacks stays 0.
  std::int32_t b[12] = {};
  for (std::int32_t& v : b) {
    std::uint32_t w = 0;
    if (file != 0 && ParamFile_TakeWord(file, &w)) v = static_cast<std::int32_t>(w);
  }
  // Clears all nine words of both tables, including the unused ones, before filling the triangle.
  for (GuestAddr k = 0; k < 9; ++k) {
    SetI32(p + sp::kAngles + 4 * k, 0);
    SetI32(p + sp::kAlphas + 4 * k, 0);
  }
  // One card: b0; two: b1, b2; three: b3..b5; the alphas likewise from b6.
  const std::int32_t firsts[3] = {0, 1, 3};
  // For example n = 3 fills angle words 6, 7, 8 from b3..b5 and alpha words 6, 7, 8 from b9..b11;
  // word 5 (n = 2, position 2) stays 0.
  for (std::int32_t n = 1; n <= 3; ++n) {
    for (std::int32_t i = 0; i < n; ++i) {
      SetI32(TableEntry(p + sp::kAngles, n, i), b[firsts[n - 1] + i]);
      SetI32(TableEntry(p + sp::kAlphas, n, i), b[6 + firsts[n - 1] + i]);
    }
  }
  TakeWords(file, p + sp::kUpperMark, 2);
  TakeWords(file, p + sp::kLowerMark, 2);
}

// Whether every card's picture is ready. A picture whose request fails
// counts as none, so the carousel goes on without it.
bool PicturesReady(GuestAddr p) {
  bool ready = true;
  for (std::int32_t i = 0; i < Count(p); ++i) {
    const GuestAddr entry = U32(CardAt(p, i) + cd::kPicture);
    // A null picture entry or one whose request fails is skipped, so it never holds up the
    // carousel.
    if (entry == 0 || !SpritePicture_Request(entry, U32(entry + 4))) continue;
    if (!SwordPicture_IsReady(entry)) ready = false;
  }
  return ready;
}

void DrawMark(GuestAddr sprites, GuestAddr at, bool turning_this_way, std::uint32_t flags) {
  // Mark positions are multiplied by 16 in 64 bits before the screen conversion; the cast to 32
  // bits wraps any overflow.
  const std::int64_t x = std::int64_t{I32(at)} * 16, y = std::int64_t{I32(at + 4)} * 16;
  const auto sx = [](std::int64_t v) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(v), -1); };
  const auto sy = [](std::int64_t v) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(v), -1); };
  // Cell 0 is drawn 32 units down and right of the mark, then cell 1, or cell 2 while the carousel
  // turns this mark's way, at the mark itself.
  Sprite_DrawCellAt(sprites, 0, flags, sx(x + 32), sy(y + 32), kMarkDepth, -1, -1, 0x80808080);
  Sprite_DrawCellAt(sprites, turning_this_way ? 2 : 1, flags, sx(x), sy(y), kMarkDepth, -1, -1, 0x80808080);
}

}  // namespace

// ---- The page's methods ----------------------------------------------------------

GuestAddr SwordsPage_Ctor(GuestAddr p, GuestAddr m, GuestAddr context, std::uint8_t no_world, std::int32_t choice) {
  // A null page gives 0 without writing anything.
  if (p == 0) return 0;
  Guest_WriteU32(p + mp::kMenu, m);
  Guest_WriteU32(p + mp::kVtable, sp::kVtableWord);
  Guest_WriteU32(p + sp::kClassWord, sp::kClassWordValue);
  CardLayout_Read(p + sp::kLayout);
  Guest_WriteU32(p + sp::kDisplay, U32(kGuestDisplayWord));
  Guest_WriteU32(p + sp::kPads, Pad_GetManager());
  Guest_WriteU32(p + sp::kWindows, U32(kGuestWindowManagerWord));
  Guest_WriteU32(p + sp::kGameState, U32(kGuestGameStateWord));
  // -1 means no thrown-away slot is waiting for removal from the game state.
  SetI32(p + sp::kPendingSlot, -1);
  Guest_WriteU8(p + sp::kNoWorld, no_world);
  SetI32(p + sp::kChoice, choice);
  // Without a context the records, item database and player words are all 0; the records base is
  // written to both kCarried and kRecords.
  const GuestAddr records = context != 0 ? MenuContext{context}.carried().get().addr() : 0;
  Guest_WriteU32(p + sp::kCarried, records);
  Guest_WriteU32(p + sp::kRecords, records);
  Guest_WriteU32(p + sp::kItemDb, context != 0 ? MenuContext{context}.item_db().get().addr() : 0);
  Guest_WriteU32(p + sp::kPlayer, context != 0 ? MenuContext{context}.player().get().addr() : 0);
  Guest_WriteU32(p + sp::kCountPtr, p + sp::kCardCount);
  // Both arrays get capacity kMaxCards: four-byte card pointers and two-byte slot numbers.
  for (const auto& [array, size] : {std::pair{sp::kCards, 4u}, std::pair{sp::kSlots, 2u}}) {
    SetI32(p + array, sp::kMaxCards);
    Guest_WriteU32(p + array + 8, Guest_Addr(Host_Malloc(size * sp::kMaxCards)));
  }
  // The page starts in the browse handler before any card exists.
  SetHandler(p, sp::kBrowse);
  return p;
}

GuestAddr SwordsPage_Dtor(GuestAddr p, std::int32_t flag) {
  if (p == 0) return 0;
  // Cards are deleted before the arrays that hold them are freed, and the count is zeroed so no
  // later read walks the freed memory.
  CloseWindow(p);
  for (std::int32_t i = 0; i < Count(p); ++i)
    if (const GuestAddr c = CardAt(p, i)) Card_Delete(c);
  SetCount(p, 0);
  for (const GuestAddr array : {sp::kCards, sp::kSlots}) {
    Host_Free(Guest_Ptr(U32(p + array + 8)));
    Guest_WriteU32(p + array + 8, 0);
  }
  CardLayout_Free(p + sp::kLayout);
  // Restores the base page vtable before the shared destruction step, which receives the caller's
  // flag.
  Guest_WriteU32(p + mp::kVtable, mp::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(p), flag));
}

bool SwordsPage_Load(GuestAddr p) {
  const GuestAddr state = State(p);
  // Without a game state the current slot is -1, stored in the u8 fields as 255, which matches no
  // slot.
  const std::int32_t current = state != 0 ? CarriedSwords_GetCurrent(state) : -1;
  Guest_WriteU8(p + sp::kChosen, static_cast<std::uint8_t>(current));
  Guest_WriteU8(p + sp::kInHandAtLoad, static_cast<std::uint8_t>(current));
  const GuestAddr cards = U32(p + sp::kCards + 8), slots = U32(p + sp::kSlots + 8);
  std::int32_t n = 0;
  // Only slots whose carried-order entry is not -1 get a card; a card that cannot be created is
  // skipped, so the card count may be lower than the carried count.
  for (std::int32_t slot = 0; state != 0 && cards != 0 && slots != 0 && slot < 3; ++slot) {
    if (GameState{state}.carried_order()[static_cast<std::uint32_t>(slot)] == -1) continue;
    const GuestAddr record = U32(p + sp::kRecords) + SwordRecord::kSize * static_cast<GuestAddr>(slot);
    const GuestAddr c = Card_New(p + sp::kLayout, record, cd::kVtableWord);
    if (c == 0) continue;
    Guest_WriteU32(c + cd::kCarousel, p + sp::kCarousel);
    Card_BuildTexts(c);
    Guest_WriteU32(cards + 4 * static_cast<GuestAddr>(n), c);
    Guest_WriteI16(slots + 2 * static_cast<GuestAddr>(n), static_cast<std::int16_t>(slot));
    if (slot == current) SetInHandCard(p, n);
    ++n;
  }
  SetCount(p, n);
  // State 1 waits for the card pictures; Carousel_Step advances the page from there.
  SetI32(p + sp::kState, 1);
  return true;
}

void SwordsPage_Enter(GuestAddr p) {
  const std::int32_t n = Count(p);
  for (std::int32_t i = 0; i < n; ++i) {
    // Positions are handed out starting from the in-hand card, so it rests at the front; with no
    // cards the loop never runs and the modulo is never taken.
    const GuestAddr c = CardAt(p, (InHandCard(p) + i) % n);
    Guest_WriteI16(c + cd::kPosition, static_cast<std::int16_t>(i));
    Guest_WriteI16(c + cd::kOldPosition, static_cast<std::int16_t>(i));
    // Start and target are equal and the change is zero, so placing at progress 0 puts every card
    // at rest immediately.
    Guest_WriteF32(c + cd::kTargetAngle, TargetAngle(p, n, i));
    Guest_WriteF32(c + cd::kStartAngle, TargetAngle(p, n, i));
    Guest_WriteF32(c + cd::kAngleChange, 0.0f);
    SetI32(c + cd::kTargetAlpha, TargetAlpha(p, n, i));
    SetI32(c + cd::kStartAlpha, TargetAlpha(p, n, i));
    Card_Place(c, 0.0f);
    if (i == 0) Guest_WriteU8(c + cd::kInHand, 1);
  }
  // The front card is the in-hand card, and any turn or queued input left from before is dropped.
  SetFront(p, InHandCard(p));
  Guest_WriteU8(p + sp::kTurning, 0);
  Guest_WriteF32(p + sp::kProgress, 0.0f);
  SetI32(p + sp::kQueuedTurn, 0);
  Guest_WriteU8(p + sp::kQueuedConfirm, 0);
  // An apply belongs to the slide that brought its item: entering the page
  // any other way must not apply the same item again.
  SetI32(p + sp::kApplying, 0);
  SwordsPage_Browse(p);
}

void SwordsPage_Browse(GuestAddr p) {
  CloseWindow(p);
  SetHandler(p, sp::kBrowse);
  BrowseFrame(p);
}

void SwordsPage_BeginApply(GuestAddr p, std::int32_t item) {
  if (p == 0) return;
  SetI32(p + sp::kItem, item);
  SetI32(p + sp::kApplying, 1);
  // Browse sets captions for browsing; the arrow and caption changes for applying must come after
  // it or they would be overwritten.
  SwordsPage_Browse(p);
  const GuestAddr f = FrameOf(p);
  Frame_SetPageArrows(f, 0);
  Frame_SetCaptions(f, 2);
}

// The message box handler returns to browsing on back or confirm.
void SwordsPage_ShowMessage(GuestAddr p, std::int32_t message) {
  CloseWindow(p);
  FrameText(p, ui::MessageText(1));
  Guest_WriteU32(p + sp::kWindow,
                 Window_OpenMessage(Windows(p), 0, 0, kWindowDepth, 2, 0, 0, ui::MessageText(message), 0));
  SetHandler(p, sp::kMessageBox);
}

void Carousel_Turn(GuestAddr p, std::int32_t direction) {
  const std::int32_t n = Count(p);
  if (n == 0) return;
  // Up moves the front one card forward; down moves it back, n-1 being -1 modulo n.
  const std::int32_t step = direction == 1 ? 1 : n - 1;
  SetFront(p, (Front(p) + step) % n);
  Guest_WriteU8(p + sp::kTurning, 1);
  SetI32(p + sp::kDirection, direction);
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr c = CardAt(p, i);
    // Up moves each card one position back and down one forward; for example n = 3 up sends
    // position 0 to 2 and position 1 to 0.
    const std::int32_t position = (Guest_ReadI16(c + cd::kPosition) + (direction == 1 ? n - 1 : 1)) % n;
    Retarget(p, c, n, position);
    // Up turns the cards one way round the ellipse, down the other.
    float change = Change(c);
    // Example: turning up with start 30 and target 90 gives +60, which becomes -300 so the card
    // keeps the up direction.
    if (direction == 1 && change > 0) change -= 360.0f;
    if (direction == 2 && change < 0) change += 360.0f;
    Guest_WriteF32(c + cd::kAngleChange, change);
  }
  Se(26);
}

void Carousel_Step(GuestAddr p) {
  // Each load state takes one frame: 1 waits for pictures, 2 reads the layout, and only 3 moves
  // and places the cards.
  switch (I32(p + sp::kState)) {
    case 1:
      if (PicturesReady(p)) SetI32(p + sp::kState, 2);
      return;
    case 2:
      ReadLayout(p);
      SetI32(p + sp::kState, 3);
      return;
    case 3:
      break;
    default:
      return;
  }
  const std::int32_t n = Count(p);
  for (std::int32_t i = 0; i < n; ++i) Card_Step(CardAt(p, i));
  float progress = Guest_ReadF32(p + sp::kProgress);
  if (Turning(p)) {
    const bool queued = I32(p + sp::kQueuedTurn) != 0;
    const CarouselAdvance a = Carousel_Advance(progress, queued, Fps());
    progress = a.progress;
    // A queued turn starts at once and keeps the leftover progress as its starting point.
    if (a.move == CarouselMove::kNextTurn) {
      Carousel_Turn(p, I32(p + sp::kQueuedTurn));
      SetI32(p + sp::kQueuedTurn, 0);
    } else if (a.move == CarouselMove::kEnded) {
      // A turn that ends rests its cards on their targets.
      Guest_WriteU8(p + sp::kTurning, 0);
      SetI32(p + sp::kDirection, 0);
      SetI32(p + sp::kQueuedTurn, 0);
      progress = 1.0f;
    }
    Guest_WriteF32(p + sp::kProgress, progress);
  }
  // Cards are placed every frame, turning or not, from the stored progress, which is 1 once a turn
  // has ended.
  for (std::int32_t i = 0; i < n; ++i) Card_Place(CardAt(p, i), progress);
}

void SwordsPage_Update(GuestAddr p) {
  // Until state 3 only the load steps run; the ready flag is set on the frame state 3 is reached.
  if (I32(p + sp::kState) != 3) {
    Carousel_Step(p);
    if (I32(p + sp::kState) == 3) Guest_WriteI16(p + mp::kReady, 1);
    return;
  }
  Guest_WriteI16(p + mp::kReady, 1);
  // Removes the sword thrown away on the previous update from the game state, once, before the
  // carousel steps.
  if (const std::int32_t slot = I32(p + sp::kPendingSlot); slot != -1) {
    if (State(p) != 0) CarriedSwords_Remove(State(p), slot);
    SetI32(p + sp::kPendingSlot, -1);
  }
  Carousel_Step(p);
  const GuestAddr m = MenuOf(p);
  // While the menu slides no input is read.
  if (m != 0 && I32(m + menu::kSlide) != 0) return;
  const std::uint32_t pads = U32(p + sp::kPads);
  const std::uint16_t pressed = Pad_GetPressed(pads, 0);
  // Browsing and the after-apply wait also take stick presses; the windows and message box take
  // only the pad buttons.
  const std::uint16_t with_stick = pressed | Pad_GetStickPressed(pads, 0);
  switch (Handler(p)) {
    case sp::kBrowse:
      BrowseStep(p, with_stick);
      break;
    case sp::kSwordChoice:
      SwordChoiceStep(p, pressed);
      break;
    case sp::kFieldChoice:
      FieldChoiceStep(p, pressed);
      break;
    case sp::kMessageBox:
      if ((pressed & (kBack | kConfirm)) != 0) {
        SwordsPage_Browse(p);
        Se(7);
      }
      break;
    case sp::kAfterApply:
      AfterApplyStep(p, with_stick);
      break;
    default:
      break;
  }
}

void SwordsPage_Draw(GuestAddr p) {
  // Nothing is drawn before the page is ready and its layout is read.
  if (Guest_ReadI16(p + mp::kReady) == 0 || I32(p + sp::kState) != 3) return;
  const std::int32_t n = Count(p);
  // All bodies are drawn before any picture, so every picture lies above every card body.
  for (std::int32_t i = 0; i < n; ++i) Card_DrawBody(CardAt(p, i));
  for (std::int32_t i = 0; i < n; ++i) Card_DrawPicture(CardAt(p, i));
  // One card has nowhere to turn: no marks.
  if (n < 2) return;
  const GuestAddr resources = U32(kGuestMenuResourcesWord);
  const GuestAddr marks = resources != 0 ? U32(resources + menu_resources::kMarks) : 0;
  if (marks == 0) return;
  // Only while a turn runs does the mark for its direction get the highlighted cell; the lower
  // mark is drawn flipped vertically.
  const std::int32_t direction = Turning(p) ? I32(p + sp::kDirection) : 0;
  DrawMark(marks, p + sp::kUpperMark, direction == 1, 0);
  DrawMark(marks, p + sp::kLowerMark, direction == 2, cell_draw::kFlipY);
}

// ---- An item on a sword ----------------------------------------------------------

bool Item_ApplyToSword(GuestAddr bank, std::int32_t item, std::int32_t slot, GuestAddr db) {
  // Only an item found in the bank with its usable byte set to 1 can go onto a sword, and only
  // onto a carried slot 0..2.
  const GuestAddr entry = item >= 0 ? ImageBank_Get(bank, static_cast<std::uint32_t>(item)) : 0;
  if (entry == 0 || Guest_ReadU8(entry + item_entry::kUsable) != 1) return false;
  const GuestAddr state = U32(kGuestGameStateWord);
  if (state == 0 || slot < 0 || slot > 2) return false;
  // The user word is cleared first, so whatever the apply leaves there is this apply's message.
  Guest_WriteU32(bank + image_bank::kUser, 0);
  const SwordRecord sword = GameState{state}.carried_sword(static_cast<std::uint32_t>(slot));
  const GuestAddr w = sword.addr();
  const std::uint8_t kinds = Guest_ReadU8(entry + item_entry::kKinds);
  const std::int32_t first = Guest_ReadI16(entry + item_entry::kAmount1);
  // The learn case compares the whole kinds byte, so a learn nibble paired with another kind does
  // not teach a technique.
  if (kinds == kLearnKind) {
    const std::int32_t line = ItemDb_LearnRandomTechnique(db, w, first);
    if (line < 0) {
      Guest_WriteU32(bank + image_bank::kUser, ui::MessageText(item_effect::kNoTechniqueMessage));
      return false;
    }
    const TechniqueList list{ItemDb_GetTechniqueList(db, sword.kind())};
    std::int32_t unlock = -1;
    if (list && line < list.count() && list.entries()) {
      const std::int32_t t = list.entry(static_cast<std::uint32_t>(line)).unlock();
      // The unlocked technique is reported only when its flag index is in range and that flag
      // holds 2; otherwise -1 goes to the text.
      if (t >= 0 && t < SwordRecord::kTechFlagCount && sword.tech_flags()[static_cast<std::uint32_t>(t)] == 2)
        unlock = t;
    }
    Guest_WriteU32(bank + image_bank::kUser, Tech_BuildText(U32(kTechObjectWord), w, slot, line, unlock));
    return true;
  }
  // A nibble of 0 is no effect: it neither succeeds nor lets the item go.
  bool used = false;
  const std::int32_t lo = kinds & 0xF, hi = kinds >> 4;
  // Each nonzero nibble is applied with its own amount, and either succeeding counts the item as
  // used once.
  if (lo != 0 && Item_ApplyEffect(bank, lo, first, state, 0, w)) used = true;
  if (hi != 0 && Item_ApplyEffect(bank, hi, Guest_ReadI16(entry + item_entry::kAmount2), state, 0, w)) used = true;
  if (used) {
    Item_CountUse(state, item);
    Guest_WriteU32(bank + image_bank::kUser, U32(entry + item_entry::kUsedText));
    return true;
  }
  // A message that a failed effect already left in the user word is kept; the no-effect text is
  // used only when none was left.
  if (U32(bank + image_bank::kUser) == 0)
    Guest_WriteU32(bank + image_bank::kUser, ui::MessageText(item_effect::kNoEffectMessage));
  return false;
}

// ---- The carousel's progress -------------------------------------------------------

CarouselAdvance Carousel_Advance(float progress, bool queued, std::int32_t fps) {
  // Without a frame rate the turn ends at once, resting at progress 1.
  if (fps <= 0) return {1.0f, CarouselMove::kEnded};
  const float rate = static_cast<float>(fps);
  // An ease-out towards 1, or 2 when a turn is queued, capped at 3.6/fps; at 60 fps from progress
  // 0 the step is min(0.06, 0.15) = 0.06, and at progress 0.9 it is 0.015.
  const float step = std::min(3.6f / rate, 9.0f / rate * ((queued ? 2.0f : 1.0f) - progress));
  // A step of 0.005 or less ends the turn; at 60 fps without a queue that happens once progress
  // passes about 0.967. The negated test also ends on a NaN step.
  if (!(step > 0.005f)) return {1.0f, CarouselMove::kEnded};
  const float p = progress + step;
  if (p < 1.0f) return {p, CarouselMove::kTurning};
  // Passing 1 carries the overshoot into a queued turn; without one the turn ends and
  // Carousel_Step sets progress to 1.
  return {p - 1.0f, queued ? CarouselMove::kNextTurn : CarouselMove::kEnded};
}

namespace {
// Binds each guest function address to its native page method, so guest calls to those addresses
// run the code above.
const GuestRegistrar kRegistrations{{
    {sp::kDtorAddress, GUEST_FN(SwordsPage_Dtor)},
    {sp::kLoadAddress, GUEST_FN(SwordsPage_Load)},
    {sp::kEnterAddress, GUEST_FN(SwordsPage_Enter)},
    {sp::kDrawAddress, GUEST_FN(SwordsPage_Draw)},
    {sp::kUpdateAddress, GUEST_FN(SwordsPage_Update)},
}};
}  // namespace
