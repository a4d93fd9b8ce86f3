/*
 * Runs photo mode. Opening it freezes the renderer, mutes the pad, moves the free camera to the
 * game's eye and installs the overlay's present hook. Closing undoes these, but keeps the hook
 * while the graphics window still draws through it. Each overlay frame, Photo_Frame first checks
 * whether the pending picture has been served, then flies the camera, zooms by wheel and draws the
 * settings window. Pictures are only requested: Tools_TakeScreenshot records the name and the
 * renderer's served count, and UpdateMessage replaces "Saving" with the outcome once that count
 * moves on for the same name.
 */
#include "tools/photo.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/screenshot.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "tools/overlay.h"
#include "tools/tools_state.h"

namespace {

// The picture asked for last and the renderer's count of served photos at
// that moment: the window says "Saving" until the renderer has served it.
struct PendingPicture {
  // Set only by Tools_TakeScreenshot. It is cleared when the outcome arrives or photo mode opens,
  // so an old request cannot overwrite a newer message.
  bool waiting = false;
  std::string name;       // as handed to the renderer
  std::string full_path;  // as shown
  // Renderer_LastPhoto().served at request time; any later outcome carries a different count.
  std::uint32_t served_before = 0;
};

PendingPicture& Pending() {
  static PendingPicture pending;
  return pending;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;  // any kind of entry, a dangling link too
}

// After the renderer served the picture, the message tells how it went.
void UpdateMessage() {
  PendingPicture& p = Pending();
  if (!p.waiting) return;
  const hal::gs::PhotoOutcome& last = hal::gs::Renderer_LastPhoto();
  // Both tests must pass: the served count has moved past the recorded one, and the last served
  // photo has our name. A different name keeps the window at "Saving".
  if (last.served == p.served_before || last.path != p.name) return;
  p.waiting = false;
  Photo_Settings().message = (last.saved ? "Saved " : "Could not write ") + p.full_path;
}

}  // namespace

PhotoSettings& Photo_Settings() {
  static PhotoSettings settings;
  return settings;
}

void Photo_ApplyDepthOfField() {
  const PhotoSettings& p = Photo_Settings();
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  // Strength is 0 whenever photo mode is off. Photo_Close clears photo_on before calling this, so
  // the blur goes off while the slider keeps its value.
  s.dof_strength = Tools_State().photo_on ? p.dof : 0.0f;
  // A distance of 0 is sent while focus_middle is set; the stored focus_distance stays for when it
  // is unset.
  s.dof_focus_distance = p.focus_middle ? 0.0f : p.focus_distance;
  hal::gs::RenderSettings_Set(s);
}

void Photo_Open() {
  ToolsState& s = Tools_State();
  ToolsMapInfo map;
  // The starting eye comes from the map record, so photo mode needs a map and refuses while the
  // editor is open.
  if (s.editor_open || !Tools_GetMapInfo(&map)) {
    std::printf("[photo] F7: only in the world (and not with the level editor open)\n");
    std::fflush(stdout);
    return;
  }
  // The GUI is created on first use by whichever tool opens first.
  if (!s.gui_ready) Tools_InitImGui();
  Tools_TakeCamera(map.eye, map.forward);
  s.free_camera_on = true;
  s.photo_on = true;
  Photo_Settings().message.clear();
  Pending().waiting = false;
  Pad_SetMuted(true);
  hal::gs::Renderer_SetFrozen(true);
  hal::gs::Renderer_SetPresentHook(&Tools_DrawOverlay);
  Photo_ApplyDepthOfField();
  SDL_ShowCursor(SDL_ENABLE);
  std::printf("[photo] on\n");
  std::fflush(stdout);
}

void Photo_Close() {
  ToolsState& s = Tools_State();
  s.photo_on = false;
  s.free_camera_on = false;
  Pad_SetMuted(false);
  hal::gs::Renderer_SetFrozen(false);
  Photo_ApplyDepthOfField();
  // The graphics window draws through the same hook, so the hook is removed only when that window
  // is closed too.
  if (!s.graphics_open) hal::gs::Renderer_SetPresentHook(nullptr);
  std::printf("[photo] off\n");
  std::fflush(stdout);
}

std::string Photo_PictureName(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char first[64];
  // If strftime fails, the name is empty; the stem is then empty and lstat of "" fails, so "" is
  // returned.
  if (std::strftime(first, sizeof first, "screenshots/qmr_%Y%m%d_%H%M%S.png", &local) == 0) {
    first[0] = '\0';
  }
  std::string name = first;
  // Drops the last four characters, ".png"; a name shorter than four gives an empty stem.
  const std::string stem = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  // Example: if screenshots/qmr_X.png exists, this tries qmr_X_2.png, then qmr_X_3.png, until
  // lstat finds no entry.
  for (int n = 2; Exists(name); ++n) name = stem + "_" + std::to_string(n) + ".png";
  return name;
}

void Tools_TakeScreenshot() {
  std::error_code ec;
  std::filesystem::create_directories("screenshots", ec);  // a failure shows in the write
  const std::string name = Photo_PictureName(Tools_Now());
  hal::gs::Renderer_RequestPhoto(name.c_str());
  PendingPicture& p = Pending();
  p.waiting = true;
  p.name = name;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the working directory cannot be read, the message shows the relative name.
  p.full_path = ec ? name : (cwd / name).string();
  // Recorded after the request so UpdateMessage can tell a new outcome from the one already shown.
  p.served_before = hal::gs::Renderer_LastPhoto().served;
  // Only requested: the renderer writes it at the end of the next frame.
  Photo_Settings().message = "Saving " + p.full_path;
}

float Photo_GetFovScale() {
  if (!Tools_State().photo_on) return 0.0f;
  // Example: at 90 degrees half is pi/4, tan is 1, and the factor is 0.465.
  const double half = Photo_Settings().fov * 0.5 * 3.14159265358979323846 / 180.0;
  return static_cast<float>(0.4652457 / std::tan(half));
}

bool Photo_IsHudHidden() { return Tools_State().photo_on && Photo_Settings().hide_hud; }

void Photo_Frame() {
  PhotoSettings& p = Photo_Settings();
  UpdateMessage();
  Tools_FlyCamera();
  const ImGuiIO& io = ImGui::GetIO();
  // Each wheel notch up narrows the view by 3 degrees (49.9 to 46.9), clamped to 5..110. Ignored
  // while the mouse is over a GUI window.
  if (!io.WantCaptureMouse && io.MouseWheel != 0.0f) {
    p.fov = std::clamp(p.fov - io.MouseWheel * 3.0f, 5.0f, 110.0f);
  }
  ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f), ImGuiCond_FirstUseEver);
  ImGui::Begin("Photo mode (F7)", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextDisabled("Right mouse: look   WASD / Q E: fly (Shift: faster)");
  ImGui::TextDisabled("Wheel: zoom   F12: take the picture   Esc / F7: back");
  ImGui::Checkbox("Hide the HUD", &p.hide_hud);
  ImGui::SliderFloat("Field of view", &p.fov, 5.0f, 110.0f, "%.0f deg");
  ImGui::SliderFloat("Roll", &p.roll, -45.0f, 45.0f, "%.0f deg");
  ImGui::SliderFloat("Speed", &Tools_Camera().speed, 0.5f, 30.0f, "%.1f");
  // The label shows "off" when strength was 0 at the start of this frame.
  const bool was_on = p.dof > 0.0f;
  bool changed = ImGui::SliderFloat("Depth of field", &p.dof, 0.0f, 1.0f, was_on ? "%.2f" : "off");
  if (p.dof > 0.0f) {
    changed |= ImGui::Checkbox("Focus on the middle of the picture", &p.focus_middle);
    if (!p.focus_middle) {
      changed |= ImGui::SliderFloat("Focus distance", &p.focus_distance, 0.5f, 60.0f, "%.1f");
    }
    if (hal::gs::Renderer_IsOriginalLook()) {
      ImGui::TextDisabled("(Depth of field needs the modern lighting on: F3.)");
    }
  }
  // Only a change of strength, focus mode or focus distance pushes the settings to the renderer.
  if (changed) Photo_ApplyDepthOfField();
  if (ImGui::Button("Take the picture (F12)")) Tools_TakeScreenshot();
  if (ImGui::Button("Reset the view")) {
    // 49.9 matches PhotoSettings' default; depth of field and the HUD choice are left as they are.
    p.fov = 49.9f;
    p.roll = 0.0f;
  }
  if (!p.message.empty()) ImGui::TextWrapped("%s", p.message.c_str());
  ImGui::End();
}
