// The event host: rebuilding the script machine with a compiled "config"
// (runs inside a frame after a cancelled event; budget 2 ms), and a script
// loop calling a bound built-in against the same loop calling Rand (the
// binding should cost at most half again as much).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/archive.h"
#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "guest/memory.h"
#include "qel/compile.h"
#include "support/archive_writer.h"

namespace {

// A config of the kind the game's sets up: settings on the root and a few
// helper functions.
constexpr const char* kConfig =
    "ViewerMode = 0; Speed = 1.0; Names = [\"a\", \"b\", \"c\"];"
    "Clamp = def (v, lo, hi) { if (v < lo) { return lo; } if (v > hi) { return hi; } return v; };"
    "var i = 0; while (i < 50) { i += 1; }";

std::vector<std::uint8_t> Compiled(const std::string& src) {
  qel::CompileResult r = qel::Compile({src.begin(), src.end()}, "bench", nullptr);
  return r.ok ? qel::CodeBuffer::Serialize(r.code) : std::vector<std::uint8_t>{};
}

// Opens an archive holding "config" once per process.
bool OpenConfigArchive() {
  static const bool opened = [] {
    if (!Guest_MapMemory()) return false;
    const std::vector<std::uint8_t> image = Compiled(kConfig);
    qmr::test::ArchiveWriter w;
    w.Add(Archive_MakeKey("script/config.sx"), std::string(image.begin(), image.end()));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qmr_event_bench_" + std::to_string(getpid()) + ".dat");
    w.Write(path);
    const bool ok = Archive_Open(path.string());
    std::filesystem::remove(path);
    return ok;
  }();
  return opened;
}

void BM_EventPlayerReset(benchmark::State& state) {
  if (!OpenConfigArchive()) {
    state.SkipWithError("archive");
    return;
  }
  Player player{};
  for (auto _ : state) EventPlayer_Reset(&player, 0);
  if (player.state != kPlayerIdle) state.SkipWithError("config did not run");
  EventVm.reset();
}
BENCHMARK(BM_EventPlayerReset)->Unit(benchmark::kMicrosecond);

void RunLoop(benchmark::State& state, const char* call) {
  Player player{};
  player.stepsPerFrame = 10;
  CurrentPlayer = &player;
  if (!OpenConfigArchive()) {
    state.SkipWithError("archive");
    return;
  }
  EventPlayer_Reset(&player, 0);
  Reg(EventVm->root, "Bound", 0, [](Player*, qel::Frame& f) {
    Event_SetIntResult(f, 1);
    return 0;
  });
  const std::string src = std::string("var i = 0; while (i < 100000) { ") + call + "; i += 1; }";
  const std::vector<std::uint8_t> image = Compiled(src);
  for (auto _ : state) {
    auto code = EventVm->LoadCompiled(image, "loop");
    EventVm->StartThread(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
    while (!EventVm->RunThreads(1 << 20)) {
    }
  }
  EventVm.reset();
  CurrentPlayer = nullptr;
}

void BM_ScriptLoopCallingABoundBuiltin(benchmark::State& state) { RunLoop(state, "Bound()"); }
void BM_ScriptLoopCallingRand(benchmark::State& state) { RunLoop(state, "Rand()"); }
BENCHMARK(BM_ScriptLoopCallingABoundBuiltin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoopCallingRand)->Unit(benchmark::kMillisecond);

}  // namespace
