// The accessory list's parser and the id table over arbitrary bytes: the
// first byte splits the rest into the list and the id table. Every item
// number is then equipped and a wearer with a few bones stepped and drawn.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/chara/accessories.h"
#include "game/chara/chara.h"
#include "game/chara/motion_player.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  Accessories_Forget();
  const std::size_t split = std::min<std::size_t>(data[0] * 4u, size - 1);
  const std::uint8_t* rest = data + 1;
  std::vector<AccessoryEntry> list = Accessories_ParseList(rest, size - 1 - split);
  Accessories_UseTables(std::move(list), std::vector<std::uint8_t>(rest + size - 1 - split, rest + size - 1));

  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, state);
  const GuestAddr status = Guest_Addr(Guest_Alloc(256));
  const GuestAddr active = Guest_Addr(Guest_Alloc(4));
  const GuestAddr bones = Guest_Addr(Guest_Alloc(8));
  constexpr std::int32_t kBones = 21;
  const GuestAddr records = Guest_Addr(Guest_Alloc(kBones * bones::kBoneSize));
  Guest_WriteI32(active, 1);
  Guest_WriteI32(bones, kBones);
  Guest_WriteU32(bones + 4, records);
  Guest_WriteU32(status + chara::kStatusActive, active);
  Guest_WriteU32(status + chara::kStatusBones, bones);
  const GuestAddr manager = Accessories_Ctor(Guest_Addr(Guest_Alloc(accessories::kSize)));
  Accessories_Add(manager, status);
  for (std::uint32_t item = 0; item < 300; ++item) {
    Guest_WriteU16(state + game_state::kCurrentCode, static_cast<std::uint16_t>(item));
    Accessories_UpdateFromEquipment();
    Accessories_Step(manager);
    Accessories_Draw(manager, 0);
  }
  Accessories_Dtor(manager, 1);
  Accessories_Forget();
  return 0;
}
