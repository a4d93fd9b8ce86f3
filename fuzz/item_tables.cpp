// The item database's, the technique tables' and the smith's parsers over
// arbitrary bytes: the first byte picks asset 62, a technique file, the
// technique file list (asset 61) or the appraisal table (asset 114); the rest
// is the input, in a buffer of exactly its size. Each parse is followed by
// the lookups and rules over what it built.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/chara/forge.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "guest/heap.h"
#include "hal/spu2/sound.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  Tech_Forget();
  // The notices' sounds are not played (and without a HUD no text shows).
  static const SoundCalls quiet = [] {
    SoundCalls c = Sound_BuiltCalls();
    c.play_se = [](std::int32_t, GuestAddr, std::int32_t) {};
    return c;
  }();
  Sound_SetCalls(&quiet);
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const GuestAddr record = Guest_Addr(Guest_Alloc(256));
  switch (data[0] % 4) {
    case 0: {
      const GuestAddr db = ItemDb_Build(bytes.data(), bytes.size());
      if (db == 0) std::abort();
      for (std::int32_t n = -1; n < 4; ++n) {
        ItemDb_GetSword(db, n, record);
        ItemDb_GetSwordAllTechniques(db, n, record);
        ItemDb_SpreadSword(db, record);
        ItemDb_LearnRandomTechnique(db, record, 3);
        ItemDb_LearnSecretTechnique(db, record, 0);
        ItemDb_GetSwordModel(db, n, 1);
        ItemDb_GetSwordModel(db, Guest_ReadI32(record + sword::kModelId), 0);
        ItemDb_GetAttackTable(db, n);
      }
      ItemDb_Free(db);
      break;
    }
    case 1: {
      TechTable* table = Tech_GetTable(0, 4);
      Tech_ParseInto(*table, bytes.data(), bytes.size());
      for (std::int32_t n = 0; n < 64; ++n) Guest_WriteU8(record + sword::kTechFlags + static_cast<GuestAddr>(n), static_cast<std::uint8_t>(n % 3));
      for (const auto& [number, r] : table->techniques) {
        Tech_BuildText(0, record, 4, number, -1);
        Tech_BuildText(0, record, 4, number, r.l);
        Tech_ShowLearnNotice(0, record, 4, number, r.l);
      }
      Tech_ReleaseAll(0);
      break;
    }
    case 2:
      Tech_ParseFileList(bytes.data(), bytes.size());
      break;
    default:
      Forge_ParseAppraisal(bytes.data(), bytes.size());
      break;
  }
  Tech_Forget();
  Sound_SetCalls(nullptr);
  return 0;
}
