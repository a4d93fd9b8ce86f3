#pragma once
// The camera's data in a synthetic image: the vtables of the easing kinds and
// the camera controllers (pointing at the addresses their host functions are
// registered under), the follow cameras' parameter blocks and the death
// camera's shot tables.
#include <array>

#include "guest/memory.h"

namespace qmr::test {

void CameraImage_WriteVtables();

// FollowCamParams: eye, watch, pivot and near-watch offsets, pitch limits.
struct FollowParams {
  std::array<float, 4> eye{0, 2, -4, 1}, watch{0, 1, 0, 1}, pivot{0, 1, 0, 1}, near_watch{0, 1.2f, 0, 1};
  float pitch_min = -0.5f, pitch_max = 0.8f;
};
void CameraImage_WriteFollowParams(GuestAddr at, const FollowParams& p = {});

// DeathCamShot records {4 x f32 offset, f32 lift, f32 view scale, f32 roll}:
// two for falls (0x2da2e0), three otherwise (0x2da320).
struct DeathShot {
  std::array<float, 4> offset{1, 1, 2, 1};
  float lift = 0.5f, view_scale = 1.0f, roll = 0.0f;
};
void CameraImage_WriteDeathShots(const std::array<DeathShot, 2>& falls, const std::array<DeathShot, 3>& others);

// All of it with the default values.
void CameraImage_WriteAll();

}  // namespace qmr::test
