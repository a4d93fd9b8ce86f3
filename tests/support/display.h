#pragma once
// Cases that open a window need an X display; the test command runs every
// test program under Xvfb. Run directly without one, such a case is skipped,
// neither failed nor run into a GL call through a null function.
#include <gtest/gtest.h>

#include <cstdlib>

namespace qmr::test {

inline bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

}  // namespace qmr::test

// Skips the calling case when there is no display. Use it in the case's body
// or its fixture's SetUp (where a skip keeps the body from running), before
// any window or GL call.
#define QMR_SKIP_WITHOUT_DISPLAY()          \
  if (::qmr::test::HaveDisplay()) {         \
  } else                                    \
    GTEST_SKIP() << "needs an X display (the test command runs the tests under Xvfb)"
