#pragma once
// The card library: the game's memory card stood in for by a host folder (the
// card folder, QMR_CARD or "qmr_card"). One process-wide card: flags, the
// result of the last operation, one open file and the entries of the last
// listing. Every operation finishes at once and leaves its outcome in the last
// result. The port arguments are accepted and ignored.
//
// Files opened for writing are kept in memory and reach the folder only when
// closed, replacing the old file whole (a crash or a full disk mid-save leaves
// the old save). A file never closed is dropped. Folders made for a save are
// flushed into their parents. A failed write is reported once on standard
// error, not on every retry. With QMR_NEW_GAME set the card looks empty and
// writes are dropped.
//
// The backup, ".BAVRKQ-99017.bak" in the card folder, holds the last save
// that held a game: before the save file is replaced, and when it is
// deleted, a save file that holds a game (as the load screen judges it)
// becomes the backup, by a hard link or a rename (a copy only where the file
// system has no links). An empty, short, foreign or broken file never
// replaces it, nor one with a broken slot the backup holds whole, and a link
// at its name is no backup. A later build's save, one that cannot be read,
// and one that cannot be loaded whole (damaged, foreign, a broken slot) is
// kept aside as ".BAVRKQ-99017.newer", ".BAVRKQ-99017.unreadable" or
// ".BAVRKQ-99017.damaged" (a number behind when taken; never twice the same
// bytes) before its place is taken, in the save file's place or the
// backup's; when it cannot be kept it is not replaced. Where the backup took
// the room the new save needs, the save goes ahead without it. A slot that
// passes only by a sum word of 0, in a file whose checksum word says it
// changed, counts as broken where the backup holds it verified by its sum.
//
// Card writes take turns between processes (a second game window): a write,
// a delete, a put-back and a clean-up hold a lock on the card folder from
// their first look to their last rename. One that cannot have it within a
// few seconds changes nothing and fails as the card fails; where the folder
// cannot be locked they go on, said once.
#include <cstdint>
#include <string>

#include "guest/memory.h"

struct MemCardEntry {
  std::int32_t size = 0;  // bytes, 0 for folders and "." / ".."
  std::string name;
};

inline constexpr std::uint32_t kMemCardCreate = 0x200;  // open: created empty
inline constexpr std::uint32_t kMemCardUpdate = 0x2;    // open: existing, for update
inline constexpr std::int32_t kMemCardMissing = -4;     // no such file or folder
inline constexpr std::int32_t kMemCardFailed = -5;      // the folder refused a write
inline constexpr std::int32_t kMemCardFreeSpace = 8000;  // KB
inline constexpr std::int32_t kMemCardMaxEntries = 8;

void MemCard_Reset(std::int32_t port);
std::uint32_t MemCard_GetFlags(std::int32_t port);
void MemCard_SetFlags(std::int32_t port, std::uint32_t bits);
void MemCard_ClearFlags(std::int32_t port, std::uint32_t bits);
std::int32_t MemCard_GetResult();
std::int32_t MemCard_GetFreeSpace(std::int32_t port);

// Lists a folder's files (pattern ending "/*") or asks for one folder; returns
// the last result: the entry count, or 0 (one folder missing) / -4 (listing).
std::int32_t MemCard_GetDir(std::int32_t port, const std::string& pattern);
// An entry of the last listing; an empty entry for any other index.
const MemCardEntry& MemCard_DirEntry(std::int32_t index);

// Opens the card's one file (closing, or dropping, the one open before):
// mode 0x200 create, 0x2 update, anything else read only. Returns 0; the last
// result is 0 or -4.
std::int32_t MemCard_Open(std::int32_t port, const std::string& card_path, std::uint32_t mode);
bool MemCard_IsOpen();
// Read and write between the open file and guest memory: 0, or -1 with
// nothing done when no file is open or the buffer is not wholly in guest
// memory. The last result is the byte count.
std::int32_t MemCard_Read(GuestAddr buffer, std::int32_t count);
std::int32_t MemCard_Write(GuestAddr buffer, std::int32_t count);
// 0, or -1 with no file open; the last result is the offset or -1.
std::int32_t MemCard_Seek(std::int32_t offset);
// Closes the open file, committing a file opened for writing. 0 with last
// result 0 (also when the file is in place and only its folder could not be
// flushed: a warning); -1 when no file is open, or when the commit failed
// (last result -5, the old file kept).
std::int32_t MemCard_Close();
// Closes the open file without committing what was written to it (a write
// cut short by a card problem). The last result is left as it was.
void MemCard_Drop();
std::int32_t MemCard_MkDir(std::int32_t port, const std::string& card_path);
// Removes a file or an empty folder; a save file that holds a game becomes
// the backup, a later build's or an unreadable one is kept aside (nothing is
// deleted when it cannot be kept).
std::int32_t MemCard_Delete(std::int32_t port, const std::string& card_path);
// Before the card is read: when the save file is missing (a delete and
// write cut short) or damaged (empty, cut short, foreign, every slot broken:
// what the load screen cannot take) and the backup holds a game, puts a copy
// of the backup in its place; when the file has a broken slot the backup
// holds whole, that slot (with its options) comes back from the backup, or
// the whole backup where no slot of the file holds a game. A file that was
// there is kept as ".BAVRKQ-99017.damaged" first and leaves its place only
// while it is still the file judged. A "[save]" line says what was done.
// True when it did.
bool MemCard_RestoreSave();
// Whether the save file holds a game (as the load screen judges it).
bool MemCard_SaveHoldsGame();
// Whether the save file is a whole save the card test takes, with a game in
// it or fresh slots only.
bool MemCard_SaveIsWhole();
// When the save folder holds no save file and nothing but the icon files (a
// first save cut short), removes them and the folder, with a "[save]" line,
// so that the card asks for the save again. True when it did.
bool MemCard_ClearCutSaveFolder();
std::int32_t MemCard_Nop1(std::int32_t port);
std::int32_t MemCard_Nop2(std::int32_t port);

// For tests: how long a change to the card waits while another process
// holds the card folder (3000 ms).
void MemCard_SetTurnWait(int milliseconds);

// The card folder followed by the card path ("/BAVRKQ-99017/icon.sys").
std::string MemCard_HostPath(const std::string& card_path);
