/*
 * Point lights are not built: the call logs that once and always returns a flag word of 0.
 */
#include "game/world/lights.h"

#include "game/flow/stub_log.h"

std::uint32_t Lights_Enable(std::int32_t) {
  Stub_LogOnce("Lights_Enable: point lights are not built");
  return 0;
}
