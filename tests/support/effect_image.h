#pragma once
// What the effect classes read from the executable image and the game's
// files, written for tests: class vtables at their image addresses, bone
// sets, vectors and corner tables, sprite names and the particle table
// (game file 10); and a guest function replaced for one test.
#include <cstdint>
#include <string>
#include <vector>

#include "guest/memory.h"
#include "guest/registry.h"

namespace qmr::test {

// Writes the four slots (+0x8 Dtor, +0xc Start, +0x10 Update, +0x14 Draw) of
// the vtable at `vtable` with the given guest code addresses (0: none).
void PutEffectVtable(GuestAddr vtable, std::uint32_t dtor, std::uint32_t start, std::uint32_t update,
                     std::uint32_t draw);
// The vtables of every effect class whose functions are registered (base,
// shadow, particles, emitter, sparks, impacts, rings, streaks, flashes,
// glares, glints, pools, sprays, puffs, drops, dust, the sword trail, smoke
// emitters and their puffs, shards, splinters, fireflies and candle
// flames), as the game's image has them: each slot points at the guest
// address its function is registered under.
void EffectImage_WriteVtables();
// A guest code address for a host function (a fresh native address).
std::uint32_t NativeCode(GuestHostFunction fn);

// A bone set {i32 count, u32 bones} of `bones` bones of 160 bytes; bone k's
// world position is (k, 2k, 3k, 1). 0 bones: 0.
GuestAddr MakeBoneSet(std::int32_t bones);

// Four floats at `at`; a table of 16-byte vectors from `at`.
void PutVector(GuestAddr at, float x, float y, float z, float w);
void PutVectors(GuestAddr at, const std::vector<std::vector<float>>& vectors);

// The live effects of an effect manager, oldest first.
std::vector<GuestAddr> LiveEffects(GuestAddr manager);
// Those of one class (by vtable).
std::vector<GuestAddr> LiveEffects(GuestAddr manager, std::uint32_t vtable);
// An empty effect manager in the guest heap, made the frame's (guest word
// 0x2ee520), without sprites or particle table.
GuestAddr MakeEffectManager();
// Four floats in a guest block of their own.
GuestAddr NewVector(float x, float y, float z, float w = 1.0f);

// One 64-byte record of the particle table.
struct ParticleRecordSpec {
  float spin[3] = {};
  std::string sprite = "";
  float growth = 1.0f, drag = 1.0f, weight = 0.0f, speed = 0.0f, spread = 0.0f, size = 1.0f, gravity = 0.0f;
  std::uint32_t colour = 0;
  std::uint8_t lifetime = 0, mode = 0, shape = 0;
};
// Game file 10: {0, i32 count, 8 bytes} and the records from +0x10.
std::string ParticleTable(const std::vector<ParticleRecordSpec>& records);

// Registers `fn` at `address` for the scope and puts back what was there.
class ScopedGuestFunction {
 public:
  ScopedGuestFunction(std::uint32_t address, GuestHostFunction fn);
  ~ScopedGuestFunction();
  ScopedGuestFunction(const ScopedGuestFunction&) = delete;
  ScopedGuestFunction& operator=(const ScopedGuestFunction&) = delete;

 private:
  std::uint32_t address_;
  bool had_ = false;
  GuestFunctionEntry old_{};
};

}  // namespace qmr::test
