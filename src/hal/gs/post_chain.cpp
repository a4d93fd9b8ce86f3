/*
 * Runs the post-processing passes over the rendered frame, but only when the live settings enable
 * ambient occlusion, bloom, grading, depth of field or sun rays. Renderer_PostProcess draws
 * full-screen triangles into half-size occlusion, bloom and ray targets, then combines them with
 * the frame colour in a full-size composite. The composite is then blitted back into the frame's
 * colour attachment. The targets live in one static PostTargets and are remade only when the frame
 * size changes. PostChain_SunRays places the rays by projecting a far point along the sun
 * direction.
 */
#include "hal/gs/post_chain.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "hal/gs/gl_entry.h"
#include "hal/gs/lighting_setup.h"
#include "hal/gs/matrices.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/shaders.h"

namespace hal::gs {
namespace {

// QMR_AO_VIEW: whether it is set is looked up once; its value on every use.
std::optional<bool> g_ao_view_set;

std::int32_t AoView() {
  // Only whether the variable is set is cached, until PostChain_ResetSwitches. Its value is read
  // again on each call, and text that is not a number gives 0.
  if (!g_ao_view_set) g_ao_view_set = std::getenv("QMR_AO_VIEW") != nullptr;
  if (!*g_ao_view_set) return 0;
  const char* v = std::getenv("QMR_AO_VIEW");
  return v ? std::atoi(v) : 0;
}

void Target(std::uint32_t* fbo, std::uint32_t* texture, std::int32_t w, std::int32_t h) {
  // Two objects are counted only while this target's fbo is still 0, that is, on its first
  // creation.
  if (*fbo == 0) Renderer_LightingGl().objects_made += 2;
  Renderer_EnsureTarget(fbo, texture, w, h);
}

void EnsureTargets(PostTargets& t, std::int32_t w, std::int32_t h) {
  // A non-zero composite_fbo stands for all five targets existing.
  if (t.composite_fbo != 0 && t.width == w && t.height == h) return;
  // Half sizes round up: a width of 641 gives 321.
  const std::int32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  Target(&t.composite_fbo, &t.composite, w, h);
  Target(&t.occlusion_fbo, &t.occlusion, hw, hh);
  Target(&t.bloom_a_fbo, &t.bloom_a, hw, hh);
  Target(&t.bloom_b_fbo, &t.bloom_b, hw, hh);
  Target(&t.rays_fbo, &t.rays, hw, hh);
  t.width = w;
  t.height = h;
}

void Bind(GLenum unit, std::uint32_t texture) {
  gl::ActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

GLint Loc(std::uint32_t program, const char* name) {
  return gl::GetUniformLocation(program, name);
}

// One full-screen triangle into `fbo`.
void Pass(std::uint32_t fbo, std::int32_t w, std::int32_t h) {
  gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, w, h);
  // No vertex attributes are bound, only the empty vertex array.
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

void PostChain_ResetSwitches() { g_ao_view_set.reset(); }

PostTargets& Renderer_PostTargets() {
  static PostTargets t;
  return t;
}

SunRays PostChain_SunRays(const FrameLighting& frame, float god_rays, float rain_level,
                          float wide) {
  SunRays out;
  float eye[3];
  Renderer_MatrixEye(frame.view, eye);
  float d[3] = {frame.sun_dir[0], frame.sun_dir[1], frame.sun_dir[2]};
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero-length sun direction stays zero, so the projected point is the eye itself.
  if (len > 0.0f) {
    for (float& c : d) c /= len;
  }
  // The point lies 300 units from the eye along the sun direction, with w = 1.
  const float p[4] = {eye[0] + 300.0f * d[0], eye[1] + 300.0f * d[1], eye[2] + 300.0f * d[2],
                      1.0f};
  float view_p[4], clip[4];
  const float* v = frame.view;
  const float* pr = frame.projection;
  for (int r = 0; r < 4; ++r)
    view_p[r] = v[r] * p[0] + v[4 + r] * p[1] + v[8 + r] * p[2] + v[12 + r] * p[3];
  for (int r = 0; r < 4; ++r)
    clip[r] = pr[r] * view_p[0] + pr[4 + r] * view_p[1] + pr[8 + r] * view_p[2] +
              pr[12 + r] * view_p[3];
  if (clip[3] <= 0.1f) return out;  // the sun is behind the camera
  // Clip x is scaled by game width over frame width, as uXScale does, to place the sun within the
  // wider frame.
  const float sx = clip[0] / clip[3] * static_cast<float>(Renderer_GameWidth()) / wide;
  const float sy = clip[1] / clip[3];
  const float l = std::sqrt(sx * sx + sy * sy);
  float strength = god_rays;
  // Full strength while the sun is on screen (l below 1), falling linearly to 0 at l 2. At l 1.5
  // the strength halves.
  if (l > 2.0f) {
    strength = 0.0f;
  } else if (l >= 1.0f) {
    strength *= 2.0f - l;
  }
  // A rain level of 1 removes the rays. Any time_band other than 0 keeps 30%.
  strength *= 1.0f - rain_level;
  if (frame.time_band != 0) strength *= 0.3f;
  if (strength <= 0.001f) return out;
  out.on = true;
  // Device coordinates -1..1 map to texture coordinates 0..1.
  out.sun[0] = sx * 0.5f + 0.5f;
  // The frame's row 0 is the picture's top line (the world program turns
  // clip y over), so the sun's row is turned over too.
  out.sun[1] = -sy * 0.5f + 0.5f;
  // The tint is 0.6 + 0.4 * sun colour, times strength. A sun colour of 1 gives the full strength
  // and 0 gives 0.6 of it.
  for (int i = 0; i < 3; ++i) out.tint[i] = (0.6f + 0.4f * frame.sun_color[i]) * strength;
  return out;
}

void Renderer_PostProcess() {
  const RenderSettings& live = RenderSettings_Live();
  // With every effect off, the frame and the GL state are left untouched.
  if (!live.ao && live.bloom <= 0.0f && !live.grade && live.dof_strength <= 0.0f &&
      live.god_rays <= 0.0f)
    return;
  GlRenderer& g = Renderer_Gl();
  LightingGl& l = Renderer_LightingGl();
  PostTargets& t = Renderer_PostTargets();
  const PostPrograms& p = Renderer_PostPrograms();
  const std::int32_t w = g.frame_made_width, h = g.frame_made_height;
  const std::int32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float wide = Renderer_State().frame_game_width;
  const FrameLighting& frame = Renderer_FrameLighting();
  const std::uint32_t distance = g.distance_texture;

  // 1.
  EnsureTargets(t, w, h);
  // Full-screen passes overwrite their targets, so blending, depth testing and polygon offset
  // would only get in the way.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_POLYGON_OFFSET_FILL);
  if (l.empty_vao == 0) {
    gl::GenVertexArrays(1, &l.empty_vao);
    ++l.objects_made;
  }
  gl::BindVertexArray(l.empty_vao);

  // 2: occlusion at half size from the distance buffer.
  if (live.ao) {
    gl::UseProgram(p.occlusion);
    Bind(0, distance);
    const float* pr = frame.projection;
    // Only x scale, y scale and the two depth terms of the projection reach the occlusion program.
    gl::Uniform4f(Loc(p.occlusion, "uProj"), pr[0], pr[5], pr[10], pr[14]);
    gl::Uniform1f(Loc(p.occlusion, "uXScale"), static_cast<float>(Renderer_GameWidth()) / wide);
    gl::Uniform4f(Loc(p.occlusion, "uAo"), live.ao_radius, live.ao_strength, fh, 0.0f);
    gl::Uniform2f(Loc(p.occlusion, "uTexel"), 1.0f / fw, 1.0f / fh);
    Pass(t.occlusion_fbo, hw, hh);
  }

  // 3: bloom: bright pass, then the separable blur twice with a doubled step.
  if (live.bloom > 0.0f) {
    gl::UseProgram(p.bright);
    Bind(0, g.frame_colour);
    Bind(1, g.frame_depth);
    gl::Uniform2f(Loc(p.bright, "uTexel"), 1.0f / fw, 1.0f / fh);
    gl::Uniform1f(Loc(p.bright, "uThreshold"), live.bloom_threshold);
    Pass(t.bloom_a_fbo, hw, hh);
    gl::UseProgram(p.blur);
    const GLint step = Loc(p.blur, "uStep");
    for (int i = 1; i <= 2; ++i) {
      // k grows with i. With fh 896 it is 2 then 4, divided by the half size to give a step in
      // texture units. Horizontal goes into bloom_b, vertical back into bloom_a, so the result
      // ends in bloom_a.
      const float k = fh / 448.0f * static_cast<float>(i);
      Bind(0, t.bloom_a);
      gl::Uniform2f(step, k / static_cast<float>(hw), 0.0f);
      Pass(t.bloom_b_fbo, hw, hh);
      Bind(0, t.bloom_b);
      gl::Uniform2f(step, 0.0f, k / static_cast<float>(hh));
      Pass(t.bloom_a_fbo, hw, hh);
    }
  }

  // 4: sun rays.
  SunRays rays;
  // The rays need this frame's sun, so they also require that Renderer_SetLights ran.
  if (live.god_rays > 0.0f && frame.lights_set)
    rays = PostChain_SunRays(frame, live.god_rays, Renderer_RainLevel(), wide);
  if (rays.on) {
    gl::UseProgram(p.rays);
    Bind(0, g.frame_colour);
    Bind(1, distance);
    gl::Uniform2f(Loc(p.rays, "uSun"), rays.sun[0], rays.sun[1]);
    gl::Uniform4f(Loc(p.rays, "uRay"), 0.85f, 0.965f, 1.0f, fw / fh);
    Pass(t.rays_fbo, hw, hh);
  }

  // 5: composite at full size.
  gl::UseProgram(p.composite);
  Bind(0, g.frame_colour);
  Bind(1, t.occlusion);
  Bind(2, t.bloom_a);
  // Without a distance texture, the depth attachment is bound instead.
  Bind(3, distance != 0 ? distance : g.frame_depth);
  Bind(4, t.rays);
  gl::Uniform3f(Loc(p.composite, "uRaysOn"), rays.tint[0], rays.tint[1], rays.tint[2]);
  gl::Uniform2f(Loc(p.composite, "uAoTexel"), 1.0f / static_cast<float>(hw),
                1.0f / static_cast<float>(hh));
  gl::Uniform4f(Loc(p.composite, "uOn"), live.ao ? 1.0f : 0.0f, live.bloom,
                live.grade ? 1.0f : 0.0f, fw / fh);
  gl::Uniform4f(Loc(p.composite, "uGrade"), live.contrast, live.saturation, live.warmth,
                live.vignette);
  RenderSettings stored;
  RenderSettings_Get(stored);
  const MoodSettings* mood = Renderer_CurrentMood();
  // The moods switch comes from the stored settings, not the live ones. Mood brightness applies
  // only under modern lighting with a mood in force.
  const bool moody = stored.moods && !Renderer_IsOriginalLook() && mood;
  gl::Uniform1f(Loc(p.composite, "uBright"), moody ? mood->brightness : 1.0f);
  gl::Uniform1f(Loc(p.composite, "uAoView"), static_cast<float>(AoView()));
  // Depth of field is switched off when there is no distance texture.
  gl::Uniform4f(Loc(p.composite, "uDof"), distance != 0 ? live.dof_strength : 0.0f,
                live.dof_focus_distance, fh, 0.0f);
  Pass(t.composite_fbo, w, h);

  // 6: the world program expects the sun map (or the far placeholder) on 1.
  Bind(1, l.sun_rendered ? l.sun_texture : g.shadow_placeholder);
  // Unit 0 is left active for the drawing that follows.
  gl::ActiveTexture(GL_TEXTURE0);

  // 7: back into the frame, colour attachment only.
  static const GLenum first = GL_COLOR_ATTACHMENT0;
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.frame_fbo);
  gl::DrawBuffers(1, &first);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, t.composite_fbo);
  // Source and destination are the same size, and only colour is copied, with nearest sampling.
  gl::BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The frame fbo is bound for both reading and drawing again, and viewport, blending and the
  // sprite vertex array are restored for the drawing that follows.
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  glViewport(0, 0, w, h);
  glEnable(GL_BLEND);
  gl::BindVertexArray(g.sprite_vao);
}

}  // namespace hal::gs
