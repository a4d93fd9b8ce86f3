#pragma once
// Where a part of the game has no host implementation the program carries on
// without it and says so once.
#include <string_view>

// Prints "[stub] <text>\n" on standard output the first time `text` is given;
// later calls with the same text print nothing.
void Stub_LogOnce(std::string_view text);

// Forgets which texts were printed, so that each is printed again (tests that
// watch for a note).
void Stub_ResetForTest();
