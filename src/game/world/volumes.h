#pragma once
// Collision volumes: oriented boxes in guest memory (classes Body, Sword and
// Item with guest vtables) that follow a character's skeleton, a bone of an
// attack or a throwable object, kept in the field's volume list. Once a frame
// the list refreshes them and the collision pass hands every touching pair to
// the contact and hit rules (game/world/hit_rules).
#include <cstdint>

#include "guest/memory.h"

// Guest vtables of the classes. The base vtable word is what a destructor
// leaves behind; the game's image also lists that address among the easing
// vtables, so it is kept here as one named word until a real image settles it.
inline constexpr GuestAddr kVolumeVtable = 0x2eade0;
inline constexpr GuestAddr kBodyVolumeVtable = 0x2eae30;
inline constexpr GuestAddr kSwordVolumeVtable = 0x2eaef0;
inline constexpr GuestAddr kItemVolumeVtable = 0x2ec230;

// Tables of the game's image.
inline constexpr GuestAddr kUnitCubeCorners = 0x2d1e80;  // 8 x 4 f32
inline constexpr GuestAddr kUnitCubeEdges = 0x2d1e20;    // 12 x 2 i32 corner indices
inline constexpr GuestAddr kUnitCubeNormals = 0x2d1db0;  // faces x+, x-, y+, y-, z+ (4 f32 each)
inline constexpr GuestAddr kAttackShapeSizes = 0x2d2030; // 16 bytes per attack kind
inline constexpr GuestAddr kVolumeIdentity = 0x2d1a80;
inline constexpr GuestAddr kVolumeDefaultVector = 0x306900;

inline constexpr std::uint32_t kVolumeListSize = 16;
inline constexpr std::uint32_t kBodyVolumeSize = 0x1d0;
inline constexpr std::uint32_t kSwordVolumeSize = 0x1a0;
inline constexpr std::uint32_t kItemVolumeSize = 0x1b0;

// Kinds, and the attack kind of a sword blade.
inline constexpr std::int32_t kVolumeBody = 1, kVolumeSword = 4, kVolumeItem = 8;
inline constexpr std::int32_t kAttackBlade = 16;

namespace vol {
// Every volume.
inline constexpr std::uint32_t kLocalCorners = 0x000, kWorldCorners = 0x080, kKind = 0x100, kShape = 0x104,
                               kMatrix = 0x110, kCentre = 0x140, kWeights = 0x150, kInvExtent = 0x160,
                               kRadius = 0x170, kResult = 0x174, kEnabled = 0x178, kVtable = 0x17c, kOwner = 0x180;
// Body.
inline constexpr std::uint32_t kDamage = 0x184, kBaseDamage = 0x188, kReaction = 0x18c, kPushSide = 0x190,
                               kNoContact = 0x194, kHitFrom = 0x1a0, kHitAt = 0x1b0, kGuardWear = 0x1c0,
                               kGuardReaction = 0x1c4;
// Sword.
inline constexpr std::uint32_t kBone = 0x184, kShapeKind = 0x188, kSwordZero = 0x18c, kWear = 0x190, kKills = 0x194,
                               kFinishes = 0x198, kScore = 0x19c;
// Item.
inline constexpr std::uint32_t kTouchedAt = 0x190, kItemFlags = 0x1a0, kThrower = 0x1a4;
inline constexpr std::int32_t kItemThrown = 4;
}  // namespace vol

// Owner records (made by the characters).
namespace owner {
inline constexpr std::uint32_t kStatus = 0x00, kReady = 0x04, kActive = 0x08;
// BodyOwner.
inline constexpr std::uint32_t kBusy = 0x0c, kPosition = 0x10, kStepTo = 0x14, kBodySword = 0x18,
                               kLastAttacker = 0x1c;
// SwordOwner.
inline constexpr std::uint32_t kMotion = 0x0c, kCombo = 0x10, kSwords = 0x14, kSwordSword = 0x18;
}  // namespace owner

// The volume list.
void Volumes_Init(GuestAddr list);
void Volumes_Destroy(GuestAddr list, std::int32_t flag);
// Each returns the new volume, or 0 (nothing appended) when the guest heap
// cannot supply it.
GuestAddr Volumes_AddBody(GuestAddr list, GuestAddr owner);
GuestAddr Volumes_AddSword(GuestAddr list, GuestAddr owner);
GuestAddr Volumes_AddItem(GuestAddr list, GuestAddr object, float sx, float sy, float sz);
void Volumes_Remove(GuestAddr list, GuestAddr volume);
void Volumes_ClearAll(GuestAddr list);
void Volumes_Update(GuestAddr list);
void Volumes_Collide(GuestAddr list);

// Half extents (sx, sy, sz): local corners, inverse full extents and radius.
void Volume_SetSize(GuestAddr volume, float sx, float sy, float sz);
// Arms a sword volume on `bone` for attack shape `kind`; a bone outside the
// owner's skeleton leaves the volume disarmed.
void SwordVol_Arm(GuestAddr volume, std::int32_t kind, std::int32_t bone);

// The registered methods.
GuestAddr Volume_Dtor(GuestAddr volume, std::int32_t flag);
void Volume_Nop(GuestAddr volume);
void Volume_ClearFound(GuestAddr volume);
std::int32_t Volume_Zero(GuestAddr volume);
void Body_Refresh(GuestAddr volume);
void Body_Clear(GuestAddr volume);
std::int32_t Body_Active(GuestAddr volume);
std::int32_t Body_Present(GuestAddr volume, std::int32_t list_word);
void Sword_Refresh(GuestAddr volume);
void Sword_Clear(GuestAddr volume);
std::int32_t Sword_Active(GuestAddr volume);
std::int32_t Sword_Present(GuestAddr volume, std::int32_t list_word);
void Item_Refresh(GuestAddr volume);
std::int32_t Item_Active(GuestAddr volume);
std::int32_t Item_Present(GuestAddr volume, std::int32_t list_word);

// True when the owner record is set and its ready and active words are not 0.
bool VolumeOwner_Present(GuestAddr owner);
// The i32 that the pointer word at record + at points to (owner records and
// statuses hold such words); 0 when the record or the pointer is 0.
std::int32_t VolumeOwner_Word(GuestAddr record, std::uint32_t at);

// The pair tests. `relative` maps W's own frame into V's (W's matrix times
// the inverse of V's; false when V's matrix has no inverse).
bool Volume_RelativeMatrix(GuestAddr v, GuestAddr w, float relative[16]);
bool Volume_CornerInside(GuestAddr v, GuestAddr w);
bool Volume_EdgeCrosses(GuestAddr a, GuestAddr b);
// Whether two active volumes touch (after the kind mask, which the caller
// applies): the engaged shortcut, or the radius reject, the sphere and box
// rules of Volume_TouchGeometry.
bool Volume_Touch(GuestAddr a, GuestAddr b);
bool Volume_TouchGeometry(GuestAddr a, GuestAddr b);

// The box tests over plain numbers. Corners are 4-float points; `inv` the
// three inverse full extents of the box whose unit frame is meant.
// Any of W's corners, or its centre (the translation of `relative`), taken
// through `relative` and scaled by `inv`, inside [-0.5, 0.5]^3.
bool Box_CornerInside(const float relative[16], const float corners[8][4], const float inv[3]);
// Whether one of twelve edges between `corners` (already in the unit frame)
// crosses the unit box: edges as corner index pairs, tried last to first;
// `normals` the five face normals (x+, x-, y+, y-, z+).
bool Box_EdgeCrosses(const float corners[8][4], const std::int32_t edges[12][2], const float normals[5][4]);
