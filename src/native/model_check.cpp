#include "native/model_check.h"

#include <cstring>

#include "guest/call.h"
#include "game/world/bones.h"
#include "guest/heap.h"
#include "native/model.h"

namespace {

// The model methods, by their byte offset in the vtable at object +12.
namespace slot {
inline constexpr std::uint32_t kDtor = 8, kTextures = 12, kBind = 36, kRelocate = 40, kBoneCount = 44,
                               kBones = 48;
}  // namespace slot

// The guest copy of the file: [lo, lo + size).
struct Copy {
  std::uint64_t lo, size;
  bool Holds(std::uint64_t at, std::uint64_t n = 1) const { return at >= lo && at - lo <= size && n <= size - (at - lo); }
};

std::int32_t CallWord(GuestAddr object, std::uint32_t offset) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(object), model::kVtable, offset, object);
}

// Every bone and every mesh the object reports, with the word each mesh
// points on to (+8 skin, +12 body), inside the copy; "" when so.
const char* CheckBonesAndMeshes(GuestAddr object, const Copy& copy, bool body) {
  const std::int32_t n = static_cast<std::int16_t>(CallWord(object, slot::kBoneCount));
  const std::uint64_t bones = static_cast<GuestAddr>(CallWord(object, slot::kBones));
  if (n < 1 || !copy.Holds(bones, std::uint64_t{BoneRecord::kSize} * static_cast<std::uint64_t>(n))) return "bones outside the file";

  const std::uint64_t data = ModelObject{object}.data().get().addr();
  const std::uint64_t table = data + (body ? 28 : 24);
  if (!copy.Holds(data + 4, body ? 8 : 4)) return "mesh outside the file";
  std::int32_t count = Guest_ReadI16(static_cast<GuestAddr>(data + 4)) + Guest_ReadI16(static_cast<GuestAddr>(data + 6));
  if (body) count += Guest_ReadI16(static_cast<GuestAddr>(data + 8)) + Guest_ReadI16(static_cast<GuestAddr>(data + 10));
  const std::uint32_t inner = body ? 12 : 8;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = table + 4ull * static_cast<std::uint32_t>(i);
    if (!copy.Holds(entry, 4)) return "mesh outside the file";
    const std::uint64_t mesh = Guest_ReadU32(static_cast<GuestAddr>(entry));
    if (!copy.Holds(mesh) || !copy.Holds(mesh + inner, 4)) return "mesh outside the file";
    if (!copy.Holds(Guest_ReadU32(static_cast<GuestAddr>(mesh + inner)))) return "mesh outside the file";
  }
  return "";
}

// Steps 4 to 6 on a constructed object; "" when it passes.
const char* CheckObject(GuestAddr object, const Copy& copy, std::int32_t type) {
  // Relocation adds bases at offsets the file gives: a file whose offsets
  // leave it is refused before anything is written.
  const char* outside = nullptr;
  if (!ModelFile_RelocationFits(static_cast<GuestAddr>(copy.lo), static_cast<std::uint32_t>(copy.size), &outside))
    return outside;
  if (CallWord(object, slot::kRelocate) == 0) return "relocate refused";
  if (CallWord(object, slot::kRelocate) != 0) return "relocated twice";

  const std::uint64_t textures = static_cast<GuestAddr>(CallWord(object, slot::kTextures));
  if (textures != 0) {
    if (!copy.Holds(textures)) return "textures outside the file";
    CallWord(object, slot::kBind);
  }
  if (type == 0 || type == 1) return CheckBonesAndMeshes(object, copy, type == 0);
  return "";
}

}  // namespace

void Model_Relocate(std::string& text, std::span<const std::uint8_t> file) {
  text.clear();
  if (file.size() <= 63) {
    text = "file too small";
    return;
  }
  void* copy_block = file.size() <= 0xFFFFFFFFu - 16 ? Guest_Alloc(static_cast<std::uint32_t>(file.size() + 16)) : nullptr;
  if (copy_block == nullptr) {
    text = "out of guest memory";
    return;
  }
  std::memcpy(copy_block, file.data(), file.size());
  const GuestAddr copy = Guest_Addr(copy_block);

  const std::int32_t type = ModelFile_GetType(copy);
  void* object_block = Guest_Alloc(type == 3 ? kMapModelSize : kModelSize);
  if (object_block == nullptr) {
    text = "out of guest memory";
  } else if (type != 0 && type != 1 && type != 3) {
    text = "unknown type";  // the object stays unconstructed: nothing to call
  } else {
    const GuestAddr object = Guest_Addr(object_block);
    if (type == 3) MapModel_Ctor(object, copy);
    else if (type == 0) BodyModel_Ctor(object, copy);
    else SkinModel_Ctor(object, copy);
    text = CheckObject(object, Copy{copy, file.size()}, type);
    GuestVirtualCall<GuestAddr(GuestAddr, std::int32_t)>(object_block, model::kVtable, slot::kDtor, object, 0);
  }
  Guest_Free(object_block);
  Guest_Free(copy_block);
}
