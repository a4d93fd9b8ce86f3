#pragma once
// The game's main loop over the current guest scene: Start once, then Update
// and Draw every frame until Update reports the scene over, two blank frames,
// and the switch to the scene the finished one names.
#include <cstdint>

#include "guest/memory.h"

// SceneRecord, the game's scene record.
inline constexpr GuestAddr kGuestSceneRecord = 0x2EE960;
namespace scene_record {
inline constexpr std::uint32_t kCurrent = 0;          // current scene
inline constexpr std::uint32_t kPreStarted = 4;       // next scene built and started early, 0 = none
inline constexpr std::uint32_t kBootScreen = 8;       // the card check screen while the boot shows it
inline constexpr std::uint32_t kTimerAfterDraw = 16;  // i32
inline constexpr std::uint32_t kTimerAfterFlush = 20; // i32
}  // namespace scene_record

// Guest words of the loop.
inline constexpr GuestAddr kGuestFrameCounter = 0x2EE6AC;
inline constexpr GuestAddr kGuestLoadingFlag = 0x2EE6B4;
inline constexpr GuestAddr kGuestLoadingTimer = 0x2EE6B8;  // frames since the last dot step
inline constexpr GuestAddr kGuestLoadingDots = 0x2EE6BC;   // 0..6
inline constexpr GuestAddr kGuestLoadingCalls = 0x2EE6C0;  // calls since the flag was raised
inline constexpr std::uint32_t kDisplayMatrixOffset = 864;
inline constexpr std::int32_t kLoadingMessage = 379;

// The game's frame rate word, at least 1.
std::int32_t Flow_Fps();

// The boot, then frames forever.
[[noreturn]] void Game_MainLoop();

// Runs `count` passes of the loop over the current scene and returns. A pass
// starts the scene when it has not been started yet and runs one frame; when
// the scene ends in it (Start non-zero or Update 0), the pass also shows the
// blank frames and switches to the next scene.
void Game_RunFrames(std::int32_t count);

// Switches the scene record to `next`, or to the scene the current one names
// when `next` is 0; the current scene is deleted before the next is built.
void Scene_Switch(GuestAddr next);

// Two blank frames.
void Game_ShowBlankFrames();

// The loading indicator: message 379 and up to six dots, after a second.
void Loading_Draw();
// Forgets whether the current scene was started and the indicator's text
// buffer, made once on the guest heap (tests that start a new heap).
void MainLoop_ResetForTest();
