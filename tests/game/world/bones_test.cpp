/*
 * These tests check how bone lookups get a bone record's address: Bones_Bone and Bones_Position
 * give 0 unless the index is in range and the whole record lies in guest memory. Bones_OfStatus
 * reads a status's bone set word and gives 0 for a null status.
 */
#include "game/world/bones.h"

#include <gtest/gtest.h>

#include "guest/heap.h"
#include "support/effect_image.h"
#include "support/guest_memory.h"

namespace {

using qmr::test::MakeBoneSet;

class Bones : public qmr::test::GuestMemoryTest {};

TEST_F(Bones, ABoneIsFoundOnlyWhereTheSetHasItsWholeRecord) {
  const GuestAddr set = MakeBoneSet(4);
  const GuestAddr records = Guest_ReadU32(set + bones::kRecords);
  EXPECT_EQ(Bones_Bone(set, 0), records);
  EXPECT_EQ(Bones_Bone(set, 3), records + 3 * bones::kBoneSize);
  EXPECT_EQ(Bones_Position(set, 3), Bones_Bone(set, 3) + bones::kPosition);
  EXPECT_EQ(Guest_ReadF32(Bones_Position(set, 3) + 8), 9.0f);  // bone k at (k, 2k, 3k)
  // Three indices get refused: -1, the count itself (4), and 2^40, which is beyond 32 bits. Each
  // must give 0 from both lookups, so OR-ing the two results checks them together.
  for (const std::int64_t missing : {std::int64_t{-1}, std::int64_t{4}, std::int64_t{1} << 40})
    EXPECT_EQ(Bones_Bone(set, missing) | Bones_Position(set, missing), 0u) << missing;
  EXPECT_EQ(Bones_Bone(0, 0), 0u);

  // No records, records running past the end of guest memory, a set outside it.
  Guest_WriteU32(set + bones::kRecords, 0);
  EXPECT_EQ(Bones_Bone(set, 0), 0u);
  // Records are placed so that exactly two whole records end at kGuestMainEnd. Index 1 ends on the
  // boundary, and index 2 would run past it.
  Guest_WriteU32(set + bones::kRecords, kGuestMainEnd - 2 * bones::kBoneSize);
  EXPECT_NE(Bones_Bone(set, 1), 0u);
  EXPECT_EQ(Bones_Bone(set, 2), 0u);
  // The set's first word is made huge so that it cannot refuse index 1. Only the records lying
  // outside guest memory can then make the lookup fail.
  Guest_WriteI32(set, 1 << 30);
  Guest_WriteU32(set + bones::kRecords, 0xFFFFFF00u);
  EXPECT_EQ(Bones_Bone(set, 1), 0u);
  // A set starting 4 bytes below the end cannot hold its header, so even index 0 is refused.
  EXPECT_EQ(Bones_Bone(kGuestMainEnd - 4, 0), 0u);
}

TEST_F(Bones, AStatusGivesItsSetWhenThereIsOne) {
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  EXPECT_EQ(Bones_OfStatus(status), 0u);
  const GuestAddr set = MakeBoneSet(2);
  Guest_WriteU32(status + 0xB8, set);  // the status's bone set word
  EXPECT_EQ(Bones_OfStatus(status), set);
  EXPECT_EQ(Bones_OfStatus(0), 0u);
}

}  // namespace
