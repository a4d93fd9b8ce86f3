#pragma once
// The classes of the map objects (crates, doors, scenery, things to pick up,
// held and static objects): guest objects driven through the game's guest
// vtables, made from their kind by Objects_Spawn.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace obj {
// Fields every object has.
inline constexpr std::uint32_t kMatrix = 0x00, kPosition = 0x30, kVelocity = 0x40, kColour = 0x50, kLight = 0x5c,
                               kShape = 0x60, kHolder = 0x64, kKind = 0x68, kFlags = 0x6a, kType = 0x6c, kB2 = 0x70,
                               kB0 = 0x74, kVtable = 0x78, kCounter = 0x80, kWord84 = 0x84;
// Door.
inline constexpr std::uint32_t kDoorBase = 0x90, kDoorDirection = 0xa0;
// Scenery and crate: the base matrix.
inline constexpr std::uint32_t kBaseMatrix = 0x90;
// Pickup and drop: the countdown before collection.
inline constexpr std::uint32_t kCountdown = 0x90;
// Crate.
inline constexpr std::uint32_t kRotation = 0xd0, kInertia = 0x110, kInertiaCopy = 0x150, kRates = 0x1a0,
                               kMass = 0x1b0, kLandingTimer = 0x1b4, kPlaceValid = 0x1b8, kItemVolume = 0x1bc;

// Flags (+0x6a).
inline constexpr std::uint16_t kDisabled = 0x01, kResting = 0x10, kHeld = 0x20, kTaken = 0x40, kBroken = 0x80,
                               kLanded = 0x100;

inline constexpr std::uint32_t kBaseSize = 0x80, kDoorSize = 0xb0, kScenerySize = 0xd0, kPickupSize = 0xa0,
                               kCrateSize = 0x1c0;

// ObjectShape (156 bytes per kind): size, 1.0, eight corner points, kind,
// use count.
inline constexpr std::uint32_t kShapeSize = 156, kShapePoints = 0x10, kShapeKind = 0x94, kShapeUses = 0x98;
}  // namespace obj

struct CharaStatus;

// The kind's shape block, one per kind.
struct ObjectShape : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = obj::kShapeSize;
  // Size x, y, z and 1.0.
  GuestArray<float, 4> size() const { return ArrayAt<float, 4>(0); }
  // Eight corner points (x, y, z, 1.0): the unit corners times the size.
  GuestArray<float, 32> points() const { return ArrayAt<float, 32>(obj::kShapePoints); }
  GuestField<std::int32_t> kind() const { return At<std::int32_t>(obj::kShapeKind); }
  // Each SetModel adds one.
  GuestField<std::int32_t> uses() const { return At<std::int32_t>(obj::kShapeUses); }
};

// The fields every map object has; a class adds its own after them.
struct Object : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = obj::kBaseSize;
  // World matrix: rows right, up, facing, position.
  GuestArray<float, 16> matrix() const { return ArrayAt<float, 16>(obj::kMatrix); }
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(obj::kPosition); }
  // w 1.0 at creation.
  GuestArray<float, 4> velocity() const { return ArrayAt<float, 4>(obj::kVelocity); }
  // Ground colour red, green, blue (128.0 at creation).
  GuestArray<float, 3> colour() const { return ArrayAt<float, 3>(obj::kColour); }
  GuestField<float> light() const { return At<float>(obj::kLight); }
  // 0 until SetModel.
  GuestPtrField<ObjectShape> shape() const { return PtrAt<ObjectShape>(obj::kShape); }
  // The character holding it, 0 none.
  GuestPtrField<CharaStatus> holder() const { return PtrAt<CharaStatus>(obj::kHolder); }
  // Its kind's index.
  GuestField<std::int16_t> kind() const { return At<std::int16_t>(obj::kKind); }
  // obj::kDisabled ... obj::kLanded.
  GuestField<std::uint16_t> flags() const { return At<std::uint16_t>(obj::kFlags); }
  // Type code by class: 1 and 2 things to take (2 survives going inside or
  // outside), 3 crate, 0 door, 4 scenery, 6 and 7 held and static.
  GuestField<std::int32_t> type() const { return At<std::int32_t>(obj::kType); }
  // The kind's bytes b2 and b0.
  GuestField<std::int32_t> b2() const { return At<std::int32_t>(obj::kB2); }
  GuestField<std::int32_t> b0() const { return At<std::int32_t>(obj::kB0); }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(obj::kVtable); }
  // 10 at creation for crates and things to take; a door's slide frames;
  // scenery's angle in degrees.
  GuestField<std::int32_t> counter() const { return At<std::int32_t>(obj::kCounter); }
  // A door's slide direction; scenery's flag that its colour was sampled.
  GuestField<std::int32_t> word84() const { return At<std::int32_t>(obj::kWord84); }
};

struct Door : Object {
  using Object::Object;
  static constexpr std::uint32_t kSize = obj::kDoorSize;
  // Where it stands closed, and the way it slides (the placement's right row).
  GuestArray<float, 4> base() const { return ArrayAt<float, 4>(obj::kDoorBase); }
  GuestArray<float, 4> direction() const { return ArrayAt<float, 4>(obj::kDoorDirection); }
};

struct Scenery : Object {
  using Object::Object;
  static constexpr std::uint32_t kSize = obj::kScenerySize;
  GuestArray<float, 16> base_matrix() const { return ArrayAt<float, 16>(obj::kBaseMatrix); }
};

// A thing to take, or one dropped.
struct Pickup : Object {
  using Object::Object;
  static constexpr std::uint32_t kSize = obj::kPickupSize;
  // Frames before it is collected (16 at creation).
  GuestField<std::int32_t> countdown() const { return At<std::int32_t>(obj::kCountdown); }
};

struct ItemVolume;

struct Crate : Object {
  using Object::Object;
  static constexpr std::uint32_t kSize = obj::kCrateSize;
  // The last valid placement.
  GuestArray<float, 16> base_matrix() const { return ArrayAt<float, 16>(obj::kBaseMatrix); }
  // Three rows being rotated, then a fourth (zero while resting).
  GuestArray<float, 16> rotation() const { return ArrayAt<float, 16>(obj::kRotation); }
  GuestArray<float, 16> inertia() const { return ArrayAt<float, 16>(obj::kInertia); }
  GuestArray<float, 16> inertia_copy() const { return ArrayAt<float, 16>(obj::kInertiaCopy); }
  // Angular rates about x, y and z, then a fourth float.
  GuestArray<float, 4> rates() const { return ArrayAt<float, 4>(obj::kRates); }
  GuestField<float> mass() const { return At<float>(obj::kMass); }
  GuestField<std::int32_t> landing_timer() const { return At<std::int32_t>(obj::kLandingTimer); }
  GuestField<std::int32_t> place_valid() const { return At<std::int32_t>(obj::kPlaceValid); }
  GuestPtrField<ItemVolume> item_volume() const { return PtrAt<ItemVolume>(obj::kItemVolume); }
};

// Guest vtables of the classes (the game's image holds their slots).
inline constexpr GuestAddr kObjectVtable = 0x2eacd0, kCrateVtable = 0x2ebca0, kDoorVtable = 0x2ec2b0,
                           kSceneryVtable = 0x2ec330, kPickupVtable = 0x2ec530, kPickup5Vtable = 0x2ed260,
                           kPickup7Vtable = 0x2ec3a0, kHeld6Vtable = 0x2ed2b0, kHeldVtable = 0x2ed300;
// Tables of the game's image: the eight unit corners (8 x 3 f32), the
// door's slide steps (11 f32), the three kinds a random map effect picks
// from (3 x i32) and the object manager's word.
inline constexpr GuestAddr kObjectCorners = 0x2db910, kDoorSteps = 0x2d96d0, kRandomEffectKinds = 0x2d9760,
                           kObjectManagerWord = 0x2ee738;

// Vtable slot offsets.
namespace objslot {
inline constexpr std::uint32_t kDtor = 0x08, kUpdate = 0x0c, kDraw = 0x10, kPlace = 0x18, kSetModel = 0x1c,
                               kSetHolder = 0x20, kRelease = 0x24, kTake = 0x28, kJoin = 0x2c, kLeave = 0x30,
                               kThrown = 0x34, kStrike = 0x38, kVolume = 0x3c, kClear = 0x40;
}  // namespace objslot

// Forgets the kinds' shapes (for tests; the guest blocks go with the heap).
void Objects_ForgetShapes();

// Calls through the object's vtable.
void Object_CallPlace(GuestAddr object, GuestAddr matrix);
void Object_CallRelease(GuestAddr object, const float velocity[4], std::int32_t thrown);

// The registered functions (their guest names; the effect drop's Drop_Update
// lives with the effects, this one here).
namespace objclass {
GuestAddr Object_Dtor(GuestAddr object, std::int32_t flag);
std::int32_t Object_Update(GuestAddr object, GuestAddr grid);
void Object_Draw(GuestAddr object);
std::int32_t Object_One(GuestAddr object);
std::int32_t Object_Zero(GuestAddr object);
void Object_Nothing(GuestAddr object);
void Object_Place(GuestAddr object, GuestAddr matrix);
void Object_SetModel(GuestAddr object, GuestAddr shape);
void Object_SetHolder(GuestAddr object, GuestAddr status);
void Object_Release(GuestAddr object, float vx, float vy, float vz, float vw, std::int32_t thrown);
std::int32_t Door_Update(GuestAddr object, GuestAddr grid);
void Door_Draw(GuestAddr object);
void Door_Place(GuestAddr object, GuestAddr matrix);
void Door_Slide(GuestAddr object, std::int32_t direction);
std::int32_t Scenery_Update(GuestAddr object, GuestAddr grid);
void Scenery_Draw(GuestAddr object);
void Scenery_Place(GuestAddr object, GuestAddr matrix);
std::int32_t Pickup_Update(GuestAddr object, GuestAddr grid);
std::int32_t Drop_Update(GuestAddr object, GuestAddr grid);
void Pickup_Draw(GuestAddr object);
std::int32_t Pickup_Take(GuestAddr object, std::int32_t argument);
void Held_Draw(GuestAddr object);
void Static_Draw(GuestAddr object);
std::int32_t Crate_Update(GuestAddr object, GuestAddr grid);
void Crate_Draw(GuestAddr object);
void Crate_SetModel(GuestAddr object, GuestAddr shape);
void Crate_SetHolder(GuestAddr object, GuestAddr status);
void Crate_Release(GuestAddr object, float vx, float vy, float vz, float vw, std::int32_t thrown);
GuestAddr Crate_Join(GuestAddr object, GuestAddr volumes);
void Crate_Leave(GuestAddr object, GuestAddr volumes);
void Crate_Thrown(GuestAddr object, std::int32_t flag);
std::int32_t Crate_Strike(GuestAddr object);
GuestAddr Crate_Volume(GuestAddr object);
std::int32_t Crate_Clear(GuestAddr object);
// Not registered: the crate's placement test and its physics step.
void Crate_CheckPlace(GuestAddr object, GuestAddr grid);
void Crate_Step(GuestAddr object, GuestAddr grid);
}  // namespace objclass
