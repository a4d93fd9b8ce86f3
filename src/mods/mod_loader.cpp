#include "mods/mod_loader.h"

#include "game/flow/stub_log.h"

void Mods_LoadAll() { Stub_LogOnce("Mods_LoadAll: mods are not loaded yet"); }
