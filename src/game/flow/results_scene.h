#pragma once
// Scene 25: the results shown after a game over or the staff roll. A panel
// rates the play, adds the points earned to the running total, picks a rank
// from the game's rank table and shows its picture, lists what the new total
// unlocked and shows a page of play statistics; then the game's save screen
// runs and the scene leads to the boot scene.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "guest/memory.h"

// ResultsScene, 64 bytes.
namespace results_scene {
inline constexpr std::uint32_t kSize = 64;
inline constexpr GuestAddr kGuestVtable = 0x2ED5E0;
inline constexpr GuestAddr kPhase = 48;   // i32 0..5
inline constexpr GuestAddr kFrames = 52;  // i32 frames of phase 2
inline constexpr GuestAddr kPanel = 56;
inline constexpr GuestAddr kSave = 60;
}  // namespace results_scene

// ResultsPanel, 648 bytes.
namespace results_panel {
inline constexpr std::uint32_t kSize = 648;
inline constexpr GuestAddr kPage = 0;         // 0 score, 1 cross-fade, 2 statistics
inline constexpr GuestAddr kLoadStep = 4;     // 1..5, 5 = running
inline constexpr GuestAddr kFadeFrames = 8;
inline constexpr GuestAddr kLayout = 12;      // 48 i32 of asset 96
inline constexpr GuestAddr kStep = 204;       // count-in step 0..8
inline constexpr GuestAddr kRankStep = 208;   // 0 before the table, 1 read, 2 picture loading, 3 ready
inline constexpr GuestAddr kStepFrames = 212;
inline constexpr GuestAddr kShown = 216;      // f32 rating shown
inline constexpr GuestAddr kRating = 220;     // f32 5..120
inline constexpr GuestAddr kRankAlpha = 224;
inline constexpr GuestAddr kPoints = 228;
inline constexpr GuestAddr kToCount = 232;
inline constexpr GuestAddr kNewTotal = 236;
inline constexpr GuestAddr kOldTotal = 240;
inline constexpr GuestAddr kTotalShown = 244;
inline constexpr GuestAddr kGlow = 248;
inline constexpr GuestAddr kGauges = 252;     // 3 x 36 bytes
inline constexpr GuestAddr kWidths = 360;     // 13 i32
inline constexpr GuestAddr kHeight = 412;
inline constexpr GuestAddr kCached = 416;     // u8
inline constexpr GuestAddr kRank = 432;       // rank record
inline constexpr GuestAddr kStats = 444;      // 10 x 16 bytes
inline constexpr GuestAddr kBackdrop = 604;   // sprite set of asset 94
inline constexpr GuestAddr kDigits = 608;     // sprite set of asset 95
inline constexpr GuestAddr kParam = 612;      // ParamFile of asset 96 while it loads
inline constexpr GuestAddr kUnlockState = 616;  // 0 running, 1 fading in, 2 done
inline constexpr GuestAddr kUnlockBuilt = 620;  // u8
inline constexpr GuestAddr kUnlockFade = 624;
inline constexpr GuestAddr kUnlockReserved = 628;
inline constexpr GuestAddr kUnlocks = 632;    // GArray of guest text pointers, 0 = blank
inline constexpr GuestAddr kFirstShown = 644;
}  // namespace results_panel

// Gauge record, 36 bytes.
namespace results_gauge {
inline constexpr std::uint32_t kSize = 36;
inline constexpr GuestAddr kSet = 0, kBars = 4, kFlash = 8;  // guest pointers
inline constexpr GuestAddr kBar1 = 12, kBar2 = 16, kFlashSprite = 20;
inline constexpr GuestAddr kFade = 24, kFlashCounter = 28, kActive = 32;
}  // namespace results_gauge

// Rank record, 28 bytes.
namespace results_rank {
inline constexpr std::uint32_t kSize = 28;
inline constexpr GuestAddr kData = 12;     // DataFile of asset 98, 0 once parsed
inline constexpr GuestAddr kIndex = 16;
inline constexpr GuestAddr kPicture = 20;  // sprite-set handle
inline constexpr GuestAddr kRating10 = 24;
}  // namespace results_rank

// Tables of the game's image.
inline constexpr GuestAddr kGuestResultsDayFactors = 0x2DB020;    // f32 by day
inline constexpr GuestAddr kGuestResultsLevelAddends = 0x2DB050;  // f32 by difficulty, 3
inline constexpr GuestAddr kGuestResultsExtraAddend = 0x2DB05C;   // f32
inline constexpr GuestAddr kGuestResultsEndingFactorA = 0x2EE398;  // f32
inline constexpr GuestAddr kGuestResultsEndingFactorB = 0x2EE39C;  // f32
inline constexpr GuestAddr kGuestResultsUnlockThresholds = 0x2DB060;  // i32[22]
inline constexpr std::int32_t kResultsDays = 10, kResultsUnlocks = 22;

// One rank of the rank table file (asset 98).
struct ResultRank {
  std::string name;  // archive path of the rank picture
  std::int32_t base[4] = {};
  std::vector<std::uint32_t> conditions;  // i16 kind low, i16 threshold high
};
// The table of the last parse; lives for the whole process.
std::vector<ResultRank>& ResultRankTable();
// Empties the table and fills it from the file's bytes; a record that does
// not fit the data ends the table.
void ResultRankTable_Parse(std::span<const std::uint8_t> file);

// Pure parts of the results.
float Results_Rating(GuestAddr state);
std::int32_t Results_ConditionValue(GuestAddr state, std::int32_t rating10, std::int32_t kind);
// The first rank all of whose conditions hold, 0 when none.
std::int32_t Results_ChooseRank(GuestAddr state, std::int32_t rating10);
// Raises the rank's count byte (at most 99); ranks past the 30 counters count nothing.
void Results_CountRank(GuestAddr state, std::int32_t index);
// Points of rank `index` of the table (0 for an empty table).
std::int32_t Results_Points(GuestAddr state, std::int32_t index);

void ResultsScene_Register();
GuestAddr ResultsScene_Ctor(GuestAddr scene);
GuestAddr ResultsScene_Destroy(GuestAddr scene, std::int32_t flag);
std::int32_t ResultsScene_Start(GuestAddr scene);
std::int32_t ResultsScene_Update(GuestAddr scene);
std::int32_t ResultsScene_Draw(GuestAddr scene);
GuestAddr ResultsScene_GetNextScene(GuestAddr scene);
std::int32_t ResultsScene_GetNextSceneId(GuestAddr scene);

// Builds the panel (null when the heap cannot supply it).
GuestAddr ResultsPanel_Create();
// True only on the frame the player leaves the statistics page.
bool ResultsPanel_Update(GuestAddr panel);
void ResultsPanel_Delete(GuestAddr panel);
void ResultsPanel_DrawNumber(GuestAddr panel, float scale, std::int32_t value, std::int32_t right, std::int32_t centre,
                             std::uint32_t colour, bool proportional, std::int32_t suffix, std::int32_t decimals);
void ResultsPanel_DrawScorePage(GuestAddr panel, float alpha);
void ResultsPanel_DrawStatsPage(GuestAddr panel, float alpha);
// The asset a panel is waiting for, -1 for the rank picture, 0 when it is
// not waiting on a load.
std::int32_t ResultsPanel_PendingAsset(GuestAddr panel);
