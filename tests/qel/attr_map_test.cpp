// Attribute maps shared between clones until written, and the calls that run
// built-in methods without copying them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qel/compile.h"
#include "qel/vm.h"

using qel::Ref;

namespace {

std::vector<std::string> Names(const qel::AttrMap& m) {
  std::vector<std::string> n;
  for (const auto& [k, v] : m) n.push_back(k);
  return n;
}

}  // namespace

TEST(QelAttrMap, KeepsByteOrderAndMapOperations) {
  qel::AttrMap m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.find("x"), m.end());
  for (const char* n : {"b", "ab", "\xE9", "a", "B", ""}) m.Set(n, nullptr);
  // Byte order, shorter first on a common prefix, bytes above 0x7F last.
  EXPECT_EQ(Names(m), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xE9"}));
  auto v = std::make_shared<qel::Obj>();
  EXPECT_TRUE(m.insert_or_assign("ab", v).second == false);
  EXPECT_EQ(m.at("ab"), v);
  EXPECT_THROW(m.at("zz"), std::out_of_range);
  EXPECT_EQ(m.erase("a"), 1u);
  EXPECT_EQ(m.erase("a"), 0u);
  EXPECT_EQ(m.count("a"), 0u);
  EXPECT_EQ(m.size(), 5u);

  // Past a few entries lookups go through a hash index: it must follow
  // inserts and erases.
  // Keys are appended, not built as "n" + std::string: g++ 12 at -O3 warns
  // falsely (-Wrestrict) inside libstdc++ on the latter.
  auto key = [](int i) { return std::string("n").append(std::to_string(i)); };
  qel::AttrMap big;
  for (int i = 0; i < 300; ++i) big.Set(key(i * 7 % 300), std::make_shared<qel::Int>(i));
  for (int i = 0; i < 300; i += 2) big.erase(key(i));
  big.Set("late", nullptr);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(big.count(key(i)), i % 2 ? 1u : 0u) << i;
  EXPECT_EQ(big.count("late"), 1u);
  EXPECT_EQ(big.size(), 151u);
  auto names = Names(big);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(QelAttrMap, WritesToAClonesMapStayInThatObject) {
  qel::VM vm;
  auto a = vm.NewInt(1);
  auto b = vm.NewInt(2);
  const Ref add = vm.intProto->attrs.at("Add");
  auto x = vm.NewObject();
  auto other = std::make_shared<qel::Native>();

  // A store, a replaced method, an erase and a write through a reference
  // each change only the object written to.
  ASSERT_TRUE(qel::SetAttr(a, "x", x));
  a->attrs.Set("Sub", other);
  b->attrs.erase("Mul");
  Ref& slot = b->attrs["Div"];
  auto c = b->Clone();  // a copy taken while `slot` is held
  slot = other;

  EXPECT_EQ(a->attrs.count("x"), 1u);
  EXPECT_EQ(b->attrs.count("x"), 0u);
  EXPECT_EQ(vm.intProto->attrs.count("x"), 0u);
  EXPECT_EQ(b->attrs.at("Sub"), vm.intProto->attrs.at("Sub"));
  EXPECT_EQ(vm.intProto->attrs.count("Mul"), 1u);
  EXPECT_EQ(a->attrs.count("Mul"), 1u);
  EXPECT_EQ(c->attrs.count("Mul"), 0u);
  EXPECT_EQ(c->attrs.at("Div"), vm.intProto->attrs.at("Div"));
  EXPECT_EQ(b->attrs.at("Div"), other);
  EXPECT_EQ(vm.NewInt(3)->attrs.at("Add"), add);

  // A clone of an object with a plain attribute gets its own copy of it.
  auto ac = a->Clone();
  EXPECT_NE(ac->attrs.at("x"), x);
  EXPECT_EQ(ac->attrs.at("Sub"), other);

  // What a script adds to the List prototype reaches Lists made afterwards
  // (as clones), not those made before.
  auto before = vm.NewList();
  auto tag = vm.NewInt(5);
  ASSERT_TRUE(qel::SetAttr(vm.listProto, "tag", tag));
  EXPECT_EQ(before->attrs.count("tag"), 0u);
  auto after = vm.NewList();
  ASSERT_EQ(after->attrs.count("tag"), 1u);
  EXPECT_NE(after->attrs.at("tag"), tag);
  EXPECT_EQ(static_cast<qel::Int&>(*after->attrs.at("tag")).value, 5);
}

TEST(QelAttrMap, CycleRuleSeesThroughSharedMaps) {
  qel::VM vm;
  auto a = vm.NewInt(1);
  auto b = vm.NewInt(2);
  // Every Int holds the Int methods: storing an Int into one of them closes
  // a cycle, whichever Int's map it is seen through.
  EXPECT_FALSE(qel::SetAttr(vm.intProto->attrs.at("Add"), "x", a));
  EXPECT_FALSE(qel::SetAttr(b->attrs.at("Sub"), "x", a));
  // Two plain objects made from one prototype: storing one into the other
  // and back is refused.
  auto p = vm.NewObject();
  auto q = vm.NewObject();
  ASSERT_TRUE(qel::SetAttr(p, "q", q));
  EXPECT_FALSE(qel::SetAttr(q, "p", p));
  EXPECT_EQ(q->attrs.count("p"), 0u);
  EXPECT_EQ(vm.objProto->attrs.count("q"), 0u);
}

TEST(QelAttrMap, BuiltinsRunInPlaceHostNativesOnCopies) {
  qel::VM vm;
  // A host native with state of its own still runs on a fresh copy per call.
  std::vector<int> seen;
  vm.SetNative(vm.root, "Count", [&seen, n = 0](qel::Frame&) mutable {
    seen.push_back(++n);
    return 0;
  }, nullptr);
  std::vector<std::string> printed;
  vm.printHook = [&](const std::string& s) { printed.push_back(s); };
  std::string src = "Count(); Count(); var n = 0; while (n < 3) { n += 1; } print(n, 7 - 2, 1 < 2)";
  qel::CompileResult r = qel::Compile({src.begin(), src.end()}, "t", nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  auto code = vm.LoadCompiled(qel::CodeBuffer::Serialize(r.code), "t");
  vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
  while (!vm.RunThreads(1000)) {
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(printed, (std::vector<std::string>{"351"}));
  EXPECT_FALSE(static_cast<qel::Native&>(*vm.root->attrs.at("Count")).stateless);
  EXPECT_TRUE(static_cast<qel::Native&>(*vm.intProto->attrs.at("Add")).stateless);
}

TEST(QelAttrMap, ValuesOutliveTheThreadThatMadeThem) {
  // Objects and kept arrays come from per-thread pools: values made on one
  // thread are used and freed on another after the first has ended.
  std::unique_ptr<qel::VM> vm;
  Ref list;
  std::thread maker([&] {
    vm = std::make_unique<qel::VM>();
    auto l = vm->NewList();
    for (int i = 0; i < 100; ++i) l->elements.push_back(vm->NewInt(i));
    list = l;
  });
  maker.join();
  auto& l = static_cast<qel::List&>(*list);
  ASSERT_EQ(l.elements.size(), 100u);
  EXPECT_EQ(static_cast<qel::Int&>(*l.elements[99]).value, 99);
  EXPECT_EQ(l.elements[0]->attrs.at("Add"), vm->intProto->attrs.at("Add"));
  list.reset();
  EXPECT_EQ(static_cast<qel::Int&>(*vm->NewInt(7)).value, 7);
  vm.reset();
}
