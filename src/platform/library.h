#pragma once
// Loading shared libraries at run time (mod libraries). Libraries are never
// unloaded: code of theirs may stay registered for the process's life.
#include <string>

namespace platform {

// Loads the library at `path` with every symbol resolved at once and its
// symbols kept to itself; null when it cannot be loaded.
void* LoadLibrary(const std::string& path);

// The address of the exported symbol `name` of a loaded library, or null.
void* LibrarySymbol(void* library, const char* name);

}  // namespace platform
