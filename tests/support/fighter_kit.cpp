/*
 * Builds bare characters in zeroed guest heap blocks and links them into the character list that
 * the targets pass reads through the line-test words. Start must run first: it allocates the list
 * and a stage, and publishes both addresses. SetGrid writes a grid through the stage's own-cell
 * word. Add allocates the character, status, body and holder blocks, cross-links them and appends
 * the character to the list's all-characters chain.
 */
#include "support/fighter_kit.h"

#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/targets.h"
#include "game/world/stage.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "native/world_hooks.h"

namespace qmr::test {

namespace {
// Returns 0 and clears nothing when the guest heap cannot give `size` bytes.
GuestAddr Zeroed(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  if (a != 0) std::memset(Guest_Ptr(a), 0, size);
  return a;
}
}  // namespace

void FighterKit::Start() {
  list = Zeroed(chara_list::kSize);
  GList_Init(list + chara_list::kAll);
  stage = Zeroed(kStageSize);
  // The stage's own-cell word points at a separate zeroed four-byte cell, so SetGrid can change
  // the grid later without touching the stage; the cell starts at 0, meaning no grid.
  Guest_WriteU32(stage + stage::kOwnCell, Zeroed(4));
  Guest_WriteU32(kGuestLineTestCharaList, list);
  Guest_WriteU32(kGuestLineTestStage, stage);
}

void FighterKit::SetGrid(GuestAddr grid) { Guest_WriteU32(Guest_ReadU32(stage + stage::kOwnCell), grid); }

GuestAddr FighterKit::Add(std::int32_t id, std::int16_t team, float x, float z, std::uint32_t target_flags,
                          std::uint32_t body_flags) {
  // The status block is a fixed 256 bytes; everything not written below stays zero, including the
  // position's y.
  const GuestAddr c = Zeroed(chara::kOtherSize), s = Zeroed(256), b = Zeroed(body::kSize), holder = Zeroed(16);
  Guest_WriteI32(c + chara::kId, id);
  Guest_WriteI32(c + chara::kActive, 1);
  Guest_WriteU32(c + chara::kStatus, s);
  Guest_WriteU32(c + chara::kHolder, holder);
  Guest_WriteU32(c + chara::kBody, b);
  Guest_WriteI32(s, id);
  Guest_WriteI16(s + targets::kTeam, team);
  Guest_WriteF32(s + chara::kStatusPosition, x);
  Guest_WriteF32(s + chara::kStatusPosition + 8, z);
  // The status holds pointers to body words +8 and +16 rather than the flags themselves, so the
  // targets pass reads the flags written just below through them.
  Guest_WriteU32(s + targets::kBodyFlagsRef, b + 8);
  Guest_WriteU32(s + targets::kTargetRef, b + 16);
  Guest_WriteU32(b + 8, body_flags);
  Guest_WriteU32(b + 16, target_flags);
  // Appended at the list's end, so list order is the order of Add calls.
  GList_Insert(list + chara_list::kAll, GList_End(list + chara_list::kAll), c);
  return s;
}

}  // namespace qmr::test
