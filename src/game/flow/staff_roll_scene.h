#pragma once
// Scenes 27 and 29: the staff roll and the attract scene.

// Registers both scenes' host functions.
void StaffRollScene_Register();
