// The UI built-ins over a fake field with characters: speech records,
// choices, HUD calls, pad vibration, the shop and menu waits, and the wait a
// press cuts short, driven frame by frame with scripted presses.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/event/event_state.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/shop.h"
#include "game/ui/talk.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "qel/value.h"
#include "support/capture.h"
#include "support/event_charas.h"
#include "support/event_ui.h"
#include "support/guest_text.h"
#include "support/pad_script.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using Lines = std::vector<std::string>;

constexpr std::uint16_t kTriangle = 0x10, kCircle = 0x20, kCross = 0x40;

class UiBuiltins : public FakeCharasTest {
 protected:
  void SetUp() override {
    FakeCharasTest::SetUp();
    SyntheticImage_WriteFrameRate(30);
    Reset(field_);
    player_->stepsPerFrame = 9999;  // a script's set-up runs in its first frame
    ui_ = &RecordUiCalls();
    sound_heard_ = &HearUiSound;
  }
  void TearDown() override {
    before_frame_ = nullptr;
    FakeCharasTest::TearDown();
  }
  qel::Ref UI() const { return Object("UI"); }
  // Runs `source` with `buttons` newly pressed in frame `press` only (-1
  // never); returns the frames after which the script still waited.
  int Frames(const std::string& source, int limit, int press = -1, std::uint16_t buttons = 0) {
    before_frame_ = [press, buttons](int n) { SetPad0(n == press ? buttons : 0); };
    int ran = 0;
    Run(source, limit, &ran);
    before_frame_ = nullptr;
    EventVm->threads.clear();
    return ran;
  }
  UiCallLog* ui_ = nullptr;
};

TEST_F(UiBuiltins, WaitEndsOnTimeOrOnAPressOfTheMask) {
  struct Case {
    const char* script;
    std::int32_t field_state;
    int press;
    std::uint16_t buttons;
    int frames;
  };
  const Case cases[] = {
      {"UI.Wait(2.0);", 0, -1, 0, 60},               // ends on its 61st poll
      {"UI.Wait(2.0);", 0, 9, kCircle, 9},           // the 10th poll sees Circle
      {"UI.Wait(2.0);", 0, 0, kCross, 0},
      {"UI.Wait(-1.0);", 0, -1, 0, 60000},           // untimed: only a press ends it
      {"UI.Wait(-1.0);", 0, 2500, kCross, 2500},
      {"UI.Wait(2.0);", 0, 5, kTriangle, 60},        // Triangle counts only in state 1
      {"UI.Wait(2.0);", 1, 5, kTriangle, 5},
      {"UI.Wait(2.0);", 1, 5, 0x0f, 60},             // no button of the mask
      {"UI.Wait(-2.0);", 0, -1, 0, 0},               // a negative time ends at once
      {"UI.Wait(2);", 0, -1, 0, 54000},              // not a Float: a minute of seconds
      {"UI.Wait();", 0, -1, 0, 54000},
  };
  for (const Case& c : cases) {
    Guest_WriteI32(field_ + 8, c.field_state);
    ui_->calls.clear();
    player_->stepsPerFrame = 9999;
    EXPECT_EQ(Frames(c.script, 60000, c.press, c.buttons), c.frames) << c.script << " " << c.press;
    EXPECT_EQ(player_->stepsPerFrame, 10) << c.script;
    const bool skipped = c.frames < 60000 && c.press == c.frames;
    EXPECT_EQ(WaitSkipped(), skipped) << c.script << " " << c.press;
    const Lines sounds = {"Sound_StopSoundStreams()", "Sound_PlaySe(7, 0, 16383)"};
    EXPECT_EQ(ui_->calls, skipped ? sounds : Lines{}) << c.script;
  }
}

TEST_F(UiBuiltins, WaitClearsASkipWhenItStartsAndEndsAtOnceWhileSet) {
  // The second starts in the frame after the first ended.
  EXPECT_EQ(Frames("UI.Wait(1.0); UI.Wait(1.0);", 200, 3, kCross), 34);
  EXPECT_FALSE(WaitSkipped());
  // Set from outside (a telop skipped in another thread) while it waits.
  before_frame_ = [](int n) {
    if (n == 10) WaitSkipped() = true;
  };
  int ran = 0;
  Run("UI.Wait(-1.0);", 100, &ran);
  EXPECT_EQ(ran, 10);
}

TEST_F(UiBuiltins, SpeechRecordsNeedTheTextAndBothCharacters) {
  const GuestAddr a = AddChara(5).status;
  const GuestAddr b = AddChara(6).status;
  Run("UI.SetSerif(\"Hello\", 5, 6);"
      "UI.SetSerif(\"Bye\", 5, 6, 90, 2);"
      "UI.SetSerif2(\"Two\", 6, 5);"
      "UI.SetSerif2(\"Two\", 6, 5, 30, 1, 400, 500);"
      "UI.SetTalkSelect(3, \"Which?\", 5, 6);"
      "UI.SetTalkSelect(2, \"Which?\", 5, 6, 60, 1, 7, 8);"
      "UI.SetTalkSelect(2, \"Which?\", 5, 6, 60, 1, 7);"
      // Nothing without a String, a speaker or a listener, or enough arguments.
      "UI.SetSerif(3, 5, 6); UI.SetSerif(\"x\", 5, 9); UI.SetSerif(\"x\", 9, 6); UI.SetSerif(\"x\", 5);"
      "UI.SetSerif2(3, 5, 6); UI.SetTalkSelect(2, 3, 5, 6); UI.SetTalkSelect(2, \"x\", 5, 9);");
  const std::string A = Hex(a), B = Hex(b);
  // A new choice ends the one before; the second choice alone is placed.
  EXPECT_EQ(TalkLines(talk_), (Lines{
                                  "serif(" + A + ", " + B + ", \"Hello\", shape 0, frames -1)",
                                  "serif(" + A + ", " + B + ", \"Bye\", shape 2, frames 90)",
                                  "serif2(" + B + ", " + A + ", \"Two\", shape 0, frames -1, at 0 0)",
                                  "serif2(" + B + ", " + A + ", \"Two\", shape 1, frames 30, at 400 500)",
                                  "select 3(" + A + ", " + B + ", \"Which?\", shape 0, frames -1, at default) finished",
                                  "select 2(" + A + ", " + B + ", \"Which?\", shape 1, frames 60, at 7 8) finished",
                                  "select 2(" + A + ", " + B + ", \"Which?\", shape 1, frames 60, at default)",
                              }));
  // Each balloon and each choice is heard as it opens.
  const std::string balloon = "Sound_PlaySe(0, 0, 16383)", choice = "Sound_PlaySe(1, 0, 16383)";
  EXPECT_EQ(ui_->calls, (Lines{balloon, balloon, balloon, balloon, choice, choice, choice}));
}

TEST_F(UiBuiltins, ChoiceAnswersAndEnding) {
  const std::string A = Hex(AddChara(5).status), B = Hex(AddChara(6).status);
  Run("UI.SetTalkSelect(2, \"Which?\", 5, 6);");
  EXPECT_EQ(IntOf(Call(UI(), "GetTalkSelectID", {})), 0);
  Guest_WriteI32(talk_ + talk::kAnswer, 2);
  EXPECT_EQ(IntOf(Call(UI(), "GetTalkSelectID", {})), 1);
  // Not chosen while the manager holds the choice's line.
  EXPECT_EQ(IntOf(Call(UI(), "IsTalkSelected", {})), 0);
  const std::int32_t line = Guest_ReadI32(talk_ + talk::kSelectLine);
  Guest_WriteI32(talk_ + talk::kSelectLine, 0);  // a line it no longer holds
  EXPECT_EQ(IntOf(Call(UI(), "IsTalkSelected", {})), 1);
  Guest_WriteI32(talk_ + talk::kSelectLine, line);
  // DeleteSelect ends the choice; DeleteSerif ends every line and the talk camera.
  Run("UI.SetSerif(\"Hi\", 5, 6); UI.DeleteSelect();");
  const std::string choice = "select 2(" + A + ", " + B + ", \"Which?\", shape 0, frames -1, at default)";
  const std::string serif = "serif(" + A + ", " + B + ", \"Hi\", shape 0, frames -1)";
  EXPECT_EQ(TalkLines(talk_), (Lines{choice + " finished", serif}));
  Guest_WriteI32(talk_ + talk::kCameraOn, 1);
  Run("UI.DeleteSerif();");
  EXPECT_EQ(TalkLines(talk_), (Lines{choice + " finished", serif + " finished"}));
  EXPECT_EQ(Guest_ReadI32(talk_ + talk::kCameraOn), 0);

  // Without a field they do nothing and answer nothing.
  player_->field = 0;
  ui_->calls.clear();
  const Lines before = TalkLines(talk_);
  Guest_WriteI32(talk_ + talk::kCameraOn, 1);
  EXPECT_EQ(IntOf(Call(UI(), "GetTalkSelectID", {}, I(77))), 77);
  EXPECT_EQ(IntOf(Call(UI(), "IsTalkSelected", {}, I(77))), 77);
  Run("UI.DeleteSelect(); UI.DeleteSerif(); UI.SetSerif(\"x\", 5, 6);");
  EXPECT_EQ(TalkLines(talk_), before);
  EXPECT_EQ(Guest_ReadI32(talk_ + talk::kCameraOn), 1);
  EXPECT_TRUE(ui_->calls.empty());
}

// The HUD text a script added last: "slot" for the message slot's, "list"
// for one only listed; its text, frames and kind. "" when the script added
// none.
std::string NewHudText(GuestAddr hud, std::int32_t listed_before, GuestAddr slot_before) {
  const GuestAddr slot = Guest_ReadU32(hud + hud::kMessage);
  GuestAddr t = 0;
  const char* where = "list";
  if (slot != 0 && slot != slot_before) {
    t = slot;
    where = "slot";
  } else if (Guest_ReadI32(hud + hud::kList) > listed_before) {
    t = GList_NodeValue(Guest_ReadU32(hud + hud::kList + 4));  // the last node
  }
  if (t == 0) return "";
  return std::string(where) + ": " + qel::Narrow(GuestText(GString_Data(t + hud_text::kString))) + ", " +
         std::to_string(Guest_ReadI32(t + hud_text::kFrames)) + " frames, kind " +
         std::to_string(Guest_ReadI32(t + hud_text::kKind));
}

TEST_F(UiBuiltins, HudMessagesBoardsMoneyAndFriendLife) {
  SyntheticImage_WriteFrameRate(25);
  FakeChara& twin = AddChara(1005);
  Guest_WriteI32(twin.chara + 120, 0);
  const GuestAddr twin_status = twin.status;
  const GuestAddr status = AddChara(5).status;
  CaptureOutput quiet;  // the boards and the purse name sprite sheets no archive holds

  // Timed messages join the HUD's list (seconds at the frame rate, none
  // without a Float, saturated); a negative time stands in the message slot;
  // no text, no message.
  struct Case {
    const char* script;
    const char* added;
  };
  const Case messages[] = {
      {"UI.AddMessage(\"Hi\", 2.0, 4);", "list: Hi, 50 frames, kind 4"},
      {"UI.AddMessage(\"Hi\", -0.5);", "slot: Hi, -1 frames, kind 0"},
      {"UI.AddMessage(\"Hi\", 3);", "list: Hi, 0 frames, kind 0"},
      {"UI.AddMessage(\"Hi\");", "list: Hi, 0 frames, kind 0"},
      {"UI.AddMessage(7, 2.0);", ""},
      {"UI.AddMessage(\"Hi\", 1.0e20);", "list: Hi, 2147483647 frames, kind 0"},
  };
  for (const Case& c : messages) {
    const std::int32_t listed = Guest_ReadI32(hud_ + hud::kList);
    const GuestAddr slot = Guest_ReadU32(hud_ + hud::kMessage);
    Run(c.script);
    EXPECT_EQ(NewHudText(hud_, listed, slot), c.added) << c.script;
  }
  Run("UI.DeleteMessage();");
  EXPECT_EQ(Guest_ReadU32(hud_ + hud::kMessage), 0u);

  // The signboard (its number at +20) and the purse (at 16 times the place).
  Run("UI.ShowKanban(4);");
  const GuestAddr board = Guest_ReadU32(hud_ + hud::kKanban);
  ASSERT_NE(board, 0u);
  EXPECT_EQ(Guest_ReadI32(board + 20), 4);
  Run("UI.HideKanban();");
  EXPECT_EQ(Guest_ReadU32(hud_ + hud::kKanban), 0u);
  Run("UI.Syojikin(1, 10, 20);");
  const GuestAddr purse = Guest_ReadU32(hud_ + hud::kMoney);
  ASSERT_NE(purse, 0u);
  EXPECT_EQ(Guest_ReadI32(purse + 12), 160);
  EXPECT_EQ(Guest_ReadI32(purse + 16), 320);
  Run("UI.Syojikin(0, 10, 20);");
  EXPECT_EQ(Guest_ReadU32(hud_ + hud::kMoney), 0u);
  Run("UI.Syojikin();");
  EXPECT_EQ(Guest_ReadU32(hud_ + hud::kMoney), 0u);

  // The friend's gauge (the enemy gauges' +104) shows the character, or its
  // twin while the twin acts; hidden, or for no character, it shows none.
  auto shown = [this] {
    const GuestAddr gauges = Guest_ReadU32(hud_ + hud::kEnemies);
    return gauges != 0 ? Guest_ReadU32(gauges + 104) : 0u;
  };
  Run("UI.FriendLife(5);");
  EXPECT_EQ(shown(), status);
  Run("UI.HideFriendLife();");
  EXPECT_EQ(shown(), 0u);
  Run("UI.FriendLife(5); UI.FriendLife(9);");
  EXPECT_EQ(shown(), 0u);
  Guest_WriteI32(Find(1005)->chara + 120, 1);  // the twin acts now
  Run("UI.FriendLife(5);");
  EXPECT_EQ(shown(), twin_status);
}

TEST_F(UiBuiltins, MenusOpenThroughTheFieldStateAndWaitForTheAnswer) {
  for (const auto& [name, state, answer] : {std::tuple{"SetWeaponMenu", 3, 88u}, {"SetMyHomeMenu", 4, 100u}}) {
    Guest_WriteI32(field_ + answer, 5);
    before_frame_ = [this, answer = answer](int n) {
      if (n == 1) {
        EXPECT_EQ(Guest_ReadI32(field_ + answer), 0);
      }
      if (n == 20) Guest_WriteI32(field_ + answer, 7);
    };
    int ran = 0;
    EXPECT_EQ(Run(std::string("print(UI.") + name + "());", 100, &ran), "[script] 7\n") << name;
    EXPECT_EQ(ran, 20) << name;
    EXPECT_EQ(Guest_ReadI32(field_ + 8), state) << name;
  }
  before_frame_ = nullptr;
  // Without a field, and the shop without a HUD: at once, no answer.
  Guest_WriteU32(kGuestHudManagerWord, 0);
  EXPECT_EQ(IntOf(Call(UI(), "Shop", {I(1)}, I(77))), 77);
  player_->field = 0;
  EXPECT_EQ(IntOf(Call(UI(), "SetWeaponMenu", {}, I(77))), 77);
  EXPECT_EQ(IntOf(Call(UI(), "SetMyHomeMenu", {}, I(77))), 77);
}

TEST_F(UiBuiltins, PadWaveSendsItsRequestToPortZero) {
  const GuestAddr rec = Pad_RecordAddr(0);
  Run("UI.PadWave();");
  EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibOn), 1);
  EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibStrength), 128);
  EXPECT_EQ(Guest_ReadI16(rec + pad_record::kVibStepLength), 5);
  EXPECT_EQ(Guest_ReadU16(rec + pad_record::kVibPollsLeft), 5);
  for (GuestAddr i = 1; i < 16; ++i) {
    EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibOn + i), 0) << i;
    EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibStrength + i), 0) << i;
  }
  Run("UI.PadWave(0, 200, 3, 9);");
  EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibOn), 0);
  EXPECT_EQ(Guest_ReadU8(rec + pad_record::kVibStrength), 200);
  EXPECT_EQ(Guest_ReadI16(rec + pad_record::kVibStepLength), 3);
  EXPECT_EQ(Guest_ReadU16(rec + pad_record::kVibPollsLeft), 9);
}

// The HUD's real shop, opened by the script and closed by the test in frame
// 5 with the customer's choice (its closing state), as the HUD closes it:
// the shop runs its closing frames, leaves the answer in the HUD and goes.
// A shop taken away before any choice leaves the HUD's answer as it was (0).
TEST_F(UiBuiltins, ShopWaitsWhileOpenAndAnswersWhetherTheCustomerBought) {
  SyntheticImage_WriteVtable(shop::kVtable, {0x22C310, 0x22C280, 0x22B850, 0x22A2D0});
  const GuestAddr customer = AddChara(0).status;
  for (const auto& [answer, result] : {std::pair{0, 0}, {9, 1}, {10, 1}, {8, 0}, {11, 0}}) {
    ui_->calls.clear();
    std::vector<std::int32_t> seen;  // index, listener and keeper of the open shop
    int open_frames = 0;
    before_frame_ = [&, answer = answer](int n) {
      const GuestAddr s = Guest_ReadU32(hud_ + hud::kShop);
      if (s == 0) return;
      ++open_frames;
      if (seen.empty())
        for (GuestAddr at : {shop::kIndex, shop::kListener, shop::kKeeper}) seen.push_back(Guest_ReadI32(s + at));
      if (n != 5) return;
      CaptureOutput quiet;
      if (answer != 0) {
        Guest_WriteI32(s + shop::kState, answer);
        for (int k = 0; k < 100 && Shop_Update(s) != 0; ++k) {
        }
      }
      Shop_Dtor(s, 1);
      Guest_WriteU32(hud_ + hud::kShop, 0);
    };
    int ran = 0;
    const std::string out = Run("print(UI.Shop(4, 0, 7));", 20, &ran);
    before_frame_ = nullptr;
    EXPECT_NE(out.find("[script] " + std::to_string(result) + "\n"), std::string::npos) << answer << out;
    EXPECT_EQ(ran, 5) << answer;  // it waited while the shop was open
    EXPECT_EQ(open_frames, 5) << answer;
    EXPECT_EQ(seen, (std::vector<std::int32_t>{4, static_cast<std::int32_t>(customer), 0})) << answer;
    EXPECT_TRUE(ui_->calls.empty());
  }
}

}  // namespace
