/*
 * Tests the platform file helpers. ExecutablePath must name this test binary by an absolute path.
 * IsRegularFile, RegularFileSize and OpenRegularFile must accept regular files and links to them,
 * and must reject folders, FIFOs, missing paths and the empty path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::TempDir;

TEST(PlatformFiles, ExecutablePathIsThisTestBinary) {
  std::string path = platform::ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
  EXPECT_TRUE(platform::IsRegularFile(path));
  // The binary's name must contain test_platform.
  EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
}

TEST(PlatformFiles, OnlyRegularFilesAreFiles) {
  TempDir dir;
  // The embedded NUL makes the size 7, counting bytes after it.
  auto file = dir.Write("a.bin", std::string("abc\0def", 7));
  auto sub = dir / "sub";
  std::filesystem::create_directory(sub);
  auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto link = dir / "link";
  std::filesystem::create_symlink(file, link);

  EXPECT_TRUE(platform::IsRegularFile(file.string()));
  // A symbolic link to a regular file counts as one.
  EXPECT_TRUE(platform::IsRegularFile(link.string()));
  EXPECT_EQ(platform::RegularFileSize(file.string()), 7u);

  // A folder, a FIFO and a missing name are each rejected by all three helpers.
  for (const auto& p : {sub, fifo, dir / "missing"}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(platform::IsRegularFile(p.string()));
    EXPECT_FALSE(platform::RegularFileSize(p.string()).has_value());
    // Opening a FIFO must neither block nor succeed.
    EXPECT_EQ(platform::OpenRegularFile(p.string()), nullptr);
  }
  // The empty path is neither a file nor openable.
  EXPECT_FALSE(platform::IsRegularFile(""));
  EXPECT_EQ(platform::OpenRegularFile(""), nullptr);
}

TEST(PlatformFiles, OpenRegularFileReadsWholeContents) {
  TempDir dir;
  auto file = dir.Write("x/y.bin", "hello");
  std::FILE* f = platform::OpenRegularFile(file.string());
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  // Asking for 16 bytes yields the 5 written, and the zeroed buffer leaves them NUL-terminated.
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
  EXPECT_STREQ(buf, "hello");
  std::fclose(f);
}

}  // namespace
