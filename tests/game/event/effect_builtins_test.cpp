// The Effect built-ins over a fake field with characters: the telops' timing,
// skipping and caption block, the voiced telop, screen effects, lights,
// effects and environment sounds, character effects and the credits roll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/archive.h"
#include "game/event/builtins_ui.h"
#include "game/chara/chara_list.h"
#include "game/event/event_state.h"
#include "game/flow/end_roll.h"
#include "game/flow/render_effect.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "native/light.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/credits_file.h"
#include "support/effect_image.h"
#include "support/event_charas.h"
#include "support/event_ui.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/pad_script.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using Lines = std::vector<std::string>;

constexpr std::uint16_t kCross = 0x40;

class EffectBuiltins : public FakeCharasTest {
 protected:
  void SetUp() override {
    FakeCharasTest::SetUp();
    SyntheticImage_WriteFrameRate(30);
    options_ = Guest_Addr(Guest_Alloc(256));
    for (GuestAddr i = 0; i < 256; i += 4) Guest_WriteU32(options_ + i, 0);
    Guest_WriteI32(options_ + 32, 1);
    Guest_WriteU32(kGuestOptionsWord, options_);
    // A real, empty effect manager, the frame's and the scripts' own.
    Effects_ResetForTest();
    EffectImage_WriteVtables();
    manager_word_ = MakeEffectManager();
    Guest_WriteU32(kGuestEffectManagerWord, manager_word_);
    Reset(field_);
    player_->stepsPerFrame = 9999;  // a script's set-up runs in its first frame
    ui_ = &RecordUiCalls();
    sound_heard_ = &HearUiSound;
  }
  void TearDown() override {
    before_frame_ = nullptr;
    {
      CaptureOutput quiet;  // classes no case registers are missing
      Effects_Clear(manager_word_);
    }
    Guest_WriteU32(kGuestEffectManagerWord, 0);
    Guest_WriteU32(effects::kManagerWord, 0);
    Effects_ResetForTest();
    Guest_WriteU32(kGuestOptionsWord, 0);
    Guest_Free(Guest_Ptr(options_));
    FakeCharasTest::TearDown();
  }
  // Runs `source` with Cross newly pressed in frame `press` only (-1 never);
  // `drawn` gets for each frame the text of the caption drawn ("" none).
  int Frames(const std::string& source, std::vector<std::string>* drawn = nullptr, int press = -1) {
    before_frame_ = [this, press, drawn](int n) {
      SetPad0(n == press ? kCross : 0);
      if (n > 0 && drawn) drawn->push_back(TakeCaption());
    };
    int ran = 0;
    Run(source, 1000, &ran);
    if (drawn) drawn->push_back(TakeCaption());
    before_frame_ = nullptr;
    return ran;
  }
  // The caption asked for since the last look: its text, "" when none. The
  // screen effects are forgotten after each look.
  static std::string TakeCaption() {
    const auto& captions = RenderEffect_Host().captions;
    std::string text;
    if (!captions.empty())
      for (char16_t c : captions.back().text)
        if (c != 0) text += static_cast<char>(c);
    RenderEffect_Forget();
    return text;
  }
  GuestAddr Block() const { return Event_Block(EventBlock::kCaption); }
  qel::Ref Effect() const { return Object("Effect"); }

  GuestAddr options_ = 0, manager_word_ = 0;
  UiCallLog* ui_ = nullptr;
};

// "A" for `a` frames, a frame without, "B" for `b` frames, a frame without.
std::vector<std::string> Shown(int a, int b) {
  std::vector<std::string> v(static_cast<std::size_t>(a), "A");
  v.emplace_back();
  v.insert(v.end(), static_cast<std::size_t>(b), "B");
  v.emplace_back();
  v.emplace_back();  // the poll that ends it
  return v;
}

TEST_F(EffectBuiltins, TelopShowsEachCaptionForItsTimeWithOrWithoutTheSwitch) {
  std::vector<std::string> drawn;
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 2.0, \"B\", 1.5);", &drawn), 107);
  EXPECT_EQ(drawn, Shown(60, 45));
  // An Int time shows its caption for no frame.
  drawn.clear();
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 3, \"B\", 1.5);", &drawn), 47);
  EXPECT_EQ(drawn, Shown(0, 45));
  // Switched off: the same time, nothing drawn.
  Guest_WriteI32(options_ + 32, 0);
  drawn.clear();
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 2.0, \"B\", 1.5);", &drawn), 107);
  EXPECT_EQ(drawn, std::vector<std::string>(108));
  // No pair, or an incomplete one: ends at its first poll.
  EXPECT_EQ(Frames("Effect.Telop(\"A\");"), 0);
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 1.0, \"B\");", &drawn), 31);
}

TEST_F(EffectBuiltins, TelopCaptionBlockLayout) {
  Frames("Effect.Telop(\"A long caption\", 0.1);");
  const GuestAddr b = Block();
  EXPECT_EQ(Guest_ReadI16(b + 0), static_cast<std::int16_t>(hal::gs::Gs_ScreenX(320, -1)));
  EXPECT_EQ(Guest_ReadI16(b + 2), static_cast<std::int16_t>(hal::gs::Gs_ScreenY(-1312, 1)));
  EXPECT_EQ(Guest_ReadU32(b + 4), 0x00fffff0u);
  EXPECT_EQ(Guest_ReadU32(b + 8), 0x8080b0a0u);
  EXPECT_EQ(Guest_ReadU32(b + 12), 0u);
  EXPECT_EQ(Guest_ReadU32(b + 16), b + 32);
  EXPECT_EQ(Guest_ReadU32(b + 20), 0u);
  EXPECT_EQ(Guest_ReadU32(b + 32), b + 48);
  EXPECT_EQ(GuestText8(b + 48), "A long caption");
}

TEST_F(EffectBuiltins, CrossCutsATelopAndLaterTelopsEndAtOnce) {
  std::vector<std::string> drawn;
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 2.0, \"B\", 1.5);", &drawn, 4), 5);
  EXPECT_EQ(drawn, (std::vector<std::string>{"A", "A", "A", "A", "", ""}));
  EXPECT_TRUE(WaitSkipped());
  EXPECT_EQ(ui_->calls, (Lines{"Sound_StopSoundStreams()", "Sound_PlaySe(7, 0, 16383)"}));
  EXPECT_EQ(Frames("Effect.Telop(\"A\", 2.0);"), 0);
  // The voiced telop clears the flag; a telop after it runs again.
  player_->stepsPerFrame = 9999;
  EXPECT_EQ(Frames("Effect.TelopVoice([-1, 0.0, \"\", \"\"], -1); Effect.Telop(\"A\", 1.0);"), 61);
}

TEST_F(EffectBuiltins, TelopVoiceWaitsPlaysSpeaksAndCaptions) {
  FakeChara& c = AddChara(5);
  const GuestAddr status = c.status;
  GiveFace(5);
  std::vector<std::string> drawn;
  // Voice -1: nothing played, (1 + seconds) x rate frames, the caption each.
  EXPECT_EQ(Frames("Effect.TelopVoice([-1, 2.0, \"Said\", \"sed\"], 5);", &drawn), 90);
  EXPECT_EQ(drawn, [] {
    std::vector<std::string> v(90, "Said");
    v.emplace_back();
    return v;
  }());
  EXPECT_TRUE(ui_->calls.empty());
  EXPECT_EQ(Speech(5), "sed");
  const GuestAddr b = Block();
  EXPECT_EQ(Guest_ReadI16(b + 0), static_cast<std::int16_t>(hal::gs::Gs_ScreenX(0, 0)));
  EXPECT_EQ(Guest_ReadI16(b + 2), static_cast<std::int16_t>(hal::gs::Gs_ScreenY(-864, 1)));
  EXPECT_EQ(Guest_ReadU32(b + 8), 0xfff0f0f0u);
  EXPECT_EQ(Guest_ReadU32(b + 12), 1u);

  struct Case {
    const char* script;
    int frames;
    const char* spoken;  // what the face was given to speak ("" nothing)
    Lines calls;
  };
  const std::string pos = Hex(status + 128);
  const Case cases[] = {
      {"Effect.TelopVoice([3, 1.0, \"\", \"x\"], 5, 50);", 60, "x", {"Sound_PlaySoundStream(4, " + pos + ", 8191)"}},
      {"Effect.TelopVoice([3, 1, 7, 8], 5);", 30, "", {"Sound_PlaySoundStream(4, " + pos + ", 16383)"}},
      {"Effect.TelopVoice([0, 0.5, \"\", \"x\"], -1);", 45, "", {"Sound_PlaySoundStream(1, 0, 16383)"}},
      {"Effect.TelopVoice([\"v\", 0.5, \"\", \"x\"], 5);", 45, "x", {}},
      {"Effect.TelopVoice([1, 2.0, \"c\"], 5);", 0, "", {}},
      {"Effect.TelopVoice(\"line\", 5);", 0, "", {}},
      {"Effect.TelopVoice([1, 2.0, \"c\", \"x\"]);", 0, "", {}},  // fewer than two arguments
  };
  for (const Case& k : cases) {
    ui_->calls.clear();
    CharaList_SetSpeech(chara_list_, 5, 0);  // nothing to speak
    EXPECT_EQ(Frames(k.script), k.frames) << k.script;
    EXPECT_EQ(ui_->calls, k.calls) << k.script;
    EXPECT_EQ(Speech(5), k.spoken) << k.script;
  }
  // An inactive speaker is not given the text.
  ui_->calls.clear();
  CharaList_SetSpeech(chara_list_, 5, 0);
  CharaList_SetActive(chara_list_, 5, 0);
  Frames("Effect.TelopVoice([-1, 0.0, \"\", \"x\"], 5);");
  EXPECT_TRUE(ui_->calls.empty());
  EXPECT_EQ(Speech(5), "");
}

TEST_F(EffectBuiltins, TelopVoiceWithoutRoomForTheSpokenTextStillSpeaksAndWaits) {
  AddChara(5);
  GiveFace(5);
  Block();  // the caption block is the process's own, taken before
  EventTextBuffer();
  const std::vector<GuestAddr> held = ExhaustGuestHeap();
  EXPECT_EQ(Frames("Effect.TelopVoice([2, 1.0, \"Cap\", \"spoken\"], 5);"), 60);
  ReleaseGuestHeap(held);
  EXPECT_EQ(Speech(5), "");
  EXPECT_EQ(ui_->Count("Sound_PlaySoundStream(3, "), 1);
}

TEST_F(EffectBuiltins, CaptionsAreCutToWhatTheBlockHolds) {
  const std::string longer(3000, 'w');
  Frames("Effect.TelopVoice([-1, 0.0, \"" + longer + "\", \"\"], -1);");
  EXPECT_EQ(GuestText8(Block() + 48), std::string(2047, 'w'));
  EXPECT_TRUE(WalkGuestHeap().ok) << WalkGuestHeap().error;
}

TEST_F(EffectBuiltins, ScreenEffectsLightsEffectsAndCredits) {
  // Wipe 0 takes down the loading indicator (its flag and counters) even
  // where the fade itself changes nothing; the word 0x100 below the flag is
  // not the indicator's and keeps its value.
  for (const GuestAddr w : {0x2EE6B4u, 0x2EE6B8u, 0x2EE6BCu, 0x2EE6C0u, 0x2EE5B4u}) Guest_WriteU32(w, 5);
  Run("Effect.Wipe(1, 9);");
  EXPECT_EQ(Guest_ReadU32(0x2EE6B4), 5u);
  EXPECT_EQ(Guest_ReadU32(0x2EE6B8), 5u);
  Run("Effect.Wipe(0, 20);");
  for (const GuestAddr w : {0x2EE6B4u, 0x2EE6B8u, 0x2EE6BCu, 0x2EE6C0u}) EXPECT_EQ(Guest_ReadU32(w), 0u) << w;
  EXPECT_EQ(Guest_ReadU32(0x2EE5B4), 5u);
  // The fade each script asks for: its mode (0 in, 1 out, 2 hold covered,
  // 3 hold clear) and frames. The fade ignores a request for the mode it is
  // in, so each case starts from a mode its request changes.
  struct FadeCase {
    const char* script;
    std::uint32_t from;
    std::uint8_t mode;
    std::int32_t frames;
  };
  const FadeCase fades[] = {
      {"Effect.Fade(0);", 0, 2, 15}, {"Effect.Fade(1, 30);", 0, 3, 30}, {"Effect.Fade(2);", 1, 0, 15},
      {"Effect.Fade(3);", 0, 1, 15}, {"Effect.Fade(5);", 0, 3, 15},     {"Effect.Fade(-2);", 1, 0, 15},
  };
  for (const FadeCase& c : fades) {
    RenderEffect_Forget();
    RenderEffect_Request(manager_word_, 11, c.from, 99);
    Run(c.script);
    const FadeState& fade = RenderEffect_Host().fade;
    EXPECT_EQ(fade.covering, 1) << c.script;
    EXPECT_EQ(fade.mode, c.mode) << c.script;
    EXPECT_EQ(fade.frames_total, c.frames) << c.script;
  }
  Run("Effect.Monotone(3); Effect.Cinesco(1);");
  EXPECT_EQ(RenderEffect_Host().filter_kind, 3);
  EXPECT_TRUE(RenderEffect_Host().letterbox_on);

  // The sun: its direction (an Int counts as 0; made a unit vector) and
  // colour, both at once, then the saved light back.
  const LightRecord saved = *Light_Get();
  auto sun = [] {
    const LightRecord& l = *Light_Get();
    return std::vector<float>{l.direction[0][0], l.direction[0][1], l.direction[0][2],
                              l.colour[0][0],    l.colour[0][1],    l.colour[0][2]};
  };
  Run("Effect.SetLightVector(1.0, 2, 0.5); Effect.SetLightColor(0.25, 0.5, 1.0);");
  const std::vector<float> first = sun();
  EXPECT_NEAR(first[0], 1.0f / std::sqrt(1.25f), 1e-6f);
  EXPECT_EQ(first[1], 0.0f);
  EXPECT_NEAR(first[2], 0.5f / std::sqrt(1.25f), 1e-6f);
  EXPECT_EQ(std::vector<float>(first.begin() + 3, first.end()), (std::vector<float>{0.25f, 0.5f, 1.0f}));
  Run("Effect.SetLight(0.0, -1.0, 0.0, 1.0, 1.0, 1.0);");
  EXPECT_EQ(sun(), (std::vector<float>{0, -1, 0, 1, 1, 1}));
  Run("Effect.ReStoreLight();");
  EXPECT_EQ(std::memcmp(Light_Get(), &saved, sizeof saved), 0);

  // Point lights: a clear takes the temporary ones (flag 1 clear) and keeps
  // the map's; the switch shows or hides the temporary ones.
  const float at[4] = {0, 0, 0, 1}, colour[4] = {1, 1, 1, 1};
  Lights_Add(at, colour, 4, 0);
  Lights_Add(at, colour, 5, 0);
  Run("Effect.PointLightClear();");
  ASSERT_EQ(Lights_List().size(), 1u);
  EXPECT_EQ(Lights_List()[0].flags, 5);
  Lights_Add(at, colour, 4, 0);
  auto shown = [] {
    hal::gs::RenderLight items[4];
    return Lights_Collect(items, 4);
  };
  for (const auto& [script, lights] : {std::pair{"Effect.PointLightEnable();", 2},
                                       std::pair{"Effect.PointLightEnable(0);", 1},
                                       std::pair{"Effect.PointLightEnable(7);", 2}}) {
    Run(script);
    EXPECT_EQ(shown(), lights) << script;
  }

  // The credits roll of a file in the archive: the script's speed where the
  // file gives none, the script's end time or else the file's; a name that
  // is no text starts nothing.
  CreditsFile credits;
  credits.end_time = 600;
  credits.lines = {{16, u"Staff"}};
  ArchiveWriter w;
  const std::vector<std::uint8_t> bytes = credits.Build();
  w.Add(Archive_MakeKey("staff"), std::string(bytes.begin(), bytes.end()));
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  const EndRollState& roll = EndRoll_State();
  Run("Effect.EndRoll(\"staff\", 2.0, 900);");
  EXPECT_TRUE(roll.active);
  EXPECT_EQ(roll.speed, 2.0f);
  EXPECT_EQ(roll.end_time, 900);
  Run("Effect.EndRoll(\"staff\");");
  EXPECT_EQ(roll.speed, 1.0f);
  EXPECT_EQ(roll.end_time, 600);
  const GuestAddr block = roll.block;
  Run("Effect.EndRoll(5);");
  EXPECT_EQ(roll.block, block);
  Run("Effect.DeleteEndRoll();");
  EXPECT_FALSE(roll.active);

  // The map's effects (kinds 1, 22 and 28) go with either release; a
  // character effect ends by its kind, the first of it; an ambient sound by
  // its number.
  auto add = [this](std::int32_t kind) {
    const GuestAddr e = Effect_New(32, kind, effects::kBaseVtable);
    Effects_Append(manager_word_, e);
    return e;
  };
  auto kinds = [this] {
    std::vector<std::int32_t> out;
    for (GuestAddr e : LiveEffects(manager_word_)) out.push_back(Guest_ReadI32(e + effects::kKind));
    return out;
  };
  add(1);
  add(22);
  add(5);
  Run("Effect.ReleaseMapEffect();");
  EXPECT_EQ(kinds(), std::vector<std::int32_t>{5});
  add(28);
  Run("Effect.DeleteEffect();");
  EXPECT_EQ(kinds(), std::vector<std::int32_t>{5});
  add(23);
  add(23);
  Run("Effect.DeleteCharEffect(23); Effect.DeleteCharEffect(4);");
  EXPECT_EQ(kinds(), (std::vector<std::int32_t>{5, 0, 23}));
  Run("Effect.ReleaseMapEffect(); Effect.AddEnvSound(12, 90); Effect.AddEnvSound(13, 90);"
      "Effect.DelEnvSound(1); Effect.DelEnvSound(7);");
  EXPECT_EQ(kinds(), (std::vector<std::int32_t>{5, 0, 23, 28, 0}));
}

TEST_F(EffectBuiltins, EnvironmentSoundsAreNumberedAndTheirVolumeSaturates) {
  EXPECT_EQ(IntOf(Call(Effect(), "AddEnvSound", {I(12), I(90)})), 0);
  EXPECT_EQ(IntOf(Call(Effect(), "AddEnvSound", {I(13), I(40), F(0.5f)})), 1);
  EXPECT_EQ(IntOf(Call(Effect(), "AddEnvSound", {I(14), I(40), F(1.0e12f)})), 2);
  EXPECT_EQ(IntOf(Call(Effect(), "AddEnvSound", {I(14), I(40), I(3)})), 3);
  // Each holds its sound, volume and period.
  std::vector<std::vector<std::int32_t>> sounds;
  for (GuestAddr e : LiveEffects(manager_word_, effects::kEnvSoundVtable))
    sounds.push_back({Guest_ReadI32(e + 0x14), Guest_ReadI32(e + 0x18), Guest_ReadI32(e + 0x10)});
  EXPECT_EQ(sounds, (std::vector<std::vector<std::int32_t>>{
                        {12, 8191, 90}, {13, 4095, 40}, {14, 2147483647, 40}, {14, 8191, 40}}));
}

TEST_F(EffectBuiltins, CharacterEffectsAtTheFirstBone) {
  SyntheticImage_WriteCharEffectBlocks({9, 9, 9, 9}, {1.0f, 2.0f, 3.0f, 1.0f});
  FakeChara& c = AddChara(5);
  GiveBones(c, 2);
  const GuestAddr status = c.status;
  // The first bone: x doubled, y and z swapped, placed at (4, 5, 6).
  const GuestAddr m = Guest_ReadU32(c.bones + 4);
  const float rows[16] = {2, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 4, 5, 6, 1};
  for (GuestAddr i = 0; i < 16; ++i) Guest_WriteF32(m + 4 * i, rows[i]);
  // The stage's grid: ground at 1.5 under the bone.
  GuestGrid raised = LoadGuestGrid(MapAttrBuilder(10, 10).Record({.id = 0, .height = 1.5f}).Fill(0).Build());
  Guest_WriteU32(stage_ + stage::kOwnCell, raised.holder);
  Guest_WriteI32(options_ + 0xc, 1);  // blood shown: pools and sprays in full

  Run("Effect.AddCharEffect(22, 5);");
  Guest_WriteU32(field_ + 228, 0);  // no stage: the bone's height
  Run("Effect.AddCharEffect(22, 5);");
  Guest_WriteU32(field_ + 228, stage_);
  const GuestAddr no_grid = Guest_Addr(Guest_Alloc(4));  // a grid holder holding none: the default ground
  Guest_WriteU32(no_grid, 0);
  Guest_WriteU32(stage_ + stage::kOwnCell, no_grid);
  Run("Effect.AddCharEffect(22, 5);");
  Guest_WriteU32(stage_ + stage::kOwnCell, 0);  // the stage has no map
  Run("Effect.AddCharEffect(22, 5);");
  Guest_WriteU32(stage_ + stage::kOwnCell, ground_.holder);
  Guest_Free(Guest_Ptr(no_grid));
  raised.Free();
  Run("Effect.AddCharEffect(23, 5); Effect.AddCharEffect(23, 6); Effect.AddCharEffect(22);");
  // The pools lie at the point with the image's parameters as their normal.
  using Floats = std::vector<float>;
  auto vec = [](GuestAddr a) { return Floats{Guest_ReadF32(a), Guest_ReadF32(a + 4), Guest_ReadF32(a + 8), Guest_ReadF32(a + 12)}; };
  std::vector<Floats> pools;
  for (GuestAddr e : LiveEffects(manager_word_, effects::kPoolVtable)) {
    Floats at = vec(e + 0x10);
    at.pop_back();
    pools.push_back(at);
    EXPECT_EQ(vec(e + 0x20), (Floats{9, 9, 9, 9}));
  }
  ASSERT_EQ(pools.size(), 4u);
  EXPECT_EQ(pools[0][0], 4.0f);
  EXPECT_FLOAT_EQ(pools[0][1], 1.53f);
  EXPECT_EQ(pools[0][2], 6.0f);
  for (std::size_t i : {1, 3}) EXPECT_EQ(pools[i], (Floats{4, 5, 6})) << i;
  EXPECT_EQ(pools[2][0], 4.0f);
  EXPECT_FLOAT_EQ(pools[2][1], 0.03f);  // the default ground lies at 0
  EXPECT_EQ(pools[2][2], 6.0f);
  // One spray, of character 5, thrown along (6, 8, 8): a fifth of the unit
  // vector, lifted a little.
  const std::vector<GuestAddr> sprays = LiveEffects(manager_word_, effects::kSprayVtable);
  ASSERT_EQ(sprays.size(), 1u);
  EXPECT_EQ(Guest_ReadU32(sprays[0] + 0x30), status);
  const float len = std::sqrt(164.0f);
  const Floats v = vec(sprays[0] + 0x20);
  EXPECT_FLOAT_EQ(v[0], 0.2f * 6 / len);
  EXPECT_FLOAT_EQ(v[1], 0.2f * 8 / len + 0.043555558f);
  EXPECT_FLOAT_EQ(v[2], 0.2f * 8 / len);
  EXPECT_EQ(v[3], 1.0f);
  EXPECT_TRUE(ui_->calls.empty());

  // Other kinds say so once for the whole process.
  const std::size_t live = LiveEffects(manager_word_).size();
  EXPECT_EQ(Run("Effect.AddCharEffect(7, 5);"), "[event] AddCharEffect(7): not decompiled\n");
  EXPECT_EQ(Run("Effect.AddCharEffect(7, 5); Effect.AddCharEffect(9, 5);"), "");
  EXPECT_TRUE(ui_->calls.empty());
  EXPECT_EQ(LiveEffects(manager_word_).size(), live);
}

}  // namespace
