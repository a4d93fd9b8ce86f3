#pragma once
// ParamFile: the game library's reader of the small layout files of screens
// and menus. A file whose first byte is 'T' is text whose numbers, blend
// switches and colours become consecutive 32-bit values; any other file is a
// binary block the game reads as it is. The object keeps the game's 76-byte
// layout with 32-bit guest pointers; it may live in guest memory or, for a
// host caller, in host memory, so it is passed as a host pointer.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kParamFileSize = 76;
inline constexpr std::uint32_t kParamFileVtable = 0x2EC5C0;

namespace param_file {
inline constexpr std::uint32_t kResult = 0;       // u32 values or binary block
inline constexpr std::uint32_t kResultCursor = 4;
inline constexpr std::uint32_t kResultSize = 8;   // i32 bytes
inline constexpr std::uint32_t kResultLeft = 12;
inline constexpr std::uint32_t kLoaded = 20;      // u32 file data, 0 until polled ready
inline constexpr std::uint32_t kLoadedCursor = 24;
inline constexpr std::uint32_t kLoadedSize = 28;
inline constexpr std::uint32_t kLoadedLeft = 32;
inline constexpr std::uint32_t kRecord = 40;      // u32 DataFile record
inline constexpr std::uint32_t kTextStart = 44;
inline constexpr std::uint32_t kTextCursor = 48;
inline constexpr std::uint32_t kTextLength = 52;
inline constexpr std::uint32_t kTextLeft = 56;
inline constexpr std::uint32_t kValues = 64;      // GArray of 32-bit words
}  // namespace param_file

// A parameter file in guest memory, as the screens read its result stream.
struct ParamFile : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kParamFileSize;
  // The values (text) or the block (binary), and the read cursor in it.
  GuestPtrField<GuestField<std::uint8_t>> result() const {
    return PtrAt<GuestField<std::uint8_t>>(param_file::kResult);
  }
  GuestPtrField<GuestField<std::uint8_t>> result_cursor() const {
    return PtrAt<GuestField<std::uint8_t>>(param_file::kResultCursor);
  }
  // Its bytes, and the bytes after the cursor.
  GuestField<std::int32_t> result_size() const { return At<std::int32_t>(param_file::kResultSize); }
  GuestField<std::int32_t> result_left() const { return At<std::int32_t>(param_file::kResultLeft); }
};

void* ParamFile_Ctor(void* obj);
// Frees the values and the held record; frees obj itself when flag > 0.
void* ParamFile_Dtor(void* obj, std::int16_t flag);
// Replace the held record with a new one and load it; false when nothing
// could be read (the polls then go on answering 1).
bool ParamFile_LoadAsset(void* obj, std::uint32_t asset_id);
bool ParamFile_LoadNamed(void* obj, const char* name);
// 1 while the file is still loading, 0 once the result fields are set.
std::int32_t ParamFile_Poll(void* obj);
// Takes a file image already in guest memory.
void ParamFile_SetData(void* obj, GuestAddr bytes, std::int32_t n);
// Takes the next little-endian 32-bit word of the result stream (+0 data,
// +4 cursor, +12 bytes left) of a parameter file in guest memory; false, and
// nothing moved, when fewer than 4 bytes remain.
bool ParamFile_TakeWord(GuestAddr file, std::uint32_t* out);
// Parses the text from the cursor (+48) over the bytes left (+56).
void ParamFile_ParseText(void* obj);
