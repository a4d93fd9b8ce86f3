/*
 * Sets up SDL video, an OpenGL 3.3 core context and the GL objects each frame uses, all kept in
 * the single GlRenderer reached through Renderer_Gl. Renderer_Init must run first. It installs
 * GlTextureBackend as the texture backend, builds the 2D and world programs with their vertex
 * arrays, the frame framebuffer and the shadow placeholder, and leaves the 2D program bound with
 * normal blending. Drawing code then switches between Renderer_UseWorldProgram and
 * Renderer_UseSpriteProgram, which also turn depth testing and the second colour output on and
 * off. Renderer_ReadFrame copies the last finished frame and scales it to the game size through a
 * scratch framebuffer when the sizes differ.
 */
#include "hal/gs/renderer.h"

#include <SDL2/SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/video_settings.h"

namespace hal::gs {
namespace {

// Acts on whatever texture is bound to target at the time: bilinear filtering with edges clamped,
// so sampling near a border does not wrap to the other side.
void LinearClamped(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Each new texture is made on unit 0 and left bound there, so the caller's next glTexImage2D or
// glTexParameteri acts on it.
GLuint NewTexture() {
  GLuint name = 0;
  gl::ActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  LinearClamped(GL_TEXTURE_2D);
  return name;
}

// Textures through OpenGL, installed by Renderer_Init.
class GlTextureBackend final : public TextureBackend {
 public:
  std::uint32_t CreateRgba(const std::uint8_t* rgba, std::int32_t width,
                           std::int32_t height) override {
    const GLuint name = NewTexture();
    // Rows of rgba are taken as tightly packed. A null rgba, as CreateTarget passes, only
    // allocates storage of that size.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return name;
  }

  std::uint32_t CreateCompressed(std::int32_t format, const MipLevel* levels,
                                 std::int32_t count) override {
    // Returns 0, meaning no texture, when S3TC is missing, levels is null or count is not
    // positive; no GL object is made in those cases.
    if (!Renderer_HasS3tc() || !levels || count <= 0) return 0;
    // Format 0 and 1 pick the first two; any other value, negative ones included, takes the last.
    const GLenum internal = format == 0   ? 0x83F1   // COMPRESSED_RGBA_S3TC_DXT1
                            : format == 1 ? 0x83F2   // DXT3
                                          : 0x83F3;  // DXT5
    const GLuint name = NewTexture();
    for (std::int32_t i = 0; i < count; ++i) {
      const MipLevel& l = levels[i];
      // A level too large for GLsizei is skipped, and the loop goes on to the later levels.
      if (l.size > static_cast<std::size_t>(INT_MAX)) continue;
      gl::CompressedTexImage2D(GL_TEXTURE_2D, i, internal, l.width, l.height, 0,
                               static_cast<GLsizei>(l.size), l.data);
    }
    // The max level is count - 1, so sampling stays within the uploaded levels: count 4 gives
    // levels 0 to 3 with trilinear filtering, while count 1 stays plain linear because there is no
    // mip chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, count - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    count == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    return name;
  }

  std::uint32_t CreateTarget(std::int32_t width, std::int32_t height) override {
    return CreateRgba(nullptr, width, height);
  }

  std::uint32_t CreateFrameCopy() override { return NewTexture(); }

  // The framebuffer and depth renderbuffer names go into the shared GlRenderer; only the texture
  // name is returned to the caller.
  std::uint32_t CreateTextureTarget() override {
    GlRenderer& g = Renderer_Gl();
    const GLuint texture = NewTexture();
    gl::GenFramebuffers(1, &g.target_fbo);
    gl::GenRenderbuffers(1, &g.target_depth);
    return texture;
  }

  // Takes any name returned by the Create methods; GL silently ignores 0.
  void Delete(std::uint32_t name) override { glDeleteTextures(1, &name); }
};

// One backend for the process, made on the first call and installed by Renderer_Init.
GlTextureBackend& Backend() {
  static GlTextureBackend backend;
  return backend;
}

// Prints to stderr, shows an error box (parented to window when there is one) and exits with
// status 1. It never returns, so callers need no failure path.
[[noreturn]] void NoOpenGl(SDL_Window* window) {
  std::fprintf(stderr, "[gs] no OpenGL 3.3: %s\n", SDL_GetError());
  // Fails quietly where no box can be shown (no display).
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quillmoor",
                           "This needs a graphics driver with OpenGL 3.3.", window);
  std::exit(1);
}

// Attributes 0, 1 and 2 match the shaders' position, texture-coordinate and colour locations.
// World vertices need three floats at 0, two at 12 and four at 20; sprite vertices need two at 0,
// two at 8 and four at 16. Both the array and the buffer are left bound.
void VertexArray(GLuint* vao, GLuint* vbo, bool world) {
  gl::GenVertexArrays(1, vao);
  gl::GenBuffers(1, vbo);
  gl::BindVertexArray(*vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, *vbo);
  for (GLuint i = 0; i < 3; ++i) gl::EnableVertexAttribArray(i);
  if (world) {
    const GLsizei stride = sizeof(GlVertex3D);
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
    gl::VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(20));
  } else {
    const GLsizei stride = sizeof(SpriteVertex);
    gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8));
    gl::VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
  }
}

// The depth texture uses 24 bits and nearest filtering, so later passes read exact depths without
// blending neighbours. The recorded size is what Renderer_ReadFrame and Renderer_ReadFrameRgb
// treat as the frame's size.
void MakeFrameFramebuffer(GlRenderer& g, std::int32_t width, std::int32_t height) {
  g.frame_colour = Renderer_CreateTargetTexture(width, height);
  glGenTextures(1, &g.frame_depth);
  glBindTexture(GL_TEXTURE_2D, g.frame_depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl::GenFramebuffers(1, &g.frame_fbo);
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.frame_colour, 0);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g.frame_depth, 0);
  // An incomplete framebuffer is reported on stderr and setup continues.
  if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    std::fprintf(stderr, "[GS] framebuffer incomplete\n");
  g.frame_made_width = width;
  g.frame_made_height = height;
}

// Unit 1 holds a far-depth comparison texture until a real sun shadow map
// exists, so the world program's shadow sampler is always valid.
void MakeShadowPlaceholder(GlRenderer& g) {
  // With every bit set the packed depth reads as 1.0, so a LEQUAL comparison of any fragment depth
  // up to 1 passes and SunShadow finds no shadow.
  const GLuint far_depth = 0xffffffffu;
  gl::ActiveTexture(GL_TEXTURE1);
  glGenTextures(1, &g.shadow_placeholder);
  glBindTexture(GL_TEXTURE_2D, g.shadow_placeholder);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, &far_depth);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Back to unit 0, which every other texture call in this file assumes.
  gl::ActiveTexture(GL_TEXTURE0);
}

}  // namespace

// All GL-side state of the renderer is shared through this one object.
GlRenderer& Renderer_Gl() {
  static GlRenderer g;  // trivially destroyed: no GL call at exit
  return g;
}

void Renderer_Init(std::int32_t game_width, std::int32_t game_height, const char* title) {
  GlRenderer& g = Renderer_Gl();
  RendererState& s = Renderer_State();
  // 1, 2: game size, video, a 3.3 core context with depth.
  Renderer_SetGameSize(game_width, game_height);
  // Before a window exists, the failure box has no parent.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoOpenGl(nullptr);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  // 3, 4: the window, twice the game's width, 4:3; then the context.
  s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              2 * game_width, 3 * game_width / 2,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  // The window is sized from the width alone: a game width of 320 gives 640x480, whatever the game
  // height.
  if (!s.window) NoOpenGl(nullptr);
  s.gl_context = SDL_GL_CreateContext(s.window);
  // GL entry points load only after the context exists. ready is set only when both have
  // succeeded, and ReadFrame and ReadFrameRgb check it.
  if (!s.gl_context || !GlLoader_Load()) NoOpenGl(s.window);
  g.ready = true;
  Renderer_SetTextureBackend(&Backend());

  // 5: the settings current now (QMR_VIDEO comes later, from the start-up).
  VideoSettings v;
  // The current video settings are applied before any program or framebuffer is made.
  Renderer_GetVideo(&v);
  Renderer_ApplyVideo(&v);

  // 6, 7: the 2D program and its vertex array.
  g.sprite = Renderer_BuildSpriteProgram(game_width, game_height);
  // Built after the 2D program so that the array is ready when the program is bound below.
  VertexArray(&g.sprite_vao, &g.sprite_vbo, false);

  // 8, 9: the white texture and the frame framebuffer.
  Renderer_MakeWhiteTexture();
  MakeFrameFramebuffer(g, game_width, game_height);

  // 10 to 12: the world program, the shadow placeholder, its vertex array.
  g.world = Renderer_BuildWorldProgram();
  // Uses unit 1, the unit Renderer_BuildWorldProgram gives the world program's uShadow sampler.
  MakeShadowPlaceholder(g);
  VertexArray(&g.world_vao, &g.world_vbo, true);

  // 13, 14: 2D state, normal blending, opaque black.
  gl::BindVertexArray(g.sprite_vao);
  // The world vertex-array setup left its own array and buffer bound, so the 2D ones are rebound
  // here and the first 2D draw needs no switch.
  gl::BindBuffer(GL_ARRAY_BUFFER, g.sprite_vbo);
  gl::UseProgram(g.sprite.program);
  glEnable(GL_BLEND);
  gl::BlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

  std::printf("[GS] init %dx%d\n", game_width, game_height);
  std::fflush(stdout);
}

// Copies the game-sized frame. Negative dimensions count as 0, so for example -5 by 240 gives 0
// bytes.
void Renderer_ReadFrame(std::vector<std::uint8_t>& out) {
  const RendererState& s = Renderer_State();
  GlRenderer& g = Renderer_Gl();
  const std::size_t bytes = static_cast<std::size_t>(s.game_width > 0 ? s.game_width : 0) *
                            static_cast<std::size_t>(s.game_height > 0 ? s.game_height : 0) * 4;
  // out is sized before any check, so callers always get width * height * 4 bytes. Bytes that
  // resize adds are zero, while bytes already there keep their old values when nothing is read.
  out.resize(bytes);
  if (!g.ready || g.last_fbo == 0 || bytes == 0) return;

  GLint bound = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
  GLuint source = g.last_fbo;
  // When the frame was made at another size, it is first blitted with linear filtering into a
  // game-sized scratch. For example, a 1280x960 frame becomes 320x240, a quarter in each
  // direction.
  if (g.frame_made_width != s.game_width || g.frame_made_height != s.game_height) {
    // The scratch framebuffer and texture are made on first need and kept in GlRenderer.
    if (g.read_fbo == 0) {
      g.read_texture = Renderer_CreateTargetTexture(s.game_width, s.game_height);
      gl::GenFramebuffers(1, &g.read_fbo);
      gl::BindFramebuffer(GL_FRAMEBUFFER, g.read_fbo);
      gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               g.read_texture, 0);
    }
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, g.last_fbo);
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.read_fbo);
    gl::BlitFramebuffer(0, 0, g.frame_made_width, g.frame_made_height, 0, 0, s.game_width,
                        s.game_height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    source = g.read_fbo;
  }
  // Reads from either the last frame itself or the scaled scratch, from its first colour
  // attachment, with rows packed tightly.
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.game_width, s.game_height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // The earlier read binding is restored as GL_FRAMEBUFFER, which binds it for both reading and
  // drawing.
  gl::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
}

void Renderer_SetBlendMode(std::int32_t mode) {
  switch (mode) {
    case 0:
      gl::BlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case 1:
      gl::BlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case 2:
      // Reverse subtract gives destination minus source times its alpha.
      gl::BlendEquation(GL_FUNC_REVERSE_SUBTRACT);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    default:
      break;
  }
}

void Renderer_UseWorldProgram(const float matrix[16], float x_scale, std::int32_t lighting_kind) {
  GlRenderer& g = Renderer_Gl();
  // Map and model draws also write the distance to the second colour attachment; other kinds write
  // only the first.
  const bool distance = lighting_kind == kLightMap || lighting_kind == kLightModel;
  // Draw buffers change only when a distance target exists this frame and drawing is not into the
  // texture target.
  if (g.distance_texture != 0 && !g.in_texture_target) {
    static const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl::DrawBuffers(distance ? 2 : 1, both);
  }
  const WorldProgram& w = g.world;
  gl::UseProgram(w.program);
  // Outside frames where the lighting shows, or inside the texture target, kind 0 turns off every
  // kind-specific effect in the world fragment shader.
  gl::Uniform1i(w.uKind, g.lighting_shows && !g.in_texture_target ? lighting_kind : 0);
  gl::UniformMatrix4fv(w.uMvp, 1, GL_FALSE, matrix);
  gl::Uniform1f(w.uXScale, x_scale);
  // The alpha reference goes back to 0.5 on every switch.
  gl::Uniform1f(w.uAlphaRef, 0.5f);
  gl::Uniform4fv(w.uFog, 1, g.fog);
  gl::Uniform3fv(w.uFogColor, 1, g.fog_colour);
  gl::BindVertexArray(g.world_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.world_vbo);
  glEnable(GL_DEPTH_TEST);
  // With LEQUAL, geometry drawn again at an equal depth still passes.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
}

// Undoes what world drawing may have changed: polygon offset, the translucent flag, the second
// draw buffer and a changed alpha reference.
void Renderer_UseSpriteProgram() {
  GlRenderer& g = Renderer_Gl();
  glDisable(GL_POLYGON_OFFSET_FILL);
  g.translucent = false;
  if (g.distance_texture != 0 && !g.in_texture_target) {
    static const GLenum first = GL_COLOR_ATTACHMENT0;
    gl::DrawBuffers(1, &first);
  }
  glDepthMask(GL_TRUE);
  // A uniform can only be set on the program that is in use, so the world program is bound just
  // long enough to reset its alpha reference before the 2D one.
  gl::UseProgram(g.world.program);
  gl::Uniform1f(g.world.uAlphaRef, 0.5f);
  glDisable(GL_DEPTH_TEST);
  gl::UseProgram(g.sprite.program);
  gl::BindVertexArray(g.sprite_vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.sprite_vbo);
}

// The first call, with *framebuffer 0, makes both names. Every call reallocates the texture at
// width by height with undefined contents, so a resize is just another call. The texture is left
// bound on unit 0 and the framebuffer bound for drawing.
void Renderer_EnsureTarget(std::uint32_t* framebuffer, std::uint32_t* texture, std::int32_t width,
                           std::int32_t height) {
  if (*framebuffer == 0) {
    gl::GenFramebuffers(1, framebuffer);
    *texture = NewTexture();
  }
  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, *texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl::BindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
  gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
}

// Checked once per process on the first call, which must happen with a context current; the
// message therefore prints at most once.
bool Renderer_HasS3tc() {
  static const bool has = [] {
    const bool ok = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") == SDL_TRUE;
    if (!ok)
      std::fprintf(stderr,
                   "[GS] no S3TC texture compression: compressed replacement textures are "
                   "not used\n");
    return ok;
  }();
  return has;
}

}  // namespace hal::gs
