#pragma once
// What the UI built-ins share with the Effect built-ins: the button press
// that cuts a wait or a caption short; and the game's own data the Effect
// built-ins read.
#include "game/event/event_host.h"
#include "guest/memory.h"

// Character effects 22 and 23 take the ground pool's parameter block (16
// bytes) and kind 23's local offset (four floats) from the game's image.
// Image addresses, to be confirmed on a real image.
inline constexpr GuestAddr kCharEffect22Params = 0x2D96B0;
inline constexpr GuestAddr kCharEffect23Offset = 0x2D96C0;

// Tests the buttons newly pressed on pad port 0 (Triangle, Circle, Cross and
// Square while the player's field is in its normal state 1, else Circle and
// Cross). On a press: the sound streams stop, sound effect 7 plays, the wait
// counts as skipped, and the answer is true.
bool Event_SkipByPress();
