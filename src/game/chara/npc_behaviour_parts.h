#pragma once
// Small helpers the behaviour's plan interpreter and its reactions share.
#include <cstdint>

#include "game/chara/npc_behaviour.h"
#include "guest/memory.h"

namespace npc_parts {

inline std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
inline void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Word `field` + 4 s of a record's per-state arrays.
inline GuestAddr PerState(GuestAddr r, std::uint32_t field, std::int32_t s) {
  return r + field + 4 * static_cast<std::uint32_t>(s);
}
inline GuestAddr Plan(GuestAddr r, std::int32_t s) { return NpcBehaviour{r}.plan(static_cast<std::uint32_t>(s)).addr(); }
// Signed, as the plan's indices are.
inline std::int32_t PlanCount(GuestAddr r, std::int32_t s) {
  return static_cast<std::int32_t>(NpcBehaviour{r}.plan(static_cast<std::uint32_t>(s)).count().get());
}

// The record the registry's map holds for `id`, 0 when none.
GuestAddr Registered(GuestAddr registry, std::int32_t id);
// The flags word of a character's body, 0 without one.
std::uint32_t BodyFlags(GuestAddr chara);

}  // namespace npc_parts
