#pragma once
// The pause menu's status page: a map of the area from the map's cell grid,
// team marks, the player's arrow with its rings, zoom and scrolling. The view
// rules and the map geometry are plain functions over the page record.
#include <cstdint>

#include "game/ui/pause_menu.h"
#include "guest/memory.h"

namespace status_page {
inline constexpr std::uint32_t kSize = 192;
inline constexpr GuestAddr kGrid = 20;        // u32 grid header, 0 none
inline constexpr GuestAddr kCells = 24;       // u32 8-byte cells
inline constexpr GuestAddr kCellCount = 28;   // i32
inline constexpr GuestAddr kColumns = 32;     // i32, 1 without a map
inline constexpr GuestAddr kRows = 36;        // i32, 1 without a map
inline constexpr GuestAddr kViewX = 40, kViewY = 44, kViewW = 48, kViewH = 52;  // i32 layout units
inline constexpr GuestAddr kScrollX = 56, kScrollY = 60;  // i32 layout units
inline constexpr GuestAddr kFitX = 64, kFitY = 65;        // u8
inline constexpr GuestAddr kZoom = 66;        // i16 GS units per cell, 8..128
inline constexpr GuestAddr kPlaceX = 68, kPlaceY = 72;  // i32 grid units
inline constexpr GuestAddr kArrow = 76;       // 3 x 2 f32
inline constexpr GuestAddr kRings = 100;      // GList of ages in frames
inline constexpr GuestAddr kRingClock = 112;  // i32
inline constexpr std::int32_t kZoomStart = 16, kZoomMin = 8, kZoomMax = 128;
inline constexpr GuestAddr kLayout = 12;      // u32 SpriteGroup
inline constexpr GuestAddr kCarried = 16;     // u32 the carried SwordRecords
inline constexpr GuestAddr kMarkCapacity = 116, kMarkCount = 120, kMarks = 124;  // 12-byte {x, y, colour}
inline constexpr std::uint32_t kMarkSize = 12;
inline constexpr GuestAddr kLines = 140;      // 3 GStrings of 16 bytes (class word at +12)
inline constexpr std::uint32_t kLineSize = 16;
inline constexpr GuestAddr kDescription = 188;  // u32 UTF-16 text, 0 none
inline constexpr GuestAddr kVtableWord = 0x2EC290;
// Guest code addresses of the vtable's slots, in slot order.
inline constexpr std::uint32_t kDtorAddress = 0x213A90, kLoadAddress = 0x193E10, kEnterAddress = 0x213330,
                               kDrawAddress = 0x212B20, kUpdateAddress = 0x212EB0, kRefreshAddress = 0x192650;
// Team mark colours of teams 0, 1, 2.
inline constexpr std::uint32_t kTeamColours[3] = {0x7F004000, 0x7F00407F, 0x7F004040};
}  // namespace status_page

// MenuContext words the page reads (MenuContext is the view).
namespace status_context {
inline constexpr GuestAddr kPosition = menu_context::kPosition, kFacing = menu_context::kFacing,
                           kMap = menu_context::kMap, kDescription = menu_context::kDescription,
                           kAreaName = menu_context::kAreaName, kThirdLine = menu_context::kThirdLine;
}

// Pad bits the page reads.
namespace status_pad {
inline constexpr std::uint32_t kBack = 0x10, kStart = 0x800;
inline constexpr std::uint32_t kL2 = 0x1, kR2 = 0x2, kUp = 0x1000, kRight = 0x2000, kDown = 0x4000,
                               kLeft = 0x8000;
}

// Takes the grid header's columns and rows (rows = cells / columns) with its
// cell array; a header of no columns is no map: 1 by 1 and no cells.
void StatusPage_SetMap(GuestAddr page, GuestAddr header, GuestAddr cells, std::int32_t count);
// The grid place of a world position (x, z); false without a usable scale
// (0 or not finite) or when the place falls outside the integers.
bool StatusPage_PlaceOf(GuestAddr header, float x, float z, std::int32_t* gx, std::int32_t* gz);
// The arrow's three corners (x, y pairs) for a facing; false for a facing x
// outside -1..1, which gives no direction.
bool StatusPage_ArrowCorners(float facing_x, float facing_z, float corners[6]);
// Holds the scroll offsets inside the map, or centres an axis the view is
// wider than and sets its fit flag.
void StatusPage_ClampView(GuestAddr page);
// R2 doubles the zoom up to 128 about the view's centre, L2 halves it down
// to 8; the view is clamped after either.
void StatusPage_Zoom(GuestAddr page, std::uint32_t pressed);
// Scrolls by 150 / fps per frame along the axes that do not fit.
void StatusPage_Scroll(GuestAddr page, std::uint32_t held, std::int32_t fps);
// Ages the rings (a ring goes once its age passes fps) and starts new ones
// by the ring clock.
void StatusPage_StepRings(GuestAddr page, std::int32_t fps);

// The page itself: built whole by the constructor (texts, map, place, arrow
// and marks are fixed then and do not follow the world while it is shown).
GuestAddr StatusPage_Ctor(GuestAddr page, GuestAddr menu, GuestAddr context);
GuestAddr StatusPage_Dtor(GuestAddr page, std::int32_t flag);
bool StatusPage_Load(GuestAddr page);
void StatusPage_Enter(GuestAddr page);
void StatusPage_Update(GuestAddr page);
void StatusPage_Draw(GuestAddr page);
void StatusPage_Refresh(GuestAddr page);
// A mark for every present character of the team standing above -50, in
// the team's colour.
void StatusPage_AddTeamMarks(GuestAddr page, std::int32_t team, std::uint32_t colour);
// The cells drawn under the marks (pass 0) or over them (pass 1).
void StatusPage_DrawGrid(GuestAddr page, std::int32_t pass);
// The colour of a cell's flags and whether it is drawn over the marks.
std::uint32_t StatusPage_CellColour(std::int32_t flags, bool* over);
// Appends a UTF-16 text to a GString: the old text counts up to 496
// characters and the whole is cut at 510.
void StatusText_Append(GuestAddr string, GuestAddr text);
