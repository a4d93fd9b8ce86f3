#pragma once
// TextFile: the game library's holder of a UTF-16 text file read through a
// DataFile record. 24 bytes with 32-bit guest pointers; passed as a host
// pointer because it may live in guest or host memory.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kTextFileSize = 24;
inline constexpr std::uint32_t kTextFileVtable = 0x2EC5B0;

namespace text_file {
inline constexpr std::uint32_t kData = 0;    // u32 text, 0 until ready
inline constexpr std::uint32_t kCursor = 4;  // u32 the game's cursor
inline constexpr std::uint32_t kSize = 8;    // i32 bytes
inline constexpr std::uint32_t kLeft = 12;   // i32 bytes left for the cursor
inline constexpr std::uint32_t kRecord = 20; // u32 DataFile record
}  // namespace text_file

// A text file in guest memory, as a screen reads it once it is ready.
struct TextFile : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kTextFileSize;
  // The text's UTF-16 units (0 until ready) and the game's cursor in them.
  GuestPtrField<GuestField<std::uint16_t>> data() const { return PtrAt<GuestField<std::uint16_t>>(text_file::kData); }
  GuestPtrField<GuestField<std::uint16_t>> cursor() const {
    return PtrAt<GuestField<std::uint16_t>>(text_file::kCursor);
  }
  // The text's bytes, and the bytes from the cursor on.
  GuestField<std::int32_t> size() const { return At<std::int32_t>(text_file::kSize); }
  GuestField<std::int32_t> left() const { return At<std::int32_t>(text_file::kLeft); }
};

void* TextFile_Ctor(void* obj);
void* TextFile_Dtor(void* obj, std::int16_t flag);
bool TextFile_LoadAsset(void* obj, std::uint32_t asset_id);
// 1 while loading, 0 when ready (or when nothing was asked for).
std::int32_t TextFile_Poll(void* obj);
// Units up to and including the first CR LF that a blank line follows; the
// whole text's units when there is none; -1 for less than one unit.
std::int32_t TextFile_FirstParagraphLength(void* obj);
// The same over `bytes` of UTF-16 text at `units`.
std::int32_t TextFile_ParagraphLength(GuestAddr units, std::uint32_t bytes);
// The CR LF pairs that start within the first m - 1 units; 0 when the text
// holds fewer than m units or m < 2.
std::int32_t TextFile_CountLines(void* obj, std::int32_t m);
