/*
 * Keeps the swords dropped in the field in the item database's drop list, and moves, finds, hides
 * and draws them. Drops_Make builds each drop with its own record copy, and Drops_Add or
 * Drops_AddSword appends it. Each frame Drops_Update steps the falling and taken drops and erases
 * any whose state has become kGone; Step, Drops_Remove or Drops_Throw can set that state.
 * Drops_FindNearest and Drops_Take let a character pick a sword up. Drops_ChangeMap shows only the
 * drops tagged with the current map, and Drops_Draw and Drops_Clear walk the same list.
 */
#include "game/world/drops.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/chara/item_db.h"
#include "game/world/map_grid.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/spu2/sound.h"
#include "native/object_model.h"

namespace {

using namespace dropped_sword;
using Matrix = std::array<float, 16>;

constexpr std::int32_t kVolume = 0x3fff;
constexpr std::int32_t kLandSound = 29;
constexpr std::int32_t kTakenSound = 62;
constexpr float kStartSpeed = 0.4f;
// The limit is compared with a squared distance, so the real reach is about 1.48 units.
constexpr float kReach = 2.2f;       // squared
constexpr float kReachBack = 0.3f;   // the reach is measured from behind the character
// The 0.8 is added to the y the drop was made at (kStart), not to its current height.
constexpr float kTakenHop = 0.8f;    // a taken sword vanishes once it falls back to here

GuestAddr DropList(GuestAddr db) { return ItemDb{db}.drops(); }

// The 16 floats of a row-major matrix are copied straight from guest memory, and WriteMatrix
// stores them back the same way.
Matrix ReadMatrix(GuestAddr a) {
  Matrix m;
  std::memcpy(m.data(), Guest_Ptr(a), sizeof m);
  return m;
}
void WriteMatrix(GuestAddr a, const Matrix& m) { std::memcpy(Guest_Ptr(a), m.data(), sizeof m); }

// Rows with points as row vectors: a x b applies a first.
Matrix Mul(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  return r;
}

// A model counts as loaded only when its address is not 0 and its two load words share at least
// one set bit. The update, the map change and the draw all pass over drops whose model is not
// loaded.
bool Loaded(GuestAddr addr) {
  const SwordModel model{addr};
  return model && (model.loaded_a() & model.loaded_b()) != 0;
}

GuestPtr<SwordPart> Part(GuestAddr model, std::int32_t c) { return SwordModel{model}.part(static_cast<std::uint32_t>(c)); }

// The resting height comes from the second part of the drop's pair, part 2 x pair + 1, so pair 0
// reads part 1 and pair 1 reads part 3. It is 0 when the model has no such part.
float LyingHeight(GuestAddr drop) {
  const GuestPtr<SwordPart> part = Part(Guest_ReadU32(drop + kModel), 2 * Guest_ReadI16(drop + kPair) + 1);
  return part ? part->lying_height().get() : 0.0f;
}

// Destroys the record copy the drop owns and clears its pointer word; both callers free the drop
// right after.
void FreeRecordCopy(GuestAddr drop) {
  SwordRecord_Dtor(Guest_ReadU32(drop + kRecord), 1);
  Guest_WriteU32(drop + kRecord, 0);
}

// Frees the drop and its copy and unlinks its node; returns the next node.
GuestAddr EraseDrop(GuestAddr db, GuestAddr node) {
  const GuestAddr drop = GList_NodeValue(node);
  FreeRecordCopy(drop);
  Guest_Free(Guest_Ptr(drop));
  // GList_Erase hands back the node after the erased one, which lets Drops_Update and Drops_Clear
  // keep walking the list.
  return GList_Erase(DropList(db), node);
}

// Appends a drop; one the list has no room for is freed again.
GuestAddr Append(GuestAddr db, GuestAddr drop) {
  if (drop == 0) return 0;
  // When the insert fails the drop has no owner, so its copy and the drop itself are freed here.
  if (GList_Insert(DropList(db), GList_End(DropList(db)), drop) != 0) return drop;
  FreeRecordCopy(drop);
  Guest_Free(Guest_Ptr(drop));
  return 0;
}

void Normalise(float v[3]) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left unchanged instead of being divided by zero.
  if (length == 0.0f) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

// Lays the drop flat, keeping the direction of its blade on the ground.
void LayLevel(GuestAddr drop, float y) {
  Matrix m = ReadMatrix(drop + kMatrix);
  // c is the right row's ground part turned a quarter turn, (r.z, 0, -r.x), and a turns it back to
  // (r.x, 0, r.z). The new right row is the old one flattened onto the ground, up is straight up,
  // and facing lies on the ground across it. Example: right (0.6, 0.8, 0) gives a = (1, 0, 0) and
  // c = (0, 0, -1).
  float c[3] = {m[2], 0.0f, -m[0]};
  Normalise(c);
  float a[3] = {-c[2], 0.0f, c[0]};
  Normalise(a);
  // The position row keeps its x, z and w and takes the resting height as its y.
  const Matrix level = {a[0], a[1], a[2], 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                        c[0], c[1], c[2], 0.0f, m[12], y,    m[14], m[15]};
  WriteMatrix(drop + kMatrix, level);
}

void Step(GuestAddr drop, GuestAddr grid_cell) {
  // One radian about the sword's own x axis each frame.
  static constexpr Matrix kSpin = {1, 0, 0, 0, 0, 0.5403023f, 0.84147096f, 0, 0, -0.84147096f, 0.5403023f, 0, 0, 0, 0, 1};
  // A row vector meets kSpin first, so the turn is about the sword's own x axis. The position row
  // is kept because kSpin's last row is (0, 0, 0, 1).
  WriteMatrix(drop + kMatrix, Mul(kSpin, ReadMatrix(drop + kMatrix)));
  float v = Guest_ReadF32(drop + kSpeed);
  // The speed loses a fifth of its size plus 0.01 each frame, so a rise slows and a fall speeds
  // up. For example 0.4 becomes 0.31 and then 0.238, while -0.1 becomes -0.13.
  v = v - std::fabs(0.2f * v) - 0.01f;
  Guest_WriteF32(drop + kSpeed, v);
  // kPosition is the matrix's last row (0x10 + 48), so this also moves the position the drop is
  // drawn at.
  const float y = Guest_ReadF32(drop + kPosition + 4) + v;
  Guest_WriteF32(drop + kPosition + 4, y);
  const std::int16_t state = Guest_ReadI16(drop + kState);
  if (state == kFalling) {
    if (v > 0.0f) return;
    // With no grid, or no cell under the drop, the ground is taken as height 0.
    const GuestAddr cell = grid_cell != 0 ? MapGrid_AttrAt(grid_cell, drop + kPosition) : 0;
    const float ground = cell != 0 ? MapAttrRecord{cell}.height() : 0.0f;
    const float rest = ground + LyingHeight(drop);
    // The drop lands once its y falls below the ground plus its lying height, and is laid level at
    // exactly that height.
    if (!(y < rest)) return;
    LayLevel(drop, rest);
    Sound_PlaySe(kLandSound, drop + kPosition, kVolume);
    Guest_WriteI16(drop + kState, kLying);
  } else if (v < 0.0f && y <= Guest_ReadF32(drop + kStart) + kTakenHop) {
    Sound_PlaySe(kTakenSound, 0, kVolume);
    Guest_WriteI16(drop + kState, kGone);
  }
}

void DrawDrop(GuestAddr drop, GuestAddr scratch) {
  // Two radians about x, and half a turn about y for the second part.
  static constexpr Matrix kTilt = {1, 0, 0, 0, 0, -0.41614684f, -0.9092974f, 0, 0, 0.9092974f, -0.41614684f, 0, 0, 0, 0, 1};
  static constexpr Matrix kHalfTurn = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const GuestAddr model = Guest_ReadU32(drop + kModel);
  const Matrix placement = ReadMatrix(drop + kMatrix);
  const std::int32_t pair = Guest_ReadI16(drop + kPair);
  // Parts 2 x pair and 2 x pair + 1 are drawn. Each part goes through its offset, then the tilt,
  // then the half turn for the second part only, and last the drop's placement, since Mul applies
  // its left side first. The result is written to guest scratch memory whose address Sword_DrawAt
  // takes.
  for (std::int32_t k = 0; k < 2; ++k) {
    const std::int32_t c = 2 * pair + k;
    Matrix local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A part the model lacks is drawn with no offset.
    if (const GuestPtr<SwordPart> part = Part(model, c))
      for (std::uint32_t i = 0; i < 3; ++i) local[12 + i] = part->offset()[i];
    local = Mul(local, kTilt);
    if (k == 1) local = Mul(local, kHalfTurn);
    WriteMatrix(scratch, Mul(local, placement));
    Sword_DrawAt(model, c, scratch, 0);
  }
}

}  // namespace

GuestAddr Drops_Make(GuestAddr model, GuestAddr record, GuestAddr matrix) {
  const GuestAddr drop = Guest_Addr(Guest_Alloc(kSize));
  if (drop == 0) return 0;
  // Without its copy a drop would later read a record at address 0.
  const GuestAddr copy = Guest_Addr(Guest_Alloc(kSwordRecordSize));
  if (copy == 0) {
    Guest_Free(Guest_Ptr(drop));
    return 0;
  }
  // The copy is initialised and then overwritten byte for byte with the whole source record, so
  // later writes to the source do not reach the drop.
  SwordRecord_Init(copy);
  std::memmove(Guest_Ptr(copy), Guest_Ptr(record), kSwordRecordSize);
  Guest_WriteU32(drop + kModel, model);
  Guest_WriteU32(drop + kRecord, copy);
  std::memmove(Guest_Ptr(drop + kMatrix), Guest_Ptr(matrix), 64);
  Guest_WriteF32(drop + kSpeed, kStartSpeed);
  // The start height is the y of the matrix's position row (byte 52); the taken hop ends relative
  // to it.
  Guest_WriteF32(drop + kStart, Guest_ReadF32(matrix + 52));
  // A record at stage 0 gets pair 1 and any other stage gets pair 0; the pair picks which two
  // model parts are drawn.
  Guest_WriteI16(drop + kPair, SwordRecord{copy}.stage() == 0 ? 1 : 0);
  Guest_WriteI16(drop + kState, kFalling);
  Guest_WriteI16(drop + kShown, 1);
  // This must come after the model and pair writes, because LyingHeight reads both. The fall then
  // starts one lying height above the point where the sword was dropped.
  Guest_WriteF32(drop + kPosition + 4, Guest_ReadF32(drop + kPosition + 4) + LyingHeight(drop));
  return drop;
}

void Drops_Add(GuestAddr db, GuestAddr model, GuestAddr record, GuestAddr matrix) {
  if (db == 0 || model == 0 || record == 0) return;
  if (Append(db, Drops_Make(model, record, matrix)) == 0) return;
  // Nothing is printed when the drop could not be made or kept. Setting the QMR_TRACE_DROPS
  // environment variable prints each drop's position row.
  if (std::getenv("QMR_TRACE_DROPS") != nullptr)
    std::printf("[swords] one dropped at %.2f %.2f %.2f\n", static_cast<double>(Guest_ReadF32(matrix + 48)),
                static_cast<double>(Guest_ReadF32(matrix + 52)), static_cast<double>(Guest_ReadF32(matrix + 56)));
}

std::int32_t Drops_AddSword(GuestAddr db, GuestAddr record, GuestAddr matrix) {
  if (db == 0 || record == 0) return 0;
  const GuestAddr model = ItemDb_GetSwordModel(db, SwordRecord{record}.model_id(), 0);
  if (model == 0) return 0;
  return Append(db, Drops_Make(model, record, matrix)) != 0 ? 1 : 0;
}

GuestAddr Drops_FindNearest(GuestAddr db, GuestAddr matrix) {
  if (db == 0 || matrix == 0) return 0;
  float f[3], p[3];
  // f is the facing row and p is a point 0.3 behind the character along it. A drop counts only
  // when it lies ahead of p along f and its squared distance from p is below kReach. Example:
  // facing (0, 0, 1) at the origin gives p = (0, 0, -0.3); a drop at (0, 0, 1) is 1.69 away and is
  // found, while one at (0, 0, 1.3) is 2.56 away and is not.
  for (std::uint32_t i = 0; i < 3; ++i) {
    f[i] = Guest_ReadF32(matrix + 32 + 4 * i);
    p[i] = Guest_ReadF32(matrix + 48 + 4 * i) - kReachBack * f[i];
  }
  GuestAddr best = 0;
  float best_d = kReach;
  const GuestAddr list = DropList(db);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr drop = GList_NodeValue(n);
    // Hidden drops cannot be found.
    if (Guest_ReadI16(drop + kShown) == 0) continue;
    float e[3];
    for (std::uint32_t i = 0; i < 3; ++i) e[i] = p[i] - Guest_ReadF32(drop + kPosition + 4 * i);
    if (!(f[0] * e[0] + f[1] * e[1] + f[2] * e[2] < 0.0f)) continue;
    const float d = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    // The test is strictly less than, so of two drops at the same distance the one earlier in the
    // list wins.
    if (d < best_d) {
      best_d = d;
      best = drop;
    }
  }
  return best;
}

GuestAddr Drops_Take(GuestAddr drop) {
  const GuestAddr copy = Guest_ReadU32(drop + kRecord);
  if (copy == 0) return 0;
  const SwordRecord sword{copy};
  // swords_taken grows only while the record's counted flag is 0, and then the flag is set, so
  // taking the same record again adds nothing. With no game state the flag is still set.
  if (sword.counted() == 0) {
    if (const GameState state{Guest_ReadU32(kGuestGameStateWord)}) state.swords_taken()++;
    sword.counted() = 1;
  }
  sword.wear() = 0;
  sword.tally() = 0;
  sword.kills() = 0;
  // The drop keeps pointing to this same copy, which EraseDrop destroys when the drop is erased.
  return copy;
}

void Drops_Throw(GuestAddr drop, std::int32_t state) {
  // Restarting the speed at 0.4 makes a drop thrown into kTaken hop up before Step ends it; any
  // state is written as given.
  Guest_WriteF32(drop + kSpeed, kStartSpeed);
  Guest_WriteI16(drop + kState, static_cast<std::int16_t>(state));
}

// Only marks the drop; the next Drops_Update frees it.
void Drops_Remove(GuestAddr drop) { Guest_WriteI16(drop + kState, kGone); }

// The address of the position row inside the drop, valid until the drop is erased.
GuestAddr Drops_GetPosition(GuestAddr drop) { return drop + kPosition; }

void Drops_ChangeMap(GuestAddr db, std::int32_t new_map, std::int32_t left_map) {
  if (db == 0) return;
  const GuestAddr list = DropList(db);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr drop = GList_NodeValue(n);
    // Drops whose model is not loaded keep both their shown and map-tag words.
    if (!Loaded(Guest_ReadU32(drop + kModel))) continue;
    // Only drops shown so far take the map being left as their tag. Example: leaving map 3 for map
    // 5 tags the shown drops 3 and hides them, then shows the drops tagged 5.
    if (Guest_ReadI16(drop + kShown) == 1) Guest_WriteI16(drop + kMapTag, static_cast<std::int16_t>(left_map));
    const bool here = Guest_ReadI16(drop + kMapTag) == static_cast<std::int16_t>(new_map);
    Guest_WriteI16(drop + kShown, here ? 1 : 0);
  }
}

void Drops_Update(GuestAddr db, GuestAddr grid_cell) {
  if (db == 0) return;
  const GuestAddr list = DropList(db);
  for (GuestAddr n = GList_First(list); n != GList_End(list);) {
    const GuestAddr drop = GList_NodeValue(n);
    const std::int16_t state = Guest_ReadI16(drop + kState);
    // Lying drops, hidden drops and drops of unloaded models are not moved.
    if (Loaded(Guest_ReadU32(drop + kModel)) && Guest_ReadI16(drop + kShown) == 1 &&
        (state == kFalling || state == kTaken))
      Step(drop, grid_cell);
    // The state is read again after Step, so a drop that became kGone this frame is erased at
    // once, shown or loaded or not.
    n = Guest_ReadI16(drop + kState) == kGone ? EraseDrop(db, n) : GList_NodeNext(n);
  }
}

void Drops_Draw(GuestAddr db) {
  if (db == 0) return;
  const GuestAddr list = DropList(db);
  GuestAddr scratch = 0;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr drop = GList_NodeValue(n);
    if (!Loaded(Guest_ReadU32(drop + kModel)) || Guest_ReadI16(drop + kShown) == 0) continue;
    // One 64-byte scratch matrix is made at the first drop to be drawn and shared by all the rest.
    // If it cannot be made, nothing more is drawn.
    if (scratch == 0) scratch = Guest_Addr(Guest_Alloc(64));
    if (scratch == 0) return;
    DrawDrop(drop, scratch);
  }
  if (scratch != 0) Guest_Free(Guest_Ptr(scratch));
}

void Drops_Clear(GuestAddr db) {
  if (db == 0) return;
  const GuestAddr list = DropList(db);
  // EraseDrop returns the next node, so the walk ends with the list empty.
  for (GuestAddr n = GList_First(list); n != GList_End(list);) n = EraseDrop(db, n);
}
