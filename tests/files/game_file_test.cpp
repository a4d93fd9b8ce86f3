// The game library's file handles and data files over a small archive.
#include "files/game_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "guest/heap.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// kUnnamedAsset is never given a name in SetUp.
constexpr std::uint32_t kTextAsset = 3, kPackedAsset = 4, kEmptyAsset = 5, kBrokenAsset = 6, kUnnamedAsset = 7;
// A fixed guest address used as the destination of reads; the tests write up to 64 bytes from it.
constexpr GuestAddr kDest = 0x300000;

class GameFileTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    text_ = "hello, file";
    // A long text, so the packed entries span enough bytes to pack and to cut.
    packed_ = WordText(5000);
    // An LZO1X stream cut short: the decoder stops part way with bytes out.
    const std::string lzo = PackLzo1x(packed_);
    ArchiveWriter w;
    w.Add("Us/a/text.bin", text_)
        .Add("Us/a/packed.bin", packed_, Packing::kLzss)
        .Add("Us/a/empty.bin", "")
        .AddPacked(Archive_HashKey("Us/a/broken.bin"), kArchiveLzo1x, static_cast<std::uint32_t>(packed_.size()),
                   std::string_view(lzo).substr(0, lzo.size() / 2));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kTextAsset, "a/text.bin");
    archive_.NameAsset(kPackedAsset, "a/packed.bin");
    archive_.NameAsset(kEmptyAsset, "a/empty.bin");
    archive_.NameAsset(kBrokenAsset, "a/broken.bin");
    // The broken entry fails part way, with bytes decoded before the fault.
    std::vector<std::uint8_t> partial;
    CaptureOutput quiet;
    // This confirms the broken entry's read fails and still hands back bytes, which the later
    // tests rely on; the capture keeps its notes off the output.
    ASSERT_FALSE(Archive_Read("a/broken.bin", partial));
    ASSERT_FALSE(partial.empty());
  }

  std::string Bytes(GuestAddr at, std::size_t n) const {
    // Copies n guest bytes into a string, NULs included.
    return std::string(static_cast<const char*>(Guest_Ptr(at)), n);
  }

  GameArchive archive_;
  std::string text_, packed_;
};

TEST_F(GameFileTest, OpenSizeAndReadFromTheStart) {
  const GuestAddr f = GameFile_New();
  ASSERT_NE(f, 0u);
  GameFile_OpenAsset(f, kTextAsset);
  EXPECT_EQ(GameFile_Size(f), static_cast<std::int32_t>(text_.size()));
  EXPECT_EQ(GameFile_IsBusy(f), 0);
  // n = 0 copies nothing; more than the size copies exactly the size; every
  // read starts at the file's start.
  std::memset(Guest_Ptr(kDest), '#', 64);
  // A count of 0 copies nothing and returns 0, so the '#' fill stays.
  EXPECT_EQ(GameFile_Read(f, kDest, 0), 0);
  EXPECT_EQ(Guest_ReadU8(kDest), '#');
  EXPECT_EQ(GameFile_Read(f, kDest, 5), 5);
  EXPECT_EQ(GameFile_Read(f, kDest, 1000), static_cast<std::int32_t>(text_.size()));
  // "hello, file" is 11 bytes; the '#' after it shows the 1000-byte request copied exactly 11.
  EXPECT_EQ(Bytes(kDest, text_.size() + 1), text_ + "#");
  EXPECT_EQ(GameFile_ReadNamed(f, kDest + 32, 5), 5);
  EXPECT_EQ(Bytes(kDest + 32, 5), "hello");
  GameFile_Delete(f);
}

TEST_F(GameFileTest, OpenByNameAndPackedFiles) {
  const GuestAddr f = GameFile_New();
  GameFile_OpenName(f, "a/packed.bin");
  ASSERT_EQ(GameFile_Size(f), static_cast<std::int32_t>(packed_.size()));
  // A size of 0 asks for the file's own size; the block is the caller's to free with Guest_Free.
  const GuestAddr block = GameFile_LoadToGuest(f, 0);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Bytes(block, packed_.size()), packed_);
  Guest_Free(Guest_Ptr(block));
  GameFile_Delete(f);
}

TEST_F(GameFileTest, EachOpenTakesANewSlotAndCloseEmptiesOnlyIt) {
  const GuestAddr a = GameFile_New(), b = GameFile_New();
  GameFile_OpenAsset(a, kTextAsset);
  GameFile_OpenAsset(b, kTextAsset);
  // The word at offset 4 is the handle's slot number.
  EXPECT_NE(Guest_ReadU32(a + 4), Guest_ReadU32(b + 4));
  GameFile_Close(a);
  EXPECT_EQ(GameFile_Size(a), 0);
  EXPECT_EQ(GameFile_Read(a, kDest, 100), 0);
  EXPECT_EQ(GameFile_Size(b), static_cast<std::int32_t>(text_.size()));
  // Reopening a closed handle takes yet another slot.
  const std::uint32_t old_slot = Guest_ReadU32(a + 4);
  GameFile_OpenAsset(a, kTextAsset);
  // A reopen takes a higher slot number, so slots are not reused here.
  EXPECT_GT(Guest_ReadU32(a + 4), old_slot);
  GameFile_Delete(a);
  GameFile_Delete(b);
}

TEST_F(GameFileTest, LoadToGuestZeroFillsPastTheFile) {
  const GuestAddr f = GameFile_New();
  GameFile_OpenAsset(f, kTextAsset);
  // The block is at least 64 bytes: the file's 11 bytes, then zeros up to 64.
  const GuestAddr block = GameFile_LoadToGuest(f, 64);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Bytes(block, text_.size()), text_);
  for (GuestAddr i = static_cast<GuestAddr>(text_.size()); i < 64; ++i) ASSERT_EQ(Guest_ReadU8(block + i), 0);
  const auto taken = ExhaustGuestHeap();
  // With the heap full, the block cannot be allocated and 0 comes back.
  EXPECT_EQ(GameFile_LoadToGuest(f, 0), 0u);
  ReleaseGuestHeap(taken);
  Guest_Free(Guest_Ptr(block));
  GameFile_Delete(f);
}

TEST_F(GameFileTest, FailedOpensTakeAnEmptySlot) {
  const struct {
    std::uint32_t asset;
    const char* name;
    const char* message;
  } cases[] = {
      {kUnnamedAsset, nullptr, "[archive] asset 0x7 could not be read\n"},
      {kBrokenAsset, nullptr, "[archive] asset 0x6 could not be read\n"},
      {0, "a/missing.bin", "[archive] a/missing.bin could not be read\n"},
      {0, "a/broken.bin", "[archive] a/broken.bin could not be read\n"},
  };
  for (const auto& c : cases) {
    const GuestAddr f = GameFile_New();
    std::string err;
    {
      CaptureOutput cap;
      if (c.name != nullptr)
        GameFile_OpenName(f, c.name);
      else
        GameFile_OpenAsset(f, c.asset);
      err = cap.err();
    }
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // A failed open still takes a nonzero slot.
    EXPECT_NE(Guest_ReadU32(f + 4), 0u);
    // A stream that broke part way is not passed on cut short.
    EXPECT_EQ(GameFile_Size(f), 0) << c.message;
    GameFile_Delete(f);
  }
}

// A handle never opened, or whose slot word is garbage, reads as an empty
// file, not as some other file's bytes.
TEST_F(GameFileTest, UnopenedAndBadSlotsReadAsEmpty) {
  // Another file is open, so a stray slot would have real bytes to leak.
  const GuestAddr opened = GameFile_New();
  GameFile_OpenAsset(opened, kTextAsset);
  const GuestAddr f = GameFile_New();
  EXPECT_EQ(GameFile_Size(f), 0);
  EXPECT_EQ(GameFile_Read(f, kDest, 100), 0);
  // An unopened handle still yields a block of the asked 8 bytes, all zero.
  const GuestAddr block = GameFile_LoadToGuest(f, 8);
  EXPECT_EQ(Guest_ReadU64(block), 0u);
  Guest_Free(Guest_Ptr(block));
  GameFile_Close(f);
  // Slot words far beyond any open slot, up to the largest value.
  for (std::uint32_t slot : {1000u, 0xFFFFFFFFu}) {
    Guest_WriteU32(f + 4, slot);
    EXPECT_EQ(GameFile_Size(f), 0);
    EXPECT_EQ(GameFile_Read(f, kDest, 100), 0);
    GameFile_Close(f);
  }
  EXPECT_EQ(GameFile_Size(0), 0);
  // The opened handle still reads its full size after the other handle's closes.
  EXPECT_EQ(GameFile_Size(opened), static_cast<std::int32_t>(text_.size()));
  GameFile_Delete(f);
  GameFile_Delete(opened);
}

// ---- DataFile --------------------------------------------------------------

using DataFileTest = GameFileTest;

TEST_F(DataFileTest, LoadsIntoATerminatedGuestBlock) {
  const GuestAddr rec = Guest_Addr(Guest_Alloc(kDataFileSize));
  Guest_WriteU32(rec + 8, 0xDEAD);
  // Init returns the record and zeroes the word at offset 8, which held 0xDEAD before.
  EXPECT_EQ(DataFile_Init(rec), rec);
  EXPECT_EQ(Guest_ReadU32(rec + 8), 0u);
  ASSERT_TRUE(DataFile_LoadAsset(rec, kTextAsset));
  const GuestAddr data = DataFile_GetData(rec);
  EXPECT_EQ(DataFile_GetSize(rec), text_.size());
  // One NUL follows the data in the block.
  EXPECT_EQ(Bytes(data, text_.size() + 1), text_ + std::string(1, '\0'));
  // The heap's size word for the block sits 16 bytes before the data.
  EXPECT_EQ(Guest_ReadU32(data - 16), 16u);  // size + 1 = 12 bytes, rounded

  const GuestAddr rec2 = Guest_Addr(Guest_Alloc(kDataFileSize));
  ASSERT_TRUE(DataFile_LoadNamed(rec2, "a/packed.bin"));
  EXPECT_EQ(Bytes(DataFile_GetData(rec2), packed_.size()), packed_);
  // Flag 1 frees both the data block and the record.
  DataFile_Delete(rec2, 1);
  DataFile_Delete(rec, 1);
}

TEST_F(DataFileTest, FailedLoadsLeaveTheRecordUntouched) {
  const struct {
    std::uint32_t asset;
    const char* name;
    const char* message;
  } cases[] = {
      {kEmptyAsset, nullptr, "[archive] a/empty.bin could not be read\n"},
      // A broken LZO1X read leaves partial bytes; it is still a failure.
      {kBrokenAsset, nullptr, "[archive] a/broken.bin could not be read\n"},
      // A slot of the name table that is empty: the note names the number.
      {kUnnamedAsset, nullptr, "[archive] asset 0x7 could not be read\n"},
      {0, "a/missing.bin", "[archive] a/missing.bin could not be read\n"},
      {0, "a/broken.bin", "[archive] a/broken.bin could not be read\n"},
  };
  const GuestAddr rec = Guest_Addr(Guest_Alloc(kDataFileSize));
  for (const auto& c : cases) {
    // Sentinels in the first two words show the failed loads write nothing to the record.
    Guest_WriteU32(rec, 0x1234);
    Guest_WriteU32(rec + 4, 0x5678);
    const GuestHeapReport before = WalkGuestHeap();
    bool ok = true;
    std::string err;
    {
      CaptureOutput cap;
      ok = c.name != nullptr ? DataFile_LoadNamed(rec, c.name) : DataFile_LoadAsset(rec, c.asset);
      err = cap.err();
    }
    EXPECT_FALSE(ok) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(Guest_ReadU32(rec), 0x1234u);
    EXPECT_EQ(Guest_ReadU32(rec + 4), 0x5678u);
    EXPECT_TRUE(GuestHeapUnchangedSince(before));
  }
  // A full heap fails the same way.
  DataFile_Init(rec);
  const auto taken = ExhaustGuestHeap();
  {
    CaptureOutput quiet;
    EXPECT_FALSE(DataFile_LoadAsset(rec, kTextAsset));
  }
  EXPECT_EQ(DataFile_GetData(rec), 0u);
  ReleaseGuestHeap(taken);
  Guest_Free(Guest_Ptr(rec));
}

TEST_F(DataFileTest, DeleteFreesTheBlockAndTheRecordByFlag) {
  const GuestHeapReport before = WalkGuestHeap();
  const struct {
    std::int32_t flag;
    bool record_freed;
  } cases[] = {{0, false}, {1, true}, {0xFFFF, false}, {0x10001, true}, {-1, false}};
  for (const auto& c : cases) {
    const GuestAddr rec = DataFile_Init(Guest_Addr(Guest_Alloc(kDataFileSize)));
    ASSERT_TRUE(DataFile_LoadAsset(rec, kTextAsset));
    DataFile_Delete(rec, c.flag);
    const GuestHeapReport after = WalkGuestHeap();
    // The data block is always freed; only the record's own block may remain.
    EXPECT_EQ(after.live_blocks, before.live_blocks + (c.record_freed ? 0 : 1)) << c.flag;
    if (!c.record_freed) {
      EXPECT_EQ(DataFile_GetData(rec), 0u);
      EXPECT_EQ(DataFile_GetSize(rec), text_.size());  // the size is left as it was
      DataFile_Delete(rec, 0);                         // a second delete frees nothing more
      Guest_Free(Guest_Ptr(rec));
    }
  }
  // A null record with flag 1 frees nothing and returns.
  DataFile_Delete(0, 1);
  // Each record kept alive was freed in the loop, so the heap ends as it started.
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

}  // namespace
