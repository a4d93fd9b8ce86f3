#pragma once
// The pause menu's frame: the panel around every page with the player's two
// gauges rolling towards new values, the stage row of the sword in hand,
// money, labels, two captions and a description line the pages set.
#include <cstdint>

#include "guest/memory.h"

// Frame, 548 bytes.
namespace menu_frame {
inline constexpr std::uint32_t kSize = 548;
inline constexpr GuestAddr kStatus = 0;         // CharaStatus
inline constexpr GuestAddr kKind = 4;           // i32 opening kind
inline constexpr GuestAddr kLocked = 8;         // u8 page switching locked
inline constexpr GuestAddr kBuilt = 12;         // i32 3 once built
inline constexpr GuestAddr kStages = 16;        // i16
inline constexpr GuestAddr kSwitching = 18;     // i16 page switching allowed now
inline constexpr GuestAddr kRightNudge = 20;    // i16 frames left
inline constexpr GuestAddr kLeftNudge = 22;     // i16
inline constexpr GuestAddr kChanged = 24;       // u8 numbers changed this frame
inline constexpr GuestAddr kLayout = 28;        // SpriteGroup
inline constexpr GuestAddr kBody = 32;          // i32 left, top, right, bottom (layout units)
inline constexpr GuestAddr kExtra = 48;         // i32, f32, i32, i32
inline constexpr GuestAddr kGaugeA = 64;
inline constexpr GuestAddr kGaugeB = 96;
inline constexpr GuestAddr kStageX = 128, kStageY = 130;  // i16 GS units
inline constexpr GuestAddr kStagesDrawn = 132;  // i16
inline constexpr GuestAddr kTexts = 136;        // 8 TextItems
inline constexpr GuestAddr kDescriptionAt = 488;  // i32 x, y
inline constexpr GuestAddr kDescription = 496;  // GString, class word at +508
inline constexpr GuestAddr kCaption1 = 512, kCaption2 = 516;
inline constexpr GuestAddr kPageCaption1 = 520, kPageCaption2 = 524;
inline constexpr GuestAddr kCaption1At = 528, kCaption2At = 536;
inline constexpr GuestAddr kVtable = 544;
inline constexpr GuestAddr kVtableWord = 0x2EC628;
inline constexpr std::uint32_t kDtorAddress = 0x22E190;
inline constexpr std::int32_t kBuiltValue = 3;
}  // namespace menu_frame

// FrameGauge, 32 bytes.
namespace frame_gauge {
inline constexpr std::uint32_t kSize = 32;
inline constexpr GuestAddr kX = 0, kY = 2;      // i16 GS units
inline constexpr GuestAddr kTarget = 4, kTargetMax = 6, kFullScale = 8, kStep = 10;  // i16
inline constexpr GuestAddr kTop = 12, kBottom = 16;  // colours
inline constexpr GuestAddr kSeparators = 20;    // i32
inline constexpr GuestAddr kWarning = 24;       // u8
inline constexpr GuestAddr kShown = 26, kShownMax = 28;  // i16
}  // namespace frame_gauge

// Makes and builds the frame of a menu (548 bytes on the guest heap) for a
// MenuContext; 0 when the heap is full.
GuestAddr Frame_New(GuestAddr context, std::int32_t kind, std::uint8_t locked);
GuestAddr Frame_Dtor(GuestAddr frame, std::int32_t flag);
// Text items 0..7 from the status and the game state.
void Frame_BuildTexts(GuestAddr frame);

void Frame_SetText(GuestAddr frame, GuestAddr text);
void Frame_SetCaptions(GuestAddr frame, std::int32_t mode);
void Frame_SetPageArrows(GuestAddr frame, std::int32_t show);
void Frame_SetStageCount(GuestAddr frame, std::int32_t n);
void Frame_TargetStatus(GuestAddr frame);
void Frame_TargetCounter(GuestAddr frame);
// Starts an arrow's nudge (0 the right arrow, 1 the left one); false
// without the frame's layout.
bool Frame_NudgeArrow(GuestAddr frame, std::int32_t left);

// The per-frame step: arrow nudges, rolling gauges, the numbers-changed flag.
// True while a gauge is still moving.
bool Frame_Step(GuestAddr frame);
// Draws the built frame.
void Frame_DrawPanel(GuestAddr frame);

// Moves the shown value, then the shown maximum, towards their targets; true
// while either still differs.
bool FrameGauge_Step(GuestAddr gauge);
void FrameGauge_Draw(GuestAddr gauge);
