#include "game/save/save_image.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
std::int16_t ReadI16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t ByteSum(const std::uint8_t* p, std::uint32_t n) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

// The slot's bytes with its sum word counted as zero, and its option block.
std::uint32_t SlotSum(const std::uint8_t* image, std::uint32_t slot) {
  const std::uint8_t* s = image + SaveSlot_Offset(slot);
  return ByteSum(s, kSaveSlotSize) - ByteSum(s + kSaveSlotSum, 4) + ByteSum(image + SaveOption_Offset(slot), kSaveOptionSize);
}

bool AllZero(const std::uint8_t* p, std::uint32_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

bool IsFresh(const std::uint8_t* slot) { return ReadU32(slot) == 3 && ReadU32(slot + 4) == 0; }

// The header and checksum rules of an image read from the card, without its
// notes: 0 or 0x80000100.
bool LaterFormat(std::uint32_t format) { return format > kSaveFormat && format < kSaveFormatBound; }

std::uint32_t AcceptQuietly(std::uint8_t* image) {
  if (LaterFormat(ReadU32(image + kSaveHeaderFormat))) return kSaveBroken;
  if (AllZero(image + SaveSlot_Offset(0), kSaveSlotCount * kSaveSlotSize)) return kSaveBroken;
  if (ReadU32(image + kSaveHeaderFormat) != kSaveFormat || ReadU32(image + kSaveHeaderLastSlot) > 2) {
    WriteU32(image + kSaveHeaderFormat, kSaveFormat);
    WriteU32(image + kSaveHeaderLastSlot, 0);
  }
  const std::uint32_t stored = ReadU32(image + kSaveChecksum);
  if (stored != 0 && (stored != SaveFile_Checksum(image, nullptr) || ReadU32(image + kSaveSizeWord) != kSaveSizeWord)) {
    std::uint32_t broken = 0;
    for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) broken += SaveSlot_Verify(image, slot) != 0;
    if (broken == kSaveSlotCount) return kSaveBroken;
  }
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot)
    if (SaveSlot_Verify(image, slot) == 0) WriteU32(image + SaveSlot_Offset(slot) + kSaveSlotSum, 0);
  return 0;
}

}  // namespace

void SaveOptions_WriteDefaults(std::uint8_t* block) {
  constexpr std::int32_t kDefaults[] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
  std::memset(block, 0, kSaveOptionSize);
  std::memcpy(block, kDefaults, sizeof kDefaults);
}

GuestAddr Save_GuestRecord(GuestAddr word, std::uint32_t size) {
  const GuestAddr record = Guest_ReadU32(word);
  return record != 0 && Guest_InRange(record, size) ? record : 0;
}

std::uint32_t SaveSlot_Verify(std::uint8_t* image, std::uint32_t slot) {
  if (slot >= kSaveSlotCount) return kSaveBroken;
  const std::uint8_t* s = image + SaveSlot_Offset(slot);
  // A slot of zeros holds no game (a file cut short and filled out, or never
  // written), though it passes the sum and sign tests below.
  if (AllZero(s, kSaveSlotSize)) return kSaveBroken;
  const std::uint32_t stored = ReadU32(s + kSaveSlotSum);
  if (stored != 0 && SlotSum(image, slot) != stored) return kSaveBroken;
  if (static_cast<std::int8_t>(s[256]) < 0 || static_cast<std::int8_t>(s[257]) < 0) return kSaveBroken;
  for (std::uint32_t off : {262u, 278u, 270u, 272u, 264u, 266u})
    if (ReadI16(s + off) < 0) return kSaveBroken;
  return 0;
}

std::uint32_t SaveFile_Checksum(const std::uint8_t* image, std::uint32_t* size) {
  std::uint32_t word = ByteSum(image, 8) & 0xff;
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    const std::uint32_t sum =
        ByteSum(image + SaveSlot_Offset(slot), kSaveSlotSize) + ByteSum(image + SaveOption_Offset(slot), kSaveOptionSize);
    word |= (sum & 0xff) << (8 * (slot + 1));
  }
  if (size != nullptr) *size = kSaveSizeWord;
  return word;
}

void SaveFile_UpdateSums(std::uint8_t* image) {
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    if (SaveSlot_Verify(image, slot) != 0) continue;  // broken slots keep their sums
    std::uint8_t* sum = image + SaveSlot_Offset(slot) + kSaveSlotSum;
    WriteU32(sum, 0);
    WriteU32(sum, SlotSum(image, slot));
  }
  std::uint32_t size = 0;
  WriteU32(image + kSaveChecksum, SaveFile_Checksum(image, &size));
  WriteU32(image + kSaveSizeWord, size);
}

void SaveBlock_New(std::uint8_t* slot) {
  // A scratch record for the call: the reset works on a whole game-state
  // record in guest memory. (One kept for the process would outlive a heap
  // started again, and the next reset would write over whatever lies there.)
  const GuestAddr scratch = Guest_Addr(Guest_Alloc(kGameStateSize));
  if (scratch == 0) {
    // No heap left: the marks of a fresh block on zeroes, never a write to 0.
    // The block is the record's bytes: a view at 0 gives the fields' offsets.
    const GameState at{0};
    std::memset(slot, 0, kSaveSlotSize);
    WriteU32(slot + at.menu_page().addr(), 2);
    const std::int16_t capacity = 20;
    std::memcpy(slot + at.stored_capacity().addr(), &capacity, sizeof capacity);
    WriteU32(slot + at.scene_word().addr(), 3);
    return;
  }
  std::memset(Guest_Ptr(scratch), 0, kGameStateSize);
  const GameState block{scratch};
  block.menu_page() = 2;
  GameState_Reset(scratch, 1);
  // Nothing stored from the first stored sword to the end of the slot.
  const GuestAddr stored = block.stored_sword(0).addr();
  std::memset(Guest_Ptr(stored), 0, scratch + kSaveSlotSize - stored);
  block.stored_capacity() = 20;
  block.scene_word() = 3;
  std::memcpy(slot, Guest_Ptr(scratch), kSaveSlotSize);
  Guest_Free(Guest_Ptr(scratch));
}

void SaveFile_Init(std::uint8_t* image) {
  WriteU32(image + kSaveHeaderFormat, kSaveFormat);
  WriteU32(image + kSaveHeaderLastSlot, 0);
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    SaveBlock_New(image + SaveSlot_Offset(slot));
    SaveOptions_WriteDefaults(image + SaveOption_Offset(slot));
  }
  SaveFile_UpdateSums(image);
}

void SaveSlot_Store(std::uint8_t* image) {
  const std::uint32_t slot = Guest_ReadU32(kSelectedSlotWord);
  if (slot >= kSaveSlotCount) return;
  const GuestAddr state = Save_GuestRecord(kGuestGameStateWord, kSaveSlotSize);
  const GuestAddr options = Save_GuestRecord(kGuestOptionsWord, kSaveOptionSize);
  if (state == 0 || options == 0) return;  // nothing running to store
  WriteU32(image + kSaveHeaderLastSlot, slot);
  std::memcpy(image + SaveSlot_Offset(slot), Guest_Ptr(state), kSaveSlotSize);
  WriteU32(image + SaveSlot_Offset(slot) + kSaveSlotSum, 0);
  std::memcpy(image + SaveOption_Offset(slot), Guest_Ptr(options), kSaveOptionSize);
  SaveFile_UpdateSums(image);
}

std::uint32_t SaveFile_Accept(std::uint8_t* image) {
  // A later build's save: rewriting its header as ours would lose what it
  // holds. Refused like a broken save, so nothing is written over it unasked.
  const std::uint32_t format = ReadU32(image + kSaveHeaderFormat);
  if (LaterFormat(format)) {
    std::printf("[save] the save file has format %u, newer than this build's %u: treated as unusable\n", format,
                kSaveFormat);
    return kSaveBroken;
  }
  // Zero slots hold no game: a foreign or never-written file.
  if (AllZero(image + SaveSlot_Offset(0), kSaveSlotCount * kSaveSlotSize)) {
    std::printf("[save] the save file holds no game (its slots are all zero): treated as unusable\n");
    return kSaveBroken;
  }
  return AcceptQuietly(image);
}

SaveFileKind SaveFile_Classify(const std::uint8_t* bytes, std::size_t size, SaveSlotMarks* marks) {
  if (marks != nullptr) *marks = SaveSlotMarks{};
  // A later build's save is known by its format word whatever its size: a
  // later format may well have another.
  if (size >= 4 && LaterFormat(ReadU32(bytes + kSaveHeaderFormat))) return SaveFileKind::kNewer;
  if (size != kSaveImageSize) return SaveFileKind::kUnusable;
  std::vector<std::uint8_t> image(bytes, bytes + size);
  // The slots judged as the file holds them: the acceptance below rewrites
  // only the header and the sum words of valid slots, which leaves every
  // slot as valid or as broken as it was.
  SaveSlotMarks found;
  const std::uint32_t stored = ReadU32(image.data() + kSaveChecksum);
  const bool changed = stored != 0 && stored != SaveFile_Checksum(image.data(), nullptr);
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    const std::uint32_t bit = 1u << slot;
    if (SaveSlot_Verify(image.data(), slot) != 0) {
      found.broken |= bit;
      continue;
    }
    if (!IsFresh(image.data() + SaveSlot_Offset(slot))) found.played |= bit;
    if (ReadU32(image.data() + SaveSlot_Offset(slot) + kSaveSlotSum) != 0)
      found.summed |= bit;
    else if (changed)
      found.unsummed |= bit;
  }
  if (AcceptQuietly(image.data()) != 0) return SaveFileKind::kUnusable;
  // Accepted without a checksum test, every slot may still be broken.
  if (found.broken == (1u << kSaveSlotCount) - 1) return SaveFileKind::kUnusable;
  if (marks != nullptr) *marks = found;
  return found.played != 0 ? SaveFileKind::kHoldsGame : SaveFileKind::kNoGame;
}

void SaveFile_TakeSlots(std::uint8_t* image, const std::uint8_t* from, std::uint32_t slots) {
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
    if ((slots & (1u << slot)) == 0) continue;
    std::memcpy(image + SaveSlot_Offset(slot), from + SaveSlot_Offset(slot), kSaveSlotSize);
    std::memcpy(image + SaveOption_Offset(slot), from + SaveOption_Offset(slot), kSaveOptionSize);
  }
  SaveFile_UpdateSums(image);
}
