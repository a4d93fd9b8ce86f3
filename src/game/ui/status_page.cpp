/*
 * Runs a menu page that shows the map as a scrollable, zoomable grid of run-length cells, with
 * team marks, the player's arrow, arrows that grow and fade from it, and four text lines. The
 * constructor fills every field from a menu context: the grid, the text lines, the player's grid
 * place and arrow corners, the view rectangle taken from the sprite layout, a scroll centred on
 * the player, and the team marks. Each update reads the pad. Back or start ends the page;
 * otherwise the update ages the fading arrows, zooms and scrolls. Drawing layers the layout, the
 * under-cells, the marks, the arrows, the over-cells and then the text.
 */
#include "game/ui/status_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"

namespace {

namespace sp = status_page;

std::int32_t I32(GuestAddr at) { return static_cast<std::int32_t>(Guest_ReadU32(at)); }
void SetI32(GuestAddr at, std::int32_t v) { Guest_WriteU32(at, static_cast<std::uint32_t>(v)); }
// The zoom is a signed 16-bit halfword. One map cell is `zoom` GS units on a side, so zoom 16
// makes one cell one pixel.
std::int32_t Zoom(GuestAddr page) { return static_cast<std::int16_t>(Guest_ReadU16(page + sp::kZoom)); }

// The map's size in layout units along one axis.
std::int32_t MapSize(GuestAddr page, GuestAddr count) {
  // Works in 64 bits so zoom times count cannot overflow before the division by 16. For example,
  // zoom 32 and 100 columns give 200 layout pixels.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(Zoom(page)) * I32(page + count) / 16);
}

// Keeps the offset in 0..size-view-1. The min is applied before the max, so a negative top gives
// 0. For example, size 200 and view 150 allow offsets 0..49.
void HoldOffset(GuestAddr page, GuestAddr offset, std::int32_t size, std::int32_t view) {
  SetI32(page + offset, std::max(0, std::min(I32(page + offset), size - view - 1)));
}

// 2147483520 is the largest float below 2^31. Rejecting anything beyond it, and non-finite values,
// keeps the cast to int defined.
bool ToInt(float v, std::int32_t* out) {
  if (!std::isfinite(v) || v < -2147483520.0f || v > 2147483520.0f) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// kDepth is used for the layout and the text, kSubDepth for the layout's sub-id-0 elements, and
// kMapDepth for the grid, the marks and the arrows.
constexpr std::uint32_t kDepth = 0xFFFF82, kSubDepth = 0xFFFF80, kMapDepth = 0xFFFF81;
constexpr std::uint32_t kTextColour = 0x7F100E0F;
constexpr float kTextScale = 0.9f;
// A character whose height is not above this gets no mark.
constexpr float kLowest = -50.0f;
constexpr std::uint64_t kTrianglePrim = 0x4B;  // shaded, blended triangle
// Arrow vertex coordinates are clamped to 0..kArrowLimit GS units.
constexpr std::int32_t kArrowLimit = 65520;

GuestAddr U32(GuestAddr at) { return Guest_ReadU32(at); }
std::int32_t Fps() { return Guest_ReadI32(kGuestFrameRate); }
GuestAddr Line(GuestAddr page, std::int32_t k) { return page + sp::kLines + sp::kLineSize * static_cast<GuestAddr>(k); }
GuestAddr Menu(GuestAddr page) { return U32(page + menu_page::kMenu); }
GuestAddr Layout(GuestAddr page) { return U32(page + sp::kLayout); }
bool LayoutLoaded(GuestAddr page) {
  return Layout(page) != 0 && Guest_ReadU8(Layout(page) + sprite_group::kLoaded) != 0;
}
std::u16string StringText(GuestAddr string, std::size_t limit) {
  const GuestAddr rep = GString_Rep(string);
  return rep != 0 ? ui::GuestText(GStringRep_Data(rep), limit) : std::u16string();
}

// Reads at most 496 characters of the current text, appends the new text and cuts the whole to 510
// characters.
void Append(GuestAddr string, const std::u16string& text) {
  std::u16string whole = StringText(string, 496) + text;
  if (whole.size() > 510) whole.resize(510);
  ui::AssignGString(string, whole);
}
void AppendMessage(GuestAddr string, std::int32_t n) { Append(string, ui::Message(n)); }

// The view's corner in GS units and the map's origin under the scroll.
struct View {
  std::int64_t x0, y0, x1, y1;  // the view
  std::int64_t mx, my;          // grid (0, 0)
};
// Layout pixels become GS units by multiplying by 16. The y value is negated because layout y
// points up. The grid origin lies left of and above the view corner by the scroll, so a scroll of
// 10 puts the origin 160 GS units left of the view.
View ViewOf(GuestAddr page) {
  View v;
  v.x0 = hal::gs::Gs_ScreenX(I32(page + sp::kViewX) * 16, 0);
  v.y0 = hal::gs::Gs_ScreenY(-I32(page + sp::kViewY) * 16, 0);
  v.x1 = v.x0 + std::int64_t{I32(page + sp::kViewW)} * 16;
  v.y1 = v.y0 + std::int64_t{I32(page + sp::kViewH)} * 16;
  v.mx = v.x0 - std::int64_t{I32(page + sp::kScrollX)} * 16;
  v.my = v.y0 - std::int64_t{I32(page + sp::kScrollY)} * 16;
  return v;
}

std::int64_t Clip(std::int64_t v, std::int64_t top) { return std::clamp<std::int64_t>(v, 0, top); }

// A shaded triangle: the tip at corner 0, the back at corners 1 and 2.
void DrawArrow(GuestAddr page, const View& v, float scale, float alpha) {
  const std::int32_t zoom = Zoom(page);
  // The place is in grid cells, so it is scaled by zoom from the scrolled origin. The corners are
  // offsets scaled by `scale`.
  const double px = static_cast<double>(v.mx) + static_cast<double>(I32(page + sp::kPlaceX)) * zoom;
  const double py = static_cast<double>(v.my) + static_cast<double>(I32(page + sp::kPlaceY)) * zoom;
  // Maps alpha 0..1 to an alpha byte of 0..128. For example, alpha 0.25 gives 32.
  const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(ui::Trunc(128.0f * alpha), 0, 128));
  // The packet is one 64-bit primitive word followed by three 16-byte vertices. It is built in the
  // shared packet area and drawn at once, so each call overwrites the previous one.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, kTrianglePrim);
  for (GuestAddr k = 0; k < 3; ++k) {
    const double x = px + static_cast<double>(Guest_ReadF32(page + sp::kArrow + 8 * k)) * scale;
    const double y = py + static_cast<double>(Guest_ReadF32(page + sp::kArrow + 8 * k + 4)) * scale;
    // The tip vertex and the two back vertices get different colours, each with the alpha byte in
    // the top bits.
    const std::uint32_t colour = k == 0 ? (a << 24 | 0xFF4040) : (a << 24) + 0x80DD60;
    // A non-finite coordinate becomes 0, and every coordinate is clamped to 0..kArrowLimit.
    ui::PutFlatVertex(packet + 8 + 16 * k, colour,
                      static_cast<std::int32_t>(std::clamp(std::isfinite(x) ? x : 0.0, 0.0, double{kArrowLimit})),
                      static_cast<std::int32_t>(std::clamp(std::isfinite(y) ? y : 0.0, 0.0, double{kArrowLimit})),
                      kMapDepth);
  }
  hal::gs::Gs_DrawPrimList(U32(kGuestDisplayWord), packet, 3);
}

void DrawMarks(GuestAddr page, const View& v) {
  const GuestAddr marks = U32(page + sp::kMarks);
  // Each mark is a square 5 cells wide centred on its place. At zoom 16, `half` is 40 and the side
  // is 80 GS units.
  const std::int64_t zoom = Zoom(page), half = 5 * zoom / 2;
  // A null mark array draws nothing, whatever the count says.
  for (std::int32_t k = 0; marks != 0 && k < I32(page + sp::kMarkCount); ++k) {
    const GuestAddr m = marks + sp::kMarkSize * static_cast<GuestAddr>(k);
    const std::int64_t x = v.mx + I32(m) * zoom, y = v.my + I32(m + 4) * zoom;
    ui::DrawRect(Clip(x - half, 0xFFFF), Clip(y - half, 0xFFFF), Clip(x - half + 5 * zoom, 0xFFFF),
                 Clip(y - half + 5 * zoom, 0xFFFF), kMapDepth, U32(m + 8));
  }
}

void DrawText(GuestAddr font, GuestAddr text, std::int32_t y) {
  if (text == 0 || Guest_ReadU16(text) == 0) return;
  // Text starts 4032 GS units (252 pixels) left of the screen origin, and `y` is an offset in GS
  // units.
  Font_DrawText(font, text, hal::gs::Gs_ScreenX(0, 0) - 4032, hal::gs::Gs_ScreenY(0, 0) + y, kDepth, kTextScale,
                0.0f);
}

// The sword line: message 161 and the name of the swords page's chosen sword.
std::u16string SwordLine(GuestAddr page) {
  // Without a menu, a swords page or a carried list, the line is message 161 alone. The name is
  // added only for slots 0..2 and is read up to 254 characters.
  std::u16string line = ui::Message(161);
  const GuestAddr menu = Menu(page), carried = U32(page + sp::kCarried);
  const GuestAddr swords = menu != 0 ? menu::Menu{menu}.page_of(0).get().addr() : 0;
  if (swords == 0 || carried == 0) return line;
  const std::uint32_t slot = Guest_ReadU8(swords + menu_page::kSwordsChosen);
  if (slot < 3) line += ui::GuestText(SwordRecord{carried + SwordRecord::kSize * slot}.name().addr(), 254);
  return line;
}

}  // namespace

// A null header or a width of 0 or less clears the grid and cells and makes the map 1 by 1, so
// later size math still has a nonzero column count. Rows is total divided by width, truncated:
// 1000 and 30 give 33. A negative count is stored as 0.
void StatusPage_SetMap(GuestAddr page, GuestAddr header, GuestAddr cells, std::int32_t count) {
  const MapFileHeader h{header};
  const std::int32_t columns = h ? h.width().get() : 0;
  if (columns <= 0) {
    Guest_WriteU32(page + sp::kGrid, 0);
    Guest_WriteU32(page + sp::kCells, 0);
    SetI32(page + sp::kCellCount, 0);
    SetI32(page + sp::kColumns, 1);
    SetI32(page + sp::kRows, 1);
    return;
  }
  Guest_WriteU32(page + sp::kGrid, header);
  Guest_WriteU32(page + sp::kCells, cells);
  SetI32(page + sp::kCellCount, std::max(count, 0));
  SetI32(page + sp::kColumns, columns);
  SetI32(page + sp::kRows, h.total() / columns);
}

// World x and z times 100, over the cell size, give the cell offset, and the header's origin is
// added to it. For example, x 2.5 with cell size 50 gives 5. On failure the outputs are left
// untouched.
bool StatusPage_PlaceOf(GuestAddr header, float x, float z, std::int32_t* gx, std::int32_t* gz) {
  const MapFileHeader h{header};
  const float s = h.cell_size();
  if (s == 0.0f || !std::isfinite(s)) return false;
  std::int32_t px = 0, pz = 0;
  if (!ToInt(x * 100.0f / s, &px) || !ToInt(z * 100.0f / s, &pz)) return false;
  // Summed as unsigned words: a far origin wraps rather than overflows.
  *gx = static_cast<std::int32_t>(static_cast<std::uint32_t>(px) + static_cast<std::uint32_t>(h.origin_column()));
  *gz = static_cast<std::int32_t>(static_cast<std::uint32_t>(pz) + static_cast<std::uint32_t>(h.origin_row()));
  return true;
}

bool StatusPage_ArrowCorners(float facing_x, float facing_z, float corners[6]) {
  // NaN or a value outside -1..1 fails, since acos is defined only on -1..1.
  if (!(facing_x >= -1.0f && facing_x <= 1.0f)) return false;
  // The angle is found in degrees, mirrored to 180-a when z is negative, and then turned back to
  // radians.
  float a = std::acos(-facing_x) * 180.0f / std::numbers::pi_v<float>;
  if (facing_z < 0.0f) a = 180.0f - a;
  const float r = a * std::numbers::pi_v<float> / 180.0f;
  const float s = std::sin(r), c = std::cos(r);
  // The tip lies 5.5 units along (-s, c). The back corners are (2.5(s+c), 2.5(s-c)) and (2.5(s-c),
  // -2.5(s+c)). For facing (-1, 0), a is 0, so the tip is (0, 5.5) and the backs are (2.5, -2.5)
  // and (-2.5, -2.5).
  const float out[6] = {-5.5f * s, 5.5f * c, 2.5f * (s + c), 2.5f * (s - c), 2.5f * (s - c), -2.5f * (s + c)};
  std::copy(out, out + 6, corners);
  return true;
}

// For each axis, a map that does not exceed the view sets the fit flag and gets a negative offset
// that centres it. Size 100 in view 150 gives an offset of -25. Otherwise the flag is cleared and
// the offset is held in range. Scroll skips axes with the fit flag set.
void StatusPage_ClampView(GuestAddr page) {
  struct Axis {
    GuestAddr count, view, offset, fit;
  };
  for (const Axis& axis : {Axis{sp::kColumns, sp::kViewW, sp::kScrollX, sp::kFitX},
                           Axis{sp::kRows, sp::kViewH, sp::kScrollY, sp::kFitY}}) {
    const std::int32_t size = MapSize(page, axis.count), view = I32(page + axis.view);
    Guest_WriteU8(page + axis.fit, 0);
    if (view < size) {
      HoldOffset(page, axis.offset, size, view);
    } else {
      Guest_WriteU8(page + axis.fit, 1);
      SetI32(page + axis.offset, (size - view) / 2);
    }
  }
}

void StatusPage_Zoom(GuestAddr page, std::uint32_t pressed) {
  const std::int32_t zoom = Zoom(page);
  std::int32_t now = zoom;
  // R2 wins over L2 when both are pressed.
  if ((pressed & status_pad::kR2) != 0) {
    now = std::min(zoom * 2, sp::kZoomMax);
    if (zoom > 0) {
      // The map point under the view's centre stays there.
      for (const auto& [offset, view] : {std::pair{sp::kScrollX, sp::kViewW}, std::pair{sp::kScrollY, sp::kViewH}}) {
        const std::int64_t half = I32(page + view) / 2;
        // Keeps the map point under the view centre in place. With offset 20, half view 50 and
        // zoom 16 going to 32, (20+50)*32/16-50 gives 90.
        SetI32(page + offset, static_cast<std::int32_t>((I32(page + offset) + half) * now / zoom - half));
      }
    }
  } else if ((pressed & status_pad::kL2) != 0) {
    // L2 halves any zoom above 15 and otherwise sets kZoomMin. The offset is left to ClampView.
    now = zoom > 15 ? zoom / 2 : sp::kZoomMin;
  } else {
    return;
  }
  Guest_WriteU16(page + sp::kZoom, static_cast<std::uint16_t>(now));
  // The map's size in layout units changes with zoom, so the offsets are clamped again.
  StatusPage_ClampView(page);
}

void StatusPage_Scroll(GuestAddr page, std::uint32_t held, std::int32_t fps) {
  if (fps <= 0) return;
  // Gives layout units per frame: 30 fps gives 5. Above 150 fps the step is 0 and nothing scrolls.
  const std::int32_t step = 150 / fps;
  struct Axis {
    std::uint32_t less, more;
    GuestAddr fit, offset, count, view;
  };
  for (const Axis& axis : {Axis{status_pad::kUp, status_pad::kDown, sp::kFitY, sp::kScrollY, sp::kRows, sp::kViewH},
                           Axis{status_pad::kLeft, status_pad::kRight, sp::kFitX, sp::kScrollX, sp::kColumns,
                                sp::kViewW}}) {
    if (Guest_ReadU8(page + axis.fit) != 0) continue;
    std::int32_t move = 0;
    if ((held & axis.less) != 0) move -= step;
    // Holding both directions cancels out.
    if ((held & axis.more) != 0) move += step;
    if (move == 0) continue;
    SetI32(page + axis.offset, I32(page + axis.offset) + move);
    HoldOffset(page, axis.offset, MapSize(page, axis.count), I32(page + axis.view));
  }
}

// Each node holds a fading arrow's age in frames. Ages grow by one per call, and a node is erased
// once its age exceeds fps, so an arrow lasts about a second.
void StatusPage_StepRings(GuestAddr page, std::int32_t fps) {
  const GuestAddr rings = page + sp::kRings;
  for (GuestAddr node = GList_First(rings); node != GList_End(rings);) {
    const std::uint32_t age = GList_NodeValue(node) + 1;
    if (static_cast<std::int64_t>(age) > fps) {
      node = GList_Erase(rings, node);
      continue;
    }
    Guest_WriteU32(node + 8, age);
    node = GList_NodeNext(node);
  }
  std::int32_t clock = I32(page + sp::kRingClock) + 1;
  // At 30 fps the clock runs 1..40 and then resets to 0 with a new arrow. Another arrow is added
  // at clock 10, giving two arrows every 41 frames.
  if (clock > fps * 40 / 30) {
    clock = 0;
    GList_Insert(rings, GList_End(rings), 0);
  }
  if (clock == fps / 3) GList_Insert(rings, GList_End(rings), 0);
  SetI32(page + sp::kRingClock, clock);
}

// Picks a cell's colour and sets `over` to true for cells drawn in the second grid pass. Flags -1,
// or bit 1 without bits 4 and 8, give an under-cell. Bits 4 and 8 are tested before bit 1, so
// flags 5 draws over.
std::uint32_t StatusPage_CellColour(std::int32_t flags, bool* over) {
  *over = true;
  if (flags == -1) {
    *over = false;
    return 0x802A2832;
  }
  if ((flags & 4) != 0) return 0x80202034;
  if ((flags & 8) != 0) return 0x80302022;
  if ((flags & 1) != 0) {
    *over = false;
    return 0x802A2832;
  }
  return (flags & 2) != 0 ? 0x804D4A55 : 0x80000000;
}

void StatusText_Append(GuestAddr string, GuestAddr text) { Append(string, ui::GuestText(text)); }

GuestAddr StatusPage_Ctor(GuestAddr page, GuestAddr menu, GuestAddr context) {
  // Zeroing first leaves the place, arrow corners, marks, scroll and view at 0 until they are set
  // below.
  std::memset(Guest_Ptr(page), 0, sp::kSize);
  Guest_WriteU32(page + menu_page::kMenu, menu);
  Guest_WriteU32(page + menu_page::kVtable, sp::kVtableWord);
  GList_Init(page + sp::kRings);
  for (std::int32_t k = 0; k < 3; ++k) {
    GString_Init(Line(page, k));
    GString_SetLength(Line(page, k), 0);
    // Every text line gets the text-item vtable word at +12 and starts empty.
    Guest_WriteU32(Line(page, k) + 12, kTextItemVtable);
  }
  Guest_WriteU16(page + sp::kZoom, sp::kZoomStart);
  const MenuContext ctx{context};
  // A pointer of the context, null when there is no context.
  auto ptr = [&](auto field) { return context != 0 ? field.get() : decltype(field.get()){}; };
  Guest_WriteU32(page + sp::kCarried, ptr(ctx.carried()).addr());

  // The map: the grid's header, its run cells and their count.
  const GuestPtr<MapGridCell> cell = ptr(ctx.map());
  const GuestAddr header = cell ? MapGrid_GetHeader(cell.addr()) : 0;
  const MapGrid grid = cell ? **cell : MapGrid{0};
  // The grid's trailing array holds the {flags, width} run cells that DrawGrid walks.
  StatusPage_SetMap(page, header, grid ? grid.trailing().get().addr() : 0, grid ? grid.trailing_count().get() : 0);

  const GameState state{Guest_ReadU32(kGuestGameStateWord)};
  const std::int32_t day = state ? state.day().get() : 0;
  const std::int32_t period = state ? state.period().get() : 0;
  // Day 2 and period 1 append messages 159, 37, 1 and 31 in that order.
  for (const std::int32_t n : {159, 35 + day, 1, 30 + period}) AppendMessage(Line(page, 0), n);
  AppendMessage(Line(page, 1), 160);
  if (const auto area = ptr(ctx.area_name())) StatusText_Append(Line(page, 1), area.addr());
  AppendMessage(Line(page, 2), 162);
  if (const auto third = ptr(ctx.third_line())) StatusText_Append(Line(page, 2), third.addr());
  Guest_WriteU32(page + sp::kDescription, ptr(ctx.description()).addr());

  // The player's place and arrow; an unusable scale or facing leaves them 0,
  // which draws nothing.
  const GuestAddr map_header = U32(page + sp::kGrid);
  const GuestPtr<GuestArray<float, 4>> position = ptr(ctx.position()), facing = ptr(ctx.facing());
  bool placed = false;
  if (map_header != 0 && position && facing) {
    std::int32_t gx = 0, gz = 0;
    // Elements 0 and 2 of position and facing are world x and z.
    placed = StatusPage_PlaceOf(map_header, (*position)[0], (*position)[2], &gx, &gz);
    float corners[6];
    // Corners are written only when the place is valid too, so a failed place leaves both at 0.
    if (placed && StatusPage_ArrowCorners((*facing)[0], (*facing)[2], corners)) {
      for (GuestAddr k = 0; k < 6; ++k) Guest_WriteF32(page + sp::kArrow + 4 * k, corners[k]);
    }
    if (placed) {
      SetI32(page + sp::kPlaceX, gx);
      SetI32(page + sp::kPlaceY, gz);
    }
  }

  const GuestAddr resources = MenuResources_Get();
  // Without resources, or with the layout not loaded, the view stays at 0.
  const GuestAddr layout = resources != 0 ? U32(resources + menu_resources::kStatusLayout) : 0;
  Guest_WriteU32(page + sp::kLayout, layout);
  if (LayoutLoaded(page)) {
    SpriteGroup_SetDepth(layout, kDepth);
    SpriteGroup_SetDepthSub(layout, kSubDepth, 0);
    SpriteGroup_Hide(layout, 0);
    // A temporary guest block of four ints receives the rectangle and is freed right after.
    const GuestAddr out = Guest_Addr(Guest_Alloc(16));
    if (out != 0) {
      SpriteGroup_GetRect(out, layout, 0, -1);
      // Vertices 0 and 3: top-left and bottom-right, y up.
      SetI32(page + sp::kViewX, I32(out));
      SetI32(page + sp::kViewY, I32(out + 4));
      SetI32(page + sp::kViewW, I32(out + 8) - I32(out));
      // Height is y0 minus y3 because y points up: 100 and -60 give 160.
      SetI32(page + sp::kViewH, I32(out + 4) - I32(out + 12));
      Guest_Free(Guest_Ptr(out));
    }
  }
  // Centres the player's place in the view: place 120 with view 200 gives scroll 20, which
  // ClampView then holds in range.
  SetI32(page + sp::kScrollX, I32(page + sp::kPlaceX) - I32(page + sp::kViewW) / 2);
  SetI32(page + sp::kScrollY, I32(page + sp::kPlaceY) - I32(page + sp::kViewH) / 2);
  StatusPage_ClampView(page);
  Guest_WriteI16(page + menu_page::kReady, 1);

  if (map_header != 0) {
    // Teams 0..2 each get marks in their own colour from kTeamColours, and only when there is a
    // map.
    for (std::int32_t team = 0; team < 3; ++team) StatusPage_AddTeamMarks(page, team, sp::kTeamColours[team]);
  }
  return page;
}

// A null page returns 0. The page's own vtable is restored before its members are released in
// reverse order. Marks are freed with Host_Free, which matches the Host_Malloc in AddTeamMarks.
// The base vtable is set last, before the flag-driven end of destruction.
GuestAddr StatusPage_Dtor(GuestAddr page, std::int32_t flag) {
  if (page == 0) return 0;
  Guest_WriteU32(page + menu_page::kVtable, sp::kVtableWord);
  for (std::int32_t k = 2; k >= 0; --k) GString_Release(Line(page, k));
  if (const GuestAddr marks = U32(page + sp::kMarks); marks != 0) Host_Free(Guest_Ptr(marks));
  Guest_WriteU32(page + sp::kMarks, 0);
  SetI32(page + sp::kMarkCount, 0);
  SetI32(page + sp::kMarkCapacity, 0);
  GList_Clear(page + sp::kRings);
  Guest_WriteU32(page + menu_page::kVtable, menu_page::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(page), flag));
}

// Loading always succeeds at once, and refreshing does nothing.
bool StatusPage_Load(GuestAddr) { return true; }

void StatusPage_Refresh(GuestAddr) {}

void StatusPage_Enter(GuestAddr page) {
  const GuestAddr menu = Menu(page);
  const GuestAddr frame = menu != 0 ? menu::Menu{menu}.frame().get().addr() : 0;
  const GuestAddr description = U32(page + sp::kDescription);
  // When the page has no description, message text 1 is used instead.
  Frame_SetText(frame, description != 0 ? description : ui::MessageText(1));
  Frame_SetCaptions(frame, 0);
}

void StatusPage_Update(GuestAddr page) {
  const std::uint32_t pads = Pad_GetManager();
  // Stick movements count as presses and holds alongside the buttons.
  const std::uint32_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  const std::uint32_t held = Pad_GetHeld(pads, 0) | Pad_GetStickHeld(pads, 0);
  const GuestAddr menu = Menu(page);
  // Back gives code 2 and wins over start, which gives 1. Either one ends the update before rings,
  // zoom or scroll run.
  const std::int32_t code = (pressed & status_pad::kBack) != 0 ? 2 : (pressed & status_pad::kStart) != 0 ? 1 : 0;
  if (code != 0) {
    if (menu != 0) menu::Menu{menu}.code() = code;
    return;
  }
  const std::int32_t fps = Fps();
  StatusPage_StepRings(page, fps);
  StatusPage_Zoom(page, pressed);
  StatusPage_Scroll(page, held, fps);
}

// Walks the actor status list, where each node's value points at a word holding the CharaStatus.
// It skips other teams, characters that are not active, those not above kLowest (NaN included) and
// those with no grid place.
void StatusPage_AddTeamMarks(GuestAddr page, std::int32_t team, std::uint32_t colour) {
  const GuestAddr header = U32(page + sp::kGrid);
  const GuestAddr table = ActorTable_Get();
  if (header == 0 || table == 0) return;
  const GuestAddr statuses = table + kActorStatuses;
  for (GuestAddr n = GList_First(statuses); n != 0 && n != GList_End(statuses); n = GList_NodeNext(n)) {
    const GuestAddr cell = GList_NodeValue(n);
    const CharaStatus status{cell != 0 ? U32(cell) : 0};
    if (!status || status.team() != team) continue;
    // Only characters that are built and active.
    const auto active = status.chara_active().get();
    if (!active || *active == 0) continue;
    const auto position = status.position();
    if (!(position[1] > kLowest)) continue;
    std::int32_t x = 0, y = 0;
    if (!StatusPage_PlaceOf(header, position[0], position[2], &x, &y)) continue;
    std::int32_t count = I32(page + sp::kMarkCount), capacity = I32(page + sp::kMarkCapacity);
    GuestAddr marks = U32(page + sp::kMarks);
    if (count >= capacity) {
      // Capacity doubles from 1 (1, 2, 4, 8...). The existing marks are copied and the old block
      // freed. If allocation fails the function stops, keeping the marks already added.
      const std::int32_t grown = capacity < 1 ? 1 : capacity * 2;
      const GuestAddr block = Guest_Addr(Host_Malloc(sp::kMarkSize * static_cast<std::uint32_t>(grown)));
      if (block == 0) return;
      if (marks != 0) {
        std::memcpy(Guest_Ptr(block), Guest_Ptr(marks), sp::kMarkSize * static_cast<std::uint32_t>(count));
        Host_Free(Guest_Ptr(marks));
      }
      marks = block;
      Guest_WriteU32(page + sp::kMarks, marks);
      SetI32(page + sp::kMarkCapacity, grown);
    }
    // Each mark is {x, y, colour} at kMarkSize bytes.
    const GuestAddr m = marks + sp::kMarkSize * static_cast<GuestAddr>(count);
    SetI32(m, x);
    SetI32(m + 4, y);
    Guest_WriteU32(m + 8, colour);
    SetI32(page + sp::kMarkCount, count + 1);
  }
}

// The cells are runs of {flags, width} laid row by row. A run covers `width` columns from the
// current column, and the row advances once the column reaches the column count. Column resets to
// 0, so a run crossing the row end does not carry into the next row. Pass 0 draws the under-cells
// and pass 1 the over-cells.
void StatusPage_DrawGrid(GuestAddr page, std::int32_t pass) {
  const GuestAddr cells = U32(page + sp::kCells);
  const std::int32_t columns = I32(page + sp::kColumns), count = I32(page + sp::kCellCount);
  if (cells == 0 || columns <= 0) return;
  const View v = ViewOf(page);
  const std::int64_t zoom = Zoom(page);
  std::int64_t column = 0, row = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr cell = cells + 8 * static_cast<GuestAddr>(k);
    // The count comes from the map's file: cells stop where guest memory does.
    if (!Guest_InRange(cell, 8)) return;
    const std::int64_t y0 = v.my + row * zoom;
    // Rows only move downward, so the first row below the view ends the walk.
    if (y0 >= v.y1) return;  // every later row lies below the view
    const std::int32_t flags = I32(cell);
    const std::int64_t width = std::max(0, I32(cell + 4));
    bool over = false;
    const std::uint32_t colour = StatusPage_CellColour(flags, &over);
    const std::int64_t x0 = v.mx + column * zoom;
    // A width-0 run draws nothing and does not advance the column.
    if (over == (pass == 1) && width > 0) {
      // Each run is cut to the view before drawing, and runs wholly outside it are skipped.
      const std::int64_t cx0 = std::max(x0, v.x0), cx1 = std::min(x0 + width * zoom, v.x1);
      const std::int64_t cy0 = std::max(y0, v.y0), cy1 = std::min(y0 + zoom, v.y1);
      if (cx0 < cx1 && cy0 < cy1)
        ui::DrawRect(Clip(cx0, 0xFFFF), Clip(cy0, 0xFFFF), Clip(cx1, 0xFFFF), Clip(cy1, 0xFFFF), kMapDepth, colour);
    }
    column += width;
    if (column >= columns) {
      column = 0;
      ++row;
    }
  }
}

void StatusPage_Draw(GuestAddr page) {
  // Nothing draws until the status layout is loaded.
  if (!LayoutLoaded(page)) return;
  SpriteGroup_Draw(Layout(page));
  StatusPage_DrawGrid(page, 0);
  const View v = ViewOf(page);
  DrawMarks(page, v);
  if (U32(page + sp::kGrid) != 0) {
    const float zoom = static_cast<float>(Zoom(page));
    DrawArrow(page, v, zoom, 1.0f);
    // Held at 1 or more so the age division below never divides by zero.
    const std::int32_t fps = std::max(1, Fps());
    const GuestAddr rings = page + sp::kRings;
    for (GuestAddr n = GList_First(rings); n != GList_End(rings); n = GList_NodeNext(n)) {
      // p runs from 0 to 1 with the arrow's age. At 30 fps, age 15 gives p 0.5, so the scale is
      // 1.5 times zoom and the alpha 0.5.
      const float p = static_cast<float>(GList_NodeValue(n)) / static_cast<float>(fps);
      DrawArrow(page, v, 3.0f * zoom * p, 1.0f - p);
    }
  }
  StatusPage_DrawGrid(page, 1);

  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  Font_SetColor(font, kTextColour);
  auto line = [&](std::int32_t k) {
    const GuestAddr rep = GString_Rep(Line(page, k));
    return rep != 0 ? GStringRep_Data(rep) : 0;
  };
  // The lines sit 608 GS units (38 pixels) apart, with the sword line third.
  DrawText(font, line(0), -2224);
  DrawText(font, line(1), -1616);
  const std::u16string sword = SwordLine(page);
  // DrawText takes a guest address, so the sword line is copied into a temporary guest block with
  // a terminating zero and freed after drawing.
  const GuestAddr text = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * sword.size() + 2)));
  if (text != 0) {
    std::memcpy(Guest_Ptr(text), sword.data(), 2 * sword.size());
    Guest_WriteU16(text + 2 * static_cast<GuestAddr>(sword.size()), 0);
    DrawText(font, text, -1008);
    Guest_Free(Guest_Ptr(text));
  }
  DrawText(font, line(2), -400);
}

namespace {

// Binds the page's guest method addresses for destruction, loading, entering, drawing, updating
// and refreshing to these host functions.
const GuestRegistrar kRegistrations{{
    {sp::kDtorAddress, GUEST_FN(StatusPage_Dtor)},
    {sp::kLoadAddress, GUEST_FN(StatusPage_Load)},
    {sp::kEnterAddress, GUEST_FN(StatusPage_Enter)},
    {sp::kDrawAddress, GUEST_FN(StatusPage_Draw)},
    {sp::kUpdateAddress, GUEST_FN(StatusPage_Update)},
    {sp::kRefreshAddress, GUEST_FN(StatusPage_Refresh)},
}};

}  // namespace
