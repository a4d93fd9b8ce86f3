// Compiling a generated 20,000-line script (target: well under 200 ms), and
// a 0.5 MB script full of repeated and fresh names (target: well under 1 s),
// which stresses the search for earlier copies of names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qel/compile.h"

namespace {

// About 20,000 lines of ordinary script: functions, loops, conditions,
// switches, lists, strings and calls, with names reused across the text.
std::string GeneratedScript(int lines) {
  std::string s;
  int n = 0;
  for (int f = 0; n < lines; ++f) {
    std::string fn = "Func" + std::to_string(f);
    s += fn + " = def (a, b, c) {\n";
    s += "  var total = 0, i;\n";
    s += "  for (i = 0; i < a; i += 1) {\n";
    s += "    total += b * i + c.value" + std::to_string(f % 7) + ";\n";
    s += "    if (total > 1000) { break } else if (total == 3) { print(\"three\") }\n";
    s += "  }\n";
    s += "  switch (b) case 1 { c.state = \"one\" } case 2 { c.state = [a, b, 2.5] } else { }\n";
    s += "  while (total > 0) { total -= Func" + std::to_string(f / 2) + "(1, 2, c); }\n";
    s += "  return total + a - b;\n";
    s += "};\n";
    s += "root.obj" + std::to_string(f) + " = new object;\n";
    s += "obj" + std::to_string(f) + ".Update = def { this.count += 1; Wait(1); };\n";
    n += 12;
  }
  return s;
}

void Compile(benchmark::State& state, const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (auto _ : state) {
    qel::CompileResult r = qel::Compile(bytes, "bench", nullptr);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.code.data());
  }
  state.counters["source_bytes"] = static_cast<double>(bytes.size());
}

void BM_QelCompile20kLines(benchmark::State& state) { Compile(state, GeneratedScript(20000)); }
BENCHMARK(BM_QelCompile20kLines)->Unit(benchmark::kMillisecond);

// A script of the size of a typical event script: ~100 lines.
void BM_QelCompile100Lines(benchmark::State& state) { Compile(state, GeneratedScript(100)); }
BENCHMARK(BM_QelCompile100Lines)->Unit(benchmark::kMicrosecond);

void BM_QelCompileHalfMegabyte(benchmark::State& state) {
  std::string s;
  for (int i = 0; s.size() < 512 * 1024; ++i)
    s += "attr_" + std::to_string(i) + " = shared_name.member_" + std::to_string(i % 97) +
         " + other_" + std::to_string(i % 5) + ";\n";
  Compile(state, s);
}
BENCHMARK(BM_QelCompileHalfMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
