// Typed fields of guest records: values read and written in place, at any
// alignment, and pointer fields that can only be followed.
#include "guest/guest_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "support/guest_memory.h"

namespace {

// A small record laid out as the game lays its records: a misaligned i16 and
// f32, a pointer to another record and a pointer to a word of a third.
struct Leaf : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::int32_t> value() const { return At<std::int32_t>(4); }
};

struct Node : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 24;
  GuestField<std::uint8_t> tag() const { return At<std::uint8_t>(0); }
  GuestField<std::int16_t> hp() const { return At<std::int16_t>(1); }
  GuestField<float> speed() const { return At<float>(3); }
  GuestField<std::uint32_t> flags() const { return At<std::uint32_t>(7); }
  GuestPtrField<Leaf> leaf() const { return PtrAt<Leaf>(11); }
  GuestPtrField<GuestField<std::int32_t>> word() const { return PtrAt<GuestField<std::int32_t>>(15); }
  GuestArray<std::int16_t, 2> pair() const { return ArrayAt<std::int16_t, 2>(19); }
};

// What must not compile: offsets added to a pointer, a pointer read as a
// number, a value field bound to a pointer.
template <typename P>
concept TakesOffset = requires(P p) { p + 120; };
template <typename P>
concept ReadsAsNumber = requires(P p) { static_cast<std::uint32_t>(p); };
template <typename P>
concept ReadsAsSigned = requires(P p) { static_cast<std::int64_t>(p); };
template <typename P>
concept ReadsAsNumberImplicitly = std::is_convertible_v<P, std::uint32_t>;

static_assert(!TakesOffset<GuestPtrField<Leaf>>);
static_assert(!TakesOffset<GuestPtr<Leaf>>);
static_assert(!TakesOffset<GuestPtrField<GuestField<std::int32_t>>>);
static_assert(!ReadsAsNumber<GuestPtrField<Leaf>>);
static_assert(!ReadsAsNumber<GuestPtr<Leaf>>);
static_assert(!ReadsAsNumberImplicitly<GuestPtrField<Leaf>>);
static_assert(!ReadsAsNumberImplicitly<GuestPtr<Leaf>>);
static_assert(!ReadsAsSigned<GuestPtrField<Leaf>>);
static_assert(!ReadsAsSigned<GuestPtr<Leaf>>);
// The concepts do see a plain value field as a number.
static_assert(ReadsAsNumber<GuestField<std::int32_t>> && TakesOffset<GuestField<std::int32_t>>);
static_assert(!std::is_convertible_v<GuestPtr<Leaf>, GuestPtr<Node>>);
static_assert(!std::is_convertible_v<GuestAddr, Node>);
// Following a pointer field gives the pointee's view.
static_assert(std::is_same_v<decltype(*Node{0}.leaf()), Leaf>);
static_assert(std::is_same_v<decltype(*Node{0}.word()), GuestField<std::int32_t>>);
static_assert(std::is_same_v<decltype(Node{0}.leaf().get()), GuestPtr<Leaf>>);

class GuestFieldTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Odd addresses, so that every multi-byte field is misaligned.
    base_ = qmr::test::GuestZeroed(64) + 1;
    leaf_ = qmr::test::GuestZeroed(16);
  }
  GuestAddr base_ = 0, leaf_ = 0;
};

TEST_F(GuestFieldTest, ReadsAndWritesTheSameBytesAsPlainGuestAccess) {
  const Node n{base_};
  Guest_WriteI16(base_ + 1, -7);
  Guest_WriteF32(base_ + 3, 2.5f);
  EXPECT_EQ(n.hp(), -7);
  EXPECT_EQ(n.speed(), 2.5f);
  n.hp() = 300;
  n.flags() = 0x80000001u;
  n.tag() = 0xAB;
  EXPECT_EQ(Guest_ReadI16(base_ + 1), 300);
  EXPECT_EQ(Guest_ReadU32(base_ + 7), 0x80000001u);
  EXPECT_EQ(Guest_ReadU8(base_), 0xAB);
  // The neighbours of a written field keep their bytes.
  EXPECT_EQ(Guest_ReadF32(base_ + 3), 2.5f);
  EXPECT_EQ(Guest_ReadU8(base_ + 11), 0);
  EXPECT_EQ(n.hp().addr(), base_ + 1);
}

TEST_F(GuestFieldTest, CompoundOperatorsWorkAsOnAPlainMember) {
  const Node n{base_};
  n.hp() = 5;
  n.hp() += 1;
  EXPECT_EQ(n.hp(), 6);
  if (n.hp() > 0) n.hp()--;
  EXPECT_EQ(n.hp(), 5);
  EXPECT_EQ(n.hp()++, 5);
  EXPECT_EQ(++n.hp(), 7);
  n.hp() -= 10;
  EXPECT_EQ(n.hp(), -3);
  // The stored width wraps as the field's type does.
  n.hp() = 32767;
  n.hp() += 1;
  EXPECT_EQ(n.hp(), -32768);
  n.flags() = 0x0f;
  n.flags() |= 0x100;
  n.flags() &= ~0x1u;
  n.flags() ^= 0x2;
  EXPECT_EQ(n.flags(), 0x10cu);
  EXPECT_NE(n.flags() & 0x100, 0u);
  n.speed() *= 4.0f;
  n.speed() /= 2.0f;
  EXPECT_EQ(n.speed(), 0.0f);
  n.speed() = 1.5f;
  n.speed() *= 2;
  EXPECT_EQ(n.speed(), 3.0f);
}

TEST_F(GuestFieldTest, AssigningAFieldCopiesItsValueNotItsAddress) {
  const Node a{base_}, b{base_ + 32};
  a.hp() = 11;
  b.hp() = a.hp();
  a.hp() = 12;
  EXPECT_EQ(b.hp(), 11);
  EXPECT_EQ(b.hp().addr(), base_ + 33);
  const std::int16_t v = a.hp();
  EXPECT_EQ(v, 12);
}

TEST_F(GuestFieldTest, ArraysIndexTheirElements) {
  const Node n{base_};
  n.pair()[1] = -2;
  n.pair()[0] = 9;
  EXPECT_EQ(Guest_ReadI16(base_ + 19), 9);
  EXPECT_EQ(Guest_ReadI16(base_ + 21), -2);
  EXPECT_EQ(n.pair().addr(), base_ + 19);
}

TEST_F(GuestFieldTest, PointerFieldsLeadToTheirPointeeAndStoreAddresses) {
  const Node n{base_};
  EXPECT_FALSE(n.leaf());
  EXPECT_FALSE(n.leaf().Reachable());
  n.leaf() = GuestPtr<Leaf>(leaf_);
  EXPECT_EQ(Guest_ReadU32(base_ + 11), leaf_);
  EXPECT_TRUE(n.leaf());
  EXPECT_TRUE(n.leaf().Reachable());
  (*n.leaf()).value() = 42;
  EXPECT_EQ(Guest_ReadI32(leaf_ + 4), 42);
  EXPECT_EQ(n.leaf()->value(), 42);
  EXPECT_EQ(n.leaf().get().addr(), leaf_);
  EXPECT_EQ(n.leaf().addr(), base_ + 11);  // the pointer word itself
  EXPECT_EQ(n.leaf().get(), GuestPtrTo(Leaf{leaf_}));

  // A pointer to a word: the word itself is read and written through it.
  n.word() = GuestPtr<GuestField<std::int32_t>>(leaf_ + 4);
  EXPECT_EQ(*n.word(), 42);
  *n.word() = 0;
  EXPECT_EQ(Guest_ReadI32(leaf_ + 4), 0);

  n.leaf() = nullptr;
  EXPECT_EQ(Guest_ReadU32(base_ + 11), 0u);
}

TEST_F(GuestFieldTest, APointerOutsideGuestMemoryIsNotReachable) {
  const Node n{base_};
  n.leaf() = GuestPtr<Leaf>(0x90000000u);
  EXPECT_TRUE(n.leaf());
  EXPECT_FALSE(n.leaf().Reachable());
  // The pointee's whole size counts: a record starting at the last bytes of
  // the heap does not fit.
  EXPECT_TRUE(GuestPtr<GuestField<std::int32_t>>(kGuestMainEnd - 4).Reachable());
  EXPECT_FALSE(GuestPtr<Leaf>(kGuestMainEnd - 4).Reachable());
  EXPECT_FALSE(GuestPtr<Node>(kGuestMainEnd - Node::kSize + 1).Reachable());
  EXPECT_TRUE(GuestPtr<Node>(kGuestMainEnd - Node::kSize).Reachable());
}

}  // namespace
