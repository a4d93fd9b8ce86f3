#pragma once
// The sounds a character's running motion carries (footfalls by the ground
// under it, swishes of swords of the right make, voices) and the character's
// own sound repeated while a body request asks for it.
#include <cstdint>

#include "guest/memory.h"

// Plays every pending sound cue of the body's motion at the character's position.
void MotionCues_Play(GuestAddr owner, GuestAddr chara, GuestAddr body);
// `counter`: the character's four-byte frame counter word.
void MotionCues_RepeatSound(GuestAddr counter, GuestAddr body);
