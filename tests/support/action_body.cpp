/*
 * Builds a body whose motion set holds one identical looping motion per requested action, so
 * routine tests can count how often actions start. RegisterActionMotions turns each ActionMotion
 * into a BodyMotion and hands the list to RegisterBodyMotions, which returns the set's cell.
 * MakeActionBody then builds a body over that set. DestroyActionBody ends the body and frees the
 * bone set that MakeBoneSet gave it. ActionStarts returns the body's clock word plus one.
 */
#include "support/action_body.h"

#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "support/body_builders.h"
#include "support/motion_builders.h"
#include "support/synthetic_image.h"

namespace qmr::test {

namespace {

// Motion ids of the set: far from the ids other builders use.
constexpr std::int32_t kFirstMotionId = 7000;

// The shared motion shape: thirty frames, looping from frame 0, with one bone that has a single
// rotation key. Only the action and the id differ between motions of the set.
MotionSpec Loop() {
  MotionSpec s;
  s.end_frame = 30;
  s.loop_start = 0;
  s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
  return s;
}

}  // namespace

GuestAddr RegisterActionMotions(const std::vector<ActionMotion>& motions) {
  std::vector<BodyMotion> body;
  std::int32_t id = kFirstMotionId;
  for (const ActionMotion& m : motions) {
    std::vector<std::array<std::int32_t, 5>> from;
    // Every motion gets a transition from each action not marked kept, its own action included.
    // The entry reads, in InfoSpec's order, as first frame 0, start frame 0, no blend, length
    // 1000.
    for (const ActionMotion& other : motions)
      if (!other.kept) from.push_back({other.action, 0, 0, 0, 1000});
    // id++ numbers the motions in order from 7000, so the third motion gets 7002. The action's
    // flags and cancel pass unchanged into its MotionInfo.
    body.push_back({m.action, id++, Loop(), {.flags = m.flags, .cancel = m.cancel, .transitions = from}});
  }
  return RegisterBodyMotions(body);
}

GuestAddr MakeActionBody(GuestAddr status, GuestAddr set, GuestAddr at) {
  SyntheticImage_WriteVtable(motion::kPlayerVtable, {0x1377F0, 0x137860});
  const GuestAddr b = at != 0 ? at : Guest_Addr(Guest_Alloc(body::kSize));
  CharaBody_Ctor(b, status);
  Guest_WriteU32(b + body::kBaseSet, set);
  CharaBody_SetModel(b, MakeBoneSet(30));
  return b;
}

void DestroyActionBody(GuestAddr b, bool keep_block) {
  // The bone set is read before the destructor runs, because with keep_block false the destructor
  // also ends the block that holds this word. Afterwards the block at word +4 of the set is freed,
  // then the set itself.
  const GuestAddr bones = Guest_ReadU32(b + body::kBones);
  CharaBody_Dtor(b, keep_block ? 0 : 1);
  if (bones != 0) {
    Guest_Free(Guest_Ptr(Guest_ReadU32(bones + 4)));
    Guest_Free(Guest_Ptr(bones));
  }
}

std::int32_t ActionStarts(GuestAddr b) { return Guest_ReadI32(b + body::kClock) + 1; }

}  // namespace qmr::test
