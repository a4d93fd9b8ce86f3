// The tools overlay on a real window: function keys pushed through SDL, the
// overlay drawn as the renderer's present draws it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/video_settings.h"
#include "support/capture.h"
#include "support/display.h"
#include "support/fresh_process.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/tools_world.h"
#include "tools/overlay.h"
#include "tools/tools_state.h"

// The driver's start-up allocations are not ours to check.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

namespace {

void KeysOpenToolsThatDrawOverThePicture() {
  {
    qmr::test::CaptureOutput quiet;
    if (__lsan_disable) __lsan_disable();
    hal::gs::Renderer_Init(640, 448, "Quillmoor [native]");
    if (__lsan_enable) __lsan_enable();
  }
  ASSERT_NE(hal::gs::Renderer_GetWindow(), nullptr);
  // A map in the world, seen along -z.
  qmr::test::ResetGuestMemory();
  qmr::test::ToolsWorldSpec spec;
  spec.attributes = qmr::test::MapAttrBuilder(2, 2).Record({}).Fill(0).Build();
  const qmr::test::ToolsWorld world(spec);
  ASSERT_TRUE(world.ok());

  for (SDL_Keycode key : {SDLK_F5, SDLK_F7}) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  SDL_Event e;
  {
    qmr::test::CaptureOutput quiet;
    while (SDL_PollEvent(&e)) Tools_OnEvent(e);
  }
  ASSERT_TRUE(Tools_State().graphics_open);
  ASSERT_TRUE(Tools_State().photo_on);
  ASSERT_EQ(hal::gs::Renderer_State().present_hook, &Tools_DrawOverlay);

  // What the present does around its hook: the window's framebuffer, the
  // whole drawable.
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(hal::gs::Renderer_GetWindow(), &w, &h);
  hal::gs::gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  while (glGetError() != GL_NO_ERROR) {
  }
  Tools_DrawOverlay();  // the first frame sets the GUI's windows up
  Tools_DrawOverlay();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The photo window sits at the top left; the rest of the picture is as it was.
  std::uint8_t inside[4] = {}, outside[4] = {};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(40, h - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
  glReadPixels(w - 10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
  EXPECT_GT(inside[0] + inside[1] + inside[2], 30);
  EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
  hal::gs::Renderer_Present();  // and a whole present with the hook runs cleanly
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The window, photo mode (which mutes the pads) and the GUI belong to the
// process, and other cases shut SDL down under any window left open: the case
// runs in a freshly started copy of this program and leaves nothing behind.
TEST(ToolsOverlayGl, KeysOpenToolsThatDrawOverThePicture) {
  QMR_SKIP_WITHOUT_DISPLAY();
  qmr::test::ExpectPassesInFreshProcess(KeysOpenToolsThatDrawOverThePicture);
}

}  // namespace
