#pragma once
// Builders of motion data (the blobs the actor table relocates), and guest
// helpers that place a motion behind a reference cell and make bone sets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

// A value in the motion keys' 4.12 fixed point.
std::int16_t Fx(float v);

struct VectorKey {
  float x = 0, y = 0, z = 0;
  std::int16_t frame = 0;
  float tx = 0, ty = 0, tz = 0;  // tangents
  std::int16_t span = 0;         // frames to the next key
};
struct VectorTrack {
  std::int16_t flags = 0;  // 0x1: y absolute
  std::vector<VectorKey> keys;
  std::optional<std::int16_t> count;  // the key count written, when not the keys'
};

struct RotationKey {
  float x = 0, y = 0, z = 0, w = 1;
  std::int16_t frame = 0;
  std::int16_t span = 0;
  std::int16_t interp = 0;  // 0 normalised linear, else spherical
};
struct RotationTrack {
  std::vector<RotationKey> keys;
  std::optional<std::int16_t> count;
};

struct MotionSpec {
  std::int16_t loop_start = -1;  // negative: does not loop
  std::int16_t end_frame = 0;
  std::optional<VectorTrack> root_move;  // root translation
  std::optional<VectorTrack> root_pos;   // root bone position
  std::optional<RotationTrack> root_rot;
  std::vector<std::optional<RotationTrack>> bones;  // one per bone index
  std::optional<std::int16_t> track_count;          // N written, when not bones.size()
};

// The stored blob: header, track offsets from the blob's start, tracks.
std::string MotionBlob(const MotionSpec& spec);

// A motion copied to the guest heap and relocated, and a reference cell
// holding its address (what the actor table hands out).
struct GuestMotion {
  GuestAddr data = 0;
  GuestAddr ref = 0;
};
GuestMotion PutMotion(const std::string& blob);

// A bone set of `count` bones on the guest heap: identity world and local
// matrices, height scale 1, parents by index (-1 or missing: none).
GuestAddr MakeBoneSet(std::int32_t count, const std::vector<std::int32_t>& parents = {});
// The address of bone i of a set.
GuestAddr BoneAt(GuestAddr bone_set, std::int32_t i);

}  // namespace qmr::test
