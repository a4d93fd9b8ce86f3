// Texture uploads over guest records from the input. The block is placed
// flush against the end of main memory, so a walk or copy that ran past the
// records would fault. Bit 0 of the first byte turns the records' non-zero
// pixel and CLUT words from offsets into guest pointers (as the game hands
// them over), so that short inputs reach the decoder. A set may decode into
// 1 MiB here, so that records claiming the largest textures cost little.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/texture_set.h"

#include "guest_input.h"
#include "texture_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  fuzz_input::SmallTextureBudget();
  const auto input = fuzz_input::PlaceAtEnd(data, size, 1);
  if (!input) return 0;
  const GuestAddr block = input->at;
  const std::size_t n = input->size;
  if (data[0] & 1) {
    for (std::size_t at = 0; at + 48 <= n; at += 48) {
      for (const std::size_t field : {24u, 36u}) {
        const std::uint32_t v = Guest_ReadU32(block + static_cast<GuestAddr>(at + field));
        if (v != 0) Guest_WriteU32(block + static_cast<GuestAddr>(at + field), v + block);
      }
      if (Guest_ReadU16(block + static_cast<GuestAddr>(at + 40)) <= 1) break;
    }
  }

  hal::gs::Renderer_BeginFrame();
  if (hal::gs::Gs_UploadTextures(0, block) == 0) {
    // Every id written into a record of the run must name a texture of the
    // upload; draw the first few.
    for (std::size_t at = 0; at + 48 <= n; at += 48) {
      const GuestAddr rec = block + static_cast<GuestAddr>(at);
      const std::uint32_t id = Guest_ReadU16(rec + 4);
      if (id != 0 && hal::gs::Sprites_TextureIds().count(id) == 0) std::abort();
      if (id != 0 && at < 48 * 4) {
        // A sprite record with that id, drawn from scratch memory.
        const GuestAddr record = kGuestScratchStart;
        std::memset(Guest_Ptr(record), 0, 64);
        Guest_WriteU64(record, ((4096u + data[0]) * (std::uint64_t{1} << 37)) | id);
        Guest_WriteU16(record + 40, 256);
        Guest_WriteU16(record + 42, 256);
        Guest_WriteU16(record + 56, 0x7000);
        Guest_WriteU16(record + 58, 0x7400);
        hal::gs::Gs_DrawSpritePacket(0, record);
      }
      if (Guest_ReadU16(rec + 40) <= 1) break;
    }
  }
  hal::gs::GsDevice_ForgetUploads();
  if (!hal::gs::Sprites_TextureIds().empty()) std::abort();
  hal::gs::Renderer_DeleteReleasedTextures();
  return 0;
}
