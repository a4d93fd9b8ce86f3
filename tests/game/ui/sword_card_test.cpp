// The menu resources, the swords data and picture list, and sword cards
// (layout, glow animation, flash, carousel place, drawing).
#include "game/ui/sword_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/ui/menu_resources.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
using Bytes = std::vector<std::uint8_t>;
namespace mr = menu_resources;
namespace cl = card_layout;
namespace cd = card;

// Message texts, clear of the archive's asset names.
constexpr GuestAddr kMessages = 0x3E8000;

// Turns a byte vector into a string, the form that ArchiveWriter::Add takes for file contents.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A sheet of 8 x 8 cells.
Bytes Bpm(int sprites = 8) { return HudSheet(sprites); }

// A card block: face (0, 0)-(100, 140), every sprite entry cell k at (k, 2k)
// with its text at (k, 3k), the glow anchor (7, 9).
std::vector<std::int32_t> Block() {
  // 73 ints, which is 292 bytes; the "block cut short" case below keeps only 291 bytes, one less
  // than this. Indices 65 to 70 stay zero.
  std::vector<std::int32_t> b(73, 0);
  b[2] = 100;
  b[3] = 140;
  // Eleven entries of five ints starting at index 10; for example k = 4 fills b[30..34] with 4, 4,
  // 8, 4, 12, and k = 10 ends at b[64].
  for (std::int32_t k = 0; k < 11; ++k) {
    b[static_cast<std::size_t>(10 + 5 * k)] = k;
    b[static_cast<std::size_t>(11 + 5 * k)] = k;
    b[static_cast<std::size_t>(12 + 5 * k)] = 2 * k;
    b[static_cast<std::size_t>(13 + 5 * k)] = k;
    b[static_cast<std::size_t>(14 + 5 * k)] = 3 * k;
  }
  b[71] = 7;
  b[72] = 9;
  return b;
}

class SwordCardTest : public GuestMemoryTest {
 protected:
  // Every QMR_ variable is unset so no load delay leaks in from the environment, and a change to
  // one resets the sprite load delay. The frame rate of 30 is the base the flash test changes.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    env_.UnsetAll("QMR_").OnChange(hal::gs::Sprites_ResetLoadDelay);
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    Guest_WriteU32(kGuestDisplayWord, 0x1500);
    Guest_WriteU32(kGuestFrameRate, 30);
    SyntheticImage_WriteVtable(cd::kVtableWord, {cd::kDtorAddress});
    MessageTable_Get()->messages.clear();
    GuestAddr text = kMessages;
    // Each message is "m" plus the last digit of its id, so 46 gives "m6" and 49 gives "m9"; 2 and
    // 52 both give "m2". The texts sit 16 bytes apart, which holds two UTF-16 characters and their
    // terminator.
    for (std::int32_t id : {2, 46, 47, 48, 49, 50, 51, 52}) {
      MessageTable_Get()->messages[id] = PutGuestText(text, u"m" + std::u16string(1, char16_t(u'0' + id % 10)));
      text += 16;
    }
  }
  void TearDown() override {
    // Glows are cleared here so that glows left by a failing card test cannot reach the next test.
    Card_ClearAllGlows();
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }

  // The archive with the menu's and the cards' assets; `change` may alter
  // the files before it is written.
  void Archive(const std::function<void(std::map<std::uint32_t, Bytes>&)>& change = {}) {
    // Asset 78 lists two pictures, but only swords/a.bpm is written to the archive, so picture
    // index 1 has no file. Layout table entries 1 and 4 name the frame and status layouts that are
    // added below; the other entries name files that are not added.
    std::map<std::uint32_t, Bytes> assets = {
        {75, Bpm()},
        {76, BuildMenuPack(Bpm(), {'P', 'A', 'R', 'M'})},
        {77, BuildMenuPack(Bpm(), BuildCardParams(Block(), 1, 4, {{0, 2, 2, 128, 1, 1}}))},
        {78, BuildSwordPictureList({"swords/a.bpm", "swords/b.bpm"})},
        {79, Bpm()},
        {44, BuildLayoutTable({{"ui/none.lay", "ui/none.bpm"},
                               {"ui/frame.lay", "ui/titles.bpm"},
                               {"ui/none.lay", "ui/none.bpm"},
                               {"ui/none.lay", "ui/none.bpm"},
                               {"ui/status.lay", "ui/titles.bpm"}})},
    };
    // The change runs before any file is written, so a test can remove an asset or corrupt its
    // bytes.
    if (change) change(assets);
    ArchiveWriter w;
    w.Add("Us/ui/frame.lay", Str(BuildLayout({LayoutRect(2, 25, 0, 0, 0, 10, 10)}, {})))
        .Add("Us/ui/status.lay", Str(BuildLayout({}, {})))
        .Add("Us/ui/titles.bpm", Str(Bpm()))
        .Add("Us/swords/a.bpm", Str(Bpm(1)));
    // Each asset is stored as "Us/asset<id>", and the id is bound to that name only after the
    // archive has opened.
    for (const auto& [id, bytes] : assets) w.Add("Us/asset" + std::to_string(id), Str(bytes));
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
    for (const auto& [id, bytes] : assets) archive_.NameAsset(id, "asset" + std::to_string(id));
  }

  // Polls until complete (at most 50 times); the polls it took.
  int PollResources() {
    CaptureOutput quiet;
    // The return value is the number of the poll that first reported completion, or -1 if none of
    // the 50 polls did.
    for (int n = 1; n <= 50; ++n)
      if (MenuResources_Poll() == 1) return n;
    return -1;
  }

  // The swords data's parameters as a ParamFile over `bytes`.
  void Params(const Bytes& bytes) {
    // One extra byte is allocated so that an empty file still gets a real allocation.
    const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size()) + 1));
    std::memcpy(Guest_Ptr(data), bytes.data(), bytes.size());
    // A ParamFile whose result and size describe the bytes is stored in the swords-params word,
    // where CardLayout_Read takes it up without going through the archive.
    const GuestAddr file = Guest_Addr(Guest_Alloc(kParamFileSize));
    Guest_WriteU32(file + param_file::kResult, data);
    Guest_WriteU32(file + param_file::kResultSize, static_cast<std::uint32_t>(bytes.size()));
    Guest_WriteU32(kGuestSwordsParamsWord, file);
  }

  // The value 3 at +96 is drawn as the text "3", and 5 and 9 at +100 and +102 show up in the drawn
  // text "5m29". The value at +120 chooses the entry in the picture list.
  GuestAddr Record(std::int32_t picture) {
    const GuestAddr r = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    PutGuestText(r, u"Blade");
    Guest_WriteI32(r + 88, 31);
    Guest_WriteI32(r + 96, 3);
    Guest_WriteU16(r + 100, 5);
    Guest_WriteU16(r + 102, 9);
    Guest_WriteI32(r + 116, 1);
    Guest_WriteI32(r + 120, picture);
    return r;
  }

  // The ScopedEnv holds the environment changes made by a test. The font records every text draw
  // so the tests can compare the drawn strings.
  ScopedEnv env_;
  GameArchive archive_;
  RecordingFont font_;
};

TEST_F(SwordCardTest, MenuResourcesLoadEveryPartStepByStep) {
  Archive();
  // Needing more than five polls shows that the parts load across several polls rather than all in
  // one.
  EXPECT_GT(PollResources(), 5);
  const GuestAddr r = Guest_ReadU32(kGuestMenuResourcesWord);
  ASSERT_EQ(r, MenuResources_Get());
  EXPECT_EQ(Guest_ReadI32(r + mr::kState), mr::kComplete);
  for (GuestAddr word : {mr::kTitles, mr::kFrameLayout, mr::kMarks, mr::kSwordsLayout, mr::kItems, mr::kStatusLayout,
                         mr::kPack})
    EXPECT_NE(Guest_ReadU32(r + word), 0u) << word;
  // A size of 4 is the four bytes 'P','A','R','M' that asset 76 carries as its parameters.
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(r + mr::kSwordsLayout) + param_file::kResultSize), 4);
  // Once loading is complete, further polls keep reporting 1.
  EXPECT_EQ(MenuResources_Poll(), 1);
}

TEST_F(SwordCardTest, ResourcesHeldBackByTheLoadDelayFinishWhileTheMenuRuns) {
  // With the delay set and no frame ended, even 10000 polls leave loading in state 1, with the
  // frame layout not yet loaded.
  env_.Set("QMR_LOAD_DELAY", "2");
  Archive();
  {
    CaptureOutput quiet;
    for (int k = 0; k < 10000; ++k) ASSERT_EQ(MenuResources_Poll(), 0);  // start-up sees no frame
  }
  const GuestAddr r = MenuResources_Get();
  EXPECT_EQ(Guest_ReadI32(r + mr::kState), 1);
  EXPECT_EQ(Guest_ReadU32(r + mr::kFrameLayout), 0u);
  SyntheticImage_WriteVtable(menu::kVtableWord, {menu::kDtorAddress});
  SyntheticImage_WriteVtable(0x2EC628, {0x22E190});
  const GuestAddr m = Guest_Addr(Guest_Alloc(menu::kSize));
  {
    CaptureOutput quiet;
    Menu_Init(m);
    Menu_Build(m, 0, 0, 0, 1, 0, 0);
    // Loading only moves on as frames end, so each menu update is followed by an end and a new
    // begin of a frame. The limit of 30 frames keeps a stalled load from hanging the test.
    for (int frame = 0; frame < 30 && Guest_ReadI32(r + mr::kState) != mr::kComplete; ++frame) {
      Menu_Update(m);
      hal::gs::Renderer_EndFrame();
      hal::gs::Renderer_BeginFrame();
    }
    Guest_Destroy(Guest_Ptr(m), menu::kVtable, 1);
  }
  EXPECT_EQ(Guest_ReadI32(r + mr::kState), mr::kComplete);
}

TEST_F(SwordCardTest, PackPartsMustLieInsideTheFile) {
  const GuestAddr data = Guest_Addr(Guest_Alloc(64));
  // The part's offset and length are written at bytes 24 and 28 of the file.
  const struct {
    const char* what;
    std::uint32_t size, offset, length;
    bool ok;
  } cases[] = {
      {"exact fit", 64, 32, 32, true},
      {"one byte past the end", 64, 32, 33, false},
      {"offset and size wrap around", 64, 0xFFFFFFF0u, 0x20, false},
      {"header cut short", 28, 0, 0, false},
      {"empty part at the end", 64, 64, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Guest_WriteU32(data + 24, c.offset);
    Guest_WriteU32(data + 28, c.length);
    GuestAddr at = 0;
    std::uint32_t n = 0;
    EXPECT_EQ(Pack_Part(data, c.size, 24, &at, &n), c.ok);
    // The address is checked only on success, because a refused part leaves it unspecified.
    if (c.ok) {
      EXPECT_EQ(at, data + c.offset);
    }
  }
}

TEST_F(SwordCardTest, APackPartOutsideItsFileIsAbsentAndTheLoadingGoesOn) {
  Archive([](std::map<std::uint32_t, Bytes>& a) {
    std::uint32_t huge = 0x7FFFFFFF;
    std::memcpy(a[76].data() + 20, &huge, 4);  // the sprite part's size
  });
  // Loading still completes, with the marks part absent and the parts after it loaded as usual.
  EXPECT_GT(PollResources(), 0);
  const GuestAddr r = MenuResources_Get();
  EXPECT_EQ(Guest_ReadU32(r + mr::kMarks), 0u);
  EXPECT_NE(Guest_ReadU32(r + mr::kSwordsLayout), 0u);
}

TEST_F(SwordCardTest, AMissingAssetStopsTheLoadingWithTheLaterPartsAbsent) {
  Archive([](std::map<std::uint32_t, Bytes>& a) { a.erase(76); });
  // -1 means loading never completes. The frame layout loads before asset 76 is reached, so it
  // stays present.
  EXPECT_EQ(PollResources(), -1);
  const GuestAddr r = MenuResources_Get();
  EXPECT_EQ(Guest_ReadI32(r + mr::kState), 3);
  EXPECT_NE(Guest_ReadU32(r + mr::kFrameLayout), 0u);
  for (GuestAddr word : {mr::kMarks, mr::kSwordsLayout, mr::kItems, mr::kStatusLayout})
    EXPECT_EQ(Guest_ReadU32(r + word), 0u) << word;
}

TEST_F(SwordCardTest, SwordsDataLoadsItsSpritesAndCardParameters) {
  Archive();
  {
    CaptureOutput quiet;
    // The first poll reports 0 and the data is not ready yet; the second poll finishes it.
    EXPECT_EQ(SwordsData_Poll(), 0);
    EXPECT_FALSE(SwordsData_IsReady());
    EXPECT_EQ(SwordsData_Poll(), 1);
  }
  EXPECT_TRUE(SwordsData_IsReady());
  EXPECT_TRUE(SwordsData_BindSprites());
  const GuestAddr layout = Guest_Addr(Guest_Alloc(cl::kSize));
  CardLayout_Read(layout);
  // 100 is b[2] of Block, and 9 is the glow anchor's y from b[72].
  EXPECT_EQ(Guest_ReadI32(layout + 8), 100);
  EXPECT_EQ(Guest_ReadI32(layout + cl::kGlowAnchor + 4), 9);
  EXPECT_EQ(Guest_ReadI32(layout + cl::kLength), 4);
  EXPECT_EQ(Guest_ReadU32(layout + cl::kCount), 1u);
  ASSERT_NE(Guest_ReadU32(layout + cl::kEvents), 0u);
  // The rise of 2 comes from the second field of the single event spec.
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(layout + cl::kEvents) + glow_event::kRise), 2);
  CardLayout_Free(layout);
  // Freeing the layout clears its event pointer, so the layout can be read again or freed again.
  EXPECT_EQ(Guest_ReadU32(layout + cl::kEvents), 0u);
}

TEST_F(SwordCardTest, CardParametersAreReadOnlyWhereTheyAreWhole) {
  const std::vector<GlowEventSpec> three = {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}};
  const Bytes full = BuildCardParams(Block(), 3, 9, three);
  const struct {
    const char* what;
    Bytes bytes;
    std::uint32_t count;
    std::int32_t length, block_value;
    std::uint32_t events_copied;
  } cases[] = {
      {"whole", full, 3, 9, 100, 3},
      {"half an event short", Bytes(full.begin(), full.end() - 12), 3, 9, 100, 2},
      {"no length", Bytes(full.begin(), full.begin() + 296), 0, 0, 100, 0},
      {"count 0", BuildCardParams(Block(), 0, 9, three), 0, 9, 100, 0},
      {"count 257", BuildCardParams(Block(), 257, 9, three), 0, 9, 100, 0},
      {"block cut short", Bytes(full.begin(), full.begin() + 291), 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Params(c.bytes);
    const GuestAddr layout = Guest_Addr(Guest_Alloc(cl::kSize));
    CardLayout_Read(layout);
    EXPECT_EQ(Guest_ReadU32(layout + cl::kVtable), cl::kVtableWord);
    EXPECT_EQ(Guest_ReadI32(layout + 8), c.block_value);
    EXPECT_EQ(Guest_ReadU32(layout + cl::kCount), c.count);
    EXPECT_EQ(Guest_ReadI32(layout + cl::kLength), c.length);
    const GuestAddr events = Guest_ReadU32(layout + cl::kEvents);
    // An events array exists exactly when the count is nonzero.
    EXPECT_EQ(events != 0, c.count != 0);
    for (std::uint32_t k = 0; events != 0 && k < c.count; ++k)
      EXPECT_EQ(Guest_ReadI32(events + glow_event::kSize * k), k < c.events_copied ? static_cast<std::int32_t>(k) : 0);
    CardLayout_Free(layout);
    Guest_Free(Guest_Ptr(layout));
  }
}

TEST_F(SwordCardTest, ThePictureListIsBoundedByItsFile) {
  const struct {
    const char* what;
    Bytes file;
    std::uint32_t count;
  } cases[] = {
      {"two paths", BuildSwordPictureList({"swords/a.bpm", "b"}), 2},
      {"count above the entries", BuildSwordPictureList({"swords/a.bpm", "b"}, 5), 2},
      {"count far above the file", BuildSwordPictureList({"swords/a.bpm"}, 0xFFFFFFFF), 1},
      {"last path past the end", [] {
         Bytes b = BuildSwordPictureList({"swords/a.bpm", "abc"});
         b.pop_back();
         return b;
       }(), 1},
      {"three bytes", Bytes{1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets fresh guest memory and its own archive, so no list built by an earlier case
    // is reused.
    ResetGuestMemory();
    ArchiveWriter w;
    w.Add("Us/list.bin", Str(c.file));
    GameArchive archive;
    {
      CaptureOutput quiet;
      ASSERT_TRUE(archive.Open(w));
    }
    archive.NameAsset(kSwordPicturesAsset, "list.bin");
    const GuestAddr list = SwordPictures_Get();
    ASSERT_NE(list, 0u);
    EXPECT_EQ(Guest_ReadU32(list + 4), c.count);
    if (c.count != 0) {
      // The first entry's path pointer is the second word of the table.
      const GuestAddr path = Guest_ReadU32(Guest_ReadU32(list) + 4);
      EXPECT_STREQ(static_cast<const char*>(Guest_Ptr(path)), "swords/a.bpm");
    } else {
      EXPECT_EQ(Guest_ReadU32(list), 0u);
    }
    // A second call returns the same list instead of building a new one.
    EXPECT_EQ(SwordPictures_Get(), list);
  }
}

TEST_F(SwordCardTest, GlowEventsRiseFallAndLeave) {
  // A: no fall frames; B starts with it; C later.
  Params(BuildCardParams(Block(), 3, 6, {{0, 2, 0, 100}, {0, 1, 2, 100}, {3, 1, 1, 100}}));
  const GuestAddr layout = Guest_Addr(Guest_Alloc(cl::kSize));
  CardLayout_Read(layout);
  const GuestAddr c = Card_New(layout, 0, cd::kVtableWord);
  Card_StartAnimation(c);
  std::vector<std::size_t> sizes;
  for (int k = 0; k < 6; ++k) {
    Card_StepAnimation(c);
    sizes.push_back(Card_Glows(c).size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1, 1, 1, 0}));
  // After the full length, the animation stops and the card is marked in hand.
  EXPECT_EQ(Guest_ReadI32(c + cd::kRunning), 0);
  EXPECT_EQ(Guest_ReadU8(c + cd::kInHand), 1);
  // Starting the animation again restarts from frame 0, so both opening glows come back.
  Card_StartAnimation(c);
  Card_StepAnimation(c);
  EXPECT_EQ(Card_Glows(c).size(), 2u);
  Card_Delete(c);
  // Deleting a card also drops its glows.
  EXPECT_TRUE(Card_Glows(c).empty());
  CardLayout_Free(layout);
}

TEST_F(SwordCardTest, TheFlashLastsEighteenThirtiethsOfASecond) {
  // 18 frames at 30 fps and 36 frames at 60 fps are both 0.6 seconds.
  for (const auto& [fps, frames] : {std::pair{30, 18}, std::pair{60, 36}}) {
    SCOPED_TRACE(fps);
    Guest_WriteU32(kGuestFrameRate, static_cast<std::uint32_t>(fps));
    const GuestAddr c = Card_New(0, 0, cd::kVtableWord);
    Guest_WriteI32(c + cd::kFlash, 2);
    for (int k = 0; k < frames; ++k) Card_Step(c);
    // The flash holds for exactly that many steps and clears on the next one.
    EXPECT_EQ(Guest_ReadI32(c + cd::kFlash), 2);
    Card_Step(c);
    EXPECT_EQ(Guest_ReadI32(c + cd::kFlash), 0);
    Card_Delete(c);
  }
}

TEST_F(SwordCardTest, ACardMovingFromTheBackToTheMiddleTakesTheLaterHalfOfItsTurn) {
  const GuestAddr ring = Guest_Addr(Guest_Alloc(96));
  Guest_WriteI32(ring + carousel::kCentreX, 200);
  Guest_WriteI32(ring + carousel::kCentreY, 100);
  Guest_WriteF32(ring + carousel::kRadiusX, 150.0f);
  Guest_WriteF32(ring + carousel::kRadiusY, 40.0f);
  // Each call builds a card on a ring centred at (200, 100) with radii 150 and 40, places it, and
  // returns x, y, depth and alpha.
  auto place = [&](std::int16_t from, std::int16_t to, float progress) {
    const GuestAddr c = Card_New(0, 0, cd::kVtableWord);
    Guest_WriteU32(c + cd::kCarousel, ring);
    Guest_WriteI16(c + cd::kOldPosition, from);
    Guest_WriteI16(c + cd::kPosition, to);
    Guest_WriteF32(c + cd::kStartAngle, 300.0f);
    Guest_WriteF32(c + cd::kAngleChange, 120.0f);
    Guest_WriteI32(c + cd::kTargetAlpha, 128);
    Card_Place(c, progress);
    const std::vector<std::uint32_t> out = {Guest_ReadU16(c + cd::kX), Guest_ReadU16(c + cd::kY), Guest_ReadU32(c + cd::kDepth),
                                            Guest_ReadU8(c + cd::kAlpha)};
    Card_Delete(c);
    return out;
  };
  std::vector<std::uint32_t> back = place(2, 1, 0.5f), plain = place(0, 1, 0.75f);
  // A card going from place 2 to place 1 at progress 0.5 reaches the same x and y as a plain move
  // at 0.75.
  EXPECT_EQ(back[0], plain[0]);
  EXPECT_EQ(back[1], plain[1]);
  // 128 × 0.5 = 64, so alpha uses the progress as passed in rather than the position that was
  // reached.
  EXPECT_EQ(back[3], 64u);  // alpha follows the plain progress
  EXPECT_EQ(place(2, 1, 0.0f)[0], place(0, 1, 0.0f)[0]);
  // 300 + 120 wraps to 60 degrees, in front of 240.
  EXPECT_GT(place(0, 1, 1.0f)[2], place(0, 1, 0.5f)[2]);
}

TEST_F(SwordCardTest, ACardWithoutItsPictureDrawsEverythingElse) {
  Archive();
  {
    CaptureOutput quiet;
    while (SwordsData_Poll() == 0) {
    }
  }
  const GuestAddr layout = Guest_Addr(Guest_Alloc(cl::kSize));
  CardLayout_Read(layout);
  {
    CaptureOutput quiet;
    // The list is built before the heap snapshot, so its allocation does not count against the
    // check at the end.
    SwordPictures_Get();  // the list stays for the process
  }
  const GuestHeapReport before = WalkGuestHeap();
  // Picture 0 has its file; picture 2 lies past the two-entry list, and -1 is negative, so neither
  // of them gets a picture.
  for (const auto& [picture, drawn] : {std::pair{0, 1u}, std::pair{2, 0u}, std::pair{-1, 0u}}) {
    SCOPED_TRACE(picture);
    const GuestAddr c = Card_New(layout, Record(picture), cd::kVtableWord);
    Card_BuildTexts(c);
    EXPECT_EQ(Guest_ReadU32(c + cd::kPicture) != 0, drawn != 0);
    UiRecorder rec;
    font_.calls.clear();
    {
      CaptureOutput quiet;
      Card_DrawBody(c);
      Card_DrawPicture(c);
    }
    // The eleven sprite entries of Block are drawn every time, and the only textured draw is the
    // sword picture.
    EXPECT_EQ(rec.Of("SpriteDraw").size(), 11u);  // not in hand: no glow
    EXPECT_EQ(rec.Of("Textured").size(), drawn);
    std::vector<std::u16string> texts;
    for (const auto& call : font_.calls)
      if (call.op == "DrawText" || call.op == "DrawTextCentered") texts.push_back(call.text);
    ASSERT_EQ(texts.size(), 16u);
    EXPECT_EQ(texts[0], u"Blade");
    EXPECT_EQ(texts[1], u"m6");   // hardness label
    EXPECT_EQ(texts[2], u"3");
    EXPECT_EQ(texts[5], u"m9");   // the quality counters
    EXPECT_EQ(texts[6], u"5m29");
    EXPECT_EQ(texts[15], u"m2");  // the kind name, grade 1
    // Pictures, record and card are all released, so the heap walk after the loop finds nothing
    // left over.
    SwordPictures_ReleaseAll();
    Guest_Free(Guest_Ptr(Guest_ReadU32(c + cd::kRecord)));
    Card_Delete(c);
  }
  // The layout is freed after this check, because it was read before the snapshot.
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  CardLayout_Free(layout);
}

}  // namespace
