/*
 * Keeps four technique tables, the technique file list and at most one pending DataFile record in
 * host memory, all inside the single State returned by S(). Loading takes two calls.
 * Tech_RequestLoad resets a slot's table, records the file index and starts reading the named file
 * into the pending record. Tech_FinishLoad waits until that record has data, then hands the bytes
 * to Tech_ParseInto and drops the record. A request made while another file is pending answers 3.
 * Tech_BuildText and Tech_ShowLearnNotice combine a loaded table with a sword's per-technique flag
 * bytes to compose a UTF-16 text, which is copied into a guest buffer reused across calls.
 */
#include "game/chara/technique.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "files/archive.h"
#include "files/data_file.h"
#include "files/message_table.h"
#include "game/chara/item_db.h"
#include "game/ui/hud.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"

namespace {

constexpr std::uint32_t kObjectSize = 16;
// Holds 512 UTF-16 units at 2 bytes each: up to kTextMax (511) characters plus the terminating 0
// written by Tech_BuildText.
constexpr std::uint32_t kTextBytes = 1024;
constexpr std::size_t kTextMax = 511;
// Slot 4 maps to tables[0]; slots 0..2 map to tables[1..3] (see Table).
constexpr std::int32_t kCommonSlot = 4;
constexpr std::int32_t kMsgAlone = 376, kMsgFrom = 377, kMsgUnlock = 378;
constexpr std::int32_t kLearnSound = 39;

// One instance lives in S(); as a function-local static it is built on first use. text and
// text_kind hold the last built text; text_buffer is the guest copy, allocated once and then
// reused.
struct State {
  std::array<TechTable, 4> tables;  // 0 the common table, 1..3 slots 0..2
  std::vector<std::string> files;
  GuestAddr pending = 0;  // DataFile record of the file waiting to be parsed
  std::u16string text;
  std::int32_t text_kind = 0;
  GuestAddr text_buffer = 0;
};

State& S() {
  static State s;
  return s;
}

void FreeAddr(GuestAddr a) {
  if (a != 0) Guest_Free(Guest_Ptr(a));
}

// Table does not check the slot: 3, 4 and any other value outside 0..2 land on the common table,
// so callers run GoodSlot first when a bad slot must be refused.
bool GoodSlot(std::int32_t slot) { return (slot >= 0 && slot <= 2) || slot == kCommonSlot; }
TechTable& Table(std::int32_t slot) { return S().tables[slot >= 0 && slot <= 2 ? slot + 1 : 0]; }

// Each record's guest name block is freed before the map is cleared. The table's file index is
// kept; Reset clears it as well.
void ClearContents(TechTable& t) {
  for (auto& [number, record] : t.techniques) FreeAddr(record.name);
  t.techniques.clear();
  t.families.clear();
  t.links.clear();
  t.groups.clear();
  t.state = 0;
  t.columns = 0;
  t.rows = 0;
}

void Reset(TechTable& t) {
  ClearContents(t);
  t.file = -1;
}

// Clearing pending is what lets Tech_RequestLoad start another file.
void DropPending() {
  DataFile_Delete(S().pending, 1);
  S().pending = 0;
}

// The object's address lives in the guest word kTechOwnerWord. A block is allocated only while
// that word is 0, so repeated calls return the same object.
GuestAddr MakeObject() {
  GuestAddr obj = Guest_ReadU32(kTechOwnerWord);
  if (obj == 0) {
    obj = Guest_Addr(Guest_Alloc(kObjectSize));
    Guest_WriteU32(kTechOwnerWord, obj);
  }
  return obj;
}

// Words of a technique file; reads past the end give 0.
struct Words {
  const std::uint8_t* data;
  std::size_t count;  // whole words
  std::size_t pos = 0;
  bool AtEnd() const { return pos >= count; }
  std::int16_t Next() {
    if (pos >= count) {
      pos = count;
      return 0;
    }
    std::int16_t v;
    std::memcpy(&v, data + 2 * pos, 2);
    ++pos;
    return v;
  }
  // The header's length-prefixed string: false when the file ends inside it.
  bool SkipString() {
    if (AtEnd()) return false;
    const std::int16_t n = Next();
    // A length of 0 or less is an empty string with nothing to skip; a length longer than the rest
    // leaves pos unchanged and reports the file as ending inside it.
    if (n <= 0) return true;
    if (count - pos < static_cast<std::size_t>(n)) return false;
    pos += static_cast<std::size_t>(n);
    return true;
  }
};

// Lists of {n, n words}; a list with n <= 0 is stored empty. False when the
// file ended before the list count or before a list.
bool ReadLists(Words& w, std::vector<std::vector<std::uint16_t>>& out) {
  // Lists are appended to out, so callers clear it first (ClearContents does). A list cut off
  // mid-way is not refused: its missing words come back from Next as 0.
  if (w.AtEnd()) return false;
  const std::int16_t count = w.Next();
  for (std::int16_t i = 0; i < count; ++i) {
    if (w.AtEnd()) return false;
    const std::int16_t n = w.Next();
    std::vector<std::uint16_t>& list = out.emplace_back();
    for (std::int16_t k = 0; k < n; ++k) list.push_back(static_cast<std::uint16_t>(w.Next()));
  }
  return true;
}

const TechRecord* Find(const TechTable& t, std::int32_t n) {
  // Keys are int16. Without the range check, n = 65537 would cast to 1 and find technique 1.
  if (n < INT16_MIN || n > INT16_MAX) return nullptr;
  const auto it = t.techniques.find(static_cast<std::int16_t>(n));
  return it == t.techniques.end() ? nullptr : &it->second;
}

// A zero-terminated UTF-16 text in guest memory, read while it lies there.
std::u16string GuestText(GuestAddr at) {
  std::u16string s;
  if (at == 0) return s;
  // Stops at the first 0 unit or when the next two bytes fall outside guest memory, so an
  // unterminated text is cut where readable memory ends.
  for (GuestAddr p = at; Guest_InRange(p, 2); p += 2) {
    const std::uint16_t u = Guest_ReadU16(p);
    if (u == 0) break;
    s.push_back(static_cast<char16_t>(u));
  }
  return s;
}

// The text of message n; empty when the table lookup gives 0.
std::u16string Message(std::int32_t n) { return GuestText(MessageTable_Find(MessageTable_Get(), n)); }

// Maps a technique file's code to a command code and to the message numbers whose texts, joined in
// order, spell that command.
struct CommandRow {
  std::int16_t file_code;
  std::uint16_t command;
  std::initializer_list<std::int16_t> messages;
};

// Both lookups scan the rows in order and take the first match. Commands at 0x8000 and above
// become negative as int16 (0x800c gives -32756); Tech_CommandText compares after the same cast,
// so stored codes still match their row.
const CommandRow kCommands[] = {
    {112, 0x800c, {357, 359, 374, 359, 363}}, {96, 0x8004, {374, 359, 363}},
    {64, 0x8002, {357, 363}},                 {48, 0x8001, {357, 362}},
    {82, 0x4002, {360, 359, 374, 359, 362}},  {81, 0x4001, {361, 359, 374, 359, 362}},
    {80, 0x4000, {374, 359, 362}},            {44, 0x2006, {360, 359, 363, 375}},
    {43, 0x2005, {361, 359, 363, 375}},       {40, 0x2004, {363, 375}},
    {35, 0x2003, {360, 361, 359, 363}},       {34, 0x2002, {360, 359, 363}},
    {33, 0x2001, {361, 359, 363}},            {32, 0x2000, {363}},
    {28, 0x1006, {360, 359, 362, 375}},       {27, 0x1005, {361, 359, 362, 375}},
    {24, 0x1004, {362, 375}},                 {19, 0x1003, {360, 361, 359, 362}},
    {18, 0x1002, {360, 359, 362}},            {17, 0x1001, {361, 359, 362}},
    {16, 0x1000, {362}},
};

// One byte per technique number in the sword record's technique flags.
const std::uint8_t* Flags(GuestAddr record) {
  return static_cast<const std::uint8_t*>(Guest_Ptr(SwordRecord{record}.tech_flags().addr()));
}
// Flag of technique x, which the callers keep within 0..63.
std::uint8_t Flag(GuestAddr record, std::int32_t x) { return Flags(record)[x]; }

// The technique that leads to x in the tree, within 1..63; 0 otherwise.
std::int32_t Predecessor(const TechTable& t, std::int32_t x) {
  const TechRecord* r = Find(t, x);
  if (r == nullptr || r->l < 1 || r->l > 63) return 0;
  return r->l;
}

// The text of technique n learnt (steps 1 to 3 of the text): false when it
// cannot be built.
bool Compose(const TechTable& t, GuestAddr record, std::int32_t n, std::int32_t unlock, std::u16string& text,
             std::int32_t& kind) {
  const TechRecord* self = Find(t, n);
  if (self == nullptr) return false;
  if (unlock != -1) {
    const TechRecord* u = Find(t, unlock);
    if (u == nullptr) return false;
    text = Tech_Format(Message(kMsgUnlock), Tech_CommandText(*u), Tech_CommandText(*self));
    kind = 2;
    return true;
  }
  // The first family that contains n is used.
  const auto family = std::find_if(t.families.begin(), t.families.end(), [&](const auto& f) {
    return std::find(f.begin(), f.end(), static_cast<std::uint16_t>(n)) != f.end();
  });
  if (family == t.families.end()) return false;
  const auto alone = [&] {
    text = Tech_Format(Message(kMsgAlone), Tech_CommandText(*self), u"");
    kind = 1;
    return true;
  };
  const bool other_learnt = std::any_of(family->begin(), family->end(), [&](std::uint16_t m) {
    // Members above 63 are skipped, which keeps Flag within the 64 flag bytes.
    return m != static_cast<std::uint16_t>(n) && m <= 63 && Flag(record, m) == 1;
  });
  if (!other_learnt) return alone();

  const auto link = std::find_if(t.links.begin(), t.links.end(), [&](const TechLink& k) { return k.second == n; });
  if (link == t.links.end()) return false;
  // A link start outside 0..63 is read as technique 0.
  std::int32_t x = link->first >= 0 && link->first <= 63 ? link->first : 0;
  const std::uint8_t flag = Flag(record, x);
  if (flag != 1 && flag != 2) return alone();
  if (flag == 2) {
    // Back along the tree to a learnt technique; a number met twice (a loop,
    // or 0 reached while technique 0 is not learnt) gives no text.
    std::uint64_t seen = 0;
    // The walk starts at x's predecessor, because x itself has flag 2. Example: x = 5 with l = 3
    // and flag[3] == 1 gives x = 3; the loop does not run, and the text reads from technique 3.
    x = Predecessor(t, x);
    while (Flag(record, x) != 1) {
      if (seen & (std::uint64_t{1} << x)) return false;
      seen |= std::uint64_t{1} << x;
      x = Predecessor(t, x);
    }
  }
  const TechRecord* from = Find(t, x);
  if (from == nullptr) return false;
  text = Tech_Format(Message(kMsgFrom), Tech_CommandText(*from), Tech_CommandText(*self));
  kind = 1;
  return true;
}

}  // namespace

// Tables are reset only when no object exists yet, so a later call keeps loaded tables. When the
// asset cannot be read, the byte vector is empty and the file list ends up empty.
void Tech_Init() {
  if (Guest_ReadU32(kTechOwnerWord) == 0) {
    MakeObject();
    for (TechTable& t : S().tables) Reset(t);
  }
  Guest_WriteU32(kTechObjectWord, Guest_ReadU32(kTechOwnerWord));
  std::vector<std::uint8_t> bytes;
  if (!Archive_ReadAsset(kTechFileListAsset, bytes)) bytes.clear();  // no list
  Tech_ParseFileList(bytes.data(), bytes.size());
}

GuestAddr Tech_ResetTables() {
  const GuestAddr obj = MakeObject();
  for (TechTable& t : S().tables) Reset(t);
  return obj;
}

// Layout: an int32 count, then that many entries of an int32 length followed by that many bytes. A
// name ends at its first NUL within those bytes. Example: length 8 holding "a.bin" and three NULs
// gives "a.bin" and moves pos on by 12.
void Tech_ParseFileList(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string>& files = S().files;
  files.clear();
  auto i32 = [&](std::size_t at, std::int32_t& v) {
    // Testing at > size first keeps size - at from wrapping.
    if (at > size || size - at < 4) return false;
    std::memcpy(&v, data + at, 4);
    return true;
  };
  std::int32_t count = 0;
  if (!i32(0, count)) return;
  std::size_t pos = 4;
  // An entry that reaches past the end ends the list there.
  for (std::int32_t k = 0; k < count; ++k) {
    std::int32_t n = 0;
    // Once i32 has succeeded, pos + 4 <= size, so size - pos - 4 cannot wrap. A negative length or
    // a count of 0 or less ends the list.
    if (!i32(pos, n) || n < 0 || size - pos - 4 < static_cast<std::size_t>(n)) return;
    const char* path = reinterpret_cast<const char*>(data + pos + 4);
    files.emplace_back(path, strnlen(path, static_cast<std::size_t>(n)));
    pos += 4 + static_cast<std::size_t>(n);
  }
}

const std::vector<std::string>& Tech_FileList() { return S().files; }

// The loaded check comes before the kind and pending checks, so a table already holding this kind
// answers 1 even while another file is pending. The table is reset only after the file opens, so a
// failed request leaves it as it was.
std::int32_t Tech_RequestLoad(GuestAddr /*obj*/, std::int32_t kind, std::int32_t slot) {
  if (!GoodSlot(slot)) return -1;
  TechTable& t = Table(slot);
  if (t.file == kind && t.state == 1) return 1;
  if (kind < 0 || static_cast<std::size_t>(kind) >= S().files.size()) return -1;
  if (S().pending != 0) return 3;
  const GuestAddr record = Guest_Addr(Guest_Alloc(kDataFileSize));
  if (record == 0) return -1;
  DataFile_Init(record);
  if (!DataFile_LoadNamed(record, S().files[static_cast<std::size_t>(kind)].c_str())) {
    FreeAddr(record);
    return -1;
  }
  // state stays 0 from here until Tech_FinishLoad parses the file, so Tech_GetState reports 0 in
  // between.
  Reset(t);
  t.file = kind;
  S().pending = record;
  return 2;
}

std::int32_t Tech_GetState(GuestAddr /*obj*/, std::int32_t slot) {
  return GoodSlot(slot) ? Table(slot).state : -1;
}

// Nothing ties the pending file to the slot that requested it; the table filled is the one named
// here. A 0 return keeps the record pending so the call can be retried.
std::int32_t Tech_FinishLoad(GuestAddr /*obj*/, std::int32_t slot) {
  const GuestAddr pending = S().pending;
  if (pending == 0) return 4;
  const GuestAddr data = DataFile_GetData(pending);
  if (data == 0) return 0;
  if (!GoodSlot(slot)) {
    DropPending();
    return -1;
  }
  Tech_ParseInto(Table(slot), static_cast<const std::uint8_t*>(Guest_Ptr(data)), DataFile_GetSize(pending));
  DropPending();
  return 1;
}

// Versions 2 and below start with a header of 21 or 22 words plus five length-prefixed strings,
// all skipped. Then come the record count and ten-word records each followed by its name units,
// then columns and rows, the family lists, a link count with six-word links, and, for version 1
// only, group lists. state is set before parsing, so a truncated file still counts as loaded with
// whatever was read.
void Tech_ParseInto(TechTable& t, const std::uint8_t* data, std::size_t size) {
  ClearContents(t);
  t.state = 1;
  Words w{data, size / 2};
  const std::int16_t version = w.Next();
  if (version <= 2) {
    const std::size_t skip = version == 2 ? 22 : 21;
    if (w.count - w.pos < skip) return;
    w.pos += skip;
    for (int s = 0; s < 5; ++s) {
      if (!w.SkipString()) return;
    }
  }

  const std::int16_t count = w.Next();
  // Fields read past the end come back as 0.
  for (std::int16_t i = 0; i < count && !w.AtEnd(); ++i) {
    TechRecord r;
    r.number = w.Next();
    r.column = w.Next();
    r.row = w.Next();
    r.value = w.Next();
    r.command = Tech_CommandCode(w.Next());
    r.t = w.Next();
    r.o = w.Next();
    r.m = w.Next();
    r.l = w.Next();
    // A negative length counts as 0. The block has room for n units plus one; n = 3 asks for 8
    // bytes. The units are read even when the allocation fails, so the next record starts at the
    // right word.
    const std::int16_t n = std::max<std::int16_t>(w.Next(), 0);
    r.name = Guest_Addr(Guest_Alloc(2u * (static_cast<std::uint32_t>(n) + 1)));
    for (std::int16_t k = 0; k < n; ++k) {
      const std::int16_t unit = w.Next();
      if (r.name != 0) Guest_WriteI16(r.name + 2u * static_cast<std::uint32_t>(k), unit);
    }
    // The first record of a number stays.
    if (!t.techniques.emplace(r.number, r).second) FreeAddr(r.name);
  }

  t.columns = w.Next();
  t.rows = w.Next();
  // A missing family list, or no words after it, ends the parse with no links.
  if (!ReadLists(w, t.families) || w.AtEnd()) return;
  const std::int16_t links = w.Next();
  for (std::int16_t i = 0; i < links; ++i) {
    if (w.AtEnd()) return;
    TechLink k;
    k.row1 = w.Next();
    k.column1 = w.Next();
    k.row2 = w.Next();
    k.column2 = w.Next();
    k.first = w.Next();
    k.second = w.Next();
    t.links.push_back(k);
  }
  if (version == 1) ReadLists(w, t.groups);
}

std::int32_t Tech_ReleaseTable(GuestAddr /*obj*/, std::int32_t slot) {
  if (!GoodSlot(slot)) return 0;
  Reset(Table(slot));
  return 1;
}

// The file list and the guest text buffer are kept.
void Tech_ReleaseAll(GuestAddr /*obj*/) {
  DropPending();
  for (TechTable& t : S().tables) Reset(t);
  S().text.clear();
  S().text_kind = 0;
}

// Never null: slots outside 0..2, bad ones included, give the common table.
TechTable* Tech_GetTable(GuestAddr /*obj*/, std::int32_t slot) { return &Table(slot); }

std::int16_t Tech_CommandCode(std::int32_t file_code) {
  for (const CommandRow& row : kCommands) {
    if (row.file_code == file_code) return static_cast<std::int16_t>(row.command);
  }
  return 0;
}

// An unknown command contributes nothing, leaving only the name.
std::u16string Tech_CommandText(const TechRecord& record) {
  std::u16string text;
  for (const CommandRow& row : kCommands) {
    if (static_cast<std::int16_t>(row.command) != record.command) continue;
    for (const std::int16_t m : row.messages) text += Message(m);
    break;
  }
  return text + GuestText(record.name);
}

// Example: "%s to %s" with A and B gives "A to B"; "%s %s %s" gives "A B B". A '%' followed by
// anything but 's' is copied as it is.
std::u16string Tech_Format(std::u16string_view format, std::u16string_view first, std::u16string_view second) {
  std::u16string out;
  bool used_first = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      out += used_first ? second : first;
      used_first = true;
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

GuestAddr Tech_BuildText(GuestAddr /*obj*/, GuestAddr record, std::int32_t slot, std::int32_t n,
                         std::int32_t unlock) {
  // The previous text and kind are cleared before composing, so a failure leaves Tech_TextKind at
  // 0. Longer texts are cut to 511 units.
  if (!GoodSlot(slot) || record == 0) return 0;
  State& s = S();
  s.text.clear();
  s.text_kind = 0;
  std::u16string text;
  std::int32_t kind = 0;
  if (!Compose(Table(slot), record, n, unlock, text, kind)) return 0;
  s.text = std::move(text);
  s.text_kind = kind;
  if (s.text_buffer == 0) s.text_buffer = Guest_Addr(Guest_Alloc(kTextBytes));
  if (s.text_buffer == 0) return 0;
  const std::size_t length = std::min(s.text.size(), kTextMax);
  for (std::size_t i = 0; i < length; ++i) Guest_WriteU16(s.text_buffer + 2 * static_cast<GuestAddr>(i), s.text[i]);
  Guest_WriteU16(s.text_buffer + 2 * static_cast<GuestAddr>(length), 0);
  return s.text_buffer;
}

std::int32_t Tech_TextKind() { return S().text_kind; }

void Tech_ShowLearnNotice(GuestAddr obj, GuestAddr record, std::int32_t slot, std::int32_t n, std::int32_t unlock) {
  // The sound plays before any check, even when record is 0 or no text results.
  Sound_PlaySe(kLearnSound, 0, 0x3fff);
  if (record == 0) return;
  // unlock is passed on only when its flag byte is 2; otherwise the learnt-alone or learnt-from
  // text is built.
  const bool available = unlock >= 0 && unlock <= 63 && Flag(record, unlock) == 2;
  const GuestAddr text = Tech_BuildText(obj, record, slot, n, available ? unlock : -1);
  const GuestAddr hud = Guest_ReadU32(kGuestHudManagerWord);
  if (text == 0 || hud == 0) return;
  // Durations are frame counts: at a frame rate of 60, kind 1 stays 300 frames and kind 2 stays
  // 90. The clamp keeps the float-to-int conversion within range.
  const double fps = Guest_ReadI32(kGuestFrameRate);
  const auto frames = [&](double seconds) {
    return static_cast<std::int32_t>(std::clamp(fps * seconds, double{INT32_MIN}, double{INT32_MAX}));
  };
  if (S().text_kind == 1) Hud_AddMessage(hud, text, frames(5.0), 1);
  if (S().text_kind == 2) Hud_AddMessage(hud, text, frames(1.5), 6);
}

// Names are zeroed before Reset so ClearContents frees nothing. Name blocks, the pending record
// and the text buffer are all forgotten rather than freed.
void Tech_Forget() {
  State& s = S();
  for (TechTable& t : s.tables) {
    for (auto& [number, record] : t.techniques) record.name = 0;
    Reset(t);
  }
  s.files.clear();
  s.pending = 0;
  s.text.clear();
  s.text_kind = 0;
  s.text_buffer = 0;
}
