#pragma once
// UTF-16 texts in guest memory for tests.
#include <cstdint>
#include <string>

#include "guest/memory.h"

namespace qmr::test {

// Writes `text` and a terminating 0 unit at `at`; returns `at`.
inline GuestAddr PutGuestText(GuestAddr at, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) Guest_WriteU16(at + 2 * static_cast<GuestAddr>(i), text[i]);
  Guest_WriteU16(at + 2 * static_cast<GuestAddr>(text.size()), 0);
  return at;
}

// The units from `at` up to the first 0 (at most `limit` of them).
inline std::u16string GuestText(GuestAddr at, std::size_t limit = 4096) {
  std::u16string s;
  for (std::size_t i = 0; i < limit; ++i) {
    const std::uint16_t u = Guest_ReadU16(at + 2 * static_cast<GuestAddr>(i));
    if (u == 0) break;
    s.push_back(static_cast<char16_t>(u));
  }
  return s;
}

}  // namespace qmr::test
