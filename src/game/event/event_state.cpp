/*
 * Holds the process-wide state the event built-ins share, and the helpers they read arguments and
 * guest data with. Locator objects carry a 4x4 matrix that starts as the identity and is copied
 * along with the attributes on Clone. The lists of loaded and former character ids, the path
 * tables, battle rules, script origin, flags, text buffer and guest blocks live in statics that
 * Event_ResetSharedState puts back. The numeric helpers turn seconds into frames, clamp sums and
 * parse integers without overflowing 32 bits. Event_GuestPointer follows a guest pointer word only
 * when both the word and its target lie in guest memory.
 */
#include "game/event/event_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "game/chara/chara_list.h"
#include "game/event/builtins_chara.h"
#include "game/world/field.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "qel/vm.h"

namespace {

constexpr std::uint32_t kTextUnits = 2047;       // text units the buffer takes

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

// Every new Locator starts as the identity matrix.
Locator::Locator() : qel::Obj(static_cast<qel::Type>(8)) { std::copy(std::begin(kIdentity), std::end(kIdentity), m); }

qel::Ref Locator::Clone() const {
  auto c = std::make_shared<Locator>();
  std::copy(std::begin(m), std::end(m), c->m);
  // Clone makes a new Locator with the matrix and the attributes copied.
  c->CopyAttrs(*this);
  return c;
}

qel::Ref Event_CloneRootLocator(const qel::Frame& frame) {
  // The clone starts with the root Locator's matrix and attributes; the answer is null when the
  // root has no Locator.
  const qel::Ref proto = qel::VM::GetAttr(frame.vm().root, "Locator");
  return proto ? proto->Clone() : nullptr;
}

// Null for any value that is not a Locator.
Locator* Event_AsLocator(const qel::Ref& value) { return dynamic_cast<Locator*>(value.get()); }

const std::shared_ptr<Locator>& Event_DefaultLocator() {
  // Never destroyed: built-ins may reach it from the exit hook's teardown.
  static const auto* locator = new std::shared_ptr<Locator>(std::make_shared<Locator>());
  return *locator;
}

std::int32_t Event_TwinId(std::int32_t id) {
  // Ids up to 999, other than 0 and 100, pair with id + 1000: 5 gives 1005 and -3 gives 997. 0,
  // 100 and 1000 or more map to themselves.
  if (id <= 999 && id != 0 && id != 100) return id + 1000;
  return id;
}

std::int32_t Event_ActingId(GuestAddr field, std::int32_t id) {
  const std::int32_t twin = Event_TwinId(id);
  // The twin is chosen only when it is active in the field's character list; with no twin, no
  // field or no list, the id stays.
  if (twin == id || field == 0) return id;
  const GuestAddr list = Event_GuestPointer(Field{field}.chara_list().addr(), 4);
  if (list == 0) return id;
  return Event_IsActive(CharaList_GetStatus(list, twin)) ? twin : id;
}

std::array<float, 4>& ScriptOrigin() {
  // The origin starts at (0, 0, 0, 1), which ScriptOrigin_Reset restores.
  static std::array<float, 4> origin{0.0f, 0.0f, 0.0f, 1.0f};
  return origin;
}

void ScriptOrigin_Reset() { ScriptOrigin() = {0.0f, 0.0f, 0.0f, 1.0f}; }

std::vector<std::int32_t>& LoadedCharaIds() {
  static std::vector<std::int32_t> ids;
  return ids;
}

std::vector<std::int32_t>& FormerCharaIds() {
  static std::vector<std::int32_t> ids;
  return ids;
}

void Event_ForgetCharaId(std::int32_t id) {
  // Every occurrence of the id is removed from both lists.
  for (std::vector<std::int32_t>* list : {&LoadedCharaIds(), &FormerCharaIds()})
    list->erase(std::remove(list->begin(), list->end(), id), list->end());
}

std::int32_t Event_FormerFieldId(std::int32_t id) {
  // The addition is unsigned, so it wraps instead of overflowing: 5 gives 10005.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + 10000u);
}

std::map<std::int32_t, GuestAddr>& PathTable() {
  static std::map<std::int32_t, GuestAddr> table;
  return table;
}

std::map<std::int32_t, std::int32_t>& PathRunStates() {
  static std::map<std::int32_t, std::int32_t> states;
  return states;
}

std::array<BattleRule, kBattleRuleSlots>& BattleRules() {
  static std::array<BattleRule, kBattleRuleSlots> rules;
  return rules;
}

void BattleRules_Set(std::int32_t index, BattleRule rule) {
  // Indexes -2 .. kBattleRuleSlots - 3 map to slots 0 .. kBattleRuleSlots - 1; any index outside
  // that range is ignored.
  if (index < -2 || index > kBattleRuleSlots - 3) return;
  BattleRules()[static_cast<std::size_t>(index + 2)] = std::move(rule);
}

void BattleRules_Clear() {
  for (BattleRule& rule : BattleRules()) rule = nullptr;
}

namespace {
// Made on first use and kept while the heap lives.
GuestKeptBlock text_buffer(kEventTextBufferBytes);

constexpr std::size_t kBlockCount = static_cast<std::size_t>(EventBlock::kCount);
constexpr std::array<std::uint32_t, kBlockCount> kBlockSizes = {64, 24, 24, 24, 64, 16, 64, 64, 32, 64, 16, 32, 36, 12, 36, 4144};

template <std::size_t... I>
std::array<GuestKeptBlock, kBlockCount> NewBlocks(std::index_sequence<I...>) {
  // One kept block per EventBlock, each sized by kBlockSizes at the same index.
  return {GuestKeptBlock(kBlockSizes[I])...};
}
std::array<GuestKeptBlock, kBlockCount> blocks = NewBlocks(std::make_index_sequence<kBlockCount>{});
}  // namespace

GuestAddr Event_Block(EventBlock which) { return blocks[static_cast<std::size_t>(which)].Get(); }

GuestAddr EventTextBuffer() { return text_buffer.Get(); }

GuestAddr Event_CopyText(const std::u16string& text) {
  const GuestAddr block = EventTextBuffer();
  // When the buffer cannot be made, 0 comes back and nothing is written.
  if (block != 0) Event_WriteText(block, text);
  return block;
}

void Event_WriteText(GuestAddr at, const std::u16string& text) {
  // Text beyond 2047 units is cut, and a zero unit always follows: three units write 8 bytes.
  const std::size_t n = std::min<std::size_t>(text.size(), kTextUnits);
  for (std::size_t i = 0; i < n; ++i) Guest_WriteU16(at + 2 * static_cast<GuestAddr>(i), text[i]);
  Guest_WriteU16(at + 2 * static_cast<GuestAddr>(n), 0);
}

bool& WaitSkipped() {
  static bool skipped = false;
  return skipped;
}

bool& CharEffectReported() {
  static bool reported = false;
  return reported;
}

float Event_FloatArg(const qel::Frame& frame, std::uint64_t index) {
  return Event_FloatArgOr(frame, index, 0.0f);
}

float Event_FloatArgOr(const qel::Frame& frame, std::uint64_t index, float fallback) {
  const qel::Ref a = frame.GetArg(index);
  // Only a Float argument is read; an Int, a missing argument or any other type gives the
  // fallback.
  return qel::Is(a, qel::Type::Float) ? static_cast<const qel::Float&>(*a).value : fallback;
}

void Event_SetIntResult(qel::Frame& frame, std::int32_t value) {
  // The result is set on the calling thread as a new Int.
  frame.thread->result = frame.vm().NewInt(value);
}

std::int32_t Event_FrameRate() { return Guest_ReadI32(kGuestFrameRate); }

std::int32_t Event_SaturatingInt(double value) {
  // NaN gives 0 and values out of range saturate, since casting them to int directly is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t Event_SecondsToFrames(float seconds, float rate) {
  // The product is taken in float, as the game does, then truncated.
  return Event_SaturatingInt(static_cast<double>(rate * seconds));
}

// Example at rate 30: 1.5 seconds gives 45 frames, and -0.5 gives -15, since truncation goes
// toward zero.
std::int32_t Event_SecondsToFrames(float seconds) {
  return Event_SecondsToFrames(seconds, static_cast<float>(Event_FrameRate()));
}

std::int32_t Event_AddClamped(std::int32_t old, std::int32_t add, std::int32_t lo, std::int32_t hi) {
  // The sum is taken in 64 bits, so extreme inputs cannot overflow before the clamp.
  const std::int64_t sum = std::int64_t{old} + add;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, lo, hi));
}

GuestAddr Event_GuestPointer(GuestAddr word_address, std::uint32_t size) {
  // The word and size bytes at its target must both lie in guest memory; a zero pointer also gives
  // 0.
  if (!Guest_InRange(word_address, 4)) return 0;
  const GuestAddr p = Guest_ReadU32(word_address);
  if (p == 0 || !Guest_InRange(p, size)) return 0;
  return p;
}

GuestAddr Event_GameState() { return Event_GuestPointer(kGuestGameStateWord, kGameStateSize); }

// The view needs only one byte of the block in range, unlike Event_GameState, which needs the
// whole kGameStateSize.
GameState Event_GameStateView() { return GameState{Event_GuestPointer(kGuestGameStateWord, 1)}; }

void Event_ResetSharedState() {
  ScriptOrigin_Reset();
  LoadedCharaIds().clear();
  FormerCharaIds().clear();
  BattleRules_Clear();
  WaitSkipped() = false;
  CharEffectReported() = false;
  // New blocks replace the kept text buffer and the event blocks.
  text_buffer = GuestKeptBlock(kEventTextBufferBytes);
  blocks = NewBlocks(std::make_index_sequence<kBlockCount>{});
  PathTable().clear();
  PathRunStates().clear();
}

std::int32_t Event_Atoi(const char* text) {
  // strtoll reads the leading digits and gives 0 when there are none; the result is clamped to 32
  // bits: "12abc" gives 12 and "99999999999" gives 2147483647.
  const long long v = std::strtoll(text, nullptr, 10);
  return static_cast<std::int32_t>(
      std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
