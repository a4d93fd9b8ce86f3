#pragma once
// The game archive "VOLUME.DAT": almost every file of the game, found by a
// hash of its name. Loose files in override directories (mods, the level
// editor) take precedence over it. Main thread only: reads share one stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the archive's table (big-endian in the file, host order here).
struct ArchiveEntry {
  std::uint32_t hash;      // name hash of the file's archive key
  std::uint32_t start;     // packed data, relative to the data base
  std::uint32_t size;      // unpacked size
  std::uint32_t flags;     // kArchiveLzo1x wins over kArchiveLzss; neither = stored
  std::uint32_t end;       // end of the packed data, relative to the data base
  std::uint32_t reserved;  // not read
};
static_assert(sizeof(ArchiveEntry) == 24);

inline constexpr std::uint32_t kArchiveLzo1x = 2;
inline constexpr std::uint32_t kArchiveLzss = 4;

// No file of the game is larger than guest main memory, where it is loaded;
// an entry claiming more is damaged and is not read.
inline constexpr std::uint32_t kArchiveMaxFileSize = 0x2000000;

// Number of slots of the game's asset-name table (guest 0x2d1af0).
inline constexpr std::uint32_t kArchiveAssetCount = 141;
inline constexpr std::uint32_t kArchiveAssetTable = 0x2d1af0;

// Opens the archive and reads its header and entry table; called once by the
// program's entry. Prints "[archive] %u entries" on success; failures print
// on standard error (an entry table cut short as damage) and return false.
bool Archive_Open(const std::string& path);
// Closes the archive; reads then find only override files (tests: an archive
// opened by one case is not read by the next).
void Archive_Close();

// Reads the file whose key is made from `name`, override directories first.
// On true `out` holds exactly the file's bytes. On false it is empty, except
// after an LZO1X fault, where it keeps what was decoded before the fault. An
// entry claiming more than kArchiveMaxFileSize bytes is refused with a note
// before anything is allocated for it.
bool Archive_Read(std::string_view name, std::vector<std::uint8_t>& out);

// Archive_Read of the name the game's asset-name table gives `id`;
// "[archive] bad asset id %#x" for ids above 140 and empty slots.
bool Archive_ReadAsset(std::uint32_t id, std::vector<std::uint8_t>& out);

// The asset-name table's entry (a NUL-terminated name in guest memory); null
// for ids above 140, empty slots and names that do not lie in guest memory.
const char* Archive_AssetName(std::uint32_t id);

// The override-directory search of `name`'s key alone; never the archive.
bool Archive_ReadOverrideOnly(std::string_view name, std::vector<std::uint8_t>& out);

// The override-directory search of a key already made: the last directory
// added first, the key as given (with '/' for '\') before its lower-cased
// form. Keys that could leave the directory (a ".." component, a leading
// separator, a drive letter, a NUL byte) are never looked for.
bool Archive_ReadOverride(std::string_view key, std::vector<std::uint8_t>& out);

// Whether a key names a path below a folder: no ".." component, no leading
// separator, no drive letter, no NUL byte.
bool Archive_IsSafeKey(std::string_view key);

// The archive key of a name: unchanged when it begins with "Common/" or the
// region prefix (either case), else the region prefix in front.
std::string Archive_MakeKey(std::string_view name);
// The same with every '\' turned into '/', usable as a path under a folder.
std::string Archive_MakeKeyNormalized(std::string_view name);

// Name hash of a key: case and the two separators do not count.
std::uint32_t Archive_HashKey(std::string_view key);

// The first entry of the table whose hash is the key's; null when none is or
// no archive is open.
const ArchiveEntry* Archive_FindEntry(std::string_view key);

// Appends an override directory unless the same string is listed already.
void Archive_AddOverrideDir(std::string_view dir);
// Empties the override list (tests: a folder added stays for the process).
void Archive_ForgetOverrideDirs();

// Replaces the region prefix ("Us/" until the game names its own).
void Archive_SetRegionPrefix(std::string_view prefix);
