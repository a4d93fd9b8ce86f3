/*
 * Writes the archive bytes to VOLUME.DAT in the object's temporary folder and opens it, and fills
 * the image's asset-name table with names packed upward in guest memory from next_name_.
 */
#include "support/game_archive.h"

#include <cstring>

#include "guest/memory.h"
#include "support/capture.h"

namespace qmr::test {

bool GameArchive::Open(const ArchiveWriter& writer) {
  const std::string path = dir_.Write("VOLUME.DAT", writer.Build()).string();
  CaptureOutput quiet;
  opened_ = Archive_Open(path);
  return opened_;
}

GameArchive::~GameArchive() {
  if (opened_) Archive_Close();
}

void GameArchive::NameAsset(std::uint32_t id, std::string_view name) {
  std::memcpy(Guest_Ptr(next_name_), name.data(), name.size());
  Guest_WriteU8(next_name_ + static_cast<GuestAddr>(name.size()), 0);
  Guest_WriteU32(kArchiveAssetTable + 4 * id, next_name_);
  // Steps past the name and its terminator, rounded up to 16: a 9-byte name moves on 16, a 16-byte
  // name 32.
  next_name_ += static_cast<GuestAddr>(name.size() + 16) & ~15u;
}

}  // namespace qmr::test
