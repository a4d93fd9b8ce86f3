/*
 * Builds a guest Field for the event built-ins out of real managers: SetUp allocates the stage,
 * chara list, object manager, camera, talk and HUD managers and writes their addresses into the
 * field's words (+224 camera, +228 stage, +232 list, +236 object manager, +244 talk). TearDown
 * clears the guest words that point at those managers first, then destroys what entering a map may
 * have made, and only then frees the managers and blocks. The other members read guest memory back
 * for checks: the objects the manager lists, whether a heap block was returned, and the camera's
 * vectors, controller and easing as short text.
 */
#include "support/event_field.h"

#include <cstdio>
#include <cstring>

#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/sword_choice.h"
#include "game/world/camera.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/stage.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/talk.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "native/matrix.h"
#include "native/native_map.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/hud_image.h"
#include "support/placement_file.h"
#include "support/talk_image.h"
#include "support/world_image.h"

namespace qmr::test {

// Objects_Spawn takes a guest address, so an identity matrix is put on the guest heap and handed
// over; the object is of kind 0 and stands at the origin.
GuestAddr FakeFieldTest::AddObject(std::uint8_t flags) {
  float m[16];
  Mat4_Identity(m);
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(sizeof m));
  std::memcpy(Guest_Ptr(matrix), m, sizeof m);
  const GuestAddr o = Objects_Spawn(object_manager_, 0, matrix);
  Guest_Free(Guest_Ptr(matrix));
  Guest_WriteU8(o + obj::kFlags, flags);
  return o;
}

// Walks the manager's guest list from its first node to its end node, so the result keeps the
// list's order; an empty manager gives an empty vector.
std::vector<GuestAddr> FakeFieldTest::Listed() {
  std::vector<GuestAddr> out;
  const GuestAddr list = object_manager_ + objmgr::kList;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) out.push_back(GList_NodeValue(n));
  return out;
}

// The heap block header sits right before the block's data, so `object` must be an address the
// guest heap handed out; in_use 0 means the block went back.
bool FakeFieldTest::Freed(GuestAddr object) {
  return static_cast<const GuestHeapBlock*>(Guest_Ptr(object - sizeof(GuestHeapBlock)))->in_use == 0;
}

// A live pointer into guest memory, good only while the camera is alive; offsets as the header
// gives them, e.g. 48 for the current watched point.
const float* FakeFieldTest::CameraVector(std::uint32_t offset) const {
  return static_cast<const float*>(Guest_Ptr(camera_state_ + offset));
}

// Copies `n` floats out, so the vector stays valid after TearDown; CameraFloats(16, 3) gives the
// wanted view point's x, y and z.
std::vector<float> FakeFieldTest::CameraFloats(std::uint32_t offset, std::size_t n) const {
  const float* v = CameraVector(offset);
  return {v, v + n};
}

// Two hops: the control record at kControl, then its active word; a control word of 0 reads as no
// controller.
GuestAddr FakeFieldTest::ActiveController() const {
  const GuestAddr control = Guest_ReadU32(camera_state_ + camera::kControl);
  return control != 0 ? Guest_ReadU32(control + camera::kActive) : 0;
}

// The first word of the controller is its vtable, which tells the kinds apart; a follow camera
// also reports the id under its status word and its eye at +16, +20 and +24.
std::string FakeFieldTest::Controller() const {
  const GuestAddr c = ActiveController();
  if (c == 0) return "none";
  const std::uint32_t vtable = Guest_ReadU32(c);
  if (vtable == camera::kFreeCamVtable) return "free";
  char line[128];
  if (vtable != camera::kFollowCamVtable) {
    std::snprintf(line, sizeof line, "vtable %#x", vtable);
    return line;
  }
  // A status word of 0 prints -1 as the id, e.g. "follows -1, eye 0.0 3.0 -8.0".
  const GuestAddr status = Guest_ReadU32(c + 160);
  std::snprintf(line, sizeof line, "follows %d, eye %.1f %.1f %.1f", status ? Guest_ReadI32(status) : -1,
                static_cast<double>(Guest_ReadF32(c + 16)), static_cast<double>(Guest_ReadF32(c + 20)),
                static_cast<double>(Guest_ReadF32(c + 24)));
  return line;
}

// The holder's word 0 is the current easing; PendingEase reads its word 4.
GuestAddr FakeFieldTest::CurrentEase() const {
  const GuestAddr holder = Guest_ReadU32(camera_state_ + camera::kEaseHolder);
  return holder != 0 ? Guest_ReadU32(holder) : 0;
}

GuestAddr FakeFieldTest::PendingEase() const {
  const GuestAddr holder = Guest_ReadU32(camera_state_ + camera::kEaseHolder);
  return holder != 0 ? Guest_ReadU32(holder + 4) : 0;
}

// The word after the vtable is read as a float rate for a fixed easing and as an int frame count
// for shaky and frames.
std::string FakeFieldTest::Ease() const {
  const GuestAddr e = CurrentEase();
  if (e == 0) return "none";
  const std::uint32_t kind = Guest_ReadU32(e);
  char line[64];
  if (kind == camera::kEaseFollowVtable) return "follow";
  if (kind == camera::kEaseFixedVtable)
    std::snprintf(line, sizeof line, "fixed %.2f", static_cast<double>(Guest_ReadF32(e + 4)));
  else if (kind == camera::kEaseShakyVtable)
    std::snprintf(line, sizeof line, "shaky %d", Guest_ReadI32(e + 4));
  else if (kind == camera::kEaseFramesVtable)
    std::snprintf(line, sizeof line, "frames %d", Guest_ReadI32(e + 4));
  else
    std::snprintf(line, sizeof line, "vtable %#x", kind);
  return line;
}

// The base SetUp comes first, since every allocation here needs guest memory and the Player whose
// field word is set last.
void FakeFieldTest::SetUp() {
  EventHostTest::SetUp();
  field_ = Guest_Addr(Guest_Alloc(field::kSize));
  GList_Init(field_ + field::kAttached);  // no character has a world effect
  stage_ = Guest_Addr(Guest_Alloc(32));
  std::memset(Guest_Ptr(stage_), 0, 32);  // no map loaded, no grid of its own
  list_ = CharaList_Init(Guest_Addr(Guest_Alloc(chara_list::kSize)));
  // A real, empty object manager over the image's object tables and eight
  // kinds of held object.
  WriteObjectTables({0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {1, 1, 1});
  std::vector<KindSpec> kinds;
  // The object tables and kinds must be loaded before Objects_Init builds the manager over them.
  for (int k = 0; k < 8; ++k) kinds.push_back({.name = "held" + std::to_string(k), .klass = 4});
  const std::vector<std::uint8_t> table = KindTable(kinds), none = PlacementList({});
  ObjectKinds_LoadFrom(table.data(), table.size(), none.data(), none.size());
  manager_ = Objects_Init(Guest_Addr(Guest_Alloc(objmgr::kSize)), 0);
  // The static copy lets the static helpers reach the manager.
  object_manager_ = manager_;
  // A real camera, standing with its free controller and default easing.
  Camera_ResetForTest();
  WriteWorldConstants();
  CameraImage_WriteAll();
  // Both pads' right sticks sit at 128 on each axis, so the free controller gets no turn from
  // them.
  for (GuestAddr port : {Pad_RecordAddr(0), Pad_RecordAddr(1)}) {
    Guest_WriteU8(port + pad_record::kRightX, 128);
    Guest_WriteU8(port + pad_record::kRightY, 128);
  }
  camera_ = Camera_Init(Guest_Addr(Guest_Alloc(camera::kSize)));
  camera_state_ = camera_ + camera::kManager;
  // The camera is alive before its address goes into the field, so the field never holds a
  // dangling camera word.
  Guest_WriteU32(field_ + 224, camera_);
  talk_ = Guest_Addr(Guest_Alloc(talk::kManagerSize));
  hud_ = Guest_Addr(Guest_Alloc(hud::kSize));
  Talk_Init(talk_);
  HudImage_WriteAll();
  TalkImage_Write();
  Hud_Init(hud_);
  Guest_WriteU32(field_ + 244, talk_);
  Guest_WriteU32(kGuestHudManagerWord, hud_);
  Guest_WriteU32(field_ + 228, stage_);
  Guest_WriteU32(field_ + 232, list_);
  Guest_WriteU32(field_ + 236, manager_);
  // Map 3 as the one last entered, and -1 in both pending-load words.
  Guest_WriteI32(stage_ + 4, 3);
  Guest_WriteI32(stage_ + 12, -1);
  Guest_WriteI32(stage_ + 16, -1);
  player_->field = field_;
}

// The player's field word and both manager words go to 0 first, so no leftover reference reaches
// the blocks freed below.
void FakeFieldTest::TearDown() {
  player_->field = 0;
  Guest_WriteU32(camera::kManagerWord, 0);
  Guest_WriteU32(kGuestHudManagerWord, 0);
  // What entering a map made: the stage's outside map, the item database
  // (its drops cleared), the objects' cached dump setting; the sword choice
  // it reset.
  if (const GuestAddr map = Guest_ReadU32(stage_ + stage::kOutsideMap)) Map_Destroy(map, 1);
  // The database is released only when its guest word is set, that is, when a case entered a map.
  if (Guest_ReadU32(kItemDbWord) != 0) ItemDb_Release();
  Objects_ResetForTest();
  SwordChoice_Forget();
  Objects_Destroy(manager_, 1);
  object_manager_ = 0;
  Camera_Free(camera_, 1);
  ObjectKinds_Forget();  // and the kinds' shapes, before the heap they are on goes
  {
    CaptureOutput quiet;  // the boards and the purse name sprite sheets no archive holds
    Hud_Clear(hud_);
  }
  Talk_Free(talk_, 1);
  // These four are plain blocks; the camera, object manager and talk manager went through their
  // own destructors above.
  for (GuestAddr a : {field_, stage_, list_, hud_}) Guest_Free(Guest_Ptr(a));
  EventHostTest::TearDown();
}

}  // namespace qmr::test
