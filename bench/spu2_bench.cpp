// Mixing cost of one 1024-frame buffer with every voice and stream busy
// (target: at most 0.25 ms, and no allocation in the callback).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hal/spu2/spu2.h"
#include "support/sound_builders.h"

namespace {

// Each 16-byte block is random except byte 0, whose high nibble is 0..4 and low nibble 4..11, and
// byte 1, which is 0.
std::string RandomAdpcm(std::mt19937& rng, std::size_t blocks) {
  std::string out;
  for (std::size_t i = 0; i < blocks; ++i) {
    std::string b(16, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    b[0] = static_cast<char>(((rng() % 5) << 4) | (4 + rng() % 8));
    b[1] = 0;
    out += b;
  }
  return out;
}

void BM_Spu2MixBusy(benchmark::State& state) {
  std::mt19937 rng(7);
  // Names built with append: GCC 12 takes "literal" + std::string for an
  // overlapping copy in optimised builds.
  std::string dirName = "qmr_spu2_bench_";
  // The rng is seeded with 7, so this suffix is the same on every run.
  dirName += std::to_string(rng());
  const auto dir = std::filesystem::temp_directory_path() / dirName;
  std::filesystem::create_directories(dir);
  for (int c = 0; c < kSpu2Streams; ++c) {
    qmr::test::StreamFile f;
    f.channels = 2;
    f.interleave = 0x800;
    // Stream 0 runs at 48000 Hz; the others at 44100 - 12000 × c, so 32100 for c = 1 and 20100 for
    // c = 2.
    f.rate = c == 0 ? 48000 : 44100 - 12000 * c;
    // 0x800 / 16 × 2 × 8 = 2048 blocks, that is 32,768 bytes of body per stream.
    f.body = RandomAdpcm(rng, 0x800 / 16 * 2 * 8);
    std::string name = "s";
    name += std::to_string(c);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << f.Bytes();
    Spu2_OpenStream(c, path.string(), 0);
    Spu2_SetStreamVolume(c, 0x3000, 0x2000);
    Spu2_PlayStream(c, 1, c == 2);
  }
  // 48000 × 60 = 2,880,000 random samples that all voices read from, voice v starting v samples
  // in.
  std::vector<std::int16_t> samples(48000 * 60);
  for (auto& s : samples) s = static_cast<std::int16_t>(rng());
  // Stops and restarts every voice with parameters that vary by v; every 1000th iteration this is
  // repeated with timing paused.
  auto startVoices = [&] {
    for (int v = 0; v < kSpu2Voices; ++v) {
      Spu2_StopVoice(samples.data() + v);
      Spu2_StartVoice(samples.data() + v, static_cast<std::int32_t>(samples.size()) - v, 22050 + 1000 * v,
                      3969 + 10 * v, 0x3fff - 100 * v, 0x1000 + 100 * v);
    }
  };
  startVoices();
  // 1024 stereo frames of int16; Spu2_Mix is given the length in bytes, 2048 × 2 = 4096.
  std::vector<std::int16_t> buf(1024 * 2);
  std::int64_t n = 0;
  for (auto _ : state) {
    if (++n % 1000 == 0) {
      state.PauseTiming();
      startVoices();
      state.ResumeTiming();
    }
    Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(buf.data()), static_cast<int>(buf.size() * 2));
    benchmark::DoNotOptimize(buf.data());
  }
  for (int c = 0; c < kSpu2Streams; ++c) Spu2_ReleaseStream(c);
  for (int v = 0; v < kSpu2Voices; ++v) Spu2_StopVoice(samples.data() + v);
  // Streams are released and voices stopped before the temporary stream files are removed.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Spu2MixBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
