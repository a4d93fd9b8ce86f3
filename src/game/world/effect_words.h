#pragma once
// The short guest-word accessors the effect classes' units share, and the
// step that moves a position by its velocity.
#include <cstdint>

#include "game/world/effects.h"
#include "guest/memory.h"

namespace effect_words {

inline GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
inline std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
inline void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
inline float F32(GuestAddr a) { return Guest_ReadF32(a); }
inline void WF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }
inline void ReadVec(GuestAddr a, float v[4]) { Effect_ReadVec(a, v); }
inline void WriteVec(GuestAddr a, const float v[4]) { Effect_WriteVec(a, v); }

// Reads the position at `at_word` and the velocity at `v_word` and moves the
// position by the velocity; the caller writes back what it keeps.
inline void ReadMoved(GuestAddr at_word, GuestAddr v_word, float at[4], float v[4]) {
  ReadVec(at_word, at);
  ReadVec(v_word, v);
  for (int i = 0; i < 4; ++i) at[i] += v[i];
}

}  // namespace effect_words
