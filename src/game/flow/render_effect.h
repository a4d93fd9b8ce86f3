#pragma once
// The game's full-screen effects, asked for by number and drawn through the
// renderer: fades to and from black, a
// vertical fade, colour filters over the picture, a heat shimmer, letterbox
// bars and short captions; numbers above 13 are world effects and go to the
// effect manager. The state advances once a game frame; the filter, shimmer
// and bars are drawn over the field, the fades, captions and credits as an
// overlay at the end of the frame.
//
// `env` is the guest effect manager; only the world effects read it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "guest/guest_field.h"
#include "guest/memory.h"

struct FadeState {
  std::uint8_t covering = 0;  // the fade is on screen
  std::uint8_t mode = 0;      // 0 fade in, 1 fade out, 2 hold covered, 3 hold clear
  std::int32_t frames_left = 0;
  std::int32_t frames_total = 15;
};

struct VerticalFade {
  std::uint8_t mode = 0;  // 0 none, 1 covered, 2 uncover, 3 cover
  std::int32_t frames_left = 0;
  std::int32_t frames_total = 0;
};

// A caption request of effect 13 in guest memory, read once when it is made.
struct CaptionRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 20;
  // Synthesizer coordinates.
  GuestField<std::int16_t> x() const { return At<std::int16_t>(0); }
  GuestField<std::int16_t> y() const { return At<std::int16_t>(2); }
  GuestField<std::int32_t> depth() const { return At<std::int32_t>(4); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(8); }
  // 1 centred.
  GuestField<std::int16_t> alignment() const { return At<std::int16_t>(12); }
  // A word that holds the address of the zero-terminated UTF-16 text.
  GuestPtrField<GuestPtrField<GuestField<std::uint16_t>>> text() const {
    return PtrAt<GuestPtrField<GuestField<std::uint16_t>>>(16);
  }
};

struct Caption {
  std::int16_t x = 0, y = 0;      // synthesizer coordinates
  std::int16_t alignment = 0;     // 1 centred
  std::int32_t depth = 0;
  std::uint32_t colour = 0;
  std::uint32_t flag_word = 0;    // guest address; 0 none
  std::int32_t frames_left = 0;
  std::vector<char16_t> text;     // zero-terminated
};

// Grid of the heat shimmer: 8 rows x 11 columns of {x, y} in 1/16 pixel.
inline constexpr int kShimmerRows = 8;
inline constexpr int kShimmerColumns = 11;
struct ShimmerState {
  std::uint8_t seeded = 0;
  std::uint8_t on = 0;
  std::int32_t p[kShimmerRows][kShimmerColumns][2] = {};
  std::int32_t v[kShimmerRows][kShimmerColumns][2] = {};
};

struct RenderEffectState {
  FadeState fade;
  VerticalFade vertical;
  std::int32_t filter_kind = 0;       // 0 none, 1..6
  std::uint32_t filter_texture = 0;   // 0 none
  bool letterbox_on = false;
  std::int32_t letterbox_level = 0;   // 0..30
  ShimmerState shimmer;
  std::vector<Caption> captions;
  GuestAddr text_buffer = 0;          // 4096 bytes, made on first use and kept
  GuestAddr shimmer_packet = 0;       // one strip for the device, made on first use and kept
};

// Asks for effect `effect`; returns the new world effect for numbers above
// 13, else 0.
GuestAddr RenderEffect_Request(GuestAddr env, std::uint32_t effect, std::uint32_t kind, std::uint32_t frames);
// Once per game frame: the end roll, the fades, the letterbox, the shimmer.
void RenderEffect_Step(GuestAddr env);
// Over the field: world effects, shimmer, filter, letterbox bars.
void RenderEffect_Draw(GuestAddr env);
// At the end of the frame: credits, captions, vertical fade, fade.
void RenderEffect_DrawOverlay();
// Clears every effect.
void RenderEffect_Reset(GuestAddr env);
// 8: the letterbox level; 11: the fade's covering flag; else 0.
std::int32_t RenderEffect_GetState(GuestAddr env, std::int32_t effect);
// Ends the end-roll credits (when the player skips a scene).
void RenderEffect_StopEndRoll(GuestAddr env);

// Reads the last finished picture, recolours it for filter `kind` and makes
// it the filter texture.
void RenderEffect_CaptureFilter(std::int32_t kind);
// The recolouring of a filter kind over `pixels` RGBA pixels, in place.
void RenderEffect_Recolour(std::uint8_t* rgba, std::size_t pixels, std::int32_t kind);
// Moves the shimmer grid one frame while the shimmer is on.
void Shimmer_Step();
// Redraws the picture faintly through the shimmer grid while it is seeded and on.
void Gs_DrawShimmer(GuestAddr env);

// Calls of the game's display library around the frame; nothing to do.
void GsStub_BeforeSceneDraw(std::uint32_t word, GuestAddr env);
void GsStub_AfterFlush();
void GsStub_AfterOverlay(std::uint32_t word);

const RenderEffectState& RenderEffect_Host();
// For tests, whose guest memory is cleared between cases: back to the state
// at program start (generator included), without touching guest memory.
void RenderEffect_Forget();
