#pragma once
// The preparation hub between the title and play: the player's character
// turning on a small stage, a menu of six entries (name, head, clothes,
// swords, items, depart), the head and clothes pickers over the menu and the
// full-screen name entry, sword storage (with the technique view under it)
// and item list reached through fades. The title scene builds it, starts it,
// updates it until it returns 1 (back) or 2 (depart) and draws it.
#include <cstdint>

#include "guest/memory.h"

namespace prep_screen {
inline constexpr std::uint32_t kSize = 1452;
inline constexpr GuestAddr kPhase = 0;        // 1 layout loading, 2 image bank loading, 3 running
inline constexpr GuestAddr kTransition = 4;   // 0 idle, 1 fade out, 2 loading, 3 fade in, 4/5 preview wait
inline constexpr GuestAddr kResult = 8;
inline constexpr GuestAddr kActive = 12;      // 0 menu, 1 name, 2 head, 3 clothes, 4 storage, 5 items, 6 techniques
inline constexpr GuestAddr kRequested = 16;
inline constexpr GuestAddr kFade = 20;        // frames left of a fade; frames waited in transitions 2, 4 and 5
inline constexpr GuestAddr kModel = 24;
inline constexpr GuestAddr kHead = 28;
inline constexpr GuestAddr kRefused = 32;
inline constexpr GuestAddr kSword = 36;
inline constexpr GuestAddr kOutside = 40;     // u8
inline constexpr GuestAddr kSequence = 44, kSequenceFrames = 48;
inline constexpr GuestAddr kSpecial = 52, kSpecialIndex = 56;
inline constexpr GuestAddr kLayout = 60;      // the resource record the pickers point to
inline constexpr GuestAddr kHintPtr = 64;
inline constexpr GuestAddr kBank = 68;
inline constexpr GuestAddr kCategory = 72;    // u8
inline constexpr GuestAddr kList = 76;
inline constexpr GuestAddr kHint = 80;
inline constexpr GuestAddr kHintAt = 84;
inline constexpr GuestAddr kCursor = 92;      // i16
inline constexpr GuestAddr kSlide = 94;       // i16
inline constexpr GuestAddr kEntries = 96;     // 6 x 20 bytes
inline constexpr std::uint32_t kEntrySize = 20;
inline constexpr GuestAddr kRepeat = 216;
inline constexpr GuestAddr kHeadPicker = 288, kClothesPicker = 560;
inline constexpr GuestAddr kDimming = 856;    // 13 x 28 bytes
inline constexpr GuestAddr kSlotNames = 1252, kSlotLabels = 1268, kSlotStages = 1284;
inline constexpr GuestAddr kItemRects = 1304; // 8 x 16 bytes
inline constexpr GuestAddr kNameEntry = 1436, kStorage = 1440, kItemList = 1444, kTechniques = 1448;

inline constexpr GuestAddr kModelTable = 0x2E6FF0;     // i16[8][13]
inline constexpr GuestAddr kHeadCategories = 0x2E70C0;
inline constexpr GuestAddr kClothesCategories = 0x2E70C8;
inline constexpr GuestAddr kClothesDrawCategories = 0x2E7490;
inline constexpr GuestAddr kHeadDefaultClothes = 0x2E70E0;
inline constexpr GuestAddr kHeadThresholds = 0x2E70F0, kClothesThresholds = 0x2E7100;
inline constexpr GuestAddr kSpecialLooks = 0x2DA480;   // {i16 model, i16 head}, model -1 ends
inline constexpr GuestAddr kHiddenSequence = 0x2DA570; // i32 masks, -1 ends
inline constexpr GuestAddr kPreviewPosition = 0x2DA560;
inline constexpr std::uint32_t kLightAsset = 33, kBankDataSet = 106;
inline constexpr std::int32_t kLayoutId = 8;
// A sub-screen that never loads or a preview that never readies holds the
// hub no longer than this many seconds.
inline constexpr std::int32_t kWaitSeconds = 10;
}  // namespace prep_screen

GuestAddr PrepScreen_Ctor(GuestAddr hub);
void PrepScreen_Start(GuestAddr hub, GuestAddr record);
// One frame: 0 stay, 1 back out, 2 depart.
std::int32_t PrepScreen_Update(GuestAddr hub);
void PrepScreen_Draw(GuestAddr hub);
void PrepScreen_Dtor(GuestAddr hub, std::int16_t flag);
void PrepScreen_RefreshModel(GuestAddr hub, bool initial);
// The hub's light block (asset 33, read whole as 132 bytes): the fill colour
// and the light record; a frame is begun and ended around it.
void PrepScreen_LoadLights();

// The head and clothes of a model id in the model table (rows first); false
// when the table does not hold it.
bool PrepScreen_FindModel(std::int32_t model, std::int32_t& head, std::int32_t& clothes);
// One frame of the hidden button sequence: `position` and `frames` move on;
// true when the sequence was completed this frame.
bool PrepScreen_StepSequence(std::int32_t& position, std::int32_t& frames, std::uint16_t pressed, std::int32_t fps);
// The number of special looks before the table's end.
std::int32_t PrepScreen_SpecialLookCount();
