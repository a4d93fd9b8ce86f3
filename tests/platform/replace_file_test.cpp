#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace {

using platform::ReplaceStep;
using qmr::test::ReadFile;
using qmr::test::TempDir;

constexpr ReplaceStep kAllSteps[] = {ReplaceStep::kCreated, ReplaceStep::kWritten,     ReplaceStep::kSynced,
                                     ReplaceStep::kClosed,  ReplaceStep::kRenamed,     ReplaceStep::kFolderSynced};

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
  for (ReplaceStep failing : kAllSteps) {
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

TEST(ReplaceFile, APlantedLinkOrStaleTemporaryFileIsNeverWrittenThrough) {
  TempDir dir;
  const auto victim = dir.Write("victim", "untouched");
  const auto path = dir.Write("save", "old");
  std::filesystem::create_symlink(victim, dir / ".save.tmp");
  ASSERT_TRUE(Replace(path, "new"));
  EXPECT_EQ(ReadFile(victim), "untouched");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(path));

  dir.Write(".save.tmp", "left by a crash");
  ASSERT_TRUE(Replace(path, "newer"));
  EXPECT_EQ(ReadFile(path), "newer");
  EXPECT_EQ(Others(dir, "save"), std::vector<std::string>{"victim"});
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

TEST(ReplaceFile, ParentFolders) {
  const std::pair<const char*, const char*> cases[] = {
      {"qmr_card", "."}, {"a/b", "a"}, {"/top", "/"}, {"a/b/", "a"}, {"dir/", "."}, {"/", "/"}, {"a//b", "a/"}};
  for (const auto& [path, parent] : cases) EXPECT_EQ(platform::ParentFolder(path), parent) << path;
}

// A process killed after any step leaves the old file or the new one, whole.
TEST(ReplaceFile, AProcessStoppedAfterAnyStepLeavesOldOrNew) {
  const std::string old_bytes(5000, 'o'), new_bytes(84112, 'n');
  for (ReplaceStep stop : kAllSteps) {
    SCOPED_TRACE(static_cast<int>(stop));
    TempDir dir;
    const auto path = dir.Write("save", old_bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::SetReplaceStepHook([stop](ReplaceStep step) {
        if (step == stop) _exit(42);
        return true;
      });
      Replace(path, new_bytes);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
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
