#pragma once
// PadRepeat: the game's auto-repeat record for menu cursors. Two independent
// halves, each watching its own buttons on pad port 0: a press fires at once,
// then, while held, after the first delay and at intervals that shrink by the
// acceleration step down to the minimum. Timings are given in frames of a
// 30-frames-a-second game and scaled to the guest frame-rate word.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// Layout in guest memory: two 32-byte halves, then the vtable word.
inline constexpr GuestAddr kPadRepeatSize = 68;
inline constexpr GuestAddr kPadRepeatHalfSize = 32;
inline constexpr GuestAddr kPadRepeatVtableOffset = 64;
inline constexpr GuestAddr kPadRepeatVtable = 0x2EA9F0;
// The class words the game's menus put over it after PadRepeat_Init: that of
// the preparation hub's and the sword storage's repeaters, and that of the
// shop's and the items list's.
inline constexpr GuestAddr kPadRepeatHubVtable = 0x2EA900;
inline constexpr GuestAddr kPadRepeatListVtable = 0x2EAA00;

// Fields of a half.
namespace pad_repeat {
inline constexpr GuestAddr kMask = 0;        // i32 game button bits
inline constexpr GuestAddr kFirstDelay = 4;  // i32 frames
inline constexpr GuestAddr kMinInterval = 8;
inline constexpr GuestAddr kStep = 12;
inline constexpr GuestAddr kPrevious = 16;   // masked buttons of the previous update
inline constexpr GuestAddr kCounter = 20;
inline constexpr GuestAddr kInterval = 24;   // current interval
inline constexpr GuestAddr kFires = 28;      // 1 when this update is a repeat step
}  // namespace pad_repeat

// One half of a PadRepeat.
struct PadRepeatHalf : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kPadRepeatHalfSize;
  // Game button bits it watches.
  GuestField<std::int32_t> mask() const { return At<std::int32_t>(pad_repeat::kMask); }
  // Frames before the first repeat, the shortest interval, and how much each
  // repeat shortens the interval.
  GuestField<std::int32_t> first_delay() const { return At<std::int32_t>(pad_repeat::kFirstDelay); }
  GuestField<std::int32_t> min_interval() const { return At<std::int32_t>(pad_repeat::kMinInterval); }
  GuestField<std::int32_t> step() const { return At<std::int32_t>(pad_repeat::kStep); }
  // Masked buttons of the previous update.
  GuestField<std::int32_t> previous() const { return At<std::int32_t>(pad_repeat::kPrevious); }
  GuestField<std::int32_t> counter() const { return At<std::int32_t>(pad_repeat::kCounter); }
  GuestField<std::int32_t> interval() const { return At<std::int32_t>(pad_repeat::kInterval); }
  // 1 when this update is a step: the press itself or a repeat.
  GuestField<std::int32_t> fires() const { return At<std::int32_t>(pad_repeat::kFires); }
};

// The record: two halves, then the vtable word.
struct PadRepeat : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kPadRepeatSize;
  PadRepeatHalf first() const { return RecordAt<PadRepeatHalf>(0); }
  PadRepeatHalf second() const { return RecordAt<PadRepeatHalf>(kPadRepeatHalfSize); }
};

// A timing of `frames` frames at 30 a second in frames at the game's rate
// (the guest frame-rate word); at least 1.
std::int32_t PadRepeat_Scale(std::int32_t frames);

// Both halves: mask 0, first delay and minimum interval 8, the rest 0; the
// record's vtable word.
void PadRepeat_Init(GuestAddr record);
void PadRepeat_SetButtons(GuestAddr record, std::int32_t first_mask, std::int32_t second_mask);
// Scaled timings for both halves; the current interval becomes the first delay.
void PadRepeat_SetTiming(GuestAddr record, std::int32_t first_delay, std::int32_t min_interval,
                         std::int32_t step);
// True when a button of the half's mask, or the left stick in a masked
// direction, is held on port 0.
bool PadRepeat_IsHeld(GuestAddr half);
// Once a frame per half: the masked buttons held now (0 when none); sets the
// half's fires word, which callers act on.
std::int32_t PadRepeat_Update(GuestAddr half);
