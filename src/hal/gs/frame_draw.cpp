/*
 * Replays one recorded frame through OpenGL. Renderer_DrawFrame builds a Replay over the current
 * recording, plus an optional previous recording and a blend factor for in-between pictures. Run
 * walks the records in order and switches between the sprite (2D) state and the world (3D) state
 * as each kind needs. Translucent map meshes are held back and drawn just before the next 2D draw,
 * game primitive or dust marker, or at the end of the frame, each with the view, fog and blend it
 * was recorded under. A static Persist keeps state from one frame to the next.
 */
#include "hal/gs/frame_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "hal/gs/gl_entry.h"
#include "hal/gs/lighting_setup.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/matrices.h"
#include "hal/gs/post_chain.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/weather.h"
#include "hal/gs/wind_dust.h"

namespace hal::gs {
namespace {

// Game primitives are drawn with this as their MVP and an x scale of 1.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A translucent map draw held back until the next 2D draw, game primitive or
// dust marker, with the state it was recorded in.
struct Deferred {
  // An index into the same recording's records, read back when the flush draws it.
  std::size_t record;
  std::int32_t polygon_offset;
  std::int32_t blend;
  float view[16];
  float x_scale;
  float fog[4];
  float fog_colour[3];
};

// Replay state that outlives a picture.
struct Persist {
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float x_scale = 1.0f;
  std::int32_t target_size = 0;
  std::int32_t copy_width = 0, copy_height = 0;
  std::vector<Deferred> deferred;
  VertexList<SpriteVertex> sprites;  // blended or widened 2D vertices
  CullCounters counters;
};

// One Persist for the whole process, made on the first call; every Replay shares it, so the last
// view and the texture sizes carry over between frames.
Persist& P() {
  static Persist p;
  return p;
}

class Replay {
 public:
  // Interpolation computes prev + factor·(cur − prev): 0 gives the previous picture and 1 the
  // current one. With a null previous recording, records are drawn as recorded.
  Replay(const FrameRecording* previous, float factor)
      : rec_(Renderer_State().current),
        prev_(previous),
        f_(factor),
        s_(Renderer_State()),
        g_(Renderer_Gl()),
        gl_(Renderer_FrameGl()),
        p_(P()) {}

  void Run();

 private:
  bool DistanceTargetInUse() const { return g_.distance_texture != 0 && !g_.in_texture_target; }
  bool ViewWritesDistance() const { return kind_ == kLightMap || kind_ == kLightModel; }
  bool ViewKindWritesDistance() const {
    return view_kind_ == kLightMap || view_kind_ == kLightModel;
  }

  // Two buffers also write attachment 1, the distance buffer; one buffer writes colour only.
  // Without a distance target this does nothing.
  void Attachments(bool both) {
    if (!DistanceTargetInUse()) return;
    static const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl::DrawBuffers(both ? 2 : 1, buffers);
  }

  void SetFogUniforms() {
    gl::Uniform4fv(g_.world.uFog, 1, g_.fog);
    gl::Uniform3fv(g_.world.uFogColor, 1, g_.fog_colour);
  }

  void Start3D(const float matrix[16], float x_scale, std::int32_t kind) {
    const WorldProgram& w = g_.world;
    kind_ = kind;
    Attachments(ViewWritesDistance());
    gl::UseProgram(w.program);
    // uKind 0 turns view lighting off when lighting is hidden or drawing goes into a texture
    // target.
    gl::Uniform1i(w.uKind, g_.lighting_shows && !g_.in_texture_target ? kind : 0);
    gl::UniformMatrix4fv(w.uMvp, 1, GL_FALSE, matrix);
    gl::Uniform1f(w.uXScale, x_scale);
    gl::Uniform1f(w.uAlphaRef, 0.5f);
    gl::Uniform1i(w.uCutout, 0);
    SetFogUniforms();
    gl::BindVertexArray(g_.world_vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, g_.world_vbo);
    gl_.Enable(GL_DEPTH_TEST);
    gl_.DepthFunc(GL_LEQUAL);
    gl_.DepthMask(GL_TRUE);
    in3d_ = true;
  }

  // Resets polygon offset, translucency and the world alpha threshold, then leaves the sprite
  // program, VAO and VBO bound. Run calls it first, so replay starts in the 2D state.
  void End3D() {
    gl_.Disable(GL_POLYGON_OFFSET_FILL);
    polygon_offset_ = 0;
    g_.translucent = false;
    Attachments(false);
    gl_.DepthMask(GL_TRUE);
    gl::UseProgram(g_.world.program);
    gl::Uniform1f(g_.world.uAlphaRef, 0.5f);
    gl_.Disable(GL_DEPTH_TEST);
    gl::UseProgram(g_.sprite.program);
    gl::BindVertexArray(g_.sprite_vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, g_.sprite_vbo);
    in3d_ = false;
  }

  // Depth writes off, alpha threshold 0.02, colour only; or back again.
  void Translucent(bool on) {
    g_.translucent = on;
    gl_.DepthMask(on ? GL_FALSE : GL_TRUE);
    // Outside 3D only the flag and the depth mask change; the world uniforms are left alone.
    if (!in3d_) return;
    gl::Uniform1f(g_.world.uAlphaRef, on ? 0.02f : 0.5f);
    Attachments(!on && ViewWritesDistance());
  }

  // Mode 0 is ordinary alpha blending, 1 is additive and 2 subtracts the source from the
  // destination. Any other mode leaves the current blend state.
  void ApplyBlend(std::int32_t mode) {
    switch (mode) {
      case 0:
        gl::BlendEquation(GL_FUNC_ADD);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case 1:
        gl::BlendEquation(GL_FUNC_ADD);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case 2:
        gl::BlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        gl_.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      default:
        break;
    }
  }

  // Example: 2 steps give factor 0.3 and units 4.0; 0 steps turn the offset off.
  void PolygonOffset(std::int32_t steps) {
    polygon_offset_ = steps;
    if (steps != 0) {
      gl_.Enable(GL_POLYGON_OFFSET_FILL);
      gl_.PolygonOffset(0.15f * static_cast<float>(steps), 2.0f * static_cast<float>(steps));
    } else {
      gl_.Disable(GL_POLYGON_OFFSET_FILL);
    }
  }

  // Back into the view's 3D state after a 2D draw or game primitives inside it.
  void Ensure3D() {
    // Restores the view that BeginView set, using its kind.
    if (!in3d_) Start3D(p_.view, p_.x_scale, view_kind_);
  }

  void DrawMeshPass(const DrawRecord& r, std::int32_t cutout) {
    gl::Uniform1i(g_.world.uCutout, cutout);
    gl_.DrawArrays(Renderer_GlPrimitive(r.primitive), 0, r.vertex_count);
  }

  // Kind 8 step 3: the mesh now, cut-out textures in two passes.
  void DrawMesh(const DrawRecord& r) {
    // Empty records are skipped before any GL state changes.
    if (r.vertex_count <= 0) return;
    const GlVertex3D* v = Renderer_PrepareVertices(&rec_, &r, prev_, f_);
    const auto texture = static_cast<GLuint>(r.texture);
    gl::ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, texture);
    // The shared white texture keeps its own wrap parameters.
    if (texture != s_.white_texture) {
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    gl::BufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(r.vertex_count) * static_cast<GLsizeiptr>(sizeof *v), v,
                   GL_STREAM_DRAW);
    // Translucent meshes, and meshes without a cutout texture, take one plain pass.
    if (g_.translucent || !Renderer_IsCutout(texture)) {
      DrawMeshPass(r, 0);
      return;
    }
    // Opaque where the texel is solid, then only the soft fringe, blended.
    DrawMeshPass(r, 1);
    // The fringe pass runs with depth writes off and threshold 0.02, so it leaves no depth or
    // distance behind; then the state and uCutout go back.
    Translucent(true);
    DrawMeshPass(r, 2);
    Translucent(false);
    gl::Uniform1i(g_.world.uCutout, 0);
  }

  // An empty box (lo above hi) is never culled. Otherwise the box is tested against the view, and
  // in lit map or model views with fog on, also against the fog's reach. Example: fog[2] 100 gives
  // a reach of 102, so a box whose nearest point is 103 away from the eye is culled.
  bool Culled(const DrawRecord& r) {
    if (Renderer_NoCull() || r.vertex_count <= 0) return false;
    float lo[3], hi[3];
    Renderer_DrawBounds(&r, prev_, lo, hi);
    if (lo[0] > hi[0]) return false;
    if (Renderer_BoxOutsideView(lo, hi, p_.view, p_.x_scale)) return true;
    if (g_.fog[3] > 0.5f && lights_ && ViewKindWritesDistance()) {
      float d2 = 0.0f;
      for (int i = 0; i < 3; ++i) {
        // On each axis the gap is 0 when the eye lies between lo and hi.
        const float d = std::max({lo[i] - eye_[i], 0.0f, eye_[i] - hi[i]});
        d2 += d * d;
      }
      const float reach = g_.fog[2] + 2.0f;
      if (d2 > reach * reach) return true;
    }
    return false;
  }

  void Draw3D(std::size_t index, const DrawRecord& r) {
    if (Culled(r)) {
      ++p_.counters.culled;
      return;
    }
    ++p_.counters.drawn;
    // A deferred mesh counts as drawn. Deferral happens only in map views, outside texture
    // targets, and only while QMR_NO_DEFER is unset.
    if (g_.translucent && view_kind_ == kLightMap && !g_.in_texture_target && !Renderer_NoDefer()) {
      Deferred d;
      d.record = index;
      d.polygon_offset = polygon_offset_;
      d.blend = blend_;
      std::memcpy(d.view, p_.view, sizeof d.view);
      d.x_scale = p_.x_scale;
      std::memcpy(d.fog, g_.fog, sizeof d.fog);
      std::memcpy(d.fog_colour, g_.fog_colour, sizeof d.fog_colour);
      p_.deferred.push_back(d);
      return;
    }
    Ensure3D();
    DrawMesh(r);
  }

  // Saves the live fog, then draws each held mesh with its own fog, view, blend and offset.
  // Afterwards it restores the frame's blend (when one was set) and the fog, and ends in the 2D
  // state.
  void FlushDeferred() {
    float fog[4], colour[3];
    std::memcpy(fog, g_.fog, sizeof fog);
    std::memcpy(colour, g_.fog_colour, sizeof colour);
    for (const Deferred& d : p_.deferred) {
      std::memcpy(g_.fog, d.fog, sizeof d.fog);
      std::memcpy(g_.fog_colour, d.fog_colour, sizeof d.fog_colour);
      Start3D(d.view, d.x_scale, kLightMap);
      if (d.blend >= 0) ApplyBlend(d.blend);
      PolygonOffset(d.polygon_offset);
      Translucent(true);
      DrawMesh(rec_.records[d.record]);
    }
    p_.deferred.clear();
    if (blend_ >= 0) ApplyBlend(blend_);
    Translucent(false);
    std::memcpy(g_.fog, fog, sizeof fog);
    std::memcpy(g_.fog_colour, colour, sizeof colour);
    End3D();
  }

  void Draw2D(const DrawRecord& r) {
    if (in3d_) End3D();
    const std::size_t first = r.first_vertex;
    const auto n = static_cast<std::size_t>(std::max(r.vertex_count, 0));
    // Records whose vertices fall outside the sprite array are skipped.
    if (n == 0 || first + n > rec_.sprite_vertices.size()) return;
    const SpriteVertex* v = rec_.sprite_vertices.data() + first;
    const float margin = s_.side_margin;
    const bool widen = margin > 0.0f && (r.flags & (kFlagFrameCopy | kFlagFullWidth));
    const SpriteVertex* pair = nullptr;
    // Pairing needs equal vertex counts and the pair's vertices in range. Position and colour are
    // blended; uv is not.
    if (prev_ && r.interpolate && r.paired_record >= 0 &&
        static_cast<std::size_t>(r.paired_record) < prev_->records.size()) {
      const DrawRecord& q = prev_->records[static_cast<std::size_t>(r.paired_record)];
      if (q.vertex_count == r.vertex_count &&
          q.first_vertex + n <= prev_->sprite_vertices.size())
        pair = prev_->sprite_vertices.data() + q.first_vertex;
    }
    if (pair || widen) {
      p_.sprites.assign(v, v + n);
      const float wide = s_.frame_game_width;
      const float right = static_cast<float>(s_.game_width) - 0.5f;
      for (std::size_t i = 0; i < n; ++i) {
        SpriteVertex& o = p_.sprites[i];
        if (pair) {
          const SpriteVertex& q = pair[i];
          o.x = q.x + f_ * (o.x - q.x);
          o.y = q.y + f_ * (o.y - q.y);
          o.r = q.r + f_ * (o.r - q.r);
          o.g = q.g + f_ * (o.g - q.g);
          o.b = q.b + f_ * (o.b - q.b);
          o.a = q.a + f_ * (o.a - q.a);
        }
        if (!widen) continue;
        const bool copy = r.flags & kFlagFrameCopy;
        // Example with game width 640, margin 80 and wide 800: u 0 becomes 0.1 and u 1 becomes
        // 0.9.
        if (copy) o.u = (static_cast<float>(s_.game_width) * o.u + margin) / wide;
        if (r.flags & kFlagFullWidth) {
          // Vertices on the left edge (x ≤ 0.5) move one margin left, those on the right edge move
          // one margin right, and interior ones stay. Frame copies shift u by the same share: x 0
          // becomes −80 and u 0.1 becomes 0.
          const float move = o.x <= 0.5f ? -margin : o.x >= right ? margin : 0.0f;
          o.x += move;
          if (copy) o.u += move / wide;
        }
      }
      v = p_.sprites.data();
    }
    const SpriteProgram& sp = g_.sprite;
    gl::ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(r.texture));
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(SpriteVertex)), v,
                   GL_STREAM_DRAW);
    // Each axis is inset by payload 4 or 5. When the inset crosses over, both ends collapse to the
    // centre: 0..1 inset 0.6 gives 0.5..0.5.
    const bool clamp = (r.flags & kFlagClamp) && g_.frame_made_height != s_.game_height;
    if (clamp) {
      float rect[4];
      for (int axis = 0; axis < 2; ++axis) {
        float lo = r.payload[axis] + r.payload[4 + axis];
        float hi = r.payload[2 + axis] - r.payload[4 + axis];
        if (lo > hi) lo = hi = (r.payload[axis] + r.payload[2 + axis]) * 0.5f;
        rect[axis] = lo;
        rect[2 + axis] = hi;
      }
      gl::Uniform4f(sp.uUvRect, rect[0], rect[1], rect[2], rect[3]);
    }
    const bool depth = r.flags & kFlagSpriteDepth;
    if (depth) {
      gl_.Enable(GL_DEPTH_TEST);
      gl_.DepthFunc(GL_LEQUAL);
      gl_.DepthMask(GL_TRUE);
      // The low 24 bits are inverted: 0 maps to depth 1.0 and 0xFFFFFF to 0.0.
      gl::Uniform1f(sp.uDepth,
                    static_cast<float>(~r.sprite_depth & 0xffffffu) / 16777215.0f);
    }
    gl_.DrawArrays(Renderer_GlPrimitive(r.primitive), 0, static_cast<GLsizei>(n));
    if (depth) gl_.Disable(GL_DEPTH_TEST);
    // Puts back the unbounded rectangle so later sprites are not clamped.
    if (clamp) gl::Uniform4f(sp.uUvRect, -1e9f, -1e9f, 1e9f, 1e9f);
  }

  void DrawGsPrims(const DrawRecord& r) {
    if (in3d_) End3D();
    if (r.vertex_count <= 0 ||
        r.first_vertex + static_cast<std::size_t>(r.vertex_count) > rec_.vertices.size())
      return;
    const GlVertex3D* v = Renderer_PrepareVertices(&rec_, &r, prev_, f_);
    const float fog_on = g_.fog[3];
    // Fog is off only while Start3D uploads its uniforms, then switched back on. The primitives
    // are drawn translucent with edge clamping and end in the 2D state.
    g_.fog[3] = 0.0f;
    Start3D(kIdentity, 1.0f, kLightNone);
    g_.fog[3] = fog_on;
    Translucent(true);
    gl::ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(r.texture));
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::BufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(r.vertex_count) * static_cast<GLsizeiptr>(sizeof *v), v,
                   GL_STREAM_DRAW);
    gl_.DrawArrays(Renderer_GlPrimitive(r.primitive), 0, r.vertex_count);
    End3D();
  }

  void BeginView(const DrawRecord& r) {
    std::copy(r.payload, r.payload + 16, p_.view);
    // A paired previous view alone is enough to blend the matrix element by element. Example x
    // scale: 640 / 800 = 0.8; inside a texture target it is 1.
    if (prev_ && r.paired_record >= 0 &&
        static_cast<std::size_t>(r.paired_record) < prev_->records.size()) {
      const DrawRecord& q = prev_->records[static_cast<std::size_t>(r.paired_record)];
      for (int i = 0; i < 16; ++i) p_.view[i] = q.payload[i] + f_ * (r.payload[i] - q.payload[i]);
    }
    p_.x_scale = g_.in_texture_target ? 1.0f : static_cast<float>(s_.game_width) / s_.frame_game_width;
    view_kind_ = r.argument;
    Start3D(p_.view, p_.x_scale, r.argument);
  }

  void Clear(const DrawRecord& r, bool depth) {
    // Colour is cleared on attachment 0 only. Afterwards depth writes and attachments are set back
    // to match the translucency and view now in force.
    Attachments(false);
    gl_.ClearColor(r.payload[0], r.payload[1], r.payload[2], r.payload[3]);
    if (depth) gl_.DepthMask(GL_TRUE);
    gl_.Clear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0));
    if (depth && DistanceTargetInUse()) {
      // Nothing drawn yet: the distance buffer reads "far" (the sky writes none).
      Attachments(true);
      const float far_away[4] = {1e9f, 1e9f, 1e9f, 1.0f};
      gl::ClearBufferfv(GL_COLOR, 1, far_away);
    }
    if (depth) gl_.DepthMask(g_.translucent ? GL_FALSE : GL_TRUE);
    Attachments(in3d_ && !g_.translucent && ViewWritesDistance());
  }

  void FrameCopy() {
    const GLuint texture = s_.frame_copy_texture;
    if (texture == 0) return;
    const std::int32_t w = g_.frame_made_width, h = g_.frame_made_height;
    gl::ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, texture);
    // The copy texture is reallocated only when the made frame size changes.
    if (p_.copy_width != w || p_.copy_height != h) {
      gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
      p_.copy_width = w;
      p_.copy_height = h;
    }
    gl_.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
  }

  void BeginTarget(std::int32_t side) {
    if (in3d_) End3D();
    const GLuint texture = s_.target_texture;
    // With no target objects, or a side of 0 or less, the call only ends 3D. Texture and depth
    // storage are reallocated only when the side changes.
    if (g_.target_fbo == 0 || texture == 0 || side <= 0) return;
    if (side != p_.target_size) {
      gl::ActiveTexture(GL_TEXTURE0);
      gl_.BindTexture(GL_TEXTURE_2D, texture);
      gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      gl::BindRenderbuffer(GL_RENDERBUFFER, g_.target_depth);
      gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, side, side);
      gl::BindFramebuffer(GL_FRAMEBUFFER, g_.target_fbo);
      gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  g_.target_depth);
      p_.target_size = side;
    }
    gl::BindFramebuffer(GL_FRAMEBUFFER, g_.target_fbo);
    gl_.Viewport(0, 0, side, side);
    gl_.DepthMask(GL_TRUE);
    gl_.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_.Disable(GL_BLEND);
    // Fog stays off and blending stays disabled until EndTarget puts them back.
    saved_fog_on_ = g_.fog[3];
    g_.fog[3] = 0.0f;
    g_.in_texture_target = true;
  }

  void EndTarget() {
    // Does nothing when no target is active.
    if (!g_.in_texture_target) return;
    if (in3d_) End3D();
    g_.fog[3] = saved_fog_on_;
    gl_.Enable(GL_BLEND);
    gl::BindFramebuffer(GL_FRAMEBUFFER, g_.frame_fbo);
    gl_.Viewport(0, 0, g_.frame_made_width, g_.frame_made_height);
    g_.in_texture_target = false;
  }

  void DustMarker() {
    if (!g_.lighting_shows || g_.in_texture_target) return;
    if (in3d_) End3D();
    // Dust is drawn only when the dust setting is above 0 and weather is set. Weather and
    // post-processing always follow, and End3D then returns to the 2D state.
    if (RenderSettings_Live().dust > 0.0f && Renderer_FrameLighting().weather_set)
      Renderer_DrawDust(prev_, f_);
    Renderer_DrawWeather(prev_, f_);
    Renderer_PostProcess();
    End3D();
  }

  const FrameRecording& rec_;
  const FrameRecording* prev_;
  float f_;
  RendererState& s_;
  GlRenderer& g_;
  FrameGl& gl_;
  Persist& p_;
  // Set from the frame's lighting at the start of Run; eye_ is read only when lights_ is true.
  bool lights_ = false;
  float eye_[3] = {};
  std::int32_t kind_ = kLightNone;       // of the 3D state now active
  std::int32_t view_kind_ = kLightNone;  // of the current view
  // −1 until a blend record arrives; the flush restores a mode only once one is set.
  std::int32_t blend_ = -1;
  std::int32_t polygon_offset_ = 0;
  bool in3d_ = false;
  // The fog on-value in force before BeginTarget turned fog off.
  float saved_fog_on_ = 0.0f;
};

void Replay::Run() {
  // 1, 2: the camera of this frame, then the lighting set-up.
  const FrameLighting& frame = Renderer_FrameLighting();
  lights_ = frame.lights_set;
  if (lights_) Renderer_MatrixEye(frame.view, eye_);
  Renderer_PrepareLighting(prev_, f_);

  // 3: the frame framebuffer, 2D state.
  g_.in_texture_target = false;
  gl::BindFramebuffer(GL_FRAMEBUFFER, g_.frame_fbo);
  gl_.Viewport(0, 0, g_.frame_made_width, g_.frame_made_height);
  End3D();
  const SpriteProgram& sp = g_.sprite;
  gl::Uniform2f(sp.uScreen, s_.frame_game_width, static_cast<float>(s_.game_height));
  gl::Uniform1f(sp.uXoff, s_.side_margin);
  gl::Uniform4f(sp.uUvRect, -1e9f, -1e9f, 1e9f, 1e9f);
  gl_.LineWidth(static_cast<float>(g_.frame_made_height) / static_cast<float>(s_.game_height));
  p_.deferred.clear();

  for (std::size_t i = 0; i < rec_.records.size(); ++i) {
    const DrawRecord& r = rec_.records[i];
    // The flush waits while a texture target is active.
    if ((r.kind == kDraw2D || r.kind == kDrawGsPrim || r.kind == kDrawDustMarker) &&
        !g_.in_texture_target && !p_.deferred.empty())
      FlushDeferred();
    switch (r.kind) {
      case kDrawFrameClear:
        Clear(r, true);
        break;
      case kDrawColourClear:
        Clear(r, false);
        break;
      case kDrawBlend:
        ApplyBlend(r.argument);
        blend_ = r.argument;
        break;
      case kDrawAlphaRef:
        gl::UseProgram(sp.program);
        // Example: an argument of 64 gives a threshold of 0.5. The sprite program is made current
        // to set it, and the world program is made current again when in 3D.
        gl::Uniform1f(sp.uAlphaRef, static_cast<float>(r.argument) / 128.0f);
        if (in3d_) gl::UseProgram(g_.world.program);
        break;
      case kDraw2D:
        Draw2D(r);
        break;
      case kDrawGsPrim:
        DrawGsPrims(r);
        break;
      case kDrawBeginView:
        BeginView(r);
        break;
      case kDrawEndView:
        End3D();
        view_kind_ = kLightNone;
        break;
      case kDraw3D:
        Draw3D(i, r);
        break;
      case kDrawFog:
        std::copy(r.payload, r.payload + 4, g_.fog);
        std::copy(r.payload + 4, r.payload + 7, g_.fog_colour);
        if (in3d_) SetFogUniforms();
        break;
      case kDrawPolygonOffset:
        PolygonOffset(r.argument);
        break;
      case kDrawTranslucent:
        Translucent(r.argument != 0);
        break;
      case kDrawFrameCopy:
        FrameCopy();
        break;
      case kDrawBeginTarget:
        BeginTarget(r.argument);
        break;
      case kDrawEndTarget:
        EndTarget();
        break;
      case kDrawDustMarker:
        DustMarker();
        break;
      default:
        break;
    }
  }
  // Meshes still held inside an open texture target are dropped undrawn.
  if (!p_.deferred.empty() && !g_.in_texture_target) FlushDeferred();
  p_.deferred.clear();
  End3D();
}

}  // namespace

FrameGl& Renderer_FrameGl() {
  static FrameGl table;
  return table;
}

CullCounters& Renderer_CullCounters() { return P().counters; }

// QMR_NO_DEFER and QMR_TRACE_CULL, each read at its first use.
namespace {
// Empty until first read; FrameDraw_ResetSwitches empties them so the environment is read again.
std::optional<bool> g_no_defer, g_trace_cull;
}  // namespace

bool Renderer_NoDefer() {
  if (!g_no_defer) g_no_defer = std::getenv("QMR_NO_DEFER") != nullptr;
  return *g_no_defer;
}

void FrameDraw_ResetSwitches() {
  g_no_defer.reset();
  g_trace_cull.reset();
}

void Renderer_TraceCull(std::int32_t frame_number) {
  if (!g_trace_cull) g_trace_cull = std::getenv("QMR_TRACE_CULL") != nullptr;
  const bool trace = *g_trace_cull;
  CullCounters& c = P().counters;
  // Prints only when QMR_TRACE_CULL is set and some mesh was counted; the counters are reset on
  // every call.
  if (trace && c.drawn + c.culled > 0) {
    std::printf("[cull] frame %d: %d meshes drawn, %d culled\n", frame_number, c.drawn, c.culled);
    std::fflush(stdout);
  }
  c = CullCounters{};
}

void Renderer_DrawFrame(const FrameRecording* previous, float factor) {
  // Nothing is drawn until the GL side reports ready.
  if (!Renderer_Gl().ready) return;
  Replay(previous, factor).Run();
}

}  // namespace hal::gs
