/*
 * Holds the state the tool windows share and the free camera they fly. Clock and GUI calls go
 * through a swappable table, the built one by default, so a test can record them. Tools_GetMapInfo
 * copies the world's map record into the tools' form and turns guest addresses into pointers. The
 * free camera keeps only yaw and pitch, from which FreeCamera_Forward and FreeCamera_Right derive
 * its axes. Tools_TakeCamera sets it from the game's view, Tools_FlyCamera moves it from GUI input
 * each frame, and Tools_OverrideCamera hands it to the world's view while a tool drives it.
 */
#include "tools/tools_state.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "platform/stub_log.h"
#include "native/native_map.h"
#include "native/view.h"
#include "tools/editor.h"
#include "tools/graphics.h"
#include "tools/gui_backend.h"
#include "tools/photo.h"

std::int32_t KeptFrameRate = -1;

namespace {

std::time_t Now() { return std::time(nullptr); }

// Every field is set here; the Tools_ wrappers call through the table without a null check.
constexpr ToolsCalls kBuilt{
    .ticks = &SDL_GetTicks,
    .now = &Now,
    .gui_init = &GuiBackend_Init,
    .gui_new_frame = &GuiBackend_NewFrame,
    .gui_render = &GuiBackend_Render,
    .gui_event = &GuiBackend_Event,
};
const ToolsCalls* g_calls = &kBuilt;

}  // namespace

// A null argument restores kBuilt, so g_calls never becomes null.
void Tools_SetCalls(const ToolsCalls* calls) { g_calls = calls != nullptr ? calls : &kBuilt; }
const ToolsCalls& Tools_BuiltCalls() { return kBuilt; }
std::uint32_t Tools_Ticks() { return g_calls->ticks(); }
std::time_t Tools_Now() { return g_calls->now(); }
void Tools_GuiInit() { g_calls->gui_init(); }
void Tools_GuiNewFrame() { g_calls->gui_new_frame(); }
void Tools_GuiRender(ImDrawData* data) { g_calls->gui_render(data); }
void Tools_GuiEvent(const SDL_Event& event) { g_calls->gui_event(event); }

// The grid is a guest address, which is also its host address.
bool Tools_GetMapInfo(ToolsMapInfo* out) {
  MapInfoRecord record;
  if (!World_GetMapInfo(&record)) return false;
  out->map_id = record.map_id;
  out->model_file = record.model_file;
  out->attribute_file = record.attr_file;
  // The grid's address is widened through uintptr_t into a pointer.
  out->grid = reinterpret_cast<MapGrid*>(static_cast<std::uintptr_t>(record.grid));
  // The live attribute data: the world's record leaves its two words 0, so
  // the map itself says where its copy lies and how long it is.
  const NativeMap* map = Map_Current();
  // With no current map, or an empty attribute block, this gives a null pointer and size 0.
  out->attributes = map != nullptr && map->attr_size > 0 ? static_cast<std::uint8_t*>(Guest_Ptr(map->attr_data))
                                                          : nullptr;
  out->attributes_size = out->attributes != nullptr ? map->attr_size : 0;
  std::copy(std::begin(record.view_projection), std::end(record.view_projection), out->view_projection);
  std::copy(std::begin(record.eye), std::end(record.eye), out->eye);
  std::copy(std::begin(record.direction), std::end(record.direction), out->forward);
  return true;
}

ToolsState& Tools_State() {
  static ToolsState state;
  return state;
}

FreeCamera& Tools_Camera() {
  static FreeCamera camera;
  return camera;
}

void Tools_InitImGui() {
  Tools_GuiInit();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no window positions remembered between runs
  ImGui::StyleColorsDark();
  ImGui::GetStyle().Alpha = 0.95f;
  Tools_State().gui_ready = true;
}

bool Tools_IsGameHeld() {
  const ToolsState& s = Tools_State();
  // The editor holds the game only when its view's hold_game is set.
  return s.photo_on || (s.editor_open && Editor_View().hold_game);
}

void FreeCamera_Forward(const FreeCamera& c, float out[3]) {
  // Example: yaw 0, pitch 0 gives (0,0,-1); yaw pi/2 gives (-1,0,0); raising pitch raises y.
  out[0] = -std::sin(c.yaw) * std::cos(c.pitch);
  out[1] = std::sin(c.pitch);
  out[2] = -std::cos(c.yaw) * std::cos(c.pitch);
}

void FreeCamera_Right(const FreeCamera& c, float out[3]) {
  // Always horizontal and perpendicular to forward's ground direction: at yaw 0 it is (1,0,0).
  out[0] = std::cos(c.yaw);
  out[1] = 0.0f;
  out[2] = -std::sin(c.yaw);
}

void Tools_FlyCamera() {
  FreeCamera& c = Tools_Camera();
  const ImGuiIO& io = ImGui::GetIO();
  float dt = io.DeltaTime;
  // The negated test also replaces a NaN delta.
  if (!(dt > 0.0f && dt < 0.25f)) dt = 1.0f / 30.0f;  // a long frame must not fling the camera
  if (!io.WantCaptureMouse && io.MouseDown[1]) {
    // Right-drag turns 0.005 radians per pixel. Pitch is clamped just short of plus or minus pi/2,
    // so forward never points straight up or down.
    c.yaw -= io.MouseDelta.x * 0.005f;
    c.pitch = std::clamp(c.pitch - io.MouseDelta.y * 0.005f, -1.55f, 1.55f);
  }
  if (io.WantCaptureKeyboard || io.KeyCtrl) return;  // Ctrl belongs to the editor's shortcuts
  // Example: speed 6 at 1/30 s moves 0.2 units a frame, or 0.8 with Shift.
  const float step = c.speed * dt * (io.KeyShift ? 4.0f : 1.0f);
  float forward[3], right[3];
  FreeCamera_Forward(c, forward);
  FreeCamera_Right(c, right);
  // Keys add their axes before scaling, so W with D moves about 1.41 times as far as W alone.
  float m[3] = {0.0f, 0.0f, 0.0f};
  auto add = [&](const float v[3], float sign) {
    for (int i = 0; i < 3; ++i) m[i] += sign * v[i];
  };
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // Scan codes: the keys' places, whatever the keyboard's layout.
  if (ImGui::IsKeyDown(SDL_SCANCODE_W)) add(forward, 1.0f);
  if (ImGui::IsKeyDown(SDL_SCANCODE_S)) add(forward, -1.0f);
  if (ImGui::IsKeyDown(SDL_SCANCODE_D)) add(right, 1.0f);
  if (ImGui::IsKeyDown(SDL_SCANCODE_A)) add(right, -1.0f);
  if (ImGui::IsKeyDown(SDL_SCANCODE_E)) add(up, 1.0f);
  if (ImGui::IsKeyDown(SDL_SCANCODE_Q)) add(up, -1.0f);
  for (int i = 0; i < 3; ++i) c.position[i] += m[i] * step;
}

bool Tools_OverrideCamera(float eye[3], float forward[3], float up[3]) {
  const ToolsState& s = Tools_State();
  // Needs both a tool open and free_camera_on.
  if (!((s.editor_open || s.photo_on) && s.free_camera_on)) return false;
  const FreeCamera& c = Tools_Camera();
  for (int i = 0; i < 3; ++i) eye[i] = c.position[i];
  FreeCamera_Forward(c, forward);
  up[0] = 0.0f;
  up[1] = 1.0f;
  up[2] = 0.0f;
  // Roll applies only in photo mode, although the setting stays stored afterwards.
  const float roll = Photo_Settings().roll;
  if (s.photo_on && roll != 0.0f) {
    const float r = roll * 3.14159265358979f / 180.0f;
    float right[3];
    FreeCamera_Right(c, right);
    // u is the camera's own up, perpendicular to forward ((0,1,0) at pitch 0). Turning it toward
    // right by the roll tilts the horizon.
    const float u[3] = {std::sin(c.yaw) * std::sin(c.pitch), std::cos(c.pitch),
                        std::cos(c.yaw) * std::sin(c.pitch)};
    for (int i = 0; i < 3; ++i) up[i] = std::cos(r) * u[i] + std::sin(r) * right[i];
  }
  return true;
}

void Tools_TakeCamera(const float eye[3], const float forward[3]) {
  FreeCamera& c = Tools_Camera();
  for (int i = 0; i < 3; ++i) c.position[i] = eye[i];
  float f[3] = {forward[0], forward[1], forward[2]};
  // A zero forward is left unscaled.
  const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (length > 0.0f) {
    for (float& v : f) v /= length;
  }
  // Inverts FreeCamera_Forward: forward (-1,0,0) gives yaw pi/2. The clamp keeps rounding from
  // pushing asin's input past 1.
  c.yaw = std::atan2(-f[0], -f[2]);
  c.pitch = std::asin(std::clamp(f[1], -1.0f, 1.0f));
}

std::string FormatFloat(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(value));
  return text;
}
