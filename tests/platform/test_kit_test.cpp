// The shared test kit is used by every later test; check it does what it says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/capture.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace {

using namespace qmr::test;

// The raw write to STDERR_FILENO bypasses stdio entirely, so it is only seen if the descriptor
// itself is captured and not just the C or C++ streams.
TEST(TestKit, CaptureSeesEveryKindOfWrite) {
  CaptureOutput cap;
  std::printf("[guest] %d\n", 1);
  std::cout << "cout\n";
  std::fprintf(stderr, "[archive] err\n");
  ASSERT_EQ(write(STDERR_FILENO, "raw\n", 4), 4);
  EXPECT_EQ(cap.out(), "[guest] 1\ncout\n");
  EXPECT_EQ(cap.err(), "[archive] err\nraw\n");
}

// The nested directories that Write creates and the file in them must all be gone once TempDir
// leaves scope.
TEST(TestKit, TempDirIsRemoved) {
  std::filesystem::path kept;
  {
    TempDir dir;
    kept = dir.path();
    dir.Write("a/b/c.txt", "x");
    EXPECT_EQ(ReadFile(dir / "a/b/c.txt"), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TestKit, ScopedEnvRestoresAndResetsCaches) {
  // One variable is set beforehand and one is unset beforehand, so both kinds of restore are
  // checked: back to the old value, and removed again.
  setenv("QMR_KIT_A", "before", 1);
  unsetenv("QMR_KIT_B");
  int resets = 0;
  {
    ScopedEnv env;
    env.OnChange([&] { ++resets; });
    env.Set("QMR_KIT_A", "x").Set("QMR_KIT_B", "y");
    EXPECT_STREQ(std::getenv("QMR_KIT_A"), "x");
    EXPECT_STREQ(std::getenv("QMR_KIT_B"), "y");
  }
  EXPECT_STREQ(std::getenv("QMR_KIT_A"), "before");
  EXPECT_EQ(std::getenv("QMR_KIT_B"), nullptr);
  EXPECT_EQ(resets, 4);  // registration, two changes, the restore
  // QMR_KIT_A was set by the test itself and not by ScopedEnv, so the test removes it by hand.
  unsetenv("QMR_KIT_A");
}

}  // namespace
