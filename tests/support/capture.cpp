#include "support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace qmr::test {

CaptureOutput::CaptureOutput() {
  Start(out_, STDOUT_FILENO);
  Start(err_, STDERR_FILENO);
}

CaptureOutput::~CaptureOutput() {
  Stop(err_);
  Stop(out_);
}

void CaptureOutput::Start(Stream& s, int fd) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  char name[] = "/tmp/qmr-capture-XXXXXX";
  s.file = mkstemp(name);
  if (s.file < 0) throw std::runtime_error("mkstemp failed");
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
