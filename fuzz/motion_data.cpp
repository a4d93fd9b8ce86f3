// Motion data from the archive over arbitrary bytes: the first byte gives the
// bone count, the rest is a motion blob placed at the very end of guest main
// memory (so a read past it faults). The blob is relocated, played from its
// start with blending, stepped, sought and started again, and the bones'
// matrices and swing are updated over the pose.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  const auto n = static_cast<std::uint32_t>(size - 1);
  const GuestAddr blob = kGuestMainEnd - n;
  std::memcpy(Guest_Ptr(blob), data + 1, n);
  Motion_Relocate(blob, n);

  const std::int32_t bones = data[0] % 80;
  const GuestAddr source = Guest_Addr(Guest_Alloc(bones * bones::kBoneSize + 16));
  for (std::int32_t i = 0; i < bones; ++i) {
    const GuestAddr b = source + i * bones::kBoneSize;
    for (int k = 0; k < 4; ++k) Guest_WriteF32(b + bones::kLocal + 20 * k, 1.0f);
    if (i > 0) Guest_WriteU32(b + bones::kParent, source + (i - 1) / 2 * bones::kBoneSize);
    if (i % 7 == 6) Guest_WriteU32(b + bones::kFlags, i % 2 ? motion::kBoneSwing : motion::kBoneHanging);
  }
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  Bones_Load(set, bones, source);
  const GuestAddr ref = Guest_Addr(Guest_Alloc(4));
  Guest_WriteU32(ref, blob);
  const GuestAddr player = Guest_Addr(Guest_Alloc(motion::kPlayerSize));
  const GuestAddr delta = Guest_Addr(Guest_Alloc(16));
  MotionPlayer_Ctor(player);
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float force[4] = {0.5f, -1.0f, 0.25f, 0.0f};
  MotionPlayer_Start(player, 0.0f, 3.0f, set, matrix, ref);
  for (int k = 0; k < 40; ++k) {
    MotionPlayer_Step(player, set, delta, 1);
    if (k == 20) MotionPlayer_Seek(1e6f, player, 1);
    if (k == 30) MotionPlayer_Start(player, 5.5f, 2.0f, set, matrix, ref);
  }
  MotionPlayer_SetBoneRange(player, 3, 200);
  MotionPlayer_Step(player, set, delta, 1);
  Bones_PlaceAt(set, matrix);
  Bones_UpdateMatrices(set, matrix);
  Bones_Swing(set, force);
  MotionPlayer_GetLoopStart(player);
  return 0;
}
