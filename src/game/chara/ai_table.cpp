/*
 * Builds the fight rules from the asset's bytes into guest memory. A table record points at a
 * rules record and a combo map; rules, pairs, percentages, weight tables and combo records hang
 * off them as zero-filled Host_Malloc blocks. AiTable_Load makes the three fixed records. ReadAll
 * then reads five sections in order through a ByteReader, and every helper clears its ok flag on
 * the first count, size or allocation that fails, ending the read. Entries made before a failure
 * stay in place, and the table is published in kAiTableWord either way, where AiTable_Rule and
 * AiTable_Combo look them up.
 */
#include "game/chara/ai_table.h"

#include <cstdio>
#include <cstring>

#include "files/byte_reader.h"
#include "game/world/actor_table.h"
#include "guest/containers.h"
#include "guest/heap.h"

namespace {

// Blocks are zero-filled, so a field left unread reads as 0.
GuestAddr Alloc(std::uint32_t size) {
  const GuestAddr p = Guest_Addr(Host_Malloc(size));
  if (p != 0) std::memset(Guest_Ptr(p), 0, size);
  return p;
}

// `count` words that fit in what is left of `in`, copied to a new guest block
// (0 when they do not fit or the heap is full; an empty run is a valid 0).
bool Words(ByteReader& in, std::uint64_t count, GuestAddr& out) {
  out = 0;
  if (count == 0) return true;
  // Comparing with the remaining bytes divided by 4 avoids overflow. For example, 5 words with 18
  // bytes left fails, since 18 / 4 = 4.
  if (count > (in.size - in.pos) / 4 || !in.ok) {
    in.ok = false;
    return false;
  }
  out = Alloc(static_cast<std::uint32_t>(count * 4));
  if (out == 0) {
    in.ok = false;
    return false;
  }
  std::memcpy(Guest_Ptr(out), in.Bytes(static_cast<std::int64_t>(count * 4)), count * 4);
  return true;
}

// A count word: non-negative and no more items of `item_bytes` than the bytes left.
bool Count(ByteReader& in, std::uint32_t item_bytes, std::uint32_t& n) {
  const std::int32_t v = in.I32();
  // The product is taken in 64 bits. For example, 3 items of 8 bytes with 20 bytes left fails,
  // since 24 > 20.
  if (!in.ok || v < 0 || static_cast<std::uint64_t>(v) * item_bytes > in.size - in.pos) {
    in.ok = false;
    return false;
  }
  n = static_cast<std::uint32_t>(v);
  return true;
}

// n (a, b) pairs appended to the list at `list` as 8-byte blocks.
bool Pairs(ByteReader& in, GuestAddr list, std::uint32_t& n) {
  if (!Count(in, 8, n)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const GuestAddr pair = Alloc(8);
    // Each pair is linked at the list's end before its words are written, and a failed insert
    // frees the unlinked pair. Count has checked the bytes, so both reads fit.
    if (pair == 0 || GList_Insert(list, GList_End(list), pair) == 0) {
      if (pair != 0) Host_Free(Guest_Ptr(pair));
      in.ok = false;
      return false;
    }
    Guest_WriteU32(pair, in.U32());
    Guest_WriteU32(pair + 4, in.U32());
  }
  return true;
}

// One slot of section 1 entered under `index` in the map at `by_index`.
void ReadSlot(ByteReader& in, GuestAddr by_index, std::int32_t index) {
  // A leading 0 marks an empty slot: no rule is made and the index gets no map entry.
  if (in.U32() == 0 || !in.ok) return;
  const std::uint8_t* head = in.Bytes(24);
  if (head == nullptr) return;
  const GuestAddr rule = Alloc(kAiRuleSize);
  if (rule == 0) {
    in.ok = false;
    return;
  }
  std::memcpy(Guest_Ptr(rule), head, 24);
  GList_Init(rule + kAiRuleStates);
  GList_Init(rule + kAiRuleTactics);
  const GuestAddr value = rule;
  // The rule enters the map before its lists are read, so a rule whose pairs run short stays
  // reachable with what was read.
  if (GMap_Insert(by_index, index, &value, 4) == 0) {
    in.ok = false;
    return;
  }
  std::uint32_t n = 0, m = 0;
  if (!Pairs(in, rule + kAiRuleStates, n) || !Pairs(in, rule + kAiRuleTactics, m)) return;
  GuestAddr percents = 0;
  // There is one word per state-tactic pair, so 3 states and 4 tactics need 12 words. When they do
  // not fit, the field keeps its 0.
  if (Words(in, std::uint64_t{n} * m, percents)) Guest_WriteU32(rule + kAiRulePercents, percents);
}

// The reader over the section at `at` (its size word first): the size must
// fit in the bytes after it. Returns the offset of the next section.
bool Section(const std::uint8_t* data, std::uint32_t size, std::uint64_t at, ByteReader& in, std::uint64_t& next) {
  // The reader runs to the file's end; only the next offset, at + 4 + length, comes from the
  // length word.
  if (at > size) return false;
  in = ByteReader{data + at, size - static_cast<std::size_t>(at)};
  const std::uint32_t length = in.U32();
  if (!in.ok || length > in.size - in.pos) return false;
  next = at + 4 + length;
  return true;
}

bool ReadSection1(ByteReader& in, GuestAddr rules) {
  std::uint32_t slots = 0;
  if (!Count(in, 4, slots)) return false;
  // Slots are keyed 0, 1, 2 and so on, so an empty slot leaves a gap.
  for (std::uint32_t i = 0; i < slots && in.ok; ++i) ReadSlot(in, rules + kAiRulesByIndex, static_cast<std::int32_t>(i));
  return in.ok;
}

bool ReadSection2(ByteReader& in, GuestAddr rules) {
  in.U32();  // not read by the game
  std::uint32_t bytes_a = 0;
  if (!Count(in, 1, bytes_a)) return false;
  if (bytes_a != 0) {
    bool complete = false;
    // Table A reads exactly bytes_a bytes, which are then skipped whether or not the table fitted.
    // An incomplete table A ends the read.
    const GuestAddr a = AiWeightTable_Load(in.bytes + in.pos, bytes_a, &complete);
    Guest_WriteU32(rules + kAiRulesWeightsA, a);
    in.Bytes(bytes_a);
    if (!complete) return false;
  }
  // A 0 here means no table B; otherwise table B takes every byte left.
  if (in.U32() == 0 || !in.ok) return in.ok;
  bool complete = false;
  Guest_WriteU32(rules + kAiRulesWeightsB, AiWeightTable_Load(in.bytes + in.pos, in.size - in.pos, &complete));
  return complete;
}

bool ReadSection3(ByteReader& in, GuestAddr rules) {
  // Any first word but 8 leaves the default record at 0 without failing.
  if (in.I32() != 8 || !in.ok) return in.ok;
  GuestAddr record = 0;
  if (!Words(in, 8, record)) return false;
  Guest_WriteU32(rules + kAiRulesDefault, record);
  return true;
}

bool ReadSection4(ByteReader& in, GuestAddr rules) {
  std::uint32_t pairs = 0;
  if (!Count(in, 8, pairs)) return false;
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const std::int32_t key = in.I32();
    const std::int32_t index = in.I32();
    // A failed insert ends the section; Count already checked that the reads fit.
    if (GMap_InsertInt(rules + kAiRulesByKey, key, index) == 0) return false;
  }
  return true;
}

bool ReadSection5(ByteReader& in, GuestAddr combos) {
  std::uint32_t count = 0;
  if (!Count(in, 4, count)) return false;
  for (std::uint32_t id = 0; id < count; ++id) {
    std::uint32_t k = 0;
    if (!Count(in, 4, k)) return false;
    // A combo with no keys gets no record and no map entry.
    if (k == 0) continue;
    const GuestAddr record = Alloc(8 + 4 * k);
    if (record == 0) return false;
    Guest_WriteI32(record, static_cast<std::int32_t>(k));
    // The second word is the record's own address plus 8, where the k keys follow.
    Guest_WriteU32(record + 4, record + 8);
    std::memcpy(Guest_Ptr(record + 8), in.Bytes(std::int64_t{4} * k), std::size_t{4} * k);
    // The key is the combo's position in the section.
    if (GMap_Insert(combos, static_cast<std::int32_t>(id), &record, 4) == 0) {
      Host_Free(Guest_Ptr(record));
      return false;
    }
  }
  return true;
}

bool ReadAll(const std::uint8_t* data, std::uint32_t size, GuestAddr rules, GuestAddr combos) {
  ByteReader in{data, size};
  std::uint64_t at = 0, next = 0;
  // A failure in any section leaves the later ones unread.
  if (!Section(data, size, at, in, next) || !ReadSection1(in, rules)) return false;
  at = next;
  if (!Section(data, size, at, in, next) || !ReadSection2(in, rules)) return false;
  at = next;
  if (!Section(data, size, at, in, next) || !ReadSection3(in, rules)) return false;
  at = next;
  if (!Section(data, size, at, in, next) || !ReadSection4(in, rules)) return false;
  at = next;
  // Section 5's first word is not read: only its count and combos bound it.
  if (at > size) return false;
  in = ByteReader{data + at, size - static_cast<std::size_t>(at)};
  in.U32();
  return in.ok && ReadSection5(in, combos);
}

}  // namespace

// The && chain stops at the first failing step, and any blocks already made are freed. m x n is
// formed in 64 bits before Words checks it against the bytes left.
GuestAddr AiWeightTable_Load(const std::uint8_t* data, std::size_t size, bool* complete) {
  if (complete != nullptr) *complete = false;
  ByteReader in{data, data == nullptr ? 0 : size};
  std::uint32_t n = 0, m = 0;
  GuestAddr ids = 0, keys = 0, percents = 0;
  const bool ok = Count(in, 4, n) && Words(in, n, ids) && Count(in, 4, m) && Words(in, m, keys) &&
                  Words(in, std::uint64_t{m} * n, percents);
  const GuestAddr table = ok ? Alloc(kAiWeightsSize) : 0;
  if (table == 0) {
    for (GuestAddr block : {ids, keys, percents})
      if (block != 0) Host_Free(Guest_Ptr(block));
    return 0;
  }
  Guest_WriteU32(table + 0, n);
  Guest_WriteU32(table + 4, ids);
  Guest_WriteU32(table + 8, m);
  Guest_WriteU32(table + 12, keys);
  Guest_WriteU32(table + 16, percents);
  if (complete != nullptr) *complete = true;
  return table;
}

void AiTable_Load(const std::uint8_t* data, std::uint32_t size) {
  // Each record is made only when the one before it succeeded. Without all three nothing is
  // published, and kAiTableWord keeps its old value.
  const GuestAddr table = Alloc(kAiTableSize);
  const GuestAddr rules = table != 0 ? Alloc(kAiRulesSize) : 0;
  const GuestAddr combos = rules != 0 ? Alloc(kGMapSize) : 0;
  if (combos == 0) {
    for (GuestAddr block : {table, rules})
      if (block != 0) Host_Free(Guest_Ptr(block));
    std::printf("[chara] asset %u: no room for the fight rules\n", kAssetAiTable);
    return;
  }
  GMap_Init(rules + kAiRulesByIndex);
  GMap_Init(rules + kAiRulesByKey);
  GMap_Init(combos);
  Guest_WriteU32(table + kAiTableRules, rules);
  Guest_WriteU32(table + kAiTableCombos, combos);
  // Null data counts as 0 bytes and fails at the first length word. The table is still published
  // with whatever was entered.
  if (!ReadAll(data, data == nullptr ? 0 : size, rules, combos))
    std::printf("[chara] asset %u is damaged: the fight rules end early\n", kAssetAiTable);
  Guest_WriteI32(table + kAiTableLoaded, 2);
  Guest_WriteU32(kAiTableWord, table);
}

GuestAddr AiTable_Get() { return Guest_ReadU32(kAiTableWord); }

namespace {
// Returns the 4-byte address stored in the node, or 0 for a missing key.
GuestAddr MapValue(GuestAddr map, std::int32_t key) {
  const GuestAddr node = GMap_Find(map, key);
  return node == GMap_End(map) ? 0 : Guest_ReadU32(GMap_NodeValue(node));
}
}  // namespace

// Returns 0 when no table is published, or when the index was an empty slot or lies past the slot
// count.
GuestAddr AiTable_Rule(std::int32_t index) {
  const GuestAddr table = AiTable_Get();
  const GuestAddr rules = table != 0 ? Guest_ReadU32(table + kAiTableRules) : 0;
  return rules != 0 ? MapValue(rules + kAiRulesByIndex, index) : 0;
}

GuestAddr AiTable_Combo(std::int32_t id) {
  const GuestAddr table = AiTable_Get();
  const GuestAddr combos = table != 0 ? Guest_ReadU32(table + kAiTableCombos) : 0;
  return combos != 0 ? MapValue(combos, id) : 0;
}
