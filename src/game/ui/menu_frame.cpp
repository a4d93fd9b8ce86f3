/*
 * Builds, steps and draws the pause menu's frame, which is a record in guest memory reached
 * through offsets. Frame_New fills the record and sets the eight text items. It aims both gauges
 * at the status's HP and the game state's rest values, and copies positions from the shared frame
 * layout when that layout is already loaded. The built word is written last, and only then does
 * Frame_DrawPanel draw. Each frame, Frame_Step counts arrow nudges down and rolls the gauges with
 * FrameGauge_Step, rewriting a gauge's number text only on the step it arrives, while the Target
 * setters change only targets.
 */
#include "game/ui/menu_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "game/world/chara_status.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"

namespace mf = menu_frame;
namespace fg = frame_gauge;

namespace {

constexpr std::uint32_t kDepth = 0xFFFF82;
constexpr std::uint32_t kLight = 0x7FBCBEC8, kDark = 0x7F100E0F;
constexpr std::uint32_t kShadow = 0x52080404, kGaugeFrame = 0x7FACB2BE, kGaugeEmpty = 0x7F181A1A;
constexpr std::uint32_t kWarningColour = 0x80337AD2;
constexpr std::uint32_t kStageBox = 0x7F1A1C20, kStageTop = 0x7F70666F, kStageBottom = 0x7FA9A1A8;
// Text items keep at most this many UTF-16 code units; SetText cuts anything longer.
constexpr std::size_t kTextLimit = 62;
// Labels, pairs and money made in Frame_BuildTexts use kBuildScale; the stage count and the gauge
// numbers rewritten in Frame_Step use kRebuildScale.
constexpr float kBuildScale = 0.9f, kRebuildScale = 0.82f;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
// The guest frame rate, floored at 1 so that the step and nudge lengths derived from it never
// divide by zero.
std::int32_t Fps() { return std::max(1, Guest_ReadI32(kGuestFrameRate)); }
GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }
GuestAddr FontObject() { return Guest_ReadU32(kGuestFontWord); }
std::int32_t CentreX() { return hal::gs::Gs_ScreenX(0, 0); }
std::int32_t CentreY() { return hal::gs::Gs_ScreenY(0, 0); }
// Text item k lies kTextItemSize bytes after item k-1, starting at kTexts; k runs 0..7.
GuestAddr Text(GuestAddr f, std::int32_t k) { return f + mf::kTexts + kTextItemSize * static_cast<GuestAddr>(k); }
GuestAddr Layout(GuestAddr f) { return U32(f + mf::kLayout); }
// True only when the frame has a layout and that group's loaded byte is set; PlaceOnLayout and the
// arrow nudge both depend on it.
bool LayoutLoaded(GuestAddr f) { return Layout(f) != 0 && Guest_ReadU8(Layout(f) + sprite_group::kLoaded) != 0; }

void SetText(GuestAddr f, std::int32_t k, const std::u16string& text, float scale) {
  // The text is cut to kTextLimit code units before the item is set, and the scale is applied
  // afterwards.
  ui::SetTextItem(Text(f, k), text.substr(0, kTextLimit));
  TextItem_SetScale(Text(f, k), scale);
}

std::u16string Pair(std::int64_t value, std::int64_t maximum) {
  // Formats the value, message 2's text and the maximum in that order; for example, 35 and 50 give
  // the digits 35, message 2, then 50.
  return ui::Number(value) + ui::Message(2) + ui::Number(maximum);
}

std::int32_t Hp(GuestAddr status) {
  const std::int16_t hp = CharaStatus{status}.hp();
  // An HP of -1 is shown and rolled as 0.
  return hp == -1 ? 0 : hp;
}
std::int32_t HpMax(GuestAddr status) { return CharaStatus{status}.hp_max(); }

// Only the targets change here; the shown values roll toward them later in FrameGauge_Step.
void SetGaugeTargets(GuestAddr g, std::int32_t value, std::int32_t maximum) {
  Guest_WriteI16(g + fg::kTarget, static_cast<std::int16_t>(value));
  Guest_WriteI16(g + fg::kTargetMax, static_cast<std::int16_t>(maximum));
}

void SetGauge(GuestAddr g, std::int32_t x, std::int32_t y, std::int32_t value, std::int32_t maximum,
              std::int32_t full, std::int32_t step, std::uint32_t top, std::uint32_t bottom, bool separators,
              bool warning) {
  Guest_WriteU16(g + fg::kX, static_cast<std::uint16_t>(x));
  Guest_WriteU16(g + fg::kY, static_cast<std::uint16_t>(y));
  SetGaugeTargets(g, value, maximum);
  Guest_WriteI16(g + fg::kFullScale, static_cast<std::int16_t>(full));
  Guest_WriteI16(g + fg::kStep, static_cast<std::int16_t>(step));
  Guest_WriteU32(g + fg::kTop, top);
  Guest_WriteU32(g + fg::kBottom, bottom);
  Guest_WriteI32(g + fg::kSeparators, separators ? 1 : 0);
  Guest_WriteU8(g + fg::kWarning, warning ? 1 : 0);
  // The shown values start equal to the targets, so a freshly set gauge has already arrived and
  // does not roll.
  Guest_WriteI16(g + fg::kShown, static_cast<std::int16_t>(value));
  Guest_WriteI16(g + fg::kShownMax, static_cast<std::int16_t>(maximum));
}

// One number of a gauge moved towards its target by the step rule.
std::int32_t Toward(std::int32_t shown, std::int32_t target, std::int32_t c) {
  const std::int32_t d = std::abs(target - shown);
  if (d == 0) return shown;
  std::int32_t move;
  // With step c = 2 and distance 50 (beyond 10*c = 20), move = 2 + ((25 - 10) >> 1) = 9; at
  // distance 15 the move is c = 2; with c <= 0 the move is half the distance. The clamp keeps
  // every move between 1 and the distance, so the value never overshoots.
  if (c > 0 && d <= 10 * c)
    move = c;
  else if (c <= 0)
    move = d / 2;
  else
    move = c + ((d / c - 10) >> 1);
  // A step of 0 (gauge B at 60 frames a second) would halve a distance of 1
  // to nothing and never arrive.
  move = std::clamp(move, 1, d);
  return target > shown ? shown + move : shown - move;
}

// The value's target, cut to the target maximum.
std::int32_t Target(GuestAddr g) {
  // For example, a target of 120 with a target maximum of 100 gives 100.
  return std::min<std::int32_t>(Guest_ReadI16(g + fg::kTarget), Guest_ReadI16(g + fg::kTargetMax));
}

bool Arrived(GuestAddr g) {
  // Arrival needs both the shown value at the cut target and the shown maximum at the target
  // maximum.
  return Guest_ReadI16(g + fg::kShown) == Target(g) && Guest_ReadI16(g + fg::kShownMax) == Guest_ReadI16(g + fg::kTargetMax);
}

// The centre of element `id` of the layout into `x`, `y` (layout units).
void Centre(GuestAddr layout, std::int32_t id, std::int32_t* x, std::int32_t* y) {
  // This result block comes from the guest heap; when the allocation fails, x and y are left as
  // they were, and the callers start them at 0.
  const GuestAddr out = Guest_Addr(Guest_Alloc(8));
  if (out == 0) return;
  SpriteGroup_GetCentre(out, layout, id, -1);
  *x = I32(out);
  *y = I32(out + 4);
  Guest_Free(Guest_Ptr(out));
}

void Corners(GuestAddr layout, std::int32_t id, std::int32_t rect[4]) {
  const GuestAddr out = Guest_Addr(Guest_Alloc(16));
  // When the allocation fails, rect keeps its earlier contents, so in PlaceOnLayout the previous
  // element's corners are reused.
  if (out == 0) return;
  SpriteGroup_GetRect(out, layout, id, -1);
  for (GuestAddr k = 0; k < 4; ++k) rect[k] = I32(out + 4 * k);
  Guest_Free(Guest_Ptr(out));
}

void MoveSub(GuestAddr layout, std::int32_t sub_id, std::int32_t dx, std::int32_t dy) {
  const GuestAddr offset = Guest_Addr(Guest_Alloc(8));
  if (offset == 0) return;
  Guest_WriteI32(offset, dx);
  Guest_WriteI32(offset + 4, dy);
  // The offset is passed through an 8-byte guest block holding {dx, dy}, which is freed right
  // after the call.
  SpriteGroup_MoveSub(layout, offset, sub_id);
  Guest_Free(Guest_Ptr(offset));
}

// Step 5 of building: everything that needs the frame's layout.
void PlaceOnLayout(GuestAddr f) {
  // Precondition: LayoutLoaded(f) must hold, and Frame_New calls this only in that case.
  const GuestAddr layout = Layout(f);
  SpriteGroup_SetDepth(layout, kDepth);
  SpriteGroup_SetDepthSub(layout, 0xFFFF80, 4);
  SpriteGroup_Hide(layout, 0);
  std::int32_t r[4] = {};
  Corners(layout, 25, r);
  // The four kBody words come from rect words 2, 3, 2 and 1 of elements 25, 26, 27 and 28, each
  // moved one unit inward.
  Guest_WriteI32(f + mf::kBody, r[2] + 1);
  Corners(layout, 26, r);
  Guest_WriteI32(f + mf::kBody + 4, r[3] - 1);
  // Element 26's word 1 is saved here because rect is overwritten before the last kExtra word is
  // derived from it.
  const std::int32_t y0_26 = r[1];
  Corners(layout, 27, r);
  Guest_WriteI32(f + mf::kBody + 8, r[2] - 1);
  Corners(layout, 28, r);
  Guest_WriteI32(f + mf::kBody + 12, r[1] + 1);
  Corners(layout, 20, r);
  Guest_WriteI32(f + mf::kExtra, r[2] + 1);
  Guest_WriteF32(f + mf::kExtra + 4, 0.0f);
  Corners(layout, 21, r);
  Guest_WriteI32(f + mf::kExtra + 8, r[0] - 1);
  Guest_WriteI32(f + mf::kExtra + 12, y0_26 + 3);
  for (std::int32_t k = 0; k < 8; ++k) {
    std::int32_t x = 0, y = 0;
    // Items 0..3 sit at the centres of elements 12, 14, 16 and 18, and items 4..7 at elements 13,
    // 15, 17 and 19; item 6 (the stage count) is moved 3 units left.
    Centre(layout, k < 4 ? 12 + 2 * k : 13 + 2 * (k - 4), &x, &y);
    Guest_WriteI32(Text(f, k), k == 6 ? x - 3 : x);
    Guest_WriteI32(Text(f, k) + 4, y);
  }
  const std::pair<std::int32_t, GuestAddr> anchors[] = {
      {22, mf::kDescriptionAt}, {23, mf::kCaption1At}, {24, mf::kCaption2At}};
  for (const auto& [id, at] : anchors) {
    std::int32_t x = 0, y = 0;
    Centre(layout, id, &x, &y);
    Guest_WriteI32(f + at, x);
    Guest_WriteI32(f + at + 4, y);
  }
  // A locked frame hides the page arrows; an unlocked one shows them.
  Frame_SetPageArrows(f, Guest_ReadU8(f + mf::kLocked) != 0 ? 0 : 1);
}

void DrawGaugeRect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t colour) {
  // Turns a width and height into the corner pair that ui::DrawRect takes, always at the frame's
  // depth.
  ui::DrawRect(x, y, x + w, y + h, kDepth, colour);
}

}  // namespace

GuestAddr Frame_New(GuestAddr context, std::int32_t kind, std::uint8_t locked) {
  const GuestAddr f = Guest_Addr(Host_Malloc(mf::kSize));
  // Returns 0 before anything is written when the host allocation fails.
  if (f == 0) return 0;
  Guest_WriteU32(f + mf::kVtable, mf::kVtableWord);
  // Without a context the frame has no status, and then the gauges and the stage position are
  // never set.
  const GuestAddr status = context != 0 ? MenuContext{context}.status().get().addr() : 0;
  Guest_WriteU32(f + mf::kStatus, status);
  Guest_WriteI32(f + mf::kKind, kind);
  Guest_WriteU8(f + mf::kLocked, locked);
  for (std::int32_t k = 0; k < 8; ++k) TextItem_Init(Text(f, k));
  GString_Init(f + mf::kDescription);
  GString_SetLength(f + mf::kDescription, 0);
  Guest_WriteU32(f + mf::kDescription + 12, kTextItemVtable);
  // Page switching starts out allowed only for an unlocked frame, the same rule that
  // Frame_SetPageArrows keeps.
  Guest_WriteI16(f + mf::kSwitching, locked != 0 ? 0 : 1);
  const GuestAddr resources = MenuResources_Get();
  // The layout word is 0 when the shared resources cannot be made, and it may point at a group
  // that is still loading; this is why PlaceOnLayout is guarded below.
  Guest_WriteU32(f + mf::kLayout, resources != 0 ? U32(resources + menu_resources::kFrameLayout) : 0);

  Frame_BuildTexts(f);
  if (status != 0) {
    const GameState state{State()};
    const std::int32_t cx = CentreX(), cy = CentreY(), fps = Fps();
    // Gauge A shows HP with a full scale of 1000 and a step of 300/fps*30/fps in integer
    // arithmetic: 10 at 30 fps and 2 at 60 fps. Gauge B shows rest with a full scale of 10 and a
    // step of 30/fps: 1 at 30 fps and 0 at 60 fps.
    SetGauge(f + mf::kGaugeA, cx - 3808, cy + 416, Hp(status), HpMax(status), 1000,
             300 / fps * 30 / fps, 0x7F3B6001, 0x7F759A2B, false, true);
    SetGauge(f + mf::kGaugeB, cx - 3808, cy + 768, state ? state.rest().get() : 0,
             state ? state.rest_max().get() : 0, 10, 30 / fps, 0x7F192E92, 0x7F3B5B75, true, false);
    Guest_WriteU16(f + mf::kStageX, static_cast<std::uint16_t>(cx - 3808));
    Guest_WriteU16(f + mf::kStageY, static_cast<std::uint16_t>(cy + 1120));
  }
  const std::int32_t captions[2][2] = {{133, 134}, {133, 135}};
  // Only kinds 0 and 1 get page captions, from messages 133/134 and 133/135; the
  // Frame_SetCaptions(f, 0) call below copies them into the drawn captions.
  if (kind == 0 || kind == 1) {
    Guest_WriteU32(f + mf::kPageCaption1, ui::MessageText(captions[kind][0]));
    Guest_WriteU32(f + mf::kPageCaption2, ui::MessageText(captions[kind][1]));
  }
  Frame_SetCaptions(f, 0);
  if (LayoutLoaded(f)) PlaceOnLayout(f);
  // Written after everything else, because Frame_DrawPanel draws nothing until this word equals
  // kBuiltValue.
  Guest_WriteI32(f + mf::kBuilt, mf::kBuiltValue);

  std::int32_t stages = 0;
  const GuestAddr state = State();
  const std::int32_t slot = state != 0 ? CarriedSwords_GetCurrent(state) : -1;
  const GuestAddr carried = context != 0 ? MenuContext{context}.carried().get().addr() : 0;
  // The count is the stage of the carried sword record at the current slot; it stays 0 when there
  // is no game state, no current slot or no carried list.
  if (slot >= 0 && carried != 0) stages = SwordRecord{carried + SwordRecord::kSize * static_cast<GuestAddr>(slot)}.stage();
  Frame_SetStageCount(f, stages);
  return f;
}

void Frame_BuildTexts(GuestAddr f) {
  const GuestAddr status = U32(f + mf::kStatus);
  const GameState state{State()};
  // Items 4 and 5 hold the gauge pairs, items 0..3 hold labels from messages 139..141 and 27, and
  // item 7 holds the money followed by message 5; item 6 is set by Frame_SetStageCount.
  SetText(f, 4, status != 0 ? Pair(Hp(status), HpMax(status)) : Pair(0, 0), kBuildScale);
  SetText(f, 5, state ? Pair(state.rest(), state.rest_max()) : Pair(0, 0), kBuildScale);
  for (std::int32_t k = 0; k < 3; ++k) SetText(f, k, ui::Message(139 + k), kBuildScale);
  SetText(f, 3, ui::Message(27), kBuildScale);
  SetText(f, 7, ui::Number(state ? state.money().get() : 0) + ui::Message(5), kBuildScale);
}

GuestAddr Frame_Dtor(GuestAddr f, std::int32_t flag) {
  if (f == 0) return 0;
  // The frame's own vtable word is written back before its members are torn down.
  Guest_WriteU32(f + mf::kVtable, mf::kVtableWord);
  // The text items are destroyed in the reverse of their construction order, and the description
  // string after them.
  for (std::int32_t k = 7; k >= 0; --k) TextItem_Dtor(Text(f, k), 0);
  GString_Release(f + mf::kDescription);
  // The flag is handed on to Guest_EndDestroy, and its result is returned.
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(f), flag));
}

void Frame_SetText(GuestAddr f, GuestAddr text) {
  if (f == 0) return;
  // Sets the description string that Frame_DrawPanel draws last; an empty text suppresses the box.
  ui::AssignGString(f + mf::kDescription, ui::GuestText(text));
}

void Frame_SetCaptions(GuestAddr f, std::int32_t mode) {
  if (f == 0) return;
  GuestAddr first = 0, second = 0;
  // Mode 0 shows the page captions set in Frame_New; modes 1 and 2 show only a second caption
  // (messages 354 and 23); any other mode clears both.
  if (mode == 0) {
    first = U32(f + mf::kPageCaption1);
    second = U32(f + mf::kPageCaption2);
  } else if (mode == 1) {
    second = ui::MessageText(354);
  } else if (mode == 2) {
    second = ui::MessageText(23);
  }
  Guest_WriteU32(f + mf::kCaption1, first);
  Guest_WriteU32(f + mf::kCaption2, second);
}

void Frame_SetPageArrows(GuestAddr f, std::int32_t show) {
  if (f == 0) return;
  // A value of 0 hides arrows 2 and 3 and stops page switching; 1 shows them only on an unlocked
  // frame; other values change nothing.
  if (show == 0) {
    Guest_WriteI16(f + mf::kSwitching, 0);
    SpriteGroup_Hide(Layout(f), 2);
    SpriteGroup_Hide(Layout(f), 3);
  } else if (show == 1 && Guest_ReadU8(f + mf::kLocked) == 0) {
    Guest_WriteI16(f + mf::kSwitching, 1);
    SpriteGroup_Show(Layout(f), 2);
    SpriteGroup_Show(Layout(f), 3);
  }
}

void Frame_SetStageCount(GuestAddr f, std::int32_t n) {
  if (f == 0) return;
  Guest_WriteI16(f + mf::kStages, static_cast<std::int16_t>(n));
  // Frame_DrawPanel reads kStagesDrawn for the stage row; both counts are set to n, and item 6
  // shows n.
  Guest_WriteI16(f + mf::kStagesDrawn, static_cast<std::int16_t>(n));
  SetText(f, 6, ui::Number(n), kRebuildScale);
}

void Frame_TargetStatus(GuestAddr f) {
  const GuestAddr status = f != 0 ? U32(f + mf::kStatus) : 0;
  // Only the targets move here; Frame_Step rolls the shown numbers and rewrites item 4 when they
  // arrive.
  if (status != 0) SetGaugeTargets(f + mf::kGaugeA, Hp(status), HpMax(status));
}

void Frame_TargetCounter(GuestAddr f) {
  const GameState state{State()};
  if (f != 0 && state) SetGaugeTargets(f + mf::kGaugeB, state.rest(), state.rest_max());
}

bool Frame_NudgeArrow(GuestAddr f, std::int32_t left) {
  if (f == 0 || !LayoutLoaded(f)) return false;
  // The nudge lasts Fps()*7/30 frames (7 at 30 fps, 14 at 60) and is counted down in Frame_Step.
  // The left flag picks both the counter and the arrow: sub 3 for left, sub 2 for right.
  Guest_WriteI16(f + (left != 0 ? mf::kLeftNudge : mf::kRightNudge), static_cast<std::int16_t>(Fps() * 7 / 30));
  MoveSub(Layout(f), left != 0 ? 3 : 2, 2, -3);
  return true;
}

bool Frame_Step(GuestAddr f) {
  if (f == 0) return false;
  // kChanged reports only this call: it is cleared first and set when a gauge arrives.
  Guest_WriteU8(f + mf::kChanged, 0);
  for (const auto& [counter, sub_id] : {std::pair{mf::kRightNudge, 2}, std::pair{mf::kLeftNudge, 3}}) {
    const std::int16_t left = Guest_ReadI16(f + counter);
    if (left <= 0) continue;
    Guest_WriteI16(f + counter, static_cast<std::int16_t>(left - 1));
    // When a counter goes from 1 to 0, the arrow gets a zero offset, which ends the nudge started
    // in Frame_NudgeArrow.
    if (left == 1) MoveSub(Layout(f), sub_id, 0, 0);
  }
  bool busy = false;
  for (const auto& [gauge, item] : {std::pair{mf::kGaugeA, 4}, std::pair{mf::kGaugeB, 5}}) {
    const GuestAddr g = f + gauge;
    // A gauge that has arrived is skipped, so its text is rewritten once, on the step it arrives,
    // and not while it rolls.
    if (Arrived(g)) continue;
    if (FrameGauge_Step(g)) {
      busy = true;
      continue;
    }
    SetText(f, item, Pair(Guest_ReadI16(g + fg::kShown), Guest_ReadI16(g + fg::kShownMax)), kRebuildScale);
    Guest_WriteU8(f + mf::kChanged, 1);
  }
  return busy;
}

bool FrameGauge_Step(GuestAddr g) {
  const std::int32_t c = Guest_ReadI16(g + fg::kStep);
  // A value above its maximum is shown cut to it, and so is its target, so
  // that such a pair (from a save) still arrives.
  const std::int32_t shown = Toward(Guest_ReadI16(g + fg::kShown), Target(g), c);
  const std::int32_t shown_max = Toward(Guest_ReadI16(g + fg::kShownMax), Guest_ReadI16(g + fg::kTargetMax), c);
  // The shown value is clipped to the new shown maximum, so the bar stays within the frame while
  // the maximum shrinks.
  Guest_WriteI16(g + fg::kShown, static_cast<std::int16_t>(std::min(shown, shown_max)));
  Guest_WriteI16(g + fg::kShownMax, static_cast<std::int16_t>(shown_max));
  return !Arrived(g);
}

void FrameGauge_Draw(GuestAddr g) {
  const std::int64_t x = Guest_ReadU16(g + fg::kX), y = Guest_ReadU16(g + fg::kY);
  const std::int32_t v = Guest_ReadI16(g + fg::kShown), m = Guest_ReadI16(g + fg::kShownMax);
  const std::int32_t full = Guest_ReadI16(g + fg::kFullScale);
  // Widths scale to 1600 GS units at full scale; for example, m = 500 with a full scale of 1000
  // gives an interior 800 units wide, and a full scale of 0 or less gives zero width.
  const std::int64_t w = full > 0 ? ui::Trunc(static_cast<float>(m) / static_cast<float>(full) * 1600) : 0;
  const std::int64_t bar = full > 0 ? ui::Trunc(static_cast<float>(v) / static_cast<float>(full) * 1600) : 0;
  // The layers are a shadow offset by 32, then a frame 64 units wider than the interior, then the
  // empty interior inset by 32.
  DrawGaugeRect(x + 32, y + 32, w + 64, 256, kShadow);
  DrawGaugeRect(x, y, w + 64, 256, kGaugeFrame);
  DrawGaugeRect(x + 32, y + 32, w, 192, kGaugeEmpty);
  std::uint32_t top = U32(g + fg::kTop), bottom = U32(g + fg::kBottom);
  // The game state's condition paints the gauges in the warning colour.
  const GameState state{State()};
  // Only a gauge made with the warning flag (gauge A) switches colour.
  if (Guest_ReadU8(g + fg::kWarning) != 0 && state && state.condition() != 0)
    top = bottom = kWarningColour;
  ui::DrawShadedRect(x + 32, y + 32, x + 32 + bar, y + 224, kDepth, top, bottom);
  if (I32(g + fg::kSeparators) == 1 && m > 0 && full > 0) {
    // Separators are drawn every 1600/full units, one per unit of the maximum; gauge B with a full
    // scale of 10 and m = 5 gets marks at 160, 320, ... 800 from the interior's left edge.
    for (std::int32_t i = 1; i <= m; ++i) DrawGaugeRect(x + 32 + std::int64_t{i} * (1600 / full), y + 32, 1, 192, kGaugeFrame);
  }
}

void Frame_DrawPanel(GuestAddr f) {
  if (f == 0 || I32(f + mf::kBuilt) != mf::kBuiltValue) return;
  SpriteGroup_Draw(Layout(f));
  FrameGauge_Draw(f + mf::kGaugeA);
  FrameGauge_Draw(f + mf::kGaugeB);

  const std::int64_t x = Guest_ReadU16(f + mf::kStageX), y = Guest_ReadU16(f + mf::kStageY);
  // A negative drawn count is treated as 0, which leaves only the empty box.
  const std::int64_t n = std::max<std::int16_t>(0, Guest_ReadI16(f + mf::kStagesDrawn));
  DrawGaugeRect(x + 32, y + 32, n * 528 + 64, 160, kShadow);
  DrawGaugeRect(x, y, n * 528 + 64, 160, kStageBox);
  // For n = 3 the box is 1648 units wide, the fill runs from x+32 to x+1600, and 16-wide dividers
  // sit at x+544 and x+1056.
  if (n > 0) ui::DrawShadedRect(x + 32, y + 32, x + n * 528 + 16, y + 128, kDepth, kStageTop, kStageBottom);
  for (std::int64_t i = 1; i < n; ++i) DrawGaugeRect(x + 32 + 512 * i, y + 32, 16, 96, kStageBox);

  const GuestAddr font = FontObject();
  const std::int32_t cx = CentreX(), cy = CentreY();
  Font_SetColor(font, kLight);
  const std::int32_t rows[3] = {560, 912, 1216};
  for (std::int32_t k = 0; k < 3; ++k) {
    const GuestAddr text = ui::MessageText(136 + k);
    // Labels from messages 136..138 are drawn at fixed rows below the screen centre; a missing
    // message is skipped.
    if (text != 0) Font_DrawTextCentered(font, text, cx - 4080, cy + rows[k], kDepth, 0.9f, 0);
  }
  // Items 0..3 are drawn in the light colour and items 4..7 in the dark one.
  for (std::int32_t k = 0; k < 8; ++k) TextItem_DrawCentered(Text(f, k), k < 4 ? kLight : kDark, kDepth);

  Font_SetColor(font, kLight);
  for (const auto& [caption, at] : {std::pair{mf::kCaption1, mf::kCaption1At}, std::pair{mf::kCaption2, mf::kCaption2At}}) {
    const GuestAddr text = U32(f + caption);
    if (text == 0) continue;
    // Anchors are in layout units: they are multiplied by 16 for GS units, with y flipped, so an
    // anchor of (10, 5) lands at cx, cy - 80.
    Font_DrawTextUnscaled(font, text, cx + I32(f + at) * 16 - 160, cy - I32(f + at + 4) * 16, kDepth);
  }
  Font_SetColor(font, kDark);

  const GuestAddr rep = GString_Rep(f + mf::kDescription);
  const GuestAddr description = rep != 0 ? GStringRep_Data(rep) : 0;
  // No box is drawn for an absent string or one whose first code unit is 0; since this is the last
  // step, the early return skips nothing else.
  if (description == 0 || Guest_ReadU16(description) == 0) return;
  // The box is 7840 by 800 GS units, placed at the description anchor, with wrapping and clipping.
  Font_DrawTextBox(description, 0.88f, hal::gs::Gs_ScreenX(I32(f + mf::kDescriptionAt) * 16, 0),
                   hal::gs::Gs_ScreenY(-I32(f + mf::kDescriptionAt + 4) * 16, 0), kDepth, 7840, 800, kDark,
                   text_box::kWrap | text_box::kClip);
}
