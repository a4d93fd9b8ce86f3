#pragma once
// Opens a small game archive for tests, with asset ids bound to its files
// through the image's asset-name table in guest memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "guest/memory.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

namespace qmr::test {

// Guest memory must be mapped (a GuestMemoryTest fixture).
class GameArchive {
 public:
  GameArchive() = default;
  GameArchive(const GameArchive&) = delete;
  GameArchive& operator=(const GameArchive&) = delete;
  // Closes the archive it opened, so that no later case reads its files.
  ~GameArchive();
  // Writes the archive to a temporary VOLUME.DAT and opens it; false when
  // the archive does not open.
  bool Open(const ArchiveWriter& writer);
  // Names asset `id` `name` in the guest asset-name table.
  void NameAsset(std::uint32_t id, std::string_view name);

 private:
  TempDir dir_;
  bool opened_ = false;
  GuestAddr next_name_ = 0x3F0000;  // below the heap, clear of the tables
};

}  // namespace qmr::test
