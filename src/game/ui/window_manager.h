#pragma once
// The window manager of the game interface: framed windows that open from a
// description, grow out of their centre, let the pad move a cursor over their
// rows while on top, and shrink away when closed; and the flat and shaded
// quads their frames are drawn with.
//
// Geometry is in pixels from the centre of the 640 x 448 screen, y up.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// WindowManager, 88 bytes (guest word 0x2EE680): +0 GList of windows, +12
// top window, +16 hold, +20 PadRepeat (up first half, down second).
namespace window_manager {
inline constexpr std::uint32_t kSize = 88;
inline constexpr GuestAddr kTop = 12;
inline constexpr GuestAddr kHold = 16;
inline constexpr GuestAddr kRepeat = 20;
inline constexpr std::int32_t kMaxWindows = 17;
}  // namespace window_manager

// WindowDesc, 56 bytes.
namespace window_desc {
inline constexpr std::uint32_t kSize = 56;
inline constexpr GuestAddr kX = 0, kY = 4, kHalfWidth = 8, kHalfHeight = 12, kDepth = 16, kCaption = 20;
inline constexpr GuestAddr kRows = 24;  // GArray of text pointers
inline constexpr GuestAddr kRowTexts = 32;  // the GArray's data block
inline constexpr GuestAddr kBand = 36, kCaptionAlign = 40, kRowAlign = 44, kCursor = 48, kPriority = 52;
}  // namespace window_desc

// A window's description, filled by whoever opens the window.
struct WindowDesc : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = window_desc::kSize;
  // The window's centre.
  GuestField<std::int32_t> x() const { return At<std::int32_t>(window_desc::kX); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(window_desc::kY); }
  // The GS depth the window is drawn at.
  GuestField<std::uint32_t> depth() const { return At<std::uint32_t>(window_desc::kDepth); }
  // The caption's UTF-16 text, 0 for none.
  GuestPtrField<GuestField<std::uint16_t>> caption() const {
    return PtrAt<GuestField<std::uint16_t>>(window_desc::kCaption);
  }
  // The GArray of row text addresses (GArray_PushInt appends), and its data
  // block, which the opener frees once the window has copied the texts.
  GuestAddr rows() const { return addr() + window_desc::kRows; }
  GuestPtrField<GuestField<std::uint32_t>> row_texts() const {
    return PtrAt<GuestField<std::uint32_t>>(window_desc::kRowTexts);
  }
  // The caption band's height, 0 for the caption's own height and a margin.
  GuestField<std::int32_t> band() const { return At<std::int32_t>(window_desc::kBand); }
  // The row the cursor starts on.
  GuestField<std::int32_t> cursor() const { return At<std::int32_t>(window_desc::kCursor); }
  // 0 to 15; 0 takes the top window's.
  GuestField<std::int32_t> priority() const { return At<std::int32_t>(window_desc::kPriority); }
};

// Window, 180 bytes.
namespace window {
inline constexpr std::uint32_t kSize = 180;
inline constexpr GuestAddr kKind = 0;      // 0 caption, 1 caption and rows, 2 rows
inline constexpr GuestAddr kCaption = 4;   // TextItem
inline constexpr GuestAddr kRowCount = 48; // and the row list sentinel at +52
inline constexpr GuestAddr kRowList = 52;
inline constexpr GuestAddr kState = 64;    // 0 opening, 1 open, 2 closing, 3 closed
inline constexpr GuestAddr kCursor = 68;
inline constexpr GuestAddr kX = 72, kY = 76, kHalfWidth = 80, kHalfHeight = 84, kBand = 88;
inline constexpr GuestAddr kDepth = 92, kPriority = 96, kFlags = 100;
inline constexpr GuestAddr kCaptionAlign = 104, kRowAlign = 108;
inline constexpr GuestAddr kFrame = 112;   // WindowFrame
inline constexpr std::uint32_t kRowNodeSize = 52;  // {prev, next, TextItem}
}  // namespace window

// WindowFrame (68 bytes): current {x, y, left, top, right, bottom}, depth,
// alpha flag, colour, target {...}, length, frames done.
namespace window_frame {
inline constexpr GuestAddr kCurrent = 0, kDepth = 24, kAlpha = 28, kColour = 32, kTarget = 36;
inline constexpr GuestAddr kLength = 60, kDone = 64;
}  // namespace window_frame

GuestAddr WindowManager_Init(GuestAddr manager);
void WindowDesc_Init(GuestAddr desc);
// A descriptor on the guest heap with the defaults; null when the heap is full.
WindowDesc WindowDesc_New();
GuestAddr Window_Open(GuestAddr manager, GuestAddr desc);
GuestAddr Window_OpenNoFocus(GuestAddr manager, GuestAddr desc);
GuestAddr Window_OpenMessage(GuestAddr manager, std::int32_t x, std::int32_t y, std::uint32_t depth,
                             std::int32_t priority, std::int32_t half_width, std::int32_t half_height,
                             GuestAddr caption, std::uint32_t caption_align);
// A window of `count` rows of texts with the cursor on the first, at the
// screen's centre and sized to its rows; 0 when it cannot be opened.
GuestAddr Window_OpenRows(GuestAddr manager, const GuestAddr* rows, std::int32_t count, std::uint32_t depth,
                          std::int32_t priority);
std::int32_t Window_Close(GuestAddr manager, GuestAddr window);
std::int32_t Window_GetCursor(GuestAddr manager, GuestAddr window);
void Window_CloseAll(GuestAddr manager);
void WindowManager_Update(GuestAddr manager);
void Window_DrawAll(GuestAddr manager, GuestAddr display);
std::int32_t Window_Layout(GuestAddr window, GuestAddr desc);

// target: six i32 in guest memory.
void Tween_Init(GuestAddr frame, GuestAddr target, std::int32_t frames);
std::int32_t Tween_Step(GuestAddr frame);

// Quad records (window pixels, y up): {x0, y0, x1, y1, depth, alpha, colour};
// the gradient one has four colours (x0 y0, x1 y0, x1 y1, x0 y1); the offset
// one is {x, y, left, top, right, bottom, depth, alpha, colour}.
void Prim_DrawQuad(GuestAddr quad);
struct PrimQuad : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 28;
  GuestField<std::int32_t> x0() const { return At<std::int32_t>(0); }
  GuestField<std::int32_t> y0() const { return At<std::int32_t>(4); }
  GuestField<std::int32_t> x1() const { return At<std::int32_t>(8); }
  GuestField<std::int32_t> y1() const { return At<std::int32_t>(12); }
  GuestField<std::uint32_t> depth() const { return At<std::uint32_t>(16); }
  GuestField<std::uint32_t> alpha() const { return At<std::uint32_t>(20); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(24); }
};
void Prim_DrawFrame(GuestAddr quad, std::int32_t thickness);
void Prim_DrawGradientQuad(GuestAddr quad);
void Prim_DrawOffsetQuad(GuestAddr record);
