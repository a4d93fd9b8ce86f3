#pragma once
// File-system helpers the rest of the program relies on behaving the same on
// every host.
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

// Opens a regular file for reading in binary mode; null for anything else.
// Opening never blocks, even on a FIFO.
std::FILE* OpenRegularFile(const std::string& path);

}  // namespace platform
