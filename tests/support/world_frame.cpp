/*
 * Reads back the headless renderer's current recording, starting from the index saved by
 * BeginWorldFrame. This skips the records that beginning the frame adds itself. That index is
 * file-wide state, so BeginWorldFrame must come before either reader, and only one frame is read
 * at a time. WorldFrameLines turns each record of a known kind into a short text line.
 * WorldFrameDraws copies out each 3D draw's vertices.
 */
#include "support/world_frame.h"

#include <cstdio>

#include "guest/memory.h"
#include "hal/gs/recording.h"

namespace qmr::test {
namespace {

// The recording's own records at frame start (frame clear, blend, alpha
// reference, fog) are not the world's.
std::size_t first_record = 0;

// Untextured draws are recorded with the white texture: 0 here, as drawn.
std::uint32_t Texture(const hal::gs::DrawRecord& r) {
  const auto t = static_cast<std::uint32_t>(r.texture);
  // Maps the white texture to 0, so untextured draws read as texture 0.
  return t == hal::gs::Renderer_State().white_texture ? 0 : t;
}

}  // namespace

void BeginWorldFrame(std::int32_t renderer_frame, std::uint32_t game_frame) {
  auto& s = hal::gs::Renderer_State();
  // A white texture of 0 is taken to mean the headless renderer has not started yet.
  if (s.white_texture == 0) hal::gs::Renderer_StartHeadless();
  hal::gs::Renderer_BeginFrame();
  s.frame_number = renderer_frame;
  // The write only happens when guest memory covers the word, so a frame can begin without a
  // mapped guest image.
  if (Guest_InRange(0x2ee6ac, 4)) Guest_WriteU32(0x2ee6ac, game_frame);
  // Any records already present at this point are excluded from both readers.
  first_record = s.current.records.size();
}

std::vector<std::string> WorldFrameLines() {
  using namespace hal::gs;
  const auto& rec = Renderer_State().current.records;
  std::vector<std::string> out;
  // snprintf truncates any line longer than 95 characters.
  char line[96];
  for (std::size_t i = first_record; i < rec.size(); ++i) {
    const DrawRecord& r = rec[i];
    switch (r.kind) {
      case kDrawBeginView:
        std::snprintf(line, sizeof line, "view %d tag %d", r.argument, r.view_key);
        break;
      case kDrawEndView:
        std::snprintf(line, sizeof line, "end view");
        break;
      case kDraw3D:
        std::snprintf(line, sizeof line, "draw %u %d", Texture(r), r.vertex_count);
        break;
      case kDrawPolygonOffset:
        std::snprintf(line, sizeof line, "offset %d", r.argument);
        break;
      case kDrawTranslucent:
        std::snprintf(line, sizeof line, "translucent %d", r.argument);
        break;
      case kDrawBeginTarget:
        std::snprintf(line, sizeof line, "target %d", r.argument);
        break;
      case kDrawEndTarget:
        std::snprintf(line, sizeof line, "end target");
        break;
      case kDrawFog:
        // Fog reads as on whenever payload[3] is nonzero.
        std::snprintf(line, sizeof line, "fog %s", r.payload[3] != 0.0f ? "on" : "off");
        break;
      case kDrawColourClear: {
        // Each channel, in the range 0..1, is scaled to 255 and rounded. So (1, 0.5, 0) becomes
        // "ff8000", since 0.5 × 255 + 0.5 = 128 = 0x80.
        auto byte = [&](int k) { return static_cast<unsigned>(r.payload[k] * 255.0f + 0.5f); };
        std::snprintf(line, sizeof line, "clear %02x%02x%02x", byte(0), byte(1), byte(2));
        break;
      }
      default:
        // Other kinds skip emplace_back and produce no line.
        continue;
    }
    out.emplace_back(line);
  }
  return out;
}

std::vector<RecordedDraw> WorldFrameDraws() {
  using namespace hal::gs;
  const auto& cur = Renderer_State().current;
  std::vector<RecordedDraw> out;
  for (std::size_t i = first_record; i < cur.records.size(); ++i) {
    const DrawRecord& r = cur.records[i];
    if (r.kind != kDraw3D) continue;
    RecordedDraw d;
    d.texture = Texture(r);
    // Copies vertex_count vertices from the frame's shared vertex array, starting at first_vertex.
    d.vertices.assign(cur.vertices.begin() + r.first_vertex,
                      cur.vertices.begin() + r.first_vertex + r.vertex_count);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace qmr::test
