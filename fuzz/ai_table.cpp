// The fight rules' reader over arbitrary bytes, held in a block of exactly
// their size, followed by the lookups of what it built.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/chara/ai_table.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size > 1 << 20) return 0;
  Guest_StartHeap();
  Guest_WriteU32(kAiTableWord, 0);
  const std::vector<std::uint8_t> bytes(data, data + size);
  AiTable_Load(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (AiTable_Get() == 0) return 0;
  for (std::int32_t i = -1; i < 8; ++i) {
    if (const GuestAddr rule = AiTable_Rule(i); rule != 0) {
      for (GuestAddr n = GList_First(rule + kAiRuleStates); n != GList_End(rule + kAiRuleStates); n = GList_NodeNext(n))
        Guest_ReadI32(GList_NodeValue(n));
    }
    if (const GuestAddr combo = AiTable_Combo(i); combo != 0) {
      const GuestAddr keys = Guest_ReadU32(combo + 4);
      for (std::int32_t k = 0; k < Guest_ReadI32(combo); ++k) Guest_ReadU32(keys + 4 * static_cast<std::uint32_t>(k));
    }
  }
  return 0;
}
