/*
 * Owns every character of a scene in one guest list, loads their motion sets through two queues,
 * runs the per-frame passes and answers by-id questions for the rest of the game. CharaList_Add
 * builds a player (ids 0 and 1) or another character and appends it. CharaList_QueueLoad puts it
 * in both queues: the first queue's machine (CharaList_LoadStep) loads motion sets 0 to 4, and the
 * second queue's machine loads sets 5 and 6 after it. Both machines keep their step in the list's
 * one state word; pending and saved let a later request restart the player's load at the sword
 * step. Each frame's passes call the characters' virtual slots in the order the caller gives them;
 * the by-id calls act on the first character with that id and return a fixed default when there is
 * none.
 */
#include "game/chara/chara_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/face.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_player.h"
#include "game/chara/routines.h"
#include "game/chara/technique.h"
#include "game/world/actor_table.h"
#include "game/world/drops.h"
#include "game/world/object_manager.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/image_constants.h"

using namespace chara_list;
using namespace chara;

namespace {

// Thin wrappers for reading and writing one 32-bit guest word at a guest address.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }

// Addresses of a character's parts, read from its own fields; each caller tests the result against
// 0 before using it.
GuestAddr Status(GuestAddr c) { return Chara{c}.status().get().addr(); }
GuestAddr Body(GuestAddr c) { return Chara{c}.body().get().addr(); }
GuestPtr<RoutineHolder> Holder(GuestAddr c) { return Chara{c}.holder(); }
GuestAddr FaceOf(GuestAddr c) { return Chara{c}.face().get().addr(); }
bool Active(GuestAddr c) { return Chara{c}.active() != 0; }

// Calls every non-null character of the list (active ones only when asked).
template <typename F>
void ForEach(GuestAddr list, bool active_only, F&& f) {
  // The next node is read before f runs, so the walk never goes back to the current node after the
  // callback.
  const GuestAddr all = CharaList{list}.all();
  for (GuestAddr n = GList_First(all); n != GList_End(all);) {
    const GuestAddr next = GList_NodeNext(n);
    const GuestAddr c = GList_NodeValue(n);
    if (c != 0 && (!active_only || Active(c))) f(c);
    n = next;
  }
}

// The first node of `list` holding `value`, 0 when none.
GuestAddr NodeOf(GuestAddr list, GuestAddr value) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == value) return n;
  return 0;
}

// A character whose load ended without making it ready is named once.
void SayIfNotLoaded(GuestAddr c) {
  // Called as a character leaves a load queue, so the message appears once per finished load.
  if (Chara{c}.ready() != 0) return;
  std::printf("[chara] character %d could not be loaded; the scene goes on without it\n", Chara{c}.id().get());
  std::fflush(stdout);
}

// Ready, or never to be: a character whose load ended without the sword step
// (a file that could not be read) has left the queue not ready. Waiting on it
// would hold the field, a menu or a script for good.
bool Settled(GuestAddr list, GuestAddr c) { return Chara{c}.ready() != 0 || NodeOf(CharaList{list}.queue(), c) == 0; }

// Only the first match is returned, so when two characters share an id, every by-id call reaches
// the earlier one and never the later.
GuestAddr FindNode(GuestAddr list, std::int32_t id) {
  const GuestAddr all = CharaList{list}.all();
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n))
    if (const GuestAddr c = GList_NodeValue(n); c != 0 && Chara{c}.id() == id) return n;
  return 0;
}

template <typename Sig, typename... A>
auto Slot(GuestAddr c, std::uint32_t slot, A... args) {
  return GuestVirtualCall<Sig>(Guest_Ptr(c), kVtable, slot, c, args...);
}

// The by-id shape: act on the first character of the id, else answer `absent`.
template <typename R, typename F>
R WithChara(GuestAddr list, std::int32_t id, R absent, F&& f) {
  const GuestAddr c = CharaList_Find(list, id);
  return c != 0 ? f(c) : absent;
}
template <typename F>
void WithChara(GuestAddr list, std::int32_t id, F&& f) {
  if (const GuestAddr c = CharaList_Find(list, id)) f(c);
}
template <typename F>
void WithBody(GuestAddr list, std::int32_t id, F&& f) {
  WithChara(list, id, [&](GuestAddr c) {
    if (const GuestAddr body = Body(c)) f(body);
  });
}

// Read and write the body's posture word, which holds the body::kStanding ... body::kHolding bits.
std::uint32_t Flags(GuestAddr body) { return CharaBody{body}.posture(); }
void SetFlags(GuestAddr body, std::uint32_t v) { CharaBody{body}.posture() = v; }

// Straight-line distance over x, y and z only; w is ignored. For example (0,0,0,1) and (3,4,0,1)
// give 5.
float Distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---- Building ------------------------------------------------------------------------

GuestAddr CharaList_Init(GuestAddr list) {
  // All four lists start empty. State 0 puts the first load machine at its start, and -1 in
  // pending and saved means that no restart is waiting and no state has been set aside.
  const CharaList l{list};
  for (const GuestAddr at : {l.all(), l.queue(), l.second_queue(), l.drawn()}) GList_Init(at);
  CharaList{list}.state() = 0;
  CharaList{list}.pending() = -1;
  CharaList{list}.saved() = -1;
  CharaList{list}.event_scene() = 0;
  CharaList{list}.second_busy() = 0;
  // The force vector starts as a copy of the guest's default vector, and the whole field is
  // copied.
  std::memcpy(Guest_Ptr(l.force().addr()), Guest_Ptr(kGuestDefaultVector), decltype(l.force())::kSize);
  return list;
}

void CharaList_Dtor(GuestAddr list, std::int32_t flag) {
  // Destroys each non-null character through its own table with flag 1 and erases its node while
  // walking. The three other lists hold only addresses of those same characters, so they are
  // cleared and nothing more is destroyed.
  if (list == 0) return;
  const GuestAddr all = CharaList{list}.all();
  for (GuestAddr n = GList_First(all); n != GList_End(all);) {
    if (const GuestAddr c = GList_NodeValue(n)) Guest_Destroy(Guest_Ptr(c), kVtable, 1);
    n = GList_Erase(all, n);
  }
  CharaList{list}.state() = 0;
  const CharaList l{list};
  for (const GuestAddr at : {l.queue(), l.second_queue(), l.drawn()}) GList_Clear(at);
  Guest_EndDestroy(Guest_Ptr(list), flag);
}

void CharaList_Prepare(GuestAddr list, std::int32_t force) {
  // Loads the actor tables when the table exists, passing `force` through; the clip planes are
  // then zeroed and the view matrix is set to the identity.
  if (const GuestAddr table = ActorTable_Get()) ActorTable_LoadTables(table, force);
  std::memset(Guest_Ptr(CharaList{list}.planes().addr()), 0, decltype(CharaList{list}.planes())::kSize);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(Guest_Ptr(CharaList{list}.view_matrix().addr()), identity, sizeof identity);
}

GuestAddr CharaList_Add(GuestAddr list, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                        std::int32_t motion_set_id) {
  // Ids 0 and 1 get the larger player object and its constructor; every other id gets the other
  // kind.
  const bool player = id == 0 || id == 1;
  const GuestAddr c = Guest_Addr(Guest_Alloc(player ? kPlayerSize : kOtherSize));
  if (c != 0)
    player ? CharaPlayer_Ctor(c, id, param_id, file_id, motion_set_id)
           : CharaOther_Ctor(c, id, param_id, file_id, motion_set_id);
  // Returns the new node of the all list, which is appended whatever the result of the allocation.
  return GList_Insert(CharaList{list}.all(), GList_End(CharaList{list}.all()), c);
}

GuestAddr CharaList_QueueLoad(GuestAddr list, std::int32_t id) {
  // An id not in the list returns the second queue's end node and enqueues nothing. Otherwise the
  // character goes at the back of both queues, and the returned node is its node in the second
  // queue.
  const GuestAddr c = CharaList_Find(list, id);
  if (c == 0) return GList_End(CharaList{list}.second_queue());
  GList_Insert(CharaList{list}.queue(), GList_End(CharaList{list}.queue()), c);
  return GList_Insert(CharaList{list}.second_queue(), GList_End(CharaList{list}.second_queue()), c);
}

void CharaList_Remove(GuestAddr list, std::int32_t id) {
  // Only the first character with this id is removed.
  const GuestAddr node = FindNode(list, id);
  if (node == 0) return;
  const GuestAddr c = GList_NodeValue(node);
  // The entry being loaded leaves its machine: the next entry starts afresh
  // rather than mid-way, and the second queue no longer counts as busy.
  if (const GuestAddr q = NodeOf(CharaList{list}.queue(), c)) {
    if (q == GList_First(CharaList{list}.queue())) CharaList{list}.state() = 0;
    GList_Erase(CharaList{list}.queue(), q);
  }
  if (const GuestAddr q = NodeOf(CharaList{list}.second_queue(), c)) {
    if (q == GList_First(CharaList{list}.second_queue())) {
      CharaList{list}.state() = 0;
      CharaList{list}.second_busy() = 0;
    }
    GList_Erase(CharaList{list}.second_queue(), q);
  }
  // The character is destroyed only after it has left both queues, so no queue keeps its address.
  Guest_Destroy(Guest_Ptr(c), kVtable, 1);
  GList_Erase(CharaList{list}.all(), node);
}

std::int32_t CharaList_IsReady(GuestAddr list, std::int32_t id) {
  // 0 both for an absent id and for a character that is not ready.
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) { return Chara{c}.ready(); });
}

std::int32_t CharaList_IsSettled(GuestAddr list, std::int32_t id) {
  // 1 once the character is ready or has left the load queue; 0 for an absent id.
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) { return Settled(list, c) ? 1 : 0; });
}

std::int32_t CharaList_AllReady(GuestAddr list) {
  // Every character counts, active or not, and an empty list answers 1.
  std::int32_t all = 1;
  ForEach(list, false, [&](GuestAddr c) {
    if (!Settled(list, c)) all = 0;
  });
  return all;
}

std::int32_t CharaList_IsPlayerReady(GuestAddr list) {
  // Needs the player's swords part to be present, its sword motions loaded, and the character
  // ready.
  return WithChara(list, 0, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr swords = Chara{c}.swords().get().addr();
    return swords != 0 && CharaSwords_IsLoaded(swords) != 0 && Chara{c}.ready() != 0 ? 1 : 0;
  });
}

std::int32_t CharaList_IsDrawn(GuestAddr list, std::int32_t id) {
  // Membership in the drawn list as the last CharaList_Cull left it.
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) { return NodeOf(CharaList{list}.drawn(), c) != 0 ? 1 : 0; });
}

// ---- Loading -------------------------------------------------------------------------

std::int32_t CharaList_LoadStep(GuestAddr list, GuestAddr c) {
  // `state` stands for the list's state word, so each step it reaches is kept between calls. The
  // loop passes through the steps that do not wait within one call, and returns 0 at the first
  // poll that is still loading. For example, state 1 polls set 0; when that finishes it starts set
  // 1 and the loop goes on to state 2, which polls set 1.
  GuestField<std::int32_t> state = CharaList{list}.state();
  // Poll `poll`, then start `start`: state `next` on success, 7 on failure.
  auto chain = [&](std::int32_t poll, std::int32_t start, std::int32_t next) {
    // A poll answer of 0 means the set is still loading, -1 that it failed; any other answer
    // starts the next set.
    const std::int32_t p = Chara_PollMotionSetLoad(c, poll);
    if (p == 0) return false;
    state = p == -1 ? 7 : (Chara_StartMotionSetLoad(c, start) != 0 ? next : 7);
    return true;
  };
  for (;;) {
    switch (state.get()) {
      case 0:
        state = Chara_StartMotionSetLoad(c, 0) != 0 ? 1 : 7;
        break;
      case 1:
        if (!chain(0, 1, 2)) return 0;
        break;
      case 2:
        if (!chain(1, 2, 3)) return 0;
        break;
      case 3:
        if (!chain(2, 3, 4)) return 0;
        break;
      case 4:
        // Step 4 starts nothing and goes straight on to step 5; this is also where a restart at
        // the sword step (state 4) enters.
        state = 5;
        break;
      case 5:
        // A failed body set still goes on to the sword step.
        if (Chara_PollMotionSetLoad(c, 3) == 0) return 0;
        state = Chara_StartMotionSetLoad(c, 4) != 0 ? 6 : 7;
        break;
      case 6:
        // Step 6 leads straight to step 7, where the sword set is polled.
        state = 7;
        break;
      case 7:
        // The only exit that reports the load done: 1 once the poll of set 4 answers nonzero.
        return Chara_PollMotionSetLoad(c, 4) != 0 ? 1 : 0;
      default:
        // Any unknown state goes to the last step, so a bad value in the word still ends in a
        // poll.
        state = 7;
        break;
    }
  }
}

std::int32_t CharaList_StepLoading(GuestAddr list) {
  // Looks only for the player (id 0), wherever it is in the queue, and answers 1 when the player
  // is not queued.
  const GuestAddr queue = CharaList{list}.queue();
  GuestAddr node = 0;
  for (GuestAddr n = GList_First(queue); n != GList_End(queue); n = GList_NodeNext(n))
    if (const GuestAddr c = GList_NodeValue(n); c != 0 && Chara{c}.id() == 0) {
      node = n;
      break;
    }
  if (node == 0) return 1;
  // A waiting restart takes over the state word, and the step it interrupts is set aside in saved.
  if (CharaList{list}.pending() != -1) {
    CharaList{list}.saved() = CharaList{list}.state();
    CharaList{list}.state() = CharaList{list}.pending();
    CharaList{list}.pending() = -1;
  }
  const GuestAddr loaded = GList_NodeValue(node);
  // 0 while the player's load still waits on a poll; the node stays queued until a later call.
  if (CharaList_LoadStep(list, loaded) == 0) return 0;
  GList_Erase(queue, node);
  SayIfNotLoaded(loaded);
  // The set-aside state comes back so the interrupted entry goes on where it was; with none set
  // aside the machine returns to 0.
  const std::int32_t saved = CharaList{list}.saved();
  CharaList{list}.state() = saved != -1 ? saved : 0;
  CharaList{list}.saved() = -1;
  return 1;
}

namespace {

// The second machine: model steps 5 and 6, which the native loader does not
// start, so an entry leaves on its first step.
void StepSecondQueue(GuestAddr list) {
  // Runs only when CharaList_Update finds the second queue not empty, and it works on that queue's
  // first entry.
  const GuestAddr queue = CharaList{list}.second_queue();
  const GuestAddr node = GList_First(queue);
  const GuestAddr c = GList_NodeValue(node);
  GuestField<std::int32_t> state = CharaList{list}.state();
  for (;;) {
    // A null entry goes straight to the leaving step.
    switch (c != 0 ? state.get() : 3) {
      case 0:
        // second_busy keeps CharaList_Update from stepping the first queue, which uses the same
        // state word, until this entry has left.
        CharaList{list}.second_busy() = 1;
        state = Chara_StartMotionSetLoad(c, 5) != 0 ? 1 : 3;
        break;
      case 1: {
        const std::int32_t p = Chara_PollMotionSetLoad(c, 5);
        if (p == 0) return;
        // Set 6 is started only when set 5 ended with 1; a failure (-1) skips it and the entry
        // leaves.
        state = p == 1 && Chara_StartMotionSetLoad(c, 6) != 0 ? 2 : 3;
        break;
      }
      case 2:
        if (Chara_PollMotionSetLoad(c, 6) == 0) return;
        state = 3;
        break;
      default:
        // Leaving clears busy and returns the shared word to 0, so the first queue's next entry
        // starts from the beginning.
        GList_Erase(queue, node);
        CharaList{list}.second_busy() = 0;
        state = 0;
        return;
    }
  }
}

}  // namespace

void CharaList_Update(GuestAddr list, std::int32_t step_queues) {
  // With step_queues 0 no loading happens, but every active character still gets its update slot
  // below.
  if (step_queues != 0) {
    const GuestAddr queue = CharaList{list}.queue();
    // A nonzero first word of a queue is taken to mean it has entries, here and in
    // CharaList_EquipPlayerSword. The first queue is stepped only while the second is not busy;
    // otherwise the second is stepped.
    if (CharaList{list}.second_busy() == 0 && I32(queue) != 0) {
      const GuestAddr node = GList_First(queue);
      const GuestAddr c = GList_NodeValue(node);
      // A waiting restart is applied only when the player is the first entry, and here the state
      // it replaces is not set aside.
      if (c != 0 && Chara{c}.id() == 0 && CharaList{list}.pending() != -1) {
        CharaList{list}.state() = CharaList{list}.pending();
        CharaList{list}.pending() = -1;
      }
      // A null entry, or one whose load has ended, leaves the queue and the state word goes back
      // to 0 for the next entry.
      if (c == 0 || CharaList_LoadStep(list, c) != 0) {
        GList_Erase(queue, node);
        CharaList{list}.state() = 0;
        if (c != 0) SayIfNotLoaded(c);
      }
    } else if (I32(CharaList{list}.second_queue()) != 0) {
      StepSecondQueue(list);
    }
  }
  // Runs for every active character whether or not a queue was stepped.
  ForEach(list, true, [](GuestAddr c) { Slot<void(GuestAddr)>(c, kSlotUpdate); });
}

// ---- Per-frame passes ----------------------------------------------------------------

void CharaList_BeginFrame(GuestAddr list) {
  ForEach(list, true, [](GuestAddr c) { Slot<void(GuestAddr)>(c, kSlotBeginFrame); });
}

void CharaList_TryParries(GuestAddr list) {
  // Every active character tries its parry slot first. The recoil runs in a walk of its own, so
  // every parry check of the frame sees the attackers before any one of them is turned back.
  ForEach(list, true, [](GuestAddr c) { Slot<std::int32_t(GuestAddr)>(c, kSlotTryParry); });
  // A parry found above turns its attacker back in the same frame.
  ForEach(list, true, [](GuestAddr c) { Chara_RecoilIfParried(c); });
}

// The second argument is not read.
void CharaList_StepFlags(GuestAddr list, GuestAddr) {
  ForEach(list, true, [](GuestAddr c) { Slot<std::int32_t(GuestAddr)>(c, kSlotStepFlags); });
}

void CharaList_ArmAttacks(GuestAddr list) {
  ForEach(list, true, [](GuestAddr c) { Slot<std::int32_t(GuestAddr)>(c, kSlotArmAttack); });
}

void CharaList_UpdateBusy(GuestAddr list) { ForEach(list, true, [](GuestAddr c) { Chara_UpdateBusy(c); }); }

// The second argument is not read.
void CharaList_RevertBlocked(GuestAddr list, GuestAddr) {
  ForEach(list, true, [](GuestAddr c) { Chara_RevertBlocked(c); });
}

void CharaList_UpdatePlayerActions(GuestAddr list, GuestAddr objects, GuestAddr db) {
  // Only the player is handled, and only when it is active and has a body.
  const GuestAddr c = CharaList_Find(list, 0);
  if (c == 0 || !Active(c)) return;
  const GuestAddr body = Body(c);
  if (body == 0) return;
  CharaAction_MarkInteraction(body);
  std::uint32_t request = CharaBody{body}.request();
  // The held-object motion check runs when any of the request bits 0xF00000 or the bit 0x2000000
  // is set.
  if ((request & 0xF00000) != 0 || (request & 0x2000000) != 0) Chara_CheckHeldObjectMotion(c);
  // The request word is read again after the check, so the take test sees the word as it stands at
  // that point.
  request = CharaBody{body}.request();
  // Bit 0x1000000 takes a step toward the object that Objects_FindNearby picks around the player's
  // status matrix.
  if ((request & 0x1000000) != 0 && Status(c) != 0)
    Chara_TakeStep(c, Objects_FindNearby(objects, CharaStatus{Status(c)}.matrix().addr(), db));
  // Release and step of the held object run on every call that gets this far, whether or not a
  // request bit was set.
  Chara_ReleaseHeldObject(c);
  Chara_StepHeldObject(c);
}

void CharaList_StepMap(GuestAddr list, GuestAddr grid, GuestAddr camera_point) {
  // Every active character is first made visible. Without a grid or a camera point the pass stops
  // there, with no map step and no distance update.
  const bool event_scene = CharaList{list}.event_scene() != 0;
  ForEach(list, true, [&](GuestAddr c) {
    Chara{c}.visible() = 1;
    if (grid == 0 || camera_point == 0) return;
    Slot<std::int32_t(GuestAddr, GuestAddr)>(c, kSlotStepMap, grid);
    const GuestAddr status = Status(c);
    if (status == 0) return;
    float position[4], camera[4];
    std::memcpy(position, Guest_Ptr(CharaStatus{status}.position().addr()), sizeof position);
    std::memcpy(camera, Guest_Ptr(camera_point), sizeof camera);
    // The stored camera distance is what CharaList_Cull reads for the player. Outside an event
    // scene, a character closer than 0.5 to the camera point is hidden: a distance of 0.3 sets
    // visible to 0.
    const float distance = Distance(position, camera);
    Chara{c}.camera_distance() = distance;
    if (!event_scene && distance < 0.5f) Chara{c}.visible() = 0;
  });
}

void CharaList_Cull(GuestAddr list, std::int32_t check_near) {
  // The drawn list keeps its nodes from the last frame and takes the new
  // values in order (nothing reads it while the characters cull and draw):
  // a node made afresh for every character every frame would cost a walk of
  // the guest heap each.
  const GuestAddr drawn_list = CharaList{list}.drawn();
  GuestAddr next_node = GList_First(drawn_list);
  std::int32_t protected_id = -1;
  float near = 0.0f;
  if (const GuestAddr player = CharaList_Find(list, 0)) {
    const GuestAddr status = Status(player);
    // The first word of a status holds its character's id (CharaList_ChangeId writes the id
    // there), so this is the id of the player's foe, which gets no near check.
    if (const GuestAddr foe = status != 0 ? CharaStatus{status}.foe().get().addr() : 0) protected_id = I32(foe);
    // Near distance for the cull slot: the player's camera distance divided by 1.5, so 3.0 gives
    // 2.0. With no player it stays 0.
    near = Chara{player}.camera_distance() / 1.5f;
  }
  // The game also forms a view matrix for a view-volume test that hides no
  // one; nothing here depends on it.
  const std::int32_t no_push_drawn = CharaList{list}.event_scene() != 0 ? 1 : 0;
  const GuestAddr force = CharaList{list}.force().addr();
  ForEach(list, false, [&](GuestAddr c) {
    const GuestPtr<BodyVolume> volume = Chara{c}.body_volume();
    // An inactive character gets no cull or draw call, is not placed in the drawn list, and its
    // body volume stops taking contact.
    if (!Active(c)) {
      if (volume) volume->no_contact() = 1;
      return;
    }
    const float near_here = Chara{c}.id() == protected_id ? 0.0f : near;
    // The cull slot receives check_near and the near distance, 0 for the protected foe, and
    // answers nonzero when the character is drawn.
    const std::int32_t drawn = Slot<std::int32_t(GuestAddr, std::int32_t, float)>(c, kSlotCull, check_near, near_here);
    if (drawn != 0 && next_node != GList_End(drawn_list)) {
      GList_SetNodeValue(next_node, c);
      next_node = GList_NodeNext(next_node);
    } else if (drawn != 0) {
      GList_Insert(drawn_list, GList_End(drawn_list), c);
    }
    // The draw slot is called for every active character, with 1 or 0 for drawn and the list's
    // force vector.
    Slot<std::int32_t(GuestAddr, std::int32_t, GuestAddr)>(c, kSlotDraw, drawn != 0 ? 1 : 0, force);
    // A drawn character's body volume takes contact except in an event scene; a culled one never
    // does.
    if (volume) volume->no_contact() = drawn != 0 ? no_push_drawn : 1;
  });
  while (next_node != GList_End(drawn_list)) next_node = GList_Erase(drawn_list, next_node);
}

void CharaList_DropSwords(GuestAddr list, GuestAddr db) {
  ForEach(list, false, [&](GuestAddr c) {
    // Every character is asked, active or not; only those whose sword-left slot answers nonzero go
    // on.
    if (Slot<std::int32_t(GuestAddr)>(c, kSlotSwordLeft) == 0) return;
    const GuestAddr status = Status(c);
    const GuestAddr swords = Chara{c}.swords().get().addr();
    if (status != 0 && swords != 0) {
      Sword_ResetProgress(swords);
      const GuestAddr record = CharaSwords{swords}.record().get().addr();
      // A special status spreads the sword record before it is dropped. The drop takes the sword
      // model, the record and the character's status matrix.
      if (CharaStatus{status}.special() != 0 && record != 0) ItemDb_SpreadSword(db, record);
      Drops_Add(db, CharaSwords{swords}.model().get().addr(), record, CharaStatus{status}.matrix().addr());
    }
    // The sword-gone slot runs even when the status or swords part is missing and nothing was
    // dropped.
    Slot<std::int32_t(GuestAddr)>(c, kSlotSwordGone);
  });
}

// ---- By-id accessors -----------------------------------------------------------------

GuestAddr CharaList_Find(GuestAddr list, std::int32_t id) {
  // A null list or an unknown id gives 0.
  const GuestAddr node = list != 0 ? FindNode(list, id) : 0;
  return node != 0 ? GList_NodeValue(node) : 0;
}

std::int32_t CharaList_GetIdAt(GuestAddr list, std::int32_t n) {
  // Counts non-null characters in list order, inactive ones included. With characters A, B and C,
  // n = 2 gives C's id, and any n from 3 up gives -1.
  std::int32_t id = -1, k = 0;
  ForEach(list, false, [&](GuestAddr c) {
    if (k++ == n) id = Chara{c}.id();
  });
  return id;
}

std::int32_t CharaList_ChangeId(GuestAddr list, std::int32_t id, std::int32_t new_id) {
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) {
    // Both the character's id and the first word of its status change, so finding by id and
    // reading the foe id in CharaList_Cull stay in step. 1 when found, 0 when not.
    Chara{c}.id() = new_id;
    if (const GuestAddr status = Status(c)) SetI32(status, new_id);
    return std::int32_t{1};
  });
}

GuestAddr CharaList_GetStatus(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, GuestAddr{0}, [](GuestAddr c) { return Status(c); });
}

GuestAddr CharaList_GetMatrix(GuestAddr list, std::int32_t id) {
  const GuestAddr status = CharaList_GetStatus(list, id);
  // With no status the shared identity matrix is returned, so callers always get a readable
  // matrix.
  return status != 0 ? CharaStatus{status}.matrix().addr() : kGuestIdentityMatrix;
}

void CharaList_SetMatrix(GuestAddr list, std::int32_t id, GuestAddr matrix) {
  if (const GuestAddr status = CharaList_GetStatus(list, id))
    std::memmove(Guest_Ptr(CharaStatus{status}.matrix().addr()), Guest_Ptr(matrix), 64);
}

GuestAddr CharaList_GetPosition(GuestAddr list, std::int32_t id) {
  const GuestAddr status = CharaList_GetStatus(list, id);
  // An absent character reads as the default vector rather than as address 0.
  return status != 0 ? CharaStatus{status}.position().addr() : kGuestDefaultVector;
}

void CharaList_SetPosition(GuestAddr list, std::int32_t id, GuestAddr point) {
  WithChara(list, id, [&](GuestAddr c) {
    // The point is copied first, so a source that is one of the two destinations is read in full
    // before either write. The status position and the body's wanted position both take it.
    float p[4];
    std::memcpy(p, Guest_Ptr(point), sizeof p);
    if (const GuestAddr status = Status(c)) std::memcpy(Guest_Ptr(CharaStatus{status}.position().addr()), p, sizeof p);
    if (const GuestAddr body = Body(c)) std::memcpy(Guest_Ptr(CharaBody{body}.wanted().addr()), p, sizeof p);
  });
}

namespace {

// Write or read one 32-bit word at an offset in the character object; `absent` is what a read of
// an unknown id returns.
void SetWord(GuestAddr list, std::int32_t id, std::uint32_t at, std::int32_t value) {
  WithChara(list, id, [&](GuestAddr c) { SetI32(c + at, value); });
}
std::int32_t GetWord(GuestAddr list, std::int32_t id, std::uint32_t at, std::int32_t absent) {
  return WithChara(list, id, absent, [&](GuestAddr c) { return I32(c + at); });
}

}  // namespace

void CharaList_SetActive(GuestAddr list, std::int32_t id, std::int32_t value) { SetWord(list, id, kActive, value); }
std::int32_t CharaList_IsActive(GuestAddr list, std::int32_t id) { return GetWord(list, id, kActive, 0); }
void CharaList_SetInside(GuestAddr list, std::int32_t id, std::int32_t value) { SetWord(list, id, kInside, value); }
void CharaList_SetInterior(GuestAddr list, std::int32_t id, std::int32_t value) {
  SetWord(list, id, kInterior, value);
}
void CharaList_SetPartner(GuestAddr list, std::int32_t id, std::int32_t value) { SetWord(list, id, kPartner, value); }
// An absent character answers -1 here, where the other getters answer 0.
std::int32_t CharaList_GetPartner(GuestAddr list, std::int32_t id) { return GetWord(list, id, kPartner, -1); }
void CharaList_SetPartnerState(GuestAddr list, std::int32_t id, std::int32_t value) {
  SetWord(list, id, kPartnerState, value);
}
std::int32_t CharaList_GetPartnerState(GuestAddr list, std::int32_t id) { return GetWord(list, id, kPartnerState, 0); }
void CharaList_SetBehaviourWord(GuestAddr list, std::int32_t id, std::int32_t value) {
  SetWord(list, id, kBehaviour, value);
}
std::int32_t CharaList_GetBehaviourWord(GuestAddr list, std::int32_t id) { return GetWord(list, id, kBehaviour, 0); }
void CharaList_SetEngaged(GuestAddr list, std::int32_t id, std::int32_t value) { SetWord(list, id, kEngaged, value); }
void CharaList_SetDrawDetail(GuestAddr list, std::int32_t id, std::int32_t value) {
  SetWord(list, id, kDrawDetail, value);
}
GuestAddr CharaList_GetLastAttacker(GuestAddr list, std::int32_t id) {
  // The stored word is handed back as a guest address.
  return static_cast<GuestAddr>(GetWord(list, id, kLastAttacker, 0));
}

std::int32_t CharaList_IsLookPointSet(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) { return std::int32_t{Chara{c}.look_set()}; });
}
void CharaList_SetLookPointOn(GuestAddr list, std::int32_t id, std::int32_t flag) {
  // Any nonzero flag is stored as 1.
  WithChara(list, id, [&](GuestAddr c) { Chara{c}.look_set() = flag != 0 ? 1 : 0; });
}
void CharaList_ClearLookPoints(GuestAddr list) {
  ForEach(list, false, [](GuestAddr c) { Chara{c}.look_set() = 0; });
}
void CharaList_SetLookPoint(GuestAddr list, std::int32_t id, GuestAddr point) {
  WithChara(list, id, [&](GuestAddr c) { Chara_SetLookPoint(c, point); });
}
void CharaList_ResetTint(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    // All three tint channels go back to 128.
    for (std::uint32_t k = 0; k < 3; ++k) Chara{c}.tint()[k] = 128.0f;
  });
}

namespace {

void UpdatePresenceOf(GuestAddr c, std::int32_t inside, std::int32_t interior) {
  if (Chara{c}.id() == 0) return;  // the player is always present
  // A character is active only when both its inside and interior words equal the given ones: one
  // stored with inside 1 and interior 0 is active for (1, 0) and inactive for (1, 1).
  Chara{c}.active() = inside == Chara{c}.inside() && interior == Chara{c}.interior() ? 1 : 0;
}

}  // namespace

void CharaList_UpdatePresence(GuestAddr list, std::int32_t id, std::int32_t inside, std::int32_t interior) {
  WithChara(list, id, [&](GuestAddr c) { UpdatePresenceOf(c, inside, interior); });
}
void CharaList_UpdateAllPresence(GuestAddr list, std::int32_t inside, std::int32_t interior) {
  ForEach(list, false, [&](GuestAddr c) { UpdatePresenceOf(c, inside, interior); });
}

std::int32_t CharaList_IsAlive(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr body = Body(c);
    // Alive means ready, active, with a body, and without the dead posture bit.
    return Chara{c}.ready() != 0 && Active(c) && body != 0 && (Flags(body) & body::kDead) == 0 ? 1 : 0;
  });
}

std::int32_t CharaList_GetBodyFlags(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr body = Body(c);
    return body != 0 ? CharaBody{body}.posture() : 0;
  });
}
void CharaList_SetBodyFlags(GuestAddr list, std::int32_t id, std::uint32_t bits) {
  WithBody(list, id, [&](GuestAddr body) { SetFlags(body, Flags(body) | bits); });
}
void CharaList_ClearBodyFlags(GuestAddr list, std::int32_t id, std::uint32_t bits) {
  WithBody(list, id, [&](GuestAddr body) { SetFlags(body, Flags(body) & ~bits); });
}
// Sets the down bit together with the dead bit.
void CharaList_SetDead(GuestAddr list, std::int32_t id) { CharaList_SetBodyFlags(list, id, body::kDown | body::kDead); }

void CharaList_SheatheSword(GuestAddr list, std::int32_t id, std::int32_t keep_action) {
  WithBody(list, id, [&](GuestAddr body) {
    // Only the drawn-sword bit changes; a zero keep_action then restarts the idle action.
    SetFlags(body, Flags(body) & ~body::kSwordDrawn);
    if (keep_action == 0) CharaAction_SetIdle(body);
  });
}
void CharaList_DrawSword(GuestAddr list, std::int32_t id, std::int32_t keep_action) {
  WithBody(list, id, [&](GuestAddr body) {
    SetFlags(body, Flags(body) | body::kSwordDrawn);
    if (keep_action == 0) CharaAction_SetIdle(body);
  });
}
void CharaList_ResetPose(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    const GuestAddr body = Body(c);
    // A character that is down keeps its pose.
    if (body == 0 || (Flags(body) & body::kDown) != 0) return;
    // The low four posture bits (standing, face up, face down, airborne) are replaced by standing
    // alone: posture 0x108 becomes 0x101.
    SetFlags(body, (Flags(body) & ~0xFu) | body::kStanding);
    Chara_SnapToCell(c);
    CharaAction_SetIdle(body);
  });
}
void CharaList_SetIdleAction(GuestAddr list, std::int32_t id) {
  WithBody(list, id, [](GuestAddr body) { CharaAction_SetIdle(body); });
}
void CharaList_PlayWeaponMotion(GuestAddr list, std::int32_t id) {
  // Requests action 48; the variant below requests action 46.
  WithBody(list, id, [](GuestAddr body) { CharaAction_Request48(body); });
}
void CharaList_PlayWeaponMotionAlt(GuestAddr list, std::int32_t id) {
  WithBody(list, id, [](GuestAddr body) { CharaAction_Request46(body); });
}
std::int32_t CharaList_IsMotionDone(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr body = Body(c);
    // Done means CharaAction_IsLoopIdle answers true; an absent character or body answers 0.
    return body != 0 && CharaAction_IsLoopIdle(body) ? 1 : 0;
  });
}

namespace {

GuestAddr MotionPlayerOf(GuestAddr c) {
  const GuestAddr body = Body(c);
  return body != 0 ? CharaBody{body}.player().get().addr() : 0;
}

}  // namespace

std::int32_t CharaList_GetMotionFrame(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr player = MotionPlayerOf(c);
    if (player == 0) return std::int32_t{0};
    const float frame = Guest_ReadF32(player + motion::kFrame);
    // Saturated: a frame outside the i32 range is no reason to fault.
    if (std::isnan(frame)) return std::int32_t{0};
    if (frame >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (frame <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    // The cast rounds toward zero, so frame 12.7 reads as 12 and -0.5 as 0.
    return static_cast<std::int32_t>(frame);
  });
}

std::uint32_t CharaList_StopMotion(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::uint32_t{0}, [](GuestAddr c) {
    const GuestAddr player = MotionPlayerOf(c);
    // Writing play flags of 0 stops the motion; the answer is whatever MotionPlayer_SetFlags
    // returns, 0 when there is no player.
    return player != 0 ? MotionPlayer_SetFlags(player, 0) : 0u;
  });
}
std::uint32_t CharaList_EndMotionLoop(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::uint32_t{0}, [](GuestAddr c) {
    const GuestAddr player = MotionPlayerOf(c);
    // The flags are set to advance with root baking, which is the whole set of flags this call
    // writes.
    return player != 0 ? MotionPlayer_SetFlags(player, motion::kPlayAdvance | motion::kPlayBakeRoot) : 0u;
  });
}
std::int32_t CharaList_PlayMotion(GuestAddr list, std::int32_t id, GuestAddr request) {
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) { return Chara_PlayMotion(c, request); });
}
void CharaList_ResetChara(GuestAddr list, std::int32_t id) { WithChara(list, id, &Chara_ResetState); }

std::int32_t CharaList_DropHeld(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    // Answers 1 whenever the character exists, whatever the drop did.
    Chara_DropHeldObject(c);
    return std::int32_t{1};
  });
}
void CharaList_SetHeldObject(GuestAddr list, GuestAddr object, std::int32_t id) {
  WithChara(list, id, [&](GuestAddr c) { Chara_SetHeldObject(c, object); });
}
// Note the order of arguments: the flag comes before the id.
std::int32_t CharaList_SetHolding(GuestAddr list, std::int32_t on, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) {
    Chara_SetHolding(c, on);
    return std::int32_t{1};
  });
}
std::int32_t CharaList_GetModelPoints(GuestAddr list, std::int32_t id, GuestAddr out_a, GuestAddr out_b) {
  return WithChara(list, id, std::int32_t{0}, [&](GuestAddr c) { return Chara_GetModelPoints(c, out_a, out_b); });
}
void CharaList_ClearAllHolding(GuestAddr list) {
  ForEach(list, false, [](GuestAddr c) { Chara_SetHolding(c, 0); });
}
// Every character in the list, active or not, has its cell reset.
void CharaList_ResetAllCells(GuestAddr list) { ForEach(list, false, &Chara_ResetCell); }

namespace {

// Only the low byte of the cell flags is kept.
std::uint32_t CellFlags(GuestAddr c) { return static_cast<std::uint32_t>(Chara{c}.cell().flags().get()) & 0xFF; }

}  // namespace

std::int32_t CharaList_CanPlayerChangeSword(GuestAddr list) {
  return WithChara(list, 0, std::int32_t{0}, [](GuestAddr c) {
    const GuestAddr status = Status(c);
    const GuestAddr act = status != 0 ? CharaStatus{status}.body_act().get().addr() : 0;
    // Any of the act bits 0x7000 forbid the change, and so does cell flag 0x8. An absent player
    // also answers 0.
    if (act != 0 && (U32(act) & 0x7000) != 0) return std::int32_t{0};
    return (CellFlags(c) & 0x8) != 0 ? std::int32_t{0} : std::int32_t{1};
  });
}
std::int32_t CharaList_GetCellValue8(GuestAddr list, std::int32_t id) {
  // The cell value is given only under cell flag 0x8, else -1.
  return WithChara(list, id, std::int32_t{-1},
                   [](GuestAddr c) { return (CellFlags(c) & 0x8) != 0 ? Chara{c}.cell().value().get() : -1; });
}
std::int32_t CharaList_GetPlayerCellValue80(GuestAddr list) {
  return WithChara(list, 0, std::int32_t{-1},
                   [](GuestAddr c) { return (CellFlags(c) & 0x80) != 0 ? Chara{c}.cell().value().get() : -1; });
}
std::int32_t CharaList_GetPlayerCellFlag40(GuestAddr list) {
  return WithChara(list, 0, std::int32_t{0}, [](GuestAddr c) { return (CellFlags(c) & 0x40) != 0 ? 1 : 0; });
}
std::int32_t CharaList_GetPlayerCellValue4(GuestAddr list) {
  return WithChara(list, 0, std::int32_t{-1}, [](GuestAddr c) {
    // Uses the full flags word, not the low byte, because bit 0x100 is tested.
    const auto flags = static_cast<std::uint32_t>(Chara{c}.cell().flags().get());
    if ((flags & 0x4) == 0) return -1;
    // With flag 0x4 set and both 0x100 and 0x2 also set, the answer is 0xFFFFFF instead of the
    // cell value.
    if ((flags & 0x102) == 0x102) return 0xFFFFFF;
    return Chara{c}.cell().value().get();
  });
}

GuestAddr CharaList_GetFoe(GuestAddr list, std::int32_t id) {
  const GuestAddr status = CharaList_GetStatus(list, id);
  return status != 0 ? CharaStatus{status}.foe().get().addr() : 0;
}

namespace {

void ClearFoeOf(GuestAddr c) {
  // Clears the foe link and the whole target-flag word, tracking bit included.
  if (const GuestAddr status = Status(c)) CharaStatus{status}.foe() = nullptr;
  if (const GuestAddr body = Body(c)) CharaBody{body}.target_flags() = 0;
}

}  // namespace

void CharaList_ClearFoe(GuestAddr list, std::int32_t id) { WithChara(list, id, &ClearFoeOf); }
void CharaList_ClearAllFoes(GuestAddr list) { ForEach(list, false, &ClearFoeOf); }

void CharaList_SetFoe(GuestAddr list, std::int32_t id, std::int32_t foe_id, std::int32_t mode) {
  WithChara(list, id, [&](GuestAddr c) {
    // An unknown foe_id stores a null foe, since CharaList_GetStatus answers 0.
    if (const GuestAddr status = Status(c)) CharaStatus{status}.foe() = GuestPtr<CharaStatus>(CharaList_GetStatus(list, foe_id));
    if (const GuestAddr body = Body(c)) {
      // Mode indexes a table of words at kFoeModes: mode 2 reads the word at kFoeModes + 8. Only
      // the target bits 0x30000000 are replaced by it, and all other bits stay as they were.
      const std::uint32_t bits = U32(kFoeModes + 4 * static_cast<std::uint32_t>(mode));
      CharaBody{body}.target_flags() = (CharaBody{body}.target_flags() & ~0x30000000u) | bits;
    }
  });
}

std::int32_t CharaList_SetRoutine(GuestAddr list, std::int32_t id, std::int32_t kind, std::int32_t a,
                                  std::uint32_t b) {
  // The new routine is made from kind, a and b and handed to the character; the answer is
  // Chara_SetRoutine's, or 0 for an absent id.
  return WithChara(list, id, std::int32_t{0},
                   [&](GuestAddr c) { return Chara_SetRoutine(c, Routine_Create(kind, a, b)); });
}

GuestAddr CharaList_IsRoutineDone(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, GuestAddr{0}, [](GuestAddr c) {
    const GuestPtr<RoutineHolder> holder = Holder(c);
    // A finished routine is reported by its address, so 0 means not finished, no holder, or no
    // character.
    return holder && holder->result() != 0 ? holder->routine().get().addr() : GuestAddr{0};
  });
}
void CharaList_ResumeRoutine(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    if (const GuestPtr<RoutineHolder> holder = Holder(c)) holder->running() = 1;
  });
}
void CharaList_PauseRoutine(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    if (const GuestPtr<RoutineHolder> holder = Holder(c)) holder->running() = 0;
  });
}
std::int32_t CharaList_IsRoutinePaused(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) {
    const GuestPtr<RoutineHolder> holder = Holder(c);
    // Paused means a holder is present with running at 0; without a holder the answer is 0.
    return holder && holder->running() == 0 ? 1 : 0;
  });
}
void CharaList_ClearRoutine(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    if (const GuestPtr<RoutineHolder> holder = Holder(c)) RoutineHolder_Clear(holder.addr());
  });
}

namespace {

template <typename F>
void WithFace(GuestAddr list, std::int32_t id, F&& f) {
  WithChara(list, id, [&](GuestAddr c) {
    if (const GuestAddr face = FaceOf(c)) f(face);
  });
}
// Slot +24 of a face layer (its vtable at the layer's +16).
void LayerSlot(GuestAddr layer, std::int32_t value) {
  GuestVirtualCall<void(GuestAddr, std::int32_t, std::int32_t, std::int32_t)>(Guest_Ptr(layer), face::kLayerVtable, 24,
                                                                             layer, value, 0, 0);
}

}  // namespace

void CharaList_Wink(GuestAddr list, std::int32_t id) {
  WithFace(list, id, [](GuestAddr f) {
    // Only the eye layer's state and timer words change; its resting state is kept, unlike
    // CharaList_SetEyeState, which writes both.
    SetI32(f + face::kEyes + face::kLayerState, 2);
    SetI32(f + face::kEyes + face::kLayerTimer, 3);
  });
}
void CharaList_SetEyeState(GuestAddr list, std::int32_t id, std::int32_t value) {
  WithFace(list, id, [&](GuestAddr f) {
    SetI32(f + face::kEyesRest, value);
    SetI32(f + face::kEyes + face::kLayerState, value);
  });
}
void CharaList_SetSpeech(GuestAddr list, std::int32_t id, GuestAddr text) {
  WithFace(list, id, [&](GuestAddr f) { Face_SetSpeech(f, text); });
}
void CharaList_SetEyes(GuestAddr list, std::int32_t id, std::int32_t value) {
  WithFace(list, id, [&](GuestAddr f) { LayerSlot(f + face::kEyes, value); });
}
void CharaList_SetExpression(GuestAddr list, std::int32_t id, std::int32_t value) {
  WithFace(list, id, [&](GuestAddr f) {
    // The layer's slot is called with 0, and then the state word is written directly with the
    // chosen value.
    LayerSlot(f + face::kExpr, 0);
    SetI32(f + face::kExpr + face::kLayerState, value);
  });
}
void CharaList_SetMouth(GuestAddr list, std::int32_t id, std::int32_t value) {
  WithFace(list, id, [&](GuestAddr f) {
    LayerSlot(f + face::kMouth, value);
    // A value of 0 also clears the mouth layer's state word after the slot call.
    if (value == 0) SetI32(f + face::kMouth + face::kLayerState, 0);
  });
}

namespace {

SwordRecord SwordRecordOf(GuestAddr c) {
  const auto swords = Chara{c}.swords().get();
  // With no swords part the record is null, and the callers test it before use.
  return swords ? *swords->record() : SwordRecord{0};
}

}  // namespace

void CharaList_ResetSwordWear(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    if (const GuestAddr swords = Chara{c}.swords().get().addr()) Sword_ResetWear(swords);
  });
}
void CharaList_BreakSword(GuestAddr list, std::int32_t id) {
  WithChara(list, id, [](GuestAddr c) {
    if (const SwordRecord record = SwordRecordOf(c)) record.stage() = 0;
  });
}
std::int32_t CharaList_IsSwordBroken(GuestAddr list, std::int32_t id) {
  return WithChara(list, id, std::int32_t{-1}, [](GuestAddr c) {
    const SwordRecord record = SwordRecordOf(c);
    // -1 when there is no record, 1 when its stage is 0, else 0.
    if (!record) return -1;
    return record.stage() == 0 ? 1 : 0;
  });
}
void CharaList_RerollSword(GuestAddr list, GuestAddr db, std::int32_t id) {
  WithChara(list, id, [&](GuestAddr c) {
    const SwordRecord record = SwordRecordOf(c);
    if (!record) return;
    // The record is overwritten by the first kTemplateSize bytes of its type's template when one
    // exists; it is spread again either way.
    if (const GuestAddr tmpl = ItemDb_GetSwordTemplate(db, record.type()))
      std::memmove(Guest_Ptr(record.addr()), Guest_Ptr(tmpl), SwordRecord::kTemplateSize);
    ItemDb_SpreadSword(db, record.addr());
  });
}

namespace {

// The sword's model, techniques and attack table for the character.
void FitSword(GuestAddr c, GuestAddr db, GuestAddr record, std::int32_t remember) {
  // The kind picks both the technique list and the attack table, and the model comes from
  // model_id; `remember` is 1 for the player and 0 for the others.
  const std::int32_t kind = SwordRecord{record}.kind();
  Chara_SetSwordModel(c, ItemDb_GetSwordModel(db, SwordRecord{record}.model_id(), remember));
  Chara_SetTechniqueList(c, ItemDb_GetTechniqueList(db, kind));
  Chara_SetAttackTable(c, ItemDb_GetAttackTable(db, kind));
}

}  // namespace

std::int32_t CharaList_EquipPlayerSword(GuestAddr list, GuestAddr db, GuestAddr record) {
  const GuestAddr c = CharaList_Find(list, 0);
  // No player answers 1 and changes nothing.
  if (c == 0) return 1;
  if (Chara_SetSword(c, record) != 0) {
    // The sword motions load again through the machine's sword step.
    const CharaList l{list};
    (I32(l.queue()) != 0 ? l.pending() : l.state()) = 4;
    // The player stays not ready until the requeued load finishes the sword step.
    Chara{c}.ready() = 0;
    GList_Insert(CharaList{list}.queue(), GList_End(CharaList{list}.queue()), c);
  }
  FitSword(c, db, record, 1);
  const GuestAddr state = U32(kGuestGameStateWord);
  // The carried slot is -1 when the game-state word is 0. Both 1 and 2 from the technique load
  // count as success.
  const std::int32_t slot = state != 0 ? CarriedSwords_GetCurrent(state) : -1;
  const std::int32_t r = Tech_RequestLoad(U32(kTechObjectWord), SwordRecord{record}.kind(), slot);
  return r == 1 || r == 2 ? 1 : 0;
}

std::int32_t CharaList_EquipSword(GuestAddr list, std::int32_t id, std::int32_t template_id, std::int32_t keep) {
  const GuestAddr c = CharaList_Find(list, id);
  // Every path returns 1, an absent id included.
  if (c == 0) return 1;
  const GuestAddr db = ItemDb_Get();
  // A temporary record, filled from the template with all its techniques.
  const GuestAddr record = Guest_Addr(Guest_Alloc(SwordRecord::kSize));
  if (record == 0) return 1;
  SwordRecord_Init(record);
  if (db != 0 && ItemDb_GetSwordAllTechniques(db, template_id, record) != 0) {
    const GuestAddr status = Status(c);
    // A special character gets the record unspread.
    if (status == 0 || CharaStatus{status}.special() == 0) ItemDb_SpreadSword(db, record);
    Chara_CopySword(c, record, keep);
    FitSword(c, db, record, 0);
  }
  // The temporary record is destroyed right after, so only what Chara_CopySword took from it stays
  // with the character.
  SwordRecord_Dtor(record, 1);
  return 1;
}

std::int32_t CharaList_EraseSword(GuestAddr list, std::int32_t id) {
  // Calls the character's sword-gone slot, the same slot CharaList_DropSwords calls after a drop.
  return WithChara(list, id, std::int32_t{0}, [](GuestAddr c) { return Slot<std::int32_t(GuestAddr)>(c, kSlotSwordGone); });
}

void CharaList_AddVolumes(GuestAddr list, GuestAddr volumes, std::int32_t id) {
  WithChara(list, id, [&](GuestAddr c) {
    // Owners are made first, because each volume is added for an owner. The body owner gets one
    // volume and the sword owner gets two.
    Chara_MakeVolumeOwners(c);
    if (const GuestAddr owner = Chara{c}.body_owner().get().addr())
      Chara{c}.body_volume() = GuestPtr<BodyVolume>(Volumes_AddBody(volumes, owner));
    if (const GuestAddr owner = Chara{c}.sword_owner().get().addr()) {
      Chara{c}.sword_volume_a() = GuestPtr<SwordVolume>(Volumes_AddSword(volumes, owner));
      Chara{c}.sword_volume_b() = GuestPtr<SwordVolume>(Volumes_AddSword(volumes, owner));
    }
  });
}

void CharaList_RemoveVolumes(GuestAddr list, GuestAddr volumes, std::int32_t id) {
  WithChara(list, id, [&](GuestAddr c) {
    auto remove = [&](auto field) {
      // Each volume is removed when present, and its field is set to null either way.
      if (const auto volume = field.get()) Volumes_Remove(volumes, volume.addr());
      field = nullptr;
    };
    const Chara chara{c};
    remove(chara.body_volume());
    remove(chara.sword_volume_a());
    remove(chara.sword_volume_b());
  });
}

// The list argument is not read; all three getters return the same actor table.
GuestAddr CharaList_GetActorTable(GuestAddr) { return ActorTable_Get(); }
GuestAddr CharaList_GetActorTableB(GuestAddr) { return ActorTable_Get(); }
GuestAddr CharaList_GetActorTableC(GuestAddr) { return ActorTable_Get(); }
