#include "game/chara/chara_list.h"

#include "game/flow/stub_log.h"

GuestAddr CharaList_GetStatus(GuestAddr, std::int32_t) {
  Stub_LogOnce("CharaList_GetStatus: characters are not built");
  return 0;
}

void CharaList_ResumeRoutine(GuestAddr, std::int32_t) {
  Stub_LogOnce("CharaList_ResumeRoutine: characters are not built");
}

void CharaList_SetActive(GuestAddr, std::int32_t, std::int32_t) {
  Stub_LogOnce("CharaList_SetActive: characters are not built");
}

void CharaList_SetHeldObject(GuestAddr, GuestAddr, std::int32_t) {
  Stub_LogOnce("CharaList_SetHeldObject: characters are not built");
}
