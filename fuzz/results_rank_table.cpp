// Parses a rank table file (the results' asset 98) given as the input, then
// chooses a rank and counts its points over a game state whose counters come
// from the input too: every record kept must lie inside the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "game/flow/results_scene.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size > 1 << 16) return 0;
  Guest_StartHeap();
  ResultRankTable_Parse(std::span(data, size));
  std::size_t used = 8;
  for (const ResultRank& r : ResultRankTable()) {
    used += 4 + (r.name.size() + 3) / 4 * 4 + 16 + 4 * r.conditions.size();
    if (used > size) std::abort();
  }
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  if (state == 0) std::abort();
  // The statistics words and the ending from the input's last bytes.
  const std::size_t take = std::min<std::size_t>(size, 64);
  if (take > 0) std::memcpy(Guest_Ptr(state + 2112), data + size - take, take);
  const std::int32_t index = Results_ChooseRank(state, 1000);
  if (index < 0 || (index > 0 && static_cast<std::size_t>(index) >= ResultRankTable().size())) std::abort();
  Results_CountRank(state, index);
  (void)Results_Points(state, index);
  (void)Results_Rating(state);
  Guest_Free(Guest_Ptr(state));
  ResultRankTable().clear();
  return 0;
}
