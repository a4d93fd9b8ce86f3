// UTF-16 helpers, the font-code formatter and the copy-on-write GString.
#include "guest/gstring.h"

#include <gtest/gtest.h>

#include "guest/heap.h"
#include "support/capture.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"

namespace {

using namespace qmr::test;

constexpr GuestAddr kA = 0x300000, kB = 0x301000;

using WStrTest = GuestMemoryTest;

TEST_F(WStrTest, LengthStopsAtTheFirstZeroWithinAThousandUnits) {
  EXPECT_EQ(WStr_Length(PutGuestText(kA, u"abc")), 3);
  EXPECT_EQ(WStr_Length(PutGuestText(kA, u"")), 0);
  for (GuestAddr i = 0; i < 1100; ++i) Guest_WriteU16(kA + 2 * i, 'x');
  Guest_WriteU16(kA + 2 * 1023, 0);
  EXPECT_EQ(WStr_Length(kA), 1023);
  Guest_WriteU16(kA + 2 * 1023, 'x');
  Guest_WriteU16(kA + 2 * 1024, 0);
  EXPECT_EQ(WStr_Length(kA), -1);
}

TEST_F(WStrTest, CopyTakesTheTerminator) {
  PutGuestText(kB, u"zzzzzz");
  EXPECT_EQ(WStr_Copy(kB, PutGuestText(kA, u"hi")), 0);
  EXPECT_EQ(GuestText(kB), u"hi");
}

TEST_F(WStrTest, AppendFitsOrRefusesLeavingTheDestination) {
  const struct {
    std::u16string dst, src;
    std::int32_t capacity;
    std::int32_t result;
    std::u16string after;
  } cases[] = {
      {u"ab", u"cd", 5, 0, u"abcd"},
      {u"ab", u"cd", 4, -1, u"ab"},
      {u"", u"cd", 50, -1, u""},          // an empty destination is refused
      {u"ab", u"", 50, -1, u"ab"},         // so is an empty source
      {u"ab", u"cd", 0x10005, 0, u"abcd"}, // the capacity is a 16-bit count
      {u"ab", u"cd", 0xFFFF, -1, u"ab"},   // ... and signed
  };
  for (const auto& c : cases) {
    PutGuestText(kA, c.dst);
    PutGuestText(kB, c.src);
    EXPECT_EQ(WStr_Append(kA, kB, c.capacity), c.result) << c.capacity;
    EXPECT_EQ(GuestText(kA), c.after) << c.capacity;
  }
  // Texts without a terminator in their first 1024 units are refused.
  for (GuestAddr i = 0; i < 1024; ++i) Guest_WriteU16(kB + 2 * i, 'y');
  PutGuestText(kA, u"ab");
  EXPECT_EQ(WStr_Append(kA, kB, 3000), -1);
  EXPECT_EQ(WStr_Append(kB, kA, 3000), -1);
  EXPECT_EQ(GuestText(kA), u"ab");
}

class WStrFormatTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Made-up codes, so that the mapping shows: digit d is 0x8250 + d, the
    // marks '-', ',', '.', ':' are 0x9000 to 0x9003.
    for (GuestAddr d = 0; d < 10; ++d) Guest_WriteU16(kGuestFontCodeTable + 2 * d, static_cast<std::uint16_t>(0x8250 + d));
    const char marks[4] = {'-', ',', '.', ':'};
    for (GuestAddr k = 0; k < 4; ++k) {
      Guest_WriteU16(kGuestFontCodeTable + 20 + 2 * k, static_cast<std::uint16_t>(0x9000 + k));
      Guest_WriteU8(kGuestFontPunctuation + k, static_cast<std::uint8_t>(marks[k]));
    }
    PutGuestText(kA, u"untouched");
  }
};

TEST_F(WStrFormatTest, WritesFontCodesWhenTheTextFits) {
  EXPECT_EQ(WStr_Format(kA, 4, "%d", 123), 3);
  EXPECT_EQ(GuestText(kA), (std::u16string{0x8251, 0x8252, 0x8253}));
  // Other bytes are dropped and not counted; the marks map in table order.
  EXPECT_EQ(WStr_Format(kA, 100, "x%d:%02d, ok.", -5, 7), 7);
  EXPECT_EQ(GuestText(kA), (std::u16string{0x9000, 0x8255, 0x9003, 0x8250, 0x8257, 0x9001, 0x9002}));
}

TEST_F(WStrFormatTest, RefusesTextsThatReachTheCapacity) {
  const struct {
    std::int32_t capacity;
    int value;
  } cases[] = {{4, 1234}, {3, 123}, {1024, 1}, {0, 1}, {-5, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(WStr_Format(kA, c.capacity, "%d", c.value), -1) << c.capacity;
    EXPECT_EQ(GuestText(kA), u"untouched") << c.capacity;
  }
  EXPECT_EQ(WStr_Format(kA, 1023, "%d", 1), 1);
}

// ---- GString ---------------------------------------------------------------

class GStringTest : public GuestMemoryTest {
 protected:
  GuestAddr NewString() {
    const GuestAddr s = Guest_Addr(Guest_Alloc(kGStringSize));
    GString_Init(s);
    return s;
  }
  static std::u16string Text(GuestAddr s) {
    const GuestAddr rep = GString_Rep(s);
    return rep == 0 || GStringRep_Data(rep) == 0 ? u"" : GuestText(GStringRep_Data(rep));
  }
  static void SetText(GuestAddr s, std::u16string_view t) {
    PutGuestText(kB, t);
    GString_AssignRange(s, kB, kB + 2 * static_cast<GuestAddr>(t.size()));
  }
};

TEST_F(GStringTest, InitMakesAnEmptyRepresentationWithOneReference) {
  const GuestAddr s = NewString();
  EXPECT_EQ(Guest_ReadU32(s + 8), 0x2EAF20u);
  const GuestAddr rep = GString_Rep(s);
  ASSERT_NE(rep, 0u);
  EXPECT_EQ(GStringRep_Data(rep), 0u);
  EXPECT_EQ(GStringRep_Capacity(rep), 0);
  EXPECT_EQ(Guest_ReadU32(rep + 8), 0x2EAF10u);
  EXPECT_EQ(GStringRep_Length(rep), 0);
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(s)), 1);
}

TEST_F(GStringTest, BufferPolicy) {
  // {capacity before, length before, n} -> capacity after (the buffer is
  // replaced exactly when the capacity changes).
  const struct {
    std::int32_t capacity, length, n, after;
  } cases[] = {
      {0, 0, 5, 20},      // first buffer: at least 20
      {0, 0, 0, 0},       // nothing to hold, nothing taken
      {20, 5, 20, 20},    // growing to the capacity keeps it
      {20, 5, 21, 42},    // past it: twice n
      {100, 50, 10, 20},  // shrinking: 2 x 20 fits 100
      {30, 25, 10, 30},   // ... but not 30
      {100, 50, 50, 100}, // equal length is not shrinking
  };
  for (const auto& c : cases) {
    const GuestAddr rep = Guest_Addr(Guest_Alloc(16));
    if (c.capacity > 0) {
      const GuestAddr buffer = Guest_Addr(Guest_Alloc(2 * static_cast<std::uint32_t>(c.capacity)));
      for (std::int32_t i = 0; i < c.capacity; ++i) Guest_WriteU16(buffer + 2 * static_cast<GuestAddr>(i), static_cast<std::uint16_t>(i + 1));
      Guest_WriteU32(rep, buffer);
    }
    Guest_WriteI32(rep + 4, c.capacity);
    Guest_WriteI32(rep + 12, c.length);
    ASSERT_TRUE(GStringRep_SetLength(rep, c.n));
    EXPECT_EQ(GStringRep_Capacity(rep), c.after) << c.capacity << "/" << c.n;
    EXPECT_EQ(GStringRep_Length(rep), c.n);
    // A replacement keeps min(old capacity, new capacity) characters.
    for (std::int32_t i = 0; i < std::min(c.capacity, c.after); ++i)
      ASSERT_EQ(Guest_ReadU16(GStringRep_Data(rep) + 2 * static_cast<GuestAddr>(i)), i + 1) << c.capacity << "/" << c.n;
  }
}

TEST_F(GStringTest, SharedStringsCopyOnChange) {
  const GuestAddr a = NewString(), b = NewString();
  SetText(a, u"shared");
  GString_Assign(b, a);
  const GuestAddr rep = GString_Rep(a);
  EXPECT_EQ(GString_Rep(b), rep);
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(a)), 2);

  Guest_WriteU16(GString_At(b, 0), 'S');
  EXPECT_NE(GString_Rep(b), rep);
  EXPECT_EQ(Text(a), u"shared");
  EXPECT_EQ(Text(b), u"Shared");
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(a)), 1);
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(b)), 1);
  EXPECT_EQ(GStringRep_Length(GString_Rep(b)), 7);  // the terminator counts

  // A private string is changed in place.
  const GuestAddr own = GString_Rep(b);
  GString_SetLength(b, 3);
  EXPECT_EQ(GString_Rep(b), own);
  EXPECT_EQ(Text(b), u"Sha");
}

TEST_F(GStringTest, ReleaseFreesTheLastReferenceOnly) {
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr a = 0x2F0000, b = 0x2F0010;
  GString_Init(a);
  SetText(a, u"text");
  GString_Assign(b, a);
  GString_Assign(b, a);  // already shared: nothing
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(a)), 2);
  GString_Release(a);
  EXPECT_EQ(GString_Rep(a), 0u);
  EXPECT_EQ(Text(b), u"text");
  GString_Release(b);
  GString_Release(b);  // nothing left to drop
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(GStringTest, AssignRangeMayTakeItsOwnText) {
  const GuestAddr s = NewString();
  SetText(s, u"hello, wide world");
  const GuestAddr data = GString_Data(s);
  GString_AssignRange(s, data + 14, data + 34);
  EXPECT_EQ(Text(s), u"wide world");
  GString_AssignRange(s, data, data);  // empty range: the terminator alone
  EXPECT_EQ(Text(s), u"");
  EXPECT_EQ(GStringRep_Length(GString_Rep(s)), 1);
}

// A buffer that cannot grow leaves the string as it was: the length is not
// raised past the old buffer and no terminator lands outside it.
TEST_F(GStringTest, GrowthFailureKeepsLengthAndText) {
  const GuestAddr s = NewString();
  SetText(s, u"abc");
  const GuestAddr rep = GString_Rep(s), data = GStringRep_Data(rep);
  const auto taken = ExhaustGuestHeap();
  GString_SetLength(s, 500);
  EXPECT_EQ(GStringRep_Length(rep), 4);
  EXPECT_EQ(GStringRep_Data(rep), data);
  EXPECT_EQ(Text(s), u"abc");
  GString_Resize(s, 500);
  EXPECT_EQ(GStringRep_Length(rep), 4);
  EXPECT_FALSE(GStringRep_SetLength(rep, -1));
  ReleaseGuestHeap(taken);
  EXPECT_TRUE(GuestHeapIntact());
}

TEST_F(GStringTest, FullHeapAtInitAndDetach) {
  const GuestAddr a = NewString(), b = NewString();
  SetText(a, u"kept");
  GString_Assign(b, a);
  const auto taken = ExhaustGuestHeap();
  // Detaching needs a copy: without one both stay shared, intact.
  EXPECT_EQ(GString_Data(b), GStringRep_Data(GString_Rep(a)));
  EXPECT_EQ(GString_Rep(b), GString_Rep(a));
  EXPECT_EQ(Guest_ReadI32(GString_CountWord(a)), 2);
  // Room for the representation but not its count: no string is half made.
  Guest_Free(Guest_Ptr(taken.back()));
  const GuestAddr c = 0x2F0000;
  GString_Init(c);
  EXPECT_EQ(GString_Rep(c), 0u);
  EXPECT_EQ(GString_CountWord(c), 0u);
  EXPECT_EQ(Guest_ReadU32(c + 8), 0x2EAF20u);
  EXPECT_EQ(GString_Data(c), 0u);
  GString_SetLength(c, 4);  // no representation: nothing to change
  ReleaseGuestHeap({taken.begin(), taken.end() - 1});
}

}  // namespace
