#pragma once
// State and helpers the event built-ins and the event player share. All of
// it is process-wide and survives every rebuild of the event script machine;
// only the player's cancel clears the lists, the origin and the rule slots.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guest/game_state.h"
#include "guest/memory.h"
#include "qel/thread.h"
#include "qel/value.h"

// A place and a direction: a 4x4 matrix by rows (rows 0..2 the right, up and
// forward axes, row 3 the position). Its Type() is 8, which the language also
// uses for another kind, so test for a Locator with Event_AsLocator.
class Locator : public qel::Obj {
 public:
  Locator();
  qel::Ref Clone() const override;

  alignas(16) float m[16];
};

// The Locator behind a script value, or null when the value is no Locator.
Locator* Event_AsLocator(const qel::Ref& value);
// A clone of root.Locator, which new Locators are made from. A script may
// have replaced it by any value, an empty one included: that clones to empty.
qel::Ref Event_CloneRootLocator(const qel::Frame& frame);
// An identity Locator made on first use and kept until the process ends.
const std::shared_ptr<Locator>& Event_DefaultLocator();

// Characters: 0 the player, 1..999 the people of the story, N + 1000 the
// battle twin of N. T(id): id + 1000 for every id up to 999 but 0 and 100
// (negative ids included), the id itself otherwise.
std::int32_t Event_TwinId(std::int32_t id);
// The id through which a character acts: its twin while the twin is in the
// field's chara list and active, else the id itself.
std::int32_t Event_ActingId(GuestAddr field, std::int32_t id);

// The world offset script positions are measured from; (0, 0, 0, 1) at start.
std::array<float, 4>& ScriptOrigin();
void ScriptOrigin_Reset();

// Characters scripts loaded, and those whose removal they deferred.
std::vector<std::int32_t>& LoadedCharaIds();
std::vector<std::int32_t>& FormerCharaIds();
// Erases every occurrence of the id from both lists.
void Event_ForgetCharaId(std::int32_t id);
// The id a deferred deletion parks a character under: id + 10000, wrapping
// rather than overflowing for the odd number a script may pass.
std::int32_t Event_FormerFieldId(std::int32_t id);

// Paths scripts defined: character id -> guest address of its 192-byte path
// record; and the run state of each character's point-to-point run (0
// paused, 1 running, 2 stop asked).
std::map<std::int32_t, GuestAddr>& PathTable();
std::map<std::int32_t, std::int32_t>& PathRunStates();

// The guest parameter blocks built-ins hand to the game, each taken from the
// guest heap on its first use and reused by every later call, so that calls
// made every frame allocate nothing.
enum class EventBlock : std::uint8_t {
  kSpawnRecord,      // 64 bytes, a copy of a default spawn record
  kPlayMotion,       // 24-byte motion requests, one per user
  kPlayFrameMotion,
  kCopyTwinMotion,
  kMatrix,           // 64 bytes: a matrix handed over
  kPoint,            // 16 bytes: a point handed over
  kMoveRoutine,      // 64 bytes: Move's routine record
  kPathRunRoutine,   // 64 bytes: the record of the point-to-point runs
  kPathRoutine,      // 32 bytes: the record of PathRunningExec
  kWatchRoutine,     // 64 bytes: Battle.SetSeeCharacter's routine record
  kSoundPosition,    // 16 bytes: where a placed sound plays
  kSerifRecord,      // 32 bytes: SetSerif2's speech record
  kSelectRecord,     // 36 bytes: SetTalkSelect's choice record
  kShopRecord,       // 12 bytes: Shop's opening record
  kPadRequest,       // 36 bytes: PadWave's vibration request
  kCaption,          // 4144 bytes: the telops' caption block
  kCount,
};
// The block, or 0 while the heap cannot supply it (the caller then does
// nothing).
GuestAddr Event_Block(EventBlock which);

// Battle rules: a callable taking the frames the battle has run and answering
// true when it is over. Rule index -2..9 lives in slot index + 2.
using BattleRule = std::function<bool(std::int32_t)>;
inline constexpr int kBattleRuleSlots = 12;
std::array<BattleRule, kBattleRuleSlots>& BattleRules();
// Stores a rule under its index; an index outside -2..9 is ignored.
void BattleRules_Set(std::int32_t index, BattleRule rule);
void BattleRules_Clear();

// The 4096-byte guest block text built-ins hand to the interface, taken from
// the guest heap on first use; 0 while the heap cannot supply it.
inline constexpr std::uint32_t kEventTextBufferBytes = 4096;
GuestAddr EventTextBuffer();
// Copies at most 2047 units of the text and a 0 into the block; returns the
// block, or 0 when there is none (the caller then does nothing).
GuestAddr Event_CopyText(const std::u16string& text);
// The same into a block of its own (room for 2048 units at `at`).
void Event_WriteText(GuestAddr at, const std::u16string& text);

// Set when the player cuts a wait short with a button.
bool& WaitSkipped();
// Set once AddCharEffect has reported a kind it cannot make.
bool& CharEffectReported();

// Argument and result helpers of every built-in.
// An Int argument's value; anything else gives the fallback.
inline std::int32_t Event_IntArg(const qel::Frame& frame, std::uint64_t index, std::int32_t fallback = 0) {
  frame.GetInt(index, fallback);
  return fallback;
}
// A Float argument's value; anything else (an Int included) gives 0.0.
float Event_FloatArg(const qel::Frame& frame, std::uint64_t index);
float Event_FloatArgOr(const qel::Frame& frame, std::uint64_t index, float fallback);
void Event_SetIntResult(qel::Frame& frame, std::int32_t value);

// A waiting built-in's own fields on its frame, all zero when it is pushed:
// first and second (i32), third (i32 or f32) and held (a script object).
inline std::int32_t Wait_First(const qel::Frame& f) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(f.scratch0)));
}
inline std::int32_t Wait_Second(const qel::Frame& f) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(f.scratch0) >> 32));
}
inline void Wait_SetFirst(qel::Frame& f, std::int32_t v) {
  const std::uint64_t s = static_cast<std::uint64_t>(f.scratch0);
  f.scratch0 = static_cast<std::int64_t>((s & 0xFFFFFFFF00000000ull) | static_cast<std::uint32_t>(v));
}
inline void Wait_SetSecond(qel::Frame& f, std::int32_t v) {
  const std::uint64_t s = static_cast<std::uint64_t>(f.scratch0);
  f.scratch0 = static_cast<std::int64_t>((s & 0xFFFFFFFFull) | (std::uint64_t{static_cast<std::uint32_t>(v)} << 32));
}
// Both an i32 and an f32 are held exactly by the field's double.
inline std::int32_t Wait_ThirdInt(const qel::Frame& f) { return static_cast<std::int32_t>(f.scratch1); }
inline float Wait_ThirdFloat(const qel::Frame& f) { return static_cast<float>(f.scratch1); }
inline void Wait_SetThird(qel::Frame& f, std::int32_t v) { f.scratch1 = v; }
inline void Wait_SetThird(qel::Frame& f, float v) { f.scratch1 = v; }
inline qel::Ref& Wait_Held(qel::Frame& f) { return f.scratchObj; }

// The game's frame rate (frames per second).
std::int32_t Event_FrameRate();
// Truncates toward zero, held to the int range; NaN gives 0.
std::int32_t Event_SaturatingInt(double value);
// Seconds at `rate` frames a second as whole frames, saturating.
std::int32_t Event_SecondsToFrames(float seconds, float rate);
// Seconds at the game's frame rate.
std::int32_t Event_SecondsToFrames(float seconds);
// old + add in 64 bits, clamped to lo..hi.
std::int32_t Event_AddClamped(std::int32_t old, std::int32_t add, std::int32_t lo, std::int32_t hi);

// The game-state record (guest word 0x2ee688), or 0 when there is none.
GuestAddr Event_GameState();
// The game state as its word names it (0 when the word is 0 or points
// outside guest memory); its fields are tested one by one before use, as the
// word may hold anything a script left.
GameState Event_GameStateView();
// The field (a GuestField or GuestArray), or nothing when it does not lie in
// guest memory.
template <typename F>
std::optional<F> Event_Reachable(const F& f) {
  if (!Guest_InRange(f.addr(), F::kSize)) return std::nullopt;
  return f;
}
// A field of the game state, or nothing when there is no record or the field
// does not lie in guest memory (built-ins then do nothing and store no result).
template <typename F>
std::optional<F> Event_StateField(F (GameState::*field)() const) {
  const GameState state = Event_GameStateView();
  if (!state) return std::nullopt;
  return Event_Reachable((state.*field)());
}
// A pointer word read from a guest record: followed only when it is non-zero
// and `size` bytes there lie in guest memory; 0 otherwise.
GuestAddr Event_GuestPointer(GuestAddr word_address, std::uint32_t size);

// Back to the state at process start, the text block forgotten (for tests,
// whose guest heap starts afresh).
void Event_ResetSharedState();

// atoi without its undefined overflow: values beyond an int saturate.
std::int32_t Event_Atoi(const char* text);
