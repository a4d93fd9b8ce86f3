#pragma once
// The sword storage screen: the carried swords and the storage side by side
// behind a menu of three entries. The carried page shows the carried swords
// as cards with actions to store, take in hand, throw away or show the
// techniques of the chosen one; the storage list shows the stored swords ten
// to a page in two column sets, with actions to take out, throw away or show
// the techniques, and a sort window. Pages change with a cross-fade. Every
// change goes straight to the game state. The user loads the screen until its
// state is 5, then updates it once a frame and reads the result.
#include <cstdint>
#include <string>
#include <utility>

#include "guest/guest_field.h"
#include "guest/memory.h"

// SwordStorage, 1124 bytes.
namespace sword_storage {
inline constexpr std::uint32_t kSize = 1124;
inline constexpr GuestAddr kState = 0;  // 0 off, 1 set A, 2 set B, 3 parameter file, 4 parsed, 5 running
inline constexpr GuestAddr kSpritesA = 4;
inline constexpr GuestAddr kCardLayoutPtr = 8;
inline constexpr GuestAddr kCarryLimit = 12;
inline constexpr GuestAddr kPage = 16;          // 1 menu, 2 carried swords, 3 storage list
inline constexpr GuestAddr kTarget = 20;        // page being switched to, 0 none
inline constexpr GuestAddr kSwitchFrames = 24;
inline constexpr GuestAddr kBackdrop = 28;      // 48 bytes
inline constexpr GuestAddr kTitle = 52;         // {x, y}
inline constexpr GuestAddr kOrnament = 60;      // {x, y}, then mirrored {x, y}
inline constexpr GuestAddr kHold = 77;          // u8
inline constexpr GuestAddr kSpritesB = 80;
inline constexpr GuestAddr kMenuBoxOpen = 84;
inline constexpr GuestAddr kMenuCursor = 88;
inline constexpr GuestAddr kMenuBox = 92;
inline constexpr GuestAddr kMenuLayout = 96;    // 3 x {x, y}, then the entry size
inline constexpr GuestAddr kEntrySize = 120;
inline constexpr GuestAddr kHighlights = 128;   // 3 x i32
inline constexpr GuestAddr kMenuLabels = 140;   // 3 x u32
inline constexpr GuestAddr kSpritesAPtr = 152;
inline constexpr GuestAddr kMenuRepeat = 156;   // PadRepeat
inline constexpr GuestAddr kCardLayout = 224;   // CardLayout
inline constexpr GuestAddr kCardsDrawable = 536;
inline constexpr GuestAddr kCursorCard = 540;
inline constexpr GuestAddr kCardCapacity = 544, kCardCount = 548, kCards = 552;
inline constexpr GuestAddr kSlotCapacity = 556, kSlotCount = 560, kSlots = 564;
inline constexpr GuestAddr kInHandCard = 568;
inline constexpr GuestAddr kSlotTable = 572;    // 44 bytes
inline constexpr GuestAddr kMarkOffset = 596;   // {x, y}: the fourth slot position
inline constexpr GuestAddr kLeaving = 616, kLeavingPosition = 620, kLeavingFrames = 624;
inline constexpr GuestAddr kPreview = 628;
inline constexpr GuestAddr kCarriedCards = 632;  // u8
inline constexpr GuestAddr kSlotInHand = 633;    // u8
inline constexpr GuestAddr kSlotAtEntry = 634;   // u8
inline constexpr GuestAddr kCarriedBase = 636;
inline constexpr GuestAddr kCarriedState = 640;  // 0 off, 1 cards, 2 actions, 3 message, 4 question, 5 none carried
inline constexpr GuestAddr kCarriedWindow = 644;
inline constexpr GuestAddr kWindows = 652;
inline constexpr GuestAddr kListLayout = 656;   // box x0, y0, x1, y1
inline constexpr GuestAddr kRowStep = 672;
inline constexpr GuestAddr kFooter = 676;
inline constexpr GuestAddr kSortTabAnchor = 684, kPageTabAnchor = 692, kPreviewAt = 700;
inline constexpr GuestAddr kRowLayout = 708;    // name column {x, y}, three value columns {x, y}
inline constexpr GuestAddr kRowFade = 740;
inline constexpr GuestAddr kSpritesAPtr2 = 744;
inline constexpr GuestAddr kColumnSet = 748;
inline constexpr GuestAddr kListRepeat = 752;   // PadRepeat
inline constexpr GuestAddr kListState = 820;    // 1 tabs, 2 rows, 4 row window, 16 message, 32 question, 64 sort
inline constexpr GuestAddr kListWindow = 824;
inline constexpr GuestAddr kRows = 840;         // 10 x {state, frames, ...} of 20 bytes
inline constexpr std::uint32_t kRowSize = 20;
inline constexpr GuestAddr kRowCursor = 1028;
inline constexpr GuestAddr kSortTab = 1032;     // tab record: +8 label, +12 state, +16 frames, +20 class
inline constexpr GuestAddr kPageTab = 1056;
inline constexpr GuestAddr kCaption = 1064;     // the page tab's label
inline constexpr GuestAddr kArrowLevel = 1072;  // the page tab's frames
inline constexpr GuestAddr kListPage = 1080;
inline constexpr GuestAddr kRightArrow = 1084, kLeftArrow = 1085;  // u8
inline constexpr GuestAddr kTabs = 1088;        // [0] page tab, [1] sort tab
inline constexpr GuestAddr kTabCursor = 1096;   // 0 page tab, 1 sort tab
inline constexpr GuestAddr kPreviewBrightness = 1104;  // f32
inline constexpr GuestAddr kWindows2 = 1108, kGameState = 1112;
inline constexpr GuestAddr kParam = 1116;       // ParamFile while loading
inline constexpr GuestAddr kCarried = 1120;
inline constexpr std::uint32_t kSpriteAssetA = 88, kSpriteAssetB = 89, kLayoutAsset = 91;
inline constexpr GuestAddr kCardLayoutClass = 0x2ED0E8;
inline constexpr GuestAddr kCarriedCardClass = 0x2ED158;
inline constexpr GuestAddr kSortTabClass = 0x2ED100, kPageTabClass = 0x2ED180;
}  // namespace sword_storage

// The screen as its users (the preparation hub, the gameplay scene) drive it.
struct SwordStorage : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = sword_storage::kSize;
  // Loading state: 0 off, 1 and 2 sprite sets loading, 3 parameter file
  // loading, 4 parsed, 5 running (updated from then on).
  GuestField<std::int32_t> state() const { return At<std::int32_t>(sword_storage::kState); }
};

// The words a card keeps for the carried page.
namespace storage_card {
inline constexpr GuestAddr kSelected = 196, kFade = 200, kFadeFrames = 204;  // fade 0 still, 1 in, 2 out
inline constexpr GuestAddr kFrom = 208, kTo = 212, kMoveFrames = 216;         // slot positions
inline constexpr GuestAddr kSlotTable = 220;
}  // namespace storage_card

// What an update reports: (1, 0) the player left, (2, record) the techniques
// of that SwordRecord are asked for; (0, 0) nothing.
struct SwordStorageResult {
  std::int32_t code = 0;
  GuestAddr record = 0;
};

GuestAddr SwordStorage_Ctor(GuestAddr screen);
bool SwordStorage_Open(GuestAddr screen, std::int32_t carry_limit);
void SwordStorage_Load(GuestAddr screen);
SwordStorageResult SwordStorage_Update(GuestAddr screen);
void SwordStorage_Draw(GuestAddr screen);
void SwordStorage_Dtor(GuestAddr screen, std::int16_t flag);
// Takes the card under the cursor off the carried page and its sword out of
// the carried slots; 2 when no sword is carried any more, else 0.
std::int32_t SwordStorage_RemoveCarried(GuestAddr screen);
void SwordStorage_StepCursorUp(GuestAddr screen, bool fade_out);
void SwordStorage_PlaceCard(float brightness, GuestAddr card, std::int32_t position);
// Draws a tab record; the label's position (layout pixels, which a layout
// file may put beyond 32 bits: drawing wraps them as the game does).
std::pair<std::int64_t, std::int64_t> SwordStorage_DrawTab(GuestAddr screen, GuestAddr tab, std::int32_t sprite,
                                                           GuestAddr anchor, std::uint32_t alpha);
// "%d" of a, the text while the result holds at most 20 characters, "%d" of b.
std::u16string SwordStorage_FormatPair(std::int32_t a, const std::u16string& text, std::int32_t b);

// The storage's last list page.
std::int32_t SwordStorage_LastPage(std::int32_t capacity);
// The rank of a sword type in sort order 0.
std::int32_t StoredSwords_KindRank(std::int32_t type);
// Stable sort of the stored swords by order 0..6.
void StoredSwords_Sort(std::int32_t order);
