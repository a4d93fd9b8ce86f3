#pragma once
// Settling the data directory: the command line, the default folder, or a
// first run that asks for the disc; a folder chosen or filled here is run by
// a fresh copy of the program, started with it as its only argument.
#include <optional>
#include <string>
#include <vector>

namespace launcher {

// The texts the user sees on a first run.
extern const char kFirstRunTitle[];
extern const char kFirstRunText[];
extern const char kQuitButton[];
extern const char kChooseButton[];
extern const char kDialogTitle[];

// Everything the launcher does beyond looking at files and printing, so that
// every way it can end is seen with a recording stand-in.
class LauncherHost {
 public:
  virtual ~LauncherHost() = default;
  // Starts SDL's video subsystem; false when it cannot start.
  virtual bool StartVideo() = 0;
  // The first-run box: the id of the button pressed (0 Quit, 1 Choose; any
  // other value when it was closed), nothing when it cannot be shown.
  virtual std::optional<int> ShowFirstRunBox() = 0;
  // The open-file dialog: the chosen path, empty when cancelled.
  virtual std::string ChooseFile() = 0;
  // Unpacks `source` into `dest` as the user sees it (extract_shown).
  virtual bool Extract(const std::string& source, const std::string& dest, bool error_boxes) = 0;
  // Shuts SDL down, closing whatever the boxes and windows opened.
  virtual void ShutDownSdl() = 0;
  // The program to start again; empty when it cannot be known.
  virtual std::string ProgramPath() = 0;
  // Starts `program` with `argv` and waits: its exit status, or nothing when
  // it could not be started.
  virtual std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& argv) = 0;
};

// How the launcher ends: with the data directory to run the game from, with
// the usage text and a status, or with a status alone.
struct LaunchOutcome {
  enum class Kind { Run, Usage, Exit };
  Kind kind = Kind::Run;
  std::string dir;  // Run
  int status = 0;   // Usage, Exit
};

// The launcher's decisions after the process has been prepared: prints its
// "[launcher]" lines on standard error and says how to end.
LaunchOutcome Launcher_Decide(int argc, char** argv, LauncherHost& host);

// The entry's first step: prepares the process, then returns the data
// directory holding the game's files, or ends the process (help, errors,
// Quit, or with the status of the restarted program).
std::string Launcher_ResolveDataDir(int argc, char** argv);

// The host of a real run: SDL, the desktop's file dialog, this program.
LauncherHost& Launcher_RealHost();

}  // namespace launcher
