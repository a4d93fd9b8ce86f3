#pragma once
// Motion playback on a character's bones: the guest MotionPlayer, the motion
// data and its key tracks, quaternions, bone records and their world
// matrices, and the swing bones that trail behind a moving character.
//
// Guest records are passed by guest address; vectors, quaternions and
// matrices by pointer, so the evaluators and the quaternion helpers serve
// plain host arrays as well (the model viewer calls them that way).
#include <cstdint>

#include "game/world/bones.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

namespace motion {

// MotionPlayer (0x170 bytes).
inline constexpr std::uint32_t kPlayerSize = 0x170;
inline constexpr GuestAddr kPlayerVtable = 0x2EA9C0;
inline constexpr std::uint32_t kFrame = 0x0;         // f32 frame the next step evaluates
inline constexpr std::uint32_t kSpeed = 0x4;         // f32 frames per step
inline constexpr std::uint32_t kShownFrame = 0x8;    // f32 frame the last step evaluated
inline constexpr std::uint32_t kMotionRef = 0xC;     // u32 cell holding the MotionData pointer
inline constexpr std::uint32_t kPrevMotionRef = 0x10;
inline constexpr std::uint32_t kFirstBone = 0x20;    // i16
inline constexpr std::uint32_t kEndBone = 0x22;      // i16, exclusive
inline constexpr std::uint32_t kBlend = 0x24;        // f32 blend frames left
inline constexpr std::uint32_t kPlayFlags = 0x28;    // u32
inline constexpr std::uint32_t kCursorRootMove = 0x2C;
inline constexpr std::uint32_t kCursorRootPos = 0x30;
inline constexpr std::uint32_t kCursorRootRot = 0x34;
inline constexpr std::uint32_t kCursorBones = 0x38;  // 64 x i32
inline constexpr std::uint32_t kCursorEnd = 0x138;
inline constexpr std::uint32_t kBoneCursors = 64;
inline constexpr std::uint32_t kRootMove = 0x140;    // 4 x f32
inline constexpr std::uint32_t kRootRot = 0x150;     // 4 x f32
inline constexpr std::uint32_t kWraps = 0x160;       // i16
inline constexpr std::uint32_t kVtable = 0x164;

// Play flags.
inline constexpr std::uint32_t kPlayAdvance = 0x1;
inline constexpr std::uint32_t kPlayLoop = 0x2;
inline constexpr std::uint32_t kPlayBakeRoot = 0x4;

// MotionData.
inline constexpr std::uint32_t kTrackCount = 0x2;    // i16 N
inline constexpr std::uint32_t kLoopStart = 0x4;     // i16, negative: no loop
inline constexpr std::uint32_t kEndFrame = 0x6;      // i16
inline constexpr std::uint32_t kRootMoveTrack = 0x8;
inline constexpr std::uint32_t kRootPosTrack = 0xC;
inline constexpr std::uint32_t kRootRotTrack = 0x10;
inline constexpr std::uint32_t kBoneTracks = 0x14;   // N x u32
inline constexpr std::uint32_t kVectorKeySize = 16;
inline constexpr std::uint32_t kRotationKeySize = 24;
inline constexpr std::uint32_t kTrackHeader = 8;
inline constexpr std::uint16_t kVectorAbsoluteY = 0x1;

// A bone record's flags (BoneRecord::flags, game/world/bones.h).
inline constexpr std::uint32_t kBoneWorldSet = 0x1000000;
inline constexpr std::uint32_t kBoneSwing = 0x20000000;
inline constexpr std::uint32_t kBoneHanging = 0x40000000;

}  // namespace motion

struct MotionPlayer : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = motion::kPlayerSize;
  // The frame the last step evaluated.
  GuestField<float> shown_frame() const { return At<float>(motion::kShownFrame); }
};

// ---- Quaternions (x, y, z, w) ------------------------------------------------------

// Unit length; a zero quaternion gets w = 1 and keeps its other components.
void Quat_Normalize(float* q);
// a = normalised (1 - t) a + t b, b taken on a's side of the sphere.
void Quat_Nlerp(float t, float* a, const float* b);
// a = the spherical blend from a to b at t (b taken on a's side).
void Quat_Slerp(float t, float* a, const float* b);
// Rotation rows 0 to 2 and the w column (0, 0, 0, 1) of `out`; row 3's x, y,
// z are left as they are.
void Quat_ToMatrix(const float* q, float* out);
// q = q (x) r and q = r (x) q (Hamilton products).
void Quat_MulRight(float* q, const float* r);
void Quat_MulLeft(float* q, const float* r);
// q = (axis sin(angle), cos(angle)) (x) q: the full angle, not half of it.
void Quat_RotateAxis(float angle, float* q, const float* axis);

// ---- Motion data ---------------------------------------------------------------------

// Turns the offsets of the motion at `data` (`size` bytes) into guest
// addresses. Offsets that do not name a track inside the block become 0 (no
// track), and track and key counts are cut to what the block holds.
void Motion_Relocate(GuestAddr data, std::uint32_t size);

// Key evaluators over a rotation track (quaternion out) and a vector track
// (x, y, z out, w = 1), at `frame`, starting from `cursor`; return the new
// cursor. The player is not used. A track with no keys leaves `out` alone and
// returns the cursor as it was.
std::int32_t Motion_EvalRotationKeys(float frame, GuestAddr player, float* out, const void* track,
                                     std::int32_t cursor);
std::int32_t Motion_EvalVectorKeys(float frame, GuestAddr player, float* out, const void* track,
                                   std::int32_t cursor);

// ---- MotionPlayer ----------------------------------------------------------------

void MotionPlayer_Ctor(GuestAddr player);
GuestAddr MotionPlayer_Dtor(GuestAddr player, std::int32_t flag);
// One frame: evaluates the pose (and, with root motion, the delta in the
// character's axes into `delta_out`, 4 floats, when given) and advances.
// Returns the next frame, -1.0 at the end of a motion that does not loop (or a
// wrap that stays at its end), -2.0 without a motion.
float MotionPlayer_Step(GuestAddr player, GuestAddr bone_set, GuestAddr delta_out, std::int32_t with_bones);
void MotionPlayer_EvaluatePose(GuestAddr player, GuestAddr bone_set, GuestAddr delta_out, std::int32_t with_bones);
// Returns the old play flags without bit 0x2. `matrix` is the character's
// status matrix, which folding the old root rotation may turn.
std::uint32_t MotionPlayer_Start(GuestAddr player, float start, float blend, GuestAddr bone_set, float* matrix,
                                 GuestAddr motion_ref);
void MotionPlayer_BakeRootRotation(GuestAddr player, GuestAddr bone_set, float* matrix);
void MotionPlayer_Seek(float frame, GuestAddr player, std::int32_t compensate);
std::uint32_t MotionPlayer_SetFlags(GuestAddr player, std::uint32_t flags);
void MotionPlayer_AddFlags(GuestAddr player, std::uint32_t bits);
void MotionPlayer_ClearFlags(GuestAddr player, std::uint32_t bits);
float MotionPlayer_SetBlend(float frames, GuestAddr player);
// The motion's loop start as an unsigned 16-bit value (0xffff: no loop); 0
// without a motion.
std::uint32_t MotionPlayer_GetLoopStart(GuestAddr player);
void MotionPlayer_SetBoneRange(GuestAddr player, std::int32_t first, std::int32_t end);
// The motion the player plays (0 when none).
GuestAddr MotionPlayer_Motion(GuestAddr player);

// ---- Bones -----------------------------------------------------------------------

// Copies `count` bone records from `source` into a new guest block and points
// the set at it; parents are rebased into the new block, and a parent that is
// not one of the copied records becomes 0. Nothing is loaded (count 0) when the
// records are not in guest memory or the heap has no room.
void Bones_Load(GuestAddr bone_set, std::int32_t count, GuestAddr source);
// World matrices in index order: local x parent's world (the root matrix for
// a bone without parent); a bone already set this frame is skipped once.
void Bones_UpdateMatrices(GuestAddr bone_set, const float* root);
void Bones_PlaceAt(GuestAddr bone_set, const float* matrix);
// Swing bones toward `force` (4 floats) added to their positions.
void Bones_Swing(GuestAddr bone_set, const float* force);
