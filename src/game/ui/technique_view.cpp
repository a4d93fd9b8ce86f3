/*
 * Draws one sword's technique tree as a scrollable grid of boxes joined by links. Open stores the
 * sword record, requests the technique table for slot 4 and builds a sprite group. Update first
 * polls until both the table and the layout are in, then turns held directions into clamped scroll
 * offsets kept in the view. Draw works only after loading: links in two passes, then chain and
 * group nodes, then a title bar, the sword's name and a mark when every technique is known. The
 * node rules are plain functions over the table and the sword's 64 state bytes, where 1 is learnt
 * and any non-zero value is known.
 */
#include "game/ui/technique_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/menu_text.h"
#include "game/ui/sprite_group.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"

namespace tv = technique_view;

namespace {

constexpr std::uint32_t kDepth = 0xFFFF82;
constexpr std::uint32_t kShadow = 0x400C0808, kLocked = 0x80686D69, kLearntBase = 0x80ACB2BE;
constexpr std::uint32_t kLearntUpgrade = 0x804F788F, kLinkKnown = 0x802323A2, kLinkDark = 0x80000000;
constexpr std::uint32_t kNameInk = 0x80ACB2BE, kNameInkOther = 0x80BAA96C, kLineInk = 0x80FFFFFF;
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
// Holding any of these bits doubles the scroll step from 10 to 20 pixels per Update.
constexpr std::uint16_t kFastMask = 0x08 | 0x10 | 0x20 | 0x80;
constexpr std::int32_t kPlace = 18;  // pixels between the input line's places
// One end element, 15 middle copies and another end element make a bar 17 element widths long,
// which matches the 17 title cells that BarLeft centres.
constexpr std::int32_t kBarCopies = 15, kTitleCells = 17;

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
std::int16_t I16(GuestAddr a) { return Guest_ReadI16(a); }
void SetI16(GuestAddr a, std::int32_t v) { Guest_WriteI16(a, static_cast<std::int16_t>(v)); }
// The font object is read again from its guest word on every call, so nothing here caches it.
GuestAddr FontObject() { return U32(kGuestFontWord); }

// Layout pixels (from the centre, y up) to screen positions.
std::int32_t ScreenX(std::int64_t x) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * x), 0); }
// Both axes are scaled by 16 before conversion, and y is negated so that layout y grows upwards;
// for example, y 10 is passed as -160.
std::int32_t ScreenY(std::int64_t y) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(-16 * y), 0); }

// Ids outside 0..63 are never learnt or known, so the state bytes are only read within their 64
// entries; learnt means exactly 1, known means any non-zero value.
bool Learnt(const std::uint8_t* states, std::int32_t id) { return id >= 0 && id < 64 && states[id] == 1; }
bool Known(const std::uint8_t* states, std::int32_t id) { return id >= 0 && id < 64 && states[id] != 0; }

// The id is narrowed to 16 bits for the lookup; null when the table has no such technique.
const TechRecord* Find(const TechTable& t, std::int32_t id) {
  const auto it = t.techniques.find(static_cast<std::int16_t>(id));
  return it == t.techniques.end() ? nullptr : &it->second;
}

// The table can be null, and every caller checks for that before use.
const TechTable* TableOf(GuestAddr view) {
  return Tech_GetTable(U32(view + tv::kTechState), tv::kTableSlot);
}
GuestAddr Layout(GuestAddr view) { return U32(view + tv::kLayout); }
// The sword's state bytes, reached through a host pointer to the record's technique flags and
// indexed by technique id.
const std::uint8_t* States(GuestAddr view) {
  return static_cast<const std::uint8_t*>(Guest_Ptr(SwordRecord{U32(view + tv::kRecord)}.tech_flags().addr()));
}
// Scroll offsets in layout pixels; Update keeps them at 0 or below.
std::int32_t H(GuestAddr view) { return I16(view + tv::kScrollX); }
std::int32_t V(GuestAddr view) { return I16(view + tv::kScrollY); }

GuestAddr Element(GuestAddr view, std::int32_t id) { return SpriteGroup_FindElement(Layout(view), id); }
// The difference between the i32 at +4 of the element's second vertex and that of its first; 0 for
// a missing element, so the copies of Row3 fall on one point.
std::int32_t ElementWidth(GuestAddr e) {
  if (e == 0) return 0;
  const GuestAddr v0 = e + kSpriteElementVertices, v1 = v0 + kSpriteVertexSize;
  return Guest_ReadI32(v1 + 4) - Guest_ReadI32(v0 + 4);
}

// A layout point {x, y} for the group's cell and block calls.
struct Point {
  // Holds two i32s in guest scratch; at() of 0 means no scratch was available, and the draw
  // helpers then skip the call.
  Point(std::int64_t x, std::int64_t y) : scratch(8) {
    if (scratch.at() == 0) return;
    Guest_WriteI32(scratch.at(), static_cast<std::int32_t>(x));
    Guest_WriteI32(scratch.at() + 4, static_cast<std::int32_t>(y));
  }
  ui::GuestScratch scratch;
};

void CellAt(GuestAddr view, GuestAddr e, std::int64_t x, std::int64_t y) {
  Point p(x, y);
  if (p.scratch.at() != 0) SpriteGroup_DrawCellAt(Layout(view), e, p.scratch.at());
}
void BlockAt(GuestAddr view, GuestAddr e, std::int64_t x, std::int64_t y, std::uint32_t colour) {
  Point p(x, y);
  if (p.scratch.at() != 0) SpriteGroup_DrawBlock(Layout(view), e, p.scratch.at(), colour);
}
// Three copies of element `id` side by side from x.
void Row3(GuestAddr view, std::int32_t id, std::int64_t x, std::int64_t y) {
  // For example, a width of 30 from x -100 puts the three cells at -100, -70 and -40.
  const GuestAddr e = Element(view, id);
  const std::int32_t w = ElementWidth(e);
  for (int k = 0; k < 3; ++k) CellAt(view, e, x + std::int64_t{w} * k, y);
}

// A null text draws nothing; the colour is set on the shared font before each draw, because every
// caller passes its own colour.
void Text(GuestAddr text, std::int64_t x, std::int64_t y, float scale, std::uint32_t colour, bool centred) {
  if (text == 0) return;
  const GuestAddr font = FontObject();
  Font_SetColor(font, colour);
  if (centred)
    Font_DrawTextCentered(font, text, ScreenX(x), ScreenY(y), kDepth, scale, 0.0f);
  else
    Font_DrawText(font, text, ScreenX(x), ScreenY(y), kDepth, scale, 0.0f);
}
// Copies the UTF-16 characters into a scratch buffer sized for size+1 units and draws them
// left-aligned; nothing is drawn if no scratch is available.
void Text(const std::u16string& text, std::int64_t x, std::int64_t y, float scale, std::uint32_t colour) {
  ui::GuestScratch buffer(static_cast<std::uint32_t>(2 * (text.size() + 1)));
  if (buffer.at() == 0) return;
  std::memcpy(Guest_Ptr(buffer.at()), text.data(), 2 * text.size());
  Text(buffer.at(), x, y, scale, colour, false);
}

// Columns are 193 pixels apart and rows 76 pixels apart going down, and the scroll is added. For
// example, column 2 with dx -293 and h -20 gives 386-293-20 = 73; row 1 with dy 145 and v -10
// gives 145-76+10 = 79.
std::int64_t BoxX(const TechRecord& t, std::int32_t h, std::int32_t dx) { return 193 * std::int64_t{t.column} + dx + h; }
std::int64_t BoxY(const TechRecord& t, std::int32_t v, std::int32_t dy) { return dy - 76 * std::int64_t{t.row} - v; }

// A locked node gets the locked frame colour, with elements 6 and 7 in place of the header and
// body rows that DrawNode uses.
void DrawLocked(GuestAddr view, const TechRecord& t) {
  TechniqueView_DrawNodeFrame(view, t, false);
  const std::int32_t h = H(view), v = V(view);
  Row3(view, 6, BoxX(t, h, -293), BoxY(t, v, 145));
  Row3(view, 7, BoxX(t, h, -293), BoxY(t, v, 117));
}

void DrawNodes(GuestAddr view, const TechTable& table, const std::vector<TechniqueNode>& nodes) {
  for (const TechniqueNode& n : nodes) {
    const TechRecord* t = Find(table, n.id);
    // Node ids missing from the table are skipped silently.
    if (t == nullptr) continue;
    if (n.full)
      TechniqueView_DrawNode(view, *t);
    else
      DrawLocked(view, *t);
  }
}

// Element 0's left end for a bar of 17 element widths centred on the screen.
std::int32_t BarLeft(GuestAddr view) {
  // For example, W 640 and element width 32 give (640-544)/2 - 320 = -272, the left end measured
  // from the screen centre.
  const std::int32_t W = Guest_ReadI32(kGuestPictureWidth);
  return (W - kTitleCells * ElementWidth(Element(view, 0))) / 2 - W / 2;
}

}  // namespace

// ---- The rules -----------------------------------------------------------------

std::int32_t TechniqueView_ResolveId(const TechTable& table, std::int32_t id) {
  // Ids below 64, negative ones included, come back unchanged.
  if (id < 64) return id;
  for (const auto& group : table.groups) {
    if (std::find(group.begin(), group.end(), static_cast<std::uint16_t>(id)) == group.end()) continue;
    for (const std::uint16_t m : group)
      if (m < 64) return m;
    // Only the first group that lists the id is tried; if it has no member below 64, the result is
    // -1 even when a later group would have one.
    return -1;
  }
  return -1;
}

std::vector<TechniqueNode> TechniqueView_ChainNodes(const TechTable& table, const std::uint8_t* states,
                                                    const std::vector<std::uint16_t>& chain) {
  std::vector<TechniqueNode> out;
  // Ids of 64 and above are never learnt, so a chain made only of them always comes out locked.
  const bool active = std::any_of(chain.begin(), chain.end(), [&](std::uint16_t id) { return Learnt(states, id); });
  if (active) {
    for (const std::uint16_t id : chain) {
      const TechRecord* t = Find(table, id);
      if (t == nullptr) continue;
      // A base is any record with l 0. Example: chain {10 base, 11 with l 10}, 11 learnt: base 10
      // is replaced, 11 is pushed in full and the walk stops, giving {11 full}.
      if (t->l == 0) {
        // A base gives way to a learnt upgrade of it in the same chain.
        const bool replaced = std::any_of(chain.begin(), chain.end(), [&](std::uint16_t other) {
          const TechRecord* o = Find(table, other);
          return other != id && Learnt(states, other) && o != nullptr && o->l == t->number;
        });
        if (!replaced) out.push_back({t->number, true});
        continue;
      }
      if (Learnt(states, id)) {
        out.push_back({t->number, true});
        // Stopping here means entries after the first learnt upgrade, bases included, are not
        // drawn.
        break;
      }
    }
    // When the walk produced nothing, the code falls through and draws every member locked.
    if (!out.empty()) return out;
  }
  for (const std::uint16_t id : chain)
    if (const TechRecord* t = Find(table, id)) out.push_back({t->number, false});
  return out;
}

std::vector<TechniqueNode> TechniqueView_GroupNodes(const TechTable& table, const std::uint8_t* states,
                                                    const std::vector<std::uint16_t>& group) {
  // Every member takes the same flag, so one learnt member opens the whole group; ids missing from
  // the table are skipped.
  const bool active = std::any_of(group.begin(), group.end(), [&](std::uint16_t id) { return Learnt(states, id); });
  std::vector<TechniqueNode> out;
  for (const std::uint16_t id : group)
    if (const TechRecord* t = Find(table, id)) out.push_back({t->number, active});
  return out;
}

// True for an empty table; any table id outside 0..63 makes it false, since such ids are never
// known.
bool TechniqueView_AllKnown(const TechTable& table, const std::uint8_t* states) {
  return std::all_of(table.techniques.begin(), table.techniques.end(),
                     [&](const auto& entry) { return Known(states, entry.first); });
}

// At most 8 places are kept and any further messages are dropped. The low four bits are a..d.
// 0x3000, then 0x4000, then 0x8000 pick one of three layouts in that order, and a flag with none
// of them gives an empty line.
std::vector<std::int32_t> TechniqueView_InputLine(std::uint32_t f) {
  std::int32_t line[8] = {};
  std::size_t n = 0;
  const auto put = [&](std::initializer_list<std::int32_t> messages) {
    for (const std::int32_t m : messages)
      if (n < std::size(line)) line[n++] = m;
  };
  const bool a = (f & 0x1) != 0, b = (f & 0x2) != 0, c = (f & 0x4) != 0, d = (f & 0x8) != 0;
  // Example: f 0x1001 sets a and 0x1000, giving {361, 359, 362}.
  if ((f & 0x3000) != 0) {
    if (b) put({360});
    if (a) put({361});
    if (a || b) put({359});
    if ((f & 0x1000) != 0) put({362});
    if ((f & 0x2000) != 0) put({363});
    // The 0 is an empty place: DrawNode still advances x past it without drawing text.
    if (c) put({375, 0});
  } else if ((f & 0x4000) != 0) {
    // Example: f 0x4002 sets b, giving {360, 359, 374, 359, 362}.
    if (a || b) put({a ? 361 : 360, 359});
    put({374, 359, 362});
  } else if ((f & 0x8000) != 0) {
    // Here c takes precedence over a and b, and d only counts together with c.
    if (c) {
      if (d) put({357});
      put({374, 359, 363});
    } else if (a) {
      put({357, 362, 364, 0, 363});
    } else if (b) {
      put({357, 363});
    } else {
      put({357});
    }
  }
  return std::vector<std::int32_t>(line, line + n);
}

LinkStrip TechniqueView_LinkStrip(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2,
                                  std::int32_t h, std::int32_t v) {
  LinkStrip s{};
  // Points 0 and 2 sit at the right side of the first box, and points 1 and 3 at the left side of
  // the second box.
  s.x[0] = s.x[2] = 193 * c1 - 138 + h;
  s.x[1] = s.x[3] = 193 * c2 - 295 + h;
  const std::int32_t d = std::abs(r1 - r2);
  // A row distance of 2 gives a slant of 18 and a distance of 1 gives 10; 0 and 3 or more give 4.
  const std::int32_t slant = d == 2 ? 18 : d == 1 ? 10 : 4;
  if (r1 < r2) {
    // Example: r1 0, c1 1, r2 1, c2 2, h and v 0 give x {55, 91, 55, 91} and y {120, 50, 110, 40}.
    s.y[0] = 120 - 76 * r1 - v;
    s.y[3] = 116 - 76 * r2 - v;
    s.y[2] = s.y[0] - slant;
    s.y[1] = s.y[3] + slant;
  } else {
    // When r1 is not below r2, the same heights are mirrored so the strip still runs from the
    // first box to the second.
    s.y[2] = 116 - 76 * r1 - v;
    s.y[1] = 120 - 76 * r2 - v;
    s.y[0] = s.y[2] + slant;
    s.y[3] = s.y[1] - slant;
  }
  return s;
}

// ---- The view --------------------------------------------------------------------

GuestAddr TechniqueView_Ctor(GuestAddr view) {
  // A null view gives null. Zeroing the 20 bytes clears opened, loaded and both scroll offsets
  // before the technique object word is stored.
  if (view == 0) return 0;
  std::memset(Guest_Ptr(view), 0, tv::kSize);
  Guest_WriteU32(view + tv::kTechState, U32(kTechObjectWord));
  return view;
}

bool TechniqueView_Open(GuestAddr view, GuestAddr record) {
  // An open view returns true at once, so a second Open keeps the first record and never requests
  // a new load.
  if (Guest_ReadU8(view + tv::kOpened) != 0) return true;
  if (record == 0) return false;
  Guest_WriteU32(view + tv::kRecord, record);
  const std::int32_t r = Tech_RequestLoad(U32(view + tv::kTechState), SwordRecord{record}.kind(), tv::kTableSlot);
  // Only load results 1 and 2 count as success; on failure the record is already stored but opened
  // stays 0.
  if (r != 1 && r != 2) return false;
  // On a failed layout init, opened stays 0, so Update and Draw keep doing nothing.
  const GuestAddr layout = SpriteGroup_Init(Guest_Addr(Host_Malloc(sprite_group::kSize)));
  if (layout == 0) return false;
  SpriteGroup_Reset(layout);
  Guest_WriteI32(layout + sprite_group::kId, tv::kLayoutId);
  Guest_WriteU32(view + tv::kLayout, layout);
  // The step starts at the slow rate of 10.
  SetI16(view + tv::kStep, 10);
  Guest_WriteU8(view + tv::kOpened, 1);
  return true;
}

std::int32_t TechniqueView_OpenCarried(GuestAddr view, std::int32_t slot) {
  const GuestAddr state = U32(kGuestGameStateWord);
  // A missing game state or a slot outside 0..2 gives 0 without touching the view.
  if (state == 0 || slot < 0 || slot > 2) return 0;
  return TechniqueView_Open(view, GameState{state}.carried_sword(static_cast<std::uint32_t>(slot)).addr()) ? 1 : 0;
}

void TechniqueView_Update(GuestAddr view) {
  if (Guest_ReadU8(view + tv::kOpened) == 0) return;
  // Loading phase. State 0 triggers the finish call, and -1 or 4 mean keep waiting. The view
  // counts as loaded only when the state is 1 and the layout is ready. This frame never scrolls.
  if (Guest_ReadU8(view + tv::kLoaded) == 0) {
    const GuestAddr obj = U32(view + tv::kTechState);
    std::int32_t s = Tech_GetState(obj, tv::kTableSlot);
    if (s == 0) s = Tech_FinishLoad(obj, tv::kTableSlot);
    if (s == -1 || s == 4) return;
    const GuestAddr layout = Layout(view);
    // Because of the short-circuit, SpriteGroup_Load is only called while the layout's own loaded
    // byte is 0.
    const bool ready = Guest_ReadU8(layout + sprite_group::kLoaded) != 0 || SpriteGroup_Load(layout) != 0;
    if (s == 1 && ready) {
      Guest_WriteU8(view + tv::kLoaded, 1);
      SpriteGroup_HideSub(layout, 1);
    }
    return;
  }
  const TechTable* table = TableOf(view);
  if (table == nullptr) return;
  const std::uint32_t pads = Pad_GetManager();
  // Pad and stick bits are merged, so either one scrolls.
  const std::uint16_t held = Pad_GetHeld(pads, 0) | Pad_GetStickHeld(pads, 0);
  const std::int32_t step = (held & kFastMask) != 0 ? 20 : 10;
  SetI16(view + tv::kStep, step);
  std::int32_t h = H(view), v = V(view);
  // The right clamp applies only beyond 3 columns and the down clamp only beyond 4 rows. For
  // example, 5 columns give a floor of 579-965 = -386, and 6 rows give 304-456 = -152.
  if ((held & kRight) != 0 && table->columns > 3) h = std::max(h - step, 579 - 193 * table->columns);
  if ((held & kLeft) != 0) h = std::min(h + step, 0);
  if ((held & kDown) != 0 && table->rows > 4) v = std::max(v - step, 304 - 76 * table->rows);
  if ((held & kUp) != 0) v = std::min(v + step, 0);
  SetI16(view + tv::kScrollX, h);
  SetI16(view + tv::kScrollY, v);
}

void TechniqueView_DrawNodeFrame(GuestAddr view, const TechRecord& t, bool learnt) {
  const GuestAddr e = Element(view, 3);
  const std::int32_t h = H(view), v = V(view);
  // The shadow block sits 3 pixels right of and below the coloured block (dx -292 against -295, dy
  // 144 against 147).
  BlockAt(view, e, BoxX(t, h, -292), BoxY(t, v, 144), kShadow);
  // Unlearnt nodes get the locked colour; learnt nodes are coloured as a base when l is 0 and as
  // an upgrade otherwise.
  const std::uint32_t colour = !learnt ? kLocked : t.l == 0 ? kLearntBase : kLearntUpgrade;
  BlockAt(view, e, BoxX(t, h, -295), BoxY(t, v, 147), colour);
}

void TechniqueView_DrawNode(GuestAddr view, const TechRecord& t) {
  TechniqueView_DrawNodeFrame(view, t, Learnt(States(view), t.number));
  const std::int32_t h = H(view), v = V(view);
  // The header row and the body row 8+m are drawn only when m is between 0 and 2.
  if (t.m >= 0 && t.m < 3) {
    Row3(view, 5, BoxX(t, h, -293), BoxY(t, v, 145));
    Row3(view, 8 + t.m, BoxX(t, h, -293), BoxY(t, v, 117));
  }
  if (t.value != 0) CellAt(view, Element(view, 4), BoxX(t, h, -290), BoxY(t, v, 159));
  if (t.value >= 1 && t.value <= 5) {
    // Values 1..5 select messages 369..373; the text is drawn twice, first at 0.92 and then at 0.9
    // in another colour over it.
    const GuestAddr level = ui::MessageText(368 + t.value);
    Text(level, BoxX(t, h, -270), BoxY(t, v, 148), 0.92f, 0x80418DC7, true);
    Text(level, BoxX(t, h, -270), BoxY(t, v, 148), 0.9f, 0x80000000, true);
  }
  Text(t.name, BoxX(t, h, -287), BoxY(t, v, 140), 0.82f, t.o == 1 ? kNameInkOther : kNameInk, false);
  const std::int64_t y = BoxY(t, v, 113);
  std::int64_t x = BoxX(t, h, -287);
  // The command is narrowed to 16 bits, so its flags above 0xFFFF play no part.
  std::vector<std::int32_t> line = TechniqueView_InputLine(static_cast<std::uint16_t>(t.command));
  line.push_back(358);
  // Each place advances x by 18. For example, {361, 359, 362} plus 358 fill x0 to x0+54, and the
  // cost lands at x0+72.
  for (const std::int32_t m : line) {
    if (m != 0) Text(ui::MessageText(m), x, y, 0.82f, kLineInk, false);
    x += kPlace;
  }
  Text(ui::Number(t.t), x, y, 0.82f, kLineInk);
}

void TechniqueView_DrawLink(GuestAddr view, const TechTable& table, std::int32_t index, std::int32_t pass) {
  if (index < 0 || static_cast<std::size_t>(index) >= table.links.size()) return;
  const TechLink& link = table.links[static_cast<std::size_t>(index)];
  const std::int32_t a = TechniqueView_ResolveId(table, link.first);
  const std::int32_t b = TechniqueView_ResolveId(table, link.second);
  // A link with an end that cannot be resolved is not drawn at all.
  if (a < 0 || b < 0) return;
  const std::uint8_t* states = States(view);
  const bool known = Known(states, a) && Known(states, b);
  // Pass 0 draws every resolvable link, dark when either end is unknown; pass 1 draws only the
  // known ones again, so they end up over the dark ones.
  if (!known && pass == 1) return;
  const LinkStrip s = TechniqueView_LinkStrip(link.row1, link.column1, link.row2, link.column2, H(view), V(view));
  // The packet area is shared, so each link's packet overwrites the previous one before it is
  // drawn.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, 76);
  for (GuestAddr k = 0; k < 4; ++k)
    ui::PutFlatVertex(packet + 8 + 16 * k, known ? kLinkKnown : kLinkDark, ScreenX(s.x[k]), ScreenY(s.y[k]), kDepth);
  hal::gs::Gs_DrawPrimList(U32(kGuestDisplayWord), packet, 4);
}

void TechniqueView_DrawBar(GuestAddr view, std::int32_t y, std::int32_t x_offset, std::uint32_t colour) {
  // Each element advances x by its own width, starting from BarLeft plus the offset.
  std::int64_t x = x_offset + BarLeft(view);
  const GuestAddr end = Element(view, 0), middle = Element(view, 11);
  BlockAt(view, end, x, y, colour);
  x += ElementWidth(end);
  for (int k = 0; k < kBarCopies; ++k) {
    BlockAt(view, middle, x, y, colour);
    x += ElementWidth(middle);
  }
  BlockAt(view, end, x, y, colour);
}

void TechniqueView_Draw(GuestAddr view) {
  if (Guest_ReadU8(view + tv::kOpened) == 0 || Guest_ReadU8(view + tv::kLoaded) == 0) return;
  const TechTable* table = TableOf(view);
  const GuestAddr layout = Layout(view);
  if (table == nullptr || layout == 0) return;
  const std::uint8_t* states = States(view);
  // The first group draw shows sub 0 with sub 2 hidden, under the links and nodes; the second
  // shows sub 2 with sub 0 hidden, over them.
  SpriteGroup_ShowSub(layout, 0);
  SpriteGroup_HideSub(layout, 2);
  SpriteGroup_Draw(layout);
  for (std::int32_t pass = 0; pass < 2; ++pass)
    for (std::size_t k = 0; k < table->links.size(); ++k)
      TechniqueView_DrawLink(view, *table, static_cast<std::int32_t>(k), pass);
  for (const auto& chain : table->families) DrawNodes(view, *table, TechniqueView_ChainNodes(*table, states, chain));
  for (const auto& group : table->groups) DrawNodes(view, *table, TechniqueView_GroupNodes(*table, states, group));
  SpriteGroup_ShowSub(layout, 2);
  SpriteGroup_HideSub(layout, 0);
  SpriteGroup_Draw(layout);

  // The first bar at 205, shifted by 3, is a shadow for the bar at 208.
  TechniqueView_DrawBar(view, 205, 3, kShadow);
  TechniqueView_DrawBar(view, 208, 0, 0x80152D3C);
  const GuestAddr cell = Element(view, 1);
  const std::int32_t w1 = ElementWidth(cell);
  const std::int64_t left = BarLeft(view) + 2;
  // The 17 title cells start 2 pixels right of the bar's left end.
  for (int k = 0; k < kTitleCells; ++k) CellAt(view, cell, left + std::int64_t{w1} * k, 206);
  const GuestAddr name = SwordRecord{U32(view + tv::kRecord)}.name().addr();
  // The name is drawn twice, 2 pixels apart on each axis, with the first copy as its shadow.
  Text(name, 2, 190, 1.0f, 0x801F2534, true);
  Text(name, 0, 192, 1.0f, kNameInk, true);
  Text(ui::MessageText(23), 168, -184, 0.82f, 0x80838A82, false);
  // Because AllKnown is false for any id outside 0..63, this mark only shows for tables whose ids
  // all lie in 0..63.
  if (TechniqueView_AllKnown(*table, states)) {
    ui::GuestScratch origin(8);
    if (origin.at() != 0) SpriteGroup_DrawCellElement(layout, Element(view, 2), origin.at());
  }
}

void TechniqueView_Dtor(GuestAddr view, std::int16_t flag) {
  if (view == 0) return;
  // The layout word is cleared after freeing it, and the table slot is released whether or not a
  // layout existed.
  if (const GuestAddr layout = Layout(view)) SpriteGroup_Free(layout, 1);
  Guest_WriteU32(view + tv::kLayout, 0);
  Tech_ReleaseTable(U32(view + tv::kTechState), tv::kTableSlot);
  // The view's own memory is freed only for a positive flag.
  if (flag > 0) Host_Free(Guest_Ptr(view));
}
