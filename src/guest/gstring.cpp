/*
 * Helpers for zero-terminated UTF-16 texts in guest memory, and a copy-on-write string, GString,
 * kept in guest memory. A GString is three words: rep at +0, a pointer to a shared reference count
 * at +4 and a vtable at +8. A rep is 16 bytes: data buffer at +0, capacity in units at +4, vtable
 * at +8 and length at +12. GString_Assign shares the other string's rep and raises its count, and
 * GString_Release lowers the count and frees on reaching zero. Every function that writes or hands
 * out the data calls GString_Detach first, so a shared rep is copied before it is changed.
 */
#include "guest/gstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "guest/heap.h"

namespace {

// WStr_Length gives up after this many units and returns -1 for a text that has no terminator
// within them.
constexpr std::int32_t kScanLimit = 1024;

std::uint16_t Unit(GuestAddr text, std::int32_t i) { return Guest_ReadU16(text + 2 * static_cast<GuestAddr>(i)); }

// Capacities travel as the game's 16-bit counts.
std::int32_t Capacity16(std::int32_t capacity) { return static_cast<std::int16_t>(capacity & 0xFFFF); }

}  // namespace

std::int32_t WStr_Length(GuestAddr text) {
  for (std::int32_t i = 0; i < kScanLimit; ++i)
    if (Unit(text, i) == 0) return i;
  return -1;
}

// Copies every unit up to and including the terminator, with no capacity check, and always returns
// 0.
std::int32_t WStr_Copy(GuestAddr destination, GuestAddr source) {
  for (GuestAddr i = 0;; i += 2) {
    const std::uint16_t u = Guest_ReadU16(source + i);
    Guest_WriteU16(destination + i, u);
    if (u == 0) return 0;
  }
}

std::int32_t WStr_Append(GuestAddr destination, GuestAddr source, std::int32_t capacity) {
  const std::int32_t dl = WStr_Length(destination), sl = WStr_Length(source);
  // Returns -1 when either text is empty or unterminated (length 0 or -1), or when both texts plus
  // a terminator exceed the capacity. Only the capacity's low 16 bits count. With lengths 3 and 4,
  // capacity 8 fits (3 + 4 + 1) and 7 does not.
  if (dl <= 0 || sl <= 0 || dl + sl + 1 > Capacity16(capacity)) return -1;
  std::memmove(Guest_Ptr(destination + 2 * static_cast<GuestAddr>(dl)), Guest_Ptr(source),
               2 * static_cast<std::size_t>(sl));
  Guest_WriteU16(destination + 2 * static_cast<GuestAddr>(dl + sl), 0);
  return 0;
}

std::int32_t WStr_Format(GuestAddr destination, std::int32_t capacity, const char* format, ...) {
  const std::int32_t cap = Capacity16(capacity);
  // The formatted text must fit the 1024-byte local buffer below.
  if (cap > 1023) return -1;
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Refusing n >= cap leaves room for the terminator, since at most n units are written.
  if (n < 0 || n >= cap) return -1;

  std::int32_t written = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    std::int32_t index = -1;
    if (c >= '0' && c <= '9') {
      index = c - '0';
    } else {
      // Characters other than digits map to font indexes 10..13 only when they equal one of the
      // four punctuation bytes in the guest table. A zero byte never matches.
      for (std::int32_t k = 0; k < 4; ++k)
        if (c != 0 && static_cast<std::uint8_t>(c) == Guest_ReadU8(kGuestFontPunctuation + static_cast<GuestAddr>(k)))
          index = 10 + k;
    }
    // Characters that are not in the table are dropped. A five-character text with one such
    // character writes 4 units and returns 4.
    if (index < 0) continue;
    Guest_WriteU16(destination + 2 * static_cast<GuestAddr>(written++),
                   Guest_ReadU16(kGuestFontCodeTable + 2 * static_cast<GuestAddr>(index)));
  }
  Guest_WriteU16(destination + 2 * static_cast<GuestAddr>(written), 0);
  return written;
}

// ---- GString ---------------------------------------------------------------

namespace {

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
void Free(GuestAddr a) { Host_Free(Guest_Ptr(a)); }
void FreeBuffer(GuestAddr a) { Host_FreeAligned(Guest_Ptr(a)); }

// A fresh representation {0, 0, vtable, 0}, or 0.
GuestAddr NewRep() {
  const GuestAddr rep = Alloc(16);
  if (rep != 0) Guest_WriteU32(rep + 8, kGStringRepVtable);
  return rep;
}

// A fresh count block holding 1, or 0.
GuestAddr NewCount() {
  const GuestAddr count = Alloc(4);
  if (count != 0) Guest_WriteI32(count, 1);
  return count;
}

// The data buffer came from Host_Memalign, so it goes back through the aligned free. The rep and
// the count block use the plain free.
void FreeRep(GuestAddr rep) {
  if (GStringRep_Data(rep) != 0) FreeBuffer(GStringRep_Data(rep));
  Guest_WriteU32(rep + 8, kGStringRepVtable);
  Free(rep);
}

// A string with no count block counts as unshared.
bool Shared(GuestAddr s) {
  const GuestAddr count = GString_CountWord(s);
  return count != 0 && Guest_ReadI32(count) != 1;
}

}  // namespace

// Capacity is in units, and a new buffer holds max(2n, 20) units. From capacity 0, n = 5 gives 20
// units. Then n = 30 exceeds 20, so a 60-unit buffer is made and the old 20 units are copied.
bool GStringRep_SetLength(GuestAddr rep, std::int32_t n) {
  if (n < 0) return false;
  const std::int32_t length = GStringRep_Length(rep), capacity = GStringRep_Capacity(rep);
  const std::int64_t target = std::max<std::int64_t>(2 * static_cast<std::int64_t>(n), 20);
  // A shrink replaces the buffer only when the new size is at most half the capacity. From length
  // 30 and capacity 60, n = 5 gives target 20, and 40 <= 60, so a 20-unit buffer is used.
  const bool replace = n < length ? 2 * target <= capacity : n > capacity;
  if (replace) {
    const GuestAddr buffer = 2 * target > UINT32_MAX ? 0 : Guest_Addr(Host_Memalign(16, static_cast<std::uint32_t>(2 * target)));
    // Without a new buffer a growing string keeps its length: the old
    // buffer cannot hold n characters. A shrinking one simply stays put.
    if (buffer == 0) {
      if (n > capacity) return false;
    } else {
      const GuestAddr old = GStringRep_Data(rep);
      if (old != 0) {
        const std::int64_t keep = std::clamp<std::int64_t>(capacity, 0, target);
        std::memcpy(Guest_Ptr(buffer), Guest_Ptr(old), 2 * static_cast<std::size_t>(keep));
        FreeBuffer(old);
      }
      Guest_WriteU32(rep, buffer);
      Guest_WriteI32(rep + 4, static_cast<std::int32_t>(target));
    }
  }
  // The length is stored even when a shrink keeps the old buffer.
  Guest_WriteI32(rep + 12, n);
  return true;
}

void GString_Init(GuestAddr s) {
  Guest_WriteU32(s + 8, kGStringVtable);
  Guest_WriteU32(s, 0);
  Guest_WriteU32(s + 4, 0);
  const GuestAddr rep = NewRep();
  if (rep == 0) return;
  const GuestAddr count = NewCount();
  // On a failed allocation both words stay 0. Every other function treats rep 0 as a string with
  // no storage and returns early.
  if (count == 0) {
    Free(rep);
    return;
  }
  Guest_WriteU32(s, rep);
  Guest_WriteU32(s + 4, count);
}

void GString_Release(GuestAddr s) {
  const GuestAddr rep = GString_Rep(s);
  if (rep == 0) return;
  const GuestAddr count = GString_CountWord(s);
  std::int32_t left = 0;
  // Without a count block the string is taken as the sole owner, so its rep is freed.
  if (count != 0) {
    left = Guest_ReadI32(count) - 1;
    Guest_WriteI32(count, left);
  }
  if (left <= 0) {
    FreeRep(rep);
    if (count != 0) Free(count);
  }
  Guest_WriteU32(s, 0);
  Guest_WriteU32(s + 4, 0);
}

void GString_Assign(GuestAddr s, GuestAddr other) {
  // A shared rep is left as it is, which also keeps the release below from freeing the rep that is
  // about to be shared.
  if (GString_Rep(s) == GString_Rep(other)) return;
  GString_Release(s);
  const GuestAddr rep = GString_Rep(other), count = GString_CountWord(other);
  if (rep == 0) return;
  if (count != 0) Guest_WriteI32(count, Guest_ReadI32(count) + 1);
  Guest_WriteU32(s, rep);
  Guest_WriteU32(s + 4, count);
}

void GString_Detach(GuestAddr s) {
  const GuestAddr old = GString_Rep(s);
  if (old == 0 || !Shared(s)) return;
  // Everything is allocated before anything changes, so a full heap leaves
  // the string shared rather than half copied.
  const GuestAddr rep = NewRep();
  if (rep == 0) return;
  const std::int32_t length = std::max(GStringRep_Length(old), 0);
  const GuestAddr count = NewCount();
  if (count == 0 || !GStringRep_SetLength(rep, length)) {
    if (count != 0) Free(count);
    FreeRep(rep);
    return;
  }
  // The copy is bounded by both capacities as well as by the length.
  const std::int32_t copy = std::min({length, GStringRep_Capacity(rep), GStringRep_Capacity(old)});
  if (copy > 0 && GStringRep_Data(old) != 0)
    std::memcpy(Guest_Ptr(GStringRep_Data(rep)), Guest_Ptr(GStringRep_Data(old)), 2 * static_cast<std::size_t>(copy));
  // This string's share of the old rep is dropped only after its contents have been copied.
  GString_Release(s);
  Guest_WriteU32(s, rep);
  Guest_WriteU32(s + 4, count);
}

// Sets the length to exactly n, with no terminator. GString_SetLength instead stores n + 1 and
// writes a 0 unit at index n.
void GString_Resize(GuestAddr s, std::int32_t n) {
  GString_Detach(s);
  if (GString_Rep(s) != 0) GStringRep_SetLength(GString_Rep(s), n);
}

void GString_SetLength(GuestAddr s, std::int32_t n) {
  if (n < 0) return;
  GString_Detach(s);
  const GuestAddr rep = GString_Rep(s);
  if (rep == 0 || !GStringRep_SetLength(rep, n + 1) || GStringRep_Data(rep) == 0) return;
  Guest_WriteU16(GStringRep_Data(rep) + 2 * static_cast<GuestAddr>(n), 0);
}

// The index is not checked. Because GString_Data detaches, the returned address can be written
// without affecting other holders of the rep.
GuestAddr GString_At(GuestAddr s, std::int32_t n) {
  const GuestAddr data = GString_Data(s);
  return data == 0 ? 0 : data + 2 * static_cast<GuestAddr>(n);
}

GuestAddr GString_Data(GuestAddr s) {
  GString_Detach(s);
  const GuestAddr rep = GString_Rep(s);
  return rep == 0 ? 0 : GStringRep_Data(rep);
}

void GString_AssignRange(GuestAddr s, GuestAddr begin, GuestAddr end) {
  // Counts whole units, and an end at or before begin gives an empty string.
  const std::int32_t count = end > begin ? static_cast<std::int32_t>((end - begin) / 2) : 0;
  // The range may lie in this string's own buffer, which the resize can free.
  // The copy's storage is kept: texts set in play allocate nothing on the host.
  static thread_local std::vector<std::uint16_t> text;
  text.resize(static_cast<std::size_t>(count));
  if (count > 0) std::memcpy(text.data(), Guest_Ptr(begin), 2 * text.size());
  GString_Detach(s);
  const GuestAddr rep = GString_Rep(s);
  // The stored length includes the terminator, as in GString_SetLength.
  if (rep == 0 || !GStringRep_SetLength(rep, count + 1) || GStringRep_Data(rep) == 0) return;
  const GuestAddr data = GStringRep_Data(rep);
  if (count > 0) std::memcpy(Guest_Ptr(data), text.data(), 2 * text.size());
  Guest_WriteU16(data + 2 * static_cast<GuestAddr>(count), 0);
}
