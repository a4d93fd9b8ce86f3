/*
 * Runs the records screen, a scene with four pages: summary, ranks, swords and codes. Start
 * requests the pack asset. Update then works through kStep values 1, 3, 4 and 5, one call at a
 * time: the pack becomes three sprite sets and a table of layout values, the rank names are
 * copied, the image bank is opened, and the code texts are parsed. From step 5 on, Left and Right
 * start a timed turn toward the neighbouring page, Triangle returns 1 to leave, and the current
 * page's list takes the up and down repeats. Draw does nothing before step 5 and cross-fades the
 * two pages during a turn. Delete releases every sprite set, file, bank and block the screen
 * holds.
 */
#include "game/flow/records_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "files/data_file.h"
#include "files/message_table.h"
#include "files/param_file.h"
#include "game/chara/item_db.h"
#include "game/ui/image_bank.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/sprite_group.h"
#include "game/ui/font.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

using namespace records_screen;
namespace rl = record_list;
namespace tl = text_list;

namespace {

// Depth used for the counter sprite.
constexpr std::uint32_t kCounterDepth = 0xFFFF82;
constexpr std::uint16_t kTriangle = 0x10, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint32_t kTitleColour = 0x7FBCBEC8u, kInk = 0x100E0Fu;
// The 28 codes use image-bank and code_known entries kFirstCodeEntry + item, which is 33 to 60;
// the rank page shows 30 counters.
constexpr std::int32_t kCodes = 28, kFirstCodeEntry = 33, kRankCounters = 30;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
GuestAddr Font() { return U32(kGuestFontWord); }
GuestAddr State() { return U32(kGuestGameStateWord); }
// Kept at 1 or more so the divisions by the frame rate below cannot divide by zero.
std::int32_t Fps() { return std::max<std::int32_t>(1, I32(kGuestFrameRate)); }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
std::int32_t X0() { return hal::gs::Gs_ScreenX(0, -1); }
std::int32_t Y0() { return hal::gs::Gs_ScreenY(0, -1); }
// The k-th 32-bit layout value, copied from part 3 of the pack.
std::int32_t Value(GuestAddr screen, std::int32_t k) { return I32(screen + kValues + 4 * static_cast<GuestAddr>(k)); }
// full times a is truncated and moved into the top byte: a = 0.5 with full 128 gives 64, which is
// 0x40000000.
std::uint32_t Alpha(float a, std::int32_t full) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<float>(full) * a)) << 24;
}

// Deletes the DataFile stored at the address, if any, and zeroes the word in every case.
void DeleteDataFile(GuestAddr at) {
  if (const GuestAddr record = U32(at)) DataFile_Delete(record, 1);
  Guest_WriteU32(at, 0);
}

// A 12-byte DataFile requesting an asset; 0 when it cannot be started.
GuestAddr RequestAsset(std::uint32_t asset) {
  // A record that cannot start its load is deleted here, so the caller gets either a live request
  // or 0.
  const GuestAddr record = Guest_Addr(Host_Malloc(kDataFileSize));
  if (record == 0) return 0;
  DataFile_Init(record);
  if (!DataFile_LoadAsset(record, asset)) {
    DataFile_Delete(record, 1);
    return 0;
  }
  return record;
}

// ---- The pack (asset 100) ---------------------------------------------------------

// Part k of the pack (word 4 + 2k offset, 5 + 2k size) when it lies within
// the data; a part that does not fit is missing.
bool PackPart(GuestAddr data, std::uint32_t size, std::uint32_t k, GuestAddr* at, std::uint32_t* bytes) {
  // Part k needs header words up to 5 + 2k, which is 4 * (6 + 2k) bytes: part 0 needs 24 bytes,
  // with its offset at byte 16 and its size at byte 20.
  const std::uint64_t words_end = 4ull * (6 + 2 * k);
  if (words_end > size) return false;
  const std::uint64_t offset = Guest_ReadU32(data + 4 * (4 + 2 * k));
  const std::uint64_t length = Guest_ReadU32(data + 4 * (5 + 2 * k));
  // The sum is formed in 64 bits, so a huge offset or length cannot wrap around past the check.
  if (offset + length > size) return false;
  *at = data + static_cast<GuestAddr>(offset);
  *bytes = static_cast<std::uint32_t>(length);
  return true;
}

// Returns 0 when the part is missing, the handle cannot be allocated, or the set rejects the
// bytes; a rejected handle is freed first.
GuestAddr LoadPackSet(GuestAddr data, std::uint32_t size, std::uint32_t k) {
  GuestAddr at = 0;
  std::uint32_t bytes = 0;
  if (!PackPart(data, size, k, &at, &bytes)) return 0;
  const GuestAddr handle = Guest_Addr(Host_Malloc(hal::gs::kSpriteSetHandleSize));
  if (handle == 0) return 0;
  hal::gs::SpriteSet_Init(handle);
  if (!hal::gs::SpriteSet_LoadBytes(handle, Guest_Ptr(at), bytes)) {
    hal::gs::SpriteSet_Free(handle, 1);
    return 0;
  }
  return handle;
}

void LoadLayoutValues(GuestAddr screen, GuestAddr data, std::uint32_t size) {
  GuestAddr at = 0;
  std::uint32_t bytes = 0;
  if (!PackPart(data, size, 3, &at, &bytes)) return;
  // The ParamFile is built on the host stack over part 3's bytes, then its result fields are read
  // straight from those bytes.
  alignas(8) std::array<std::uint8_t, kParamFileSize> file{};
  ParamFile_Ctor(file.data());
  // The size is capped at INT32_MAX because SetData takes a signed 32-bit length.
  ParamFile_SetData(file.data(), at, static_cast<std::int32_t>(std::min<std::uint32_t>(bytes, INT32_MAX)));
  GuestAddr values = 0;
  std::int32_t held = 0;
  std::memcpy(&values, file.data() + param_file::kResult, 4);
  std::memcpy(&held, file.data() + param_file::kResultSize, 4);
  // Values are copied only when the result holds more than 155 bytes and its range lies in guest
  // memory; otherwise kValues keeps what it held.
  if (held > 155 && values != 0 && Guest_InRange(values, 4 * kValueCount)) {
    std::memcpy(Guest_Ptr(screen + kValues), Guest_Ptr(values), 4 * kValueCount);
  }
  // Flag 0 because the file's storage is the stack array, not a heap block.
  ParamFile_Dtor(file.data(), 0);
}

// ---- Rank names (asset 99) and code texts (asset 136) -----------------------------------

}  // namespace

// The data is a 32-bit count followed by fixed kRankNameSize records. A count of 5 with room for
// only two and a half records gives n = 2. The old names are freed only after the new block is
// filled, and both count fields get n.
void RecordsScreen_CopyRankNames(GuestAddr screen, GuestAddr data, std::uint32_t size) {
  // Less than 4 bytes holds no count word, so nothing changes.
  if (size < 4) return;
  const std::int32_t stated = I32(data);
  if (stated <= 0) return;
  // Only the records that lie within the data.
  const std::int32_t n = static_cast<std::int32_t>(std::min<std::uint64_t>(stated, (size - 4) / kRankNameSize));
  if (n <= 0) return;
  const GuestAddr block = Guest_Addr(Host_Malloc(static_cast<std::uint32_t>(n) * kRankNameSize));
  if (block == 0) return;
  std::memcpy(Guest_Ptr(block), Guest_Ptr(data + 4), static_cast<std::size_t>(n) * kRankNameSize);
  for (std::int32_t i = 0; i < n; ++i) {
    // The last UTF-16 unit of each record is forced to 0, so every name ends inside its record.
    Guest_WriteU16(block + kRankNameSize * static_cast<GuestAddr>(i) + kRankNameSize - 2, 0);
  }
  if (const GuestAddr old = U32(screen + kRankNames)) Host_Free(Guest_Ptr(old));
  Guest_WriteU32(screen + kRankNames, block);
  SetI32(screen + kRankCount, n);
  SetI32(screen + kRankCount2, n);
}

// The three old sets are freed before parts 0, 1 and 2 are loaded. kSummarySet and kFrameSet only
// alias sets B and C; Delete zeroes them without freeing.
void RecordsScreen_LoadPack(GuestAddr screen, GuestAddr data, std::uint32_t size) {
  for (GuestAddr s : {kSetA, kSetB, kSetC}) {
    if (const GuestAddr old = U32(screen + s)) hal::gs::SpriteSet_Free(old, 1);
  }
  Guest_WriteU32(screen + kSetA, LoadPackSet(data, size, 0));
  Guest_WriteU32(screen + kSetB, LoadPackSet(data, size, 1));
  Guest_WriteU32(screen + kSetC, LoadPackSet(data, size, 2));
  Guest_WriteU32(screen + kSummarySet, U32(screen + kSetB));
  Guest_WriteU32(screen + kFrameSet, U32(screen + kSetC));
  LoadLayoutValues(screen, data, size);
}

namespace {

// Frees the file, the pointer array and the text block, then the list itself, and zeroes
// kTextList.
void FreeTextList(GuestAddr screen) {
  const GuestAddr list = U32(screen + kTextList);
  if (list == 0) return;
  DeleteDataFile(list + tl::kFile);
  for (GuestAddr f : {tl::kTexts, tl::kBlock}) {
    if (const GuestAddr block = U32(list + f)) Host_Free(Guest_Ptr(block));
  }
  Host_Free(Guest_Ptr(list));
  Guest_WriteU32(screen + kTextList, 0);
}

// ---- The lists ------------------------------------------------------------------------

void InitList(GuestAddr list, std::int32_t count, GuestAddr vtable) {
  // The base table is written first and replaced with the list's own once the members are set.
  Guest_WriteU32(list + rl::kVtable, rl::kBaseVtable);
  SetI32(list + rl::kCount, count);
  PadRepeat_Init(list + rl::kRepeat);
  // Repeats are bound to the 0x1000 and 0x4000 bits, and the same two bits are used for up and
  // down here.
  PadRepeat_SetButtons(list + rl::kRepeat, 0x1000, 0x4000);
  PadRepeat_SetTiming(list + rl::kRepeat, 10, 3, 7);
  // Only row 0's level is set, at the full 128; the other rows keep the zero that Ctor wrote.
  Guest_WriteI16(list + rl::kLevels, 128);
  Guest_WriteU32(list + rl::kVtable, vtable);
}

// Only pages 2 and 3 have lists; the other pages ignore up and down.
void UpdatePageList(GuestAddr screen, std::int32_t page) {
  if (page == 2) RecordList_Update(screen + kSwordList);
  if (page == 3) RecordList_Update(screen + kCodeList);
}

// ---- Drawing --------------------------------------------------------------------------

// A Sprite_DrawCell request {flags, x, y, depth, w, h, colour}.
void Cell(GuestAddr set, std::int32_t index, std::int32_t flags, std::int32_t x, std::int32_t y, std::int32_t w,
          std::int32_t h, std::uint32_t colour, std::uint32_t depth = kMenuDepth) {
  // Each call allocates a 28-byte request of seven words on the guest heap and frees it after the
  // draw; with no set, nothing is allocated.
  if (set == 0) return;
  const GuestAddr t = Guest_Addr(Guest_Alloc(28));
  if (t == 0) return;
  const std::int32_t words[7] = {flags, x, y, static_cast<std::int32_t>(depth), w, h, static_cast<std::int32_t>(colour)};
  std::memcpy(Guest_Ptr(t), words, sizeof words);
  Sprite_DrawCell(set, index, t);
  Guest_Free(Guest_Ptr(t));
}

// A request for a picture entry's own draw (image bank, sword pictures).
GuestAddr PictureRequest(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) {
  // Unlike Cell, the caller owns the request and must free it after the draw.
  const GuestAddr t = Guest_Addr(Guest_Alloc(28));
  if (t == 0) return 0;
  const std::int32_t words[7] = {1, x, y, static_cast<std::int32_t>(kMenuDepth), w, h, static_cast<std::int32_t>(colour)};
  std::memcpy(Guest_Ptr(t), words, sizeof words);
  return t;
}

void Text(GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t colour, float scale = 1.0f) {
  if (text == 0) return;
  const GuestAddr font = Font();
  Font_SetColor(font, colour);
  Font_DrawText(font, text, x, y, kMenuDepth, scale, 0.0f);
}
void Centred(GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  if (text == 0) return;
  const GuestAddr font = Font();
  Font_SetColor(font, colour);
  Font_DrawTextCenteredUnscaled(font, text, x, y, kMenuDepth);
}
// Returns 0 for a null text or when the font gives no metrics.
std::int32_t Width(GuestAddr text) {
  if (text == 0) return 0;
  const GuestAddr font = Font();
  Font_MeasureText(font, text, 1.0f);
  const GuestAddr metrics = Font_GetMetrics(font);
  return metrics != 0 ? FontMetrics{metrics}.width().get() : 0;
}

// Draws the four titles as a carousel. The page is clamped to 0 to 3, and title(p) wraps with (p +
// 4) % 4, so page 0's previous title is title 3. Neighbours sit 304 past the half-widths of the
// two texts.
void DrawTitles(GuestAddr screen) {
  const std::int32_t page = std::clamp(I32(screen + kPage), 0, 3);
  auto title = [&](std::int32_t p) { return U32(screen + kTitles + 4 * static_cast<GuestAddr>((p + 4) % 4)); };
  const GuestAddr shown = title(page), previous = title(page - 1), next = title(page + 1), opposite = title(page + 2);
  // u, w, e and l are the half-widths of the shown, previous, next and opposite titles.
  const std::int64_t u = Width(shown) / 2, w = Width(previous) / 2, e = Width(next) / 2, l = Width(opposite) / 2;
  const std::int64_t x0 = X0(), y0 = Y0();
  const std::int32_t turn = I32(screen + kTurn);
  // j runs from 0 toward 1 over a turn of Fps * 12 / 30 frames (24 at 60 fps); the divisor is kept
  // at 1 or more.
  const float j = static_cast<float>(I32(screen + kCounter)) / static_cast<float>(std::max(1, Fps() * 12 / 30));
  std::int64_t k = x0 + 5400;
  // A left turn: at j = 0, k is x0 + 5400; at j = 1, k has moved right by u + w + 304, which
  // brings the previous title to x0 + 5400.
  if (turn == 2) {
    k = x0 + (u + w) + static_cast<std::int64_t>(static_cast<float>(u + w + 304) * j + static_cast<float>(5096 - u - w)) +
        304;
  } else if (turn == 1) {
    // A right turn: k moves left from x0 + 5400 by u + e + 304 at j = 1, which brings the next
    // title to x0 + 5400.
    k = x0 + static_cast<std::int64_t>(static_cast<float>(-u - e - 304) * j + static_cast<float>(u + e + 5704)) - u - e -
        304;
  } else {
    // The dark copy, offset by 32 and drawn first, appears only while no turn runs.
    Centred(shown, static_cast<std::int32_t>(x0 + 5432), static_cast<std::int32_t>(y0 + 1056), 0x3E161616u);
  }
  const std::int32_t y = static_cast<std::int32_t>(y0 + 1024);
  auto at = [](std::int64_t x) { return static_cast<std::int32_t>(x); };
  Centred(shown, at(k), y, kTitleColour);
  Centred(next, at(k + (u + e) + 304), y, kTitleColour);
  // The opposite title is drawn on both sides, so it shows whichever way the carousel turns.
  Centred(opposite, at(k + (u + e) + (e + l) + 608), y, kTitleColour);
  Centred(previous, at(k - (u + w) - 304), y, kTitleColour);
  Centred(opposite, at(k - (u + w) - (w + l) - 608), y, kTitleColour);
}

// The frame uses cells 1 to 5 of set C. Cells 2 and 3 are shaded between two colours whose top
// bytes are 0x80 and 0, in opposite orders, and cell 5 is drawn twice, the second time with flag
// 0x20 added.
void DrawFrame(GuestAddr screen) {
  const GuestAddr set = U32(screen + kSetC);
  const std::int32_t x0 = X0(), y0 = Y0();
  Cell(set, 1, 1, x0, y0 + 736, -1, -1, 0x80808080u);
  if (set != 0) {
    Sprite_DrawCellShaded(set, 2, x0 + 3344, y0 + 736, kMenuDepth, 0x80808080u, 0x00808080u);
  }
  Cell(set, 4, 1, x0 + 7456, y0 + 736, -1, -1, 0x80808080u);
  if (set != 0) {
    Sprite_DrawCellShaded(set, 3, x0 + 6656, y0 + 736, kMenuDepth, 0x00808080u, 0x80808080u);
  }
  Cell(set, 5, 1, x0 + 2976, y0 + 912, -1, -1, 0x80808080u);
  Cell(set, 5, 1 | 0x20, x0 + 7568, y0 + 912, -1, -1, 0x80808080u);
}

// A number, then a message, into a scratch text; 0 when it does not fit.
GuestAddr NumberText(GuestAddr buffer, const char* format, std::int32_t a, std::int32_t b, GuestAddr tail) {
  // The buffer is formatted with a 64-unit limit; a failed format returns 0, which right() skips.
  if (WStr_Format(buffer, 64, format, a, b) < 0) return 0;
  if (tail != 0) WStr_Append(buffer, tail, 64);
  return buffer;
}

void DrawSummary(GuestAddr screen, float a) {
  const std::uint32_t alpha = Alpha(a, 128), ink = alpha | kInk;
  const std::int32_t x0 = X0(), y0 = Y0();
  auto px = [&](std::int32_t k) { return x0 + 16 * Value(screen, k); };
  auto py = [&](std::int32_t k) { return y0 + 16 * Value(screen, k); };
  const GuestAddr set_b = U32(screen + kSetB);
  // Every position on this page is a layout value scaled by 16 from the origin; px and py differ
  // only in which index the caller passes.
  Cell(set_b, 0, 1, px(0), py(1), -1, -1, alpha | 0x808080u);
  for (std::int32_t i = 0; i < 4; ++i) Text(Message(276 + i), px(4), py(6 + i), ink);
  Text(Message(280), px(4), py(10), ink, 0.96f);

  const GuestAddr state = State();
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(256));
  if (state != 0 && buffer != 0) {
    auto right = [&](GuestAddr text, std::int32_t line) {
      if (text != 0) Text(text, px(5) - Width(text), py(line), ink);
    };
    const GameState st{state};
    const float rating = st.best_rating();
    // Adding 5 to a hundredfold value rounds to one decimal: rating 3.47 gives 352, printed as 3
    // and 5.
    const std::int32_t n = static_cast<std::int32_t>(100.0f * rating) + 5;
    right(NumberText(buffer, "%3d.%1d", n / 100, n / 10 % 10, Message(13)), 6);
    const struct {
      GuestField<std::int32_t> (GameState::*field)() const;
      std::int32_t message;
    } lines[] = {{&GameState::total, 14}, {&GameState::clears, 7}, {&GameState::kills_total, 6},
                 {&GameState::finishes_total, 6}};
    for (std::int32_t i = 0; i < 4; ++i) {
      // The second format argument is 0 because "%d" reads only one.
      right(NumberText(buffer, "%d", (st.*lines[i].field)(), 0, Message(lines[i].message)), 7 + i);
    }
  }
  // Message 281 one character at a time, 14 pixels apart.
  if (const GuestAddr text = Message(281); text != 0 && buffer != 0) {
    // The same 256-byte buffer is reused, one character and a terminator at a time.
    const std::int32_t length = WStr_Length(text);
    for (std::int32_t i = 0; i < length; ++i) {
      Guest_WriteU16(buffer, Guest_ReadU16(text + 2 * static_cast<GuestAddr>(i)));
      Guest_WriteU16(buffer + 2, 0);
      Text(buffer, x0 + 16 * (Value(screen, 2) + 14 * i), py(3), ink);
    }
  }
  // The buffer is freed before the ending marks, which need no text.
  if (buffer != 0) Guest_Free(Guest_Ptr(buffer));
  if (state == 0) return;
  // Mark j reads ending_marks[j - 1] and draws cell j at layout values 9 + 2j and 10 + 2j: mark 1
  // uses 11 and 12, and mark 14 uses 37 and 38.
  for (std::int32_t j = 1; j <= 14; ++j) {
    if (GameState{state}.ending_marks()[static_cast<std::uint32_t>(j - 1)] != 0) {
      Cell(set_b, j, 1, px(9 + 2 * j), py(10 + 2 * j), -1, -1, alpha | 0x808080u);
    }
  }
}

// The 30 counters fill three columns of ten: i / 10 picks a column 2800 apart and i % 10 a row 448
// apart, so i = 13 sits at x0 + 6080, y0 + 3232. A name is drawn only when i is below the loaded
// name count.
void DrawRanks(GuestAddr screen, float a) {
  const std::uint32_t alpha = Alpha(a, 128), ink = alpha | kInk;
  const std::int32_t x0 = X0(), y0 = Y0();
  Cell(U32(screen + kSetA), 0, 1, x0, y0 + 1600, -1, -1, alpha | 0x808080u);
  const GuestAddr state = State();
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(64));
  std::int32_t obtained = 0;
  if (state != 0 && buffer != 0) {
    const std::int32_t names = I32(screen + kRankCount);
    const GuestAddr block = U32(screen + kRankNames);
    for (std::int32_t i = 0; i < kRankCounters; ++i) {
      const std::int32_t count = GameState{state}.record_bytes()[static_cast<std::uint32_t>(i)];
      // A zero counter is neither drawn nor counted as obtained.
      if (count == 0) continue;
      ++obtained;
      const std::int32_t x = x0 + 3280 + 2800 * (i / 10), y = y0 + 1888 + 448 * (i % 10);
      if (i < names && block != 0) Centred(block + kRankNameSize * static_cast<GuestAddr>(i), x - 1280, y, ink);
      if (WStr_Format(buffer, 32, "%d", count) >= 0) Centred(buffer, x, y, ink);
    }
  }
  if (buffer != 0) Guest_Free(Guest_Ptr(buffer));
  RecordsScreen_DrawCounter(screen, U32(screen + kSetA), x0 + 8640, y0 + 1360, obtained, kRankCounters,
                            alpha | 0x808080u);
}

// Fills the cursor row with a rectangle whose colour is only an alpha on the 32 scale.
void DrawCursorBar(GuestAddr list, float a) {
  const GuestAddr r = Guest_Addr(Guest_Alloc(16));
  if (r == 0) return;
  SetI32(r, X0() + 320);
  SetI32(r + 4, Y0() + 1824 + 448 * I32(list + rl::kRow));
  SetI32(r + 8, 4672);
  SetI32(r + 12, 448);
  hal::gs::Gs_FillRect(r, kMenuDepth, Alpha(a, 32));
  Guest_Free(Guest_Ptr(r));
}

// Each row's highlight level is a 16-bit value from 0 to 128.
std::int32_t Level(GuestAddr list, std::int32_t row) {
  return Guest_ReadI16(list + rl::kLevels + 2 * static_cast<GuestAddr>(row));
}

void DrawSwords(GuestAddr screen, float a) {
  const std::uint32_t alpha = Alpha(a, 128);
  const std::int32_t x0 = X0(), y0 = Y0();
  const GuestAddr list = screen + kSwordList, state = State();
  RecordsScreen_DrawListGrid(screen, a);
  Cell(U32(screen + kSetA), 3, 1, x0 + 5216, y0 + 2416, -1, -1, alpha | 0x808080u);
  const GuestAddr db = ItemDb_Get();
  const std::int32_t count = I32(list + rl::kCount), first = I32(list + rl::kFirst);
  // A type counts as seen only with a game state and a type from 0 to 255.
  auto seen = [&](std::int32_t t) {
    return state != 0 && t >= 0 && t < 256 && GameState{state}.sword_type_seen(static_cast<std::uint32_t>(t)) != 0;
  };
  // The picture of the sword under the cursor; every other one is let go.
  const SwordPictureList pictures{SwordPictures_Get()};
  // Pictures are drawn or released only when the list and its entries exist.
  const bool entries = pictures && pictures.entries();
  const std::int32_t picture_count = pictures ? static_cast<std::int32_t>(pictures.count()) : 0;
  std::int32_t shown_picture = -1;
  // The item under the cursor is the list's first item plus the cursor row.
  const std::int32_t item = first + I32(list + rl::kRow);
  if (item < count && db != 0) {
    const std::int32_t t = RecordsScreen_SwordOrder(item);
    const GuestAddr tmpl = ItemDb_GetSwordTemplate(db, t);
    if (tmpl != 0 && seen(t)) {
      const std::int32_t index = SwordRecord{tmpl}.picture();
      if (index >= 0 && index < picture_count && entries) {
        shown_picture = index;
        if (const GuestAddr req = PictureRequest(x0 + 5344, y0 + 2512, 3392, 1184, alpha | 0x808080u)) {
          SwordPicture_Draw(pictures.entry(static_cast<std::uint32_t>(index)).addr(), req);
          Guest_Free(Guest_Ptr(req));
        }
      }
    }
  }
  // An entry is let go only once it has sprites and reports ready.
  for (std::int32_t i = 0; i < picture_count && entries; ++i) {
    const SwordPicture entry = pictures.entry(static_cast<std::uint32_t>(i));
    if (i != shown_picture && entry.sprites() && SwordPicture_IsReady(entry.addr()))
      SwordPicture_Release(entry.addr());
  }
  for (std::int32_t j = 0; j < rl::kRows && db != 0; ++j) {
    if (first + j >= count) break;
    const std::int32_t t = RecordsScreen_SwordOrder(first + j);
    const GuestAddr tmpl = ItemDb_GetSwordTemplate(db, t);
    if (tmpl == 0 || !seen(t)) continue;
    // Each row shows the template and the message at the template's style plus 51.
    RecordsScreen_DrawListRow(screen, j, tmpl, Message(SwordRecord{tmpl}.style() + 51), Level(list, j), a);
  }
  DrawCursorBar(list, a);
  std::int32_t seen_count = 0;
  // Seen types are counted over 1 to count, not through SwordOrder; none seen gives -1, which
  // makes DrawCounter draw only its sprite.
  for (std::int32_t t = 1; t <= count; ++t) seen_count += seen(t) ? 1 : 0;
  RecordsScreen_DrawCounter(screen, U32(screen + kSetA), x0 + 8352, y0 + 1984, seen_count > 0 ? seen_count : -1, count,
                            alpha | 0x808080u);
}

// An item out of range falls back to text 0; without a list or texts the result is 0.
GuestAddr CodeText(GuestAddr screen, std::int32_t item) {
  const GuestAddr list = U32(screen + kTextList);
  if (list == 0) return 0;
  const std::int32_t count = I32(list + tl::kCount);
  const GuestAddr texts = U32(list + tl::kTexts);
  if (count <= 0 || texts == 0) return 0;
  return U32(texts + 4 * static_cast<GuestAddr>(item >= 0 && item < count ? item : 0));
}

void DrawCodes(GuestAddr screen, float a) {
  const std::uint32_t alpha = Alpha(a, 128);
  const std::int32_t x0 = X0(), y0 = Y0();
  const GuestAddr list = screen + kCodeList, state = State(), bank = U32(screen + kBank);
  RecordsScreen_DrawListGrid(screen, a);
  Cell(U32(screen + kSetA), 4, 1, x0 + 5440, y0 + 2192, -1, -1, alpha | 0x808080u);
  auto known = [&](std::int32_t item) {
    return state != 0 && item >= 0 && item < kCodes &&
           GameState{state}.code_known(static_cast<std::uint32_t>(kFirstCodeEntry + item)) != 0;
  };
  const std::int32_t first = I32(list + rl::kFirst), item = first + I32(list + rl::kRow);
  std::int32_t shown = -1;
  // The picture appears only for a known code whose bank entry exists.
  if (bank != 0 && known(item)) {
    if (const GuestAddr entry = ImageBank_Get(bank, static_cast<std::uint32_t>(kFirstCodeEntry + item))) {
      shown = item;
      if (const GuestAddr req = PictureRequest(x0 + 6240, y0 + 2336, 1584, 1408, alpha | 0x808080u)) {
        ImageBankEntry_Draw(entry, req);
        Guest_Free(Guest_Ptr(req));
      }
    }
  }
  // Every other entry that has sprites is released, so the bank keeps only the shown picture's
  // sprites.
  for (std::int32_t i = 0; i < kCodes && bank != 0; ++i) {
    if (i == shown) continue;
    const GuestAddr entry = ImageBank_Get(bank, static_cast<std::uint32_t>(kFirstCodeEntry + i));
    if (entry != 0 && ImageBankEntry{entry}.sprites()) ImageBankEntry_Release(entry);
  }
  // A row is drawn only for a known code whose bank entry exists; its second text comes from the
  // parsed code texts.
  for (std::int32_t j = 0; j < rl::kRows && bank != 0; ++j) {
    const std::int32_t at = first + j;
    if (!known(at)) continue;
    const GuestAddr entry = ImageBank_Get(bank, static_cast<std::uint32_t>(kFirstCodeEntry + at));
    if (entry == 0) continue;
    RecordsScreen_DrawListRow(screen, j, ImageBankEntry{entry}.name().get().addr(), CodeText(screen, at), Level(list, j), a);
  }
  DrawCursorBar(list, a);
  // The known count comes from CodeList_CountKnown, and is 0 without a game state.
  RecordsScreen_DrawCounter(screen, U32(screen + kSetA), x0 + 8352, y0 + 1984, state != 0 ? CodeList_CountKnown(state) : 0,
                            kCodes, alpha | 0x808080u);
}

// A page outside 0 to 3 draws nothing.
void DrawPage(GuestAddr screen, std::int32_t page, float a) {
  switch (page) {
    case 0: DrawSummary(screen, a); break;
    case 1: DrawRanks(screen, a); break;
    case 2: DrawSwords(screen, a); break;
    case 3: DrawCodes(screen, a); break;
    default: break;
  }
}

}  // namespace

// Maps a list position to a sword type: 0 to 17 give 1 to 18, 18 and 19 give 69 and 70, 20 to 41
// give 19 to 40, 42 gives 66, 43 to 67 give 41 to 65, and 68 gives 67.
std::int32_t RecordsScreen_SwordOrder(std::int32_t p) {
  if (p <= 17) return p + 1;
  if (p == 18) return 69;
  if (p == 19) return 70;
  if (p <= 41) return p - 1;
  if (p == 42) return 66;
  return p - 2 > 65 ? p - 1 : p - 2;
}

// One frame of a list: the up and down repeats are advanced, and a move is taken only from a
// repeat that fires while the other button is not held.
void RecordList_Update(GuestAddr list) {
  const GuestAddr up = list + rl::kRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  std::int32_t row = I32(list + rl::kRow), first = I32(list + rl::kFirst);
  const std::int32_t count = I32(list + rl::kCount);
  bool moved = false;
  auto level = [&](std::int32_t r) { return list + rl::kLevels + 2 * static_cast<GuestAddr>(r); };
  if (PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down)) {
    // At the top row the view scrolls up instead, and the levels move down one row with the items,
    // so the glow stays on the item; the new top row starts at 0.
    if (row > 0) {
      --row;
      moved = true;
    } else if (first > 0) {
      --first;
      for (std::int32_t r = rl::kRows - 1; r > 0; --r) Guest_WriteI16(level(r), Guest_ReadI16(level(r - 1)));
      Guest_WriteI16(level(0), 0);
      moved = true;
    }
  } else if (PadRepeatHalf{down}.fires() == 1 && !PadRepeat_IsHeld(up)) {
    // At the bottom row the view scrolls only while items remain below it, moving the levels up
    // the same way.
    if (row < rl::kRows - 1) {
      ++row;
      moved = true;
    } else if (first + rl::kRows < count) {
      ++first;
      for (std::int32_t r = 0; r < rl::kRows - 1; ++r) Guest_WriteI16(level(r), Guest_ReadI16(level(r + 1)));
      Guest_WriteI16(level(rl::kRows - 1), 0);
      moved = true;
    }
  }
  SetI32(list + rl::kRow, row);
  SetI32(list + rl::kFirst, first);
  if (moved) Sound_PlaySe(2, 0, 0x3FFF);
  // The level step is 720 / Fps: 12 per frame at 60 fps, so a row climbs from 0 to 128 in 11
  // frames, and 24 per frame at 30 fps.
  const std::int32_t f = 720 / Fps();
  for (std::int32_t r = 0; r < rl::kRows; ++r) {
    const std::int32_t l = Guest_ReadI16(level(r));
    // The cursor row rises to 128 and every other row falls to 0.
    Guest_WriteI16(level(r), static_cast<std::int16_t>(r == row ? std::min(128, l + f) : std::max(0, l - f)));
  }
}

// Splits the data into zero-ended UTF-16 texts, skipping unit 0; an odd last byte is dropped.
// Units [x, A, B, 0, C, 0, 0] give texts at units 1 and 4, and the empty text at 6 ends the list.
// The texts point into the block, which the list keeps in kBlock.
void RecordsScreen_ParseTexts(GuestAddr list, GuestAddr data, std::uint32_t size) {
  const std::uint32_t units = size / 2;
  // The copy keeps the data and ends in a terminator of its own, so a last
  // text without one still ends inside the block.
  const GuestAddr block = Guest_Addr(Host_Malloc(2 * units + 2));
  if (block == 0) return;
  std::memcpy(Guest_Ptr(block), Guest_Ptr(data), 2 * static_cast<std::size_t>(units));
  std::vector<GuestAddr> texts;
  std::uint32_t i = 1;
  while (i < units) {
    const std::uint32_t start = i;
    while (i < units && Guest_ReadU16(block + 2 * i) != 0) ++i;
    if (i == start) break;  // an empty text ends the list
    texts.push_back(block + 2 * start);
    ++i;
  }
  GuestAddr array = 0;
  if (!texts.empty()) {
    array = Guest_Addr(Host_Malloc(4 * static_cast<std::uint32_t>(texts.size())));
    // If the pointer array cannot be allocated, the block is freed and the list is left as it was.
    if (array == 0) {
      Host_Free(Guest_Ptr(block));
      return;
    }
    for (std::size_t k = 0; k < texts.size(); ++k) Guest_WriteU32(array + 4 * static_cast<GuestAddr>(k), texts[k]);
  }
  SetI32(list + tl::kCount, static_cast<std::int32_t>(texts.size()));
  SetI32(list + tl::kCount2, static_cast<std::int32_t>(texts.size()));
  Guest_WriteU32(list + tl::kTexts, array);
  Guest_WriteU32(list + tl::kBlock, block);
}

GuestAddr RecordsScreen_Ctor(GuestAddr screen) {
  // The whole screen is zeroed, so every pointer starts at 0 and the page starts at 0.
  std::memset(Guest_Ptr(screen), 0, kSize);
  // No turn target yet.
  SetI32(screen + kTarget, -1);
  // Titles come from messages 272 to 275, one per page.
  for (GuestAddr k = 0; k < 4; ++k) Guest_WriteU32(screen + kTitles + 4 * k, Message(272 + static_cast<std::int32_t>(k)));
  // The sword list starts empty; Start sets its count from the item database.
  InitList(screen + kSwordList, 0, rl::kSwordVtable);
  InitList(screen + kCodeList, kCodes, rl::kCodeVtable);
  // The three pointer fields all point at the screen's first sprite set slot.
  for (GuestAddr p : {kSetPtr1, kSetPtr2, kSetPtr3}) Guest_WriteU32(screen + p, screen + kSetA);
  return screen;
}

std::int32_t RecordsScreen_Start(GuestAddr screen) {
  const GuestAddr pack = RequestAsset(kPackAsset);
  Guest_WriteU32(screen + kPack, pack);
  // Returns 0 when the pack cannot be requested, with kPack stored as 0; otherwise the loading
  // starts at step 1.
  if (pack == 0) return 0;
  SetI32(screen + kStep, 1);
  const GuestAddr db = ItemDb_Get();
  // Sword count is the template count minus one, never below 0, and 0 without a database.
  SetI32(screen + kSwordList + rl::kCount, db != 0 ? std::max(0, ItemDb{db}.template_count() - 1) : 0);
  return 1;
}

// Returns 1 to leave the screen and 0 to stay; the loading steps return 0 while they wait.
std::int32_t RecordsScreen_Update(GuestAddr screen) {
  switch (I32(screen + kStep)) {
    case 1: {
      const GuestAddr pack = U32(screen + kPack);
      const GuestAddr data = pack != 0 ? DataFile_GetData(pack) : 0;
      // No data yet means the pack is still loading, so the step repeats on the next call.
      if (data == 0) return 0;
      RecordsScreen_LoadPack(screen, data, DataFile_GetSize(pack));
      // Step 2 is skipped; the next call reads the rank names.
      SetI32(screen + kStep, 3);
      const GuestAddr ranks = RequestAsset(kRankAsset);
      Guest_WriteU32(screen + kRankFile, ranks);
      // Returns 1 when the rank asset cannot be requested.
      return ranks == 0 ? 1 : 0;
    }
    case 3: {
      // Without a rank file the names are skipped and loading goes on.
      if (const GuestAddr ranks = U32(screen + kRankFile)) {
        const GuestAddr data = DataFile_GetData(ranks);
        if (data == 0) return 0;
        RecordsScreen_CopyRankNames(screen, data, DataFile_GetSize(ranks));
        DeleteDataFile(screen + kRankFile);
      }
      SetI32(screen + kStep, 4);
      if (const GuestAddr old = U32(screen + kBank)) ImageBank_Dtor(old, 1);
      Guest_WriteU32(screen + kBank, 0);
      FreeTextList(screen);
      const GuestAddr bank = Guest_Addr(Host_Malloc(32));
      // A failed bank allocation returns 1 with kStep already 4.
      if (bank == 0) return 1;
      ImageBank_Ctor(bank);
      ImageBank_Open(bank);
      Guest_WriteU32(screen + kBank, bank);
      SetI32(screen + kSubStep, 1);
      return 0;
    }
    case 4: {
      if (I32(screen + kSubStep) == 1) {
        // While the bank polls non-zero the screen waits.
        if (ImageBank_Poll(U32(screen + kBank)) != 0) return 0;
        Guest_WriteU32(screen + kTextList, Guest_Addr(Host_Malloc(tl::kSize)));
        SetI32(screen + kSubStep, 2);
      }
      // With no list allocated, nothing is parsed; CodeText then returns 0 for every code.
      if (I32(screen + kSubStep) == 2) {
        const GuestAddr list = U32(screen + kTextList);
        // A list that cannot be requested leaves the codes without
        // descriptions rather than holding the screen in its loading step.
        if (list != 0 && U32(list + tl::kFile) == 0) Guest_WriteU32(list + tl::kFile, RequestAsset(kTextAsset));
        const GuestAddr file = list != 0 ? U32(list + tl::kFile) : 0;
        if (file != 0) {
          const GuestAddr data = DataFile_GetData(file);
          if (data == 0) return 0;
          RecordsScreen_ParseTexts(list, data, DataFile_GetSize(file));
        } else if (list != 0) {
          SetI32(list + tl::kCount, 0);
          SetI32(list + tl::kCount2, 0);
        }
        SetI32(screen + kSubStep, 3);
        SetI32(screen + kStep, 5);
      }
      return 0;
    }
    case 5: break;
    default: return 0;
  }

  const std::uint32_t pads = Pad_GetManager();
  const std::uint16_t pressed =
      static_cast<std::uint16_t>(Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0));
  // Triangle leaves at once, even during a turn.
  if ((pressed & kTriangle) != 0) return 1;
  std::int32_t page = I32(screen + kPage);
  if (I32(screen + kTurn) != 0) {
    const std::int32_t counter = I32(screen + kCounter) + 1;
    SetI32(screen + kCounter, counter);
    // While the turn runs, the old page's list takes input until counter / 12 reaches 0.5, counter
    // 6, and the target's list after that.
    if (counter <= 12 * Fps() / 30) {
      UpdatePageList(screen, static_cast<float>(counter) / 12.0f < 0.5f ? page : I32(screen + kTarget));
      return 0;
    }
    // At the end of the turn the target becomes the page and the target goes back to 0.
    page = I32(screen + kTarget);
    SetI32(screen + kPage, page);
    SetI32(screen + kTarget, 0);
    SetI32(screen + kTurn, 0);
    SetI32(screen + kCounter, 0);
  }
  // Right starts turn 1 toward the next page, wrapping 3 to 0; Left starts turn 2 toward the
  // previous one, wrapping 0 to 3. A press on the frame a turn ends starts the next turn at once.
  if ((pressed & kRight) != 0) {
    SetI32(screen + kTurn, 1);
    SetI32(screen + kCounter, 0);
    SetI32(screen + kTarget, page >= 3 ? 0 : page + 1);
  } else if ((pressed & kLeft) != 0) {
    SetI32(screen + kTurn, 2);
    SetI32(screen + kCounter, 0);
    SetI32(screen + kTarget, page <= 0 ? 3 : page - 1);
  }
  // The current page's list also updates on the frame a turn starts.
  UpdatePageList(screen, page);
  return 0;
}

void RecordsScreen_Draw(GuestAddr screen) {
  if (I32(screen + kStep) != 5) return;
  const std::int32_t x0 = X0(), y0 = Y0();
  Cell(U32(screen + kSetC), 0, 1, x0, y0, -1, -1, 0x80808080u);
  DrawTitles(screen);
  DrawFrame(screen);
  const std::int32_t page = I32(screen + kPage);
  if (I32(screen + kTurn) != 0) {
    // The fade runs over counter / 12, capped at 1: at counter 6 both pages draw at half alpha.
    const float q = std::min(1.0f, std::fabs(static_cast<float>(I32(screen + kCounter))) / 12.0f);
    DrawPage(screen, page, 1.0f - q);
    DrawPage(screen, I32(screen + kTarget), q);
  } else {
    DrawPage(screen, page, 1.0f);
  }
  Text(Message(282), x0 + 8560, y0 + 6320, kTitleColour);
}

// Draws the list's grid lines: a 24-high header line, a 48-high line under each of the ten
// 448-high rows, and 48-wide vertical bars at three x positions. Alpha uses the 64 scale.
void RecordsScreen_DrawListGrid(GuestAddr, float alpha) {
  const GuestAddr r = Guest_Addr(Guest_Alloc(16));
  if (r == 0) return;
  const std::uint32_t colour = Alpha(alpha, 64) | 0x232A37u;
  const std::int32_t x0 = X0(), y0 = Y0();
  auto rect = [&](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    SetI32(r, x);
    SetI32(r + 4, y);
    SetI32(r + 8, w);
    SetI32(r + 12, h);
    hal::gs::Gs_FillRect(r, kMenuDepth, colour);
  };
  rect(x0 + 320, y0 + 1824, 4672, 24);
  for (std::int32_t k = 0; k < 10; ++k) rect(x0 + 320, y0 + 2248 + 448 * k, 4672, 48);
  for (std::int32_t x : {320, 3272, 4944}) {
    for (std::int32_t k = 0; k < 10; ++k) rect(x0 + x, y0 + 1848 + 448 * k, 48, 400);
  }
  Guest_Free(Guest_Ptr(r));
}

void RecordsScreen_DrawListRow(GuestAddr, std::int32_t row, GuestAddr text1, GuestAddr text2, std::int32_t level,
                               float alpha) {
  // The two texts are centred at x1 and x2, and 240 below the row's top.
  const std::int32_t x1 = X0() + 320 + 1520, x2 = X0() + 320 + 3824, y = Y0() + 1824 + 448 * row + 240;
  auto both = [&](std::int32_t dx, std::int32_t dy, std::uint32_t colour) {
    Centred(text1, x1 + dx, y + dy, colour);
    Centred(text2, x2 + dx, y + dy, colour);
  };
  both(0, 0, Alpha(alpha, 128) | kInk);
  // A level of 0 leaves only the plain text. Otherwise four copies offset by 32 in each direction
  // are drawn at the level's alpha, then a copy in a second colour on top.
  if (level == 0) return;
  const std::uint32_t glow = Alpha(alpha, level);
  for (const auto& [dx, dy] : {std::pair{-32, 0}, std::pair{32, 0}, std::pair{0, -32}, std::pair{0, 32}}) {
    both(dx, dy, glow | 0xBCBEC8u);
  }
  both(0, 0, glow | 0x3A3767u);
}

// Draws cell 2 of the set at 16x scale, then the text first, message 2, second, centred at the
// same point. A negative first draws only the sprite.
void RecordsScreen_DrawCounter(GuestAddr, GuestAddr set, std::int32_t x, std::int32_t y, std::int32_t first,
                               std::int32_t second, std::uint32_t colour) {
  if (set != 0) {
    if (const hal::gs::SpriteTransform t{Guest_Addr(Guest_Alloc(hal::gs::SpriteTransform::kSize))}) {
      t.flags() = 0;
      t.x() = x;
      t.y() = y;
      t.depth() = kCounterDepth;
      t.colour() = colour;
      t.scale_x() = 16.0f;
      t.scale_y() = 16.0f;
      t.rotation() = 0.0f;
      hal::gs::SpriteSet_DrawEx(set, 2, t.addr());
      Guest_Free(Guest_Ptr(t.addr()));
    }
  }
  if (first < 0) return;
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(128));
  if (buffer == 0) return;
  if (WStr_Format(buffer, 32, "%d", first) >= 0) {
    if (const GuestAddr of = Message(2)) WStr_Append(buffer, of, 64);
    // The second number is formatted at byte 96 of the 128-byte buffer and then appended to the
    // text at the start.
    const GuestAddr tail = buffer + 96;
    if (WStr_Format(tail, 16, "%d", second) >= 0) WStr_Append(buffer, tail, 48);
    const GuestAddr font = Font();
    // The text keeps the alpha of the given colour and uses the ink colour.
    Font_SetColor(font, (colour & 0xFF000000u) | kInk);
    Font_DrawTextCentered(font, buffer, x, y, kMenuDepth, 1.0f, 0.0f);
  }
  Guest_Free(Guest_Ptr(buffer));
}

void RecordsScreen_Delete(GuestAddr screen, std::int16_t flag) {
  if (screen == 0) return;
  for (GuestAddr s : {kSetA, kSetB, kSetC}) {
    if (const GuestAddr handle = U32(screen + s)) hal::gs::SpriteSet_Free(handle, 1);
    Guest_WriteU32(screen + s, 0);
  }
  // The aliases of sets B and C are only zeroed, because the sets were freed just above.
  for (GuestAddr p : {kFrameSet, kSummarySet}) Guest_WriteU32(screen + p, 0);
  DeleteDataFile(screen + kPack);
  DeleteDataFile(screen + kRankFile);
  if (const GuestAddr bank = U32(screen + kBank)) ImageBank_Dtor(bank, 1);
  Guest_WriteU32(screen + kBank, 0);
  FreeTextList(screen);
  // Every sword picture is released, not only the one the swords page showed.
  SwordPictures_ReleaseAll();
  if (const GuestAddr names = U32(screen + kRankNames)) Host_Free(Guest_Ptr(names));
  Guest_WriteU32(screen + kRankNames, 0);
  // Only a positive flag frees the screen block itself.
  if (flag > 0) Host_Free(Guest_Ptr(screen));
}
