#pragma once
// What a piece of code prints on standard error, for checking guest messages.
// The capture ends before the caller checks the text, so a failing check is
// not swallowed with it.
#include <string>

#include "support/capture.h"

namespace qmr::test {

template <typename F>
std::string GuestStderrOf(F f) {
  CaptureOutput cap;
  f();
  return cap.err();
}

}  // namespace qmr::test
