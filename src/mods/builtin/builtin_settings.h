#pragma once
// Reading a built-in mod's settings through its table. A value is taken only
// when it reads whole; one that does not is reported once through the mod's
// log and left out, so the program's default stays.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qmr_mod_api.h"

namespace builtin {

inline bool OnlySpaceLeft(const char* end) {
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

inline void Unreadable(ModApi* api, const char* key, const char* value) {
  api->log(api, "%s = \"%s\" cannot be read; the default stays", key, value);
}

// The setting's text, or null when it is not set.
inline const char* Text(ModApi* api, const char* key) { return api->get_setting(api, key, nullptr); }

// A finite decimal number; false (reported) when present but unreadable.
inline bool Float(ModApi* api, const char* key, float& out) {
  const char* text = Text(api, key);
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(text, &end);
  if (end == text || !OnlySpaceLeft(end) || errno == ERANGE || !std::isfinite(value)) {
    Unreadable(api, key, text);
    return false;
  }
  out = value;
  return true;
}

// A decimal integer that fits 32 bits.
inline bool Int(ModApi* api, const char* key, int& out) {
  const char* text = Text(api, key);
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || !OnlySpaceLeft(end) || errno == ERANGE || value < -2147483647L - 1 || value > 2147483647L) {
    Unreadable(api, key, text);
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

// A flag written "1" or "0" (any integer; not 0 is on).
inline bool Flag(ModApi* api, const char* key, int& out) {
  int value = 0;
  if (!Int(api, key, value)) return false;
  out = value != 0 ? 1 : 0;
  return true;
}

// One of `count` words (exactly as written); its index.
inline bool Word(ModApi* api, const char* key, const char* const* words, int count, int& out) {
  const char* text = Text(api, key);
  if (text == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(text, words[i]) == 0) {
      out = i;
      return true;
    }
  }
  Unreadable(api, key, text);
  return false;
}

}  // namespace builtin
