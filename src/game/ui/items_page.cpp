/*
 * Runs a three-tab menu page whose tabs list the game state's two item slot arrays and its code
 * list, and applies the effects of carried items. ItemsPage_Ctor builds the page and a
 * host-allocated list holding the three tabs and an up/down pad repeater. ItemsPage_Update first
 * waits for the menu's catalogue and the carried techniques to load, then each frame dispatches to
 * the browse, choosing, moving or message step named by the page's step address. Browsing moves
 * the cursor and switches tabs with a short depth animation; confirming opens a choice window
 * whose rows use, discard, wear or move the entry, and every change is written straight into the
 * game state. Item_Classify and Item_ApplyEffect turn an entry's two effect nibbles into changes
 * of hit points, the rest counter, a sword's values or the condition, while a per-page set of
 * failed picture requests keeps one missing picture from blocking input.
 */
#include "game/ui/items_page.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "game/chara/accessories.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/world/chara_status.h"
#include "game/ui/font.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/image_bank.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

namespace ie = item_effect;

// The class of one effect nibble; an entry's kinds byte holds two nibbles, and they must agree for
// the item to be usable.
enum class Nibble { kNone, kImmediate, kSword, kUnusable };

// Kinds 1–4 and 9–12 act at once, 6–8 act on a sword, 0 is no effect, and every other value (5,
// 13–15) makes the nibble unusable.
Nibble ClassOf(std::uint32_t n) {
  if (n == 0) return Nibble::kNone;
  if ((n >= 1 && n <= 4) || (n >= 9 && n <= 12)) return Nibble::kImmediate;
  if (n >= 6 && n <= 8) return Nibble::kSword;
  return Nibble::kUnusable;
}

// Clamp that gives the floor when a damaged record has its ceiling below it.
std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  // The clamp is done in 64 bits so hp plus a large amount cannot wrap; with v = 50, lo = 1, hi =
  // 0 the min gives 0 and the max then returns 1.
  return static_cast<std::int32_t>(std::max<std::int64_t>(lo, std::min<std::int64_t>(v, hi)));
}

// Adds only positive amounts and saturates at 0xffff instead of wrapping: 65530 plus 10 stores
// 65535.
void AddU16(GuestField<std::uint16_t> counter, std::int64_t n) {
  if (n <= 0) return;
  counter = static_cast<std::uint16_t>(std::min<std::int64_t>(counter + n, 0xffff));
}

// Reads a 16-bit guest word as signed, so 0xffff becomes -1 as used by the mark and worn fields.
std::int32_t I16(GuestAddr at) { return static_cast<std::int16_t>(Guest_ReadU16(at)); }

// The game state's hp goes to `hp` (at most its maximum); a drop counts as hp lost.
void SetStateHp(GameState state, std::int32_t hp) {
  // A rise adds nothing to hp_lost, since AddU16 ignores the negative difference; old 50 and hp 30
  // add 20.
  const std::int32_t old = state.health();
  const std::int32_t now = std::min<std::int32_t>(hp, state.health_max());
  state.health() = static_cast<std::int16_t>(now);
  AddU16(state.hp_lost(), static_cast<std::int64_t>(old) - now);
}

bool Hp(GameState state, GuestAddr status, std::int32_t a) {
  if (status == 0) return false;
  const CharaStatus st{status};
  const std::int32_t hp = st.hp();
  const std::int32_t max = st.hp_max();
  // A character at 0 hp is never changed, a heal is refused at full hp and damage at 1 hp, so an
  // item that would do nothing reports failure. The result stays in 1..max: hp 5 with amount -10
  // gives 1.
  if (hp == 0 || (a > 0 && hp >= max) || (a < 0 && hp <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(hp) + a, 1, max);
  st.hp() = static_cast<std::int16_t>(now);
  // The restored counter takes the item's amount as given, not the difference actually gained.
  if (a > 0) AddU16(state.hp_restored(), a);
  // The game state's copy of hp follows the character's, and a drop is counted into hp_lost there.
  SetStateHp(state, now);
  return true;
}

bool HpMax(GameState state, GuestAddr status, std::int32_t a) {
  if (status == 0) return false;
  const CharaStatus st{status};
  const std::int32_t max = st.hp_max();
  // The maximum stays in 1..2000; a raise is refused above 1999, so 1990 plus 50 gives 2000 and a
  // second use is refused.
  if ((a > 0 && max > 1999) || (a < 0 && max <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(max) + a, 1, 2000);
  st.hp_max() = static_cast<std::int16_t>(now);
  // The game state's maximum is set before SetStateHp, which trims to it, and current hp is cut to
  // a lowered maximum in both records.
  state.health_max() = static_cast<std::int16_t>(now);
  const std::int32_t hp = std::min<std::int32_t>(st.hp(), now);
  st.hp() = static_cast<std::int16_t>(hp);
  SetStateHp(state, hp);
  return true;
}

// The counter pair +264 (at most +266) the game resets to 4 and 10.
bool Counter(GameState state, std::int32_t a) {
  const std::int32_t c = state.rest();
  const std::int32_t max = state.rest_max();
  // The same refusal rule as hp: no raise at the ceiling, no lowering at 1, and the result stays
  // in 1..rest_max.
  if ((a > 0 && c >= max) || (a < 0 && c <= 1)) return false;
  state.rest() = static_cast<std::int16_t>(Clamp(static_cast<std::int64_t>(c) + a, 1, max));
  return true;
}

bool CounterMax(GameState state, std::int32_t a) {
  const std::int32_t c = state.rest();
  const std::int32_t max = state.rest_max();
  // The maximum stays in 1..15. The current value is cut to both the old and the new maximum: max
  // 10, rest 9, amount -3 gives max 7 and rest 7.
  if ((a > 0 && max > 14) || (a < 0 && max <= 1)) return false;
  const std::int32_t now = Clamp(static_cast<std::int64_t>(max) + a, 1, 15);
  state.rest_max() = static_cast<std::int16_t>(now);
  state.rest() = static_cast<std::int16_t>(std::min({c, max, now}));
  return true;
}

bool SwordValue(GuestAddr bank, SwordRecord sword, GuestField<std::int32_t> (SwordRecord::*field)() const,
                std::int32_t a) {
  if (!sword) return false;
  // A sword whose first quality word is at least five above the second takes no more boosts; the
  // quality message is left in the bank's user word for the caller to show.
  if (sword.quality_a() >= sword.quality_b() + 5) {
    if (bank != 0) Guest_WriteU32(bank + image_bank::kUser, ui::MessageText(ie::kQualityMessage));
    return false;
  }
  GuestField<std::int32_t> value = (sword.*field)();
  const std::int32_t v = value;
  // A value above 499 refuses the boost; otherwise the sum is capped at 500, so 480 plus 50 stores
  // 500.
  if (v > 499) return false;
  value = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(v) + a, 500));
  return true;
}

}  // namespace

// Both nibbles must fall in the same class, or one must be 0: 0x21 gives kImmediate and 0x06 gives
// kSword, while 0x61 mixes classes and 0x00 has no effect, both giving kNone.
ItemUse Item_Classify(std::uint8_t kinds) {
  const Nibble lo = ClassOf(kinds & 0xfu), hi = ClassOf(kinds >> 4u);
  if ((lo == Nibble::kImmediate && (hi == Nibble::kImmediate || hi == Nibble::kNone)) ||
      (lo == Nibble::kNone && hi == Nibble::kImmediate)) {
    return ItemUse::kImmediate;
  }
  if ((lo == Nibble::kSword && (hi == Nibble::kSword || hi == Nibble::kNone)) ||
      (lo == Nibble::kNone && hi == Nibble::kSword)) {
    return ItemUse::kSword;
  }
  return ItemUse::kNone;
}

// Applies one effect kind with its amount and returns whether it changed anything; the hp kinds
// need the character status record and kinds 6 and 7 the sword record, and a null address refuses
// the effect.
bool Item_ApplyEffect(GuestAddr bank, std::int32_t kind, std::int32_t amount, GuestAddr state,
                      GuestAddr status, GuestAddr sword) {
  switch (kind) {
    case 1: return Hp(GameState{state}, status, amount);
    case 2: return HpMax(GameState{state}, status, amount);
    case 3: return Counter(GameState{state}, amount);
    case 4: return CounterMax(GameState{state}, amount);
    case 6: return SwordValue(bank, SwordRecord{sword}, &SwordRecord::attack, amount);
    case 7: return SwordValue(bank, SwordRecord{sword}, &SwordRecord::defense, amount);
    // Learning is the swords page's own step, never an effect applied here.
    case 8: return false;
    case 9:
    case 10:
    case 11:
      // Kinds 9, 10 and 11 set the condition to 1, 2 or 3, but only while no condition is set; a
      // second such item is refused.
      if (GameState{state}.condition() != 0) return false;
      GameState{state}.condition() = kind - 8;
      return true;
    // Every other kind, 12 included, reports success without changing anything.
    default: return true;
  }
}

void Item_CountUse(GuestAddr state, std::int32_t item) {
  // Only item 22 is counted, and its counter stops at 999.
  if (item != ie::kItem22) return;
  GuestField<std::uint16_t> uses = GameState{state}.item22_uses();
  if (uses <= 998) ++uses;
}

// ---- The page ----------------------------------------------------------------

namespace {

namespace ip = items_page;
namespace il = items_list;
namespace it = items_tab;
namespace ib = image_bank;

constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kStart = 0x800, kRight = 0x2000, kLeft = 0x8000,
                        kUp = 0x1000, kDown = 0x4000;
constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::uint32_t kDepth = 0xFFFF82, kChoiceDepth = 0xFFFFE6;
constexpr std::uint32_t kPlain = 0x80808080, kShadow = 0x52080404, kBox = 0x7FACB2BE;
constexpr std::uint32_t kSelectedInk = 0x7FBCBEC8, kMarkedTint = 0x404682C8, kWornInk = 0x7F41244E,
                        kRowInk = 0x7F100E0F;
// Size of a tab's list box and the vertical distance between its rows, in the units Fill and Cell
// take.
constexpr std::int64_t kBoxWidth = 3200, kBoxHeight = 1888, kRowStep = 448;

// Pictures whose request failed, by page: they count as no picture for the
// page's life, so one missing file does not hold the cursor for good.
std::map<GuestAddr, std::set<GuestAddr>>& FailedPictures() {
  // Keyed by page address; the constructor and destructor erase the page's set, so a new page at a
  // reused address starts with none.
  static std::map<GuestAddr, std::set<GuestAddr>> failed;
  return failed;
}

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
// A negative frame rate reads as 0, which ends every animation after one frame.
std::int32_t Fps() { return std::max(0, Guest_ReadI32(kGuestFrameRate)); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
GuestAddr State() { return U32(kGuestGameStateWord); }
GuestAddr Menu(GuestAddr page) { return U32(page + menu_page::kMenu); }
// 0 when the page has no menu.
GuestAddr Frame(GuestAddr page) { return Menu(page) != 0 ? menu::Menu{Menu(page)}.frame().get().addr() : 0; }
GuestAddr List(GuestAddr page) { return U32(page + ip::kList); }
GuestAddr Catalogue(GuestAddr list) { return U32(list + il::kCatalogue); }
GuestAddr Tab(GuestAddr list, std::int32_t t) { return list + it::kSize * static_cast<GuestAddr>(t); }
// The stored tab is clamped so a stray value still picks one of the three tabs.
std::int32_t TabIndex(GuestAddr list) { return std::clamp(I32(list + il::kTab), 0, 2); }
GuestAddr FrontTab(GuestAddr list) { return Tab(list, TabIndex(list)); }
// The absolute entry index: the first shown row plus the cursor row within the shown rows.
std::int32_t Current(GuestAddr tab) { return I16(tab + it::kFirst) + I16(tab + it::kCursor); }
bool Animating(GuestAddr tab) { return I32(tab + it::kAnimating) != 0; }
std::uint32_t StepOf(GuestAddr page) { return U32(page + ip::kStepAddress); }

// Update dispatches on the address alone; the two words before it are reset to 0 and -1 on every
// change of step.
void SetStep(GuestAddr page, std::uint32_t address) {
  Guest_WriteI32(page + ip::kStep, 0);
  Guest_WriteI32(page + ip::kStep + 4, -1);
  Guest_WriteU32(page + ip::kStepAddress, address);
}

// Hands a code and argument to the owning menu. This file uses 1 on start, 2 on back, 5 after a
// discard with the drop id and 7 for a sword item with its id; nothing happens without a menu.
void Result(GuestAddr page, std::int32_t code, std::int32_t argument) {
  const GuestAddr m = Menu(page);
  if (m == 0) return;
  menu::Menu{m}.code() = code;
  menu::Menu{m}.argument() = argument;
}

// The game state array a tab shows.
GuestAddr ArrayOf(std::int32_t t) {
  const GameState state{State()};
  if (!state) return 0;
  // Tabs 0 and 1 show the two item slot arrays and tab 2 the code list; with no game state the
  // result is 0, which IdAt turns into no entry.
  switch (std::clamp(t, 0, 2)) {
    case 0: return state.item_list0().addr();
    case 1: return state.item_list1().addr();
    default: return state.code_list().addr();
  }
}

// The item id or code at entry i of tab t, 0 for none.
std::int32_t IdAt(GuestAddr list, std::int32_t t, std::int32_t i) {
  const GuestAddr array = ArrayOf(t);
  // Bounded by the tab's own count (8, 4 or 28 from BuildTab); each entry is one byte.
  if (array == 0 || i < 0 || i >= I16(Tab(list, t) + it::kCount)) return 0;
  return Guest_ReadU8(array + static_cast<GuestAddr>(i));
}
std::int32_t CurrentId(GuestAddr list) { return IdAt(list, TabIndex(list), Current(FrontTab(list))); }
GuestAddr EntryOf(GuestAddr list, std::int32_t id) {
  // Ids of 0 or below have no catalogue entry.
  return id > 0 ? ImageBank_Get(Catalogue(list), static_cast<std::uint32_t>(id)) : 0;
}
GuestAddr CurrentEntry(GuestAddr list) { return EntryOf(list, CurrentId(list)); }

bool PictureFailed(GuestAddr page, GuestAddr entry) {
  const auto found = FailedPictures().find(page);
  return found != FailedPictures().end() && found->second.count(entry) != 0;
}

enum class Picture { kReady, kLoading };

// Makes the entry's picture when it has none. A request that fails is
// remembered as no picture, which counts as ready.
Picture PreparePicture(GuestAddr page, GuestAddr entry) {
  // The failed check comes before ItemEntry_PreparePicture so a failed entry is not requested
  // again each frame. When preparing is not done but the entry has a sprite set, the request is
  // still in flight; with neither, the request failed and is recorded.
  if (entry == 0 || PictureFailed(page, entry) || ItemEntry_PreparePicture(entry)) return Picture::kReady;
  if (U32(entry + ib::kEntrySprites) != 0) return Picture::kLoading;
  FailedPictures()[page].insert(entry);
  return Picture::kReady;
}

void CloseWindow(GuestAddr page) {
  // The page's window slot is cleared even when no window was open.
  if (const GuestAddr w = U32(page + ip::kWindow)) Window_Close(U32(page + ip::kWindows), w);
  Guest_WriteU32(page + ip::kWindow, 0);
}

// The frame's text line: the current entry's description, message 1 for an
// empty slot.
void ShowDescription(GuestAddr page) {
  const GuestAddr entry = CurrentEntry(List(page));
  // The entry's second text word serves as its description.
  Frame_SetText(Frame(page), entry != 0 ? U32(entry + ib::kEntrySecond) : ui::MessageText(1));
}

void StartLevel(GuestAddr tab, std::int32_t level) {
  // Only the target and timer are set here; Animate moves the level to the target when the timer
  // runs out.
  Guest_WriteI16(tab + it::kTarget, static_cast<std::int16_t>(level));
  Guest_WriteI32(tab + it::kAnimating, 1);
  Guest_WriteI16(tab + it::kFrames, 0);
}

// Step 1 of the navigation: depth levels and blinking scroll marks.
void Animate(GuestAddr list) {
  // Runs for all three tabs every frame, including while the menu slides, so tabs that stand back
  // finish their depth change too.
  for (std::int32_t t = 0; t < 3; ++t) {
    const GuestAddr tab = Tab(list, t);
    if (Animating(tab)) {
      const std::int32_t frames = I16(tab + it::kFrames) + 1;
      Guest_WriteI16(tab + it::kFrames, static_cast<std::int16_t>(frames));
      // The depth change lasts Fps*7/30 frames: at 60 frames per second that is 14, and the level
      // takes its target on the 15th call.
      if (frames > Fps() * 7 / 30) {
        Guest_WriteI16(tab + it::kLevel, static_cast<std::int16_t>(I16(tab + it::kTarget)));
        Guest_WriteI32(tab + it::kAnimating, 0);
        Guest_WriteI16(tab + it::kFrames, 0);
      }
    }
    for (const GuestAddr mark : {tab + it::kUpper, tab + it::kLower}) {
      const std::int32_t state = I32(mark);
      // States 2 and 4 are a blink in progress; after Fps*4/30 frames (8 at 60) a 4 falls to 0,
      // hiding the mark, and a 2 falls to 1, leaving it shown.
      if (state != 2 && state != 4) continue;
      const std::int32_t frames = I32(mark + 4) + 1;
      Guest_WriteI32(mark + 4, frames);
      if (frames > Fps() * 4 / 30) {
        Guest_WriteI32(mark, state == 4 ? 0 : 1);
        Guest_WriteI32(mark + 4, 0);
      }
    }
  }
}

void Blink(GuestAddr mark, bool at_end) {
  // A mark at the end of the list blinks and then hides; otherwise it blinks and stays.
  Guest_WriteI32(mark, at_end ? 4 : 2);
  Guest_WriteI32(mark + 4, 0);
}

// Up (-1) or down (+1) in the front tab; true when the cursor moved.
bool MoveCursor(GuestAddr tab, std::int32_t direction) {
  const std::int32_t count = I16(tab + it::kCount), cursor = I16(tab + it::kCursor), first = I16(tab + it::kFirst);
  const std::int32_t at = first + cursor;
  if (direction < 0) {
    // Entry 0 refuses up, just as entry count-1 refuses down below, so the cursor never leaves the
    // list.
    if (at <= 0) return false;
    if (cursor > 0) {
      Guest_WriteI16(tab + it::kCursor, static_cast<std::int16_t>(cursor - 1));
    } else {
      Guest_WriteI16(tab + it::kFirst, static_cast<std::int16_t>(first - 1));
      Blink(tab + it::kUpper, first - 1 == 0);
      Guest_WriteI32(tab + it::kLower, 1);
    }
    return true;
  }
  if (at >= count - 1) return false;
  if (cursor < it::kRows - 1) {
    Guest_WriteI16(tab + it::kCursor, static_cast<std::int16_t>(cursor + 1));
  } else {
    Guest_WriteI16(tab + it::kFirst, static_cast<std::int16_t>(first + 1));
    Blink(tab + it::kLower, at + 1 == count - 1);
    Guest_WriteI32(tab + it::kUpper, 1);
  }
  return true;
}

// The buttons and stick presses of pad 0, combined into the 16-bit mask that the k* bits test.
std::uint16_t Pressed() {
  const std::uint32_t pads = Pad_GetManager();
  return static_cast<std::uint16_t>(Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0));
}

// Tab 2 opening at the code worn now: that index first, or 24 with the
// cursor on the rest; marks for what lies above and below.
void OpenAtWorn(GuestAddr tab) {
  // No game state or no worn code gives index -1, which is treated as 0.
  const std::int32_t worn = State() != 0 ? CodeList_IndexOfCurrent(State()) : -1;
  const std::int32_t at = std::max(worn, 0);
  // First is at most 24 and the cursor takes the rest, capped to the last shown row: worn 5 gives
  // first 5 and cursor 0; worn 26 gives first 24 and cursor 2, so the current entry is 26.
  Guest_WriteI16(tab + it::kFirst, static_cast<std::int16_t>(std::min(at, 24)));
  Guest_WriteI16(tab + it::kCursor, static_cast<std::int16_t>(std::min(std::max(at - 24, 0), it::kRows - 1)));
  Guest_WriteI16(tab + it::kWorn, static_cast<std::int16_t>(worn));
  // The lower mark is hidden when the worn code lies past 24, and the upper one is shown when it
  // lies past 1.
  Guest_WriteI32(tab + it::kLower, at > 24 ? 0 : 1);
  Guest_WriteI32(tab + it::kUpper, at > 1 ? 1 : 0);
}

void BuildTab(GuestAddr list, std::int32_t t, GuestAddr catalogue) {
  struct Spec {
    std::int32_t count, x, y, row_x, row_y, highlight, title, row, selected;
  };
  // Per tab: entry count, title position, box position, and the sprite cells for highlight, title,
  // row and selected row.
  static constexpr Spec kTabs[3] = {{8, 880, 1152, 880, 1520, 9, 10, 15, 16},
                                    {4, 1776, 1344, 1776, 1696, 11, 12, 17, 18},
                                    {28, 2736, 1552, 2736, 1904, 13, 14, 19, 20}};
  const Spec& s = kTabs[t];
  const GuestAddr tab = Tab(list, t);
  Guest_WriteI32(tab + it::kX, s.x);
  Guest_WriteI32(tab + it::kY, s.y);
  Guest_WriteI32(tab + it::kRowX, s.row_x);
  Guest_WriteI32(tab + it::kRowY, s.row_y);
  Guest_WriteI16(tab + it::kCount, static_cast<std::int16_t>(s.count));
  Guest_WriteI16(tab + it::kHighlightCell, static_cast<std::int16_t>(s.highlight));
  Guest_WriteI16(tab + it::kTitleCell, static_cast<std::int16_t>(s.title));
  Guest_WriteI16(tab + it::kRowCell, static_cast<std::int16_t>(s.row));
  Guest_WriteI16(tab + it::kSelectedCell, static_cast<std::int16_t>(s.selected));
  Guest_WriteU32(tab + it::kSpritesWord, list + il::kSprites);
  Guest_WriteU32(tab + it::kCatalogue, catalogue);
  // Level and target start at the tab index, so tab 0 is at the front (level 0) and tabs 1 and 2
  // stand one and two levels back.
  Guest_WriteI16(tab + it::kLevel, static_cast<std::int16_t>(t));
  Guest_WriteI16(tab + it::kTarget, static_cast<std::int16_t>(t));
  // -1 in mark and worn means no entry is marked or worn.
  Guest_WriteI16(tab + it::kMark, -1);
  Guest_WriteI16(tab + it::kWorn, -1);
  Guest_WriteU32(tab + it::kVtable, it::kVtableWord);
  // Tab 2 opens at the worn code; the others start at the top, with the lower mark shown only when
  // there are more entries than rows.
  if (t == 2) {
    OpenAtWorn(tab);
  } else {
    Guest_WriteI32(tab + it::kLower, s.count > it::kRows ? 1 : 0);
  }
}

// The message box over the page: its text, or message 163 when it has none.
void ShowMessage(GuestAddr page, GuestAddr text) {
  // Any open window is replaced, and the frame's text is cleared to message 1 while the box is up;
  // the message step later closes it through ItemsPage_Browse.
  CloseWindow(page);
  Frame_SetText(Frame(page), ui::MessageText(1));
  if (text == 0) text = ui::MessageText(item_effect::kNoEffectMessage);
  Guest_WriteU32(page + ip::kWindow,
                 Window_OpenMessage(U32(page + ip::kWindows), 0, 0, kDepth, 2, 0, 0, text, 0x10));
  SetStep(page, ip::kMessage);
}

void BrowseWithoutArrows(GuestAddr page) {
  // Browsing again, but with the frame's page arrows off.
  ItemsPage_Browse(page);
  Frame_SetPageArrows(Frame(page), 0);
}

// Use of the carried item under the cursor of tab 0.
void UseItem(GuestAddr page) {
  namespace ie = item_effect;
  // The slot is read from tab 0, because Choose reaches this only from the carried tab's choice
  // set.
  const GuestAddr list = List(page), bank = Catalogue(list), state = State();
  const std::int32_t slot = Current(Tab(list, 0));
  const std::int32_t id = IdAt(list, 0, slot);
  const GuestAddr entry = EntryOf(list, id);
  // An empty slot or a missing game state just returns to browsing.
  if (entry == 0 || state == 0) {
    BrowseWithoutArrows(page);
    return;
  }
  const std::uint8_t kinds = Guest_ReadU8(entry + item_entry::kKinds);
  switch (Item_Classify(kinds)) {
    // A sword item is not applied here; its id goes to the menu with code 7.
    case ItemUse::kSword:
      Result(page, 7, id);
      BrowseWithoutArrows(page);
      return;
    case ItemUse::kNone:
      BrowseWithoutArrows(page);
      return;
    case ItemUse::kImmediate: break;
  }
  // An immediate item whose usable byte is not 1 shows the bank's user text, or the no-effect
  // message when that is 0.
  if (Guest_ReadU8(entry + item_entry::kUsable) != 1) {
    ShowMessage(page, bank != 0 ? U32(bank + ib::kUser) : 0);
    return;
  }
  // The user word is cleared first, so any message left after the effects comes from them.
  if (bank != 0) Guest_WriteU32(bank + ib::kUser, 0);
  const std::int32_t first = kinds & 0xF, second = kinds >> 4;
  const std::int32_t a1 = I16(entry + item_entry::kAmount1), a2 = I16(entry + item_entry::kAmount2);
  const GuestAddr status = U32(page + ip::kStatus), sword = U32(page + ip::kCarried);
  bool used = false;
  // The call sits left of ||, so each effect is applied whatever the other's result.
  if (first != 0) used = Item_ApplyEffect(bank, first, a1, state, status, sword) || used;
  if (second != 0) used = Item_ApplyEffect(bank, second, a2, state, status, sword) || used;
  const GuestAddr message = bank != 0 ? U32(bank + ib::kUser) : 0;
  if (!used) {
    ShowMessage(page, message);
    return;
  }
  // On success the use is counted, the entry's used text is left in the bank's user word, and the
  // slot is removed from list 0.
  Item_CountUse(state, id);
  if (bank != 0) Guest_WriteU32(bank + ib::kUser, U32(entry + item_entry::kUsedText));
  ItemSlots_RemoveAt(state, 0, slot);
  Frame_TargetStatus(Frame(page));
  Frame_TargetCounter(Frame(page));
  // Sound 10 when the first amount is positive, else 40 when the second is not positive, else 10:
  // amounts -5 and 0 give 40.
  Se(a1 > 0 ? 10 : a2 <= 0 ? 40 : 10);
  BrowseWithoutArrows(page);
}

void Choose(GuestAddr page, std::uint16_t pressed) {
  // Back leaves the window without acting.
  if ((pressed & kBack) != 0) {
    ItemsPage_Browse(page);
    Se(7);
    return;
  }
  if ((pressed & kConfirm) == 0) return;
  Se(5);
  const GuestAddr list = List(page), state = State();
  const std::int32_t index = I32(page + ip::kChoice);
  const std::int32_t row = Window_GetCursor(U32(page + ip::kWindows), U32(page + ip::kWindow));
  // Row 1 is message 154 in every choice set, so it always starts a move.
  if (row == 1) {
    ItemsPage_BeginMove(page);
    return;
  }
  if (state == 0) return;
  // In a code's window, row 0 wears the current code (set 1) or takes the worn one off (set 2,
  // stored as 0); the accessories and the worn index follow at once.
  if ((index == 1 || index == 2) && row == 0) {
    GameState{state}.current_code() = static_cast<std::uint16_t>(index == 1 ? CurrentId(list) : 0);
    Accessories_UpdateFromEquipment();
    Guest_WriteI16(Tab(list, 2) + it::kWorn, static_cast<std::int16_t>(CodeList_IndexOfCurrent(state)));
    ItemsPage_Browse(page);
    return;
  }
  if (index != 0) return;
  if (row == 0) {
    UseItem(page);
    return;
  }
  if (row != 2) return;
  // Row 2 of the carried set discards, refused with message 152 when the page was made without a
  // world.
  if (Guest_ReadU8(page + ip::kNoWorld) != 0) {
    ShowMessage(page, ui::MessageText(152));
    return;
  }
  // The entry is read before removal, which changes what the current slot holds; a failed removal
  // leaves the window open.
  const GuestAddr entry = CurrentEntry(list);
  if (ItemSlots_RemoveAt(state, 0, Current(Tab(list, 0))) == 0) return;
  ItemsPage_Browse(page);
  Result(page, 5, entry != 0 ? I16(entry + item_entry::kDropId) : 0);
}

void Browse(GuestAddr page, std::uint16_t pressed) {
  const GuestAddr list = List(page);
  // A true step means the cursor or tab changed or a picture is loading, so the description is
  // refreshed.
  if (ItemsList_Step(page, true)) ShowDescription(page);
  // While the front tab changes depth, all other input waits.
  if (Animating(FrontTab(list))) return;
  if ((pressed & kBack) != 0) {
    Result(page, 2, 0);
    return;
  }
  if ((pressed & kStart) != 0) {
    Result(page, 1, 0);
    return;
  }
  // Confirm waits while the current picture loads.
  if ((pressed & kConfirm) == 0 || U32(page + ip::kLoading) != 0) return;
  const std::int32_t t = TabIndex(list), id = CurrentId(list);
  // Only the carried tab and the code tab open choices, and only on a non-empty entry; the stock
  // tab and empty entries just play sound 7.
  if (t == 0 && id != 0) {
    Se(1);
    ItemsPage_OpenChoice(page, 0);
  } else if (t == 2 && id != 0) {
    Se(1);
    // The code tab offers take-off (set 2) on the worn code and wear (set 1) on any other.
    const bool worn = Current(Tab(list, 2)) == I16(Tab(list, 2) + it::kWorn);
    ItemsPage_OpenChoice(page, worn ? 2 : 1);
  } else {
    Se(7);
  }
}

void Move(GuestAddr page, std::uint16_t pressed) {
  const GuestAddr list = List(page), tab = FrontTab(list), state = State();
  // Moving keeps the cursor free but not tab switching, so the mark stays in its own tab.
  ItemsList_Step(page, false);
  if ((pressed & kBack) != 0) {
    Guest_WriteI16(tab + it::kMark, -1);
    ItemsPage_Browse(page);
    Se(7);
    return;
  }
  if ((pressed & kConfirm) == 0 || U32(page + ip::kLoading) != 0 || state == 0) return;
  const std::int32_t at = Current(tab), mark = I16(tab + it::kMark);
  // Confirming on the marked entry itself is refused, and the move goes on.
  if (at == mark) {
    Se(7);
    return;
  }
  const std::int32_t t = TabIndex(list);
  if (t == 2) {
    // Swapping codes can move the worn one, so its index is read again.
    CodeList_Swap(state, at, mark);
    Guest_WriteI16(tab + it::kWorn, static_cast<std::int16_t>(CodeList_IndexOfCurrent(state)));
  } else if (ItemSlots_Swap(state, t, at, mark) == 0) {
    Se(7);
    return;
  }
  Guest_WriteI16(tab + it::kMark, -1);
  Se(5);
  ItemsPage_Browse(page);
}

void Message(GuestAddr page, std::uint16_t pressed) {
  // Start hands code 1 to the menu without closing the message.
  if ((pressed & (kBack | kConfirm)) != 0) {
    ItemsPage_Browse(page);
    Se(7);
  } else if ((pressed & kStart) != 0) {
    Result(page, 1, 0);
  }
}

// A rectangle from the screen's top-left corner (GS units).
void Fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t depth, std::uint32_t colour) {
  // The rectangle goes to Gs_FillRect through a 16-byte guest scratch of x, y, width and height.
  // Only the corner is converted to screen units, and nothing is drawn when no scratch is
  // available.
  ui::GuestScratch rect(16);
  if (rect.at() == 0) return;
  Guest_WriteI32(rect.at(), hal::gs::Gs_ScreenX(static_cast<std::int32_t>(x), -1));
  Guest_WriteI32(rect.at() + 4, hal::gs::Gs_ScreenY(static_cast<std::int32_t>(y), -1));
  Guest_WriteI32(rect.at() + 8, static_cast<std::int32_t>(w));
  Guest_WriteI32(rect.at() + 12, static_cast<std::int32_t>(h));
  hal::gs::Gs_FillRect(rect.at(), depth, colour);
}

void Cell(GuestAddr sprites, std::int32_t cell, std::uint32_t flags, std::int64_t x, std::int64_t y,
          std::uint32_t depth, std::uint32_t colour, std::int64_t w = -1, std::int64_t h = -1) {
  // The position is converted to screen units; a size of -1 is passed to Sprite_DrawCellAt as it
  // is.
  Sprite_DrawCellAt(sprites, cell, flags, hal::gs::Gs_ScreenX(static_cast<std::int32_t>(x), -1),
                    hal::gs::Gs_ScreenY(static_cast<std::int32_t>(y), -1), depth, w, h, colour);
}

// The depth level as it moves towards its target.
float LevelNow(GuestAddr tab) {
  const auto level = static_cast<float>(I16(tab + it::kLevel));
  const std::int32_t full = Fps() * 7 / 30;
  if (!Animating(tab) || full <= 0) return level;
  // Moves linearly from level to target over the Fps*7/30 frames: level 2 with target 0, at frame
  // 7 of 14, gives 1.
  const float p = std::min(1.0f, static_cast<float>(I16(tab + it::kFrames)) / static_cast<float>(full));
  return level + (static_cast<float>(I16(tab + it::kTarget)) - level) * p;
}

void DrawMark(GuestAddr sprites, GuestAddr mark, std::uint32_t flags, std::int64_t x, std::int64_t y,
              std::uint32_t depth) {
  const std::int32_t state = I32(mark);
  if (state == 0) return;
  Cell(sprites, 7, flags, x, y, depth, kPlain);
  Cell(sprites, 5, flags, x, y, depth, kPlain);
  if (state == 2 || state == 4) Cell(sprites, 6, flags, x, y, depth, kPlain);
}

void DrawTab(GuestAddr list, std::int32_t t, bool front) {
  const GuestAddr tab = Tab(list, t), sprites = U32(U32(tab + it::kSpritesWord));
  // f is 1 at level 0, 0.5 at level 1 and 0 at level 2. It sets the depth offset (100, 50, 0), the
  // highlight alpha (128, 64, 0) and, further down, the shade alpha (0, 37, 75).
  const float f = 1.0f - LevelNow(tab) / 2.0f;
  const std::uint32_t depth = kDepth + static_cast<std::uint32_t>(std::max(0, static_cast<std::int32_t>(100 * f)));
  const std::int64_t x = I32(tab + it::kX), y = I32(tab + it::kY);
  const std::int64_t rx = I32(tab + it::kRowX), ry = I32(tab + it::kRowY);
  Cell(sprites, 8, 0, x + 32, y + 32, depth, kPlain);
  Cell(sprites, I16(tab + it::kTitleCell), 0, x, y, depth, kPlain);
  const auto glow = static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(f * 128), 0, 255));
  Cell(sprites, I16(tab + it::kHighlightCell), 0, x, y, depth, (glow << 24) | 0x808080);
  Fill(rx + 48, ry + 48, kBoxWidth, kBoxHeight, depth, kShadow);
  Fill(rx, ry, kBoxWidth, kBoxHeight, depth, kBox);
  Fill(rx + 32, ry + 32, kBoxWidth - 64, kBoxHeight - 64, depth, kBox);

  const std::int32_t first = I16(tab + it::kFirst), at = Current(tab);
  const std::int32_t mark = I16(tab + it::kMark), worn = I16(tab + it::kWorn), count = I16(tab + it::kCount);
  const GuestAddr font = U32(kGuestFontWord);
  // Only shown rows below the tab's count are drawn; a row with no entry gets its background cell
  // but no name.
  for (std::int32_t r = 0; r < it::kRows && first + r < count; ++r) {
    const std::int32_t i = first + r;
    const std::int64_t row_x = rx + 64, row_y = ry + 64 + kRowStep * r;
    const bool selected = i == at;
    const std::uint32_t tint = i == mark ? kMarkedTint : kPlain;
    Cell(sprites, I16(tab + (selected ? it::kSelectedCell : it::kRowCell)), 0, row_x, row_y, depth, tint);
    const GuestAddr entry = EntryOf(list, IdAt(list, t, i));
    if (entry == 0) continue;
    // Ink precedence: the selected row first, then the worn code, then plain.
    Font_SetColor(font, selected ? kSelectedInk : i == worn ? kWornInk : kRowInk);
    Font_DrawText(font, U32(entry + ib::kEntryName), hal::gs::Gs_ScreenX(static_cast<std::int32_t>(row_x + 160), -1),
                  hal::gs::Gs_ScreenY(static_cast<std::int32_t>(row_y + 48), -1), depth, 0.9f, 0.0f);
  }
  const auto shade = static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>((1.0f - f) * 75), 0, 255));
  // The shade is filled over the whole box after the rows, darkening tabs that stand back.
  Fill(rx, ry, kBoxWidth, kBoxHeight, depth, shade << 24);
  // Scroll marks belong to the front tab only; the lower one uses the same cells flipped
  // vertically.
  if (!front) return;
  DrawMark(sprites, tab + it::kUpper, 0, rx + 2832, ry - 144, depth);
  DrawMark(sprites, tab + it::kLower, cell_draw::kFlipY, rx + 2832, ry + 1824, depth);
}

// The picture panel; the current entry's picture is requested when it is
// not shown yet, and the one shown before is let go.
void DrawPicture(GuestAddr page) {
  const GuestAddr list = List(page), sprites = U32(list + il::kSprites);
  const std::uint32_t depth = kDepth + 100;
  Fill(6192, 1248, 3264, 2464, depth, kShadow);
  Fill(6144, 1200, 3264, 2464, depth, kBox);
  // The panel's colour is read per tab from the table at kPanelColours.
  Cell(sprites, 21, 0, 6176, 1232, depth, U32(ip::kPanelColours + 4 * static_cast<GuestAddr>(TabIndex(list))), 3200,
       2400);
  const GuestAddr entry = CurrentEntry(list), shown = U32(page + ip::kShown);
  // When the cursor leaves an entry, its picture is released and the new entry is remembered as
  // shown.
  if (entry != shown) {
    if (shown != 0) ItemEntry_ReleasePicture(shown);
    Guest_WriteU32(page + ip::kShown, entry);
  }
  const bool loading = PreparePicture(page, entry) == Picture::kLoading;
  // The loading word holds the entry whose picture is in flight; ItemsList_Step, Browse and Move
  // hold input while it is set.
  Guest_WriteU32(page + ip::kLoading, loading ? entry : 0);
  // Nothing is drawn for an empty slot, for a picture still loading or for one that failed.
  if (entry == 0 || loading || PictureFailed(page, entry)) return;
  ui::GuestScratch req(cell_draw::kSize);
  if (req.at() == 0) return;
  const std::int32_t words[7] = {0,
                                 hal::gs::Gs_ScreenX(6752, -1),
                                 hal::gs::Gs_ScreenY(1408, -1),
                                 static_cast<std::int32_t>(depth),
                                 2096,
                                 2096,
                                 static_cast<std::int32_t>(kPlain)};
  std::memcpy(Guest_Ptr(req.at()), words, sizeof words);
  ImageBankEntry_Draw(entry, req.at());
}

// A step that keeps the page: the frame's text becomes the message, the
// captions and page arrows go.
void Hold(GuestAddr page, std::int32_t message, std::uint32_t step) {
  Frame_SetText(Frame(page), ui::MessageText(message));
  Frame_SetCaptions(Frame(page), 3);
  Frame_SetPageArrows(Frame(page), 0);
  SetStep(page, step);
}

}  // namespace

// Returns true when the tab or cursor changed, or while a picture loads, and false when nothing
// moved. Animation and both repeat halves advance on every call, so held keys keep their timing
// even while input is held back.
bool ItemsList_Step(GuestAddr page, bool switch_tabs) {
  const GuestAddr list = List(page);
  if (list == 0) return false;
  Animate(list);
  const GuestAddr up = list + il::kRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  if (U32(page + ip::kLoading) != 0) return true;
  const GuestAddr tab = FrontTab(list);
  const std::uint16_t pressed = Pressed();
  if ((pressed & (kRight | kLeft)) != 0) {
    if (!switch_tabs || Animating(tab)) return false;
    // Right adds 1 and left adds 2, which is one back modulo 3: left from tab 0 gives tab 2.
    const std::int32_t t = (TabIndex(list) + ((pressed & kRight) != 0 ? 1 : 2)) % 3;
    Guest_WriteI32(list + il::kTab, t);
    for (std::int32_t k = 0; k < 3; ++k)
      StartLevel(Tab(list, k), k == t ? 0 : std::min(I16(Tab(list, k) + it::kLevel) + 1, 2));
    Se(0);
    return true;
  }
  if (Animating(tab)) return false;
  // A half fires only when the other direction is not held, so pressing both moves nothing.
  const bool up_fires = PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down);
  const bool down_fires = PadRepeatHalf{down}.fires() == 1 && !PadRepeat_IsHeld(up);
  if (!up_fires && !down_fires) return false;
  // The cursor may not leave an entry whose picture is still being prepared.
  if (PreparePicture(page, CurrentEntry(list)) == Picture::kLoading) return false;
  if (!MoveCursor(tab, up_fires ? -1 : 1)) return false;
  Se(2);
  return true;
}

GuestAddr ItemsPage_Ctor(GuestAddr page, GuestAddr menu_addr, GuestAddr context, std::uint8_t no_world) {
  if (page == 0) return 0;
  // Clears the failed pictures of an earlier page at this address.
  FailedPictures().erase(page);
  Guest_WriteU32(page + menu_page::kMenu, menu_addr);
  Guest_WriteU32(page + menu_page::kVtable, ip::kVtableWord);
  // The page starts in the loading state; Update moves it to running once the catalogue and
  // techniques are ready.
  Guest_WriteI32(page + ip::kState, ip::kLoadingState);
  Guest_WriteU32(page + ip::kWindows, U32(kGuestWindowManagerWord));
  Guest_WriteU8(page + ip::kNoWorld, no_world);
  const GuestAddr bank = menu_addr != 0 ? U32(menu_addr + menu::kCatalogue) : 0;
  // The menu's catalogue is opened once, whichever page asks first.
  if (bank != 0 && U32(bank + ib::kLoader) == 0 && U32(bank + ib::kData) == 0) ImageBank_Open(bank);
  if (context != 0) {
    // The context supplies the carried sword records and the character status that item effects
    // change.
    Guest_WriteU32(page + ip::kCarried, MenuContext{context}.carried().get().addr());
    Guest_WriteU32(page + ip::kStatus, MenuContext{context}.status().get().addr());
  }
  SetStep(page, ip::kBrowse);
  const GuestAddr list = Guest_Addr(Host_Malloc(il::kSize));
  Guest_WriteU32(page + ip::kList, list);
  // Without a list the page is still returned; Update and Draw then do nothing.
  if (list == 0) return page;
  const GuestAddr resources = U32(kGuestMenuResourcesWord);
  Guest_WriteU32(list + il::kSprites, resources != 0 ? U32(resources + menu_resources::kItems) : 0);
  Guest_WriteU32(list + il::kCatalogue, bank);
  if (context != 0) Guest_WriteU32(list + il::kField, MenuContext{context}.field_word());
  for (std::int32_t t = 0; t < 3; ++t) BuildTab(list, t, bank);
  PadRepeat_Init(list + il::kRepeat);
  // The repeater's vtable word is replaced with the list's own after PadRepeat_Init.
  Guest_WriteU32(list + il::kRepeat + kPadRepeatVtableOffset, kPadRepeatListVtable);
  // Only up and down repeat; left and right are taken as plain presses in ItemsList_Step.
  PadRepeat_SetButtons(list + il::kRepeat, kUp, kDown);
  PadRepeat_SetTiming(list + il::kRepeat, 10, 3, 7);
  return page;
}

// Frees the list, closes any window and restores the base vtable before Guest_EndDestroy, which
// gets the caller's flag.
GuestAddr ItemsPage_Dtor(GuestAddr page, std::int32_t flag) {
  if (page == 0) return 0;
  FailedPictures().erase(page);
  if (const GuestAddr list = List(page)) Host_Free(Guest_Ptr(list));
  Guest_WriteU32(page + ip::kList, 0);
  CloseWindow(page);
  Guest_WriteU32(page + menu_page::kVtable, menu_page::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(page), flag));
}

void ItemsPage_Enter(GuestAddr page) {
  const GuestAddr list = List(page);
  if (list == 0) return;
  // Entering snaps every tab to its target level and drops any mark; the worn index is then read
  // again, since the worn code may have changed.
  for (std::int32_t t = 0; t < 3; ++t) {
    const GuestAddr tab = Tab(list, t);
    Guest_WriteI16(tab + it::kLevel, static_cast<std::int16_t>(I16(tab + it::kTarget)));
    Guest_WriteI32(tab + it::kAnimating, 0);
    Guest_WriteI16(tab + it::kFrames, 0);
    Guest_WriteI16(tab + it::kMark, -1);
  }
  const GuestAddr state = State();
  Guest_WriteI16(Tab(list, 2) + it::kWorn, static_cast<std::int16_t>(state != 0 ? CodeList_IndexOfCurrent(state) : -1));
  ItemsPage_Browse(page);
}

// The shared return to browsing: the window closes, the description shows, page arrows come on and
// captions go to 0.
void ItemsPage_Browse(GuestAddr page) {
  CloseWindow(page);
  ShowDescription(page);
  Frame_SetPageArrows(Frame(page), 1);
  Frame_SetCaptions(Frame(page), 0);
  SetStep(page, ip::kBrowse);
}

void ItemsPage_ShowCurrent(GuestAddr page) {
  if (page == 0 || List(page) == 0) return;
  ShowDescription(page);
  Frame_SetCaptions(Frame(page), 0);
}

void ItemsPage_Refresh(GuestAddr page) { Frame_SetPageArrows(Frame(page), 1); }

void ItemsPage_RemoveCurrent(GuestAddr page) {
  const GuestAddr list = List(page);
  const std::int32_t t = list != 0 ? TabIndex(list) : 2;
  // Only the item tabs remove; with no list the tab reads as 2, so nothing is touched.
  if (t > 1 || State() == 0) return;
  ItemSlots_RemoveAt(State(), t, Current(Tab(list, t)));
}

void ItemsPage_OpenChoice(GuestAddr page, std::int32_t index) {
  // Message ids of each choice set's rows; rows of 0 are skipped, so set 0 has three rows and sets
  // 1 and 2 have two.
  static constexpr std::int32_t kRows[3][3] = {{153, 154, 155}, {156, 154, 0}, {157, 154, 0}};
  if (index < 0 || index > 2) return;
  CloseWindow(page);
  const GuestAddr desc = WindowDesc_New().addr();
  if (desc == 0) return;
  Guest_WriteU32(desc + window_desc::kDepth, kChoiceDepth);
  Guest_WriteI32(desc + window_desc::kPriority, 2);
  for (const std::int32_t message : kRows[index])
    if (message != 0) GArray_PushInt(WindowDesc{desc}.rows(), static_cast<std::int32_t>(ui::MessageText(message)));
  Guest_WriteU32(page + ip::kWindow, Window_Open(U32(page + ip::kWindows), desc));
  // The description and its row array are freed once Window_Open returns.
  if (const auto rows = WindowDesc{desc}.row_texts().get()) Guest_Free(Guest_Ptr(rows.addr()));
  Guest_Free(Guest_Ptr(desc));
  // The set index is stored for Choose, and the frame shows message 142 in the choosing step.
  Guest_WriteI32(page + ip::kChoice, index);
  Hold(page, 142, ip::kChoosing);
}

void ItemsPage_BeginMove(GuestAddr page) {
  const GuestAddr list = List(page);
  if (list == 0) return;
  // The mark records the front tab's current entry, which Move later swaps with.
  Guest_WriteI16(FrontTab(list) + it::kMark, static_cast<std::int16_t>(Current(FrontTab(list))));
  CloseWindow(page);
  Hold(page, 151, ip::kMoving);
}

void ItemsPage_Update(GuestAddr page) {
  const GuestAddr list = List(page);
  if (page == 0 || list == 0) return;
  // While loading, nothing else runs: the catalogue is polled until done, then each carried record
  // in use (order not -1) has its technique requested and finished at once when the request
  // returns 1 or 2.
  if (I32(page + ip::kState) == ip::kLoadingState) {
    const GuestAddr bank = Catalogue(list);
    if (bank != 0 && ImageBank_Poll(bank) != 0) return;
    const GuestAddr state = State(), records = U32(page + ip::kCarried);
    for (std::int32_t i = 0; i < 3 && state != 0 && records != 0; ++i) {
      if (GameState{state}.carried_order()[static_cast<std::uint32_t>(i)] == -1) continue;
      const SwordRecord record{records + SwordRecord::kSize * static_cast<GuestAddr>(i)};
      const GuestAddr tech = U32(kTechObjectWord);
      const std::int32_t r = Tech_RequestLoad(tech, record.kind(), i);
      if (r == 1 || r == 2) Tech_FinishLoad(tech, i);
    }
    // Running and the ready flag are set even when no game state or records exist.
    Guest_WriteI32(page + ip::kState, ip::kRunning);
    Guest_WriteI16(page + menu_page::kReady, 1);
    return;
  }
  // While the menu slides, only the animation runs and input waits.
  if (Menu(page) != 0 && I32(Menu(page) + menu::kSlide) != 0) {
    Animate(list);
    return;
  }
  const std::uint16_t pressed = Pressed();
  // The step address set by SetStep picks the handler; any other address ignores the frame.
  switch (StepOf(page)) {
    case ip::kBrowse: Browse(page, pressed); break;
    case ip::kChoosing: Choose(page, pressed); break;
    case ip::kMoving: Move(page, pressed); break;
    case ip::kMessage: Message(page, pressed); break;
    default: break;
  }
}

void ItemsPage_Draw(GuestAddr page) {
  const GuestAddr list = List(page);
  // Nothing draws before the page runs. Tabs draw in index order with their depth taken from their
  // level, then the picture panel follows.
  if (page == 0 || list == 0 || I32(page + ip::kState) != ip::kRunning) return;
  for (std::int32_t t = 0; t < 3; ++t) DrawTab(list, t, t == TabIndex(list));
  DrawPicture(page);
}

namespace {
// Binds the page's guest addresses for destroy, enter, draw, update and refresh to these
// functions.
const GuestRegistrar kRegistrations{{
    {ip::kDtorAddress, GUEST_FN(ItemsPage_Dtor)},
    {ip::kEnterAddress, GUEST_FN(ItemsPage_Enter)},
    {ip::kDrawAddress, GUEST_FN(ItemsPage_Draw)},
    {ip::kUpdateAddress, GUEST_FN(ItemsPage_Update)},
    {ip::kRefreshAddress, GUEST_FN(ItemsPage_Refresh)},
}};
}  // namespace
