#pragma once
// GameFile: the game library's file handle, a 12-byte guest object whose +4
// word indexes a host table of whole-file buffers. Every open reads the whole
// file from the archive at once, so nothing is ever still loading.
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kGameFileSize = 12;

// A new zero-filled handle, 0 when the heap is full. Its slot word 0 names
// the table's first slot, which is kept empty: a handle never opened reads
// as an empty file.
GuestAddr GameFile_New();
// Reads the file (by asset id or by name) and appends its bytes as a new
// slot whose index goes to +4. A failed read prints "[archive] asset %#x
// could not be read" or "[archive] %s could not be read" on standard error
// and still takes a slot, empty.
void GameFile_OpenAsset(GuestAddr file, std::uint32_t asset_id);
void GameFile_OpenName(GuestAddr file, const char* name);
// The slot's byte count; 0 for a closed, never opened or unknown slot.
std::int32_t GameFile_Size(GuestAddr file);
// Copies min(n, size) bytes from the file's start to `destination`; returns
// the count copied.
std::int32_t GameFile_Read(GuestAddr file, GuestAddr destination, std::uint32_t n);
std::int32_t GameFile_ReadNamed(GuestAddr file, GuestAddr destination, std::uint32_t n);
// Always 0: reads are done when the open returns.
std::int32_t GameFile_IsBusy(GuestAddr file);
// A zero-filled guest block of n bytes (the file's size when n is 0) holding
// the file's first min(n, size) bytes; 0 when the heap cannot supply it.
GuestAddr GameFile_LoadToGuest(GuestAddr file, std::uint32_t n);
// Frees the slot's bytes; the slot stays, empty.
void GameFile_Close(GuestAddr file);
// Closes and frees the handle itself.
void GameFile_Delete(GuestAddr file);
// Empties the slot table back to its first slot, freeing every file's bytes
// (tests and fuzz targets that start a new guest heap, where the handles
// naming the slots are gone too).
void GameFile_ResetForTest();
