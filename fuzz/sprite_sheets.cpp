// Sprite sheets (BPM files) loaded for the game from arbitrary bytes: through
// the archive as an asset (the first byte odd) or from memory, then the sheet
// is asked for its sprites and drawn, and freed. The header's sprite table,
// the guest copy and the texture ids written into it must all stay inside
// the copy (a write past it would land in the guest heap, where the
// sanitizers do not see it, so the target checks the records' span).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"

#include "archive_input.h"
#include "guest_input.h"
#include "texture_budget.h"

namespace {

constexpr std::uint32_t kAsset = 9;
constexpr GuestAddr kNames = 0x3F0000;  // below the heap, clear of the tables

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  fuzz_input::SmallTextureBudget();
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool named = [] {
    fuzz_input::NameAsset(kAsset, "fx/sprites.bpm", kNames);
    return true;
  }();
  (void)named;
  const std::span<const std::uint8_t> file(data + 1, size - 1);

  Guest_StartHeap();
  hal::gs::Sprites_ResetForTest();
  hal::gs::Renderer_BeginFrame();
  const GuestAddr handle = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
  bool loaded = false;
  if ((data[0] & 1) != 0) {
    if (fuzz_input::OpenArchive({{"Us/fx/sprites.bpm", file}})) loaded = hal::gs::SpriteSet_LoadAsset(handle, kAsset);
  } else {
    loaded = hal::gs::SpriteSet_LoadBytes(handle, file.data(), static_cast<std::uint32_t>(file.size()));
  }
  if (loaded) {
    // Every texture record given an id, and the sprite table, lie inside
    // the copy of the file.
    const GuestAddr block = Guest_ReadU32(handle + hal::gs::kSpriteHandleBlock);
    const GuestAddr records = Guest_ReadU32(handle + hal::gs::kSpriteHandleRecords);
    const std::uint64_t count = Guest_ReadU32(handle + hal::gs::kSpriteHandleCount);
    const std::uint64_t copy = records != 0 ? records - 16 : block;
    const std::uint64_t end = copy + file.size();
    const std::uint64_t textures = hal::gs::Sprites_TextureIds().size();
    if ((records != 0 && records + 32 * count > end) || block + hal::gs::kGsTextureRecordSize * textures > end)
      std::abort();
    for (const auto& [id, target] : hal::gs::Sprites_TextureIds())
      if (id == 0 || target.set == nullptr || target.texture < 0) std::abort();
    for (std::int32_t i = -1; i < 6; ++i) {
      hal::gs::SpriteSet_GetSprite(handle, i);
      hal::gs::SpriteSet_Draw(handle, i, 100 * i, 50 * i, 0, 0x80808080u);
    }
    const GuestAddr transform = Guest_Addr(Guest_Alloc(32));
    if (transform != 0) {
      for (const std::int32_t flags : {0x00, 0x11, 0x20}) {
        Guest_WriteI32(transform, flags);
        Guest_WriteF32(transform + 20, 1.5f);
        Guest_WriteF32(transform + 24, 0.5f);
        Guest_WriteF32(transform + 28, 30.0f);
        hal::gs::SpriteSet_DrawEx(handle, data[0] >> 1 & 7, transform);
      }
    }
  } else if (Guest_ReadU32(handle + hal::gs::kSpriteHandleIndex) != 0) {
    std::abort();
  }
  hal::gs::SpriteSet_Free(handle, 1);
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
  hal::gs::Sprites_ResetForTest();
  return 0;
}
