// What the gameplay scene does with the Field around the frame: entering a
// map, exits into interiors and doors back out, placing the player and the
// walk-in of the entrance, the defeat and the battle music, the period-change
// overlay, signs and the area prompt.
#include <cstdint>
#include <cstring>

#include "files/game_data.h"
#include "files/message_table.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/move_routine.h"
#include "game/chara/sword_choice.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/flow/system_init.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/talk.h"
#include "game/world/camera.h"
#include "game/world/drops.h"
#include "game/world/calendar.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "game/world/map_grid.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "game/world/volumes.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/image_constants.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"

namespace {


// Body flags of the player.
using body::kSwordDrawn, body::kDown;
constexpr std::int32_t kLetterbox = 8;
constexpr std::int32_t kHudTextSlot = 7;
constexpr std::int32_t kDoorClosedMessage = 313, kExitRefusedMessage = 314, kPromptMessage = 318;
constexpr std::int32_t kAreaNameMessage = 82;
constexpr std::int32_t kBattleTrack = 17, kDefeatTrack = 25, kPeriodSound = 42;
constexpr std::int32_t kFullVolume = 0x3fff;
// kNoWalkIn means no walk-in routine has been started for the current entrance. Field_StepEntrance
// stores kWalkInFinished when the entrance ended without one, and Field_BeginWalkIn only starts
// while the word is kNoWalkIn, so after that marker no walk-in can start until Field_BeginEntrance
// resets the word.
constexpr std::uint32_t kNoWalkIn = 0xffffffffu, kWalkInFinished = 0x0fffffffu;
// The area map lists form 11 rows of 20 16-bit map numbers, so each row is 40 bytes apart; a row
// may end early at 0xffff.
constexpr std::uint32_t kAreaLists = 11, kAreaListLength = 20;
// Returned by Field_EnterMap when the field is null or when no area list holds the map.
constexpr std::int32_t kNoArea = 0xffff;
// Capacity of the prompt buffer in 16-bit units, terminator included.
constexpr std::uint32_t kPromptUnits = 128;
// The sign table has 11 rows of 6 pairs of 32-bit words (cell value, result), so each row is 48
// bytes apart.
constexpr std::uint32_t kSignAreas = 11, kSignPairs = 6;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }

GameState State() { return GameState{U32(kGuestGameStateWord)}; }
GuestAddr Hud() { return U32(kGuestHudManagerWord); }
GuestAddr CurrentEffectManager() { return U32(kGuestEffectManagerWord); }
// Band and Area fall back to 0 when there is no game state, so callers still index area 0 or band
// 0.
std::int32_t Band() {
  const GameState s = State();
  return s ? s.time_band() : 0;
}
std::int32_t Area() {
  const GameState s = State();
  return s ? s.area() : 0;
}
bool Inside() { return Field_IsInside() != 0; }
GuestAddr List(GuestAddr f) { return Field{f}.chara_list()->addr(); }
// Reads the body flags of list slot 0. With no list it returns 0, so every flag test reads as
// clear.
std::int32_t PlayerFlags(GuestAddr f) {
  const GuestAddr list = List(f);
  return list != 0 ? CharaList_GetBodyFlags(list, 0) : 0;
}
// While this effect's state is nonzero, ShowNote and the closed-door note stay silent, and
// Field_StepEntrance waits.
bool LetterboxUp() { return RenderEffect_GetState(CurrentEffectManager(), kLetterbox) != 0; }

// A HUD note (door or exit) shown once while the player stands on its cell.
void HideNote(GuestField<std::uint32_t> note) {
  // Hides the HUD text only when this note was up, so text shown by other callers is left alone
  // when no note is set. The write clears the field itself.
  if (note == 0) return;
  note = 0;
  if (const GuestAddr hud = Hud()) Hud_HideText(hud);
}
// Does not set any note flag; each caller marks its own note so the text is shown once per stay on
// a cell.
void ShowNote(std::int32_t message) {
  if (LetterboxUp()) return;
  if (const GuestAddr hud = Hud())
    Hud_ShowText(hud, MessageTable_Find(MessageTable_Get(), message), kHudTextSlot);
}

// The player's follow camera over the inside or outside parameters.
void PushFollowCam(GuestAddr f) {
  // The inside or outside parameters follow the inside word at call time. Field_ToggleInside
  // therefore clears that word before placing the player at a door, which makes the pushed camera
  // use the outside set.
  const GuestAddr camera = Field{f}.camera()->addr(), list = List(f);
  if (camera == 0 || list == 0) return;
  const GuestAddr block = Guest_Addr(Guest_Alloc(camera::kFollowCamSize));
  if (block == 0) return;
  const GuestAddr controller =
      FollowCam_Init(block, CharaList_GetStatus(list, 0), Inside() ? camera::kFollowInside : camera::kFollowOutside);
  Camera_PushController(Camera{camera}.manager().addr(), controller);
}

// The act word of the player's action controller carries one of the bits of
// free movement while the player may leave.
// The status word leads to the act word itself, not to the body.
bool PlayerMayLeave(GuestAddr status) {
  const GuestPtr<GuestField<std::uint32_t>> act = CharaStatus{status}.body_act();
  // Reachable is checked first, so an unreadable act word counts as "may not leave" instead of
  // being dereferenced.
  return act.Reachable() && ((*act).get() & 0xf0000u) != 0;
}

// The position of the first point of a found-points list, 0 when it is empty.
GuestAddr FirstPoint(GuestAddr points) {
  // Returns 0 both for an empty list and for a null first node, so callers need only one test.
  const GuestAddr first = GList_First(points);
  return first != GList_End(points) && first != 0 ? GList_NodeValue(first) : 0;
}

void RefuseExit(GuestAddr f) {
  // The refusal text is shown only on the first frame of a refusal; setting the note afterwards
  // keeps later frames from showing it again until HideNote clears it.
  if (Field{f}.exit_note() == 0) ShowNote(kExitRefusedMessage);
  Field{f}.exit_note() = 1;
}

// The exit under the player, -1 when there is none to take now.
std::int32_t ExitUnderPlayer(GuestAddr f) {
  const GuestAddr list = List(f);
  const GuestAddr status = list != 0 ? CharaList_GetStatus(list, 0) : 0;
  const std::int32_t flags = PlayerFlags(f);
  const GuestAddr talk = Field{f}.talk().get().addr();
  if (status == 0 || (flags & kDown) != 0 || !PlayerMayLeave(status) ||
      (talk != 0 && Talk_IsTalking(talk, 0) != 0)) {
    // While the sword is drawn, the exit note is kept so a refusal message stays visible while the
    // player cannot leave.
    if ((flags & kSwordDrawn) == 0) HideNote(Field{f}.exit_note());
    return -1;
  }
  const std::int32_t exit = CharaList_GetCellValue8(list, 0);
  // No exit on this cell: the note is cleared so the next refusal shows again.
  if (exit == -1) HideNote(Field{f}.exit_note());
  return exit;
}

}  // namespace

// Renders two empty frames, then clears the camera's grid cell, drops and sword choice. It reloads
// objects, lights and the outside stage for the map. Finally it finds the first area list holding
// the map, stores that area in the game state and returns it. For example, if map 5 sits in row 3,
// area 3 is stored and 3 is returned.
std::int32_t Field_EnterMap(GuestAddr f, std::int32_t map) {
  if (f == 0) return kNoArea;
  const GuestAddr display = U32(kGuestDisplayWord);
  for (int i = 0; i < 2; ++i) {
    Gs_BeginFrame(display);
    Gs_EndFrame(display, 0);
  }
  if (const GuestAddr camera = Field{f}.camera()->addr()) Camera{camera}.manager().grid_cell() = nullptr;
  if (const GuestAddr db = ItemDb_Get()) Drops_Clear(db);
  SwordChoice_Reset();
  // Stays -1 until Field_TryExit records the area the player leaves from.
  Field{f}.location() = -1;
  if (const GuestAddr objects = Field{f}.objects().get().addr()) {
    Objects_Clear(objects);
    Objects_LoadMap(objects, map);
  }
  Lights_RemoveTemporary(0);
  Lights_SetMap(0, map);
  if (const GuestAddr stage = Field{f}.stage()->addr()) {
    Stage_LoadOutsideMap(stage, map);
    Stage_ResetOutsideLoad(stage, map);
  }
  for (std::uint32_t area = 0; area < kAreaLists; ++area) {
    // Row start: area 2 gives an offset of 2 × 20 × 2 = 80 bytes.
    const GuestAddr entries = kGuestAreaMapLists + area * kAreaListLength * 2;
    for (std::uint32_t k = 0; k < kAreaListLength; ++k) {
      const std::uint16_t number = Guest_ReadU16(entries + 2 * k);
      if (number == 0xffff) break;
      if (number != map) continue;
      // The area is below 11, so the byte cast keeps its value.
      if (const GameState s = State()) s.area() = static_cast<std::uint8_t>(area);
      return static_cast<std::int32_t>(area);
    }
  }
  return kNoArea;
}

// An exit of -1 means the exit is taken from the player's cell, with the sword and state checks. A
// given exit skips those checks. The function returns 8 once an interior is set up, and 0
// otherwise.
std::int32_t Field_TryExit(GuestAddr f, std::int32_t exit) {
  if (f == 0) return 0;
  const GuestAddr data = GameData_Get();
  if (exit == -1) {
    exit = ExitUnderPlayer(f);
    // An exit with no target for this area and band is ignored without any note.
    if (exit == -1 || GameData_AreaExitTarget(data, Area(), exit, Band()) == -1) return 0;
    if ((PlayerFlags(f) & kSwordDrawn) != 0) {
      RefuseExit(f);
      return 0;
    }
  }
  HideNote(Field{f}.exit_note());
  const std::int32_t area = Area();
  // The area is recorded before the target is looked up, so it is updated even when the target
  // turns out to be -1.
  Field{f}.location() = area;
  const std::int32_t target = GameData_AreaExitTarget(data, area, exit, Band());
  if (target == -1) return 0;
  // Field_InteriorEvent and Field_ToggleInside read the exit number and interior map back later.
  Field{f}.exit_number() = exit;
  Field{f}.interior_map() = target;
  if (const GuestAddr list = List(f)) {
    // Exits with a nonzero name pause the player's routine; all others resume it.
    if (GameData_AreaExitName(data, area, exit, Band()) != 0) {
      CharaList_PauseRoutine(list, 0);
    } else {
      CharaList_ResumeRoutine(list, 0);
    }
  }
  Lights_RemoveTemporary(0);
  Lights_SetMap(0, target);
  if (const GuestAddr stage = Field{f}.stage()->addr()) {
    Stage_LoadInsideMap(stage, target);
    Stage_ResetInsideLoad(stage, target);
  }
  // Drops move from the outside map of this area and band to the interior.
  if (const GuestAddr db = ItemDb_Get()) Drops_ChangeMap(db, target, GameData_AreaMap(data, area, Band()));
  // Consumed by Field_PlacePlayer, which places the player once and clears this flag.
  Field{f}.place_pending() = 1;
  return 8;
}

GuestAddr Field_InteriorEvent(GuestAddr f) {
  if (f == 0 || !Inside()) return 0;
  // Uses the location and exit recorded by Field_TryExit with the band at call time, so a band
  // change since entering can give a different result.
  return GameData_AreaExitName(GameData_Get(), Field{f}.location(), Field{f}.exit_number(), Band());
}

// The direction follows the current inside word. Going out restores the outside map from the
// recorded location and band, then places the player at the door after the one stored by
// Field_CheckDoor. Going in loads the interior map. A nonzero flag clears the exit number and
// passes -1 for presence.
void Field_ToggleInside(GuestAddr f, std::int32_t flag) {
  if (f == 0) return;
  const GuestAddr list = List(f), objects = Field{f}.objects().get().addr();
  Game_ShowBlankFrames();
  if (list != 0) CharaList_ResetAllCells(list);
  if (Inside()) {
    const std::int32_t map = GameData_AreaMap(GameData_Get(), Field{f}.location(), Band());
    if (const GuestAddr stage = Field{f}.stage()->addr()) Stage_ApplyMapLook(stage, map);
    WI32(kGuestInsideWord, 0);
    if (list != 0) CharaList_UpdateAllPresence(list, 0, -1);
    // Example: a door value of 3 places the player at door 4, whose entry lies 32 bytes into the
    // door point table.
    Field_PlaceAtDoor(f, Field{f}.door_value() + 1);
    if (list != 0) CharaList_ClearAllHolding(list);
    if (objects != 0) {
      Objects_ClearKeep(objects);
      Objects_LoadMap(objects, map);
    }
    Lights_RemoveTemporary(0);
    Lights_SetMap(0, map);
    if (const GuestAddr db = ItemDb_Get()) Drops_ChangeMap(db, map, Field{f}.interior_map());
    if (list != 0) CharaList_ResumeRoutine(list, 0);
    Field_ResetWind(f);
    Field{f}.wind_factor() = 1.0f;
  } else {
    WI32(kGuestInsideWord, 1);
    if (flag != 0) Field{f}.exit_number() = -1;
    if (list != 0) {
      CharaList_UpdateAllPresence(list, 1, flag != 0 ? -1 : Field{f}.exit_number());
      CharaList_ClearAllHolding(list);
    }
    if (objects != 0) {
      Objects_ClearKeep(objects);
      Objects_LoadMap(objects, Field{f}.interior_map());
    }
    // The wind factor drops to 0.1 inside and is set back to 1.0 with a wind reset on the way out.
    Field{f}.wind_factor() = 0.1f;
  }
  if (list != 0) {
    if (const GuestAddr status = CharaList_GetStatus(list, 0)) CharaStatus{status}.hp_floor() = -1;
    CharaList_SetIdleAction(list, 0);
    CharaList_ClearLookPoints(list);
    if ((PlayerFlags(f) & kSwordDrawn) != 0) CharaList_SheatheSword(list, 0, 0);
    // The flags are read again after the sheathe call, so the pose checks see the flags as they
    // stand after it.
    const std::int32_t flags = PlayerFlags(f);
    if ((flags & 6) != 0) CharaList_ResetPose(list, 0);
    if ((flags & 8) != 0) CharaList_ResetPose(list, 0);
  }
  if (const GuestAddr volumes = Field{f}.volumes().get().addr()) Volumes_ClearAll(volumes);
}

// Returns 0 for no door, a closed door or a downed player. Otherwise it stores the cell value as
// the door value and returns 1 inside or 2 outside. The closed-door note is marked only when it
// could be shown; if the letterbox is up it is tried again on a later frame.
std::int32_t Field_CheckDoor(GuestAddr f) {
  const GuestAddr list = f != 0 ? List(f) : 0;
  if (list == 0 || (PlayerFlags(f) & kDown) != 0) return 0;
  const std::int32_t value = CharaList_GetPlayerCellValue4(list);
  if (value == -1) {
    HideNote(Field{f}.door_note());
    return 0;
  }
  if (value == kClosedDoor) {
    if (Field{f}.door_note() == 0 && !LetterboxUp()) {
      ShowNote(kDoorClosedMessage);
      Field{f}.door_note() = 1;
    }
    return 0;
  }
  Field{f}.door_value() = value;
  return Inside() ? 1 : 2;
}

// Each door has an 8-byte entry: the door point number at +0 and the walk-in point number at +4.
// The address is computed in 64 bits so that a large door number cannot wrap into a valid range.
// The player's matrix is copied into a temporary block, turned toward the walk-in point, and set
// back after the follow camera is pushed; the block is then freed.
void Field_PlaceAtDoor(GuestAddr f, std::int32_t door) {
  const GuestAddr list = f != 0 ? List(f) : 0;
  if (list == 0 || door < 0) return;
  // The door comes from the map grid: only an entry inside guest memory is read.
  const std::uint64_t entry = kGuestDoorPointTable + 8ull * static_cast<std::uint64_t>(door);
  if (entry > 0xffffffffull || !Guest_InRange(static_cast<GuestAddr>(entry), 8)) return;
  const GuestAddr stage = Field{f}.stage()->addr();
  const GuestAddr cell = stage != 0 ? Stage_CurrentGrid(stage) : 0;
  if (cell == 0) return;
  // The grid keeps one list of found points: the first door point is read
  // before the walk-in points are looked up.
  const GuestAddr door_point = FirstPoint(MapGrid_FindPoints(cell, I32(static_cast<GuestAddr>(entry))));
  if (door_point == 0) return;
  const GuestAddr walk_point = FirstPoint(MapGrid_FindPoints(cell, I32(static_cast<GuestAddr>(entry) + 4)));
  if (walk_point == 0) return;
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(64));
  if (matrix == 0) return;
  CharaList_SetPosition(list, 0, door_point);
  // The stored walk-in point is what Field_BeginWalkIn copies the first 12 bytes from.
  std::memmove(Guest_Ptr(Field{f}.walk_in_point().addr()), Guest_Ptr(walk_point), Field{f}.walk_in_point().kSize);
  std::memmove(Guest_Ptr(matrix), Guest_Ptr(CharaList_GetMatrix(list, 0)), 64);
  Matrix_TurnToward(matrix, Field{f}.walk_in_point().addr());
  PushFollowCam(f);
  CharaList_SetMatrix(list, 0, matrix);
  Guest_Free(Guest_Ptr(matrix));
}

// When a placement is pending, a stored matrix whose translation elements 12 to 14 are not all
// zero is used; otherwise the player goes to door 0. It returns 1 only when the stored matrix was
// used. The camera is recentred and its ease reset on every call.
std::int32_t Field_PlacePlayer(GuestAddr f) {
  if (f == 0) return 0;
  std::int32_t used = 0;
  if (Field{f}.place_pending() != 0) {
    const GameState s = State();
    const GuestAddr stored = s ? s.matrix().addr() : 0;
    const GuestAddr list = List(f);
    if (stored != 0 && list != 0 && (s.matrix()[12] != 0.0f || s.matrix()[13] != 0.0f || s.matrix()[14] != 0.0f)) {
      PushFollowCam(f);
      CharaList_SetMatrix(list, 0, stored);
      // Used once: the default takes its place.
      std::memmove(Guest_Ptr(stored), Guest_Ptr(kGuestIdentityMatrix), 64);
      CharaList_SetRoutine(list, 0, 2, 0, 0);
      used = 1;
    } else {
      Field_PlaceAtDoor(f, 0);
    }
    Field{f}.place_pending() = 0;
  }
  if (const GuestAddr camera = Field{f}.camera()->addr()) {
    Camera_Recentre(Camera{camera}.manager().addr());
    Camera_ResetEase(Camera{camera}.manager().addr());
  }
  return used;
}

void Field_BeginEntrance(GuestAddr f) {
  if (f == 0) return;
  // Resetting to kNoWalkIn lets Field_BeginWalkIn start once for this entrance, and the frame
  // count restarts the timeout.
  Field{f}.walk_in() = kNoWalkIn;
  Field{f}.walk_in_frames() = 0;
  RenderEffect_Request(CurrentEffectManager(), kLetterbox, 1, 0);
}

// Starts only outside and only while no walk-in has been started. It stores the routine handle
// that Field_StepEntrance compares with the done result, and freezes the calendar until the
// entrance ends.
std::int32_t Field_BeginWalkIn(GuestAddr f) {
  const GuestAddr list = f != 0 ? List(f) : 0;
  if (list == 0 || Inside() || Field{f}.walk_in() != kNoWalkIn) return 0;
  // Every word the walk-in reads: the point with its fourth word 0, and the
  // run word 0, so that the player walks in.
  const WalkInParams params{Guest_Addr(Guest_Alloc(WalkInParams::kSize))};
  if (!params) return 0;
  std::memmove(Guest_Ptr(params.point().addr()), Guest_Ptr(Field{f}.walk_in_point().addr()), 12);
  params.point()[3] = 0.0f;
  params.run() = 0;
  Field{f}.walk_in() = static_cast<std::uint32_t>(CharaList_SetRoutine(list, 0, 2, 8, params.addr()));
  Guest_Free(Guest_Ptr(params.addr()));
  Calendar_SetFrozen(Calendar_Get(), 1);
  return 1;
}

// The entrance ends when no walk-in was started, when the routine reported done matches the stored
// handle, or after a timeout. At a frame rate of 60, the timeout triggers when the count before
// the increment is 121, on the 122nd call. It then requests the letterbox off and keeps returning
// 0 on later calls until its state reads 0. After that it restores the routine, unfreezes the
// calendar and clears the pending flag.
std::int32_t Field_StepEntrance(GuestAddr f) {
  if (f == 0 || Field{f}.entrance_pending() == 0 || Inside()) return 0;
  const GuestAddr list = List(f);
  const GuestAddr walk = Field{f}.walk_in();
  bool ending = walk == kNoWalkIn;
  if (!ending) {
    const GuestAddr done = list != 0 ? CharaList_IsRoutineDone(list, 0) : 0;
    ending = done != 0 && done == walk;
    if (!ending) {
      const std::int32_t waited = Field{f}.walk_in_frames();
      Field{f}.walk_in_frames() = waited + 1;
      ending = waited > 2 * I32(kGuestFrameRate);
    }
  }
  if (!ending) return 0;
  const GuestAddr manager = CurrentEffectManager();
  RenderEffect_Request(manager, kLetterbox, 0, 0);
  if (RenderEffect_GetState(manager, kLetterbox) != 0) return 0;
  const GuestAddr camera = Field{f}.camera()->addr();
  if (list != 0) CharaList_SetRoutine(list, 0, 0, camera != 0 ? Camera{camera}.forward().addr() : 0, 0);
  Calendar_SetFrozen(Calendar_Get(), 0);
  Field{f}.entrance_pending() = 0;
  // Marking the walk-in finished keeps Field_BeginWalkIn from starting a walk-in after this
  // entrance is over.
  if (walk == kNoWalkIn) Field{f}.walk_in() = kWalkInFinished;
  return 1;
}

std::int32_t Field_LookupSign(GuestAddr f) {
  const GuestAddr list = f != 0 ? List(f) : 0;
  if (list == 0 || Inside()) return -1;
  const std::int32_t value = CharaList_GetPlayerCellValue80(list);
  if (value == -1) return -1;
  // The area byte comes from the game state (a save): the table has 11 rows.
  const std::uint32_t area = static_cast<std::uint32_t>(Area());
  if (area >= kSignAreas) return -1;
  // Example: area 2 starts at byte 96 of the table. The first pair whose first word equals the
  // cell value gives the result.
  const GuestAddr row = kGuestSignTable + area * kSignPairs * 8;
  for (std::uint32_t k = 0; k < kSignPairs; ++k)
    if (I32(row + 8 * k) == value) return I32(row + 8 * k + 4);
  return -1;
}

// Shows the prompt once when the player steps onto a flagged cell and hides it when the player
// steps off; it does nothing during an entrance. It returns 1 only on the frame the prompt is
// shown.
std::int32_t Field_ShowPrompt(GuestAddr f, std::int32_t area) {
  const GuestAddr list = f != 0 ? List(f) : 0;
  if (list == 0 || Field{f}.entrance_pending() != 0) return 0;
  const bool on_cell = CharaList_GetPlayerCellFlag40(list) != 0;
  const bool shown = Field{f}.prompt_shown() != 0;
  if (shown && !on_cell) {
    Field{f}.prompt_shown() = 0;
    if (const GuestAddr hud = Hud()) Hud_HideText(hud);
    return 0;
  }
  if (shown || !on_cell) return 0;
  const MessageTable* table = MessageTable_Get();
  // Both texts are cut to the buffer: the area name as well as the append.
  const GuestAddr name = MessageTable_Find(table, area + kAreaNameMessage);
  std::uint32_t n = 0;
  // At most 127 units are copied, so the terminator always fits in the 128-unit buffer.
  for (; name != 0 && n + 1 < kPromptUnits; ++n) {
    const std::uint16_t unit = Guest_ReadU16(name + 2 * n);
    if (unit == 0) break;
    Guest_WriteU16(kGuestPromptBuffer + 2 * n, unit);
  }
  Guest_WriteU16(kGuestPromptBuffer + 2 * n, 0);
  if (const GuestAddr tail = MessageTable_Find(table, kPromptMessage))
    WStr_Append(kGuestPromptBuffer, tail, static_cast<std::int32_t>(kPromptUnits));
  if (const GuestAddr hud = Hud()) Hud_ShowText(hud, kGuestPromptBuffer, kHudTextSlot);
  Field{f}.prompt_shown() = 1;
  return 1;
}

std::int32_t Field_BeginDefeat(GuestAddr f) {
  if (f == 0) return 0;
  // Later calls leave the state alone and return the defeat stage as it stands; only the first
  // call mutes effects, keeps the old level and clears foes.
  if (Field{f}.defeat() != 0) return Field{f}.defeat_stage();
  Field{f}.defeat() = 1;
  Field{f}.death_frames() = 0;
  Field{f}.defeat_stage() = 1;
  Field{f}.saved_se_level() = I32(kSoundSeLevel);
  WI32(kSoundSeLevel, 0);
  if (const GuestAddr list = List(f)) CharaList_ClearAllFoes(list);
  return 0;
}

std::int32_t Field_UpdateBattleMusic(GuestAddr f) {
  if (f == 0) return 0;
  // During defeat, stage 1 stops the streams and stage 3 starts the defeat track unless it is
  // already current.
  if (Field{f}.defeat() != 0) {
    const std::int32_t stage = Field{f}.defeat_stage();
    if (stage == 1) Sound_StopStreams(0);
    if (stage == 3 && I32(kSoundCurrentTrack) != kDefeatTrack) Sound_PlayBgm(kDefeatTrack, 0, 0, kFullVolume);
    return 0;
  }
  const GuestAddr list = List(f);
  // Battle music needs mode 1, a drawn sword and a foe for the player. The track playing
  // beforehand is saved so it can be restored when any of these conditions ends.
  if (Field{f}.mode() == 1 && (PlayerFlags(f) & kSwordDrawn) != 0 && list != 0 && CharaList_GetFoe(list, 0) != 0) {
    if (Field{f}.battle_music() != 0) return 1;
    const std::int32_t track = I32(kSoundCurrentTrack);
    Field{f}.music_track() = track;
    Sound_EndBgm(track, 1);
    Sound_PlayBgm(kBattleTrack, 1, 0, kFullVolume);
    Field{f}.battle_music() = 1;
    return 1;
  }
  if (Field{f}.battle_music() != 0) {
    Sound_EndBgm(kBattleTrack, 1);
    Sound_PlayBgm(Field{f}.music_track(), 1, 0, kFullVolume);
    Field{f}.battle_music() = 0;
  }
  return 0;
}

// The first call starts the overlay and stops the streams. The darkening then rises by 8 while it
// is 64 or less: calls 1 through 9 take it from 0 to 72, and call 10 starts the gauge flash and
// sound. The function returns 1 before the flash starts, then the HUD's gauge flashing state, or 0
// without a HUD.
std::int32_t Field_StepPeriodChange(GuestAddr f) {
  if (f == 0) return 0;
  const GuestAddr hud = Hud();
  if (Field{f}.overlay() == 0) {
    Field{f}.flash_started() = 0;
    Field{f}.darkening() = 0;
    Field{f}.overlay() = 1;
    Sound_StopStreams(0);
  }
  if (const std::int32_t dark = Field{f}.darkening(); dark <= 64) {
    Field{f}.darkening() = dark + 8;
  } else if (Field{f}.flash_started() == 0) {
    Field{f}.flash_started() = 1;
    if (hud != 0) Hud_FlashGauges(hud);
    Sound_PlaySe(kPeriodSound, 0, kFullVolume);
  }
  Field_ShowGauges(f);
  if (hud != 0) Hud_Update(hud);
  if (Field{f}.flash_started() == 0) return 1;
  return hud != 0 ? Hud_IsGaugesFlashing(hud) : 0;
}
