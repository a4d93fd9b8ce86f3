#include "support/event_field.h"

#include "game/event/event_calls.h"
#include "guest/heap.h"

namespace qmr::test {

void FakeFieldTest::SetUp() {
  EventHostTest::SetUp();
  field_ = Guest_Addr(Guest_Alloc(256));
  stage_ = Guest_Addr(Guest_Alloc(32));
  list_ = Guest_Addr(Guest_Alloc(64));
  manager_ = Guest_Addr(Guest_Alloc(64));
  Guest_WriteU32(field_ + 228, stage_);
  Guest_WriteU32(field_ + 232, list_);
  Guest_WriteU32(field_ + 236, manager_);
  Guest_WriteI32(stage_ + 4, 3);
  Guest_WriteI32(stage_ + 12, -1);
  Guest_WriteI32(stage_ + 16, -1);
  player_->field = field_;
  objects_.clear();
  field_calls_.clear();
  EventCalls& c = Event_Calls();
  c.field_enter_map = [](GuestAddr, std::int32_t map) {
    field_calls_.push_back("Field_EnterMap(" + std::to_string(map) + ")");
    return 0;
  };
  c.objects_has = [](GuestAddr, GuestAddr o) {
    field_calls_.push_back("Objects_Has");
    for (GuestAddr x : objects_)
      if (x == o) return 1;
    return 0;
  };
  c.chara_list_set_held_object = [](GuestAddr, GuestAddr o, std::int32_t id) {
    field_calls_.push_back("SetHeldObject(" + std::to_string(o != 0) + ", " + std::to_string(id) + ")");
  };
  c.object_kinds_get_class = [](std::int32_t kind) { return kind; };
  c.object_kinds_get_take_check = [](std::int32_t, std::int32_t kind) { return 40 + kind; };
}

void FakeFieldTest::TearDown() {
  player_->field = 0;
  for (GuestAddr a : {field_, stage_, list_, manager_}) Guest_Free(Guest_Ptr(a));
  EventHostTest::TearDown();
}

}  // namespace qmr::test
