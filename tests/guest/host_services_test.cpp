// The game library's host services: start-up, frame calls, the pad handle
// and both random-number generators.
#include "guest/host_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// ---- Random numbers --------------------------------------------------------

TEST(HostRand, StartsFromOneAndReseeds) {
  Host_ResetRand();
  EXPECT_EQ(Host_Rand(), 0x5851F42D);
  Host_SeedRand(0);
  EXPECT_EQ(Host_Rand(), 0);
  Host_SeedRand(0xFFFFFFFF);
  // (2^32 - 1) x 0x5851F42D4C957F2D + 1, bits 32..62.
  const std::uint64_t s = 0xFFFFFFFFull * 0x5851F42D4C957F2Dull + 1;
  EXPECT_EQ(Host_Rand(), static_cast<std::int32_t>((s >> 32) & 0x7FFFFFFF));
  Host_ResetRand();
  EXPECT_EQ(Host_Rand(), 0x5851F42D);
}

class RandomTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The image's table: 0 and the matrix constant, 8 bytes each.
    Guest_WriteU64(kGuestRandomMatrix, 0);
    Guest_WriteU64(kGuestRandomMatrix + 8, 0x9908B0DF);
    Random_Reset();
  }
  static std::vector<std::uint32_t> Next(int n) {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(Random_Next());
    return v;
  }
};

// Reference outputs from an independent MT19937 (Python's random module with
// its state set to the 1998 seeding of each seed).
TEST_F(RandomTest, NeverSeededStartsFrom4357) {
  EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 625);
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0xAAE64AC3, 0x5E7C47DA, 0xB98E8121, 0xB010F327, 0x92DA86B4}));
  // Across regenerations: the 1005th output.
  EXPECT_EQ(Next(1000).back(), 0xC1C6AE26u);
}

TEST_F(RandomTest, SeedingLaysOutTheStateInGuestMemory) {
  Random_Seed(0);
  EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 624);
  // Slot 0 of seed 0: high half 0, low half from 0 x 69069 + 1.
  EXPECT_EQ(Guest_ReadU64(kGuestRandomState), 0u);
  for (std::uint32_t i = 0; i < 624; ++i) ASSERT_EQ(Guest_ReadU32(kGuestRandomState + 8 * i + 4), 0u) << i;
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0x1C75C7C9, 0xDA9649C5, 0x84E243E5, 0xA75C2A2F, 0xAA8796B4}));
  EXPECT_EQ(Next(1000).back(), 0x01E42D5Fu);
  Random_Seed(0x12345678);
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0x7899B975, 0xBD008E30, 0x02285C9A, 0xBF44420E, 0x2B02DFF2}));
  EXPECT_EQ(Next(1000).back(), 0xAF3DF8C6u);
  // The same seed gives the same sequence again, as the game relies on.
  Random_Seed(0x12345678);
  EXPECT_EQ(Random_Next(), 0x7899B975u);
}

TEST_F(RandomTest, AnIndexOutsideTheStateStartsANewRound) {
  Random_Seed(7);
  for (std::int32_t bad : {-1, 626, 5000, INT32_MIN}) {
    Guest_WriteI32(kGuestRandomIndex, bad);
    Random_Next();
    EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 1) << bad;
  }
}

// ---- Pad handle and small calls --------------------------------------------

using HostServices = GuestMemoryTest;

TEST_F(HostServices, PadManagerIsMadeOnce) {
  const std::uint32_t a = Pad_GetManager();
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Pad_GetManager(), a);
  EXPECT_EQ(Guest_ReadU32(a), 1u);
  EXPECT_EQ(Guest_ReadU32(kGuestPadManagerWord), a);
  Pad_Start(a);
}

TEST_F(HostServices, IopModulesAreReportedOnce) {
  CaptureOutput cap;
  Iop_LoadModules();
  Iop_LoadModules();
  EXPECT_EQ(cap.out(), "[stub] IOP modules (pad, memory card, sound drivers) are not loaded\n");
}

TEST_F(HostServices, MemoryHelpers) {
  Host_Memset(0x300000, 0x1AB, 5);  // the byte is the low 8 bits
  EXPECT_EQ(Guest_ReadU32(0x300000), 0xABABABABu);
  EXPECT_EQ(Guest_ReadU8(0x300004), 0xAB);
  EXPECT_EQ(Guest_ReadU8(0x300005), 0);
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(0x301000 + 4 * i, static_cast<float>(i));
  Mat4_Copy(0x302000, 0x301000);
  EXPECT_EQ(Guest_ReadF32(0x302000 + 60), 15.0f);
  EXPECT_EQ(Guest_ReadU32(0x302000 + 64), 0u);
  EXPECT_EQ(HostStub_BootQuery(), 1);
}

}  // namespace
