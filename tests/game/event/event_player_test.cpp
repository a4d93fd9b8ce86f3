#include "game/event/event_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/event/event_state.h"
#include "game/event/script_load.h"
#include "game/flow/render_effect.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/routines.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/field.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/chara_model.h"
#include "native/chara_step.h"
#include "native/native_map.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/event_host.h"
#include "support/event_scripts.h"
#include "support/guest_heap_fill.h"
#include "support/map_attr_builder.h"
#include "support/synthetic_image.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;

// Until the progress built-ins are in, tests bind a StartScript of their own
// that loads the script and starts its thread, as the real one does.
void BindStartScript() {
  Reg(EventVm->root, "StartScript", 1, [](Player* p, qel::Frame& f) {
    const std::u16string* name = f.GetString(0);
    std::shared_ptr<qel::Code> code = name ? Event_LoadScript(qel::Narrow(*name)) : nullptr;
    if (!code) return 0;
    EventVm->StartThread(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
    if (p) p->stepsPerFrame = 9999;
    return 1;
  });
}

// How many temporary point lights the world would draw now.
std::int32_t TemporaryLightsShown() {
  hal::gs::RenderLight items[8];
  std::int32_t n = 0;
  const std::int32_t count = Lights_Collect(items, 8);
  for (std::int32_t i = 0; i < count; ++i) n += items[i].radius == 5.0f ? 1 : 0;
  return n;
}

class EventPlayer : public EventHostTest {
 protected:
  void SetUp() override {
    EventHostTest::SetUp();
    env_.OnChange([] {
      Event_ResetSwitches();
      Event_ResetPlayerSwitches();
    });
    for (const char* v : {"QMR_EVENTS", "QMR_MONEY", "QMR_AREA", "QMR_PERIOD", "QMR_DAY", "QMR_START_SCRIPT",
                          "QMR_SKIP_INTRO", "QMR_TRACE_CALLS", "QMR_DUMP_BUILTINS"})
      env_.Unset(v);
  }
  // Opens the fixture scripts: "config", "StartUp2" starting "CTX/a" (unless
  // told otherwise), and the event "CTX/a", which waits a few frames.
  void OpenScripts(const char* startup = "StartScript(\"CTX/a\");", bool config = true) {
    if (config) scripts_.Source("config", "Configured = 1;");
    scripts_.Source("StartUp2", startup)
        .Source("CTX/a", "var i = 0; while (i < 3) { i += 1; Yield(); } print(\"event a done\");")
        .Source("CTX/b", "print(\"event b\");");
    ASSERT_TRUE(scripts_.Open());
  }
  // The gameplay scene's construction: init, then reset with field 0.
  std::string Build() {
    CaptureOutput cap;
    EventPlayer_Init(player_);
    EventPlayer_Reset(player_, 0);
    if (EventVm) {
      BindStartScript();
      // A yield to end the thread's turn, so that events last frames.
      RegWait(EventVm->root, "Yield", 0, nullptr, [](qel::Frame& f) {
        if (Wait_First(f) != 0) return 2;
        Wait_SetFirst(f, 1);
        return 1;
      });
    }
    return cap.out();
  }
  std::string Start() {
    CaptureOutput cap;
    EventPlayer_Start(player_);
    return cap.out();
  }
  int Step(std::string* out = nullptr) {
    CaptureOutput cap;
    const int r = EventPlayer_Step(player_);
    if (out) *out += cap.out();
    return r;
  }
  EventScripts scripts_;
  ScopedEnv env_;
};

TEST_F(EventPlayer, InitAndTheStateTable) {
  OpenScripts();
  player_->field = 0x777;
  EventPlayer_Init(player_);
  EXPECT_EQ(CurrentPlayer, player_);
  EXPECT_EQ(player_->state, kPlayerNew);
  EXPECT_EQ(player_->stepsPerFrame, 10);
  EXPECT_EQ(player_->field, 0x777u);  // kept
  Build();
  EXPECT_EQ(player_->state, kPlayerIdle);
  EXPECT_EQ(IntOf(Object("Configured")), 1);
  // Step in state 1 counts the frame and runs nothing.
  player_->frame = 0;
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(player_->frame, 1);
  EXPECT_EQ(player_->state, kPlayerIdle);
  player_->exitStatus = 3;
  Start();
  EXPECT_EQ(player_->exitStatus, 0);
  EXPECT_EQ(player_->state, kPlayerRunning);  // StartUp2 left the event's thread
  EXPECT_EQ(player_->stepsPerFrame, 9999);
  std::string out;
  int frames = 0;
  while (Step(&out) == 1) ++frames;
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(out, "[script] event a done\n");
  EXPECT_EQ(player_->state, kPlayerIdle);
  EXPECT_EQ(player_->frame, 5);
  // Starting a missing script still enters state 2; the next step ends it.
  {
    CaptureOutput cap;
    EventPlayer_StartScript(player_, "CTX/missing", nullptr);
  }
  EXPECT_EQ(player_->state, kPlayerRunning);
  EXPECT_EQ(Step(), 0);
  EXPECT_EQ(player_->state, kPlayerIdle);
}

TEST_F(EventPlayer, StartWithoutStartUp2OrThread) {
  OpenScripts("Started = 1;", /*config=*/false);
  Build();
  EXPECT_EQ(player_->state, kPlayerNoConfig);
  Start();
  EXPECT_EQ(player_->state, kPlayerNoConfig);  // StartUp2 ran and left no thread
  EXPECT_EQ(IntOf(Object("Started")), 1);
}

TEST_F(EventPlayer, ABudgetOfZeroStillAdvances) {
  OpenScripts();
  Build();
  Start();
  player_->stepsPerFrame = 0;
  int frames = 0;
  while (Step() == 1 && frames < 5000) ++frames;
  EXPECT_LT(frames, 5000);
  EXPECT_GT(frames, 3);
  EXPECT_EQ(player_->state, kPlayerIdle);
}

TEST_F(EventPlayer, Overrides) {
  OpenScripts();
  SyntheticImage_WriteTimeBands({0x10, 0x11, 0x112, 0x13, 0x14});
  const GuestAddr scene = Guest_Addr(Guest_Alloc(128));
  Guest_WriteU32(0x2EE960, scene);
  env_.Set("QMR_DAY", "12").Set("QMR_PERIOD", "7").Set("QMR_MONEY", "99999999999").Set("QMR_AREA", "4");
  Build();
  Start();
  EXPECT_EQ(Guest_ReadU8(game_state_ + 256), 2);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 257), 7);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 258), 0x12);  // entry 2's band, low byte
  EXPECT_EQ(Guest_ReadI16(game_state_ + 262), -1);    // saturated, then its low 16 bits
  EXPECT_EQ(Guest_ReadU8(game_state_ + 259), 4);
  EXPECT_EQ(Guest_ReadI32(scene + 92), 4);
  // Each acts on one start only.
  Guest_WriteU8(game_state_ + 256, 0);
  Guest_WriteI16(game_state_ + 262, 5);
  while (Step() == 1) {
  }
  Start();
  EXPECT_EQ(Guest_ReadU8(game_state_ + 256), 0);
  EXPECT_EQ(Guest_ReadI16(game_state_ + 262), 5);
  Guest_Free(Guest_Ptr(scene));
  Guest_WriteU32(0x2EE960, 0);
}

// Fault mended: QMR_PERIOD=-1 read the word before the table.
TEST_F(EventPlayer, NegativePeriodReadsTheFirstBand) {
  OpenScripts();
  SyntheticImage_WriteTimeBands({0x21, 0x22, 0x23, 0x24, 0x25});
  Guest_WriteU32(0x2DA160 - 4, 0x99);
  env_.Set("QMR_PERIOD", "-1").Set("QMR_DAY", "-1");
  Build();
  Start();
  EXPECT_EQ(Guest_ReadU8(game_state_ + 257), 255);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 258), 0x21);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 256), 4294967295u % 10);
}

TEST_F(EventPlayer, StartScriptOverrideDefersTheSkipIntro) {
  OpenScripts();
  env_.Set("QMR_START_SCRIPT", "CTX/b").Set("QMR_SKIP_INTRO", "");
  Build();
  EXPECT_EQ(Start(), "[event] compiled script/CTX/b.qel\n");
  EXPECT_EQ(player_->state, kPlayerRunning);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 2044), 0);
  std::string out;
  while (Step(&out) == 1) {
  }
  EXPECT_EQ(out, "[script] event b\n");
  ::unsetenv("QMR_SKIP_INTRO");  // it was read at the second start, not now
  ::setenv("QMR_SKIP_INTRO", "1", 1);
  Start();
  EXPECT_EQ(Guest_ReadU8(game_state_ + 2044), 1);  // read at this start: set then
  Guest_WriteU8(game_state_ + 2044, 0);
  while (Step() == 1) {
  }
  Start();
  EXPECT_EQ(Guest_ReadU8(game_state_ + 2044), 0);  // forgotten after use
}

TEST_F(EventPlayer, CancelHandlerRunsOnce) {
  OpenScripts("OnCancelEvent = def () { print(\"cancelled\"); }; StartScript(\"CTX/a\");");
  Build();
  EXPECT_FALSE(EventPlayer_HasCancelHandler(player_));
  Start();
  ASSERT_TRUE(EventPlayer_HasCancelHandler(player_));
  EventPlayer_RunCancelHandler();
  EXPECT_FALSE(EventPlayer_HasCancelHandler(player_));
  EXPECT_EQ(EventVm->threads.size(), 1u);  // the event's thread gone, the handler's started
  std::string out;
  while (Step(&out) == 1) {
  }
  EXPECT_EQ(out, "[script] cancelled\n");
  EventPlayer_RunCancelHandler();
  EXPECT_TRUE(EventVm->threads.empty());
}

TEST_F(EventPlayer, CancelCleansUpAndRebuildsOnlyWithoutThreads) {
  OpenScripts();
  const GuestAddr field = GuestZeroed(field::kSize);
  GList_Init(field + field::kAttached);
  // A real list whose player stands inactive, its routine paused.
  const GuestAddr list = CharaList_Init(Guest_Addr(Guest_Alloc(chara_list::kSize)));
  const GuestAddr player = Guest_Addr(Guest_Alloc(chara::kPlayerSize));
  std::memset(Guest_Ptr(player), 0, chara::kPlayerSize);
  const GuestAddr routines = Guest_Addr(Guest_Alloc(routine::kHolderSize));
  RoutineHolder_Init(routines);
  Guest_WriteI32(routines + routine::kRunning, 0);
  Guest_WriteU32(player + chara::kHolder, routines);
  GList_Insert(list + chara_list::kAll, GList_End(list + chara_list::kAll), player);
  // Characters Character.Delete parked (5, its twin 1005 and 100, each under
  // its id + 10000), of the other characters' class, and 5 itself.
  SyntheticImage_WriteCharaVtables();
  GuestAddr five = 0;
  for (const std::int32_t id : {10005, 11005, 10100, 5}) {
    const GuestAddr c = GuestZeroed(chara::kOtherSize);
    Guest_WriteU32(c + chara::kVtable, chara::kOtherVtable);
    Guest_WriteI32(c + chara::kId, id);
    GList_Insert(list + chara_list::kAll, GList_End(list + chara_list::kAll), c);
    five = c;
  }
  // A real camera eased by a fixed easing, with a shaky one pending.
  WriteWorldConstants();
  CameraImage_WriteAll();
  const GuestAddr camera = Camera_Init(Guest_Addr(Guest_Alloc(camera::kSize)));
  const GuestAddr cell = camera + camera::kManager + camera::kEaseHolder;
  const GuestAddr holder = Guest_ReadU32(cell);
  Camera_SetPendingEase(cell, CamEase_InitFixed(Guest_Addr(Guest_Alloc(camera::kEaseFixedSize)), 0.5f));
  Camera_ApplyEase(cell);
  Camera_SetPendingEase(cell, CamEase_InitShaky(Guest_Addr(Guest_Alloc(camera::kEaseShakySize)), 9));
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  // The player's record in the real actor table.
  const GuestAddr status = CharaStatus_Get(ActorTable_Get(), 0);
  Guest_WriteU32(field + 232, list);
  Guest_WriteU32(kGuestEffectManagerWord, 0x5000);
  Guest_WriteU32(kGuestOptionsWord, options);
  Guest_WriteU32(options, 7);
  Build();
  player_->field = field;
  Start();
  ASSERT_FALSE(EventVm->threads.empty());
  FormerCharaIds() = {5, 100};
  LoadedCharaIds() = {3};
  ScriptOrigin() = {1, 2, 3, 1};
  WaitSkipped() = true;
  BattleRules_Set(0, [](int) { return true; });
  EventVm->root->attrs.Set("OnCancelEvent", EventVm->NewObject());
  int inits = 0;
  Reg(Object("Character"), "PathAllInit", 0, [&](Player*, qel::Frame& f) {
    EXPECT_EQ(f.self, Object("Character"));
    return ++inits, 0;
  });
  // The letterbox bars go; the temporary point lights are hidden before,
  // and shown again after.
  RenderEffect_Request(0x5000, 8, 1, 0);
  const float at[4] = {0, 0, 0, 1}, colour[4] = {1, 1, 1, 1};
  Lights_Add(at, colour, 4, 0);
  Lights_Enable(0);
  qel::VM* vm = EventVm.get();
  EventPlayer_Cancel();
  EXPECT_EQ(EventVm.get(), vm);  // a thread still runs: no rebuild
  EXPECT_FALSE(RenderEffect_Host().letterbox_on);
  EXPECT_EQ(TemporaryLightsShown(), 1);
  // The easing is put back: nothing pending, the camera's default current.
  EXPECT_EQ(Guest_ReadU32(holder + 4), 0u);
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(holder)), camera::kEaseFollowVtable);
  EXPECT_EQ(calls_->calls, (std::vector<std::string>{
                               "Sound_StopStreams(1)",
                               "Sound_StopEffectStreams(0)",
                           }));
  // The parked characters are removed from the field; the player and 5 stay.
  std::vector<std::int32_t> ids;
  const GuestAddr all = list + chara_list::kAll;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n))
    ids.push_back(Guest_ReadI32(GList_NodeValue(n) + chara::kId));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 5}));
  EXPECT_EQ(Guest_ReadI32(player + chara::kActive), 1);  // the player shown again
  EXPECT_EQ(Guest_ReadI32(routines + routine::kRunning), 1);  // and its routine running
  EXPECT_EQ(inits, 1);
  EXPECT_TRUE(FormerCharaIds().empty());
  EXPECT_TRUE(LoadedCharaIds().empty());
  EXPECT_EQ(ScriptOrigin(), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_FALSE(WaitSkipped());
  EXPECT_FALSE(BattleRules()[2]);
  EXPECT_FALSE(EventPlayer_HasCancelHandler(player_));
  EXPECT_EQ(Guest_ReadI16(status + 70), -1);
  EXPECT_EQ(Guest_ReadU32(0x2EDAD0), 7u);
  // With no thread left the machine is built anew, on the same field.
  EventVm->threads.clear();
  {
    CaptureOutput cap;
    EventPlayer_Cancel();
  }
  EXPECT_NE(EventVm.get(), vm);
  EXPECT_EQ(player_->field, field);
  EXPECT_EQ(player_->state, kPlayerIdle);
  Camera_Free(camera, 1);
  GList_Clear(list + chara_list::kAll);
  RoutineHolder_Dtor(routines, 1);
  for (GuestAddr a : {field, list, player, five, options}) Guest_Free(Guest_Ptr(a));
  for (GuestAddr w : {0x2EE528u, kGuestEffectManagerWord, kGuestOptionsWord}) Guest_WriteU32(w, 0);
}

TEST_F(EventPlayer, CancelWithoutAFieldOrPlayer) {
  OpenScripts();
  Build();
  FormerCharaIds() = {5};
  EventPlayer_Cancel();
  EXPECT_EQ(calls_->calls, (std::vector<std::string>{"Sound_StopStreams(1)", "Sound_StopEffectStreams(0)"}));
  EXPECT_EQ(FormerCharaIds(), std::vector<std::int32_t>{5});  // kept while no field: no one removed
  CurrentPlayer = nullptr;
  calls_->calls.clear();
  const float at[4] = {0, 0, 0, 1}, colour[4] = {1, 1, 1, 1};
  Lights_Add(at, colour, 4, 0);
  Lights_Enable(0);
  RenderEffect_Request(0, 8, 1, 0);
  EventPlayer_Cancel();
  EXPECT_TRUE(calls_->calls.empty());
  EXPECT_EQ(TemporaryLightsShown(), 0);
  EXPECT_TRUE(RenderEffect_Host().letterbox_on);
}

TEST_F(EventPlayer, Probe) {
  OpenScripts(
      "if (EventFlag.GetMapID() == 12) { StartScript(\"CTX/twelve\"); StartScript(\"CTX/other\"); }"
      "else { StartScript(\"CTX/a\"); }");
  Build();
  Reg(Object("EventFlag"), "GetMapID", 0, [](Player*, qel::Frame& f) { return Event_SetIntResult(f, 3), 1; });
  const char* name = EventPlayer_ProbeStartScript(12);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "CTX/twelve");
  EXPECT_TRUE(EventVm->threads.empty());
  EXPECT_EQ(ProbeMapId, -1);
  EXPECT_STREQ(EventPlayer_ProbeStartScript(4), "CTX/a");
  // During an event the probe answers null and changes nothing.
  Start();
  ASSERT_FALSE(EventVm->threads.empty());
  const std::size_t threads = EventVm->threads.size();
  EXPECT_EQ(EventPlayer_ProbeStartScript(12), nullptr);
  EXPECT_EQ(EventVm->threads.size(), threads);
  EXPECT_EQ(ProbeMapId, -1);
}

TEST_F(EventPlayer, DestroyDeletesTheMachineAndFreesThePlayer) {
  OpenScripts();
  Build();
  EXPECT_EQ(EventPlayer_Destroy(nullptr, 1), nullptr);
  const GuestHeapReport before = WalkGuestHeap();
  Player* p = EventPlayer_Destroy(player_, 0);
  EXPECT_EQ(p, player_);
  EXPECT_EQ(EventVm, nullptr);
  EXPECT_EQ(CurrentPlayer, nullptr);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));  // flag 0: not freed
  EventPlayer_Destroy(player_, 0x10001);
  EXPECT_EQ(WalkGuestHeap().live_blocks, before.live_blocks - 1);
  player_ = static_cast<Player*>(Guest_Alloc(sizeof(Player)));  // for the teardown
}

TEST_F(EventPlayer, StubObject) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(8));
  const GuestAddr b = Guest_Addr(Guest_Alloc(8));
  Guest_WriteU32(a + 4, 9);
  EXPECT_EQ(EventScript_NativeObject(a), a);
  EXPECT_EQ(EventScript_NativeObject(b), b);
  const GuestAddr vtable = Guest_ReadU32(a);
  ASSERT_NE(vtable, 0u);
  EXPECT_EQ(Guest_ReadU32(b), vtable);  // one vtable for every object
  EXPECT_EQ(Guest_ReadU32(a + 4), 0u);
  const GuestHeapReport before = WalkGuestHeap();
  EXPECT_EQ(Guest_Destroy(Guest_Ptr(a), 0, 0), Guest_Ptr(a));  // flag 0: only destroyed
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  Guest_Destroy(Guest_Ptr(a), 0, 1);
  EXPECT_EQ(WalkGuestHeap().live_blocks, before.live_blocks - 1);
  Guest_Destroy(Guest_Ptr(b), 0, 1);
}

// Fault mended: without the vtable block nothing is written at guest
// address 8; the object keeps vtable word 0.
TEST_F(EventPlayer, StubObjectWithAFullHeap) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(8));
  Guest_WriteU32(a, 0x1234);
  const std::vector<GuestAddr> taken = ExhaustGuestHeap();
  {
    CaptureOutput cap;
    EXPECT_EQ(EventScript_NativeObject(a), a);
  }
  EXPECT_EQ(Guest_ReadU32(a), 0u);  // (guest address 8 is not even mapped here)
  ReleaseGuestHeap(taken);
  CaptureOutput cap;
  EXPECT_EQ(Guest_Destroy(Guest_Ptr(a), 0, 1), nullptr);  // a reported no-op
  Guest_Free(Guest_Ptr(a));
}

// Events off over a natively loaded map of two cells, plain ground at x in
// [0, 1) and an exit at [1, 2), with its start points at (0.5, 0, 0.25) and
// (0.5, 0, 0.75); and the player character, whose last step was on the
// plain ground.
class EventsOff : public EventPlayer {
 protected:
  void SetUp() override {
    EventPlayer::SetUp();
    env_.Set("QMR_EVENTS", "0");
    MapAttrBuilder b(2, 1);
    b.Record({.id = 0, .flags = 0x01}).Record({.id = 1, .flags = 0x05}).Cell(0, 0, 0).Cell(1, 0, 1);
    b.Point(1, 0.5f, 0.0f, 0.25f).Point(2, 0.5f, 0.0f, 0.75f);
    grid_ = LoadGuestGrid(b.Build());
    map_.grid_holder = grid_.holder;
    Map_SetCurrent(&map_);
    chara_ = Zeroed(chara::kOtherSize);
    status_ = Zeroed(224);
    Guest_WriteU32(chara_ + chara::kStatus, status_);
    for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(status_ + chara::kStatusMatrix + 20 * i, 1.0f);
    NativeCharaTable()[chara_] = NativeCharaEntry{};
    OnExit(false);
  }
  void TearDown() override {
    NativeCharaTable().erase(chara_);
    Map_SetCurrent(nullptr);
    CharaStep_ResetForTest();
    grid_.Free();
    Guest_Free(Guest_Ptr(status_));
    Guest_Free(Guest_Ptr(chara_));
    EventPlayer::TearDown();
  }
  static GuestAddr Zeroed(std::uint32_t size) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(size));
    std::memset(Guest_Ptr(a), 0, size);
    return a;
  }
  // The player's last step: on the exit or on the plain ground.
  void OnExit(bool on) {
    const float at[3] = {on ? 1.5f : 0.5f, 0.0f, 0.5f};
    Chara_RecordPlayerPosition(at);
  }
  // Where the player stands (x, y, z), and a move elsewhere.
  std::vector<float> Standing() const {
    return {Guest_ReadF32(status_ + chara::kStatusPosition), Guest_ReadF32(status_ + chara::kStatusPosition + 4),
            Guest_ReadF32(status_ + chara::kStatusPosition + 8)};
  }
  void MoveAway() const { Guest_WriteF32(status_ + chara::kStatusPosition, 7.0f); }
  static inline const std::vector<float> kStart = {0.5f, 0.0f, 0.25f};
  GuestGrid grid_;
  NativeMap map_;
  GuestAddr chara_ = 0, status_ = 0;
};

TEST_F(EventsOff, HooksRunTheirStubs) {
  player_->field = 0x55;
  player_->state = 2;
  EventPlayer_Init(player_);
  EXPECT_EQ(player_->field, 0u);  // the whole record zeroed
  EXPECT_EQ(player_->state, 0);
  EXPECT_EQ(CurrentPlayer, player_);  // the fixture's; Init leaves it
  EXPECT_EQ(Build(), "");
  EXPECT_EQ(EventVm, nullptr);
  EXPECT_EQ(Start(), "[stub] event scripts are not decompiled: story scenes (the opening included) are skipped\n");
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(Step(), 0);  // no skip state
  EXPECT_EQ(player_->frame, 0);
  EXPECT_FALSE(EventPlayer_HasCancelHandler(player_));
  EXPECT_EQ(EventPlayer_ProbeStartScript(1), nullptr);
  RenderEffect_Request(0, 8, 1, 0);
  EventPlayer_Cancel();
  EventPlayer_RunCancelHandler();
  EXPECT_TRUE(calls_->calls.empty());
  EXPECT_EQ(Standing(), (std::vector<float>{0, 0, 0}));  // not placed
  EXPECT_TRUE(RenderEffect_Host().letterbox_on);
}

TEST_F(EventsOff, SkipFromOffTheExit) {
  OnExit(false);
  CaptureOutput cap;
  EventPlayer_StartScript(player_, "CTX/x", nullptr);
  EXPECT_EQ(cap.out(), "[stub] script CTX/x is not run; walk to the exit to leave\n");
  // The screen held covered, as a scene leaves it: the eighth frame fades in.
  RenderEffect_Request(0, 11, 2, 0);
  for (int frame = 1; frame <= 9; ++frame) {
    EXPECT_EQ(Step(), 1) << frame;
    EXPECT_EQ(RenderEffect_Host().fade.mode, frame < 8 ? 2 : 0) << frame;
    // Placed at the map's start in the first frame only.
    if (frame == 1) {
      EXPECT_EQ(Standing(), kStart);
      MoveAway();
    }
  }
  EXPECT_EQ(Standing()[0], 7.0f);
  EXPECT_TRUE(calls_->calls.empty());
  OnExit(true);
  EXPECT_EQ(Step(), 0);  // the first exit reached ends it
  EXPECT_FALSE(EventScript_SkipState().active);
  EXPECT_EQ(Step(), 0);
}

TEST_F(EventsOff, SkipFromOnAnExit) {
  OnExit(true);
  EventScript_RunStub("CTX/y");
  for (int frame = 1; frame <= 3; ++frame) EXPECT_EQ(Step(), 1) << frame;  // still on the entry
  EXPECT_EQ(Standing(), kStart);
  CharaStep_ResetForTest();  // no position: off any exit
  EXPECT_EQ(Step(), 1);
  OnExit(true);
  EXPECT_EQ(Step(), 0);
  // A new stub places the player again.
  MoveAway();
  EventScript_RunStub("CTX/z");
  OnExit(false);
  EXPECT_EQ(Step(), 1);
  EXPECT_EQ(Standing(), kStart);
}

}  // namespace
