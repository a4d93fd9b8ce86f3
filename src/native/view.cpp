/*
 * Builds the world's view and projection matrices each time View_Compute runs and keeps them in
 * one file-level state, together with the eye and direction, stamped with the renderer frame. The
 * eye comes from QMR_VIEW when that parses, else from a tool's camera override, else from the
 * guest camera record. Getters hand out the kept matrices, gated either on a current map or on the
 * frame they were computed in. The projection helpers map world points to 640 x 448 screen
 * coordinates in sixteenths plus a depth word, directly or through guest memory.
 */
#include "native/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "game/world/camera.h"
#include "hal/gs/recording.h"
#include "hal/spu2/sound.h"
#include "native/matrix.h"
#include "native/native_map.h"
#include "tools/photo.h"
#include "tools/tools_state.h"

namespace {

// computed_frame stays -1 until the first View_Compute. updated_frame moves only in View_Update,
// so a View_Compute made for drawing does not clear staleness.
struct ViewState {
  float eye[3] = {}, direction[3] = {};
  float view[16] = {}, view_projection[16] = {};
  std::int32_t computed_frame = -1;
  std::int32_t updated_frame = -1;
  bool env_read = false;
  bool override_valid = false;
  float override_eye[3] = {}, override_direction[3] = {};
};
ViewState state;

// Placed sounds are heard from the world's view.
[[maybe_unused]] const bool g_soundHearsTheView = (Sound_SetWorldView(View_GetViewMatrix), true);

void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Conversions of projected coordinates, which can be huge just in front of
// the camera, saturate.
std::int32_t Saturate(double v) {
  // NaN compares unequal to itself and gives 0.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Row vector (x, y, z, 1) times column k of the kept view-projection.
float Column(const float p[3], int k) {
  const float* m = state.view_projection;
  return p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
}

// Needs a current map and some computed view, though not necessarily one from this frame.
bool HaveView() { return Map_Current() != nullptr && state.computed_frame != -1; }

// Screen X and Y of a point, false when it lies behind the camera.
bool Project(const float p[3], float& x, float& y, float* z) {
  const float w = Column(p, 3);
  // Points with w below 0.0001, and NaN, are rejected before the divide.
  if (!(w >= 0.0001f)) return false;
  // Clip space -1..1 maps to 0..640 across and 448..0 down, so clip (0, 0) lands at (320, 224).
  const float sx = Column(p, 0) / w * 0.5f + 0.5f;
  const float sy = 0.5f - Column(p, 1) / w * 0.5f;
  x = sx * 640.0f;
  y = sy * 448.0f;
  if (z != nullptr) *z = Column(p, 2) / w;
  return true;
}

}  // namespace

void View_ResetForTest() { state = ViewState{}; }

void View_Compute(GuestAddr camera, float view_out[16], float projection_out[16]) {
  float tool_eye[3], tool_dir[3], tool_up[3];
  const bool tools = Tools_OverrideCamera(tool_eye, tool_dir, tool_up);
  // QMR_VIEW is read once: six comma-separated floats, eye then direction. Any other form leaves
  // the override off until View_ResetForTest.
  if (!state.env_read) {
    state.env_read = true;
    if (const char* v = std::getenv("QMR_VIEW")) {
      float n[6];
      if (std::sscanf(v, "%f,%f,%f,%f,%f,%f", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) == 6) {
        state.override_valid = true;
        std::memcpy(state.override_eye, n, sizeof state.override_eye);
        std::memcpy(state.override_direction, n + 3, sizeof state.override_direction);
      }
    }
  }
  float e[3], d[3], up[3];
  // Priority is QMR_VIEW with a fixed world-up of +y, then the tool camera, then the guest camera.
  if (state.override_valid) {
    std::memcpy(e, state.override_eye, sizeof e);
    std::memcpy(d, state.override_direction, sizeof d);
    up[0] = 0.0f;
    up[1] = 1.0f;
    up[2] = 0.0f;
  } else if (tools) {
    std::memcpy(e, tool_eye, sizeof e);
    std::memcpy(d, tool_dir, sizeof d);
    std::memcpy(up, tool_up, sizeof up);
  } else {
    for (std::uint32_t k = 0; k < 3; ++k) {
      e[k] = Camera{camera}.eye()[k];
      d[k] = Camera{camera}.forward()[k];
      up[k] = Camera{camera}.up()[k];
    }
  }
  std::memcpy(state.eye, e, sizeof e);
  std::memcpy(state.direction, d, sizeof d);
  float r[3], u[3];
  // right = direction x up, normalised. A zero length, with direction parallel to up, divides by 1
  // and leaves right at zero.
  Cross(d, up, r);
  const float length = std::sqrt(Dot(r, r));
  const float divisor = length > 0.0f ? length : 1.0f;
  for (float& c : r) c /= divisor;
  Cross(r, d, u);
  // The columns hold r, u and -d, so view space looks down -z; row 3 is the eye's translation.
  const float view[16] = {r[0], u[0], -d[0], 0, r[1], u[1], -d[1], 0, r[2], u[2], -d[2], 0,
                          -Dot(r, e), -Dot(u, e), Dot(d, e), 1};
  // A positive photo FOV scale wins; otherwise the guest zoom word is used, or 1 when that is not
  // positive.
  float s = Photo_GetFovScale();
  if (!(s > 0.0f)) {
    const float zoom = Guest_ReadF32(camera::kViewScaleWord);
    s = zoom > 0.0f ? zoom : 1.0f;
  }
  float projection[16] = {};
  // With s = 1 the x scale is 1.6 and the y scale 512 * 0.94 / 224 = 2.149.
  projection[0] = 512.0f * s / 320.0f;
  projection[5] = 512.0f * s * 0.94f / 224.0f;
  projection[10] = -1.0005002f;
  projection[11] = -1.0f;
  projection[14] = -0.20005001f;
  std::memcpy(state.view, view, sizeof view);
  // Kept for the getters and for Project; the outputs below get the separate view and projection.
  Mat4_MulInto(view, projection, state.view_projection);
  state.computed_frame = hal::gs::Renderer_FrameNumber();
  if (view_out != nullptr) std::memcpy(view_out, view, sizeof view);
  if (projection_out != nullptr) std::memcpy(projection_out, projection, sizeof projection);
}

void View_Update(GuestAddr camera) {
  View_Compute(camera, nullptr, nullptr);
  state.updated_frame = hal::gs::Renderer_FrameNumber();
}

bool View_IsStale() { return state.updated_frame != hal::gs::Renderer_FrameNumber(); }

bool View_GetViewProjectionIfSet(float out[16]) {
  if (!HaveView()) return false;
  std::memcpy(out, state.view_projection, sizeof state.view_projection);
  return true;
}

bool View_GetViewMatrix(float out[16]) {
  if (!HaveView()) return false;
  std::memcpy(out, state.view, sizeof state.view);
  return true;
}

bool View_GetCurrentViewProjection(float out[16]) {
  // Unlike the getters above, this needs no map but does need a view from the current frame.
  if (state.computed_frame == -1 || state.computed_frame != hal::gs::Renderer_FrameNumber()) return false;
  std::memcpy(out, state.view_projection, sizeof state.view_projection);
  return true;
}

bool View_StoreInverseRotation() {
  float m[16];
  Mat4_Identity(m);
  float view[16];
  const bool ok = View_GetViewMatrix(view);
  if (ok) {
    // Copies the transpose of the view's upper-left 3x3; the translation row stays identity, and
    // identity alone is written when there is no view.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[4 * i + j] = view[4 * j + i];
  }
  for (std::uint32_t k = 0; k < 16; ++k) Guest_WriteF32(kGuestCameraRotation + 4 * k, m[k]);
  return ok;
}

bool View_ProjectToScreen(std::uint32_t /*unused*/, std::int32_t out[4], const float point[3]) {
  float x, y, z;
  if (!Project(point, x, y, &z)) return false;
  // Screen x 320 gives (320 + 1728) * 16 = 32768, and screen y 224 gives (224 + 1824) * 16 =
  // 32768.
  out[0] = Saturate((static_cast<double>(x) + 1728.0) * 16.0);
  out[1] = Saturate((static_cast<double>(y) + 1824.0) * 16.0);
  // z is clamped at 1 and mapped linearly: z = -1 gives 16777215 and z = 1 gives 0, then shifted
  // left 4. A z below -1 gets the same word as z = -1.
  if (z < -1.0f) {
    out[2] = 0xffffff0;
  } else {
    const double depth = (1.0 - (static_cast<double>(std::min(z, 1.0f)) * 0.5 + 0.5)) * 16777215.0;
    out[2] = static_cast<std::int32_t>(static_cast<std::uint32_t>(Saturate(depth)) << 4);
  }
  out[3] = 0;
  // The words are written even off screen; the result only says whether the point lies on the 640
  // x 448 area.
  return x >= 0.0f && x <= 640.0f && y >= 0.0f && y <= 448.0f;
}

bool View_ProjectHeight(const float point[3], float height, std::int32_t out[4]) {
  if (state.computed_frame == -1) return false;
  float x, y, x2, y2;
  const float raised[3] = {point[0], point[1] + height, point[2]};
  if (!Project(point, x, y, nullptr) || !Project(raised, x2, y2, nullptr)) return false;
  // The half-size c is the vertical screen distance between the point and the point raised by
  // height. A point at (320, 224) with the raised one at y 204 gives c = 20 and a box from x 300
  // to 340, before the offset and the factor of 16.
  const double c = std::fabs(static_cast<double>(y) - y2);
  out[0] = Saturate((x - c + 1728.0) * 16.0);
  out[1] = Saturate((y - c + 1824.0) * 16.0);
  out[2] = Saturate((x + c + 1728.0) * 16.0);
  out[3] = Saturate((y + c + 1824.0) * 16.0);
  return true;
}

namespace {

// Runs `project` over the guest point and the four guest words.
template <typename F>
bool ThroughGuest(GuestAddr point, GuestAddr out, F&& project) {
  // Both ranges are checked before any read. The existing words are read in, so when the
  // projection returns before writing, the same values are written back.
  if (!Guest_InRange(point, 12) || !Guest_InRange(out, 16)) return false;
  const float p[3] = {Guest_ReadF32(point), Guest_ReadF32(point + 4), Guest_ReadF32(point + 8)};
  std::int32_t words[4];
  for (GuestAddr k = 0; k < 4; ++k) words[k] = Guest_ReadI32(out + 4 * k);
  const bool ok = project(p, words);
  for (GuestAddr k = 0; k < 4; ++k) Guest_WriteI32(out + 4 * k, words[k]);
  return ok;
}

}  // namespace

bool View_ProjectGuestPoint(GuestAddr out, GuestAddr point) {
  return ThroughGuest(point, out, [](const float p[3], std::int32_t words[4]) {
    // The unused first argument is passed as 0.
    return View_ProjectToScreen(0, words, p);
  });
}

bool View_ProjectGuestHeight(GuestAddr point, float height, GuestAddr out) {
  return ThroughGuest(point, out, [height](const float p[3], std::int32_t words[4]) {
    return View_ProjectHeight(p, height, words);
  });
}

bool World_GetMapInfo(MapInfoRecord* out) {
  const NativeMap* m = Map_Current();
  // On failure the record is left untouched.
  if (m == nullptr || state.computed_frame == -1) return false;
  out->map_id = m->map_id;
  out->model_file = m->model_file;
  out->attr_file = m->attr_file;
  // 0 when the map has no grid holder.
  out->grid = m->grid_holder != 0 ? MapGridCell{m->grid_holder}.get().addr() : 0;
  out->reserved = 0;
  out->reserved2 = 0;
  std::memcpy(out->view_projection, state.view_projection, sizeof out->view_projection);
  std::memcpy(out->eye, state.eye, sizeof out->eye);
  std::memcpy(out->direction, state.direction, sizeof out->direction);
  return true;
}
