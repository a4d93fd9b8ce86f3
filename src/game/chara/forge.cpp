/*
 * Keeps one lazily made State holding the appraisal tables parsed from asset 114, the six changes
 * of the last operation, the judge results and the last text handed to the guest. Each slot
 * operation finds the carried sword through the guest's game state word, answers a code or
 * rewrites the sword's fields, and records changes that Forge_GetUpParam reports afterwards. The
 * tables are parsed once, on the first call of Forge_Tables. Forge_Forget resets everything,
 * including the loaded flag.
 */
#include "game/chara/forge.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/archive.h"
#include "game/chara/item_db.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

namespace {

// Longest name Forge_SetFirstName writes back, before its terminating zero.
constexpr std::size_t kNameMax = 43;
// Capacity of the sword's name array; Name reads up to this many units when no zero ends the name.
constexpr std::size_t kNameUnits = decltype(SwordRecord{0}.name())::kCount;

struct State {
  bool loaded = false;
  AppraisalTables tables;
  // By index: 0 attack change, 1 defense change, 2 set to 1 by Forge_Quality, 3 quality B change,
  // 4 set to 1 by Forge_Hardness, 5 special flag of an applied appraisal entry.
  std::array<std::int32_t, 6> changes{};
  // Forge_JudgeParam resets all six to -1, then fills only the kind it judges.
  std::array<std::int32_t, 6> results{-1, -1, -1, -1, -1, -1};
  GuestAddr text = 0;  // the last text handed out
};

// A function-local static, so the state is made on first use and shared by every operation.
State& S() {
  static State s;
  return s;
}

// The word is read again on each call, so a new game state takes effect at once.
GameState Game() { return GameState{Guest_ReadU32(kGuestGameStateWord)}; }

// The carried sword of a slot, none for a bad slot or no game state.
SwordRecord Sword(std::int32_t slot) {
  const GameState state = Game();
  if (slot < 0 || slot > 2 || !state) return SwordRecord{0};
  return state.carried_sword(static_cast<std::uint32_t>(slot));
}

// Takes a 64-bit sum so that adding a bonus cannot overflow before the clamp; for example, 620
// becomes 500 and -700 becomes -500.
std::int32_t Clamp500(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -500, 500)); }

// Counter B after adding `delta` as a 16-bit value: 0 is 1, above 15 is 15.
std::uint16_t QualityB(std::uint16_t b, std::int32_t delta) {
  // The sum wraps as 16 bits. For example, b 1 with delta -1 gives 0, which is raised to 1, while
  // b 3 with delta -5 wraps to 65534 and is lowered to 15.
  auto v = static_cast<std::uint16_t>(b + static_cast<std::uint32_t>(delta));
  if (v == 0) v = 1;
  if (v > 15) v = 15;
  return v;
}

std::u16string Name(SwordRecord sword) {
  std::u16string s;
  for (std::uint32_t i = 0; i < kNameUnits; ++i) {
    const std::uint16_t u = sword.name()[i];
    if (u == 0) break;
    s.push_back(static_cast<char16_t>(u));
  }
  return s;
}

// A guest copy of `text` handed out until the next call.
GuestAddr HandOut(const std::u16string& text) {
  State& s = S();
  // The previous text is freed first, so the guest must be done with it before the next hand-out.
  if (s.text != 0) Guest_Free(Guest_Ptr(s.text));
  s.text = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * (text.size() + 1))));
  // A failed allocation leaves s.text at 0, so the next call frees nothing.
  if (s.text == 0) return 0;
  for (std::size_t i = 0; i < text.size(); ++i) Guest_WriteU16(s.text + 2 * static_cast<GuestAddr>(i), text[i]);
  return s.text;
}

// Bounded little-endian reads of asset 114.
struct Reader {
  const std::uint8_t* data;
  std::uint64_t size;
  // Testing at <= size first keeps size - at from wrapping. With size 20 and at 16, n 4 fits but n
  // 5 does not.
  bool Fits(std::uint64_t at, std::uint64_t n) const { return at <= size && size - at >= n; }
  std::uint32_t U32(std::uint64_t at) const {
    std::uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  }
  // Does no bounds check of its own; callers test Fits or cut `units` beforehand.
  std::u16string Text(std::uint64_t at, std::uint64_t units, bool stop_at_nul) const {
    std::u16string s;
    for (std::uint64_t i = 0; i < units; ++i) {
      std::uint16_t u;
      std::memcpy(&u, data + at + 2 * i, 2);
      if (stop_at_nul && u == 0) break;
      s.push_back(static_cast<char16_t>(u));
    }
    return s;
  }
};

}  // namespace

// Layout: u32 a, u32 entry count, entries from byte 12. Each entry is a u32 unit count n, n UTF-16
// units, then six i32 fields. An entry with n 3 at 12 has its text at 16 and its fields at 22, and
// the next entry starts at 46. The names section starts at a + 8.
AppraisalTables Forge_ParseAppraisal(const std::uint8_t* data, std::size_t size) {
  AppraisalTables t;
  if (size <= 15) return t;
  const Reader r{data, size};
  const std::uint32_t a = r.U32(0);
  const std::uint32_t count = r.U32(4);
  std::uint64_t pos = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!r.Fits(pos, 4)) break;
    const std::uint64_t n = r.U32(pos);
    // The text and all 24 bytes of fields must fit, else parsing stops and the entries read so far
    // are kept.
    if (!r.Fits(pos + 4, 2 * n + 24)) break;
    AppraisalEntry e;
    e.text = r.Text(pos + 4, n, true);
    const std::uint64_t fields = pos + 4 + 2 * n;
    std::int32_t* const values[6] = {&e.kind, &e.threshold, &e.attack, &e.defense, &e.quality, &e.special};
    for (std::uint64_t k = 0; k < 6; ++k) *values[k] = static_cast<std::int32_t>(r.U32(fields + 4 * k));
    t.entries.push_back(std::move(e));
    pos = fields + 24;
  }

  // Widened before adding, so an `a` near the 32-bit limit cannot wrap to a small offset.
  std::uint64_t at = std::uint64_t{a} + 8;
  if (!r.Fits(at, 4)) return t;
  const std::uint32_t names = r.U32(at);
  at += 4;
  for (std::uint32_t i = 0; i < names && r.Fits(at, 8); ++i) {
    const auto key = static_cast<std::int32_t>(r.U32(at));
    const std::uint64_t n = r.U32(at + 4);
    // The text is cut at the file's end.
    const std::uint64_t units = std::min<std::uint64_t>(n, (size - (at + 8)) / 2);
    // emplace keeps the first text when a key repeats.
    t.names.emplace(key, r.Text(at + 8, units, false));
    at += 8 + 2 * units;
    // A cut text ends at the file's end, so nothing can follow it.
    if (units < n) break;
  }
  return t;
}

const AppraisalTables& Forge_Tables() {
  State& s = S();
  // The flag is set before reading, so a missing asset is tried only once and its empty tables
  // stay in use.
  if (!s.loaded) {
    s.loaded = true;
    std::vector<std::uint8_t> bytes;
    if (Archive_ReadAsset(kAppraisalAsset, bytes)) s.tables = Forge_ParseAppraisal(bytes.data(), bytes.size());
  }
  return s.tables;
}

std::int32_t Forge_CheckHardness(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return -1;
  const std::int32_t stage = sword.stage();
  return stage > 5 ? 1 : stage == 0 ? 2 : 0;
}

namespace {
std::int32_t QualityGap(SwordRecord sword) {
  // Signed difference A - B, negative when B exceeds A.
  return std::int32_t{sword.quality_a().get()} - sword.quality_b();
}
}  // namespace

std::int32_t Forge_CheckQuality(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return -1;
  const std::int32_t d = QualityGap(sword);
  return d < 0 ? 1 : d < 5 ? 2 : 0;
}

std::int32_t Forge_CheckSuccess(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return -1;
  const std::int32_t d = QualityGap(sword);
  if (d < 0) return 1;
  // An attempt is counted only when the sword qualifies, and before the roll.
  ++Game().forge_tries();
  // d 0..4 indexes the guest's percent table; d 2, for example, reads the word at +8. A d of 5 or
  // more gets 0 percent and always fails.
  const std::int32_t percent = d < 5 ? Guest_ReadI32(kGuestForgeSuccessTable + 4 * static_cast<GuestAddr>(d)) : 0;
  return Host_Rand() % 100 < percent ? 2 : 0;
}

std::int32_t Forge_CheckJudge(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return -1;
  if (sword.stage() == 0) return 2;
  return sword.title() != -1 ? 1 : 0;
}

std::int32_t Forge_GetKoudo(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  return !sword ? 0 : sword.stage().get();
}

std::int32_t Forge_GetUpParam(std::int32_t index) {
  return index >= 0 && index < 6 ? S().changes[static_cast<std::size_t>(index)] : 0;
}

std::int32_t Forge_SetWeaponSecret(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return 0;
  return ItemDb_LearnSecretTechnique(ItemDb_Get(), sword.addr(), slot);
}

std::int32_t Forge_Penalty(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return -1;
  // r 1 lowers B. r 2 lowers a stage above 1, answers -1 at stage 0 and falls through to breaking
  // at stage 1. r 0 always breaks the sword.
  const std::int32_t r = Host_Rand() % 3;
  if (r == 1) {
    const std::uint16_t b = sword.quality_b();
    // B at 1 stays 1, because QualityB raises a result of 0 back to 1.
    if (b != 0) sword.quality_b() = QualityB(b, -1);
    return 1;
  }
  const std::int32_t stage = sword.stage();
  if (r == 2) {
    if (stage == 0) return -1;
    if (stage > 1) {
      sword.stage() = stage - 1;
      return 2;
    }
  }
  // Broken.
  sword.stage() = 0;
  ++Game().broken_swords();
  return 0;
}

void Forge_Hardness(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return;
  const std::int32_t stage = sword.stage();
  // Only stages 1..4 rise, so forging cannot push the stage past 5.
  if (stage < 1 || stage > 4) return;
  sword.stage() = stage + 1;
  S().changes = {0, 0, 0, 0, 1, 0};
}

std::int32_t Forge_JudgeParam(std::int32_t slot, std::int32_t kind) {
  const SwordRecord sword = Sword(slot);
  if (!sword || kind < 0 || kind > 5) return -1;
  const AppraisalTables& t = Forge_Tables();
  State& s = S();
  // Both arrays are reset on every call, even when nothing matches.
  s.changes = {};
  s.results = {-1, -1, -1, -1, -1, -1};
  std::int32_t& result = s.results[static_cast<std::size_t>(kind)];
  std::int32_t v = 0;
  switch (kind) {
    case 0: v = sword.attack(); break;
    case 1: v = sword.defense(); break;
    case 2: v = sword.quality_b(); break;
    case 3: v = sword.kills(); break;
    case 4: v = sword.tally(); break;
    default: break;
  }
  const std::u16string name = kind == 5 ? Name(sword) : std::u16string{};
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const AppraisalEntry& e = t.entries[i];
    if (e.kind != kind) continue;
    // A name entry matches when the names text keyed by its threshold equals the whole current
    // name; the first match wins.
    if (kind == 5) {
      const auto text = t.names.find(e.threshold);
      if (text != t.names.end() && text->second == name) {
        result = static_cast<std::int32_t>(i);
        break;
      }
    } else if (e.threshold <= v &&
               (result == -1 || e.threshold > t.entries[static_cast<std::size_t>(result)].threshold)) {
      result = static_cast<std::int32_t>(i);
    }
  }
  return result;
}

GuestAddr Forge_GetFirstName(std::int32_t index) {
  const AppraisalTables& t = Forge_Tables();
  if (index < 0 || static_cast<std::size_t>(index) >= t.entries.size()) return HandOut(u"");
  return HandOut(t.entries[static_cast<std::size_t>(index)].text);
}

void Forge_SetFirstName(std::int32_t slot, std::int32_t index) {
  const SwordRecord sword = Sword(slot);
  const AppraisalTables& t = Forge_Tables();
  if (!sword || index < 0 || static_cast<std::size_t>(index) >= t.entries.size()) return;
  const AppraisalEntry& e = t.entries[static_cast<std::size_t>(index)];
  const std::int32_t attack = sword.attack();
  const std::int32_t defense = sword.defense();
  const std::uint16_t b = sword.quality_b();
  // Bonuses are added in 64 bits and clamped to ±500; the quality bonus goes through QualityB.
  const std::int32_t new_attack = Clamp500(std::int64_t{attack} + e.attack);
  const std::int32_t new_defense = Clamp500(std::int64_t{defense} + e.defense);
  const std::uint16_t new_b = QualityB(b, e.quality);
  sword.attack() = new_attack;
  sword.defense() = new_defense;
  sword.quality_b() = new_b;

  // The entry text, a space and the old name, cut to kNameMax units. A 5-unit text before a
  // 40-unit name gives 46 units, cut to 43.
  std::u16string name = e.text + u" " + Name(sword);
  name.resize(std::min(name.size(), kNameMax));
  for (std::size_t i = 0; i < name.size(); ++i) sword.name()[static_cast<std::uint32_t>(i)] = name[i];
  sword.name()[static_cast<std::uint32_t>(name.size())] = 0;
  // Forge_CheckJudge treats any title but -1 as titled.
  sword.title() = index;

  // The changes are the actual clamped differences, so a sword already near 500 reports less than
  // the entry's bonus.
  S().changes = {static_cast<std::int32_t>(std::int64_t{new_attack} - attack),
                 static_cast<std::int32_t>(std::int64_t{new_defense} - defense),
                 0,
                 std::int32_t{new_b} - b,
                 0,
                 e.special != 0 ? 1 : 0};
}

GuestAddr Forge_GetWeaponName(std::int32_t slot) {
  const SwordRecord sword = Sword(slot);
  return !sword ? HandOut(u"") : sword.addr();
}

void Forge_Quality(std::int32_t slot, std::int32_t way, std::int32_t fixed) {
  const SwordRecord sword = Sword(slot);
  if (!sword) return;
  const std::uint16_t a = sword.quality_a();
  // s = A + B is the step used by the fixed ways.
  const std::int32_t s = std::int32_t{a} + sword.quality_b();
  const std::int32_t attack = sword.attack();
  const std::int32_t defense = sword.defense();
  std::int64_t da = 0, dd = 0;
  // Way 2 fixed moves each stat by +s or -s on a random bit. Unfixed way 2 gives one stat -10..10
  // and the other -5..5 for non-negative draws.
  if (way == 2 && fixed != 0) {
    const std::int32_t h = Host_Rand(), l = Host_Rand();
    da = h & 1 ? s : -s;
    dd = l & 1 ? s : -s;
  } else if (way == 2) {
    const std::int32_t h = Host_Rand(), l = Host_Rand(), m = Host_Rand();
    const std::int32_t x = h % 21 - 10, y = l % 11 - 5;
    da = m & 1 ? x : y;
    dd = m & 1 ? y : x;
  } else if (fixed != 0) {
    (way == 0 ? da : dd) = s;
  } else {
    // The chosen stat gains A plus 0..2 and the other loses 0..2 for non-negative draws.
    const std::int32_t h = Host_Rand(), l = Host_Rand();
    const std::int32_t x = a + h % 3, y = l % 3 - 2;
    da = way == 0 ? x : y;
    dd = way == 0 ? y : x;
  }
  const std::int32_t new_attack = Clamp500(attack + da);
  const std::int32_t new_defense = Clamp500(defense + dd);
  sword.attack() = new_attack;
  sword.defense() = new_defense;
  // A grows by one on every call, whatever the way.
  sword.quality_a() = static_cast<std::uint16_t>(a + 1);
  auto& c = S().changes;
  c[0] = static_cast<std::int32_t>(std::int64_t{new_attack} - attack);
  c[1] = static_cast<std::int32_t>(std::int64_t{new_defense} - defense);
  c[2] = 1;
  c[3] = 0;
  // Change 4 is left as the last operation set it.
  c[5] = 0;
}

void Forge_Forget() { S() = State{}; }
