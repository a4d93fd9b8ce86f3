#pragma once
// What one game frame records: the draw records, the two vertex arrays they
// point into, and the small per-frame lists that the replay reads. Nothing
// here touches OpenGL; texture names are plain integers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hal::gs {

// Record kinds, in the order the replay understands them.
enum DrawKind : std::uint8_t {
  kDrawFrameClear = 0,
  kDrawColourClear = 1,
  kDrawBlend = 2,
  kDrawAlphaRef = 3,
  kDraw2D = 4,
  kDrawGsPrim = 5,
  kDrawBeginView = 6,
  kDrawEndView = 7,
  kDraw3D = 8,
  kDrawFog = 9,
  kDrawPolygonOffset = 10,
  kDrawTranslucent = 11,
  kDrawFrameCopy = 12,
  kDrawBeginTarget = 13,
  kDrawEndTarget = 14,
  kDrawDustMarker = 15,
};

// How a record's vertices are assembled; any other value draws a strip.
enum DrawPrimitive : std::uint8_t {
  kPrimLines = 0,
  kPrimTriangles = 1,
  kPrimStrip = 2,
  kPrimFan = 3,
};

// DrawRecord::flags bits.
inline constexpr std::uint8_t kFlagSpriteDepth = 1u << 0;  // sprite_depth is valid
inline constexpr std::uint8_t kFlagClamp = 1u << 1;        // payload 0..5: uv clamp rectangle
inline constexpr std::uint8_t kFlagFrameCopy = 1u << 2;    // samples the frame copy
inline constexpr std::uint8_t kFlagFullWidth = 1u << 3;    // spans the game's whole width

// Lighting kinds of a view (the world program's uKind).
enum LightingKind : std::uint8_t {
  kLightNone = 0,
  kLightSky = 1,
  kLightMap = 2,
  kLightModel = 3,
  kLightDust = 4,
  kLightRain = 5,
};

// One recorded drawing or state operation, copied by value.
struct DrawRecord {
  std::uint8_t kind = 0;
  std::uint8_t primitive = 0;
  std::uint8_t flags = 0;
  std::uint8_t interpolate = 0;     // blend with paired_record (in-between pictures)
  std::uint8_t interpolate_uv = 0;  // blend texture coordinates too (kinds 5 and 8)
  std::int32_t texture = 0;
  std::uint32_t sprite_depth = 0;
  std::uint32_t first_vertex = 0;
  std::int32_t vertex_count = 0;
  std::int32_t argument = 0;
  std::int32_t view_record = -1;
  std::int32_t paired_record = -1;
  std::int32_t view_key = 0;
  float payload[16] = {};
};

// Input of Renderer_Draw3D. Colour: red in the low byte, alpha in the top
// byte, 0x80 full intensity.
struct GsVertex3D {
  float x, y, z;
  float u, v;
  std::uint32_t colour;
};

// Input of screen-space draws: x, y in game pixels, s, t in texels.
struct GsVertex2D {
  float x, y;
  float s, t;
  std::uint32_t colour;
};

// GPU vertex of 3D draws: attribute 0 position at 0, 1 uv at 12, 2 colour at
// 20; stride 36.
struct GlVertex3D {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};
static_assert(sizeof(GlVertex3D) == 36);
static_assert(offsetof(GlVertex3D, u) == 12 && offsetof(GlVertex3D, r) == 20);

// GPU vertex of 2D draws: attribute 0 position at 0, 1 uv at 8, 2 colour at
// 16; stride 32.
struct SpriteVertex {
  float x, y;
  float u, v;
  float r, g, b, a;
};
static_assert(sizeof(SpriteVertex) == 32);
static_assert(offsetof(SpriteVertex, u) == 8 && offsetof(SpriteVertex, r) == 16);

// One level of a compressed texture.
struct MipLevel {
  std::int32_t width;
  std::int32_t height;
  const void* data;
  std::size_t size;
};

// A place that drips while the world is wet: x, y, z and the ground under it.
struct ParticleSource {
  float x, y, z;
  float ground_y;
};

// Allocator whose resize() leaves new elements uninitialised: the recorder
// writes every vertex it appends, so zero-filling them first would only cost.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using VertexList = std::vector<T, UninitAllocator<T>>;

// The recording of one game frame. The containers are emptied, never freed,
// at frame start, so that after the first frames recording allocates nothing.
struct FrameRecording {
  std::vector<DrawRecord> records;
  VertexList<SpriteVertex> sprite_vertices;  // kind 4
  VertexList<GlVertex3D> vertices;           // kinds 5 and 8
  // Pairing key -> indices of the records with that key, in record order.
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> pairing;
  std::int64_t generation = 0;  // recordings started so far
  std::vector<ParticleSource> particle_sources;
};

}  // namespace hal::gs
