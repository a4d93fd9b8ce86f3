#pragma once
// The start-up sequence after the launcher has settled the data directory:
// guest memory and the executable image, the archive, the run-time
// registrations, the I/O root, the renderer, QMR_VIDEO, mods, sound and pads,
// the exit hook, then one mode.
#include <cstdint>
#include <string>

#include "hal/gs/video_settings.h"

// Applies a QMR_VIDEO value to `v`: the first "aspect=", "height=" and
// "fps=" anywhere in it, read as atof / atoi read them; absent keys leave
// their field.
void ParseVideoEnv(const char* value, hal::gs::VideoSettings* v);

enum class StartMode { kModelView, kMapView, kRunScript, kDumpMaps, kMainLoop };
struct ModeChoice {
  StartMode mode = StartMode::kMainLoop;
  std::string value;  // the deciding variable's value
};
// The first of QMR_MODEL_VIEW, QMR_MAP_VIEW, QMR_RUN_SCRIPT, QMR_DUMP_MAPS
// that `get_env` finds decides; none of them: the main loop.
ModeChoice Startup_ChooseMode(const char* (*get_env)(const char*));

// Every call the sequence makes, in one table so that tests can watch the
// order with recording stand-ins.
struct StartupSteps {
  bool (*load_elf)(const std::string& path);
  bool (*open_archive)(const std::string& path);
  void (*register_scenes)();
  void (*set_data_dir)(const char* dir);
  void (*set_game_root)(const char* dir);
  void (*renderer_init)(std::int32_t width, std::int32_t height, const char* title);
  void (*get_video)(hal::gs::VideoSettings* out);
  void (*apply_video)(const hal::gs::VideoSettings* v);
  void (*load_mods)();
  void (*spu2_init)();
  void (*pad_init)();
  int (*register_exit_hook)(void (*hook)());
  void (*pad_shutdown)();
  void (*spu2_shutdown)();
  void (*renderer_shutdown)();
  int (*model_view)(const char* value);
  int (*map_view)(const char* value);
  int (*run_script)(const char* value);
  int (*dump_maps)();
  void (*main_loop)();  // does not return
  const char* (*get_env)(const char* name);
};
StartupSteps& Startup_Steps();

// Runs steps 2 to 13 over the data directory; returns the exit status (1
// after the short usage line when the image or the archive cannot be read).
int Startup_Run(const std::string& data_dir);

// The exit hook: pads, then sound, then the renderer (which shuts SDL down).
void Game_Shutdown();
