/*
 * Runs the lifecycle and per-frame virtuals of a character object that lives in guest memory,
 * reached through address views such as Chara, CharaStatus and CharaBody. Construction fills the
 * character, links it to the actor table's status record for its id, and allocates a body and a
 * routine holder; the destructor clears those links before freeing anything. Motion sets load in
 * stages: Chara_StartMotionSetLoad either registers a set the table already has or opens its file
 * into an aligned buffer, and Chara_PollMotionSetLoad later hands that buffer to the table. The
 * sword stage ends by setting ready, and update, draw and most setters do nothing until then.
 * Chara_RegisterVirtuals binds the player and other variants' slot functions to guest addresses.
 */
#include "game/chara/chara.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "files/game_file.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/face.h"
#include "game/chara/hits.h"
#include "game/chara/item_db.h"
#include "game/chara/look.h"
#include "game/chara/map_step.h"
#include "game/chara/motion_cues.h"
#include "game/chara/motion_player.h"
#include "game/chara/routines.h"
#include "game/world/actor_table.h"
#include "game/world/bones.h"
#include "game/world/effect_spawners.h"
#include "game/world/object_manager.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "guest/host_services.h"
#include "native/chara_model.h"

using namespace chara;

namespace {

// Thin wrappers over the guest memory accessors, so field code below stays short.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
void SetU32(GuestAddr a, GuestAddr v) { Guest_WriteU32(a, v); }
// The four floats go in x, y, z, w order as raw bytes through memcpy.
void SetVec(GuestAddr a, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  std::memcpy(Guest_Ptr(a), v, sizeof v);
}

// Each of these yields the raw address stored in the character's pointer field; callers treat 0 as
// absent and test for it before use.
GuestAddr Status(GuestAddr c) { return Chara{c}.status().get().addr(); }
GuestAddr Body(GuestAddr c) { return Chara{c}.body().get().addr(); }
GuestAddr Swords(GuestAddr c) { return Chara{c}.swords().get().addr(); }
// Without a status there is no bone set, so 0 is returned and Chara_Bone passes 0 on to
// Bones_Bone.
GuestAddr BoneSetOf(GuestAddr c) {
  const GuestAddr status = Status(c);
  return status != 0 ? CharaStatus{status}.bone_set().get().addr() : 0;
}
// The posture word holds the flag bits tested against the body:: masks throughout this code.
std::uint32_t BodyFlags(GuestAddr body) { return CharaBody{body}.posture(); }
// The body's interaction kind (request word bits 20..23).
std::uint32_t Interaction(GuestAddr body) { return (CharaBody{body}.request() >> 20) & 0xF; }
// The held-object word, 0 when the character has none.
GuestAddr HeldSlot(GuestAddr c) { return Chara{c}.held_slot().get().addr(); }

// Copies the status's 16-float matrix into a host array so it can be handed to the bone and look
// functions.
void ReadMatrix(GuestAddr status, float (&m)[16]) { std::memcpy(m, Guest_Ptr(CharaStatus{status}.matrix().addr()), sizeof m); }

// Action 0 from its first frame, once, as a fresh character stands.
void StartIdle(GuestAddr body) {
  if (body != 0) CharaAction_PlayLoop(body, 0, 0, 1, 0, 0, 0);
}

// Frees the in-flight load file and its aligned buffer and nulls both fields, so a second call
// finds nothing to free and a restarted load does not keep the previous one.
void DeletePendingFile(GuestAddr c) {
  if (const GuestAddr file = Chara{c}.load_file().get().addr()) {
    GameFile_Delete(file);
    Chara{c}.load_file() = nullptr;
  }
  if (const GuestAddr buffer = Chara{c}.load_buffer().get().addr()) {
    Host_FreeAligned(Guest_Ptr(buffer));
    Chara{c}.load_buffer() = nullptr;
  }
}

// The sword step's end: the character is ready, its bones where it stands.
std::int32_t FinishSwordStep(GuestAddr c) {
  // Setting ready is what enables Chara_Update, the draw slots and the setters that check ready;
  // returning 1 lets load callers return this directly as success.
  Chara{c}.load_stage() = 0;
  Chara{c}.ready() = 1;
  if (const GuestAddr status = Status(c); status != 0) {
    float m[16];
    ReadMatrix(status, m);
    if (const GuestAddr bones = CharaStatus{status}.bone_set().get().addr()) Bones_PlaceAt(bones, m);
  }
  return 1;
}

void CallUnloadSword(GuestAddr c) {
  // Dispatches through the character's own vtable slot rather than calling Chara_UnloadSword by
  // name, so whatever is registered for that slot runs.
  GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(c), kVtable, kSlotUnloadSword, c);
}

// Status words that point into the character: the status outlives it.
void UnlinkStatus(GuestAddr status) {
  // The bones array is freed before the set, since its address is read from the set.
  if (const GuestAddr set = CharaStatus{status}.bone_set().get().addr()) {
    Guest_Free(Guest_Ptr(BoneSet{set}.bones().get().addr()));
    Guest_Free(Guest_Ptr(set));
  }
  const CharaStatus st{status};
  // Every pointer into character or body memory is cleared, so the surviving status keeps no link
  // to fields that are about to be freed.
  st.body_action() = nullptr;
  st.bone_set() = nullptr;
  st.body_target() = nullptr;
  st.chara_cell() = nullptr;
  st.chara_active() = nullptr;
  st.body_posture() = nullptr;
  st.body_act() = nullptr;
  st.body_clock() = nullptr;
}

void CopyTemplate(GuestAddr status, GuestAddr tmpl) {
  // All but the id and the name with the record's vtable word.
  const CharaStatus to{status}, from{tmpl};
  // Two byte copies skip the gap between model and name_chars; the name itself then goes through
  // GString_Assign rather than a byte copy.
  std::memcpy(Guest_Ptr(to.model().addr()), Guest_Ptr(from.model().addr()), to.name() - to.model().addr());
  std::memcpy(Guest_Ptr(to.name_chars().addr()), Guest_Ptr(from.name_chars().addr()),
              CharaStatus::kSize - (to.name_chars().addr() - status));
  GString_Assign(to.name(), from.name());
}

GuestAddr Construct(GuestAddr c, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                    std::int32_t motion_set_id) {
  // Only the first 96 bytes are cleared in bulk; every later field is set one by one below.
  std::memset(Guest_Ptr(c), 0, 96);
  Chara{c}.spare488() = 0;
  Chara{c}.load_buffer() = nullptr;
  Chara{c}.load_file() = nullptr;
  // The base vtable goes in first; CharaPlayer_Ctor and CharaOther_Ctor overwrite it after
  // Construct returns.
  Chara{c}.vtable() = GuestPtr<GuestVtable>(kBaseVtable);
  Chara{c}.load_stage() = 0;
  Chara{c}.ready() = 0;
  Chara{c}.active() = 1;
  Chara{c}.spare96() = 1;
  Chara{c}.frame_rate() = I32(kGuestFrameRate);
  Chara{c}.id() = id;
  Chara{c}.file_id() = file_id;
  Chara{c}.model_id() = file_id;
  Chara{c}.spare140() = 0;
  Chara{c}.inside() = 0;
  Chara{c}.interior() = -1;
  Chara{c}.partner_state() = 0;
  Chara{c}.partner() = -1;
  Chara{c}.spare148() = 0;
  Chara{c}.body_set() = motion_set_id;
  // -1 in sword_set and old_sword_set is the 'none' value that the load, unload and destructor
  // code tests for.
  Chara{c}.sword_set() = -1;
  Chara{c}.old_sword_set() = -1;
  Chara{c}.engaged() = 0;
  Chara{c}.behaviour() = 0;
  SetVec(Chara{c}.look_point().addr(), 0, 0, 0, 1);
  Chara{c}.sword_set_loaded() = 0;
  Chara{c}.file_size() = 0;
  Chara{c}.param_id() = param_id;
  Chara{c}.draw_detail() = 1;
  Chara{c}.visible() = 1;
  Chara{c}.look_set() = 0;
  Chara{c}.glance() = 0;
  Chara{c}.camera_distance() = 0.0f;
  Chara{c}.height() = 0.0f;
  Chara{c}.last_attacker() = nullptr;
  Chara{c}.ground_blend() = 0;
  // The three ground vectors start at 127 with w 1; FadeIn compares the tint against the current
  // one.
  for (const std::uint32_t at : {kGround, kGroundPrev, kGroundNow}) SetVec(c + at, 127, 127, 127, 1);
  SetVec(Chara{c}.ground_step().addr(), 0, 0, 0, 1);
  Chara_ResetCell(c);
  // A nonzero id starts the tint at 8 and id 0 at 0; FadeIn then raises it. At 30 frames a second
  // the step is 16, so 8 goes 24, 40, … 120, 136 and stops after 8 frames once it passes 127.
  const float tint = id != 0 ? 8.0f : 0.0f;
  SetVec(Chara{c}.tint().addr(), tint, tint, tint, 1.0f);

  const GuestAddr table = ActorTable_Get();
  Chara{c}.table() = GuestPtr<ActorTable>(table);
  // The status is found by id, and the template by param_id; with no table neither exists, and no
  // body or holder is made.
  const GuestAddr status = table != 0 ? CharaStatus_Get(table, id) : 0;
  Chara{c}.status() = GuestPtr<CharaStatus>(status);
  if (status != 0) {
    if (const GuestAddr tmpl = ActorTable_FindParams(table, param_id)) CopyTemplate(status, tmpl);
    // The status gets pointers back into this character (active flag, cell), which UnlinkStatus
    // clears on destruction.
    CharaStatus{status}.chara_active() = GuestPtrTo(Chara{c}.active());
    CharaStatus{status}.name_chars() = GuestPtr<GuestField<std::uint16_t>>(U32(CharaStatus{status}.name()));
    CharaStatus{status}.chara_cell() = GuestPtr<MapAttrRecord>(Chara{c}.cell().addr());
    // A failed allocation leaves a 0 body stored; every later user tests the body for 0 before
    // use.
    const GuestAddr body = Guest_Addr(Guest_Alloc(body::kSize));
    if (body != 0) CharaBody_Ctor(body, status);
    Chara{c}.body() = GuestPtr<CharaBody>(body);
    const GuestAddr holder = Guest_Addr(Guest_Alloc(RoutineHolder::kSize));
    if (holder != 0) {
      RoutineHolder_Init(holder);
      // The routine holder receives the body as its argument, so routines stepped in Chara_Update
      // act on this body.
      RoutineHolder_SetArgument(holder, body);
    }
    Chara{c}.holder() = GuestPtr<RoutineHolder>(holder);
  }
  // Clears the span from kBodyVolume up to, but not including, kSoundCounter before
  // Chara_CreateBody runs.
  std::memset(Guest_Ptr(c + kBodyVolume), 0, kSoundCounter - kBodyVolume);
  Chara_CreateBody(c);
  // The identity matrix is written after the body exists, so the character starts untransformed.
  if (status != 0) std::memcpy(Guest_Ptr(CharaStatus{status}.matrix().addr()), Guest_Ptr(kGuestIdentityMatrix), 64);
  // A motion set of -1 asks the table for the kind of file_id; a missing table or a kind of -1
  // gives set 0.
  if (motion_set_id == -1) {
    const std::int32_t kind = table != 0 ? ActorTable_GetCharaKind(table, file_id) : -1;
    Chara{c}.body_set() = kind == -1 ? 0 : kind;
  }
  // Both parameters come from the table keyed by file_id, and are 0.0 without a table.
  Chara{c}.param0() = table != 0 ? ActorTable_GetCharaParam(table, file_id, 0) : 0.0f;
  Chara{c}.param1() = table != 0 ? ActorTable_GetCharaParam(table, file_id, 1) : 0.0f;
  return c;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------

GuestAddr Chara_Ctor(GuestAddr c, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                     std::int32_t motion_set_id) {
  return Construct(c, id, param_id, file_id, motion_set_id);
}

GuestAddr CharaPlayer_Ctor(GuestAddr c, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                           std::int32_t motion_set_id) {
  Construct(c, id, param_id, file_id, motion_set_id);
  // Construct has already installed the base vtable; this replaces it with the player's.
  Chara{c}.vtable() = GuestPtr<GuestVtable>(kPlayerVtable);
  return c;
}

GuestAddr CharaOther_Ctor(GuestAddr c, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                          std::int32_t motion_set_id) {
  Construct(c, id, param_id, file_id, motion_set_id);
  Chara{c}.vtable() = GuestPtr<GuestVtable>(kOtherVtable);
  // Only the other variant has drop_rolled reset.
  Chara{c}.drop_rolled() = 0;
  return c;
}

GuestAddr Chara_Dtor(GuestAddr c, std::int32_t flag) {
  // A null character returns 0 and frees nothing.
  if (c == 0) return 0;
  // Restoring the base vtable first mirrors how a derived object reverts to its base during
  // destruction.
  Chara{c}.vtable() = GuestPtr<GuestVtable>(kBaseVtable);
  Chara{c}.load_stage() = 0;
  DeletePendingFile(c);
  if (const GuestAddr status = Status(c)) UnlinkStatus(status);
  if (const GuestAddr holder = Chara{c}.holder().get().addr()) RoutineHolder_Dtor(holder, 1);
  Chara{c}.holder() = nullptr;
  // Only a body set the character took a reference of is given back: one
  // removed before its body step would otherwise release another's set.
  const GuestAddr body = Body(c);
  // The check is taken before CharaBody_Dtor, because the base_set word lives in the body that
  // call destroys.
  const bool holds_body_set = body != 0 && CharaBody{body}.base_set().get().addr() != 0;
  if (body != 0) CharaBody_Dtor(body, 1);
  Chara{c}.body() = nullptr;
  Chara_DestroyBody(c);
  Chara_ReleaseModel(c);
  if (const GuestAddr table = Chara{c}.table().get().addr()) {
    if (holds_body_set) ActorTable_ReleaseModel(table, Chara{c}.body_set());
    Chara{c}.body_set() = -1;
    // A sword set is given back only once it was actually registered (sword_set_loaded); body_set
    // is set to -1 either way.
    if (Chara{c}.sword_set() != -1 && Chara{c}.sword_set_loaded() != 0) {
      ActorTable_ReleaseModel(table, Chara{c}.sword_set());
      Chara{c}.sword_set() = -1;
    }
  }
  // The volume owners are freed last, after the body and status they point into have been
  // unlinked.
  Guest_Free(Guest_Ptr(Chara{c}.body_owner().get().addr()));
  Chara{c}.body_owner() = nullptr;
  Guest_Free(Guest_Ptr(Chara{c}.sword_owner().get().addr()));
  Chara{c}.sword_owner() = nullptr;
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(c), flag));
}

GuestAddr CharaPlayer_Dtor(GuestAddr c, std::int32_t flag) { return Chara_Dtor(c, flag); }
GuestAddr CharaOther_Dtor(GuestAddr c, std::int32_t flag) { return Chara_Dtor(c, flag); }

// Returns the character to its fresh encounter state without touching its loaded sets, model or
// body.
void Chara_ResetState(GuestAddr c) {
  Chara{c}.engaged() = 0;
  Chara{c}.behaviour() = 0;
  Chara{c}.partner_state() = 0;
  Chara{c}.partner() = -1;
  for (const std::uint32_t at : {kGround, kGroundPrev, kGroundNow}) SetVec(c + at, 127, 127, 127, 1);
  SetVec(Chara{c}.look_point().addr(), 0, 0, 0, 1);
  SetVec(Chara{c}.ground_step().addr(), 0, 0, 0, 1);
  Chara{c}.look_set() = 0;
  Chara{c}.last_attacker() = nullptr;
  Chara{c}.ground_blend() = 0;
  Chara_ResetCell(c);
  const GuestAddr status = Status(c);
  const GuestAddr table = Chara{c}.table().get().addr();
  const GuestAddr tmpl = table != 0 ? ActorTable_FindParams(table, Chara{c}.param_id()) : 0;
  // With no status or no template, only the fields above are reset and hp stays as it was.
  if (status == 0 || tmpl == 0) return;
  const std::int16_t hp = CharaStatus{status}.hp_max(), cap = CharaStatus{tmpl}.hp_max();
  // hp is refilled from hp_max, capped by the template: hp_max 120 with a template cap of 100
  // gives 100, and hp_max 80 gives 80.
  CharaStatus{status}.hp() = hp < cap ? hp : cap;
  // The plan words are zeroed for their whole declared size.
  std::memset(Guest_Ptr(CharaStatus{status}.plan_words().addr()), 0, decltype(CharaStatus{status}.plan_words())::kSize);
  CharaStatus{status}.hp_floor() = CharaStatus{tmpl}.hp_floor();
}

// ---- Loading -------------------------------------------------------------------------

GuestAddr Chara_AddMotionSet(GuestAddr c, std::int32_t from_buffer, std::int32_t set_id) {
  // With from_buffer set, the pending load buffer is handed to the table, and a missing buffer
  // means no registration at all; with it clear, the table registers by id alone.
  const GuestAddr table = Chara{c}.table().get().addr();
  const GuestAddr buffer = from_buffer != 0 ? Chara{c}.load_buffer().get().addr() : 0;
  const GuestAddr handle = table != 0 && (from_buffer == 0 || buffer != 0) ? ActorTable_AddModel(table, set_id, buffer) : 0;
  // The buffer is freed and its field nulled whether registration succeeded or not, since the
  // table has already read what it needs.
  if (from_buffer != 0) {
    Host_FreeAligned(Guest_Ptr(buffer));
    Chara{c}.load_buffer() = nullptr;
    // The table reads a set only inside its file's block: a set that does
    // not fit is refused rather than read past the block.
    if (handle == 0)
      std::fprintf(stderr, "[chara] motion set %d of character %d could not be registered\n", set_id, Chara{c}.id().get());
  }
  // The face is refreshed only after a successful registration.
  if (handle != 0)
    if (const GuestAddr face = Chara{c}.face().get().addr()) Face_Update(face);
  return handle;
}

// Returns 1 when the step finished or a file read was started, 0 on failure. Type 3 loads the body
// set and type 4 the sword set; other valid types go to Chara_LoadModel.
std::int32_t Chara_StartMotionSetLoad(GuestAddr c, std::int32_t type) {
  // Any earlier pending file and buffer are dropped before a new step starts.
  DeletePendingFile(c);
  // Types outside 0..9, and type 7, are refused.
  if (type < 0 || type > 9 || type == 7) return 0;
  if (type != 3 && type != 4) return Chara_LoadModel(c, type);
  const std::int32_t set = I32(c + (type == 3 ? kBodySet : kSwordSet));
  // With no sword chosen, the sword step completes at once and the character becomes ready.
  if (type == 4 && set == -1) return FinishSwordStep(c);
  const GuestAddr table = Chara{c}.table().get().addr();
  const GuestAddr body = Body(c);
  // A set the table already holds is registered directly, with no file read.
  if (table != 0 && ActorTable_HasModel(table, set) != 0) {
    // When the new sword set equals old_sword_set the unload is skipped, so the table does not
    // release the set it is about to add again.
    if (type == 4 && set != Chara{c}.old_sword_set()) CallUnloadSword(c);
    const GuestAddr handle = Chara_AddMotionSet(c, 0, set);
    if (type == 3) {
      if (body != 0) CharaBody{body}.base_set() = GuestPtr<GuestPtrField<MotionSet>>(handle);
      StartIdle(body);
      // Stage 3 records that the body set is in place; ready waits for the sword step.
      Chara{c}.load_stage() = 3;
      return 1;
    }
    if (body != 0) CharaBody{body}.weapon_set() = GuestPtr<GuestPtrField<MotionSet>>(handle);
    Chara{c}.sword_set_loaded() = 1;
    return FinishSwordStep(c);
  }
  // Otherwise the table's name for the set is opened as a file, and Chara_PollMotionSetLoad
  // finishes the step.
  const GuestAddr name = table != 0 ? ActorTable_GetName(table, set) : 0;
  if (name == 0) return 0;
  const GuestAddr file = GameFile_New();
  if (file == 0) return 0;
  GameFile_OpenName(file, static_cast<const char*>(Guest_Ptr(name)));
  Chara{c}.load_file() = GuestPtr<GameFile>(file);
  const std::int32_t size = GameFile_Size(file);
  Chara{c}.file_size() = size;
  // The buffer is 64-byte aligned; a negative size is clamped to 0 before allocating and reading.
  const GuestAddr buffer = Guest_Addr(Host_Memalign(64, static_cast<std::uint32_t>(size > 0 ? size : 0)));
  // A failed allocation deletes the file too, so no half-started load is left behind.
  if (buffer == 0) {
    GameFile_Delete(file);
    Chara{c}.load_file() = nullptr;
    return 0;
  }
  Chara{c}.load_buffer() = GuestPtr<GuestField<std::uint8_t>>(buffer);
  GameFile_Read(file, buffer, static_cast<std::uint32_t>(size > 0 ? size : 0));
  return 1;
}

// Returns 1 when nothing is pending or the step finished, and -1 when the table refused the loaded
// set.
std::int32_t Chara_PollMotionSetLoad(GuestAddr c, std::int32_t type) {
  const GuestAddr file = Chara{c}.load_file().get().addr();
  if (file == 0) return 1;
  GameFile_Close(file);
  // The file is closed and deleted before the buffer is handed over; Chara_AddMotionSet then frees
  // the buffer.
  GameFile_Delete(file);
  Chara{c}.load_file() = nullptr;
  const GuestAddr body = Body(c);
  if (type == 3) {
    const GuestAddr handle = Chara_AddMotionSet(c, 1, Chara{c}.body_set());
    // base_set or weapon_set is written even when the handle is 0, so a failed set leaves the
    // body's field cleared.
    if (body != 0) CharaBody{body}.base_set() = GuestPtr<GuestPtrField<MotionSet>>(handle);
    if (handle == 0) return -1;
    StartIdle(body);
    Chara{c}.load_stage() = 3;
  } else if (type == 4) {
    // Unlike the start step, the poll always releases old_sword_set before adding the new one.
    CallUnloadSword(c);
    const GuestAddr handle = Chara_AddMotionSet(c, 1, Chara{c}.sword_set());
    if (body != 0) CharaBody{body}.weapon_set() = GuestPtr<GuestPtrField<MotionSet>>(handle);
    if (handle == 0) return -1;
    Chara{c}.sword_set_loaded() = 1;
    FinishSwordStep(c);
  } else {
    DeletePendingFile(c);  // no other type reads a file: nothing to keep
  }
  return 1;
}

// Returns 1 when a previous sword set was released, 0 when there was none. old_sword_set is
// cleared first, so a second call finds -1 and releases nothing.
std::int32_t Chara_UnloadSword(GuestAddr c) {
  const std::int32_t old = Chara{c}.old_sword_set();
  Chara{c}.old_sword_set() = -1;
  if (old == -1) return 0;
  if (const GuestAddr table = Chara{c}.table().get().addr()) ActorTable_ReleaseModel(table, old);
  return 1;
}

// ---- Per-frame virtuals --------------------------------------------------------------

void Chara_BeginFrame(GuestAddr c) {
  // Sword wear recovery runs before the body's own frame start.
  if (const GuestAddr swords = Swords(c)) Sword_RecoverWear(swords);
  if (const GuestAddr body = Body(c)) CharaBody_BeginFrame(body);
}

// Without a status, 0 is passed as the bone set.
GuestAddr Chara_Bone(GuestAddr c, std::int32_t index) { return Bones_Bone(BoneSetOf(c), index); }

namespace {

void FadeIn(GuestAddr c) {
  // Once tint[0] exceeds the ground value, the fade has finished and the tint stays where it is.
  if (Chara{c}.tint()[0] > Chara{c}.ground_now()[0]) return;
  // A float product: below 30 frames a second the step still grows.
  const float step = 16.0f * (static_cast<float>(I32(kGuestFrameRate)) / 30.0f);
  for (std::uint32_t k = 0; k < 3; ++k) Chara{c}.tint()[k] += step;
}

// After drawing or sheathing the sword the head glances once: it is sent
// back while it does not face the way the chest does.
void Glance(GuestAddr c, GuestAddr look, GuestAddr body) {
  // The glance state goes 0 to 1 when the sword is drawn and 1 to 2 when it is put away; only
  // state 2 compares the bones.
  std::int32_t state = Chara{c}.glance();
  const bool drawn = body != 0 && (BodyFlags(body) & body::kSwordDrawn) != 0;
  if (state == 0 && drawn) {
    state = 1;
  } else if (state == 1 && !drawn) {
    state = 2;
  }
  Chara{c}.glance() = state;
  if (state != 2) return;
  const GuestAddr chest = Chara_Bone(c, look::kChest), head = Chara_Bone(c, look::kHead);
  if (chest == 0 || head == 0) return;  // a skeleton without them has nothing to glance with
  float dot = 0.0f;
  // Their world z axes (row 2).
  for (std::uint32_t k = 0; k < 3; ++k) dot += BoneRecord{chest}.world()[8 + k] * BoneRecord{head}.world()[8 + k];
  // With a dot of 0.5 the look is released and the state stays 2, to be checked again next frame;
  // at 0.99 the state returns to 0.
  if (dot < 0.98f) {
    CharaLook_Release(look);
  } else {
    Chara{c}.glance() = 0;
  }
}

// A character at 0 hp or without a look does not steer its head.
void SteerHead(GuestAddr c, GuestAddr status, GuestAddr body) {
  const GuestAddr look = Chara{c}.look().get().addr();
  if (look == 0 || CharaStatus{status}.hp() <= 0) return;
  const GuestAddr bones = CharaStatus{status}.bone_set().get().addr();
  float m[16];
  ReadMatrix(status, m);
  const GuestAddr foe = CharaStatus{status}.foe().get().addr();
  const bool look_set = Chara{c}.look_set() != 0;
  // Request bit 0x10000 suppresses tracking even when a target exists.
  const bool held_still = body != 0 && (CharaBody{body}.request() & 0x10000) != 0;
  if (!held_still && (foe != 0 || look_set)) {
    if (CharaLook_GetMode(look) != 1) CharaLook_Start(look, bones);
    // An explicit look point takes precedence over the foe.
    if (look_set) {
      float point[4];
      std::memcpy(point, Guest_Ptr(Chara{c}.look_point().addr()), sizeof point);
      CharaLook_SetTarget(look, point);
    } else if (const GuestAddr active = CharaStatus{foe}.chara_active().get().addr(); active != 0 && I32(active) != 0) {
      float point[4];
      std::memcpy(point, Guest_Ptr(CharaStatus{foe}.position().addr()), sizeof point);
      point[1] += CharaStatus{foe}.head_height();
      CharaLook_SetTarget(look, point);
    }
    CharaLook_Solve(look, bones, m);
    // Tracking a target cancels any pending glance.
    Chara{c}.glance() = 0;
    return;
  }
  // With no target, the current look mode decides whether to release and solve, keep solving, or
  // check for a glance.
  switch (CharaLook_GetMode(look)) {
    case 1:
      CharaLook_Release(look);
      CharaLook_Solve(look, bones, m);
      break;
    case 2:
      CharaLook_Solve(look, bones, m);
      break;
    case 0:
      Glance(c, look, body);
      break;
    default:
      break;
  }
}

}  // namespace

void Chara_Update(GuestAddr c) {
  // Nothing runs before the sword step has set ready.
  if (Chara{c}.ready() == 0) return;
  FadeIn(c);
  if (const GuestAddr holder = Chara{c}.holder().get().addr()) RoutineHolder_Step(holder);
  const GuestAddr status = Status(c);
  const GuestAddr body = Body(c);
  // The action is updated before the head is steered, so the look is solved against this frame's
  // action state.
  if (body != 0) CharaAction_Update(body, status != 0 ? CharaStatus{status}.bone_set().get().addr() : 0);
  if (status != 0) SteerHead(c, status, body);
  if (const GuestAddr face = Chara{c}.face().get().addr()) Face_Step(face);
  if (body == 0) return;
  // While kActLocked is clear, queued cues are drained until -1 and each one is spawned as a
  // combat effect.
  if ((CharaBody{body}.act() & body::kActLocked) == 0)
    for (std::int32_t cue = CharaAction_GetCueA(body); cue != -1; cue = CharaAction_GetCueA(body))
      Effects_AddCombat(c, cue);
  if (const GuestAddr owner = Chara{c}.cue_word().get().addr()) MotionCues_Play(owner, c, body);
  if (const GuestAddr counter = Chara{c}.sound_counter().get().addr()) MotionCues_RepeatSound(counter, body);
  if (const GuestAddr slot = HeldSlot(c)) HeldObject_Check(slot, body, status);
}

namespace {

// What both draw slots share: bones posed at the status matrix and swung,
// then, when the model is drawn, the trail, the model and the sword.
void Pose(GuestAddr c, std::int32_t draw_model, GuestAddr force) {
  const GuestAddr status = Status(c);
  const GuestAddr body = Body(c);
  // Bones are posed at the status matrix; the swing vector is zero when the body is down or no
  // force was given.
  if (const GuestAddr bones = status != 0 ? CharaStatus{status}.bone_set().get().addr() : 0) {
    float m[16];
    ReadMatrix(status, m);
    Bones_UpdateMatrices(bones, m);
    float swing[4] = {0, 0, 0, 0};
    const bool down = body != 0 && (BodyFlags(body) & body::kDown) != 0;
    if (!down && force != 0) std::memcpy(swing, Guest_Ptr(force), sizeof swing);
    Bones_Swing(bones, swing);
  }
  // Passing draw_model 0 poses the bones only; the trail, the model and the sword are left alone.
  if (draw_model == 0) return;
  const GuestAddr swords = Swords(c);
  // The trail is updated before the model is drawn and the sword is placed after it.
  if (swords != 0) CharaSwords_UpdateTrail(swords, body);
  Chara_DrawModel(c, Chara_DrawDetail(c));
  if (swords != 0) CharaSwords_Place(swords, body);
}

}  // namespace

// Camera distance 12 or more always gives detail 2. Nearer, detail_zero == 1 forces 0, and
// otherwise draw_detail is used.
std::int32_t Chara_DrawDetail(GuestAddr c) {
  if (Chara{c}.camera_distance() >= 12.0f) return 2;
  return Chara{c}.detail_zero() == 1 ? 0 : Chara{c}.draw_detail();
}

std::int32_t CharaPlayer_Draw(GuestAddr c, std::int32_t draw_model, GuestAddr force) {
  if (Chara{c}.ready() == 0) return 0;
  Pose(c, draw_model, force);
  // The shadow shrinks with height: height 0 gives a scale of 0.8, and height 1 gives 0.4.
  Chara_DrawShadow(c, 0.8f / (1.0f + Chara{c}.height()));
  return 0;
}

std::int32_t Chara_Draw(GuestAddr c, std::int32_t draw_model, GuestAddr force) {
  if (Chara{c}.ready() == 0) return 0;
  Pose(c, draw_model, force);
  // Unlike the player's slot, which always returns 0, this returns the ready value.
  return Chara{c}.ready();
}

std::int32_t CharaPlayer_Cull(GuestAddr c) { return Chara{c}.visible() != 0 ? Chara{c}.ready() : 0; }

std::int32_t CharaOther_Cull(GuestAddr c, std::int32_t check_near, float near_distance) {
  if (Chara{c}.visible() == 0) return 0;
  // With check_near set and near_distance 2.0, a character at distance 1.5 is culled.
  if (check_near != 0 && Chara{c}.camera_distance() < near_distance) return 0;
  return Chara{c}.ready();
}

std::int32_t CharaPlayer_WearSword(GuestAddr c, std::int32_t amount) {
  const GuestAddr swords = Swords(c);
  if (swords == 0) return 0;
  if (const SwordRecord record = *CharaSwords{swords}.record()) {
    const std::int32_t title = record.title();
    // Titles 24 to 28 cut the wear by (title − 23) tenths. Title 26 with amount 50 removes int(3 ×
    // 50 × 0.1) = 15, leaving 35; title 28 halves it.
    if (title >= 24 && title <= 28)
      amount -= static_cast<std::int32_t>(static_cast<float>(title - 23) * static_cast<float>(amount) * 0.1f);
  }
  // A result of 2 from Sword_AddWear adds one to the game state's broken_swords count, when a game
  // state exists.
  if (Sword_AddWear(swords, amount, Status(c)) == 2)
    if (const GuestAddr state = Guest_ReadU32(kGuestGameStateWord))
      GameState{state}.broken_swords() += 1;
  return 0;
}

std::int32_t Chara_WearSword(GuestAddr c, std::int32_t amount) {
  if (const GuestAddr swords = Swords(c)) Sword_AddWear(swords, amount, Status(c));
  return 0;
}

// Fillers for vtable slots that do nothing or return 0.
void Chara_Nop(GuestAddr) {}
std::int32_t Chara_Zero(GuestAddr) { return 0; }

// ---- Setters and helpers -------------------------------------------------------------

std::int32_t Chara_SetRoutine(GuestAddr c, GuestAddr routine) {
  const GuestAddr holder = Chara{c}.holder().get().addr();
  // Returns 0 without a routine or holder; otherwise returns the result of RoutineHolder_Replace.
  if (routine == 0 || holder == 0) return 0;
  return static_cast<std::int32_t>(RoutineHolder_Replace(holder, routine));
}

void Chara_SetLookPoint(GuestAddr c, GuestAddr point) {
  std::memcpy(Guest_Ptr(Chara{c}.look_point().addr()), Guest_Ptr(point), 16);
  // look_set makes SteerHead aim at this point instead of the foe; only Construct and
  // Chara_ResetState clear it.
  Chara{c}.look_set() = 1;
}

std::int32_t Chara_PlayMotion(GuestAddr c, GuestAddr request) {
  const GuestAddr body = Body(c);
  // A request made before ready, or with no body, is refused with 0.
  if (Chara{c}.ready() == 0 || body == 0) return 0;
  return CharaAction_PlayLoopRecord(body, request);
}

std::int32_t Chara_GetModelPoints(GuestAddr c, GuestAddr out_a, GuestAddr out_b) {
  if (Chara{c}.ready() == 0) return 0;
  // Returns 0 and leaves both outputs untouched when the character is not ready or either foot
  // bone is missing; otherwise copies 16 bytes from offset 48 of each bone record.
  const GuestAddr a = Chara_Bone(c, look::kFootA), b = Chara_Bone(c, look::kFootB);
  if (a == 0 || b == 0) return 0;
  std::memcpy(Guest_Ptr(out_a), Guest_Ptr(a + 48), 16);
  std::memcpy(Guest_Ptr(out_b), Guest_Ptr(b + 48), 16);
  return 1;
}

void Chara_SnapToCell(GuestAddr c) {
  const GuestAddr status = Status(c);
  // Cell flag 2 blocks snapping. Chara_ResetCell sets it, so a reset character keeps its height
  // until a cell without that flag is stored.
  if (status == 0 || (Chara{c}.cell().flags() & 2) != 0) return;
  CharaStatus{status}.position()[1] = Chara{c}.cell().height();
}

void Chara_ResetCell(GuestAddr c) {
  Chara{c}.cell().height() = 0.0f;
  Chara{c}.cell().flags() = 2;
  Chara{c}.cell().value() = 0;
}

void Chara_UpdateBusy(GuestAddr c) {
  const GuestAddr body = Body(c);
  if (body == 0) return;
  const std::uint32_t flags = BodyFlags(body);
  // busy drops to 0 only when the body is idle and not airborne.
  const bool idle = (flags & body::kIdle) != 0 && (flags & body::kAirborne) == 0;
  CharaBody{body}.busy() = idle ? 0 : 1;
}

void Chara_RevertBlocked(GuestAddr c) {
  const GuestAddr body = Body(c), status = Status(c);
  const GuestPtr<BodyVolume> volume = Chara{c}.body_volume();
  // Only when the body volume reports bit 0 are x and z put back to the frame start; y keeps its
  // vertical movement.
  if (body == 0 || status == 0 || !volume || (volume->result() & 1) == 0) return;
  CharaStatus{status}.position()[0] = CharaBody{body}.frame_start()[0];
  CharaStatus{status}.position()[2] = CharaBody{body}.frame_start()[2];
}

void Chara_RecoilIfParried(GuestAddr c) {
  const GuestAddr body = Body(c);
  if (body == 0 || (BodyFlags(body) & 0x40000) == 0) return;
  // act bit 0x40 is set only when Start81 reports that it started.
  if (CharaAction_Start81(body) != 0) CharaBody{body}.act() |= 0x40;
}

void Chara_DropHeldObject(GuestAddr c) {
  const GuestAddr body = Body(c), slot = HeldSlot(c);
  if (body != 0 && slot != 0 && (BodyFlags(body) & body::kHolding) != 0) HeldObject_Drop(slot, body);
}

void Chara_SetHolding(GuestAddr c, std::int32_t on) {
  if (const GuestAddr body = Body(c)) {
    const std::uint32_t flags = BodyFlags(body);
    // Both the posture bit and the held slot word are written, so the body and the slot agree on
    // whether something is held.
    CharaBody{body}.posture() = on != 0 ? flags | body::kHolding : flags & ~body::kHolding;
  }
  if (const GuestAddr slot = HeldSlot(c)) SetI32(slot, on);
}

GuestAddr Chara_SetHeldObject(GuestAddr c, GuestAddr object) {
  const GuestAddr slot = HeldSlot(c);
  if (slot != 0) SetU32(slot, object);
  // Returns the slot, or 0 when the character has no held slot and nothing was written.
  return slot;
}

void Chara_StepHeldObject(GuestAddr c) {
  const GuestAddr body = Body(c), slot = HeldSlot(c);
  // The thrown flag is set to 1 only for interaction kind 8.
  if (body != 0 && slot != 0) HeldObject_SetThrown(slot, 0, Interaction(body) == 8 ? 1 : 0);
}

void Chara_ReleaseHeldObject(GuestAddr c) {
  const GuestAddr body = Body(c), slot = HeldSlot(c);
  if (body == 0 || slot == 0) return;
  // Kinds 4 to 7 choose put, throw, drop or store; any other kind leaves the object where it is.
  switch (Interaction(body)) {
    case 4:
      HeldObject_Put(slot, body);
      break;
    case 5:
      HeldObject_Throw(slot, body);
      break;
    case 6:
      HeldObject_Drop(slot, body);
      break;
    case 7:
      HeldObject_Store(slot, body);
      break;
    default:
      break;
  }
}

void Chara_TakeStep(GuestAddr c, GuestAddr row) {
  const GuestAddr body = Body(c), slot = HeldSlot(c);
  if (body == 0 || slot == 0) return;
  // Kinds 1 to 3 are the take action, start and finish; any other kind does nothing.
  switch (Interaction(body)) {
    case 1:
      HeldObject_TakeAction(0, body, row);
      break;
    case 2:
      HeldObject_TakeStart(slot, body, row);
      break;
    case 3:
      HeldObject_TakeFinish(0, row);
      break;
    default:
      break;
  }
}

void Chara_CheckHeldObjectMotion(GuestAddr c) {
  if (const GuestAddr body = Body(c)) HeldObject_SyncRequest(0, body);
}

void Chara_SetTechniqueList(GuestAddr c, GuestAddr list) {
  if (const GuestAddr swords = Swords(c)) CharaSwords{swords}.list() = GuestPtr<TechniqueList>(list);
  // The list starts with its count, which is what the body reads.
  if (const GuestAddr body = Body(c))
    CharaBody{body}.tech_count() = GuestPtr<GuestField<std::int32_t>>(TechniqueList{list}.count().addr());
}

void Chara_SetAttackTable(GuestAddr c, GuestAddr table) {
  if (const GuestAddr body = Body(c)) CharaBody{body}.chain_root() = GuestPtr<ChainNode>(table);
}

void Chara_SetSwordModel(GuestAddr c, GuestAddr model) {
  if (const GuestAddr swords = Swords(c)) CharaSwords{swords}.model() = GuestPtr<SwordModel>(model);
}

namespace {

// What both sword setters do once the holder has the record: the body's
// technique flags and style, the status's sword kind, and the motion sets.
std::int32_t TakeSword(GuestAddr c, GuestAddr sword, std::int32_t keep) {
  const GuestAddr swords = Swords(c);
  // The record is read after the caller's setter has installed the new sword, so flags and equip
  // value come from the new sword.
  const SwordRecord record = swords != 0 ? *CharaSwords{swords}.record() : SwordRecord{0};
  if (const GuestAddr body = Body(c)) {
    CharaBody{body}.tech_flags() = GuestPtr<GuestField<std::uint8_t>>(record ? record.tech_flags().addr() : 0);
    CharaBody{body}.sword_style() = SwordRecord{sword}.style();
  }
  if (const GuestAddr status = Status(c))
    CharaStatus{status}.sword_kind() = static_cast<std::int16_t>(SwordRecord{sword}.type());
  const std::int32_t old = Chara{c}.sword_set();
  // The previous set is kept in old_sword_set so the unload slot can release it. With sword_set 5,
  // keep 0 and an equip value of 7, old_sword_set becomes 5, sword_set becomes 7, and 7 is
  // returned; a later type 4 load sees 7 ≠ 5 and unloads 5.
  Chara{c}.old_sword_set() = old;
  // With keep set, sword_set becomes -1 and the old set is returned, so the next sword step
  // finishes without loading a set.
  if (keep != 0) {
    Chara{c}.sword_set() = -1;
    return old;
  }
  const std::int32_t set = record ? record.equip_value().get() : -1;
  Chara{c}.sword_set() = set;
  return set;
}

}  // namespace

std::int32_t Chara_CopySword(GuestAddr c, GuestAddr sword, std::int32_t keep) {
  if (const GuestAddr swords = Swords(c)) CharaSwords_CopySword(swords, sword);
  return TakeSword(c, sword, keep);
}

std::int32_t Chara_SetSword(GuestAddr c, GuestAddr sword) {
  // The set is read before TakeSword replaces it.
  const std::int32_t old = Chara{c}.sword_set();
  if (const GuestAddr swords = Swords(c)) CharaSwords_SetSword(swords, sword);
  TakeSword(c, sword, 0);
  // A character that had no sword set returns 0 and its body is left as it was.
  if (old == -1) return 0;
  if (const GuestAddr body = Body(c)) {
    // With the sword changed, the drawn flag is cleared, the body returns to its idle action, and
    // anything held is stored.
    CharaBody{body}.posture() = BodyFlags(body) & ~body::kSwordDrawn;
    StartIdle(body);
    if (const GuestAddr slot = HeldSlot(c)) HeldObject_Store(slot, body);
  }
  return 1;
}

void Chara_MakeVolumeOwners(GuestAddr c) {
  const GuestAddr status = Status(c), body = Body(c);
  if (status == 0 || body == 0) return;
  const GuestAddr swords = Swords(c);
  const GuestAddr sword_record_word = swords != 0 ? CharaSwords{swords}.record().addr() : 0;
  const Chara chara{c};
  const CharaBody b{body};
  // Previous owners are freed first, so repeated calls replace them rather than adding new ones.
  Guest_Free(Guest_Ptr(chara.body_owner().get().addr()));
  chara.body_owner() = nullptr;
  Guest_Free(Guest_Ptr(chara.sword_owner().get().addr()));
  chara.sword_owner() = nullptr;
  // Both owners share pointers to the status and to the character's ready and active words; the
  // rest point into body fields.
  const auto common = [&](const VolumeOwner& owner) {
    owner.status() = GuestPtr<CharaStatus>(status);
    owner.ready() = GuestPtr<GuestField<std::int32_t>>(chara.ready().addr());
    owner.active() = GuestPtr<GuestField<std::int32_t>>(chara.active().addr());
  };
  const BodyOwner owner{Guest_Addr(Guest_Alloc(BodyOwner::kSize))};
  if (owner) {
    common(owner);
    owner.busy() = GuestPtr<GuestField<std::int32_t>>(b.timer().addr());
    owner.position() = GuestPtr<GuestArray<float, 4>>(b.frame_start().addr());
    owner.step_to() = GuestPtr<GuestArray<float, 4>>(b.wanted().addr());
    owner.sword() = GuestPtr<GuestPtrField<SwordRecord>>(sword_record_word);
    owner.last_attacker() = GuestPtr<GuestPtrField<CharaStatus>>(chara.last_attacker().addr());
  }
  chara.body_owner() = GuestPtrTo(owner);
  const SwordOwner sword_owner{Guest_Addr(Guest_Alloc(SwordOwner::kSize))};
  if (sword_owner) {
    common(sword_owner);
    sword_owner.motion() = GuestPtr<GuestField<std::int32_t>>(b.motion_id().addr());
    sword_owner.combo() = GuestPtr<GuestField<std::int32_t>>(b.grade().addr());
    sword_owner.swords() = GuestPtr<CharaSwords>(swords);
    sword_owner.sword() = GuestPtr<GuestPtrField<SwordRecord>>(sword_record_word);
  }
  chara.sword_owner() = GuestPtrTo(sword_owner);
}

// ---- Registration --------------------------------------------------------------------

namespace {

// Pairs a guest code address with the host function registered for it.
struct VirtualEntry {
  std::uint32_t address;
  GuestHostFunction fn;
  const char* name;
};

// Order: +8 .. +32 player then other, the player's +36 and +40, +44, +60,
// then +48, +52, +56, +64, +68, +72.
const VirtualEntry kVirtuals[] = {
    {0x269ba0, GUEST_FN(CharaPlayer_Dtor)},
    {0x2692d0, GUEST_FN(CharaOther_Dtor)},
    {0x269b90, GUEST_FN(Chara_BeginFrame)},
    {0x2692c0, GUEST_FN(Chara_BeginFrame)},
    {0x269b80, GUEST_FN(Chara_Update)},
    {0x2692b0, GUEST_FN(Chara_Update)},
    {0x269b70, GUEST_FN(Chara_StepMap)},
    {0x2692a0, GUEST_FN(Chara_StepMap)},
    {0x269b30, GUEST_FN(CharaPlayer_Draw)},
    {0x269290, GUEST_FN(Chara_Draw)},
    {0x269920, GUEST_FN(CharaPlayer_Cull)},
    {0x269240, GUEST_FN(CharaOther_Cull)},
    {0x2698f0, GUEST_FN(Chara_Nop)},
    {0x2691b0, GUEST_FN(Chara_Nop)},
    {0x269910, GUEST_FN(Chara_Zero)},
    {0x269900, GUEST_FN(Chara_Nop)},
    {0x2698b0, GUEST_FN(CharaPlayer_StepFlags)},
    {0x2691a0, GUEST_FN(Chara_StepFlags)},
    {0x269460, GUEST_FN(Chara_UnloadSword)},
    {0x269030, GUEST_FN(Chara_UnloadSword)},
    {0x269870, GUEST_FN(CharaPlayer_OnDamage)},
    {0x2690f0, GUEST_FN(CharaOther_OnDamage)},
    {0x269830, GUEST_FN(CharaPlayer_OnGuard)},
    {0x2690e0, GUEST_FN(Chara_OnGuard)},
    {0x2695e0, GUEST_FN(CharaPlayer_OnHit)},
    {0x2690c0, GUEST_FN(Chara_OnHit)},
    {0x269580, GUEST_FN(CharaPlayer_TryParry)},
    {0x2690a0, GUEST_FN(Chara_TryParry)},
    {0x269370, GUEST_FN(CharaPlayer_ArmAttack)},
    {0x1cd970, GUEST_FN(Chara_ArmAttack)},
    {0x2694c0, GUEST_FN(CharaPlayer_WearSword)},
    {0x269080, GUEST_FN(Chara_WearSword)},
};
// Keeps the table at 32 entries: a player and an other function for each slot listed in the
// comment above.
static_assert(std::size(kVirtuals) == 32);

}  // namespace

void Chara_RegisterVirtuals() {
  // Each entry is registered in table order.
  for (const VirtualEntry& e : kVirtuals) Guest_Register(e.address, e.fn, e.name);
}
