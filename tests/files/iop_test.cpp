/*
 * Exercises the IOP file layer end to end. Disc paths are mapped onto host paths under the data
 * directory, and any path that climbs out is refused with a printed message. Descriptors from
 * Iop_Open read, seek, tell and close like plain files. Async reads copy their bytes at once but
 * only queue their callbacks, which Iop_RunCompletions later runs in order. The data directory and
 * game root are process-wide: each test sets what it needs, and Iop_SetGameRoot prints, so setup
 * calls sit inside a quiet capture.
 */
#include "files/iop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/process.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::TempDir;

// The mapping drops everything up to the first ':', cuts at the first ';', turns backslashes into
// slashes and joins the rest under the data directory without doubling the separator. For example,
// "cdrom0:\BGM\EFFECT.TRS;1" becomes "\BGM\EFFECT.TRS", then "/BGM/EFFECT.TRS", then
// "extracted/BGM/EFFECT.TRS".
TEST(DiscPath, ToHostTable) {
  launcher::DataDir_Set("extracted");
  struct Case {
    const char* disc;
    const char* host;
  } cases[] = {
      {"cdrom0:\\BGM\\EFFECT.TRS;1", "extracted/BGM/EFFECT.TRS"},
      {"cdrom0:\\BGM\\SOUND.TRS;1", "extracted/BGM/SOUND.TRS"},
      {"cdrom0:host:\\A.B;1", "extracted/host:/A.B"},        // only the first ':' goes
      {"cdrom0:\\MOVIE\\OP.PSS;1;2", "extracted/MOVIE/OP.PSS"},  // cut at the first ';'
      {"cdrom0:\\MOVIE\\OP.PSS", "extracted/MOVIE/OP.PSS"},      // no suffix
      {"cdrom0:BGM.TRS;1", "extracted/BGM.TRS"},                 // no separator after the device
      {"\\BGM\\X.TRS", "extracted/BGM/X.TRS"},                   // no device
      {"BGM/X.TRS", "extracted/BGM/X.TRS"},
      {"cdrom0:/etc/passwd", "extracted/etc/passwd"},            // stays under the data directory
      {"cdrom0:\\A..B\\..C", "extracted/A..B/..C"},              // dots inside names are fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    EXPECT_EQ(DiscPath_ToHost(c.disc), c.host);
  }
}

// The first expectation depends on the "extracted" directory left by ToHostTable, so this test
// needs that one to run first.
TEST(DiscPath, FollowsTheDataDirectory) {
  EXPECT_EQ(DiscPath_ToHost("cdrom0:\\VOLUME.DAT;1"), "extracted/VOLUME.DAT");
  launcher::DataDir_Set("/games/q");
  EXPECT_EQ(DiscPath_ToHost("cdrom0:\\VOLUME.DAT;1"), "/games/q/VOLUME.DAT");
}

// Only a whole ".." component is refused (the table above accepts "A..B"). The result is empty,
// and the message quotes the disc path as given, not the host path.
TEST(DiscPath, ClimbingOutIsRefused) {
  for (const char* disc : {"cdrom0:\\..\\SECRET;1", "cdrom0:\\BGM\\..\\..\\X", "..", "cdrom0:../x", "cdrom0:\\BGM\\.."}) {
    SCOPED_TRACE(disc);
    CaptureOutput cap;
    EXPECT_EQ(DiscPath_ToHost(disc), "");
    EXPECT_EQ(cap.out(), std::string("[IOP] open failed: ") + disc + "\n");
  }
}

TEST(Iop, SetGameRootPrints) {
  CaptureOutput cap;
  Iop_SetGameRoot("/some/where");
  EXPECT_EQ(cap.out(), "[IOP] game root: /some/where\n");
}

// The seek origins 0, 1 and 2 count from the start, the current position and the end. For example,
// -3 from the end of 10 bytes gives 7, so a read of 8 returns only the last 3 bytes.
TEST(Iop, ReadSeekTellWriteClose) {
  TempDir dir;
  dir.Write("BGM/A.TRS", "0123456789");
  {
    CaptureOutput quiet;
    Iop_SetGameRoot(dir.str());
  }
  int fd = Iop_Open("BGM/A.TRS");
  ASSERT_GE(fd, 0);
  char buf[8] = {};
  EXPECT_EQ(Iop_Read(fd, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(Iop_Tell(fd), 4);
  EXPECT_EQ(Iop_Seek(fd, -3, 2), 7);
  EXPECT_EQ(Iop_Read(fd, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(Iop_Read(fd, buf, 8), 0);
  EXPECT_EQ(Iop_Seek(fd, 2, 0), 2);
  EXPECT_EQ(Iop_Seek(fd, 1, 1), 3);
  EXPECT_EQ(Iop_Seek(fd, 0, 7), -1);               // no such origin
  EXPECT_EQ(Iop_Write(fd, "x", 1), -1);            // opened for reading
  EXPECT_EQ(Iop_Close(fd), 0);
  EXPECT_EQ(qmr::test::ReadFile(dir / "BGM/A.TRS"), "0123456789");
}

// The cases are a missing file, a directory, a FIFO, a climb through "..", and a backslashed
// climb. Each one fails with -1, and the message joins the root and the name exactly as passed,
// backslashes included.
TEST(Iop, OpenFailuresPrintTheFullPath) {
  TempDir dir;
  dir.Write("A.BIN", "a");
  std::filesystem::create_directory(dir / "SUB");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  TempDir outside;
  outside.Write("SECRET", "s");
  {
    CaptureOutput quiet;
    Iop_SetGameRoot(dir.str());
  }
  // The name climbs out of the game root through "..", so Iop_Open must refuse it wherever it
  // leads.
  std::string escape = "../" + outside.path().filename().string() + "/SECRET";
  for (const std::string& name : {std::string("MISSING"), std::string("SUB"), std::string("FIFO"), escape,
                                  std::string("SUB\\..\\..\\x")}) {
    SCOPED_TRACE(name);
    CaptureOutput cap;
    EXPECT_EQ(Iop_Open(name), -1);
    EXPECT_EQ(cap.out(), "[IOP] open failed: " + dir.str() + "/" + name + "\n");
  }
}

struct Record {
  std::vector<int> order;
};

void NoteOne(void* p) { static_cast<Record*>(p)->order.push_back(1); }
void NoteTwo(void* p) { static_cast<Record*>(p)->order.push_back(2); }

// The first read copies 3 bytes from offset 2 ("cde") at call time and leaves the fourth byte
// alone. The failed open prints at once, yet its callback is still queued. Both callbacks run in
// call order on the first Iop_RunCompletions, and the second run finds the queue empty.
TEST(Iop, ReadAsyncReadsAtOnceAndCompletesInOrder) {
  TempDir dir;
  dir.Write("D.BIN", "abcdefgh");
  {
    CaptureOutput quiet;
    Iop_SetGameRoot(dir.str());
  }
  Record rec;
  char buf[4] = {'-', '-', '-', '-'};
  char missing_buf[2] = {'-', '-'};
  CaptureOutput cap;
  Iop_ReadAsync("D.BIN", 2, buf, 3, NoteOne, &rec);
  EXPECT_EQ(std::string(buf, 4), "cde-");  // read before any completion runs
  Iop_ReadAsync("NONE.BIN", 0, missing_buf, 2, NoteTwo, &rec);
  EXPECT_EQ(cap.out(), "[IOP] open failed: " + dir.str() + "/NONE.BIN\n");
  EXPECT_TRUE(rec.order.empty());
  Iop_RunCompletions();
  EXPECT_EQ(rec.order, (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(missing_buf, 2), "--");  // untouched, still completed
  Iop_RunCompletions();                          // the queue was emptied
  EXPECT_EQ(rec.order.size(), 2u);
}

struct Chain {
  int runs = 0;
  char buf[1];
};

// Queues a fresh read from inside its own completion, so every run of the queue leaves one more
// entry behind.
void Requeue(void* p) {
  auto* chain = static_cast<Chain*>(p);
  ++chain->runs;
  Iop_ReadAsync("D.BIN", 0, chain->buf, 1, Requeue, chain);
}

// A completion queued while the queue runs is not picked up by that same run: each
// Iop_RunCompletions advances the chain by exactly one.
TEST(Iop, CompletionThatQueuesAnotherWaitsForTheNextRun) {
  TempDir dir;
  dir.Write("D.BIN", "z");
  CaptureOutput quiet;
  Iop_SetGameRoot(dir.str());
  Iop_RunCompletions();  // empty queue: nothing happens
  Chain chain;
  Iop_ReadAsync("D.BIN", 0, chain.buf, 1, Requeue, &chain);
  Iop_RunCompletions();
  EXPECT_EQ(chain.runs, 1);
  Iop_RunCompletions();
  EXPECT_EQ(chain.runs, 2);
}

// Whatever the id, both outputs are set to 0 and 0 is returned; null output pointers are accepted.
TEST(Iop, GetStatusIsAlwaysIdle) {
  std::int32_t a = 5, b = 6;
  EXPECT_EQ(Iop_GetStatus(99, &a, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(Iop_GetStatus(0, nullptr, nullptr), 0);
}

}  // namespace
