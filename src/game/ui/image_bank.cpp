/*
 * Loads data set 106 through a DataFile, rewrites its offsets into guest addresses in place once
 * the bytes arrive, and hands out entries by item code. ImageBank_Open starts the load, and
 * ImageBank_Poll is called until it returns 0; the first poll that finds the data stores it and
 * relocates it. ImageBank_Get then reads the slot table at data+8. Entry pictures are requested on
 * first draw or prepare and released, once per distinct entry, by the destructor.
 */
#include "game/ui/image_bank.h"

#include <algorithm>
#include <set>
#include <vector>

#include "files/data_file.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/sprite_set.h"

namespace ib = image_bank;
using namespace hal::gs;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

// Where the first zero character of `unit` bytes at or after each offset of
// the data lies (kNone when none ends inside it), for texts of 8-bit (unit 1)
// and UTF-16 (unit 2) characters; one pass each, however many texts share
// their bytes.
constexpr std::uint32_t kNone = 0xffffffff;
std::vector<std::uint32_t> Terminators(GuestAddr data, std::uint32_t size, std::uint32_t unit) {
  // Two spare places let next[at + unit] be read when at + unit equals size; those places stay
  // kNone.
  std::vector<std::uint32_t> next(std::size_t{size} + 2, kNone);
  // Walking backwards lets each offset take its answer from the character after it. For example,
  // with unit 2 and bytes 'A',0,0,0: next[2] = 2, next[1] = 1 and next[0] = next[2] = 2.
  for (std::uint32_t at = size; at-- > 0;) {
    // A character that would run past the data can never end a text, so its offset keeps kNone.
    if (std::uint64_t{at} + unit > size) continue;
    const GuestAddr p = data + at;
    next[at] = (unit == 2 ? Guest_ReadU16(p) : Guest_ReadU8(p)) == 0 ? at : next[at + unit];
  }
  return next;
}

void FreeSprites(GuestAddr entry) { SpritePicture_Release(entry + ib::kEntrySprites); }

// Requests the entry's picture when it has none; false when that fails.
bool Request(GuestAddr entry) { return SpritePicture_Request(entry + ib::kEntrySprites, U32(entry + ib::kEntryPath)); }

}  // namespace

std::int32_t ImageBank_Relocate(GuestAddr data, std::uint32_t size) {
  // Fewer than 8 bytes hold no slot table; the count at +4 is still zeroed when its two bytes
  // exist.
  if (data == 0 || size < 8) {
    if (data != 0 && size >= 6) Guest_WriteI16(data + 4, 0);
    return 0;
  }
  std::int32_t count = Guest_ReadI16(data + 4);
  if (count < 0) count = 0;
  // For example, size 20 leaves 3 slots, so a count of 5 becomes 3.
  const std::uint32_t slots = (size - 8) / 4;
  if (static_cast<std::uint32_t>(count) > slots) count = static_cast<std::int32_t>(slots);
  Guest_WriteI16(data + 4, static_cast<std::int16_t>(count));
  const std::uint32_t table_end = 8 + 4 * static_cast<std::uint32_t>(count);

  // Relocating rewrites the slots and the words +8 to +31 of each entry. An
  // entry whose header meets the slots or another entry's header, or whose
  // text ends on a byte that is rewritten, would be changed under its feet
  // (its texts then run on past the data): such entries become absent.
  std::vector<std::uint32_t> offsets;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint32_t offset = U32(data + 8 + 4 * static_cast<GuestAddr>(k));
    if (std::uint64_t{offset} + ib::kEntrySize <= size) offsets.push_back(offset);
  }
  std::sort(offsets.begin(), offsets.end());
  // With duplicates removed, lower_bound lands on the entry itself and its neighbours are other
  // entries.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<bool> rewritten(size, false);
  std::fill(rewritten.begin() + 8, rewritten.begin() + table_end, true);
  for (std::uint32_t offset : offsets)
    std::fill(rewritten.begin() + offset + ib::kEntrySprites, rewritten.begin() + offset + ib::kEntrySize, true);
  auto overlaps = [&](std::uint32_t offset) {
    // An entry's 32-byte header must not touch the slot table.
    if (offset < table_end && offset + ib::kEntrySize > 8) return true;
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
    if (it != offsets.begin() && *(it - 1) + ib::kEntrySize > offset) return true;
    return it + 1 != offsets.end() && *(it + 1) < offset + ib::kEntrySize;
  };
  const std::vector<std::uint32_t> ends8 = Terminators(data, size, 1), ends16 = Terminators(data, size, 2);
  auto text_fits = [&](std::uint64_t at, std::uint32_t unit) {
    if (at >= size) return false;
    const std::uint32_t end = (unit == 2 ? ends16 : ends8)[static_cast<std::size_t>(at)];
    if (end == kNone) return false;
    for (std::uint32_t b = end; b < end + unit; ++b)
      if (rewritten[b]) return false;
    return true;
  };

  std::set<std::uint32_t> done;
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr slot = data + 8 + 4 * static_cast<GuestAddr>(k);
    const std::uint32_t offset = U32(slot);
    bool fits = std::uint64_t{offset} + ib::kEntrySize <= size;
    // A second slot naming an entry already relocated skips the checks, because that entry's text
    // fields now hold addresses and would be misread as offsets.
    if (fits && done.count(offset) == 0) {
      const GuestAddr entry = data + offset;
      fits = !overlaps(offset);
      for (GuestAddr field = ib::kEntryName; field <= ib::kEntryPath && fits; field += 4)
        fits = text_fits(std::uint64_t{offset} + U32(entry + field), field == ib::kEntryPath ? 1 : 2);
      if (fits) {
        for (GuestAddr field = ib::kEntryName; field <= ib::kEntryPath; field += 4)
          Guest_WriteU32(entry + field, U32(entry + field) + entry);
        // A zero handle makes the first Request load the picture.
        Guest_WriteU32(entry + ib::kEntrySprites, 0);
        done.insert(offset);
      }
    }
    // A failing slot becomes 0, so ImageBank_Get returns 0 for it.
    Guest_WriteU32(slot, fits ? data + offset : 0);
  }
  return count;
}

GuestAddr ImageBank_Ctor(GuestAddr bank) {
  Guest_WriteU32(bank + ib::kLoader, 0);
  Guest_WriteU32(bank + ib::kData, 0);
  Guest_WriteU32(bank + ib::kTable, 0);
  Guest_WriteU32(bank + 28, kTextItemVtable);
  GString_Init(bank + ib::kText);
  GString_SetLength(bank + ib::kText, 0);
  return bank;
}

void ImageBank_Open(GuestAddr bank) {
  const GuestAddr loader = Guest_Addr(Host_Malloc(kDataFileSize));
  // The field is cleared before anything can fail, so a failed open leaves no loader.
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
  // With no loader there is nothing to wait for. Once the data is stored, later polls return here,
  // so relocation runs only on the first poll that finds the data.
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
  // This is the count as cut by ImageBank_Relocate.
  const std::int32_t count = Guest_ReadI16(data + 4);
  if (count <= 0 || index >= static_cast<std::uint32_t>(count)) return 0;
  // This can be 0 for an entry that did not fit.
  return U32(U32(bank + ib::kTable) + 4 * index);
}

void ImageBank_Dtor(GuestAddr bank, std::int32_t flag) {
  if (bank == 0) return;
  if (U32(bank + ib::kData) != 0) {
    const std::int32_t count = Guest_ReadI16(U32(bank + ib::kData) + 4);
    // Two slots may name one entry; the set releases its picture only once.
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
  // Only the low 16 bits count, read as signed: 1 frees the bank, while 0 or 0x8000 keeps its
  // memory.
  if (static_cast<std::int16_t>(flag & 0xFFFF) > 0) Host_Free(Guest_Ptr(bank));
}

std::int32_t ImageBankEntry_Draw(GuestAddr entry, GuestAddr placement) {
  if (entry == 0 || !Request(entry)) return 0;
  const GuestAddr handle = U32(entry + ib::kEntrySprites);
  // Returns 1 even while the picture is still loading; nothing is drawn until it is loaded.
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
