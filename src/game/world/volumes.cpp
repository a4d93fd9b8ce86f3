/*
 * Manages the collision volumes kept in a guest list: body, sword and item volumes. Each is a
 * guest object with a vtable, a matrix, local and world corners, inverse extents, a radius and
 * centre weights. Volumes_Update asks each volume's Present method and refreshes those present,
 * rebuilding the matrix and world corners from the owner's bone or object matrix. Volumes_Collide
 * clears every volume's results, tests each pair whose kinds combine to an allowed mask with
 * Volume_Touch, and passes touching pairs to Contact_Apply. The functions at the end are
 * registered as the volume vtables' methods.
 */
#include "game/world/volumes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "game/world/hit_rules.h"
#include "game/world/object_classes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "guest/registry.h"

namespace {

using namespace vol;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }

// Copies n floats with no bounds check. Callers pass sizes that match the field, such as 32 for
// eight corners.
void ReadFloats(GuestAddr a, float* out, int n) { std::memcpy(out, Guest_Ptr(a), sizeof(float) * n); }
void WriteFloats(GuestAddr a, const float* in, int n) { std::memcpy(Guest_Ptr(a), in, sizeof(float) * n); }

// Slots of the volume vtables (the destructor's, +0x08, is called through Guest_Destroy).
constexpr std::uint32_t kSlotRefresh = 0x0c, kSlotClear = 0x10, kSlotActive = 0x14, kSlotPresent = 0x18;

// Dispatches through the volume's own guest vtable, so each kind runs the method registered at
// that slot.
void CallVoid(GuestAddr v, std::uint32_t slot) {
  GuestCall<void(GuestAddr)>(Guest_VirtualAddress(v, kVtable, slot), v);
}
// A volume's Active method, looked up once a pass: the pass asks it again for
// every pair (its answer can change on the way: a thrown item that strikes
// stops being thrown), and registrations do not change during the pass.
struct ActiveMethod {
  GuestAddr volume = 0;
  std::int32_t kind = 0;
  // Stays null when no host function is registered, and IsActive then always answers false.
  GuestHostFn fn = nullptr;
  GuestAdaptor adaptor = nullptr;
};

ActiveMethod FindActive(GuestAddr v) {
  ActiveMethod m{v, Volume{v}.kind()};
  const std::uint32_t at = Guest_VirtualAddress(v, kVtable, kSlotActive);
  // An Active address with no host function is reported once per pass, and the volume takes part
  // in no pair.
  if (!Guest_Lookup(at, m.fn, m.adaptor) || m.fn == nullptr) {
    Guest_ReportUnported(at);
    m.fn = nullptr;
  }
  return m;
}

bool IsActive(const ActiveMethod& m) {
  if (m.fn == nullptr) return false;
  // With no adaptor, the host function takes the volume directly. Otherwise the adaptor gets the
  // volume in the first slot and no float arguments, and the result is cut to 32 bits.
  if (m.adaptor == nullptr) return reinterpret_cast<std::int32_t (*)(GuestAddr)>(m.fn)(m.volume) != 0;
  static constexpr std::uint8_t kNoFloats[kGuestCallFloatArea] = {};
  const std::uint64_t slots[kGuestCallSlots] = {m.volume};
  std::uint64_t result = 0;
  m.adaptor(m.fn, slots, kNoFloats, &result);
  return static_cast<std::int32_t>(result) != 0;
}

// A volume with the common fields of every kind, appended to the list; 0 and
// nothing appended when the heap cannot supply the volume or its node.
template <typename V, typename O>
GuestAddr MakeVolume(GuestAddr list, GuestPtr<O> owner, GuestAddr vtable, std::int32_t kind, std::int32_t shape,
                     std::int32_t enabled) {
  // Sizes and corners are not set here. Items get theirs from Volumes_AddItem, swords from
  // SwordVol_Arm, and bodies from each Body_Refresh.
  const GuestAddr v = Guest_Addr(Guest_Alloc(V::kSize));
  if (v == 0) return 0;
  std::memcpy(Guest_Ptr(Volume{v}.matrix().addr()), Guest_Ptr(kGuestIdentityMatrix), 64);
  // With weights (0, 0, 0, 1), PlaceWeighted keeps the matrix's own translation.
  const float weights[8] = {0, 0, 0, 1, 0, 0, 0, 1};  // centre weights, then +0x160..+0x16c
  WriteFloats(Volume{v}.weights().addr(), weights, 8);
  Volume{v}.kind() = kind;
  Volume{v}.shape() = shape;
  Volume{v}.enabled() = enabled;
  Volume{v}.vtable() = GuestPtr<GuestVtable>(vtable);
  V{v}.owner() = owner;
  // The node is inserted last, so a failed insertion only has to free the volume.
  if (GList_Insert(list, GList_End(list), v) == 0) {
    Guest_Free(Guest_Ptr(v));
    return 0;
  }
  return v;
}

// out = p x m for a row vector of four floats.
void Transform(const float p[4], const float m[16], float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + p[3] * m[12 + j];
}

// The volume's matrix becomes `m` and its world corners follow.
void Place(GuestAddr v, const float m[16]) {
  // The world corners are the local corners times m, so both always match the stored matrix.
  WriteFloats(Volume{v}.matrix().addr(), m, 16);
  float local[8][4], world[8][4];
  ReadFloats(Volume{v}.local_corners().addr(), &local[0][0], 32);
  for (int i = 0; i < 8; ++i) Transform(local[i], m, world[i]);
  WriteFloats(Volume{v}.world_corners().addr(), &world[0][0], 32);
}

// `m` with its translation row replaced by the centre weights over its rows.
void PlaceWeighted(GuestAddr v, float m[16]) {
  float w[4], centre[4];
  ReadFloats(Volume{v}.weights().addr(), w, 4);
  // For example, weights (0, 0.5, 0, 1) move the translation half of row 1 along from the matrix's
  // own origin.
  Transform(w, m, centre);
  std::memcpy(m + 12, centre, sizeof centre);
  Place(v, m);
}

GuestAddr StatusOf(const VolumeOwner& owner) { return owner.status().get().addr(); }
// The word an owner's pointer word leads to; 0 when the pointer is 0.
std::int32_t Word(GuestPtr<GuestField<std::int32_t>> word) { return word ? word->get() : 0; }

// The bone matrix `bone` of a status's skeleton, 0 when the skeleton has no
// such bone.
GuestAddr BoneMatrix(GuestAddr status, std::int32_t bone) { return Bones_Bone(Bones_OfStatus(status), bone); }

// Tests the unit cube [-0.5, 0.5] on each axis. Written as a negated test, so NaN coordinates
// fail.
bool Within(const float p[3]) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= -0.5f && p[k] <= 0.5f)) return false;
  return true;
}

// The inverse of a matrix whose last column is (0, 0, 0, 1); false when its
// 3x3 part is singular.
bool AffineInverse(const float m[16], float out[16]) {
  // The 3x3 part is inverted through its cofactors, and the translation row becomes -t times that
  // inverse. For example, identity rotation with t = (1, 2, 3) gives the translation (-1, -2, -3).
  const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
  const float c0 = e * i - f * h, c1 = f * g - d * i, c2 = d * h - e * g;
  const float det = a * c0 + b * c1 + c * c2;
  if (det == 0.0f || !std::isfinite(det)) return false;
  const float r = 1.0f / det;
  const float inv[9] = {c0 * r, (c * h - b * i) * r, (b * f - c * e) * r,
                        c1 * r, (a * i - c * g) * r, (c * d - a * f) * r,
                        c2 * r, (b * g - a * h) * r, (a * e - b * d) * r};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out[4 * row + col] = inv[3 * row + col];
    out[4 * row + 3] = 0.0f;
  }
  for (int col = 0; col < 3; ++col)
    out[12 + col] = -(m[12] * inv[col] + m[13] * inv[3 + col] + m[14] * inv[6 + col]);
  out[15] = 1.0f;
  return true;
}

void Multiply(const float a[16], const float b[16], float out[16]) {
  // Row-vector product: out = a * b, so a point transformed by out is transformed by a and then by
  // b.
  for (int row = 0; row < 4; ++row) Transform(a + 4 * row, b, out + 4 * row);
}

// Whether the segment P..Q crosses the plane value `o` on `axis`.
bool Crosses(const float p[4], const float q[4], int axis, float o) { return (p[axis] - o) * (q[axis] - o) < 0.0f; }

}  // namespace

// ---- The list ------------------------------------------------------------------

void Volumes_Init(GuestAddr list) {
  GList_Init(list);
  // The word after the list header starts at 0, and Volumes_Update passes it to every Present
  // call.
  SetI32(list + 12, 0);
}

// Each volume is destroyed through its own vtable before the nodes are cleared. The list storage
// is freed only when Guest_DestroyFrees accepts flag.
void Volumes_Destroy(GuestAddr list, std::int32_t flag) {
  if (list == 0) return;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (const GuestAddr v = GList_NodeValue(n)) Guest_Destroy(Guest_Ptr(v), kVtable, 1);
  GList_Clear(list);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(list));
}

GuestAddr Volumes_AddBody(GuestAddr list, GuestAddr owner) {
  // Body volumes have shape 3 and start enabled. Sword volumes have shape 7 and stay disabled
  // until SwordVol_Arm succeeds.
  return MakeVolume<BodyVolume>(list, GuestPtr<BodyOwner>(owner), kBodyVolumeVtable, kVolumeBody, 3, 1);
}

GuestAddr Volumes_AddSword(GuestAddr list, GuestAddr owner) {
  return MakeVolume<SwordVolume>(list, GuestPtr<SwordOwner>(owner), kSwordVolumeVtable, kVolumeSword, 7, 0);
}

// sx, sy and sz are half sizes. For example, 0.1 gives a full side of 0.2.
GuestAddr Volumes_AddItem(GuestAddr list, GuestAddr object, float sx, float sy, float sz) {
  const GuestAddr v = MakeVolume<ItemVolume>(list, GuestPtr<Object>(object), kItemVolumeVtable, kVolumeItem, 1, 0);
  if (v == 0) return 0;
  ItemVolume{v}.flags() = 1;
  Volume_SetSize(v, sx, sy, sz);
  return v;
}

// Removes only the first node holding volume, and erases it before destroying it. An unknown
// volume leaves the list unchanged.
void Volumes_Remove(GuestAddr list, GuestAddr volume) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    if (GList_NodeValue(n) != volume) continue;
    GList_Erase(list, n);
    Guest_Destroy(Guest_Ptr(volume), kVtable, 1);
    return;
  }
}

void Volumes_ClearAll(GuestAddr list) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (const GuestAddr v = GList_NodeValue(n)) CallVoid(v, kSlotClear);
}

// Present gets the list word, and only volumes that answer non-zero are refreshed.
void Volumes_Update(GuestAddr list) {
  const std::int32_t word = I32(list + 12);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr v = GList_NodeValue(n);
    if (v == 0) continue;
    if (GuestCall<std::int32_t(GuestAddr, std::int32_t)>(Guest_VirtualAddress(v, kVtable, kSlotPresent), v, word))
      CallVoid(v, kSlotRefresh);
  }
}

void Volumes_Collide(GuestAddr list) {
  // Results from the previous pass are cleared before any pair is tested.
  Volumes_ClearAll(list);
  // Kept between calls so each pass reuses the vector's storage instead of allocating.
  static thread_local std::vector<ActiveMethod> volumes;
  volumes.clear();
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (const GuestAddr v = GList_NodeValue(n)) volumes.push_back(FindActive(v));
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const ActiveMethod& a = volumes[i];
    if (!IsActive(a)) continue;
    // j starts after i, so each unordered pair is tested once.
    for (std::size_t j = i + 1; j < volumes.size(); ++j) {
      const ActiveMethod& b = volumes[j];
      const std::int32_t k = a.kind | b.kind;
      // Pairs whose kinds combine to any other mask, including two volumes of the same kind, are
      // never tested.
      if (k != 1 && k != 5 && k != 9 && k != 12) continue;
      if (!IsActive(b) || !Volume_Touch(a.volume, b.volume)) continue;
      // The lower kind goes first. Equal kinds keep list order.
      if (b.kind < a.kind)
        Contact_Apply(b.volume, a.volume);
      else
        Contact_Apply(a.volume, b.volume);
    }
  }
}

// ---- Sizes and refreshing ----------------------------------------------------

void Volume_SetSize(GuestAddr v, float sx, float sy, float sz) {
  // The unit cube's corners are scaled by the full size. inv_extent maps local points back into
  // the unit cube, and a zero half size gives an infinite inverse. The radius is the full
  // diagonal: half sizes (0.2, 0.5, 0.2) give sqrt(0.16 + 1 + 0.16), about 1.149.
  const float full[3] = {2 * sx, 2 * sy, 2 * sz};
  float corners[8][4];
  ReadFloats(kUnitCubeCorners, &corners[0][0], 32);
  for (auto& c : corners)
    for (int k = 0; k < 3; ++k) c[k] *= full[k];
  WriteFloats(Volume{v}.local_corners().addr(), &corners[0][0], 32);
  for (std::uint32_t k = 0; k < 3; ++k) Volume{v}.inv_extent()[k] = 1.0f / full[k];
  Volume{v}.radius() = std::sqrt(full[0] * full[0] + full[1] * full[1] + full[2] * full[2]);
}

void SwordVol_Arm(GuestAddr v, std::int32_t kind, std::int32_t bone) {
  const GuestPtr<SwordOwner> o = SwordVolume{v}.owner();
  // A bone the owner's skeleton does not have would be read past its end by
  // every refresh: such an attack arms nothing.
  if (!o || BoneMatrix(StatusOf(*o), bone) == 0) {
    Volume{v}.enabled() = 0;
    return;
  }
  SwordVolume{v}.shape_kind() = kind;
  SwordVolume{v}.bone() = bone;
  SwordVolume{v}.zero() = 0;
  float weights[4] = {0, 0, 0, 1}, half[4];
  ReadFloats(kGuestDefaultVector, half, 4);
  if (kind == kAttackBlade) {
    const GuestPtr<GuestPtrField<SwordRecord>> word = o->sword();
    const GuestPtr<SwordRecord> sword = word ? word->get() : GuestPtr<SwordRecord>();
    // Without a sword record it returns with the weights, size and enabled flag untouched.
    if (!sword) return;
    const GuestPtr<CharaSwords> swords = o->swords();
    const GuestPtr<SwordModel> model = swords ? swords->model().get() : GuestPtr<SwordModel>();
    // For example, bone 28 with stage 0 picks part 2, and bone 5 with stage 1 picks part 1.
    const std::uint32_t k = (bone != 28 ? 1 : 0) + (sword->stage() == 0 ? 2 : 0);
    const GuestPtr<SwordPart> shape = model ? model->part(k).get() : GuestPtr<SwordPart>();
    if (shape) {
      ReadFloats(shape->centre().addr(), weights, 4);
      ReadFloats(shape->half().addr(), half, 3);
    } else {
      // Without a part, the weights come from the default vector and the half sizes stay at the
      // default.
      ReadFloats(kGuestDefaultVector, weights, 4);
    }
  } else {
    // The kind comes from motion data: a row outside the image reads as the
    // default vector.
    const std::int64_t row = std::int64_t{kAttackShapeSizes} + 16 * std::int64_t{kind};
    if (row >= kGuestImageStart && row + 16 <= kGuestImageEnd) ReadFloats(static_cast<GuestAddr>(row), half, 3);
  }
  WriteFloats(Volume{v}.weights().addr(), weights, 4);
  Volume_SetSize(v, half[0], half[1], half[2]);
  Volume{v}.enabled() = 1;
}

void Body_Refresh(GuestAddr v) {
  const GuestPtr<BodyOwner> o = BodyVolume{v}.owner();
  const GuestAddr s = o ? StatusOf(*o) : 0;
  if (s == 0) return;
  float h = 0, c = 0;
  // A skeleton too short for the fixed bones sizes the body as one without.
  const GuestAddr b3 = BoneMatrix(s, 3), b6 = BoneMatrix(s, 6), b21 = BoneMatrix(s, 21), b22 = BoneMatrix(s, 22);
  if (b3 != 0 && b6 != 0 && b21 != 0 && b22 != 0) {
    const float y = CharaStatus{s}.position()[1];
    auto height = [](GuestAddr bone) { return BoneRecord{bone}.position()[1].get(); };
    // Heights are taken relative to the status position. For example, with y = 0, bones 22 and 21
    // at 1.6 and 1.5, and bones 3 and 6 at 0.1 and 0.12: top = 1.7, bottom = 0.05, h = 0.825 and c
    // = 0.875.
    const float top = std::max(height(b22), height(b21)) - y + 0.1f;
    const float bottom = std::min(height(b3), height(b6)) - y - 0.05f;
    h = std::max(0.1875f, (top - bottom) / 2);
    c = (top + bottom) / 2;
  }
  // The posture word the status leads to: 0x100 the sword drawn.
  const GuestPtr<GuestField<std::uint32_t>> posture = CharaStatus{s}.body_posture();
  const bool drawn = posture && ((*posture).get() & 0x100) != 0;
  // With the sword drawn, the box's half depth doubles to 0.4 and the box shifts 0.2 along the
  // matrix's third row.
  const float offset = drawn ? 0.2f : 0.0f;
  Volume_SetSize(v, 0.2f, h, drawn ? 0.4f : 0.2f);
  float m[16];
  ReadFloats(CharaStatus{s}.matrix().addr(), m, 16);
  // Moves the translation row by c times row 1 plus offset times row 2, so the box is centred
  // between the bone heights.
  for (int k = 0; k < 4; ++k) m[12 + k] = m[4 + k] * c + m[8 + k] * offset + m[12 + k];
  Place(v, m);
}

void Sword_Refresh(GuestAddr v) {
  const GuestPtr<SwordOwner> o = SwordVolume{v}.owner();
  // A bone the skeleton lacks leaves the volume where it was.
  const GuestAddr bone = o ? BoneMatrix(StatusOf(*o), SwordVolume{v}.bone()) : 0;
  if (bone == 0) return;
  float m[16];
  ReadFloats(bone, m, 16);
  PlaceWeighted(v, m);
}

void Item_Refresh(GuestAddr v) {
  const GuestPtr<Object> object = ItemVolume{v}.owner();
  if (!object) return;
  float m[16];
  ReadFloats(object->matrix().addr(), m, 16);
  PlaceWeighted(v, m);
}

// ---- Methods ---------------------------------------------------------------------

GuestAddr Volume_Dtor(GuestAddr v, std::int32_t flag) {
  if (v == 0) return 0;
  // The vtable is set back to the base volume vtable before any freeing. The address is returned
  // even when it was freed.
  Volume{v}.vtable() = GuestPtr<GuestVtable>(kVolumeVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(v));
  return v;
}

void Volume_Nop(GuestAddr) {}
void Volume_ClearFound(GuestAddr v) { Volume{v}.result() = 0; }
std::int32_t Volume_Zero(GuestAddr) { return 0; }

bool VolumeOwner_Present(GuestAddr o) {
  // Both the ready word and the active word must be non-zero, and a null pointer word counts as 0.
  return o != 0 && Word(VolumeOwner{o}.ready()) != 0 && Word(VolumeOwner{o}.active()) != 0;
}

void Body_Clear(GuestAddr v) {
  const BodyVolume body{v};
  body.result() = 0;
  for (GuestField<std::int32_t> found :
       {body.damage(), body.base_damage(), body.reaction(), body.push_side(), body.guard_wear()})
    found = 0;
}

std::int32_t Body_Active(GuestAddr v) {
  const GuestPtr<BodyOwner> o = BodyVolume{v}.owner();
  // Any non-zero enabled value counts for a body, while Sword_Active accepts exactly 1.
  return Volume{v}.enabled() != 0 && o && Word(o->active()) != 0;
}

std::int32_t Body_Present(GuestAddr v, std::int32_t) {
  return VolumeOwner_Present(Volume{v}.owner().get().addr()) && Volume{v}.enabled() != 0;
}

void Sword_Clear(GuestAddr v) {
  const SwordVolume sword{v};
  sword.result() = 0;
  sword.wear() = 0;
  sword.kills() = 0;
  sword.finishes() = 0;
  sword.score() = 0;
}

std::int32_t Sword_Active(GuestAddr v) {
  const GuestPtr<SwordOwner> o = SwordVolume{v}.owner();
  return Volume{v}.enabled() == 1 && o && Word(o->active()) != 0;
}

std::int32_t Sword_Present(GuestAddr v, std::int32_t list_word) { return Body_Present(v, list_word); }

std::int32_t Item_Active(GuestAddr v) {
  const GuestPtr<Object> object = ItemVolume{v}.owner();
  if (!object) return 0;
  const std::uint16_t flags = object->flags();
  // A disabled object never collides. A held one collides only while its volume carries the thrown
  // flag.
  if (flags & obj::kDisabled) return 0;
  if (flags & obj::kHeld) return (ItemVolume{v}.flags() & kItemThrown) != 0;
  return 1;
}

// Always present, so items are refreshed on every update.
std::int32_t Item_Present(GuestAddr, std::int32_t) { return 1; }

// ---- Pair tests ------------------------------------------------------------------

bool Box_CornerInside(const float relative[16], const float corners[8][4], const float inv[3]) {
  // Row 3 of relative is w's centre in v's space. Scaling it by inv puts it in v's unit cube, and
  // the eight corners are then tried the same way.
  const float centre[3] = {relative[12] * inv[0], relative[13] * inv[1], relative[14] * inv[2]};
  if (Within(centre)) return true;
  for (int i = 0; i < 8; ++i) {
    float p[4];
    Transform(corners[i], relative, p);
    for (int k = 0; k < 3; ++k) p[k] *= inv[k];
    if (Within(p)) return true;
  }
  return false;
}

// Checks edges from 11 down to 0, and table indices outside 0..7 are skipped. Each edge tests one
// face, chosen by priority: both z planes, then the y planes, then the x planes. Suppose the
// normal for kZPlus is (0, 0, 1) and the edge runs from (0, 0, -1) to (0, 0, 1). Then nd = 2, t =
// 1.5 / 2 = 0.75 and the hit is (0, 0, 0.5), which lies inside.
bool Box_EdgeCrosses(const float corners[8][4], const std::int32_t edges[12][2], const float normals[5][4]) {
  enum Face { kXPlus, kXMinus, kYPlus, kYMinus, kZPlus, kNone };
  static constexpr int kAxis[5] = {0, 0, 1, 1, 2};
  static constexpr float kPlane[5] = {0.5f, -0.5f, 0.5f, -0.5f, 0.5f};
  for (int e = 11; e >= 0; --e) {
    const std::int32_t i = edges[e][0], j = edges[e][1];
    if (i < 0 || i > 7 || j < 0 || j > 7) continue;
    const float* p = corners[i];
    const float* q = corners[j];
    const bool zm = Crosses(p, q, 2, -0.5f), zp = Crosses(p, q, 2, 0.5f);
    const bool ym = Crosses(p, q, 1, -0.5f), yp = Crosses(p, q, 1, 0.5f);
    const bool xm = Crosses(p, q, 0, -0.5f), xp = Crosses(p, q, 0, 0.5f);
    const Face x_first = xm ? kXMinus : xp ? kXPlus : kNone;
    Face face;
    if (zm && zp)
      face = kZPlus;
    else if (zm || zp)
      face = ym ? kYMinus : yp ? kYPlus : x_first;
    else if (ym)
      face = yp ? kYPlus : x_first;
    else if (yp)
      face = x_first;
    else
      face = xm && xp ? kXPlus : kNone;
    if (face == kNone) continue;
    const float* n = normals[face];
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
    const int axis = kAxis[face];
    const float o = kPlane[face];
    const float* from = nd >= 0 ? p : q;
    const float t = (nd >= 0 ? std::fabs(p[axis] - o) : std::fabs(o - q[axis])) / nd;
    const float hit[3] = {from[0] + d[0] * t, from[1] + d[1] * t, from[2] + d[2] * t};
    if (Within(hit)) return true;
  }
  return false;
}

bool Volume_RelativeMatrix(GuestAddr v, GuestAddr w, float relative[16]) {
  float mv[16], mw[16], inv[16];
  ReadFloats(Volume{v}.matrix().addr(), mv, 16);
  ReadFloats(Volume{w}.matrix().addr(), mw, 16);
  if (!AffineInverse(mv, inv)) return false;
  // relative maps w's local points into v's local space. A singular v matrix makes every test that
  // uses it report no contact.
  Multiply(mw, inv, relative);
  return true;
}

bool Volume_CornerInside(GuestAddr v, GuestAddr w) {
  float relative[16], corners[8][4], inv[3];
  if (!Volume_RelativeMatrix(v, w, relative)) return false;
  ReadFloats(Volume{w}.local_corners().addr(), &corners[0][0], 32);
  ReadFloats(Volume{v}.inv_extent().addr(), inv, 3);
  return Box_CornerInside(relative, corners, inv);
}

bool Volume_EdgeCrosses(GuestAddr a, GuestAddr b) {
  float relative[16], local[8][4], unit[8][4], inv[3], normals[5][4];
  std::int32_t edges[12][2];
  if (!Volume_RelativeMatrix(a, b, relative)) return false;
  ReadFloats(Volume{b}.local_corners().addr(), &local[0][0], 32);
  ReadFloats(Volume{a}.inv_extent().addr(), inv, 3);
  for (int i = 0; i < 8; ++i) {
    // b's corners are brought into a's unit cube, so its edges can be tested against a's faces at
    // ±0.5.
    Transform(local[i], relative, unit[i]);
    for (int k = 0; k < 3; ++k) unit[i][k] *= inv[k];
  }
  std::memcpy(edges, Guest_Ptr(kUnitCubeEdges), sizeof edges);
  ReadFloats(kUnitCubeNormals, &normals[0][0], 20);
  return Box_EdgeCrosses(unit, edges, normals);
}

bool Volume_Touch(GuestAddr a, GuestAddr b) {
  // The engaged shortcut pairs a body and a sword whatever the geometry; the
  // geometric tests change nothing, so the cheap radius reject goes first.
  if (Volume_TouchGeometry(a, b)) return true;
  if ((Volume{a}.kind() | Volume{b}.kind()) != 5) return false;
  const bool a_body = Volume{a}.kind() == kVolumeBody;
  // Contact_Engaged always gets the body volume first.
  return Contact_Engaged(a_body ? a : b, a_body ? b : a);
}

bool Volume_TouchGeometry(GuestAddr a, GuestAddr b) {
  float ca[3], cb[3];
  ReadFloats(Volume{a}.centre().addr(), ca, 3);
  ReadFloats(Volume{b}.centre().addr(), cb, 3);
  const float dx = ca[0] - cb[0], dy = ca[1] - cb[1], dz = ca[2] - cb[2];
  // The radius is the full diagonal, so this only rejects pairs whose centres are clearly too far
  // apart.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > Volume{a}.radius() + Volume{b}.radius()) return false;
  const std::int32_t sa = Volume{a}.shape(), sb = Volume{b}.shape();
  // When both shapes are 0 or 1, passing the radius test counts as contact.
  if ((sa | sb) <= 1) return true;
  const bool sphere_a = sa == 0 || sa == 1, sphere_b = sb == 0 || sb == 1;
  if (sphere_a || sphere_b) {
    const GuestAddr sphere = sphere_a ? a : b, other = sphere_a ? b : a;
    const float* centre = sphere_a ? ca : cb;
    // Half the sphere volume's radius, which is half its full diagonal. A contact needs one of the
    // other volume's world corners to lie closer than this.
    const float limit = Volume{sphere}.radius() / 2;
    float corners[8][4];
    ReadFloats(Volume{other}.world_corners().addr(), &corners[0][0], 32);
    for (const auto& c : corners) {
      const float x = c[0] - centre[0], y = c[1] - centre[1], z = c[2] - centre[2];
      if (std::sqrt(x * x + y * y + z * z) < limit) return true;
    }
    return false;
  }
  if (Volume_CornerInside(a, b) || Volume_CornerInside(b, a)) return true;
  // The edge test runs only when either shape has bit 4 set. For example, body 3 with sword 7
  // gives 7, which runs it, while two bodies give 3, which does not.
  return ((sa | sb) & 4) != 0 && Volume_EdgeCrosses(a, b);
}

namespace {

// Several slots share one host function: Volume_Dtor is registered under three extra names, and
// Volume_Nop and Volume_Zero cover several addresses.
const GuestRegistrar kRegistrations{{
    {0x157400, GUEST_FN(Volume_Dtor)},
    {0x156e60, GUEST_FN(Volume_Nop)},
    {0x1552d0, GUEST_FN(Volume_ClearFound)},
    {0x155260, GUEST_FN(Volume_Zero)},
    {0x156e70, GUEST_FN(Volume_Zero)},
    {0x157240, GUEST_FN(Volume_Nop)},
    {0x15a520, GuestFn(&Volume_Dtor), "Body_Dtor"},
    {0x15a280, GUEST_FN(Body_Refresh)},
    {0x15a260, GUEST_FN(Body_Clear)},
    {0x159fe0, GUEST_FN(Body_Active)},
    {0x15a390, GUEST_FN(Body_Present)},
    {0x159ba0, GUEST_FN(Volume_Nop)},
    {0x16b620, GuestFn(&Volume_Dtor), "SwordVol_Dtor"},
    {0x16b3a0, GUEST_FN(Sword_Refresh)},
    {0x16b600, GUEST_FN(Sword_Clear)},
    {0x16b320, GUEST_FN(Sword_Active)},
    {0x16b410, GUEST_FN(Sword_Present)},
    {0x16b0b0, GUEST_FN(Volume_Nop)},
    {0x2104e0, GuestFn(&Volume_Dtor), "Item_Dtor"},
    {0x210420, GUEST_FN(Item_Refresh)},
    {0x210410, GuestFn(&Volume_ClearFound), "Item_Clear"},
    {0x2105a0, GUEST_FN(Item_Active)},
    {0x210470, GUEST_FN(Item_Present)},
    {0x2103f0, GUEST_FN(Volume_Nop)},
}};

}  // namespace
