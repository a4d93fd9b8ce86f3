/*
 * Builds sword model files whose every part draws one triangle that encodes its identity, then
 * reads the drawn triangles back. AddSwordModelFiles writes a pack of held parts 100..105 and
 * placed parts 200..203, where part k's triangle has a second side n times as long as its third.
 * DrawnSwordParts scans the renderer's records for three-vertex 3D draws and measures that side
 * ratio. It maps n back to held or placed and a part index, and recovers the draw matrix's
 * position and rows 1 and 2.
 */
#include "support/sword_drawing.h"

#include <cmath>

#include "hal/gs/recording.h"
#include "support/model_builders.h"

namespace qmr::test {
namespace {

// Element 13 of the bone's first matrix takes bone_y. The corners origin, (0, n, 0) and (0, 0, 1)
// make side 1 exactly n times side 2 in the bone's frame.
std::vector<std::uint8_t> PartModel(float bone_y, float n) {
  BoneSpec bone;
  bone.first[13] = bone_y;
  std::vector<VifVertex> corners(3);
  corners[1].y = n;
  corners[2].z = 1.0f;
  return ModelFileBuilder(0).Bone(bone).Mesh(MeshOf(VifStream().Batch(corners, {.texcoords = false}))).Build();
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// Held parts all sit at 0.5; placed part k sits at 0.25 (k + 1), so placed part 3 is at 1.0.
float SwordPartBone(bool held, std::int32_t part) { return held ? 0.5f : 0.25f * static_cast<float>(part + 1); }

void AddSwordModelFiles(ArchiveWriter& w) {
  std::vector<SwordPackEntry> entries;
  // The ranges n = 1..6 (held) and 11..14 (placed) never meet, so a rounded ratio always names a
  // single part.
  for (std::int32_t k = 0; k < 6; ++k) entries.push_back({100 + k, PartModel(SwordPartBone(true, k), static_cast<float>(1 + k))});
  for (std::int32_t k = 0; k < 4; ++k) entries.push_back({200 + k, PartModel(SwordPartBone(false, k), static_cast<float>(11 + k))});
  const std::vector<std::uint8_t> pack = SwordPack(entries), textures = OneTextureBlock();
  w.Add("Us/sword/pack.bin", std::string(pack.begin(), pack.end()))
      .Add("Us/sword/tex.bin", std::string(textures.begin(), textures.end()));
}

void UseSwordModelFiles(ItemDbSpec& spec) {
  spec.packs = {std::string("sword/pack.bin") + '\0'};
  spec.textures = {std::string("sword/tex.bin") + '\0'};
}

std::vector<DrawnSwordPart> DrawnSwordParts() {
  using namespace hal::gs;
  const auto& cur = Renderer_State().current;
  std::vector<DrawnSwordPart> out;
  for (const DrawRecord& r : cur.records) {
    // Only three-vertex 3D draws can be sword parts; every other record is skipped.
    if (r.kind != kDraw3D || r.vertex_count != 3) continue;
    float c[3][3];
    for (std::uint32_t v = 0; v < 3; ++v) {
      const GlVertex3D& g = cur.vertices[r.first_vertex + v];
      c[v][0] = g.x;
      c[v][1] = g.y;
      c[v][2] = g.z;
    }
    DrawnSwordPart d;
    float side1[3], side2[3];
    for (int k = 0; k < 3; ++k) {
      d.at[k] = c[0][k];
      side1[k] = c[1][k] - c[0][k];
      side2[k] = c[2][k] - c[0][k];
    }
    // n is the ratio of the two sides, whatever the matrix's scale.
    const float l2 = Length(side2);
    // A degenerate side would divide by zero, so such a triangle is dropped.
    if (l2 == 0.0f) continue;
    // Under a uniform scale of 2, held part 2 draws sides of length 6 and 2, giving n = 3 and part
    // 3 - 1 = 2.
    const auto n = static_cast<std::int32_t>(std::lround(Length(side1) / l2));
    if (n >= 1 && n <= 6) {
      d.held = true;
      d.part = n - 1;
    } else if (n >= 11 && n <= 14) {
      d.part = n - 11;
    } else {
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      // Corner 1 is (0, n, 0), so dividing side 1 by n leaves row 1 itself; corner 2 is (0, 0, 1),
      // so side 2 already is row 2.
      d.row1[k] = side1[k] / static_cast<float>(n);
      d.row2[k] = side2[k];
    }
    out.push_back(d);
  }
  return out;
}

}  // namespace qmr::test
