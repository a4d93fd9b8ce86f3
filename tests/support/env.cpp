/*
 * Overrides environment variables for an object's lifetime. Set and Unset record each prior value,
 * or its absence, before changing it, then run every registered reset. The destructor restores in
 * reverse order, so a name changed twice ends at its first value, and then it runs the resets
 * again.
 */
#include "support/env.h"

#include <cstdlib>

extern char** environ;

namespace qmr::test {

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
    else unsetenv(it->first.c_str());
  }
  RunResets();
}

void ScopedEnv::Remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
  RunResets();
  return *this;
}

ScopedEnv& ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
  RunResets();
  return *this;
}

ScopedEnv& ScopedEnv::UnsetAll(const std::string& prefix) {
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    // Names are collected first because Unset changes environ while it would still be walked; only
    // the part before '=' is kept.
    if (entry.rfind(prefix, 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const std::string& name : names) Unset(name);
  return *this;
}

ScopedEnv& ScopedEnv::OnChange(std::function<void()> reset) {
  resets_.push_back(std::move(reset));
  resets_.back()();
  return *this;
}

void ScopedEnv::RunResets() {
  for (auto& r : resets_) r();
}

}  // namespace qmr::test
