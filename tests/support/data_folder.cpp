/*
 * Builds a data folder a run can start from, using what a test wrote into guest memory.
 * DataFolder_NameAsset appends NUL-terminated names to a bump area in the image range and points
 * the asset table at them. DataFolder_Write then saves the image range as a one-segment ELF beside
 * the archive, so names must be added before it is called.
 */
#include "support/data_folder.h"

#include <cstring>
#include <fstream>
#include <string>

#include "files/archive.h"
#include "guest/memory.h"
#include "support/guest_elf.h"

namespace qmr::test {

namespace {
constexpr GuestAddr kNames = 0x3E0000, kNamesEnd = 0x3F0000;
}

void DataFolder_NameAsset(std::uint32_t id, std::string_view name) {
  // The first word of the area counts the bytes used so far.
  const GuestAddr used = Guest_ReadU32(kNames);
  // Names start 16 bytes past kNames, because the first 16 bytes hold the used-bytes counter.
  const GuestAddr at = kNames + 16 + used;
  // A name that would run past kNamesEnd is dropped silently, and the asset's table slot is left
  // as it was.
  if (at + name.size() + 1 > kNamesEnd) return;
  std::memcpy(Guest_Ptr(at), name.data(), name.size());
  Guest_WriteU8(at + static_cast<GuestAddr>(name.size()), 0);
  // Each name reserves its length plus 16, rounded down to a multiple of 16, which always leaves
  // room for the NUL: a 5-byte name takes 16 bytes and a 16-byte name takes 32.
  Guest_WriteU32(kNames, used + static_cast<GuestAddr>((name.size() + 16) & ~std::size_t{15}));
  Guest_WriteU32(kArchiveAssetTable + 4 * id, at);
}

void DataFolder_Write(const std::filesystem::path& dir, const ArchiveWriter& archive) {
  std::filesystem::create_directories(dir);
  const auto* image = static_cast<const std::uint8_t*>(Guest_Ptr(kGuestImageStart));
  // Zero bytes are trimmed from both ends, so the segment starts at the first non-zero byte.
  std::size_t lo = 0, hi = kGuestImageEnd - kGuestImageStart;
  while (lo < hi && image[lo] == 0) ++lo;
  while (hi > lo && image[hi - 1] == 0) --hi;
  if (lo == hi) hi = lo + 1;  // an empty image still has one segment
  const std::string elf = MakeGuestElf(
      {{.vaddr = kGuestImageStart + static_cast<std::uint32_t>(lo),
        .data = std::string(reinterpret_cast<const char*>(image + lo), hi - lo)}});
  std::ofstream(dir / "VRKQ_990.17", std::ios::binary) << elf;
  archive.Write(dir / "VOLUME.DAT");
}

}  // namespace qmr::test
