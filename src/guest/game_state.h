#pragma once
// GameState: the game's progress record, 0x7000 bytes in the guest heap at
// the address in guest word 0x2EE688. Save files hold its raw bytes, so every
// count and index read from it is outside input: the accessors keep every
// write inside the record's own areas whatever it holds.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"
#include "guest/sword_record.h"

inline constexpr GuestAddr kGuestGameStateWord = 0x2EE688;
inline constexpr std::uint32_t kGameStateSize = 0x7000;
// The image's default player name (16 UTF-16 units); a new game's matrix is
// the image's identity (guest/image_constants.h).
inline constexpr GuestAddr kGuestDefaultName = 0x2D2240;

// Offsets of the fields the accessors use.
namespace game_state {
inline constexpr std::uint32_t kRecordBytes = 44;      // u8[30]
inline constexpr std::uint32_t kSwordTypesSeen = 76;   // u8, + sword type
inline constexpr std::uint32_t kKnownCodes = 171;      // u8, + code (33..60)
inline constexpr std::uint32_t kHealth = 270;          // i16
inline constexpr std::uint32_t kCurrentCode = 282;     // u16
inline constexpr std::uint32_t kTrustPoints = 300;     // i32[3], one per faction
inline constexpr std::uint32_t kPowerPoints = 324;     // i32[3], one per faction
inline constexpr std::uint32_t kItemList0 = 336;       // u8[8]
inline constexpr std::uint32_t kItemList1 = 344;       // u8[32]
inline constexpr std::uint32_t kCarriedCount = 376;    // i16
inline constexpr std::uint32_t kCarriedOrder = 378;    // i16[3]
inline constexpr std::uint32_t kCarriedSwords = 384;   // SwordRecord[3]
inline constexpr std::uint32_t kName = 1152;           // u16[16]
inline constexpr std::uint32_t kMarks = 1728;          // u8[128]
inline constexpr std::uint32_t kFlags = 1856;          // u8[256]
inline constexpr std::uint32_t kStoredSwords = 2176;   // SwordRecord[100]
inline constexpr std::uint32_t kStoredCount = 27776;   // i16
inline constexpr std::uint32_t kStoredCapacity = 27780;  // i16
inline constexpr std::uint32_t kStockCounts = 27840;   // u8[21]
inline constexpr std::uint32_t kStockKnown = 27861;    // u8[21]
inline constexpr std::uint32_t kCodeList = 27882;      // u8[28]
inline constexpr std::uint32_t kMatrix = 28224;        // f32[16]
}  // namespace game_state

inline constexpr std::int32_t kStoredSwordsMax = 100;

// A dated request of the game state: its deadline and its value.
struct DatedRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 6;
  GuestField<std::int8_t> deadline_day() const { return At<std::int8_t>(0); }
  GuestField<std::int8_t> deadline_period() const { return At<std::int8_t>(1); }
  // 0: no request.
  GuestField<std::uint8_t> value() const { return At<std::uint8_t>(2); }
  // The value kept when the request expires.
  GuestField<std::uint8_t> kept_value() const { return At<std::uint8_t>(3); }
};

// The record's fields (offsets above and below; the record is reached through
// guest word 0x2EE688). Swords are embedded 256-byte SwordRecords, handed on
// by address.
struct GameState : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kGameStateSize;

  // The state word the previous scene leaves (2 after a save).
  GuestField<std::int32_t> scene_word() const { return At<std::int32_t>(0); }
  // Clears of the game (at most 9999).
  GuestField<std::int32_t> clears() const { return At<std::int32_t>(4); }
  // The results' running total (the prep screen's looks open with it).
  GuestField<std::int32_t> total() const { return At<std::int32_t>(8); }
  // Kills and finishes over every game (the results add each game's).
  GuestField<std::int32_t> kills_total() const { return At<std::int32_t>(12); }
  GuestField<std::int32_t> finishes_total() const { return At<std::int32_t>(16); }
  // The pause menu's page last shown (2 after a new game).
  GuestField<std::int32_t> menu_page() const { return At<std::int32_t>(20); }
  GuestField<float> best_rating() const { return At<float>(24); }
  // Set for each ending seen (ending id 0..15).
  GuestArray<std::uint8_t, 16> ending_marks() const { return ArrayAt<std::uint8_t, 16>(28); }
  // Record bytes; the status page counts the non-zero ones.
  GuestArray<std::uint8_t, 30> record_bytes() const { return ArrayAt<std::uint8_t, 30>(game_state::kRecordBytes); }
  // Set when a sword of type t (1..) was carried.
  GuestField<std::uint8_t> sword_type_seen(std::uint32_t t) const { return At<std::uint8_t>(game_state::kSwordTypesSeen + t); }
  // Known flag of a code 33..60.
  GuestField<std::uint8_t> code_known(std::uint32_t code) const { return At<std::uint8_t>(game_state::kKnownCodes + code); }
  GuestField<std::uint8_t> day() const { return At<std::uint8_t>(256); }
  GuestField<std::uint8_t> period() const { return At<std::uint8_t>(257); }
  GuestField<std::uint8_t> time_band() const { return At<std::uint8_t>(258); }
  GuestField<std::uint8_t> area() const { return At<std::uint8_t>(259); }
  // Not 0: the hardest difficulty. The sword choice takes its fourth column
  // and the results count difficulty 3 whatever +261 says, and every blade
  // blow kills.
  GuestField<std::uint8_t> top_difficulty() const { return At<std::uint8_t>(260); }
  // 0, 1 or 2; not 0 also runs the calendar's overtime longer and holds it
  // shorter.
  GuestField<std::int8_t> difficulty() const { return At<std::int8_t>(261); }
  GuestField<std::int16_t> money() const { return At<std::int16_t>(262); }
  // The rest counter and its maximum (4 and 10 after a reset): a period
  // passed at a door uses one; below 2 a whole day passes.
  GuestField<std::int16_t> rest() const { return At<std::int16_t>(264); }
  GuestField<std::int16_t> rest_max() const { return At<std::int16_t>(266); }
  // Ticks of the current period (the calendar ends a period at 900).
  GuestField<std::int16_t> period_clock() const { return At<std::int16_t>(268); }
  // The player's health and maximum health (at most 2000).
  GuestField<std::int16_t> health() const { return At<std::int16_t>(game_state::kHealth); }
  GuestField<std::int16_t> health_max() const { return At<std::int16_t>(272); }
  // The player's model and head (kept across a reset that keeps the player;
  // the reset keeps the whole word +274..+277).
  GuestField<std::int16_t> player_model() const { return At<std::int16_t>(274); }
  // The special look chosen, 1 + its index (0 none).
  GuestField<std::int16_t> player_special() const { return At<std::int16_t>(276); }
  GuestField<std::int16_t> player_head() const { return At<std::int16_t>(278); }
  // Template of the sword made when the player carries none.
  GuestField<std::int16_t> start_sword() const { return At<std::int16_t>(280); }
  GuestField<std::uint16_t> current_code() const { return At<std::uint16_t>(game_state::kCurrentCode); }
  // The event word: its value (not 0: an item found during an event waits
  // for its notice; behaviour plans test it) and its kind (4: a named item;
  // the calendar's overtime ends on it). The calendar clears both at once.
  GuestField<std::int16_t> event_value() const { return At<std::int16_t>(284); }
  GuestField<std::int16_t> event_kind() const { return At<std::int16_t>(286); }
  void ClearEvent() const { event_value() = 0; event_kind() = 0; }
  // The points of the game and what the results divide them by.
  GuestField<std::int32_t> points() const { return At<std::int32_t>(292); }
  GuestField<std::int32_t> points_divisor() const { return At<std::int32_t>(296); }
  // The factions' trust points and the trust last shown, one i32 per
  // faction 0..2 (0..100).
  GuestArray<std::int32_t, 3> trust_points() const { return ArrayAt<std::int32_t, 3>(game_state::kTrustPoints); }
  GuestArray<std::int32_t, 3> trust_shown() const { return ArrayAt<std::int32_t, 3>(312); }
  // The factions' power points (0..100): behaviour plans set and test them,
  // the crowd spawner weighs its three teams by them, and the shop's tiers
  // follow faction 1's.
  GuestArray<std::int32_t, 3> power_points() const { return ArrayAt<std::int32_t, 3>(game_state::kPowerPoints); }
  // Item list 0, the carried list (8 slots), and list 1 (32 slots, sorted).
  GuestArray<std::uint8_t, 8> item_list0() const { return ArrayAt<std::uint8_t, 8>(game_state::kItemList0); }
  GuestArray<std::uint8_t, 32> item_list1() const { return ArrayAt<std::uint8_t, 32>(game_state::kItemList1); }
  GuestField<std::int16_t> carried_count() const { return At<std::int16_t>(game_state::kCarriedCount); }
  // Order of carried slot 0..2: 0 in hand, -1 empty.
  GuestArray<std::int16_t, 3> carried_order() const { return ArrayAt<std::int16_t, 3>(game_state::kCarriedOrder); }
  SwordRecord carried_sword(std::uint32_t slot) const {
    return RecordAt<SwordRecord>(game_state::kCarriedSwords + SwordRecord::kSize * slot);
  }
  GuestArray<std::uint16_t, 16> name() const { return ArrayAt<std::uint16_t, 16>(game_state::kName); }
  // Texts written by talk commands: an item's name and a message; then the
  // event block (request texts).
  static constexpr std::uint32_t kItemNameSize = 48, kTalkTextSize = 240, kEventBlockSize = 256;
  GuestAddr item_name() const { return addr() + 1184; }
  GuestAddr talk_text() const { return addr() + 1232; }
  GuestAddr event_block() const { return addr() + 1472; }
  GuestArray<std::uint8_t, 128> marks() const { return ArrayAt<std::uint8_t, 128>(game_state::kMarks); }
  GuestArray<std::uint8_t, 256> flags() const { return ArrayAt<std::uint8_t, 256>(game_state::kFlags); }
  // Story bytes among the flags that decide where the gameplay scene starts.
  GuestField<std::uint8_t> special_a() const { return At<std::uint8_t>(1884); }
  GuestField<std::uint8_t> special_b() const { return At<std::uint8_t>(1913); }
  GuestField<std::uint8_t> request_asked() const { return At<std::uint8_t>(1932); }
  // The states of the four dated requests (flags 188..191; 99 done or
  // expired), the day-6 request and the requests' records.
  GuestArray<std::int8_t, 4> request_states() const { return ArrayAt<std::int8_t, 4>(2044); }
  GuestField<std::uint8_t> request_day6() const { return At<std::uint8_t>(2074); }
  DatedRequest request(std::uint32_t k) const { return RecordAt<DatedRequest>(2075 + DatedRequest::kSize * k); }
  // Kills and finishes of this game.
  GuestField<std::uint16_t> kills() const { return At<std::uint16_t>(2112); }
  GuestField<std::uint16_t> finishes() const { return At<std::uint16_t>(2114); }
  // Uses counted by the scripts' AddYuukakuUseNum (never below 0).
  GuestField<std::uint16_t> yuukaku_uses() const { return At<std::uint16_t>(2116); }
  // Swords picked up (the results' statistics page shows it, line 4).
  GuestField<std::uint16_t> swords_taken() const { return At<std::uint16_t>(2118); }
  // Copied from marks 48 and 47 - 48 by the calendar.
  GuestField<std::int16_t> sync_a() const { return At<std::int16_t>(2120); }
  GuestField<std::int16_t> sync_b() const { return At<std::int16_t>(2122); }
  // Totals the results count (each saturating but hp_lost, which the
  // calendar lets wrap).
  GuestField<std::uint16_t> money_gained() const { return At<std::uint16_t>(2124); }
  GuestField<std::uint16_t> money_spent() const { return At<std::uint16_t>(2126); }
  // Periods rested (5 a period, 25 a whole day).
  GuestField<std::int16_t> rest_time() const { return At<std::int16_t>(2128); }
  GuestField<std::uint16_t> hp_restored() const { return At<std::uint16_t>(2130); }
  GuestField<std::uint16_t> hp_lost() const { return At<std::uint16_t>(2132); }
  GuestField<std::int16_t> notices() const { return At<std::int16_t>(2134); }
  GuestField<std::int16_t> special_entries() const { return At<std::int16_t>(2136); }
  // Blows struck on the dead.
  GuestField<std::int16_t> dead_blows() const { return At<std::int16_t>(2138); }
  // Uses of item 22 (up to 999) and conversations started.
  GuestField<std::uint16_t> item22_uses() const { return At<std::uint16_t>(2140); }
  GuestField<std::int16_t> talks() const { return At<std::int16_t>(2142); }
  GuestField<std::int16_t> forge_tries() const { return At<std::int16_t>(2144); }
  // Swords broken by wear.
  GuestField<std::int16_t> broken_swords() const { return At<std::int16_t>(2146); }
  // Rests and day changes the calendar made.
  GuestField<std::int16_t> rest_count() const { return At<std::int16_t>(2148); }
  // A counter only the rank conditions read (kind 13).
  GuestField<std::uint16_t> rank_counter() const { return At<std::uint16_t>(2150); }
  // The ending reached, -1 (0xffff) none.
  GuestField<std::int16_t> ending_id() const { return At<std::int16_t>(2152); }
  // The maximum health and rest maximum when the scene was entered.
  GuestField<std::int16_t> saved_health_max() const { return At<std::int16_t>(2154); }
  GuestField<std::int16_t> saved_rest_max() const { return At<std::int16_t>(2156); }
  SwordRecord stored_sword(std::uint32_t i) const {
    return RecordAt<SwordRecord>(game_state::kStoredSwords + SwordRecord::kSize * i);
  }
  GuestField<std::int16_t> stored_count() const { return At<std::int16_t>(game_state::kStoredCount); }
  // The storage list's column set (not 0: the second).
  GuestField<std::int16_t> storage_columns() const { return At<std::int16_t>(27778); }
  GuestField<std::int16_t> stored_capacity() const { return At<std::int16_t>(game_state::kStoredCapacity); }
  GuestArray<std::uint8_t, 21> stock_counts() const { return ArrayAt<std::uint8_t, 21>(game_state::kStockCounts); }
  GuestArray<std::uint8_t, 21> stock_known() const { return ArrayAt<std::uint8_t, 21>(game_state::kStockKnown); }
  GuestArray<std::uint8_t, 28> code_list() const { return ArrayAt<std::uint8_t, 28>(game_state::kCodeList); }
  // A talk command's text, outside what a card slot stores (cleared by a new
  // game and when the pause menu goes).
  static constexpr std::uint32_t kOutsideTextSize = 256;
  GuestAddr outside_text() const { return addr() + 27968; }
  GuestArray<float, 16> matrix() const { return ArrayAt<float, 16>(game_state::kMatrix); }
  // Not 0: a condition the menu frame warns of and the gauges show (bit 0
  // raises the player's damage); every period change clears it.
  GuestField<std::int32_t> condition() const { return At<std::int32_t>(28288); }
  // Map id of the map being set up, and of the current map.
  GuestField<std::int32_t> setup_map() const { return At<std::int32_t>(28292); }
  GuestField<std::int32_t> current_map() const { return At<std::int32_t>(28296); }
};


// ---- Flags and marks -------------------------------------------------------

// Address of flag byte n (n above 255 gives flag 0) and of mark byte n (n
// above 127 gives mark 0).
GuestAddr GameState_Flags(GuestAddr state, std::uint32_t n);
GuestAddr GameState_Marks(GuestAddr state, std::uint32_t n);
// Flag 254 selects a condition (1..4: flag 188..191 is 99; 5: flag 190 or
// 191 is 99); when it holds, bytes +1472..+1727 are cleared and flag 254 is
// set to 0.
void GameState_ClearIfSelectedDone(GuestAddr state);
// The same under the name the world and event code use.
inline void GameState_CheckMark(GuestAddr state) { GameState_ClearIfSelectedDone(state); }
// Non-zero bytes among +44..+73.
std::int32_t GameState_CountRecordFlags(GuestAddr state);

// ---- Code list: 28 entries at +27882 ---------------------------------------

std::int32_t CodeList_Contains(GuestAddr state, std::int32_t code);
// Index of the current code (+282), -1 when it is 0 or absent.
std::int32_t CodeList_IndexOfCurrent(GuestAddr state);
// Exchanges entries i and j; indexes outside 0..27 change nothing.
void CodeList_Swap(GuestAddr state, std::int32_t i, std::int32_t j);
// Adds a code 33..60 into the first empty entry and marks it known; 0 when
// out of range, present or full.
std::int32_t CodeList_Add(GuestAddr state, std::int32_t code);
std::int32_t CodeList_CountKnown(GuestAddr state);

// ---- Stock: kinds 1..9 and 11..22 ------------------------------------------

// The kind's stock index (0..20), -1 for kinds without one.
std::int32_t StockList_Index(std::int32_t kind);
bool StockList_IsKnown(GuestAddr state, std::int32_t kind);
// Stores n as an unsigned byte capped at 99; a non-zero count marks the kind known.
void StockList_SetCount(GuestAddr state, std::int32_t kind, std::int32_t n);
std::int32_t StockList_GetCount(GuestAddr state, std::int32_t kind);

// ---- Item lists: list 0 = 8 slots at +336, any other = 32 sorted at +344 ----

std::int32_t ItemSlots_Swap(GuestAddr state, std::int32_t list, std::int32_t a, std::int32_t b);
std::int32_t ItemSlots_HasFree(GuestAddr state, std::int32_t list);
std::int32_t ItemSlots_Count(GuestAddr state, std::int32_t list);
// Sorts list 1 ascending with empty slots last; list 0 is left as it is.
std::int32_t ItemSlots_Sort(GuestAddr state, std::int32_t list);
std::int32_t ItemSlots_RemoveAt(GuestAddr state, std::int32_t list, std::int32_t index);
// Clears the first slot of list 0 holding `code`.
std::int32_t ItemSlots_Remove(GuestAddr state, std::int32_t code);
// Puts a non-zero code into the first empty slot (list 1 re-sorted).
std::int32_t ItemSlots_Add(GuestAddr state, std::int32_t list, std::int32_t code);
// The same without the zero test and without sorting.
std::int32_t ItemSlots_Append(GuestAddr state, std::int32_t list, std::int32_t code);
std::int32_t ItemSlots_Contains(GuestAddr state, std::int32_t list, std::int32_t code);
// Clears every slot of list 1 holding a code from 23 to 29.
std::int32_t ItemSlots_DropRange(GuestAddr state);

// ---- Swords ----------------------------------------------------------------

// Appends a copy of the record while the count is below the capacity (both
// taken as at most 100, the room the area has).
std::int32_t StoredSwords_Add(GuestAddr state, GuestAddr record);
std::int32_t StoredSwords_Remove(GuestAddr state, std::int32_t index);

std::int32_t CarriedSwords_HasRoom(GuestAddr state);
void CarriedSwords_Clear(GuestAddr state);
// Copies the record into the first slot whose order is -1 with the next
// order number and marks its sword type seen; 0 when three are carried or no
// slot is free.
std::int32_t CarriedSwords_Add(GuestAddr state, GuestAddr record);
// Slots outside 0..2 are refused (0).
std::int32_t CarriedSwords_Set(GuestAddr state, GuestAddr record, std::int32_t slot);
// Empties an occupied slot, closing the gap in the order; 0 for an empty slot.
std::int32_t CarriedSwords_Remove(GuestAddr state, std::int32_t slot);
// The first slot whose order is 0 (the sword in hand), -1 when none.
std::int32_t CarriedSwords_GetCurrent(GuestAddr state);
// Puts the slot in hand, the occupied slots after it (round from it) next;
// returns its record, 0 for a slot outside 0..2.
GuestAddr CarriedSwords_SetCurrent(GuestAddr state, std::int32_t slot);
// n = -1 clears the wear counter of the three carried swords.
void CarriedSwords_ClearWear(GuestAddr state, std::int32_t n);

GuestAddr SwordRecord_Init(GuestAddr record);
void SwordRecord_Reset(GuestAddr record);
GuestAddr SwordRecord_Dtor(GuestAddr record, std::int32_t flag);

// ---- Whole record ----------------------------------------------------------

void GameState_SetDefaultName(GuestAddr state);
// Clears the play area and sets the start values; a reset that is not fresh
// keeps the name, +274, +278 and, when the player's health was above 0, the
// carried swords and items.
void GameState_Reset(GuestAddr state, std::int32_t fresh);
void GameState_NewGame(GuestAddr state, std::int32_t fresh);
