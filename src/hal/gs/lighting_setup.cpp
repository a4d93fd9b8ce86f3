/*
 * Prepares the modern lighting for each picture. Renderer_PrepareLighting first advances weather
 * and mood, then decides whether the lit look shows. If it does, it creates GL objects on first
 * need in the single LightingGl, renders the depth passes (sun map, rain mask, up to four lantern
 * layers) and loads the world program's uniforms. Every depth pass goes through DrawCasters, which
 * replays the current frame recording's 3D draws, filtered by the lighting kind of their view,
 * into a bound depth framebuffer with the shadow program. LightingGl carries this picture's
 * results (sun_rendered, lamp_layers, the matrices) from the passes to the uniform code. Order
 * matters: the sun map comes before SetWorldUniforms, and SetPointLights comes after it.
 */
#include "hal/gs/lighting_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "hal/gs/gl_entry.h"
#include "hal/gs/matrices.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/shaders.h"

namespace hal::gs {
namespace {

// kMaskSize is the side in texels of the rain mask and of each lantern layer. kMaxLayers must
// match the four rows of LightingGl::lamp_matrices. kMaxLights caps the count given to the light
// uniform arrays.
constexpr std::int32_t kMaskSize = 1024;
constexpr std::int32_t kMaxLayers = 4;
constexpr std::int32_t kMaxLights = 16;

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Each component is computed into a local before any write, so out may be the same array as a or
// b.
void Cross(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Returns the length before scaling. A zero vector is left as it is, so callers test the returned
// length to choose a fallback.
float Normalise(float v[3]) {
  const float len = std::sqrt(Dot(v, v));
  if (len > 0.0f) {
    for (int i = 0; i < 3; ++i) v[i] /= len;
  }
  return len;
}

// out = a * b, column-major 4 x 4.
void Mul(const float a[16], const float b[16], float out[16]) {
  // Builds the product in r and copies it at the end, so out may alias a or b. Element (row, c)
  // sits at c * 4 + row.
  float r[16];
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = sum;
    }
  std::memcpy(out, r, sizeof r);
}

// A view matrix from three orthonormal axes and an origin: rows x, y, z.
void AxesView(const float x[3], const float y[3], const float z[3], const float origin[3],
              float out[16]) {
  // The axes are written as rows of the rotation, and the translation is minus each axis dotted
  // with origin, so origin maps to 0. For example, z = (0,0,1) and origin (0,0,5) give out[14] =
  // -5.
  std::memset(out, 0, 16 * sizeof(float));
  for (int i = 0; i < 3; ++i) {
    out[i * 4 + 0] = x[i];
    out[i * 4 + 1] = y[i];
    out[i * 4 + 2] = z[i];
  }
  out[12] = -Dot(x, origin);
  out[13] = -Dot(y, origin);
  out[14] = -Dot(z, origin);
  out[15] = 1.0f;
}

// Adds one to objects_made and hands the name back unchanged; the callers here ignore the result.
std::uint32_t Count(LightingGl& l, std::uint32_t name) {
  ++l.objects_made;
  return name;
}

// A depth texture for filtered comparisons: linear, clamped, compare to
// reference less-or-equal.
GLuint DepthTexture(LightingGl& l, GLenum target) {
  // Sets filtering and comparison only; the caller allocates the storage, relying on this texture
  // being left bound to the target on unit 0. With compare mode on, a shadow sampler returns a 0
  // to 1 test result, and linear filtering blends the results of neighbouring texels.
  GLuint t = 0;
  glGenTextures(1, &t);
  Count(l, t);
  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(target, t);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  return t;
}

// A framebuffer that writes depth only.
GLuint DepthFramebuffer(LightingGl& l) {
  // The draw and read buffers are set to none on the bound framebuffer, so it can be complete with
  // only a depth attachment, which the caller attaches.
  GLuint f = 0;
  gl::GenFramebuffers(1, &f);
  Count(l, f);
  gl::BindFramebuffer(GL_FRAMEBUFFER, f);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  return f;
}

// Reallocates level 0 with no data, replacing any earlier storage; the texture stays bound on the
// current unit.
void Depth2D(GLuint texture, std::int32_t size) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
}

// The texture is made once with nearest filtering. Its storage is remade whenever the frame size
// differs from the size last used, which is 0 by 0 at first. It is attached to colour attachment 1
// of frame_fbo on every call.
void EnsureDistanceTarget(LightingGl& l, GlRenderer& g) {
  const std::int32_t w = g.frame_made_width, h = g.frame_made_height;
  if (l.distance == 0) {
    glGenTextures(1, &l.distance);
    Count(l, l.distance);
    gl::ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, l.distance);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (l.distance_width != w || l.distance_height != h) {
    gl::ActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, l.distance);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    l.distance_width = w;
    l.distance_height = h;
  }
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, l.distance, 0);
}

// The frame writes colour only.
void ColourOnly(const GlRenderer& g) {
  // A static gives DrawBuffers an address that stays valid. Listing only attachment 0 stops writes
  // to attachment 1, where the distance target is attached.
  static const GLenum first = GL_COLOR_ATTACHMENT0;
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  gl::DrawBuffers(1, &first);
}

// Which recorded 3D draws a depth pass takes.
struct CasterPass {
  bool map = false;    // views of lighting kind 2
  bool model = false;  // views of lighting kind 3
  // When set, a draw whose bounding box lies outside matrix is skipped.
  bool cull = true;
  // Column-major light matrix, uploaded as uMvp and used for the box test; it must be set before
  // DrawCasters.
  const float* matrix = nullptr;
};

// Draws the frame's 3D draws that the pass takes into the bound depth target
// with the shadow-caster program, each with its own texture for the cut-out
// test.
void DrawCasters(const CasterPass& pass, const FrameRecording* previous, float factor) {
  const FrameRecording& rec = Renderer_State().current;
  const PostPrograms& p = Renderer_PostPrograms();
  const GlRenderer& g = Renderer_Gl();
  gl::UseProgram(p.shadow);
  gl::UniformMatrix4fv(gl::GetUniformLocation(p.shadow, "uMvp"), 1, GL_FALSE, pass.matrix);
  gl::BindVertexArray(g.world_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.world_vbo);
  gl::ActiveTexture(GL_TEXTURE0);
  // The view kind comes from the latest begin-view marker, and end-view resets it. Draws between
  // begin-target and end-target markers are skipped.
  std::int32_t kind = kLightNone;
  bool in_target = false;
  for (const DrawRecord& r : rec.records) {
    switch (r.kind) {
      case kDrawBeginView:
        kind = r.argument;
        break;
      case kDrawEndView:
        kind = kLightNone;
        break;
      case kDrawBeginTarget:
        in_target = true;
        break;
      case kDrawEndTarget:
        in_target = false;
        break;
      case kDraw3D: {
        if (in_target || r.vertex_count <= 0) break;
        if (!((pass.map && kind == kLightMap) || (pass.model && kind == kLightModel))) break;
        if (pass.cull) {
          float lo[3], hi[3];
          Renderer_DrawBounds(&r, previous, lo, hi);
          // If the bounds come back with lo[0] above hi[0], there is no box to test and the draw
          // is kept.
          if (lo[0] <= hi[0] && Renderer_BoxOutsideView(lo, hi, pass.matrix, 1.0f)) break;
        }
        // Vertices are prepared with the same previous recording and factor as the picture. Each
        // draw re-uploads them into world_vbo and binds its own texture on unit 0.
        const GlVertex3D* v = Renderer_PrepareVertices(&rec, &r, previous, factor);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(r.texture));
        gl::BufferData(GL_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(r.vertex_count) * static_cast<GLsizeiptr>(sizeof *v),
                       v, GL_STREAM_DRAW);
        glDrawArrays(Renderer_GlPrimitive(r.primitive), 0, r.vertex_count);
        break;
      }
      default:
        break;
    }
  }
}

// Depth state of a shadow pass: cleared depth, less, no blending.
void BeginDepthPass(std::int32_t size) {
  // The depth mask is set to true before the clear, because a false mask would leave the clear
  // with no effect. The viewport covers the square map.
  glViewport(0, 0, size, size);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
}

// Leaves depth testing at less-or-equal with blending on and polygon offset off; the viewport is
// not restored here.
void EndDepthPass() {
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
}

// A strength of zero counts as shadows off.
bool SunShadows(const RenderSettings& live) {
  return live.shadows && live.shadow_strength > 0.0f;
}

// The framebuffer and texture are made once. The texture is reallocated and re-attached whenever
// shadow_map_size differs from sun_size, including the first call, when sun_size is 0.
void RenderSunMap(LightingGl& l, const RenderSettings& live, const FrameLighting& frame,
                  const float eye[3], const FrameRecording* previous, float factor) {
  const std::int32_t size = live.shadow_map_size;
  if (l.sun_fbo == 0) {
    l.sun_fbo = DepthFramebuffer(l);
    l.sun_texture = DepthTexture(l, GL_TEXTURE_2D);
  }
  if (l.sun_size != size) {
    Depth2D(l.sun_texture, size);
    gl::BindFramebuffer(GL_FRAMEBUFFER, l.sun_fbo);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, l.sun_texture, 0);
    l.sun_size = size;
  }
  float dir[3];
  Lighting_SunDirection(frame.sun_dir, dir);
  // The square the map covers sits ahead of the eye, where the picture is.
  const float* v = frame.view;
  // v[2], v[6] and v[10] are the view's z axis in world space, and the camera looks down minus z.
  // With extent 40, the focus sits 28 units in front of the eye.
  const float ahead = 0.7f * live.sun_shadow_extent;
  const float focus[3] = {eye[0] - ahead * v[2], eye[1] - ahead * v[6], eye[2] - ahead * v[10]};
  Lighting_SunMatrix(dir, focus, live.sun_shadow_extent, size, l.sun_matrix);

  gl::BindFramebuffer(GL_FRAMEBUFFER, l.sun_fbo);
  BeginDepthPass(size);
  // A depth offset (factor 1.5, units 4) pushes the caster depth back to limit self-shadowing;
  // EndDepthPass turns it off.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 4.0f);
  CasterPass pass;
  pass.model = true;
  // Model views always cast sun shadows; map views cast them only when map_shadows is set.
  pass.map = live.map_shadows != 0;
  pass.cull = !Renderer_NoCull();
  pass.matrix = l.sun_matrix;
  DrawCasters(pass, previous, factor);
  EndDepthPass();
  // Tells SetWorldUniforms to bind this map and sun_matrix instead of the placeholder and zero
  // matrix.
  l.sun_rendered = true;
}

void RenderRainMask(LightingGl& l, const FrameLighting& frame, const FrameRecording* previous,
                    float factor) {
  // The mask has a fixed size, so it is allocated and attached only once. Only map views are
  // drawn, with no polygon offset.
  if (l.rain_fbo == 0) {
    l.rain_fbo = DepthFramebuffer(l);
    l.rain_texture = DepthTexture(l, GL_TEXTURE_2D);
    Depth2D(l.rain_texture, kMaskSize);
    gl::BindFramebuffer(GL_FRAMEBUFFER, l.rain_fbo);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, l.rain_texture,
                             0);
  }
  Lighting_RainMatrix(frame.player, l.rain_matrix);
  gl::BindFramebuffer(GL_FRAMEBUFFER, l.rain_fbo);
  BeginDepthPass(kMaskSize);
  CasterPass pass;
  pass.map = true;
  pass.matrix = l.rain_matrix;
  DrawCasters(pass, previous, factor);
  EndDepthPass();
}

void RenderLanternLayers(LightingGl& l, const FrameLighting& frame,
                         const std::vector<std::int32_t>& order, std::int32_t casters,
                         const FrameRecording* previous, float factor) {
  // TexImage3D allocates into the array texture that DepthTexture left bound, giving four 1024 by
  // 1024 layers.
  if (l.lamp_fbo == 0) {
    l.lamp_fbo = DepthFramebuffer(l);
    l.lamp_texture = DepthTexture(l, GL_TEXTURE_2D_ARRAY);
    gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT24, kMaskSize, kMaskSize, kMaxLayers,
                   0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  }
  // Every lantern camera aims one unit above the player.
  const float target[3] = {frame.player[0], frame.player[1] + 1.0f, frame.player[2]};
  // Casters come first in order, so the first lamp_layers entries are the casters. With 6 casters,
  // only 4 layers are drawn; the other 2 still light the scene, without a shadow.
  l.lamp_layers = std::min(casters, kMaxLayers);
  gl::BindFramebuffer(GL_FRAMEBUFFER, l.lamp_fbo);
  for (std::int32_t i = 0; i < l.lamp_layers; ++i) {
    const RenderLight& light = frame.lights[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    const float at[3] = {light.x, light.y, light.z};
    Lighting_LanternMatrix(at, target, light.radius, l.lamp_matrices[i]);
    // Each layer in turn is attached as the depth target, then cleared and drawn with its own
    // matrix.
    gl::FramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, l.lamp_texture, 0, i);
    BeginDepthPass(kMaskSize);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2.0f, 4.0f);
    CasterPass pass;
    pass.model = true;
    pass.matrix = l.lamp_matrices[i];
    DrawCasters(pass, previous, factor);
    EndDepthPass();
  }
}

void SetPointLights(LightingGl& l, const WorldProgram& w, const FrameLighting& frame,
                    const RenderSettings& live, const FrameRecording* previous, float factor) {
  // With lanterns off or no lights, the count is set to 0 and no lantern pass runs.
  if (!live.lanterns || frame.lights.empty()) {
    gl::Uniform1i(w.uLights, 0);
    return;
  }
  // Static, so its allocation is reused across pictures.
  static std::vector<std::int32_t> order;
  const std::int32_t casters = Lighting_OrderLights(frame, live, order);
  if (casters > 0) {
    RenderLanternLayers(l, frame, order, casters, previous, factor);
    // The lantern passes switched to the shadow program, so the world program is bound again
    // before its uniforms are set. The array goes on unit 2, and unit 0 is made active again.
    gl::UseProgram(w.program);
    gl::UniformMatrix4fv(w.uLShadowMat, l.lamp_layers, GL_FALSE, &l.lamp_matrices[0][0]);
    gl::ActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D_ARRAY, l.lamp_texture);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::Uniform1i(w.uLShadow, 2);
    gl::Uniform1i(w.uLShadowN, l.lamp_layers);
  }
  // Up to 16 lights, nearest to the view first, casters or not. The w of a position is the scaled
  // radius: radius 8 with lantern_reach 2.5 gives 4.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(order.size(), kMaxLights));
  float pos[kMaxLights][4], col[kMaxLights][3];
  for (std::int32_t i = 0; i < n; ++i) {
    const RenderLight& light = frame.lights[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    pos[i][0] = light.x;
    pos[i][1] = light.y;
    pos[i][2] = light.z;
    pos[i][3] = light.radius * live.lantern_reach / 5.0f;
    col[i][0] = light.r * live.lantern_strength;
    col[i][1] = light.g * live.lantern_strength;
    col[i][2] = light.b * live.lantern_strength;
  }
  gl::Uniform4fv(w.uLightPos, n, &pos[0][0]);
  gl::Uniform3fv(w.uLightCol, n, &col[0][0]);
  gl::Uniform1i(w.uLights, n);
}

void SetWorldUniforms(LightingGl& l, const RenderSettings& live, const FrameLighting& frame,
                      const float eye[3]) {
  const GlRenderer& g = Renderer_Gl();
  const WorldProgram& w = g.world;
  gl::UseProgram(w.program);
  // Rain and wetness reach the shader only outdoors with weather state set; the z of uRain is the
  // lighting time in game frames divided by 30.
  const bool outdoors = frame.weather_set && !frame.indoors;
  const float rain = Renderer_RainLevel();
  const float time = static_cast<float>(Renderer_LightingTime() / 30.0);
  gl::Uniform4f(w.uRain, outdoors ? rain : 0.0f, outdoors ? Renderer_Wetness() : 0.0f, time, 0.0f);
  gl::UniformMatrix4fv(w.uRainMat, 1, GL_FALSE, l.rain_matrix);
  gl::ActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, l.rain_texture);

  const float* sun = frame.sun_color;
  // k is the sun colour's weighted brightness, reduced by up to 70 % in rain and clamped to 0..1.
  // For example, a white sun at rain 0.5 gives 1 * (1 - 0.35) = 0.65. It scales the shadow
  // strength and is sent as the w of uSunDir.
  const float k =
      std::clamp((0.3f * sun[0] + 0.59f * sun[1] + 0.11f * sun[2]) * (1.0f - 0.7f * rain), 0.0f,
                 1.0f);
  // y flags whether a sun map was drawn, and z is one texel of the map in texture coordinates.
  gl::Uniform4f(w.uShadowParams, live.shadow_strength * k, l.sun_rendered ? 1.0f : 0.0f,
                1.0f / static_cast<float>(live.shadow_map_size), live.character_shadow);
  // Without a map a zero matrix is uploaded, so a sun_matrix from an earlier picture is never
  // used.
  static const float kZero[16] = {};
  gl::UniformMatrix4fv(w.uShadowMat, 1, GL_FALSE, l.sun_rendered ? l.sun_matrix : kZero);
  gl::Uniform4f(w.uSunDir, frame.sun_dir[0], frame.sun_dir[1], frame.sun_dir[2], k);
  gl::Uniform4f(w.uBump, live.bump, live.bump_depth, live.character_bump, live.ground_warp);
  // Unbaking applies only outdoors in time band 0. The z of uUnbake is shadow_strength / 0.55
  // capped at 1, so 0.275 gives 0.5.
  const bool day = outdoors && frame.time_band == 0;
  gl::Uniform4f(w.uUnbake, day ? live.unbake : 0.0f, live.unbake_exposure,
                std::min(1.0f, live.shadow_strength / 0.55f), 0.0f);
  gl::Uniform3fv(w.uAmbient, 1, frame.ambient);
  gl::Uniform3fv(w.uSunCol, 1, frame.sun_color);
  gl::Uniform3fv(w.uEye, 1, eye);
  gl::ActiveTexture(GL_TEXTURE1);
  // The placeholder keeps a texture on unit 1 when no sun map exists.
  glBindTexture(GL_TEXTURE_2D, l.sun_rendered ? l.sun_texture : g.shadow_placeholder);
  gl::ActiveTexture(GL_TEXTURE0);
  // Zero lantern layers by default; SetPointLights raises it when layers were drawn.
  gl::Uniform1i(w.uLShadowN, 0);
}

// With all of these off, the lit look does not show and no lighting GL objects are made.
bool AnyLitEffect(const RenderSettings& s) {
  return s.shadows || s.ao || s.lanterns || s.bloom > 0.0f || s.grade || s.dof_strength > 0.0f ||
         s.weather != kWeatherClear || s.god_rays > 0.0f;
}

// Restores colour-only drawing if the distance target was in use. It also clears this picture's
// results so nothing stale is read.
void NotLit(LightingGl& l, GlRenderer& g) {
  g.lighting_shows = false;
  if (g.distance_texture != 0) ColourOnly(g);
  g.distance_texture = 0;
  l.sun_rendered = false;
  l.lamp_layers = 0;
}

}  // namespace

// One instance per process, made on first call.
LightingGl& Renderer_LightingGl() {
  static LightingGl l;
  return l;
}

bool Renderer_LightingShows() { return Renderer_Gl().lighting_shows; }

// QMR_NO_CULL, read at its first use.
namespace {
// Empty until first read, which tells not read apart from read as false. Any value of the
// variable, even an empty one, turns culling off.
std::optional<bool> g_no_cull;
}  // namespace

bool Renderer_NoCull() {
  if (!g_no_cull) g_no_cull = std::getenv("QMR_NO_CULL") != nullptr;
  return *g_no_cull;
}

// The next Renderer_NoCull call reads the environment again.
void LightingSetup_ResetSwitches() { g_no_cull.reset(); }

std::uint32_t Renderer_GlPrimitive(std::uint8_t primitive) {
  switch (primitive) {
    case kPrimLines:
      return GL_LINES;
    case kPrimTriangles:
      return GL_TRIANGLES;
    case kPrimFan:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLE_STRIP;
  }
}

// A direction shorter than 0.001 is replaced by a fixed default. A y below 0.3 is raised to 0.3,
// and the vector is then normalised again.
void Lighting_SunDirection(const float sun_dir[3], float out[3]) {
  std::copy(sun_dir, sun_dir + 3, out);
  if (Normalise(out) < 0.001f) {
    out[0] = 0.282216f;
    out[1] = 0.940721f;
    out[2] = 0.188144f;
  }
  if (out[1] < 0.3f) {
    out[1] = 0.3f;
    Normalise(out);
  }
}

void Lighting_SunMatrix(const float d[3], const float focus[3], float extent, std::int32_t size,
                        float out[16]) {
  // x is the horizontal direction at right angles to d. When d is nearly vertical, d[0] and d[2]
  // are about 0, so x falls back to (1,0,0).
  float x[3] = {-d[2], 0.0f, d[0]};
  if (Normalise(x) < 0.001f) {
    x[0] = 1.0f;
    x[1] = 0.0f;
    x[2] = 0.0f;
  }
  float y[3];
  Cross(d, x, y);
  Normalise(y);
  // Snapping the focus to whole texels keeps the shadow edges still while
  // the camera moves.
  const float texel = 2.0f * extent / static_cast<float>(size);
  const float fx = std::floor(Dot(x, focus) / texel) * texel;
  const float fy = std::floor(Dot(y, focus) / texel) * texel;
  const float fz = Dot(d, focus);
  std::memset(out, 0, 16 * sizeof(float));
  for (int i = 0; i < 3; ++i) {
    // Dividing by extent maps ±extent to ±1 across the map. Depth is centred on the focus along d
    // and spans ±60.
    out[i * 4 + 0] = x[i] / extent;
    out[i * 4 + 1] = y[i] / extent;
    out[i * 4 + 2] = -d[i] / 60.0f;  // toward the sun is nearer
  }
  out[12] = -fx / extent;
  out[13] = -fy / extent;
  out[14] = fz / 60.0f;
  out[15] = 1.0f;
}

void Lighting_RainMatrix(const float player[3], float out[16]) {
  std::memset(out, 0, 16 * sizeof(float));
  // The matrix is column-major: out[9] sends world z to clip y, and out[6] sends world y to depth.
  // With the player at height 10, a point at height 50 gets depth (10 - 50) / 40 = -1, the near
  // plane.
  out[0] = 1.0f / 24.0f;    // x across
  out[9] = 1.0f / 24.0f;    // z up the mask
  out[6] = -1.0f / 40.0f;   // higher is nearer
  out[12] = -player[0] / 24.0f;
  out[13] = -player[2] / 24.0f;
  out[14] = player[1] / 40.0f;
  out[15] = 1.0f;
}

void Lighting_LanternMatrix(const float light[3], const float target[3], float radius,
                            float out[16]) {
  float f[3] = {target[0] - light[0], target[1] - light[1], target[2] - light[2]};
  // If the target nearly coincides with the light, the camera looks straight down. A near-vertical
  // f would make f × up vanish, so s falls back to (1,0,0).
  if (Normalise(f) < 0.01f) {
    f[0] = 0.0f;
    f[1] = -1.0f;
    f[2] = 0.0f;
  }
  float s[3];
  if (std::sqrt(f[0] * f[0] + f[2] * f[2]) < 0.01f) {
    s[0] = 1.0f;
    s[1] = 0.0f;
    s[2] = 0.0f;
  } else {
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Cross(f, up, s);
    Normalise(s);
  }
  float u[3];
  Cross(s, f, u);
  // The camera's z axis is minus f, so the camera looks down minus z toward the target.
  const float back[3] = {-f[0], -f[1], -f[2]};
  float view[16];
  AxesView(s, u, back, light, view);
  const float focal = 0.7002076f;  // 110 degrees across
  // A square perspective with the near plane at 0.1 and the far plane at 2 * radius + 6, which is
  // 16 for radius 5.
  const float n = 0.1f, far_plane = 2.0f * radius + 6.0f;
  float proj[16] = {};
  proj[0] = focal;
  proj[5] = focal;
  proj[10] = (far_plane + n) / (n - far_plane);
  proj[11] = -1.0f;
  proj[14] = 2.0f * far_plane * n / (n - far_plane);
  Mul(proj, view, out);
}

std::int32_t Lighting_OrderLights(const FrameLighting& frame, const RenderSettings& live,
                                  std::vector<std::int32_t>& out) {
  out.clear();
  float eye[3];
  Renderer_MatrixEye(frame.view, eye);
  const float* v = frame.view;
  // The reference point lies 8 units along the view direction from the eye.
  const float front[3] = {eye[0] - 8.0f * v[2], eye[1] - 8.0f * v[6], eye[2] - 8.0f * v[10]};
  static std::vector<std::pair<float, std::int32_t>> order;
  order.clear();
  const auto count = static_cast<std::int32_t>(frame.lights.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const RenderLight& l = frame.lights[static_cast<std::size_t>(i)];
    const float dx = l.x - front[0], dy = l.y - front[1], dz = l.z - front[2];
    order.emplace_back(dx * dx + dy * dy + dz * dz, i);
  }
  // Pairs compare distance first and then index, so equal distances keep the list order.
  std::sort(order.begin(), order.end());
  std::int32_t casters = 0;
  if (live.lantern_shadows && frame.weather_set) {
    const auto reaches = [&](const std::pair<float, std::int32_t>& e) {
      const RenderLight& l = frame.lights[static_cast<std::size_t>(e.second)];
      const float dx = l.x - frame.player[0], dy = l.y - frame.player[1],
                  dz = l.z - frame.player[2];
      // For example, radius 5 with lantern_reach 5 gives a reach of 7; the light counts only if it
      // is within 7 units of the player and has a radius of at least 4.
      const float reach = l.radius * live.lantern_reach / 5.0f + 2.0f;
      return l.radius >= 4.0f && dx * dx + dy * dy + dz * dz <= reach * reach;
    };
    // The stable partition moves the reaching lights to the front without changing their distance
    // order; their count is the caster count.
    const auto mid = std::stable_partition(order.begin(), order.end(), reaches);
    casters = static_cast<std::int32_t>(mid - order.begin());
  }
  for (const auto& e : order) out.push_back(e.second);
  return casters;
}

void Renderer_PrepareLighting(const FrameRecording* previous, float factor) {
  GlRenderer& g = Renderer_Gl();
  LightingGl& l = Renderer_LightingGl();
  // 1: weather and mood move on for every picture.
  Renderer_AdvanceLighting(Renderer_State().current.generation, factor);
  const FrameLighting& frame = Renderer_FrameLighting();
  const RenderSettings& live = RenderSettings_Live();
  // 2, 3: is anything of the modern lighting to show?
  if (!frame.lights_set || Renderer_IsOriginalLook() || !AnyLitEffect(live)) {
    NotLit(l, g);
    return;
  }
  g.lighting_shows = true;
  // Reset for every picture; the passes below set them again.
  l.sun_rendered = false;
  l.lamp_layers = 0;

  // 4: the programs of the lit look, once.
  if (!l.programs_made) {
    // Called for its side effect of building the post programs; objects_made is raised by six for
    // them.
    Renderer_PostPrograms();
    l.objects_made += 6;
    gl::GenVertexArrays(1, &l.empty_vao);
    Count(l, l.empty_vao);
    l.programs_made = true;
  }

  // 5: the distance buffer that occlusion, depth of field and sun rays read.
  if (live.ao || live.dof_strength > 0.0f || live.god_rays > 0.0f) {
    EnsureDistanceTarget(l, g);
    g.distance_texture = l.distance;
  } else {
    if (g.distance_texture != 0) ColourOnly(g);
    g.distance_texture = 0;
  }

  float eye[3];
  Renderer_MatrixEye(frame.view, eye);
  // 6: sun shadow map.
  if (SunShadows(live)) RenderSunMap(l, live, frame, eye, previous, factor);
  // 7: rain mask: where the sky is open.
  const float rain = Renderer_RainLevel(), wet = Renderer_Wetness();
  // Without a mask drawn, the rain matrix is zeroed, so SetWorldUniforms uploads a zero matrix.
  if (frame.weather_set && !frame.indoors && (rain > 0.0f || wet > 0.0f)) {
    RenderRainMask(l, frame, previous, factor);
  } else {
    std::memset(l.rain_matrix, 0, sizeof l.rain_matrix);
  }
  // 8, 9: the world program's uniforms and the point lights.
  SetWorldUniforms(l, live, frame, eye);
  // Runs after SetWorldUniforms, because it rebinds the world program after any lantern passes and
  // overrides uLShadowN.
  SetPointLights(l, g.world, frame, live, previous, factor);
  // 10.
  gl::UseProgram(g.sprite.program);
}

}  // namespace hal::gs
