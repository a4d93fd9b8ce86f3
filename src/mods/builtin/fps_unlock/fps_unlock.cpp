// The built-in "fps_unlock" mod: at start-up, the frame rate and vsync saved
// by the graphics window. fps = "display" (the display's rate), 0 (the game's
// own 30) or a rate; vsync = 1 or 0.
#include <cstring>

#include "builtin_settings.h"

extern "C" QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  ModVideoSettings video;
  api->get_fps(&video);
  bool change = false;
  if (const char* fps = builtin::Text(api, "fps"); fps != nullptr && std::strcmp(fps, "display") == 0) {
    video.fps = -1;
    change = true;
  } else {
    change |= builtin::Int(api, "fps", video.fps);
  }
  change |= builtin::Flag(api, "vsync", video.vsync);
  if (change) api->set_fps(&video);
  return 0;
}
