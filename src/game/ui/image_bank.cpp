#include "game/ui/image_bank.h"

#include <set>

#include "files/data_file.h"
#include "game/ui/sprite_group.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/sprite_set.h"

namespace ib = image_bank;
using namespace hal::gs;

namespace {

constexpr GuestAddr kTextClassWord = 0x2EAF30;

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

// Whether a zero-terminated text of `unit`-byte characters starts at
// `offset` and ends inside the data.
bool TextFits(GuestAddr data, std::uint64_t offset, std::uint32_t size, std::uint32_t unit) {
  for (std::uint64_t at = offset; at + unit <= size; at += unit) {
    const GuestAddr p = data + static_cast<GuestAddr>(at);
    if ((unit == 2 ? Guest_ReadU16(p) : Guest_ReadU8(p)) == 0) return true;
  }
  return false;
}

void FreeSprites(GuestAddr entry) { SpritePicture_Release(entry + ib::kEntrySprites); }

// Requests the entry's picture when it has none; false when that fails.
bool Request(GuestAddr entry) { return SpritePicture_Request(entry + ib::kEntrySprites, U32(entry + ib::kEntryPath)); }

}  // namespace

std::int32_t ImageBank_Relocate(GuestAddr data, std::uint32_t size) {
  if (data == 0 || size < 8) {
    if (data != 0 && size >= 6) Guest_WriteI16(data + 4, 0);
    return 0;
  }
  std::int32_t count = Guest_ReadI16(data + 4);
  if (count < 0) count = 0;
  const std::uint32_t slots = (size - 8) / 4;
  if (static_cast<std::uint32_t>(count) > slots) count = static_cast<std::int32_t>(slots);
  Guest_WriteI16(data + 4, static_cast<std::int16_t>(count));
  std::set<std::uint32_t> done;
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr slot = data + 8 + 4 * static_cast<GuestAddr>(k);
    const std::uint32_t offset = U32(slot);
    bool fits = std::uint64_t{offset} + ib::kEntrySize <= size;
    if (fits && done.count(offset) == 0) {
      const GuestAddr entry = data + offset;
      for (GuestAddr field = ib::kEntryName; field <= ib::kEntryPath && fits; field += 4)
        fits = TextFits(data, std::uint64_t{offset} + U32(entry + field), size, field == ib::kEntryPath ? 1 : 2);
      if (fits) {
        for (GuestAddr field = ib::kEntryName; field <= ib::kEntryPath; field += 4)
          Guest_WriteU32(entry + field, U32(entry + field) + entry);
        Guest_WriteU32(entry + ib::kEntrySprites, 0);
        done.insert(offset);
      }
    }
    Guest_WriteU32(slot, fits ? data + offset : 0);
  }
  return count;
}

GuestAddr ImageBank_Ctor(GuestAddr bank) {
  Guest_WriteU32(bank + ib::kLoader, 0);
  Guest_WriteU32(bank + ib::kData, 0);
  Guest_WriteU32(bank + ib::kTable, 0);
  Guest_WriteU32(bank + 28, kTextClassWord);
  GString_Init(bank + ib::kText);
  GString_SetLength(bank + ib::kText, 0);
  return bank;
}

void ImageBank_Open(GuestAddr bank) {
  const GuestAddr loader = Guest_Addr(Host_Malloc(kDataFileSize));
  Guest_WriteU32(bank + ib::kLoader, 0);
  if (loader == 0) return;
  DataFile_Init(loader);
  if (!DataFile_LoadAsset(loader, ib::kAsset)) {
    DataFile_Delete(loader, 1);
    return;
  }
  Guest_WriteU32(bank + ib::kLoader, loader);
}

std::int32_t ImageBank_Poll(GuestAddr bank) {
  const GuestAddr loader = U32(bank + ib::kLoader);
  if (U32(bank + ib::kData) != 0 || loader == 0) return 0;
  const GuestAddr data = DataFile_GetData(loader);
  if (data == 0) return 1;
  Guest_WriteU32(bank + ib::kData, data);
  Guest_WriteU32(bank + ib::kTable, data + 8);
  ImageBank_Relocate(data, DataFile_GetSize(loader));
  return 0;
}

GuestAddr ImageBank_Get(GuestAddr bank, std::uint32_t index) {
  if (bank == 0) return 0;
  const GuestAddr data = U32(bank + ib::kData);
  if (data == 0) return 0;
  const std::int32_t count = Guest_ReadI16(data + 4);
  if (count <= 0 || index >= static_cast<std::uint32_t>(count)) return 0;
  return U32(U32(bank + ib::kTable) + 4 * index);
}

void ImageBank_Dtor(GuestAddr bank, std::int32_t flag) {
  if (bank == 0) return;
  if (U32(bank + ib::kData) != 0) {
    const std::int32_t count = Guest_ReadI16(U32(bank + ib::kData) + 4);
    std::set<GuestAddr> freed;
    for (std::int32_t k = 0; k < count; ++k) {
      const GuestAddr entry = ImageBank_Get(bank, static_cast<std::uint32_t>(k));
      if (entry != 0 && freed.insert(entry).second) FreeSprites(entry);
    }
  }
  Guest_WriteU32(bank + ib::kData, 0);
  Guest_WriteU32(bank + ib::kTable, 0);
  DataFile_Delete(U32(bank + ib::kLoader), 1);
  Guest_WriteU32(bank + ib::kLoader, 0);
  GString_Release(bank + ib::kText);
  if (static_cast<std::int16_t>(flag & 0xFFFF) > 0) Host_Free(Guest_Ptr(bank));
}

std::int32_t ImageBankEntry_Draw(GuestAddr entry, GuestAddr placement) {
  if (entry == 0 || !Request(entry)) return 0;
  const GuestAddr handle = U32(entry + ib::kEntrySprites);
  if (SpriteSet_IsLoaded(handle)) Sprite_DrawCell(handle, 0, placement);
  return 1;
}

bool ImageBankEntry_Prepare(GuestAddr entry) {
  if (entry == 0 || !Request(entry)) return false;
  return SpriteSet_IsLoaded(U32(entry + ib::kEntrySprites));
}

void ImageBankEntry_Release(GuestAddr entry) {
  if (entry != 0) FreeSprites(entry);
}
