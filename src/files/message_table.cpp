/*
 * Builds the numbered message table once: MessageTable_Load reads asset 70 through a GameFile into
 * a temporary 64-byte-aligned guest block, and MessageTable_ParseIfBom copies each message into
 * its own zero-terminated guest block before the temporary block and the handle are freed. The map
 * therefore holds only addresses that outlive the file buffer, and MessageTable_Find reads them
 * with no further allocation.
 */
#include "files/message_table.h"

#include <cstring>

#include "files/game_file.h"
#include "guest/heap.h"

namespace {

// Values of single UTF-16 units as Guest_ReadU16 returns them.
constexpr std::uint16_t kBom = 0xFEFF, kCr = 0x000D, kLf = 0x000A, kBackslash = 0x005C, kLetterN = 0x006E;

}  // namespace

MessageTable* MessageTable_Get() {
  static auto* table = new MessageTable();
  return table;
}

void MessageTable_Load(MessageTable* table) {
  table->file = GameFile_New();
  if (table->file == 0) return;
  GameFile_OpenAsset(table->file, kMessageFileAsset);
  const std::int32_t size = GameFile_Size(table->file);
  // An empty or failed file gets no buffer: nothing is parsed, but the handle is still closed and
  // deleted.
  const GuestAddr buffer = size > 0 ? Guest_Addr(Host_Memalign(64, static_cast<std::uint32_t>(size))) : 0;
  if (buffer != 0) {
    GameFile_Read(table->file, buffer, static_cast<std::uint32_t>(size));
    MessageTable_ParseIfBom(table, buffer, static_cast<std::uint32_t>(size));
    Host_FreeAligned(Guest_Ptr(buffer));
  }
  GameFile_Close(table->file);
  GameFile_Delete(table->file);
  table->file = 0;
}

void MessageTable_ParseIfBom(MessageTable* table, GuestAddr buffer, std::uint32_t byte_count) {
  // A mark alone, or less, holds no message.
  if (buffer == 0 || byte_count <= 2 || Guest_ReadU16(buffer) != kBom) return;
  const GuestAddr first = buffer + 2;
  // E.g. byte_count 7: 5 bytes after the mark, so 2 units.
  const std::uint32_t units = (byte_count - 2) / 2;  // an odd last byte is no unit
  std::int32_t number = 0;
  std::uint32_t start = 0;
  auto at = [&](std::uint32_t i) { return first + 2 * i; };
  for (std::uint32_t i = 0; i < units; ++i) {
    const std::uint16_t u = Guest_ReadU16(at(i));
    // The rewritten CR is stepped over together with its LF, so it stays inside the message
    // instead of ending it.
    if (u == kBackslash && i + 1 < units && Guest_ReadU16(at(i + 1)) == kLetterN) {
      Guest_WriteU16(at(i), kCr);
      Guest_WriteU16(at(i + 1), kLf);
      ++i;  // both stay in the line
      continue;
    }
    if (u != kCr) continue;
    // Units from the message start up to the CR, not counting it.
    const std::uint32_t length = i - start;
    // A block the heap cannot supply loses this message, not the table.
    const GuestAddr text = Guest_Addr(Host_Memalign(4, 2 * (length + 1)));
    if (text != 0) {
      std::memcpy(Guest_Ptr(text), Guest_Ptr(at(start)), 2 * length);
      Guest_WriteU16(text + 2 * length, 0);
      // When the number is already in the map from an earlier parse, the text already stored is
      // kept and the new copy is freed.
      if (!table->messages.emplace(number, text).second) Host_FreeAligned(Guest_Ptr(text));
    }
    // The number advances even when the block could not be had, so later messages keep their
    // numbers.
    ++number;
    // An LF right after the ending CR is skipped, and the next message starts after it.
    if (i + 1 < units && Guest_ReadU16(at(i + 1)) == kLf) ++i;
    start = i + 1;
  }
}

GuestAddr MessageTable_Find(const MessageTable* table, std::int32_t n) {
  const auto it = table->messages.find(n);
  return it == table->messages.end() ? 0 : it->second;
}
