#pragma once
// The pause menu's swords page: the carried swords as cards standing on an
// ellipse, a carousel the player turns with up and down. On the front card
// the player puts the sword in hand, drops it or asks for its techniques; in
// the menu's choice mode the field's choices are offered instead; and while
// an item from the items page is being applied, the confirmed card receives
// it. How far a turn gets each frame is a plain function of its progress.
#include <cstdint>

#include "guest/memory.h"

// SwordsPage, 572 bytes.
namespace swords_page {
inline constexpr std::uint32_t kSize = 572;
inline constexpr GuestAddr kApplying = 12;      // i32 1 while applying an item
inline constexpr GuestAddr kWindow = 16;        // the open window, 0 none
inline constexpr GuestAddr kItem = 20;          // i32 item to apply
inline constexpr GuestAddr kSinceApply = 24;    // i32 frames since a successful apply
inline constexpr GuestAddr kPendingSlot = 28;   // i32 carried slot to empty next Update, -1 none
inline constexpr GuestAddr kNoWorld = 32;       // u8
inline constexpr GuestAddr kChoice = 36;        // i32 choice mode of the menu
inline constexpr GuestAddr kLayout = 40;        // CardLayout
inline constexpr GuestAddr kState = 352;        // i32 1 pictures, 2 layout, 3 running
inline constexpr GuestAddr kFront = 356;        // i16 index of the front card
inline constexpr GuestAddr kCards = 360;        // capacity, count, card pointers
inline constexpr GuestAddr kSlots = 372;        // capacity, count, i16 carried slots
inline constexpr GuestAddr kInHandCard = 384;   // i16
inline constexpr GuestAddr kCarousel = 388;     // the record every card points to
inline constexpr GuestAddr kAngles = 388;       // 9 x i32: for n cards (n - 1) * 3 + position
inline constexpr GuestAddr kAlphas = 424;       // 9 x i32
inline constexpr GuestAddr kCentre = 460;       // i32 x, y
inline constexpr GuestAddr kRadii = 468;        // f32 x, y
inline constexpr GuestAddr kCountPtr = 480;     // u32 the card count byte's address
inline constexpr GuestAddr kProgress = 484;     // f32 0..1
inline constexpr GuestAddr kTurning = 488;      // u8
inline constexpr GuestAddr kDirection = 492;    // i32 1 up, 2 down
inline constexpr GuestAddr kQueuedTurn = 496;   // i32 0 none, 1, 2
inline constexpr GuestAddr kQueuedConfirm = 500;  // u8
inline constexpr GuestAddr kUpperMark = 504;    // i32 x, y
inline constexpr GuestAddr kLowerMark = 512;    // i32 x, y
inline constexpr GuestAddr kCardCount = 520;    // i8
inline constexpr GuestAddr kChosen = 521;       // u8 carried slot to be in hand
inline constexpr GuestAddr kInHandAtLoad = 522; // u8
inline constexpr GuestAddr kCarried = 524;      // the carried SwordRecords
inline constexpr GuestAddr kClassWord = 528;
inline constexpr GuestAddr kRecords = 532;      // MenuContext +0
inline constexpr GuestAddr kItemDb = 536;       // MenuContext +20
inline constexpr GuestAddr kPlayer = 540;       // MenuContext +32
inline constexpr GuestAddr kHandler = 544;      // member pointer {0, -1, code address}
inline constexpr GuestAddr kDisplay = 556;
inline constexpr GuestAddr kPads = 560;
inline constexpr GuestAddr kWindows = 564;
inline constexpr GuestAddr kGameState = 568;

inline constexpr GuestAddr kVtableWord = 0x2EB2B0;
inline constexpr GuestAddr kClassWordValue = 0x2ED128;
// Guest code addresses of the page's methods and of its sub-states.
inline constexpr std::uint32_t kDtorAddress = 0x193C50, kLoadAddress = 0x193BF0, kEnterAddress = 0x193B40;
inline constexpr std::uint32_t kDrawAddress = 0x192660, kUpdateAddress = 0x1939C0;
inline constexpr std::uint32_t kBrowse = 0x193840, kSwordChoice = 0x193620, kFieldChoice = 0x193390;
inline constexpr std::uint32_t kMessageBox = 0x1932C0, kAfterApply = 0x1931E0;
inline constexpr std::int32_t kMaxCards = 3;
}  // namespace swords_page

// SwordsPage_Ctor and SwordsPage_BeginApply are declared with the other pages
// in menu_pages.h.
GuestAddr SwordsPage_Dtor(GuestAddr page, std::int32_t flag);
bool SwordsPage_Load(GuestAddr page);
void SwordsPage_Enter(GuestAddr page);
void SwordsPage_Draw(GuestAddr page);
void SwordsPage_Update(GuestAddr page);
void SwordsPage_Browse(GuestAddr page);
void SwordsPage_ShowMessage(GuestAddr page, std::int32_t message);

// The carousel's step of one Update: waiting for the cards' pictures, reading
// its layout, then turning and placing the cards.
void Carousel_Step(GuestAddr page);
// Starts a turn: 1 up, 2 down.
void Carousel_Turn(GuestAddr page, std::int32_t direction);

// Applies the catalogue's item to the carried sword of `slot` (the game
// state's record) with the item/sword database `db`; false when refused, the
// catalogue's message word then says why unless the entry is not usable.
bool Item_ApplyToSword(GuestAddr bank, std::int32_t item, std::int32_t slot, GuestAddr db);

// What one frame of a turn did.
enum class CarouselMove {
  kTurning,    // still under way
  kNextTurn,   // reached its end with a turn queued: that turn starts, progress carries on
  kEnded,      // reached its end, or its step became too small to matter
};
struct CarouselAdvance {
  float progress = 0.0f;
  CarouselMove move = CarouselMove::kTurning;
};
// One frame of a turn at `progress` 0..1; with a turn queued the turn eases
// towards 2 rather than 1, so it runs on into the queued one. A turn ends at
// once with progress 1 when its step is not above 0.005 or there is no frame
// rate to step by.
CarouselAdvance Carousel_Advance(float progress, bool queued, std::int32_t fps);
