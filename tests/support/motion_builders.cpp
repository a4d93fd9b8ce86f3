/*
 * Encodes motion blobs in the fixed-point layout the motion player reads, and places them and
 * identity bone sets on the guest heap. MotionBlob writes a header of counts, frames and track
 * offsets and appends each present track behind it. PutMotion copies a blob to the heap, relocates
 * it in place and only then stores its address in a fresh reference cell. MakeBoneSet and BoneAt
 * share one set layout: a count word and a pointer to a contiguous bone array.
 */
#include "support/motion_builders.h"

#include <cmath>
#include <cstring>

#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "support/actor_builders.h"
#include "support/le_bytes.h"

namespace qmr::test {

// Rounds to the nearest 1/4096: 1.0 gives 4096, 0.25 gives 1024.
std::int16_t Fx(float v) { return static_cast<std::int16_t>(std::lround(v * 4096.0f)); }

namespace {

// An 8-byte track header (flags, key count, zero word), then 16 bytes per key.
std::string VectorBytes(const VectorTrack& t) {
  std::string out;
  PutI16(out, t.flags);
  PutI16(out, t.count.value_or(static_cast<std::int16_t>(t.keys.size())));
  PutU32(out, 0);
  for (const auto& k : t.keys) {
    for (float v : {k.x, k.y, k.z}) PutI16(out, Fx(v));
    PutI16(out, k.frame);
    for (float v : {k.tx, k.ty, k.tz}) PutI16(out, Fx(v));
    PutI16(out, k.span);
  }
  return out;
}

// Rotation keys take 24 bytes: four components, 8 zero bytes, frame, span, interp and a zero.
std::string RotationBytes(const RotationTrack& t) {
  std::string out;
  PutI16(out, 0);
  PutI16(out, t.count.value_or(static_cast<std::int16_t>(t.keys.size())));
  PutU32(out, 0);
  for (const auto& k : t.keys) {
    for (float v : {k.x, k.y, k.z, k.w}) PutI16(out, Fx(v));
    out.append(8, '\0');
    PutI16(out, k.frame);
    PutI16(out, k.span);
    PutI16(out, k.interp);
    PutI16(out, 0);
  }
  return out;
}

}  // namespace

std::string MotionBlob(const MotionSpec& spec) {
  const auto n = static_cast<std::uint32_t>(spec.bones.size());
  std::string head;
  PutI16(head, 0);
  PutI16(head, spec.track_count.value_or(static_cast<std::int16_t>(n)));
  PutI16(head, spec.loop_start);
  PutI16(head, spec.end_frame);
  std::string tracks;
  // Track data starts after the 8-byte header and 3 + n offset words: with two bones base is 0x1c,
  // and a one-key vector track placed first spans 0x1c..0x33.
  const std::uint32_t base = 0x14 + 4 * n;
  auto place = [&](const std::string& bytes) {
    const std::uint32_t at = base + static_cast<std::uint32_t>(tracks.size());
    tracks += bytes;
    return at;
  };
  // Tracks are laid out in the order these calls run, root move, root position, root rotation,
  // then bones; an absent track writes offset 0.
  PutU32(head, spec.root_move ? place(VectorBytes(*spec.root_move)) : 0);
  PutU32(head, spec.root_pos ? place(VectorBytes(*spec.root_pos)) : 0);
  PutU32(head, spec.root_rot ? place(RotationBytes(*spec.root_rot)) : 0);
  for (const auto& b : spec.bones) PutU32(head, b ? place(RotationBytes(*b)) : 0);
  return head + tracks;
}

GuestMotion PutMotion(const std::string& blob) {
  GuestMotion m;
  m.data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(blob.size())));
  m.ref = Guest_Addr(Guest_Alloc(4));
  std::memcpy(Guest_Ptr(m.data), blob.data(), blob.size());
  Motion_Relocate(m.data, static_cast<std::uint32_t>(blob.size()));
  Guest_WriteU32(m.ref, m.data);
  return m;
}

GuestAddr MakeBoneSet(std::int32_t count, const std::vector<std::int32_t>& parents) {
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  const GuestAddr bones = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(count) * bones::kBoneSize));
  Guest_WriteI32(set, count);
  Guest_WriteU32(set + 4, bones);
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr b = bones + static_cast<std::uint32_t>(i) * bones::kBoneSize;
    for (int k = 0; k < 4; ++k) {
      // A 20-byte stride steps five floats, so this writes the diagonal of each 4x4 matrix.
      Guest_WriteF32(b + bones::kWorld + 20 * k, 1.0f);
      Guest_WriteF32(b + bones::kLocal + 20 * k, 1.0f);
    }
    Guest_WriteF32(b + bones::kHeightScale, 1.0f);
    // Quaternion w = 1, the identity rotation.
    Guest_WriteF32(b + bones::kQuat + 12, 1.0f);
    const std::int32_t p = i < static_cast<std::int32_t>(parents.size()) ? parents[i] : -1;
    if (p >= 0) Guest_WriteU32(b + bones::kParent, bones + static_cast<std::uint32_t>(p) * bones::kBoneSize);
  }
  return set;
}

GuestAddr BoneAt(GuestAddr bone_set, std::int32_t i) {
  return Guest_ReadU32(bone_set + 4) + static_cast<std::uint32_t>(i) * bones::kBoneSize;
}

}  // namespace qmr::test
