// The game font: glyph lookup, escapes and breaks, drawing, centring, box
// layout, and asset checks.
#include "game/ui/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "guest/heap.h"
#include "support/capture.h"
#include "support/gs_packets.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;

constexpr GuestAddr kDisplay = 0x1400;
constexpr GuestAddr kText = 0x300000;
constexpr std::uint32_t kWhite = 0x80808080u;
constexpr std::uint32_t kRed = 0x80FF0000u;

// ESC 1 with a colour, as two code units, low half first.
std::u16string Push(std::uint32_t colour) {
  return {u'\x1b', u'\x01', static_cast<char16_t>(colour & 0xFFFF), static_cast<char16_t>(colour >> 16)};
}
const std::u16string kPop = u"\x1b\x02";

class FontTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    font_ = Font_Init(Guest_Addr(Guest_Alloc(kFontSize)), kDisplay);
    pages_ = PutGuestBytes(BuildFontPages({{.tbp = 10, .cbp = 20}, {.tbp = 11, .cbp = 21}}));
    Font_LoadPages(font_, pages_);
    std::vector<GlyphSpec> glyphs;
    glyphs.push_back({.code = '!', .page = 5, .width = 4, .height = 12});  // page never kept
    for (char16_t c = 'A'; c <= 'Z'; ++c) {
      glyphs.push_back({.code = c, .u = static_cast<std::uint16_t>(2 * c), .v = 3, .page = 1, .palette = 2,
                        .width = 10, .height = 12});
    }
    glyphs.push_back({.code = 'x', .u = 7, .v = 9, .page = 16, .width = 8, .height = 12});
    Font_LoadGlyphs(font_, PutGuestBytes(BuildFontGlyphs(glyphs)));
    rec_.calls.clear();
  }

  GuestAddr Text(const std::u16string& s) { return PutGuestText(kText, s); }
  std::uint16_t Metric(int offset) const { return Guest_ReadU16(kGuestFontMetrics + offset); }
  std::int32_t Stacked() const { return Guest_ReadI32(font_ + 4); }
  std::vector<RecordedCall> Sprites() const { return rec_.Of("Sprite"); }

  UiRecorder rec_;
  GuestAddr font_ = 0;
  GuestAddr pages_ = 0;
};

TEST_F(FontTest, LoadingRelocatesUploadsInOrderAndKeepsTheRecords) {
  rec_.calls.clear();
  const GuestAddr block = PutGuestBytes(BuildFontPages({{.tbp = 10}, {.tbp = 11}}));
  const std::uint32_t offset = Guest_ReadU32(block + 48 + 24);
  Font_LoadPages(font_, block);
  std::vector<std::string> ops;
  for (const RecordedCall& c : rec_.calls) ops.push_back(c.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"BeginFrame", "Upload", "EndDraw", "BeginFrame", "BeforeEndFrame"}));
  EXPECT_EQ(rec_.calls[1].address, block);
  EXPECT_EQ(rec_.calls[0].env, kDisplay);
  EXPECT_EQ(Guest_ReadU32(block + 48 + 24), block + offset);
  const GuestAddr kept = Guest_ReadU32(kGuestFontPages);
  ASSERT_NE(kept, block);
  EXPECT_EQ(Guest_ReadU16(kept + 48 + 4), 11);
  EXPECT_EQ(Guest_ReadU16(kGuestFontGlyphCount), 28);
}

TEST_F(FontTest, GlyphLookupHitsAndMisses) {
  EXPECT_NE(Font_FindGlyph(font_, 'M'), 0u);
  EXPECT_EQ(Guest_ReadU16(kGuestFontGlyphMetrics + 10), 10);
  EXPECT_EQ(Guest_ReadU16(kGuestFontGlyphMetrics + 12), 12);
  for (std::uint32_t code : {0u, 13u, 31u, 'a' + 0u, 0xFFFFu}) {
    EXPECT_EQ(Font_FindGlyph(font_, code), 0u) << code;
    EXPECT_EQ(Guest_ReadU16(kGuestFontGlyphMetrics + 10), 0);
  }
}

// Width and height of measured texts, in 1/16 pixel (glyphs are 10 pixels
// wide, lines 22 pixels high).
TEST_F(FontTest, MeasuringCountsLinesAndTheWidestLine) {
  struct Case {
    std::u16string text;
    std::uint16_t width, height;
  } cases[] = {
      {u"", 0, 352},          {u"\n", 0, 704},        {u"AB", 320, 352},      {u"A\r\nB", 160, 704},
      {u"A\n\n\nB", 160, 1056}, {u"AB\rA", 320, 704},   {u"A\x01" u"B", 320, 352}, {u"A\x1b" u"B", 320, 352},
  };
  for (const Case& c : cases) {
    Font_MeasureText(font_, Text(c.text), 1.0f);
    EXPECT_EQ(Metric(10), c.width) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(Metric(12), c.height) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(Metric(6), c.width);
    EXPECT_EQ(Metric(2), 0);
  }
  Font_MeasureText(font_, Text(u"AB"), 1.5f);
  EXPECT_EQ(Metric(10), 480);
  EXPECT_EQ(Metric(12), 528);
  EXPECT_TRUE(Sprites().empty());
}

TEST_F(FontTest, DrawsEachGlyphAsOneSpriteRecord) {
  Font_DrawText(font_, Text(u"B"), 1000, 2000, 0x1234, 1.0f, 0.0f);
  ASSERT_EQ(Sprites().size(), 1u);
  const RecordedCall s = Sprites()[0];
  EXPECT_EQ(s.env, kDisplay);
  EXPECT_EQ(s.prim, 0x156u);
  // Page 1: TBP 11, TBW 1, PSM 0x14, TW 6, TH 6, CBP 21 + palette offset 2.
  const std::uint64_t tex0 = 11 | 1ull << 14 | 0x14ull << 20 | 6ull << 26 | 6ull << 30 | 1ull << 34 |
                             23ull << 37 | 1ull << 61;
  EXPECT_EQ(s.tex0, tex0);
  EXPECT_EQ(s.vertices[0].u, 16 * 132);
  EXPECT_EQ(s.vertices[0].v, 16 * 3);
  EXPECT_EQ(s.vertices[1].u, 16 * 142);
  EXPECT_EQ(s.vertices[1].v, 16 * 15);
  EXPECT_EQ(s.vertices[0].x, 1000);
  EXPECT_EQ(s.vertices[0].y, 2000);
  EXPECT_EQ(s.vertices[1].x, 1160);
  EXPECT_EQ(s.vertices[1].y, 2192);
  EXPECT_EQ(s.vertices[1].z, 0x1234u);
  EXPECT_EQ(s.vertices[0].colour, kWhite);
  EXPECT_EQ(Metric(2), 1000);
  EXPECT_EQ(Metric(8), 2352);
}

TEST_F(FontTest, BreaksReturnThePenAndPairsCountOnce) {
  struct Case {
    std::u16string text;
    std::uint16_t second_y;
  } cases[] = {{u"A\r\nB", 2352}, {u"A\n\rB", 2352}, {u"A\n\n\nB", 2704}, {u"A\rB", 2352}};
  for (const Case& c : cases) {
    rec_.calls.clear();
    Font_DrawText(font_, Text(c.text), 1000, 2000, 0, 1.0f, 0.0f);
    ASSERT_EQ(Sprites().size(), 2u);
    EXPECT_EQ(Sprites()[1].vertices[0].x, 1000);
    EXPECT_EQ(Sprites()[1].vertices[0].y, c.second_y);
  }
  // The line spacing, when given, moves lines instead of the scale.
  rec_.calls.clear();
  Font_DrawText(font_, Text(u"A\nB"), 0, 0, 0, 1.0f, 2.0f);
  EXPECT_EQ(Sprites()[1].vertices[0].y, 704);
}

TEST_F(FontTest, ColourEscapesPushAndPopAroundALetter) {
  const std::u16string text = Push(kRed) + u"A" + kPop + u"B";
  Font_DrawText(font_, Text(text), 0, 0, 0, 1.0f, 0.0f);
  ASSERT_EQ(Sprites().size(), 2u);
  EXPECT_EQ(Sprites()[0].vertices[0].colour, kRed);
  EXPECT_EQ(Sprites()[1].vertices[0].colour, kWhite);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);
  EXPECT_EQ(Stacked(), 0);
  Font_MeasureText(font_, Text(text), 1.0f);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);
  EXPECT_EQ(Metric(10), 320);
}

TEST_F(FontTest, AnEscapeRightAfterAnEscapeIsNotRecognised) {
  Font_DrawText(font_, Text(Push(kRed) + kPop + u"A"), 0, 0, 0, 1.0f, 0.0f);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kRed);
  EXPECT_EQ(Stacked(), 1);
  ASSERT_EQ(Sprites().size(), 1u);
  EXPECT_EQ(Sprites()[0].vertices[0].x, 0);  // ESC and 2 took no room
  // A pop on an empty stack changes nothing.
  Font_SetColor(font_, kWhite);
  Guest_WriteI32(font_ + 4, 0);
  Font_MeasureText(font_, Text(kPop + u"A"), 1.0f);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);
}

// A text that ends inside a colour code ends there: nothing past its
// terminator is measured or drawn, and no colour is pushed. The memory after
// the terminator holds letters that would show as stray glyphs.
TEST_F(FontTest, AColourCodeCutShortEndsTheText) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::u16string memory;  // the text, its terminator and what lies after it
    GuestAddr terminator;   // unit index of the text's terminator
  } cases[] = {
      {"half a colour", u"A\x1b\x01\x1234\0BBB"s, 4},
      {"no colour", u"A\x1b\x01\0\0BBB"s, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuestAddr text = Text(c.memory);
    rec_.calls.clear();
    Font_MeasureText(font_, text, 1.0f);
    EXPECT_EQ(Metric(10), 160);
    Font_DrawText(font_, text, 0, 0, 0, 1.0f, 0.0f);
    Font_DrawTextCentered(font_, text, 10000, 20000, 0, 1.0f, 0.0f);
    EXPECT_EQ(Sprites().size(), 2u);
    EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);
    EXPECT_EQ(Stacked(), 0);
    // The escape step leaves the text pointer on the terminator.
    const GuestAddr pointer = Guest_Addr(Guest_Alloc(4));
    Guest_WriteU32(pointer, text + 2);
    EXPECT_EQ(Font_ReadEscape(font_, pointer), 0);
    EXPECT_EQ(Guest_ReadU32(pointer), text + 2 * c.terminator);
    Guest_Free(Guest_Ptr(pointer));
  }
}

TEST_F(FontTest, ColourStackStopsGrowingAtItsLimit) {
  std::u16string text;
  for (int i = 0; i < 70; ++i) text += Push(0x80000000u + static_cast<std::uint32_t>(i)) + u"A";
  Font_MeasureText(font_, Text(text), 1.0f);
  EXPECT_EQ(Stacked(), kFontColourStackLimit);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), 0x80000045u);
  Font_MeasureText(font_, Text(text), 1.0f);
  EXPECT_EQ(Stacked(), kFontColourStackLimit);
}

TEST_F(FontTest, MarkedPagesDrawInTheSecondColourAndMissingPagesDrawNothing) {
  EXPECT_EQ(Font_SetSecondColor(font_, 0x80123456u), 0x80FFFFFFu);
  Font_SetColor(font_, kRed);
  Font_DrawText(font_, Text(u"x!A"), 0, 0, 0, 1.0f, 0.0f);
  ASSERT_EQ(Sprites().size(), 2u);
  EXPECT_EQ(Sprites()[0].vertices[0].colour, 0x80123456u);
  EXPECT_EQ(Sprites()[0].tex0 & 0x3FFF, 10u);  // page byte 16 is page 0
  // The glyph of a page never kept still takes its room.
  EXPECT_EQ(Sprites()[1].vertices[0].x, 16 * 8 + 16 * 4);
  EXPECT_EQ(Sprites()[1].vertices[0].colour, kRed);
}

TEST_F(FontTest, CentredTextSplitsLongLinesAt64Units) {
  const std::u16string seventy(70, u'A');
  Font_DrawTextCentered(font_, Text(seventy), 10000, 20000, 0, 1.0f, 0.0f);
  const auto s = Sprites();
  ASSERT_EQ(s.size(), 70u);
  EXPECT_EQ(s[0].vertices[0].x, 10000 - 64 * 160 / 2);
  // The block is centred on the measured height, which knows no split.
  EXPECT_EQ(s[0].vertices[0].y, 20000 - 176);
  EXPECT_EQ(s[64].vertices[0].x, 10000 - 6 * 160 / 2);
  EXPECT_EQ(s[64].vertices[0].y, 20000 + 176);
  // Afterwards the metrics hold the whole text.
  EXPECT_EQ(Metric(10), 70 * 160);
  EXPECT_EQ(Metric(12), 352);

  rec_.calls.clear();
  Font_DrawTextCenteredUnscaled(font_, Text(u"AB\nA"), 10000, 20000, 0);
  ASSERT_EQ(Sprites().size(), 3u);
  EXPECT_EQ(Sprites()[0].vertices[0].x, 10000 - 160 - 64);
  EXPECT_EQ(Sprites()[2].vertices[0].x, 10000 - 80 - 64);
  EXPECT_EQ(Sprites()[2].vertices[0].y, 20000);
}

// A layout may put a text anywhere and a tuning file may scale it up: the
// pen's and the lines' positions wrap as the game's arithmetic does.
TEST_F(FontTest, FarPlacedTextWrapsAsTheGamesArithmeticDoes) {
  const auto low16 = [](std::int64_t v) { return static_cast<std::uint16_t>(v); };
  // Two lines, 352 apart at scale 1, the second past the top of the range.
  Font_DrawTextCentered(font_, Text(u"AB\nA"), INT32_MIN + 100, INT32_MAX - 100, 0, 1.0f, 0.0f);
  auto s = Sprites();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].vertices[0].x, low16(std::int64_t{INT32_MIN} + 100 - 160));
  EXPECT_EQ(s[1].vertices[0].x, low16(std::int64_t{INT32_MIN} + 100));
  EXPECT_EQ(s[0].vertices[0].y, low16(std::int64_t{INT32_MAX} - 100 - 352));
  EXPECT_EQ(s[2].vertices[0].y, low16(std::int64_t{INT32_MAX} - 100));
  // Scaled so far up that a line's advance is the largest a word holds.
  rec_.calls.clear();
  Font_DrawTextCentered(font_, Text(u"A\nB"), 0, 1 << 30, 0, 1.0e9f, 0.0f);
  s = Sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(static_cast<std::uint16_t>(s[1].vertices[0].y - s[0].vertices[0].y), low16(2147483520));
  // Unscaled, the pen runs past the top of the range.
  rec_.calls.clear();
  Font_DrawTextCenteredUnscaled(font_, Text(u"AB"), INT32_MAX - 100, 0, 0);
  s = Sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].vertices[0].x, low16(std::int64_t{INT32_MAX} - 100 - 160 - 64 + 160));
  EXPECT_EQ(Metric(10), 2 * 160);
}

// Centred lines are cut at 64 units but never inside a colour code: a code
// that does not fit starts the next line whole. The colour's low half is the
// letter C, which a cut code would draw as a stray glyph.
TEST_F(FontTest, CentredLinesNeverCutAColourCode) {
  constexpr std::uint32_t kColour = 0x80000043u;
  for (const std::size_t before : {60u, 61u, 62u, 63u}) {
    SCOPED_TRACE(before);
    rec_.calls.clear();
    Font_DrawTextCentered(font_, Text(std::u16string(before, u'A') + Push(kColour) + u"BB" + kPop), 10000, 20000,
                          0, 1.0f, 0.0f);
    const auto s = Sprites();
    ASSERT_EQ(s.size(), before + 2);
    EXPECT_EQ(s[0].vertices[0].x, 10000 - static_cast<std::int32_t>(before) * 160 / 2);
    for (std::size_t k = before; k < before + 2; ++k) {
      EXPECT_EQ(s[k].vertices[0].u, 16 * 2 * u'B');
      EXPECT_EQ(s[k].vertices[0].y, 20000 + 176);
    }
    EXPECT_EQ(s[before].vertices[0].x, 10000 - 160);
    EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);
    EXPECT_EQ(Stacked(), 0);
  }
}

class FontBoxTest : public FontTest {
 protected:
  GuestAddr Box(const std::u16string& text, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                std::uint16_t flags) {
    const GuestAddr box = Guest_Addr(Guest_Alloc(kTextBoxSize));
    Guest_WriteU32(box + 0, Text(text));
    Guest_WriteF32(box + 4, 1.0f);
    Guest_WriteU16(box + 8, x);
    Guest_WriteU16(box + 10, y);
    Guest_WriteU32(box + 12, 7);
    Guest_WriteU16(box + 16, w);
    Guest_WriteU16(box + 18, h);
    Guest_WriteU32(box + 20, kRed);
    Guest_WriteU16(box + 24, flags);
    return box;
  }
};

TEST_F(FontBoxTest, WrapsAtTheWidthAndStopsBelowTheHeight) {
  Font_LayoutBox(font_, Box(u"AAAAA", 1000, 2000, 480, 0, text_box::kWrap), 1);
  auto s = Sprites();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[2].vertices[0].x, 1320);
  EXPECT_EQ(s[3].vertices[0].x, 1000);
  EXPECT_EQ(s[3].vertices[0].y, 2352);
  EXPECT_EQ(Metric(0), 5);
  EXPECT_EQ(Metric(10), 480);
  EXPECT_EQ(Metric(12), 704);

  rec_.calls.clear();
  Font_LayoutBox(font_, Box(u"AAAAA", 1000, 2000, 480, 300, text_box::kWrap | text_box::kClip), 1);
  EXPECT_EQ(Sprites().size(), 3u);
  EXPECT_EQ(Metric(0), 3);

  // Measuring only; fixed pitch advances every glyph by the pitch.
  rec_.calls.clear();
  Font_LayoutBox(font_, Box(u"AB", 1000, 2000, 0, 0, 0x40), 0);
  EXPECT_TRUE(Sprites().empty());
  EXPECT_EQ(Metric(10), 704);
  Font_LayoutBox(font_, Box(u"", 1000, 2000, 0, 0, 0), 0);
  EXPECT_EQ(Metric(0), 0);
  EXPECT_EQ(Metric(6), 1000);
  EXPECT_EQ(Metric(12), 352);
}

TEST_F(FontBoxTest, DrawBoxAlignsAndRestoresTheBoxAndColour) {
  GuestAddr box = Box(u"AB", 2000, 3000, 800, 0, text_box::kCentre | text_box::kColour);
  EXPECT_EQ(Font_DrawBox(font_, box), 1);
  auto s = Sprites();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].vertices[0].x, 2000 - 160);
  EXPECT_EQ(s[0].vertices[0].y, 3000 - 176);
  EXPECT_EQ(s[0].vertices[0].colour, kRed);
  EXPECT_EQ(Guest_ReadU16(box + 8), 2000);
  EXPECT_EQ(Guest_ReadU16(box + 10), 3000);
  EXPECT_EQ(Guest_ReadU32(kGuestFontColour), kWhite);

  rec_.calls.clear();
  box = Box(u"AB", 2000, 3000, 800, 0, text_box::kRight);
  Font_DrawBox(font_, box);
  EXPECT_EQ(Sprites()[0].vertices[0].x, 2000 + 800 - 320);
}

// Asset data that does not fit its bytes loads nothing, said once, and
// nothing past the data is read.
TEST_F(FontTest, MisfittingAssetsAreMissingFiles) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool pages;
  };
  std::vector<Case> cases;
  auto pages = BuildFontPages({{}, {}});
  auto too_many = pages;
  too_many[40] = 200;  // the kept count runs past the bytes
  cases.push_back({"count", too_many, true});
  auto past = pages;
  past[24] = 0xF0;  // image data past the end
  past[25] = 0x7F;
  cases.push_back({"data", past, true});
  auto endless = pages;
  endless[48 + 40] = 5;  // the run never ends inside the bytes
  cases.push_back({"run", endless, true});
  cases.push_back({"short", std::vector<std::uint8_t>(20), true});
  auto glyphs = BuildFontGlyphs({{.code = 'A'}, {.code = 'B'}});
  glyphs[0] = 3;
  cases.push_back({"glyphs", glyphs, false});
  for (const Case& c : cases) {
    const GuestAddr before_pages = Guest_ReadU32(kGuestFontPages);
    const GuestAddr before_glyphs = Guest_ReadU32(kGuestFontGlyphs);
    rec_.calls.clear();
    CaptureOutput cap;
    const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(c.bytes.size())));
    std::memcpy(Guest_Ptr(block), c.bytes.data(), c.bytes.size());
    if (c.pages) {
      Font_LoadPagesSized(font_, block, static_cast<std::uint32_t>(c.bytes.size()));
      EXPECT_EQ(cap.err(), "[archive] asset 0x7 could not be read\n") << c.what;
    } else {
      Font_LoadGlyphsSized(font_, block, static_cast<std::uint32_t>(c.bytes.size()));
      EXPECT_EQ(cap.err(), "[archive] asset 0x8 could not be read\n") << c.what;
    }
    EXPECT_TRUE(rec_.calls.empty()) << c.what;
    EXPECT_EQ(Guest_ReadU32(kGuestFontPages), before_pages);
    EXPECT_EQ(Guest_ReadU32(kGuestFontGlyphs), before_glyphs);
  }
  // A pointer that is no heap block has no known size.
  CaptureOutput cap;
  Font_LoadGlyphs(font_, kText);
  EXPECT_EQ(cap.err(), "[archive] asset 0x8 could not be read\n");
}

// Before anything is loaded every lookup misses and nothing is drawn.
TEST(FontBare, WithoutGlyphsNothingIsDrawn) {
  ResetGuestMemory();
  UiRecorder rec;
  const GuestAddr font = Font_Init(Guest_Addr(Guest_Alloc(kFontSize)), kDisplay);
  EXPECT_EQ(Guest_ReadU16(kGuestFontLineHeight), 352);
  EXPECT_EQ(Guest_ReadU32(kGuestFontSecondColour), 0x80FFFFFFu);
  Font_DrawText(font, PutGuestText(kText, u"AB"), 0, 0, 0, 1.0f, 0.0f);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(Font_DrawGlyph(font, 'A', 0, 0, 0, 1.0f), 0);
}

// ---- Text_MeasureSize --------------------------------------------------------

using TextMeasureTest = GuestMemoryTest;
constexpr GuestAddr kMeasured = 0x300000;

TEST_F(TextMeasureTest, MeasureSizeUsesTheGameFontInPixels) {
  RecordingFont font;
  font.width = 1600;
  font.height = 256;
  Guest_WriteU32(kGuestFontWord, 0x4A0000);
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(Text_MeasureSize(PutGuestText(kMeasured, u"hello"), &w, &h), 1);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 16);
  ASSERT_EQ(font.calls.size(), 1u);
  EXPECT_EQ(font.calls[0].op, "MeasureText");
  EXPECT_EQ(font.calls[0].font, 0x4A0000u);
  EXPECT_EQ(font.calls[0].text, u"hello");
  EXPECT_EQ(font.calls[0].scale, 1.0f);
}

// Before the game font has any glyphs or line height a measurement comes out
// as nothing, silently.
TEST_F(TextMeasureTest, WithoutFontDataMeasuringGivesNothing) {
  std::int32_t w = -1, h = -1;
  CaptureOutput cap;
  Text_MeasureSize(PutGuestText(kMeasured, u"a"), &w, &h);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
