#include <gtest/gtest.h>

#include <random>

#include "qel/compiler.h"
#include "qel/opcodes.h"
#include "qel_ref_asm.h"

namespace qel {
namespace {

using testing::RefAsm;
using Bytes = std::vector<std::uint8_t>;

struct EmitTest : ::testing::Test {
  std::u16string text;
  Compiler c{text, "t"};
};

TEST_F(EmitTest, RepeatedNamesBecomeBackReferences) {
  c.EmitName("abc");  // the first name in an empty buffer is always whole
  c.Emit(op_nop);
  c.EmitName("abc");
  EXPECT_EQ(c.code, (Bytes{3, 0, 'a', 'b', 'c', 84, 0xFA, 0xFF}));  // 0 - 6 = -6
  // Any earlier equal bytes serve, also ones that were never a name: the
  // record of "c" (01 00 63) is not present, but the empty name's 00 00 is.
  c.code = {7, 0, 0, 9};
  c.EmitName("");
  EXPECT_EQ(c.code, (Bytes{7, 0, 0, 9, 0xFD, 0xFF}));  // points at offset 1
  c.code.clear();
  c.EmitName("");
  EXPECT_EQ(c.code, (Bytes{0, 0}));
}

TEST_F(EmitTest, LongNamesAreCutAt1000Bytes) {
  c.EmitName(std::string(1200, 'x'));
  ASSERT_EQ(c.code.size(), 1002u);
  EXPECT_EQ(c.code[0], 0xE8);
  EXPECT_EQ(c.code[1], 0x03);
  c.EmitName(std::string(1000, 'x') + "different tail");
  EXPECT_EQ(c.code.size(), 1004u);
}

TEST_F(EmitTest, NamesBeyondTheWindowAreWrittenAgain) {
  c.EmitName("far");
  c.code.resize(5 + 0x7F00 - 4, 0xEE);  // the record now starts 0x7F01 bytes back
  c.EmitName("far");
  std::size_t second = c.code.size() - 5;
  EXPECT_EQ(c.code[second], 3);
  // Exactly at the limit: -0x7F00.
  c.code.resize(second + 0x7F00, 0xEE);
  c.EmitName("far");
  EXPECT_EQ(c.code[c.code.size() - 2], 0x00);
  EXPECT_EQ(c.code[c.code.size() - 1], 0x81);
}

// The indexed search must find exactly what the naive search finds, also
// after a def's length has been patched under earlier entries.
TEST_F(EmitTest, MatchesTheNaiveSearchByteForByte) {
  std::mt19937 rng(1234);
  const std::string pool[] = {"", "a", "b", "ab", "ba", "abc", "x", "print", "Add", "__while", "n",
                              std::string("\0z", 2)};
  RefAsm ref;
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (compiler, reference) offsets
  for (int step = 0; step < 20000; ++step) {
    int what = static_cast<int>(rng() % 10);
    if (what < 5) {
      std::string name = pool[rng() % std::size(pool)];
      if (rng() % 8 == 0) name += static_cast<char>('a' + rng() % 3);
      c.EmitName(name);
      ref.Name(name);
    } else if (what < 8) {
      auto b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : rng() % 4);
      c.Emit(b);
      ref.Op(b);
    } else if (what == 8) {
      open.emplace_back(c.EmitDefStart(), ref.Def());
    } else if (!open.empty()) {
      c.EndDef(open.back().first);
      ref.EndDef(open.back().second);
      open.pop_back();
    }
    ASSERT_EQ(c.code.size(), ref.code.size()) << "step " << step;
  }
  EXPECT_EQ(c.code, ref.code);
}

TEST_F(EmitTest, EmitCallCompletesAnOperateCall) {
  c.EmitCall(3);
  EXPECT_EQ(c.code, (Bytes{37, 3, 0, 0, 0, 81, 53}));
}

TEST_F(EmitTest, ErrorReportsFileAndLineAndIsCutAt255Bytes) {
  c.lex.file = "lib";
  c.lex.line = 12;
  c.Error("bad number");
  EXPECT_EQ(c.error, "lib:12: bad number");
  c.Error(std::string(400, 'm').c_str());  // a second report replaces the first
  EXPECT_EQ(c.error.size(), 255u);
  EXPECT_EQ(c.error.substr(0, 8), "lib:12: ");
}

}  // namespace
}  // namespace qel
