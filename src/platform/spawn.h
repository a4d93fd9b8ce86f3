#pragma once
// Starting other programs: always with an argument vector, never through a
// shell, so no character of an argument means anything to anyone.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starts `program` (a path; not searched for) with `argv`, inheriting the
// environment, the working directory and the standard streams, and waits for
// it. Its exit status (128 + the signal's number when a signal ended it), or
// nothing when it could not be started.
std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& argv);

// What a program printed on its standard output, and how it ended.
struct ProgramOutput {
  int status = 0;  // as RunAndWait's
  std::string output;
  bool truncated = false;  // it printed more than the limit
};

// Starts `argv[0]`, searched for on PATH, with `argv`; its standard output is
// read through a pipe (at most `limit` bytes are kept) and its standard error
// is discarded. Nothing when it could not be started.
std::optional<ProgramOutput> RunAndRead(const std::vector<std::string>& argv, std::size_t limit);

}  // namespace platform
