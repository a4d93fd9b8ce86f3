/*
 * Builds each fixture in layers. Guest memory comes first, then a headless renderer with an open
 * frame, a frame rate of 30 and a display word. Last come a zeroed game state and a window
 * manager, with both addresses published in guest words. TearDown undoes the screen layer before
 * the base fixture releases guest memory.
 */
#include "support/ui_screen.h"

#include <cstring>
#include <string>

#include "files/message_table.h"
#include "game/ui/window_manager.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "support/guest_text.h"

namespace qmr::test {

void UiFrameTest::SetUp() {
  GuestMemoryTest::SetUp();
  hal::gs::Renderer_StartHeadless();
  hal::gs::Renderer_BeginFrame();
  Guest_WriteU32(kGuestFrameRate, 30);
  Guest_WriteU32(kGuestDisplayWord, 0x1500);
}

void UiScreenTest::SetUp() {
  UiFrameTest::SetUp();
  state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
  // The allocation is cleared explicitly, so the game state starts all zero whatever the heap held
  // before.
  std::memset(Guest_Ptr(state_), 0, kGameStateSize);
  Guest_WriteU32(kGuestGameStateWord, state_);
  windows_ = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
  Guest_WriteU32(kGuestWindowManagerWord, windows_);
  // The message table is process-wide, so it is emptied at set-up and again at tear-down. This
  // keeps texts from one test out of the next.
  MessageTable_Get()->messages.clear();
}

void UiScreenTest::TearDown() {
  Window_CloseAll(windows_);
  MessageTable_Get()->messages.clear();
  UiFrameTest::TearDown();
}

void UiScreenTest::SetMessages(std::int32_t first, std::int32_t last) {
  // Writes nothing when first > last. For example, n = 12 becomes u"m12", its digits widened one
  // char at a time.
  for (std::int32_t n = first; n <= last; ++n) {
    std::u16string text = u"m";
    for (const char c : std::to_string(n)) text.push_back(static_cast<char16_t>(c));
    MessageTable_Get()->messages[n] = PutGuestText(Guest_Addr(Guest_Alloc(16)), text);
  }
}

}  // namespace qmr::test
