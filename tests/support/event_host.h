#pragma once
// Test kit for the event host: a fixture with fresh guest memory, a
// game-state record, a Player, a recorder at the sound layer (the streams it
// is told to stop logged in order) and the host's process-wide state reset.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/event/event_host.h"
#include "guest/memory.h"
#include "qel/vm.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"

namespace qmr::test {

// What the sound layer was told, one line per call ("name(arg)").
struct EventCallLog {
  std::vector<std::string> calls;

  // How many calls began with `prefix`.
  int Count(std::string_view prefix) const;
};

// Empties the log and returns it.
EventCallLog& RecordEventCalls();

// Forgets the host's once-read switches and process-wide state: events
// switch, call trace, probe state, shared lists and slots, the text block,
// what the smith loaded and handed out, the sun and point lights, the
// screen effects and the credits roll.
void ResetEventHost();

class EventHostTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the machine (EventPlayer_Reset) with the output captured.
  std::string Reset(GuestAddr field = 0);
  // Compiles `source` into the event machine and runs it on a thread of its
  // own, a frame of the player's budget at a time, until no thread is left
  // or `frames` frames have run. Returns what was printed; `ran` gets the
  // frames after which threads remained, `err` what went to standard error.
  std::string Run(std::string_view source, int frames = 100, int* ran = nullptr, std::string* err = nullptr);
  // When set, Run calls it before each frame with the frame's number (0 the
  // first): scripted presses and the like.
  std::function<void(int)> before_frame_;
  // Calls built-in `name` of `obj` on a thread whose result is `before`
  // beforehand, runs the call to its end, and returns the thread's result.
  qel::Ref Call(const qel::Ref& obj, const std::string& name, std::vector<qel::Ref> args,
                qel::Ref before = nullptr);
  qel::Ref Root() const { return EventVm->root; }
  qel::Ref Object(const char* name) const;
  qel::Ref I(int v) const { return EventVm->NewInt(v); }
  qel::Ref F(float v) const { return EventVm->NewFloat(v); }
  qel::Ref S(const std::u16string& s) const { return EventVm->NewString(s); }

  Player* player_ = nullptr;
  GuestAddr game_state_ = 0;
  EventCallLog* calls_ = nullptr;
  // Every call into the sound layer is recorded here (none reaches it); the
  // streams stopped are also logged in calls_, and a case that sets
  // `sound_heard_` is told of each call.
  std::optional<SoundRecorder> sound_;
  std::function<void(const SoundCall&)> sound_heard_;
};

// A guest address or word as the fakes log it ("0x4000a0", "0").
std::string Hex(std::uint32_t v);

// The Int value of a result, or `otherwise` when it is no Int.
std::int32_t IntOf(const qel::Ref& r, std::int32_t otherwise = -999999);

}  // namespace qmr::test
