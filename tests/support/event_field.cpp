#include "support/event_field.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/event/event_calls.h"
#include "game/world/camera.h"
#include "game/ui/hud.h"
#include "game/ui/talk.h"
#include "guest/heap.h"
#include "guest/host_services.h"

namespace qmr::test {

namespace {

constexpr std::uint32_t kObjectSize = 128, kObjectFlags = 106;

// The camera calls write the state record the way the camera does.
template <std::uint32_t offset>
void SetCameraVector(const char* name, GuestAddr manager, GuestAddr point) {
  FakeFieldTest::field_calls_.push_back(name);
  std::memcpy(Guest_Ptr(manager + offset), Guest_Ptr(point), 16);
}

void AddCameraCalls(EventCalls& c) {
  c.camera_set_watch_pos = [](GuestAddr m, GuestAddr p) { SetCameraVector<0>("Camera_SetWatchPos", m, p); };
  c.camera_set_view_pos = [](GuestAddr m, GuestAddr p) { SetCameraVector<16>("Camera_SetViewPos", m, p); };
  c.camera_set_rotate_z = [](GuestAddr m, GuestAddr p) { SetCameraVector<32>("Camera_SetRotateZ", m, p); };
  // A pushed controller is told by the character it follows and the eye
  // offset of its parameters, then given back to the heap.
  c.camera_push_controller = [](GuestAddr, GuestAddr controller) {
    if (controller == 0) {
      FakeFieldTest::field_calls_.push_back("Camera_PushController(none)");
      return;
    }
    const GuestAddr status = Guest_ReadU32(controller + 160);
    char line[128];
    std::snprintf(line, sizeof line, "Camera_PushController(follows %d, eye %.1f %.1f %.1f)",
                  status ? Guest_ReadI32(status) : -1, static_cast<double>(Guest_ReadF32(controller + 16)),
                  static_cast<double>(Guest_ReadF32(controller + 20)), static_cast<double>(Guest_ReadF32(controller + 24)));
    FakeFieldTest::field_calls_.push_back(line);
    Host_Free(Guest_Ptr(controller));
  };
  c.camera_reset_ease = [](GuestAddr m) {
    FakeFieldTest::field_calls_.push_back("Camera_ResetEase");
    std::memmove(Guest_Ptr(m + 48), Guest_Ptr(m), 48);
  };
}

}  // namespace

GuestAddr FakeFieldTest::AddObject(std::uint8_t flags) {
  const GuestAddr o = Guest_Addr(Guest_Alloc(kObjectSize));
  Guest_WriteU8(o + kObjectFlags, flags);
  objects_.push_back(o);
  object_blocks_.push_back(o);
  return o;
}

GuestAddr FakeFieldTest::SpawnObject(GuestAddr, std::int32_t kind, GuestAddr matrix) {
  field_calls_.push_back("Objects_Spawn(" + std::to_string(kind) + ")");
  if (kind < 0 || kind > 99) return 0;
  const GuestAddr o = AddObject();
  std::memcpy(Guest_Ptr(o), Guest_Ptr(matrix), 64);
  return o;
}

const float* FakeFieldTest::CameraVector(std::uint32_t offset) const {
  return static_cast<const float*>(Guest_Ptr(camera_state_ + offset));
}

void FakeFieldTest::SetUp() {
  EventHostTest::SetUp();
  field_ = Guest_Addr(Guest_Alloc(256));
  stage_ = Guest_Addr(Guest_Alloc(32));
  list_ = Guest_Addr(Guest_Alloc(64));
  manager_ = Guest_Addr(Guest_Alloc(64));
  camera_ = Guest_Addr(Guest_Alloc(camera::kSize));
  camera_state_ = camera_ + camera::kManager;
  Guest_WriteU32(field_ + 224, camera_);
  Guest_WriteU32(camera::kManagerWord, camera_state_);
  talk_ = Guest_Addr(Guest_Alloc(talk::kManagerSize));
  hud_ = Guest_Addr(Guest_Alloc(hud::kSize));
  for (std::uint32_t i = 0; i < talk::kManagerSize; i += 4) Guest_WriteU32(talk_ + i, 0);
  for (std::uint32_t i = 0; i < hud::kSize; i += 4) Guest_WriteU32(hud_ + i, 0);
  Guest_WriteU32(field_ + 244, talk_);
  Guest_WriteU32(kGuestHudManagerWord, hud_);
  Guest_WriteU32(field_ + 228, stage_);
  Guest_WriteU32(field_ + 232, list_);
  Guest_WriteU32(field_ + 236, manager_);
  Guest_WriteI32(stage_ + 4, 3);
  Guest_WriteI32(stage_ + 12, -1);
  Guest_WriteI32(stage_ + 16, -1);
  player_->field = field_;
  objects_.clear();
  object_blocks_.clear();
  field_calls_.clear();
  EventCalls& c = Event_Calls();
  AddCameraCalls(c);
  c.objects_spawn = &SpawnObject;
  c.objects_delete = [](GuestAddr, GuestAddr o) {
    field_calls_.push_back("Objects_Delete");
    objects_.erase(std::remove(objects_.begin(), objects_.end(), o), objects_.end());
  };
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
  Guest_WriteU32(camera::kManagerWord, 0);
  Guest_WriteU32(kGuestHudManagerWord, 0);
  for (GuestAddr a : object_blocks_) Guest_Free(Guest_Ptr(a));
  object_blocks_.clear();
  objects_.clear();
  for (GuestAddr a : {field_, stage_, list_, manager_, camera_, talk_, hud_}) Guest_Free(Guest_Ptr(a));
  EventHostTest::TearDown();
}

}  // namespace qmr::test
