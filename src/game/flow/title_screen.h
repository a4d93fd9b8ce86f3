#pragma once
// The title screen, sub-screen 2 of the front end: four sprite sets loaded one
// after the other, an intro animation built from keyframe tracks, a blinking
// press-Start prompt, the main menu (start, records, options) and the
// difficulty menu. It only reports the player's choice; the front end opens
// the chosen screen.
#include <cstdint>

#include "guest/memory.h"

// TitleScreen, 460 bytes of guest heap.
namespace title_screen {
inline constexpr std::uint32_t kSize = 460;
inline constexpr GuestAddr kPage = 0;          // i32: 0 prompt, 1 main menu, 2 difficulty menu
inline constexpr GuestAddr kLoadStep = 4;      // i32 0..5, 5 = loaded
inline constexpr GuestAddr kSet81 = 8;         // sprite-set handles of assets 81..84
inline constexpr GuestAddr kSet82 = 12;
inline constexpr GuestAddr kSet83 = 16;
inline constexpr GuestAddr kSet84 = 20;
inline constexpr GuestAddr kIdle = 24;         // i16 frames left on the prompt
inline constexpr GuestAddr kMainCursor = 26;   // i16
inline constexpr GuestAddr kLevelCursor = 28;  // i16 difficulty cursor
inline constexpr GuestAddr kMainItems = 32;    // GArray of menu items
inline constexpr GuestAddr kLevelItems = 44;   // GArray of menu items
inline constexpr GuestAddr kAnim = 56;         // TitleAnim
inline constexpr std::int32_t kLoaded = 5;
}  // namespace title_screen

// A menu item, 24 bytes.
namespace title_item {
inline constexpr std::uint32_t kSize = 24;
inline constexpr GuestAddr kSprite = 0;     // i32
inline constexpr GuestAddr kAction = 4;     // i32
inline constexpr GuestAddr kKind = 8;       // i32: 0 main menu, 1 difficulty
inline constexpr GuestAddr kLevel = 12;     // i32 highlight level
inline constexpr GuestAddr kRising = 16;    // i32 highlight direction: 0 falling, 1 rising
inline constexpr GuestAddr kHandle = 20;    // u32 guest pointer to the sprite-set handle word
}  // namespace title_item

// TitleAnim, 404 bytes: four guest pointers to the title's handle words
// (asset 81, 84, 82, 83), the intro counter and twelve tracks.
namespace title_anim {
inline constexpr std::uint32_t kSize = 404;
inline constexpr GuestAddr kSet81 = 0, kSet84 = 4, kSet82 = 8, kSet83 = 12;
inline constexpr GuestAddr kCounter = 16;  // i32 0..200
inline constexpr GuestAddr kTracks = 20;
inline constexpr std::int32_t kTrackCount = 12;
inline constexpr std::int32_t kIntroFrames = 200;
}  // namespace title_anim

// TitleTrack, 32 bytes; keys of 8 bytes {i32 frame, f32 value}.
namespace title_track {
inline constexpr std::uint32_t kSize = 32;
inline constexpr GuestAddr kCapacity = 0, kCount = 4, kKeys = 8;  // the GArray layout
inline constexpr GuestAddr kEnd = 12, kFrame = 16, kCurrent = 20, kNext = 24;
inline constexpr GuestAddr kLoop = 28;  // i32 key, -1 none
inline constexpr std::uint32_t kKeySize = 8;
}  // namespace title_track

// Tables of the game's image the title reads.
inline constexpr GuestAddr kGuestTitleThresholds = 0x2EE390;  // u16[4] progress per difficulty
inline constexpr GuestAddr kGuestTitleLevelSprites = 0x2DB010;  // i32[4]
inline constexpr GuestAddr kGuestTitleMainPositions = 0x2DAFF0;   // {i16 x, i16 y}[4], 1/16 pixel
inline constexpr GuestAddr kGuestTitleLevelPositions = 0x2DB000;  // {i16 x, i16 y}[4]
inline constexpr std::int32_t kTitleMenuMax = 4;

GuestAddr TitleScreen_Ctor(GuestAddr title);
// Starts loading: 0 only when no sprite-set handle can be allocated.
std::int32_t TitleScreen_Load(GuestAddr title);
// 0 while nothing is chosen, else 1 idle time out, 2 Start on the prompt,
// 3 start a game, 7 records, 8 options (or another item's action).
std::int32_t TitleScreen_Update(GuestAddr title);
void TitleScreen_Draw(GuestAddr title);
// Back on the main menu after a game was loaded.
void TitleScreen_ResumeAfterLoad(GuestAddr title);
// The front end's reset when it comes back without a load: the prompt page,
// the intro again and a full idle time.
void TitleScreen_Reset(GuestAddr title);
void TitleScreen_Delete(GuestAddr title, std::int16_t flag);

// The menus: `list` a GArray of items, `cursor` the guest address of the i16
// cursor; `positions` the image table of the items' offsets from (x, y).
void TitleMenu_Move(GuestAddr list, GuestAddr cursor, std::uint16_t pressed);
void TitleMenu_Draw(GuestAddr list, std::int32_t cursor, GuestAddr positions, std::int32_t x, std::int32_t y);

// Tracks. Frames given to Start and AddKey are in frames of 30 a second.
void TitleTrack_Start(GuestAddr track, float value, std::int32_t end);
void TitleTrack_AddKey(GuestAddr track, float value, std::int32_t frame);
void TitleTrack_Step(GuestAddr track);
float TitleTrack_Value(GuestAddr track);
void TitleTrack_Skip(GuestAddr track);
void TitleTrack_Free(GuestAddr track);

// The track at byte offset `offset` of the animation (+20, +52, ... +372).
inline GuestAddr TitleAnim_Track(GuestAddr anim, std::uint32_t offset) { return anim + offset; }
void TitleAnim_Init(GuestAddr anim, GuestAddr set81, GuestAddr set84, GuestAddr set82, GuestAddr set83);
void TitleAnim_Build(GuestAddr anim);
void TitleAnim_Reset(GuestAddr anim);
// True while the intro still ran before this step.
bool TitleAnim_Step(GuestAddr anim);
void TitleAnim_Draw(GuestAddr anim);
void TitleAnim_Free(GuestAddr anim);
