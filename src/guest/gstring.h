#pragma once
// The game's text in guest memory: zero-terminated UTF-16 strings, the
// helpers over them, and GString, the game's reference-counted
// copy-on-write string. Counts are in characters (16-bit units).
#include <cstdint>

#include "guest/memory.h"

// ---- Plain strings ---------------------------------------------------------

// Index of the first 0 unit, at most 1023; -1 when none lies in the first
// 1024 units.
std::int32_t WStr_Length(GuestAddr text);
// Copies `source` with its terminator; returns 0.
std::int32_t WStr_Copy(GuestAddr destination, GuestAddr source);
// Appends `source` behind the text in `destination`; 0, or -1 with the
// destination unchanged when either text is empty or unterminated in its
// first 1024 units, or when the result and its terminator would not fit
// `capacity` (its low 16 bits, signed).
std::int32_t WStr_Append(GuestAddr destination, GuestAddr source, std::int32_t capacity);

// Guest tables of the image used by WStr_Format: 14 u16 font codes (digits 0
// to 9, then four punctuation marks) and the four ASCII characters those
// last four stand for.
inline constexpr GuestAddr kGuestFontCodeTable = 0x2D2090;
inline constexpr GuestAddr kGuestFontPunctuation = 0x2D20BA;

// Formats with printf rules (a host format, never a guest text) and writes
// the result as font codes: digits and the four punctuation marks map
// through the image's tables, every other byte is dropped. Returns the codes
// written, or -1 with the destination unchanged when `capacity` (low 16
// bits, signed) is above 1023 or the formatted text has `capacity` bytes or
// more.
std::int32_t WStr_Format(GuestAddr destination, std::int32_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- GString ---------------------------------------------------------------
//
// GString, 12 bytes: {u32 rep; u32 count (an i32 in its own heap block);
// u32 vtable 0x2EAF20}. Representation, 16 bytes: {u32 data; i32 capacity;
// u32 vtable 0x2EAF10; i32 length (counting a kept terminator)}. Strings
// that share a representation share its count.

inline constexpr GuestAddr kGStringVtable = 0x2EAF20;
inline constexpr GuestAddr kGStringRepVtable = 0x2EAF10;
inline constexpr std::uint32_t kGStringSize = 12;

inline GuestAddr GString_Rep(GuestAddr s) { return Guest_ReadU32(s); }
inline GuestAddr GString_CountWord(GuestAddr s) { return Guest_ReadU32(s + 4); }
inline GuestAddr GStringRep_Data(GuestAddr rep) { return Guest_ReadU32(rep); }
inline std::int32_t GStringRep_Capacity(GuestAddr rep) { return Guest_ReadI32(rep + 4); }
inline std::int32_t GStringRep_Length(GuestAddr rep) { return Guest_ReadI32(rep + 12); }

// An empty string with its own representation and a count of 1; rep = 0
// when the heap cannot supply them.
void GString_Init(GuestAddr s);
// Drops this string's reference (the last one frees buffer, representation
// and count); rep = 0 afterwards.
void GString_Release(GuestAddr s);
// Shares other's representation; nothing when they share one already.
void GString_Assign(GuestAddr s, GuestAddr other);
// Gives a shared string a private copy before a change. When the copy
// cannot be allocated the string stays shared.
void GString_Detach(GuestAddr s);
// Detaches and sets the length to n (the buffer policy of GStringRep_SetLength).
void GString_Resize(GuestAddr s, std::int32_t n);
// For n >= 0: detaches, sets the length to n + 1 and writes 0 at character
// n. When the buffer cannot grow the string keeps its old length and text.
void GString_SetLength(GuestAddr s, std::int32_t n);
// Address of character n, or of the buffer, after detaching (0 without one).
GuestAddr GString_At(GuestAddr s, std::int32_t n);
GuestAddr GString_Data(GuestAddr s);
// Replaces the text by the characters of [begin, end), which may lie in the
// string itself, and terminates it.
void GString_AssignRange(GuestAddr s, GuestAddr begin, GuestAddr end);

// The buffer policy: target = max(2n, 20) characters; a shrinking length
// replaces the buffer by one of target characters only when 2 x target fits
// the capacity, a growing one only when n exceeds it. The length becomes n.
// False, with buffer and length unchanged, when a needed buffer cannot be
// allocated or n is negative.
bool GStringRep_SetLength(GuestAddr rep, std::int32_t n);
