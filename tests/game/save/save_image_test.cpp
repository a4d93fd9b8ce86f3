/*
 * Tests the three-slot save image: building a fresh image, each slot's sum word at +236 and the
 * four-byte file checksum, slot verification, storing the running game into the selected slot,
 * accepting an image read from the card, classifying a file found in the save's place, and taking
 * slots from an older copy. Each test builds its image with FreshSaveImage or by hand, edits bytes
 * with SetU32/SetI16 or by index, and checks the functions against each other: Verify against
 * SaveSlotSum, and the checksum word against SaveFile_Checksum. After bytes of a valid image are
 * edited, the image must be resummed (ResumSaveImage or SaveFile_UpdateSums) for the edit to count
 * as a sound change rather than a broken slot.
 */
#include "game/save/save_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/save_builders.h"

namespace {

using qmr::test::FreshSaveImage;
using qmr::test::SaveSlotSum;
using qmr::test::U32At;

class SaveImage : public qmr::test::GuestMemoryTest {};

// Both helpers copy a raw 16-bit or 32-bit value in host byte order to byte offset at; the caller
// keeps the write inside the image, since operator[] does no range check.
void SetI16(std::vector<std::uint8_t>& image, std::uint32_t at, std::int16_t v) { std::memcpy(&image[at], &v, 2); }
void SetU32(std::vector<std::uint8_t>& image, std::uint32_t at, std::uint32_t v) { std::memcpy(&image[at], &v, 4); }

TEST_F(SaveImage, AFreshImageVerifies) {
  std::vector<std::uint8_t> image = FreshSaveImage();
  // Header word 0 holds the format number 100 and word 4 the slot number that Store writes, which
  // a fresh image leaves at 0.
  EXPECT_EQ(U32At(image, 0), 100u);
  EXPECT_EQ(U32At(image, 4), 0u);
  for (std::uint32_t slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    const std::uint32_t s = SaveSlot_Offset(slot);
    // A fresh slot verifies and carries its marks: scene word 3 at +0 and menu page 2 at +20.
    EXPECT_EQ(SaveSlot_Verify(image.data(), slot), 0u);
    EXPECT_EQ(U32At(image, s), 3u);
    EXPECT_EQ(U32At(image, s + 20), 2u);
    EXPECT_EQ(image[s + 257], 1);  // the reset's first period
    std::int16_t capacity;
    std::memcpy(&capacity, &image[s + 27780], 2);
    EXPECT_EQ(capacity, 20);
    // The sum word is nonzero, so the slot is checked by sum rather than passing as unsummed, and
    // it equals the helper's recomputed sum.
    EXPECT_NE(U32At(image, s + 236), 0u);
    EXPECT_EQ(U32At(image, s + 236), SaveSlotSum(image, slot));
    const std::uint32_t o = SaveOption_Offset(slot);
    const std::uint32_t defaults[] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
    // Each option block is 16 words (64 bytes): the first nine hold the listed defaults and the
    // other seven are 0; the streamed i names the failing word.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(U32At(image, o + 4 * i), i < 9 ? defaults[i] : 0u) << i;
  }
  // SaveFile_Checksum also reports, through its pointer, the size it covers (84108), and the fresh
  // image keeps the same value in its size word.
  std::uint32_t size = 0;
  EXPECT_EQ(U32At(image, kSaveChecksum), SaveFile_Checksum(image.data(), &size));
  EXPECT_EQ(size, 84108u);
  EXPECT_EQ(U32At(image, kSaveSizeWord), 84108u);
}

TEST_F(SaveImage, AFreshBlockWithoutHeapIsZeroesButForItsMarks) {
  // Taking every heap block of kGameStateSize first makes any allocation SaveBlock_New attempts
  // fail; the blocks are released right after, so later tests get a full heap.
  const std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap(kGameStateSize);
  // Pre-filling with 0xAB shows that SaveBlock_New writes every byte of the slot, not just the
  // marks.
  std::vector<std::uint8_t> slot(kSaveSlotSize, 0xAB);
  SaveBlock_New(slot.data());
  qmr::test::ReleaseGuestHeap(taken);
  // Unlike a fresh image's slot, byte 257 stays 0 here; only the three marks are set.
  std::vector<std::uint8_t> expected(kSaveSlotSize, 0);
  SetU32(expected, 0, 3);    // scene word
  SetU32(expected, 20, 2);   // menu page
  SetI16(expected, 27780, 20);  // storage capacity
  EXPECT_EQ(slot, expected);
}

TEST_F(SaveImage, TheChecksumSumsHeaderAndSlotsIntoOneByteEach) {
  std::vector<std::uint8_t> image(kSaveImageSize, 0);
  // With everything else zero, only the header's two words contribute: 100 + 1 = 101 lands in the
  // checksum's low byte.
  SetU32(image, 0, 100);
  SetU32(image, 4, 1);
  EXPECT_EQ(SaveFile_Checksum(image.data(), nullptr), 101u);
  image[SaveSlot_Offset(1) + 236] = 0xff;  // the stored sum word counts here
  image[SaveSlot_Offset(1) + 9] = 3;
  image[SaveOption_Offset(2)] = 0x80;
  image[SaveOption_Offset(2) + 63] = 0x81;  // 0x101 -> 1
  // The header and each of the three slots get one byte of the checksum, and a slot's byte covers
  // its slot area and its option block: slot 1 gives 0xff + 3 = 0x102, kept as 0x02 in bits
  // 16..23; slot 2 gives 0x80 + 0x81 = 0x101, kept as 0x01 in bits 24..31; slot 0, all zero,
  // leaves bits 8..15 at 0.
  EXPECT_EQ(SaveFile_Checksum(image.data(), nullptr), 101u | (0x02u << 16) | (0x01u << 24));
}

TEST_F(SaveImage, SummedSlotsFailOnAnyChangeUnsummedOnesOnlyOnNegativeFields) {
  std::vector<std::uint8_t> image = FreshSaveImage();
  const std::uint32_t s0 = SaveSlot_Offset(0), s1 = SaveSlot_Offset(1);
  // Flipping any bit of a summed slot or of its option block makes Verify report kSaveBroken.
  image[s0 + 5000] ^= 1;
  EXPECT_EQ(SaveSlot_Verify(image.data(), 0), kSaveBroken);
  image[SaveOption_Offset(2) + 40] ^= 1;  // option blocks are in the sum
  EXPECT_EQ(SaveSlot_Verify(image.data(), 2), kSaveBroken);

  // With its sum word 0, slot 1 is unsummed: the byte change at +5000 goes unnoticed and Verify
  // returns 0.
  SetU32(image, s1 + 236, 0);
  image[s1 + 5000] ^= 1;
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
  const std::vector<std::uint8_t> before = image;
  EXPECT_EQ(SaveSlot_Verify(image.data(), 0), kSaveBroken);
  EXPECT_EQ(image, before) << "verification leaves the image as it was";

  struct Case {
    std::uint32_t offset;
    bool i8;
  };
  // The signed fields are checked even in unsummed slots: the bytes at +256 and +257 and the
  // 16-bit words at +262 through +278 listed here, each given a negative value (0x80 or -1).
  for (Case c : {Case{256, true}, Case{257, true}, Case{262, false}, Case{264, false}, Case{266, false},
                 Case{270, false}, Case{272, false}, Case{278, false}}) {
    SCOPED_TRACE(c.offset);
    // Each field is tried both unsummed (sum word 0) and with a sum recomputed over the negative
    // value, and both must fail.
    for (bool summed : {false, true}) {
      std::vector<std::uint8_t> img = FreshSaveImage();
      if (c.i8)
        img[s1 + c.offset] = 0x80;
      else
        SetI16(img, s1 + c.offset, -1);
      SetU32(img, s1 + 236, 0);
      if (summed) SetU32(img, s1 + 236, SaveSlotSum(img, 1));  // a correct sum does not help
      EXPECT_EQ(SaveSlot_Verify(img.data(), 1), kSaveBroken);
    }
  }
}

TEST_F(SaveImage, StoreRewritesOnlyTheSelectedSlot) {
  // Store reads the running game through the guest words kGuestGameStateWord and
  // kGuestOptionsWord, so both point at freshly allocated blocks.
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  Guest_WriteU32(kGuestGameStateWord, state);
  Guest_WriteU32(kGuestOptionsWord, options);
  // Masking each byte to 0x7f keeps the signed fields at +256..+278 non-negative, so the stored
  // slot can pass Verify; the multiplier makes each word differ, so a misplaced copy would show.
  for (std::uint32_t i = 0; i < kGameStateSize; i += 4) Guest_WriteU32(state + i, 0x01020304u * (i + 1) & 0x7f7f7f7f);
  // The state's bytes 236..239 are not copied: the slot gets its own sum word there, and the
  // comparisons below skip exactly those four bytes.
  Guest_WriteU32(state + 236, 0x12345678);  // whatever the running game holds there
  for (std::uint32_t i = 0; i < 256; ++i) Guest_WriteU8(options + i, static_cast<std::uint8_t>(i + 7));

  std::vector<std::uint8_t> image = FreshSaveImage();
  const std::vector<std::uint8_t> before = image;
  // kSelectedSlotWord chooses the target slot, and Store also writes it into header word 4.
  Guest_WriteU32(kSelectedSlotWord, 1);
  SaveSlot_Store(image.data());

  EXPECT_EQ(U32At(image, 0), 100u);
  EXPECT_EQ(U32At(image, 4), 1u);
  // The other two slots and their option blocks stay byte for byte as they were.
  for (std::uint32_t slot : {0u, 2u}) {
    EXPECT_EQ(0, std::memcmp(&image[SaveSlot_Offset(slot)], &before[SaveSlot_Offset(slot)], kSaveSlotSize));
    EXPECT_EQ(0, std::memcmp(&image[SaveOption_Offset(slot)], &before[SaveOption_Offset(slot)], 64));
  }
  const std::uint32_t s1 = SaveSlot_Offset(1);
  EXPECT_EQ(0, std::memcmp(&image[s1], Guest_Ptr(state), 236));
  EXPECT_EQ(0, std::memcmp(&image[s1 + 240], Guest_Ptr(state + 240), kSaveSlotSize - 240));
  EXPECT_EQ(0, std::memcmp(&image[SaveOption_Offset(1)], Guest_Ptr(options), 64));
  // The stored slot carries a sum that verifies, and the file checksum is recomputed to match.
  EXPECT_EQ(U32At(image, s1 + 236), SaveSlotSum(image, 1));
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
  EXPECT_EQ(U32At(image, kSaveChecksum), SaveFile_Checksum(image.data(), nullptr));

  // A slot number outside 0..2 changes nothing.
  const std::vector<std::uint8_t> stored = image;
  Guest_WriteU32(kSelectedSlotWord, 3);
  SaveSlot_Store(image.data());
  EXPECT_EQ(image, stored);
}

TEST_F(SaveImage, AcceptingAnImageReadFromTheCard) {
  // Slots 0 and 2 broken by a wrong stored sum, slot 1 valid.
  auto one_valid = [] {
    std::vector<std::uint8_t> image = FreshSaveImage();
    // The sums 5 and 6 here, and 7 for slot 1 below, are wrong nonzero values, so those slots fail
    // by sum.
    SetU32(image, SaveSlot_Offset(0) + 236, 5);
    SetU32(image, SaveSlot_Offset(2) + 236, 6);
    return image;
  };
  auto none_valid = [&] {
    std::vector<std::uint8_t> image = one_valid();
    SetU32(image, SaveSlot_Offset(1) + 236, 7);
    return image;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::uint32_t checksum;  // stored at +84104
    std::uint32_t size_word;
    std::uint32_t want;
  };
  // kWrong stands for any checksum that does not match the image.
  const std::uint32_t kWrong = 0xdeadbeef;
  // A checksum word of 0 skips the file test, even with no valid slot. A checksum that fails (or,
  // in the last case, a matching one beside a size word other than 84108) is tolerated only while
  // some slot verifies; otherwise Accept returns kSaveBroken.
  std::vector<Case> cases = {
      {"checksum 0: no test", none_valid(), 0, 84108, 0},
      {"checksum 0 and wrong size word", none_valid(), 0, 1, 0},
      {"wrong checksum, one valid slot", one_valid(), kWrong, 84108, 0},
      {"wrong checksum, none valid", none_valid(), kWrong, 84108, kSaveBroken},
      {"right checksum, wrong size word, none valid", none_valid(), 1, 84000, kSaveBroken},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A checksum of 1 in the table asks for the image's true checksum, computed before the
    // checksum and size words are overwritten.
    if (c.checksum == 1) c.checksum = SaveFile_Checksum(c.image.data(), nullptr);
    SetU32(c.image, kSaveChecksum, c.checksum);
    SetU32(c.image, kSaveSizeWord, c.size_word);
    EXPECT_EQ(SaveFile_Accept(c.image.data()), c.want);
    if (c.want == 0) {
      EXPECT_EQ(U32At(c.image, SaveSlot_Offset(0) + 236), 5u) << "broken slots keep their sums";
      EXPECT_EQ(U32At(c.image, SaveSlot_Offset(2) + 236), 6u);
      // After a mismatched checksum, Accept clears the sum word of the slot that verified, leaving
      // it unsummed, while the broken slots keep theirs.
      if (c.checksum == kWrong) {
        EXPECT_EQ(U32At(c.image, SaveSlot_Offset(1) + 236), 0u);
      }
    }
  }

  // A first word no build writes (at or past the later builds' bound) is
  // rewritten like any other that is not 100.
  for (auto [format, last] : {std::pair<std::uint32_t, std::uint32_t>{7, 1}, {100, 5}, {kSaveFormatBound, 1},
                              {0x74736f4e, 1}}) {
    // Each pair is a first word and a header word 4; format 100 with slot 5, outside 0..2, is
    // rewritten as well. With the checksum at 0 no file test runs, and Accept resets the header to
    // 100 and 0 and zeroes every slot's sum word.
    std::vector<std::uint8_t> image = FreshSaveImage();
    SetU32(image, 0, format);
    SetU32(image, 4, last);
    SetU32(image, kSaveChecksum, 0);
    EXPECT_EQ(SaveFile_Accept(image.data()), 0u);
    EXPECT_EQ(U32At(image, 0), 100u);
    EXPECT_EQ(U32At(image, 4), 0u);
    for (std::uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(U32At(image, SaveSlot_Offset(slot) + 236), 0u);
  }
  std::vector<std::uint8_t> image = FreshSaveImage();
  SetU32(image, 4, 2);
  // UpdateSums renews the checksum after word 4 is set to 2, a slot in range, so Accept has
  // nothing to rewrite.
  SaveFile_UpdateSums(image.data());
  EXPECT_EQ(SaveFile_Accept(image.data()), 0u);
  EXPECT_EQ(U32At(image, 4), 2u) << "a sound header stays";
}

TEST_F(SaveImage, UpdateSumsLeavesBrokenSlotsBroken) {
  std::vector<std::uint8_t> image = FreshSaveImage();
  image[SaveSlot_Offset(2) + 9000] ^= 0x40;
  SetI16(image, SaveSlot_Offset(0) + 262, -5);
  SetU32(image, SaveSlot_Offset(0) + 236, 0);
  // Slot 2 has a flipped bit, and slot 0 is unsummed with a negative field at +262; UpdateSums
  // gives neither a fresh sum, while slot 1 still verifies and the file checksum is renewed.
  SaveFile_UpdateSums(image.data());
  EXPECT_EQ(SaveSlot_Verify(image.data(), 0), kSaveBroken);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 2), kSaveBroken);
  EXPECT_EQ(U32At(image, SaveSlot_Offset(0) + 236), 0u);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
  EXPECT_EQ(U32At(image, kSaveChecksum), SaveFile_Checksum(image.data(), nullptr));
}

// A slot of zeros passes the sum test (its sum word is 0) and the sign tests,
// yet holds no game: it is not valid, and UpdateSums leaves it so.
TEST_F(SaveImage, ASlotOfZerosIsNotValid) {
  std::vector<std::uint8_t> image = FreshSaveImage();
  // Zeroing slot 1 zeroes its sum word too, so the slot is unsummed and has no negative field;
  // Verify rejects it only because every byte is 0.
  std::fill_n(image.begin() + SaveSlot_Offset(1), kSaveSlotSize, 0);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), kSaveBroken);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 0), 0u);
  // UpdateSums does not sum an all-zero slot into validity.
  SaveFile_UpdateSums(image.data());
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), kSaveBroken);
  image[SaveSlot_Offset(1) + 5000] = 1;  // any byte of a game
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
}

// What a file in the save file's place holds, as the backup judges it.
TEST_F(SaveImage, ClassifyingAFileInTheSavesPlace) {
  // Setting slot 2's first byte to 2 (fresh slots hold 3) makes Classify mark it played;
  // ResumSaveImage then makes the sums and checksum agree with the edit.
  std::vector<std::uint8_t> played = FreshSaveImage();
  played[SaveSlot_Offset(2)] = 2;
  qmr::test::ResumSaveImage(played.data());
  std::vector<std::uint8_t> broken = played;
  broken[SaveSlot_Offset(2) + 7000] ^= 1;
  // newer gets first word 101 and old_header gets 7, both keeping played's slot data.
  std::vector<std::uint8_t> newer = played;
  newer[0] = 101;
  std::vector<std::uint8_t> old_header = played;
  old_header[0] = 7;
  // zeros has format 100 but slots of zeros, which never verify.
  std::vector<std::uint8_t> zeros(kSaveImageSize, 0);
  zeros[0] = 100;
  std::vector<std::uint8_t> cut = played;
  // cut keeps only the first 8192 bytes of played and zero-fills the rest.
  std::fill(cut.begin() + 8192, cut.end(), 0);
  std::vector<std::uint8_t> longer = played;
  longer.push_back(0);
  std::vector<std::uint8_t> newer_longer = newer;
  newer_longer.resize(kSaveImageSize + 500, 7);
  std::vector<std::uint8_t> all_broken = broken;
  for (std::uint32_t slot : {0u, 1u}) all_broken[SaveSlot_Offset(slot) + 7000] ^= 1;
  std::vector<std::uint8_t> last_later = played;
  // Bytes 0 and 1 receive the low and high byte of the value, while bytes 2 and 3 stay 0 from the
  // format word 100.
  last_later[0] = (kSaveFormatBound - 1) & 0xff;
  last_later[1] = (kSaveFormatBound - 1) >> 8;
  std::vector<std::uint8_t> past_bound = played;  // a save but for its first word
  past_bound[0] = kSaveFormatBound & 0xff;
  past_bound[1] = kSaveFormatBound >> 8;
  const std::string text_file = "Notes: not a save at all.\n";
  std::vector<std::uint8_t> text(text_file.begin(), text_file.end());
  std::vector<std::uint8_t> noise(kSaveImageSize);
  std::uint32_t seed = 7;
  // A linear congruential step seeded with 7 fills the noise with the top byte of each state, so
  // the bytes are the same on every run.
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  // Byte 3 set to 0x80 makes the little-endian first word at least 0x80000000.
  noise[3] = 0x80;
  std::vector<std::uint8_t> one_broken = played;  // slots 0 and 1 fresh, 2 played, 1 broken
  one_broken[SaveSlot_Offset(1) + 7000] ^= 1;
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    std::size_t size;
    SaveFileKind want;
    // Marks are bitmasks with bit 1 << slot: 4 is slot 2 and 2 is slot 1.
    std::uint32_t broken = 0, played = 0;  // the slots' marks
  };
  const std::vector<std::uint8_t> fresh = FreshSaveImage();
  // Only a file of exactly kSaveImageSize bytes is kHoldsGame or kNoGame. First words 101 and
  // kSaveFormatBound - 1 are kNewer at any size that holds the four-byte word, but three bytes are
  // kUnusable. A file with every slot broken is kUnusable, and one whose verifying slots are all
  // fresh is kNoGame.
  const Case cases[] = {
      {"a played slot", &played, kSaveImageSize, SaveFileKind::kHoldsGame, 0, 4},
      {"a header the load screen rewrites", &old_header, kSaveImageSize, SaveFileKind::kHoldsGame, 0, 4},
      {"fresh slots only", &fresh, kSaveImageSize, SaveFileKind::kNoGame},
      {"the played slot broken, the others fresh", &broken, kSaveImageSize, SaveFileKind::kNoGame, 4, 0},
      {"a fresh slot broken beside a played one", &one_broken, kSaveImageSize, SaveFileKind::kHoldsGame, 2, 4},
      {"the last format word a later build may write", &last_later, kSaveImageSize, SaveFileKind::kNewer},
      {"a first word past the bound, rewritten", &past_bound, kSaveImageSize, SaveFileKind::kHoldsGame, 0, 4},
      {"a text", &text, text.size(), SaveFileKind::kUnusable},
      {"noise of a save's size", &noise, kSaveImageSize, SaveFileKind::kUnusable},
      {"every slot broken", &all_broken, kSaveImageSize, SaveFileKind::kUnusable},
      {"a later format", &newer, kSaveImageSize, SaveFileKind::kNewer},
      {"a later format, shorter", &newer, 4096, SaveFileKind::kNewer},
      {"a later format, longer", &newer_longer, kSaveImageSize + 500, SaveFileKind::kNewer},
      {"a format word cut short", &newer, 3, SaveFileKind::kUnusable},
      {"zeros", &zeros, kSaveImageSize, SaveFileKind::kUnusable},
      {"cut short and filled out", &cut, kSaveImageSize, SaveFileKind::kUnusable},
      {"short", &played, 8192, SaveFileKind::kUnusable},
      {"empty", &played, 0, SaveFileKind::kUnusable},
      {"long", &longer, kSaveImageSize + 1, SaveFileKind::kUnusable},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> before = *c.bytes;
    SaveSlotMarks marks;
    EXPECT_EQ(SaveFile_Classify(c.bytes->data(), c.size, &marks), c.want) << c.name;
    EXPECT_EQ(marks.broken, c.broken) << c.name;
    EXPECT_EQ(marks.played, c.played) << c.name;
    EXPECT_TRUE(*c.bytes == before) << c.name << ": left as it was";
  }
}

// A valid slot's sum word is either one that verified or 0; a slot of 0 is
// marked where the file's checksum word is set and no longer matches, as
// when a block of zeros lands over the sum word. This build's new sums
// never leave one.
TEST_F(SaveImage, ASlotPassingByASumWordOfZeroIsMarkedWhereTheChecksumSaysTheFileChanged) {
  // summed, unsummed and broken are bitmasks by slot index (bit 1 << slot).
  const std::vector<std::uint8_t> fresh = FreshSaveImage();
  const std::uint32_t sum1 = SaveSlot_Offset(1) + kSaveSlotSum;
  std::vector<std::uint8_t> unsummed = fresh;
  // Slot 1's sum word is zeroed, but the old checksum word is kept.
  SetU32(unsummed, sum1, 0);
  std::vector<std::uint8_t> checksum_new = unsummed;
  SetU32(checksum_new, kSaveChecksum, SaveFile_Checksum(checksum_new.data(), nullptr));
  std::vector<std::uint8_t> checksum_zero = unsummed;
  SetU32(checksum_zero, kSaveChecksum, 0);
  std::vector<std::uint8_t> zeroed_block = fresh;  // the 4 KiB block that holds slot 2's sum word
  // block rounds the byte offset of slot 2's sum word down to a multiple of 4096.
  const std::uint32_t block = (SaveSlot_Offset(2) + kSaveSlotSum) / 4096 * 4096;
  std::fill(zeroed_block.begin() + block, zeroed_block.begin() + block + 4096, 0);
  std::vector<std::uint8_t> resummed = zeroed_block;
  SaveFile_UpdateSums(resummed.data());
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* image;
    std::uint32_t summed, unsummed, broken;
  };
  // The block also holds the end of slot 2, whose sum then fails.
  const Case cases[] = {
      {"fresh", &fresh, 7, 0, 0},
      {"slot 2's sum word zeroed", &unsummed, 5, 2, 0},
      {"... and the checksum word made anew", &checksum_new, 5, 0, 0},
      {"... and the checksum word 0", &checksum_zero, 5, 0, 0},
      {"a block of zeros over slot 3's sum word", &zeroed_block, 1, 4, 2},
      {"... and new sums", &resummed, 5, 0, 2},
  };
  // Slot 1's zeroed sum word is marked unsummed (2) only while the stored checksum is nonzero and
  // no longer matches; a renewed or zero checksum hides it. In the zeroed block, slot 2 loses its
  // sum word (unsummed 4) and slot 1 its tail (broken 2), leaving only slot 0 summed; UpdateSums
  // then sums slot 2 again but leaves slot 1 broken.
  for (const Case& c : cases) {
    SaveSlotMarks marks;
    SaveFile_Classify(c.image->data(), c.image->size(), &marks);
    EXPECT_EQ(marks.summed, c.summed) << c.name;
    EXPECT_EQ(marks.unsummed, c.unsummed) << c.name;
    EXPECT_EQ(marks.broken, c.broken) << c.name;
  }
}

// A slot broken in one save comes back whole from an older copy, its
// options with it; the other slots and the header stay, and the sums are new.
TEST_F(SaveImage, TakingSlotsFromAnOlderCopy) {
  // Both copies mark every slot played and differ only at slot byte +1152 and option byte +40
  // ('O'/'o' older, 'N'/'n' current), which shows which copy each slot came from.
  std::vector<std::uint8_t> older = FreshSaveImage();
  std::vector<std::uint8_t> image = FreshSaveImage();
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    older[SaveSlot_Offset(slot)] = image[SaveSlot_Offset(slot)] = 2;
    older[SaveSlot_Offset(slot) + 1152] = 'O';
    image[SaveSlot_Offset(slot) + 1152] = 'N';
    older[SaveOption_Offset(slot) + 40] = 'o';
    image[SaveOption_Offset(slot) + 40] = 'n';
  }
  // Header word 4 is set to 1 here, and TakeSlots must leave it so.
  SetU32(image, 4, 1);
  qmr::test::ResumSaveImage(older.data());
  qmr::test::ResumSaveImage(image.data());
  // Slots 1 and 2 are changed after resumming, so both fail by sum.
  image[SaveSlot_Offset(1) + 7000] ^= 1;
  image[SaveSlot_Offset(2) + 7000] ^= 1;
  // The mask 1u << 1 takes only slot 1 from older, its slot area and option block together.
  SaveFile_TakeSlots(image.data(), older.data(), 1u << 1);
  EXPECT_EQ(image[SaveSlot_Offset(0) + 1152], 'N');
  EXPECT_EQ(image[SaveOption_Offset(0) + 40], 'n');
  EXPECT_EQ(image[SaveSlot_Offset(1) + 1152], 'O');
  EXPECT_EQ(image[SaveOption_Offset(1) + 40], 'o');
  EXPECT_EQ(U32At(image, 4), 1u);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 0), 0u);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 2), kSaveBroken) << "a slot not taken stays broken";
  EXPECT_EQ(U32At(image, kSaveChecksum), SaveFile_Checksum(image.data(), nullptr));
  SaveSlotMarks marks;
  EXPECT_EQ(SaveFile_Classify(image.data(), image.size(), &marks), SaveFileKind::kHoldsGame);
  // Slot 2, not taken, leaves the only broken mark (bit 4).
  EXPECT_EQ(marks.broken, 4u);
}

}  // namespace
