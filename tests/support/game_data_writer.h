#pragma once
// Writes the game's five data tables (maps, areas, point sets, keyed point
// groups, area targets) in their archive formats, for tests, fuzz seeds and
// synthetic data folders. Header-only and free of gtest.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/le_bytes.h"

namespace qmr::test {

// Little-endian words and length-prefixed strings.
class TableBytes {
 public:
  TableBytes& Word(std::uint32_t v) {
    PutU32(s_, v);
    return *this;
  }
  TableBytes& Float(float f) {
    PutF32(s_, f);
    return *this;
  }
  TableBytes& String(std::string_view text) {
    PutSized(s_, text);
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

using Point = std::array<float, 4>;

struct MapRecord {
  std::uint32_t id_word = 0;  // the map id is its low byte, signed
  std::string model = "model.bin", attr = "attr.bin", sky, water;
  float sky_scale = 0, water_height = 0;
  std::uint32_t scalar_flag = 0;  // version 6: 0 = no scalar word
  float scalar = 0;
  std::uint32_t fill = 0;
  std::array<float, 32> lights{};  // four colours, then four directions
  Point colour{};
};

inline std::string MapTable(std::uint16_t version, const std::vector<MapRecord>& records) {
  TableBytes b;
  b.Word(static_cast<std::uint32_t>(records.size()) | static_cast<std::uint32_t>(version) << 16);
  for (const MapRecord& r : records) {
    b.Word(r.id_word).String(r.model).String(r.attr);
    if (version == 0) continue;
    if (version <= 3) {
      b.Word(r.fill);
      if (version >= 2) for (float f : r.lights) b.Float(f);
      if (version == 3) for (float f : r.colour) b.Float(f);
      continue;
    }
    b.String(r.sky);
    if (version >= 5 && !r.sky.empty()) b.Float(r.sky_scale);
    b.String(r.water);
    if (version >= 5 && !r.water.empty()) b.Float(r.water_height);
    if (version >= 6) {
      b.Word(r.scalar_flag);
      if (r.scalar_flag != 0) b.Float(r.scalar);
    }
    b.Word(r.fill);
    for (float f : r.lights) b.Float(f);
    for (float f : r.colour) b.Float(f);
  }
  return b.str();
}

struct AreaExit {
  std::int32_t target = 0;
  std::string text;
};
struct AreaRecord {
  std::int32_t map = 0;
  std::uint32_t second = 0;
  std::vector<AreaExit> exits;
};

// `header`: low 16 bits the records per group, high 16 bits 2 or more when
// group 1 follows; `records` are written as given (group 0, then group 1).
inline std::string AreaTable(std::uint32_t header, const std::vector<AreaRecord>& records) {
  TableBytes b;
  b.Word(header);
  for (const AreaRecord& r : records) {
    b.Word(static_cast<std::uint32_t>(r.map)).Word(r.second).Word(static_cast<std::uint32_t>(r.exits.size()));
    for (const AreaExit& e : r.exits) b.Word(static_cast<std::uint32_t>(e.target)).String(e.text);
  }
  return b.str();
}

inline void PutPoints(TableBytes& b, const std::vector<Point>& points) {
  b.Word(static_cast<std::uint32_t>(points.size()));
  for (const Point& p : points) for (float f : p) b.Float(f);
}

inline std::string PointSetTable(const std::vector<std::vector<Point>>& defaults,
                                 const std::vector<std::pair<std::int32_t, std::vector<Point>>>& per_map = {}) {
  TableBytes b;
  b.Word(static_cast<std::uint32_t>(defaults.size()) | (per_map.empty() ? 0u : 1u << 16));
  if (!per_map.empty()) b.Word(static_cast<std::uint32_t>(per_map.size()));
  for (const auto& points : defaults) PutPoints(b, points);
  for (const auto& [map, points] : per_map) {
    b.Word(static_cast<std::uint32_t>(map));
    PutPoints(b, points);
  }
  return b.str();
}

struct PointItem {
  std::uint32_t key = 0;
  std::vector<Point> points;
};

inline std::string PointGroupTable(const std::vector<std::vector<PointItem>>& groups) {
  TableBytes b;
  b.Word(static_cast<std::uint32_t>(groups.size()));
  for (const auto& items : groups) {
    b.Word(static_cast<std::uint32_t>(items.size()));
    for (const PointItem& item : items) {
      b.Word(item.key);
      PutPoints(b, item.points);
    }
  }
  return b.str();
}

inline std::string AreaTargetTable(const std::vector<std::vector<Point>>& areas) {
  TableBytes b;
  b.Word(static_cast<std::uint32_t>(areas.size()));
  for (const auto& points : areas) PutPoints(b, points);
  return b.str();
}

}  // namespace qmr::test
