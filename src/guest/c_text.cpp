/*
 * Copies guest text byte by byte, stopping at the zero byte, at `limit`, or where guest memory
 * ends.
 */
#include "guest/c_text.h"

std::string GuestText_Read(GuestAddr at, std::size_t limit) {
  std::string s;
  if (at == 0) return s;
  for (std::size_t i = 0; i < limit && Guest_InRange(at + static_cast<GuestAddr>(i), 1); ++i) {
    const char c = static_cast<char>(Guest_ReadU8(at + static_cast<GuestAddr>(i)));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}
