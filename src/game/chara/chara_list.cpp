#include "game/chara/chara_list.h"

#include "game/flow/stub_log.h"

GuestAddr CharaList_GetStatus(GuestAddr, std::int32_t) {
  Stub_LogOnce("CharaList_GetStatus: characters are not built");
  return 0;
}
