// The built-in "resolution" mod: at start-up, the internal picture height
// saved by the Enhancements page. internal = "window" (the window's height)
// or a height in pixels.
#include <cstring>

#include "builtin_settings.h"

extern "C" QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  const char* text = builtin::Text(api, "internal");
  if (text == nullptr) return 0;
  ModVideoSettings video;
  api->get_fps(&video);
  if (std::strcmp(text, "window") == 0) {
    video.height = 0;
  } else if (!builtin::Int(api, "internal", video.height)) {
    return 0;
  }
  api->set_fps(&video);
  return 0;
}
