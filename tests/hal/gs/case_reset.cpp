// Every case of this program starts from the renderer as the program starts
// it: after each case, whatever it changed of the renderer's host state is put
// back, the started renderer is put aside (see ParkGl) and the objects the
// lighting and the post chain made on first use are given back, so that a
// case that checks a first use sees one.
#include <gtest/gtest.h>

#include "game/flow/render_effect.h"
#include "gl_test_context.h"
#include "hal/gs/frame_draw.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/lighting_setup.h"
#include "hal/gs/post_chain.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/screenshot.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/video_settings.h"
#include "hal/gs/weather.h"
#include "hal/gs/wind_dust.h"

namespace hal::gs {
namespace {

void DeleteTextures(std::initializer_list<std::uint32_t> names) {
  for (std::uint32_t name : names) {
    if (name != 0) glDeleteTextures(1, &name);
  }
}

class PutBackTheRenderer : public ::testing::EmptyTestEventListener {
 public:
  PutBackTheRenderer() { Renderer_GetVideo(&video_); }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (Renderer_Gl().ready) {
      Renderer_ApplyVideo(&video_);  // while the window is there
      LightingGl& l = Renderer_LightingGl();
      PostTargets& t = Renderer_PostTargets();
      DeleteTextures({l.distance, l.sun_texture, l.rain_texture, l.lamp_texture, t.composite,
                      t.occlusion, t.bloom_a, t.bloom_b, t.rays});
      test::ParkGl();
    } else {
      Renderer_ApplyVideo(&video_);
    }
    Renderer_LightingGl() = LightingGl{};
    Renderer_PostTargets() = PostTargets{};
    Renderer_State() = state_;
    Renderer_ForgetTextureReports();
    RenderSettings_Set(RenderSettings{});
    Lighting_ResetForTest();
    Renderer_CullCounters() = CullCounters{};
    Renderer_WeatherSim() = WeatherSim{};
    Renderer_DustSim() = DustSim{};
    RenderEffect_Forget();
    GsDevice_ResetForTest();
    Screenshot_ResetForTest();
    Sprites_ResetForTest();
    FrameDraw_ResetSwitches();
    FrameEnd_ResetForTest();
    LightingSetup_ResetSwitches();
    PostChain_ResetSwitches();
  }

 private:
  const RendererState state_ = Renderer_State();
  VideoSettings video_;
};

[[maybe_unused]] const bool kPutBack = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PutBackTheRenderer);
  return true;
}();

}  // namespace
}  // namespace hal::gs
