// Unpacking a disc image of a few hundred MB, made at run time, against
// `bsdtar -xf` of the same image in the same run (target: within 10%).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/extract.h"

// environ is passed to posix_spawnp so that bsdtar inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct File {
  const char* path;
  // A size of 0 MiB is written as a 64-byte file instead of an empty one.
  std::int64_t mib;
};

// The layout of the game's disc in small: one big archive, music, movies.
constexpr File kFiles[] = {
    {"SYSTEM.CNF", 0},     {"VRKQ_990.17", 3},      {"VOLUME.DAT", 192},     {"BGM/BGM00.TRS", 12},
    {"BGM/BGM01.TRS", 12}, {"BGM/BGM02.TRS", 12},   {"BGM/BGM03.TRS", 12},   {"MOVIE/OPEN.PSS", 40},
    {"MOVIE/END.PSS", 24}, {"MODULES/SIO2MAN.IRX", 1}, {"MODULES/PADMAN.IRX", 1},
};

struct Image {
  std::string dir;
  std::string iso;
  std::int64_t bytes = 0;
};

Image MakeImage() {
  Image img;
  std::string tmpl = (fs::temp_directory_path() / "qmr-bench-extract-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so tmpl then holds the directory it created. A
  // failure aborts, because no State exists yet.
  if (!mkdtemp(tmpl.data())) std::abort();
  img.dir = tmpl;
  img.iso = img.dir + "/disc.iso";
  archive* a = archive_write_new();
  archive_write_set_format_iso9660(a);
  // Turning off the Rock Ridge and Joliet extensions leaves only plain ISO 9660 directory records.
  archive_write_set_options(a, "!rockridge,!joliet");
  if (archive_write_open_filename(a, img.iso.c_str()) != ARCHIVE_OK) std::abort();
  std::vector<char> chunk(1 << 20);
  std::uint32_t x = 12345;
  // One 1 MiB chunk is filled once from a linear congruential sequence, taking the top byte of the
  // 32-bit state for each byte. The same chunk is reused for every file.
  for (char& c : chunk) c = static_cast<char>(x = x * 1103515245u + 12345u, x >> 24);
  for (const File& f : kFiles) {
    // For example, VOLUME.DAT is 192 << 20 = 201,326,592 bytes, while SYSTEM.CNF gets 64 bytes.
    std::int64_t size = f.mib ? f.mib << 20 : 64;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, f.path);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, size);
    archive_write_header(a, e);
    for (std::int64_t left = size; left > 0;) {
      // Each write is the smaller of what is left and 1 MiB. A 3 MiB file takes three full writes,
      // and the 64-byte file takes a single 64-byte write.
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      chunk[0] = static_cast<char>(left);  // no two chunks alike
      archive_write_data(a, chunk.data(), n);
      left -= static_cast<std::int64_t>(n);
    }
    archive_entry_free(e);
    // The total comes to 309 MiB plus 64 bytes, and it is the byte count each iteration reports.
    img.bytes += size;
  }
  archive_write_close(a);
  archive_write_free(a);
  // The atexit callback cannot capture anything, so the directory name is copied into a static
  // buffer. copy adds no terminator, but the buffer's static zero-initialisation ends the string,
  // and names of 4,096 characters or more are cut short.
  static char scratch[4096];
  img.dir.copy(scratch, sizeof scratch - 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  });
  return img;
}

const Image& TheImage() {
  // The image is built on first use and shared by both benchmarks, so it is written once per
  // process.
  static const Image img = MakeImage();
  return img;
}

void BM_ExtractInto(benchmark::State& state) {
  const Image& img = TheImage();
  const std::string dest = img.dir + "/D";
  for (auto _ : state) {
    // Removing the previous extraction is left out of the timing.
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    std::string error;
    if (!launcher::Launcher_ExtractInto(img.iso, dest, nullptr, &error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * img.bytes);
}

void BM_Bsdtar(benchmark::State& state) {
  const Image& img = TheImage();
  const std::string dest = img.dir + "/B";
  std::vector<std::string> args{"bsdtar", "-xf", img.iso, "-C", dest};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    // bsdtar -C needs the destination directory to exist, so it is recreated after the removal,
    // still outside the timing.
    fs::create_directories(dest);
    state.ResumeTiming();
    pid_t pid = 0;
    int status = 0;
    // A failed spawn, a failed wait, an abnormal exit or a nonzero exit status all skip the
    // benchmark, and the loop stops.
    if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) < 0 ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("bsdtar is needed (scripts/deps.sh installs it)");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * img.bytes);
}

// Both benchmarks run exactly five iterations and are timed in real time. The work is mostly disk
// I/O, and for bsdtar it happens in a child process whose CPU time this process does not count.
BENCHMARK(BM_ExtractInto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
