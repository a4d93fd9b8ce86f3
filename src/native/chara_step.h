#pragma once
// Stepping the characters over the native map.

// Asks the player's next step to print one line with the map, the player's
// and the camera's position (F4).
void Chara_RequestWherePrint();

// Puts the player on the current native map's start point, facing the second
// start point, with a new pad routine; nothing without a map or its points.
void Chara_PlaceAtMapStart();
