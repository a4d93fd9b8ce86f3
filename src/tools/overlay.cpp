/*
 * Handles the tool hotkeys, decides which window events the game still sees, and draws the tools'
 * GUI once per presented frame. An event filter set at start-up sends every event to
 * Tools_OnEvent, which acts on F2 and F5 to F9. Tools_DrawOverlay runs as the renderer's present
 * hook, installed when a window or toast needs drawing and removed once nothing does. The shared
 * ToolsState holds which tools are open, whether the GUI is ready, and the toast with its end
 * time.
 */
#include "tools/overlay.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "hal/gs/recording.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "tools/editor.h"
#include "tools/graphics.h"
#include "tools/photo.h"
#include "tools/tools_state.h"

namespace {

void InstallOverlay() { hal::gs::Renderer_SetPresentHook(&Tools_DrawOverlay); }

// The tools see the window's events before the game.
[[maybe_unused]] const bool g_sees_events = (Pad_SetEventFilter(&Tools_OnEvent), true);

void ShowToast(const std::string& text) {
  ToolsState& s = Tools_State();
  s.toast = text;
  s.toast_end = Tools_Ticks() + 2000;
}

void ToggleGraphicsWindow() {
  ToolsState& s = Tools_State();
  if (s.graphics_open) {
    s.graphics_open = false;
    // The hook is removed only when neither the editor nor photo mode still needs it.
    if (!s.editor_open && !s.photo_on) hal::gs::Renderer_SetPresentHook(nullptr);
    return;
  }
  if (!s.gui_ready) Tools_InitImGui();
  s.graphics_open = true;
  InstallOverlay();
  SDL_ShowCursor(SDL_ENABLE);
}

void ToggleFpsUnlock() {
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  // Going from off to on restores the kept rate; going from on to off stores the running rate and
  // sets 0. Example: while running at 120, F6 keeps 120 and turns the unlock off, and F6 again
  // sets 120.
  std::int32_t rate = KeptFrameRate;
  if (v.fps != 0) {
    KeptFrameRate = v.fps;
    rate = 0;
  }
  hal::gs::Renderer_SetFrameRate(rate, v.vsync != 0);
  hal::gs::Renderer_GetVideo(&v);
  if (v.fps == 0) {
    std::printf("[fps] FPS unlock off (the game's own 30)\n");
  } else if (v.fps < 0) {
    std::printf("[fps] FPS unlock on (the display's rate)\n");
  } else {
    std::printf("[fps] FPS unlock on (%d)\n", v.fps);
  }
  std::fflush(stdout);
}

void StepWeather() {
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  // Cycles by itself, clear, rain: 0 goes to 1, 1 to 2, 2 to 0, and any other value to 1, so
  // kNames is always indexed 0 to 2.
  s.weather = s.weather == 1 ? 2 : s.weather == 2 ? 0 : 1;
  hal::gs::RenderSettings_Set(s);
  static const char* const kNames[] = {"Weather: by itself (F8)", "Weather: clear (F8)",
                                       "Weather: rain (F8)"};
  ShowToast(kNames[s.weather]);
  if (!Tools_State().gui_ready) Tools_InitImGui();
  // The toast needs the GUI and the present hook to be drawn, even with no window open.
  InstallOverlay();
  std::printf("[weather] %s\n", Tools_State().toast.c_str());
  std::fflush(stdout);
}

void ToggleHdTextures() {
  if (TexPack_IsInstalled()) {
    TexPack_SetEnabled(!TexPack_IsActive());
    ShowToast(TexPack_IsActive() ? "HD textures: on (F9)" : "HD textures: off (F9)");
  } else {
    ShowToast("No texture pack installed (F9)");
  }
  std::printf("[textures] %s\n", Tools_State().toast.c_str());
  std::fflush(stdout);
  if (!Tools_State().gui_ready) Tools_InitImGui();
  InstallOverlay();
}

// F2 and F5 to F9, before anything else sees the key.
bool FunctionKey(SDL_Keycode key) {
  ToolsState& s = Tools_State();
  switch (key) {
    case SDLK_F2:
      if (s.editor_open) {
        Editor_Close();
      } else {
        Editor_Open();
      }
      return true;
    case SDLK_F5:
      ToggleGraphicsWindow();
      return true;
    case SDLK_F6:
      ToggleFpsUnlock();
      return true;
    case SDLK_F7:
      if (s.photo_on) {
        Photo_Close();
      } else {
        Photo_Open();
      }
      return true;
    case SDLK_F8:
      StepWeather();
      return true;
    case SDLK_F9:
      ToggleHdTextures();
      return true;
    default:
      return false;
  }
}

bool IsMouseEvent(std::uint32_t type) {
  return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP ||
         type == SDL_MOUSEWHEEL;
}

}  // namespace

bool Tools_OnEvent(const SDL_Event& e) {
  // Repeats are ignored, so a held key toggles only once; returning true keeps the event from the
  // game.
  if (e.type == SDL_KEYDOWN && e.key.repeat == 0 && FunctionKey(e.key.keysym.sym)) return true;
  ToolsState& s = Tools_State();
  // The editor and photo mode take all input: only F11 and events other than keys, text and mouse
  // reach the game.
  if (s.photo_on || s.editor_open) {
    Tools_GuiEvent(e);
    if (e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || IsMouseEvent(e.type)) return true;
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keycode key = e.key.keysym.sym;
    if (key == SDLK_F11) return false;  // the game toggles full screen
    if (key == SDLK_ESCAPE) {
      // While a text field has the keyboard, Escape is left to the GUI and closes no tool.
      if (ImGui::GetIO().WantCaptureKeyboard) return true;  // it ends the GUI's typing only
      if (s.photo_on) {
        Photo_Close();
      } else {
        Editor_Close();
      }
      return true;
    }
    if (key == SDLK_F12 && s.photo_on && e.key.repeat == 0) Tools_TakeScreenshot();
    return true;  // the game sees no keys while a tool flies
  }
  if (s.graphics_open) {
    Tools_GuiEvent(e);
    const ImGuiIO& io = ImGui::GetIO();
    // The graphics window takes only what the GUI wants, so otherwise the game keeps its keys and
    // mouse.
    if (e.type == SDL_TEXTINPUT || e.type == SDL_KEYUP) return io.WantCaptureKeyboard;
    if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_ESCAPE) {
        ToggleGraphicsWindow();
        return true;
      }
      return io.WantCaptureKeyboard;
    }
    if (IsMouseEvent(e.type)) return io.WantCaptureMouse;
    return false;
  }
  return false;
}

void Tools_DrawOverlay() {
  ToolsState& s = Tools_State();
  const bool toast_visible = !s.toast.empty() && Tools_Ticks() < s.toast_end;
  // With nothing to draw, an expired toast is cleared and the hook removed.
  if (!s.editor_open && !s.graphics_open && !s.photo_on && !toast_visible) {
    if (!s.toast.empty()) {
      s.toast.clear();
      hal::gs::Renderer_SetPresentHook(nullptr);
    }
    return;
  }
  if (!s.gui_ready) Tools_InitImGui();
  Tools_GuiNewFrame();
  ImGui::NewFrame();
  if (s.editor_open) Editor_Frame();
  if (s.photo_on) Photo_Frame();
  if (toast_visible) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, 30.0f), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("##toast", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(s.toast.c_str());
    ImGui::End();
  }
  if (s.graphics_open) Graphics_Window();
  ImGui::Render();
  Tools_GuiRender(ImGui::GetDrawData());
  // Checked again after the frame, since a window may have closed itself during it, for example
  // through its close button.
  if (!s.graphics_open && !s.editor_open && !s.photo_on && !toast_visible) {
    hal::gs::Renderer_SetPresentHook(nullptr);
  }
}
