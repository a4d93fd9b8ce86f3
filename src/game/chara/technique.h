#pragma once
// The technique tables: what each sword kind's technique file says about its
// techniques for display (their places in the technique tree, pad commands,
// names, families, the lines of the tree), loaded into one of four tables
// (one per carried sword slot 0..2 and the common table, slot 4, of the
// technique-tree menu); the text of a technique; and the notice shown when
// a sword learns one. Which techniques a sword knows lives in its
// SwordRecord's flags.
//
// The tables are host state; toward the game's code they are stood for by a
// 16-byte all-zero guest object (guest words 0x2EE750 and 0x2EE698) that
// every operation takes first and does not read.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest/memory.h"

inline constexpr GuestAddr kTechObjectWord = 0x2EE698;
inline constexpr GuestAddr kTechOwnerWord = 0x2EE750;
inline constexpr std::uint32_t kTechFileListAsset = 61;

// One technique of a file. `value`, `t`, `o` and `m` are shown by the
// technique-tree menu (level, cost, name colour, kind); `l` is the technique
// that leads to this one in the tree (0 none).
struct TechRecord {
  std::int16_t number = 0;
  std::int16_t column = 0;
  std::int16_t row = 0;
  std::int16_t value = 0;
  std::int16_t command = 0;  // translated pad command (Tech_CommandCode)
  std::int16_t t = 0, o = 0, m = 0, l = 0;
  GuestAddr name = 0;  // zero-terminated UTF-16 in the guest heap, owned by the table
};

// A line of the tree: the first technique (or group) leads to the second.
struct TechLink {
  std::int16_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
  std::int16_t first = 0, second = 0;
};

struct TechTable {
  std::uint8_t state = 0;  // 0 empty or waiting for its file, 1 loaded
  std::int16_t columns = 0, rows = 0;
  std::int32_t file = -1;  // technique file loaded or requested
  std::map<std::int16_t, TechRecord> techniques;
  std::vector<std::vector<std::uint16_t>> families;
  std::vector<TechLink> links;
  // Version-1 files only; a number above 63 names a group.
  std::vector<std::vector<std::uint16_t>> groups;
};

// Start-up: makes the technique object once, resets the tables, stores the
// object in 0x2EE698 and reads the file list (asset 61).
void Tech_Init();
// Makes the object when needed and resets the four tables; returns it.
GuestAddr Tech_ResetTables();
// 1 when the slot's table holds that kind's file loaded; -1 for a bad slot
// (not 0..2 or 4), an unknown kind or an unreadable file; 3 while another
// file is pending; 2 when the file was read and waits (the table is reset
// with its file set to the kind).
std::int32_t Tech_RequestLoad(GuestAddr obj, std::int32_t kind, std::int32_t slot);
// The table's state byte, -1 for a bad slot.
std::int32_t Tech_GetState(GuestAddr obj, std::int32_t slot);
// Parses the pending file into the slot's table: 1 done, 4 nothing pending,
// 0 pending without data, -1 bad slot (the pending file is dropped).
std::int32_t Tech_FinishLoad(GuestAddr obj, std::int32_t slot);
// Resets one table: 1, or 0 for a bad slot.
std::int32_t Tech_ReleaseTable(GuestAddr obj, std::int32_t slot);
// Drops the pending file, resets the tables and empties the text.
void Tech_ReleaseAll(GuestAddr obj);
// Slot 0..2 gives that slot's table, anything else the common table.
TechTable* Tech_GetTable(GuestAddr obj, std::int32_t slot);

// The command code a technique file's gesture code stands for (0 when none).
std::int16_t Tech_CommandCode(std::int32_t file_code);
// The record's command spelt out in message texts, then its name.
std::u16string Tech_CommandText(const TechRecord& record);
// The template with its first "%s" replaced by `first` and every later one
// by `second`; everything else, a lone '%' included, is copied.
std::u16string Tech_Format(std::u16string_view format, std::u16string_view first, std::u16string_view second);
// The text of technique n for the sword `record` in the slot's table (with
// `unlock`, not -1, the text of learning n together with unlocking it):
// the guest text buffer (at most 511 characters), or 0 when no text can be
// built.
GuestAddr Tech_BuildText(GuestAddr obj, GuestAddr record, std::int32_t slot, std::int32_t n, std::int32_t unlock);
// Kind of the text built last: 0 none, 1 learnt, 2 learnt with an unlock.
std::int32_t Tech_TextKind();
// Sound 39, then the text of the learning on the HUD.
void Tech_ShowLearnNotice(GuestAddr obj, GuestAddr record, std::int32_t slot, std::int32_t n, std::int32_t unlock);

// Parses a technique file's bytes into a table (reset first, its file index
// kept) and marks it loaded.
void Tech_ParseInto(TechTable& table, const std::uint8_t* data, std::size_t size);
// Reads the file list from asset 61's bytes (replacing the list).
void Tech_ParseFileList(const std::uint8_t* data, std::size_t size);
const std::vector<std::string>& Tech_FileList();

// Back to the state at program start with every guest block forgotten, not
// freed (for tests and fuzzing over a fresh guest heap).
void Tech_Forget();
