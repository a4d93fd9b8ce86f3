/*
 * Sets up and tears down the card-screen tests. SetUp maps guest memory, points the game-state and
 * options guest words at fresh blocks, creates the collaborators and opens an archive of card
 * files. Tests build screens with NewScreen, which records them so TearDown can delete them, and
 * drive command lists through RunList.
 */
#include "support/card_screen_fixture.h"

#include "files/message_table.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/ui/sprite_group.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/archive_writer.h"
#include "support/texture_builders.h"
#include "support/ui_builders.h"

namespace qmr::test {

void CardScreenTest::SetUp() {
  GuestMemoryTest::SetUp();
  // The card folder is the fixture's temporary directory. The environment change lasts until the
  // fixture is destroyed.
  env_.Set("QMR_CARD", card_.str()).Unset("QMR_NEW_GAME");
  calls_ = std::make_unique<CardCollaborators>();
  state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
  options_ = Guest_Addr(Guest_Alloc(256));
  Guest_WriteU32(kGuestGameStateWord, state_);
  Guest_WriteU32(kGuestOptionsWord, options_);
  // The first nine option words become 10 for indices 0–1, 0 for indices 2, 5 and 6, and 1 for the
  // rest.
  for (std::uint32_t i = 0; i < 9; ++i) Guest_WriteI32(options_ + 4 * i, i < 2 ? 10 : (i == 2 || i == 5 || i == 6 ? 0 : 1));
  texts_ = NumberedCardTexts();
  OpenArchive(&texts_, 1500);
}

void CardScreenTest::TearDown() {
  // Screens are deleted while the window manager and sound recorder owned by calls_ still exist.
  for (GuestAddr s : screens_) McScreen_Dtor(s, 1);
  calls_.reset();
  GuestMemoryTest::TearDown();
}

void CardScreenTest::OpenArchive(const std::vector<std::u16string>* texts, std::uint32_t icon_size) {
  ArchiveWriter w;
  icon_ = AddCardFiles(w, texts, icon_size);
  w.Add("Us/other.bin", "x");
  // The layout table: the load screen's layout is id 9 (without its sprite
  // sheet the group is ready once its layout is read).
  w.Add("Us/ui/table.bin", LoadScreenLayoutTable());
  w.Add("Us/ui/load.lay", LoadScreenLayout());
  if (load_sheet_) {
    const std::vector<std::uint8_t> sheet = BuildBpm({{0, 0, 16, 16, 0, 0}}, PatternTextureBlock(1));
    w.Add("Us/ui/load.bpm", std::string(sheet.begin(), sheet.end()));
  }
  archive_ = std::make_unique<GameArchive>();
  // Because the function returns void, a failed ASSERT returns from it early, leaving the asset
  // name unset.
  ASSERT_TRUE(archive_->Open(w));
  archive_->NameAsset(kLayoutTableAsset, "ui/table.bin");
}

GuestAddr CardScreenTest::NewScreen(std::uint32_t size) {
  const GuestAddr screen = Guest_Addr(Guest_Alloc(size));
  EXPECT_NE(screen, 0u);
  McScreen_Init(screen);
  screens_.push_back(screen);
  for (int i = 0; i < 4 && Guest_ReadI32(screen + mc::kDriver) != mc::kDriverIdle; ++i) McScreen_Step(screen);
  return screen;
}

std::int32_t CardScreenTest::RunList(GuestAddr screen, GuestAddr list, int frames) {
  // When the list cannot start, the screen's current result is returned without any stepping.
  if (!McScreen_BeginList(screen, list)) return Guest_ReadI32(screen + mc::kListResult);
  for (int i = 0; i < frames && Guest_ReadI32(screen + mc::kDriver) == mc::kDriverRunning; ++i) {
    // Apply runs before each step, so a choice window opened on the previous frame gets the chosen
    // cursor before the screen reads it.
    calls_->Apply();
    McScreen_Step(screen);
  }
  EXPECT_EQ(Guest_ReadI32(screen + mc::kDriver), mc::kDriverIdle) << "the list did not end";
  return Guest_ReadI32(screen + mc::kListResult);
}

std::string CardScreenTest::SaveFilePath(const char* name) const {
  return (card_ / "BAVRKQ-99017" / name).string();
}

std::string CardScreenTest::CardFile(const char* name) const { return ReadFile(SaveFilePath(name)); }

void CardScreenTest::UseCardScreenLists() {
  WriteCardScreenLists();
  Guest_WriteI32(kGuestFrameRate, 30);
  SetPad0(0, kMcConfirm);
}

void CardScreenTest::SetGameText(std::int32_t n, const std::u16string& text) {
  // The text gets 2 bytes per unit plus 2 for the zero terminator, and the message table entry
  // then points at the block.
  const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * text.size() + 2)));
  for (std::size_t i = 0; i < text.size(); ++i) Guest_WriteU16(block + 2 * static_cast<GuestAddr>(i), text[i]);
  Guest_WriteU16(block + 2 * static_cast<GuestAddr>(text.size()), 0);
  MessageTable_Get()->messages[n] = block;
}

}  // namespace qmr::test
