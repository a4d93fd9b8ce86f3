#pragma once
// Battles staged by event scripts: the fighters waiting for Battle.Start, the
// rule that ended the last fight, the frames the running fight has lasted,
// and the kinds of rule scripts put into the shared rule slots.
#include <cstdint>
#include <vector>

#include "game/event/event_host.h"
#include "game/event/event_state.h"

// A fighter named by Battle.AddActor, set on its foe when the fight starts.
struct PendingActor {
  std::int32_t fighter;
  std::int32_t foe;
  std::uint32_t battle_bits;  // 0x1000000 the counted (enemy) side, 0x3000000 the other
};

// The rule index that ended the last fight: -10 while none has; -1 also when
// GetBreakID finds the player down.
std::int32_t& BreakId();
// Frames the running Battle.Start has counted.
std::int32_t& BattleFrames();
std::vector<PendingActor>& PendingActors();
// Back to the state at process start (for tests).
void Battle_ResetState();

// The kinds of rule.
BattleRule PlayerDeadRule();
BattleRule AllDownRule();
BattleRule CountRule(std::int32_t n);
BattleRule TimeRule(std::int32_t frames);
BattleRule HealthRule(std::int32_t id, std::int32_t threshold);
BattleRule StrikeRule(std::int32_t id, std::int32_t value);

// Of the active characters on the counted side: n -1, whether none has hit
// points left; otherwise whether at least n of them have none. False without
// the field's chara list or when a listed character has no status record.
bool Battle_EnemiesDown(std::int32_t n);

// Stores a rule under its index (-2..9), replacing the one there; any other
// index drops it. With QMR_TRACE_EVENTS set and a kind given, the rule is
// traced first, so an index outside the slots is traced too.
void Battle_SetRule(std::int32_t index, BattleRule rule, const char* kind, std::int32_t a, std::int32_t b);
void Battle_SetRuleQuiet(std::int32_t index, BattleRule rule);

// Object.Add, Object.Delete and Object.SetPos: placing and removing map objects.
void BuildObjectPlacing(const qel::Ref& obj);
