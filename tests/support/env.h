#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmr::test {

// Sets or clears environment variables for the life of the object and puts
// back what was there before. Parts of the program read QMR_* variables once
// and cache them: register the cache's reset with OnChange so it is dropped
// both when the override starts and when it ends.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& Set(const std::string& name, const std::string& value);
  ScopedEnv& Unset(const std::string& name);
  // Unsets every variable whose name starts with `prefix` ("QMR_").
  ScopedEnv& UnsetAll(const std::string& prefix);
  ScopedEnv& OnChange(std::function<void()> reset);

 private:
  void Remember(const std::string& name);
  void RunResets();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::function<void()>> resets_;
};

}  // namespace qmr::test
