// Locator, Map and Object built-ins, and the root's L that makes Locators.
#include <cmath>

#include "game/chara/chara_list.h"
#include "files/game_data.h"
#include "game/event/builtins_battle.h"
#include "game/event/builtins_chara.h"
#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
#include "game/world/objects.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "native/world_hooks.h"
#include "guest/heap.h"

namespace {


float FloatOr(const qel::Frame& f, std::uint64_t i, float d) { return Event_FloatArgOr(f, i, d); }

// The current field, or 0.
GuestAddr PlayerField(const Player* p) { return Event_PlayerField(p, &Field::objects); }

// Whether the current map of the field's stage is still loading.
bool LoadPending(GuestAddr field) {
  // A field without a stage counts as not loading, so the waits that call this end at once instead
  // of blocking.
  const GuestAddr stage = Event_GuestPointer(Field{field}.stage().addr(), 20);
  if (!stage) return false;
  const Stage st{stage};
  // The guest's inside word chooses the step that is read. Either step holds -1 when no load is in
  // progress, so any other value means a load is pending.
  return (Guest_ReadU32(kGuestInsideWord) != 0 ? st.inside_step() : st.outside_step()) != -1;
}

// Returns 2, which ends the wait, when there is no field or no pending load. It returns 1 to keep
// polling.
int WaitLoadingPoll(qel::Frame&) {
  const GuestAddr field = PlayerField(CurrentPlayer);
  return field == 0 || !LoadPending(field) ? 2 : 1;
}

// Enters the map unless it is current; true when done, false while a load
// is still pending.
bool EnterMap(std::int32_t map) {
  // Having no field counts as done, so Map.Load never waits on a missing field.
  const GuestAddr field = PlayerField(CurrentPlayer);
  if (field == 0) return true;
  const GuestAddr stage = Event_GuestPointer(Field{field}.stage().addr(), 20);
  // The stage's outside number is compared with the request. Asking for the map that is already
  // current does nothing and finishes.
  if (stage != 0 && Stage{stage}.outside_number() == map) return true;
  // A new map is never entered while another load is running. The caller retries later.
  if (LoadPending(field)) return false;
  Field_EnterMap(field, map);
  // Each entry resets the wind factor to 0.1. A script that wants another value must call
  // SetWindGain after the load.
  Field{field}.wind_factor() = 0.1f;
  return true;
}

}  // namespace

void Event_BindL(const qel::Ref& root) {
  // L(x, y, z) clones the root's Locator and gives it the identity rotation with x, y, z as its
  // position. The clone becomes the result even when it is no Locator, and then its matrix is left
  // unchanged.
  Reg(root, "L", 3, [](Player*, qel::Frame& f) {
    qel::Ref copy = Event_CloneRootLocator(f);
    if (Locator* l = Event_AsLocator(copy)) {
      // i % 5 == 0 is true for 0, 5, 10 and 15, the diagonal of the 4x4 matrix. Elements 12 to 14
      // hold the position, which the next lines overwrite.
      for (int i = 0; i < 16; ++i) l->m[i] = i % 5 == 0 ? 1.0f : 0.0f;  // the identity
      l->m[12] = Event_FloatArg(f, 0);
      l->m[13] = Event_FloatArg(f, 1);
      l->m[14] = Event_FloatArg(f, 2);
    }
    f.thread->result = std::move(copy);
    return 1;
  });
}

void BuildLocator(const qel::Ref& obj) {
  // Writes elements 12 to 15. Missing arguments default to 0, 0, 0 and 1. The call returns self,
  // so calls can be chained.
  Reg(obj, "SetXYZ", 0, [](Player*, qel::Frame& f) {
    if (Locator* l = Event_AsLocator(f.self))
      for (int i = 0; i < 4; ++i) l->m[12 + i] = FloatOr(f, static_cast<std::uint64_t>(i), i == 3 ? 1.0f : 0.0f);
    f.thread->result = f.self;
    return 1;
  });
  Reg(obj, "SetOriginXYZ", 0, [](Player*, qel::Frame& f) {
    // Sets the shared script origin, not this Locator. SetPlayerPose adds the origin's first three
    // values to every pose position it writes.
    for (int i = 0; i < 4; ++i) ScriptOrigin()[static_cast<std::size_t>(i)] = FloatOr(f, static_cast<std::uint64_t>(i), i == 3 ? 1.0f : 0.0f);
    return 1;
  });
  // Turns the Locator to face the position of argument 0, or the point (0,0,0) when argument 0 is
  // no Locator. Rows 0 to 2 are rewritten and the position row is kept.
  Reg(obj, "SetDirection", 0, [](Player*, qel::Frame& f) {
    Locator* l = Event_AsLocator(f.self);
    if (!l) return 1;
    const Locator* t = Event_AsLocator(f.GetArg(0));
    float c[3];
    // c is the vector from this Locator's position to the target's position.
    for (int i = 0; i < 3; ++i) c[i] = (t ? t->m[12 + i] : 0.0f) - l->m[12 + i];
    const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // When both positions are equal there is no direction, so the matrix stays as it was.
    if (len == 0.0f) return 1;
    const float fx = c[0] / len, fy = c[1] / len, fz = c[2] / len;
    // Row 2 is the unit forward vector, row 0 a horizontal vector at right angles to it, and row 1
    // a third vector built from both. For example, a target 2 units ahead on z gives c=(0,0,2),
    // forward (0,0,1), and rows (1,0,0), (0,1,0), (0,0,1).
    const float rows[3][4] = {{fz, 0.0f, -fx, 0.0f},
                              {-fx * fy, fx * fx + fz * fz, -fy * fz, 0.0f},
                              {fx, fy, fz, 0.0f}};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) l->m[4 * r + k] = rows[r][k];
    return 1;
  });
  // Sets the length of each of rows 0 to 2 to its argument, which defaults to 1. A row (0,2,0,0)
  // with argument 3 has length 2, so k=1.5 and the row becomes (0,3,0,0).
  Reg(obj, "SetScale", 0, [](Player*, qel::Frame& f) {
    Locator* l = Event_AsLocator(f.self);
    if (!l) return 1;
    for (int r = 0; r < 3; ++r) {
      float* row = l->m + 4 * r;
      const float s = FloatOr(f, static_cast<std::uint64_t>(r), 1.0f);
      const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      // A row of length zero cannot be normalised, so it is only multiplied by s.
      const float k = len > 0.0f ? s / len : s;
      for (int i = 0; i < 4; ++i) row[i] *= k;
    }
    return 1;
  });
  // Adds the arguments to the position only. Element 15 is untouched, and missing arguments add 0.
  Reg(obj, "AddXYZ", 0, [](Player*, qel::Frame& f) {
    if (Locator* l = Event_AsLocator(f.self))
      for (int i = 0; i < 3; ++i) l->m[12 + i] += FloatOr(f, static_cast<std::uint64_t>(i), 0.0f);
    f.thread->result = f.self;
    return 1;
  });
  // The index is masked with & 3, so 0 to 2 read x, y, z, 3 reads element 15, and 5 reads y.
  // Nothing is returned when self is no Locator.
  Reg(obj, "Pos", 0, [](Player*, qel::Frame& f) {
    if (const Locator* l = Event_AsLocator(f.self))
      f.thread->result = f.vm().NewFloat(l->m[12 + (static_cast<std::uint32_t>(Event_IntArg(f, 0, 0)) & 3)]);
    return 1;
  });
}

void BuildMap(const qel::Ref& obj) {
  // Load waits like WaitLoading while a load is pending, then enters the map.
  RegWait(obj, "Load", 1,
          [](qel::Frame& f) {
            // The map number is kept in the wait's second slot so the poll can enter it after the
            // pending load ends. Start answers 0 when the map was entered or is already current,
            // and 1 when it must wait.
            const std::int32_t map = Event_IntArg(f, 0, 0);
            Wait_SetSecond(f, map);
            return EnterMap(map) ? 0 : 1;
          },
          [](qel::Frame& f) {
            // The poll keeps returning 1 while a load is pending. Then it makes one EnterMap
            // attempt and ends with 2 whatever that attempt returns.
            if (PlayerField(CurrentPlayer) != 0 && LoadPending(PlayerField(CurrentPlayer))) return 1;
            EnterMap(Wait_Second(f));
            return 2;
          });
  Reg(obj, "SetWindGain", 0, [](Player* p, qel::Frame& f) {
    // With no argument the gain becomes 0. Without a field the call does nothing.
    if (const GuestAddr field = PlayerField(p)) Field{field}.wind_factor() = FloatOr(f, 0, 0.0f);
    return 1;
  });
  RegWait(obj, "WaitLoading", 0, nullptr, WaitLoadingPoll);
}

void BuildObject(const qel::Ref& obj) {
  BuildObjectPlacing(obj);
  Reg(obj, "Action", 0, [](Player* p, qel::Frame& f) {
    const GuestAddr field = PlayerField(p);
    const GuestAddr manager = field ? Event_GuestPointer(Field{field}.objects().addr(), 4) : 0;
    // Needs a field and its objects manager. The three Int arguments default to 0 and are passed
    // through unchanged.
    if (manager) Objects_ActionByKind(manager, Event_IntArg(f, 0, 0), Event_IntArg(f, 1, 0), Event_IntArg(f, 2, 0));
    return 1;
  });
  Reg(obj, "Acquisition", 0, [](Player*, qel::Frame& f) {
    const std::int32_t kind = Event_IntArg(f, 0, 0);
    const std::int32_t c = ObjectKinds_GetClass(kind);
    // Object class 5 or 7 adds to list 1 and class 3 to list 0. Any other class adds nothing.
    const std::int32_t list = c == 5 || c == 7 ? 1 : c == 3 ? 0 : -1;
    const GuestAddr gs = Event_GameState();
    // Nothing is added when no list applies, no game state is present, or the chosen list has no
    // free slot.
    if (list < 0 || gs == 0 || !ItemSlots_HasFree(gs, list)) return 1;
    ItemSlots_Add(gs, list, ObjectKinds_GetTakeCheck(0, kind));
    return 1;
  });
  Reg(obj, "SettoChar", 0, [](Player* p, qel::Frame& f) {
    const GuestAddr field = PlayerField(p);
    const GuestAddr list = field ? Event_GuestPointer(Field{field}.chara_list().addr(), 4) : 0;
    if (!list) return 1;
    // Argument 0 is mapped to the acting character's id before it is used.
    const std::int32_t acting = Event_ActingId(field, Event_IntArg(f, 0, 0));
    const GuestAddr object = static_cast<GuestAddr>(Event_IntArg(f, 1, 0));
    // An object number of 0 clears what the character holds.
    if (object == 0) {
      CharaList_SetHeldObject(list, 0, acting);
      return 1;
    }
    // A script number is no object until the manager lists it.
    const GuestAddr manager = Event_GuestPointer(Field{field}.objects().addr(), 4);
    // The object is attached only if the manager lists it, its flags can be read, and it is not
    // already marked held.
    if (manager && Objects_Has(manager, object) && Guest_InRange(Object{object}.flags().addr(), 2) &&
        (Object{object}.flags() & obj::kHeld) == 0)
      CharaList_SetHeldObject(list, object, acting);
    return 1;
  });
  Reg(obj, "ReleasefromChar", 0, [](Player* p, qel::Frame& f) {
    const GuestAddr field = PlayerField(p);
    const GuestAddr list = field ? Event_GuestPointer(Field{field}.chara_list().addr(), 4) : 0;
    if (!list) return 1;
    // The character's held object is cleared first, even when argument 1 names no valid object.
    CharaList_SetHeldObject(list, 0, Event_ActingId(field, Event_IntArg(f, 0, 0)));
    const GuestAddr object = static_cast<GuestAddr>(Event_IntArg(f, 1, 0));
    const GuestAddr manager = Event_GuestPointer(Field{field}.objects().addr(), 4);
    // Release is called only for an object the manager lists and whose vtable word lies in guest
    // memory.
    if (object == 0 || !manager || !Objects_Has(manager, object) || !Guest_InRange(Object{object}.vtable().addr(), 4))
      return 1;
    // Let go, not thrown: no velocity and the thrown flag 0.
    constexpr float kStill[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Object_CallRelease(object, kStill, 0);
    return 1;
  });
}
