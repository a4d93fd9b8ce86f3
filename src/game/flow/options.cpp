/*
 * Fills a guest options record with its defaults after zeroing its saved bytes, or resets only the
 * two sound levels and the output mode; both calls ignore a null address.
 */
#include "game/flow/options.h"

#include <cstring>

void Options_SetDefaults(GuestAddr options) {
  if (options == 0) return;
  std::memset(Guest_Ptr(options), 0, GameOptions::kSavedSize);
  const GameOptions o{options};
  o.se_level() = 10;
  o.music_level() = 10;
  o.output_mode() = 0;
  o.pools_and_sprays() = 1;
  o.camera() = 1;
  o.screen_x() = 0;
  o.screen_y() = 0;
  o.vibration() = 1;
  o.captions() = 1;
}

void Options_ResetLevels(GuestAddr options) {
  if (options == 0) return;
  const GameOptions o{options};
  o.se_level() = 10;
  o.music_level() = 10;
  o.output_mode() = 0;
}
