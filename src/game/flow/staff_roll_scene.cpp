/*
 * Runs two movie scenes that share construction, destruction, start, draw and next-scene code;
 * they differ only in which movie update plays and which id comes next. Update blocks inside
 * Movie_Play for the whole movie and then returns 0, so each scene ends after a single update,
 * while start and draw only show blank frames. The staff roll picks its movie from the GameState
 * total and ending id. The attract demo alternates through a toggle word kept in the image, so the
 * choice depends on how many times it has run, not on the scene object.
 */
#include "game/flow/staff_roll_scene.h"

#include <string>

#include "game/flow/boot.h"
#include "game/flow/main_loop.h"
#include "game/flow/scene.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "hal/movie/movie.h"
#include "hal/spu2/sound.h"

namespace {

// Stops the sound streams after the base and the class vtable are in place.
GuestAddr Construct(GuestAddr s, GuestAddr vtable) {
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, vtable);
  Sound_StopStreams(0);
  return s;
}

void PlayMovie(std::uint32_t offset) {
  // Two blank frames on each side bracket the movie playback.
  Game_ShowBlankFrames();
  Game_ShowBlankFrames();
  const std::string name = Boot_MovieName(offset);
  Movie_Play(name.c_str());
  Game_ShowBlankFrames();
  Game_ShowBlankFrames();
}

}  // namespace

std::uint32_t StaffRoll_MovieOffset(GuestAddr state) {
  // A null state or a total of 2999 or less gives offset 12. Otherwise ending_id mod 3 picks the
  // offset; for example, ending 5 gives r = 2 and 4 * (2 + 4) = 24.
  if (state == 0 || GameState{state}.total() <= 2999) return 12;
  const std::int32_t r = GameState{state}.ending_id() % 3;
  return static_cast<std::uint32_t>(4 * (r + 4));
}

std::uint32_t Attract_MovieOffset() {
  // The value read decides this call; the flip only affects the next call.
  const bool second = Guest_ReadI32(kGuestAttractToggle) != 0;
  Guest_WriteI32(kGuestAttractToggle, second ? 0 : 1);
  return second ? 28 : 8;
}

GuestAddr StaffRollScene_Ctor(GuestAddr s) { return Construct(s, kStaffRollSceneVtable); }
GuestAddr AttractScene_Ctor(GuestAddr s) { return Construct(s, kAttractSceneVtable); }

GuestAddr MovieScene_Destroy(GuestAddr s, std::int32_t flag) {
  if (s == 0) return 0;
  // The base destructor runs with flag 0, so it never frees. The block is freed here instead when
  // the flag's low 16 bits are positive.
  Scene_Dtor(s, 0);
  if (static_cast<std::int16_t>(flag) > 0) Host_Free(Guest_Ptr(s));
  return s;
}

std::int32_t MovieScene_Start(GuestAddr) {
  Game_ShowBlankFrames();
  return 0;
}
std::int32_t MovieScene_Draw(GuestAddr) {
  Game_ShowBlankFrames();
  return 0;
}
GuestAddr MovieScene_GetNextScene(GuestAddr) { return 0; }

std::int32_t StaffRollScene_Update(GuestAddr) {
  // Reads the global GameState word at update time rather than the copy cached in the scene.
  PlayMovie(StaffRoll_MovieOffset(Guest_ReadU32(kGuestGameStateWord)));
  return 0;
}
std::int32_t AttractScene_Update(GuestAddr) {
  PlayMovie(Attract_MovieOffset());
  return 0;
}
std::int32_t StaffRollScene_GetNextSceneId(GuestAddr) { return 25; }
std::int32_t AttractScene_GetNextSceneId(GuestAddr) { return 22; }

void StaffRollScene_Register() {
  // The shared MovieScene functions are registered at both classes' addresses, so both guest
  // vtables reach the same host code.
  Guest_Register(0x2BBB30, GuestFn(&StaffRollScene_Ctor), "StaffRollScene_Ctor");
  Guest_Register(0x2BBAD0, GuestFn(&MovieScene_Destroy), "StaffRollScene_Destroy");
  Guest_Register(0x2BBAB0, GuestFn(&MovieScene_Start), "StaffRollScene_Start");
  Guest_Register(0x2BBA00, GuestFn(&StaffRollScene_Update), "StaffRollScene_Update");
  Guest_Register(0x2BB9E0, GuestFn(&MovieScene_Draw), "StaffRollScene_Draw");
  Guest_Register(0x2BB9D0, GuestFn(&MovieScene_GetNextScene), "StaffRollScene_GetNextScene");
  Guest_Register(0x2BB9C0, GuestFn(&StaffRollScene_GetNextSceneId), "StaffRollScene_GetNextSceneId");
  Guest_Register(0x2BC060, GuestFn(&AttractScene_Ctor), "AttractScene_Ctor");
  Guest_Register(0x2BC000, GuestFn(&MovieScene_Destroy), "AttractScene_Destroy");
  Guest_Register(0x2BBFE0, GuestFn(&MovieScene_Start), "AttractScene_Start");
  Guest_Register(0x2BBF80, GuestFn(&AttractScene_Update), "AttractScene_Update");
  Guest_Register(0x2BBF60, GuestFn(&MovieScene_Draw), "AttractScene_Draw");
  Guest_Register(0x2BBF50, GuestFn(&MovieScene_GetNextScene), "AttractScene_GetNextScene");
  Guest_Register(0x2BBF40, GuestFn(&AttractScene_GetNextSceneId), "AttractScene_GetNextSceneId");
}
