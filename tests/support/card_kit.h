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
#include "support/archive_writer.h"
#include "support/env.h"
#include "support/temp_dir.h"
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
// A layout table whose id 9 is the load screen's ("ui/load.lay" and
// "ui/load.bpm"); ids 0..8 name "ui/none.lay" and "ui/none.bpm".
std::string LoadScreenLayoutTable();

// Writes `image` (a whole save) to the card in the card folder as the game
// writes one, with the save folder's icon files, through a base card screen
// made for it and deleted again (the archive must hold the card texts and
// icon). The write list's result (0 written), -1 when the screen never came
// idle or the list never ended.
std::int32_t PutCardSave(const std::uint8_t* image);

// "mcard/message.dat": each text in UTF-16LE followed by a 0 unit.
std::string CardMessageFile(const std::vector<std::u16string>& texts);
// "mcard/icon1.ico" of `size` bytes, a pattern (AddCardFiles' icon).
std::string CardIconFile(std::uint32_t size);

// Card texts "T0" .. "T89" (text n reads "T<n>").
std::vector<std::u16string> NumberedCardTexts();

// Adds the card texts file (none when `texts` is null) and an icon of
// `icon_size` bytes (none when 0) to an archive; returns the icon's bytes.
std::string AddCardFiles(ArchiveWriter& w, const std::vector<std::u16string>* texts, std::uint32_t icon_size);

// The card side of a scene that opens a card screen, for tests that compose
// it with their own fixture: an empty card folder in a temporary directory
// (QMR_CARD), the game's card command lists, a window manager and an options
// record for a save to hold. Guest memory must be mapped. The card library's
// flags and the two guest words are put back when it goes.
class CardSide {
 public:
  CardSide();
  ~CardSide();
  CardSide(const CardSide&) = delete;
  CardSide& operator=(const CardSide&) = delete;

  // Adds the card texts (NumberedCardTexts) and an icon to a scene's archive.
  static void AddFiles(ArchiveWriter& w);
  // The card's save file as it stands (empty while none was written).
  std::string SaveFile() const;
  // Windows the screens closed go at once, as the main loop's reset lets
  // them go (those of the manager the game uses now, and its own).
  void LetWindowsGo() const;
  // Runs a save screen until it has described the running game, then
  // deletes it: the text buffers the save screen keeps for the program's life
  // are made (a case comparing the guest heap does this before its snapshot).
  // The archive must hold the card files.
  void KeepSaveScreenBuffers() const;
  // The windows' step the main loop makes at each frame's start, on the
  // manager the game uses now (the cursor of the window on top follows the
  // pad).
  void StepWindows() const;

  // What a player who answers every card question of `screen` with `row` (0
  // the first) and every message and wait with Cross holds and presses on
  // port 0 this frame: nothing while the question's window opens, Up or Down
  // until its cursor is on the row, then Cross.
  struct Buttons {
    std::uint16_t held = 0, pressed = 0;
  };
  static Buttons Answer(GuestAddr screen, std::int32_t row);

  GuestAddr manager = 0, options = 0;

 private:
  TempDir card_;
  ScopedEnv env_;
  std::uint32_t flags_ = 0;
  GuestAddr kept_manager_ = 0, kept_options_ = 0;  // the words as they were
};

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
