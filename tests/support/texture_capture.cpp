/*
 * Stands in for the renderer's texture backend while alive. Each create call takes the next name
 * from a counter that starts at 1000, so the first name is 1001. RGBA and compressed uploads are
 * copied into `made` and `compressed` under that name, and deletions are only recorded. All create
 * kinds share the counter, so a name appears in at most one map.
 */
#include "support/texture_capture.h"

namespace qmr::test {

CapturingTextures::CapturingTextures() { hal::gs::Renderer_SetTextureBackend(this); }

CapturingTextures::~CapturingTextures() { hal::gs::Renderer_SetTextureBackend(nullptr); }

std::uint32_t CapturingTextures::CreateRgba(const std::uint8_t* rgba, std::int32_t width,
                                            std::int32_t height) {
  Texture t;
  t.width = width;
  t.height = height;
  if (rgba != nullptr && width > 0 && height > 0) {
    // A null pointer or a non-positive size stores the sizes with no pixels.
    t.rgba.assign(rgba, rgba + std::size_t(width) * std::size_t(height) * 4);
  }
  made[++last_] = std::move(t);
  return last_;
}

std::uint32_t CapturingTextures::CreateCompressed(std::int32_t format,
                                                  const hal::gs::MipLevel* levels,
                                                  std::int32_t count) {
  Compressed c;
  c.format = format;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const std::uint8_t*>(levels[i].data);
    // Each level's bytes are copied now, so the caller's buffers may go once the call returns.
    c.levels.push_back({levels[i].width, levels[i].height,
                        std::vector<std::uint8_t>(bytes, bytes + levels[i].size)});
  }
  compressed[++last_] = std::move(c);
  return last_;
}

}  // namespace qmr::test
