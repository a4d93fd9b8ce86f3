/*
 * Loads the crowd tables, spawn point sets and spawn rules from the archive into guest memory
 * once, then builds an area's people from them. Spawner_BuildCrowd picks templates for fixed
 * rules, for conditional rules whose state tests pass, and for team crowd rules sized by the
 * save's power points and the crowd table. Each pick becomes a spawn record with unpacked talk
 * data. Spawner_MarkForPlacement and Spawner_PlaceCrowd later put marked records' characters at
 * random target points and register their talk. The host-side Data counts bound every lookup in
 * and free of the guest tables, so they must change together with them.
 */
#include "game/world/spawner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "files/archive_decode.h"
#include "files/byte_reader.h"
#include "files/game_data.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/sword_choice.h"
#include "game/ui/talk_registry.h"
#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

namespace {

using namespace spawner;

// The game state's flags that the rules' byte lists and state tests read
// from: from flag 165 on and from flag 198 on.
constexpr std::uint32_t kByteFlags = 165, kStateByteFlags = 198;

// Seven words per area and band: word 0 the total, then for team i its minimum at word 1 + 2i and
// its cap at word 2 + 2i.
constexpr std::uint32_t kCrowdRecord = 28;  // total, then min and cap of each team
constexpr std::int32_t kAreaEnables = 10;   // area 10 reads the first day-period word
constexpr std::int32_t kPeriodEnables = 50;
constexpr std::uint32_t kTargetPoints = 10;
// The most passers-by a crowd is built with: an area's crowd is a handful of
// people, and a damaged table's total of millions would otherwise make (and
// count out one by one) as many actors.
constexpr std::int32_t kMaxCrowd = 256;

// What the host keeps beside the guest tables: how many records each holds,
// so that lookups and frees stay within them.
struct Data {
  std::uint32_t crowd_records[2] = {0, 0};
  std::uint32_t point_entries[3] = {0, 0, 0};
};
Data& D() {
  static Data d;
  return d;
}

GuestAddr GameStateAddr() { return Guest_ReadU32(kGuestGameStateWord); }
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

GuestAddr Alloc(std::uint32_t n) { return Guest_Addr(Host_Malloc(n)); }
void Free(GuestAddr p) {
  if (p != 0) Host_Free(Guest_Ptr(p));
}
void Append(GuestAddr list, std::uint32_t value) { GList_Insert(list, GList_End(list), value); }
// A list's first word is its count.
std::int32_t Count(GuestAddr list) { return I32(list); }

template <typename F>
void ForEach(GuestAddr list, F f) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) f(GList_NodeValue(n));
}
bool Holds(GuestAddr list, std::uint32_t value) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == value) return true;
  return false;
}

// Reseeds from the game's seed word; callers do this before each group of draws.
void Seed() { Random_Seed(Guest_ReadU32(kGuestSeedWord)); }

void Note(const char* what) { std::fprintf(stderr, "[spawner] %s\n", what); }

// ---- rules ----

bool Enabled(GuestAddr rule, GuestAddr state) {
  const GameState gs{state};
  const std::int32_t area = gs.area();
  // Five periods a day: day 3, period 2 is entry 17 of the 50 period enables.
  const std::int32_t period = gs.day() * 5 + gs.period();
  // A damaged save may hold an area or day outside the rule's enables.
  if (area > kAreaEnables || period >= kPeriodEnables) return false;
  return I32(rule + kAreas + 4 * static_cast<std::uint32_t>(area)) != 0 &&
         I32(rule + kPeriods + 4 * static_cast<std::uint32_t>(period)) != 0;
}

// A signed byte of the game state at base + index, base a byte of the
// state; false when the index (from the rules file) leads outside the state.
bool StateByte(GuestAddr state, GuestAddr base, std::int64_t index, std::int32_t* out) {
  // The index is taken relative to the state, so any base and index that land outside its kSize
  // bytes are refused.
  const std::int64_t at = std::int64_t{base} - std::int64_t{state} + index;
  if (at < 0 || at >= GameState::kSize) return false;
  *out = static_cast<std::int8_t>(Guest_ReadU8(state + static_cast<std::uint32_t>(at)));
  return true;
}

// A rule holds only when no test failed and the last deciding test passed. With no tests at all,
// outcome stays false, so such a rule never holds.
bool ConditionsHold(GuestAddr rule, GuestAddr state) {
  std::int32_t failures = 0;
  bool outcome = false;
  auto test = [&](bool pass) {
    outcome = pass;
    if (!pass) ++failures;
  };
  // Operators 0, 1 and 2 test equal, less and greater. Any other operator adds a failure only when
  // the test before it failed, and leaves outcome as it was.
  auto compare = [&](std::int32_t op, std::int32_t actual, std::int32_t value) {
    if (op == 0)
      test(actual == value);
    else if (op == 1)
      test(actual < value);
    else if (op == 2)
      test(actual > value);
    else if (!outcome)
      ++failures;
  };
  const GameState gs{state};
  const GuestAddr flags = gs.flags().addr(), bytes = gs.flags()[kByteFlags].addr(), marks = gs.marks().addr();
  // The lists come in pairs on each base, the first wanting a byte of 0 and the second a byte of
  // 1: flags, then the bytes from flag 165, then marks.
  const GuestAddr list_bases[6] = {flags, flags, bytes, bytes, marks, marks};
  for (std::uint32_t l = 0; l < 6; ++l) {
    const std::int32_t want = static_cast<std::int32_t>(l & 1);
    ForEach(rule + kLists + kGListSize * l, [&](std::uint32_t value) {
      std::int32_t b = 0;
      test(StateByte(state, list_bases[l], static_cast<std::int32_t>(value), &b) && b == want);
    });
  }
  for (std::uint32_t t = 0; t < 2; ++t) {
    const GuestAddr at = rule + kStateTests + 12 * t;
    const std::int32_t index = I32(at);
    // An index of -1 turns the test off.
    if (index == -1) continue;
    std::int32_t b = 0;
    if (!StateByte(state, gs.flags()[kStateByteFlags].addr(), index, &b)) {
      test(false);
      continue;
    }
    compare(I32(at + 4), b, I32(at + 8));
  }
  for (std::uint32_t r = 0; r < 8; ++r) {
    const GuestAddr at = rule + kRequests + 8 * r;
    // A value of -1 turns the request off. Requests 0 and 1 read request state 0, requests 2 and 3
    // read state 1, and so on.
    if (I32(at + 4) == -1) continue;
    compare(I32(at), gs.request_states()[r / 2], I32(at + 4));
  }
  if (const std::int32_t need = I32(rule + kNeedA); need != -1) {
    // A wrong event kind fails the rule at once, whatever came before. A match sets outcome, and a
    // set event value then decides outcome by itself.
    if (need != gs.event_kind()) return false;
    outcome = true;
  }
  if (const std::int32_t need = I32(rule + kNeedB); need != -1) outcome = need == gs.event_value();
  return failures == 0 && outcome;
}

bool SameName(GuestAddr a, GuestAddr b) {
  const GuestAddr na = U32(a + kName), nb = U32(b + kName);
  // Two rules without names count as the same; a named and an unnamed rule do not.
  if (na == 0 || nb == 0) return na == nb;
  return std::strcmp(static_cast<const char*>(Guest_Ptr(na)), static_cast<const char*>(Guest_Ptr(nb))) == 0;
}

std::int32_t InteriorWord(GuestAddr rule) {
  if (I32(rule + kInterior) == 0) return 0;
  const std::int32_t room = I32(rule + kRoom);
  // Room -1 gives 255, and any other room gives 128 more: room 3 gives 131.
  return room == -1 ? 255 : room + 128;
}

void FreeRule(GuestAddr rule) {
  Free(U32(rule + kName));
  for (std::uint32_t l = 0; l < 6; ++l) GList_Clear(rule + kLists + kGListSize * l);
  Free(rule);
}

// ---- talk data ----

std::uint32_t NameHash(const char* name) {
  std::uint32_t h = 0;
  // Each character is added as a signed value after multiplying by 19: AB gives 65 * 19 + 66 =
  // 1301.
  for (const char* c = name; *c != 0; ++c) h = h * 19 + static_cast<std::uint32_t>(static_cast<std::int32_t>(*c));
  return h;
}

// The talk-pack entry of `name` and the bytes from it to the pack's end;
// 0 when the name is not in the table or its entry is damaged.
GuestAddr FindEntry(const char* name, std::uint32_t* available) {
  // The pack keeps its alignment at byte 4, the first entry's offset at byte 8 and each entry's
  // length at 16 + 4k. The names come from a zero-ended table in the same order.
  const GuestAddr pack = U32(kGuestTalkPackWord);
  const std::uint64_t size = Host_TalkPackSize(pack);
  if (pack == 0) return 0;
  if (size < 16) {
    std::fprintf(stderr, "[spawner] talk pack: too short, no talk data for %s\n", name);
    return 0;
  }
  // Alignment 0 is refused because entry lengths are rounded up by it below.
  const std::uint32_t align = U32(pack + 4);
  if (align == 0) {
    std::fprintf(stderr, "[spawner] talk pack: alignment 0, no talk data for %s\n", name);
    return 0;
  }
  std::uint64_t at = U32(pack + 8);
  for (std::uint32_t k = 0;; ++k) {
    const GuestAddr entry_name = U32(kGuestTalkNames + 4 * k);
    if (entry_name == 0) return 0;
    // The length word of entry k must lie inside the pack.
    if (16 + 4 * std::uint64_t{k} + 4 > size) {
      std::fprintf(stderr, "[spawner] talk pack: no size for %s\n", name);
      return 0;
    }
    const std::uint64_t length = U32(pack + 16 + 4 * k);
    if (std::strcmp(static_cast<const char*>(Guest_Ptr(entry_name)), name) == 0) {
      // The matching entry must hold at least its 8-byte head before the end of the pack.
      if (at > size || size - at < 8) {
        std::fprintf(stderr, "[spawner] talk pack: the entry of %s lies beyond the pack\n", name);
        return 0;
      }
      *available = static_cast<std::uint32_t>(size - at);
      return pack + static_cast<GuestAddr>(at);
    }
    // Entries start on the alignment: a length of 10 with alignment 8 moves the next entry 16
    // bytes on.
    at += (length + align - 1) / align * align;
  }
}

// The cached or newly unpacked talk data of a rule's name, null none.
GuestPtr<TalkData> CachedTalkData(GuestAddr s, GuestAddr rule) {
  const GuestAddr name_addr = U32(rule + kName);
  if (name_addr == 0) return {};
  const char* name = static_cast<const char*>(Guest_Ptr(name_addr));
  const auto h = static_cast<std::int32_t>(NameHash(name));
  const GuestAddr cache = s + kTalkCache;
  // The cache maps a name's hash to the address of its TalkData cell.
  if (const GuestAddr node = GMap_Find(cache, h); node != GMap_End(cache))
    return GuestPtr<TalkData>(U32(GMap_NodeValue(node)));
  std::uint32_t available = 0;
  const GuestAddr entry = FindEntry(name, &available);
  if (entry == 0) return {};
  // Word 0 is where the packed data ends, counted from the entry and at least 8 for the head; word
  // 4 is the unpacked size.
  const std::int32_t size = I32(entry + 4);
  if (size < 0 || static_cast<std::uint32_t>(I32(entry)) > available || I32(entry) < 8) {
    std::fprintf(stderr, "[spawner] talk pack: the entry of %s is damaged\n", name);
    return {};
  }
  // The block is 16-aligned with 4 bytes past the size. If the cell cannot be allocated the block
  // is freed again, and nothing is cached.
  const GuestAddr block = Guest_Addr(Host_Memalign(16, static_cast<std::uint32_t>(size) + 4));
  if (block == 0) return {};
  Spawner_UnpackTalk(block, entry, available);
  const GuestAddr cell = Alloc(TalkData::kSize);
  if (cell == 0) {
    Host_FreeAligned(Guest_Ptr(block));
    return {};
  }
  TalkData{cell}.bytes() = GuestPtr<GuestField<std::uint8_t>>(block);
  TalkData{cell}.size() = size;
  GMap_Insert(cache, h, &cell, 4);
  return GuestPtr<TalkData>(cell);
}

// ---- the actor list ----

void FreeRecords(GuestAddr s) {
  ForEach(s + kActors, [](std::uint32_t record) { Free(record); });
  GList_Clear(s + kActors);
}

std::int32_t Crowd(GuestAddr state, std::uint32_t word) {
  const std::uint32_t band = GameState{state}.time_band(), area = GameState{state}.area();
  // Only bands 0 and 1 and areas within the parsed record count are read; otherwise the crowd word
  // is 0.
  if (band > 1 || area >= D().crowd_records[band]) return 0;
  const GuestAddr table = U32(kGuestCrowdTables + 4 * band);
  return table == 0 ? 0 : I32(table + kCrowdRecord * area + 4 * word);
}

// Candidates from the actor table's templates; `light` drops those whose
// +0x0c word is set.
std::int32_t Pick(GuestAddr s, GuestAddr rule, bool by_team, GuestAddr scratch) {
  const GuestAddr table = ActorTable_Get();
  if (by_team) {
    ActorTable_ListParamIdsByTeam(table, static_cast<std::int16_t>(I32(rule + kTeam)), I32(rule + kGroup), scratch);
    // Team candidates whose template has the special word set are erased as the walk goes, and
    // GList_Erase hands back the following node.
    for (GuestAddr n = GList_First(scratch); n != GList_End(scratch);) {
      const GuestAddr t = ActorTable_FindParams(table, static_cast<std::int32_t>(GList_NodeValue(n)));
      n = t != 0 && CharaStatus{t}.special() != 0 ? GList_Erase(scratch, n) : GList_NodeNext(n);
    }
  } else {
    ActorTable_ListParamIds(table, I32(rule + kGroup), scratch);
  }
  const std::int32_t p = Spawner_PickTemplate(s, scratch);
  // The scratch list is emptied after each pick, so the next rule starts with no candidates.
  GList_Clear(scratch);
  return p;
}

void Report(GuestAddr s, GuestAddr state) {
  std::printf("[spawner] area %d day %d period %d: crowd %d = %d + %d + %d, %u actors\n",
              GameState{state}.area().get(), GameState{state}.day().get(), GameState{state}.period().get(),
              I32(s + kCrowd),
              I32(s + kCounts), I32(s + kCounts + 4), I32(s + kCounts + 8), static_cast<unsigned>(Count(s + kActors)));
  ForEach(s + kActors, [](std::uint32_t r) {
    const SpawnRecord spawn{r};
    const GuestPtr<TalkData> cell = spawn.talk();
    std::printf("[spawner]   actor %d: params %d, model %d, sword %d, group %#x, task %u bytes\n",
                spawn.id().get(), spawn.params().get(), spawn.model().get(), spawn.sword().get(),
                static_cast<unsigned>(spawn.interior()),
                cell ? static_cast<unsigned>(cell->size().get()) : 0u);
  });
  const GuestAddr targets = GameData_GetAreaTargets(U32(kGuestGameDataWord), GameState{state}.area());
  const std::uint32_t n =
      targets == 0 ? 0 : std::min<std::uint32_t>(kTargetPoints, static_cast<std::uint32_t>(PointSet{targets}.count().get()));
  for (std::uint32_t j = 0; j < n; ++j) {
    const GuestAddr p = PointSet{targets}.point(j);
    std::printf("[spawner]   target point %u: %.1f %.1f %.1f\n", j, static_cast<double>(Guest_ReadF32(p)),
                static_cast<double>(Guest_ReadF32(p + 4)), static_cast<double>(Guest_ReadF32(p + 8)));
  }
  std::fflush(stdout);
}

}  // namespace

// ---- data files ----

void Spawner_ParseCrowdTable(const std::uint8_t* bytes, std::size_t size) {
  ByteReader in{bytes, bytes == nullptr ? 0 : size};
  const std::uint64_t n = in.U32();
  bool cut = false;
  for (std::uint32_t band = 0; band < 2; ++band) {
    std::vector<std::int32_t> words;
    // Band b starts at 4 + 28 * n * b, held to the file's size. The second band is read from its
    // own place even when the first was cut, and in.ok is reset between bands for the same reason.
    in.pos = std::min<std::uint64_t>(in.size, 4 + kCrowdRecord * n * band);
    for (std::uint64_t i = 0; in.ok && i < n; ++i) {
      std::int32_t r[7];
      for (auto& w : r) w = in.I32();
      if (!in.ok) break;
      // A -1 minimum or cap takes the total: {8, -1, 2, ...} reads as {8, 8, 2, ...}.
      for (int k = 1; k < 7; ++k)
        if (r[k] == -1) r[k] = r[0];
      words.insert(words.end(), r, r + 7);
    }
    cut = cut || words.size() / 7 < n;
    in.ok = true;
    const auto records = static_cast<std::uint32_t>(words.size() / 7);
    // At least 4 bytes are asked for, so an empty band still gets a block. The band's record count
    // is 0 if the allocation fails.
    const GuestAddr block = Guest_Addr(Host_Memalign(16, std::max<std::uint32_t>(4, 4 * records * 7)));
    if (block != 0 && records != 0) std::memcpy(Guest_Ptr(block), words.data(), 4 * words.size());
    Guest_WriteU32(kGuestCrowdTables + 4 * band, block);
    D().crowd_records[band] = block == 0 ? 0 : records;
  }
  if (cut) Note("crowd table (file 45) is cut short");
}

void Spawner_ParsePointSets(std::uint32_t which, const std::uint8_t* bytes, std::size_t size) {
  if (which > 2) return;
  ByteReader in{bytes, bytes == nullptr ? 0 : size};
  const std::uint64_t n = in.U32();
  std::vector<std::pair<std::int32_t, GuestAddr>> entries;
  for (std::uint64_t i = 0; in.ok && i < n; ++i) {
    const std::int32_t count = in.I32();
    // count points of kPointSize bytes each follow the count; a count of 0 keeps a null points
    // pointer.
    const std::uint8_t* points = in.Bytes(count < 0 ? -1 : std::int64_t{count} * SpawnPoints::kPointSize);
    if (points == nullptr) break;
    GuestAddr copy = 0;
    if (count > 0) {
      copy = Guest_Addr(Host_Malloc(static_cast<std::uint32_t>(count) * SpawnPoints::kPointSize));
      if (copy == 0) break;
      std::memcpy(Guest_Ptr(copy), points, static_cast<std::size_t>(count) * SpawnPoints::kPointSize);
    }
    entries.emplace_back(count, copy);
  }
  if (entries.size() < n) Note("point-set table is cut short");
  const auto stored = static_cast<std::uint32_t>(entries.size());
  // Room for at least one entry. If the table cannot be had, every copied point block is freed and
  // the table word and host count are 0.
  const GuestAddr table = Alloc(std::max<std::uint32_t>(SpawnPoints::kSize, SpawnPoints::kSize * stored));
  for (std::uint32_t i = 0; i < stored; ++i) {
    if (table == 0) {
      Free(entries[i].second);
      continue;
    }
    const SpawnPoints entry{table + SpawnPoints::kSize * i};
    entry.count() = entries[i].first;
    entry.points() = GuestPtr<GuestArray<float, 4>>(entries[i].second);
  }
  Guest_WriteU32(kGuestSpawnPointTables + 4 * which, table);
  // The shared count word takes the entry count of whichever set was parsed last.
  Guest_WriteI32(kGuestSpawnPointCount, table == 0 ? 0 : static_cast<std::int32_t>(stored));
  D().point_entries[which] = table == 0 ? 0 : stored;
}

std::uint32_t Spawner_PointSetAreas(std::int32_t which) {
  return which < 0 || which > 2 || U32(kGuestSpawnPointTables + 4 * static_cast<std::uint32_t>(which)) == 0
             ? 0
             : D().point_entries[which];
}

void Spawner_ParseRules(const std::uint8_t* bytes, std::size_t size) {
  const GuestAddr rules = kGuestSpawnRules;
  if (GList_First(rules) == 0) GList_Init(rules);
  ByteReader in{bytes, bytes == nullptr ? 0 : size};
  const std::uint32_t head = in.U32();
  // The head's low 16 bits are the rule count and its high 16 bits the format version.
  const std::uint32_t count = head & 0xffff, version = head >> 16;
  std::uint32_t read = 0;
  for (; in.ok && read < count; ++read) {
    const std::int32_t length = in.I32();
    const std::size_t start = in.pos;
    const std::uint8_t* name = in.Bytes(length);
    if (name == nullptr) break;
    // Reading goes on at the name's length rounded down to four bytes: after a 7-byte name it
    // resumes 4 bytes past the start.
    in.pos = start + (static_cast<std::size_t>(length) & ~std::size_t{3});
    const GuestAddr rule = Alloc(kSpawnRuleSize);
    const GuestAddr copy = rule == 0 ? 0 : Alloc(static_cast<std::uint32_t>(length) + 1);
    if (copy == 0) {
      Free(rule);
      break;
    }
    std::memcpy(Guest_Ptr(copy), name, static_cast<std::size_t>(length));
    Guest_WriteU32(rule + kName, copy);
    for (std::uint32_t l = 0; l < 6; ++l) GList_Init(rule + kLists + kGListSize * l);
    auto words = [&](std::uint32_t at, std::uint32_t n) {
      for (std::uint32_t k = 0; k < n; ++k) Guest_WriteI32(rule + at + 4 * k, in.I32());
    };
    words(kMinPoints, 3);
    // Version 0 rules carry only the three minimum-points words. Later versions add the group, the
    // fixed words, the period enables, the state tests, the request words, the event needs from
    // version 6 on, and the six byte lists.
    if (version != 0) {
      words(kGroup, 1);
      words(kFixed, 14);
      words(kPeriods, 50);
      if (version < 7) {
        // Before version 7 only the first test's index is read. The other five words become -1,
        // which turns the second test off and gives the first an operator and value of -1.
        words(kStateTests, 1);
        for (std::uint32_t k = 1; k < 6; ++k) Guest_WriteI32(rule + kStateTests + 4 * k, -1);
      } else {
        words(kStateTests, 6);
      }
      words(kRequests, 16);
      if (version > 5) {
        words(kNeedA, 2);
      } else {
        Guest_WriteI32(rule + kNeedA, -1);
        Guest_WriteI32(rule + kNeedB, -1);
      }
      for (std::uint32_t l = 0; l < 6 && in.ok; ++l) {
        const std::int32_t n = in.I32();
        // A negative list length, or one longer than the bytes left, ends the file's rules, and
        // the half-read rule is freed rather than kept.
        if (n < 0 || !in.Need(4 * std::uint64_t(static_cast<std::uint32_t>(n)))) {
          in.ok = false;
          break;
        }
        for (std::int32_t k = 0; k < n; ++k) Append(rule + kLists + kGListSize * l, in.U32());
      }
    }
    if (!in.ok) {
      FreeRule(rule);
      break;
    }
    Append(rules, rule);
  }
  if (read < count) Note("spawn rules (file 64) are cut short");
}

// ---- operations ----

GuestAddr Spawner_Init(GuestAddr s) {
  if (s == 0) return 0;
  Guest_WriteI32(s + kBudget, 0);
  GList_Init(s + kActors);
  GMap_Init(s + kTalkCache);
  GList_Init(s + kTemplatesInUse);
  GList_Init(s + kModelsInUse);
  if (GList_First(kGuestSpawnRules) == 0) GList_Init(kGuestSpawnRules);
  // The files are parsed once per load flag. A missing asset leaves the bytes empty, and the
  // parsers then store empty tables.
  if (I32(kGuestSpawnDataLoaded) == 0) {
    std::vector<std::uint8_t> bytes;
    auto read = [&](std::uint32_t asset) {
      bytes.clear();
      if (!Archive_ReadAsset(asset, bytes)) bytes.clear();
    };
    read(kCrowdTableAsset);
    Spawner_ParseCrowdTable(bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < 3; ++i) {
      read(kPointSetAssets[i]);
      Spawner_ParsePointSets(i, bytes.data(), bytes.size());
    }
    read(kSpawnRulesAsset);
    Spawner_ParseRules(bytes.data(), bytes.size());
    Guest_WriteI32(kGuestSpawnDataLoaded, 1);
  }
  return s;
}

std::int32_t Spawner_PickTemplate(GuestAddr s, GuestAddr candidates) {
  const std::int32_t count = Count(candidates);
  if (count <= 0) return 0;
  const GuestAddr templates = s + kTemplatesInUse, models = s + kModelsInUse;
  Seed();
  std::uint32_t r = 0;
  {
    // A random candidate, which is the answer when nothing below replaces it.
    std::uint32_t at = Random_Next() % static_cast<std::uint32_t>(count);
    for (GuestAddr n = GList_First(candidates); n != GList_End(candidates); n = GList_NodeNext(n), --at)
      if (at == 0) {
        r = GList_NodeValue(n);
        break;
      }
  }
  const GuestAddr table = ActorTable_Get();
  // While the budget is below the table's actor limit, the first candidate not yet in use is
  // taken. A template with a new model adds 0x50000 to the budget, or 0x60000 when its special
  // word is set, and the model is recorded. If every candidate is already in use, the random one
  // is returned.
  if (I32(s + kBudget) < ActorTable_MaxActors(table)) {
    std::uint32_t p = 0;
    bool found = false;
    for (GuestAddr n = GList_First(candidates); n != GList_End(candidates) && !found; n = GList_NodeNext(n))
      if (!Holds(templates, GList_NodeValue(n))) {
        p = GList_NodeValue(n);
        found = true;
      }
    if (!found) return static_cast<std::int32_t>(r);
    const GuestAddr t = ActorTable_FindParams(table, static_cast<std::int32_t>(p));
    const std::uint32_t model = t == 0 ? 0 : static_cast<std::uint32_t>(CharaStatus{t}.model().get());
    if (t != 0 && !Holds(models, model)) {
      Guest_WriteI32(s + kBudget, I32(s + kBudget) + (CharaStatus{t}.special() == 0 ? 0x50000 : 0x60000));
      Append(models, model);
    }
    Append(templates, p);
    return static_cast<std::int32_t>(p);
  }
  // Once the budget is spent, only templates already in use are handed out: the random candidate
  // if it is one, otherwise a match found by walking the used templates against the candidates.
  if (Count(templates) <= 0) return 0;
  if (Holds(templates, r)) return static_cast<std::int32_t>(r);
  std::uint32_t p = 0;
  bool found = false;
  for (GuestAddr u = GList_First(templates); u != GList_End(templates); u = GList_NodeNext(u))
    for (GuestAddr n = GList_First(candidates); n != GList_End(candidates); n = GList_NodeNext(n)) {
      if (GList_NodeValue(n) != GList_NodeValue(u)) continue;
      p = GList_NodeValue(n);
      found = true;
      Seed();
      // A draw above 50 ends only the inner walk. The outer walk goes on, so a later matching
      // template can still replace p.
      if (Random_Next() % 100 > 50) break;
    }
  return found ? static_cast<std::int32_t>(p) : 0;
}

bool Spawner_UnpackTalk(GuestAddr output, GuestAddr entry, std::uint32_t available) {
  const std::int32_t end = I32(entry), size = I32(entry + 4);
  // end includes the entry's 8-byte head, so end - 8 packed bytes follow it. True is returned even
  // when decoding yields no bytes.
  if (end < 8 || static_cast<std::uint32_t>(end) > available || size < 0) return false;
  std::vector<std::uint8_t> out;
  Archive_DecodeLzss({static_cast<const std::uint8_t*>(Guest_Ptr(entry + 8)), static_cast<std::size_t>(end - 8)},
                     out, static_cast<std::uint32_t>(size));
  if (!out.empty()) std::memcpy(Guest_Ptr(output), out.data(), out.size());
  return true;
}

void Spawner_AddActor(GuestAddr s, GuestAddr rule, std::int32_t index, std::int32_t template_id,
                      std::int32_t interior) {
  const GuestAddr record = Alloc(SpawnRecord::kSize);
  if (record == 0) return;
  const SpawnRecord spawn{record};
  const GuestAddr table = ActorTable_Get();
  const GuestAddr t = ActorTable_FindParams(table, template_id);
  // Actor ids start at 2: the first record gets id 2.
  spawn.id() = index + 2;
  spawn.params() = template_id;
  spawn.model() = t == 0 ? 0 : CharaStatus{t}.model().get();
  std::int32_t sword = SwordChoice_Pick(table, template_id);
  // A sword pick of -1 falls back to the template's sword kind.
  if (sword == -1 && t != 0) sword = CharaStatus{t}.sword_kind();
  spawn.sword() = sword;
  spawn.interior() = interior;
  const GuestPtr<TalkData> cell = CachedTalkData(s, rule);
  spawn.talk() = cell;
  spawn.routine() = 2;
  spawn.position()[1] = -50.0f;
  spawn.position()[3] = 1.0f;
  // A record is kept only when it has unpacked talk bytes and reaches the actor list. Any other
  // record is freed, so a rule without talk data adds no actor.
  if (cell && cell->bytes() && GList_Insert(s + kActors, GList_End(s + kActors), record) != 0) return;
  Free(record);
}

void Spawner_BuildCrowd(GuestAddr s) {
  if (s == 0) return;
  // Each build starts over: the budget, the used templates and models, the old records and the
  // sword picks are all reset.
  Guest_WriteI32(s + kBudget, 0);
  GList_Clear(s + kTemplatesInUse);
  GList_Clear(s + kModelsInUse);
  FreeRecords(s);
  SwordChoice_Reset();
  const GuestAddr state = GameStateAddr();
  const GuestAddr scratch = Alloc(kGListSize);
  if (state == 0 || scratch == 0) {
    Free(scratch);
    return;
  }
  GList_Init(scratch);

  std::vector<GuestAddr> all, special, conditional;
  ForEach(kGuestSpawnRules, [&](std::uint32_t rule) { all.push_back(rule); });
  // A rule list that was never set up (first node 0) yields no rules.
  if (GList_First(kGuestSpawnRules) == 0) all.clear();
  for (GuestAddr rule : all) {
    // Fixed rules pick first, so the budget and used lists they fill shape the conditional and
    // crowd picks that follow.
    if (I32(rule + kFixed) <= 0 || !Enabled(rule, state)) continue;
    if (const std::int32_t p = Pick(s, rule, false, scratch); p != 0) {
      Guest_WriteI32(rule + kChosen, p);
      special.push_back(rule);
    }
  }
  std::int32_t n = 0;
  for (GuestAddr rule : all) {
    if (I32(rule + kConditional) == 0 || !Enabled(rule, state) || !ConditionsHold(rule, state)) continue;
    if (const std::int32_t p = Pick(s, rule, false, scratch); p != 0) {
      Guest_WriteI32(rule + kChosen, p);
      conditional.push_back(rule);
      // n counts the conditional rules that got a template; they are taken out of the crowd total
      // below.
      ++n;
    }
  }
  for (GuestAddr rule : conditional) {
    // A conditional rule without an event value is left out when another rule already in special
    // has its name. special grows in this loop, so earlier conditional rules count too.
    const bool named_twice = I32(rule + kNeedB) == -1 && std::any_of(special.begin(), special.end(), [&](GuestAddr o) {
                               return o != rule && SameName(o, rule);
                             });
    if (!named_twice) special.push_back(rule);
  }

  // The crowd total less the conditional actors, held between 0 and kMaxCrowd.
  const std::int64_t wanted = std::max<std::int64_t>(0, std::int64_t{Crowd(state, 0)} - n);
  const auto crowd = static_cast<std::int32_t>(std::min<std::int64_t>(wanted, kMaxCrowd));
  Guest_WriteI32(s + kCrowd, crowd);
  std::int32_t points[3], mins[3], caps[3], counts[3];
  std::int64_t weight = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    points[i] = GameState{state}.power_points()[i];
    weight += points[i];
    mins[i] = Crowd(state, 1 + 2 * i);
    caps[i] = Crowd(state, 2 + 2 * i);
  }
  const auto w = static_cast<std::int32_t>(weight);
  // A zero weight is stored as 1, so the shares below never divide by zero.
  Guest_WriteI32(s + kWeight, w == 0 ? 1 : w);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const float share = static_cast<float>(points[i]) / static_cast<float>(I32(s + kWeight));
    Guest_WriteF32(s + kShares + 4 * i, share);
    // Points 30, 10 and 0 with a crowd of 8 give shares 0.75, 0.25 and 0 and counts 6, 2 and 0,
    // each then held to its cap.
    const float wanted_count = share * static_cast<float>(crowd);
    // Toward zero, held within 32 bits (the points come from the save).
    const std::int32_t t = static_cast<std::int32_t>(std::clamp(wanted_count, -2147483520.0f, 2147483520.0f));
    // Points that are sound (none negative) give at most the crowd; held there
    // (and as far below 0) so that the fill and the actors stay bounded by it.
    counts[i] = std::clamp(std::min(caps[i], t), -crowd, crowd);
  }

  Seed();
  // The fill raises the first team, in team order, that is below both its minimum and its cap.
  // Once none is, a random team below its cap gains one. It stops at the crowd total or when every
  // team is at its cap.
  while (std::int64_t{counts[0]} + counts[1] + counts[2] < crowd) {
    if (counts[0] >= caps[0] && counts[1] >= caps[1] && counts[2] >= caps[2]) break;
    if (counts[0] < mins[0] && counts[0] < caps[0]) {
      ++counts[0];
    } else if (counts[1] < mins[1] && counts[1] < caps[1]) {
      ++counts[1];
    } else if (counts[2] < mins[2] && counts[2] < caps[2]) {
      ++counts[2];
    } else {
      const std::uint32_t k = Random_Next() % 3;
      if (counts[k] < caps[k]) ++counts[k];
    }
  }
  for (std::uint32_t i = 0; i < 3; ++i) Guest_WriteI32(s + kCounts + 4 * i, counts[i]);

  std::vector<GuestAddr> crowd_rules;
  // Crowd rules are those neither fixed nor conditional; a team of -1 lets a rule serve every
  // team.
  for (GuestAddr rule : all)
    if (I32(rule + kFixed) == 0 && I32(rule + kConditional) == 0) crowd_rules.push_back(rule);
  Seed();
  std::vector<GuestAddr> teams[3];
  for (std::int32_t i = 0; i < 3; ++i) {
    std::vector<GuestAddr> order;
    for (GuestAddr rule : crowd_rules)
      if (I32(rule + kTeam) == -1 || I32(rule + kTeam) == i) order.push_back(rule);
    if (order.empty()) continue;
    // A random rotation sets where each team's walk begins. Rules under the team's points or not
    // enabled are passed over, and the walk stops once the team has its count of rules.
    std::rotate(order.begin(), order.begin() + Random_Next() % order.size(), order.end());
    std::int32_t j = 0;
    for (GuestAddr rule : order) {
      if (points[i] < I32(rule + kMinPoints) || !Enabled(rule, state)) continue;
      if (j >= counts[i]) break;
      if (const std::int32_t p = Pick(s, rule, true, scratch); p != 0) {
        Guest_WriteI32(rule + kChosen, p);
        teams[i].push_back(rule);
        ++j;
      }
    }
  }
  Free(scratch);

  std::int32_t k = 0;
  // add reads kChosen when it is called, so a rule listed for several teams uses its last pick
  // each time. k gives each actor the next id.
  auto add = [&](GuestAddr rule) { Spawner_AddActor(s, rule, k++, I32(rule + kChosen), InteriorWord(rule)); };
  // Special actors come first, then each team's rules once each, up to the team's count.
  for (GuestAddr rule : special) add(rule);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::vector<GuestAddr>& list = teams[i];
    if (counts[i] < 1 || list.empty()) continue;
    std::int32_t made = 0;
    for (GuestAddr rule : list) {
      if (made >= counts[i]) break;
      add(rule);
      ++made;
    }
    // The rest of a team's count repeats its last rule with the repeat word set, or else its last
    // rule: a count of 5 over rules A and B, with B repeating, gives A, B, B, B, B.
    GuestAddr rest = list.back();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (I32(*it + kRepeat) != 0) {
        rest = *it;
        break;
      }
    for (; made < counts[i]; ++made) add(rest);
  }
  // Setting the environment variable prints the built crowd.
  if (std::getenv("QMR_DUMP_ACTORS") != nullptr) Report(s, state);
}

void Spawner_PlaceCrowd(GuestAddr s, GuestAddr f, GuestAddr registry) {
  if (s == 0 || f == 0) return;
  const GuestAddr list = Field{f}.chara_list()->addr();
  const GuestAddr state = GameStateAddr();
  ForEach(s + kActors, [&](std::uint32_t record) {
    const SpawnRecord spawn{record};
    // Only records marked by Spawner_MarkForPlacement are placed, and the mark is cleared at the
    // end.
    if (spawn.placement() == 0) return;
    const std::int32_t id = spawn.id();
    // The partner is read before the fresh state forgets it, so that the
    // partner is let go too.
    const std::int32_t partner = CharaList_GetPartner(list, id);
    CharaList_ResetChara(list, id);
    Seed();
    const GuestAddr targets =
        state == 0 ? 0 : GameData_GetAreaTargets(U32(kGuestGameDataWord), GameState{state}.area());
    const std::uint32_t n =
        targets == 0 ? 0 : std::min<std::uint32_t>(kTargetPoints, static_cast<std::uint32_t>(PointSet{targets}.count().get()));
    // The point is drawn at random from the area's first ten targets; with no targets the position
    // is left as reset.
    if (n != 0) CharaList_SetPosition(list, id, PointSet{targets}.point(Random_Next() % n));
    CharaList_SetActive(list, id, 1);
    CharaList_SetEngaged(list, id, 0);
    CharaList_SetBehaviourWord(list, id, 0);
    CharaList_SetPartnerState(list, id, 0);
    CharaList_RerollSword(list, ItemDb_Get(), id);
    CharaList_ResetSwordWear(list, id);
    if ((CharaList_GetBodyFlags(list, id) & 0x100) != 0) CharaList_SheatheSword(list, id, 0);
    CharaList_SetPartner(list, id, -1);
    if (partner != -1) {
      CharaList_SetPartnerState(list, partner, 0);
      CharaList_SetPartner(list, partner, -1);
    }
    if (const GuestPtr<TalkData> cell = spawn.talk())
      TalkRegistry_Add(registry, id, cell->bytes().get().addr(), cell->size());
    spawn.placement() = 0;
  });
}

void Spawner_MarkForPlacement(GuestAddr s, GuestAddr chara_list, std::int32_t id) {
  if (s == 0) return;
  for (GuestAddr n = GList_First(s + kActors); n != GList_End(s + kActors); n = GList_NodeNext(n)) {
    const GuestAddr record = GList_NodeValue(n);
    if (SpawnRecord{record}.id() != id) continue;
    SpawnRecord{record}.placement() = 1;
    // Only the first record with the id is marked, and its character stays inactive until it is
    // placed.
    CharaList_SetActive(chara_list, id, 0);
    return;
  }
}

void Spawner_Free(GuestAddr s, std::int32_t flag) {
  if (s == 0) return;
  FreeRecords(s);
  const GuestAddr cache = s + kTalkCache;
  for (GuestAddr n = GMap_Begin(cache); n != GMap_End(cache); n = GMap_Next(n)) {
    const TalkData cell{U32(GMap_NodeValue(n))};
    if (!cell) continue;
    if (cell.bytes()) Host_FreeAligned(Guest_Ptr(cell.bytes().get().addr()));
    Free(cell.addr());
  }
  GMap_Clear(cache);
  GList_Clear(s + kModelsInUse);
  GList_Clear(s + kTemplatesInUse);
  // s itself is freed only when the low 16 bits of flag, read as signed, are positive: 1 frees it,
  // while 0x10000 and 0x8000 do not.
  if (static_cast<std::int16_t>(flag) > 0) Free(s);
}

void Spawner_FreeData() {
  Guest_WriteI32(kGuestSpawnDataLoaded, 0);
  Data& d = D();
  for (std::uint32_t i = 0; i < 3; ++i) {
    const GuestAddr table = U32(kGuestSpawnPointTables + 4 * i);
    if (table != 0) {
      // The host counts give how many entries each table holds, so they must still match the
      // tables at this point.
      for (std::uint32_t k = 0; k < d.point_entries[i]; ++k)
        Free(SpawnPoints{table + SpawnPoints::kSize * k}.points().get().addr());
      Free(table);
    }
    Guest_WriteU32(kGuestSpawnPointTables + 4 * i, 0);
    d.point_entries[i] = 0;
  }
  for (std::uint32_t band = 0; band < 2; ++band) {
    if (const GuestAddr table = U32(kGuestCrowdTables + 4 * band); table != 0) Host_FreeAligned(Guest_Ptr(table));
    Guest_WriteU32(kGuestCrowdTables + 4 * band, 0);
    d.crowd_records[band] = 0;
  }
  if (GList_First(kGuestSpawnRules) != 0) {
    ForEach(kGuestSpawnRules, [](std::uint32_t rule) { FreeRule(rule); });
    GList_Clear(kGuestSpawnRules);
  }
}

// Zeroes the host counts without freeing anything in guest memory.
void Spawner_Forget() { D() = Data{}; }
