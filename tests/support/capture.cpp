/*
 * Redirects standard output and standard error at the descriptor level into unnamed temporary
 * files for the object's life, so stdio, iostreams and raw write(2) output are all caught. Start
 * and Stop are paired for each stream, and Read returns a file's whole contents at any time. The
 * destructor writes the text back out only when the test went from passing to failing while the
 * capture ran.
 */
#include "support/capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace qmr::test {

CaptureOutput::CaptureOutput() : failed_before_(::testing::Test::HasFailure()) {
  Start(out_, STDOUT_FILENO);
  Start(err_, STDERR_FILENO);
}

CaptureOutput::~CaptureOutput() {
  const bool show = !failed_before_ && ::testing::Test::HasFailure();
  // Both texts are read before Stop, because Stop closes the files and the text goes with them.
  const std::string out = show ? Read(out_) : std::string(), err = show ? Read(err_) : std::string();
  Stop(err_);
  Stop(out_);
  if (show) {
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(nullptr);
  }
}

void CaptureOutput::Start(Stream& s, int fd) {
  // Flushing first sends output that is still buffered to the real stream rather than into the
  // capture.
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  char name[] = "/tmp/qmr-capture-XXXXXX";
  s.file = mkstemp(name);
  if (s.file < 0) throw std::runtime_error("mkstemp failed");
  // Unlinking at once leaves the file nameless, so it disappears when the last descriptor to it
  // closes.
  unlink(name);
  s.fd = fd;
  s.saved = dup(fd);
  dup2(s.file, fd);
}

void CaptureOutput::Stop(Stream& s) {
  if (s.fd < 0) return;
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  dup2(s.saved, s.fd);
  close(s.saved);
  close(s.file);
  s.fd = -1;
}

std::string CaptureOutput::Read(Stream& s) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::string text;
  char buf[4096];
  off_t pos = 0;
  for (;;) {
    // pread leaves alone the file offset that the redirected descriptor shares, so later writes
    // still go on at the end.
    ssize_t n = pread(s.file, buf, sizeof buf, pos);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    pos += n;
  }
  return text;
}

std::string CaptureOutput::out() { return Read(out_); }
std::string CaptureOutput::err() { return Read(err_); }

}  // namespace qmr::test
