// The message table: line numbering, line ends, the "\n" escape, loading
// through a GameFile.
#include "files/message_table.h"

#include <gtest/gtest.h>

#include <string>

#include "guest/heap.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"

namespace {

using namespace qmr::test;

// A message file's bytes: little-endian units, the mark first unless told.
std::string MessageFile(std::u16string_view units, bool mark = true) {
  std::string bytes;
  auto put = [&](char16_t u) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  };
  if (mark) put(0xFEFF);
  for (char16_t u : units) put(u);
  return bytes;
}

class MessageTableTest : public GuestMemoryTest {
 protected:
  // The table is the process's one: what a load put there goes with the test.
  void TearDown() override {
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }
  // Parses `bytes` from a guest buffer into a fresh table.
  MessageTable Parse(const std::string& bytes) {
    const GuestAddr buffer = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size()) + 2));
    std::memcpy(Guest_Ptr(buffer), bytes.data(), bytes.size());
    MessageTable table;
    MessageTable_ParseIfBom(&table, buffer, static_cast<std::uint32_t>(bytes.size()));
    Guest_Free(Guest_Ptr(buffer));
    return table;
  }
  static std::u16string Message(const MessageTable& t, std::int32_t n) {
    const GuestAddr text = MessageTable_Find(&t, n);
    return text == 0 ? u"<none>" : GuestText(text);
  }
};

TEST_F(MessageTableTest, LinesAreNumberedFromZero) {
  const struct {
    std::u16string units;
    std::vector<std::u16string> messages;  // then <none>
  } cases[] = {
      {u"A\r\nB\rC", {u"A", u"B"}},                // text after the last CR is no message
      {u"x\\ny\r\n", {u"x\r\ny"}},                 // the escape is a break inside a message
      {u"\r\n\r\nz\r", {u"", u"", u"z"}},          // empty lines are empty messages
      {u"a\rb\r\n\nc\r", {u"a", u"b", u"\nc"}},    // only one LF after a CR is skipped
      {u"end\\\r", {u"end\\"}},                    // a backslash before the CR stays
      {u"n\\", {}},                                // a backslash as the last unit
      {u"\\\\n\r", {u"\\\r\n"}},                   // the second backslash starts the escape
      {u"", {}},
  };
  for (const auto& c : cases) {
    const MessageTable t = Parse(MessageFile(c.units));
    for (std::size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(Message(t, static_cast<std::int32_t>(i)), c.messages[i]) << i;
    EXPECT_EQ(Message(t, static_cast<std::int32_t>(c.messages.size())), u"<none>");
    EXPECT_EQ(t.messages.size(), c.messages.size());
  }
}

TEST_F(MessageTableTest, OnlyFilesWithTheMarkAreParsed) {
  EXPECT_TRUE(Parse(MessageFile(u"A\r", false)).messages.empty());
  EXPECT_TRUE(Parse(MessageFile(u"")).messages.empty());
  // An odd byte count: the last byte is no unit.
  std::string odd = MessageFile(u"A\rB\r");
  odd.pop_back();
  const MessageTable t = Parse(odd);
  EXPECT_EQ(Message(t, 0), u"A");
  EXPECT_EQ(Message(t, 1), u"<none>");
  MessageTable empty;
  MessageTable_ParseIfBom(&empty, 0, 100);
  EXPECT_TRUE(empty.messages.empty());
}

TEST_F(MessageTableTest, NumbersAlreadyPresentKeepTheirText) {
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(64));
  MessageTable t;
  const std::string first = MessageFile(u"one\r"), second = MessageFile(u"two\rthree\r");
  std::memcpy(Guest_Ptr(buffer), first.data(), first.size());
  MessageTable_ParseIfBom(&t, buffer, static_cast<std::uint32_t>(first.size()));
  std::memcpy(Guest_Ptr(buffer), second.data(), second.size());
  MessageTable_ParseIfBom(&t, buffer, static_cast<std::uint32_t>(second.size()));
  EXPECT_EQ(Message(t, 0), u"one");
  EXPECT_EQ(Message(t, 1), u"three");
  Guest_Free(Guest_Ptr(buffer));
}

// A block the heap cannot supply loses that message; the numbering of the
// rest stays and nothing is written through a null block.
TEST_F(MessageTableTest, FullHeapLosesMessagesNotNumbers) {
  const std::string bytes = MessageFile(u"a\rb\r");
  const GuestAddr buffer = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(bytes.size())));
  std::memcpy(Guest_Ptr(buffer), bytes.data(), bytes.size());
  const auto taken = ExhaustGuestHeap();
  MessageTable t;
  {
    CaptureOutput quiet;
    MessageTable_ParseIfBom(&t, buffer, static_cast<std::uint32_t>(bytes.size()));
  }
  EXPECT_TRUE(t.messages.empty());
  ReleaseGuestHeap(taken);
  EXPECT_TRUE(GuestHeapIntact());
}

TEST_F(MessageTableTest, LoadReadsAssetSeventyAndFreesItsBuffers) {
  ArchiveWriter w;
  w.Add("Us/text/msg.txt", MessageFile(u"Hello\r\nWorld\r\n"));
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(kMessageFileAsset, "text/msg.txt");
  MessageTable* t = MessageTable_Get();
  EXPECT_EQ(MessageTable_Get(), t);
  const GuestHeapReport before = WalkGuestHeap();
  MessageTable_Load(t);
  EXPECT_EQ(Message(*t, 0), u"Hello");
  EXPECT_EQ(Message(*t, 1), u"World");
  EXPECT_EQ(t->file, 0u);
  // What stays is exactly the two texts.
  EXPECT_EQ(WalkGuestHeap().live_blocks, before.live_blocks + 2);
}

TEST_F(MessageTableTest, UnreadableFileLeavesTheTableEmpty) {
  GameArchive archive;
  ASSERT_TRUE(archive.Open(ArchiveWriter()));
  archive.NameAsset(kMessageFileAsset, "text/msg.txt");
  MessageTable* t = MessageTable_Get();
  std::string err;
  {
    CaptureOutput cap;
    MessageTable_Load(t);
    err = cap.err();
  }
  EXPECT_NE(err.find("[archive] asset 0x46 could not be read"), std::string::npos) << err;
  EXPECT_TRUE(t->messages.empty());
  EXPECT_EQ(MessageTable_Find(t, 0), 0u);
}

}  // namespace
