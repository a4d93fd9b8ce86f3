/*
 * Spawns effects for characters and for the world. Each entry point allocates a guest effect with
 * Effect_New and fills its fields, either directly or through the effect's guest start function
 * with a short-lived set-up block. It then hands the effect to the effect manager through Place,
 * which frees any effect the manager cannot take, so the caller never keeps ownership.
 * Effects_AddCombat maps a combat type from 0 to 29 to bursts, sprays, flashes, impacts, rings or
 * changes to the body's request bits, reading bones, body and hit volume only through
 * range-checked pointers. Blood effects follow the options' pools-and-sprays flag.
 */
#include "game/world/effect_spawners.h"

#include <algorithm>
#include <cmath>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"

using namespace effects;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void W32(GuestAddr a, std::uint32_t v) { Guest_WriteU32(a, v); }

// The ground switch: word +0x8 of the attribute record the Chara keeps.
constexpr std::uint32_t kBodyVolumeBytes = vol::kHitAt + 16;
// The part of a CharaBody read here: up to its input grade.
constexpr std::uint32_t kBodyBytes = body::kGrade + 4;

// Holds the particle-burst buffer across calls; EffectSpawners_ResetForTest sets it back to 0 so
// the next burst allocates a new one.
struct SpawnerState {
  GuestAddr burst_buffer = 0;
};
SpawnerState state;

// A pointer word of a character, used only when it leads into guest memory.
GuestAddr Pointer(GuestAddr word, std::uint32_t size) {
  // Returns 0 when the word lies outside guest memory, holds null, or points at fewer than `size`
  // bytes inside guest memory.
  if (!Guest_InRange(word, 4)) return 0;
  const GuestAddr p = U32(word);
  return p != 0 && Guest_InRange(p, size) ? p : 0;
}
template <typename R>
GuestAddr Pointer(GuestPtrField<R> word, std::uint32_t size) {
  return Pointer(word.addr(), size);
}

GuestAddr Manager() { return U32(kManagerWord); }

// Appends to the manager; gives the object back when there is none or no
// list node can be had. The list node, or 0.
GuestAddr AppendTo(GuestAddr manager, GuestAddr effect) {
  // A null effect returns 0 without touching the manager.
  if (effect == 0) return 0;
  const GuestAddr node = manager != 0 ? Effects_Append(manager, effect) : 0;
  if (node == 0) Guest_Free(Guest_Ptr(effect));
  return node;
}
GuestAddr Place(GuestAddr effect) { return AppendTo(Manager(), effect); }

void ReadVec(GuestAddr a, float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) v[i] = Guest_ReadF32(a + 4 * i);
}
void WriteVec(GuestAddr a, const float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(a + 4 * i, v[i]);
}
void CopyVec(GuestAddr to, GuestAddr from) {
  // Copies four raw words, so the vector's bits move unchanged.
  for (std::uint32_t i = 0; i < 16; i += 4) W32(to + i, U32(from + i));
}

// Bone N's world position of a status record; (0, 0, 0, 0) when the bone set,
// its bones or the bone itself is missing.
void Bone(GuestAddr status, std::int32_t bone, float out[4]) {
  std::fill(out, out + 4, 0.0f);
  if (const GuestAddr row = Bones_Position(Bones_OfStatus(status), bone)) ReadVec(row, out);
}

void Midpoint(GuestAddr status, std::int32_t a, std::int32_t b, float out[4]) {
  float p[4], q[4];
  Bone(status, a, p);
  Bone(status, b, q);
  // Averages two bones with w forced to 1. A missing bone counts as the origin, so a bone at x = 2
  // and a missing bone give x = 1.
  for (int i = 0; i < 3; ++i) out[i] = (p[i] + q[i]) * 0.5f;
  out[3] = 1.0f;
}

void Light(const float position[4], float r, float g, float b, std::int32_t frames) {
  const float colour[4] = {r, g, b, 0.0f};
  Lights_Add(position, colour, 9, frames);
}

bool OptionsShowBlood() {
  const GameOptions options{Pointer(kGuestOptionsWord, 4)};
  // True only when the options block and its flag word are in guest memory and the flag is
  // nonzero.
  return options && Guest_InRange(options.pools_and_sprays().addr(), 4) && options.pools_and_sprays() != 0;
}

// A spray from {position, direction, status, type}; with the options' flag
// off it is given no frames and ends at its first update.
GuestAddr MakeSpray(const float position[4], const float direction[4], GuestAddr status, std::int32_t type,
                    bool shake) {
  const GuestAddr e = Effect_New(64, 23, kSprayVtable);
  if (e == 0) return 0;
  // The spray gets ten frames by default. With blood turned off its frames drop to zero, and the
  // unstarted spray is still returned for placing.
  Guest_WriteI32(e + kFrames, 10);
  if (!OptionsShowBlood()) {
    Guest_WriteI32(e + kFrames, 0);
    return e;
  }
  // The 48-byte set-up {position, direction, u32 status, i32 type} exists only for the guest start
  // call and is freed right after it.
  const GuestAddr setup = Guest_Addr(Guest_Alloc(48));
  if (setup == 0) {
    Guest_Free(Guest_Ptr(e));
    return 0;
  }
  WriteVec(setup, position);
  WriteVec(setup + 16, direction);
  W32(setup + 32, status);
  Guest_WriteI32(setup + 36, type);
  GuestCall<std::int32_t(GuestAddr, GuestAddr, std::int32_t)>(kSprayStart, e, setup, shake ? 1 : 0);
  Guest_Free(Guest_Ptr(setup));
  return e;
}

void Flash(GuestAddr point, std::uint32_t colour) {
  const GuestAddr e = Effect_New(48, 18, kFlashVtable);
  if (e == 0) return;
  GuestCall<std::int32_t(GuestAddr, GuestAddr, std::uint32_t)>(kFlashStart, e, point, colour);
  Place(e);
}

void BigHit(GuestAddr point) {
  constexpr std::uint32_t kColour = 0x80709090;
  Flash(point, kColour);
  for (int i = 0; i < 10; ++i) {
    const GuestAddr e = Effect_New(64, 18, kStreakVtable);
    // The first failed allocation stops any further streaks.
    if (e == 0) break;
    GuestCall<std::int32_t(GuestAddr, GuestAddr, std::uint32_t)>(kStreakStart, e, point, kColour);
    Place(e);
  }
  Place(Effect_MakeGlare(point));
}

// Sparks thrown away from the hitter (sub-type = type - 10), with a white
// light for the impact's frames.
void Impact(GuestAddr volume, std::int32_t type) {
  const GuestAddr e = Effect_New(64, 1, kImpactVtable);
  if (e == 0) return;
  // Types 10 to 13 give sub-types 0 to 3, which last 3, 4, 5 and 5 frames.
  const std::int32_t sub = type - 10;
  Guest_WriteI32(e + 0x30, sub);
  CopyVec(e + 0x10, BodyVolume{volume}.hit_at().addr());
  float d[4];
  ReadVec(BodyVolume{volume}.hit_from().addr(), d);
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The spark direction points away from the hit source: the hit_from vector is normalised and
  // scaled by -0.09, and a zero-length vector gives zero velocity.
  for (int i = 0; i < 3; ++i) d[i] = (len > 0.0f ? d[i] / len : 0.0f) * -0.09f;
  WriteVec(e + 0x20, d);
  const std::int32_t frames = sub >= 2 ? 5 : sub == 1 ? 4 : 3;
  Guest_WriteI32(e + kFrames, frames);
  float at[4];
  ReadVec(e + 0x10, at);
  Light(at, 1.0f, 1.0f, 1.0f, frames);
  // Runs the guest-registered impact update once before placing, so sparks appear in the spawn
  // frame.
  GuestCall<std::int32_t(GuestAddr)>(kImpactUpdate, e);
  Place(e);
}

// The ring of a strong blow; its size class and light follow the input grade.
void Ring(GuestAddr volume, GuestAddr body) {
  const GuestAddr e = Effect_New(48, 1, kRingVtable);
  if (e == 0) return;
  Guest_WriteI32(e + kFrames, 6);
  CopyVec(e + 0x10, BodyVolume{volume}.hit_at().addr());
  // Without a body the grade is -1, so neither the class word nor the light is written.
  const std::int32_t grade = body != 0 ? CharaBody{body}.grade().get() : -1;
  if (grade >= 0) {
    Guest_WriteI32(e + 0x20, std::min(grade, 2));
    if (grade < 3) {
      float at[4];
      ReadVec(e + 0x10, at);
      Light(at, 1.0f, 1.0f, 0.0f, 2 * grade + 6);
    }
  }
  Place(e);
}

void SetRequest(GuestAddr body, std::uint32_t clear, std::uint32_t set) {
  if (body == 0) return;
  auto request = CharaBody{body}.request();
  request = (request & ~clear) | set;
}

struct BurstRow {
  std::uint16_t record, frames, per_update;
};
// Each row holds the record, frame count and per-update count for one burst index; the indices
// differ only in lasting 2, 3 or 5 frames.
constexpr BurstRow kBursts[3] = {{0, 2, 1}, {0, 3, 1}, {0, 5, 1}};

}  // namespace

void Effects_AddParticleBurst(std::int32_t index, const float position[4]) {
  // An index outside 0 to 2, or no manager, spawns nothing.
  if (index < 0 || index > 2 || Manager() == 0) return;
  // One buffer is allocated once and shared by all bursts, and each call overwrites it. The
  // emitter points at the buffer and also keeps its own copies at +0x10 and +0x20.
  if (state.burst_buffer == 0) state.burst_buffer = Guest_Addr(Guest_Alloc(32));
  const GuestAddr buffer = state.burst_buffer;
  if (buffer == 0) return;
  const GuestAddr e = Effect_New(64, 26, kEmitterVtable);
  if (e == 0) return;
  WriteVec(buffer, position);
  CopyVec(buffer + 16, kBurstDirection);
  const BurstRow& row = kBursts[index];
  W32(e + 0x30, buffer);
  W32(e + 0x34, buffer + 16);
  Guest_WriteU16(e + 0x38, row.record);
  Guest_WriteU16(e + 0x3a, row.frames);
  Guest_WriteU16(e + 0x3c, row.per_update);
  Guest_WriteU8(e + 0x3e, 2);  // emits from the copies taken here
  Guest_WriteI32(e + kFrames, row.frames);
  CopyVec(e + 0x10, buffer);
  CopyVec(e + 0x20, buffer + 16);
  Place(e);
}

void Effects_AddCombat(GuestAddr chara, std::int32_t type) {
  // Types outside 0 to 29, and characters that do not lie fully in guest memory, are ignored.
  if (type < 0 || type > 29 || chara == 0 || !Guest_InRange(chara, chara::kPlayerSize)) return;
  const Chara c{chara};
  const GuestAddr status = Pointer(c.status(), CharaStatus::kSize);
  const GuestAddr body = Pointer(c.body(), kBodyBytes);
  const GuestAddr volume = Pointer(c.body_volume(), kBodyVolumeBytes);
  // Bursts are spawned only when the character's cell reports ground value 1.
  const bool ground = c.cell().ground() == 1;
  float p[4];
  // Both helpers share the scratch vector p; a missing status makes Bone yield the origin.
  auto burst = [&](std::int32_t index, std::int32_t bone) {
    if (!ground) return;
    Bone(status, bone, p);
    Effects_AddParticleBurst(index, p);
  };
  auto spray = [&](std::int32_t kind, std::int32_t bone) {
    Bone(status, bone, p);
    Chara_AddSpray(chara, p, kind);
  };
  switch (type) {
    case 0: case 3: burst(0, 3); break;
    case 1: case 4: burst(1, 3); break;
    case 2: case 5: burst(2, 3); break;
    case 15: case 16: burst(2, 8); break;
    case 24: burst(0, 19); break;
    case 25: burst(0, 15); break;
    case 17:
      if (ground) {
        Midpoint(status, 4, 1, p);
        Effects_AddParticleBurst(2, p);
      }
      break;
    case 6:
      if (volume != 0) Flash(BodyVolume{volume}.hit_at().addr(), 0);
      break;
    // Sprays go through Chara_AddSpray, which applies its own checks for status, damage and death,
    // and decides on camera shake.
    case 7: case 18: case 19: spray(0, 7); break;
    case 8: spray(1, 7); break;
    case 9: spray(2, 7); break;
    case 21: spray(2, 17); break;
    case 14: spray(3, 7); break;
    case 20:
      Midpoint(status, 16, 12, p);
      Chara_AddSpray(chara, p, 2);
      break;
    case 10: case 11: case 12: case 13:
      if (volume != 0) Impact(volume, type);
      break;
    // Types 22 and 23 pass 0x10000 as the bits to clear or to set; types 26 and 27 clear 0xc000
    // and set 0x4000 or 0x8000.
    case 22: SetRequest(body, 0x10000, 0); break;
    case 23: SetRequest(body, 0, 0x10000); break;
    case 26: SetRequest(body, 0xc000, 0x4000); break;
    case 27: SetRequest(body, 0xc000, 0x8000); break;
    case 28:
      if (volume != 0) BigHit(BodyVolume{volume}.hit_at().addr());
      break;
    case 29:
      if (volume != 0) Ring(volume, body);
      break;
    default: break;
  }
}

void Chara_AddSpray(GuestAddr chara, const float position[4], std::int32_t type) {
  if (chara == 0 || !Guest_InRange(chara, chara::kPlayerSize)) return;
  const Chara c{chara};
  const GuestAddr status = Pointer(c.status(), CharaStatus::kSize);
  // No spray is made without a status or while the status's no-damage word is nonzero.
  if (status == 0 || CharaStatus{status}.no_damage() != 0) return;
  // The posture flags' low byte holds the dead bit.
  if (const GuestAddr posture = Pointer(CharaStatus{status}.body_posture(), 1))
    if ((Guest_ReadU8(posture) & body::kDead) != 0) return;
  float direction[4] = {};
  if (const GuestAddr volume = Pointer(c.body_volume(), kBodyVolumeBytes))
    ReadVec(BodyVolume{volume}.hit_from().addr(), direction);
  // The camera shakes only for hits that involve a player.
  const std::int32_t id = c.id();
  // Character ids 0 and 1 always shake the camera; other characters shake it when their last
  // attacker's id is below 2.
  bool shake = id == 0 || id == 1;
  if (!shake)
    if (const GuestAddr attacker = Pointer(c.last_attacker(), 4)) shake = CharaStatus{attacker}.id() < 2;
  Place(MakeSpray(position, direction, status, type, shake));
}

GuestAddr Effects_AddCharEffect23(GuestAddr status, const float direction[4]) {
  const float origin[4] = {};
  // Makes a type-3 spray at the origin, without shake.
  return Place(MakeSpray(origin, direction, status, 3, false));
}

GuestAddr Effects_AddCharEffect22(const float position[4], const float normal[4]) {
  const GuestAddr e = Effect_New(64, 22, kPoolVtable);
  if (e == 0) return 0;
  // With blood turned off the pool is placed without its frames, size, position or normal being
  // written.
  if (OptionsShowBlood()) {
    Guest_WriteI32(e + kFrames, 120);
    Guest_WriteF32(e + 0x30, 0.2f);
    Guest_WriteI32(e + 0x34, 120);
    WriteVec(e + 0x10, position);
    WriteVec(e + 0x20, normal);
  }
  return Place(e);
}

void Effects_AddTechniqueEffect(GuestAddr status) {
  if (status != 0) Place(Effect_MakeGlint(status));
}

void Effects_AddShards(GuestAddr position) {
  if (Guest_InRange(position, 16)) Place(Effect_MakeShards(position));
}

void Effects_AddCrateDebris(GuestAddr position, float size, std::int32_t model) {
  if (!Guest_InRange(position, 16)) return;
  float at[4];
  ReadVec(position, at);
  for (int i = 0; i < 10; ++i) {
    if (const GuestAddr dust = Effect_New(64, 1, kDustVtable)) {
      // Dust lives 7 to 14 frames and is spread in x and z by up to a quarter of the size,
      // drifting at 0.3 of that reach. Its y stays at the crate's height.
      const std::int32_t frames = (Host_Rand() & 7) + 7;
      Guest_WriteI32(dust + kFrames, frames);
      Guest_WriteI32(dust + 0x34, frames);
      Guest_WriteF32(dust + 0x30, size * 0.5f);
      float r[4];
      Effect_RandomUnit(r);
      const float reach = size * 0.25f;
      const float p[4] = {at[0] + r[0] * reach, at[1], at[2] + r[2] * reach, at[3]};
      const float v[4] = {r[0] * reach * 0.3f, 0.0f, r[2] * reach * 0.3f, 0.0f};
      WriteVec(dust + 0x10, p);
      WriteVec(dust + 0x20, v);
      Place(dust);
    }
    if (const GuestAddr splinter = Effect_New(144, 1, kSplinterVtable)) {
      // Splinters get 15 to 46 frames before their guest start runs with the crate's position and
      // model.
      Guest_WriteI32(splinter + kFrames, (Host_Rand() & 31) + 15);
      GuestCall<std::int32_t(GuestAddr, GuestAddr, std::int32_t)>(kSplinterStart, splinter, position, model);
      Place(splinter);
    }
  }
}

void Effects_AddCandleFlame(GuestAddr position) {
  if (!Guest_InRange(position, 16)) return;
  if (const GuestAddr e = Effect_New(32, 1, kCandleFlameVtable)) {
    CopyVec(e + 0x10, position);
    Place(e);
  }
}

void Effects_AddSmokeEmitter(GuestAddr position, std::int32_t smoke_type) {
  if (!Guest_InRange(position, 16)) return;
  if (const GuestAddr e = Effect_New(48, 1, kSmokeEmitterVtable)) {
    // Smoke type 1 runs for 5 frames; every other type runs for 60.
    Guest_WriteI32(e + kFrames, smoke_type == 1 ? 5 : 60);
    CopyVec(e + 0x10, position);
    Guest_WriteI32(e + 0x20, smoke_type);
    Guest_WriteI32(e + 0x24, 1);
    Place(e);
  }
}

void Effects_AddFirefly(GuestAddr position) {
  if (!Guest_InRange(position, 16)) return;
  if (const GuestAddr e = Effect_New(336, 1, kFireflyVtable)) {
    CopyVec(e + 0x10, position);
    CopyVec(e + 0x20, position);
    Place(e);
  }
}

void Effects_AddPlacedSound(GuestAddr position, std::int32_t period, std::int32_t sound, std::int32_t flag) {
  if (!Guest_InRange(position, 16)) return;
  const GuestAddr e = Effect_New(48, 1, kPlacedSoundVtable);
  if (e == 0) return;
  const GuestAddr setup = Guest_Addr(Guest_Alloc(16));
  if (setup == 0) {
    Guest_Free(Guest_Ptr(e));
    return;
  }
  // The set-up's position word points at the effect's own copy at +0x10, so the start function
  // reads the vector from the same place it writes it back to.
  CopyVec(e + 0x10, position);
  W32(setup, e + 0x10);
  Guest_WriteI32(setup + 4, period);
  Guest_WriteI32(setup + 8, sound);
  Guest_WriteI32(setup + 12, flag);
  GuestCall<std::int32_t(GuestAddr, GuestAddr)>(kPlacedSoundStart, e, setup);
  Guest_Free(Guest_Ptr(setup));
  Place(e);
}

std::int32_t Effects_AddEnvSound(GuestAddr manager, std::int32_t sound, std::int32_t volume, std::int32_t period) {
  if (manager == 0) return 0;
  // The count of existing kind-28 effects becomes the new sound's number and the return value;
  // with two present the number is 2. The count is returned even when allocation fails.
  std::int32_t count = 0;
  while (Effects_FindKind(manager, 28, count) != 0) ++count;
  if (const GuestAddr e = Effect_New(32, 28, kEnvSoundVtable)) {
    Guest_WriteI32(e + 0x10, period);
    Guest_WriteI32(e + 0x14, sound);
    Guest_WriteI32(e + 0x18, volume);
    Guest_WriteI32(e + 0x1c, count);
    AppendTo(manager, e);
  }
  return count;
}

std::int32_t Effects_DelEnvSound(GuestAddr manager, std::int32_t number) {
  // Walks the kind-28 effects in order and finishes the first whose number word matches; returns 0
  // when none matches.
  for (std::int32_t n = 0;; ++n) {
    const GuestAddr e = Effects_FindKind(manager, 28, n);
    if (e == 0) return 0;
    if (Guest_ReadI32(e + 0x1c) == number) {
      Effect_Finish(e);
      return 1;
    }
  }
}

void EffectSpawners_ResetForTest() { state = SpawnerState{}; }
