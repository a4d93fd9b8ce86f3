/*
 * Runs a name-entry screen kept in a guest record: a grid of characters loaded from a UTF-16 list,
 * the name being typed with its caret, and one button that ends the entry. NameEntry_Open asks for
 * the layout, sprites and character file, and NameEntry_Update steps a state machine through their
 * loading to the running state. There, each frame, Run turns pad input into caret edits, cursor
 * moves via Step and NameEntry_MoveCursor, and insertions. NameEntry_Draw paints the name, caret,
 * visible grid rows and the cursor rectangle from the same record, so both must be handed the same
 * record.
 */
#include "game/ui/name_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/message_table.h"
#include "files/text_file.h"
#include "game/ui/font.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/sprite_group.h"
#include "game/ui/text_item.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace ne = name_entry;
namespace ng = name_grid;
namespace nc = name_cursor;

namespace {

// One depth for the layout and every sprite and text drawn by this screen.
constexpr std::uint32_t kDepth = 0xFFFFEF;
constexpr std::uint32_t kInk = 0x7F2D160B, kLabelInk = 0x7FACB2BE, kPlain = 0x80808080;
// Direction bits as Pad_GetHeld and Pad_GetStickHeld report them; they are tested against the
// output of Repeat, so holding one auto-repeats.
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
// Tested only against Pad_GetPressed, so these act once per press and never repeat.
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kDelete = 0x20, kCaretLeft = 0x4, kCaretRight = 0x8;
// kMark must be the first UTF-16 unit of the character list; a kCr directly followed by kLf is
// dropped while reading, and a lone kCr is kept.
constexpr std::uint16_t kCr = 0x0D, kLf = 0x0A, kMark = 0xFEFF;
constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::int32_t kButtonElement = 10;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
std::int16_t I16(GuestAddr a) { return Guest_ReadI16(a); }
void SetI16(GuestAddr a, std::int32_t v) { Guest_WriteI16(a, static_cast<std::int16_t>(v)); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
// The guest's frame rate; the blink and nudge timings scale with it, so they last the same time at
// any rate.
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }

// Layout pixels (from the centre, y up) to screen positions.
std::int32_t ScreenX(std::int64_t x) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * x), 0); }
// Layout y grows upwards, so it is negated before conversion: y = 40 is passed as -640.
std::int32_t ScreenY(std::int64_t y) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(-16 * y), 0); }

using Scratch = ui::GuestScratch;

// ---- The grid --------------------------------------------------------------------

std::int32_t Rows(GuestAddr grid) { return I32(grid + ng::kRows); }
// Characters in the grid's bottom row, 1 to 15; a full bottom row counts 15, not 0.
std::int32_t LastCount(GuestAddr grid) { return I32(grid + ng::kLastCount); }

// The character at column c of grid row r; an empty cell for any place the
// grid does not hold.
std::uint16_t CellAt(GuestAddr grid, std::int32_t c, std::int32_t r) {
  // Besides the bounds checks, a place inside the bottom row but past the character count is
  // empty: with 32 characters, row 2 column 5 gives index 35, which is at least 32, so kEmptyCell
  // comes back.
  const GuestAddr chars = U32(grid + ng::kChars);
  if (chars == 0 || c < 0 || c >= ng::kColumnCount || r < 0 || r >= Rows(grid)) return ne::kEmptyCell;
  const std::int64_t index = std::int64_t{r} * ng::kColumnCount + c;
  if (index >= I32(grid + ng::kCount)) return ne::kEmptyCell;
  return Guest_ReadU16(chars + 2 * static_cast<GuestAddr>(index));
}

// A working copy of the cursor's fields: Step changes only the copy, and Place writes it back once
// a move is settled.
struct CursorPlace {
  std::int32_t column, row, scroll;
  std::uint8_t left, at_end;
};
CursorPlace PlaceOf(GuestAddr cursor) {
  return {I32(cursor + nc::kColumn), I32(cursor + nc::kRow), I32(cursor + nc::kScroll),
          Guest_ReadU8(cursor + nc::kLeft), Guest_ReadU8(cursor + nc::kAtEnd)};
}
void Place(GuestAddr cursor, const CursorPlace& p) {
  SetI32(cursor + nc::kColumn, p.column);
  SetI32(cursor + nc::kRow, p.row);
  SetI32(cursor + nc::kScroll, p.scroll);
  Guest_WriteU8(cursor + nc::kLeft, p.left);
  Guest_WriteU8(cursor + nc::kAtEnd, p.at_end);
}

// One step of the move; false when the cursor left the grid.
bool Step(GuestAddr grid, CursorPlace& p, std::uint32_t fired) {
  // The two lambdas read p live, so each test sees the values the earlier steps of this same move
  // left.
  const std::int32_t rows = Rows(grid), last = rows - 1, last_count = LastCount(grid);
  auto keep_in_last_row = [&] {
    if (p.column >= last_count) p.column = last_count - 1;
  };
  auto on_last_row = [&] { return p.scroll + p.row == last; };
  // Cleared on every step, so left is 1 only after a step that actually went off the grid.
  p.left = 0;
  if ((fired & kUp) != 0) {
    // Moving up from the top visible row scrolls the view up one row instead of moving the cursor.
    if (--p.row < 0) {
      p.row = 0;
      --p.scroll;
      // After a wrap to the bottom has set at_end, scrolling up can reach a row that fits in the
      // first six; the scroll is then dropped and the cursor sits on that row directly.
      if (p.at_end != 0 && CellAt(grid, p.column, p.scroll) != ne::kEmptyCell && p.scroll < ng::kVisibleRows) {
        p.row = p.scroll;
        p.scroll = 0;
      } else if (p.scroll < 0) {
        // Scrolled past the top: a grid of six rows or fewer wraps to its last row unscrolled; a
        // taller one shows its last six rows with the cursor on the bottom visible row, and at_end
        // marks that wrap.
        if (rows <= ng::kVisibleRows) {
          p.row = last;
          p.scroll = 0;
        } else {
          p.row = ng::kVisibleRows - 1;
          p.scroll = rows - ng::kVisibleRows;
          p.at_end = 1;
        }
      }
      // Whatever row the wrap chose, the column is pulled in when it lies past the short bottom
      // row.
      keep_in_last_row();
    }
  }
  if ((fired & kDown) != 0) {
    // Down past visible row 5 scrolls instead; with 8 rows, scroll 2 and row 5 become scroll 3 and
    // row 5, which is past the last row 7, so the cursor wraps to row 0 with no scroll.
    if (++p.row > ng::kVisibleRows - 1) {
      p.row = ng::kVisibleRows - 1;
      ++p.scroll;
    }
    if (p.scroll + p.row > last) {
      p.row = 0;
      p.scroll = 0;
    }
    if (on_last_row()) keep_in_last_row();
  }
  if ((fired & kRight) != 0) {
    ++p.column;
    // Going right off column 14, or off the last character of the bottom row, leaves the grid;
    // MoveCursor then stops searching and sounds the move.
    if (p.column >= ng::kColumnCount || (on_last_row() && p.column >= last_count)) {
      p.left = 1;
      return false;
    }
  }
  if ((fired & kLeft) != 0) {
    // Left from column 0 leaves the grid; column -1, which FocusGrid sets, is instead taken to
    // mean entry from the right.
    if (p.column == 0) {
      p.left = 1;
      return false;
    }
    // Entry from the right lands on column 14, or on the last character when that row is the short
    // bottom row.
    if (p.column < 0) {
      p.column = ng::kColumnCount - 1;
      if (on_last_row()) keep_in_last_row();
    } else {
      --p.column;
    }
  }
  return true;
}

// ---- Screen helpers --------------------------------------------------------------

GuestAddr Cursor(GuestAddr s) { return s + ne::kCursor; }
GuestAddr Grid(GuestAddr s) { return s + ne::kGrid; }

void SetRect(GuestAddr s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  SetI32(s + ne::kRect, x0);
  SetI32(s + ne::kRect + 4, y0);
  SetI32(s + ne::kRect + 8, x1);
  SetI32(s + ne::kRect + 12, y1);
}

void RectOfCell(GuestAddr s, std::int32_t c, std::int32_t r) {
  // Each group of five columns adds an 18-pixel gap; column 7 row 0 gives x0 = 154 + 18 - 134 =
  // 38, so the box spans 38 to 58 across and 50 down to 30, centred on the cell Draw puts at (48,
  // 40).
  const std::int32_t x0 = 22 * c + 18 * (c / ng::kGroupSize) - 134;
  SetRect(s, x0, 50 - 31 * r, x0 + 20, 30 - 31 * r);
}
void RectFollowsCursor(GuestAddr s) { RectOfCell(s, I32(Cursor(s) + nc::kColumn), I32(Cursor(s) + nc::kRow)); }

// The focus flag is set before the rectangle is read, so if the scratch allocation fails the
// screen still counts as on the button and only the highlight box keeps its old place.
void FocusButton(GuestAddr s) {
  SetI32(s + ne::kFocus, 1);
  Scratch rect(16);
  if (rect.at() == 0) return;
  SpriteGroup_GetRect(rect.at(), U32(s + ne::kLayout), kButtonElement, -1);
  SetRect(s, I32(rect.at()), I32(rect.at() + 4), I32(rect.at() + 8), I32(rect.at() + 12));
}

// Enters the grid from the button: right at column 0, left at the last
// column. When no cell can be reached that way the focus stays on the button.
void FocusGrid(GuestAddr s, std::uint32_t fired) {
  const GuestAddr cursor = Cursor(s), grid = Grid(s);
  // Column -1 lets one step of the cursor's own move pick the entry column: right gives column 0,
  // left gives column 14 through Step's negative-column case.
  SetI32(cursor + nc::kColumn, -1);
  SetI32(cursor + nc::kRow, 0);
  NameEntry_MoveCursor(cursor, fired);
  CursorPlace p = PlaceOf(cursor);
  const std::int32_t rows = Rows(grid);
  // The row is pulled back inside the grid and then the column inside a short bottom row, before
  // the landing cell is tested.
  if (p.scroll + p.row >= rows) p.row = std::max(0, rows - 1 - p.scroll);
  if (p.scroll + p.row == rows - 1 && p.column >= LastCount(grid)) p.column = LastCount(grid) - 1;
  Place(cursor, p);
  // If the move left the grid again or landed on an empty cell, focus goes back to the button
  // rather than onto the grid.
  if (p.left != 0 || CellAt(grid, p.column, p.scroll + p.row) == ne::kEmptyCell) {
    FocusButton(s);
    return;
  }
  SetI32(s + ne::kFocus, 0);
  RectFollowsCursor(s);
}

// Shifts one sub-element of the layout by an offset; an offset of (0, 0) puts it back where it
// started.
void Nudge(GuestAddr s, std::int32_t sub_id, std::int32_t dx, std::int32_t dy) {
  Scratch offset(8);
  if (offset.at() == 0) return;
  SetI32(offset.at(), dx);
  SetI32(offset.at() + 4, dy);
  SpriteGroup_MoveSub(U32(s + ne::kLayout), offset.at(), sub_id);
}

// Counts a nudge down once a frame and puts the sub-element back on the frame it reaches zero; a
// counter already at zero does nothing.
void StepNudge(GuestAddr s, GuestAddr field, std::int32_t sub_id) {
  const std::int32_t left = I16(s + field);
  if (left <= 0) return;
  SetI16(s + field, left - 1);
  if (left - 1 == 0) Nudge(s, sub_id, 0, 0);
}

void EditName(GuestAddr s, std::uint16_t pressed) {
  const GuestAddr name = s + ne::kName;
  // Length and caret are clamped before use, so an out-of-range value in the record cannot send
  // the shifts outside the 16-unit name buffer.
  const std::int32_t length = std::clamp<std::int32_t>(I16(s + ne::kLength), 0, ne::kNameLimit);
  const std::int32_t caret = std::clamp<std::int32_t>(I16(s + ne::kCaret), 0, length);
  // Delete removes the character left of the caret: with the name "ABC" and the caret at 2, "B"
  // goes, units 2 and 3 (the C and the terminator) move down one place, and length and caret both
  // drop by one.
  if ((pressed & kDelete) != 0 && caret != 0) {
    Se(8);
    for (std::int32_t k = caret - 1; k < length; ++k)
      Guest_WriteU16(name + 2 * static_cast<GuestAddr>(k), Guest_ReadU16(name + 2 * static_cast<GuestAddr>(k + 1)));
    SetI16(s + ne::kLength, length - 1);
    SetI16(s + ne::kCaret, caret - 1);
    return;
  }
  const bool left = (pressed & kCaretLeft) != 0, right = (pressed & kCaretRight) != 0;
  if (!left && !right) return;
  // Pressing both caret buttons in one frame moves left and then right, so the caret ends where it
  // was except at either end of the name.
  std::int32_t moved = caret;
  if (left) moved = std::max(0, moved - 1);
  if (right) moved = std::min(length, moved + 1);
  SetI16(s + ne::kCaret, moved);
  // The caret is shown and its blink restarted at once, so it never vanishes right after moving.
  Guest_WriteU8(s + ne::kCaretShown, 1);
  SetI16(s + ne::kBlink, Fps() / 3);
  if (left) {
    SetI16(s + ne::kLeftNudge, Fps() / 6);
    Nudge(s, 3, -2, -2);
  }
  if (right) {
    SetI16(s + ne::kRightNudge, Fps() / 6);
    Nudge(s, 2, 2, -2);
  }
}

void Insert(GuestAddr s, std::uint16_t code) {
  const GuestAddr name = s + ne::kName;
  const std::int32_t length = std::clamp<std::int32_t>(I16(s + ne::kLength), 0, ne::kNameLimit);
  const std::int32_t caret = std::clamp<std::int32_t>(I16(s + ne::kCaret), 0, length);
  // A full name, or a cell that holds no character, adds nothing and plays no sound.
  if (length >= ne::kNameLimit || code == ne::kEmptyCell) return;
  Se(5);
  // Units from the caret onwards shift up one place: inserting "X" into "AC" at caret 1 gives
  // "AXC" with the caret at 2.
  for (std::int32_t k = length; k > caret; --k)
    Guest_WriteU16(name + 2 * static_cast<GuestAddr>(k), Guest_ReadU16(name + 2 * static_cast<GuestAddr>(k - 1)));
  Guest_WriteU16(name + 2 * static_cast<GuestAddr>(caret), code);
  // The terminator is written after the new last unit; at the limit of 14 it lands in unit 14,
  // inside the 16-unit buffer.
  Guest_WriteU16(name + 2 * static_cast<GuestAddr>(length + 1), 0);
  SetI16(s + ne::kLength, length + 1);
  SetI16(s + ne::kCaret, caret + 1);
}

// The screen's own auto-repeat; the buttons that fire this frame.
std::uint32_t Repeat(GuestAddr s) {
  const std::uint32_t pads = Pad_GetManager();
  // Stick and direction buttons are merged, so either one drives the grid cursor.
  const std::uint32_t held = (Pad_GetHeld(pads, 0) | Pad_GetStickHeld(pads, 0)) & 0xFFFFu;
  std::uint32_t fired = 0;
  // The same set of buttons as last frame counts one more frame held; it fires when the count
  // reaches the current stage's delay, and every later repeat uses the second delay.
  if (held == U32(s + ne::kHeldBefore)) {
    const std::int32_t frames = I32(s + ne::kHeldFrames) + 1;
    SetI32(s + ne::kHeldFrames, frames);
    const std::int32_t stage = std::clamp(I32(s + ne::kRepeatStage), 0, 1);
    if (frames >= I32(ne::kGuestRepeatDelays + 4 * static_cast<GuestAddr>(stage))) {
      fired = held;
      SetI32(s + ne::kHeldFrames, 0);
      SetI32(s + ne::kRepeatStage, 1);
    }
  } else {
    // Any change of the held set, including releasing everything, fires the new set at once and
    // restarts the count and the stage.
    fired = held;
    Guest_WriteU32(s + ne::kHeldBefore, held);
    SetI32(s + ne::kHeldFrames, 0);
    SetI32(s + ne::kRepeatStage, 0);
  }
  Guest_WriteU32(s + ne::kFired, fired);
  return fired;
}

// Once the layout is in: what the screen takes from it.
void TakeLayout(GuestAddr s) {
  // Sub-element 0 is hidden, then the name anchor is taken from element 2: 20 pixels in from its
  // left edge and halfway between its top and bottom.
  const GuestAddr layout = U32(s + ne::kLayout);
  SpriteGroup_HideSub(layout, 0);
  SpriteGroup_SetDepth(layout, kDepth);
  Scratch out(16);
  if (out.at() == 0) return;
  SpriteGroup_GetRect(out.at(), layout, 2, -1);
  SetI32(s + ne::kAnchorX, I32(out.at()) + 20);
  // The sum is taken in 64 bits so two large edges cannot overflow before halving.
  SetI32(s + ne::kAnchorY, static_cast<std::int32_t>((std::int64_t{I32(out.at() + 4)} + I32(out.at() + 12)) / 2));
  SpriteGroup_GetCentre(out.at(), layout, kButtonElement, -1);
  SetI32(s + ne::kTitle, I32(out.at()));
  SetI32(s + ne::kTitle + 4, I32(out.at() + 4));
  const struct {
    GuestAddr item;
    std::int32_t element, message;
  } labels[] = {{ne::kLabel0, 20, 194}, {ne::kLabel1, 21, 195}};
  for (const auto& l : labels) {
    SpriteGroup_GetPos(out.at(), layout, l.element, -1);
    SetI32(s + l.item, I32(out.at()));
    SetI32(s + l.item + 4, I32(out.at() + 4));
    TextItem_SetTextPtr(s + l.item, Message(l.message));
    TextItem_SetScale(s + l.item, 1.0f);
  }
  // Mode 2, as passed to NameEntry_Open, hides layout element 1.
  if (I16(s + ne::kMode) == 2) SpriteGroup_Hide(layout, 1);
}

// One frame of the running screen; non-zero when the button was chosen.
std::int32_t Run(GuestAddr s) {
  // The blink counts down each frame; on reaching 0 it restarts at a third of a second and the
  // caret shows or hides, so at 60 frames a second it toggles every 20 frames.
  const std::int32_t blink = I16(s + ne::kBlink) - 1;
  SetI16(s + ne::kBlink, blink);
  if (blink < 1) {
    SetI16(s + ne::kBlink, Fps() / 3);
    Guest_WriteU8(s + ne::kCaretShown, Guest_ReadU8(s + ne::kCaretShown) != 0 ? 0 : 1);
  }
  StepNudge(s, ne::kLeftNudge, 3);
  StepNudge(s, ne::kRightNudge, 2);
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  // Caret edits read the pressed buttons before focus is checked, so they work while either the
  // grid or the button has focus.
  EditName(s, pressed);
  const std::uint32_t fired = Repeat(s);

  // On the button, only Confirm ends the entry; this is the only place Run returns non-zero.
  if (I32(s + ne::kFocus) != 0) {
    if ((pressed & kConfirm) != 0) {
      Se(9);
      return 1;
    }
    // Back pressed in the same frame blocks leaving the button, so a sideways move only enters the
    // grid on a frame without Back.
    if ((pressed & kBack) == 0 && (fired & (kRight | kLeft)) != 0) {
      FocusGrid(s, fired);
      return 0;
    }
    if ((pressed & kBack) == 0 && (fired & (kUp | kDown)) != 0) Se(3);
    // The button's rectangle is read again every frame the button keeps focus.
    FocusButton(s);
    return 0;
  }
  const GuestAddr cursor = Cursor(s);
  if ((pressed & kConfirm) != 0) {
    // A full name ignores Confirm on the grid without a sound, whatever cell is under the cursor.
    if (I16(s + ne::kLength) >= ne::kNameLimit) return 0;
    Insert(s, CellAt(Grid(s), I32(cursor + nc::kColumn), I32(cursor + nc::kScroll) + I32(cursor + nc::kRow)));
  } else if ((pressed & kBack) != 0) {
    Se(7);
    FocusButton(s);
  } else if ((fired & (kUp | kDown | kRight | kLeft)) != 0) {
    // at_end is cleared before every player move, so only a wrap made within this same move can
    // use it.
    Guest_WriteU8(cursor + nc::kAtEnd, 0);
    NameEntry_MoveCursor(cursor, fired);
    RectFollowsCursor(s);
    // A move that left the grid sideways hands the focus to the button.
    if (Guest_ReadU8(cursor + nc::kLeft) != 0) FocusButton(s);
  }
  return 0;
}

// The request is seven words: flags, screen x, screen y, depth, two -1 words and the colour; y is
// already downward here, so it is scaled without negating.
void DrawCorner(GuestAddr request, GuestAddr sprites, std::int32_t flags, std::int32_t x, std::int32_t y) {
  const std::int32_t words[7] = {flags, ScreenX(x), hal::gs::Gs_ScreenY(16 * y, 0), static_cast<std::int32_t>(kDepth),
                                 -1, -1, static_cast<std::int32_t>(kPlain)};
  std::memcpy(Guest_Ptr(request), words, sizeof words);
  Sprite_DrawCell(sprites, 1, request);
}

}  // namespace

bool NameEntry_ReadCharacters(GuestAddr grid, GuestAddr data, std::uint32_t bytes) {
  // Anything shorter than the mark, outside guest memory or lacking the mark is refused before any
  // read.
  if (data == 0 || bytes < 2 || !Guest_InRange(data, bytes) || Guest_ReadU16(data) != kMark) return false;
  // The first paragraph of what follows the mark.
  const std::int32_t length = TextFile_ParagraphLength(data + 2, bytes - 2);
  if (length <= 0) return false;
  std::vector<std::uint16_t> chars;
  for (std::int32_t k = 0; k < length; ++k) {
    const std::uint16_t u = Guest_ReadU16(data + 2 + 2 * static_cast<GuestAddr>(k));
    // A CR and the LF after it are skipped together; "AB", CR, LF, "C" gives the three characters
    // A, B and C.
    if (u == kCr && k + 1 < length && Guest_ReadU16(data + 4 + 2 * static_cast<GuestAddr>(k)) == kLf) {
      ++k;
      continue;
    }
    chars.push_back(u);
  }
  if (chars.empty()) return false;
  // The new buffer is filled before the old one is freed, so a failed allocation leaves the grid
  // untouched.
  const GuestAddr buffer = Guest_Addr(Host_Malloc(static_cast<std::uint32_t>(2 * chars.size())));
  if (buffer == 0) return false;
  std::memcpy(Guest_Ptr(buffer), chars.data(), 2 * chars.size());
  if (const GuestAddr old = U32(grid + ng::kChars)) Host_Free(Guest_Ptr(old));
  const auto count = static_cast<std::int32_t>(chars.size());
  Guest_WriteU32(grid + ng::kChars, buffer);
  SetI32(grid + ng::kCount, count);
  // Rows round up and the bottom row holds the rest: 32 characters give 3 rows, with 2 in the
  // bottom row.
  SetI32(grid + ng::kRows, (count + ng::kColumnCount - 1) / ng::kColumnCount);
  SetI32(grid + ng::kLastCount, count % ng::kColumnCount != 0 ? count % ng::kColumnCount : ng::kColumnCount);
  return true;
}

void NameEntry_MoveCursor(GuestAddr cursor, std::uint32_t fired) {
  const GuestAddr grid = U32(cursor + nc::kGrid);
  if (grid == 0) return;
  const CursorPlace start = PlaceOf(cursor);
  CursorPlace p = start;
  // Any run of empty cells ends within a lap of the grid.
  const std::int64_t lap = std::int64_t{std::max(Rows(grid), 1)} * ng::kColumnCount + ng::kColumnCount + 1;
  // Steps repeat in the same direction until a character is found, the cursor leaves the grid, or
  // the lap runs out; with 6 rows the lap is 6 × 15 + 16 = 106 steps.
  for (std::int64_t n = 0; n < lap; ++n) {
    if (!Step(grid, p, fired)) {
      Place(cursor, p);
      Se(2);
      return;
    }
    if (CellAt(grid, p.column, p.scroll + p.row) != ne::kEmptyCell) {
      Place(cursor, p);
      // Landing on a character sounds only when the place changed, so a move that comes back to
      // its start stays silent.
      if (p.column != start.column || p.row != start.row || p.scroll != start.scroll) Se(2);
      return;
    }
  }
  // If no character turns up within the lap, the cursor goes back to where it began and no sound
  // plays.
  Place(cursor, start);
}

// Zeroes the whole record, so every pointer, the state and the name start at zero and
// NameEntry_Open must run before Update does anything.
GuestAddr NameEntry_Ctor(GuestAddr s) {
  std::memset(Guest_Ptr(s), 0, ne::kSize);
  const GuestAddr grid = Grid(s);
  SetI32(grid + ng::kColumns, ng::kColumnCount);
  SetI32(grid + ng::kGroup, ng::kGroupSize);
  // Each of the 90 cell descriptors gets 17 for both its column and group words; these cells keep
  // no character buffer until one is given, and the destructor frees any they hold.
  for (std::int32_t k = 0; k < ne::kCellCount; ++k) {
    const GuestAddr cell = s + ne::kCells + ng::kSize * static_cast<GuestAddr>(k);
    SetI32(cell + ng::kColumns, 17);
    SetI32(cell + ng::kGroup, 17);
  }
  // Four fields of the record and the cursor's two grid fields all point at the main grid
  // descriptor.
  for (const GuestAddr field : {ne::kGridPtr0, ne::kGridPtr1, ne::kGridPtr2, ne::kGridPtr3})
    Guest_WriteU32(s + field, grid);
  const GuestAddr cursor = Cursor(s);
  Guest_WriteU32(cursor + nc::kGrid, grid);
  Guest_WriteU32(cursor + nc::kGridPtr, grid);
  RectOfCell(s, 0, 0);
  Guest_WriteU8(s + ne::kCaretShown, 1);
  // The first blink lasts a sixth of a second; later ones use a third.
  SetI16(s + ne::kBlink, Fps() / 6);
  for (const GuestAddr item : {ne::kTitle, ne::kLabel0, ne::kLabel1}) TextItem_Init(s + item);
  TextItem_SetTextPtr(s + ne::kTitle, Message(189));
  TextItem_SetScale(s + ne::kTitle, 1.0f);
  return s;
}

bool NameEntry_Open(GuestAddr s, GuestAddr initial, std::int16_t mode) {
  // Each resource replaces any older one and is freed before its new request is made, so reopening
  // a screen does not leak.
  if (const GuestAddr old = U32(s + ne::kLayout)) SpriteGroup_Free(old, 1);
  const GuestAddr layout = SpriteGroup_Init(Guest_Addr(Host_Malloc(sprite_group::kSize)));
  if (layout != 0) SetI32(layout + sprite_group::kId, 0);
  Guest_WriteU32(s + ne::kLayout, layout);

  if (const GuestAddr old = U32(s + ne::kSprites)) hal::gs::SpriteSet_Free(old, 1);
  Guest_WriteU32(s + ne::kSprites, 0);
  const GuestAddr sprites = hal::gs::SpriteSet_Init(Guest_Addr(Host_Malloc(hal::gs::kSpriteSetHandleSize)));
  // On a sprite failure kSprites stays 0, which makes every later Update report finished and Draw
  // do nothing.
  if (sprites == 0) return false;
  if (!hal::gs::SpriteSet_LoadAsset(sprites, ne::kSpriteAsset)) {
    hal::gs::SpriteSet_Free(sprites, 1);
    return false;
  }
  Guest_WriteU32(s + ne::kSprites, sprites);

  if (const GuestAddr old = U32(s + ne::kFile)) TextFile_Dtor(Guest_Ptr(old), 1);
  Guest_WriteU32(s + ne::kFile, 0);
  const GuestAddr file = Guest_Addr(Host_Malloc(kTextFileSize));
  if (file != 0) TextFile_Ctor(Guest_Ptr(file));
  // A failed file request also takes back the sprites, leaving the screen in the same finished
  // state.
  if (file == 0 || !TextFile_LoadAsset(Guest_Ptr(file), ne::kCharacterAsset)) {
    if (file != 0) TextFile_Dtor(Guest_Ptr(file), 1);
    hal::gs::SpriteSet_Free(sprites, 1);
    Guest_WriteU32(s + ne::kSprites, 0);
    return false;
  }
  Guest_WriteU32(s + ne::kFile, file);

  SetI32(s + ne::kState, 1);
  SetI16(s + ne::kMode, mode);
  // The whole 16-unit name is cleared before any copy, so a copied name shorter than the limit is
  // already terminated.
  std::memset(Guest_Ptr(s + ne::kName), 0, 32);
  SetI16(s + ne::kLength, 0);
  SetI16(s + ne::kCaret, 0);
  if (initial != 0) {
    // An initial name longer than 14 units is cut to 14, and the caret starts after its last
    // character.
    const std::int32_t length = std::clamp(WStr_Length(initial), 0, ne::kNameLimit);
    std::memcpy(Guest_Ptr(s + ne::kName), Guest_Ptr(initial), 2 * static_cast<std::size_t>(length));
    SetI16(s + ne::kLength, length);
    SetI16(s + ne::kCaret, length);
  }
  return true;
}

std::int32_t NameEntry_Update(GuestAddr s) {
  const GuestAddr layout = U32(s + ne::kLayout), sprites = U32(s + ne::kSprites);
  // Missing layout or sprites counts as finished, so the caller never waits on a screen that
  // failed to open.
  if (layout == 0 || sprites == 0) return 1;
  switch (I32(s + ne::kState)) {
    case 1:
      // States 1 to 3 wait in turn for the layout, the sprite set and the character file, one
      // stage per call.
      if (SpriteGroup_Load(layout) != 0) {
        TakeLayout(s);
        SetI32(s + ne::kState, 2);
      }
      return 0;
    case 2:
      if (hal::gs::SpriteSet_IsLoaded(sprites)) SetI32(s + ne::kState, 3);
      return 0;
    case 3: {
      const GuestAddr file = U32(s + ne::kFile);
      // A non-zero poll result keeps waiting; only 0 goes on to read the data.
      if (file == 0 || TextFile_Poll(Guest_Ptr(file)) != 0) return 0;
      const GuestAddr data = TextFile{file}.data().get().addr();
      const std::int32_t bytes = TextFile{file}.size();
      // An unreadable character list sets state 0, so the next call returns 1 through the default
      // case.
      if (bytes < 2 || !NameEntry_ReadCharacters(Grid(s), data, static_cast<std::uint32_t>(bytes))) {
        SetI32(s + ne::kState, 0);
        return 0;
      }
      SetI32(s + ne::kState, 4);
      // The frame that finishes loading already runs the screen, so input is not lost for that
      // frame.
      return Run(s);
    }
    case 4: return Run(s);
    default: return 1;
  }
}

void NameEntry_Draw(GuestAddr s) {
  const GuestAddr layout = U32(s + ne::kLayout), sprites = U32(s + ne::kSprites);
  // Nothing is drawn before state 4, so a half-loaded screen shows nothing.
  if (I32(s + ne::kState) != 4 || layout == 0 || sprites == 0) return;
  SpriteGroup_Draw(layout);
  if (!hal::gs::SpriteSet_IsLoaded(sprites)) return;
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  Scratch scratch(32);  // a short text, a transform or a cell request
  const GuestAddr text = scratch.at();
  if (text == 0) return;
  const std::int32_t ax = I32(s + ne::kAnchorX), ay = I32(s + ne::kAnchorY);
  const std::int32_t length = std::clamp<std::int32_t>(I16(s + ne::kLength), 0, ne::kNameLimit);
  Font_SetColor(font, kInk);
  // Each character is drawn alone as a one-unit text, 13 pixels apart from the anchor.
  for (std::int32_t i = 0; i < length; ++i) {
    Guest_WriteU16(text, Guest_ReadU16(s + ne::kName + 2 * static_cast<GuestAddr>(i)));
    Guest_WriteU16(text + 2, 0);
    Font_DrawTextCenteredUnscaled(font, text, ScreenX(ax + 13 * i), ScreenY(ay), kDepth);
  }
  if (Guest_ReadU8(s + ne::kCaretShown) != 0) {
    const std::int32_t caret = I16(s + ne::kCaret);
    // The caret sits 7 pixels left of the slot at its index, which puts it between two characters.
    const std::int32_t words[5] = {0, ScreenX(ax + 13 * caret - 7), ScreenY(ay), static_cast<std::int32_t>(kDepth),
                                   static_cast<std::int32_t>(kPlain)};
    std::memcpy(Guest_Ptr(text), words, sizeof words);
    Guest_WriteF32(text + 20, 16.0f);  // the sprite's own size
    Guest_WriteF32(text + 24, 16.0f);
    Guest_WriteF32(text + 28, 0.0f);
    hal::gs::SpriteSet_DrawEx(sprites, 0, text);
  }
  TextItem_DrawCentered(s + ne::kTitle, kInk, kDepth);

  const GuestAddr grid = Grid(s);
  const std::int32_t scroll = I32(Cursor(s) + nc::kScroll);
  // At most six rows show, starting at the cursor's scroll; a scroll past the end shows none.
  const std::int32_t shown = std::clamp(Rows(grid) - scroll, 0, ng::kVisibleRows);
  for (std::int32_t r = 0; r < shown; ++r) {
    for (std::int32_t c = 0; c < ng::kColumnCount; ++c) {
      const std::int64_t index = std::int64_t{scroll + r} * ng::kColumnCount + c;
      // Stops at the character count, so the short bottom row draws only the characters it holds.
      if (index >= I32(grid + ng::kCount)) break;
      const std::uint16_t code = CellAt(grid, c, scroll + r);
      // Same spacing as RectOfCell, 10 pixels further right and lower, so each character is
      // centred in its box.
      const std::int32_t x = -124 + 22 * c + 18 * (c / ng::kGroupSize), y = 40 - 31 * r;
      if (code == ne::kEmptyCell) {
        // An empty cell draws sprite 2, shifted left and up by 9 from the cell centre.
        hal::gs::SpriteSet_Draw(sprites, 2, ScreenX(x - 9), ScreenY(y + 9), kDepth, kPlain);
        continue;
      }
      Guest_WriteU16(text, code);
      Guest_WriteU16(text + 2, 0);
      Font_SetColor(font, kInk);
      Font_DrawTextCentered(font, text, ScreenX(x), ScreenY(y), kDepth, 1.2f, 0.0f);
    }
  }
  TextItem_Draw(s + ne::kLabel0, kLabelInk, kDepth);
  TextItem_Draw(s + ne::kLabel1, kLabelInk, kDepth);

  // The cursor's four corners; positions in pixels with y growing downwards.
  const std::int32_t x0 = I32(s + ne::kRect), x1 = I32(s + ne::kRect + 8);
  // Rect y grows upwards, so negating gives the downward positions DrawCorner expects.
  const std::int32_t top = -I32(s + ne::kRect + 4), bottom = -I32(s + ne::kRect + 12);
  // The four corners reuse cell 1 mirrored in x, in y or in both, so one image serves every
  // corner.
  DrawCorner(text, sprites, 0, x0 - 2, top - 2);
  DrawCorner(text, sprites, cell_draw::kFlipY, x0 - 2, bottom - 6);
  DrawCorner(text, sprites, cell_draw::kFlipX | cell_draw::kFlipY, x1 - 6, bottom - 6);
  DrawCorner(text, sprites, cell_draw::kFlipX, x1 - 6, top - 2);
}

void NameEntry_Dtor(GuestAddr s, std::int16_t flag) {
  if (s == 0) return;
  if (const GuestAddr layout = U32(s + ne::kLayout)) SpriteGroup_Free(layout, 1);
  if (const GuestAddr sprites = U32(s + ne::kSprites)) hal::gs::SpriteSet_Free(sprites, 1);
  if (const GuestAddr file = U32(s + ne::kFile)) TextFile_Dtor(Guest_Ptr(file), 1);
  Guest_WriteU32(s + ne::kLayout, 0);
  Guest_WriteU32(s + ne::kSprites, 0);
  Guest_WriteU32(s + ne::kFile, 0);
  // k = -1 stands for the main grid, and 0 to 89 for the cell descriptors; each character buffer
  // is freed and its pointer zeroed.
  for (std::int32_t k = -1; k < ne::kCellCount; ++k) {
    const GuestAddr grid = k < 0 ? Grid(s) : s + ne::kCells + ng::kSize * static_cast<GuestAddr>(k);
    if (const GuestAddr chars = U32(grid + ng::kChars)) Host_Free(Guest_Ptr(chars));
    Guest_WriteU32(grid + ng::kChars, 0);
  }
  for (const GuestAddr item : {ne::kTitle, ne::kLabel0, ne::kLabel1}) TextItem_Dtor(s + item, 0);
  // Only a positive flag also frees the record itself; zero or negative just empties it.
  if (flag > 0) Host_Free(Guest_Ptr(s));
}
