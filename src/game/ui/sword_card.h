#pragma once
// Sword cards: one SwordRecord shown as a framed card with its picture, name,
// kind and five numbers, a glow animation made of timed events, a flash over
// the number an item has just raised, and a place on the swords page's
// carousel. The card layout and its glow events come from the swords data.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

// CardLayout, 312 bytes: the 292-byte block (i32 layout units), then the
// animation length, the event count twice, the event copy and a vtable word.
namespace card_layout {
inline constexpr std::uint32_t kSize = 312;
inline constexpr std::uint32_t kBlockSize = 292;
inline constexpr GuestAddr kFace = 0;        // left, top, right, bottom
inline constexpr GuestAddr kShadow = 16;
inline constexpr GuestAddr kKindName = 32;   // x, y
inline constexpr GuestAddr kEntries = 40;    // 11 x {cell, x, y, text x, text y}
inline constexpr std::uint32_t kEntrySize = 20;
inline constexpr std::int32_t kEntryCount = 11;
inline constexpr GuestAddr kPicture = 260;   // x, y
inline constexpr GuestAddr kPanel = 268;     // left, top, right, bottom
inline constexpr GuestAddr kGlowAnchor = 284;
inline constexpr GuestAddr kLength = 292;    // the event part starts here
inline constexpr GuestAddr kCount = 296;
inline constexpr GuestAddr kCount2 = 300;
inline constexpr GuestAddr kEvents = 304;
inline constexpr GuestAddr kVtable = 308;
inline constexpr GuestAddr kVtableWord = 0x2ED138;
inline constexpr std::uint32_t kMaxEvents = 256;
}  // namespace card_layout

// GlowEvent, 24 bytes.
namespace glow_event {
inline constexpr std::uint32_t kSize = 24;
inline constexpr GuestAddr kStart = 0, kRise = 4, kFall = 8, kAlpha = 12, kOffsetX = 16, kOffsetY = 20;
}  // namespace glow_event

// Card, 224 bytes.
namespace card {
inline constexpr std::uint32_t kSize = 224;
inline constexpr GuestAddr kX = 0, kY = 2;       // i16 GS units
inline constexpr GuestAddr kDepth = 4;
inline constexpr GuestAddr kBrightness = 8;      // f32
inline constexpr GuestAddr kTextAlpha = 12;      // u8
inline constexpr GuestAddr kAlpha = 13;          // u8 carousel alpha
inline constexpr GuestAddr kInHand = 14;         // u8
inline constexpr GuestAddr kFrame = 16;
inline constexpr GuestAddr kNextEvent = 20;
inline constexpr GuestAddr kRunning = 24;
inline constexpr GuestAddr kEventPart = 40;      // CardLayout + 292
inline constexpr GuestAddr kSprites = 44;
inline constexpr GuestAddr kFlash = 48;          // 1 attack, 2 defence
inline constexpr GuestAddr kFlashFrame = 52;
inline constexpr GuestAddr kRecord = 56;
inline constexpr GuestAddr kLayout = 60;
inline constexpr GuestAddr kSprites2 = 64;
inline constexpr GuestAddr kPicture = 68;        // sword picture list entry
inline constexpr GuestAddr kPairs = 72;          // 6 x {u32 label, GString + class word}
inline constexpr std::uint32_t kPairSize = 20;
inline constexpr std::int32_t kPairCount = 6;
inline constexpr GuestAddr kVtable = 192;
inline constexpr GuestAddr kPosition = 196;      // i16 new
inline constexpr GuestAddr kOldPosition = 198;   // i16
inline constexpr GuestAddr kTargetAngle = 200;   // f32 degrees
inline constexpr GuestAddr kStartAngle = 204;
inline constexpr GuestAddr kAngleChange = 208;
inline constexpr GuestAddr kTargetAlpha = 212;   // i32
inline constexpr GuestAddr kStartAlpha = 216;
inline constexpr GuestAddr kCarousel = 220;      // the swords page's carousel record
inline constexpr GuestAddr kVtableWord = 0x2ED148;
inline constexpr std::uint32_t kDtorAddress = 0x291330;
}  // namespace card

// The carousel record a card points to: the ellipse's centre (i32 layout
// units) and radii (f32).
namespace carousel {
inline constexpr GuestAddr kCentreX = 72, kCentreY = 76, kRadiusX = 80, kRadiusY = 84;
}  // namespace carousel

// Reads the swords data's card layout and glow events into `layout`.
void CardLayout_Read(GuestAddr layout);
void CardLayout_Free(GuestAddr layout);

GuestAddr Card_Ctor(GuestAddr card, GuestAddr layout, GuestAddr record);
GuestAddr Card_New(GuestAddr layout, GuestAddr record, GuestAddr vtable_word);
GuestAddr Card_Dtor(GuestAddr card, std::int32_t flag);
void Card_Delete(GuestAddr card);
void Card_BuildTexts(GuestAddr card);
void Card_StartAnimation(GuestAddr card);
void Card_ClearMark(GuestAddr card);
void Card_StepAnimation(GuestAddr card);
void Card_Step(GuestAddr card);
void Card_Place(GuestAddr card, float progress);
void Card_DrawBody(GuestAddr card);
void Card_DrawPicture(GuestAddr card);

// One running glow of a card.
struct CardGlow {
  std::int32_t rising = 1;
  std::int32_t counter = 0;
  std::int32_t start = 0, rise = 0, fall = 0, alpha = 0, offset_x = 0, offset_y = 0;
};
// The running glows of a card (empty when it has none).
const std::vector<CardGlow>& Card_Glows(GuestAddr card);
// Drops every card's glows (at exit).
void Card_ClearAllGlows();
