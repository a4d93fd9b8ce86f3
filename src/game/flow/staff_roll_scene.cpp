#include "game/flow/staff_roll_scene.h"

#include "game/flow/stub_log.h"

void StaffRollScene_Register() {
  Stub_LogOnce("StaffRollScene_Register: the staff roll and attract scenes are not built");
}
