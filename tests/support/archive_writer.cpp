/*
 * Produces archive files for tests. Each payload is packed by a small LZSS encoder here or by
 * liblzo2, then appended to one data area and indexed by an entry that holds the key hash, start,
 * unpacked size, flags and end. ArchiveWriter collects entries and data through Add, AddPacked and
 * AddEntry. Build lays out a big-endian header, the entries in insertion order, zero padding up to
 * the data base, and then the data. Entry offsets are relative to the data area, so moving the
 * base does not change them. WordText and NoiseBytes give reproducible sample payloads.
 */
#include "support/archive_writer.h"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace qmr::test {

std::string PackLzss(std::string_view data) {
  // Greedy matching over hash chains of 3-byte prefixes. A match is written
  // as the window slot its source byte sits in: output byte i lives in slot
  // (0xFEE + i) mod 4096.
  constexpr std::size_t kWindow = 4096, kMaxLen = 18, kMinLen = 3, kChain = 64;
  // A 14-bit hash of the first three bytes. head holds the newest position for each hash, and prev
  // links each position to the older one with the same hash, so chains run from newest to oldest.
  constexpr std::size_t kHashSize = 1 << 14;
  std::vector<std::int64_t> head(kHashSize, -1);
  std::vector<std::int64_t> prev(data.size(), -1);
  auto hash3 = [&](std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(data[i + k]); };
    return ((b(0) << 6) ^ (b(1) << 3) ^ b(2) ^ (b(0) >> 2)) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t i) {
    // Positions with fewer than three bytes left are never hashed, so hash3 never reads past the
    // end.
    if (i + kMinLen > data.size()) return;
    const std::size_t h = hash3(i);
    prev[i] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };

  std::string out;
  std::size_t flag_pos = 0;
  int items = 8;
  std::size_t i = 0;
  while (i < data.size()) {
    // One flag byte covers the next eight items. It starts at zero, and bit k is set when item k
    // is a literal; a clear bit means a match.
    if (items == 8) {
      flag_pos = out.size();
      out.push_back('\0');
      items = 0;
    }
    std::size_t best_len = 0, best_pos = 0;
    if (i + kMinLen <= data.size()) {
      std::int64_t cand = head[hash3(i)];
      for (std::size_t n = 0; cand >= 0 && n < kChain; ++n, cand = prev[static_cast<std::size_t>(cand)]) {
        const std::size_t c = static_cast<std::size_t>(cand);
        // The chain only gets older from here, so the walk stops. Keeping the distance below
        // 4096-18 means no byte written during a copy of up to 18 bytes lands in a window slot
        // that the copy still has to read.
        if (i - c >= kWindow - kMaxLen) break;  // older than the window keeps
        std::size_t len = 0;
        while (len < kMaxLen && i + len < data.size() && data[c + len] == data[i + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_pos = c;
          if (len == kMaxLen) break;
        }
      }
    }
    if (best_len >= kMinLen) {
      // For best_pos 0 the slot is 0xFEE. The first byte is 0xEE, and the second is 0xF0 (the
      // slot's top four bits) or-ed with len-3, which gives 0xFF for a match of 18.
      const std::size_t slot = (0xFEE + best_pos) & 0xFFF;
      out.push_back(static_cast<char>(slot & 0xFF));
      out.push_back(static_cast<char>(((slot >> 4) & 0xF0) | (best_len - kMinLen)));
      // Every position inside the match is hashed too, so later matches can start within it.
      for (std::size_t k = 0; k < best_len; ++k) insert(i + k);
      i += best_len;
    } else {
      out[flag_pos] = static_cast<char>(out[flag_pos] | (1 << items));
      out.push_back(data[i]);
      insert(i);
      ++i;
    }
    ++items;
  }
  return out;
}

std::string PackLzo1x(std::string_view data, bool best) {
  // The static makes lzo_init run once per process. The tests cannot continue without it, hence
  // the abort.
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) {
    std::fprintf(stderr, "liblzo2 failed to start\n");
    std::abort();
  }
  std::vector<unsigned char> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
  // Room for liblzo2's worst-case growth on data that does not pack.
  std::string out(data.size() + data.size() / 16 + 64 + 3, '\0');
  lzo_uint out_len = out.size();
  const auto* src = reinterpret_cast<const unsigned char*>(data.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const int rc = best ? lzo1x_999_compress(src, data.size(), dst, &out_len, work.data())
                      : lzo1x_1_compress(src, data.size(), dst, &out_len, work.data());
  if (rc != LZO_E_OK) {
    std::fprintf(stderr, "liblzo2 compression failed: %d\n", rc);
    std::abort();
  }
  out.resize(out_len);
  return out;
}

std::string WordText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"sword ", "the ",    "moor ",  "quill ", "of ",   "and ",
                                       "blade\n", "town ", "forge ", "night ", "\tday "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += kWords[rng() % std::size(kWords)];
  s.resize(size);
  return s;
}

std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void PutBE32(std::string& file, std::size_t offset, std::uint32_t v) {
  // Writing past the end grows the string with zeros first. The most significant byte is stored
  // first.
  if (file.size() < offset + 4) file.resize(offset + 4, '\0');
  for (int k = 0; k < 4; ++k) file[offset + k] = static_cast<char>(v >> (24 - 8 * k));
}

ArchiveWriter& ArchiveWriter::Add(std::string_view key, std::string_view data, Packing packing) {
  const auto size = static_cast<std::uint32_t>(data.size());
  // Both LZO levels share the flag kArchiveLzo1x; the level changes only the packed bytes. The
  // stored size is always the unpacked size.
  const std::uint32_t hash = Archive_HashKey(key);
  switch (packing) {
    case Packing::kStored:
      return AddPacked(hash, 0, size, data);
    case Packing::kLzss:
      return AddPacked(hash, kArchiveLzss, size, PackLzss(data));
    case Packing::kLzo1x1:
      return AddPacked(hash, kArchiveLzo1x, size, PackLzo1x(data, false));
    case Packing::kLzo1x999:
      return AddPacked(hash, kArchiveLzo1x, size, PackLzo1x(data, true));
  }
  // Reached only for a value outside the enum, in which case no entry is added.
  return *this;
}

ArchiveWriter& ArchiveWriter::AddPacked(std::uint32_t hash, std::uint32_t flags, std::uint32_t size,
                                        std::string_view packed) {
  const auto start = static_cast<std::uint32_t>(data_.size());
  data_ += packed;
  // Start and end are data_'s length before and after the append. A 100-byte payload followed by a
  // 40-byte one gives (0, 100) and (100, 140).
  return AddEntry({hash, start, size, flags, static_cast<std::uint32_t>(data_.size()), 0});
}

ArchiveWriter& ArchiveWriter::AddEntry(const ArchiveEntry& entry) {
  entries_.push_back(entry);
  return *this;
}

ArchiveWriter& ArchiveWriter::SetDataBase(std::uint32_t base) {
  base_ = base;
  base_set_ = true;
  return *this;
}

std::string ArchiveWriter::Build() const {
  const std::size_t table_end = kArchiveTableOffset + entries_.size() * sizeof(ArchiveEntry);
  // By default the base is the header plus sizeof(ArchiveEntry) per entry.
  const std::size_t base = base_set_ ? base_ : table_end;
  std::string file;
  PutBE32(file, 0, 0xFADEBABE);
  PutBE32(file, kArchiveCountOffset, static_cast<std::uint32_t>(entries_.size()));
  PutBE32(file, 8, 0);
  PutBE32(file, kArchiveBaseOffset, static_cast<std::uint32_t>(base));
  PutBE32(file, 16, 0);
  for (const ArchiveEntry& e : entries_) {
    // Each entry is written as six big-endian words, appended in insertion order.
    for (std::uint32_t word : {e.hash, e.start, e.size, e.flags, e.end, e.reserved})
      PutBE32(file, file.size(), word);
  }
  // A base past the table is reached with zero padding. A base inside the header or table is only
  // recorded, and the data still follow the table directly.
  if (base > file.size()) file.resize(base, '\0');
  file += data_;
  return file;
}

std::filesystem::path ArchiveWriter::Write(const std::filesystem::path& path) const {
  const std::string file = Build();
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  return path;
}

}  // namespace qmr::test
