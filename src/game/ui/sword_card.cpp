/*
 * Builds and draws the sword cards of a carousel. CardLayout_Read fills a shared layout record
 * from the swords parameter stream, and Card_Ctor or Card_New binds a card to that layout and a
 * SwordRecord. Card_BuildTexts fills the card's label and value pairs. Each frame, Card_Step and
 * Card_Place update a card before Card_DrawBody and Card_DrawPicture render it. Glows live
 * host-side in a map keyed by card address: Card_StepAnimation fills them from the layout's event
 * array, and Card_Dtor or Card_ClearAllGlows drops them. Each card keeps pointers into its layout,
 * so the layout has to outlive its cards.
 */
#include "game/ui/sword_card.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files/param_file.h"
#include "game/ui/font.h"
#include "game/ui/text_item.h"
#include "guest/sword_record.h"
#include "game/ui/gs_words.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"

namespace cl = card_layout;
namespace ge = glow_event;
namespace cd = card;

namespace {

constexpr std::uint64_t kBlendNormal = 0x8000000044ull, kBlendAdd = 0x8000000048ull;
constexpr double kPi = 3.14159265358979323846;

// Running glows by card address; a card's list goes with the card.
std::map<GuestAddr, std::vector<CardGlow>>& Glows() {
  // Host-side, so glows take no guest memory. The operator[] calls in the start and step functions
  // create an entry that only Card_Dtor or Card_ClearAllGlows removes.
  static std::map<GuestAddr, std::vector<CardGlow>> glows;
  return glows;
}

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
// Never below 1, so a zero or negative guest frame-rate word still gives a positive flash length.
std::int32_t Fps() { return std::max(1, Guest_ReadI32(kGuestFrameRate)); }
GuestAddr FontObject() { return Guest_ReadU32(kGuestFontWord); }

// Pairs sit kPairSize apart from kPairs. Each holds a label word (a message text address) and
// then, at +4, the GString of its value.
GuestAddr PairLabel(GuestAddr c, std::int32_t k) { return c + cd::kPairs + cd::kPairSize * static_cast<GuestAddr>(k); }
GuestAddr PairText(GuestAddr c, std::int32_t k) { return PairLabel(c, k) + 4; }
// Gives 0 for a GString with no rep, which DrawText then skips.
GuestAddr TextOf(GuestAddr string) {
  const GuestAddr rep = GString_Rep(string);
  return rep != 0 ? GStringRep_Data(rep) : 0;
}

float Brightness(GuestAddr c) { return Guest_ReadF32(c + cd::kBrightness); }
// Positions are stored as u16, so they read back as 0..65535.
std::int32_t X(GuestAddr c) { return Guest_ReadU16(c + cd::kX); }
std::int32_t Y(GuestAddr c) { return Guest_ReadU16(c + cd::kY); }
// Truncates, then shifts into the top byte. For example, 127 * 0.5 = 63.5 gives 0x3F000000.
std::uint32_t Alpha(float a) { return static_cast<std::uint32_t>(ui::Trunc(a)) << 24; }

// A rectangle of the layout block {left, top, right, bottom} at the card.
void LayoutRect(GuestAddr c, GuestAddr rect, std::uint32_t colour) {
  // Layout offsets are scaled by 16 into the card's position units. For example, a left of 3 at x
  // 1000 draws from 1048.
  const std::int64_t x = X(c), y = Y(c);
  ui::DrawRect(x + 16 * std::int64_t{I32(rect)}, y + 16 * std::int64_t{I32(rect + 4)}, x + 16 * std::int64_t{I32(rect + 8)},
               y + 16 * std::int64_t{I32(rect + 12)}, U32(c + cd::kDepth), colour);
}

void DrawText(GuestAddr text, std::int64_t x, std::int64_t y, std::uint32_t depth, float scale, bool centred) {
  if (text == 0) return;
  if (centred)
    Font_DrawTextCentered(FontObject(), text, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), depth, scale, 0);
  else
    Font_DrawText(FontObject(), text, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), depth, scale, 0);
}

}  // namespace

void CardLayout_Read(GuestAddr layout) {
  // Zeroed first, so after any early return the layout has length 0, count 0 and no events.
  std::memset(Guest_Ptr(layout), 0, cl::kSize);
  Guest_WriteU32(layout + cl::kVtable, cl::kVtableWord);
  const GuestAddr file = U32(kGuestSwordsParamsWord);
  if (file == 0) return;
  // Rewind the stream and read what it holds, each field only when whole.
  const ParamFile pf{file};
  pf.result_cursor() = pf.result().get();
  pf.result_left() = pf.result_size().get();
  const GuestAddr data = pf.result().get().addr();
  const std::uint32_t size = static_cast<std::uint32_t>(pf.result_size().get());
  // If the data is shorter than one block, the layout stays zero apart from its vtable.
  if (data == 0 || size < cl::kBlockSize) return;
  std::memcpy(Guest_Ptr(layout), Guest_Ptr(data), cl::kBlockSize);
  if (size < cl::kBlockSize + 4) return;
  // The count stays 0 unless an event array goes with it.
  const std::uint32_t count = U32(data + cl::kBlockSize);
  // The length needs 8 bytes past the block. The count, read before it, is kept only once the
  // length is present and the count lies in 1..kMaxEvents.
  if (size < cl::kBlockSize + 8) return;
  Guest_WriteI32(layout + cl::kLength, I32(data + cl::kBlockSize + 4));
  if (count == 0 || count > cl::kMaxEvents) return;
  const GuestAddr events = Guest_Addr(Host_Malloc(ge::kSize * count));
  if (events == 0) return;
  // Both count words get the same value, and CardLayout_Free clears both.
  Guest_WriteU32(layout + cl::kCount, count);
  Guest_WriteU32(layout + cl::kCount2, count);
  // Copies only the events wholly present in the data. For example, with room for 2.5 events and a
  // count of 4, whole is 2.
  const std::uint32_t whole = std::min<std::uint32_t>(count, (size - cl::kBlockSize - 8) / ge::kSize);
  std::memcpy(Guest_Ptr(events), Guest_Ptr(data + cl::kBlockSize + 8), ge::kSize * whole);
  Guest_WriteU32(layout + cl::kEvents, events);
}

void CardLayout_Free(GuestAddr layout) {
  if (layout == 0) return;
  // Frees the event array allocated by CardLayout_Read, then zeroes the pointer and counts so the
  // layout no longer refers to it.
  Host_Free(Guest_Ptr(U32(layout + cl::kEvents)));
  Guest_WriteU32(layout + cl::kEvents, 0);
  Guest_WriteU32(layout + cl::kCount, 0);
  Guest_WriteU32(layout + cl::kCount2, 0);
}

GuestAddr Card_Ctor(GuestAddr c, GuestAddr layout, GuestAddr record) {
  std::memset(Guest_Ptr(c), 0, cd::kSize);
  Guest_WriteU32(c + cd::kVtable, cd::kVtableWord);
  for (std::int32_t k = 0; k < cd::kPairCount; ++k) {
    // Each value GString gets the text item class word at +12.
    GString_Init(PairText(c, k));
    Guest_WriteU32(PairText(c, k) + 12, kTextItemVtable);
  }
  Guest_WriteU16(c + cd::kX, static_cast<std::uint16_t>(hal::gs::Gs_ScreenX(0, -1)));
  Guest_WriteU16(c + cd::kY, static_cast<std::uint16_t>(hal::gs::Gs_ScreenY(0, -1)));
  Guest_WriteF32(c + cd::kBrightness, 1.0f);
  // Points at the layout's length word. From there Card_StepAnimation reads the length, the event
  // count at +4 and the event array at +12.
  Guest_WriteU32(c + cd::kEventPart, layout != 0 ? layout + cl::kLength : 0);
  // Both sprite slots start from the same global set: kSprites feeds the glow sprite, and
  // kSprites2 feeds the face entries.
  Guest_WriteU32(c + cd::kSprites, U32(kGuestSwordsSpritesWord));
  Guest_WriteU32(c + cd::kSprites2, U32(kGuestSwordsSpritesWord));
  Guest_WriteU32(c + cd::kRecord, record);
  Guest_WriteU32(c + cd::kLayout, layout);
  GuestAddr entry = 0;
  if (record != 0) {
    const GuestAddr list = SwordPictures_Get();
    const std::int32_t id = SwordRecord{record}.picture();
    // The picture entry is taken only when the list has an array and the id is below the count at
    // list + 4. Otherwise it stays 0 and no picture is drawn.
    if (list != 0 && U32(list) != 0 && id >= 0 && static_cast<std::uint32_t>(id) < U32(list + 4))
      entry = U32(list) + kSwordPictureEntrySize * static_cast<GuestAddr>(id);
  }
  Guest_WriteU32(c + cd::kPicture, entry);
  return c;
}

GuestAddr Card_New(GuestAddr layout, GuestAddr record, GuestAddr vtable_word) {
  const GuestAddr c = Guest_Addr(Host_Malloc(cd::kSize));
  if (c == 0) return 0;
  Card_Ctor(c, layout, record);
  // The constructor writes the card vtable, and Card_New then replaces it with the caller's word.
  Guest_WriteU32(c + cd::kVtable, vtable_word);
  return c;
}

GuestAddr Card_Dtor(GuestAddr c, std::int32_t flag) {
  if (c == 0) return 0;
  // Releases the value texts in reverse order. The label words are message text addresses and are
  // not released here.
  for (std::int32_t k = cd::kPairCount - 1; k >= 0; --k) GString_Release(PairText(c, k));
  Glows().erase(c);
  // Guest_EndDestroy gets the flag; Card_Delete passes 1.
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(c), flag));
}

void Card_Delete(GuestAddr c) { Card_Dtor(c, 1); }

void Card_BuildTexts(GuestAddr c) {
  const SwordRecord r{U32(c + cd::kRecord)};
  // Without a record, the labels and texts stay as they are.
  if (!r) return;
  struct Pair {
    std::int32_t label;
    std::u16string text;
  };
  // The name is at most 44 characters of the record's 88 bytes.
  const Pair pairs[cd::kPairCount] = {
      {51 + r.style(), ui::GuestText(r.name().addr(), 44)},
      {46, ui::Number(r.stage())},
      {47, ui::Number(r.attack())},
      {49, (ui::Number(r.quality_a()) + ui::Message(2) + ui::Number(r.quality_b())).substr(0, 40)},
      {48, ui::Number(r.defense())},
      {50, ui::Number(r.kills())},
  };
  for (std::int32_t k = 0; k < cd::kPairCount; ++k) {
    // The label word holds a message text address, while the value is copied into the pair's
    // GString.
    Guest_WriteU32(PairLabel(c, k), ui::MessageText(pairs[k].label));
    ui::AssignGString(PairText(c, k), pairs[k].text);
  }
}

void Card_StartAnimation(GuestAddr c) {
  // Marks the card as in hand and restarts the event scan at frame 0 with no glows. The in-hand
  // flag also gives a steady glow once the animation ends.
  Guest_WriteU8(c + cd::kInHand, 1);
  Guest_WriteI32(c + cd::kFrame, 0);
  Guest_WriteI32(c + cd::kNextEvent, 0);
  Guest_WriteI32(c + cd::kRunning, 1);
  Glows()[c].clear();
}

void Card_ClearMark(GuestAddr c) { Guest_WriteU8(c + cd::kInHand, 0); }

void Card_StepAnimation(GuestAddr c) {
  if (I32(c + cd::kRunning) == 0) return;
  const GuestAddr part = U32(c + cd::kEventPart);
  const std::int32_t frame = I32(c + cd::kFrame);
  std::vector<CardGlow>& glows = Glows()[c];
  if (part != 0) {
    const std::uint32_t count = U32(part + 4);
    const GuestAddr events = U32(part + 12);
    std::int32_t next = I32(c + cd::kNextEvent);
    // Events are taken in array order while their start equals the current frame, so the array
    // must be in ascending start order. The first event whose start differs ends the scan for this
    // frame.
    while (events != 0 && next >= 0 && static_cast<std::uint32_t>(next) < count) {
      const GuestAddr e = events + ge::kSize * static_cast<GuestAddr>(next);
      if (I32(e + ge::kStart) != frame) break;
      // A new glow starts rising with counter 0.
      glows.push_back({1, 0, I32(e + ge::kStart), I32(e + ge::kRise), I32(e + ge::kFall), I32(e + ge::kAlpha),
                       I32(e + ge::kOffsetX), I32(e + ge::kOffsetY)});
      ++next;
    }
    Guest_WriteI32(c + cd::kNextEvent, next);
  }
  for (auto it = glows.begin(); it != glows.end();) {
    bool leaves = false;
    // With rise 2 and fall 3, the counter goes 1, 2 while rising, then switches to falling at 0
    // and counts 1, 2, 3, and the glow leaves on the next step. A fall below 1 drops the glow
    // right at the switch.
    if (it->rising != 0 && it->counter >= it->rise) {
      it->rising = 0;
      it->counter = 0;
      leaves = it->fall < 1;
    } else if (it->rising == 0 && it->counter >= it->fall) {
      leaves = true;
    }
    if (leaves) {
      it = glows.erase(it);
      continue;
    }
    ++it->counter;
    ++it;
  }
  Guest_WriteI32(c + cd::kFrame, frame + 1);
  // Running stops once the next frame reaches the layout length, or at once without a layout. For
  // example, length 10 stops after the step of frame 9.
  if (part == 0 || frame + 1 >= I32(part)) Guest_WriteI32(c + cd::kRunning, 0);
}

void Card_Step(GuestAddr c) {
  Card_StepAnimation(c);
  if (I32(c + cd::kFlash) == 0) return;
  const std::int32_t f = I32(c + cd::kFlashFrame) + 1;
  Guest_WriteI32(c + cd::kFlashFrame, f);
  // The flash lasts 18 frames at 30 fps and scales with the rate (36 at 60). It ends on the step
  // that passes that count.
  if (f > Fps() * 18 / 30) {
    Guest_WriteI32(c + cd::kFlash, 0);
    Guest_WriteI32(c + cd::kFlashFrame, 0);
  }
}

void Card_Place(GuestAddr c, float progress) {
  const float start = Guest_ReadF32(c + cd::kStartAngle), change = Guest_ReadF32(c + cd::kAngleChange);
  float a = start + progress * change;
  // Moving from position 2 to 1, the angle jumps at the first nonzero progress to the halfway
  // point and covers the other half. For example, start 90, change 60 and progress 0.5 give 90 +
  // 0.75 * 60 = 135.
  if (Guest_ReadI16(c + cd::kOldPosition) == 2 && Guest_ReadI16(c + cd::kPosition) == 1)
    a = progress > 0 ? start + ((1 + progress) / 2) * change : start;
  // fmod keeps the sign, so negative angles are lifted into 0..360; -30 becomes 330.
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  const GuestAddr ring = U32(c + cd::kCarousel);
  const double rad = a * kPi / 180.0;
  if (ring != 0) {
    // A point on an ellipse around the carousel centre, scaled by 16 into the units the GS screen
    // mapping takes.
    const std::int64_t px = ui::Trunc(static_cast<float>(std::cos(rad) * Guest_ReadF32(ring + carousel::kRadiusX))) +
                            std::int64_t{I32(ring + carousel::kCentreX)};
    const std::int64_t py = ui::Trunc(static_cast<float>(std::sin(rad) * Guest_ReadF32(ring + carousel::kRadiusY))) +
                            std::int64_t{I32(ring + carousel::kCentreY)};
    Guest_WriteU16(c + cd::kX, static_cast<std::uint16_t>(hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * px), -1)));
    Guest_WriteU16(c + cd::kY, static_cast<std::uint16_t>(hal::gs::Gs_ScreenY(static_cast<std::int32_t>(16 * py), -1)));
  }
  // Depth varies by up to 30 around 0xFFFFB4. It is greatest at 40 degrees and least at 220.
  Guest_WriteU32(c + cd::kDepth,
                 static_cast<std::uint32_t>(ui::Trunc(static_cast<float>(std::cos(rad - 40.0 * kPi / 180.0) * 30)) + 0xFFFFB4));
  const std::int32_t target = I32(c + cd::kTargetAlpha), from = I32(c + cd::kStartAlpha);
  // Alpha moves linearly from the start alpha to the target alpha as progress goes from 0 to 1.
  Guest_WriteU8(c + cd::kAlpha, static_cast<std::uint8_t>(ui::Trunc(progress * static_cast<float>(target - from) +
                                                                     static_cast<float>(from))));
}

void Card_DrawBody(GuestAddr c) {
  const GuestAddr layout = U32(c + cd::kLayout);
  if (layout == 0) return;
  const float b = Brightness(c);
  // Text alpha is 128 at full brightness. It is stored because Card_DrawPicture reuses the value
  // left by the last Card_DrawBody for the kind name.
  const std::uint32_t text_alpha = static_cast<std::uint8_t>(ui::Trunc(128 * b));
  Guest_WriteU8(c + cd::kTextAlpha, static_cast<std::uint8_t>(text_alpha));
  const std::uint32_t depth = U32(c + cd::kDepth);
  const std::int64_t x = X(c), y = Y(c);
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);

  LayoutRect(c, layout + cl::kShadow, Alpha(83 * b) | 0x080404);
  LayoutRect(c, layout + cl::kFace, Alpha(127 * b) | 0xACB2BE);

  const GuestAddr sprites = U32(c + cd::kSprites2);
  // Half the flash length, so the flash peaks midway; at 30 fps h is 9.
  const std::int32_t h = (Fps() * 18 / 30) / 2;
  for (std::int32_t k = 0; k < cl::kEntryCount; ++k) {
    const GuestAddr e = layout + cl::kEntries + cl::kEntrySize * static_cast<GuestAddr>(k);
    const std::int32_t ex = static_cast<std::int32_t>(x + 16 * std::int64_t{I32(e + 4)});
    const std::int32_t ey = static_cast<std::int32_t>(y + 16 * std::int64_t{I32(e + 8)});
    hal::gs::SpriteSet_Draw(sprites, I32(e), ex, ey, depth, text_alpha << 24 | 0x808080);
    const std::int32_t flash = I32(c + cd::kFlash);
    // Entry 4 flashes for flash bit 1, and entry 8 for bit 2.
    if ((k == 4 && (flash & 1) != 0) || (k == 8 && (flash & 2) != 0)) {
      const float f = static_cast<float>(I32(c + cd::kFlashFrame));
      // A triangle going 0, then 1, then 0 over the flash. With h at 9, frame 9 gives 1, and
      // frames 0 and 18 give 0.
      const float rise = h > 0 ? 1 - std::fabs(f / static_cast<float>(h) - 1) : 0;
      // Additive blending is set only around the flash sprite and switched back at once, so later
      // draws use normal blending.
      hal::gs::Gs_SetBlend(display, kBlendAdd);
      hal::gs::SpriteSet_Draw(sprites, 6, ex, ey, depth, Alpha(rise * 0.8f * static_cast<float>(text_alpha)) | 0x808080);
      hal::gs::Gs_SetBlend(display, kBlendNormal);
    }
  }

  LayoutRect(c, layout + cl::kPanel, Alpha(127 * b) | 0x1A1818);

  Font_SetColor(FontObject(), text_alpha << 24 | 0xBCBEC8);
  const GuestAddr first = layout + cl::kEntries;
  // Entry 0 holds the name at full scale, left-aligned. Pair 0's label is the kind name, which
  // Card_DrawPicture draws.
  DrawText(TextOf(PairText(c, 0)), x + 16 * std::int64_t{I32(first + 12)}, y + 16 * std::int64_t{I32(first + 16)},
           depth, 1.0f, false);
  for (std::int32_t k = 1; k < cl::kEntryCount; ++k) {
    const GuestAddr e = layout + cl::kEntries + cl::kEntrySize * static_cast<GuestAddr>(k);
    // Entries 1..10 take label 1, number 1, label 2, number 2 and so on.
    const std::int32_t pair = (k + 1) / 2;
    const GuestAddr text = (k % 2) != 0 ? U32(PairLabel(c, pair)) : TextOf(PairText(c, pair));
    DrawText(text, x + 16 * std::int64_t{I32(e + 12)}, y + 16 * std::int64_t{I32(e + 16)}, depth, 0.9f, true);
  }

  const std::int64_t ax = x + 16 * std::int64_t{I32(layout + cl::kGlowAnchor)};
  const std::int64_t ay = y + 16 * std::int64_t{I32(layout + cl::kGlowAnchor + 4)};
  const GuestAddr glow_set = U32(c + cd::kSprites);
  if (I32(c + cd::kRunning) != 0) {
    // Each glow's level runs from 0 to 1 while rising and from 1 to 0 while falling, scaled by its
    // alpha and the brightness. A zero rise gives full light, and a zero fall gives none.
    for (const CardGlow& g : Card_Glows(c)) {
      float level = 0;
      if (g.rising != 0)
        level = g.rise > 0 ? static_cast<float>(g.counter) / static_cast<float>(g.rise) : 1.0f;
      else
        level = g.fall > 0 ? 1 - static_cast<float>(g.counter) / static_cast<float>(g.fall) : 0.0f;
      hal::gs::SpriteSet_Draw(glow_set, 5, static_cast<std::int32_t>(ax + 16 * std::int64_t{g.offset_x}),
                            static_cast<std::int32_t>(ay + 16 * std::int64_t{g.offset_y}), depth,
                            Alpha(level * b * static_cast<float>(g.alpha)) | 0x808080);
    }
  } else if (Guest_ReadU8(c + cd::kInHand) != 0) {
    // After the animation, a card still in hand shows one steady glow at the anchor.
    hal::gs::SpriteSet_Draw(glow_set, 5, static_cast<std::int32_t>(ax), static_cast<std::int32_t>(ay), depth,
                          Alpha(128 * b) | 0x808080);
  }

  // The last layer covers the face in a dark colour whose alpha comes from Card_Place's
  // interpolation.
  LayoutRect(c, layout + cl::kFace, Alpha(static_cast<float>(Guest_ReadU8(c + cd::kAlpha)) * b) | 0x080404);
}

void Card_DrawPicture(GuestAddr c) {
  const GuestAddr layout = U32(c + cd::kLayout);
  if (layout == 0) return;
  const float b = Brightness(c);
  const std::int64_t x = X(c), y = Y(c);
  const std::uint32_t depth = U32(c + cd::kDepth);
  const GuestAddr entry = U32(c + cd::kPicture);
  if (entry != 0) {
    // The draw request is a guest allocation made per call and freed right after the picture is
    // drawn.
    const GuestAddr req = CellDraw_New(0, x + 16 * std::int64_t{I32(layout + cl::kPicture)},
                                      y + 16 * std::int64_t{I32(layout + cl::kPicture + 4)}, depth, -1, -1,
                                      Alpha(128 * b) | 0x808080);
    if (req != 0) {
      SwordPicture_Draw(entry, req);
      Guest_Free(Guest_Ptr(req));
    }
  }
  const GuestAddr kind = U32(PairLabel(c, 0));
  if (kind == 0) return;
  const std::uint32_t a = std::uint32_t{Guest_ReadU8(c + cd::kTextAlpha)} << 24;
  const std::int64_t kx = x + 16 * std::int64_t{I32(layout + cl::kKindName)};
  const std::int64_t ky = y + 16 * std::int64_t{I32(layout + cl::kKindName + 4)};
  Font_SetColor(FontObject(), a | 0x101010);
  // Four dark copies, offset 32 units left, right, up and down, make an outline before the light
  // text goes on top.
  for (const auto& [dx, dy] : {std::pair{-32, 0}, std::pair{32, 0}, std::pair{0, -32}, std::pair{0, 32}})
    DrawText(kind, kx + dx, ky + dy, depth, 0.9f, true);
  Font_SetColor(FontObject(), a | 0xBCBEC8);
  DrawText(kind, kx, ky, depth, 0.9f, true);
}

const std::vector<CardGlow>& Card_Glows(GuestAddr c) {
  // Cards without glows share one empty list. The returned reference holds only while that card's
  // entry stays in the map and its list is unchanged.
  static const std::vector<CardGlow> none;
  const auto it = Glows().find(c);
  return it == Glows().end() ? none : it->second;
}

void Card_ClearAllGlows() { Glows().clear(); }

namespace {
// Routes the guest destructor address to Card_Dtor, so guest calls to that slot run this host
// code.
const GuestRegistrar kRegistrations{{
    {cd::kDtorAddress, GUEST_FN(Card_Dtor)},
}};
}  // namespace
