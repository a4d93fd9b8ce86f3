// The options screen host: loading with and without its layout file, the
// hint position, the pages the menu's answers open, the screen-position
// adjustment and the test picture.
#include "game/flow/options_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/message_table.h"
#include "flow_fakes.h"
#include "game/flow/display.h"
#include "guest/heap.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/options_menu.h"
#include "game/ui/sprite_group.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "support/archive_writer.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/menu_kit.h"
#include "support/recording_font.h"
#include "support/ui_builders.h"
#include "tools/enhancements.h"

namespace {

using namespace options_screen;
using flow_fake::S;

namespace mi = menu_item;
namespace mv = menu_value;
namespace om = options_menu;
namespace op = options_panel;

class OptionsScreenTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    flow_fake::InstallForScreens();
    flow_fake::Gs().begin_packet = [](GuestAddr) { S().log.push_back("begin_packet"); };
    flow_fake::Gs().end_packet = [](GuestAddr) { S().log.push_back("end_packet"); };
    flow_fake::Gs().draw_prim_list = [](GuestAddr, GuestAddr packet, std::int32_t count) {
      std::string line = "prims " + std::to_string(Guest_ReadU32(packet)) + " " + std::to_string(count);
      for (std::int32_t i = 0; i < count && i < 4; ++i) {
        const GuestAddr v = packet + 8 + 16 * static_cast<GuestAddr>(i);
        line += " " + std::to_string(Guest_ReadU16(v + 8)) + "," + std::to_string(Guest_ReadU16(v + 10));
      }
      S().log.push_back(line);
    };
    qmr::test::WriteMenuVtables();
    // The texts the font draws go to the log as well.
    font_.on_call = [](const qmr::test::RecordingFont::Call& call) {
      if (call.op == "DrawText") S().log.push_back("text " + std::string(call.text.begin(), call.text.end()));
    };
    page_ = Enhancements_Page();

    options_ = Guest_Addr(Guest_Alloc(256));
    Guest_WriteU32(kGuestOptionsWord, options_);
    display_ = Guest_Addr(Guest_Alloc(128));
    Guest_WriteU32(kGuestDisplayWord, display_);
    Display_SetOffset(700, 50);
    MessageTable_Get()->messages.clear();
    screen_ = Guest_Addr(Guest_Alloc(kSize));
  }
  void TearDown() override {
    OptionsScreen_Delete(screen_, 1);
    MessageTable_Get()->messages.clear();
    Guest_Free(Guest_Ptr(display_));
    Guest_Free(Guest_Ptr(options_));
    Enhancements_Page() = page_;
    flow_fake::Remove();  // the fakes go with the case
    GuestMemoryTest::TearDown();
  }

  // Opens the archive with asset 87 holding `layout` (none: no such asset)
  // and the frame's sprite layout (layout 7 of the name table): one quad.
  void Archive(const std::string* layout) {
    std::vector<std::pair<std::string, std::string>> table(kGroupLayout + 1, {"ui/none.lay", "ui/none.bpm"});
    table[kGroupLayout] = {"ui/option.lay", "ui/option.bpm"};
    const std::vector<std::uint8_t> frame = qmr::test::BuildLayout({kFrame}, {});
    const std::vector<std::uint8_t> names = qmr::test::BuildLayoutTable(table);
    qmr::test::ArchiveWriter w;
    w.Add("Common/other.bin", "x")
        .Add("Us/ui/table.bin", std::string(names.begin(), names.end()))
        .Add("Us/ui/option.lay", std::string(frame.begin(), frame.end()))
        .Add(std::string("Us/") + om::kDebugFile, std::string(16, '\0'));  // the menu's tuning words, all 0
    if (layout != nullptr) w.Add("Common/option.bin", *layout);
    archive_ = std::make_unique<qmr::test::GameArchive>();
    ASSERT_TRUE(archive_->Open(w));
    archive_->NameAsset(kLayoutTableAsset, "ui/table.bin");
    archive_->NameAsset(kLayoutAsset, layout != nullptr ? "Common/option.bin" : "Common/none.bin");
  }
  // Updates until the screen runs (its sprite group read from the archive);
  // each update answers 1 on the way.
  void UpdateUntilRunning() {
    for (int i = 0; i < 10 && Guest_ReadI32(screen_ + kState) != 4; ++i) ASSERT_EQ(OptionsScreen_Update(screen_), 1);
    ASSERT_EQ(Guest_ReadI32(screen_ + kState), 4);
  }
  void Running(const std::string* layout = nullptr) {
    std::string bytes(8, '\0');
    Archive(layout != nullptr ? layout : &bytes);
    OptionsScreen_Ctor(screen_);
    ASSERT_EQ(OptionsScreen_Load(screen_), 1);
    UpdateUntilRunning();
    OptionsScreen_Start(screen_);
  }
  // The lines the sprite group logs drawing the frame: its packet in the
  // normal blend, the quad.
  static std::string FrameDraw() {
    std::string line = "begin_packet\nblend 0x8000000044\nprims 76 4";
    for (const auto& v : kFrame.vertices) {
      line += " " + std::to_string(hal::gs::Gs_ScreenXDefault(16 * v.x) & 0xFFFF) + "," +
              std::to_string(hal::gs::Gs_ScreenYDefault(-16 * v.y) & 0xFFFF);
    }
    return line + "\nend_packet\n";
  }
  static inline const qmr::test::LayoutElement kFrame = qmr::test::LayoutRect(2, 1, 0, -300, 200, 300, -200);
  GuestAddr Menu() const { return screen_ + kMenu; }
  GuestAddr Panel() const { return screen_ + kPanel; }
  GuestAddr Item(std::int32_t index) const { return Guest_ReadU32(Menu() + om::kList + 4 * static_cast<GuestAddr>(index)); }
  // The index of the menu item under the cursor.
  std::int32_t Current() const {
    const GuestAddr item = Guest_ReadU32(Guest_ReadU32(Menu() + om::kPage) + 4 * Guest_ReadU32(Menu() + om::kCursor));
    for (std::int32_t i = 0; i < om::kItems; ++i) {
      if (Item(i) == item) return i;
    }
    return -1;
  }
  // One frame with `buttons` newly pressed and held, then one with nothing,
  // so that the menu's repeat takes the next press as new.
  void Step(std::uint16_t buttons) {
    S().held = buttons;
    Press(buttons);
    S().held = 0;
    OptionsScreen_Update(screen_);
  }
  // Moves the cursor down to item `index` of the page shown.
  void MoveTo(std::int32_t index) {
    for (int i = 0; i < om::kItems && Current() != index; ++i) Step(0x4000);
    ASSERT_EQ(Current(), index);
  }
  // Moves the cursor to item `index` and presses Cross: the screen's answer.
  std::int32_t Choose(std::int32_t index) {
    MoveTo(index);
    return Press(0x40);
  }
  std::int32_t Press(std::uint16_t buttons) {
    S().pressed = buttons;
    const std::int32_t r = OptionsScreen_Update(screen_);
    S().pressed = 0;
    return r;
  }
  GuestAddr Record() const { return Guest_ReadU32(screen_ + kPosition); }

  std::unique_ptr<qmr::test::GameArchive> archive_;
  qmr::test::RecordingFont font_;
  GuestAddr options_ = 0, display_ = 0, screen_ = 0;
  EnhancementsPage page_;
};

TEST_F(OptionsScreenTest, TheHintPositionNeedsEightBytes) {
  const struct {
    std::string bytes;
    std::int32_t x, y;
    std::int32_t first_item_x;  // the next word, the first menu item's x (0: none left)
  } cases[] = {
      {std::string("\x0c\0\0\0\x22\0\0", 7), 0, 0, 12},
      {std::string("\x0c\0\0\0\x22\0\0\0", 8), 12, 34, 0},
      {std::string("\x0c\0\0\0\x22\0\0\0\x05\0\0\0", 12), 12, 34, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Running(&c.bytes);
    EXPECT_EQ(Guest_ReadI32(screen_ + kHint), c.x);
    EXPECT_EQ(Guest_ReadI32(screen_ + kHint + 4), c.y);
    EXPECT_EQ(Guest_ReadI32(Item(0) + mi::kX), c.first_item_x);
    OptionsScreen_Delete(screen_, 0);
    S().log.clear();
  }
}

TEST_F(OptionsScreenTest, WithoutItsLayoutFileTheScreenStillRuns) {
  Archive(nullptr);
  OptionsScreen_Ctor(screen_);
  // The menu is built for the screen and linked to the screen's panel.
  EXPECT_EQ(Guest_ReadU32(Menu() + om::kVtable), om::kMenuVtable);
  EXPECT_EQ(Guest_ReadU32(Menu() + om::kOwner), screen_);
  EXPECT_EQ(Guest_ReadU32(Panel() + op::kLayoutChoice + mv::kVtable), mv::kChoiceVtable);
  EXPECT_EQ(Guest_ReadU32(Item(0) + mi::kValue), Panel() + op::kLayoutChoice);
  ASSERT_EQ(OptionsScreen_Load(screen_), 1);
  EXPECT_EQ(Guest_ReadU32(screen_ + kLayout), 0u);
  UpdateUntilRunning();
  EXPECT_EQ(Guest_ReadI32(screen_ + kHint), 0);
  // The frame's group is read and put in front.
  const GuestAddr group = Guest_ReadU32(screen_ + kGroup);
  ASSERT_EQ(Guest_ReadU8(group + sprite_group::kLoaded), 1);
  const GuestAddr quad = Guest_ReadU32(Guest_ReadU32(group + sprite_group::kLayout) + 4);
  for (GuestAddr v = 0; v < 4; ++v) {
    EXPECT_EQ(Guest_ReadU32(quad + kSpriteElementVertices + kSpriteVertexSize * v + 12), 0xFFFFBEu);
  }
  EXPECT_EQ(flow_fake::Count("sprites_named ui/option.bpm"), 1);
  // Nothing places the items or the panel's widgets.
  for (std::int32_t i = 0; i < om::kItems; ++i) {
    EXPECT_EQ(Guest_ReadI32(Item(i) + mi::kX), 0) << i;
    EXPECT_EQ(Guest_ReadI32(Item(i) + mi::kY), 0) << i;
  }
  EXPECT_EQ(Guest_ReadI32(Panel() + op::kSoundGauge + mv::kX), 0);
  // A sprite set that cannot be requested leaves the screen at once.
  S().sprites_load = false;
  OptionsScreen_Load(screen_);
  EXPECT_EQ(OptionsScreen_Update(screen_), 0);
}

TEST_F(OptionsScreenTest, TheMenusAnswersOpenPagesAndLeave) {
  Guest_WriteI32(options_ + 4, 3);  // the music level
  Running();
  ASSERT_EQ(Guest_ReadI32(Panel() + op::kMusicGauge + mv::kLevel), 3);
  // Restore defaults: the record and the panel.
  EXPECT_EQ(Choose(7), 1);
  EXPECT_EQ(Guest_ReadI32(options_ + 4), 10);
  EXPECT_EQ(Guest_ReadI32(Panel() + op::kMusicGauge + mv::kLevel), 10);
  // The menu itself never answers 5 (restore the sound levels), so the
  // screen is handed that answer directly.
  Guest_WriteI32(Panel() + op::kSoundGauge + mv::kLevel, 2);
  Guest_WriteI32(options_ + 8, 1);
  EXPECT_EQ(OptionsScreen_TakeMenuAnswer(screen_, 5), 1);
  EXPECT_EQ(Guest_ReadI32(Panel() + op::kSoundGauge + mv::kLevel), 10);
  EXPECT_EQ(Guest_ReadI32(options_ + 8), 0);

  S().log.clear();
  EXPECT_EQ(Press(0x8), 1);  // R1
  EXPECT_EQ(Guest_ReadI32(screen_ + kPage), 3);
  EXPECT_EQ(Enhancements_Page().cursor, 0);
  OptionsScreen_Draw(screen_);
  EXPECT_EQ(Press(0), 1);  // the page stays while it says so
  EXPECT_EQ(Guest_ReadI32(screen_ + kPage), 3);
  EXPECT_EQ(Press(0x10), 1);  // Triangle leaves it
  EXPECT_EQ(Guest_ReadI32(screen_ + kPage), 0);
  // The page opens with its sound, is drawn over the frame and the menu's
  // cursor in place of its hint, and is left with its sound, nothing changed.
  const std::string log = flow_fake::Joined();
  ASSERT_EQ(log.find("sound_play_se 5 0 0x3fff\n" + FrameDraw() + "sprite "), 0u) << log;  // the menu's rows
  const std::size_t pointer = log.find("\ndraw_ex 1 "), cursor = log.find("\ndraw_ex 0 "),
                    page = log.find("\ntext Enhancements\n"), left = log.find("\nsound_play_se 7 0 0x3fff\n");
  EXPECT_LT(pointer, cursor) << log;
  EXPECT_LT(cursor, page) << log;
  EXPECT_LT(page, left) << log;
  EXPECT_EQ(log.find("text R1: Enhancements"), std::string::npos) << log;
  EXPECT_FALSE(Enhancements_Page().changed);

  // Leaving stores the panel in the record.
  Guest_WriteI32(Panel() + op::kMusicGauge + mv::kLevel, 4);
  EXPECT_EQ(Choose(8), 0);
  EXPECT_EQ(Guest_ReadI32(options_ + 4), 4);
}

TEST_F(OptionsScreenTest, ThePositionMovesWithinItsBoundsAndIsCommittedByCross) {
  Running();
  const struct {
    std::int32_t start;
    std::uint16_t button;
    std::int32_t dx, dy;
  } cases[] = {{0, 0x2000, 80, 0}, {3, 0x2000, 83, 0}, {-3, 0x8000, -83, 0}, {0, 0x1000, 0, -20}, {0, 0x4000, 0, 20}};
  for (const auto& c : cases) {
    Guest_WriteI32(options_ + 20, c.start);
    Guest_WriteI32(options_ + 24, 0);
    ASSERT_EQ(Choose(5), 1);
    ASSERT_EQ(Guest_ReadI32(screen_ + kPage), 1);
    for (int i = 0; i < 25; ++i) Press(c.button);
    EXPECT_EQ(Guest_ReadI32(Record() + kDx), c.dx) << c.start << " " << c.button;
    EXPECT_EQ(Guest_ReadI32(Record() + kDy), c.dy) << c.start << " " << c.button;
    EXPECT_EQ(Display_GetOffsetX(), 700 - c.start + c.dx);
    EXPECT_EQ(Display_GetOffsetY(), 50 + c.dy);
    // Square puts the picture back at its base until Cross commits.
    Press(0x80);
    EXPECT_EQ(Display_GetOffsetX(), 700 - c.start);
    EXPECT_EQ(Guest_ReadI32(options_ + 20), c.start);
    Press(0x40);
    EXPECT_EQ(Guest_ReadI32(options_ + 20), 0);
    EXPECT_EQ(Record(), 0u);
    EXPECT_EQ(Guest_ReadI32(screen_ + kPage), 0);
    Display_SetOffset(700, 50);
  }
  // Deleting the screen during the adjustment keeps the offsets.
  Choose(5);
  Press(0x2000);
  Press(0x1000);
  OptionsScreen_Delete(screen_, 0);
  EXPECT_EQ(Guest_ReadI32(options_ + 20), 4);
  EXPECT_EQ(Guest_ReadI32(options_ + 24), -1);
}

TEST_F(OptionsScreenTest, TheTestPictureAndThePositionGrid) {
  for (GuestAddr k = 0; k < 8; ++k) Guest_WriteU32(kBarColours + 4 * k, 0x80000000u + k);
  Running();
  Choose(6);
  ASSERT_EQ(Guest_ReadI32(screen_ + kPage), 2);
  S().log.clear();
  OptionsScreen_Draw(screen_);
  std::vector<std::string> prims;
  for (const auto& line : S().log)
    if (line.rfind("prims", 0) == 0) prims.push_back(line);
  ASSERT_EQ(prims.size(), 11u);
  // Screen x of pixel p from the left (the fake's rule): (2048 - 320) x 16 + 16 p.
  auto sx = [](int p) { return std::to_string((2048 - 320) * 16 + 16 * p); };
  auto sy = [](int p) { return std::to_string((2048 - 224) * 16 + 16 * p); };
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(prims[static_cast<std::size_t>(k)], "prims 12 4 " + sx(20 + 75 * k) + "," + sy(0) + " " +
                                                      sx(95 + 75 * k) + "," + sy(0) + " " + sx(20 + 75 * k) + "," +
                                                      sy(360) + " " + sx(95 + 75 * k) + "," + sy(360));
  }
  const GuestAddr gradient = Guest_ReadU32(screen_ + kPicture) + 10 * kQuadSize;
  EXPECT_EQ(Guest_ReadU32(gradient + 8), 0x80000000u);
  EXPECT_EQ(Guest_ReadU32(gradient + 8 + 16), 0x80000007u);
  EXPECT_EQ(Guest_ReadI32(gradient + 8 + 12), 268);
  EXPECT_EQ(Press(0x10), 1);
  EXPECT_EQ(Guest_ReadI32(screen_ + kPage), 0);

  // The grid: y goes through the horizontal conversion as well.
  Guest_WriteI32(kGridTable + 16, 5);
  Guest_WriteI32(kGridTable + 20, 7);
  S().log.clear();
  S().log_gs_calls = true;
  OptionsScreen_DrawPositionGrid(display_, 0);
  ASSERT_EQ(S().log.size(), 2u);
  EXPECT_EQ(S().log[0], "fill 0x80808080");
  EXPECT_EQ(S().log[1].substr(0, 10), "prims 201 ");
  EXPECT_NE(S().log[1].find(" " + std::to_string(2048 * 16 + 80) + "," + std::to_string(2048 * 16 - 112)),
            std::string::npos);
}

TEST_F(OptionsScreenTest, TheHintFollowsTheCursorKind) {
  MessageTable_Get()->messages[20] = qmr::test::PutGuestText(0x300000, u"Lead");
  MessageTable_Get()->messages[17] = qmr::test::PutGuestText(0x300020, u"Choose");
  MessageTable_Get()->messages[132] = qmr::test::PutGuestText(0x300040, u"Test");
  std::string bytes("\x0a\0\0\0\x14\0\0\0", 8);
  Running(&bytes);
  font_.width = 160;
  for (std::int32_t kind : {0, 1, 2}) {
    // The cursor on a value row, on the row opening the second page, on the
    // music test.
    if (kind == 1) MoveTo(4);
    if (kind == 2) {
      Press(0x40);
      MoveTo(10);
    }
    ASSERT_EQ(OptionsMenu_CursorKind(Menu()), kind);
    font_.calls.clear();
    OptionsScreen_Draw(screen_);
    std::vector<std::u16string> texts;
    std::int32_t last_x = 0, enhancements_hints = 0;
    for (const auto& c : font_.calls) {
      if (c.op != "DrawText") continue;
      if (c.text == u"R1: Enhancements") {
        ++enhancements_hints;  // the way to the enhancements page, always there
      } else {
        texts.push_back(c.text);
        last_x = c.x;
      }
    }
    EXPECT_EQ(enhancements_hints, 1);
    if (kind == 0) {
      EXPECT_TRUE(texts.empty());
    } else {
      EXPECT_EQ(texts, (std::vector<std::u16string>{u"Lead", kind == 1 ? u"Choose" : u"Test"}));
      EXPECT_EQ(last_x, (2048 - 320) * 16 + 160 + 160);
    }
  }
  // Nothing before the screen runs.
  Guest_WriteI32(screen_ + kState, 3);
  S().log.clear();
  OptionsScreen_Draw(screen_);
  EXPECT_TRUE(S().log.empty());
}

TEST_F(OptionsScreenTest, AHintAndItemsALayoutPutsFarOffWrapAsTheGamesArithmeticDoes) {
  MessageTable_Get()->messages[20] = qmr::test::PutGuestText(0x300000, u"Lead");
  std::string bytes;
  for (const std::int32_t v : {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN})
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k)));
  Running(&bytes);
  OptionsScreen_Draw(screen_);  // the cursor on the first item, placed far off
  MoveTo(4);
  ASSERT_EQ(OptionsMenu_CursorKind(Menu()), 1);
  font_.calls.clear();
  OptionsScreen_Draw(screen_);
  bool lead = false;
  for (const auto& c : font_.calls) {
    if (c.op != "DrawText" || c.text != u"Lead") continue;
    lead = true;
    // 16 x (2^31 - 1) wraps to -16 pixels' worth, 16 x -2^31 to 0.
    EXPECT_EQ(c.x, (2048 - 320) * 16 - 16);
    EXPECT_EQ(c.y, (2048 - 224) * 16);
  }
  EXPECT_TRUE(lead);
}

}  // namespace
