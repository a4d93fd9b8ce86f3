/*
 * Runs the game's start-up once the data directory is known. Every call goes through the
 * StartupSteps table that Startup_Steps builds on first use, so tests can replace entries and
 * watch the order. Startup_Run loads the executable image and the archive, then does the
 * registrations, the data and I/O roots, the renderer, any QMR_VIDEO override, mods, sound, pads
 * and the exit hook. Last, it hands control to the one mode the environment picks. Game_Shutdown
 * takes down pads, sound and the renderer through the same table.
 */
#include "launcher/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/archive.h"
#include "files/iop.h"
#include "game/event/run_script.h"
#include "game/flow/main_loop.h"
#include "game/flow/scene_registry.h"
#include "guest/memory.h"
#include "hal/gs/renderer.h"
#include "hal/pad/pad.h"
#include "hal/spu2/spu2.h"
#include "launcher/map_dump.h"
#include "launcher/process.h"
#include "mods/mod_loader.h"
#include "tools/viewer.h"

namespace {

constexpr char kShortUsage[] = "usage: qmr [directory with the disc's files | disc image | archive]\n";

// These thin wrappers give the table plain function pointers with exactly the signatures it
// declares.
void SetDataDir(const char* dir) { launcher::DataDir_Set(dir); }
void SetGameRoot(const char* dir) { Iop_SetGameRoot(dir); }
const char* GetEnv(const char* name) { return std::getenv(name); }
int RegisterExitHook(void (*hook)()) { return std::atexit(hook); }

}  // namespace

void ParseVideoEnv(const char* value, hal::gs::VideoSettings* v) {
  // The offsets skip the key text: "aspect=" and "height=" are 7 characters, "fps=" is 4. For
  // example, "fps=60,height=720" sets fps 60 and height 720; atoi stops at the comma, and aspect
  // keeps its value.
  if (const char* p = std::strstr(value, "aspect=")) v->aspect = static_cast<float>(std::atof(p + 7));
  if (const char* p = std::strstr(value, "height=")) v->height = std::atoi(p + 7);
  if (const char* p = std::strstr(value, "fps=")) v->fps = std::atoi(p + 4);
}

ModeChoice Startup_ChooseMode(const char* (*get_env)(const char*)) {
  static constexpr struct {
    const char* name;
    StartMode mode;
  } kModes[] = {{"QMR_MODEL_VIEW", StartMode::kModelView},
                {"QMR_MAP_VIEW", StartMode::kMapView},
                {"QMR_RUN_SCRIPT", StartMode::kRunScript},
                {"QMR_DUMP_MAPS", StartMode::kDumpMaps}};
  // The array order is the priority: with both QMR_MODEL_VIEW and QMR_DUMP_MAPS set, model view is
  // chosen. A variable set to an empty string still counts.
  for (const auto& m : kModes) {
    if (const char* value = get_env(m.name)) return {m.mode, value};
  }
  return {};
}

StartupSteps& Startup_Steps() {
  // Built on the first call; changes made through the returned reference before Startup_Run are
  // what the sequence uses.
  static StartupSteps steps{
      .load_elf = Guest_LoadElf,
      .open_archive = Archive_Open,
      .register_scenes = Scenes_RegisterAll,
      .set_data_dir = SetDataDir,
      .set_game_root = SetGameRoot,
      .renderer_init = hal::gs::Renderer_Init,
      .get_video = hal::gs::Renderer_GetVideo,
      .apply_video = hal::gs::Renderer_ApplyVideo,
      .load_mods = Mods_LoadAll,
      .spu2_init = Spu2_Init,
      .pad_init = Pad_Init,
      .register_exit_hook = RegisterExitHook,
      .pad_shutdown = Pad_Shutdown,
      .spu2_shutdown = Spu2_Shutdown,
      .renderer_shutdown = hal::gs::Renderer_Shutdown,
      .model_view = Viewer_RunModelView,
      .map_view = Viewer_RunMapView,
      .run_script = hle_run_script,
      .dump_maps = MapDump_Run,
      .main_loop = Game_MainLoop,
      .get_env = GetEnv,
  };
  return steps;
}

void Game_Shutdown() {
  const StartupSteps& s = Startup_Steps();
  s.pad_shutdown();
  s.spu2_shutdown();
  s.renderer_shutdown();
}

int Startup_Run(const std::string& data_dir) {
  const StartupSteps& s = Startup_Steps();
  // Short-circuit order: the archive is not opened when the image fails to load. Failing here
  // returns before any subsystem has started and before the exit hook is registered.
  if (!s.load_elf(data_dir + "/VRKQ_990.17") || !s.open_archive(data_dir + "/VOLUME.DAT")) {
    std::fputs(kShortUsage, stderr);
    return 1;
  }
  s.register_scenes();
  s.set_data_dir(data_dir.c_str());
  s.set_game_root(data_dir.c_str());
  // The renderer starts at 640x448 before QMR_VIDEO is read, because get_video fills in its
  // current settings and only the keys present in the variable override them.
  s.renderer_init(640, 448, "Quillmoor [native]");
  if (const char* video = s.get_env("QMR_VIDEO")) {
    hal::gs::VideoSettings v;
    s.get_video(&v);
    ParseVideoEnv(video, &v);
    s.apply_video(&v);
  }
  // Mods load after the QMR_VIDEO step, so video changes a mod makes are applied after those from
  // the variable.
  s.load_mods();
  s.spu2_init();
  s.pad_init();
  // Registered only after pads, sound and the renderer have started, so the hook shuts down only
  // subsystems that were brought up.
  s.register_exit_hook(Game_Shutdown);

  const ModeChoice choice = Startup_ChooseMode(s.get_env);
  switch (choice.mode) {
    case StartMode::kModelView: return s.model_view(choice.value.c_str());
    case StartMode::kMapView: return s.map_view(choice.value.c_str());
    case StartMode::kRunScript: return s.run_script(choice.value.c_str());
    case StartMode::kDumpMaps: s.dump_maps(); return 0;
    case StartMode::kMainLoop: break;
  }
  // main_loop is declared not to return; the return after it is reached only if it does.
  s.main_loop();
  return 0;
}
