/*
 * Builds and runs the HUD objects the manager makes on demand: the talk balloon, the life and
 * clock gauges, the death screen, the enemy markers, the signboard and the money panel. The
 * Hud_Show* entry points look in the manager's slot for their object and, when the slot is empty,
 * make one with Make, which puts it in both the slot and the manager's list. Most of them then
 * pass their arguments to the object's Show through its vtable. Later the manager calls Update and
 * Draw through the same vtable, using the guest addresses registered at the end of this file. The
 * hide and close calls set a word that the object's Update reads, then clear the slot, so the next
 * show makes a fresh object.
 */
#include "game/ui/hud_objects.h"

#include <algorithm>
#include <cstring>

#include "files/message_table.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/hud.h"
#include "game/ui/sprite_group.h"
#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"

namespace ho = hud_objects;
namespace gg = gauges;

namespace {

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
float F32(GuestAddr a) { return Guest_ReadF32(a); }
// Reads the object pointer kept in one of the manager's slot words; it is 0 while no object of
// that kind has been made or after a hide cleared it.
GuestAddr Slot(GuestAddr hud, GuestAddr slot) { return Guest_ReadU32(hud + slot); }

// Colour words keep the colour in the low 24 bits and alpha in the top byte, and 0x80 is the
// strongest alpha this file uses, so this is the plain untinted colour.
constexpr std::uint32_t kWhite = 0x80808080u;
// Normal and additive blend words for Gs_SetBlend; each additive pass below switches back to
// kBlendNormal before returning.
constexpr std::uint64_t kBlendNormal = 0x8000000044ull, kBlendAdd = 0x8000000048ull;

GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
// Screen origin used as the base of fixed HUD positions; the offsets added to it below are 1/16
// pixels.
std::int32_t Left() { return hal::gs::Gs_ScreenX(0, -1); }
std::int32_t Top() { return hal::gs::Gs_ScreenY(0, -1); }

// A zero-filled object with its vtable, put in the slot and the list.
GuestAddr Make(GuestAddr hud, GuestAddr slot, std::uint32_t size, GuestAddr vtable) {
  // Failure to allocate, or to append to the list, returns 0 and leaves the slot as it was. The
  // slot is written only after Append succeeds, so a slot never points at an object missing from
  // the list.
  const GuestAddr o = Guest_Addr(Guest_Alloc(size));
  if (o == 0) return 0;
  Guest_WriteU32(o + hud::kVtable, vtable);
  if (!hud_detail::Append(hud, o)) {
    Guest_Free(Guest_Ptr(o));
    return 0;
  }
  Guest_WriteU32(hud + slot, o);
  return o;
}

// Puts the base vtable back before the guest's shared teardown runs, so any slot call made during
// that teardown reaches the base methods and not this object's.
GuestAddr EndDestroy(GuestAddr o, std::int32_t flag) {
  if (o == 0) return 0;
  Guest_WriteU32(o + hud::kVtable, hud::kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(o), flag));
}

void FreeSprites(GuestAddr at) {
  // The word is zeroed even when it was already 0, so freeing twice (as Kanban_Show and then
  // Kanban_Dtor can do) releases the set only once.
  if (const GuestAddr set = Guest_ReadU32(at)) hal::gs::SpriteSet_Free(set, 1);
  Guest_WriteU32(at, 0);
}

// Returns the handle as soon as loading starts; callers test Loaded before drawing with it, and 0
// means the handle could not be allocated.
GuestAddr LoadSprites(std::uint32_t asset) {
  const GuestAddr set = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  if (set == 0) return 0;
  hal::gs::SpriteSet_Init(set);
  hal::gs::SpriteSet_LoadAsset(set, asset);
  return set;
}

bool Loaded(GuestAddr set) { return set != 0 && hal::gs::SpriteSet_IsLoaded(set); }

// A cell at its own size (width and height from the sheet).
void Cell(GuestAddr set, std::int32_t cell, std::int64_t x, std::int64_t y, std::uint32_t depth,
          std::uint32_t colour, std::uint32_t flags = 1) {
  hud_detail::DrawCell(set, cell, flags, x, y, depth, -1, -1, colour);
}
void Stretched(GuestAddr set, std::int32_t cell, std::int64_t x, std::int64_t y, std::uint32_t depth,
               std::int64_t width, std::uint32_t colour) {
  // A zero or negative length (an empty bar) draws nothing instead of reaching DrawCell.
  if (width <= 0) return;
  hud_detail::DrawCell(set, cell, 1, x, y, depth, width, -1, colour);
}

struct TableCell {
  std::int32_t cell, dx, dy;
};
// Tables hold 6-byte records {u16 cell, i16 dx, i16 dy}, so entry 3 starts at table + 18.
TableCell Entry(GuestAddr table, std::int32_t i) {
  const GuestAddr at = table + 6 * static_cast<GuestAddr>(i);
  return {Guest_ReadU16(at), Guest_ReadI16(at + 2), Guest_ReadI16(at + 4)};
}

std::uint32_t Alpha(std::uint32_t rgb, std::int64_t alpha) {
  // Only the low byte of alpha is kept, e.g. Alpha(0x808080, 64) gives 0x40808080.
  return (rgb & 0xFFFFFFu) | static_cast<std::uint32_t>(alpha & 0xFF) << 24;
}

}  // namespace

// ---- Talk prompt ------------------------------------------------------------------------

GuestAddr TalkPrompt_Dtor(GuestAddr o, std::int32_t flag) { return EndDestroy(o, flag); }

// The record is {speaker status, text, frames, style}, copied to +8, +12, +24 and +28; +16/+20
// hold the projected screen position and +32 whether it is on screen.
std::int32_t TalkPrompt_Show(GuestAddr o, GuestAddr record) {
  Guest_WriteU32(o + 8, Guest_ReadU32(record));
  Guest_WriteU32(o + 12, Guest_ReadU32(record + 4));
  SetI32(o + 24, I32(record + 8));
  SetI32(o + 28, I32(record + 12));
  return 1;
}

std::int32_t TalkPrompt_Update(GuestAddr o) {
  const std::int32_t frames = I32(o + 24);
  // A frame count of -1 ends the prompt; 0 keeps the object but Draw skips it until a later Show
  // gives it frames again.
  if (frames == -1) return 0;
  bool visible = false;
  // The speaker's status and the bones of its bone set.
  const CharaStatus speaker{Guest_ReadU32(o + 8)};
  const GuestPtr<BoneSet> set = speaker ? speaker.bone_set().get() : GuestPtr<BoneSet>();
  // With no status, no bone set or an unreadable bone pointer, bones stays 0 and the projection
  // below is skipped, so the balloon is marked not visible.
  const GuestAddr bones = set && Guest_InRange(set->bones().addr(), 4) ? set->bones().get().addr() : 0;
  // The head: bone 9's world position.
  const GuestArray<float, 4> head = BoneRecord{bones + 9 * BoneRecord::kSize}.position();
  if (bones != 0 && Guest_InRange(head.addr(), 12)) {
    // Scratch space: the world point goes at 0..12 and the projected result is written at +16,
    // then the block is freed before returning.
    const GuestAddr point = Guest_Addr(Guest_Alloc(32));
    if (point != 0) {
      const GuestAddr out = point + 16;
      Guest_WriteF32(point, head[0]);
      // The head is raised by 0.06 on the y axis before projecting.
      Guest_WriteF32(point + 4, head[1] + 0.06f);
      Guest_WriteF32(point + 8, head[2]);
      // When the point cannot be projected, the previous screen position stays in +16/+20 but
      // visible is 0, so Draw skips the prompt.
      if (View_ProjectGuestPoint(out, point)) {
        SetI32(o + 16, I32(out));
        SetI32(o + 20, I32(out + 4));
        visible = true;
      }
      Guest_Free(Guest_Ptr(point));
    }
  }
  SetI32(o + 32, visible ? 1 : 0);
  // Positive counts run down by one per Update; at 0 the prompt stops drawing but is not ended.
  if (frames > 0) SetI32(o + 24, frames - 1);
  return 1;
}

void TalkPrompt_Draw(GuestAddr o, GuestAddr) {
  if (I32(o + 24) <= 0 || I32(o + 32) == 0) return;
  const GuestAddr text = Guest_ReadU32(o + 12);
  const GuestAddr font = hud_detail::Font();
  Font_MeasureText(font, text, 1.0f);
  // The width comes from the metrics filled in by the MeasureText call just before, so the two
  // calls must stay in this order.
  const std::int32_t width = Guest_ReadU16(Font_GetMetrics(font) + 10);
  const std::int64_t x = I32(o + 16), y = I32(o + 20);
  // The balloon: offsets (pixels) of the first fan's six vertices, the
  // second fan's shifts from them and its colours.
  const GuestAddr table = I32(o + 28) == 1 ? ho::kBalloonStyle1 : ho::kBalloonOther;
  const GuestAddr packet = ui::kPacketArea;
  for (int fan = 0; fan < 2; ++fan) {
    // The shared packet area is refilled for each fan: a header word, then six 16-byte vertices
    // from +8.
    Guest_WriteU64(packet, 333);
    for (GuestAddr v = 0; v < 6; ++v) {
      // Pixel offsets become 1/16 pixels, e.g. an offset of (-10, -40) puts the vertex at (x -
      // 160, y - 640).
      std::int64_t vx = x + 16 * std::int64_t{I32(table + 8 * v)}, vy = y + 16 * std::int64_t{I32(table + 8 * v + 4)};
      std::uint32_t colour = 0x80787878u;
      // The first fan is drawn in one fixed grey; the second moves each vertex by its shift and
      // takes its own colour.
      if (fan == 1) {
        vx += 16 * std::int64_t{I32(table + 48 + 8 * v)};
        vy += 16 * std::int64_t{I32(table + 48 + 8 * v + 4)};
        colour = Guest_ReadU32(table + 96 + 4 * v);
      }
      ui::PutFlatVertex(packet + 8 + 16 * v, colour, static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy),
                        0xFFFFF0);
    }
    hal::gs::Gs_DrawPrimList(Display(), packet, 6);
  }
  const std::uint32_t old = Font_SetColor(font, 0x80222222u);
  // A dark copy drawn one pixel right and down of the light text makes a shadow; both are centred
  // on x and raised 44 pixels above the head point.
  Font_DrawTextUnscaled(font, text, static_cast<std::int32_t>(x - width / 2 + 16), static_cast<std::int32_t>(y - 688),
                        0xFFFFF0);
  Font_SetColor(font, 0x80BEBEBEu);
  Font_DrawTextUnscaled(font, text, static_cast<std::int32_t>(x - width / 2), static_cast<std::int32_t>(y - 704),
                        0xFFFFF0);
  // The font colour is put back so later users of the shared font are not tinted.
  Font_SetColor(font, old);
}

void Hud_ShowTalkPrompt(GuestAddr hud, GuestAddr record) {
  if (hud == 0) return;
  // An existing prompt is reused and only refilled by Show, so repeated calls restart its frame
  // count without making a new object.
  GuestAddr o = Slot(hud, hud::kTalkPrompt);
  if (o == 0) {
    o = Make(hud, hud::kTalkPrompt, ho::kTalkPromptSize, ho::kTalkPromptVtable);
    if (o == 0) return;
    SetI32(o + 24, 1);
  }
  hud_detail::Show(o, record);
}

// ---- Gauges -----------------------------------------------------------------------------

std::int32_t Gauges_EaseLife(std::int32_t drawn, std::int32_t life) {
  // Rises snap at once, and falls drain 4 per call down to the real value, e.g. drawn 100 with
  // life 90 gives 96, 92, then 90.
  if (drawn < life) return life;
  return std::max(drawn - 4, life);
}

std::int32_t Gauges_PulseLength(std::int32_t clock, std::int32_t maximum) {
  // The further the clock is below its maximum, the longer the pulse: clock 900 of 900 gives 16
  // frames, and clock 900 of 1800 gives 900*16/90 + 16 = 176.
  return static_cast<std::int32_t>(((std::int64_t{maximum} - clock) * 16) / 90 + 16);
}

GuestAddr Gauges_Dtor(GuestAddr o, std::int32_t flag) { return EndDestroy(o, flag); }

std::int32_t Gauges_Show(GuestAddr o, GuestAddr block) {
  const GaugesBlock r{block};
  SetI32(o + gg::kX, r.x());
  SetI32(o + gg::kY, r.y());
  Guest_WriteU32(o + gg::kDepth, r.depth());
  SetI32(o + gg::kLifeFlag, r.condition());
  // Clamping keeps the life bar within the frame: maximum 0..2000, life 0..maximum, boxes 10..15,
  // filled 0..boxes, third-gauge boxes 0..5 and wear at least 0.
  const std::int32_t maximum = std::clamp(r.hp_max().get(), 0, 2000);
  SetI32(o + gg::kLifeMax, maximum);
  const std::int32_t life = std::clamp(r.hp().get(), 0, maximum);
  SetI32(o + gg::kLife, life);
  // The eased value is only seeded when it is 0, so a new gauge starts full; afterwards Update
  // eases it toward each new life.
  if (I32(o + gg::kLifeDrawn) == 0) SetI32(o + gg::kLifeDrawn, life);
  const std::int32_t boxes = std::clamp(r.rest_max().get(), 10, 15);
  SetI32(o + gg::kBoxes, boxes);
  SetI32(o + gg::kFilled, std::clamp(r.rest().get(), 0, boxes));
  SetI32(o + gg::kThirdBoxes, std::clamp(r.sword_stage().get(), 0, 5));
  SetI32(o + gg::kThird, std::max(0, r.sword_wear().get()));
  // The clock stays within its maximum, so a pulse is never shorter than 16.
  const std::int32_t clock_max = r.clock_max();
  SetI32(o + gg::kClockMax, clock_max);
  SetI32(o + gg::kClock, std::clamp(r.clock().get(), 0, std::max(0, clock_max)));
  SetI32(o + gg::kPeriod, r.period());
  // Update counts this down, so the gauges stop drawing two Updates after the last Show; callers
  // must keep showing them every frame or every other frame.
  SetI32(o + gg::kVisible, 2);
  return 1;
}

std::int32_t Gauges_Update(GuestAddr o) {
  SetI32(o + gg::kLifeDrawn, Gauges_EaseLife(I32(o + gg::kLifeDrawn), I32(o + gg::kLife)));

  const std::int32_t pulse = I32(o + gg::kPulse);
  const std::int32_t ring = I32(o + gg::kRing);
  // A ring set to 44 by Hud_FlashGauges waits while a clock pulse is running and starts once the
  // pulse ends.
  if (ring > 0 && !(pulse > 0 && ring == 44)) {
    // The ring runs 44 frames with f going 0 up to 22 and back to 0; at ring 33, f is 11, the
    // scale is 0.8 and alpha is 64.
    const std::int32_t f = ring > 22 ? 44 - ring : ring;
    Guest_WriteF32(o + gg::kRingScale, static_cast<float>(f) * 0.6f / 22.0f + 0.5f);
    Guest_WriteU32(o + gg::kRingColour, Alpha(0x808080, (128 * f) / 22));
    // Five frames into the ring the spin effect is started at 34 with a scale of 0.6.
    if (ring == 39) {
      SetI32(o + gg::kSpin, 34);
      Guest_WriteF32(o + gg::kSpinScale, 0.6f);
    }
    SetI32(o + gg::kRing, ring - 1);
  }
  if (I32(o + gg::kRing) == 0) Guest_WriteU32(o + gg::kRingColour, 0);

  const std::int32_t e = I32(o + gg::kSpin);
  if (e > 0) {
    float angle = -6.6666665f;
    if (e >= 39) {
      SetI32(o + gg::kSpin, 37);
      Guest_WriteU32(o + gg::kSpinColour, 0xF3808080u);
      Guest_WriteF32(o + gg::kSpinScale, 0.49333334f);
    } else {
      // From 34 down to 20, m rises from 0 toward 1 over 15 frames; below 20 it falls as e/19.
      // Alpha goes up to 51 and the scale runs from 0.6 to 1.0.
      const float m = e >= 20 ? static_cast<float>(34 - e) / 15.0f : static_cast<float>(e) / 19.0f;
      // The angle steps give -100 degrees over the 15 rising frames and -120 over the 19 falling
      // ones; the sum is wrapped so it stays at or above 0.
      if (e < 20) angle = -6.3157897f;
      Guest_WriteU32(o + gg::kSpinColour, Alpha(0x808080, ui::Trunc(51.0f * m)));
      Guest_WriteF32(o + gg::kSpinScale, 0.4f * m + 0.6f);
      SetI32(o + gg::kSpin, e - 1);
    }
    float total = F32(o + gg::kSpinAngle) + angle;
    if (total < 0) total += 360.0f;
    Guest_WriteF32(o + gg::kSpinAngle, total);
  }
  if (I32(o + gg::kSpin) == 0) Guest_WriteU32(o + gg::kSpinColour, 0);

  // Only one of the three branches runs per Update: a running pulse counts down, then the pause
  // after it, and only after both does a clock of 900 or more start the next pulse.
  std::int32_t d = I32(o + gg::kPulse);
  if (d > 0) {
    SetI32(o + gg::kPulse, --d);
  } else if (I32(o + gg::kPause) > 0) {
    SetI32(o + gg::kPause, I32(o + gg::kPause) - 1);
  } else if (I32(o + gg::kClock) >= 900) {
    const std::int32_t maximum = I32(o + gg::kClockMax), clock = I32(o + gg::kClock);
    const std::int32_t length = Gauges_PulseLength(clock, maximum);
    SetI32(o + gg::kPulseLength, length);
    SetI32(o + gg::kPulse, d = length);
    // e.g. clock 900 of 900 gives 16-frame pulses with no pause, and clock 900 of 1800 gives
    // 176-frame pulses with a 50-frame pause.
    SetI32(o + gg::kPause, static_cast<std::int32_t>((std::int64_t{maximum} - clock) / 18));
  }
  const std::int32_t half = I32(o + gg::kPulseLength) / 2;
  // rise is the distance to the nearer end of the pulse, so alpha peaks at 87 mid-pulse, e.g.
  // length 16 and d 8 gives rise 8 over half 8, which is 87. It is 0 once the pulse is over.
  const std::int32_t rise = std::min(d, I32(o + gg::kPulseLength) - d);
  Guest_WriteU32(o + gg::kPulseColour,
                 half > 0 && d > 0 ? Alpha(0x808080, ui::Trunc(static_cast<float>(rise) * 87.04f / static_cast<float>(half)))
                                   : 0);
  if (I32(o + gg::kVisible) > 0) SetI32(o + gg::kVisible, I32(o + gg::kVisible) - 1);
  return 1;
}

void Gauges_Draw(GuestAddr o, GuestAddr set) {
  if (I32(o + gg::kVisible) == 0 || set == 0) return;
  const std::int64_t x = I32(o + gg::kX), y = I32(o + gg::kY);
  const std::uint32_t depth = Guest_ReadU32(o + gg::kDepth);
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  // The life flag is refreshed from the game state's condition on every draw, overriding the value
  // copied in Show whenever a game state exists.
  if (state != 0) SetI32(o + gg::kLifeFlag, GameState{state}.condition());

  for (std::int32_t i = 0; i < 2; ++i) {
    const TableCell c = Entry(ho::kGaugeBackgrounds, i);
    hal::gs::SpriteSet_Draw(set, c.cell, static_cast<std::int32_t>(x + c.dx), static_cast<std::int32_t>(y + c.dy), depth,
                          kWhite);
  }

  // Period cells; a period outside the table draws none.
  const std::int32_t period = I32(o + gg::kPeriod);
  if (period >= 0 && period <= 4) {
    // The table count is clamped to 0..6 cells; the last one (two in period 3) fades as the clock
    // grows, e.g. clock 450 of 900 gives alpha 64.
    const std::int32_t count = std::clamp(I32(ho::kGaugePeriodCounts + 4 * static_cast<GuestAddr>(period)), 0, 6);
    const std::int32_t maximum = I32(o + gg::kClockMax);
    const std::int64_t fade =
        maximum > 0 ? 128 - (std::int64_t{I32(o + gg::kClock)} * 128) / maximum : 128;
    const std::int32_t fading = period == 3 ? 2 : 1;
    for (std::int32_t i = 0; i < count; ++i) {
      const TableCell c = Entry(ho::kGaugePeriods, i);
      Cell(set, c.cell, x + c.dx, y + c.dy, depth, i >= count - fading ? Alpha(0x808080, fade) : kWhite);
    }
  }

  // Life bar; a maximum of 0 leaves it empty.
  {
    const std::int64_t maximum = I32(o + gg::kLifeMax);
    // A 2000 maximum gives a 3840 (240-pixel) bar, and a smaller maximum shortens the bar in
    // proportion, e.g. 1000 gives 1920.
    const std::int64_t E = maximum * 3840 / 2000;
    const TableCell frame = Entry(ho::kGaugeLife, 0), back = Entry(ho::kGaugeLife, 1), drawn = Entry(ho::kGaugeLife, 2);
    const TableCell life = Entry(ho::kGaugeLife, 3), cap = Entry(ho::kGaugeLife, 4);
    Cell(set, frame.cell, x + frame.dx, y + frame.dy, depth, kWhite);
    Stretched(set, back.cell, x + back.dx, y + back.dy, depth, E, kWhite);
    if (maximum > 0) {
      Stretched(set, drawn.cell, x + drawn.dx, y + drawn.dy, depth, E * I32(o + gg::kLifeDrawn) / maximum, kWhite);
      const bool flagged = I32(o + gg::kLifeFlag) != 0;
      // When flagged, the life part uses cell 51, sits 2 pixels lower and takes a fixed tint
      // instead of the table's cell.
      Stretched(set, flagged ? 51 : life.cell, x + life.dx, y + life.dy + (flagged ? 32 : 0), depth,
                E * I32(o + gg::kLife) / maximum, flagged ? 0x80337AD2u : kWhite);
    }
    // The end cap follows the bar's length, so it moves with the maximum.
    Cell(set, cap.cell, x + cap.dx + E, y + cap.dy, depth, kWhite);
  }

  // Third gauge: boxes, fill, separators.
  auto boxes = [&](GuestAddr table, std::int32_t count, std::int32_t filled, bool stretch_fill) {
    const TableCell frame = Entry(table, 0), box = Entry(table, 1), fill = Entry(table, 2);
    const TableCell sep = Entry(table, 3), cap = Entry(table, 4);
    // Boxes are spaced by their cell width plus one pixel.
    const std::int64_t spacing = (std::int64_t{Sprite_Width(set, box.cell)} + 1) * 16;
    Cell(set, frame.cell, x + frame.dx, y + frame.dy, depth, kWhite);
    for (std::int32_t i = 0; i < count; ++i) Cell(set, box.cell, x + box.dx + i * spacing, y + box.dy, depth, kWhite);
    if (stretch_fill) {
      // Wear stretches one fill across the boxes at 600 per box, e.g. 900 fills one and a half
      // boxes.
      Stretched(set, fill.cell, x + fill.dx, y + fill.dy, depth, std::int64_t{I32(o + gg::kThird)} * spacing / 600,
                kWhite);
    } else {
      for (std::int32_t i = 0; i < filled; ++i) Cell(set, fill.cell, x + fill.dx + i * spacing, y + fill.dy, depth, kWhite);
    }
    // A separator follows every box from the first, and the cap sits after the last one.
    for (std::int32_t i = 1; i <= count; ++i) Cell(set, sep.cell, x + sep.dx + i * spacing, y + sep.dy, depth, kWhite);
    Cell(set, cap.cell, x + cap.dx + count * spacing, y + cap.dy, depth, kWhite);
  };
  boxes(ho::kGaugeThird, I32(o + gg::kThirdBoxes), 0, true);
  boxes(ho::kGaugeSecond, I32(o + gg::kBoxes), I32(o + gg::kFilled), false);

  // Effects, added.
  const GuestAddr display = Display();
  hal::gs::Gs_SetBlend(display, kBlendAdd);
  const TableCell pulse = Entry(ho::kGaugeEffects, 0), spin = Entry(ho::kGaugeEffects, 1), ring = Entry(ho::kGaugeEffects, 2);
  if (I32(o + gg::kPulse) > 0) Cell(set, pulse.cell, x + pulse.dx, y + pulse.dy, depth, Guest_ReadU32(o + gg::kPulseColour));
  auto draw_ex = [&](const TableCell& c, std::uint32_t colour, float scale, float angle) {
    // Scratch draw record: position at +4/+8, depth +12, colour +16, x and y scale +20/+24 (16
    // times the factor) and angle +28. It is freed after the draw, and the effect is skipped if
    // allocation fails.
    const GuestAddr t = Guest_Addr(Guest_Alloc(32));
    if (t == 0) return;
    SetI32(t + 4, static_cast<std::int32_t>(x + c.dx));
    SetI32(t + 8, static_cast<std::int32_t>(y + c.dy));
    Guest_WriteU32(t + 12, depth);
    Guest_WriteU32(t + 16, colour);
    Guest_WriteF32(t + 20, 16.0f * scale);
    Guest_WriteF32(t + 24, 16.0f * scale);
    Guest_WriteF32(t + 28, angle);
    hal::gs::SpriteSet_DrawEx(set, c.cell, t);
    Guest_Free(Guest_Ptr(t));
  };
  if (I32(o + gg::kSpin) > 0) {
    draw_ex(spin, Guest_ReadU32(o + gg::kSpinColour), F32(o + gg::kSpinScale), F32(o + gg::kSpinAngle));
  }
  if (I32(o + gg::kRing) > 0) draw_ex(ring, Guest_ReadU32(o + gg::kRingColour), F32(o + gg::kRingScale), 0.0f);
  // Restores normal blending for whatever the manager draws next.
  hal::gs::Gs_SetBlend(display, kBlendNormal);
}

void Hud_ShowGauges(GuestAddr hud, GuestAddr record) {
  if (hud == 0) return;
  GuestAddr o = Slot(hud, hud::kGauges);
  if (o == 0) {
    o = Make(hud, hud::kGauges, ho::kGaugesSize, ho::kGaugesVtable);
    if (o == 0) return;
    // Starting values that Show mostly overwrites. The one-frame pulse ends on the first Update so
    // the pulse and pause cycle can start right away.
    SetI32(o + gg::kLifeMax, 2000);
    SetI32(o + gg::kBoxes, 10);
    SetI32(o + gg::kThirdBoxes, 3);
    SetI32(o + gg::kClock, 800);
    SetI32(o + gg::kClockMax, 900);
    SetI32(o + gg::kPulse, 1);
    SetI32(o + gg::kPulseLength, 1);
  }
  hud_detail::Show(o, record);
}

void Hud_FlashGauges(GuestAddr hud) {
  // Does nothing before the gauges exist; otherwise it restarts the 44-frame ring even if one is
  // running.
  if (hud != 0 && Slot(hud, hud::kGauges) != 0) SetI32(Slot(hud, hud::kGauges) + gg::kRing, 44);
}

std::int32_t Hud_IsGaugesFlashing(GuestAddr hud) {
  return hud != 0 && Slot(hud, hud::kGauges) != 0 && I32(Slot(hud, hud::kGauges) + gg::kRing) > 0 ? 1 : 0;
}

// ---- Death screen -------------------------------------------------------------------------

std::int32_t Death_Phase(std::int32_t c, std::int32_t fps) {
  // c counts down from fps/2 + 2*fps + 45. At 60 fps it starts at 195, draws nothing above 165,
  // fades to black from 165 to 45, and below 45 shows the pieces on full black.
  if (c > 2 * fps + 45) return 0;
  return c >= 45 ? 1 : 2;
}

GuestAddr Death_Dtor(GuestAddr o, std::int32_t flag) { return EndDestroy(o, flag); }
std::int32_t Death_Show(GuestAddr) { return 1; }

std::int32_t Death_Update(GuestAddr o) {
  const std::int32_t state = I32(o + 12);
  // State 3 is set by Hud_CloseDeath and ends the screen.
  if (state == 3) return 0;
  // A result of -1 freezes the counter; otherwise, when it reaches 0, the result becomes 2.
  if (state == 1 && I32(o + 16) != -1) {
    if (I32(o + 8) > 0) SetI32(o + 8, I32(o + 8) - 1);
    if (I32(o + 8) == 0) SetI32(o + 16, 2);
  }
  return 1;
}

void Death_Draw(GuestAddr o, GuestAddr set) {
  // At least 1, so the fade division never divides by zero.
  const std::int32_t fps = std::max(1, hud_detail::Fps());
  const std::int32_t c = I32(o + 8);
  switch (Death_Phase(c, fps)) {
    case 0:
      return;
    case 1:
      // Alpha runs from 0 at c = 2*fps + 45 to 128 at c = 45.
      Gs_FillScreen(Display(), Alpha(0, 128 - ((std::int64_t{c} - 45) * 128) / (2 * fps)));
      return;
    default:
      break;
  }
  Gs_FillScreen(Display(), 0x80000000u);
  // The result turns to 1 only on a Draw at exactly count 43, so Hud_ShowDeath callers see 1 once
  // the black screen has begun.
  if (c == 43 && I32(o + 16) == 0) SetI32(o + 16, 1);
  const std::int32_t left = Left(), top = Top();
  struct Piece {
    std::int32_t sprite, from, dx, dy;
  };
  static constexpr Piece kPieces[] = {{5, 44, 4896, 3312}, {1, 23, 4880, 3408}, {2, 15, 4960, 3920},
                                      {3, 11, 5216, 4064}, {4, 9, 5408, 4432}};
  for (const Piece& p : kPieces) {
    // Each piece appears once the count drops to its from value and stays: sprite 5 first at 44,
    // then 1, 2, 3 and 4.
    if (c <= p.from) hal::gs::SpriteSet_Draw(set, p.sprite, left + p.dx, top + p.dy, 0xFFFFF0, kWhite);
  }
}

std::int32_t Hud_ShowDeath(GuestAddr hud) {
  if (hud == 0) return 0;
  const GuestAddr existing = Slot(hud, hud::kDeath);
  // Later calls only report progress: 0 while fading, 1 once the pieces start, 2 when the count
  // has run out.
  if (existing != 0) return I32(existing + 16);
  const GuestAddr o = Make(hud, hud::kDeath, ho::kDeathSize, ho::kDeathVtable);
  if (o == 0) return 0;
  const std::int32_t fps = hud_detail::Fps();
  SetI32(o + 8, fps / 2 + 2 * fps + 45);
  SetI32(o + 12, 1);
  SetI32(o + 16, 0);
  return 0;
}

void Hud_CloseDeath(GuestAddr hud) {
  if (hud == 0) return;
  if (const GuestAddr o = Slot(hud, hud::kDeath)) SetI32(o + 12, 3);
  // The slot is cleared whether or not a death screen existed.
  Guest_WriteU32(hud + hud::kDeath, 0);
}

// ---- Enemy markers ------------------------------------------------------------------------

namespace {

// Entries are 16 bytes from +8: {u32 status, u16 look, u16 side, u16 position, u16 target, u16
// frames}; entries 0..5 are enemies and entry 6 at +104 is the friend.
GuestAddr Marker(GuestAddr o, std::int32_t i) { return o + 8 + 16 * static_cast<GuestAddr>(i); }

void DrawMarker(GuestAddr m, GuestAddr set) {
  const GuestAddr status = Guest_ReadU32(m);
  if (status == 0 || Guest_ReadU16(m + 12) == 0) return;
  const std::uint16_t look = Guest_ReadU16(m + 4), side = Guest_ReadU16(m + 6);
  // Position is rounded down to a multiple of 16, i.e. a whole pixel.
  const std::int64_t x = (std::int64_t{Left()} + Guest_ReadU16(m + 8) + 448) & ~std::int64_t{15};
  const std::int64_t y = Top();
  // Look bit 2 draws the marker at full alpha, otherwise at half; bit 1 adds the additive glow
  // cell.
  const std::uint32_t colour = (look & 2) != 0 ? 0x80808080u : 0x40808080u;
  const std::uint32_t depth = 0xFFF000;
  Cell(set, 12, x + 16, y + 656, depth, 0x40000000u);
  Cell(set, 12, x, y + 640, depth, colour);
  if ((look & 1) != 0) {
    hal::gs::Gs_SetBlend(Display(), kBlendAdd);
    Cell(set, 10, x - 112, y + 528, depth, 0x80804040u);
    hal::gs::Gs_SetBlend(Display(), kBlendNormal);
  }
  Stretched(set, 13, x + 32, y + 928, depth, 1312, colour);
  const std::int64_t life = CharaStatus{status}.hp(), maximum = CharaStatus{status}.hp_max();
  if (maximum > 0) {
    // Life is capped at the maximum, e.g. 50 of 200 gives 328 of the 1312-long bar; side 3 and
    // side 1 choose their own bar cells, every other side the third.
    const std::int64_t length = std::min(life, maximum) * 1312 / maximum;
    Stretched(set, side == 3 ? 11 : side == 1 ? 14 : 15, x + 32, y + 928, depth, length, colour);
  }
  const GuestAddr name = CharaStatus{status}.name_chars().get().addr();
  if (name == 0) return;
  const GuestAddr font = hud_detail::Font();
  Font_MeasureText(font, name, 1.0f);
  const GuestAddr metrics = Font_GetMetrics(font);
  const std::int64_t nx = x - Guest_ReadU16(metrics + 10) / 2 + 704, ny = y - Guest_ReadU16(metrics + 12) / 2 + 848;
  Font_SetColor(font, 0x80000000u);
  // Four dark copies offset one pixel diagonally outline the name before the light copy is drawn
  // on top.
  for (int dx : {-16, 16}) {
    for (int dy : {-16, 16}) {
      Font_DrawTextUnscaled(font, name, static_cast<std::int32_t>(nx + dx), static_cast<std::int32_t>(ny + dy), depth);
    }
  }
  Font_SetColor(font, 0x808A8A8Au);
  Font_DrawTextUnscaled(font, name, static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny), depth);
}

GuestAddr MakeEnemies(GuestAddr hud) {
  const GuestAddr o = Make(hud, hud::kEnemies, ho::kEnemiesSize, ho::kEnemiesVtable);
  // Flag bit 1 is set at creation and on each Show; Draw skips all markers while bit 2 is set, and
  // Update returns 0 while bit 4 is set.
  if (o != 0) Guest_WriteU32(o + 120, 1);
  return o;
}

}  // namespace

GuestAddr Enemies_Dtor(GuestAddr o, std::int32_t flag) { return EndDestroy(o, flag); }

std::int32_t Enemies_Show(GuestAddr o, GuestAddr status, std::int32_t side) {
  Guest_WriteU32(o + 120, Guest_ReadU32(o + 120) | 1);
  if (status == 0) return 1;
  GuestAddr entry = 0;
  // An enemy already holding a live entry keeps it; otherwise the highest free entry from 5 down
  // is used, and with all six live the call is ignored.
  for (std::int32_t i = 0; i < 6 && entry == 0; ++i) {
    if (Guest_ReadU16(Marker(o, i) + 12) != 0 && Guest_ReadU32(Marker(o, i)) == status) entry = Marker(o, i);
  }
  for (std::int32_t i = 5; i >= 0 && entry == 0; --i) {
    if (Guest_ReadU16(Marker(o, i) + 12) == 0) entry = Marker(o, i);
  }
  if (entry == 0) return 1;
  // placed counts markers shown since the last Update, and highlight is the number set by
  // Hud_SetEnemyFlag.
  const std::int32_t placed = I32(o + 124), highlight = I32(o + 128);
  std::uint16_t look = 0;
  if (placed < highlight && highlight != 1) look = 1;
  // e.g. with highlight 3, the first three markers of a frame get the glow, and the first also
  // gets full alpha.
  if (placed == 0 && highlight != 0) look |= 2;
  Guest_WriteU16(entry + 4, look);
  Guest_WriteU16(entry + 6, static_cast<std::uint16_t>(side));
  Guest_WriteU32(entry, status);
  // Each marker shown in a frame sits 100 pixels right of the previous one; position and target
  // are written equal, so it is placed without sliding.
  const std::uint16_t place = static_cast<std::uint16_t>(placed * 1600);
  Guest_WriteU16(entry + 8, place);
  Guest_WriteU16(entry + 10, place);
  // Update counts this down, so a marker stays drawn only while Show keeps naming that enemy at
  // least every other Update.
  Guest_WriteU16(entry + 12, 2);
  SetI32(o + 124, placed + 1);
  return 1;
}

std::int32_t Enemies_Update(GuestAddr o) {
  SetI32(o + 124, 0);
  for (std::int32_t i = 0; i < 6; ++i) {
    const GuestAddr m = Marker(o, i);
    const std::int32_t pos = Guest_ReadU16(m + 8), target = Guest_ReadU16(m + 10);
    // Moves half way toward the target, at most 240 per Update, e.g. from 0 toward 1600 it moves
    // 240.
    const std::int32_t step = std::clamp((target - pos) / 2, -240, 240);
    Guest_WriteU16(m + 8, static_cast<std::uint16_t>(pos + step));
    if (Guest_ReadU16(m + 12) > 0) Guest_WriteU16(m + 12, static_cast<std::uint16_t>(Guest_ReadU16(m + 12) - 1));
  }
  return (Guest_ReadU32(o + 120) & 4) == 0 ? 1 : 0;
}

void Enemies_Draw(GuestAddr o, GuestAddr set) {
  if ((Guest_ReadU32(o + 120) & 2) != 0) return;
  // Also draws the friend entry (index 6), which the Show and Update loops over the six enemy
  // entries never touch.
  for (std::int32_t i = 0; i < 7; ++i) DrawMarker(Marker(o, i), set);
}

void Hud_ShowEnemy(GuestAddr hud, GuestAddr status, std::int32_t side) {
  if (hud == 0) return;
  GuestAddr o = Slot(hud, hud::kEnemies);
  // A failed make leaves nothing to show into, so the call returns.
  if (o == 0 && (o = MakeEnemies(hud)) == 0) return;
  GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr, std::int32_t)>(Guest_Ptr(o), hud::kVtable, hud::kSlotShow, o,
                                                                     status, side);
}

void Hud_SetEnemyFlag(GuestAddr hud, std::int32_t n) {
  if (hud != 0 && Slot(hud, hud::kEnemies) != 0) SetI32(Slot(hud, hud::kEnemies) + 128, n);
}

void Hud_SetFriendLife(GuestAddr hud, GuestAddr status) {
  if (hud == 0) return;
  GuestAddr o = Slot(hud, hud::kEnemies);
  if (o == 0) {
    // Clearing a friend when no marker object exists makes nothing.
    if (status == 0 || (o = MakeEnemies(hud)) == 0) return;
  }
  const GuestAddr friend_entry = o + 104;
  Guest_WriteU32(friend_entry, status);
  // Status 0 hides the friend marker, since DrawMarker skips entries without a status.
  if (status == 0) return;
  Guest_WriteU16(friend_entry + 4, 2);
  Guest_WriteU16(friend_entry + 6, 0);
  // The friend sits 500 pixels right, drawn at full alpha with the last bar cell; its frame count
  // of 2 is never counted down, so it stays until cleared.
  Guest_WriteU16(friend_entry + 8, 8000);
  Guest_WriteU16(friend_entry + 10, 8000);
  Guest_WriteU16(friend_entry + 12, 2);
}

// ---- Signboard ------------------------------------------------------------------------------

namespace {

// The cell whose record starts with the 8-byte name, or -1.
std::int32_t NamedCell(GuestAddr set, const char (&name)[9]) {
  // Walks the set's records in order, comparing only the first 8 bytes (the literal's ending nul
  // is not compared). An unreadable record name stops the search with -1.
  const hal::gs::SpriteSetHandle handle{set};
  const GuestAddr records = handle.records().get().addr();
  const std::uint32_t count = handle.count();
  if (records == 0) return -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GuestAddr r = hal::gs::SpriteRecord{records + hal::gs::SpriteRecord::kSize * i}.name().addr();
    if (!Guest_InRange(r, 8)) return -1;
    if (std::memcmp(Guest_Ptr(r), name, 8) == 0) return static_cast<std::int32_t>(i);
  }
  return -1;
}

}  // namespace

GuestAddr Kanban_Dtor(GuestAddr o, std::int32_t flag) {
  if (o == 0) return 0;
  FreeSprites(o + 24);
  return EndDestroy(o, flag);
}

std::int32_t Kanban_Show(GuestAddr o, std::int32_t board) {
  // Frees any set from an earlier board before loading the new one. Fields: +8 closing, +12 slide
  // frames, +16 door frames, +20 board, +24 sprite set.
  FreeSprites(o + 24);
  SetI32(o + 20, board);
  SetI32(o + 12, 10);
  SetI32(o + 16, 5);
  Guest_WriteU32(o + 24, LoadSprites(ho::kKanbanAssetBase + static_cast<std::uint32_t>(board)));
  return 1;
}

std::int32_t Kanban_Update(GuestAddr o) {
  // The board slides in over 10 Updates, and only then do the doors open over 5.
  if (I32(o + 12) > 0) {
    SetI32(o + 12, I32(o + 12) - 1);
  } else if (I32(o + 16) > 0) {
    SetI32(o + 16, I32(o + 16) - 1);
  }
  // A closing board ends once its slide has run out.
  return I32(o + 8) == 1 && I32(o + 12) == 0 ? 0 : 1;
}

void Kanban_Draw(GuestAddr o, GuestAddr) {
  const std::int32_t board = I32(o + 20);
  const GuestAddr set = Guest_ReadU32(o + 24);
  if (board < 0 || board >= 10 || !Loaded(set)) return;
  const std::int64_t s = I32(o + 12);
  // At 30 pixels per frame, an opening board starts 300 pixels left and arrives at s 0, and a
  // closing one moves back out the same way.
  const std::int64_t x = std::int64_t{Left()} - (I32(o + 8) == 1 ? (10 - s) * 480 : s * 480);
  const std::int64_t y = Top();
  const std::uint32_t depth = 0xFFF000;
  // Boards other than 0 are a single cell 0 of their own set.
  if (board != 0) {
    Cell(set, 0, x + 1104, y + 416, depth, kWhite, 17);
    return;
  }
  Cell(set, NamedCell(set, "my_plate"), x + 1104, y + 416, depth, kWhite, 17);
  const std::int32_t syoji = NamedCell(set, "my_syoji");
  // The doors start 52 pixels in from their open places and slide apart as the door counter drops,
  // e.g. the left door goes from x + 1968 to x + 1136.
  const std::int64_t shift = (std::int64_t{I32(o + 16)} * 832) / 5;
  Cell(set, syoji, x + shift + 1136, y + 480, depth, kWhite, 17);
  Cell(set, syoji, x - shift + 3728, y + 480, depth, kWhite, 17);
}

void Hud_ShowKanban(GuestAddr hud, std::int32_t board) {
  if (hud == 0) return;
  GuestAddr o = Slot(hud, hud::kKanban);
  if (o == 0) {
    o = Make(hud, hud::kKanban, ho::kKanbanSize, ho::kKanbanVtable);
    if (o == 0) return;
    SetI32(o + 12, 10);
  }
  GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t)>(Guest_Ptr(o), hud::kVtable, hud::kSlotShow, o, board);
}

void Hud_HideKanban(GuestAddr hud) {
  if (hud == 0) return;
  if (const GuestAddr o = Slot(hud, hud::kKanban)) {
    SetI32(o + 8, 1);
    // The slide restarts from 10 so the board moves out over ten Updates after the slot is
    // cleared.
    SetI32(o + 12, 10);
  }
  Guest_WriteU32(hud + hud::kKanban, 0);
}

// ---- Money --------------------------------------------------------------------------------

GuestAddr Money_Dtor(GuestAddr o, std::int32_t flag) {
  if (o == 0) return 0;
  FreeSprites(o + 20);
  return EndDestroy(o, flag);
}

std::int32_t Money_Show(GuestAddr o, std::int32_t x, std::int32_t y) {
  // Pixel positions become 1/16 pixels, multiplied in unsigned arithmetic so a large value wraps
  // instead of overflowing a signed int.
  SetI32(o + 12, static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * 16u));
  SetI32(o + 16, static_cast<std::int32_t>(static_cast<std::uint32_t>(y) * 16u));
  return 1;
}

// The flag set at creation keeps the panel; Hud_HideMoney clears it, which makes this return 0.
std::int32_t Money_Update(GuestAddr o) { return I32(o + 8) != 0 ? 1 : 0; }

void Money_Draw(GuestAddr o, GuestAddr) {
  const GuestAddr set = Guest_ReadU32(o + 20);
  if (!Loaded(set)) return;
  const std::int64_t x = std::int64_t{Left()} + I32(o + 12), y = std::int64_t{Top()} + I32(o + 16);
  const std::uint32_t depth = 0xFFF000;
  // A dark backing rectangle inset 2 pixels from the panel's corner.
  hud_detail::DrawPlainRect(x + 32, y + 32, x + 2288, y + 448, depth, 0x2A080404u);
  Cell(set, 0, x, y, depth, kWhite);
  const GuestAddr font = hud_detail::Font();
  Font_SetColor(font, 0x80BEC8D2u);
  const MessageTable* table = MessageTable_Get();
  if (const GuestAddr label = MessageTable_Find(table, 27)) {
    Font_DrawTextCentered(font, label, static_cast<std::int32_t>(x + 544), static_cast<std::int32_t>(y + 208), depth,
                          0.82f, 0.0f);
  }
  // The buffer is 512 bytes, and both Format and Append are given a 256-character limit.
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(512));
  if (buffer == 0) return;
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  // With no game state, the amount shows as 0.
  const std::int32_t money = state != 0 ? GameState{state}.money().get() : 0;
  if (WStr_Format(buffer, 256, "%d", money) >= 0) {
    // Message 5 is appended to the amount when it exists; message 27 above is the label.
    if (const GuestAddr unit = MessageTable_Find(table, 5)) WStr_Append(buffer, unit, 256);
    Font_DrawTextCentered(font, buffer, static_cast<std::int32_t>(x + 1680), static_cast<std::int32_t>(y + 208), depth,
                          0.82f, 0.0f);
  }
  Guest_Free(Guest_Ptr(buffer));
}

void Hud_ShowMoney(GuestAddr hud, std::int32_t x, std::int32_t y) {
  // A panel already shown is left where it is; only a new one takes the given position.
  if (hud == 0 || Slot(hud, hud::kMoney) != 0) return;
  const GuestAddr o = Make(hud, hud::kMoney, ho::kMoneySize, ho::kMoneyVtable);
  if (o == 0) return;
  SetI32(o + 8, 1);
  Guest_WriteU32(o + 20, LoadSprites(ho::kMoneyAsset));
  GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t, std::int32_t)>(Guest_Ptr(o), hud::kVtable, hud::kSlotShow, o,
                                                                         x, y);
}

void Hud_HideMoney(GuestAddr hud) {
  if (hud == 0) return;
  if (const GuestAddr o = Slot(hud, hud::kMoney)) SetI32(o + 8, 0);
  Guest_WriteU32(hud + hud::kMoney, 0);
}

namespace {

// Maps the guest code addresses held in each object's vtable to these functions, so the manager's
// slot calls reach them.
const GuestRegistrar kRegistrations{{
    {0x21EA20, GUEST_FN(TalkPrompt_Dtor)},   {0x21E230, GUEST_FN(TalkPrompt_Show)},
    {0x21E9A0, GUEST_FN(TalkPrompt_Update)}, {0x21E260, GUEST_FN(TalkPrompt_Draw)},
    {0x227430, GUEST_FN(Gauges_Dtor)},       {0x227280, GUEST_FN(Gauges_Show)},
    {0x226C90, GUEST_FN(Gauges_Update)},     {0x226B50, GUEST_FN(Gauges_Draw)},
    {0x242D20, GUEST_FN(Enemies_Dtor)},      {0x242C20, GUEST_FN(Enemies_Show)},
    {0x242BB0, GUEST_FN(Enemies_Update)},    {0x242A60, GUEST_FN(Enemies_Draw)},
    {0x242480, GUEST_FN(Death_Dtor)},        {0x242470, GUEST_FN(Death_Show)},
    {0x2423D0, GUEST_FN(Death_Update)},      {0x242060, GUEST_FN(Death_Draw)},
    {0x245F50, GUEST_FN(Kanban_Dtor)},       {0x245EB0, GUEST_FN(Kanban_Show)},
    {0x245E10, GUEST_FN(Kanban_Update)},     {0x245CB0, GUEST_FN(Kanban_Draw)},
    {0x2832A0, GUEST_FN(Money_Dtor)},        {0x283270, GUEST_FN(Money_Show)},
    {0x283260, GUEST_FN(Money_Update)},      {0x282FA0, GUEST_FN(Money_Draw)},
}};

}  // namespace
