#pragma once
// Builders of the actor table's assets (motion table 139, character files 40,
// parameter templates 41, names 42, fight rules 133) and of model-set data, as byte strings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/le_bytes.h"

namespace qmr::test {

// A MotionInfo block: its first six words are offsets from its start (0 for
// the five that may be absent), the seventh the motion flags; `extra` follows.
std::string MotionInfoBlock(const std::uint32_t (&words)[6], std::uint32_t flags, const std::string& extra = {});

struct MotionRecordSpec {
  std::int32_t id;
  std::string data;  // motion bytes as given
  std::string info;  // MotionInfo bytes
};
// Asset 139: version, count (the records' count unless given), records.
std::string MotionTableAsset(const std::vector<MotionRecordSpec>& records, std::uint32_t version = 1,
                             std::int64_t count = -1);

struct CharaFileSpec {
  std::uint32_t id_word;  // the id is its low byte, signed
  std::string label;
  std::string a[3];
  std::string b[3];
  std::string texture;  // level 2 and above
  std::int32_t kind = 0;
  float p0 = 0.0f, p1 = 0.0f;  // level 3 and above
};
// Asset 40 at format `level` with `count` (the records' count unless given).
std::string CharaFilesAsset(std::uint32_t level, const std::vector<CharaFileSpec>& records, std::int64_t count = -1);

struct TemplateSpec {
  std::int32_t id;
  std::int32_t hit_points;
  std::int32_t sword_kind;
  std::int32_t team;
  std::vector<std::int32_t> options;  // the optional words as they are written
  std::u16string name;
};
// Asset 41 with K = `k` optional words per record.
std::string TemplatesAsset(std::uint32_t k, const std::vector<TemplateSpec>& records, std::int64_t count = -1);

// Asset 42: each name after a u32 whose low byte is its length.
std::string NamesAsset(const std::vector<std::string>& names, std::int64_t count = -1);

struct ModelPartSpec {
  std::int32_t id;
  std::string bytes;  // words +0 and +4: offsets of the motion and its MotionInfo
};
// A motion part: the two offset words, the motion bytes, then the MotionInfo.
std::string MotionPart(const std::string& motion, const std::string& info);
// Model-set data: a size word, the part count, the parts, then the model
// bytes with their length (word +4 of the model is an offset).
std::string ModelSetData(const std::vector<ModelPartSpec>& parts, const std::string& model);

// Asset 133, the fight rules. A rule slot on file: a non-zero word, the six
// words of the rule's head, the state pairs, the tactic pairs and the
// percentages (a row of tactic count words per state pair).
struct AiRuleSpec {
  float distance = 1.0f;
  std::int32_t key_a = 0, key_b = 0;
  std::int32_t words[3] = {};
  std::vector<std::pair<std::int32_t, std::int32_t>> states;   // (state code, threshold)
  std::vector<std::pair<std::int32_t, std::int32_t>> tactics;  // (tactic, frames)
  std::vector<std::int32_t> percents;                          // written as given
};
// A weight table: combo ids, keys and a row of percentages per key.
struct AiWeightsSpec {
  std::vector<std::int32_t> ids;
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> percents;  // written as given
};
struct AiTableSpec {
  std::vector<std::optional<AiRuleSpec>> slots;  // empty slots are the word 0
  std::optional<AiWeightsSpec> a, b;
  std::optional<std::array<std::int32_t, 8>> defaults;  // by sword type
  std::vector<std::pair<std::int32_t, std::int32_t>> by_key;  // (character key, rule index)
  std::vector<std::vector<std::uint32_t>> combos;              // keys by combo id (empty: none)
};
std::string AiWeightsBytes(const AiWeightsSpec& w);
std::string AiTableAsset(const AiTableSpec& spec);

}  // namespace qmr::test
