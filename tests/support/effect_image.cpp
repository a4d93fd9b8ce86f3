/*
 * Writes into guest memory what effect code expects to find in the game's image and files:
 * vtables, bone sets, vectors and the particle table. EffectImage_WriteVtables fills every class's
 * function slots through PutEffectVtable. MakeEffectManager allocates an empty manager and stores
 * its address in the global manager word, and LiveEffects walks that manager's live list.
 * ScopedGuestFunction swaps a guest function registration for one scope and, on destruction,
 * restores the earlier entry or removes the address.
 */
#include "support/effect_image.h"

#include <cstring>

#include "game/world/effect_debris.h"
#include "game/world/effect_ground.h"
#include "game/world/effect_smoke.h"
#include "game/world/effect_sparks.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/trail.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/actor_builders.h"

namespace qmr::test {

void PutEffectVtable(GuestAddr vtable, std::uint32_t dtor, std::uint32_t start, std::uint32_t update,
                     std::uint32_t draw) {
  // Only the four function slots are written; the words at +0x0 and +0x4 are left untouched.
  Guest_WriteU32(vtable + 0x8, dtor);
  Guest_WriteU32(vtable + 0xc, start);
  Guest_WriteU32(vtable + 0x10, update);
  Guest_WriteU32(vtable + 0x14, draw);
}

void EffectImage_WriteVtables() {
  struct Class {
    std::uint32_t vtable, dtor, start, update, draw;
  };
  // Several classes share code addresses: all four particle vtables share start and update, three
  // smoke puffs share draw, and a 0 in the start column writes an empty start slot.
  const Class classes[] = {
      {effects::kBaseVtable, 0x14f860, 0x14f8b0, 0x14f8b0, 0x14f8b0},
      {effects::kShadowVtable, 0x167450, 0x167400, 0x1673e0, 0x167160},
      {effects::Effects_ParticleVtable(0), 0x171ef0, 0x171ac0, 0x1719f0, 0x171710},
      {effects::Effects_ParticleVtable(1), 0x171650, 0x171ac0, 0x1719f0, 0x170d90},
      {effects::Effects_ParticleVtable(3), 0x171410, 0x171ac0, 0x1719f0, 0x1710f0},
      {effects::Effects_ParticleVtable(2), 0x171030, 0x171ac0, 0x1719f0, 0x1714d0},
      {effects::kEmitterVtable, 0x17c800, 0x17c780, 0x17c660, 0x17c650},
      {effects::kSparkVtable, 0x239cf0, 0x239c10, 0x239b20, 0x239a40},
      {effects::kImpactVtable, 0x2399a0, 0x239860, effects::kImpactUpdate, 0x239490},
      {effects::kRingVtable, 0x2bb920, 0x2bb7f0, 0x2bb7c0, 0x2bb7a0},
      {effects::kStreakVtable, 0x268b20, effects::kStreakStart, 0x268a50, 0x2688f0},
      {effects::kFlashVtable, 0x268f90, effects::kFlashStart, 0x268d50, 0x268bc0},
      {effects::kGlareVtable, 0x22f880, 0x22f850, 0x22f820, 0x22f330},
      {effects::kGlintVtable, 0x1874d0, 0x187450, 0x187380, 0x186fe0},
      {effects::kPoolVtable, 0x1879a0, 0x187920, 0x1878a0, 0x187590},
      {effects::kSprayVtable, 0x222550, effects::kSprayStart, 0x221df0, 0x221de0},
      {effects::kPuffVtable, 0x221520, 0x2212b0, 0x221200, 0x220f20},
      {effects::kSprayDropVtable, 0x22f290, 0x22f190, 0x22efd0, 0x22eda0},
      {effects::kDustVtable, 0x29ad60, 0x29acc0, 0x29ac10, 0x29aaa0},
      {trail::kVtable, 0x17e4c0, 0x17e4b0, 0x17e430, 0x17dfd0},
      {effects::kSmokeEmitterVtable, 0x2baeb0, 0, 0x23fb10, 0x23fb00},
      {effects::kSmokePuffVtable, 0x241ca0, 0, 0x241a90, 0x2418a0},
      {effects::kSteamPuffVtable, 0x241fe0, 0, 0x241670, 0x2418a0},
      {effects::kHeavySmokeVtable, 0x241f70, 0, 0x2414a0, 0x2418a0},
      {effects::kBlockPuffVtable, 0x240ee0, 0, 0x241290, 0x2410c0},
      {effects::kBurstPuffVtable, 0x241d00, 0, 0x241d80, 0x241e10},
      {effects::kSmokeSparkVtable, 0x23fa50, 0, 0x23f820, 0x23f6a0},
      {effects::kShardsVtable, 0x24c2e0, 0x24c1f0, 0x24c1c0, 0x24c1b0},
      {effects::kShardVtable, 0x24c640, 0x24c580, 0x24c4e0, 0x24c380},
      {effects::kSplinterVtable, 0x29b2f0, 0x29b200, 0x29b120, 0x29b060},
      {effects::kFireflyVtable, 0x2baeb0, 0x2bae50, 0x2bac90, 0x2baaa0},
      {effects::kCandleFlameVtable, 0x2b2da0, 0x2b2d80, 0x2b2d70, 0x2b2ac0},
  };
  for (const Class& c : classes) PutEffectVtable(c.vtable, c.dtor, c.start, c.update, c.draw);
}

std::uint32_t NativeCode(GuestHostFunction fn) {
  // Each call takes a fresh native address, so registering the same function twice gives two
  // different addresses.
  const std::uint32_t address = Guest_NewNativeAddress();
  Guest_Register(address, fn, "test");
  return address;
}

GuestAddr MakeBoneSet(std::int32_t bones) {
  // A zero or negative count allocates nothing and returns the null address.
  if (bones <= 0) return 0;
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  const GuestAddr array = Guest_Addr(Guest_Alloc(160 * static_cast<std::uint32_t>(bones)));
  for (std::int32_t k = 0; k < bones; ++k) {
    const float f = static_cast<float>(k);
    // The position is written at +0x30 in each 160-byte bone, with w set to 1: bone 2 is (2, 4, 6,
    // 1).
    PutVector(array + 160 * static_cast<std::uint32_t>(k) + 0x30, f, 2 * f, 3 * f, 1.0f);
  }
  // Set layout: the count at +0 and the bone array's address at +4.
  Guest_WriteI32(set, bones);
  Guest_WriteU32(set + 4, array);
  return set;
}

void PutVector(GuestAddr at, float x, float y, float z, float w) {
  Guest_WriteF32(at, x);
  Guest_WriteF32(at + 4, y);
  Guest_WriteF32(at + 8, z);
  Guest_WriteF32(at + 12, w);
}

void PutVectors(GuestAddr at, const std::vector<std::vector<float>>& vectors) {
  for (const auto& v : vectors) {
    // Short vectors are padded with zeros and elements past the fourth are ignored; each vector
    // takes 16 bytes, so {1, 2} writes 1, 2, 0, 0.
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(at + 4 * i, i < v.size() ? v[i] : 0.0f);
    at += 16;
  }
}

std::vector<GuestAddr> LiveEffects(GuestAddr manager) {
  std::vector<GuestAddr> out;
  const GuestAddr list = manager + effects::kLive;
  // Walks from the first node to the end sentinel, so the result keeps the list's order.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
  return out;
}

std::vector<GuestAddr> LiveEffects(GuestAddr manager, std::uint32_t vtable) {
  std::vector<GuestAddr> out;
  for (GuestAddr e : LiveEffects(manager))
    if (Guest_ReadU32(e + effects::kVtable) == vtable) out.push_back(e);
  return out;
}

GuestAddr MakeEffectManager() {
  const GuestAddr manager = Guest_Addr(Guest_Alloc(effects::kManagerSize));
  // Both lists start empty; the sprite handle and particle-table fields are not written here.
  GList_Init(manager + effects::kLive);
  GList_Init(manager + effects::kSecond);
  // Storing the manager in the global word makes it the manager that effect code finds.
  Guest_WriteU32(effects::kManagerWord, manager);
  return manager;
}

GuestAddr NewVector(float x, float y, float z, float w) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(16));
  PutVector(a, x, y, z, w);
  return a;
}

std::string ParticleTable(const std::vector<ParticleRecordSpec>& records) {
  std::string out;
  // Header: a zero word, the record count, then two zero words, so the records start at +0x10.
  PutU32(out, 0);
  PutI32(out, static_cast<std::int32_t>(records.size()));
  PutU32(out, 0);
  PutU32(out, 0);
  for (const ParticleRecordSpec& r : records) {
    for (float s : r.spin) PutF32(out, s);
    PutU32(out, 0);
    std::string name = r.sprite;
    // Sprite names are padded with spaces, or cut, to exactly 8 bytes.
    name.resize(8, ' ');
    out += name;
    for (float f : {r.growth, r.drag, r.weight, r.speed, r.spread, r.size, r.gravity}) PutF32(out, f);
    PutU32(out, r.colour);
    // The last 8 bytes put lifetime at record offset +57, mode at +61 and shape at +62, with the
    // rest zero, completing the 64-byte record.
    out += std::string{'\0', static_cast<char>(r.lifetime), '\0', '\0', '\0', static_cast<char>(r.mode),
                       static_cast<char>(r.shape), '\0'};
  }
  return out;
}

ScopedGuestFunction::ScopedGuestFunction(std::uint32_t address, GuestHostFunction fn) : address_(address) {
  // An existing registration at the address is copied so the destructor can put it back.
  if (const GuestFunctionEntry* e = Guest_FindEntry(address)) {
    had_ = true;
    old_ = *e;
  }
  Guest_Register(address, fn, "test");
}

ScopedGuestFunction::~ScopedGuestFunction() {
  // With no earlier entry, the address is unregistered instead.
  if (had_)
    Guest_Register(address_, {old_.fn, old_.adaptor}, old_.name);
  else
    Guest_Unregister(address_);
}

}  // namespace qmr::test
