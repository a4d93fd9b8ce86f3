#pragma once
// A data folder a real run of qmr can start from, made by a test: the
// executable image "VRKQ_990.17" is an ELF file holding what the test wrote
// into the image range of guest memory (0x100000..0x400000: the asset-name
// table, the synthetic image's tables), and "VOLUME.DAT" is an archive from
// the archive writer. Guest memory must be mapped (a GuestMemoryTest).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/archive_writer.h"

namespace qmr::test {

// Names asset `id` `name` in the image's asset-name table; the names are
// kept at 0x3E0000 and up, clear of the other builders' scratch areas.
void DataFolder_NameAsset(std::uint32_t id, std::string_view name);

// Writes "VRKQ_990.17" (the non-zero span of the image range as one
// loadable segment) and "VOLUME.DAT" into `dir`, which is created.
void DataFolder_Write(const std::filesystem::path& dir, const ArchiveWriter& archive);

}  // namespace qmr::test
