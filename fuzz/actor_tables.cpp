// The actor table's parsers over arbitrary bytes: the first byte picks the
// motion table (asset 139), the character files (40), the parameter
// templates (41), the names (42) or model-set data; the rest is the input.
// The table assets are padded as the loader pads them; model-set data lies at
// the very end of guest main memory, so a read past it faults. Each parse is
// followed by the lookups over what it built, and the model set by its
// release.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/actor_table.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  Guest_WriteU32(kActorTableWord, 0);
  Guest_WriteU32(kMotionRegistry, 0);
  const GuestAddr table = ActorTable_Get();
  if (table == 0) std::abort();
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  bytes.resize(((bytes.size() + 3) & ~std::size_t{3}) + 4, 0);
  switch (data[0] % 5) {
    case 0:
      ActorTable_ParseMotionTable(bytes.data(), bytes.size());
      break;
    case 1:
      ActorTable_ParseCharaFiles(table, bytes.data(), bytes.size());
      ActorTable_ParseCharaFiles(table, bytes.data(), bytes.size());
      break;
    case 2:
      ActorTable_ParseTemplates(table, bytes.data(), bytes.size());
      ActorTable_ParseTemplates(table, bytes.data(), bytes.size());
      break;
    case 3:
      ActorTable_ParseNames(table, bytes.data(), bytes.size());
      break;
    default: {
      const auto n = static_cast<std::uint32_t>(size - 1);
      const GuestAddr at = kGuestMainEnd - n;
      std::memcpy(Guest_Ptr(at), data + 1, n);
      if (ActorTable_AddModel(table, 1, at) != 0) {
        ActorTable_AddModel(table, 1, 0);
        ActorTable_ReleaseModel(table, 1);
        ActorTable_ReleaseModel(table, 1);
      }
      break;
    }
  }
  for (std::int32_t id = -2; id < 4; ++id) {
    ActorTable_FindMotion(table, id);
    ActorTable_FindMotionInfo(table, id);
    ActorTable_FindParams(table, id);
    ActorTable_GetCharaPathA(table, id, 1);
    ActorTable_GetCharaParam(table, id, 0);
    ActorTable_GetName(table, id);
  }
  return 0;
}
