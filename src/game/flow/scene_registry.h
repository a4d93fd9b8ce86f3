#pragma once
// The run-time registration of the scene classes, and the stub scene that
// stands in for every scene without a host implementation.
#include <cstdint>

#include "guest/memory.h"

// Registers the scenes' host functions, makes the stub scenes' native
// vtables and puts the stub constructor at every factory constructor address
// that has no host function yet. Runs once, after the image is loaded and
// before the mods load.
void Scenes_RegisterAll();

// The stub constructor for scene `id`: says the scene is missing, builds the
// base and installs a vtable whose scene ends at once and leads to the title
// (to the results for the staff roll, id 27).
GuestAddr StubScene_Ctor(std::uint32_t id, GuestAddr scene);
