/*
 * Serializes test specs into the little-endian layouts of the actor table's assets and of
 * model-set data, using the Put helpers from le_bytes. Each builder appends fields in file order
 * to a string. Count words default to the real number of records, and a test can give another
 * value to describe tables that are too short or too long. Model-set data and the fight-rule asset
 * wrap their content in size words, which are computed only after that content has been built.
 */
#include "support/actor_builders.h"

#include <cstring>

namespace qmr::test {

namespace {

// A negative `given` means the real size. Count(-1, 3) is 3 and Count(5, 3) is 5, so a table can
// claim more records than it holds. The cast keeps only the low 32 bits.
std::uint32_t Count(std::int64_t given, std::size_t actual) {
  return static_cast<std::uint32_t>(given >= 0 ? given : static_cast<std::int64_t>(actual));
}

}  // namespace

// Six offset words plus the flags make a 28-byte head, so `extra` starts at 0x1c. That is where
// MotionInfoBytes places its first record.
std::string MotionInfoBlock(const std::uint32_t (&words)[6], std::uint32_t flags, const std::string& extra) {
  std::string out;
  for (std::uint32_t w : words) PutU32(out, w);
  PutU32(out, flags);
  return out + extra;
}

std::string MotionTableAsset(const std::vector<MotionRecordSpec>& records, std::uint32_t version, std::int64_t count) {
  std::string out;
  PutU32(out, version);
  PutU32(out, Count(count, records.size()));
  for (const auto& r : records) {
    PutI32(out, r.id);
    PutSized(out, r.data);
    PutSized(out, r.info);
  }
  return out;
}

std::string CharaFilesAsset(std::uint32_t level, const std::vector<CharaFileSpec>& records, std::int64_t count) {
  std::string out;
  // The level goes in the high half and the count in the low 16 bits: level 2 with three records
  // gives 0x00020003. A count above 0xffff loses its high bits.
  PutU32(out, (level << 16) | (Count(count, records.size()) & 0xffff));
  // At level 0 only the header word is written, even when records are given.
  if (level == 0) return out;
  for (const auto& r : records) {
    PutU32(out, r.id_word);
    PutSized(out, r.label);
    for (const auto& s : r.a) PutSized(out, s);
    for (const auto& s : r.b) PutSized(out, s);
    // The texture is written from level 2 on, and the two floats from level 3 on, both to match
    // the reader's format levels.
    if (level >= 2) PutSized(out, r.texture);
    PutI32(out, r.kind);
    if (level >= 3) {
      PutF32(out, r.p0);
      PutF32(out, r.p1);
    }
  }
  return out;
}

std::string TemplatesAsset(std::uint32_t k, const std::vector<TemplateSpec>& records, std::int64_t count) {
  std::string out;
  // The same packing as asset 40, with `k` in the high half in place of the level.
  PutU32(out, (k << 16) | (Count(count, records.size()) & 0xffff));
  for (const auto& r : records) {
    PutI32(out, r.id);
    PutI32(out, r.hit_points);
    PutI32(out, r.sword_kind);
    PutI32(out, r.team);
    // The options are written as given, whatever `k` says, so a test can make them disagree with
    // the header.
    for (std::int32_t w : r.options) PutI32(out, w);
    // The byte length comes first: two bytes per UTF-16 unit, low byte first, so a two-unit name
    // writes 4 and then four bytes.
    PutI32(out, static_cast<std::int32_t>(2 * r.name.size()));
    for (char16_t c : r.name) {
      out.push_back(static_cast<char>(c & 0xff));
      out.push_back(static_cast<char>(c >> 8));
    }
  }
  return out;
}

std::string NamesAsset(const std::vector<std::string>& names, std::int64_t count) {
  std::string out;
  PutI32(out, static_cast<std::int32_t>(Count(count, names.size())));
  for (const auto& n : names) {
    // Only the low byte of the length is kept, but the whole name follows. A 300-byte name writes
    // 44 in the word and then all 300 bytes.
    PutU32(out, static_cast<std::uint32_t>(n.size()) & 0xff);
    out += n;
  }
  return out;
}

std::string MotionPart(const std::string& motion, const std::string& info) {
  std::string out;
  // The motion starts just after the two words, at 8, and the info just after the motion. A
  // 20-byte motion puts the info at 28.
  PutU32(out, 8);
  PutU32(out, static_cast<std::uint32_t>(8 + motion.size()));
  return out + motion + info;
}

std::string ModelSetData(const std::vector<ModelPartSpec>& parts, const std::string& model) {
  std::string body;
  PutU32(body, static_cast<std::uint32_t>(parts.size()));
  for (const auto& p : parts) {
    PutI32(body, p.id);
    PutSized(body, p.bytes);
  }
  PutSized(body, model);
  std::string out;
  // The leading size word counts its own four bytes as well as the body.
  PutU32(out, static_cast<std::uint32_t>(4 + body.size()));
  return out + body;
}

namespace {
// A section: its size word, then its bytes.
std::string Sized(const std::string& body) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}
void PutPairs(std::string& out, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
  PutU32(out, static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [a, b] : pairs) {
    PutI32(out, a);
    PutI32(out, b);
  }
}
void PutWords(std::string& out, const std::vector<std::int32_t>& words) {
  for (std::int32_t w : words) PutI32(out, w);
}
}  // namespace

// The percentages carry no count of their own; they follow the keys exactly as given.
std::string AiWeightsBytes(const AiWeightsSpec& w) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(w.ids.size()));
  PutWords(out, w.ids);
  PutU32(out, static_cast<std::uint32_t>(w.keys.size()));
  PutWords(out, w.keys);
  PutWords(out, w.percents);
  return out;
}

std::string AiTableAsset(const AiTableSpec& spec) {
  std::string rules;
  // A slot that holds a rule is the word 1 followed by its fields. An empty slot is the single
  // word 0.
  PutU32(rules, static_cast<std::uint32_t>(spec.slots.size()));
  for (const auto& slot : spec.slots) {
    PutU32(rules, slot ? 1 : 0);
    if (!slot) continue;
    PutF32(rules, slot->distance);
    PutI32(rules, slot->key_a);
    PutI32(rules, slot->key_b);
    PutWords(rules, {slot->words[0], slot->words[1], slot->words[2]});
    PutPairs(rules, slot->states);
    PutPairs(rules, slot->tactics);
    PutWords(rules, slot->percents);
  }
  std::string weights;
  // The weight section opens with a zero word. Then come table a's byte size and its bytes (size 0
  // when it is absent), and a presence word for b followed by b's bytes.
  PutU32(weights, 0);
  const std::string a = spec.a ? AiWeightsBytes(*spec.a) : std::string();
  PutU32(weights, static_cast<std::uint32_t>(a.size()));
  weights += a;
  PutU32(weights, spec.b ? 1 : 0);
  if (spec.b) weights += AiWeightsBytes(*spec.b);
  std::string defaults;
  // Defaults are the word 8 followed by the eight words, or only the word 0 when absent.
  PutU32(defaults, spec.defaults ? 8 : 0);
  if (spec.defaults) PutWords(defaults, {spec.defaults->begin(), spec.defaults->end()});
  std::string keys;
  PutPairs(keys, spec.by_key);
  std::string combos;
  PutU32(combos, static_cast<std::uint32_t>(spec.combos.size()));
  for (const auto& combo : spec.combos) {
    PutU32(combos, static_cast<std::uint32_t>(combo.size()));
    for (std::uint32_t k : combo) PutU32(combos, k);
  }
  // Each of the five sections is preceded by its byte size, taken once the section is complete.
  return Sized(rules) + Sized(weights) + Sized(defaults) + Sized(keys) + Sized(combos);
}

}  // namespace qmr::test
