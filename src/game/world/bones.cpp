#include "game/world/bones.h"

GuestAddr Bones_Bone(GuestAddr bone_set, std::int64_t index) {
  if (bone_set == 0 || !Guest_InRange(bone_set, 8) || index < 0 || index >= Guest_ReadI32(bone_set + bones::kCount))
    return 0;
  const GuestAddr records = Guest_ReadU32(bone_set + bones::kRecords);
  const std::uint64_t at = std::uint64_t{records} + static_cast<std::uint64_t>(index) * bones::kBoneSize;
  if (records == 0 || at > 0xFFFFFFFFu || !Guest_InRange(static_cast<GuestAddr>(at), bones::kBoneSize)) return 0;
  return static_cast<GuestAddr>(at);
}

GuestAddr Bones_Position(GuestAddr bone_set, std::int64_t index) {
  const GuestAddr record = Bones_Bone(bone_set, index);
  return record != 0 ? record + bones::kPosition : 0;
}

GuestAddr Bones_OfStatus(GuestAddr status) {
  if (status == 0 || !Guest_InRange(status + bones::kStatusBones, 4)) return 0;
  return Guest_ReadU32(status + bones::kStatusBones);
}
