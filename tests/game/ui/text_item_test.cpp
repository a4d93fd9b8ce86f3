// Text items: own and borrowed texts, measuring through the font, scaling.
#include "game/ui/text_item.h"

#include <gtest/gtest.h>

#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"

namespace {

using namespace qmr::test;

class TextItemTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    font_.width = 1600;  // 100 x 16 pixels, in 1/16 pixels
    font_.height = 256;
    item_ = TextItem_Init(Guest_Addr(Guest_Alloc(kTextItemSize)));
  }
  std::int32_t Width() const { return Guest_ReadI32(item_ + 28); }
  std::int32_t Height() const { return Guest_ReadI32(item_ + 32); }
  float Scale() const { return Guest_ReadF32(item_ + 36); }

  RecordingFont font_;
  GuestAddr item_ = 0;
};

TEST_F(TextItemTest, InitLayout) {
  EXPECT_EQ(Guest_ReadU32(item_ + 16), 0x2EAF20u);
  EXPECT_EQ(Guest_ReadU32(item_ + 20), 0x2EAF30u);
  EXPECT_EQ(GStringRep_Length(GString_Rep(item_ + 8)), 1);  // the terminator alone
  EXPECT_EQ(GuestText(TextItem_ShownText(item_)), u"");
  EXPECT_EQ(Guest_ReadU32(item_ + 24), 0u);
  EXPECT_EQ(Width(), 0);
  EXPECT_EQ(Scale(), 1.0f);
  EXPECT_EQ(Guest_ReadI32(item_ + 40), 1);
}

TEST_F(TextItemTest, SetTextCopiesAndMeasures) {
  const GuestAddr src = PutGuestText(0x300000, u"Sword");
  EXPECT_EQ(TextItem_SetText(item_, src), 1);
  PutGuestText(src, u"Other");  // the item holds its own copy
  EXPECT_EQ(GuestText(TextItem_ShownText(item_)), u"Sword");
  EXPECT_EQ(Width(), 100);
  EXPECT_EQ(Height(), 16);
  EXPECT_EQ(font_.calls.back().text, u"Sword");
  EXPECT_EQ(TextItem_SetText(item_, 0), 0);
  EXPECT_EQ(GuestText(TextItem_ShownText(item_)), u"Sword");
}

TEST_F(TextItemTest, SetTextPtrBorrows) {
  const GuestAddr src = PutGuestText(0x300000, u"Borrowed");
  EXPECT_EQ(TextItem_SetTextPtr(item_, src), 1);
  EXPECT_EQ(Guest_ReadI32(item_ + 40), 0);
  EXPECT_EQ(TextItem_ShownText(item_), src);
  EXPECT_EQ(Width(), 100);
  EXPECT_EQ(TextItem_SetTextPtr(item_, 0), 0);
  EXPECT_EQ(TextItem_ShownText(item_), src);
}

TEST_F(TextItemTest, SetScaleScalesTheMeasuredSize) {
  TextItem_SetText(item_, PutGuestText(0x300000, u"x"));
  EXPECT_EQ(TextItem_SetScale(item_, 2.0f), 1);
  EXPECT_EQ(Width(), 201);  // (100 + 0.5) x 2
  EXPECT_EQ(Height(), 33);  // (16 + 0.5) x 2
  EXPECT_EQ(Scale(), 2.0f);
  // An item showing a borrowed text that is not set shows nothing.
  TextItem_SetTextPtr(item_, PutGuestText(0x300000, u"y"));
  Guest_WriteU32(item_ + 24, 0);
  EXPECT_EQ(TextItem_SetScale(item_, 3.0f), 0);
  EXPECT_EQ(Scale(), 1.0f);  // as the borrowing left it
}

TEST_F(TextItemTest, CopySharesTheTextAndTheDestructorFreesAll) {
  TextItem_SetText(item_, PutGuestText(0x300000, u"Same"));
  Guest_WriteI32(item_, 12);
  Guest_WriteI32(item_ + 4, -7);
  TextItem_SetScale(item_, 1.5f);
  const GuestAddr copy = TextItem_Copy(Guest_Addr(Guest_Alloc(kTextItemSize)), item_);
  EXPECT_EQ(GString_Rep(copy + 8), GString_Rep(item_ + 8));
  EXPECT_EQ(Guest_ReadI32(copy), 12);
  EXPECT_EQ(Guest_ReadI32(copy + 4), -7);
  EXPECT_EQ(Guest_ReadF32(copy + 36), 1.5f);
  EXPECT_EQ(Guest_ReadI32(copy + 28), Width());

  // Clearing one leaves the other's text.
  const GuestAddr buffer = TextItem_ClearText(copy);
  EXPECT_EQ(Guest_ReadU16(buffer), 0);
  EXPECT_EQ(GuestText(TextItem_ShownText(item_)), u"Same");

  EXPECT_EQ(TextItem_Dtor(copy, 1), copy);
  EXPECT_EQ(TextItem_Dtor(0, 1), 0u);
  // Flag 0 and -1 destroy without freeing the item.
  EXPECT_EQ(TextItem_Dtor(item_, 0xFFFF), item_);
  EXPECT_EQ(GString_Rep(item_ + 8), 0u);
  Guest_Free(Guest_Ptr(item_));
  EXPECT_EQ(WalkGuestHeap().live_blocks, 0u);
}

// Drawing places the item at its position from the screen centre (y upwards)
// plus the image's text offsets, in 1/16 pixels.
TEST_F(TextItemTest, DrawsAtTheScreenPositionWithTheFont) {
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);
  Guest_WriteU32(kGuestFontWord, 0x401230);
  Guest_WriteI32(kGuestTextOffsetX, 3);
  Guest_WriteI32(kGuestTextOffsetY, -4);
  TextItem_SetText(item_, PutGuestText(0x300000, u"Sword"));
  TextItem_SetScale(item_, 2.0f);
  Guest_WriteI32(item_, 10);
  Guest_WriteI32(item_ + 4, 20);

  font_.calls.clear();
  TextItem_Draw(item_, 0x80ff8040u, 0xfffff0u);
  TextItem_DrawCentered(item_, 0x80112233u, 7);
  ASSERT_EQ(font_.calls.size(), 4u);
  struct Expected {
    const char* op;
    std::uint32_t word;
  } expected[] = {{"SetColor", 0x80ff8040u}, {"DrawText", 0xfffff0u},
                  {"SetColor", 0x80112233u}, {"DrawTextCentered", 7}};
  for (int i = 0; i < 4; ++i) {
    const auto& c = font_.calls[i];
    EXPECT_EQ(c.op, expected[i].op);
    EXPECT_EQ(c.font, 0x401230u);
    EXPECT_EQ(c.word, expected[i].word);
    if (i % 2 == 1) {
      EXPECT_EQ(c.text, u"Sword");
      EXPECT_EQ(c.x, 32768 + 13 * 16);  // Gs_ScreenX((10 + 3) x 16, 0)
      EXPECT_EQ(c.y, 32768 - 16 * 16);  // Gs_ScreenY(-(20 - 4) x 16, 0)
      EXPECT_EQ(c.scale, 2.0f);
      EXPECT_EQ(c.spacing, 0.0f);
    }
  }

  // A borrowed text is drawn the same way.
  TextItem_SetTextPtr(item_, PutGuestText(0x300100, u"Lent"));
  font_.calls.clear();
  TextItem_Draw(item_, 0x80808080u, 1);
  ASSERT_EQ(font_.calls.size(), 2u);
  EXPECT_EQ(font_.calls[1].text, u"Lent");
}

TEST_F(TextItemTest, NothingToShowDrawsNothing) {
  // A fresh item: an empty own text and no borrowed one.
  TextItem_Draw(item_, 0x80808080u, 0);
  // An own text cleared again.
  TextItem_SetText(item_, PutGuestText(0x300000, u"x"));
  TextItem_ClearText(item_);
  TextItem_DrawCentered(item_, 0x80808080u, 0);
  // Showing the borrowed text while none is set.
  TextItem_SetText(item_, PutGuestText(0x300000, u"x"));
  Guest_WriteI32(item_ + 40, 0);
  TextItem_Draw(item_, 0x80808080u, 0);
  TextItem_DrawCentered(item_, 0x80808080u, 0);
  for (const auto& c : font_.calls) EXPECT_EQ(c.op, "MeasureText");
}

}  // namespace
