/*
 * Creates a private Dear ImGui context for a test and makes it current; the destructor tears it
 * down and puts back the context that was current before.
 */
#include "support/headless_gui.h"

namespace qmr::test {

HeadlessGui::HeadlessGui(float width, float height)
    : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Fetching the RGBA texture data builds the font atlas, which ImGui needs before a frame can
  // start; the pixels are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
}

HeadlessGui::~HeadlessGui() {
  // DestroyContext runs before SetCurrentContext, so the earlier context is the one left current.
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(previous_);
}

}  // namespace qmr::test
