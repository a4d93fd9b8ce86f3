#pragma once
// The fight rules (asset 133): which guard, step or technique combo a
// computer-controlled fighter picks against what its foe is doing. Read once
// when the actor table is made and kept in guest memory, where the fight
// routines read them.
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"

inline constexpr GuestAddr kAiTableWord = 0x2ee6a4;

// AiTable, 24 bytes: +4 = 2 once loaded, +12 the rules record, +20 the combo
// map (a GMap from combo id to the address of a combo record
// {i32 key count, u32 address of the keys, the keys}).
inline constexpr std::uint32_t kAiTableSize = 24;
inline constexpr std::uint32_t kAiTableLoaded = 4;
inline constexpr std::uint32_t kAiTableRules = 12;
inline constexpr std::uint32_t kAiTableCombos = 20;

// Rules record, 100 bytes: +56 GMap rule index -> rule address; +72 the
// default record (the rule index of each sword type 0..7) or 0; +76 GMap
// character key -> rule index; +92, +96 weight tables A and B (0: none).
inline constexpr std::uint32_t kAiRulesSize = 100;
inline constexpr std::uint32_t kAiRulesByIndex = 56;
inline constexpr std::uint32_t kAiRulesDefault = 72;
inline constexpr std::uint32_t kAiRulesByKey = 76;
inline constexpr std::uint32_t kAiRulesWeightsA = 92;
inline constexpr std::uint32_t kAiRulesWeightsB = 96;

// Rule, 52 bytes: +0 preferred distance (f32); +4, +8 its keys in weight
// tables A and B; +12..+23 further words; +24 GList of (state code,
// threshold) pairs; +36 GList of (tactic, frames) pairs; +48 the
// percentages, one row of (tactic count) words per state pair. List values
// are addresses of 8-byte pairs.
inline constexpr std::uint32_t kAiRuleSize = 52;
inline constexpr std::uint32_t kAiRuleDistance = 0;
inline constexpr std::uint32_t kAiRuleKeyA = 4;
inline constexpr std::uint32_t kAiRuleKeyB = 8;
inline constexpr std::uint32_t kAiRuleStates = 24;
inline constexpr std::uint32_t kAiRuleTactics = 36;
inline constexpr std::uint32_t kAiRulePercents = 48;

// Weight table, 20 bytes: +0 n (combos), +4 the n combo ids, +8 m (keys),
// +12 the m keys, +16 the m x n percentages (a row per key).
inline constexpr std::uint32_t kAiWeightsSize = 20;

// Builds the fight rules from asset 133's `size` bytes and stores them in
// kAiTableWord. Every count, size and offset is checked against the bytes
// left: reading stops at the first field that does not fit, keeping what was
// read, with one "[chara]" line.
void AiTable_Load(const std::uint8_t* data, std::uint32_t size);
// A weight table from its bytes on file (n, n ids, m, m keys, m x n
// percentages) within `size` bytes; 0 when it does not fit or the heap is
// full. `complete` (when given) says whether every field fitted.
GuestAddr AiWeightTable_Load(const std::uint8_t* data, std::size_t size, bool* complete = nullptr);

// The loaded fight rules (0 before AiTable_Load).
GuestAddr AiTable_Get();
// The rule stored under `index`, or 0.
GuestAddr AiTable_Rule(std::int32_t index);
// The combo record of `id`, or 0.
GuestAddr AiTable_Combo(std::int32_t id);
