#include "support/world_image.h"

#include "native/model.h"

namespace qmr::test {

void WriteGuestWords(GuestAddr at, std::initializer_list<std::uint32_t> words) {
  for (const std::uint32_t w : words) {
    Guest_WriteU32(at, w);
    at += 4;
  }
}

void WriteGuestFloats(GuestAddr at, std::initializer_list<float> values) {
  for (const float v : values) {
    Guest_WriteF32(at, v);
    at += 4;
  }
}

void WriteModelVtables() {
  using namespace model_fn;
  struct Table {
    GuestAddr vtable, dtor, textures, bind, relocate, bone_count, bones;
  };
  const Table tables[] = {
      {kModelVtable, kModelDtor, kModelReturnNull, kModelNothing, kModelMarkRelocated, kModelReturnNull,
       kModelReturnNull},
      {kBodyModelVtable, kBodyDtor, kBodyGetTextures, kBodyBindTextures, kBodyRelocate, kBodyGetBoneCount,
       kBodyGetBones},
      {kSkinModelVtable, kSkinDtor, kSkinGetTextures, kSkinBindTextures, kSkinRelocate, kSkinGetBoneCount,
       kSkinGetBones},
      {kMapModelVtable, kMapDtor, kMapGetTextures, kMapBindTextures, kMapRelocate, kModelReturnNull,
       kModelReturnNull},
  };
  for (const Table& t : tables) {
    Guest_WriteU32(t.vtable + 0x08, t.dtor);
    Guest_WriteU32(t.vtable + 0x0c, t.textures);
    Guest_WriteU32(t.vtable + 0x24, t.bind);
    Guest_WriteU32(t.vtable + 0x28, t.relocate);
    Guest_WriteU32(t.vtable + 0x2c, t.bone_count);
    Guest_WriteU32(t.vtable + 0x30, t.bones);
  }
  Guest_WriteU32(kMapModelInitWord, kMapInit);
  Guest_WriteU32(kMapModelTermWord, kMapTerm);
}

void WriteWorldConstants(const float at_2d1ab0[4], const float at_306900[4]) {
  WriteGuestFloats(0x2d1a80, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  for (int k = 0; k < 4; ++k) {
    Guest_WriteF32(0x2d1ab0 + 4 * k, at_2d1ab0 ? at_2d1ab0[k] : (k == 3 ? 1.0f : 0.0f));
    Guest_WriteF32(0x306900 + 4 * k, at_306900 ? at_306900[k] : (k == 3 ? 1.0f : 0.0f));
  }
}

}  // namespace qmr::test
