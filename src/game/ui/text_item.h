#pragma once
// TextItem: a positioned, measured text that windows and menus draw, either
// its own GString or a borrowed text it does not own.
#include <cstdint>

#include "guest/memory.h"

// 44 bytes: {i32 x; i32 y (upwards); GString own text (vtable word at +16);
// u32 vtable 0x2EAF30; u32 borrowed text; i32 width; i32 height (pixels);
// f32 scale; i32 1 = own text shown, 0 = borrowed}.
inline constexpr std::uint32_t kTextItemSize = 44;
// The text item's class word; the game writes it after every GString its
// widgets, cards, pages and banks embed as a text.
inline constexpr GuestAddr kTextItemVtable = 0x2EAF30;
inline constexpr GuestAddr kGuestTextOffsetX = 0x2EE740;  // i32, added to every item's x
inline constexpr GuestAddr kGuestTextOffsetY = 0x2EE744;  // i32, added to every item's y

GuestAddr TextItem_Init(GuestAddr item);
// An item showing what `other` shows, sharing its own text.
GuestAddr TextItem_Copy(GuestAddr item, GuestAddr other);
// Shows `text` without copying it and measures it at scale 1.0; 0 for null.
std::int32_t TextItem_SetTextPtr(GuestAddr item, GuestAddr text);
// Copies `text` into the own text, shows and measures it; 0 for null.
std::int32_t TextItem_SetText(GuestAddr item, GuestAddr text);
// Size = trunc((measured pixels + 0.5) x scale); 0 when nothing is shown.
std::int32_t TextItem_SetScale(GuestAddr item, float scale);
// Empties the own text; returns its buffer.
GuestAddr TextItem_ClearText(GuestAddr item);
// The text shown: the own text's buffer or the borrowed text (0 = none).
GuestAddr TextItem_ShownText(GuestAddr item);
// Draws the shown text in `colour` with the game font, the item's position
// (pixels from the screen centre, y upwards) plus the image's text offsets
// (guest words 0x2EE740, 0x2EE744) and its scale. Nothing for an empty own
// text without a borrowed one, or when nothing is shown.
void TextItem_Draw(GuestAddr item, std::uint32_t colour, std::uint32_t depth);
// The same with every line centred on x.
void TextItem_DrawCentered(GuestAddr item, std::uint32_t colour, std::uint32_t depth);
// Guest destructor: releases the own text, frees the item when the flag's
// low 16 bits are positive. Null gives null.
GuestAddr TextItem_Dtor(GuestAddr item, std::int32_t flag);
