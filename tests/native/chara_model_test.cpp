#include "native/chara_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "game/world/point_lights.h"
#include "game/chara/routines.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "native/light.h"
#include "native/view.h"
#include "support/actor_builders.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/counting_new.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/synthetic_image.h"
#include "support/world_frame.h"

// Host allocations are counted while `counting` is up (the drawing of a
// frame after the first).
using qmr::test::alloc::allocations;
using qmr::test::alloc::counting;

namespace {

using qmr::test::BoneSpec;
using qmr::test::MeshOf;
using qmr::test::ModelFileBuilder;
using qmr::test::VifStream;
using qmr::test::VifVertex;
using Bytes = std::vector<std::uint8_t>;

std::string Str(const Bytes& b) { return {b.begin(), b.end()}; }

// The "[chara]" lines of an output (the archive reports unnamed assets itself).
std::string CharaLines(const std::string& out) {
  std::string lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size() - 1) + 1;
    if (out.compare(at, 7, "[chara]") == 0) lines += out.substr(at, end - at);
    at = end;
  }
  return lines;
}

BoneSpec At(float x, float y, float z, std::int32_t parent = -1) {
  BoneSpec b;
  b.first[12] = b.second[12] = x;
  b.first[13] = b.second[13] = y;
  b.first[14] = b.second[14] = z;
  b.parent = parent;
  return b;
}

// One triangle at the origin of bone `bone`, untextured and unlit.
qmr::test::MeshSpec Triangle(std::uint8_t bone) {
  return MeshOf(VifStream().Batch({{}, {}, {}}, {.normals = false, .colours = false, .texcoords = false}), bone);
}

// A body of `bones` bones (the last one's parent given), one triangle per bone.
Bytes Body(std::int32_t bones, std::int32_t last_parent = 0, bool textured = false) {
  ModelFileBuilder b(0);
  for (std::int32_t i = 0; i < bones; ++i) b.Bone(At(0, static_cast<float>(i), 0, i == 0 ? -1 : i + 1 == bones ? last_parent : 0));
  for (std::int32_t i = 0; i < bones; ++i) b.Mesh(Triangle(static_cast<std::uint8_t>(i)));
  if (textured) b.Mesh(MeshOf(VifStream().DirectTexture(0, 0).Batch({{}, {}, {}})));
  return b.Build();
}

class CharaModelTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CharaModels_ResetForTest();
    Light_ResetForTest();
    Lights_ResetForTest();
    View_ResetForTest();
    env_.Unset("QMR_DUMP_ACTORS").Unset("QMR_NO_SHADOW").Unset("QMR_TRACE_GROUND");
    qmr::test::BeginWorldFrame(2);
  }
  void TearDown() override {
    CharaModels_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  // The character files: id 5 "hero" (body, head, textures), id 6 whose
  // body's bone table ends past the file, id 7 whose body file is missing.
  void Files(const Bytes& body, const Bytes& head) {
    Bytes short_body = Body(2);
    short_body.resize(16 + 0x30 + 200);  // the table of two bones at data offset 0x30: the second is cut
    const auto entry = [](std::uint32_t id, const char* label, const std::string& body_path) {
      qmr::test::CharaFileSpec s{id, label, {"", body_path, ""}, {"", "chara/head.bin", ""}, "chara/tex.bin"};
      return s;
    };
    qmr::test::ArchiveWriter w;
    w.Add("Us/actor/40.bin", qmr::test::CharaFilesAsset(2, {entry(5, "hero", "chara/body.bin"), entry(6, "cut", "chara/short.bin"),
                                                             entry(7, "none", "chara/missing.bin")}))
        .Add("Us/chara/body.bin", Str(body))
        .Add("Us/chara/head.bin", Str(head))
        .Add("Us/chara/short.bin", Str(short_body))
        .Add("Us/chara/tex.bin", Str(qmr::test::OneTextureBlock()));
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    archive_->NameAsset(40, "actor/40.bin");
  }
  static GuestAddr Block(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
  // A character of `id` with file id `file`, standing at (2, 1, 3), with its
  // body made; loaded through step 1 when `load`.
  GuestAddr NewChara(std::int32_t id, std::int32_t file, bool load = true) {
    const GuestAddr c = Block(0x1f0);
    Guest_WriteI32(c + chara::kId, id);
    Guest_WriteI32(c + chara::kFileId, file);
    Guest_WriteI32(c + chara::kActive, 1);
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteF32(c + chara::kGroundNow + 4 * k, 127.0f);
    const GuestAddr status = Block(0xe0);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 3, 1};
    std::memcpy(Guest_Ptr(CharaStatus{status}.matrix().addr()), m, sizeof m);
    Guest_WriteU32(c + chara::kStatus, status);
    Guest_WriteU32(c + chara::kBody, Block(0x1f0));
    Chara_CreateBody(c);
    if (load) {
      qmr::test::CaptureOutput quiet;
      for (std::int32_t step = 0; step < 3; ++step) Chara_LoadModel(c, step);
    }
    return c;
  }
  static GuestAddr BoneArray(GuestAddr c) {
    return CharaStatus{Guest_ReadU32(c + chara::kStatus)}.bone_set()->bones().get().addr();
  }
  qmr::test::ScopedEnv env_;
  std::optional<qmr::test::GameArchive> archive_;
};

TEST_F(CharaModelTest, CharactersOfOneFileShareAModelUntilTheLastIsReleased) {
  Files(Body(2, 0, true), Body(1));
  const GuestAddr a = NewChara(1, 5, false), b = NewChara(2, 5, false);
  qmr::test::CaptureOutput capture;
  EXPECT_EQ(Chara_LoadModel(a, 0), 1);
  EXPECT_EQ(Chara_LoadModel(b, 0), 1);
  EXPECT_EQ(Chara_LoadModel(a, 1), 1);
  EXPECT_EQ(Chara_LoadModel(a, 3), 0);
  EXPECT_EQ(capture.out(), "[chara] 5 hero\n");  // read once
  EXPECT_EQ(CharaLines(capture.err()), "");
  ASSERT_EQ(CharaModelCache().size(), 1u);
  const NativeCharaModel& m = *CharaModelCache().at(5);
  EXPECT_EQ(m.use_count, 2);
  EXPECT_EQ(m.body_loaded + m.head_loaded + m.textures_loaded, 3);
  EXPECT_EQ(m.bone_records.size(), 2 * bones::kBoneSize);
  EXPECT_EQ(Guest_ReadI32(a + chara::kLoadStage), 2);
  EXPECT_NE(BoneArray(a), 0u);

  Chara_DrawModel(a, 0);
  std::uint32_t texture = 0;
  for (const auto& d : qmr::test::WorldFrameDraws()) texture = std::max(texture, d.texture);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(LastDrawnChara(), a);
  Chara_ReleaseModel(a);
  ASSERT_EQ(CharaModelCache().size(), 1u);
  EXPECT_EQ(CharaModelCache().at(5)->use_count, 1);
  EXPECT_TRUE(hal::gs::Renderer_IsLiveTexture(texture));
  Chara_ReleaseModel(b);
  EXPECT_TRUE(CharaModelCache().empty());
  EXPECT_FALSE(hal::gs::Renderer_IsLiveTexture(texture));
  EXPECT_TRUE(NativeCharaTable().empty());
}

TEST_F(CharaModelTest, CharactersThatCannotBeLoaded) {
  Files(Body(2), Body(1));
  struct Case {
    const char* name;
    std::int32_t file;
    const char* out;
  };
  const Case cases[] = {
      {"no file entry", 9, ""},
      {"bone table past the file's end", 6, "[chara] 6 cut\n"},
      {"body file missing", 7, "[chara] 7 none\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GuestAddr chara = NewChara(1, c.file, false);
    qmr::test::CaptureOutput capture;
    EXPECT_EQ(Chara_LoadModel(chara, 0), 0);
    EXPECT_EQ(Chara_LoadModel(chara, 1), 0);
    EXPECT_EQ(capture.out(), c.out);
    EXPECT_EQ(CharaLines(capture.err()), "[chara] character " + std::to_string(c.file) + " could not be loaded\n");
    EXPECT_TRUE(CharaModelCache().at(c.file)->bone_records.empty());
    qmr::test::BeginWorldFrame(2);
    Chara_DrawModel(chara, 0);
    EXPECT_TRUE(qmr::test::WorldFrameLines().empty());
  }
}

TEST_F(CharaModelTest, ParentIndicesOutsideTheBoneTableBecomeNoParent) {
  Files(Body(3, 3), Body(1));  // the last bone names itself... index 3 of 3
  const GuestAddr c = NewChara(1, 5);
  const GuestAddr bones = BoneArray(c);
  ASSERT_NE(bones, 0u);
  EXPECT_EQ(Guest_ReadU32(bones + 0x80), 0u);
  EXPECT_EQ(Guest_ReadU32(bones + 160 + 0x80), bones);
  EXPECT_EQ(Guest_ReadU32(bones + 320 + 0x80), 0u);
}

// Bone matrices as drawn: swing bones on their parent's drawing matrix only
// when that parent comes before them in the array; head bones past the
// skeleton on their parent's, or on the status matrix.
TEST_F(CharaModelTest, DrawingMatricesOfSwingBonesAndExtraHeadBones) {
  ModelFileBuilder head(0);
  head.Bone(At(0, 0, 0)).Bone(At(0, 0, 0)).Bone(At(0, 0, 0)).Bone(At(1, 0, 0, 0)).Bone(At(0, 0, 2, 4));
  for (std::uint8_t i = 3; i < 5; ++i) head.Mesh(Triangle(i));
  Files(Body(3), head.Build());
  const GuestAddr c = NewChara(1, 5);
  const GuestAddr bones = BoneArray(c);
  ASSERT_NE(bones, 0u);
  // World matrices: bone j at (10 j, 0, 0); locals at (0, 0, 1).
  for (GuestAddr j = 0; j < 3; ++j) {
    const GuestAddr b = bones + 160 * j;
    Guest_WriteF32(b + 0x30, 10.0f * static_cast<float>(j));
    Guest_WriteF32(b + 0x38, 0.0f);
    Guest_WriteF32(b + 0x40 + 0x30, 0.0f);
    Guest_WriteF32(b + 0x40 + 0x38, 1.0f);
  }
  // Bone 1 swings on bone 0 (before it); bone 2 names bone 2 itself.
  Guest_WriteU32(bones + 160 + 0x84, 0x20000000);
  Guest_WriteU32(bones + 160 + 0x80, bones);
  Guest_WriteU32(bones + 320 + 0x84, 0x20000000);
  Guest_WriteU32(bones + 320 + 0x80, bones + 320);
  Chara_DrawModel(c, 0);
  std::vector<float> xs, zs;
  for (const auto& d : qmr::test::WorldFrameDraws()) {
    ASSERT_EQ(d.vertices.size() % 3, 0u);
    for (std::size_t k = 0; k < d.vertices.size(); k += 3) {
      xs.push_back(d.vertices[k].x);
      zs.push_back(d.vertices[k].z);
    }
  }
  // Body: bone 0 at its world matrix, bone 1 at local x bone 0, bone 2 at
  // its world matrix. Head: bone 3 at (1, 0, 0) on head bone 0 (skeleton
  // bone 0), bone 4 parented to itself on the status matrix at (2, 1, 3).
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_EQ(xs, (std::vector<float>{0, 0, 20, 1, 2}));
  EXPECT_EQ(zs, (std::vector<float>{0, 1, 0, 0, 5}));
}

TEST_F(CharaModelTest, ActorDumpInFramesThatAreMultiplesOf200) {
  Files(Body(1), Body(1));
  const GuestAddr loaded = NewChara(0, 5), unloaded = NewChara(3, 9, false);
  env_.Set("QMR_DUMP_ACTORS", "1");
  // Both are moved by a routine of kind 4.
  qmr::test::SyntheticImage_WriteRoutineVtables();
  for (const GuestAddr c : {loaded, unloaded}) {
    const GuestAddr holder = Block(routine::kHolderSize);
    RoutineHolder_Init(holder);
    RoutineHolder_Replace(holder, Routine_Create(routine::kKindAi, 4, 0));
    Guest_WriteU32(c + chara::kHolder, holder);
  }
  const GuestAddr status = Guest_ReadU32(loaded + chara::kStatus);
  CharaStatus{status}.hp() = 70;
  Guest_WriteU32(Guest_ReadU32(loaded + chara::kBody), 0x12);
  std::string lines[3];
  const std::int32_t frames[3] = {200, 201, 400};
  for (int f = 0; f < 3; ++f) {
    qmr::test::BeginWorldFrame(frames[f]);
    qmr::test::CaptureOutput capture;
    Chara_DrawModel(loaded, 0);
    Chara_DrawModel(unloaded, 0);
    lines[f] = capture.out();
  }
  EXPECT_EQ(lines[0],
            "[chara] frame 200: id 0 active 1 visible 0 at 2.0 1.0 3.0 action 0x12 flags 0 hp 70 target 0 foe -1 routine 4\n"
            "[chara] frame 200: id 3 active 1 visible 0 at 2.0 1.0 3.0 action 0 flags 0 hp 0 target 0 foe -1 routine 4\n");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].size(), lines[0].size());
}

TEST_F(CharaModelTest, ShadowDirectionAlphaAndRecordedSequence) {
  Files(Body(1), Body(1));
  const GuestAddr c = NewChara(0, 5);
  Guest_WriteF32(c + chara::kHeight, 0.5f);
  Guest_WriteF32(BoneArray(c) + 0x34, 1.5f);  // bone 0's world y
  auto shadow = [&](float x, float y, float z, float strength) {
    Light_SetSunDirection(x, y, z);
    if (x == 0 && y == 0 && z == 0) std::memset(Light_Get()->direction[0], 0, 12);
    qmr::test::BeginWorldFrame(2);
    Chara_DrawShadow(c, strength);
    const auto draws = qmr::test::WorldFrameDraws();
    return draws.empty() ? std::vector<hal::gs::GlVertex3D>{} : draws.back().vertices;
  };
  // Overhead: R = (1, 0, 0), U = (0, 0, 1) about P = (2, 1.5, 3), on the
  // plane y = 1 - 0.5 + 0.03.
  const auto over = shadow(0, 1, 0, 0.8f);
  ASSERT_EQ(over.size(), 6u);
  const float expect[6][5] = {{0.8f, 0.53f, 1.8f, 0, 1}, {3.2f, 0.53f, 1.8f, 1, 1}, {0.8f, 0.53f, 4.2f, 0, 0},
                              {0.8f, 0.53f, 4.2f, 0, 0}, {3.2f, 0.53f, 1.8f, 1, 1}, {3.2f, 0.53f, 4.2f, 1, 0}};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(over[k].x, expect[k][0], 1e-5);
    EXPECT_NEAR(over[k].y, expect[k][1], 1e-5);
    EXPECT_NEAR(over[k].z, expect[k][2], 1e-5);
    EXPECT_EQ(over[k].u, expect[k][3]);
    EXPECT_EQ(over[k].v, expect[k][4]);
    EXPECT_NEAR(over[k].a, 51.0f / 128.0f, 1e-6);  // trunc(0.8 x 64)
    EXPECT_EQ(over[k].r + over[k].g + over[k].b, 0.0f);
  }
  // The character drawn dark into a 256-pixel target, then the target's
  // texture laid over the ground, depth writes off, offset toward the eye.
  const auto lines = qmr::test::WorldFrameLines();
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], "target 256");
  EXPECT_EQ(lines[1], "view 0 tag 0");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 9, lines.end()),
            (std::vector<std::string>{"end view", "end target", "view 0 tag 0", "translucent 1", "offset -2",
                                      "draw " + std::to_string(qmr::test::WorldFrameDraws().back().texture) + " 6",
                                      "offset 0", "translucent 0", "end view"}));
  EXPECT_NEAR(shadow(0, 1, 0, 2.0f)[0].a, 127.0f / 128.0f, 1e-6);
  // A zero sun casts from the fixed direction.
  const auto zero = shadow(0, 0, 0, 0.8f), fixed = shadow(0.28221625f, 0.94072086f, 0.18814416f, 0.8f);
  ASSERT_EQ(zero.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(zero[k].x, fixed[k].x, 1e-5);
    EXPECT_NEAR(zero[k].z, fixed[k].z, 1e-5);
  }
  // A low sun (1, 0.1, 0) casts as if from (0.995, 0.5, 0) normalised, L:
  // R = (0, 0, 1), U = (-Ly, Lx, 0); corner (-1, -1) slides along L from
  // P - 1.2 R - 1.2 U down to the plane.
  const auto low = shadow(1, 0.1f, 0, 0.8f);
  ASSERT_EQ(low.size(), 6u);
  const double lx = 0.995037 / std::hypot(0.995037, 0.5), ly = 0.5 / std::hypot(0.995037, 0.5);
  const double y0 = 1.5 - 1.2 * lx;
  EXPECT_NEAR(low[0].x, 2.0 + 1.2 * ly + lx * (0.53 - y0) / ly, 1e-4);
  EXPECT_NEAR(low[0].z, 3.0 - 1.2, 1e-5);
  // Switched off, or while the view is fresh, nothing is drawn.
  env_.Set("QMR_NO_SHADOW", "1");
  EXPECT_TRUE(shadow(0, 1, 0, 0.8f).empty());
}

TEST_F(CharaModelTest, DrawsAllocateNothingAfterTheFirstFrame) {
  Files(Body(3, 0, true), Body(2));
  const GuestAddr a = NewChara(0, 5), b = NewChara(1, 5);
  struct Case {
    const char* what;
    bool shadow;
    std::size_t draws;
  };
  const Case cases[] = {
      {"two models", false, 6},  // body (two textures) and head, twice
      {"the player and its shadow", true, 7},  // the model, its dark copy and the ground quad
  };
  std::int32_t frame = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    allocations = 0;
    for (const std::int32_t last = frame + 2; frame <= last; ++frame) {
      qmr::test::BeginWorldFrame(frame);
      counting = frame == last;
      Chara_DrawModel(a, 0);
      if (c.shadow) {
        Chara_DrawShadow(a, 0.8f);
      } else {
        Chara_DrawModel(b, 0);
      }
      counting = false;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(qmr::test::WorldFrameDraws().size(), c.draws);
  }
}

TEST(ViewKey, HandComputedValues) {
  EXPECT_EQ(ViewKey(0, 0), 0x7f4a7c15u);
  EXPECT_EQ(ViewKey(0x1000, 0), 0x08d59015u);
  EXPECT_EQ(ViewKey(0xffffffffu, 0x2403), 0xde821999u);  // wraps in 32 bits
}

TEST_F(CharaModelTest, WithoutACurrentViewTheFixedOneIsUsed) {
  float vp[16];
  View_GetViewProjection(vp);
  const float expect[16] = {-1.6f, 0, 0, 0, 0, 16.0f / 7.0f, 0, 0, 0, 0, 1.0100503f, 1, 0, 0, -0.40201005f, 0};
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(vp[k], expect[k]) << k;
}

}  // namespace
