#pragma once
// The mod loader. A mod is a folder of the mods folder with a "mod.ini" and
// any of: "files/" (loose files that override the game archive's), a texture
// pack, and a library whose qmr_mod_init receives the mod's ModApi table.
// Mods are loaded once at start-up and never unloaded.
#include <map>
#include <string>

#include "mods/qmr_mod_api.h"

// One loaded mod. The table is the first member, so that a table pointer
// handed back by a library is the record's own address.
struct ModRecord {
  ModApi api;
  std::string folder_path;  // mods folder + "/" + folder name
  std::string folder_name;  // names the mod in logs and QMR_MOD_ variables
  std::string display_name;
  std::map<std::string, std::string> settings;  // the [settings] keys, lower-case
  void* library = nullptr;
};

// Reads QMR_MODS (or takes "mods" when no scripted run is asked for) and loads
// every folder of the mods folder in byte order of their names.
void Mods_LoadAll();
// Loads one folder of `mods_folder`.
void Mods_LoadOne(const std::string& mods_folder, const std::string& folder_name);
// Calls every frame callback once, in registration order. One registered
// during the walk runs from the next frame.
void Mods_RunFrameCallbacks();
// Folder path of the first loaded mod whose folder name is exactly `name`;
// "" when there is none. Valid for the process's life.
const char* Mods_FindFolder(const char* name);
// Folder path of the last mod that brought replacement textures, or "".
const char* TexPack_GetFolder();

// For the interface table: adds a frame callback.
void Mods_AddFrameCallback(void (*fn)(void*), void* user);

// Forgets the loaded mods, their frame callbacks and the texture folder, as
// before the first load (tests that load mods one after another). Records and
// libraries stay allocated: a library may still hold its table's address.
void Mods_ResetForTest();
