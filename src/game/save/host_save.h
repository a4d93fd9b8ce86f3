#pragma once
// The host save file: a plain file holding "QMRS" and a raw game-state record
// (QMR_SAVE, else "qmr.sav"). It is only ever read, as the load screen's
// fallback when no save could be loaded from the memory card.
#include <cstdint>

// Loads the file over the running game state: 1 when loaded, else 0.
std::int32_t Save_Load();
// QMR_GIVE_ITEMS=n sets every stock count to n (held to 0..99) and marks every
// stock kind known; returns that count, 0 when the variable is unset.
std::int32_t Save_GiveItems();
