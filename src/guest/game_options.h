#pragma once
// GameOptions: the player's settings, 256 bytes in the guest heap at the
// address in guest word 0x2EE68C (kGuestOptionsWord). Its first 64 bytes are
// saved with each card slot, so every value read from it is outside input.
// The sound front end reads it too, which is why the view lives down here;
// its defaults are the flow's (game/flow/options.h).
#include <cstdint>

#include "guest/guest_field.h"

struct GameOptions : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 256;
  // The part a card slot keeps.
  static constexpr std::uint32_t kSavedSize = 64;

  // Sound-effect and music levels, 0..10.
  GuestField<std::int32_t> se_level() const { return At<std::int32_t>(0); }
  GuestField<std::int32_t> music_level() const { return At<std::int32_t>(4); }
  // The sound's output mode (not 0: placed sounds are not panned).
  GuestField<std::int32_t> output_mode() const { return At<std::int32_t>(8); }
  // Not 0: pools and sprays are shown.
  GuestField<std::int32_t> pools_and_sprays() const { return At<std::int32_t>(12); }
  // The camera choice, 1 or 2 (bit 0 relative pitch, bit 1 reversed yaw).
  GuestField<std::int32_t> camera() const { return At<std::int32_t>(16); }
  // The screen offset the player chose.
  GuestField<std::int32_t> screen_x() const { return At<std::int32_t>(20); }
  GuestField<std::int32_t> screen_y() const { return At<std::int32_t>(24); }
  // 1: pad vibration on.
  GuestField<std::int32_t> vibration() const { return At<std::int32_t>(28); }
  // Not 0: captions are drawn.
  GuestField<std::int32_t> captions() const { return At<std::int32_t>(32); }
};
