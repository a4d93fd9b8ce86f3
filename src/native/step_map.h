#pragma once
// Registration of the characters' map-stepping host functions.

// Registers them (after the character class's own virtuals, whose plain step
// entries they replace).
void Chara_RegisterStepMap();
