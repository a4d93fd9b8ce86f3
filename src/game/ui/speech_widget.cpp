/*
 * Creates, places, steps and draws the speech widgets (balloons, remarks, placed balloons, choice
 * boxes and shop messages) that live in guest memory and are reached through guest vtables. A
 * widget is built by Widget_New, filled by its Show method from a show record, then advanced each
 * frame by WidgetList_Update and drawn by WidgetList_Draw; an Update returning 0 makes the list
 * delete it. The list's address is kept in the guest word kCurrentListWord, which Balloon_Show
 * reads so that a new balloon avoids the others. Head positions come from projecting bone points
 * through the shared scratch records kPointRecord and kProjected. kRegistrations binds the guest
 * method addresses to these functions.
 */
#include "game/ui/speech_widget.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "game/ui/balloon_shape.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/text_item.h"
#include "game/world/chara_status.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "native/object_model.h"
#include "native/view.h"

namespace wd = widget;
namespace bs = balloon_shape;

namespace {

// Header word written at the start of every tail and cursor-bar packet, before its vertices.
constexpr std::uint32_t kTailPrim = 76;
// Base colour of the cursor bar; each vertex ORs its own top byte into it.
constexpr std::uint32_t kBarColour = 0x292E30;
// Scratch records for projections, past the packets and the font's lines.
constexpr GuestAddr kPointRecord = ui::kPacketArea + 0x3E00;
// Output of the view projections; it is cleared before a projection whose failure is still read,
// so a failure leaves zeros rather than the last head.
constexpr GuestAddr kProjected = ui::kPacketArea + 0x3E20;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Both words are read again on every call, so whatever the guest holds at that moment is used.
GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
GuestAddr FontObject() { return Guest_ReadU32(kGuestFontWord); }

// Screen edges as the GS layer reports them for sides -1 and 1; the centre uses side 0 elsewhere.
std::int32_t Left() { return hal::gs::Gs_ScreenX(0, -1); }
std::int32_t Right() { return hal::gs::Gs_ScreenX(0, 1); }
std::int32_t Top() { return hal::gs::Gs_ScreenY(0, -1); }
std::int32_t Bottom() { return hal::gs::Gs_ScreenY(0, 1); }

// The bones of a character's bone set (the status's pointer to it), 0 when
// missing.
GuestAddr BonePoints(GuestAddr status) {
  // Each pointer is range-checked before it is followed, and the bone array must reach 1488 + 12
  // bytes because the head point is three floats at offset 1488.
  const CharaStatus st{status};
  if (!st || !Guest_InRange(st.bone_set().addr(), 4)) return 0;
  const GuestPtr<BoneSet> set = st.bone_set();
  if (!set || !Guest_InRange(set->bones().addr(), 4)) return 0;
  const GuestAddr points = set->bones().get().addr();
  return points != 0 && Guest_InRange(points + 1488, 12) ? points : 0;
}

// Writes the point at `from` raised by `raise` (w 1.0) into the scratch record.
GuestAddr PointRecord(GuestAddr from, float raise) {
  // One shared record, so each call overwrites the last; the caller must project it before calling
  // again. w = 1.0 makes the projection treat it as a point.
  Guest_WriteF32(kPointRecord, Guest_ReadF32(from));
  Guest_WriteF32(kPointRecord + 4, Guest_ReadF32(from + 4) + raise);
  Guest_WriteF32(kPointRecord + 8, Guest_ReadF32(from + 8));
  Guest_WriteF32(kPointRecord + 12, 1.0f);
  return kPointRecord;
}

// The head span {x0, y0, x1, y1}; zero when the head is missing. False when
// it cannot be projected.
bool HeadSpan(GuestAddr status, std::int32_t span[4]) {
  // Zeroed first so callers that ignore the result, like Balloon_Show, still get a defined span.
  std::fill(span, span + 4, 0);
  const GuestAddr points = BonePoints(status);
  if (points == 0) return false;
  for (GuestAddr k = 0; k < 4; ++k) SetI32(kProjected + 4 * k, 0);
  // The head point raised by 0.06 with a height of 0.18 gives the projected span; the span is
  // copied out even when the projection fails.
  const bool ok = View_ProjectGuestHeight(PointRecord(points + 1488, 0.06f), 0.18f, kProjected);
  for (GuestAddr k = 0; k < 4; ++k) span[k] = I32(kProjected + 4 * k);
  return ok;
}

std::int32_t Distance(const std::int32_t span[4], std::int32_t shape_kind) {
  // Minus half the sum of width and height: a span {100, 200, 140, 260} gives -(40 + 60) / 2 =
  // -50; for the cloud shape (kind 1) that becomes -50 * 1.414 = -70.7 before ui::Trunc.
  std::int32_t m = -((span[2] - span[0]) + (span[3] - span[1])) / 2;
  if (shape_kind == 1) m = ui::Trunc(static_cast<float>(m) * 1.414f);
  return m;
}

ScreenPos AnchorAt(ScreenPos s, std::int32_t m, float degrees) {
  // The anchor sits at offset (-m·sin a, m·cos a) from the head: with m = -50 an angle of 0 gives
  // (s.x, s.y - 50), and 90 gives about (s.x + 50, s.y).
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  return {s.x + ui::Trunc(static_cast<float>(-m) * std::sin(a)), s.y + ui::Trunc(static_cast<float>(m) * std::cos(a))};
}

void CopyText(GuestAddr w, GuestAddr text) {
  const GuestAddr s = w + wd::kText;
  // A null text empties the string; a negative length from WStr_Length is taken as unterminated,
  // and 1023 two-byte characters are copied.
  if (text == 0) {
    GString_SetLength(s, 0);
    return;
  }
  std::int32_t n = WStr_Length(text);
  if (n < 0) n = 1023;  // unterminated: the first 1023 characters
  GString_AssignRange(s, text, text + 2 * static_cast<GuestAddr>(n));
}
GuestAddr Text(GuestAddr w) { return GString_Data(w + wd::kText); }

// Measures the text at the widget's scale into the half sizes; returns the
// full width and height.
void Measure(GuestAddr w, std::int32_t& width, std::int32_t& height) {
  const GuestAddr font = FontObject();
  // Font_MeasureText leaves the sizes in the font's metrics, read back as 16-bit values at offsets
  // 10 and 12; the half sizes use an unsigned shift, so a width of 301 gives 150.
  Font_MeasureText(font, Text(w), Guest_ReadF32(w + wd::kTextScale));
  const GuestAddr metrics = Font_GetMetrics(font);
  width = Guest_ReadU16(metrics + 10);
  height = Guest_ReadU16(metrics + 12);
  SetI32(w + wd::kHalfWidth, static_cast<std::int32_t>(static_cast<std::uint32_t>(width) >> 1));
  SetI32(w + wd::kHalfHeight, static_cast<std::int32_t>(static_cast<std::uint32_t>(height) >> 1));
}

void ReplaceShape(GuestAddr w, GuestAddr vtable) {
  // The old shape is deleted before the new one is made; vtable 0 leaves no shape, which
  // Shape_DrawOutlined then skips.
  Shape_Delete(Guest_ReadU32(w + wd::kShape));
  Guest_WriteU32(w + wd::kShape, vtable != 0 ? Shape_New(vtable) : 0);
}

GuestAddr BaseCtor(GuestAddr w, GuestAddr vtable, std::int32_t kind) {
  // The base vtable is written first and replaced only for a nonzero vtable, so Widget_Ctor leaves
  // kKind unwritten. The centre starts at the screen centre.
  Guest_WriteU32(w + wd::kVtable, wd::kBaseVtable);
  GString_Init(w + wd::kText);
  Guest_WriteU32(w + 76, kTextItemVtable);
  Guest_WriteU32(w + wd::kSpeaker, 0);
  Guest_WriteU32(w + wd::kShape, 0);
  SetI32(w + wd::kFade, 0);
  SetI32(w + wd::kEnded, 0);
  Guest_WriteF32(w + wd::kTextScale, 1.0f);
  if (vtable != 0) {
    Guest_WriteU32(w + wd::kVtable, vtable);
    SetI32(w + wd::kKind, kind);
  }
  SetI32(w + wd::kCentreX, hal::gs::Gs_ScreenX(0, 0));
  SetI32(w + wd::kCentreY, hal::gs::Gs_ScreenY(0, 0));
  return w;
}
GuestAddr BalloonCtor(GuestAddr w, GuestAddr vtable, std::int32_t kind) {
  BaseCtor(w, vtable, kind);
  // Direction -1 means none has been chosen yet; Remark_Update then picks one from its list.
  SetI32(w + wd::kDirection, -1);
  SetI32(w + wd::kHeadOnScreen, 1);
  return w;
}

// Fade in, the ended flag and the frames left, shared by the balloons.
std::int32_t StepBalloon(GuestAddr w) {
  // kFade counts up to 3 over the first frames. kLeft of -1 never ends; otherwise it is a
  // countdown: 2 gives two more frames returning 1, then 0.
  if (I32(w + wd::kFade) < 3) SetI32(w + wd::kFade, I32(w + wd::kFade) + 1);
  if (I32(w + wd::kEnded) != 0) return 0;
  const std::int32_t left = I32(w + wd::kLeft);
  if (left != -1) {
    if (left == 0) return 0;
    SetI32(w + wd::kLeft, left - 1);
  }
  return 1;
}

// The drawing of the balloons; `fixed` pins anchor, centre and box to the
// fixed position.
void DrawBalloon(GuestAddr w, bool fixed) {
  // f is 0, 1/3, 2/3 or 1; at 0 nothing is drawn, so a widget is invisible on the frame before its
  // first update.
  const float f = static_cast<float>(I32(w + wd::kFade)) / 3.0f;
  if (f == 0) return;
  if (fixed) {
    SetI32(w + wd::kCentreX, I32(w + wd::kFixedX));
    SetI32(w + wd::kCentreY, I32(w + wd::kFixedY));
    SetI32(w + wd::kAnchorX, I32(w + wd::kFixedX));
    SetI32(w + wd::kAnchorY, I32(w + wd::kFixedY));
  }
  const ScreenPos a{I32(w + wd::kAnchorX), I32(w + wd::kAnchorY)};
  const ScreenPos p{I32(w + wd::kCentreX), I32(w + wd::kCentreY)};
  const ScreenPos h = Widget_HeadScreenPos(w, Guest_ReadU32(w + wd::kSpeaker));
  // The tail tip lies halfway from the head to the anchor.
  const ScreenPos tip{h.x + ui::Trunc(static_cast<float>(a.x - h.x) * 0.5f),
                      h.y + ui::Trunc(static_cast<float>(a.y - h.y) * 0.5f)};
  // The body grows out of the anchor: with anchor (100, 100), centre (160, 40) and f = 1/3, q is
  // (120, 80); a fixed balloon stays on its centre.
  const ScreenPos q = fixed ? p
                            : ScreenPos{a.x + ui::Trunc(static_cast<float>(p.x - a.x) * f),
                                        a.y + ui::Trunc(static_cast<float>(p.y - a.y) * f)};
  const std::uint32_t depth = Guest_ReadU32(w + wd::kDepth);
  const GuestAddr shape = Guest_ReadU32(w + wd::kShape);
  if (shape != 0) Guest_WriteF32(shape + bs::kScale, f);
  // Widget_HeadScreenPos on the line above has just set this flag for the speaker. Outline tails
  // are drawn shifted 32 each way, then the outlined body, then the filled tail last so its fill
  // covers the seam with the body.
  if (I32(w + wd::kHeadOnScreen) != 0) {
    Widget_DrawTail(w, {tip.x + 32, tip.y}, {a.x - 32, a.y}, wd::kBalloonOutline);
    Widget_DrawTail(w, {tip.x - 32, tip.y}, {a.x + 32, a.y}, wd::kBalloonOutline);
    Widget_DrawTail(w, {tip.x, tip.y + 32}, {a.x, a.y - 32}, wd::kBalloonOutline);
    Widget_DrawTail(w, {tip.x, tip.y - 32}, {a.x, a.y + 32}, wd::kBalloonOutline);
    Shape_DrawOutlined(shape, q.x, q.y, depth, wd::kBalloonOutline, wd::kBalloonFill);
    Widget_DrawTail(w, tip, a, wd::kBalloonFill);
  } else {
    Shape_DrawOutlined(shape, q.x, q.y, depth, wd::kBalloonOutline, wd::kBalloonFill);
  }
  // Text appears only once the fade has reached 3.
  if (I32(w + wd::kFade) == 3) {
    const GuestAddr font = FontObject();
    Font_SetColor(font, wd::kBalloonText);
    Font_DrawText(font, Text(w), q.x - I32(w + wd::kHalfWidth), q.y - I32(w + wd::kHalfHeight), depth,
                  Guest_ReadF32(w + wd::kTextScale), 0);
  }
}

// Unless `always` is set, the text and cursor wait until kFrames exceeds 2 and the fade is 3.
// kLeft doubles as the 1-based cursor row, and 0 hides the bar.
void DrawChoiceBox(GuestAddr w, float f, bool always) {
  if (f == 0) return;
  const GuestAddr shape = Guest_ReadU32(w + wd::kShape);
  const std::int32_t x = I32(w + wd::kCentreX), y = I32(w + wd::kCentreY);
  const std::int32_t hw = I32(w + wd::kHalfWidth), hh = I32(w + wd::kHalfHeight);
  const std::uint32_t depth = Guest_ReadU32(w + wd::kDepth);
  if (shape != 0) Guest_WriteF32(shape + bs::kScale, f);
  Shape_DrawOutlined(shape, x, y, depth, wd::kChoiceOutline, wd::kChoiceFill);
  if (!always && !(I32(w + wd::kFrames) > 2 && I32(w + wd::kFade) == 3)) return;
  const float scale = Guest_ReadF32(w + wd::kTextScale);
  const std::int32_t cursor = I32(w + wd::kLeft);
  if (cursor != 0) {
    // Row height is the font's line height times the text scale; cursor 2 with a line height of 16
    // and scale 1 puts the bar 16 below the text's top.
    const std::int32_t h = ui::Trunc(static_cast<float>(Guest_ReadU16(kGuestFontLineHeight)) * scale);
    Widget_DrawCursorBar(x - hw, y + (cursor - 1) * h - hh, depth, 2 * Guest_ReadI16(w + wd::kHalfWidth), h);
  }
  const GuestAddr font = FontObject();
  Font_SetColor(font, wd::kChoiceText);
  Font_DrawText(font, Text(w), x - hw, y - hh, depth, scale, 0);
}

// The text, speaker and listener of a choice box, measured and outlined
// 256 units wider than the text.
void ShowChoiceBox(GuestAddr w, GuestAddr record) {
  // Record layout: speaker at 0, listener at 4, text at 20.
  CopyText(w, Guest_ReadU32(record + 20));
  Guest_WriteU32(w + wd::kSpeaker, Guest_ReadU32(record));
  Guest_WriteU32(w + wd::kListener, Guest_ReadU32(record + 4));
  std::int32_t width = 0, height = 0;
  Measure(w, width, height);
  const GuestAddr shape = Guest_ReadU32(w + wd::kShape);
  if (shape != 0) Shape_CallBuild(shape, width + 256, height);
  // kFrames of 4 makes Choice_Draw use the fade and passes the text guard in DrawChoiceBox at
  // once.
  SetI32(w + wd::kFrames, 4);
}

}  // namespace

// The layout every Show method reads: 8 frames, 12 shape kind, 16 direction hint, 24 flags, whose
// bit 0 enables the position at 28 and 32, given in steps of 16 from the left and top edges.
void ShowRecord_Write(GuestAddr at, const ShowRecord& r) {
  Guest_WriteU32(at, r.speaker);
  Guest_WriteU32(at + 4, r.listener);
  SetI32(at + 8, r.frames);
  SetI32(at + 12, r.shape);
  SetI32(at + 16, r.hint);
  Guest_WriteU32(at + 20, r.text);
  SetI32(at + 24, r.flags);
  SetI32(at + 28, r.x);
  SetI32(at + 32, r.y);
}

// Vtable 0 keeps the base vtable and leaves the kind unset.
GuestAddr Widget_Ctor(GuestAddr w) { return BaseCtor(w, 0, 0); }
GuestAddr Balloon_Ctor(GuestAddr w) { return BalloonCtor(w, wd::kBalloonVtable, wd::kBalloon); }
GuestAddr Remark_Ctor(GuestAddr w) { return BalloonCtor(w, wd::kRemarkVtable, wd::kRemark); }
GuestAddr Placed_Ctor(GuestAddr w) {
  BalloonCtor(w, wd::kPlacedVtable, wd::kPlaced);
  // Default fixed spot for a placed balloon, used unless the show record gives one.
  SetI32(w + wd::kFixedX, hal::gs::Gs_ScreenX(2560, 0));
  SetI32(w + wd::kFixedY, hal::gs::Gs_ScreenY(0, 0));
  return w;
}
GuestAddr Choice_Ctor(GuestAddr w) {
  BaseCtor(w, wd::kChoiceVtable, wd::kChoice);
  // kLeft is the cursor row here; 0 means no bar.
  SetI32(w + wd::kLeft, 0);
  return w;
}
GuestAddr ShopMessage_Ctor(GuestAddr w) {
  BaseCtor(w, wd::kShopMessageVtable, wd::kShopMessage);
  SetI32(w + wd::kLeft, 0);
  return w;
}

// Placed balloons get the larger size; a failed allocation or an unlisted kind yields 0.
GuestAddr Widget_New(wd::Kind kind) {
  switch (kind) {
    case wd::kBalloon:
    case wd::kRemark:
    case wd::kPlaced: {
      const GuestAddr w = Guest_Addr(Guest_Alloc(kind == wd::kPlaced ? wd::kPlacedSize : wd::kBalloonSize));
      if (w == 0) return 0;
      return kind == wd::kBalloon ? Balloon_Ctor(w) : kind == wd::kRemark ? Remark_Ctor(w) : Placed_Ctor(w);
    }
    case wd::kChoice:
    case wd::kShopMessage: {
      const GuestAddr w = Guest_Addr(Guest_Alloc(wd::kChoiceSize));
      if (w == 0) return 0;
      return kind == wd::kChoice ? Choice_Ctor(w) : ShopMessage_Ctor(w);
    }
  }
  return 0;
}

std::int32_t Widget_CallShow(GuestAddr w, GuestAddr record) {
  // Dispatch goes through the widget's guest vtable slot, so registered guest methods and these
  // functions are reached alike.
  return GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_Ptr(w), wd::kVtable, wd::kSlotShow, w, record);
}
std::int32_t Widget_CallUpdate(GuestAddr w) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(w), wd::kVtable, wd::kSlotUpdate, w);
}
std::int32_t Widget_CallDraw(GuestAddr w) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(w), wd::kVtable, wd::kSlotDraw, w);
}
void Widget_Delete(GuestAddr w) {
  // Destruction goes through the vtable with flag 1; Widget_Dtor passes the flag on to
  // Guest_EndDestroy.
  if (w != 0) Guest_Destroy(Guest_Ptr(w), wd::kVtable, 1);
}

GuestAddr Widget_Dtor(GuestAddr w, std::int32_t flag) {
  if (w == 0) return 0;
  // The vtable is reset to the base one before the shape and text are released.
  Guest_WriteU32(w + wd::kVtable, wd::kBaseVtable);
  Shape_Delete(Guest_ReadU32(w + wd::kShape));
  Guest_WriteU32(w + wd::kShape, 0);
  GString_Release(w + wd::kText);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(w), flag));
}
std::int32_t Widget_Show(GuestAddr w, GuestAddr record) {
  Guest_WriteU32(w + wd::kSpeaker, Guest_ReadU32(record));
  Guest_WriteU32(w + wd::kListener, Guest_ReadU32(record + 4));
  // Record offset 8 goes to kFrames here, while the balloons put it in kLeft.
  SetI32(w + wd::kFrames, I32(record + 8));
  return 1;
}
std::int32_t Widget_Update(GuestAddr) { return 1; }
std::int32_t Widget_Draw(GuestAddr) { return 1; }

// Box is {cx, cy, left}; directions 0–1 and 2–3/9 put the box to the right of the anchor, 4–5/8
// and 6–7 to its left, with y offset by -hh or +hh. Anchor (1000, 500), hw 200, hh 50 and d = 4
// give cx 800, cy 550, left 600.
Box Balloon_CandidateBox(std::int32_t d, ScreenPos anchor, std::int32_t hw, std::int32_t hh) {
  switch (d) {
    case 0:
    case 1:
      return {anchor.x + hw, anchor.y - hh, anchor.x};
    case 2:
    case 3:
    case 9:
      return {anchor.x + hw, anchor.y + hh, anchor.x};
    case 4:
    case 5:
    case 8:
      return {anchor.x - hw, anchor.y + hh, anchor.x - 2 * hw};
    case 6:
    case 7:
      return {anchor.x - hw, anchor.y - hh, anchor.x - 2 * hw};
    default:
      return {anchor.x, anchor.y, anchor.x - hw};
  }
}

bool Balloon_CandidateFits(const Box& box, std::int32_t hw, std::int32_t hh, const Area& safe,
                           const std::int32_t span[4], const OtherWidget* others, std::size_t count) {
  // The box must lie strictly inside the inset area.
  if (!(box.left > safe.left && box.cx + hw < safe.right && box.cy - hh > safe.top && box.cy + hh < safe.bottom))
    return false;
  // The listener's head span is compared as centre and half sizes, in 64-bit so the sums cannot
  // overflow; any overlap rejects the box.
  const std::int64_t scx = (std::int64_t{span[0]} + span[2]) / 2, scy = (std::int64_t{span[1]} + span[3]) / 2;
  const std::int64_t shw = std::llabs(std::int64_t{span[2]} - span[0]) / 2;
  const std::int64_t shh = std::llabs(std::int64_t{span[3]} - span[1]) / 2;
  if (std::llabs(box.cx - scx) < shw + hw && std::llabs(box.cy - scy) < shh + hh) return false;
  // A box is rejected when its centre is within another widget's half width in x, or within this
  // box's half height in y, of that widget's centre.
  for (std::size_t k = 0; k < count; ++k) {
    if (std::llabs(std::int64_t{others[k].x} - box.cx) < others[k].half_width) return false;
    if (std::llabs(std::int64_t{others[k].y} - box.cy) < hh) return false;
  }
  return true;
}

std::int32_t Balloon_Show(GuestAddr w, GuestAddr record) {
  // Shape kind 1 makes a cloud, 0 a plain shape, and anything else no shape, in which case the
  // text is not measured.
  const std::int32_t kind = I32(record + 12);
  ReplaceShape(w, kind == 1 ? bs::kCloudVtable : kind == 0 ? bs::kPlainVtable : 0);
  CopyText(w, Guest_ReadU32(record + 20));
  const GuestAddr speaker = Guest_ReadU32(record), listener = Guest_ReadU32(record + 4);
  Guest_WriteU32(w + wd::kSpeaker, speaker);
  Guest_WriteU32(w + wd::kListener, listener);
  const GuestAddr shape = Guest_ReadU32(w + wd::kShape);
  if (shape != 0) {
    std::int32_t width = 0, height = 0;
    Measure(w, width, height);
    Shape_CallBuild(shape, width, height);
  }
  SetI32(w + wd::kLeft, I32(record + 8));
  std::int32_t sspan[4], lspan[4];
  // Results are ignored: a failed span stays zero. The speaker's span sets the anchor distance,
  // and the listener's span is the area to avoid.
  HeadSpan(speaker, sspan);
  HeadSpan(listener, lspan);
  const std::int32_t m = Distance(sspan, kind);
  SetI32(w + wd::kShapeKind, kind);
  SetI32(w + wd::kDirection, I32(record + 16));

  // The inset is 8 × (picture size - 16) / 10 on each side; a width of 656 gives mx = 64 and an
  // inset of 512.
  const std::int32_t mx = (Guest_ReadI32(kGuestPictureWidth) - 16) / 10;
  const std::int32_t my = (Guest_ReadI32(kGuestPictureHeight) - 16) / 10;
  const Area safe{Left() + 8 * mx, Right() - 8 * mx, Top() + 8 * my, Bottom() - 8 * my};
  const std::int32_t hw = I32(w + wd::kHalfWidth), hh = I32(w + wd::kHalfHeight);
  const ScreenPos s = Widget_HeadScreenPos(w, speaker);
  // Each call rewrites kHeadOnScreen, so after Show it holds the listener's result; DrawBalloon
  // recomputes it for the speaker.
  const ScreenPos l = Widget_HeadScreenPos(w, listener);

  std::vector<OtherWidget> others;
  const GuestAddr list = Guest_ReadU32(wd::kCurrentListWord);
  if (list != 0) {
    for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n)) {
      const GuestAddr o = GList_NodeValue(n);
      // Every widget in the current list except this one is an obstacle.
      if (o != 0 && o != w) others.push_back({I32(o + wd::kCentreX), I32(o + wd::kCentreY), I32(o + wd::kHalfWidth)});
    }
  }

  std::int32_t candidates[11];
  candidates[0] = I32(record + 16);
  // The record's hint is tried first, then ten directions from a table chosen by whether the
  // speaker is left of the listener.
  const GuestAddr choices = wd::kBalloonLists + (s.x < l.x ? 48 : 4);
  for (GuestAddr k = 0; k < 10; ++k) candidates[k + 1] = I32(choices + 4 * k);
  for (const std::int32_t d : candidates) {
    // Negative entries and angles outside guest memory are skipped; the anchor is written for each
    // attempt.
    if (d == -1 || d < 0 || !Guest_InRange(wd::kBalloonAngles + 4 * static_cast<GuestAddr>(d), 4)) continue;
    const ScreenPos anchor = AnchorAt(s, m, Guest_ReadF32(wd::kBalloonAngles + 4 * static_cast<GuestAddr>(d)));
    SetI32(w + wd::kAnchorX, anchor.x);
    SetI32(w + wd::kAnchorY, anchor.y);
    const Box box = Balloon_CandidateBox(d, anchor, hw, hh);
    if (Balloon_CandidateFits(box, hw, hh, safe, lspan, others.data(), others.size())) {
      SetI32(w + wd::kDirection, d);
      SetI32(w + wd::kCentreX, box.cx);
      SetI32(w + wd::kCentreY, box.cy);
      return 1;
    }
  }
  // When no candidate fits, the centre is the speaker's head moved down by half the listener's
  // span and clamped into the inset area. The anchor equals the centre, so the tail has no length.
  // std::max keeps each clamp valid when the box is larger than the area.
  const std::int32_t half_span = std::abs(lspan[3] - lspan[1]) / 2;
  const std::int32_t x = std::clamp(s.x, safe.left + hw, std::max(safe.left + hw, safe.right - hw));
  const std::int32_t y = std::clamp(s.y + half_span, safe.top + hh, std::max(safe.top + hh, safe.bottom - hh));
  SetI32(w + wd::kAnchorX, x);
  SetI32(w + wd::kAnchorY, y);
  SetI32(w + wd::kCentreX, x);
  SetI32(w + wd::kCentreY, y);
  return 1;
}

std::int32_t Balloon_Update(GuestAddr w) { return StepBalloon(w); }
std::int32_t Balloon_Draw(GuestAddr w) {
  DrawBalloon(w, false);
  return 1;
}

// Placement is recomputed every frame so the remark follows its speaker; a missing speaker or an
// unprojectable head ends it.
std::int32_t Remark_Update(GuestAddr w) {
  const GuestAddr speaker = Guest_ReadU32(w + wd::kSpeaker);
  if (speaker == 0) return 0;
  const bool visible = Chara_HasClearLine(Guest_ReadI32(speaker), 0);
  std::int32_t span[4];
  if (!HeadSpan(speaker, span)) return 0;
  const std::int32_t m = Distance(span, I32(w + wd::kShapeKind));
  const ScreenPos s = Widget_HeadScreenPos(w, speaker);
  const ScreenPos l = Widget_HeadScreenPos(w, Guest_ReadU32(w + wd::kListener));
  const GuestAddr list = s.x < l.x ? wd::kRemarkListLeft : wd::kRemarkListRight;
  std::int32_t d = I32(w + wd::kDirection);
  if (d == -1) {
    // Entry 0 of the list is skipped; the first entry other than -1 among 1..10 becomes the
    // direction and is kept for later frames.
    for (GuestAddr k = 1; k <= 10 && d == -1; ++k) d = I32(list + 4 * k);
  }
  const std::int32_t hw = I32(w + wd::kHalfWidth), hh = I32(w + wd::kHalfHeight);
  // An unusable direction pins the anchor and centre to the head.
  if (d < 0 || !Guest_InRange(wd::kRemarkAngles + 4 * static_cast<GuestAddr>(d), 4)) {
    SetI32(w + wd::kAnchorX, s.x);
    SetI32(w + wd::kAnchorY, s.y);
    SetI32(w + wd::kCentreX, s.x);
    SetI32(w + wd::kCentreY, s.y);
  } else {
    const ScreenPos a = AnchorAt(s, m, Guest_ReadF32(wd::kRemarkAngles + 4 * static_cast<GuestAddr>(d)));
    const Box box = Balloon_CandidateBox(d, a, hw, hh);
    SetI32(w + wd::kAnchorX, a.x);
    SetI32(w + wd::kAnchorY, a.y);
    SetI32(w + wd::kCentreX, box.cx);
    SetI32(w + wd::kCentreY, box.cy);
    SetI32(w + wd::kDirection, d);
  }
  // The step still runs when the speaker has no clear line, so a hidden remark is also ended, with
  // fade and countdown advanced first.
  const std::int32_t result = StepBalloon(w);
  return visible ? result : 0;
}

std::int32_t Placed_Show(GuestAddr w, GuestAddr record) {
  Balloon_Show(w, record);
  // Placed_Show runs the full balloon placement first, then overrides only the fixed position.
  if ((I32(record + 24) & 1) != 0) {
    SetI32(w + wd::kFixedX, I32(record + 28) * 16 + Left());
    SetI32(w + wd::kFixedY, I32(record + 32) * 16 + Top());
  }
  return 1;
}
std::int32_t Placed_Update(GuestAddr w) {
  // WidgetList_Update writes the depth before calling Update, so this value replaces the list's
  // running depth.
  SetI32(w + wd::kDepth, 0xFFF001);
  return StepBalloon(w);
}
std::int32_t Placed_Draw(GuestAddr w) {
  DrawBalloon(w, true);
  return 1;
}

std::int32_t Choice_Show(GuestAddr w, GuestAddr record) {
  ReplaceShape(w, bs::kPlainVtable);
  ShowChoiceBox(w, record);
  const GuestAddr speaker = Guest_ReadU32(w + wd::kSpeaker);
  // When bone offset 1168 projects, the anchor follows that point; otherwise the anchor is left as
  // it was.
  const GuestAddr points = BonePoints(speaker);
  if (points != 0) {
    if (View_ProjectGuestPoint(kProjected, PointRecord(points + 1168, 0))) {
      SetI32(w + wd::kAnchorX, I32(kProjected));
      SetI32(w + wd::kAnchorY, I32(kProjected + 4));
    }
  }
  // By default the box is centred horizontally and sits 128 above the bottom edge, plus its own
  // height.
  std::int32_t x = hal::gs::Gs_ScreenX(0, 0), y = Bottom() - 2 * I32(w + wd::kHalfHeight) - 128;
  if ((I32(record + 24) & 1) != 0) {
    x = I32(record + 28) * 16 + Left();
    y = I32(record + 32) * 16 + Top();
  }
  SetI32(w + wd::kCentreX, x);
  SetI32(w + wd::kCentreY, y);
  return 1;
}
std::int32_t Choice_Update(GuestAddr w) {
  // A choice box never times out; it ends only through Widget_End.
  if (I32(w + wd::kFade) < 3) SetI32(w + wd::kFade, I32(w + wd::kFade) + 1);
  return I32(w + wd::kEnded) != 0 ? 0 : 1;
}
std::int32_t Choice_Draw(GuestAddr w) {
  const std::int32_t frames = I32(w + wd::kFrames);
  // While kFrames is below 3 it stands in for the fade as the scale numerator.
  DrawChoiceBox(w, static_cast<float>(frames < 3 ? frames : I32(w + wd::kFade)) / 3.0f, false);
  return 1;
}

std::int32_t ShopMessage_Show(GuestAddr w, GuestAddr record) {
  // The shape is made once and reused on later shows.
  if (Guest_ReadU32(w + wd::kShape) == 0) Guest_WriteU32(w + wd::kShape, Shape_New(bs::kPlainVtable));
  ShowChoiceBox(w, record);
  // The left edge is 5456 in from the screen's left edge, with a fixed depth.
  SetI32(w + wd::kCentreX, I32(w + wd::kHalfWidth) + Left() + 5456);
  SetI32(w + wd::kCentreY, Top() + 5488);
  SetI32(w + wd::kDepth, 0xFFF001);
  return 1;
}
std::int32_t ShopMessage_Update(GuestAddr w) { return I32(w + wd::kEnded) != 0 ? 0 : 1; }
std::int32_t ShopMessage_Draw(GuestAddr w) {
  // Always full size, with the text shown from the first frame.
  DrawChoiceBox(w, 1.0f, true);
  return 1;
}

void WidgetList_Init(GuestAddr list) {
  // The list becomes the current one read by Balloon_Show; WidgetList_Free resets that word to 0.
  for (GuestAddr k = 0; k < wd::kListSize; k += 4) Guest_WriteU32(list + k, 0);
  GList_Init(list);
  Guest_WriteU32(wd::kCurrentListWord, list);
}

void WidgetList_Free(GuestAddr list, std::int32_t flag) {
  if (list == 0) return;
  // Every widget is deleted before the nodes are cleared; the list's own memory is freed only when
  // the flag says so.
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n))
    Widget_Delete(GList_NodeValue(n));
  GList_Clear(list);
  Guest_WriteU32(wd::kCurrentListWord, 0);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(list));
}

std::int32_t WidgetList_Draw(GuestAddr list) {
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n))
    Widget_CallDraw(GList_NodeValue(n));
  return 1;
}

std::int32_t WidgetList_Update(GuestAddr list) {
  // Depths rise from 0xFFF001 in list order, while every remark shares 0xFFF000. Erasing returns
  // the next node, so the walk continues without skipping.
  std::uint32_t depth = 0xFFF001;
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0;) {
    const GuestAddr w = GList_NodeValue(n);
    Guest_WriteU32(w + wd::kDepth, I32(w + wd::kKind) == wd::kRemark ? 0xFFF000u : depth++);
    if (Widget_CallUpdate(w) == 0) {
      Widget_Delete(w);
      n = GList_Erase(list, n);
    } else {
      n = GList_NodeNext(n);
    }
  }
  return 1;
}

// Appended at the end, so it is updated and drawn after the existing widgets.
bool WidgetList_Add(GuestAddr list, GuestAddr w) { return GList_Insert(list, GList_End(list), w) != 0; }

// The ended flag makes the next Update return 0, and the list then deletes the widget.
void Widget_End(GuestAddr w) {
  if (w != 0) SetI32(w + wd::kEnded, 1);
}
void Choice_SetCursor(GuestAddr w, std::int32_t n) {
  if (w != 0) SetI32(w + wd::kLeft, n);
}

// The flag is cleared first and set only when the head projects; a missing head gives (0, 0),
// clamped to the top-left corner.
ScreenPos Widget_HeadScreenPos(GuestAddr w, GuestAddr status) {
  SetI32(w + wd::kHeadOnScreen, 0);
  std::int32_t x = 0, y = 0;
  const GuestAddr points = BonePoints(status);
  if (points != 0) {
    for (GuestAddr k = 0; k < 4; ++k) SetI32(kProjected + 4 * k, 0);
    const bool seen = View_ProjectGuestPoint(kProjected, PointRecord(points + 1488, 0.06f));
    SetI32(w + wd::kHeadOnScreen, seen ? 1 : 0);
    x = I32(kProjected);
    y = I32(kProjected + 4);
  }
  return {std::clamp(x, Left(), std::max(Left(), Right())), std::clamp(y, Top(), std::max(Top(), Bottom()))};
}

void Widget_DrawTail(GuestAddr w, ScreenPos tip, ScreenPos base, std::uint32_t colour) {
  const std::uint32_t depth = Guest_ReadU32(w + wd::kDepth);
  const GuestAddr packet = ui::kPacketArea;
  // Two triangles joining the tip to a cross of base points 64 either side, horizontal and
  // vertical, give the tail some width whatever its direction.
  const ScreenPos triangles[2][2] = {{{base.x + 64, base.y}, {base.x - 64, base.y}},
                                     {{base.x, base.y + 64}, {base.x, base.y - 64}}};
  for (const auto& t : triangles) {
    Guest_WriteU64(packet, kTailPrim);
    ui::PutFlatVertex(packet + 8, colour, t[0].x, t[0].y, depth);
    ui::PutFlatVertex(packet + 24, colour, t[1].x, t[1].y, depth);
    ui::PutFlatVertex(packet + 40, colour, tip.x, tip.y, depth);
    // The packet area is shared, so each triangle is sent before the next overwrites it.
    hal::gs::Gs_DrawPrimList(Display(), packet, 3);
  }
}

void Shape_DrawOutlined(GuestAddr shape, std::int32_t x, std::int32_t y, std::uint32_t depth, std::uint32_t outline,
                        std::uint32_t fill) {
  if (shape == 0) return;
  // The outline colour drawn four times, shifted 32 each way, then the fill on top leaves a
  // 32-unit border.
  Shape_CallDraw(shape, x + 32, y, depth, outline);
  Shape_CallDraw(shape, x - 32, y, depth, outline);
  Shape_CallDraw(shape, x, y + 32, depth, outline);
  Shape_CallDraw(shape, x, y - 32, depth, outline);
  Shape_CallDraw(shape, x, y, depth, fill);
}

void Widget_DrawCursorBar(std::int32_t x, std::int32_t y, std::uint32_t depth, std::int32_t width,
                          std::int32_t height) {
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, kTailPrim);
  // Four columns give 512-wide end ramps: each column adds a top and a bottom vertex, 8 in all,
  // with the outer columns taking top byte 0x20 and the inner ones 0x80.
  const std::int32_t xs[4] = {x, x + 512, x + width - 512, x + width};
  GuestAddr v = packet + 8;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t colour = kBarColour | (k == 0 || k == 3 ? 0x20000000u : 0x80000000u);
    ui::PutFlatVertex(v, colour, xs[k], y, depth);
    ui::PutFlatVertex(v + 16, colour, xs[k], y + height, depth);
    v += 32;
  }
  hal::gs::Gs_DrawPrimList(Display(), packet, 8);
}

namespace {

// Several kinds share Widget_Dtor, and remarks reuse Balloon_Show and Balloon_Draw under their own
// names.
const GuestRegistrar kRegistrations{{
    {0x18A800, GUEST_FN(Shape_Dtor)},         {0x18A310, GUEST_FN(Shape_Build)},
    {0x18A1B0, GUEST_FN(Shape_Draw)},         {0x18B3B0, GUEST_FN(RoughShape_Dtor)},
    {0x18AEE0, GUEST_FN(RoughShape_Build)},   {0x18AD80, GUEST_FN(RoughShape_Draw)},
    {0x18BAB0, GUEST_FN(CloudShape_Dtor)},    {0x18B5B0, GUEST_FN(CloudShape_Build)},
    {0x18B450, GUEST_FN(CloudShape_Draw)},    {0x188360, GUEST_FN(Widget_Dtor)},
    {0x188340, GUEST_FN(Widget_Show)},        {0x188330, GUEST_FN(Widget_Update)},
    {0x188320, GUEST_FN(Widget_Draw)},        {0x189E30, GuestFn(&Widget_Dtor), "Balloon_Dtor"},
    {0x189A70, GUEST_FN(Balloon_Show)},       {0x189A00, GUEST_FN(Balloon_Update)},
    {0x1894E0, GUEST_FN(Balloon_Draw)},       {0x256770, GuestFn(&Widget_Dtor), "Remark_Dtor"},
    {0x256D60, GuestFn(&Balloon_Show), "Remark_Show"},
    {0x256C10, GUEST_FN(Remark_Update)},      {0x256C00, GuestFn(&Balloon_Draw), "Remark_Draw"},
    {0x23A2E0, GuestFn(&Widget_Dtor), "Placed_Dtor"},
    {0x23A260, GUEST_FN(Placed_Show)},        {0x23A250, GUEST_FN(Placed_Update)},
    {0x23A210, GUEST_FN(Placed_Draw)},        {0x191A30, GuestFn(&Widget_Dtor), "Choice_Dtor"},
    {0x191830, GUEST_FN(Choice_Show)},        {0x1917F0, GUEST_FN(Choice_Update)},
    {0x1914F0, GUEST_FN(Choice_Draw)},        {0x23A130, GuestFn(&Widget_Dtor), "ShopMessage_Dtor"},
    {0x239FE0, GUEST_FN(ShopMessage_Show)},   {0x239FD0, GUEST_FN(ShopMessage_Update)},
    {0x239D60, GUEST_FN(ShopMessage_Draw)},
}};

}  // namespace
