/*
 * Reads the host save file into the guest's game-state record and, separately, fills every stock
 * count from an environment variable. Save_Load checks the four-byte mark and a full-length record
 * before it touches guest memory, so a short or foreign file leaves the running state as it was.
 */
#include "game/save/host_save.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/save/save_image.h"
#include "guest/game_state.h"
#include "platform/files.h"

namespace {

// Stock counts are kept within 0..99 everywhere else in the game.
constexpr long kStockMax = 99;

}  // namespace

std::int32_t Save_Load() {
  // Setting QMR_NEW_GAME to any value, even an empty one, skips loading altogether.
  if (std::getenv("QMR_NEW_GAME") != nullptr) return 0;
  const char* env = std::getenv("QMR_SAVE");
  const std::string path = env != nullptr && env[0] != '\0' ? env : "qmr.sav";
  std::FILE* f = platform::OpenRegularFile(path);  // never blocks on a FIFO
  if (f == nullptr) return 0;
  char magic[4] = {};
  std::vector<std::uint8_t> record(kGameStateSize, 0);
  // Both reads must be complete, so a file shorter than four bytes plus kGameStateSize fails here.
  const bool whole = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "QMRS", 4) == 0 &&
                     std::fread(record.data(), 1, record.size(), f) == record.size();
  std::fclose(f);
  if (!whole) {
    std::printf("[save] %s is not a save file of this build\n", path.c_str());
    return 0;
  }
  const GuestAddr state = Save_GuestRecord(kGuestGameStateWord, kGameStateSize);
  if (state == 0) return 0;
  std::memcpy(Guest_Ptr(state), record.data(), record.size());
  const GameState loaded{state};
  std::printf("[save] loaded %s (day %d, period %d, area %d)\n", path.c_str(), loaded.day() + 1, loaded.period().get(),
              loaded.area().get());
  return 1;
}

std::int32_t Save_GiveItems() {
  const char* env = std::getenv("QMR_GIVE_ITEMS");
  if (env == nullptr) return 0;
  // strtol gives 0 for text without digits; for example "250" is held to 99 and "-3" to 0.
  const long n = std::clamp(std::strtol(env, nullptr, 10), 0L, kStockMax);
  if (const GameState state{Save_GuestRecord(kGuestGameStateWord, kGameStateSize)}) {
    std::memset(Guest_Ptr(state.stock_counts().addr()), static_cast<int>(n), state.stock_counts().kCount);
    std::memset(Guest_Ptr(state.stock_known().addr()), 1, state.stock_known().kCount);
  }
  return static_cast<std::int32_t>(n);
}
