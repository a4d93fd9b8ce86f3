/*
 * Host versions of console library services over guest memory: fills and matrix copies, start-up
 * steps that mostly do nothing, the talk pack copied into a guest heap block, the pad handle, and
 * two random generators. The talk pack's block and size are also kept on the host, so a size is
 * reported only for the block last set. Host_Rand keeps its 64-bit state on the host. The MT19937
 * generator keeps its 624 slots and its index in guest words, and Random_Next reads that index on
 * every call.
 */
#include "guest/host_services.h"

#include <cstring>
#include <vector>

#include "files/archive.h"
#include "guest/heap.h"
#include "platform/stub_log.h"

// ---- Memory ----------------------------------------------------------------

void Host_Memset(GuestAddr pointer, std::int32_t byte, std::uint32_t count) {
  // A zero count returns without resolving the pointer.
  if (count != 0) std::memset(Guest_Ptr(pointer), byte, count);
}

void Mat4_Copy(GuestAddr destination, GuestAddr source) {
  // memmove keeps the copy correct when the two matrices overlap.
  std::memmove(Guest_Ptr(destination), Guest_Ptr(source), 64);
}

// ---- Start-up --------------------------------------------------------------

namespace {
struct TalkPack {
  GuestAddr block = 0;
  std::uint32_t size = 0;
};
TalkPack g_talk_pack;
}  // namespace

std::uint32_t Host_TalkPackSize(GuestAddr pack) {
  // A zero pack never matches, so before any pack is set every query gives 0.
  return pack != 0 && pack == g_talk_pack.block ? g_talk_pack.size : 0;
}

void Host_LoadTalkPack() {
  std::vector<std::uint8_t> talk;
  // The heap takes a 32-bit size, so larger assets are refused; on any failure the guest word and
  // kept size stay as they were.
  if (!Archive_ReadAsset(kTalkPackAsset, talk) || talk.size() > UINT32_MAX) return;
  if (const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(talk.size())))) {
    // An empty asset still gets a 16-byte block, but the copy is skipped because data() may then
    // be null.
    if (!talk.empty()) std::memcpy(Guest_Ptr(block), talk.data(), talk.size());
    Host_SetTalkPack(block, static_cast<std::uint32_t>(talk.size()));
  }
}

void Host_SetTalkPack(GuestAddr pack, std::uint32_t size) {
  Guest_WriteU32(kGuestTalkPackWord, pack);
  g_talk_pack = {pack, size};
}

void Iop_LoadModules() { Stub_LogOnce("IOP modules (pad, memory card, sound drivers) are not loaded"); }

void Host_SetRegionFolder(const char* text) {
  if (text != nullptr) Archive_SetRegionPrefix(text);
}

std::uint32_t Pad_GetManager() {
  GuestAddr manager = Guest_ReadU32(kGuestPadManagerWord);
  if (manager == 0) {
    manager = Guest_Addr(Guest_Alloc(4));
    // On failure the word stays 0, so the next call tries again.
    if (manager == 0) return 0;
    Guest_WriteU32(manager, 1);
    Guest_WriteU32(kGuestPadManagerWord, manager);
  }
  return manager;
}

void Pad_Start(std::uint32_t /*manager*/) {}

void HostStub_InitA() {}
void HostStub_InitB() {}
void HostStub_BootA() {}
void HostStub_BootB() {}
std::int32_t HostStub_BootQuery() { return 1; }
void HostStub_BootApply(std::int32_t /*value*/) {}
void HostStub_AfterMessages() {}

// ---- Random numbers --------------------------------------------------------

namespace {

std::uint64_t g_rand_state = 1;

constexpr std::uint32_t kMtN = 624, kMtM = 397, kNeverSeeded = 625;
constexpr std::uint32_t kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;

std::uint32_t Slot(std::uint32_t i) { return static_cast<std::uint32_t>(Guest_ReadU64(kGuestRandomState + 8 * i)); }
void SetSlot(std::uint32_t i, std::uint32_t v) { Guest_WriteU64(kGuestRandomState + 8 * i, v); }

void Regenerate() {
  const std::uint32_t mag[2] = {static_cast<std::uint32_t>(Guest_ReadU64(kGuestRandomMatrix)),
                                static_cast<std::uint32_t>(Guest_ReadU64(kGuestRandomMatrix + 8))};
  auto twist = [&](std::uint32_t k, std::uint32_t next, std::uint32_t far) {
    // Takes the top bit of slot k and the low 31 bits of the next slot; the low bit of the result
    // picks the matrix entry.
    const std::uint32_t y = (Slot(k) & kUpper) | (Slot(next) & kLower);
    SetSlot(k, Slot(far) ^ (y >> 1) ^ mag[y & 1]);
  };
  std::uint32_t k = 0;
  // Slots 0..226 read slot k + 397, slots 227..622 wrap to k - 227, and slot 623 pairs with slot 0
  // and reads slot 396.
  for (; k < kMtN - kMtM; ++k) twist(k, k + 1, k + kMtM);
  for (; k < kMtN - 1; ++k) twist(k, k + 1, k + kMtM - kMtN);
  twist(kMtN - 1, 0, kMtM - 1);
}

}  // namespace

void Host_SeedRand(std::uint32_t seed) { g_rand_state = seed; }

std::int32_t Host_Rand() {
  // From state 1 the new state is 0x5851F42D4C957F2E, which returns 0x5851F42D.
  g_rand_state = g_rand_state * 0x5851F42D4C957F2DULL + 1;
  return static_cast<std::int32_t>((g_rand_state >> 32) & 0x7FFFFFFF);
}

void Host_ResetRand() { g_rand_state = 1; }

void Random_Seed(std::uint32_t seed) {
  for (std::uint32_t i = 0; i < kMtN; ++i) {
    // Each slot takes the high half of seed and the high half of seed x 69069 + 1; seed then
    // advances two steps of that recurrence at once.
    SetSlot(i, (seed & 0xFFFF0000u) | (((seed * 69069u + 1) >> 16) & 0xFFFFu));
    seed = seed * (69069u * 69069u) + 69070u;
  }
  Guest_WriteI32(kGuestRandomIndex, static_cast<std::int32_t>(kMtN));
}

std::uint32_t Random_Next() {
  // The index is a word of the image: any value outside the table counts as
  // used up, so no slot outside the state is ever read.
  std::uint32_t index = Guest_ReadU32(kGuestRandomIndex);
  // The local index is still 625, so a regeneration follows at once.
  if (index == kNeverSeeded) Random_Seed(4357);
  if (index >= kMtN) {
    Regenerate();
    index = 0;
  }
  std::uint32_t y = Slot(index);
  Guest_WriteI32(kGuestRandomIndex, static_cast<std::int32_t>(index + 1));
  // The standard tempering shifts and masks.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// The next Random_Next then seeds with 4357.
void Random_Reset() { Guest_WriteI32(kGuestRandomIndex, static_cast<std::int32_t>(kNeverSeeded)); }
