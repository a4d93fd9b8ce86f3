/*
 * Tests the event host: rebuilding the script machine on Reset with the config script, the
 * QMR_EVENTS switch fixed at its first read, the game-state counters bound as built-ins, how
 * missing names are reported, call tracing, argument counts and step costs, polling waits, probe
 * mode, the dump of built-ins and script printing. Each case uses EventHostTest's player_,
 * game_state_ and its helpers: Reset and Run return the captured output, and Call runs one
 * built-in with a preset result.
 */
#include "game/event/event_host.h"

#include <gtest/gtest.h>

#include "game/event/event_state.h"
#include "guest/game_state.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/event_host.h"
#include "support/event_scripts.h"

namespace {

using namespace qmr::test;

// The fixture adds nothing; its cases use EventHostTest's player, game state and script helpers as
// they are.
class EventHost : public EventHostTest {};

TEST_F(EventHost, ResetStatesAndConfig) {
  {
    // A script set without a config leaves the player in kPlayerNoConfig. Reset still records the
    // field it was given and binds no ViewerMode.
    EventScripts none;
    ASSERT_TRUE(none.Open());
    player_->state = 0;
    Reset(0x1234);
    EXPECT_EQ(player_->state, kPlayerNoConfig);
    EXPECT_EQ(player_->field, 0x1234u);
    EXPECT_EQ(Object("ViewerMode"), nullptr);
  }
  EventScripts scripts;
  scripts.Source("config", "ViewerMode = 5; Seen = 1; print(\"config ran\");");
  ASSERT_TRUE(scripts.Open());
  // The machine's address before Reset shows that Reset builds a new machine rather than keeping
  // the old one.
  qel::VM* before = EventVm.get();
  const std::string out = Reset();
  EXPECT_NE(EventVm.get(), before);
  EXPECT_EQ(player_->state, kPlayerIdle);
  EXPECT_NE(out.find("[event] compiled script/config.qel\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[script] config ran\n"), std::string::npos) << out;
  // The config set ViewerMode to 5, but Reset writes its own value after the config has run. Seen,
  // which nothing else sets, keeps the config's 1.
  EXPECT_EQ(IntOf(Object("ViewerMode")), 0);  // replaces what config left
  EXPECT_EQ(IntOf(Object("Seen")), 1);
  // Reset binds each of these ten built-in objects.
  for (const char* name : {"Map", "Camera", "Character", "Effect", "UI", "Sound", "EventFlag", "Battle",
                           "Object", "Locator"})
    EXPECT_NE(Object(name), nullptr) << name;
}

TEST_F(EventHost, EventsOffResetDoesNothing) {
  ScopedEnv env;
  // OnChange registers Event_ResetSwitches so the cached switch is dropped when the variable
  // changes. With "0", Reset builds no machine and leaves the field unset.
  env.OnChange(Event_ResetSwitches).Set("QMR_EVENTS", "0");
  Reset(0x99);
  EXPECT_EQ(EventVm, nullptr);
  EXPECT_EQ(player_->field, 0u);
}

TEST_F(EventHost, EventsSwitchIsReadOnce) {
  // By these cases, unset, "1" and "7x" turn events on, while "0", "" and "off" turn them off.
  const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"1", true}, {"0", false},
                                                {"", false},     {"off", false}, {"7x", true}};
  for (auto [value, on] : cases) {
    ScopedEnv env;
    env.OnChange(Event_ResetSwitches);
    if (value) env.Set("QMR_EVENTS", value); else env.Unset("QMR_EVENTS");
    EXPECT_EQ(EventScripts_Enabled(), on) << (value ? value : "unset");
    ::setenv("QMR_EVENTS", on ? "0" : "1", 1);  // a later change is not seen
    // The opposite value set just above is not seen, because the answer was fixed at the first
    // query in this scope.
    EXPECT_EQ(EventScripts_Enabled(), on) << (value ? value : "unset");
  }
}

// The counters bound over the game state, through scripts.
TEST_F(EventHost, CountersTable) {
  Reset();
  struct Case {
    const char* script;
    std::uint32_t offset;
    std::int32_t before;
    std::int32_t after;
  };
  // Trust is held to [0, 100], so 150 is stored as 100 and -4 as 0. AddPowerPoint adds and then
  // clamps, so 50 + 2147483647 gives 100. Power index 3 and -1 write nothing. A Float quill point
  // is stored as 0. AddQuillPoint wraps at the 32-bit limit.
  const Case cases[] = {
      {"SetTrustPoint(0, 150);", 300, 7, 100},
      {"SetTrustPoint(2, -4);", 308, 7, 0},
      {"AddPowerPoint(1, -500);", 328, 100, 0},
      {"AddPowerPoint(1, 2147483647);", 328, 50, 100},
      {"AddPowerPoint(1, 5);", 328, 50, 55},
      {"SetPowerPoint(3, 5); SetPowerPoint(-1, 5);", 332, 9, 9},
      {"EventFlag.SetQuillPoint(2.5);", 292, 9, 0},
      {"EventFlag.SetQuillPoint(12);", 292, 9, 12},
      {"EventFlag.SetQuillPoint();", 292, 9, 9},  // too few arguments
      {"EventFlag.AddQuillPoint(1);", 292, 2147483647, -2147483647 - 1},
      {"EventFlag.AddEvaluationPoint(-3);", 296, 1, -2},
      {"AddTrustPoint(0);", 300, 9, 9},
  };
  for (const Case& c : cases) {
    Guest_WriteI32(game_state_ + c.offset, c.before);
    Run(c.script);
    EXPECT_EQ(Guest_ReadI32(game_state_ + c.offset), c.after) << c.script;
  }
  // The marker preset as the result shows which calls leave the result alone: an out-of-range or
  // missing index keeps the marker.
  const qel::Ref marker = EventVm->NewString(u"before");
  Guest_WriteI32(game_state_ + 324, 33);
  EXPECT_EQ(IntOf(Call(Root(), "GetPowerPoint", {I(0)}, marker)), 33);
  EXPECT_EQ(Call(Root(), "GetPowerPoint", {I(3)}, marker), marker);
  EXPECT_EQ(Call(Root(), "GetPowerPoint", {I(-1)}, marker), marker);
  EXPECT_EQ(Call(Root(), "GetPowerPoint", {}, marker), marker);
  Guest_WriteI32(game_state_ + 296, -8);
  EXPECT_EQ(IntOf(Call(Object("EventFlag"), "GetEvaluationPoint", {}, marker)), -8);
}

// Fault mended: with no game state a built-in neither writes near address 0
// nor stores a result.
TEST_F(EventHost, NoGameStateWritesNothing) {
  Reset();
  // With the game-state word at 0, each counter built-in returns without writing anything or
  // setting a result.
  Guest_WriteU32(kGuestGameStateWord, 0);
  const qel::Ref marker = EventVm->NewString(u"before");
  EXPECT_EQ(Call(Root(), "SetTrustPoint", {I(0), I(50)}, marker), marker);
  EXPECT_EQ(Call(Root(), "GetTrustPoint", {I(0)}, marker), marker);
  EXPECT_EQ(Call(Object("EventFlag"), "AddQuillPoint", {I(3)}, marker), marker);
  EXPECT_EQ(Call(Object("EventFlag"), "GetQuillPoint", {}, marker), marker);
  Guest_WriteU32(kGuestGameStateWord, 0xFFFFFF00);  // not guest memory either
  EXPECT_EQ(Call(Object("EventFlag"), "GetQuillPoint", {}, marker), marker);
  Guest_WriteU32(kGuestGameStateWord, game_state_);
}

TEST_F(EventHost, MissingNamesAreReportedOnceAndAnswered) {
  Reset();
  // A missing attribute or method is reported on its first use only and then answered. The
  // attribute gets a new object stored under its name; the call gets Int 0.
  std::string out = Run(
      "var a = Character.Foo; var b = Character.Foo; print(Battle.Bar(1)); print(Battle.Bar());");
  EXPECT_NE(out.find("[event] built-in not decompiled yet: Foo\n"), std::string::npos) << out;
  // This searches for a second "Foo\n" after the first; finding none shows the report was printed
  // once.
  EXPECT_EQ(out.find("Foo\n", out.find("Foo\n") + 1), std::string::npos) << out;  // once
  EXPECT_NE(out.find("[event] built-in not decompiled yet: Bar()\n[script] 0\n[script] 0\n"),
            std::string::npos)
      << out;
  const qel::Ref* kept = std::as_const(Object("Character")->attrs).Get("Foo");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ((*kept)->Type(), qel::Type::Obj);

  // An object made up for a missing name has no attributes of its own, so reading Inner from it
  // gives the separate missing-value message.
  out = Run("var made = Map.Thing; var x = made.Inner; var y = Map.Thing.Inner;");
  EXPECT_NE(out.find("[event] built-in not decompiled yet: Thing\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[event] a script asked a value for 'Inner', which it does not have\n"),
            std::string::npos)
      << out;

  // A later machine stays silent on the names reported before.
  Reset();
  // The set of reported names outlives the machine: after a new Reset, neither Foo nor Bar() is
  // reported again, and Foo is bound again on Character.
  out = Run("var a = Character.Foo; print(Battle.Bar());");
  EXPECT_EQ(out, "[script] 0\n");
  EXPECT_NE(std::as_const(Object("Character")->attrs).Get("Foo"), nullptr);
}

TEST_F(EventHost, CallTrace) {
  ScopedEnv env;
  // Even an empty QMR_TRACE_CALLS turns tracing on; each call is logged with the player's frame
  // number.
  env.OnChange(Event_ResetSwitches).Set("QMR_TRACE_CALLS", "");
  Reset();
  Reg(Root(), "Probe", 2, [](Player*, qel::Frame&) { return 1; });
  player_->frame = 12;
  // The trace lists at most two arguments and marks the rest with one ellipsis character.
  EXPECT_EQ(Run("Probe(1, 2.5, \"x\"); Probe();"),
            "[call 12] Probe(1, 2.5, \xE2\x80\xA6)\n[call 12] Probe()\n");
  CurrentPlayer = nullptr;
  // With no current player, the frame number shown is 0.
  EXPECT_EQ(Run("Probe(-3);"), "[call 0] Probe(-3)\n");
}

TEST_F(EventHost, ArgumentCountAndReturnValues) {
  Reset();
  int runs = 0;
  // Reg's third argument is the least argument count. With one argument the body is not run and
  // the result is left as it was; with three, the body runs and sees all three.
  Reg(Root(), "Two", 2, [&](Player* p, qel::Frame& f) {
    ++runs;
    EXPECT_EQ(p, player_);
    Event_SetIntResult(f, static_cast<int>(f.ArgCount()));
    return 0;
  });
  const qel::Ref marker = EventVm->NewString(u"before");
  EXPECT_EQ(Call(Root(), "Two", {I(1)}, marker), marker);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(IntOf(Call(Root(), "Two", {I(1), I(2), I(3)})), 3);
  EXPECT_EQ(runs, 1);
  // A body's non-zero return costs its call a step: a frame of 10 steps
  // fits fewer such calls.
  int cheap = 0, dear = 0;
  Reg(Root(), "Cheap", 0, [&](Player*, qel::Frame&) { return ++cheap, 0; });
  Reg(Root(), "Dear", 0, [&](Player*, qel::Frame&) { return ++dear, 1; });
  player_->stepsPerFrame = 40;
  // The second argument to Run limits each script to one frame of 40 steps. Dear's return of 1
  // costs an extra step per call, so fewer Dear calls finish.
  Run("Cheap(); Cheap(); Cheap(); Cheap(); Cheap(); Cheap(); Cheap(); Cheap();", 1);
  Run("Dear(); Dear(); Dear(); Dear(); Dear(); Dear(); Dear(); Dear();", 1);
  // This drops the threads the one-frame runs left unfinished, so they do not run on.
  EventVm->threads.clear();
  EXPECT_GT(cheap, dear);
}

TEST_F(EventHost, RegWaitPollsAcrossFrames) {
  Reset();
  // The first body starts the wait from its Int argument and returns 1 to keep waiting. The second
  // body polls each frame, counting the first wait word down, and returns 2 to end once that word
  // was below 1.
  RegWait(Root(), "Hold", 0,
          [](qel::Frame& f) {
            std::int32_t n = 0;
            if (!f.GetInt(0, n)) return 0;
            Wait_SetFirst(f, n);
            return 1;
          },
          [](qel::Frame& f) {
            const std::int32_t c = Wait_First(f);
            Wait_SetFirst(f, c - 1);
            return c < 1 ? 2 : 1;
          });
  int frames = 0;
  player_->stepsPerFrame = 9999;
  std::string o = Run("Hold(3); print(\"after\");", 100, &frames);
  EXPECT_EQ(frames, 3) << o;
  // A String argument fails GetInt, so the first body returns 0 and the wait ends with no frame.
  Run("Hold(\"x\");", 100, &frames);
  EXPECT_EQ(frames, 0);
}

TEST_F(EventHost, ProbeMode) {
  Reset();
  int waits = 0, starts = 0, days = 0;
  Reg(Object("EventFlag"), "GetMapID", 0, [](Player*, qel::Frame& f) {
    Event_SetIntResult(f, -1);
    return 1;
  });
  Reg(Object("EventFlag"), "GetDay", 0, [&](Player*, qel::Frame& f) {
    ++days;
    Event_SetIntResult(f, 4);
    return 1;
  });
  RegWait(Root(), "Wait", 0, [&](qel::Frame&) { ++waits; return 1; }, [](qel::Frame&) { return 1; });
  Reg(Root(), "StartScript", 1, [&](Player*, qel::Frame&) { ++starts; return 1; });
  Reg(Root(), "Require", 1, [&](Player*, qel::Frame&) { ++starts; return 1; });
  // A ProbeMapId other than -1 puts the machine in probe mode. GetMapID answers the probe's id
  // instead of the registered body, waits return 0 at once, and the first non-library script name
  // asked for is recorded instead of being run.
  ProbeMapId = 17;
  ProbeScriptName.clear();
  player_->stepsPerFrame = 9999;
  int frames = 0;
  const std::string out = Run(
      "print(EventFlag.GetMapID(), \" \", EventFlag.GetDay()); Wait(100); print(Wait(5));"
      "Require(\"lib/x\"); Require(\"CTX/first\"); StartScript(\"CTX/second\"); print(StartScript(1));",
      10, &frames);
  EXPECT_EQ(frames, 0) << out;  // no wait
  EXPECT_EQ(out, "[script] 17 4\n[script] 0\n[script] 0\n");
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(starts, 1);  // only the Require of a library runs
  EXPECT_EQ(days, 1);
  EXPECT_EQ(ProbeScriptName, "CTX/first");
  // Setting it back to -1 leaves probe mode.
  ProbeMapId = -1;
}

TEST_F(EventHost, DumpOfBuiltins) {
  ScopedEnv env;
  // Any value, even "0", turns the dump on. Reset's output lists the root's built-ins under ".",
  // then each object's, sorted by name with uppercase before lowercase.
  env.Set("QMR_DUMP_BUILTINS", "0");
  const std::string out = Reset();
  EXPECT_NE(out.find("[builtin] . AddPowerPoint\n[builtin] . AddStaminaPoint\n[builtin] . AddTrustPoint\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[builtin] . Battle\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[builtin] Locator SetXYZ\n[builtin] Locator at\n[builtin] EventFlag AddEvaluationPoint\n"),
            std::string::npos)
      << out;
  EXPECT_LT(out.find("[builtin] EventFlag"), out.find("[builtin] Map"));
}

TEST_F(EventHost, ScriptPrintsAndRandomNumbersGoThroughTheGame) {
  Reset();
  // print joins its arguments with no separator and puts "[script] " before the line.
  EXPECT_EQ(Run("print(\"hi\", 2);"), "[script] hi2\n");
  const std::string out = Run("print(Rand());");
  // Rand's value comes from the game, so only the line's prefix is checked.
  EXPECT_EQ(out.rfind("[script] ", 0), 0u);
}

}  // namespace
