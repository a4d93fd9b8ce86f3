// The Camera and Sound built-ins over a fake field with a camera and
// characters, with the calls into the camera and the sound front end recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/event/event_state.h"
#include "game/world/camera.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "hal/spu2/spu2.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/event_charas.h"
#include "support/guest_heap_fill.h"
#include "support/sound_builders.h"
#include "support/temp_dir.h"

namespace {

using namespace qmr::test;
using Lines = std::vector<std::string>;

std::vector<std::string> heard;

void Hear(const char* format, auto... args) {
  char line[160];
  std::snprintf(line, sizeof line, format, args...);
  heard.emplace_back(line);
}

// "unplaced" or the point a placed sound plays at.
std::string Where(GuestAddr position) {
  if (position == 0) return "unplaced";
  char text[64];
  std::snprintf(text, sizeof text, "at %.1f %.1f %.1f %.1f", static_cast<double>(Guest_ReadF32(position)),
                static_cast<double>(Guest_ReadF32(position + 4)), static_cast<double>(Guest_ReadF32(position + 8)),
                static_cast<double>(Guest_ReadF32(position + 12)));
  return text;
}

// The mixer without an audio device, every stream channel playing a steady
// looping stream at full volume; all of it put back at the end.
struct StreamMixer {
  StreamMixer() {
    env.Set("SDL_AUDIODRIVER", "qmr-no-such-driver").Unset("QMR_AUDIO_DUMP").Unset("QMR_VOLUME");
    CaptureOutput quiet;
    Spu2_Init();
    StreamFile f;
    f.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 1);
    const std::string path = dir.Write("steady.trs", f.Bytes()).string();
    for (int c = 0; c < kSpu2Streams; ++c) {
      Spu2_OpenStream(c, path, 0);
      Spu2_SetStreamVolume(c, 16383, 16383);
      Spu2_PlayStream(c, 1, 0);
    }
  }
  ~StreamMixer() {
    for (int c = 0; c < kSpu2Streams; ++c) Spu2_ReleaseStream(c);
    Spu2_Shutdown();
  }
  ScopedEnv env;
  TempDir dir;
};

class CameraSoundBuiltins : public FakeCharasTest {
 protected:
  void SetUp() override {
    FakeCharasTest::SetUp();
    CameraImage_WriteFollowParams(camera::kFollowOutside);
    heard.clear();
    sound_heard_ = [](const SoundCall& call) {
      auto i = [&call](std::size_t k) { return static_cast<int>(call.args[k]); };
      auto at = [&call](std::size_t k) { return Where(static_cast<GuestAddr>(call.args[k])); };
      if (call.name == "play_bgm") Hear("PlayBgm(%d, %d, %d, %d)", i(0), i(1), i(2), i(3));
      if (call.name == "end_bgm") Hear("EndBgm(%d, %d)", i(0), i(1));
      if (call.name == "play_se") Hear("PlaySe(%d, %s, %d)", i(0), at(1).c_str(), i(2));
      if (call.name == "play_effect_stream")
        Hear("PlayEffectStream(%d, %s, %d, %d)", i(0), at(1).c_str(), i(2), i(3));
      if (call.name == "stop_effect_streams") Hear("StopEffectStreams(%d)", i(0));
      if (call.name == "play_chara_se")
        Hear("PlayCharaSe(%s voice %d %s, %d)", call.args[0] != 0 ? "present" : "absent", i(1), at(2).c_str(), i(3));
    };
    Reset(field_);
    player_->stepsPerFrame = 9999;
  }
  const float* View() const { return CameraVector(16); }
  const float* Watch() const { return CameraVector(0); }
  static std::vector<float> V(const float* v) { return {v[0], v[1], v[2], v[3]}; }
};

TEST_F(CameraSoundBuiltins, FixedCameraPointsAndCuts) {
  ScriptOrigin() = {10.0f, 20.0f, 30.0f, 1.0f};
  // Ints count as 0.0: the view point is the origin itself. A point takes
  // the controller off, and the cut copies the wanted points to the current.
  Run("Camera.SetViewPos(10, 0, 5);");
  EXPECT_EQ(V(View()), (std::vector<float>{10, 20, 30, 1}));
  EXPECT_EQ(V(CameraVector(64)), (std::vector<float>{10, 20, 30, 1}));
  EXPECT_EQ(Controller(), "none");
  EXPECT_EQ(CameraFloats(48, 12), CameraFloats(0, 12));

  // Eased (cut 1): the wanted points change, the current ones stay.
  const std::vector<float> current = CameraFloats(48, 12);
  Run("Camera.SetPos(1.0, 2.0, 3.0, 0.0, 0.0, 1.0, 1); Camera.SetRotateZ(90, 1); Camera.SetWatchPos(1.0, 2.0);");
  EXPECT_EQ(V(View()), (std::vector<float>{11, 22, 33, 1}));
  EXPECT_EQ(V(Watch()), (std::vector<float>{11, 22, 34, 2}));
  const float* roll = CameraVector(32);
  EXPECT_NEAR(roll[0], -1.0f, 1e-6f);
  EXPECT_NEAR(roll[1], 0.0f, 1e-6f);
  EXPECT_EQ(roll[2], 0.0f);
  EXPECT_EQ(roll[3], 0.0f);
  EXPECT_EQ(CameraFloats(48, 12), current);

  // Without the field's camera nothing happens: a controller pushed again
  // stays, and no point changes.
  Run("Camera.SetNormal(0);");
  const GuestAddr follow = ActiveController();
  const std::vector<float> points = CameraFloats(0, 24);
  Guest_WriteU32(field_ + 224, 0);
  Run("Camera.SetViewPos(1.0, 2.0, 3.0); Camera.SetRotateZ(45); Camera.SetSoloShot(0);");
  EXPECT_EQ(ActiveController(), follow);
  EXPECT_EQ(CameraFloats(0, 24), points);
}

TEST_F(CameraSoundBuiltins, SoloShotFramesACharacterInItsOwnSpace) {
  AddChara(5, 4.0f, 5.0f, 6.0f);
  ScriptOrigin() = {100.0f, 0.0f, 0.0f, 1.0f};  // not added: the points are the character's
  Run("Camera.SetSoloShot(5);");
  EXPECT_EQ(V(View()), (std::vector<float>{4, 5, 6, 1}));
  EXPECT_EQ(V(Watch()), (std::vector<float>{4, 5, 6, 1}));
  EXPECT_EQ(CameraFloats(48, 12), CameraFloats(0, 12));  // cut

  // Turned half round about y: the character's forward is the world's -z.
  float* m = static_cast<float*>(Guest_Ptr(Find(5)->status + 80));
  m[0] = -1.0f;
  m[10] = -1.0f;
  const std::vector<float> current = CameraFloats(48, 12);
  Run("Camera.SetSoloShot(5, L(1.0, 2.0, 3.0), 7, 1); Camera.SetSoloShot(6);");
  EXPECT_EQ(V(View()), (std::vector<float>{3, 7, 3, 1}));
  EXPECT_EQ(V(Watch()), (std::vector<float>{4, 5, 6, 1}));
  EXPECT_EQ(CameraFloats(48, 12), current);  // eased, and no character 6
}

TEST_F(CameraSoundBuiltins, NormalCameraAndEasing) {
  AddChara(5);
  Run("Camera.SetNormal(5);");
  EXPECT_EQ(Controller(), "follows 5, eye 0.0 2.0 -4.0");
  Run("Camera.SetNormal(9);");
  EXPECT_EQ(Controller(), "follows -1, eye 0.0 2.0 -4.0");

  // Each script leaves the easing it asks for current and none pending; a
  // kind out of range changes nothing (nullptr: the easing before).
  struct Case {
    const char* script;
    const char* ease;
  };
  const Case cases[] = {
      {"Camera.SetHokan(4, 1.0);", nullptr},   {"Camera.SetHokan(-1);", nullptr},
      {"Camera.SetHokan(2, 0.5);", "shaky 15"}, {"Camera.SetHokan(3);", "frames 30"},
      {"Camera.SetHokan(1);", "fixed 0.10"},    {"Camera.SetHokan(1, 0.25);", "fixed 0.25"},
      {"Camera.SetHokan(0);", "follow"},
  };
  for (const Case& c : cases) {
    const GuestAddr before = CurrentEase();
    const std::string told = Ease();
    Run(c.script);
    if (c.ease) {
      EXPECT_NE(CurrentEase(), before) << c.script;
      EXPECT_EQ(Ease(), c.ease) << c.script;
    } else {
      EXPECT_EQ(CurrentEase(), before) << c.script;
      EXPECT_EQ(Ease(), told) << c.script;
    }
    EXPECT_EQ(PendingEase(), 0u) << c.script;
  }

  // With the heap full neither a controller nor an easing is made, and
  // nothing is pushed; without a field the manager is handed no controller.
  const GuestAddr follow = ActiveController(), ease = CurrentEase();
  const std::vector<GuestAddr> taken = ExhaustGuestHeap(8);
  Run("Camera.SetNormal(5); Camera.SetHokan(2, 0.5);");
  EXPECT_EQ(ActiveController(), follow);
  EXPECT_EQ(CurrentEase(), ease);
  EXPECT_EQ(PendingEase(), 0u);
  ReleaseGuestHeap(taken);
  player_->field = 0;
  Run("Camera.SetNormal(5);");
  EXPECT_EQ(Controller(), "none");

  Run("Camera.SetFOV(2.5);");
  EXPECT_EQ(Guest_ReadF32(camera::kViewScaleWord), 2.5f);
  Run("Camera.SetFOV(2);");
  EXPECT_EQ(Guest_ReadF32(camera::kViewScaleWord), 1.0f);
}

TEST_F(CameraSoundBuiltins, SoundCallsAndVolumes) {
  // The voice goes with the character's voice type (status +36) and position.
  Guest_WriteI32(AddChara(5, 4.0f, 5.0f, 6.0f).status + 36, 7);
  ScriptOrigin() = {10.0f, 0.0f, 0.0f, 1.0f};
  Run("Sound.PlayBGM(3); Sound.PlayBGM(4, 50, 0, 60); Sound.PlayBGM(5, 2147483647); Sound.StopBGM(-1, 30);"
      "Sound.PlaySE(7, 50); Sound.PlaySE(7, 100, 3); Sound.PlaySE(7, 100, L(1.0, 2.0, 3.0));"
      "Sound.PlayStreamSE(9); Sound.PlayStreamSE(9, -100, L(1.0, 2.0, 3.0), 1); Sound.StopStreamSE(15);"
      "Sound.PlayVoiceSE(5, 2); Sound.PlayVoiceSE(6, 2);");
  EXPECT_EQ(heard, (Lines{"PlayBgm(3, 1, 0, 16383)", "PlayBgm(4, 0, 60, 8191)", "PlayBgm(5, 1, 0, 2147483647)",
                          "EndBgm(-1, 30)", "PlaySe(7, unplaced, 8191)", "PlaySe(7, unplaced, 16383)",
                          "PlaySe(7, at 11.0 2.0 3.0 1.0, 16383)", "PlayEffectStream(9, unplaced, 16383, 0)",
                          "PlayEffectStream(9, at 11.0 2.0 3.0 1.0, -16383, 1)", "StopEffectStreams(15)",
                          "PlayCharaSe(present voice 7 at 4.0 5.0 6.0 1.0, 2)"}));

  // The sound-effect level in use: the options' level times the percentage.
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  Guest_WriteI32(options, 7);
  Guest_WriteU32(kGuestOptionsWord, options);
  Run("Sound.VolumeAllSE(50);");
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 3);
  Run("Sound.VolumeAllSE();");
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 7);
  Guest_WriteU32(kGuestOptionsWord, 0);
  Run("Sound.VolumeAllSE(50);");
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 0);
  Guest_Free(Guest_Ptr(options));
}

TEST_F(CameraSoundBuiltins, MusicVolumeOfAPlayingStream) {
  // Two streams with id 4: an effect on channel 1, then music on channel 2.
  const GuestAddr entries = Guest_Addr(Guest_Alloc(24));
  const StreamEntry list[2] = {{4, 1, 2}, {4, 2, 0}};
  std::memcpy(Guest_Ptr(entries), list, sizeof list);
  Guest_WriteU32(kSoundStreamList + 4, 2);
  Guest_WriteU32(kSoundStreamList + 8, entries);
  Guest_WriteI32(kSoundBgmLevel, 10);
  // The mixer plays a steady stream on every channel; a channel's level is
  // what it mixes alone.
  StreamMixer mixer;
  auto level = [](int channel) {
    for (int c = 0; c < kSpu2Streams; ++c) Spu2_TogglePauseStream(c);  // pause them all
    Spu2_TogglePauseStream(channel);
    std::int16_t frame[2] = {};
    Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(frame), 4);
    Spu2_TogglePauseStream(channel);
    for (int c = 0; c < kSpu2Streams; ++c) Spu2_TogglePauseStream(c);
    return std::pair{frame[0], frame[1]};
  };
  // The level a channel has at volume v (both sides).
  auto at = [&level](int channel, std::int32_t v) {
    Spu2_SetStreamVolume(channel, v, v);
    return level(channel);
  };
  constexpr std::int32_t kBefore = 1234;  // each case starts from this volume
  struct Case {
    const char* script;
    std::int32_t volume;  // channel 2's afterwards
  };
  const Case cases[] = {
      {"Sound.VolumeBGM(4, 100);", 16383},
      {"Sound.VolumeBGM(4, 50);", 8191},
      {"Sound.VolumeBGM(4, -1);", 0},  // silent, not near full
      {"Sound.VolumeBGM(4, 200000);", 16383},
      {"Sound.VolumeBGM(2, 100);", kBefore},  // an id that is not playing
  };
  const auto effect_level = at(1, kBefore);
  for (const Case& c : cases) {
    const auto want = at(2, c.volume);
    Spu2_SetStreamVolume(2, kBefore, kBefore);
    Run(c.script);
    EXPECT_EQ(level(2), want) << c.script;
    EXPECT_EQ(level(1), effect_level) << c.script;  // the effect's channel keeps its volume
  }
  // A count beyond guest memory is read only as far as the entries lie in it.
  Guest_WriteU32(kSoundStreamList + 4, 0xffffffffu);
  const auto before = at(2, kBefore);
  Run("Sound.VolumeBGM(9, 100);");
  EXPECT_EQ(level(2), before);
  Guest_Free(Guest_Ptr(entries));
}

}  // namespace
