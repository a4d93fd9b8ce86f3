#pragma once
// Menu widgets of the options screen: items drawn as labelled rows or
// buttons that slide and cross-fade as they gain or lose the cursor, appear
// and disappear, and value widgets the pad steps left and right (a choice of
// texts, a gauge of ten boxes, a scrolling number). Their methods are
// registered under the game's code addresses; owners call them through the
// guest vtables (items: vtable word at +28; values: at +20).
//
// Item positions are pixels from the top-left corner of the screen.
#include <cstdint>

#include "guest/memory.h"

// The depth word at which the front end's menu screens (options, records)
// draw their items, texts and backgrounds.
inline constexpr std::uint32_t kMenuDepth = 0xFFFFBE;

namespace menu_item {
inline constexpr std::uint32_t kRowSize = 52, kButtonSize = 44;
inline constexpr GuestAddr kX = 0, kY = 4, kWidth = 8, kHeight = 12, kLabel = 16, kValue = 20, kOwner = 24;
inline constexpr GuestAddr kVtable = 28, kState = 32;
// Rows: slide offset, target, frames left, frames of the transition.
inline constexpr GuestAddr kSlide = 36, kTarget = 40, kRowLeft = 44, kRowFrames = 48;
// Buttons: frames left, frames of the transition.
inline constexpr GuestAddr kButtonLeft = 36, kButtonFrames = 40;
inline constexpr GuestAddr kItemVtable = 0x2ED040, kRowVtable = 0x2ED000, kButtonVtable = 0x2ECFC0;
// Vtable slots as the host calls them.
inline constexpr std::uint32_t kSlotGetPos = 8, kSlotDtor = 12, kSlotSetLabel = 16, kSlotLoad = 20;
inline constexpr std::uint32_t kSlotUpdate = 24, kSlotDraw = 28, kSlotFocus = 32, kSlotBlur = 36, kSlotHide = 40;
inline constexpr std::uint32_t kSlotShow = 44, kSlotConfirm = 48, kSlotIsSelected = 52, kSlotGetCursorPos = 56;
// Tuning words of the options screen: label colours and scale.
inline constexpr GuestAddr kSelectedColourWord = 0x2EE784, kColourWord = 0x2EE788, kScaleWord = 0x2EE790;
}  // namespace menu_item

namespace menu_value {
inline constexpr std::uint32_t kChoiceSize = 40, kGaugeSize = 36, kNumberSize = 36;
inline constexpr GuestAddr kX = 0, kY = 4, kOffsetX = 8, kOffsetY = 12, kBlink = 16, kVtable = 20;
inline constexpr GuestAddr kChoices = 24, kIndex = 36;                    // ChoiceValue
inline constexpr GuestAddr kLevel = 24, kPrevious = 28, kFade = 32;       // GaugeValue
inline constexpr GuestAddr kNumber = 24, kMaximum = 28, kFirst = 32;      // NumberValue
inline constexpr GuestAddr kBaseVtable = 0x2EB290, kChoiceVtable = 0x2ED0D0, kGaugeVtable = 0x2ED0F0;
inline constexpr GuestAddr kNumberVtable = 0x2ED0B0;
inline constexpr std::uint32_t kSlotDtor = 8, kSlotNext = 12, kSlotPrev = 16, kSlotDraw = 20;
}  // namespace menu_value

// Items. Point-returning slots take the result record first.
GuestAddr MenuItem_GetPos(GuestAddr out, GuestAddr item);
GuestAddr MenuItem_Dtor(GuestAddr item, std::int32_t flag);
void MenuItem_SetLabel(GuestAddr item, GuestAddr text);
void MenuItem_Load(GuestAddr item);
void MenuItem_Update(GuestAddr item);
void MenuItem_Draw(GuestAddr item);
void MenuItem_Focus(GuestAddr item);
void MenuItem_Blur(GuestAddr item);
void MenuItem_Hide(GuestAddr item, std::int32_t at_once);
void MenuItem_Show(GuestAddr item, std::int32_t focused);
std::int32_t MenuItem_Confirm(GuestAddr item);
std::int32_t MenuItem_IsSelected(GuestAddr item);

GuestAddr MenuRow_GetPos(GuestAddr out, GuestAddr row);
GuestAddr MenuRow_Dtor(GuestAddr row, std::int32_t flag);
void MenuRow_Update(GuestAddr row);
void MenuRow_Draw(GuestAddr row);
void MenuRow_Focus(GuestAddr row);
void MenuRow_Blur(GuestAddr row);
void MenuRow_Hide(GuestAddr row, std::int32_t at_once);
void MenuRow_Show(GuestAddr row, std::int32_t focused);
std::int32_t MenuRow_IsSelected(GuestAddr row);
GuestAddr MenuRow_GetCursorPos(GuestAddr out, GuestAddr row);

GuestAddr MenuButton_Dtor(GuestAddr button, std::int32_t flag);
void MenuButton_Update(GuestAddr button);
void MenuButton_Draw(GuestAddr button);
void MenuButton_Focus(GuestAddr button);
void MenuButton_Blur(GuestAddr button);
void MenuButton_Hide(GuestAddr button, std::int32_t at_once);
void MenuButton_Show(GuestAddr button, std::int32_t focused);
std::int32_t MenuButton_Confirm(GuestAddr button);
std::int32_t MenuButton_IsSelected(GuestAddr button);
GuestAddr MenuButton_GetCursorPos(GuestAddr out, GuestAddr button);

// Values.
GuestAddr ChoiceValue_Dtor(GuestAddr value, std::int32_t flag);
std::int32_t ChoiceValue_Next(GuestAddr value);
std::int32_t ChoiceValue_Prev(GuestAddr value);
void ChoiceValue_Draw(GuestAddr value, std::int32_t selected, std::int32_t alpha, GuestAddr sprites);
GuestAddr GaugeValue_Dtor(GuestAddr value, std::int32_t flag);
std::int32_t GaugeValue_Next(GuestAddr value);
std::int32_t GaugeValue_Prev(GuestAddr value);
void GaugeValue_Draw(GuestAddr value, std::int32_t selected, std::int32_t alpha, GuestAddr sprites);
GuestAddr NumberValue_Dtor(GuestAddr value, std::int32_t flag);
std::int32_t NumberValue_Next(GuestAddr value);
std::int32_t NumberValue_Prev(GuestAddr value);
void NumberValue_Draw(GuestAddr value, std::int32_t selected, std::int32_t alpha, GuestAddr sprites);

// Plain steps. A row's slide one frame on; a button's countdown; the
// (background, highlight, label) factors of a row or button in a state.
struct MenuSlide {
  std::int32_t state, offset, target, left, frames;
};
MenuSlide MenuRow_Step(MenuSlide s);
struct MenuCountdown {
  std::int32_t state, left;
};
MenuCountdown MenuButton_Step(MenuCountdown c);
struct MenuFactors {
  float background, highlight, label;
  bool drawn;
};
MenuFactors MenuRow_Factors(std::int32_t state, float t);
MenuFactors MenuButton_Factors(std::int32_t state, float t);
// n/30 s in frames at the game's rate.
std::int32_t Menu_Frames(std::int32_t thirtieths);
