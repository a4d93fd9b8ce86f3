/*
 * Exercises the render-effect host: fades, vertical bands, letterbox bars, picture filters,
 * captions, world-effect numbers, reset, the end roll and the heat shimmer. Each test drives the
 * same sequence: RenderEffect_Request starts or changes an effect on the manager at kEnv,
 * RenderEffect_Step advances it one frame, and RenderEffect_Draw or RenderEffect_DrawOverlay
 * records draws into the headless renderer. The fixture reads those records back as Fill boxes or
 * draw counts and inspects the host state through RenderEffect_Host. SetUp fixes a 640 x 448
 * picture at 30 frames and zeroes the side margin so positions start at 0. It also empties the
 * manager's lists, so each test starts with no effects.
 */
#include "game/flow/render_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/flow/end_roll.h"
#include "game/flow/main_loop.h"
#include "game/ui/font.h"
#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "native/view.h"
#include "support/capture.h"
#include "support/credits_file.h"
#include "support/effect_image.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/recording_font.h"
#include "support/texture_capture.h"

using namespace hal::gs;

namespace {

using qmr::test::CaptureOutput;
using qmr::test::RecordingFont;

// Guest address used as the effect manager for every request; SetUp initialises its live and
// second lists so it starts empty.
constexpr GuestAddr kEnv = 0x2F1000;
// Written into the font word in SetUp, so the caption and end-roll text goes through the font at
// this address.
constexpr GuestAddr kFont = 0x2F0000;

// The world effects the effect manager started: "start <effect> <a> <b>".
std::vector<std::string> g_started;

// Formats as lowercase hex with no prefix, e.g. 0x2F1000 becomes "2f1000", matching how the
// expected start lines are built; 16 bytes hold eight digits and the terminator.
std::string Hex(GuestAddr a) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", a);
  return b;
}

// Installed as the start entry of the world-effect vtables; it logs the effect and its two
// arguments and returns 1 for each start.
std::int32_t LogStart(GuestAddr effect, GuestAddr a, GuestAddr b) {
  g_started.push_back("start " + Hex(effect) + " " + Hex(a) + " " + Hex(b));
  return 1;
}

// The shadow and emitter classes start through LogStart.
void LogWorldEffectStarts() {
  // Both host functions are turned into code words that a guest vtable can hold, so starting or
  // destroying a guest effect calls back into this file.
  const std::uint32_t start = qmr::test::NativeCode(GuestFn(&LogStart));
  const std::uint32_t dtor = qmr::test::NativeCode(GuestFn(&Effect_Dtor));
  // Both classes get the same destructor and start entries; their last two entries are left 0.
  for (GuestAddr vtable : {effects::kShadowVtable, effects::kEmitterVtable})
    qmr::test::PutEffectVtable(vtable, dtor, start, 0, 0);
}

// Poisons the camera rotation that the world's effects store for their
// sprites when they draw.
void PoisonCameraRotation() {
  // Fills all 16 floats with 7.0, a value that can match neither the 0 nor the 1 that
  // WorldEffectsDrew looks for, so only a fresh store makes it true.
  for (GuestAddr k = 0; k < 16; ++k) Guest_WriteF32(kGuestCameraRotation + 4 * k, 7.0f);
}
// Whether the world's effects drew since: the rotation is stored again (the
// view's, or the identity without one; either way its last column is 0 0 0 1).
bool WorldEffectsDrew() {
  // Byte 12 is float 3 and byte 60 is float 15 of the 4 x 4 matrix.
  return Guest_ReadF32(kGuestCameraRotation + 12) == 0.0f && Guest_ReadF32(kGuestCameraRotation + 60) == 1.0f;
}

// A fill as the renderer recorded it: position, size and alpha (0..128).
struct Fill {
  // Bounding box of the fill's vertices in picture pixels.
  float x, y, w, h;
  // First vertex alpha times 128, rounded, so a vertex alpha of 0.5 reads as 64.
  int alpha;
};

// Fixture giving each test a headless renderer, a fresh effect host and an empty effect manager at
// kEnv.
class RenderEffects : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestFontWord, kFont);
    Renderer_StartHeadless();
    Renderer_BeginFrame();
    // The renderer's margin is saved and set to 0 so strip positions start at x = 0; TearDown puts
    // it back, and a test that wants a margin sets it itself.
    side_margin_ = Renderer_State().side_margin;
    Renderer_State().side_margin = 0.0f;
    // Forgets cached host state, including whatever it read from the environment, so no effect or
    // trace setting carries over from an earlier test.
    RenderEffect_Forget();
    EndRoll_Forget();
    // `kEnv` is an empty effect manager.
    Effects_ResetForTest();
    GList_Init(kEnv + effects::kLive);
    GList_Init(kEnv + effects::kSecond);
    g_started.clear();
  }
  // Clearing the manager prints output, which is captured so it does not reach the test log; the
  // end roll is deleted in case a test started one.
  void TearDown() override {
    {
      CaptureOutput quiet;
      Effects_Clear(kEnv);
    }
    Effects_ResetForTest();
    EndRoll_Delete();
    Renderer_State().side_margin = side_margin_;
    GuestMemoryTest::TearDown();
  }

  // For most effects `kind` is the mode and `frames` a length, 0 by default; captions pass a
  // request address as `kind` and a flag-word address as `frames`.
  static GuestAddr Request(std::uint32_t effect, std::uint32_t kind, std::uint32_t frames = 0) {
    return RenderEffect_Request(kEnv, effect, kind, frames);
  }
  // Advances every effect n frames without drawing anything.
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) RenderEffect_Step(kEnv);
  }
  // The fills recorded since the frame began, then a fresh frame.
  static std::vector<Fill> Fills() {
    const RendererState& s = Renderer_State();
    std::vector<Fill> out;
    for (const DrawRecord& r : s.current.records) {
      // Only 2D draws of the renderer's white texture count as fills, so frame copies, filter
      // textures and text are skipped.
      if (r.kind != kDraw2D || r.texture != static_cast<std::int32_t>(s.white_texture)) continue;
      const SpriteVertex* v = &s.current.sprite_vertices[r.first_vertex];
      float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
      for (std::int32_t i = 1; i < r.vertex_count; ++i) {
        x0 = std::min(x0, v[i].x);
        y0 = std::min(y0, v[i].y);
        x1 = std::max(x1, v[i].x);
        y1 = std::max(y1, v[i].y);
      }
      // Width and height come from the min/max over all vertices, so a strip from x 8 to 16 gives
      // x 8, w 8.
      out.push_back({x0, y0, x1 - x0, y1 - y0, static_cast<int>(std::lround(v[0].a * 128.0f))});
    }
    // Starting a new frame clears the records, so the next Fills or DrawsOf sees only draws made
    // after this call.
    Renderer_BeginFrame();
    return out;
  }
  static std::vector<Fill> Overlay() {
    // Draws only the overlay (fades, bands, captions, end roll), then collects its fills.
    RenderEffect_DrawOverlay();
    return Fills();
  }
  // 2D draws of `texture` recorded since the frame began.
  static int DrawsOf(std::uint32_t texture) {
    // Counts without starting a new frame; callers call Renderer_BeginFrame themselves when they
    // want a fresh count.
    int n = 0;
    for (const DrawRecord& r : Renderer_State().current.records)
      n += r.kind == kDraw2D && r.texture == static_cast<std::int32_t>(texture);
    return n;
  }
  static const RenderEffectState& St() { return RenderEffect_Host(); }

  // The margin the renderer had before SetUp, restored in TearDown.
  float side_margin_ = 0.0f;
};

// ---- Fades -----------------------------------------------------------------------

TEST_F(RenderEffects, AFadeOutCoversFromTheLeftThenHolds) {
  // Before any request the fade reports state 0; the request itself returns 0 because a fade
  // starts no world effect.
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 0);
  EXPECT_EQ(Request(11, 1, 15), 0u);
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 1);
  EXPECT_TRUE(Overlay().empty());  // g is 128: nothing yet

  Steps(1);
  std::vector<Fill> strips = Overlay();
  // 80 strips of 8 pixels span the 640-pixel picture.
  ASSERT_EQ(strips.size(), 80u);
  // One step into a 15-frame fade, the leftmost strip is darkest at 18 and the rightmost lightest
  // at 1, so the cover grows from the left.
  EXPECT_EQ(strips[0].alpha, 18);
  EXPECT_EQ(strips[79].alpha, 1);
  for (std::size_t j = 0; j < 80; ++j) {
    EXPECT_FLOAT_EQ(strips[j].x, 8.0f * static_cast<float>(j));
    EXPECT_FLOAT_EQ(strips[j].w, 8.0f);
    EXPECT_FLOAT_EQ(strips[j].h, 448.0f);
  }

  // After all 15 frames the mode becomes 2 and every strip is fully covered at alpha 128.
  Steps(14);
  EXPECT_EQ(St().fade.mode, 2);
  for (const Fill& f : Overlay()) EXPECT_EQ(f.alpha, 128);
  Steps(100);
  EXPECT_EQ(St().fade.mode, 2);
  // Holding keeps one frame left however many steps run.
  EXPECT_EQ(St().fade.frames_left, 1);

  // Asking again changes nothing.
  Request(11, 1, 15);
  EXPECT_EQ(St().fade.mode, 2);
  EXPECT_EQ(St().fade.frames_left, 1);
  EXPECT_EQ(Overlay().size(), 80u);
}

TEST_F(RenderEffects, AFadeInClearsFromTheLeftAndEndsTheCover) {
  Request(11, 1, 15);
  Steps(15);
  Guest_WriteU32(kGuestLoadingFlag, 1);
  Guest_WriteU32(kGuestLoadingDots, 4);
  Request(11, 0, 30);
  // The loading flag and dot count are both cleared at the fade-in request.
  EXPECT_EQ(Guest_ReadU32(kGuestLoadingFlag), 0u);  // the loading indicator ends
  EXPECT_EQ(Guest_ReadU32(kGuestLoadingDots), 0u);
  Steps(20);  // g = 10 x 128 / 30 = 42
  std::vector<Fill> strips = Overlay();
  ASSERT_EQ(strips.size(), 80u);
  EXPECT_EQ(strips[0].alpha, 0);
  // In integer arithmetic 84 x 159 / 160 = 13356 / 160 = 83, the rightmost strip's alpha while the
  // left edge is already clear.
  EXPECT_EQ(strips[79].alpha, 84 * 159 / 160);
  EXPECT_LT(strips[40].alpha, strips[79].alpha);
  Steps(9);
  // The fade still reports 1 after 29 of its 30 frames and 0 only after the 30th.
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 1);
  Steps(1);
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 0);
  // Once the fade-in ends, the stored length is back at 15, whatever length the request asked for.
  EXPECT_EQ(St().fade.frames_total, 15);
  EXPECT_TRUE(Overlay().empty());
}

TEST_F(RenderEffects, FadeLengthsAndStates) {
  Request(11, 1, 0);  // 0 frames means 15
  EXPECT_EQ(St().fade.frames_total, 15);
  Steps(14);
  EXPECT_EQ(St().fade.mode, 1);
  Steps(1);
  EXPECT_EQ(St().fade.mode, 2);

  // Hold clear draws nothing and stays.
  Request(11, 3, 5);
  Steps(10);
  EXPECT_EQ(St().fade.mode, 3);
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 1);
  EXPECT_TRUE(Overlay().empty());
  Request(11, 0, 4);  // hold clear does not take a fade in
  EXPECT_EQ(St().fade.mode, 3);

  // Reset brings the fade state back to 0, so the next request starts fresh.
  RenderEffect_Reset(kEnv);
  EXPECT_EQ(RenderEffect_GetState(kEnv, 11), 0);

  // A frame count that reads as negative has run out at once.
  Request(11, 1, 0xffffffffu);
  Steps(1);
  EXPECT_EQ(St().fade.mode, 2);
}

TEST_F(RenderEffects, TheFadeSpansTheSideMargins) {
  // With a 40-pixel margin the 80 strips cover -40 to 680, 720 pixels, so each is 9 wide.
  Renderer_State().side_margin = 40.0f;
  Request(11, 2, 1);  // hold covered
  std::vector<Fill> strips = Overlay();
  ASSERT_EQ(strips.size(), 80u);
  EXPECT_FLOAT_EQ(strips[0].x, -40.0f);
  EXPECT_FLOAT_EQ(strips[0].w, 9.0f);
  EXPECT_FLOAT_EQ(strips[79].x + strips[79].w, 680.0f);
}

TEST_F(RenderEffects, TracesFadeRequestsWhenAsked) {
  qmr::test::ScopedEnv env;
  // The host is forgotten whenever the variable changes, so it reads the trace setting again on
  // the next request.
  env.OnChange(RenderEffect_Forget).Set("QMR_TRACE_FADE", "1");
  CaptureOutput out;
  Request(11, 1, 20);
  // The trace line shows the requested mode and length, whether a cover was present, and the mode
  // before the request.
  Request(11, 0, 0);
  EXPECT_EQ(out.out(),
            "[fade] asked 1 (20 frames), was gone, mode 0\n"
            "[fade] asked 0 (0 frames), was there, mode 1\n");
}

TEST_F(RenderEffects, VerticalFadeBands) {
  Request(12, 1, 0);
  std::vector<Fill> bands = Overlay();
  // 56 horizontal bands of 8 pixels span the 448-pixel height, each the full 640 wide.
  ASSERT_EQ(bands.size(), 56u);
  for (std::size_t i = 0; i < 56; ++i) {
    EXPECT_EQ(bands[i].alpha, 128);
    EXPECT_FLOAT_EQ(bands[i].y, 8.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(bands[i].h, 8.0f);
    EXPECT_FLOAT_EQ(bands[i].w, 640.0f);
  }
  Request(12, 1, 0);  // the same mode: nothing
  Request(12, 3, 10);
  Steps(5);  // h = 64: e 128, f -128
  bands = Overlay();
  ASSERT_EQ(bands.size(), 56u);
  // Halfway through a 10-frame uncover, the top band is at 127 and the bottom at 2.
  EXPECT_EQ(bands[0].alpha, 127);
  EXPECT_EQ(bands[55].alpha, 2);
  Steps(10);
  // After 15 steps the 10-frame change has run out, and the bands are covered again.
  EXPECT_EQ(St().vertical.frames_left, 0);
  EXPECT_EQ(Overlay()[30].alpha, 128);

  Request(12, 2, 0);  // uncover with no length: nothing
  EXPECT_TRUE(Overlay().empty());
  Request(12, 3, 0);  // cover with no length: covered
  EXPECT_EQ(Overlay().size(), 56u);
}

// ---- Letterbox, filters --------------------------------------------------------

TEST_F(RenderEffects, LetterboxBarsRiseAndFall) {
  // Letterbox takes only on (1) or off (0); its level rises by one per step.
  Request(8, 1);
  Steps(10);
  EXPECT_EQ(RenderEffect_GetState(kEnv, 8), 10);
  RenderEffect_Draw(kEnv);
  std::vector<Fill> bars = Fills();
  ASSERT_EQ(bars.size(), 2u);
  // At level 10 of 30 the bars' alpha is 10 x 128 / 30 = 42.67, truncated to 42.
  EXPECT_EQ(bars[0].alpha, 42);
  EXPECT_FLOAT_EQ(bars[0].y, 0.0f);
  EXPECT_FLOAT_EQ(bars[0].h, 62.0f);
  EXPECT_FLOAT_EQ(bars[1].y, 448.0f - 85.0f);
  EXPECT_FLOAT_EQ(bars[1].h, 85.0f);
  Steps(40);
  // The level stops at 30, even after 40 more steps.
  EXPECT_EQ(RenderEffect_GetState(kEnv, 8), 30);
  Request(8, 0);
  Steps(29);
  // Switched off, the level falls one per step: 29 steps leave 1 and one more leaves nothing to
  // draw.
  EXPECT_EQ(RenderEffect_GetState(kEnv, 8), 1);
  Steps(1);
  RenderEffect_Draw(kEnv);
  EXPECT_TRUE(Fills().empty());
  EXPECT_EQ(RenderEffect_GetState(kEnv, 3), 0);
}

TEST_F(RenderEffects, RecolourPerKind) {
  // Two pixels: (200, 100, 50) and (1, 255, 128), alpha 9.
  const std::array<std::uint8_t, 8> in = {200, 100, 50, 9, 1, 255, 128, 9};
  // Weights of 117, 601 and 306 on r, g and b sum to 1024, so the shift divides by 1024:
  // (200,100,50) gives (23400+60100+15300)>>10 = 98800>>10 = 96.
  auto grey2 = [](int r, int g, int b) { return (b * 306 + r * 117 + g * 601) >> 10; };
  struct Case {
    std::int32_t kind;
    std::array<std::uint8_t, 8> out;
  };
  const int s0 = grey2(200, 100, 50), s1 = grey2(1, 255, 128);
  const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  // Every kind sets alpha to 255. Kind 6 makes the first pixel 25500 >> 7 = 199 and the second
  // black. Kinds 1 and 7 both scale g and b to three quarters of the grey, e.g. 96 gives 72.
  const Case cases[] = {
      {6, {u8((100 * 255) >> 7), u8((100 * 255) >> 7), u8((100 * 255) >> 7), 255, 0, 0, 0, 255}},
      {2, {u8(s0), u8(s0), u8(s0), 255, u8(s1), u8(s1), u8(s1), 255}},
      {4, {200, 200, 200, 255, 1, 1, 1, 255}},
      {5, {200, 150, 150, 255, 1, 1, 1, 255}},
      {3, {200, 0, 0, 255, 1, 0, 0, 255}},
      {1, {u8(s0), u8(s0 * 3 >> 2), u8(s0 * 3 >> 2), 255, u8(s1), u8(s1 * 3 >> 2), u8(s1 * 3 >> 2), 255}},
      {7, {u8(s0), u8(s0 * 3 >> 2), u8(s0 * 3 >> 2), 255, u8(s1), u8(s1 * 3 >> 2), u8(s1 * 3 >> 2), 255}},
  };
  for (const Case& c : cases) {
    // Each kind recolours a fresh copy of the same two pixels.
    std::array<std::uint8_t, 8> px = in;
    RenderEffect_Recolour(px.data(), 2, c.kind);
    EXPECT_EQ(px, c.out) << "kind " << c.kind;
  }
}

TEST_F(RenderEffects, FiltersCaptureWhenTheirKindSays) {
  // Records every texture the renderer makes, keyed by id, with its size and pixels.
  qmr::test::CapturingTextures textures;
  // Kind 6 freezes the picture at the request.
  Request(2, 6);
  ASSERT_EQ(textures.made.size(), 1u);
  const std::uint32_t frozen = St().filter_texture;
  EXPECT_EQ(textures.made[frozen].width, 640);
  EXPECT_EQ(textures.made[frozen].rgba[3], 255);
  RenderEffect_Draw(kEnv);
  RenderEffect_Draw(kEnv);
  // The frozen capture is made once at the request; two draws reuse it without capturing again.
  EXPECT_EQ(textures.made.size(), 1u);
  EXPECT_EQ(DrawsOf(frozen), 2);
  // A fresh frame so the next draw counts start from zero.
  Renderer_BeginFrame();

  // Kind 2 recolours live every frame, giving back the texture before.
  Request(2, 2);
  EXPECT_EQ(St().filter_texture, frozen);  // nothing captured until drawn
  RenderEffect_Draw(kEnv);
  const std::uint32_t first = St().filter_texture;
  EXPECT_NE(first, frozen);
  // Each live capture releases the texture held before it, so only one filter texture stays alive.
  EXPECT_FALSE(Renderer_IsLiveTexture(frozen));
  RenderEffect_Draw(kEnv);
  EXPECT_NE(St().filter_texture, first);
  EXPECT_FALSE(Renderer_IsLiveTexture(first));
  EXPECT_EQ(DrawsOf(St().filter_texture), 1);
  Renderer_BeginFrame();

  // Kind 7 draws nothing; kind 0 gives the texture back.
  Request(2, 7);
  RenderEffect_Draw(kEnv);
  // Kind 7 keeps its texture but records no 2D draw.
  for (const DrawRecord& r : Renderer_State().current.records) EXPECT_NE(r.kind, kDraw2D);
  const std::uint32_t last = St().filter_texture;
  Request(2, 0);
  // Kind 0 releases the filter texture and leaves the id at 0.
  EXPECT_EQ(St().filter_texture, 0u);
  EXPECT_FALSE(Renderer_IsLiveTexture(last));
}

TEST_F(RenderEffects, AFilterReadsThePictureAtItsOwnSize) {
  // Size words larger than the picture the renderer keeps: the capture is
  // made from what was read, nothing past it.
  qmr::test::CapturingTextures textures;
  // The size words claim twice the renderer's 640 x 448 picture.
  Guest_WriteI32(kGuestPictureWidth, 1280);
  Guest_WriteI32(kGuestPictureHeight, 896);
  Request(2, 1);
  RenderEffect_Draw(kEnv);
  ASSERT_EQ(textures.made.size(), 1u);
  EXPECT_EQ(textures.made.begin()->second.width, 640);
  EXPECT_EQ(textures.made.begin()->second.height, 448);
}

// ---- Captions ---------------------------------------------------------------------

class Captions : public RenderEffects {
 protected:
  // Guest addresses for the caption request, the word holding the text pointer, the UTF-16 text
  // and the flag word; they lie apart so no write overlaps another.
  static constexpr GuestAddr kRequest = 0x2F2000;
  static constexpr GuestAddr kHolder = 0x2F2100;
  static constexpr GuestAddr kText = 0x2F4000;
  static constexpr GuestAddr kFlag = 0x2F2300;

  // Lays out the request: i16 at +0 and +2 (they come back as a draw's x and y), i32 at +4 and u32
  // at +8 (they come back as font-call words), alignment at +12 and, at +16, the address of the
  // word that points to the text.
  static void Put(const std::u16string& text, std::int16_t alignment = 0) {
    Guest_WriteI16(kRequest + 0, 100);
    Guest_WriteI16(kRequest + 2, 200);
    Guest_WriteI32(kRequest + 4, 0x1234);
    Guest_WriteU32(kRequest + 8, 0x80405060u);
    Guest_WriteI16(kRequest + 12, alignment);
    Guest_WriteU32(kRequest + 16, kHolder);
    Guest_WriteU32(kHolder, kText);
    // Runs to i == size so a 0 terminator follows the text.
    for (std::size_t i = 0; i <= text.size(); ++i)
      Guest_WriteU16(kText + 2 * static_cast<GuestAddr>(i), i < text.size() ? text[i] : 0);
  }
};

TEST_F(Captions, ACaptionWithAFlagWordLivesWhileItIsSet) {
  RecordingFont font;
  Put(u"Hello", 1);
  Guest_WriteU32(kFlag, 1);
  Request(13, kRequest, kFlag);
  for (int frame = 0; frame < 3; ++frame) RenderEffect_DrawOverlay();
  // Each frame makes five font calls, so three frames give 15.
  ASSERT_EQ(font.calls.size(), 15u);
  const auto& c = font.calls;
  EXPECT_EQ(c[0].op, "SetColor");
  EXPECT_EQ(c[0].word, 0xFF000515u);
  EXPECT_EQ(c[1].op, "DrawTextCentered");
  EXPECT_EQ(c[1].text, u"Hello");
  EXPECT_EQ(c[1].x, 132);
  EXPECT_EQ(c[1].y, 216);
  EXPECT_EQ(c[1].word, 0x1234u);
  EXPECT_EQ(c[1].scale, 1.2f);
  EXPECT_EQ(c[1].spacing, 0.9f);
  EXPECT_EQ(c[2].word, 0x80405060u);
  EXPECT_EQ(c[3].x, 100);
  EXPECT_EQ(c[3].y, 200);
  // The font colour in force before the caption is restored, so later text is unaffected.
  EXPECT_EQ(c[4].op, "SetColor");  // the old colour back
  Guest_WriteU32(kFlag, 0);
  font.calls.clear();
  RenderEffect_DrawOverlay();
  // Once the flag word reads 0, the next overlay draws nothing and drops the caption.
  EXPECT_TRUE(font.calls.empty());
  EXPECT_TRUE(St().captions.empty());
}

TEST_F(Captions, WithoutAFlagWordACaptionShowsOneFrame) {
  RecordingFont font;
  Put(u"Once");
  Request(13, kRequest, 0);
  RenderEffect_DrawOverlay();
  RenderEffect_DrawOverlay();
  ASSERT_EQ(font.calls.size(), 5u);
  // Alignment 0 draws with DrawText, whereas alignment 1 used DrawTextCentered; the second overlay
  // draws nothing.
  EXPECT_EQ(font.calls[1].op, "DrawText");
  EXPECT_TRUE(St().captions.empty());
}

TEST_F(Captions, ANewRequestReplacesTheCaptionAtOnce) {
  RecordingFont font;
  Put(u"First");
  Guest_WriteU32(kFlag, 1);
  Request(13, kRequest, kFlag);
  Put(u"Second");
  // The flagged first caption is replaced, not kept beside the new one.
  Request(13, kRequest, 0);
  RenderEffect_DrawOverlay();
  ASSERT_EQ(font.calls.size(), 5u);
  EXPECT_EQ(font.calls[1].text, u"Second");
}

TEST_F(Captions, TextsAreCutAndBadRequestsShowNothing) {
  RecordingFont font;
  Put(std::u16string(3000, u'x'));
  Guest_WriteU32(kFlag, 1);
  Request(13, kRequest, kFlag);
  RenderEffect_DrawOverlay();
  ASSERT_EQ(font.calls.size(), 5u);
  // A 3000-character text is cut to 2047 characters.
  EXPECT_EQ(font.calls[1].text.size(), 2047u);

  // No text, a flag word outside guest memory, a request outside it.
  Guest_WriteU32(kHolder, 0);
  Request(13, kRequest, kFlag);
  font.calls.clear();
  RenderEffect_DrawOverlay();
  ASSERT_EQ(font.calls.size(), 5u);
  // A null text pointer still draws the caption, with empty text.
  EXPECT_EQ(font.calls[1].text, u"");
  Request(13, kRequest, 0xFFFFFFF0u);
  Request(13, 0xFFFFFFF0u, kFlag);
  font.calls.clear();
  RenderEffect_DrawOverlay();
  RenderEffect_DrawOverlay();
  // Bad flag or request addresses leave no caption; the second overlay shows that nothing was left
  // for a later frame either.
  EXPECT_TRUE(font.calls.empty());
}

// ---- Effect numbers ----------------------------------------------------------

TEST_F(RenderEffects, WorldEffectsAndIgnoredNumbers) {
  // Must come before the requests so the started effects call LogStart.
  LogWorldEffectStarts();
  // Effects 15 and 26 start world effects and return their guest addresses; they are appended to
  // the live list in request order and receive the request's last two values.
  const GuestAddr shadow = Request(15, 3, 7);
  const GuestAddr emitter = Request(26, 0, 5);
  ASSERT_NE(shadow, 0u);
  ASSERT_NE(emitter, 0u);
  EXPECT_EQ(qmr::test::LiveEffects(kEnv), (std::vector<GuestAddr>{shadow, emitter}));
  EXPECT_EQ(g_started, (std::vector<std::string>{"start " + Hex(shadow) + " 3 7", "start " + Hex(emitter) + " 0 5"}));

  CaptureOutput out;
  // Ignored numbers return 0 and print one line the first time each is asked for; the repeated 5
  // and 0 add no lines, so ten requests print eight.
  for (std::uint32_t effect : {0u, 1u, 3u, 5u, 6u, 7u, 9u, 10u, 5u, 0u}) EXPECT_EQ(Request(effect, 1, 1), 0u);
  EXPECT_EQ(out.out(),
            "[stub] render effect 0 ignored\n[stub] render effect 1 ignored\n[stub] render effect 3 ignored\n"
            "[stub] render effect 5 ignored\n[stub] render effect 6 ignored\n[stub] render effect 7 ignored\n"
            "[stub] render effect 9 ignored\n[stub] render effect 10 ignored\n");
}

TEST_F(RenderEffects, ResetClearsEveryEffect) {
  qmr::test::CapturingTextures textures;
  qmr::test::CreditsFile credits;
  credits.end_time = 100;
  // An end roll is running so Reset can be seen to stop it too.
  ASSERT_EQ(EndRoll_StartFromBytes(credits.Build(), 1.0f, -1), 1);
  LogWorldEffectStarts();
  ASSERT_NE(Request(15, 0, 0), 0u);
  Request(11, 1, 10);
  Request(12, 1, 0);
  Request(8, 1);
  Request(4, 1);
  Request(2, 6);
  Request(13, 0x2F2000, 0);
  Steps(3);
  const std::uint32_t filter = St().filter_texture;
  RenderEffect_Reset(kEnv);
  EXPECT_TRUE(qmr::test::LiveEffects(kEnv).empty());
  EXPECT_FALSE(EndRoll_IsActive());
  EXPECT_EQ(St().fade.covering, 0);
  // Reset also puts the fade length back to its 15-frame default.
  EXPECT_EQ(St().fade.frames_total, 15);
  EXPECT_EQ(St().vertical.mode, 0);
  EXPECT_FALSE(St().letterbox_on);
  EXPECT_EQ(St().letterbox_level, 0);
  EXPECT_EQ(St().shimmer.seeded, 0);
  EXPECT_EQ(St().shimmer.on, 0);
  EXPECT_EQ(St().filter_kind, 0);
  EXPECT_FALSE(Renderer_IsLiveTexture(filter));
  EXPECT_TRUE(St().captions.empty());
  EXPECT_TRUE(Overlay().empty());
}

TEST_F(RenderEffects, TheEndRollRunsThroughTheEffects) {
  RecordingFont font;
  qmr::test::CreditsFile credits;
  credits.end_time = 100;
  credits.hold = 50;
  credits.lines = {{0, u"Thanks"}};
  ASSERT_EQ(EndRoll_StartFromBytes(credits.Build(), 1.0f, -1), 1);
  Steps(1);
  RenderEffect_DrawOverlay();
  // The end roll draws through the overlay; its seventh font call carries the credit line.
  ASSERT_EQ(font.calls.size(), 7u);
  EXPECT_EQ(font.calls[6].text, u"Thanks");
  RenderEffect_StopEndRoll(kEnv);
  EXPECT_FALSE(EndRoll_IsActive());
}

// ---- Heat shimmer ------------------------------------------------------------------

TEST_F(RenderEffects, ShimmerSeedingFollowsTheGenerator) {
  Request(4, 0x100);  // seeded, but the low byte says off
  EXPECT_EQ(St().shimmer.seeded, 1);
  EXPECT_EQ(St().shimmer.on, 0);
  const ShimmerState first = St().shimmer;
  // Seeding is deterministic, so the first velocities are fixed. Row 0 and column 10 have zero
  // velocity, and points start on a 1024-unit grid (column 4, row 3 at 4096, 3072).
  EXPECT_EQ(first.v[1][1][0], -211);
  EXPECT_EQ(first.v[1][1][1], -49);
  EXPECT_EQ(first.v[1][2][0], -186);
  EXPECT_EQ(first.v[1][2][1], 41);
  EXPECT_EQ(first.v[0][1][0], 0);
  EXPECT_EQ(first.v[7][10][1], 0);
  EXPECT_EQ(first.p[3][4][0], 4 * 1024);
  EXPECT_EQ(first.p[3][4][1], 3 * 1024);

  Request(4, 1);  // seeded once per reset
  EXPECT_EQ(St().shimmer.v[1][1][0], -211);
  RenderEffect_Reset(kEnv);
  Request(4, 1);
  EXPECT_NE(St().shimmer.v[1][1][0], -211);  // the generator ran on
}

TEST_F(RenderEffects, ShimmerStepsInnerPointsOnly) {
  Request(4, 1);
  const ShimmerState before = St().shimmer;
  Steps(1);
  const ShimmerState& after = St().shimmer;
  // V = d (small); P moves by V / 16 truncated.
  EXPECT_EQ(after.v[1][1][0], -211);
  // Division truncates toward zero: -211 / 16 is -13, so 1024 becomes 1011; likewise -49 / 16 is
  // -3, giving 1021.
  EXPECT_EQ(after.p[1][1][0], 1024 + (-211 / 16));
  EXPECT_EQ(after.p[1][1][1], 1024 + (-49 / 16));
  // Points in rows 0 and 7 and column 10 do not move, so the mesh's edges stay on the picture's
  // border.
  for (int c = 0; c < kShimmerColumns; ++c) {
    EXPECT_EQ(after.p[0][c][0], before.p[0][c][0]);
    EXPECT_EQ(after.p[7][c][1], before.p[7][c][1]);
  }
  for (int r = 0; r < kShimmerRows; ++r) EXPECT_EQ(after.p[r][10][0], before.p[r][10][0]);
  // `after` refers to the live state, so after 300 more steps every inner point is still within
  // one 1024-unit cell of where it started.
  Steps(300);  // stays bounded over a long run
  for (int r = 1; r < 7; ++r)
    for (int c = 1; c < 10; ++c) EXPECT_LT(std::abs(after.p[r][c][0] - before.p[r][c][0]), 1024);
}

TEST_F(RenderEffects, ShimmerDrawsSevenStripsOfTheFrameCopy) {
  Request(4, 1);
  PoisonCameraRotation();
  RenderEffect_Draw(kEnv);
  int strips = 0;
  const RendererState& s = Renderer_State();
  for (const DrawRecord& r : s.current.records) {
    if (r.kind != kDraw2D || (r.flags & kFlagFrameCopy) == 0) continue;
    ++strips;
    // Each strip joins two neighbouring point rows, two vertices for each of the 11 columns 0..10,
    // drawn at a quarter alpha.
    EXPECT_EQ(r.vertex_count, 22);
    const SpriteVertex& v0 = s.current.sprite_vertices[r.first_vertex];
    EXPECT_FLOAT_EQ(v0.x, 0.0f);
    EXPECT_NEAR(v0.a, 0.25f, 1e-6f);
  }
  EXPECT_EQ(strips, 7);
  // Drawing the shimmer also draws the world's effects, which store the camera rotation again.
  EXPECT_TRUE(WorldEffectsDrew());

  Renderer_BeginFrame();
  qmr::test::ScopedEnv env;
  // With the shimmer switched off in the environment, its points still step but no frame-copy draw
  // is recorded.
  env.Set("QMR_NO_SHIMMER", "1");
  const std::int32_t moved = St().shimmer.p[2][2][0];
  Steps(3);
  EXPECT_NE(St().shimmer.p[2][2][0], moved);  // still steps
  RenderEffect_Draw(kEnv);
  for (const DrawRecord& r : Renderer_State().current.records) EXPECT_EQ(r.flags & kFlagFrameCopy, 0);
}

}  // namespace
