/*
 * Keeps a list of framed interface windows in guest memory. It lays each window out from a
 * description, animates it open and shut, moves the top window's cursor from pad repeats, and
 * draws everything as flat and shaded quads. Open allocates a window, runs Window_Layout to size
 * it and place its caption and rows, then appends it to the manager's list and may make it the top
 * window. WindowManager_Update must run every frame: it steps each frame tween, moves opening
 * windows to open and closing ones to closed, destroys closed ones, then handles cursor input for
 * the top window. Window_DrawAll walks the same list, drawing frames from the tween's current
 * rectangle and text only for fully open windows; the state word and the manager's top pointer are
 * the state all of these share.
 */
#include "game/ui/window_manager.h"

#include <algorithm>

#include "game/ui/gs_words.h"
#include "game/ui/text_item.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"

namespace wm = window_manager;
namespace wd = window_desc;
namespace win = window;
namespace wf = window_frame;

namespace {

// Image words of the two pulse factors of the window colours.
constexpr GuestAddr kGuestPulse1 = 0x2EDA1C;
constexpr GuestAddr kGuestPulse2 = 0x2EDA20;

// Tween lengths in update calls: an opening frame reaches its target on the second step and
// reports done on the third, and a closing frame reaches it on the first and reports done on the
// second.
constexpr std::uint32_t kOpeningFrames = 3;
constexpr std::uint32_t kClosingFrames = 2;
// Sound effect index and volume passed to Sound_PlaySe when the cursor moves.
constexpr std::int32_t kSoundCursor = 2;
constexpr std::int32_t kSoundVolume = 0x3FFF;

// Read fresh from its guest word on every call; 0 means there is no display, and DrawFan then
// draws nothing.
GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }

// ---- Quads -------------------------------------------------------------------------

struct Corner {
  std::int64_t x, y;
  std::uint32_t colour;
};

// One four-vertex fan; positions in window pixels.
void DrawFan(const Corner (&c)[4], std::uint32_t depth, std::uint32_t alpha, bool shaded) {
  const GuestAddr display = Display();
  if (display == 0) return;
  // Every fan is built in the same fixed packet area, so each call overwrites the previous fan's
  // words; the packet is submitted before this function returns.
  const GuestAddr packet = ui::kPacketArea;
  // The head word selects the shaded or flat form and carries the alpha flag shifted left by six;
  // four 16-byte vertices follow it.
  Guest_WriteU64(packet, (shaded ? 13u : 5u) + (std::uint64_t{alpha} << 6));
  for (GuestAddr i = 0; i < 4; ++i) {
    // Coordinates are multiplied by 16 and y is negated, turning y-up window pixels into the units
    // and direction the screen conversion takes.
    ui::PutFlatVertex(packet + 8 + 16 * i, c[i].colour, hal::gs::Gs_ScreenXDefault(static_cast<std::int32_t>(16 * c[i].x)),
                      hal::gs::Gs_ScreenYDefault(static_cast<std::int32_t>(-16 * c[i].y)), depth);
  }
  hal::gs::Gs_DrawPrimList(display, packet, 4);
}

void Quad(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
          std::uint32_t alpha, std::uint32_t colour) {
  // Corners go in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1), the same order in which Gradient's
  // four colours are given.
  DrawFan({{x0, y0, colour}, {x1, y0, colour}, {x1, y1, colour}, {x0, y1, colour}}, depth, alpha, false);
}

void Gradient(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
              std::uint32_t alpha, const std::uint32_t (&colours)[4]) {
  DrawFan({{x0, y0, colours[0]}, {x1, y0, colours[1]}, {x1, y1, colours[2]}, {x0, y1, colours[3]}}, depth, alpha,
          true);
}

void Frame(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
           std::uint32_t alpha, std::uint32_t colour, std::int32_t thickness) {
  // Each edge is a strip of `thickness` pixels straddling the edge line, d pixels to one side and
  // e to the other, with the odd pixel on e's side. For thickness 2, d = e = 1; for 3, d = 1 and e
  // = 2.
  const std::int64_t d = thickness >> 1, e = d + (thickness & 1);
  // The left and right strips span the full height y0..y1, while the top and bottom strips run
  // only from x0 to x1.
  Quad(x0 - d, y0, x0 + e, y1, depth, alpha, colour);
  Quad(x0, y0 + d, x1, y0 - e, depth, alpha, colour);
  Quad(x1 - e, y0, x1 + d, y1, depth, alpha, colour);
  Quad(x0, y1 + e, x1, y1 - d, depth, alpha, colour);
}

// ---- Windows -----------------------------------------------------------------------

std::int32_t Field(GuestAddr w, GuestAddr off) { return Guest_ReadI32(w + off); }
// Only the low four bits are kept, giving priorities 0 to 15.
std::int32_t Priority(GuestAddr w) { return Field(w, win::kPriority) & 15; }
// The row list's sentinel sits inside the window itself at kRowList; an empty list points both
// sentinel words back at it, as Open sets up.
GuestAddr RowEnd(GuestAddr w) { return w + win::kRowList; }
// The sentinel's second word is the first node. Each node's word 0 is prev and word 4 is next.
GuestAddr FirstRow(GuestAddr w) { return Guest_ReadU32(w + win::kRowList + 4); }
GuestAddr NextRow(GuestAddr node) { return Guest_ReadU32(node + 4); }
// A row node is {prev, next} followed by its TextItem.
GuestAddr RowItem(GuestAddr node) { return node + 8; }
// Item words 0 and 4 are its position; words 28 and 32 are its measured width and height.
std::int32_t ItemWidth(GuestAddr item) { return Guest_ReadI32(item + 28); }
std::int32_t ItemHeight(GuestAddr item) { return Guest_ReadI32(item + 32); }
void PlaceItem(GuestAddr item, std::int64_t x, std::int64_t y) {
  Guest_WriteI32(item, static_cast<std::int32_t>(x));
  Guest_WriteI32(item + 4, static_cast<std::int32_t>(y));
}

void AppendRow(GuestAddr w, GuestAddr text) {
  // When the heap is full the row is dropped without notice, and the row count stays as it was.
  const GuestAddr node = Guest_Addr(Guest_Alloc(win::kRowNodeSize));
  if (node == 0) return;
  TextItem_Init(RowItem(node));
  TextItem_SetText(RowItem(node), text);
  // Links the node in just before the sentinel, that is, at the end. With an empty list, `last` is
  // the sentinel itself, so the sentinel's next word also becomes the new node.
  const GuestAddr end = RowEnd(w);
  const GuestAddr last = Guest_ReadU32(end);
  Guest_WriteU32(node, last);
  Guest_WriteU32(node + 4, end);
  Guest_WriteU32(last + 4, node);
  Guest_WriteU32(end, node);
  Guest_WriteI32(w + win::kRowCount, Field(w, win::kRowCount) + 1);
}

void Destroy(GuestAddr w) {
  // Frees every row node and its text, then the caption text and the window block; the null check
  // stops the walk on a half-built list. Callers unlink the window from the manager's list
  // themselves.
  for (GuestAddr node = FirstRow(w); node != RowEnd(w) && node != 0;) {
    // The next link is read before the node is freed.
    const GuestAddr next = NextRow(node);
    TextItem_Dtor(RowItem(node), 0);
    Guest_Free(Guest_Ptr(node));
    node = next;
  }
  TextItem_Dtor(w + win::kCaption, 0);
  Guest_Free(Guest_Ptr(w));
}

// The list node holding the window, or 0.
GuestAddr NodeOf(GuestAddr manager, GuestAddr w) {
  // A linear scan, used by Close and GetCursor to reject windows this manager does not hold.
  for (GuestAddr node = GList_First(manager); node != GList_End(manager); node = GList_NodeNext(node)) {
    if (GList_NodeValue(node) == w) return node;
  }
  return 0;
}

// The open, focusable window of highest priority, the later one on a tie.
GuestAddr PickTop(GuestAddr manager) {
  GuestAddr best = 0;
  for (GuestAddr node = GList_First(manager); node != GList_End(manager); node = GList_NodeNext(node)) {
    const GuestAddr w = GList_NodeValue(node);
    // Windows that are not open (state 1) or that carry flag bit 0 (opened without focus) are
    // skipped. The `>=` lets a later window of equal priority replace an earlier one; the result
    // is 0 when none qualifies.
    if (Field(w, win::kState) != 1 || (Guest_ReadU32(w + win::kFlags) & 1) != 0) continue;
    if (best == 0 || Priority(w) >= Priority(best)) best = w;
  }
  return best;
}

GuestAddr Open(GuestAddr manager, GuestAddr desc, bool focus) {
  if (manager == 0 || desc == 0) return 0;
  // Refuses when the word at the start of the manager already holds kMaxWindows or more; nothing
  // is allocated then.
  if (Guest_ReadI32(manager) >= wm::kMaxWindows) return 0;
  const GuestAddr w = Guest_Addr(Guest_Alloc(win::kSize));
  if (w == 0) return 0;
  Guest_WriteI32(w + win::kKind, 1);
  TextItem_Init(w + win::kCaption);
  // An empty row list: both sentinel words point at the sentinel.
  Guest_WriteU32(w + win::kRowList, RowEnd(w));
  Guest_WriteU32(w + win::kRowList + 4, RowEnd(w));
  Guest_WriteF32(w + 60, 0.4f);
  Guest_WriteU32(w + win::kRowAlign, 0x11);
  Guest_WriteU32(w + win::kCaptionAlign, 0x11);
  Guest_WriteU32(w + win::kFrame + wf::kDepth, 0xFFFFF0);
  Guest_WriteU32(w + win::kFrame + wf::kColour, 0x80808080u);

  const GuestAddr top = Guest_ReadU32(manager + wm::kTop);
  // A priority of 0 in the description inherits the current top window's priority. This writes
  // into the caller's description, so a reused description keeps the inherited value.
  if (Guest_ReadI32(desc + wd::kPriority) == 0 && top != 0) Guest_WriteI32(desc + wd::kPriority, Priority(top));
  // A layout failure (no caption and no rows) or a failed list insert destroys the half-built
  // window and returns 0.
  if (Window_Layout(w, desc) == 0) {
    Destroy(w);
    return 0;
  }
  if (GList_Insert(manager, GList_End(manager), w) == 0) {
    Destroy(w);
    return 0;
  }
  // Without focus, flag bit 0 keeps the window out of PickTop, and it does not become top here.
  // With focus it becomes top only if its priority is at least the current top's, so a
  // lower-priority window opens behind.
  if (!focus) {
    Guest_WriteU32(w + win::kFlags, Guest_ReadU32(w + win::kFlags) | 1);
  } else if (top == 0 || Priority(w) >= Priority(top)) {
    Guest_WriteU32(manager + wm::kTop, w);
  }
  return w;
}

std::uint32_t Channel(float factor, float e, std::int32_t base) {
  // One 8-bit colour channel: base plus the truncated product of factor and pulse, wrapped to
  // 0..255 by the mask. For example, factor -24, pulse 0.5 and base 90 give 78.
  return static_cast<std::uint32_t>(ui::Trunc(factor * e) + base) & 0xFF;
}

}  // namespace

// ---- Operations ----------------------------------------------------------------------

GuestAddr WindowManager_Init(GuestAddr manager) {
  if (manager == 0) return 0;
  // Empties the window list and the top pointer, clears the hold word that suppresses cursor
  // input, and sets up the pad repeater pair that Update uses for up and down.
  GList_Init(manager);
  Guest_WriteU32(manager + wm::kTop, 0);
  Guest_WriteI32(manager + wm::kHold, 0);
  PadRepeat_Init(manager + wm::kRepeat);
  PadRepeat_SetButtons(manager + wm::kRepeat, 0x1000, 0x4000);
  PadRepeat_SetTiming(manager + wm::kRepeat, 18, 8, 10);
  return manager;
}

void WindowDesc_Init(GuestAddr desc) {
  // Zeroing the description makes position, half sizes, caption, rows, band, cursor and priority
  // start at 0: screen centre, sized to content, priority inherited. Depth and both alignments are
  // then set, and 0x11 is the centred case in Window_Layout.
  std::memset(Guest_Ptr(desc), 0, wd::kSize);
  Guest_WriteU32(desc + wd::kDepth, 0xFFF000);
  Guest_WriteU32(desc + wd::kCaptionAlign, 0x11);
  Guest_WriteU32(desc + wd::kRowAlign, 0x11);
}

WindowDesc WindowDesc_New() {
  // Null when the heap is full; only then is initialisation skipped.
  const WindowDesc desc{Guest_Addr(Guest_Alloc(WindowDesc::kSize))};
  if (desc) WindowDesc_Init(desc.addr());
  return desc;
}

GuestAddr Window_Open(GuestAddr manager, GuestAddr desc) { return Open(manager, desc, true); }
GuestAddr Window_OpenNoFocus(GuestAddr manager, GuestAddr desc) { return Open(manager, desc, false); }

GuestAddr Window_OpenMessage(GuestAddr manager, std::int32_t x, std::int32_t y, std::uint32_t depth,
                             std::int32_t priority, std::int32_t half_width, std::int32_t half_height,
                             GuestAddr caption, std::uint32_t caption_align) {
  // A temporary description, freed right after Window_Open returns, whether or not the window
  // opened.
  const GuestAddr desc = Guest_Addr(Guest_Alloc(wd::kSize));
  if (desc == 0) return 0;
  WindowDesc_Init(desc);
  Guest_WriteI32(desc + wd::kX, x);
  Guest_WriteI32(desc + wd::kY, y);
  Guest_WriteU32(desc + wd::kDepth, depth);
  Guest_WriteI32(desc + wd::kPriority, priority);
  Guest_WriteI32(desc + wd::kHalfWidth, half_width);
  Guest_WriteI32(desc + wd::kHalfHeight, half_height);
  Guest_WriteU32(desc + wd::kCaption, caption);
  Guest_WriteU32(desc + wd::kCaptionAlign, caption_align);
  const GuestAddr w = Window_Open(manager, desc);
  Guest_Free(Guest_Ptr(desc));
  return w;
}

GuestAddr Window_OpenRows(GuestAddr manager, const GuestAddr* rows, std::int32_t count, std::uint32_t depth,
                          std::int32_t priority) {
  const GuestAddr desc = Guest_Addr(Guest_Alloc(wd::kSize));
  if (desc == 0) return 0;
  WindowDesc_Init(desc);
  Guest_WriteU32(desc + wd::kDepth, depth);
  Guest_WriteI32(desc + wd::kPriority, priority);
  // Row text addresses are pushed into the description's GArray, whose count and data block
  // Window_Layout reads at kRows+4 and kRows+8.
  for (std::int32_t k = 0; k < count; ++k) GArray_PushInt(desc + wd::kRows, static_cast<std::int32_t>(rows[k]));
  const GuestAddr w = Window_Open(manager, desc);
  // The GArray's data block is freed by hand before the description; the window's row nodes have
  // already been built from it.
  if (const GuestAddr block = Guest_ReadU32(desc + wd::kRows + 8)) Guest_Free(Guest_Ptr(block));
  Guest_Free(Guest_Ptr(desc));
  return w;
}

std::int32_t Window_Layout(GuestAddr w, GuestAddr desc) {
  // Copies from the description the position, cursor, depth (to both the window and its frame),
  // priority masked to 0..15, and both alignments.
  const std::int64_t x = Guest_ReadI32(desc + wd::kX), y = Guest_ReadI32(desc + wd::kY);
  Guest_WriteI32(w + win::kX, static_cast<std::int32_t>(x));
  Guest_WriteI32(w + win::kY, static_cast<std::int32_t>(y));
  Guest_WriteI32(w + win::kCursor, Guest_ReadI32(desc + wd::kCursor));
  Guest_WriteU32(w + win::kDepth, Guest_ReadU32(desc + wd::kDepth));
  Guest_WriteU32(w + win::kFrame + wf::kDepth, Guest_ReadU32(desc + wd::kDepth));
  Guest_WriteI32(w + win::kPriority, Guest_ReadI32(desc + wd::kPriority) & 15);
  const std::uint32_t caption_align = Guest_ReadU32(desc + wd::kCaptionAlign);
  const std::uint32_t row_align = Guest_ReadU32(desc + wd::kRowAlign);
  Guest_WriteU32(w + win::kCaptionAlign, caption_align);
  Guest_WriteU32(w + win::kRowAlign, row_align);

  const GuestAddr caption = Guest_ReadU32(desc + wd::kCaption);
  // A negative row count is treated as no rows.
  const std::int32_t row_count = std::max(0, Guest_ReadI32(desc + wd::kRows + 4));
  const GuestAddr row_texts = Guest_ReadU32(desc + wd::kRows + 8);
  std::int64_t band = Guest_ReadI32(desc + wd::kBand);
  std::int32_t kind = 1;
  const GuestAddr item = w + win::kCaption;
  // Kind is caption only (0), caption and rows (1), or rows only (2, with no caption band). With
  // neither, 0 is returned before any row is allocated, and the caller destroys the window.
  if (caption != 0) {
    TextItem_SetText(item, caption);
    kind = row_count == 0 ? 0 : 1;
  } else if (row_count == 0) {
    return 0;
  } else {
    kind = 2;
    band = 0;
  }
  Guest_WriteI32(w + win::kKind, kind);
  for (std::int32_t i = 0; i < row_count; ++i) {
    const GuestAddr at = row_texts + 4 * static_cast<GuestAddr>(i);
    // Stops at the first pointer slot outside guest memory. Null texts are skipped, so the
    // window's row count can end up below the description's.
    if (!Guest_InRange(at, 4)) break;
    if (const GuestAddr text = Guest_ReadU32(at)) AppendRow(w, text);
  }

  const std::int64_t caption_w = caption != 0 ? ItemWidth(item) : 0;
  const std::int64_t caption_h = caption != 0 ? ItemHeight(item) : 0;
  // Content width is the widest of the caption and the rows, each plus 16; height is the band plus
  // each row's height plus 8. For example, a 100x16 caption with two 80x16 rows gives band 24, W
  // 116 and H 72.
  std::int64_t W = caption_w + 16, H = 0;
  const std::int64_t given_hw = Guest_ReadI32(desc + wd::kHalfWidth);
  const std::int64_t given_hh = Guest_ReadI32(desc + wd::kHalfHeight);
  if (kind == 0) {
    // A caption-only window is all band: twice the given half height, or else the caption height
    // plus 8.
    band = given_hh != 0 ? 2 * given_hh : caption_h + 8;
    H = band;
  } else {
    // A zero band in a kind 1 window becomes the caption height plus 8; kind 2 has already forced
    // the band to 0.
    if (kind == 1 && band == 0) band = caption_h + 8;
    H = band;
    for (GuestAddr node = FirstRow(w); node != RowEnd(w); node = NextRow(node)) {
      W = std::max(W, ItemWidth(RowItem(node)) + std::int64_t{16});
      H += ItemHeight(RowItem(node)) + 8;
    }
  }
  // Given half sizes win; otherwise half the content plus a 4-pixel margin. Continuing the
  // example: hw = 58 + 4 = 62 and hh = 36 + 4 = 40.
  const std::int64_t hw = given_hw != 0 ? given_hw : (W >> 1) + 4;
  const std::int64_t hh = given_hh != 0 ? given_hh : (H >> 1) + 4;
  Guest_WriteI32(w + win::kHalfWidth, static_cast<std::int32_t>(hw));
  Guest_WriteI32(w + win::kHalfHeight, static_cast<std::int32_t>(hh));
  Guest_WriteI32(w + win::kBand, static_cast<std::int32_t>(band));

  // `top` is the window's upper edge, since y points up.
  const std::int64_t top = y + hh;
  // A low nibble of 0 puts the caption at a fixed inset from the top-left corner. Otherwise bits
  // 0-1 pick left, centre or right (values 0, 1, 2 give -1, 0, +1 times half the spare width), and
  // bits 4-5 do the same vertically within the band. With 0x11 in the example, the caption goes to
  // (x, top - 16).
  if ((caption_align & 0xF) == 0) {
    PlaceItem(item, x - hw + 16, top - 8);
  } else {
    const std::int64_t a = caption_align & 3, b = caption_align >> 4 & 3;
    PlaceItem(item, x + (a - 1) * ((2 * hw - (caption_w + 16)) >> 1),
              top - ((band + 8) >> 1) + (b - 1) * ((caption_h - band + 8) >> 1));
  }
  // Rows use bits 0-1 for horizontal placement in the same way. Bits 4-7 multiply half the spare
  // height below the band: m = 1 centres the row block and m = 0 packs it under the band. In the
  // example the spare height is 8, g starts at top - 28, and the first row's position is top - 40,
  // the middle of its 24-pixel step.
  const std::int64_t r = row_align & 3, m = row_align >> 4 & 15;
  std::int64_t g = top - band - ((2 * hh - H) >> 1) * m;
  for (GuestAddr node = FirstRow(w); node != RowEnd(w); node = NextRow(node)) {
    const GuestAddr row = RowItem(node);
    const std::int64_t step = ItemHeight(row) + std::int64_t{8};
    PlaceItem(row, x + (r - 1) * ((2 * hw - ItemWidth(row) - 16) >> 1), g - (step >> 1));
    g -= step;
  }

  // The frame starts as a zero-size rectangle at the centre and tweens over kOpeningFrames to the
  // full extents {-hw, hh, hw, -hh}. Update moves the window from state 0 to 1 when this tween
  // ends.
  const GuestAddr frame = w + win::kFrame;
  const std::int32_t current[6] = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, 0, 0, 0};
  std::memcpy(Guest_Ptr(frame + wf::kCurrent), current, sizeof current);
  const std::int32_t target[6] = {static_cast<std::int32_t>(x),   static_cast<std::int32_t>(y),
                                  static_cast<std::int32_t>(-hw), static_cast<std::int32_t>(hh),
                                  static_cast<std::int32_t>(hw),  static_cast<std::int32_t>(-hh)};
  std::memcpy(Guest_Ptr(frame + wf::kTarget), target, sizeof target);
  Guest_WriteI32(frame + wf::kLength, kOpeningFrames);
  Guest_WriteI32(frame + wf::kDone, 0);
  return 1;
}

std::int32_t Window_Close(GuestAddr manager, GuestAddr w) {
  // Only windows this manager holds can be closed; any other gives -1. The frame then shrinks over
  // kClosingFrames to a zero-size rectangle at the window's centre, copied from kX and kY. The
  // window stays in the list until Update sees the tween end.
  if (manager == 0 || w == 0 || NodeOf(manager, w) == 0) return -1;
  Guest_WriteI32(w + win::kState, 2);
  const GuestAddr frame = w + win::kFrame;
  std::memcpy(Guest_Ptr(frame + wf::kTarget), Guest_Ptr(w + win::kX), 8);
  for (GuestAddr k = 2; k < 6; ++k) Guest_WriteI32(frame + wf::kTarget + 4 * k, 0);
  Guest_WriteI32(frame + wf::kLength, kClosingFrames);
  Guest_WriteI32(frame + wf::kDone, 0);
  // Top is re-picked at once, and because this window is now in state 2, PickTop passes it over.
  // The cursor row at the moment of closing is returned.
  Guest_WriteU32(manager + wm::kTop, PickTop(manager));
  return Field(w, win::kCursor);
}

std::int32_t Window_GetCursor(GuestAddr manager, GuestAddr w) {
  // Gives -1 for a window this manager does not hold, otherwise the window's cursor row.
  if (manager == 0 || w == 0 || NodeOf(manager, w) == 0) return -1;
  return Field(w, win::kCursor);
}

void Window_CloseAll(GuestAddr manager) {
  if (manager == 0) return;
  // Destroys every window at once with no closing animation; GList_Erase hands back the node after
  // the erased one.
  for (GuestAddr node = GList_First(manager); node != GList_End(manager);) {
    Destroy(GList_NodeValue(node));
    node = GList_Erase(manager, node);
  }
  Guest_WriteU32(manager + wm::kTop, 0);
}

void WindowManager_Update(GuestAddr manager) {
  if (manager == 0) return;
  for (GuestAddr node = GList_First(manager); node != GList_End(manager);) {
    const GuestAddr w = GList_NodeValue(node);
    const std::int32_t state = Field(w, win::kState);
    // Both checks use the state read before stepping, so a window that finishes opening in this
    // call is not also stepped as a closing one. Tween_Step returning 0 means the frame has
    // reached and settled on its target.
    if (state == 0 && Tween_Step(w + win::kFrame) == 0) Guest_WriteI32(w + win::kState, 1);
    if (state == 2 && Tween_Step(w + win::kFrame) == 0) Guest_WriteI32(w + win::kState, 3);
    // A closed window is removed in the same call its closing tween ends; top is cleared first so
    // it never points at a freed window.
    if (Field(w, win::kState) == 3) {
      if (Guest_ReadU32(manager + wm::kTop) == w) Guest_WriteU32(manager + wm::kTop, 0);
      Destroy(w);
      node = GList_Erase(manager, node);
      continue;
    }
    node = GList_NodeNext(node);
  }

  const GuestAddr top = Guest_ReadU32(manager + wm::kTop);
  // Cursor input runs only for the top window, only while it is fully open and only while the hold
  // word is zero; otherwise the repeaters are not updated at all.
  if (Guest_ReadI32(manager + wm::kHold) != 0 || top == 0 || Field(top, win::kState) != 1) return;
  // The repeater block holds two halves: up at kRepeat, and down kPadRepeatHalfSize bytes after
  // it.
  const GuestAddr up = manager + wm::kRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  const std::int32_t rows = Field(top, win::kRowCount);
  std::int32_t cursor = Field(top, win::kCursor);
  // A direction moves only while the other is not held, so pressing both does nothing. The cursor
  // wraps: up from row 0 goes to the last row, and down from the last row goes to 0. For example,
  // with 3 rows and cursor 0, up gives 2.
  if (!PadRepeat_IsHeld(down) && PadRepeatHalf{up}.fires() == 1) {
    cursor = cursor - 1 < 0 ? rows - 1 : cursor - 1;
  } else if (!PadRepeat_IsHeld(up) && PadRepeatHalf{down}.fires() == 1) {
    cursor = cursor + 1 > rows - 1 ? 0 : cursor + 1;
  } else {
    return;
  }
  Guest_WriteI32(top + win::kCursor, cursor);
  // Caption-only windows move the cursor without a sound.
  if (Field(top, win::kKind) != 0) Sound_PlaySe(kSoundCursor, 0, kSoundVolume);
}

void Window_DrawAll(GuestAddr manager, GuestAddr display) {
  if (manager == 0) return;
  // Frames are drawn into the 2D display's packet and text into the `display` packet passed in;
  // each window's text packet is begun and ended inside the outer one.
  const GuestAddr display2d = Display();
  hal::gs::Gs_BeginPacket(display2d);
  // The two pulse factors are read on every call. p1 tints the pulsing corners of the rows-only
  // gradient, and p2 those of every other kind.
  const float e1 = Guest_ReadF32(kGuestPulse1), e2 = Guest_ReadF32(kGuestPulse2);
  const std::uint32_t p1 = Channel(-24, e1, 90) | Channel(-18, e1, 35) << 8 | Channel(-17, e1, 34) << 16 | 0x7Fu << 24;
  const std::uint32_t p2 = Channel(-14, e2, 46) | Channel(-14, e2, 45) << 8 | Channel(-18, e2, 60) << 16 | 0x7Fu << 24;
  for (GuestAddr node = GList_First(manager); node != GList_End(manager); node = GList_NodeNext(node)) {
    const GuestAddr w = GList_NodeValue(node);
    const GuestAddr frame = w + win::kFrame;
    // Geometry comes from the frame tween's current words {x, y, left, top, right, bottom}, so
    // drawing follows the open and close animation. Layout values are used only for the separator
    // line.
    const std::int64_t fx = Guest_ReadI32(frame), fy = Guest_ReadI32(frame + 4);
    const std::int64_t x0 = fx + Guest_ReadI32(frame + 8), y0 = fy + Guest_ReadI32(frame + 12);
    const std::int64_t x1 = fx + Guest_ReadI32(frame + 16), y1 = fy + Guest_ReadI32(frame + 20);
    const std::uint32_t depth = Guest_ReadU32(w + win::kDepth);
    const std::uint32_t frame_depth = Guest_ReadU32(frame + wf::kDepth);
    const std::uint32_t alpha = Guest_ReadU32(frame + wf::kAlpha);
    const std::int32_t kind = Field(w, win::kKind);
    // Rows-only windows get a gradient body at the window's depth and a 2-pixel black outline 4
    // pixels inside it. Other kinds colour the frame record and draw it as an offset quad, then
    // draw a gradient inset by 2 at the frame depth.
    if (kind == 2) {
      Gradient(x0, y0, x1, y1, depth, alpha, {0x7F22235Au, p1, 0x7F111142u, p1});
      Frame(x0 + 4, y0 - 4, x1 - 4, y1 + 4, frame_depth, alpha, 0x7F000000u, 2);
    } else {
      Guest_WriteU32(frame + wf::kColour, 0x7F464246u);
      Prim_DrawOffsetQuad(frame);
      Gradient(x0 + 2, y0 - 2, x1 - 2, y1 + 2, frame_depth, alpha, {0x7F3C2D2Eu, p2, 0x7F2A1F20u, p2});
    }
    // Text is drawn only for fully open windows, so none shows while the frame animates.
    if (Field(w, win::kState) == 1) {
      hal::gs::Gs_BeginPacket(display);
      if (kind != 2) {
        const GuestAddr item = w + win::kCaption;
        if ((Guest_ReadU32(w + win::kCaptionAlign) & 0xF) == 0) {
          TextItem_Draw(item, 0x7F828286u, depth);
        } else {
          TextItem_DrawCentered(item, 0x7F828286u, depth);
        }
      }
      if (kind != 0) {
        std::int32_t i = 0;
        const std::int32_t cursor = Field(w, win::kCursor);
        for (GuestAddr row = FirstRow(w); row != RowEnd(w); row = NextRow(row), ++i) {
          const GuestAddr item = RowItem(row);
          // Other rows are drawn in black. The cursor row is drawn twice: first in black shifted 2
          // right and 2 down as a shadow, then at its own position in the highlight colour, with
          // the position restored between the two draws.
          if (i != cursor) {
            TextItem_DrawCentered(item, 0x7F000000u, depth);
            continue;
          }
          const std::int32_t ix = Guest_ReadI32(item), iy = Guest_ReadI32(item + 4);
          PlaceItem(item, std::int64_t{ix} + 2, std::int64_t{iy} - 2);
          TextItem_DrawCentered(item, 0x7F000000u, depth);
          PlaceItem(item, ix, iy);
          TextItem_DrawCentered(item, kind == 2 ? 0x7F95A8C8u : 0x7F3636A0u, depth);
        }
      }
      hal::gs::Gs_EndPacket(display);
    }
    if (kind == 1 && Field(w, win::kRowCount) > 0) {
      const std::int64_t x = Field(w, win::kX), hw = Field(w, win::kHalfWidth);
      const std::int64_t yd = std::int64_t{Field(w, win::kY)} + Field(w, win::kHalfHeight) - 4 - Field(w, win::kBand);
      Quad(x - hw + 10, yd + 1, x + hw - 10, yd - 1, 0xFFFFF0, alpha, 0x7F464246u);
    }
  }
  hal::gs::Gs_EndPacket(display2d);
}

// ---- Animation and primitives ------------------------------------------------------

void Tween_Init(GuestAddr frame, GuestAddr target, std::int32_t frames) {
  // Sets a new target and length and restarts the count. The current words are left as they are,
  // so the tween runs from wherever the frame is now.
  std::memmove(Guest_Ptr(frame + wf::kTarget), Guest_Ptr(target), 24);
  Guest_WriteI32(frame + wf::kLength, frames);
  Guest_WriteI32(frame + wf::kDone, 0);
}

std::int32_t Tween_Step(GuestAddr frame) {
  // Each step moves every current word by 1/(steps left) of the remaining distance, truncated, so
  // the frame arrives on the step with one left. The step where done equals length copies the
  // target exactly and returns 0; later steps return 0 and change nothing. For example, length 3
  // from 0 to 60 gives 30, 60, then 60 copied.
  const std::int32_t length = Guest_ReadI32(frame + wf::kLength);
  // The increment is done as unsigned so that a count at INT32_MAX wraps rather than overflowing a
  // signed int.
  const std::int32_t done = static_cast<std::int32_t>(static_cast<std::uint32_t>(Guest_ReadI32(frame + wf::kDone)) + 1);
  Guest_WriteI32(frame + wf::kDone, done);
  if (done < length) {
    const float k = 1.0f / static_cast<float>(std::int64_t{length} - done);
    for (GuestAddr i = 0; i < 6; ++i) {
      const std::int64_t cur = Guest_ReadI32(frame + 4 * i);
      const std::int64_t tgt = Guest_ReadI32(frame + wf::kTarget + 4 * i);
      Guest_WriteI32(frame + 4 * i, static_cast<std::int32_t>(cur + ui::Trunc(static_cast<float>(tgt - cur) * k)));
    }
    return 1;
  }
  if (done == length) std::memmove(Guest_Ptr(frame), Guest_Ptr(frame + wf::kTarget), 24);
  return 0;
}

void Prim_DrawQuad(GuestAddr q) {
  Quad(Guest_ReadI32(q), Guest_ReadI32(q + 4), Guest_ReadI32(q + 8), Guest_ReadI32(q + 12), Guest_ReadU32(q + 16),
       Guest_ReadU32(q + 20), Guest_ReadU32(q + 24));
}

void Prim_DrawFrame(GuestAddr q, std::int32_t thickness) {
  Frame(Guest_ReadI32(q), Guest_ReadI32(q + 4), Guest_ReadI32(q + 8), Guest_ReadI32(q + 12), Guest_ReadU32(q + 16),
        Guest_ReadU32(q + 20), Guest_ReadU32(q + 24), thickness);
}

void Prim_DrawGradientQuad(GuestAddr q) {
  Gradient(Guest_ReadI32(q), Guest_ReadI32(q + 4), Guest_ReadI32(q + 8), Guest_ReadI32(q + 12), Guest_ReadU32(q + 16),
           Guest_ReadU32(q + 20),
           {Guest_ReadU32(q + 24), Guest_ReadU32(q + 28), Guest_ReadU32(q + 32), Guest_ReadU32(q + 36)});
}

void Prim_DrawOffsetQuad(GuestAddr r) {
  // Adds x and y to each extent, the same {x, y, left, top, right, bottom, depth, alpha, colour}
  // form as a window frame, which is how Window_DrawAll draws a frame record directly.
  const std::int64_t x = Guest_ReadI32(r), y = Guest_ReadI32(r + 4);
  Quad(x + Guest_ReadI32(r + 8), y + Guest_ReadI32(r + 12), x + Guest_ReadI32(r + 16), y + Guest_ReadI32(r + 20),
       Guest_ReadU32(r + 24), Guest_ReadU32(r + 28), Guest_ReadU32(r + 32));
}
