#pragma once
// The pause menu's classes for tests: the guest vtables of the menu, its
// frame, its three pages and the swords page's cards written into the
// synthetic image, each slot at the function the program registers there.
namespace qmr::test {

void WritePauseMenuVtables();

}  // namespace qmr::test
