#pragma once
// The technique view: the technique tree of one sword's kind as boxes on a
// grid with the links between them, which techniques the sword has learnt and,
// for each, its level, name, the buttons that perform it and its cost. The
// tree comes from the common technique table (slot 4); the player scrolls it
// with the d-pad. Its user reads the loaded byte to know when it is ready and
// handles back itself.
#include <cstdint>
#include <vector>

#include "guest/guest_field.h"
#include "guest/memory.h"

struct TechTable;
struct TechRecord;

// TechniqueView, 20 bytes.
namespace technique_view {
inline constexpr std::uint32_t kSize = 20;
inline constexpr GuestAddr kTechState = 0;  // the technique state object
inline constexpr GuestAddr kLayout = 4;     // SpriteGroup, layout id 5
inline constexpr GuestAddr kRecord = 8;     // the SwordRecord shown
inline constexpr GuestAddr kOpened = 12;    // u8
inline constexpr GuestAddr kLoaded = 13;    // u8
inline constexpr GuestAddr kScrollX = 14;   // i16, 0 or below
inline constexpr GuestAddr kScrollY = 16;   // i16, 0 or below
inline constexpr GuestAddr kStep = 18;      // i16 pixels
inline constexpr std::int32_t kLayoutId = 5;
inline constexpr std::int32_t kTableSlot = 4;
}  // namespace technique_view

// The view as its users (the preparation hub, the gameplay scene) read it.
struct TechniqueView : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = technique_view::kSize;
  // 1 once the open succeeded: a view never opened never loads.
  GuestField<std::uint8_t> opened() const { return At<std::uint8_t>(technique_view::kOpened); }
  // 1 once the technique file and the layout are in: the view is ready.
  GuestField<std::uint8_t> loaded() const { return At<std::uint8_t>(technique_view::kLoaded); }
};

GuestAddr TechniqueView_Ctor(GuestAddr view);
bool TechniqueView_Open(GuestAddr view, GuestAddr record);
// The carried sword of slot 0..2; 0 when the view cannot open it.
std::int32_t TechniqueView_OpenCarried(GuestAddr view, std::int32_t slot);
void TechniqueView_Update(GuestAddr view);
void TechniqueView_Draw(GuestAddr view);
void TechniqueView_Dtor(GuestAddr view, std::int16_t flag);
void TechniqueView_DrawNodeFrame(GuestAddr view, const TechRecord& technique, bool learnt);
void TechniqueView_DrawNode(GuestAddr view, const TechRecord& technique);
void TechniqueView_DrawLink(GuestAddr view, const TechTable& table, std::int32_t link, std::int32_t pass);
void TechniqueView_DrawBar(GuestAddr view, std::int32_t y, std::int32_t x_offset, std::uint32_t colour);

// ---- The rules, as plain functions over a table and the sword's 64 state bytes --

// A technique id as a link end: itself below 64; for 64 and above the first
// member below 64 of the first group that lists it; -1 when there is none.
std::int32_t TechniqueView_ResolveId(const TechTable& table, std::int32_t id);

// A technique to draw: in full or locked.
struct TechniqueNode {
  std::int16_t id = 0;
  bool full = false;
  bool operator==(const TechniqueNode&) const = default;
};
// What a chain (a list of upgrade steps) draws, in order.
std::vector<TechniqueNode> TechniqueView_ChainNodes(const TechTable& table, const std::uint8_t* states,
                                                    const std::vector<std::uint16_t>& chain);
// What a group draws: all in full when one of its ids below 64 is learnt,
// else all locked.
std::vector<TechniqueNode> TechniqueView_GroupNodes(const TechTable& table, const std::uint8_t* states,
                                                    const std::vector<std::uint16_t>& group);
// Every technique of the table known (state byte not 0).
bool TechniqueView_AllKnown(const TechTable& table, const std::uint8_t* states);

// The messages of a technique's input line from its flags, left to right; 0
// is an empty place. Message 358 and the cost follow them.
std::vector<std::int32_t> TechniqueView_InputLine(std::uint32_t flags);

// The four points of a link's strip in layout pixels (y up) with scroll h, v.
struct LinkStrip {
  std::int32_t x[4];
  std::int32_t y[4];
};
LinkStrip TechniqueView_LinkStrip(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2,
                                  std::int32_t h, std::int32_t v);
