#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qmr::test {

// A fresh directory under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Path of `rel` inside the directory.
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes `data` to `rel` (creating parent folders) and returns its path.
  std::filesystem::path Write(std::string_view rel, std::string_view data) const;

 private:
  std::filesystem::path path_;
};

// Whole contents of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace qmr::test
