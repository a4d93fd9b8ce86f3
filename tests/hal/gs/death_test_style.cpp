// The graphics cases run the GL driver's threads: a death test's child starts
// as a fresh process of this program rather than as a fork of this one, whose
// driver locks a forked child can wait on for ever when it exits.
#include <gtest/gtest.h>

namespace {

class FreshDeathTestChildren : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[maybe_unused]] const ::testing::Environment* const kFreshChildren =
    ::testing::AddGlobalTestEnvironment(new FreshDeathTestChildren);

}  // namespace
