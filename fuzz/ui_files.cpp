// The interface's own files from the input: the font's page and glyph
// assets, texts drawn with the font, sprite layout files and the layout name
// table. The first byte picks which; the bytes after it are placed flush
// against the end of main memory, so a read past them would fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/ui/font.h"
#include "game/ui/sprite_group.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"

#include "guest_input.h"

namespace {

// A small glyph table: 'A'..'H', one on a marked page, one on a missing page.
void LoadGlyphs(GuestAddr font) {
  std::uint8_t table[2 + 10 * 8] = {8, 0};
  for (int i = 0; i < 8; ++i) {
    std::uint8_t* g = table + 2 + 10 * i;
    g[0] = static_cast<std::uint8_t>('A' + i);
    g[2] = static_cast<std::uint8_t>(8 * i);
    g[6] = i == 6 ? 16 : i == 7 ? 9 : 0;
    g[8] = static_cast<std::uint8_t>(6 + i);
    g[9] = 12;
  }
  const GuestAddr data = Guest_Addr(Guest_Alloc(sizeof table));
  std::memcpy(Guest_Ptr(data), table, sizeof table);
  Font_LoadGlyphsSized(font, data, sizeof table);
}

void Texts(GuestAddr font, GuestAddr text, std::uint8_t flags) {
  Font_MeasureText(font, text, 1.0f);
  Font_DrawText(font, text, 100, 200, 0, 1.5f, 0.0f);
  Font_DrawTextCentered(font, text, 30000, 30000, 0, 0.5f, 1.0f);
  Font_DrawTextCenteredUnscaled(font, text, 30000, 30000, 0);
  const GuestAddr box = Guest_Addr(Guest_Alloc(kTextBoxSize));
  if (box == 0) return;
  Guest_WriteU32(box, text);
  Guest_WriteF32(box + 4, (flags & 0x08) != 0 ? 2.0f : 1.0f);
  Guest_WriteU16(box + 8, 1000);
  Guest_WriteU16(box + 10, 1000);
  Guest_WriteU16(box + 16, static_cast<std::uint16_t>(flags * 16));
  Guest_WriteU16(box + 18, static_cast<std::uint16_t>(flags * 8));
  Guest_WriteU16(box + 24, flags);
  Font_DrawBox(font, box);
}

void Layout(GuestAddr bytes, std::uint32_t size) {
  const GuestAddr g = SpriteGroup_Init(Guest_Addr(Guest_Alloc(sprite_group::kSize)));
  SpriteGroup_ParseLayout(g, bytes, size, "fuzz");
  // A sheet whose request failed: ready without textures.
  const GuestAddr handle = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
  Guest_WriteU32(g + sprite_group::kSprites, handle);
  Guest_WriteU32(g + sprite_group::kLoaded, 1);
  for (int i = 0; i < 3; ++i) SpriteGroup_Draw(g);
  SpriteGroup_Hide(g, 0);
  SpriteGroup_ShowSub(g, 0);
  const GuestAddr out = Guest_Addr(Guest_Alloc(16));
  SpriteGroup_GetCentre(out, g, 1, -1);
  SpriteGroup_MoveSub(g, out, 1);
  SpriteGroup_SetDepth(g, 5);
  SpriteGroup_Draw(g);
  SpriteGroup_Free(g, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(true);
  const auto input = fuzz_input::PlaceAtEnd(data, size, 2);
  if (!input) return 0;
  const GuestAddr bytes = input->at;
  const std::uint32_t length = input->size;

  Guest_StartHeap();
  Guest_WriteU32(kGuestDisplayWord, 0x1000);
  hal::gs::Renderer_BeginFrame();
  const GuestAddr font = Font_Init(Guest_Addr(Guest_Alloc(kFontSize)), 0x1000);
  switch (data[0] % 5) {
    case 0:
      Font_LoadPagesSized(font, bytes, length);
      LoadGlyphs(font);
      Texts(font, Guest_Addr(Guest_Alloc(2)), data[1]);
      break;
    case 1:
      Font_LoadGlyphsSized(font, bytes, length);
      for (std::uint32_t code = 0; code < 128; ++code) Font_DrawGlyph(font, code, 0, 0, 0, 1.0f);
      break;
    case 2:
      LoadGlyphs(font);
      Texts(font, bytes, data[1]);  // often with no terminator before the end
      break;
    case 3:
      Layout(bytes, length);
      break;
    default:
      LayoutTable_Build(bytes, length);
      break;
  }
  hal::gs::GsDevice_ForgetUploads();
  hal::gs::Renderer_DeleteReleasedTextures();
  return 0;
}
