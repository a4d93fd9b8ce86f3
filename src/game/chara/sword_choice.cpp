/*
 * Picks a sword type for a character kind from a table parsed from an asset, and keeps the list of
 * types in use that limits how many different types get chosen. Pick loads the table on its first
 * call, takes the row's column from the difficulty, draws a weighted type and records it in the
 * list. AddInUse and Reset edit that same list. Forget also drops the table, so the next Pick
 * loads it again.
 */
#include "game/chara/sword_choice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "guest/game_state.h"
#include "guest/host_services.h"

namespace {

constexpr std::size_t kPairs = 10;
constexpr std::size_t kColumns = 4;

struct Row {
  std::int32_t kind = 0;
  // type and percent of each pair, by column
  std::array<std::array<std::array<std::int32_t, 2>, kPairs>, kColumns> pairs{};
};

struct State {
  bool attempted = false;
  std::vector<Row> rows;
  std::vector<std::int32_t> in_use;
};

State& S() {
  static State s;
  return s;
}

std::int32_t I32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Column 3 whenever top difficulty is set; otherwise the difficulty byte, or 0 when there is no
// game state or the byte is outside 0 to 3.
std::size_t Column() {
  const GameState state{Guest_ReadU32(kGuestGameStateWord)};
  if (!state) return 0;
  if (state.top_difficulty() != 0) return 3;
  const std::int8_t d = state.difficulty();
  return d >= 0 && d <= 3 ? static_cast<std::size_t>(d) : 0;
}

bool InUse(std::int32_t type) {
  const auto& u = S().in_use;
  return std::find(u.begin(), u.end(), type) != u.end();
}

}  // namespace

void SwordChoice_ParseTable(const std::uint8_t* bytes, std::size_t size) {
  State& s = S();
  s.rows.clear();
  if (bytes == nullptr || size <= 3) return;
  // The row count is the first two bytes, low byte first. Rows start at byte 4, and parsing stops
  // early when less than a whole row remains.
  const std::size_t count = bytes[0] | static_cast<std::size_t>(bytes[1]) << 8;
  for (std::size_t at = 4; s.rows.size() < count && size - at >= kSwordChoiceRowSize; at += kSwordChoiceRowSize) {
    Row r;
    r.kind = I32(bytes + at);
    for (std::size_t c = 0; c < kColumns; ++c)
      for (std::size_t i = 0; i < kPairs; ++i) {
        // A 324-byte row is the kind followed by four columns of ten 8-byte pairs, each a type and
        // then a percent.
        const std::uint8_t* p = bytes + at + 4 + 80 * c + 8 * i;
        r.pairs[c][i] = {I32(p), I32(p + 4)};
      }
    s.rows.push_back(r);
  }
}

void SwordChoice_LoadTable() {
  State& s = S();
  s.attempted = true;
  std::vector<std::uint8_t> bytes;
  if (Archive_ReadAsset(kSwordChoiceAsset, bytes)) SwordChoice_ParseTable(bytes.data(), bytes.size());
}

std::int32_t SwordChoice_Pick(GuestAddr, std::int32_t kind) {
  State& s = S();
  if (!s.attempted) SwordChoice_LoadTable();
  const std::size_t c = Column();
  for (const Row& row : s.rows) {
    if (row.kind != kind) continue;
    // With more than six types in use no new type is added: the column's first type if it is
    // already in use, else the type added last.
    if (s.in_use.size() > 6) {
      const std::int32_t first = row.pairs[c][0][0];
      return InUse(first) ? first : s.in_use.back();
    }
    const std::int64_t r = Host_Rand() % 100;
    std::int64_t sum = 0;
    for (const auto& [type, percent] : row.pairs[c]) {
      if (type == -1) continue;
      sum += percent;
      // A type is taken once the running sum of percents reaches the draw. With percents 30 and
      // 50, draws 0 to 30 give the first type and 31 to 80 the second; higher draws fall through
      // to the next row of the kind, and -1 comes back when none is left. Pairs of type -1 add
      // nothing to the sum.
      if (r > sum) continue;
      if (std::getenv("QMR_TRACE_SWORDS") != nullptr)
        std::printf("[swords] kind %d, difficulty %d: sword %d (%d types in use)\n", kind, static_cast<int>(c), type,
                    static_cast<int>(s.in_use.size()));
      if (!InUse(type)) s.in_use.push_back(type);
      return type;
    }
  }
  return -1;
}

void SwordChoice_AddInUse(GuestAddr, std::int32_t type) {
  if (!InUse(type)) S().in_use.push_back(type);
}

void SwordChoice_Reset() { S().in_use.clear(); }

std::size_t SwordChoice_InUseCount() { return S().in_use.size(); }

void SwordChoice_Forget() { S() = State{}; }
