#pragma once
// The contact and hit rules: what a touching pair of collision volumes means
// (bodies pushing, a blow guarded, blocked, struck or killing, a thrown object
// striking, a sword or body touching an object), written into the two volumes
// and the characters' last-attacker and engaged words for the characters to
// score in the next frame.
#include <cstdint>

#include "guest/memory.h"

// A touching pair from the collision pass: `low` the volume of the lower kind.
void Contact_Apply(GuestAddr low, GuestAddr high);
// The engaged shortcut of a body and a sword: both owners present, the sword's
// character in a marked attack (act word 0x200), the body's last attacker the
// sword's character and the sword character's engaged status the body's.
bool Contact_Engaged(GuestAddr body, GuestAddr sword);

// Result bit 2 and the push side of a body pushed along `direction` (x, y, z).
void Body_SetPush(GuestAddr body, const float direction[3]);
// Result bit 8 when a character lying in wait for a fallen one has it outside
// its front cone; `point` is a guest four-float point.
void Body_CheckFacing(GuestAddr body, GuestAddr point);

// The hit points of one blow of the sword volume on the body volume.
std::int32_t Hit_Damage(GuestAddr body, GuestAddr sword);
// The same over plain numbers: the attack's base damage, the game state's
// flags word and difficulty, the attacker's attack and the victim's defence
// percentages and the two characters' ids (0 the player).
std::int32_t Hit_DamageOf(std::int32_t base, std::uint32_t flags, std::int32_t difficulty, std::int32_t attack,
                          std::int32_t defence, std::int32_t attacker, std::int32_t victim);
