/*
 * Runs the world while the player is on a map. Construction gives the Field's words their starting
 * values. Field_Setup then makes each owned part on the guest heap and loads the area's map.
 * Field_UpdateLoading advances the parts in a fixed order each frame, Field_Draw draws them, and
 * Field_Destroy releases them. A part the heap could not supply leaves its word 0, and the steps
 * check the word before using it. Each non-player character added gets an AttachedEffect record in
 * a GList embedded in the Field; the record's effect is finished when that character or the Field
 * goes.
 */
#include "game/world/field.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/game_data.h"
#include "game/chara/accessories.h"
#include "game/chara/item_db.h"
#include "game/chara/sword_choice.h"
#include "game/chara/chara_list.h"
#include "game/chara/targets.h"
#include "game/event/event_player.h"
#include "game/flow/render_effect.h"
#include "game/flow/main_loop.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/talk.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/chara_status.h"
#include "game/world/drops.h"
#include "game/world/effects.h"
#include "game/world/field_steps.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/image_constants.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"
#include "native/view.h"
#include "native/world_hooks.h"
#include "tools/photo.h"

namespace {

using field::kGaugesBlock, field::kGaugesSize, field::kClockMaximum;
using field::kVolumesSize, field::kTalkSize, field::kObjectsSize;
using field::kTargetsSize, field::kAccessoriesSize;

// Thin readers and writers of guest memory by address, so the code below can work with raw offsets
// as well as with the typed records.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void W32(GuestAddr a, std::uint32_t v) { Guest_WriteU32(a, v); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
float F32(GuestAddr a) { return Guest_ReadF32(a); }
void WF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
// The game state, HUD manager and effect manager are read afresh from fixed guest words on every
// call, so a 0 there means none and callers check it.
GuestAddr GameStateAddr() { return U32(kGuestGameStateWord); }
GuestAddr Hud() { return U32(kGuestHudManagerWord); }
GuestAddr CurrentEffectManager() { return U32(kGuestEffectManagerWord); }

// A part the heap could not supply stays 0; the frame skips it.
// `word` is the address of the part's word in the Field.
GuestAddr MakePart(GuestAddr word, std::uint32_t size, const char* name, GuestAddr (*init)(GuestAddr storage)) {
  // init runs only on a block the heap gave, and its return value becomes the part, so an init
  // returning 0 also leaves the part missing. The word is written in both cases.
  const GuestAddr block = Alloc(size);
  const GuestAddr part = block != 0 ? init(block) : 0;
  W32(word, part);
  if (part == 0) {
    std::printf("[world] field: no room for the %s; the field goes on without it\n", name);
    std::fflush(stdout);
  }
  return part;
}

// Destroys an owned event-script object (a word of 0 holds none).
void DestroyEventObject(GuestAddr object) {
  if (object != 0) Guest_Destroy(Guest_Ptr(object), 0, 1);
}

// Gives every word the frame reads a defined value before Field_Setup runs. Mode 1 is free play.
// place_pending and entrance_pending start at 1, and the map-related words start at -1, meaning
// none.
void Construct(GuestAddr f) {
  const Field fld{f};
  GList_Init(fld.attached());
  fld.mode() = 1;
  // Zeroes the eight part words from the camera at 224 up to the attached list at 256, so every
  // part starts missing.
  std::memset(Guest_Ptr(fld.camera().addr()), 0, 32);
  // Zeroes the four words from own_objects at 84 through exit_note at 96.
  std::memset(Guest_Ptr(fld.own_objects().addr()), 0, 16);
  fld.music_track() = I32(kSoundCurrentTrack);
  fld.battle_music() = 0;
  fld.place_pending() = 1;
  fld.overlay() = 0;
  fld.cleared_object_word() = 0;
  fld.map_hidden() = 0;
  fld.hud_hidden() = 0;
  for (GuestField<std::int32_t> word :
       {fld.location(), fld.door_value(), fld.interior_map(), fld.exit_number(), fld.spare40(), fld.spare44()})
    word = -1;
  fld.defeat() = 0;
  fld.death_frames() = 0;
  fld.defeat_stage() = 0;
  fld.periods() = 0;
  fld.hold() = 0;
  fld.prompt_shown() = 0;
  fld.entrance_pending() = 1;
  GList_Clear(fld.attached());
  // Field_ResetWind leaves the factor alone, so the factor and the default wind vector are set
  // after it.
  Field_ResetWind(f);
  fld.wind_factor() = 1.0f;
  std::memmove(Guest_Ptr(fld.wind_vector().addr()), Guest_Ptr(kGuestDefaultVector), fld.wind_vector().kSize);

  if (const GuestAddr table = ActorTable_Get()) ActorTable_LoadTables(table, 0);
  if (const GuestAddr data = GameData_Get()) GameData_Load(data, 0);
  ItemDb_Get();
  // A fresh event-script handle replaces the one in the global object word, and that older one is
  // destroyed first rather than overwritten.
  const GuestAddr block = Alloc(kEventHandleSize);
  const GuestAddr handle = block != 0 ? EventScript_NativeObject(block) : 0;
  DestroyEventObject(U32(kGuestObjectWord));
  W32(kGuestObjectWord, handle);
  // Without an event system, the new handle is destroyed again and the word is left 0.
  // cleared_object_word records this for Field_Destroy.
  if (U32(kGuestEventSystemWord) == 0) {
    // The word is cleared below: the handle just made goes first, not lost.
    DestroyEventObject(handle);
    Guest_Free(Guest_Alloc(kEventSystemBlockSize));
    W32(kGuestObjectWord, 0);
    fld.cleared_object_word() = 1;
  }
  SwordChoice_Reset();
}

// The stage's current grid, or 0 without a stage.
GuestAddr CurrentGrid(GuestAddr f) {
  const GuestPtr<Stage> stage = Field{f}.stage();
  return stage ? Stage_CurrentGrid(stage.addr()) : 0;
}

// The status of chara 0, the player, or 0 without a chara list.
GuestAddr PlayerStatus(GuestAddr f) {
  const GuestAddr list = Field{f}.chara_list()->addr();
  return list != 0 ? CharaList_GetStatus(list, 0) : 0;
}

// The attached-effect record of an id and its node; 0 when none.
GuestAddr FindAttached(GuestAddr f, std::int32_t id, GuestAddr* record) {
  const GuestAddr end = GList_End(Field{f}.attached());
  for (GuestAddr node = GList_First(Field{f}.attached()); node != end && node != 0; node = GList_NodeNext(node)) {
    const GuestAddr r = GList_NodeValue(node);
    if (r != 0 && AttachedEffect{r}.chara_id() == id) {
      *record = r;
      return node;
    }
  }
  return 0;
}

// Effects can be cleared under the field (a render-effect reset frees every
// live one): only an effect still on the live list is touched.
bool LiveEffect(GuestAddr effect) {
  return effect != 0 && Effects_IsLive(CurrentEffectManager(), effect);
}

// Returns what GList_Erase gives back, which Field_Destroy takes as the next node to visit. The
// record is freed whether or not its effect was still live.
GuestAddr DropAttached(GuestAddr f, GuestAddr node, GuestAddr record) {
  const GuestAddr effect = AttachedEffect{record}.effect().get().addr();
  if (LiveEffect(effect)) Effect_Finish(effect);
  Guest_Free(Guest_Ptr(record));
  return GList_Erase(Field{f}.attached(), node);
}

// Drops at most one record, the first with that id.
void RemoveAttached(GuestAddr f, std::int32_t id) {
  GuestAddr record = 0;
  if (const GuestAddr node = FindAttached(f, id, &record)) DropAttached(f, node, record);
}

// Steps 9 to 22: the characters, objects and collisions.
void StepWorld(GuestAddr f, GuestAddr db, GuestAddr grid, std::int32_t settled, FieldLap& lap) {
  const GuestAddr list = Field{f}.chara_list()->addr(), stage = Field{f}.stage()->addr();
  const GuestAddr objects = Field{f}.objects().get().addr();
  const GuestAddr volumes = Field{f}.volumes().get().addr(), camera = Field{f}.camera()->addr();
  const GuestAddr end = GList_End(Field{f}.attached());
  // For each live attached effect, the word at +16 is set to 0 while its character is alive on the
  // list and to 1 otherwise. With no list, every effect gets 1.
  for (GuestAddr node = GList_First(Field{f}.attached()); node != end && node != 0; node = GList_NodeNext(node)) {
    const GuestAddr r = GList_NodeValue(node);
    const GuestAddr effect = r != 0 ? AttachedEffect{r}.effect().get().addr() : 0;
    if (!LiveEffect(effect)) continue;
    const bool alive = list != 0 && CharaList_IsAlive(list, AttachedEffect{r}.chara_id()) != 0;
    W32(effect + 16, alive ? 0 : 1);
  }
  // Each lap.End(n) closes timing step n of Field_StepTimes. The numbers follow the step list in
  // Field_UpdateLoading, so a reordering should keep them matched.
  lap.End(9);
  if (list != 0) CharaList_BeginFrame(list);
  lap.End(10);
  Field_StepWind(f);
  lap.End(11);
  World_SetLineTestContext(list, stage, objects);
  lap.End(12);
  if (const GuestAddr targets = Field{f}.targets().get().addr()) Targets_Update(targets, list, stage);
  lap.End(13);
  if (const GuestAddr talk = Field{f}.talk().get().addr())
    Talk_Update(talk, camera != 0 ? Camera{camera}.manager().addr() : 0, list);
  lap.End(14);
  // The character steps run only with a list, in this order: parries, flags against the volumes,
  // the update with the settled techniques, player actions, busy state, map, and attacks.
  if (list != 0) {
    CharaList_TryParries(list);
    lap.End(15);
    CharaList_StepFlags(list, volumes);
    lap.End(16);
    CharaList_Update(list, settled);
    lap.End(17);
    CharaList_UpdatePlayerActions(list, objects, db);
    lap.End(18);
    CharaList_UpdateBusy(list);
    lap.End(19);
    CharaList_StepMap(list, grid, camera);
    CharaList_ArmAttacks(list);
    lap.End(20);
  }
  if (objects != 0) Objects_Update(objects, grid);
  lap.End(21);
  // Volumes are updated and collided after the characters and objects have moved, and characters
  // the collision blocked are then reverted.
  if (volumes != 0) {
    Volumes_Update(volumes);
    Volumes_Collide(volumes);
    if (list != 0) CharaList_RevertBlocked(list, volumes);
  }
  lap.End(22);
}

// Step 23: the HUD, dropped swords, gauges and the pickup prompt.
void StepHud(GuestAddr f, GuestAddr db, GuestAddr grid) {
  const GuestAddr list = Field{f}.chara_list()->addr(), objects = Field{f}.objects().get().addr(), hud = Hud();
  if (hud != 0) Hud_Update(hud);
  if (list != 0) CharaList_DropSwords(list, db);
  if (db != 0) Drops_Update(db, grid);
  const GuestAddr manager = CurrentEffectManager();
  // With render-effect state 8 (the letterbox) or state 11 set, neither the player's targets nor
  // the gauges are refreshed this frame.
  const bool letterbox = RenderEffect_GetState(manager, 8) != 0;
  if (!letterbox && RenderEffect_GetState(manager, 11) == 0) {
    if (const GuestAddr targets = Field{f}.targets().get().addr()) Targets_UpdatePlayer(targets, list);
    Field_ShowGauges(f);
  }
  const GuestAddr status = PlayerStatus(f);
  // The pickup prompt needs the HUD, list, object manager, item database and player status all
  // present, and no letterbox.
  if (!letterbox && hud != 0 && list != 0 && objects != 0 && db != 0 && status != 0)
    Hud_UpdatePickupPrompt(hud, objects, CharaStatus{status}.matrix().addr(), db);
  // The camera manager's grid cell is reset to this frame's grid every frame.
  if (const GuestPtr<Camera> camera = Field{f}.camera()) camera->manager().grid_cell() = GuestPtr<MapGridCell>(grid);
}

void MakeCarriedSword(GuestAddr state) {
  // The temporary record is freed on both paths, whether or not the database filled it.
  const GuestAddr record = Alloc(kSwordRecordSize);
  if (record == 0) return;
  SwordRecord_Init(record);
  // Only a sword the database made is carried: a refused template would be
  // carried (and saved) as an empty sword.
  if (ItemDb_GetSword(ItemDb_Get(), GameState{state}.start_sword(), record) == 1) CarriedSwords_Add(state, record);
  Guest_Free(Guest_Ptr(record));
}

}  // namespace

// A single timing record shared by every Field, made on first use.
FieldStepTimes& Field_StepTimes() {
  static FieldStepTimes times;
  return times;
}

// Construct sets the location to -1, so the given location is written after it.
GuestAddr Field_Init(GuestAddr storage, std::int32_t location) {
  if (storage == 0) return 0;
  Construct(storage);
  Field{storage}.location() = location;
  return storage;
}

GuestAddr Field_InitDefault(GuestAddr storage) {
  if (storage == 0) return 0;
  Construct(storage);
  return storage;
}

// Volumes are made before the stage and objects because the object manager is reset or built with
// them. The return value is always 0.
std::int32_t Field_Setup(GuestAddr f) {
  if (f == 0) return 0;
  MakePart(Field{f}.camera().addr(), Camera::kSize, "camera", &Camera_Init);
  const GuestAddr volumes = MakePart(Field{f}.volumes().addr(), kVolumesSize, "collision volumes", [](GuestAddr v) {
    Volumes_Init(v);
    return v;
  });
  const GuestAddr stage = MakePart(Field{f}.stage().addr(), kStageSize, "stage", &Stage_Init);
  MakePart(Field{f}.talk().addr(), kTalkSize, "talk manager", [](GuestAddr t) {
    Talk_Init(t);
    return t;
  });
  // A manager already in the word was handed in by the scene: it is only reset, and own_objects is
  // 0 so that Field_Destroy leaves it alive. A manager made here is owned.
  if (const GuestAddr objects = Field{f}.objects().get().addr()) {
    Objects_ResetList(objects, volumes);
    Field{f}.own_objects() = 0;
  } else {
    const GuestAddr block = Alloc(kObjectsSize);
    const GuestAddr made = block != 0 ? Objects_Init(block, volumes) : 0;
    Field{f}.objects() = GuestPtr<ObjectManager>(made);
    Field{f}.own_objects() = 1;
    if (made == 0) {
      std::printf("[world] field: no room for the object manager; the field goes on without it\n");
      std::fflush(stdout);
    }
  }
  MakePart(Field{f}.targets().addr(), kTargetsSize, "targets", &Targets_Ctor);
  if (const GuestAddr hud = Hud()) Hud_LoadSprites(hud);
  Field_MakePlayer(f);

  // The area's map is picked by location and the game state's time band (0 without a game state).
  // It reloads the objects, the stage's outside map and the light map, and sets a pending
  // placement.
  if (const std::int32_t location = Field{f}.location(); location != -1) {
    const GuestAddr state = GameStateAddr();
    const std::int32_t band = state != 0 ? GameState{state}.time_band() : 0;
    const std::int32_t map = GameData_AreaMap(GameData_Get(), location, band);
    if (const GuestAddr objects = Field{f}.objects().get().addr()) {
      Objects_Clear(objects);
      Objects_LoadMap(objects, map);
    }
    if (stage != 0) {
      Stage_LoadOutsideMap(stage, map);
      // The load starts over at its first step, as the stage expects.
      Stage_ResetOutsideLoad(stage, map);
    }
    Lights_RemoveTemporary(0);
    Lights_SetMap(0, map);
    Field{f}.place_pending() = 1;
  }

  // Field_MakePlayer ran above, so the player's status normally exists here. Accessories are added
  // to it only when both exist.
  if (const GuestAddr accessories =
          MakePart(Field{f}.accessories().addr(), kAccessoriesSize, "accessories", &Accessories_Ctor))
    if (const GuestAddr status = PlayerStatus(f)) Accessories_Add(accessories, status);
  return 0;
}

void Field_MakePlayer(GuestAddr f) {
  const GuestAddr list = MakePart(Field{f}.chara_list().addr(), CharaList::kSize, "chara list", &CharaList_Init);
  if (list != 0) CharaList_Prepare(list, 0);
  const GuestAddr state = GameStateAddr();
  // A game state with no carried swords first gets one made from its start sword.
  if (state != 0 && GameState{state}.carried_count() == 0) MakeCarriedSword(state);

  const GuestAddr camera = Field{f}.camera()->addr();
  // The spawn record is a copy of the player template with the current carried slot, the model and
  // the camera's forward block filled in. It is freed once the character is added.
  if (const GuestAddr record = Alloc(SpawnRecord::kSize)) {
    const SpawnRecord spawn{record};
    std::memmove(Guest_Ptr(record), Guest_Ptr(kGuestPlayerSpawnTemplate), SpawnRecord::kSize);
    spawn.sword() = state != 0 ? CarriedSwords_GetCurrent(state) : -1;
    spawn.model() = state != 0 ? GameState{state}.player_model() : 0;
    // The player's routine follows the camera's viewing direction.
    spawn.routine_a() = static_cast<std::int32_t>(camera != 0 ? Camera{camera}.forward().addr() : 0);
    Field_AddChara(f, record, -1, 0);
    Guest_Free(Guest_Ptr(record));
  }
  const GuestAddr status = PlayerStatus(f);
  // Health is copied only when the game state's health is non-zero. hp is capped at the maximum:
  // health 120 with maximum 100 gives hp 100.
  if (const GameState gs{state}; state != 0 && status != 0 && gs.health() != 0) {
    const CharaStatus st{status};
    const std::int16_t maximum = gs.health_max();
    st.hp_max() = maximum;
    st.hp() = std::min<std::int16_t>(gs.health(), maximum);
  }
  if (camera != 0) {
    // The follow camera tracks the player's status. If the heap has no room, no controller is
    // pushed.
    if (const GuestAddr block = Alloc(camera::kFollowCamSize)) {
      const GuestAddr controller = FollowCam_Init(block, status, camera::kFollowOutside);
      Camera_PushController(Camera{camera}.manager().addr(), controller);
    }
  }
  if (state != 0) CarriedSwords_ClearWear(state, -1);
}

std::int32_t Field_Update(GuestAddr f) { return Field_UpdateLoading(f, &CharaList_StepLoading); }

// Returns 4 at the end of a defeat, 0 while the map loads, 1 while held, 2 when the player's body
// flag 0x200 is set, and otherwise the readiness result.
std::int32_t Field_UpdateLoading(GuestAddr f, std::int32_t (*step_loading)(GuestAddr list)) {
  if (f == 0) return 0;
  const GuestAddr hud = Hud();
  FieldLap lap(Field_StepTimes().update_ns);
  // 1. The defeat.
  if (Field{f}.defeat() != 0) {
    // The first frame of a defeat moves stage 1 to 2. The rest of the frame still runs.
    if (Field{f}.defeat_stage() == 1) Field{f}.defeat_stage() = 2;
    World_ResetLight(0);
    const std::int32_t death = hud != 0 ? Hud_ShowDeath(hud) : 0;
    // Death result 1 marks stage 3. Result 2 counts frames and ends on the frame where the count
    // before incrementing reaches three times the frame rate: at 60 that is the 181st frame. The
    // saved sound-effect level is then restored.
    if (death == 1) {
      Field{f}.defeat_stage() = 3;
    } else if (death == 2) {
      const std::int32_t n = Field{f}.death_frames();
      Field{f}.death_frames() = n + 1;
      if (n >= 3 * I32(kGuestFrameRate)) {
        Hud_CloseDeath(hud);
        WI32(kSoundSeLevel, Field{f}.saved_se_level());
        return 4;
      }
    }
  }
  lap.End(1);
  // 2. The map loads a step.
  const GuestAddr stage = Field{f}.stage()->addr();
  // Stage_StepLoading returns 0 while the map is still loading. Such a frame ends here with 0,
  // before any character or camera step.
  const bool loading = stage != 0 && Stage_StepLoading(stage) == 0;
  lap.End(2);
  if (loading) {
    // When the loading flag was clear, the three counters after it are zeroed before it is set.
    if (U32(kGuestLoadingFlag) == 0) {
      for (GuestAddr counter : {kGuestLoadingFlag + 12, kGuestLoadingFlag + 8, kGuestLoadingFlag + 4}) W32(counter, 0);
    }
    W32(kGuestLoadingFlag, 1);
    return 0;
  }
  // 3. Event scenes and closed exits.
  const GuestAddr list = Field{f}.chara_list()->addr();
  const std::int32_t mode = Field{f}.mode();
  // The chara list's event-scene word is 1 only in mode 0.
  if (list != 0) CharaList{list}.event_scene() = mode == 0 ? 1 : 0;
  const GuestAddr grid = CurrentGrid(f);
  if (grid != 0) {
    // The grid's mode word closes the exits.
    if (const GuestPtr<MapGrid> map_grid = MapGridCell{grid}) map_grid->mode() = mode != 1 ? 1 : 0;
  }
  lap.End(3);
  // 4.
  const GuestAddr db = ItemDb_Get();
  lap.End(4);
  // A held Field returns 1 after the loading and mode steps but before any character step.
  if (Field{f}.hold() != 0) return 1;
  // 5 to 23: once the player is loaded.
  std::int32_t result = 0;
  // With no chara list the player counts as loaded.
  const bool loaded = list == 0 || step_loading(list) != 0;
  lap.End(5);
  if (loaded) {
    const std::int32_t settled = db != 0 ? ItemDb_PollTechniques(db) : 0;
    lap.End(6);
    const std::int32_t ready = list != 0 ? CharaList_AllReady(list) : 1;
    const GuestAddr accessories = Field{f}.accessories().get().addr();
    const std::int32_t stepped = accessories != 0 ? Accessories_Step(accessories) : 1;
    // Only the low bytes of the two results count. A missing accessory manager counts as stepped
    // and a missing list as ready.
    result = (ready & 0xff) != 0 && (stepped & 0xff) != 0 ? 1 : 0;
    lap.End(7);
    // Once death frames are counting, the world no longer steps, but the HUD does.
    if (Field{f}.death_frames() == 0) StepWorld(f, db, grid, settled, lap);
    StepHud(f, db, grid);
    lap.End(23);
  }
  // 24. The hold may have been set during the frame.
  if (Field{f}.hold() != 0) return result;
  // 25 to 28: camera, effects, lights and view, also while characters load.
  const GuestAddr camera = Field{f}.camera()->addr();
  // These steps run even while the player is still loading.
  if (camera != 0) Camera_Step(camera);
  lap.End(25);
  if (const GuestAddr manager = CurrentEffectManager()) Effects_Update(manager, grid);
  lap.End(26);
  Lights_LoadMap(U32(kGuestLightManagerWord));
  lap.End(27);
  if (camera != 0) {
    if (const GuestAddr display = U32(kGuestDisplayWord)) Camera_BuildView(camera, display + 864);
  }
  lap.End(28);
  // 29.
  const bool down = list != 0 && (CharaList_GetBodyFlags(list, 0) & 0x200) != 0;
  lap.End(29);
  return down ? 2 : result;
}

// Strength starts at 0 and rises, between a minimum of 0.001 and a maximum of 0.05.
void Field_ResetWind(GuestAddr f) {
  Field{f}.wind_pause() = 0;
  Field{f}.wind_turned() = 0;
  Field{f}.wind_direction() = 1.0f;
  Field{f}.wind_strength() = 0.0f;
  Field{f}.wind_maximum() = 0.05f;
  Field{f}.wind_minimum() = 0.001f;
}

// While paused, the wind only counts down, and the vector, list and effects keep last frame's
// wind.
void Field_StepWind(GuestAddr f) {
  const std::int32_t pause = Field{f}.wind_pause();
  if (pause != 0) {
    Field{f}.wind_pause() = pause - 1;
    return;
  }
  float strength = Field{f}.wind_strength();
  // The vector takes the strength from before this frame's change, so it trails the strength by
  // one frame.
  Field{f}.wind_vector()[0] = strength * Field{f}.wind_factor();
  // Each frame adds 0.0001 to 0.002 in the current direction. From the reset state a step under
  // 0.001 leaves the strength below the minimum, so the wind turns at once.
  strength += static_cast<float>(Host_Rand() % 20 + 1) * 0.0001f * Field{f}.wind_direction();
  Field{f}.wind_strength() = strength;
  // Going over the maximum turns the wind down and picks a new minimum between 0.0001 and 0.001.
  // Going under the minimum turns it up, picks a new maximum between 0.01 and 0.10, and pauses it
  // for 30 to 89 frames.
  if (strength > Field{f}.wind_maximum()) {
    Field{f}.wind_direction() = -1.0f;
    Field{f}.wind_minimum() = static_cast<float>(Host_Rand() % 10 + 1) * 0.0001f;
  } else if (strength < Field{f}.wind_minimum()) {
    Field{f}.wind_direction() = 1.0f;
    Field{f}.wind_turned() = 1;
    const std::int32_t r = Host_Rand();
    const std::int32_t r2 = Host_Rand();
    Field{f}.wind_maximum() = static_cast<float>(r % 10 + 1) * 0.01f;
    Field{f}.wind_pause() = r2 % 60 + 30;
  }
  // The same vector is copied to the characters' force and handed to the effect manager.
  if (const GuestAddr list = Field{f}.chara_list()->addr())
    std::memmove(Guest_Ptr(CharaList{list}.force().addr()), Guest_Ptr(Field{f}.wind_vector().addr()), Field{f}.wind_vector().kSize);
  if (const GuestAddr manager = CurrentEffectManager()) Wind_SetVector(manager, Field{f}.wind_vector().addr());
}

std::int32_t Field_Draw(GuestAddr f) {
  if (f == 0) return 0;
  const GuestAddr stage = Field{f}.stage()->addr();
  // A stage step word other than -1, for the inside or outside map as Field_IsInside says, means
  // the map is loading: nothing is drawn and 0 is returned.
  if (stage != 0 && (Field_IsInside() != 0 ? Stage{stage}.inside_step() : Stage{stage}.outside_step()) != -1) return 0;
  const GuestAddr camera = Field{f}.camera()->addr(), list = Field{f}.chara_list()->addr(), hud = Hud();
  const GuestAddr manager = CurrentEffectManager(), display = U32(kGuestDisplayWord);
  FieldLap lap(Field_StepTimes().draw_ns);
  lap.End(1);
  // During a defeat only a fixed fill, the view, culling, render effects and the HUD are drawn.
  if (Field{f}.defeat() != 0) {
    Gs_FillScreen(display, 0x80050c62u);
    if (camera != 0) View_Update(camera);
    if (list != 0) CharaList_Cull(list, 0);
    RenderEffect_Draw(manager);
    if (hud != 0) Hud_Draw(hud);
    return 1;
  }
  // The stage gets the player's position only while the player is drawn, otherwise 0.
  const GuestAddr position = list != 0 && CharaList_IsDrawn(list, 0) != 0 ? CharaList_GetPosition(list, 0) : 0;
  const bool hidden = Field{f}.map_hidden() != 0;
  lap.End(3);
  if (hidden) {
    Gs_FillScreen(display, 0x80908982u);
  } else if (stage != 0 && camera != 0) {
    Stage_Draw(stage, position, camera, Camera{camera}.forward().addr());
  }
  lap.End(4);
  if (list != 0) {
    const std::int32_t flags = camera != 0 ? Camera_GetFlags(Camera{camera}.manager().addr()) : 0;
    // Bit 2 of the camera manager's flags selects the cull mode.
    CharaList_Cull(list, (flags & 2) != 0 ? 1 : 0);
  }
  lap.End(5);
  if (!hidden) {
    if (const GuestAddr objects = Field{f}.objects().get().addr()) Objects_Draw(objects);
    if (const GuestAddr db = ItemDb_Get()) Drops_Draw(db);
  }
  lap.End(6);
  if (const GuestAddr accessories = Field{f}.accessories().get().addr()) Accessories_Draw(accessories, CurrentGrid(f));
  RenderEffect_Draw(manager);
  World_MarkDustPass();
  lap.End(7);
  // Darkening goes into the fill colour's top byte: 72 gives 0x48000000.
  if (Field{f}.overlay() != 0) Gs_FillScreen(display, Field{f}.darkening() << 24);
  lap.End(8);
  // hud_hidden or Photo_IsHudHidden hides both the HUD and the talk.
  if (Field{f}.hud_hidden() == 0 && !Photo_IsHudHidden()) {
    if (hud != 0) Hud_Draw(hud);
    if (const GuestAddr talk = Field{f}.talk().get().addr()) Talk_Draw(talk);
  }
  lap.End(9);
  return 1;
}

GuestAddr Field_Destroy(GuestAddr f, std::int32_t flag) {
  if (f == 0) return 0;
  if (const GuestAddr hud = Hud()) Hud_Clear(hud);
  Fighters_Begin();
  Lights_RemoveTemporary(0);
  const GuestAddr end = GList_End(Field{f}.attached());
  // Attached records go first, while their effects can still be finished. Null records are stepped
  // over.
  for (GuestAddr node = GList_First(Field{f}.attached()); node != end && node != 0;) {
    const GuestAddr r = GList_NodeValue(node);
    if (r == 0) {
      node = GList_NodeNext(node);
      continue;
    }
    node = DropAttached(f, node, r);
  }
  // `word` is the address of the part's word in the Field.
  auto release = [](GuestAddr word, void (*destroy)(GuestAddr, std::int32_t)) {
    // Each destroy gets 1, and the word is zeroed even when the part was missing.
    if (const GuestAddr part = U32(word)) destroy(part, 1);
    W32(word, 0);
  };
  release(Field{f}.stage().addr(), &Stage_Free);
  release(Field{f}.chara_list().addr(), &CharaList_Dtor);
  release(Field{f}.camera().addr(), &Camera_Free);
  release(Field{f}.talk().addr(), &Talk_Free);
  release(Field{f}.targets().addr(), &Targets_Dtor);
  release(Field{f}.accessories().addr(), &Accessories_Dtor);
  // Only an owned manager is destroyed. A handed-in one is reset with no volumes and stays in the
  // word for its owner. Volumes go after it.
  if (const GuestAddr objects = Field{f}.objects().get().addr()) {
    if (Field{f}.own_objects() == 1) {
      Objects_Destroy(objects, 1);
      Field{f}.objects() = nullptr;
    } else {
      Objects_ResetList(objects, 0);
    }
  }
  release(Field{f}.volumes().addr(), &Volumes_Destroy);
  // The event object word is cleared whether or not an object was there.
  DestroyEventObject(U32(kGuestObjectWord));
  W32(kGuestObjectWord, 0);
  if (Field{f}.cleared_object_word() != 0) W32(kGuestObjectWord, 0);
  GList_Clear(Field{f}.attached());
  // The storage itself is freed only when Guest_DestroyFrees accepts the flag; f is returned
  // either way.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(f));
  return f;
}

void Field_ShowGauges(GuestAddr f) {
  const GuestAddr hud = Hud();
  if (f == 0 || hud == 0) return;
  const GuestAddr b = kGaugesBlock;
  // The block is rebuilt from zero on every call, so a missing game state or status leaves its
  // values 0.
  std::memset(Guest_Ptr(b), 0, kGaugesSize);
  WI32(b + 0, hal::gs::Gs_ScreenX(384, -1));
  WI32(b + 4, hal::gs::Gs_ScreenY(5920, -1));
  W32(b + 8, 0xfff000);
  const GuestAddr state = GameStateAddr(), status = PlayerStatus(f);
  std::int32_t clock = 0;
  const GameState gs{state};
  const CharaStatus st{status};
  if (gs) {
    WI32(b + 20, gs.condition());
    WI32(b + 32, gs.rest_max());
    WI32(b + 36, gs.rest());
    // No sword in hand (slot -1) leaves the sword's two values 0.
    const std::int32_t slot = CarriedSwords_GetCurrent(state);
    // Only slots 0 to 2 index the carried swords.
    if (slot >= 0 && slot <= 2) {
      const SwordRecord sword = gs.carried_sword(static_cast<std::uint32_t>(slot));
      WI32(b + 40, sword.stage());
      WI32(b + 44, sword.wear());
    }
    WI32(b + 56, gs.period());
  }
  if (st) {
    WI32(b + 24, st.hp_max());
    WI32(b + 28, st.hp());
  }
  // The clock shows only in mode 1 or 3, otherwise 0. It is the period clock plus the body clock's
  // word, summed in 64 bits and capped at 900: 850 plus 100 shows 900.
  if (const std::int32_t mode = Field{f}.mode(); mode == 1 || mode == 3) {
    std::int64_t value = gs ? gs.period_clock().get() : 0;
    const GuestAddr ticks = st ? st.body_clock().get().addr() : 0;
    if (ticks != 0 && Guest_InRange(ticks, 4)) value += I32(ticks);
    clock = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, kClockMaximum));
  }
  WI32(b + 48, clock);
  WI32(b + 52, kClockMaximum);
  Hud_ShowGauges(hud, b);
}

// 1 only when the inside word is exactly 1.
std::int32_t Field_IsInside() { return I32(kGuestInsideWord) == 1 ? 1 : 0; }

std::int32_t Field_QuitRequested() { return 0; }

// -1 without a Field or list, otherwise the low byte of the equip result.
std::int32_t Field_EquipPlayerSword(GuestAddr f, GuestAddr sword) {
  const GuestAddr list = f != 0 ? Field{f}.chara_list()->addr() : 0;
  if (list == 0) return -1;
  return CharaList_EquipPlayerSword(list, ItemDb_Get(), sword) & 0xff;
}

void Field_AddChara(GuestAddr f, GuestAddr r, std::int32_t a, std::int32_t b) {
  const GuestAddr list = f != 0 ? Field{f}.chara_list()->addr() : 0;
  if (list == 0 || r == 0) return;
  const SpawnRecord spawn{r};
  const std::int32_t id = spawn.id();
  // A second character under an id already on the list gets no volumes: the
  // list's by-id lookups find the first one, whose volumes would be remade
  // while the old ones still point at its records.
  const bool first_of_id = CharaList_Find(list, id) == 0;
  CharaList_Add(list, id, spawn.params(), spawn.model(), a);
  CharaList_SetRoutine(list, id, spawn.routine(), spawn.routine_a(), spawn.routine_b().get().addr());
  CharaList_QueueLoad(list, id);
  if (const GuestAddr volumes = Field{f}.volumes().get().addr(); volumes != 0 && first_of_id)
    CharaList_AddVolumes(list, volumes, id);
  // -1 means no sword. The player's value is a carried slot made current and then equipped from
  // its record; another character's value is a template equipped with b.
  if (const std::int32_t sword = spawn.sword(); sword != -1) {
    if (id == 0) {
      const GuestAddr state = GameStateAddr();
      if (const GuestAddr record = state != 0 ? CarriedSwords_SetCurrent(state, sword) : 0)
        CharaList_EquipPlayerSword(list, ItemDb_Get(), record);
    } else {
      CharaList_EquipSword(list, id, sword, b);
    }
  }
  CharaList_SetPosition(list, id, spawn.position().addr());
  // A non-player character gets render effect 15. Any earlier record for its id is removed first,
  // so each id keeps at most one. If the heap has no room for the record, the effect is left
  // untracked.
  if (id != 0) {
    const GuestAddr manager = CurrentEffectManager();
    const GuestAddr effect =
        RenderEffect_Request(manager, 15, CharaList_GetStatus(list, id), CurrentGrid(f));
    RemoveAttached(f, id);
    if (const GuestAddr record = Alloc(AttachedEffect::kSize)) {
      AttachedEffect{record}.chara_id() = id;
      AttachedEffect{record}.effect() = GuestPtr<Effect>(effect);
      GList_Insert(Field{f}.attached(), GList_End(Field{f}.attached()), record);
    }
  }
  const std::int32_t interior = spawn.interior();
  // Bit 0x80 marks an interior character whose room is the low seven bits: 0x83 gives room 3, and
  // 255 gives room -1.
  if ((interior & 0x80) != 0) {
    CharaList_SetInside(list, id, 1);
    CharaList_SetInterior(list, id, interior == 255 ? -1 : interior & 0x7f);
  } else {
    CharaList_SetInside(list, id, 0);
  }
  // Presence is set from the current inside word.
  CharaList_UpdatePresence(list, id, I32(kGuestInsideWord), -1);
}

void Field_RemoveChara(GuestAddr f, std::int32_t id) {
  if (f == 0) return;
  const GuestAddr list = Field{f}.chara_list()->addr(), objects = Field{f}.objects().get().addr();
  const GuestAddr volumes = Field{f}.volumes().get().addr();
  // The character's foe state and held objects are cleared before its routine, volumes and list
  // entry go. Id 0, the player, keeps no attached record.
  if (list != 0) CharaList_ClearFoe(list, id);
  if (objects != 0) Objects_DeleteHeldBy(objects, id);
  if (list != 0) {
    CharaList_ClearRoutine(list, id);
    if (volumes != 0) CharaList_RemoveVolumes(list, volumes, id);
    CharaList_Remove(list, id);
  }
  if (id != 0) RemoveAttached(f, id);
}

void Matrix_TurnToward(GuestAddr m, GuestAddr p) {
  // Takes the direction from the matrix's position (+48 x, +56 z) to the point in the horizontal
  // plane and normalises it, skipping the division when the length is 0.
  float dx = F32(p) - F32(m + 48);
  float dz = F32(p + 8) - F32(m + 56);
  const float length = std::sqrt(dx * dx + dz * dz);
  if (length != 0.0f) {
    dx /= length;
    dz /= length;
  }
  // Only the four horizontal rotation entries change. A point 5 units along +x gives 0 at +0, 1 at
  // +32, -1 at +8 and 0 at +40.
  WF32(m + 0, dz);
  WF32(m + 32, dx);
  WF32(m + 8, -dx);
  WF32(m + 40, dz);
}
