#include "game/ui/status_page.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "guest/containers.h"

namespace {

namespace sp = status_page;
namespace gh = map_grid_header;

std::int32_t I32(GuestAddr at) { return static_cast<std::int32_t>(Guest_ReadU32(at)); }
void SetI32(GuestAddr at, std::int32_t v) { Guest_WriteU32(at, static_cast<std::uint32_t>(v)); }
std::int32_t Zoom(GuestAddr page) { return static_cast<std::int16_t>(Guest_ReadU16(page + sp::kZoom)); }

// The map's size in layout units along one axis.
std::int32_t MapSize(GuestAddr page, GuestAddr count) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(Zoom(page)) * I32(page + count) / 16);
}

void HoldOffset(GuestAddr page, GuestAddr offset, std::int32_t size, std::int32_t view) {
  SetI32(page + offset, std::max(0, std::min(I32(page + offset), size - view - 1)));
}

bool ToInt(float v, std::int32_t* out) {
  if (!std::isfinite(v) || v < -2147483520.0f || v > 2147483520.0f) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

void StatusPage_SetMap(GuestAddr page, GuestAddr header, GuestAddr cells, std::int32_t count) {
  const std::int32_t columns = header != 0 ? I32(header + gh::kColumns) : 0;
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
  SetI32(page + sp::kRows, I32(header + gh::kCells) / columns);
}

bool StatusPage_PlaceOf(GuestAddr header, float x, float z, std::int32_t* gx, std::int32_t* gz) {
  const float s = Guest_ReadF32(header + gh::kScale);
  if (s == 0.0f || !std::isfinite(s)) return false;
  std::int32_t px = 0, pz = 0;
  if (!ToInt(x * 100.0f / s, &px) || !ToInt(z * 100.0f / s, &pz)) return false;
  *gx = static_cast<std::int32_t>(static_cast<std::uint32_t>(px) + Guest_ReadU32(header + gh::kOffsetX));
  *gz = static_cast<std::int32_t>(static_cast<std::uint32_t>(pz) + Guest_ReadU32(header + gh::kOffsetZ));
  return true;
}

bool StatusPage_ArrowCorners(float facing_x, float facing_z, float corners[6]) {
  if (!(facing_x >= -1.0f && facing_x <= 1.0f)) return false;
  float a = std::acos(-facing_x) * 180.0f / std::numbers::pi_v<float>;
  if (facing_z < 0.0f) a = 180.0f - a;
  const float r = a * std::numbers::pi_v<float> / 180.0f;
  const float s = std::sin(r), c = std::cos(r);
  const float out[6] = {-5.5f * s, 5.5f * c, 2.5f * (s + c), 2.5f * (s - c), 2.5f * (s - c), -2.5f * (s + c)};
  std::copy(out, out + 6, corners);
  return true;
}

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
  if ((pressed & status_pad::kR2) != 0) {
    now = std::min(zoom * 2, sp::kZoomMax);
    if (zoom > 0) {
      // The map point under the view's centre stays there.
      for (const auto& [offset, view] : {std::pair{sp::kScrollX, sp::kViewW}, std::pair{sp::kScrollY, sp::kViewH}}) {
        const std::int64_t half = I32(page + view) / 2;
        SetI32(page + offset, static_cast<std::int32_t>((I32(page + offset) + half) * now / zoom - half));
      }
    }
  } else if ((pressed & status_pad::kL2) != 0) {
    now = zoom > 15 ? zoom / 2 : sp::kZoomMin;
  } else {
    return;
  }
  Guest_WriteU16(page + sp::kZoom, static_cast<std::uint16_t>(now));
  StatusPage_ClampView(page);
}

void StatusPage_Scroll(GuestAddr page, std::uint32_t held, std::int32_t fps) {
  if (fps <= 0) return;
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
    if ((held & axis.more) != 0) move += step;
    if (move == 0) continue;
    SetI32(page + axis.offset, I32(page + axis.offset) + move);
    HoldOffset(page, axis.offset, MapSize(page, axis.count), I32(page + axis.view));
  }
}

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
  if (clock > fps * 40 / 30) {
    clock = 0;
    GList_Insert(rings, GList_End(rings), 0);
  }
  if (clock == fps / 3) GList_Insert(rings, GList_End(rings), 0);
  SetI32(page + sp::kRingClock, clock);
}
