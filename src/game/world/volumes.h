#pragma once
// Collision volumes: oriented boxes in guest memory (classes Body, Sword and
// Item with guest vtables) that follow a character's skeleton, a bone of an
// attack or a throwable object, kept in the field's volume list. Once a frame
// the list refreshes them and the collision pass hands every touching pair to
// the contact and hit rules (game/world/hit_rules).
#include <cstdint>

#include "guest/guest_field.h"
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

struct CharaStatus;
struct VolumeOwner;
struct BodyOwner;
struct SwordOwner;
struct Object;

// The part every volume has.
struct Volume : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0x184;
  // The box's eight corners (x, y, z, w) in its own frame and in the world.
  GuestArray<float, 32> local_corners() const { return ArrayAt<float, 32>(vol::kLocalCorners); }
  GuestArray<float, 32> world_corners() const { return ArrayAt<float, 32>(vol::kWorldCorners); }
  // kVolumeBody, kVolumeSword or kVolumeItem.
  GuestField<std::int32_t> kind() const { return At<std::int32_t>(vol::kKind); }
  // 3 body, 7 sword, 1 item: 0 or 1 is a sphere in the pair tests, bit 2
  // allows the edge test.
  GuestField<std::int32_t> shape() const { return At<std::int32_t>(vol::kShape); }
  // World matrix; its translation row is the centre.
  GuestArray<float, 16> matrix() const { return ArrayAt<float, 16>(vol::kMatrix); }
  GuestArray<float, 4> centre() const { return ArrayAt<float, 4>(vol::kCentre); }
  // The point of the followed frame that becomes the centre.
  GuestArray<float, 4> weights() const { return ArrayAt<float, 4>(vol::kWeights); }
  // 1 / full extent in x, y, z, then 1.0.
  GuestArray<float, 4> inv_extent() const { return ArrayAt<float, 4>(vol::kInvExtent); }
  // The full-extent diagonal.
  GuestField<float> radius() const { return At<float>(vol::kRadius); }
  // This frame's result bits (the hit rules').
  GuestField<std::uint32_t> result() const { return At<std::uint32_t>(vol::kResult); }
  // Body 1; sword 0 until armed, 1 armed, 2 once a swing has hit; item 0.
  GuestField<std::int32_t> enabled() const { return At<std::int32_t>(vol::kEnabled); }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(vol::kVtable); }
  // A body's or a sword's owner record (0 none); an item's owner is its
  // object (ItemVolume::owner).
  GuestPtrField<VolumeOwner> owner() const { return PtrAt<VolumeOwner>(vol::kOwner); }
};

// A character's body volume.
struct BodyVolume : Volume {
  using Volume::Volume;
  static constexpr std::uint32_t kSize = kBodyVolumeSize;
  GuestPtrField<BodyOwner> owner() const { return PtrAt<BodyOwner>(vol::kOwner); }
  GuestField<std::int32_t> damage() const { return At<std::int32_t>(vol::kDamage); }
  // The last hit's base damage and reaction (bit 0x10000000 struck from
  // behind; 0 when the body was already dead).
  GuestField<std::int32_t> base_damage() const { return At<std::int32_t>(vol::kBaseDamage); }
  GuestField<std::int32_t> reaction() const { return At<std::int32_t>(vol::kReaction); }
  // 0, 1 or 2.
  GuestField<std::int32_t> push_side() const { return At<std::int32_t>(vol::kPushSide); }
  // Not 0: no body-to-body contact.
  GuestField<std::int32_t> no_contact() const { return At<std::int32_t>(vol::kNoContact); }
  // Towards whoever hit it (normalised), and where it was hit.
  GuestArray<float, 4> hit_from() const { return ArrayAt<float, 4>(vol::kHitFrom); }
  GuestArray<float, 4> hit_at() const { return ArrayAt<float, 4>(vol::kHitAt); }
  // What a guard costs this body's sword, and the guard reaction.
  GuestField<std::int32_t> guard_wear() const { return At<std::int32_t>(vol::kGuardWear); }
  GuestField<std::int32_t> guard_reaction() const { return At<std::int32_t>(vol::kGuardReaction); }
};

// A character's sword volume.
struct SwordVolume : Volume {
  using Volume::Volume;
  static constexpr std::uint32_t kSize = kSwordVolumeSize;
  GuestPtrField<SwordOwner> owner() const { return PtrAt<SwordOwner>(vol::kOwner); }
  // The bone it follows, and the attack shape kind (kAttackBlade the blade).
  GuestField<std::int32_t> bone() const { return At<std::int32_t>(vol::kBone); }
  GuestField<std::int32_t> shape_kind() const { return At<std::int32_t>(vol::kShapeKind); }
  GuestField<std::int32_t> zero() const { return At<std::int32_t>(vol::kSwordZero); }
  // This frame's hits: the wear they cost the attacker's sword, kills,
  // finishes (kills by an instant blow) and score.
  GuestField<std::int32_t> wear() const { return At<std::int32_t>(vol::kWear); }
  GuestField<std::int32_t> kills() const { return At<std::int32_t>(vol::kKills); }
  GuestField<std::int32_t> finishes() const { return At<std::int32_t>(vol::kFinishes); }
  GuestField<std::int32_t> score() const { return At<std::int32_t>(vol::kScore); }
};

// A throwable object's volume; its owner is the object.
struct ItemVolume : Volume {
  using Volume::Volume;
  static constexpr std::uint32_t kSize = kItemVolumeSize;
  // The object itself.
  GuestPtrField<Object> owner() const { return PtrAt<Object>(vol::kOwner); }
  // The centre of the body or sword that touched it.
  GuestArray<float, 4> touched_at() const { return ArrayAt<float, 4>(vol::kTouchedAt); }
  // 1 at creation; vol::kItemThrown while thrown.
  GuestField<std::int32_t> flags() const { return At<std::int32_t>(vol::kItemFlags); }
  // The character that threw it.
  GuestPtrField<CharaStatus> thrower() const { return PtrAt<CharaStatus>(vol::kThrower); }
};

// Owner records (made by the characters).
namespace owner {
inline constexpr std::uint32_t kStatus = 0x00, kReady = 0x04, kActive = 0x08;
// BodyOwner.
inline constexpr std::uint32_t kBusy = 0x0c, kPosition = 0x10, kStepTo = 0x14, kBodySword = 0x18,
                               kLastAttacker = 0x1c;
// SwordOwner.
inline constexpr std::uint32_t kMotion = 0x0c, kCombo = 0x10, kSwords = 0x14, kSwordSword = 0x18;
}  // namespace owner

struct CharaSwords;
struct SwordRecord;

// What both owner records begin with: the character's status and the
// addresses of its ready and active words.
struct VolumeOwner : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 12;
  GuestPtrField<CharaStatus> status() const { return PtrAt<CharaStatus>(owner::kStatus); }
  GuestPtrField<GuestField<std::int32_t>> ready() const { return PtrAt<GuestField<std::int32_t>>(owner::kReady); }
  GuestPtrField<GuestField<std::int32_t>> active() const { return PtrAt<GuestField<std::int32_t>>(owner::kActive); }
};

// A body volume's owner (32 bytes): words of the character's body and sword
// holder it points at.
struct BodyOwner : VolumeOwner {
  using VolumeOwner::VolumeOwner;
  static constexpr std::uint32_t kSize = 32;
  // The body's request timer, not 0 while busy.
  GuestPtrField<GuestField<std::int32_t>> busy() const { return PtrAt<GuestField<std::int32_t>>(owner::kBusy); }
  // The position at the frame's start and the one it is stepping to.
  GuestPtrField<GuestArray<float, 4>> position() const { return PtrAt<GuestArray<float, 4>>(owner::kPosition); }
  GuestPtrField<GuestArray<float, 4>> step_to() const { return PtrAt<GuestArray<float, 4>>(owner::kStepTo); }
  // The sword holder's word that holds the current sword.
  GuestPtrField<GuestPtrField<SwordRecord>> sword() const {
    return PtrAt<GuestPtrField<SwordRecord>>(owner::kBodySword);
  }
  // The character's word that holds whoever hit it last.
  GuestPtrField<GuestPtrField<CharaStatus>> last_attacker() const {
    return PtrAt<GuestPtrField<CharaStatus>>(owner::kLastAttacker);
  }
};

// A sword volume's owner (28 bytes).
struct SwordOwner : VolumeOwner {
  using VolumeOwner::VolumeOwner;
  static constexpr std::uint32_t kSize = 28;
  // The body's motion id and combo index.
  GuestPtrField<GuestField<std::int32_t>> motion() const { return PtrAt<GuestField<std::int32_t>>(owner::kMotion); }
  GuestPtrField<GuestField<std::int32_t>> combo() const { return PtrAt<GuestField<std::int32_t>>(owner::kCombo); }
  GuestPtrField<CharaSwords> swords() const { return PtrAt<CharaSwords>(owner::kSwords); }
  // The sword holder's word that holds the current sword.
  GuestPtrField<GuestPtrField<SwordRecord>> sword() const {
    return PtrAt<GuestPtrField<SwordRecord>>(owner::kSwordSword);
  }
};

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
