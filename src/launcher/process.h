#pragma once
// The process before the launcher decides anything: where output goes, which
// folder relative paths mean, and the data directory every part shares.
#include <string>

namespace launcher {

// The long usage text of --help and of the launcher's failures.
extern const char kUsageText[];

// Runs first: hands the entry to SDL, makes existing path arguments absolute
// (against the folder the program was started from), moves the working
// directory to the program's own folder and, when standard output is not
// usable, routes both streams to the controlling terminal or else to
// "qmr.log" there, unbuffered. Replaced arguments stay allocated for the
// life of the process.
void Launcher_PrepareProcess(int argc, char** argv);

// QMR_DATA when set and not empty, else "extracted".
std::string Launcher_DefaultDataDir();

// True when `dir` + "/VRKQ_990.17" and `dir` + "/VOLUME.DAT" are regular files.
bool Launcher_HoldsGameFiles(const std::string& dir);

// Writes the long usage text to standard error and exits with `status`.
[[noreturn]] void Launcher_PrintUsage(int status);

// The process-wide data directory: "extracted" until set.
void DataDir_Set(const char* dir);
const std::string& DataDir_Get();

}  // namespace launcher
