#pragma once
// What the memory-card screens' tests share: command lists written into
// guest memory, the card texts file, port-0 pad input, and recording fakes of
// the windows and sounds the screens call (installed in Save_Calls for the
// fake's lifetime).
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

// Writes McCommand records {mode, argument} at `at` followed by the end mark
// (mode 22); returns `at`.
GuestAddr WriteCardList(GuestAddr at, std::initializer_list<std::pair<std::int32_t, std::int32_t>> commands);

// The game's command lists that the card check and save screens start, at
// their guest addresses: short lists that end as the screens expect (card
// test, writes, choices, and messages that wait for a button).
void WriteCardScreenLists();

// The lists the load screen starts, and its row table (15 rows; row i's text
// is card text 20 + i, rows 0..2 plain).
void WriteLoadScreenLists();

// "mcard/message.dat": each text in UTF-16LE followed by a 0 unit.
std::string CardMessageFile(const std::vector<std::u16string>& texts);

// Port 0's pad record for this frame: held and newly pressed buttons and
// stick directions.
void SetPad0(std::uint16_t held, std::uint16_t pressed, std::uint16_t stick_held = 0,
             std::uint16_t stick_pressed = 0);

class FakeCardCalls {
 public:
  struct Window {
    GuestAddr handle = 0;
    bool focus = true;                 // false for Window_OpenNoFocus
    std::u16string caption;            // empty with no caption
    bool has_caption = false;
    std::vector<std::u16string> rows;
    std::int32_t x = 0, y = 0, initial_row = 0, priority = 0;
    std::uint32_t depth = 0;
  };
  FakeCardCalls();
  ~FakeCardCalls();
  FakeCardCalls(const FakeCardCalls&) = delete;
  FakeCardCalls& operator=(const FakeCardCalls&) = delete;

  std::vector<Window> opened;
  std::vector<GuestAddr> closed;
  std::int32_t close_alls = 0;
  std::int32_t cursor = 0;  // what Window_GetCursor answers for an open window
  std::vector<std::int32_t> sounds;

  // Sprite groups: elements shown (by id), moves of an element {id, x, y},
  // draws; a group loads on the `load_after`-th poll (never when negative).
  std::set<std::int32_t> shown;
  struct Move {
    std::int32_t id, x, y;
  };
  std::vector<Move> moves;
  std::int32_t group_draws = 0, load_polls = 0, load_after = 1, groups_freed = 0;
  // What FindElement answers: a 112-byte element in guest memory.
  static constexpr GuestAddr kElement = 0x3ff000;

  // The window that was opened with `handle`; null when none.
  const Window* Find(GuestAddr handle) const;
};

}  // namespace qmr::test
