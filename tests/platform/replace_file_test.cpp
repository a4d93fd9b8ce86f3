#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/at_once.h"
#include "support/file_system_kit.h"
#include "support/temp_dir.h"

namespace {

using platform::ReplaceStep;
using qmr::test::ReadFile;
using qmr::test::TempDir;

using qmr::test::kReplaceSteps;

bool Replace(const std::filesystem::path& path, const std::string& bytes) {
  return platform::ReplaceFile(path.string(), bytes.data(), bytes.size());
}

// Names in the folder besides `keep`.
std::vector<std::string> Others(const TempDir& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  return names;
}

struct HookReset {
  ~HookReset() {
    platform::SetReplaceStepHook({});
    platform::SetFolderSyncHook({});
    platform::SetNoHardLinks(false);
    platform::SetNoRenameExchange(false);
    platform::SetBeforeSwapHook({});
  }
};

TEST(ReplaceFile, CreatesOrReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "save";
  ASSERT_TRUE(Replace(path, std::string("first\0x", 7)));
  EXPECT_EQ(ReadFile(path), std::string("first\0x", 7));
  ASSERT_TRUE(Replace(path, "second, longer"));
  EXPECT_EQ(ReadFile(path), "second, longer");
  ASSERT_TRUE(Replace(path, ""));
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_TRUE(Others(dir, "save").empty());

  errno = 0;
  EXPECT_FALSE(Replace(dir / "missing" / "save", "x"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ReplaceFile, AFailedStepBeforeTheRenameKeepsTheOldFile) {
  HookReset reset;
  for (ReplaceStep failing : kReplaceSteps) {
    SCOPED_TRACE(static_cast<int>(failing));
    TempDir dir;
    const auto path = dir.Write("save", "old contents");
    platform::SetReplaceStepHook([failing](ReplaceStep step) { return step != failing; });
    errno = 0;
    EXPECT_FALSE(Replace(path, "new contents that are longer"));
    EXPECT_EQ(errno, EIO);
    const bool renamed = failing == ReplaceStep::kRenamed || failing == ReplaceStep::kFolderSynced;
    EXPECT_EQ(ReadFile(path), renamed ? "new contents that are longer" : "old contents");
    EXPECT_TRUE(Others(dir, "save").empty());
  }
}

// A temporary name of a writer with process id `pid`.
std::string TemporaryOf(const std::string& name, pid_t pid, int n = 0) {
  return "." + name + "." + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

// Sets a name's times (not following a link there) `seconds` into the past.
void Age(const std::filesystem::path& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(ReplaceFile, APlantedLinkOrStaleTemporaryFileIsNeverWrittenThrough) {
  TempDir dir;
  const auto victim = dir.Write("victim", "untouched");
  const auto path = dir.Write("save", "old");
  const pid_t gone = qmr::test::EndedProcessId();
  // Links at a stopped writer's name and at this process's next names.
  std::filesystem::create_symlink(victim, dir / TemporaryOf("save", gone));
  for (int n = 0; n < 200; ++n) std::filesystem::create_symlink(victim, dir / TemporaryOf("save", getpid(), n));
  ASSERT_TRUE(Replace(path, "new"));
  EXPECT_EQ(ReadFile(victim), "untouched");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"victim"}) << "no writer left them: all cleared";

  dir.Write(TemporaryOf("save", gone, 7), "left by a crash");
  dir.Write(".save.tmp", "left by an earlier build");
  Age(dir / ".save.tmp", 120);
  ASSERT_TRUE(Replace(path, "newer"));
  EXPECT_EQ(ReadFile(path), "newer");
  EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"victim"});
}

// Folders at temporary names (at any name a writer might take) never stop a
// save: an empty one left by a stopped writer goes, the others are stepped
// around.
TEST(ReplaceFile, FoldersAtTemporaryNamesAreClearedOrSteppedAround) {
  TempDir dir;
  const auto path = dir.Write("save", "old");
  const pid_t gone = qmr::test::EndedProcessId();
  std::filesystem::create_directory(dir / TemporaryOf("save", gone));
  dir.Write(TemporaryOf("save", gone, 1) + "/inside", "x");
  std::filesystem::create_directory(dir / ".save.tmp");
  dir.Write(".save.tmp/inside", "x");
  for (int n = 0; n < 50; ++n) dir.Write(TemporaryOf("save", getppid(), n) + "/inside", "x");
  // Folders at this process's next names, which no clearing can remove.
  for (int n = 0; n < 300; ++n) dir.Write(TemporaryOf("save", getpid(), n) + "/inside", "x");
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(Replace(path, "new " + std::to_string(round)));
    EXPECT_EQ(ReadFile(path), "new " + std::to_string(round));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / TemporaryOf("save", gone))) << "empty and its writer gone";
  EXPECT_TRUE(std::filesystem::is_directory(dir / TemporaryOf("save", gone, 1))) << "not empty: stepped around";
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".save.tmp"));
  EXPECT_EQ(ReadFile(dir / TemporaryOf("save", getppid(), 3) / "inside"), "x") << "a live process's: left alone";
}

// Another writer's temporary file is its own until it is renamed: a live
// process's file is never removed, however old.
TEST(ReplaceFile, ALiveWritersTemporaryFileIsLeftAlone) {
  TempDir dir;
  const auto path = dir.Write("save", "old");
  const auto live = dir.Write(TemporaryOf("save", getppid()), "half written by another process");
  Age(live, 3600);
  ASSERT_TRUE(Replace(path, "new"));
  EXPECT_EQ(ReadFile(live), "half written by another process");
  EXPECT_EQ(ReadFile(path), "new");
}

// Several processes replacing one file at once: each renames a whole file of
// its own, so the file ends as one of them, and none leaves anything behind.
TEST(ReplaceFile, ProcessesReplacingOneFileAtOnceLeaveOneWholeFile) {
  constexpr int kWriters = 4;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const auto path = dir.Write("save", std::string(84112, 'o'));
    const std::vector<int> statuses = qmr::test::RunInProcessesAtOnce(kWriters, [&path](int w) {
      bool ok = true;
      for (int i = 0; i < 5; ++i) ok = Replace(path, std::string(84112, static_cast<char>('a' + w))) && ok;
      return ok ? 0 : 1;
    });
    EXPECT_EQ(statuses, std::vector<int>(kWriters, 0)) << "every writer's file was written";
    const std::string now = ReadFile(path);
    ASSERT_EQ(now.size(), 84112u);
    EXPECT_GE(now[0], 'a');
    EXPECT_LT(now[0], 'a' + kWriters);
    EXPECT_EQ(now, std::string(84112, now[0])) << "one writer's file, whole";
    EXPECT_TRUE(Others(dir, "save").empty());
  }
}

// A second name of a file: a link where the file system has them, else a
// copy; an existing name is never taken by KeepUnderNewName.
TEST(ReplaceFile, LinksAndKeptNames) {
  using platform::KeepResult;
  using platform::LinkResult;
  TempDir dir;
  const auto file = dir.Write("save", "played");
  const auto backup = dir.Write("backup", "older");
  ASSERT_EQ(platform::ReplaceWithLink(file.string(), backup.string(), "played", 6), LinkResult::kLinked);
  EXPECT_TRUE(platform::SameFile(file.string(), backup.string()));
  ASSERT_EQ(platform::ReplaceWithLink(file.string(), backup.string(), "played", 6), LinkResult::kLinked);
  EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"backup"}) << "linking twice leaves no temporary name";

  EXPECT_EQ(platform::KeepUnderNewName(file.string(), (dir / "kept").string()), KeepResult::kLinked);
  EXPECT_TRUE(platform::SameFile(file.string(), (dir / "kept").string()));
  dir.Write("taken", "other");
  errno = 0;
  EXPECT_EQ(platform::KeepUnderNewName(file.string(), (dir / "taken").string()), KeepResult::kFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir / "taken"), "other");

  // Across file systems there is no link: the bytes are copied.
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  struct stat a {}, b {};
  if (stat(shm.c_str(), &a) != 0 || stat(dir.str().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  const std::filesystem::path other = shm / ("qmr_link_test_" + std::to_string(getpid()));
  struct Remove {
    std::filesystem::path p;
    ~Remove() { std::filesystem::remove(p); }
  } remove{other};
  {
    std::FILE* f = std::fopen(other.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("elsewhere", f);
    std::fclose(f);
  }
  EXPECT_EQ(platform::ReplaceWithLink(other.string(), backup.string(), "elsewhere", 9), LinkResult::kCopied);
  EXPECT_EQ(ReadFile(backup), "elsewhere");
  EXPECT_EQ(platform::ReplaceWithLink(other.string(), (dir / "none").string(), nullptr, 0), LinkResult::kFailed);
  EXPECT_EQ(platform::KeepUnderNewName(other.string(), (dir / "kept2").string()), KeepResult::kCopied);
  EXPECT_EQ(ReadFile(dir / "kept2"), "elsewhere");
}

// Where the file system has no hard links, a kept name is a copy written
// under a temporary name and flushed before it takes the name: a stop at any
// moment leaves no part of a file there, and a taken name, or a link at
// either name, is never written through.
TEST(ReplaceFile, WithoutHardLinksAKeptNameIsAFlushedWholeCopy) {
  using platform::KeepResult;
  HookReset reset;
  const std::string bytes(84112, 'k');
  {
    TempDir dir;
    const auto file = dir.Write("save", bytes);
    platform::SetNoHardLinks(true);
    std::vector<ReplaceStep> steps;
    platform::SetReplaceStepHook([&](ReplaceStep step) {
      steps.push_back(step);
      if (step == ReplaceStep::kSynced) {
        EXPECT_FALSE(std::filesystem::exists(dir / "kept")) << "named before flushed";
      }
      return true;
    });
    EXPECT_EQ(platform::KeepUnderNewName(file.string(), (dir / "kept").string()), KeepResult::kCopied);
    EXPECT_EQ(steps, std::vector<ReplaceStep>(std::begin(kReplaceSteps), std::end(kReplaceSteps)));
    EXPECT_TRUE(ReadFile(dir / "kept") == bytes);
    EXPECT_FALSE(platform::SameFile(file.string(), (dir / "kept").string()));
    platform::SetReplaceStepHook({});
    errno = 0;
    EXPECT_EQ(platform::KeepUnderNewName(file.string(), (dir / "kept").string()), KeepResult::kFailed);
    EXPECT_EQ(errno, EEXIST);
    std::filesystem::create_symlink(file, dir / "link");
    EXPECT_EQ(platform::KeepUnderNewName((dir / "link").string(), (dir / "kept2").string()), KeepResult::kMoved)
        << "a link is never read through: it moves itself";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "kept2"));
    std::vector<std::string> names = Others(dir, "save");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "kept2"})) << "no temporary file";
  }
  for (ReplaceStep stop : kReplaceSteps) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const auto file = dir.Write("save", bytes);
    EXPECT_EQ(qmr::test::RunStoppedAfter(stop,
                                         [&] {
                                           platform::SetNoHardLinks(true);
                                           platform::KeepUnderNewName(file.string(), (dir / "kept").string());
                                         }),
              42);
    const bool named = stop == ReplaceStep::kRenamed || stop == ReplaceStep::kFolderSynced;
    EXPECT_EQ(std::filesystem::exists(dir / "kept"), named);
    if (named) {
      EXPECT_TRUE(ReadFile(dir / "kept") == bytes);
    }
    // What the stopped copy left is cleared as a stopped writer's.
    platform::ClearStaleTemporariesOf((dir / "kept").string());
    EXPECT_EQ(Others(dir, "save"), named ? std::vector<std::string>{"kept"} : std::vector<std::string>{});
  }
}

// A writer's temporary file is live while the writer holds its lock,
// whatever process id its name holds: a writer in another pid namespace has
// an id that means nothing here (or that no process here has).
TEST(ReplaceFile, ALockedTemporaryFileIsLiveWhateverIdItsNameHolds) {
  TempDir dir;
  const auto path = dir.Write("save", "old");
  const auto live = dir / TemporaryOf("save", qmr::test::EndedProcessId());
  qmr::test::FileLockedElsewhere writer(live, "half");
  ASSERT_TRUE(writer.held());
  EXPECT_TRUE(Replace(path, "new"));
  EXPECT_EQ(ReadFile(live), "half") << "its writer holds it";
  EXPECT_TRUE(writer.Release());
  EXPECT_TRUE(Replace(path, "newer"));
  EXPECT_FALSE(std::filesystem::exists(live)) << "its writer is gone, and so is the lock";
  EXPECT_EQ(ReadFile(path), "newer");
}

// When only the folder flush after the rename fails, the new file is in
// place and the result says so; any earlier failure is a failure.
TEST(ReplaceFile, ResultTellsAFailedFolderFlushApart) {
  using platform::ReplaceResult;
  HookReset reset;
  TempDir dir;
  const auto path = dir.Write("save", "old");
  std::vector<std::string> flushed;
  platform::SetFolderSyncHook([&flushed](const std::string& folder) {
    flushed.push_back(folder);
    return false;
  });
  errno = 0;
  EXPECT_EQ(platform::ReplaceFileResult(path.string(), "new", 3), ReplaceResult::kUnflushed);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(flushed, std::vector<std::string>{dir.str()});
  EXPECT_FALSE(Replace(path, "newer")) << "the plain form counts it as failed";

  platform::SetFolderSyncHook({});
  platform::SetReplaceStepHook([](ReplaceStep step) { return step != ReplaceStep::kClosed; });
  EXPECT_EQ(platform::ReplaceFileResult(path.string(), "lost", 4), ReplaceResult::kFailed);
  EXPECT_EQ(ReadFile(path), "newer");
  platform::SetReplaceStepHook({});
  EXPECT_EQ(platform::ReplaceFileResult(path.string(), "done", 4), ReplaceResult::kDone);
  EXPECT_EQ(ReadFile(path), "done");
}

// New names are never written over: a copy or new bytes take a free name
// only, as a whole flushed file of their own.
TEST(ReplaceFile, NewNamesAreWholeFilesOfTheirOwn) {
  TempDir dir;
  const auto from = dir.Write("save", "played");
  EXPECT_TRUE(platform::CopyUnderNewName(from.string(), (dir / "copy").string()));
  EXPECT_EQ(ReadFile(dir / "copy"), "played");
  EXPECT_FALSE(platform::SameFile(from.string(), (dir / "copy").string()));
  dir.Write("taken", "other");
  errno = 0;
  EXPECT_FALSE(platform::CopyUnderNewName(from.string(), (dir / "taken").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(platform::WriteUnderNewName((dir / "taken").string(), "new", 3));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir / "taken"), "other");
  EXPECT_FALSE(platform::CopyUnderNewName((dir / "missing").string(), (dir / "copy2").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "copy2"));
  EXPECT_TRUE(platform::WriteUnderNewName((dir / "fresh").string(), "new", 3));
  EXPECT_EQ(ReadFile(dir / "fresh"), "new");
  std::vector<std::string> names = Others(dir, "save");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy", "fresh", "taken"})) << "no temporary file is left";
}

// A judged file gives way to new bytes only while it is still the file in
// its place, with the swap or without it; another writer's file that took
// the place meanwhile stays untouched.
TEST(ReplaceFile, AJudgedFileGivesWayOnlyWhileItIsInItsPlace) {
  HookReset reset;
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "swap" : "no swap");
    platform::SetNoRenameExchange(!exchange);
    TempDir dir;
    const auto path = dir.Write("save", "damaged");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    const auto kept = dir / "kept";
    ASSERT_EQ(link(path.c_str(), kept.c_str()), 0);  // the caller keeps it first

    // Still the file judged: it goes, the new bytes take its place.
    EXPECT_EQ(platform::ReplaceJudgedFile(path.string(), "mended", 6, st.st_dev, st.st_ino),
              platform::SwapResult::kDone);
    EXPECT_EQ(ReadFile(path), "mended");
    EXPECT_EQ(ReadFile(kept), "damaged");
    EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"kept"});

    // Another writer's file put there before the swap stays.
    dir.Write("save", "judged");
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    platform::SetBeforeSwapHook([](const std::string& p) { ASSERT_TRUE(platform::ReplaceFile(p, "theirs", 6)); });
    EXPECT_EQ(platform::ReplaceJudgedFile(path.string(), "mended", 6, st.st_dev, st.st_ino),
              platform::SwapResult::kNotThatFile);
    platform::SetBeforeSwapHook({});
    EXPECT_EQ(ReadFile(path), "theirs");
    EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"kept"});

    // The judged file gone: nothing is put in its place.
    std::filesystem::remove(path);
    EXPECT_EQ(platform::ReplaceJudgedFile(path.string(), "mended", 6, st.st_dev, st.st_ino),
              platform::SwapResult::kNotThatFile);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"kept"});
  }
}

TEST(ReplaceFile, ParentFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"qmr_card", "."}, {"a/b", "a"}, {"/top", "/"}, {"a/b/", "a"}, {"dir/", "."}, {"/", "/"}, {"a//b", "a/"}};
  for (const auto& [path, parent] : cases) EXPECT_EQ(platform::ParentFolder(path), parent) << path;
}

// A process killed after any step leaves the old file or the new one, whole.
TEST(ReplaceFile, AProcessStoppedAfterAnyStepLeavesOldOrNew) {
  const std::string old_bytes(5000, 'o'), new_bytes(84112, 'n');
  for (ReplaceStep stop : kReplaceSteps) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const auto path = dir.Write("save", old_bytes);
    EXPECT_EQ(qmr::test::RunStoppedAfter(stop, [&] { Replace(path, new_bytes); }), 42);
    const std::string now = ReadFile(path);
    const bool renamed = stop == ReplaceStep::kRenamed || stop == ReplaceStep::kFolderSynced;
    EXPECT_EQ(now.size(), renamed ? new_bytes.size() : old_bytes.size());
    EXPECT_TRUE(now == (renamed ? new_bytes : old_bytes));
    // Whatever a stopped run left behind, the next replacement succeeds.
    EXPECT_TRUE(Replace(path, "after"));
    EXPECT_EQ(ReadFile(path), "after");
    EXPECT_TRUE(Others(dir, "save").empty());
  }
}

}  // namespace
