/*
 * Runs the options screen as a scene object that lives in guest memory. Ctor lays out the menu and
 * panel inside the screen and clears the tail fields. Load requests the sprite group, the sprite
 * set and the layout file. Update then steps kState from 1 to 4, waiting one call per part, and
 * from state 4 on sends pad 0's presses to the page in kPage. Draw does nothing until state 4.
 * Delete keeps any open position edit, then frees every block the screen holds. All state lives in
 * the screen's own fields, so these calls share nothing else.
 */
#include "game/flow/options_screen.h"

#include <cstring>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/flow/display.h"
#include "game/flow/options.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/options_menu.h"
#include "game/ui/sprite_group.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "tools/enhancements.h"

using namespace options_screen;

namespace {

// Pad bit masks compared against Pad_GetPressed; kStartOrTriangle holds two bits, and either one
// leaves the picture page.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint16_t kCross = 0x40, kSquare = 0x80, kR1 = 0x8, kStartOrTriangle = 0x810;
// Primitive word written at the head of the position grid's packet.
constexpr std::uint32_t kGridPrim = 201;
// The picture's quads: a Gouraud-shaded strip of four corners.
constexpr std::uint32_t kQuadPrim = 0xC;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
GameOptions Options() { return GameOptions{U32(kGuestOptionsWord)}; }
GuestAddr Font() { return U32(kGuestFontWord); }
GuestAddr Display() { return U32(kGuestDisplayWord); }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
GuestAddr Menu(GuestAddr screen) { return screen + kMenu; }
GuestAddr Panel(GuestAddr screen) { return screen + kPanel; }

// Frees the block named by the field and zeroes the field in every case, so a second call on the
// same field finds 0 and does nothing.
void FreeBlock(GuestAddr screen, GuestAddr field) {
  if (const GuestAddr block = U32(screen + field)) Host_Free(Guest_Ptr(block));
  Guest_WriteU32(screen + field, 0);
}

// A null text, for example a message id the table lacks, draws nothing.
void DrawText(GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t colour, std::uint32_t depth) {
  if (text == 0) return;
  const GuestAddr font = Font();
  Font_SetColor(font, colour);
  Font_DrawTextUnscaled(font, text, x, y, depth);
}

// The hint line under the menu: message 20, then the kind's own text.
void DrawHint(GuestAddr screen, std::int32_t kind) {
  // The layout file may put the hint anywhere.
  const std::int32_t x = ui::ScreenMoved(hal::gs::Gs_ScreenX(0, -1), I32(screen + kHint));
  // The y offset is the second word of kHint, which follows x.
  const std::int32_t y = ui::ScreenMoved(hal::gs::Gs_ScreenY(0, -1), I32(screen + kHint + 4));
  const GuestAddr font = Font();
  std::int32_t width = 0;
  if (const GuestAddr lead = Message(20)) {
    Font_SetColor(font, 0x80FFFFFFu);
    Font_DrawText(font, lead, x, y, kMenuDepth, 1.0f, 0.0f);
    // The lead text is measured so the rest can start right where it ends; width stays 0 if no
    // metrics come back.
    Font_MeasureText(font, lead, 1.0f);
    if (const GuestAddr metrics = Font_GetMetrics(font)) width = FontMetrics{metrics}.width();
  }
  // Kind 1 picks message 17; any other kind picks 132, and Draw only calls this for kinds 1 and 2.
  if (const GuestAddr rest = Message(kind == 1 ? 17 : 132)) {
    Font_SetColor(font, 0x7F141414u);
    // The sum is formed in 64 bits before it is narrowed back to a screen position.
    Font_DrawText(font, rest, static_cast<std::int32_t>(std::int64_t{x} + width), y, kMenuDepth, 1.0f, 0.0f);
  }
}

// Each vertex takes 16 bytes: colour at +0, the word q at +4, x and y as 16-bit values at +8 and
// +10, z at +12.
void WriteVertex(GuestAddr v, std::uint32_t colour, std::uint32_t q, std::int32_t x, std::int32_t y, std::int32_t z) {
  Guest_WriteU32(v, colour);
  Guest_WriteU32(v + 4, q);
  Guest_WriteU16(v + 8, static_cast<std::uint16_t>(x));
  Guest_WriteU16(v + 10, static_cast<std::uint16_t>(y));
  SetI32(v + 12, z);
}

// A quad from (x0, y0) to (x1, y1) pixels from the top-left: corners top-left,
// top-right, bottom-left, bottom-right; left and right colours.
void Quad(GuestAddr at, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t left,
          std::uint32_t right) {
  // The primitive word comes first and four 16-byte vertices follow at +8, so one quad fills 8 +
  // 64 = 72 bytes, which is kQuadSize.
  Guest_WriteU64(at, kQuadPrim);
  // Pixel coordinates are scaled by 16 before conversion, as the other screen positions in this
  // file are.
  const std::int32_t xs[2] = {hal::gs::Gs_ScreenX(16 * x0, -1), hal::gs::Gs_ScreenX(16 * x1, -1)};
  const std::int32_t ys[2] = {hal::gs::Gs_ScreenY(16 * y0, -1), hal::gs::Gs_ScreenY(16 * y1, -1)};
  for (GuestAddr k = 0; k < 4; ++k) {
    const GuestAddr v = at + 8 + 16 * k;
    // Bit 0 of k picks the column and the colour (odd k is right), bit 1 picks the row: k 0, 1, 2,
    // 3 give top-left, top-right, bottom-left, bottom-right. Every vertex gets z 268.
    WriteVertex(v, (k & 1) != 0 ? right : left, 0xFFFF, xs[k & 1], ys[k >> 1], 268);
  }
}

// Does nothing while a record is open. The base is the current display offset minus the saved
// offsets, so base plus the edited offset rebuilds the position: offset 100 and saved dx 8 give
// base 92, and dx edited to 12 puts the display at 104.
void OpenPosition(GuestAddr screen) {
  if (U32(screen + kPosition) != 0) return;
  const GameOptions options = Options();
  const GuestAddr record = Guest_Addr(Host_Malloc(kPositionSize));
  // Without a record or an options record no edit opens; AdjustPosition then sees 0 and sends the
  // page back to the menu.
  if (record == 0 || !options) {
    if (record != 0) Host_Free(Guest_Ptr(record));
    return;
  }
  const std::int32_t dx = options.screen_x(), dy = options.screen_y();
  SetI32(record + kDx, dx);
  SetI32(record + kDy, dy);
  SetI32(record + kBaseX, Display_GetOffsetX() - dx);
  SetI32(record + kBaseY, Display_GetOffsetY() - dy);
  Guest_WriteU32(screen + kPosition, record);
}

// Writes the offsets being edited to the options record and ends the page.
void CommitPosition(GuestAddr screen) {
  // With no edit open nothing is written, which makes the call in Delete harmless.
  const GuestAddr record = U32(screen + kPosition);
  if (record == 0) return;
  if (const GameOptions options = Options()) {
    options.screen_x() = I32(record + kDx);
    options.screen_y() = I32(record + kDy);
  }
  // FreeBlock zeroes kPosition, so a later commit finds nothing to write.
  FreeBlock(screen, kPosition);
}

// One frame of the position page: Cross commits and returns to the menu, the direction buttons
// nudge the offsets, and the result is applied to the display at once.
void AdjustPosition(GuestAddr screen, std::uint16_t pressed) {
  const GuestAddr record = U32(screen + kPosition);
  if (record == 0) {
    SetI32(screen + kPage, 0);
    return;
  }
  if ((pressed & kCross) != 0) {
    CommitPosition(screen);
    SetI32(screen + kPage, 0);
    return;
  }
  std::int32_t dx = I32(record + kDx), dy = I32(record + kDy);
  // From 0, dy moves by 1 and stops at -20 and 20; dx moves by 4 and stops at -80 and 80, because
  // 76 passes the check and 80 does not.
  if ((pressed & kUp) != 0 && dy >= -19) --dy;
  if ((pressed & kDown) != 0 && dy <= 19) ++dy;
  if ((pressed & kRight) != 0 && dx <= 79) dx += 4;
  if ((pressed & kLeft) != 0 && dx >= -79) dx -= 4;
  // Square is tested after the directions, so a reset wins over a nudge pressed in the same frame.
  if ((pressed & kSquare) != 0) dx = dy = 0;
  SetI32(record + kDx, dx);
  SetI32(record + kDy, dy);
  // The new offset is applied every frame, so the player sees each nudge before committing it.
  Display_SetOffset(I32(record + kBaseX) + dx, I32(record + kBaseY) + dy);
}

// R1 opens the enhancements page before the menu sees the press; the menu page itself returns 0
// only through answer 1.
std::int32_t RunMenu(GuestAddr screen, std::uint16_t pressed) {
  if ((pressed & kR1) != 0) {
    Enhancements_Open();
    SetI32(screen + kPage, 3);
    return 1;
  }
  return OptionsScreen_TakeMenuAnswer(screen, OptionsMenu_Update(Menu(screen)));
}

}  // namespace

std::int32_t OptionsScreen_TakeMenuAnswer(GuestAddr screen, std::int32_t answer) {
  switch (answer) {
    case 1:
      OptionsPanel_Store(Panel(screen));
      return 0;
    case 2:
      SetI32(screen + kPage, 1);
      OpenPosition(screen);
      break;
    case 3:
      SetI32(screen + kPage, 2);
      // The test picture is built on the first visit only and kept until Delete.
      if (U32(screen + kPicture) == 0) {
        const GuestAddr picture = Guest_Addr(Host_Malloc(kPictureSize));
        // A failed allocation stores 0, so the next visit tries again, and Draw shows only the
        // page's text meanwhile.
        if (picture != 0) OptionsScreen_BuildTestPicture(picture);
        Guest_WriteU32(screen + kPicture, picture);
      }
      break;
    case 4:
      OptionsPanel_RestoreDefaults(Panel(screen));
      Display_ApplyUserOffset(0);
      break;
    case 5: OptionsPanel_RestoreSound(Panel(screen)); break;
    default: break;
  }
  return 1;
}

void OptionsScreen_BuildTestPicture(GuestAddr picture) {
  std::uint32_t colours[8];
  // The eight bar colours are copied from the guest table once, before any quad is written.
  for (GuestAddr k = 0; k < 8; ++k) colours[k] = U32(kBarColours + 4 * k);
  for (std::int32_t k = 0; k < 8; ++k) {
    // Bar k spans 75 pixels from x = 20 + 75k, so bar 0 covers 20 to 95 and bar 7 covers 545 to
    // 620, all from row 0 to row 360.
    Quad(picture + kQuadSize * static_cast<GuestAddr>(k), 20 + 75 * k, 0, 95 + 75 * k, 360, colours[k], colours[k]);
  }
  // Below the bars, grey blocks fill the 20-pixel margins at each side, and a band between them
  // shades from the first bar's colour to the last.
  Quad(picture + kQuadSize * 8, 0, 360, 20, 448, 0x80808080u, 0x80808080u);
  Quad(picture + kQuadSize * 9, 620, 360, 640, 448, 0x80808080u, 0x80808080u);
  Quad(picture + kQuadSize * 10, 20, 360, 620, 448, colours[0], colours[7]);
}

// kPanelPtr points at the panel inside the screen itself. The memset clears everything from kGroup
// to the end, so the page starts at 0 (menu), the state at 0, and the hint at (0, 0). The menu is
// linked to the panel only after both are built.
GuestAddr OptionsScreen_Ctor(GuestAddr screen) {
  Guest_WriteU32(screen + kPanelPtr, Panel(screen));
  OptionsMenu_Ctor(Menu(screen), screen);
  OptionsPanel_Ctor(Panel(screen));
  Guest_WriteU32(screen + kSprites, 0);
  Guest_WriteU32(screen + kLayout, 0);
  std::memset(Guest_Ptr(screen + kGroup), 0, kSize - kGroup);
  OptionsMenu_LinkPanel(Menu(screen));
  return screen;
}

// Any group, set or layout file left from an earlier Load is freed before its replacement is made,
// and kState goes back to 1.
std::int32_t OptionsScreen_Load(GuestAddr screen) {
  SetI32(screen + kState, 1);
  if (const GuestAddr old = U32(screen + kGroup)) SpriteGroup_Free(old, 1);
  GuestAddr group = Guest_Addr(Host_Malloc(48));
  if (group != 0) {
    SpriteGroup_Init(group);
    SpriteGroup_Reset(group);
    // The group's first word is set to kGroupLayout once the group is initialised.
    Guest_WriteU32(group, kGroupLayout);
  }
  // A failed allocation stores 0, and Update then returns 0 on its first call.
  Guest_WriteU32(screen + kGroup, group);

  if (const GuestAddr old = U32(screen + kSprites)) hal::gs::SpriteSet_Free(old, 1);
  GuestAddr set = Guest_Addr(Host_Malloc(hal::gs::kSpriteSetHandleSize));
  if (set != 0) {
    hal::gs::SpriteSet_Init(set);
    // A set that cannot be requested would never be ready: without it the
    // screen is left at its first update.
    if (!hal::gs::SpriteSet_LoadAsset(set, kSpriteAsset)) {
      hal::gs::SpriteSet_Free(set, 1);
      set = 0;
    }
  }
  Guest_WriteU32(screen + kSprites, set);

  // A layout file that cannot be requested is stored as 0; Update's state 3 then carries on
  // without it.
  if (const GuestAddr old = U32(screen + kLayout)) ParamFile_Dtor(Guest_Ptr(old), 1);
  GuestAddr file = Guest_Addr(Host_Malloc(kParamFileSize));
  if (file != 0) {
    ParamFile_Ctor(Guest_Ptr(file));
    if (!ParamFile_LoadAsset(Guest_Ptr(file), kLayoutAsset)) {
      ParamFile_Dtor(Guest_Ptr(file), 1);
      file = 0;
    }
  }
  Guest_WriteU32(screen + kLayout, file);
  // Always 1: missing parts show up in Update, not here.
  return 1;
}

void OptionsScreen_Start(GuestAddr screen) { OptionsPanel_Load(Panel(screen)); }

std::int32_t OptionsScreen_Update(GuestAddr screen) {
  const GuestAddr group = U32(screen + kGroup), set = U32(screen + kSprites);
  // A missing group or set ends the screen on every call, whatever the state.
  if (group == 0 || set == 0) return 0;
  switch (I32(screen + kState)) {
    case 1:
      // State 1 waits until the group reports loaded, then gives it the menu depth.
      if (SpriteGroup_Load(group) != 0) {
        SpriteGroup_SetDepth(group, kMenuDepth);
        SetI32(screen + kState, 2);
      }
      return 1;
    case 2:
      if (hal::gs::SpriteSet_IsReady(set)) SetI32(screen + kState, 3);
      return 1;
    case 3: {
      const GuestAddr file = U32(screen + kLayout);
      // Without its layout file the screen goes on at once: hint at (0, 0),
      // items and panel where they are.
      if (file != 0) {
        // While the poll is non-zero the screen keeps waiting in state 3.
        if (ParamFile_Poll(Guest_Ptr(file)) != 0) return 1;
        // More than 7 bytes left means two 4-byte words remain for the hint's x and y; with fewer,
        // kHint keeps the (0, 0) that Ctor cleared.
        if (ParamFile{file}.result_left() > 7) {
          std::uint32_t x = 0, y = 0;
          ParamFile_TakeWord(file, &x);
          ParamFile_TakeWord(file, &y);
          Guest_WriteU32(screen + kHint, x);
          Guest_WriteU32(screen + kHint + 4, y);
        }
        // The hint words are taken from the file before the menu items and the panel positions are
        // loaded.
        OptionsMenu_LoadItems(Menu(screen));
        OptionsPanel_LoadPositions(Panel(screen), file);
      }
      SetI32(screen + kState, 4);
      return 1;
    }
    // State 4 falls through to input handling; any other value only keeps the screen alive.
    case 4: break;
    default: return 1;
  }
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  switch (I32(screen + kPage)) {
    // Only the menu page can return 0 and so end the screen.
    case 0: return RunMenu(screen, pressed);
    case 1: AdjustPosition(screen, pressed); break;
    case 2:
      // The picture page keeps its picture when it returns to the menu.
      if ((pressed & kStartOrTriangle) != 0) SetI32(screen + kPage, 0);
      break;
    case 3:
      // The enhancements page stays until Enhancements_Update returns 0.
      if (Enhancements_Update() == 0) SetI32(screen + kPage, 0);
      break;
    default: break;
  }
  return 1;
}

void OptionsScreen_Draw(GuestAddr screen) {
  const GuestAddr group = U32(screen + kGroup), set = U32(screen + kSprites);
  if (group == 0 || set == 0 || I32(screen + kState) != 4) return;
  const std::int32_t page = I32(screen + kPage);
  // The enhancements page is drawn over the menu, so the menu stays visible behind it.
  if (page == 0 || page == 3) {
    SpriteGroup_Draw(group);
    OptionsMenu_Draw(Menu(screen));
    const std::int32_t kind = OptionsMenu_CursorKind(Menu(screen));
    if (kind == 1 || kind == 2) DrawHint(screen, kind);
    if (page == 3) {
      Enhancements_Draw();
    } else {
      Enhancements_DrawHint();
    }
  } else if (page == 1) {
    OptionsScreen_DrawPositionGrid(Display(), Font());
  } else if (page == 2) {
    const GuestAddr display = Display();
    // The screen is cleared first; the quads go out in one packet, and without a picture only
    // message 23 is drawn.
    Gs_ClearScreen(display);
    if (const GuestAddr picture = U32(screen + kPicture)) {
      hal::gs::Gs_BeginPacket(display);
      // Each quad's primitive list starts at its own 72-byte slot and has four vertices.
      for (GuestAddr k = 0; k < kQuads; ++k) hal::gs::Gs_DrawPrimList(display, picture + kQuadSize * k, 4);
      hal::gs::Gs_EndPacket(display);
    }
    DrawText(Message(23), hal::gs::Gs_ScreenX(0, -1) + 8000, hal::gs::Gs_ScreenY(0, -1) + 6400, 0x7FBCBEC8u, 0xFFFF);
  }
}

void OptionsScreen_DrawPositionGrid(GuestAddr display, GuestAddr font) {
  Gs_FillScreen(display, 0x80808080u);
  // The packet holds an 8-byte primitive word plus 16 bytes per vertex (1160 bytes for 72
  // vertices). It is built, drawn and freed within the same call.
  const GuestAddr packet = Guest_Addr(Host_Malloc(8 + 16 * kGridVertices));
  if (packet != 0) {
    Guest_WriteU64(packet, kGridPrim);
    for (GuestAddr i = 0; i < static_cast<GuestAddr>(kGridVertices); ++i) {
      const GuestAddr e = kGridTable + 16 * i, v = packet + 8 + 16 * i;
      // Each table entry is 16 bytes; x and y are scaled by 16, and y is negated before
      // conversion.
      const std::int32_t x = hal::gs::Gs_ScreenXDefault(16 * I32(e));
      // The game converts y with the horizontal rule as well.
      const std::int32_t y = hal::gs::Gs_ScreenXDefault(-(16 * I32(e + 4)));
      Guest_WriteU32(v, 0x80101010u);
      Guest_WriteF32(v + 4, 1.0f);
      Guest_WriteU16(v + 8, static_cast<std::uint16_t>(x));
      Guest_WriteU16(v + 10, static_cast<std::uint16_t>(y));
      // z comes from the entry's third word; the fourth is not read.
      SetI32(v + 12, I32(e + 8));
    }
    hal::gs::Gs_DrawPrimList(display, packet, kGridVertices);
    Host_Free(Guest_Ptr(packet));
  }
  // The two labels share the top-left origin; messages 356 and 355 sit at the same height, one on
  // each side.
  const std::int32_t x = hal::gs::Gs_ScreenX(0, -1), y = hal::gs::Gs_ScreenY(0, -1);
  if (font == 0) return;
  Font_SetColor(font, 0x7FBCBEC8u);
  if (const GuestAddr left = Message(356)) Font_DrawTextUnscaled(font, left, x + 320, y + 6400, 0xFFFF);
  if (const GuestAddr right = Message(355)) Font_DrawTextUnscaled(font, right, x + 6400, y + 6400, 0xFFFF);
}

void OptionsScreen_Delete(GuestAddr screen, std::int16_t flag) {
  if (screen == 0) return;
  // An adjustment still open is kept, as Cross would have kept it.
  CommitPosition(screen);
  FreeBlock(screen, kPicture);
  if (const GuestAddr group = U32(screen + kGroup)) SpriteGroup_Free(group, 1);
  Guest_WriteU32(screen + kGroup, 0);
  if (const GuestAddr set = U32(screen + kSprites)) hal::gs::SpriteSet_Free(set, 1);
  Guest_WriteU32(screen + kSprites, 0);
  if (const GuestAddr file = U32(screen + kLayout)) ParamFile_Dtor(Guest_Ptr(file), 1);
  Guest_WriteU32(screen + kLayout, 0);
  OptionsPanel_Dtor(Panel(screen));
  // The menu is torn down with flag 0 because its storage is part of the screen.
  OptionsMenu_Dtor(Menu(screen), 0);
  // Only a positive flag frees the screen block itself; otherwise only what it holds is released.
  if (flag > 0) Host_Free(Guest_Ptr(screen));
}
