/*
 * Finds and reads the game's files from one packed archive, with loose files in override
 * directories read in preference to it. Archive_Open reads the big-endian header and entry table
 * into a single process-wide ArchiveState and builds a hash index over the entries. Archive_Read
 * then makes a key from a name with the region prefix, tries the override directories, looks the
 * key's hash up in the index, and reads, bounds-checks and unpacks the entry through the one open
 * stream. Archive_ReadAsset reaches the same path through a name table in guest memory. Close and
 * the override and prefix setters change the shared state that later reads see.
 */
#include "files/archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "files/archive_decode.h"
#include "guest/memory.h"
#include "platform/files.h"

static_assert(kArchiveMaxFileSize == kGuestMainEnd, "a file of the game fits in guest main memory");

namespace {

// Close resets the archive fields but leaves overrides and prefix alone, so both outlive a reopen.
struct ArchiveState {
  std::FILE* file = nullptr;  // kept open for the life of the process
  std::uint64_t file_size = 0;
  // Added to each entry's start to find its packed bytes in the file.
  std::uint32_t data_base = 0;
  std::vector<ArchiveEntry> entries;
  // Open-addressed index of the entries by hash: entry index + 1, 0 = empty.
  // Only the first entry of each hash is in it, so earlier entries win.
  std::vector<std::uint32_t> slots;
  // 64 minus the index's bit count; the starting value is never used for a probe, because
  // Archive_FindEntry returns before probing while no file is open.
  unsigned slot_shift = 64;
  std::vector<std::string> overrides;
  // Put in front of names by Archive_MakeKey; an empty prefix turns that off.
  std::string prefix = "Us/";
};

ArchiveState& State() {
  static ArchiveState s;
  return s;
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (AsciiUpper(s[i]) != AsciiUpper(p[i])) return false;
  return true;
}

// The 32-bit hash is widened before the 64-bit multiply, and a shift of 64 - bits leaves a slot
// number below 2^bits.
std::size_t SlotOf(std::uint32_t hash, unsigned shift) {
  // Fibonacci hashing spreads the name hashes over the table's top bits.
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift);
}

void BuildIndex(ArchiveState& s) {
  // The slot count is the smallest power of two, at least 16, that is not below twice the entry
  // count: 100 entries give 256 slots and a shift of 56. The table is then at most half full, so
  // every probe chain meets an empty slot and the loops here and in Archive_FindEntry end.
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < s.entries.size() * 2) ++bits;
  s.slot_shift = 64 - bits;
  s.slots.assign(std::size_t{1} << bits, 0);
  const std::size_t mask = s.slots.size() - 1;
  for (std::size_t i = 0; i < s.entries.size(); ++i) {
    const std::uint32_t h = s.entries[i].hash;
    for (std::size_t k = SlotOf(h, s.slot_shift);; k = (k + 1) & mask) {
      if (s.slots[k] == 0) {
        s.slots[k] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (s.entries[s.slots[k] - 1].hash == h) break;  // an earlier entry has it
    }
  }
}

// With file null, Archive_FindEntry finds nothing, so reads can succeed only through the override
// directories.
void Close(ArchiveState& s) {
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.file_size = 0;
  s.data_base = 0;
  s.entries.clear();
  s.slots.clear();
}


// Reads a loose file whole; false when it is not a regular file or reads short.
bool ReadLooseFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = platform::OpenRegularFile(path);
  if (!f) return false;
  bool ok = false;
  if (fseeko(f, 0, SEEK_END) == 0) {
    // A negative ftello result is taken as size 0.
    const off_t size = std::max<off_t>(ftello(f), 0);
    // A huge size can make resize throw; catching it here keeps the fclose below on every path.
    try {
      out.resize(static_cast<std::size_t>(size));
      ok = fseeko(f, 0, SEEK_SET) == 0 &&
           std::fread(out.data(), 1, out.size(), f) == static_cast<std::size_t>(size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

bool ReadEntry(const ArchiveState& s, const ArchiveEntry& e, const std::string& key,
               std::vector<std::uint8_t>& out) {
  // Every file of the game goes into guest memory: a larger unpacked size is
  // a damaged field, and padding or reserving up to it would cost gigabytes.
  if (e.size > kArchiveMaxFileSize) {
    std::fprintf(stderr, "[archive] %s is damaged: it claims %u bytes, more than guest memory holds\n",
                 key.c_str(), e.size);
    return false;
  }
  // Offsets come from the file: check them before allocating anything.
  if (e.end < e.start) return false;
  // Example: data_base 0x1000, start 0x20, end 0x120 gives 0x100 packed bytes at offset 0x1020.
  // These are read only when the file holds at least 0x1120 bytes. The bound is added in 64 bits,
  // so it cannot wrap below the file size.
  const std::uint32_t packed_size = e.end - e.start;
  const std::uint32_t offset = s.data_base + e.start;  // a 32-bit sum, as the format has it
  if (std::uint64_t{offset} + packed_size > s.file_size) return false;
  std::vector<std::uint8_t> packed(packed_size);
  if (fseeko(s.file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(packed.data(), 1, packed.size(), s.file) != packed.size())
    return false;
  // LZO1X is tested first, so an entry with both flags is decoded as LZO1X.
  if (e.flags & kArchiveLzo1x) {
    if (Archive_DecodeLzo1x(packed, out, e.size)) return true;
    std::fprintf(stderr, "[archive] LZO error in %s\n", key.c_str());
    return false;
  }
  if (e.flags & kArchiveLzss) {
    // The LZSS decoder cuts or pads to e.size itself and has no failure to report.
    Archive_DecodeLzss(packed, out, e.size);
    return true;
  }
  // Stored data are cut, or zero-padded by resize, to the unpacked size: 0x100 packed bytes with a
  // size of 0xF0 keep the first 0xF0.
  packed.resize(e.size);
  out = std::move(packed);
  return true;
}

}  // namespace

bool Archive_IsSafeKey(std::string_view key) {
  if (key.find('\0') != std::string_view::npos) return false;
  if (!key.empty() && (key[0] == '/' || key[0] == '\\')) return false;
  if (key.size() >= 2 && key[1] == ':' && AsciiUpper(key[0]) >= 'A' && AsciiUpper(key[0]) <= 'Z')
    return false;
  // Splits the key at either separator. The condition begin <= size also checks the empty piece
  // after a trailing separator. A piece is refused only when it is exactly "..", so "a/../b" fails
  // while "a/...b" and the empty key pass.
  std::size_t begin = 0;
  while (begin <= key.size()) {
    std::size_t end = key.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = key.size();
    if (key.substr(begin, end - begin) == "..") return false;
    begin = end + 1;
  }
  return true;
}

void Archive_Close() { Close(State()); }

bool Archive_Open(const std::string& path) {
  ArchiveState& s = State();
  // Closing first means a failed open leaves no archive open, rather than the previous one.
  Close(s);
  std::FILE* f = platform::OpenRegularFile(path);
  if (!f) {
    std::fprintf(stderr, "[archive] cannot open %s\n", path.c_str());
    return false;
  }
  static constexpr std::uint8_t kMagic[4] = {0xFA, 0xDE, 0xBA, 0xBE};
  // The 20-byte header holds the entry count at +4 and the data base at +12; its other bytes are
  // not read.
  std::uint8_t head[20];
  if (std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, kMagic, 4) != 0) {
    std::fprintf(stderr, "[archive] %s is not a FADEBABE archive\n", path.c_str());
    std::fclose(f);
    return false;
  }
  struct stat st {};
  const std::uint32_t count = Be32(head + 4);
  // The table's size in 64 bits: a count near 2^32 / 24 must not wrap small.
  const std::uint64_t table_bytes = std::uint64_t{count} * sizeof(ArchiveEntry);
  // The whole table must fit after the header: 1000 entries need 20 + 1000 * 24 = 24020 bytes of
  // file.
  if (fstat(fileno(f), &st) != 0 || sizeof head + table_bytes > static_cast<std::uint64_t>(st.st_size)) {
    std::fprintf(stderr, "[archive] %s is damaged: its table of %u entries runs past the end of the file\n",
                 path.c_str(), count);
    std::fclose(f);
    return false;
  }
  std::vector<std::uint8_t> raw(table_bytes);
  if (std::fread(raw.data(), 1, raw.size(), f) != raw.size()) {
    std::fprintf(stderr, "[archive] %s cannot be read: its table of %u entries reads short\n", path.c_str(), count);
    std::fclose(f);
    return false;
  }
  s.entries.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* p = raw.data() + std::size_t{i} * sizeof(ArchiveEntry);
    // Fields are taken in the struct's order: hash, start, size, flags, end, reserved.
    s.entries[i] = {Be32(p), Be32(p + 4), Be32(p + 8), Be32(p + 12), Be32(p + 16), Be32(p + 20)};
  }
  BuildIndex(s);
  // The stream and sizes are stored only once every check has passed, so each failed open leaves
  // s.file null.
  s.file = f;
  s.file_size = static_cast<std::uint64_t>(st.st_size);
  s.data_base = Be32(head + 12);
  std::printf("[archive] %u entries\n", count);
  return true;
}

std::uint32_t Archive_HashKey(std::string_view key) {
  std::uint32_t h = 0;
  for (char c : key) {
    char u = AsciiUpper(c);
    if (u == '/') u = '\\';
    // Each character is upper-cased, '/' becomes '\', and the character is sign-extended as a
    // signed byte and added to h * 19, wrapping modulo 2^32. "ab" gives 65, then 65 * 19 + 66 =
    // 1301. Bytes above 0x7F add a negative amount.
    h = h * 19 + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(u)));
  }
  return h;
}

const ArchiveEntry* Archive_FindEntry(std::string_view key) {
  const ArchiveState& s = State();
  if (!s.file) return nullptr;
  const std::uint32_t h = Archive_HashKey(key);
  const std::size_t mask = s.slots.size() - 1;
  for (std::size_t k = SlotOf(h, s.slot_shift);; k = (k + 1) & mask) {
    const std::uint32_t slot = s.slots[k];
    if (slot == 0) return nullptr;
    // Only hashes are compared, so any key sharing a hash with an indexed entry returns that
    // entry.
    if (s.entries[slot - 1].hash == h) return &s.entries[slot - 1];
  }
}

std::string Archive_MakeKey(std::string_view name) {
  const std::string& prefix = State().prefix;
  // Both prefixes are compared without regard to case. With prefix "Us/", "Data/a.bin" becomes
  // "Us/Data/a.bin", while "us/x" and "COMMON/y" are returned unchanged.
  if (StartsWithNoCase(name, "Common/") || prefix.empty() || StartsWithNoCase(name, prefix))
    return std::string(name);
  std::string key = prefix;
  key += name;
  return key;
}

std::string Archive_MakeKeyNormalized(std::string_view name) {
  std::string key = Archive_MakeKey(name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

bool Archive_ReadOverride(std::string_view key, std::vector<std::uint8_t>& out) {
  // Cleared first, so every false return below leaves out empty.
  out.clear();
  const ArchiveState& s = State();
  if (s.overrides.empty() || !Archive_IsSafeKey(key)) return false;
  std::string k1(key);
  std::replace(k1.begin(), k1.end(), '\\', '/');
  std::string k2 = k1;
  std::transform(k2.begin(), k2.end(), k2.begin(), AsciiLower);
  // The last directory added is searched first. Each directory is tried with k1 and then with the
  // lower-cased k2, which is skipped when it equals k1.
  for (auto dir = s.overrides.rbegin(); dir != s.overrides.rend(); ++dir) {
    if (ReadLooseFile(*dir + "/" + k1, out)) return true;
    if (k2 != k1 && ReadLooseFile(*dir + "/" + k2, out)) return true;
  }
  return false;
}

bool Archive_ReadOverrideOnly(std::string_view name, std::vector<std::uint8_t>& out) {
  return Archive_ReadOverride(Archive_MakeKey(name), out);
}

bool Archive_Read(std::string_view name, std::vector<std::uint8_t>& out) {
  const std::string key = Archive_MakeKey(name);
  // Overrides are searched even when no archive is open.
  if (Archive_ReadOverride(key, out)) return true;
  const ArchiveEntry* e = Archive_FindEntry(key);
  if (!e) {
    std::fprintf(stderr, "[archive] not found: %s\n", key.c_str());
    return false;
  }
  // Only the LZO1X decoder touches `out` before it can fail, and it leaves
  // what it decoded there on purpose.
  try {
    return ReadEntry(State(), *e, key, out);
  } catch (const std::bad_alloc&) {
    // A damaged size the host cannot hold is a failed read, not an abort.
    out.clear();
    return false;
  }
}

const char* Archive_AssetName(std::uint32_t id) {
  if (id >= kArchiveAssetCount) return nullptr;
  // Each slot is four bytes holding the guest address of a name.
  const GuestAddr slot = kArchiveAssetTable + id * 4;
  if (!Guest_InRange(slot, 4)) return nullptr;
  const GuestAddr name = Guest_ReadU32(slot);
  if (name == 0 || !Guest_InRange(name, 1)) return nullptr;
  // The name must end inside the range that holds it.
  for (const auto& r : GuestMemory::kRanges) {
    if (name < r.start || name >= r.end) continue;
    const auto* p = static_cast<const char*>(Guest_Ptr(name));
    return std::memchr(p, 0, r.end - name) ? p : nullptr;
  }
  return nullptr;
}

bool Archive_ReadAsset(std::uint32_t id, std::vector<std::uint8_t>& out) {
  const char* name = Archive_AssetName(id);
  if (!name) {
    std::fprintf(stderr, "[archive] bad asset id %#x\n", id);
    out.clear();
    return false;
  }
  return Archive_Read(name, out);
}

void Archive_AddOverrideDir(std::string_view dir) {
  auto& dirs = State().overrides;
  // Entries are compared as exact strings, so two spellings of one folder are both listed and both
  // searched.
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.emplace_back(dir);
}

void Archive_ForgetOverrideDirs() { State().overrides.clear(); }

void Archive_SetRegionPrefix(std::string_view prefix) { State().prefix = prefix; }
