/*
 * Runs the HUD: a manager record holds a guest list of HUD objects plus fixed slots that point at
 * some of them. The text objects it manages have show, update, draw and destructor methods, which
 * are registered as guest functions at the end. Each frame, Hud_Update ticks the timed text and
 * calls every listed object's update virtual. It destroys and unlinks the objects that return 0,
 * clearing any slot that points at them, and then decides which of message, prompt and text is
 * revealed. Hud_Draw draws either the death object alone or every listed object, then the shop. A
 * text animates through a step counter from 5 to 0 within a mode (showing, hidden or flashing),
 * and its frames count is its lifetime, with -1 meaning no end; HudText_Step holds that logic as a
 * pure function.
 */
#include "game/ui/hud.h"

#include <algorithm>
#include <cmath>

#include "game/flow/render_effect.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "game/world/object_classes.h"
#include "game/world/drops.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/spu2/sound.h"

namespace ht = hud_text;

namespace {

constexpr std::int32_t kVolume = 0x3FFF;
// The text layout record: +0 width, +4 height, +12 the flash counter and +16 a float set to 0.7.
constexpr std::uint32_t kLayoutSize = 20;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Reads the object address stored at offset `slot` of the manager; 0 means the slot is empty.
GuestAddr Slot(GuestAddr hud, GuestAddr slot) { return Guest_ReadU32(hud + slot); }

// Goes through the guest vtable, so it works for listed objects of any HUD class. A result of 0
// makes Hud_Update destroy and unlink the object.
std::int32_t Update(GuestAddr object) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(object), hud::kVtable, hud::kSlotUpdate, object);
}
void DrawObject(GuestAddr object, GuestAddr sprites) {
  GuestVirtualCall<void(GuestAddr, GuestAddr)>(Guest_Ptr(object), hud::kVtable, hud::kSlotDraw, object, sprites);
}
void Destroy(GuestAddr object) { Guest_Destroy(Guest_Ptr(object), hud::kVtable, 1); }

// Slots that may hold a listed object, emptied when it goes.
constexpr GuestAddr kObjectSlots[] = {hud::kClosedWith, hud::kMessage, hud::kPrompt, hud::kText,
                                      hud::kGauges,     hud::kTalkPrompt, hud::kDeath, hud::kEnemies,
                                      hud::kKanban,     hud::kMoney,  hud::kNarrow};

// ---- Texts -----------------------------------------------------------------------

GuestAddr TextData(GuestAddr text) { return GString_Data(text + ht::kString); }

// Kinds 2 to 5, the pickup-prompt kinds, play sound effect 0; every other kind plays 1.
void AppearSound(std::int32_t kind) { Sound_PlaySe(kind >= 2 && kind <= 5 ? 0 : 1, 0, kVolume); }

// If the layout cannot be allocated, the object is freed, so a half-built text is never returned.
// A new text starts in showing mode at step 5, the first step of its appearance, with frames -1 so
// that it lasts until it is closed.
GuestAddr NewText(bool notice) {
  const GuestAddr t = Guest_Addr(Guest_Alloc(notice ? ht::kNoticeSize : ht::kSize));
  if (t == 0) return 0;
  const GuestAddr layout = Guest_Addr(Guest_Alloc(kLayoutSize));
  if (layout == 0) {
    Guest_Free(Guest_Ptr(t));
    return 0;
  }
  Guest_WriteF32(layout + 16, 0.7f);
  SetI32(t + hud::kActive, 1);
  Guest_WriteU32(t + hud::kVtable, notice ? ht::kNoticeVtable : ht::kVtable);
  Guest_WriteU32(t + ht::kLayout, layout);
  GString_Init(t + ht::kString);
  Guest_WriteU32(t + ht::kString + 12, kTextItemVtable);
  Guest_WriteU32(t + ht::kDepth, 0xFFFFF0);
  SetI32(t + ht::kFrames, -1);
  SetI32(t + ht::kStep, 5);
  SetI32(t + ht::kMode, ht::kShowing);
  return t;
}

// Shows a text object with {kind, frames, text}.
void ShowText(GuestAddr object, std::int32_t kind, std::int32_t frames, GuestAddr text) {
  // The argument record lives only for the call. HudText_Show reads it during the call and copies
  // the string into the text's own GString.
  const GuestAddr arg = Guest_Addr(Guest_Alloc(12));
  if (arg == 0) return;
  SetI32(arg, kind);
  SetI32(arg + 4, frames);
  Guest_WriteU32(arg + 8, text);
  hud_detail::Show(object, arg);
  Guest_Free(Guest_Ptr(arg));
}

// Closing a slot text: fade out and go, or go at once when already faded.
void CloseText(GuestAddr t) {
  if (t == 0) return;
  // Hidden with step 0 means the fade-out is over, so frames 0 makes the next update drop the
  // text. Otherwise a fresh fade starts: six frames for the five steps, and the seventh update
  // removes the text.
  if (I32(t + ht::kMode) == ht::kHidden && I32(t + ht::kStep) == 0) {
    SetI32(t + ht::kFrames, 0);
    return;
  }
  SetI32(t + ht::kMode, ht::kHidden);
  SetI32(t + ht::kStep, 5);
  SetI32(t + ht::kFrames, 6);
}

void StartFlash(GuestAddr t) {
  // Already flashing: returning here keeps a repeated close from restarting the burst.
  if (I32(t + ht::kMode) == ht::kFlashing) return;
  SetI32(t + ht::kStep, 5);
  SetI32(t + ht::kMode, ht::kFlashing);
}

// An empty slot gets a new listed text; if the list insert fails, the text is destroyed and the
// slot stays empty. A text already in the slot is shown again in place with the new string.
void ShowSlotText(GuestAddr hud, GuestAddr slot, GuestAddr text, std::int32_t kind, std::int32_t frames) {
  GuestAddr t = Slot(hud, slot);
  if (t == 0) {
    t = NewText(false);
    if (t == 0) return;
    if (!hud_detail::Append(hud, t)) {
      Destroy(t);
      return;
    }
    Guest_WriteU32(hud + slot, t);
  }
  ShowText(t, kind, frames, text);
}

// The prompt reset of the pickup prompt.
void ResetPrompt(GuestAddr hud) {
  // Writes 2 at +36 of the closed-with object and empties its slot. The prompt then fades out; it
  // stays listed until its update returns 0.
  if (const GuestAddr closed = Slot(hud, hud::kClosedWith)) {
    SetI32(closed + 36, 2);
    Guest_WriteU32(hud + hud::kClosedWith, 0);
  }
  CloseText(Slot(hud, hud::kPrompt));
  Guest_WriteU32(hud + hud::kPrompt, 0);
}

// Text drawing colours.
std::uint32_t WithAlpha(std::uint32_t rgb, std::int64_t alpha) {
  // Replaces the top byte with the alpha masked to 8 bits. For example, 0x808080 with alpha 128
  // gives 0x80808080.
  return (rgb & 0xFFFFFFu) | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------

namespace hud_detail {

// Inserting at the end keeps update and draw order the same as creation order. On false, the
// caller must destroy the object itself.
bool Append(GuestAddr hud, GuestAddr object) { return GList_Insert(hud + hud::kList, GList_End(hud + hud::kList), object) != 0; }

std::int32_t Show(GuestAddr object, GuestAddr arg) {
  return GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_Ptr(object), hud::kVtable, hud::kSlotShow, object,
                                                              arg);
}

GuestAddr Sprites(GuestAddr hud) {
  const GuestAddr set = Slot(hud, hud::kSprites);
  // Gives 0 until the set has finished loading, so listed objects are drawn only once their
  // sprites are loaded.
  return set != 0 && hal::gs::SpriteSet_IsLoaded(set) ? set : 0;
}

bool Letterbox() {
  const GuestAddr effects = Guest_ReadU32(kGuestEffectManagerWord);
  return effects != 0 && RenderEffect_GetState(effects, 8) != 0;
}

void DrawPlainRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
                   std::uint32_t colour) {
  ui::DrawRect(x0, y0, x1, y1, depth, colour);
}

void DrawCell(GuestAddr sprites, std::int32_t cell, std::uint32_t flags, std::int64_t x, std::int64_t y,
              std::uint32_t depth, std::int64_t width, std::int64_t height, std::uint32_t colour) {
  Sprite_DrawCellAt(sprites, cell, flags, x, y, depth, width, height, colour);
}

GuestAddr Font() { return Guest_ReadU32(kGuestFontWord); }
std::int32_t Fps() { return Guest_ReadI32(kGuestFrameRate); }

}  // namespace hud_detail

// ---- Text methods ---------------------------------------------------------------------

GuestAddr HudText_Dtor(GuestAddr t, std::int32_t flag) {
  if (t == 0) return 0;
  // The object's own class vtable (notice or text) is set before the layout and string are
  // released. The base vtable is set last, before the base destruction.
  Guest_WriteU32(t + hud::kVtable, Guest_ReadU32(t + hud::kVtable) == ht::kNoticeVtable ? ht::kNoticeVtable : ht::kVtable);
  const GuestAddr layout = Guest_ReadU32(t + ht::kLayout);
  if (layout != 0) Guest_Free(Guest_Ptr(layout));
  Guest_WriteU32(t + ht::kLayout, 0);
  GString_Release(t + ht::kString);
  Guest_WriteU32(t + hud::kVtable, hud::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(t), flag));
}

GuestAddr HudNotice_Dtor(GuestAddr notice, std::int32_t flag) { return HudText_Dtor(notice, flag); }

std::int32_t HudText_Show(GuestAddr t, GuestAddr arg) {
  std::int32_t kind = I32(arg);
  // Kind 7 is handled exactly as kind 0.
  if (kind == 7) kind = 0;
  const std::int32_t frames = I32(arg + 4);
  const GuestAddr text = Guest_ReadU32(arg + 8);
  const std::int32_t length = text != 0 ? WStr_Length(text) : 0;
  // A null or empty text empties the string instead of assigning a range.
  if (length > 0) {
    GString_AssignRange(t + ht::kString, text, text + 2 * static_cast<GuestAddr>(length));
  } else {
    GString_SetLength(t + ht::kString, 0);
  }
  SetI32(t + ht::kKind, kind);
  SetI32(t + ht::kFrames, frames);
  const GuestAddr font = hud_detail::Font();
  Font_MeasureText(font, TextData(t), 1.0f);
  const GuestAddr metrics = Font_GetMetrics(font);
  // Width and height of the measured text in 1/16 pixel, at metrics +10 and +12.
  const std::int32_t width = Guest_ReadU16(metrics + 10), height = Guest_ReadU16(metrics + 12);
  // The screen corner is taken with the wide HUD on, and the setting is put back to 0 afterwards.
  hal::gs::Gs_SetWideHud(1);
  const std::int32_t right = hal::gs::Gs_ScreenX(0, 1), bottom = hal::gs::Gs_ScreenY(0, 1);
  hal::gs::Gs_SetWideHud(0);
  // Centres the text so that its right edge sits 544 units in from the right edge. For example, a
  // width of 1600 gives x = right − 1344.
  SetI32(t + ht::kX, right - width / 2 - 544);
  SetI32(t + ht::kY, bottom - height / 2 - 480);
  const GuestAddr layout = Guest_ReadU32(t + ht::kLayout);
  if (layout != 0) {
    SetI32(layout, width);
    SetI32(layout + 4, height);
    Guest_WriteF32(layout + 16, 0.7f);
  }
  SetI32(t + ht::kHalfWidth, width / 2);
  SetI32(t + ht::kHalfHeight, height / 2);
  // Sound plays only at the first step of showing. Showing a text again while it is mid-animation
  // is silent.
  if (I32(t + ht::kStep) == 5 && I32(t + ht::kMode) == ht::kShowing) AppearSound(kind);
  // A kind-1 text under the letterbox is hidden at once with frames 0, so the next update removes
  // it.
  if (kind == 1 && hud_detail::Letterbox()) {
    SetI32(t + ht::kFrames, 0);
    SetI32(t + ht::kStep, 0);
    SetI32(t + ht::kMode, ht::kHidden);
  }
  return 1;
}

// Flashing: a counter at or below 5 jumps to 7, then rises by one per update; the text holds
// through 18, and 19 ends it. An ending text that has already faded gets frames 0; otherwise it
// restarts a six-frame fade. Otherwise the step counts down. When it is 0 and frames is exactly 6,
// the fade-out starts, so a finite text spends its last six frames fading: step 5 and frames 5,
// down to step 0 and frames 0, and then stays is false. Frames -1 is never decremented.
HudFade HudText_Step(HudFade f, std::int32_t kind, bool letterbox) {
  bool ending = false;
  if (f.mode == ht::kFlashing) {
    f.flash = f.flash <= 5 ? 7 : f.flash + 1;
    if (f.flash <= 18) {
      f.stays = true;
      return f;
    }
    ending = true;
  } else if (kind == 1 && f.mode != ht::kHidden && letterbox) {
    ending = true;
  }
  if (ending) {
    if (f.mode == ht::kHidden && f.step == 0) {
      f.frames = 0;
    } else {
      f.frames = 6;
      f.step = 5;
      f.mode = ht::kHidden;
    }
    f.stays = true;
    return f;
  }
  if (f.step > 0) {
    --f.step;
  } else if (f.frames == 6) {
    f.step = 5;
    f.mode = ht::kHidden;
  }
  if (f.frames == 0) {
    f.stays = false;
  } else {
    if (f.frames != -1) --f.frames;
    f.stays = true;
  }
  return f;
}

std::int32_t HudText_Update(GuestAddr t) {
  const GuestAddr layout = Guest_ReadU32(t + ht::kLayout);
  // The flash counter lives in the layout; a text without a layout steps with 0 and does not store
  // the result.
  HudFade f{I32(t + ht::kStep), I32(t + ht::kMode), I32(t + ht::kFrames), layout != 0 ? I32(layout + 12) : 0, true};
  f = HudText_Step(f, I32(t + ht::kKind), hud_detail::Letterbox());
  SetI32(t + ht::kStep, f.step);
  SetI32(t + ht::kMode, f.mode);
  SetI32(t + ht::kFrames, f.frames);
  if (layout != 0) SetI32(layout + 12, f.flash);
  return f.stays ? 1 : 0;
}

// Stacks notices in list order. Hud_Update resets the shared word to 0 each frame, and each notice
// takes the running offset, then adds its height plus 160. For example, with heights 320 and 400
// the offsets are 0 and 480.
std::int32_t HudNotice_Update(GuestAddr n) {
  const std::int32_t offset = I32(hud::kNoticeStackWord);
  SetI32(n + ht::kNoticeOffset, offset);
  const GuestAddr layout = Guest_ReadU32(n + ht::kLayout);
  const std::int32_t height = layout != 0 ? I32(layout + 4) : 0;
  SetI32(hud::kNoticeStackWord, offset + height + 160);
  return HudText_Update(n);
}

void HudText_Draw(GuestAddr t, GuestAddr sprites) {
  const std::int32_t kind = I32(t + ht::kKind), step = I32(t + ht::kStep), mode = I32(t + ht::kMode);
  const std::int64_t hw = I32(t + ht::kHalfWidth), hh = I32(t + ht::kHalfHeight);
  std::int64_t x = I32(t + ht::kX);
  const std::int64_t y = I32(t + ht::kY);
  const bool hidden = mode == ht::kHidden;
  // Kinds 2 to 5 slide in from the right instead of fading. Their offset is 0 at step 0 while
  // showing, and 4·hw + 480 at hidden step 0.
  const bool slides = kind >= 2 && kind <= 5;
  float box_factor = 0.7f;
  std::int64_t text_alpha = 128;
  if (slides) {
    box_factor = kind >= 4 ? 0.5f : 0.7f;
    x += hidden ? (4 * (5 - step) * hw) / 5 - 96 * step + 480 : (4 * step * hw) / 5 + (544 * step) / 5;
  } else {
    // For fading kinds, g runs from 0 (full) to 5 (gone). Showing at step 5, or hidden at step 0,
    // gives a box factor of 0, so nothing is drawn.
    const std::int32_t g = hidden ? 5 - step : step;
    box_factor = 0.7f - 0.7f * static_cast<float>(g) / 5.0f;
    if (box_factor <= 0.0f) return;
    text_alpha = 128 - (128 * g) / 5;
  }
  // Frames 0, no sprite set or a missing cell 44 draws nothing.
  if (I32(t + ht::kFrames) == 0 || sprites == 0 || hal::gs::SpriteSet_GetSprite(sprites, 44) == 0) return;
  const GuestAddr layout = Guest_ReadU32(t + ht::kLayout);
  const std::uint32_t depth = Guest_ReadU32(t + ht::kDepth);
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);

  // The burst around a flashing text.
  const std::int32_t flash = layout != 0 ? I32(layout + 12) : 0;
  // The burst alpha is sin((15·flash − 90)°)·128. It is 0 at flash 6, 128 at 12 and near 0 at 18,
  // so it swells and fades. The blend is changed only for the burst and restored after it.
  if (flash >= 6 && flash <= 18) {
    const std::int64_t a = ui::Trunc(static_cast<float>(std::sin((15.0 * flash - 90.0) * 3.14 / 180.0) * 128.0));
    const std::uint32_t colour = WithAlpha(0x808080, a);
    hal::gs::Gs_SetBlend(display, 0x8000000048ull);
    const std::int64_t x0 = x - hw - 64, x1 = x + hw + 64, y0 = y - hh, y1 = y + hh;
    // Cell 44 goes in the four 256-unit corners around x0..x1, y0..y1. Cell 45 is stretched along
    // the top and bottom, and cell 46 along the sides.
    hud_detail::DrawCell(sprites, 44, 0, x0 - 256, y0 - 256, depth, 256, 256, colour);
    hud_detail::DrawCell(sprites, 44, 0x20, x1, y0 - 256, depth, 256, 256, colour);
    hud_detail::DrawCell(sprites, 44, 0x40, x0 - 256, y1, depth, 256, 256, colour);
    hud_detail::DrawCell(sprites, 44, 0x60, x1, y1, depth, 256, 256, colour);
    hud_detail::DrawCell(sprites, 45, 0, x0, y0 - 256, depth, x1 - x0, 256, colour);
    hud_detail::DrawCell(sprites, 45, 0x40, x0, y1, depth, x1 - x0, 256, colour);
    hud_detail::DrawCell(sprites, 46, 0, x0 - 256, y0, depth, 256, y1 - y0, colour);
    hud_detail::DrawCell(sprites, 46, 0x20, x1, y0, depth, 256, y1 - y0, colour);
    hal::gs::Gs_SetBlend(display, 0x8000000044ull);
  }

  // The box, 176 units wider and 64 higher than the text.
  const float s = kind == 2 || kind == 3 ? 1.0f : box_factor;
  const std::int64_t a = ui::Trunc(128.0f * s);
  const std::int64_t bx0 = x - hw - 88, bx1 = x + hw + 88, by0 = y - hh - 32, by1 = y + hh + 32;
  std::uint32_t box_colour = 0x0D0C0D;
  std::int32_t fill = 48, edge = 43;
  // Kinds 2 to 5 get edge −1, so they draw no side edge cells.
  if (kind == 0) {
    box_colour = 0x7C827C;
    fill = 47;
    edge = 42;
  } else if (kind == 2 || kind == 4) {
    box_colour = 0x21252A;
    fill = 50;
    edge = -1;
  } else if (kind == 3 || kind == 5) {
    box_colour = 0x152D3C;
    fill = 49;
    edge = -1;
  }
  // A plain rectangle 32 units larger on every side lies under the fill cell.
  hud_detail::DrawPlainRect(bx0 - 32, by0 - 32, bx1 + 32, by1 + 32, depth, WithAlpha(box_colour, a));
  const std::uint32_t cell_colour = WithAlpha(0x808080, a);
  hud_detail::DrawCell(sprites, fill, 4, bx0, by0, depth, bx1 - bx0, by1 - by0, cell_colour);
  if (edge >= 0) {
    // The sprite width is in pixels; times 16 gives 1/16-pixel units.
    const std::int64_t ew = 16 * std::int64_t{Sprite_Width(sprites, edge)};
    hud_detail::DrawCell(sprites, edge, 3, bx0 - ew, by0, depth, ew, by1 - by0, cell_colour);
    hud_detail::DrawCell(sprites, edge, 3 | 0x20, bx1, by0, depth, ew, by1 - by0, cell_colour);
  }
  // Kind 1 advances the flash counter on each drawn frame, so the burst can appear without
  // flashing mode.
  if (kind == 1 && layout != 0) SetI32(layout + 12, I32(layout + 12) + 1);

  // The text, its shadow first. A name that cannot be taken is dimmed; its
  // shadow keeps the text alpha.
  const GuestAddr font = hud_detail::Font();
  const GuestAddr text = TextData(t);
  const bool dimmed = kind >= 4 && kind <= 5;
  // The shadow is drawn at +11,+11 in black with the text alpha and second colour 0. The text is
  // drawn at −11,−11. The old colours are restored so that other font users are not affected.
  const std::uint32_t old_colour = Font_SetColor(font, WithAlpha(0, text_alpha));
  const std::uint32_t old_second = Font_SetSecondColor(font, 0);
  Font_DrawText(font, text, static_cast<std::int32_t>(x - hw + 11), static_cast<std::int32_t>(y - hh + 11), depth,
                1.0f, 0.0f);
  Font_SetSecondColor(font, old_second);
  Font_SetColor(font, WithAlpha(kind == 1 ? 0x93B1C7 : 0xACB2BE, dimmed ? 0x40 : text_alpha));
  Font_DrawText(font, text, static_cast<std::int32_t>(x - hw - 11), static_cast<std::int32_t>(y - hh - 11), depth,
                1.0f, 0.0f);
  // A dimmed name gets alpha 0x40, plus a translucent rectangle over the text itself.
  if (dimmed) hud_detail::DrawPlainRect(x - hw - 11, y - hh - 11, x + hw - 11, y + hh - 11, depth, 0x1321252Au);
  Font_SetColor(font, old_colour);
}

void HudNotice_Draw(GuestAddr n, GuestAddr sprites) {
  const std::int32_t y = I32(n + ht::kY);
  // Moves y up by the stack offset for the draw only, then restores it, so the next frame's offset
  // starts from the stored position.
  SetI32(n + ht::kY, y - I32(n + ht::kNoticeOffset));
  HudText_Draw(n, sprites);
  SetI32(n + ht::kY, y);
}

void HudText_Hide(GuestAddr t) {
  if (t == 0) return;
  const std::int32_t mode = I32(t + ht::kMode);
  if (mode == ht::kHidden) return;
  // Reversing an appearance keeps g the same: showing at step 2 becomes hidden at step 3, both
  // with g = 2, so the text does not jump. Flashing restarts the fade at 5.
  SetI32(t + ht::kStep, mode == ht::kShowing ? 5 - I32(t + ht::kStep) : 5);
  SetI32(t + ht::kMode, ht::kHidden);
}

void HudText_Reveal(GuestAddr t) {
  if (t == 0) return;
  const std::int32_t mode = I32(t + ht::kMode);
  if (mode == ht::kShowing) return;
  if (mode == ht::kHidden) {
    // The same mirroring back into showing. Coming from flashing restarts at step 5 and plays the
    // appear sound.
    SetI32(t + ht::kStep, 5 - I32(t + ht::kStep));
  } else {
    SetI32(t + ht::kStep, 5);
    AppearSound(I32(t + ht::kKind));
  }
  SetI32(t + ht::kMode, ht::kShowing);
}

// ---- Manager ------------------------------------------------------------------------

GuestAddr Hud_Init(GuestAddr hud) {
  if (hud == 0) return 0;
  // Zeroing the whole record leaves every slot empty; the list is set up after it.
  std::memset(Guest_Ptr(hud), 0, hud::kSize);
  GList_Init(hud + hud::kList);
  return hud;
}

void Hud_LoadSprites(GuestAddr hud) {
  // A second call does nothing once the sprite slot is set.
  if (hud == 0 || Slot(hud, hud::kSprites) != 0) return;
  const GuestAddr set = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  if (set == 0) return;
  hal::gs::SpriteSet_Init(set);
  hal::gs::SpriteSet_LoadAsset(set, hud::kSpriteAsset);
  Guest_WriteU32(hud + hud::kSprites, set);
}

void Hud_Clear(GuestAddr hud) {
  if (hud == 0) return;
  const GuestAddr list = hud + hud::kList;
  // Erase returns the following node, so the walk continues safely after removing each object.
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0;) {
    Destroy(GList_NodeValue(node));
    node = GList_Erase(list, node);
  }
  // The shop is not listed, so it is destroyed separately. The words from 12 to 68, the object
  // slots, are then cleared.
  if (const GuestAddr shop = Slot(hud, hud::kShop)) Destroy(shop);
  for (GuestAddr off = 12; off <= 68; off += 4) Guest_WriteU32(hud + off, 0);
  SetI32(hud + hud::kTimed, 0);
  if (const GuestAddr set = Slot(hud, hud::kSprites)) hal::gs::SpriteSet_Free(set, 1);
  Guest_WriteU32(hud + hud::kSprites, 0);
}

void Hud_ClearIfAny(GuestAddr hud) {
  if (hud != 0) Hud_Clear(hud);
}

void Hud_Update(GuestAddr hud) {
  if (hud == 0) return;
  // Reset before the list is updated, so the notices restack from 0 each frame.
  SetI32(hud::kNoticeStackWord, 0);
  const std::int32_t timed = I32(hud + hud::kTimed);
  // Timed −1 means untimed and is never decremented. Only a positive count that reaches 0 closes
  // the text.
  if (timed > 0) SetI32(hud + hud::kTimed, timed - 1);
  if (I32(hud + hud::kTimed) == 0 && Slot(hud, hud::kText) != 0) {
    CloseText(Slot(hud, hud::kText));
    Guest_WriteU32(hud + hud::kText, 0);
  }

  const GuestAddr list = hud + hud::kList;
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0;) {
    const GuestAddr object = GList_NodeValue(node);
    if (Update(object) != 0) {
      node = GList_NodeNext(node);
      continue;
    }
    // Slots are cleared before the destroy, so no slot is left pointing at a destroyed object.
    for (GuestAddr slot : kObjectSlots) {
      if (Slot(hud, slot) == object) Guest_WriteU32(hud + slot, 0);
    }
    Destroy(object);
    node = GList_Erase(list, node);
  }

  const GuestAddr message = Slot(hud, hud::kMessage), prompt = Slot(hud, hud::kPrompt), text = Slot(hud, hud::kText);
  bool other = false;
  // Priority: any other active listed object hides all three. Otherwise the message beats prompt
  // and text, the letterbox hides prompt and text, and the prompt beats the text.
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0; node = GList_NodeNext(node)) {
    const GuestAddr object = GList_NodeValue(node);
    if (I32(object + hud::kActive) == 1 && object != message && object != prompt && object != text) other = true;
  }
  if (other) {
    HudText_Hide(message);
    HudText_Hide(prompt);
    HudText_Hide(text);
  } else if (message != 0) {
    HudText_Reveal(message);
    HudText_Hide(prompt);
    HudText_Hide(text);
  } else if (hud_detail::Letterbox()) {
    HudText_Hide(prompt);
    HudText_Hide(text);
  } else if (prompt != 0) {
    HudText_Reveal(prompt);
    HudText_Hide(text);
  } else {
    HudText_Reveal(text);
  }

  if (const GuestAddr shop = Slot(hud, hud::kShop)) {
    if (Update(shop) == 0) {
      Destroy(shop);
      Guest_WriteU32(hud + hud::kShop, 0);
    }
  }
}

void Hud_Draw(GuestAddr hud) {
  if (hud == 0 || Slot(hud, hud::kSprites) == 0) return;
  if (const GuestAddr sprites = hud_detail::Sprites(hud)) {
    auto draw = [&](GuestAddr object) {
      // Only the narrow object is drawn without the wide HUD; the setting goes back to 0 after
      // each object.
      hal::gs::Gs_SetWideHud(object == Slot(hud, hud::kNarrow) ? 0 : 1);
      DrawObject(object, sprites);
      hal::gs::Gs_SetWideHud(0);
    };
    // While a death object exists, no other listed object is drawn.
    if (const GuestAddr death = Slot(hud, hud::kDeath)) {
      draw(death);
    } else {
      const GuestAddr list = hud + hud::kList;
      for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0; node = GList_NodeNext(node)) {
        draw(GList_NodeValue(node));
      }
    }
  }
  // The shop receives the raw set address even if it has not finished loading.
  if (const GuestAddr shop = Slot(hud, hud::kShop)) DrawObject(shop, Slot(hud, hud::kSprites));
}

void Hud_ShowText(GuestAddr hud, GuestAddr text, std::int32_t kind) {
  if (hud == 0) return;
  // An untimed request is ignored while an untimed text is up, and a timed one while a timed text
  // is up. Both pass frames −1, because the time is kept in the manager's timed word.
  if (Slot(hud, hud::kText) != 0 && I32(hud + hud::kTimed) == -1) return;
  SetI32(hud + hud::kTimed, -1);
  ShowSlotText(hud, hud::kText, text, kind, -1);
}

void Hud_ShowTextTimed(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind) {
  if (hud == 0) return;
  if (Slot(hud, hud::kText) != 0 && I32(hud + hud::kTimed) != -1) return;
  SetI32(hud + hud::kTimed, frames);
  ShowSlotText(hud, hud::kText, text, kind, -1);
}

void Hud_HideText(GuestAddr hud) {
  if (hud == 0) return;
  CloseText(Slot(hud, hud::kText));
  Guest_WriteU32(hud + hud::kText, 0);
}

void Hud_AddMessage(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind) {
  if (hud == 0) return;
  // Frames −1 reuses the message slot. Otherwise an unslotted text is added, which leaves the list
  // once its frames run out.
  if (frames == -1) {
    ShowSlotText(hud, hud::kMessage, text, kind, -1);
    return;
  }
  const GuestAddr t = NewText(false);
  if (t == 0) return;
  ShowText(t, kind, frames, text);
  if (!hud_detail::Append(hud, t)) Destroy(t);
}

void Hud_DeleteMessage(GuestAddr hud) {
  if (hud == 0) return;
  CloseText(Slot(hud, hud::kMessage));
  Guest_WriteU32(hud + hud::kMessage, 0);
}

void Hud_AddNotice(GuestAddr hud, GuestAddr text, std::int32_t frames, std::int32_t kind) {
  if (hud == 0) return;
  const GuestAddr n = NewText(true);
  if (n == 0) return;
  // A notice asked for with −1 lasts 30 frames.
  ShowText(n, kind, frames == -1 ? 30 : frames, text);
  if (!hud_detail::Append(hud, n)) Destroy(n);
}

std::int32_t Hud_UpdatePickupPrompt(GuestAddr hud, GuestAddr objects, GuestAddr chara, GuestAddr drops) {
  if (hud == 0) return 0;
  // The prompt names the nearest thing to take, else the nearest dropped sword.
  const Nearby nearby{Objects_FindNearby(objects, chara, drops)};
  const GuestAddr near_object = nearby.take().get().addr();
  const GuestAddr near_sword = nearby.sword().get().addr();
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  if (near_object != 0) {
    // With no game state, the item slots count as full.
    const bool full = state == 0 || ItemSlots_HasFree(state, 0) == 0;
    if (near_object != Slot(hud, hud::kNamedObject)) {
      ResetPrompt(hud);
      Guest_WriteU32(hud + hud::kNamedObject, near_object);
      const Object object{near_object};
      const std::int32_t kind_id = object.kind();
      const bool dimmed = ObjectKinds_GetHudTakeCheck(kind_id) != 0 && full && object.type() != 2;
      // Kind 2 names an object; kind 4 dims it when its take check is on, the slots are full and
      // its type is not 2.
      ShowSlotText(hud, hud::kPrompt, ObjectKinds_GetDisplayName(kind_id), dimmed ? 4 : 2, -1);
    }
    Guest_WriteU32(hud + hud::kNamedSword, 0);
    // For an object, returns 1 when the item slots are full; for a sword, returns 1 when fewer
    // than 3 are carried. With nothing near, returns 1.
    return full ? 1 : 0;
  }
  if (near_sword != 0) {
    // Room means fewer than 3 carried swords; the name uses kind 3, or kind 5 when there is no
    // room.
    const bool room = state != 0 && GameState{state}.carried_count() < 3;
    if (near_sword != Slot(hud, hud::kNamedSword)) {
      ResetPrompt(hud);
      Guest_WriteU32(hud + hud::kNamedSword, near_sword);
      ShowSlotText(hud, hud::kPrompt, DroppedSword{near_sword}.record()->name().addr(), room ? 3 : 5, -1);
    }
    Guest_WriteU32(hud + hud::kNamedObject, 0);
    return room ? 1 : 0;
  }
  ResetPrompt(hud);
  Guest_WriteU32(hud + hud::kNamedObject, 0);
  Guest_WriteU32(hud + hud::kNamedSword, 0);
  return 1;
}

std::int32_t Hud_ClosePrompt(GuestAddr hud) {
  if (hud == 0) return 0;
  // Flashes the prompt and empties its slot; the prompt stays listed until its flash and fade end.
  // With no prompt, flashes the first active listed object other than the text and the message.
  // Returns 1 if something flashed.
  if (const GuestAddr prompt = Slot(hud, hud::kPrompt)) {
    StartFlash(prompt);
    Guest_WriteU32(hud + hud::kPrompt, 0);
    return 1;
  }
  const GuestAddr list = hud + hud::kList;
  for (GuestAddr node = GList_First(list); node != GList_End(list) && node != 0; node = GList_NodeNext(node)) {
    const GuestAddr object = GList_NodeValue(node);
    if (I32(object + hud::kActive) == 1 && object != Slot(hud, hud::kText) && object != Slot(hud, hud::kMessage)) {
      StartFlash(object);
      return 1;
    }
  }
  return 0;
}

namespace {

// Binds these guest addresses to the functions above, so guest vtable calls at those addresses run
// this code.
const GuestRegistrar kRegistrations{{
    {0x21F7D0, GUEST_FN(HudText_Dtor)},
    {0x21F5D0, GUEST_FN(HudText_Show)},
    {0x21F2F0, GUEST_FN(HudText_Update)},
    {0x21ED50, GUEST_FN(HudText_Draw)},
    {0x21EAC0, GUEST_FN(HudNotice_Dtor)},
    {0x21EC80, GUEST_FN(HudNotice_Update)},
    {0x21EC00, GUEST_FN(HudNotice_Draw)},
}};

}  // namespace
