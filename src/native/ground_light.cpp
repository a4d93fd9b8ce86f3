/*
 * Builds, for each native map, a grid of half-unit x-z cells over the map's finite vertices. Each
 * cell holds up to three height layers, each with a brightness taken from the vertex colours of
 * nearly flat pass-0 triangles. The brightness values are then divided by the 80th percentile of
 * each cell's top-layer value. World_GroundLightAt builds the grid on first use, averages the
 * layers near a character's height over a 3×3 block with the centre counted twice, and turns the
 * average into a multiplier around 1 scaled by the renderer's strength.
 */
#include "native/ground_light.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hal/gs/lighting_state.h"
#include "native/native_map.h"

namespace {

constexpr std::int32_t kMaxCells = 2000;
constexpr int kLayers = 3;

float Light(std::uint32_t colour) {
  const float r = static_cast<float>(colour & 0xff), g = static_cast<float>((colour >> 8) & 0xff),
              b = static_cast<float>((colour >> 16) & 0xff);
  // Weighted channel sum over 128: a 128 grey gives 1.0.
  return (0.3f * r + 0.59f * g + 0.11f * b) / 128.0f;
}

bool Finite(const hal::gs::GsVertex3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Cells: three layers of {height, light} each.
void AddSample(GroundLightGrid& g, std::size_t cell, float h, float light) {
  float* layers = &g.cells[cell * 2 * kLayers];
  std::uint8_t& count = g.layers[cell];
  for (int k = 0; k < count; ++k) {
    if (std::fabs(layers[2 * k] - h) <= 0.3f) {
      layers[2 * k] = std::max(layers[2 * k], h);
      layers[2 * k + 1] = light;
      return;
    }
  }
  if (count >= kLayers) return;
  layers[2 * count] = h;
  layers[2 * count + 1] = light;
  ++count;
}

// Two cells per unit, with negative or NaN offsets at 0 and the cap at kMaxCells. Example: offset
// 3.7 gives 7.
std::int32_t CellIndex(float offset) {
  const float v = offset * 2.0f;
  if (!(v > 0.0f)) return 0;
  return v >= static_cast<float>(kMaxCells) ? kMaxCells : static_cast<std::int32_t>(v);
}

}  // namespace

void GroundLight_Build(NativeMap& map) {
  GroundLightGrid& g = map.ground;
  g = GroundLightGrid{};
  g.built = true;
  const auto& groups = map.model.cache;
  float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const DrawGroup& group : groups) {
    for (const auto& v : group.vertices) {
      if (!Finite(v)) continue;  // left out of bounds and triangles alike
      lo[0] = std::min(lo[0], v.x);
      lo[1] = std::min(lo[1], v.z);
      hi[0] = std::max(hi[0], v.x);
      hi[1] = std::max(hi[1], v.z);
    }
  }
  // Without any finite vertex the grid stays empty but marked built, so lookups return 1 and never
  // rebuild.
  if (!(lo[0] <= hi[0])) return;
  g.origin_x = lo[0];
  g.origin_z = lo[1];
  // Spans are capped before they become integers.
  g.width = std::min(kMaxCells, static_cast<std::int32_t>(std::min(2000.0f, (hi[0] - lo[0]) * 2.0f)) + 1);
  g.depth = std::min(kMaxCells, static_cast<std::int32_t>(std::min(2000.0f, (hi[1] - lo[1]) * 2.0f)) + 1);
  const std::size_t cells = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.depth);
  g.cells.assign(cells * 2 * kLayers, 0.0f);
  g.layers.assign(cells, 0);

  for (const DrawGroup& group : groups) {
    if (group.pass != 0 || group.vertices.size() < 3) continue;
    for (std::size_t t = 0; t + 2 < group.vertices.size(); t += 3) {
      const auto& a = group.vertices[t];
      const auto& b = group.vertices[t + 1];
      const auto& c = group.vertices[t + 2];
      if (!Finite(a) || !Finite(b) || !Finite(c)) continue;
      const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
      const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Only triangles whose normal is at least 0.6 vertical count as ground.
      if (len == 0.0f || std::fabs(n[1]) / len < 0.6f || std::fabs(n[1]) < 0.000001f) continue;
      const float la = Light(a.colour), lb = Light(b.colour), lc = Light(c.colour);
      const std::int32_t r0 = CellIndex(std::min({a.z, b.z, c.z}) - g.origin_z);
      const std::int32_t r1 = std::min(g.depth - 1, CellIndex(std::max({a.z, b.z, c.z}) - g.origin_z));
      const std::int32_t c0 = CellIndex(std::min({a.x, b.x, c.x}) - g.origin_x);
      const std::int32_t c1 = std::min(g.width - 1, CellIndex(std::max({a.x, b.x, c.x}) - g.origin_x));
      // Barycentric weights in the x-z plane.
      const float det = e1[0] * e2[2] - e2[0] * e1[2];
      if (det == 0.0f) continue;
      for (std::int32_t row = r0; row <= r1; ++row) {
        // Cell centres sit at (index + 0.5) × 0.5 from the origin; the 0.01 tolerance below keeps
        // centres on shared edges.
        const float pz = g.origin_z + (static_cast<float>(row) + 0.5f) * 0.5f - a.z;
        for (std::int32_t col = c0; col <= c1; ++col) {
          const float px = g.origin_x + (static_cast<float>(col) + 0.5f) * 0.5f - a.x;
          const float beta = (px * e2[2] - e2[0] * pz) / det;
          const float gamma = (e1[0] * pz - px * e1[2]) / det;
          if (beta < -0.01f || gamma < -0.01f || beta + gamma > 1.02f) continue;
          const float h = a.y + beta * e1[1] + gamma * e2[1];
          const float light = la + beta * (lb - la) + gamma * (lc - la);
          AddSample(g, static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(col), h, light);
        }
      }
    }
  }
  // The 80th percentile of the top layers' lights is the divisor.
  std::vector<float> tops;
  for (std::size_t i = 0; i < cells; ++i) {
    if (g.layers[i] == 0) continue;
    const float* layers = &g.cells[i * 2 * kLayers];
    int top = 0;
    for (int k = 1; k < g.layers[i]; ++k)
      if (layers[2 * k] > layers[2 * top]) top = k;
    tops.push_back(layers[2 * top + 1]);
  }
  if (tops.empty()) return;
  // Example: 10 top values give index 8, the ninth smallest. The divisor is never below 0.05.
  const std::size_t at = static_cast<std::size_t>(std::floor(0.8 * static_cast<double>(tops.size())));
  std::nth_element(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(std::min(at, tops.size() - 1)), tops.end());
  const float divisor = std::max(0.05f, tops[std::min(at, tops.size() - 1)]);
  for (std::size_t i = 0; i < cells; ++i)
    for (int k = 0; k < g.layers[i]; ++k) g.cells[i * 2 * kLayers + 2 * k + 1] /= divisor;
}

float World_GroundLightAt(float x, float y, float z) {
  NativeMap* map = Map_Current();
  if (map == nullptr) return 1.0f;
  const float strength = hal::gs::Renderer_CharaGroundLight();
  // Returns 1 when there is no map, the strength is not positive, the map has no draw cache, or
  // the point lies more than 4 cells outside the grid.
  if (!(strength > 0.0f)) return 1.0f;
  GroundLightGrid& g = map->ground;
  if (!g.built) {
    if (!map->model.cache_valid || map->model.cache.empty()) return 1.0f;
    GroundLight_Build(*map);
  }
  if (g.width == 0 || g.depth == 0) return 1.0f;
  const double fx = std::floor((static_cast<double>(x) - g.origin_x) * 2.0);
  const double fz = std::floor((static_cast<double>(z) - g.origin_z) * 2.0);
  if (!(fx > -4.0 && fx < g.width + 4.0 && fz > -4.0 && fz < g.depth + 4.0)) return 1.0f;
  const auto cx = static_cast<std::int32_t>(fx), cz = static_cast<std::int32_t>(fz);
  float sum = 0.0f, weight = 0.0f;
  for (std::int32_t dz = -1; dz <= 1; ++dz) {
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      const std::int32_t col = cx + dx, row = cz + dz;
      if (col < 0 || row < 0 || col >= g.width || row >= g.depth) continue;
      const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(col);
      const float* layers = &g.cells[cell * 2 * kLayers];
      int best = -1;
      for (int k = 0; k < g.layers[cell]; ++k) {
        const float h = layers[2 * k];
        // Picks the highest layer from 1.5 below to 0.4 above the character.
        if (h > y - 1.5f && h <= y + 0.4f && (best < 0 || h > layers[2 * best])) best = k;
      }
      if (best < 0) continue;
      const float w = (dx == 0 && dz == 0) ? 2.0f : 1.0f;
      sum += w * layers[2 * best + 1];
      weight += w;
    }
  }
  if (weight == 0.0f) return 1.0f;
  const float a = sum / weight;
  // Averages at 0.3 or below give -0.7, at 1.1 or above 0.1, and in between a - 1. Example: a =
  // 0.8 with strength 0.5 returns 0.9.
  const float v = a <= 0.3f ? -0.7f : (a >= 1.1f ? 1.1f - 1.0f : a - 1.0f);
  return 1.0f + strength * v;
}
