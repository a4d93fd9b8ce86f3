#include "game/save/card_library.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "guest/heap.h"
#include "game/save/save_image.h"
#include "platform/replace_file.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/file_system_kit.h"
#include "support/guest_memory.h"
#include "support/save_builders.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::ReadFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

constexpr const char* kDir = "/BAVRKQ-99017";
constexpr const char* kSave = "/BAVRKQ-99017/BAVRKQ-99017";

class CardLibrary : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    env_.Set("QMR_CARD", card_.str()).Unset("QMR_NEW_GAME");
    buffer_ = Guest_Addr(Guest_Alloc(kBufferSize));
  }
  void TearDown() override {
    if (MemCard_IsOpen()) MemCard_Close();
    Guest_Free(Guest_Ptr(buffer_));
    GuestMemoryTest::TearDown();
  }
  // Fills the guest buffer with `bytes`.
  void Put(const std::string& bytes) { std::memcpy(Guest_Ptr(buffer_), bytes.data(), bytes.size()); }
  std::string Got(std::int32_t n) const { return std::string(static_cast<const char*>(Guest_Ptr(buffer_)), n); }
  // Writes `bytes` as the card file `path` through the library.
  std::int32_t WriteThrough(const char* path, const std::string& bytes) {
    MemCard_Open(0, path, kMemCardCreate);
    Put(bytes);
    MemCard_Write(buffer_, static_cast<std::int32_t>(bytes.size()));
    return MemCard_Close();
  }

  static constexpr std::uint32_t kBufferSize = 90000;
  TempDir card_;
  ScopedEnv env_;
  GuestAddr buffer_ = 0;
};

// A save that holds a game: a fresh image whose slot 0 the player `mark`
// has played.
std::string PlayedImage(char mark) {
  std::vector<std::uint8_t> image = qmr::test::FreshSaveImage();
  image[SaveSlot_Offset(0)] = 2;
  image[SaveSlot_Offset(0) + 1152] = static_cast<std::uint8_t>(mark);
  qmr::test::ResumSaveImage(image.data());
  return std::string(image.begin(), image.end());
}

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

TEST_F(CardLibrary, HostPathsFollowQmrCard) {
  EXPECT_EQ(MemCard_HostPath("/BAVRKQ-99017/icon.sys"), card_.str() + "/BAVRKQ-99017/icon.sys");
  env_.Unset("QMR_CARD");
  EXPECT_EQ(MemCard_HostPath("/BAVRKQ-99017/icon.sys"), "qmr_card/BAVRKQ-99017/icon.sys");
  env_.Set("QMR_CARD", "");
  EXPECT_EQ(MemCard_HostPath("/BAVRKQ-99017/icon.sys"), "qmr_card/BAVRKQ-99017/icon.sys");
}

TEST_F(CardLibrary, FlagsResultAndFreeSpace) {
  // The flags read 0 until the process's first reset: asked in a process of
  // its own, since earlier cases of this one have reset the card.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(MemCard_GetFlags(0) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  MemCard_Reset(1);
  EXPECT_EQ(MemCard_GetFlags(0), 0x2100u);
  EXPECT_EQ(MemCard_GetFreeSpace(0), 8000);
  MemCard_SetFlags(0, 0x800);
  MemCard_ClearFlags(0, 0x100);
  EXPECT_EQ(MemCard_GetFlags(0), 0x2800u);
  EXPECT_EQ(MemCard_GetResult(), 0);
}

TEST_F(CardLibrary, ListingsAndSingleFolders) {
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), -4);
  EXPECT_EQ(MemCard_GetResult(), -4);
  EXPECT_EQ(MemCard_GetDir(0, kDir), 0);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", std::string(84112, 'x'));
  card_.Write("BAVRKQ-99017/icon.sys", std::string(964, 'i'));
  card_.Write("BAVRKQ-99017/quill2.ico", std::string(3000, 'q'));
  card_.Write("BAVRKQ-99017/.hidden", "h");
  fs::create_directory(card_ / "BAVRKQ-99017/sub");
  card_.Write("BAVRKQ-99017/sub/inner", "x");

  EXPECT_EQ(MemCard_GetDir(0, kDir), 1);
  EXPECT_EQ(MemCard_DirEntry(0).name, "BAVRKQ-99017");
  EXPECT_EQ(MemCard_DirEntry(0).size, 0);

  ASSERT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), 5);
  EXPECT_EQ(MemCard_DirEntry(0).name, ".");
  EXPECT_EQ(MemCard_DirEntry(1).name, "..");
  std::set<std::pair<std::string, std::int32_t>> files;
  for (int i = 2; i < 5; ++i) files.insert({MemCard_DirEntry(i).name, MemCard_DirEntry(i).size});
  EXPECT_EQ(files, (std::set<std::pair<std::string, std::int32_t>>{
                       {"BAVRKQ-99017", 84112}, {"icon.sys", 964}, {"quill2.ico", 3000}}));
  for (int index : {-1, 5, 8}) {
    EXPECT_EQ(MemCard_DirEntry(index).size, 0);
    EXPECT_EQ(MemCard_DirEntry(index).name, "");
  }

  for (int i = 0; i < 6; ++i) card_.Write("BAVRKQ-99017/f" + std::to_string(i), "abc");
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), 8);

  // A file where a folder is asked for is no folder.
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/icon.sys/*"), -4);
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/icon.sys"), 0);
}

TEST_F(CardLibrary, FilesAreWrittenWholeWhenClosed) {
  EXPECT_EQ(MemCard_MkDir(0, kDir), 0);
  EXPECT_TRUE(fs::is_directory(card_ / "BAVRKQ-99017"));
  const std::string image = Pattern(84112, 1);

  EXPECT_EQ(MemCard_Open(0, kSave, kMemCardCreate), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_TRUE(MemCard_IsOpen());
  Put(image);
  EXPECT_EQ(MemCard_Write(buffer_, 84112), 0);
  EXPECT_EQ(MemCard_GetResult(), 84112);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/BAVRKQ-99017")) << "nothing lands before the close";
  EXPECT_EQ(MemCard_Close(), 0);
  EXPECT_FALSE(MemCard_IsOpen());
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), image);

  // Update in place: header, one range, the tail.
  EXPECT_EQ(MemCard_Open(0, kSave, kMemCardUpdate), 0);
  Put("HEAD");
  MemCard_Write(buffer_, 4);
  EXPECT_EQ(MemCard_Seek(27976), 0);
  EXPECT_EQ(MemCard_GetResult(), 27976);
  Put("slot1");
  MemCard_Write(buffer_, 5);
  EXPECT_EQ(MemCard_Close(), 0);
  std::string want = image;
  want.replace(0, 4, "HEAD");
  want.replace(27976, 5, "slot1");
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), want);

  // Reading back, then a short read at the end.
  EXPECT_EQ(MemCard_Open(0, kSave, 1), 0);
  EXPECT_EQ(MemCard_Read(buffer_, 84112), 0);
  EXPECT_EQ(MemCard_GetResult(), 84112);
  EXPECT_EQ(Got(84112), want);
  EXPECT_EQ(MemCard_Seek(84110), 0);
  MemCard_Read(buffer_, 100);
  EXPECT_EQ(MemCard_GetResult(), 2);
  EXPECT_EQ(MemCard_Seek(-1), 0);
  EXPECT_EQ(MemCard_GetResult(), -1);
  MemCard_Write(buffer_, 10);
  EXPECT_EQ(MemCard_GetResult(), 0) << "a file opened for reading takes no bytes";
  EXPECT_EQ(MemCard_Close(), 0);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), want);
}

TEST_F(CardLibrary, MissingFilesAndBadCalls) {
  MemCard_Reset(0);
  EXPECT_EQ(MemCard_Open(0, kSave, 1), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);
  EXPECT_FALSE(MemCard_IsOpen());
  EXPECT_EQ(MemCard_Open(0, kSave, kMemCardCreate), 0);
  EXPECT_EQ(MemCard_GetResult(), -4) << "no save folder";
  EXPECT_EQ(MemCard_Open(0, kSave, kMemCardUpdate), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);
  fs::create_directories(card_ / "BAVRKQ-99017/folder");
  EXPECT_EQ(MemCard_Open(0, "/BAVRKQ-99017/folder", 1), 0);
  EXPECT_EQ(MemCard_GetResult(), -4) << "only regular files are read";
  EXPECT_EQ(MemCard_Open(0, "/BAVRKQ-99017/folder", kMemCardCreate), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);
  ASSERT_EQ(mkfifo((card_ / "BAVRKQ-99017/fifo").c_str(), 0600), 0);
  EXPECT_EQ(MemCard_Open(0, "/BAVRKQ-99017/fifo", 1), 0);  // never blocks
  EXPECT_EQ(MemCard_GetResult(), -4);

  MemCard_Reset(0);  // last result 0
  EXPECT_EQ(MemCard_Read(buffer_, 4), -1);
  EXPECT_EQ(MemCard_Write(buffer_, 4), -1);
  EXPECT_EQ(MemCard_Seek(0), -1);
  EXPECT_EQ(MemCard_Close(), -1);
  EXPECT_EQ(MemCard_GetResult(), 0) << "calls without a file leave the result";

  card_.Write("BAVRKQ-99017/icon.sys", "0123456789");
  MemCard_Open(0, "/BAVRKQ-99017/icon.sys", kMemCardUpdate);
  MemCard_Seek(3);
  for (auto [buffer, count] : {std::pair<GuestAddr, std::int32_t>{0, 4}, {0x1fffffe, 4}, {buffer_, -1}}) {
    EXPECT_EQ(MemCard_Read(buffer, count), -1);
    EXPECT_EQ(MemCard_Write(buffer, count), -1);
    EXPECT_EQ(MemCard_GetResult(), 3);
  }
  EXPECT_EQ(MemCard_Close(), 0);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/icon.sys"), "0123456789");

  EXPECT_EQ(MemCard_Delete(0, "/BAVRKQ-99017/none"), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);
  EXPECT_EQ(MemCard_Delete(0, "/BAVRKQ-99017/icon.sys"), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  fs::remove(card_ / "BAVRKQ-99017/fifo");
  fs::remove(card_ / "BAVRKQ-99017/folder");
  EXPECT_EQ(MemCard_Delete(0, kDir), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017"));
  EXPECT_EQ(MemCard_Nop1(0), 0);
  EXPECT_EQ(MemCard_Nop2(0), 0);
}

TEST_F(CardLibrary, AFileNeverClosedIsDropped) {
  MemCard_MkDir(0, kDir);
  ASSERT_EQ(WriteThrough(kSave, "old save"), 0);
  MemCard_Open(0, kSave, kMemCardCreate);
  Put("half a new save");
  MemCard_Write(buffer_, 6);
  MemCard_Open(0, "/BAVRKQ-99017/icon.sys", 1);  // opening another file drops it
  EXPECT_FALSE(MemCard_IsOpen());
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), "old save");
}

TEST_F(CardLibrary, TheOldSaveIsKeptBesideTheSaveFolder) {
  MemCard_MkDir(0, kDir);
  const std::string first = PlayedImage('A'), second = PlayedImage('B'), third = PlayedImage('C');
  ASSERT_EQ(WriteThrough(kSave, first), 0);
  EXPECT_FALSE(fs::exists(card_ / ".BAVRKQ-99017.bak")) << "nothing to keep yet";
  ASSERT_EQ(WriteThrough(kSave, second), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), first);
  ASSERT_EQ(WriteThrough("/BAVRKQ-99017/icon.sys", "icon"), 0);
  ASSERT_EQ(WriteThrough("/BAVRKQ-99017/icon.sys", "icon2"), 0);
  struct stat before {};
  ASSERT_EQ(stat((card_ / "BAVRKQ-99017/BAVRKQ-99017").c_str(), &before), 0);
  ASSERT_EQ(WriteThrough(kSave, third), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), second);
  struct stat backup {};
  ASSERT_EQ(stat((card_ / ".BAVRKQ-99017.bak").c_str(), &backup), 0);
  EXPECT_EQ(backup.st_ino, before.st_ino) << "the backup is the old save file itself, not a copy";
  // The game sees only what it wrote, and can delete its folder.
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), 4);
  EXPECT_EQ(MemCard_GetDir(0, "/*"), 2);
  MemCard_Delete(0, "/BAVRKQ-99017/icon.sys");
  MemCard_Delete(0, kSave);
  MemCard_Delete(0, kDir);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), third) << "the deleted save is the backup now";
}

// The backup holds the last save that held a game: a file in the save's
// place that holds none (empty, short, long, foreign, zeros, broken, fresh
// slots only) is written over, or deleted, without touching it; one that
// cannot be loaded whole (all but the fresh one) is kept aside, once.
TEST_F(CardLibrary, TheBackupIsTakenOnlyFromASaveThatHoldsAGame) {
  const std::string good = PlayedImage('A'), later = PlayedImage('B');
  std::string broken = good;
  broken[SaveSlot_Offset(0) + 5000] ^= 1;
  std::string fresh(good);
  {
    std::vector<std::uint8_t> f = qmr::test::FreshSaveImage();
    fresh.assign(f.begin(), f.end());
  }
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"short", good.substr(0, 8192)},
      {"long", good + "x"},
      {"foreign", std::string("d\0\0\0", 4) + Pattern(84108, 1)},
      {"zeros", std::string(84112, '\0')},
      {"broken", broken},
      {"fresh slots only", fresh},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    for (const auto& e : fs::directory_iterator(card_.path())) fs::remove_all(e.path());
    MemCard_MkDir(0, kDir);
    ASSERT_EQ(WriteThrough(kSave, good), 0);
    ASSERT_EQ(WriteThrough(kSave, later), 0);
    ASSERT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), good);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", bytes);
    const bool damaged = std::string(name) != "fresh slots only";
    {
      qmr::test::CaptureOutput capture;
      ASSERT_EQ(WriteThrough(kSave, PlayedImage('C')), 0);
    }
    EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), good) << "written over";
    EXPECT_EQ(fs::exists(card_ / ".BAVRKQ-99017.damaged"), damaged);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", bytes);
    MemCard_Delete(0, kSave);
    EXPECT_EQ(MemCard_GetResult(), 0);
    EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/BAVRKQ-99017"));
    EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), good) << "deleted";
    if (damaged) {
      EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.damaged"), bytes);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(card_.path()), fs::directory_iterator{}), damaged ? 3 : 2)
        << "nothing else kept";
  }
}

// A later build's save is never destroyed: written over or deleted, it is
// kept beside the backup under a name of its own, each one apart.
TEST_F(CardLibrary, ALaterBuildsSaveIsKeptUnderItsOwnName) {
  MemCard_MkDir(0, kDir);
  const std::string good = PlayedImage('A');
  ASSERT_EQ(WriteThrough(kSave, good), 0);
  std::string newer = PlayedImage('N');
  newer[0] = 101;
  std::string newest = newer;
  newest[0] = 102;
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
  qmr::test::CaptureOutput capture;
  ASSERT_EQ(WriteThrough(kSave, PlayedImage('C')), 0);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newest);
  MemCard_Delete(0, kSave);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.newer"), newer);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.newer.2"), newest);
  EXPECT_FALSE(fs::exists(card_ / ".BAVRKQ-99017.bak")) << "no game of this build was there to keep";
  const std::string out = capture.out();
  EXPECT_NE(out.find("[save] the save file of format 101, newer than this build's, is kept as " + card_.str() +
                     "/.BAVRKQ-99017.newer\n"),
            std::string::npos)
      << out;

  // With no name free it is not replaced, and the close says so.
  for (int n = 2; n < 100; ++n) card_.Write(".BAVRKQ-99017.newer." + std::to_string(n), "taken");
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newest);
  EXPECT_EQ(WriteThrough(kSave, PlayedImage('D')), -1);
  EXPECT_EQ(MemCard_GetResult(), -5);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), newest);
}

// A save file the player cannot read may hold two played slots: it is kept
// under its own name before the new save takes its place. Run as a player
// (root reads everything).
TEST_F(CardLibrary, AnUnreadableSaveIsKeptUnderItsOwnName) {
  MemCard_MkDir(0, kDir);
  const std::string played = PlayedImage('A');
  ASSERT_EQ(WriteThrough(kSave, played), 0);
  const std::string image = (card_ / "BAVRKQ-99017/BAVRKQ-99017").string();
  const std::string next = PlayedImage('B');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(card_.path()))
        if (lchown(e.path().c_str(), 65534, 65534) != 0) _exit(10);
      if (chown(card_.str().c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(11);
    }
    if (chmod(image.c_str(), 0) != 0) _exit(12);
    if (WriteThrough(kSave, next) != 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  chmod((card_ / ".BAVRKQ-99017.unreadable").c_str(), 0644);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.unreadable"), played);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), next);
}

// A list that deletes the save and then writes a new one keeps a copy on the
// disk at every moment: the deleted save is the backup until the new save is
// there. A save that cannot be kept is not deleted.
TEST_F(CardLibrary, DeletingTheSaveKeepsItAsTheBackup) {
  MemCard_MkDir(0, kDir);
  const std::string played = PlayedImage('P'), new_game = PlayedImage('N'), later = PlayedImage('L');
  ASSERT_EQ(WriteThrough(kSave, played), 0);
  ASSERT_EQ(MemCard_Delete(0, kSave), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/BAVRKQ-99017"));
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), played);
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), 2) << "the game sees its save gone";

  ASSERT_EQ(WriteThrough(kSave, new_game), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), played) << "nothing on the card to keep";
  ASSERT_EQ(WriteThrough(kSave, later), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), new_game);

  // Other files are deleted as before; a missing save is -4.
  ASSERT_EQ(WriteThrough("/BAVRKQ-99017/icon.sys", "icon"), 0);
  MemCard_Delete(0, "/BAVRKQ-99017/icon.sys");
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/icon.sys"));
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), new_game);

  // A folder in the backup's place: the save stays where it is.
  fs::remove(card_ / ".BAVRKQ-99017.bak");
  card_.Write(".BAVRKQ-99017.bak/inside", "x");
  qmr::test::CaptureOutput capture;
  MemCard_Delete(0, kSave);
  EXPECT_EQ(MemCard_GetResult(), -4);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), later);
  EXPECT_NE(capture.err().find("[save] could not keep " + card_.str() + "/BAVRKQ-99017/BAVRKQ-99017"),
            std::string::npos)
      << capture.err();
  fs::remove_all(card_ / ".BAVRKQ-99017.bak");
  MemCard_Delete(0, kSave);
  MemCard_Delete(0, kSave);
  EXPECT_EQ(MemCard_GetResult(), -4);
}

// Folders where a save's temporary file once went (the earlier builds' one
// name, a stopped writer's) never stop a save: each is cleared when it can
// be and stepped around when not, every time.
TEST_F(CardLibrary, FoldersAtTemporaryNamesNeverStopASave) {
  MemCard_MkDir(0, kDir);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  card_.Write("BAVRKQ-99017/.BAVRKQ-99017.tmp/inside", "x");
  card_.Write("BAVRKQ-99017/.BAVRKQ-99017." + std::to_string(gone) + ".0.tmp/inside", "x");
  fs::create_directory(card_ / ("BAVRKQ-99017/.BAVRKQ-99017." + std::to_string(gone) + ".1.tmp"));
  for (char mark : {'A', 'B', 'C'}) {
    SCOPED_TRACE(mark);
    const std::string save = PlayedImage(mark);
    ASSERT_EQ(WriteThrough(kSave, save), 0);
    EXPECT_TRUE(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017") == save);
  }
  EXPECT_FALSE(fs::exists(card_ / ("BAVRKQ-99017/.BAVRKQ-99017." + std::to_string(gone) + ".1.tmp")));
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), 3) << "the game sees its save only";
}

// A delete and write cut short leaves the save only in the backup: it is put
// back before the card is read, with a line in the log; a save file there
// (whatever it holds) is never replaced by it.
TEST_F(CardLibrary, AMissingSaveComesBackFromTheBackup) {
  MemCard_MkDir(0, kDir);
  const std::string played = PlayedImage('P');
  ASSERT_EQ(WriteThrough(kSave, played), 0);
  MemCard_Delete(0, kSave);
  MemCard_Delete(0, kDir);
  {
    qmr::test::CaptureOutput capture;
    EXPECT_TRUE(MemCard_RestoreSave());
    EXPECT_EQ(capture.out(), "[save] the save file was missing; the kept save " + card_.str() +
                                 "/.BAVRKQ-99017.bak is put back in its place\n");
  }
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), played);
  EXPECT_TRUE(MemCard_SaveHoldsGame());
  EXPECT_FALSE(MemCard_RestoreSave()) << "nothing missing";
  EXPECT_FALSE(platform::SameFile((card_ / "BAVRKQ-99017/BAVRKQ-99017").string(), (card_ / ".BAVRKQ-99017.bak").string()))
      << "a copy, not a second name of the backup";
  // Deleted again, the save becomes the backup, which held the same bytes.
  MemCard_Delete(0, kSave);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), played);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/BAVRKQ-99017"));

  // An emptied save file hides no backup: it is kept aside and the backup
  // put back. A save with no game in it is the player's, and stays.
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", "");
  EXPECT_TRUE(MemCard_RestoreSave());
  EXPECT_TRUE(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017") == played);
  EXPECT_TRUE(fs::exists(card_ / ".BAVRKQ-99017.damaged"));
  fs::remove(card_ / "BAVRKQ-99017/BAVRKQ-99017");
  const std::vector<std::uint8_t> fresh = qmr::test::FreshSaveImage();
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", std::string(fresh.begin(), fresh.end()));
  EXPECT_FALSE(MemCard_RestoreSave()) << "fresh slots only";
  EXPECT_TRUE(MemCard_SaveIsWhole());
  EXPECT_FALSE(MemCard_SaveHoldsGame());
  fs::remove(card_ / "BAVRKQ-99017/BAVRKQ-99017");
  card_.Write(".BAVRKQ-99017.bak", "short");
  EXPECT_FALSE(MemCard_RestoreSave()) << "a backup without a game is not put back";
  env_.Set("QMR_NEW_GAME", "1");
  card_.Write(".BAVRKQ-99017.bak", played);
  EXPECT_FALSE(MemCard_RestoreSave());
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017/BAVRKQ-99017"));
}

// The folders a first save makes are flushed into their parents, so that a
// power cut cannot lose them with the save inside.
TEST_F(CardLibrary, FoldersMadeForASaveAreFlushedIntoTheirParents) {
  env_.Set("QMR_CARD", (card_ / "card").string());
  std::vector<std::string> flushed;
  bool fail = false;
  platform::SetFolderSyncHook([&flushed, &fail](const std::string& folder) {
    flushed.push_back(folder);
    return !fail;
  });
  struct HookReset {
    ~HookReset() { platform::SetFolderSyncHook({}); }
  } reset;
  MemCard_MkDir(0, kDir);
  EXPECT_TRUE(fs::is_directory(card_ / "card/BAVRKQ-99017"));
  EXPECT_EQ(flushed, (std::vector<std::string>{card_.str(), (card_ / "card").string()}));
  flushed.clear();
  MemCard_MkDir(0, kDir);
  EXPECT_TRUE(flushed.empty()) << "nothing new, nothing to flush";

  // A flush that fails is a warning: the folder is there.
  fs::remove(card_ / "card/BAVRKQ-99017");
  fail = true;
  qmr::test::CaptureOutput capture;
  MemCard_MkDir(0, kDir);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_TRUE(fs::is_directory(card_ / "card/BAVRKQ-99017"));
  EXPECT_NE(capture.err().find("[save] warning: could not flush " + (card_ / "card").string()), std::string::npos)
      << capture.err();
}

// When only the flush of the save's folder after the rename fails, the new
// save is in place: the close succeeds, with a warning, and a second save
// does not make the backup the new save too.
TEST_F(CardLibrary, ASaveWhoseFolderFlushFailsIsStillASave) {
  MemCard_MkDir(0, kDir);
  const std::string old_save = PlayedImage('O'), new_save = PlayedImage('N');
  ASSERT_EQ(WriteThrough(kSave, old_save), 0);
  const std::string folder = (card_ / "BAVRKQ-99017").string();
  platform::SetFolderSyncHook([&folder](const std::string& f) { return f != folder; });
  struct HookReset {
    ~HookReset() { platform::SetFolderSyncHook({}); }
  } reset;
  qmr::test::CaptureOutput capture;
  EXPECT_EQ(WriteThrough(kSave, new_save), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), new_save);
  EXPECT_EQ(ReadFile(card_ / ".BAVRKQ-99017.bak"), old_save);
  EXPECT_NE(capture.err().find("[save] warning: " + folder + "/BAVRKQ-99017 is written, but its folder could not be "
                               "flushed"),
            std::string::npos)
      << capture.err();
}

// A card folder that cannot hold the save: one line says which and why,
// however often the game tries again; a write that goes through lets the
// next failure be said.
TEST_F(CardLibrary, AFailedWriteIsSaidOnce) {
  const auto file = card_.Write("plain", "not a folder");
  env_.Set("QMR_CARD", file.string());
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    for (int retry = 0; retry < 5; ++retry) {
      MemCard_MkDir(0, kDir);
      EXPECT_EQ(WriteThrough(kSave, "save"), -1);
    }
    err = capture.err();
  }
  EXPECT_EQ(err, "[save] cannot save to the card folder " + file.string() + ": Not a directory\n");

  env_.Set("QMR_CARD", card_.str());
  MemCard_MkDir(0, kDir);
  ASSERT_EQ(WriteThrough(kSave, "save"), 0);
  env_.Set("QMR_CARD", file.string());
  qmr::test::CaptureOutput capture;
  MemCard_MkDir(0, kDir);
  EXPECT_EQ(capture.err(), "[save] cannot save to the card folder " + file.string() + ": Not a directory\n");
}

TEST_F(CardLibrary, UnderNewGameTheCardIsEmptyAndWritesVanish) {
  MemCard_MkDir(0, kDir);
  ASSERT_EQ(WriteThrough(kSave, "kept"), 0);
  const auto before = fs::last_write_time(card_ / "BAVRKQ-99017/BAVRKQ-99017");
  env_.Set("QMR_NEW_GAME", "");
  EXPECT_EQ(MemCard_GetDir(0, "/BAVRKQ-99017/*"), -4);
  EXPECT_EQ(MemCard_GetDir(0, kDir), 0);
  EXPECT_EQ(MemCard_Open(0, kSave, 1), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);
  EXPECT_EQ(MemCard_Open(0, kSave, kMemCardCreate), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  Put(std::string(84112, 'n'));
  EXPECT_EQ(MemCard_Write(buffer_, 84112), 0);
  EXPECT_EQ(MemCard_GetResult(), 84112);
  EXPECT_EQ(MemCard_Close(), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(MemCard_Open(0, "/OTHER/file", kMemCardUpdate), 0);
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_EQ(MemCard_Read(buffer_, 10), 0);
  EXPECT_EQ(MemCard_GetResult(), 0) << "the null device reads nothing";
  MemCard_Close();
  EXPECT_EQ(MemCard_MkDir(0, "/OTHER"), 0);
  EXPECT_EQ(MemCard_Delete(0, kSave), 0);
  EXPECT_EQ(MemCard_GetResult(), -4);

  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), "kept");
  EXPECT_EQ(fs::last_write_time(card_ / "BAVRKQ-99017/BAVRKQ-99017"), before);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(card_.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BAVRKQ-99017", "BAVRKQ-99017"}));
}

// A save stopped after any step of its commit leaves the save old or new and
// whole, and the backup the old save (made by a link before any step).
TEST_F(CardLibrary, ASaveStoppedAtAnyPointLeavesTheOldOrTheNewSave) {
  MemCard_MkDir(0, kDir);
  const std::string old_image = PlayedImage('O'), new_image = PlayedImage('N');
  ASSERT_EQ(WriteThrough(kSave, old_image), 0);
  for (int stop = 1; stop <= 6; ++stop) {
    SCOPED_TRACE(stop);
    fs::remove(card_ / ".BAVRKQ-99017.bak");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int steps = 0;
      platform::SetReplaceStepHook([&steps, stop](platform::ReplaceStep) {
        if (++steps == stop) _exit(42);
        return true;
      });
      WriteThrough(kSave, new_image);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    const std::string now = ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017");
    EXPECT_TRUE(now == (stop >= 5 ? new_image : old_image)) << now.size();
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.bak") == old_image);
    // The next save clears whatever the stopped one left.
    ASSERT_EQ(WriteThrough(kSave, old_image), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(card_ / "BAVRKQ-99017"), fs::directory_iterator{}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(card_.path()), fs::directory_iterator{}), 2);
  }
}

// A slot rewrite needs room for one new image and one file, not two: on a
// small file system with room for one and a half images and one free inode
// the rewrites go through, first and every time after. (Skipped where no
// file system can be mounted.)
TEST_F(CardLibrary, ARewriteNeedsRoomForOneImageAndOneFile) {
  const qmr::test::SmallFileSystem card("size=2m,nr_inodes=64");
  if (!card.mounted()) GTEST_SKIP() << card.why();
  const TempDir& mount_point = card.dir();
  env_.Set("QMR_CARD", mount_point.str());
  MemCard_MkDir(0, kDir);
  const std::string saves[] = {PlayedImage('A'), PlayedImage('B'), PlayedImage('C'), PlayedImage('D')};
  ASSERT_EQ(WriteThrough(kSave, saves[0]), 0);
  ASSERT_EQ(WriteThrough("/BAVRKQ-99017/icon.sys", std::string(964, 'i')), 0);

  // Room for about one and a half images.
  ASSERT_TRUE(card.LeaveBytes(130000 / 4096 * 4096));
  ASSERT_LT(card.FreeBytes(), 2u * 84112u);
  EXPECT_EQ(WriteThrough(kSave, saves[1]), 0) << "the first rewrite";
  EXPECT_TRUE(ReadFile(mount_point / "BAVRKQ-99017/BAVRKQ-99017") == saves[1]);
  EXPECT_TRUE(ReadFile(mount_point / ".BAVRKQ-99017.bak") == saves[0]);

  // Then every inode but one taken.
  ASSERT_TRUE(card.LeaveInodes(1));
  for (int i = 2; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WriteThrough(kSave, saves[i]), 0);
    EXPECT_TRUE(ReadFile(mount_point / "BAVRKQ-99017/BAVRKQ-99017") == saves[i]);
    EXPECT_TRUE(ReadFile(mount_point / ".BAVRKQ-99017.bak") == saves[i - 1]);
  }
}

// With one free inode and no backup yet, a backup would take the inode the
// new save needs: the save goes ahead without one, every time. (Skipped
// where no file system can be mounted.)
TEST_F(CardLibrary, ABackupThatTakesTheLastInodeGivesWayToTheSave) {
  const qmr::test::SmallFileSystem card("size=2m,nr_inodes=64");
  if (!card.mounted()) GTEST_SKIP() << card.why();
  env_.Set("QMR_CARD", card.dir().str());
  MemCard_MkDir(0, kDir);
  ASSERT_EQ(WriteThrough(kSave, PlayedImage('A')), 0);
  ASSERT_FALSE(fs::exists(card.dir() / ".BAVRKQ-99017.bak"));
  ASSERT_TRUE(card.LeaveInodes(1));
  for (char mark : {'B', 'C', 'D'}) {
    SCOPED_TRACE(mark);
    qmr::test::CaptureOutput capture;
    EXPECT_EQ(WriteThrough(kSave, PlayedImage(mark)), 0);
    EXPECT_TRUE(ReadFile(card.dir() / "BAVRKQ-99017/BAVRKQ-99017") == PlayedImage(mark));
    EXPECT_NE(capture.err().find("[save] no room to keep the previous save beside the new one; saved without a "
                                 "backup\n"),
              std::string::npos)
        << capture.err();
  }
}

// A disk that refuses the bytes: the close fails with -5 and the old save
// stays.
TEST_F(CardLibrary, AFullDiskFailsTheCloseAndKeepsTheOldSave) {
  MemCard_MkDir(0, kDir);
  const std::string old_image = PlayedImage('O');
  ASSERT_EQ(WriteThrough(kSave, old_image), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{50000, 50000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    if (WriteThrough(kSave, PlayedImage('N')) != -1) _exit(4);
    if (MemCard_GetResult() != -5) _exit(5);
    if (MemCard_IsOpen()) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/BAVRKQ-99017"), old_image);
  EXPECT_EQ(std::distance(fs::directory_iterator(card_ / "BAVRKQ-99017"), fs::directory_iterator{}), 1)
      << "no temporary file is left";
}

}  // namespace
