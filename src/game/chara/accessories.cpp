/*
 * Keeps one host-side state beside a guest manager: the parsed accessory list, the item id table
 * and the moving parts of the one equipped accessory. The manager itself only lists the wearing
 * characters. Accessories_LoadTable fills the tables once. Accessories_Ctor publishes the manager
 * in the guest word, where AddById, Remove and UpdateFromEquipment find it. UpdateFromEquipment
 * picks a list entry from the equipped item and builds or drops the swing. Each frame, Step
 * advances the swing for every active wearer by the entry's kind, and Draw writes matrices, rings
 * and names into a temporary guest block for the model and effect draws.
 */
#include "game/chara/accessories.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "files/archive.h"
#include "game/chara/chara.h"
#include "game/chara/motion_player.h"
#include "game/world/bones.h"
#include "game/world/effect_draw.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/object_model.h"

using namespace accessories;

namespace {

// The list starts with an 8-byte header whose first u32 is the record count. Each 32-byte record
// holds the kind at +4, four u16 bones at +8 and, at +16, four u32 name offsets counted from the
// file's start.
constexpr std::uint64_t kListHeader = 8, kListRecord = 32;
constexpr std::int32_t kFirstItem = 32;  // item 32 + k maps through byte k

// Shared by every function here: the two tables and at most one swing, which all wearers of the
// manager share.
struct State {
  bool loaded = false;
  std::vector<AccessoryEntry> list;
  std::vector<std::uint8_t> ids;
  // Null while nothing is equipped. Its index was checked against list when it was set, and
  // UseTables and Forget drop it along with the list.
  std::unique_ptr<AccessorySwing> swing;
};

// A function-local static, built on first use; Accessories_Forget assigns a fresh State to it.
State& S() {
  static State s;
  return s;
}

// Set by Accessories_Ctor and cleared by Accessories_Dtor.
GuestAddr Manager() { return Guest_ReadU32(kGuestAccessoriesWord); }

// The world matrix of bone `i` of the wearer, 0 when its bone set does not
// hold that bone.
GuestAddr BoneMatrix(GuestAddr status, std::int64_t i) { return Bones_Bone(Bones_OfStatus(status), i); }

bool HasBones(GuestAddr status) { return static_cast<bool>(CharaStatus{status}.bone_set()); }

// Steps and draws skip wearers whose active word cannot be read or is 0.
bool IsActive(GuestAddr status) {
  const GuestPtr<GuestField<std::int32_t>> word = CharaStatus{status}.chara_active();
  return word.Reachable() && *word != 0;
}

// Reads a row-major 4x4 float matrix, 16 bytes per row, so out[3] is the position row.
void Rows(GuestAddr matrix, float out[4][4]) {
  for (std::uint32_t r = 0; r < 4; ++r)
    for (std::uint32_t c = 0; c < 4; ++c) out[r][c] = Guest_ReadF32(matrix + 16 * r + 4 * c);
}

// The wearers listed by the manager (a copy: steps and draws do not change it).
std::vector<GuestAddr> Wearers(GuestAddr manager) {
  std::vector<GuestAddr> out;
  // The count is clamped to capacity, so no more than capacity entries are read. A 0 array gives
  // an empty list.
  const std::int32_t count = std::min(Guest_ReadI32(manager + kCount), Guest_ReadI32(manager + kCapacity));
  const GuestAddr array = Guest_ReadU32(manager + kArray);
  for (std::int32_t i = 0; array != 0 && i < count; ++i) out.push_back(Guest_ReadU32(array + 4 * static_cast<GuestAddr>(i)));
  return out;
}

// Glides the follower toward an anchor 0.1 back along bone 0's forward row. Each step it covers a
// tenth of the distance beyond 0.01, and that excess is multiplied by nine when it is over 2. At d
// = 1.01 it moves 0.1; at d = 3.01 the excess of 3 becomes 27 and it moves 2.7.
void StepFollower(AccessorySwing& w, GuestAddr bone0) {
  float r[4][4];
  Rows(bone0, r);
  float anchor[4];
  for (int k = 0; k < 4; ++k) anchor[k] = r[3][k] - 0.1f * r[2][k];
  auto& p = w.position;
  // Right after a swing is made, the follower snaps to its anchor rather than gliding in from the
  // origin.
  if (w.reset != 0) {
    std::copy(anchor, anchor + 4, p.begin());
    w.reset = 0;
  }
  const float dx = anchor[0] - p[0], dy = anchor[1] - p[1], dz = anchor[2] - p[2];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d > 0.01f) {
    float e = d - 0.01f;
    if (e > 2.0f) e *= 9.0f;
    const float step = 0.1f * e / d;
    p[0] += step * dx;
    p[1] += step * dy;
    p[2] += step * dz;
    w.moved = 1.0f;
  }
  // The height always follows the wearer's position row; when there is a map grid, the draw puts
  // it on the ground instead.
  p[1] = r[3][1];
  // Facing from the follower toward the character, on the ground plane.
  float fx = r[3][0] - p[0], fz = r[3][2] - p[2];
  const float flat = std::sqrt(fx * fx + fz * fz);
  // With the follower on the wearer's vertical there is no direction, so the side and forward rows
  // become zero.
  if (flat > 0.0f) {
    fx /= flat;
    fz /= flat;
  } else {
    fx = fz = 0.0f;
  }
  auto& m = w.matrix;
  // The side row (fz, 0, -fx) is the forward row turned a quarter turn about the vertical. Row 1
  // is filled below.
  m = {fz, 0, -fx, 0, 0, 0, 0, 0, fx, 0, fz, 0, p[0], p[1], p[2], p[3]};
  // Row 1 = row 2 x row 0, normalised; a zero product stays zero.
  const float up[3] = {m[9] * m[2] - m[10] * m[1], m[10] * m[0] - m[8] * m[2], m[8] * m[1] - m[9] * m[0]};
  // For a unit facing, the product is (0, fz*fz + fx*fx, 0) = (0, 1, 0), so row 1 points straight
  // up.
  const float len = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (int k = 0; k < 3; ++k) m[4 + static_cast<std::size_t>(k)] = len > 0.0f ? up[k] / len : 0.0f;
  // The angle advances 2 or 3 degrees, by the low bit of Host_Rand, and wraps at 360.
  w.bob = (w.bob + 2 + (Host_Rand() & 1)) % 360;
}

// A remainder of 0 after % 30 gives a scale of 0.050 and alpha 89 (70 * 128 / 100); a remainder of
// 29 gives 0.079 and alpha 126. RGB stays mid grey.
void StepFlicker(AccessorySwing& w) {
  for (float& s : w.scales) s = static_cast<float>(Host_Rand() % 30 + 50) * 0.001f;
  for (std::uint32_t& c : w.colours)
    c = static_cast<std::uint32_t>((Host_Rand() % 30 + 70) * 128 / 100) << 24 | 0x808080u;
}

// Adds the head's new ribbon points: one into an empty ring, else ten on the
// line from the newest point. The ring keeps at most 31 points so that a full
// ring never looks empty (head = tail): the oldest point goes first.
void AddRibbonPoints(AccessorySwing& w, GuestAddr head_bone) {
  float h[4][4];
  Rows(head_bone, h);
  std::array<float, 4> a{}, b{};
  for (int k = 0; k < 3; ++k) {
    // Both edge points sit 0.16 against the head's row 1 and 0.072 along row 2 from its position,
    // and 0.03 either way along row 0.
    const float common = -0.16f * h[1][k] + 0.072f * h[2][k] + h[3][k];
    a[static_cast<std::size_t>(k)] = 0.03f * h[0][k] + common;
    b[static_cast<std::size_t>(k)] = -0.03f * h[0][k] + common;
  }
  a[3] = b[3] = 1.0f;
  const auto put = [&w](const std::array<float, 4>& pa, const std::array<float, 4>& pb) {
    const std::int32_t next = (w.head + 1) % kRingSize;
    // Example: with tail 5 and head 4, next is 5, so tail moves to 6 and the point in slot 5 is
    // overwritten.
    if (next == w.tail) w.tail = (w.tail + 1) % kRingSize;
    w.ring_a[static_cast<std::size_t>(w.head)] = pa;
    w.ring_b[static_cast<std::size_t>(w.head)] = pb;
    w.head = next;
  };
  if (w.head == w.tail) {
    put(a, b);
  } else {
    const auto last = static_cast<std::size_t>((w.head + kRingSize - 1) % kRingSize);
    const std::array<float, 4> pa = w.ring_a[last], pb = w.ring_b[last];
    // The ten points at t = 0.1 to 1.0 fill the gap from the newest stored pair; the last equals
    // the new pair. On a full ring they evict the ten oldest.
    for (int k = 1; k <= 10; ++k) {
      const float t = static_cast<float>(k) / 10.0f;
      std::array<float, 4> qa{}, qb{};
      for (std::size_t c = 0; c < 3; ++c) {
        qa[c] = pa[c] + t * (a[c] - pa[c]);
        qb[c] = pb[c] + t * (b[c] - pb[c]);
      }
      qa[3] = qb[3] = 1.0f;
      put(qa, qb);
    }
  }
  // Cleared so that further draws before the next step add no points.
  w.new_point = 0;
}

// Guest room for what the draws read: the follower matrix, both rings and a
// model name.
constexpr std::uint32_t kDrawMatrix = 0, kDrawRingA = 64, kDrawRingB = kDrawRingA + 16 * kRingSize,
                        kDrawName = kDrawRingB + 16 * kRingSize;

void WriteFloats(GuestAddr at, const float* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) Guest_WriteF32(at + 4 * static_cast<GuestAddr>(i), v[i]);
}

// The block was sized for the longest of the entry's names plus this 0.
void WriteName(GuestAddr at, const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) Guest_WriteU8(at + static_cast<GuestAddr>(i), static_cast<std::uint8_t>(name[i]));
  Guest_WriteU8(at + static_cast<GuestAddr>(name.size()), 0);
}

// Draws each named model of the entry for one wearer, then the kind's head effect, using the block
// laid out by kDrawMatrix to kDrawName.
void DrawWearer(AccessorySwing& w, const AccessoryEntry& e, GuestAddr status, GuestAddr ground, GuestAddr block) {
  for (std::size_t j = 0; j < 4; ++j) {
    if (e.models[j].empty()) continue;
    GuestAddr matrix = 0;
    // All wearers share the one follower matrix, copied into the block before each model.
    if (e.kind == kFollower) {
      matrix = block + kDrawMatrix;
      WriteFloats(matrix, w.matrix.data(), 16);
      if (ground != 0) {
        // matrix + 48 is the position row. Its cell's height plus 0.02 times the sine of bob
        // replaces y at matrix + 52; bob 90 adds 0.02.
        const GuestAddr cell = MapGrid_AttrAt(ground, matrix + 48);
        const double bob = std::sin(static_cast<double>(w.bob) * std::numbers::pi / 180.0);
        Guest_WriteF32(matrix + 52, MapAttrRecord{cell}.height() + static_cast<float>(0.02 * bob));
      }
    } else {
      // A bone the wearer does not have: that model is not drawn.
      matrix = BoneMatrix(status, e.bones[j]);
      if (matrix == 0) continue;
    }
    // All models share one name slot, rewritten before each draw call.
    WriteName(block + kDrawName, e.models[j]);
    Objects_DrawModelBoned(block + kDrawName, matrix);
  }
  const GuestAddr head = BoneMatrix(status, kHeadBone);
  // Without a head bone, no head effect is drawn; the models above already were.
  if (head == 0) return;
  switch (e.kind) {
    case kDecoration: Effects_DrawAccessoryType3(head); break;
    case kFlicker: Effects_DrawAccessoryType1(head, w.scales.data(), w.colours.data()); break;
    case kRibbon:
      // Points are added only after a step flagged one, from the head of the wearer being drawn.
      if (w.new_point != 0) AddRibbonPoints(w, head);
      for (std::size_t i = 0; i < static_cast<std::size_t>(kRingSize); ++i) {
        WriteFloats(block + kDrawRingA + 16 * static_cast<GuestAddr>(i), w.ring_a[i].data(), 4);
        WriteFloats(block + kDrawRingB + 16 * static_cast<GuestAddr>(i), w.ring_b[i].data(), 4);
      }
      Effects_DrawRibbon(block + kDrawRingA, block + kDrawRingB, w.head, w.tail);
      break;
    default: break;
  }
}

}  // namespace

// Only records that fit whole are read. With size 72, the header and two records fill the file, so
// a count of 5 still yields two entries. A negative count yields none.
std::vector<AccessoryEntry> Accessories_ParseList(const std::uint8_t* data, std::size_t size) {
  std::vector<AccessoryEntry> list;
  if (size < kListHeader) return list;
  const auto u32 = [data](std::uint64_t at) {
    std::uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
  };
  const auto n = static_cast<std::int32_t>(u32(0));
  for (std::int64_t i = 0; i < n && kListHeader + kListRecord * static_cast<std::uint64_t>(i + 1) <= size; ++i) {
    const std::uint64_t at = kListHeader + kListRecord * static_cast<std::uint64_t>(i);
    AccessoryEntry e;
    e.kind = static_cast<std::int32_t>(u32(at + 4));
    for (std::size_t j = 0; j < 4; ++j) {
      // Bones are copied even when the name offset is bad. An offset at or past the end leaves
      // that model empty, so it is not drawn.
      std::memcpy(&e.bones[j], data + at + 8 + 2 * j, 2);
      const std::uint64_t name = u32(at + 16 + 4 * j);
      if (name >= size) continue;
      const auto* first = data + name;
      // A name with no 0 before the end runs to the file's last byte.
      const auto* end = static_cast<const std::uint8_t*>(std::memchr(first, 0, size - name));
      e.models[j].assign(reinterpret_cast<const char*>(first), end != nullptr ? static_cast<std::size_t>(end - first) : size - name);
    }
    list.push_back(std::move(e));
  }
  return list;
}

// loaded is set before the reads, so a missing file is not tried again until Accessories_Forget.
void Accessories_LoadTable() {
  State& s = S();
  if (s.loaded) return;
  s.loaded = true;
  std::vector<std::uint8_t> bytes;
  if (Archive_Read("Accessory/Accessory.Lst", bytes)) s.list = Accessories_ParseList(bytes.data(), bytes.size());
  // A failed read leaves ids empty, which UpdateFromEquipment reads as nothing equipped.
  if (!Archive_Read("Common/Accessory/AccessoryID.TBL", s.ids)) s.ids.clear();
}

GuestAddr Accessories_Ctor(GuestAddr manager) {
  if (manager == 0) return 0;
  Guest_WriteI32(manager + kCapacity, 0);
  Guest_WriteI32(manager + kCount, 0);
  Guest_WriteU32(manager + kArray, 0);
  Guest_WriteI32(manager + kEquipped, 0);
  Guest_WriteU32(kGuestAccessoriesWord, manager);
  S().swing.reset();
  Accessories_LoadTable();
  return manager;
}

// The guest word and the swing are cleared first. The wearer block is always freed; the manager
// only when Guest_DestroyFrees(flag) says so.
void Accessories_Dtor(GuestAddr manager, std::int32_t flag) {
  if (manager == 0) return;
  Guest_WriteU32(kGuestAccessoriesWord, 0);
  S().swing.reset();
  if (const GuestAddr array = Guest_ReadU32(manager + kArray)) Guest_Free(Guest_Ptr(array));
  Guest_WriteU32(manager + kArray, 0);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(manager));
}

void Accessories_Add(GuestAddr manager, GuestAddr status) {
  if (manager == 0) return;
  const std::vector<GuestAddr> wearers = Wearers(manager);
  // A character already listed is not added twice.
  if (std::find(wearers.begin(), wearers.end(), status) != wearers.end()) return;
  const auto count = static_cast<std::int32_t>(wearers.size());
  GuestAddr array = Guest_ReadU32(manager + kArray);
  // With no block, the stored capacity is treated as 0.
  std::int32_t capacity = array != 0 ? Guest_ReadI32(manager + kCapacity) : 0;
  if (count >= capacity) {
    // Capacity grows 1, 2, 4, 8. The old block is freed only after the copy, and a failed
    // allocation leaves the manager unchanged.
    capacity = capacity <= 0 ? 1 : 2 * capacity;
    const GuestAddr grown = Guest_Addr(Guest_Alloc(4 * static_cast<std::uint32_t>(capacity)));
    if (grown == 0) return;
    for (std::int32_t i = 0; i < count; ++i) Guest_WriteU32(grown + 4 * static_cast<GuestAddr>(i), wearers[static_cast<std::size_t>(i)]);
    if (array != 0) Guest_Free(Guest_Ptr(array));
    array = grown;
    Guest_WriteU32(manager + kArray, array);
    Guest_WriteI32(manager + kCapacity, capacity);
  }
  Guest_WriteU32(array + 4 * static_cast<GuestAddr>(count), status);
  Guest_WriteI32(manager + kCount, count + 1);
}

void Accessories_AddById(GuestAddr status) { Accessories_Add(Manager(), status); }

// Later entries shift down over the removed one, and the block keeps its capacity. For example,
// [A, B, C] without B gives A and C in slots 0 and 1 with count 2.
void Accessories_Remove(GuestAddr status) {
  const GuestAddr manager = Manager();
  if (manager == 0) return;
  const std::vector<GuestAddr> wearers = Wearers(manager);
  const auto it = std::find(wearers.begin(), wearers.end(), status);
  if (it == wearers.end()) return;
  const GuestAddr array = Guest_ReadU32(manager + kArray);
  for (auto i = static_cast<std::size_t>(it - wearers.begin()); i + 1 < wearers.size(); ++i)
    Guest_WriteU32(array + 4 * static_cast<GuestAddr>(i), wearers[i + 1]);
  Guest_WriteI32(manager + kCount, static_cast<std::int32_t>(wearers.size()) - 1);
}

void Accessories_UpdateFromEquipment() {
  const GuestAddr manager = Manager();
  if (manager == 0) return;
  State& s = S();
  // With no game state the item is 0, which falls outside the table.
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  const std::int32_t item = state != 0 ? GameState{state}.current_code() : 0;
  std::int64_t index = -1;
  // ids[0] holds the item count. The unsigned compare accepts only items 33 to 32 + ids[0],
  // because 32 or below wraps to a huge value. For example, item 35 with ids[0] = 4 gives k = 3
  // and entry ids[3].
  if (!s.ids.empty() && static_cast<std::uint32_t>(item - kFirstItem - 1) < s.ids[0]) {
    // The table may be shorter than its count says.
    const auto k = static_cast<std::size_t>(item - kFirstItem);
    if (k < s.ids.size() && s.ids[k] < s.list.size()) index = s.ids[k];
  }
  // With nothing equipped, Step and Draw find no swing and do nothing for the wearers.
  if (index < 0) {
    s.swing.reset();
    Guest_WriteI32(manager + kEquipped, 0);
    return;
  }
  // The same entry keeps its swing, so position, ribbon and bob carry on. A different entry starts
  // fresh with reset set.
  if (!s.swing || s.swing->index != index) {
    s.swing = std::make_unique<AccessorySwing>();
    s.swing->index = static_cast<std::int32_t>(index);
  }
  Guest_WriteI32(manager + kEquipped, 1);
}

// With kStartup 0, a call sets it to 1 and returns 0. The next call, if no swing exists yet, reads
// the equipment, sets 3 and returns 0. Later calls return 1 and step the swing once per active
// wearer.
std::int32_t Accessories_Step(GuestAddr manager) {
  if (manager == 0) return 1;
  const std::int32_t startup = Guest_ReadI32(manager + kStartup);
  if (startup == 0) {
    Guest_WriteI32(manager + kStartup, 1);
    return 0;
  }
  State& s = S();
  if (!s.swing) {
    // Past start-up with nothing equipped, there is nothing to step.
    if (startup != 1) return 1;
    Accessories_UpdateFromEquipment();
    Guest_WriteI32(manager + kStartup, 3);
    return 0;
  }
  AccessorySwing& w = *s.swing;
  const AccessoryEntry& e = s.list[static_cast<std::size_t>(w.index)];
  for (const GuestAddr status : Wearers(manager)) {
    if (status == 0 || !IsActive(status)) continue;
    switch (e.kind) {
      case kFollower:
        // A wearer without bone 0 leaves the follower where it was.
        if (const GuestAddr bone0 = BoneMatrix(status, 0)) StepFollower(w, bone0);
        break;
      // Ribbon points are only flagged here; Draw adds them from the head bone.
      case kRibbon: w.new_point = 1; break;
      case kFlicker: StepFlicker(w); break;
      default: break;
    }
  }
  return 1;
}

// Allocates one block per call for the matrix, both rings and the longest name plus its 0. With a
// 12-byte name that is 1088 + 12 + 1 = 1101 bytes, freed after all wearers are drawn.
void Accessories_Draw(GuestAddr manager, GuestAddr ground) {
  State& s = S();
  if (manager == 0 || !s.swing) return;
  AccessorySwing& w = *s.swing;
  const AccessoryEntry& e = s.list[static_cast<std::size_t>(w.index)];
  std::size_t longest = 0;
  for (const std::string& m : e.models) longest = std::max(longest, m.size());
  const std::uint64_t size = kDrawName + longest + 1;
  if (size > 0xFFFFFFFFu) return;
  const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(size)));
  if (block == 0) return;
  for (const GuestAddr status : Wearers(manager)) {
    // Wearers without a bone set are skipped before any draw.
    if (status == 0 || !IsActive(status) || !HasBones(status)) continue;
    DrawWearer(w, e, status, ground, block);
  }
  Guest_Free(Guest_Ptr(block));
}

const std::vector<AccessoryEntry>& Accessories_List() { return S().list; }
const std::vector<std::uint8_t>& Accessories_IdTable() { return S().ids; }
const AccessorySwing* Accessories_Swing() { return S().swing.get(); }
// The swing is dropped because its index refers to the list being replaced. loaded stays set, so
// LoadTable keeps these tables.
void Accessories_UseTables(std::vector<AccessoryEntry> list, std::vector<std::uint8_t> ids) {
  State& s = S();
  s.loaded = true;
  s.list = std::move(list);
  s.ids = std::move(ids);
  s.swing.reset();
}
// This clears loaded too, so the next LoadTable reads both files again.
void Accessories_Forget() { S() = State{}; }
