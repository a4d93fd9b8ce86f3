#pragma once
// A fixture for effect tests: fresh guest memory, a headless renderer, the
// effect manager built by Effects_Init over an archive holding the given
// assets (9 the effect sprite set, 10 the particle table), and on demand a
// view looking along +z from the origin and a loaded sprite set.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/texture_builders.h"

namespace qmr::test {

class EffectSceneTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The manager over the archive's assets (id, bytes); none by default. The
  // archive also holds files_ (key, bytes).
  void Init(const std::vector<std::pair<std::uint32_t, std::string>>& assets = {});
  // A 640 by 448 screen, the camera at the origin looking along +z, sprites
  // loaded at once.
  void SetUpView();
  // Loads the effect sprite set from sprites over two 16 by 16 textures.
  void LoadSprites(const std::vector<SpriteSpec>& sprites);
  GuestAddr Handle() const;
  std::vector<GuestAddr> Live() const;
  // Primitives the renderer has recorded this frame.
  static std::size_t Prims();

  ScopedEnv env_;
  std::optional<GameArchive> archive_;
  std::vector<std::pair<std::string, std::string>> files_;
  GuestAddr manager_ = 0, table_ = 0;
  static constexpr GuestAddr kCamera = 0x3e0000;
};

}  // namespace qmr::test
