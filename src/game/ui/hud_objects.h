#pragma once
// The heads-up display's objects that live in the manager's slots: the talk
// prompt over a speaker, the player's gauges, the death screen, the enemy
// markers, the signboard and the money on hand. Each is a guest object {i32
// active 0, u32 vtable, ...} with Dtor, Show, Update and Draw registered under
// the game's code addresses.
#include <cstdint>

#include "guest/memory.h"

namespace hud_objects {
inline constexpr GuestAddr kTalkPromptVtable = 0x2EC430;
inline constexpr GuestAddr kGaugesVtable = 0x2EC5D0;
inline constexpr GuestAddr kDeathVtable = 0x2EC830;
inline constexpr GuestAddr kEnemiesVtable = 0x2EC850;
inline constexpr GuestAddr kKanbanVtable = 0x2EC8A0;
inline constexpr GuestAddr kMoneyVtable = 0x2ECF80;
inline constexpr std::uint32_t kTalkPromptSize = 36, kGaugesSize = 128, kDeathSize = 20, kEnemiesSize = 132;
inline constexpr std::uint32_t kKanbanSize = 28, kMoneySize = 24;
// The image's tables: balloons, gauge cells {u16 cell, i16 dx, i16 dy} and
// the period cell counts (five i32).
inline constexpr GuestAddr kBalloonOther = 0x2D9780, kBalloonStyle1 = 0x2D9800;
inline constexpr GuestAddr kGaugeBackgrounds = 0x2D9A50, kGaugePeriods = 0x2D9A5C, kGaugeEffects = 0x2D9A80;
inline constexpr GuestAddr kGaugeLife = 0x2D9A92, kGaugeThird = 0x2D9AB0, kGaugeSecond = 0x2D9ACE;
inline constexpr GuestAddr kGaugePeriodCounts = 0x2D9AF0;
inline constexpr std::uint32_t kKanbanAssetBase = 115, kMoneyAsset = 109;
}  // namespace hud_objects

// Gauges fields.
namespace gauges {
inline constexpr GuestAddr kX = 16, kY = 20, kDepth = 24, kVisible = 32, kLifeFlag = 36, kLifeMax = 40, kLife = 44;
inline constexpr GuestAddr kLifeDrawn = 48, kBoxes = 52, kFilled = 56, kThirdBoxes = 60, kThird = 64;
inline constexpr GuestAddr kClock = 68, kClockMax = 72, kPeriod = 76, kPulse = 84, kPulseLength = 88;
inline constexpr GuestAddr kPulseColour = 92, kPause = 96, kSpin = 100, kSpinColour = 104, kSpinAngle = 108;
inline constexpr GuestAddr kSpinScale = 112, kRing = 116, kRingColour = 120, kRingScale = 124;
}  // namespace gauges

// Controls (first argument the HUD manager).
void Hud_ShowTalkPrompt(GuestAddr hud, GuestAddr record);  // {speaker, text, frames, style}
void Hud_ShowGauges(GuestAddr hud, GuestAddr record);
void Hud_FlashGauges(GuestAddr hud);
std::int32_t Hud_IsGaugesFlashing(GuestAddr hud);
std::int32_t Hud_ShowDeath(GuestAddr hud);
void Hud_CloseDeath(GuestAddr hud);
void Hud_ShowEnemy(GuestAddr hud, GuestAddr status, std::int32_t side);
void Hud_SetEnemyFlag(GuestAddr hud, std::int32_t n);
void Hud_SetFriendLife(GuestAddr hud, GuestAddr status);
void Hud_ShowKanban(GuestAddr hud, std::int32_t board);
void Hud_HideKanban(GuestAddr hud);
void Hud_ShowMoney(GuestAddr hud, std::int32_t x, std::int32_t y);
void Hud_HideMoney(GuestAddr hud);

// Registered methods.
GuestAddr TalkPrompt_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t TalkPrompt_Show(GuestAddr o, GuestAddr record);
std::int32_t TalkPrompt_Update(GuestAddr o);
void TalkPrompt_Draw(GuestAddr o, GuestAddr sprites);
GuestAddr Gauges_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t Gauges_Show(GuestAddr o, GuestAddr record);
std::int32_t Gauges_Update(GuestAddr o);
void Gauges_Draw(GuestAddr o, GuestAddr sprites);
GuestAddr Death_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t Death_Show(GuestAddr o);
std::int32_t Death_Update(GuestAddr o);
void Death_Draw(GuestAddr o, GuestAddr sprites);
GuestAddr Enemies_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t Enemies_Show(GuestAddr o, GuestAddr status, std::int32_t side);
std::int32_t Enemies_Update(GuestAddr o);
void Enemies_Draw(GuestAddr o, GuestAddr sprites);
GuestAddr Kanban_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t Kanban_Show(GuestAddr o, std::int32_t board);
std::int32_t Kanban_Update(GuestAddr o);
void Kanban_Draw(GuestAddr o, GuestAddr sprites);
GuestAddr Money_Dtor(GuestAddr o, std::int32_t flag);
std::int32_t Money_Show(GuestAddr o, std::int32_t x, std::int32_t y);
std::int32_t Money_Update(GuestAddr o);
void Money_Draw(GuestAddr o, GuestAddr sprites);

// Plain steps: the drawn life one frame on; the length of a pulse at a clock
// (at least 16 while the clock is within 0..maximum); the death screen's
// phase at timer c (0 nothing, 1 fading to black, 2 black).
std::int32_t Gauges_EaseLife(std::int32_t drawn, std::int32_t life);
std::int32_t Gauges_PulseLength(std::int32_t clock, std::int32_t maximum);
std::int32_t Death_Phase(std::int32_t timer, std::int32_t fps);
