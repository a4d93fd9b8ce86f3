/*
 * Implements the class functions of two sound-only guest effects and registers them at their guest
 * addresses. A placed sound's Start copies its set-up and position into the effect, takes period
 * and volume from a matching sound set when there is one, and seeds the wait kept in kFrames. Each
 * Update attenuates the volume by distance, counts the wait down only while the sound is audible,
 * and on reaching zero plays the sound and draws a new wait. An ambient sound's Start stores its
 * four set-up words and a zero wait. Its countdown and playback run in Draw at the stored volume,
 * while Update only reports whether its kKind word is still nonzero.
 */
#include "game/world/effect_sounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"

using namespace effects;

namespace {

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }

// Placed sound fields.
constexpr std::uint32_t kAt = 0x10, kPeriod = 0x20, kSound = 0x24, kFixed = 0x28, kVolume = 0x2c;
// Ambient sound fields.
constexpr std::uint32_t kEnvPeriod = 0x10, kEnvSound = 0x14, kEnvVolume = 0x18, kEnvNumber = 0x1c;
constexpr std::int32_t kFramesPerSecond = 30;

// The trace switch is read from the environment once, on first use; EffectSounds_ResetForTest
// restores the unread state so the next call reads the environment again.
struct TraceState {
  bool read = false, on = false;
};
TraceState trace;

bool TraceOn() {
  if (!trace.read) {
    trace.read = true;
    trace.on = std::getenv("QMR_TRACE_SE") != nullptr;
  }
  return trace.on;
}

// Saturates a 64-bit result to the i32 range: a period of 0x7fffffff plus a random number stays at
// 0x7fffffff instead of wrapping negative.
std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The sound set whose first word is `sound`, or 0.
GuestAddr SoundSet(std::int32_t sound) {
  // Linear search over the 11 records; the first record whose sound word matches wins, so a sound
  // listed twice resolves to the lower record.
  for (std::int32_t i = 0; i < kSoundSetCount; ++i) {
    const GuestAddr set = kSoundSets + kSoundSetSize * static_cast<std::uint32_t>(i);
    if (I32(set) == sound) return set;
  }
  return 0;
}

// One of the set's six volume words at offsets 8 to 28, chosen by Host_Rand() % 6.
std::int32_t SetVolume(GuestAddr set) { return I32(set + 8 + 4 * static_cast<std::uint32_t>(Host_Rand() % 6)); }

// Host_Rand % n, or the whole number when n is 0.
std::int64_t RandBelow(std::int32_t n) {
  // With n = 90 and r = 1000 this gives 1000 % 90 = 10; the n = 0 case avoids a division by zero.
  const std::int32_t r = Host_Rand();
  return n != 0 ? r % n : r;
}

}  // namespace

std::int32_t PlacedSound_Start(GuestAddr e, GuestAddr setup) {
  // A set-up or position outside guest memory reads as zeros.
  std::int32_t fields[4] = {};
  if (Guest_InRange(setup, 16))
    for (std::uint32_t i = 0; i < 4; ++i) fields[i] = I32(setup + 4 * i);
  const GuestAddr position = static_cast<GuestAddr>(fields[0]);
  float at[4] = {};
  if (Guest_InRange(position, 16)) Effect_ReadVec(position, at);
  Effect_WriteVec(e + kAt, at);
  std::int32_t period = fields[1];
  const std::int32_t sound = fields[2], fixed = fields[3];
  std::int32_t volume = kPlacedSoundVolume;
  // A matching set overrides both the set-up's period and the default volume kPlacedSoundVolume.
  if (const GuestAddr set = SoundSet(sound)) {
    period = I32(set + 4);
    volume = SetVolume(set);
  }
  WI32(e + kPeriod, period);
  WI32(e + kSound, sound);
  WI32(e + kFixed, fixed);
  WI32(e + kVolume, volume);
  // The first wait is a random part of one period when the fixed flag is set, otherwise 0 to 31
  // frames.
  WI32(e + kFrames, Clamp32(fixed != 0 ? RandBelow(period) : Host_Rand() & 31));
  return 1;
}

std::int32_t PlacedSound_Update(GuestAddr e) {
  const std::int32_t level = I32(kSoundSeLevel);
  // The stored volume is scaled by the global SE level in tenths, so level 10 with volume 8191
  // gives 8191. The 64-bit product cannot overflow before the clamp.
  std::int32_t left = Clamp32(static_cast<std::int64_t>(level) * I32(e + kVolume) / 10);
  std::int32_t right = left;
  // Both channels start equal and are adjusted from the stored position between the near and far
  // distances.
  Sound_Attenuate(kPlacedSoundNear, kPlacedSoundFar, &left, &right, e + kAt);
  // Out of earshot the wait does not count down.
  if (left <= 0 && right <= 0) return 1;
  const std::int32_t wait = I32(e + kFrames);
  if (wait != 0) {
    WI32(e + kFrames, wait - 1);
    return 1;
  }
  const std::int32_t period = I32(e + kPeriod), sound = I32(e + kSound);
  std::int64_t next = period;
  // Without the fixed period a short period adds the whole random number:
  // such a sound plays once and then practically never; held to the i32 top.
  if (I32(e + kFixed) == 0) next += RandBelow(period / kFramesPerSecond);
  WI32(e + kFrames, Clamp32(next));
  // The new volume drawn from the set applies to the next play only; this play uses the left and
  // right values computed above.
  if (const GuestAddr set = SoundSet(sound)) WI32(e + kVolume, SetVolume(set));
  if (TraceOn()) {
    float at[4];
    Effect_ReadVec(e + kAt, at);
    std::printf("[se] %d (of the place: %.1f %.1f %.1f)\n", sound, static_cast<double>(at[0]),
                static_cast<double>(at[1]), static_cast<double>(at[2]));
    std::fflush(stdout);
  }
  Sound_PlayCommon(Guest_ReadU32(kSoundCommonPlayerWord), sound, kPlacedSoundPitch, left, right);
  return 1;
}

std::int32_t PlacedSound_Draw(GuestAddr) { return 1; }

std::int32_t EnvSound_Start(GuestAddr e, GuestAddr setup) {
  std::int32_t fields[4] = {};
  if (Guest_InRange(setup, 16))
    for (std::uint32_t i = 0; i < 4; ++i) fields[i] = I32(setup + 4 * i);
  WI32(e + kEnvPeriod, fields[0]);
  WI32(e + kEnvSound, fields[1]);
  WI32(e + kEnvVolume, fields[2]);
  WI32(e + kEnvNumber, fields[3]);
  WI32(e + kFrames, 0);
  return 1;
}

// Returns 0 once the effect's kind word reads zero, otherwise 1.
std::int32_t EnvSound_Update(GuestAddr e) { return I32(e + kKind) != 0 ? 1 : 0; }

std::int32_t EnvSound_Draw(GuestAddr e) {
  const std::int32_t wait = I32(e + kFrames);
  if (wait != 0) {
    WI32(e + kFrames, wait - 1);
    return 1;
  }
  // After a play the wait restarts at the full period. A period of N therefore plays once every N
  // + 1 draws, and the first draw after Start plays at once.
  WI32(e + kFrames, I32(e + kEnvPeriod));
  Sound_PlaySe(I32(e + kEnvSound), 0, I32(e + kEnvVolume));
  return 1;
}

void EffectSounds_ResetForTest() { trace = TraceState{}; }

namespace {
// Binds each function to its guest address so that guest calls to those addresses run this code.
const GuestRegistrar kRegistrations{{
    {0x220a00, GuestFn(&PlacedSound_Start), "PlacedSound_Start"},
    {0x220810, GuestFn(&PlacedSound_Update), "PlacedSound_Update"},
    {0x220800, GuestFn(&PlacedSound_Draw), "PlacedSound_Draw"},
    {0x2b2540, GuestFn(&EnvSound_Start), "EnvSound_Start"},
    {0x2b2500, GuestFn(&EnvSound_Update), "EnvSound_Update"},
    {0x2b24c0, GuestFn(&EnvSound_Draw), "EnvSound_Draw"},
}};
}  // namespace
