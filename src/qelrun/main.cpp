// qelrun: compiles or loads one qel script and runs it outside the game,
// frame after frame, with only the runner's own built-ins.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qel/vm.h"
#include "qelrun/builtins.h"
#include "qelrun/frames.h"
#include "qelrun/load.h"

namespace {

const char kUsage[] = "usage: qelrun script.qel|script.sx [-I dir] [--frames n] [--call Name] [--quiet]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();

  std::string script;
  std::string call_name;
  int budget = qelrun::kDefaultFrameBudget;
  std::vector<std::filesystem::path> extra_dirs;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strcmp(a, "-I") == 0 && has_value) {
      extra_dirs.emplace_back(argv[++i]);
    } else if (std::strcmp(a, "--frames") == 0 && has_value) {
      budget = qelrun::read_frame_count(argv[++i]);
    } else if (std::strcmp(a, "--call") == 0 && has_value) {
      call_name = argv[++i];
    } else if (std::strcmp(a, "--quiet") == 0) {
      qelrun::quiet_flag = true;
    } else {
      script = a;  // an option without its value lands here too
    }
  }
  if (script.empty()) return Usage();

  // The script's own folder is searched first, then the -I folders.
  std::filesystem::path folder = std::filesystem::path(script).parent_path();
  if (folder.empty()) folder = ".";
  qelrun::include_dirs.push_back(folder);
  qelrun::include_dirs.insert(qelrun::include_dirs.end(), extra_dirs.begin(), extra_dirs.end());

  qel::VM vm;
  qelrun::builtins(vm);

  std::shared_ptr<qel::Code> code = qelrun::load(vm, script);
  if (!code) return 1;
  vm.StartThread(vm.root, std::move(code), vm.NewList(), vm.root);

  int frames = 0;
  qelrun::run_frames(vm, frames, budget);

  if (!call_name.empty()) {
    qel::Ref holder, function;
    if (!vm.FindPath(call_name, holder, function)) {
      std::fprintf(stderr, "qelrun: the script defines no %s\n", call_name.c_str());
      return 1;
    }
    vm.StartThread(holder, function, vm.NewList(), vm.NewObject());
    qelrun::run_frames(vm, frames, budget);
  }

  // Everything the script printed comes before the closing lines.
  std::fflush(stdout);
  if (!vm.lastError.empty()) std::fprintf(stderr, "qelrun: %s\n", vm.lastError.c_str());
  const bool finished = vm.threads.empty();
  if (!qelrun::quiet_flag)
    std::fprintf(stderr, "[qelrun] %s after %ld frames (%.1f s)\n", finished ? "finished" : "still running",
                 static_cast<long>(frames), frames / qelrun::kFramesPerSecond);
  return finished ? 0 : 3;
}
