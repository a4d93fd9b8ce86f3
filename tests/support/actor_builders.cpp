#include "support/actor_builders.h"

#include <cstring>

namespace qmr::test {

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void PutF32(std::string& out, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  PutU32(out, u);
}

namespace {

void PutString(std::string& out, const std::string& s) {
  PutI32(out, static_cast<std::int32_t>(s.size()));
  out += s;
}

std::uint32_t Count(std::int64_t given, std::size_t actual) {
  return static_cast<std::uint32_t>(given >= 0 ? given : static_cast<std::int64_t>(actual));
}

}  // namespace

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
    PutString(out, r.data);
    PutString(out, r.info);
  }
  return out;
}

std::string CharaFilesAsset(std::uint32_t level, const std::vector<CharaFileSpec>& records, std::int64_t count) {
  std::string out;
  PutU32(out, (level << 16) | (Count(count, records.size()) & 0xffff));
  if (level == 0) return out;
  for (const auto& r : records) {
    PutU32(out, r.id_word);
    PutString(out, r.label);
    for (const auto& s : r.a) PutString(out, s);
    for (const auto& s : r.b) PutString(out, s);
    if (level >= 2) PutString(out, r.texture);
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
  PutU32(out, (k << 16) | (Count(count, records.size()) & 0xffff));
  for (const auto& r : records) {
    PutI32(out, r.id);
    PutI32(out, r.hit_points);
    PutI32(out, r.sword_kind);
    PutI32(out, r.team);
    for (std::int32_t w : r.options) PutI32(out, w);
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
    PutU32(out, static_cast<std::uint32_t>(n.size()) & 0xff);
    out += n;
  }
  return out;
}

std::string MotionPart(const std::string& motion, const std::string& info) {
  std::string out;
  PutU32(out, 8);
  PutU32(out, static_cast<std::uint32_t>(8 + motion.size()));
  return out + motion + info;
}

std::string ModelSetData(const std::vector<ModelPartSpec>& parts, const std::string& model) {
  std::string body;
  PutU32(body, static_cast<std::uint32_t>(parts.size()));
  for (const auto& p : parts) {
    PutI32(body, p.id);
    PutString(body, p.bytes);
  }
  PutString(body, model);
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(4 + body.size()));
  return out + body;
}

}  // namespace qmr::test
