// The game's containers over guest memory: layouts, order, red-black rules,
// and an exhausted heap leaving every container as it was.
#include "guest/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "guest/heap.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// Allocates a container head in the guest heap and returns its guest address.
GuestAddr NewHead(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// ---- GList -----------------------------------------------------------------

using GListTest = GuestMemoryTest;

// Walks the list from the first node up to the sentinel, collecting each node's value.
std::vector<std::uint32_t> ListValues(GuestAddr list) {
  std::vector<std::uint32_t> v;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) v.push_back(GList_NodeValue(n));
  return v;
}

// Word 0 is the count and the sentinel sits at list+4. The sentinel's word 0 points to the last
// node and its word 4 to the first. Each node keeps prev at +0 and next at +4.
TEST_F(GListTest, AppendsInOrderAndLinksBothWays) {
  const GuestAddr list = NewHead(kGListSize);
  GList_Init(list);
  EXPECT_EQ(Guest_ReadI32(list), 0);
  EXPECT_EQ(Guest_ReadU32(list + 4), list + 4);
  EXPECT_EQ(Guest_ReadU32(list + 8), list + 4);

  // Insert places the value before the given position and returns the new node. Passing the end
  // appends.
  const GuestAddr a = GList_Insert(list, GList_End(list), 10);
  const GuestAddr b = GList_Insert(list, GList_End(list), 20);
  const GuestAddr c = GList_Insert(list, GList_End(list), 30);
  EXPECT_EQ(ListValues(list), (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(Guest_ReadI32(list), 3);
  EXPECT_EQ(Guest_ReadU32(list + 4), c);  // last
  EXPECT_EQ(Guest_ReadU32(a), list + 4);  // first's prev is the sentinel
  EXPECT_EQ(Guest_ReadU32(c + 4), list + 4);

  // Inserting before a node puts the value in front of it.
  GList_Insert(list, b, 15);
  EXPECT_EQ(ListValues(list), (std::vector<std::uint32_t>{10, 15, 20, 30}));
}

// The head is not a heap block, so after Clear the heap must match its state before the test:
// every node went back.
TEST_F(GListTest, EraseReturnsTheFollowerAndClearEmpties) {
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr list = 0x2F0000;  // a head embedded in an image record
  GList_Init(list);
  const GuestAddr a = GList_Insert(list, GList_End(list), 1);
  const GuestAddr b = GList_Insert(list, GList_End(list), 2);
  // Erase returns the node that followed the erased one.
  EXPECT_EQ(GList_Erase(list, a), b);
  EXPECT_EQ(GList_Erase(list, b), list + 4);  // erasing the last gives the end
  EXPECT_EQ(Guest_ReadU32(list + 4), list + 4);
  EXPECT_EQ(Guest_ReadU32(list + 8), list + 4);
  // The end is not a node: erasing it changes nothing.
  EXPECT_EQ(GList_Erase(list, list + 4), list + 4);
  EXPECT_EQ(Guest_ReadI32(list), 0);

  for (std::uint32_t i = 0; i < 5; ++i) GList_Insert(list, GList_End(list), i);
  GList_Clear(list);
  EXPECT_EQ(Guest_ReadI32(list), 0);
  EXPECT_TRUE(ListValues(list).empty());
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

// When no block is available, Insert returns 0 and leaves both count and links untouched.
TEST_F(GListTest, FullHeapLeavesTheListAsItWas) {
  const GuestAddr list = NewHead(kGListSize);
  GList_Init(list);
  GList_Insert(list, GList_End(list), 7);
  const auto taken = ExhaustGuestHeap();
  EXPECT_EQ(GList_Insert(list, GList_End(list), 8), 0u);
  EXPECT_EQ(Guest_ReadI32(list), 1);
  EXPECT_EQ(ListValues(list), (std::vector<std::uint32_t>{7}));
  ReleaseGuestHeap(taken);
}

// ---- GArray ----------------------------------------------------------------

using GArrayTest = GuestMemoryTest;

// The head holds capacity at word 0, count at word 4 and the data block at word 8. Capacity
// doubles from 1 only when the array is full: 1, 2, 4, 4, 8, ... for nine pushes.
TEST_F(GArrayTest, GrowsOneTwoFourEightAndKeepsElements) {
  const GuestAddr arr = NewHead(kGArraySize);  // zero-filled: empty
  const std::int32_t expected_capacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (std::int32_t i = 0; i < 9; ++i) {
    const std::uint32_t element[3] = {static_cast<std::uint32_t>(i), 0xAA, static_cast<std::uint32_t>(i) * 3};
    const GuestAddr stored = GArray_Push(arr, element, sizeof element);
    const GuestAddr data = Guest_ReadU32(arr + 8);
    ASSERT_NE(stored, 0u);
    // The element at index i starts at data + 12*i. For example, the fourth push is at data + 36.
    EXPECT_EQ(stored, data + 12u * static_cast<std::uint32_t>(i));  // Push gives the element
    EXPECT_EQ(Guest_ReadI32(arr), expected_capacity[i]) << "push " << i + 1;
    EXPECT_EQ(Guest_ReadU32(arr + 4), static_cast<std::uint32_t>(i + 1));
  }
  const GuestAddr data = Guest_ReadU32(arr + 8);
  for (std::uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(Guest_ReadU32(data + 12 * i), i);
    EXPECT_EQ(Guest_ReadU32(data + 12 * i + 8), i * 3);
  }
}

// Unlike Push, PushInt returns the data block rather than the new element. Five pushes pass
// through capacities 1, 2, 4 and 8, and each growth frees the previous block.
TEST_F(GArrayTest, PushIntGivesTheBlockAndOldBlocksAreFreed) {
  const GuestHeapReport before = WalkGuestHeap();
  const GuestAddr arr = 0x2F0000;
  for (std::int32_t v : {5, 6, 7, 8, 9}) {
    const GuestAddr block = GArray_PushInt(arr, v);
    EXPECT_EQ(block, Guest_ReadU32(arr + 8));
  }
  const GuestAddr data = Guest_ReadU32(arr + 8);
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(Guest_ReadI32(data + 4 * i), 5 + i);
  // Only the capacity-8 block is live; 1-, 2- and 4-element blocks went back.
  const GuestHeapReport after = WalkGuestHeap();
  EXPECT_EQ(after.live_blocks, before.live_blocks + 1);
  // The head is not a heap block, so only its data block needs freeing.
  Guest_Free(Guest_Ptr(data));
}

// The pushed source lies inside the block that growth replaces. It must be read before the old
// block goes back, so index 2 (data+8) holds 42.
TEST_F(GArrayTest, PushOfItsOwnElementSurvivesGrowth) {
  const GuestAddr arr = NewHead(kGArraySize);
  GArray_PushInt(arr, 41);
  GArray_PushInt(arr, 42);  // capacity 2, full
  const GuestAddr old = Guest_ReadU32(arr + 8);
  ASSERT_NE(GArray_Push(arr, Guest_Ptr(old + 4), 4), 0u);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(arr + 8) + 8), 42);
}

// With the heap exhausted, both push forms return 0. Capacity, count, data pointer and the stored
// element stay as they were.
TEST_F(GArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
  const GuestAddr arr = NewHead(kGArraySize);
  GArray_PushInt(arr, 1);
  const GuestAddr data = Guest_ReadU32(arr + 8);
  const auto taken = ExhaustGuestHeap();
  EXPECT_EQ(GArray_PushInt(arr, 2), 0u);
  std::int32_t big = 3;
  EXPECT_EQ(GArray_Push(arr, &big, 4), 0u);
  EXPECT_EQ(Guest_ReadI32(arr), 1);
  EXPECT_EQ(Guest_ReadU32(arr + 4), 1u);
  EXPECT_EQ(Guest_ReadU32(arr + 8), data);
  EXPECT_EQ(Guest_ReadI32(data), 1);
  ReleaseGuestHeap(taken);
}

// A count of 0x7FFFFFFF or 0xFFFFFFFF makes Push fail, and no data block is allocated.
TEST_F(GArrayTest, CountsFromBadDataAreRefusedNotWrapped) {
  // A count near 2^32 (a corrupted record) must not wrap the block size.
  const GuestAddr arr = NewHead(kGArraySize);
  Guest_WriteU32(arr + 4, 0x7FFFFFFF);
  std::uint32_t v = 1;
  EXPECT_EQ(GArray_Push(arr, &v, 4), 0u);
  Guest_WriteU32(arr + 4, 0xFFFFFFFF);
  EXPECT_EQ(GArray_Push(arr, &v, 4), 0u);
  EXPECT_EQ(Guest_ReadU32(arr + 8), 0u);
}

// ---- GMap ------------------------------------------------------------------

class GMapTest : public GuestMemoryTest {
 protected:
  // Each test gets a freshly allocated and initialised map.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    map_ = NewHead(kGMapSize);
    GMap_Init(map_);
  }

  // Collects keys in iteration order, which is ascending key order.
  std::vector<std::int32_t> Keys() const {
    std::vector<std::int32_t> keys;
    for (GuestAddr n = GMap_Begin(map_); n != GMap_End(map_); n = GMap_Next(n)) keys.push_back(GMap_NodeKey(n));
    return keys;
  }

  // Walks the tree and checks every structural rule: parent links (the
  // root's is the end node), colours in bit 0, a black root, no red node
  // with a red child, equal black height on every path, keys in order, the
  // count, the leftmost word and the end node's fixed words.
  ::testing::AssertionResult Valid() const {
    const GuestAddr end = GMap_End(map_);
    // The end node sits at map_+4: its word 0 is the root, its word 4 (map_+8) stays 0, and
    // map_+12 holds the leftmost node.
    if (Guest_ReadU32(map_ + 8) != 0) return ::testing::AssertionFailure() << "end node's right word is set";
    const GuestAddr root = Guest_ReadU32(map_ + 4);
    std::int32_t count = 0;
    std::string error;
    if (root != 0) {
      // Bit 0 of a node's parent word is its colour, so it is masked off before the address is
      // compared.
      if ((Guest_ReadU32(root + 8) & ~1u) != end) error = "root's parent is not the end node";
      if (Guest_ReadU32(root + 8) & 1u) error = "root is red";
    }
    GuestAddr leftmost = end;
    const std::int64_t kNone = INT64_MIN;
    std::int64_t last_key = kNone;
    // Returns the black height of a subtree, counting a null child as 1. For example, a lone black
    // node returns 1 + 1 = 2.
    auto walk = [&](auto&& self, GuestAddr n, GuestAddr parent) -> int {
      if (n == 0) return 1;
      ++count;
      const std::uint32_t pw = Guest_ReadU32(n + 8);
      if ((pw & ~1u) != parent) error = "bad parent link";
      if (n % 16 != 0) error = "node not 16-aligned";
      const bool red = pw & 1u;
      const GuestAddr l = Guest_ReadU32(n), r = Guest_ReadU32(n + 4);
      if (red && ((l && (Guest_ReadU32(l + 8) & 1u)) || (r && (Guest_ReadU32(r + 8) & 1u)))) error = "red-red";
      const int hl = self(self, l, n);
      // The first node reached in this in-order walk is the leftmost.
      if (leftmost == end) leftmost = n;
      const std::int32_t key = Guest_ReadI32(n + 12);
      // Keys must strictly increase, which also rules out duplicates.
      if (last_key != kNone && key <= last_key) error = "keys out of order";
      last_key = key;
      const int hr = self(self, r, n);
      if (hl != hr) error = "black heights differ";
      return hl + (red ? 0 : 1);
    };
    walk(walk, root, end);
    if (!error.empty()) return ::testing::AssertionFailure() << error;
    if (count != GMap_Count(map_)) return ::testing::AssertionFailure() << "count " << GMap_Count(map_) << " walked " << count;
    if (GMap_Begin(map_) != leftmost) return ::testing::AssertionFailure() << "leftmost word is stale";
    return ::testing::AssertionSuccess();
  }

  GuestAddr map_ = 0;
};

// Count 0 and a null root. The leftmost word points back to the end node, which Find also returns
// on a miss.
TEST_F(GMapTest, FreshMapLayout) {
  EXPECT_EQ(GMap_Count(map_), 0);
  EXPECT_EQ(Guest_ReadU32(map_ + 4), 0u);
  EXPECT_EQ(Guest_ReadU32(map_ + 8), 0u);
  EXPECT_EQ(Guest_ReadU32(map_ + 12), map_ + 4);
  EXPECT_EQ(GMap_Find(map_, 0), map_ + 4);
  // Clearing an empty map changes nothing.
  GMap_Clear(map_);
  EXPECT_EQ(Guest_ReadU32(map_ + 12), map_ + 4);
  EXPECT_TRUE(Valid());
}

TEST_F(GMapTest, IteratesInKeyOrderAndFindsExactKeysOnly) {
  for (std::int32_t k : {5, 1, 9}) GMap_InsertInt(map_, k, k * 100);
  EXPECT_EQ(Keys(), (std::vector<std::int32_t>{1, 5, 9}));
  GuestAddr n = GMap_Begin(map_);
  n = GMap_Next(GMap_Next(n));
  EXPECT_EQ(GMap_Next(n), map_ + 4);  // after the largest: the end

  const GuestAddr five = GMap_Find(map_, 5);
  ASSERT_NE(five, map_ + 4);
  EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(five)), 500);
  // Absent keys give the end, also where a larger key exists.
  for (std::int32_t k : {0, 2, 6, 10, INT32_MIN, INT32_MAX}) EXPECT_EQ(GMap_Find(map_, k), map_ + 4) << k;
  // No node is returned for key 4, although 5 is present; the end comes back.
  EXPECT_EQ(GMap_LowerBound(map_, 4), map_ + 4);
  EXPECT_EQ(GMap_LowerBound(map_, 9), GMap_Find(map_, 9));
  EXPECT_TRUE(Valid());
}

// A present key returns the existing node. Neither the new value nor its length is applied, and
// the count stays 1.
TEST_F(GMapTest, InsertOfAPresentKeyReturnsTheOldNodeUnchanged) {
  const GuestAddr first = GMap_InsertInt(map_, 7, 70);
  const std::uint8_t longer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(GMap_Insert(map_, 7, longer, sizeof longer), first);
  EXPECT_EQ(GMap_InsertInt(map_, 7, 71), first);
  EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(first)), 70);
  EXPECT_EQ(GMap_Count(map_), 1);
}

// A value's length is chosen per insert and copied whole into the node.
TEST_F(GMapTest, ValuesOfCallerChosenLength) {
  const std::uint8_t value[40] = {9, 8, 7};
  const GuestAddr n = GMap_Insert(map_, -3, value, sizeof value);
  EXPECT_EQ(std::memcmp(Guest_Ptr(GMap_NodeValue(n)), value, sizeof value), 0);
  EXPECT_EQ(Guest_ReadU32(n - 16), 64u);  // 16-byte header + 40, rounded
}

// Erasing the leftmost node must move the leftmost word to the next key.
TEST_F(GMapTest, EraseKeepsTheLeftmostAndTheEnd) {
  for (std::int32_t k : {5, 1, 9}) GMap_InsertInt(map_, k, k);
  GMap_Erase(map_, GMap_Find(map_, 1));
  EXPECT_EQ(GMap_NodeKey(GMap_Begin(map_)), 5);
  EXPECT_TRUE(Valid());
  GMap_Erase(map_, GMap_Find(map_, 9));
  GMap_Erase(map_, GMap_Find(map_, 5));
  EXPECT_EQ(GMap_Count(map_), 0);
  EXPECT_EQ(Guest_ReadU32(map_ + 4), 0u);
  EXPECT_EQ(GMap_Begin(map_), map_ + 4);
  // Erasing the end (a Find that missed) is not an erase.
  GMap_Erase(map_, GMap_Find(map_, 5));
  EXPECT_EQ(GMap_Count(map_), 0);
  EXPECT_TRUE(Valid());
}

// Since 37 and 101 share no factor, (k*37)%101 gives 100 distinct keys for k below 100.
TEST_F(GMapTest, ClearFreesEveryNode) {
  const GuestHeapReport before = WalkGuestHeap();
  for (std::int32_t k = 0; k < 100; ++k) GMap_InsertInt(map_, (k * 37) % 101, k);
  EXPECT_TRUE(Valid());
  GMap_Clear(map_);
  EXPECT_EQ(GMap_Count(map_), 0);
  EXPECT_EQ(GMap_Begin(map_), map_ + 4);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

// A miss needs a new node block and fails with 0. A hit returns the existing node without
// allocating.
TEST_F(GMapTest, FullHeapLeavesTheMapAsItWas) {
  for (std::int32_t k : {4, 2, 6}) GMap_InsertInt(map_, k, k);
  const auto taken = ExhaustGuestHeap();
  EXPECT_EQ(GMap_InsertInt(map_, 1, 1), 0u);
  EXPECT_EQ(GMap_InsertInt(map_, 2, 99), GMap_Find(map_, 2));  // present keys need no block
  EXPECT_EQ(Keys(), (std::vector<std::int32_t>{2, 4, 6}));
  EXPECT_TRUE(Valid());
  ReleaseGuestHeap(taken);
}

// Many inserts and erases on a small key range against std::map, checking
// every rule of the tree as it goes: ascending, descending and random runs
// reach every rotation and recolouring case of both operations.
TEST_F(GMapTest, MatchesStdMapUnderRandomInsertsAndErases) {
  const GuestHeapReport before = WalkGuestHeap();
  std::mt19937 rng(12345);
  std::map<std::int32_t, std::int32_t> model;
  // emplace keeps an existing value, as GMap_InsertInt does, so the returned node must hold the
  // model's value.
  auto insert = [&](std::int32_t k, std::int32_t v) {
    const GuestAddr n = GMap_InsertInt(map_, k, v);
    ASSERT_NE(n, 0u);
    const auto [it, added] = model.emplace(k, v);
    EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(n)), it->second);
    (void)added;
  };
  // A Find hit must agree with the model before any node is erased.
  auto erase = [&](std::int32_t k) {
    const GuestAddr n = GMap_Find(map_, k);
    ASSERT_EQ(n != GMap_End(map_), model.count(k) == 1) << k;
    if (n != GMap_End(map_)) GMap_Erase(map_, n);
    model.erase(k);
  };
  for (std::int32_t k = 0; k < 64; ++k) insert(k, k);
  ASSERT_TRUE(Valid());
  // Erases the odd keys from 63 down to 1, leaving the even ones.
  for (std::int32_t k = 63; k >= 0; k -= 2) erase(k);
  ASSERT_TRUE(Valid());
  for (std::int32_t k = 200; k > 100; --k) insert(k, -k);
  ASSERT_TRUE(Valid());

  // Op 0 erases, so about a third of the steps erase and the rest insert.
  std::uniform_int_distribution<std::int32_t> key(0, 300), op(0, 2);
  for (int step = 0; step < 20000; ++step) {
    const std::int32_t k = key(rng);
    if (op(rng) == 0)
      erase(k);
    else
      insert(k, step);
    // A full structural check every 97 steps keeps the run affordable while still catching a
    // broken tree close to where it broke.
    if (step % 97 == 0) {
      ASSERT_TRUE(Valid()) << "step " << step;
      std::vector<std::int32_t> want;
      for (const auto& [mk, mv] : model) want.push_back(mk);
      ASSERT_EQ(Keys(), want) << "step " << step;
    }
  }
  ASSERT_TRUE(Valid());
  for (const auto& [k, v] : model) {
    const GuestAddr n = GMap_Find(map_, k);
    ASSERT_NE(n, GMap_End(map_));
    EXPECT_EQ(Guest_ReadI32(GMap_NodeValue(n)), v);
  }
  // Erasing everything from the leftmost on leaves an empty map.
  while (GMap_Begin(map_) != GMap_End(map_)) {
    // Erasing the leftmost each time moves the leftmost word along until it reaches the end.
    GMap_Erase(map_, GMap_Begin(map_));
    ASSERT_TRUE(Valid());
  }
  EXPECT_EQ(GMap_Count(map_), 0);
  // Every node block the test allocated must have gone back.
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

}  // namespace
