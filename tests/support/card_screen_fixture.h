#pragma once
// A fixture for the card screens' tests: guest memory, an archive holding the
// card texts, icon and the load screen's layout, a card folder in a temporary
// directory (QMR_CARD), the window manager, recorded sounds and graphics
// packets, and a running game state and options record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/card_kit.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/temp_dir.h"

namespace qmr::test {

class CardScreenTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens an archive with these card texts and an icon of `icon_size` bytes
  // (none when 0, nor texts when `texts` is null), and the layout table with
  // the load screen's layout (its sprite sheet too when `load_sheet_`).
  void OpenArchive(const std::vector<std::u16string>* texts, std::uint32_t icon_size);
  // A McScreen-sized block on the guest heap, constructed as a bare base
  // screen, with its driver stepped until it is idle (at most 4 frames).
  GuestAddr NewScreen(std::uint32_t size = 86248);
  // Runs `list` from the idle driver until it ends (at most `frames`
  // frames); the list's result.
  std::int32_t RunList(GuestAddr screen, GuestAddr list, int frames = 200);
  // The card folder's save files.
  std::string SaveFilePath(const char* name = "BAVRKQ-99017") const;
  std::string CardFile(const char* name = "BAVRKQ-99017") const;
  // The game's command lists of the card check and save screens, the
  // game's frame rate, and port 0's Cross pressed, so that every wait and
  // choice answers at once.
  void UseCardScreenLists();
  // Sets `names` message-table texts (number -> text).
  void SetGameText(std::int32_t n, const std::u16string& text);

  TempDir card_;
  ScopedEnv env_;
  std::unique_ptr<GameArchive> archive_;
  std::unique_ptr<CardCollaborators> calls_;
  GuestAddr state_ = 0, options_ = 0;
  std::vector<GuestAddr> screens_;
  std::vector<std::u16string> texts_;
  std::string icon_;
  bool load_sheet_ = false;
};

}  // namespace qmr::test
