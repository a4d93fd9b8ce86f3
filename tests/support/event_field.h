#pragma once
// A fake field for the event built-ins: a guest Field whose Stage holds the
// number of the map last entered (3) and both pending-load words (-1), the
// wind word, a real, empty chara list, a real, empty object manager (the
// manager of the guest word) with the object classes' tables and eight kinds
// of held object loaded (forgotten after each case), a real camera (its
// manager in guest word 0x2ee528) and a talk manager (+244, all zero), with a
// real, empty HUD manager in its guest word and the speech widgets' image.
// What entering a map makes (the stage's outside map, the item database) is
// put back after each case.
#include <cstdint>
#include <string>
#include <vector>

#include "support/event_host.h"

namespace qmr::test {

class FakeFieldTest : public EventHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  GuestAddr field_ = 0, stage_ = 0, list_ = 0, manager_ = 0, talk_ = 0, hud_ = 0;
  // The camera's manager (the camera's +96): the wanted watched point, view
  // point and roll vector (+0, +16, +32), and the current ones the camera
  // eases toward them (+48, +64, +80; a cut copies the wanted ones there).
  GuestAddr camera_ = 0, camera_state_ = 0;
  const float* CameraVector(std::uint32_t offset) const;
  std::vector<float> CameraFloats(std::uint32_t offset, std::size_t n) const;
  // The manager's active controller (0 none), told as "none", "free",
  // "follows ID, eye X Y Z" (ID -1: no character) or "vtable 0x...".
  GuestAddr ActiveController() const;
  std::string Controller() const;
  // The current and the pending easing (0 none); the current one told as
  // "follow", "fixed RATE", "shaky FRAMES" or "frames FRAMES".
  GuestAddr CurrentEase() const;
  GuestAddr PendingEase() const;
  std::string Ease() const;

 public:
  // A real object of kind 0 spawned by the manager at the origin, its flag
  // byte (+106) set to `flags`.
  static GuestAddr AddObject(std::uint8_t flags = 0);
  // The objects the manager lists, in order.
  static std::vector<GuestAddr> Listed();
  // Whether the guest heap block of `object` has been given back.
  static bool Freed(GuestAddr object);

  // The manager.
  static inline GuestAddr object_manager_ = 0;
};

}  // namespace qmr::test
