#include "game/flow/options.h"

#include <cstring>
#include <iterator>

void Options_SetDefaults(GuestAddr options) {
  if (options == 0) return;
  std::memset(Guest_Ptr(options), 0, 64);
  constexpr std::int32_t kDefaults[] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
  for (std::uint32_t i = 0; i < std::size(kDefaults); ++i) Guest_WriteI32(options + 4 * i, kDefaults[i]);
}

void Options_ResetLevels(GuestAddr options) {
  if (options == 0) return;
  Guest_WriteI32(options + 0, 10);
  Guest_WriteI32(options + 4, 10);
  Guest_WriteI32(options + 8, 0);
}
