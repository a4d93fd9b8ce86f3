#pragma once
// What the movement routines' units share: the body's status, four-float
// points read from guest memory and a few measures.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace move_parts {

struct Vec {
  float v[4] = {};
};

GuestAddr Status(GuestAddr body);  // 0 without a body
Vec ReadVec(GuestAddr a);
void WriteVec(GuestAddr a, const Vec& v);
// The same for a four-float field of a record (a matrix row, a position).
Vec ReadVec(GuestArray<float, 4> a);
void WriteVec(GuestArray<float, 4> a, const Vec& v);
float Distance(const float* a, const float* b);
float FlatDistance(const float* a, const float* b);  // y ignored
// `v` turned about the vertical axis (positive turns x toward -z).
Vec TurnedAboutVertical(const float* v, float degrees);
// The character list of the line tests (guest word), 0 when none.
GuestAddr CurrentCharaList();

}  // namespace move_parts
