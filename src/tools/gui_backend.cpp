/*
 * Feeds SDL window events and polled mouse state into the GUI's input, and draws the GUI's
 * finished draw lists with a small OpenGL program of its own. GuiBackend_Init creates the context
 * and key map, while the GL objects and font texture are made on the first GuiBackend_NewFrame or
 * GuiBackend_Render, both of which need a current GL context. Each frame, NewFrame sets size, time
 * and mouse, and events arrive through GuiBackend_FeedEvent. Render then saves the renderer's GL
 * state, draws every command clipped by scissor, and puts that state back.
 */
#include "tools/gui_backend.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/shaders.h"

namespace {

using namespace hal::gs;

// Passes position through an orthographic matrix and hands the texture coordinate and vertex
// colour on; the attribute locations match those set in MakeObjects.
constexpr const char* kVertexSource = R"(#version 330 core
uniform mat4 projection;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 frag_uv;
out vec4 frag_colour;
void main() {
  frag_uv = uv;
  frag_colour = colour;
  gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Each pixel is the vertex colour times the sampled atlas texel.
constexpr const char* kFragmentSource = R"(#version 330 core
uniform sampler2D atlas;
in vec2 frag_uv;
in vec4 frag_colour;
out vec4 out_colour;
void main() { out_colour = frag_colour * texture(atlas, frag_uv); }
)";

// These GL objects are made once and kept for the process. made is set before any of them is
// created, so a failed build is not tried again each frame.
struct GlObjects {
  bool made = false;
  GLuint program = 0;
  GLint projection = -1;
  GLint atlas = -1;
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ebo = 0;
  GLuint font_texture = 0;
};

GlObjects& Objects() {
  static GlObjects objects;
  return objects;
}

// Performance counter of the last frame; it is set at init, so the first frame's time is measured
// from there.
std::uint64_t g_last_counter = 0;

void MakeObjects() {
  GlObjects& o = Objects();
  o.made = true;
  // If linking gives 0, GuiBackend_Render draws nothing from then on.
  o.program = Renderer_LinkProgram(kVertexSource, kFragmentSource);
  o.projection = gl::GetUniformLocation(o.program, "projection");
  o.atlas = gl::GetUniformLocation(o.program, "atlas");
  gl::GenVertexArrays(1, &o.vao);
  gl::GenBuffers(1, &o.vbo);
  gl::GenBuffers(1, &o.ebo);
  // The buffers are bound while the vertex array is bound, so the array records the element buffer
  // and the attribute layout below.
  gl::BindVertexArray(o.vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, o.vbo);
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.ebo);
  gl::EnableVertexAttribArray(0);
  gl::EnableVertexAttribArray(1);
  gl::EnableVertexAttribArray(2);
  gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  // Colour is four bytes normalised to 0..1, so 255 becomes 1.0.
  gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
  gl::BindVertexArray(0);

  // The font atlas, one RGBA texture.
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  GLint bound = 0;
  // The renderer's 2D texture binding is saved here and restored at the end, so making the atlas
  // does not disturb it.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGenTextures(1, &o.font_texture);
  glBindTexture(GL_TEXTURE_2D, o.font_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  // The GL texture name is stored as the texture id, and Render casts each command's id back to a
  // name.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(o.font_texture)));
}

// The SDL keys the GUI's own editing and navigation reads (pre-1.87 key map:
// indices into io.KeysDown, which holds scan codes).
void MapKeys(ImGuiIO& io) {
  // Each entry maps a GUI key to the scan code whose io.KeysDown slot FeedEvent sets.
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace

void GuiBackend_Init() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = "qmr_sdl";
  io.BackendRendererName = "qmr_gl";
  MapKeys(io);
  // Starts the frame clock, so the first NewFrame's delta is measured from here.
  g_last_counter = SDL_GetPerformanceCounter();
}

void GuiBackend_NewFrame() {
  // The font atlas must exist before the GUI's frame; this runs inside the
  // present hook, with the GL context current.
  if (!Objects().made) MakeObjects();
  ImGuiIO& io = ImGui::GetIO();
  SDL_Window* window = Renderer_GetWindow();
  // Without a window both sizes stay 640 by 448, so the scale comes out as 1.
  int w = 640, h = 448, dw = 640, dh = 448;
  if (window != nullptr) {
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
  }
  io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
  // Guarded against a zero size, such as a minimised window. For example, a 1280x896 drawable in a
  // 640x448 window gives a scale of 2.
  if (w > 0 && h > 0) {
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(dw) / static_cast<float>(w), static_cast<float>(dh) / static_cast<float>(h));
  }
  const std::uint64_t now = SDL_GetPerformanceCounter();
  const double seconds = static_cast<double>(now - g_last_counter) /
                         static_cast<double>(SDL_GetPerformanceFrequency());
  // A zero or negative gap between counters falls back to 1/60 s, since the GUI needs a positive
  // delta time.
  io.DeltaTime = seconds > 0.0 ? static_cast<float>(seconds) : 1.0f / 60.0f;
  g_last_counter = now;
  // The mouse is polled only while the window has input focus; otherwise the position from the
  // last motion event stands.
  if (window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0) {
    int x = 0, y = 0;
    const std::uint32_t buttons = SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    // A click shorter than a frame still counts (the events set the flags).
    for (int b = 0; b < 3; ++b) {
      const std::uint32_t mask = SDL_BUTTON(b == 0 ? SDL_BUTTON_LEFT : b == 1 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE);
      // ORed: a press set by an event this frame stays set even if the poll finds the button
      // already released; only a button-up event clears it.
      io.MouseDown[b] = io.MouseDown[b] || (buttons & mask) != 0;
    }
  }
}

void GuiBackend_FeedEvent(const SDL_Event& e) {
  ImGuiIO& io = ImGui::GetIO();
  switch (e.type) {
    case SDL_MOUSEWHEEL:
      // Each wheel event moves one step whatever its size: x of 3 adds 1, and x of -2 adds -1.
      io.MouseWheelH += static_cast<float>(e.wheel.x > 0 ? 1 : e.wheel.x < 0 ? -1 : 0);
      io.MouseWheel += static_cast<float>(e.wheel.y > 0 ? 1 : e.wheel.y < 0 ? -1 : 0);
      break;
    case SDL_MOUSEMOTION:
      io.MousePos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = e.button.button == SDL_BUTTON_LEFT    ? 0
                    : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : -1;
      if (b >= 0) io.MouseDown[b] = e.type == SDL_MOUSEBUTTONDOWN;
      break;
    }
    case SDL_TEXTINPUT:
      io.AddInputCharactersUTF8(e.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int code = e.key.keysym.scancode;
      // Scan codes beyond the KeysDown array are dropped.
      if (code >= 0 && code < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
        io.KeysDown[code] = e.type == SDL_KEYDOWN;
      }
      const SDL_Keymod mods = static_cast<SDL_Keymod>(e.key.keysym.mod);
      // Modifiers are taken from every key event's mod field, so they follow the latest key press
      // or release.
      io.KeyShift = (mods & KMOD_SHIFT) != 0;
      io.KeyCtrl = (mods & KMOD_CTRL) != 0;
      io.KeyAlt = (mods & KMOD_ALT) != 0;
      io.KeySuper = (mods & KMOD_GUI) != 0;
      break;
    }
    default:
      break;
  }
}

void GuiBackend_Event(const SDL_Event& event) { GuiBackend_FeedEvent(event); }

void GuiBackend_Render(ImDrawData* data) {
  if (data == nullptr) return;
  const int fb_w = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
  const int fb_h = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
  if (fb_w <= 0 || fb_h <= 0 || data->CmdListsCount == 0) return;
  GlObjects& o = Objects();
  if (!o.made) MakeObjects();
  if (o.program == 0) return;

  // What the renderer had bound; it is put back afterwards.
  GLint last_program = 0, last_texture = 0, last_vao = 0, last_array = 0, last_active = 0;
  GLint last_viewport[4] = {};
  // Only these bindings and switches are saved. The element buffer binding lives in the vertex
  // array, so restoring the array restores it.
  glGetIntegerv(GL_CURRENT_PROGRAM, &last_program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &last_active);
  // The active unit is made 0 before reading the 2D binding, so the saved texture is unit 0's, the
  // unit the atlas sampler uses.
  gl::ActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &last_vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &last_array);
  glGetIntegerv(GL_VIEWPORT, last_viewport);
  const GLboolean blend = glIsEnabled(GL_BLEND);
  const GLboolean cull = glIsEnabled(GL_CULL_FACE);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

  glEnable(GL_BLEND);
  gl::BlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, fb_w, fb_h);
  const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
  const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
  // A column-major orthographic matrix mapping the display rectangle to clip space with y flipped.
  // At DisplayPos 0,0 and size 640x448, x 0..640 becomes -1..1, y 0 becomes +1 and y 448 becomes
  // -1.
  const float projection[16] = {2.0f / (r - l),    0.0f,              0.0f,  0.0f,
                                0.0f,              2.0f / (t - b),    0.0f,  0.0f,
                                0.0f,              0.0f,              -1.0f, 0.0f,
                                (r + l) / (l - r), (t + b) / (b - t), 0.0f,  1.0f};
  gl::UseProgram(o.program);
  gl::Uniform1i(o.atlas, 0);
  gl::UniformMatrix4fv(o.projection, 1, GL_FALSE, projection);
  gl::BindVertexArray(o.vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, o.vbo);
  gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.ebo);

  const ImVec2 offset = data->DisplayPos;
  const ImVec2 scale = data->FramebufferScale;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    // Each list's vertices and indices are uploaded whole, and its commands index into them by
    // offset.
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                   list->VtxBuffer.Data, GL_STREAM_DRAW);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                   list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list->CmdBuffer[c];
      if (cmd.UserCallback != nullptr) {
        // The reset sentinel is not a real function, so it is skipped rather than called; other
        // callbacks run with the list and command.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
        continue;
      }
      const float x0 = (cmd.ClipRect.x - offset.x) * scale.x;
      const float y0 = (cmd.ClipRect.y - offset.y) * scale.y;
      const float x1 = (cmd.ClipRect.z - offset.x) * scale.x;
      const float y1 = (cmd.ClipRect.w - offset.y) * scale.y;
      if (x1 <= x0 || y1 <= y0) continue;
      // GL's scissor origin is bottom-left: with fb_h 448 and a clip from y 10 to 50, the box
      // starts at y 398 with height 40.
      glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fb_h) - y1),
                static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
      // The last argument is a byte offset into the element buffer: IdxOffset 300 with 16-bit
      // indices starts at byte 600.
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }

  gl::BindVertexArray(static_cast<GLuint>(last_vao));
  gl::BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(last_array));
  gl::UseProgram(static_cast<GLuint>(last_program));
  // The texture is bound while unit 0 is still active, and only then is the saved active unit put
  // back, so the texture lands on the unit it was read from.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  gl::ActiveTexture(static_cast<GLenum>(last_active));
  glViewport(last_viewport[0], last_viewport[1], last_viewport[2], last_viewport[3]);
  if (blend) glEnable(GL_BLEND); else glDisable(GL_BLEND);
  if (cull) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
  if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
  if (scissor) glEnable(GL_SCISSOR_TEST); else glDisable(GL_SCISSOR_TEST);
}
