#pragma once
// The travel map: at a period change the player chooses the next area on a
// map of eleven areas. A cursor glow moves between neighbouring open areas
// with the D-pad or the left stick; Cross chooses (area 10 asks first). Opened
// at a period change it first plays a short intro with the day and period.
#include <cstdint>

#include "guest/memory.h"

// TravelMap, 408 bytes of guest heap.
namespace travel_map {
inline constexpr std::uint32_t kSize = 408;
inline constexpr GuestAddr kTitle = 0;       // i32 x, y in pixels
inline constexpr GuestAddr kDayPos = 8;      // i32 x, y
inline constexpr GuestAddr kPeriodPos = 16;  // i32 x, y
inline constexpr GuestAddr kOpened = 24;
inline constexpr GuestAddr kStep = 28;       // 0 idle, 1 sprites loading, 2 layout loading, 3 running
inline constexpr GuestAddr kSprites = 32;    // sprite-set handle of asset 73
inline constexpr GuestAddr kLayout = 36;     // ParamFile of asset 74
inline constexpr GuestAddr kClosed = 40;     // u8[11]
inline constexpr GuestAddr kMarkers = 52;    // 11 x {i32 x, i32 y}
inline constexpr GuestAddr kLinks = 140;     // 11 x i8[4]: up, down, left, right
inline constexpr GuestAddr kCursor = 184;
inline constexpr GuestAddr kLastArea = 188;
inline constexpr GuestAddr kMoved = 192;
inline constexpr GuestAddr kRotation = 196;  // i32 degrees
inline constexpr GuestAddr kScale = 200;     // f32
inline constexpr GuestAddr kScaleDir = 204, kScaleSteps = 205;
inline constexpr GuestAddr kAlpha = 208;     // f32
inline constexpr GuestAddr kAlphaDir = 212, kAlphaSteps = 213;
inline constexpr GuestAddr kRepeat = 216;    // DirRepeat
inline constexpr GuestAddr kClosedBase = 292;
inline constexpr GuestAddr kAreaName = 296;
inline constexpr GuestAddr kSpritesWord = 300;
inline constexpr GuestAddr kLabels = 304;    // 11 x u32
inline constexpr GuestAddr kWindow = 348;
inline constexpr GuestAddr kIntro = 352;     // u8
inline constexpr GuestAddr kIntroFrame = 356;
inline constexpr GuestAddr kFill = 360;      // f32[4] R, G, B, A
inline constexpr GuestAddr kFillTarget = 376;
inline constexpr GuestAddr kFillFrames = 392, kFillCounter = 396;
inline constexpr GuestAddr kIntroAlpha = 400, kPeriodAlpha = 404;  // f32
inline constexpr std::int32_t kAreas = 11;
inline constexpr std::uint32_t kSpriteAsset = 73, kLayoutAsset = 74;
}  // namespace travel_map

// DirRepeat, 76 bytes: first delay, minimum interval, step, then Left,
// Right, Up, Down, each {counter, interval, fires, held}.
namespace dir_repeat {
inline constexpr std::uint32_t kSize = 76;
inline constexpr GuestAddr kFirst = 0, kMinimum = 4, kStepSize = 8, kDirections = 12;
inline constexpr GuestAddr kCounter = 0, kInterval = 4, kFires = 8, kHeld = 12;
enum Direction { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };
}  // namespace dir_repeat

void DirRepeat_Init(GuestAddr record, std::int32_t first, std::int32_t minimum, std::int32_t step);
// One frame over the held D-pad buttons, the stick's direction bits and its
// axis bytes.
void DirRepeat_Update(GuestAddr record, std::uint16_t buttons, std::uint16_t stick, std::uint8_t x, std::uint8_t y);
bool DirRepeat_Fires(GuestAddr record, dir_repeat::Direction d);

GuestAddr TravelMap_Init(GuestAddr map);
std::int32_t TravelMap_LoadLabels(GuestAddr map);
std::int32_t TravelMap_Open(GuestAddr map, std::int32_t area);
std::int32_t TravelMap_OpenWithIntro(GuestAddr map, std::int32_t area);
void TravelMap_Dtor(GuestAddr map, std::int16_t flag);
// 1 on the frame an area is chosen (the area is at +184).
std::int32_t TravelMap_Update(GuestAddr map);
void TravelMap_Draw(GuestAddr map);
void TravelMap_DrawHeader(GuestAddr map);
// The area the firing directions lead to from the cursor, past closed areas.
std::int32_t TravelMap_MoveTarget(GuestAddr map, bool up, bool down, bool left, bool right);
