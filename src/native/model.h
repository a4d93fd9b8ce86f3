#pragma once
// The game's model objects over a guest copy of a model file: Model and its
// kinds BodyModel, SkinModel and MapModel. Their methods are registered under
// the game's guest code addresses; relocation turns the file's offsets into
// guest pointers in place, texture binding writes the GS texture word over
// every texture reference.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr GuestAddr kModelVtable = 0x2EA940;
inline constexpr GuestAddr kBodyModelVtable = 0x2EA8D0;
inline constexpr GuestAddr kSkinModelVtable = 0x2EA970;
inline constexpr GuestAddr kMapModelVtable = 0x2EA910;
inline constexpr GuestAddr kMapModelInitWord = 0x2EA924;  // MapModel vtable slot +0x14
inline constexpr GuestAddr kMapModelTermWord = 0x2EA928;  // slot +0x18
inline constexpr std::uint32_t kModelSize = 16;
inline constexpr std::uint32_t kMapModelSize = 28696;

// The fields every model object starts with.
namespace model {
inline constexpr std::uint32_t kData = 0;       // the model data: file + 16 after an "A2MF" header
inline constexpr std::uint32_t kFile = 4;
inline constexpr std::uint32_t kRelocated = 8;  // u8, 0: not relocated
inline constexpr std::uint32_t kVtable = 12;
inline constexpr std::uint32_t kMapWord10 = 0x10;     // MapModel: cleared by MapModel_Init
inline constexpr std::uint32_t kMapBlock = 0x7014;    // MapModel: guest block freed by MapModel_Term
}  // namespace model

// A model file copied into guest memory: a 16-byte "A2MF" header (byte +7
// its relocated flag) before the data, or untagged data alone.
struct ModelFileImage;
// A model file's data area: the bones, textures and meshes its kind lays out.
struct ModelDataArea;
// The guest heap block a MapModel's Term frees.
struct MapModelBlock;

// A model object (16 bytes; a MapModel 28696).
struct ModelObject : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kModelSize;
  // The guest addresses of the model data (inside the file) and of the file.
  GuestPtrField<ModelDataArea> data() const { return PtrAt<ModelDataArea>(model::kData); }
  GuestPtrField<ModelFileImage> file() const { return PtrAt<ModelFileImage>(model::kFile); }
  // 0 until relocated.
  GuestField<std::uint8_t> relocated() const { return At<std::uint8_t>(model::kRelocated); }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(model::kVtable); }
  // MapModel only: a word the init clears, and the guest heap block its
  // Term frees.
  GuestField<std::uint32_t> map_word10() const { return At<std::uint32_t>(model::kMapWord10); }
  GuestPtrField<MapModelBlock> map_block() const { return PtrAt<MapModelBlock>(model::kMapBlock); }
};

// Guest code addresses of the registered methods (also what a test's vtables hold).
namespace model_fn {
inline constexpr GuestAddr kModelDtor = 0x132990, kModelReturnNull = 0x132870, kModelNothing = 0x132980,
                           kModelMarkRelocated = 0x132910;
inline constexpr GuestAddr kBodyDtor = 0x12ce90, kBodyGetTextures = 0x12cf10, kBodyGet10 = 0x12cf30,
                           kBodyGetBoneCount = 0x12cef0, kBodyGetBones = 0x12cf00, kBodySetTextures = 0x12cf20,
                           kBodyUpload = 0x12d3c0, kBodyRelocate = 0x12cf40, kBodyBindTextures = 0x12d1d0;
inline constexpr GuestAddr kSkinDtor = 0x1332e0, kSkinGetTextures = 0x133370, kSkinGet0C = 0x133380,
                           kSkinGetBoneCount = 0x133350, kSkinGetBones = 0x133360, kSkinRelocate = 0x133390,
                           kSkinBindTextures = 0x1335f0;
inline constexpr GuestAddr kMapInit = 0x1327d0, kMapTerm = 0x132790, kMapDtor = 0x131e60,
                           kMapGetTextures = 0x131ee0, kMapUpload = 0x132760, kMapRelocate = 0x1324e0,
                           kMapBindTextures = 0x132600;
}  // namespace model_fn

// Host-side constructors (the model check calls them).
GuestAddr Model_Ctor(GuestAddr object, GuestAddr file);
GuestAddr BodyModel_Ctor(GuestAddr object, GuestAddr file);
GuestAddr SkinModel_Ctor(GuestAddr object, GuestAddr file);
// Also calls MapModel_Init through the word at 0x2ea924 (vtable slot +0x14).
GuestAddr MapModel_Ctor(GuestAddr object, GuestAddr file);

// -1 when the data does not begin with "A2MF", else its byte 4 (0 body,
// 1 skin, 3 map model).
std::int32_t ModelFile_GetType(GuestAddr file);

// Whether relocating and binding the file (a copy of `size` bytes at `file`)
// would read and write only inside it. When not, and `reason` is given, it
// names the first layout part found outside: "bones outside the file",
// "textures outside the file" or "mesh outside the file" (meshes, part sets,
// cells). Files of other types, and files relocated already, fit.
bool ModelFile_RelocationFits(GuestAddr file, std::uint32_t size, const char** reason = nullptr);

// The registered methods.
GuestAddr Model_Dtor(GuestAddr object, std::int32_t flag);
GuestAddr Model_ReturnNull(GuestAddr object);
void Model_Nothing(GuestAddr object);
GuestAddr Model_MarkRelocated(GuestAddr object);
GuestAddr BodyModel_Dtor(GuestAddr object, std::int32_t flag);
GuestAddr BodyModel_GetTextures(GuestAddr object);
GuestAddr BodyModel_Get10(GuestAddr object);
std::int32_t BodyModel_GetBoneCount(GuestAddr object);
GuestAddr BodyModel_GetBones(GuestAddr object);
GuestAddr BodyModel_SetTextures(GuestAddr object, GuestAddr value);
std::int32_t BodyModel_Upload(GuestAddr object, GuestAddr argument);
std::int32_t BodyModel_Relocate(GuestAddr object);
std::int32_t BodyModel_BindTextures(GuestAddr object);
GuestAddr SkinModel_Dtor(GuestAddr object, std::int32_t flag);
GuestAddr SkinModel_GetTextures(GuestAddr object);
GuestAddr SkinModel_Get0C(GuestAddr object);
std::int32_t SkinModel_GetBoneCount(GuestAddr object);
GuestAddr SkinModel_GetBones(GuestAddr object);
std::int32_t SkinModel_Relocate(GuestAddr object);
std::int32_t SkinModel_BindTextures(GuestAddr object);
void MapModel_Init(GuestAddr object);
GuestAddr MapModel_Term(GuestAddr object);
GuestAddr MapModel_Dtor(GuestAddr object, std::int32_t flag);
GuestAddr MapModel_GetTextures(GuestAddr object);
std::int32_t MapModel_Upload(GuestAddr object, GuestAddr argument);
std::int32_t MapModel_Relocate(GuestAddr object);
std::int32_t MapModel_BindTextures(GuestAddr object);
