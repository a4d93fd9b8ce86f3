#pragma once
// The Stage: the field's outside map and inside map of the current area, one
// of them current (the inside map while guest word 0x2ee518 is 1), loaded
// step by step over frames through the native map.
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kStageSize = 128;
inline constexpr GuestAddr kGuestFogDistance = 0x2edd28;

namespace stage {
inline constexpr std::uint32_t kFixedGrid = 0;
inline constexpr std::uint32_t kOutsideNumber = 4;
inline constexpr std::uint32_t kInsideNumber = 8;
inline constexpr std::uint32_t kOutsideStep = 12;
inline constexpr std::uint32_t kInsideStep = 16;
inline constexpr std::uint32_t kOutsideMap = 20;
inline constexpr std::uint32_t kInsideMap = 24;
inline constexpr std::uint32_t kOwnCell = 28;
inline constexpr std::uint32_t kRoutes = 32;  // six GMaps
}  // namespace stage

GuestAddr Stage_Init(GuestAddr storage);
void Stage_Free(GuestAddr stage, std::int32_t flag);
GuestAddr Stage_CurrentGrid(GuestAddr stage);
void Stage_LoadOutsideMap(GuestAddr stage, std::int32_t number);
void Stage_LoadInsideMap(GuestAddr stage, std::int32_t number);
void Stage_ResetOutsideLoad(GuestAddr stage, std::int32_t number);
void Stage_ResetInsideLoad(GuestAddr stage, std::int32_t number);
std::int32_t Stage_StepLoading(GuestAddr stage);
void Stage_ApplyMapLook(GuestAddr stage, std::int32_t number);
void Stage_Draw(GuestAddr stage, GuestAddr position, GuestAddr camera, GuestAddr view);
