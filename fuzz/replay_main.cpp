// Runs a fuzz target over the files of its corpus folders (or single files)
// once each, so that the corpus is a regression test without libFuzzer.
// An input that computes for longer than kCpuSeconds (or waits for longer
// than kWallSeconds) fails the run with its name: a stall in the corpus is a
// fault, not a test that times out. The limit is on processor time, since a
// shared machine may give the process a fraction of the clock.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Far above what any input takes, even under the sanitizers.
constexpr unsigned kCpuSeconds = 10;
constexpr unsigned kWallSeconds = 120;

// The report for the input being run, written whole before it starts so that
// the limit's handler only has to write it out.
char g_report[4096];
std::size_t g_report_size = 0;

void OnLimit(int) {
  ssize_t ignored = write(STDERR_FILENO, g_report, g_report_size);
  (void)ignored;
  _exit(1);
}

void Watch(const std::string& name) {
  const int n = std::snprintf(g_report, sizeof g_report, "replay: %s ran longer than %u s (or %u s on the clock)\n",
                              name.c_str(), kCpuSeconds, kWallSeconds);
  g_report_size = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof g_report - 1);
  itimerval cpu{};
  cpu.it_value.tv_sec = kCpuSeconds;
  setitimer(ITIMER_PROF, &cpu, nullptr);
  alarm(kWallSeconds);
}

void Unwatch() {
  const itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  alarm(0);
}

int RunOne(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  Watch(p.string());
  LLVMFuzzerTestOneInput(data.data(), data.size());
  Unwatch();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction on_limit {};
  on_limit.sa_handler = OnLimit;
  sigaction(SIGPROF, &on_limit, nullptr);
  sigaction(SIGALRM, &on_limit, nullptr);
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(arg))
        if (e.is_regular_file()) runs += RunOne(e.path());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      runs += RunOne(arg);
    } else {
      std::fprintf(stderr, "replay: no such corpus %s\n", argv[i]);
      return 1;
    }
  }
  // An empty input is always worth one run.
  Watch("(empty input)");
  LLVMFuzzerTestOneInput(nullptr, 0);
  Unwatch();
  std::printf("replayed %d inputs\n", runs + 1);
  return 0;
}
