#pragma once
// The options screen's two records: the options menu (fifteen items on two
// pages, the cursor and its spin, the music and sound tests) and the options
// panel (the nine value widgets that mirror the options record). Both live
// inside the options screen object that owns them: its word +0 is the menu
// sprite set, +4 the layout stream (a parameter file), +8 the panel.
#include <cstdint>

#include "guest/memory.h"

namespace options_panel {
inline constexpr std::uint32_t kSize = 344;
// The value widgets.
inline constexpr GuestAddr kLayoutChoice = 0, kVibrationChoice = 40, kChoice32 = 80, kChoice12 = 120, kChoice8 = 160;
inline constexpr GuestAddr kMusicGauge = 200, kSoundGauge = 236, kMusicNumber = 272, kSoundNumber = 308;
}  // namespace options_panel

namespace options_menu {
inline constexpr std::uint32_t kSize = 1004;
inline constexpr std::int32_t kItems = 15, kPage1Items = 9, kPage2Items = 6;
inline constexpr GuestAddr kList = 756;      // 15 x u32, menu order
inline constexpr GuestAddr kOwner = 816;
inline constexpr GuestAddr kVtable = 820;
inline constexpr GuestAddr kCursor = 824;    // index in the current page
inline constexpr GuestAddr kPage = 832;      // address of the page's first list entry
inline constexpr GuestAddr kPageItems = 836;
inline constexpr GuestAddr kUpDown = 840, kRightLeft = 908;  // PadRepeat records
inline constexpr GuestAddr kSpinFrames = 976, kSpinAcceleration = 980, kSpinSpeed = 984, kSpinAngle = 988;
inline constexpr GuestAddr kKick = 992;
inline constexpr GuestAddr kTestTrack = 996;    // -1 none
inline constexpr GuestAddr kResumeTrack = 1000; // -1 none
inline constexpr GuestAddr kMenuVtable = 0x2ECF98, kBuildingVtable = 0x2ECFA8;
// Guest words: the pad's vibration request of the vibration choice; the
// third tuning value of the debug file.
inline constexpr GuestAddr kVibrationRequest = 0x2DB300, kTuningThirdWord = 0x2EE78C;
inline constexpr const char* kDebugFile = "menu/OptionScreen/debug.txt";
}  // namespace options_menu

// The menu's answer to its owner, once a frame.
enum : std::int32_t {
  kOptionsStay = 0,
  kOptionsLeave = 1,
  kOptionsScreenPosition = 2,
  kOptionsTestPicture = 3,
  kOptionsRestoreDefaults = 4,
};

void OptionsPanel_Ctor(GuestAddr panel);
void OptionsPanel_Dtor(GuestAddr panel);
// Nine (x, y) pairs from the layout stream (a parameter file in guest memory).
void OptionsPanel_LoadPositions(GuestAddr panel, GuestAddr stream);
void OptionsPanel_Load(GuestAddr panel);
void OptionsPanel_Store(GuestAddr panel);
void OptionsPanel_RestoreDefaults(GuestAddr panel);
void OptionsPanel_RestoreSound(GuestAddr panel);

void OptionsMenu_Ctor(GuestAddr menu, GuestAddr owner);
void OptionsMenu_LinkPanel(GuestAddr menu);
GuestAddr OptionsMenu_Dtor(GuestAddr menu, std::int32_t flag);
void OptionsMenu_LoadItems(GuestAddr menu);
std::int32_t OptionsMenu_Update(GuestAddr menu);
void OptionsMenu_Draw(GuestAddr menu);
// 2 on the music or sound test, 1 on an item without a value, else 0.
std::int32_t OptionsMenu_CursorKind(GuestAddr menu);
// The four tuning words from the debug file; they keep their values when the
// file is absent or short.
void OptionsMenu_ReadDebugFile();

// The cursor spin one frame on (fps: the game's frame rate). `rand` stands
// for the game's generator, seeded with the angle first.
struct OptionsSpin {
  std::int32_t frames;
  float acceleration, speed, angle;
  std::int32_t kick;
};
OptionsSpin OptionsMenu_SpinStep(OptionsSpin s, std::int32_t fps);
OptionsSpin OptionsMenu_SpinKick(OptionsSpin s, std::int32_t fps);
