// The guest heap: first fit from the bottom, merging on the walk.
#include <gtest/gtest.h>

#include <cstring>

#include "guest/heap.h"
#include "support/capture.h"
#include "support/fresh_process.h"
#include "support/guest_output.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

using GuestHeap = GuestMemoryTest;

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
void Free(GuestAddr a) { Guest_Free(Guest_Ptr(a)); }
std::uint32_t SizeOf(GuestAddr payload) { return Guest_ReadU32(payload - 16); }

TEST_F(GuestHeap, SizesRoundUpToSixteen) {
  const struct {
    std::uint32_t asked, got;
  } cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 112}};
  for (const auto& c : cases) {
    const GuestAddr a = Alloc(c.asked);
    ASSERT_NE(a, 0u) << c.asked;
    EXPECT_EQ(a % 16, 0u);
    EXPECT_EQ(SizeOf(a), c.got) << c.asked;
    EXPECT_EQ(Guest_ReadU32(a - 12), 1u);
  }
}

TEST_F(GuestHeap, FirstBlocksAtTheBottom) {
  EXPECT_EQ(Alloc(16), 0x400010u);
  EXPECT_EQ(Alloc(16), 0x400030u);
  const GuestHeapReport rep = WalkGuestHeap();
  EXPECT_EQ(rep.live_blocks, 2u);
  EXPECT_EQ(rep.live_bytes, 32u);
  EXPECT_EQ(rep.free_blocks, 1u);
}

TEST_F(GuestHeap, PayloadIsZeroFilledWholeEvenWhenReused) {
  const GuestAddr a = Alloc(64);
  Alloc(16);  // keeps the rest of the heap from merging into it
  std::memset(Guest_Ptr(a), 0xEE, 64);
  Free(a);
  // 40 rounds to 48; the 16 left over are too few to split off, so the
  // block keeps all 64 bytes and all of them are cleared.
  ASSERT_EQ(Alloc(40), a);
  EXPECT_EQ(SizeOf(a), 64u);
  for (GuestAddr p = a; p < a + 64; ++p) ASSERT_EQ(Guest_ReadU8(p), 0) << std::hex << p;
}

TEST_F(GuestHeap, AdjacentFreeBlocksMergeOnTheWalk) {
  const GuestAddr a = Alloc(32), b = Alloc(32), c = Alloc(16);
  Free(a);
  Free(b);
  // 32 + 16 + 32: the two blocks joined, header of the second is payload now.
  EXPECT_EQ(Alloc(80), a);
  EXPECT_EQ(SizeOf(a), 80u);
  EXPECT_EQ(Guest_ReadU32(b - 16), 0u);  // zero-filled with the rest
  EXPECT_EQ(SizeOf(c), 16u);
}

TEST_F(GuestHeap, MergingHappensEvenWhenTheMergedBlockIsNotTaken) {
  const GuestAddr a = Alloc(16), b = Alloc(16);
  const GuestAddr wall = Alloc(16);
  Free(a);
  Free(b);
  const GuestAddr big = Alloc(256);  // walks past a+b, too small, merging them
  EXPECT_GT(big, wall);
  EXPECT_EQ(SizeOf(a), 48u);
  EXPECT_EQ(Guest_ReadU32(a - 12), 0u);
  EXPECT_EQ(WalkGuestHeap().free_blocks, 2u);
}

TEST_F(GuestHeap, SplitOnlyWhenThirtyTwoBytesAreLeft) {
  // A free block of need + 16 is taken whole.
  GuestAddr a = Alloc(48), wall = Alloc(16);
  Free(a);
  EXPECT_EQ(Alloc(32), a);
  EXPECT_EQ(SizeOf(a), 48u);
  EXPECT_EQ(SizeOf(wall), 16u);
  // One of need + 32 is split, leaving a free block of 16 payload bytes.
  GuestAddr b = Alloc(64), wall2 = Alloc(16);
  Free(b);
  EXPECT_EQ(Alloc(32), b);
  EXPECT_EQ(SizeOf(b), 32u);
  EXPECT_EQ(Guest_ReadU32(b + 32), 16u);
  EXPECT_EQ(Guest_ReadU32(b + 36), 0u);
  EXPECT_EQ(b + 32 + 16 + 16 + 16, wall2);
  EXPECT_EQ(Alloc(16), b + 48);  // the 16-byte rest is the next first fit
}

TEST_F(GuestHeap, BadFreesChangeNothing) {
  const GuestAddr a = Alloc(16);
  const GuestAddr b = Alloc(16);
  Free(a);
  GuestHeapReport before = WalkGuestHeap();
  struct {
    const char* what;
    std::uintptr_t p;
  } cases[] = {
      {"double free", a},
      {"below the heap", 0x400000},
      {"image", 0x100000},
      {"past the heap", 0x1F00000},
      {"not a payload start", b + 4},
      {"host pointer whose low bits look like a block", (std::uintptr_t{1} << 40) | b},
  };
  for (const auto& c : cases) {
    char want[64];
    std::snprintf(want, sizeof want, "[guest] bad free of %p\n", reinterpret_cast<void*>(c.p));
    EXPECT_EQ(GuestStderrOf([&] { Guest_Free(reinterpret_cast<void*>(c.p)); }), want) << c.what;
  }
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  EXPECT_EQ(Guest_ReadU32(b - 12), 1u);
  EXPECT_EQ(GuestStderrOf([] { Guest_Free(nullptr); }), "");
}

TEST_F(GuestHeap, ExhaustionPrintsTheRoundedSize) {
  const struct {
    std::uint32_t asked;
    const char* err;
  } cases[] = {
      {0x1AFFFF1, "[guest] heap exhausted allocating 28311552 bytes\n"},  // 0x1B00000
      {0xFFFFFFFF, "[guest] heap exhausted allocating 4294967296 bytes\n"},  // rounding passes 32 bits
      {0xFFFFFFF0, "[guest] heap exhausted allocating 4294967280 bytes\n"},
  };
  for (const auto& c : cases) {
    void* p = &p;
    EXPECT_EQ(GuestStderrOf([&] { p = Guest_Alloc(c.asked); }), c.err);
    EXPECT_EQ(p, nullptr);
  }
  // The whole heap in one block fits exactly; then nothing more does.
  EXPECT_EQ(Alloc(0x1AFFFF0), 0x400010u);
  void* p = &p;
  EXPECT_EQ(GuestStderrOf([&] { p = Guest_Alloc(1); }), "[guest] heap exhausted allocating 16 bytes\n");
  EXPECT_EQ(p, nullptr);
}

TEST_F(GuestHeap, CorruptedSizesEndTheWalk) {
  const GuestAddr a = Alloc(16);
  Guest_WriteU32(a - 16, 0xFFFFFFF0);  // 32-bit sums would wrap back onto this header
  void* p = &p;
  EXPECT_EQ(GuestStderrOf([&] { p = Guest_Alloc(16); }), "[guest] heap exhausted allocating 16 bytes\n");
  EXPECT_EQ(p, nullptr);
  // A free block claiming more than the heap is neither handed out nor cleared.
  ResetGuestHeap();
  Guest_WriteU32(kGuestHeapStart, 0xFFFFFFF0);
  Guest_WriteU32(0x1000000, 0xC0FFEE);
  EXPECT_EQ(GuestStderrOf([&] { p = Guest_Alloc(16); }), "[guest] heap exhausted allocating 16 bytes\n");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Guest_ReadU32(0x1000000), 0xC0FFEEu);
  ResetGuestHeap();
}

TEST_F(GuestHeap, HostAllocationCallsUseTheHeap) {
  const GuestAddr a = Guest_Addr(Host_Malloc(10));
  const GuestAddr b = Guest_Addr(Host_Memalign(64, 10));
  EXPECT_EQ(a, 0x400010u);
  EXPECT_EQ(b, 0x400030u);  // 16-aligned, whatever was asked
  Host_Free(Guest_Ptr(a));
  Host_FreeAligned(Guest_Ptr(b));
  EXPECT_EQ(WalkGuestHeap().live_blocks, 0u);
}

TEST_F(GuestHeap, ManyBlocksKeepTheHeapTiled) {
  const GuestHeapReport start = WalkGuestHeap();
  std::vector<GuestAddr> live;
  for (std::uint32_t i = 0; i < 500; ++i) {
    live.push_back(Alloc((i * 37) % 300));
    if (i % 3 == 0) {
      Free(live[i / 2]);
      live[i / 2] = 0;
    }
  }
  ASSERT_TRUE(GuestHeapIntact());
  for (GuestAddr a : live)
    if (a) Free(a);
  EXPECT_TRUE(GuestHeapUnchangedSince(start));
  EXPECT_EQ(Alloc(0x1AFFFF0), 0x400010u);  // everything merges back into one block
}

// A kept block lives as long as its heap: the same block while the heap
// lives, a new live block once the heap was started again (never the old
// address, which by then lies in someone else's block).
TEST_F(GuestHeap, AKeptBlockBelongsToTheHeapItCameFrom) {
  GuestKeptBlock kept(64);
  const std::uint32_t generation = Guest_HeapGeneration();
  const GuestAddr first = kept.Get();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(kept.Get(), first);
  EXPECT_EQ(WalkGuestHeap().live_blocks, 1u);

  ResetGuestHeap();
  EXPECT_EQ(Guest_HeapGeneration(), generation + 1);
  const GuestAddr other = Alloc(64);
  ASSERT_EQ(other, first) << "the new heap hands the old address to another owner";
  const GuestAddr again = kept.Get();
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, other);
  EXPECT_EQ(Guest_ReadU32(again - 12), 1u) << "a live block of the new heap";
  EXPECT_EQ(kept.Get(), again);
  EXPECT_EQ(WalkGuestHeap().live_blocks, 2u);

  // A heap with no room for it: 0, asked again on the next call.
  GuestKeptBlock big(kGuestHeapFirstSize);
  {
    CaptureOutput quiet;
    EXPECT_EQ(big.Get(), 0u);
  }
  Free(other);
  Free(again);
  EXPECT_NE(big.Get(), 0u);
}

TEST(GuestHeapBeforeLoad, AllocIsNullAndSilent) {
  const qmr::test::FreshProcessDeathTests fresh;  // nothing loaded
  EXPECT_EXIT(
      {
        bool null = Guest_Alloc(16) == nullptr && Guest_Alloc(0) == nullptr;
        std::_Exit(null && !Guest_IsReady() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace

namespace {

using namespace qmr::test;

// The heap checks other tests rely on must catch what they claim to.
TEST(GuestHeapKit, WalkCatchesLeaksAndBrokenHeaders) {
  ResetGuestMemory();
  const GuestHeapReport empty = WalkGuestHeap();
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.free_blocks, 1u);
  EXPECT_EQ(empty.free_bytes, kGuestHeapFirstSize);

  void* p = Guest_Alloc(40);
  EXPECT_FALSE(GuestHeapUnchangedSince(empty));
  Guest_Free(p);
  EXPECT_TRUE(GuestHeapUnchangedSince(empty));

  const GuestAddr a = Guest_Addr(Guest_Alloc(16));
  for (std::uint32_t bad_size : {8u, 0x1B00000u}) {
    Guest_WriteU32(a - 16, bad_size);
    EXPECT_FALSE(GuestHeapIntact()) << bad_size;
  }
  Guest_WriteU32(a - 16, 16);
  Guest_WriteU32(a - 12, 2);
  EXPECT_FALSE(WalkGuestHeap().ok);

  // A reset clears guest memory and the heap.
  Guest_WriteU32(kGuestImageStart, 7);
  Guest_WriteU32(a + 4, 7);
  ResetGuestMemory();
  EXPECT_EQ(Guest_ReadU32(kGuestImageStart), 0u);
  EXPECT_EQ(Guest_ReadU32(a + 4), 0u);
  EXPECT_TRUE(GuestHeapUnchangedSince(empty));
}

}  // namespace
