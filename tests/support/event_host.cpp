#include "support/event_host.h"

#include "game/event/event_calls.h"
#include "game/event/event_state.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "qel/compile.h"
#include "support/capture.h"

namespace qmr::test {

namespace {

EventCallLog log_;

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#x", v);
  return buf;
}

GuestAddr FakeGetStatus(GuestAddr list, std::int32_t id) {
  log_.calls.push_back("CharaList_GetStatus(" + Hex(list) + ", " + std::to_string(id) + ")");
  auto it = log_.statuses.find({list, id});
  return it == log_.statuses.end() ? 0 : it->second;
}

}  // namespace

EventCallLog& RecordEventCalls() {
  log_ = EventCallLog{};
  EventCalls& c = Event_Calls();
  c.chara_list_get_status = &FakeGetStatus;
  return log_;
}

void ResetEventHost() {
  EventVm.reset();
  CurrentPlayer = nullptr;
  ProbeMapId = -1;
  ProbeScriptName.clear();
  Event_ResetSwitches();
  Event_ResetSharedState();
  Event_ResetCalls();
}

void EventHostTest::SetUp() {
  GuestMemoryTest::SetUp();
  ResetEventHost();
  calls_ = &RecordEventCalls();
  game_state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
  Guest_WriteU32(kGuestGameStateWord, game_state_);
  player_ = static_cast<Player*>(Guest_Alloc(sizeof(Player)));
  *player_ = Player{0, 0, 0, 0, 0, 10};
  CurrentPlayer = player_;
}

void EventHostTest::TearDown() {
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

std::string EventHostTest::Run(std::string_view source, int frames, int* ran) {
  CaptureOutput cap;
  if (!EventVm) EventPlayer_Reset(player_, 0);
  qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "test", nullptr);
  if (!r.ok) return "compile error: " + r.error;
  auto code = EventVm->LoadCompiled(qel::CodeBuffer::Serialize(r.code), "test");
  EventVm->StartThread(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
  int n = 0;
  while (n < frames && !EventVm->RunThreads(player_->stepsPerFrame)) ++n;
  if (ran) *ran = n;
  return cap.out();
}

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

qel::Ref EventHostTest::Object(const char* name) const {
  const qel::Ref* o = std::as_const(EventVm->root->attrs).Get(name);
  return o ? *o : nullptr;
}

std::int32_t IntOf(const qel::Ref& r, std::int32_t otherwise) {
  return qel::Is(r, qel::Type::Int) ? static_cast<const qel::Int&>(*r).value : otherwise;
}

}  // namespace qmr::test
