/*
 * Runs a three-page sword storage screen: a menu (page 1), the carried swords shown as cards on a
 * slot table (page 2), and a paged list of stored swords (page 3). SwordStorage_Ctor zeroes and
 * fills the screen record, and SwordStorage_Open requests sprite set A. SwordStorage_Update then
 * drives SwordStorage_Load through states 1 to 5 while set B and the layout parameter file arrive.
 * From state 5 on, Update sends pad input to the shown page through UpdatePage, or, while kTarget
 * names another page, advances a cross-fade and swaps kPage when it ends. SwordStorage_Draw paints
 * both pages with complementary alphas. All shared state lives in the guest screen record:
 * windows, cards, row and tab fade records and cursors; outcomes go back to the caller as
 * SwordStorageResult pairs.
 */
#include "game/ui/sword_storage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/param_file.h"
#include "game/chara/item_db.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/sprite_group.h"
#include "game/ui/sword_card.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace ss = sword_storage;
namespace sc = storage_card;

namespace {

// kDepth is the depth used by every sprite, fill, text and card drawn here; message windows open
// at kMessageDepth instead.
constexpr std::uint32_t kDepth = 0xFFFF82, kMessageDepth = 0xFFFFE6;
// Text colours without an alpha byte. The menu draws the cursor entry's label in kLight and the
// rest in kDark; list rows use kDark on lit rows; tabs use kLight when lit.
constexpr std::uint32_t kLight = 0xACB2BE, kDark = 0x212121;
// Pad bit masks, tested against the bits returned by Pad_GetPressed and the stick queries.
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kFlip = 0x80;
// Every sound effect on this screen plays at this one volume through Se.
constexpr std::int32_t kVolume = 0x3FFF;
// Each list page shows kRowsShown rows, so stored sword n sits on page n / 10 at row n % 10 (see
// Chosen). No more than kMaxCards carried cards exist at once, and CardCount clamps to it.
constexpr std::int32_t kRowsShown = 10, kMaxCards = 3;
// Tab records: +8 label, +12 state (0 off, 2 fading in, 4 on, 1 fading out), +16 frames.
constexpr GuestAddr kTabLabel = 8, kTabState = 12, kTabFrames = 16, kTabClass = 20;
// Row highlight records: +0 state (0 off, 1 fading in, 4 on, 2 fading out), +4 frames.
constexpr GuestAddr kRowState = 0, kRowFrames = 4;
// The slot table: four positions, then fade frames, shade alpha and move frames.
constexpr GuestAddr kTableFade = 32, kTableShade = 36, kTableMove = 40;

// Thin wrappers over guest memory so the record accesses below stay short; each call goes straight
// to guest memory, so values are never cached between calls.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
// The game's frame rate, read fresh each call; every frame-count length derived from it follows a
// rate change at once.
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
// The game state, window manager and font objects are looked up through their guest words each
// time rather than held.
GuestAddr State() { return U32(kGuestGameStateWord); }
GuestAddr Windows() { return U32(kGuestWindowManagerWord); }
GuestAddr FontObject() { return U32(kGuestFontWord); }
// Frames of the cross-fade and of the tab fades at the game's rate.
std::int32_t SwitchLength() { return Fps() * 15 / 30; }
// Both lengths scale a 30-frame base to the current rate with integer division; at a rate of 60
// the switch lasts 30 frames and a tab fade 14.
std::int32_t TabLength() { return Fps() * 7 / 30; }

// Layout pixels from the top-left corner (y down) to screen positions.
std::int32_t ScreenX(std::int64_t x) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * x), -1); }
// Each layout value is multiplied by 16 before the GS conversion, so one layout pixel equals 16 of
// the units Gs_ScreenX and Gs_ScreenY take.
std::int32_t ScreenY(std::int64_t y) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(16 * y), -1); }

// Maps a 0..1 fade to a GS alpha byte where 1.0 gives 128 (0x80). For example, 0.5 gives 64, and
// anything above about 1.99 clamps to 255.
std::uint32_t Alpha(float a) { return static_cast<std::uint32_t>(std::clamp(ui::Trunc(128 * a), 0, 255)); }
// Replaces the top byte of a 24-bit colour with the alpha; WithAlpha(kLight, 64) is 0x40ACB2BE.
std::uint32_t WithAlpha(std::uint32_t colour, std::uint32_t alpha) { return alpha << 24 | (colour & 0xFFFFFF); }

// ---- The game state ------------------------------------------------------------

GuestAddr CarriedRecord(std::int32_t slot) {
  // Record address of carried slot 0..2 in the current game state.
  return GameState{State()}.carried_sword(static_cast<std::uint32_t>(slot)).addr();
}
GuestAddr StoredRecord(std::int32_t n) {
  return GameState{State()}.stored_sword(static_cast<std::uint32_t>(n)).addr();
}
// Carried slots are empty when their carried_order entry is -1; this counts the other entries
// among the three.
std::int32_t CarriedCount() {
  std::int32_t n = 0;
  for (GuestAddr slot = 0; slot < 3; ++slot)
    if (GameState{State()}.carried_order()[static_cast<std::uint32_t>(slot)] != -1) ++n;
  return n;
}
std::int32_t StoredCount() {
  // Clamped to 0..kStoredSwordsMax, so loops over stored records stay within the record table even
  // if the game state holds a larger count.
  return std::clamp<std::int32_t>(GameState{State()}.stored_count(), 0, kStoredSwordsMax);
}
std::int32_t Capacity() {
  return std::clamp<std::int32_t>(GameState{State()}.stored_capacity(), 0, kStoredSwordsMax);
}

// ---- Windows -------------------------------------------------------------------

struct WindowSpec {
  // Rows and caption are message ids. A caption of -1 means no caption, and the other fields
  // default to zero.
  std::vector<std::int32_t> rows;
  std::int32_t caption = -1;
  std::int32_t y = 0, half_width = 0, half_height = 0, band = 0, cursor = 0;
};

// Builds a temporary window descriptor, opens the window from it, then frees the descriptor's row
// text array and the descriptor itself, so the descriptor only lives for this call. Returns 0 if
// the descriptor cannot be made; otherwise it returns whatever Window_Open gives. Depth and a
// priority of 2 are the same for every window opened here.
GuestAddr OpenWindow(const WindowSpec& spec) {
  const GuestAddr desc = WindowDesc_New().addr();
  if (desc == 0) return 0;
  SetI32(desc + window_desc::kY, spec.y);
  SetI32(desc + window_desc::kHalfWidth, spec.half_width);
  SetI32(desc + window_desc::kHalfHeight, spec.half_height);
  Guest_WriteU32(desc + window_desc::kDepth, kDepth);
  if (spec.caption >= 0) Guest_WriteU32(desc + window_desc::kCaption, ui::MessageText(spec.caption));
  for (const std::int32_t m : spec.rows)
    GArray_PushInt(WindowDesc{desc}.rows(), static_cast<std::int32_t>(ui::MessageText(m)));
  SetI32(desc + window_desc::kBand, spec.band);
  SetI32(desc + window_desc::kCursor, spec.cursor);
  SetI32(desc + window_desc::kPriority, 2);
  const GuestAddr w = Window_Open(Windows(), desc);
  if (const auto rows = WindowDesc{desc}.row_texts().get()) Guest_Free(Guest_Ptr(rows.addr()));
  Guest_Free(Guest_Ptr(desc));
  return w;
}
// Opens a one-text message window at kMessageDepth; callers keep the returned window in one of the
// screen's window words.
GuestAddr OpenMessage(std::int32_t message) {
  return Window_OpenMessage(Windows(), 0, 0, kMessageDepth, 2, 0, 0, ui::MessageText(message), 0);
}
// Closes the window held in a word, if any, and always zeroes the word, so a second call on the
// same word does nothing.
void CloseWindowAt(GuestAddr word) {
  if (const GuestAddr w = U32(word)) Window_Close(Windows(), w);
  Guest_WriteU32(word, 0);
}
// The window's row; it is closed.
std::int32_t TakeRow(GuestAddr word) {
  const GuestAddr w = U32(word);
  // With no window open, the row reads as -1, which every caller treats as no choice.
  const std::int32_t row = w != 0 ? Window_GetCursor(Windows(), w) : -1;
  CloseWindowAt(word);
  return row;
}

// ---- Drawing helpers -------------------------------------------------------------

void Sprite(GuestAddr sprites, std::int32_t index, std::int64_t x, std::int64_t y, std::uint32_t alpha) {
  // Does nothing for a null sprite set. The vertex colour is mid grey 0x808080 with the given
  // alpha, so only the alpha changes between calls.
  if (sprites == 0) return;
  hal::gs::SpriteSet_Draw(sprites, index, ScreenX(x), ScreenY(y), kDepth, WithAlpha(0x808080, alpha));
}
void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t colour) {
  // Corners are given in layout pixels and converted like every other position here.
  ui::DrawRect(ScreenX(x0), ScreenY(y0), ScreenX(x1), ScreenY(y1), kDepth, colour);
}

enum class Align { kStart, kCentre, kCentreUnscaled };
// A null text draws nothing. The font colour is set before each draw because the font object is
// shared, and `scale` only affects the kCentre mode.
void Text(GuestAddr text, std::int64_t x, std::int64_t y, std::uint32_t colour, Align align, float scale = 1.0f) {
  if (text == 0) return;
  const GuestAddr font = FontObject();
  Font_SetColor(font, colour);
  switch (align) {
    case Align::kStart: Font_DrawTextUnscaled(font, text, ScreenX(x), ScreenY(y), kDepth); break;
    case Align::kCentre: Font_DrawTextCentered(font, text, ScreenX(x), ScreenY(y), kDepth, scale, 0.0f); break;
    case Align::kCentreUnscaled: Font_DrawTextCenteredUnscaled(font, text, ScreenX(x), ScreenY(y), kDepth); break;
  }
}
void Text(const std::u16string& text, std::int64_t x, std::int64_t y, std::uint32_t colour, float scale) {
  // The guest scratch buffer is sized for the text plus one more UTF-16 code unit, and the text is
  // always drawn centred. If the buffer cannot be had, nothing is drawn.
  ui::GuestScratch buffer(static_cast<std::uint32_t>(2 * (text.size() + 1)));
  if (buffer.at() == 0) return;
  std::memcpy(Guest_Ptr(buffer.at()), text.data(), 2 * text.size());
  Text(buffer.at(), x, y, colour, Align::kCentre, scale);
}

// ---- Cards -----------------------------------------------------------------------

GuestAddr CardAt(GuestAddr s, std::int32_t i) { return U32(U32(s + ss::kCards) + 4 * static_cast<GuestAddr>(i)); }
std::int32_t SlotAt(GuestAddr s, std::int32_t i) {
  return Guest_ReadI16(U32(s + ss::kSlots) + 2 * static_cast<GuestAddr>(i));
}
void SetCard(GuestAddr s, std::int32_t i, GuestAddr card, std::int32_t slot) {
  Guest_WriteU32(U32(s + ss::kCards) + 4 * static_cast<GuestAddr>(i), card);
  Guest_WriteI16(U32(s + ss::kSlots) + 2 * static_cast<GuestAddr>(i), static_cast<std::int16_t>(slot));
}
// Clamped to 0..3, so a corrupt count cannot walk past the three-entry arrays.
std::int32_t CardCount(GuestAddr s) { return std::clamp(I32(s + ss::kCardCount), 0, kMaxCards); }
void SetCardCount(GuestAddr s, std::int32_t n) {
  // The card count, the slot count and the carried-cards byte always receive the same value here
  // and must stay equal.
  SetI32(s + ss::kCardCount, n);
  SetI32(s + ss::kSlotCount, n);
  Guest_WriteU8(s + ss::kCarriedCards, static_cast<std::uint8_t>(n));
}
// Sets a card's selected flag and fade mode and restarts its fade counter. In
// SwordStorage_PlaceCard, mode 1 takes the card's alpha from the table shade down to 0, mode 2
// takes it from 0 up to the shade, and mode 0 holds it at the shade.
void Fade(GuestAddr card, std::int32_t selected, std::int32_t fade) {
  SetI32(card + sc::kSelected, selected);
  SetI32(card + sc::kFade, fade);
  SetI32(card + sc::kFadeFrames, 0);
}
// Deletes each non-null card and sets the count to 0; the two arrays stay allocated for reuse.
void DeleteCards(GuestAddr s) {
  for (std::int32_t i = 0; i < CardCount(s); ++i)
    if (const GuestAddr c = CardAt(s, i)) Card_Delete(c);
  SetCardCount(s, 0);
}
// Same pattern as CloseWindowAt, for a card held in a word.
void DeleteAt(GuestAddr word) {
  if (const GuestAddr c = U32(word)) Card_Delete(c);
  Guest_WriteU32(word, 0);
}

// ---- Page switches ---------------------------------------------------------------

void SwitchTo(GuestAddr s, std::int32_t page) {
  SetI32(s + ss::kTarget, page);
  SetI32(s + ss::kSwitchFrames, 0);
  Guest_WriteU8(s + ss::kHold, 0);
}

GuestAddr RowRecord(GuestAddr s, std::int32_t row) { return s + ss::kRows + ss::kRowSize * static_cast<GuestAddr>(row); }
// Out-of-range rows are ignored. Any new state restarts the row's frame counter, which StepList
// advances for states 1 and 2.
void SetRow(GuestAddr s, std::int32_t row, std::int32_t state) {
  if (row < 0 || row >= kRowsShown) return;
  SetI32(RowRecord(s, row) + kRowState, state);
  SetI32(RowRecord(s, row) + kRowFrames, 0);
}
// Callers pass a tab's current frame count back in when reversing its fade, so the fade turns
// around from where it stands instead of jumping.
void SetTab(GuestAddr tab, std::int32_t state, std::int32_t frames) {
  SetI32(tab + kTabState, state);
  SetI32(tab + kTabFrames, frames);
}
// Tab cursor 0 selects kTabs[0] (the page tab, set in the constructor) and 1 selects kTabs[1] (the
// sort tab); the & 1 keeps the index to those two.
GuestAddr CursorTab(GuestAddr s) { return U32(s + ss::kTabs + 4 * static_cast<GuestAddr>(I32(s + ss::kTabCursor) & 1)); }

// Shows each arrow only where another page exists. With a capacity of 25, the last page is 2, so
// page 0 shows only the right arrow and page 2 only the left one. The caption is message 212 plus
// the page.
void ShowPage(GuestAddr s, std::int32_t page) {
  SetI32(s + ss::kListPage, page);
  Guest_WriteU8(s + ss::kLeftArrow, page > 0 ? 1 : 0);
  Guest_WriteU8(s + ss::kRightArrow, page < SwordStorage_LastPage(Capacity()) ? 1 : 0);
  Guest_WriteU32(s + ss::kCaption, ui::MessageText(212 + page));
}
// One page back (-1) or forward (+1) within the storage; true when it turned.
bool TurnPage(GuestAddr s, std::int32_t direction) {
  // The page only changes, and the sound only plays, when the new page is within 0..last page.
  const std::int32_t page = I32(s + ss::kListPage) + direction;
  if (page < 0 || page > SwordStorage_LastPage(Capacity())) return false;
  ShowPage(s, page);
  Se(2);
  return true;
}

// Called on entering the list page. It selects the page tab fully lit (state 4 at full frames),
// turns the sort tab and all rows off, resets cursors and page to 0, and takes the column set from
// the game state.
void ResetList(GuestAddr s) {
  SetI32(s + ss::kListState, 1);
  SetI32(s + ss::kRowCursor, 0);
  SetI32(s + ss::kTabCursor, 0);
  SetI32(s + ss::kListPage, 0);
  Guest_WriteU32(s + ss::kCaption, ui::MessageText(212));
  Guest_WriteU8(s + ss::kRightArrow, 1);
  Guest_WriteU8(s + ss::kLeftArrow, 0);
  SetTab(s + ss::kPageTab, 4, TabLength());
  SetTab(s + ss::kSortTab, 0, 0);
  for (std::int32_t r = 0; r < kRowsShown; ++r) SetRow(s, r, 0);
  SetI32(s + ss::kColumnSet, GameState{State()}.storage_columns() != 0 ? 1 : 0);
}

// Sets the carried state to 1 even when the arrays are absent. It then rebuilds the cards in slot
// order, compacting empty slots, so filled slots 0 and 2 become cards 0 and 1. A card whose
// Card_New fails is skipped, so n can be below CarriedCount. Each card points at the screen's slot
// table, which SwordStorage_PlaceCard reads.
void RebuildCards(GuestAddr s) {
  SetI32(s + ss::kCarriedState, 1);
  if (U32(s + ss::kCards) == 0 || U32(s + ss::kSlots) == 0) return;
  DeleteCards(s);
  const GuestAddr state = State();
  std::int32_t n = 0;
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    if (GameState{state}.carried_order()[static_cast<std::uint32_t>(slot)] == -1) continue;
    const GuestAddr card = Card_New(s + ss::kCardLayout, CarriedRecord(slot), ss::kCarriedCardClass);
    if (card == 0) continue;
    Guest_WriteU32(card + sc::kSlotTable, s + ss::kSlotTable);
    Card_BuildTexts(card);
    SetCard(s, n++, card, slot);
  }
  SetCardCount(s, n);
  // The current carried slot is saved twice: kSlotInHand changes as the player picks, and
  // kSlotAtEntry keeps the value from entry.
  const std::int32_t current = CarriedSwords_GetCurrent(state);
  Guest_WriteU8(s + ss::kSlotInHand, static_cast<std::uint8_t>(current));
  Guest_WriteU8(s + ss::kSlotAtEntry, static_cast<std::uint8_t>(current));
  SetI32(s + ss::kCursorCard, 0);
  SetI32(s + ss::kInHandCard, 0);
  // The cursor and in-hand marks both go to the card showing the current slot. If no card shows
  // it, both stay at card 0 and no card gets kInHand.
  for (std::int32_t i = 0; i < n; ++i) {
    if (SlotAt(s, i) != current) continue;
    SetI32(s + ss::kCursorCard, i);
    SetI32(s + ss::kInHandCard, i);
    Guest_WriteU8(CardAt(s, i) + card::kInHand, 1);
  }
  // Every card starts at rest (from equals to equals its index, no move frames). The cursor card
  // starts in fade mode 1 and the others in mode 0.
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr c = CardAt(s, i);
    const bool cursor = i == I32(s + ss::kCursorCard);
    Fade(c, cursor ? 1 : 0, cursor ? 1 : 0);
    SetI32(c + sc::kFrom, i);
    SetI32(c + sc::kTo, i);
    SetI32(c + sc::kMoveFrames, 0);
  }
}

// ---- Page 1: the menu ------------------------------------------------------------

void SetMenuCursor(GuestAddr s, std::int32_t cursor) {
  // Highlight values here are 0 or 1, and DrawMenu lights an entry by 1 minus its value. The old
  // entry gets 1 (dark) and the new one 0 (lit), with no fade between them; picking the same entry
  // again does nothing.
  const std::int32_t old = I32(s + ss::kMenuCursor);
  if (old == cursor) return;
  SetI32(s + ss::kHighlights + 4 * static_cast<GuestAddr>(old), 1);
  SetI32(s + ss::kHighlights + 4 * static_cast<GuestAddr>(cursor), 0);
  SetI32(s + ss::kMenuCursor, cursor);
}

// While `locked` (during a page switch), confirm and the message box are skipped, but back and
// cursor movement still act. An open message box takes only confirm or back, to close itself.
void UpdateMenu(GuestAddr s, SwordStorageResult& result, bool locked) {
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  if (!locked) {
    if (I32(s + ss::kMenuBoxOpen) != 0) {
      if ((pressed & (kConfirm | kBack)) != 0) {
        CloseWindowAt(s + ss::kMenuBox);
        SetI32(s + ss::kMenuBoxOpen, 0);
      }
      return;
    }
    if ((pressed & kConfirm) != 0) {
      // Entry 2 ends the screen with result {1, 0} unless no sword is carried, in which case
      // message 210 opens instead. Entry 1 switches to the list and entry 0 to the carried cards,
      // each resetting that page first.
      switch (I32(s + ss::kMenuCursor)) {
        case 2:
          if (CarriedCount() == 0) {
            Guest_WriteU32(s + ss::kMenuBox, OpenMessage(210));
            SetI32(s + ss::kMenuBoxOpen, 1);
          } else {
            Se(9);
            result = {1, 0};
          }
          return;
        case 1:
          Se(6);
          SwitchTo(s, 3);
          ResetList(s);
          return;
        default:
          Se(6);
          SwitchTo(s, 2);
          RebuildCards(s);
          return;
      }
    }
  }
  // Back does not leave; it moves the cursor to entry 2, so leaving takes a confirm on that entry.
  if ((pressed & kBack) != 0) {
    Se(7);
    SetMenuCursor(s, 2);
    return;
  }
  // The up and down repeat halves sit next to each other in the record. A repeat fires only when
  // the other direction is not held, so holding both does nothing. The cursor wraps between 0 and
  // 2.
  const GuestAddr up = s + ss::kMenuRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  const std::int32_t cursor = I32(s + ss::kMenuCursor);
  if (PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down)) {
    SetMenuCursor(s, cursor == 0 ? 2 : cursor - 1);
    Se(3);
  } else if (PadRepeatHalf{down}.fires() == 1 && !PadRepeat_IsHeld(up)) {
    SetMenuCursor(s, cursor == 2 ? 0 : cursor + 1);
    Se(3);
  }
}

// ---- Page 2: the carried swords ----------------------------------------------------

void StepCards(GuestAddr s) {
  // A card removed by SwordStorage_RemoveCarried lingers in kLeaving for SwitchLength frames while
  // DrawCarried fades it, then it is deleted.
  if (const GuestAddr leaving = U32(s + ss::kLeaving)) {
    const std::int32_t frames = I32(s + ss::kLeavingFrames) + 1;
    SetI32(s + ss::kLeavingFrames, frames);
    if (frames >= SwitchLength()) DeleteAt(s + ss::kLeaving);
  }
  const GuestAddr table = s + ss::kSlotTable;
  for (std::int32_t i = 0; i < CardCount(s); ++i) {
    const GuestAddr c = CardAt(s, i);
    if (c == 0) continue;
    Card_Step(c);
    // A moving card counts frames until it passes the table's move length, then its from index is
    // set to its destination, which ends the move.
    if (I32(c + sc::kFrom) != I32(c + sc::kTo)) {
      const std::int32_t moved = I32(c + sc::kMoveFrames) + 1;
      SetI32(c + sc::kMoveFrames, moved);
      if (moved > I32(table + kTableMove)) SetI32(c + sc::kFrom, I32(c + sc::kTo));
    }
    // Fade frames stop at the table's fade length. Mode 2 then becomes mode 0, which holds the
    // same full shade, while mode 1 stays and keeps alpha at 0.
    if (I32(c + sc::kFadeFrames) < I32(table + kTableFade)) SetI32(c + sc::kFadeFrames, I32(c + sc::kFadeFrames) + 1);
    if (I32(c + sc::kFade) == 2 && I32(c + sc::kFadeFrames) >= I32(table + kTableFade)) SetI32(c + sc::kFade, 0);
  }
}

// Needs at least two cards and up or down pressed, and up wins when both are. The cursor wraps:
// with 3 cards and the cursor on 0, up gives (0 + 2) % 3 = 2. The old cursor card fades to the
// shade and the new one fades out of it.
void MoveCursorCard(GuestAddr s, std::uint16_t pressed) {
  const std::int32_t n = CardCount(s);
  if (n < 2 || (pressed & (kUp | kDown)) == 0) return;
  const std::int32_t old = I32(s + ss::kCursorCard);
  const std::int32_t cursor = (pressed & kUp) != 0 ? (old + n - 1) % n : (old + 1) % n;
  Fade(CardAt(s, old), 0, 2);
  Fade(CardAt(s, cursor), 1, 1);
  SetI32(s + ss::kCursorCard, cursor);
  Se(26);
}

// Writes the chosen in-hand slot back to the game state only when some sword is still carried,
// then closes any carried-page window.
void LeaveCarried(GuestAddr s) {
  SwitchTo(s, 1);
  if (CarriedCount() != 0) CarriedSwords_SetCurrent(State(), Guest_ReadU8(s + ss::kSlotInHand));
  CloseWindowAt(s + ss::kCarriedWindow);
}

// State 3 waits for confirm or back to close the message window and return to state 1.
void CarriedMessage(GuestAddr s, std::int32_t message) {
  Guest_WriteU32(s + ss::kCarriedWindow, OpenMessage(message));
  SetI32(s + ss::kCarriedState, 3);
}

// The action window's rows are 0..3. Any other row, including -1 for no window, only returns to
// state 1, without a sound.
void ChooseCarriedAction(GuestAddr s, SwordStorageResult& result) {
  const std::int32_t row = TakeRow(s + ss::kCarriedWindow);
  SetI32(s + ss::kCarriedState, 1);
  if (row < 0 || row > 3) return;
  Se(5);
  const std::int32_t cursor = I32(s + ss::kCursorCard);
  const GuestAddr c = CardAt(s, cursor);
  const std::int32_t slot = SlotAt(s, cursor);
  switch (row) {
    // Row 3 hands the carried record of the cursor card to the caller with result code 2.
    case 3: result = {2, CarriedRecord(slot)}; return;
    case 2:
      // Row 2 asks for confirmation with the cursor starting on row 1 of the two rows; state 4
      // handles the answer.
      Guest_WriteU32(s + ss::kCarriedWindow, OpenWindow({.rows = {15, 16}, .caption = 205, .half_width = 180,
                                                         .half_height = 110, .band = 100, .cursor = 1}));
      SetI32(s + ss::kCarriedState, 4);
      return;
    case 1:
      // Row 1 makes the cursor card's slot the one in hand. If it already is, message 147 opens;
      // otherwise the old in-hand card loses its mark and the new card's animation starts.
      if (slot == Guest_ReadU8(s + ss::kSlotInHand)) {
        CarriedMessage(s, 147);
        return;
      }
      if (const GuestAddr held = CardAt(s, I32(s + ss::kInHandCard))) Card_ClearMark(held);
      Card_StartAnimation(c);
      SetI32(s + ss::kInHandCard, cursor);
      Guest_WriteU8(s + ss::kSlotInHand, static_cast<std::uint8_t>(slot));
      Se(27);
      return;
    default:
      // Row 0 moves the sword into storage. If StoredSwords_Add returns 0, message 206 opens and
      // nothing else changes. Otherwise the card is removed, and the page is left when no sword
      // stays carried.
      if (StoredSwords_Add(State(), CarriedRecord(slot)) == 0) {
        CarriedMessage(s, 206);
        return;
      }
      if (SwordStorage_RemoveCarried(s) == 2) LeaveCarried(s);
      return;
  }
}

void UpdateCarried(GuestAddr s, SwordStorageResult& result, bool locked) {
  StepCards(s);
  const std::uint32_t pads = Pad_GetManager();
  // Stick presses count as button presses on this page.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  std::int32_t state = I32(s + ss::kCarriedState);
  // State 5 is the empty page: nothing to show. On confirm or back the state goes to 0. If the
  // switch is still running (kTarget non-zero), page and target swap and the hold is released, so
  // the switch heads back to the page it came from with its frame count kept.
  if (state == 5) {
    if ((pressed & (kConfirm | kBack)) == 0) return;
    SetI32(s + ss::kCarriedState, 0);
    if (I32(s + ss::kTarget) != 0) {
      const std::int32_t shown = I32(s + ss::kPage);
      SetI32(s + ss::kPage, I32(s + ss::kTarget));
      SetI32(s + ss::kTarget, shown);
      Guest_WriteU8(s + ss::kHold, 0);
    }
    return;
  }
  // While locked, a page entered with no cards goes to state 5 and sets kHold, which freezes the
  // switch counter. With cards, only cursor movement runs, in state 1.
  if (locked) {
    if (CardCount(s) == 0) {
      SetI32(s + ss::kCarriedState, 5);
      Guest_WriteU8(s + ss::kHold, 1);
    } else if (state == 1) {
      MoveCursorCard(s, pressed);
    }
    return;
  }
  switch (state) {
    case 1:
      if ((pressed & kConfirm) != 0) {
        Se(1);
        Guest_WriteU32(s + ss::kCarriedWindow, OpenWindow({.rows = {199, 200, 201, 203}}));
        SetI32(s + ss::kCarriedState, 2);
      } else if ((pressed & kBack) != 0) {
        Se(7);
        LeaveCarried(s);
      } else {
        MoveCursorCard(s, pressed);
      }
      return;
    case 2:
      if ((pressed & kConfirm) != 0) ChooseCarriedAction(s, result);
      return;
    case 4:
      if ((pressed & kConfirm) != 0) {
        // In the confirmation, row 1 declines. Row 0 opens message 209 when carried plus stored
        // swords number fewer than two; otherwise it removes the card and leaves the page if none
        // stay carried.
        const std::int32_t row = TakeRow(s + ss::kCarriedWindow);
        SetI32(s + ss::kCarriedState, 1);
        if (row == 1) {
          Se(7);
        } else if (row == 0) {
          Se(5);
          if (CarriedCount() + StoredCount() < 2)
            CarriedMessage(s, 209);
          else if (SwordStorage_RemoveCarried(s) == 2)
            LeaveCarried(s);
        }
      } else if ((pressed & kBack) != 0) {
        Se(7);
        CloseWindowAt(s + ss::kCarriedWindow);
        SetI32(s + ss::kCarriedState, 1);
      }
      return;
    case 3:
      if ((pressed & (kConfirm | kBack)) != 0) {
        CloseWindowAt(s + ss::kCarriedWindow);
        SetI32(s + ss::kCarriedState, 1);
      }
      return;
    // State 0 or any unknown state leaves the page, and sets 0 so the state is known when
    // RebuildCards runs next.
    default:
      SetI32(s + ss::kCarriedState, 0);
      LeaveCarried(s);
      return;
  }
}

// ---- Page 3: the storage list ------------------------------------------------------

void StepList(GuestAddr s) {
  // Tabs fading in (state 2) count up to TabLength and then become on (4); tabs fading out (1)
  // count down to 0 and then become off (0).
  const std::int32_t full = TabLength();
  for (const GuestAddr tab : {s + ss::kSortTab, s + ss::kPageTab}) {
    const std::int32_t frames = I32(tab + kTabFrames);
    if (I32(tab + kTabState) == 2) {
      SetI32(tab + kTabFrames, std::min(frames + 1, full));
      if (frames + 1 >= full) SetI32(tab + kTabState, 4);
    } else if (I32(tab + kTabState) == 1) {
      SetI32(tab + kTabFrames, std::max(frames - 1, 0));
      if (frames - 1 <= 0) SetI32(tab + kTabState, 0);
    }
  }
  const std::int32_t fade = I32(s + ss::kRowFade);
  // Rows fading in (1) or out (2) count frames until they pass kRowFade, then become on (4) or off
  // (0).
  for (std::int32_t r = 0; r < kRowsShown; ++r) {
    const GuestAddr row = RowRecord(s, r);
    const std::int32_t state = I32(row + kRowState);
    if (state != 1 && state != 2) continue;
    const std::int32_t frames = I32(row + kRowFrames) + 1;
    SetI32(row + kRowFrames, frames);
    if (frames > fade) SetI32(row + kRowState, state == 2 ? 0 : 4);
  }
  // The preview card brightens while the list is in state 4 or 32 (the action and confirm windows)
  // and dims otherwise. Its step is 1 / (rate * 8 / 30), so 16 frames to full at a rate of 60.
  // When brightness reaches 0, the card is deleted.
  const GuestAddr preview = U32(s + ss::kPreview);
  if (preview == 0) return;
  const std::int32_t list = I32(s + ss::kListState);
  const float step = 1.0f / static_cast<float>(std::max(1, Fps() * 8 / 30));
  float b = Guest_ReadF32(s + ss::kPreviewBrightness);
  b = list == 4 || list == 32 ? std::min(1.0f, b + step) : std::max(0.0f, b - step);
  Guest_WriteF32(s + ss::kPreviewBrightness, b);
  if (b <= 0.0f) DeleteAt(s + ss::kPreview);
}

// Stored sword index under the row cursor; page 2, row 3 gives 23.
std::int32_t Chosen(GuestAddr s) { return 10 * I32(s + ss::kListPage) + I32(s + ss::kRowCursor); }

// State 16 waits for confirm or back to close the message and return to row browsing.
void ListMessage(GuestAddr s, std::int32_t message) {
  Guest_WriteU32(s + ss::kListWindow, OpenMessage(message));
  SetI32(s + ss::kListState, 16);
}

// Takes stored sword n out of the storage (into the carried slots when
// `carry`), the cursor first stepping up from the last one.
void TakeFromStorage(GuestAddr s, std::int32_t n, bool carry) {
  // Whether the sword was the last stored one is taken before removal, because StoredCount drops
  // afterwards.
  const bool last = n == StoredCount() - 1;
  // A sword the carried slots refuse stays stored rather than vanish.
  if (carry && CarriedSwords_Add(State(), StoredRecord(n)) == 0) return;
  // Removing the last sword moves the cursor up first, possibly back a page, so it does not rest
  // past the end of the list.
  if (last) SwordStorage_StepCursorUp(s, true);
  StoredSwords_Remove(State(), n);
  // With swords left, browsing goes on in state 2. With none left, the list returns to tab
  // selection: the cursor row fades out and the page tab fades in from its current frames.
  if (StoredCount() > 0) {
    SetI32(s + ss::kListState, 2);
    return;
  }
  SetI32(s + ss::kListState, 1);
  SetRow(s, I32(s + ss::kRowCursor), 2);
  SetTab(s + ss::kPageTab, 2, I32(s + ss::kPageTab + kTabFrames));
}

// Moving past row 9 tries the next page and lands on row 0; if that fails it stays on 9. Moving
// above row 0 mirrors this. On a turn the old row fades out; otherwise it snaps off. The new row
// lights at once. No move means no sound, as for row 9 of the last page.
void MoveRow(GuestAddr s, std::int32_t direction) {
  const std::int32_t old = I32(s + ss::kRowCursor);
  std::int32_t row = old + direction;
  bool turned = false;
  if (row > kRowsShown - 1) {
    turned = TurnPage(s, 1);
    row = turned ? 0 : kRowsShown - 1;
  } else if (row < 0) {
    turned = TurnPage(s, -1);
    row = turned ? kRowsShown - 1 : 0;
  }
  if (row == old && !turned) return;
  SetRow(s, old, turned ? 2 : 0);
  SetI32(s + ss::kRowCursor, row);
  SetRow(s, row, 4);
  Se(26);
}

void Browse(GuestAddr s, SwordStorageResult&, std::uint16_t pressed) {
  // Confirm on an empty row only plays sound 7. Otherwise it opens the action window and replaces
  // the preview with a fresh card for that record, placed at kPreviewAt with brightness 0 for
  // StepList to raise. Unlike carried cards, it is given card::kVtableWord and no slot table.
  if ((pressed & kConfirm) != 0) {
    const std::int32_t n = Chosen(s);
    if (n >= StoredCount()) {
      Se(7);
      return;
    }
    Se(1);
    Guest_WriteU32(s + ss::kListWindow, OpenWindow({.rows = {202, 201, 203}}));
    DeleteAt(s + ss::kPreview);
    const GuestAddr card = Card_New(s + ss::kCardLayout, StoredRecord(n), card::kVtableWord);
    if (card != 0) {
      Card_BuildTexts(card);
      Guest_WriteU32(card + card::kDepth, kDepth);
      Guest_WriteU16(card + card::kX, static_cast<std::uint16_t>(ScreenX(I32(s + ss::kPreviewAt))));
      Guest_WriteU16(card + card::kY, static_cast<std::uint16_t>(ScreenY(I32(s + ss::kPreviewAt + 4))));
      Guest_WriteF32(card + card::kBrightness, 0.0f);
    }
    Guest_WriteU32(s + ss::kPreview, card);
    Guest_WriteF32(s + ss::kPreviewBrightness, 0.0f);
    SetI32(s + ss::kListState, 4);
    return;
  }
  // Back returns to tab selection: the cursor row fades out and the page tab fades in from its
  // current frames.
  if ((pressed & kBack) != 0) {
    SetI32(s + ss::kListState, 1);
    SetRow(s, I32(s + ss::kRowCursor), 2);
    SetTab(s + ss::kPageTab, 2, I32(s + ss::kPageTab + kTabFrames));
    return;
  }
  // A left or right that turns the page ends the frame's input; at either end of the pages it
  // falls through to the row moves.
  if ((pressed & kLeft) != 0 && TurnPage(s, -1)) return;
  if ((pressed & kRight) != 0 && TurnPage(s, 1)) return;
  const GuestAddr up = s + ss::kListRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  // Down is tested before up here, the reverse of the menu, and each needs the other half not
  // held.
  if (PadRepeatHalf{down}.fires() == 1 && !PadRepeat_IsHeld(up))
    MoveRow(s, 1);
  else if (PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down))
    MoveRow(s, -1);
}

// The row window's rows are 0..2, and anything else, such as -1, only returns to browsing. Row 2
// hands the stored record to the caller with code 2 and sets the preview brightness to 0 so it
// starts dark.
void ChooseRowAction(GuestAddr s, SwordStorageResult& result) {
  const std::int32_t row = TakeRow(s + ss::kListWindow);
  SetI32(s + ss::kListState, 2);
  if (row < 0 || row > 2) return;
  Se(5);
  const std::int32_t n = Chosen(s);
  switch (row) {
    case 2:
      Guest_WriteF32(s + ss::kPreviewBrightness, 0.0f);
      result = {2, StoredRecord(n)};
      return;
    case 1:
      Guest_WriteU32(s + ss::kListWindow,
                     OpenWindow({.rows = {15, 16}, .caption = 205, .y = -15, .half_width = 170, .half_height = 100,
                                 .band = 100, .cursor = 1}));
      SetI32(s + ss::kListState, 32);
      return;
    default: {
      // Row 0 carries the sword unless carried swords already reach kCarryLimit, which opens
      // message 207 when the limit is 2 and 208 otherwise. The index is checked against
      // StoredCount before the take.
      const std::int32_t limit = I32(s + ss::kCarryLimit);
      if (CarriedCount() >= limit)
        ListMessage(s, limit == 2 ? 207 : 208);
      else if (n < StoredCount())
        TakeFromStorage(s, n, true);
      return;
    }
  }
}

void UpdateList(GuestAddr s, SwordStorageResult& result, bool locked) {
  StepList(s);
  const std::uint32_t pads = Pad_GetManager();
  // Three press sets: `pressed` is buttons only, `tabs` adds stick presses, and `rows` adds the
  // stick held, so the row states act on a held stick as well.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0);
  const std::uint16_t tabs = pressed | Pad_GetStickPressed(pads, 0);
  const std::uint16_t rows = pressed | Pad_GetStickHeld(pads, 0);
  const std::int32_t state = I32(s + ss::kListState);
  // The flip button toggles between the two column sets while choosing tabs (state 1) or browsing
  // rows (state 2), and input handling then continues.
  if ((state == 1 || state == 2) && (pressed & kFlip) != 0) SetI32(s + ss::kColumnSet, I32(s + ss::kColumnSet) ^ 1);
  switch (state) {
    case 1: {
      // Confirm on the sort tab (cursor 1) opens the seven-row sort window in state 64. On the
      // page tab it enters row browsing with the cursor row fading in. Confirm and back are
      // skipped while locked.
      if (!locked && (tabs & kConfirm) != 0) {
        Se(6);
        if (I32(s + ss::kTabCursor) == 1) {
          Guest_WriteU32(s + ss::kListWindow,
                         OpenWindow({.rows = {222, 223, 224, 225, 226, 227, 228}, .half_width = 60}));
          SetI32(s + ss::kListState, 64);
        } else {
          SetI32(s + ss::kListState, 2);
          SetRow(s, I32(s + ss::kRowCursor), 1);
        }
        return;
      }
      if (!locked && (tabs & kBack) != 0) {
        // Leaving the list saves the column set to the game state, where ResetList reads it on the
        // next entry.
        Se(7);
        SwitchTo(s, 1);
        GameState{State()}.storage_columns() = static_cast<std::int16_t>(I32(s + ss::kColumnSet));
        return;
      }
      // Up or down swaps tabs: the selected tab fades out from its current frames and the other
      // fades in from its own.
      if ((tabs & (kUp | kDown)) != 0) {
        SetTab(CursorTab(s), 1, I32(CursorTab(s) + kTabFrames));
        SetI32(s + ss::kTabCursor, I32(s + ss::kTabCursor) ^ 1);
        SetTab(CursorTab(s), 2, I32(CursorTab(s) + kTabFrames));
        Se(3);
        return;
      }
      // Left and right turn pages only while the page tab is selected.
      if (I32(s + ss::kTabCursor) == 0) {
        if ((tabs & kLeft) != 0) TurnPage(s, -1);
        else if ((tabs & kRight) != 0) TurnPage(s, 1);
      }
      return;
    }
    case 2: Browse(s, result, rows); return;
    case 4:
      if ((rows & kConfirm) != 0) {
        ChooseRowAction(s, result);
      } else if ((rows & kBack) != 0) {
        Se(7);
        CloseWindowAt(s + ss::kListWindow);
        SetI32(s + ss::kListState, 2);
      }
      return;
    case 32:
      if ((pressed & kConfirm) != 0) {
        const std::int32_t row = TakeRow(s + ss::kListWindow);
        SetI32(s + ss::kListState, 2);
        if (row == 1) {
          Se(7);
        } else if (row == 0) {
          Se(5);
          // Row 0 removes the sword from storage without carrying it, unless carried plus stored
          // swords number fewer than two, which opens message 209 instead.
          if (CarriedCount() + StoredCount() < 2)
            ListMessage(s, 209);
          else if (Chosen(s) < StoredCount())
            TakeFromStorage(s, Chosen(s), false);
        }
      } else if ((pressed & kBack) != 0) {
        Se(7);
        CloseWindowAt(s + ss::kListWindow);
        SetI32(s + ss::kListState, 2);
      }
      return;
    case 16:
      if ((pressed & (kConfirm | kBack)) != 0) {
        CloseWindowAt(s + ss::kListWindow);
        SetI32(s + ss::kListState, 2);
      }
      return;
    case 64:
      if ((pressed & kConfirm) != 0) {
        Se(5);
        // The sort window's row is the sort order for ComesBefore; -1 or any order above 6 moves
        // nothing. Orders 1 to 3 switch to column set 0 and orders 4 to 6 to set 1, which hold the
        // sorted fields; order 0 keeps the current set.
        const std::int32_t order = TakeRow(s + ss::kListWindow);
        SetI32(s + ss::kListState, 1);
        StoredSwords_Sort(order);
        if (order >= 1 && order <= 3) SetI32(s + ss::kColumnSet, 0);
        if (order >= 4 && order <= 6) SetI32(s + ss::kColumnSet, 1);
      } else if ((pressed & kBack) != 0) {
        Se(7);
        CloseWindowAt(s + ss::kListWindow);
        SetI32(s + ss::kListState, 1);
      }
      return;
    // Any unknown list state falls back to tab selection.
    default: SetI32(s + ss::kListState, 1); return;
  }
}

void UpdatePage(GuestAddr s, std::int32_t page, SwordStorageResult& result, bool locked) {
  // Only pages 1 to 3 take input; any other page number does nothing.
  switch (page) {
    case 1: UpdateMenu(s, result, locked); break;
    case 2: UpdateCarried(s, result, locked); break;
    case 3: UpdateList(s, result, locked); break;
    default: break;
  }
}

// ---- Drawing the pages ----------------------------------------------------------------

void DrawBackdrop(GuestAddr s, std::int32_t page, float a) {
  // Each page has two backdrop alpha values at kBackdrop + 8 * (page - 1). A sprite is drawn only
  // when the low byte of its value is non-zero, at that value times `a`, so 128 at a fade of 0.5
  // draws at 64.
  const GuestAddr b = U32(s + ss::kSpritesB);
  const GuestAddr at = s + ss::kBackdrop + 8 * static_cast<GuestAddr>(page - 1);
  const std::int32_t alpha1 = I32(at), alpha2 = I32(at + 4);
  if ((alpha1 & 0xFF) != 0) Sprite(b, 1, 0, 0, static_cast<std::uint32_t>(std::clamp(ui::Trunc(a * static_cast<float>(alpha1)), 0, 255)));
  if ((alpha2 & 0xFF) != 0) Sprite(b, 2, 425, 0, static_cast<std::uint32_t>(std::clamp(ui::Trunc(a * static_cast<float>(alpha2)), 0, 255)));
  const std::uint32_t alpha = Alpha(a);
  const std::int32_t tx = I32(s + ss::kTitle), ty = I32(s + ss::kTitle + 4);
  // The menu page draws title sprite 3 and ornament sprite 4 twice, the second mirrored with
  // cell_draw::kFlipX at the second ornament position. Pages 2 and 3 draw title sprites 5 and 6
  // instead.
  if (page == 1) {
    Sprite(b, 3, tx, ty, alpha);
    Sprite(b, 4, I32(s + ss::kOrnament), I32(s + ss::kOrnament + 4), alpha);
    if (b != 0)
      Sprite_DrawCellAt(b, 4, cell_draw::kFlipX, ScreenX(I32(s + ss::kOrnament + 8)),
                        ScreenY(I32(s + ss::kOrnament + 12)), kDepth, -1, -1, WithAlpha(0x808080, alpha));
  } else {
    Sprite(b, page == 2 ? 5 : 6, tx, ty, alpha);
  }
}

void DrawMenu(GuestAddr s, float a) {
  const GuestAddr sprites = U32(s + ss::kSpritesA);
  const std::int32_t w = I32(s + ss::kEntrySize), h = I32(s + ss::kEntrySize + 4);
  // Each entry draws, in order: a shadow fill offset by 2 pixels with alpha trunc(40 * a), base
  // sprite 0, highlight sprite 1 scaled by the entry's lit amount, and its label centred in the
  // entry box.
  for (std::int32_t e = 0; e < 3; ++e) {
    const std::int64_t x = I32(s + ss::kMenuLayout + 8 * static_cast<GuestAddr>(e));
    const std::int64_t y = I32(s + ss::kMenuLayout + 8 * static_cast<GuestAddr>(e) + 4);
    Fill(x + 2, y + 2, x + 2 + w, y + 2 + h, Alpha(a * 40.0f / 128.0f) << 24 | 0x080404);
    Sprite(sprites, 0, x, y, Alpha(a));
    const float lit = 1.0f - static_cast<float>(I32(s + ss::kHighlights + 4 * static_cast<GuestAddr>(e)));
    Sprite(sprites, 1, x, y, Alpha(lit * a));
    const bool cursor = e == I32(s + ss::kMenuCursor);
    Text(U32(s + ss::kMenuLabels + 4 * static_cast<GuestAddr>(e)), x + w / 2, y + h / 2,
         WithAlpha(cursor ? kLight : kDark, Alpha(a)), Align::kCentreUnscaled);
  }
  Text(ui::MessageText(22), 499, 395, WithAlpha(kLight, Alpha(a)), Align::kStart);
}

void DrawCarried(GuestAddr s, float a) {
  const std::uint32_t ink = WithAlpha(kLight, Alpha(a));
  const GuestAddr table = s + ss::kSlotTable;
  // Every card is placed at its slot on each draw, so position, shade alpha and brightness follow
  // the move and fade counters advanced by StepCards.
  for (std::int32_t i = 0; i < CardCount(s); ++i) SwordStorage_PlaceCard(a, CardAt(s, i), i);
  // A marker sprite sits at the table position of the cursor card's destination, clamped to the
  // four positions and shifted by kMarkOffset, so it moves ahead of a sliding card.
  if (const GuestAddr c = CardAt(s, I32(s + ss::kCursorCard)); c != 0 && CardCount(s) > 0) {
    const std::int32_t i = std::clamp(I32(c + sc::kTo), 0, 3);
    Sprite(U32(s + ss::kSpritesA), 11, I32(table + 8 * static_cast<GuestAddr>(i)) + I32(s + ss::kMarkOffset),
           I32(table + 8 * static_cast<GuestAddr>(i) + 4) + I32(s + ss::kMarkOffset + 4), Alpha(a));
  }
  // Cards are drawn only while the swords data is ready and its sprites bind. All bodies,
  // including the leaving card's, go before any picture. The leaving card fades from `a` to 0 over
  // SwitchLength at its old position.
  if (SwordsData_IsReady() && SwordsData_BindSprites()) {
    for (std::int32_t i = 0; i < CardCount(s); ++i) Card_DrawBody(CardAt(s, i));
    const GuestAddr leaving = U32(s + ss::kLeaving);
    if (leaving != 0) {
      const float f = static_cast<float>(I32(s + ss::kLeavingFrames)) / static_cast<float>(std::max(1, SwitchLength()));
      SwordStorage_PlaceCard((1.0f - f) * a, leaving, I32(s + ss::kLeavingPosition));
      Card_DrawBody(leaving);
    }
    for (std::int32_t i = 0; i < CardCount(s); ++i) Card_DrawPicture(CardAt(s, i));
    if (leaving != 0) Card_DrawPicture(leaving);
  }
  // The empty page shows message 204 centred and only the footer message 23. Otherwise message 22
  // appears only when there are cards.
  if (I32(s + ss::kCarriedState) == 5) {
    Text(ui::MessageText(23), 499, 395, ink, Align::kStart);
    Text(ui::MessageText(204), 320, 224, ink, Align::kCentreUnscaled);
    return;
  }
  if (CardCount(s) > 0) Text(ui::MessageText(22), 380, 395, ink, Align::kStart);
  Text(ui::MessageText(23), 499, 395, ink, Align::kStart);
}

float RowLight(GuestAddr s, std::int32_t r) {
  const GuestAddr row = RowRecord(s, r);
  // Lit amount of a row from 0 to 1. Fading in gives frames / kRowFade, so 2 of 8 frames gives
  // 0.25; fading out gives 1 minus that, on gives 1 and off gives 0. A fade length below 1 counts
  // as 1.
  const float f = static_cast<float>(I32(row + kRowFrames)) / static_cast<float>(std::max(1, I32(s + ss::kRowFade)));
  switch (I32(row + kRowState)) {
    case 1: return std::min(f, 1.0f);
    case 2: return std::max(0.0f, 1.0f - f);
    case 4: return 1.0f;
    default: return 0.0f;
  }
}

// Writes one three-vertex flat-coloured primitive into the shared packet area and draws it. The
// tip is at `y` and the two base corners 10 pixels above and below it, so a tip left of the base
// points left.
void DrawArrow(std::int64_t tip, std::int64_t base, std::int64_t y, std::uint32_t colour) {
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, 0x43);
  ui::PutFlatVertex(packet + 8, colour, ScreenX(tip), ScreenY(y), kDepth);
  ui::PutFlatVertex(packet + 24, colour, ScreenX(base), ScreenY(y - 10), kDepth);
  ui::PutFlatVertex(packet + 40, colour, ScreenX(base), ScreenY(y + 10), kDepth);
  hal::gs::Gs_DrawPrimList(U32(kGuestDisplayWord), packet, 3);
}

void DrawList(GuestAddr s, float a) {
  const GuestAddr sprites = U32(s + ss::kSpritesA);
  const std::uint32_t alpha = Alpha(a);
  const GuestAddr box = s + ss::kListLayout, cols = s + ss::kRowLayout;
  // The list background box uses the first four values of kListLayout as its corners.
  Fill(I32(box), I32(box + 4), I32(box + 8), I32(box + 12), WithAlpha(kLight, alpha));
  const std::int32_t set = I32(s + ss::kColumnSet) & 1;
  // Column header messages per column set. Set 0 shows kind style, stage and the quality pair; set
  // 1 shows attack, defence and kills, matching the values filled in below.
  const std::int32_t headers[2][3] = {{45, 46, 49}, {47, 48, 50}};
  const std::int64_t nx = I32(cols), ny = I32(cols + 4);
  const std::int32_t w5 = Sprite_Width(sprites, 5), h5 = Sprite_Height(sprites, 5);
  const std::int32_t w6 = Sprite_Width(sprites, 6), h6 = Sprite_Height(sprites, 6);
  Sprite(sprites, 5, nx, ny, alpha);
  Text(ui::MessageText(229), nx + w5 / 2, ny + h5 / 2, WithAlpha(kLight, alpha), Align::kCentre, 0.9f);
  for (GuestAddr k = 0; k < 3; ++k) {
    const std::int64_t x = I32(cols + 8 + 8 * k), y = I32(cols + 12 + 8 * k);
    Sprite(sprites, 6, x, y, alpha);
    Text(ui::MessageText(headers[set][k]), x + w6 / 2, y + h6 / 2, WithAlpha(kLight, alpha), Align::kCentre, 0.9f);
  }
  const std::int32_t w7 = Sprite_Width(sprites, 7), h7 = Sprite_Height(sprites, 7);
  const std::int32_t w9 = Sprite_Width(sprites, 9), h9 = Sprite_Height(sprites, 9);
  const std::int64_t step = I32(s + ss::kRowStep);
  // The first row sits one kRowStep plus 2 pixels below the box top, and each later row one more
  // kRowStep down.
  std::int64_t y = std::int64_t{I32(box + 4)} + step + 2;
  for (std::int32_t r = 0; r < kRowsShown; ++r, y += step) {
    const float light = RowLight(s, r);
    Sprite(sprites, 7, nx, y, alpha);
    for (GuestAddr k = 0; k < 3; ++k) Sprite(sprites, 9, I32(cols + 8 + 8 * k), y, alpha);
    // The highlight sprites 8 and 10 are laid over the row's base sprites only when the row is lit
    // at all, at its lit amount times `a`.
    if (light > 0.0f) {
      Sprite(sprites, 8, nx, y, Alpha(light * a));
      for (GuestAddr k = 0; k < 3; ++k) Sprite(sprites, 10, I32(cols + 8 + 8 * k), y, Alpha(light * a));
    }
    // Rows past the last stored sword draw their empty cells and no text.
    const std::int32_t n = 10 * I32(s + ss::kListPage) + r;
    if (n >= StoredCount()) continue;
    const SwordRecord rec{StoredRecord(n)};
    const std::int32_t row_state = I32(RowRecord(s, r) + kRowState);
    // Rows fading in or on use dark ink, and all other rows light ink.
    const std::uint32_t ink = WithAlpha(row_state == 1 || row_state == 4 ? kDark : kLight, alpha);
    Text(ui::GuestText(rec.name().addr(), 44), nx + w7 / 2, y + h7 / 2, ink, 0.9f);
    std::u16string values[3];
    if (set == 1) {
      values[0] = ui::Number(rec.attack());
      values[1] = ui::Number(rec.defense());
      values[2] = ui::Number(rec.kills());
    } else {
      values[0] = ui::Message(51 + rec.style());
      values[1] = ui::Number(rec.stage());
      // The quality pair shows as quality_a, message 2 and quality_b, built by
      // SwordStorage_FormatPair.
      values[2] = SwordStorage_FormatPair(rec.quality_a(), ui::Message(2), rec.quality_b());
    }
    for (GuestAddr k = 0; k < 3; ++k) Text(values[k], I32(cols + 8 + 8 * k) + w9 / 2, y + h9 / 2, ink, 0.9f);
  }
  const std::int64_t fx = I32(s + ss::kFooter), fy = I32(s + ss::kFooter + 4);
  Sprite(sprites, 2, fx, fy, alpha);
  // The footer shows stored count and capacity as one pair, such as 12, message 2, 30.
  Text(SwordStorage_FormatPair(StoredCount(), ui::Message(2), Capacity()), fx + Sprite_Width(sprites, 2) / 2,
       fy + Sprite_Height(sprites, 2) / 2, WithAlpha(kLight, alpha), 0.9f);
  SwordStorage_DrawTab(s, s + ss::kSortTab, 3, s + ss::kSortTabAnchor, alpha);
  // The page tab's label centre, returned by SwordStorage_DrawTab, anchors the page arrows.
  const auto [lx, ly] = SwordStorage_DrawTab(s, s + ss::kPageTab, 4, s + ss::kPageTabAnchor, alpha);
  const GuestAddr font = FontObject();
  // Measuring the caption updates the font metrics, and the value read from them sets how far from
  // the label centre the arrows sit.
  Font_MeasureText(font, U32(s + ss::kCaption), 0.9f);
  const std::int64_t half = Guest_ReadU16(Font_GetMetrics(font) + 10) / 32;
  const float k = static_cast<float>(I32(s + ss::kArrowLevel));
  // The arrow colour moves with kArrowLevel k on a 0..7 scale: red and green get 128 + 55k/7 and
  // blue 62 + 27k/7. So k = 0 gives 128, 128, 62 and k = 7 gives 183, 183, 89.
  const std::uint32_t q = static_cast<std::uint32_t>(ui::Trunc(55 * k / 7) + 128) & 0xFF;
  const std::uint32_t arrow = alpha << 24 | q << 16 | q << 8 | (static_cast<std::uint32_t>(ui::Trunc(k / 7 * 27) + 62) & 0xFF);
  if (Guest_ReadU8(s + ss::kLeftArrow) != 0) DrawArrow(lx - half - 16, lx - half - 6, ly, arrow);
  if (Guest_ReadU8(s + ss::kRightArrow) != 0) DrawArrow(lx + half + 16, lx + half + 6, ly, arrow);
  const std::int32_t state = I32(s + ss::kListState);
  // The help texts appear only while choosing tabs or browsing rows, not while a window is open.
  if (state == 1 || state == 2) {
    const std::uint32_t ink = WithAlpha(kLight, alpha);
    Text(ui::MessageText(211), 245, 395, ink, Align::kStart);
    Text(ui::MessageText(22), 398, 395, ink, Align::kStart);
    Text(ui::MessageText(23), 499, 395, ink, Align::kStart);
  }
  const GuestAddr preview = U32(s + ss::kPreview);
  // The preview's brightness is its own fade times the page fade `a`, so it also fades with page
  // switches.
  if (preview != 0 && SwordsData_IsReady() && SwordsData_BindSprites()) {
    Guest_WriteF32(preview + card::kBrightness, Guest_ReadF32(s + ss::kPreviewBrightness) * a);
    Card_DrawBody(preview);
    Card_DrawPicture(preview);
  }
}

void DrawPage(GuestAddr s, std::int32_t page, float backdrop, float contents) {
  // Pages other than 1 to 3 draw nothing, which also keeps DrawBackdrop's per-page index in range.
  if (page < 1 || page > 3) return;
  DrawBackdrop(s, page, backdrop);
  switch (page) {
    case 1: DrawMenu(s, contents); break;
    case 2: DrawCarried(s, contents); break;
    default: DrawList(s, contents); break;
  }
}

// Copies `bytes` bytes of the parameter file to `to` when the rest of the file holds them.
bool TakeBlock(GuestAddr file, GuestAddr to, std::uint32_t bytes) {
  // Copies one word at a time. A failed word read stops the copy with the words already copied
  // left in place.
  if (ParamFile{file}.result_left() < static_cast<std::int32_t>(bytes)) return false;
  for (std::uint32_t k = 0; k < bytes; k += 4) {
    std::uint32_t word = 0;
    if (!ParamFile_TakeWord(file, &word)) return false;
    Guest_WriteU32(to + k, word);
  }
  return true;
}

// The blocks follow each other in the file, so each read starts where the last one ended. The
// backdrop block's result is not checked. Any failed menu piece ends the read, the list layout is
// read only after the slot table, and the row layout is read either way.
void TakeLayout(GuestAddr s, GuestAddr file) {
  TakeBlock(file, s + ss::kBackdrop, 48);
  bool pieces = true;
  for (GuestAddr k = 0; k < 4 && pieces; ++k) pieces = TakeBlock(file, s + ss::kMenuLayout + 8 * k, 8);
  if (!pieces) return;
  if (TakeBlock(file, s + ss::kSlotTable, 44)) TakeBlock(file, s + ss::kListLayout, 52);
  TakeBlock(file, s + ss::kRowLayout, 36);
}

void DestroyParam(GuestAddr s) {
  // Destroys the parameter file if one is held and always zeroes the word.
  if (const GuestAddr file = U32(s + ss::kParam)) ParamFile_Dtor(Guest_Ptr(file), 1);
  Guest_WriteU32(s + ss::kParam, 0);
}

// Allocates and initialises a sprite set handle and requests `asset`. Returns 0 when the set
// cannot be made, and frees the set when the request fails. The asset may still be loading on
// return; callers poll SpriteSet_IsReady.
GuestAddr NewSpriteSet(std::uint32_t asset) {
  const GuestAddr set = hal::gs::SpriteSet_Init(Guest_Addr(Host_Malloc(hal::gs::kSpriteSetHandleSize)));
  if (set == 0) return 0;
  if (hal::gs::SpriteSet_LoadAsset(set, asset)) return set;
  hal::gs::SpriteSet_Free(set, 1);
  return 0;
}

void FreeSpriteSet(GuestAddr word) {
  if (const GuestAddr set = U32(word)) hal::gs::SpriteSet_Free(set, 1);
  Guest_WriteU32(word, 0);
}

// Only the label and class words are set; state and frames come from SetTab.
void InitTab(GuestAddr tab, GuestAddr label, GuestAddr class_word) {
  Guest_WriteU32(tab + kTabLabel, label);
  Guest_WriteU32(tab + kTabClass, class_word);
}

}  // namespace

// ---- Plain rules -------------------------------------------------------------------

std::int32_t SwordStorage_LastPage(std::int32_t capacity) { return capacity > 0 ? (capacity - 1) / 10 : 0; }

// Sort rank of a sword kind for order 0. The checks run in order, and each later range lies above
// the ones tested before it. Types 69 and 70 rank right after 18; 19 to 42 move up 2 (20 gives
// 22); 66 ranks 45; 43 to 62 move up 3 (50 gives 53); 63 to 65 move up 2 (64 gives 66); the rest
// keep their value.
std::int32_t StoredSwords_KindRank(std::int32_t t) {
  if (t <= 18) return t;
  if (t == 69) return 19;
  if (t == 70) return 20;
  if (t <= 42) return t + 2;
  if (t == 66) return 45;
  if (t <= 62) return t + 3;
  if (t <= 65) return t + 2;
  return t;
}

// Appends `text` only while the result is shorter than 20 code units, then appends b; 12, "/" and
// 30 give "12/30".
std::u16string SwordStorage_FormatPair(std::int32_t a, const std::u16string& text, std::int32_t b) {
  std::u16string out = ui::Number(a);
  for (std::size_t k = 0; k < text.size() && out.size() < 20; ++k) out.push_back(text[k]);
  return out + ui::Number(b);
}

namespace {

// Whether record x must come before record y in sort order `order`.
bool ComesBefore(std::int32_t order, GuestAddr at_x, GuestAddr at_y) {
  const SwordRecord x{at_x}, y{at_y};
  // Compares one record field, given as a SwordRecord accessor, with x coming first when its value
  // is larger.
  const auto desc = [&](GuestField<std::int32_t> (SwordRecord::*field)() const) {
    return (x.*field)() > (y.*field)();
  };
  switch (order) {
    case 0: {
      const std::int32_t rx = StoredSwords_KindRank(x.type());
      const std::int32_t ry = StoredSwords_KindRank(y.type());
      return rx != ry ? rx < ry : x.title() < y.title();
    }
    case 1: return desc(&SwordRecord::style);
    case 2: return desc(&SwordRecord::stage);
    case 3: {
      const std::uint16_t bx = x.quality_b(), by = y.quality_b();
      return bx != by ? bx > by : x.quality_a() > y.quality_a();
    }
    case 4: return desc(&SwordRecord::attack);
    case 5: return desc(&SwordRecord::defense);
    case 6: return desc(&SwordRecord::kills);
    default: return false;
  }
}

}  // namespace

// Insertion sort over the stored records in guest memory. Whole kSwordRecordSize records swap
// through a host buffer, and each record is found by index on every comparison. Nothing happens
// without a game state or with fewer than two swords.
void StoredSwords_Sort(std::int32_t order) {
  const GuestAddr state = State();
  if (state == 0) return;
  const std::int32_t n = StoredCount();
  if (n < 2) return;
  std::uint8_t held[kSwordRecordSize];
  for (std::int32_t i = 1; i < n; ++i) {
    for (std::int32_t j = i; j > 0 && ComesBefore(order, StoredRecord(j), StoredRecord(j - 1)); --j) {
      std::memcpy(held, Guest_Ptr(StoredRecord(j)), kSwordRecordSize);
      std::memcpy(Guest_Ptr(StoredRecord(j)), Guest_Ptr(StoredRecord(j - 1)), kSwordRecordSize);
      std::memcpy(Guest_Ptr(StoredRecord(j - 1)), held, kSwordRecordSize);
    }
  }
}

// ---- The screen ----------------------------------------------------------------------

GuestAddr SwordStorage_Ctor(GuestAddr s) {
  // A null record returns 0 at once. Otherwise the whole record is zeroed before any field is set,
  // so unset fields, including the windows, cards and preview words, start at 0.
  if (s == 0) return 0;
  std::memset(Guest_Ptr(s), 0, ss::kSize);
  Guest_WriteU32(s + ss::kCardLayoutPtr, s + ss::kCardLayout);
  SetI32(s + ss::kPage, 1);
  // Menu labels are messages 196 to 198, and only entry 0 starts lit, matching the zeroed menu
  // cursor.
  for (GuestAddr e = 0; e < 3; ++e) {
    Guest_WriteU32(s + ss::kMenuLabels + 4 * e, ui::MessageText(196 + static_cast<std::int32_t>(e)));
    SetI32(s + ss::kHighlights + 4 * e, e == 0 ? 0 : 1);
  }
  Guest_WriteU32(s + ss::kSpritesAPtr, s + ss::kSpritesA);
  Guest_WriteU32(s + ss::kSpritesAPtr2, s + ss::kSpritesA);
  const struct {
    GuestAddr at;
    std::int32_t first, least, step;
  } repeats[] = {{ss::kMenuRepeat, 10, 5, 0}, {ss::kListRepeat, 10, 3, 7}};
  for (const auto& r : repeats) {
    PadRepeat_Init(s + r.at);
    PadRepeat_SetButtons(s + r.at, kUp, kDown);
    PadRepeat_SetTiming(s + r.at, r.first, r.least, r.step);
    Guest_WriteU32(s + r.at + kPadRepeatVtableOffset, kPadRepeatHubVtable);
  }
  // The card layout is read into the record before any card is made from it.
  CardLayout_Read(s + ss::kCardLayout);
  Guest_WriteU32(s + ss::kCardLayout + card_layout::kVtable, ss::kCardLayoutClass);
  SetI32(s + ss::kCardCapacity, kMaxCards);
  SetI32(s + ss::kSlotCapacity, kMaxCards);
  // Card and slot arrays each have room for kMaxCards entries.
  Guest_WriteU32(s + ss::kCards, Guest_Addr(Host_Malloc(4 * kMaxCards)));
  Guest_WriteU32(s + ss::kSlots, Guest_Addr(Host_Malloc(4 * kMaxCards)));
  SetI32(s + ss::kCarriedState, 1);
  SetI32(s + ss::kListState, 1);
  InitTab(s + ss::kSortTab, ui::MessageText(230), ss::kSortTabClass);
  InitTab(s + ss::kPageTab, ui::MessageText(212), ss::kPageTabClass);
  // The sort tab starts in state 2 at 0 frames, while ResetList sets both tabs again on each entry
  // to the list.
  SetTab(s + ss::kSortTab, 2, 0);
  // kTabs lists the page tab first and the sort tab second, which is the order CursorTab relies
  // on.
  Guest_WriteU32(s + ss::kTabs, s + ss::kPageTab);
  Guest_WriteU32(s + ss::kTabs + 4, s + ss::kSortTab);
  Guest_WriteU32(s + ss::kWindows, Windows());
  Guest_WriteU32(s + ss::kWindows2, Windows());
  Guest_WriteU32(s + ss::kGameState, State());
  return s;
}

// kCarried points at carried slot 0, or 0 without a game state. Any earlier set A is freed and a
// new one requested. If the request fails, the function returns false before setting the state, so
// Update reports {1, 0}. On success, loading starts in state 1.
bool SwordStorage_Open(GuestAddr s, std::int32_t carry_limit) {
  Guest_WriteU32(s + ss::kCarried, State() != 0 ? GameState{State()}.carried_sword(0).addr() : 0);
  Guest_WriteU8(s + ss::kCardsDrawable, 1);
  FreeSpriteSet(s + ss::kSpritesA);
  const GuestAddr a = NewSpriteSet(ss::kSpriteAssetA);
  if (a == 0) return false;
  Guest_WriteU32(s + ss::kSpritesA, a);
  SetI32(s + ss::kState, 1);
  SetI32(s + ss::kCarryLimit, carry_limit);
  return true;
}

void SwordStorage_Load(GuestAddr s) {
  // Loading runs one step per frame: state 1 waits for set A and requests set B; state 2 waits for
  // set B and requests the layout file; state 3 waits for the file and copies the layout; state 4
  // waits one more frame before pages run in state 5.
  switch (I32(s + ss::kState)) {
    case 1: {
      if (!hal::gs::SpriteSet_IsReady(U32(s + ss::kSpritesA))) return;
      FreeSpriteSet(s + ss::kSpritesB);
      const GuestAddr b = NewSpriteSet(ss::kSpriteAssetB);
      Guest_WriteU32(s + ss::kSpritesB, b);
      // Set B that cannot be requested ends the screen rather than asking again each frame.
      SetI32(s + ss::kState, b != 0 ? 2 : 0);
      return;
    }
    case 2: {
      if (!hal::gs::SpriteSet_IsReady(U32(s + ss::kSpritesB))) return;
      // State 3 is set before the file is made, so a failed allocation or request still goes on,
      // and state 3 then finds no file and keeps the zero layout.
      SetI32(s + ss::kState, 3);
      DestroyParam(s);
      void* file = Host_Malloc(kParamFileSize);
      if (file == nullptr) return;
      ParamFile_Ctor(file);
      // A file that cannot be requested leaves the zero layout.
      if (!ParamFile_LoadAsset(file, ss::kLayoutAsset)) {
        ParamFile_Dtor(file, 1);
        return;
      }
      Guest_WriteU32(s + ss::kParam, Guest_Addr(file));
      return;
    }
    case 3: {
      const GuestAddr file = U32(s + ss::kParam);
      if (file != 0) {
        // A non-zero poll result means the file is still loading, so this state is tried again
        // next frame.
        if (ParamFile_Poll(Guest_Ptr(file)) != 0) return;
        TakeLayout(s, file);
        DestroyParam(s);
      }
      Guest_WriteU8(s + ss::kCardsDrawable, 1);
      SetI32(s + ss::kState, 4);
      return;
    }
    case 4: SetI32(s + ss::kState, 5); return;
    default: return;
  }
}

SwordStorageResult SwordStorage_Update(GuestAddr s) {
  SwordStorageResult result;
  // A missing set A or state 0 returns {1, 0}, the same result as leaving from the menu.
  if (U32(s + ss::kSpritesA) == 0 || I32(s + ss::kState) == 0) return {1, 0};
  if (I32(s + ss::kState) != 5) {
    SwordStorage_Load(s);
    if (I32(s + ss::kState) == 0) return {1, 0};
    return result;
  }
  // With no switch running, the shown page takes input unlocked and its result is returned.
  const std::int32_t target = I32(s + ss::kTarget);
  if (target == 0) {
    UpdatePage(s, I32(s + ss::kPage), result, false);
    return result;
  }
  // During a switch, frames count unless kHold is set. Once the count passes SwitchLength, the
  // target becomes the shown page and takes unlocked input in that same frame.
  if (Guest_ReadU8(s + ss::kHold) == 0) SetI32(s + ss::kSwitchFrames, I32(s + ss::kSwitchFrames) + 1);
  const std::int32_t frames = I32(s + ss::kSwitchFrames);
  if (frames > SwitchLength()) {
    SetI32(s + ss::kPage, target);
    SetI32(s + ss::kTarget, 0);
    UpdatePage(s, target, result, false);
    return result;
  }
  // From frame 8 the target page updates locked, with its result dropped, while the old page gets
  // no updates. At a length of 30, frames 1 to 7 do nothing, 8 to 30 run the target locked, and
  // frame 31 completes the switch.
  if (frames >= 8) {
    SwordStorageResult ignored;
    UpdatePage(s, target, ignored, true);
  }
  return result;
}

void SwordStorage_Draw(GuestAddr s) {
  if (I32(s + ss::kState) != 5) return;
  // The full-screen backdrop sprite 0 of set B is drawn first, at full alpha 0x80.
  Sprite(U32(s + ss::kSpritesB), 0, 0, 0, 0x80);
  const std::int32_t target = I32(s + ss::kTarget);
  const float frames = static_cast<float>(I32(s + ss::kSwitchFrames));
  // The backdrop cross-fades over SwitchLength frames and the contents over a fixed 15. At frame 6
  // of 30, the old page draws its backdrop at 0.8 and contents at 0.6, and the target at 0.2 and
  // 0.4. With no switch, only the shown page draws, at full.
  const float fb = target != 0 ? std::min(1.0f, frames / static_cast<float>(std::max(1, SwitchLength()))) : 0.0f;
  const float fp = target != 0 ? std::min(1.0f, frames / 15.0f) : 0.0f;
  DrawPage(s, I32(s + ss::kPage), 1.0f - fb, 1.0f - fp);
  if (target != 0) DrawPage(s, target, fb, fp);
}

// A null record does nothing. Windows and cards go first, and the cards, which were made from the
// card layout, are deleted before CardLayout_Free. A positive `flag` also frees the record itself.
void SwordStorage_Dtor(GuestAddr s, std::int16_t flag) {
  if (s == 0) return;
  FreeSpriteSet(s + ss::kSpritesA);
  DestroyParam(s);
  CloseWindowAt(s + ss::kCarriedWindow);
  CloseWindowAt(s + ss::kListWindow);
  CloseWindowAt(s + ss::kMenuBox);
  DeleteAt(s + ss::kPreview);
  DeleteAt(s + ss::kLeaving);
  if (U32(s + ss::kCards) != 0) DeleteCards(s);
  CardLayout_Free(s + ss::kCardLayout);
  for (const GuestAddr list : {ss::kCards, ss::kSlots}) {
    if (const GuestAddr at = U32(s + list)) Host_Free(Guest_Ptr(at));
    Guest_WriteU32(s + list, 0);
  }
  FreeSpriteSet(s + ss::kSpritesB);
  if (flag > 0) Host_Free(Guest_Ptr(s));
}

// Returns 2 when no carried sword is left and 0 otherwise. With no cards or a cursor out of range,
// no card changes and only that check is made.
std::int32_t SwordStorage_RemoveCarried(GuestAddr s) {
  const std::int32_t count = CardCount(s);
  const std::int32_t cursor = I32(s + ss::kCursorCard);
  if (count == 0 || cursor < 0 || cursor >= count) return CarriedCount() == 0 ? 2 : 0;
  // Any earlier leaving card is deleted first, then the removed card becomes the leaving card at
  // its old position, and the cards after it shift down one place in both arrays.
  DeleteAt(s + ss::kLeaving);
  const GuestAddr gone = CardAt(s, cursor);
  const std::int32_t slot = SlotAt(s, cursor);
  Guest_WriteU32(s + ss::kLeaving, gone);
  SetI32(s + ss::kLeavingPosition, cursor);
  SetI32(s + ss::kLeavingFrames, 0);
  for (std::int32_t i = cursor; i + 1 < count; ++i) SetCard(s, i, CardAt(s, i + 1), SlotAt(s, i + 1));
  const std::int32_t left = count - 1;
  SetCardCount(s, left);
  // The cursor keeps its index and wraps to 0 when it was on the last card: with 3 cards and the
  // cursor on 2, 2 are left and the cursor becomes 0.
  std::int32_t next = cursor;
  if (left > 0 && next >= left) next -= left;
  SetI32(s + ss::kCursorCard, next);
  if (left > 0) {
    const GuestAddr c = CardAt(s, next);
    Fade(c, 1, 1);
    const std::int32_t in_hand = I32(s + ss::kInHandCard);
    // When the removed card was in hand, the next card takes the mark, and kSlotInHand changes
    // when its slot differs. When the in-hand card came after the removed one, its index drops by
    // one.
    if (in_hand == cursor) {
      if (SlotAt(s, next) != Guest_ReadU8(s + ss::kSlotInHand)) {
        Guest_WriteU8(c + card::kInHand, 1);
        Guest_WriteU8(s + ss::kSlotInHand, static_cast<std::uint8_t>(SlotAt(s, next)));
      }
      SetI32(s + ss::kInHandCard, next);
    } else if (cursor < in_hand) {
      SetI32(s + ss::kInHandCard, in_hand - 1);
    }
    // Every remaining card is sent to its new index, and cards whose from index differs slide
    // there over the table's move frames.
    for (std::int32_t i = 0; i < left; ++i) {
      SetI32(CardAt(s, i) + sc::kTo, i);
      SetI32(CardAt(s, i) + sc::kMoveFrames, 0);
    }
  }
  // The game state's slot is removed after the cards have been rearranged, and the carried state
  // becomes 0 when no sword is carried, else 1.
  CarriedSwords_Remove(State(), slot);
  const bool none = CarriedCount() == 0;
  SetI32(s + ss::kCarriedState, none ? 0 : 1);
  return none ? 2 : 0;
}

void SwordStorage_StepCursorUp(GuestAddr s, bool fade_out) {
  // Within a page, the old row fades out or snaps off, depending on `fade_out`, and the row above
  // lights. On row 0 of page 0 nothing happens. On row 0 of a later page, the previous page shows
  // with the cursor on row 9, and the old row always fades out.
  const std::int32_t old = I32(s + ss::kRowCursor);
  if (old > 0) {
    SetRow(s, old, fade_out ? 2 : 0);
    SetI32(s + ss::kRowCursor, old - 1);
    SetRow(s, old - 1, 4);
    return;
  }
  if (I32(s + ss::kListPage) == 0) return;
  ShowPage(s, I32(s + ss::kListPage) - 1);
  Se(2);
  SetRow(s, old, 2);
  SetI32(s + ss::kRowCursor, kRowsShown - 1);
  SetRow(s, kRowsShown - 1, 4);
}

void SwordStorage_PlaceCard(float b, GuestAddr c, std::int32_t i) {
  if (c == 0) return;
  // Cards without a slot table, such as the list preview, are left unplaced.
  const GuestAddr t = U32(c + sc::kSlotTable);
  if (t == 0) return;
  const std::int32_t fade_length = I32(t + kTableFade);
  const float frames = static_cast<float>(I32(c + sc::kFadeFrames));
  // Fade progress is frames over the table's fade length. With a zero length it is the raw frame
  // count, so any frame past 0 counts as done. With a shade of 96 and a length of 10, a mode 1
  // card at frame 5 gets alpha 48.
  const float e = fade_length != 0 ? frames / static_cast<float>(fade_length) : frames;
  const float shade = static_cast<float>(I32(t + kTableShade));
  float alpha = shade;
  if (I32(c + sc::kFade) == 1) alpha = shade * (1.0f - e);
  if (I32(c + sc::kFade) == 2) alpha = shade * e;
  Guest_WriteU8(c + card::kAlpha, static_cast<std::uint8_t>(std::clamp(ui::Trunc(alpha), 0, 255)));
  // Table positions are eight bytes apart, and any index is clamped to the four positions.
  const auto at = [&](std::int32_t k, GuestAddr off) {
    return static_cast<float>(I32(t + 8 * static_cast<GuestAddr>(std::clamp(k, 0, 3)) + off));
  };
  const std::int32_t from = I32(c + sc::kFrom), to = I32(c + sc::kTo);
  // A card at rest sits at the position of its array index. A moving card is placed between its
  // from and to positions by move progress: from x 100 to x 200 over 10 frames, frame 4 gives x
  // 140.
  float x = at(i, 0), y = at(i, 4);
  if (from != to) {
    const std::int32_t move = I32(t + kTableMove);
    const float p = move != 0 ? std::min(1.0f, static_cast<float>(I32(c + sc::kMoveFrames)) / static_cast<float>(move)) : 1.0f;
    x = at(from, 0) + (at(to, 0) - at(from, 0)) * p;
    y = at(from, 4) + (at(to, 4) - at(from, 4)) * p;
  }
  Guest_WriteU16(c + card::kX, static_cast<std::uint16_t>(ScreenX(ui::Trunc(x))));
  Guest_WriteU16(c + card::kY, static_cast<std::uint16_t>(ScreenY(ui::Trunc(y))));
  Guest_WriteU32(c + card::kDepth, kDepth);
  Guest_WriteF32(c + card::kBrightness, b);
}

std::pair<std::int64_t, std::int64_t> SwordStorage_DrawTab(GuestAddr s, GuestAddr tab, std::int32_t sprite,
                                                           GuestAddr anchor, std::uint32_t alpha) {
  const GuestAddr sprites = U32(s + ss::kSpritesA);
  // Progress is the tab's frames over TabLength. The tab slides up to 28 pixels right and
  // brightens each grey channel from 0x58 to 0x80, so at 0.5 it is 14 pixels right with grey
  // 0x6C6C6C.
  const float p = static_cast<float>(I32(tab + kTabFrames)) / static_cast<float>(std::max(1, TabLength()));
  const std::int64_t x = std::int64_t{I32(anchor)} + ui::Trunc(28 * p), y = I32(anchor + 4);
  const std::uint32_t grey = 0x585858 + 0x010101 * (static_cast<std::uint32_t>(ui::Trunc(40 * p)) & 0xFF);
  if (sprites != 0) hal::gs::SpriteSet_Draw(sprites, sprite, ScreenX(x), ScreenY(y), kDepth, alpha << 24 | grey);
  // The label is centred 14 pixels right of the sprite's centre. It uses light ink while the tab
  // is fading in or on (state 2 or 4), and its centre is returned for placing the page arrows.
  const std::int64_t lx = x + Sprite_Width(sprites, sprite) / 2 + 14, ly = y + Sprite_Height(sprites, sprite) / 2;
  const bool lit = (I32(tab + kTabState) & (2 | 4)) != 0;
  Text(U32(tab + kTabLabel), lx, ly, WithAlpha(lit ? kLight : kDark, alpha), Align::kCentre, 0.9f);
  return {lx, ly};
}
