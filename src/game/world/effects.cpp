/*
 * Keeps the world's effects alive from frame to frame: Effects_Init builds the manager's lists,
 * sprite set and particle table and publishes the manager in kManagerWord. Effects_Update then
 * walks the live list once a frame, calls each effect's Update through its vtable and destroys
 * those that answer 0. Effects_Draw calls every Draw between two blend settings. Effects are built
 * with Effect_New, started, and appended at the list's end, so the list runs oldest first.
 * Host-only state (the QMR_FX and QMR_DUMP_FX hooks and the reported types) lives in `state` and
 * is cleared only by Effects_ResetForTest.
 */
#include "game/world/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "files/game_file.h"
#include "game/world/actor_table.h"
#include "game/world/bones.h"
#include "game/world/effect_debris.h"
#include "game/world/effect_draw.h"
#include "game/world/effect_sounds.h"
#include "game/world/effect_spawners.h"
#include "game/world/effect_sparks.h"
#include "game/world/particles.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "native/matrix.h"
#include "native/view.h"

using namespace effects;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void W32(GuestAddr a, std::uint32_t v) { Guest_WriteU32(a, v); }

// Bones the QMR_FX test effects stand on, and the status word of the bone set.
constexpr std::int32_t kShardsBone = 29, kGlareBone = 9;
// Kinds of the map effects a script can release: 1, 22 and 28.
constexpr std::uint32_t kMapKindMask = 0x10400002;
// Kinds outside 0..28 are rejected before the shift, so the shift count stays below 32; bit 28 is
// the highest bit set in kMapKindMask.
constexpr std::int32_t kMaxMaskedKind = 28;

// Host-side counters of this unit, kept outside guest memory and so not cleared by a new guest
// heap; Effects_ResetForTest replaces the whole struct.
struct UnitState {
  bool fx_read = false, fx_set = false;
  std::int32_t fx_frames = 0, fx_kind = 0, fx_id = 0;
  std::int64_t fx_calls = 0;
  bool dump_read = false;
  std::int32_t dump_every = 0;
  std::int64_t dump_calls = 0;
  std::uint32_t reported_types = 0;  // world-effect types below 32 already reported
};
UnitState state;

GuestAddr NewEffect(std::uint32_t size, std::int32_t kind, std::uint32_t vtable) {
  return Effect_New(size, kind, vtable);
}
void Append(GuestAddr manager, GuestAddr effect) { Effects_Append(manager, effect); }

// Dtor(-1) through the registry (an unported one is reported and skipped),
// then the block goes back to the heap.
void Destroy(GuestAddr effect) {
  // A plain-family destructor does not free for flag -1 because the flag is not positive, so for
  // that family the block is freed only by the Guest_Free below.
  GuestCall<GuestAddr(GuestAddr, std::int32_t)>(Guest_VirtualAddress(effect, kVtable, kSlotDtor), effect, -1);
  Guest_Free(Guest_Ptr(effect));
}

// Removes each effect `pred` accepts; GList_Erase hands back the following node, so the walk goes
// on without skipping one. A null node also ends the walk.
template <typename Pred>
void DestroyWhere(GuestAddr manager, Pred pred) {
  if (manager == 0) return;
  const GuestAddr list = EffectManager{manager}.live();
  GuestAddr node = GList_First(list);
  while (node != GList_End(list) && node != 0) {
    const GuestAddr effect = GList_NodeValue(node);
    if (!pred(effect)) {
      node = GList_NodeNext(node);
      continue;
    }
    Destroy(effect);
    node = GList_Erase(list, node);
  }
}

}  // namespace

GuestAddr Effect_New(std::uint32_t size, std::int32_t kind, std::uint32_t vtable) {
  // On allocation failure nothing is written and 0 comes back, so callers must test the result
  // before starting or appending.
  const GuestAddr e = Guest_Addr(Guest_Alloc(size));
  if (e == 0) return 0;
  Guest_WriteI32(e + kKind, kind);
  W32(e + kVtable, vtable);
  return e;
}

GuestAddr Effects_Append(GuestAddr manager, GuestAddr effect) {
  const GuestAddr list = EffectManager{manager}.live();
  // Inserting before the end node puts new effects last, which keeps the list oldest first.
  return GList_Insert(list, GList_End(list), effect);
}

void Effect_RandomUnit(float out[4]) {
  float len2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // Each component is one of -1.00 to 0.99 before normalising: draws giving 30, 40 and 0 yield
    // (0.3, 0.4, 0), whose length is 0.5, and that becomes (0.6, 0.8, 0).
    out[i] = static_cast<float>(Host_Rand() % 200 - 100) * 0.01f;
    len2 += out[i] * out[i];
  }
  // All three draws can give 0, and skipping the division then avoids dividing by zero.
  if (len2 > 0.0f) {
    const float len = std::sqrt(len2);
    for (int i = 0; i < 3; ++i) out[i] /= len;
  }
  out[3] = 0.0f;
}

void Effect_ReadVec(GuestAddr at, float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) v[i] = Guest_ReadF32(at + 4 * i);
}
void Effect_WriteVec(GuestAddr at, const float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(at + 4 * i, v[i]);
}

namespace {
// Turns every row's pair of components (a, b) by `angle`:
// a' = a cos - b sin, b' = a sin + b cos.
void Turn(float m[16], int a, int b, float angle) {
  // Applied to the identity, one call builds a plane rotation; Effect_Spin chains three of them.
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; ++r) {
    const float x = m[4 * r + a], y = m[4 * r + b];
    m[4 * r + a] = x * c - y * s;
    m[4 * r + b] = x * s + y * c;
  }
}
void ReadRows16(GuestAddr at, float m[16]) {
  for (std::uint32_t i = 0; i < 16; ++i) m[i] = Guest_ReadF32(at + 4 * i);
}
void WriteRows16(GuestAddr at, const float m[16]) {
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(at + 4 * i, m[i]);
}
}  // namespace

void Effect_WriteIdentity(GuestAddr rows) {
  float m[16];
  Mat4_Identity(m);
  WriteRows16(rows, m);
}

void Effect_Spin(GuestAddr rows, float ax, float ay, float az) {
  float spin[16];
  Mat4_Identity(spin);
  Turn(spin, 0, 1, az);  // about z
  Turn(spin, 2, 0, ay);  // about y: z' = z cos - x sin, x' = z sin + x cos
  Turn(spin, 1, 2, ax);  // about x
  float m[16];
  ReadRows16(rows, m);
  // The stored rows are the first operand and the spin the second; `m` is both an input and the
  // output.
  Mat4_Multiply(m, m, spin);
  WriteRows16(rows, m);
}

std::int32_t Effect_CountDown(GuestAddr effect) {
  const std::int32_t frames = Guest_ReadI32(effect + kFrames);
  // With 3 frames stored, the next three calls answer 1 (leaving 2, 1, 0) and the fourth answers
  // 0.
  if (frames == 0) return 0;
  Guest_WriteI32(effect + kFrames, frames - 1);
  return 1;
}

std::uint32_t Effect_Fade(std::int32_t frames, std::int32_t lifetime) {
  // Integer division truncates: 30 frames of a 60-frame life give 3840 / 60 = 64.
  return static_cast<std::uint32_t>(lifetime != 0 ? frames * 128 / lifetime : frames * 128);
}

GuestAddr Effect_MakeGlint(GuestAddr status) {
  const GuestAddr e = NewEffect(96, 24, kGlintVtable);
  // Start runs only on a block that was actually allocated; the caller appends the effect.
  if (e != 0) Glint_Start(e, status);
  return e;
}

GuestAddr Effect_MakeShards(GuestAddr position) {
  const GuestAddr e = NewEffect(32, 1, kShardsVtable);
  // The class's Start is reached through the registry with the position and a 0 third argument.
  if (e != 0) GuestCall<std::int32_t(GuestAddr, GuestAddr, std::int32_t)>(kShardsStart, e, position, 0);
  return e;
}

GuestAddr Effect_MakeGlare(GuestAddr position) {
  const GuestAddr e = NewEffect(48, 19, kGlareVtable);
  if (e != 0) Glare_Start(e, position);
  return e;
}

namespace {

// QMR_FX=frames:kind:id makes one test effect on a character, once.
void TestEffect(GuestAddr manager) {
  // The variable is read on the first call only, and a later change to it has no effect until a
  // reset.
  if (!state.fx_read) {
    state.fx_read = true;
    if (const char* v = std::getenv("QMR_FX")) {
      state.fx_set = true;
      std::sscanf(v, "%d:%d:%d", &state.fx_frames, &state.fx_kind, &state.fx_id);
    }
  }
  if (!state.fx_set) return;
  // The counter is raised first, so with frames 3 the effect is made on the third call, and frames
  // 0 or 1 make it on the first.
  if (++state.fx_calls < state.fx_frames) return;
  // Cleared before any lookup, so a missing character or bone means the test effect is never tried
  // again.
  state.fx_set = false;

  const GuestAddr status = CharaStatus_Get(ActorTable_Get(), state.fx_id);
  if (status == 0) return;
  const GuestAddr bones = Bones_OfStatus(status);
  GuestAddr e = 0;
  if (state.fx_kind == 1) {
    e = Effect_MakeGlint(status);
  } else if (state.fx_kind == 2 || state.fx_kind == 3) {
    // A skeleton too short for the bone makes nothing.
    const GuestAddr point = Bones_Position(bones, state.fx_kind == 2 ? kShardsBone : kGlareBone);
    // Kind 2 puts shards at bone 29 and kind 3 a glare at bone 9; any other kind makes nothing.
    if (point != 0) e = state.fx_kind == 2 ? Effect_MakeShards(point) : Effect_MakeGlare(point);
  }
  if (e != 0) Append(manager, e);
}

// QMR_DUMP_FX=N: every N updates one line counting the live effects by vtable.
void DumpEffects(GuestAddr manager) {
  if (!state.dump_read) {
    state.dump_read = true;
    if (const char* v = std::getenv("QMR_DUMP_FX")) state.dump_every = std::atoi(v);
  }
  // A missing, zero or negative N turns the dump off; with N = 60 a line is printed on calls 60,
  // 120 and so on.
  if (state.dump_every <= 0 || ++state.dump_calls % state.dump_every != 0) return;
  // Printed in ascending vtable order, because std::map keeps its keys sorted.
  std::map<std::uint32_t, std::int32_t> counts;
  const GuestAddr list = EffectManager{manager}.live();
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n))
    ++counts[U32(GList_NodeValue(n) + kVtable)];
  std::printf("[fx]");
  for (const auto& [vtable, count] : counts) std::printf(" %#x \u00d7 %d", vtable, count);
  std::printf("\n");
  std::fflush(stdout);
}

void Blend(GuestAddr env, std::uint64_t test) {
  // The blend word is set to normal along with the GS blend, and the depth test goes to TEST_1.
  W32(kBlendWord, kBlendNormal);
  hal::gs::Gs_SetBlend(env, kAlphaNormal);
  hal::gs::Gs_WriteRegister(env, hal::gs::kGsRegisterTest1, test);
}

}  // namespace

std::uint32_t effects::Effects_ParticleVtable(std::uint8_t shape) {
  // Shape 2 and every shape above 3 share the default class.
  switch (shape) {
    case 0: return 0x2eaf80;
    case 1: return 0x2eaf40;
    case 3: return 0x2eaf60;
    default: return 0x2eafa0;
  }
}

GuestAddr Effects_Init(GuestAddr manager) {
  // A null manager makes nothing and leaves kManagerWord as it was.
  if (manager == 0) return 0;
  const EffectManager m{manager};
  GList_Init(m.live());
  GList_Init(m.second());
  // Published only after both lists are initialised.
  W32(kManagerWord, manager);

  // If the handle cannot be allocated, the sprites field and kSpriteSetWord stay as they were.
  if (const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize))) {
    hal::gs::SpriteSet_Init(handle);
    hal::gs::SpriteSet_LoadAsset(handle, kSpriteAsset, -1);
    m.sprites() = GuestPtr<hal::gs::SpriteSetHandle>(handle);
    W32(kSpriteSetWord, handle);
  }
  Guest_WriteI32(kBlendWord, -1);

  // The particle table is read whole and kept; its count is held to the
  // records the file really has.
  GuestAddr buffer = 0;
  std::int32_t size = 0;
  if (const GuestAddr file = GameFile_New()) {
    GameFile_OpenAsset(file, kParticleAsset);
    size = GameFile_Size(file);
    if (size > 0) buffer = GameFile_LoadToGuest(file, static_cast<std::uint32_t>(size));
  }
  std::int32_t count = 0;
  if (buffer != 0 && size >= 16) {
    // Example: a 336-byte file has room for (336 - 16) / 64 = 5 records, so a stored count of 9
    // becomes 5 and a negative one becomes 0.
    count = std::clamp(Guest_ReadI32(buffer + 4), 0, static_cast<std::int32_t>((size - 16) / kParticleRecordSize));
  }
  const ParticleTable table{Guest_Addr(Guest_Alloc(ParticleTable::kSize))};
  if (table) {
    table.one() = 1;
    table.count() = count;
    // Records start after the file's 16-byte header; a file shorter than that leaves the count at
    // 0 and no records.
    table.records() = GuestPtr<ParticleRecord>(buffer != 0 && size >= 16 ? buffer + 16 : 0);
  }
  m.particles() = GuestPtrTo(table);
  return table.addr();
}

void Effects_Update(GuestAddr manager, GuestAddr grid) {
  // The grid word and the view rotation are stored even when the manager is null.
  W32(kGridWord, grid);
  View_StoreInverseRotation();
  if (manager == 0) return;
  TestEffect(manager);
  DumpEffects(manager);

  // The end is read anew at every step, so effects appended by an Update are
  // updated in this same walk.
  const GuestAddr list = EffectManager{manager}.live();
  GuestAddr node = GList_First(list);
  while (node != GList_End(list) && node != 0) {
    const GuestAddr effect = GList_NodeValue(node);
    const std::int32_t alive =
        GuestCall<std::int32_t(GuestAddr)>(Guest_VirtualAddress(effect, kVtable, kSlotUpdate), effect);
    if (alive != 0) {
      node = GList_NodeNext(node);
      continue;
    }
    Destroy(effect);
    node = GList_Erase(list, node);
  }
}

void Effects_Draw(GuestAddr manager) {
  View_StoreInverseRotation();
  const GuestAddr env = U32(kGuestDisplayWord);
  // Depth testing is on while the effects draw and is switched off afterwards, even when nothing
  // was drawn.
  Blend(env, kDepthTestOn);
  if (manager != 0 && hal::gs::SpriteSet_IsLoaded(EffectManager{manager}.sprites().get().addr())) {
    const GuestAddr list = EffectManager{manager}.live();
    for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n)) {
      const GuestAddr effect = GList_NodeValue(n);
      GuestCall<std::int32_t(GuestAddr)>(Guest_VirtualAddress(effect, kVtable, kSlotDraw), effect);
    }
  }
  Blend(env, 0);
}

void Effects_Clear(GuestAddr manager) {
  DestroyWhere(manager, [](GuestAddr) { return true; });
}

std::int32_t Effects_ClearKinds(GuestAddr manager) {
  DestroyWhere(manager, [](GuestAddr effect) {
    const std::int32_t kind = Guest_ReadI32(effect + kKind);
    // Kind 22 gives (0x10400002 >> 22) & 1 = 1 and is destroyed; kind 15 gives 0 and is kept.
    return kind >= 0 && kind <= kMaxMaskedKind && ((kMapKindMask >> kind) & 1u) != 0;
  });
  return 1;
}

GuestAddr Effects_FindKind(GuestAddr manager, std::int32_t kind, std::int32_t n) {
  if (manager == 0) return 0;
  const GuestAddr list = EffectManager{manager}.live();
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0; node = GList_NodeNext(node)) {
    const GuestAddr effect = GList_NodeValue(node);
    // `n` counts down only on matching kinds, so n = 1 returns the second match; a negative n
    // never reaches 0 and the result is 0.
    if (Guest_ReadI32(effect + kKind) == kind && n-- == 0) return effect;
  }
  return 0;
}

bool Effects_IsLive(GuestAddr manager, GuestAddr effect) {
  if (manager == 0 || effect == 0) return false;
  const GuestAddr list = EffectManager{manager}.live();
  // Found by comparing addresses along the list, so a freed block whose address was reused by a
  // new live effect also matches.
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0; node = GList_NodeNext(node))
    if (GList_NodeValue(node) == effect) return true;
  return false;
}

void Effect_Finish(GuestAddr effect) {
  // Writes kind 0, which the classes that test their kind take as the signal to end.
  if (effect != 0) Guest_WriteI32(effect + kKind, 0);
}

void Effect_SetHidden(GuestAddr effect, std::int32_t value) {
  if (effect != 0) Guest_WriteI32(effect + kHidden, value);
}

GuestAddr Effects_AddWorldEffect(GuestAddr manager, std::uint32_t type, std::uint32_t a, std::uint32_t b) {
  if (manager == 0) return 0;
  GuestAddr e = 0;
  std::uint32_t start_b = b;
  switch (type) {
    case 15:
      e = NewEffect(24, 15, kShadowVtable);
      break;
    case 25: {
      const GuestPtr<ParticleTable> table = EffectManager{manager}.particles();
      const GuestAddr records = table ? table->records().get().addr() : 0;
      // The index must lie below the table's count (a negative count is read as 0): with count 5,
      // b = 5 gives 0 and b = 2 uses the record at records + 128.
      if (records == 0 || b >= static_cast<std::uint32_t>(std::max<std::int32_t>(table->count(), 0))) return 0;
      start_b = records + kParticleRecordSize * b;
      // The record's shape byte at +0x3e picks the particle class.
      e = NewEffect(128, 25, Effects_ParticleVtable(Guest_ReadU8(start_b + 0x3e)));
      break;
    }
    case 26:
      e = NewEffect(64, 26, kEmitterVtable);
      break;
    default:
      // Each type below 32 is reported once; types of 32 and above make nothing without a message.
      if (type < 32 && (state.reported_types & (1u << type)) == 0) {
        state.reported_types |= 1u << type;
        std::printf("[stub] world effect %#x is not decompiled\n", type);
        std::fflush(stdout);
      }
      return 0;
  }
  if (e == 0) return 0;
  // Start gets `a` and, for particles, the record's address in place of the index.
  GuestCall<std::int32_t(GuestAddr, GuestAddr, GuestAddr)>(Guest_VirtualAddress(e, kVtable, kSlotStart), e, a,
                                                          start_b);
  Append(manager, e);
  return e;
}

GuestAddr Effect_Dtor(GuestAddr effect, std::int32_t flag) {
  if (effect == 0) return 0;
  // The base vtable goes back before any freeing, so later dispatch on the block reaches the base
  // class.
  W32(effect + kVtable, kBaseVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(effect));
  return effect;
}

GuestAddr Effect_PlainDtor(GuestAddr effect, std::int32_t flag) {
  if (effect == 0) return 0;
  // Only a positive flag frees, so 0 and -1 leave the block to the caller.
  if (flag > 0) Guest_Free(Guest_Ptr(effect));
  return effect;
}

void Effect_Nothing(GuestAddr) {}

void Effects_ResetForTest() {
  // Every effect unit's reset runs here, so one call is enough before a test begins on a new guest
  // heap.
  state = UnitState{};
  EffectDraw_ResetForTest();
  EffectSpawners_ResetForTest();
  Particles_ResetForTest();
  EffectSounds_ResetForTest();
  EffectDebris_ResetForTest();
}

namespace {
// Effect_Dtor and Effect_Nothing, and the destructors of the effect classes
// that share the two families (one host function serves many addresses).
const GuestRegistrar kRegistrations{{
    {0x14f860, GuestFn(&Effect_Dtor), "Effect_Dtor"},
    {0x14f8b0, GuestFn(&Effect_Nothing), "Effect_Nothing"},
    {0x167450, GuestFn(&Effect_Dtor), "Shadow_Dtor"},
    {0x171ef0, GuestFn(&Effect_Dtor), "Particle_Dtor"},
    {0x171650, GuestFn(&Effect_Dtor), "Particle_Dtor"},
    {0x171410, GuestFn(&Effect_Dtor), "Particle_Dtor"},
    {0x171030, GuestFn(&Effect_Dtor), "Particle_Dtor"},
    {0x17c800, GuestFn(&Effect_Dtor), "Emitter_Dtor"},
    {0x221520, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x22f290, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x1879a0, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x222550, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x239cf0, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x2399a0, GuestFn(&Effect_Dtor), "Mote_Dtor"},
    {0x29ad60, GuestFn(&Effect_Dtor), "Dust_Dtor"},
    {0x268f90, GuestFn(&Effect_Dtor), "Flash_Dtor"},
    {0x22f880, GuestFn(&Effect_Dtor), "Glare_Dtor"},
    {0x1874d0, GuestFn(&Effect_Dtor), "Glint_Dtor"},
    {0x24c640, GuestFn(&Effect_Dtor), "Shard_Dtor"},
    {0x24c2e0, GuestFn(&Effect_Dtor), "Shards_Dtor"},
    {0x268b20, GuestFn(&Effect_Dtor), "Streak_Dtor"},
    {0x29b2f0, GuestFn(&Effect_Dtor), "Splinter_Dtor"},
    {0x2bb920, GuestFn(&Effect_PlainDtor), "Ring_Dtor"},
    {0x2b2da0, GuestFn(&Effect_PlainDtor), "CandleFlame_Dtor"},
    {0x241ca0, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x241fe0, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x241f70, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x240ee0, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x241d00, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x23fa50, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x241010, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x2baeb0, GuestFn(&Effect_PlainDtor), "Smoke_Dtor"},
    {0x2b25b0, GuestFn(&Effect_PlainDtor), "EnvSound_Dtor"},
    {0x220b30, GuestFn(&Effect_PlainDtor), "PlacedSound_Dtor"},
}};
}  // namespace
