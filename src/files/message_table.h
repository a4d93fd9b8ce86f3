#pragma once
// The message table: every line of the game's message file (archive asset
// 70, UTF-16 with a byte-order mark) numbered from 0, so that code asks for
// a message by its number. Filled once at boot; its texts stay in the guest
// heap for the whole run.
#include <cstdint>
#include <map>

#include "guest/memory.h"

inline constexpr std::uint32_t kMessageFileAsset = 70;

struct MessageTable {
  std::map<std::int32_t, GuestAddr> messages;  // number -> zero-terminated UTF-16 text
  GuestAddr file = 0;                          // the GameFile while loading
};

// The singleton, created empty on first use and never destroyed.
MessageTable* MessageTable_Get();
// Reads asset 70 whole through a GameFile and parses it when it begins with
// the byte-order mark. A file that cannot be read leaves the table empty.
void MessageTable_Load(MessageTable* table);
// Parses `byte_count` bytes at `buffer` when it is not 0 and its first unit
// is 0xFEFF. Every CR ends a message (an LF after it is skipped); a "\n"
// escape becomes CR LF inside the message, rewritten in the buffer; text
// after the last CR is not a message.
void MessageTable_ParseIfBom(MessageTable* table, GuestAddr buffer, std::uint32_t byte_count);
// Message n's text, or 0 when there is none.
GuestAddr MessageTable_Find(const MessageTable* table, std::int32_t n);
