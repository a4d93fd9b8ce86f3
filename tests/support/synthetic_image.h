#pragma once
// A synthetic stand-in for the data of the game's executable image that the
// host code reads from guest memory: guest vtables, words and tables at their
// image addresses. Tests call the writers they need after resetting guest
// memory; each table of the image gets its own writer here.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "guest/call.h"
#include "guest/memory.h"

namespace qmr::test {

// Where the builder puts texts and records of its own: the top of the image,
// which no table of the game uses.
inline constexpr GuestAddr kSyntheticScratch = 0x3F0000;

// The game's frame rate word (0x2eda00): 30 in the supported release, 25
// selects the second movie table.
void SyntheticImage_WriteFrameRate(std::uint32_t fps = 30);

// The blocks the event's character effects read: the ground pool's four
// parameters (0x2d96b0) and the local offset of effect 23 (0x2d96c0).
void SyntheticImage_WriteCharEffectBlocks(const float (&params)[4], const float (&offset)[4]);

// A guest vtable at `address`: slot k (at +8 + 4k) holds the k-th address,
// the two words before the slots 0.
void SyntheticImage_WriteVtable(GuestAddr address, std::initializer_list<std::uint32_t> slots);
// A stand-in class at `address`: slot k holds the k-th host function, under
// a native address registered as Guest_MakeVtable registers it.
void SyntheticImage_WriteHostVtable(GuestAddr address, std::initializer_list<GuestHostFunction> slots);

// The head and clothes pickers' vtables: set hint, is available, destructor
// and current item from slot +8.
void SyntheticImage_WritePickerVtables();

// The boot scene's guest vtable (0x2eba10), the front end's (0x2ecdb0), the
// gameplay scene's (0x2ed710), the memory-card screens'
// (0x2ecb88, 0x2ecb78, 0x2ecb68, 0x2ecaf8) and those of the results, staff
// roll and attract scenes (0x2ed5e0, 0x2ed920, 0x2ed960), pointing at the
// addresses their host functions are registered under.
void SyntheticImage_WriteSceneVtables();

// The character classes' guest vtables (player 0x2ecc90, other 0x2ecc40, base
// 0x2eb900 with the player's slots), pointing at the addresses their host
// functions are registered under, and the motion player's (0x2ea9c0).
void SyntheticImage_WriteCharaVtables();

// The routines' guest vtables (base 0x2eb860, pad 0x2eb880, AI 0x2eb840),
// pointing at the addresses their host functions are registered under; also
// written by SyntheticImage_WriteCharaVtables.
void SyntheticImage_WriteRoutineVtables();

// The movement routines' guest vtables (Move base, Walk base, Stand, ToPoint,
// ToChara, Path, Leave, Follow, Watch, WalkIn, Fight, wait and hold) pointing
// at their registered functions.
void SyntheticImage_WriteMoveVtables();

// The d-pad's eight direction vectors at 0x2d8500: up, then round by the left
// in eighths of a turn (a stick pushed left points along +x, up along +z).
void SyntheticImage_WritePadDirections();

// A zero-terminated text at a scratch address of its own; returns it.
GuestAddr SyntheticImage_WriteText(const char* text);

// What the boot reads: the region folder text (0x2e44c0), the movie tables
// for 30 and 25 fps (0x2d1b20, 0x2d1b40: eight pointers each, to "MOVIE30_0"
// .. "MOVIE30_7" and "MOVIE25_0" .. "MOVIE25_7") and the display matrix at
// 0x2d1a80 (the floats 1.0 .. 16.0).
void SyntheticImage_WriteBootData();

// The time band of each of the five periods (u32 each at 0x2da160), which
// the event player reads for QMR_PERIOD.
void SyntheticImage_WriteTimeBands(std::initializer_list<std::uint32_t> bands);

// The title screen's tables: the progress each difficulty needs (u16 at
// 0x2ee390, missing entries 0xffff), the difficulty items' sprites (i32 at
// 0x2db010: 15, 18, 21, 24) and the items' offsets of the main menu (0x2daff0:
// (100, 200 + 200 i)) and of the difficulty menu (0x2db000: (300, 200 + 200 i)).
void SyntheticImage_WriteTitleTables(const std::vector<std::uint16_t>& thresholds = {0, 1000, 3000, 6000});

// The eye-catch's data: its guest vtable (0x2ed3d0) pointing at the
// addresses its methods are registered under, the path factors of its first
// two layers (f32 at 0x2ee3fc and 0x2ee400) and its four 8-byte sprite names
// ("EC_CAP2_" 0x2e8558, "EC_CAP1_" 0x2e8568, "EC_FLYER" 0x2e8578,
// "EC_STRK_" 0x2e8588).
void SyntheticImage_WriteEyeCatchData(float k1 = 1.0f, float k2 = 1.0f);

// The results scene's tables: day factors 0.1 x (day + 1) for days 0..9
// (0x2db020), difficulty addends 0.05, 0.1, 0.15 (0x2db050) and 0.2
// (0x2db05c), ending factors 0.7 (0x2ee398) and 0.9 (0x2ee39c), and unlock
// thresholds 1000 x (n + 1) for n = 0..21 (0x2db060).
void SyntheticImage_WriteResultsTables();

// The default spawn records of a character (0x2d9540) and of its battle twin
// (0x2d9580), 64 bytes each: word k holds `mark` + k (marks 0x1000 and
// 0x2000), so a copy shows which record it came from.
void SyntheticImage_WriteSpawnRecords();
inline constexpr std::int32_t kSpawnRecordMark = 0x1000, kTwinSpawnRecordMark = 0x2000;

// The bones Character.LookAtChara aims at for body parts 0..8 (i32 at
// 0x2d95c0).
void SyntheticImage_WriteLookBones(std::initializer_list<std::int32_t> bones);

// The twelve direction vectors a character's map step slides by (16 bytes
// each at 0x2d8580): unit vectors in the ground plane, direction k at 30 x k
// degrees from +x toward +z, the fourth float 0.
void SyntheticImage_WriteStepDirections();

// The gameplay scene's hidden button sequences: table k (A 0x2db7a0, B
// 0x2db7c0, C 0x2db7e0, D 0x2db800, E 0x2db830) holds the given masks and
// then -1.
void SyntheticImage_WriteSequenceTables(const std::vector<std::vector<std::uint32_t>>& tables);

// The gameplay scene's music: the travel map's track per time band (i32 at
// 0x2db740) and the areas' tracks by band + 2 x area (i32 at 0x2db748).
void SyntheticImage_WriteMusicTables(std::initializer_list<std::int32_t> travel,
                                     std::initializer_list<std::int32_t> areas);

// Everything above, at `fps` frames a second.
void SyntheticImage_WriteAll(std::uint32_t fps = 30);

}  // namespace qmr::test
