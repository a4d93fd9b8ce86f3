#include "game/chara/npc_behaviour.h"

#include "game/flow/stub_log.h"

namespace {
constexpr const char* kNote = "NpcBehaviour reactions and checks are not built";
std::int32_t Not() {
  Stub_LogOnce(kNote);
  return 0;
}
}  // namespace

std::int32_t NpcBehaviour_IsEngaged(GuestAddr, GuestAddr, GuestAddr, std::int32_t) { return Not(); }
void NpcBehaviour_StepWeapon(GuestAddr, GuestAddr) { Not(); }
std::int32_t NpcBehaviour_ReactDown(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactFlag10000(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactState6(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactState5(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactPartner(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactState3(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactState2(GuestAddr, GuestAddr, GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_ReactStruck(GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckNotice(GuestAddr, GuestAddr, GuestAddr, GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckHpLow(GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckHpLowInStance(GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckStruck(GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckTalkState(GuestAddr, GuestAddr) { return Not(); }
std::int32_t NpcBehaviour_CheckFoeChanged(GuestAddr, GuestAddr) { return Not(); }
