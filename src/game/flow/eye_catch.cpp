/*
 * Runs the eye catch: a guest HUD object whose vtable holds the functions registered here, plus a
 * host-side state block with the ripple grid, six sprite layers and the colours of the overlays.
 * EyeCatch_Start creates the object once per HUD slot, loads its sprite set and appends it to the
 * HUD list. Draw moves it from loading to a music delay and then to running once the sprites are
 * loaded. Update advances a frame counter, turns it into 30 Hz time, steps the splashes, ripple
 * and timeline, and handles a skip by the Start button. EyeCatch_Render draws everything from the
 * block through scratchpad packets.
 */
#include "game/flow/eye_catch.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "game/flow/main_loop.h"
#include "game/ui/gs_words.h"
#include "game/ui/hud.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

using namespace eye_catch;

constexpr std::uint32_t kDepth = 0xfffff0;
constexpr std::uint32_t kGrey = 0x808080, kOpaque = 0x80808080, kBlack = 0x80000000;
constexpr GuestAddr hud_list = 0;  // the HUD manager's GList of objects
constexpr std::uint16_t kStart = 0x800;
constexpr std::uint64_t kPrimFlatStrip = 0x0c;       // strip, shaded
constexpr std::uint64_t kPrimTexturedStrip = 0x15c;  // strip, shaded, textured, blended, texel UV
constexpr std::uint64_t kBlendNormal = 0x44, kBlendSubtract = 0x42;
constexpr int kCell = 160;  // 10 pixels
// A grid of kRippleColumns × kRippleRows heights has one cell fewer each way.
constexpr int kCellColumns = kRippleColumns - 1, kCellRows = kRippleRows - 1;

// Packets go to the scratchpad, sprite transforms after them.
constexpr GuestAddr kPacket = ui::kPacketArea;
// The sprite transform takes the last 64 bytes of the scratchpad, so packets must end before it.
constexpr GuestAddr kTransform = kGuestScratchEnd - 64;

// The state lives on the host, not in the guest object; there is one block, and Start replaces it.
std::unique_ptr<EyeCatchState>& Block() {
  static std::unique_ptr<EyeCatchState> block;
  return block;
}

std::int32_t I(float v) { return ui::Trunc(v); }
// An alpha byte as the colour's top byte, kept in 0..255.
std::uint32_t A(std::int32_t alpha) { return static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24; }
std::uint32_t Grey(std::int32_t alpha) { return A(alpha) | kGrey; }
// Alpha from 128 down to 0 while a < c < b.
std::int32_t FadeOut(float c, float a, float b) { return I(128.0f - (c - a) * 128.0f / (b - a)); }

struct Point {
  std::int32_t x, y;
};
using Path = Point[6];
// Each path repeats its end points, and segment i uses points i..i+3, so the three segments run
// from point 1 through 2 and 3 to point 4.
constexpr Path kP3 = {{3808, 7296}, {3808, 7296}, {3232, 5360}, {3744, 3440}, {4128, 3024}, {4128, 3024}};
constexpr Path kP4 = {{5312, -2176}, {5312, -2176}, {8048, 2928}, {4016, 4800}, {3424, 4720}, {3424, 4720}};
constexpr Path kP5 = {{-1600, 3360}, {-1600, 3360}, {3232, 1152}, {6704, 1872}, {7264, 2256}, {7264, 2256}};
constexpr Path kP6 = {{12064, 3488}, {12064, 3488}, {10256, 4240}, {6096, 5280}, {5440, 5280}, {5440, 5280}};

// The layer's position on segment `segment` of the path at t.
void OnPath(EyeCatchLayer& l, const Path& p, int segment, float t, std::int32_t x0, std::int32_t y0) {
  const Point* q = p + segment;
  // The curve runs from q[1] at t 0 to q[2] at t 1; the screen offset (x0, y0) is added after.
  l.x = EyeCatch_CatmullRom(q[0].x, q[1].x, q[2].x, q[3].x, t) + x0;
  l.y = EyeCatch_CatmullRom(q[0].y, q[1].y, q[2].y, q[3].y, t) + y0;
}

// Along the path's three legs: the first ends at `end0`, the second at
// `end1`, the last 31 frames later.
void AlongLegs(EyeCatchLayer& l, const Path& p, float t, float end0, float end1, std::int32_t x0,
               std::int32_t y0) {
  // With end0 28 and end1 44, t 36 lands on segment 1 at (36 - 28) / 16 = 0.5.
  if (t < end0) OnPath(l, p, 0, t / end0, x0, y0);
  else if (t < end1) OnPath(l, p, 1, (t - end0) / (end1 - end0), x0, y0);
  else OnPath(l, p, 2, (t - end1) / 31.0f, x0, y0);
}

// Colour of a layer that is opaque from `start` to `fade_from`, fades out
// until `fade_to` and is gone from then on.
std::uint32_t FlyerColour(float c, float start, float fade_from, float fade_to) {
  // Colour 0 hides the layer outright; e.g. fading 44..68 at c 56 gives alpha 64.
  if (c < start) return 0;
  if (c <= fade_from) return kOpaque;
  if (c < fade_to) return Grey(FadeOut(c, fade_from, fade_to));
  return 0;
}

GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }

// Draws `count` vertices written after the packet's 8-byte primitive word.
void PrimList(std::int32_t count) { hal::gs::Gs_DrawPrimList(Display(), kPacket, count); }

void Vertex(int i, std::uint32_t colour, std::int32_t x, std::int32_t y) {
  // Vertices are 16 bytes each, starting after the 8-byte primitive word.
  ui::PutFlatVertex(kPacket + 8 + 16 * static_cast<GuestAddr>(i), colour, x, y, kDepth);
}

// A quad from (x0, y0) to (x1, y1), its top and bottom edges in their colours.
void Quad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t top,
          std::uint32_t bottom) {
  // Vertices 0 and 1 form the top edge and 2 and 3 the bottom, in strip order.
  Guest_WriteU64(kPacket, kPrimFlatStrip);
  Vertex(0, top, x0, y0);
  Vertex(1, top, x1, y0);
  Vertex(2, bottom, x0, y1);
  Vertex(3, bottom, x1, y1);
  PrimList(4);
}

void DrawSprite(GuestAddr sprites, std::int32_t index, std::uint32_t flags, std::int32_t x, std::int32_t y,
                std::uint32_t colour, float scale, float rotation) {
  // An index of -1, as EyeCatch_FindSprite returns for a missing name, draws nothing.
  if (index < 0) return;
  // The one scratchpad transform is rewritten for every sprite.
  const hal::gs::SpriteTransform t{kTransform};
  t.flags() = static_cast<std::int32_t>(flags);
  t.x() = x;
  t.y() = y;
  t.depth() = kDepth;
  t.colour() = colour;
  t.scale_x() = scale;
  t.scale_y() = scale;
  t.rotation() = rotation;
  hal::gs::SpriteSet_DrawEx(sprites, index, t.addr());
}

// Corner colour of a ripple grid point.
std::uint32_t RippleColour(float h) {
  // Height is scaled by 4096 around grey 128: h 0 gives 128, h 0.01 gives 168, and values beyond
  // 0..255 become black or white.
  const float g = h * 4096.0f + 128.0f;
  if (g < 0.0f) return kBlack;
  if (g > 255.0f) return 0x80ffffff;
  return kBlack | static_cast<std::uint32_t>(g) * 0x010101u;
}

void DrawRipple(const EyeCatchState& s, std::int32_t x0, std::int32_t y0) {
  const GuestAddr env = Display();
  const std::uint32_t width = static_cast<std::uint32_t>(Guest_ReadI32(kGuestPictureWidth));
  // The first word carries the picture width shifted right by 6, placed from bit 14, with the
  // other bits fixed.
  Guest_WriteU64(kPacket, (std::uint64_t{width >> 6} << 14) | 0x268100000ull);
  Guest_WriteU64(kPacket + 8, kPrimTexturedStrip);
  // Each vertex takes 24 bytes after the two 8-byte words: UV, colour and position. UV and
  // position use the same cell offsets, so the texture lines up with the screen from (x0, y0).
  auto put = [&](int i, int row, int column) {
    const GuestAddr at = kPacket + 16 + 24 * static_cast<GuestAddr>(i);
    const std::int32_t dx = column * kCell, dy = row * kCell;
    Guest_WriteU64(at, ui::Uv(dx, dy));
    Guest_WriteU64(at + 8, ui::Rgbaq(RippleColour(s.h[row][column])));
    Guest_WriteU64(at + 16, ui::Xyz(x0 + dx, y0 + dy, kDepth));
  };
  // Each cell is its own four-vertex strip, coloured by its corner heights, so the grid takes one
  // draw per cell.
  for (int r = 0; r < kCellRows; ++r) {
    for (int k = 0; k < kCellColumns; ++k) {
      put(0, r, k);
      put(1, r, k + 1);
      put(2, r + 1, k);
      put(3, r + 1, k + 1);
      hal::gs::GsDevice_DrawTexturedPrim(env, kPacket, 4);
    }
  }
}

// ---- Registration ----

const GuestRegistrar kRegistrations{{
    {0x29C2F0, GUEST_FN(EyeCatch_Dtor)},
    {0x29C2E0, GUEST_FN(EyeCatch_Show)},
    {0x29BF00, GUEST_FN(EyeCatch_Update)},
    {0x29BDF0, GUEST_FN(EyeCatch_Draw)},
}};

}  // namespace

EyeCatchState* EyeCatch_Block() { return Block().get(); }
void EyeCatch_FreeBlock() { Block().reset(); }

// Catmull-Rom with half-difference tangents, each term truncated before summing: t 0 gives p1 and
// t 1 gives p2; points 0, 0, 100, 100 at t 0.5 give 6 + 50 + 0 - 6 = 50.
std::int32_t EyeCatch_CatmullRom(std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  const std::int32_t m0 = I(static_cast<float>(p2 - p0) * 0.5f), m1 = I(static_cast<float>(p3 - p1) * 0.5f);
  return I((t3 - 2.0f * t2 + t) * static_cast<float>(m0)) + I((-2.0f * t3 + 3.0f * t2) * static_cast<float>(p2)) +
         I((2.0f * t3 - 3.0f * t2 + 1.0f) * static_cast<float>(p1)) + I((t3 - t2) * static_cast<float>(m1));
}

// ---- Ripple ----

void EyeCatch_Splash(EyeCatchState& s, int row, int column) {
  // Only interior points take splashes, so the 3 × 3 neighbourhood stays in the grid and the
  // border is never raised.
  if (row < 1 || row > kRippleRows - 2 || column < 1 || column > kRippleColumns - 2) return;
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      const int sides = (dr != 0) + (dc != 0);
      // The centre gains 0.05, edge neighbours 0.025 and diagonal ones 0.0125.
      s.h[row + dr][column + dc] += sides == 0 ? 0.05f : sides == 1 ? 0.025f : 0.0125f;
    }
  }
}

void EyeCatch_Splashes(EyeCatchState& s, float c) {
  static constexpr struct {
    float after;
    int row, column;
  } kSplashes[4] = {{43, 21, 23}, {64, 31, 22}, {76, 12, 43}, {91, 33, 34}};
  for (int i = 0; i < 4; ++i) {
    // A splash fires on the first step after c passes its time, only while its flag is non-zero;
    // clearing the flag keeps it from repeating.
    if (s.splash_pending[i] == 0 || !(c > kSplashes[i].after)) continue;
    s.splash_pending[i] = 0;
    EyeCatch_Splash(s, kSplashes[i].row, kSplashes[i].column);
  }
}

// Two passes let every velocity come from the same frame's heights before any height changes;
// border rows and columns stay fixed.
void EyeCatch_RippleStep(EyeCatchState& s) {
  for (int r = 1; r < kRippleRows - 1; ++r) {
    for (int k = 1; k < kRippleColumns - 1; ++k) {
      const float sides = s.h[r - 1][k] + s.h[r + 1][k] + s.h[r][k - 1] + s.h[r][k + 1];
      const float corners = s.h[r - 1][k - 1] + s.h[r - 1][k + 1] + s.h[r + 1][k - 1] + s.h[r + 1][k + 1];
      // Pulls each point toward a weighted neighbour sum whose weights total 1 (4 × 0.2 + 4 ×
      // 0.05), so a flat sheet stays still.
      s.v[r][k] -= s.h[r][k] - 0.2f * sides - 0.05f * corners;
    }
  }
  for (int r = 1; r < kRippleRows - 1; ++r) {
    for (int k = 1; k < kRippleColumns - 1; ++k) {
      s.h[r][k] += 0.5f * s.v[r][k];
      // Velocity loses 1% each step, so ripples die out.
      s.v[r][k] *= 0.99f;
    }
  }
}

// ---- Timeline ----

void EyeCatch_Animate(EyeCatchState& s, float c, std::int32_t x0, std::int32_t y0, float k1, float k2) {
  // c is time in 30 Hz frames, (x0, y0) the screen's top-left corner, and k1 and k2 multiply the
  // two streaks' travel.
  EyeCatchLayer* L = s.layers;

  // L1 and L2: straight streaks.
  if ((L[0].active = c <= 115.0f)) {
    L[0].x = x0 - I(static_cast<float>(I(c * 3104.0f)) * k1) + 3520;
    L[0].y = y0 - I(static_cast<float>(I(c * 5632.0f)) * k1) + 3520;
    L[0].rotation = c * 0.8695652f;
    L[0].scale = 1.0f;
    // Colour is written only inside the fade, e.g. c 90 gives alpha 64; outside it the layer keeps
    // the colour it already had.
    if (c > 70.0f && c < 110.0f) L[0].colour = Grey(FadeOut(c, 70.0f, 110.0f));
  }
  if ((L[1].active = c <= 100.0f)) {
    L[1].x = x0 - I(static_cast<float>(I(c * -640.0f)) * k2) + 8960;
    L[1].y = y0 - I(static_cast<float>(I(c * -3904.0f)) * k2) + 3200;
    L[1].rotation = -0.9f * c;
    L[1].scale = 1.0f;
    if (c > 55.0f && c < 95.0f) L[1].colour = Grey(FadeOut(c, 55.0f, 95.0f));
  }

  // L3..L6 along their paths.
  if ((L[2].active = c <= 75.0f)) {
    EyeCatchLayer& l = L[2];
    AlongLegs(l, kP3, c, 28.0f, 44.0f, x0, y0);
    // Rotation goes from 90 to -110 over 44 frames, then by 20 more over 31 frames.
    if (c < 44.0f) l.rotation = 90.0f - c * 200.0f / 44.0f;
    else if (c < 75.0f) l.rotation = -110.0f - (c - 44.0f) * 20.0f / 31.0f;
    // Scale shrinks from 1.2 to 0.5 over 27 frames, then holds.
    l.scale = c < 27.0f ? 1.2f - c / 27.0f * 0.7f : 0.5f;
    l.colour = FlyerColour(c, 0.0f, 44.0f, 68.0f);
  }
  {
    EyeCatchLayer& l = L[3];
    // L4 runs on a clock 12 frames behind c and stays active until d passes 79, at c 91.
    const float d = c - 12.0f;
    if ((l.active = d <= 79.0f)) {
      AlongLegs(l, kP4, d, 30.0f, 49.0f, x0, y0);
      if (d < 49.0f) l.rotation = -(d * 300.0f / 49.0f);
      else if (d < 75.0f) l.rotation = -300.0f - (d - 49.0f) * 20.0f / 31.0f;
      // Scale steps 2.5, 1.5, 1.0, 0.5 over legs of 24, 14 and 11 frames, then keeps its last
      // value.
      if (d < 24.0f) l.scale = 2.5f - d / 24.0f;
      else if (d < 38.0f) l.scale = 1.5f - (d - 24.0f) * 0.5f / 14.0f;
      else if (d < 49.0f) l.scale = 1.0f - (d - 38.0f) * 0.5f / 11.0f;
      // Starting the colour at d 0 hides the layer until c reaches 12.
      l.colour = FlyerColour(d, 0.0f, 49.0f, 80.0f);
    }
  }
  {
    EyeCatchLayer& l = L[4];
    const float d = c - 12.0f;
    // L5's path runs on d = c - 12, but its activity, scale and colour, and the rotation's later
    // stage, use c; both rotation stages give 300 at c 77.
    if ((l.active = c <= 108.0f)) {
      AlongLegs(l, kP5, d, 40.0f, 65.0f, x0, y0);
      l.rotation = c < 77.0f ? d / 65.0f * 300.0f : (c - 77.0f) / 31.0f * 20.0f + 300.0f;
      if (c < 52.0f) l.scale = 2.5f - d / 40.0f * 1.5f;
      else if (c < 77.0f) l.scale = 1.0f - (c - 52.0f) / 25.0f * 0.5f;
      else l.scale = 0.5f;
      l.colour = FlyerColour(c, 12.0f, 77.0f, 108.0f);
    }
  }
  {
    EyeCatchLayer& l = L[5];
    const float d = c - 53.0f;
    if ((l.active = c <= 120.0f)) {
      // L6's path clock starts at c 53, so its legs end at c 64, 89 and 120.
      AlongLegs(l, kP6, d, 11.0f, 36.0f, x0, y0);
      if (c < 89.0f) l.rotation = -(d * 300.0f / 36.0f);
      else if (c < 120.0f) l.rotation = -300.0f - (c - 89.0f) * 20.0f / 31.0f;
      else l.rotation = -320.0f;
      // Scale falls from 2.5 to 1.6 by c 68, then to 0.5 by c 89.
      if (c < 68.0f) l.scale = 2.5f - d / 15.0f * 0.9f;
      else if (c < 89.0f) l.scale = 1.6f - (c - 68.0f) / 21.0f * 1.1f;
      else l.scale = 0.5f;
      l.colour = FlyerColour(c, 53.0f, 89.0f, 115.0f);
    }
  }

  // The gradient.
  if (c < 110.0f) {
    s.gradient_edge = s.gradient_middle = 0;
  } else if (c < 135.0f) {
    // k runs 0..192 over 25 frames; the edges rise only after k passes 64 and the middle caps at
    // 128, so c 122.5 gives k 96, edge alpha 32 and middle 96.
    const std::int32_t k = I((c - 110.0f) * 192.0f / 25.0f);
    s.gradient_edge = A(std::max(k - 64, 0));
    s.gradient_middle = A(std::min(k, 128));
  } else {
    s.gradient_edge = s.gradient_middle = kBlack;
  }

  // The captions.
  s.caption1 = c < 135.0f ? 0 : kOpaque;
  // The second caption fades in over 75 frames, e.g. c 252.5 gives alpha 64.
  if (c < 215.0f) s.caption2 = 0;
  else if (c < 290.0f) s.caption2 = Grey(I((c - 215.0f) * 128.0f / 75.0f));
  else s.caption2 = kOpaque;

  // The bar.
  if (c < 135.0f) {
    s.bar_bottom = s.bar_top = 0;
  } else if (c < 155.0f) {
    s.bar_bottom = s.bar_top = kBlack;
  } else if (c < 215.0f) {
    // k runs 0..192 over 60 frames: the bottom alpha falls from 128 to 0 over the first two
    // thirds, while the top holds 128 for the first third and then falls to 0.
    const std::int32_t k = I((c - 155.0f) * 192.0f / 60.0f);
    s.bar_bottom = A(128 - std::min(k, 128));
    s.bar_top = A(192 - std::max(k, 64));
  } else {
    // Past c 215 only the flag is cleared; the bar colours keep their last values.
    s.bar_on = 0;
  }

  // The fade in from black and out to black.
  if (c < 15.0f) s.fade = A(I(128.0f - c * 128.0f / 15.0f));
  else if (c < 290.0f) s.fade = 0;
  else if (c < 360.0f) s.fade = A(I((c - 290.0f) * 128.0f / 70.0f));
  else s.fade = kBlack;
}

std::uint32_t EyeCatch_SkipFade(float c, std::int32_t fps, std::int32_t skip_end) {
  const float e = static_cast<float>(skip_end), f = static_cast<float>(fps);
  // Alpha is (fps - (skip_end - c)) × 128 / fps, capped at 128, with negatives clamped to 0 by A:
  // fps 60, skip_end 100 and c 70 give 64.
  if (c < e) return A(std::min(I((f - (e - c)) * 128.0f / f), 128));
  return kBlack;
}

// ---- The object ----

std::int32_t EyeCatch_Start(GuestAddr hud) {
  // Returns 0 for no HUD or a failed allocation; otherwise the result of the vtable call at 12 on
  // the object.
  if (hud == 0) return 0;
  GuestAddr self = Guest_ReadU32(hud + kHudSlot);
  // An object already in the HUD slot is reused; only the first call allocates, loads sprites and
  // resets the state block.
  if (self == 0) {
    self = Guest_Addr(Host_Malloc(kSize));
    if (self == 0) return 0;
    Guest_WriteU32(self + kVtable, kGuestVtable);
    // Starts loading with a 30-frame music delay; Draw advances the state once the sprites are
    // loaded.
    Guest_WriteI32(self + kState, kLoading);
    Guest_WriteI32(self + kMusicDelay, 30);
    GList_Init(self + kList);
    GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
    // A failed handle allocation stores 0, which makes every Draw return at once.
    if (handle != 0) {
      hal::gs::SpriteSet_Init(handle);
      hal::gs::SpriteSet_LoadAsset(handle, kSpriteAsset);
    }
    Guest_WriteU32(self + kSprites, handle);
    Block() = std::make_unique<EyeCatchState>();
    const std::int32_t x = hal::gs::Gs_ScreenX(0, 0), y = hal::gs::Gs_ScreenY(0, 0);
    // Only the four path layers are centred; the streaks get their positions from Animate.
    for (int k = 2; k < 6; ++k) {
      Block()->layers[k].x = x;
      Block()->layers[k].y = y;
    }
    // Appending to the HUD's list and then filling the slot lets later calls find the object.
    GList_Insert(hud + hud_list, GList_End(hud + hud_list), self);
    Guest_WriteU32(hud + kHudSlot, self);
  }
  return GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t, std::int32_t)>(Guest_Ptr(self), kVtable, 12, self,
                                                                               0, 0);
}

bool EyeCatch_IsRunning(GuestAddr hud) {
  if (hud == 0) return false;
  const GuestAddr self = Guest_ReadU32(hud + kHudSlot);
  // Running means the counter has not reached 12 seconds of game frames, 720 at 60 fps.
  return self != 0 && Guest_ReadI32(self + kCounter) < Flow_Fps() * 12;
}

void EyeCatch_Stop(GuestAddr hud) {
  if (hud == 0) return;
  if (const GuestAddr self = Guest_ReadU32(hud + kHudSlot)) {
    // The object stays on the HUD list; its next Update sees the ended state, stops the streams
    // and returns 0.
    Guest_WriteI32(self + kState, kEnded);
    Guest_WriteU32(hud + kHudSlot, 0);
  }
}

std::int32_t EyeCatch_Show(GuestAddr, std::int32_t, std::int32_t) { return 1; }

GuestAddr EyeCatch_Dtor(GuestAddr self, std::int32_t flag) {
  if (self == 0) return self;
  // Frees the host block and the sprite set and puts back the HUD base vtable before the optional
  // free.
  Block().reset();
  if (const GuestAddr handle = Guest_ReadU32(self + kSprites)) hal::gs::SpriteSet_Free(handle, 1);
  Guest_WriteU32(self + kSprites, 0);
  Guest_WriteU32(self + kVtable, hud::kBaseVtable);
  // Only a positive low 16 bits of flag frees the object's memory.
  if (static_cast<std::int16_t>(flag) > 0) Host_Free(Guest_Ptr(self));
  return self;
}

std::int32_t EyeCatch_Update(GuestAddr self) {
  const std::int32_t fps = Flow_Fps();
  // end is 12 seconds of game frames, and the counter is clamped to it.
  const std::int32_t end = fps * 12;
  std::int32_t state = Guest_ReadI32(self + kState);
  EyeCatchState* s = Block().get();
  // While skipping, the pad is not read; after one second of frames the counter jumps to the end,
  // so EyeCatch_IsRunning turns false.
  if (state == kSkipping) {
    const std::int32_t countdown = Guest_ReadI32(self + kSkipCountdown);
    if (countdown == 0) {
      Guest_WriteI32(self + kCounter, end);
      return 1;
    }
    Guest_WriteI32(self + kSkipCountdown, countdown - 1);
  } else {
    // Only the low 12 pad bits are kept before the Start test.
    const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0) & 0xfff;
    const std::int32_t counter = Guest_ReadI32(self + kCounter);
    // A skip is accepted only before c 290, where the closing fade begins: a counter below 580 at
    // 60 fps.
    if ((pressed & kStart) != 0 && state != kEnded &&
        static_cast<float>(counter) < static_cast<float>(fps) * 290.0f / 30.0f) {
      state = kSkipping;
      Guest_WriteI32(self + kState, state);
      Guest_WriteI32(self + kSkipCountdown, fps);
      if (s != nullptr) {
        s->skipping = 1;
        // skip_end is one second of frames past the current counter.
        s->skip_end = fps + counter;
      }
      Sound_StopStreams(0);
    }
    // An ended object stops the streams on every call and returns 0.
    if (state == kEnded) {
      Sound_StopStreams(0);
      return 0;
    }
    // Nothing advances while loading, or in the music state without a state block.
    if (state == kLoading) return 1;
    if (s == nullptr && state == kMusic) return 1;
  }

  std::int32_t counter = Guest_ReadI32(self + kCounter);
  if (s != nullptr) {
    // Converts game frames to 30 Hz frames: counter 120 at 60 fps gives 60.
    const float c = static_cast<float>(counter) * 30.0f / static_cast<float>(fps);
    EyeCatch_Splashes(*s, c);
    EyeCatch_RippleStep(*s);
    EyeCatch_Animate(*s, c, hal::gs::Gs_ScreenX(0, -1), hal::gs::Gs_ScreenY(0, -1), Guest_ReadF32(kGuestEyeCatchK1),
                     Guest_ReadF32(kGuestEyeCatchK2));
    if (s->skipping != 0) s->skip_fade = EyeCatch_SkipFade(c, fps, s->skip_end);
  }
  // In the music state the scene is stepped but the counter held, so the timeline stays at its
  // start until Draw starts the music.
  if (state != kMusic) Guest_WriteI32(self + kCounter, std::min(counter + 1, end));
  return 1;
}

std::int32_t EyeCatch_Draw(GuestAddr self, GuestAddr) {
  const GuestAddr sprites = Guest_ReadU32(self + kSprites);
  // Nothing is drawn until the sprite set is loaded; the first loaded draw only switches to the
  // music state and stops the streams.
  if (sprites == 0 || !hal::gs::SpriteSet_IsLoaded(sprites)) return 1;
  const std::int32_t state = Guest_ReadI32(self + kState);
  if (state == kLoading) {
    Guest_WriteI32(self + kState, kMusic);
    Sound_StopStreams(0);
    return 1;
  }
  if (state == kMusic) {
    // The delay counts draws: 30 after loading, the BGM starts and the state becomes running.
    const std::int32_t delay = Guest_ReadI32(self + kMusicDelay) - 1;
    Guest_WriteI32(self + kMusicDelay, delay);
    if (delay <= 0) {
      Sound_PlayBgm(2, 0, 0, 0x3fff);
      Guest_WriteI32(self + kState, kRunning);
    }
  }
  if (const EyeCatchState* s = Block().get()) EyeCatch_Render(*s, sprites);
  return 1;
}

// ---- Drawing ----

std::int32_t EyeCatch_FindSprite(GuestAddr sprites, GuestAddr name) {
  // Compares the first 8 bytes of each of up to 16 sprite records with the name, stopping at the
  // first missing or out-of-range record.
  for (std::int32_t i = 0; i < 16; ++i) {
    const GuestAddr record = hal::gs::SpriteSet_GetSprite(sprites, i);
    if (record == 0 || !Guest_InRange(record, 8)) return -1;
    if (std::memcmp(Guest_Ptr(record), Guest_Ptr(name), 8) == 0) return i;
  }
  return -1;
}

void EyeCatch_FillScreen(std::uint32_t colour) {
  // One quad over the whole screen in a single colour.
  Quad(hal::gs::Gs_ScreenX(0, -1), hal::gs::Gs_ScreenY(0, -1), hal::gs::Gs_ScreenX(0, 1), hal::gs::Gs_ScreenY(0, 1), colour,
       colour);
}

void EyeCatch_Render(const EyeCatchState& s, GuestAddr sprites) {
  const GuestAddr env = Display();
  const std::int32_t x0 = hal::gs::Gs_ScreenX(0, -1), y0 = hal::gs::Gs_ScreenY(0, -1);
  const std::int32_t x1 = hal::gs::Gs_ScreenX(0, 1), y1 = hal::gs::Gs_ScreenY(0, 1);
  const std::int32_t xc = hal::gs::Gs_ScreenX(0, 0), yc = hal::gs::Gs_ScreenY(0, 0);

  // Background band 1008 units (63 pixels) in from the top and bottom edges, shaded top to bottom,
  // under the ripple and sprites.
  Quad(x0, y0 + 1008, x1, y1 - 1008, 0x8006052e, 0x801a167c);
  DrawRipple(s, x0, y0);

  const std::int32_t streak = EyeCatch_FindSprite(sprites, kGuestEyeCatchNameStreak);
  for (int k = 0; k < 2; ++k) {
    const EyeCatchLayer& l = s.layers[k];
    if (l.active == 0) continue;
    // Each streak is drawn in the subtracting blend, and the normal blend is restored right after
    // so later draws are unaffected.
    hal::gs::Gs_SetBlend(env, kBlendSubtract);
    DrawSprite(sprites, streak, 0x11, l.x, l.y, l.colour, 16.0f, l.rotation);
    hal::gs::Gs_SetBlend(env, kBlendNormal);
  }
  const std::int32_t flyer = EyeCatch_FindSprite(sprites, kGuestEyeCatchNameFlyer);
  for (int k = 2; k < 6; ++k) {
    const EyeCatchLayer& l = s.layers[k];
    // Path layers are drawn at 16 times their layer scale.
    if (l.active != 0) DrawSprite(sprites, flyer, 1, l.x, l.y, l.colour, 16.0f * l.scale, l.rotation);
  }

  // Black bars over the top and bottom 64 pixels.
  if (const GuestAddr rect = Guest_Addr(Guest_Alloc(16))) {
    // Each rectangle is x, y, width, height in a 16-byte guest buffer allocated for this draw; if
    // allocation fails the bars are skipped.
    const std::int32_t top[4] = {x0, y0, x1 - x0, 1024}, bottom[4] = {x0, y1 - 1024, x1 - x0, 1024};
    std::memcpy(Guest_Ptr(rect), top, sizeof top);
    hal::gs::Gs_FillRect(rect, kDepth, kBlack);
    std::memcpy(Guest_Ptr(rect), bottom, sizeof bottom);
    hal::gs::Gs_FillRect(rect, kDepth, kBlack);
    Guest_Free(Guest_Ptr(rect));
  }

  // Six vertices make one strip: edge colour at top and bottom, middle colour along the screen's
  // centre line.
  if (s.gradient_on != 0) {
    Guest_WriteU64(kPacket, kPrimFlatStrip);
    Vertex(0, s.gradient_edge, x0, y0);
    Vertex(1, s.gradient_edge, x1, y0);
    Vertex(2, s.gradient_middle, x0, yc);
    Vertex(3, s.gradient_middle, x1, yc);
    Vertex(4, s.gradient_edge, x0, y1);
    Vertex(5, s.gradient_edge, x1, y1);
    PrimList(6);
  }
  if (s.caption1 != 0)
    DrawSprite(sprites, EyeCatch_FindSprite(sprites, kGuestEyeCatchNameC1), 1, xc + 16, y0 + 3968, s.caption1, 16.0f,
               0.0f);
  if (s.caption2 != 0)
    DrawSprite(sprites, EyeCatch_FindSprite(sprites, kGuestEyeCatchNameC2), 1, xc, y0 + 3600, s.caption2, 16.0f,
               0.0f);
  if (s.bar_on != 0) Quad(x0 + 4864, y0 + 3216, x0 + 5360, y0 + 4720, s.bar_top, s.bar_bottom);
  // The timeline fade and then the skip fade are drawn last, so they cover everything else.
  if (s.fade != 0) EyeCatch_FillScreen(s.fade);
  if (s.skipping != 0 && s.skip_fade != 0) EyeCatch_FillScreen(s.skip_fade);
}
