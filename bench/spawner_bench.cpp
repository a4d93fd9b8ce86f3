// A crowd build as the field runs it on entering an area: 40 actors from 300
// spawn rules whose 40 names each unpack 8 KB of talk data. Target: at most
// 10 ms per build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/world/actor_table.h"
#include "game/world/spawner.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/actor_builders.h"
#include "support/spawner_builders.h"

namespace {

using namespace qmr::test;

// Turns a std::string into the byte pointer and length the parsers take.
void Parse(void (*parse)(const std::uint8_t*, std::size_t), const std::string& bytes) {
  parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void BM_SpawnerBuildCrowd(benchmark::State& state) {
  // Guest memory is mapped once per process; everything below writes into it, so a failed mapping
  // aborts.
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  // A fresh heap, with the spawner's earlier data forgotten and the actor table and spawn-rule
  // words zeroed, so earlier runs leave nothing behind.
  Guest_StartHeap();
  Spawner_Forget();
  Guest_WriteU32(kActorTableWord, 0);
  Guest_WriteU32(kGuestSpawnRules + 8, 0);
  const GuestAddr game = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, game);
  for (std::uint32_t i = 0; i < 3; ++i) Guest_WriteI32(game + 324 + 4 * i, 10);

  std::vector<TemplateSpec> templates;
  for (std::int32_t id = 1; id <= 30; ++id) templates.push_back({id, 10, 1, id % 3, {100 + id % 12, 0, 0, -1, 0}, u"t"});
  const std::string t = TemplatesAsset(4, templates);
  ActorTable_ParseTemplates(ActorTable_Get(), reinterpret_cast<const std::uint8_t*>(t.data()), t.size());

  std::mt19937 rng(5);
  std::vector<std::string> texts;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "walker" + std::to_string(k);
    // Each name is copied into guest memory with its NUL and its address stored in the
    // kGuestTalkNames table; its talk text is 8192 letters from 'a' to 'h'.
    const GuestAddr s = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(name.size() + 1)));
    std::memcpy(Guest_Ptr(s), name.c_str(), name.size() + 1);
    Guest_WriteU32(kGuestTalkNames + 4 * static_cast<GuestAddr>(k), s);
    std::string text(8192, ' ');
    for (char& c : text) c = static_cast<char>('a' + rng() % 8);
    texts.push_back(text);
  }
  const std::string pack = TalkPackFile(16, texts);
  const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(pack.size())));
  std::memcpy(Guest_Ptr(block), pack.data(), pack.size());
  // The pack lives in guest memory and is registered here; it is unregistered with (0, 0) at the
  // end.
  Host_SetTalkPack(block, static_cast<std::uint32_t>(pack.size()));

  std::vector<SpawnRuleSpec> rules;
  // The 300 rules cycle through the 40 names: walker0 to walker19 appear 8 times each and walker20
  // to walker39 7 times (20 × 8 + 20 × 7 = 300).
  for (int i = 0; i < 300; ++i) rules.push_back({.name = "walker" + std::to_string(i % 40), .repeat = 1, .team = i % 3});
  Parse(&Spawner_ParseCrowdTable, CrowdTableFile({{40, 5, 20, 5, 20, 5, 20}}, {{40, 5, 20, 5, 20, 5, 20}}));
  Parse(&Spawner_ParseRules, SpawnRulesFile(7, rules));
  Guest_WriteI32(kGuestSpawnDataLoaded, 1);

  // One spawner block is reused: each iteration times Init and BuildCrowd, while Free runs with
  // timing paused.
  const GuestAddr spawner = Guest_Addr(Host_Malloc(kSpawnerSize));
  std::int64_t actors = 0;
  for (auto _ : state) {
    Spawner_Init(spawner);
    Spawner_BuildCrowd(spawner);
    // Read before Free, so the counter shows the actor count of the last build.
    actors = Guest_ReadI32(spawner + spawner::kActors);
    state.PauseTiming();
    Spawner_Free(spawner, 0);
    state.ResumeTiming();
  }
  state.counters["actors"] = static_cast<double>(actors);
  Spawner_FreeData();
  Host_SetTalkPack(0, 0);
}
BENCHMARK(BM_SpawnerBuildCrowd)->Unit(benchmark::kMillisecond);

}  // namespace
