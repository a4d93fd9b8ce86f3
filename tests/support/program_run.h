#pragma once
// Runs a program as a child process (an argument vector, no shell) and
// collects what it wrote and how it ended.
#include <filesystem>
#include <string>
#include <vector>

namespace qmr::test {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not exit normally or could not start
  std::string out;
  std::string err;
};

// Runs `program` (a path, or a name looked up on PATH) with `args` in the
// working directory `cwd` (the current one when empty), standard input empty.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd = {});

}  // namespace qmr::test
