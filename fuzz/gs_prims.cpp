// The device's primitive lists and sprite records over packets from the
// input: byte 0 picks the call, byte 1 the depth test (bit 0) and the wide
// HUD (bit 1), bytes 2..5 the vertex count; the rest is the packet, placed
// flush against the end of main memory so that any read past the list the
// count allows would fault. Textured draws find one uploaded 16 x 16 8-bit
// texture (id 1) and the frame copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"

#include "guest_input.h"

namespace {

constexpr GuestAddr kUpload = 0x1000000;  // in the heap's range; nothing allocates here

// One record: 8-bit 16 x 16 texels at +48, a 256-entry palette after them.
void UploadOneTexture() {
  std::vector<std::uint8_t> block(48 + 256 + 1024);
  for (std::size_t i = 48; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  block[2] = 0x13;  // format
  block[8] = 4;     // log2 width
  block[10] = 4;    // log2 height
  std::memcpy(Guest_Ptr(kUpload), block.data(), block.size());
  Guest_WriteU32(kUpload + 20, 256);
  Guest_WriteU32(kUpload + 24, kUpload + 48);
  Guest_WriteU32(kUpload + 32, 1024);
  Guest_WriteU32(kUpload + 36, kUpload + 48 + 256);
  if (hal::gs::Gs_UploadTextures(0, kUpload) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  static const bool ready = [] {
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    UploadOneTexture();
    return true;
  }();
  (void)ready;
  const auto input = fuzz_input::PlaceAtEnd(data, size, 6);
  if (!input) return 0;
  std::int32_t count;
  std::memcpy(&count, data + 2, 4);
  const std::size_t n = input->size;
  const GuestAddr packet = input->at;

  hal::gs::Renderer_BeginFrame();
  hal::gs::Renderer_State().frame_number = data[1] >> 2;
  hal::gs::Gs_WriteRegister(0, hal::gs::kGsRegisterTest1, (data[1] & 1) ? 0x50000 : 0);
  hal::gs::Gs_SetWideHud(data[1] & 2);
  switch (data[0] % 5) {
    case 0: hal::gs::Gs_DrawPrimList(0, packet, count); break;
    case 1: hal::gs::GsDevice_DrawTexturedPrim(0, packet, count); break;
    case 2: hal::gs::Gs_DrawSpritePacket(0, packet); break;
    case 3: hal::gs::Gs_FillRect(packet, static_cast<std::uint32_t>(count), 0x80ffffffu); break;
    default:
      hal::gs::Gs_SetBlend(0, n >= 8 ? Guest_ReadU64(packet) : 0x44);
      hal::gs::Gs_ScreenX(count, n >= 4 ? Guest_ReadI32(packet) : 0);
      hal::gs::Gs_ScreenY(count, n >= 4 ? Guest_ReadI32(packet) : 0);
      break;
  }
  return 0;
}
