#pragma once
// Host stand-ins for the console system libraries the game's logic calls:
// memory, start-up steps, the pad handle and the game's two random-number
// generators. They keep the libraries' argument lists, including arguments
// they ignore. The graphics library's frame calls belong to the GS device
// (hal/gs/gs_device.h); the game's own start-up records and frame end are
// the flow's (game/flow/system_init.h).
#include <cstdint>

#include "guest/memory.h"

// Guest words of the game library.
inline constexpr GuestAddr kGuestPictureWidth = 0x2EE4C0;   // i32
inline constexpr GuestAddr kGuestPictureHeight = 0x2EE4C4;  // i32
inline constexpr GuestAddr kGuestPadManagerWord = 0x2EE4DC;
inline constexpr GuestAddr kGuestDisplayWord = 0x2EE670;        // 1408-byte display context
inline constexpr GuestAddr kGuestWindowManagerWord = 0x2EE680;  // 88 bytes
inline constexpr GuestAddr kGuestEffectManagerWord = 0x2EE684;  // 128 bytes
inline constexpr GuestAddr kGuestOptionsWord = 0x2EE68C;        // 256 bytes
inline constexpr GuestAddr kGuestHudManagerWord = 0x2EE69C;     // 84 bytes
inline constexpr GuestAddr kGuestTalkPackWord = 0x2EE5F8;       // copy of asset 138
inline constexpr GuestAddr kGuestFillColour = 0x2EE6A8;
inline constexpr GuestAddr kGuestFrameRate = 0x2EDA00;          // u32 frames per second
inline constexpr GuestAddr kGuestFrameRate32 = 0x2EE76C;        // frame rate x 32 / 30
inline constexpr GuestAddr kGuestRandomState = 0x3075A0;        // 624 x 8-byte slots
inline constexpr GuestAddr kGuestRandomIndex = 0x2EDA18;        // i32, 625 = never seeded
inline constexpr GuestAddr kGuestRandomMatrix = 0x2D1AE0;       // two 8-byte entries
inline constexpr std::uint32_t kTalkPackAsset = 138;

// ---- Memory ----------------------------------------------------------------

void Host_Memset(GuestAddr pointer, std::int32_t byte, std::uint32_t count);
// Copies a 64-byte 4 x 4 float matrix.
void Mat4_Copy(GuestAddr destination, GuestAddr source);

// ---- Start-up --------------------------------------------------------------

// The console's I/O processor modules are not needed; says so once.
void Iop_LoadModules();
// The game names its region folder (a guest text); the archive looks there.
void Host_SetRegionFolder(const char* text);
// The byte size of the talk pack read at start-up when `pack` is its block,
// else 0: readers of the pack check its offsets against it.
std::uint32_t Host_TalkPackSize(GuestAddr pack);
// Reads the talk pack (asset 138) into a new guest block and puts it in its
// guest word; nothing when the archive has none.
void Host_LoadTalkPack();
// Puts a talk pack's block in its guest word and keeps its size (start-up,
// tests).
void Host_SetTalkPack(GuestAddr pack, std::uint32_t size);
// The pad library handle: a guest word holding 1, made on first use.
std::uint32_t Pad_GetManager();
void Pad_Start(std::uint32_t manager);

// Console start-up steps the host does not need.
void HostStub_InitA();
void HostStub_InitB();
void HostStub_BootA();
void HostStub_BootB();
std::int32_t HostStub_BootQuery();
void HostStub_BootApply(std::int32_t value);
void HostStub_AfterMessages();

// ---- Random numbers --------------------------------------------------------

// The library's generator: a 64-bit state, 1 at program start.
void Host_SeedRand(std::uint32_t seed);
// state = state x 0x5851F42D4C957F2D + 1; bits 32..62 of the new state.
std::int32_t Host_Rand();
// Back to the start state 1 (for tests).
void Host_ResetRand();

// The game's MT19937 (the 1998 form), its state in guest memory.
void Random_Seed(std::uint32_t seed);
// Seeds with 4357 first when never seeded.
std::uint32_t Random_Next();
// Marks the generator never seeded (index 625), as the image starts it (for
// tests and runs without an image).
void Random_Reset();
