#pragma once
// The records screen of the title: four pages the player turns with Left and
// Right (a summary, the ranks obtained, the swords seen, the codes known);
// Triangle leaves it. It loads a pack of three sprite files and a layout
// (asset 100), the rank names (asset 99), the image bank and the code
// descriptions (asset 136) in steps its owner polls.
#include <cstdint>

#include "guest/memory.h"

namespace records_screen {
inline constexpr std::uint32_t kSize = 468;
inline constexpr GuestAddr kStep = 0;       // 1, 3, 4, 5 (ready)
inline constexpr GuestAddr kPage = 4;       // 0..3
inline constexpr GuestAddr kTarget = 8;     // page a turn goes to
inline constexpr GuestAddr kTurn = 12;      // 0 none, 1 next, 2 previous
inline constexpr GuestAddr kCounter = 16;   // frames of the turn
inline constexpr GuestAddr kTitles = 20;    // 4 x u32, messages 272..275
inline constexpr GuestAddr kFrameSet = 36;  // = set C
inline constexpr GuestAddr kValues = 40;    // 39 x i32 layout values
inline constexpr std::int32_t kValueCount = 39;
inline constexpr GuestAddr kSummarySet = 196;  // = set B
inline constexpr GuestAddr kSetPtr1 = 204;     // -> +452
inline constexpr GuestAddr kRankFile = 208;    // DataFile of asset 99 while it loads
inline constexpr GuestAddr kRankCount = 212, kRankCount2 = 216, kRankNames = 220;
inline constexpr GuestAddr kSwordList = 224, kSetPtr2 = 328, kCodeList = 332;
inline constexpr GuestAddr kSubStep = 436;  // step 4: 1 image bank, 2 text list, 3 done
inline constexpr GuestAddr kSetPtr3 = 440;
inline constexpr GuestAddr kBank = 444, kTextList = 448;
inline constexpr GuestAddr kSetA = 452, kSetB = 456, kSetC = 460, kPack = 464;
inline constexpr std::uint32_t kPackAsset = 100, kRankAsset = 99, kTextAsset = 136;
inline constexpr std::uint32_t kRankNameSize = 50;
}  // namespace records_screen

// RecordList, 104 bytes: count, cursor row 0..9, first shown, a PadRepeat
// (up / down) and the ten rows' highlight levels 0..128.
namespace record_list {
inline constexpr std::uint32_t kSize = 104;
inline constexpr GuestAddr kCount = 0, kRow = 4, kFirst = 8, kRepeat = 12, kLevels = 80, kVtable = 100;
inline constexpr GuestAddr kBaseVtable = 0x2ED660, kSwordVtable = 0x2ED650, kCodeVtable = 0x2ED640;
inline constexpr std::int32_t kRows = 10;
}  // namespace record_list

// The 20-byte list of code descriptions: its DataFile, the count (twice),
// the pointer array and the copied texts.
namespace text_list {
inline constexpr std::uint32_t kSize = 20;
inline constexpr GuestAddr kFile = 0, kCount = 4, kCount2 = 8, kTexts = 12, kBlock = 16;
}  // namespace text_list

GuestAddr RecordsScreen_Ctor(GuestAddr screen);
std::int32_t RecordsScreen_Start(GuestAddr screen);
// 1 on the frame the ready screen is left (or a load cannot start), else 0.
std::int32_t RecordsScreen_Update(GuestAddr screen);
void RecordsScreen_Draw(GuestAddr screen);
void RecordsScreen_Delete(GuestAddr screen, std::int16_t flag);

// One frame of a list's cursor: repeat, scroll, highlight levels.
void RecordList_Update(GuestAddr list);
// The sword template shown at list position p.
std::int32_t RecordsScreen_SwordOrder(std::int32_t p);
// The pack (asset 100): sprite sets A, B, C and the layout values, each
// only when its offset and size lie within the data.
void RecordsScreen_LoadPack(GuestAddr screen, GuestAddr data, std::uint32_t size);
// The rank names (asset 99): the stated count of 50-byte records, as far as
// the data holds them, each ended within its record.
void RecordsScreen_CopyRankNames(GuestAddr screen, GuestAddr data, std::uint32_t size);
// Parses the code descriptions (UTF-16, the first unit skipped, texts ended
// by 0 up to an empty one or the data's end) into the text list.
void RecordsScreen_ParseTexts(GuestAddr list, GuestAddr data, std::uint32_t size);

void RecordsScreen_DrawListGrid(GuestAddr screen, float alpha);
void RecordsScreen_DrawListRow(GuestAddr screen, std::int32_t row, GuestAddr text1, GuestAddr text2,
                               std::int32_t level, float alpha);
void RecordsScreen_DrawCounter(GuestAddr screen, GuestAddr set, std::int32_t x, std::int32_t y, std::int32_t first,
                               std::int32_t second, std::uint32_t colour);
