#pragma once
// Card save images for tests: fresh ones and the sums worked out here, apart
// from the code under test.
#include <cstdint>
#include <cstring>
#include <vector>

namespace qmr::test {

// A fresh 84112-byte image (needs guest memory with a heap).
std::vector<std::uint8_t> FreshSaveImage();

// New sums for an image whose slots were changed on purpose: the sum words
// are cleared first, so that every slot whose fields are sound counts again.
void ResumSaveImage(std::uint8_t* image);

// The sum of slot `slot`: its bytes with the sum word as zero, plus its
// option block.
std::uint32_t SaveSlotSum(const std::vector<std::uint8_t>& image, std::uint32_t slot);

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace qmr::test
