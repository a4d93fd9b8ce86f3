// A frame's collision volumes: 40 characters (a body and two armed sword
// volumes each, in pairs facing off) and 20 throwable objects spread over a
// 100 m map, refreshed and paired. The frame must cost under 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/actor_table.h"
#include "game/world/volumes.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "support/volume_image.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;

void BM_VolumesFrame140(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  Guest_StartHeap();
  Guest_WriteU32(kActorTableWord, 0);
  Guest_WriteU32(kMotionRegistry, 0);
  Guest_WriteU32(kGuestGameStateWord, 0);
  const GuestAddr list = VolumeImage_StartList();
  VolumeImage_WriteShapeSize(3, 0.1f, 0.1f, 0.4f);
  RegisterAttack(9, {.kind = 3, .base = 1});
  std::vector<GuestAddr> swords;
  for (int c = 0; c < 40; ++c) {
    Fighter f = MakeFighter(c, 30000);
    const float x = 5.0f * static_cast<float>(c % 20) - 50, z = 40.0f * static_cast<float>(c / 20) - 20;
    PlaceFighter(f, x + 0.8f * static_cast<float>(c % 2), 0, z);
    MakeSkeleton(f, 30);
    const GuestAddr bones = Guest_ReadU32(f.skeleton + 4);
    for (int b = 0; b < 30; ++b) {
      Guest_WriteF32(bones + 160 * b + 0x30, x + 0.4f);
      Guest_WriteF32(bones + 160 * b + 0x38, z);
    }
    Guest_WriteI32(f.motion, 9);
    Volumes_AddBody(list, f.body_owner);
    for (const std::int32_t bone : {28, 29}) {
      const GuestAddr w = Volumes_AddSword(list, f.sword_owner);
      SwordVol_Arm(w, 3, bone);
      swords.push_back(w);
    }
  }
  for (int i = 0; i < 20; ++i) {
    const GuestAddr object = Guest_Addr(Guest_Alloc(0x70));
    std::memcpy(Guest_Ptr(object), Guest_Ptr(kGuestIdentityMatrix), 64);
    WriteGuestFloats(object + 0x30, {5.0f * static_cast<float>(i) - 50, 0.2f, 0.5f, 1});
    Volumes_AddItem(list, object, 0.2f, 0.2f, 0.2f);
  }
  for (auto _ : state) {
    // A hit ends a swing (enabled 2); every frame here swings again.
    for (const GuestAddr w : swords) Guest_WriteI32(w + vol::kEnabled, 1);
    Volumes_Update(list);
    Volumes_Collide(list);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VolumesFrame140)->Unit(benchmark::kMicrosecond);

}  // namespace
