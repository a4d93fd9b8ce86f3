#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// Each case runs in its own process, so these fixed ranges are still free.
TEST(PlatformMemory, MapsTheGuestRangesAtTheirFixedAddresses) {
  for (const Range& r : kGuestRanges) {
    ASSERT_TRUE(platform::MapFixed(r.addr, r.size)) << std::hex << r.addr;
    EXPECT_TRUE(AllZero(r.addr, r.size));
    auto* last = reinterpret_cast<volatile std::uint32_t*>(r.addr + r.size - 4);
    *last = 0xDEADBEEF;
    EXPECT_EQ(*last, 0xDEADBEEFu);
  }
}

TEST(PlatformMemory, RefusesToReplaceAnExistingMapping) {
  ASSERT_TRUE(platform::MapFixed(0x10000000, 0x10000));
  *reinterpret_cast<volatile std::uint32_t*>(0x10000000) = 1234;
  // The same range, and one overlapping it partly, are refused and the data stays.
  EXPECT_FALSE(platform::MapFixed(0x10000000, 0x10000));
  EXPECT_FALSE(platform::MapFixed(0x0FFF0000, 0x20000));
  EXPECT_EQ(*reinterpret_cast<volatile std::uint32_t*>(0x10000000), 1234u);
}

TEST(PlatformMemory, ZeroSizeIsAFailure) { EXPECT_FALSE(platform::MapFixed(0x12000000, 0)); }

TEST(PlatformMemory, UnmappedRangeCanBeMappedAgainZeroed) {
  ASSERT_TRUE(platform::MapFixed(0x70000000, 0x4000));
  std::memset(reinterpret_cast<void*>(0x70000000), 0xAB, 0x4000);
  platform::UnmapFixed(0x70000000, 0x4000);
  ASSERT_TRUE(platform::MapFixed(0x70000000, 0x4000));
  EXPECT_TRUE(AllZero(0x70000000, 0x4000));
}

}  // namespace
