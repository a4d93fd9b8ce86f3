// Starts an end roll from a credits file given as the input and runs it for a
// bounded number of frames, drawing each one: every line's text must end
// inside the roll's guest block, and the block goes back to the heap.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "game/flow/end_roll.h"
#include "game/ui/font.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/spu2/sound.h"

#include "guest_input.h"

namespace {

std::uint32_t NoColour(GuestAddr, std::uint32_t) { return 0; }
std::int32_t NoDraw(GuestAddr, GuestAddr text, std::int32_t, std::int32_t, std::uint32_t, float, float) {
  // The font reads the text up to its terminator.
  const EndRollState& r = EndRoll_State();
  const std::uint32_t block_size = Guest_ReadU32(r.block - 16);
  if (text < r.block || text >= r.block + block_size) std::abort();
  GuestAddr p = text;
  while (Guest_ReadU16(p) != 0) {
    p += 2;
    if (p + 2 > r.block + block_size) std::abort();
  }
  return 0;
}
void NoMeasure(GuestAddr, GuestAddr, float) {}
GuestAddr NoMetrics(GuestAddr) { return 0; }
constexpr FontCalls kFont{&NoColour, &NoDraw, &NoDraw, &NoMeasure, &NoMetrics};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size > 1 << 16) return 0;
  Guest_StartHeap();
  EndRoll_Forget();
  Font_SetCalls(&kFont);
  // The roll's music plays nowhere.
  static const SoundCalls quiet = [] {
    SoundCalls c = Sound_BuiltCalls();
    c.play_sound_stream = [](std::int32_t, GuestAddr, std::int32_t) {};
    c.stop_sound_streams = [] {};
    return c;
  }();
  Sound_SetCalls(&quiet);
  Guest_WriteU32(kGuestFrameRate, 30);
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);

  const bool started = EndRoll_StartFromBytes(std::span(data, size), 1.0f, -1) == 1;
  if (started != (size >= kEndRollHeaderSize)) std::abort();
  for (int frame = 0; frame < 300 && EndRoll_IsActive(); ++frame) {
    EndRoll_Update();
    EndRoll_Draw();
  }
  EndRoll_Delete();
  if (EndRoll_State().block != 0) std::abort();
  Font_SetCalls(nullptr);
  Sound_SetCalls(nullptr);
  return 0;
}
