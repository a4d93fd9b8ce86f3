// The items page's effect rules: what each effect kind changes in the game
// state, the player's status and the sword, when it is refused, and how an
// item's two effect nibbles decide where it is used.
#include "game/ui/items_page.h"

#include <gtest/gtest.h>

#include <cstring>

#include "files/message_table.h"
#include "game/chara/item_db.h"
#include "game/event/builtins_chara.h"
#include "game/ui/image_bank.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"

namespace {

using namespace qmr::test;
namespace ie = item_effect;
namespace cs = chara_status;

class ItemsPageTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    state_ = Alloc(kGameStateSize);
    status_ = Alloc(cs::kSize);
    bank_ = Alloc(image_bank::kSize);
    sword_ = state_ + game_state::kCarriedSwords;
    MessageTable_Get()->messages.clear();
    MessageTable_Get()->messages[ie::kQualityMessage] = PutGuestText(Alloc(16), u"worn");
  }
  void TearDown() override {
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }
  static GuestAddr Alloc(std::uint32_t n) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(n));
    std::memset(Guest_Ptr(a), 0, n);
    return a;
  }
  static void I16(GuestAddr at, std::int32_t v) { Guest_WriteU16(at, static_cast<std::uint16_t>(v)); }
  static std::int32_t I16(GuestAddr at) { return static_cast<std::int16_t>(Guest_ReadU16(at)); }
  // Player hp and maximum in both the status and the game state.
  void Player(std::int32_t hp, std::int32_t max) {
    I16(status_ + cs::kHp, hp);
    I16(status_ + cs::kHpMax, max);
    I16(state_ + ie::kHp, hp);
    I16(state_ + ie::kHpMax, max);
  }
  bool Apply(std::int32_t kind, std::int32_t amount) {
    return Item_ApplyEffect(bank_, kind, amount, state_, status_, sword_);
  }

  GuestAddr state_ = 0, status_ = 0, bank_ = 0, sword_ = 0;
};

TEST_F(ItemsPageTest, HpEffectsHealHurtAndRefuse) {
  struct Case {
    std::int32_t hp, max, amount;
    bool ok;
    std::int32_t hp_after, healed, lost;
  };
  const Case cases[] = {
      {50, 100, 30, true, 80, 30, 0},      // plain heal
      {90, 100, 30, true, 100, 30, 0},     // capped at the maximum; the full amount counts as healed
      {100, 100, 30, false, 100, 0, 0},    // full hp: refused
      {50, 100, -80, true, 1, 0, 49},      // hurt never below 1; the drop counts as lost
      {1, 100, -5, false, 1, 0, 0},        // at 1 a hurt is refused
      {0, 100, 30, false, 0, 0, 0},        // dead: nothing heals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hp << "/" << c.max << " + " << c.amount);
    Player(c.hp, c.max);
    I16(state_ + ie::kHealed, 0);
    I16(state_ + ie::kHpLost, 0);
    EXPECT_EQ(Apply(1, c.amount), c.ok);
    EXPECT_EQ(I16(status_ + cs::kHp), c.hp_after);
    EXPECT_EQ(I16(state_ + ie::kHp), c.hp_after);
    EXPECT_EQ(Guest_ReadU16(state_ + ie::kHealed), c.healed);
    EXPECT_EQ(Guest_ReadU16(state_ + ie::kHpLost), c.lost);
  }
  // The healed counter stops at its top.
  Player(10, 100);
  Guest_WriteU16(state_ + ie::kHealed, 0xfff0);
  EXPECT_TRUE(Apply(1, 50));
  EXPECT_EQ(Guest_ReadU16(state_ + ie::kHealed), 0xffff);
  // No status: nothing to heal.
  EXPECT_FALSE(Item_ApplyEffect(bank_, 1, 10, state_, 0, sword_));
}

TEST_F(ItemsPageTest, HpMaximumAndCounterEffects) {
  Player(80, 100);
  EXPECT_TRUE(Apply(2, -50));  // the maximum falls below hp: hp follows and counts as lost
  EXPECT_EQ(I16(status_ + cs::kHpMax), 50);
  EXPECT_EQ(I16(state_ + ie::kHpMax), 50);
  EXPECT_EQ(I16(status_ + cs::kHp), 50);
  EXPECT_EQ(I16(state_ + ie::kHp), 50);
  EXPECT_EQ(Guest_ReadU16(state_ + ie::kHpLost), 30);
  Player(100, 1990);
  EXPECT_TRUE(Apply(2, 100));
  EXPECT_EQ(I16(status_ + cs::kHpMax), 2000);
  EXPECT_FALSE(Apply(2, 1));
  Player(1, 1);
  EXPECT_FALSE(Apply(2, -1));

  I16(state_ + ie::kCounter, 3);
  I16(state_ + ie::kCounterMax, 5);
  EXPECT_TRUE(Apply(3, 10));
  EXPECT_EQ(I16(state_ + ie::kCounter), 5);
  EXPECT_FALSE(Apply(3, 1));
  EXPECT_TRUE(Apply(4, -3));  // the counter never stays above its new maximum
  EXPECT_EQ(I16(state_ + ie::kCounterMax), 2);
  EXPECT_EQ(I16(state_ + ie::kCounter), 2);
  EXPECT_TRUE(Apply(4, 40));
  EXPECT_EQ(I16(state_ + ie::kCounterMax), 15);
  EXPECT_EQ(I16(state_ + ie::kCounter), 2);
  EXPECT_FALSE(Apply(4, 1));
  I16(state_ + ie::kCounter, 1);
  EXPECT_FALSE(Apply(3, -1));
}

TEST_F(ItemsPageTest, SwordEffectsStopAt500AndWornQualityRefusesWithItsMessage) {
  Guest_WriteU32(sword_ + sword::kAttack, 480);
  EXPECT_TRUE(Apply(6, 50));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kAttack), 500u);
  EXPECT_FALSE(Apply(6, 1));
  EXPECT_EQ(Guest_ReadU32(bank_ + image_bank::kUser), 0u);  // a full value sets no message
  Guest_WriteU32(sword_ + sword::kDefense, 10);
  EXPECT_TRUE(Apply(7, 5));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kDefense), 15u);

  Guest_WriteU16(sword_ + sword::kQualityA, 7);
  Guest_WriteU16(sword_ + sword::kQualityB, 2);
  EXPECT_FALSE(Apply(7, 5));
  EXPECT_EQ(Guest_ReadU32(sword_ + sword::kDefense), 15u);
  EXPECT_EQ(Guest_ReadU32(bank_ + image_bank::kUser), MessageTable_Get()->messages[ie::kQualityMessage]);
  EXPECT_FALSE(Item_ApplyEffect(0, 6, 5, state_, status_, 0));  // no sword, no bank: refused quietly
}

TEST_F(ItemsPageTest, ConditionsOnlyOnAClearWordAndOtherKindsAlwaysSucceed) {
  EXPECT_TRUE(Apply(10, 0));
  EXPECT_EQ(Guest_ReadU32(state_ + ie::kCondition), 2u);
  EXPECT_FALSE(Apply(9, 0));
  EXPECT_EQ(Guest_ReadU32(state_ + ie::kCondition), 2u);
  const GuestAddr before = Guest_ReadU32(state_ + ie::kCondition);
  for (const std::int32_t kind : {0, 5, 12, 13, 14, 15}) EXPECT_TRUE(Apply(kind, 99)) << kind;
  EXPECT_EQ(Guest_ReadU32(state_ + ie::kCondition), before);
  EXPECT_FALSE(Apply(8, 1));  // learning happens on the swords page only
}

TEST_F(ItemsPageTest, NibblesDecideWhereAnItemIsUsed) {
  const std::pair<std::uint8_t, ItemUse> cases[] = {
      {0x01, ItemUse::kImmediate}, {0x31, ItemUse::kImmediate}, {0xc0, ItemUse::kImmediate},
      {0x0c, ItemUse::kImmediate}, {0x06, ItemUse::kSword},     {0x87, ItemUse::kSword},
      {0x70, ItemUse::kSword},     {0x61, ItemUse::kNone},      {0x16, ItemUse::kNone},
      {0x00, ItemUse::kNone},      {0x05, ItemUse::kNone},      {0x1d, ItemUse::kNone},
  };
  for (const auto& [kinds, use] : cases) EXPECT_EQ(Item_Classify(kinds), use) << int{kinds};
}

TEST_F(ItemsPageTest, Item22CountsTo999) {
  Guest_WriteU16(state_ + ie::kItem22Uses, 997);
  for (int i = 0; i < 4; ++i) Item_CountUse(state_, ie::kItem22);
  EXPECT_EQ(Guest_ReadU16(state_ + ie::kItem22Uses), 999);
  Item_CountUse(state_, 21);
  EXPECT_EQ(Guest_ReadU16(state_ + ie::kItem22Uses), 999);
}

}  // namespace
