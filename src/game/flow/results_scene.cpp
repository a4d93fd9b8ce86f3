/*
 * Runs the results screen: the ResultsScene functions are registered as guest scene methods, and
 * their Update drives a phase from 0 to 5. The phases load and show a panel, fade out over 40
 * frames, reset the game state, run the save screen, then finish. The panel lives in guest heap
 * and advances through load steps (digit sprites, backdrop, layout param file, rank data, rank
 * picture) and then count-in steps, which draw the rating, rank and points before paging to
 * statistics and unlocks. A rank table parsed from a data file picks the first rank whose
 * conditions on game-state counters hold. Drawing reads the same panel words that Update writes,
 * and one host-side wait record gives up on a load step that stalls for ten seconds.
 */
#include "game/flow/results_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/data_file.h"
#include "files/message_table.h"
#include "files/param_file.h"
#include "game/flow/display.h"
#include "game/flow/render_effect.h"
#include "game/flow/main_loop.h"
#include "game/flow/options.h"
#include "game/flow/scene.h"
#include "game/save/memory_card.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

namespace sc = results_scene;
namespace pn = results_panel;
namespace gg = results_gauge;
namespace rk = results_rank;

constexpr std::uint16_t kCross = 0x40;
constexpr std::uint32_t kDepth = 0xffff82;
constexpr std::uint64_t kBlendNormal = 0x44, kBlendAdd = 0x48;
// Layout words read from the param file into the panel's layout table.
constexpr std::int32_t kLayoutValues = 48;
constexpr std::int32_t kRankCounters = 30;
constexpr std::uint32_t kDigitsAsset = 95, kBackdropAsset = 94, kLayoutAsset = 96, kRankAsset = 98;

std::int32_t Fps() { return Flow_Fps(); }
// Turns a frame count given for 30 fps into the current rate: Scaled(20) is 40 at 60 fps and 16 at
// 25 fps (truncated).
std::int32_t Scaled(std::int32_t n) { return static_cast<std::int32_t>(std::int64_t{n} * Fps() / 30); }
GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }
GuestAddr Effects() { return Guest_ReadU32(kGuestEffectManagerWord); }
GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }
// 0 frames asks for the default length.
void Fade(std::uint32_t kind) { RenderEffect_Request(Effects(), 11, kind, 0); }

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
std::int32_t Layout(GuestAddr panel, std::int32_t k) { return I32(panel + pn::kLayout + 4 * static_cast<GuestAddr>(k)); }
// A counter of the game state as the results take every counter: an
// unsigned 16-bit number.
using Counter = std::uint16_t (*)(const GameState&);
// Reads a game-state field through its accessor and truncates it to 16 bits, so every counter fits
// the one Counter signature.
template <auto Field>
std::uint16_t Tally(const GameState& state) {
  return static_cast<std::uint16_t>((state.*Field)().get());
}

// Pad 0 only; with stick set, stick presses count too.
bool NewlyPressed(std::uint16_t mask, bool stick = false) {
  const std::uint32_t pads = Pad_GetManager();
  std::uint16_t pressed = Pad_GetPressed(pads, 0);
  if (stick) pressed = static_cast<std::uint16_t>(pressed | Pad_GetStickPressed(pads, 0));
  return (pressed & mask) != 0;
}

// Returns the handle even when the load was not started; started is false then, or when the
// allocation failed and 0 is returned.
GuestAddr NewSet(std::uint32_t asset, bool* started) {
  const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  *started = false;
  if (handle == 0) return 0;
  hal::gs::SpriteSet_Init(handle);
  *started = hal::gs::SpriteSet_LoadAsset(handle, asset);
  return handle;
}

// Zeroes the slot, so freeing again or freeing an empty slot does nothing.
void FreeSet(GuestAddr slot) {
  if (const GuestAddr handle = Guest_ReadU32(slot)) hal::gs::SpriteSet_Free(handle, 1);
  Guest_WriteU32(slot, 0);
}

bool SetReady(GuestAddr slot) {
  const GuestAddr handle = Guest_ReadU32(slot);
  return handle != 0 && hal::gs::SpriteSet_IsReady(handle);
}

GuestAddr Gauge(GuestAddr panel, std::int32_t g) { return panel + pn::kGauges + gg::kSize * static_cast<GuestAddr>(g); }

// The host's one waiting record: how long the current panel has waited on
// the same load step.
struct Wait {
  // The panel, its combined load and rank step, and the frames spent on that step.
  GuestAddr panel = 0;
  std::int32_t step = -1;
  std::int32_t frames = 0;
};
// Only one panel is tracked; a different panel or step restarts the count.
Wait g_wait;

// ---- The rank table ----

std::int32_t ReadI32(std::span<const std::uint8_t> d, std::uint64_t at) {
  // Unaligned read; callers bound `at` first.
  std::int32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

}  // namespace

std::vector<ResultRank>& ResultRankTable() {
  static std::vector<ResultRank> table;
  return table;
}

// Format: a count n, a condition count c (negatives become 0), then per rank a length, the name
// padded to 4 bytes, four base points and c condition words. A length of 5 gives a record of 4 + 8
// + 16 + 4c bytes. Parsing stops at the first record that does not fit and keeps the ranks before
// it; a negative n gives none.
void ResultRankTable_Parse(std::span<const std::uint8_t> file) {
  std::vector<ResultRank>& table = ResultRankTable();
  table.clear();
  const std::uint64_t size = file.size();
  if (size < 8) return;
  const std::int64_t n = ReadI32(file, 0);
  const std::int64_t c = std::max<std::int64_t>(ReadI32(file, 4), 0);
  std::uint64_t at = 8;
  for (std::int64_t r = 0; r < n; ++r) {
    if (at + 4 > size) return;
    // Read unsigned into 64 bits, so a huge length pushes end past size and cannot wrap the check.
    const std::uint64_t length = static_cast<std::uint32_t>(ReadI32(file, at));
    const std::uint64_t name_at = at + 4;
    const std::uint64_t padded = (length + 3) / 4 * 4;
    const std::uint64_t base_at = name_at + padded;
    const std::uint64_t end = base_at + 16 + 4 * static_cast<std::uint64_t>(c);
    if (end > size) return;
    ResultRank rank;
    std::uint64_t name_length = length;
    while (name_length > 0 && file[name_at + name_length - 1] == 0) --name_length;
    rank.name.assign(reinterpret_cast<const char*>(file.data() + name_at), name_length);
    for (int k = 0; k < 4; ++k) rank.base[k] = ReadI32(file, base_at + 4 * static_cast<std::uint64_t>(k));
    rank.conditions.resize(static_cast<std::size_t>(c));
    for (std::int64_t k = 0; k < c; ++k)
      rank.conditions[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(ReadI32(file, base_at + 16 + 4 * k));
    table.push_back(std::move(rank));
    at = end;
  }
}

// ---- Rating, rank and points ----

float Results_Rating(GuestAddr state_addr) {
  const GameState state{state_addr};
  // No game state gives the lowest rating.
  if (!state) return 5.0f;
  float q = static_cast<float>(state.points());
  // Zero points count as 1, so the rating rests on more than the addend alone.
  if (q == 0.0f) q = 1.0f;
  const float e = static_cast<float>(state.points_divisor());
  if (e != 0.0f) q = q / e;
  const std::uint32_t m = static_cast<std::uint16_t>(state.ending_id());
  float f;
  // Bit m of each mask picks ending factor B or A; other endings, and ids above 13, use the factor
  // for the day.
  if (m <= 13 && ((0x3f16u >> m) & 1) != 0) {
    f = Guest_ReadF32(kGuestResultsEndingFactorB);
  } else if (m <= 13 && ((0xe9u >> m) & 1) != 0) {
    f = Guest_ReadF32(kGuestResultsEndingFactorA);
  } else {
    // Days and difficulties come from saves: outside the tables, entry 0.
    std::int32_t day = static_cast<std::int8_t>(state.day().get());
    if (day < 0 || day >= kResultsDays) day = 0;
    f = Guest_ReadF32(kGuestResultsDayFactors + 4 * static_cast<GuestAddr>(day));
  }
  float a;
  // The top difficulty has its own addend; otherwise the level 0..2 picks one, and a level outside
  // that range counts as 0.
  if (state.top_difficulty() != 0) {
    a = Guest_ReadF32(kGuestResultsExtraAddend);
  } else {
    std::int32_t level = state.difficulty();
    if (level < 0 || level > 2) level = 0;
    a = Guest_ReadF32(kGuestResultsLevelAddends + 4 * static_cast<GuestAddr>(level));
  }
  // With f = 0.5, q = 1.2 and a = 0.1: (0.6 + 0.1) * 100 = 70. The result is held to 5..120.
  float rating = (f * q + a) * 100.0f;
  if (rating > 120.0f) rating = 120.0f;
  if (!(rating >= 5.0f)) rating = 5.0f;  // also what a NaN becomes
  return rating;
}

// Kinds 2, 18, 19 and 21 are worked out directly: money, the whole rating (724 gives 72), 1 for an
// ending id up to 13, and the difficulty with 3 for the top one. Other kinds 1..20 read a counter,
// and any kind without one gives 0.
std::int32_t Results_ConditionValue(GuestAddr state, std::int32_t rating10, std::int32_t kind) {
  using S = GameState;
  // Indexed by kind; null entries are the kinds handled in the switch or with no counter.
  static constexpr Counter kCounters[] = {
      nullptr,                        Tally<&S::money_spent>,  nullptr,                    Tally<&S::hp_lost>,
      Tally<&S::rest_time>,           Tally<&S::notices>,      Tally<&S::special_entries>, Tally<&S::dead_blows>,
      Tally<&S::item22_uses>,         Tally<&S::talks>,        Tally<&S::yuukaku_uses>,    Tally<&S::forge_tries>,
      Tally<&S::broken_swords>,       Tally<&S::rank_counter>, Tally<&S::finishes>,        Tally<&S::kills>,
      Tally<&S::sync_a>,              Tally<&S::sync_b>,       nullptr,                    nullptr,
      Tally<&S::money_gained>};
  if (state == 0) return 0;
  switch (kind) {
    case 2: return GameState{state}.money();
    case 18: return rating10 / 10;
    case 19: return static_cast<std::uint16_t>(GameState{state}.ending_id()) <= 13 ? 1 : 0;
    case 21: return GameState{state}.top_difficulty() != 0 ? 3 : GameState{state}.difficulty().get();
    default:
      if (kind >= 1 && kind <= 20 && kCounters[kind] != nullptr) return kCounters[kind](GameState{state});
      return 0;
  }
}

// Returns the first rank all of whose conditions hold, or 0 when none holds or the table is empty.
// A word's low 16 bits are a signed kind and its high 16 bits a signed threshold. A positive kind
// needs value >= threshold, a negative kind needs the value of its absolute kind <= threshold, and
// kind 0 is skipped. Word 0x0032000F needs kills (kind 15) of at least 50.
std::int32_t Results_ChooseRank(GuestAddr state, std::int32_t rating10) {
  const std::vector<ResultRank>& table = ResultRankTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    bool holds = true;
    for (std::uint32_t word : table[i].conditions) {
      const std::int32_t kind = static_cast<std::int16_t>(word & 0xffff);
      const std::int32_t threshold = static_cast<std::int16_t>(word >> 16);
      if (kind == 0) continue;
      const std::int32_t value = Results_ConditionValue(state, rating10, kind < 0 ? -kind : kind);
      if (kind > 0 ? value < threshold : value > threshold) {
        holds = false;
        break;
      }
    }
    if (holds) return static_cast<std::int32_t>(i);
  }
  return 0;
}

void Results_CountRank(GuestAddr state, std::int32_t index) {
  // Only the 30 counters +44..+73 are the ranks'; bytes past them are other
  // records of the game state.
  if (state == 0 || index < 0 || index >= kRankCounters) return;
  // A field over guest memory, so the increment is written straight back.
  GuestField<std::uint8_t> counter = GameState{state}.record_bytes()[static_cast<std::uint32_t>(index)];
  // Stops at 99.
  if (counter <= 98) ++counter;
}

// Base points by difficulty (index 3 for the top one), plus a fifth of any gain in maximum health,
// 20 per point gained in maximum rest, and 50 per item held of codes 29, 31 and 32. Base 300,
// health 100 to 120, rest 10 to 12 and one item give 300 + 4 + 40 + 50 = 394.
std::int32_t Results_Points(GuestAddr state, std::int32_t index) {
  const std::vector<ResultRank>& table = ResultRankTable();
  // Out-of-range indices, an empty table or no game state give 0 points.
  if (state == 0 || table.empty() || index < 0 || static_cast<std::size_t>(index) >= table.size()) return 0;
  const ResultRank& rank = table[static_cast<std::size_t>(index)];
  const GameState st{state};
  std::int64_t points;
  if (st.top_difficulty() != 0) {
    points = rank.base[3];
  } else {
    auto level = static_cast<std::uint8_t>(st.difficulty());
    if (level > 2) level = 0;
    points = rank.base[level];
  }
  // The values saved on entering the scene are read unsigned.
  const std::int32_t health = st.health_max(), health_then = static_cast<std::uint16_t>(st.saved_health_max());
  if (health_then < health) points += static_cast<std::uint32_t>(health - health_then) / 5u;
  const std::int32_t stamina = st.rest_max(), stamina_then = static_cast<std::uint16_t>(st.saved_rest_max());
  if (stamina_then < stamina) points += 20 * std::int64_t{stamina - stamina_then};
  for (std::int32_t code : {29, 31, 32})
    if (ItemSlots_Contains(state, 1, code) != 0) points += 50;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(points, INT32_MIN, INT32_MAX));
}

// ---- The panel ----

GuestAddr ResultsPanel_Create() {
  // Zeroed, so every step, counter, flag and pointer in the panel starts at 0.
  const GuestAddr panel = Guest_Addr(Host_Malloc(pn::kSize));
  if (panel == 0) return 0;
  std::memset(Guest_Ptr(panel), 0, pn::kSize);
  struct GaugeSpec {
    std::int32_t bars, flash, bar1, bar2, flash_sprite;
  };
  // Per gauge: the layout indices of its bar and flash position words, then its two bar sprites
  // and its flash sprite.
  static constexpr GaugeSpec kGaugeSpecs[3] = {{2, 4, 15, 16, 14}, {8, 10, 18, 19, 17}, {20, 22, 21, 22, 20}};
  for (std::int32_t g = 0; g < 3; ++g) {
    const GuestAddr r = Gauge(panel, g);
    // Each gauge holds the address of the digit-set slot and of its own layout words.
    Guest_WriteU32(r + gg::kSet, panel + pn::kDigits);
    Guest_WriteU32(r + gg::kBars, panel + pn::kLayout + 4 * static_cast<GuestAddr>(kGaugeSpecs[g].bars));
    Guest_WriteU32(r + gg::kFlash, panel + pn::kLayout + 4 * static_cast<GuestAddr>(kGaugeSpecs[g].flash));
    SetI32(r + gg::kBar1, kGaugeSpecs[g].bar1);
    SetI32(r + gg::kBar2, kGaugeSpecs[g].bar2);
    SetI32(r + gg::kFlashSprite, kGaugeSpecs[g].flash_sprite);
  }
  // Further words of the panel point at the digit-set slot and the layout table.
  Guest_WriteU32(panel + 420, panel + pn::kDigits);
  Guest_WriteU32(panel + 424, panel + pn::kLayout);
  Guest_WriteU32(panel + 428, panel + pn::kDigits);
  Guest_WriteU32(panel + 436, panel + pn::kLayout);
  Guest_WriteU32(panel + 440, panel + pn::kDigits);

  const GuestAddr state = State();
  // Kept both as the start of the counting-up display and as the lower bound for unlock
  // thresholds.
  const std::int32_t old_total = state != 0 ? GameState{state}.total().get() : 0;
  SetI32(panel + pn::kOldTotal, old_total);
  SetI32(panel + pn::kTotalShown, old_total);
  const float rating = Results_Rating(state);
  Guest_WriteF32(panel + pn::kRating, rating);
  if (state != 0) {
    const GameState st{state};
    // The best rating and the kill and finish totals are updated here, once for each panel
    // created.
    if (rating > st.best_rating()) st.best_rating() = rating;
    st.kills_total() = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.kills_total()) + st.kills());
    st.finishes_total() = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.finishes_total()) + st.finishes());
    // Ending ids past the 16 ending marks mark nothing.
    const std::uint32_t ending = static_cast<std::uint16_t>(st.ending_id());
    // Ids past the marks' count set nothing.
    if (ending < st.ending_marks().kCount) st.ending_marks()[ending] = 1;

    // The statistics: a number and its unit.
    using S = GameState;
    static constexpr struct {
      Counter counter;
      std::int32_t unit;
    } kStats[9] = {{Tally<&S::kills>, 6},     {Tally<&S::money_gained>, 5}, {Tally<&S::finishes>, 6},
                   {Tally<&S::money_spent>, 5}, {Tally<&S::swords_taken>, 8}, {Tally<&S::rest_time>, 9},
                   {Tally<&S::sync_a>, 7},    {Tally<&S::hp_restored>, 10}, {Tally<&S::yuukaku_uses>, 7}};
    const std::int32_t ending_id = st.ending_id();
    // Nine counters plus, as the tenth row, the ending number (id + 1), which is left out when the
    // ending id is -1.
    for (std::int32_t i = 0; i < 10; ++i) {
      if (i == 9 && ending_id == -1) break;
      const std::int32_t value = i < 9 ? static_cast<std::int32_t>(kStats[i].counter(st)) : ending_id + 1;
      const std::int32_t unit = i < 9 ? kStats[i].unit : 11;
      char digits[16];
      // ASCII digits, widened below to UTF-16 ahead of the unit's text.
      const int n = std::snprintf(digits, sizeof digits, "%d", value);
      const GuestAddr unit_text = MessageTable_Find(MessageTable_Get(), unit);
      std::uint32_t unit_length = 0;
      if (unit_text != 0)
        while (Guest_InRange(unit_text + 2 * unit_length, 2) && Guest_ReadU16(unit_text + 2 * unit_length) != 0)
          ++unit_length;
      // Digits, unit and terminator; on failure the row stays 0 and the stats page skips it.
      const GuestAddr text = Guest_Addr(Host_Malloc((static_cast<std::uint32_t>(n) + unit_length + 1) * 2));
      if (text == 0) continue;
      for (int k = 0; k < n; ++k) Guest_WriteU16(text + 2 * static_cast<GuestAddr>(k), static_cast<std::uint8_t>(digits[k]));
      for (std::uint32_t k = 0; k < unit_length; ++k)
        Guest_WriteU16(text + 2 * (static_cast<GuestAddr>(n) + k), Guest_ReadU16(unit_text + 2 * k));
      Guest_WriteU16(text + 2 * (static_cast<GuestAddr>(n) + unit_length), 0);
      // Rows are 16 bytes apart.
      Guest_WriteU32(panel + pn::kStats + 16 * static_cast<GuestAddr>(i), text);
    }
  }

  bool started = false;
  Guest_WriteU32(panel + pn::kDigits, NewSet(kDigitsAsset, &started));
  // If the load did not start, the step stays 0, which Update never advances, so WaitedTooLong
  // ends the wait.
  if (started) SetI32(panel + pn::kLoadStep, 1);
  return panel;
}

// Frees everything the panel owns, then the panel itself, and drops the wait record if it was
// tracking this panel.
void ResultsPanel_Delete(GuestAddr panel) {
  if (panel == 0) return;
  FreeSet(panel + pn::kDigits);
  FreeSet(panel + pn::kBackdrop);
  if (const GuestAddr param = Guest_ReadU32(panel + pn::kParam)) ParamFile_Dtor(Guest_Ptr(param), 1);
  Guest_WriteU32(panel + pn::kParam, 0);
  if (const GuestAddr data = Guest_ReadU32(panel + pn::kUnlocks + 8)) Host_Free(Guest_Ptr(data));
  for (GuestAddr i = 0; i < 10; ++i)
    if (const GuestAddr text = Guest_ReadU32(panel + pn::kStats + 16 * i)) Host_Free(Guest_Ptr(text));
  if (const GuestAddr rank = Guest_ReadU32(panel + pn::kRank)) {
    if (const GuestAddr data = Guest_ReadU32(rank + rk::kData)) DataFile_Delete(data, 1);
    FreeSet(rank + rk::kPicture);
    Host_Free(Guest_Ptr(rank));
  }
  if (g_wait.panel == panel) g_wait = Wait{};
  Host_Free(Guest_Ptr(panel));
}

// The asset that the current load step waits on: -1 while only the rank picture is awaited, and 0
// once loading is done.
std::int32_t ResultsPanel_PendingAsset(GuestAddr panel) {
  switch (I32(panel + pn::kLoadStep)) {
    case 0:
    case 1: return kDigitsAsset;
    case 2: return kBackdropAsset;
    case 3: return kLayoutAsset;
    case 4: return I32(panel + pn::kRankStep) <= 1 ? static_cast<std::int32_t>(kRankAsset) : -1;
    default: return 0;
  }
}

namespace {

// Runs once when the layout file has finished, since the step is moved to 4 first. It makes the
// rank record and starts loading the rank data, then copies the layout.
void LoadStep3(GuestAddr panel) {
  SetI32(panel + pn::kLoadStep, 4);
  const GuestAddr rank = Guest_Addr(Host_Malloc(rk::kSize));
  if (rank != 0) {
    std::memset(Guest_Ptr(rank), 0, rk::kSize);
    // The rating in tenths, rounded: 72.36 gives (7236 + 5) / 10 = 724.
    SetI32(rank + rk::kRating10, (ui::Trunc(100.0f * Guest_ReadF32(panel + pn::kRating)) + 5) / 10);
    Guest_WriteU32(panel + pn::kRank, rank);
    const GuestAddr data = Guest_Addr(Host_Malloc(kDataFileSize));
    if (data != 0) {
      DataFile_Init(data);
      Guest_WriteU32(rank + rk::kData, data);
      // If the load does not start, the rank step stays 0, which Update never advances, so the
      // wait runs out.
      if (DataFile_LoadAsset(data, kRankAsset)) SetI32(panel + pn::kRankStep, 1);
    }
  }
  if (const GuestAddr param = Guest_ReadU32(panel + pn::kParam)) {
    // Read only when at least 192 bytes, that is 48 words, remain; otherwise the layout stays all
    // zeros.
    if (ParamFile{param}.result_left() > 191) {
      for (std::int32_t k = 0; k < kLayoutValues; ++k) {
        std::uint32_t word = 0;
        ParamFile_TakeWord(param, &word);
        Guest_WriteU32(panel + pn::kLayout + 4 * static_cast<GuestAddr>(k), word);
      }
    }
    ParamFile_Dtor(Guest_Ptr(param), 1);
    Guest_WriteU32(panel + pn::kParam, 0);
  }
}

// Waits until the rank data has arrived and no picture exists yet. It then parses the table and
// frees the data, then chooses and counts the rank, starts the picture load by the rank's name,
// and works out the points and new total.
void RankStep1(GuestAddr panel) {
  const GuestAddr rank = Guest_ReadU32(panel + pn::kRank);
  if (rank == 0 || Guest_ReadU32(rank + rk::kPicture) != 0) return;
  const GuestAddr data = Guest_ReadU32(rank + rk::kData);
  if (data == 0 || DataFile_GetData(data) == 0) return;
  const GuestAddr bytes = DataFile_GetData(data);
  const std::uint32_t size = DataFile_GetSize(data);
  ResultRankTable_Parse(Guest_InRange(bytes, size) ? std::span<const std::uint8_t>(
                                                          static_cast<const std::uint8_t*>(Guest_Ptr(bytes)), size)
                                                    : std::span<const std::uint8_t>());
  DataFile_Delete(data, 1);
  Guest_WriteU32(rank + rk::kData, 0);
  const GuestAddr state = State();
  const std::int32_t index = Results_ChooseRank(state, I32(rank + rk::kRating10));
  SetI32(rank + rk::kIndex, index);
  Results_CountRank(state, index);
  const std::vector<ResultRank>& table = ResultRankTable();
  // With no table the rank stays 0, and Results_Points gives 0 for it.
  if (table.empty()) {
    // No rank, no picture to wait for.
    SetI32(panel + pn::kRankStep, 3);
  } else {
    const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
    if (handle != 0) {
      hal::gs::SpriteSet_Init(handle);
      const std::string name = table[static_cast<std::size_t>(index)].name;
      hal::gs::SpriteSet_LoadNamed(handle, name.c_str());
    }
    // A failed allocation stores 0, which SetReady never reports ready, so the wait runs out.
    Guest_WriteU32(rank + rk::kPicture, handle);
    SetI32(panel + pn::kRankStep, 2);
  }
  const std::int32_t points = Results_Points(state, index);
  SetI32(panel + pn::kPoints, points);
  // The total is capped at 99999.
  const std::int64_t total = std::min<std::int64_t>(std::int64_t{points} + (state != 0 ? GameState{state}.total().get() : 0), 99999);
  const std::int32_t new_total = static_cast<std::int32_t>(std::max<std::int64_t>(total, INT32_MIN));
  SetI32(panel + pn::kNewTotal, new_total);
  if (state != 0) GameState{state}.total() = new_total;
}

// Active gauges count their fade up to Scaled(7) and their flash up to Scaled(20), then hold
// there.
void StepGauges(GuestAddr panel) {
  const std::int32_t fade_top = Scaled(7), flash_top = Scaled(20);
  for (std::int32_t g = 0; g < 3; ++g) {
    const GuestAddr r = Gauge(panel, g);
    if (I32(r + gg::kActive) == 0) continue;
    if (I32(r + gg::kFade) < fade_top) SetI32(r + gg::kFade, I32(r + gg::kFade) + 1);
    if (I32(r + gg::kFlashCounter) < flash_top) SetI32(r + gg::kFlashCounter, I32(r + gg::kFlashCounter) + 1);
  }
}

void NextStep(GuestAddr panel, std::int32_t step) {
  SetI32(panel + pn::kStepFrames, 0);
  SetI32(panel + pn::kStep, step);
}

void CountIn(GuestAddr panel) {
  const bool pressed = NewlyPressed(kCross);
  const std::int32_t fps = Fps();
  SetI32(panel + pn::kStepFrames, I32(panel + pn::kStepFrames) + 1);
  StepGauges(panel);
  const std::int32_t frames = I32(panel + pn::kStepFrames);
  switch (I32(panel + pn::kStep)) {
    case 0:
      if (frames > Layout(panel, 30)) NextStep(panel, 1);
      break;
    case 1: {
      Se(61);
      const float rating = Guest_ReadF32(panel + pn::kRating), shown = Guest_ReadF32(panel + pn::kShown);
      if (shown + 0.5f > rating || pressed) {
        SetI32(Gauge(panel, 0) + gg::kActive, 1);
        Guest_WriteF32(panel + pn::kShown, rating);
        NextStep(panel, 2);
        Se(27);
      } else {
        Guest_WriteF32(panel + pn::kShown, shown + 0.5f);
      }
      break;
    }
    case 2:
      if (frames > Layout(panel, 31) || pressed) {
        SetI32(Gauge(panel, 1) + gg::kActive, 1);
        NextStep(panel, 3);
      }
      break;
    case 3:
      // StepGauges stops the flash counter at exactly Scaled(20), so this equality is reached and
      // held.
      if (I32(Gauge(panel, 1) + gg::kFlashCounter) == Scaled(20) || pressed) {
        NextStep(panel, 4);
        Se(27);
      }
      break;
    case 4: {
      const std::int32_t alpha = I32(panel + pn::kRankAlpha) + 180 / fps;
      if (alpha > 128 || pressed) {
        SetI32(panel + pn::kRankAlpha, 128);
        SetI32(panel + pn::kToCount, I32(panel + pn::kPoints));
        NextStep(panel, 5);
        Se(27);
      } else {
        SetI32(panel + pn::kRankAlpha, alpha);
      }
      break;
    }
    case 5: {
      const std::int32_t glow = I32(panel + pn::kGlow) + 480 / fps;
      if (glow > 128 || pressed) {
        SetI32(panel + pn::kGlow, 128);
        NextStep(panel, 6);
      } else {
        SetI32(panel + pn::kGlow, glow);
      }
      break;
    }
    case 6:
      if (frames > Layout(panel, 32) || pressed) NextStep(panel, 7);
      break;
    case 7: {
      Se(61);
      const std::int32_t left = I32(panel + pn::kToCount);
      // Counts down to 1, then the else branch shows the final total at once.
      if (left >= 2 && !pressed) {
        SetI32(panel + pn::kTotalShown, I32(panel + pn::kTotalShown) + 1);
        SetI32(panel + pn::kToCount, left - 1);
      } else {
        SetI32(panel + pn::kToCount, 0);
        SetI32(Gauge(panel, 2) + gg::kActive, 1);
        SetI32(panel + pn::kTotalShown, I32(panel + pn::kNewTotal));
        NextStep(panel, 8);
        Se(27);
      }
      break;
    }
    case 8:
      SetI32(panel + pn::kGlow, std::max(I32(panel + pn::kGlow) - 480 / fps, 0));
      // The page turns only once the unlock list is done (state 2).
      if (pressed && I32(panel + pn::kUnlockState) == 2) SetI32(panel + pn::kPage, 1);
      break;
    default: break;
  }
}

// The guest array at kUnlocks keeps its count at +4 and its data pointer at +8; with no data the
// count is 0.
std::int32_t UnlockCount(GuestAddr panel) {
  return Guest_ReadU32(panel + pn::kUnlocks + 8) == 0 ? 0 : static_cast<std::int32_t>(Guest_ReadU32(panel + pn::kUnlocks + 4));
}
GuestAddr UnlockText(GuestAddr panel, std::int32_t i) {
  return Guest_ReadU32(Guest_ReadU32(panel + pn::kUnlocks + 8) + 4 * static_cast<GuestAddr>(i));
}

// Lists every unlock whose threshold the new total crossed (old < t <= new): 900 to 1100 crosses
// 1000. It also gives the game state the code of any unlock that has one. Entry 20 is followed by
// a zero text, which StepUnlocks skips.
void BuildUnlocks(GuestAddr panel) {
  Guest_WriteU8(panel + pn::kUnlockBuilt, 1);
  const GuestAddr state = State();
  const std::int32_t old_total = I32(panel + pn::kOldTotal), new_total = I32(panel + pn::kNewTotal);
  for (std::int32_t n = 0; n < kResultsUnlocks; ++n) {
    const std::int32_t t = I32(kGuestResultsUnlockThresholds + 4 * static_cast<GuestAddr>(n));
    if (!(old_total < t && t <= new_total)) continue;
    GArray_PushInt(panel + pn::kUnlocks, static_cast<std::int32_t>(MessageTable_Find(MessageTable_Get(), 250 + n)));
    static constexpr std::int32_t kCodes[kResultsUnlocks] = {0,  0,  0, 0,  0,  0,  0, 52, 53, 0, 0,
                                                             54, 55, 0, 0, 56, 57, 58, 0, 59, 60, 0};
    if (kCodes[n] != 0 && state != 0) CodeList_Add(state, kCodes[n]);
    if (n == 20) GArray_PushInt(panel + pn::kUnlocks, 0);
  }
  // With nothing unlocked the list is done at once, so step 8 can turn the page.
  if (UnlockCount(panel) == 0) SetI32(panel + pn::kUnlockState, 2);
}

// The first call only builds the list. Entries show two at a time from kFirstShown and fade in
// over Scaled(15) frames. Once the last pair has faded in the list is done; before that a press
// moves on by two, past a zero entry by one more, and finishes if that zero entry is the last.
void StepUnlocks(GuestAddr panel) {
  if (Guest_ReadU8(panel + pn::kUnlockBuilt) == 0) {
    BuildUnlocks(panel);
    return;
  }
  if (I32(panel + pn::kUnlockState) == 2) return;
  const std::int32_t count = UnlockCount(panel), first = I32(panel + pn::kFirstShown);
  const std::int32_t top = Scaled(15);
  if (I32(panel + pn::kUnlockFade) < top) SetI32(panel + pn::kUnlockFade, I32(panel + pn::kUnlockFade) + 1);
  if (I32(panel + pn::kUnlockFade) >= top && first + 2 >= count) {
    SetI32(panel + pn::kUnlockState, 2);
    return;
  }
  if (!NewlyPressed(kCross, true) || first + 2 >= count) return;
  SetI32(panel + pn::kUnlockReserved, 0);
  const std::int32_t n = first + 2;
  if (UnlockText(panel, n) != 0) {
    SetI32(panel + pn::kFirstShown, n);
    SetI32(panel + pn::kUnlockFade, 0);
    SetI32(panel + pn::kUnlockState, 1);
  } else if (n == count - 1) {
    SetI32(panel + pn::kUnlockState, 2);
  } else {
    SetI32(panel + pn::kFirstShown, n + 1);
    SetI32(panel + pn::kUnlockFade, 0);
    SetI32(panel + pn::kUnlockState, 1);
  }
  Se(2);
}

}  // namespace

// Returns true only in two cases: when the backdrop load could not be started, or when cross is
// pressed on the stats page. Phase 1 of the scene takes true as the signal to fade out.
bool ResultsPanel_Update(GuestAddr panel) {
  switch (I32(panel + pn::kLoadStep)) {
    case 1:
      if (SetReady(panel + pn::kDigits)) {
        SetI32(panel + pn::kLoadStep, 2);
        FreeSet(panel + pn::kBackdrop);
        bool started = false;
        Guest_WriteU32(panel + pn::kBackdrop, NewSet(kBackdropAsset, &started));
        return !started;
      }
      return false;
    case 2:
      if (SetReady(panel + pn::kBackdrop)) {
        SetI32(panel + pn::kLoadStep, 3);
        if (void* param = Host_Malloc(kParamFileSize)) {
          ParamFile_Ctor(param);
          Guest_WriteU32(panel + pn::kParam, Guest_Addr(param));
          ParamFile_LoadAsset(param, kLayoutAsset);
        }
      }
      return false;
    case 3: {
      const GuestAddr param = Guest_ReadU32(panel + pn::kParam);
      // Waits while the param file's poll returns 1. With no param file this step never advances.
      if (param != 0 && ParamFile_Poll(Guest_Ptr(param)) == 1) return false;
      if (param != 0) LoadStep3(panel);
      return false;
    }
    case 4: {
      const std::int32_t sub = I32(panel + pn::kRankStep);
      if (sub == 1) {
        RankStep1(panel);
      } else if (sub == 2) {
        const GuestAddr rank = Guest_ReadU32(panel + pn::kRank);
        if (rank != 0 && SetReady(rank + rk::kPicture)) SetI32(panel + pn::kRankStep, 3);
      } else if (sub == 3) {
        SetI32(panel + pn::kLoadStep, 5);
      }
      return false;
    }
    case 5:
      switch (I32(panel + pn::kPage)) {
        case 2: return NewlyPressed(kCross);
        case 1:
          SetI32(panel + pn::kFadeFrames, I32(panel + pn::kFadeFrames) + 1);
          // The crossfade to the stats page lasts Scaled(35) frames.
          if (I32(panel + pn::kFadeFrames) > Scaled(35)) SetI32(panel + pn::kPage, 2);
          return false;
        default:
          CountIn(panel);
          if (I32(panel + pn::kStep) == 8) StepUnlocks(panel);
          return false;
      }
    default: return false;
  }
}

// ---- Drawing ----

void ResultsPanel_DrawNumber(GuestAddr panel, float scale, std::int32_t value, std::int32_t right, std::int32_t centre,
                             std::uint32_t colour, bool proportional, std::int32_t suffix, std::int32_t decimals) {
  const GuestAddr set = Guest_ReadU32(panel + pn::kDigits);
  if (set == 0) return;
  // The widths of sprites 0..12 and the height of sprite 0 are cached once. While any sprite is
  // missing nothing is drawn, and the cache is tried again next call.
  if (Guest_ReadU8(panel + pn::kCached) == 0) {
    for (std::int32_t i = 0; i <= 12; ++i) {
      const GuestAddr record = hal::gs::SpriteSet_GetSprite(set, i);
      if (record == 0) return;  // nothing while a sprite is missing
      SetI32(panel + pn::kWidths + 4 * static_cast<GuestAddr>(i), hal::gs::SpriteRecord{record}.w());
      if (i == 0) SetI32(panel + pn::kHeight, hal::gs::SpriteRecord{record}.h());
    }
    Guest_WriteU8(panel + pn::kCached, 1);
  }
  const std::int32_t height = I32(panel + pn::kHeight);
  // The pen moves left from `right`; the layout may put both anywhere.
  const std::int64_t y = centre - std::int64_t{ui::Trunc(static_cast<float>(height) * scale)} * 8;
  // A 7-word draw record in guest heap, reused for each glyph and freed at the end.
  const GuestAddr t = Guest_Addr(Guest_Alloc(28));
  if (t == 0) return;
  std::int64_t pen = right;
  auto draw = [&](std::int32_t sprite) {
    const std::int32_t w = ui::Trunc(static_cast<float>(I32(panel + pn::kWidths + 4 * static_cast<GuestAddr>(sprite))) * scale);
    // Digits advance 30 * scale pixels each unless proportional; sprites above 9 always advance by
    // their own width.
    const std::int32_t step = proportional || sprite > 9 ? w * 16 : ui::Trunc(30.0f * scale) * 16;
    pen -= step;
    const std::int32_t words[7] = {1, static_cast<std::int32_t>(pen), static_cast<std::int32_t>(y),
                                   static_cast<std::int32_t>(kDepth), w * 16,
                                   ui::Trunc(static_cast<float>(height) * scale) * 16, static_cast<std::int32_t>(colour)};
    std::memcpy(Guest_Ptr(t), words, sizeof words);
    Sprite_DrawCell(set, sprite, t);
  };
  // The suffix is drawn first, at the right edge; the digits follow right to left, lowest first.
  if (suffix >= 0 && suffix <= 12) draw(suffix);
  // Negative values show as 0; the do loop draws "0" for 0.
  std::uint32_t v = value < 0 ? 0u : static_cast<std::uint32_t>(value);
  bool first = true;
  do {
    draw(static_cast<std::int32_t>(v % 10));
    // After the lowest digit comes sprite 10, so 724 draws 4, the point, 2 and 7 and reads 72.4.
    if (first && decimals == 1) draw(10);
    v /= 10;
    first = false;
  } while (v != 0);
  Guest_Free(Guest_Ptr(t));
}

// Every alpha is scaled by a, which fades the whole page out during the crossfade.
void ResultsPanel_DrawScorePage(GuestAddr panel, float a) {
  const GuestAddr env = Display(), set = Guest_ReadU32(panel + pn::kDigits);
  const std::int32_t x0 = hal::gs::Gs_ScreenX(0, -1), y0 = hal::gs::Gs_ScreenY(0, -1);
  auto at_x = [&](std::int32_t k) { return ui::ScreenMoved(x0, Layout(panel, k)); };
  auto at_y = [&](std::int32_t k) { return ui::ScreenMoved(y0, Layout(panel, k)); };
  auto alpha = [](float v) { return static_cast<std::uint32_t>(std::clamp(ui::Trunc(v), 0, 255)) << 24; };
  const std::int32_t g = Scaled(10), fade_top = Scaled(7);
  const std::uint32_t grey = (static_cast<std::uint32_t>(Layout(panel, 34)) & 0xff) * 0x010101u;
  static constexpr std::int32_t kGaugeLayout[3][2] = {{2, 4}, {8, 10}, {20, 22}};
  for (std::int32_t k = 0; k < 3; ++k) {
    const GuestAddr r = Gauge(panel, k);
    hal::gs::Gs_SetBlend(env, kBlendAdd);
    // Peaks at 1 when the flash counter equals Scaled(10) and falls to 0 at 0 and at Scaled(20),
    // where StepGauges stops it. At 30 fps a counter of 5 gives 0.5.
    const float flash = g == 0 ? 0.0f : 1.0f - std::fabs(static_cast<float>(g - I32(r + gg::kFlashCounter))) / static_cast<float>(g);
    hal::gs::SpriteSet_Draw(set, I32(r + gg::kFlashSprite), at_x(kGaugeLayout[k][1]), at_y(kGaugeLayout[k][1] + 1), kDepth,
                          alpha(flash * a * 128.0f) | grey);
    hal::gs::Gs_SetBlend(env, kBlendNormal);
    hal::gs::SpriteSet_Draw(set, I32(r + gg::kBar1), at_x(kGaugeLayout[k][0]), at_y(kGaugeLayout[k][0] + 1), kDepth,
                          alpha(a * 128.0f) | 0x808080);
    const float fade = fade_top == 0 ? 1.0f : static_cast<float>(I32(r + gg::kFade)) / static_cast<float>(fade_top);
    hal::gs::SpriteSet_Draw(set, I32(r + gg::kBar2), at_x(kGaugeLayout[k][0]), at_y(kGaugeLayout[k][0] + 1), kDepth,
                          alpha(fade * a * 128.0f) | 0x808080);
  }
  const std::int32_t A = ui::Trunc(a * 128.0f);
  const std::uint32_t top = static_cast<std::uint32_t>(std::clamp(A, 0, 255)) << 24;
  const std::int32_t step = I32(panel + pn::kStep);
  // The rating in tenths, with suffix 11 and one decimal. Digits use the fixed advance while step
  // 1 counts it, and the two totals while step 7 counts.
  ResultsPanel_DrawNumber(panel, 1.0f, (ui::Trunc(100.0f * Guest_ReadF32(panel + pn::kShown)) + 5) / 10, at_x(6),
                          at_y(7), top | 0x252539, step != 1, 11, 1);
  ResultsPanel_DrawNumber(panel, 0.5f, I32(panel + pn::kToCount), at_x(14), at_y(15), top | 0x1e202a, step != 7, -1, 0);
  ResultsPanel_DrawNumber(panel, 0.7f, I32(panel + pn::kTotalShown), at_x(24), at_y(25), top | 0x252539, step != 7, -1, 0);
  hal::gs::SpriteSet_Draw(set, 12, at_x(18), at_y(19), kDepth, top | 0x808080);
  hal::gs::Gs_SetBlend(env, kBlendAdd);
  // A at 128 and glow at 128 give 1 * 0.32 * 128 = 40.96, drawn as alpha 40.
  hal::gs::SpriteSet_Draw(set, 23, at_x(16), at_y(17), kDepth,
                        alpha(static_cast<float>(A & 0xff) / 128.0f * 0.32f * static_cast<float>(I32(panel + pn::kGlow))) |
                            0x808080);
  hal::gs::Gs_SetBlend(env, kBlendNormal);
}

// Ten rows, two to a line. Even rows use the left label and value columns and odd rows the right
// ones; values are measured and drawn leftwards from their column so they end there.
void ResultsPanel_DrawStatsPage(GuestAddr panel, float a) {
  const GuestAddr set = Guest_ReadU32(panel + pn::kDigits);
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  const std::int32_t x0 = hal::gs::Gs_ScreenX(0, -1), y0 = hal::gs::Gs_ScreenY(0, -1);
  auto at_x = [&](std::int32_t k) { return ui::ScreenMoved(x0, Layout(panel, k)); };
  auto at_y = [&](std::int32_t k) { return ui::ScreenMoved(y0, Layout(panel, k)); };
  const std::uint32_t A = static_cast<std::uint32_t>(std::clamp(ui::Trunc(a * 128.0f), 0, 255)) << 24;
  hal::gs::SpriteSet_Draw(set, 13, at_x(35), at_y(36), kDepth, A | 0x808080);
  if (font == 0) return;
  Font_SetColor(font, A | 0x3c4157);
  for (std::int32_t i = 0; i < 10; ++i) {
    const std::int32_t row_y = at_y(37 + i / 2);
    if (const GuestAddr label = MessageTable_Find(MessageTable_Get(), 240 + i))
      Font_DrawTextUnscaled(font, label, at_x(i % 2 == 0 ? 42 : 44), row_y, kDepth);
    const GuestAddr text = Guest_ReadU32(panel + pn::kStats + 16 * static_cast<GuestAddr>(i));
    if (text == 0) continue;
    std::int32_t width = 0, height = 0;
    Text_MeasureSize(text, &width, &height);
    const std::int32_t right = at_x(i % 2 == 0 ? 43 : 45);
    Font_DrawTextUnscaled(font, text, ui::ScreenMoved(right, -std::int64_t{width}), row_y, kDepth);
  }
}

namespace {

// Draws nothing until loading is done. Page 1 crossfades, with x going from 0 to 1 over Scaled(35)
// frames.
void DrawPanel(GuestAddr panel) {
  if (I32(panel + pn::kLoadStep) != 5) return;
  const std::int32_t x0 = hal::gs::Gs_ScreenX(0, -1), y0 = hal::gs::Gs_ScreenY(0, -1);
  if (const GuestAddr backdrop = Guest_ReadU32(panel + pn::kBackdrop))
    hal::gs::SpriteSet_Draw(backdrop, 0, x0, y0, kDepth, 0x80808080);
  const GuestAddr rank = Guest_ReadU32(panel + pn::kRank);
  const GuestAddr picture = rank != 0 ? Guest_ReadU32(rank + rk::kPicture) : 0;
  auto draw_picture = [&](std::int32_t alpha) {
    if (picture != 0)
      hal::gs::SpriteSet_Draw(picture, 0, ui::ScreenMoved(x0, Layout(panel, 12)),
                              ui::ScreenMoved(y0, Layout(panel, 13)), kDepth,
                            static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24 | 0x808080);
  };
  switch (I32(panel + pn::kPage)) {
    case 0:
      ResultsPanel_DrawScorePage(panel, 1.0f);
      draw_picture(I32(panel + pn::kRankAlpha));
      break;
    case 1: {
      const std::int32_t span = Scaled(35);
      const float x = span == 0 ? 1.0f : static_cast<float>(I32(panel + pn::kFadeFrames)) / static_cast<float>(span);
      ResultsPanel_DrawScorePage(panel, 1.0f - x);
      ResultsPanel_DrawStatsPage(panel, x);
      draw_picture(ui::Trunc(static_cast<float>(I32(panel + pn::kRankAlpha)) * (1.0f - x)));
      break;
    }
    default: ResultsPanel_DrawStatsPage(panel, 1.0f); break;
  }
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  if (font == 0) return;
  const std::int32_t count = UnlockCount(panel), first = I32(panel + pn::kFirstShown);
  const std::int32_t top = Scaled(15);
  // Two unlock lines. The current entries fade in with r, and while state is 1 the entry before
  // each fades out in the same place with 128 - r.
  for (std::int32_t s = 0; s < 2; ++s) {
    const std::int32_t i = first + s;
    if (i >= count) break;
    const std::int32_t r = top == 0 ? 128
                                    : ui::Trunc(static_cast<float>(I32(panel + pn::kUnlockFade)) / static_cast<float>(top) * 128.0f);
    const std::int32_t x = ui::ScreenMoved(x0, Layout(panel, 26 + 2 * s));
    const std::int32_t y = ui::ScreenMoved(y0, Layout(panel, 27 + 2 * s));
    if (const GuestAddr text = UnlockText(panel, i)) {
      Font_SetColor(font, static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 24 | 0xacb2be);
      Font_DrawText(font, text, x, y, kDepth, 0.88f, 0.0f);
    }
    if (I32(panel + pn::kUnlockState) == 1 && i > 0) {
      if (const GuestAddr text = UnlockText(panel, i - 1)) {
        Font_SetColor(font, static_cast<std::uint32_t>(std::clamp(128 - r, 0, 255)) << 24 | 0xacb2be);
        Font_DrawText(font, text, x, y, kDepth, 0.88f, 0.0f);
      }
    }
  }
  // The second heading sits 18 units right of the first.
  const std::int32_t hx = ui::ScreenMoved(x0, Layout(panel, 46)), hy = ui::ScreenMoved(y0, Layout(panel, 47));
  if (const GuestAddr heading = MessageTable_Find(MessageTable_Get(), 20)) {
    Font_SetColor(font, 0x7fbcbec8);
    Font_DrawText(font, heading, hx, hy, kDepth, 1.0f, 0.0f);
  }
  if (const GuestAddr heading = MessageTable_Find(MessageTable_Get(), 239)) {
    Font_SetColor(font, 0x7f3c4157);
    Font_DrawText(font, heading, ui::ScreenMoved(hx, 18), hy, kDepth, 1.0f, 0.0f);
  }
}

void ToSavePhase(GuestAddr s) { SetI32(s + sc::kPhase, 3); }

// Bounds a panel's wait on one load step; true when it ran out (and then
// says which asset never came).
bool WaitedTooLong(GuestAddr panel) {
  // Rank steps stay below 8, so each pair of steps gets its own key and any progress restarts the
  // count. The limit of 10 * Fps() frames is ten seconds.
  const std::int32_t step = I32(panel + pn::kLoadStep) * 8 + I32(panel + pn::kRankStep);
  if (g_wait.panel != panel || g_wait.step != step) g_wait = Wait{panel, step, 0};
  if (++g_wait.frames <= 10 * Fps()) return false;
  const std::int32_t asset = ResultsPanel_PendingAsset(panel);
  if (asset > 0)
    std::printf("[scene] results: asset %d did not load; on to the save screen\n", static_cast<int>(asset));
  else
    std::printf("[scene] results: the rank picture did not load; on to the save screen\n");
  std::fflush(stdout);
  // Cleared after reporting, so the next wait starts fresh.
  g_wait = Wait{};
  return true;
}

}  // namespace

// ---- The scene ----

GuestAddr ResultsScene_Ctor(GuestAddr s) {
  Scene_Ctor(s);
  // The results vtable is set over the one the base constructor wrote, and the panel slot starts
  // empty.
  Guest_WriteU32(s + scene::kVtable, sc::kGuestVtable);
  Guest_WriteU32(s + sc::kPanel, 0);
  return s;
}

// Resets the vtable before tearing down, frees the panel and the save screen, then runs the base
// destructor. The object's own memory is freed only when the low 16 bits of flag are positive.
GuestAddr ResultsScene_Destroy(GuestAddr s, std::int32_t flag) {
  if (s == 0) return 0;
  Guest_WriteU32(s + scene::kVtable, sc::kGuestVtable);
  ResultsPanel_Delete(Guest_ReadU32(s + sc::kPanel));
  Guest_WriteU32(s + sc::kPanel, 0);
  if (const GuestAddr save = Guest_ReadU32(s + sc::kSave)) Guest_Destroy(Guest_Ptr(save), 0, 1);
  Guest_WriteU32(s + sc::kSave, 0);
  Scene_Dtor(s, 0);
  if (static_cast<std::int16_t>(flag) > 0) Host_Free(Guest_Ptr(s));
  return s;
}

std::int32_t ResultsScene_Start(GuestAddr s) {
  const GuestAddr panel = ResultsPanel_Create();
  // Holds the screen covered while the panel loads.
  Fade(2);
  // Without a panel there is nothing to show: on to the save screen.
  SetI32(s + sc::kPhase, panel != 0 ? 0 : 3);
  Guest_WriteU32(s + sc::kPanel, panel);
  return 0;
}

// Returns 0 once the save screen has finished, and then skips the effect step; otherwise it steps
// the effects and returns 1.
std::int32_t ResultsScene_Update(GuestAddr s) {
  const GuestAddr panel = Guest_ReadU32(s + sc::kPanel);
  switch (I32(s + sc::kPhase)) {
    case 0:
      if (panel == 0) {
        ToSavePhase(s);
        break;
      }
      ResultsPanel_Update(panel);
      // Fades in once loading is done; a stalled load skips straight to the save phase.
      if (I32(panel + pn::kLoadStep) == 5) {
        Fade(0);
        SetI32(s + sc::kPhase, 1);
      } else if (WaitedTooLong(panel)) {
        ToSavePhase(s);
      }
      break;
    case 1:
      if (panel == 0) {
        ToSavePhase(s);
        break;
      }
      if (ResultsPanel_Update(panel)) {
        Fade(1);
        SetI32(s + sc::kFrames, 0);
        SetI32(s + sc::kPhase, 2);
      }
      break;
    case 2:
      // 40 frames, not scaled to the frame rate.
      SetI32(s + sc::kFrames, I32(s + sc::kFrames) + 1);
      if (I32(s + sc::kFrames) >= 40) SetI32(s + sc::kPhase, 3);
      break;
    case 3: {
      ResultsPanel_Delete(panel);
      Guest_WriteU32(s + sc::kPanel, 0);
      // Resets the game state, then writes 1 into its first word.
      if (const GuestAddr state = State()) {
        GameState_Reset(state, 0);
        SetI32(state, 1);
      }
      GuestAddr save = Guest_Addr(Host_Malloc(kSaveScreenSize));
      if (save != 0) {
        save = SaveScreen_Init(save, 1);
        if (save != 0) SaveScreen_Reset(save);
      }
      Guest_WriteU32(s + sc::kSave, save);
      // Fades in over the save screen.
      Fade(0);
      SetI32(s + sc::kPhase, 4);
      break;
    }
    case 4: {
      const GuestAddr save = Guest_ReadU32(s + sc::kSave);
      // Without a save screen there is nothing to wait for.
      if (save != 0 && SaveScreen_Update(save) != 0) break;
      SetI32(s + sc::kPhase, 5);
      if (save != 0) Guest_Destroy(Guest_Ptr(save), 0, 1);
      Guest_WriteU32(s + sc::kSave, 0);
      return 0;
    }
    default: break;
  }
  RenderEffect_Step(Effects());
  return 1;
}

// Phases 1 and 2 draw the panel, and phases 4 and 5 the save screen's message. Phases 0 and 3 draw
// effects only, which the held fade covers.
std::int32_t ResultsScene_Draw(GuestAddr s) {
  const std::int32_t phase = I32(s + sc::kPhase);
  if (phase == 4 || phase == 5) {
    if (const GuestAddr save = Guest_ReadU32(s + sc::kSave)) McScreen_DrawMessage(save);
  } else if (phase == 1 || phase == 2) {
    if (const GuestAddr panel = Guest_ReadU32(s + sc::kPanel)) DrawPanel(panel);
  }
  RenderEffect_Draw(Effects());
  return 0;
}

// Restores the display offset, the default options and the sound settings, then names no next
// scene.
GuestAddr ResultsScene_GetNextScene(GuestAddr s) {
  Display_ApplyUserOffset(1);
  Options_SetDefaults(Guest_ReadU32(s + scene::kOptions));
  Sound_ApplyOptions();
  return 0;
}

std::int32_t ResultsScene_GetNextSceneId(GuestAddr) { return 0; }

// Binds each scene method to its guest address, so guest calls reach these functions.
void ResultsScene_Register() {
  Guest_Register(0x2A3460, GuestFn(&ResultsScene_Ctor), "ResultsScene_Ctor");
  Guest_Register(0x2A33B0, GuestFn(&ResultsScene_Destroy), "ResultsScene_Destroy");
  Guest_Register(0x2A3350, GuestFn(&ResultsScene_Start), "ResultsScene_Start");
  Guest_Register(0x2A3170, GuestFn(&ResultsScene_Update), "ResultsScene_Update");
  Guest_Register(0x2A30E0, GuestFn(&ResultsScene_Draw), "ResultsScene_Draw");
  Guest_Register(0x2A30A0, GuestFn(&ResultsScene_GetNextScene), "ResultsScene_GetNextScene");
  Guest_Register(0x2A3090, GuestFn(&ResultsScene_GetNextSceneId), "ResultsScene_GetNextSceneId");
}
