#pragma once
// The graphics-synthesizer device: the game's 2D drawing code hands it packets
// of synthesizer register values (PRIM, RGBAQ, UV, XYZ2, TEX0), a blend
// register and a depth-test register; it turns them into renderer draws in
// picture pixels, resolving the texture ids of sprite sets and uploads, and
// standing a copy of the frame in for textures that point at the frame
// buffer. It also gives the game its screen-anchored coordinates.
//
// Every call that takes the guest display context (`env`) first ignores it.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace hal::gs {

// Guest words the device reads.
// The screen's width and height (640, 448) are the picture size words of
// guest/host_services.h.
inline constexpr GuestAddr kGsAnchorXWord = 0x2EE4D0;       // i32 default horizontal anchor
inline constexpr GuestAddr kGsAnchorYWord = 0x2EE4D4;       // i32 default vertical anchor

// The TEST_1 register number (the only one Gs_WriteRegister acts on).
inline constexpr std::uint32_t kGsRegisterTest1 = 71;

// Packets as the game's 2D code builds them: 64-bit register values in a
// fixed order, no register addresses. Coordinates are in 1/16 pixel around
// 2048, UV in 1/16 texel, Z larger nearer.
// A vertex of an untextured list: RGBAQ, XYZ2.
struct GsFlatVertex : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 16;
  GuestField<std::uint64_t> rgbaq() const { return At<std::uint64_t>(0); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(0); }  // RGBAQ's low word
  GuestField<std::uint16_t> x() const { return At<std::uint16_t>(8); }
  GuestField<std::uint16_t> y() const { return At<std::uint16_t>(10); }
  GuestField<std::uint32_t> z() const { return At<std::uint32_t>(12); }
};
// An untextured primitive list: PRIM, then the vertices.
struct GsFlatList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kHeader = 8;
  GuestField<std::uint64_t> prim() const { return At<std::uint64_t>(0); }
  GsFlatVertex vertex(std::uint32_t i) const { return RecordAt<GsFlatVertex>(kHeader + GsFlatVertex::kSize * i); }
};
// A vertex of a textured list: UV, RGBAQ, XYZ2.
struct GsTexturedVertex : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 24;
  GuestField<std::int16_t> u() const { return At<std::int16_t>(0); }
  GuestField<std::int16_t> v() const { return At<std::int16_t>(2); }
  GuestField<std::uint64_t> rgbaq() const { return At<std::uint64_t>(8); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(8); }  // RGBAQ's low word
  GuestField<std::uint16_t> x() const { return At<std::uint16_t>(16); }
  GuestField<std::uint16_t> y() const { return At<std::uint16_t>(18); }
  GuestField<std::uint32_t> z() const { return At<std::uint32_t>(20); }
};
// A textured primitive list: TEX0, PRIM, then the vertices. A sprite record
// (64 bytes) is exactly such a list of two vertices.
struct GsTexturedList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kHeader = 16;
  static constexpr std::uint32_t kSpriteRecordSize = 64;
  GuestField<std::uint64_t> tex0() const { return At<std::uint64_t>(0); }
  GuestField<std::uint64_t> prim() const { return At<std::uint64_t>(8); }
  GsTexturedVertex vertex(std::uint32_t i) const {
    return RecordAt<GsTexturedVertex>(kHeader + GsTexturedVertex::kSize * i);
  }
};
// The rectangle of Gs_FillRect, in 1/16 pixel; only the low 16 bits of x and
// y count.
struct GsFillRect : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 16;
  GuestField<std::uint16_t> x() const { return At<std::uint16_t>(0); }
  GuestField<std::uint16_t> y() const { return At<std::uint16_t>(4); }
  GuestField<std::int32_t> width() const { return At<std::int32_t>(8); }
  GuestField<std::int32_t> height() const { return At<std::int32_t>(12); }
};

// Blend: the alpha register's low byte picks normal (0x44), additive (0x48)
// or subtractive (0x42); anything else is reported and blends normally.
void Gs_SetBlend(GuestAddr env, std::uint64_t alpha);
// TEST_1 turns the depth test on exactly when it asks for "greater or equal".
void Gs_WriteRegister(GuestAddr env, std::uint32_t reg, std::uint64_t value);
// Wide HUD follows the video settings while flag is non-zero; returns it.
std::uint8_t Gs_SetWideHud(std::int32_t flag);

// Synthesizer coordinate (1/16 pixel) of offset x from the left edge (anchor
// -1), the centre (0) or the right edge (1); edge anchors follow the sides of
// a wide picture while the wide HUD is on.
std::int32_t Gs_ScreenX(std::int32_t x, std::int32_t anchor);
std::int32_t Gs_ScreenY(std::int32_t y, std::int32_t anchor);
// The same with the anchors of the guest words above.
std::int32_t Gs_ScreenXDefault(std::int32_t x);
std::int32_t Gs_ScreenYDefault(std::int32_t y);

void Gs_BeginPacket(GuestAddr env);
void Gs_EndPacket(GuestAddr env);
// Model textures are made when first drawn: nothing to do.
std::int32_t Gs_UploadModelTextures(GuestAddr argument, GuestAddr block);

// Rectangle: four i32 {x, y, w, h} in 1/16 pixel (x and y taken as u16).
void Gs_FillRect(GuestAddr rectangle, std::uint32_t depth, std::uint32_t colour);

// Decodes a run of 48-byte texture records whose pixel and CLUT words are
// guest pointers, and writes texture ids into them. 0, or -1 on failure.
std::int32_t Gs_UploadTextures(GuestAddr env, GuestAddr block);

// Untextured list: PRIM, then per vertex RGBAQ and XYZ2.
void Gs_DrawPrimList(GuestAddr env, GuestAddr packet, std::int32_t count);
// One 64-byte sprite record: TEX0, PRIM, UV0, RGBAQ0, XYZ2 0, UV1, RGBAQ1, XYZ2 1.
void Gs_DrawSpritePacket(GuestAddr env, GuestAddr record);
// Textured list: TEX0, PRIM, then per vertex UV, RGBAQ and XYZ2.
void GsDevice_DrawTexturedPrim(GuestAddr env, GuestAddr packet, std::int32_t count);

// Device state, for the render effects and tests.
bool GsDevice_DepthTest();
bool GsDevice_WideHud();
// For tests and fuzzing, which upload over and over in one process: frees
// every upload set, giving back its ids and host textures.
void GsDevice_ForgetUploads();
// The device's switches and frame-copy cache as at start (tests).
void GsDevice_ResetForTest();

// Where the game's drawing and frame calls go (the ones above and the frame
// calls below, but not the coordinate conversions): the device, or a test's
// recorder. Gs_SetCalls(nullptr) puts the device back; it returns the table
// that was in place, so that an install can be undone in turn.
struct GsCalls {
  void (*begin_frame)(GuestAddr env);
  void (*clear_screen)(GuestAddr env);
  void (*fill_screen)(GuestAddr env, std::uint32_t colour);
  void (*set_alpha_ref)(GuestAddr env, std::int32_t value);
  void (*end_draw)(GuestAddr env);
  std::int32_t (*before_end_frame)(GuestAddr null);
  void (*begin_packet)(GuestAddr env);
  void (*end_packet)(GuestAddr env);
  void (*set_blend)(GuestAddr env, std::uint64_t alpha);
  void (*draw_prim_list)(GuestAddr env, GuestAddr packet, std::int32_t count);
  void (*draw_sprite_packet)(GuestAddr env, GuestAddr record);
  void (*draw_textured_prim)(GuestAddr env, GuestAddr packet, std::int32_t count);
  std::int32_t (*upload_textures)(GuestAddr env, GuestAddr block);
  void (*fill_rect)(GuestAddr rectangle, std::uint32_t depth, std::uint32_t colour);
};
const GsCalls* Gs_SetCalls(const GsCalls* calls);
// The device's own calls (for a recorder that passes calls on).
const GsCalls& Gs_BuiltCalls();

}  // namespace hal::gs

// ---- Frame calls of the graphics library (the game's names; the display env
// comes first and is not read)

void Gs_BeginFrame(GuestAddr env);
void Gs_ClearScreen(GuestAddr env);
// Bit 31 set: clear to the colour; alpha byte 0: nothing; otherwise fill the
// whole picture with it.
void Gs_FillScreen(GuestAddr env, std::uint32_t colour);
void Gs_SetAlphaRef(GuestAddr env, std::int32_t value);

// Synchronisation and display set-up of the console: nothing to do here.
void GsStub_EndDraw(GuestAddr env);
void GsStub_AfterFill(GuestAddr env, std::int32_t value);
std::int32_t GsStub_BeforeEndFrame(GuestAddr null);
void GsStub_AfterEndFrame(GuestAddr env, std::int32_t a, std::int32_t b, std::int32_t c);
std::int32_t GsStub_SetMapColor(std::int32_t r, std::int32_t g, std::int32_t b);
void GsStub_SetMapValue(GuestAddr env, std::uint32_t word);
void GsStub_MapSetupA(GuestAddr env, std::uint32_t word);
void GsStub_MapSetupB(float a, float b, float c, float d);
void GsStub_ApplyMap(GuestAddr env);
void GsStub_Reconfigure(GuestAddr env, std::int32_t one, std::uint32_t word, std::int32_t flag, std::int32_t zero);
