/*
 * Tests the viewer tool in two layers: its list and motion-pack parsers, choosers, posing, matrix
 * and camera helpers are called directly, then the model and map viewer loops run headless under
 * SDL's dummy video driver. In the loop tests a frame-end hook, RecordFrame, copies each drawn
 * frame into a global vector that the fixture owns. The hook pushes an SDL quit event once the
 * requested count of frames is reached, which is how every Run call ends. Each loop test builds an
 * archive in memory, writes it to a temporary directory and opens it. It then sets a pad script
 * through QMR_INPUT before Pad_Init reads it.
 */
#include "tools/viewer.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/archive.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/model_draw.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/motion_builders.h"
#include "support/temp_dir.h"
#include "support/viewer_files.h"
#include "support/world_frame.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using ::testing::HasSubstr;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

// Byte-for-byte copies between vectors and strings, so that builders returning either form can
// feed archives and parsers.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Character list and selection --------------------------------------------------

std::vector<CharaListEntrySpec> Named(std::initializer_list<const char*> names) {
  std::vector<CharaListEntrySpec> out;
  // Ids count up from 100 in list order; each body file is the name plus ".mdl", and the head and
  // texture stay empty.
  std::uint32_t id = 100;
  for (const char* n : names) out.push_back({id++, n, std::string(n) + ".mdl", "", ""});
  return out;
}

TEST(ViewerCharaList, EntriesOfEachVersionAndTheirFiles) {
  std::vector<CharaListEntrySpec> specs = {{7, "ann", "ann_b.mdl", "ann_h.mdl", "ann.tex"}, {8, "bob", "bob.mdl", "", ""}};
  for (std::uint16_t version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    std::vector<ViewerCharaEntry> list;
    ASSERT_TRUE(Viewer_ParseCharaList(CharaListFile(specs, version), list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 7u);
    EXPECT_EQ(list[0].name, "ann");
    EXPECT_EQ(list[0].body, "ann_b.mdl");
    EXPECT_EQ(list[0].head, "ann_h.mdl");
    // Version 1 lists hold no texture string, so the parser leaves it empty there; from version 2
    // on, the stored string comes back.
    EXPECT_EQ(list[0].texture, version >= 2 ? "ann.tex" : "");
    EXPECT_EQ(list[1].name, "bob");
    EXPECT_EQ(list[1].head, "");
  }
}

TEST(ViewerCharaList, CountsAndCutFiles) {
  const Bytes two = CharaListFile(Named({"a", "b"}));
  const Bytes cut(two.begin(), two.end() - 6);  // the second entry's texture string runs past the end
  // The header claims two entries but holds only one whole entry; the appended bytes start a
  // second entry whose string length wraps the read offset in 32 bits, so parsing must stop after
  // the first entry.
  Bytes huge_string = CharaListFile(Named({"a"}), 2, 2);
  huge_string.insert(huge_string.end(), {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 'z', 'z'});
  struct Case {
    const char* what;
    Bytes file;
    std::size_t entries;
  } cases[] = {
      {"a count beyond the entries keeps those read", CharaListFile(Named({"a", "b"}), 2, 9), 2},
      {"a count of 0 reads nothing", CharaListFile(Named({"a"}), 2, 0), 0},
      {"a count below the entries stops there", CharaListFile(Named({"a", "b", "c"}), 2, 2), 2},
      {"a string past the end ends the list before its entry", cut, 1},
      {"a length that wraps in 32 bits ends the list", huge_string, 1},
      {"three bytes", Bytes{1, 0, 2}, 0},
      {"only the header", Bytes{1, 0, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    std::vector<ViewerCharaEntry> list;
    // The parser reports success exactly when it read at least one entry, and the list keeps
    // whatever entries were read before it stopped.
    EXPECT_EQ(Viewer_ParseCharaList(c.file, list), c.entries > 0) << c.what;
    EXPECT_EQ(list.size(), c.entries) << c.what;
  }
}

TEST(ViewerCharaList, ChoosesByNameElseByNumber) {
  std::vector<ViewerCharaEntry> list;
  ASSERT_TRUE(Viewer_ParseCharaList(
      CharaListFile(Named({"c0", "c1", "twin", "c3", "c4", "twin", "c6", "c7", "c8", "c9"})), list));
  // Names win over numbers, and a repeated name picks its last entry ("twin" gives 5, not 2);
  // partial names do not match ("c" gives 0). Numbers wrap by the list size of 10: "13" gives 3,
  // "-1" gives 9 and "-13" gives 7; text that is neither gives 0.
  const struct {
    const char* value;
    std::size_t entry;
  } cases[] = {{"3", 3}, {"13", 3}, {"x", 0}, {"", 0}, {"c7", 7}, {"twin", 5}, {"-1", 9}, {"-13", 7}, {"c", 0}};
  for (const auto& c : cases) EXPECT_EQ(Viewer_ChooseChara(list, c.value), c.entry) << c.value;
}

// ---- Motion packs ------------------------------------------------------------------

std::string Body(std::int16_t frames, std::int16_t tracks = 1) {
  // Each of the `tracks` bone slots is left without a track, so only the end frame and the slot
  // count vary.
  MotionSpec spec;
  spec.end_frame = frames;
  spec.bones.resize(static_cast<std::size_t>(tracks));
  return MotionBlob(spec);
}

TEST(ViewerMotionPack, KeepsMotionsAndCountsSkippedOnes) {
  std::vector<MotionPackEntry> motions;
  // The pack claims 3 entries, so the fourth entry (id 5) is never read even though it is well
  // formed; the all-ones id and the 15-byte body are skipped but still use up their places in the
  // count.
  const Bytes file = MotionPackFile({{0xffffffffu, Body(4)}, {3, Body(9, 2)}, {4, "0123456789abcde"}, {5, Body(6)}},
                                    3);
  ASSERT_TRUE(Viewer_ParseMotionPack(motions, file));
  ASSERT_EQ(motions.size(), 1u) << "the all-ones id and the short entry count toward 3";
  EXPECT_EQ(motions[0].id, 3u);
  // Tracks comes from the body's bone-slot count and frames from its end frame, as built by
  // Body(9, 2).
  EXPECT_EQ(motions[0].tracks, 2);
  EXPECT_EQ(motions[0].frames, 9);
  EXPECT_EQ(Text(motions[0].body), Body(9, 2));
}

TEST(ViewerMotionPack, RefusedFilesLeaveNoMotions) {
  Bytes past_end = MotionPackFile({{1, Body(4)}, {2, Body(5)}});
  // Dropping the last byte makes the second entry run past the end, while the first entry stays
  // whole.
  past_end.pop_back();
  struct Case {
    const char* what;
    Bytes file;
    std::size_t kept;
  } cases[] = {
      {"first word 4", MotionPackFile({{1, Body(4)}}, {}, 4), 0},
      {"eleven bytes", Bytes(11, 5), 0},
      {"an entry past the end stops the scan", past_end, 1},
      {"a size that wraps in 32 bits", MotionPackFile({{1, Body(4), 0xfffffffcu}}), 0},
      {"a count of 0", MotionPackFile({{1, Body(4)}}, 0), 0},
  };
  for (const Case& c : cases) {
    // The output starts with three stale entries, so each case also checks that the parser
    // replaces earlier contents even when it refuses the file.
    std::vector<MotionPackEntry> motions(3);
    EXPECT_EQ(Viewer_ParseMotionPack(motions, c.file), c.kept > 0) << c.what;
    EXPECT_EQ(motions.size(), c.kept) << c.what;
  }
}

// ---- Posing ------------------------------------------------------------------------

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

NativeModel Skeleton(std::initializer_list<std::int32_t> parents) {
  NativeModel m;
  float x = 1.0f;
  for (std::int32_t p : parents) {
    NativeBone b;
    // Both matrices start as identity; posing reads element 12 of `second` as the local x offset,
    // as pose[3][12] in the next test shows.
    std::memcpy(b.first, kIdentity, sizeof kIdentity);
    std::memcpy(b.second, kIdentity, sizeof kIdentity);
    b.second[12] = x;  // each bone one step further along x from its parent
    x = 1.0f;
    b.parent = p;
    m.bones.push_back(b);
  }
  return m;
}

MotionPackEntry Motion(const MotionSpec& spec) {
  std::vector<MotionPackEntry> out;
  // The blob is wrapped in a one-entry pack with id 1; if parsing fails, the test is marked failed
  // and a default entry is returned.
  EXPECT_TRUE(Viewer_ParseMotionPack(out, MotionPackFile({{1, MotionBlob(spec)}})));
  return out.empty() ? MotionPackEntry{} : out[0];
}

// A quarter turn about z, one key.
RotationTrack QuarterTurnZ() {
  // Two components of sqrt(0.5), about 0.7071 each, make the key a unit quaternion.
  const float h = std::sqrt(0.5f);
  return RotationTrack{{RotationKey{0, 0, h, h, 0, 1}}, {}};
}

TEST(ViewerPose, TracksRotateAndMoveBonesDownTheChain) {
  MotionSpec spec;
  spec.end_frame = 10;
  spec.root_pos = VectorTrack{0, {VectorKey{0.5f, 0.25f, 2.0f, 0}}, {}};
  spec.bones = {QuarterTurnZ(), std::nullopt, std::nullopt};
  const std::vector<MotionPackEntry> motions = {Motion(spec)};
  // Bone 3 names parent 7, which does not come before it in the list, so no parent matrix applies
  // to it.
  const NativeModel m = Skeleton({-1, 0, 1, 7});
  std::vector<ViewerMatrix> pose;
  // The motion is posed at time 3.0, and with one key per track the sampled values are the key
  // values themselves.
  Viewer_PoseBones(motions, m, 0, 3.0f, pose);
  ASSERT_EQ(pose.size(), 4u);
  // The root: the turn in rows 0 to 2, the translation track in row 3.
  EXPECT_NEAR(pose[0][0], 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(pose[0][1]), 1.0f, 1e-3f);
  // The root's translation comes from the root position track, not from the skeleton's local
  // offset of 1.
  EXPECT_FLOAT_EQ(pose[0][12], 0.5f);
  EXPECT_FLOAT_EQ(pose[0][13], 0.25f);
  EXPECT_FLOAT_EQ(pose[0][14], 2.0f);
  EXPECT_FLOAT_EQ(pose[0][15], 1.0f);
  // Bone 1: one step along x in the root's turned frame.
  EXPECT_NEAR(pose[1][12], 0.5f + pose[0][0], 1e-3f);
  EXPECT_NEAR(pose[1][13], 0.25f + pose[0][1], 1e-3f);
  // Bone 2 follows bone 1; bone 3's parent comes later in the list: its local matrix alone.
  EXPECT_NEAR(pose[2][12], pose[1][12] + pose[1][0], 1e-3f);
  EXPECT_NEAR(pose[2][13], pose[1][13] + pose[1][1], 1e-3f);
  EXPECT_FLOAT_EQ(pose[3][12], 1.0f);
  EXPECT_FLOAT_EQ(pose[3][13], 0.0f);
}

TEST(ViewerPose, TracksThatDoNotFitKeepTheLocalMatrix) {
  const NativeModel m = Skeleton({-1, 0});
  auto root_x = [&](const MotionSpec& spec) {
    std::vector<ViewerMatrix> pose;
    Viewer_PoseBones({Motion(spec)}, m, 0, 0.0f, pose);
    // Minus 99 marks an empty pose, which none of the cases expect, so an empty result fails
    // loudly instead of matching a real value.
    return pose.empty() ? -99.0f : pose[0][12];
  };
  auto root_y_row = [&](const MotionSpec& spec) {
    std::vector<ViewerMatrix> pose;
    Viewer_PoseBones({Motion(spec)}, m, 0, 0.0f, pose);
    // Element 5 is the y axis's own y component: 1 with no turn, about 0 after a quarter turn
    // about z.
    return pose.empty() ? -99.0f : pose[0][5];
  };
  MotionSpec moved;
  moved.root_pos = VectorTrack{0, {VectorKey{3.0f, 0, 0, 0}}, {}};
  moved.bones = {std::nullopt};
  EXPECT_FLOAT_EQ(root_x(moved), 3.0f);

  MotionSpec keys_past_end = moved;
  keys_past_end.root_pos->count = 2;  // one key stored, two claimed
  // When a track claims more keys than the body holds, the track is ignored and the skeleton's
  // local x of 1 remains.
  EXPECT_FLOAT_EQ(root_x(keys_past_end), 1.0f);
  MotionSpec no_keys = moved;
  no_keys.root_pos->count = 0;
  EXPECT_FLOAT_EQ(root_x(no_keys), 1.0f);
  MotionSpec no_slot = moved;
  no_slot.bones.clear();  // a bone-track count of 0: no translation either
  EXPECT_FLOAT_EQ(root_x(no_slot), 1.0f);

  MotionSpec turned;
  turned.bones = {QuarterTurnZ()};
  EXPECT_NEAR(root_y_row(turned), 0.0f, 1e-3f);
  turned.bones[0]->count = 3;
  EXPECT_FLOAT_EQ(root_y_row(turned), 1.0f) << "rotation keys past the body are not read";
}

TEST(ViewerPose, AMotionOutOfRangeGivesZeroMatrices) {
  const NativeModel m = Skeleton({-1, 0});
  MotionSpec spec;
  spec.bones = {QuarterTurnZ()};
  const std::vector<MotionPackEntry> motions = {Motion(spec)};
  for (std::int32_t index : {-1, 1}) {
    // The pose starts with five non-zero matrices; an out-of-range motion index must still resize
    // it to the bone count of 2 and zero every matrix.
    std::vector<ViewerMatrix> pose(5, ViewerMatrix{1});
    Viewer_PoseBones(motions, m, index, 0.0f, pose);
    ASSERT_EQ(pose.size(), 2u);
    for (const ViewerMatrix& mat : pose) EXPECT_EQ(mat, ViewerMatrix{}) << index;
  }
}

// ---- Matrices and the camera -------------------------------------------------------

void Transform(const float* m, const float p[4], float out[4]) {
  // Treats p as a row vector against a column-major 4 x 4 matrix, so elements 12 to 14 add the
  // translation when p's w is 1.
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
}

TEST(ViewerMatrices, TheModelCameraLooksAtTheTurntableFromItsHeightAndDistance) {
  float m[16];
  Viewer_ModelViewMatrix(0.5f, 1.2f, 4.0f, m);
  const float centre[4] = {0, 1.2f, 0, 1};
  float c[4];
  Transform(m, centre, c);
  // The turntable centre at height 1.2 lands in the middle of the view, at a distance of 4.
  EXPECT_NEAR(c[0], 0.0f, 1e-5f);
  EXPECT_NEAR(c[1], 0.0f, 1e-5f);
  EXPECT_NEAR(c[3], 4.0f, 1e-5f) << "w is the distance in front of the camera";
  // The turn: a point on +x goes away from the camera as the angle grows.
  const float side[4] = {1, 1.2f, 0, 1};
  Transform(m, side, c);
  // At an angle of 0.5 the +x point moves sin(0.5), about 0.479, further away, so w is about
  // 4.479.
  EXPECT_NEAR(c[3], 4.0f + std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(c[0] / c[3], 2.1781583f * std::cos(0.5f) / (4.0f + std::sin(0.5f)), 1e-5f);
}

TEST(ViewerMatrices, TheMapCameraLooksDownItsYawAndPitch) {
  ViewerCamera cam{10, 18, 40, 0.3f, -0.5f};
  float m[16];
  Viewer_MapViewMatrix(cam, m);
  // A point straight ahead along the camera's view lands in the centre.
  const float d = 20.0f;
  // The view direction is (-sin yaw cos pitch, sin pitch, -cos yaw cos pitch); at yaw 0 and pitch
  // 0 it is -z, and the pitch of -0.5 tilts it downward.
  const float ahead[4] = {cam.x - std::sin(cam.yaw) * std::cos(cam.pitch) * d, cam.y + std::sin(cam.pitch) * d,
                          cam.z - std::cos(cam.yaw) * std::cos(cam.pitch) * d, 1};
  float c[4];
  Transform(m, ahead, c);
  EXPECT_NEAR(c[0] / c[3], 0.0f, 1e-4f);
  EXPECT_NEAR(c[1] / c[3], 0.0f, 1e-4f);
  EXPECT_NEAR(c[3], d, 1e-3f);
}

TEST(ViewerCamera, FlyingByTheHeldButtons) {
  const struct {
    const char* what;
    std::uint16_t held;
    ViewerCamera after;
  } cases[] = {
      {"nothing", 0, {0, 0, 0, 0, 0}},
      {"up and down together go forward", kPadHostUp | kPadHostDown, {0, 0, -0.35f, 0, 0}},
      {"down goes back", kPadHostDown, {0, 0, 0.35f, 0, 0}},
      {"left and right together keep the yaw", kPadHostLeft | kPadHostRight, {0, 0, 0, 0, 0}},
      {"left turns", kPadHostLeft, {0, 0, 0, 0.04f, 0}},
      {"L2 and R1", kPadHostL2 | kPadHostR1, {0, 0.35f, 0, 0, -0.03f}},
      {"R2 and L1", kPadHostR2 | kPadHostL1, {0, -0.35f, 0, 0, 0.03f}},
  };
  for (const auto& c : cases) {
    // A default camera must start at all zeros, as the "nothing" case shows, so each case measures
    // one step from the origin.
    ViewerCamera cam;
    Viewer_FlyCamera(cam, c.held);
    EXPECT_NEAR(cam.x, c.after.x, 1e-6f) << c.what;
    EXPECT_NEAR(cam.y, c.after.y, 1e-6f) << c.what;
    EXPECT_NEAR(cam.z, c.after.z, 1e-6f) << c.what;
    EXPECT_NEAR(cam.yaw, c.after.yaw, 1e-6f) << c.what;
    EXPECT_NEAR(cam.pitch, c.after.pitch, 1e-6f) << c.what;
  }
  ViewerCamera turned{0, 0, 0, 1.0f, 0};
  Viewer_FlyCamera(turned, kPadHostUp | kPadHostLeft);
  // The yaw goes from 1 to 1.04 before the 0.35 forward step, so x is -sin(1.04) times 0.35, not
  // -sin(1) times 0.35.
  EXPECT_NEAR(turned.x, -std::sin(1.04f) * 0.35f, 1e-6f) << "the turn comes before the step";
}

// ---- Map list ----------------------------------------------------------------------

TEST(ViewerMapList, ScansForMapModelNames) {
  // A bare prefix with nothing after it is not a model name.
  const std::string eleven = "Common/map/";
  const std::string long81 = "Common/map/" + std::string(66, 'x') + ".mdl";
  ASSERT_EQ(long81.size(), 81u);
  const std::string long80 = long81.substr(1);  // "ommon/..." does not begin right
  // The 11-byte prefix, 65 letters and ".mdl" add up to 80 bytes, the longest name that is
  // accepted; long81, one byte longer, is rejected.
  const std::string max80 = "Common/map/" + std::string(65, 'y') + ".mdl";
  // The three leading zero bytes put the names off any 4-byte boundary. Names hidden inside a
  // longer string are not reported when that outer string is rejected. The second "a.mdl" is
  // reported once, and the lower-case "common" is rejected.
  std::string file = std::string(3, '\0') + LengthPrefixed("Common/map/a.mdl") + "junk" + LengthPrefixed(eleven) +
                     LengthPrefixed(long81) + LengthPrefixed(max80) +
                     LengthPrefixed("Common/map/etc/" + LengthPrefixed("Common/map/in.mdl") + ".mdl") +
                     LengthPrefixed("Common/map/b" + LengthPrefixed("Common/map/hid.mdl") + ".tex") +
                     LengthPrefixed("Common/map/a.mdl") + LengthPrefixed("common/map/c.mdl") +
                     LengthPrefixed("Common/map/z.mdl") + std::string(12, '\0') +
                     LengthPrefixed("Common/map/past_the_end.mdl");
  // Cutting the last byte makes the final name run past the end, so it is not reported.
  file.resize(file.size() - 1);
  const std::vector<std::string> names = Viewer_ScanMapList(ToBytes(file));
  EXPECT_THAT(names, ::testing::ElementsAre("Common/map/a.mdl", "Common/map/y" + max80.substr(12),
                                            "Common/map/z.mdl"));
  (void)long80;
}

TEST(ViewerMapList, SixteenBytesHoldNoName) {
  // The 16-character name plus its 4-byte length prefix make 20 bytes, so cutting the file to 16
  // bytes leaves no whole name.
  std::string file = LengthPrefixed("Common/map/a.mdl");  // 20 bytes
  EXPECT_EQ(Viewer_ScanMapList(ToBytes(file)).size(), 1u);
  file.resize(16);
  EXPECT_TRUE(Viewer_ScanMapList(ToBytes(file)).empty());
  EXPECT_TRUE(Viewer_ScanMapList({}).empty());
}

TEST(ViewerMapList, ChoosesBySubstringElseByNumber) {
  const std::vector<std::string> names = {"Common/map/town.mdl", "Common/map/lake.mdl", "Common/map/lakeside.mdl"};
  // Substrings are tried first, and the first map containing the text wins ("lake" gives 1).
  // Numbers wrap by the 3 names: "4" gives 1 and "-1" gives 2. Text that matches nothing and is
  // not a number gives 0.
  const struct {
    const char* value;
    std::size_t map;
  } cases[] = {{"lake", 1}, {"side", 2}, {"", 0}, {"2", 2}, {"4", 1}, {"-1", 2}, {"nothing", 0}};
  for (const auto& c : cases) EXPECT_EQ(Viewer_ChooseMap(names, c.value), c.map) << c.value;
}

// ---- The loops ---------------------------------------------------------------------

// One recorded frame of a viewer loop.
struct Frame {
  std::int32_t number = 0;
  std::vector<std::string> lines;
  std::vector<RecordedDraw> draws;
  // The view matrix stays all zeros when the frame holds no begin-view record.
  float view[16] = {};
};
// Set only while a loop test's fixture is live; RecordFrame records nothing while it is null.
std::vector<Frame>* g_frames = nullptr;
// The count of recorded frames at which RecordFrame asks the viewer loop to quit.
std::int32_t g_quit_after = 0;

void RecordFrame(const hal::gs::FrameRecording* previous, float) {
  // Calls that pass a previous recording are skipped, so each drawn frame is recorded once.
  if (previous != nullptr || g_frames == nullptr) return;
  Frame f;
  f.number = hal::gs::Renderer_FrameNumber();
  f.lines = WorldFrameLines();
  f.draws = WorldFrameDraws();
  for (const hal::gs::DrawRecord& r : hal::gs::Renderer_State().current.records) {
    // When a frame holds more than one begin-view record, the last one's payload is kept.
    if (r.kind == hal::gs::kDrawBeginView) std::memcpy(f.view, r.payload, sizeof f.view);
  }
  g_frames->push_back(std::move(f));
  // Equality makes the quit event go out once, on the frame that reaches the count, and the viewer
  // loop ends when it reads that event.
  if (static_cast<std::int32_t>(g_frames->size()) == g_quit_after) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

// A body model: one bone whose bind matrix stands at x = 9, one triangle
// strip of three vertices at the bone's origin.
Bytes BodyModel(float bind_x = 9.0f) {
  BoneSpec bone;
  // The bind matrix's translation is what an unposed draw uses, which is why bind-pose frames read
  // x = 9.
  bone.first[12] = bind_x;
  std::vector<VifVertex> v(3);
  VifStream s;
  s.Batch(v, BatchSlots{.normals = false, .colours = true, .texcoords = false});
  return ModelFileBuilder(0).Bone(bone).Mesh(MeshOf(s)).PadTo(64).Build();
}

// A motion whose root stands at x = base + frame / 4 on each whole frame.
std::string Walk(std::int16_t frames, float base) {
  MotionSpec spec;
  spec.end_frame = frames;
  VectorTrack t;
  // A motion of n frames holds n + 1 keys; Walk(3, 0) gives x = 0, 0.25, 0.5 and 0.75 at frames 0
  // to 3.
  for (std::int16_t k = 0; k <= frames; ++k) t.keys.push_back(VectorKey{base + k * 0.25f, 0, 0, k, 0, 0, 0, 1});
  spec.root_pos = t;
  spec.bones = {std::nullopt};
  return MotionBlob(spec);
}

class ViewerLoopTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    WriteModelVtables();
    // Clearing every QMR_ variable keeps the caller's settings out of the tests, and the dummy
    // driver lets SDL_Init succeed without a display.
    env_.UnsetAll("QMR_").Set("QMR_FAST", "1").Set("SDL_VIDEODRIVER", "dummy");
    // ModelDraw_ResetSwitches and Viewer_ResetSettings are registered with env_'s change hook, so
    // each test's Set calls reach the code under test.
    env_.OnChange(&ModelDraw_ResetSwitches).OnChange(&Viewer_ResetSettings);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    hal::gs::Renderer_StartHeadless();
    hal::gs::FrameEnd_SetDrawFrame(&RecordFrame);
    // The frame sink is attached only after the renderer and the hook are in place, and TearDown
    // detaches it first, so frames drawn during shutdown are not recorded.
    g_frames = &frames_;
  }
  void TearDown() override {
    g_frames = nullptr;
    hal::gs::FrameEnd_SetDrawFrame(nullptr);
    Pad_Shutdown();
    SDL_Quit();
    GuestMemoryTest::TearDown();
  }
  void Open(const ArchiveWriter& archive) {
    CaptureOutput quiet;
    // The archive is written as VOLUME.DAT in the test's temporary directory, and its output while
    // opening is captured and dropped.
    ASSERT_TRUE(Archive_Open(archive.Write(dir_ / "VOLUME.DAT").string()));
  }
  // Runs a viewer with the pad script `input` until `frames` frames were drawn.
  int Run(int (*viewer)(const char*), const char* value, const char* input, std::int32_t frames) {
    // The pad script has to be in the environment before Pad_Init reads it.
    env_.Set("QMR_INPUT", input);
    Pad_Init();
    // Restarting the frame number at 1 makes the script's frame ranges and the recorded numbers
    // count from 1.
    hal::gs::Renderer_State().frame_number = 1;
    g_quit_after = frames;
    CaptureOutput capture;
    const int status = viewer(value);
    out_ = capture.out();
    err_ = capture.err();
    return status;
  }
  // The model viewer's set: two characters and a pack of two motions.
  ArchiveWriter Characters() {
    ArchiveWriter a;
    // Ann has one body with a bind x of 9; bob has a body at 5 and a separate head at 6. The pack
    // holds motion id 7 (3 frames, starting at x 0) and id 8 (5 frames, starting at x 1).
    a.Add("Common/chara/list", Text(CharaListFile({{11, "ann", "Common/chara/ann.mdl", "", ""},
                                                   {12, "bob", "Common/chara/bob.mdl", "Common/chara/bob_h.mdl", ""}})))
        .Add("Common/chara/ann.mdl", Text(BodyModel()))
        .Add("Common/chara/bob.mdl", Text(BodyModel(5.0f)))
        .Add("Common/chara/bob_h.mdl", Text(BodyModel(6.0f)))
        .Add("Common/motion/ka08.mtp", Text(MotionPackFile({{7, Walk(3, 0.0f)}, {8, Walk(5, 1.0f)}})));
    return a;
  }
  // The first vertex's x in each frame's first draw.
  std::vector<float> FirstX() const {
    std::vector<float> out;
    // A frame with no draws reads -1, which no motion or bind pose in these tests produces.
    for (const Frame& f : frames_) out.push_back(f.draws.empty() ? -1.0f : f.draws[0].vertices[0].x);
    return out;
  }

  TempDir dir_;
  ScopedEnv env_;
  std::vector<Frame> frames_;
  std::string out_, err_;
};

TEST_F(ViewerLoopTest, MotionsPlayWrapAndPauseOnTheTurntable) {
  Open(Characters());
  // Frames 1..: up on 5 and 7 (the last motion wraps to 0), triangle on 9 and 11.
  ASSERT_EQ(Run(&Viewer_RunModelView, "ann", "5-5:up,7-7:up,9-9:triangle,11-11:triangle", 12), 0);
  EXPECT_THAT(out_, HasSubstr("[viewer] Common/motion/ka08.mtp: 2 motions\n"));
  EXPECT_THAT(out_, HasSubstr("[viewer] 11 ann: 1 bones, 1 strips, 3 vertices\n"));
  EXPECT_THAT(out_, HasSubstr("[viewer] motion 1 (id 8, 5 frames)\n[viewer] motion 0 (id 7, 3 frames)\n"));
  EXPECT_EQ(err_, "");
  // Motion 0 (3 frames): 1, 2, 3, then past the end 0; up: motion 1 at time 1
  // (x 1.25), 2; up on the last: motion 0 at time 1, 2; triangle: the bind
  // pose (x 9) while the time goes on to 3 and wraps to 0; resumes at 1 and 2.
  EXPECT_THAT(FirstX(), ::testing::ElementsAre(0.25f, 0.5f, 0.75f, 0.0f, 1.25f, 1.5f, 0.25f, 0.5f, 9.0f, 9.0f,
                                               0.25f, 0.5f));
  ASSERT_FALSE(frames_.empty());
  EXPECT_THAT(frames_[0].lines, ::testing::Contains("clear 202840"));
  EXPECT_THAT(frames_[0].lines, ::testing::Contains("view 0 tag 0"));
  float expected[16];
  // Without QMR_VIEW_AT the camera sits at height 0.9 and distance 3, and the turn angle is the
  // frame number times 0.012: 0.012 on frame 1.
  Viewer_ModelViewMatrix(1 * 0.012f, 0.9f, 3.0f, expected);
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(frames_[0].view[k], expected[k]) << k;
}

TEST_F(ViewerLoopTest, CharactersChangeWithLeftAndRightAndHeadsFollow) {
  Open(Characters());
  // "0" picks ann by number. Right on frame 2 gives bob, right on frame 4 wraps back to ann, and
  // left on frame 6 wraps below 0 to bob again.
  ASSERT_EQ(Run(&Viewer_RunModelView, "0", "2-2:right,4-4:right,6-6:left", 6), 0);
  EXPECT_THAT(out_, HasSubstr("[viewer] 11 ann: 1 bones, 1 strips, 3 vertices\n"
                              "[viewer] 12 bob: 1 bones, 1 strips, 3 vertices, separate head\n"
                              "[viewer] 11 ann: 1 bones, 1 strips, 3 vertices\n"
                              "[viewer] 12 bob: 1 bones, 1 strips, 3 vertices, separate head\n"));
  ASSERT_EQ(frames_.size(), 6u);
  EXPECT_EQ(frames_[0].draws.size(), 1u);
  ASSERT_EQ(frames_[1].draws.size(), 2u) << "body and head";
}

TEST_F(ViewerLoopTest, ViewAtFixesTheAngleOnlyWithThreeNumbers) {
  Open(Characters());
  env_.Set("QMR_VIEW_AT", "1.2,4,0.5");
  ASSERT_EQ(Run(&Viewer_RunModelView, "ann", "", 2), 0);
  float expected[16];
  Viewer_ModelViewMatrix(0.5f, 1.2f, 4.0f, expected);
  for (const Frame& f : frames_) {
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(f.view[k], expected[k]) << f.number << " " << k;
  }
  frames_.clear();
  // With only two numbers, the height and distance still apply but the angle turns with the frame
  // number as usual.
  env_.Set("QMR_VIEW_AT", "1.2,4");
  ASSERT_EQ(Run(&Viewer_RunModelView, "ann", "", 2), 0);
  ASSERT_EQ(frames_.size(), 2u);
  for (const Frame& f : frames_) {
    Viewer_ModelViewMatrix(static_cast<float>(f.number) * 0.012f, 1.2f, 4.0f, expected);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(f.view[k], expected[k]) << f.number << " " << k;
  }
}

TEST_F(ViewerLoopTest, MissingListsAndPacks) {
  ArchiveWriter empty;
  empty.Add("Common/other", "x");
  Open(empty);
  // A missing character list makes the viewer return 1 before drawing any frame.
  EXPECT_EQ(Run(&Viewer_RunModelView, "0", "", 1), 1);
  EXPECT_THAT(err_, HasSubstr("[viewer] Common/chara/list could not be read\n"));
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(Run(&Viewer_RunMapView, "0", "", 1), 1);
  EXPECT_THAT(err_, HasSubstr("[viewer] Common/map/list could not be read\n"));

  ArchiveWriter a;
  // Sixteen bytes hold no map name, and an empty list is reported like a missing one.
  a.Add("Common/map/list", std::string(16, 'x'));
  a.Add("Common/chara/list", Text(CharaListFile({{3, "cat", "Common/chara/none.mdl", "", ""}})));
  a.Add("Common/motion/ka08.mtp", Text(MotionPackFile({{7, Walk(3, 0.0f)}}, {}, 4)));
  Open(a);
  EXPECT_EQ(Run(&Viewer_RunMapView, "0", "", 1), 1);
  EXPECT_THAT(err_, HasSubstr("[viewer] Common/map/list could not be read\n"));
  // A missing body and a refused pack are reported, yet the model viewer keeps running and returns
  // 0.
  EXPECT_EQ(Run(&Viewer_RunModelView, "cat", "", 2), 0);
  EXPECT_THAT(err_, HasSubstr("[viewer] motion pack Common/motion/ka08.mtp could not be loaded\n"));
  EXPECT_THAT(err_, HasSubstr("[viewer] cat: body Common/chara/none.mdl could not be loaded\n"));
  EXPECT_THAT(out_, HasSubstr("[viewer] 3 cat: 0 bones, 0 strips, 0 vertices\n"));
  ASSERT_EQ(frames_.size(), 2u) << "the viewer runs on with nothing to show";
  EXPECT_TRUE(frames_[1].draws.empty());
}

TEST_F(ViewerLoopTest, OtherPacksComeFromQmrMotion) {
  ArchiveWriter a = Characters();
  a.Add("Common/motion/ba01.mtp", Text(MotionPackFile({{9, Walk(4, 2.0f)}})));
  Open(a);
  env_.Set("QMR_MOTION", "ba01");
  ASSERT_EQ(Run(&Viewer_RunModelView, "ann", "", 1), 0);
  EXPECT_THAT(out_, HasSubstr("[viewer] Common/motion/ba01.mtp: 1 motions\n"));
  // On frame 1 the motion's time is 1, so the root stands at 2.0 + 0.25.
  EXPECT_THAT(FirstX(), ::testing::ElementsAre(2.25f));
}

// A map model with one cell of one triangle, its box at `origin` and 4 x 4
// cells of 10.
Bytes MapModel(float origin_x) {
  MapCellSpec cell;
  cell.index = 0;
  std::vector<VifVertex> v(3);
  // The triangle's x values are the origin, origin + 1 and origin + 2.
  for (int i = 0; i < 3; ++i) v[i].x = origin_x + static_cast<float>(i);
  VifStream s;
  s.Batch(v);
  cell.first.push_back(MeshOf(s));
  return ModelFileBuilder(3).MapBox({origin_x, 0, 100}, {10, 10, 10}, {4, 1, 4}).Cell(cell).Build();
}

TEST_F(ViewerLoopTest, CircleOnTheLastMapWrapsAndRecentresTheCamera) {
  ArchiveWriter a;
  a.Add("Common/map/list", "hdr" + LengthPrefixed("Common/map/one.mdl") + LengthPrefixed("Common/map/two.mdl") +
                               LengthPrefixed("Common/map/gone.mdl") + std::string(16, '\0'));
  a.Add("Common/map/one.mdl", Text(MapModel(0)));
  a.Add("Common/map/two.mdl", Text(MapModel(200)));
  Open(a);
  // "two" picks map 1 by substring. Circle on frame 4 goes to the missing map 2, circle on frame 6
  // wraps to map 0, and square on frame 8 steps back below 0 to map 2.
  ASSERT_EQ(Run(&Viewer_RunMapView, "two", "2-2:up,4-4:circle,6-6:circle,8-8:square", 8), 0);
  EXPECT_THAT(out_, HasSubstr("[viewer] map 1 Common/map/two.mdl: 1 strips, 3 vertices\n"
                              "[viewer] map 2 Common/map/gone.mdl: 0 strips, 0 vertices (failed)\n"
                              "[viewer] map 0 Common/map/one.mdl: 1 strips, 3 vertices\n"
                              "[viewer] map 2 Common/map/gone.mdl: 0 strips, 0 vertices (failed)\n"));
  ASSERT_EQ(frames_.size(), 8u);
  auto view_of = [](ViewerCamera c) {
    std::vector<float> m(16);
    Viewer_MapViewMatrix(c, m.data());
    return m;
  };
  auto seen = [&](int i) { return std::vector<float>(frames_[i].view, frames_[i].view + 16); };
  // Camera x is the box centre x, and z is 34 past the box centre z. Map two's box starts at x
  // 200, z 100 with 4 cells of 10, so the centres are 220 and 120, giving 154; an empty box gives
  // 0 and 34.
  EXPECT_EQ(seen(0), view_of({220, 18, 154, 0, -0.5f}));
  EXPECT_EQ(seen(1), view_of({220, 18, 154 - 0.35f, 0, -0.5f})) << "up flies forward";
  EXPECT_EQ(seen(3), view_of({0, 18, 34, 0, -0.5f})) << "a failed map: over the empty box";
  EXPECT_EQ(seen(5), view_of({20, 18, 154, 0, -0.5f})) << "the wrap puts the camera over the first map";
  EXPECT_EQ(seen(7), view_of({0, 18, 34, 0, -0.5f}));
  EXPECT_THAT(frames_[0].lines, ::testing::Contains("clear 90b8d8"));
  EXPECT_EQ(frames_[0].draws.size(), 1u);
  EXPECT_TRUE(frames_[3].draws.empty());
  EXPECT_EQ(frames_[5].draws.size(), 1u);
}

TEST_F(ViewerLoopTest, EscapeEndsTheLoopToo) {
  Open(Characters());
  env_.Set("QMR_INPUT", "");
  // Run is not used here, so the pad is set up by hand with an empty script before the viewer
  // starts.
  Pad_Init();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  // The Escape key is queued before the loop starts, so the viewer must quit before drawing its
  // first frame.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  int status = -1;
  {
    CaptureOutput quiet;
    status = Viewer_RunModelView("ann");
  }
  EXPECT_EQ(status, 0);
  // No frame reached the frame-end hook, so the viewer returned on the key alone.
  EXPECT_TRUE(frames_.empty());
}

// ---- Drawing -----------------------------------------------------------------------

TEST_F(ViewerLoopTest, PosedDrawsPlaceVerticesByThePoseAndLeaveTheCache) {
  NativeModel m;
  ASSERT_TRUE(Model_Load(m, BodyModel()));
  m.strips[0].vertices[1].bone_a = 5;  // both bones out of range: the origin
  m.strips[0].vertices[1].bone_b = -1;
  m.strips[0].vertices[1].position[0] = 3.0f;
  // A single pose matrix: identity with a translation of 2 along x.
  std::vector<ViewerMatrix> pose(1, ViewerMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1});
  BeginWorldFrame();
  Viewer_DrawModel(m, &pose, nullptr);
  std::vector<RecordedDraw> draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].vertices.size(), 3u);
  // Vertex 0 sits at the bone origin, so the pose's translation of 2 is all that moves it.
  EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 2.0f);
  EXPECT_FLOAT_EQ(draws[0].vertices[1].x, 0.0f);
  EXPECT_FALSE(m.cache_valid) << "a posed draw builds into the shared list";
  BeginWorldFrame();
  // Without a pose the model draws in its bind pose, through the cached list that the posed draw
  // left invalid.
  Viewer_DrawModel(m, nullptr, nullptr);
  draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0].vertices[0].x, 9.0f) << "the bind pose";
  EXPECT_TRUE(m.cache_valid);
  Model_Clear(m);
}

}  // namespace
