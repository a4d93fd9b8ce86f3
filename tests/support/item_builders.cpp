/*
 * Builds game asset bytes as little-endian strings using the le_bytes writers. ItemDbAsset wraps
 * each of its seven sections in a 32-bit size through PutSized, and ItemDbSectionOffsets walks
 * those sizes back. The attack table and technique list blocks are meant to go into ItemDbAsset's
 * last two sections, through Blocks.
 */
#include "support/item_builders.h"

#include <cstring>

#include "support/actor_builders.h"
#include "support/le_bytes.h"

namespace qmr::test {

namespace {

// Writes a 32-bit block count, then each block with its own 32-bit size. An empty string becomes a
// size-0 entry.
std::string Blocks(const std::vector<std::string>& blocks) {
  std::string body;
  PutU32(body, static_cast<std::uint32_t>(blocks.size()));
  for (const std::string& b : blocks) PutSized(body, b);
  return body;
}

// Writes a 16-bit unit count and then the UTF-16 units, with no terminator.
void PutText(std::string& out, const std::u16string& s) {
  PutI16(out, static_cast<std::int16_t>(s.size()));
  AppendText16(out, s);
}

}  // namespace

std::string SwordTemplate(const SwordTemplateSpec& s) {
  // The name takes up to 43 units (bytes 0 to 85), with the rest zero. The tail is 3×4 + 2×2 + 6×4
  // = 40 bytes, filling bytes 88 to 127 exactly, so replace keeps the string at 128 bytes.
  std::string out(128, '\0');
  for (std::size_t i = 0; i < s.name.size() && i < 43; ++i) {
    out[2 * i] = static_cast<char>(s.name[i] & 0xff);
    out[2 * i + 1] = static_cast<char>(s.name[i] >> 8);
  }
  std::string tail;
  PutI32(tail, s.attack);
  PutI32(tail, s.defense);
  PutI32(tail, s.stage);
  PutU16(tail, s.quality_a);
  PutU16(tail, s.quality_b);
  PutI32(tail, s.model_id);
  PutI32(tail, s.equip_value);
  PutI32(tail, s.kind);
  PutI32(tail, s.style);
  PutI32(tail, s.results);
  PutI32(tail, s.type);
  out.replace(88, tail.size(), tail);
  return out;
}

std::string ModelEntry(const ModelEntrySpec& s) {
  std::string out;
  PutI32(out, s.texture);
  PutI32(out, s.pack);
  PutU16(out, s.value8);
  PutU16(out, s.value10);
  // Fields run 4+4+2+2 = 12 bytes, then the groups of six, six, four, the parts, and four i16
  // values, ending at byte 60.
  for (int i = 0; i < 6; ++i) PutI16(out, static_cast<std::int16_t>(100 + i));  // +12 parts drawn
  for (int i = 0; i < 6; ++i) PutI16(out, static_cast<std::int16_t>(10 + i));   // +24 held bones
  for (int i = 0; i < 4; ++i) PutI16(out, static_cast<std::int16_t>(200 + i));  // +36
  for (std::int16_t p : s.parts) PutI16(out, p);                                 // +44
  for (int i = 0; i < 4; ++i) PutI16(out, static_cast<std::int16_t>(20 + i));   // +52 blade bones
  return out;
}

std::string SwordPart(std::array<float, 3> offset, float lying_height, std::array<float, 4> centre,
                      std::array<float, 3> half) {
  // The floats are copied in host byte order into a zeroed 96-byte record.
  std::string out(96, '\0');
  std::memcpy(out.data(), centre.data(), 16);
  std::memcpy(out.data() + 0x10, half.data(), 12);
  std::memcpy(out.data() + 0x40, offset.data(), 12);
  std::memcpy(out.data() + 0x54, &lying_height, 4);
  return out;
}

std::vector<std::uint8_t> ItemDropTable(const std::vector<ItemDropRowSpec>& rows) {
  // The first byte is the row count, truncated to 8 bits. Each row is 1 + 3 columns × 5 pairs × 2
  // = 31 bytes. Pairs past the fifth in a column are dropped.
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(rows.size())};
  for (const ItemDropRowSpec& r : rows) {
    out.push_back(r.chance);
    for (const auto& column : r.columns) {
      for (std::size_t i = 0; i < 5; ++i) {
        const auto pair = i < column.size() ? column[i] : std::pair<std::uint8_t, std::uint8_t>{0, 0};
        out.push_back(pair.first);
        out.push_back(pair.second);
      }
    }
  }
  return out;
}

std::string TechniqueListBlock(const std::vector<TechEntrySpec>& entries) {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  // The 8 is written where the first 16-byte entry begins, after the two header words.
  PutU32(out, 8);
  for (const TechEntrySpec& e : entries) {
    PutI32(out, e.trigger);
    PutI32(out, e.cost);
    PutI32(out, e.unlock);
    PutI32(out, e.rank);
  }
  return out;
}

std::string AttackTableBlock(const std::vector<ChainNodeSpec>& nodes) {
  // Child-array offsets count from the block's start: they begin after all the nodes (node_bytes)
  // plus the arrays already written. For example, with three nodes where node 0 has children {1,
  // 2}, node 0's array sits at 60 and holds 20 and 40; the next node with children points at 68.
  const std::uint32_t node_bytes = 20 * static_cast<std::uint32_t>(nodes.size());
  std::string head, arrays;
  for (const ChainNodeSpec& n : nodes) {
    PutI32(head, n.action);
    PutI32(head, n.key);
    PutU32(head, n.requirements);
    PutU32(head, static_cast<std::uint32_t>(n.children.size()));
    PutU32(head, n.children.empty() ? 0 : node_bytes + static_cast<std::uint32_t>(arrays.size()));
    for (int c : n.children) PutU32(arrays, 20 * static_cast<std::uint32_t>(c));
  }
  std::string out = head + arrays;
  // The count overwrites node 0's action word. With no nodes, the result is empty.
  if (!nodes.empty()) {
    std::string count;
    PutU32(count, static_cast<std::uint32_t>(nodes.size()));
    out.replace(0, 4, count);
  }
  return out;
}

std::string ItemDbAsset(const ItemDbSpec& s) {
  std::string out;
  // A leading 0x62 word, followed by seven size-prefixed sections.
  PutU32(out, 0x62);
  std::string body;
  PutU32(body, static_cast<std::uint32_t>(s.packs.size()));
  for (const std::string& p : s.packs) {
    // The length byte is truncated to 8 bits and is followed by "xyz" and then the pack bytes.
    body.push_back(static_cast<char>(p.size()));
    body.append("xyz");
    body += p;
  }
  PutSized(out, body);

  body.clear();
  PutU32(body, static_cast<std::uint32_t>(s.textures.size()));
  for (const std::string& t : s.textures) {
    PutU32(body, static_cast<std::uint32_t>(t.size()));
    body += t;
  }
  PutSized(out, body);

  body.clear();
  // The models section uses a 16-bit 0xbeef word and a 16-bit count. The parts and templates
  // sections below use 32-bit ones.
  PutU16(body, 0xbeef);
  PutU16(body, static_cast<std::uint16_t>(s.models.size()));
  for (const std::string& m : s.models) body += m;
  PutSized(out, body);

  for (const std::vector<std::string>* fixed : {&s.parts, &s.templates}) {
    body.clear();
    PutU32(body, 0xbeef);
    PutU32(body, static_cast<std::uint32_t>(fixed->size()));
    for (const std::string& r : *fixed) body += r;
    PutSized(out, body);
  }

  body.clear();
  // Only the attack-table section has the 0xbeef word before its Blocks. The technique lists
  // follow with Blocks alone.
  PutU32(body, 0xbeef);
  body += Blocks(s.attack_tables);
  PutSized(out, body);

  PutSized(out, Blocks(s.technique_lists));
  return out;
}

std::vector<std::size_t> ItemDbSectionOffsets(const std::string& asset) {
  std::vector<std::size_t> offsets;
  // Starts past the leading word. Each section's size word gives the next one at pos + 4 + size.
  // The walk stops after seven sections, or sooner if fewer than 4 bytes remain, so a cut asset
  // yields fewer offsets.
  std::size_t pos = 4;
  for (int s = 0; s < 7 && pos + 4 <= asset.size(); ++s) {
    offsets.push_back(pos);
    std::uint32_t size;
    std::memcpy(&size, asset.data() + pos, 4);
    pos += 4 + size;
  }
  return offsets;
}

std::string TechFileList(const std::vector<std::string>& paths) {
  return Blocks(paths);
}

std::string TechFile(const TechFileSpec& s) {
  std::string out;
  PutI16(out, s.version);
  // Any version of 2 or below gets the header: 22 words of 0x7000 + i for version 2, 21 otherwise,
  // and then the five texts.
  if (s.version <= 2) {
    for (int i = 0; i < (s.version == 2 ? 22 : 21); ++i) PutI16(out, static_cast<std::int16_t>(0x7000 + i));
    for (const char16_t* text : {u"a", u"", u"head", u"x", u"yz"}) PutText(out, text);
  }
  PutI16(out, static_cast<std::int16_t>(s.records.size()));
  for (const TechFileRecord& r : s.records) {
    // Nine 16-bit fields, then the length-prefixed name.
    for (std::int16_t w : {r.number, r.column, r.row, r.value, r.code, r.t, r.o, r.m, r.l}) PutI16(out, w);
    PutText(out, r.name);
  }
  PutI16(out, s.columns);
  PutI16(out, s.rows);
  PutI16(out, static_cast<std::int16_t>(s.families.size()));
  for (const auto& f : s.families) {
    PutI16(out, static_cast<std::int16_t>(f.size()));
    for (std::uint16_t n : f) PutU16(out, n);
  }
  PutI16(out, static_cast<std::int16_t>(s.links.size()));
  for (const auto& k : s.links) {
    for (std::int16_t w : k) PutI16(out, w);
  }
  // Groups are written for version 1 only. Other versions end after the links.
  if (s.version == 1) {
    PutI16(out, static_cast<std::int16_t>(s.groups.size()));
    for (const auto& g : s.groups) {
      PutI16(out, static_cast<std::int16_t>(g.size()));
      for (std::uint16_t n : g) PutU16(out, n);
    }
  }
  return out;
}

std::string AppraisalAsset(const std::vector<AppraisalSpec>& entries,
                           const std::vector<std::pair<std::int32_t, std::u16string>>& names) {
  std::string records;
  for (const AppraisalSpec& e : entries) {
    PutU32(records, static_cast<std::uint32_t>(e.text.size()));
    for (char16_t c : e.text) PutU16(records, static_cast<std::uint16_t>(c));
    for (std::int32_t v : {e.kind, e.threshold, e.attack, e.defense, e.quality, e.special}) PutI32(records, v);
  }
  std::string out;
  // The first word is 4 + the record bytes, so first word + 8 lands on the name count. For
  // example, one entry with text "ab" makes 4 + 4 + 24 = 32 record bytes, giving a first word of
  // 36 and the name count at 44.
  PutU32(out, static_cast<std::uint32_t>(4 + records.size()));
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  PutU32(out, 0);
  out += records;
  PutU32(out, static_cast<std::uint32_t>(names.size()));
  for (const auto& [key, text] : names) {
    PutI32(out, key);
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) PutU16(out, static_cast<std::uint16_t>(c));
  }
  return out;
}

}  // namespace qmr::test

namespace qmr::test {

std::string SwordChoiceAsset(const std::vector<SwordChoiceRowSpec>& rows, std::int32_t count) {
  std::string out;
  // Any negative count falls back to the rows' own count. The count is truncated to 16 bits.
  PutU16(out, static_cast<std::uint16_t>(count < 0 ? static_cast<std::int32_t>(rows.size()) : count));
  PutU16(out, 0);
  for (const SwordChoiceRowSpec& r : rows) {
    PutI32(out, r.kind);
    for (const auto& column : r.columns)
      for (std::size_t i = 0; i < 10; ++i) {
        const bool set = i < column.size();
        PutI32(out, set ? column[i].first : -1);
        PutI32(out, set ? column[i].second : 0);
      }
  }
  return out;
}

}  // namespace qmr::test
