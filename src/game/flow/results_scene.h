#pragma once
// Scene 25: the results shown after a game over or the staff roll.

// Registers the results scene's host functions.
void ResultsScene_Register();
