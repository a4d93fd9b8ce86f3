// Parses an arbitrary message file into a fresh table and reads every message
// back: every text must be terminated inside its own heap block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/message_table.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size > 1 << 20) return 0;
  Guest_StartHeap();
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(size)));
  if (buffer == 0) std::abort();
  if (size != 0) std::memcpy(Guest_Ptr(buffer), data, size);
  MessageTable table;
  MessageTable_ParseIfBom(&table, buffer, static_cast<std::uint32_t>(size));
  for (const auto& [n, text] : table.messages) {
    if (MessageTable_Find(&table, n) != text) std::abort();
    const std::uint32_t block = Guest_ReadU32(text - 16);
    GuestAddr p = text;
    while (Guest_ReadU16(p) != 0) p += 2;
    if (p + 2 > text + block) std::abort();
  }
  return 0;
}
