/*
 * Finds a bone's record or world position in a bone set, and a character's bone set, giving 0 for
 * any address or index out of reach.
 */
#include "game/world/bones.h"

#include "game/world/chara_status.h"

GuestAddr Bones_Bone(GuestAddr bone_set, std::int64_t index) {
  const BoneSet set{bone_set};
  if (bone_set == 0 || !Guest_InRange(bone_set, BoneSet::kSize) || index < 0 || index >= set.count()) return 0;
  const GuestAddr records = set.bones().get().addr();
  // Computed in 64 bits so the offset cannot wrap; records 0x1000, index 3 gives 0x11E0.
  const std::uint64_t at = std::uint64_t{records} + static_cast<std::uint64_t>(index) * BoneRecord::kSize;
  if (records == 0 || at > 0xFFFFFFFFu || !GuestPtr<BoneRecord>(static_cast<GuestAddr>(at)).Reachable()) return 0;
  return static_cast<GuestAddr>(at);
}

GuestAddr Bones_Position(GuestAddr bone_set, std::int64_t index) {
  const GuestAddr record = Bones_Bone(bone_set, index);
  return record != 0 ? BoneRecord{record}.position().addr() : 0;
}

GuestAddr Bones_OfStatus(GuestAddr status) {
  // The pointer word itself is range-checked before it is read.
  if (status == 0 || !Guest_InRange(CharaStatus{status}.bone_set().addr(), 4)) return 0;
  return CharaStatus{status}.bone_set().get().addr();
}
