#pragma once
// The options screen host, opened from the title and from the gameplay menu:
// it loads the screen's sprite group, sprite set and layout file, drives the
// options menu and panel, and has three pages of its own: the screen-position
// adjustment, a test picture and the enhancements page.
#include <cstdint>

#include "guest/memory.h"

namespace options_screen {
inline constexpr std::uint32_t kSize = 1388;
inline constexpr GuestAddr kSprites = 0;     // sprite-set handle, asset 86
inline constexpr GuestAddr kLayout = 4;      // ParamFile of asset 87
inline constexpr GuestAddr kPanelPtr = 8;
inline constexpr GuestAddr kMenu = 12;       // OptionsMenu, 1004 bytes
inline constexpr GuestAddr kPanel = 1016;    // OptionsPanel, 344 bytes
inline constexpr GuestAddr kGroup = 1360;    // sprite group, 48 bytes
inline constexpr GuestAddr kPosition = 1364; // screen-position record while adjusting
inline constexpr GuestAddr kPicture = 1368;  // test picture once built
inline constexpr GuestAddr kPage = 1372;     // 0 menu, 1 position, 2 picture, 3 enhancements
inline constexpr GuestAddr kState = 1376;    // 1 group, 2 sprite set, 3 layout file, 4 running
inline constexpr GuestAddr kHint = 1380;     // x, y in pixels
inline constexpr std::uint32_t kSpriteAsset = 86, kLayoutAsset = 87, kGroupLayout = 7;
// Screen-position record: dx, dy being edited; the display position without them.
inline constexpr GuestAddr kDx = 0, kDy = 4, kBaseX = 8, kBaseY = 12;
inline constexpr std::uint32_t kPositionSize = 16;
// Test picture: eleven quads of a primitive word and four 16-byte vertices.
inline constexpr std::uint32_t kQuadSize = 72, kQuads = 11, kPictureSize = kQuadSize * kQuads;
inline constexpr GuestAddr kBarColours = 0x2D7FF0;  // 8 x u32
inline constexpr GuestAddr kGridTable = 0x2D7890;   // 72 x {i32 x, y, z, unused}
inline constexpr std::int32_t kGridVertices = 72;
}  // namespace options_screen

GuestAddr OptionsScreen_Ctor(GuestAddr screen);
std::int32_t OptionsScreen_Load(GuestAddr screen);
void OptionsScreen_Start(GuestAddr screen);
// 0 once the screen is left (or has no sprite group or set), else 1.
std::int32_t OptionsScreen_Update(GuestAddr screen);
// What the menu page does with an answer of the options menu: 1 stores the
// options and leaves (0), 2 to 5 open a page or restore levels (1). Answer 5
// (restore the sound levels) is one the menu itself never gives.
std::int32_t OptionsScreen_TakeMenuAnswer(GuestAddr screen, std::int32_t answer);
void OptionsScreen_Draw(GuestAddr screen);
void OptionsScreen_Delete(GuestAddr screen, std::int16_t flag);
void OptionsScreen_DrawPositionGrid(GuestAddr display, GuestAddr font);
// The eleven quads of the test picture into `picture` (792 bytes).
void OptionsScreen_BuildTestPicture(GuestAddr picture);
