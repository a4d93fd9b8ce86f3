#include "files/game_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "guest/heap.h"

namespace {

// One slot per open ever made; slot 0 is never handed out, so that a handle
// whose word was never set finds nothing.
std::vector<std::vector<std::uint8_t>>& Slots() {
  static auto* slots = new std::vector<std::vector<std::uint8_t>>(1);
  return *slots;
}

// The file's bytes; an index outside the table (the word is guest data)
// reads as an empty file.
std::vector<std::uint8_t>* SlotOf(GuestAddr file) {
  if (file == 0) return nullptr;
  const std::uint32_t index = Guest_ReadU32(file + 4);
  auto& slots = Slots();
  return index < slots.size() ? &slots[index] : nullptr;
}

void Append(GuestAddr file, bool ok, std::vector<std::uint8_t>& bytes) {
  // A read that failed part way (an LZO1X fault) leaves a truncated file:
  // the game is given nothing rather than a file cut short.
  if (!ok) bytes.clear();
  auto& slots = Slots();
  slots.push_back(std::move(bytes));
  if (file != 0) Guest_WriteU32(file + 4, static_cast<std::uint32_t>(slots.size() - 1));
}

}  // namespace

GuestAddr GameFile_New() { return Guest_Addr(Guest_Alloc(kGameFileSize)); }

void GameFile_OpenAsset(GuestAddr file, std::uint32_t asset_id) {
  std::vector<std::uint8_t> bytes;
  const bool ok = Archive_ReadAsset(asset_id, bytes);
  if (!ok) std::fprintf(stderr, "[archive] asset %#x could not be read\n", asset_id);
  Append(file, ok, bytes);
}

void GameFile_OpenName(GuestAddr file, const char* name) {
  std::vector<std::uint8_t> bytes;
  const bool ok = name != nullptr && Archive_Read(name, bytes);
  if (!ok) std::fprintf(stderr, "[archive] %s could not be read\n", name != nullptr ? name : "a file without a name");
  Append(file, ok, bytes);
}

std::int32_t GameFile_Size(GuestAddr file) {
  const auto* slot = SlotOf(file);
  return slot == nullptr ? 0 : static_cast<std::int32_t>(slot->size());
}

std::int32_t GameFile_Read(GuestAddr file, GuestAddr destination, std::uint32_t n) {
  const auto* slot = SlotOf(file);
  if (slot == nullptr) return 0;
  const std::size_t count = std::min<std::size_t>(n, slot->size());
  if (count != 0) std::memcpy(Guest_Ptr(destination), slot->data(), count);
  return static_cast<std::int32_t>(count);
}

std::int32_t GameFile_ReadNamed(GuestAddr file, GuestAddr destination, std::uint32_t n) {
  return GameFile_Read(file, destination, n);
}

std::int32_t GameFile_IsBusy(GuestAddr /*file*/) { return 0; }

GuestAddr GameFile_LoadToGuest(GuestAddr file, std::uint32_t n) {
  if (n == 0) n = static_cast<std::uint32_t>(GameFile_Size(file));
  const GuestAddr block = Guest_Addr(Guest_Alloc(n));
  if (block != 0) GameFile_Read(file, block, n);
  return block;
}

void GameFile_Close(GuestAddr file) {
  if (auto* slot = SlotOf(file)) std::vector<std::uint8_t>().swap(*slot);
}

void GameFile_Delete(GuestAddr file) {
  GameFile_Close(file);
  Guest_Free(Guest_Ptr(file));
}

void GameFile_ResetForTest() { Slots().resize(1); }
