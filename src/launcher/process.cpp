/*
 * Prepares the process before the launcher decides anything, and keeps the launcher's small shared
 * facts. Path arguments are made absolute, the working directory moves to the program's folder,
 * and output is redirected when it is not usable. Function-local statics hold the replaced
 * argument strings and the process-wide data directory, so both live until exit.
 */
#include "launcher/process.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform/console.h"
#include "platform/files.h"

namespace launcher {

const char kUsageText[] =
    "usage: qmr [directory with the disc's files | disc image (.iso) | archive (.zip, .7z, .rar, "
    "\xE2\x80\xA6)]\n"
    "       Without an argument the files are looked for in ./extracted (or $QMR_DATA);\n"
    "       given an image or an archive, they are unpacked there first.\n";

namespace {

// Owns the argument strings that replaced the originals; they must outlive
// every use of argv.
std::deque<std::string>& ReplacedArguments() {
  // A deque, because emplace_back at its end never moves the earlier strings, so the pointers
  // already stored in argv stay valid.
  static std::deque<std::string> args;
  return args;
}

std::string& DataDirRecord() {
  static std::string dir = "extracted";
  return dir;
}

}  // namespace

void Launcher_PrepareProcess(int argc, char** argv) {
  SDL_SetMainReady();

  for (int i = 1; i < argc; ++i) {
    // Options starting with '-' and null entries are left alone, as is any argument for which no
    // absolute existing path is found.
    if (!argv[i] || argv[i][0] == '-') continue;
    std::string full = platform::AbsoluteExistingPath(argv[i]);
    if (full.empty()) continue;
    // This has to run before the directory change below, because relative arguments are resolved
    // against the folder the program was started from.
    argv[i] = ReplacedArguments().emplace_back(std::move(full)).data();
  }

  std::string exe = platform::ExecutablePath();
  if (!exe.empty()) platform::ChangeDirectory(std::filesystem::path(exe).parent_path().string());

  if (!platform::StandardOutputUsable()) {
    // The log file is opened after the directory change, so it lands in the program's own folder.
    if (!platform::AttachControllingTerminal()) platform::RouteOutputToFile("qmr.log");
    platform::MakeStandardStreamsUnbuffered();
  }
}

std::string Launcher_DefaultDataDir() {
  const char* env = std::getenv("QMR_DATA");
  // An empty QMR_DATA counts as unset.
  if (env && *env) return env;
  return "extracted";
}

bool Launcher_HoldsGameFiles(const std::string& dir) {
  return platform::IsRegularFile(dir + "/VRKQ_990.17") && platform::IsRegularFile(dir + "/VOLUME.DAT");
}

void Launcher_PrintUsage(int status) {
  std::fputs(kUsageText, stderr);
  std::fflush(stderr);
  std::exit(status);
}

void DataDir_Set(const char* dir) { DataDirRecord() = dir ? dir : ""; }

const std::string& DataDir_Get() { return DataDirRecord(); }

}  // namespace launcher
