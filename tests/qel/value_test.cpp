#include <gtest/gtest.h>

#include "qel/vm.h"

using qel::Ref;

namespace {

// A chain o[0] -> o[1] -> ... through attribute "next"; returns o[0..n].
std::vector<Ref> Chain(int n) {
  std::vector<Ref> o;
  for (int i = 0; i <= n; ++i) o.push_back(std::make_shared<qel::Obj>());
  for (int i = 0; i < n; ++i) o[i]->attrs["next"] = o[i + 1];
  return o;
}

}  // namespace

TEST(QelSetAttr, CycleTable) {
  auto a = std::make_shared<qel::Obj>();
  auto b = std::make_shared<qel::Obj>();
  EXPECT_FALSE(qel::SetAttr(a, "self", a));
  EXPECT_TRUE(qel::SetAttr(a, "b", b));
  EXPECT_FALSE(qel::SetAttr(b, "a", a));  // mutual
  EXPECT_FALSE(qel::SetAttr(nullptr, "x", a));
  EXPECT_TRUE(qel::SetAttr(a, "empty", nullptr));
  ASSERT_TRUE(a->attrs.count("empty"));
  EXPECT_EQ(a->attrs["empty"], nullptr);
  EXPECT_EQ(b->attrs.count("a"), 0u);

  // Target 32 attribute steps below the value: refused; 33 steps: accepted.
  auto c32 = Chain(32);
  EXPECT_FALSE(qel::SetAttr(c32[32], "x", c32[0]));
  EXPECT_EQ(c32[32]->attrs.count("x"), 0u);
  auto c33 = Chain(33);
  EXPECT_TRUE(qel::SetAttr(c33[33], "x", c33[0]));
  c33[33]->attrs.clear();  // the accepted store closed a cycle: break it

  // Through a list: not followed, accepted.
  auto list = std::make_shared<qel::List>();
  auto holder = std::make_shared<qel::Obj>();
  auto t = std::make_shared<qel::Obj>();
  list->elements.push_back(t);
  holder->attrs["l"] = list;
  EXPECT_TRUE(qel::SetAttr(t, "h", holder));
  t->attrs.clear();
}

TEST(QelSetAttr, DiamondLatticeIsSearchedOnce) {
  // Two objects per level, each pointing at both of the next level: a naive
  // path search would take 2^32 steps.
  std::vector<std::array<Ref, 2>> levels(40);
  for (auto& l : levels) l = {std::make_shared<qel::Obj>(), std::make_shared<qel::Obj>()};
  for (size_t i = 0; i + 1 < levels.size(); ++i)
    for (auto& o : levels[i]) {
      o->attrs["l"] = levels[i + 1][0];
      o->attrs["r"] = levels[i + 1][1];
    }
  auto target = std::make_shared<qel::Obj>();
  EXPECT_TRUE(qel::SetAttr(target, "x", levels[0][0]));
  // The target at depth 20 is found along the shortest path.
  levels[19][1]->attrs["t"] = target;
  EXPECT_FALSE(qel::SetAttr(target, "y", levels[0][0]));
  target->attrs.clear();
}

TEST(QelClone, SharesNativesAndClonesPlainAttributes) {
  qel::VM vm;
  auto i = vm.NewInt(7);
  auto plain = vm.NewObject();
  i->attrs["p"] = plain;
  auto c = std::static_pointer_cast<qel::Int>(i->Clone());
  EXPECT_EQ(c->value, 7);
  EXPECT_NE(c, i);
  EXPECT_EQ(c->attrs.at("Stop"), i->attrs.at("Stop"));  // the same Native
  EXPECT_NE(c->attrs.at("p"), plain);                    // a clone of it
  EXPECT_EQ(vm.NewInt(1)->attrs.at("Stop"), vm.intProto->attrs.at("Stop"));
}

TEST(QelClone, ListCloneIsNewVectorOfSharedElements) {
  qel::VM vm;
  auto l = vm.NewList();
  auto e = vm.NewInt(1);
  l->elements.push_back(e);
  auto c = std::static_pointer_cast<qel::List>(l->Clone());
  ASSERT_EQ(c->elements.size(), 1u);
  EXPECT_EQ(c->elements[0], e);
  c->elements.push_back(nullptr);
  EXPECT_EQ(l->elements.size(), 1u);
}

TEST(QelClone, CodeCloneKeepsProgramCounter) {
  auto code = std::make_shared<qel::Code>();
  code->buffer = std::make_shared<qel::CodeBuffer>();
  code->entry = 3;
  code->pc = 11;
  auto c = std::static_pointer_cast<qel::Code>(code->Clone());
  EXPECT_EQ(c->buffer, code->buffer);
  EXPECT_EQ(c->entry, 3u);
  EXPECT_EQ(c->pc, 11u);
}

TEST(QelClone, DeepChainsCloneAndFreeWithoutRecursion) {
  // Far deeper than the native stack could recurse.
  const int n = 300000;
  Ref head = std::make_shared<qel::Obj>();
  Ref cur = head;
  for (int i = 0; i < n; ++i) {
    Ref next = std::make_shared<qel::Obj>();
    cur->attrs["next"] = next;
    cur = next;
  }
  Ref copy = head->Clone();
  // The copy is a chain of its own near the top.
  Ref a = head, b = copy;
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(a, b);
    a = a->attrs.at("next");
    b = b->attrs.at("next");
  }
  a.reset();
  b.reset();
  cur.reset();
  copy.reset();
  head.reset();

  // Nested lists go the same way.
  auto outer = std::make_shared<qel::List>();
  auto l = outer;
  for (int i = 0; i < n; ++i) {
    auto inner = std::make_shared<qel::List>();
    l->elements.push_back(inner);
    l = inner;
  }
  l.reset();
  outer.reset();
}

TEST(QelClone, LongAttributeCycleCloneEnds) {
  // A cycle longer than the store test sees, built by direct stores.
  auto c = Chain(40);
  c[40]->attrs["next"] = c[0];
  Ref copy = c[0]->Clone();
  ASSERT_TRUE(copy);
  c[40]->attrs.clear();  // break the cycle so it can be freed
  // The copy is cut off somewhere down its chain and shares the original
  // there; walk it and break any cycle it holds too.
  std::vector<Ref> seen;
  for (Ref o = copy; o && seen.size() < 100000; o = qel::VM::GetAttr(o, "next")) {
    if (qel::Is(o, qel::Type::NoData)) break;
    seen.push_back(o);
  }
  for (auto& o : seen) o->attrs.clear();
}

TEST(QelText, Conversions) {
  EXPECT_EQ(qel::Narrow(u"a\u00e9b"), "a?b");
  EXPECT_EQ(qel::Widen("\xe9"), std::u16string(1, u'\u00e9'));
  EXPECT_EQ(qel::ToUtf8(u"\u00e9"), "\xc3\xa9");
  EXPECT_EQ(qel::ToUtf8(u"\u20ac"), "\xe2\x82\xac");
  EXPECT_EQ(qel::ToUtf8(u"\U0001F600"), "\xed\xa0\xbd\xed\xb8\x80");
  EXPECT_EQ(qel::ToUtf8(u"A"), "A");
}

TEST(QelGetAttr, MissingNameAndEmptyObjectGiveNoData) {
  auto r = qel::VM::GetAttr(nullptr, "foo");
  ASSERT_TRUE(qel::Is(r, qel::Type::NoData));
  EXPECT_EQ(static_cast<qel::NoData&>(*r).text, "attribute not found: 'foo'");
  auto o = std::make_shared<qel::Obj>();
  o->attrs["e"] = nullptr;
  EXPECT_EQ(qel::VM::GetAttr(o, "e"), nullptr);
}
