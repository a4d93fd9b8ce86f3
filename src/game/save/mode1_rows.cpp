/*
 * Keeps text rows for the load screen on the host side, in a map keyed by the guest screen
 * address, and drives them from fields in the guest screen object. Mode1_BuildRows fills the rows
 * from the game's row table. The Show and Hide functions set a panel's guest flag, its sprite
 * elements and its rows' visibility, and a panel already shown is hidden before it is shown again.
 * Cursor colours pulse through Mode1Pulse_Step, and the pulse state and colour stay in screen
 * fields between calls. Mode1_Draw draws sprites, visible rows, the blinking busy text and the
 * screen message, and Mode1_ForgetHost frees the row texts and drops the map entry.
 */
#include "game/save/mode1_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "files/message_table.h"
#include "game/save/mc_screen.h"
#include "game/save/save_image.h"
#include "game/ui/font.h"
#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

// Size of each row's text buffer and of the notice caption block.
constexpr std::uint32_t kRowTextBytes = 2048;
constexpr std::uint32_t kIdle = 0x80000000;  // menu and answer rows not under the cursor
// Colour for the copy of a highlighted row drawn 2 pixels down and right, under the row itself.
constexpr std::uint32_t kShadow = 0x7f010101;
// Element ids passed to the sprite group; the eight picture elements run from kElementPictures to
// kElementPictures + 7, which is 11..18.
constexpr std::int32_t kElementDetails = 0, kElementMenu = 1, kElementYesNo = 2, kElementBusy = 3,
                       kElementCursor = 4, kElementSlotList = 5, kElementPicture = 10, kElementPictures = 11;

// Host state for one screen; the rows own the guest text buffers they point to.
struct Mode1Host {
  bool screen_off = false;
  std::vector<Mode1Row> rows;
};

// Mode1_ScreenOff, Mode1_Rows and Mode1_Row reach this map through operator[], so asking about an
// unknown screen creates an empty entry for it.
std::map<GuestAddr, Mode1Host>& Hosts() {
  static std::map<GuestAddr, Mode1Host> hosts;
  return hosts;
}

// A screen whose sprite-group word is 0 has no layout, so Show and Hide do nothing for it.
GuestAddr Group(GuestAddr screen) { return Guest_ReadU32(screen + m1::kSpriteGroup); }
void Show(GuestAddr screen, std::int32_t id) {
  if (Group(screen) != 0) SpriteGroup_Show(Group(screen), id);
}
void Hide(GuestAddr screen, std::int32_t id) {
  if (Group(screen) != 0) SpriteGroup_Hide(Group(screen), id);
}
bool Flag(GuestAddr screen, std::uint32_t field) { return Guest_ReadI32(screen + field) != 0; }
void SetFlag(GuestAddr screen, std::uint32_t field, bool on) { Guest_WriteI32(screen + field, on ? 1 : 0); }

// Inclusive range: SetVisible(screen, 7, 11, …) touches five rows, and indices with no row are
// skipped.
void SetVisible(GuestAddr screen, std::int32_t first, std::int32_t last, bool visible) {
  for (std::int32_t i = first; i <= last; ++i)
    if (Mode1Row* row = Mode1_Row(screen, i)) row->visible = visible ? 1 : 0;
}

// Rows `first`.. `first + count - 1` with the one under `cursor` highlighted
// in `colour`.
void CursorRows(GuestAddr screen, std::int32_t first, std::int32_t count, std::int32_t cursor, std::uint32_t colour) {
  // Example: first 3, count 4, cursor 1 shows rows 3..6; row 4 gets `colour` and the highlight,
  // and rows 3, 5 and 6 get kIdle with no highlight.
  for (std::int32_t i = 0; i < count; ++i) {
    Mode1Row* row = Mode1_Row(screen, first + i);
    if (row == nullptr) continue;
    row->visible = 1;
    row->highlighted = i == cursor ? 1 : 0;
    row->colour = i == cursor ? colour : kIdle;
  }
}

void AnswerRows(GuestAddr screen) {
  // The answer field indexes the pair kRowYes, kRowNo, so answer 1 highlights row 13.
  CursorRows(screen, m1::kRowYes, 2, Guest_ReadI32(screen + m1::kAnswer), Guest_ReadU32(screen + m1::kAnswerColour));
}

// The notices' caption and the busy text, kept while the heap lives.
GuestAddr NoticeCaption() {
  // A static block, allocated once and reused, so the caption address handed to a window stays the
  // same on every call.
  static GuestKeptBlock block(kRowTextBytes);
  return block.Get();
}
GuestAddr BusyText() {
  static GuestKeptBlock block(128);
  return block.Get();
}

// Shared by every screen; Mode1_Draw steps it only while the busy flag is set.
std::int32_t& BlinkCounter() {
  static std::int32_t counter = 0;
  return counter;
}

// A box row through Font_DrawBox; the flags word 0x40 the game passes does
// not ask for the record's colour, so the font's current colour is used.
void DrawBoxRow(GuestAddr font, GuestAddr box, GuestAddr text, std::int32_t x16, std::int32_t y16,
                std::uint32_t depth, std::uint32_t colour) {
  // Record layout: +0 text, +4 scale, +8/+10 screen position, +12 depth, +16/+18 the fixed values
  // 640 and 256, +20 colour, +24 flags.
  Guest_WriteU32(box + 0, text);
  Guest_WriteF32(box + 4, 0.9f);
  Guest_WriteU16(box + 8, static_cast<std::uint16_t>(hal::gs::Gs_ScreenX(x16, 0)));
  Guest_WriteU16(box + 10, static_cast<std::uint16_t>(hal::gs::Gs_ScreenY(y16, 0)));
  Guest_WriteU32(box + 12, depth);
  Guest_WriteU16(box + 16, 640);
  Guest_WriteU16(box + 18, 256);
  Guest_WriteU32(box + 20, colour);
  Guest_WriteU16(box + 24, 0x40);
  Font_DrawBox(font, box);
}

}  // namespace

std::uint32_t Mode1Pulse_Step(Mode1Pulse& pulse, const Mode1PulseKind& kind) {
  // Example with kPulseAnswer (base 0, top 211,228,215) and value 0.5: the channels are 105.5, 114
  // and 107.5, truncated to 105, 114 and 107, which gives 0x806b7269 (channel 0 in the low byte).
  const float v = pulse.value;
  std::uint32_t colour = 0x80000000u;
  for (int c = 0; c < 3; ++c) {
    const float channel = static_cast<float>(kind.top[c]) * v + static_cast<float>(kind.base[c]) * (1.0f - v);
    // Values outside a byte cannot come from a value within 0..1; a broken
    // pulse word must not make the conversion undefined.
    const float clamped = std::isfinite(channel) ? std::fmin(std::fmax(channel, 0.0f), 255.0f) : 0.0f;
    colour |= (static_cast<std::uint32_t>(clamped) & 0xff) << (8 * c);
  }
  // The pulse bounces between 1.0 and kind.floor. Rising from 0.98 by 0.05 gives 1.03, which
  // becomes {-1, 1.0}. Falling from 0.22 with kPulseMenu gives 0.17, below its floor of 0.2, which
  // becomes {1, 0.2}.
  if (pulse.direction > 0) {
    pulse.value = v + kind.step;
    if (pulse.value > 1.0f) pulse = {-1, 1.0f};
  } else {
    pulse.value = v - kind.step;
    if (pulse.value < kind.floor) pulse = {1, kind.floor};
  }
  return colour;
}

bool& Mode1_ScreenOff(GuestAddr screen) { return Hosts()[screen].screen_off; }
std::vector<Mode1Row>& Mode1_Rows(GuestAddr screen) { return Hosts()[screen].rows; }

Mode1Row* Mode1_Row(GuestAddr screen, std::int32_t i) {
  std::vector<Mode1Row>& rows = Mode1_Rows(screen);
  return i >= 0 && static_cast<std::size_t>(i) < rows.size() ? &rows[static_cast<std::size_t>(i)] : nullptr;
}

// Frees every row buffer before erasing the entry; once erased, a later access creates a new,
// empty entry.
void Mode1_ForgetHost(GuestAddr screen) {
  const auto it = Hosts().find(screen);
  if (it == Hosts().end()) return;
  for (const Mode1Row& row : it->second.rows) Guest_Free(Guest_Ptr(row.text));
  Hosts().erase(it);
}

void Mode1_BuildRows(GuestAddr screen) {
  std::vector<Mode1Row>& rows = Mode1_Rows(screen);
  // Frees the buffers of an earlier build before clearing, so rebuilding a screen does not leave
  // its old buffers allocated.
  for (const Mode1Row& row : rows) Guest_Free(Guest_Ptr(row.text));
  rows.clear();
  bool ended = false;
  // Entry words: +0 end mark test, +8 message number, +12 colour, +16 x, +20 y, +24 flags. Reading
  // stops at kMode1RowTableMax even without an end mark.
  for (std::uint32_t i = 0; i < kMode1RowTableMax; ++i) {
    const GuestAddr entry = kMode1RowTable + i * kMode1RowTableEntry;
    if (Guest_ReadI32(entry) == kMode1RowTableEnd) {
      ended = true;
      break;
    }
    Mode1Row row;
    row.text = Guest_Addr(Guest_Alloc(kRowTextBytes));
    const std::uint32_t flags = Guest_ReadU32(entry + 24);
    // Flag bytes, low to high: visible, highlighted, plain.
    row.visible = flags & 0xff;
    row.highlighted = (flags >> 8) & 0xff;
    row.plain = (flags >> 16) & 0xff;
    // The subtraction is done in 64 bits so that an extreme table word cannot overflow; x 320 and
    // y 224 become 0, 0, the screen centre.
    row.x = static_cast<float>(std::int64_t{Guest_ReadI32(entry + 16)} - 320);
    row.y = static_cast<float>(std::int64_t{Guest_ReadI32(entry + 20)} - 224);
    row.colour = Guest_ReadU32(entry + 12);
    // The row is pushed before its text is set because Mode1_SetRowText finds it through
    // Mode1_Row, which returns null past rows.size().
    rows.push_back(row);
    std::u16string text = McScreen_GetText(screen, Guest_ReadI32(entry + 8));
    // The first three rows are the slot rows; each gets message 59 appended when its slot verifies
    // and 69 when it does not.
    if (i < 3) text += McScreen_GetText(screen, Mode1_SlotValid(screen, static_cast<std::int32_t>(i)) ? 59 : 69);
    Mode1_SetRowText(screen, static_cast<std::int32_t>(i), text);
  }
  if (!ended)
    std::printf("[save] the load screen's row table (%#x) has no end mark; its %u entries are read\n", kMode1RowTable,
                kMode1RowTableMax);
}

std::int32_t Mode1_ScreenUnits(float pixels) {
  // Trace: 12.7 truncates to 12 and becomes 192; -3.5 becomes -3 and then -48; NaN and infinities
  // become 0. The largest result is 2^20 * 16 = 2^24, well inside int32.
  constexpr float kLimit = 1 << 20;  // pixels, far off any screen
  if (!std::isfinite(pixels)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(pixels), -kLimit, kLimit)) * 16;
}

GuestAddr Mode1_SlotAddr(GuestAddr screen, std::int32_t slot) {
  return screen + mc::kImage + SaveSlot_Offset(static_cast<std::uint32_t>(slot));
}

bool Mode1_SlotValid(GuestAddr screen, std::int32_t slot) {
  // A slot counts as valid only when SaveSlot_Verify on the screen's image returns 0; any slot
  // outside 0..2 is invalid without a check.
  return slot >= 0 && slot <= 2 &&
         SaveSlot_Verify(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)), static_cast<std::uint32_t>(slot)) == 0;
}

bool Mode1_SlotFresh(GuestAddr screen, std::int32_t slot) {
  if (slot < 0 || slot > 2) return false;
  const GameState s{Mode1_SlotAddr(screen, slot)};
  // Fresh means the slot's scene word is 3 and its clear count is 0; out-of-range slots are never
  // fresh.
  return s.scene_word() == 3 && s.clears() == 0;
}

void Mode1_SetRowText(GuestAddr screen, std::int32_t i, const std::u16string& text) {
  if (Mode1Row* row = Mode1_Row(screen, i)) McText_Store(row->text, text);
}

std::uint32_t Mode1_SlotColour(GuestAddr screen, std::int32_t slot, bool selected) {
  const bool valid = Mode1_SlotValid(screen, slot);
  // Four fixed colours: selected valid, selected invalid, unselected valid, unselected invalid.
  if (selected) return valid ? 0x80d7e4d3 : 0x805a50f0;
  return valid ? 0x806a615a : 0x80464678;
}

void Mode1_ResetPulse(GuestAddr screen, std::uint32_t colour_field, std::uint32_t pulse_field,
                      const Mode1PulseKind& kind) {
  // Direction 1 and value 1.0 are the Mode1Pulse defaults, so the first step after a reset starts
  // from the top colour and turns downward.
  Guest_WriteU32(screen + colour_field, kind.reset_colour);
  Guest_WriteI32(screen + pulse_field, 1);
  Guest_WriteF32(screen + pulse_field + 4, 1.0f);
}

std::uint32_t Mode1_StepPulse(GuestAddr screen, std::uint32_t colour_field, std::uint32_t pulse_field,
                              const Mode1PulseKind& kind) {
  // The pulse lives in the guest as {i32 direction, f32 value} at pulse_field, is stepped on the
  // host, and is written back with the new colour.
  Mode1Pulse pulse{Guest_ReadI32(screen + pulse_field), Guest_ReadF32(screen + pulse_field + 4)};
  const std::uint32_t colour = Mode1Pulse_Step(pulse, kind);
  Guest_WriteI32(screen + pulse_field, pulse.direction);
  Guest_WriteF32(screen + pulse_field + 4, pulse.value);
  Guest_WriteU32(screen + colour_field, colour);
  return colour;
}

std::int32_t Mode1_PressedDirection() {
  const std::uint32_t pads = Pad_GetManager();
  // Buttons and stick presses are merged; bit 0x1000 is tested first, so it wins when both bits
  // are set.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  if ((pressed & 0x1000) != 0) return -1;
  return (pressed & 0x4000) != 0 ? 1 : 0;
}

void Mode1_PlaySound(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }

void Mode1_MoveCursor(GuestAddr screen, std::int32_t slot) {
  Guest_WriteI32(screen + m1::kCursorOffset, 8);
  // Each slot is 30 units further down: slot 0 puts the cursor at y -48, slot 2 at y -108, always
  // at x 8.
  Guest_WriteI32(screen + m1::kCursorOffset + 4, -30 * slot - 48);
  if (Group(screen) != 0) SpriteGroup_MoveElement(Group(screen), screen + m1::kCursorOffset, kElementCursor, -1);
}

void Mode1_ShowSlotList(GuestAddr screen) {
  if (Flag(screen, m1::kSlotListShown)) Mode1_HideSlotList(screen);
  Show(screen, kElementSlotList);
  Show(screen, kElementCursor);
  const std::int32_t selected = Guest_ReadI32(screen + m1::kSelected);
  Mode1_MoveCursor(screen, selected);
  SetFlag(screen, m1::kSlotListShown, true);
  // The selection pulse for the selected slot uses the broken-slot colours when that slot does not
  // verify.
  Mode1_ResetPulse(screen, m1::kSelectionColour, m1::kSelectionPulse,
                   Mode1_SlotValid(screen, selected) ? kPulseSelection : kPulseSelectionBroken);
  for (std::int32_t i = 0; i < 3; ++i) {
    // Each slot row is message 65 + i followed by one of three things: message 79 when the slot is
    // invalid, game text 283 when it is fresh, or else the saved name, read up to 16 units.
    std::u16string text = McScreen_GetText(screen, 65 + i);
    if (!Mode1_SlotValid(screen, i))
      text += McScreen_GetText(screen, 79);
    else if (Mode1_SlotFresh(screen, i))
      text += McText_Game(283);
    else
      text += McText_Read(GameState{Mode1_SlotAddr(screen, i)}.name().addr(), 16);
    Mode1_SetRowText(screen, i, text);
    if (Mode1Row* row = Mode1_Row(screen, i)) {
      row->visible = 1;
      row->colour = Mode1_SlotColour(screen, i, i == selected);
    }
  }
  // Details follow the selection; Mode1_ShowDetails itself leaves them hidden for a slot it will
  // not describe.
  Mode1_ShowDetails(screen, selected);
}

void Mode1_HideSlotList(GuestAddr screen) {
  SetFlag(screen, m1::kSlotListShown, false);
  Hide(screen, kElementCursor);
  Hide(screen, kElementSlotList);
  SetVisible(screen, 0, 2, false);
}

void Mode1_ShowDetails(GuestAddr screen, std::int32_t slot) {
  // The old details are hidden before the checks below, so a slot that fails them leaves the panel
  // hidden rather than showing stale data.
  if (Flag(screen, m1::kDetailsShown)) Mode1_HideDetails(screen);
  if (slot < 0 || slot > 2 || Mode1_SlotFresh(screen, slot) || Flag(screen, m1::kFreshImage) ||
      !Mode1_SlotValid(screen, slot))
    return;
  SetFlag(screen, m1::kDetailsShown, true);
  const GameState s{Mode1_SlotAddr(screen, slot)};
  const bool picture = s.player_special() == 0;
  // p is -1 when the player is special, so the loop hides all eight pictures; otherwise only the
  // picture at index p is shown, and a p outside 0..7 shows none.
  const std::int32_t p = picture ? s.player_head().get() : -1;
  for (std::int32_t k = 0; k < 8; ++k) k == p ? Show(screen, kElementPictures + k) : Hide(screen, kElementPictures + k);
  if (picture) Show(screen, kElementPicture);
  Show(screen, kElementDetails);
  // This makes rows 7..11 visible, but Mode1_Draw skips row 8, which is never given text here.
  SetVisible(screen, 7, 11, true);

  if (s.scene_word() == 1) {
    Mode1_SetRowText(screen, 7, McScreen_GetText(screen, 78));
  } else {
    // Message 68 is filled in for this slot, joined after message 60, then forgotten, so the next
    // call describes its own slot.
    McScreen_DescribeSlot(screen, 68, slot, true);
    Mode1_SetRowText(screen, 7, McScreen_GetText(screen, 60) + McScreen_GetText(screen, 68));
    McScreen_ForgetText(screen, 68);
  }
  std::u16string sword;
  bool found = false;
  // Uses the first of the three carried entries whose order word is 0; when none has order 0, game
  // text 284 is shown instead.
  for (std::uint32_t k = 0; k < 3 && !found; ++k) {
    if (s.carried_order()[k] != 0) continue;
    sword = McText_Read(s.carried_sword(k).name().addr(), 44);
    found = true;
  }
  Mode1_SetRowText(screen, 9, found ? sword : McText_Game(284));
  // Rows 10 and 11 read as message, current value, message 75, maximum, with both numbers padded
  // by McText_PadNumber.
  Mode1_SetRowText(screen, 10, McScreen_GetText(screen, 63) + McText_PadNumber(s.health()) +
                                   McScreen_GetText(screen, 75) + McText_PadNumber(s.health_max()));
  Mode1_SetRowText(screen, 11, McScreen_GetText(screen, 64) + McText_PadNumber(s.rest()) +
                                   McScreen_GetText(screen, 75) + McText_PadNumber(s.rest_max()));
}

void Mode1_HideDetails(GuestAddr screen) {
  SetFlag(screen, m1::kDetailsShown, false);
  Hide(screen, kElementDetails);
  for (std::int32_t k = 0; k < 8; ++k) Hide(screen, kElementPictures + k);
  Hide(screen, kElementPicture);
  SetVisible(screen, 7, 11, false);
}

void Mode1_ShowYesNo(GuestAddr screen) {
  if (Flag(screen, m1::kYesNoShown)) Mode1_HideYesNo(screen);
  SetFlag(screen, m1::kYesNoShown, true);
  Show(screen, kElementYesNo);
  AnswerRows(screen);
  Mode1_PlaySound(0);
  Mode1_ShowHint(screen);
}

void Mode1_HideYesNo(GuestAddr screen) {
  SetFlag(screen, m1::kYesNoShown, false);
  Hide(screen, kElementYesNo);
  SetVisible(screen, m1::kRowYes, m1::kRowNo, false);
  if (Flag(screen, m1::kHintShown)) Mode1_HideHint(screen);
}

void Mode1_StepYesNo(GuestAddr screen) {
  if (const std::int32_t d = Mode1_PressedDirection(); d != 0) {
    // Adding 2 keeps the sum non-negative before % 2, so moving up from 0 gives (0 - 1 + 2) % 2 =
    // 1, and moving down from 1 gives 0.
    Guest_WriteI32(screen + m1::kAnswer, (Guest_ReadI32(screen + m1::kAnswer) + d + 2) % 2);
    // The pulse restarts on every move, so the newly chosen answer begins at the top colour.
    Mode1_ResetPulse(screen, m1::kAnswerColour, m1::kAnswerPulse, kPulseAnswer);
    Mode1_PlaySound(2);
  }
  // The pulse steps even when nothing is pressed, and AnswerRows then copies the new colour onto
  // the chosen row.
  Mode1_StepPulse(screen, m1::kAnswerColour, m1::kAnswerPulse, kPulseAnswer);
  AnswerRows(screen);
}

void Mode1_ShowMenu(GuestAddr screen) {
  if (Flag(screen, m1::kMenuShown)) Mode1_HideMenu(screen);
  SetFlag(screen, m1::kMenuShown, true);
  Show(screen, kElementMenu);
  // Menu rows are 3..6, with the cursor index counted from row 3.
  CursorRows(screen, m1::kRowMenu0, 4, Guest_ReadI32(screen + m1::kMenuCursor), Guest_ReadU32(screen + m1::kMenuColour));
  Mode1_PlaySound(0);
  Mode1_ShowHint(screen);
}

void Mode1_HideMenu(GuestAddr screen) {
  SetFlag(screen, m1::kMenuShown, false);
  Hide(screen, kElementMenu);
  // Hiding the menu also hides the yes/no sprite element and the hint, but it does not touch the
  // yes/no flag or rows 12 and 13.
  Hide(screen, kElementYesNo);
  SetVisible(screen, 3, 6, false);
  if (Flag(screen, m1::kHintShown)) Mode1_HideHint(screen);
}

void Mode1_ShowHint(GuestAddr screen) {
  if (Flag(screen, m1::kHintShown)) Mode1_HideHint(screen);
  SetFlag(screen, m1::kHintShown, true);
  SetVisible(screen, m1::kRowHint, m1::kRowHint, true);
}

void Mode1_HideHint(GuestAddr screen) {
  SetFlag(screen, m1::kHintShown, false);
  SetVisible(screen, m1::kRowHint, m1::kRowHint, false);
}

void Mode1_ShowBusy(GuestAddr screen) {
  // When the busy marker is already up, its element is hidden and then shown again.
  if (Flag(screen, m1::kBusyShown)) Hide(screen, kElementBusy);
  SetFlag(screen, m1::kBusyShown, true);
  Show(screen, kElementBusy);
}

void Mode1_HideBusy(GuestAddr screen) {
  if (!Flag(screen, m1::kBusyShown)) return;
  SetFlag(screen, m1::kBusyShown, false);
  Hide(screen, kElementBusy);
}

void Mode1_HideAll(GuestAddr screen) {
  // Only panels whose flags are set are hidden; Mode1_HideBusy checks its own flag.
  if (Flag(screen, m1::kSlotListShown)) Mode1_HideSlotList(screen);
  if (Flag(screen, m1::kMenuShown)) Mode1_HideMenu(screen);
  if (Flag(screen, m1::kDetailsShown)) Mode1_HideDetails(screen);
  Mode1_HideBusy(screen);
}

void Mode1_RestoreSlotColours(GuestAddr screen) {
  const std::int32_t selected = Guest_ReadI32(screen + m1::kSelected);
  const std::int32_t target = Guest_ReadI32(screen + m1::kTarget);
  // When target and selected are the same slot, only the selected colour is written, so that slot
  // keeps its selected colour.
  if (target != selected)
    if (Mode1Row* row = Mode1_Row(screen, target)) row->colour = Mode1_SlotColour(screen, target, false);
  if (Mode1Row* row = Mode1_Row(screen, selected)) row->colour = Mode1_SlotColour(screen, selected, true);
  Mode1_MoveCursor(screen, selected);
}

void Mode1_SetSlotMessage(GuestAddr screen, std::int32_t n, std::int32_t slot) {
  // The cached text for n is forgotten first, so GetText returns fresh text rather than an earlier
  // replacement.
  McScreen_ForgetText(screen, n);
  std::u16string t = McScreen_GetText(screen, n);
  if (const std::size_t dot = t.find(u'.'); dot != std::u16string::npos) {
    // The text is cut or padded to end two characters after the first '.'. For "Slot 1. xyz" the
    // dot is at 6, the resize to 9 keeps "Slot 1. x", and a text with nothing after its dot gets
    // two spaces.
    t.resize(dot + 3, u' ');
  } else {
    t += u"   ";
  }
  // The difficulty is appended only for a valid, non-fresh slot in 0..2 whose scene word is not 1,
  // and only when the fresh-image flag is clear.
  if (slot >= 0 && slot <= 2 && GameState{Mode1_SlotAddr(screen, slot)}.scene_word() != 1 && !Mode1_SlotFresh(screen, slot) &&
      !Flag(screen, m1::kFreshImage) && Mode1_SlotValid(screen, slot)) {
    const GameState s{Mode1_SlotAddr(screen, slot)};
    t += McScreen_GetText(screen, 80);
    if (s.top_difficulty() != 0) {
      t += McScreen_GetText(screen, 84);
    } else {
      const std::int8_t b = s.difficulty();
      // Difficulty 0..2 picks message 81..83; any other value falls back to 81, and a set top
      // difficulty uses 84 instead.
      t += McScreen_GetText(screen, 81 + (b >= 0 && b <= 2 ? b : 0));
    }
  }
  // The built text is stored as the replacement for message n in the screen's host state.
  McScreen_HostState(screen).replaced[n] = t;
}

void Mode1_OpenNotice(GuestAddr screen, std::int32_t n) {
  const GuestAddr caption = NoticeCaption();
  McText_Store(caption, McScreen_GetText(screen, n));
  const WindowDesc desc = WindowDesc_New();
  // If no window description can be made, no window opens; the caption is still stored.
  if (desc.addr() == 0) return;
  desc.caption() = GuestPtr<GuestField<std::uint16_t>>{caption};
  Window_Open(Guest_ReadU32(kGuestWindowManagerWord), desc.addr());
  // The description is freed right after Window_Open returns, while the caption block stays
  // allocated.
  Guest_Free(Guest_Ptr(desc.addr()));
}

void Mode1_Draw(GuestAddr screen) {
  if (screen == 0 || Mode1_ScreenOff(screen)) return;
  // Past phase 0 the layout is in, or was given up (then rows and messages
  // are drawn without it).
  const GuestAddr group = Group(screen);
  if (Guest_ReadI32(screen + mc::kPhase) != 0) {
    if (group != 0) SpriteGroup_Draw(group);
    const GuestAddr font = Guest_ReadU32(kGuestFontWord);
    // One box record is allocated for the frame's rows and freed after them; if it is 0, box rows
    // are skipped and plain rows still draw.
    const GuestAddr box = Guest_Addr(Guest_Alloc(kTextBoxSize));
    const std::vector<Mode1Row>& rows = Mode1_Rows(screen);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Mode1Row& row = rows[i];
      // Row 8 is never drawn; a row without a text buffer has nothing to draw.
      if (i == 8 || row.visible == 0 || row.text == 0) continue;
      const std::int32_t x16 = Mode1_ScreenUnits(row.x);
      const std::int32_t y16 = Mode1_ScreenUnits(row.y);
      // Each row sets line heights to match its kind before it is drawn.
      McScreen_SetLineHeights(row.plain != 0 ? kMode1PlainLineHeights : kMode1BoxLineHeights);
      if (row.plain != 0) {
        // A highlighted row is drawn twice: first a shadow copy 32 units (2 pixels) right and
        // down, then the row itself in its own colour.
        if (row.highlighted != 0) {
          Font_SetColor(font, kShadow);
          Font_DrawText(font, row.text, hal::gs::Gs_ScreenX(x16 + 32, 0), hal::gs::Gs_ScreenY(y16 + 32, 0), 0xffffe5,
                        0.9f, 0.0f);
        }
        Font_SetColor(font, row.colour);
        Font_DrawText(font, row.text, hal::gs::Gs_ScreenX(x16, 0), hal::gs::Gs_ScreenY(y16, 0), 0xffffe6, 0.9f, 0.0f);
      } else if (box != 0) {
        if (row.highlighted != 0) DrawBoxRow(font, box, row.text, x16 + 32, y16 + 32, 0xffffe5, kShadow);
        DrawBoxRow(font, box, row.text, x16, y16, 0xffffe6, row.colour);
      }
    }
    Guest_Free(Guest_Ptr(box));
    if (Flag(screen, m1::kBusyShown)) {
      std::int32_t& counter = BlinkCounter();
      // The counter cycles through 1, 2, 3, 4, 5, 0, and the text draws at 1, 2 and 0, so it shows
      // on three calls out of every six.
      if (++counter > 5) counter = 0;
      if (counter <= 2) {
        const GuestAddr text = BusyText();
        if (text != 0) {
          std::u16string busy = McScreen_GetText(screen, 77);
          // Cut to 63 UTF-16 units, which take 126 of BusyText's 128 bytes.
          if (busy.size() > 63) busy.resize(63);
          McText_Store(text, busy);
          Font_SetColor(font, 0x805050fa);
          Font_DrawTextCentered(font, text, hal::gs::Gs_ScreenX(0, 0), hal::gs::Gs_ScreenY(320, 0), 0xffffe6, 0.85f,
                                0.0f);
        }
      }
    }
  }
  // The screen's message is drawn even in phase 0, after all rows.
  McScreen_DrawMessage(screen);
}
