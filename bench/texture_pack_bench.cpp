// Texture packs at start-up and while drawing: scanning a pack of 20,000 files
// in nested folders (target: well under half a second, warm cache) and looking
// up a present and an absent key (target: well under a microsecond).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hal/gs/texture_pack.h"

namespace {

constexpr int kFiles = 20000;

// A pack of 20,000 files: 20 folders of 10 folders of 100 files each.
const std::string& Pack() {
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qmr-pack-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    int n = 0;
    for (int a = 0; a < 20; ++a) {
      for (int b = 0; b < 10; ++b) {
        const auto dir = std::filesystem::path(tmpl) / std::to_string(a) / std::to_string(b);
        std::filesystem::create_directories(dir);
        for (int c = 0; c < 100; ++c, ++n) {
          char name[64];
          std::snprintf(name, sizeof name, "%llx-%llx-%08x.dds",
                        0x9e3779b97f4a7c15ull * static_cast<unsigned>(n + 1), 0ull,
                        static_cast<unsigned>(n & 0x3fff));
          std::ofstream(dir / name).put('x');
        }
      }
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Pack(), ec);
    });
    return tmpl;
  }();
  return root;
}

void BM_TexPackScan(benchmark::State& state) {
  const std::string& root = Pack();
  TexPack_Scan(root);  // warm the cache
  for (auto _ : state) benchmark::DoNotOptimize(TexPack_Scan(root));
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TexPackScan)->Unit(benchmark::kMillisecond);

void BM_TexPackLookup(benchmark::State& state, bool present) {
  TexPack_Scan(Pack());
  TexPack_SetEnabled(true);
  const int n = 12345;
  const std::uint64_t data = 0x9e3779b97f4a7c15ull * static_cast<unsigned>(n + 1);
  const std::uint32_t word = static_cast<std::uint32_t>(n & 0x3fff);
  // The files are not DDS: a present key is tried once (one line) and then
  // answers from the table, as every later use of a loaded replacement does.
  TexPack_Lookup(data, 0, word);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TexPack_Lookup(present ? data : data + 1, 0, word));
  }
}
BENCHMARK_CAPTURE(BM_TexPackLookup, present, true);
BENCHMARK_CAPTURE(BM_TexPackLookup, absent, false);

}  // namespace
