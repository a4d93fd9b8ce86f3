/*
 * Loads the pause menu's shared resources into a record whose address is kept in a fixed guest
 * word, one step per poll, and loads the swords data and the sword picture list in the same lazy
 * way. MenuResources_Get makes the record on first use and starts the titles sprite set. Each
 * MenuResources_Poll then moves through the frame layout, pack file, pack split, items sprite set
 * and status layout, waiting on the load begun by the step before. SwordsData_Poll does the same
 * in two steps for the swords file, and SwordPictures_Get reads the picture list once into its own
 * guest word.
 */
#include "game/ui/menu_resources.h"

#include <algorithm>
#include <cstring>

#include "files/data_file.h"
#include "files/game_file.h"
#include "files/param_file.h"
#include "game/ui/sprite_group.h"
#include "guest/heap.h"
#include "hal/gs/sprite_set.h"

namespace mr = menu_resources;
using namespace hal::gs;

namespace {

// Header offsets of the {offset, size} pairs for the sprite part and the parameter part of a pack
// file.
constexpr GuestAddr kPackSpritePart = 16, kPackParamPart = 24;

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

// A sprite set handle loading `asset`; the handle stays even when the asset
// cannot be read, so that the loading waits at its step as the game's does.
GuestAddr SpritesOfAsset(std::uint32_t asset) {
  const GuestAddr handle = Guest_Addr(Host_Malloc(kSpriteSetHandleSize));
  if (handle == 0) return 0;
  SpriteSet_Init(handle);
  SpriteSet_LoadAsset(handle, asset, -1);
  return handle;
}

// A sprite set over bytes already in guest memory; 0 when they do not load.
GuestAddr SpritesOfBytes(GuestAddr at, std::uint32_t size) {
  const GuestAddr handle = Guest_Addr(Host_Malloc(kSpriteSetHandleSize));
  if (handle == 0) return 0;
  SpriteSet_Init(handle);
  if (!SpriteSet_LoadBytes(handle, Guest_Ptr(at), size)) {
    // When the load fails, the handle is freed and 0 is returned, so the caller stores 0.
    SpriteSet_Free(handle, 1);
    return 0;
  }
  return handle;
}

GuestAddr LayoutOf(std::int32_t id) {
  const GuestAddr group = Guest_Addr(Host_Malloc(sprite_group::kSize));
  if (group == 0) return 0;
  SpriteGroup_Init(group);
  Guest_WriteI32(group + sprite_group::kId, id);
  return group;
}

GuestAddr DataFileOf(std::uint32_t asset) {
  const GuestAddr file = Guest_Addr(Host_Malloc(kDataFileSize));
  if (file == 0) return 0;
  DataFile_Init(file);
  DataFile_LoadAsset(file, asset);
  return file;
}

bool Ready(GuestAddr handle) { return handle != 0 && SpriteSet_IsReady(handle); }
// SpriteGroup_Load is called on every check, so polling is what drives the load forward until it
// reports 1.
bool LayoutLoaded(GuestAddr group) { return group != 0 && SpriteGroup_Load(group) == 1; }

// The pack's sprite part as a sprite set and its parameter part as a
// ParamFile; a part that does not lie inside the file stays 0.
void SplitPack(GuestAddr file, GuestAddr sprites_word, GuestAddr params_word, bool raw_params) {
  const GuestAddr data = DataFile_GetData(file);
  const std::uint32_t size = DataFile_GetSize(file);
  GuestAddr at = 0;
  std::uint32_t part = 0;
  // A missing sprite part leaves the sprites word untouched; a missing parameter part returns
  // before any ParamFile is made.
  if (Pack_Part(data, size, kPackSpritePart, &at, &part)) Guest_WriteU32(sprites_word, SpritesOfBytes(at, part));
  if (!Pack_Part(data, size, kPackParamPart, &at, &part)) return;
  void* params = Host_Malloc(kParamFileSize);
  if (params == nullptr) return;
  ParamFile_Ctor(params);
  if (raw_params) {
    // Read as raw bytes with a cursor, whatever the first byte is.
    const ParamFile p{Guest_Addr(params)};
    p.result() = GuestPtr<GuestField<std::uint8_t>>(at);
    p.result_cursor() = GuestPtr<GuestField<std::uint8_t>>(at);
    p.result_size() = static_cast<std::int32_t>(part);
    p.result_left() = static_cast<std::int32_t>(part);
  } else {
    ParamFile_SetData(params, at, static_cast<std::int32_t>(part));
  }
  Guest_WriteU32(params_word, Guest_Addr(params));
}

}  // namespace

bool Pack_Part(GuestAddr data, std::uint32_t size, GuestAddr field, GuestAddr* at, std::uint32_t* part_size) {
  // The 64-bit sums keep the bounds checks from wrapping. With size 100, field 16 needs 24 <= 100,
  // and a part at offset 90 of size 20 is refused because 110 > 100.
  if (data == 0 || std::uint64_t{field} + 8 > size) return false;
  const std::uint32_t offset = U32(data + field), n = U32(data + field + 4);
  if (std::uint64_t{offset} + n > size) return false;
  *at = data + offset;
  *part_size = n;
  return true;
}

GuestAddr MenuResources_Get() {
  // Once made, the record is returned as it is, so only the first call allocates and starts the
  // titles load.
  GuestAddr r = U32(kGuestMenuResourcesWord);
  if (r != 0) return r;
  r = Guest_Addr(Host_Malloc(mr::kSize));
  if (r == 0) return 0;
  Guest_WriteI32(r + mr::kState, 1);
  Guest_WriteU32(r + mr::kTitles, SpritesOfAsset(mr::kTitlesAsset));
  Guest_WriteU32(kGuestMenuResourcesWord, r);
  return r;
}

std::int32_t MenuResources_Poll() {
  const GuestAddr r = MenuResources_Get();
  if (r == 0) return 0;
  // Each case waits on the load started by the previous case and returns 0 when it advances; only
  // reaching kComplete, or being past it, returns 1. From state 1 this takes at least five polls.
  switch (Guest_ReadI32(r + mr::kState)) {
    case 1:
      if (!Ready(U32(r + mr::kTitles))) return 0;
      Guest_WriteU32(r + mr::kFrameLayout, LayoutOf(mr::kFrameLayoutId));
      Guest_WriteI32(r + mr::kState, 2);
      return 0;
    case 2:
      if (!LayoutLoaded(U32(r + mr::kFrameLayout))) return 0;
      Guest_WriteU32(r + mr::kPack, DataFileOf(mr::kPackAsset));
      Guest_WriteI32(r + mr::kState, 3);
      return 0;
    case 3: {
      const GuestAddr pack = U32(r + mr::kPack);
      if (pack == 0 || DataFile_GetData(pack) == 0) return 0;
      // The pack's sprite part becomes the marks sprite set, and its parameter part becomes a
      // ParamFile set through ParamFile_SetData.
      SplitPack(pack, r + mr::kMarks, r + mr::kSwordsLayout, false);
      Guest_WriteU32(r + mr::kItems, SpritesOfAsset(mr::kItemsAsset));
      Guest_WriteI32(r + mr::kState, 4);
      return 0;
    }
    case 4:
      if (!Ready(U32(r + mr::kItems))) return 0;
      Guest_WriteU32(r + mr::kStatusLayout, LayoutOf(mr::kStatusLayoutId));
      Guest_WriteI32(r + mr::kState, 5);
      return 0;
    case 5:
      if (!LayoutLoaded(U32(r + mr::kStatusLayout))) return 0;
      Guest_WriteI32(r + mr::kState, mr::kComplete);
      return 1;
    default:
      return 1;
  }
}

std::int32_t SwordsData_Poll() {
  switch (Guest_ReadI32(kGuestSwordsStateWord)) {
    case 0:
      // The state moves to 1 even when DataFileOf returns 0; state 1 then waits for as long as the
      // word stays 0.
      Guest_WriteU32(kGuestSwordsFileWord, DataFileOf(kSwordsDataAsset));
      Guest_WriteI32(kGuestSwordsStateWord, 1);
      return 0;
    case 1: {
      const GuestAddr file = U32(kGuestSwordsFileWord);
      if (file == 0 || DataFile_GetData(file) == 0) return 0;
      // The swords parameter part is set up in raw mode.
      SplitPack(file, kGuestSwordsSpritesWord, kGuestSwordsParamsWord, true);
      Guest_WriteI32(kGuestSwordsStateWord, 2);
      return 1;
    }
    default:
      return 1;
  }
}

// Data that has loaded but has no sprite part does not count as ready.
bool SwordsData_IsReady() { return Guest_ReadI32(kGuestSwordsStateWord) == 2 && U32(kGuestSwordsSpritesWord) != 0; }

bool SwordsData_BindSprites() { return SpriteSet_IsLoaded(U32(kGuestSwordsSpritesWord)); }

void SwordPictures_Read(GuestAddr list, GuestAddr bytes, std::uint32_t size) {
  Guest_WriteU32(list, 0);
  Guest_WriteU32(list + 4, 0);
  // Both header words are zeroed first, so every early return leaves an empty list.
  if (bytes == 0 || size <= 3) return;
  // Each entry takes at least its length byte: the count the file can hold.
  const std::uint32_t count = std::min(U32(bytes), size - 4);
  if (count == 0) return;
  const GuestAddr entries = Guest_Addr(Host_Malloc(kSwordPictureEntrySize * count));
  // The paths, each with its terminator, fit the file's size.
  const GuestAddr paths = Guest_Addr(Host_Malloc(size));
  std::uint32_t read = 0;
  if (entries != 0 && paths != 0) {
    std::uint32_t at = 4;
    GuestAddr out = paths;
    while (read < count && at < size) {
      const std::uint32_t n = Guest_ReadU8(bytes + at);
      // An entry whose path would run past the end stops the read, and the entries before it are
      // kept.
      if (std::uint64_t{at} + 1 + n > size) break;
      std::memcpy(Guest_Ptr(out), Guest_Ptr(bytes + at + 1), n);
      Guest_WriteU8(out + n, 0);
      // Only the path word of each entry is written here; word 0 is the handle that
      // SwordPicture_Draw reads.
      Guest_WriteU32(entries + kSwordPictureEntrySize * read + 4, out);
      out += n + 1;
      at += 1 + n;
      ++read;
    }
  }
  // When nothing is read, both blocks are freed and the list stays empty.
  if (read == 0) {
    Host_Free(Guest_Ptr(entries));
    Host_Free(Guest_Ptr(paths));
    return;
  }
  Guest_WriteU32(list, entries);
  Guest_WriteU32(list + 4, read);
}

GuestAddr SwordPictures_Get() {
  GuestAddr list = U32(kGuestSwordPicturesWord);
  if (list != 0) return list;
  list = Guest_Addr(Host_Malloc(8));
  if (list == 0) return 0;
  // The list is stored before reading, so a missing or failing file leaves an empty list, which
  // later calls return without reading again.
  Guest_WriteU32(kGuestSwordPicturesWord, list);
  const GuestAddr file = GameFile_New();
  if (file == 0) return list;
  GameFile_OpenAsset(file, kSwordPicturesAsset);
  const std::uint32_t size = static_cast<std::uint32_t>(std::max(0, GameFile_Size(file)));
  const GuestAddr bytes = size > 3 ? GameFile_LoadToGuest(file, 0) : 0;
  GameFile_Delete(file);
  SwordPictures_Read(list, bytes, size);
  // The file bytes are freed once the paths have been copied out of them.
  Host_Free(Guest_Ptr(bytes));
  return list;
}

void SwordPicture_Draw(GuestAddr entry, GuestAddr request) {
  // Nothing is drawn until the request for the entry's path succeeds and its sprite set reports
  // loaded.
  if (entry == 0 || !SpritePicture_Request(entry, U32(entry + 4))) return;
  const GuestAddr handle = U32(entry);
  if (SpriteSet_IsLoaded(handle)) Sprite_DrawCell(handle, 0, request);
}

bool SwordPicture_IsReady(GuestAddr entry) { return entry != 0 && SpriteSet_IsLoaded(U32(entry)); }

void SwordPicture_Release(GuestAddr entry) {
  if (entry != 0) SpritePicture_Release(entry);
}

void SwordPictures_ReleaseAll() {
  const GuestAddr list = U32(kGuestSwordPicturesWord);
  if (list == 0) return;
  const GuestAddr entries = U32(list);
  const std::uint32_t count = U32(list + 4);
  // The entries are released one by one, while the list and its path strings are kept.
  for (std::uint32_t k = 0; entries != 0 && k < count; ++k) SwordPicture_Release(entries + kSwordPictureEntrySize * k);
}
