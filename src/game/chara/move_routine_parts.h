#pragma once
// What the movement routines' units share: the body's status, four-float
// points read from guest memory and a few measures.
#include <cstdint>

#include "guest/memory.h"

namespace move_parts {

// Status words read here: the facing row and the first row of the matrix.
inline constexpr std::uint32_t kStatusFacing = 112;
inline constexpr std::uint32_t kStatusSide = 80;

struct Vec {
  float v[4] = {};
};

GuestAddr Status(GuestAddr body);  // 0 without a body
Vec ReadVec(GuestAddr a);
void WriteVec(GuestAddr a, const Vec& v);
float Distance(const float* a, const float* b);
float FlatDistance(const float* a, const float* b);  // y ignored
// `v` turned about the vertical axis (positive turns x toward -z).
Vec TurnedAboutVertical(const float* v, float degrees);
// The character list of the line tests (guest word), 0 when none.
GuestAddr CharaList();

}  // namespace move_parts
