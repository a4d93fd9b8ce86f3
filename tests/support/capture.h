#pragma once
#include <string>

namespace qmr::test {

// Captures everything written to standard output and standard error (by
// stdio, iostreams or write(2)) while it lives. Much of the system's behaviour
// is specified as the lines it prints. A case that fails while the capture
// runs gets what was captured written out when it ends, so the failure's
// message (which GoogleTest prints on standard output) is not lost.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  // What was written so far (reading does not stop the capture).
  std::string out();
  std::string err();

 private:
  struct Stream {
    int fd = -1;
    int saved = -1;
    int file = -1;
  };
  void Start(Stream& s, int fd);
  void Stop(Stream& s);
  static std::string Read(Stream& s);
  Stream out_, err_;
  bool failed_before_ = false;
};

}  // namespace qmr::test
