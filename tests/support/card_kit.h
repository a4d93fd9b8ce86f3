#pragma once
// What the memory-card screens' tests share: command lists written into
// guest memory, the card texts file, the load screen's layout, port-0 pad
// input, and the windows, sounds and sprite groups the screens use.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"
#include "support/ui_recorder.h"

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

// The load screen's layout (id 9 of the layout table): one flat quad for each
// element id 0..18.
std::string LoadScreenLayout();

// "mcard/message.dat": each text in UTF-16LE followed by a 0 unit.
std::string CardMessageFile(const std::vector<std::u16string>& texts);

// Port 0's pad record for this frame: held and newly pressed buttons and
// stick directions.
void SetPad0(std::uint16_t held, std::uint16_t pressed, std::uint16_t stick_held = 0,
             std::uint16_t stick_pressed = 0);

// The card screens' collaborators: the real window manager (guest word
// 0x2ee680), read back as the screens left it, the player's row in choice
// windows, a recorder of the sound effects played, sprite groups read back,
// and a recorder of the graphics device's packets.
class CardCollaborators {
 public:
  struct Window {
    GuestAddr handle = 0;
    bool focus = true;                 // false for Window_OpenNoFocus
    std::u16string caption;            // empty with no caption
    bool has_caption = false;
    std::vector<std::u16string> rows;
    std::int32_t x = 0, y = 0, cursor = 0, priority = 0;
    std::uint32_t depth = 0;
  };
  CardCollaborators();
  ~CardCollaborators();
  CardCollaborators(const CardCollaborators&) = delete;
  CardCollaborators& operator=(const CardCollaborators&) = delete;

  // The manager's windows, oldest first. The screens never step the
  // manager, so a closed window stays (closing) until all are closed.
  std::vector<Window> Opened() const;
  // Handles of the windows closing.
  std::vector<GuestAddr> Closed() const;
  // The window with `handle`, if the manager holds it.
  std::optional<Window> Find(GuestAddr handle) const;
  // The player puts the cursor on `row`: in every window with rows open now
  // and, through Apply, in those that open later.
  void Choose(std::int32_t row);
  void Apply() const;

  GuestAddr manager = 0;
  std::vector<std::int32_t> sounds;

  // A sprite group's elements shown (their ids), the offset of the first
  // element with `id` ({x, y}; none without one), and the group packets
  // drawn so far (each SpriteGroup_Draw of a ready group is one).
  static std::set<std::int32_t> Shown(GuestAddr group);
  static std::optional<std::pair<std::int32_t, std::int32_t>> Offset(GuestAddr group, std::int32_t id);
  std::size_t Draws() const;

 private:
  std::int32_t chosen_ = -1;
  UiRecorder gs_;
};

}  // namespace qmr::test
