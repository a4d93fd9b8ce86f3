#pragma once
// Who fights whom: the fighters of the frame (characters in battle mode with
// their swords drawn, and the player when anybody fights), each fighter's
// foe, the routines that carry the fight out and the marks of a foe in reach;
// and the enemy gauges of the heads-up display.
#include <cstdint>

#include "guest/memory.h"

// The fighters map: a GMap in guest memory from character id to status.
inline constexpr GuestAddr kGuestFighters = 0x309f00;

namespace targets {
inline constexpr std::uint32_t kSize = 8;
inline constexpr std::uint32_t kList = 0;
inline constexpr std::uint32_t kStage = 4;

// CharaStatus words (the body is reached through S +200, +204 and +212).
inline constexpr std::uint32_t kTeam = 70;      // i16
inline constexpr std::uint32_t kBodyFlagsRef = 200;
inline constexpr std::uint32_t kTargetRef = 212;
inline constexpr std::uint32_t kStruck = 216;   // the status its sword struck last

// Target flags (body +16).
inline constexpr std::uint32_t kEngaged = 0x1;
inline constexpr std::uint32_t kWaiting = 0x2;
inline constexpr std::uint32_t kWalking = 0x4;
inline constexpr std::uint32_t kHold = 0x8;
inline constexpr std::uint32_t kSwitch = 0x10;
inline constexpr std::uint32_t kChoosing = 0x20;
inline constexpr std::uint32_t kMet = 0x400;
inline constexpr std::uint32_t kStruckBy = 0x800;
inline constexpr std::uint32_t kNextAttacker = 0x1000;
inline constexpr std::uint32_t kTaken = 0x2000;
inline constexpr std::uint32_t kInReach = 0x1000000;
inline constexpr std::uint32_t kCried = 0x2000000;
inline constexpr std::uint32_t kKeepFoe = 0x10000000;
inline constexpr std::uint32_t kStayOut = 0x20000000;
inline constexpr std::uint32_t kBattle = 0x30000000;

// Movement types of the AI routines installed here.
inline constexpr std::int32_t kStand = 0;
inline constexpr std::int32_t kFight = 1;
inline constexpr std::int32_t kWalkToChara = 3;
inline constexpr std::int32_t kWait = 9;
inline constexpr std::int32_t kHoldAway = 10;
inline constexpr std::int32_t kVoiceBattleCry = 8;
}  // namespace targets

// Whether the map grid stops the line between two guest points: never while
// the line-test words (the character list and the stage) are not both set.
bool Chara_LineBlocked(GuestAddr from, GuestAddr to);

GuestAddr Fighters_Collect();
GuestAddr Fighters_Get();
bool Fighters_Any();
void Fighters_Begin();

GuestAddr Targets_Ctor(GuestAddr targets);
void Targets_Dtor(GuestAddr targets, std::int32_t flag);
void Targets_Update(GuestAddr targets, GuestAddr list, GuestAddr stage);
void Targets_UpdatePlayer(GuestAddr targets, GuestAddr list);

void Fighter_Engage(GuestAddr chara);
GuestAddr Fighter_ChooseFoe(GuestAddr status);
