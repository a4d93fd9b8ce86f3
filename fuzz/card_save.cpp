// Accepts a card save image as the card screens do after reading it from the
// card, then verifies and re-sums it. An input of a whole file's size is the
// file itself; a shorter one is a list of byte changes (u32 offset, u8 value)
// to a fresh image, so that small inputs reach the sums and the checks.
// After new sums, a slot that verified before must still verify and the
// checksum word must match. The judgement of a file found in the save's
// place takes the input at any length, and an image it says holds a game is
// one the screens accept, and its broken slots taken from a whole copy
// verify. An image with new sums has no slot that passes by a sum of 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/save/save_image.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  static const std::vector<std::uint8_t> fresh = [] {
    Guest_StartHeap();
    std::vector<std::uint8_t> image(kSaveImageSize);
    SaveFile_Init(image.data());
    return image;
  }();

  // One image for every run, so that an input costs no allocation.
  static std::vector<std::uint8_t> image(kSaveImageSize);
  std::memcpy(image.data(), fresh.data(), kSaveImageSize);
  if (size >= kSaveImageSize) {
    std::memcpy(image.data(), data, kSaveImageSize);
  } else {
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
      std::uint32_t offset;
      std::memcpy(&offset, data + at, 4);
      image[offset % kSaveImageSize] = data[at + 4];
    }
  }

  SaveFile_Classify(data, size);
  SaveSlotMarks marks;
  const SaveFileKind kind = SaveFile_Classify(image.data(), image.size(), &marks);
  if ((marks.broken & marks.played) != 0 || (kind == SaveFileKind::kHoldsGame) != (marks.played != 0)) std::abort();
  // A slot's sum word is either verified or 0, and only a valid slot's.
  if (((marks.summed | marks.unsummed) & marks.broken) != 0 || (marks.summed & marks.unsummed) != 0) std::abort();
  if (marks.broken != 0) {
    // Mending from a whole copy makes every slot taken verify.
    static std::vector<std::uint8_t> mended(kSaveImageSize);
    std::memcpy(mended.data(), image.data(), kSaveImageSize);
    SaveFile_TakeSlots(mended.data(), fresh.data(), marks.broken);
    for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot)
      if ((marks.broken & (1u << slot)) != 0 && SaveSlot_Verify(mended.data(), slot) != 0) std::abort();
  }
  const bool accepted = SaveFile_Accept(image.data()) == 0;
  if (kind == SaveFileKind::kHoldsGame && !accepted) std::abort();
  if (accepted) {
    std::uint32_t format, last;
    std::memcpy(&format, image.data(), 4);
    std::memcpy(&last, image.data() + 4, 4);
    if (format != kSaveFormat || last > 2) std::abort();
  }
  bool valid[kSaveSlotCount];
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) valid[slot] = SaveSlot_Verify(image.data(), slot) == 0;
  SaveFile_UpdateSums(image.data());
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot)
    if (valid[slot] && SaveSlot_Verify(image.data(), slot) != 0) std::abort();
  std::uint32_t stored, size_word = 0;
  std::memcpy(&stored, image.data() + kSaveChecksum, 4);
  if (stored != SaveFile_Checksum(image.data(), &size_word) || size_word != kSaveSizeWord) std::abort();
  // What this build writes never holds a slot that passes by a sum word of 0
  // alone: such a slot is doubted against the backup.
  SaveSlotMarks written;
  SaveFile_Classify(image.data(), image.size(), &written);
  if (written.unsummed != 0) std::abort();
  return 0;
}
