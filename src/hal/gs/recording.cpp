/*
 * Records the game's drawing into the current frame's records and vertex arrays instead of calling
 * OpenGL, with one process-wide Recorder holding the RendererState, a table of texture status bits
 * and the texture backend. Each state setter updates RendererState and also appends a record, so
 * the replay sees changes in call order. Renderer_BeginFrame empties the recording and re-appends
 * the clear colour, blend, alpha reference and fog, so a frame's records do not lean on the
 * previous frame's last state. Draw calls convert GS colours and coordinates to floats, append
 * vertices, then append one record that points at them and carries flags for frame copy, full
 * width, sprite depth and UV clamping. Released textures are queued and deleted only by
 * Renderer_DeleteReleasedTextures, and each misuse of a given-back name is reported once on
 * stderr.
 */
#include "hal/gs/recording.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "hal/gs/lighting_state.h"

namespace hal::gs {
namespace {

// Names from a counter: textures for frames recorded without a GL context.
class CountingBackend final : public TextureBackend {
 public:
  // Every create call ignores its arguments and returns the next counter value, so names run 1, 2,
  // 3 and 0 is not handed out until the counter wraps; Delete does nothing, so this backend never
  // reuses a name.
  std::uint32_t CreateRgba(const std::uint8_t*, std::int32_t, std::int32_t) override {
    return ++last_;
  }
  std::uint32_t CreateCompressed(std::int32_t, const MipLevel*, std::int32_t) override {
    return ++last_;
  }
  std::uint32_t CreateTarget(std::int32_t, std::int32_t) override { return ++last_; }
  std::uint32_t CreateFrameCopy() override { return ++last_; }
  std::uint32_t CreateTextureTarget() override { return ++last_; }
  void Delete(std::uint32_t) override {}

 private:
  std::uint32_t last_ = 0;
};

// What the renderer knows of each texture name. GL hands out small sequential
// names, so a flat table answers the per-draw "is it live" question without
// hashing; the rare large name goes to a map.
enum : std::uint8_t {
  // Bits of one texture's status byte: kLive from creation until release, kCutout only ever set on
  // a live name, and the two reported bits that silence a second stderr message for the same
  // misuse.
  kLive = 1,
  kCutout = 2,
  kReportedDraw = 4,
  kReportedRelease = 8,
};

class TextureTable {
 public:
  // Names inside the vector read their byte directly; a name below kFlatLimit but past the
  // vector's end was never set and reads 0; only names at or above the limit search the map. Any
  // unknown name therefore reads as not live and not cutout.
  std::uint8_t Get(std::uint32_t name) const {
    if (name < flat_.size()) return flat_[name];
    if (name < kFlatLimit) return 0;
    auto it = sparse_.find(name);
    return it == sparse_.end() ? 0 : it->second;
  }
  void Set(std::uint32_t name, std::uint8_t bits) {
    if (name < kFlatLimit) {
      // The vector grows to at least name + 1 and at least doubles. Example: size 8 and name 20
      // gives max(21, 16) = 21; size 8 and name 9 gives max(10, 16) = 16.
      if (name >= flat_.size()) flat_.resize(std::max<std::size_t>(name + 1, flat_.size() * 2));
      flat_[name] = bits;
    } else {
      sparse_[name] = bits;
    }
  }
  // Only the two reported bits are cleared; live and cutout bits are kept, in both the vector and
  // the map.
  void ForgetReports() {
    for (std::uint8_t& bits : flat_) bits &= static_cast<std::uint8_t>(~(kReportedDraw | kReportedRelease));
    for (auto& [name, bits] : sparse_) bits &= static_cast<std::uint8_t>(~(kReportedDraw | kReportedRelease));
  }

 private:
  // 1 << 20 is 1,048,576, so the flat vector never holds more than that many bytes.
  static constexpr std::uint32_t kFlatLimit = 1u << 20;
  std::vector<std::uint8_t> flat_;
  std::unordered_map<std::uint32_t, std::uint8_t> sparse_;
};

struct Recorder {
  RendererState state;
  TextureTable textures;
  CountingBackend counting;
  // Starts at the built-in counting backend; Renderer_SetTextureBackend puts it back on null, so
  // this pointer is never null. Swapping backends leaves the texture table as it is.
  TextureBackend* backend = &counting;
};

Recorder& R() {
  static Recorder* recorder = new Recorder();  // never destroyed: outlives every static user
  return *recorder;
}

// Adds a record of the given kind with every other field default and returns it; each caller fills
// the returned record before appending another.
DrawRecord& Append(std::uint8_t kind) {
  auto& records = R().state.current.records;
  records.emplace_back();
  records.back().kind = kind;
  return records.back();
}

// GS colour word to floats: alpha on the 0x80 scale, colour on 0x80 when the
// draw is textured and on 0xff when not. Not clamped: the shaders clamp.
struct Rgba {
  float r, g, b, a;
};
// Byte 0 is red and byte 3 alpha. Example: 0x80ff4020 textured gives r = 0x20/128 = 0.25, g = 0.5,
// b = 255/128 ≈ 1.99, a = 1.0; untextured, r becomes 32/255 ≈ 0.125 while alpha stays 1.0.
inline Rgba Convert(std::uint32_t c, bool textured) {
  const float k = textured ? 1.0f / 128.0f : 1.0f / 255.0f;
  return {static_cast<float>(c & 0xff) * k, static_cast<float>((c >> 8) & 0xff) * k,
          static_cast<float>((c >> 16) & 0xff) * k,
          static_cast<float>(c >> 24) * (1.0f / 128.0f)};
}

// Half a pixel of slack on each side: with game_width 640, min_x must be at most 0.5 and max_x at
// least 639.5.
bool CoversWidth(float min_x, float max_x) {
  return min_x <= 0.5f && max_x >= static_cast<float>(R().state.game_width) - 0.5f;
}

// Texture 0 means an untextured draw; the record gets the white texture so the replay always has a
// real name to bind.
std::uint32_t Resolve(std::uint32_t texture) {
  return texture == 0 ? R().state.white_texture : texture;
}

// The nonzero test keeps texture 0 from matching while no frame copy has been made yet and
// frame_copy_texture is still 0.
bool IsFrameCopy(std::uint32_t texture) {
  return texture != 0 && texture == R().state.frame_copy_texture;
}

// The frame-copy and target textures are made straight through the backend without AddTexture, so
// they never carry kLive and must be skipped here; 0 and the white texture are skipped as well.
void ReportIfDead(std::uint32_t texture, const char* what) {
  const auto& s = R().state;
  if (texture == 0 || texture == s.white_texture || texture == s.frame_copy_texture ||
      texture == s.target_texture)
    return;
  if (R().textures.Get(texture) & kLive) return;
  Renderer_ReportDeadTexture(texture, what);
}

std::int32_t NonNegative(std::int32_t count) { return count < 0 ? 0 : count; }

void AddTexture(std::uint32_t name) {
  // GL hands deleted names out again; a name already reported stays quiet.
  auto& t = R().textures;
  // Keeps only the reported bits and adds kLive, so a reused name loses any kCutout left from its
  // earlier life; name 0 is never entered.
  if (name != 0) t.Set(name, (t.Get(name) & (kReportedDraw | kReportedRelease)) | kLive);
}

}  // namespace

TextureBackend* Renderer_TextureBackend() { return R().backend; }

void Renderer_ForgetTextureReports() { R().textures.ForgetReports(); }

void Renderer_SetTextureBackend(TextureBackend* backend) {
  R().backend = backend ? backend : &R().counting;
}

RendererState& Renderer_State() { return R().state; }

void Renderer_SetGameSize(std::int32_t width, std::int32_t height) {
  auto& s = R().state;
  s.game_width = width;
  s.game_height = height;
}

// Made through Renderer_CreateTexture, so the white texture is marked live; its single opaque
// pixel has no clear alpha, so it is not a cutout.
void Renderer_MakeWhiteTexture() {
  static const std::uint8_t white[4] = {0xff, 0xff, 0xff, 0xff};
  R().state.white_texture = Renderer_CreateTexture(white, 1, 1);
}

// Uses whichever backend is installed, the counting one unless a test has replaced it.
void Renderer_StartHeadless(std::int32_t width, std::int32_t height) {
  Renderer_SetGameSize(width, height);
  Renderer_MakeWhiteTexture();
}

// Frame and state operations.

void Renderer_BeginFrame() {
  auto& s = R().state;
  auto& rec = s.current;
  rec.records.clear();
  rec.sprite_vertices.clear();
  rec.vertices.clear();
  // The pairing lists are emptied but their keys stay in the map.
  for (auto& [key, list] : rec.pairing) list.clear();
  rec.particle_sources.clear();
  Renderer_FrameLighting().BeginFrame();
  ++rec.generation;

  // Re-states the current clear colour, blend, alpha reference and fog as the frame's first four
  // records, in that order.
  DrawRecord& clear = Append(kDrawFrameClear);
  std::copy(s.clear_colour, s.clear_colour + 4, clear.payload);
  Append(kDrawBlend).argument = s.blend_mode;
  Append(kDrawAlphaRef).argument = s.alpha_ref;
  DrawRecord& fog = Append(kDrawFog);
  std::copy(s.fog, s.fog + 7, fog.payload);
  // Record indices refer to the list just cleared, so no view is open at the start of a frame.
  s.view_record = -1;
}

// Same byte order as Convert but always on the 0xff scale, and alpha forced to 1; the stored
// colour is also what the next Renderer_BeginFrame writes into its frame clear.
void Renderer_Clear(std::uint32_t colour) {
  auto& s = R().state;
  s.clear_colour[0] = static_cast<float>(colour & 0xff) / 255.0f;
  s.clear_colour[1] = static_cast<float>((colour >> 8) & 0xff) / 255.0f;
  s.clear_colour[2] = static_cast<float>((colour >> 16) & 0xff) / 255.0f;
  s.clear_colour[3] = 1.0f;
  DrawRecord& r = Append(kDrawColourClear);
  std::copy(s.clear_colour, s.clear_colour + 4, r.payload);
}

void Renderer_SetBlend(std::int32_t mode) {
  R().state.blend_mode = mode;
  Append(kDrawBlend).argument = mode;
}

void Renderer_SetAlphaRef(std::int32_t value) {
  R().state.alpha_ref = value;
  Append(kDrawAlphaRef).argument = value;
}

// Appends nothing: the depth waits for the next sprite or 2D triangle draw, which copies it into
// its record and clears the pending flag.
void Renderer_SetSpriteDepth(std::uint32_t z) {
  auto& s = R().state;
  s.sprite_depth_pending = true;
  s.sprite_depth = z;
}

// The flag is cleared by the next Renderer_DrawGsPrims, Renderer_DrawSprite or
// Renderer_DrawTriangles2D, whether or not that draw qualifies as full width; Renderer_Draw3D
// leaves it set.
void Renderer_FlagNextSprite() { R().state.flag_next = true; }

void Renderer_SetFog(bool on, float a, float b, float near_distance, float far_distance,
                     std::uint32_t colour) {
  auto& s = R().state;
  s.fog[3] = on ? 1.0f : 0.0f;
  // When far is not beyond near, A, B and the far distance keep their previous values while the on
  // flag and colour are still updated. Example: near 10, far 110, a 0, b 256 gives A =
  // -2560/100/256 = -0.1 and B = 1100·256/100/256 = 11; at distance 10 that is -0.1 + 1.1 = 1.0,
  // and at 110 it is 0.
  if (far_distance > near_distance) {
    // A + B / distance is b / 256 at the near distance and a / 256 at the far one.
    const float span = far_distance - near_distance;
    s.fog[0] = (a * far_distance - b * near_distance) / span / 256.0f;
    s.fog[1] = near_distance * far_distance * (b - a) / span / 256.0f;
    s.fog[2] = far_distance;
  }
  s.fog[4] = static_cast<float>(colour & 0xff) / 255.0f;
  s.fog[5] = static_cast<float>((colour >> 8) & 0xff) / 255.0f;
  s.fog[6] = static_cast<float>((colour >> 16) & 0xff) / 255.0f;
  DrawRecord& r = Append(kDrawFog);
  std::copy(s.fog, s.fog + 7, r.payload);
}

void Renderer_SetPolygonOffset(std::int32_t steps) { Append(kDrawPolygonOffset).argument = steps; }

void Renderer_SetTranslucent(bool flag) { Append(kDrawTranslucent).argument = flag ? 1 : 0; }

void Renderer_BeginView(const float matrix[16], std::uint8_t lighting_kind,
                        std::int32_t view_key) {
  auto& s = R().state;
  // Taken before Append, so it equals the index of the begin-view record; every Renderer_Draw3D
  // copies it and the key until Renderer_EndView.
  s.view_record = static_cast<std::int32_t>(s.current.records.size());
  s.view_key = view_key;
  DrawRecord& r = Append(kDrawBeginView);
  std::copy(matrix, matrix + 16, r.payload);
  r.argument = lighting_kind;
  r.view_key = view_key;
}

void Renderer_EndView() {
  auto& s = R().state;
  Append(kDrawEndView);
  s.view_record = -1;
  s.view_key = 0;
}

void Renderer_MarkDustPass() { Append(kDrawDustMarker); }

std::uint32_t Renderer_CopyFrame() {
  auto& s = R().state;
  // Made once on first use and reused; every call appends a copy record and returns the same name,
  // which is never entered in the texture table.
  if (s.frame_copy_texture == 0) s.frame_copy_texture = R().backend->CreateFrameCopy();
  Append(kDrawFrameCopy);
  return s.frame_copy_texture;
}

void Renderer_BeginTextureTarget(std::int32_t side) {
  auto& s = R().state;
  if (s.target_texture == 0) s.target_texture = R().backend->CreateTextureTarget();
  Append(kDrawBeginTarget).argument = side;
  // The clear colour becomes 0 with alpha 0 and is not restored by Renderer_EndTextureTarget. The
  // fog switch is saved and cleared in the state only; no fog record is appended here, and a
  // Renderer_SetFog call sets fog[3] again from its own argument.
  std::fill(s.clear_colour, s.clear_colour + 4, 0.0f);
  s.saved_fog_on = s.fog[3];
  s.fog[3] = 0.0f;
}

std::uint32_t Renderer_EndTextureTarget() {
  auto& s = R().state;
  Append(kDrawEndTarget);
  // Only the fog switch is restored; the clear colour stays zeroed.
  s.fog[3] = s.saved_fog_on;
  return s.target_texture;
}

// Drawing operations.

void Renderer_Draw3D(std::uint32_t texture, const GsVertex3D* v, std::int32_t count,
                     std::uint8_t primitive) {
  auto& s = R().state;
  auto& out = s.current.vertices;
  count = NonNegative(count);
  ReportIfDead(texture, "a 3D draw with");
  const bool textured = texture != 0;
  const auto first = static_cast<std::uint32_t>(out.size());
  // Bounds start inverted, so a draw of 0 vertices stores lo above hi in its payload.
  float lo[3] = {1e30f, 1e30f, 1e30f};
  float hi[3] = {-1e30f, -1e30f, -1e30f};
  out.resize(out.size() + static_cast<std::size_t>(count));
  GlVertex3D* dst = out.data() + first;
  // Meshes mostly repeat one colour: convert each distinct run once.
  std::uint32_t last_colour = count > 0 ? v[0].colour : 0;
  Rgba c = Convert(last_colour, textured);
  for (std::int32_t i = 0; i < count; ++i) {
    const GsVertex3D& in = v[i];
    if (in.colour != last_colour) {
      last_colour = in.colour;
      c = Convert(last_colour, textured);
    }
    dst[i] = {in.x, in.y, in.z, in.u, in.v, c.r, c.g, c.b, c.a};
    lo[0] = std::min(lo[0], in.x);
    lo[1] = std::min(lo[1], in.y);
    lo[2] = std::min(lo[2], in.z);
    hi[0] = std::max(hi[0], in.x);
    hi[1] = std::max(hi[1], in.y);
    hi[2] = std::max(hi[2], in.z);
  }
  DrawRecord& r = Append(kDraw3D);
  // The record gets the white texture for 0, but colours above were scaled with textured computed
  // from the name passed in.
  r.texture = static_cast<std::int32_t>(Resolve(texture));
  r.primitive = primitive;
  r.first_vertex = first;
  r.vertex_count = count;
  r.view_record = s.view_record;
  r.view_key = s.view_key;
  // Payload 0 to 2 hold the minimum corner and 3 to 5 the maximum.
  std::copy(lo, lo + 3, r.payload);
  std::copy(hi, hi + 3, r.payload + 3);
}

namespace {

// Appends game vertices (texel coordinates, colours with 0x80 as full) to a
// vertex list through `make`, and gives the x extent the full-width test needs.
template <typename List, typename Make>
std::uint32_t AppendGameVertices(List& out, std::uint32_t texture, std::int32_t texture_width,
                                 std::int32_t texture_height, const GsVertex2D* v,
                                 std::int32_t count, float& min_x, float& max_x, Make make) {
  const bool textured = texture != 0;
  // Texel coordinates are divided by the texture size; untextured or zero-sized textures give u
  // and v of 0. Example: width 256 and s = 128 gives u = 0.5.
  const float su = textured && texture_width != 0 ? 1.0f / static_cast<float>(texture_width) : 0.0f;
  const float sv =
      textured && texture_height != 0 ? 1.0f / static_cast<float>(texture_height) : 0.0f;
  const auto first = static_cast<std::uint32_t>(out.size());
  // With count 0 the extent stays 1e30 to -1e30, which CoversWidth rejects.
  min_x = 1e30f;
  max_x = -1e30f;
  out.resize(out.size() + static_cast<std::size_t>(count));
  auto* dst = out.data() + first;
  for (std::int32_t i = 0; i < count; ++i) {
    const GsVertex2D& in = v[i];
    dst[i] = make(in, i, in.s * su, in.t * sv, Convert(in.colour, textured));
    min_x = std::min(min_x, in.x);
    max_x = std::max(max_x, in.x);
  }
  return first;
}

}  // namespace

void Renderer_DrawGsPrims(std::uint32_t texture, std::int32_t texture_width,
                          std::int32_t texture_height, std::uint8_t primitive, const GsVertex2D* v,
                          const float* z, std::int32_t count) {
  auto& s = R().state;
  auto& out = s.current.vertices;
  count = NonNegative(count);
  ReportIfDead(texture, "a world draw with");
  float min_x, max_x;
  const std::uint32_t first = AppendGameVertices(
      out, texture, texture_width, texture_height, v, count, min_x, max_x,
      [z](const GsVertex2D& in, std::int32_t i, float u, float t, const Rgba& c) {
        // A null depth array puts every vertex at z 0.
        return GlVertex3D{in.x, in.y, z ? z[i] : 0.0f, u, t, c.r, c.g, c.b, c.a};
      });
  DrawRecord& r = Append(kDrawGsPrim);
  r.texture = static_cast<std::int32_t>(Resolve(texture));
  r.primitive = primitive;
  r.first_vertex = first;
  r.vertex_count = count;
  if (IsFrameCopy(texture)) r.flags |= kFlagFrameCopy;
  // Full width needs both the span test and one of: no texture passed (tested before Resolve), a
  // frame-copy texture, or a pending Renderer_FlagNextSprite.
  if (CoversWidth(min_x, max_x) && (texture == 0 || (r.flags & kFlagFrameCopy) || s.flag_next))
    r.flags |= kFlagFullWidth;
  s.flag_next = false;
}

void Renderer_DrawSprite(std::uint32_t texture, float x, float y, float w, float h, float ua,
                         float va, float ub, float vb, std::uint32_t colour, float texel_u,
                         float texel_v) {
  auto& s = R().state;
  auto& out = s.current.sprite_vertices;
  ReportIfDead(texture, "a draw with");
  // The texture is not resolved here, so untextured callers pass the white texture themselves,
  // which also picks the 0xff colour scale.
  const Rgba c = Convert(colour, texture != s.white_texture);
  const float x1 = x + w, y1 = y + h;
  const auto first = static_cast<std::uint32_t>(out.size());
  // Two triangles, (x,y)(x1,y)(x1,y1) and (x,y)(x1,y1)(x,y1), six vertices in all.
  out.push_back({x, y, ua, va, c.r, c.g, c.b, c.a});
  out.push_back({x1, y, ub, va, c.r, c.g, c.b, c.a});
  out.push_back({x1, y1, ub, vb, c.r, c.g, c.b, c.a});
  out.push_back({x, y, ua, va, c.r, c.g, c.b, c.a});
  out.push_back({x1, y1, ub, vb, c.r, c.g, c.b, c.a});
  out.push_back({x, y1, ua, vb, c.r, c.g, c.b, c.a});

  DrawRecord& r = Append(kDraw2D);
  r.texture = static_cast<std::int32_t>(texture);
  r.primitive = kPrimTriangles;
  r.first_vertex = first;
  r.vertex_count = 6;
  if (s.sprite_depth_pending) {
    r.flags |= kFlagSpriteDepth;
    r.sprite_depth = s.sprite_depth;
    s.sprite_depth_pending = false;
  }
  const bool white = texture == s.white_texture;
  if (IsFrameCopy(texture)) r.flags |= kFlagFrameCopy;
  // Min and max make the span test hold for negative widths as well.
  if (CoversWidth(std::min(x, x1), std::max(x, x1)) &&
      (white || (r.flags & kFlagFrameCopy) || s.flag_next))
    r.flags |= kFlagFullWidth;
  if (!white && !IsFrameCopy(texture)) {
    // Ordinary textures get a clamp box of the UV rectangle plus half a texel each way. Example:
    // texel_u 1/256 stores 1/512 in payload 4.
    r.flags |= kFlagClamp;
    r.payload[0] = std::min(ua, ub);
    r.payload[1] = std::min(va, vb);
    r.payload[2] = std::max(ua, ub);
    r.payload[3] = std::max(va, vb);
    r.payload[4] = 0.5f * texel_u;
    r.payload[5] = 0.5f * texel_v;
  }
  s.flag_next = false;
}

void Renderer_DrawSpriteTexels(std::uint32_t texture, std::int32_t texture_width,
                               std::int32_t texture_height, float x, float y, float w, float h,
                               float ua, float va, float ub, float vb, std::uint32_t colour) {
  // Divides every coordinate by the texture size. Example: width 256 and ua 64 gives 0.25, with
  // texel_u 1/256.
  const float tw = static_cast<float>(texture_width);
  const float th = static_cast<float>(texture_height);
  Renderer_DrawSprite(texture, x, y, w, h, ua / tw, va / th, ub / tw, vb / th, colour, 1.0f / tw,
                      1.0f / th);
}

void Renderer_FillRect(float x, float y, float w, float h, std::uint32_t colour) {
  // Texel sizes of 0 are passed, but the white texture never takes the clamp branch anyway.
  Renderer_DrawSprite(R().state.white_texture, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, colour, 0.0f,
                      0.0f);
}

void Renderer_DrawTriangles2D(std::uint32_t texture, std::int32_t texture_width,
                              std::int32_t texture_height, std::uint8_t primitive,
                              const GsVertex2D* v, std::int32_t count) {
  auto& s = R().state;
  auto& out = s.current.sprite_vertices;
  count = NonNegative(count);
  ReportIfDead(texture, "a draw with");
  float min_x, max_x;
  const std::uint32_t first = AppendGameVertices(
      out, texture, texture_width, texture_height, v, count, min_x, max_x,
      [](const GsVertex2D& in, std::int32_t, float u, float t, const Rgba& c) {
        return SpriteVertex{in.x, in.y, u, t, c.r, c.g, c.b, c.a};
      });
  DrawRecord& r = Append(kDraw2D);
  // Unlike Renderer_DrawSprite, texture 0 resolves to white here, and no clamp box is ever set.
  const std::uint32_t name = Resolve(texture);
  r.texture = static_cast<std::int32_t>(name);
  r.primitive = primitive;
  r.first_vertex = first;
  r.vertex_count = count;
  if (s.sprite_depth_pending) {
    r.flags |= kFlagSpriteDepth;
    r.sprite_depth = s.sprite_depth;
    s.sprite_depth_pending = false;
  }
  if (IsFrameCopy(texture)) r.flags |= kFlagFrameCopy;
  if (count > 0 && CoversWidth(min_x, max_x) &&
      (name == s.white_texture || (r.flags & kFlagFrameCopy) || s.flag_next))
    r.flags |= kFlagFullWidth;
  s.flag_next = false;
}

// Textures.

bool Renderer_IsCutoutImage(const std::uint8_t* rgba, std::int32_t width, std::int32_t height) {
  // Reads the alpha byte of each pixel and fails at the first value other than 0 or 255. Example:
  // alphas {0, 255, 255} give true; {255, 255} or {0, 128} give false.
  if (!rgba || width <= 0 || height <= 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  bool clear = false, solid = false;
  for (std::size_t i = 3; i < bytes; i += 4) {
    const std::uint8_t a = rgba[i];
    if (a == 0) {
      clear = true;
    } else if (a == 255) {
      solid = true;
    } else {
      return false;
    }
  }
  return clear && solid;
}

std::uint32_t Renderer_CreateTexture(const std::uint8_t* rgba, std::int32_t width,
                                     std::int32_t height) {
  const std::uint32_t name = R().backend->CreateRgba(rgba, width, height);
  AddTexture(name);
  // AddTexture has just marked the name live, so Renderer_SetCutout takes effect; a name 0 from
  // the backend is never live, so it stays untracked.
  if (Renderer_IsCutoutImage(rgba, width, height)) Renderer_SetCutout(name, true);
  return name;
}

std::uint32_t Renderer_CreateMipTexture(std::int32_t format, const MipLevel* levels,
                                        std::int32_t count) {
  // A negative level count reaches the backend as 0.
  const std::uint32_t name = R().backend->CreateCompressed(format, levels, NonNegative(count));
  AddTexture(name);
  return name;
}

std::uint32_t Renderer_CreateTargetTexture(std::int32_t width, std::int32_t height) {
  const std::uint32_t name = R().backend->CreateTarget(width, height);
  AddTexture(name);
  return name;
}

void Renderer_SetCutout(std::uint32_t texture, bool cutout) {
  auto& t = R().textures;
  const std::uint8_t bits = t.Get(texture);
  // Only a live texture can gain kCutout; removing it works on any name that has it.
  if (cutout && (bits & kLive)) {
    t.Set(texture, bits | kCutout);
  } else if (!cutout && (bits & kCutout)) {
    t.Set(texture, bits & ~kCutout);
  }
}

bool Renderer_IsCutout(std::uint32_t texture) { return R().textures.Get(texture) & kCutout; }

bool Renderer_IsLiveTexture(std::uint32_t texture) { return R().textures.Get(texture) & kLive; }

void Renderer_ReleaseTexture(std::uint32_t texture) {
  if (texture == 0) return;
  auto& t = R().textures;
  const std::uint8_t bits = t.Get(texture);
  // A second release, or release of a name never created, prints once per name and queues nothing.
  if (!(bits & kLive)) {
    if (!(bits & kReportedRelease)) {
      t.Set(texture, bits | kReportedRelease);
      std::fprintf(stderr, "[GS] %s texture %u, which was given back (frame %d)\n",
                   "asked to give back again", texture, R().state.frame_number);
    }
    return;
  }
  // The backend delete waits for Renderer_DeleteReleasedTextures, so the name still exists in the
  // backend for the rest of the frame's recording.
  t.Set(texture, bits & ~(kLive | kCutout));
  R().state.released.push_back(texture);
}

void Renderer_ReportDeadTexture(std::uint32_t texture, const char* what) {
  auto& t = R().textures;
  const std::uint8_t bits = t.Get(texture);
  // One message per name until Renderer_ForgetTextureReports; AddTexture keeps this bit when a
  // name is reused.
  if (bits & kReportedDraw) return;
  t.Set(texture, bits | kReportedDraw);
  std::fprintf(stderr, "[GS] %s texture %u, which was given back (frame %d)\n", what, texture,
               R().state.frame_number);
}

void Renderer_DeleteReleasedTextures() {
  auto& s = R().state;
  // Deletes in release order and empties the queue. A name is queued only on its live-to-released
  // step, so it is not queued twice without being created again in between.
  for (std::uint32_t name : s.released) R().backend->Delete(name);
  s.released.clear();
}

// Accessors.

std::int32_t Renderer_FrameNumber() { return R().state.frame_number; }
std::int32_t Renderer_GameWidth() { return R().state.game_width; }
std::int32_t Renderer_GameHeight() { return R().state.game_height; }

float Renderer_GetPixelScale() {
  const auto& s = R().state;
  // Example: a frame 853.33 game pixels wide gives 640 / 853.33 = 0.75.
  return static_cast<float>(s.game_width) / s.frame_game_width;
}

float Renderer_SideMargin() { return R().state.side_margin; }

void Renderer_GetOutputRect(std::int32_t out[4]) {
  std::copy(R().state.output_rect, R().state.output_rect + 4, out);
}

SDL_Window* Renderer_GetWindow() { return R().state.window; }
void* Renderer_GetGlContext() { return R().state.gl_context; }
void Renderer_SetPresentHook(void (*hook)()) { R().state.present_hook = hook; }
void Renderer_SetGameFps(std::int32_t fps) { R().state.game_fps = fps; }

}  // namespace hal::gs
