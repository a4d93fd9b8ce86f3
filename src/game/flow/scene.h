#pragma once
// Scenes: the guest objects the game is divided into (boot, title, play,
// results, ...), driven by the main loop through their guest vtables. Every
// scene starts with the 48-byte base laid out below.
#include <cstdint>

#include "guest/memory.h"

namespace scene {
inline constexpr std::uint32_t kDisplay = 0;        // display context
inline constexpr std::uint32_t kPad = 4;            // pad handle
inline constexpr std::uint32_t kLibraryContext = 8; // guest word 0x2ee6b0
inline constexpr std::uint32_t kFont = 12;
inline constexpr std::uint32_t kWindows = 16;       // window manager
inline constexpr std::uint32_t kGameState = 20;
inline constexpr std::uint32_t kOptions = 24;
inline constexpr std::uint32_t kEffects = 28;       // effect manager
inline constexpr std::uint32_t kHud = 32;
inline constexpr std::uint32_t kResetCounter = 36;  // i32 frames the reset buttons are held
inline constexpr std::uint32_t kPreStart = 40;      // i32 non-zero: build the next scene early
inline constexpr std::uint32_t kVtable = 44;
inline constexpr std::uint32_t kSize = 48;

// Guest vtable slots (byte offsets).
inline constexpr std::uint32_t kSlotDestroy = 8;
inline constexpr std::uint32_t kSlotStart = 12;
inline constexpr std::uint32_t kSlotUpdate = 16;     // 0: the scene is over
inline constexpr std::uint32_t kSlotDraw = 20;
inline constexpr std::uint32_t kSlotNextScene = 24;  // a built scene or 0
inline constexpr std::uint32_t kSlotNextId = 28;     // factory id
}  // namespace scene

inline constexpr GuestAddr kSceneBaseVtable = 0x2EBB00;
inline constexpr GuestAddr kGuestLibraryContextWord = 0x2EE6B0;

// The game's scene factory: per id the object size, the guest constructor
// and the class's guest vtable (which the constructor installs itself).
struct SceneFactoryEntry {
  std::uint32_t size;
  std::uint32_t ctor;
  std::uint32_t vtable;
};
inline constexpr std::uint32_t kSceneCount = 30;
extern const SceneFactoryEntry SceneFactory[kSceneCount];

// Builds scene `id` on the guest heap through its guest constructor; 0 for
// an id above 29 (taken unsigned) or when the heap is exhausted.
GuestAddr Scene_CreateById(std::uint32_t id);

// Base constructor: the base vtable and the game's global records.
GuestAddr Scene_Ctor(GuestAddr scene);
// Base destructor: resets the pads, clears the HUD and frees the scene when
// the flag's low 16 bits are greater than 0. Nothing for a null scene.
GuestAddr Scene_Dtor(GuestAddr scene, std::int32_t flag);

// 1 once Select, Start, L1 and R1 have been held together on port 0 for more
// than two seconds of frames; stops the music, plays the reset sound and
// starts the count again. A fade covering the screen holds the count at 0.
std::int32_t Scene_SoftResetHeld(GuestAddr scene);

// Calls through a scene's guest vtable.
std::int32_t Scene_Call(GuestAddr scene, std::uint32_t slot);
GuestAddr Scene_CallNextScene(GuestAddr scene);
void Scene_Delete(GuestAddr scene);
