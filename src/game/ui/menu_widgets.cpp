/*
 * Implements the options-screen widgets, which guest vtables reach through the code addresses
 * registered at the end. Each item keeps a state word and frame counters in guest memory. Focus,
 * Blur, Hide, Show and Confirm start a transition. Update advances it one frame through the pure
 * MenuRow_Step and MenuButton_Step. Draw turns the state and the fraction of frames left into
 * background, highlight and label fade factors. A row also draws its attached value widget through
 * that widget's draw slot. Value widgets (choice, gauge, number) change their index on Next and
 * Prev and draw texts, boxes and blinking arrows.
 */
#include "game/ui/menu_widgets.h"

#include <algorithm>

#include "files/param_file.h"
#include "game/ui/font.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"

namespace mi = menu_item;
namespace mv = menu_value;

namespace {

// Colours for value texts, selected and not; Alpha adds the alpha byte.
constexpr std::uint32_t kSelectedText = 0xCCCC6E, kText = 0x93B1C2;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Keeps the low 24 bits as colour and puts the low byte of alpha on top, so Alpha(0x808080, 0x80)
// is 0x80808080.
std::uint32_t Alpha(std::uint32_t rgb, std::int64_t alpha) {
  return (rgb & 0xFFFFFFu) | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}
// Pixels are multiplied by 16 before conversion. The arrow and gauge offsets below are in the
// units these return.
std::int32_t ScreenX(std::int64_t px) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * px), -1); }
std::int32_t ScreenY(std::int64_t py) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(16 * py), -1); }
// The sprite set is the first word of the owner record, or 0 without an owner.
GuestAddr Sprites(GuestAddr item) {
  const GuestAddr owner = Guest_ReadU32(item + mi::kOwner);
  return owner != 0 ? Guest_ReadU32(owner) : 0;
}
GuestAddr Font() { return Guest_ReadU32(kGuestFontWord); }
// trunc(127 x factor) of a factor 0..1.
std::int32_t Trunc127(float factor) { return static_cast<std::int32_t>(127.0f * std::clamp(factor, 0.0f, 1.0f)); }

// Writes x and y as two int32 values and returns `out`, so the point slots hand back the record
// they were given.
GuestAddr WritePoint(GuestAddr out, std::int64_t x, std::int64_t y) {
  SetI32(out, static_cast<std::int32_t>(x));
  SetI32(out + 4, static_cast<std::int32_t>(y));
  return out;
}

// Left and total are both set to the length, so Ratio(left, frames) starts at 1 and falls to 0.
void StartRow(GuestAddr row, std::int32_t state, std::int32_t target, std::int32_t frames) {
  SetI32(row + mi::kState, state);
  SetI32(row + mi::kTarget, target);
  SetI32(row + mi::kRowLeft, frames);
  SetI32(row + mi::kRowFrames, frames);
}
void StartButton(GuestAddr button, std::int32_t state, std::int32_t frames) {
  SetI32(button + mi::kState, state);
  SetI32(button + mi::kButtonLeft, frames);
  SetI32(button + mi::kButtonFrames, frames);
}

// Calls the IsSelected slot of the item's own vtable, so the label colour follows the rule of
// whichever implementation that vtable holds.
bool IsSelected(GuestAddr item) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(item), mi::kVtable, mi::kSlotIsSelected, item) != 0;
}

// The label centred on the item's point (x plus `slide`) at `alpha`.
void DrawLabel(GuestAddr item, std::int64_t slide, std::int64_t alpha) {
  const GuestAddr label = Guest_ReadU32(item + mi::kLabel);
  if (label == 0) return;
  // The centre is x + slide + width/2 with integer division; x 100, slide 16, width 50 gives 141.
  const std::int64_t cx = std::int64_t{I32(item + mi::kX)} + slide + I32(item + mi::kWidth) / 2;
  const std::int64_t cy = std::int64_t{I32(item + mi::kY)} + I32(item + mi::kHeight) / 2;
  // Colours and scale come from tuning words shared by every item, not from the item itself.
  const std::uint32_t colour = Guest_ReadU32(IsSelected(item) ? mi::kSelectedColourWord : mi::kColourWord);
  const GuestAddr font = Font();
  Font_SetColor(font, Alpha(colour, alpha));
  Font_DrawTextCentered(font, label, ScreenX(cx), ScreenY(cy), kMenuDepth, Guest_ReadF32(mi::kScaleWord), 0.0f);
}

void DrawBackgrounds(GuestAddr item, std::int64_t slide, std::int32_t normal, const MenuFactors& f) {
  const GuestAddr set = Sprites(item);
  if (set == 0) return;
  const std::int32_t x = ScreenX(std::int64_t{I32(item + mi::kX)} + slide), y = ScreenY(I32(item + mi::kY));
  // Sprite `normal` is faded by f.background and sprite normal+1 by f.highlight. Rows use 2 and 3,
  // buttons 4 and 5.
  hal::gs::SpriteSet_Draw(set, normal, x, y, kMenuDepth, Alpha(0x808080, Trunc127(f.background)));
  hal::gs::SpriteSet_Draw(set, normal + 1, x, y, kMenuDepth, Alpha(0x808080, Trunc127(f.highlight)));
}

// Zero frames gives 0 instead of dividing by zero.
float Ratio(std::int32_t left, std::int32_t frames) {
  return frames != 0 ? static_cast<float>(left) / static_cast<float>(frames) : 0.0f;
}

// ---- Values ---------------------------------------------------------------------

std::int32_t ValuePointX(GuestAddr v) { return ScreenX(std::int64_t{I32(v + mv::kX)} + I32(v + mv::kOffsetX)); }
// The value's point is its base position plus the offset MenuRow_Draw writes before each draw.
std::int32_t ValuePointY(GuestAddr v) { return ScreenY(std::int64_t{I32(v + mv::kY)} + I32(v + mv::kOffsetY)); }

// The stepping arrows: bit 0 left, bit 1 right.
void DrawArrows(GuestAddr v, GuestAddr set, std::int64_t distance, std::uint32_t which, std::int64_t alpha) {
  // The counter wraps at twice the 10/30 s frame count. At 60 fps the period is 40, showing cell 9
  // for counts 0..19 and cell 8 for 20..39. It advances once per call, so the blink runs only
  // while the arrows are drawn.
  const std::int32_t period = 2 * Menu_Frames(10);
  std::int32_t blink = Guest_ReadI16(v + mv::kBlink) + 1;
  if (blink >= period) blink = 0;
  Guest_WriteI16(v + mv::kBlink, static_cast<std::int16_t>(blink));
  // The size always comes from cell 9, so both blink cells sit at the same place.
  const GuestAddr cell9 = set != 0 ? hal::gs::SpriteSet_GetSprite(set, 9) : 0;
  if (cell9 == 0) return;
  const std::int32_t cell = blink < period / 2 ? 9 : 8;
  const hal::gs::SpriteRecord rec{cell9};
  // Uses the low 13 bits of width and height. The 8 × w and 8 × h offsets below use these in the
  // 16-times-scaled units.
  const std::int64_t w = rec.w() & 0x1FFF, h = rec.h() & 0x1FFF;
  const std::int64_t x = ValuePointX(v), y = ValuePointY(v);
  // One request record serves both arrows and is freed afterwards. If allocation fails, nothing is
  // drawn, but the blink counter has already advanced.
  const GuestAddr req = Guest_Addr(Guest_Alloc(cell_draw::kSize));
  if (req == 0) return;
  auto arrow = [&](std::int64_t ax, std::uint32_t flags) {
    const CellDraw r{req};
    r.flags() = flags;
    r.x() = static_cast<std::int32_t>(ax);
    r.y() = static_cast<std::int32_t>(y - 8 * h);
    r.depth() = kMenuDepth;
    r.width() = -1;
    r.height() = -1;
    r.colour() = Alpha(0x808080, alpha);
    Sprite_DrawCell(set, cell, req);
  };
  // The left arrow is placed distance plus 8 × w left of the point with flags 0x20. The right
  // arrow uses +distance and flags 0.
  if ((which & 1) != 0) arrow(x - distance - 8 * w, 0x20);
  if ((which & 2) != 0) arrow(x + distance - 8 * w, 0);
  Guest_Free(Guest_Ptr(req));
}

// Resets the vtable word to the base value vtable before Guest_EndDestroy; a null value returns 0.
GuestAddr EndValue(GuestAddr v, std::int32_t flag) {
  if (v == 0) return 0;
  Guest_WriteU32(v + mv::kVtable, mv::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(v), flag));
}

}  // namespace

// Truncating 64-bit arithmetic: at 50 fps, Menu_Frames(5) is 250/30 = 8.
std::int32_t Menu_Frames(std::int32_t thirtieths) {
  return static_cast<std::int32_t>(std::int64_t{Guest_ReadI32(kGuestFrameRate)} * thirtieths / 30);
}

// ---- Plain steps -------------------------------------------------------------------

MenuSlide MenuRow_Step(MenuSlide s) {
  // States 0, 4 and 64 are at rest and come back unchanged.
  if (s.state == 0 || s.state == 4 || s.state == 64) return s;
  const std::int32_t before = s.left;
  // With no frames, or none left, the offset snaps to the target.
  if (s.frames == 0 || before <= 0) {
    s.offset = s.target;
  } else {
    // Moves 1/left of the remaining distance, so the last step lands exactly. Offset 0 toward 16
    // with 4 left goes 4, 8, 12, 16.
    s.offset += (s.target - s.offset) / before;
    s.left = before - 1;
  }
  // On the last frame, states 1 and 32 settle at 4, states 2 and 16 at 0, and state 8 at 64.
  if (s.frames == 0 || before <= 1) {
    if (s.state == 1 || s.state == 32) s.state = 4;
    else if (s.state == 2 || s.state == 16) s.state = 0;
    else if (s.state == 8) s.state = 64;
  }
  return s;
}

MenuCountdown MenuButton_Step(MenuCountdown c) {
  // States 8 and 64 are at rest for buttons. State 0 still runs through and keeps `left` at 0.
  if (c.state == 8 || c.state == 64) return c;
  const std::int32_t before = c.left;
  c.left = before - 1;
  // On the final frame, states 1 and 16 become 64, state 2 becomes 8, and states 4 and 32 become
  // 0. Left is clamped to 0.
  if (before <= 1) {
    if (c.state == 1 || c.state == 16) c.state = 64;
    else if (c.state == 2) c.state = 8;
    else if (c.state == 4 || c.state == 32) c.state = 0;
    c.left = 0;
  }
  return c;
}

// Returns (background, highlight, label, drawn) with t falling from 1 to 0. State 1 goes from
// {1,0,1} to {0,1,1}, which is resting state 4. Any other state, such as 64, is not drawn.
MenuFactors MenuRow_Factors(std::int32_t state, float t) {
  switch (state) {
    case 0: return {1, 0, 1, true};
    case 1: return {t, 1 - t, 1, true};
    case 2: return {1 - t, t, 1, true};
    case 4: return {0, 1, 1, true};
    case 8: return {t, 0, t, true};
    case 16: return {1 - t, 0, 1 - t, true};
    case 32: return {0, 1 - t, 1 - t, true};
    default: return {0, 0, 0, false};
  }
}

// State 64 is the full highlight, and 1 and 16 fade toward it. States 8 and above 64 are not
// drawn.
MenuFactors MenuButton_Factors(std::int32_t state, float t) {
  switch (state) {
    case 0: return {1, 0, 1, true};
    case 1:
    case 16: return {t, 1 - t, 1, true};
    case 2: return {t, 0, t, true};
    case 4: return {1 - t, 0, 1 - t, true};
    case 32: return {1 - t, t, 1, true};
    case 64: return {0, 1, 1, true};
    default: return {0, 0, 0, false};
  }
}

// ---- Items -----------------------------------------------------------------------

GuestAddr MenuItem_GetPos(GuestAddr out, GuestAddr item) { return WritePoint(out, I32(item + mi::kX), I32(item + mi::kY)); }

// Restores the base item vtable before ending destruction; rows and buttons forward here.
GuestAddr MenuItem_Dtor(GuestAddr item, std::int32_t flag) {
  if (item == 0) return 0;
  Guest_WriteU32(item + mi::kVtable, mi::kItemVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(item), flag));
}

void MenuItem_SetLabel(GuestAddr item, GuestAddr text) { Guest_WriteU32(item + mi::kLabel, text); }

// The parameter stream is the owner's second word. The function reads X, then Y, and stops at the
// first failed read, leaving the remaining field unchanged.
void MenuItem_Load(GuestAddr item) {
  const GuestAddr owner = Guest_ReadU32(item + mi::kOwner);
  const GuestAddr stream = owner != 0 ? Guest_ReadU32(owner + 4) : 0;
  for (GuestAddr field : {mi::kX, mi::kY}) {
    std::uint32_t word = 0;
    if (!ParamFile_TakeWord(stream, &word)) return;
    Guest_WriteU32(item + field, word);
  }
}

// The base item ignores these slots. Its Confirm and IsSelected answer 0.
void MenuItem_Update(GuestAddr) {}
// A plain item draws only its label at alpha 0x80, with no slide.
void MenuItem_Draw(GuestAddr item) { DrawLabel(item, 0, 0x80); }
void MenuItem_Focus(GuestAddr) {}
void MenuItem_Blur(GuestAddr) {}
void MenuItem_Hide(GuestAddr, std::int32_t) {}
void MenuItem_Show(GuestAddr, std::int32_t) {}
std::int32_t MenuItem_Confirm(GuestAddr) { return 0; }
std::int32_t MenuItem_IsSelected(GuestAddr) { return 0; }

// ---- Rows --------------------------------------------------------------------------

GuestAddr MenuRow_GetPos(GuestAddr out, GuestAddr row) {
  // The position follows the current slide.
  return WritePoint(out, std::int64_t{I32(row + mi::kX)} + I32(row + mi::kSlide), I32(row + mi::kY));
}
GuestAddr MenuRow_Dtor(GuestAddr row, std::int32_t flag) { return MenuItem_Dtor(row, flag); }

void MenuRow_Update(GuestAddr row) {
  // Target and total frames are not written back, because MenuRow_Step never changes them.
  MenuSlide s{I32(row + mi::kState), I32(row + mi::kSlide), I32(row + mi::kTarget), I32(row + mi::kRowLeft),
              I32(row + mi::kRowFrames)};
  s = MenuRow_Step(s);
  SetI32(row + mi::kState, s.state);
  SetI32(row + mi::kSlide, s.offset);
  SetI32(row + mi::kRowLeft, s.left);
}

void MenuRow_Draw(GuestAddr row) {
  const std::int32_t state = I32(row + mi::kState);
  const MenuFactors f = MenuRow_Factors(state, Ratio(I32(row + mi::kRowLeft), I32(row + mi::kRowFrames)));
  if (!f.drawn) return;
  const std::int32_t slide = I32(row + mi::kSlide);
  DrawBackgrounds(row, slide, 2, f);
  const std::int32_t alpha = Trunc127(f.label);
  DrawLabel(row, slide, alpha);
  const GuestAddr value = Guest_ReadU32(row + mi::kValue);
  if (value == 0) return;
  // The value follows the slide only in states 1, 2, 4 and 32. In other states it stays at its
  // base point.
  const bool moving = state == 1 || state == 2 || state == 4 || state == 32;
  SetI32(value + mv::kOffsetX, moving ? slide : 0);
  SetI32(value + mv::kOffsetY, 0);
  // The selected argument is 1 only in states 1 and 4, matching MenuRow_IsSelected. Alpha is the
  // label's alpha.
  GuestVirtualCall<void(GuestAddr, std::int32_t, std::int32_t, GuestAddr)>(
      Guest_Ptr(value), mv::kVtable, mv::kSlotDraw, value, state == 1 || state == 4 ? 1 : 0, alpha, Sprites(row));
}

void MenuRow_Focus(GuestAddr row) {
  // Slides to +16 over 5/30 s and restarts the value's blink, so its arrows open on cell 9.
  StartRow(row, 1, 16, Menu_Frames(5));
  if (const GuestAddr value = Guest_ReadU32(row + mi::kValue)) Guest_WriteI16(value + mv::kBlink, 0);
}
void MenuRow_Blur(GuestAddr row) { StartRow(row, 2, 0, Menu_Frames(5)); }
void MenuRow_Hide(GuestAddr row, std::int32_t at_once) {
  if (at_once != 0) {
    // Jumps straight to the hidden state 64 without touching slide or counters.
    SetI32(row + mi::kState, 64);
  } else {
    // State 8 fades everything in while sliding toward -32 over 10/30 s.
    StartRow(row, 8, -32, Menu_Frames(10));
  }
}
void MenuRow_Show(GuestAddr row, std::int32_t focused) {
  if (focused != 0) {
    // Shown as focused, the row slides to 16 and ends selected (state 4). Otherwise it settles at
    // 0 in state 0.
    StartRow(row, 32, 16, Menu_Frames(10));
  } else {
    StartRow(row, 16, 0, Menu_Frames(10));
  }
}
std::int32_t MenuRow_IsSelected(GuestAddr row) {
  const std::int32_t s = I32(row + mi::kState);
  return s == 1 || s == 4 ? 1 : 0;
}
GuestAddr MenuRow_GetCursorPos(GuestAddr out, GuestAddr row) {
  // The cursor sits 10 px below the row's point and follows the slide.
  return WritePoint(out, std::int64_t{I32(row + mi::kX)} + I32(row + mi::kSlide), std::int64_t{I32(row + mi::kY)} + 10);
}

// ---- Buttons -----------------------------------------------------------------------

GuestAddr MenuButton_Dtor(GuestAddr button, std::int32_t flag) { return MenuItem_Dtor(button, flag); }

void MenuButton_Update(GuestAddr button) {
  // Buttons have no slide; only the countdown and state change.
  const MenuCountdown c = MenuButton_Step({I32(button + mi::kState), I32(button + mi::kButtonLeft)});
  SetI32(button + mi::kState, c.state);
  SetI32(button + mi::kButtonLeft, c.left);
}

void MenuButton_Draw(GuestAddr button) {
  const MenuFactors f = MenuButton_Factors(I32(button + mi::kState),
                                           Ratio(I32(button + mi::kButtonLeft), I32(button + mi::kButtonFrames)));
  if (!f.drawn) return;
  DrawBackgrounds(button, 0, 4, f);
  DrawLabel(button, 0, Trunc127(f.label));
}

void MenuButton_Focus(GuestAddr button) { StartButton(button, 16, Menu_Frames(5)); }
void MenuButton_Blur(GuestAddr button) { StartButton(button, 32, Menu_Frames(5)); }
void MenuButton_Hide(GuestAddr button, std::int32_t at_once) {
  if (at_once != 0) {
    SetI32(button + mi::kState, 8);
  } else {
    StartButton(button, 2, Menu_Frames(10));
  }
}
void MenuButton_Show(GuestAddr button, std::int32_t) { StartButton(button, 4, Menu_Frames(10)); }
// Always starts state 1 for 10 frames, ending at 64, and returns 0.
std::int32_t MenuButton_Confirm(GuestAddr button) {
  StartButton(button, 1, 10);  // fixed frames, whatever the rate
  return 0;
}
std::int32_t MenuButton_IsSelected(GuestAddr button) {
  const std::int32_t s = I32(button + mi::kState);
  // Counts as selected in states 1, 16, 32 and 64, so a blurring button keeps the selected colour
  // until its fade ends.
  return s == 1 || s == 16 || s == 32 || s == 64 ? 1 : 0;
}
GuestAddr MenuButton_GetCursorPos(GuestAddr out, GuestAddr button) {
  return WritePoint(out, I32(button + mi::kX), std::int64_t{I32(button + mi::kY)} + 10);
}

// ---- Choice ------------------------------------------------------------------------

GuestAddr ChoiceValue_Dtor(GuestAddr v, std::int32_t flag) {
  // Sets the choice vtable, zeroes the count at +4, frees and clears the data at +8, zeroes the
  // first word, and then runs the base value teardown.
  if (v == 0) return 0;
  Guest_WriteU32(v + mv::kVtable, mv::kChoiceVtable);
  SetI32(v + mv::kChoices + 4, 0);
  if (const GuestAddr data = Guest_ReadU32(v + mv::kChoices + 8)) Guest_Free(Guest_Ptr(data));
  Guest_WriteU32(v + mv::kChoices + 8, 0);
  SetI32(v + mv::kChoices, 0);
  return EndValue(v, flag);
}

std::int32_t ChoiceValue_Next(GuestAddr v) {
  const std::int32_t index = I32(v + mv::kIndex);
  // Stops at the last entry and returns 0 when no step is taken. A count of 0 always refuses.
  if (index >= I32(v + mv::kChoices + 4) - 1) return 0;
  SetI32(v + mv::kIndex, index + 1);
  return 1;
}

std::int32_t ChoiceValue_Prev(GuestAddr v) {
  const std::int32_t index = I32(v + mv::kIndex);
  if (index <= 0) return 0;
  SetI32(v + mv::kIndex, index - 1);
  return 1;
}

void ChoiceValue_Draw(GuestAddr v, std::int32_t selected, std::int32_t alpha, GuestAddr sprites) {
  const std::int32_t index = I32(v + mv::kIndex), count = I32(v + mv::kChoices + 4);
  const GuestAddr data = Guest_ReadU32(v + mv::kChoices + 8);
  if (data == 0 || index < 0 || index >= count) return;
  // Each entry is 8 bytes: a text address, then a 16-bit word at +4 that sets the arrow distance.
  const GuestAddr choice = data + 8 * static_cast<GuestAddr>(index);
  const GuestAddr font = Font();
  Font_SetColor(font, Alpha(selected != 0 ? kSelectedText : kText, alpha));
  Font_DrawTextCentered(font, Guest_ReadU32(choice), ValuePointX(v),
                        ValuePointY(v), kMenuDepth, 1.0f, 0.0f);
  if (selected == 0) return;
  // A word of 13 gives a distance of 104.
  const std::int64_t distance = (8 * std::int64_t{Guest_ReadU16(choice + 4)}) & ~std::int64_t{7};
  // The left arrow appears only past the first entry, the right one only before the last.
  DrawArrows(v, sprites, distance, (index > 0 ? 1u : 0u) | (index < count - 1 ? 2u : 0u), alpha);
}

// ---- Gauge -------------------------------------------------------------------------

GuestAddr GaugeValue_Dtor(GuestAddr v, std::int32_t flag) { return EndValue(v, flag); }

std::int32_t GaugeValue_Next(GuestAddr v) {
  const std::int32_t level = I32(v + mv::kLevel);
  // The level stays within 0..10. Previous takes the old level and fade starts at 0, so Draw fades
  // the new box in as fade counts up.
  if (level > 9) return 0;
  SetI32(v + mv::kPrevious, level);
  SetI32(v + mv::kFade, 0);
  SetI32(v + mv::kLevel, level + 1);
  return 1;
}

std::int32_t GaugeValue_Prev(GuestAddr v) {
  const std::int32_t level = I32(v + mv::kLevel);
  if (level <= 0) return 0;
  SetI32(v + mv::kPrevious, level);
  SetI32(v + mv::kLevel, level - 1);
  // Stepping down starts the fade at the full span and counts it down, fading the dropped box out.
  SetI32(v + mv::kFade, Menu_Frames(7));
  return 1;
}

void GaugeValue_Draw(GuestAddr v, std::int32_t selected, std::int32_t alpha, GuestAddr sprites) {
  const std::int32_t level = I32(v + mv::kLevel), previous = I32(v + mv::kPrevious);
  // Boxes from low up to high are the ones changing.
  const std::int32_t low = std::min(level, previous), high = std::max(level, previous);
  const std::int32_t span = Menu_Frames(7);
  const std::int64_t x = ValuePointX(v), y = ValuePointY(v);
  const std::int32_t fade = I32(v + mv::kFade);
  // Alpha is scaled by fade/span and truncated; fade 7 of span 14 at alpha 128 gives 64.
  const std::int64_t fading_alpha =
      span > 0 ? static_cast<std::int64_t>(static_cast<float>(fade) / static_cast<float>(span) * static_cast<float>(alpha))
               : 0;
  for (std::int32_t i = 0; i < 10; ++i) {
    // Ten boxes 208 units apart, starting 1008 left of and 208 above the value point.
    const std::int32_t bx = static_cast<std::int32_t>(x - 1008 + 208 * i), by = static_cast<std::int32_t>(y - 208);
    // Boxes below low use sprite 7 at full alpha, changing boxes use sprite 7 at the fading alpha,
    // and the rest use sprite 6.
    if (i < low) {
      hal::gs::SpriteSet_Draw(sprites, 7, bx, by, kMenuDepth, Alpha(0x808080, alpha));
    } else if (i < high) {
      hal::gs::SpriteSet_Draw(sprites, 7, bx, by, kMenuDepth, Alpha(0x808080, fading_alpha));
    } else {
      hal::gs::SpriteSet_Draw(sprites, 6, bx, by, kMenuDepth, Alpha(0x808080, alpha));
    }
  }
  // Draw moves the fade one step per frame. Once it passes span, or goes below 0, previous catches
  // up with level and the fade ends.
  if (level > previous) {
    SetI32(v + mv::kFade, fade + 1);
    if (fade + 1 > span) SetI32(v + mv::kPrevious, level);
  } else if (level < previous) {
    SetI32(v + mv::kFade, fade - 1);
    if (fade - 1 < 0) SetI32(v + mv::kPrevious, level);
  }
  // The arrows sit at a fixed distance of 1248. The left one is hidden at level 0 and the right
  // one at level 10.
  if (selected != 0) DrawArrows(v, sprites, 1248, (level != 0 ? 1u : 0u) | (level != 10 ? 2u : 0u), alpha);
}

// ---- Number ------------------------------------------------------------------------

GuestAddr NumberValue_Dtor(GuestAddr v, std::int32_t flag) { return EndValue(v, flag); }

std::int32_t NumberValue_Next(GuestAddr v) {
  const std::int32_t value = I32(v + mv::kNumber);
  // Past the maximum, the number wraps to 0 and the window scrolls back to the start.
  if (value >= I32(v + mv::kMaximum)) {
    SetI32(v + mv::kNumber, 0);
    SetI32(v + mv::kFirst, 0);
    return 1;
  }
  SetI32(v + mv::kNumber, value + 1);
  // The window starts at kFirst and scrolls once the new number reaches its fifth slot. With first
  // 0, going from 3 to 4 moves first to 1.
  if (value + 1 - I32(v + mv::kFirst) + 1 > 4) SetI32(v + mv::kFirst, I32(v + mv::kFirst) + 1);
  return 1;
}

std::int32_t NumberValue_Prev(GuestAddr v) {
  const std::int32_t value = I32(v + mv::kNumber);
  // Below 0, the number wraps to the maximum with the window ending on it. A maximum of 20 gives
  // first 16.
  if (value <= 0) {
    const std::int32_t maximum = I32(v + mv::kMaximum);
    SetI32(v + mv::kNumber, maximum);
    SetI32(v + mv::kFirst, maximum - 4);
    return 1;
  }
  SetI32(v + mv::kNumber, value - 1);
  // Stepping below the window scrolls it down by one.
  if (value - 1 < I32(v + mv::kFirst)) SetI32(v + mv::kFirst, I32(v + mv::kFirst) - 1);
  return 1;
}

void NumberValue_Draw(GuestAddr v, std::int32_t selected, std::int32_t alpha, GuestAddr sprites) {
  // One guest buffer serves all five numbers and is freed before the arrows are drawn.
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(64));
  if (buffer == 0) return;
  const std::int64_t x = ValuePointX(v), y = ValuePointY(v);
  const std::int32_t first = I32(v + mv::kFirst), value = I32(v + mv::kNumber);
  const GuestAddr font = Font();
  for (std::int32_t i = 0; i < 5; ++i) {
    const std::int32_t shown = first + i;
    // Displays shown + 1, so number 0 reads "1". Entries whose formatting fails are skipped.
    if (WStr_Format(buffer, 16, "%d", shown + 1) < 0) continue;
    Font_SetColor(font, Alpha(selected != 0 && shown == value ? kSelectedText : kText, alpha));
    // Five numbers 480 units apart, starting 992 left of the value point.
    Font_DrawTextCenteredUnscaled(font, buffer, static_cast<std::int32_t>(x - 992 + 480 * i), static_cast<std::int32_t>(y),
                                  kMenuDepth);
  }
  Guest_Free(Guest_Ptr(buffer));
  if (selected != 0) {
    DrawArrows(v, sprites, 1392, (value > 0 ? 1u : 0u) | (value < I32(v + mv::kMaximum) ? 2u : 0u), alpha);
  }
}

namespace {

// Binds each game code address to the host function that handles it.
const GuestRegistrar kRegistrations{{
    {0x285AB0, GUEST_FN(MenuItem_GetPos)},      {0x2868C0, GUEST_FN(MenuItem_Dtor)},
    {0x284FA0, GUEST_FN(MenuItem_SetLabel)},    {0x286800, GUEST_FN(MenuItem_Load)},
    {0x286AD0, GUEST_FN(MenuItem_Update)},      {0x286AE0, GUEST_FN(MenuItem_Draw)},
    {0x2846C0, GUEST_FN(MenuItem_Focus)},       {0x2846D0, GUEST_FN(MenuItem_Blur)},
    {0x284170, GUEST_FN(MenuItem_Hide)},        {0x284160, GUEST_FN(MenuItem_Show)},
    {0x284180, GUEST_FN(MenuItem_Confirm)},     {0x2867F0, GUEST_FN(MenuItem_IsSelected)},
    {0x2861E0, GUEST_FN(MenuRow_GetPos)},       {0x285860, GUEST_FN(MenuRow_Dtor)},
    {0x286390, GUEST_FN(MenuRow_Update)},       {0x286200, GUEST_FN(MenuRow_Draw)},
    {0x286610, GUEST_FN(MenuRow_Focus)},        {0x2865A0, GUEST_FN(MenuRow_Blur)},
    {0x286500, GUEST_FN(MenuRow_Hide)},         {0x286460, GUEST_FN(MenuRow_Show)},
    {0x286AC0, GUEST_FN(MenuRow_IsSelected)},   {0x286370, GUEST_FN(MenuRow_GetCursorPos)},
    {0x285F00, GUEST_FN(MenuButton_Dtor)},      {0x285E60, GUEST_FN(MenuButton_Update)},
    {0x285AD0, GUEST_FN(MenuButton_Draw)},      {0x285DD0, GUEST_FN(MenuButton_Focus)},
    {0x285D60, GUEST_FN(MenuButton_Blur)},      {0x285CD0, GUEST_FN(MenuButton_Hide)},
    {0x285C50, GUEST_FN(MenuButton_Show)},      {0x285E40, GUEST_FN(MenuButton_Confirm)},
    {0x286AB0, GUEST_FN(MenuButton_IsSelected)}, {0x285C30, GUEST_FN(MenuButton_GetCursorPos)},
    {0x2891D0, GUEST_FN(ChoiceValue_Dtor)},     {0x289100, GUEST_FN(ChoiceValue_Next)},
    {0x2890D0, GUEST_FN(ChoiceValue_Prev)},     {0x288F70, GUEST_FN(ChoiceValue_Draw)},
    {0x289760, GUEST_FN(GaugeValue_Dtor)},      {0x2896B0, GUEST_FN(GaugeValue_Next)},
    {0x289640, GUEST_FN(GaugeValue_Prev)},      {0x2892A0, GUEST_FN(GaugeValue_Draw)},
    {0x283D10, GUEST_FN(NumberValue_Dtor)},     {0x288E90, GUEST_FN(NumberValue_Next)},
    {0x288E30, GUEST_FN(NumberValue_Prev)},     {0x288C50, GUEST_FN(NumberValue_Draw)},
}};

}  // namespace
