/*
 * Turns the game's 2D drawing packets and frame calls into renderer calls. Each public
 * Gs_/GsDevice_ call forwards through the g_calls table, which holds either the built-in functions
 * of namespace built or a table installed with Gs_SetCalls. The built-in draws check the packet's
 * span against guest memory and convert 1/16-pixel coordinates to picture pixels. They then
 * resolve TEX0 to a registered sprite-set texture, or to a once-per-frame copy of the frame
 * buffer. One process-wide DeviceState holds the depth-test switch written by Gs_WriteRegister,
 * the wide-HUD flag read by Gs_ScreenX, the frame-copy cache and the reused vertex and depth
 * buffers.
 */
#include "hal/gs/gs_device.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "guest/host_services.h"
#include "hal/gs/draw_record.h"
#include "hal/gs/gs_upload.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/texture_set.h"
#include "hal/gs/video_settings.h"
#include "platform/stub_log.h"

namespace hal::gs {
namespace {

// Primitive types of PRIM & 7.
enum : std::uint32_t {
  // Only these values of PRIM & 7 are told apart. In DrawPrimList any other type draws as a strip;
  // in DrawTexturedPrim it draws as a sprite only when there are four vertices.
  kGsLine = 1,
  kGsTriangle = 3,
  kGsStrip = 4,
  kGsFan = 5,
  kGsSprite = 6,
};

// Longest lists the depth path and the flat textured path take.
constexpr std::int32_t kDepthLineLimit = 8;
// With the depth test on, DrawPrimList draws a line list of 9 or more vertices, or a strip of 129
// or more, flat instead. DrawTexturedPrim drops a depth-tested strip over 128 vertices and an
// untested one over 32.
constexpr std::int32_t kDepthStripLimit = 128;
constexpr std::int32_t kFlatTexturedLimit = 32;

// There is a single instance, reached through D(). GsDevice_ResetForTest puts every field back to
// these initial values.
struct DeviceState {
  bool depth_test = false;
  std::uint8_t wide_hud = 0;
  std::int32_t copy_frame = -1;  // renderer frame of the last frame copy
  // This is the host texture returned by Renderer_CopyFrame for copy_frame. It is reused only
  // while copy_frame equals the renderer's current frame number.
  std::uint32_t copy_name = 0;
  // Reused between calls so that drawing allocates nothing after warm-up.
  std::vector<GsVertex2D> vertices;
  // Holds per-vertex depths from Depth(), from -1 (nearest) to 1, for Renderer_DrawGsPrims. It is
  // resized to each draw's vertex count.
  std::vector<float> depth;
};

// As a function-local static, the state is built on first use rather than during static
// initialisation.
DeviceState& D() {
  static DeviceState state;
  return state;
}

// Picture pixels of synthesizer coordinates.
float PixelX(std::uint16_t x) { return static_cast<float>(x) / 16.0f - 1728.0f; }
// Both functions subtract the picture origin in 1/16 units: 1728 × 16 = 27648 (0x6C00) and 1824 ×
// 16 = 29184 (0x7200). For example, x = 0x6C00 gives pixel 0 and x = 0x6C10 gives pixel 1.
float PixelY(std::uint16_t y) { return static_cast<float>(y) / 16.0f - 1824.0f; }

// Depth of a Z word: 0xffffff (nearest) is -1, 0 is 1.
float Depth(std::uint32_t z) { return static_cast<float>(1.0 - 2.0 * z / 16777215.0); }

// True when `count` vertices of `stride` bytes after `header` bytes at
// `packet` lie in guest memory. Lists come from guest data: a wild pointer or
// count must not make the device read outside it.
bool PacketInRange(GuestAddr packet, std::uint32_t header, std::uint32_t stride,
                   std::int32_t count) {
  // The sum is done in 64 bits so a huge stride × count cannot wrap. For example, header 8, stride
  // 16 and count 3 give 56 bytes.
  const std::uint64_t bytes = header + std::uint64_t{stride} * static_cast<std::uint64_t>(count);
  // A null packet, or a span that does not fit in 32 bits, is rejected before Guest_InRange is
  // asked.
  return packet != 0 && bytes <= 0xffffffffu && Guest_InRange(packet, static_cast<std::uint32_t>(bytes));
}

// One vertex of a textured list or sprite record (UV, RGBAQ, XYZ2 from `at`).
struct TexturedVertex {
  GsVertex2D v;
  // The raw Z word is kept so callers can pass it to Renderer_SetSpriteDepth or convert it with
  // Depth().
  std::uint32_t z;
};
// u and v are signed 16-bit values divided by 16, so negative texel coordinates survive. For
// example, u = -32 gives s = -2.
TexturedVertex ReadTextured(GsTexturedVertex at) {
  return {{PixelX(at.x()), PixelY(at.y()), static_cast<float>(at.u()) / 16.0f, static_cast<float>(at.v()) / 16.0f,
           at.colour()},
          at.z()};
}

// A resolved texture: its host name (0 = draw nothing) and size in texels.
struct Texture {
  std::uint32_t name = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Matches the low 14 bits of TEX0 against the ids registered by sprite sets and uploads. Returns
// nullptr when none matches.
const TextureIdTarget* Registered(std::uint64_t tex0) {
  const auto& ids = Sprites_TextureIds();
  const auto it = ids.find(static_cast<std::uint32_t>(tex0 & 0x3fff));
  return it == ids.end() ? nullptr : &it->second;
}

// Returns the set's host texture with the entry's size, or a zero name when the index is out of
// range or TextureSet_GetTexture yields 0.
Texture Resolve(std::uint64_t tex0, const TextureIdTarget& target) {
  TextureSet& set = *target.set;
  // A sprite reference names textures 0..255; an index beyond that cannot be
  // asked for without drawing another texture.
  if (target.texture < 0 || target.texture > 0xff ||
      static_cast<std::size_t>(target.texture) >= set.entries.size())
    return {};
  SpriteRef ref;
  ref.texture = static_cast<std::uint8_t>(target.texture);
  // The palette is TEX0 from bit 37 up, minus palette_base, cut to 8 bits. For example, 12 with
  // palette_base 10 gives palette 2. The unsigned subtraction wraps when palette_base is larger.
  ref.palette = static_cast<std::uint8_t>((tex0 >> 37) - static_cast<std::uint64_t>(target.palette_base));
  const std::uint32_t name = TextureSet_GetTexture(set, ref);
  if (name == 0) return {};
  const TextureEntry& e = set.entries[ref.texture];
  return {name, e.width, e.height};
}

// A texture that is not registered but reads the frame buffer: 32- or 24-bit
// colour as wide as the picture.
bool ReadsFrame(std::uint64_t tex0) {
  // Needs bits 21-25 clear and bits 14-19 equal to the game width / 64. For example, a 640-wide
  // picture needs 10 there.
  return (tex0 & 0x3e00000) == 0 &&
         static_cast<std::int32_t>((tex0 >> 14) & 0x3f) == Renderer_GameWidth() / 64;
}

// The frame copy: one per renderer frame, however many draws sample it.
Texture FrameCopy() {
  DeviceState& d = D();
  const std::int32_t frame = Renderer_FrameNumber();
  // Copies only when Renderer_FrameNumber differs from the cached frame. Every later caller in the
  // same frame gets the same copy_name.
  if (d.copy_frame != frame) {
    d.copy_name = Renderer_CopyFrame();
    d.copy_frame = frame;
  }
  return {d.copy_name, Renderer_GameWidth(), Renderer_GameHeight()};
}

// A sprite from TEX0 and two corner vertices (UV, RGBAQ, XYZ2 each).
void DrawSprite(std::uint64_t tex0, GsTexturedVertex first, GsTexturedVertex second) {
  // Draws nothing when TEX0 is not registered or does not resolve. Unlike DrawTexturedPrim, this
  // path never falls back to the frame copy.
  const TextureIdTarget* target = Registered(tex0);
  if (target == nullptr) return;
  const Texture t = Resolve(tex0, *target);
  if (t.name == 0) return;
  const TexturedVertex a = ReadTextured(first);
  const TexturedVertex b = ReadTextured(second);
  // Depth comes from the second corner and colour from the first. Width and height are the
  // corners' difference, so they are negative when the second corner lies left of or above the
  // first.
  Renderer_SetSpriteDepth(b.z);
  Renderer_DrawSpriteTexels(t.name, t.width, t.height, a.v.x, a.v.y, b.v.x - a.v.x, b.v.y - a.v.y,
                            a.v.s, a.v.t, b.v.s, b.v.t, a.v.colour);
}

// (anchor x (size >> 1) + 2048) x 16 + offset, modulo 2^32.
std::int32_t Anchored(std::int32_t size, std::int32_t anchor, std::uint32_t offset) {
  // size >> 1 halves the size, and the rest runs in uint32 so guest values wrap. For example, size
  // 640 with anchor 1 gives (320 + 2048) × 16 = 37888, which is pixel 640. Anchor -1 wraps to
  // (2048 - 320) × 16 = 27648, which is pixel 0.
  const std::uint32_t half = static_cast<std::uint32_t>(size >> 1);
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(anchor) * half + 2048u) * 16u + offset);
}

std::uint8_t FlatPrimitive(std::uint32_t type) {
  switch (type) {
    case kGsLine: return kPrimLines;
    case kGsTriangle: return kPrimTriangles;
    case kGsFan: return kPrimFan;
    default: return kPrimStrip;
  }
}

}  // namespace

namespace built {

// Only the alpha register's low byte picks the mode. An unhandled value is printed on every call
// and then set as mode 0.
void SetBlend(GuestAddr /*env*/, std::uint64_t alpha) {
  std::int32_t mode = 0;
  switch (alpha & 0xff) {
    case 0x44: mode = 0; break;
    case 0x48: mode = 1; break;
    case 0x42: mode = 2; break;
    default:
      std::printf("[stub] unhandled GS blend %#llx\n", static_cast<unsigned long long>(alpha));
      break;
  }
  Renderer_SetBlend(mode);
}

}  // namespace built

void Gs_WriteRegister(GuestAddr /*env*/, std::uint32_t reg, std::uint64_t value) {
  // Only register 71 is acted on. Bits 16-18 equal to 5 turn the test on, and any other TEST_1
  // value turns it off.
  if (reg == kGsRegisterTest1) D().depth_test = (value & 0x70000) == 0x50000;
}

std::uint8_t Gs_SetWideHud(std::int32_t flag) {
  // A zero flag always turns the wide HUD off. Otherwise the video settings decide, so the result
  // can still be 0.
  std::uint8_t wide = 0;
  if (flag != 0) {
    VideoSettings v;
    Renderer_GetVideo(&v);
    wide = v.wide_hud;
  }
  D().wide_hud = wide;
  return wide;
}

// In 32-bit wrapping arithmetic like the game's own sums: anchors and
// offsets come from guest data.
std::int32_t Gs_ScreenX(std::int32_t x, std::int32_t anchor) {
  std::uint32_t offset = static_cast<std::uint32_t>(x);
  if (D().wide_hud != 0 && anchor != 0) {
    // The side margin is scaled to 1/16 pixel, truncated, then multiplied by the anchor. For
    // example, a margin of 80.5 pixels gives 1288, added for anchor 1 and subtracted for anchor
    // -1. The centre anchor (0) is never moved.
    const auto margin = static_cast<std::int32_t>(std::trunc(Renderer_SideMargin() * 16.0f));
    offset += static_cast<std::uint32_t>(anchor) * static_cast<std::uint32_t>(margin);
  }
  // The picture width is read from guest memory on every call.
  return Anchored(Guest_ReadI32(kGuestPictureWidth), anchor, offset);
}

std::int32_t Gs_ScreenY(std::int32_t y, std::int32_t anchor) {
  // No wide-HUD margin applies vertically.
  return Anchored(Guest_ReadI32(kGuestPictureHeight), anchor, static_cast<std::uint32_t>(y));
}

// The default anchors are also read from guest memory on every call.
std::int32_t Gs_ScreenXDefault(std::int32_t x) { return Gs_ScreenX(x, Guest_ReadI32(kGsAnchorXWord)); }
std::int32_t Gs_ScreenYDefault(std::int32_t y) { return Gs_ScreenY(y, Guest_ReadI32(kGsAnchorYWord)); }

namespace built {

// No host work is needed, but the calls still go through g_calls so an installed table can act on
// them.
void BeginPacket(GuestAddr /*env*/) {}
void EndPacket(GuestAddr /*env*/) {}

void FillRect(GuestAddr rectangle, std::uint32_t depth, std::uint32_t colour) {
  // Nothing is drawn unless the whole 16-byte rectangle lies in guest memory.
  if (!Guest_InRange(rectangle, GsFillRect::kSize)) return;
  const GsFillRect r{rectangle};
  Renderer_SetSpriteDepth(depth);
  Renderer_FillRect(PixelX(r.x()), PixelY(r.y()), static_cast<float>(r.width()) / 16.0f,
                    static_cast<float>(r.height()) / 16.0f, colour);
}

void DrawPrimList(GuestAddr /*env*/, GuestAddr packet, std::int32_t count) {
  // A negative count becomes 0, and the range check then covers only the 8-byte header.
  if (count < 0) count = 0;
  if (!PacketInRange(packet, GsFlatList::kHeader, GsFlatVertex::kSize, count)) return;
  DeviceState& d = D();
  const GsFlatList list{packet};
  const std::uint32_t type = list.prim() & 7;
  auto& v = d.vertices;
  v.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const GsFlatVertex at = list.vertex(static_cast<std::uint32_t>(i));
    v[i] = {PixelX(at.x()), PixelY(at.y()), 0.0f, 0.0f, at.colour()};
  }
  // Z is read back from guest memory each time, because the vertices in v hold no depth.
  auto z_of = [list](std::int32_t i) { return list.vertex(static_cast<std::uint32_t>(i)).z().get(); };

  const bool depth_line = type == kGsLine && count <= kDepthLineLimit;
  const bool depth_strip = (type == kGsStrip || type == kGsFan) && count <= kDepthStripLimit;
  // Only depth-tested lines, strips and fans within the limits get per-vertex depth. Triangles,
  // sprites and longer lists fall through to the flat draws below.
  if (d.depth_test && (depth_line || depth_strip)) {
    d.depth.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) d.depth[i] = Depth(z_of(i));
    const std::uint8_t primitive = type == kGsLine ? kPrimLines : type == kGsFan ? kPrimFan : kPrimStrip;
    // Passes texture 0 at size 1 × 1, the same arguments the untextured flat draws below use.
    Renderer_DrawGsPrims(0, 1, 1, primitive, v.data(), d.depth.data(), count);
    return;
  }

  // Every flat draw resets blending to mode 0 first, replacing any Gs_SetBlend mode; the depth
  // path above leaves blending alone.
  Renderer_SetBlend(0);
  // Two sprite corners become a four-vertex strip: (a.x,a.y), (b.x,a.y), (a.x,b.y), (b.x,b.y). All
  // four take the second corner's colour and depth.
  if (type == kGsSprite && count == 2) {
    const GsVertex2D a = v[0], b = v[1];
    v.resize(4);
    v[0] = {a.x, a.y, 0.0f, 0.0f, b.colour};
    v[1] = {b.x, a.y, 0.0f, 0.0f, b.colour};
    v[2] = {a.x, b.y, 0.0f, 0.0f, b.colour};
    v[3] = {b.x, b.y, 0.0f, 0.0f, b.colour};
    Renderer_SetSpriteDepth(z_of(1));
    Renderer_DrawTriangles2D(0, 1, 1, kPrimStrip, v.data(), 4);
    return;
  }
  // Any other flat list takes the depth of its last vertex. An empty list sets no depth and draws
  // zero vertices.
  if (count != 0) Renderer_SetSpriteDepth(z_of(count - 1));
  Renderer_DrawTriangles2D(0, 1, 1, FlatPrimitive(type), v.data(), count);
}

void DrawSpritePacket(GuestAddr /*env*/, GuestAddr record) {
  // Checks the 64-byte record as a header with zero vertices, which covers both corners.
  if (!PacketInRange(record, GsTexturedList::kSpriteRecordSize, 0, 0)) return;
  const GsTexturedList sprite{record};
  DrawSprite(sprite.tex0(), sprite.vertex(0), sprite.vertex(1));
}

void DrawTexturedPrim(GuestAddr /*env*/, GuestAddr packet, std::int32_t count) {
  if (count < 0) count = 0;
  if (!PacketInRange(packet, GsTexturedList::kHeader, GsTexturedVertex::kSize, count)) return;
  const GsTexturedList list{packet};
  const std::uint64_t tex0 = list.tex0();
  const std::uint32_t type = list.prim() & 7;
  auto vertex = [list](std::int32_t i) { return list.vertex(static_cast<std::uint32_t>(i)); };

  if (type == kGsSprite) {
    // Vertices pair up as (0,1), (2,3) and so on; an odd last vertex is ignored. Each pair looks
    // up TEX0 again.
    for (std::int32_t i = 0; i + 1 < count; i += 2) DrawSprite(tex0, vertex(i), vertex(i + 1));
    return;
  }
  if (type != kGsStrip && type != kGsFan) {
    // Other types draw only with exactly four vertices, using 0 and 2 as opposite corners. Any
    // other count is reported through Stub_LogOnce and dropped.
    if (count == 4) {
      DrawSprite(tex0, vertex(0), vertex(2));
    } else {
      Stub_LogOnce("GsDevice_DrawTexturedPrim: only strips, fans and sprites are implemented");
    }
    return;
  }
  // An empty strip has no last vertex to take the depth from.
  if (count == 0) return;

  DeviceState& d = D();
  const TextureIdTarget* target = Registered(tex0);
  // An unregistered TEX0 that reads the frame buffer samples the frame copy. Any other
  // unregistered TEX0 draws nothing.
  const bool frame = target == nullptr && ReadsFrame(tex0);
  if (target == nullptr && !frame) return;
  Texture t;
  if (d.depth_test) {
    if (count > kDepthStripLimit) return;
    t = frame ? FrameCopy() : Resolve(tex0, *target);
  } else {
    // A registered four-vertex untested strip or fan with one colour on all vertices goes through
    // DrawSprite, corners 0 and 2. Frame-copy quads never take this path.
    if (target != nullptr && count == 4) {
      const std::uint32_t colour = vertex(0).colour();
      if (vertex(1).colour() == colour && vertex(2).colour() == colour && vertex(3).colour() == colour) {
        DrawSprite(tex0, vertex(0), vertex(2));
        return;
      }
    }
    t = frame ? FrameCopy() : Resolve(tex0, *target);
    if (count > kFlatTexturedLimit) return;
  }
  // Resolve can still return name 0 when the texture index is out of range.
  if (t.name == 0) return;

  auto& v = d.vertices;
  v.resize(static_cast<std::size_t>(count));
  d.depth.resize(static_cast<std::size_t>(count));
  std::uint32_t last_z = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TexturedVertex tv = ReadTextured(vertex(i));
    v[i] = tv.v;
    d.depth[i] = Depth(tv.z);
    // Depths are filled on both paths, but only the depth-tested draw reads them. The flat draw
    // uses the last vertex's Z as sprite depth.
    last_z = tv.z;
  }
  const std::uint8_t primitive = type == kGsFan ? kPrimFan : kPrimStrip;
  if (d.depth_test) {
    Renderer_DrawGsPrims(t.name, t.width, t.height, primitive, v.data(), d.depth.data(), count);
  } else {
    Renderer_SetSpriteDepth(last_z);
    Renderer_DrawTriangles2D(t.name, t.width, t.height, primitive, v.data(), count);
  }
}

// ---- Frame calls

void BeginFrame(GuestAddr /*env*/) { Renderer_BeginFrame(); }

// Behaves like FillScreen with 0x80000000: bit 31 set and all other bits zero.
void ClearScreen(GuestAddr /*env*/) { Renderer_Clear(0x80000000u); }

void FillScreen(GuestAddr /*env*/, std::uint32_t colour) {
  // For example, 0x80102030 clears, 0x00FFFFFF does nothing, and 0x40000000 fills from (0,0)
  // across the guest picture size.
  if (colour & 0x80000000u) {
    Renderer_Clear(colour);
  } else if (colour >= 0x1000000u) {
    Renderer_FillRect(0, 0, static_cast<float>(Guest_ReadI32(kGuestPictureWidth)),
                      static_cast<float>(Guest_ReadI32(kGuestPictureHeight)), colour);
  }
}

void SetAlphaRef(GuestAddr /*env*/, std::int32_t value) { Renderer_SetAlphaRef(value); }

void EndDraw(GuestAddr /*env*/) {}

// Always reports 0 to the game.
std::int32_t BeforeEndFrame(GuestAddr /*null*/) { return 0; }

}  // namespace built

namespace {

// All 14 members are set, so a table copied from Gs_BuiltCalls has no null entries.
// upload_textures points to the decoder in gs_upload.cpp.
constexpr GsCalls kBuilt{
    .begin_frame = &built::BeginFrame,
    .clear_screen = &built::ClearScreen,
    .fill_screen = &built::FillScreen,
    .set_alpha_ref = &built::SetAlphaRef,
    .end_draw = &built::EndDraw,
    .before_end_frame = &built::BeforeEndFrame,
    .begin_packet = &built::BeginPacket,
    .end_packet = &built::EndPacket,
    .set_blend = &built::SetBlend,
    .draw_prim_list = &built::DrawPrimList,
    .draw_sprite_packet = &built::DrawSpritePacket,
    .draw_textured_prim = &built::DrawTexturedPrim,
    .upload_textures = &built::UploadTextures,
    .fill_rect = &built::FillRect,
};
// Each forwarding call reads this pointer, so a table installed by Gs_SetCalls takes effect at the
// next call.
const GsCalls* g_calls = &kBuilt;

}  // namespace

const GsCalls* Gs_SetCalls(const GsCalls* calls) {
  const GsCalls* before = g_calls;
  // g_calls is never left null, so the forwarding calls need no null check.
  g_calls = calls != nullptr ? calls : &kBuilt;
  return before;
}
const GsCalls& Gs_BuiltCalls() { return kBuilt; }

void Gs_SetBlend(GuestAddr env, std::uint64_t alpha) { g_calls->set_blend(env, alpha); }
void Gs_BeginPacket(GuestAddr env) { g_calls->begin_packet(env); }
void Gs_EndPacket(GuestAddr env) { g_calls->end_packet(env); }
// Not routed through g_calls, so an installed table never sees this call.
std::int32_t Gs_UploadModelTextures(GuestAddr /*argument*/, GuestAddr /*block*/) { return 0; }
void Gs_FillRect(GuestAddr rectangle, std::uint32_t depth, std::uint32_t colour) {
  g_calls->fill_rect(rectangle, depth, colour);
}
std::int32_t Gs_UploadTextures(GuestAddr env, GuestAddr block) { return g_calls->upload_textures(env, block); }
void Gs_DrawPrimList(GuestAddr env, GuestAddr packet, std::int32_t count) {
  g_calls->draw_prim_list(env, packet, count);
}
void Gs_DrawSpritePacket(GuestAddr env, GuestAddr record) { g_calls->draw_sprite_packet(env, record); }
// Forwarded like the Gs_ draws despite its GsDevice_ prefix.
void GsDevice_DrawTexturedPrim(GuestAddr env, GuestAddr packet, std::int32_t count) {
  g_calls->draw_textured_prim(env, packet, count);
}

// Apart from the test reset, Gs_WriteRegister and Gs_SetWideHud are the only writers of these two
// flags.
bool GsDevice_DepthTest() { return D().depth_test; }
bool GsDevice_WideHud() { return D().wide_hud != 0; }

// Assigning a fresh state also frees the vectors' storage and sets copy_frame back to -1. g_calls
// and the upload sets are left untouched.
void GsDevice_ResetForTest() { D() = DeviceState{}; }

}  // namespace hal::gs

// ---- Frame calls of the graphics library (global names, as the game's)

void Gs_BeginFrame(GuestAddr env) { hal::gs::g_calls->begin_frame(env); }
// These global names forward through the same g_calls table as the namespaced calls.
void Gs_ClearScreen(GuestAddr env) { hal::gs::g_calls->clear_screen(env); }
void Gs_FillScreen(GuestAddr env, std::uint32_t colour) { hal::gs::g_calls->fill_screen(env, colour); }
void Gs_SetAlphaRef(GuestAddr env, std::int32_t value) { hal::gs::g_calls->set_alpha_ref(env, value); }
void GsStub_EndDraw(GuestAddr env) { hal::gs::g_calls->end_draw(env); }
std::int32_t GsStub_BeforeEndFrame(GuestAddr null) { return hal::gs::g_calls->before_end_frame(null); }

void GsStub_AfterFill(GuestAddr, std::int32_t) {}
void GsStub_AfterEndFrame(GuestAddr, std::int32_t, std::int32_t, std::int32_t) {}
// Hands back its first argument unchanged; the other console hooks here do nothing.
std::int32_t GsStub_SetMapColor(std::int32_t r, std::int32_t, std::int32_t) { return r; }
void GsStub_SetMapValue(GuestAddr, std::uint32_t) {}
void GsStub_MapSetupA(GuestAddr, std::uint32_t) {}
void GsStub_MapSetupB(float, float, float, float) {}
void GsStub_ApplyMap(GuestAddr) {}
void GsStub_Reconfigure(GuestAddr, std::int32_t, std::uint32_t, std::int32_t, std::int32_t) {}
