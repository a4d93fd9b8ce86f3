#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/memory.h"

namespace {

struct Range {
  std::uintptr_t addr;
  std::size_t size;
};

// The console's address ranges, in the order guest memory maps them.
constexpr Range kGuestRanges[] = {
    {0x100000, 0x1F00000}, {0x10000000, 0x10000}, {0x12000000, 0x10000}, {0x70000000, 0x4000}};

bool AllZero(std::uintptr_t addr, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(addr);
  for (std::size_t i = 0; i < size; i += 4096)
    if (p[i] != 0 || p[i + 4095 < size ? i + 4095 : size - 1] != 0) return false;
  return true;
}

// The ranges are fixed addresses of this process: each case gives back what
// it mapped, so the next one finds them free.
class PlatformMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kGuestRanges); ++i)
      if (mapped_[i]) platform::UnmapFixed(kGuestRanges[i].addr, kGuestRanges[i].size);
  }
  // Maps guest range `i`, remembering to give it back.
  bool Map(std::size_t i) {
    const bool ok = platform::MapFixed(kGuestRanges[i].addr, kGuestRanges[i].size);
    mapped_[i] = mapped_[i] || ok;
    return ok;
  }
  bool mapped_[std::size(kGuestRanges)] = {};
};

TEST_F(PlatformMemory, MapsTheGuestRangesAtTheirFixedAddresses) {
  for (std::size_t i = 0; i < std::size(kGuestRanges); ++i) {
    const Range& r = kGuestRanges[i];
    ASSERT_TRUE(Map(i)) << std::hex << r.addr;
    EXPECT_TRUE(AllZero(r.addr, r.size));
    auto* last = reinterpret_cast<volatile std::uint32_t*>(r.addr + r.size - 4);
    *last = 0xDEADBEEF;
    EXPECT_EQ(*last, 0xDEADBEEFu);
  }
}

TEST_F(PlatformMemory, RefusesToReplaceAnExistingMapping) {
  ASSERT_TRUE(Map(1));  // 0x10000000
  *reinterpret_cast<volatile std::uint32_t*>(0x10000000) = 1234;
  // The same range, and one overlapping it partly, are refused and the data stays.
  EXPECT_FALSE(platform::MapFixed(0x10000000, 0x10000));
  EXPECT_FALSE(platform::MapFixed(0x0FFF0000, 0x20000));
  EXPECT_EQ(*reinterpret_cast<volatile std::uint32_t*>(0x10000000), 1234u);
}

TEST_F(PlatformMemory, ZeroSizeIsAFailure) { EXPECT_FALSE(platform::MapFixed(0x12000000, 0)); }

TEST_F(PlatformMemory, UnmappedRangeCanBeMappedAgainZeroed) {
  ASSERT_TRUE(platform::MapFixed(0x70000000, 0x4000));
  std::memset(reinterpret_cast<void*>(0x70000000), 0xAB, 0x4000);
  platform::UnmapFixed(0x70000000, 0x4000);
  ASSERT_TRUE(Map(3));  // 0x70000000 again
  EXPECT_TRUE(AllZero(0x70000000, 0x4000));
}

}  // namespace
