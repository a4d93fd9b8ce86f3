#pragma once
// Builders of the item and sword database (archive asset 62), the technique
// file list (asset 61) and technique files, as byte strings.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qmr::test {

// A 128-byte sword template (the first half of a SwordRecord).
struct SwordTemplateSpec {
  std::u16string name;
  std::int32_t attack = 0, defense = 0, stage = 3;
  std::uint16_t quality_a = 1, quality_b = 5;
  std::int32_t model_id = 0, equip_value = 0, kind = 0, style = 0, results = 0, type = 0;
};
std::string SwordTemplate(const SwordTemplateSpec& spec);

// A 60-byte SwordModelEntry; the part indices at +12, +24, +36 and +52 get
// recognisable values made from the texture index.
struct ModelEntrySpec {
  std::int32_t texture = 0, pack = 0;
  std::uint16_t value8 = 0, value10 = 0;
  std::array<std::int16_t, 4> parts = {-1, -1, -1, -1};
};
std::string ModelEntry(const ModelEntrySpec& spec);

// A 96-byte sword part record: the part's offset (+0x40) and the height it
// lies at above the ground (+0x54); for the blade's collision box, the
// centre weights (+0x00) and half extents (+0x10); the rest is zero.
std::string SwordPart(std::array<float, 3> offset, float lying_height, std::array<float, 4> centre = {},
                      std::array<float, 3> half = {});

// The drop table "item/ItemDrop.lst": the row count, then 31-byte rows of a
// drop chance and three columns (levels up to 3, 4 to 6, 7 and above) of
// five (kind, chance) pairs; pairs a column leaves out are (0, 0).
struct ItemDropRowSpec {
  std::uint8_t chance = 0;
  std::array<std::vector<std::pair<std::uint8_t, std::uint8_t>>, 3> columns;
};
std::vector<std::uint8_t> ItemDropTable(const std::vector<ItemDropRowSpec>& rows);

// A technique list block: {count, offset 8, 16-byte entries}.
struct TechEntrySpec {
  std::int32_t trigger = 0, cost = 0, unlock = -1, rank = 0;
};
std::string TechniqueListBlock(const std::vector<TechEntrySpec>& entries);

// An attack table block as the file holds it: the node count in the first
// word (over node 0's action), the 20-byte chain nodes {action, key, four
// requirement bytes, child count, offset of the child array or 0}, then the
// child arrays (offsets of the child nodes).
struct ChainNodeSpec {
  std::int32_t action = 0, key = 0;
  std::uint32_t requirements = 0;
  std::vector<int> children;
};
std::string AttackTableBlock(const std::vector<ChainNodeSpec>& nodes);

// Asset 62: the seven sections. An empty block string in the attack tables
// or technique lists stores none for that kind.
struct ItemDbSpec {
  std::vector<std::string> packs;      // section 1, copied as they stand
  std::vector<std::string> textures;   // section 2
  std::vector<std::string> models;     // section 3, ModelEntry
  std::vector<std::string> parts;      // section 4, 96 bytes each
  std::vector<std::string> templates;  // section 5, SwordTemplate
  std::vector<std::string> attack_tables;
  std::vector<std::string> technique_lists;
};
std::string ItemDbAsset(const ItemDbSpec& spec);
// Offsets of the seven sections' size words in an asset ItemDbAsset made.
std::vector<std::size_t> ItemDbSectionOffsets(const std::string& asset);

// Asset 61: the technique file of each sword kind.
std::string TechFileList(const std::vector<std::string>& paths);

struct TechFileRecord {
  std::int16_t number = 0, column = 0, row = 0, value = 0, code = 0, t = 0, o = 0, m = 0, l = 0;
  std::u16string name;
};
struct TechFileSpec {
  std::int16_t version = 3;
  std::vector<TechFileRecord> records;
  std::int16_t columns = 0, rows = 0;
  std::vector<std::vector<std::uint16_t>> families;
  std::vector<std::array<std::int16_t, 6>> links;
  std::vector<std::vector<std::uint16_t>> groups;  // written for version 1 only
};
// A technique file: UTF-16 words; versions 1 and 2 get their header (21 or
// 22 words and five strings).
std::string TechFile(const TechFileSpec& spec);

// Asset 114: the appraisal records, then (at the offset the first word
// gives, plus 8) the name texts by key.
struct AppraisalSpec {
  std::u16string text;
  std::int32_t kind = 0, threshold = 0, attack = 0, defense = 0, quality = 0, special = 0;
};
std::string AppraisalAsset(const std::vector<AppraisalSpec>& entries,
                           const std::vector<std::pair<std::int32_t, std::u16string>>& names);

// Asset 66, the sword-choice table: the row count (the rows' own unless
// given), then 324-byte rows. A column lists its (type, percent) pairs; the
// pairs it leaves out are empty (-1).
struct SwordChoiceRowSpec {
  std::int32_t kind = 0;
  std::array<std::vector<std::pair<std::int32_t, std::int32_t>>, 4> columns;
};
std::string SwordChoiceAsset(const std::vector<SwordChoiceRowSpec>& rows, std::int32_t count = -1);

}  // namespace qmr::test
