#pragma once
// A skeleton's bone set as the world, the characters and the scripts read it:
// an i32 count and the address of that many bone records, each opening with
// the bone's world matrix (its position the last row).
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace bones {
inline constexpr std::uint32_t kCount = 0x0;       // i32
inline constexpr std::uint32_t kRecords = 0x4;     // u32
inline constexpr std::uint32_t kBoneSize = 0xA0;   // one record
inline constexpr std::uint32_t kWorld = 0x0;       // 4 x 4 f32
inline constexpr std::uint32_t kPosition = 0x30;   // the world matrix's last row
inline constexpr std::uint32_t kLocal = 0x40;      // 4 x 4 f32, on the parent
inline constexpr std::uint32_t kParent = 0x80;     // u32
inline constexpr std::uint32_t kFlags = 0x84;      // u32
inline constexpr std::uint32_t kHeightScale = 0x88;
inline constexpr std::uint32_t kLength = 0x8C;
inline constexpr std::uint32_t kQuat = 0x90;       // 4 x f32
}  // namespace bones

// One 160-byte bone record of a bone set.
struct BoneRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = bones::kBoneSize;
  // The bone's matrix in the world (rows of four) and on its parent.
  GuestArray<float, 16> world() const { return ArrayAt<float, 16>(bones::kWorld); }
  GuestArray<float, 16> local() const { return ArrayAt<float, 16>(bones::kLocal); }
  // The local matrix's last row: where the bone sits on its parent.
  GuestArray<float, 4> local_position() const { return ArrayAt<float, 4>(bones::kLocal + 0x30); }
  // The world matrix's last row: where the bone is.
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(bones::kPosition); }
  // The parent bone in the same set, 0 for a root.
  GuestPtrField<BoneRecord> parent() const { return PtrAt<BoneRecord>(bones::kParent); }
  // motion::kBoneWorldSet, kBoneSwing, kBoneHanging.
  GuestField<std::uint32_t> flags() const { return At<std::uint32_t>(bones::kFlags); }
  GuestField<float> height_scale() const { return At<float>(bones::kHeightScale); }
  GuestField<float> length() const { return At<float>(bones::kLength); }
  GuestArray<float, 4> quat() const { return ArrayAt<float, 4>(bones::kQuat); }
};

// The bone set: the count and the address of the first 160-byte bone record.
struct BoneSet : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(bones::kCount); }
  GuestPtrField<BoneRecord> bones() const { return PtrAt<BoneRecord>(bones::kRecords); }
};

// Bone `index`'s record (its world matrix first) in a bone set; 0 when there
// is no set, the set has no such bone or the record lies outside guest memory.
GuestAddr Bones_Bone(GuestAddr bone_set, std::int64_t index);
// Its world position (the matrix's last row), 0 where Bones_Bone gives 0.
GuestAddr Bones_Position(GuestAddr bone_set, std::int64_t index);

// The bone set of a character's status, 0 when there is none.
GuestAddr Bones_OfStatus(GuestAddr status);
