/*
 * Reads a layout file in two stages kept in the object's fields: Load replaces the held DataFile
 * record, and ParamFile_Poll, called until it returns 0, copies the record's data into the loaded
 * fields. When that data begins with 'T', ParamFile_ParseText turns its tokens into 32-bit values
 * held in the object's own value array and points the result fields at that array; otherwise the
 * result fields point straight at the file's bytes. ParamFile_TakeWord then consumes the result
 * stream four bytes at a time. ParamFile_SetData skips the record and takes an image that is
 * already in memory.
 */
#include "files/param_file.h"

#include <clocale>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <locale.h>

#include "files/object_fields.h"
#include "files/text_file.h"

using namespace param_file;
using namespace file_object;

namespace {

// Longest token; a longer run of non-blank bytes is cut into tokens of this size, each judged on
// its own.
constexpr std::uint32_t kMaxToken = 127;
// Byte 0xFF ends the text scan even when bytes remain.
constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kEnd = 0xFF;

// Tab, LF, vertical tab, form feed, CR and space.
bool IsBlank(std::uint8_t c) { return (c >= 9 && c <= 13) || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Sign and decimal digits up to the first byte that is not one, wrapping in
// 32 bits as the game's conversion does; no digits give 0.
std::uint32_t DecimalInt(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  // One sign at most; e.g. "-12x" gives 0u - 12, 0xFFFFFFF4, and "--1" gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::uint32_t v = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
  return negative ? 0u - v : v;
}

// The C library's conversion in the "C" locale, whatever the user's locale
// says the decimal point is.
float CFloat(std::string_view s) {
  // Made once; strtof_l with it reads "1.5" the same under any user locale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[kMaxToken + 1];
  // The view has no terminator, so at most 127 bytes are copied into a terminated buffer.
  const std::size_t n = s.size() < kMaxToken ? s.size() : kMaxToken;
  std::memcpy(text, s.data(), n);
  text[n] = '\0';
  return strtof_l(text, nullptr, c_locale);
}

// Color[r,g,b,a]: four non-empty fields, the last closed by ']'.
bool ColorValue(std::string_view token, std::uint32_t* out) {
  std::uint32_t field[4];
  // Pos 6 is where the fields start, just after "Color[".
  std::size_t pos = 6;  // after "Color["
  for (int k = 0; k < 4; ++k) {
    // E.g. "Color[255,128,0,200]" gives fields 255, 128, 0, 200 and the word 0xC80080FF; alpha
    // needs no mask because the shift by 24 drops its high bits.
    const std::size_t end = token.find(k < 3 ? ',' : ']', pos);
    // An empty field such as "Color[,1,2,3]" or a missing ']' rejects the token.
    if (end == std::string_view::npos || end == pos) return false;
    field[k] = DecimalInt(token.substr(pos, end - pos));
    pos = end + 1;
  }
  *out = (field[0] & 0xFF) | (field[1] & 0xFF) << 8 | (field[2] & 0xFF) << 16 | field[3] << 24;
  return true;
}

bool TokenValue(std::string_view token, std::uint32_t* out) {
  // The scan never passes an empty token, so token[0] exists.
  const char c = token[0];
  if (c == '+' || c == '-' || IsDigit(c)) {
    // Any '.' makes the token a float stored as its bits, e.g. "1.5"; "12" is stored as 12. A
    // token that starts with '.', such as ".5", is not a number here.
    if (token.find('.') == std::string_view::npos) {
      *out = DecimalInt(token);
    } else {
      const float f = CFloat(token);
      std::memcpy(out, &f, 4);
    }
    return true;
  }
  if (token == "BLEND_ON" || token == "BLEND_OFF") {
    *out = token == "BLEND_ON" ? 1 : 0;
    return true;
  }
  // Every other token yields no value and is dropped.
  return token.starts_with("Color[") && ColorValue(token, out);
}

// Puts the values into the object's value array, whose block is reused when
// it is big enough and otherwise grown as the array grows (doubling).
void StoreValues(void* obj, const std::vector<std::uint32_t>& values) {
  // The value array is three words: capacity at +0, count at +4, block address at +8.
  const std::int32_t capacity = I32(obj, kValues);
  GuestAddr data = U32(obj, kValues + 8);
  std::uint64_t n = values.size();
  if (capacity < 0 || static_cast<std::uint64_t>(capacity) < n) {
    // E.g. capacity 0 and 5 values: 1, 2, 4, 8, so a 32-byte block.
    std::uint64_t grown = capacity <= 0 ? 1 : static_cast<std::uint64_t>(capacity);
    while (grown < n) grown *= 2;
    // A byte count beyond 32 bits is treated as a block the heap cannot supply.
    const GuestAddr block = grown * 4 > UINT32_MAX ? 0 : Guest_Addr(Host_Malloc(static_cast<std::uint32_t>(grown * 4)));
    if (block != 0) {
      // The old block is freed only once the new one is in hand; its contents are not copied
      // because every value is written afresh below.
      if (data != 0) Host_Free(Guest_Ptr(data));
      data = block;
      Set(obj, kValues, static_cast<std::uint32_t>(grown));
      Set(obj, kValues + 8, data);
    } else {
      // Values the heap has no room for are lost, as pushes that fail are.
      n = capacity < 0 ? 0 : static_cast<std::uint64_t>(capacity);
    }
  }
  if (data != 0 && n != 0) std::memcpy(Guest_Ptr(data), values.data(), n * 4);
  // The count word records the values actually kept.
  Set(obj, kValues + 4, static_cast<std::uint32_t>(n));
}

bool Load(void* obj, bool (*load)(GuestAddr, const void*), const void* what) {
  // Clearing the loaded fields makes the next poll take the new record's data.
  Clear(obj, kLoaded, kLoadedLeft + 4);
  const GuestAddr record = ReplaceRecord(obj, kRecord);
  // False when the record could not be allocated or loaded.
  return record != 0 && load(record, what);
}

}  // namespace

// Zero-fills the whole object and then sets three table words; every other field starts at 0.
void* ParamFile_Ctor(void* obj) {
  Clear(obj, 0, kParamFileSize);
  Set(obj, 16, kParamFileVtable);
  Set(obj, 36, kTextFileVtable);
  Set(obj, 60, kParamFileVtable);
  return obj;
}

void* ParamFile_Dtor(void* obj, std::int16_t flag) {
  if (obj == nullptr) return nullptr;
  // The value block is freed before the loaded fields and the record are released.
  const GuestAddr values = U32(obj, kValues + 8);
  if (values != 0) Host_Free(Guest_Ptr(values));
  Clear(obj, kLoaded, kLoadedLeft + 4);
  const GuestAddr record = U32(obj, kRecord);
  if (record != 0) {
    DataFile_Delete(record, 1);
    Set(obj, kRecord, 0);
  }
  // Only a positive flag frees obj itself; otherwise its storage stays with the caller.
  if (flag > 0) Host_Free(obj);
  return obj;
}

bool ParamFile_LoadAsset(void* obj, std::uint32_t asset_id) {
  return Load(
      obj, [](GuestAddr r, const void* id) { return DataFile_LoadAsset(r, *static_cast<const std::uint32_t*>(id)); },
      &asset_id);
}

bool ParamFile_LoadNamed(void* obj, const char* name) {
  return Load(
      obj, [](GuestAddr r, const void* n) { return DataFile_LoadNamed(r, static_cast<const char*>(n)); }, name);
}

std::int32_t ParamFile_Poll(void* obj) {
  const GuestAddr record = U32(obj, kRecord);
  // The record's data is copied into the loaded fields once; later polls skip this.
  if (record != 0 && U32(obj, kLoaded) == 0) {
    const GuestAddr data = DataFile_GetData(record);
    // A record with no data yet means still loading: 1, with the result fields untouched.
    if (data == 0) return 1;
    const std::int32_t size = static_cast<std::int32_t>(DataFile_GetSize(record));
    if (size >= 0) {
      Set(obj, kLoaded, data);
      Set(obj, kLoadedCursor, data);
      Set(obj, kLoadedSize, static_cast<std::uint32_t>(size));
      Set(obj, kLoadedLeft, static_cast<std::uint32_t>(size));
    }
  }
  const GuestAddr data = U32(obj, kLoadedCursor);
  const std::int32_t size = I32(obj, kLoadedLeft);
  // Each call that gets here parses again from the loaded data, so a poll after words were taken
  // puts the result cursor back at the start; the text cursor starts after the 'T'.
  if (size > 0 && data != 0 && Guest_ReadU8(data) == 'T') {
    Set(obj, kTextStart, data);
    Set(obj, kTextCursor, data + 1);
    Set(obj, kTextLength, static_cast<std::uint32_t>(size));
    Set(obj, kTextLeft, static_cast<std::uint32_t>(size - 1));
    ParamFile_ParseText(obj);
  } else if (data != 0 && size >= 0) {
    Set(obj, kResult, data);
    Set(obj, kResultCursor, data);
    Set(obj, kResultSize, static_cast<std::uint32_t>(size));
    Set(obj, kResultLeft, static_cast<std::uint32_t>(size));
  }
  return 0;
}

void ParamFile_SetData(void* obj, GuestAddr bytes, std::int32_t n) {
  // The image stays where it is: the text or result fields point into it, and no record is
  // involved.
  if (n >= 1 && bytes != 0 && Guest_ReadU8(bytes) == 'T') {
    Set(obj, kTextStart, bytes + 1);
    Set(obj, kTextCursor, bytes + 1);
    Set(obj, kTextLength, static_cast<std::uint32_t>(n - 1));
    Set(obj, kTextLeft, static_cast<std::uint32_t>(n - 1));
    ParamFile_ParseText(obj);
  } else if (n >= 0) {
    Set(obj, kResult, bytes);
    Set(obj, kResultCursor, bytes);
    Set(obj, kResultSize, static_cast<std::uint32_t>(n));
    Set(obj, kResultLeft, static_cast<std::uint32_t>(n));
  }
}

// Takes a guest address, unlike the other calls, and reads the object through guest memory.
bool ParamFile_TakeWord(GuestAddr file, std::uint32_t* out) {
  if (file == 0) return false;
  const std::int32_t left = Guest_ReadI32(file + kResultLeft);
  const GuestAddr cursor = Guest_ReadU32(file + kResultCursor);
  // Fails, with nothing moved, when fewer than 4 bytes remain or the cursor's 4 bytes are outside
  // guest memory.
  if (left < 4 || !Guest_InRange(cursor, 4)) return false;
  *out = Guest_ReadU32(cursor);
  Guest_WriteU32(file + kResultCursor, cursor + 4);
  Guest_WriteI32(file + kResultLeft, left - 4);
  return true;
}

void ParamFile_ParseText(void* obj) {
  std::vector<std::uint32_t> values;
  GuestAddr cursor = U32(obj, kTextCursor);
  std::int32_t left = I32(obj, kTextLeft);
  bool line_comment = false, block_comment = false;
  // Cursor and bytes left always move together.
  auto skip = [&](std::int32_t n) {
    cursor += static_cast<std::uint32_t>(n);
    left -= n;
  };
  while (left > 0) {
    const std::uint8_t p = Guest_ReadU8(cursor);
    // The byte after the last one is never read: the text need not end in 0.
    const std::uint8_t q = left > 1 ? Guest_ReadU8(cursor + 1) : 0;
    if (p == kEnd) break;
    // CR LF ends a line comment; inside a block comment it is stepped over and the comment goes
    // on. A lone CR is blank.
    if (p == kCr && q == kLf) {
      skip(2);
      line_comment = false;
    } else if (line_comment) {
      skip(1);
    } else if (block_comment) {
      skip(1);
      // Only the '*' is stepped over here; the closing '/' is read on the next pass as an ordinary
      // byte.
      if (p == '*' && q == '/') block_comment = false;
    } else if (p == '/' && (q == '*' || q == '/')) {
      (q == '*' ? block_comment : line_comment) = true;
    } else if (IsBlank(p)) {
      skip(1);
    } else if (p == 0) {
      // A zero byte can start no token; stepping over it keeps the scan moving.
      skip(1);
    } else {
      // Comment marks do not end a token: "5//x" is one token, read as 5.
      char token[kMaxToken];
      std::uint32_t n = 0;
      while (n < kMaxToken && static_cast<std::int32_t>(n) < left) {
        const std::uint8_t c = Guest_ReadU8(cursor + n);
        if (c == 0 || IsBlank(c)) break;
        token[n++] = static_cast<char>(c);
      }
      skip(static_cast<std::int32_t>(n));
      std::uint32_t value;
      // A token no rule accepts adds no value.
      if (TokenValue(std::string_view(token, n), &value)) values.push_back(value);
    }
  }
  // The text fields are left where the scan stopped, past an end byte's bytes when one cut it
  // short.
  Set(obj, kTextCursor, cursor);
  Set(obj, kTextLeft, static_cast<std::uint32_t>(left));
  StoreValues(obj, values);
  const GuestAddr data = U32(obj, kValues + 8);
  const std::int64_t bytes = static_cast<std::int64_t>(U32(obj, kValues + 4)) * 4;
  // With no value block at all, the result fields keep what they held.
  if (data != 0 && bytes <= INT32_MAX) {
    Set(obj, kResult, data);
    Set(obj, kResultCursor, data);
    Set(obj, kResultSize, static_cast<std::uint32_t>(bytes));
    Set(obj, kResultLeft, static_cast<std::uint32_t>(bytes));
  }
}
