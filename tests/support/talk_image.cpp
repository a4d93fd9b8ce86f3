/*
 * Writes the guest data that speech widgets read: shape and widget vtables, the screen size, the
 * direction angles and the candidate direction lists. It also builds fake character statuses whose
 * point records carry head and chest positions. FakeChara allocates a status and calls
 * GiveTalkPoints, which hangs an 8-byte data block off status+184 with a 1504-byte point block
 * behind it. FreeFakeChara walks that same chain back, so it needs a status that went through
 * GiveTalkPoints.
 */
#include "support/talk_image.h"

#include <cstring>

#include "game/ui/balloon_shape.h"
#include "game/ui/speech_widget.h"
#include "game/ui/talk_registry.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "support/synthetic_image.h"

namespace qmr::test {

namespace {

// The list holds `first` and then 0..9 with `first` skipped, at most 11 words. With first = 2 this
// gives 2, 0, 1, 3, ..., 9, ten entries; a `first` outside 0..9 gives all eleven.
void WriteList(GuestAddr at, std::int32_t first) {
  Guest_WriteI32(at, first);
  GuestAddr k = 1;
  for (std::int32_t d = 0; d < 10 && k < 11; ++d)
    if (d != first) Guest_WriteI32(at + 4 * k++, d);
}

}  // namespace

void TalkImage_Write(std::int32_t first, std::int32_t left_first) {
  SyntheticImage_WriteVtable(balloon_shape::kPlainVtable, {0x18A800, 0x18A310, 0x18A1B0});
  SyntheticImage_WriteVtable(balloon_shape::kCloudVtable, {0x18BAB0, 0x18B5B0, 0x18B450});
  SyntheticImage_WriteVtable(widget::kBaseVtable, {0x188360, 0x188340, 0x188330, 0x188320});
  SyntheticImage_WriteVtable(widget::kBalloonVtable, {0x189E30, 0x189A70, 0x189A00, 0x1894E0});
  SyntheticImage_WriteVtable(widget::kRemarkVtable, {0x256770, 0x256D60, 0x256C10, 0x256C00});
  SyntheticImage_WriteVtable(widget::kPlacedVtable, {0x23A2E0, 0x23A260, 0x23A250, 0x23A210});
  SyntheticImage_WriteVtable(widget::kChoiceVtable, {0x191A30, 0x191830, 0x1917F0, 0x1914F0});
  SyntheticImage_WriteVtable(widget::kShopMessageVtable, {0x23A130, 0x239FE0, 0x239FD0, 0x239D60});
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);
  // Ten directions at 36-degree steps cover the full turn, so d = 5 is 180.
  for (GuestAddr d = 0; d < 10; ++d) {
    Guest_WriteF32(widget::kBalloonAngles + 4 * d, 36.0f * static_cast<float>(d));
    Guest_WriteF32(widget::kRemarkAngles + 4 * d, 36.0f * static_cast<float>(d));
  }
  // The right balloon list starts at +4 and the left one at +48.
  WriteList(widget::kBalloonLists + 4, first);
  WriteList(widget::kBalloonLists + 48, left_first);
  // Remark lists use entries 1..10.
  Guest_WriteI32(widget::kRemarkListRight, -1);
  Guest_WriteI32(widget::kRemarkListLeft, -1);
  WriteList(widget::kRemarkListRight + 4, first);
  WriteList(widget::kRemarkListLeft + 4, left_first);
}

void TalkImage_WriteStepVtables() {
  namespace tr = talk_registry;
  SyntheticImage_WriteVtable(tr::kSerifVtable, {0x20FA90, 0x20FA00});
  SyntheticImage_WriteVtable(tr::kTalkSelectVtable, {0x210730, 0x210600});
  SyntheticImage_WriteVtable(tr::kMotionVtable, {0x210B90, 0x210A90});
  SyntheticImage_WriteVtable(tr::kAiVtable, {0x222E10, 0x222DA0});
  SyntheticImage_WriteVtable(tr::kDirectionVtable, {0x275A70, 0x275900});
}

void GiveTalkPoints(GuestAddr status, float x, float y, float z) {
  const GuestAddr data = Guest_Addr(Guest_Alloc(8));
  const GuestAddr points = Guest_Addr(Guest_Alloc(1504));
  // Offset +60 takes the look height, and +184 points at the data block, whose word +4 points at
  // the point block.
  Guest_WriteF32(status + 60, 1.0f);
  Guest_WriteU32(status + 184, data);
  Guest_WriteU32(data + 4, points);
  // The head point (+1488) is raised by 1.5 and the chest point (+1168) by 1.0; the rest of the
  // point block stays unwritten.
  Guest_WriteF32(points + 1488, x);
  Guest_WriteF32(points + 1492, y + 1.5f);
  Guest_WriteF32(points + 1496, z);
  Guest_WriteF32(points + 1168, x);
  Guest_WriteF32(points + 1172, y + 1.0f);
  Guest_WriteF32(points + 1176, z);
}

GuestAddr FakeChara(std::int32_t id, float x, float y, float z) {
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  // The whole 224-byte status is zeroed before the id and the position at +128..+136 are set.
  std::memset(Guest_Ptr(status), 0, 224);
  Guest_WriteI32(status, id);
  Guest_WriteF32(status + 128, x);
  Guest_WriteF32(status + 132, y);
  Guest_WriteF32(status + 136, z);
  GiveTalkPoints(status, x, y, z);
  return status;
}

void FreeFakeChara(GuestAddr status) {
  const GuestAddr data = Guest_ReadU32(status + 184);
  // Freeing runs in reverse order of allocation (points, data, status), following the chain that
  // GiveTalkPoints set up.
  Guest_Free(Guest_Ptr(Guest_ReadU32(data + 4)));
  Guest_Free(Guest_Ptr(data));
  Guest_Free(Guest_Ptr(status));
}

}  // namespace qmr::test
