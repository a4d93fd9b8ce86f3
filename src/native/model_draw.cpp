/*
 * Model_Draw places each strip's vertices through up to two bone matrices, lights them when a
 * light record is given, expands strips into triangle lists and appends them to draw groups, then
 * issues one 3D draw per group with that group's polygon offset and translucency. A draw with no
 * bones, no light and no strip range fills the model's own cache, keyed by texture, steps, cell
 * and pass, and reuses it until the texture-pack generation changes. Any other draw merges only
 * consecutive strips that share texture, steps and pass, into a shared group list whose vertex
 * storage survives between draws.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "hal/gs/recording.h"
#include "hal/gs/texture_pack.h"
#include "native/model_draw.h"

namespace {

using hal::gs::GsVertex3D;

// Marks an open upper bound on the strip range and caps the strip count so it fits an int32 index.
constexpr std::int32_t kAllStrips = 0x40000000;

struct DrawSwitches {
  bool read = false;
  std::int32_t first = 0, last = kAllStrips;
  bool no_overlay = false;
};
DrawSwitches switches;

// Parsed on the first draw only; if just the first number parses, `last` stays kAllStrips, so "5"
// draws strip 5 to the end, and "7-7" draws strip 7 alone and also prints it on frame 1.
const DrawSwitches& Switches() {
  if (!switches.read) {
    switches.read = true;
    if (const char* range = std::getenv("QMR_VIEW_STRIPS")) {
      std::sscanf(range, "%d-%d", &switches.first, &switches.last);
    }
    switches.no_overlay = std::getenv("QMR_NO_OVERLAY") != nullptr;
  }
  return switches;
}

// The groups of draws that cannot use a model's own cache. Groups past
// `used` keep their vertex storage for the next draw.
struct SharedGroups {
  // Entries [0, used) hold the current draw's groups; later entries are spare storage.
  std::vector<DrawGroup> groups;
  std::size_t used = 0;
  std::vector<GsVertex3D> placed;  // one strip's vertices as placed
};
SharedGroups& Shared() {
  static auto* shared = new SharedGroups();  // lives until the program exits
  return *shared;
}

// NaN floors to 0 (only NaN fails f == f), and values beyond int32 clamp, e.g. -0.5 gives -1 and
// 3e9 gives INT32_MAX.
std::int32_t SaturateFloor(float v) {
  const double f = std::floor(static_cast<double>(v));
  if (!(f == f)) return 0;
  if (f <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (f >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// Scales one 0-255 colour channel, e.g. 0x80 at 1.5 gives 192, and 0x80 at 2.5 clamps to 255.
std::uint32_t LitChannel(std::uint32_t base, float lit) {
  const float v = static_cast<float>(base) * lit;
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v >= 255.0f) return 255;
  return static_cast<std::uint32_t>(v);
}

struct Placer {
  const NativeModel& model;
  const float (*bones)[16];
  const LightRecord* light;
  std::int32_t bone_count;

  // Reads from the caller's array when one is given, yet `bone_count` is always the model's bone
  // count, so that array must hold at least that many matrices.
  const float* M(std::int32_t b) const { return bones ? bones[b] : model.bones[static_cast<std::size_t>(b)].first; }
  bool Usable(std::int32_t b) const { return b >= 0 && b < bone_count; }

  // Row vector times matrix, with translation in row 3; bone numbers outside [0, bone_count) add
  // nothing, so a vertex with neither bone usable lands at the origin.
  GsVertex3D Place(const NativeVertex& v, std::uint32_t base) const {
    GsVertex3D out;
    float p[3] = {0, 0, 0};
    if (Usable(v.bone_a)) {
      const float* m = M(v.bone_a);
      for (int j = 0; j < 3; ++j) {
        p[j] = v.position[0] * m[j] + v.position[1] * m[4 + j] + v.position[2] * m[8 + j] +
               v.position[3] * m[12 + j];
      }
    }
    if (Usable(v.bone_b)) {
      const float* m = M(v.bone_b);
      for (int j = 0; j < 3; ++j) {
        p[j] += v.position_b[0] * m[j] + v.position_b[1] * m[4 + j] + v.position_b[2] * m[8 + j] +
                v.position_b[3] * m[12 + j];
      }
    }
    out.x = p[0];
    out.y = p[1];
    out.z = p[2];
    out.u = v.u;
    out.v = v.v;
    out.colour = base;
    const bool has_normal = v.normal[0] != 0.0f || v.normal[1] != 0.0f || v.normal[2] != 0.0f;
    // Lighting needs a light, a non-zero normal and a usable bone_a; otherwise the base colour
    // stays as given.
    if (light == nullptr || !has_normal || !Usable(v.bone_a)) return out;
    const float* m = M(v.bone_a);
    float n[3];
    // Only the upper 3x3 turns the normal, and each dot product is divided by its length instead
    // of normalising it first.
    for (int j = 0; j < 3; ++j) n[j] = v.normal[0] * m[j] + v.normal[1] * m[4 + j] + v.normal[2] * m[8 + j];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float lit[3] = {light->ambient[0], light->ambient[1], light->ambient[2]};
    if (length != 0.0f) {
      for (int k = 0; k < 3; ++k) {
        const float* d = light->direction[k];
        const float dot = (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / length;
        if (!(dot > 0.0f)) continue;
        for (int c = 0; c < 3; ++c) lit[c] += dot * light->colour[k][c];
      }
    }
    // Alpha is kept; byte c gets its base channel times (ambient plus each facing light's colour
    // times its dot) times scale[c], e.g. 0x80 with ambient 0.5 plus one light of 0.5 at dot 1 and
    // scale 1 stays 128.
    std::uint32_t colour = base & 0xff000000u;
    for (int c = 0; c < 3; ++c) {
      colour |= LitChannel((base >> (8 * c)) & 0xff, lit[c] * light->scale[c]) << (8 * c);
    }
    out.colour = colour;
    return out;
  }
};

// Reads the first vertex, so it must only be given a non-empty strip.
void Describe(std::int32_t number, const NativeStrip& s) {
  const NativeVertex& v = s.vertices.front();
  std::printf("[viewer] strip %d: texture %u clut %u, %zu vertices, bone %d / %d, first at %.3f %.3f %.3f uv %.3f %.3f rgba %08x%s\n",
              number, static_cast<unsigned>(s.texture), static_cast<unsigned>(s.clut), s.vertices.size(), v.bone_a,
              v.bone_b, static_cast<double>(v.position[0]), static_cast<double>(v.position[1]),
              static_cast<double>(v.position[2]), static_cast<double>(v.u), static_cast<double>(v.v), v.colour,
              s.textured ? "" : " (untextured)");
  std::fflush(stdout);
}

struct GroupKey {
  std::uint32_t texture;
  // `cell` is floor(x/16)*4096 + floor(z/16) of the strip's first vertex, truncated to int32, e.g.
  // x 40 and z -5 give 8191.
  std::int32_t steps, cell;
  std::uint8_t pass;
  bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const {
    std::uint64_t h = k.texture * 0x9e3779b97f4a7c15ull;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.steps)) << 32 | static_cast<std::uint32_t>(k.cell)) +
         0x7f4a7c15ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ k.pass);
  }
};

}  // namespace

// The next draw reads the environment again.
void ModelDraw_ResetSwitches() { switches = DrawSwitches{}; }

void Model_Draw(NativeModel& model, const float (*bones)[16], hal::gs::TextureSet* fallback,
                const LightRecord* light) {
  hal::gs::TextureSet* set = model.textures_loaded ? &model.textures : fallback;
  const DrawSwitches& sw = Switches();
  const bool default_range = sw.first == 0 && sw.last == kAllStrips;
  // Only draws that use bind pose, no light and the whole range are the same every time, so only
  // they can reuse the cache.
  const bool cached = bones == nullptr && light == nullptr && default_range;
  const std::uint32_t generation = TexPack_GetGeneration();

  std::vector<DrawGroup>* groups = &model.cache;
  std::size_t count = 0;
  if (cached && model.cache_valid && model.cache_generation == generation) {
    count = model.cache.size();
  } else {
    SharedGroups& shared = Shared();
    if (cached) {
      model.cache.clear();
    } else {
      groups = &shared.groups;
      // Only the groups last used are emptied; clear keeps their capacity.
      for (std::size_t i = 0; i < shared.used; ++i) shared.groups[i].vertices.clear();
      shared.used = 0;
    }
    std::unordered_map<GroupKey, std::size_t, GroupKeyHash> index;
    const Placer placer{model, bones, light, static_cast<std::int32_t>(model.bones.size())};
    std::vector<GsVertex3D>& placed = Shared().placed;  // kept: drawing allocates nothing once grown
    const std::int32_t strip_count = static_cast<std::int32_t>(std::min<std::size_t>(model.strips.size(), kAllStrips));
    const std::int32_t first = std::max(sw.first, 0);
    // With no strips, `last` is -1 and the loop runs zero times.
    const std::int32_t last = std::min(sw.last, strip_count - 1);
    // Pass 0 runs first, so every opaque group precedes every translucent one in both group lists.
    for (std::uint8_t pass = 0; pass < 2; ++pass) {
      for (std::int32_t i = first; i <= last; ++i) {
        const NativeStrip& strip = model.strips[static_cast<std::size_t>(i)];
        if (strip.second_group != pass || strip.vertices.empty()) continue;
        if (sw.first == sw.last && hal::gs::Renderer_FrameNumber() == 1) Describe(i, strip);
        std::uint32_t texture = 0;
        // Texture 0 stands for no texture: no set, an untextured strip or an index past the set's
        // entries.
        if (set != nullptr && strip.textured && strip.texture < set->entries.size()) {
          hal::gs::SpriteRef ref;
          ref.palette = static_cast<std::uint8_t>(strip.clut);
          ref.texture = static_cast<std::uint8_t>(strip.texture);
          texture = hal::gs::TextureSet_GetTexture(*set, ref);
        }
        // Layer 3 in pass 1 gives -13, the polygon offset used for that group.
        const std::int32_t steps = -static_cast<std::int32_t>(strip.layer) - 10 * pass;
        DrawGroup* group = nullptr;
        if (cached) {
          const NativeVertex& v0 = strip.vertices.front();
          const std::int64_t key64 = std::int64_t{SaturateFloor(v0.position[0] / 16.0f)} * 4096 +
                                     SaturateFloor(v0.position[2] / 16.0f);
          const GroupKey key{texture, steps, static_cast<std::int32_t>(key64), pass};
          // A new key takes the next cache index, and its group is appended at that same index.
          auto [it, added] = index.try_emplace(key, model.cache.size());
          if (added) {
            DrawGroup& g = model.cache.emplace_back();
            g.texture = texture;
            g.steps = steps;
            g.cell_key = key.cell;
            g.pass = pass;
          }
          group = &model.cache[it->second];
        } else {
          SharedGroups& shared = Shared();
          // Only the last group can be extended, so uncached draws keep strip order and pass
          // order.
          if (shared.used > 0) {
            DrawGroup& g = shared.groups[shared.used - 1];
            if (g.texture == texture && g.steps == steps && g.pass == pass) group = &g;
          }
          if (group == nullptr) {
            if (shared.used == shared.groups.size()) shared.groups.emplace_back();
            group = &shared.groups[shared.used++];
            group->texture = texture;
            group->steps = steps;
            group->cell_key = 0;
            group->pass = pass;
          }
        }
        // A textured strip whose texture was not found is drawn grey, not in its vertex colours.
        const std::uint32_t grey = 0xff909090u;
        placed.clear();
        for (const NativeVertex& v : strip.vertices) {
          placed.push_back(placer.Place(v, (texture != 0 || !strip.textured) ? v.colour : grey));
        }
        auto& out = group->vertices;
        if (strip.list) {
          out.insert(out.end(), placed.begin(), placed.end());
        } else {
          // A strip of n vertices becomes n-2 triangles with no alternate winding flip, e.g. 5
          // vertices give 9.
          for (std::size_t k = 2; k < placed.size(); ++k) {
            out.push_back(placed[k - 2]);
            out.push_back(placed[k - 1]);
            out.push_back(placed[k]);
          }
        }
      }
    }
    if (cached) {
      model.cache_valid = true;
      model.cache_generation = generation;
      count = model.cache.size();
    } else {
      // `groups` already points at the shared list, and only its first `used` entries belong to
      // this draw.
      count = Shared().used;
    }
  }

  for (std::size_t i = 0; i < count; ++i) {
    const DrawGroup& g = (*groups)[i];
    // Overlay suppression happens here, so cached pass-1 groups stay and reappear once the switch
    // is cleared.
    if (g.vertices.empty() || (sw.no_overlay && g.pass == 1)) continue;
    hal::gs::Renderer_SetPolygonOffset(g.steps);
    hal::gs::Renderer_SetTranslucent(g.pass != 0);
    hal::gs::Renderer_Draw3D(g.texture, g.vertices.data(), static_cast<std::int32_t>(g.vertices.size()), 1);
  }
  // Resets renderer state so later draws do not inherit the last group's offset or translucency.
  hal::gs::Renderer_SetPolygonOffset(0);
  hal::gs::Renderer_SetTranslucent(false);
}

void Model_Clear(NativeModel& model) {
  model.cache.clear();
  // Marking the cache invalid makes the next cached draw rebuild it, whatever the generation.
  model.cache_valid = false;
  hal::gs::TextureSet_Release(model.textures);
}
