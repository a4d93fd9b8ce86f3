// The progress, thread-control, Locator, Map and Object built-ins, through
// small scripts and direct calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/forge.h"
#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "game/event/text_wrap.h"
#include "game/world/object_classes.h"
#include "game/world/objects.h"
#include "game/world/stage.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/event_field.h"
#include "support/event_host.h"
#include "support/event_scripts.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/item_builders.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/volume_image.h"

namespace {

using namespace qmr::test;

// Fixture for the event built-ins: each test resets the host, then runs scripts with Run or calls
// a built-in directly with Call on a script object.
class Builtins : public EventHostTest {
 protected:
  void SetUp() override {
    EventHostTest::SetUp();
    // A rate of 30 is what GetFPS returns below, and what turns Wait(1.5) into 45 frames.
    SyntheticImage_WriteFrameRate(30);
  }
  qel::Ref EF() const { return Object("EventFlag"); }
  // Gives nullptr when the value is no Locator, so tests assert on it before reading the matrix.
  Locator* Loc(const qel::Ref& r) const { return Event_AsLocator(r); }
};

// Each case seeds one game-state value, runs one script and reads the value back, so a rejected
// argument shows as the seed left in place.
TEST_F(Builtins, EventFlagTable) {
  Reset();
  struct Case {
    const char* script;
    std::uint32_t offset;
    int size;  // 1 u8, 2 i16
    std::int32_t before, after;
  };
  // By the cases, SetDay(0) and SetDay(11) leave the day alone while SetDay(10) stores 9.
  // SetMapID(258) stores 2 in the byte. SetFlag(300) and SetFlag(-5) hit entries 255 and 0.
  // Stamina clamps to 0..100, even for 2147483647. AddYuukakuUseNum with no argument adds nothing
  // and never goes below 0.
  const Case cases[] = {
      {"EventFlag.SetDay(0);", 256, 1, 3, 3},
      {"EventFlag.SetDay(11);", 256, 1, 3, 3},
      {"EventFlag.SetDay(10);", 256, 1, 3, 9},
      {"EventFlag.SetPhase(5);", 257, 1, 0, 4},
      {"EventFlag.SetPhase(6);", 257, 1, 0, 0},
      {"EventFlag.SetMapID(258);", 259, 1, 0, 2},
      {"EventFlag.SetFlag(300, 1);", 1856 + 255, 1, 0, 1},
      {"EventFlag.SetFlag(-5, 257);", 1856, 1, 0, 1},
      {"SetStaminaPoint(500);", 264, 2, 50, 100},
      {"SetStaminaPoint(-3);", 264, 2, 50, 0},
      {"AddStaminaPoint(-1000);", 264, 2, 50, 0},
      {"AddStaminaPoint(2147483647);", 264, 2, 50, 100},
      {"AddStaminaPoint(20);", 264, 2, 50, 70},
      {"EventFlag.AddYuukakuUseNum();", 2116, 2, 7, 7},
      {"EventFlag.AddYuukakuUseNum(-9);", 2116, 2, 7, 0},
      {"EventFlag.SetEndingID(3);", 2152, 2, 0, 3},
  };
  // The stamina cap the stamina cases clamp against: 500 and 2147483647 both end at 100.
  Guest_WriteI16(game_state_ + 266, 100);
  for (const Case& c : cases) {
    if (c.size == 1) Guest_WriteU8(game_state_ + c.offset, static_cast<std::uint8_t>(c.before));
    else Guest_WriteI16(game_state_ + c.offset, static_cast<std::int16_t>(c.before));
    Run(c.script);
    // Read back at the case's own width, since the flags are bytes and stamina, use count and
    // ending are signed 16-bit.
    const std::int32_t got = c.size == 1 ? Guest_ReadU8(game_state_ + c.offset) : Guest_ReadI16(game_state_ + c.offset);
    EXPECT_EQ(got, c.after) << c.script;
  }
  Guest_WriteU8(game_state_ + 256, 9);
  // The stored day is one below the script's day: 9 in the byte reads as 10.
  EXPECT_EQ(IntOf(Call(EF(), "GetDay", {})), 10);
  Guest_WriteU8(game_state_ + 1856 + 44, 6);
  Guest_WriteU8(game_state_ + 1856 + 255, 8);
  // GetFlag(300) reads entry 44 (300 - 256), and GetFlag(-1) reads entry 255.
  EXPECT_EQ(IntOf(Call(EF(), "GetFlag", {I(300)})), 6);
  EXPECT_EQ(IntOf(Call(EF(), "GetFlag", {I(-1)})), 8);
  Guest_WriteI16(game_state_ + 264, -4);
  // Reading does not clamp: a stored -4 comes back as -4.
  EXPECT_EQ(IntOf(Call(Root(), "GetStaminaPoint", {})), -4);
  EXPECT_EQ(IntOf(Call(Root(), "GetFPS", {})), 30);
  Call(EF(), "SetExitStatus", {I(4)});
  EXPECT_EQ(player_->exitStatus, 4);
  Call(Root(), "Rapid", {});
  // With no argument Rapid sets a budget of 100 steps per frame; with an argument it takes that
  // number.
  EXPECT_EQ(player_->stepsPerFrame, 100);
  Call(Root(), "Rapid", {I(7)});
  EXPECT_EQ(player_->stepsPerFrame, 7);
}

// By the cases, an Int waits that many frames and a Float waits seconds times the frame rate,
// rounded down: 1.5 at 25 fps is 37.5, so 37. With a second argument of 0 the 25 fps is not used:
// 45 is 1.5 at 30. Zero, negative and String waits take no frames.
TEST_F(Builtins, Waits) {
  Reset();
  struct Case {
    const char* script;
    std::int32_t fps;
    int frames;
  };
  const Case cases[] = {
      {"Wait(30);", 30, 30},     {"Wait(1.5);", 30, 45}, {"Wait(1.5, 0);", 25, 45},
      {"Wait(1.5);", 25, 37},    {"Wait(0);", 30, 0},    {"Wait(-4);", 30, 0},
      {"Wait(\"x\");", 30, 0},   {"Wait(10000000000.0);", 30, 600},
  };
  for (const Case& c : cases) {
    SyntheticImage_WriteFrameRate(static_cast<std::uint32_t>(c.fps));
    // Seeded high so that the 10 checked afterwards can only come from Wait.
    player_->stepsPerFrame = 9999;
    int frames = 0;
    // 600 is the frame limit of the run, which is why the huge wait stops counting at 600.
    Run(c.script, 600, &frames);
    EXPECT_EQ(frames, c.frames) << c.script;
    EXPECT_EQ(player_->stepsPerFrame, 10) << c.script;  // every Wait sets the budget back
    // The huge wait is still pending when the run ends, so its thread is dropped before the next
    // case.
    EventVm->threads.clear();
  }
}

TEST_F(Builtins, WaitForPollsEveryEightFrames) {
  Reset();
  // Both ways of giving the result are tried: a last expression, and an explicit return.
  for (const char* f : {"def () { calls += 1; if (calls < 3) { 0; } else { 1; } }",
                        "def () { calls += 1; if (calls < 3) { return 0; } return 1; }"}) {
    player_->stepsPerFrame = 9999;
    int frames = 0;
    const std::string out = Run(std::string("calls = 0; WaitFor(") + f + "); print(calls);", 100, &frames);
    // Polls at frames 0, 8 and 16 give calls 1, 2 and 3, and the third returns 1, so the wait ends
    // after 16 frames.
    EXPECT_EQ(frames, 16) << f;
    EXPECT_EQ(out, "[script] 3\n") << f;
  }
  // A condition that gives no Int ends the thread.
  const std::string out = Run("WaitFor(def () { \"no\"; }); print(\"not reached\");", 100);
  EXPECT_EQ(out, "");
}

// Require runs the library inline, before "after". StartScript logs the start, lets the calling
// script go on to "started", and its own script also runs.
TEST_F(Builtins, RequireAndStartScript) {
  EventScripts s;
  s.Source("lib/x", "print(\"lib\");").Source("CTX/ev", "print(\"event\");");
  ASSERT_TRUE(s.Open());
  Reset();
  // Seeded at 5 so that the 9999 checked later shows StartScript set the budget.
  player_->stepsPerFrame = 5;
  // Cleared so the 1 read afterwards must come from StartScript.
  Guest_WriteU32(0x2EE6B4, 0);
  std::string out = Run("Require(\"lib/x\"); print(\"after\"); StartScript(\"CTX/ev\"); print(\"started\");");
  EXPECT_NE(out.find("[script] lib\n[script] after\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[event] StartScript CTX/ev\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[script] started\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[script] event\n"), std::string::npos) << out;
  EXPECT_EQ(player_->stepsPerFrame, 9999);
  EXPECT_EQ(Guest_ReadU32(0x2EE6B4), 1u);
  std::string err;
  // A non-String argument is reported as "?" in place of a name.
  Run("Require(\"nope\"); StartScript(\"x\"); StartScript(3);", 100, nullptr, &err);
  EXPECT_NE(err.find("[script] ERROR : script not found: nope\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[script] ERROR : script not found: x\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[script] ERROR : script not found: ?\n"), std::string::npos) << err;
}

TEST_F(Builtins, StartScriptClearsTheCancelHandlerAndTheMessage) {
  EventScripts s;
  s.Source("CTX/ev", "x = 1;");
  ASSERT_TRUE(s.Open());
  Reset();
  // The field is set only for this run and freed at the end.
  const GuestAddr field = Guest_Addr(Guest_Alloc(256));
  player_->field = field;
  Guest_WriteU16(game_state_ + 1472, u'A');
  Run("OnCancelEvent = 1; StartScript(\"CTX/ev\");");
  // StartScript removes the OnCancelEvent global set just before it, and zeroes the first unit of
  // the message at offset 1472.
  EXPECT_EQ(Object("OnCancelEvent"), nullptr);
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472), 0);
  player_->field = 0;
  Guest_Free(Guest_Ptr(field));
}

// With font.width 100 against a wrap width of 50, a space between words becomes a line break. A
// single long word stays whole, and newlines already in the text are kept.
TEST_F(Builtins, TextWrapAndMessages) {
  RecordingFont font;
  font.width = 100;
  EXPECT_EQ(TextWrap(u"a b", 1.0f, 50), u"a\nb");
  EXPECT_EQ(TextWrap(u"abcdefghijkl", 1.0f, 50), u"abcdefghijkl");
  EXPECT_EQ(TextWrap(u"a\nb", 1.0f, 50), u"a\nb");
  font.width = 10;
  // With width 10 everything fits, so runs of spaces and a trailing space are kept.
  EXPECT_EQ(TextWrap(u"a   b ", 1.0f, 50), u"a   b ");
  EXPECT_EQ(TextWrap(u"x\ny z", 1.0f, 50), u"x\ny z");
  Reset();
  const std::u16string ok(127, u'm');
  // 127 units is the longest message taken: its unit 127 holds the terminator.
  Call(EF(), "SetMessage", {S(ok)});
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 2 * 126), u'm');
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 2 * 127), 0);
  Call(EF(), "SetMessage", {S(std::u16string(128, u'n'))});
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472), u'm');  // dropped
  // A non-String argument stores nothing, leaving the earlier message.
  Call(EF(), "SetMessage", {I(5)});
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472), u'm');
  Call(EF(), "ClearMessage", {});
  // ClearMessage zeroes the whole text, not just its first unit: unit 126 is checked.
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 2 * 126), 0);
}

// Without its scratch block (no heap for it) TextWrap measures nothing and
// gives the text back whole, so SetMessage still stores it; the block is
// taken once there is room and wrapping comes back.
TEST_F(Builtins, TextWrapWithoutItsScratchBlockLeavesTheTextWhole) {
  Reset();
  RecordingFont font;
  font.width = 9000;  // any two words are wider than a message line
  // Takes every free block, so TextWrap cannot get its scratch block.
  const std::vector<GuestAddr> taken = ExhaustGuestHeap();
  std::vector<std::u16string> wrapped;
  {
    CaptureOutput quiet;  // the heap's "exhausted" lines
    for (const std::u16string& text : {std::u16string(u"a b"), std::u16string(u"x\ny  z "), std::u16string()})
      wrapped.push_back(TextWrap(text, 1.0f, 50));
    Call(EF(), "SetMessage", {S(u"a b")});
  }
  EXPECT_EQ(wrapped, (std::vector<std::u16string>{u"a b", u"x\ny  z ", u""}));
  // Nothing was measured while the heap was full.
  EXPECT_TRUE(font.calls.empty());
  ReleaseGuestHeap(taken);
  // The message stored under a full heap is "a b" unwrapped: unit 1 a space, unit 3 the
  // terminator.
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 2), u' ');
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 6), 0);
  Call(EF(), "SetMessage", {S(u"a b")});
  // Once blocks are free again, the same text wraps and unit 1 becomes a line break.
  EXPECT_EQ(Guest_ReadU16(game_state_ + 1472 + 2), u'\n');
  EXPECT_FALSE(font.calls.empty());
}

TEST_F(Builtins, ForgeNamesAreBoundedCopies) {
  Reset();
  // The smith's appraisal table names title 0 "www".
  ArchiveWriter w;
  w.Add(Archive_MakeKey("smith/114.bin"), AppraisalAsset({{u"www", 0, 0}}, {}));
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(kAppraisalAsset, "smith/114.bin");
  // An unterminated name runs on past its record: only 44 units are taken.
  const GuestAddr name = game_state_ + game_state::kCarriedSwords + kSwordRecordSize;  // slot 1's sword
  // 100 units with no terminator, longer than the 44-unit bound.
  for (GuestAddr i = 0; i < 100; ++i) Guest_WriteU16(name + 2 * i, u'w');
  qel::Ref r = Call(EF(), "GetWeaponName", {I(1)});
  ASSERT_TRUE(qel::Is(r, qel::Type::String));
  EXPECT_EQ(static_cast<qel::String&>(*r).text, std::u16string(44, u'w'));
  // With no slot argument the name is an empty String.
  r = Call(EF(), "GetWeaponName", {});
  EXPECT_EQ(static_cast<qel::String&>(*r).text, u"");
  // The first name is looked up by title number in the appraisal table added above.
  r = Call(EF(), "GetFirstName", {I(0)});
  EXPECT_EQ(static_cast<qel::String&>(*r).text, u"www");
}

TEST_F(Builtins, PlayerPoseAddsTheOrigin) {
  Reset();
  ScriptOrigin() = {10.0f, 20.0f, 30.0f, 1.0f};
  qel::Ref loc = Call(Root(), "L", {F(1.0f), F(2.0f), F(3.0f)});
  Call(EF(), "SetPlayerPose", {loc});
  // The pose is a 4x4 float matrix whose translation row starts at byte 48.
  const GuestAddr pose = game_state_ + 28224;
  EXPECT_EQ(Guest_ReadF32(pose + 48), 11.0f);
  EXPECT_EQ(Guest_ReadF32(pose + 56), 33.0f);
  // The origin is added to x, y and z only; w stays 1 rather than becoming 2.
  EXPECT_EQ(Guest_ReadF32(pose + 60), 1.0f);
  // A non-Locator argument is taken as the identity, so the translation is just the origin.
  Call(EF(), "SetPlayerPose", {I(4)});
  EXPECT_EQ(Guest_ReadF32(pose + 48), 10.0f);  // the identity, moved by the origin
  EXPECT_EQ(Guest_ReadF32(pose), 1.0f);
}

TEST_F(Builtins, Locators) {
  Reset();
  qel::Ref a = Call(Root(), "L", {I(1), I(2), I(3)});
  ASSERT_NE(Loc(a), nullptr);
  EXPECT_EQ(Loc(a)->m[12], 0.0f);  // positions must be Floats
  EXPECT_NE(std::as_const(a->attrs).Get("SetXYZ"), nullptr);  // clones carry the built-ins
  const qel::Ref marker = S(u"before");
  // A single Float makes no Locator: Call hands back the marker, showing no result was given.
  EXPECT_EQ(Call(Root(), "L", {F(1.0f)}, marker), marker);
  // SetXYZ answers self. A missing z is 0 and w stays 1.
  EXPECT_EQ(Call(a, "SetXYZ", {F(1.0f), F(2.0f)}), a);
  EXPECT_EQ(Loc(a)->m[12], 1.0f);
  EXPECT_EQ(Loc(a)->m[13], 2.0f);
  EXPECT_EQ(Loc(a)->m[14], 0.0f);
  EXPECT_EQ(Loc(a)->m[15], 1.0f);
  // The Int adds nothing: only the Float moves x.
  Call(a, "AddXYZ", {F(0.5f), I(9)});
  EXPECT_EQ(Loc(a)->m[12], 1.5f);
  EXPECT_EQ(Loc(a)->m[13], 2.0f);
  // Straight up: rows 0 and 1 of length 0, forward up.
  qel::Ref up = Call(Root(), "L", {F(1.5f), F(7.0f), F(0.0f)});
  // The step from a to up is (0, 5, 0), so the forward row, elements 8 to 10, becomes +y.
  Call(a, "SetDirection", {up});
  EXPECT_EQ(Loc(a)->m[9], 1.0f);
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(Loc(a)->m[i], 0.0f) << i;
  // Onto itself: nothing changes.
  const float before = Loc(a)->m[9];
  // A zero-length direction leaves the matrix as it was.
  Call(a, "SetDirection", {a});
  EXPECT_EQ(Loc(a)->m[9], before);
  qel::Ref b = Call(Root(), "L", {F(0.0f), F(0.0f), F(0.0f)});
  qel::Ref east = Call(Root(), "L", {F(4.0f), F(0.0f), F(0.0f)});
  // Facing +x: the forward row is (1,0,0), row 0 becomes (0,0,-1) and row 1 stays (0,1,0).
  Call(b, "SetDirection", {east});
  EXPECT_EQ(Loc(b)->m[8], 1.0f);
  EXPECT_EQ(Loc(b)->m[2], -1.0f);
  EXPECT_EQ(Loc(b)->m[5], 1.0f);
  // One Float scales only row 0, to length 2; rows 1 and 2 keep length 1.
  Call(b, "SetScale", {F(2.0f)});
  auto len = [&](int r) {
    const float* m = Loc(b)->m + 4 * r;
    return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  };
  EXPECT_FLOAT_EQ(len(0), 2.0f);
  EXPECT_FLOAT_EQ(len(1), 1.0f);
  EXPECT_FLOAT_EQ(len(2), 1.0f);
  // All four values are stored. Pos takes its index modulo 4: 5 reads element 1 (5.0) and -1 reads
  // element 3 (7.0).
  Call(b, "SetXYZ", {F(1.0f), F(5.0f), F(6.0f), F(7.0f)});
  EXPECT_EQ(static_cast<qel::Float&>(*Call(b, "Pos", {I(5)})).value, 5.0f);
  EXPECT_EQ(static_cast<qel::Float&>(*Call(b, "Pos", {I(-1)})).value, 7.0f);
  // On a self that is no Locator: nothing changes, SetXYZ still answers self.
  qel::Ref plain = EventVm->NewObject();
  // The Locator built-ins are copied onto a plain object to show they check the kind of their
  // self.
  plain->attrs.Set("SetXYZ", *std::as_const(a->attrs).Get("SetXYZ"));
  plain->attrs.Set("Pos", *std::as_const(a->attrs).Get("Pos"));
  EXPECT_EQ(Call(plain, "SetXYZ", {F(1.0f)}), plain);
  EXPECT_EQ(Call(plain, "Pos", {}, marker), marker);
  // Called on a Locator, it sets the script origin: missing components become 0 and w is 1.
  Call(a, "SetOriginXYZ", {F(3.0f)});
  EXPECT_EQ(ScriptOrigin(), (std::array<float, 4>{3.0f, 0.0f, 0.0f, 1.0f}));
}

using FakeField = FakeFieldTest;

TEST_F(FakeField, MapLoadAndWaitLoading) {
  // Entering a map draws two empty frames first, then the stage starts on
  // the map's outside part: its number, step 0 and a new map object.
  GsRecorder gs;
  // Each entered map draws frames, so BeginFrame calls count entries.
  const auto entered = [&] { return gs.Count("BeginFrame"); };
  const auto outside = [&] {
    return std::to_string(Guest_ReadI32(stage_ + stage::kOutsideNumber)) + " step " +
           std::to_string(Guest_ReadI32(stage_ + stage::kOutsideStep)) +
           (Guest_ReadU32(stage_ + stage::kOutsideMap) != 0 ? " map" : " no map");
  };
  Reset(field_);
  Run("Map.Load(3);");
  // Loading the map already current draws nothing and leaves the outside part unstarted.
  EXPECT_EQ(entered(), 0u);  // the current map
  EXPECT_EQ(outside(), "3 step -1 no map");
  Run("Map.Load(5);");
  EXPECT_EQ(entered(), 2u);
  EXPECT_EQ(outside(), "5 step 0 map");
  // The wind gain at +176 starts at 0.1.
  EXPECT_FLOAT_EQ(Guest_ReadF32(field_ + 176), 0.1f);
  Run("Map.SetWindGain(0.7); Map.SetWindGain(2);");
  EXPECT_FLOAT_EQ(Guest_ReadF32(field_ + 176), 0.0f);  // an Int is no Float: the default 0
  // A pending load (word +16 while 0x2ee518 is set): the load waits for it.
  Guest_WriteU32(0x2EE518, 1);
  Guest_WriteI32(stage_ + 16, 5);
  player_->stepsPerFrame = 9999;
  // The run gives the load only 3 frames, which is not enough to finish while the load is pending.
  Run("Map.Load(6); print(\"entered\");", 3);
  EXPECT_EQ(entered(), 2u);
  EXPECT_EQ(outside(), "5 step 0 map");
  Guest_WriteI32(stage_ + 16, -1);
  int frames = 0;
  // An empty script only advances the threads already waiting, here the Map.Load thread.
  const std::string out = Run("", 10, &frames);
  EXPECT_EQ(entered(), 4u);  // entered once more
  EXPECT_EQ(outside(), "6 step 0 map");
  EXPECT_EQ(out, "[script] entered\n");
  Guest_WriteI32(stage_ + 16, 2);
  // WaitLoading keeps the thread waiting while word +16 is not -1: both frames of the run pass
  // with "loaded" unprinted.
  Run("Map.WaitLoading(); print(\"loaded\");", 2, &frames);
  EXPECT_EQ(frames, 2);
  Guest_WriteI32(stage_ + 16, -1);
  EXPECT_EQ(Run("", 5), "[script] loaded\n");
  // Cleared so later tests see no pending load.
  Guest_WriteU32(0x2EE518, 0);
}

TEST_F(FakeField, Objects) {
  // Kinds 0..7: kind k of class k, taken as item 40 + k.
  std::vector<KindSpec> kinds;
  for (std::uint8_t k = 0; k < 8; ++k)
    kinds.push_back({.name = "k" + std::to_string(k), .klass = k, .item = static_cast<std::uint8_t>(40 + k)});
  const std::vector<std::uint8_t> table = KindTable(kinds), none = PlacementList({});
  ObjectKinds_LoadFrom(table.data(), table.size(), none.data(), none.size());
  Reset(field_);
  // Acquisition: class 3 to the carried list, 5 and 7 to the sorted list.
  Run("Object.Acquisition(3); Object.Acquisition(5); Object.Acquisition(4);");
  // The carried list at 336 gets item 43, the item of kind 3; the sorted list at 344 gets 45.
  EXPECT_EQ(Guest_ReadU8(game_state_ + 336), 43);
  EXPECT_EQ(Guest_ReadU8(game_state_ + 344), 45);
  // Fill all eight carried slots so the next Acquisition finds no room.
  for (GuestAddr i = 0; i < 8; ++i) Guest_WriteU8(game_state_ + 336 + i, static_cast<std::uint8_t>(60 + i));
  Run("Object.Acquisition(3);");
  for (GuestAddr i = 0; i < 8; ++i) EXPECT_EQ(Guest_ReadU8(game_state_ + 336 + i), 60 + i);  // full: unchanged
  // SettoChar: only listed, unprotected objects are attached; an unlisted
  // one is never read.
  const GuestAddr listed = AddObject();
  // Added with 0x20, the guarded object must not be attached.
  const GuestAddr guarded = AddObject(0x20);
  // Character 2 on the field's list, its held-object slot empty.
  const GuestAddr chara = Guest_Addr(Guest_Alloc(chara::kOtherSize));
  const GuestAddr slot = Guest_Addr(Guest_Alloc(4));
  std::memset(Guest_Ptr(chara), 0, chara::kOtherSize);
  Guest_WriteU32(slot, 0);
  Guest_WriteI32(chara + chara::kId, 2);
  Guest_WriteU32(chara + chara::kHeldSlot, slot);
  GList_Insert(list_ + chara_list::kAll, GList_End(list_ + chara_list::kAll), chara);
  // A snapshot of the listed objects, compared after the SettoChar calls.
  const std::vector<GuestAddr> objects = Listed();
  Run("Object.SettoChar(2, " + std::to_string(listed) + ");");
  EXPECT_EQ(Guest_ReadU32(slot), listed);
  // 16 is an address that is not on the object list.
  for (const std::string& o : {std::to_string(guarded), std::string("16")}) {
    Run("Object.SettoChar(2, " + o + ");");
    EXPECT_EQ(Guest_ReadU32(slot), listed) << o;
  }
  // Object 0 empties the held slot.
  Run("Object.SettoChar(2, 0);");
  EXPECT_EQ(Guest_ReadU32(slot), 0u);
  EXPECT_EQ(Listed(), objects);  // none made or deleted
  // ReleasefromChar calls the object's release slot (+36), as the object
  // classes register it: a zero velocity of four floats and thrown 0.
  static int releases = 0;
  static std::vector<float> got;
  struct Release {
    static void Fn(GuestAddr, float vx, float vy, float vz, float vw, std::int32_t thrown) {
      ++releases;
      got = {vx, vy, vz, vw, static_cast<float>(thrown)};
    }
  };
  const GuestAddr address = Guest_NewNativeAddress();
  Guest_Register(address, GuestFn(&Release::Fn), "release");
  // A 64-byte vtable whose only filled entry is the release slot at +36.
  const GuestAddr vtable = Guest_Addr(Guest_Alloc(64));
  Guest_WriteU32(vtable + 36, address);
  // The object's own vtable pointer at +120 is saved, to be put back before the manager destroys
  // it.
  const GuestAddr own = Guest_ReadU32(listed + 120);
  Guest_WriteU32(listed + 120, vtable);
  Guest_WriteU32(slot, listed);
  // The second call names an object the character does not hold, so the release count stays 1.
  Run("Object.ReleasefromChar(2, " + std::to_string(listed) + "); Object.ReleasefromChar(2, 99);");
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(got, (std::vector<float>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Guest_ReadU32(slot), 0u);  // the character holds it no more
  Guest_WriteU32(listed + 120, own);  // its own class destroys it with the manager
  Guest_Unregister(address);

  // The real crate (kind 0), held and thrown by character 2: released, its
  // item volume is thrown no more and has no thrower, and it has no speed.
  const auto floats = [](GuestAddr a) {
    std::vector<float> v;
    for (GuestAddr k = 0; k < 4; ++k) v.push_back(Guest_ReadF32(a + 4 * k));
    return v;
  };
  const GuestAddr volumes = VolumeImage_StartList();
  const GuestAddr status = Guest_Addr(Guest_Alloc(16));
  // The crate joins a fresh volume list, gets a holder and is marked thrown, so the release has
  // state to undo.
  objclass::Crate_Join(listed, volumes);
  const GuestAddr item = objclass::Crate_Volume(listed);
  ASSERT_NE(item, 0u);
  objclass::Crate_SetHolder(listed, status);
  objclass::Crate_Thrown(listed, 1);
  ASSERT_EQ(Guest_ReadU32(item + vol::kThrower), status);
  Guest_WriteU32(slot, listed);
  Run("Object.ReleasefromChar(2, " + std::to_string(listed) + ");");
  EXPECT_EQ(Guest_ReadI32(item + vol::kItemFlags) & vol::kItemThrown, 0);
  EXPECT_EQ(Guest_ReadU32(item + vol::kThrower), 0u);
  EXPECT_EQ(Guest_ReadU32(listed + obj::kHolder), 0u);
  EXPECT_EQ(floats(listed + obj::kVelocity), (std::vector<float>{0, 0, 0, 0}));
  // The crate leaves the volume list before the list is destroyed, then the test's own blocks are
  // freed.
  objclass::Crate_Leave(listed, volumes);
  Volumes_Destroy(volumes, 1);
  Guest_Free(Guest_Ptr(status));
  GList_Clear(list_ + chara_list::kAll);
  for (GuestAddr a : {vtable, chara, slot}) Guest_Free(Guest_Ptr(a));
}

}  // namespace
