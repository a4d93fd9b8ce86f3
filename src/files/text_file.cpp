/*
 * Loads a UTF-16 text file through a held DataFile record: TextFile_Poll, called until it returns
 * 0, copies the record's data, size and cursor into the object once. The paragraph and line
 * counters then work on the units from the cursor, treating CR LF CR LF as a paragraph break and
 * CR LF as a line break.
 */
#include "files/text_file.h"

#include "files/object_fields.h"

using namespace text_file;
using namespace file_object;

namespace {

constexpr std::uint16_t kCr = 0x0D, kLf = 0x0A;

// Unit i is at byte offset 2 * i.
std::uint16_t Unit(GuestAddr units, std::uint32_t i) { return Guest_ReadU16(units + 2 * i); }

}  // namespace

void* TextFile_Ctor(void* obj) {
  Clear(obj, 0, kTextFileSize);
  Set(obj, 16, kTextFileVtable);
  return obj;
}

void* TextFile_Dtor(void* obj, std::int16_t flag) {
  if (obj == nullptr) return nullptr;
  // The data fields are cleared before the record is deleted and its word zeroed.
  Clear(obj, kData, kLeft + 4);
  DataFile_Delete(U32(obj, kRecord), 1);
  Set(obj, kRecord, 0);
  if (flag > 0) Host_Free(obj);
  return obj;
}

bool TextFile_LoadAsset(void* obj, std::uint32_t asset_id) {
  Clear(obj, kData, kLeft + 4);
  // Clearing the data fields makes the next poll take the new record's data.
  const GuestAddr record = ReplaceRecord(obj, kRecord);
  return record != 0 && DataFile_LoadAsset(record, asset_id);
}

std::int32_t TextFile_Poll(void* obj) {
  const GuestAddr record = U32(obj, kRecord);
  // Also 0 when there is no record, or once the data is already taken.
  if (record == 0 || U32(obj, kData) != 0) return 0;
  const GuestAddr data = DataFile_GetData(record);
  if (data == 0) return 1;
  const std::int32_t size = static_cast<std::int32_t>(DataFile_GetSize(record));
  if (size >= 0) {
    Set(obj, kData, data);
    Set(obj, kCursor, data);
    Set(obj, kSize, static_cast<std::uint32_t>(size));
    Set(obj, kLeft, static_cast<std::uint32_t>(size));
  }
  return 0;
}

std::int32_t TextFile_FirstParagraphLength(void* obj) { return TextFile_ParagraphLength(U32(obj, kCursor), U32(obj, kLeft)); }

std::int32_t TextFile_ParagraphLength(GuestAddr units, std::uint32_t bytes) {
  // Fewer than 2 bytes hold no unit: -1.
  if (bytes < 2) return -1;
  const std::uint32_t n = bytes / 2;
  // Up to 7 bytes (3 units) cannot hold the 4-unit break, so the whole count is returned.
  if (bytes <= 7) return static_cast<std::int32_t>(n);
  for (std::uint32_t i = 0; i + 4 <= n; ++i) {
    if (Unit(units, i) == kCr && Unit(units, i + 1) == kLf && Unit(units, i + 2) == kCr && Unit(units, i + 3) == kLf) {
      // Counts the units through the first CR LF, e.g. "AB" CR LF CR LF matches at i 2 and gives
      // 4.
      return static_cast<std::int32_t>(i + 2);
    }
  }
  // No blank line: every unit is one paragraph.
  return static_cast<std::int32_t>(n);
}

std::int32_t TextFile_CountLines(void* obj, std::int32_t m) {
  // The m units must lie within the bytes left; the 64-bit product cannot overflow. m below 2
  // gives 0.
  if (m < 2 || U32(obj, kLeft) < 2 * static_cast<std::uint64_t>(m)) return 0;
  const GuestAddr units = U32(obj, kCursor);
  std::int32_t lines = 0;
  // Only pairs wholly inside the first m units count, e.g. m 4 over "A" CR LF "B" gives 1.
  for (std::int32_t k = 0; k + 1 < m; ++k) {
    if (Unit(units, static_cast<std::uint32_t>(k)) == kCr && Unit(units, static_cast<std::uint32_t>(k) + 1) == kLf) ++lines;
  }
  return lines;
}
