#pragma once
// A fake field for the event built-ins: a guest Field whose Stage holds the
// number of the map last entered (3) and both pending-load words (-1), the
// wind word, a chara list and an object manager, with the calls out that
// act on them recorded and an object list answering Objects_Has.
#include <string>
#include <vector>

#include "support/event_host.h"

namespace qmr::test {

class FakeFieldTest : public EventHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  GuestAddr field_ = 0, stage_ = 0, list_ = 0, manager_ = 0;
  // The objects the manager lists, and the calls of the fakes below
  // ("Field_EnterMap(map)", "Objects_Has", "SetHeldObject(held, id)").
  static inline std::vector<GuestAddr> objects_;
  static inline std::vector<std::string> field_calls_;
};

}  // namespace qmr::test
