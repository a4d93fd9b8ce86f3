#pragma once
// The renderer's enhancement and video settings and its lighting switch are
// the process's: a case that changes them (the tools' windows and pages do)
// keeps one of these, which puts back what was there when it was made.
#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/video_settings.h"

namespace qmr::test {

class KeptRendererSettings {
 public:
  KeptRendererSettings() : original_look_(hal::gs::Renderer_IsOriginalLook()) {
    hal::gs::RenderSettings_Get(render_);
    hal::gs::Renderer_GetVideo(&video_);
  }
  ~KeptRendererSettings() {
    if (hal::gs::Renderer_IsOriginalLook() != original_look_) hal::gs::Renderer_ToggleModernLighting();
    hal::gs::RenderSettings_Set(render_);
    hal::gs::Renderer_ApplyVideo(&video_);
  }
  KeptRendererSettings(const KeptRendererSettings&) = delete;
  KeptRendererSettings& operator=(const KeptRendererSettings&) = delete;

 private:
  bool original_look_;
  hal::gs::RenderSettings render_;
  hal::gs::VideoSettings video_;
};

}  // namespace qmr::test
