/*
 * Prints each distinct stub note once per process. The texts already printed live in a set guarded
 * by a mutex, and the reset clears that set under the same lock.
 */
#include "platform/stub_log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// Function-local so that static initializers of other units may already log.
std::mutex& Lock() {
  static std::mutex mu;
  return mu;
}
std::unordered_set<std::string>& Seen() {
  // The set is allocated once and never deleted, so calls made during static destruction still
  // find it valid.
  static auto* seen = new std::unordered_set<std::string>();
  return *seen;
}

}  // namespace

void Stub_LogOnce(std::string_view text) {
  std::lock_guard<std::mutex> lock(Lock());
  if (!Seen().emplace(text).second) return;
  std::printf("[stub] %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

void Stub_ResetForTest() {
  std::lock_guard<std::mutex> lock(Lock());
  Seen().clear();
}
