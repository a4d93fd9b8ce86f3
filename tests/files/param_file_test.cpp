// Parameter files (text and binary forms) and UTF-16 text files.
#include "files/param_file.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "files/text_file.h"
#include "guest/heap.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
using namespace param_file;

// Copies the 4-byte word at a byte offset, in host byte order, so unaligned offsets are fine.
std::uint32_t Field(const void* obj, std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(obj) + offset, 4);
  return v;
}
void SetField(void* obj, std::uint32_t offset, std::uint32_t v) {
  std::memcpy(static_cast<std::uint8_t*>(obj) + offset, &v, 4);
}
// Returns the float's bit pattern, matching how parsed floats are stored; 2.5f gives 0x40200000.
std::uint32_t Bits(float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// The count is the result size in bytes divided by 4. The guest pointer is only read when at least
// one value exists.
std::vector<std::uint32_t> Values(const void* obj) {
  std::vector<std::uint32_t> v(Field(obj, kResultSize) / 4);
  if (!v.empty()) std::memcpy(v.data(), Guest_Ptr(Field(obj, kResult)), v.size() * 4);
  return v;
}

class ParamFileTest : public GuestMemoryTest {
 protected:
  // The heap snapshot is taken before the object exists, so TearDown can check that parsing and
  // the destructor together leave nothing behind.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    before_ = WalkGuestHeap();
    obj_ = Host_Malloc(kParamFileSize);
    ParamFile_Ctor(obj_);
  }
  void TearDown() override {
    ParamFile_Dtor(obj_, 1);
    EXPECT_TRUE(GuestHeapUnchangedSince(before_));
    GuestMemoryTest::TearDown();
  }
  // The file image in a guest block ending exactly at the end of main
  // memory, so that a scan past it faults.
  GuestAddr AtTheEnd(const std::string& image) {
    // The image's last byte is the last byte of main memory, so any read beyond the given length
    // faults instead of passing silently.
    const GuestAddr at = kGuestMainEnd - static_cast<GuestAddr>(image.size());
    std::memcpy(Guest_Ptr(at), image.data(), image.size());
    return at;
  }
  std::vector<std::uint32_t> ParseText(const std::string& text) {
    // The leading "T" marks the text form, so the length passed counts it too.
    ParamFile_SetData(obj_, AtTheEnd("T" + text), static_cast<std::int32_t>(text.size() + 1));
    return Values(obj_);
  }

  GuestHeapReport before_;
  void* obj_ = nullptr;
};

// Only the words at offsets 16, 36 and 60 are non-zero; every other word of the object is zero
// after construction.
TEST_F(ParamFileTest, ConstructionSetsOnlyTheVtableWords) {
  for (std::uint32_t off = 0; off < kParamFileSize; off += 4) {
    const std::uint32_t expected = off == 16 || off == 60 ? 0x2EC5C0u : off == 36 ? 0x2EC5B0u : 0u;
    EXPECT_EQ(Field(obj_, off), expected) << off;
  }
}

// Integers wrap modulo 2^32 (4294967297 gives 1), and -3 is stored as 0xFFFFFFFD. Color[r,g,b,a]
// packs r into the low byte, keeping only the low 8 bits of each part (256 gives 0). A bracket
// with a missing part or spaces yields no colour, and any numbers after the spaces are read as
// tokens. "1e3" stops at the 'e', while "1.0e3" is a float. A byte 0xFF ends parsing.
TEST_F(ParamFileTest, TokensAndTheirValues) {
  using V = std::vector<std::uint32_t>;
  const struct {
    std::string text;
    V values;
  } cases[] = {
      {"1 2.5 -3 BLEND_ON Color[1,2,3,4]", {1, 0x40200000, 0xFFFFFFFD, 1, 0x04030201}},
      {".5", {}},
      {"+7", {7}},
      {"1e3", {1}},
      {"1.0e3", {Bits(1000.0f)}},
      {"+", {0}},
      {"-", {0}},
      {"-.5", {Bits(-0.5f)}},
      {"12abc", {12}},
      {"BLEND_OFF BLEND_ONE blend_on", {0}},
      {"Color[1,2,3]", {}},
      {"Color[1,,3,4]", {}},
      {"Color[1,2,3,]", {}},
      {"Color[1, 2, 3, 4]", {2, 3, 4}},
      {"Color[255,128,0,128]", {0x800080FF}},
      {"Color[256,1,1,255]x", {0xFF010100}},
      {"/* note */12", {}},
      {"/* note */ 12", {12}},
      {"/*/ 3 */4", {3}},
      {"// 1\n2\r\n3", {3}},
      {"// 1\r\n2", {2}},
      {"/* 1\r\n2 */ 5", {5}},
      {"1 \xFF 2", {1}},
      {"/* \xFF */ 2", {}},
      {"\t1\v2\f3\r4\n5", {1, 2, 3, 4, 5}},
      {"4294967297 -2147483649", {1, 0x7FFFFFFF}},
      {"word 8", {8}},
      {std::string(127, 'a') + "5", {5}},
      {"1" + std::string(126, '0') + "7", {0, 7}},
      {std::string("3\0" "4", 3), {3, 4}},
      {"", {}},
  };
  // Tokens longer than 127 characters split after 127. For example, "1" followed by 126 zeros
  // wraps to 0 and leaves "7" as its own token.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseText(c.text), c.values);
  }
}

// Whatever LC_NUMERIC is in effect, '.' is the only decimal mark, so "0,5" stops at the comma and
// gives 0. The locale is reset to "C" before the possible skip, and the check has already run by
// then.
TEST_F(ParamFileTest, FloatsIgnoreTheUsersDecimalComma) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  EXPECT_EQ(ParseText("2.5 0,5"), (std::vector<std::uint32_t>{Bits(2.5f), 0}));
  std::setlocale(LC_NUMERIC, "C");
  if (comma == nullptr) GTEST_SKIP() << "no other locale installed";
}

// Five values grow the capacity 1, 2, 4, 8. Reparsing keeps that block, resets the cursor to its
// start and leaves 8 bytes, the two new values.
TEST_F(ParamFileTest, ReparsingStartsFromAnEmptyArrayAndReusesItsBlock) {
  EXPECT_EQ(ParseText("1 2 3 4 5"), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  const GuestAddr block = Field(obj_, kValues + 8);
  EXPECT_EQ(Field(obj_, kValues), 8u);  // capacity grew 1, 2, 4, 8
  EXPECT_EQ(ParseText("6 7"), (std::vector<std::uint32_t>{6, 7}));
  EXPECT_EQ(Field(obj_, kValues + 8), block);
  EXPECT_EQ(Field(obj_, kResultCursor), block);
  EXPECT_EQ(Field(obj_, kResultLeft), 8u);
}

// An image whose first byte is not 'T' is used in place: result and cursor point at it, with its
// byte count. A zero length leaves an empty result and no values block.
TEST_F(ParamFileTest, BinaryImagesAreKeptAsTheyAre) {
  const GuestAddr at = AtTheEnd(std::string("\x01T\x02", 3));
  ParamFile_SetData(obj_, at, 3);
  EXPECT_EQ(Field(obj_, kResult), at);
  EXPECT_EQ(Field(obj_, kResultCursor), at);
  EXPECT_EQ(Field(obj_, kResultSize), 3u);
  EXPECT_EQ(Field(obj_, kResultLeft), 3u);
  ParamFile_SetData(obj_, at, 0);
  EXPECT_EQ(Field(obj_, kResultSize), 0u);
  EXPECT_EQ(Field(obj_, kValues + 8), 0u);
}

// Destroying with 0 leaves the storage to its owner, here a local array.
TEST_F(ParamFileTest, AnObjectInHostMemoryWorksAlike) {
  std::array<std::uint8_t, kParamFileSize> local{};
  ParamFile_Ctor(local.data());
  ParamFile_SetData(local.data(), AtTheEnd("T9 BLEND_ON"), 11);
  EXPECT_EQ(Values(local.data()), (std::vector<std::uint32_t>{9, 1}));
  ParamFile_Dtor(local.data(), 0);
}

class ParamFileLoadTest : public ParamFileTest {
 protected:
  // Assets are named without the "Us/" folder the archive stores them under. Asset 41 is
  // LZSS-packed, and 43 is named but absent.
  void SetUp() override {
    ParamFileTest::SetUp();
    ArchiveWriter w;
    w.Add("Us/ui/layout.txt", "T// layout\r\n10 20 Color[1,2,3,128]\r\n")
        .Add("Us/ui/layout.bin", std::string("\x10\x00\x00\x00\x20\x00\x00\x00", 8), Packing::kLzss)
        .Add("Us/ui/text.bin", std::string("A\0B\0\r\0\n\0\r\0\n\0C\0", 14));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(40, "ui/layout.txt");
    archive_.NameAsset(41, "ui/layout.bin");
    archive_.NameAsset(42, "ui/text.bin");
    archive_.NameAsset(43, "ui/missing.bin");
  }
  GameArchive archive_;
};

// The first poll parses and returns 0. The 36 of the text length is the whole file, "T" included.
// Alpha 128 lands in the top byte (0x80030201). A binary reload keeps the result pointing at the
// loaded bytes themselves.
TEST_F(ParamFileLoadTest, TextFileReadyOnTheFirstPollAndTheSameOnTheNext) {
  ASSERT_TRUE(ParamFile_LoadAsset(obj_, 40));
  ASSERT_NE(Field(obj_, kRecord), 0u);
  EXPECT_EQ(Field(obj_, kLoaded), 0u);
  EXPECT_EQ(ParamFile_Poll(obj_), 0);
  const std::vector<std::uint32_t> expected{10, 20, 0x80030201};
  EXPECT_EQ(Values(obj_), expected);
  EXPECT_EQ(Field(obj_, kTextLength), 36u);
  EXPECT_EQ(ParamFile_Poll(obj_), 0);
  EXPECT_EQ(Values(obj_), expected);
  // Loading again replaces the record.
  ASSERT_TRUE(ParamFile_LoadNamed(obj_, "ui/layout.bin"));
  EXPECT_EQ(ParamFile_Poll(obj_), 0);
  EXPECT_EQ(Values(obj_), (std::vector<std::uint32_t>{0x10, 0x20}));
  EXPECT_EQ(Field(obj_, kResult), Field(obj_, kLoaded));
}

// After a failed load every poll keeps returning 1 and no result appears.
TEST_F(ParamFileLoadTest, AMissingFileKeepsThePollWaiting) {
  std::string err;
  {
    CaptureOutput out;
    EXPECT_FALSE(ParamFile_LoadAsset(obj_, 43));
    err = out.err();
  }
  EXPECT_NE(err.find("could not be read"), std::string::npos);
  EXPECT_EQ(ParamFile_Poll(obj_), 1);
  EXPECT_EQ(ParamFile_Poll(obj_), 1);
  EXPECT_EQ(Field(obj_, kResult), 0u);
}

// For the 7 units A, B, CR, LF, CR, LF, C, the first paragraph is "AB" plus its CR LF (4 units),
// and 2 CR LF pairs fall within the first 7 units. A failed load clears the data, and the poll
// then returns 1.
TEST_F(ParamFileLoadTest, TextFilesPollReadyWithTheirSize) {
  void* text = Host_Malloc(kTextFileSize);
  TextFile_Ctor(text);
  EXPECT_EQ(Field(text, 16), 0x2EC5B0u);
  EXPECT_EQ(TextFile_Poll(text), 0);  // nothing asked for
  ASSERT_TRUE(TextFile_LoadAsset(text, 42));
  EXPECT_EQ(TextFile_Poll(text), 0);
  EXPECT_NE(Field(text, text_file::kData), 0u);
  EXPECT_EQ(Field(text, text_file::kSize), 14u);
  EXPECT_EQ(TextFile_FirstParagraphLength(text), 4);
  EXPECT_EQ(TextFile_CountLines(text, 7), 2);
  {
    CaptureOutput quiet;
    EXPECT_FALSE(TextFile_LoadAsset(text, 43));
  }
  EXPECT_EQ(Field(text, text_file::kData), 0u);
  EXPECT_EQ(TextFile_Poll(text), 1);
  TextFile_Dtor(text, 1);
}

// A text of UTF-16 units given straight to the fields the counts read.
class TextFileTest : public GuestMemoryTest {
 protected:
  // The byte count is set apart from the units so that odd or short sizes can be tried. Only size
  // / 2 whole units are ever read.
  void Use(const std::u16string& units, std::uint32_t bytes) {
    const GuestAddr at = kGuestMainEnd - static_cast<GuestAddr>(2 * units.size());
    std::memcpy(Guest_Ptr(at), units.data(), 2 * units.size());
    TextFile_Ctor(obj_.data());
    SetField(obj_.data(), text_file::kData, at);
    SetField(obj_.data(), text_file::kCursor, at);
    SetField(obj_.data(), text_file::kSize, bytes);
    SetField(obj_.data(), text_file::kLeft, bytes);
  }
  std::array<std::uint8_t, kTextFileSize> obj_{};
};

// The length runs through the first CR LF of the first CR LF CR LF. Without one, it is all whole
// units ("ABCD\r\n\r" at 14 bytes gives 7). With no whole unit, it is -1.
TEST_F(TextFileTest, FirstParagraphLength) {
  const struct {
    std::u16string units;
    std::uint32_t bytes;
    std::int32_t expected;
  } cases[] = {
      {u"", 0, -1},
      {u"A", 1, -1},
      {u"ABC", 6, 3},
      {u"A\r\n\r", 7, 3},
      {u"AB\r\n\r\nCD", 16, 4},
      {u"\r\n\r\nA", 10, 2},
      {u"ABCDEFGHIJ", 20, 10},
      {u"ABCD\r\n\r\n", 16, 6},
      {u"ABCD\r\n\r", 14, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Use(c.units, c.bytes);
    EXPECT_EQ(TextFile_FirstParagraphLength(obj_.data()), c.expected);
  }
}

// Counts the CR LF pairs lying wholly within the first m units. If m is 0 or less, or past the 9
// units, the count is 0.
TEST_F(TextFileTest, CountLines) {
  const std::u16string text = u"a\r\nb\r\nc\r\n";
  Use(text, 18);
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 0}, {0, 0}, {-4, 0}, {2, 0}, {3, 1},
                                                         {6, 2}, {8, 2}, {9, 3}, {10, 0}};
  for (const auto& [m, expected] : cases) EXPECT_EQ(TextFile_CountLines(obj_.data(), m), expected) << m;
}

}  // namespace
