#pragma once
// The gameplay scene's per-mode step, the hidden button sequences tested
// while paused and on the travel map, the travel-map step with its item and
// period messages, and the automatic travel tour of scripted runs (QMR_TOUR,
// QMR_TOUR_SEEK).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "guest/memory.h"

namespace gameplay_modes {
// The five sequence tables of the image (u32 button masks ending with -1):
// A health, B periods, C money, D sword level (while paused), E travel map.
inline constexpr GuestAddr kSequenceTables[5] = {0x2DB7A0, 0x2DB7C0, 0x2DB7E0, 0x2DB800, 0x2DB830};
enum Sequence : std::int32_t { kSequenceA, kSequenceB, kSequenceC, kSequenceD, kSequenceE };
// The longest table read; the image keeps them 8 to 12 words apart.
inline constexpr std::uint32_t kSequenceMax = 16;
// Music: the travel map's track by time band, the areas' by band + 2 x area.
inline constexpr GuestAddr kTravelTracks = 0x2DB740, kAreaTracks = 0x2DB748;
// Guest text buffers of the item and period texts (256 UTF-16 units each).
inline constexpr GuestAddr kItemText = 0x30D000, kItemName = 0x30D200, kDayText = 0x30D800;
inline constexpr std::uint32_t kTextUnits = 256, kItemNameUnits = 24;
}  // namespace gameplay_modes

// One frame of the sequence matcher. `tables` are the masks before the -1
// tested this frame in order; `fired` has bit k set when tables[k] was
// completed.
struct SequenceStep {
  std::int32_t progress = 0, timer = 0;
  std::uint32_t fired = 0;
};
SequenceStep Sequence_Step(std::int32_t progress, std::int32_t timer, std::int32_t fps, std::uint16_t pressed,
                           std::span<const std::vector<std::uint32_t>> tables);
// The table of A..D the held shoulder buttons select, -1 none.
std::int32_t Sequence_Selected(std::uint16_t held);
// A table's masks up to its -1 (at most kSequenceMax).
std::vector<std::uint32_t> Sequence_ReadTable(GuestAddr at);

// The tour's destination at stop `stop` for QMR_TOUR = n (odd stops go to
// area 6).
std::int32_t Tour_Pick(std::int32_t n, std::int32_t stop);
// `choice` when open, else the first open area 0..9, else -1 (keep the map's).
std::int32_t Tour_FirstOpen(std::int32_t choice, const std::array<bool, 10>& closed);
// The seek: areas (n + k) mod 10 in order, closed ones and those where no
// script would start (null) skipped; the first whose key "name@when" is new
// to `seen` is chosen (its script, perhaps empty, in `name`), else area 6
// (`name` then holds nothing).
std::int32_t Tour_Seek(std::int32_t n, const std::array<bool, 10>& closed,
                       const std::function<const char*(std::int32_t area)>& script, std::int32_t when,
                       std::set<std::string>& seen, std::optional<std::string>* name);
// Forgets the variables read, the stops made and the keys seen (for tests).
void Tour_Reset();
// Stops made by the tour in this process.
std::int32_t Tour_Stops();

// Joins UTF-16 texts into `dest`: each part copied up to its terminator or
// its own limit, the whole kept within `capacity` units with its terminator.
void Text_JoinBounded(GuestAddr dest, std::uint32_t capacity,
                      std::initializer_list<std::pair<GuestAddr, std::uint32_t>> parts);

// The hidden sequences of the pause (tables A..D by the held shoulder
// buttons).
void GameplayScene_PauseSequences(GuestAddr scene);
// Mode 3.
std::int32_t GameplayScene_TravelStep(GuestAddr scene);
// Shows `text` as the item popup's caption for this frame.
void GameplayScene_ShowCaption(GuestAddr scene, GuestAddr text);
