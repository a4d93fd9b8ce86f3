// The archive's decoders and its lookup. Our LZO1X decoder runs against
// liblzo2's checked decoder on the same streams in the same run.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/archive_decode.h"
#include "support/archive_writer.h"

namespace {

using qmr::test::NoiseBytes;
using qmr::test::WordText;

// Every payload is 4 << 20 = 4,194,304 bytes, so all LZO and LZSS cases decode the same amount and
// their byte rates compare directly.
constexpr std::size_t kSize = 4 << 20;

// Kinds of payload: 0 text, 1 noise, 2 text and noise in 64 KiB turns.
std::string Payload(int kind) {
  if (kind == 0) return WordText(kSize);
  if (kind == 1) return NoiseBytes(kSize);
  std::string s;
  // Even parts are text and odd parts are noise, and the loop stops once the string holds at least
  // kSize bytes; with 64 KiB parts that takes 64 parts. The part number is also passed to each
  // generator.
  for (unsigned part = 0; s.size() < kSize; ++part)
    s += part % 2 ? NoiseBytes(64 << 10, part) : WordText(64 << 10, part);
  return s;
}

const char* KindName(int kind) { return kind == 0 ? "text" : kind == 1 ? "noise" : "mixed"; }

struct LzoCase {
  std::string plain;
  std::vector<std::uint8_t> packed;
};

const LzoCase& Case(int kind, bool best) {
  // There is one lazily built case per kind and level, indexed [kind][best], where the bool index
  // is 0 for lzo1x_1 and 1 for lzo1x_999. Both LZO benchmarks share these slots, so each stream is
  // generated and packed once per process.
  static LzoCase cases[3][2];
  LzoCase& c = cases[kind][best];
  // An empty plain string marks a slot that has not been built yet. Payload never returns an empty
  // string, because kSize is nonzero.
  if (c.plain.empty()) {
    c.plain = Payload(kind);
    const std::string packed = qmr::test::PackLzo1x(c.plain, best);
    c.packed.assign(packed.begin(), packed.end());
  }
  return c;
}

void SetLabel(benchmark::State& state, const LzoCase& c, int kind, bool best) {
  // Throughput counts decoded bytes, not packed ones, so our decoder and liblzo's are rated on the
  // same output size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size()));
  // The ratio is an integer percent and truncates: 1,258,291 packed bytes out of 4,194,304 shows
  // as 29%, not 30%.
  state.SetLabel(std::string(KindName(kind)) + (best ? " lzo1x_999" : " lzo1x_1") + ", packed to " +
                 std::to_string(c.packed.size() * 100 / c.plain.size()) + "%");
}

void BM_Lzo1xOurs(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool best = state.range(1) != 0;
  const LzoCase& c = Case(kind, best);
  // The output vector is declared outside the timed loop and reused by every iteration.
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!Archive_DecodeLzo1x(c.packed, out, c.plain.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, c, kind, best);
}

void BM_Lzo1xLiblzoSafe(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool best = state.range(1) != 0;
  const LzoCase& c = Case(kind, best);
  // The output is sized to the exact plain length once, outside the timed loop.
  std::vector<unsigned char> out(c.plain.size());
  for (auto _ : state) {
    // lzo1x_decompress_safe reads len as the output capacity and overwrites it with the decoded
    // length, so len is reset on every iteration. The null work-memory argument is accepted
    // because liblzo's decompressors take no work memory.
    lzo_uint len = out.size();
    if (lzo1x_decompress_safe(c.packed.data(), c.packed.size(), out.data(), &len, nullptr) != LZO_E_OK)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, c, kind, best);
}

void LzoArgs(benchmark::internal::Benchmark* b) {
  // This gives six argument pairs: three payload kinds, each packed at both levels.
  for (int kind = 0; kind < 3; ++kind)
    for (int best = 0; best < 2; ++best) b->Args({kind, best});
}
BENCHMARK(BM_Lzo1xOurs)->Apply(LzoArgs);
BENCHMARK(BM_Lzo1xLiblzoSafe)->Apply(LzoArgs);

void BM_LzssDecode(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  // These are per-kind caches filled on first use, so later runs of the same kind skip generating
  // and packing.
  static std::string plain[3], packed[3];
  if (plain[kind].empty()) {
    plain[kind] = Payload(kind);
    packed[kind] = qmr::test::PackLzss(plain[kind]);
  }
  // The packed bytes are copied into a byte vector once per run, before timing starts.
  const std::vector<std::uint8_t> in(packed[kind].begin(), packed[kind].end());
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    Archive_DecodeLzss(in, out, static_cast<std::uint32_t>(plain[kind].size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain[kind].size()));
  state.SetLabel(KindName(kind));
}
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1)->Arg(2);

// An archive of `n` small stored entries, opened.
void OpenArchiveOf(std::int64_t n) {
  qmr::test::ArchiveWriter w;
  // Every entry holds the same 16-byte payload, and the keys run from Us/file0.bin to
  // Us/file<n-1>.bin.
  for (std::int64_t i = 0; i < n; ++i) w.Add("Us/file" + std::to_string(i) + ".bin", "sixteen bytes...");
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qmr-bench-archive-" + std::to_string(getpid()) + ".dat");
  w.Write(path);
  // The open prints its entry count; keep the benchmark's table clean.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  const bool ok = Archive_Open(path.string());
  // Flushing again pushes whatever the open printed into /dev/null before the original stdout is
  // restored.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::filesystem::remove(path);  // the open stream keeps the data
  // This aborts instead of skipping, because there is no benchmark State here to report the error
  // to.
  if (!ok) std::abort();
}

// Looking a key up: one hash and a probe, whatever the number of entries.
void BM_ArchiveFindEntry(benchmark::State& state) {
  OpenArchiveOf(state.range(0));
  // For example, a range of 100 gives "Us/file99.bin", the last key the writer added.
  const std::string last = "Us/file" + std::to_string(state.range(0) - 1) + ".bin";
  for (auto _ : state) benchmark::DoNotOptimize(Archive_FindEntry(last));
}
BENCHMARK(BM_ArchiveFindEntry)->Arg(100)->Arg(10000)->Arg(100000);

// A whole read of the last entry (key, lookup, seek and read).
void BM_ArchiveRead(benchmark::State& state) {
  OpenArchiveOf(state.range(0));
  const std::string last = "file" + std::to_string(state.range(0) - 1) + ".bin";
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!Archive_Read(last, out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ArchiveRead)->Arg(100)->Arg(10000)->Arg(100000);

}  // namespace
