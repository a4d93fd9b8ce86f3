#pragma once
#include <filesystem>

namespace qmr::test {

// Makes `dir` the working directory while it lives, then goes back to the one
// before, also when the case ends early on a failed assertion.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

  // The working directory it goes back to.
  const std::filesystem::path& previous() const { return previous_; }

 private:
  std::filesystem::path previous_;
};

}  // namespace qmr::test
