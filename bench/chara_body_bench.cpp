// Forty characters' action update a frame, their motion steps included: each
// walks a 64-bone motion toward a push direction it turns into. The frame
// must cost under 0.6 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/flow/main_loop.h"
#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/body_builders.h"

namespace {

using namespace qmr::test;

void BM_CharaActionUpdate40(benchmark::State& state) {
  // Guest memory is mapped once per process and later runs reuse the result. A failed mapping
  // aborts, since nothing here can run without it.
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  Guest_StartHeap();
  // The actor table word and the motion registry are zeroed before any motion is registered or any
  // body is built.
  Guest_WriteU32(kActorTableWord, 0);
  Guest_WriteU32(kMotionRegistry, 0);
  Guest_WriteU32(motion::kPlayerVtable + 8, 0x1377F0);
  Guest_WriteU32(motion::kPlayerVtable + 12, 0x137860);
  // The guest frame rate is set to 30 before the motions are registered and the bodies are built.
  Guest_WriteI32(kGuestFrameRate, 30);
  MotionSpec walk;
  walk.end_frame = 60;
  walk.loop_start = 0;
  walk.root_move = VectorTrack{0, {{0, 0, 0, 0, 0, 0, 6, 60}, {0, 0, 6, 60, 0, 0, 6, 0}}, {}};
  walk.root_pos = VectorTrack{0, {{0, 1, 0, 0, 0, 0, 0, 30}, {0, 1.1f, 0, 30, 0, 0, 0, 30}, {0, 1, 0, 60, 0, 0, 0, 0}}, {}};
  for (int i = 0; i < 64; ++i) {
    RotationTrack t;
    // With keys every 6 frames from 0 to 60 inclusive, each bone gets 11 keys. The first value
    // follows f % 4, so frames 0, 6, 12 and 18 give 0, 0.2, 0 and 0.2. The last field alternates
    // between 0 and 1 from one bone to the next.
    for (std::int16_t f = 0; f <= 60; f += 6)
      t.keys.push_back({0.1f * (f % 4), 0.2f, 0.0f, 0.97f, f, 6, static_cast<std::int16_t>(i % 2)});
    walk.bones.push_back(t);
  }
  const GuestAddr set = RegisterBodyMotions({{1, 5001, walk, {.flags = 0x40}}, {0, 5000, walk, {}}});
  const GuestAddr table = ActorTable_Get();
  std::vector<GuestAddr> bodies, bones;
  for (int c = 0; c < 40; ++c) {
    const GuestAddr status = CharaStatus_Get(table, c);
    const GuestAddr b = Guest_Addr(Guest_Alloc(body::kSize));
    CharaBody_Ctor(b, status);
    Guest_WriteU32(b + body::kBaseSet, set);
    std::vector<std::int32_t> parents(64);
    // Each bone's parent is the bone before it, which makes one chain whose first bone has parent
    // -1.
    for (int i = 0; i < 64; ++i) parents[i] = i - 1;
    const GuestAddr bone_set = MakeBoneSet(64, parents);
    CharaBody_SetModel(b, bone_set);
    CharaAction_Set(b, 1, static_cast<float>(c), 4.0f);
    // Odd-numbered characters push along +x and even-numbered ones along +z.
    const float push[4] = {c % 2 ? 1.0f : 0.0f, 0.0f, c % 2 ? 0.0f : 1.0f, 0.0f};
    std::memcpy(Guest_Ptr(b + body::kPush), push, sizeof push);
    bodies.push_back(b);
    bones.push_back(bone_set);
  }
  for (auto _ : state) {
    // The guest frame counter goes up by one each iteration, so every pass runs as a new game
    // frame.
    Guest_WriteU32(kGuestFrameCounter, Guest_ReadU32(kGuestFrameCounter) + 1);
    for (std::size_t c = 0; c < bodies.size(); ++c) {
      CharaBody_BeginFrame(bodies[c]);
      CharaAction_Update(bodies[c], bones[c]);
    }
  }
  // One iteration is one frame for all 40 characters.
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_CharaActionUpdate40);

}  // namespace
