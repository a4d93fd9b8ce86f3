#pragma once
// The native world's view: built each frame from the game's camera record
// (or QMR_VIEW, or a tool's free camera), kept for the frame, handed to the
// other native drawers, the sound and the game's 2D code, and used to project
// world points to the GS screen.
#include <cstdint>
#include <string>

#include "guest/memory.h"

inline constexpr GuestAddr kGuestCameraRotation = 0x309e50;

// Camera record (guest): eye at +0x00, look direction at +0x10, up at +0x20.
// Either output may be null.
void View_Compute(GuestAddr camera, float view_out[16], float projection_out[16]);
void View_Update(GuestAddr camera);
// True when View_Update has not run in the current renderer frame.
bool View_IsStale();
// False without a current map or before the first View_Compute.
bool View_GetViewProjectionIfSet(float out[16]);
bool View_GetViewMatrix(float out[16]);
// True only when the kept view was computed in the current renderer frame.
bool View_GetCurrentViewProjection(float out[16]);
// Guest 0x309e50 := identity, with the view's rotation transposed into it
// when there is a view; returns whether there was.
bool View_StoreInverseRotation();
// GS screen point {x, y, depth, 0} of a world point (x, y, z); true when it
// lies on the 640 x 448 screen.
bool View_ProjectToScreen(std::uint32_t unused, std::int32_t out[4], const float point[3]);
// The square {x0, y0, x1, y1} around the projected point whose half-size is
// the projected height.
bool View_ProjectHeight(const float point[3], float height, std::int32_t out[4]);
// Both through guest words, for the game's 2D code: the point {f32 x, y, z}
// and the four result words, left alone when the point does not project;
// false too when either lies outside guest memory.
bool View_ProjectGuestPoint(GuestAddr out, GuestAddr point);
bool View_ProjectGuestHeight(GuestAddr point, float height, GuestAddr out);

struct MapInfoRecord {
  std::int32_t map_id = -1;
  std::string model_file, attr_file;
  std::uint64_t grid = 0;
  std::uint64_t reserved = 0;
  std::int32_t reserved2 = 0;
  float view_projection[16] = {};
  float eye[3] = {};
  float direction[3] = {};
};
// False (record untouched) without a current map or view.
bool World_GetMapInfo(MapInfoRecord* out);

// Forgets the kept view and the QMR_VIEW read (tests).
void View_ResetForTest();
