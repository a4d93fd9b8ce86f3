#pragma once
// A texture pack for tests: installed for the fake's lifetime, it answers
// lookups from a table the test fills and notes every lookup made.
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

namespace qmr::test {

class FakeTexturePack {
 public:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;  // data, palette, descriptor

  FakeTexturePack();
  ~FakeTexturePack();
  FakeTexturePack(const FakeTexturePack&) = delete;
  FakeTexturePack& operator=(const FakeTexturePack&) = delete;

  // Makes a 1 x 1 renderer texture that replaces the texture of this key.
  std::uint32_t AddReplacement(std::uint64_t data_hash, std::uint64_t palette_hash,
                               std::uint32_t descriptor);

  bool installed = true;
  bool active = true;
  std::uint32_t generation = 0;  // what TexPack_GetGeneration answers
  std::map<Key, std::uint32_t> replacements;
  std::vector<Key> lookups;
};

}  // namespace qmr::test
