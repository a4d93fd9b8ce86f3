#pragma once
// What the Camera and Sound built-ins share with the other script objects.
#include "guest/memory.h"
#include "qel/thread.h"

// Makes the camera manager follow a character (its CharaStatus, 0 none) with
// the game's outdoor follow parameters; with `make` false the manager is
// handed no controller. Nothing happens without a camera manager, or when
// the heap cannot hold the controller.
void Event_PushFollowCamera(GuestAddr status, bool make);

// Where a sound call's third argument places it: a Locator's position plus
// the script origin in one reused 16-byte guest block; 0 (not placed) for
// anything else or when the block cannot be had.
GuestAddr Event_SoundPosition(const qel::Frame& frame);
