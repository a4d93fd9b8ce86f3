/*
 * Provides the card screens' entry points in a minimal form. Each Init logs once that its screen
 * is not built and puts one shared vtable into the block, whose single slot only ends destruction.
 * The updates finish at once by returning 0; the load screen writes outcome 0, which backs out to
 * the title, and the save screen writes result 0.
 */
#include "game/save/memory_card.h"

#include "game/flow/stub_log.h"
#include "guest/call.h"
#include "guest/heap.h"

namespace {

// Null is returned as 0 without ending any destruction; otherwise `flag` goes to Guest_EndDestroy.
GuestAddr ScreenDestroy(GuestAddr screen, std::int32_t flag) {
  if (screen == 0) return 0;
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(screen), flag));
}

// The stand-in screens share one vtable whose destructor only frees.
GuestAddr StandInScreen(GuestAddr block) {
  // Built on the first non-null block and kept for every later one, so all these screens share a
  // single vtable.
  static GuestAddr vtable = 0;
  if (block == 0) return 0;
  if (vtable == 0) vtable = Guest_MakeVtable({GuestFn(&ScreenDestroy)});
  Guest_WriteU32(block, vtable);
  return block;
}

}  // namespace

void McScreen_RegisterAll() { Stub_LogOnce("McScreen_RegisterAll: the memory-card screens are not built"); }

void McScreen_DrawMessage(GuestAddr) {}

GuestAddr Mode0_Init(GuestAddr block) {
  Stub_LogOnce("Mode0_Init: the memory-card check is not built");
  return StandInScreen(block);
}

void Mode0_Reset(GuestAddr) {}

std::int32_t Mode0_Update(GuestAddr) { return 0; }

GuestAddr Mode1_Init(GuestAddr block) {
  Stub_LogOnce("Mode1_Init: the memory-card load screen is not built");
  return StandInScreen(block);
}

void Mode1_Start(GuestAddr) {}

std::int32_t Mode1_Update(GuestAddr screen) {
  if (screen != 0) Guest_WriteU8(screen + kMode1LoadedByte, 0);
  return 0;
}

void Mode1_Draw(GuestAddr) {}

GuestAddr SaveScreen_Init(GuestAddr memory, std::int32_t) {
  Stub_LogOnce("SaveScreen_Init: the save screen is not built");
  return StandInScreen(memory);
}

void SaveScreen_Reset(GuestAddr) {}

std::int32_t SaveScreen_Update(GuestAddr screen) {
  if (screen != 0) Guest_WriteI32(screen + kSaveScreenResult, 0);
  return 0;
}
