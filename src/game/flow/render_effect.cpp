/*
 * Keeps one shared state of full-screen effects that RenderEffect_Request fills, RenderEffect_Step
 * advances once a game frame, and RenderEffect_Draw and RenderEffect_DrawOverlay paint. Fades are
 * stacks of black rectangles whose alpha ramps across the screen as a frame counter runs down.
 * Filters read back the finished picture, recolour it on the CPU and draw it back as one texture.
 * The shimmer is a grid of points relaxed towards their neighbours each frame and drawn as
 * textured strips written into a guest packet. The guest buffers for caption text and the shimmer
 * packet are allocated on first use and kept, and RenderEffect_Forget returns everything, the
 * generator included, to its start values.
 */
#include "game/flow/render_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/flow/end_roll.h"
#include "game/flow/main_loop.h"
#include "game/ui/font.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "platform/stub_log.h"

using namespace hal::gs;

namespace {

// Room for 2048 UTF-16 units.
constexpr std::uint32_t kTextBufferBytes = 4096;
constexpr std::size_t kCaptionUnits = 2047;  // what the text buffer takes with its terminator
constexpr std::uint32_t kCaptionShadow = 0xFF000515u;
constexpr float kCaptionScale = 1.2f;
constexpr float kCaptionSpacing = 0.9f;
// Used when a fade request asks for 0 frames.
constexpr std::int32_t kDefaultFadeFrames = 15;

// The shimmer strip: TEX0, PRIM, then per vertex UV, RGBAQ and XYZ2.
constexpr int kStripVertices = 2 * kShimmerColumns;
// Per vertex: UV as two 16-bit words at +0, a zero word at +4, colour at +8, Q at +12, two 16-bit
// coordinates at +16 and +18 and Z at +20.
constexpr std::uint32_t kStripStride = 24;
// 16 bytes of TEX0 and PRIM, then 22 vertices of 24 bytes: 544 bytes in all.
constexpr std::uint32_t kStripBytes = 16 + kStripStride * kStripVertices;
constexpr std::uint64_t kShimmerPrim = 0x15c;  // textured strip
constexpr std::uint32_t kShimmerColour = 0x20808080u;
constexpr std::uint32_t kShimmerZ = 0x10000;

// A function-local static, built on first use and shared by every function here.
RenderEffectState& S() {
  static RenderEffectState state;
  return state;
}

// The shimmer's generator: 1 when the program starts, never reset.
std::uint64_t g_random = 1;
// QMR_TRACE_FADE, read once (-1: not read yet).
int g_trace_fade = -1;

// Read from guest words on each call, so the sizes follow whatever the guest holds now.
std::int32_t Width() { return Guest_ReadI32(kGuestPictureWidth); }
std::int32_t Height() { return Guest_ReadI32(kGuestPictureHeight); }

// A value from guest data held to the i32 range.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Black with alpha `a` (the game's arithmetic, wrapped to the colour word).
std::uint32_t Black(std::int64_t a) { return static_cast<std::uint32_t>(a) << 24; }

// Zeroes the handle after releasing it, so a second call does nothing.
void ReleaseFilter() {
  RenderEffectState& s = S();
  if (s.filter_texture != 0) Renderer_ReleaseTexture(s.filter_texture);
  s.filter_texture = 0;
}

// One 64-bit linear congruential step; 9 bits taken from bit 32 upward, minus 256, give a value in
// -256..255.
std::int32_t Rnd() {
  g_random = g_random * 6364136223846793005ull + 1;
  return static_cast<std::int32_t>((g_random >> 32) & 511) - 256;
}

// Lays the grid out evenly in 1/16 pixel: 10 gaps across 11 columns and 7 gaps down 8 rows. With a
// width of 640, b is 1024 and column 10 sits at 10240, which is 640 x 16.
void SeedShimmer() {
  ShimmerState& sh = S().shimmer;
  const std::int32_t b = Clamp32(std::int64_t{Width()} * 16 / 10);
  const std::int32_t k = Clamp32(std::int64_t{Height()} * 16 / 7);
  for (int r = 0; r < kShimmerRows; ++r) {
    for (int c = 0; c < kShimmerColumns; ++c) {
      sh.p[r][c][0] = Clamp32(std::int64_t{c} * b);
      sh.p[r][c][1] = Clamp32(std::int64_t{r} * k);
      sh.v[r][c][0] = sh.v[r][c][1] = 0;
    }
  }
  // Border points keep zero velocity and never move, which holds the strip's edges to the
  // picture's edges; only inner points get a random push.
  for (int r = 1; r < kShimmerRows - 1; ++r) {
    for (int c = 1; c < kShimmerColumns - 1; ++c) {
      sh.v[r][c][0] += Rnd();
      sh.v[r][c][1] += Rnd();
    }
  }
}

void RequestFade(std::uint32_t kind, std::uint32_t frames) {
  FadeState& f = S().fade;
  // The environment is read on the first request only and cached.
  if (g_trace_fade < 0) g_trace_fade = std::getenv("QMR_TRACE_FADE") != nullptr ? 1 : 0;
  if (g_trace_fade != 0) {
    std::printf("[fade] asked %u (%u frames), was %s mode %u\n", kind, frames, f.covering ? "there," : "gone,",
                static_cast<unsigned>(f.mode));
  }
  // Set even when the request below is dropped, so a fade that was cleared comes back on screen.
  f.covering = 1;
  // Asking again for the current mode, a fade out while already held covered, or a fade in while
  // held clear changes nothing and does not restart the count.
  if (kind == f.mode || (f.mode == 2 && kind == 1) || (f.mode == 3 && kind == 0)) return;
  f.mode = static_cast<std::uint8_t>(kind);
  // Frames above the i32 range turn negative here; RenderEffect_Step then takes the count as
  // already run out.
  f.frames_left = f.frames_total = frames == 0 ? kDefaultFadeFrames : static_cast<std::int32_t>(frames);
  if (kind == 0) {
    // A fade in ends the loading indicator.
    Guest_WriteU32(kGuestLoadingFlag, 0);
    Guest_WriteU32(kGuestLoadingTimer, 0);
    Guest_WriteU32(kGuestLoadingDots, 0);
    Guest_WriteU32(kGuestLoadingCalls, 0);
  }
}

// Called with the request's address in `kind` and a flag word's address in `frames`. The list is
// emptied first, so at most one caption exists at a time.
void RequestCaption(GuestAddr request, GuestAddr flag_word) {
  RenderEffectState& s = S();
  s.captions.clear();
  // The request and its text come from the game's scripts: read only what
  // lies in guest memory.
  if (!Guest_InRange(request, 20)) return;
  Caption c;
  c.x = Guest_ReadI16(request + 0);
  c.y = Guest_ReadI16(request + 2);
  c.depth = Guest_ReadI32(request + 4);
  c.colour = Guest_ReadU32(request + 8);
  c.alignment = Guest_ReadI16(request + 12);
  c.flag_word = flag_word;
  // One frame of life, used only when no flag word keeps the caption alive.
  c.frames_left = 1;
  const GuestAddr holder = Guest_ReadU32(request + 16);
  // The text is reached through a holder word; a null or unreadable holder gives an empty caption.
  const GuestAddr text = holder != 0 && Guest_InRange(holder, 4) ? Guest_ReadU32(holder) : 0;
  // Only the first 2047 units are ever drawn.
  for (GuestAddr p = text; p != 0 && c.text.size() < kCaptionUnits && Guest_InRange(p, 2); p += 2) {
    const std::uint16_t unit = Guest_ReadU16(p);
    if (unit == 0) break;
    c.text.push_back(static_cast<char16_t>(unit));
  }
  // The terminator is always appended, so the text is never empty and DrawCaption's size() - 1
  // cannot wrap.
  c.text.push_back(0);
  s.captions.push_back(std::move(c));
}

// With a flag word the caption lives while that guest word reads non-zero. Without one the count
// is post-decremented: a count of 1 passes once, then 0 fails and the caption is erased.
bool CaptionLives(Caption& c) {
  if (c.flag_word != 0) return Guest_InRange(c.flag_word, 4) && Guest_ReadU32(c.flag_word) != 0;
  return c.frames_left-- > 0;
}

// The font draws from guest memory, so the text is copied into a kept guest buffer first.
void DrawCaption(const Caption& c) {
  RenderEffectState& s = S();
  // A failed allocation draws nothing and is tried again on the next caption.
  if (s.text_buffer == 0) s.text_buffer = Guest_Addr(Guest_Alloc(kTextBufferBytes));
  if (s.text_buffer == 0) return;
  // At most 2047 units plus the terminator written below: 4096 bytes, exactly the buffer.
  const std::size_t units = std::min(c.text.size() - 1, kCaptionUnits);
  std::memcpy(Guest_Ptr(s.text_buffer), c.text.data(), units * 2);
  Guest_WriteU16(s.text_buffer + static_cast<GuestAddr>(units * 2), 0);
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  auto draw = c.alignment == 1 ? &Font_DrawTextCentered : &Font_DrawText;
  const auto depth = static_cast<std::uint32_t>(c.depth);
  // The shadow is drawn first at x + 32, y + 16, then the text over it in its own colour; the
  // font's previous colour is restored afterwards.
  const std::uint32_t old = Font_SetColor(font, kCaptionShadow);
  draw(font, s.text_buffer, c.x + 32, c.y + 16, depth, kCaptionScale, kCaptionSpacing);
  Font_SetColor(font, c.colour);
  draw(font, s.text_buffer, c.x, c.y, depth, kCaptionScale, kCaptionSpacing);
  Font_SetColor(font, old);
}

// Turns the mode and count into a coverage h of 0..128: mode 1 is full, mode 2 falls from 128 to 0
// as RenderEffect_Step counts frames_left down, and mode 3 rises from 0 to 128.
void DrawVerticalFade() {
  const VerticalFade& v = S().vertical;
  std::int64_t h;
  switch (v.mode) {
    case 1: h = 128; break;
    case 2:
      // A zero length in mode 2 draws nothing, while mode 3 takes it as fully covered.
      if (v.frames_total == 0) return;
      h = std::int64_t{v.frames_left} * 128 / v.frames_total;
      break;
    case 3:
      h = v.frames_total == 0 ? 128 : 128 - std::int64_t{v.frames_left} * 128 / v.frames_total;
      break;
    default: return;
  }
  if (h == 0) return;
  std::int64_t e, f;
  // Band i gets alpha f * (2i + 1) / 112 + e. For h = 32: e = 64, f = -64, so the top band is 64
  // and the bottom band 64 - 63 = 1. For h = 96: e = 128, f = -64, giving 128 down to 65. At h =
  // 128, f is 0 and every band is 128.
  if (h < 64) {
    e = 2 * h;
    f = -2 * h;
  } else {
    e = 128;
    f = 2 * h - 256;
  }
  Renderer_SetBlend(0);
  Renderer_SetAlphaRef(0);
  const std::int64_t w = Width(), hh = Height();
  // 56 horizontal bands, each hh / 56 tall, placed at i * hh / 56.
  for (std::int64_t i = 0; i < 56; ++i) {
    Renderer_FillRect(0.0f, static_cast<float>(i * hh / 56), static_cast<float>(w), static_cast<float>(hh / 56),
                      Black(f * (2 * i + 1) / 112 + e));
  }
}

void DrawFade() {
  const FadeState& f = S().fade;
  if (!f.covering) return;
  std::int64_t l = 128, m = 0;
  // With no length, modes 0 and 3 draw nothing and every other mode draws solid black (l = 128, m
  // = 0).
  if (f.frames_total == 0) {
    if (f.mode == 0 || f.mode == 3) return;
  } else {
    // g runs from 128 down to 0 as the fade's frames run out.
    const std::int64_t g = std::int64_t{f.frames_left} * 128 / f.frames_total;
    switch (f.mode) {
      // Fade out. Early, with g = 100: l = 56, m = -56, so column 0 is 56 and column 79 is 1.
      // Late, with g = 32: l = 128, m = -64, so column 0 is 128 and column 79 is 65. Black spreads
      // in from the left.
      case 1:
        if (g == 128) return;
        if (g < 65) {
          m = -2 * g;
        } else {
          l = 256 - 2 * g;
          m = 2 * g - 256;
        }
        break;
      // Fade in. With g = 100: l = 72, m = 56, so 72 on the left to 127 on the right. With g = 32:
      // l = 0, m = 64, so 0 to 63. The picture clears from the left.
      case 0:
        if (g == 0) return;
        if (g < 64) {
          l = 0;
          m = 2 * g;
        } else {
          l = 2 * g - 128;
          m = 256 - 2 * g;
        }
        break;
      // Hold clear draws nothing; hold covered falls through to solid black.
      case 3: return;
      default: break;
    }
  }
  Renderer_SetBlend(0);
  Renderer_SetAlphaRef(0);
  const float margin = Renderer_SideMargin();
  const float w = static_cast<float>(Width()), h = static_cast<float>(Height());
  // 80 columns span the picture plus a side margin on each side, starting at -margin.
  const float t = (w + 2.0f * margin) / 80.0f;
  for (std::int64_t j = 0; j < 80; ++j)
    Renderer_FillRect(static_cast<float>(j) * t - margin, 0.0f, t, h, Black(m * (2 * j + 1) / 160 + l));
}

// The filters' recolouring works on whole pixels (byte 0 red) so that the
// loops vectorise: kinds 1..5 run over the whole picture every frame.
std::uint32_t Grey(std::uint32_t y) { return y * 0x010101u | 0xff000000u; }
// Byte 0 `first`, bytes 1 and 2 `rest`, opaque.
std::uint32_t Opaque(std::uint32_t first, std::uint32_t rest) { return first | rest * 0x010100u | 0xff000000u; }

// Each pixel is copied in and out as a 32-bit word, so rgba needs no alignment. recolour gets the
// word's three low bytes, and what it returns replaces the whole word, alpha included.
template <typename F>
void RecolourPixels(std::uint8_t* rgba, std::size_t pixels, F recolour) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t px;
    std::memcpy(&px, rgba + 4 * i, 4);
    px = recolour(px & 0xff, (px >> 8) & 0xff, (px >> 16) & 0xff);
    std::memcpy(rgba + 4 * i, &px, 4);
  }
}

// Allocated once and kept; 0 on failure, and tried again on the next call.
GuestAddr ShimmerPacket() {
  RenderEffectState& s = S();
  if (s.shimmer_packet == 0) s.shimmer_packet = Guest_Addr(Guest_Alloc(kStripBytes));
  return s.shimmer_packet;
}

}  // namespace

GuestAddr RenderEffect_Request(GuestAddr env, std::uint32_t effect, std::uint32_t kind, std::uint32_t frames) {
  // Returns the new world effect; every other path returns 0.
  if (effect > 13) return Effects_AddWorldEffect(env, effect, kind, frames);
  RenderEffectState& s = S();
  switch (effect) {
    case 2:
      // Asking for the current filter again does nothing, so kind 6's one capture is not redone.
      if (static_cast<std::int32_t>(kind) == s.filter_kind) break;
      s.filter_kind = static_cast<std::int32_t>(kind);
      // Kind 6 is captured once here, and Draw recaptures only kinds 1..5, so kind 6 keeps the
      // picture of this moment. Kind 0 releases the texture.
      if (kind == 6) {
        RenderEffect_CaptureFilter(6);
      } else if (kind == 0) {
        ReleaseFilter();
      }
      break;
    case 4:
      // Seeded only the first time; turning the shimmer off and on again resumes the grid where it
      // stopped. RenderEffect_Reset clears seeded, and the next seed draws new numbers from the
      // unreset generator.
      if (!s.shimmer.seeded) {
        SeedShimmer();
        s.shimmer.seeded = 1;
      }
      // Only the low byte of kind switches it.
      s.shimmer.on = (kind & 0xff) != 0;
      break;
    case 8: s.letterbox_on = kind != 0; break;
    case 11: RequestFade(kind, frames); break;
    case 12:
      // Repeating the current mode keeps its count running.
      if (kind == s.vertical.mode) break;
      s.vertical.mode = static_cast<std::uint8_t>(kind);
      s.vertical.frames_left = s.vertical.frames_total = static_cast<std::int32_t>(frames);
      break;
    // Here kind and frames carry guest addresses: the request and its flag word.
    case 13: RequestCaption(kind, frames); break;
    default: Stub_LogOnce("render effect " + std::to_string(effect) + " ignored"); break;
  }
  return 0;
}

void RenderEffect_Step(GuestAddr /*env*/) {
  RenderEffectState& s = S();
  EndRoll_Update();
  // Stops at 0, where DrawVerticalFade's modes 2 and 3 rest at their end coverage.
  if (s.vertical.frames_left > 0) --s.vertical.frames_left;
  FadeState& f = s.fade;
  if (f.covering) {
    // Hold covered never runs out: its count is pinned at 1.
    if (f.mode == 2) {
      f.frames_left = 1;
    } else if (f.frames_left <= 0 || --f.frames_left == 0) {
      // A count from a huge frames argument reads as negative: it has run out.
      if (f.mode == 1) {
        // A finished fade out turns into hold covered, which DrawFade paints solid black.
        f.mode = 2;
        f.frames_left = 1;
      } else if (f.mode == 0) {
        // A finished fade in clears everything: covering goes to 0 and the length goes back to 15.
        // A finished hold clear changes nothing and stays covering.
        f = FadeState{};
      }
    }
  }
  // Moves one step a frame towards 30 or 0, so the bars take 30 frames to come in fully.
  s.letterbox_level = s.letterbox_on ? std::min(s.letterbox_level + 1, 30) : std::max(s.letterbox_level - 1, 0);
  // Moves the grid only while the shimmer is on; the drawing below also checks QMR_NO_SHIMMER.
  Shimmer_Step();
}

void RenderEffect_Draw(GuestAddr env) {
  RenderEffectState& s = S();
  Effects_Draw(env);
  // Checked every frame. With QMR_NO_SHIMMER set, nothing is drawn, but RenderEffect_Step still
  // moves the grid.
  if (std::getenv("QMR_NO_SHIMMER") == nullptr) Gs_DrawShimmer(Guest_ReadU32(kGuestDisplayWord));
  const std::int32_t w = Width(), h = Height();
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Kinds 1..5 are read back and recoloured every frame so they follow the picture; kind 6 reuses
  // its texture from the request.
  if (s.filter_kind >= 1 && s.filter_kind <= 6) {
    if (s.filter_kind <= 5) RenderEffect_CaptureFilter(s.filter_kind);
    if (s.filter_texture != 0) {
      Renderer_SetBlend(0);
      Renderer_SetAlphaRef(0);
      Renderer_FlagNextSprite();
      Renderer_DrawSpriteTexels(s.filter_texture, w, h, 0.0f, 0.0f, fw, fh, 0.0f, 0.0f, fw, fh, 0x80808080u);
    }
  }
  if (s.letterbox_level > 0) {
    Renderer_SetBlend(0);
    Renderer_SetAlphaRef(0);
    // Bar alpha rises with the level: 15 gives 15 * 128 / 30 = 64, and 30 gives 128.
    const std::uint32_t colour = Black(std::int64_t{s.letterbox_level} * 128 / 30);
    // A 62-pixel bar at the top and an 85-pixel bar at the bottom.
    Renderer_FillRect(0.0f, 0.0f, fw, 62.0f, colour);
    Renderer_FillRect(0.0f, fh - 85.0f, fw, 85.0f, colour);
  }
}

// Order matters: credits, then captions, then the vertical fade, then the fade last, so the fade
// covers everything.
void RenderEffect_DrawOverlay() {
  RenderEffectState& s = S();
  Renderer_SetBlend(0);
  Renderer_SetAlphaRef(0);
  EndRoll_Draw();
  Renderer_SetBlend(0);

  auto& list = s.captions;
  // i is not advanced after an erase, because the next caption has moved into slot i.
  for (std::size_t i = 0; i < list.size();) {
    // CaptionLives counts its frames down, so each caption is checked exactly once per overlay
    // pass.
    if (!CaptionLives(list[i])) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    DrawCaption(list[i]);
    ++i;
  }
  DrawVerticalFade();
  DrawFade();
}

// The guest text buffer and the shimmer packet are kept for reuse.
void RenderEffect_Reset(GuestAddr env) {
  RenderEffectState& s = S();
  Effects_Clear(env);
  EndRoll_Delete();
  s.fade = FadeState{};
  s.vertical = VerticalFade{};
  s.letterbox_on = false;
  s.letterbox_level = 0;
  // Clears seeded and on, so the next effect 4 seeds a new grid.
  s.shimmer = ShimmerState{};
  if (s.filter_kind != 0) {
    s.filter_kind = 0;
    ReleaseFilter();
  }
  s.captions.clear();
}

std::int32_t RenderEffect_GetState(GuestAddr /*env*/, std::int32_t effect) {
  if (effect == 8) return S().letterbox_level;
  if (effect == 11) return S().fade.covering;
  return 0;
}

void RenderEffect_StopEndRoll(GuestAddr /*env*/) { EndRoll_Delete(); }

// Kinds 2 and 1 (and any unknown kind) use the same grey, weighted 117, 601 and 306 for bytes 0, 1
// and 2. The weights sum to 1024, so 255 in all three stays 255.
void RenderEffect_Recolour(std::uint8_t* rgba, std::size_t pixels, std::int32_t kind) {
  switch (kind) {
    // Kind 6 uses byte 0 only: ((r >> 1) * 255) >> 7 maps 255 to 253.
    case 6:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t, std::uint32_t) {
        return Grey(((r >> 1) * 255) >> 7);
      });
      break;
    case 2:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return Grey((b * 306 + r * 117 + g * 601) >> 10);
      });
      break;
    case 4:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t, std::uint32_t) { return Grey(r); });
      break;
    // Byte 0 is kept, and bytes 1 and 2 become three quarters of it: r = 200 gives 150.
    case 5:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t, std::uint32_t) {
        return Opaque(r, r - (r >> 2));
      });
      break;
    case 3:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t, std::uint32_t) { return Opaque(r, 0); });
      break;
    // The grey y goes to byte 0, and three quarters of it go to bytes 1 and 2.
    default:
      RecolourPixels(rgba, pixels, [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        const std::uint32_t y = (r * 117 + b * 306 + g * 601) >> 10;
        return Opaque(y, (y * 3) >> 2);
      });
      break;
  }
}

// Whatever the read returns is recoloured, but a texture is made only when its size is exactly the
// renderer's width x height x 4. Otherwise the filter texture stays 0 and Draw shows no filter.
void RenderEffect_CaptureFilter(std::int32_t kind) {
  static std::vector<std::uint8_t> pixels;  // kept: kinds 1..5 capture every frame
  Renderer_ReadFrame(pixels);
  // The read-back is at the renderer's picture size, whatever the guest's
  // size words say: the texture is made from exactly what was read.
  const std::int32_t w = Renderer_GameWidth(), h = Renderer_GameHeight();
  RenderEffect_Recolour(pixels.data(), pixels.size() / 4, kind);
  // The old texture goes before the new one is made, so at most one filter texture exists.
  ReleaseFilter();
  if (w > 0 && h > 0 && pixels.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
    S().filter_texture = Renderer_CreateTexture(pixels.data(), w, h);
}

// Each inner point moves towards the average of its four neighbours, plus its velocity; border
// points stay where they are.
void Shimmer_Step() {
  ShimmerState& sh = S().shimmer;
  if (!sh.on) return;
  std::int32_t p[kShimmerRows][kShimmerColumns][2];
  // Works from a copy, so every point uses last frame's positions and not ones already moved in
  // this pass.
  std::memcpy(p, sh.p, sizeof p);
  for (int r = 1; r < kShimmerRows - 1; ++r) {
    for (int c = 1; c < kShimmerColumns - 1; ++c) {
      std::int64_t d[2];
      for (int k = 0; k < 2; ++k) {
        const std::int64_t sum = std::int64_t{p[r - 1][c][k]} + p[r + 1][c][k] + p[r][c - 1][k] + p[r][c + 1][k];
        const std::int64_t a = sum / 4;  // x 0.25, truncated
        // d is the pull towards the neighbours' average plus the old velocity; it becomes the new
        // velocity.
        d[k] = a - p[r][c][k] + sh.v[r][c][k];
      }
      const double length2 = static_cast<double>(d[0]) * static_cast<double>(d[0]) +
                             static_cast<double>(d[1]) * static_cast<double>(d[1]);
      std::int64_t move_x;
      // Above a length of 512 (512 squared is 262144), the velocity is cut to 90%. With d = (600,
      // 0): the velocity becomes 540, and x moves 540 / 16 = 33.
      if (length2 > 262144.0) {
        auto damp = [](std::int64_t v) {
          return Clamp32(static_cast<std::int64_t>(std::trunc(static_cast<float>(v) * 0.9f)));
        };
        sh.v[r][c][0] = damp(d[0]);
        sh.v[r][c][1] = damp(d[1]);
        move_x = sh.v[r][c][0];
      } else {
        sh.v[r][c][0] = Clamp32(d[0]);
        sh.v[r][c][1] = Clamp32(d[1]);
        // Below the limit x moves by d[0] unclamped, while the stored velocity is clamped.
        move_x = d[0];
      }
      // x 0.0625, truncated towards zero.
      sh.p[r][c][0] = Clamp32(std::int64_t{sh.p[r][c][0]} + move_x / 16);
      sh.p[r][c][1] = Clamp32(std::int64_t{sh.p[r][c][1]} + sh.v[r][c][1] / 16);
    }
  }
}

// Draws nothing until the shimmer is seeded and on. The packet is guest memory, because the device
// reads the strip from there.
void Gs_DrawShimmer(GuestAddr env) {
  const ShimmerState& sh = S().shimmer;
  if (!sh.seeded || !sh.on) return;
  const GuestAddr packet = ShimmerPacket();
  if (packet == 0) return;
  Renderer_SetBlend(0);
  const std::int64_t w = Width(), h = Height();
  // In 1/16 pixel, and only when the wide HUD is on.
  const std::int64_t margin =
      GsDevice_WideHud() ? static_cast<std::int64_t>(std::trunc(Renderer_SideMargin() * 16.0f)) : 0;
  // Screen positions are in 1/16 pixel around a centre of 2048. With w = 640 and no margin: left =
  // (2048 - 320) * 16 = 27648.
  const std::int64_t left = (2048 - w / 2) * 16 - margin;
  // Wrapped to 16 bits. With w = 640 and no margin: 5120 + 0x8000 = 37888, which is (2048 + 320) *
  // 16.
  const std::int64_t right = static_cast<std::uint16_t>((w / 2) * 16 + margin + 0x8000);
  // The spacing of the fixed screen grid: (37888 - 27648) / 10 = 1024. Rows below use the same
  // spacing.
  const std::int64_t g = (right - left) / 10;
  const std::int64_t top = (2048 - h / 2) * 16;

  // The TEX0 word carries w / 64 from bit 14 upward, combined with a fixed value.
  Guest_WriteU64(packet, (static_cast<std::uint64_t>(w >> 6) << 14) | 0x268100000ull);
  Guest_WriteU64(packet + 8, kShimmerPrim);
  const float one = 1.0f;
  // One strip per pair of adjacent rows, 7 in all. The two header words are written once; the
  // vertices are rewritten and drawn for each pair.
  for (int r = 0; r + 1 < kShimmerRows; ++r) {
    for (int k = 0; k < kShimmerColumns; ++k) {
      for (int half = 0; half < 2; ++half) {
        const GuestAddr at = packet + 16 + kStripStride * static_cast<std::uint32_t>(2 * k + half);
        // Texture coordinates come from the moving grid, and screen positions from the fixed grid,
        // so the picture is drawn warped.
        const std::int32_t* uv = sh.p[r + half][k];
        Guest_WriteU16(at + 0, static_cast<std::uint16_t>(uv[0]));
        Guest_WriteU16(at + 2, static_cast<std::uint16_t>(uv[1]));
        Guest_WriteU32(at + 4, 0);
        Guest_WriteU32(at + 8, kShimmerColour);
        std::uint32_t q;
        // Q is 1.0, written as its float bit pattern.
        std::memcpy(&q, &one, 4);
        Guest_WriteU32(at + 12, q);
        Guest_WriteU16(at + 16, static_cast<std::uint16_t>(left + k * g));
        Guest_WriteU16(at + 18, static_cast<std::uint16_t>(top + (r + half) * g));
        Guest_WriteU32(at + 20, kShimmerZ);
      }
    }
    GsDevice_DrawTexturedPrim(env, packet, kStripVertices);
  }
}

void GsStub_BeforeSceneDraw(std::uint32_t /*word*/, GuestAddr /*env*/) {}
void GsStub_AfterFlush() {}
void GsStub_AfterOverlay(std::uint32_t /*word*/) {}

const RenderEffectState& RenderEffect_Host() { return S(); }

// Handles in the state are only dropped; guest buffers and textures are not freed.
void RenderEffect_Forget() {
  S() = RenderEffectState{};
  g_random = 1;
  g_trace_fade = -1;
}
