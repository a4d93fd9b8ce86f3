/*
 * Registers the host functions of the scene classes, then gives every factory constructor address
 * that still has no host function a stub constructor. A stub scene is the scene base with a native
 * vtable: start, update and draw all return 0, and update's 0 ends the scene at once. The next-id
 * slot then leads to id 0, or to 25 for id 27. A guest constructor receives only the memory, so
 * one template instance per id carries the id into StubScene_Ctor. The lookup loop fills only
 * addresses that are still empty, so every real registration has to happen before it.
 */
#include "game/flow/scene_registry.h"

#include <cstdio>
#include <utility>

#include "game/chara/chara.h"
#include "game/flow/boot_scene.h"
#include "game/flow/game_scene.h"
#include "game/flow/gameplay_scene.h"
#include "game/flow/results_scene.h"
#include "game/flow/scene.h"
#include "game/flow/staff_roll_scene.h"
#include "game/save/memory_card.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "native/step_map.h"

namespace {

constexpr std::uint32_t kStaffRollId = 27;

// Frees without the base destructor's pad reset and HUD clear.
GuestAddr StubDelete(GuestAddr s, std::int32_t flag) {
  // Frees only when Guest_DestroyFrees accepts the flag. A null scene is returned unchanged.
  if (s != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(s));
  return s;
}
std::int32_t StubNothing(GuestAddr) { return 0; }
GuestAddr StubNextScene(GuestAddr) { return 0; }
// Id 0 is the boot scene: factory entry 0's constructor 0x1DB8B0 is where BootScene_Ctor is
// registered.
std::int32_t StubNextIdTitle(GuestAddr) { return 0; }
std::int32_t StubNextIdResults(GuestAddr) { return 25; }

// The stub scenes' native vtables: the title's leads to the boot scene (and
// from there to the title), the staff roll's to the results.
template <std::int32_t (*NextId)(GuestAddr)>
GuestKeptVtable& StubVtable() {
  // One static vtable per NextId instance, built on the first call. Get yields the address that is
  // stored in a scene's vtable word.
  static GuestKeptVtable vtable{GuestFn(&StubDelete),  GuestFn(&StubNothing),   GuestFn(&StubNothing),
                                GuestFn(&StubNothing), GuestFn(&StubNextScene), GuestFn(NextId)};
  return vtable;
}

// A guest constructor receives only the memory, so each id has its own.
template <std::uint32_t Id>
GuestAddr StubCtorFor(GuestAddr s) {
  return StubScene_Ctor(Id, s);
}

template <std::size_t... I>
GuestHostFunction StubCtor(std::uint32_t id, std::index_sequence<I...>) {
  // The pack expansion instantiates StubCtorFor once for each id from 0 to kSceneCount-1, so
  // kCtors[id] is the host function that remembers id. The id must be below kSceneCount.
  static const GuestHostFunction kCtors[] = {GuestFn(&StubCtorFor<static_cast<std::uint32_t>(I)>)...};
  return kCtors[id];
}

void RegisterBootScene() {
  Guest_Register(0x1DB8B0, GuestFn(&BootScene_Ctor), "BootScene_Ctor");
  Guest_Register(0x1DB850, GuestFn(&BootScene_Destroy), "BootScene_Destroy");
  Guest_Register(0x1DB800, GuestFn(&BootScene_Start), "BootScene_Start");
  Guest_Register(0x1DB7F0, GuestFn(&BootScene_Update), "BootScene_Update");
  Guest_Register(0x1DB7E0, GuestFn(&BootScene_Draw), "BootScene_Draw");
  Guest_Register(0x1DB7D0, GuestFn(&BootScene_GetNextScene), "BootScene_GetNextScene");
  Guest_Register(0x1DB7A0, GuestFn(&BootScene_GetNextSceneId), "BootScene_GetNextSceneId");
}

}  // namespace

GuestAddr StubScene_Ctor(std::uint32_t id, GuestAddr s) {
  const bool staff_roll = id == kStaffRollId;
  if (staff_roll)
    std::printf("[scene] the staff roll is not decompiled yet \xE2\x80\x94 on to the results\n");
  else
    std::printf("[scene] scene %d is not decompiled yet \xE2\x80\x94 returning to the title\n", static_cast<int>(id));
  std::fflush(stdout);
  // Builds the base first, then replaces the base vtable it wrote with the stub's.
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable,
                 staff_roll ? StubVtable<&StubNextIdResults>().Get() : StubVtable<&StubNextIdTitle>().Get());
  return s;
}

void Scenes_RegisterAll() {
  Chara_RegisterVirtuals();
  Chara_RegisterStepMap();
  ResultsScene_Register();
  StaffRollScene_Register();
  McScreen_RegisterAll();

  RegisterBootScene();
  GameScene_Register();
  GameplayScene_Register();

  // Made with the registrations, before any scene is built.
  StubVtable<&StubNextIdTitle>().Get();
  StubVtable<&StubNextIdResults>().Get();

  // Skips any address already registered above. For example, id 27's constructor 0x2BBB30 already
  // holds StaffRollScene_Ctor, so it keeps that.
  for (std::uint32_t id = 0; id < kSceneCount; ++id) {
    if (Guest_LookupFn(SceneFactory[id].ctor) == nullptr)
      Guest_Register(SceneFactory[id].ctor, StubCtor(id, std::make_index_sequence<kSceneCount>{}), "StubScene_Ctor");
  }
}
