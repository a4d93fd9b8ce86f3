#pragma once
// The calls the game interface makes into other parts of the program: the
// graphics device, sound and the 2D display. Each entry starts as that part's
// function; tests put recording fakes in.
#include <cstdint>

#include "guest/memory.h"

struct UiCalls {
  // Frames and uploads of the graphics device (env: the display context).
  void (*gs_begin_frame)(GuestAddr env);
  std::int32_t (*gs_upload_textures)(GuestAddr env, GuestAddr block);
  void (*gs_end_draw)(GuestAddr env);
  std::int32_t (*gs_before_end_frame)(GuestAddr null);

  // 2D drawing.
  void (*gs_begin_packet)(GuestAddr env);
  void (*gs_end_packet)(GuestAddr env);
  void (*gs_set_blend)(GuestAddr env, std::uint64_t alpha);
  // PRIM, then per vertex {u32 colour; f32 Q; u16 x; u16 y; u32 depth}.
  void (*gs_draw_prim_list)(GuestAddr env, GuestAddr packet, std::int32_t count);
  // 64 bytes: TEX0, PRIM, UV, RGBAQ, XYZ2, UV, RGBAQ, XYZ2.
  void (*gs_draw_sprite_packet)(GuestAddr env, GuestAddr record);
  // TEX0, PRIM, then per vertex UV, RGBAQ and XYZ2 (24 bytes).
  void (*gs_draw_textured_prim)(GuestAddr env, GuestAddr packet, std::int32_t count);
  // Window pixels (y up from the centre) to 1/16-pixel screen positions.
  std::int32_t (*gs_screen_x_default)(std::int32_t x);
  std::int32_t (*gs_screen_y_default)(std::int32_t y);

  // Sound effects: id, guest position or 0, volume (0x3fff full).
  void (*sound_play_se)(std::int32_t id, GuestAddr position, std::int32_t volume);
};

UiCalls& Ui_Calls();
// Puts every entry back to its default (for tests).
void Ui_ResetCalls();
