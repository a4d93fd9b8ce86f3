/*
 * While the fake lives, a table of free functions serves as the texture-pack calls. They reach the
 * fake through the file-scope g_pack, so one fake is in use at a time. Lookups answer from
 * `replacements` and are logged in `lookups`.
 */
#include "support/texture_pack_fake.h"

#include "hal/gs/recording.h"
#include "hal/gs/texture_pack.h"

namespace qmr::test {
namespace {

FakeTexturePack* g_pack = nullptr;

bool IsActive() { return g_pack->active && g_pack->installed; }
bool IsInstalled() { return g_pack->installed; }
bool IsReplacement(std::uint32_t name) {
  // Name 0 is never a replacement, even if a key maps to it.
  if (name == 0) return false;
  for (const auto& [key, value] : g_pack->replacements) {
    if (value == name) return true;
  }
  return false;
}
std::uint32_t Lookup(std::uint64_t data, std::uint64_t palette, std::uint32_t descriptor) {
  // The lookup is logged before the active check, so calls made while inactive or uninstalled
  // still show up.
  g_pack->lookups.emplace_back(data, palette, descriptor);
  if (!IsActive()) return 0;
  // Only the low 14 bits of the descriptor form the key, here and in AddReplacement, so
  // descriptors that differ above bit 13 match the same entry.
  const auto it = g_pack->replacements.find({data, palette, descriptor & 0x3fff});
  return it != g_pack->replacements.end() ? it->second : 0;
}

std::uint32_t Generation() { return g_pack->generation; }

constexpr TexPackCalls kCalls{&IsActive, &IsInstalled, &IsReplacement, &Lookup, &Generation};

}  // namespace

FakeTexturePack::FakeTexturePack() {
  g_pack = this;
  TexPack_SetCalls(&kCalls);
}

FakeTexturePack::~FakeTexturePack() {
  // The calls are removed before g_pack is cleared.
  TexPack_SetCalls(nullptr);
  g_pack = nullptr;
}

std::uint32_t FakeTexturePack::AddReplacement(std::uint64_t data_hash, std::uint64_t palette_hash,
                                              std::uint32_t descriptor) {
  const std::uint8_t texel[4] = {9, 9, 9, 255};
  const std::uint32_t name = hal::gs::Renderer_CreateTexture(texel, 1, 1);
  replacements[{data_hash, palette_hash, descriptor & 0x3fff}] = name;
  return name;
}

}  // namespace qmr::test
