// A townsperson's behaviour task over arbitrary bytes, lying at the very end
// of guest main memory so that a read past it faults: the record is built
// from it, every state's plan is stepped for a few frames (running the
// commands the step carries out, game state present) and the record freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/npc_behaviour.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  if (size > 1 << 20) return 0;
  Guest_StartHeap();
  Guest_WriteI32(kGuestFrameRate, 30);
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  std::memset(Guest_Ptr(state), 0, kGameStateSize);
  Guest_WriteU32(kGuestGameStateWord, state);
  const GuestAddr at = kGuestMainEnd - static_cast<std::uint32_t>(size);
  if (size != 0) std::memcpy(Guest_Ptr(at), data, size);
  const GuestAddr cast = Guest_Addr(Guest_Alloc(kGListSize));
  GList_Init(cast);
  for (std::uint32_t id : {0u, 3u, 7u}) GList_Insert(cast, GList_End(cast), id);
  const GuestAddr map = Guest_Addr(Guest_Alloc(kGMapSize));
  GMap_Init(map);
  const GuestAddr r = Guest_Addr(Guest_Alloc(npc::kSize));
  NpcBehaviour_Ctor(r, at, static_cast<std::int32_t>(size), cast);
  GMap_InsertInt(map, 3, static_cast<std::int32_t>(r));
  for (std::int32_t s = 0; s < npc::kStates; ++s) {
    Guest_WriteI32(r + npc::kState, s);
    for (int frame = 0; frame < 24; ++frame) NpcBehaviour_Step(r, 3, map, 0);
  }
  NpcBehaviour_Dtor(r, 1);
  GMap_Clear(map);
  GList_Clear(cast);
  Guest_WriteU32(kGuestGameStateWord, 0);
  return 0;
}
