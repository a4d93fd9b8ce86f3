#include "game/flow/game_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flow_fakes.h"
#include "files/message_table.h"
#include "game/chara/item_db.h"
#include "game/flow/display.h"
#include "game/flow/main_loop.h"
#include "game/flow/options_screen.h"
#include "game/flow/records_screen.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/flow/title_screen.h"
#include "game/ui/image_bank.h"
#include "game/ui/prep_screen.h"
#include "game/ui/sprite_group.h"
#include "game/chara/chara_list.h"
#include "game/world/actor_table.h"
#include "native/chara_model.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/capture.h"
#include "support/card_kit.h"
#include "support/chara_kit.h"
#include "support/env.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/model_builders.h"
#include "support/shop_builders.h"
#include "support/recording_font.h"
#include "support/save_builders.h"
#include "support/synthetic_image.h"

namespace {

namespace gsc = game_scene;
using flow_fake::Count;
void Log(const std::string& line) { flow_fake::S().log.push_back(line); }

// The real screen fade's mode as last looked at; a change is logged as
// "fade <mode>" (0 in, 1 out, 2 held black).
std::int32_t g_fade_mode = -1;
void NoteFade() {
  const std::int32_t mode = RenderEffect_Host().fade.mode;
  if (mode != g_fade_mode) Log("fade " + std::to_string(mode));
  g_fade_mode = mode;
}

// Fake sub-screens: each becomes ready after `ready_after` updates, then
// answers its result once (and its "stay" value after that).
struct Fakes {
  std::int32_t ready_after = 2;
  std::int32_t options = 1;
  bool options_loads = true;
  std::int32_t countdown = 0;
};
Fakes& F() {
  static Fakes f;
  return f;
}

// Counts down to ready; true once the object may answer.
bool Loading(GuestAddr ready_word, std::int32_t ready_value) {
  if (Guest_ReadI32(ready_word) == ready_value) return false;
  if (++F().countdown >= F().ready_after) {
    Guest_WriteI32(ready_word, ready_value);
    F().countdown = 0;
  }
  return true;
}
std::int32_t Take(std::int32_t& value, std::int32_t stay) {
  const std::int32_t r = value;
  value = stay;
  return r;
}

// The records' pack: three four-byte sheets and 39 layout values.
std::string RecordsPack() {
  std::vector<std::uint32_t> words = {0, 0, 0, 0, 48, 4, 52, 4, 56, 4, 60, 156};
  const std::string sheets = "AAAABBBBCCCC";
  std::string pack(4 * words.size(), '\0');
  std::memcpy(pack.data(), words.data(), pack.size());
  return pack + sheets + std::string(156, '\0');
}
constexpr std::int32_t kRecordsHint = 282;

// The heap full but for room for the hub itself (the blocks held here).
std::vector<GuestAddr> g_taken;
void LeaveRoomForTheHubOnly() {
  void* room = Guest_Alloc(gsc::kHubSize);
  g_taken = qmr::test::ExhaustGuestHeap();
  Guest_Free(room);
}

// Buttons pressed on the first pad for one read only.
std::uint16_t g_tap = 0;
void Tap(std::uint16_t buttons) { g_tap = buttons; }
constexpr std::uint16_t kStartButton = 0x800, kCross = 0x40, kTriangle = 0x10;
// The fake's own music line, followed by the carried swords.
decltype(SoundCalls::play_bgm) g_logged_bgm = nullptr;

void InstallSubScreens() {
  FlowCalls& c = Flow_Calls();
  c.options_ctor = [](GuestAddr o) {
    Log("options_ctor");
    Guest_WriteI32(o + options_screen::kState, 1);
    return o;
  };
  c.options_load = [](GuestAddr) { return F().options_loads ? 1 : 0; };
  c.options_start = [](GuestAddr) { Log("options_start"); };
  c.options_update = [](GuestAddr o) {
    if (Loading(o + options_screen::kState, 4)) return 1;
    return Take(F().options, 1);
  };
  c.options_draw = [](GuestAddr) { Log("options_draw"); };
  c.options_delete = [](GuestAddr o, std::int16_t) {
    Log("options_delete");
    Host_Free(Guest_Ptr(o));
  };
  flow_fake::Sound().apply_options = [] {
    Log("apply_options offset " + std::to_string(Guest_ReadI32(kGuestUserOffsetApplied)));
  };
}

class GameSceneTest : public qmr::test::CharaTest {
 protected:
  void SetUp() override {
    CharaTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    flow_fake::InstallForScreens();
    flow_fake::RegisterScenes();
    F() = Fakes{};
    InstallSubScreens();
    g_tap = 0;
    // After each piece of music, the swords the game carries at that moment.
    g_logged_bgm = flow_fake::Sound().play_bgm;
    flow_fake::Sound().play_bgm = [](std::int32_t track, std::int32_t loop, std::int32_t fade, std::int32_t volume) {
      g_logged_bgm(track, loop, fade, volume);
      Log("carried " + std::to_string(Guest_ReadI16(Guest_ReadU32(kGuestGameStateWord) + game_state::kCarriedCount)));
    };
    flow_fake::Pads().get_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
      return port == 0 ? static_cast<std::uint16_t>(std::exchange(g_tap, 0) | flow_fake::S().pressed) : 0;
    };
    // The game's files: the hub's preview (look 0, a body of one bone) and
    // its lights; the records' pack of three sheets (each load logged, under
    // the fade as it is), a list of no rank names, an empty image bank and one
    // code text; the records' hint text.
    qmr::test::CharaKitData data;
    data.files.push_back({0, "look", {"", "chara/body.bin", ""}, {"", "", ""}, "", 0});
    const std::vector<std::uint8_t> body = qmr::test::ModelFileBuilder(0).Bone(qmr::test::BoneSpec{}).Build();
    const std::u16string codes(u"\xFEFF" u"Fire\0\0", 7);
    data.sets = {{"chara/body.bin", std::string(body.begin(), body.end())},
                 {"lights.bin", std::string(132, '\0')},
                 {"pack.bin", RecordsPack()},
                 {"ranks.bin", std::string(4, '\0')},
                 {"bank.bin", qmr::test::ImageBankData({})},
                 {"codes.bin", std::string(reinterpret_cast<const char*>(codes.data()), 2 * codes.size())}};
    // The load screen's: the card texts and icon and its layout.
    data.others = {{"mcard/message.dat", qmr::test::CardMessageFile(qmr::test::NumberedCardTexts())},
                   {"mcard/icon1.ico", qmr::test::CardIconFile(1500)},
                   {"ui/load.lay", qmr::test::LoadScreenLayout()}};
    Open(data);
    archive_->NameAsset(prep_screen::kLightAsset, "lights.bin");
    archive_->NameAsset(records_screen::kPackAsset, "pack.bin");
    archive_->NameAsset(records_screen::kRankAsset, "ranks.bin");
    archive_->NameAsset(image_bank::kAsset, "bank.bin");
    archive_->NameAsset(records_screen::kTextAsset, "codes.bin");
    flow_fake::Sprites().load_bytes = [](GuestAddr, const void*, std::uint32_t) {
      NoteFade();
      Log("records sheet");
      return false;
    };
    messages_ = MessageTable_Get()->messages;
    MessageTable_Get()->messages[kRecordsHint] = qmr::test::PutGuestText(0x300000, u"Back");
    Guest_WriteI32(kGuestFrameRate32, 32);
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    CarriedSwords_Clear(state_);
    // A name the scene's fresh new game replaces with the game's default one.
    qmr::test::PutGuestText(state_ + game_state::kName, u"Zed");
    qmr::test::PutGuestText(kGuestDefaultName, u"Hero");
    Pad_GetManager();
    // The load screen's card: an empty card folder of the case's own with
    // the game's lists for the load screen too, the window manager; a loaded
    // game is given no items.
    card_ = std::make_unique<qmr::test::CardSide>();
    qmr::test::WriteLoadScreenLists();
    env_.Unset("QMR_GIVE_ITEMS");
    // What the game keeps for good once made: its layout table (the load
    // screen's layout as id 9) and the status record of the hub's preview
    // (character 0).
    const std::string table = qmr::test::LoadScreenLayoutTable();
    const GuestAddr table_bytes = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(table.size())));
    std::memcpy(Guest_Ptr(table_bytes), table.data(), table.size());
    Guest_WriteU32(kGuestLayoutTableWord, LayoutTable_Build(table_bytes, static_cast<std::uint32_t>(table.size())));
    Guest_Free(Guest_Ptr(table_bytes));
    CharaStatus_Get(ActorTable_Get(), 0);
    before_db_ = qmr::test::WalkGuestHeap();
    flow_fake::InstallItemDb(8);
    before_ = qmr::test::WalkGuestHeap();
    g_fade_mode = RenderEffect_Host().fade.mode;  // fade lines log this case's changes only
    scene_ = Scene_CreateById(22);
    ASSERT_NE(scene_, 0u);
  }
  void TearDown() override {
    if (scene_ != 0) Scene_Delete(scene_);
    EXPECT_TRUE(HeapAsBefore());
    ItemDb_Release();
    card_.reset();
    MessageTable_Get()->messages = messages_;
    flow_fake::Remove();
    CharaModels_ResetForTest();
    CharaTest::TearDown();
  }
  std::int32_t Update() {
    const std::int32_t r = Scene_Call(scene_, scene::kSlotUpdate);
    NoteFade();
    return r;
  }
  std::int32_t I32(GuestAddr o) const { return Guest_ReadI32(scene_ + o); }
  // Updates until state 4 (the sub-screen runs); false if it never comes.
  bool RunUntilInteractive() {
    for (int i = 0; i < 200; ++i) {
      if (I32(gsc::kState) == 4) return true;
      if (Update() == 0) return false;
    }
    return false;
  }
  // Updates until the scene ends; the number of updates, or -1.
  int RunUntilOver() {
    for (int i = 1; i <= 400; ++i)
      if (Update() == 0) return i;
    return -1;
  }
  // The reset buttons (Select, Start, L1, R1) held down, already for two
  // seconds: the next frame that asks resets (once the fade in is over: no
  // reset counts under the fade). Or let go.
  void HoldSoftReset(bool held) {
    for (int i = 0; held && i < 100 && RenderEffect_GetState(0, 11) != 0; ++i) Update();
    flow_fake::S().held = held ? 0x90C : 0;
    Guest_WriteI32(scene_ + scene::kResetCounter, held ? 2 * Guest_ReadI32(kGuestFrameRate) : 0);
  }
  // The scene deleted and a new one made, on the game's database again.
  void NextScene() {
    Scene_Delete(scene_);
    if (ItemDbReleased()) flow_fake::InstallItemDb(8);
    scene_ = Scene_CreateById(22);
  }
  static bool ItemDbReleased() { return Guest_ReadU32(kItemDbWord) == 0; }
  // The heap as the case found it, without the item database once a scene
  // let it go, and once the character models kept for later scenes and the
  // windows the card screens closed are let go too (the manager, never
  // stepped here, still holds those).
  bool HeapAsBefore() const {
    CharaModels_ResetForTest();
    card_->LetWindowsGo();
    return qmr::test::GuestHeapUnchangedSince(ItemDbReleased() ? before_db_ : before_);
  }
  GuestAddr Title() const { return Guest_ReadU32(scene_ + gsc::kTitle); }
  // Puts the running title where its next update answers `answer`: 1 its
  // idle time runs out, 2 Start on the prompt after the intro, else Cross on
  // the main menu's item with that action (an action no item has is given to
  // the first item, as an unknown choice).
  void TitleWillAnswer(std::int32_t answer) {
    namespace ts = title_screen;
    const GuestAddr t = Title();
    ASSERT_NE(t, 0u);
    if (answer == 0) return;
    if (answer == 1) {
      Guest_WriteI16(t + ts::kIdle, 0);
      return;
    }
    Guest_WriteI32(t + ts::kAnim + title_anim::kCounter, title_anim::kIntroFrames);
    if (answer == 2) {
      Guest_WriteI32(t + ts::kPage, 0);
      Tap(kStartButton);
      return;
    }
    const GuestAddr items = Guest_ReadU32(t + ts::kMainItems + 8);
    const std::int32_t count = Guest_ReadI32(t + ts::kMainItems + 4);
    std::int32_t cursor = 0;
    while (cursor < count && Guest_ReadI32(items + title_item::kSize * cursor + title_item::kAction) != answer) ++cursor;
    if (cursor == count) {
      cursor = 0;
      Guest_WriteI32(items + title_item::kAction, answer);
    }
    Guest_WriteI32(t + ts::kPage, 1);
    Guest_WriteI16(t + ts::kMainCursor, static_cast<std::int16_t>(cursor));
    Tap(kCross);
  }
  // The title back on its prompt with the intro from its start.
  bool TitleWasReset() const {
    const GuestAddr t = Title();
    return t != 0 && Guest_ReadI32(t + title_screen::kPage) == 0 &&
           Guest_ReadI32(t + title_screen::kAnim + title_anim::kCounter) < title_anim::kIntroFrames;
  }
  GuestAddr Hub() const { return Guest_ReadU32(scene_ + gsc::kHub); }
  GuestAddr List() const { return Guest_ReadU32(scene_ + gsc::kCharaList); }
  // Runs the hub until its preview has loaded; then its next update answers
  // 1 (Triangle: back to the title) or 2 (Cross on depart).
  void HubWillAnswer(std::int32_t answer) {
    for (int i = 0; i < 60 && CharaList_IsReady(List(), 0) == 0; ++i) ASSERT_EQ(Update(), 1);
    ASSERT_NE(CharaList_IsReady(List(), 0), 0);
    if (answer == 2) Guest_WriteI16(Hub() + prep_screen::kCursor, 5);
    Tap(answer == 1 ? kTriangle : kCross);
  }
  // Times the records' hint was drawn.
  int HintsDrawn() const {
    int n = 0;
    for (const auto& c : font_.calls) n += c.op == "DrawText" && c.text == u"Back" ? 1 : 0;
    return n;
  }
  GuestAddr LoadScreen() const { return Guest_ReadU32(scene_ + gsc::kLoadScreen); }
  std::int32_t LoadPhase() const { return Guest_ReadI32(LoadScreen() + mc::kPhase); }
  // Puts a save on the card: slot 0 played (first word 2, the name "Kay", no
  // sword carried or stored), the last used; the other slots fresh.
  void PutSave() {
    std::vector<std::uint8_t> image = qmr::test::FreshSaveImage();
    std::uint8_t* slot = image.data() + SaveSlot_Offset(0);
    slot[0] = 2;
    const std::u16string name = u"Kay";
    std::memcpy(slot + game_state::kName, name.c_str(), 2 * (name.size() + 1));
    std::int16_t carried = 0, stored = 0;
    std::memcpy(&carried, slot + game_state::kCarriedCount, 2);
    std::memcpy(&stored, slot + game_state::kStoredCount, 2);
    ASSERT_EQ(carried, 0);
    ASSERT_EQ(stored, 0);
    std::memset(image.data() + kSaveHeaderLastSlot, 0, 4);
    qmr::test::ResumSaveImage(image.data());
    ASSERT_EQ(qmr::test::PutCardSave(image.data()), 0);
  }
  // Presses `button` on the load screen for one frame, after a few frames
  // for its list to wait for a button.
  void PressOnLoadScreen(std::uint16_t button) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Update(), 1);
    flow_fake::S().pressed = button;
    const std::int32_t more = Update();
    flow_fake::S().pressed = 0;
    ASSERT_EQ(more, 1);
  }
  GuestAddr state_ = 0, scene_ = 0;
  std::unique_ptr<qmr::test::CardSide> card_;
  qmr::test::ScopedEnv env_;
  qmr::test::GuestHeapReport before_db_{}, before_{};
  qmr::test::RecordingFont font_;
  std::map<std::int32_t, GuestAddr> messages_;
  // The lines the game prints as it loads (the preview's look, its motion
  // set refused, the heap running out); shown when a case fails.
  qmr::test::CaptureOutput quiet_;
};

TEST_F(GameSceneTest, AChangeOfSubScreenPassesTheFixedStates) {
  // Made with a fresh new game (the default name), started with one that
  // keeps the name.
  EXPECT_EQ(qmr::test::GuestText(state_ + game_state::kName), u"Hero");
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kStoredCapacity), 20);
  qmr::test::PutGuestText(state_ + game_state::kName, u"Ann");
  Guest_WriteI16(state_ + game_state::kStoredCapacity, 5);
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  EXPECT_EQ(qmr::test::GuestText(state_ + game_state::kName), u"Ann");
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kStoredCapacity), 20);
  EXPECT_EQ(Guest_ReadI32(state_), 1);
  EXPECT_EQ(Count("bgm 0 1 0 0x3fff"), 1);
  ASSERT_TRUE(RunUntilInteractive());
  Guest_WriteI32(kGuestLoadingFlag, 0);

  TitleWillAnswer(7);  // records
  flow_fake::S().log.clear();
  g_fade_mode = RenderEffect_Host().fade.mode;
  std::vector<std::int32_t> states;
  std::vector<std::int32_t> loading;
  for (int i = 0; i < 60 && !(states.size() > 1 && states.back() == 4); ++i) {
    ASSERT_EQ(Update(), 1);
    states.push_back(I32(gsc::kState));
    loading.push_back(Guest_ReadI32(kGuestLoadingFlag));
  }
  // 5 (chosen), 7 (fade out asked) and 33 frames of waiting, then the switch
  // frame closes and opens (0), 1 while the records load, 2, 3, 4.
  std::vector<std::int32_t> want{5};
  for (int i = 0; i < 34; ++i) want.push_back(7);
  want.insert(want.end(), {0, 1, 1, 2, 3, 4});
  EXPECT_EQ(states, want);
  ASSERT_EQ(loading.size(), want.size());
  EXPECT_EQ(loading[35], 0);  // opened, flag not yet raised
  EXPECT_EQ(loading[36], 1);
  EXPECT_EQ(loading[39], 1);  // state 3 reached; it drops the flag on its frame
  EXPECT_EQ(loading[40], 0);
  EXPECT_EQ(I32(gsc::kCurrent), 4);
  const std::string log = flow_fake::Joined();
  const auto out = log.find("fade 1"), black = log.find("fade 2"), in = log.find("fade 0");
  ASSERT_NE(out, std::string::npos);
  ASSERT_NE(black, std::string::npos);
  ASSERT_NE(in, std::string::npos);
  // The fade out runs into the held black (the scene's own black request
  // finds it there); the records load under it, then the fade in.
  EXPECT_LT(out, black);
  EXPECT_LT(black, log.find("records sheet"));
  EXPECT_LT(log.find("records sheet"), in);
  EXPECT_EQ(Count("bgm 24 1 0 0x3fff"), 1);
}

TEST_F(GameSceneTest, TheLoadingCountersAreZeroedOnlyWhenTheFlagWasDown) {
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  Guest_WriteI32(kGuestLoadingFlag, 1);
  Guest_WriteI32(kGuestLoadingCalls, 9);
  ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingCalls), 9);

  ASSERT_TRUE(RunUntilInteractive());
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingCalls), 0);
  TitleWillAnswer(8);  // options
  Guest_WriteI32(kGuestLoadingCalls, 5);
  while (I32(gsc::kState) != 0) ASSERT_EQ(Update(), 1);
  Guest_WriteI32(kGuestLoadingFlag, 0);
  ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingCalls), 0);
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingFlag), 1);
}

TEST_F(GameSceneTest, TheWaitFollowsTheFrameRate) {
  for (const auto& [rate32, frames] : std::vector<std::pair<std::int32_t, int>>{{32, 33}, {26, 27}}) {
    SCOPED_TRACE(rate32);
    Guest_WriteI32(kGuestFrameRate32, rate32);
    ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
    ASSERT_TRUE(RunUntilInteractive());
    TitleWillAnswer(8);
    ASSERT_EQ(Update(), 1);  // to state 5
    ASSERT_EQ(Update(), 1);  // to state 7
    ASSERT_EQ(I32(gsc::kState), 7);
    int waited = 0;
    while (true) {
      ASSERT_EQ(Update(), 1);
      if (I32(gsc::kState) != 7) break;
      ++waited;
    }
    EXPECT_EQ(waited, frames);
    EXPECT_EQ(I32(gsc::kCurrent), 5);
    NextScene();
  }
}

struct Outcome {
  const char* name;
  std::int32_t title_result;
  std::int32_t state_word;  // GameState +0 at the start
  bool soft_reset;
  std::int32_t next_id;     // -1: the scene goes on
  const char* stop;         // the stop line of GetNextSceneId
  std::int32_t current;     // sub-screen when the scene goes on
};

TEST_F(GameSceneTest, OutcomesOfTheTitle) {
  const Outcome cases[] = {
      {"soft reset", 0, 1, true, 0, nullptr, 0},
      {"idle", 1, 1, false, 29, "sound_stop_streams 0", 0},
      {"start a loaded game", 3, 2, false, 14, "sound_stop_streams 1", 0},
      {"start a new game", 3, 1, false, -1, nullptr, 3},
      {"load", 2, 1, false, -1, nullptr, 1},
      {"unknown", 5, 1, false, -1, nullptr, 2},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.name);
    F() = Fakes{};
    ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
    Guest_WriteI32(state_, c.state_word);
    ASSERT_TRUE(RunUntilInteractive());
    TitleWillAnswer(c.title_result);
    HoldSoftReset(c.soft_reset);
    flow_fake::S().log.clear();
    if (c.next_id >= 0) {
      EXPECT_EQ(RunUntilOver(), 36);  // the choice, state 7, 33 waits, the end
      EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), c.next_id);
      if (c.stop != nullptr) {
        EXPECT_EQ(flow_fake::S().log.back(), c.stop);
      }
      EXPECT_FALSE(ItemDbReleased());
    } else {
      HoldSoftReset(false);
      ASSERT_EQ(Update(), 1);
      ASSERT_TRUE(RunUntilInteractive());
      EXPECT_EQ(I32(gsc::kCurrent), c.current);
      EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 0);
    }
    Scene_Delete(scene_);
    EXPECT_EQ(ItemDbReleased(), c.next_id != 14);
    EXPECT_TRUE(HeapAsBefore());
    flow_fake::S().held = 0;
    if (ItemDbReleased()) flow_fake::InstallItemDb(8);  // the next scene's
    scene_ = Scene_CreateById(22);
  }
}

// A title that could not request its sprite sets answers 1 on those loading
// frames; the front end waits for the load step instead of taking it for the
// idle time-out.
TEST_F(GameSceneTest, TheTitlesAnswerWhileItLoadsIsNotUsed) {
  flow_fake::S().sprites_load = false;
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  ASSERT_TRUE(RunUntilInteractive());
  EXPECT_EQ(I32(gsc::kCurrent), 2);
  EXPECT_EQ(I32(gsc::kAttract), 0);
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 0);
}

TEST_F(GameSceneTest, SoftResetInTheHubEndsTheScene) {
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  ASSERT_TRUE(RunUntilInteractive());
  TitleWillAnswer(3);
  while (I32(gsc::kCurrent) != 3 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Guest_ReadU32(Hub() + prep_screen::kList), List());  // started on the scene's list
  EXPECT_NE(List(), 0u);
  HoldSoftReset(true);
  EXPECT_EQ(RunUntilOver(), 36);
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 0);
}

TEST_F(GameSceneTest, TheHubStartsPlayOrGoesBackToTheTitle) {
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  Guest_WriteI16(state_ + 280, 7);  // the starter sword's id, in the new game
  ASSERT_TRUE(RunUntilInteractive());
  TitleWillAnswer(3);
  Update();
  while (I32(gsc::kCurrent) != 3 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
  HubWillAnswer(1);  // back
  Update();
  while (I32(gsc::kCurrent) != 2 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Hub(), 0u);
  EXPECT_EQ(List(), 0u);
  EXPECT_TRUE(TitleWasReset());
  TitleWillAnswer(3);
  Update();
  while (I32(gsc::kCurrent) != 3 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
  // The starter sword (the game's database's template 7, type 107) was given
  // once; the second opening finds it carried.
  EXPECT_EQ(Guest_ReadI16(state_ + 376), 1);
  EXPECT_EQ(Guest_ReadI32(state_ + game_state::kCarriedSwords + 124), 107);
  HubWillAnswer(2);  // play
  // The choice, a frame the hub waits for its character's swords (there are
  // none to load), state 7, 33 waits, the end.
  EXPECT_EQ(RunUntilOver(), 37);
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 14);
  flow_fake::S().log.clear();
  Scene_Delete(scene_);
  scene_ = 0;
  EXPECT_FALSE(ItemDbReleased());
  // The title's four sets and the hub's layout sheet; the hub and its list
  // go with the rest (the heap is as the case found it).
  EXPECT_EQ(Count("sprites_free"), 5);
}

TEST_F(GameSceneTest, AGameWithASwordGetsNoStarterSword) {
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  Guest_WriteI16(state_ + 280, 7);
  Guest_WriteI16(state_ + 27776, 1);  // one stored sword, in the new game
  ASSERT_TRUE(RunUntilInteractive());
  TitleWillAnswer(3);
  Update();
  while (I32(gsc::kCurrent) != 3 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
  EXPECT_EQ(Guest_ReadI16(state_ + 376), 0);
  EXPECT_EQ(Guest_ReadI32(state_ + game_state::kCarriedSwords + 124), 0);  // no template was copied
}

TEST_F(GameSceneTest, TheLoadScreenResumesOrResetsTheTitle) {
  PutSave();
  for (const std::uint8_t loaded : {std::uint8_t{1}, std::uint8_t{0}}) {
    SCOPED_TRACE(int{loaded});
    F() = Fakes{};
    flow_fake::S().log.clear();
    ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
    ASSERT_TRUE(RunUntilInteractive());
    TitleWillAnswer(2);
    Update();
    while (I32(gsc::kCurrent) != 1) ASSERT_EQ(Update(), 1);
    EXPECT_EQ(Count("sound_stop_streams 0"), 1);
    // The load screen, started once, reads the card and shows its slots
    // (its layout asked for once).
    for (int i = 0; i < 200 && LoadScreen() != 0 && LoadPhase() != 5; ++i) ASSERT_EQ(Update(), 1);
    ASSERT_NE(LoadScreen(), 0u);
    ASSERT_EQ(LoadPhase(), 5);
    EXPECT_EQ(Count("sprites_named ui/load.bpm"), 1);
    flow_fake::S().log.clear();
    Guest_WriteI32(kGuestUserOffsetApplied, 0);
    if (loaded == 1) {
      PressOnLoadScreen(kMcConfirm);  // slot 0
      PressOnLoadScreen(kMcConfirm);  // the menu's first row: load
      PressOnLoadScreen(kMcConfirm);  // yes
    } else {
      PressOnLoadScreen(kMcCancel);  // the player backs out
    }
    while (I32(gsc::kCurrent) != 2 || I32(gsc::kState) != 4) ASSERT_EQ(Update(), 1);
    EXPECT_EQ(I32(gsc::kLoadResult), loaded);
    EXPECT_EQ(I32(gsc::kLoadScreen), 0);
    const std::string log = flow_fake::Joined();
    if (loaded == 1) {
      // The card's game is the running one.
      EXPECT_EQ(qmr::test::GuestText(state_ + game_state::kName), u"Kay");
      // The loaded options apply at the close, before the title resumes
      // (back on its menu, the loaded game without a sword given the first).
      const auto apply = log.find("apply_options");
      ASSERT_NE(apply, std::string::npos);
      EXPECT_LT(apply, log.find("sound_stop_streams 0"));
      EXPECT_LT(log.find("sound_stop_streams 0"), log.find("bgm 0 1 0 0x3fff"));
      EXPECT_NE(log.find("bgm 0 1 0 0x3fff\ncarried 0\n"), std::string::npos);
      EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedCount), 1);
      EXPECT_EQ(Guest_ReadI32(state_ + game_state::kCarriedSwords + 124), 100);
      EXPECT_EQ(Guest_ReadI32(Title() + title_screen::kPage), 1);
      EXPECT_FALSE(TitleWasReset());
    } else {
      EXPECT_TRUE(TitleWasReset());
      EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedCount), 0);
      EXPECT_EQ(Count("bgm 0 1 0 0x3fff"), 0);
    }
    NextScene();
  }
}

TEST_F(GameSceneTest, ASubScreenThatCannotOpenEndsTheScene) {
  struct Case {
    const char* name;
    std::int32_t title_result;
    void (*breaks)();
  };
  const Case cases[] = {
      {"options that cannot load", 8, [] { F().options_loads = false; }},
      // A hub without its character list would never be ready.
      {"no character list", 3, &LeaveRoomForTheHubOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    F() = Fakes{};
    ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
    ASSERT_TRUE(RunUntilInteractive());
    c.breaks();
    TitleWillAnswer(c.title_result);
    EXPECT_EQ(RunUntilOver(), 36);
    EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 0);
    EXPECT_EQ(I32(gsc::kHub), 0);
    EXPECT_EQ(I32(gsc::kOptions), 0);
    EXPECT_EQ(I32(gsc::kCharaList), 0);
    qmr::test::ReleaseGuestHeap(g_taken);
    g_taken.clear();
    NextScene();
  }
  // No room for the title.
  F() = Fakes{};
  const std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap();
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotStart), 1);
  qmr::test::ReleaseGuestHeap(taken);
}

TEST_F(GameSceneTest, DrawShowsTheCurrentSubScreen) {
  ASSERT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  ASSERT_TRUE(RunUntilInteractive());
  Scene_Call(scene_, scene::kSlotDraw);
  // The title's background, at the picture's top left corner.
  const std::string background = "sprite 0 " + std::to_string(hal::gs::Gs_ScreenX(0, -1)) + " " +
                                 std::to_string(hal::gs::Gs_ScreenY(0, -1)) + " 0xffff82 0x80808080";
  EXPECT_EQ(Count(background), 1);
  TitleWillAnswer(7);
  Update();
  while (I32(gsc::kCurrent) != 4) ASSERT_EQ(Update(), 1);
  ASSERT_TRUE(RunUntilInteractive());  // the records drawn once loaded
  Scene_Call(scene_, scene::kSlotDraw);
  EXPECT_EQ(HintsDrawn(), 1);
}

}  // namespace
