#pragma once
// A texture backend for tests that keeps the pixels of every RGBA texture it
// is asked to make, so headless tests can see what would reach the GPU.
#include <cstdint>
#include <map>
#include <vector>

#include "hal/gs/recording.h"

namespace qmr::test {

class CapturingTextures : public hal::gs::TextureBackend {
 public:
  struct Texture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
  };

  // Installs itself as the renderer's backend; the destructor puts back the
  // counting one.
  CapturingTextures();
  ~CapturingTextures() override;

  std::uint32_t CreateRgba(const std::uint8_t* rgba, std::int32_t width,
                           std::int32_t height) override;
  std::uint32_t CreateCompressed(std::int32_t format, const hal::gs::MipLevel* levels,
                                 std::int32_t count) override;
  std::uint32_t CreateTarget(std::int32_t, std::int32_t) override { return ++last_; }
  std::uint32_t CreateFrameCopy() override { return ++last_; }
  std::uint32_t CreateTextureTarget() override { return ++last_; }
  void Delete(std::uint32_t name) override { deleted.push_back(name); }

  // A compressed texture: its format and each level's size and bytes.
  struct Level {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct Compressed {
    std::int32_t format = 0;
    std::vector<Level> levels;
  };

  std::map<std::uint32_t, Texture> made;
  std::map<std::uint32_t, Compressed> compressed;
  std::vector<std::uint32_t> deleted;

 private:
  std::uint32_t last_ = 1000;
};

}  // namespace qmr::test
