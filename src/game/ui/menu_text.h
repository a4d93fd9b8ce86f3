#pragma once
// Texts the menus build on the host from numbers and the game's own texts,
// then hand to guest text items and strings.
#include <cstdint>
#include <string>

#include "guest/memory.h"

namespace ui {

// A number as "%d", widened character by character.
std::u16string Number(std::int64_t n);
// The guest UTF-16 text up to its terminator, at most `limit` characters;
// empty for 0.
std::u16string GuestText(GuestAddr text, std::size_t limit = 1024);
// Message n of the message table; empty when it has none.
std::u16string Message(std::int32_t n);
// The message's own guest text, 0 when it has none.
GuestAddr MessageText(std::int32_t n);
// Replaces the text of a GString / TextItem by `text`.
void AssignGString(GuestAddr string, const std::u16string& text);
void SetTextItem(GuestAddr item, const std::u16string& text);

}  // namespace ui
