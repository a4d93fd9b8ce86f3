#pragma once
// The card save image: the one 84112-byte file that holds all of the game's
// progress on the memory card. Three slots, each the first 27968 bytes of the
// game-state record and the first 64 bytes of the options record, a sum per
// slot, a checksum word and a size word. The functions work on any 84112-byte
// block (the card screens keep theirs in guest memory at +16).
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kSaveImageSize = 84112;
inline constexpr std::uint32_t kSaveFormat = 100;
// A later build counts the format word up from this build's: a word above
// 100 and below this bound is a later build's save, to be kept; a word of
// this or more is no format word at all but a foreign file's bytes (text,
// another program's file, noise), which the save code treats as damaged.
inline constexpr std::uint32_t kSaveFormatBound = 1000;
inline constexpr std::uint32_t kSaveSlotSize = 27968;
inline constexpr std::uint32_t kSaveSlotCount = 3;
inline constexpr std::uint32_t kSaveOptionSize = 64;
inline constexpr std::uint32_t kSaveHeaderFormat = 0;    // u32, always 100
inline constexpr std::uint32_t kSaveHeaderLastSlot = 4;  // u32, 0..2
inline constexpr std::uint32_t kSaveChecksum = 84104;    // u32
inline constexpr std::uint32_t kSaveSizeWord = 84108;    // u32, always 84108
inline constexpr std::uint32_t kSaveSlotSum = 236;       // u32 inside a slot
inline constexpr std::uint32_t kSaveBroken = 0x80000100;

// Guest word of the slot the game is played from (0..2).
inline constexpr GuestAddr kSelectedSlotWord = 0x2ee768;

inline constexpr std::uint32_t SaveSlot_Offset(std::uint32_t slot) { return 8 + slot * kSaveSlotSize; }
inline constexpr std::uint32_t SaveOption_Offset(std::uint32_t slot) { return 83912 + slot * kSaveOptionSize; }

// The record a guest pointer word points at when all `size` bytes of it lie
// in guest memory, else 0 (the running game state 0x2ee688, the options
// 0x2ee68c).
GuestAddr Save_GuestRecord(GuestAddr word, std::uint32_t size);
// The options record's first 64 bytes as a new game has them.
void SaveOptions_WriteDefaults(std::uint8_t* block);

// 0 when the slot (0..2) is valid, 0x80000100 when it is not (a slot of
// zeros holds no game and is not valid); the image is left as it was.
std::uint32_t SaveSlot_Verify(std::uint8_t* image, std::uint32_t slot);
// The file's checksum word; writes 84108 to `size`.
std::uint32_t SaveFile_Checksum(const std::uint8_t* image, std::uint32_t* size);
// New sums for the valid slots, then the checksum and size words.
void SaveFile_UpdateSums(std::uint8_t* image);
// Fills 27968 bytes with the game-state block of a game never played.
void SaveBlock_New(std::uint8_t* slot);
// A complete fresh image: three fresh slots, default options, sums.
void SaveFile_Init(std::uint8_t* image);
// Copies the running game and its options into the slot named by
// SelectedSlot (nothing for a slot above 2), then new sums.
void SaveSlot_Store(std::uint8_t* image);
// Takes an image just read whole from the card: a bad header is rewritten;
// with a wrong checksum or size word the image stays in use while one slot is
// valid. Valid slots get sum word 0. 0, or 0x80000100 when no slot is valid,
// when the format word is a later build's (above 100, below the bound) or
// when the slots are all zero (both with a "[save]" note; the image is then
// left as it was read).
std::uint32_t SaveFile_Accept(std::uint8_t* image);

// What a file found in the save file's place holds, judged as the load screen
// judges a save it reads (a copy is judged; the bytes are left as they are):
// a game (84112 bytes accepted, with a valid slot that is not fresh), a whole
// save with fresh slots only (a first save's, or one whose slots were all
// deleted), a save of a later format (its format word above 100 and below
// the bound, whatever its size), or nothing usable (empty, short, long,
// foreign, every slot broken, zeros).
enum class SaveFileKind { kUnusable, kHoldsGame, kNewer, kNoGame };
// The slots of a whole save (one that holds a game or fresh slots only), a
// bit each: those that are not valid, and those that hold a game (valid and
// not fresh); of the valid ones, those whose sum word is not 0 (it
// verified), and those whose sum word is 0 in a file whose stored checksum
// word is neither 0 nor the file's own. Such a slot passes by the signs of a
// few fields alone, as damage does that zeroes a block over its sum word;
// this build never writes one. All 0 for any other file.
struct SaveSlotMarks {
  std::uint32_t broken = 0, played = 0;
  std::uint32_t summed = 0, unsummed = 0;
};
SaveFileKind SaveFile_Classify(const std::uint8_t* bytes, std::size_t size, SaveSlotMarks* marks = nullptr);
// Copies the slots named by `slots` (a bit each), with their option blocks,
// from the whole image `from` into `image`, then new sums: the way a slot
// broken in one save comes back from an older copy of it.
void SaveFile_TakeSlots(std::uint8_t* image, const std::uint8_t* from, std::uint32_t slots);
