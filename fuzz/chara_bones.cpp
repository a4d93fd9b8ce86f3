// A character's body file from arbitrary bytes, read through the archive by
// the path the character file table gives it: the model and its bone table
// are read, the guest bone set is built from the table's parent links, and
// the character is drawn. The first byte's low bit makes the same bytes the
// head model too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "game/chara/chara.h"
#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "native/chara_model.h"

#include "archive_input.h"
#include "guest_input.h"
#include "texture_budget.h"
#include "support/actor_builders.h"

namespace {

constexpr std::int32_t kFile = 5;

GuestAddr Block(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// The character file table (asset 40): file 5 with the body and, for some
// inputs, the head.
const std::string& CharaFiles(bool head) {
  static const std::string files[2] = {
      qmr::test::CharaFilesAsset(2, {{kFile, "fuzz", {"", "chara/body.bin", ""}, {"", "", ""}, "", 0}}),
      qmr::test::CharaFilesAsset(2, {{kFile, "fuzz", {"", "chara/body.bin", ""}, {"", "chara/body.bin", ""}, "", 0}})};
  return files[head ? 1 : 0];
}

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A character of file 5 standing at (2, 1, 3), with its body made.
GuestAddr NewChara() {
  const GuestAddr c = Block(0x1f0);
  const GuestAddr status = Block(0xe0);
  const GuestAddr body = Block(0x1f0);
  if (c == 0 || status == 0 || body == 0) std::abort();
  Guest_WriteI32(c + chara::kFileId, kFile);
  Guest_WriteI32(c + chara::kActive, 1);
  for (GuestAddr k = 0; k < 3; ++k) Guest_WriteF32(c + chara::kGroundNow + 4 * k, 127.0f);
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 3, 1};
  std::memcpy(Guest_Ptr(CharaStatus{status}.matrix().addr()), m, sizeof m);
  std::memcpy(Guest_Ptr(CharaStatus{status}.position().addr()), m + 12, 12);
  Guest_WriteU32(c + chara::kStatus, status);
  Guest_WriteU32(c + chara::kBody, body);
  Chara_CreateBody(c);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  fuzz_input::SmallTextureBudget();
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool named = [] {
    fuzz_input::NameAsset(kAssetCharaFiles, "actor/40.bin", 0x3F0000);
    return true;
  }();
  (void)named;
  if (!fuzz_input::OpenArchive({{"Us/actor/40.bin", Bytes(CharaFiles((data[0] & 1) != 0))},
                                {"Us/chara/body.bin", std::span(data + 1, size - 1)}}))
    return 0;
  Guest_StartHeap();
  Guest_WriteU32(kActorTableWord, 0);
  CharaModels_ResetForTest();
  hal::gs::Renderer_BeginFrame();

  const GuestAddr c = NewChara();
  for (std::int32_t step = 0; step < 3; ++step) Chara_LoadModel(c, step);
  // The set built from the table: every parent link is a record of the set
  // or none.
  const GuestAddr set = Chara{c}.status()->bone_set().get().addr();
  if (set != 0) {
    const std::int32_t n = Guest_ReadI32(set);
    const GuestAddr bones = Guest_ReadU32(set + 4);
    for (std::int32_t i = 0; i < n; ++i) {
      const GuestAddr parent = Guest_ReadU32(bones + bones::kBoneSize * static_cast<GuestAddr>(i) + 0x80);
      if (parent != 0 && (parent < bones || parent >= bones + bones::kBoneSize * static_cast<GuestAddr>(n) ||
                          (parent - bones) % bones::kBoneSize != 0))
        std::abort();
    }
  }
  Chara_DrawModel(c, 0);
  Chara_ReleaseModel(c);
  Chara_DestroyBody(c);
  CharaModels_ResetForTest();
  Guest_WriteU32(kActorTableWord, 0);
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
  return 0;
}
