// The texture-block walk and decoder on arbitrary blocks and BPM files, then
// the textures they make. The first byte chooses whether a texture pack is
// installed (so that hashing runs too); the rest is the file. A set may
// decode into 1 MiB here: a few bytes can claim the largest textures, whose
// pixels would otherwise take most of an input's time to fill.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hal/gs/recording.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/texture_set.h"

#include "texture_budget.h"

namespace {

bool Installed() { return true; }
bool Inactive() { return false; }
bool NotReplacement(std::uint32_t) { return false; }
std::uint32_t Miss(std::uint64_t, std::uint64_t, std::uint32_t) { return 0; }
std::uint32_t FirstGeneration() { return 0; }
constexpr TexPackCalls kInstalledPack{&Inactive, &Installed, &NotReplacement, &Miss,
                                      &FirstGeneration};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::SmallTextureBudget();
  if (size < 1) return 0;
  TexPack_SetCalls((data[0] & 1) ? &kInstalledPack : nullptr);
  hal::gs::TextureSet set;
  if (hal::gs::TextureSet_Load(set, std::span(data + 1, size - 1))) {
    const std::size_t count = set.entries.size() < 8 ? set.entries.size() : 8;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& e = set.entries[i];
      if (e.width < 1 || e.width > 1024 || e.height < 1 || e.height > 1024) std::abort();
      for (const std::uint8_t palette : {0, 1, 4, 255}) {
        hal::gs::SpriteRef ref;
        ref.texture = static_cast<std::uint8_t>(i);
        ref.palette = palette;
        hal::gs::TextureSet_GetTexture(set, ref);
      }
    }
    hal::gs::TextureSet_Release(set);
    hal::gs::Renderer_DeleteReleasedTextures();
  } else if (!set.entries.empty() || !set.sprites.empty()) {
    std::abort();
  }
  TexPack_SetCalls(nullptr);
  return 0;
}
