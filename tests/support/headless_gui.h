#pragma once
// A Dear ImGui context of a test's own: no ini file, the font atlas built, a
// display of the given size at 60 frames a second. The context that was
// current before comes back when it goes.
#include <imgui.h>

namespace qmr::test {

class HeadlessGui {
 public:
  HeadlessGui(float width, float height);
  ~HeadlessGui();
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  ImGuiContext* context() const { return context_; }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

}  // namespace qmr::test
