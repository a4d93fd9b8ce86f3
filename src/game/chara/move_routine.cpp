#include "game/chara/move_routine.h"

#include "game/flow/stub_log.h"

GuestAddr MoveRoutine_Create(std::int32_t, GuestAddr) {
  Stub_LogOnce("MoveRoutine_Create: movement routines are not built");
  return 0;
}
