#pragma once
// The player's place on the native map: the F4 position line, the start
// point of a map, and the position the player's step records each frame.

// Asks the player's next step to print one line with the map, the player's
// and the camera's position (F4).
void Chara_RequestWherePrint();
// True once after each request (two requests before a step make one line).
bool Chara_TakeWherePrintRequest();

// Puts the player on the current native map's start point, facing the second
// start point, with a new pad routine; nothing without a map or its points.
void Chara_PlaceAtMapStart();

// The player's position as its step left it in the last frame; false before
// the first step.
void Chara_RecordPlayerPosition(const float position[3]);
bool Chara_PlayerLastPosition(float out[3]);

// Forgets the request and the recorded position (tests).
void CharaStep_ResetForTest();
