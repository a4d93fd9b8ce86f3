// A sword model pack from arbitrary bytes, read through the archive by the
// name the item database gives it: the pack's entries are walked and their
// models read, then a sword whose held and placed parts are ids 0 to 5 is
// drawn and asked for its part matrices.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "game/chara/item_db.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "native/object_model.h"

#include "archive_input.h"
#include "guest_input.h"
#include "texture_budget.h"

namespace {

GuestAddr Block(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

GuestAddr Text(const char* s) {
  const auto n = static_cast<std::uint32_t>(std::strlen(s) + 1);
  const GuestAddr at = Block(n);
  if (at != 0) std::memcpy(Guest_Ptr(at), s, n);
  return at;
}

// An item database of one pack ("sword/pack.bin") and one sword model whose
// held parts are ids 0..5 and placed parts ids 0..3; no textures.
GuestAddr ItemDatabase() {
  const GuestAddr db = Block(0x100);
  const GuestAddr names = Block(4);
  const GuestAddr entries = Block(item_db::kModelEntrySize);
  Guest_WriteU32(names, Text("sword/pack.bin"));
  Guest_WriteU32(db + item_db::kPacks, names);
  Guest_WriteI32(db + item_db::kPackCount, 1);
  Guest_WriteU32(db + item_db::kModelEntries, entries);
  Guest_WriteI32(entries + 0, 0);  // texture index: none listed
  Guest_WriteI32(entries + 4, 0);  // pack 0
  for (GuestAddr k = 0; k < 6; ++k) Guest_WriteI16(entries + 0x0c + 2 * k, static_cast<std::int16_t>(k));
  for (GuestAddr k = 0; k < 4; ++k) Guest_WriteI16(entries + 0x24 + 2 * k, static_cast<std::int16_t>(k));
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  fuzz_input::SmallTextureBudget();
  if (size > (1u << 20)) return 0;
  if (!fuzz_input::OpenArchive({{"Us/sword/pack.bin", std::span(data, size)}})) return 0;
  Guest_StartHeap();
  ObjectModels_ResetForTest();
  hal::gs::Renderer_BeginFrame();
  const GuestAddr db = ItemDatabase();
  Guest_WriteU32(kItemDbWord, db);
  for (std::int32_t part = -1; part < 8; ++part) Sword_LoadModelPack(db, 0, part);

  const GuestAddr sword = Block(4);
  const GuestAddr matrix = Block(64);
  const GuestAddr out = Block(64);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 1, -2, 1};
  std::memcpy(Guest_Ptr(matrix), identity, sizeof identity);
  for (std::int32_t part = 0; part < 6; ++part) {
    Sword_DrawHeld(sword, part, matrix);
    Sword_DrawAt(sword, part, matrix, part & 1);
    Sword_GetPartMatrix(sword, part, matrix, out);
  }
  Guest_WriteU32(kItemDbWord, 0);
  ObjectModels_ResetForTest();
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
  return 0;
}
