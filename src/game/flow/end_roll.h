#pragma once
// The end roll: credit lines from a file of the game archive fade in one
// after another, scrolling up from the bottom of the screen or standing at a
// fixed place, while sound streams start at given times. One roll at a time;
// the render effects step, draw and stop it.
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "guest/memory.h"

// One credit line: advance in 1/16 pixel, remaining hold time and alpha
// (0..127) in frames of 30 a second, and its text in the roll's guest block.
struct EndRollLine {
  std::int32_t advance;
  float hold;
  std::uint32_t text;
  float alpha;
};
static_assert(sizeof(EndRollLine) == 16);

struct EndRollCue {
  std::int16_t time;  // frames of 30 a second
  std::int16_t stream;
};

struct EndRollState {
  bool active = false;
  std::int32_t x = 0, y = 0;
  std::int32_t placement = 0;  // 1 fixed, else scrolling
  std::int32_t end_time = 0;
  float speed = 0.0f;          // pixels per frame of 30 a second
  std::int32_t phase = 0;      // 0 running, 2 ending
  std::deque<EndRollLine> pending;
  std::vector<EndRollLine> visible;
  std::vector<EndRollCue> cues;
  float accumulator = 0.0f;
  float elapsed = 0.0f;
  GuestAddr block = 0;         // the file's bytes and two zero bytes
};

// The credits file's smallest size: the header and the cue count.
inline constexpr std::size_t kEndRollHeaderSize = 18;

// Reads the credits file `name` and starts its roll at `speed` (used when the
// file's is 0) until `end_time` (-1: the file's). 1 when it started; 0 when
// the file cannot be read, is shorter than the header or does not fit the
// guest heap, and then nothing changes.
std::int32_t EndRoll_Start(std::string_view name, float speed, std::int32_t end_time);
// The same over a file's bytes already read.
std::int32_t EndRoll_StartFromBytes(std::span<const std::uint8_t> file, float speed, std::int32_t end_time);
// Ends the roll at once and stops the sound streams.
void EndRoll_Delete();
bool EndRoll_IsActive();
// One frame of the roll; nothing while inactive.
void EndRoll_Update();
// Draws the visible lines with the game font; nothing while inactive.
void EndRoll_Draw();

const EndRollState& EndRoll_State();
// For tests, whose guest memory is cleared between cases: forgets the roll
// and its block without touching guest memory.
void EndRoll_Forget();
