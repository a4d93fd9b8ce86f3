// Three small programs run by the qel virtual machine from compiled source,
// and the same programs run by Debian's lua5.4 in the same benchmark run
// (the Lua side times itself with os.clock, so process start-up is left out).
// The Lua cases are skipped when lua5.4 is not installed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qel/compile.h"
#include "qel/vm.h"

// Handed to posix_spawnp so the spawned lua5.4 gets this process's environment.
extern char** environ;

namespace {

// Reported as the "loops" counter; it has to match the 100000 written literally into every program
// text below, since nothing ties the two together.
constexpr int kLoops = 100000;

// One workload written twice, once for qel and once for Lua, so that each pair of benchmarks times
// the same work.
struct Program {
  const char* qel;
  const char* lua;
};

const Program kCounting = {
    "var n = 0; while (n < 100000) { n += 1; }",
    "local n = 0 while n < 100000 do n = n + 1 end",
};
const Program kAttributes = {
    "o = new object; o.v = 0; var i = 0; while (i < 100000) { o.v += 1; i += 1; }",
    "local o = {v = 0} local i = 0 while i < 100000 do o.v = o.v + 1 i = i + 1 end",
};
const Program kCalls = {
    "f = def (a) { return a + 1; }; var s = 0, i = 0; while (i < 100000) { s = f(s); i += 1; }",
    "local function f(a) return a + 1 end local s, i = 0, 0 "
    "while i < 100000 do s = f(s) i = i + 1 end",
};

// Compiles once outside the timed loop and keeps a serialized image; a compile error skips the
// benchmark before any iteration runs.
void RunQel(benchmark::State& state, const Program& p) {
  std::string src = p.qel;
  qel::CompileResult r = qel::Compile({src.begin(), src.end()}, "bench", nullptr);
  if (!r.ok) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const std::vector<std::uint8_t> image = qel::CodeBuffer::Serialize(r.code);
  for (auto _ : state) {
    // A new VM per iteration keeps state such as the object o from carrying over between runs;
    // building it and loading the image are left out of the time.
    state.PauseTiming();
    qel::VM vm;
    auto code = vm.LoadCompiled(image, "bench");
    state.ResumeTiming();
    vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
    // RunThreads is called with 1 << 20 (1,048,576) as its argument until it returns true.
    while (!vm.RunThreads(1 << 20)) {
    }
  }
  state.counters["loops"] = kLoops;
}

// Runs `code` under lua5.4 and returns the seconds it reports, or a negative
// value when lua5.4 cannot be run.
double RunLuaOnce(const std::string& code) {
  // Lua times only the program: os.clock is read before and after, and the difference is written
  // to stdout with nine decimals, for example "0.004123456".
  std::string timed = "local t0 = os.clock() " + code + " io.write(string.format('%.9f', os.clock() - t0))";
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end and the unused read end is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Builds "lua5.4 -e <code>"; the const_casts are there because posix_spawnp takes a non-const
  // argv.
  std::vector<char*> argv{const_cast<char*>("lua5.4"), const_cast<char*>("-e"), timed.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once the child exits; without this the
  // read loop would never end.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Any failure to spawn, to wait, or a non-zero exit gives -1, which RunLua treats as lua5.4
  // being absent.
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  // Output that is not a number parses as 0.
  return std::strtod(out.c_str(), nullptr);
}

// Only the seconds Lua reports are counted (SetIterationTime with UseManualTime), so spawning,
// piping and parsing are not in the result.
void RunLua(benchmark::State& state, const Program& p) {
  for (auto _ : state) {
    double secs = RunLuaOnce(p.lua);
    if (secs < 0) {
      state.SkipWithError("lua5.4 is not installed");
      return;
    }
    state.SetIterationTime(secs);
  }
  state.counters["loops"] = kLoops;
}

void BM_QelCountingLoop(benchmark::State& s) { RunQel(s, kCounting); }
void BM_LuaCountingLoop(benchmark::State& s) { RunLua(s, kCounting); }
void BM_QelAttributeLoop(benchmark::State& s) { RunQel(s, kAttributes); }
void BM_LuaAttributeLoop(benchmark::State& s) { RunLua(s, kAttributes); }
void BM_QelFunctionCalls(benchmark::State& s) { RunQel(s, kCalls); }
void BM_LuaFunctionCalls(benchmark::State& s) { RunLua(s, kCalls); }

BENCHMARK(BM_QelCountingLoop)->Unit(benchmark::kMillisecond);
// Each Lua iteration starts a process, so the count is fixed at 10.
BENCHMARK(BM_LuaCountingLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_QelAttributeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAttributeLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_QelFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFunctionCalls)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
