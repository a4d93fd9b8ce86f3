/*
 * Keeps one list of point lights for the run: flashes added through Lights_Add, and a map's lights
 * read from a light file whose name comes from the light-name asset. Lights_SetMap records a map,
 * and Lights_LoadMap, called once a frame, loads that map's file and then counts down or drops
 * expiring lights. Lights_Collect and Lights_Nearest read the same list, and both skip lights
 * without bit 0 unless bit 0 of the state's flag word is set.
 */
#include "game/world/point_lights.h"

#include <cmath>
#include <cstring>
#include <string>

#include "files/archive.h"

namespace {

constexpr std::uint32_t kLightNamesAsset = 137;

struct LightState {
  std::vector<PointLight> lights;
  std::int32_t flags = 0;
  std::int32_t requested_map = -1;
  std::vector<std::string> names;
  bool names_read = false;
};
// Created on first use and never destroyed, so every caller shares one state.
LightState& S() {
  static auto* s = new LightState();
  return *s;
}

bool Temporary(const PointLight& l) { return (l.flags & 1) == 0; }
bool TemporaryShown() { return (S().flags & 1) != 0; }
// Lights with bit 3 dim with their remaining frames: 5 of 10 left gives 0.5. Without the bit, or
// with a total of 0, the factor is 1.
float Fade(const PointLight& l) {
  return (l.flags & 8) && l.total_frames > 0 ? static_cast<float>(l.frames_left) / static_cast<float>(l.total_frames)
                                             : 1.0f;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The asset holds a count at byte 4 and zero-ended names from byte 8. names_read is set first, so
// a missing or short asset is not read again until a reset.
void ReadNames() {
  LightState& s = S();
  s.names_read = true;
  std::vector<std::uint8_t> b;
  if (!Archive_ReadAsset(kLightNamesAsset, b) || b.size() <= 7) return;
  const std::uint32_t count = U32(b, 4);
  std::size_t at = 8;
  for (std::uint32_t i = 0; i < count && at < b.size(); ++i) {
    std::size_t end = at;
    while (end < b.size() && b[end] != 0) ++end;
    s.names.emplace_back(reinterpret_cast<const char*>(b.data() + at), end - at);
    at = end + 1;
  }
}

// A 16-byte head with the count at byte 4, then 32-byte records of position then colour; the loop
// stops at the first record that would pass the end.
void LoadLights(const std::string& name) {
  std::vector<std::uint8_t> b;
  if (!Archive_Read(name, b) || b.size() <= 15) return;
  const std::uint32_t count = U32(b, 4);
  for (std::uint64_t k = 0; k < count && 16 + 32 * k + 32 <= b.size(); ++k) {
    PointLight l{};
    std::memcpy(l.position, b.data() + 16 + 32 * k, 16);
    std::memcpy(l.colour, b.data() + 16 + 32 * k + 16, 16);
    // Flags 6 lack bit 0, so these lights count as temporary for Collect, Nearest and
    // RemoveTemporary.
    l.flags = 6;
    l.frames_left = l.total_frames = 10;
    S().lights.push_back(l);
  }
}

}  // namespace

void Lights_Add(const float position[4], const float colour[4], std::int32_t flags, std::int32_t frames) {
  PointLight l{};
  std::memcpy(l.position, position, sizeof l.position);
  std::memcpy(l.colour, colour, sizeof l.colour);
  l.flags = flags;
  l.frames_left = l.total_frames = frames;
  S().lights.push_back(l);
}

void Lights_RemoveTemporary(std::uint32_t /*unused*/) {
  auto& v = S().lights;
  std::erase_if(v, Temporary);
}

void Lights_SetMap(std::uint32_t /*unused*/, std::int32_t map) {
  // 15 sets bits 0 to 3, bit 0 included, so temporary lights are shown after a map change.
  S().flags = 15;
  S().requested_map = map;
}

std::int32_t Lights_Enable(std::int32_t on) {
  S().flags = on ? (S().flags | 1) : (S().flags & ~1);
  return S().flags;
}

void Lights_LoadMap(std::uint32_t /*unused*/) {
  LightState& s = S();
  if (!s.names_read) ReadNames();
  // -1 means no map is waiting. Only names ending in Lst are read, and the request is dropped
  // either way.
  if (s.requested_map != -1) {
    const std::int32_t map = s.requested_map;
    if (map >= 0 && static_cast<std::size_t>(map) < s.names.size()) {
      const std::string& name = s.names[static_cast<std::size_t>(map)];
      if (name.size() > 2 && name.compare(name.size() - 3, 3, "Lst") == 0) LoadLights(name);
    }
    s.requested_map = -1;
  }
  // Lights with bit 2 stay. The rest lose one frame per call and go when a call finds none left,
  // so a light with 10 frames lasts 11 calls.
  std::erase_if(s.lights, [](PointLight& l) {
    if (l.flags & 4) return false;
    if (l.frames_left > 0) {
      --l.frames_left;
      return false;
    }
    return true;
  });
}

std::int32_t Lights_Collect(hal::gs::RenderLight* items, std::int32_t max) {
  std::int32_t n = 0;
  for (const PointLight& l : S().lights) {
    if (n >= max) break;
    if (Temporary(l) && !TemporaryShown()) continue;
    const float f = Fade(l);
    items[n++] = {l.position[0], l.position[1], l.position[2], Temporary(l) ? 5.0f : 3.0f,
                  l.colour[0] * f, l.colour[1] * f, l.colour[2] * f, 0.0f};
  }
  return n;
}

std::int32_t Lights_Nearest(const float p[3], float directions[12], float colours[12]) {
  const PointLight* best[2] = {nullptr, nullptr};  // permanent, temporary
  // The starting bests bound the squared distance: a permanent light must lie within 2 units, a
  // temporary one within the square root of 6.
  float best_s[2] = {4.0f, 6.0f};
  float best_d[2][3] = {};
  for (const PointLight& l : S().lights) {
    const bool temp = Temporary(l);
    if (temp && !TemporaryShown()) continue;
    const float d[3] = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
    if (std::fabs(d[0]) > 6.0f || std::fabs(d[1]) > 6.0f || std::fabs(d[2]) > 6.0f) continue;
    const float s = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const int k = temp ? 1 : 0;
    if (s < best_s[k]) {  // the first found wins a tie
      best[k] = &l;
      best_s[k] = s;
      std::memcpy(best_d[k], d, sizeof d);
    }
  }
  std::int32_t result = 0;
  for (int k = 1; k >= 0; --k) {
    if (best[k] == nullptr) continue;
    const int at = k == 1 ? 8 : 4;
    const float len = std::sqrt(best_s[k]);
    const float limit = k == 1 ? 36.0f : 16.0f;
    // s stays below 4 or 6, so s*s stays below 16 or 36: a permanent light at s = 2 keeps 1 - 4/16
    // = 0.75 of its colour before the fade.
    const float scale = Fade(*best[k]) * (1.0f - best_s[k] * best_s[k] / limit);
    for (int c = 0; c < 3; ++c) {
      directions[at + c] = len > 0.0f ? best_d[k][c] / len : 0.0f;
      colours[at + c] = best[k]->colour[c] * scale;
    }
    result += k == 1 ? 4 : 2;
  }
  return result;
}

const std::vector<PointLight>& Lights_List() { return S().lights; }

// Replacing the whole state also clears names_read, so the names asset is read again.
void Lights_ResetForTest() { *&S() = LightState{}; }
