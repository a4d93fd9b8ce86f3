/*
 * Moves menu text between host UTF-16 strings and guest memory. Numbers and message-table entries
 * become host strings, and a host string is copied into a temporary guest block that is handed to
 * GString_AssignRange or TextItem_SetText and then freed.
 */
#include "game/ui/menu_text.h"

#include <cstdio>
#include <cstring>

#include "files/message_table.h"
#include "game/ui/text_item.h"
#include "guest/gstring.h"
#include "guest/heap.h"

namespace ui {

namespace {

// The text in a zero-terminated guest block of its own; 0 when the heap is full.
GuestAddr ToGuest(const std::u16string& text) {
  // Two bytes per char16_t plus two spare bytes past the text, so "abc" asks for 8 bytes.
  const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * text.size() + 2)));
  // An empty text copies nothing, but the block is still allocated, so callers still get a
  // non-zero address.
  if (block != 0 && !text.empty()) std::memcpy(Guest_Ptr(block), text.data(), 2 * text.size());
  return block;
}

}  // namespace

std::u16string Number(std::int64_t n) {
  char digits[24];
  // Twenty-four bytes hold the widest int64 text, "-9223372036854775808" (20 characters) plus the
  // terminator. Digits and '-' are ASCII, so widening each byte gives the same characters.
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
  std::u16string out;
  for (const char* c = digits; *c != 0; ++c) out.push_back(static_cast<char16_t>(*c));
  return out;
}

std::u16string GuestText(GuestAddr text, std::size_t limit) {
  std::u16string out;
  if (text == 0) return out;
  for (std::size_t k = 0; k < limit; ++k) {
    const GuestAddr at = text + 2 * static_cast<GuestAddr>(k);
    // Stops at the end of readable guest memory as well as at the terminator or the limit, so an
    // unterminated text yields what could be read.
    if (!Guest_InRange(at, 2)) break;
    const std::uint16_t c = Guest_ReadU16(at);
    if (c == 0) break;
    out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

GuestAddr MessageText(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }

std::u16string Message(std::int32_t n) { return GuestText(MessageText(n)); }

void AssignGString(GuestAddr string, const std::u16string& text) {
  const GuestAddr block = ToGuest(text);
  // When the heap is full, the string keeps its old text.
  if (block == 0) return;
  // The end is exclusive and excludes the terminator, so "abc" passes [block, block+6).
  GString_AssignRange(string, block, block + 2 * static_cast<GuestAddr>(text.size()));
  Guest_Free(Guest_Ptr(block));
}

void SetTextItem(GuestAddr item, const std::u16string& text) {
  const GuestAddr block = ToGuest(text);
  if (block == 0) return;
  TextItem_SetText(item, block);
  Guest_Free(Guest_Ptr(block));
}

}  // namespace ui
