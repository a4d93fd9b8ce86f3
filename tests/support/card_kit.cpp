#include "support/card_kit.h"

#include "game/save/mc_screen.h"
#include "game/save/save_calls.h"
#include "guest/heap.h"
#include "hal/pad/pad.h"

namespace qmr::test {

namespace {

FakeCardCalls* g_fake = nullptr;
GuestAddr g_next = 0x7fff0000;  // handles only, never followed

// WindowDesc_Init's defaults that the screens rely on.
void DescInit(GuestAddr desc) {
  for (std::uint32_t i = 0; i < 56; i += 4) Guest_WriteU32(desc + i, 0);
  Guest_WriteU32(desc + 16, 0xfff000);
  Guest_WriteU32(desc + 40, 0x11);
  Guest_WriteU32(desc + 44, 0x11);
}

GuestAddr Open(GuestAddr desc, bool focus) {
  FakeCardCalls::Window w;
  w.handle = g_next += 16;
  w.focus = focus;
  w.x = Guest_ReadI32(desc + 0);
  w.y = Guest_ReadI32(desc + 4);
  w.depth = Guest_ReadU32(desc + 16);
  const GuestAddr caption = Guest_ReadU32(desc + 20);
  w.has_caption = caption != 0;
  w.caption = McText_Read(caption, 1024);
  const std::uint32_t count = Guest_ReadU32(desc + 28);
  const GuestAddr rows = Guest_ReadU32(desc + 32);
  for (std::uint32_t i = 0; i < count; ++i) w.rows.push_back(McText_Read(Guest_ReadU32(rows + 4 * i), 1024));
  w.initial_row = Guest_ReadI32(desc + 48);
  w.priority = Guest_ReadI32(desc + 52);
  if (!w.has_caption && w.rows.empty()) return 0;
  g_fake->opened.push_back(w);
  return w.handle;
}

GuestAddr OpenFocus(GuestAddr, GuestAddr desc) { return Open(desc, true); }
GuestAddr OpenNoFocus(GuestAddr, GuestAddr desc) { return Open(desc, false); }
std::int32_t Close(GuestAddr, GuestAddr window) {
  g_fake->closed.push_back(window);
  return g_fake->cursor;
}
std::int32_t Cursor(GuestAddr, GuestAddr window) { return g_fake->Find(window) ? g_fake->cursor : -1; }
void CloseAll(GuestAddr) { ++g_fake->close_alls; }
void Sound(std::int32_t id, GuestAddr, std::int32_t) { g_fake->sounds.push_back(id); }

GuestAddr GroupInit(GuestAddr group) {
  Guest_WriteI32(group, -1);
  Guest_WriteU32(group + 12, 0);
  return group;
}
void GroupReset(GuestAddr) {}
std::int32_t GroupLoad(GuestAddr group) {
  if (Guest_ReadU32(group + 12) != 0) return 1;
  ++g_fake->load_polls;
  if (g_fake->load_after < 0 || g_fake->load_polls < g_fake->load_after) return 0;
  Guest_WriteU32(group + 12, 1);
  return 1;
}
void GroupShow(GuestAddr, std::int32_t id) { g_fake->shown.insert(id); }
void GroupHide(GuestAddr, std::int32_t id) { g_fake->shown.erase(id); }
void GroupMove(GuestAddr, GuestAddr offset, std::int32_t id, std::int32_t) {
  g_fake->moves.push_back({id, Guest_ReadI32(offset), Guest_ReadI32(offset + 4)});
}
GuestAddr GroupFind(GuestAddr, std::int32_t) { return FakeCardCalls::kElement; }
void GroupDraw(GuestAddr) { ++g_fake->group_draws; }
void GroupFree(GuestAddr group, std::int32_t flag) {
  ++g_fake->groups_freed;
  if (flag == 1) Guest_Free(Guest_Ptr(group));
}

}  // namespace

GuestAddr WriteCardList(GuestAddr at, std::initializer_list<std::pair<std::int32_t, std::int32_t>> commands) {
  GuestAddr p = at;
  for (auto [mode, arg] : commands) {
    Guest_WriteI32(p, mode);
    Guest_WriteI32(p + 4, arg);
    p += 8;
  }
  Guest_WriteI32(p, 22);
  Guest_WriteI32(p + 4, 0);
  return at;
}

void WriteCardScreenLists() {
  // Choices carry their two rows (texts 1 and 2), as the game's do.
  WriteCardList(0x2da900, {{6, 0}});               // wait
  WriteCardList(0x2da920, {{0, 0}, {1, 0}, {4, 0}});  // the card test, then the read
  WriteCardList(0x2da970, {{2, 0}});               // room for a save?
  WriteCardList(0x2da980, {{16, 1}, {17, 2}, {12, 0}});
  WriteCardList(0x2da9d0, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daa20, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daa80, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daab0, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2daae0, {{14, 0}, {15, 0}, {16, 1}, {17, 2}, {11, 0}});  // slot message and its question
  WriteCardList(0x2dab10, {{16, 1}, {17, 2}, {13, 0}});
  // The final question's rows run on into the next list's choice.
  WriteCardList(0x2dab50, {{11, 0}});
  for (auto [at, arg] : {std::pair<GuestAddr, std::int32_t>{0x2dab40, 1}, {0x2dab48, 2}}) {
    Guest_WriteI32(at, at == 0x2dab40 ? 16 : 17);
    Guest_WriteI32(at + 4, arg);
  }
  WriteCardList(0x2dab90, {{0, 0}, {3, 0}});       // write the whole save
  WriteCardList(0x2dabc0, {{0, 0}, {3, 0}});
  WriteCardList(0x2dac80, {{16, 1}, {17, 2}, {11, 0}});
  WriteCardList(0x2dacb0, {{6, 0}});
  WriteCardList(0x2dacd0, {{14, 0}, {15, 0}, {9, 0}});  // error message
  WriteCardList(0x2dacf0, {{14, 0}, {15, 0}, {8, 0}});  // notice
  WriteCardList(0x2dad10, {{0, 0}, {5, 0}});       // rewrite one slot
}

void WriteLoadScreenLists() {
  WriteCardScreenLists();
  WriteCardList(0x2da860, {{20, 0}});  // go on without the card?
  WriteCardList(0x2da880, {{20, 0}});  // create a save?
  WriteCardList(0x2da8b0, {{20, 0}});  // prepare the card?
  WriteCardList(0x2da8d0, {{20, 0}});  // yes or no
  WriteCardList(0x2da8e0, {{20, 0}});  // the slot list
  WriteCardList(0x2da8f0, {{20, 0}});  // the menu
  WriteCardList(0x2da900, {{8, 0}});   // a notice waits
  WriteCardList(0x2da950, {{0, 0}, {4, 0}});
  WriteCardList(0x2dac20, {{0, 0}, {3, 0}});
  WriteCardList(0x2dac50, {{0, 0}, {3, 0}});
  WriteCardList(0x2dad30, {{0, 0}, {5, 0}});
  WriteCardList(0x2dad50, {{0, 0}, {5, 0}});
  for (std::int32_t i = 0; i < 15; ++i) {
    const GuestAddr e = 0x2da6a0 + 28 * static_cast<GuestAddr>(i);
    Guest_WriteI32(e, 0);
    Guest_WriteI32(e + 4, 0);
    Guest_WriteI32(e + 8, 20 + i);
    Guest_WriteU32(e + 12, 0x80808080);
    Guest_WriteI32(e + 16, 100 + 20 * i);
    Guest_WriteI32(e + 20, 100 + 10 * i);
    Guest_WriteU32(e + 24, i < 3 ? 0x010001 : 0);
  }
  Guest_WriteI32(0x2da6a0 + 28 * 15, -999);
}

std::string CardMessageFile(const std::vector<std::u16string>& texts) {
  std::string out;
  for (const std::u16string& t : texts) {
    for (char16_t c : t) {
      out.push_back(static_cast<char>(c & 0xff));
      out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
  }
  return out;
}

void SetPad0(std::uint16_t held, std::uint16_t pressed, std::uint16_t stick_held, std::uint16_t stick_pressed) {
  const GuestAddr r = Pad_RecordAddr(0);
  Guest_WriteU16(r + pad_record::kHeld, held);
  Guest_WriteU16(r + pad_record::kPressed, pressed);
  Guest_WriteU16(r + pad_record::kStick, stick_held);
  Guest_WriteU16(r + pad_record::kStickPressed, stick_pressed);
}

FakeCardCalls::FakeCardCalls() {
  g_fake = this;
  SaveCalls& c = Save_Calls();
  c.window_desc_init = &DescInit;
  c.window_open = &OpenFocus;
  c.window_open_no_focus = &OpenNoFocus;
  c.window_close = &Close;
  c.window_get_cursor = &Cursor;
  c.window_close_all = &CloseAll;
  c.sound_play_se = &Sound;
  c.sprite_group_init = &GroupInit;
  c.sprite_group_reset = &GroupReset;
  c.sprite_group_load = &GroupLoad;
  c.sprite_group_show = &GroupShow;
  c.sprite_group_hide = &GroupHide;
  c.sprite_group_move_element = &GroupMove;
  c.sprite_group_find_element = &GroupFind;
  c.sprite_group_draw = &GroupDraw;
  c.sprite_group_free = &GroupFree;
}

FakeCardCalls::~FakeCardCalls() {
  Save_ResetCalls();
  g_fake = nullptr;
}

const FakeCardCalls::Window* FakeCardCalls::Find(GuestAddr handle) const {
  for (const Window& w : opened)
    if (w.handle == handle) return &w;
  return nullptr;
}

}  // namespace qmr::test
