/*
 * Builds and re-sums card save images. SaveSlotSum adds up a slot's bytes, skipping its sum word,
 * plus its option block.
 */
#include "support/save_builders.h"

#include <cstring>

#include "game/save/save_image.h"

namespace qmr::test {

std::vector<std::uint8_t> FreshSaveImage() {
  std::vector<std::uint8_t> image(kSaveImageSize, 0xcc);
  SaveFile_Init(image.data());
  return image;
}

void ResumSaveImage(std::uint8_t* image) {
  // Each slot starts at 8 + slot * 27968 and keeps its four-byte sum word at byte 236; the sum
  // words are zeroed before SaveFile_UpdateSums runs.
  for (std::uint32_t slot = 0; slot < 3; ++slot) std::memset(image + 8 + slot * 27968u + 236, 0, 4);
  SaveFile_UpdateSums(image);
}

std::uint32_t SaveSlotSum(const std::vector<std::uint8_t>& image, std::uint32_t slot) {
  const std::size_t start = 8 + slot * 27968u, options = 83912 + slot * 64u;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 27968; ++i)
    if (i < 236 || i >= 240) sum += image[start + i];
  for (std::size_t i = 0; i < 64; ++i) sum += image[options + i];
  return sum;
}

}  // namespace qmr::test
