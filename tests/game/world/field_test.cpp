#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "game/chara/accessories.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/chara/targets.h"
#include "game/event/event_player.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/speech_widget.h"
#include "game/ui/talk.h"
#include "game/world/camera.h"
#include "game/world/drops.h"
#include "game/world/effects.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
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
#include "hal/gs/sprite_set.h"
#include "hal/spu2/sound.h"
#include "native/native_map.h"
#include "native/world_hooks.h"
#include "support/camera_image.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_heap_fill.h"
#include "support/effect_image.h"
#include "support/guest_memory.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/map_attr_builder.h"
#include "support/platform_calls.h"
#include "support/model_builders.h"
#include "support/synthetic_image.h"
#include "support/tech_table_kit.h"
#include "support/texture_builders.h"
#include "support/volume_image.h"
#include "support/world_frame.h"
#include "support/world_image.h"

namespace {

using Log = std::vector<std::string>;

// What the recording fakes saw and what they answer.
struct Fakes {
  Log log;
  GuestAddr loading_list = 0;  // a chara list whose load queue holds the player, until its load step
  std::int32_t technique_slot = -1;  // the slot in hand, whose technique file waits for the poll
  std::uint8_t ribbon_point = 0;     // the accessory's request for a new point, as last seen
  std::int32_t ribbon_head = 0;      // the accessory ring's head, as last seen
  GuestAddr hold_at_collide = 0;  // a field whose hold word the collision pass sets
  GuestAddr gone_drop = 0;        // a dropped sword gone from the map, until the drops' pass erases it
  GuestAddr fighter = 0, foe = 0;  // entered as this frame's fighter and its foe when the HUD steps
  GuestAddr targets = 0;          // the field's targets, whose chara list word the targets pass writes
  std::vector<std::uint32_t> fills;  // the screen fills the GS device was asked for
  std::int32_t gauges[15] = {};  // the block the gauges were shown with
};
Fakes* g = nullptr;

void Rec(const char* name) { g->log.emplace_back(name); }

// The camera's steps are seen in what they write: the step moves the eye
// off a mark, the view fills the display's matrix. The parts called next
// look and put the marks back for the next frame. The live camera is the
// one whose manager is in the manager word.
constexpr float kEyeMark = -12345.0f;
GuestAddr LiveCamera() {
  const GuestAddr manager = Guest_ReadU32(camera::kManagerWord);
  return manager != 0 ? manager - camera::kManager : 0;
}
GuestAddr ViewMatrix() { return Guest_ReadU32(kGuestDisplayWord) + 864; }
void MarkCamera() {
  if (const GuestAddr c = LiveCamera()) Guest_WriteF32(c + camera::kEye, kEyeMark);
  std::memset(Guest_Ptr(ViewMatrix()), 0, 64);
}
bool CameraStepped() {
  const GuestAddr c = LiveCamera();
  return c != 0 && Guest_ReadF32(c + camera::kEye) != kEyeMark;
}
bool ViewBuilt() { return Guest_ReadF32(ViewMatrix() + 60) == 1.0f; }

// A frame of the field, then the view it built last is seen (the mark put
// back for the next frame).
std::int32_t Frame(GuestAddr f, std::int32_t (*step_loading)(GuestAddr) = &CharaList_StepLoading) {
  const std::int32_t result = Field_UpdateLoading(f, step_loading);
  if (ViewBuilt()) Rec("camera_build_view");
  MarkCamera();
  return result;
}

// The pickup prompt is seen in the named object and sword it writes over a
// mark; the mark is put back for the next frame.
constexpr GuestAddr kNameMark = 1;
GuestAddr LiveHud() { return Guest_ReadU32(kGuestHudManagerWord); }
void MarkPrompt() {
  Guest_WriteU32(LiveHud() + hud::kNamedObject, kNameMark);
  Guest_WriteU32(LiveHud() + hud::kNamedSword, kNameMark);
}
void SeePrompt() {
  if (Guest_ReadU32(LiveHud() + hud::kNamedObject) != kNameMark ||
      Guest_ReadU32(LiveHud() + hud::kNamedSword) != kNameMark)
    Rec("pickup_prompt");
  MarkPrompt();
}

// The dropped swords' pass, run just before the player's targets pass, is
// seen in the gone drop it erases from the database's list.
GuestAddr DropList() { return Guest_ReadU32(kItemDbWord) + item_db::kDrops; }
void AddGoneDrop() {
  const GuestAddr drop = Guest_Addr(Guest_Alloc(dropped_sword::kSize));
  std::memset(Guest_Ptr(drop), 0, dropped_sword::kSize);
  Guest_WriteI16(drop + dropped_sword::kState, dropped_sword::kGone);
  GList_Insert(DropList(), GList_End(DropList()), drop);
  g->gone_drop = drop;
}
void SeeDrops() {
  if (g->gone_drop == 0) return;
  for (GuestAddr n = GList_First(DropList()); n != GList_End(DropList()); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == g->gone_drop) return;
  Rec("drops_update");
  g->gone_drop = 0;
}

// The technique poll, run just before the readiness, is seen in the waiting
// technique file of the sword in hand that it reads into its table.
void SeeTechniques() {
  if (g->technique_slot < 0 || Tech_GetState(0, g->technique_slot) != 1) return;
  Rec("item_db_poll_techniques");
  g->technique_slot = -1;
}

// The accessory worn is a ribbon: its step asks for a new point, its drawing
// adds the point to the ring.
void SeeAccessoryStep() {
  const AccessorySwing* swing = Accessories_Swing();
  const std::uint8_t point = swing != nullptr ? swing->new_point : 0;
  if (point != 0 && g->ribbon_point == 0) Rec("accessories_step");
  g->ribbon_point = point;
}
void SeeAccessoryDraw() {
  const AccessorySwing* swing = Accessories_Swing();
  if (swing == nullptr || swing->head == g->ribbon_head) return;
  Rec("accessories_draw");
  g->ribbon_head = swing->head;
  g->ribbon_point = swing->new_point;
}

// The player's load step, run first, is seen in the player it takes off the
// list's load queue.
void SeeLoading() {
  if (g->loading_list == 0) return;
  const GuestAddr queue = g->loading_list + chara_list::kQueue, player = CharaList_Find(g->loading_list, 0);
  for (GuestAddr n = GList_First(queue); n != GList_End(queue); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == player) return;
  Rec("step_loading");
  g->loading_list = 0;
}

// Queues the player's load again (its load not yet ended).
void QueuePlayer(GuestAddr list) {
  GList_Insert(list + chara_list::kQueue, GList_End(list + chara_list::kQueue), CharaList_Find(list, 0));
}

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// An object class of the tests whose frame and drawing go to the log; it
// stays on the map and leaves its volumes without a word.
GuestAddr StandInDtor(GuestAddr o, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(o));
  return o;
}
std::int32_t StandInUpdate(GuestAddr, GuestAddr) {
  Rec("objects_update");
  return 1;
}
void StandInDraw(GuestAddr) { Rec("objects_draw"); }
void StandInLeave(GuestAddr, GuestAddr) {}
// Held by the player, it is told each frame whether it was thrown: the
// player's actions pass.
void StandInThrown(GuestAddr, std::int32_t) { Rec("player_actions"); }
GuestKeptVtable g_stand_in({GuestFn(&StandInDtor), GuestFn(&StandInUpdate), GuestFn(&StandInDraw), {}, {}, {}, {}, {},
                            {}, {}, GuestFn(&StandInLeave), GuestFn(&StandInThrown)});

// One such object in the field's object manager, held by the player.
void AddStandInObject(GuestAddr f) {
  const GuestAddr o = Alloc(0x88);
  Guest_WriteU32(o + obj::kVtable, g_stand_in.Get());
  const GuestAddr list = Guest_ReadU32(f + field::kObjects) + objmgr::kList;
  GList_Insert(list, GList_End(list), o);
  CharaList_SetHeldObject(Guest_ReadU32(f + field::kCharaList), o, 0);
}

// A character class of the tests, active on the field's chara list: the
// passes that call each character's own steps call its, which go to the log.
// The two passes that work on its body and status are seen in what they
// write over marks: the busy word and a blocked move put back.
constexpr std::int32_t kBusyMark = 7;
constexpr float kFrameStartMark = 5.0f;
struct StandInChara {
  GuestAddr chara = 0;
  GuestAddr Body() const { return Guest_ReadU32(chara + chara::kBody); }
  GuestAddr Status() const { return Guest_ReadU32(chara + chara::kStatus); }
};
StandInChara g_chara;
void SeeBusy() {
  if (g_chara.chara == 0 || Guest_ReadI32(g_chara.Body() + 4) == kBusyMark) return;
  Rec("update_busy");
  Guest_WriteI32(g_chara.Body() + 4, kBusyMark);
}
void SeeReverted() {
  if (g_chara.chara == 0 || Guest_ReadF32(g_chara.Status() + chara::kStatusPosition) != kFrameStartMark) return;
  Rec("revert_blocked");
  Guest_WriteF32(g_chara.Status() + chara::kStatusPosition, 0.0f);
}
GuestAddr StandInCharaDtor(GuestAddr c, std::int32_t flag) {
  for (const std::uint32_t part : {chara::kBody, chara::kStatus, chara::kBodyVolume, chara::kHolder})
    Guest_Free(Guest_Ptr(Guest_ReadU32(c + part)));
  if (g_chara.chara == c) g_chara.chara = 0;
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(c));
  return c;
}
void StandInBeginFrame(GuestAddr) {
  SeeLoading();
  SeeTechniques();
  SeeAccessoryStep();
  Rec("begin_frame");
}
void StandInCharaUpdate(GuestAddr) { Rec("update"); }
std::int32_t StandInStepMap(GuestAddr, GuestAddr) {
  SeeBusy();
  Rec("step_map");
  return 1;
}
std::int32_t StandInCharaDraw(GuestAddr, std::int32_t, GuestAddr) { return 1; }
// A step that goes to the log under its name and answers `kAnswer`.
template <const char* kName, std::int32_t kAnswer, typename... Args>
std::int32_t LoggedStep(GuestAddr, Args...) {
  Rec(kName);
  return kAnswer;
}
constexpr char kCull[] = "cull", kSwordLeft[] = "drop_swords", kStepFlags[] = "step_flags";
constexpr char kTryParry[] = "try_parries", kArmAttack[] = "arm_attacks";
GuestKeptVtable g_stand_in_chara({GuestFn(&StandInCharaDtor), GuestFn(&StandInBeginFrame),
                                  GuestFn(&StandInCharaUpdate), GuestFn(&StandInStepMap), GuestFn(&StandInCharaDraw),
                                  GuestFn(&LoggedStep<kCull, 0, std::int32_t, float>), {},
                                  GuestFn(&LoggedStep<kSwordLeft, 0>), {}, GuestFn(&LoggedStep<kStepFlags, 1>), {}, {},
                                  {}, {}, GuestFn(&LoggedStep<kTryParry, 0>), GuestFn(&LoggedStep<kArmAttack, 1>)});

// One such character at the end of the field's chara list, its body volume
// blocked.
void AddStandInChara(GuestAddr f) {
  const GuestAddr c = Alloc(chara::kOtherSize), b = Alloc(body::kSize), s = Alloc(256);
  const GuestAddr volume = Alloc(kBodyVolumeSize), holder = Alloc(16);
  for (const auto& [block, size] : {std::pair{c, chara::kOtherSize}, std::pair{b, body::kSize}, std::pair{s, 256u},
                                    std::pair{volume, kBodyVolumeSize}, std::pair{holder, 16u}})
    std::memset(Guest_Ptr(block), 0, size);
  Guest_WriteU32(c + chara::kVtable, g_stand_in_chara.Get());
  Guest_WriteI32(c + chara::kId, 9);
  Guest_WriteI32(c + chara::kActive, 1);
  Guest_WriteI32(c + chara::kReady, 1);
  Guest_WriteU32(c + chara::kBody, b);
  Guest_WriteU32(c + chara::kStatus, s);
  Guest_WriteU32(c + chara::kBodyVolume, volume);
  Guest_WriteU32(c + chara::kHolder, holder);
  Guest_WriteI32(s, 9);
  Guest_WriteU32(s + targets::kBodyFlagsRef, b + body::kPosture);
  Guest_WriteU32(s + targets::kTargetRef, b + 16);
  Guest_WriteU32(s + chara::kStatusActive, c + chara::kActive);
  Guest_WriteI32(b + 4, kBusyMark);
  Guest_WriteF32(b + body::kFrameStart, kFrameStartMark);
  Guest_WriteU32(volume + 372, 1);
  const GuestAddr all = Guest_ReadU32(f + field::kCharaList) + chara_list::kAll;
  GList_Insert(all, GList_End(all), c);
  g_chara.chara = c;
}

// An effect class of the tests whose frame goes to the log (after the
// camera's step when the camera has stepped); it lives on.
std::int32_t StandInEffectUpdate(GuestAddr) {
  SeePrompt();
  if (CameraStepped()) Rec("camera_step");
  Rec("effects_update");
  return 1;
}
GuestAddr StandInEffectDtor(GuestAddr e, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(e));
  return e;
}

// One such effect on the effect manager's live list.
void AddStandInEffect(GuestAddr manager) {
  static const std::uint32_t dtor = qmr::test::NativeCode(GuestFn(&StandInEffectDtor));
  static const std::uint32_t update = qmr::test::NativeCode(GuestFn(&StandInEffectUpdate));
  const GuestAddr vtable = Alloc(24), effect = Alloc(24);
  qmr::test::PutEffectVtable(vtable, dtor, 0, update, 0);
  Guest_WriteI32(effect + effects::kKind, 99);
  Guest_WriteU32(effect + effects::kVtable, vtable);
  GList_Insert(manager + effects::kLive, GList_End(manager + effects::kLive), effect);
}

// The effect the field attached last to a character, 0 none.
GuestAddr AttachedEffect(GuestAddr f) {
  const GuestAddr list = f + field::kAttached;
  GuestAddr effect = 0;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    effect = Guest_ReadU32(GList_NodeValue(n) + 4);
  return effect;
}
bool Finished(GuestAddr effect) { return Guest_ReadI32(effect + effects::kKind) == 0; }

// The letterbox bars asked up (or down) and stepped once.
void Letterbox(bool up) {
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  RenderEffect_Request(manager, 8, up ? 1 : 0, 0);
  RenderEffect_Step(manager);
}

// A speech widget class of the tests whose frame and drawing go to the log;
// it stays up.
GuestAddr StandInWidgetDtor(GuestAddr w, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(w));
  return w;
}
// The targets pass, run just before the talk manager's, is seen in the chara
// list word it writes (put back to 0 for the next frame); the fighters of the
// last frame are gone by then.
void SeeTargets() {
  if (g->targets == 0 || Guest_ReadU32(g->targets + targets::kList) == 0) return;
  Rec(Fighters_Any() ? "targets_update over old fighters" : "targets_update");
  Guest_WriteU32(g->targets + targets::kList, 0);
}
std::int32_t StandInWidgetUpdate(GuestAddr) {
  SeeTargets();
  Rec("talk_update");
  return 1;
}
std::int32_t StandInWidgetDraw(GuestAddr) {
  Rec("talk_draw");
  return 1;
}
GuestKeptVtable g_stand_in_widget({GuestFn(&StandInWidgetDtor), {}, GuestFn(&StandInWidgetUpdate),
                                   GuestFn(&StandInWidgetDraw)});

// One such widget on the field's talk manager.
void AddStandInWidget(GuestAddr f) {
  const GuestAddr w = Alloc(widget::kBalloonSize);
  Guest_WriteU32(w + widget::kVtable, g_stand_in_widget.Get());
  WidgetList_Add(Guest_ReadU32(Guest_ReadU32(f + field::kTalk) + talk::kWidgets), w);
}

// A collision volume class of the tests: its refresh and its clearing (the
// collision pass's first step) go to the log, the clearing sets the hold of
// the field asked for; it is present and never active.
GuestAddr StandInVolumeDtor(GuestAddr v, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(v));
  return v;
}
void StandInVolumeRefresh(GuestAddr) { Rec("volumes_update"); }
void StandInVolumeClear(GuestAddr) {
  Rec("volumes_collide");
  if (g->hold_at_collide != 0) Guest_WriteU32(g->hold_at_collide + field::kHold, 1);
}
std::int32_t StandInVolumeActive(GuestAddr) { return 0; }
std::int32_t StandInVolumePresent(GuestAddr, std::int32_t) { return 1; }
GuestKeptVtable g_stand_in_volume({GuestFn(&StandInVolumeDtor), GuestFn(&StandInVolumeRefresh),
                                   GuestFn(&StandInVolumeClear), GuestFn(&StandInVolumeActive),
                                   GuestFn(&StandInVolumePresent)});

// One such volume at the end of the field's volume list.
void AddStandInVolume(GuestAddr f) {
  const GuestAddr v = Alloc(kBodyVolumeSize);
  std::memset(Guest_Ptr(v), 0, kBodyVolumeSize);
  Guest_WriteU32(v + vol::kVtable, g_stand_in_volume.Get());
  const GuestAddr list = Guest_ReadU32(f + field::kVolumes);
  GList_Insert(list, GList_End(list), v);
}

// The player's targets pass, run just before the gauges are shown, is seen
// in the enemy gauges it marks on the HUD when the player fights (the mark is
// put back to 0 for the next frame).
void SeeEnemies() {
  const GuestAddr enemies = Guest_ReadU32(LiveHud() + hud::kEnemies);
  if (enemies == 0 || Guest_ReadI32(enemies + 128) != 1) return;
  Rec("targets_update_player");
  Guest_WriteI32(enemies + 128, 0);
}

// A HUD object class of the tests whose frame, drawing and showing (as the
// gauges) go to the log; it stays up. The shown block is kept.
GuestAddr StandInHudDtor(GuestAddr o, std::int32_t flag) {
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(o));
  return o;
}
std::int32_t StandInHudShow(GuestAddr, GuestAddr b) {
  SeeDrops();
  SeeEnemies();
  Rec("show_gauges");
  for (std::uint32_t k = 0; k < 15; ++k) g->gauges[k] = Guest_ReadI32(b + 4 * k);
  return 1;
}
std::int32_t StandInHudUpdate(GuestAddr) {
  SeeReverted();
  if (g->fighter != 0) {
    GMap_InsertInt(kGuestFighters, 0, g->fighter);
    Guest_WriteU32(g->fighter + chara::kStatusFoe, g->foe);
  }
  Rec("hud_update");
  return 1;
}
void StandInHudDraw(GuestAddr, GuestAddr) { Rec("hud_draw"); }
GuestKeptVtable g_stand_in_hud({GuestFn(&StandInHudDtor), GuestFn(&StandInHudShow),
                                GuestFn(&StandInHudUpdate), GuestFn(&StandInHudDraw)});

// One such object on the HUD, standing in for the gauges; the HUD's sheet
// loaded in place of the empty set the field asked for, so that it draws.
void AddStandInHudObject() {
  const GuestAddr hud = LiveHud();
  const GuestAddr o = Alloc(16);
  Guest_WriteU32(o + hud::kVtable, g_stand_in_hud.Get());
  GList_Insert(hud + hud::kList, GList_End(hud + hud::kList), o);
  Guest_WriteU32(hud + hud::kGauges, o);
  hal::gs::SpriteSet_Free(Guest_ReadU32(hud + hud::kSprites), 1);
  Guest_WriteU32(hud + hud::kSprites, qmr::test::LoadHudSheet());
}

// The player's status on the field's chara list.
GuestAddr PlayerStatus(GuestAddr f) { return CharaList_GetStatus(Guest_ReadU32(f + field::kCharaList), 0); }

// The item database in its word: with a sword template 0 (of type 7) or with
// no template, so that the player's first sword is refused.
void UseDatabase(bool with_sword) {
  ItemDb_Release();
  qmr::test::ItemDbSpec spec;
  if (with_sword) spec.templates.push_back(qmr::test::SwordTemplate({.type = 7}));
  const std::string bytes = qmr::test::ItemDbAsset(spec);
  Guest_WriteU32(kItemDbWord, ItemDb_Build(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class FieldTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g = &fakes_;
    // The effects' drawing is seen in the blend it sets around them.
    gs_.on_call = [this](const qmr::test::RecordedCall& call) {
      if (call.op == "FillScreen") fakes_.fills.push_back(static_cast<std::uint32_t>(call.prim));
      if (call.op != "Blend") return;
      SeeAccessoryDraw();
      if (fakes_.log.empty() || fakes_.log.back() != "render_effect_draw") Rec("render_effect_draw");
    };
    Host_ResetRand();
    Lights_ResetForTest();
    Event_ResetPlayerSwitches();
    qmr::test::WriteWorldConstants();
    qmr::test::CameraImage_WriteAll();
    qmr::test::SyntheticImage_WriteCharaVtables();
    qmr::test::VolumeImage_Write();
    Chara_RegisterVirtuals();
    Effects_ResetForTest();
    RenderEffect_Forget();
    qmr::test::EffectImage_WriteVtables();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestEventSystemWord, 1);
    qmr::test::HudImage_WriteVtables();
    Guest_WriteU32(kGuestHudManagerWord, Hud_Init(Alloc(hud::kSize)));
    Guest_WriteU32(kGuestEffectManagerWord, qmr::test::MakeEffectManager());
    Guest_WriteU32(kGuestDisplayWord, Alloc(1408));
    state_ = Alloc(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    for (std::uint32_t k = 0; k < 3; ++k) Guest_WriteI16(state_ + 378 + 2 * k, -1);  // no sword carried
    UseDatabase(true);
    // The equipped item wears a ribbon from the head.
    Accessories_UseTables({AccessoryEntry{.kind = accessories::kRibbon}}, {1, 0});
    Guest_WriteU16(state_ + game_state::kCurrentCode, 33);
    // The technique file of sword kind 0, for the sword in hand.
    qmr::test::ArchiveWriter w;
    qmr::test::TechTableKit::AddFiles(w, 1);
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kTechFileListAsset, qmr::test::TechTableKit::kListName);
    Tech_Init();
  }
  void TearDown() override {
    {
      qmr::test::CaptureOutput quiet;
      Effects_Clear(Guest_ReadU32(kGuestEffectManagerWord));
    }
    Effects_ResetForTest();
    RenderEffect_Forget();
    ItemDb_Release();
    g_chara = {};
    Accessories_Forget();
    Tech_ReleaseAll(0);
    Tech_Forget();
    g = nullptr;
    Lights_ResetForTest();
    ObjectKinds_Forget();  // the field's objects load the kinds from the case's archive
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
  // A field set up without a map, then given a map that is loaded already.
  GuestAddr ReadyField() {
    const GuestAddr f = Field_InitDefault(Alloc(field::kSize));
    Field_Setup(f);
    const GuestAddr stage = Guest_ReadU32(f + field::kStage);
    Guest_WriteU32(stage + stage::kOutsideMap, Map_Ctor(Alloc(kMapObjectSize)));
    // The player's load ended (this archive holds no character data).
    {
      qmr::test::CaptureOutput quiet;
      CharaList_StepLoading(Guest_ReadU32(f + field::kCharaList));
    }
    MarkCamera();
    MarkPrompt();
    AddStandInHudObject();
    AddStandInObject(f);
    AddStandInWidget(f);
    AddStandInVolume(f);
    AddStandInChara(f);
    AddGoneDrop();
    fakes_.targets = Guest_ReadU32(f + field::kTargets);
    Guest_WriteU32(fakes_.targets + targets::kList, 0);
    AddStandInEffect(Guest_ReadU32(kGuestEffectManagerWord));
    // The accessory through its two start-up steps, on a wearer with a head.
    const GuestAddr accessories = Guest_ReadU32(f + field::kAccessories);
    Accessories_Step(accessories);
    Accessories_Step(accessories);
    Accessories_Add(accessories, Wearer());
    // The techniques of a sword in hand wait for their file, asked for when
    // the player took it.
    fakes_.technique_slot = CarriedSwords_GetCurrent(state_);
    if (fakes_.technique_slot >= 0) {
      EXPECT_EQ(Tech_GetState(Guest_ReadU32(kTechObjectWord), fakes_.technique_slot), 0);
    }
    fakes_.log.clear();
    return f;
  }
  // An active character status with a bone set up to the head.
  GuestAddr Wearer() {
    const GuestAddr status = Alloc(256), active = Alloc(4);
    std::memset(Guest_Ptr(status), 0, 256);
    Guest_WriteI32(active, 1);
    Guest_WriteU32(status + chara::kStatusActive, active);
    Guest_WriteU32(status + chara::kStatusBones, qmr::test::MakeBoneSet(accessories::kHeadBone + 1));
    return status;
  }
  qmr::test::GameArchive archive_;
  Fakes fakes_;
  qmr::test::GsRecorder gs_;
  GuestAddr state_ = 0;
};

TEST_F(FieldTest, AFrameRunsTheWorldInItsOrder) {
  const GuestAddr f = ReadyField();
  // The player fights a foe this frame (entered when the HUD steps).
  fakes_.fighter = PlayerStatus(f);
  ASSERT_NE(fakes_.fighter, 0u);
  fakes_.foe = qmr::test::MakeFighter(7).status;
  Fighters_Begin();
  GMap_InsertInt(kGuestFighters, 3, 0x1234);  // a fighter of the frame before
  // The player's load is stepped to its end first.
  const GuestAddr list = Guest_ReadU32(f + field::kCharaList);
  QueuePlayer(list);
  fakes_.loading_list = list;
  EXPECT_EQ(Frame(f), 1);
  const Log order = {"step_loading",  "item_db_poll_techniques", "accessories_step",
                     "begin_frame",   "targets_update", "talk_update",
                     "try_parries",   "step_flags",              "update",      "player_actions",
                     "update_busy",   "step_map",                "arm_attacks", "objects_update",
                     "volumes_update", "volumes_collide",        "revert_blocked", "hud_update",
                     "drop_swords",   "drops_update",            "targets_update_player", "show_gauges",
                     "pickup_prompt", "camera_step",             "effects_update", "camera_build_view"};
  EXPECT_EQ(fakes_.log, order);
  // The wind went to the chara list and the world; the event word and the
  // camera's grid cell were written.
  EXPECT_EQ(std::memcmp(Guest_Ptr(list + 32), Guest_Ptr(f + field::kWindVector), 16), 0);
  EXPECT_EQ(Guest_ReadU32(list + 16), 0u);  // free play
  const GuestAddr camera = Guest_ReadU32(f + field::kCamera);
  EXPECT_EQ(Guest_ReadU32(camera + field::kCameraGridCell), Stage_CurrentGrid(Guest_ReadU32(f + field::kStage)));

  // The player down; then an event scene, letterbox up: no gauges, no prompt.
  CharaList_SetBodyFlags(list, 0, 0x200);
  EXPECT_EQ(Frame(f), 2);
  CharaList_ClearBodyFlags(list, 0, 0x200);
  Guest_WriteI32(f + field::kMode, 0);
  Letterbox(true);
  fakes_.log.clear();
  Field_Update(f);
  EXPECT_EQ(Guest_ReadU32(list + 16), 1u);
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "show_gauges"), 0);
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "pickup_prompt"), 0);
  // Readiness is the chara list's AND the accessories': another character
  // queued, its load not yet ended (the list's queue step ends it later in
  // the frame); then the accessories starting up again.
  Letterbox(false);
  const GuestAddr record = Alloc(field::kSpawnSize);
  std::memset(Guest_Ptr(record), 0, field::kSpawnSize);
  Guest_WriteI32(record + field::kSpawnId, 5);
  Guest_WriteI32(record + field::kSpawnSword, -1);
  Field_AddChara(f, record, -1, 0);
  Guest_Free(Guest_Ptr(record));
  {
    qmr::test::CaptureOutput quiet;
    EXPECT_EQ(Frame(f), 0);
    EXPECT_EQ(Frame(f), 1);
  }
  Guest_WriteI32(Guest_ReadU32(f + field::kAccessories) + accessories::kStartup, 0);  // starting up again
  EXPECT_EQ(Field_Update(f), 0);
  // The HUD's sprites came with the field and go with it.
  const GuestAddr hud = Guest_ReadU32(kGuestHudManagerWord);
  EXPECT_NE(Guest_ReadU32(hud + hud::kSprites), 0u);
  Field_Destroy(f, 1);
  EXPECT_EQ(Guest_ReadU32(hud + hud::kSprites), 0u);
}

TEST_F(FieldTest, HoldLoadingAndCharactersStillLoading) {
  const GuestAddr f = ReadyField();
  // The hold word: 1 before any character pass.
  Guest_WriteU32(f + field::kHold, 1);
  EXPECT_EQ(Field_Update(f), 1);
  EXPECT_TRUE(fakes_.log.empty());
  // Set during the frame: the rest of the frame runs, the camera steps do not.
  Guest_WriteU32(f + field::kHold, 0);
  fakes_.hold_at_collide = f;
  EXPECT_EQ(Field_Update(f), 1);
  SeePrompt();
  EXPECT_EQ(fakes_.log.back(), "pickup_prompt");
  fakes_.hold_at_collide = 0;
  Guest_WriteU32(f + field::kHold, 0);

  // Characters loading: no passes, but the camera, effects and view go on.
  // The list's loader ends a load within one step, so the frame is handed a
  // step that says the player still loads.
  fakes_.log.clear();
  const auto still_loading = [](GuestAddr) {
    Rec("step_loading");
    return std::int32_t{0};
  };
  EXPECT_EQ(Frame(f, still_loading), 0);
  EXPECT_EQ(fakes_.log, (Log{"step_loading", "camera_step", "effects_update", "camera_build_view"}));

  // The map loading: the indicator's counters are cleared once, as it goes on.
  const GuestAddr stage = Guest_ReadU32(f + field::kStage);
  Stage_ResetOutsideLoad(stage, 3);
  for (GuestAddr w : {kGuestLoadingFlag + 4, kGuestLoadingFlag + 8, kGuestLoadingFlag + 12}) Guest_WriteU32(w, 5);
  fakes_.log.clear();
  EXPECT_EQ(Field_Update(f), 0);
  EXPECT_TRUE(fakes_.log.empty());
  EXPECT_EQ(Guest_ReadU32(kGuestLoadingFlag), 1u);
  for (GuestAddr w : {kGuestLoadingFlag + 4, kGuestLoadingFlag + 8, kGuestLoadingFlag + 12}) {
    EXPECT_EQ(Guest_ReadU32(w), 0u);
    Guest_WriteU32(w, 2);
  }
  Guest_WriteI32(stage + stage::kOutsideStep, 1);
  EXPECT_EQ(Field_Update(f), 0);
  EXPECT_EQ(Guest_ReadU32(kGuestLoadingFlag + 8), 2u);
  EXPECT_EQ(Field_Draw(f), 0);  // nothing is drawn while the map loads
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, TheDefeatEndsThreeSecondsAfterTheDeathScreen) {
  const GuestAddr f = ReadyField();
  Guest_WriteU32(f + field::kDefeat, 1);
  Guest_WriteI32(f + field::kDefeatStage, 1);
  Guest_WriteI32(f + field::kSavedSeLevel, 7);
  Guest_WriteI32(kSoundSeLevel, 0);
  const GuestAddr hud = LiveHud();
  // The first frame opens the HUD's death screen, which says 0 at first.
  EXPECT_EQ(Field_Update(f), 1);
  EXPECT_EQ(Guest_ReadI32(f + field::kDefeatStage), 2);
  const GuestAddr death = Guest_ReadU32(hud + hud::kDeath);
  ASSERT_NE(death, 0u);
  // Drawn 43 frames before its end it says 1; brought to its last frame,
  // the frame's HUD step makes it say 2.
  Guest_WriteI32(death + 8, 43);
  Field_Draw(f);
  Guest_WriteI32(death + 8, 1);
  EXPECT_EQ(Field_Update(f), 1);
  EXPECT_EQ(Guest_ReadI32(f + field::kDefeatStage), 3);
  EXPECT_EQ(Guest_ReadI32(death + 16), 2);
  int frames = 0;
  fakes_.log.clear();
  while (Field_Update(f) != 4) {
    ASSERT_LT(++frames, 1000);
    EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 0);
    EXPECT_EQ(Guest_ReadU32(hud + hud::kDeath), death);  // still open
  }
  EXPECT_EQ(frames, 90);
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 7);
  EXPECT_EQ(Guest_ReadU32(hud + hud::kDeath), 0u);  // closed on the last frame
  EXPECT_EQ(Guest_ReadI32(death + 12), 3);
  // The countdown stops the characters, not the HUD.
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "begin_frame"), 0);
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "hud_update"), 90);
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, TheWindWalksWithItsDrawsInOrder) {
  const GuestAddr f = Field_InitDefault(Alloc(field::kSize));
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  auto set = [f](float strength, float direction, float maximum, float minimum, float factor) {
    Guest_WriteF32(f + field::kWindStrength, strength);
    Guest_WriteF32(f + field::kWindDirection, direction);
    Guest_WriteF32(f + field::kWindMaximum, maximum);
    Guest_WriteF32(f + field::kWindMinimum, minimum);
    Guest_WriteF32(f + field::kWindFactor, factor);
  };
  auto draws = [](int n) {
    Host_ResetRand();
    std::vector<std::int32_t> r;
    for (int i = 0; i < n; ++i) r.push_back(Host_Rand());
    Host_ResetRand();
    return r;
  };
  // Past the maximum: it turns down with a new minimum.
  set(0.05001f, 1.0f, 0.05f, 0.001f, 1.0f);
  std::vector<std::int32_t> r = draws(2);
  Field_StepWind(f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f + field::kWindStrength), 0.05001f + static_cast<float>(r[0] % 20 + 1) * 0.0001f);
  EXPECT_EQ(Guest_ReadF32(f + field::kWindDirection), -1.0f);
  const float minimum = Guest_ReadF32(f + field::kWindMinimum);
  EXPECT_FLOAT_EQ(minimum, static_cast<float>(r[1] % 10 + 1) * 0.0001f);
  EXPECT_GE(minimum, 0.0001f - 1e-9f);
  EXPECT_LE(minimum, 0.001f + 1e-9f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(manager + 0x50), 0.05001f);

  // Below the minimum: it turns up, draws a maximum and a pause, in that order.
  set(0.0f, -1.0f, 0.05f, 0.001f, 1.0f);
  r = draws(3);
  Field_StepWind(f);
  EXPECT_EQ(Guest_ReadF32(f + field::kWindDirection), 1.0f);
  EXPECT_EQ(Guest_ReadU32(f + field::kWindTurned), 1u);
  const float maximum = Guest_ReadF32(f + field::kWindMaximum);
  EXPECT_FLOAT_EQ(maximum, static_cast<float>(r[1] % 10 + 1) * 0.01f);
  EXPECT_TRUE(maximum >= 0.01f - 1e-7f && maximum <= 0.1f + 1e-7f);
  const std::int32_t pause = Guest_ReadI32(f + field::kWindPause);
  EXPECT_EQ(pause, r[2] % 60 + 30);
  EXPECT_TRUE(pause >= 30 && pause <= 89);
  // While it pauses the world keeps the old vector.
  Guest_WriteF32(manager + 0x50, 123.0f);
  Guest_WriteF32(f + field::kWindStrength, 0.04f);
  for (std::int32_t k = 0; k < pause; ++k) Field_StepWind(f);
  EXPECT_EQ(Guest_ReadF32(manager + 0x50), 123.0f);
  EXPECT_EQ(Guest_ReadI32(f + field::kWindPause), 0);
  Field_StepWind(f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(manager + 0x50), 0.04f);

  // Inside, the vector's x is a tenth of the strength before the step.
  set(0.03f, 1.0f, 0.05f, 0.001f, 0.1f);
  Field_StepWind(f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f + field::kWindVector), 0.003f);
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, GaugesShowTheClockAndTheSwordInHand) {
  UseDatabase(false);  // no sword in hand
  const GuestAddr f = ReadyField();
  // The HUD's own gauges, read after each showing.
  const GuestAddr hud = LiveHud();
  Guest_WriteU32(hud + hud::kGauges, 0);
  auto gauge = [hud](GuestAddr word) {
    const GuestAddr o = Guest_ReadU32(hud + hud::kGauges);
    return o != 0 ? Guest_ReadI32(o + word) : -1;
  };
  // What a slot of -1 would read instead of a sword.
  Guest_WriteI32(state_ + 480 - 256, 55);
  Guest_WriteI32(state_ + 512 - 256, 66);
  Guest_WriteI16(state_ + 268, 850);
  Guest_WriteU8(state_ + 257, 3);
  const GuestAddr status = PlayerStatus(f);
  ASSERT_NE(status, 0u);
  Guest_WriteI16(status + 66, 300);
  Guest_WriteI16(status + 64, 120);
  const GuestAddr ticks = Guest_ReadU32(status + 208);  // the player's pending ticks
  ASSERT_NE(ticks, 0u);
  Guest_WriteI32(ticks, 100);
  struct Case {
    std::int32_t mode, clock;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 900}, Case{2, 0}, Case{3, 900}, Case{4, 0}}) {
    Guest_WriteI32(f + field::kMode, c.mode);
    Field_ShowGauges(f);
    EXPECT_EQ(gauge(gauges::kClock), c.clock) << "mode " << c.mode;
    EXPECT_EQ(gauge(gauges::kClockMax), 900);
  }
  Guest_WriteI32(ticks, -60);
  Guest_WriteI32(f + field::kMode, 1);
  Field_ShowGauges(f);
  EXPECT_EQ(gauge(gauges::kClock), 790);
  EXPECT_EQ(gauge(gauges::kLifeMax), 300);
  EXPECT_EQ(gauge(gauges::kLife), 120);
  EXPECT_EQ(gauge(gauges::kPeriod), 3);
  EXPECT_EQ(gauge(gauges::kDepth), 0xfff000);
  EXPECT_EQ(gauge(gauges::kThirdBoxes), 0);  // no sword in hand: 0, not the bytes before the swords
  EXPECT_EQ(gauge(gauges::kThird), 0);
  // The sword in slot 1.
  Guest_WriteI16(state_ + 378 + 2, 0);
  Guest_WriteI32(state_ + 480 + 256, 4);
  Guest_WriteI32(state_ + 512 + 256, 9);
  Field_ShowGauges(f);
  EXPECT_EQ(gauge(gauges::kThirdBoxes), 4);
  EXPECT_EQ(gauge(gauges::kThird), 9);
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, DrawingHiddenMapsOverlaysAndTheHud) {
  const GuestAddr f = ReadyField();
  Guest_WriteU32(f + field::kMapHidden, 1);
  Guest_WriteU32(f + field::kOverlay, 1);
  Guest_WriteI32(f + field::kDarkening, 40);
  const GuestAddr accessories = Guest_ReadU32(f + field::kAccessories);
  Accessories_Step(accessories);  // the ribbon asks for a point the drawing adds
  EXPECT_EQ(Field_Draw(f), 1);
  EXPECT_EQ(fakes_.fills, (std::vector<std::uint32_t>{0x80908982u, 40u << 24}));
  EXPECT_EQ(fakes_.log, (Log{"cull", "accessories_draw", "render_effect_draw", "hud_draw", "talk_draw"}));
  // HUD hidden; then a defeat draws only the characters, effects and HUD.
  fakes_.log.clear();
  fakes_.fills.clear();
  Guest_WriteU32(f + field::kHudHidden, 1);
  Guest_WriteU32(f + field::kOverlay, 0);
  Field_Draw(f);
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "hud_draw"), 0);
  fakes_.log.clear();
  Guest_WriteU32(f + field::kDefeat, 1);
  Accessories_Step(accessories);
  Field_Draw(f);
  EXPECT_EQ(fakes_.fills, (std::vector<std::uint32_t>{0x80908982u, 0x80050c62u}));
  EXPECT_EQ(fakes_.log, (Log{"cull", "render_effect_draw", "hud_draw"}));
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, FramesAllocateNothingAndAFieldLeavesTheHeapAsFound) {
  const GuestAddr f = ReadyField();
  Field_Update(f);
  // The first frames also take the player off its two load queues.
  const GuestAddr list = Guest_ReadU32(f + field::kCharaList);
  auto queued = [list] {
    return Guest_ReadI32(list + chara_list::kQueue) + Guest_ReadI32(list + chara_list::kSecondQueue);
  };
  for (int i = 0; i < 10 && queued() != 0; ++i) Field_Update(f);
  EXPECT_EQ(queued(), 0);
  const qmr::test::GuestHeapReport before = qmr::test::WalkGuestHeap();
  for (int i = 0; i < 100; ++i) {
    Field_Update(f);
    Field_Draw(f);
  }
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  Field_Destroy(f, 1);
  EXPECT_EQ(Guest_ReadU32(kGuestObjectWord), 0u);

  // A second field, once with the event-system word 0 (its handle is not
  // lost) and once with it set.
  for (std::uint32_t word : {0u, 1u}) {
    Guest_WriteU32(kGuestEventSystemWord, word);
    const qmr::test::GuestHeapReport empty = qmr::test::WalkGuestHeap();
    const GuestAddr second = Field_Init(Alloc(field::kSize), 2);
    EXPECT_EQ(Guest_ReadU32(second + field::kClearedObjectWord), word == 0 ? 1u : 0u);
    EXPECT_EQ(Guest_ReadU32(kGuestObjectWord) != 0, word != 0);
    Field_Setup(second);
    Field_Update(second);
    Field_Destroy(second, 1);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(empty)) << "word " << word;
  }
  // A handle in the word when a field is built is destroyed, never leaked.
  Guest_WriteU32(kGuestEventSystemWord, 1);
  const qmr::test::GuestHeapReport empty = qmr::test::WalkGuestHeap();
  const GuestAddr a = Field_InitDefault(Alloc(field::kSize));
  const GuestAddr b = Field_InitDefault(Alloc(field::kSize));
  Field_Destroy(b, 1);
  Field_Destroy(a, 1);
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(empty));
}

TEST_F(FieldTest, ThePlayerCarriesOnlyASwordTheDatabaseMade) {
  for (std::int32_t made : {0, 1}) {
    UseDatabase(made == 1);
    Guest_WriteI16(state_ + 376, 0);
    const GuestAddr f = Field_InitDefault(Alloc(field::kSize));
    Field_Setup(f);
    EXPECT_EQ(Guest_ReadI16(state_ + 376), made) << made;
    if (made == 1) {
      EXPECT_EQ(Guest_ReadI32(state_ + 384 + 124), 7);
      EXPECT_EQ(CarriedSwords_GetCurrent(state_), 0);
    }
    Field_Destroy(f, 1);
    CarriedSwords_Clear(state_);
  }
  // The saved health: the maximum, and the smaller of the two.
  Guest_WriteI16(state_ + 270, 500);
  Guest_WriteI16(state_ + 272, 400);
  const GuestAddr f = Field_InitDefault(Alloc(field::kSize));
  Field_Setup(f);
  EXPECT_EQ(Guest_ReadI16(PlayerStatus(f) + 66), 400);
  EXPECT_EQ(Guest_ReadI16(PlayerStatus(f) + 64), 400);
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, AttachedEffectsAreTouchedOnlyWhileTheyLive) {
  const GuestAddr f = ReadyField();
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  const GuestAddr record = Alloc(field::kSpawnSize);
  Guest_WriteI32(record + field::kSpawnId, 5);
  Guest_WriteI32(record + field::kSpawnSword, -1);
  Field_AddChara(f, record, -1, 0);
  const GuestAddr first = AttachedEffect(f);
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(Finished(first));
  const GuestAddr volumes = Guest_ReadU32(f + field::kVolumes);
  const std::int32_t volume_count = Guest_ReadI32(volumes);
  const GuestAddr chara = CharaList_Find(Guest_ReadU32(f + field::kCharaList), 5);
  const GuestAddr body_volume = Guest_ReadU32(chara + chara::kBodyVolume);
  const GuestAddr body_owner = Guest_ReadU32(chara + chara::kBodyOwner);
  ASSERT_NE(body_volume, 0u);
  EXPECT_EQ(Guest_ReadU32(body_volume + vol::kOwner), body_owner);
  Field_AddChara(f, record, -1, 0);  // the same id again: the first effect ends
  EXPECT_TRUE(Finished(first));
  // The second character of that id gets no volumes; the first keeps its
  // volumes and the owner records they point at (the frames below read them).
  EXPECT_EQ(Guest_ReadI32(volumes), volume_count);
  EXPECT_EQ(Guest_ReadU32(chara + chara::kBodyOwner), body_owner);
  EXPECT_EQ(Guest_ReadU32(body_volume + vol::kOwner), body_owner);
  EXPECT_EQ(Guest_ReadI32(f + field::kAttached), 1);
  const GuestAddr second = AttachedEffect(f);
  EXPECT_NE(second, first);
  // A frame marks the effect of a character that is not alive.
  Field_Update(f);
  EXPECT_TRUE(Effects_IsLive(manager, second));
  EXPECT_EQ(Guest_ReadU32(second + effects::kHidden), 1u);
  // Taken off the live list under the field (kept here, so that it can be
  // read): neither the frame nor the removal touch it.
  const GuestAddr live = manager + effects::kLive;
  for (GuestAddr n = GList_First(live); n != GList_End(live); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == second) {
      GList_Erase(live, n);
      break;
    }
  Guest_WriteU32(second + effects::kHidden, 9);
  Field_Update(f);
  EXPECT_EQ(Guest_ReadU32(second + effects::kHidden), 9u);
  Field_RemoveChara(f, 5);
  EXPECT_FALSE(Finished(second));
  EXPECT_EQ(Guest_ReadI32(f + field::kAttached), 0);
  Guest_Destroy(Guest_Ptr(second), effects::kVtable, 1);
  // The field's destruction ends the live ones.
  Field_AddChara(f, record, -1, 0);
  const GuestAddr third = AttachedEffect(f);
  EXPECT_EQ(Guest_ReadI32(f + field::kAttached), 1);
  Field_Destroy(f, 1);
  EXPECT_TRUE(Finished(third));
  Guest_Free(Guest_Ptr(record));
}

TEST_F(FieldTest, PartsTheHeapCannotSupplyAreSkipped) {
  const GuestAddr f = Field_InitDefault(Alloc(field::kSize));
  const std::vector<GuestAddr> blocks = qmr::test::ExhaustGuestHeap();
  std::string out;
  {
    qmr::test::CaptureOutput capture;
    Field_Setup(f);
    out = capture.out();
  }
  for (const char* part : {"camera", "collision volumes", "stage", "talk manager", "object manager", "targets",
                           "chara list", "accessories"})
    EXPECT_NE(out.find(std::string("[world] field: no room for the ") + part), std::string::npos) << part;
  EXPECT_EQ(Field_Update(f), 1);
  EXPECT_EQ(Field_Draw(f), 1);
  Field_AddChara(f, f, 0, 0);
  Field_RemoveChara(f, 3);
  EXPECT_EQ(Field_EquipPlayerSword(f, 0), -1);
  qmr::test::ReleaseGuestHeap(blocks);
  Field_Destroy(f, 1);
}

TEST_F(FieldTest, SmallOperations) {
  const GuestAddr m = Alloc(64), p = Alloc(16);
  const float start[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 5, 3, 1};
  std::memcpy(Guest_Ptr(m), start, 64);
  qmr::test::WriteGuestFloats(p, {5, 9, 7, 1});  // dx 3, dz 4
  Matrix_TurnToward(m, p);
  const float* r = static_cast<const float*>(Guest_Ptr(m));
  EXPECT_FLOAT_EQ(r[0], 0.8f);
  EXPECT_FLOAT_EQ(r[2], -0.6f);
  EXPECT_FLOAT_EQ(r[8], 0.6f);
  EXPECT_FLOAT_EQ(r[10], 0.8f);
  EXPECT_EQ(r[5], 1.0f);
  EXPECT_EQ(r[13], 5.0f);
  qmr::test::WriteGuestFloats(p, {2, 0, 3, 1});  // at the position: no division
  Matrix_TurnToward(m, p);
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[10], 0.0f);

  Guest_WriteI32(kGuestInsideWord, 1);
  EXPECT_EQ(Field_IsInside(), 1);
  Guest_WriteI32(kGuestInsideWord, 2);
  EXPECT_EQ(Field_IsInside(), 0);
  EXPECT_EQ(Field_QuitRequested(), 0);
  EXPECT_EQ(Field_Destroy(0, 1), 0u);
  EXPECT_EQ(Field_Update(0), 0);
}

// End to end over a synthetic area: the real stage and map, stand-ins for
// every part not built yet.
class FieldMapTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Lights_ResetForTest();
    Event_ResetPlayerSwitches();
    qmr::test::WriteWorldConstants();
    qmr::test::CameraImage_WriteAll();
    qmr::test::SyntheticImage_WriteCharaVtables();
    Chara_RegisterVirtuals();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteU32(kGuestEventSystemWord, 1);
    qmr::test::MapRecord map;
    map.id_word = 1;
    map.model = "map/m1.bin";
    map.attr = "map/a1.bin";
    map.sky = "map/sky.bin";
    map.water = "map/water.bin";
    qmr::test::MapCellSpec cell;
    cell.first.push_back(qmr::test::MeshOf(qmr::test::VifStream().Batch({{}, {}, {}})));
    qmr::test::TexRecordSpec tex;
    tex.log2_width = tex.log2_height = 2;
    qmr::test::TextureBlockBuilder water_block;
    water_block.Add(tex, std::vector<std::uint8_t>(64, 1));
    const auto water = water_block.Build();
    auto str = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    qmr::test::ArchiveWriter w;
    w.Add("Us/tables/maps.bin", qmr::test::MapTable(6, {map}))
        .Add("Us/tables/areas.bin", qmr::test::AreaTable(0x00010001, {{1, 0, {}}}))
        .Add("Us/map/m1.bin", str(qmr::test::ModelFileBuilder(3).Cell(cell).Build()))
        .Add("Us/map/sky.bin", str(qmr::test::ModelFileBuilder(1).PadTo(64).Build()))
        .Add("Us/map/water.bin", str(water))
        .Add("Us/map/a1.bin", str(qmr::test::MapAttrBuilder(2, 2).Record({}).Fill(0).Build()));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kMapTableAsset, "tables/maps.bin");
    archive_.NameAsset(kAreaTableAsset, "tables/areas.bin");
  }
  void TearDown() override {
    Lights_ResetForTest();
    ObjectKinds_Forget();  // the field's objects load the kinds from the case's archive
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
  qmr::test::GameArchive archive_;
};

TEST_F(FieldMapTest, AnAreaLoadsOverSixFramesAndIsDrawn) {
  qmr::test::CaptureOutput quiet;
  const GuestAddr f = Field_Init(Guest_Addr(Guest_Alloc(field::kSize)), 0);
  Field_Setup(f);
  const GuestAddr camera = Guest_ReadU32(f + field::kCamera);
  qmr::test::WriteGuestFloats(camera, {0, 2, -5, 1, 0, 0, 1, 0, 0, 1, 0, 0});
  for (int frame = 1; frame <= 5; ++frame) {
    qmr::test::BeginWorldFrame(frame + 1);
    EXPECT_EQ(Field_Update(f), 0) << frame;
    EXPECT_EQ(Field_Draw(f), 0) << frame;
  }
  // The area is drawn from the sixth frame; the accessories take that frame
  // and the next to start up.
  for (int frame = 6; frame <= 7; ++frame) {
    qmr::test::BeginWorldFrame(frame + 1);
    EXPECT_EQ(Field_Update(f), 0) << frame;
    EXPECT_EQ(Field_Draw(f), 1) << frame;
  }
  qmr::test::BeginWorldFrame(9);
  EXPECT_EQ(Field_Update(f), 1);
  EXPECT_EQ(Field_Draw(f), 1);
  std::vector<std::string> views;
  for (const std::string& line : qmr::test::WorldFrameLines())
    if (line.rfind("view ", 0) == 0) views.push_back(line.substr(0, 6));
  EXPECT_EQ(views, (std::vector<std::string>{"view 1", "view 2", "view 0"}));
  Field_Destroy(f, 1);
}

}  // namespace
