#pragma once
// Resources shared by the pause menu and the sword cards, loaded while the
// game library starts: the menu's sprite sets and layouts (assets 75, 76 and
// 79), the swords data (asset 77) and the sword picture list (asset 78).
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace hal::gs {
struct SpriteSetHandle;
}

// MenuResources, 32 bytes; its address lives in guest word 0x2ee748.
namespace menu_resources {
inline constexpr std::uint32_t kSize = 32;
inline constexpr GuestAddr kState = 0;         // i32 1..6, 6 complete
inline constexpr GuestAddr kTitles = 4;        // sprite set of asset 75
inline constexpr GuestAddr kFrameLayout = 8;   // SpriteGroup, layout id 1
inline constexpr GuestAddr kMarks = 12;        // sprite set of the pack's sprite part
inline constexpr GuestAddr kSwordsLayout = 16; // ParamFile over the pack's parameter part
inline constexpr GuestAddr kItems = 20;        // sprite set of asset 79
inline constexpr GuestAddr kStatusLayout = 24; // SpriteGroup, layout id 4
inline constexpr GuestAddr kPack = 28;         // DataFile of asset 76
inline constexpr std::int32_t kComplete = 6;
inline constexpr std::uint32_t kTitlesAsset = 75, kPackAsset = 76, kItemsAsset = 79;
inline constexpr std::int32_t kFrameLayoutId = 1, kStatusLayoutId = 4;
}  // namespace menu_resources

inline constexpr GuestAddr kGuestMenuResourcesWord = 0x2EE748;
// The swords data: sprite set handle, ParamFile, DataFile, loading state
// (0 nothing, 1 requested, 2 ready).
inline constexpr GuestAddr kGuestSwordsSpritesWord = 0x2EE79C;
inline constexpr GuestAddr kGuestSwordsParamsWord = 0x2EE7A0;
inline constexpr GuestAddr kGuestSwordsFileWord = 0x2EE7A4;
inline constexpr GuestAddr kGuestSwordsStateWord = 0x2EE7A8;
inline constexpr std::uint32_t kSwordsDataAsset = 77;
// The sword picture list: header {u32 entries, u32 count}, entries of 8 bytes
// {u32 sprite set handle (0 until loaded), u32 zero-terminated archive path}.
inline constexpr GuestAddr kGuestSwordPicturesWord = 0x2EE7AC;
inline constexpr std::uint32_t kSwordPicturesAsset = 78;
inline constexpr std::uint32_t kSwordPictureEntrySize = 8;

struct SwordPicture : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kSwordPictureEntrySize;
  GuestPtrField<hal::gs::SpriteSetHandle> sprites() const { return PtrAt<hal::gs::SpriteSetHandle>(0); }
  // Zero-terminated archive path.
  GuestPtrField<GuestField<char>> path() const { return PtrAt<GuestField<char>>(4); }
};

struct SwordPictureList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestPtrField<SwordPicture> entries() const { return PtrAt<SwordPicture>(0); }
  GuestField<std::uint32_t> count() const { return At<std::uint32_t>(4); }
  // Entry i, unchecked.
  SwordPicture entry(std::uint32_t i) const { return SwordPicture{entries().get().addr() + SwordPicture::kSize * i}; }
};

// A part of a pack file (assets 76 and 77): the u32 offset at header +`field`
// and the u32 size after it. True, with the part's guest address and size,
// when the header and the part lie inside the file's `size` bytes.
bool Pack_Part(GuestAddr data, std::uint32_t size, GuestAddr field, GuestAddr* at, std::uint32_t* part_size);

// The shared menu-resources record, made (state 1) when there is none.
GuestAddr MenuResources_Get();
// Advances the loading one step; 1 once complete. A part whose asset is
// missing stops the loading there and leaves the later words 0.
std::int32_t MenuResources_Poll();

// Advances the loading of the swords data; 1 once loaded.
std::int32_t SwordsData_Poll();
// Loaded, with a sprite set.
bool SwordsData_IsReady();
// Whether the swords data's sprite set is loaded.
bool SwordsData_BindSprites();

// The list header {entries, count} of asset-78 bytes: as many whole entries
// as the bytes hold, at most the file's count; a file of 3 bytes or fewer
// leaves it zero. The entries and paths are new guest blocks.
void SwordPictures_Read(GuestAddr list, GuestAddr bytes, std::uint32_t size);
// The sword picture list, read on first use.
GuestAddr SwordPictures_Get();
// Requests the entry's picture on first use (a failure frees it and clears
// the handle, to be tried again at the next draw) and draws its cell 0 with
// a CellDraw request once it is loaded.
void SwordPicture_Draw(GuestAddr entry, GuestAddr request);
bool SwordPicture_IsReady(GuestAddr entry);
void SwordPicture_Release(GuestAddr entry);
void SwordPictures_ReleaseAll();
// The names the scenes use for the same two releases.
inline void SwordPicture_Free(GuestAddr entry) { SwordPicture_Release(entry); }
inline void SwordPictures_FreeAll() { SwordPictures_ReleaseAll(); }
