// The crowd spawner's data files over arbitrary bytes: the first byte picks
// the crowd table (file 45), a point-set table (46), the spawn rules (64) or
// the talk pack (asset 138, lying at the very end of guest main memory so
// that a read past it faults, looked up for three names). Each parse is
// followed by a crowd build over what it made and the frees.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/world/actor_table.h"
#include "game/world/spawner.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  Spawner_Forget();
  for (GuestAddr w : {kActorTableWord, kGuestTalkPackWord, kGuestSpawnDataLoaded, kGuestSpawnRules + 8})
    Guest_WriteU32(w, 0);
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, state);
  Guest_WriteI32(state + 324, 1);
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;
  GList_Init(kGuestSpawnRules);
  Guest_WriteI32(kGuestSpawnDataLoaded, 1);
  static const char* const kNames[] = {"a", "bb", "ccc"};
  for (GuestAddr k = 0; k < 4; ++k) Guest_WriteU32(kGuestTalkNames + 4 * k, 0);
  switch (data[0] % 4) {
    case 0:
      Spawner_ParseCrowdTable(bytes, n);
      break;
    case 1:
      Spawner_ParsePointSets(data[0] / 4 % 3, bytes, n);
      break;
    case 2:
      Spawner_ParseRules(bytes, n);
      break;
    default: {
      const GuestAddr at = kGuestMainEnd - static_cast<std::uint32_t>(n);
      std::memcpy(Guest_Ptr(at), bytes, n);
      Host_SetTalkPack(at, static_cast<std::uint32_t>(n));
      for (GuestAddr k = 0; k < 3; ++k) {
        const GuestAddr s = Guest_Addr(Guest_Alloc(4));
        std::strcpy(static_cast<char*>(Guest_Ptr(s)), kNames[k]);
        Guest_WriteU32(kGuestTalkNames + 4 * k, s);
      }
      break;
    }
  }
  const GuestAddr spawner = Spawner_Init(Guest_Addr(Host_Malloc(kSpawnerSize)));
  if (spawner == 0) std::abort();
  Spawner_BuildCrowd(spawner);
  const GuestAddr rule = Guest_Addr(Host_Malloc(kSpawnRuleSize));
  for (const char* name : kNames) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(4));
    std::strcpy(static_cast<char*>(Guest_Ptr(s)), name);
    Guest_WriteU32(rule, s);
    Spawner_AddActor(spawner, rule, 0, 0, 0);
    Guest_Free(Guest_Ptr(s));
  }
  Host_Free(Guest_Ptr(rule));
  Spawner_Free(spawner, 1);
  Spawner_FreeData();
  Host_SetTalkPack(0, 0);
  return 0;
}
