#pragma once
// Builds small game archives ("VOLUME.DAT") for tests and benchmarks, with
// stored, LZSS and LZO1X entries. LZO1X payloads come from liblzo2; LZSS
// payloads from a small encoder here. Keeps clear of gtest so that the
// benchmarks can use it too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/archive.h"

namespace qmr::test {

enum class Packing { kStored, kLzss, kLzo1x1, kLzo1x999 };

// `data` packed with the archive's LZSS (4 KiB window from 0xFEE, zero fill).
std::string PackLzss(std::string_view data);
// `data` packed by liblzo2's lzo1x_1_compress, or lzo1x_999_compress when `best`.
std::string PackLzo1x(std::string_view data, bool best = false);

// Sample payloads: `size` bytes of words from a small vocabulary (packs like
// the game's texts) and of pseudo-random noise (does not pack at all).
std::string WordText(std::size_t size, unsigned seed = 1);
std::string NoiseBytes(std::size_t size, unsigned seed = 2);

// Big-endian store into a built archive, for damaging it on purpose (the
// string grows when the offset lies past its end).
void PutBE32(std::string& file, std::size_t offset, std::uint32_t v);

// Header offsets of the fields a test may want to damage.
inline constexpr std::size_t kArchiveCountOffset = 4;
inline constexpr std::size_t kArchiveBaseOffset = 12;
inline constexpr std::size_t kArchiveTableOffset = 20;

class ArchiveWriter {
 public:
  // A file under its archive key (e.g. "Us/ui/a.bin"), packed as asked.
  ArchiveWriter& Add(std::string_view key, std::string_view data, Packing packing = Packing::kStored);
  // An entry over `packed` bytes placed in the data area, with the given
  // hash, flags and unpacked size (which need not fit the bytes).
  ArchiveWriter& AddPacked(std::uint32_t hash, std::uint32_t flags, std::uint32_t size,
                           std::string_view packed);
  // An entry written exactly as given; its offsets are not checked.
  ArchiveWriter& AddEntry(const ArchiveEntry& entry);
  // Where the data area starts in the file; by default right after the table.
  // A base past the table leaves zeros between the two; one inside the
  // header or table only changes the header field (the data stay after the
  // table).
  ArchiveWriter& SetDataBase(std::uint32_t base);

  // The whole archive file.
  std::string Build() const;
  // Build() written to `path`, which is returned.
  std::filesystem::path Write(const std::filesystem::path& path) const;

 private:
  std::vector<ArchiveEntry> entries_;
  std::string data_;  // the data area; entry offsets are relative to its start
  std::uint32_t base_ = 0;
  bool base_set_ = false;
};

}  // namespace qmr::test
