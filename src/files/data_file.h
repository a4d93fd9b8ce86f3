#pragma once
// DataFile: a 12-byte guest record {u32 data; u32 size; u32 spare} of a file
// read whole into a guest block of size + 1 bytes (the extra zero byte ends
// text files).
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kDataFileSize = 12;

// Clears the record; returns it.
GuestAddr DataFile_Init(GuestAddr record);
// Reads the file (by asset id or by archive name) into a new guest block.
// False, with the record untouched and "[archive] %s could not be read" on
// standard error, when the read fails, the file is empty or the heap cannot
// supply the block.
bool DataFile_LoadAsset(GuestAddr record, std::uint32_t asset_id);
bool DataFile_LoadNamed(GuestAddr record, const char* name);
GuestAddr DataFile_GetData(GuestAddr record);
std::uint32_t DataFile_GetSize(GuestAddr record);
// Frees the block (+0 = 0, +4 kept) and, when the flag's low 16 bits are
// positive, the record too. Null does nothing.
void DataFile_Delete(GuestAddr record, std::int32_t flag);
