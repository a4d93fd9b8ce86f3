#pragma once
// The replay of one game frame's draw records into the frame framebuffer:
// culling, the deferred translucent map draws, cut-out textures in two
// passes, and the dust marker that runs the wind dust, the weather and the
// post-processing chain.
#include <cstdint>

#include <SDL2/SDL_opengl.h>

#include "hal/gs/draw_record.h"

namespace hal::gs {

// Renders the current recording as one picture: for the game frame with no
// previous recording and factor 1, for an in-between picture with the
// previous game frame's recording and a factor between 0 and 1.
void Renderer_DrawFrame(const FrameRecording* previous, float factor);

// 3D draws drawn and culled since the counters were last cleared.
struct CullCounters {
  std::int32_t drawn = 0;
  std::int32_t culled = 0;
};
CullCounters& Renderer_CullCounters();

// Frame end: under QMR_TRACE_CULL (read once) prints
// "[cull] frame %d: %d meshes drawn, %d culled" when anything was counted;
// the counters are cleared in any case.
void Renderer_TraceCull(std::int32_t frame_number);

// QMR_NO_DEFER, read once.
bool Renderer_NoDefer();
// Forgets the readings of QMR_NO_DEFER and QMR_TRACE_CULL (tests).
void FrameDraw_ResetSwitches();

// The OpenGL 1.1 calls the replay makes, reached through this table so that
// a benchmark can count them without a context (the entry points beyond 1.1
// are already pointers, in gl_entry.h).
struct FrameGl {
  decltype(&glEnable) Enable = glEnable;
  decltype(&glDisable) Disable = glDisable;
  decltype(&glDepthMask) DepthMask = glDepthMask;
  decltype(&glDepthFunc) DepthFunc = glDepthFunc;
  decltype(&glBlendFunc) BlendFunc = glBlendFunc;
  decltype(&glBindTexture) BindTexture = glBindTexture;
  decltype(&glTexParameteri) TexParameteri = glTexParameteri;
  decltype(&glTexImage2D) TexImage2D = glTexImage2D;
  decltype(&glCopyTexSubImage2D) CopyTexSubImage2D = glCopyTexSubImage2D;
  decltype(&glDrawArrays) DrawArrays = glDrawArrays;
  decltype(&glViewport) Viewport = glViewport;
  decltype(&glClear) Clear = glClear;
  decltype(&glClearColor) ClearColor = glClearColor;
  decltype(&glPolygonOffset) PolygonOffset = glPolygonOffset;
  decltype(&glLineWidth) LineWidth = glLineWidth;
};
FrameGl& Renderer_FrameGl();

}  // namespace hal::gs
