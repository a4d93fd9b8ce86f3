#pragma once
// Guest memory: the console's address ranges mapped at the same addresses in
// this process, so a guest address is a host address and game records are
// read and written in place. Guest data is little-endian, like the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

// A byte of guest memory; zero-extended it is a valid host pointer. Guest
// records store pointers as 32-bit words, 0 being null.
using GuestAddr = std::uint32_t;

// The four ranges, mapped in this order and never unmapped.
inline constexpr GuestAddr kGuestMainStart = 0x100000;     // main memory
inline constexpr GuestAddr kGuestMainEnd = 0x2000000;
inline constexpr GuestAddr kGuestImageStart = 0x100000;    // executable image
inline constexpr GuestAddr kGuestImageEnd = 0x400000;
inline constexpr GuestAddr kGuestHeapStart = 0x400000;     // guest heap
inline constexpr GuestAddr kGuestHeapEnd = 0x1F00000;
inline constexpr GuestAddr kGuestTimerStart = 0x10000000;  // timer words
inline constexpr GuestAddr kGuestTimerEnd = 0x10010000;
inline constexpr GuestAddr kGuestWindowStart = 0x12000000; // only for the game's own code
inline constexpr GuestAddr kGuestWindowEnd = 0x12010000;
inline constexpr GuestAddr kGuestScratchStart = 0x70000000; // scratch records
inline constexpr GuestAddr kGuestScratchEnd = 0x70004000;

// Fixed words the system itself uses.
inline constexpr GuestAddr kGuestFrameTimer = 0x10000000;  // u32, zeroed every frame
inline constexpr GuestAddr kGuestSeedWord = 0x10000800;    // u32 seed of the game's generator

struct GuestMemory {
  struct Range {
    GuestAddr start;
    GuestAddr end;
  };
  static constexpr Range kRanges[4] = {{kGuestMainStart, kGuestMainEnd},
                                       {kGuestTimerStart, kGuestTimerEnd},
                                       {kGuestWindowStart, kGuestWindowEnd},
                                       {kGuestScratchStart, kGuestScratchEnd}};
};

// Maps the four ranges, skipping those this process mapped already. On a
// range that cannot be had at its address prints
// "[guest] cannot map %#x bytes at %#x" and returns false; ranges mapped
// before it stay mapped.
bool Guest_MapMemory();

// Maps guest memory, loads the ELF image at `path` into it, writes the first
// heap header and sets the ready flag. Failures print one "[guest]" line on
// standard error and return false. Called once, by the program's entry.
bool Guest_LoadElf(const std::string& path);

// The loading steps of Guest_LoadElf after the file has been read whole into
// `image`; `path` only names it in messages. Guest memory must be mapped.
bool Guest_LoadImage(std::span<const std::uint8_t> image, const std::string& path);

// Writes the first heap header (one free block covering the heap) and sets the
// ready flag. Guest_LoadElf does this after the image; the test kit calls it
// to start or reset the heap without an image.
void Guest_StartHeap();

// How many times the heap was started: 0 before the first start. Every block
// of an earlier start is gone, whatever its address now holds.
std::uint32_t Guest_HeapGeneration();

// True once the image is loaded and the heap header written.
bool Guest_IsReady();

// True when [addr, addr + size) lies inside one of the four ranges, mapped. For
// checking guest pointers that come from data before following them.
bool Guest_InRange(GuestAddr addr, std::uint32_t size);

// Host pointer of a guest address, and the guest address of a host pointer
// into guest memory (its low 32 bits).
inline void* Guest_Ptr(GuestAddr addr) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr)); }
inline GuestAddr Guest_Addr(const void* p) {
  return static_cast<GuestAddr>(reinterpret_cast<std::uintptr_t>(p));
}

// Reads and writes of guest words at any alignment (guest records put fields
// at fixed offsets that are often misaligned).
template <typename T>
inline T Guest_Read(GuestAddr addr) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, Guest_Ptr(addr), sizeof v);
  return v;
}
template <typename T>
inline void Guest_Write(GuestAddr addr, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(Guest_Ptr(addr), &v, sizeof v);
}

inline std::uint8_t Guest_ReadU8(GuestAddr a) { return Guest_Read<std::uint8_t>(a); }
inline std::int8_t Guest_ReadI8(GuestAddr a) { return Guest_Read<std::int8_t>(a); }
inline std::uint16_t Guest_ReadU16(GuestAddr a) { return Guest_Read<std::uint16_t>(a); }
inline std::int16_t Guest_ReadI16(GuestAddr a) { return Guest_Read<std::int16_t>(a); }
inline std::uint32_t Guest_ReadU32(GuestAddr a) { return Guest_Read<std::uint32_t>(a); }
inline std::int32_t Guest_ReadI32(GuestAddr a) { return Guest_Read<std::int32_t>(a); }
inline std::uint64_t Guest_ReadU64(GuestAddr a) { return Guest_Read<std::uint64_t>(a); }
inline float Guest_ReadF32(GuestAddr a) { return Guest_Read<float>(a); }

inline void Guest_WriteU8(GuestAddr a, std::uint8_t v) { Guest_Write(a, v); }
inline void Guest_WriteI8(GuestAddr a, std::int8_t v) { Guest_Write(a, v); }
inline void Guest_WriteU16(GuestAddr a, std::uint16_t v) { Guest_Write(a, v); }
inline void Guest_WriteI16(GuestAddr a, std::int16_t v) { Guest_Write(a, v); }
inline void Guest_WriteU32(GuestAddr a, std::uint32_t v) { Guest_Write(a, v); }
inline void Guest_WriteI32(GuestAddr a, std::int32_t v) { Guest_Write(a, v); }
inline void Guest_WriteU64(GuestAddr a, std::uint64_t v) { Guest_Write(a, v); }
inline void Guest_WriteF32(GuestAddr a, float v) { Guest_Write(a, v); }
