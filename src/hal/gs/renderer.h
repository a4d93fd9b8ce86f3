#pragma once
// The OpenGL side of the renderer: start-up, the GL objects every frame
// needs, the program switches shared by the replay and the special passes,
// and the read-back of the last finished frame.
#include <cstdint>
#include <vector>

#include "hal/gs/shaders.h"

namespace hal::gs {

// GL objects and the GL-side state that the replay passes share.
struct GlRenderer {
  bool ready = false;  // between Renderer_Init and Renderer_Shutdown
  SpriteProgram sprite;
  WorldProgram world;
  std::uint32_t sprite_vao = 0, sprite_vbo = 0;
  std::uint32_t world_vao = 0, world_vbo = 0;
  // The frame framebuffer and the size its textures were made for.
  std::uint32_t frame_fbo = 0, frame_colour = 0, frame_depth = 0;
  std::int32_t frame_made_width = 0, frame_made_height = 0;
  std::uint32_t shadow_placeholder = 0;  // 1x1 far-depth texture on unit 1
  // The texture target's framebuffer and depth buffer (its texture is the
  // recorder's target_texture).
  std::uint32_t target_fbo = 0, target_depth = 0;
  // The copy of the last finished frame (made by the frame end) and the
  // game-sized scratch that Renderer_ReadFrame scales it into.
  std::uint32_t last_fbo = 0, last_texture = 0;
  std::uint32_t read_fbo = 0, read_texture = 0;
  // Distance target of the modern lighting (0: none this frame).
  std::uint32_t distance_texture = 0;
  bool in_texture_target = false;
  bool lighting_shows = false;  // the modern lighting shows in this frame
  bool translucent = false;
  // Fog uniforms of the frame drawing: A, B, far, on; colour.
  float fog[4] = {};
  float fog_colour[3] = {};
};

GlRenderer& Renderer_Gl();

// Opens the window and the OpenGL 3.3 core context and makes everything a
// frame needs. Without OpenGL 3.3 it prints "[gs] no OpenGL 3.3: <why>",
// shows a message box where it can, and exits with status 1.
void Renderer_Init(std::int32_t game_width, std::int32_t game_height, const char* title);

// The last finished frame at the game's size, RGBA, top line first. Zeros
// before the first frame end.
void Renderer_ReadFrame(std::vector<std::uint8_t>& out);

// 0 normal, 1 additive, 2 subtractive; any other value changes nothing.
void Renderer_SetBlendMode(std::int32_t mode);

// Switches to the world program for a view (see the frame drawing).
void Renderer_UseWorldProgram(const float matrix[16], float x_scale, std::int32_t lighting_kind);

// Back to the 2D program and its state.
void Renderer_UseSpriteProgram();

// Makes (on first use) and sizes a colour target; leaves its framebuffer bound.
void Renderer_EnsureTarget(std::uint32_t* framebuffer, std::uint32_t* texture, std::int32_t width,
                           std::int32_t height);

// True when S3TC compressed textures can be made (said once when not).
bool Renderer_HasS3tc();

}  // namespace hal::gs
