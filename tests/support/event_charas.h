#pragma once
// Characters on the fake field of the event built-ins: the field's real chara
// list holds characters reduced to what the built-ins reach: the Chara (of
// the other characters' class: id, active, ready; the list removes it as it
// removes any), its CharaStatus (the real actor table's record of its id:
// hit points, team, hp floor, world matrix, pointers to the Chara, the
// body's action and flags and a bone set {i32 count, u32 bones}), a real
// action controller with its motion player playing from a shared motion set
// and a routine holder. Besides, parameter templates in the real actor
// table, the real sword choice over a table of the case's own, an item
// database of ten swords (sword n of type n) the field equips from, and the
// player's three carried swords (slot k of type k). Characters the field
// adds are real ones, not loaded; they are removed as the field removes them.
// The stage has a grid of flat ground of its own.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/actor_builders.h"
#include "support/event_field.h"
#include "support/item_builders.h"
#include "support/map_attr_builder.h"

namespace qmr::test {

struct FakeChara {
  // `flags` is the body's flags word (the action controller's +8), `action`
  // its current action word.
  GuestAddr status = 0, chara = 0, body = 0, flags = 0, action = 0, bones = 0, holder = 0;
  GuestAddr swords = 0, sword = 0;  // the sword holder and its record, 0 until given
  GuestAddr face = 0;               // 0 until given
  GuestAddr held = 0;               // the held-object slot, 0 until given
};

class FakeCharasTest : public FakeFieldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // The fakes reach what follows from outside the fixture.
  // Adds a character at the end of the list: hp and maximum 100, team 0,
  // floor -1, the identity matrix at (x, y, z), active, ready, no body
  // flags, no bones, no routine. The reference holds until the next
  // character is added.
  FakeChara& AddChara(std::int32_t id, float x = 0, float y = 0, float z = 0);
  // The first character of the id on the list, as the list finds it.
  static FakeChara* Find(std::int32_t id);
  // Ready, or loading (queued for its load); a load that ended without it
  // leaves it not ready and no longer queued.
  static void SetReady(std::int32_t id, bool ready);
  static void SetLoadFailed(std::int32_t id);
  // Its routine has ended: the holder holds one (a standing routine when it
  // held none) and its result word is set.
  static void SetRoutineDone(std::int32_t id);
  // The routine its holder holds (0 none), and what it is: "none", "pad
  // PORT", or "ai TYPE" with what the movement routine was made from: "to X
  // Y Z mode M flag F" walking to a point, "to X Y Z flag F" going straight
  // to one, "points N flags RS" on a path.
  static GuestAddr RoutineOf(std::int32_t id);
  static std::string Routine(std::int32_t id);
  // Whether its routine holder runs (not paused); setting it.
  static bool RoutineRuns(std::int32_t id);
  static void SetRoutineRuns(std::int32_t id, bool runs);
  // The frame its motion player shows.
  static void SetMotionFrame(std::int32_t id, float frame);
  // The character that struck it last (a CharaStatus, 0 none).
  static void SetLastAttacker(std::int32_t id, GuestAddr status);
  // Gives it a sword record: broken (1) or whole (0).
  static void GiveSword(std::int32_t id, std::int32_t broken);
  // Its body's loop request "action, repeats, blend, start, end, no root"
  // (all 0 before any), its current action and whether its motion player
  // plays.
  static std::string Loop(std::int32_t id);
  static std::int32_t Action(std::int32_t id);
  static bool Playing(std::int32_t id);
  static void SetPlaying(std::int32_t id);
  // 1 broken, 0 whole, -1 without a sword, as the list tells.
  static std::int32_t SwordBroken(std::int32_t id);
  // Gives it a face: each layer's state, mode and timer, and the eyes' rest
  // state, set to `value`. The layers' image vtables (written by the fixture)
  // have their set function (mode = value, timer 0) at slot +24.
  static void GiveFace(std::int32_t id, std::int32_t value = 9);
  // "mouth S/M/T expr S/M/T eyes S/M/T rest R": the face's layers' state,
  // mode and timer, and the eyes' rest state; "" without a face.
  static std::string Face(std::int32_t id);
  // The text its face speaks (8-bit), "" for none or without a face.
  static std::string Speech(std::int32_t id);
  static const float* Tint(std::int32_t id);
  static const float* LookPoint(std::int32_t id);
  static std::uint8_t LookSet(std::int32_t id);
  static GuestAddr Foe(std::int32_t id);
  static std::uint32_t Target(std::int32_t id);
  // Gives the character `count` bones; bone k's position row is (k, 10k, 100k),
  // its world matrix marked as set for the frame (the next update keeps it
  // and clears the mark); everything else 0.
  void GiveBones(FakeChara& c, std::int32_t count);
  // Gives it a held-object slot holding `object`, and the body's holding
  // flag; the object it holds (0 none) and whether the flag is set.
  static void GiveHeld(std::int32_t id, GuestAddr object);
  static GuestAddr Held(std::int32_t id);
  static bool Holding(std::int32_t id);
  // Adds a parameter template for `params` (hit points 100, team 0) to the
  // real actor table's; returns its record.
  static GuestAddr AddTemplate(std::int32_t params, std::int32_t model, std::int16_t sword);
  // The sword choice's table: for characters of `params` it always picks
  // `sword`; -1: it has no row, and picks nothing.
  static void PickSword(std::int32_t params, std::int32_t sword);
  // Whether the sword choice holds `type` in use (found by picking it: a type
  // not in use is in use afterwards).
  static bool SwordInUse(std::int32_t type);

  static std::int16_t Hp(std::int32_t id);
  static std::int32_t Active(std::int32_t id);
  static void SetHp(std::int32_t id, std::int16_t hp, std::int16_t max);
  static const float* Matrix(std::int32_t id);
  // The ids on the list, in order.
  static std::vector<std::int32_t> Ids();
  // The ids of those the real accessories manager (empty at first) dresses.
  static std::vector<std::int32_t> Wearing();
  // The characters on the list the fixture did not make (the field added
  // them), in order, each told as the call that makes it:
  // "Field_AddChara(ID, PARAMS, MODEL, SWORD, KIND, KEEP, FROM)": the sword's
  // type (-1 without one), the body set (-1: the one the table gives the
  // model), 1 when the sword was taken keeping the motions, and the spawn
  // record it stands at ("spawn", "twin" or "?").
  static std::vector<std::string> AddedCharas();

  // The stage's own grid (flat ground, 10 x 10 cells).
  GuestGrid ground_;

  // The cell of the motion set every character's body plays from: actions
  // 0, 4, 8, 12, 17, 46, 48 and 131, 30 frames each, each one cut short by
  // any other.
  static inline GuestAddr motions_ = 0;
  static inline GuestAddr chara_list_ = 0;
  static inline std::vector<FakeChara> charas_;
  static inline std::vector<TemplateSpec> templates_;
  static inline std::vector<SwordChoiceRowSpec> pick_rows_;
};

}  // namespace qmr::test
