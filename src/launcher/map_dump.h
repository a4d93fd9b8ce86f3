#pragma once
// QMR_DUMP_MAPS: what the game data says about maps and areas, printed for
// checking the data tables; the game is not started.
#include <cstdio>

#include "guest/memory.h"

// Writes the dump of the loaded tables of `data` to `out`.
void MapDump_Write(GuestAddr data, std::FILE* out);
// Gets and loads the game data (not forced) and dumps it on standard output.
int MapDump_Run();
