#pragma once
// The characters' map steps as the game's vtables reach them: two wrappers
// around Chara_StepMap, one for the other characters (a per-character
// trace) and one for the player's class (door scan, warp, traces, the F4
// position line and the test switches that put the game into a wanted
// state at a given frame).
#include <cstdint>
#include <vector>

#include "guest/memory.h"

// Registers both wrappers over the plain Chara_StepMap entries (after the
// character classes' own virtuals).
void Chara_RegisterStepMap();
std::int32_t Chara_StepMapWithMapEdge(GuestAddr chara, GuestAddr map);
std::int32_t Chara_StepMapWithDebugHooks(GuestAddr chara, GuestAddr map);

// ---- The switches as plain values --------------------------------------------------

// A whole number as atoi reads it (white space, sign, digits; 0 without
// digits), held at the ends of the 32-bit range instead of overflowing.
std::int32_t StepSwitch_ParseInt(const char* text);

// QMR_TRACE_CHARA: "id[,interval]"; an interval below 1 traces every frame.
struct CharaTraceSwitch {
  bool set = false;
  std::int32_t id = 0;
  std::int32_t interval = 20;
};
CharaTraceSwitch StepSwitch_ParseCharaTrace(const char* text);  // null: unset

// "frame:value" (QMR_WEAR with `code`: the value decimal, 0x-hexadecimal or
// 0-octal); frame -1 when unset, value 0 when missing.
struct FrameSwitch {
  std::int32_t frame = -1;
  std::int32_t value = 0;
};
FrameSwitch StepSwitch_ParseFrameValue(const char* text, bool code = false);

// QMR_CARRY: "frame:v0,v1,..."; no values without ':'.
struct CarrySwitch {
  std::int32_t frame = -1;
  std::vector<std::int32_t> values;
};
CarrySwitch StepSwitch_ParseCarry(const char* text);

// Forgets every switch read and the grid last scanned for doors (tests:
// ScopedEnv::OnChange).
void StepMap_ResetSwitches();
