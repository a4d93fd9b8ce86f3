// The records screen's three files from the input: the first byte chooses
// the pack (0), the rank names (1) or the code descriptions (2), the rest is
// the file. Whatever is taken must lie within the file's block: sprite files
// handed on, rank names ended in their records, texts ended in their copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/flow/records_screen.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/sprite_set.h"

#include "guest_input.h"

namespace {

// The guest block this run copied the file into; TakeSet checks sprite bytes against it, so both
// values are set before any load.
GuestAddr g_file = 0;
std::uint32_t g_size = 0;

// Stands in for the sprite set's byte loader and aborts when the bytes handed on reach outside the
// file's block. The sum is done in 64 bits so it cannot wrap.
bool TakeSet(GuestAddr, const void* data, std::uint32_t size) {
  const GuestAddr at = Guest_Addr(data);
  if (at < g_file || std::uint64_t{at} + size > std::uint64_t{g_file} + g_size) std::abort();
  return true;
}

// Scans 16-bit units from text and aborts when no zero unit ends the text before block_end. A unit
// that starts at block_end - 2 still counts.
void CheckTerminated(GuestAddr text, GuestAddr block_end) {
  for (GuestAddr p = text;; p += 2) {
    if (p + 2 > block_end) std::abort();
    if (Guest_ReadU16(p) == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 16) return 0;
  Guest_StartHeap();
  static const hal::gs::SpriteSetCalls kSets{.load_bytes = &TakeSet};
  hal::gs::SpriteSet_SetCalls(&kSets);

  g_size = static_cast<std::uint32_t>(size - 1);
  g_file = Guest_Addr(Guest_Alloc(g_size + 1));
  const GuestAddr screen = Guest_Addr(Guest_Alloc(records_screen::kSize));
  const GuestAddr list = Guest_Addr(Guest_Alloc(text_list::kSize));
  if (g_file == 0 || screen == 0 || list == 0) std::abort();
  if (g_size > 0) std::memcpy(Guest_Ptr(g_file), data + 1, g_size);
  RecordsScreen_Ctor(screen);

  switch (data[0] % 3) {
    case 0: RecordsScreen_LoadPack(screen, g_file, g_size); break;
    case 1: {
      RecordsScreen_CopyRankNames(screen, g_file, g_size);
      const std::int32_t n = Guest_ReadI32(screen + records_screen::kRankCount);
      const GuestAddr names = Guest_ReadU32(screen + records_screen::kRankNames);
      // The count is trusted only if n records of kRankNameSize bytes, plus 4 more bytes, fit in
      // the file.
      if (n < 0 || (n > 0 && std::uint64_t(n) * records_screen::kRankNameSize + 4 > g_size)) std::abort();
      for (std::int32_t i = 0; i < n; ++i) {
        const GuestAddr record = names + records_screen::kRankNameSize * static_cast<GuestAddr>(i);
        CheckTerminated(record, record + records_screen::kRankNameSize);
      }
      break;
    }
    default: {
      RecordsScreen_ParseTexts(list, g_file, g_size);
      const std::int32_t n = Guest_ReadI32(list + text_list::kCount);
      const GuestAddr texts = Guest_ReadU32(list + text_list::kTexts);
      const GuestAddr block = Guest_ReadU32(list + text_list::kBlock);
      // The parsed copy may reach one 16-bit unit past the file's whole units. For example, g_size
      // 7 gives an end at block + 8.
      const GuestAddr end = block + 2 * (g_size / 2) + 2;
      for (std::int32_t i = 0; i < n; ++i) {
        const GuestAddr text = Guest_ReadU32(texts + 4 * static_cast<GuestAddr>(i));
        if (text < block) std::abort();
        CheckTerminated(text, end);
      }
      // Both buffers come from the text parsing, and they are freed here before the screen and the
      // file block.
      if (texts != 0) Guest_Free(Guest_Ptr(texts));
      if (block != 0) Guest_Free(Guest_Ptr(block));
      break;
    }
  }
  RecordsScreen_Delete(screen, 1);
  Guest_Free(Guest_Ptr(list));
  Guest_Free(Guest_Ptr(g_file));
  // Removing the hook means TakeSet is used only while this run's g_file is allocated.
  hal::gs::SpriteSet_SetCalls(nullptr);
  return 0;
}
