#pragma once
// File-system helpers the rest of the program relies on behaving the same on
// every host.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// Absolute path of the running program's own executable; empty on failure.
std::string ExecutablePath();

// True when `path` names a regular file (after following links). Directories,
// FIFOs, sockets and devices are not files the game can read.
bool IsRegularFile(const std::string& path);

// Size of a regular file; nothing for anything else or on error.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

// A note's reason for a failed open or lookup with error number `err`: "a
// loop of symbolic links" for ELOOP, else "cannot be read: " and the
// system's text.
std::string CannotReadText(int err);

// Why `path` does not open as a regular file for reading: empty when it
// does; "no such file or directory" when nothing is there; "not a file" for
// a folder, FIFO or device; else CannotReadText of the failure.
std::string WhyNotReadableFile(const std::string& path);

// Opens a regular file for reading in binary mode; null for anything else.
// Opening never blocks, even on a FIFO.
std::FILE* OpenRegularFile(const std::string& path);

// Creates `path` exclusively (never through a link, never over an existing
// entry) and writes `size` bytes into it. A file that could not be written
// whole is removed again.
enum class CreateResult { kCreated, kExists, kFailed };
CreateResult CreateNewFile(const std::string& path, const void* data, std::size_t size);

// Reads up to `size` bytes from `fd`, as many as there are before the end;
// -1 with errno set when a read fails.
ssize_t ReadFull(int fd, void* data, std::size_t size);

// Whether `a` and `b` are regular files (links at them not followed) with
// the same bytes.
bool SameContents(const std::string& a, const std::string& b);

}  // namespace platform
