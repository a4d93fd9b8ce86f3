/*
 * Keeps a 32-slot ring of pad samples in a guest memory block and reads gestures out of it.
 * PadHistory_Push writes the slot at the next index, then advances the index and the saturating
 * count. PadHistory_Sample turns k (1 newest, 2 the one before) into a slot address modulo 32, so
 * every reader walks backwards in time from k = 1. Clear rewinds the index and count but leaves
 * the slot bytes. The readers return -1 or 0 for no gesture. Otherwise they return a direction 0
 * to 3, or a command code made of a button base plus a stick class in the low two bits.
 */
#include "game/chara/pad_history.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/call.h"
#include "guest/heap.h"
#include "hal/pad/pad.h"

using namespace pad_history;

namespace {

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
std::uint32_t U32(GuestAddr a) { return Guest_ReadU32(a); }

struct Sample {
  std::uint32_t held, pressed;
  float stick[4];
  // Centred looks only at x and z; the y and fourth floats may hold anything.
  bool Centred() const { return stick[0] == 0.0f && stick[2] == 0.0f; }
  bool Presses(std::uint32_t mask) const { return (pressed & mask) != 0; }
};

// Copies the k-th newest sample's held and pressed words and its four stick floats out of guest
// memory; the analog bytes are not read.
Sample Read(GuestAddr h, std::int32_t k) {
  const GuestAddr s = PadHistory_Sample(h, k);
  Sample out{U32(s + kHeld), U32(s + kPressed), {}};
  std::memcpy(out.stick, Guest_Ptr(s + kStick), sizeof out.stick);
  return out;
}

std::int32_t Count(GuestAddr h) { return I32(h + kCount); }

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool Forward(const Sample& s, const float* facing) { return Dot(s.stick, facing) > 0.0f; }

}  // namespace

void PadHistory_Init(GuestAddr h, std::uint32_t pad, std::int32_t port) {
  Guest_WriteU32(h + kPad, pad);
  Guest_WriteI32(h + kPort, port);
  Guest_WriteI32(h + kNext, 0);
}

void PadHistory_Dtor(GuestAddr h, std::int32_t flag) {
  if (h != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(h));
}

GuestAddr PadHistory_Sample(GuestAddr h, std::int32_t k) {
  // k is subtracted from the next index and masked to 0..31, so a negative difference wraps: next
  // 0 and k 1 give 0xFFFFFFFF & 31 = 31, the last slot. k = 0 is the slot Push fills next, and k =
  // 32 lands on it too.
  const std::uint32_t index = static_cast<std::uint32_t>(I32(h + kNext) - k) & (kRing - 1);
  return h + kSamples + kSampleSize * index;
}

void PadHistory_Push(GuestAddr h, const float* stick) {
  const std::uint32_t pad = U32(h + kPad);
  const std::int32_t port = I32(h + kPort);
  // Slot k = 0 is written before the index moves, so after the advance this frame is sample k = 1.
  const GuestAddr s = PadHistory_Sample(h, 0);
  Guest_WriteU32(s + kHeld, Pad_GetHeld(pad, port));
  Guest_WriteU32(s + kPressed, Pad_GetPressed(pad, port));
  // Both bytes start at 128, so 128 is stored for any axis the call leaves unwritten.
  std::uint8_t x = 128, y = 128;
  Pad_GetAnalogB(pad, port, &x, &y);
  Guest_WriteU8(s + kAnalogX, x);
  Guest_WriteU8(s + kAnalogY, y);
  std::memcpy(Guest_Ptr(s + kStick), stick, 16);
  // The count stops at 32 while the index wraps, so next 31 becomes 0.
  Guest_WriteI32(h + kCount, std::min(Count(h) + 1, kRing));
  Guest_WriteI32(h + kNext, (I32(h + kNext) + 1) & (kRing - 1));
}

void PadHistory_Clear(GuestAddr h) {
  Guest_WriteI32(h + kNext, 0);
  Guest_WriteI32(h + kCount, 0);
}

// Looks at samples k = 1..min(n, 32) whatever the count is, and returns 1 at the first whose
// pressed word shares a bit with mask; n 3 with a press in sample 2 returns 1 at k = 2.
std::int32_t PadHistory_PressedWithin(GuestAddr h, std::uint32_t mask, std::int32_t n) {
  // Past one lap of the ring the samples repeat.
  for (std::int32_t k = 1; k <= std::min(n, kRing); ++k)
    if (Read(h, k).Presses(mask)) return 1;
  return 0;
}

std::int32_t PadHistory_StickDirection(GuestAddr, const float* stick, const float* facing) {
  // m is the stick's x-y-z length; c is its cosine to facing only when facing has length 1.
  const float m = std::sqrt(Dot(stick, stick));
  if (m == 0.0f) return 3;
  const float c = Dot(stick, facing) / m;
  if (c > 0.75f) return 0;
  if (c < -0.75f) return 1;
  // s is facing.x*stick.z - facing.z*stick.x over m. Facing (0,0,1) and stick (-1,0,0) give c 0, s
  // 1 and side 2; stick (1,0,0) gives s -1 and side 3.
  const float s = facing[0] * stick[2] / m - facing[2] * stick[0] / m;
  return s > 0.0f ? 2 : 3;
}

std::int32_t PadHistory_StickTap(GuestAddr h, const float* facing) {
  const std::int32_t count = Count(h);
  if (count <= 0) return -1;
  // Newest first, the wanted pattern read backwards: centred (0), pushed (1), centred (2).
  std::int32_t v = Read(h, 1).Centred() ? 1 : 0;
  float pushed[4] = {};
  bool found = false;
  // v counts pattern stages: 0 until a centred sample, 1 after it, 2 after a pushed one whose
  // stick is kept, 3 when a further centred sample completes it. Trace: k 1 centred gives v 1, k 2
  // pushed gives v 2, k 3 centred gives v 3 and found. Pushed samples at v 0 or 2 and centred ones
  // at v 1 are passed over.
  for (std::int32_t k = 2; k <= 5 && !found; ++k) {
    // Returns -1 once k exceeds count + 1.
    if (count < k - 1) return -1;
    const Sample s = Read(h, k);
    if (s.Centred()) {
      if (v == 0 || v == 2) found = ++v == 3;
    } else if (v == 1) {
      v = 2;
      std::memcpy(pushed, s.stick, sizeof pushed);
    }
  }
  // Without a match in samples 2..5, the tap still stands when v reached 2, at least five samples
  // are recorded and sample 6 is centred; pushed is then already set.
  if (!found && (count < 5 || !Read(h, 6).Centred() || v != 2)) return -1;
  return PadHistory_StickDirection(h, pushed, facing);
}

std::int32_t PadHistory_Command(GuestAddr h, const float* facing, std::int32_t hold_mode) {
  const std::int32_t count = Count(h);
  if (count <= 0) return -1;
  const Sample n = Read(h, 1);
  if (hold_mode != 0) {
    // In hold mode the held words decide, not this frame's press, and the stick is ignored.
    if (n.held & kModifier) return n.Presses(kSecond) ? 112 : 0;
    if (n.held & kFirst) return 48;
    return (n.held & kSecond) ? 64 : 0;
  }
  std::int32_t d = 0;
  if (!n.Centred()) {
    // d is 0 for a centred stick, 1 when it points ahead of facing, and 2 otherwise, including a
    // zero facing.
    const float f = std::sqrt(Dot(facing, facing));
    d = f > 0.0f && Dot(n.stick, facing) / f > 0.0f ? 1 : 2;
  }
  if (n.held & kModifier) {
    // With the modifier held: 80 + d for the first button, 96 + d for the second, e.g. 81 with a
    // forward stick.
    if (n.Presses(kFirst)) return 80 + d;
    return n.Presses(kSecond) ? 96 + d : -1;
  }
  std::int32_t code;
  if (n.Presses(kFirst))
    code = 16 + d;
  else if (n.Presses(kSecond))
    code = 32 + d;
  else
    return -1;
  // Only a forward press looks further back; e.g. 17 can become 17 | 3 = 19.
  if (d != 1) return code;
  // Forward: a back push, then a centred stick, before it makes the back-forward code.
  bool from_behind = false;
  // Scans at most 12 older samples and stops at any earlier press. A sample pointing ahead is
  // passed over without resetting from_behind.
  for (std::int32_t k = 2; k <= std::min(13, count); ++k) {
    const Sample s = Read(h, k);
    if (s.Presses(kFirst | kSecond)) break;
    if (!s.Centred()) {
      if (Dot(s.stick, facing) <= 0.0f) from_behind = true;
    } else if (from_behind) {
      return code | 3;
    }
  }
  return code;
}

// Walks back from the newest sample to the last press. Its stick adds 1 ahead or 2 otherwise
// (nothing when centred) and its button adds 0x10 or 0x20. A modifier held at that press returns
// at once with 0x50 or 0x60 in place of the button base.
std::int32_t PadHistory_Combo(GuestAddr h, const float* facing) {
  const std::int32_t count = Count(h);
  if (count <= 0) return -1;
  std::int32_t code = 0, first_held = 0, second_held = 0;
  bool pressed = false, forward = false, back_phase = false, end_next = false;
  for (std::int32_t k = 1; k <= count + 1; ++k) {
    const Sample s = Read(h, k);
    const bool presses = s.Presses(kFirst | kSecond);
    // end_next stops the walk one sample after a press that was not forward (back or centred).
    // Past sample 11, the walk goes on only through samples that press.
    if (end_next || (k > 11 && !presses)) break;
    if (s.held & kFirst) ++first_held;
    if (s.held & kSecond) ++second_held;
    if (presses) {
      if (pressed) break;  // a second press ends the walk
      pressed = true;
      if (!s.Centred()) {
        forward = Forward(s, facing);
        code += forward ? 1 : 2;
      }
      if (s.held & kModifier) return code | (s.Presses(kFirst) ? 0x50 : 0x60);
      code += s.Presses(kFirst) ? 0x10 : 0x20;
      end_next = !forward;
    } else if (pressed && forward) {
      if (!s.Centred()) {
        if (!Forward(s, facing)) back_phase = true;
      } else if (back_phase) {
        return code | 3;
      }
    }
  }
  // With no press found, one button held in at least five walked samples still names a code: 24
  // for the first, else 40 for the second.
  if (code == 0) code = first_held >= 5 ? 24 : second_held >= 5 ? 40 : 0;
  return code;
}
