/*
 * Keeps one credit roll in a function-local static state. Starting copies the credits file into a
 * guest block with two extra bytes, then parses the header, the cue table and the zero-terminated
 * 16-bit texts into pending lines that point into that block. Each update moves at most one
 * pending line to the visible list when the scroll accumulator runs out, fades lines, fires due
 * sound cues, and after the end time fades every line and stops once all are transparent. Draw
 * stacks the visible lines from a fixed or scrolling origin, each with a shadow. Stopping clears
 * the line lists before freeing the block they point into.
 */
#include "game/flow/end_roll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "files/archive.h"
#include "game/flow/main_loop.h"
#include "game/ui/font.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"

namespace {

constexpr std::uint32_t kDepth = 0xfffff0;
constexpr float kScale = 1.2f;
constexpr float kEndingFade = 8.466666f;  // alpha per frame once the end time is reached
constexpr std::int32_t kStreamVolume = 0x3fff;

EndRollState& R() {
  static EndRollState state;
  return state;
}

std::int16_t ReadI16(std::span<const std::uint8_t> b, std::size_t at) {
  // Little-endian: bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

// The length of one game frame in frames of 30 a second.
float FrameLength() { return 30.0f / static_cast<float>(Flow_Fps()); }

void FreeBlock() {
  EndRollState& r = R();
  if (r.block != 0) Guest_Free(Guest_Ptr(r.block));
  r.block = 0;
}

void Stop() {
  EndRollState& r = R();
  r.active = false;
  r.pending.clear();
  r.visible.clear();
  r.cues.clear();
  FreeBlock();
}

// A float held to the int range (NaN as 0) before the conversion.
std::int32_t ToInt(float v) {
  if (!(v == v)) return 0;
  // 2147483647 rounds up to 2^31 as a float, so anything at or past it clamps instead of
  // overflowing the cast.
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t EndRoll_Start(std::string_view name, float speed, std::int32_t end_time) {
  std::vector<std::uint8_t> file;
  if (!Archive_Read(name, file)) return 0;
  return EndRoll_StartFromBytes(file, speed, end_time);
}

std::int32_t EndRoll_StartFromBytes(std::span<const std::uint8_t> file, float speed, std::int32_t end_time) {
  const std::size_t size = file.size();
  // The minimum size covers the fixed reads at offsets 0..17; the maximum keeps the allocation
  // inside the guest heap span and the uint32 cast.
  if (size < kEndRollHeaderSize || size > kGuestHeapEnd - kGuestHeapStart) return 0;
  // Two extra bytes let a text that runs to the file's end still meet a zero 16-bit unit.
  const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(size + 2)));
  if (block == 0) return 0;
  std::memcpy(Guest_Ptr(block), file.data(), size);  // the two bytes after stay 0

  EndRollState& r = R();
  FreeBlock();  // the previous roll's texts are no longer drawn
  r.pending.clear();
  r.visible.clear();
  r.cues.clear();
  r.accumulator = 0.0f;
  r.elapsed = 0.0f;
  r.phase = 0;
  r.block = block;

  r.x = ReadI16(file, 0);
  r.y = ReadI16(file, 2);
  r.placement = ReadI16(file, 4);
  // Passing -1 takes the end time stored at offset 6.
  r.end_time = end_time != -1 ? end_time : ReadI16(file, 6);
  // Every line starts with this same hold time.
  const std::int16_t hold = ReadI16(file, 8);
  float file_speed;
  std::memcpy(&file_speed, file.data() + 12, 4);
  if (!std::isfinite(file_speed)) file_speed = 0.0f;  // mods write this file
  // A zero or non-finite speed in the file falls back to the caller's speed.
  r.speed = file_speed != 0.0f ? file_speed : speed;

  const std::int32_t count = ReadI16(file, 16);
  std::size_t at = kEndRollHeaderSize;
  // Cues are 4-byte time/stream pairs after the header; a count that runs past the data is cut
  // short.
  for (std::int32_t i = 0; i < count; ++i, at += 4) {
    if (at + 4 > size) break;
    r.cues.push_back({ReadI16(file, at), ReadI16(file, at + 2)});
  }
  // Texts begin after the declared cue count even when fewer cues were read; a negative count
  // counts as none, and a start at or past the end adds no lines.
  at = kEndRollHeaderSize + 4 * static_cast<std::size_t>(count > 0 ? count : 0);
  while (at < size) {
    // The advance's second byte may be the first appended zero.
    const std::int16_t advance = static_cast<std::int16_t>(Guest_ReadU16(block + static_cast<GuestAddr>(at)));
    const std::size_t text = at + 2;
    // The scan steps in 16-bit units until a zero unit or the file's end.
    std::size_t end = text;
    while (end < size && Guest_ReadU16(block + static_cast<GuestAddr>(end)) != 0) end += 2;
    // The file's advance is scaled by 16, so 12 becomes 192; alpha starts at 0 so each line fades
    // in.
    r.pending.push_back({advance * 16, static_cast<float>(hold), block + static_cast<GuestAddr>(text), 0.0f});
    // Stepping past the terminator puts the next record's advance right after it.
    at = end + 2;
  }
  r.active = true;
  return 1;
}

void EndRoll_Delete() {
  if (R().active) Sound_StopSoundStreams();
  Stop();
}

bool EndRoll_IsActive() { return R().active; }

void EndRoll_Update() {
  EndRollState& r = R();
  if (!r.active) return;
  const float a = FrameLength();

  // Drains 16 units per pixel scrolled: speed 0.5 at 60 fps (a = 0.5) takes 4 per frame.
  r.accumulator -= 16.0f * r.speed * a;
  // At most one line appears per frame, and the next line's advance is added then, so lines appear
  // one advance of scroll apart. The first line appears on the first update because the
  // accumulator starts at 0.
  if (r.accumulator <= 0.0f && !r.pending.empty()) {
    r.visible.push_back(r.pending.front());
    r.pending.pop_front();
    if (!r.pending.empty()) r.accumulator += static_cast<float>(r.pending.front().advance);
  }

  for (EndRollLine& line : r.visible) {
    // While running, each line counts its hold down and fades in by 2 per 30 Hz frame up to 127,
    // then fades out by 2 once the hold hits 0; in the ending phase every line fades at
    // kEndingFade instead.
    if (r.phase != 2) {
      line.hold -= a;
      if (line.hold <= 0.0f) {
        line.hold = 0.0f;
        line.alpha = std::max(0.0f, line.alpha - 2.0f * a);
      } else {
        line.alpha = std::min(127.0f, line.alpha + 2.0f * a);
      }
    } else if (line.alpha != 0.0f) {
      line.alpha = std::max(0.0f, line.alpha - kEndingFade * a);
    }
  }

  // Pinning elapsed freezes the scroll; the roll stops only when every visible line is
  // transparent, and lines still pending are never shown.
  if (r.elapsed >= static_cast<float>(r.end_time)) {
    r.phase = 2;
    r.elapsed = static_cast<float>(r.end_time);
    for (const EndRollLine& line : r.visible)
      if (line.alpha != 0.0f) return;
    Stop();
    return;
  }

  r.elapsed += a;
  // Cues due now start in file order; the others keep theirs.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r.cues.size(); ++i) {
    const EndRollCue cue = r.cues[i];
    // A due cue is not copied into the kept prefix, so each cue fires once.
    if (static_cast<float>(cue.time) <= r.elapsed) {
      Sound_PlaySoundStream(cue.stream + 1, 0, kStreamVolume);
    } else {
      r.cues[kept++] = cue;
    }
  }
  r.cues.resize(kept);
}

void EndRoll_Draw() {
  const EndRollState& r = R();
  if (!r.active) return;
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  // Positions wrap in 32 bits like the game's own sums.
  const std::uint32_t x = static_cast<std::uint32_t>(hal::gs::Gs_ScreenX(0, -1)) + static_cast<std::uint32_t>(r.x * 16);
  std::uint32_t y;
  // Fixed placement anchors at the top edge plus y; scrolling starts at the bottom edge plus y and
  // rises by elapsed × speed × 16, e.g. speed 1 after 30 frames is 480 units (30 pixels) up.
  if (r.placement == 1) {
    y = static_cast<std::uint32_t>(hal::gs::Gs_ScreenY(0, -1)) + static_cast<std::uint32_t>(r.y * 16);
  } else {
    y = static_cast<std::uint32_t>(ToInt(static_cast<float>(r.y * 16) + static_cast<float>(hal::gs::Gs_ScreenY(0, 1)) -
                                         r.elapsed * r.speed * 16.0f));
  }
  static constexpr std::int32_t kShadow[4][2] = {{-16, -16}, {16, -16}, {-16, 16}, {16, 16}};
  bool first = true;
  for (const EndRollLine& line : r.visible) {
    // Each line after the first sits its own advance below the previous one, and transparent lines
    // still take their space.
    if (!first) y += static_cast<std::uint32_t>(line.advance);
    first = false;
    if (line.alpha == 0.0f) continue;
    // The rounded alpha becomes the colour's top byte: 63.6 gives 64 << 24.
    const std::uint32_t alpha = static_cast<std::uint32_t>(line.alpha + 0.5f) << 24;
    const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
    // The four offset copies use this colour, whose RGB is 0, drawn one pixel (16 units) out on
    // each diagonal.
    Font_SetColor(font, alpha);
    for (const auto& d : kShadow)
      Font_DrawText(font, line.text, static_cast<std::int32_t>(x + static_cast<std::uint32_t>(d[0])),
                    static_cast<std::int32_t>(y + static_cast<std::uint32_t>(d[1])), kDepth, kScale, 0.0f);
    // The text itself goes on top in grey 0xcccccc at the same alpha.
    Font_SetColor(font, alpha + 0xcccccc);
    Font_DrawText(font, line.text, sx, sy, kDepth, kScale, 0.0f);
  }
}

const EndRollState& EndRoll_State() { return R(); }

void EndRoll_Forget() { R() = EndRollState{}; }
