#pragma once
// The mixer as the program starts it, without an audio device (the cases call
// the callback themselves), at the default master volume or the QMR_VOLUME a
// fixture asks for. A case puts back
// what it starts: the voices it played through Voice() and every stream
// channel are stopped after it, before the mixer is shut down.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hal/spu2/spu2.h"
#include "support/capture.h"
#include "support/env.h"

namespace qmr::test {

class MixerTest : public ::testing::Test {
 protected:
  explicit MixerTest(const char* volume = nullptr) : volume_(volume) {}

  void SetUp() override {
    env_.Set("SDL_AUDIODRIVER", "qmr-no-such-driver").Unset("QMR_AUDIO_DUMP");
    if (volume_ != nullptr) {
      env_.Set("QMR_VOLUME", volume_);
    } else {
      env_.Unset("QMR_VOLUME");
    }
    CaptureOutput quiet;
    Spu2_Init();
  }
  void TearDown() override {
    for (const std::int16_t* samples : voices_) Spu2_StopVoice(samples);
    for (int c = 0; c < kSpu2Streams; ++c) Spu2_ReleaseStream(c);
    Spu2_Shutdown();
  }

  // Spu2_StartVoice, remembering the buffer so that its voices end with the case.
  void Voice(const std::int16_t* samples, std::int32_t count, std::int32_t rate, std::int32_t pitch,
             std::int32_t left, std::int32_t right) {
    voices_.push_back(samples);
    Spu2_StartVoice(samples, count, rate, pitch, left, right);
  }

  ScopedEnv env_;

 private:
  const char* volume_;
  std::vector<const std::int16_t*> voices_;
};

}  // namespace qmr::test
