#include "launcher/launcher.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/extract.h"
#include "launcher/process.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/spawn.h"

namespace launcher {

const char kFirstRunTitle[] = "Quillmoor";
const char kFirstRunText[] =
    "The game's files have not been set up yet.\n\n"
    "Choose your copy of the disc (VRKQ-990.17): an .iso image, or a .zip / .7z / .rar archive that holds it.\n\n"
    "Its files are unpacked once, into the folder \"extracted\" (about 1.5 GB).";
const char kQuitButton[] = "Quit";
const char kChooseButton[] = "Choose file\xE2\x80\xA6";
const char kDialogTitle[] = "Quillmoor: choose your disc image";

namespace {

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Why a path that is neither a folder nor a regular file cannot be used. A
// path that is there but cannot be looked into is not called missing.
std::string WhyUnusable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return "no such file or directory";  // a FIFO, a device, ...
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return "no such file or directory";
  return platform::CannotReadText(err);
}

// The variables of scripted runs: nobody is there to answer a dialog.
bool ScriptedRun() {
  for (const char* name : {"QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME"})
    if (std::getenv(name)) return true;
  return false;
}

LaunchOutcome Run(std::string dir) { return {LaunchOutcome::Kind::Run, std::move(dir), 0}; }
LaunchOutcome Usage(int status) { return {LaunchOutcome::Kind::Usage, {}, status}; }
LaunchOutcome Exit(int status) { return {LaunchOutcome::Kind::Exit, {}, status}; }

// A fresh run of the program on `dir`, which this process then ends with.
// When the program cannot be started again, the game runs here.
LaunchOutcome Restart(const std::string& dir, LauncherHost& host) {
  host.ShutDownSdl();
  std::string program = host.ProgramPath();
  if (program.empty()) return Run(dir);
  // An argument vector: the folder arrives as one argument, whatever it holds.
  std::optional<int> status = host.RunAndWait(program, {"qmr", dir});
  if (!status) return Run(dir);
  return Exit(*status);
}

LaunchOutcome FirstRun(const std::string& dest, LauncherHost& host) {
  if (!host.StartVideo()) return Usage(1);
  for (;;) {
    std::optional<int> button = host.ShowFirstRunBox();
    if (!button) return Usage(1);
    if (*button != 1) return Exit(0);
    std::string chosen = host.ChooseFile();
    if (chosen.empty()) continue;
    if (IsDirectory(chosen) && Launcher_HoldsGameFiles(chosen)) return Restart(chosen, host);
    // A failure has been shown in a box (or was the user's cancel): ask again.
    if (host.Extract(chosen, dest, true)) return Restart(dest, host);
  }
}

}  // namespace

LaunchOutcome Launcher_Decide(int argc, char** argv, LauncherHost& host) {
  std::string dest = Launcher_DefaultDataDir();
  if (argc < 2) {
    if (Launcher_HoldsGameFiles(dest)) return Run(dest);
    if (ScriptedRun()) {
      std::fprintf(stderr, "[launcher] the game's files are not in %s\n", dest.c_str());
      return Usage(1);
    }
    return FirstRun(dest, host);
  }

  const std::string arg = argv[1];
  if (arg == "-h" || arg == "--help") return Usage(0);
  // Whether a folder holds the game's files is the entry's to report.
  if (IsDirectory(arg)) return Run(arg);
  if (!platform::IsRegularFile(arg)) {
    std::fprintf(stderr, "[launcher] %s: %s\n", arg.c_str(), WhyUnusable(arg).c_str());
    return Usage(1);
  }
  if (Launcher_HoldsGameFiles(dest)) {
    std::fprintf(stderr, "[launcher] %s already holds the game's files; not unpacking again\n", dest.c_str());
    return Run(dest);
  }
  if (!host.Extract(arg, dest, false)) return Exit(1);
  return Restart(dest, host);
}

std::string Launcher_ResolveDataDir(int argc, char** argv) {
  Launcher_PrepareProcess(argc, argv);
  LaunchOutcome outcome = Launcher_Decide(argc, argv, Launcher_RealHost());
  if (outcome.kind == LaunchOutcome::Kind::Run) return outcome.dir;
  if (outcome.kind == LaunchOutcome::Kind::Usage) Launcher_PrintUsage(outcome.status);
  std::fflush(nullptr);
  std::exit(outcome.status);
}

namespace {

class RealHost final : public LauncherHost {
 public:
  bool StartVideo() override { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

  std::optional<int> ShowFirstRunBox() override {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, kQuitButton},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, kChooseButton},
    };
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, kFirstRunTitle, kFirstRunText,
                                 SDL_arraysize(buttons), buttons, nullptr};
    int id = -1;
    if (SDL_ShowMessageBox(&box, &id) != 0) return std::nullopt;
    return id;
  }

  std::string ChooseFile() override {
    const std::vector<platform::FileFilter> filters{
        {"Disc images and archives",
         {"*.iso", "*.img", "*.bin", "*.zip", "*.7z", "*.rar", "*.gz", "*.xz", "*.zst", "*.tar"}},
        {"All files", {"*.*"}},
    };
    platform::FileChoice choice = platform::OpenFileDialog(kDialogTitle, filters);
    if (choice.outcome == platform::FileChoice::Outcome::Unavailable && g_show_error_box)
      g_show_error_box(kFirstRunTitle, "No file dialog could be opened: install zenity or kdialog.");
    return choice.outcome == platform::FileChoice::Outcome::Chosen ? choice.path : std::string();
  }

  bool Extract(const std::string& source, const std::string& dest, bool error_boxes) override {
    return extract_shown(source, dest, error_boxes);
  }

  void ShutDownSdl() override { SDL_Quit(); }

  // The running image itself, even when its file has been replaced since.
  std::string ProgramPath() override { return platform::ExecutablePath().empty() ? "" : "/proc/self/exe"; }

  std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& argv) override {
    return platform::RunAndWait(program, argv);
  }
};

}  // namespace

LauncherHost& Launcher_RealHost() {
  static RealHost host;
  return host;
}

}  // namespace launcher
