/*
 * qmr mod interface, version 11.
 *
 * A mod library exports
 *
 *     QMR_MOD_EXPORT int qmr_mod_init(ModApi* api);
 *
 * which the program calls once at start-up, on the main thread. Returning 0
 * accepts the mod: the table then stays valid for the process's life and may
 * be kept. Any other value refuses it; the table is no longer valid and
 * whatever the library registered through it is taken back.
 *
 * Every slot is meant for the main thread: in qmr_mod_init, in frame
 * callbacks and in hooked game functions. The layout below is fixed (64-bit,
 * little-endian); `version` tells which layout a library was given.
 */
#ifndef QMR_MOD_API_H
#define QMR_MOD_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QMR_MOD_API_VERSION 11

#if defined(_WIN32)
#define QMR_MOD_EXPORT __declspec(dllexport)
#else
#define QMR_MOD_EXPORT __attribute__((visibility("default")))
#endif

/* Video settings; flags read as 0 or 1 and count as on when non-zero. */
typedef struct ModVideoSettings {
  float aspect;          /* below 0: the window's shape; 0: the game's 4:3 */
  int32_t height;        /* internal picture height; below 1: the window's */
  int32_t fps;           /* below 0: the display's rate; 0: the game's; above 0: that rate */
  int32_t vsync;
  int32_t fullscreen;
  int32_t window_width;  /* pixels */
  int32_t window_height;
  int32_t wide_hud;
} ModVideoSettings;

/* Lighting settings; the names are the keys of the "lighting" mod's settings. */
typedef struct ModLighting {
  int32_t shadows;
  float shadow_strength;
  int32_t shadow_map_size; /* kept within 256..8192 */
  float shadow_extent;     /* kept at least 2 */
  int32_t ao;
  float ao_strength;
  float ao_radius;         /* kept at least 0.05 */
  int32_t lanterns;
  float lantern_strength;
  float lantern_reach;     /* in fifths of each lantern's own radius */
  float bloom;
  float bloom_threshold;
  int32_t grade;
  float contrast;
  float saturation;
  float warmth;
  float vignette;
} ModLighting;

/* The look of one mood: 0 dawn, 1 evening, 2 night, 3 indoors, 4 rain. */
typedef struct MoodSettings {
  float brightness;
  float contrast;
  float saturation;
  float warmth;
  float vignette;
  float bloom;
  float ao;
  float shadow;
  float god_rays;
  float dust;
} MoodSettings;

/* Held-button bits of pad_buttons. */
#define QMR_PAD_L2 0x1u
#define QMR_PAD_R2 0x2u
#define QMR_PAD_L1 0x4u
#define QMR_PAD_R1 0x8u
#define QMR_PAD_TRIANGLE 0x10u
#define QMR_PAD_CIRCLE 0x20u
#define QMR_PAD_CROSS 0x40u
#define QMR_PAD_SQUARE 0x80u
#define QMR_PAD_SELECT 0x100u
#define QMR_PAD_L3 0x200u
#define QMR_PAD_R3 0x400u
#define QMR_PAD_START 0x800u
#define QMR_PAD_UP 0x1000u
#define QMR_PAD_RIGHT 0x2000u
#define QMR_PAD_DOWN 0x4000u
#define QMR_PAD_LEFT 0x8000u

/* Any host function; cast to the real signature before calling it. */
typedef void (*QmrHostFn)(void);

typedef struct ModApi ModApi;

struct ModApi {
  int32_t version; /* QMR_MOD_API_VERSION */
  int32_t reserved;
  const char* folder; /* the mod's folder, e.g. "mods/lighting" */

  /* Prints "[mod <folder name>] <message>", cut to 1023 characters. */
  void (*log)(ModApi* api, const char* format, ...);
  /* QMR_MOD_<FOLDER>_<KEY> when set, else the key of the [settings] section
     of mod.ini, else `fallback` (may be null). */
  const char* (*get_setting)(ModApi* api, const char* key, const char* fallback);

  void (*get_fps)(ModVideoSettings* out);
  void (*set_fps)(const ModVideoSettings* settings);

  /* Host pointer of a game address. */
  void* (*guest_ptr)(uint32_t address);
  /* Makes `fn` the host function of the game code address; it is called
     directly, without an argument adaptor, with the same arguments as the
     function it replaces (for a method, the object first) and must have its
     signature. Returns the previous function (null when none). `name` (may
     be null) must stay valid for the process's life. */
  QmrHostFn (*hook)(uint32_t address, QmrHostFn fn, const char* name);
  QmrHostFn (*get_hook)(uint32_t address);

  /* Calls fn(user) at the end of every frame, after earlier callbacks. */
  void (*on_frame)(void (*fn)(void* user), void* user);

  /* Held buttons of pad port 0 or 1 (QMR_PAD_*); 0 for any other port. */
  unsigned (*pad_buttons)(unsigned port);

  void (*get_lighting)(ModLighting* out);
  void (*set_lighting)(const ModLighting* lighting);
  void (*set_map_shadows)(int on);
  void (*set_bump)(float strength, float depth);      /* depth <= 0: 4 */
  void (*set_dust)(float amount);                     /* below 0: 0 */
  void (*set_unbake)(float amount, float exposure);   /* amount 0..1; exposure <= 0: 0.44 */
  void (*set_character_shadow)(float value);          /* 0..1 */
  void (*set_lantern_shadows)(int on);
  void (*set_weather)(unsigned mode, float chance, float amount); /* mode 0 auto, 1 clear, 2 rain */
  void (*set_character_bump)(float value);            /* 0..1 */
  void (*set_god_rays)(float value);                  /* 0..2 */
  void (*set_moods)(int on);
  void (*set_mood)(unsigned index, const MoodSettings* mood); /* index 0..4 */
  void (*set_character_ground_light)(float value);    /* 0..1 */
  void (*set_ground_warp)(float value);               /* 0..3 */
};

/* The layout libraries rely on. */
#if defined(__cplusplus)
#define QMR_MOD_STATIC_ASSERT static_assert
#else
#define QMR_MOD_STATIC_ASSERT _Static_assert
#endif
QMR_MOD_STATIC_ASSERT(sizeof(void*) == 8, "the mod interface is 64-bit");
QMR_MOD_STATIC_ASSERT(sizeof(ModApi) == 208, "ModApi is 208 bytes");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, folder) == 8, "ModApi.folder at +8");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, log) == 16, "ModApi.log at +16");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, get_setting) == 24, "ModApi.get_setting at +24");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, guest_ptr) == 48, "ModApi.guest_ptr at +48");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, on_frame) == 72, "ModApi.on_frame at +72");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, get_lighting) == 88, "ModApi.get_lighting at +88");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, set_weather) == 152, "ModApi.set_weather at +152");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, set_mood) == 184, "ModApi.set_mood at +184");
QMR_MOD_STATIC_ASSERT(offsetof(ModApi, set_ground_warp) == 200, "ModApi.set_ground_warp at +200");
QMR_MOD_STATIC_ASSERT(sizeof(ModVideoSettings) == 32, "ModVideoSettings is 32 bytes");
QMR_MOD_STATIC_ASSERT(offsetof(ModVideoSettings, wide_hud) == 28, "ModVideoSettings.wide_hud at +28");
QMR_MOD_STATIC_ASSERT(sizeof(ModLighting) == 68, "ModLighting is 68 bytes");
QMR_MOD_STATIC_ASSERT(offsetof(ModLighting, lantern_reach) == 36, "ModLighting.lantern_reach at +36");
QMR_MOD_STATIC_ASSERT(offsetof(ModLighting, grade) == 48, "ModLighting.grade at +48");
QMR_MOD_STATIC_ASSERT(offsetof(ModLighting, vignette) == 64, "ModLighting.vignette at +64");
QMR_MOD_STATIC_ASSERT(sizeof(MoodSettings) == 40, "MoodSettings is 40 bytes");
#undef QMR_MOD_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* QMR_MOD_API_H */
