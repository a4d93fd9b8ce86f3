#pragma once
// Shared set-up of the GL tests of the lighting, post-processing and frame
// drawing: a real OpenGL 3.3 context (Mesa's software renderer under Xvfb in
// the test command) and small read-back helpers.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hal/gs/gl_entry.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "support/capture.h"
#include "support/display.h"

// The driver's start-up allocations are not ours to check.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace hal::gs::test {

// A uniform's value, read back element by element so that it can be put back.
struct UniformValue {
  GLint location = -1;
  GLenum type = 0;
  std::array<float, 16> f{};
  GLint i = 0;
};

// Every active uniform of `program` as it is now.
inline std::vector<UniformValue> SaveUniforms(GLuint program) {
  auto active = reinterpret_cast<PFNGLGETACTIVEUNIFORMPROC>(SDL_GL_GetProcAddress("glGetActiveUniform"));
  auto getf = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(SDL_GL_GetProcAddress("glGetUniformfv"));
  auto geti = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
  std::vector<UniformValue> out;
  GLint count = 0;
  gl::GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint u = 0; u < count; ++u) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    active(program, static_cast<GLuint>(u), sizeof name, nullptr, &size, &type, name);
    std::string base = name;
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
    for (GLint e = 0; e < size; ++e) {
      const std::string element = size > 1 ? base + "[" + std::to_string(e) + "]" : base;
      UniformValue v;
      v.location = gl::GetUniformLocation(program, element.c_str());
      v.type = type;
      if (v.location < 0) continue;
      const bool floats = type == GL_FLOAT || type == GL_FLOAT_VEC2 || type == GL_FLOAT_VEC3 ||
                          type == GL_FLOAT_VEC4 || type == GL_FLOAT_MAT4;
      if (floats) {
        getf(program, v.location, v.f.data());
      } else {
        geti(program, v.location, &v.i);
      }
      out.push_back(v);
    }
  }
  return out;
}

// Writes values saved by SaveUniforms back into `program` (made current).
inline void LoadUniforms(GLuint program, const std::vector<UniformValue>& values) {
  gl::UseProgram(program);
  for (const UniformValue& v : values) {
    switch (v.type) {
      case GL_FLOAT: gl::Uniform1f(v.location, v.f[0]); break;
      case GL_FLOAT_VEC2: gl::Uniform2f(v.location, v.f[0], v.f[1]); break;
      case GL_FLOAT_VEC3: gl::Uniform3f(v.location, v.f[0], v.f[1], v.f[2]); break;
      case GL_FLOAT_VEC4: gl::Uniform4f(v.location, v.f[0], v.f[1], v.f[2], v.f[3]); break;
      case GL_FLOAT_MAT4: gl::UniformMatrix4fv(v.location, 1, GL_FALSE, v.f.data()); break;
      default: gl::Uniform1i(v.location, v.i); break;
    }
  }
}

// The uniforms of the 2D and world programs as Renderer_Init left them.
inline std::vector<UniformValue>& StartUniforms(bool world) {
  static std::vector<UniformValue> sprite, world_program;
  return world ? world_program : sprite;
}

// The GL state Renderer_Init leaves, which every case starts from: the frame
// framebuffer bound with its colour attachment drawn and read, the viewport
// over the window, no texture bound but the shadow placeholder on unit 1,
// the 2D program with its vertex array and buffer, blending on (normal), no
// depth test, polygon offset, scissor or culling, opaque black to clear.
inline void ResetGl() {
  const GlRenderer& g = Renderer_Gl();
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  static const GLenum first = GL_COLOR_ATTACHMENT0;
  gl::DrawBuffers(1, &first);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(Renderer_GetWindow(), &w, &h);
  glViewport(0, 0, w, h);
  for (GLenum unit = 0; unit < 8; ++unit) {
    gl::ActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, unit == 1 ? g.shadow_placeholder : 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
  gl::ActiveTexture(GL_TEXTURE0);
  LoadUniforms(g.world.program, StartUniforms(true));
  LoadUniforms(g.sprite.program, StartUniforms(false));
  gl::BindVertexArray(g.sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.sprite_vbo);
  gl::UseProgram(g.sprite.program);
  for (GLenum cap : {GL_DEPTH_TEST, GL_POLYGON_OFFSET_FILL, GL_SCISSOR_TEST, GL_CULL_FACE})
    glDisable(cap);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  gl::BlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// What Renderer_Init made, kept for the whole test program: a program that
// puts the renderer aside between cases (see ParkGl) takes it back from here.
struct GlSession {
  bool started = false;
  GlRenderer gl;  // as Renderer_Init left it
  SDL_Window* window = nullptr;
  void* context = nullptr;
  TextureBackend* backend = nullptr;
  std::uint32_t white_texture = 0;
};
inline GlSession& Session() {
  static GlSession session;
  return session;
}

// The renderer starts once for the whole test program, as it does in the
// program (a second Renderer_Init would open a second window and context
// beside the first, while the objects the renderer keeps belong to the
// first); every case then starts from the state Renderer_Init leaves.
// Callers skip first when there is no display (QMR_SKIP_WITHOUT_DISPLAY).
inline void StartGl() {
  GlSession& session = Session();
  if (!session.started) {
    {
      qmr::test::CaptureOutput quiet;
      if (__lsan_disable) __lsan_disable();
      Renderer_Init(640, 448, "Quillmoor [native]");
      if (__lsan_enable) __lsan_enable();
    }
    RendererState& s = Renderer_State();
    session = {true, Renderer_Gl(), s.window, s.gl_context, Renderer_TextureBackend(), s.white_texture};
    StartUniforms(true) = SaveUniforms(Renderer_Gl().world.program);
    StartUniforms(false) = SaveUniforms(Renderer_Gl().sprite.program);
  } else {
    RendererState& s = Renderer_State();
    Renderer_Gl().ready = true;
    s.window = session.window;
    s.gl_context = session.context;
    s.white_texture = session.white_texture;
    Renderer_SetTextureBackend(session.backend);
  }
  ResetGl();
}

// Puts the started renderer aside after a case: the GL objects and fields a
// case may have changed go back to what Renderer_Init left (objects the case
// made are forgotten), the frame textures to the game's size, and the
// renderer looks as before any start (no window, no context, names from the
// counting backend) until the next StartGl, so that cases without a window
// run as they would in a process of their own.
inline void ParkGl() {
  GlSession& session = Session();
  if (!session.started || !Renderer_Gl().ready) return;
  GlRenderer& g = Renderer_Gl();
  g = session.gl;
  glBindTexture(GL_TEXTURE_2D, g.frame_colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g.frame_made_width, g.frame_made_height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, g.frame_depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, g.frame_made_width, g.frame_made_height, 0,
               GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  ResetGl();
  g.ready = false;
  RendererState& s = Renderer_State();
  s.window = nullptr;
  s.gl_context = nullptr;
  Renderer_SetTextureBackend(nullptr);
}

// Pixel (x, y) of the framebuffer bound for reading, y from the bottom.
inline std::array<int, 4> ReadPixel(int x, int y) {
  std::uint8_t p[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// Pixel of the frame framebuffer's colour.
inline std::array<int, 4> FramePixel(int x, int y) {
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, Renderer_Gl().frame_fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  return ReadPixel(x, y);
}

// Only the tests read uniforms back.
inline void UniformFloats(std::uint32_t program, std::int32_t location, float* out) {
  auto get = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(SDL_GL_GetProcAddress("glGetUniformfv"));
  get(program, location, out);
}

inline std::int32_t UniformInt(std::uint32_t program, std::int32_t location) {
  auto get = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
  GLint v = -1;
  get(program, location, &v);
  return v;
}

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A perspective projection (90 degrees, square), column-major.
inline std::array<float, 16> Perspective(float near_plane = 0.1f, float far_plane = 100.0f) {
  std::array<float, 16> p{};
  p[0] = 1.0f;
  p[5] = 1.0f;
  p[10] = (far_plane + near_plane) / (near_plane - far_plane);
  p[11] = -1.0f;
  p[14] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
  return p;
}

// A camera at `eye` looking down -z (no turn).
inline std::array<float, 16> ViewAt(float x, float y, float z) {
  std::array<float, 16> v{};
  for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = kIdentity[i];
  v[12] = -x;
  v[13] = -y;
  v[14] = -z;
  return v;
}

}  // namespace hal::gs::test
