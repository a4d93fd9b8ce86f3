#include <gtest/gtest.h>

#include <cstring>

#include "guest/containers.h"
#include "guest/heap.h"
#include "native/model.h"
#include "support/guest_memory.h"

namespace {

class ModelTest : public qmr::test::GuestMemoryTest {};

TEST_F(ModelTest, FileTypeAndConstructorsFollowTheHeader) {
  const GuestAddr file = Guest_Addr(Guest_Alloc(64));
  EXPECT_EQ(ModelFile_GetType(file), -1);
  EXPECT_EQ(ModelFile_GetType(0), -1);
  const GuestAddr object = Guest_Addr(Guest_Alloc(kMapModelSize));

  BodyModel_Ctor(object, file);  // no header: the data is the file itself
  EXPECT_EQ(Guest_ReadU32(object + model::kData), file);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kBodyModelVtable);

  std::memcpy(Guest_Ptr(file), "A2MF\x01", 5);
  EXPECT_EQ(ModelFile_GetType(file), 1);
  Guest_WriteU32(object + model::kRelocated, 1);
  SkinModel_Ctor(object, file);
  EXPECT_EQ(Guest_ReadU32(object + model::kData), file + 16);
  EXPECT_EQ(Guest_ReadU32(object + model::kFile), file);
  EXPECT_EQ(Guest_ReadU32(object + model::kRelocated), 0u);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kSkinModelVtable);

  // Without a list nothing is appended; with one the model joins it.
  MapModel_Ctor(object, file);
  EXPECT_EQ(Guest_ReadU32(object + model::kVtable), kMapModelVtable);
  const GuestAddr list = Guest_Addr(Guest_Alloc(16));
  GList_Init(list);
  Guest_WriteU32(kGuestMapModelListWord, list);
  MapModel_Ctor(object, file);
  ASSERT_NE(GList_First(list), GList_End(list));
  EXPECT_EQ(GList_NodeValue(GList_First(list)), object);
  GList_Clear(list);
  for (GuestAddr a : {list, object, file}) Guest_Free(Guest_Ptr(a));
}

}  // namespace
