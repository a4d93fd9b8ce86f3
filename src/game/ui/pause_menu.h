#pragma once
// The pause menu: three pages (swords, items, status) inside the frame,
// switched with the shoulder buttons by a slide during which the titles
// cross-fade and a flash crosses the frame. Pages report what they want
// through the menu's result record, which the menu acts on itself (moving an
// item to the swords page and back) or hands to the gameplay scene.
#include <cstdint>

#include "game/world/map_grid.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

struct SwordRecord;
struct CharaStatus;
struct ItemDb;
struct Chara;

// MenuContext, 48 bytes: what the scene hands the menu.
namespace menu_context {
inline constexpr std::uint32_t kSize = 48;
inline constexpr GuestAddr kCarried = 0;    // the carried SwordRecords
inline constexpr GuestAddr kStatus = 4;     // the player's CharaStatus
inline constexpr GuestAddr kPosition = 8, kFacing = 12, kItemDb = 20, kMap = 24, kFieldWord = 28, kPlayer = 32,
                           kDescription = 36, kAreaName = 40, kThirdLine = 44;
}  // namespace menu_context

struct MenuContext : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = menu_context::kSize;
  // The first of the three carried SwordRecords.
  GuestPtrField<SwordRecord> carried() const { return PtrAt<SwordRecord>(menu_context::kCarried); }
  // The player's CharaStatus.
  GuestPtrField<CharaStatus> status() const { return PtrAt<CharaStatus>(menu_context::kStatus); }
  // Position and facing rows of the character marked on the map (x +0, z +8).
  GuestPtrField<GuestArray<float, 4>> position() const { return PtrAt<GuestArray<float, 4>>(menu_context::kPosition); }
  GuestPtrField<GuestArray<float, 4>> facing() const { return PtrAt<GuestArray<float, 4>>(menu_context::kFacing); }
  GuestPtrField<ItemDb> item_db() const { return PtrAt<ItemDb>(menu_context::kItemDb); }
  // The grid cell of the map whose grid the status page draws, 0 none.
  GuestPtrField<MapGridCell> map() const { return PtrAt<MapGridCell>(menu_context::kMap); }
  // A word of the field controller the items page's list keeps; the menu
  // never reads it.
  GuestField<std::uint32_t> field_word() const { return At<std::uint32_t>(menu_context::kFieldWord); }
  // The player's character object, 0 none.
  GuestPtrField<Chara> player() const { return PtrAt<Chara>(menu_context::kPlayer); }
  // Texts of the status page, 0 none.
  GuestPtrField<GuestField<std::uint16_t>> description() const {
    return PtrAt<GuestField<std::uint16_t>>(menu_context::kDescription);
  }
  GuestPtrField<GuestField<std::uint16_t>> area_name() const {
    return PtrAt<GuestField<std::uint16_t>>(menu_context::kAreaName);
  }
  GuestPtrField<GuestField<std::uint16_t>> third_line() const {
    return PtrAt<GuestField<std::uint16_t>>(menu_context::kThirdLine);
  }
};

// Menu, 124 bytes.
namespace menu {
inline constexpr std::uint32_t kSize = 124;
inline constexpr GuestAddr kPage = 0;        // the page shown and updated
inline constexpr GuestAddr kFrame = 4;
inline constexpr GuestAddr kPages = 8;       // three pages by type
inline constexpr GuestAddr kIndex = 20;      // i32 page shown
inline constexpr GuestAddr kCatalogue = 24;  // ImageBank
inline constexpr GuestAddr kCode = 28;       // i32 result code
inline constexpr GuestAddr kArgument = 32;   // i32
inline constexpr GuestAddr kSlide = 36;      // i32 0 none, 1 shoulder, 2 apply, 3 back
inline constexpr GuestAddr kChoice = 40;     // i32
inline constexpr GuestAddr kVtable = 44;
inline constexpr GuestAddr kContext = 48;    // MenuContext copy
inline constexpr GuestAddr kPreloaded = 96;
inline constexpr GuestAddr kCounter = 100;   // i16 frames since the slide began
inline constexpr GuestAddr kCarry = 104;     // i32 item of an apply slide
inline constexpr GuestAddr kState = 108;     // i32 1..4
inline constexpr GuestAddr kFrom = 112;      // i32 -1 none
inline constexpr GuestAddr kTo = 116;        // i32
inline constexpr GuestAddr kNoWorld = 120;   // u8
inline constexpr GuestAddr kVtableWord = 0x2EC270;
inline constexpr std::uint32_t kDtorAddress = 0x212310;

// A page of the menu (its common words are in menu_pages.h), and the frame
// drawn around the pages (menu_frame.h).
struct MenuPage;
struct MenuFrame;

// The menu as the gameplay scene reads it. (In this namespace: the scene
// names its own gameplay menu's word Menu.)
struct Menu : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = menu::kSize;
  // The page shown and updated now; 0 until the first page has loaded.
  GuestPtrField<MenuPage> page() const { return PtrAt<MenuPage>(kPage); }
  GuestPtrField<MenuFrame> frame() const { return PtrAt<MenuFrame>(kFrame); }
  // The page of a type (0 swords, 1 items, 2 status), 0 while not loaded.
  GuestPtrField<MenuPage> page_of(std::uint32_t type) const { return PtrAt<MenuPage>(kPages + 4 * type); }
  // The result the pages report: a code and its argument.
  GuestField<std::int32_t> code() const { return At<std::int32_t>(kCode); }
  GuestField<std::int32_t> argument() const { return At<std::int32_t>(kArgument); }
};
}  // namespace menu

void Menu_Init(GuestAddr m);
void Menu_Build(GuestAddr m, GuestAddr context, std::int32_t first_page, std::int32_t opening_kind,
                std::uint8_t no_world, std::uint8_t locked, std::int32_t choice);
void Menu_SelectPage(GuestAddr m, std::int32_t page);
// Once a frame; the result record {code, argument} when the scene must act,
// else 0.
GuestAddr Menu_Update(GuestAddr m);
void Menu_Draw(GuestAddr m);
bool Menu_SwordChanged(GuestAddr m);
std::int32_t Menu_ChosenSword(GuestAddr m);
void Menu_Destroy(GuestAddr m);
GuestAddr Menu_Dtor(GuestAddr m, std::int32_t flag);

// Creates and loads the page of a type when it is missing (it becomes the
// preloaded page); the next missing page in the order swords, items, status.
void Menu_EnsurePage(GuestAddr m, std::int32_t type);
void Menu_PreloadNext(GuestAddr m);
void Menu_DrawPageTitle(std::int32_t page, std::uint32_t alpha);

// The names the gameplay scene uses for the same operations.
inline GuestAddr Frame_Update(GuestAddr m) { return Menu_Update(m); }
inline void Frame_Draw(GuestAddr m) { Menu_Draw(m); }
inline void Frame_SelectPage(GuestAddr m, std::int32_t page) { Menu_SelectPage(m, page); }
inline bool Frame_PageChanged(GuestAddr m) { return Menu_SwordChanged(m); }
inline std::int32_t Frame_CurrentPage(GuestAddr m) { return Menu_ChosenSword(m); }
