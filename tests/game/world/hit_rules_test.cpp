#include "game/world/hit_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/world/volumes.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/volume_image.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using namespace vol;

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
std::int32_t I(GuestAddr a) { return Guest_ReadI32(a); }
std::uint32_t Bits(GuestAddr v) { return Guest_ReadU32(v + kResult); }

constexpr std::int32_t kMotion = 7;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(HitDamageTest, DamageOfABlow) {
  struct Case {
    const char* name;
    std::int32_t base;
    std::uint32_t flags;
    std::int32_t difficulty, attack, defence, attacker, victim, damage;
  };
  const Case cases[] = {
      {"player, easy, raised: 3 -> 4 -> 6", 3, 1, 0, 0, 0, 0, 5, 6},
      {"player on hard", 10, 0, 2, 0, 0, 0, 5, 5},
      {"o 20, r -10: x 1.3", 10, 0, 1, 20, -10, 1, 2, 13},
      {"o -10, r 20: / 1.3", 10, 0, 1, -10, 20, 1, 2, 7},
      {"both percentages positive", 100, 0, 1, 20, 10, 1, 2, 109},
      {"both negative, r below o", 100, 0, 1, -10, -30, 1, 2, 120},
      {"base 1 against a strong sword", 1, 0, 1, 0, 500, 1, 2, 1},
      {"no base, no damage", 0, 3, 0, 100, 0, 0, 0, 0},
      {"the player struck, halved, on hard", 10, 2, 2, 0, 0, 1, 0, 7},
      {"the player struck on easy", 10, 0, 0, 0, 0, 1, 0, 5},
      {"a negative base stays negative", -40, 0, 1, 0, 0, 1, 2, -40},
      {"products saturate", kMax, 1, 0, 100, 0, 0, 2, kMax},
      {"products saturate below", kMin, 0, 1, 100, 0, 1, 2, kMin},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hit_DamageOf(c.base, c.flags, c.difficulty, c.attack, c.defence, c.attacker, c.victim), c.damage)
        << c.name;
}

class HitRulesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    list_ = VolumeImage_StartList();
    state_ = Alloc(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    Guest_WriteI8(state_ + 0x105, 1);
    attacker_ = MakeFighter(1, 500);
    victim_ = MakeFighter(2, 100);
    PlaceFighter(victim_, 0, 0, 1);
    body_ = Volumes_AddBody(list_, victim_.body_owner);
    sword_ = Volumes_AddSword(list_, attacker_.sword_owner);
    Guest_WriteI32(sword_ + kEnabled, 1);
    WriteGuestFloats(sword_ + kCentre, {0.5f, 1, 0.5f, 1});
    WriteGuestFloats(body_ + kCentre, {0, 1, 1, 1});
  }
  void Attack(const AttackSpec& a, std::int32_t motion = kMotion) {
    RegisterAttack(motion, a);
    Guest_WriteI32(attacker_.motion, motion);
  }
  // One frame's contact of the victim's body with the attacker's sword.
  void Strike() {
    Body_Clear(body_);
    Sword_Clear(sword_);
    Contact_Apply(body_, sword_);
  }
  void ExpectBits(std::uint32_t body, std::uint32_t sword) const {
    EXPECT_EQ(Bits(body_), body);
    EXPECT_EQ(Bits(sword_), sword);
  }
  GuestAddr state_ = 0, list_ = 0, body_ = 0, sword_ = 0;
  Fighter attacker_, victim_;
};

TEST_F(HitRulesTest, ABladeStrikesKillsAndIsCounted) {
  GiveSword(attacker_, 0, 0, 1);
  Attack({.base = 30});
  Strike();
  EXPECT_EQ(Bits(body_), 0x20u);  // the blade bit by the sword model record (none here)
  EXPECT_EQ(Bits(sword_), 0x10000004u);
  EXPECT_EQ(I(body_ + kDamage), 30);
  EXPECT_EQ(I(body_ + kBaseDamage), 30);
  EXPECT_EQ(I(body_ + kReaction), 0x10000021);  // the victim faces +z, away from its attacker: from behind
  EXPECT_EQ(I(sword_ + kWear), 3);
  EXPECT_EQ(I(sword_ + kScore), 3);
  EXPECT_EQ(I(sword_ + kKills), 0);
  EXPECT_EQ(Guest_ReadU32(victim_.last_attacker), attacker_.status);
  EXPECT_EQ(Guest_ReadU32(attacker_.status + 0xd8), victim_.status);
  // Direction from the victim to its attacker, and where it was hit.
  EXPECT_FLOAT_EQ(Guest_ReadF32(body_ + kHitFrom + 8), -1.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(body_ + kHitAt), 0.5f);

  // A kill: the whole hit points or more, floor -1.
  Guest_WriteI16(victim_.status + 0x40, 30);
  Strike();
  EXPECT_EQ(Bits(sword_), 0x10000104u);
  EXPECT_EQ(I(sword_ + kKills), 1);
  EXPECT_EQ(I(sword_ + kScore), 8);
  EXPECT_EQ(I(sword_ + kFinishes), 0);
  // With a floor it takes the damage but is never killed.
  Guest_WriteI16(victim_.status + 0x48, 0);
  Strike();
  EXPECT_EQ(I(body_ + kDamage), 30);
  EXPECT_EQ(I(sword_ + kKills), 0);
  // A weak attacker, a marked blade, the model's blade bit.
  Guest_WriteI16(victim_.status + 0x48, -1);
  Guest_WriteI16(attacker_.status + 0x40, 399);
  const GuestAddr model = Alloc(0x60);
  Guest_WriteI16(model + 6, 1);
  Guest_WriteU32(attacker_.swords, model);
  Guest_WriteI32(attacker_.act, 0x200);
  Strike();
  EXPECT_EQ(Bits(body_), 0x140u);
  EXPECT_EQ(Bits(sword_) & 0x800u, 0x800u);
}

TEST_F(HitRulesTest, ABladeWithoutASwordDealsASixteenth) {
  struct Case {
    bool sword;
    std::int32_t special, base, damage;
  };
  std::int32_t motion = kMotion;
  for (const Case& c : {Case{false, 0, 40, 2}, Case{false, 0, -40, -3}, Case{true, 0, 40, 2}, Case{true, 1, 40, 40}}) {
    Guest_WriteU32(attacker_.sword_word, 0);
    if (c.sword) GiveSword(attacker_, 0, 0, c.special);
    Attack({.base = c.base}, ++motion);
    Strike();
    EXPECT_EQ(I(body_ + kDamage), c.damage) << c.sword << " " << c.special << " " << c.base;
    // Without a sword nothing is cut: no blade bit, no hit bit.
    EXPECT_EQ(Bits(body_) & 0x60u, c.sword ? 0x20u : 0u);
  }
}

TEST_F(HitRulesTest, WholeHitPointsAndMultipliers) {
  GiveSword(attacker_, 0, 0, 1);
  Attack({.base = 4});
  // Every counted blade swing takes the whole hit points when the game says so.
  Guest_WriteU8(state_ + 0x104, 1);
  Guest_WriteI16(victim_.status + 0x40, 77);
  Strike();
  EXPECT_EQ(I(body_ + kDamage), 77);
  EXPECT_EQ(I(sword_ + kKills), 1);
  Guest_WriteU8(state_ + 0x104, 0);
  struct Case {
    std::int32_t act, special, combo;
    bool engaged;
    std::int32_t damage, finishes;
    std::uint32_t sword_bits;
  };
  const Case cases[] = {
      {0x40, 0, 0, true, 77, 1, 0x30},    // an ordinary victim caught engaged: finished
      {0x40, 2, 1, true, 8, 0, 0x30},     // a special one: the combo table, 2
      {0x40, 2, 2, true, 12, 0, 0x30},    // 3
      {0x40, 1, 0, true, 4, 0, 0x10},     // 0: the plain damage; +0x0c of 1 gives 0x10
      {0x40, 2, 1, false, 4, 0, 0},       // not engaged with the attacker
      {0x80, 2, 0, false, 8, 0, 0x30},    // 0x80: 2 for a special one
      {0xC0, 2, 0, false, 4, 0, 0x30},    // 0x40 with someone else engaged: 0x80 does not count
      {0xC0, 0, 0, false, 4, 0, 0x30},    // nor does it finish an ordinary one
  };
  for (const Case& c : cases) {
    Guest_WriteI32(victim_.act, c.act);
    Guest_WriteI32(victim_.status + 0x0c, c.special);
    Guest_WriteI32(attacker_.combo, c.combo);
    Guest_WriteI16(victim_.status + 0x46, 1);  // other team than the attacker's 0
    // The victim's engaged word names the attacker when the victim struck it first.
    Guest_WriteU32(victim_.status + 0xd8, c.engaged ? attacker_.status : 0);
    Strike();
    EXPECT_EQ(I(body_ + kDamage), c.damage) << c.act << " " << c.special << " " << c.combo;
    EXPECT_EQ(I(sword_ + kFinishes), c.finishes);
    EXPECT_EQ(Bits(sword_) & 0x30u, c.sword_bits);
    EXPECT_EQ((Bits(body_) & 0x200u) != 0, c.sword_bits != 0);
  }
}

TEST_F(HitRulesTest, GuardsBlocksAndSparedVictims) {
  GiveSword(attacker_, 0, 0, 1);
  Attack({.base = 500});
  // The victim guards with a sword of its own: no kill, however much it takes.
  Guest_WriteI32(victim_.act, 0x2000);
  GiveSword(victim_, 0, 0, 1);
  Strike();
  ExpectBits(0x1000u, 0x10000001u);
  EXPECT_EQ(I(body_ + kDamage), 500);
  EXPECT_EQ(I(sword_ + kKills), 0);
  EXPECT_EQ(I(body_ + kGuardWear), 64);
  EXPECT_EQ(I(body_ + kGuardReaction), 0x31);
  EXPECT_EQ(I(sword_ + kWear), 5);
  EXPECT_EQ(I(sword_ + kScore), 1);
  // A heavy attack (0x4000000) through the guard.
  Guest_WriteI32(attacker_.act, 0x4000000);
  Strike();
  ExpectBits(0x2000u, 0x10000003u);
  EXPECT_EQ(I(sword_ + kScore), 5);
  // A blocked blow (0x800) on a victim without its guard.
  Guest_WriteI32(attacker_.act, 0x800);
  Guest_WriteI32(victim_.act, 0);
  Strike();
  ExpectBits(0u, 8u);
  EXPECT_EQ(I(sword_ + kWear), 3);
  // A same-team hit on a special victim marks the hit and deals nothing.
  Guest_WriteI32(attacker_.act, 0);
  Guest_WriteI32(victim_.status + 0x0c, 2);
  Strike();
  EXPECT_EQ(Bits(sword_) & 4u, 4u);
  EXPECT_EQ(I(body_ + kDamage), 0);
  EXPECT_EQ(Bits(sword_) & 0x10000000u, 0u);
  // The victim's own sword volume never strikes it.
  Guest_WriteU32(attacker_.status, 2);
  Strike();
  EXPECT_EQ(Bits(sword_), 0u);
}

TEST_F(HitRulesTest, OtherAttacksAndDeadBodies) {
  Attack({.kind = 3, .base = 12});
  Strike();
  ExpectBits(0x10u, 0x10000008u);
  EXPECT_EQ(I(body_ + kDamage), 12);
  // A dead body: only the dead-body marks.
  Guest_WriteI32(victim_.flags, 0x10);
  Strike();
  ExpectBits(0x10u, 0x20000008u);
  EXPECT_EQ(I(body_ + kDamage), 0);
  GiveSword(attacker_, 0, 0, 1);
  Attack({.kind = 16, .base = 12}, kMotion + 1);
  Strike();
  ExpectBits(0x20u, 0x20000004u);
  EXPECT_EQ(I(sword_ + kWear), 3);
  // A busy victim is not struck by an unmarked blow.
  Guest_WriteI32(victim_.flags, 0);
  Guest_WriteI32(victim_.busy, 1);
  Strike();
  EXPECT_EQ(Bits(body_) | Bits(sword_), 0u);
}

TEST_F(HitRulesTest, BodiesApproachPushAndStrike) {
  Fighter other = MakeFighter(3);
  const GuestAddr l = body_, h = Volumes_AddBody(list_, other.body_owner);
  PlaceFighter(victim_, 0, 0, 0);
  PlaceFighter(other, 0, 3, 0);  // the same x and z
  WriteGuestFloats(victim_.step_to, {0.5f, 0, 0.5f, 1});
  Guest_WriteI32(victim_.act, 0x10000);
  Contact_Apply(l, h);
  EXPECT_EQ(Bits(l) | Bits(h), 0u);
  Guest_WriteI32(victim_.act, 0x400);
  Contact_Apply(l, h);
  EXPECT_EQ(Bits(h), 4u);
  // Apart in x with the victim stepping toward the other: both pushed.
  PlaceFighter(other, 2, 0, 0);
  WriteGuestFloats(victim_.step_to, {0.5f, 0, 0, 1});
  Guest_WriteI32(victim_.act, 0x10000);
  Guest_WriteI32(other.act, 0x10000);
  WriteGuestFloats(l + kMatrix + 32, {1, 0, 0, 0});  // both face +x
  WriteGuestFloats(h + kMatrix + 32, {1, 0, 0, 0});
  Body_Clear(l);
  Body_Clear(h);
  Contact_Apply(l, h);
  EXPECT_EQ(Bits(l), 3u);
  EXPECT_EQ(Bits(h), 2u);
  EXPECT_EQ(I(l + kPushSide), 1);
  EXPECT_EQ(I(h + kPushSide), 2);
  EXPECT_EQ(Guest_ReadU32(victim_.last_attacker), other.status);
  EXPECT_EQ(Guest_ReadU32(other.last_attacker), victim_.status);
  // A body out of contact (+0x194) takes no part.
  Body_Clear(l);
  Guest_WriteI32(h + kNoContact, 1);
  Contact_Apply(l, h);
  EXPECT_EQ(Bits(l), 0u);
}

TEST_F(HitRulesTest, AFallenCharacterOutsideTheFrontCone) {
  Fighter other = MakeFighter(3);
  const GuestAddr h = Volumes_AddBody(list_, other.body_owner);
  Guest_WriteI32(other.flags, 0x10);  // H has fallen
  Guest_WriteI32(victim_.targets, 0x1000000);
  Guest_WriteI32(victim_.act, 0x200000);
  // The victim stands at (0, 0, 1) facing +z; H steps to a point one unit
  // away at the given ground-plane cosine from that facing.
  WriteGuestFloats(victim_.status + 0x70, {0, 0, 1, 0});
  for (const auto& [cosine, bits] : {std::pair{0.5f, 8u}, {0.7f, 0u}}) {
    WriteGuestFloats(other.step_to, {std::sqrt(1.0f - cosine * cosine), 0, 1.0f + cosine, 1});
    Body_Clear(body_);
    Contact_Apply(body_, h);
    EXPECT_EQ(Bits(body_), bits) << cosine;
  }
}

TEST_F(HitRulesTest, ThrownObjectsAndItems) {
  const GuestAddr object = Alloc(0x70);
  WriteGuestFloats(object + 0x30, {0, 0, 3, 1});
  const GuestAddr item = Volumes_AddItem(list_, object, 0.2f, 0.2f, 0.2f);
  const GuestAddr thrower_body = Volumes_AddBody(list_, attacker_.body_owner);
  Guest_WriteI32(item + kItemFlags, 1 | kItemThrown);
  Guest_WriteU32(item + kThrower, attacker_.status);
  Contact_Apply(thrower_body, item);
  EXPECT_EQ(Bits(item), 1u);
  EXPECT_EQ(Bits(thrower_body), 0u);
  for (int frame = 0; frame < 2; ++frame) {
    Body_Clear(body_);
    Guest_WriteU32(item + kResult, 0);
    Contact_Apply(body_, item);
    EXPECT_EQ(Bits(body_), frame == 0 ? 0x10u : 0u);
    EXPECT_EQ(I(body_ + kDamage), frame == 0 ? 1 : 0);
    EXPECT_EQ(Bits(item), frame == 0 ? 5u : 1u);
  }
  EXPECT_EQ(Guest_ReadU32(victim_.last_attacker), attacker_.status);
  EXPECT_EQ(I(item + kThrower), 0);
  EXPECT_EQ(I(item + kItemFlags), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(body_ + kHitAt + 8), 3.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(body_ + kHitFrom + 8), 1.0f);
  // A body attacking (0x400) or a sword touching it.
  Guest_WriteI32(victim_.act, 0x400);
  Guest_WriteU32(item + kResult, 0);
  Contact_Apply(body_, item);
  EXPECT_EQ(Bits(item), 3u);
  Guest_WriteU32(item + kResult, 0);
  Contact_Apply(sword_, item);
  EXPECT_EQ(Bits(item), 3u);
  EXPECT_FLOAT_EQ(Guest_ReadF32(item + kTouchedAt), 0.5f);
}

TEST_F(HitRulesTest, TheEngagedShortcutSkipsTheGeometry) {
  GiveSword(attacker_, 0, 0, 1);
  Attack({.base = 5});
  // Far apart, radii 0: only the shortcut can pair them.
  WriteGuestFloats(sword_ + kCentre, {50, 0, 0, 1});
  Guest_WriteI32(attacker_.act, 0x200);
  Volumes_Collide(list_);
  EXPECT_EQ(Bits(sword_), 0u);
  Guest_WriteU32(victim_.last_attacker, attacker_.status);
  Guest_WriteU32(attacker_.status + 0xd8, victim_.status);
  Volumes_Collide(list_);
  EXPECT_EQ(Bits(sword_) & 4u, 4u);
  EXPECT_EQ(I(body_ + kDamage), 5);
}

}  // namespace
