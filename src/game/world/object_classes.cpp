/*
 * Builds and runs the world's placed objects. Objects_Spawn turns a kind-table entry into a map
 * effect, a placed sound, or a heap object of one class (crate, door, scenery, pickup, drop, held,
 * static). A heap object gets a class vtable, a per-kind shape shared by every object of that
 * kind, a placement, an optional item volume and a place at the end of the manager's list. Each
 * Update starts from the ground record under the object, which gives its colour, height and
 * blocking, and each Draw tints by that colour and draws the model, boned while held. Crates also
 * carry a rigid-body state that Crate_Step moves against the grid each frame. The registrations at
 * the end bind each class method to the guest address its vtable slot calls.
 */
#include "game/world/object_classes.h"

#include <cmath>
#include <cstring>
#include <map>

#include "game/world/bones.h"
#include "game/world/camera.h"
#include "game/world/effect_spawners.h"
#include "game/world/map_grid.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "native/object_model.h"

using namespace obj;

namespace {

float F32(GuestAddr a) { return Guest_ReadF32(a); }
void SetF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
std::uint16_t Flags(GuestAddr o) { return Object{o}.flags(); }
void SetFlags(GuestAddr o, std::uint16_t f) { Object{o}.flags() = f; }
void AddFlags(GuestAddr o, std::uint16_t f) { SetFlags(o, static_cast<std::uint16_t>(Flags(o) | f)); }
void ClearFlags(GuestAddr o, std::uint16_t f) { SetFlags(o, static_cast<std::uint16_t>(Flags(o) & ~f)); }
// Needs both a holder and the kHeld flag; either one alone counts as not held.
bool Held(GuestAddr o) { return Object{o}.holder().get().addr() != 0 && (Flags(o) & kHeld) != 0; }

// Read and Write copy n consecutive f32 words between guest memory and a host array.
void Read(GuestAddr a, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = F32(a + 4 * static_cast<GuestAddr>(i));
}
void Write(GuestAddr a, const float* v, int n) {
  for (int i = 0; i < n; ++i) SetF32(a + 4 * static_cast<GuestAddr>(i), v[i]);
}
// Indices 0, 5, 10 and 15 (i % 5 == 0) are the diagonal of a 4x4 float matrix, so this writes the
// identity.
void WriteIdentity(GuestAddr a) {
  for (int i = 0; i < 16; ++i) SetF32(a + 4 * static_cast<GuestAddr>(i), i % 5 == 0 ? 1.0f : 0.0f);
}

// Kinds' shapes by kind index: made on a kind's first spawn, never freed.
std::map<std::int32_t, GuestAddr>& Shapes() {
  // Function-local static map, so it lives across spawns and frames; only Objects_ForgetShapes
  // empties it.
  static std::map<std::int32_t, GuestAddr> shapes;
  return shapes;
}

// The ground record under a point (0 without a grid or record), handed to the
// grid in a fixed scratch vector: objects ask every frame, and a heap block
// would cost a walk of the heap each time.
constexpr GuestAddr kGroundPoint = kGuestScratchStart + 0x3F30;
// The w of 1.0 fills the vector's fourth float. The scratch vector is rewritten on every call, so
// each lookup replaces the one before.
GuestAddr GroundAt(GuestAddr grid, const float p[3]) {
  if (grid == 0) return 0;
  const float point[4] = {p[0], p[1], p[2], 1.0f};
  Write(kGroundPoint, point, 4);
  return MapGrid_AttrAt(grid, kGroundPoint);
}
// A null record is never blocked and has height 0, so callers need no check of their own.
bool Blocked(GuestAddr record) { return record != 0 && (MapAttrRecord{record}.flags() & kAttrBlocked) != 0; }
float GroundHeight(GuestAddr record) { return record != 0 ? MapAttrRecord{record}.height() : 0.0f; }

// The first step of every Update: the colour of the ground under the object.
GuestAddr TakeGroundColour(GuestAddr o, GuestAddr grid) {
  // The position is handed over as a host view of the object's own x, y, z floats. The colour and
  // light change only when a record is found, so an object off the grid keeps its last colour. The
  // record is returned so callers can test its height and blocking without a second lookup.
  const GuestAddr record = GroundAt(grid, static_cast<const float*>(Guest_Ptr(Object{o}.position().addr())));
  if (record != 0) {
    Object{o}.colour()[0] = static_cast<float>(MapAttrRecord{record}.red());
    Object{o}.colour()[1] = static_cast<float>(MapAttrRecord{record}.green());
    Object{o}.colour()[2] = static_cast<float>(MapAttrRecord{record}.blue());
    Object{o}.light() = 1.0f;
  }
  return record;
}

// The world matrix of bone `bone` of the holder's bone set, 0 when the set
// has no such bone (the object then keeps its own matrix).
GuestAddr HolderBone(GuestAddr o, std::int32_t bone) {
  // Only called while Held, so the holder is set. The holder's bone set gives the bone's world
  // matrix.
  return Bones_Bone(Bones_OfStatus(Object{o}.holder().get().addr()), bone);
}
void FollowBone(GuestAddr o, std::int32_t bone) {
  // The whole 64-byte matrix is copied, rotation rows and translation row alike, so the object
  // takes the bone's pose every frame it is drawn.
  if (const GuestAddr b = HolderBone(o, bone)) std::memmove(Guest_Ptr(Object{o}.matrix().addr()), Guest_Ptr(b), 64);
}

void GroundTint(GuestAddr o) {
  const Object object{o};
  // Dividing by 127 makes a colour of 127 draw untinted. A new object's 128 draws about 1.008
  // bright until TakeGroundColour replaces it.
  Objects_SetDrawTint(object.colour()[0] / 127.0f, object.colour()[1] / 127.0f, object.colour()[2] / 127.0f, 0);
}
void DrawModel(GuestAddr o) {
  // Boned while held, placed otherwise.
  const GuestAddr name = ObjectKinds_GuestName(Object{o}.kind());
  if (Held(o)) {
    Objects_DrawModelBoned(name, Object{o}.matrix().addr());
  } else {
    Objects_DrawModelPlaced(name, Object{o}.matrix().addr());
  }
}
// Step 4 of drawing for the plain classes: the bone while held, the ground
// tint and the model.
void DrawOnBone(GuestAddr o, std::int32_t bone, bool follow) {
  // With no shape, nothing is drawn and no tint is set.
  if (Object{o}.shape().get().addr() == 0) return;
  if (follow && Held(o)) FollowBone(o, bone);
  GroundTint(o);
  DrawModel(o);
}

// The eight corner points of the object's shape through its matrix's first
// three rows, at `position`.
void ShapePoints(GuestAddr o, const float position[3], float out[8][4]) {
  // The eight points are transformed as row vectors (p times the matrix's first three rows). The
  // matrix's translation is left out and `position` is added instead, so a position that is not
  // yet applied can be tested. Example: with the identity matrix, point (1, 0, 0) at position (5,
  // 0, 2) gives (6, 0, 2).
  const GuestAddr shape = Object{o}.shape().get().addr();
  float m[12];
  Read(Object{o}.matrix().addr(), m, 12);
  for (int i = 0; i < 8; ++i) {
    float p[3];
    // Shape points sit four floats apart; only x, y, z of each are read.
    Read(ObjectShape{shape}.points()[4 * static_cast<std::uint32_t>(i)].addr(), p, 3);
    for (int k = 0; k < 3; ++k) out[i][k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + position[k];
    out[i][3] = 1.0f;
  }
}

void PlaySound(GuestAddr o, std::int32_t b2, const std::int32_t ids[3]) {
  // b2 picks one of the three ids. A b2 of 3 plays sound 0, and a b2 outside 0..3 plays nothing.
  if (b2 < 0 || b2 > 3) return;
  Sound_PlaySe(b2 == 3 ? 0 : ids[b2], Object{o}.position().addr(), 0x3fff);
}

// Gives a zeroed block with the base object's defaults: identity matrix, velocity w of 1.0, colour
// 128, light 1, base vtable and type 7. Spawn overwrites the vtable and type. Returns 0 when the
// heap cannot give the block.
GuestAddr NewObject(std::uint32_t size) {
  void* p = Guest_Alloc(size);
  if (p == nullptr) return 0;
  std::memset(p, 0, size);
  const GuestAddr o = Guest_Addr(p);
  WriteIdentity(Object{o}.matrix().addr());
  Object{o}.velocity()[3] = 1.0f;
  for (GuestAddr k = 0; k < 3; ++k) Object{o}.colour()[k] = 128.0f;
  Object{o}.light() = 1.0f;
  Object{o}.vtable() = GuestPtr<GuestVtable>(kObjectVtable);
  Object{o}.type() = 7;
  return o;
}

struct ClassInfo {
  std::uint32_t size;
  GuestAddr vtable;
  std::int32_t type;
};
// Classes 5 and 7 share the pickup size and type 2 but have their own vtables. Any class not
// listed, 4 included, becomes the plain held class with type 7. Classes 8 and 9 never get here,
// because Spawn handles them first.
ClassInfo ClassOf(std::int32_t klass) {
  switch (klass) {
    case 0: return {kCrateSize, kCrateVtable, 3};
    case 1: return {kDoorSize, kDoorVtable, 0};
    case 2: return {kScenerySize, kSceneryVtable, 4};
    case 3: return {kPickupSize, kPickupVtable, 1};
    case 5: return {kPickupSize, kPickup5Vtable, 2};
    case 7: return {kPickupSize, kPickup7Vtable, 2};
    case 6: return {kBaseSize, kHeld6Vtable, 6};
    default: return {kBaseSize, kHeldVtable, 7};
  }
}

// operator[] inserts a 0 entry for a new kind. If the allocation then fails, the entry stays 0 and
// the next spawn of that kind tries again.
GuestAddr ShapeFor(std::int32_t kind, const ObjectKind& k) {
  GuestAddr& shape = Shapes()[kind];
  if (shape != 0) return shape;
  void* p = Guest_Alloc(kShapeSize);
  if (p == nullptr) return 0;
  std::memset(p, 0, kShapeSize);
  shape = Guest_Addr(p);
  // Shape layout: the kind's size x, y, z, then 1.0 at +12, then eight points. Each point is a
  // corner-table entry scaled per axis by the size, so a table corner (a, b, c) becomes (a*sx,
  // b*sy, c*sz) with w 1.0.
  Write(shape, k.size, 3);
  SetF32(shape + 12, 1.0f);
  for (GuestAddr i = 0; i < 8; ++i) {
    float c[4];
    Read(kObjectCorners + 12 * i, c, 3);
    for (int a = 0; a < 3; ++a) c[a] *= k.size[a];
    c[3] = 1.0f;
    Write(ObjectShape{shape}.points()[4 * i].addr(), c, 4);
  }
  // The kind is stored on the shape so that Object_SetModel can copy it onto every object that
  // uses the shape.
  ObjectShape{shape}.kind() = kind;
  return shape;
}

template <typename Sig, typename... Args>
auto Virtual(GuestAddr o, std::uint32_t slot, Args... args) {
  // The call goes through the object's own guest vtable slot with the object as first argument, so
  // it reaches the class method registered below.
  return GuestCall<Sig>(Guest_VirtualAddress(o, kVtable, slot), o, args...);
}

// Set while a random map effect spawns its pick: a pick that is itself such
// a kind spawns nothing (a kind table could point them at each other for
// ever).
bool g_picking = false;

// Class 8: a map effect by b2, at the matrix's position; makes no object.
void SpawnMapEffect(GuestAddr manager, const ObjectKind& k, GuestAddr matrix) {
  // Offset 0x30 is the fourth row of the 4x4 float matrix, which is its translation.
  const GuestAddr at = matrix + 0x30;
  switch (k.b2) {
    case 0:
      Effects_AddSmokeEmitter(at, k.item);
      break;
    case 1:
      Effects_AddCandleFlame(at);
      break;
    case 2: {
      if (g_picking) return;
      // One of three kinds from the random-effect table, chosen by Host_Rand() % 3.
      const std::int32_t pick = I32(kRandomEffectKinds + 4 * static_cast<GuestAddr>(Host_Rand() % 3));
      g_picking = true;
      // The spawned pick's own object, if it makes one, is not returned here; Spawn still adds it
      // to the manager's list.
      Objects_Spawn(manager, pick, matrix);
      g_picking = false;
      break;
    }
    case 3:
      Effects_AddFirefly(at);
      break;
    default:
      break;
  }
}

}  // namespace

void Object_CallPlace(GuestAddr object, GuestAddr matrix) {
  // Place takes a trailing 0 after the matrix.
  Virtual<void(GuestAddr, GuestAddr, std::int32_t)>(object, objslot::kPlace, matrix, 0);
}

void Object_CallRelease(GuestAddr object, const float v[4], std::int32_t thrown) {
  Virtual<void(GuestAddr, float, float, float, float, std::int32_t)>(object, objslot::kRelease, v[0], v[1], v[2],
                                                                      v[3], thrown);
}

// Only the map is cleared; shape blocks stay in the guest heap for the objects that use them, and
// a later spawn of a kind makes a new shape.
void Objects_ForgetShapes() { Shapes().clear(); }

// Order matters here. The shape is made before the object, so no object exists without a shape.
// The vtable and type are set before any virtual call, so SetModel and Place reach the class's
// methods; for a crate, SetModel computes mass and inertia. Place sets the matrix before the
// object joins the volumes.
GuestAddr Objects_Spawn(GuestAddr manager, std::int32_t kind, GuestAddr matrix) {
  const ObjectKind* k = ObjectKinds_Find(kind);
  if (k == nullptr) return 0;
  // Classes 8 and 9 produce effects or sounds only and return 0, as does a kind missing from the
  // table.
  if (k->klass == 8) {
    SpawnMapEffect(manager, *k, matrix);
    return 0;
  }
  if (k->klass == 9) {
    Effects_AddPlacedSound(matrix + 0x30, k->item, k->b2, k->b0);
    return 0;
  }
  const ClassInfo info = ClassOf(k->klass);
  const GuestAddr shape = ShapeFor(kind, *k);
  // No object is allocated when the shape could not be made.
  const GuestAddr o = shape != 0 ? NewObject(info.size) : 0;
  if (o == 0) return 0;
  Object{o}.vtable() = GuestPtr<GuestVtable>(info.vtable);
  Object{o}.type() = info.type;
  // Crates and pickups start with counter 10. Pickups also wait 16 frames in StepTaken, and a
  // crate's rotation starts as the identity.
  switch (k->klass) {
    case 0:
      Object{o}.counter() = 10;
      WriteIdentity(Crate{o}.rotation().addr());
      break;
    case 3:
    case 5:
    case 7:
      Object{o}.counter() = 10;
      Pickup{o}.countdown() = 16;
      break;
    default:
      break;
  }
  Virtual<void(GuestAddr, GuestAddr)>(o, objslot::kSetModel, shape);
  Object{o}.kind() = static_cast<std::int16_t>(kind);
  Object{o}.b2() = k->b2;
  Object{o}.b0() = k->b0;
  Object_CallPlace(o, matrix);
  // A crate joins only when the manager has a volume set.
  if (const GuestAddr volumes = Guest_ReadU32(manager + objmgr::kVolumes))
    Virtual<GuestAddr(GuestAddr, GuestAddr)>(o, objslot::kJoin, volumes);
  GList_Insert(manager + objmgr::kList, GList_End(manager + objmgr::kList), o);
  return o;
}

// Each random value lies in -1000..1000 and the pair is scaled to a horizontal length of 0.02,
// with 0.2 upward. Example: dx 300 and dz 400 give length 500 and velocity (0.012, 0.2, 0.016). If
// both values are 0 the object goes straight up.
GuestAddr Objects_SpawnTossed(GuestAddr manager, std::int32_t kind, GuestAddr matrix) {
  const GuestAddr o = Objects_Spawn(manager, kind, matrix);
  if (o == 0) return 0;
  float dx = static_cast<float>(Host_Rand() % 2001 - 1000);
  float dz = static_cast<float>(Host_Rand() % 2001 - 1000);
  if (const float length = std::sqrt(dx * dx + dz * dz); length != 0.0f) {
    dx = dx / length * 0.02f;
    dz = dz / length * 0.02f;
  }
  const float v[4] = {dx, 0.2f, dz, 0.0f};
  Object_CallRelease(o, v, 0);
  return o;
}

namespace objclass {

// Every class registers this destructor. It puts back the base vtable before the final destroy,
// and a null object returns 0.
GuestAddr Object_Dtor(GuestAddr object, std::int32_t flag) {
  if (object == 0) return 0;
  Object{object}.vtable() = GuestPtr<GuestVtable>(kObjectVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(object), flag));
}

// The class Updates return 0 only for a broken crate or a collected pickup; everything else
// returns 1.
std::int32_t Object_Update(GuestAddr object, GuestAddr grid) {
  TakeGroundColour(object, grid);
  return 1;
}

// 29 is the bone of the holder's bone set that the object follows while held.
void Object_Draw(GuestAddr object) { DrawOnBone(object, 29, true); }
std::int32_t Object_One(GuestAddr) { return 1; }
std::int32_t Object_Zero(GuestAddr) { return 0; }
void Object_Nothing(GuestAddr) {}

void Object_Place(GuestAddr object, GuestAddr matrix) {
  std::memmove(Guest_Ptr(Object{object}.matrix().addr()), Guest_Ptr(matrix), 64);
}

// Each object adds one use to its shape.
void Object_SetModel(GuestAddr object, GuestAddr shape) {
  Object{object}.shape() = GuestPtr<ObjectShape>(shape);
  Object{object}.kind() = static_cast<std::int16_t>(ObjectShape{shape}.kind());
  ObjectShape{shape}.uses() += 1;
}

void Object_SetHolder(GuestAddr object, GuestAddr status) {
  AddFlags(object, kHeld);
  Object{object}.holder() = GuestPtr<CharaStatus>(status);
}

// The position moves once by the new velocity at release; only x, y, z are added, while all four
// components are stored.
void Object_Release(GuestAddr object, float vx, float vy, float vz, float vw, std::int32_t) {
  ClearFlags(object, kHeld);
  Object{object}.holder() = nullptr;
  const float v[4] = {vx, vy, vz, vw};
  Write(Object{object}.velocity().addr(), v, 4);
  for (GuestAddr k = 0; k < 3; ++k) Object{object}.position()[k] += v[k];
}

std::int32_t Door_Update(GuestAddr object, GuestAddr grid) {
  TakeGroundColour(object, grid);
  // A counter of 0 means the door is at rest and nothing moves.
  const std::int32_t f = Object{object}.counter();
  if (f == 0) return 1;
  // Frames count down from 10; a count outside the table's 11 steps (a
  // script's word) slides no further.
  float b = 0.0f;
  // A count above 10 keeps the door at its base until it counts down into range. A negative count
  // never reaches 0 and keeps it at its base.
  if (f > 0 && f <= 10) {
    // near reads table step 10 - f and far reads step f. At f = 10 they are steps 0 and 10; at f =
    // 1 they are steps 9 and 1. word84 picks which one is used and its sign.
    const float near = F32(kDoorSteps + 4 * static_cast<GuestAddr>(10 - f));
    const float far = F32(kDoorSteps + 4 * static_cast<GuestAddr>(f));
    switch (Object{object}.word84()) {
      case 0: b = -near; break;
      case 1: b = near; break;
      case 2: b = -far; break;
      case 3: b = far; break;
      default: break;
    }
  }
  Object{object}.counter() = f - 1;
  for (GuestAddr k = 0; k < 3; ++k)
    Object{object}.position()[k] = Door{object}.base()[k] + b * Door{object}.direction()[k];
  return 1;
}

void Door_Draw(GuestAddr object) { DrawOnBone(object, 29, true); }

void Door_Place(GuestAddr object, GuestAddr matrix) {
  Object_Place(object, matrix);
  // The base is the placement's translation row; the direction is its first row.
  std::memmove(Guest_Ptr(Door{object}.base().addr()), Guest_Ptr(matrix + 0x30), 16);
  std::memmove(Guest_Ptr(Door{object}.direction().addr()), Guest_Ptr(matrix), 16);
}

void Door_Slide(GuestAddr object, std::int32_t direction) {
  // Restarts the 10-frame slide with word84 as the selector that Door_Update reads.
  Object{object}.word84() = direction;
  Object{object}.counter() = 10;
}

std::int32_t Scenery_Update(GuestAddr object, GuestAddr grid) {
  // word84 0 means the ground colour has not been taken since placement; it is taken once only.
  if (Object{object}.word84() == 0) {
    TakeGroundColour(object, grid);
    Object{object}.word84() = 1;
  }
  // counter is an angle in degrees. A value over 360 loses 360, so 361 becomes 1 and 360 stays
  // 360.
  auto advance = [&](std::int32_t step) {
    std::int32_t angle = Object{object}.counter() + step;
    if (angle > 360) angle -= 360;
    Object{object}.counter() = angle;
  };
  // With b0 5 the object bobs along the placement's second and third rows by sin(angle), at 0.01
  // and 0.05 of it, from the placed translation. The angle then advances 3..10 degrees.
  if (Object{object}.b0() == 5) {
    const float a = std::sin(static_cast<float>(Object{object}.counter()) * 3.14159265f / 180.0f);
    for (GuestAddr k = 0; k < 3; ++k)
      Object{object}.position()[k] = Scenery{object}.base_matrix()[12 + k] +
                                     0.01f * a * Scenery{object}.base_matrix()[4 + k] +
                                     0.05f * a * Scenery{object}.base_matrix()[8 + k];
    advance((Host_Rand() & 7) + 3);
  }
  // A nonzero b2 also advances the angle 3..6 degrees for Scenery_Draw's flicker. Both advances
  // can happen in the same frame.
  if (Object{object}.b2() != 0) advance((Host_Rand() & 3) + 3);
  return 1;
}

void Scenery_Draw(GuestAddr object) {
  if (Object{object}.shape().get().addr() == 0) return;
  const auto tint = &Objects_SetDrawTint;
  // b2 selects the light: 0 takes the ground tint, 1 flickers near the camera in a nonzero time
  // band, and 2 draws untinted.
  switch (Object{object}.b2()) {
    case 0:
      GroundTint(object);
      break;
    case 1: {
      const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
      const std::int32_t band = state != 0 ? GameState{state}.time_band().get() : 0;
      if (band == 0) {
        GroundTint(object);
        break;
      }
      const GuestPtr<CameraManager> camera = Camera_ManagerWord();
      float d2 = 0.0f;
      bool near = false;
      if (camera) {
        for (GuestAddr k = 0; k < 3; ++k) {
          const float d = camera->view()[k] - Object{object}.position()[k];
          d2 += d * d;
        }
        // d2 is a squared distance, so the limit of 100 means within 10 units. With no camera the
        // object is never near.
        near = d2 < 100.0f;
      }
      if (near) {
        const float c = static_cast<float>(Object{object}.counter()) * 3.14159265f / 180.0f;
        // l is 1, plus random noise up to 255 × 0.0003125 (about 0.08), plus 0.08 times a sum of
        // sines of the angle. Example: at 90 degrees every term but sin(c) is 0, so l lies between
        // 1.08 and about 1.16. Red gets 0.1 more.
        const float l = static_cast<float>(Host_Rand() & 255) * 0.00031250002f +
                        0.08f * (0.5f * std::sin(2 * c) + std::sin(c) + 0.25f * std::sin(4 * c) +
                                 0.16f * std::sin(6 * c) + 0.125f * std::sin(8 * c)) +
                        1.0f;
        tint(l + 0.1f, l, l, 1);
      } else {
        tint(1.0f, 1.0f, 1.0f, 1);
      }
      break;
    }
    case 2:
      tint(1.0f, 1.0f, 1.0f, 1);
      break;
    default:
      break;  // the last tint set stays
  }
  DrawModel(object);
}

void Scenery_Place(GuestAddr object, GuestAddr matrix) {
  Object_Place(object, matrix);
  // Keeps the placement for the bobbing. word84 0 makes the next Update take the ground colour
  // again.
  std::memmove(Guest_Ptr(Scenery{object}.base_matrix().addr()), Guest_Ptr(matrix), 64);
  Object{object}.word84() = 0;
}

namespace {

// Gravity per frame for pickups; crates fall at twice this.
constexpr float kPickupFall = 0.016333334f;

// Moves the position by the velocity and lets gravity act.
void Fall(GuestAddr o) {
  // The move comes first and the gravity after it, so a fall starts at the velocity already held.
  for (GuestAddr k = 0; k < 3; ++k) Object{o}.position()[k] += Object{o}.velocity()[k];
  Object{o}.velocity()[1] -= kPickupFall;
}
void UndoMove(GuestAddr o) {
  // Steps back by this frame's velocity and stops the horizontal motion; the vertical velocity
  // stays.
  for (GuestAddr k = 0; k < 3; ++k) Object{o}.position()[k] -= Object{o}.velocity()[k];
  Object{o}.velocity()[0] = 0.0f;
  Object{o}.velocity()[2] = 0.0f;
}

// The countdown of a thing taken; 0 once the manager accepted it.
std::int32_t StepTaken(GuestAddr o) {
  // Objects that are not taken go on living. A taken object counts down first. Example: at
  // countdown 16, frames 1 to 16 count it down, and the collect is tried on frame 17.
  if ((Flags(o) & kTaken) == 0) return 1;
  if (const std::int32_t left = Pickup{o}.countdown(); left != 0) {
    Pickup{o}.countdown() = left - 1;
    return 1;
  }
  const std::int32_t type = Object{o}.type();
  // Only types 1 and 2 can be collected. When the manager refuses, the object waits a fresh 16
  // frames and is no longer taken.
  if ((type == 1 || type == 2) &&
      Objects_Collect(Guest_ReadU32(kObjectManagerWord), o, 1) != 0)
    return 0;
  Pickup{o}.countdown() = 16;
  ClearFlags(o, kTaken);
  return 1;
}

float GroundLevel(GuestAddr o, GuestAddr record) {
  // The rest height: the ground height plus the shape's y size.
  return GroundHeight(record) + Object{o}.shape()->size()[1];
}

}  // namespace

std::int32_t Pickup_Update(GuestAddr object, GuestAddr grid) {
  const GuestAddr record = TakeGroundColour(object, grid);
  const bool taken = (Flags(object) & kTaken) != 0;
  // A held pickup does nothing here, since Pickup_Draw places it on the bone.
  if ((Flags(object) & kHeld) != 0 && !taken) return 1;
  const float g = GroundLevel(object, record);
  // A blocked cell undoes the move and lifts the pickup to the ground level if it has sunk below
  // it. Taken pickups skip this and keep their upward release.
  if (Blocked(record) && !taken) {
    UndoMove(object);
    if (g > Object{object}.position()[1]) {
      Object{object}.velocity()[1] = 0.0f;
      Object{object}.position()[1] = g;
    }
    return 1;
  }
  if (Object{object}.position()[1] > g) {
    Fall(object);
  } else {
    Object{object}.position()[1] = g;
  }
  return StepTaken(object);
}

std::int32_t Drop_Update(GuestAddr object, GuestAddr grid) {
  const GuestAddr record = TakeGroundColour(object, grid);
  const bool taken = (Flags(object) & kTaken) != 0;
  if ((Flags(object) & kHeld) != 0 && !taken) return 1;
  const float g = GroundLevel(object, record);
  // Unlike Pickup_Update, a blocked cell undoes the move even while taken, and the drop is not
  // lifted.
  if (Blocked(record)) {
    UndoMove(object);
  } else if (Object{object}.position()[1] > g) {
    Fall(object);
  } else {
    Object{object}.position()[1] = g;
    // The position is read before the matrix is reset to the identity and written back after it
    // with y at ground level, so a landed drop loses its rotation but not its place.
    const GuestArray<float, 4> at = Object{object}.position();
    const float position[4] = {at[0], g, at[2], at[3]};
    WriteIdentity(Object{object}.matrix().addr());
    Write(Object{object}.position().addr(), position, 4);
  }
  return StepTaken(object);
}

void Pickup_Draw(GuestAddr object) {
  if (Object{object}.shape().get().addr() == 0) return;
  if (Held(object)) {
    if (const GuestAddr bone = HolderBone(object, 29)) {
      float before[3];
      // The previous position is read before the bone matrix is copied over the object's matrix.
      Read(Object{object}.position().addr(), before, 3);
      std::memmove(Guest_Ptr(Object{object}.matrix().addr()), Guest_Ptr(bone), 64);
      // While counter is nonzero, each frame moves the position halfway between its previous value
      // and the bone's position. Example: 0 then bone 4 gives 2, then 3. Not held resets counter
      // to 10.
      if (Object{object}.counter() != 0) {
        for (GuestAddr k = 0; k < 3; ++k)
          Object{object}.position()[k] = (before[k] + BoneRecord{bone}.position()[k]) * 0.5f;
      }
    }
  } else {
    Object{object}.counter() = 10;
  }
  GroundTint(object);
  DrawModel(object);
}

std::int32_t Pickup_Take(GuestAddr object, std::int32_t) {
  // Released straight up at 0.2 and marked taken, so StepTaken starts its countdown; the second
  // argument is unused.
  const float v[4] = {0.0f, 0.2f, 0.0f, 0.0f};
  Object_CallRelease(object, v, 0);
  AddFlags(object, kTaken);
  return 0;
}

void Held_Draw(GuestAddr object) {
  // A disabled held object draws nothing. b2 names the holder bone it follows.
  if ((Flags(object) & kDisabled) != 0) return;
  DrawOnBone(object, Object{object}.b2(), true);
}

// b2 0 means the object never follows a bone, even when held.
void Static_Draw(GuestAddr object) { DrawOnBone(object, Object{object}.b2(), Object{object}.b2() != 0); }

// ---- Crates ----------------------------------------------------------------

void Crate_Draw(GuestAddr object) { Pickup_Draw(object); }

// The shape's first three floats are the kind's size. Mass is the box volume, and the inertia
// diagonal is a solid box's m(b² + c²)/12. Example: size 2, 1, 1 gives mass 2 and diagonal 0.333,
// 0.833, 0.833. A new crate starts resting.
void Crate_SetModel(GuestAddr object, GuestAddr shape) {
  Object_SetModel(object, shape);
  AddFlags(object, kResting);
  const float x = F32(shape), y = F32(shape + 4), z = F32(shape + 8), m = x * y * z;
  Crate{object}.mass() = m;
  WriteIdentity(Crate{object}.inertia().addr());
  Crate{object}.inertia()[0] = m * (y * y + z * z) / 12.0f;
  Crate{object}.inertia()[5] = m * (x * x + z * z) / 12.0f;
  Crate{object}.inertia()[10] = m * (x * x + y * y) / 12.0f;
  // Crate_Step reads the copy.
  std::memmove(Guest_Ptr(Crate{object}.inertia_copy().addr()), Guest_Ptr(Crate{object}.inertia().addr()), 64);
}

void Crate_SetHolder(GuestAddr object, GuestAddr status) {
  Object_SetHolder(object, status);
  // A crate picked up marks its volume with the holder as thrower.
  if (const GuestPtr<ItemVolume> v = Crate{object}.item_volume()) v->thrower() = GuestPtr<CharaStatus>(status);
}

void Crate_Release(GuestAddr object, float vx, float vy, float vz, float vw, std::int32_t thrown) {
  // When the last CheckPlace found a blocked corner, the crate goes back to base_matrix, the last
  // placement with every corner clear, before it is let go.
  if (Crate{object}.place_valid() == 0)
    std::memmove(Guest_Ptr(Object{object}.matrix().addr()), Guest_Ptr(Crate{object}.base_matrix().addr()), 64);
  Virtual<void(GuestAddr, std::int32_t)>(object, objslot::kThrown, thrown);
  // Clearing kResting makes Crate_Update step the physics from the next frame. All four velocity
  // components are added to the position.
  ClearFlags(object, kResting | kHeld);
  Object{object}.holder() = nullptr;
  const float v[4] = {vx, vy, vz, vw};
  Write(Object{object}.velocity().addr(), v, 4);
  for (GuestAddr k = 0; k < 4; ++k) Object{object}.position()[k] += v[k];
}

GuestAddr Crate_Join(GuestAddr object, GuestAddr volumes) {
  // One volume per crate. A repeated Join returns the existing volume, sized by half the shape's
  // extents.
  if (Crate{object}.item_volume().get().addr() == 0) {
    const ObjectShape shape{Object{object}.shape().get().addr()};
    Crate{object}.item_volume() = GuestPtr<ItemVolume>(Volumes_AddItem(
        volumes, object, shape.size()[0] * 0.5f, shape.size()[1] * 0.5f, shape.size()[2] * 0.5f));
  }
  return Crate{object}.item_volume().get().addr();
}

void Crate_Leave(GuestAddr object, GuestAddr volumes) {
  Volumes_Remove(volumes, Crate{object}.item_volume().get().addr());
  // Clearing the pointer lets a later Join make a new volume.
  Crate{object}.item_volume() = nullptr;
}

void Crate_Thrown(GuestAddr object, std::int32_t flag) {
  const GuestPtr<ItemVolume> v = Crate{object}.item_volume();
  if (!v) return;
  const std::int32_t flags = v->flags();
  // 1 marks the volume as thrown, with the current holder as thrower. Any other value clears both.
  if (flag == 1) {
    v->flags() = flags | vol::kItemThrown;
    v->thrower() = Object{object}.holder();
  } else {
    v->flags() = flags & ~vol::kItemThrown;
    v->thrower() = nullptr;
  }
}

GuestAddr Crate_Volume(GuestAddr object) { return Crate{object}.item_volume().get().addr(); }
std::int32_t Crate_Clear(GuestAddr object) { return Crate{object}.place_valid(); }

std::int32_t Crate_Strike(GuestAddr object) {
  // b0 counts the strikes left. Example: b0 3 breaks on the third strike. A crate at 0 or below
  // never breaks; if its place is valid it gets a small upward release instead.
  const std::int32_t left = Object{object}.b0();
  if (left < 1) {
    if (Crate{object}.place_valid() != 0) {
      const float v[4] = {0.0f, 0.01f, 0.0f, 0.0f};
      Object_CallRelease(object, v, 0);
    }
    return 0;
  }
  Object{object}.b0() = left - 1;
  if (left - 1 != 0) return 0;
  static constexpr std::int32_t kBreak[3] = {35, 37, 49};
  PlaySound(object, Object{object}.b2(), kBreak);
  const std::int32_t kind = Object{object}.kind();
  const ObjectKind* k = ObjectKinds_Find(kind);
  // The drop rolls the kind's item, or item 0 when the kind is gone from the table, at the crate's
  // matrix.
  ItemDrop_Roll(Guest_ReadU32(kObjectManagerWord), k != nullptr ? k->item : 0, 1, Object{object}.matrix().addr());
  const GuestAddr shape = Object{object}.shape().get().addr();
  const float x = F32(shape), y = F32(shape + 4), z = F32(shape + 8);
  // Debris scales with the length of the shape's size vector, the box's diagonal.
  Effects_AddCrateDebris(Object{object}.position().addr(), std::sqrt(x * x + y * y + z * z), Object{object}.b2());
  AddFlags(object, kBroken);
  return 1;
}

void Crate_CheckPlace(GuestAddr object, GuestAddr grid) {
  // A crate resting on the ground keeps its last check.
  if ((Flags(object) & kResting) != 0 && (Flags(object) & kHeld) == 0) return;
  Crate{object}.place_valid() = 1;
  float position[3], points[8][4];
  Read(Object{object}.position().addr(), position, 3);
  ShapePoints(object, position, points);
  // Each corner is tested at the current position. The first blocked corner marks the place
  // invalid and keeps the old base_matrix. Only a fully clear place becomes the new base_matrix.
  for (const auto& p : points) {
    if (Blocked(GroundAt(grid, p))) {
      Crate{object}.place_valid() = 0;
      return;
    }
  }
  std::memmove(Guest_Ptr(Crate{object}.base_matrix().addr()), Guest_Ptr(Object{object}.matrix().addr()), 64);
}

void Crate_Step(GuestAddr object, GuestAddr grid) {
  const float mass = Crate{object}.mass();
  if (!std::isfinite(mass) || !(mass > 0.0f)) {
    // The impulse divides by the mass: a kind sized to none stays at rest.
    AddFlags(object, kResting);
    return;
  }
  float pos[4], v[4], a[4], rows[4][4];
  Read(Object{object}.position().addr(), pos, 4);
  Read(Object{object}.velocity().addr(), v, 4);
  Read(Crate{object}.rates().addr(), a, 4);
  Read(Crate{object}.rotation().addr(), &rows[0][0], 16);
  // Moves by the velocity, then turns the rotation rows by the rates in radians about z, then y,
  // then x.
  for (int k = 0; k < 3; ++k) pos[k] += v[k];
  v[3] = 0.0f;
  Write(Object{object}.position().addr(), pos, 4);
  const float sz = std::sin(a[2]), cz = std::cos(a[2]), sy = std::sin(a[1]), cy = std::cos(a[1]),
              sx = std::sin(a[0]), cx = std::cos(a[0]);
  for (auto& r : rows) {
    float x = r[0] * cz - r[1] * sz, y = r[0] * sz + r[1] * cz;
    r[0] = x;
    r[1] = y;
    x = r[0] * cy + r[2] * sy;
    const float z = r[2] * cy - r[0] * sy;
    r[0] = x;
    r[2] = z;
    y = r[1] * cx - r[2] * sx;
    r[2] = r[1] * sx + r[2] * cx;
    r[1] = y;
  }
  Write(Crate{object}.rotation().addr(), &rows[0][0], 16);
  float points[8][4];
  ShapePoints(object, pos, points);
  v[1] -= 0.03266667f;
  float inertia[16];
  Read(Crate{object}.inertia_copy().addr(), inertia, 16);
  int contacts = 0, below = 0;
  float lowest = 0.0f;
  for (const auto& p : points) {
    const float r[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    const GuestAddr record = GroundAt(grid, p);
    if (Blocked(record)) {
      // n points horizontally from the corner toward the centre. push below 0 means the crate
      // moves into the blocked side; the rates then flip and the crate bounces back by
      // 0.51√(−push). Example: push −0.04 gives a bounce of 0.102.
      float n[3] = {pos[0] - p[0], 0.0f, pos[2] - p[2]};
      if (const float length = std::sqrt(n[0] * n[0] + n[2] * n[2]); length != 0.0f) {
        n[0] /= length;
        n[2] /= length;
      }
      const float push = v[0] * n[0] + v[2] * n[2];
      if (push < 0.0f) {
        for (float& rate : a) rate = -rate;
        const float bounce = 0.51f * std::sqrt(-push);
        v[0] += bounce * n[0];
        v[2] += bounce * n[2];
        v[3] += bounce * (pos[3] - p[3]);
      }
      // Any blocked corner ends a throw.
      Crate_Thrown(object, 0);
      continue;
    }
    // Only corners below the ground count. lowest keeps the deepest depth.
    const float depth = p[1] - GroundHeight(record);
    if (!(depth < 0.0f)) continue;
    if (below == 0 || depth < lowest) lowest = depth;
    ++below;
    // c is the corner's velocity, v + a × r. Only a corner moving down is a contact.
    const float c[3] = {v[0] + a[1] * r[2] - a[2] * r[1], v[1] + a[2] * r[0] - a[0] * r[2],
                        v[2] + a[0] * r[1] - a[1] * r[0]};
    if (!(c[1] < 0.0f)) continue;
    ++contacts;
    // u is r × up. t is u through the inertia copy, and s_y is the y part of r × t.
    const float u[3] = {-r[2], 0.0f, r[0]};
    float t[3];
    for (int j = 0; j < 3; ++j) t[j] = u[0] * inertia[j] + u[1] * inertia[4 + j] + u[2] * inertia[8 + j];
    const float s_y = r[2] * t[0] - r[0] * t[2];
    const float r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    // As the game has it: the impulse is this product, not a quotient.
    const float j = -1.01f * c[1] * (s_y + r2 / mass);
    // v is rewritten at each contact from the contact velocity and 0.01 of the corner's offset;
    // the loop's result is then divided by the contact count.
    for (int k = 0; k < 3; ++k) v[k] = v[k] - c[k] - 0.01f * r[k];
    v[3] = pos[3] - p[3];
    // A vertical impulse j at offset r turns the crate by r × (0, j, 0), which is (−r2·j, 0,
    // r0·j).
    a[0] += -r[2] * j;
    a[2] += r[0] * j;
  }
  if (contacts > 0) {
    const float n = static_cast<float>(contacts);
    // Example: with two contacts, v is halved and the rates are scaled by 0.375.
    for (float& x : v) x /= n;
    for (float& x : a) x *= 0.75f / n;
    // The crate comes to rest with more than two corners below ground and a squared rate under
    // 0.001.
    if (below > 2 && a[0] * a[0] + a[1] * a[1] + a[2] * a[2] < 0.001f) AddFlags(object, kResting);
    // Lifts the crate so its deepest corner sits on the ground; this happens only when there was a
    // downward contact.
    if (lowest < 0.0f) pos[1] -= lowest;
    if ((Flags(object) & kLanded) == 0) {
      static constexpr std::int32_t kLand[3] = {36, 38, 49};
      // The lifted position is written before the landing sound so the sound plays at it. kLanded
      // makes the sound play once per fall.
      Write(Object{object}.position().addr(), pos, 4);
      PlaySound(object, Object{object}.b2(), kLand);
      AddFlags(object, kLanded);
      Crate{object}.landing_timer() = 3 * I32(kGuestFrameRate);
    }
    Crate_Thrown(object, 0);
  }
  Write(Object{object}.position().addr(), pos, 4);
  // Only the three rotation rows are copied, so the matrix's translation row is left as it is.
  std::memmove(Guest_Ptr(Object{object}.matrix().addr()), Guest_Ptr(Crate{object}.rotation().addr()), 48);
  // Per-frame damping: 2% off the velocity and 3% off the rates.
  for (float& x : v) x *= 0.98f;
  for (float& x : a) x *= 0.97f;
  Write(Object{object}.velocity().addr(), v, 4);
  Write(Crate{object}.rates().addr(), a, 4);
}

std::int32_t Crate_Update(GuestAddr object, GuestAddr grid) {
  // A broken crate returns 0 at once.
  if ((Flags(object) & kBroken) != 0) return 0;
  TakeGroundColour(object, grid);
  if ((Flags(object) & kHeld) != 0) {
    ClearFlags(object, kLanded);
    // A held crate takes its holder-driven matrix as its rotation and keeps checking its place, so
    // a release can fall back to base_matrix.
    std::memmove(Guest_Ptr(Crate{object}.rotation().addr()), Guest_Ptr(Object{object}.matrix().addr()), 64);
    Crate_CheckPlace(object, grid);
    return 1;
  }
  if (const GuestAddr volume = Crate{object}.item_volume().get().addr()) {
    const std::uint32_t result = ItemVolume{volume}.result();
    // The volume's result bits are tested in a fixed order: 2 (a strike) comes before 4 (a strike
    // only when unheld, after a place check), which comes before 1 (a touch).
    if ((result & 2) != 0) {
      if (Crate_Strike(object) != 0) return 0;
    } else if ((result & 4) != 0) {
      Crate_CheckPlace(object, grid);
      if (Object{object}.holder().get().addr() == 0 && Crate_Strike(object) != 0) return 0;
    } else if ((result & 1) != 0) {
      Crate_CheckPlace(object, grid);
      if (Crate{object}.place_valid() != 0) {
        // A touch pushes the crate horizontally away from the touch point by 0.01 and steps it at
        // once. At zero distance the push is 0, but the crate still steps.
        float d[2] = {Object{object}.position()[0] - ItemVolume{volume}.touched_at()[0],
                      Object{object}.position()[2] - ItemVolume{volume}.touched_at()[2]};
        if (const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]); length != 0.0f) {
          d[0] /= length;
          d[1] /= length;
        }
        ClearFlags(object, kResting);
        Object{object}.velocity()[0] += 0.01f * d[0];
        Object{object}.velocity()[2] += 0.01f * d[1];
        Crate_Step(object, grid);
        return 1;
      }
    }
  }
  if ((Flags(object) & kResting) != 0) {
    ClearFlags(object, kLanded);
    // At rest, the rotation takes the matrix's three rows with its fourth row zeroed, and
    // base_matrix takes the whole matrix.
    std::memmove(Guest_Ptr(Crate{object}.rotation().addr()), Guest_Ptr(Object{object}.matrix().addr()), 48);
    std::memset(Guest_Ptr(Crate{object}.rotation()[12].addr()), 0, 16);
    std::memmove(Guest_Ptr(Crate{object}.base_matrix().addr()), Guest_Ptr(Object{object}.matrix().addr()), 64);
    return 1;
  }
  Crate_Step(object, grid);
  return 1;
}

}  // namespace objclass

namespace {

using namespace objclass;

// A static registrar binds each guest address to a native method. Object_Dtor serves every class's
// destructor address under its own name. Object_One, Object_Zero, Object_Nothing, Object_Place and
// Pickup_Draw appear at several addresses.
const GuestRegistrar kRegistrations{{
    {0x1533e0, GUEST_FN(Object_Dtor)},
    {0x1532d0, GUEST_FN(Object_Update)},
    {0x153200, GUEST_FN(Object_Draw)},
    {0x1531f0, GUEST_FN(Object_One)},
    {0x153180, GUEST_FN(Object_Place)},
    {0x1533b0, GUEST_FN(Object_SetModel)},
    {0x1532b0, GUEST_FN(Object_SetHolder)},
    {0x1531a0, GUEST_FN(Object_Release)},
    {0x153110, GUEST_FN(Object_Zero)},
    {0x153120, GUEST_FN(Object_Nothing)},
    {0x153130, GUEST_FN(Object_Nothing)},
    {0x153140, GUEST_FN(Object_Zero)},
    {0x153150, GUEST_FN(Object_Zero)},
    {0x153160, GUEST_FN(Object_Zero)},
    {0x153170, GUEST_FN(Object_One)},
    {0x216b70, GuestFn(&Object_Dtor), "Door_Dtor"},
    {0x2169e0, GUEST_FN(Door_Update)},
    {0x2168e0, GUEST_FN(Door_Draw)},
    {0x2169d0, GUEST_FN(Object_One)},
    {0x216970, GUEST_FN(Door_Place)},
    {0x216b50, GUEST_FN(Door_Slide)},
    {0x1edb50, GuestFn(&Object_Dtor), "Pickup_Dtor"},
    {0x21ab40, GuestFn(&Object_Dtor), "Scenery_Dtor"},
    {0x21a950, GUEST_FN(Scenery_Update)},
    {0x21a660, GUEST_FN(Scenery_Draw)},
    {0x21ab00, GUEST_FN(Scenery_Place)},
    {0x1eda70, GuestFn(&Object_Dtor), "Crate_Dtor"},
    {0x1ed3f0, GUEST_FN(Crate_Update)},
    {0x1ec9d0, GUEST_FN(Crate_Draw)},
    {0x1ed3e0, GUEST_FN(Object_One)},
    {0x1ecb20, GUEST_FN(Crate_SetModel)},
    {0x1eda30, GUEST_FN(Crate_SetHolder)},
    {0x1eca80, GUEST_FN(Crate_Release)},
    {0x1ecc70, GUEST_FN(Crate_Join)},
    {0x1ecc30, GUEST_FN(Crate_Leave)},
    {0x1ed360, GUEST_FN(Crate_Thrown)},
    {0x1ed880, GUEST_FN(Crate_Strike)},
    {0x1ed870, GUEST_FN(Crate_Volume)},
    {0x1ed860, GUEST_FN(Crate_Clear)},
    {0x2228d0, GuestFn(&Object_Dtor), "Pickup_Dtor"},
    {0x29b840, GuestFn(&Object_Dtor), "Pickup_Dtor"},
    {0x21c620, GuestFn(&Object_Dtor), "Pickup_Dtor"},
    {0x2226c0, GUEST_FN(Pickup_Update)},
    {0x222610, GUEST_FN(Pickup_Draw)},
    {0x2228b0, GUEST_FN(Object_Place)},
    {0x222850, GUEST_FN(Pickup_Take)},
    {0x29b6a0, GUEST_FN(Drop_Update)},
    {0x29b600, GUEST_FN(Pickup_Draw)},
    {0x29b820, GUEST_FN(Object_Place)},
    {0x29b5a0, GUEST_FN(Pickup_Take)},
    {0x29bb30, GuestFn(&Object_Dtor), "Held_Dtor"},
    {0x29bb10, GUEST_FN(Object_One)},
    {0x29ba30, GUEST_FN(Held_Draw)},
    {0x29bb20, GUEST_FN(Object_Place)},
    {0x29bcf0, GuestFn(&Object_Dtor), "Held_Dtor"},
    {0x29bc90, GUEST_FN(Object_Update)},
    {0x29bbd0, GUEST_FN(Static_Draw)},
    {0x29bcd0, GUEST_FN(Object_Place)},
}};

}  // namespace
