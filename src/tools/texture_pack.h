#pragma once
// Replacement textures as the texture layer sees them. The texture packs
// themselves are built with the rest of the tools; until then no pack is ever
// installed, every lookup misses and nothing is a replacement.
#include <cstdint>

// Replacement textures are switched on and a pack is installed.
bool TexPack_IsActive();
// At least one replacement texture is known.
bool TexPack_IsInstalled();
// The name belongs to a replacement texture (the pack owns it).
bool TexPack_IsReplacementTexture(std::uint32_t name);
// Host texture name of the replacement for exactly this key (descriptor
// compared in its low 14 bits), 0 when there is none or packs are off.
std::uint32_t TexPack_Lookup(std::uint64_t data_hash, std::uint64_t palette_hash,
                             std::uint32_t descriptor);
// Counts every change of the switch; drawing code that keeps its own textures
// rebuilds them when it changes.
std::uint32_t TexPack_GetGeneration();

// Where the calls above go: the built texture packs, or a test's fake.
// TexPack_SetCalls(nullptr) restores the built-in behaviour.
struct TexPackCalls {
  bool (*is_active)();
  bool (*is_installed)();
  bool (*is_replacement_texture)(std::uint32_t name);
  std::uint32_t (*lookup)(std::uint64_t data_hash, std::uint64_t palette_hash,
                          std::uint32_t descriptor);
  std::uint32_t (*get_generation)();
};
void TexPack_SetCalls(const TexPackCalls* calls);
