#pragma once
// Death tests of a scope run in a freshly started copy of the test program
// (gtest's "threadsafe" style) rather than a fork of this one: for checks of
// what a process holds before anything ran, which a fork cannot show once
// other cases ran in this process. The style in use before comes back after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qmr::test {

class FreshProcessDeathTests {
 public:
  FreshProcessDeathTests() : style_(GTEST_FLAG_GET(death_test_style)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~FreshProcessDeathTests() { GTEST_FLAG_SET(death_test_style, style_); }
  FreshProcessDeathTests(const FreshProcessDeathTests&) = delete;
  FreshProcessDeathTests& operator=(const FreshProcessDeathTests&) = delete;

 private:
  std::string style_;
};

// Ends the statement of such a death test that runs a whole case: exit status
// 0 when the case's checks passed, else 1 with each failed check on standard
// error, where the death test's report shows it.
[[noreturn]] inline void ExitWithTheCaseResult() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (part.failed())
      std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                   part.message());
  }
  std::exit(result->Failed() ? 1 : 0);
}

// Runs `checks` as a whole case in a freshly started copy of the test
// program; the case passes when they do (their failures show in its report).
template <typename Checks>
void ExpectPassesInFreshProcess(Checks checks) {
  const FreshProcessDeathTests fresh;
  EXPECT_EXIT(
      {
        checks();
        ExitWithTheCaseResult();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace qmr::test
