#pragma once
// The modern lighting of one picture: the weather and mood step, whether the
// lit look shows at all, the distance target, the sun shadow map, the rain
// mask, the lantern shadow layers and the world program's lighting uniforms.
// Every GL object here is made on first need, so default settings make none.
#include <cstdint>
#include <vector>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"

namespace hal::gs {

// GL objects of the lit look, kept for the process.
struct LightingGl {
  bool programs_made = false;
  std::uint32_t empty_vao = 0;  // full-screen triangles draw without a buffer
  // Distance target: R32F at the frame's size, colour attachment 1.
  std::uint32_t distance = 0;
  std::int32_t distance_width = 0, distance_height = 0;
  // Sun shadow map and the size it was made with.
  std::uint32_t sun_fbo = 0, sun_texture = 0;
  std::int32_t sun_size = 0;
  bool sun_rendered = false;  // in this picture
  float sun_matrix[16] = {};
  // Rain mask (1024 x 1024) and lantern layers (1024 x 1024 x 4).
  std::uint32_t rain_fbo = 0, rain_texture = 0;
  float rain_matrix[16] = {};
  std::uint32_t lamp_fbo = 0, lamp_texture = 0;
  std::int32_t lamp_layers = 0;  // in this picture
  float lamp_matrices[4][16] = {};
  // GL objects made so far by the lighting set-up and the post chain.
  std::int32_t objects_made = 0;
};

LightingGl& Renderer_LightingGl();

// Runs first for every picture the frame drawing renders, with the same
// previous recording (or null) and blend factor.
void Renderer_PrepareLighting(const FrameRecording* previous, float factor);

// True while the modern lighting shows in the current picture.
bool Renderer_LightingShows();

// QMR_NO_CULL, read once.
bool Renderer_NoCull();
// Forgets the reading of QMR_NO_CULL (tests).
void LightingSetup_ResetSwitches();

// GL primitive of a record's `primitive`: lines, triangles, strip, fan; any
// other value a strip.
std::uint32_t Renderer_GlPrimitive(std::uint8_t primitive);

// The pieces of the set-up that are plain arithmetic.

// The sun direction the shadow map is cast along: normalised, the default
// for a zero direction, never lower than 0.3.
void Lighting_SunDirection(const float sun_dir[3], float out[3]);

// Orthographic light matrix along `dir` covering +-extent around `focus`
// (snapped down to whole texels of a map of `size`), +-60 in depth.
void Lighting_SunMatrix(const float dir[3], const float focus[3], float extent, std::int32_t size,
                        float out[16]);

// Top-down matrix of the rain mask around the player: +-24 across, 40 above
// (near) to 40 below (far).
void Lighting_RainMatrix(const float player[3], float out[16]);

// Perspective shadow camera of a lantern at `light` aimed at `target`.
void Lighting_LanternMatrix(const float light[3], const float target[3], float radius,
                            float out[16]);

// Point lights in the order the set-up hands them to the shader: by squared
// distance from 8 units in front of the eye (ties keep the list order); with
// lantern shadows on and the weather state set, lights of radius 4 or more
// that reach the player (radius * reach / 5 + 2) come first, stably. Returns
// how many of them may cast a lantern shadow.
std::int32_t Lighting_OrderLights(const FrameLighting& frame, const RenderSettings& live,
                                  std::vector<std::int32_t>& out);

}  // namespace hal::gs
