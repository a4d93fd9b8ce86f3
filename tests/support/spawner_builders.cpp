/*
 * Writes the spawner's data files as byte strings (crowd tables, point sets, versioned spawn rules
 * and LZSS-packed talk texts) and sets up the guest's talk name list. Spawn rules carry more
 * fields as `version` rises. Talk entries are aligned relative to the first entry's offset.
 */
#include "support/spawner_builders.h"

#include <cstring>

#include "game/world/spawner.h"
#include "guest/heap.h"

#include "support/actor_builders.h"
#include "support/archive_writer.h"

namespace qmr::test {

std::string CrowdTableFile(const std::vector<CrowdRecord>& band0, const std::vector<CrowdRecord>& band1) {
  std::string out;
  // Only band0's count is written; band1's records follow band0's with no count of their own.
  PutU32(out, static_cast<std::uint32_t>(band0.size()));
  for (const auto* band : {&band0, &band1})
    for (const CrowdRecord& r : *band)
      for (std::int32_t w : r) PutI32(out, w);
  return out;
}

std::string PointSetFile(const std::vector<std::vector<std::array<float, 4>>>& entries) {
  std::string out;
  PutI32(out, static_cast<std::int32_t>(entries.size()));
  for (const auto& e : entries) {
    PutI32(out, static_cast<std::int32_t>(e.size()));
    for (const auto& p : e)
      for (float f : p) PutF32(out, f);
  }
  return out;
}

std::string SpawnRulesFile(std::uint32_t version, const std::vector<SpawnRuleSpec>& rules) {
  std::string out;
  // The rule count goes in the low 16 bits and the version in the high 16 bits.
  PutU32(out, static_cast<std::uint32_t>(rules.size()) | version << 16);
  for (const SpawnRuleSpec& r : rules) {
    std::string name = r.name;
    // Always pads with at least one zero: a 4-byte name becomes 8 bytes, and an empty one becomes
    // 4.
    name.resize((name.size() / 4 + 1) * 4, '\0');
    PutI32(out, static_cast<std::int32_t>(name.size()));
    out += name;
    for (std::int32_t w : {r.min_points, r.repeat, r.team}) PutI32(out, w);
    // Version 0 records stop after the name and three words.
    if (version == 0) continue;
    PutI32(out, r.group);
    for (std::int32_t w : {r.fixed, r.interior, r.room, r.conditional}) PutI32(out, w);
    std::array<std::int32_t, 60> enables{};
    // Areas set enable words from 0 onward, and periods set them from word 10 onward.
    for (int a : r.areas) enables[static_cast<std::size_t>(a)] = 1;
    for (int p : r.periods) enables[10 + static_cast<std::size_t>(p)] = 1;
    for (std::int32_t w : enables) PutI32(out, w);
    if (version < 7)
      PutI32(out, r.state_tests[0]);
    else
      for (std::int32_t w : r.state_tests) PutI32(out, w);
    for (std::int32_t w : r.requests) PutI32(out, w);
    if (version > 5) {
      PutI32(out, r.need_a);
      PutI32(out, r.need_b);
    }
    for (const auto& list : r.lists) {
      PutI32(out, static_cast<std::int32_t>(list.size()));
      for (std::int32_t w : list) PutI32(out, w);
    }
  }
  return out;
}

std::string TalkPackFile(std::uint32_t align, const std::vector<std::string>& texts) {
  std::vector<std::string> entries;
  for (const std::string& t : texts) {
    const std::string packed = PackLzss(t);
    std::string e;
    // Each entry's header holds its own size including the header, then the text's unpacked
    // length.
    PutI32(e, static_cast<std::int32_t>(8 + packed.size()));
    PutI32(e, static_cast<std::int32_t>(t.size()));
    entries.push_back(e + packed);
  }
  std::string out;
  PutU32(out, 0);
  PutU32(out, align);
  const std::uint32_t first = 16 + 4 * static_cast<std::uint32_t>(entries.size());
  PutU32(out, first);
  PutU32(out, 0);
  for (const std::string& e : entries) PutU32(out, static_cast<std::uint32_t>(e.size()));
  for (const std::string& e : entries) {
    out += e;
    // Pads so that each entry starts a multiple of align past `first`. With first 24, align 16 and
    // 37 bytes written, the string grows to 40; the size table keeps the unpadded sizes.
    if (align != 0) out.resize((out.size() - first + align - 1) / align * align + first, '\0');
  }
  return out;
}

void WriteTalkNames(const std::vector<std::string>& names) {
  GuestAddr at = kGuestTalkNames;
  for (const std::string& name : names) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(name.size() + 1)));
    std::memcpy(Guest_Ptr(s), name.c_str(), name.size() + 1);
    Guest_WriteU32(at, s);
    at += 4;
  }
  // A zero word ends the list of guest string pointers.
  Guest_WriteU32(at, 0);
}

}  // namespace qmr::test
