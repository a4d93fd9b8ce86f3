#pragma once
// The gameplay menu: a column of command plates that slides in from the right
// edge during play. The gameplay scene owns it, chooses its type, opens,
// steps and draws it, and acts on the command chosen; the menu itself only
// reports the choice.
#include <cstdint>

#include "guest/memory.h"

// GameMenu, 396 bytes of guest heap.
namespace game_menu {
inline constexpr std::uint32_t kSize = 396;
inline constexpr GuestAddr kDim = 0;          // u8 0..80
inline constexpr GuestAddr kOpen = 4;         // i32
inline constexpr GuestAddr kState = 8;        // i32: 0 closed, 1 open, 3 closing
inline constexpr GuestAddr kType = 16;        // i32 menu type
inline constexpr GuestAddr kPrevious = 20;    // i32 previous type
inline constexpr GuestAddr kFollowUp = 24;    // i32 type opened once this one has closed
inline constexpr GuestAddr kPhase = 28;       // i16: 1 arriving, 2 arrived, 4 idle, 8 leaving, 16 gone
inline constexpr GuestAddr kDivider = 30;     // i16
inline constexpr GuestAddr kShown = 32;       // i16
inline constexpr GuestAddr kCount = 34;       // i16, at most 6
inline constexpr GuestAddr kCursor = 36;      // i16
inline constexpr GuestAddr kLeavePhase = 38;  // i16
inline constexpr GuestAddr kPlates = 40;      // 36 bytes each
inline constexpr GuestAddr kLatch = 292;      // i16 Cross latch, frames
inline constexpr GuestAddr kChosen = 296;     // u8
inline constexpr GuestAddr kForced = 300;     // i32, -1 = the plate under the cursor
inline constexpr GuestAddr kRepeat = 304;     // PadRepeat: Up half, Down half at +336
inline constexpr GuestAddr kSprites = 372;    // sprite-set handle of asset 85
inline constexpr GuestAddr kDisplay = 376;
inline constexpr GuestAddr kFont = 388;
inline constexpr GuestAddr kWindows = 392;
inline constexpr std::int32_t kMaxPlates = 6;
inline constexpr std::uint32_t kSpriteAsset = 85;
}  // namespace game_menu

// A plate, 36 bytes; pixels from the screen centre, y up.
namespace menu_plate {
inline constexpr std::uint32_t kSize = 36;
inline constexpr GuestAddr kX = 0, kY = 4, kTargetX = 8, kTargetY = 12;  // f32
inline constexpr GuestAddr kFactor = 16;  // f32 ease factor
inline constexpr GuestAddr kFrames = 20;  // i32 move frames
inline constexpr GuestAddr kCounter = 24; // i32 move counter
inline constexpr GuestAddr kText = 28;    // u32 guest text
inline constexpr GuestAddr kCommand = 32; // i16
}  // namespace menu_plate

inline GuestAddr GameMenu_Plate(GuestAddr menu, std::int32_t i) {
  return menu + game_menu::kPlates + menu_plate::kSize * static_cast<GuestAddr>(i);
}

GuestAddr GameMenu_Init(GuestAddr menu);
void GameMenu_Dtor(GuestAddr menu, std::int16_t flag);
// True once the plate sprites are ready; a menu without a sprite set counts
// as ready (it draws no plates).
bool GameMenu_IsReady(GuestAddr menu);
// Opens the menu of the current type unless a fade covers the screen (force
// opens anyway); returns `force`.
std::int32_t GameMenu_Open(GuestAddr menu, std::int32_t force);
void GameMenu_Close(GuestAddr menu, std::int32_t with_sound);
std::int32_t GameMenu_BeginClose(GuestAddr menu);
void GameMenu_Layout(GuestAddr menu);
void GameMenu_PlaceItem(GuestAddr menu, std::int32_t i, bool selected);
// One frame; returns the open flag.
std::int32_t GameMenu_Update(GuestAddr menu);
void GameMenu_Draw(GuestAddr menu);
// The sprite stretched over (x0, y0)..(x1, y1) in menu pixels.
void GameMenu_DrawPlate(GuestAddr menu, std::int32_t sprite, float x0, float y0, float x1, float y1,
                        std::uint32_t colour);

// One frame of a plate's easing; true while it still moves.
bool MenuPlate_Step(GuestAddr plate);
// The command the menu reports: the forced one, else the cursor plate's.
std::int32_t GameMenu_Command(GuestAddr menu);
