#include "native/model.h"

#include <cstring>

#include "guest/containers.h"

namespace {

bool HasHeader(GuestAddr file) {
  return file != 0 && std::memcmp(Guest_Ptr(file), "A2MF", 4) == 0;
}

GuestAddr Construct(GuestAddr object, GuestAddr file, GuestAddr vtable) {
  Guest_WriteU32(object + model::kData, HasHeader(file) ? file + 16 : file);
  Guest_WriteU32(object + model::kFile, file);
  Guest_WriteU32(object + model::kRelocated, 0);
  Guest_WriteU32(object + model::kVtable, vtable);
  return object;
}

}  // namespace

GuestAddr BodyModel_Ctor(GuestAddr object, GuestAddr file) { return Construct(object, file, kBodyModelVtable); }

GuestAddr SkinModel_Ctor(GuestAddr object, GuestAddr file) { return Construct(object, file, kSkinModelVtable); }

GuestAddr MapModel_Ctor(GuestAddr object, GuestAddr file) {
  Construct(object, file, kMapModelVtable);
  if (const GuestAddr list = Guest_ReadU32(kGuestMapModelListWord)) GList_Insert(list, GList_End(list), object);
  return object;
}

std::int32_t ModelFile_GetType(GuestAddr file) {
  return HasHeader(file) ? Guest_ReadU8(file + 4) : -1;
}
