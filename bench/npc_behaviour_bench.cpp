// One frame of forty townspeople among sixty characters, every reaction list
// and notice slot armed so that each scans the others with line tests over
// open ground, then the checks and the plan step (target: within 0.5 ms).
#include <benchmark/benchmark.h>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/npc_behaviour.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/map_attr_builder.h"
#include "support/npc_kit.h"

namespace {

void Rearm(GuestAddr r) {
  Guest_WriteI32(r + npc::kState, 0);
  for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteI32(r + npc::kNotice + npc::kNoticeSize * k, 1);
  for (std::uint32_t at : {npc::kHpArmed, npc::kStanceArmed, npc::kFoeArmed, npc::kStruckArmed, npc::kTalkArmed})
    Guest_WriteI32(r + at, 1);
}

void BM_TownFrame40(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) return;
  Guest_StartHeap();
  Guest_WriteI32(kGuestFrameRate, 30);
  const GuestAddr game = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, game);
  qmr::test::NpcTown town;
  town.Start();
  qmr::test::MapAttrBuilder b(64, 64);
  b.Record({.id = 0, .flags = 1}).Fill(0);
  const qmr::test::GuestGrid grid = qmr::test::LoadGuestGrid(b.Build());
  town.kit.SetGrid(Guest_ReadU32(grid.holder));
  // Everybody within a few steps of everybody, facing +z: candidates pass
  // distance and facing, so the line tests run.
  for (std::int32_t id = 0; id < 60; ++id) {
    const float x = 20.0f + static_cast<float>(id % 8) * 0.9f, z = 20.0f + static_cast<float>(id / 8) * 0.9f;
    town.Add(id, x, z, 0, static_cast<std::int16_t>(id % 3));
  }
  const qmr::test::TaskEntry hold{.command = 64, .seconds = -1.0f};
  qmr::test::TaskWriter task;
  for (std::int32_t s = 0; s <= 8; ++s) task.Plan(s, {hold, hold, hold});
  std::vector<GuestAddr> records;
  for (std::int32_t id = 20; id < 60; ++id) {
    const GuestAddr r = town.Give(id, task);
    for (std::uint32_t list : {npc::kList2, npc::kList5, npc::kList1, npc::kList3, npc::kList7, npc::kList6})
      GList_Insert(r + list, GList_End(r + list), 0);
    for (std::uint32_t k = 0; k < 4; ++k) {
      const GuestAddr slot = r + npc::kNotice + npc::kNoticeSize * k;
      Guest_WriteF32(slot + npc::kNoticeDistance, k < 2 ? 0.5f : 50.0f);
      Guest_WriteF32(slot + npc::kNoticeFacing, -0.5f);
      GList_Insert(slot + npc::kNoticeCodes, GList_End(slot + npc::kNoticeCodes), k < 2 ? 0 : 2);
    }
    Guest_WriteI32(r + npc::kHpThreshold, -1);
    Guest_WriteI32(r + npc::kStanceId, 3);
    Guest_WriteI32(r + npc::kFoeId, 4);
    for (std::uint32_t list : {npc::kHpIds, npc::kStruckIds, npc::kTalkIds})
      GList_Insert(r + list, GList_End(r + list), 5);
    records.push_back(r);
  }
  for (auto _ : state) {
    for (GuestAddr r : records) Rearm(r);
    benchmark::DoNotOptimize(town.Frame());
  }
  town.Clear();
}
BENCHMARK(BM_TownFrame40)->Unit(benchmark::kMicrosecond);

}  // namespace
