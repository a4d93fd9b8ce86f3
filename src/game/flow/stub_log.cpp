#include "game/flow/stub_log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

void Stub_LogOnce(std::string_view text) {
  // Function-local so that static initializers of other units may already log.
  static std::mutex mu;
  static auto* seen = new std::unordered_set<std::string>();
  std::lock_guard<std::mutex> lock(mu);
  if (!seen->emplace(text).second) return;
  std::printf("[stub] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}
