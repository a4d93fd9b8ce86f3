// The game font and a sprite layout into the headless recording: 2,000
// glyphs and a 300-element layout a frame, against handing the very packets
// they make straight to the graphics device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/ui/font.h"
#include "game/ui/sprite_group.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "support/texture_builders.h"
#include "support/ui_builders.h"

namespace {

using namespace qmr::test;

// One fixed display address, stored in kGuestDisplayWord and passed to the font and to the direct
// Gs calls, so both benchmarks draw to the same display.
constexpr GuestAddr kDisplay = 0x1000;

// Copies host bytes into the guest heap and returns their guest address; nothing here frees them.
GuestAddr PutBytes(const std::vector<std::uint8_t>& b) {
  void* p = Guest_Alloc(static_cast<std::uint32_t>(b.size()));
  std::memcpy(p, b.data(), b.size());
  return Guest_Addr(p);
}

// One 64 × 64 (log2 6) 8-bit 0x13 texture with a 256-entry palette, used both for the font pages
// and for the sprite set.
std::vector<std::uint8_t> OneTexture() {
  TextureBlockBuilder b;
  TexRecordSpec s;
  s.format = 0x13;
  s.log2_width = 6;
  s.log2_height = 6;
  b.Add(s, PatternTexels(64, 64, 8), PatternPalette(256));
  auto block = b.Build();
  block[40] = 1;  // a run of one record
  return block;
}

struct Scene {
  GuestAddr font = 0, text = 0, group = 0;
};

const Scene& Setup() {
  // Built once per process and shared by both benchmarks: the headless renderer is started and a
  // frame begun before anything is loaded.
  static Scene s = [] {
    Scene sc;
    Guest_MapMemory();
    Guest_StartHeap();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    Guest_WriteU32(kGuestDisplayWord, kDisplay);
    sc.font = Font_Init(Guest_Addr(Guest_Alloc(kFontSize)), kDisplay);
    const auto pages = OneTexture();
    Font_LoadPagesSized(sc.font, PutBytes(pages), static_cast<std::uint32_t>(pages.size()));
    std::vector<GlyphSpec> glyphs;
    for (char16_t c = 'A'; c <= 'Z'; ++c) {
      // 26 glyphs A to Z, each 10 × 12, with u = 2 × (c - 'A'): A at 0, Z at 50.
      glyphs.push_back({.code = c, .u = static_cast<std::uint16_t>(2 * (c - 'A')), .width = 10, .height = 12});
    }
    const auto glyph_bytes = BuildFontGlyphs(glyphs);
    Font_LoadGlyphsSized(sc.font, PutBytes(glyph_bytes), static_cast<std::uint32_t>(glyph_bytes.size()));
    std::u16string text;
    // 20 lines of 100 letters and a newline, 2020 units in all; line L starts at letter L % 26.
    for (int line = 0; line < 20; ++line) {
      for (int i = 0; i < 100; ++i) text.push_back(static_cast<char16_t>('A' + (line + i) % 26));
      text.push_back(u'\n');
    }
    // One unit more than the text, left zero, so the string ends with a 0 unit.
    std::vector<std::uint8_t> units(2 * (text.size() + 1), 0);
    std::memcpy(units.data(), text.data(), 2 * text.size());
    sc.text = PutBytes(units);

    std::vector<LayoutElement> elements;
    for (int i = 0; i < 300; ++i) {
      // Every third element (i % 3 == 2) takes kind 3; the rest take 2 for i in 0..49, 0x12 for
      // 50..99, and so on alternately; element i spans (-300 + 2i, 200 - i) to (-280 + 2i, 180 -
      // i).
      LayoutElement e = LayoutRect(i % 3 == 2 ? 3 : static_cast<std::uint8_t>(2 | (i / 50 % 2) << 4), i, i % 7,
                                   -300 + 2 * i, 200 - i, -280 + 2 * i, 180 - i);
      e.vertices[3].u = 160;
      e.vertices[3].v = 160;
      elements.push_back(e);
    }
    const auto layout = BuildLayout(elements, {{.length = 4, .keys = {{0, 0, 0}}}});
    sc.group = SpriteGroup_Init(Guest_Addr(Guest_Alloc(sprite_group::kSize)));
    SpriteGroup_ParseLayout(sc.group, PutBytes(layout), static_cast<std::uint32_t>(layout.size()), "bench");
    // The sprite set is one 16 × 16 entry on the same texture; the group is then flagged as
    // loaded.
    Guest_WriteU32(sc.group + sprite_group::kSprites, LoadSpriteSet(BuildBpm({{0, 0, 16, 16, 0, 0}}, OneTexture())));
    Guest_WriteU32(sc.group + sprite_group::kLoaded, 1);
    return sc;
  }();
  return s;
}

void DrawFrame(const Scene& s) {
  hal::gs::Renderer_BeginFrame();
  Font_DrawText(s.font, s.text, 2000, 2000, 0x100, 1.0f, 0.0f);
  SpriteGroup_Draw(s.group);
}

// What reached the device, kept to be handed over again.
struct Packet {
  // Set by the matching hook in Capture; count is used only by kind 1 and alpha only by kind 2.
  int kind;  // 0 sprite record, 1 prim list, 2 blend
  std::vector<std::uint8_t> bytes;
  std::int32_t count;
  std::uint64_t alpha;
};
// The hooks capture nothing, so they reach the packet list through this pointer, which Capture
// sets before drawing.
std::vector<Packet>* g_packets = nullptr;

std::vector<Packet> Capture(const Scene& s) {
  std::vector<Packet> packets;
  g_packets = &packets;
  hal::gs::GsCalls c = hal::gs::Gs_BuiltCalls();
  // A sprite packet is copied as 64 bytes from r.
  c.draw_sprite_packet = [](GuestAddr, GuestAddr r) {
    g_packets->push_back({0, std::vector<std::uint8_t>(static_cast<std::uint8_t*>(Guest_Ptr(r)),
                                                       static_cast<std::uint8_t*>(Guest_Ptr(r)) + 64), 0, 0});
  };
  c.draw_prim_list = [](GuestAddr, GuestAddr p, std::int32_t n) {
    const auto* b = static_cast<std::uint8_t*>(Guest_Ptr(p));
    // A prim list is 8 + 16 × n bytes, for example 56 bytes for n = 3.
    g_packets->push_back({1, std::vector<std::uint8_t>(b, b + 8 + 16 * n), n, 0});
  };
  c.set_blend = [](GuestAddr, std::uint64_t a) { g_packets->push_back({2, {}, 0, a}); };
  // Gs_SetCalls returns the table in use; it is put back after one frame, so later frames use the
  // normal calls.
  const hal::gs::GsCalls* before = hal::gs::Gs_SetCalls(&c);
  DrawFrame(s);
  hal::gs::Gs_SetCalls(before);
  return packets;
}

void BM_UiFontAndLayout(benchmark::State& state) {
  const Scene& s = Setup();
  for (auto _ : state) {
    DrawFrame(s);
    benchmark::DoNotOptimize(hal::gs::Renderer_State().current.records.data());
  }
  state.counters["records"] = static_cast<double>(hal::gs::Renderer_State().current.records.size());
}
BENCHMARK(BM_UiFontAndLayout)->Unit(benchmark::kMicrosecond);

// Replays one captured frame straight into the Gs calls: no font or layout work is timed, so the
// difference from BM_UiFontAndLayout is the cost of that code.
void BM_UiSamePacketsToTheDevice(benchmark::State& state) {
  const Scene& s = Setup();
  const std::vector<Packet> packets = Capture(s);
  const GuestAddr at = kGuestScratchStart;
  for (auto _ : state) {
    hal::gs::Renderer_BeginFrame();
    for (const Packet& p : packets) {
      if (p.kind == 2) {
        hal::gs::Gs_SetBlend(kDisplay, p.alpha);
        continue;
      }
      // One scratch address serves every packet, because each is copied there just before its draw
      // call.
      std::memcpy(Guest_Ptr(at), p.bytes.data(), p.bytes.size());
      if (p.kind == 0) {
        hal::gs::Gs_DrawSpritePacket(kDisplay, at);
      } else {
        hal::gs::Gs_DrawPrimList(kDisplay, at, p.count);
      }
    }
    benchmark::DoNotOptimize(hal::gs::Renderer_State().current.records.data());
  }
  // Counts the records of the last replayed frame, for comparison with the records counter of
  // BM_UiFontAndLayout.
  state.counters["records"] = static_cast<double>(hal::gs::Renderer_State().current.records.size());
}
BENCHMARK(BM_UiSamePacketsToTheDevice)->Unit(benchmark::kMicrosecond);

}  // namespace
