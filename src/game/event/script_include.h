#pragma once
// Where the event scripts' include lines are read from: "script/" + the name
// as the script wrote it, through the game archive (override directories
// first). This is the include loader the event host hands the qel compiler.
#include <cstdint>
#include <string>
#include <vector>

// Fills `out` with the included file and returns true, or returns false when
// it is missing. Names that could reach outside the script folder (a ".."
// component, a leading separator, a drive prefix, a NUL byte) are not found.
bool Event_ReadInclude(const std::string& include, std::vector<std::uint8_t>* out);
