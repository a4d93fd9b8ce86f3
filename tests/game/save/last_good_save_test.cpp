// The last good save on the card survives a damaged save file, a later
// build's save, a file system without hard links, failing and cut-short
// saves: driven through the card screens over a card folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "guest/host_services.h"
#include "platform/folder_lock.h"
#include "platform/replace_file.h"
#include "support/capture.h"
#include "support/file_system_kit.h"
#include "support/card_screen_fixture.h"
#include "support/save_builders.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::CardScreenTest;
using qmr::test::ReadFile;
using qmr::test::SetPad0;
using qmr::test::WriteCardList;

using qmr::test::kReplaceSteps;
using qmr::test::RunStoppedAfter;
using qmr::test::RunStoppedAtCall;

class LastGoodSave : public CardScreenTest {
 protected:
  void SetUp() override {
    CardScreenTest::SetUp();
    UseCardScreenLists();
  }
  void TearDown() override {
    platform::SetNoHardLinks(false);
    platform::SetNoRenameExchange(false);
    platform::SetNoFolderLocks(false);
    platform::SetReplaceStepHook({});
    platform::SetBeforeSwapHook({});
    MemCard_SetTurnWait(3000);
    CardScreenTest::TearDown();
  }
  // A save whose `slots` the player `mark` has played (slot 0 by default),
  // `last` the last used.
  static std::string Played(char mark, std::initializer_list<std::uint32_t> slots = {0}, std::uint32_t last = 0) {
    std::vector<std::uint8_t> image = qmr::test::FreshSaveImage();
    for (const std::uint32_t slot : slots) {
      image[SaveSlot_Offset(slot)] = 2;
      image[SaveSlot_Offset(slot) + 1152] = static_cast<std::uint8_t>(mark);
      image[SaveOption_Offset(slot) + 40] = static_cast<std::uint8_t>(mark);
    }
    std::memcpy(image.data() + kSaveHeaderLastSlot, &last, 4);
    qmr::test::ResumSaveImage(image.data());
    return std::string(image.begin(), image.end());
  }
  // `image` with the sum of slot `slot` no longer matching: a broken slot.
  static std::string Broken(std::string image, std::uint32_t slot) {
    image[SaveSlot_Offset(slot) + 7000] ^= 1;
    return image;
  }
  // The player mark of each slot of a save, and whether it verifies: "A A -"
  // style, '-' for a fresh slot, '!' for a broken one.
  static std::string Marks(const std::string& file) {
    std::vector<std::uint8_t> image(file.begin(), file.end());
    std::string marks;
    for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) {
      const std::uint8_t* s = image.data() + SaveSlot_Offset(slot);
      marks += SaveSlot_Verify(image.data(), slot) != 0 ? '!' : s[0] == 3 ? '-' : static_cast<char>(s[1152]);
    }
    return marks;
  }
  // Saves `image` as the game writes a whole save (a card screen's test and
  // write lists); the list's result.
  static std::int32_t Save(const std::string& image) {
    return qmr::test::PutCardSave(reinterpret_cast<const std::uint8_t*>(image.data()));
  }
  // An empty card folder.
  void Empty() {
    for (const auto& e : fs::directory_iterator(card_.path())) fs::remove_all(e.path());
  }
  // What the next start reads: a new screen (its icon load makes a save cut
  // short whole again) runs the card test and the read. The list's result;
  // `mark` gets slot 0's player mark of what was read, `said` what the
  // screen's start printed.
  std::int32_t ReadBack(char* mark = nullptr, std::string* said = nullptr, std::string* marks = nullptr) {
    GuestAddr reader = 0;
    {
      qmr::test::CaptureOutput capture;
      reader = NewScreen();
      if (said != nullptr) *said = capture.out();
    }
    const std::int32_t result = RunList(reader, WriteCardList(0x3e0000, {{0, 0}, {1, 0}, {4, 0}}));
    if (mark != nullptr) *mark = static_cast<char>(Guest_ReadU8(reader + mc::kImage + SaveSlot_Offset(0) + 1152));
    if (marks != nullptr) {
      const auto* image = static_cast<const char*>(Guest_Ptr(reader + mc::kImage));
      *marks = Marks(std::string(image, kSaveImageSize));
    }
    McScreen_Dtor(reader, 1);
    screens_.pop_back();
    return result;
  }
  // The names in the card folder beginning with `prefix`.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(card_.path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Image() const { return card_ / "BAVRKQ-99017/BAVRKQ-99017"; }
  fs::path Backup() const { return card_ / ".BAVRKQ-99017.bak"; }
  // The save file as kept aside by a mend or a save, once.
  void ExpectKeptOnceAs(const std::string& file) const {
    EXPECT_EQ(Named(".BAVRKQ-99017.damaged"), std::vector<std::string>{".BAVRKQ-99017.damaged"});
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == file);
  }
  // A new card: `backup` saved, then `file` in the save file's place with
  // `backup` the kept save.
  void SaveOver(const std::string& backup, const std::string& file) {
    Empty();
    ASSERT_EQ(Save(backup), 0);
    ASSERT_EQ(Save(Played('x')), 0);
    ASSERT_TRUE(ReadFile(Backup()) == backup);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
  }
  // `image` with the 4 KiB disk block that holds slot `slot`'s sum word
  // zeroed, as a disk that lost the block gives it back.
  static std::string ZeroedBlock(std::string image, std::uint32_t slot) {
    const std::size_t block = (SaveSlot_Offset(slot) + kSaveSlotSum) / 4096 * 4096;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(block),
              image.begin() + static_cast<std::ptrdiff_t>(std::min(block + 4096, image.size())), '\0');
    return image;
  }
};

// A damaged save file (emptied, cut short, every slot broken) hides no good
// backup: before the card is read the backup is put back and the damaged
// file kept under a name of its own, so the game loads and the next saves
// keep a game in the backup.
TEST_F(LastGoodSave, ADamagedSaveFileGivesWayToTheBackup) {
  const std::string first = Played('A'), second = Played('B');
  std::string all_broken = second;
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot) all_broken[SaveSlot_Offset(slot) + 7000] ^= 1;
  const std::pair<const char*, std::string> cases[] = {
      {"emptied", ""}, {"cut short", second.substr(0, 30000)}, {"every slot broken", all_broken}};
  for (const auto& [name, damaged] : cases) {
    SCOPED_TRACE(name);
    Empty();
    ASSERT_EQ(Save(first), 0);
    ASSERT_EQ(Save(second), 0);
    fs::remove(Image());
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", damaged);
    char mark = 0;
    std::string said;
    EXPECT_EQ(ReadBack(&mark, &said), 0);
    EXPECT_EQ(mark, 'A');
    EXPECT_EQ(said, "[save] the save file was damaged, so it is kept as " + card_.str() +
                        "/.BAVRKQ-99017.damaged; the kept save " + card_.str() +
                        "/.BAVRKQ-99017.bak is put back in its place\n");
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == damaged);
    // Two more saves: the backup holds a game all along.
    ASSERT_EQ(Save(Played('C')), 0);
    EXPECT_TRUE(ReadFile(Backup()) == first);
    ASSERT_EQ(Save(Played('D')), 0);
    EXPECT_TRUE(ReadFile(Backup()) == Played('C'));
    EXPECT_EQ(ReadBack(&mark), 0);
    EXPECT_EQ(mark, 'D');
  }
  // The same damage again is not kept twice.
  Empty();
  ASSERT_EQ(Save(first), 0);
  ASSERT_EQ(Save(second), 0);
  for (int round = 0; round < 2; ++round) {
    // A new file: the one put back is a name of the backup itself.
    fs::remove(Image());
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", "");
    EXPECT_EQ(ReadBack(), 0);
  }
  EXPECT_EQ(Named(".BAVRKQ-99017.damaged"), std::vector<std::string>{".BAVRKQ-99017.damaged"});
}

// Where the file system has no hard links, the backup put back and a later
// build's save kept aside are copies written under a temporary name and
// flushed before they take theirs: stopped at any step, the next start finds
// a whole save.
TEST_F(LastGoodSave, WithoutHardLinksPutBackAndKeptCopiesAreWrittenWhole) {
  const std::string first = Played('A'), second = Played('B');
  platform::SetNoHardLinks(true);
  // The put-back, whole and stopped after each step.
  const auto cut_delete = [&] {
    Empty();
    ASSERT_EQ(Save(first), 0);
    ASSERT_EQ(Save(second), 0);
    ASSERT_TRUE(ReadFile(Backup()) == first);
    fs::remove(Image());  // a delete and write cut short
  };
  {
    cut_delete();
    std::vector<platform::ReplaceStep> steps;
    bool named_when_flushed = true;
    platform::SetReplaceStepHook([&](platform::ReplaceStep step) {
      steps.push_back(step);
      if (step == platform::ReplaceStep::kSynced) named_when_flushed = fs::exists(Image());
      return true;
    });
    ReadBack();
    platform::SetReplaceStepHook({});
    EXPECT_EQ(steps, std::vector<platform::ReplaceStep>(std::begin(kReplaceSteps), std::end(kReplaceSteps)))
        << "the copy goes through a temporary file";
    EXPECT_FALSE(named_when_flushed);
  }
  for (const platform::ReplaceStep stop : kReplaceSteps) {
    SCOPED_TRACE(static_cast<int>(stop));
    cut_delete();
    EXPECT_EQ(RunStoppedAfter(stop, [&] { McScreen_Dtor(NewScreen(), 1); }), 42);
    const std::string now = ReadFile(Image());
    EXPECT_TRUE(now.empty() || now == first) << now.size();
    char mark = 0;
    EXPECT_EQ(ReadBack(&mark), 0);
    EXPECT_EQ(mark, 'A');
  }
  // A later build's save kept aside before a save takes its place, stopped
  // after each step: it is whole on the card, in its place or kept.
  std::string newer = second;
  newer[0] = 101;
  for (int stop = 0; stop < 6; ++stop) {
    SCOPED_TRACE(stop);
    Empty();
    ASSERT_EQ(Save(first), 0);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
    EXPECT_EQ(RunStoppedAfter(kReplaceSteps[stop], [&] { Save(Played('C')); }), 42);
    const bool kept = stop >= 4;
    EXPECT_TRUE(ReadFile(Image()) == newer) << "not replaced before it is kept";
    EXPECT_EQ(fs::exists(card_ / ".BAVRKQ-99017.newer"), kept);
    if (kept) {
      EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == newer);
    }
    ASSERT_EQ(Save(Played('C')), 0);
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == newer);
    EXPECT_EQ(Named(".BAVRKQ-99017.newer"), std::vector<std::string>{".BAVRKQ-99017.newer"});
  }
}

// A later build's save is kept before it is replaced wherever it lies: in
// the save file's place whatever its size, and in the backup's.
TEST_F(LastGoodSave, ALaterBuildsSaveIsKeptBeforeItIsReplaced) {
  std::string newer = Played('N');
  newer[0] = 101;
  newer.resize(90000, 'x');  // a later format may well have another size
  ASSERT_EQ(Save(Played('A')), 0);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
  ASSERT_EQ(Save(Played('B')), 0);
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == newer);

  // In the backup, with the save file gone: the first save finds no game to
  // keep, the second replaces the backup, keeping it first.
  std::string newest = newer;
  newest[0] = 102;
  card_.Write(".BAVRKQ-99017.bak", newest);
  fs::remove(Image());
  ASSERT_EQ(Save(Played('C')), 0);
  ASSERT_EQ(Save(Played('D')), 0);
  EXPECT_TRUE(ReadFile(Backup()) == Played('C'));
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer.2") == newest);

  // And when a delete makes the save file the backup.
  card_.Write(".BAVRKQ-99017.bak", newest.substr(0, 5000));
  MemCard_Delete(0, "/BAVRKQ-99017/BAVRKQ-99017");
  EXPECT_EQ(MemCard_GetResult(), 0);
  EXPECT_TRUE(ReadFile(Backup()) == Played('D'));
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer.3") == newest.substr(0, 5000));
}

// A save over a later build's save that keeps failing, tried again and
// again, keeps that save once: the retries never use up the kept names, and
// the save goes through once the disk takes it.
TEST_F(LastGoodSave, RetriesOverALaterBuildsSaveKeepItOnce) {
  std::string newer = Played('N');
  newer[0] = 101;
  ASSERT_EQ(Save(Played('A')), 0);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
  platform::SetReplaceStepHook([](platform::ReplaceStep step) { return step != platform::ReplaceStep::kWritten; });
  {
    qmr::test::CaptureOutput quiet;
    for (int retry = 0; retry < 120; ++retry) ASSERT_NE(Save(Played('B')), 0);
  }
  EXPECT_EQ(Named(".BAVRKQ-99017.newer"), std::vector<std::string>{".BAVRKQ-99017.newer"});
  platform::SetReplaceStepHook({});
  EXPECT_EQ(Save(Played('B')), 0);
  EXPECT_TRUE(ReadFile(Image()) == Played('B'));
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == newer);
  EXPECT_EQ(Named(".BAVRKQ-99017.newer"), std::vector<std::string>{".BAVRKQ-99017.newer"});
}

// A link at the backup's name is no backup: nothing is put back through it,
// and the file it points to is never the save.
TEST_F(LastGoodSave, ALinkAtTheBackupsNameIsNoBackup) {
  qmr::test::TempDir elsewhere;
  const std::string outside = Played('X');
  const auto target = elsewhere.Write("somebody's file", outside);
  ASSERT_EQ(Save(Played('A')), 0);
  fs::remove(Image());
  fs::remove(Backup());
  fs::create_symlink(target, Backup());
  char mark = 0;
  ReadBack(&mark);
  EXPECT_NE(mark, 'X');
  EXPECT_FALSE(fs::is_symlink(Image()));
  EXPECT_FALSE(fs::exists(Image()));
  EXPECT_TRUE(ReadFile(target) == outside);
  // A save replaces the link, never writes through it.
  ASSERT_EQ(Save(Played('B')), 0);
  ASSERT_EQ(Save(Played('C')), 0);
  EXPECT_FALSE(fs::is_symlink(Backup()));
  EXPECT_TRUE(ReadFile(target) == outside);
}

// A writer in another pid namespace (a container, a second machine on a
// shared folder) names its temporary file with an id no process here has:
// while it holds the file's lock, a save here leaves it alone.
TEST_F(LastGoodSave, AnotherNamespacesLiveWriterKeepsItsTemporaryFile) {
  ASSERT_EQ(Save(Played('A')), 0);
  const fs::path temp =
      card_ / ("BAVRKQ-99017/.BAVRKQ-99017." + std::to_string(qmr::test::EndedProcessId()) + ".0.tmp");
  qmr::test::FileLockedElsewhere writer(temp, "half");
  ASSERT_TRUE(writer.held());
  EXPECT_EQ(Save(Played('B')), 0);
  EXPECT_EQ(ReadFile(temp), "half");
  EXPECT_TRUE(writer.Release());
  EXPECT_EQ(Save(Played('C')), 0);
  EXPECT_FALSE(fs::exists(temp)) << "left by a writer that is gone";
}

// The boot's first save on an empty card (the card check's "make the
// save?"), stopped after any card call, as a kill or a quit that gave up
// waiting leaves it: the next start's check ends with a whole save on the
// card, made again or completed.
TEST_F(LastGoodSave, AFirstSaveStoppedAnywhereIsCompletedAtTheNextStart) {
  for (int stop = 0; stop <= 10; ++stop) {
    SCOPED_TRACE(stop);
    Empty();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const GuestAddr s = Mode0_Init(Guest_Addr(Guest_Alloc(kMode0Size)));
      Mode0_Reset(s);
      calls_->Choose(0);
      int steps = 0;
      for (int frame = 0; frame < 400; ++frame) {
        if (Guest_ReadI32(s + mc::kMode) == 3 && Guest_ReadI32(s + mc::kDriver) == mc::kDriverRunning &&
            steps++ == stop)
          _exit(0);
        calls_->Apply();
        if (Mode0_Update(s) == 0) _exit(3);
      }
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const GuestAddr s = Mode0_Init(Guest_Addr(Guest_Alloc(kMode0Size)));
    Mode0_Reset(s);
    calls_->Choose(0);
    bool done = false;
    {
      qmr::test::CaptureOutput quiet;
      for (int frame = 0; frame < 400 && !done; ++frame) {
        calls_->Apply();
        done = Mode0_Update(s) == 0;
      }
    }
    EXPECT_TRUE(done);
    McScreen_Dtor(s, 1);
    EXPECT_EQ(ReadBack(), 0) << "a whole save on the card";
  }
}

// A first save on a nearly full disk that takes the save file but not its
// icon files: the player is told it failed, and the next start finds no
// save, never one the card test calls broken while it would load. (Skipped
// where no file system can be mounted.)
TEST_F(LastGoodSave, AFirstSaveToldFailedLeavesNoSave) {
  const qmr::test::SmallFileSystem card("size=2m");
  if (!card.mounted()) GTEST_SKIP() << card.why();
  const qmr::test::TempDir& mount_point = card.dir();
  env_.Set("QMR_CARD", mount_point.str());
  MemCard_MkDir(0, "/BAVRKQ-99017");
  // Room for the save file's pages and not one more.
  ASSERT_TRUE(card.LeaveBytes((kSaveImageSize + 4095) / 4096 * 4096));
  {
    qmr::test::CaptureOutput quiet;
    EXPECT_NE(Save(Played('A')), 0) << "told it failed";
  }
  EXPECT_FALSE(fs::exists(mount_point / "BAVRKQ-99017/BAVRKQ-99017"));
  EXPECT_EQ(ReadBack(), static_cast<std::int32_t>(kMcNoSaveDir)) << "the card asks for the save again";
  EXPECT_FALSE(fs::exists(mount_point / "BAVRKQ-99017"));
}


// A save file with a broken slot whose backup holds that slot whole gets it
// back before the card is read: the slot and its options come from the
// backup, the file as it was is kept aside once, and a line names the slot.
// Where no slot of the file holds a game, the whole backup comes back. The
// good copy then survives the saves that follow.
TEST_F(LastGoodSave, ABrokenSlotComesBackFromTheBackup) {
  struct Case {
    const char* name;
    std::string backup, file;
    const char* marks;  // of the save read back
    std::string said;   // after the card folder's path
  };
  const std::string kept = card_.str() + "/.BAVRKQ-99017.damaged";
  const std::string bak = card_.str() + "/.BAVRKQ-99017.bak";
  const Case cases[] = {
      {"the only played slot broken, the others fresh", Played('A'), Broken(Played('B'), 0), "A--",
       "[save] slot 1 of the save file was broken and no other slot held a game, so the file is kept as " + kept +
           "; the kept save " + bak + " is put back in its place\n"},
      {"the last used of three broken", Played('A', {0, 1, 2}, 2), Broken(Played('B', {0, 1, 2}, 2), 2), "BBA",
       "[save] slot 3 of the save file was broken, so it is put back from the kept save " + bak +
           "; the file as it was is kept as " + kept + "\n"},
      {"two broken beside a sound one", Played('A', {0, 1, 2}), Broken(Broken(Played('B', {0, 1, 2}), 0), 2), "ABA",
       "[save] slots 1 and 3 of the save file were broken, so they are put back from the kept save " + bak +
           "; the file as it was is kept as " + kept + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    ASSERT_EQ(Save(c.backup), 0);
    ASSERT_EQ(Save(Played('x')), 0);
    ASSERT_TRUE(ReadFile(Backup()) == c.backup);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", c.file);
    std::string said, marks;
    EXPECT_EQ(ReadBack(nullptr, &said, &marks), 0);
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == c.file);
    // Each slot's options came with it.
    const std::string now = ReadFile(Image());
    for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot)
      if (c.marks[slot] != '-') {
        EXPECT_EQ(now[SaveOption_Offset(slot) + 40], c.marks[slot]) << slot;
      }
    // Nothing is mended twice: the next start finds a sound save.
    EXPECT_EQ(ReadBack(nullptr, &said), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(Named(".BAVRKQ-99017.damaged"), std::vector<std::string>{".BAVRKQ-99017.damaged"});
    // Two saves on: the mended slot is still on the card.
    ASSERT_EQ(Save(now), 0);
    ASSERT_EQ(Save(now), 0);
    EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
    EXPECT_EQ(marks, c.marks);
  }
  // A broken slot the backup holds no game in is left as it is.
  Empty();
  ASSERT_EQ(Save(Played('A', {0})), 0);
  ASSERT_EQ(Save(Played('x')), 0);
  const std::string file = Broken(Played('B', {0, 1}), 1);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
  std::string said, marks;
  EXPECT_EQ(ReadBack(nullptr, &said, &marks), 0);
  EXPECT_EQ(said, "");
  EXPECT_EQ(marks, "B!-");
  EXPECT_TRUE(ReadFile(Image()) == file);
}

// Bytes that are no save of any build in the save file's place (noise, a
// text, another program's file) are damaged, not a later build's save: they
// are kept aside once and the backup put back. A later build's save, known
// by a format word a later build can write, stays where it is.
TEST_F(LastGoodSave, ForeignBytesGiveWayToTheBackup) {
  std::string noise(kSaveImageSize, '\0');
  std::uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  noise[3] = 0x40;  // a first word far above any format
  std::string text = "These are somebody's notes, not a save.\n";
  std::string other = noise.substr(0, 5000) + std::string(85000, 'o');
  const std::pair<const char*, std::string> foreign[] = {
      {"noise of a save's size", noise}, {"a text", text}, {"another program's file", other}};
  for (const auto& [name, bytes] : foreign) {
    SCOPED_TRACE(name);
    Empty();
    ASSERT_EQ(Save(Played('A')), 0);
    ASSERT_EQ(Save(Played('B')), 0);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", bytes);
    char mark = 0;
    std::string said;
    EXPECT_EQ(ReadBack(&mark, &said), 0);
    EXPECT_EQ(mark, 'A');
    EXPECT_NE(said.find("[save] the save file was damaged"), std::string::npos) << said;
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == bytes);
    ASSERT_EQ(Save(Played('C')), 0);
    ASSERT_EQ(Save(Played('D')), 0);
    EXPECT_TRUE(ReadFile(Backup()) == Played('C'));
    EXPECT_TRUE(Named(".BAVRKQ-99017.newer").empty());
  }
  // The last format word a later build may write.
  Empty();
  ASSERT_EQ(Save(Played('A')), 0);
  std::string newer = Played('N');
  newer[0] = static_cast<char>((kSaveFormatBound - 1) & 0xff);
  newer[1] = static_cast<char>((kSaveFormatBound - 1) >> 8);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
  std::string said;
  ReadBack(nullptr, &said);
  EXPECT_EQ(said, "");
  EXPECT_TRUE(ReadFile(Image()) == newer);
}

// A save file this build cannot load whole is kept aside once before a save
// replaces it, backup or not; and the backup is not dropped while it holds
// the only whole copy of a slot the save file has broken (here broken after
// the screen came up, so the put-back at its start did not see it): the
// slot comes back at the next start.
TEST_F(LastGoodSave, AFileThatCannotLoadWholeIsKeptBeforeASaveReplacesIt) {
  // No backup: a save with a broken slot is kept, and still becomes the
  // backup for the game it holds.
  ASSERT_EQ(Save(Played('Z')), 0);
  const std::string file = Broken(Played('B', {0, 1}), 1);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
  std::string said;
  {
    qmr::test::CaptureOutput capture;
    ASSERT_EQ(Save(Played('C')), 0);
    said = capture.out();
  }
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == file);
  EXPECT_EQ(said, "[save] the save file could not be loaded whole (slot 2 is broken), so it is kept as " + card_.str() +
                     "/.BAVRKQ-99017.damaged\n");
  EXPECT_TRUE(ReadFile(Backup()) == file);
  ASSERT_EQ(Save(Played('D')), 0);
  EXPECT_EQ(Named(".BAVRKQ-99017.damaged"), std::vector<std::string>{".BAVRKQ-99017.damaged"});

  // The backup holds slot 3 whole; the save file's slot 3 breaks while a
  // card screen is up, and the screen rewrites slot 1 in place.
  Empty();
  const std::string good = Played('A', {0, 1, 2});
  ASSERT_EQ(Save(good), 0);
  ASSERT_EQ(Save(Played('B', {0, 1, 2})), 0);
  const GuestAddr writer = NewScreen();
  const std::string running = Played('R', {0, 1, 2});
  std::memcpy(Guest_Ptr(writer + mc::kImage), running.data(), kSaveImageSize);
  Guest_WriteI32(writer + mc::kSlot, 0);
  const std::string broken = Broken(Played('B', {0, 1, 2}), 2);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", broken);
  {
    qmr::test::CaptureOutput capture;
    EXPECT_EQ(RunList(writer, WriteCardList(0x3e0000, {{5, 0}})), 0);
    said = capture.out();
  }
  EXPECT_TRUE(ReadFile(Backup()) == good) << "the only whole copy of slot 3 stays";
  EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == broken);
  EXPECT_NE(said.find("[save] " + card_.str() + "/.BAVRKQ-99017.bak stays the kept save: it holds slot 3 whole, which "
                     "the save file has broken\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(Marks(ReadFile(Image())), "RB!");
  std::string marks;
  EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
  EXPECT_EQ(marks, "RBA");
  ASSERT_EQ(Save(ReadFile(Image())), 0);
  ASSERT_EQ(Save(ReadFile(Image())), 0);
  EXPECT_EQ(Marks(ReadFile(Backup())), "RBA");
}

// A put-back takes the save file's place only while it is the file judged:
// a second game process that puts a whole new save there meanwhile (told
// "saved") keeps it, with or without hard links and the one-step swap.
TEST_F(LastGoodSave, APutBackNeverTakesAnotherWritersNewSave) {
  struct HookReset {
    ~HookReset() {
      platform::SetBeforeSwapHook({});
      platform::SetNoRenameExchange(false);
    }
  } reset;
  const std::pair<const char*, std::string> damage[] = {{"damaged", Played('B').substr(0, 30000)},
                                                        {"a broken slot", Broken(Played('B', {0, 1}), 1)}};
  for (const bool links : {true, false}) {
    for (const bool exchange : {true, false}) {
      for (const auto& [name, file] : damage) {
        SCOPED_TRACE(std::string(name) + (links ? "" : ", no links") + (exchange ? "" : ", no exchange"));
        platform::SetNoHardLinks(!links);
        platform::SetNoRenameExchange(!exchange);
        Empty();
        const std::string good = Played('A', {0, 1});
        ASSERT_EQ(Save(good), 0);
        ASSERT_EQ(Save(Played('x')), 0);
        card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
        const std::string theirs = Played('N', {0, 1});
        int swaps = 0;
        platform::SetBeforeSwapHook([&](const std::string& path) {
          ++swaps;
          ASSERT_TRUE(platform::ReplaceFile(path, theirs.data(), theirs.size()));
        });
        std::string said;
        char mark = 0;
        EXPECT_EQ(ReadBack(&mark, &said), 0);
        platform::SetBeforeSwapHook({});
        EXPECT_EQ(swaps, 1);
        EXPECT_EQ(mark, 'N');
        EXPECT_TRUE(ReadFile(Image()) == theirs);
        EXPECT_TRUE(ReadFile(Backup()) == good);
        EXPECT_EQ(said.find("put back"), std::string::npos) << said;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(card_ / "BAVRKQ-99017")) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"BAVRKQ-99017", "icon.sys", "quill2.ico"}));
      }
    }
  }
}

// After a put-back the save file and the backup are two files, with or
// without hard links: damage written into the save file in place leaves
// the backup whole.
TEST_F(LastGoodSave, AfterAPutBackTheSaveAndTheBackupAreTwoFiles) {
  const std::pair<const char*, std::string> damage[] = {
      {"missing", ""}, {"damaged", "short"}, {"the only played slot broken", Broken(Played('B'), 0)}};
  for (const bool links : {true, false}) {
    for (const auto& [name, file] : damage) {
      SCOPED_TRACE(std::string(name) + (links ? "" : ", no links"));
      platform::SetNoHardLinks(!links);
      Empty();
      ASSERT_EQ(Save(Played('A')), 0);
      ASSERT_EQ(Save(Played('B')), 0);
      fs::remove(Image());
      if (std::string(name) != "missing") card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
      char mark = 0;
      EXPECT_EQ(ReadBack(&mark), 0);
      EXPECT_EQ(mark, 'A');
      EXPECT_FALSE(platform::SameFile(Image().string(), Backup().string()));
      {
        std::fstream in_place(Image(), std::ios::in | std::ios::out | std::ios::binary);
        in_place.seekp(SaveSlot_Offset(0) + 5000);
        in_place.write("damage", 6);
      }
      EXPECT_TRUE(ReadFile(Backup()) == Played('A'));
    }
  }
}

// A put-back stopped after any step of putting the mended file in place
// leaves the next start a save it mends or reads whole, with the file as it
// was kept once.
TEST_F(LastGoodSave, APutBackStoppedAnywhereLeavesALoadableSave) {
  struct Reset {
    ~Reset() { platform::SetNoRenameExchange(false); }
  } reset;
  const std::pair<std::string, const char*> damage[] = {{"short", "AAA"},
                                                        {Broken(Played('B', {0, 1, 2}), 2), "BBA"}};
  for (const bool exchange : {true, false}) {
    platform::SetNoRenameExchange(!exchange);
    for (const auto& [file, want] : damage) {
      for (const platform::ReplaceStep stop : kReplaceSteps) {
        SCOPED_TRACE(std::string(want) + (exchange ? "" : ", no exchange") + ", step " +
                     std::to_string(static_cast<int>(stop)));
        Empty();
        ASSERT_EQ(Save(Played('A', {0, 1, 2})), 0);
        ASSERT_EQ(Save(Played('x')), 0);
        card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
        EXPECT_EQ(RunStoppedAfter(stop, [&] { McScreen_Dtor(NewScreen(), 1); }), 42);
        std::string marks;
        {
          qmr::test::CaptureOutput quiet;
          EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
        }
        EXPECT_EQ(marks, want);
        EXPECT_EQ(Named(".BAVRKQ-99017.damaged"), std::vector<std::string>{".BAVRKQ-99017.damaged"});
        EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged") == file);
      }
    }
  }
}

// A save that fails again once its new backup has given way is not said to
// be saved without a backup: the player is told it failed, and the old save
// stays. (Skipped where no file system can be mounted.)
TEST_F(LastGoodSave, ASaveThatFailsAgainWithoutItsBackupIsNotSaidSaved) {
  const qmr::test::SmallFileSystem card("size=2m,nr_inodes=64");
  if (!card.mounted()) GTEST_SKIP() << card.why();
  env_.Set("QMR_CARD", card.dir().str());
  ASSERT_EQ(Save(Played('A')), 0);
  // Room for the backup's name but not for the new save.
  ASSERT_TRUE(card.LeaveBytes(4 * 4096));
  ASSERT_TRUE(card.LeaveInodes(1));
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    EXPECT_NE(Save(Played('B')), 0);
    err = capture.err();
  }
  EXPECT_EQ(err.find("saved without a backup"), std::string::npos) << err;
  EXPECT_NE(err.find("[save] could not write"), std::string::npos) << err;
  EXPECT_TRUE(ReadFile(card.dir() / "BAVRKQ-99017/BAVRKQ-99017") == Played('A'));
}

// A save refused because every kept name is taken says why.
TEST_F(LastGoodSave, ASaveRefusedForWantOfKeptNamesSaysWhy) {
  std::string newer = Played('N');
  newer[0] = 101;
  ASSERT_EQ(Save(Played('A')), 0);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", newer);
  for (int n = 1; n <= 99; ++n)
    card_.Write(n == 1 ? ".BAVRKQ-99017.newer" : ".BAVRKQ-99017.newer." + std::to_string(n), std::to_string(n));
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    EXPECT_NE(Save(Played('B')), 0);
    err = capture.err();
  }
  EXPECT_EQ(err, "[save] " + Image().string() +
                     " is a later build's save and could not be kept beside it, so it is not replaced: every name up "
                     "to " +
                     card_.str() + "/.BAVRKQ-99017.newer.99 is taken\n");
  EXPECT_TRUE(ReadFile(Image()) == newer);
}

// A mend of a file newer than its backup, whose last used slot is broken,
// stopped right after any card call, with and without the one-step
// exchange and hard links: the save file's name never stands empty, so the
// next start has the file's sound slots and the backup's copy of the broken
// one, never the whole older backup.
TEST_F(LastGoodSave, AMendStoppedAtAnyCardCallKeepsEveryWholeSlot) {
  const std::string file = Broken(Played('B', {0, 1, 2}, 2), 2);
  for (const bool exchange : {true, false}) {
    for (const bool links : {true, false}) {
      platform::SetNoRenameExchange(!exchange);
      platform::SetNoHardLinks(!links);
      int call = 1;
      for (;; ++call) {
        SCOPED_TRACE(std::string(exchange ? "" : "no exchange, ") + (links ? "" : "no links, ") + "call " +
                     std::to_string(call));
        SaveOver(Played('A', {0, 1, 2}, 2), file);
        const int stopped = RunStoppedAtCall(call, [&] {
          qmr::test::CaptureOutput quiet;
          McScreen_Dtor(NewScreen(), 1);
        });
        ASSERT_TRUE(stopped == 42 || stopped == 0) << stopped;
        EXPECT_TRUE(fs::exists(Image())) << "the name never stands empty";
        std::string marks;
        {
          qmr::test::CaptureOutput quiet;
          EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
        }
        EXPECT_EQ(marks, "BBA");
        ExpectKeptOnceAs(file);
        if (stopped == 0) break;
      }
      EXPECT_GE(call, 7) << "the mend's calls were stopped at";
    }
  }
}

// A second game window that saves, or starts, while another mends the card
// waits for its turn: it never acts between the mender's judgement and its
// rename. The mender is stopped right after any card call of the mend while
// the other saves, and just after its exchange (its rename, where there is
// none) while the other starts; what the second window was told is saved
// stays, at the next start and after one more save, and nothing of the mend
// is lost.
TEST_F(LastGoodSave, ASecondWindowWaitsForAMendToEnd) {
  const std::string file = Broken(Played('B', {0, 1, 2}, 2), 2);
  const std::string theirs = Played('N', {0, 1, 2});
  for (const bool exchange : {true, false}) {
    for (const bool saves : {true, false}) {
      platform::SetNoRenameExchange(!exchange);
      int stop = 1;
      for (;; ++stop) {
        SCOPED_TRACE(std::string(saves ? "saves, call " + std::to_string(stop) : "starts") +
                     (exchange ? "" : ", no exchange"));
        SaveOver(Played('A', {0, 1, 2}, 2), file);
        int mid[2], done[2];
        ASSERT_EQ(pipe(mid), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t mender = fork();
        ASSERT_GE(mender, 0);
        if (mender == 0) {
          close(mid[0]);
          close(done[1]);
          int calls = 0;
          platform::SetReplaceStepHook([&](platform::ReplaceStep step) {
            if (++calls == 1) {
              // Mending: the other window has its chance now, and closes
              // its end when it is done.
              if (write(mid[1], "m", 1) != 1) _exit(3);
              pollfd other{done[0], POLLIN, 0};
              poll(&other, 1, 100);
            }
            if (saves ? calls == stop : step == platform::ReplaceStep::kRenamed) _exit(42);
            return true;
          });
          qmr::test::CaptureOutput quiet;
          McScreen_Dtor(NewScreen(), 1);
          _exit(0);
        }
        close(mid[1]);
        close(done[0]);
        char c = 0;
        const bool mending = read(mid[0], &c, 1) == 1;
        std::int32_t told = -1;
        std::string seen;
        if (mending) {
          qmr::test::CaptureOutput quiet;
          if (saves)
            told = Save(theirs);
          else
            ReadBack(nullptr, nullptr, &seen);
        }
        close(done[1]);
        close(mid[0]);
        int status = 0;
        ASSERT_EQ(waitpid(mender, &status, 0), mender);
        ASSERT_TRUE(mending) << "the mend began";
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_TRUE(WEXITSTATUS(status) == 42 || WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
        if (saves) {
          EXPECT_EQ(told, 0) << "told it saved";
        } else {
          EXPECT_EQ(seen, "BBA");
        }
        const std::string want = saves ? "NNN" : "BBA";
        std::string marks;
        {
          qmr::test::CaptureOutput quiet;
          EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
          EXPECT_EQ(marks, want);
          ASSERT_EQ(Save(Played('P')), 0);
        }
        EXPECT_EQ(Marks(ReadFile(Backup())), want);
        ExpectKeptOnceAs(file);
        if (!saves) {
          EXPECT_EQ(WEXITSTATUS(status), 42) << "stopped after its exchange";
          break;
        }
        if (WEXITSTATUS(status) == 0) break;
      }
      if (saves) {
        EXPECT_GE(stop, 7) << "the mend's calls were stopped at";
      }
    }
  }
}

// While another process holds the card, nothing changes it: a save fails as
// the card fails (never told saved), a mend, a delete and the clean-up of a
// save cut short are left, each said. Once the card is free they go through.
TEST_F(LastGoodSave, ACardAnotherGameHoldsIsLeftAsItIs) {
  MemCard_SetTurnWait(100);
  const std::string damaged = Played('B').substr(0, 30000);
  SaveOver(Played('A'), damaged);
  std::string err;
  {
    qmr::test::FileLockedElsewhere other(card_.path());
    ASSERT_TRUE(other.held());
    qmr::test::CaptureOutput capture;
    EXPECT_FALSE(MemCard_RestoreSave());
    EXPECT_NE(Save(Played('C')), 0) << "never told saved";
    MemCard_Delete(0, "/BAVRKQ-99017/BAVRKQ-99017");
    EXPECT_NE(MemCard_GetResult(), 0);
    err = capture.err();
  }
  EXPECT_TRUE(ReadFile(Image()) == damaged);
  EXPECT_TRUE(ReadFile(Backup()) == Played('A'));
  EXPECT_TRUE(Named(".BAVRKQ-99017.damaged").empty());
  const std::string held = "[save] another game held the card folder " + card_.str() + " for 100 ms, so ";
  EXPECT_NE(err.find(held + "the save file is not mended now\n"), std::string::npos) << err;
  EXPECT_NE(err.find(held + "nothing is written\n"), std::string::npos) << err;
  EXPECT_NE(err.find(held + "nothing is deleted\n"), std::string::npos) << err;

  // A first save cut short: its folder is not cleared while the card is held.
  Empty();
  card_.Write("BAVRKQ-99017/icon.sys", "icon");
  {
    qmr::test::FileLockedElsewhere other(card_.path());
    ASSERT_TRUE(other.held());
    qmr::test::CaptureOutput quiet;
    EXPECT_FALSE(MemCard_ClearCutSaveFolder());
  }
  EXPECT_TRUE(fs::exists(card_ / "BAVRKQ-99017/icon.sys"));
  {
    qmr::test::CaptureOutput quiet;
    EXPECT_TRUE(MemCard_ClearCutSaveFolder());
  }

  // Free again: the mend and the save go through.
  SaveOver(Played('A'), damaged);
  char mark = 0;
  {
    qmr::test::CaptureOutput quiet;
    EXPECT_EQ(ReadBack(&mark), 0);
  }
  EXPECT_EQ(mark, 'A');
  EXPECT_EQ(Save(Played('C')), 0);
}

// Where the card folder cannot be locked, card writes go on as they did
// before turns, and the log says so once for that folder.
TEST_F(LastGoodSave, WithoutLocksCardWritesGoOnSaidOnce) {
  platform::SetNoFolderLocks(true);
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    ASSERT_EQ(Save(Played('A')), 0);
    ASSERT_EQ(Save(Played('B')), 0);
    err = capture.err();
  }
  const std::string line = "[save] the card folder " + card_.str() +
                           " cannot be locked (No locks available), so two games at once do not take turns on it\n";
  EXPECT_EQ(err, line);
  EXPECT_TRUE(ReadFile(Image()) == Played('B'));
  EXPECT_TRUE(ReadFile(Backup()) == Played('A'));
}

// A 4 KiB block of zeros over a slot's sum word leaves a slot that passes by
// its field signs alone, in a file whose checksum word no longer matches.
// With a backup that holds the slot verified by its sum, the slot counts as
// broken: the next start mends it from the backup, and a save that comes
// first keeps the file aside and keeps the backup. Without a backup the file
// loads as it is.
TEST_F(LastGoodSave, ASlotPassingOnlyByAZeroedSumIsCheckedAgainstTheBackup) {
  const std::string good = Played('A', {0, 1, 2}), newer = Played('B', {0, 1, 2});
  const std::string kept = card_.str() + "/.BAVRKQ-99017.damaged";
  const std::string bak = card_.str() + "/.BAVRKQ-99017.bak";
  // The block over slot 2's or 3's sum word also ends the slot before it,
  // whose sum then fails: both come back.
  const struct {
    std::uint32_t slot;
    const char *mended, *put_back;
  } cases[] = {
      {0, "ABB", "slot 1 of the save file was broken, so it is"},
      {1, "AAB", "slots 1 and 2 of the save file were broken, so they are"},
      {2, "BAA", "slots 2 and 3 of the save file were broken, so they are"},
  };
  for (const auto& [slot, want, put_back] : cases) {
    SCOPED_TRACE(slot);
    const std::string file = ZeroedBlock(newer, slot);

    // The next start mends it.
    SaveOver(good, file);
    std::string said, marks;
    EXPECT_EQ(ReadBack(nullptr, &said, &marks), 0);
    EXPECT_EQ(marks, want);
    EXPECT_EQ(said, std::string("[save] ") + put_back + " put back from the kept save " + bak +
                        "; the file as it was is kept as " + kept + "\n");
    ExpectKeptOnceAs(file);

    // A screen that was up before the damage rewrites another slot first.
    SaveOver(good, newer);
    const GuestAddr writer = NewScreen();
    const std::string running = Played('R', {0, 1, 2});
    std::memcpy(Guest_Ptr(writer + mc::kImage), running.data(), kSaveImageSize);
    const std::uint32_t other = (slot + 1) % kSaveSlotCount;
    Guest_WriteI32(writer + mc::kSlot, static_cast<std::int32_t>(other));
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
    {
      qmr::test::CaptureOutput quiet;
      EXPECT_EQ(RunList(writer, WriteCardList(0x3e0000, {{5, 0}})), 0);
    }
    EXPECT_TRUE(ReadFile(Backup()) == good) << "the only verified copy of the slot stays";
    ExpectKeptOnceAs(file);
    std::string rewritten = want;
    rewritten[other] = 'R';
    {
      qmr::test::CaptureOutput quiet;
      EXPECT_EQ(ReadBack(nullptr, nullptr, &marks), 0);
    }
    EXPECT_EQ(marks, rewritten);

    // No backup: the file loads as the card rules take it.
    Empty();
    ASSERT_EQ(Save(newer), 0);
    ASSERT_FALSE(fs::exists(Backup()));
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
    EXPECT_EQ(ReadBack(nullptr, &said), 0);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(ReadFile(Image()) == file);
    EXPECT_TRUE(Named(".BAVRKQ-99017.damaged").empty());
  }
}

}  // namespace
