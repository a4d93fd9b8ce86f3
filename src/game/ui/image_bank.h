#pragma once
// The image bank: the catalogue of item pictures and texts (data set 106),
// looked up by item code. Each entry's picture is loaded when the entry is
// first drawn and kept until the bank goes.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace hal::gs {
struct SpriteSetHandle;
}

namespace image_bank {
inline constexpr std::uint32_t kSize = 32;
inline constexpr GuestAddr kLoader = 0;  // DataFile of asset 106
inline constexpr GuestAddr kData = 4;
inline constexpr GuestAddr kTable = 8;
inline constexpr GuestAddr kUser = 12;
inline constexpr GuestAddr kText = 16;  // GString, class word at +28
inline constexpr std::uint32_t kAsset = 106;

// An entry: four i16 numbers, the sprite set handle (+8), then the name,
// second text, description, third text and picture path.
inline constexpr std::uint32_t kEntrySize = 32;
inline constexpr GuestAddr kEntrySprites = 8;
inline constexpr GuestAddr kEntryName = 12;
inline constexpr GuestAddr kEntrySecond = 16;
inline constexpr GuestAddr kEntryDescription = 20;
inline constexpr GuestAddr kEntryThird = 24;
inline constexpr GuestAddr kEntryPath = 28;
}  // namespace image_bank

// An entry of the bank, as the screens that list the entries read it.
struct ImageBankEntry : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = image_bank::kEntrySize;
  // The picture's sprite set handle, 0 until requested.
  GuestPtrField<hal::gs::SpriteSetHandle> sprites() const {
    return PtrAt<hal::gs::SpriteSetHandle>(image_bank::kEntrySprites);
  }
  // UTF-16.
  GuestPtrField<GuestField<std::uint16_t>> name() const { return PtrAt<GuestField<std::uint16_t>>(image_bank::kEntryName); }
};

GuestAddr ImageBank_Ctor(GuestAddr bank);
void ImageBank_Open(GuestAddr bank);
// 1 while the data is still expected.
std::int32_t ImageBank_Poll(GuestAddr bank);
// The entry of that number, 0 when the bank is not loaded, the number is not
// below the count or the entry did not fit the data.
GuestAddr ImageBank_Get(GuestAddr bank, std::uint32_t index);
void ImageBank_Dtor(GuestAddr bank, std::int32_t flag);
// Draws cell 0 of the entry's picture with a CellDraw placement; 0 when the
// picture cannot be requested.
std::int32_t ImageBankEntry_Draw(GuestAddr entry, GuestAddr placement);
// Requests the entry's picture on first use; whether it is loaded.
bool ImageBankEntry_Prepare(GuestAddr entry);
// Frees the entry's picture.
void ImageBankEntry_Release(GuestAddr entry);
// The items page's names for the same two helpers.
inline bool ItemEntry_PreparePicture(GuestAddr entry) { return ImageBankEntry_Prepare(entry); }
inline void ItemEntry_ReleasePicture(GuestAddr entry) { ImageBankEntry_Release(entry); }

// Turns the offsets of `size` bytes of data set 106 at `data` into guest
// addresses in place. Entries whose header, texts or path do not end inside
// the data become absent (table slot 0), the count is cut to the slots the
// data holds (a negative count is 0), and an entry named by two slots is
// relocated once. Returns the count.
std::int32_t ImageBank_Relocate(GuestAddr data, std::uint32_t size);
