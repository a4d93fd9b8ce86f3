#pragma once
// The post-processing chain: ambient occlusion, bloom, sun rays, depth of
// field, mood brightness and the colour grade, run on the frame drawn so far
// and written back into it.
#include <cstdint>

#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"

namespace hal::gs {

// The chain's colour targets and the frame size they were made for.
struct PostTargets {
  std::uint32_t composite_fbo = 0, composite = 0;
  std::uint32_t occlusion_fbo = 0, occlusion = 0;
  std::uint32_t bloom_a_fbo = 0, bloom_a = 0;
  std::uint32_t bloom_b_fbo = 0, bloom_b = 0;
  std::uint32_t rays_fbo = 0, rays = 0;
  std::int32_t width = 0, height = 0;
};
PostTargets& Renderer_PostTargets();

// Runs the chain on the current frame, or does nothing when no effect is on.
void Renderer_PostProcess();
// Forgets whether QMR_AO_VIEW is set (tests).
void PostChain_ResetSwitches();

// Where the sun's rays come from and how strong they are.
struct SunRays {
  bool on = false;
  float sun[2] = {};   // uSun: texture coordinates of the frame
  float tint[3] = {};  // uRaysOn
};
// `wide` is the frame's width in game pixels.
SunRays PostChain_SunRays(const FrameLighting& frame, float god_rays, float rain_level,
                          float wide);

}  // namespace hal::gs
