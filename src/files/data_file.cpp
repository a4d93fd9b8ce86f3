/*
 * Loads a file of the game whole into a block on the guest heap, and keeps the block's address and
 * the file's size in a 12-byte guest record. DataFile_Init zeroes the record. The two loaders read
 * through the archive and hand the bytes to Store, which allocates and fills the block and only
 * then writes the record. The getters read the record's first two words, and DataFile_Delete frees
 * the block.
 */
#include "files/data_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "guest/call.h"
#include "guest/heap.h"

namespace {

// What a note calls a file: its name, else its asset number.
std::string Named(const char* name, std::uint32_t asset_id) {
  if (name != nullptr) return name;
  char text[32];
  // A null name with id 42 gives "asset 0x2a".
  std::snprintf(text, sizeof text, "asset %#x", asset_id);
  return text;
}

bool Store(GuestAddr record, bool read_ok, const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // The read's own result decides: a failed LZO1X read leaves partial bytes
  // that must not pass for the file.
  GuestAddr block = 0;
  // The size limit keeps size + 1 within 32 bits. An empty file is refused just like a failed
  // read.
  if (read_ok && !bytes.empty() && bytes.size() < UINT32_MAX)
    block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size() + 1)));
  if (block == 0) {
    std::fprintf(stderr, "[archive] %s could not be read\n", name.c_str());
    return false;
  }
  std::memcpy(Guest_Ptr(block), bytes.data(), bytes.size());
  // The record is written only after the copy, so every failure leaves it as it was.
  Guest_WriteU32(record, block);
  Guest_WriteU32(record + 4, static_cast<std::uint32_t>(bytes.size()));
  return true;
}

}  // namespace

GuestAddr DataFile_Init(GuestAddr record) {
  std::memset(Guest_Ptr(record), 0, kDataFileSize);
  return record;
}

bool DataFile_LoadAsset(GuestAddr record, std::uint32_t asset_id) {
  std::vector<std::uint8_t> bytes;
  const bool ok = Archive_ReadAsset(asset_id, bytes);
  return Store(record, ok, bytes, Named(Archive_AssetName(asset_id), asset_id));
}

bool DataFile_LoadNamed(GuestAddr record, const char* name) {
  std::vector<std::uint8_t> bytes;
  // A null name fails here, and Store's note then calls it "a file without a name".
  const bool ok = name != nullptr && Archive_Read(name, bytes);
  return Store(record, ok, bytes, name != nullptr ? name : "a file without a name");
}

GuestAddr DataFile_GetData(GuestAddr record) { return Guest_ReadU32(record); }

std::uint32_t DataFile_GetSize(GuestAddr record) { return Guest_ReadU32(record + 4); }

void DataFile_Delete(GuestAddr record, std::int32_t flag) {
  if (record == 0) return;
  // The size word at +4 is left as it was. Guest_DestroyFrees on the flag decides whether the
  // record itself is also freed.
  Guest_Free(Guest_Ptr(Guest_ReadU32(record)));
  Guest_WriteU32(record, 0);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(record));
}
