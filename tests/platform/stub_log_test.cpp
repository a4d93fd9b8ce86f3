/*
 * Checks that Stub_LogOnce prints each distinct text to stdout only once, with a [stub] prefix,
 * however often it is called, and writes nothing to stderr.
 */
#include <gtest/gtest.h>

#include "platform/stub_log.h"
#include "support/capture.h"

TEST(StubLog, EachTextIsPrintedOnce) {
  qmr::test::CaptureOutput cap;
  Stub_LogOnce("stub log test: a part that is not there");
  Stub_LogOnce("stub log test: a part that is not there");
  Stub_LogOnce("stub log test: another");
  Stub_LogOnce("stub log test: another");
  EXPECT_EQ(cap.out(),
            "[stub] stub log test: a part that is not there\n"
            "[stub] stub log test: another\n");
  EXPECT_EQ(cap.err(), "");
}
