/*
 * Checks the event code's shared helpers and state: twin-id mapping, battle-rule slots, saturating
 * number conversions, blocks it keeps in guest memory, Locator objects, argument and wait-field
 * access on a call frame, acting-id lookup through a guest character list, and the shared text
 * buffer. Free functions are called directly, and script calls go through the EventHostTest
 * fixture. Tests that change shared lists or rules call Event_ResetSharedState, or a fixture's
 * TearDown does it, so no later test inherits them.
 */
#include "game/event/event_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/event/event_host.h"
#include "game/event/event_player.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "support/capture.h"
#include "support/event_host.h"
#include "support/guest_heap_fill.h"

namespace {

using namespace qmr::test;

TEST(EventIds, TwinTable) {
  // The pairs pin the mapping case by case: 5 → 1005, 1 → 1001, 999 → 1999 and -3 → 997, while 0,
  // 100, 1000 and 1005 come back unchanged.
  const std::pair<int, int> cases[] = {{0, 0}, {100, 100}, {5, 1005}, {-3, 997}, {1005, 1005},
                                       {999, 1999}, {1000, 1000}, {1, 1001}};
  for (auto [id, twin] : cases) EXPECT_EQ(Event_TwinId(id), twin) << id;
}

TEST(EventIds, BattleRuleSlots) {
  BattleRules_Clear();
  // Indices 10, -3 and 1000 are refused, so after them every slot must still be empty.
  for (int index : {10, -3, 1000}) BattleRules_Set(index, [](int) { return true; });
  for (const BattleRule& r : BattleRules()) EXPECT_FALSE(r);
  // An index lands two slots further on: 9 fills slot 11 and -2 fills slot 0, which the next
  // asserts read back.
  BattleRules_Set(9, [](int frames) { return frames > 3; });
  BattleRules_Set(-2, [](int) { return false; });
  ASSERT_TRUE(BattleRules()[11]);
  EXPECT_TRUE(BattleRules()[11](4));
  EXPECT_TRUE(BattleRules()[0]);
  BattleRules_Clear();
  EXPECT_FALSE(BattleRules()[11]);
}

TEST(EventIds, ForgetErasesEveryOccurrenceFromBothLists) {
  LoadedCharaIds() = {3, 5, 3, 7};
  FormerCharaIds() = {3, 9};
  // Duplicates matter here: both 3s in the loaded list go, not just the first.
  Event_ForgetCharaId(3);
  EXPECT_EQ(LoadedCharaIds(), (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(FormerCharaIds(), (std::vector<std::int32_t>{9}));
  Event_ResetSharedState();
}

TEST(EventNumbers, ConversionsSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1.5 s at 30 fps is 45 frames, and -1.5 × 25 = -37.5 becomes -37, so the fraction is dropped
  // toward zero.
  EXPECT_EQ(Event_SecondsToFrames(1.5f, 30.0f), 45);
  EXPECT_EQ(Event_SecondsToFrames(-1.5f, 25.0f), -37);
  // 1e10 × 30 lies far outside int32, so the result pins to the limit instead of wrapping, and NaN
  // gives 0.
  EXPECT_EQ(Event_SecondsToFrames(1e10f, 30.0f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Event_SecondsToFrames(-1e10f, 30.0f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Event_SecondsToFrames(nan, 30.0f), 0);
  // 50 + 2147483647 overflows int32, yet the result is the upper bound 100 rather than a wrapped
  // negative value.
  EXPECT_EQ(Event_AddClamped(50, 2147483647, 0, 100), 100);
  EXPECT_EQ(Event_AddClamped(-2147483647 - 1, -1, 0, 100), 0);
  EXPECT_EQ(Event_Atoi("99999999999"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Event_Atoi("-99999999999"), std::numeric_limits<std::int32_t>::min());
  // Leading spaces are skipped and parsing stops at the first non-digit, while text with no digits
  // at all gives 0.
  EXPECT_EQ(Event_Atoi(" 12abc"), 12);
  EXPECT_EQ(Event_Atoi("word"), 0);
}

// The event code's kept buffers live as long as the heap they came from:
// after the heap starts again their old addresses belong to other blocks,
// and the next use makes new ones.
class EventKeptBlocks : public GuestMemoryTest {
 protected:
  // Shared state is dropped before the guest heap goes away, so the next test finds no kept
  // address from this heap.
  void TearDown() override {
    Event_ResetSharedState();
    GuestMemoryTest::TearDown();
  }
};

TEST_F(EventKeptBlocks, BelongToTheHeapTheyCameFrom) {
  const struct {
    const char* what;
    GuestAddr (*get)();
  } cases[] = {
      {"text buffer", &EventTextBuffer},
      {"caption block", [] { return Event_Block(EventBlock::kCaption); }},
      {"watch block", [] { return Event_Block(EventBlock::kWatchRoutine); }},
      {"native objects' vtable",
       [] {
         // An 8-byte object is enough here: the getter reads only its first word, where
         // EventScript_NativeObject stores the vtable address.
         const GuestAddr object = Guest_Addr(Guest_Alloc(8));
         EventScript_NativeObject(object);
         return Guest_ReadU32(object);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGuestHeap();
    // Right after a heap reset the first call makes the block, and the second must hand back the
    // same address.
    const GuestAddr old = c.get();
    ASSERT_NE(old, 0u);
    EXPECT_EQ(c.get(), old);
    ResetGuestHeap();
    // One block over all the heap up to past the old address.
    const std::uint32_t cover = old + 16 - (kGuestHeapStart + 16);
    const GuestAddr other = Guest_Addr(Guest_Alloc(cover));
    ASSERT_EQ(other, kGuestHeapStart + 16);
    const GuestAddr now = c.get();
    ASSERT_NE(now, 0u);
    // Landing at or beyond the covering block shows the old address was dropped and a fresh block
    // was made.
    EXPECT_GE(now, other + cover) << "the buffer lies in another block";
    EXPECT_EQ(c.get(), now);
  }
  // The vtable written anew still leads to the native objects' destructor.
  const GuestAddr object = Guest_Addr(Guest_Alloc(8));
  EventScript_NativeObject(object);
  // The third word of the vtable (offset 8) must resolve through the guest function registry to
  // NativeObject_Dtor.
  EXPECT_EQ(Guest_LookupFn(Guest_ReadU32(Guest_ReadU32(object) + 8)), reinterpret_cast<GuestHostFn>(&NativeObject_Dtor));
}

class EventState : public EventHostTest {};

TEST_F(EventState, LocatorIsItsOwnClassAndClonesItsMatrix) {
  Reset();
  const qel::Ref loc = Object("Locator");
  Locator* l = Event_AsLocator(loc);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(static_cast<int>(loc->Type()), 8);
  // The matrix must sit on a 16-byte boundary. m[0] and m[15] being 1 shows it starts as identity,
  // and DefaultLocator below is checked the same way at m[5].
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(l->m) % 16, 0u);
  EXPECT_EQ(l->m[0], 1.0f);
  EXPECT_EQ(l->m[15], 1.0f);
  EXPECT_NE(std::as_const(loc->attrs).Get("SetValue"), nullptr);  // the plain object's methods
  Reg(loc, "Probe", 0, [](Player*, qel::Frame&) { return 0; });
  l->m[12] = 5.0f;
  const qel::Ref copy = loc->Clone();
  Locator* c = Event_AsLocator(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m[12], 5.0f);
  // The clone's Probe entry points at the same callable as the original's, so registered methods
  // carry over to the copy.
  EXPECT_EQ(std::as_const(copy->attrs).Get("Probe")->get(), std::as_const(loc->attrs).Get("Probe")->get());
  // Another kind that reports 8 is no Locator.
  EXPECT_EQ(Event_AsLocator(EventVm->NewObject()), nullptr);
  EXPECT_EQ(Event_DefaultLocator()->m[5], 1.0f);
}

TEST_F(EventState, ArgumentReadersAndWaitFields) {
  Reset();
  float got[3] = {};
  Reg(Root(), "Take", 0, [&](Player*, qel::Frame& f) {
    got[0] = Event_FloatArg(f, 0);
    got[1] = Event_FloatArg(f, 1);
    got[2] = Event_FloatArgOr(f, 2, 9.0f);
    // Each setter is read back, and rewriting the first field afterwards must leave the second
    // untouched.
    Wait_SetFirst(f, -1);
    Wait_SetSecond(f, 7);
    Wait_SetThird(f, 2.5f);
    EXPECT_EQ(Wait_First(f), -1);
    EXPECT_EQ(Wait_Second(f), 7);
    EXPECT_EQ(Wait_ThirdFloat(f), 2.5f);
    Wait_SetFirst(f, 3);
    EXPECT_EQ(Wait_Second(f), 7);
    Event_SetIntResult(f, 42);
    return 0;
  });
  qel::Ref r = Call(Root(), "Take", {I(7), F(1.5f)});
  // Argument 2 is missing from the call, so FloatArgOr yields its default of 9.
  EXPECT_EQ(got[0], 0.0f);  // an Int is no Float here
  EXPECT_EQ(got[1], 1.5f);
  EXPECT_EQ(got[2], 9.0f);
  // The value given to Event_SetIntResult becomes the call's return value.
  EXPECT_EQ(IntOf(r), 42);
}

TEST_F(EventState, ActingIdFollowsAnActiveTwin) {
  const GuestAddr field = Guest_Addr(Guest_Alloc(256));
  const GuestAddr status = Guest_Addr(Guest_Alloc(256));
  const GuestAddr chara = Guest_Addr(Guest_Alloc(256));
  std::memset(Guest_Ptr(status), 0, 256);
  std::memset(Guest_Ptr(chara), 0, 256);
  // A real list holding the twin 1005 with that status.
  const GuestAddr list = CharaList_Init(Guest_Addr(Guest_Alloc(chara_list::kSize)));
  const GuestAddr twin = Guest_Addr(Guest_Alloc(chara::kOtherSize));
  std::memset(Guest_Ptr(twin), 0, chara::kOtherSize);
  Guest_WriteI32(twin + chara::kId, 1005);
  Guest_WriteU32(twin + chara::kStatus, status);
  GList_Insert(list + chara_list::kAll, GList_End(list + chara_list::kAll), twin);
  // The field record keeps the character list's address at +232, and Event_ActingId starts its
  // walk from there.
  Guest_WriteU32(field + 232, list);
  EXPECT_EQ(Event_ActingId(field, 5), 5);  // +196 is 0: the record is followed no further
  // +196 holds the address of the Chara's active word (+120).
  Guest_WriteU32(status + 196, chara + 120);
  EXPECT_EQ(Event_ActingId(field, 5), 5);  // twin inactive
  Guest_WriteI32(chara + 120, 1);
  // Only with the list entry, the status pointer and a nonzero active word together does id 5
  // become its twin 1005.
  EXPECT_EQ(Event_ActingId(field, 5), 1005);
  // The word 120 bytes further on is not the active word.
  Guest_WriteI32(chara + 120, 0);
  Guest_WriteI32(chara + 240, 1);
  EXPECT_EQ(Event_ActingId(field, 5), 5);
  Guest_WriteI32(chara + 120, 1);
  // 100 is its own twin, so it comes back unchanged even while 1005 is active.
  EXPECT_EQ(Event_ActingId(field, 100), 100);
  EXPECT_EQ(Event_ActingId(field, 6), 6);   // no twin in the list
  EXPECT_EQ(Event_ActingId(0, 5), 5);       // no field
  Guest_WriteU32(status + 196, 0xFFFFFF00);  // outside guest memory
  EXPECT_EQ(Event_ActingId(field, 5), 5);
  Guest_WriteU32(field + 232, 0);
  EXPECT_EQ(Event_ActingId(field, 5), 5);
  // The list is emptied before its memory and the twin record are freed.
  GList_Clear(list + chara_list::kAll);
  for (GuestAddr a : {field, list, status, chara, twin}) Guest_Free(Guest_Ptr(a));
}

TEST_F(EventState, TextBufferCopiesAtMost2047Units) {
  std::u16string text(3000, u'a');
  const GuestAddr b = Event_CopyText(text);
  ASSERT_NE(b, 0u);
  // Of 3000 units only 2047 are copied (indices 0–2046), and the terminator sits at index 2047.
  EXPECT_EQ(Guest_ReadU16(b + 2 * 2046), u'a');
  EXPECT_EQ(Guest_ReadU16(b + 2 * 2047), 0);
  EXPECT_EQ(Event_CopyText(u"xy"), b);  // the same block every time
  // The shorter text reuses the block, and its terminator lands at index 2, byte offset 4.
  EXPECT_EQ(Guest_ReadU16(b + 4), 0);
  Guest_Free(Guest_Ptr(b));
}

TEST_F(EventState, NoTextBufferWhenTheHeapIsFull) {
  const std::vector<GuestAddr> taken = ExhaustGuestHeap();
  CaptureOutput cap;
  // With no guest memory left, the copy reports failure as address 0 instead of writing anywhere.
  EXPECT_EQ(Event_CopyText(u"xy"), 0u);
  ReleaseGuestHeap(taken);
}

TEST_F(EventState, StateSurvivesARebuild) {
  Reset();
  LoadedCharaIds() = {4};
  FormerCharaIds() = {5};
  ScriptOrigin() = {1.0f, 2.0f, 3.0f, 1.0f};
  BattleRules_Set(0, [](int) { return true; });
  WaitSkipped() = true;
  // Reset rebuilds the host, but every piece of shared state set above must come through
  // unchanged. Rule index 0 shows up in slot 2.
  Reset();
  EXPECT_EQ(LoadedCharaIds(), std::vector<std::int32_t>{4});
  EXPECT_EQ(FormerCharaIds(), std::vector<std::int32_t>{5});
  EXPECT_EQ(ScriptOrigin()[1], 2.0f);
  EXPECT_TRUE(BattleRules()[2]);
  EXPECT_TRUE(WaitSkipped());
}

}  // namespace
