/*
 * Shared fixture for the event host: fresh guest memory, a game-state record, a guest-heap Player
 * and a sound recorder whose stream stops land in one process-wide log. ResetEventHost runs on
 * both SetUp and TearDown, so no case inherits the event machine, the switches or the light and
 * effect state of the one before. Run compiles a source and drives it a frame at a time; Call runs
 * one built-in to its end on a thread of its own.
 */
#include "support/event_host.h"

#include "game/chara/forge.h"
#include "game/event/builtins_battle.h"
#include "game/event/event_player.h"
#include "game/event/event_state.h"
#include "game/flow/end_roll.h"
#include "game/flow/render_effect.h"
#include "game/world/point_lights.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "native/light.h"
#include "qel/compile.h"
#include "support/capture.h"

namespace qmr::test {

namespace {

// One log for the whole process; RecordEventCalls empties this same object, so a pointer taken
// earlier sees the emptied log.
EventCallLog log_;

void Log(std::string line) { log_.calls.push_back(std::move(line)); }
std::string N(std::int32_t v) { return std::to_string(v); }

}  // namespace

// "%#x" puts no prefix on zero, so 0 reads "0" and 0x4000a0 reads "0x4000a0"; 16 bytes hold any
// 32-bit value.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#x", v);
  return buf;
}

// rfind from position 0 is a starts-with test; an empty prefix counts every call.
int EventCallLog::Count(std::string_view prefix) const {
  int n = 0;
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

EventCallLog& RecordEventCalls() {
  log_ = EventCallLog{};
  return log_;
}

void ResetEventHost() {
  EventVm.reset();
  CurrentPlayer = nullptr;
  ProbeMapId = -1;
  ProbeScriptName.clear();
  Event_ResetSwitches();
  Event_ResetSharedState();
  Battle_ResetState();
  Event_ResetPlayerSwitches();
  Forge_Forget();
  Light_ResetForTest();
  Lights_ResetForTest();
  RenderEffect_Forget();
  EndRoll_Forget();
}

// Guest memory comes up before the reset and the allocations; the log is emptied before any sound
// call can be recorded.
void EventHostTest::SetUp() {
  GuestMemoryTest::SetUp();
  ResetEventHost();
  calls_ = &RecordEventCalls();
  // The sound layer's calls: the streams stopped go to the log; every call
  // to `sound_heard_` when a case listens.
  sound_.emplace();
  sound_->on_call = [this](const SoundCall& c) {
    if (c.name == "stop_streams") Log("Sound_StopStreams(" + N(static_cast<std::int32_t>(c.args[0])) + ")");
    if (c.name == "stop_effect_streams") Log("Sound_StopEffectStreams(" + N(static_cast<std::int32_t>(c.args[0])) + ")");
    if (sound_heard_) sound_heard_(c);
  };
  game_state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, game_state_);
  player_ = static_cast<Player*>(Guest_Alloc(sizeof(Player)));
  *player_ = Player{0, 0, 0, 0, 0, 10};
  CurrentPlayer = player_;
}

// sound_heard_ is dropped before the recorder, and the host is reset before the Player is freed,
// since CurrentPlayer points at it.
void EventHostTest::TearDown() {
  sound_heard_ = nullptr;
  sound_.reset();
  ResetEventHost();
  Guest_Free(player_);
  Guest_Free(Guest_Ptr(game_state_));
  Guest_WriteU32(kGuestGameStateWord, 0);
  // The text block the built-ins may have taken stays for the process.
  GuestMemoryTest::TearDown();
}

std::string EventHostTest::Reset(GuestAddr field) {
  CaptureOutput cap;
  EventPlayer_Reset(player_, field);
  return cap.out();
}

// A compile error returns before any frame runs and leaves `ran` and `err` untouched. The frame in
// which RunThreads reports no thread left is not counted: a script done in its first frame gives
// `ran` 0, and one still running after 100 frames gives 100.
std::string EventHostTest::Run(std::string_view source, int frames, int* ran, std::string* err) {
  CaptureOutput cap;
  if (!EventVm) EventPlayer_Reset(player_, 0);
  qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "test", nullptr);
  if (!r.ok) return "compile error: " + r.error;
  auto code = EventVm->LoadCompiled(qel::CodeBuffer::Serialize(r.code), "test");
  EventVm->StartThread(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
  int n = 0;
  while (n < frames) {
    if (before_frame_) before_frame_(n);
    if (EventVm->RunThreads(player_->stepsPerFrame)) break;
    ++n;
  }
  if (ran) *ran = n;
  if (err) *err = cap.err();
  return cap.out();
}

// Steps the thread one at a time, at most 100000 times; a call that never ends returns whatever
// result the thread holds then.
qel::Ref EventHostTest::Call(const qel::Ref& obj, const std::string& name, std::vector<qel::Ref> args,
                             qel::Ref before) {
  qel::Thread t(EventVm.get());
  t.handle = EventVm->NewInt(0);
  t.result = std::move(before);
  auto list = EventVm->NewList();
  list->elements = std::move(args);
  t.PushCall(obj, qel::VM::GetAttr(obj, name), list, EventVm->NewObject());
  for (int i = 0; i < 100000 && !t.Run(1); ++i) {
  }
  return t.result;
}

// The const Get only looks up, so a missing name gives null instead of adding an attribute.
qel::Ref EventHostTest::Object(const char* name) const {
  const qel::Ref* o = std::as_const(EventVm->root->attrs).Get(name);
  return o ? *o : nullptr;
}

std::int32_t IntOf(const qel::Ref& r, std::int32_t otherwise) {
  return qel::Is(r, qel::Type::Int) ? static_cast<const qel::Int&>(*r).value : otherwise;
}

}  // namespace qmr::test
