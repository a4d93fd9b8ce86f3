#include "tools/texture_pack.h"

namespace {

// No pack is installed: the game's own textures are used, silently, since
// that is exactly what a run without a pack does.
bool DefaultIsActive() { return false; }
bool DefaultIsInstalled() { return false; }
bool DefaultIsReplacementTexture(std::uint32_t) { return false; }
std::uint32_t DefaultLookup(std::uint64_t, std::uint64_t, std::uint32_t) { return 0; }
std::uint32_t DefaultGeneration() { return 0; }

constexpr TexPackCalls kDefaults{&DefaultIsActive, &DefaultIsInstalled,
                                 &DefaultIsReplacementTexture, &DefaultLookup,
                                 &DefaultGeneration};
const TexPackCalls* g_calls = &kDefaults;

}  // namespace

void TexPack_SetCalls(const TexPackCalls* calls) { g_calls = calls != nullptr ? calls : &kDefaults; }

bool TexPack_IsActive() { return g_calls->is_active(); }
bool TexPack_IsInstalled() { return g_calls->is_installed(); }
bool TexPack_IsReplacementTexture(std::uint32_t name) {
  return g_calls->is_replacement_texture(name);
}
std::uint32_t TexPack_Lookup(std::uint64_t data_hash, std::uint64_t palette_hash,
                             std::uint32_t descriptor) {
  return g_calls->lookup(data_hash, palette_hash, descriptor);
}
// Fakes made before the generation existed leave it null: no switch, no change.
std::uint32_t TexPack_GetGeneration() {
  return g_calls->get_generation != nullptr ? g_calls->get_generation() : 0;
}
