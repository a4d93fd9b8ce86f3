// Texture uploads of the game's own code (font pages and the like): a run of
// texture records in guest memory whose pixel and CLUT words are guest
// pointers, decoded into a TextureSet that lives for the rest of the run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "hal/gs/gs_device.h"
#include "hal/gs/gs_upload.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/texture_set.h"

namespace hal::gs {
namespace {

// Upload sets are reached only through the ids written into the game's
// records, so they are never freed; never destroyed either, so that a draw
// from another unit's static destructor still finds them.
std::vector<std::unique_ptr<TextureSet>>& UploadSets() {
  static auto* sets = new std::vector<std::unique_ptr<TextureSet>>();
  return *sets;
}

std::int32_t Fail() {
  std::fprintf(stderr, "[gs] texture upload could not be decoded\n");
  return -1;
}

// Furthest end, relative to the block, of a guest pointer with its size; 0
// for a null pointer. In 64 bits: neither sum may wrap.
std::int64_t EndOf(GuestAddr block, GuestField<std::uint32_t> size, GuestField<std::uint32_t> pointer) {
  if (pointer == 0) return 0;
  return std::int64_t{pointer} + size - std::int64_t{block};
}

}  // namespace

std::int32_t built::UploadTextures(GuestAddr /*env*/, GuestAddr block) {
  if (block == 0) return -1;

  // Walk to the record whose continuation word is 0 or 1, never past the
  // end of guest memory: the run's end comes from guest data.
  std::uint64_t count = 0;
  std::int64_t extent = 0;
  for (GuestAddr record = block;; record += kGsTextureRecordSize) {
    if (record < block || !Guest_InRange(record, kGsTextureRecordSize)) return Fail();
    ++count;
    const GsTextureRecord r{record};
    extent = std::max(extent, EndOf(block, r.data_size(), r.data_offset()));
    extent = std::max(extent, EndOf(block, r.clut_size(), r.clut_offset()));
    if (r.continuation() <= 1) break;
  }
  extent = std::max(extent, static_cast<std::int64_t>(count * kGsTextureRecordSize));
  if (extent > 0xffffffff || !Guest_InRange(block, static_cast<std::uint32_t>(extent))) {
    return Fail();
  }

  // The copy holds offsets from the block where the game has pointers.
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(extent));
  std::memcpy(copy.data(), Guest_Ptr(block), copy.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    for (const std::size_t field : {kGsTexDataOffset, kGsTexClutOffset}) {
      std::uint8_t* word = copy.data() + i * kGsTextureRecordSize + field;
      std::uint32_t pointer;
      std::memcpy(&pointer, word, 4);
      if (pointer == 0) continue;
      pointer -= block;
      std::memcpy(word, &pointer, 4);
    }
  }

  auto set = std::make_unique<TextureSet>();
  // A copy that reads as a sprite file would number its textures apart from
  // the records the ids are written into.
  if (!TextureSet_Load(*set, std::span<const std::uint8_t>(copy)) || set->entries.size() != count) {
    return Fail();
  }
  Sprites_AssignIds(*set, block, nullptr);
  UploadSets().push_back(std::move(set));
  return 0;
}

void GsDevice_ForgetUploads() {
  for (const auto& set : UploadSets()) {
    Sprites_ReleaseIds(*set);
    TextureSet_Release(*set);
  }
  UploadSets().clear();
}

}  // namespace hal::gs
