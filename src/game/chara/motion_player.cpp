/*
 * Plays keyframed motions on a character's bone records. Motion data is relocated once: track
 * offsets become guest addresses and key counts are cut to the block. A player then evaluates the
 * motion by frame, interpolating rotation keys with slerp or nlerp and vector keys with cubic
 * Hermite curves, each track searching from a cursor the player keeps between frames.
 * MotionPlayer_Start switches motions and can bake the root rotation into the character matrix;
 * MotionPlayer_Step wraps looping frames, carries root motion across the wrap, poses the bones and
 * advances. The bone functions copy skeletons, rebuild world matrices and swing trailing or
 * hanging bones within cone limits.
 */
#include "game/chara/motion_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/call.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "native/matrix.h"

using namespace motion;

namespace {

// Keys store fixed point with 12 fraction bits: 4096 is 1.0 and -2048 is -0.5.
constexpr float kFixed = 1.0f / 4096.0f;

std::int16_t I16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---- Tracks --------------------------------------------------------------------------

// Where a key search landed: key `i` itself, or the segment from key i - 1 to
// key i at `t`.
struct KeyHit {
  std::int32_t i;
  bool between;
  float t;
};

// The search shared by both evaluators (keys of `size` bytes, frame and span
// i16 at the given offsets).
KeyHit FindKey(const std::uint8_t* keys, std::int32_t count, std::uint32_t size, std::uint32_t frame_at,
               std::uint32_t span_at, float x, std::int32_t cursor) {
  auto frame = [&](std::int32_t i) { return static_cast<float>(I16(keys + i * size + frame_at)); };
  // "Not above" the first key, so a frame that is not a number also clamps.
  if (!(x > frame(0))) return {0, false, 0.0f};
  if (x >= frame(count - 1)) return {count - 1, false, 0.0f};
  // The scan compares whole frames and stops at the first key whose frame is not below floor(x).
  const float x0 = std::floor(x);
  // A cursor left at 0 by a clamp (or one from a longer track) starts the
  // search at key 1, never before the track.
  std::int32_t i = cursor >= 1 && cursor <= count - 1 && x0 >= frame(cursor - 1) ? cursor : 1;
  while (i < count - 1 && frame(i) < x0) ++i;
  if (frame(i) == x) return {i, false, 0.0f};
  // Between keys, t runs from key i - 1 over the span that key stores. Keys at frames 0 and 5 with
  // span 5 and x = 3.5 give i = 1 and t = 0.7.
  const float span = I16(keys + (i - 1) * size + span_at);
  // A span of 0 would divide by zero and poison the pose.
  const float t = span > 0.0f ? (x - frame(i - 1)) / span : 1.0f;
  return {i, true, t};
}

void RotationKey(const std::uint8_t* key, float* q) {
  for (int k = 0; k < 4; ++k) q[k] = I16(key + 2 * k) * kFixed;
}

// Key count of the track at `track` when the track and its keys lie in guest
// memory, else 0: a track without keys counts as missing.
std::int32_t Keys(GuestAddr track, std::uint32_t key_size) {
  if (track == 0 || !Guest_InRange(track, kTrackHeader)) return 0;
  const std::int32_t count = Guest_ReadI16(track + 2);
  if (count <= 0 || !Guest_InRange(track + kTrackHeader, static_cast<std::uint32_t>(count) * key_size)) return 0;
  return count;
}

// ---- Player fields ---------------------------------------------------------------

float F32(GuestAddr a) { return Guest_ReadF32(a); }
void SetF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }
void ReadVec(GuestAddr a, float* v) { std::memcpy(v, Guest_Ptr(a), 16); }
void WriteVec(GuestAddr a, const float* v) { std::memcpy(Guest_Ptr(a), v, 16); }

std::int32_t FirstBone(GuestAddr player) { return Guest_ReadI16(player + kFirstBone); }

void ResetCursors(GuestAddr player, std::uint32_t from) {
  // Each cursor word from `from` to the end gets 1, the key a search restarts from.
  for (std::uint32_t at = from; at < kCursorEnd; at += 4) Guest_WriteI32(player + at, 1);
}

// Number of bone tracks whose words lie in guest memory.
std::int32_t TrackCount(GuestAddr motion) {
  const std::int32_t n = Guest_ReadI16(motion + kTrackCount);
  if (n <= 0 || !Guest_InRange(motion + kBoneTracks, 4 * static_cast<std::uint32_t>(n))) return 0;
  return n;
}

// Evaluates a vector track of the motion (word at `track_at`) at `frame` with
// the cursor at `cursor_at`; false when the motion has no such track.
bool EvalVector(GuestAddr player, GuestAddr motion, std::uint32_t track_at, std::uint32_t cursor_at, float frame,
                float* out) {
  const GuestAddr track = Guest_ReadU32(motion + track_at);
  if (Keys(track, kVectorKeySize) == 0) return false;
  // The key index the search ended on is stored back so the next frame's search starts there.
  const std::int32_t c = Motion_EvalVectorKeys(frame, player, out, Guest_Ptr(track), Guest_ReadI32(player + cursor_at));
  Guest_WriteI32(player + cursor_at, c);
  return true;
}

// The root translation at `frame` into +0x140 (left alone without a track);
// the cursors from the root position's on start again.
void RootMoveAt(GuestAddr player, GuestAddr motion, float frame) {
  float v[4];
  if (EvalVector(player, motion, kRootMoveTrack, kCursorRootMove, frame, v)) WriteVec(player + kRootMove, v);
  ResetCursors(player, kCursorRootPos);
}

// Bone records of a set, with their count; 0 when the set has none.
GuestAddr BoneRecords(GuestAddr bone_set, std::int32_t& count) {
  count = 0;
  if (bone_set == 0) return 0;
  const BoneSet set{bone_set};
  const std::int32_t n = set.count();
  const GuestAddr bones = set.bones().get().addr();
  if (n <= 0 || bones == 0 || !Guest_InRange(bones, static_cast<std::uint32_t>(std::min<std::int64_t>(n, 0x100000)) * BoneRecord::kSize))
    return 0;
  count = n;
  return bones;
}

// Rewrites only the rotation part of the local matrix. Quat_ToMatrix leaves entries 12 to 14 as
// they were, so the bone keeps its offset.
void LocalRotation(GuestAddr bone, const float* q) {
  float m[16];
  std::memcpy(m, Guest_Ptr(BoneRecord{bone}.local().addr()), sizeof m);
  Quat_ToMatrix(q, m);
  std::memcpy(Guest_Ptr(BoneRecord{bone}.local().addr()), m, sizeof m);
}

}  // namespace

// ---- Quaternions -----------------------------------------------------------------

void Quat_Normalize(float* q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len > 0.0f) {
    const float inv = 1.0f / len;
    for (int k = 0; k < 4; ++k) q[k] *= inv;
  } else {
    // A zero quaternion becomes the identity, since x, y and z are already 0.
    q[3] = 1.0f;
  }
}

void Quat_Nlerp(float t, float* a, const float* b) {
  const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // The sign follows the dot product so the blend goes the shorter way round, as q and -q are the
  // same rotation. Before normalizing, t = 0 leaves a and t = 1 gives b or -b.
  const float sb = d >= 0.0f ? t : -t;
  for (int k = 0; k < 4; ++k) a[k] = (1.0f - t) * a[k] + sb * b[k];
  Quat_Normalize(a);
}

void Quat_Slerp(float t, float* a, const float* b) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float bb[4] = {b[0], b[1], b[2], b[3]};
  // b is flipped into a's hemisphere. A dot product at or above 1 copies b, which avoids acos past
  // 1 and a division by a zero sine.
  if (d < 0.0f) {
    for (float& v : bb) v = -v;
    d = -d;
  }
  if (d >= 1.0f) {
    std::memcpy(a, bb, sizeof bb);
    return;
  }
  const float theta = std::acos(d);
  const float s = std::sin(theta);
  if (s == 0.0f) {
    std::memcpy(a, bb, sizeof bb);
    return;
  }
  // With d = 0, theta is pi/2, and at t = 0.5 both weights are sin(pi/4), about 0.707.
  const float wa = std::sin((1.0f - t) * theta) / s, wb = std::sin(t * theta) / s;
  for (int k = 0; k < 4; ++k) a[k] = wa * a[k] + wb * bb[k];
  Quat_Normalize(a);
}

// Row-major rotation for row vectors. Entries 12 to 14 are not written, so the caller keeps or
// presets the translation.
void Quat_ToMatrix(const float* q, float* m) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y + z * w);
  m[2] = 2.0f * (x * z - y * w);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y - z * w);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z + x * w);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z + y * w);
  m[9] = 2.0f * (y * z - x * w);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
  m[11] = 0.0f;
  m[15] = 1.0f;
}

namespace {

// out = a (x) b; out may be either input.
void Hamilton(const float* a, const float* b, float* out) {
  // All four components are computed before any is written, which is why out may alias a or b.
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

}  // namespace

// q = q * r and, below, q = r * q, in Hamilton order.
void Quat_MulRight(float* q, const float* r) { Hamilton(q, r, q); }
void Quat_MulLeft(float* q, const float* r) { Hamilton(r, q, q); }

void Quat_RotateAxis(float angle, float* q, const float* axis) {
  const float s = std::sin(angle);
  // r is the unit quaternion for a turn of twice `angle` about a unit axis, so `angle` acts as a
  // half-angle; r is applied on the left.
  const float r[4] = {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle)};
  Hamilton(r, q, q);
}

// ---- Motion data -----------------------------------------------------------------

void Motion_Relocate(GuestAddr data, std::uint32_t size) {
  // Rewrites the block in place, so it must run once per block: afterwards the words hold
  // addresses, and a second pass would read them as offsets.
  if (data == 0 || !Guest_InRange(data, size) || size < 4) return;
  // Bone tracks that the block does not hold are not there.
  std::int32_t n = Guest_ReadI16(data + kTrackCount);
  // The track count is clamped to the words that fit after kBoneTracks, so a negative count
  // becomes 0.
  const std::int64_t room = size >= kBoneTracks ? (size - kBoneTracks) / 4 : 0;
  n = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, room));
  Guest_WriteI16(data + kTrackCount, static_cast<std::int16_t>(n));
  // n + 3 words from kRootMoveTrack: words 0 and 1 hold vector-key tracks, all later words
  // rotation-key tracks.
  const std::uint32_t words = static_cast<std::uint32_t>(n) + 3;
  for (std::uint32_t k = 0; k < words; ++k) {
    const GuestAddr at = data + kRootMoveTrack + 4 * k;
    if (at + 4 > data + size) break;
    const std::uint32_t offset = Guest_ReadU32(at);
    // A zero word means no track and stays 0.
    if (offset == 0) continue;
    // A track is its header and its keys, all inside the block.
    const std::uint32_t key_size = k == 0 || k == 1 ? kVectorKeySize : kRotationKeySize;
    // An offset whose track header would not fit in the block is cleared.
    if (offset >= size || size - offset < kTrackHeader) {
      Guest_WriteU32(at, 0);
      continue;
    }
    const GuestAddr track = data + offset;
    const std::int32_t keys = Guest_ReadI16(track + 2);
    // Keys that run past the block are dropped by lowering the stored count: 50 bytes left after
    // the header, with 16-byte keys, would keep 3.
    const std::int64_t fit = (size - offset - kTrackHeader) / key_size;
    if (keys > fit) Guest_WriteI16(track + 2, static_cast<std::int16_t>(fit));
    Guest_WriteU32(at, track);
  }
}

std::int32_t Motion_EvalRotationKeys(float frame, GuestAddr, float* out, const void* track, std::int32_t cursor) {
  const auto* t = static_cast<const std::uint8_t*>(track);
  const std::int32_t count = I16(t + 2);
  // An empty track leaves out untouched and returns the cursor unchanged.
  if (count <= 0) return cursor;
  const std::uint8_t* keys = t + kTrackHeader;
  // Rotation keys hold four fixed-point components, then the frame at 16 and the span at 18. At
  // 20, a word on the segment's first key chooses slerp (nonzero) or nlerp.
  const KeyHit hit = FindKey(keys, count, kRotationKeySize, 16, 18, frame, cursor);
  if (!hit.between) {
    RotationKey(keys + hit.i * kRotationKeySize, out);
    return hit.i;
  }
  const std::uint8_t* from = keys + (hit.i - 1) * kRotationKeySize;
  float b[4];
  RotationKey(from, out);
  RotationKey(from + kRotationKeySize, b);
  if (I16(from + 20) != 0)
    Quat_Slerp(hit.t, out, b);
  else
    Quat_Nlerp(hit.t, out, b);
  return hit.i;
}

std::int32_t Motion_EvalVectorKeys(float frame, GuestAddr, float* out, const void* track, std::int32_t cursor) {
  const auto* t = static_cast<const std::uint8_t*>(track);
  const std::int32_t count = I16(t + 2);
  if (count <= 0) return cursor;
  const std::uint8_t* keys = t + kTrackHeader;
  // Vector keys hold x, y, z at 0 to 4, the frame at 6, tangents at 8 to 12 and the span at 14.
  const KeyHit hit = FindKey(keys, count, kVectorKeySize, 6, 14, frame, cursor);
  out[3] = 1.0f;
  if (!hit.between) {
    const std::uint8_t* k = keys + hit.i * kVectorKeySize;
    for (int c = 0; c < 3; ++c) out[c] = I16(k + 2 * c) * kFixed;
    return hit.i;
  }
  const std::uint8_t* a = keys + (hit.i - 1) * kVectorKeySize;
  const std::uint8_t* b = a + kVectorKeySize;
  // Cubic Hermite basis: t = 0 yields key a and t = 1 key b exactly, and at t = 0.5 the weights
  // are 0.5, 0.5, 0.125 and -0.125. Tangents are used as stored, not scaled by the span.
  const float t1 = hit.t, t2 = t1 * t1, t3 = t2 * t1;
  const float h00 = 2 * t3 - 3 * t2 + 1, h01 = 3 * t2 - 2 * t3, h10 = t3 - 2 * t2 + t1, h11 = t3 - t2;
  for (int c = 0; c < 3; ++c) {
    out[c] = (h00 * I16(a + 2 * c) + h01 * I16(b + 2 * c) + h10 * I16(a + 8 + 2 * c) + h11 * I16(b + 8 + 2 * c)) *
             kFixed;
  }
  return hit.i;
}

// ---- MotionPlayer ----------------------------------------------------------------

GuestAddr MotionPlayer_Motion(GuestAddr player) {
  // The player holds a pointer to the motion pointer. Both are checked against guest memory, and
  // the motion must cover its header up to kBoneTracks.
  const GuestAddr ref = Guest_ReadU32(player + kMotionRef);
  if (ref == 0 || !Guest_InRange(ref, 4)) return 0;
  const GuestAddr motion = Guest_ReadU32(ref);
  return motion != 0 && Guest_InRange(motion, kBoneTracks) ? motion : 0;
}

void MotionPlayer_Ctor(GuestAddr player) {
  SetF32(player + kFrame, 0.0f);
  SetF32(player + kSpeed, 1.0f);
  std::memset(Guest_Ptr(player + kShownFrame), 0, 0x28 - kShownFrame);
  // New players advance, loop and bake the root; Start later sets or clears the loop bit from the
  // motion.
  Guest_WriteU32(player + kPlayFlags, kPlayAdvance | kPlayLoop | kPlayBakeRoot);
  ResetCursors(player, kCursorRootMove);
  Guest_WriteI16(player + kWraps, 0);
  Guest_WriteU32(player + kVtable, kPlayerVtable);
}

GuestAddr MotionPlayer_Dtor(GuestAddr player, std::int32_t flag) {
  if (player == 0) return 0;
  Guest_WriteU32(player + kVtable, kPlayerVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(player), flag));
}

void MotionPlayer_EvaluatePose(GuestAddr player, GuestAddr bone_set, GuestAddr delta_out, std::int32_t with_bones) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  if (motion == 0) return;
  const float frame = F32(player + kFrame);
  const float blend = F32(player + kBlend);
  const std::int32_t first = FirstBone(player);
  std::int32_t count = 0;
  const GuestAddr bones = BoneRecords(bone_set, count);
  if (with_bones != 0 && bones != 0) {
    const std::int32_t tracks = TrackCount(motion);
    // Never below bone 0 (a motion without tracks has first bone -1).
    const std::int32_t from = std::max(0, std::min(first, count));
    // Posing stops at the smallest of the set's bone count, the player's end bone and the motion's
    // track count.
    const std::int32_t to = std::min({count, static_cast<std::int32_t>(Guest_ReadI16(player + kEndBone)), tracks});
    for (std::int32_t i = from; i < to; ++i) {
      const GuestAddr track = Guest_ReadU32(motion + kBoneTracks + 4 * i);
      if (Keys(track, kRotationKeySize) == 0) continue;
      const GuestAddr bone = bones + i * BoneRecord::kSize;
      float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      // The player has 64 cursors; later tracks search from a fresh one.
      if (i < static_cast<std::int32_t>(kBoneCursors)) {
        const GuestAddr cursor = player + kCursorBones + 4 * i;
        Guest_WriteI32(cursor, Motion_EvalRotationKeys(frame, player, q, Guest_Ptr(track), Guest_ReadI32(cursor)));
      } else {
        Motion_EvalRotationKeys(frame, player, q, Guest_Ptr(track), 1);
      }
      // Blend counts the frames still left to mix, and the motion keeps 1/blend of the weight.
      // Blend 4 gives 25% motion and 75% of the bone's previous rotation; blend 1 takes the motion
      // outright.
      if (blend != 0.0f) {
        float old[4];
        ReadVec(BoneRecord{bone}.quat().addr(), old);
        Quat_Nlerp(1.0f - 1.0f / blend, q, old);
      }
      WriteVec(BoneRecord{bone}.quat().addr(), q);
      // Both the stored quaternion and the local matrix are updated, the matrix keeping its
      // translation.
      LocalRotation(bone, q);
    }
  }
  // Root tracks apply only to a player whose range starts at bone 0.
  if (first != 0) return;
  float v[4];
  // delta_out receives the root translation minus the stored value, which is the motion's movement
  // since it was stored; the stored value then becomes the new one.
  if (EvalVector(player, motion, kRootMoveTrack, kCursorRootMove, frame, v)) {
    float last[4];
    ReadVec(player + kRootMove, last);
    if (delta_out != 0) {
      float d[4];
      for (int k = 0; k < 4; ++k) d[k] = v[k] - last[k];
      WriteVec(delta_out, d);
    }
    WriteVec(player + kRootMove, v);
  }
  if (bones == 0) return;
  const GuestAddr pos_track = Guest_ReadU32(motion + kRootPosTrack);
  if (!EvalVector(player, motion, kRootPosTrack, kCursorRootPos, frame, v)) return;
  // Unless the track header carries kVectorAbsoluteY, its height is scaled by the root bone's
  // height scale.
  if ((Guest_ReadU16(pos_track) & kVectorAbsoluteY) == 0) v[1] *= BoneRecord{bones}.height_scale().get();
  const GuestAddr at = BoneRecord{bones}.local_position().addr();
  // The root position blends with the same 1/blend weight as the rotations.
  if (blend != 0.0f) {
    const float w = 1.0f / blend;
    for (int k = 0; k < 3; ++k) SetF32(at + 4 * k, (1.0f - w) * F32(at + 4 * k) + w * v[k]);
  } else {
    for (int k = 0; k < 3; ++k) SetF32(at + 4 * k, v[k]);
  }
}

float MotionPlayer_Step(GuestAddr player, GuestAddr bone_set, GuestAddr delta_out, std::int32_t with_bones) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  // Returns -2 without a motion, -1 once the end is reached, and otherwise the next frame.
  if (motion == 0) return -2.0f;
  const float end = Guest_ReadI16(motion + kEndFrame);
  const float f = F32(player + kFrame);
  const std::uint32_t flags = Guest_ReadU32(player + kPlayFlags);
  bool at_end = false;
  // Only a looping motion with a positive end frame wraps; otherwise the end is only reported.
  if ((flags & kPlayLoop) != 0 && end > 0.0f) {
    if (f >= end) {
      const bool root = FirstBone(player) == 0;
      // last is the stored root translation and tail its value at the overshooting frame. After
      // the wrap the stored value becomes the new frame's value less (tail - last), so the next
      // delta is the move up to the end rather than a jump back to the loop start.
      float last[4], tail[4];
      ReadVec(player + kRootMove, last);
      if (root) RootMoveAt(player, motion, f);
      ReadVec(player + kRootMove, tail);
      const float loop = Guest_ReadI16(motion + kLoopStart);
      // A loop start past the end frame loops on the loop start itself.
      const float length = std::max(0.0f, end - loop);
      float frame = loop;
      if (length != 0.0f) {
        // One step for what repeated subtraction of the length would leave:
        // a remainder in (0, length], or 0 when the frame was the end frame.
        float rest = f - end;
        // With end 30 and loop start 10: frame 31.5 wraps to 11.5, 30 to 10 and 75 to 15, while 70
        // wraps to 30, which is reported as the end.
        if (rest > length) {
          rest = std::fmod(rest, length);
          if (rest == 0.0f) rest = length;
        }
        frame = loop + rest;
      }
      SetF32(player + kFrame, frame);
      if (root) {
        float now[4];
        RootMoveAt(player, motion, frame);
        ReadVec(player + kRootMove, now);
        for (int k = 0; k < 4; ++k) now[k] -= tail[k] - last[k];
        WriteVec(player + kRootMove, now);
      }
      // Start clears the wrap count.
      Guest_WriteI16(player + kWraps, static_cast<std::int16_t>(Guest_ReadI16(player + kWraps) + 1));
      at_end = frame >= end;
    }
  } else {
    at_end = f >= end;
  }
  MotionPlayer_EvaluatePose(player, bone_set, delta_out, with_bones);
  const float speed = F32(player + kSpeed);
  const float blend = F32(player + kBlend);
  // The blend counts down by the speed, never below 0: blend 4 at speed 1 is 3 on the next frame.
  if (blend != 0.0f) SetF32(player + kBlend, std::max(0.0f, blend - speed));
  const float shown = F32(player + kFrame);
  // The shown frame is the one just posed; the frame moves on only when kPlayAdvance is set.
  SetF32(player + kShownFrame, shown);
  const float next = (flags & kPlayAdvance) != 0 ? shown + speed : shown;
  SetF32(player + kFrame, next);
  return at_end ? -1.0f : next;
}

void MotionPlayer_BakeRootRotation(GuestAddr player, GuestAddr bone_set, float* matrix) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  // Needs a root player and a root rotation track. The rotation itself is read from kRootRot,
  // which Start fills just before.
  if (FirstBone(player) != 0 || motion == 0 || Keys(Guest_ReadU32(motion + kRootRotTrack), kRotationKeySize) == 0)
    return;
  float q[4];
  ReadVec(player + kRootRot, q);
  float r[16];
  Mat4_Identity(r);
  Quat_ToMatrix(q, r);
  // The character matrix takes the root rotation and the root bone takes its conjugate, the
  // inverse of a unit quaternion, so the rotation moves from bone to matrix.
  Mat4_Multiply(matrix, matrix, r);
  std::int32_t count = 0;
  const GuestAddr bones = BoneRecords(bone_set, count);
  if (bones == 0) return;
  const float conj[4] = {-q[0], -q[1], -q[2], q[3]};
  float b[4];
  ReadVec(BoneRecord{bones}.quat().addr(), b);
  Quat_MulLeft(b, conj);
  WriteVec(BoneRecord{bones}.quat().addr(), b);
  LocalRotation(bones, b);
}

std::uint32_t MotionPlayer_Start(GuestAddr player, float start, float blend, GuestAddr bone_set, float* matrix,
                                 GuestAddr motion_ref) {
  const std::uint32_t flags = Guest_ReadU32(player + kPlayFlags);
  const GuestAddr old_ref = Guest_ReadU32(player + kMotionRef);
  const GuestAddr old = MotionPlayer_Motion(player);
  // Before switching, the old motion's root rotation at the current frame is saved, searching from
  // cursor 1; without a track the identity is saved.
  if (old != 0 && FirstBone(player) == 0) {
    float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GuestAddr track = Guest_ReadU32(old + kRootRotTrack);
    if (Keys(track, kRotationKeySize) != 0)
      Guest_WriteI32(player + kCursorRootRot, Motion_EvalRotationKeys(F32(player + kFrame), player, q, Guest_Ptr(track), 1));
    WriteVec(player + kRootRot, q);
  }
  const bool bake = (flags & kPlayBakeRoot) != 0;
  if (bake) MotionPlayer_BakeRootRotation(player, bone_set, matrix);
  Guest_WriteU32(player + kPrevMotionRef, old_ref);
  Guest_WriteU32(player + kMotionRef, motion_ref);
  // A negative blend keeps the current one.
  if (blend >= 0.0f) SetF32(player + kBlend, blend);
  SetF32(player + kFrame, start);
  SetF32(player + kShownFrame, start);
  const GuestAddr motion = MotionPlayer_Motion(player);
  // Without baking, the stored root translation is reset. With baking, the new motion's value at
  // the start frame is stored so the first delta counts from there.
  if (!bake) {
    const float rest[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    WriteVec(player + kRootMove, rest);
  } else if (FirstBone(player) == 0 && motion != 0) {
    float v[4];
    if (EvalVector(player, motion, kRootMoveTrack, kCursorRootMove, start, v)) WriteVec(player + kRootMove, v);
  }
  ResetCursors(player, kCursorRootPos);
  const std::int32_t n = motion != 0 ? TrackCount(motion) : 0;
  // First bone -1 marks a motion without tracks; otherwise the range covers every track.
  Guest_WriteI16(player + kFirstBone, static_cast<std::int16_t>(n < 1 ? -1 : 0));
  Guest_WriteI16(player + kEndBone, static_cast<std::int16_t>(n));
  Guest_WriteI16(player + kWraps, 0);
  // A loop start of 0 or more turns looping on, and a negative one turns it off.
  const bool loops = motion != 0 && Guest_ReadI16(motion + kLoopStart) >= 0;
  const std::uint32_t now = Guest_ReadU32(player + kPlayFlags);
  Guest_WriteU32(player + kPlayFlags, loops ? now | kPlayLoop : now & ~kPlayLoop);
  // Returns the flags as they were, with the loop bit cleared.
  return flags & ~kPlayLoop;
}

void MotionPlayer_Seek(float frame, GuestAddr player, std::int32_t compensate) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  // Without compensation only the frame changes, so the next root delta includes the jump between
  // the two frames.
  if (compensate == 0 || motion == 0) {
    SetF32(player + kFrame, frame);
    return;
  }
  float base[4], before[4], after[4];
  ReadVec(player + kRootMove, base);
  const bool root = FirstBone(player) == 0;
  if (root) RootMoveAt(player, motion, F32(player + kFrame));
  ReadVec(player + kRootMove, before);
  SetF32(player + kFrame, frame);
  if (root) RootMoveAt(player, motion, frame);
  ReadVec(player + kRootMove, after);
  // With compensation, the stored root translation is shifted by the same rule as a loop wrap, so
  // the next delta covers only the movement up to the old frame.
  for (int k = 0; k < 4; ++k) after[k] -= before[k] - base[k];
  WriteVec(player + kRootMove, after);
}

std::uint32_t MotionPlayer_SetFlags(GuestAddr player, std::uint32_t flags) {
  const std::uint32_t old = Guest_ReadU32(player + kPlayFlags);
  Guest_WriteU32(player + kPlayFlags, flags);
  return old;
}

void MotionPlayer_AddFlags(GuestAddr player, std::uint32_t bits) {
  Guest_WriteU32(player + kPlayFlags, Guest_ReadU32(player + kPlayFlags) | bits);
}

void MotionPlayer_ClearFlags(GuestAddr player, std::uint32_t bits) {
  Guest_WriteU32(player + kPlayFlags, Guest_ReadU32(player + kPlayFlags) & ~bits);
}

// Returns the previous blend.
float MotionPlayer_SetBlend(float frames, GuestAddr player) {
  const float old = F32(player + kBlend);
  SetF32(player + kBlend, frames);
  return old;
}

std::uint32_t MotionPlayer_GetLoopStart(GuestAddr player) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  // The loop start is read unsigned, so a negative one, which Start treats as no loop, comes back
  // as 0xFFFF for -1.
  return motion == 0 ? 0 : Guest_ReadU16(motion + kLoopStart);
}

void MotionPlayer_SetBoneRange(GuestAddr player, std::int32_t first, std::int32_t end) {
  const GuestAddr motion = MotionPlayer_Motion(player);
  const std::int32_t n = motion != 0 ? Guest_ReadI16(motion + kTrackCount) : 0;
  end = std::min(end, n);
  // first is pulled below end: first 5 with end 3 becomes 2.
  if (first >= end) first = end - 1;
  Guest_WriteI16(player + kFirstBone, static_cast<std::int16_t>(first));
  Guest_WriteI16(player + kEndBone, static_cast<std::int16_t>(end));
}

// ---- Bones -----------------------------------------------------------------------

void Bones_Load(GuestAddr bone_set, std::int32_t count, GuestAddr source) {
  const BoneSet set{bone_set};
  // The set is emptied first, so every early return leaves it without bones.
  set.count() = 0;
  set.bones() = nullptr;
  if (count <= 0 || count > 0x10000) return;
  const std::uint32_t size = static_cast<std::uint32_t>(count) * BoneRecord::kSize;
  if (!Guest_InRange(source, size)) return;
  const GuestAddr block = Guest_Addr(Guest_Alloc(size));
  if (block == 0) return;
  std::memcpy(Guest_Ptr(block), Guest_Ptr(source), size);
  for (std::int32_t i = 0; i < count; ++i) {
    const BoneRecord bone{block + i * BoneRecord::kSize};
    const GuestAddr parent = bone.parent().get().addr();
    if (parent == 0) continue;
    // A parent that is not one of the records would send the matrix update
    // anywhere in memory: the bone becomes a root.
    const std::uint64_t rel = static_cast<std::uint64_t>(parent) - source;
    // A parent is accepted only on a record boundary inside the source array, and it is then moved
    // to the same record in the copy.
    const bool ok = parent >= source && rel < size && rel % BoneRecord::kSize == 0;
    bone.parent() = GuestPtr<BoneRecord>(ok ? block + static_cast<std::uint32_t>(rel) : 0);
  }
  set.count() = count;
  set.bones() = GuestPtr<BoneRecord>(block);
}

namespace {

const float* Mat(GuestAddr a) { return static_cast<const float*>(Guest_Ptr(a)); }
float* MutMat(GuestAddr a) { return static_cast<float*>(Guest_Ptr(a)); }

// p (x, y, z, 1) x m.
void Transform(const float* p, const float* m, float* out) {
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

void UpdateWorlds(GuestAddr bones, std::int32_t count, const float* root) {
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr bone = bones + i * BoneRecord::kSize;
    const std::uint32_t flags = BoneRecord{bone}.flags().get();
    // A bone with kBoneWorldSet keeps its world matrix for this pass only, and the flag is
    // cleared.
    if (flags >= kBoneWorldSet) {
      BoneRecord{bone}.flags() = flags & ~kBoneWorldSet;
      continue;
    }
    const GuestAddr parent = BoneRecord{bone}.parent().get().addr();
    float world[16];
    // The parent's world matrix is read as it stands, so only a parent placed before its child
    // gives this pass's matrix.
    Mat4_MulInto(Mat(BoneRecord{bone}.local().addr()), parent != 0 ? Mat(BoneRecord{parent}.world().addr()) : root, world);
    std::memcpy(MutMat(BoneRecord{bone}.world().addr()), world, sizeof world);
  }
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void Normalize3(float* v) {
  const float len = std::sqrt(Dot3(v, v));
  if (len > 0.0f)
    for (int k = 0; k < 3; ++k) v[k] /= len;
}

}  // namespace

void Bones_UpdateMatrices(GuestAddr bone_set, const float* root) {
  std::int32_t count = 0;
  const GuestAddr bones = BoneRecords(bone_set, count);
  if (bones != 0) UpdateWorlds(bones, count, root);
}

void Bones_PlaceAt(GuestAddr bone_set, const float* matrix) {
  std::int32_t count = 0;
  const GuestAddr bones = BoneRecords(bone_set, count);
  if (bones == 0) return;
  float root[16];
  std::memcpy(root, matrix, sizeof root);
  // The root's y translation (entry 13) is lowered by 4 before the pass.
  root[13] -= 4.0f;
  UpdateWorlds(bones, count, root);
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr bone = bones + i * BoneRecord::kSize;
    const GuestAddr local = BoneRecord{bone}.local().addr();
    // After the worlds are computed, local words that are all ones become 0.
    for (GuestAddr at = local; at < local + decltype(BoneRecord{bone}.local())::kSize; at += 4)
      if (Guest_ReadU32(at) == 0xFFFFFFFFu) Guest_WriteU32(at, 0);
    // Swing bones also get their position: the local position carried through the parent's world.
    if (BoneRecord{bone}.flags().get() < kBoneSwing) continue;
    const GuestAddr parent = BoneRecord{bone}.parent().get().addr();
    float p[4];
    Transform(Mat(BoneRecord{bone}.local_position().addr()), parent != 0 ? Mat(BoneRecord{parent}.world().addr()) : root, p);
    std::memcpy(MutMat(BoneRecord{bone}.position().addr()), p, sizeof p);
  }
}

void Bones_Swing(GuestAddr bone_set, const float* force) {
  std::int32_t count = 0;
  const GuestAddr bones = BoneRecords(bone_set, count);
  for (std::int32_t i = 0; i < count && bones != 0; ++i) {
    const GuestAddr b = bones + i * BoneRecord::kSize;
    const std::uint32_t flags = BoneRecord{b}.flags().get();
    const GuestAddr parent = BoneRecord{b}.parent().get().addr();
    // Only swing bones with a parent move, and target is the bone's current world position pushed
    // by force.
    if (flags < kBoneSwing || parent == 0) continue;
    float wp[16];
    std::memcpy(wp, Mat(BoneRecord{parent}.world().addr()), sizeof wp);
    const float* pp = wp + 12;
    float target[4];
    for (int k = 0; k < 4; ++k) target[k] = Mat(BoneRecord{b}.world().addr())[12 + k] + force[k];
    float d[4], x[3], y[3];
    if (flags < kBoneHanging) {
      // Following: toward a mix of where the parent's motion carries the bone
      // and where the force pushes it.
      float s[16];
      const GuestAddr grand = BoneRecord{parent}.parent().get().addr();
      if (grand != 0)
        Mat4_MulInto(Mat(BoneRecord{parent}.local().addr()), Mat(BoneRecord{grand}.world().addr()), s);
      else
        std::memcpy(s, wp, sizeof s);
      float t[4];
      Transform(Mat(BoneRecord{b}.local_position().addr()), s, t);
      // A motion place of (0, 10, 0), a pushed target of (0, 0, 10) and the parent at the origin
      // give d = (0, 4, 6) before normalizing.
      for (int k = 0; k < 4; ++k) d[k] = 0.4f * t[k] + 0.6f * target[k] - pp[k];
      Normalize3(d);
      // x is the parent's up row crossed with d, and y is then orthogonal to both.
      Cross(wp + 4, d, x);
      Normalize3(x);
      Cross(d, x, y);
    } else {
      // Hanging: pulled down by its own weight, kept off the parent's up side.
      const float m = 2.5f * BoneRecord{b}.length().get();
      // m is 2.5 times the bone length. While the lifted direction still points up, it is pulled
      // back along the parent's up row by m.
      for (int k = 0; k < 4; ++k) d[k] = target[k] - pp[k];
      d[1] += m;
      if (d[1] > 0.0f) {
        const float* u = wp + 4;
        const float s = u[1] * m;
        const float sign = s > 0.0f ? 1.0f : s < 0.0f ? -1.0f : 0.0f;
        d[0] -= sign * m * u[0];
        d[2] -= sign * m * u[2];
        d[3] -= sign * m * u[3];
        d[1] -= std::fabs(s);
      }
      Normalize3(d);
      // The side axis comes from the parent's x row unless d lies within about 8 degrees of it
      // (|dot| at least 0.99); then it comes from the up row.
      if (std::fabs(Dot3(wp, d)) < 0.99f) {
        Cross(d, wp, y);
        Normalize3(y);
        Cross(y, d, x);
      } else {
        Cross(wp + 4, d, x);
        Normalize3(x);
        Cross(d, x, y);
      }
    }
    // Relative to the parent's old rotation: rows times its transpose.
    float rx[3], ry[3], rd[3];
    for (int j = 0; j < 3; ++j) {
      rx[j] = Dot3(x, wp + 4 * j);
      ry[j] = Dot3(y, wp + 4 * j);
      rd[j] = Dot3(d, wp + 4 * j);
    }
    // The cone limits, first in the y-z plane, then in the x-z plane.
    const float tl = std::sqrt(rd[1] * rd[1] + rd[2] * rd[2]);
    // Each plane has two limit pairs in the bone record, chosen by the side d leans to: +0x40 or
    // +0x90 for y-z, and +0x48 or +0x98 for x-z. When rd[2] over the in-plane length falls below
    // the first float, d is set on the edge the pair gives, keeping that length.
    const GuestAddr yz = rd[1] > 0.0f ? b + 0x40 : b + 0x90;
    if (tl > 0.0f && rd[2] / tl < F32(yz)) {
      rd[1] = -tl * F32(yz + 4);
      rd[2] = tl * F32(yz);
      // After each clamp the other two rows are rebuilt to stay orthogonal to d.
      Cross(rd, rx, ry);
      Normalize3(ry);
      Cross(ry, rd, rx);
    }
    const float ul = std::sqrt(rd[0] * rd[0] + rd[2] * rd[2]);
    const GuestAddr xz = rd[0] < 0.0f ? b + 0x48 : b + 0x98;
    if (ul > 0.0f && rd[2] / ul < F32(xz)) {
      rd[2] = ul * F32(xz);
      rd[0] = ul * F32(xz + 4);
      Cross(ry, rd, rx);
      Normalize3(rx);
      Cross(rd, rx, ry);
    }
    // The bone's local row 2 takes the limited direction.
    for (int k = 0; k < 3; ++k) SetF32(BoneRecord{b}.local()[8 + k].addr(), rd[k]);
    // The new rows, multiplied by the parent's old rotation, replace the rotation of the parent's
    // world matrix; the bone's position is then recomputed from it.
    float* world = MutMat(BoneRecord{parent}.world().addr());
    const float* rows[3] = {rx, ry, rd};
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < 3; ++j)
        world[4 * r + j] = rows[r][0] * wp[j] + rows[r][1] * wp[4 + j] + rows[r][2] * wp[8 + j];
    float p[4];
    Transform(Mat(BoneRecord{b}.local_position().addr()), world, p);
    std::memcpy(MutMat(BoneRecord{b}.position().addr()), p, sizeof p);
  }
}

namespace {

// Binds these functions to two guest addresses, so guest calls there run the player's destructor
// and step.
const GuestRegistrar kRegistrations{{
    {0x1377F0, GUEST_FN(MotionPlayer_Dtor)},
    {0x137860, GUEST_FN(MotionPlayer_Step)},
}};

}  // namespace
