/*
 * Builds scenes by id and provides the shared scene base. Scene_CreateById allocates the size
 * given in the factory table on the host heap and hands the block to that id's guest constructor.
 * Scene_Ctor writes the base vtable and copies the game's global record words into the scene, so a
 * derived constructor has to run it before installing its own vtable at the same offset.
 * Scene_SoftResetHeld keeps its frame count inside the scene and counts one frame per call. The
 * call helpers dispatch through the vtable word at offset 44.
 */
#include "game/flow/scene.h"

#include "game/flow/options.h"
#include "game/flow/render_effect.h"
#include "game/ui/hud.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "game/ui/font.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

// Indexed by scene id 0..29. For example, entry 25 is 64 bytes with vtable 0x2ED5E0, matching
// results_scene::kSize and kGuestVtable, and entry 27's vtable 0x2ED920 is kStaffRollSceneVtable.
const SceneFactoryEntry SceneFactory[kSceneCount] = {
    {52, 0x1DB8B0, 0x2EBA10},  {112, 0x27DB30, 0x2ECED0}, {72, 0x2802B0, 0x2ECF40},  {80, 0x1DAEB0, 0x2EB9D0},
    {84, 0x1DFC00, 0x2EBAC0},  {48, 0x1DA560, 0x2EB9B0},  {60, 0x1DF780, 0x2EBA80},  {56, 0x1DB760, 0x2EB9F0},
    {348, 0x27D230, 0x2ECEB0}, {52, 0x27DE80, 0x2ECEF0},  {768, 0x1DBFA0, 0x2EBA30}, {84, 0x1D94C0, 0x2EB970},
    {64, 0x1DA400, 0x2EB990},  {52, 0x1DF980, 0x2EBAA0},  {240, 0x2B2230, 0x2ED710}, {72, 0x27F200, 0x2ECF10},
    {72, 0x1E03F0, 0x2EBAE0},  {60, 0x1D8A70, 0x2EB950},  {64, 0x227AF0, 0x2EC5F0},  {88, 0x2815F0, 0x2ECF60},
    {332, 0x239430, 0x2EC6B0}, {80, 0x27BC20, 0x2ECE90},  {104, 0x275380, 0x2ECDB0}, {76, 0x27B0A0, 0x2ECE70},
    {64, 0x29A320, 0x2ED1E0},  {64, 0x2A3460, 0x2ED5E0},  {104, 0x2A61F0, 0x2ED620}, {48, 0x2BBB30, 0x2ED920},
    {52, 0x2BBE80, 0x2ED940},  {48, 0x2BC060, 0x2ED960},
};

GuestAddr Scene_CreateById(std::uint32_t id) {
  if (id >= kSceneCount) return 0;
  const SceneFactoryEntry& e = SceneFactory[id];
  // The block is not cleared here. The guest constructor fills it, and its return value is what
  // the caller receives.
  const GuestAddr block = Guest_Addr(Host_Malloc(e.size));
  if (block == 0) return 0;
  return GuestCall<GuestAddr(GuestAddr)>(e.ctor, block);
}

GuestAddr Scene_Ctor(GuestAddr s) {
  // Writes the base vtable first. Construct and StubScene_Ctor overwrite this word afterwards with
  // their own class's vtable.
  Guest_WriteU32(s + scene::kVtable, kSceneBaseVtable);
  // Each global word is read once at construction, so the scene keeps the pointers it saw at that
  // moment even if a word is rewritten later.
  Guest_WriteU32(s + scene::kDisplay, Guest_ReadU32(kGuestDisplayWord));
  Guest_WriteU32(s + scene::kPad, Pad_GetManager());
  Guest_WriteU32(s + scene::kLibraryContext, Guest_ReadU32(kGuestLibraryContextWord));
  Guest_WriteU32(s + scene::kFont, Guest_ReadU32(kGuestFontWord));
  Guest_WriteU32(s + scene::kWindows, Guest_ReadU32(kGuestWindowManagerWord));
  Guest_WriteU32(s + scene::kGameState, Guest_ReadU32(kGuestGameStateWord));
  Guest_WriteU32(s + scene::kOptions, Guest_ReadU32(kGuestOptionsWord));
  Guest_WriteU32(s + scene::kEffects, Guest_ReadU32(kGuestEffectManagerWord));
  Guest_WriteU32(s + scene::kHud, Guest_ReadU32(kGuestHudManagerWord));
  Guest_WriteI32(s + scene::kResetCounter, 0);
  Guest_WriteI32(s + scene::kPreStart, 0);
  return s;
}

GuestAddr Scene_Dtor(GuestAddr s, std::int32_t flag) {
  if (s == 0) return 0;
  // Reinstalls the base vtable before the pads and HUD are reset. Guest_EndDestroy then uses the
  // flag to decide whether the block is freed.
  Guest_WriteU32(s + scene::kVtable, kSceneBaseVtable);
  Pad_ReadAll();
  Pad_Reset();
  Hud_ClearIfAny(Guest_ReadU32(s + scene::kHud));
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(s), flag));
}

std::int32_t Scene_SoftResetHeld(GuestAddr s) {
  constexpr std::uint16_t kResetButtons = 0x90C;  // Select, Start, L1, R1
  const GuestAddr counter = s + scene::kResetCounter;
  // While effect state 11 reads non-zero, the count is forced to 0, so a hold has to start over
  // once that state clears.
  if (RenderEffect_GetState(Guest_ReadU32(s + scene::kEffects), 11) != 0) {
    Guest_WriteI32(counter, 0);
    return 0;
  }
  const std::uint16_t held = Pad_GetHeld(Guest_ReadU32(s + scene::kPad), 0);
  // Releasing any one of the four buttons drops the count to 0. Holding all four adds one per
  // call.
  std::int32_t count = (held & kResetButtons) == kResetButtons ? Guest_ReadI32(counter) + 1 : 0;
  Guest_WriteI32(counter, count);
  const std::int32_t fps = Guest_ReadI32(kGuestFrameRate);
  // At 60 fps the count has to exceed 120, so the reset fires on the 121st consecutive held frame.
  if (count <= 2 * fps) return 0;

  Sound_StopStreams(1);
  Sound_PlaySe(5, 0, 0x3FFF);
  RenderEffect_StopEndRoll(Guest_ReadU32(s + scene::kEffects));
  // GameOptions converts to false for a null options word; in that case the sound-effect level is
  // left unchanged.
  if (const GameOptions options{Guest_ReadU32(s + scene::kOptions)}) Guest_WriteI32(kSoundSeLevel, options.se_level());
  // Clearing the count means another reset needs a full new hold.
  Guest_WriteI32(counter, 0);
  return 1;
}

std::int32_t Scene_Call(GuestAddr s, std::uint32_t slot) {
  // The slot is a byte offset into the vtable, such as scene::kSlotUpdate (16).
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(s), scene::kVtable, slot, s);
}

GuestAddr Scene_CallNextScene(GuestAddr s) {
  return GuestVirtualCall<GuestAddr(GuestAddr)>(Guest_Ptr(s), scene::kVtable, scene::kSlotNextScene, s);
}

void Scene_Delete(GuestAddr s) {
  // A flag of 1 asks the destroy slot to free the block as well.
  if (s != 0) Guest_Destroy(Guest_Ptr(s), scene::kVtable, 1);
}
