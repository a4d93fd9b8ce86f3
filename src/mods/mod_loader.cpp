#include "mods/mod_loader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "files/archive.h"
#include "hal/gs/texture_pack.h"
#include "mods/mod_api.h"
#include "mods/mod_ini.h"
#include "platform/files.h"
#include "platform/library.h"

namespace {

struct FrameCallback {
  void (*fn)(void*);
  void* user;
};

// Process-wide and never freed: records and libraries stay for the process's
// life, and a refused record stays allocated (its library may still hold the
// table's address).
struct LoaderState {
  std::vector<ModRecord*> mods;
  std::vector<ModRecord*> refused;
  std::vector<ModRecord*> forgotten;  // loaded before Mods_ResetForTest
  std::vector<FrameCallback> callbacks;
  std::string texture_folder;
};

LoaderState& State() {
  static auto* state = new LoaderState();
  return *state;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

const std::string* Find(const std::map<std::string, std::string>& ini, const char* key) {
  const auto it = ini.find(key);
  return it != ini.end() ? &it->second : nullptr;
}

// The decimal number at the start of the text (blanks and a sign allowed),
// 0 when it does not start with one.
bool NonZero(const char* text) { return std::strtol(text, nullptr, 10) != 0; }

void Say(const char* format, const std::string& a, const std::string& b = {}) {
  std::printf(format, a.c_str(), b.c_str());
  std::fflush(stdout);
}

}  // namespace

void Mods_LoadAll() {
  std::string folder = "mods";
  if (const char* value = std::getenv("QMR_MODS")) {
    const std::string v = value;
    if (v == "0" || v.empty()) return;
    if (v != "1") folder = v;
  } else if (std::getenv("QMR_INPUT") || std::getenv("QMR_TOUR") || std::getenv("QMR_EXIT_FRAME")) {
    return;  // a scripted or recorded run plays the game as it is
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // No mods folder is the usual case; one that is there but cannot be
    // listed is worth a word.
    const int err = errno;
    if (err != ENOENT) Say("[mods] %s: %s\n", folder, err == ENOTDIR ? "not a folder" : platform::CannotReadText(err));
    return;
  }
  // Each name with why it cannot be looked at (0: it can).
  std::vector<std::pair<std::string, int>> names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::stat((folder + "/" + e->d_name).c_str(), &st) != 0) {
      // A dangling link is no folder; a loop of links may have meant one.
      const int err = errno;
      if (err != ENOENT && err != ENOTDIR) names.emplace_back(e->d_name, err);
    } else if (S_ISDIR(st.st_mode)) {
      names.emplace_back(e->d_name, 0);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // byte order: "Zeta" before "alpha"
  for (const auto& [name, err] : names) {
    if (err != 0) Say("[mods] %s: %s\n", name, platform::CannotReadText(err));
    else Mods_LoadOne(folder, name);
  }
}

void Mods_LoadOne(const std::string& mods_folder, const std::string& folder_name) {
  const std::string path = mods_folder + "/" + folder_name;
  std::map<std::string, std::string> ini;
  if (!Ini_Read((path + "/mod.ini").c_str(), ini)) {
    // A folder without a mod.ini is no mod; one whose mod.ini is there but
    // cannot be read (the folder or the file unreadable, a link loop) is.
    const std::string why = platform::WhyNotReadableFile(path + "/mod.ini");
    if (why != "no such file or directory") Say("[mods] %s: %s\n", folder_name, "its mod.ini: " + (why.empty() ? "cannot be read" : why));
    return;
  }

  const std::string env_name = Upper("QMR_MOD_" + folder_name);
  bool enabled = true;
  if (const char* value = std::getenv(env_name.c_str())) {
    enabled = NonZero(value);
  } else if (const std::string* value = Find(ini, "mod.enabled")) {
    enabled = NonZero(value->c_str());
  }
  if (!enabled) {
    Say("[mods] %s: off\n", folder_name);
    return;
  }

  auto* record = new ModRecord();
  record->folder_path = path;
  record->folder_name = folder_name;
  const std::string* name = Find(ini, "mod.name");
  record->display_name = name != nullptr ? *name : folder_name;
  for (const auto& [key, value] : ini) {
    if (key.compare(0, 9, "settings.") == 0) record->settings[key.substr(9)] = value;
  }
  ModApi_Fill(&record->api, record->folder_path.c_str());

  LoaderState& s = State();
  bool loaded_something = false;
  if (IsDirectory(path + "/files")) {
    Archive_AddOverrideDir(path + "/files");
    loaded_something = true;
  }

  const std::string* textures_name = Find(ini, "mod.textures");
  const std::string textures = textures_name != nullptr ? *textures_name : "textures";
  const bool absolute = (!textures.empty() && textures[0] == '/') ||
                        (textures.size() > 1 && textures[1] == ':');
  const std::string textures_path = absolute ? textures : path + "/" + textures;
  // A texture folder that is there but cannot be read is not "no textures/".
  bool textures_unreadable = false;
  struct stat st;
  if (::stat(textures_path.c_str(), &st) != 0) {
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) {
      Say("[mods] %s: %s\n", folder_name, textures_path + ": " + platform::CannotReadText(err));
      textures_unreadable = true;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    Say("[mods] %s: %s\n", folder_name, textures_path + ": not a folder");
    textures_unreadable = true;
  } else {
    bool whole = true;
    const int count = TexPack_Scan(textures_path, &whole);
    textures_unreadable = !whole;
    std::printf("[mods] %s: %d replacement textures\n", folder_name.c_str(), count);
    std::fflush(stdout);
    if (count > 0) {
      loaded_something = true;
      s.texture_folder = path;
      std::string on = "1";
      if (const char* value = std::getenv((env_name + "_ON").c_str())) {
        on = value;
      } else if (const std::string* value = Find(ini, "settings.on")) {
        on = *value;
      }
      TexPack_SetEnabled(!(on == "0" || on == "off" || on == "no"));
    }
  }

  const std::string* library_name = Find(ini, "mod.library");
  const std::string library = library_name != nullptr ? *library_name : folder_name + ".so";
  // Loaded from inside the mod's own folder: a sub-folder is fine, an
  // absolute name or a ".." step is not.
  if (!Archive_IsSafeKey(library)) {
    Say("[mods] %s: %s\n", folder_name, "the library name leads outside the mod's folder");
    delete record;
    return;
  }
  const std::string library_path = path + "/" + library;
  if (platform::IsRegularFile(library_path)) {
    record->library = platform::LoadLibrary(library_path);
    if (record->library == nullptr) {
      Say("[mods] %s: %s\n", folder_name, "the library could not be loaded");
      delete record;
      return;
    }
    using Init = int (*)(ModApi*);
    const auto init =
        reinterpret_cast<Init>(platform::LibrarySymbol(record->library, "qmr_mod_init"));
    if (init == nullptr) {
      Say("[mods] %s: %s\n", folder_name, "no qmr_mod_init in its library");
      delete record;  // its library stays loaded, but never saw the table
      return;
    }
    const std::size_t callbacks_before = s.callbacks.size();
    ModApi_BeginInit();
    if (init(&record->api) != 0) {
      // Nothing of a refused mod may stay registered.
      ModApi_RefuseInit();
      s.callbacks.resize(std::min(s.callbacks.size(), callbacks_before));
      s.refused.push_back(record);
      Say("[mods] %s: %s\n", folder_name, "its qmr_mod_init refused");
      return;
    }
    ModApi_AcceptInit();
    Say("[mods] %s: loaded (%s)\n", folder_name, record->display_name);
    s.mods.push_back(record);
    return;
  }
  if (library_name != nullptr) {
    Say("[mods] %s: %s is not there (not built?)\n", folder_name, library_path);
  }
  if (loaded_something) {
    Say("[mods] %s: loaded (%s)\n", folder_name, record->display_name);
  } else if (textures_unreadable) {
    Say("[mods] %s: nothing to load (no library, no files/, no readable textures/)\n", folder_name);
  } else {
    Say("[mods] %s: nothing to load (no library, no files/, no textures/)\n", folder_name);
  }
  s.mods.push_back(record);
}

void Mods_AddFrameCallback(void (*fn)(void*), void* user) {
  if (fn != nullptr) State().callbacks.push_back({fn, user});
}

void Mods_RunFrameCallbacks() {
  const std::vector<FrameCallback>& callbacks = State().callbacks;
  // By index up to the count at the start: a callback may add another, which
  // may move the list.
  const std::size_t count = callbacks.size();
  for (std::size_t i = 0; i < count && i < callbacks.size(); ++i) {
    const FrameCallback c = callbacks[i];
    c.fn(c.user);
  }
}

const char* Mods_FindFolder(const char* name) {
  if (name == nullptr) return "";
  for (const ModRecord* m : State().mods) {
    if (m->folder_name == name) return m->folder_path.c_str();
  }
  return "";
}

const char* TexPack_GetFolder() { return State().texture_folder.c_str(); }

void Mods_ResetForTest() {
  LoaderState& s = State();
  s.forgotten.insert(s.forgotten.end(), s.mods.begin(), s.mods.end());
  s.mods.clear();
  s.callbacks.clear();
  s.texture_folder.clear();
}
