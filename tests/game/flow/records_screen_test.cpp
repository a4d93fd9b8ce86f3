// The records screen: loading its pack, rank names and code texts (bounded
// by their data), page turns, the lists' cursors and the summary's figures.
#include "game/flow/records_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "game/chara/item_db.h"
#include "flow_fakes.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/archive_writer.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"

namespace {

using namespace records_screen;
namespace rl = record_list;
namespace tl = text_list;
using flow_fake::S;

// Packs the words' bytes as they lie in host memory, four bytes per word, for building asset
// files.
std::string Words(const std::vector<std::uint32_t>& words) {
  std::string s(4 * words.size(), '\0');
  std::memcpy(s.data(), words.data(), s.size());
  return s;
}
// Copies the code units' raw bytes, two per unit, and adds no terminator, so callers embed any
// zeros they need.
std::string Utf16(const std::u16string& text) {
  std::string s(2 * text.size(), '\0');
  std::memcpy(s.data(), text.data(), s.size());
  return s;
}

// A pack: sets A, B, C and a layout of 39 values 1000 + k.
std::string Pack(std::uint32_t bad_offset = 0) {
  // The 39 layout words run from 1000 to 1038, so a test can check that the last value landed
  // (index 38 reads 1038).
  std::vector<std::uint32_t> layout;
  for (std::uint32_t k = 0; k < 39; ++k) layout.push_back(1000 + k);
  const std::string sets = "AAAABBBBCCCC";
  // Twelve header words make 48 bytes, and from word 4 on they pair offset with size. Set A is at
  // 48, B at 52 and C at 56, four bytes each, then the layout at 60 with 156 bytes (39 x 4), so
  // the pack ends at 216.
  std::vector<std::uint32_t> header = {0, 0, 0, 0, 48, 4, 52, 4, 56, 4, 60, 156};
  // A bad offset replaces only set A's offset and the layout's offset, leaving B and C readable.
  if (bad_offset != 0) header[4] = header[10] = bad_offset;
  return Words(header) + sets + Words(layout);
}

class RecordsScreenTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    flow_fake::InstallForScreens();
    // Each set the screen loads lands in the log as "set " plus its bytes, which is how the tests
    // count AAAA, BBBB and CCCC.
    flow_fake::Sprites().load_bytes = [](GuestAddr, const void* data, std::uint32_t size) {
      S().log.push_back("set " + std::string(static_cast<const char*>(data), size));
      return true;
    };
    flow_fake::InstallItemDb(13);  // twelve swords in the list
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    MessageTable_Get()->messages.clear();
    // Font code entries 0 to 9 hold the digits and entries 10 to 13 (byte offset 20) the four
    // punctuation marks, so figures such as the summary's rating can be drawn as text.
    for (GuestAddr d = 0; d < 10; ++d) Guest_WriteU16(kGuestFontCodeTable + 2 * d, static_cast<std::uint16_t>(u'0' + d));
    const char punctuation[4] = {' ', '.', '/', ':'};
    for (GuestAddr k = 0; k < 4; ++k) {
      Guest_WriteU8(kGuestFontPunctuation + k, static_cast<std::uint8_t>(punctuation[k]));
      Guest_WriteU16(kGuestFontCodeTable + 20 + 2 * k, static_cast<std::uint16_t>(punctuation[k]));
    }
    screen_ = Guest_Addr(Guest_Alloc(kSize));
  }
  void TearDown() override {
    // TearDown deletes with 1, while the tests call RecordsScreen_Delete with 0 when they
    // construct the screen again in the same memory.
    RecordsScreen_Delete(screen_, 1);
    MessageTable_Get()->messages.clear();
    Guest_Free(Guest_Ptr(state_));
    ItemDb_Release();
    flow_fake::Remove();  // the fakes go with the case
    GuestMemoryTest::TearDown();
  }

  // An absent rank or text file is named to an asset the archive lacks, so requesting it fails.
  void Archive(const std::string& pack, const std::string* ranks, const std::string* texts) {
    qmr::test::ArchiveWriter w;
    w.Add("Common/pack.bin", pack);
    if (ranks != nullptr) w.Add("Common/ranks.bin", *ranks);
    if (texts != nullptr) w.Add("Common/codes.bin", *texts);
    archive_ = std::make_unique<qmr::test::GameArchive>();
    ASSERT_TRUE(archive_->Open(w));
    archive_->NameAsset(kPackAsset, "Common/pack.bin");
    archive_->NameAsset(kRankAsset, ranks != nullptr ? "Common/ranks.bin" : "Common/none.bin");
    archive_->NameAsset(kTextAsset, texts != nullptr ? "Common/codes.bin" : "Common/none.bin");
  }
  // Constructs, starts and updates until ready (at most a few frames).
  void Ready() {
    RecordsScreen_Ctor(screen_);
    ASSERT_EQ(RecordsScreen_Start(screen_), 1);
    // Each update before the ready step must answer 0, and step 5, the ready step, must come
    // within eight updates.
    for (int i = 0; i < 8 && Guest_ReadI32(screen_ + kStep) != 5; ++i) ASSERT_EQ(RecordsScreen_Update(screen_), 0);
    ASSERT_EQ(Guest_ReadI32(screen_ + kStep), 5);
  }
  std::int32_t Press(std::uint16_t buttons) {
    // Buttons are held and pressed for one update, then one release frame follows so the next
    // press counts as new; the answer is the first update's.
    S().held = S().pressed = buttons;
    const std::int32_t r = RecordsScreen_Update(screen_);
    S().held = S().pressed = 0;
    RecordsScreen_Update(screen_);
    return r;
  }
  std::int32_t Page() const { return Guest_ReadI32(screen_ + kPage); }
  void FinishTurn() {
    // Thirteen updates are enough for a page turn to finish, as the tests check after calling
    // this.
    for (int i = 0; i < 13; ++i) RecordsScreen_Update(screen_);
  }

  std::unique_ptr<qmr::test::GameArchive> archive_;
  qmr::test::RecordingFont font_;
  GuestAddr state_ = 0, screen_ = 0;
};

TEST(RecordsSwordOrder, MapsListPositionsToTemplates) {
  const std::pair<int, int> cases[] = {{0, 1},   {17, 18}, {18, 69}, {19, 70}, {20, 19},
                                       {42, 66}, {43, 41}, {67, 65}, {68, 67}};
  // The order is not monotonic: positions 18 and 19 take templates 69 and 70, and position 20
  // resumes at 19.
  for (const auto& [p, t] : cases) EXPECT_EQ(RecordsScreen_SwordOrder(p), t) << p;
}

TEST_F(RecordsScreenTest, LoadsThePackTheNamesAndTheTexts) {
  // The count word says 3, but records are 50 bytes. "Squire" (12 bytes) plus 38 zeros fills the
  // first, the 50 'x' bytes fill the second, and no bytes remain for a third.
  std::string ranks = Words({3}) + Utf16(u"Squire") + std::string(38, '\0') + std::string(50, 'x');  // 2 of 3 fit
  // A byte-order mark, then Fire, Ice, an empty text and Unread make 1 + 4 + 1 + 3 + 2 + 6 = 17
  // code units; the list counts two texts, so Unread after the empty one is not counted.
  const std::string texts = Utf16(std::u16string(u"\xFEFF" u"Fire\0Ice\0\0Unread", 17));
  Archive(Pack(), &ranks, &texts);
  RecordsScreen_Ctor(screen_);
  S().pressed = 0x10;  // triangle does nothing before the screen is ready
  ASSERT_EQ(RecordsScreen_Start(screen_), 1);
  EXPECT_EQ(Guest_ReadI32(screen_ + kSwordList + rl::kCount), 12);
  EXPECT_EQ(RecordsScreen_Update(screen_), 0);
  S().pressed = 0;
  for (int i = 0; i < 4; ++i) RecordsScreen_Update(screen_);
  ASSERT_EQ(Guest_ReadI32(screen_ + kStep), 5);
  EXPECT_EQ(flow_fake::Count("set AAAA") + flow_fake::Count("set BBBB") + flow_fake::Count("set CCCC"), 3);
  // The last of the 39 layout values, 1000 + 38.
  EXPECT_EQ(Guest_ReadI32(screen_ + kValues + 4 * 38), 1038);
  EXPECT_EQ(Guest_ReadU32(screen_ + kFrameSet), Guest_ReadU32(screen_ + kSetC));
  EXPECT_EQ(Guest_ReadI32(screen_ + kRankCount), 2);
  const GuestAddr names = Guest_ReadU32(screen_ + kRankNames);
  EXPECT_EQ(qmr::test::GuestText(names), u"Squire");
  // The second record's 50 'x' bytes would be 25 code units, so 24 are kept and the last unit
  // becomes the terminator.
  EXPECT_EQ(qmr::test::GuestText(names + 50).size(), 24u);  // cut to its record and terminated
  const GuestAddr list = Guest_ReadU32(screen_ + kTextList);
  ASSERT_EQ(Guest_ReadI32(list + tl::kCount), 2);
  EXPECT_EQ(qmr::test::GuestText(Guest_ReadU32(Guest_ReadU32(list + tl::kTexts) + 4)), u"Ice");
  EXPECT_EQ(RecordsScreen_Update(screen_), 0);
  S().pressed = 0x10;
  // Once the screen is ready, Triangle answers 1 and the screen leaves.
  EXPECT_EQ(RecordsScreen_Update(screen_), 1);
}

TEST_F(RecordsScreenTest, BrokenOrMissingPartsStillReachTheReadyStep) {
  // Offsets past the pack's end: those sets and the layout are missing; no
  // rank names; no code texts.
  Archive(Pack(0xFFFFFFF0u), nullptr, nullptr);
  RecordsScreen_Ctor(screen_);
  ASSERT_EQ(RecordsScreen_Start(screen_), 1);
  EXPECT_EQ(RecordsScreen_Update(screen_), 1);  // the rank names cannot be requested
  // A huge count with only 10 bytes after it: no 50-byte record fits, so the rank count stays 0.
  std::string ranks = Words({0x7FFFFFFF}) + std::string(10, 'y');
  Archive(Pack(0xFFFFFFF0u), &ranks, nullptr);
  // The first run is deleted with 0 before Ready constructs the screen again in the same memory.
  RecordsScreen_Delete(screen_, 0);
  Ready();
  EXPECT_EQ(Guest_ReadU32(screen_ + kSetA), 0u);
  EXPECT_NE(Guest_ReadU32(screen_ + kSetB), 0u);
  EXPECT_EQ(Guest_ReadI32(screen_ + kValues), 0);
  EXPECT_EQ(Guest_ReadI32(screen_ + kRankCount), 0);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(screen_ + kTextList) + tl::kCount), 0);
  // Every page draws with what there is.
  for (int p = 0; p < 4; ++p) {
    RecordsScreen_Draw(screen_);
    // 0x2000 advances the page, so four turns come back to page 0.
    Press(0x2000);
    FinishTurn();
  }
  EXPECT_EQ(Page(), 0);
}

TEST_F(RecordsScreenTest, PagesTurnBothWaysAroundTheFour) {
  std::string ranks = Words({0});
  Archive(Pack(), &ranks, nullptr);
  Ready();
  // 0x8000 turns back, so from page 0 the target wraps to 3.
  Press(0x8000);
  EXPECT_EQ(Guest_ReadI32(screen_ + kTurn), 2);
  EXPECT_EQ(Guest_ReadI32(screen_ + kTarget), 3);
  FinishTurn();
  EXPECT_EQ(Page(), 3);
  EXPECT_EQ(Guest_ReadI32(screen_ + kTurn), 0);
  Press(0x2000);
  FinishTurn();
  EXPECT_EQ(Page(), 0);
}

TEST_F(RecordsScreenTest, TheListStopsAtItsEndAndTheTurnMovesTheDominatingList) {
  std::string ranks = Words({0});
  Archive(Pack(), &ranks, nullptr);
  Ready();
  Press(0x2000);
  FinishTurn();
  Press(0x2000);
  FinishTurn();
  ASSERT_EQ(Page(), 2);
  const GuestAddr swords = screen_ + kSwordList, codes = screen_ + kCodeList;
  // Twelve swords fill ten rows: eleven downs put the cursor on row 9 with the list starting at
  // item 2, which is the last sword.
  for (int i = 0; i < 11; ++i) Press(0x4000);
  EXPECT_EQ(Guest_ReadI32(swords + rl::kRow), 9);
  EXPECT_EQ(Guest_ReadI32(swords + rl::kFirst), 2);
  S().log.clear();
  // A further down at the end moves neither the row nor the first item and plays no sound_play_se
  // 2.
  Press(0x4000);
  EXPECT_EQ(Guest_ReadI32(swords + rl::kRow), 9);
  EXPECT_EQ(Guest_ReadI32(swords + rl::kFirst), 2);
  EXPECT_EQ(flow_fake::Count("sound_play_se 2 0 0x3fff"), 0);
  // The highlight follows the cursor row at 720 / fps a frame.
  for (int i = 0; i < 4; ++i) RecordsScreen_Update(screen_);
  // The highlight levels are 16-bit, one per row, so offset 18 is row 9 and offset 16 is row 8.
  EXPECT_EQ(Guest_ReadI16(swords + rl::kLevels + 18), 128);
  EXPECT_EQ(Guest_ReadI16(swords + rl::kLevels + 16), 0);

  // A turn to page 3: for its first half the sword list still takes the pad.
  S().pressed = 0x2000;
  RecordsScreen_Update(screen_);
  S().pressed = 0;
  Press(0x1000);  // counters 1 and 2
  EXPECT_EQ(Guest_ReadI32(swords + rl::kRow), 8);
  for (int i = 0; i < 4; ++i) RecordsScreen_Update(screen_);
  Press(0x4000);  // counters 7 and 8
  EXPECT_EQ(Guest_ReadI32(codes + rl::kRow), 1);
  EXPECT_EQ(Guest_ReadI32(swords + rl::kRow), 8);
}

TEST_F(RecordsScreenTest, TheSummaryShowsTheBestRatingRounded) {
  std::string ranks = Words({0});
  Archive(Pack(), &ranks, nullptr);
  MessageTable_Get()->messages[13] = qmr::test::PutGuestText(0x300000, u"pts");
  Ready();
  Guest_WriteF32(state_ + 24, 87.46f);
  Guest_WriteI32(state_ + 8, 42);
  RecordsScreen_Draw(screen_);
  std::vector<std::u16string> texts;
  for (const auto& c : font_.calls)
    if (c.op == "DrawText") texts.push_back(c.text);
  ASSERT_GE(texts.size(), 2u);
  // 87.46 is shown rounded to one decimal place, 87.5, followed by message 13's text.
  EXPECT_EQ(texts[0], u" 87.5pts");
  EXPECT_EQ(texts[1], u"42");
}

}  // namespace
