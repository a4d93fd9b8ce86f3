#pragma once
// The renderer's drawing interface. Every operation appends a record to the
// current frame's recording; nothing reaches OpenGL until the frame ends and
// the replay runs. Textures are plain integer names handed out by a
// TextureBackend: the GL renderer installs its own at start-up, everything
// else (tests, headless runs) gets names from a counter.
#include <cstdint>
#include <vector>

#include "hal/gs/draw_record.h"

struct SDL_Window;

namespace hal::gs {

// Where texture names come from. The recorder never asks a backend anything
// but these calls, so frames can be recorded without a GL context.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // RGBA8 texture of w x h (pixels may be null), linear, clamped to the edge.
  virtual std::uint32_t CreateRgba(const std::uint8_t* rgba, std::int32_t width,
                                   std::int32_t height) = 0;
  // Compressed texture: format 0 DXT1, 1 DXT3, otherwise DXT5.
  virtual std::uint32_t CreateCompressed(std::int32_t format, const MipLevel* levels,
                                         std::int32_t count) = 0;
  // RGBA8 texture without data, linear, clamped.
  virtual std::uint32_t CreateTarget(std::int32_t width, std::int32_t height) = 0;
  // The frame-copy texture: linear, clamped, no storage yet.
  virtual std::uint32_t CreateFrameCopy() = 0;
  // The texture target's texture (with its framebuffer and depth buffer, which
  // the backend keeps).
  virtual std::uint32_t CreateTextureTarget() = 0;
  virtual void Delete(std::uint32_t name) = 0;
};

// Installs the backend that makes textures; null puts back the counting one.
void Renderer_SetTextureBackend(TextureBackend* backend);
// The backend in use (so that a test can put back what it replaced).
TextureBackend* Renderer_TextureBackend();
// Every texture name may be reported again (tests, whose names repeat).
void Renderer_ForgetTextureReports();

// The renderer-wide drawing state, kept across frames.
struct RendererState {
  FrameRecording current;
  float clear_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::int32_t blend_mode = 0;
  std::int32_t alpha_ref = 0;
  // Fog: A, B, far distance, on (1 or 0), colour r, g, b.
  float fog[7] = {};
  std::int32_t view_record = -1;
  std::int32_t view_key = 0;
  bool sprite_depth_pending = false;
  std::uint32_t sprite_depth = 0;
  bool flag_next = false;
  float saved_fog_on = 0.0f;

  std::uint32_t white_texture = 0;
  std::uint32_t frame_copy_texture = 0;
  std::uint32_t target_texture = 0;
  std::vector<std::uint32_t> released;  // deleted at the end of the frame

  std::int32_t game_width = 640;
  std::int32_t game_height = 448;
  float frame_game_width = 640.0f;  // the frame's width in game pixels
  float side_margin = 0.0f;
  std::int32_t frame_width = 640;  // the frame in pixels
  std::int32_t frame_height = 448;
  std::int32_t output_rect[4] = {0, 0, 640, 448};
  std::int32_t frame_number = 0;
  std::int32_t game_fps = 30;
  SDL_Window* window = nullptr;
  void* gl_context = nullptr;
  void (*present_hook)() = nullptr;
};

RendererState& Renderer_State();

// Start of a headless or windowed renderer: the game's picture size and the
// white texture. Renderer_Init calls both; a headless run calls
// Renderer_StartHeadless, which does both with the counting backend.
void Renderer_SetGameSize(std::int32_t width, std::int32_t height);
void Renderer_MakeWhiteTexture();
void Renderer_StartHeadless(std::int32_t width = 640, std::int32_t height = 448);

// Frame and state operations.
void Renderer_BeginFrame();
void Renderer_Clear(std::uint32_t colour);
void Renderer_SetBlend(std::int32_t mode);
void Renderer_SetAlphaRef(std::int32_t value);
void Renderer_SetSpriteDepth(std::uint32_t z);
void Renderer_FlagNextSprite();
void Renderer_SetFog(bool on, float a, float b, float near_distance, float far_distance,
                     std::uint32_t colour);
void Renderer_SetPolygonOffset(std::int32_t steps);
void Renderer_SetTranslucent(bool flag);
void Renderer_BeginView(const float matrix[16], std::uint8_t lighting_kind, std::int32_t view_key);
void Renderer_EndView();
void Renderer_MarkDustPass();
std::uint32_t Renderer_CopyFrame();
void Renderer_BeginTextureTarget(std::int32_t side);
std::uint32_t Renderer_EndTextureTarget();

// Drawing operations. Counts below 0 count as 0.
void Renderer_Draw3D(std::uint32_t texture, const GsVertex3D* v, std::int32_t count,
                     std::uint8_t primitive);
void Renderer_DrawGsPrims(std::uint32_t texture, std::int32_t texture_width,
                          std::int32_t texture_height, std::uint8_t primitive, const GsVertex2D* v,
                          const float* z, std::int32_t count);
void Renderer_DrawSprite(std::uint32_t texture, float x, float y, float w, float h, float ua,
                         float va, float ub, float vb, std::uint32_t colour, float texel_u,
                         float texel_v);
void Renderer_DrawSpriteTexels(std::uint32_t texture, std::int32_t texture_width,
                               std::int32_t texture_height, float x, float y, float w, float h,
                               float ua, float va, float ub, float vb, std::uint32_t colour);
void Renderer_FillRect(float x, float y, float w, float h, std::uint32_t colour);
void Renderer_DrawTriangles2D(std::uint32_t texture, std::int32_t texture_width,
                              std::int32_t texture_height, std::uint8_t primitive,
                              const GsVertex2D* v, std::int32_t count);

// Textures.
std::uint32_t Renderer_CreateTexture(const std::uint8_t* rgba, std::int32_t width,
                                     std::int32_t height);
std::uint32_t Renderer_CreateMipTexture(std::int32_t format, const MipLevel* levels,
                                        std::int32_t count);
std::uint32_t Renderer_CreateTargetTexture(std::int32_t width, std::int32_t height);
void Renderer_SetCutout(std::uint32_t texture, bool cutout);
bool Renderer_IsCutout(std::uint32_t texture);
bool Renderer_IsLiveTexture(std::uint32_t texture);
void Renderer_ReleaseTexture(std::uint32_t texture);
void Renderer_ReportDeadTexture(std::uint32_t texture, const char* what);
// Frame end: deletes the textures given back during the frame.
void Renderer_DeleteReleasedTextures();

// True when rgba (w x h) holds only alpha 0 and 255, and both of them.
bool Renderer_IsCutoutImage(const std::uint8_t* rgba, std::int32_t width, std::int32_t height);

// Accessors.
std::int32_t Renderer_FrameNumber();
std::int32_t Renderer_GameWidth();
std::int32_t Renderer_GameHeight();
float Renderer_GetPixelScale();
// Game pixels added on each side of the 640-pixel picture by a wide frame.
float Renderer_SideMargin();
void Renderer_GetOutputRect(std::int32_t out[4]);
SDL_Window* Renderer_GetWindow();
void* Renderer_GetGlContext();
void Renderer_SetPresentHook(void (*hook)());
void Renderer_SetGameFps(std::int32_t fps);

}  // namespace hal::gs
