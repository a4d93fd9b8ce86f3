#pragma once
// The load screen's rows and drawing: its slot list, details panel, menu,
// yes/no prompts, hint row, busy marker and notices, shown as text rows over
// a sprite layout, with pulsing colours for what is under a cursor.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

// Fields of the load screen (Mode1) beyond the card screen base.
namespace m1 {
inline constexpr std::uint32_t kSelected = 86240;       // i32 slot 0..2
inline constexpr std::uint32_t kSlotListShown = 86244;
inline constexpr std::uint32_t kSelectionColour = 86248;
inline constexpr std::uint32_t kSelectionPulse = 86252;  // {i32 direction, f32 value}
inline constexpr std::uint32_t kTarget = 86260;
inline constexpr std::uint32_t kTargetColour = 86264;
inline constexpr std::uint32_t kTargetPulse = 86268;
inline constexpr std::uint32_t kMenuCursor = 86276;
inline constexpr std::uint32_t kMenuShown = 86280;
inline constexpr std::uint32_t kMenuColour = 86284;
inline constexpr std::uint32_t kMenuPulse = 86288;
inline constexpr std::uint32_t kAnswer = 86296;  // 0 yes, 1 no
inline constexpr std::uint32_t kYesNoShown = 86300;
inline constexpr std::uint32_t kAnswerColour = 86304;
inline constexpr std::uint32_t kAnswerPulse = 86308;
inline constexpr std::uint32_t kDetailsShown = 86316;
inline constexpr std::uint32_t kBusyShown = 86320;
inline constexpr std::uint32_t kHintShown = 86324;
inline constexpr std::uint32_t kSpriteGroup = 86328;
inline constexpr std::uint32_t kCursorOffset = 86332;  // {i32 x, i32 y}
inline constexpr std::uint32_t kLayoutLoaded = 86352;  // u8
inline constexpr std::uint32_t kOutcome = 86353;       // u8: 1 on into the game, 0 back out
inline constexpr std::uint32_t kFreshImage = 86356;    // i32

// Rows the screen addresses.
inline constexpr std::int32_t kRowSlot0 = 0, kRowMenu0 = 3, kRowDetails0 = 7, kRowYes = 12, kRowNo = 13, kRowHint = 14;
}  // namespace m1

// The load screen's first command list: asks whether to go on without the
// card.
inline constexpr GuestAddr kMode1GoOnList = 0x2da860;
// The game's table of the screen's rows: entries of seven i32 words, -999
// ending it. The game's next data (the go-on list above) begins right after
// room for 15 rows and the end mark: a table without its end mark is read no
// further.
inline constexpr GuestAddr kMode1RowTable = 0x2da6a0;
inline constexpr GuestAddr kMode1RowTableLimit = kMode1GoOnList;
inline constexpr std::uint32_t kMode1RowTableEntry = 28;
inline constexpr std::uint32_t kMode1RowTableMax = (kMode1RowTableLimit - kMode1RowTable) / kMode1RowTableEntry;
inline constexpr std::int32_t kMode1RowTableEnd = -999;
// Packed font line heights for plain rows and box rows.
inline constexpr GuestAddr kMode1PlainLineHeights = 0x2ee370;
inline constexpr GuestAddr kMode1BoxLineHeights = 0x2ee374;

// One text row of the load screen.
struct Mode1Row {
  GuestAddr text = 0;  // 2048-byte buffer; 0 when the heap had none (never drawn)
  std::uint8_t visible = 0;
  std::uint8_t plain = 0;
  std::uint8_t highlighted = 0;
  float x = 0, y = 0;  // pixels from the screen centre
  std::uint32_t colour = 0;
};

// The selection, target, menu and answer pulses.
struct Mode1PulseKind {
  float step, floor;
  std::uint8_t base[3], top[3];
  std::uint32_t reset_colour;
};
inline constexpr Mode1PulseKind kPulseSelection{0.025f, 0.0f, {160, 170, 175}, {211, 228, 215}, 0x80d7e4d3};
inline constexpr Mode1PulseKind kPulseSelectionBroken{0.025f, 0.0f, {160, 80, 90}, {240, 80, 90}, 0x805a50f0};
inline constexpr Mode1PulseKind kPulseTarget{0.05f, 0.0f, {90, 97, 106}, {240, 200, 180}, 0x80b4c8f0};
inline constexpr Mode1PulseKind kPulseMenu{0.05f, 0.2f, {0, 0, 0}, {200, 168, 149}, 0x8095a8c8};
inline constexpr Mode1PulseKind kPulseAnswer{0.05f, 0.0f, {0, 0, 0}, {211, 228, 215}, 0x80d7e4d3};

struct Mode1Pulse {
  std::int32_t direction = 1;
  float value = 1.0f;
};
// The colour of the pulse's value, then one step of the pulse.
std::uint32_t Mode1Pulse_Step(Mode1Pulse& pulse, const Mode1PulseKind& kind);

// The screen-off flag and the rows, kept beside the guest object.
bool& Mode1_ScreenOff(GuestAddr screen);
std::vector<Mode1Row>& Mode1_Rows(GuestAddr screen);
// Row i, or null when the list has no such row.
Mode1Row* Mode1_Row(GuestAddr screen, std::int32_t i);
// Drops the rows (freeing their texts) and the screen-off flag.
void Mode1_ForgetHost(GuestAddr screen);
// Makes the rows from Mode1RowTable (at most its 16 entries; without an end
// mark, with a "[save]" note): flags, position (x - 320, y - 224), colour, a
// text buffer.
void Mode1_BuildRows(GuestAddr screen);
// A row position in the 1/16-pixel units the font draws in: the pixel count
// truncated, as the game does, but held to a range no sum of screen offsets
// can overflow (positions from damaged data lie far off screen all the same).
std::int32_t Mode1_ScreenUnits(float pixels);

// Slot tests of the screen's image.
bool Mode1_SlotValid(GuestAddr screen, std::int32_t slot);
bool Mode1_SlotFresh(GuestAddr screen, std::int32_t slot);
GuestAddr Mode1_SlotAddr(GuestAddr screen, std::int32_t slot);

void Mode1_SetRowText(GuestAddr screen, std::int32_t i, const std::u16string& text);
void Mode1_ShowSlotList(GuestAddr screen);
void Mode1_HideSlotList(GuestAddr screen);
void Mode1_ShowDetails(GuestAddr screen, std::int32_t slot);
void Mode1_HideDetails(GuestAddr screen);
void Mode1_ShowYesNo(GuestAddr screen);
void Mode1_HideYesNo(GuestAddr screen);
void Mode1_StepYesNo(GuestAddr screen);
void Mode1_ShowMenu(GuestAddr screen);
void Mode1_HideMenu(GuestAddr screen);
void Mode1_ShowHint(GuestAddr screen);
void Mode1_HideHint(GuestAddr screen);
void Mode1_ShowBusy(GuestAddr screen);
void Mode1_HideBusy(GuestAddr screen);
void Mode1_HideAll(GuestAddr screen);
void Mode1_RestoreSlotColours(GuestAddr screen);
void Mode1_SetSlotMessage(GuestAddr screen, std::int32_t n, std::int32_t slot);
void Mode1_OpenNotice(GuestAddr screen, std::int32_t n);
// Cursor element next to a slot's row.
void Mode1_MoveCursor(GuestAddr screen, std::int32_t slot);
// The slot rows' fixed colours.
std::uint32_t Mode1_SlotColour(GuestAddr screen, std::int32_t slot, bool selected);
// Resets a pulse and its colour.
void Mode1_ResetPulse(GuestAddr screen, std::uint32_t colour_field, std::uint32_t pulse_field,
                      const Mode1PulseKind& kind);
// Steps a pulse kept in the screen and stores its colour.
std::uint32_t Mode1_StepPulse(GuestAddr screen, std::uint32_t colour_field, std::uint32_t pulse_field,
                              const Mode1PulseKind& kind);
// Pressed up (-1) or down (+1) on pad port 0, 0 for neither; up wins.
std::int32_t Mode1_PressedDirection();
void Mode1_PlaySound(std::int32_t id);

void Mode1_Draw(GuestAddr screen);
