#pragma once
// A child program whose standard output this process reads as a stream
// through a pipe, while the child keeps running. Started with an argument
// vector, never through a shell.
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
  int pid = -1;     // -1: none
  int output = -1;  // read end of the pipe on the child's standard output
};

// Starts `argv[0]`, searched for on PATH, with `argv`: its standard output on
// a pipe whose buffer is asked to be `pipe_bytes` (the system's own size when
// that is refused), its standard input and standard error on /dev/null. The
// read end is not inherited by any later child. False (and `child` left
// empty) when the pipe or the process cannot be made.
bool ChildProcess_Start(const std::vector<std::string>& argv, std::size_t pipe_bytes,
                        ChildProcess& child);

enum class ChildRead { kWhole, kEnd, kError };

// Reads exactly `size` bytes into `buffer`, repeating interrupted and short
// reads. kEnd when the output ends first (what arrived is dropped), kError
// with errno's value in `error` when a read fails.
ChildRead ChildProcess_ReadWhole(ChildProcess& child, void* buffer, std::size_t size, int& error);

// Closes the pipe, waits up to `wait_ms` for the child to end, kills it when
// it has not, and reaps it either way (no zombie is left). True when it ended
// by itself. Does nothing for an empty `child`, and leaves it empty.
bool ChildProcess_Close(ChildProcess& child, int wait_ms);

}  // namespace platform
