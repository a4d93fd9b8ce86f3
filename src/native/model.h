#pragma once
// The guest model objects over a guest copy of a model file: body, skin and
// map models, and the model file's type.
#include <cstdint>

#include "guest/memory.h"

inline constexpr GuestAddr kBodyModelVtable = 0x2EA8D0;
inline constexpr GuestAddr kSkinModelVtable = 0x2EA970;
inline constexpr GuestAddr kMapModelVtable = 0x2EA910;
inline constexpr GuestAddr kGuestMapModelListWord = 0x2EA924;  // guest pointer to a GList
inline constexpr std::uint32_t kMapModelSize = 28696;

// The fields every model object starts with.
namespace model {
inline constexpr std::uint32_t kData = 0;       // the model data: file + 16 after an "A2MF" header
inline constexpr std::uint32_t kFile = 4;
inline constexpr std::uint32_t kRelocated = 8;  // 0: not relocated
inline constexpr std::uint32_t kVtable = 12;
}  // namespace model

GuestAddr BodyModel_Ctor(GuestAddr object, GuestAddr file);
GuestAddr SkinModel_Ctor(GuestAddr object, GuestAddr file);
// Also appends the model to the map-model list when there is one.
GuestAddr MapModel_Ctor(GuestAddr object, GuestAddr file);

// -1 when the file does not begin with "A2MF", else its byte 4 (0 body,
// 1 skin, 3 map model).
std::int32_t ModelFile_GetType(GuestAddr file);
