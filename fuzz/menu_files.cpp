// The pause menu's and the sword cards' files from the input: the header of
// a pack (assets 76 and 77), the card parameters of the swords data with the
// glow animation they drive, and the sword picture list (asset 78). The
// first byte picks which; the bytes after it are placed flush against the
// end of main memory, so a read past them would fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/param_file.h"
#include "game/ui/menu_resources.h"
#include "game/ui/sword_card.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/recording.h"

#include "guest_input.h"

namespace {

void Pack(GuestAddr bytes, std::uint32_t size) {
  for (GuestAddr field : {16u, 24u}) {
    GuestAddr at = 0;
    std::uint32_t n = 0;
    if (!Pack_Part(bytes, size, field, &at, &n)) continue;
    volatile std::uint8_t sum = 0;
    for (std::uint32_t k = 0; k < n; ++k) sum = static_cast<std::uint8_t>(sum + Guest_ReadU8(at + k));
  }
}

void Card(GuestAddr bytes, std::uint32_t size) {
  const GuestAddr file = Guest_Addr(Guest_Alloc(kParamFileSize));
  Guest_WriteU32(file + param_file::kResult, bytes);
  Guest_WriteU32(file + param_file::kResultSize, size);
  Guest_WriteU32(kGuestSwordsParamsWord, file);
  const GuestAddr layout = Guest_Addr(Guest_Alloc(card_layout::kSize));
  CardLayout_Read(layout);
  const GuestAddr card = Card_New(layout, 0, card::kVtableWord);
  Card_StartAnimation(card);
  for (int k = 0; k < 300; ++k) Card_Step(card);
  Card_Delete(card);
  CardLayout_Free(layout);
}

void Pictures(GuestAddr bytes, std::uint32_t size) {
  const GuestAddr list = Guest_Addr(Guest_Alloc(8));
  SwordPictures_Read(list, bytes, size);
  const GuestAddr entries = Guest_ReadU32(list);
  for (std::uint32_t k = 0; entries != 0 && k < Guest_ReadU32(list + 4); ++k) {
    const GuestAddr path = Guest_ReadU32(entries + kSwordPictureEntrySize * k + 4);
    if (std::strlen(static_cast<const char*>(Guest_Ptr(path))) > 255) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  const auto input = fuzz_input::PlaceAtEnd(data, size, 1);
  if (!input) return 0;
  const GuestAddr bytes = input->at;
  const std::uint32_t length = input->size;

  Guest_StartHeap();
  Guest_WriteU32(kGuestFrameRate, 30);
  switch (data[0] % 3) {
    case 0:
      Pack(bytes, length);
      break;
    case 1:
      Card(bytes, length);
      break;
    default:
      Pictures(bytes, length);
      break;
  }
  Card_ClearAllGlows();
  return 0;
}
