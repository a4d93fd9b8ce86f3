#pragma once
// The pause menu's items page: three tabs over the carried items, the second
// item list and the code list, a picture of the selected item, and the use,
// move and drop of entries. The rules an item's effects follow are plain
// functions over the game state so that the swords page applies the same.
#include <cstdint>

#include "game/ui/menu_frame.h"
#include "guest/game_state.h"
#include "guest/memory.h"

// Item catalogue entry fields the effects read.
namespace item_entry {
inline constexpr GuestAddr kUsable = 0;     // u8 1: usable from the menu
inline constexpr GuestAddr kKinds = 1;      // u8 low nibble first effect, high second
inline constexpr GuestAddr kAmount1 = 2;    // i16
inline constexpr GuestAddr kAmount2 = 4;    // i16
inline constexpr GuestAddr kDropId = 6;     // i16
inline constexpr GuestAddr kUsedText = 24;  // u32 text of a successful use
}  // namespace item_entry

// Game state fields the effects change.
namespace item_effect {
inline constexpr std::uint32_t kCounter = 264;       // i16
inline constexpr std::uint32_t kCounterMax = 266;    // i16
inline constexpr std::uint32_t kHp = game_state::kHealth;  // i16
inline constexpr std::uint32_t kHpMax = 272;         // i16
inline constexpr std::uint32_t kHealed = 2130;       // u16 hp restored by items
inline constexpr std::uint32_t kHpLost = 2132;       // u16
inline constexpr std::uint32_t kItem22Uses = 2140;   // u16, counts to 999
inline constexpr std::uint32_t kCondition = kConditionOffset;  // i32
inline constexpr std::int32_t kItem22 = 22;
inline constexpr std::int32_t kNoEffectMessage = 163;
inline constexpr std::int32_t kNoTechniqueMessage = 164;
inline constexpr std::int32_t kQualityMessage = 165;
}  // namespace item_effect

// How an item's two effect nibbles are used.
enum class ItemUse { kImmediate, kSword, kNone };
ItemUse Item_Classify(std::uint8_t kinds);

// Applies one effect of `kind` with `amount` to the game state, the player's
// CharaStatus (0 none) and a sword record (0 none); false when refused. A
// sword whose quality counters refuse it puts message 165 into the
// catalogue's message word (`bank` +12, when `bank` is not 0). An effect
// that needs a status or sword it was not given is refused.
bool Item_ApplyEffect(GuestAddr bank, std::int32_t kind, std::int32_t amount, GuestAddr state,
                      GuestAddr status, GuestAddr sword);
// One more use of item 22 (game state +2140, up to 999); other items count
// nothing.
void Item_CountUse(GuestAddr state, std::int32_t item);
