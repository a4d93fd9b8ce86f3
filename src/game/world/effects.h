#pragma once
// The guest effect manager (128 bytes, guest word 0x2EE684) and the Effect
// object every visual or audible effect of the world is: a guest object
// {i32 kind, i32 frames, u32 vtable, class fields...} driven through its
// vtable (+8 Dtor(flag), +12 Start(...), +16 Update() -> int, +20 Draw()).
// The manager keeps the live effects in a guest list, advances them once a
// game frame, draws them, and destroys those that report they are done.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace effects {
// The manager.
inline constexpr std::uint32_t kManagerSize = 128;
inline constexpr std::uint32_t kLive = 0x24;       // GList of live effects, oldest first
inline constexpr std::uint32_t kSecond = 0x30;     // GList, kept empty
inline constexpr std::uint32_t kSprites = 0x3c;    // SpriteSetHandle of asset 9
inline constexpr std::uint32_t kParticles = 0x40;  // particle table descriptor
inline constexpr std::uint32_t kWind = 0x50;       // 4 x f32
// Particle table descriptor (16 bytes): {0, 1, i32 count, u32 records}.
inline constexpr std::uint32_t kTableCount = 8, kTableRecords = 12;
inline constexpr std::uint32_t kParticleRecordSize = 64;
inline constexpr std::uint32_t kSpriteAsset = 9, kParticleAsset = 10;

// The Effect.
inline constexpr std::uint32_t kKind = 0, kFrames = 4, kVtable = 8, kHidden = 0x10;
inline constexpr std::uint32_t kSlotDtor = 8, kSlotStart = 12, kSlotUpdate = 16, kSlotDraw = 20;
inline constexpr std::uint32_t kBaseVtable = 0x2eac20;

// Guest words of the unit.
inline constexpr GuestAddr kSpriteSetWord = 0x2ee51c;
inline constexpr GuestAddr kManagerWord = 0x2ee520;
inline constexpr GuestAddr kGridWord = 0x2ee524;
inline constexpr GuestAddr kBlendWord = 0x2ee5bc;  // -1 none, 0 additive, 1 subtractive, 2 normal

// Classes the manager builds itself.
inline constexpr std::uint32_t kShadowVtable = 0x2eae80;
inline constexpr std::uint32_t kEmitterVtable = 0x2eafc0;
inline constexpr std::uint32_t kGlintVtable = 0x2eb0d0;
inline constexpr std::uint32_t kShardsVtable = 0x2ec8c0;
inline constexpr std::uint32_t kGlareVtable = 0x2ec660;
inline constexpr std::uint32_t kShardsStart = 0x24c1f0;
// The particle classes by the record's shape byte (+0x3e): 0, 1, 3, other.
std::uint32_t Effects_ParticleVtable(std::uint8_t shape);
}  // namespace effects

// The effect sprite set's handle (hal/gs/sprite_set.h) and one 64-byte
// record of the particle table (particles.h).
namespace hal::gs {
struct SpriteSetHandle;
}
struct ParticleRecord;

// The particle table descriptor the manager keeps: {0, 1, count, records}.
struct ParticleTable : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 16;
  // 1 from construction (+0x0 stays 0); nothing reads either.
  GuestField<std::uint32_t> one() const { return At<std::uint32_t>(0x4); }
  // The records the table file really holds (never more than its size allows).
  GuestField<std::int32_t> count() const { return At<std::int32_t>(effects::kTableCount); }
  // The first record, in the file's guest buffer; 0 without a file.
  GuestPtrField<ParticleRecord> records() const { return PtrAt<ParticleRecord>(effects::kTableRecords); }
};

// The manager.
struct EffectManager : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = effects::kManagerSize;
  // The live effects, oldest first: a GList embedded here.
  GuestAddr live() const { return addr() + effects::kLive; }
  // A second GList, made empty and never used.
  GuestAddr second() const { return addr() + effects::kSecond; }
  // The effect sprite set (asset 9); effects are drawn once it has loaded.
  GuestPtrField<hal::gs::SpriteSetHandle> sprites() const { return PtrAt<hal::gs::SpriteSetHandle>(effects::kSprites); }
  GuestPtrField<ParticleTable> particles() const { return PtrAt<ParticleTable>(effects::kParticles); }
  // The field's wind of the frame: smoke drifts with it and the renderer's
  // weather takes it.
  GuestArray<float, 4> wind() const { return ArrayAt<float, 4>(effects::kWind); }
};

// Constructs the manager in a cleared block: lists, the effect sprite set
// (asset 9) and the particle table (game file 10). Returns the particle
// table descriptor (the word at +0x40), 0 when none could be made.
GuestAddr Effects_Init(GuestAddr manager);
// One game frame: every live effect's Update, oldest first (effects appended
// meanwhile included); those answering 0, or without a host Update, are
// destroyed. `grid` is the stage's map-grid holder of the frame.
void Effects_Update(GuestAddr manager, GuestAddr grid);
// Draws every live effect (once the effect sprite set is loaded) between the
// normal blend with the depth test on and the normal blend with it off.
void Effects_Draw(GuestAddr manager);
// Destroys and frees every live effect.
void Effects_Clear(GuestAddr manager);
// Destroys the map effects (kinds 1, 22 and 28); returns 1.
std::int32_t Effects_ClearKinds(GuestAddr manager);
// The n-th (from 0, oldest first) live effect of `kind`, or 0.
GuestAddr Effects_FindKind(GuestAddr manager, std::int32_t kind, std::int32_t n);
// Whether `effect` is on the manager's live list (a holder may touch only a
// live effect: a reset of the render effects frees them all).
bool Effects_IsLive(GuestAddr manager, GuestAddr effect);
// Kind 0: the classes that test it end at their next update.
void Effect_Finish(GuestAddr effect);
void Effect_SetHidden(GuestAddr effect, std::int32_t value);
// Starts a world effect of `type` (15 shadow, 25 particle, 26 emitter);
// returns the new effect, or 0.
GuestAddr Effects_AddWorldEffect(GuestAddr manager, std::uint32_t type, std::uint32_t a, std::uint32_t b);

// A zero-filled effect of `size` bytes with its kind and vtable, or 0 when
// the guest heap cannot give it.
GuestAddr Effect_New(std::uint32_t size, std::int32_t kind, std::uint32_t vtable);
// Appends an effect to the manager's live list; returns its list node.
GuestAddr Effects_Append(GuestAddr manager, GuestAddr effect);
// The glint of a learnt technique on a status record; the shards of a worn
// sword at the 16 bytes at `position` (their Start run); a glare at them.
// Each is 0 when the heap cannot give it; none is appended.
GuestAddr Effect_MakeGlint(GuestAddr status);
GuestAddr Effect_MakeShards(GuestAddr position);
GuestAddr Effect_MakeGlare(GuestAddr position);
// The random unit vector every effect class draws: x, y, z each
// (Host_Rand % 200 - 100) x 0.01 in that order, normalised (a zero vector
// stays zero); w 0.
void Effect_RandomUnit(float out[4]);
// A 16-byte float vector read from or written to guest memory.
void Effect_ReadVec(GuestAddr at, float v[4]);
void Effect_WriteVec(GuestAddr at, const float v[4]);
// The 4x4 rows at `rows` (guest) set to the identity, or turned by a spin:
// about z by `az`, then about y by `ay`, then about x by `ax` (radians).
void Effect_WriteIdentity(GuestAddr rows);
void Effect_Spin(GuestAddr rows, float ax, float ay, float az);
// Frames left (+0x4): 0 answers 0 (the effect ends), otherwise one fewer and 1.
std::int32_t Effect_CountDown(GuestAddr effect);
// The alpha of a fading effect: frames x 128 / lifetime (frames x 128 when
// the lifetime is 0).
std::uint32_t Effect_Fade(std::int32_t frames, std::int32_t lifetime);

// Destructors: the base family puts the base vtable back and frees when the
// flag's low 16 bits are positive; the plain family frees when the flag is.
GuestAddr Effect_Dtor(GuestAddr effect, std::int32_t flag);
GuestAddr Effect_PlainDtor(GuestAddr effect, std::int32_t flag);
void Effect_Nothing(GuestAddr effect);

// Forgets the unit's host state: QMR_FX and QMR_DUMP_FX readings and
// counters, the reported world-effect types and the packet buffer (tests,
// which start a new guest heap for every case).
void Effects_ResetForTest();
