// The save files a player's folder or card brings, from the input: the host
// save file (Save_Load, then the save screen's description of the game it
// loaded), the card screens' message file as it is split into texts, and a
// card save slot whose fields the load screen shows (the slot list, the
// description of the slot and its details panel, where a byte picks a message
// and another a picture). The first byte picks which; for a slot, the second
// byte picks the slot and the rest overlays it, summed anew so that the
// screens take it for a good one, as they would a real card's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/archive.h"
#include "files/message_table.h"
#include "game/save/host_save.h"
#include "game/save/mc_screen.h"
#include "game/save/mode1_rows.h"
#include "game/save/save_image.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"
#include "scratch.h"

namespace {

constexpr std::uint32_t kScreenSize = 86400;  // the load screen's fields and more
constexpr GuestAddr kKept = 0x3F0000;         // below the heap: texts that outlive a run
constexpr std::int32_t kDescribed = 68;       // the text a description replaces

const std::string& MessagePath() {
  static const std::string path = fuzz_scratch::Dir() + "/" + Archive_MakeKey("mcard/message.dat");
  return path;
}
const std::string& SavePath() {
  static const std::string path = fuzz_scratch::Dir() + "/qmr.sav";
  return path;
}

// Card texts 0..89: each a template with every field the screens replace.
std::string MessageFile() {
  std::u16string all;
  for (int n = 0; n < 90; ++n) {
    all += n == kDescribed || n % 7 == 0 ? u"%s %p %d %n %%* %" : u"T";
    all.push_back(u'\0');
  }
  return std::string(reinterpret_cast<const char*>(all.data()), 2 * all.size());
}

void PutMessageFile(const std::uint8_t* bytes, std::size_t size) { fuzz_scratch::Write(MessagePath(), bytes, size); }

// The game's own texts the slot fields pick from, and the load screen's row
// table: 15 rows, then the end mark.
void SetUp() {
  fuzz_input::StartOnce(false);
  Archive_AddOverrideDir(fuzz_scratch::Dir());
  setenv("QMR_SAVE", SavePath().c_str(), 1);
  unsetenv("QMR_NEW_GAME");
  GuestAddr at = kKept;
  for (std::int32_t n : {30, 31, 32, 33, 34, 283, 284}) {
    const char16_t text[] = u"game";
    std::memcpy(Guest_Ptr(at), text, sizeof text);
    MessageTable_Get()->messages[n] = at;
    at += 16;
  }
  for (std::uint32_t i = 0; i < 15; ++i) {
    const GuestAddr entry = kMode1RowTable + i * kMode1RowTableEntry;
    std::memset(Guest_Ptr(entry), 0, kMode1RowTableEntry);
    Guest_WriteI32(entry + 8, static_cast<std::int32_t>(20 + i));
    Guest_WriteI32(entry + 16, 320);
    Guest_WriteI32(entry + 20, 224);
    Guest_WriteU32(entry + 24, 1);
  }
  Guest_WriteI32(kMode1RowTable + 15 * kMode1RowTableEntry, kMode1RowTableEnd);
}

// A card screen with its texts read and split.
GuestAddr NewScreen() {
  const GuestAddr screen = Guest_Addr(Guest_Alloc(kScreenSize));
  if (screen == 0) std::abort();
  std::memset(Guest_Ptr(screen), 0, kScreenSize);
  McScreen_Init(screen);
  for (int k = 0; k < 3 && Guest_ReadI32(screen + mc::kDriver) == mc::kDriverTexts; ++k) McScreen_Step(screen);
  return screen;
}

void Describe(GuestAddr screen, bool from_card) {
  for (std::int32_t slot = -1; slot <= 3; ++slot) {
    McScreen_DescribeSlot(screen, kDescribed, slot, from_card);
    volatile std::size_t n = McScreen_GetText(screen, kDescribed).size();
    (void)n;
  }
}

void HostSave(const std::uint8_t* bytes, std::size_t size) {
  fuzz_scratch::Write(SavePath(), bytes, size);
  const std::string texts = MessageFile();
  PutMessageFile(reinterpret_cast<const std::uint8_t*>(texts.data()), texts.size());
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  if (state == 0) std::abort();
  std::memset(Guest_Ptr(state), 0, kGameStateSize);
  Guest_WriteU32(kGuestGameStateWord, state);
  const GuestAddr screen = NewScreen();
  if (Save_Load() == 1) Describe(screen, false);
  McScreen_Release(screen);
  Guest_WriteU32(kGuestGameStateWord, 0);
}

void CardTexts(const std::uint8_t* bytes, std::size_t size) {
  PutMessageFile(bytes, size);
  const GuestAddr screen = NewScreen();
  for (std::int32_t n = -1; n < 100; ++n) {
    volatile std::size_t units = McScreen_GetText(screen, n).size();
    (void)units;
  }
  McScreen_SetMessage(screen, 5);
  Describe(screen, true);
  Mode1_BuildRows(screen);
  Mode1_ForgetHost(screen);
  McScreen_Release(screen);
}

void CardSlot(std::uint8_t pick, const std::uint8_t* bytes, std::size_t size) {
  const std::string texts = MessageFile();
  PutMessageFile(reinterpret_cast<const std::uint8_t*>(texts.data()), texts.size());
  const GuestAddr screen = NewScreen();
  auto* image = static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage));
  const std::uint32_t slot = pick % kSaveSlotCount;
  std::memcpy(image + SaveSlot_Offset(slot), bytes, size < kSaveSlotSize ? size : kSaveSlotSize);
  if ((pick & 0x80) == 0) SaveFile_UpdateSums(image);
  Describe(screen, true);
  Mode1_BuildRows(screen);
  for (std::int32_t k = -1; k <= 3; ++k) Mode1_ShowDetails(screen, k);
  Mode1_HideDetails(screen);
  Mode1_ForgetHost(screen);
  McScreen_Release(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  if (size < 2 || size > (1u << 20)) return 0;
  Guest_StartHeap();
  switch (data[0] % 3) {
    case 0:
      HostSave(data + 1, size - 1);
      break;
    case 1:
      CardTexts(data + 1, size - 1);
      break;
    default:
      CardSlot(data[1], data + 2, size - 2);
      break;
  }
  return 0;
}
