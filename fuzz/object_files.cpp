// The object kind table, the list of placement files and a placement file
// over arbitrary bytes: the first byte picks which. Every kind is then asked
// for its name and display-name copy, and every placement is visited.
#include <cstdint>
#include <cstdlib>

#include "game/world/objects.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      ObjectKinds_LoadFrom(bytes, n, nullptr, 0);
      ObjectKind k;
      for (std::int32_t i = -1; i <= ObjectKinds_Count(); ++i) {
        ObjectKinds_GetName(i, &k);
        ObjectKinds_GetDisplayName(i);
        ObjectKinds_GetHudTakeCheck(i);
      }
      break;
    }
    case 1:
      ObjectKinds_LoadFrom(nullptr, 0, bytes, n);
      for (std::int32_t row = -1; row < 64; ++row) Objects_PlacementFile(row);
      break;
    default: {
      std::int64_t sum = 0;
      Objects_ForEachPlacement(bytes, n, [&](const ObjectPlacement& p) { sum += p.kind; });
      (void)sum;
      break;
    }
  }
  ObjectKinds_Forget();
  return 0;
}
