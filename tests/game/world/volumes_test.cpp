#include "game/world/volumes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <cstring>
#include <vector>

#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/volume_image.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using namespace vol;

// A vtable whose slots hold addresses nothing is registered under.
constexpr GuestAddr kSyntheticVtable = 0x3f0000;

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
float F(GuestAddr a) { return Guest_ReadF32(a); }
std::array<float, 4> Row(GuestAddr a) { return {F(a), F(a + 4), F(a + 8), F(a + 12)}; }

class VolumesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    list_ = VolumeImage_StartList();
  }
  // An object for an item volume: identity matrix at (x, y, z), flags 0.
  GuestAddr Object(float x, float y, float z) {
    const GuestAddr o = Alloc(0x70);
    std::memcpy(Guest_Ptr(o), Guest_Ptr(kGuestIdentityMatrix), 64);
    WriteGuestFloats(o + 0x30, {x, y, z, 1});
    return o;
  }
  // Places a volume: matrix = identity moved to (x, y, z), corners through it.
  static void Put(GuestAddr v, float x, float y, float z) {
    std::memcpy(Guest_Ptr(v + kMatrix), Guest_Ptr(kGuestIdentityMatrix), 64);
    WriteGuestFloats(v + kCentre, {x, y, z, 1});
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 4; ++k)
        Guest_WriteF32(v + kWorldCorners + 16 * i + 4 * k,
                       F(v + kLocalCorners + 16 * i + 4 * k) + (k == 0 ? x : k == 1 ? y : k == 2 ? z : 0));
  }
  std::vector<GuestAddr> Listed() const {
    std::vector<GuestAddr> out;
    for (GuestAddr n = GList_First(list_); n != GList_End(list_); n = GList_NodeNext(n))
      out.push_back(GList_NodeValue(n));
    return out;
  }
  GuestAddr list_ = 0;
};

TEST_F(VolumesTest, AddingRemovingAndDestroyingTheList) {
  const GuestHeapReport before = WalkGuestHeap();
  const Fighter f = MakeFighter(3);
  const GuestAddr body = Volumes_AddBody(list_, f.body_owner);
  const GuestAddr sword = Volumes_AddSword(list_, f.sword_owner);
  const GuestAddr object = Object(0, 0, 0);
  const GuestAddr item = Volumes_AddItem(list_, object, 0.5f, 1.0f, 2.0f);
  EXPECT_EQ(Listed(), (std::vector<GuestAddr>{body, sword, item}));
  struct Expect {
    GuestAddr v;
    std::int32_t kind, shape, enabled;
    GuestAddr vtable, owner;
  };
  for (const Expect& e : {Expect{body, 1, 3, 1, kBodyVolumeVtable, f.body_owner},
                          Expect{sword, 4, 7, 0, kSwordVolumeVtable, f.sword_owner},
                          Expect{item, 8, 1, 0, kItemVolumeVtable, object}}) {
    EXPECT_EQ(Guest_ReadI32(e.v + kKind), e.kind);
    EXPECT_EQ(Guest_ReadI32(e.v + kShape), e.shape);
    EXPECT_EQ(Guest_ReadI32(e.v + kEnabled), e.enabled);
    EXPECT_EQ(Guest_ReadU32(e.v + kVtable), e.vtable);
    EXPECT_EQ(Guest_ReadU32(e.v + kOwner), e.owner);
    EXPECT_EQ(Row(e.v + kWeights), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(0, std::memcmp(Guest_Ptr(e.v + kMatrix), Guest_Ptr(kGuestIdentityMatrix), 64));
  }
  EXPECT_EQ(Row(body + kInvExtent), (std::array<float, 4>{0, 0, 0, 1}));
  // The item is sized: corners of the full extents, inverse extents, radius.
  EXPECT_EQ(Guest_ReadI32(item + kItemFlags), 1);
  EXPECT_EQ(Row(item + kLocalCorners + 16 * 7), (std::array<float, 4>{0.5f, 1.0f, 2.0f, 1.0f}));
  EXPECT_EQ(Row(item + kInvExtent), (std::array<float, 4>{1.0f, 0.5f, 0.25f, 1.0f}));
  EXPECT_FLOAT_EQ(F(item + kRadius), std::sqrt(1.0f + 4.0f + 16.0f));

  Volumes_Remove(list_, sword);
  EXPECT_EQ(Listed(), (std::vector<GuestAddr>{body, item}));
  Volumes_Remove(list_, sword);  // absent: nothing
  EXPECT_EQ(Listed(), (std::vector<GuestAddr>{body, item}));
  // An entry of 0 is skipped by every walk of the list.
  GList_Insert(list_, GList_End(list_), 0);
  Volumes_Update(list_);
  Volumes_Collide(list_);
  Volumes_Destroy(list_, 0);
  EXPECT_TRUE(Listed().empty());
  Guest_Free(Guest_Ptr(object));
  for (const GuestAddr a : {f.status, f.body_owner, f.sword_owner, f.ready}) Guest_Free(Guest_Ptr(a));
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(VolumesTest, AVolumeTheHeapCannotSupplyIsNotListed) {
  const Fighter f = MakeFighter(1);
  const std::vector<GuestAddr> held = ExhaustGuestHeap(16);
  EXPECT_EQ(Volumes_AddBody(list_, f.body_owner), 0u);
  EXPECT_EQ(Volumes_AddSword(list_, f.sword_owner), 0u);
  EXPECT_EQ(Volumes_AddItem(list_, f.status, 1, 1, 1), 0u);
  ReleaseGuestHeap(held);
  EXPECT_EQ(Guest_ReadI32(list_), 0);
  EXPECT_TRUE(Listed().empty());
}

TEST_F(VolumesTest, BodySizedFromTheSkeletonOrAsOneWithout) {
  struct Case {
    std::int32_t bones;
    bool drawn;
    float half_y, centre_y, half_z, centre_z;
  };
  // Bone k stands at height 0.1 k: top 2.2 + 0.1, bottom 0.3 - 0.05.
  for (const Case& c : {Case{23, false, 1.025f, 1.275f, 0.2f, 0}, Case{23, true, 1.025f, 1.275f, 0.4f, 0.2f},
                        Case{22, false, 0, 0, 0.2f, 0}, Case{0, true, 0, 0, 0.4f, 0.2f}}) {
    SCOPED_TRACE(c.bones);
    Fighter f = MakeFighter(2);
    if (c.bones > 0) MakeSkeleton(f, c.bones);
    PlaceFighter(f, 5, 0, 0);
    if (c.drawn) Guest_WriteI32(f.flags, 0x100);
    const GuestAddr body = Volumes_AddBody(list_, f.body_owner);
    Volumes_Update(list_);
    EXPECT_NEAR(F(body + kCentre), 5, 1e-6);
    EXPECT_NEAR(F(body + kCentre + 4), c.centre_y, 1e-5);
    EXPECT_NEAR(F(body + kCentre + 8), c.centre_z, 1e-6);
    const float fy = 2 * c.half_y, fz = 2 * c.half_z;
    EXPECT_NEAR(F(body + kRadius), std::sqrt(0.16f + fy * fy + fz * fz), 1e-5);
    // The last world corner is the (+, +, +) one.
    EXPECT_NEAR(F(body + kWorldCorners + 16 * 7 + 4), c.centre_y + c.half_y, 1e-5);
    EXPECT_NEAR(F(body + kWorldCorners + 16 * 7 + 8), c.centre_z + c.half_z, 1e-5);
    Volumes_Remove(list_, body);
  }
}

TEST_F(VolumesTest, UpdateRefreshesOnlyPresentVolumes) {
  Fighter f = MakeFighter(2);
  MakeSkeleton(f, 30);
  const GuestAddr body = Volumes_AddBody(list_, f.body_owner);
  const GuestAddr sword = Volumes_AddSword(list_, f.sword_owner);
  Guest_WriteI32(f.ready, 0);
  Volumes_Update(list_);
  EXPECT_EQ(F(body + kRadius), 0.0f);  // not refreshed: the owner is not ready
  Guest_WriteI32(f.ready, 1);
  Volumes_Update(list_);
  EXPECT_GT(F(body + kRadius), 0.0f);
  EXPECT_EQ(F(sword + kRadius), 0.0f);  // not armed: not present
}

TEST_F(VolumesTest, ArmingSwordVolumes) {
  Fighter f = MakeFighter(4);
  MakeSkeleton(f, 30);
  // Four shape records: centre weights, then half extents; record k has x = k + 1.
  const GuestAddr model = Alloc(0x60);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const GuestAddr shape = Alloc(32);
    WriteGuestFloats(shape, {0, 0.5f, 0, 1, static_cast<float>(k + 1), 0.05f, 0.05f});
    Guest_WriteU32(model + 0x44 + 4 * k, shape);
  }
  Guest_WriteU32(f.swords, model);
  const GuestAddr w = Volumes_AddSword(list_, f.sword_owner);

  // Without a current sword only kind, bone and +0x18c change.
  Guest_WriteI32(w + kSwordZero, 9);
  SwordVol_Arm(w, kAttackBlade, 28);
  EXPECT_EQ(Guest_ReadI32(w + kShapeKind), 16);
  EXPECT_EQ(Guest_ReadI32(w + kBone), 28);
  EXPECT_EQ(Guest_ReadI32(w + kSwordZero), 0);
  EXPECT_EQ(Guest_ReadI32(w + kEnabled), 0);
  EXPECT_EQ(F(w + kRadius), 0.0f);

  const GuestAddr record = GiveSword(f, 0, 0, 1);
  struct Case {
    std::int32_t bone, special;
    float half_x;  // record k = (bone != 28) + 2 (special == 0)
  };
  for (const Case& c : {Case{28, 1, 1}, Case{29, 1, 2}, Case{28, 0, 3}, Case{29, 0, 4}}) {
    Guest_WriteI32(record + 0x60, c.special);
    SwordVol_Arm(w, kAttackBlade, c.bone);
    EXPECT_EQ(Guest_ReadI32(w + kEnabled), 1);
    EXPECT_FLOAT_EQ(1.0f / F(w + kInvExtent), 2 * c.half_x) << c.bone << " " << c.special;
  }
  // The refresh puts the centre at the weights over the bone's rows.
  Volumes_Update(list_);
  EXPECT_NEAR(F(w + kCentre + 4), 0.5f + 0.1f * 29, 1e-5);
  EXPECT_EQ(F(w + kCentre), 0.0f);

  // Without the model record: the default vector for weights and size.
  Guest_WriteU32(f.swords, 0);
  SwordVol_Arm(w, kAttackBlade, 28);
  EXPECT_EQ(Row(w + kWeights), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(F(w + kRadius), 0.0f);

  // Other kinds: the image's table, and a kind outside the image the default.
  VolumeImage_WriteShapeSize(3, 0.25f, 0.5f, 1.0f);
  SwordVol_Arm(w, 3, 5);
  EXPECT_EQ(Row(w + kInvExtent), (std::array<float, 4>{2, 1, 0.5f, 1}));
  EXPECT_EQ(Guest_ReadI32(w + kBone), 5);
  for (const std::int32_t kind : {-0x100000, 0x40000, 0x7fffffff}) {
    Guest_WriteI32(w + kEnabled, 0);
    SwordVol_Arm(w, kind, 5);
    EXPECT_EQ(Guest_ReadI32(w + kEnabled), 1);
    EXPECT_EQ(F(w + kRadius), 0.0f) << kind;
  }

  // A bone outside the skeleton arms nothing (nor does a missing skeleton).
  for (const std::int32_t bone : {30, -1, 1000}) {
    SwordVol_Arm(w, 3, bone);
    EXPECT_EQ(Guest_ReadI32(w + kEnabled), 0) << bone;
    EXPECT_EQ(Guest_ReadI32(w + kBone), 5);
  }
  Guest_WriteU32(f.status + 0xb8, 0);
  SwordVol_Arm(w, 3, 5);
  EXPECT_EQ(Guest_ReadI32(w + kEnabled), 0);
}

TEST_F(VolumesTest, ClassMethods) {
  const Fighter f = MakeFighter(1);
  const GuestAddr body = Volumes_AddBody(list_, f.body_owner);
  const GuestAddr sword = Volumes_AddSword(list_, f.sword_owner);
  const GuestAddr object = Object(0, 0, 0);
  const GuestAddr item = Volumes_AddItem(list_, object, 1, 1, 1);
  // Clear: the result bits and the per-frame counters only.
  for (const GuestAddr v : {body, sword, item})
    for (std::uint32_t at = kResult; at < kEnabled; at += 4) Guest_WriteU32(v + at, 7);
  for (std::uint32_t at = 0x184; at < 0x1d0; at += 4) Guest_WriteU32(body + at, 7);
  for (std::uint32_t at = 0x184; at < 0x1a0; at += 4) Guest_WriteU32(sword + at, 7);
  Volumes_ClearAll(list_);
  for (const GuestAddr v : {body, sword, item}) EXPECT_EQ(Guest_ReadU32(v + kResult), 0u);
  for (std::uint32_t at = 0x184; at < 0x1d0; at += 4) {
    const bool cleared = at <= 0x190 || at == 0x1c0;
    EXPECT_EQ(Guest_ReadU32(body + at), cleared ? 0u : 7u) << std::hex << at;
  }
  for (std::uint32_t at = 0x184; at < 0x1a0; at += 4)
    EXPECT_EQ(Guest_ReadU32(sword + at), at >= 0x190 ? 0u : 7u) << std::hex << at;

  EXPECT_EQ(Body_Active(body), 1);
  Guest_WriteI32(f.active, 0);
  EXPECT_EQ(Body_Active(body), 0);
  EXPECT_EQ(Body_Present(body, 0), 0);
  Guest_WriteI32(f.active, 1);
  for (const auto& [enabled, active] : {std::pair{0, 0}, {1, 1}, {2, 0}}) {
    Guest_WriteI32(sword + kEnabled, enabled);
    EXPECT_EQ(Sword_Active(sword), active) << enabled;
    EXPECT_EQ(Sword_Present(sword, 0), enabled != 0);
  }
  // Items: flags 1 never, flags 0x20 only while thrown, else always.
  for (const auto& [flags, thrown, active] : {std::tuple{0, 0, 1}, {1, 4, 0}, {0x20, 0, 0}, {0x20, 4, 1}}) {
    Guest_WriteI16(object + 0x6a, static_cast<std::int16_t>(flags));
    Guest_WriteI32(item + kItemFlags, 1 | thrown);
    EXPECT_EQ(Item_Active(item), active) << flags << " " << thrown;
  }
  EXPECT_EQ(Item_Present(item, 0), 1);
}

// ---- Pair tests ------------------------------------------------------------------

struct BoxCase {
  const char* name;
  std::array<float, 3> half_a, half_b, at_b;
  bool corner_inside, edge_crosses;
};

TEST_F(VolumesTest, BoxTests) {
  const BoxCase cases[] = {
      {"corner inside", {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {1.2f, 1.2f, 1.2f}, true, false},
      {"centre inside", {1, 1, 1}, {3, 3, 3}, {0.5f, 0, 0}, true, false},
      // Two thin boxes crossing like a plus sign, no corner and no centre of
      // either inside the other: only the edge test finds them.
      {"plus sign", {1, 0.1f, 0.05f}, {0.05f, 0.05f, 1}, {0.9f, 0, 0.9f}, false, true},
      {"apart", {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {3, 0, 0}, false, false},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GuestAddr a = Volumes_AddBody(list_, 0), b = Volumes_AddSword(list_, 0);
    Volume_SetSize(a, c.half_a[0], c.half_a[1], c.half_a[2]);
    Volume_SetSize(b, c.half_b[0], c.half_b[1], c.half_b[2]);
    Put(a, 0, 0, 0);
    Put(b, c.at_b[0], c.at_b[1], c.at_b[2]);
    EXPECT_EQ(Volume_CornerInside(a, b) || Volume_CornerInside(b, a), c.corner_inside);
    EXPECT_EQ(Volume_EdgeCrosses(a, b), c.edge_crosses);
    EXPECT_EQ(Volume_Touch(a, b), c.corner_inside || c.edge_crosses);
    // A body pair never runs the edge test (neither shape code has bit 2).
    Guest_WriteI32(b + kShape, 3);
    EXPECT_EQ(Volume_Touch(a, b), c.corner_inside);
    Volumes_Remove(list_, a);
    Volumes_Remove(list_, b);
  }
}

TEST_F(VolumesTest, EdgeFaceChoice) {
  const std::int32_t edges[12][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                     {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  float normals[5][4];
  std::memcpy(normals, Guest_Ptr(kUnitCubeNormals), sizeof normals);
  struct Case {
    const char* name;
    std::array<float, 4> p, q;
    bool crosses;
  };
  const Case cases[] = {
      {"through both z faces", {0, 0, -2, 1}, {0, 0, 2, 1}, true},
      {"into the z+ face", {0.1f, 0.2f, 0, 1}, {0.1f, 0.2f, 2, 1}, false},  // one z plane, nothing else
      {"in through y-, out through z+", {0, -1, 0, 1}, {0, 0.2f, 1, 1}, true},
      {"through both y faces", {0.2f, -2, 0.1f, 1}, {0.2f, 2, 0.1f, 1}, true},
      {"only the x+ plane", {0, 0, 0, 1}, {2, 0, 0, 1}, false},
      {"through both x faces", {-2, 0.1f, 0.1f, 1}, {2, 0.1f, 0.1f, 1}, true},
      {"both x faces, passing beside", {-2, 0.9f, 0.1f, 1}, {2, 0.9f, 0.1f, 1}, false},
  };
  for (const Case& c : cases) {
    float corners[8][4] = {};
    std::memcpy(corners[0], c.p.data(), 16);
    std::memcpy(corners[1], c.q.data(), 16);
    EXPECT_EQ(Box_EdgeCrosses(corners, edges, normals), c.crosses) << c.name;
  }
}

TEST_F(VolumesTest, SphereCodedItemAgainstABox) {
  const Fighter f = MakeFighter(1);
  const GuestAddr body = Volumes_AddBody(list_, f.body_owner);
  Volume_SetSize(body, 0.5f, 0.5f, 0.5f);
  Put(body, 0, 0, 0);
  const GuestAddr item = Volumes_AddItem(list_, Object(0, 0, 0), 1, 1, 1);  // radius 2 sqrt 3
  // A body corner is at distance sqrt(3)/2 from the origin: below half the
  // item's radius (sqrt 3) when the item's centre is there, not when it moves.
  Put(item, 0, 0, 0);
  EXPECT_TRUE(Volume_Touch(body, item));
  Put(item, 2.3f, 0, 0);
  EXPECT_FALSE(Volume_Touch(body, item));  // within the radii, no corner near enough
  Put(item, 2.2f, 0.5f, 0.5f);
  EXPECT_TRUE(Volume_Touch(item, body));
}

TEST_F(VolumesTest, PairingByKindActivityAndRadii) {
  const Fighter f = MakeFighter(1), g = MakeFighter(2);
  const GuestAddr o1 = Object(0, 0, 0), o2 = Object(0, 0, 0);
  const GuestAddr s1 = Volumes_AddSword(list_, f.sword_owner), s2 = Volumes_AddSword(list_, g.sword_owner);
  const GuestAddr i1 = Volumes_AddItem(list_, o1, 0.75f, 0, 0), i2 = Volumes_AddItem(list_, o2, 0.75f, 0, 0);
  for (const GuestAddr s : {s1, s2}) {
    Guest_WriteI32(s + kEnabled, 1);
    Guest_WriteI32(s + kShape, 1);  // spheres: any pair within the radii touches
    Guest_WriteF32(s + kRadius, 1.5f);
  }
  for (const GuestAddr v : {s1, s2, i1, i2}) Put(v, 0, 0, 0);
  Volumes_Collide(list_);
  // Swords with swords and items with items never meet; each item meets both swords.
  EXPECT_EQ(Guest_ReadU32(s1 + kResult), 0u);
  EXPECT_EQ(Guest_ReadU32(i1 + kResult), 3u);
  EXPECT_EQ(Guest_ReadU32(i2 + kResult), 3u);

  // Centres exactly the sum of the radii apart are still tested.
  Guest_WriteI32(s2 + kEnabled, 0);
  Put(i1, 3, 0, 0);
  Volumes_Collide(list_);
  EXPECT_EQ(Guest_ReadU32(i1 + kResult), 3u);
  Put(i1, 3.001f, 0, 0);
  Volumes_Collide(list_);
  EXPECT_EQ(Guest_ReadU32(i1 + kResult), 0u);

  // A sword that has hit this swing (enabled 2) is not active.
  Put(i1, 0, 0, 0);
  Guest_WriteI32(s1 + kEnabled, 2);
  Volumes_Collide(list_);
  EXPECT_EQ(Guest_ReadU32(i1 + kResult), 0u);

  // A volume of a class without methods counts as inactive.
  Guest_WriteI32(s1 + kEnabled, 1);
  Guest_WriteU32(s1 + kVtable, kSyntheticVtable);
  Volumes_Collide(list_);
  EXPECT_EQ(Guest_ReadU32(i1 + kResult), 0u);
}

TEST_F(VolumesTest, RelativeMatrixMapsIntoTheFirstFrame) {
  const GuestAddr a = Volumes_AddBody(list_, 0), b = Volumes_AddBody(list_, 0);
  // A turned a quarter about y and moved to (1, 0, 0); B at (1, 0, 2).
  WriteGuestFloats(a + kMatrix, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1});
  WriteGuestFloats(b + kMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 2, 1});
  float r[16];
  ASSERT_TRUE(Volume_RelativeMatrix(a, b, r));
  // B's origin seen from A: A's x axis points along world -z.
  EXPECT_NEAR(r[12], -2, 1e-6);
  EXPECT_NEAR(r[13], 0, 1e-6);
  EXPECT_NEAR(r[14], 0, 1e-6);
  WriteGuestFloats(a + kMatrix, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_FALSE(Volume_RelativeMatrix(a, b, r));  // no inverse: nothing inside
  EXPECT_FALSE(Volume_CornerInside(a, b));
}

}  // namespace
