// The built-in "widescreen" mod: at start-up, the picture shape saved by the
// Enhancements page. aspect = "auto" (the window's shape), "16:9", "21:9" or
// a number (0: the game's own 4:3). Every shape but 4:3 widens the HUD too.
#include <cstring>

#include "builtin_settings.h"

extern "C" QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  const char* text = builtin::Text(api, "aspect");
  if (text == nullptr) return 0;
  float aspect = 0.0f;
  if (std::strcmp(text, "auto") == 0) {
    aspect = -1.0f;
  } else if (std::strcmp(text, "16:9") == 0) {
    aspect = 16.0f / 9.0f;
  } else if (std::strcmp(text, "21:9") == 0) {
    aspect = 7.0f / 3.0f;
  } else if (!builtin::Float(api, "aspect", aspect)) {
    return 0;
  }
  ModVideoSettings video;
  api->get_fps(&video);
  video.aspect = aspect;
  video.wide_hud = aspect != 0.0f ? 1 : 0;
  api->set_fps(&video);
  return 0;
}
