#pragma once
// The character class (player and others).

// Registers the character class's guest virtual functions.
void Chara_RegisterVirtuals();
