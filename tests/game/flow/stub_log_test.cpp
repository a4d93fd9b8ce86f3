/*
 * Checks that Stub_LogOnce prints each distinct text once, to standard output only, with a "[stub]
 * " prefix.
 */
#include <gtest/gtest.h>

#include "game/flow/stub_log.h"
#include "support/capture.h"

TEST(StubLog, EachTextIsPrintedOnce) {
  qmr::test::CaptureOutput cap;
  Stub_LogOnce("IOP modules (pad, memory card, sound drivers) are not loaded");
  Stub_LogOnce("IOP modules (pad, memory card, sound drivers) are not loaded");
  Stub_LogOnce("another");
  Stub_LogOnce("another");
  // Repeating a text, whether right away or after another one, prints nothing more.
  EXPECT_EQ(cap.out(),
            "[stub] IOP modules (pad, memory card, sound drivers) are not loaded\n"
            "[stub] another\n");
  EXPECT_EQ(cap.err(), "");
}
