#pragma once
// What the speech widgets read of the game's image, written for tests: the
// shape and widget vtables, the direction angles and candidate lists; and
// fake characters with head and chest points for the talk manager.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

// Shape kind 0 is a Shape, kind 1 a CloudShape; every widget class. Screen
// 640 x 448. Angles: direction d at 36 d degrees (d = 0..9); both balloon
// lists and both remark lists hold `first` followed by 0..9 skipping it
// (the left lists start with `left_first`).
void TalkImage_Write(std::int32_t first = 2, std::int32_t left_first = 6);

// The five event steps' vtables (Serif, TalkSelect, Motion, AI, Direction)
// pointing at their registered destructors and updates.
void TalkImage_WriteStepVtables();

// Gives a CharaStatus at (x, y, z) look height 1.0, a head point at the
// position raised by 1.5 and a chest point raised by 1.0.
void GiveTalkPoints(GuestAddr status, float x, float y = 0.0f, float z = 0.0f);
// A CharaStatus with its id, position (x, y, z) and look height 1.0, whose
// head point is the position raised by 1.5 and chest point by 1.0.
GuestAddr FakeChara(std::int32_t id, float x, float y = 0.0f, float z = 0.0f);
// Frees the status and its point records.
void FreeFakeChara(GuestAddr status);

}  // namespace qmr::test
