#pragma once
// Accessories: the item the player wears for show. The equipped item
// (GameState +0x11a) maps through the id table to one entry of the accessory
// list, which names up to four models and the bones they sit on; its kind
// adds a follower trailing on the ground, a ribbon from the head, a flicker
// on the head or a fixed decoration on the head. The field owns one manager
// (24 guest bytes) listing the characters that wear it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "guest/memory.h"

// The live manager (0 none).
inline constexpr GuestAddr kGuestAccessoriesWord = 0x2EE7B8;

namespace accessories {
inline constexpr std::uint32_t kSize = 24;
inline constexpr std::uint32_t kCapacity = 0x0;  // i32
inline constexpr std::uint32_t kCount = 0x4;     // i32
inline constexpr std::uint32_t kArray = 0x8;     // guest block of CharaStatus pointers
inline constexpr std::uint32_t kEquipped = 0x10;  // 1 while an accessory is built
inline constexpr std::uint32_t kStartup = 0x14;   // 0, 1 after the first step, 3 after the second

inline constexpr std::int32_t kFlicker = 1, kRibbon = 2, kDecoration = 3, kFollower = 4;
inline constexpr std::int32_t kHeadBone = 20;
inline constexpr std::int32_t kRingSize = 32;
}  // namespace accessories

struct AccessoryEntry {
  std::int32_t kind = 0;
  std::array<std::uint16_t, 4> bones{};
  std::array<std::string, 4> models;  // empty: no model
};

// The equipped accessory's moving parts.
struct AccessorySwing {
  std::int32_t index = 0;  // entry of the list
  std::array<float, 4> position{};  // follower
  float moved = 1.0f;
  std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // rows side, up, forward, position
  std::int32_t bob = 0;  // degrees
  std::uint8_t reset = 1;  // the next step puts the follower at its anchor
  std::array<float, 2> scales{0.06f, 0.06f};
  std::array<std::uint32_t, 2> colours{0x60808080u, 0x60808080u};
  std::array<std::array<float, 4>, accessories::kRingSize> ring_a{}, ring_b{};
  std::int32_t head = 0, tail = 0;
  std::uint8_t new_point = 0;
};

// "Accessory/Accessory.Lst" from any bytes: records that fit, names read up
// to a 0 byte or the file's end.
std::vector<AccessoryEntry> Accessories_ParseList(const std::uint8_t* data, std::size_t size);

GuestAddr Accessories_Ctor(GuestAddr manager);
void Accessories_Dtor(GuestAddr manager, std::int32_t flag);
void Accessories_Add(GuestAddr manager, GuestAddr status);
// Add and Remove on the manager in the guest word (nothing without one).
void Accessories_AddById(GuestAddr status);
void Accessories_Remove(GuestAddr status);
// Builds the accessory of the equipped item again (kept when unchanged).
void Accessories_UpdateFromEquipment();
// 0 during the two start-up steps, else 1.
std::int32_t Accessories_Step(GuestAddr manager);
// `ground`: the map grid holder the follower stands on, or 0.
void Accessories_Draw(GuestAddr manager, GuestAddr ground);
// Reads both files the first time, then does nothing.
void Accessories_LoadTable();

const std::vector<AccessoryEntry>& Accessories_List();
const std::vector<std::uint8_t>& Accessories_IdTable();
// The equipped accessory's state, null without one.
const AccessorySwing* Accessories_Swing();
// Puts tables in place as if both files had been read (tests, fuzzing).
void Accessories_UseTables(std::vector<AccessoryEntry> list, std::vector<std::uint8_t> ids);
// Back to program start (tests over a fresh guest heap).
void Accessories_Forget();
