#pragma once
// Where the program's messages go. The program may be started without any
// usable standard output (from a desktop, say); these helpers find a place for
// them: the terminal the program was started from, or a log file.
#include <string>

namespace platform {

// True when standard output is open and leads somewhere the caller chose (a
// terminal, a file, a pipe). A closed descriptor or /dev/null (what desktop
// launchers commonly hand over) is not usable.
bool StandardOutputUsable();

// Points standard output and standard error at the controlling terminal of
// the process; false (nothing changed) when the process has none.
bool AttachControllingTerminal();

// Creates or truncates `path` and points standard output and standard error
// at it, sharing one file position so both streams keep their order; false
// (nothing changed) when it cannot be created.
bool RouteOutputToFile(const std::string& path);

// Makes stdout and stderr unbuffered, so every message is written at once.
void MakeStandardStreamsUnbuffered();

// Absolute form of an existing path, with "." and ".." folded and links
// resolved, as the operating system sees it; empty when the path does not
// exist or cannot be resolved.
std::string AbsoluteExistingPath(const std::string& path);

// Makes `dir` the working directory; false when that fails.
bool ChangeDirectory(const std::string& dir);

}  // namespace platform
