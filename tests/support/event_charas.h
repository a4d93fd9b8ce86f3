#pragma once
// Characters on the fake field of the event built-ins: a guest CharaStatus per
// id (hit points, team, hp floor, world matrix, and pointers to an active
// word, body flags, a current action and a bone set {i32 count, u32 bones})
// behind a fake chara list that answers the CharaList_* entries of
// Event_Calls(), templates for ActorTable_FindParams, and a Field_AddChara
// that puts a character on the list, and CharaStatus_Get over the same
// records (making an empty one for an id without a character). Calls that
// change something are recorded in order, one line each ("SetRoutine(5, 2, 0)").
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/event_field.h"

namespace qmr::test {

struct FakeChara {
  std::int32_t id = 0;
  GuestAddr status = 0, chara = 0, body = 0, action = 0, bones = 0;
  bool ready = true;
  bool load_failed = false;  // not ready, and never to be
  std::int32_t motion_frame = 0;
  bool routine_done = false;
  GuestAddr last_attacker = 0;  // a CharaStatus, 0 none
  std::int32_t sword_broken = -1;
};

class FakeCharasTest : public FakeFieldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // The fakes reach what follows from outside the fixture.
  // Adds a character at the end of the list: hp and maximum 100, team 0,
  // floor -1, the identity matrix at (x, y, z), active, no bones. The
  // reference holds until the next character is added.
  FakeChara& AddChara(std::int32_t id, float x = 0, float y = 0, float z = 0);
  static FakeChara* Find(std::int32_t id);
  // Gives the character `count` bones; bone k's position row is (k, 10k, 100k),
  // its world matrix marked as set for the frame (the next update keeps it
  // and clears the mark); everything else 0.
  void GiveBones(FakeChara& c, std::int32_t count);
  // A parameter template ActorTable_FindParams answers for `params`.
  GuestAddr AddTemplate(std::int32_t params, std::int32_t model, std::int16_t sword);

  static std::int16_t Hp(std::int32_t id);
  static std::int32_t Active(std::int32_t id);
  static void SetHp(std::int32_t id, std::int16_t hp, std::int16_t max);
  static const float* Matrix(std::int32_t id);
  // The ids on the list, in order.
  static std::vector<std::int32_t> Ids();
  // The ids of those the real accessories manager (empty at first) dresses.
  static std::vector<std::int32_t> Wearing();
  // The recorded calls that begin with `prefix`, all of them for "".
  static std::vector<std::string> Calls(std::string_view prefix = "");

  static inline std::vector<FakeChara> charas_;
  static inline std::vector<std::string> chara_calls_;
  static inline std::map<std::int32_t, GuestAddr> templates_;
  // Records CharaStatus_Get made for ids without a character.
  static inline std::map<std::int32_t, GuestAddr> made_records_;
  // What SwordChoice_Pick answers.
  static inline std::int32_t picked_sword_ = -1;
};

}  // namespace qmr::test
