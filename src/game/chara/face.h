#pragma once
// A character's animated face: seven face bones pulled each frame toward the
// target poses of three layers (mouth, expression, eyes), with automatic
// blinking and mouth movement and a command string that drives the layers
// while a line is spoken.
#include <cstdint>
#include <string_view>

#include "guest/memory.h"

namespace face {

// Face (0x1d0 bytes).
inline constexpr std::uint32_t kSize = 0x1D0;
inline constexpr std::uint32_t kOwner = 0x0;
inline constexpr std::uint32_t kState = 0x4;  // 1 built, 2 bound to bones
inline constexpr std::uint32_t kMouth = 0x8;
inline constexpr std::uint32_t kExpr = 0x24;
inline constexpr std::uint32_t kEyes = 0x40;
inline constexpr std::uint32_t kEyesRest = 0x5C;
inline constexpr std::uint32_t kPoses = 0x60;
inline constexpr std::uint32_t kSpeech = 0x1B0;
inline constexpr std::uint32_t kCursor = 0x1C0;
inline constexpr std::uint32_t kStamp = 0x1C4;
inline constexpr std::uint32_t kClock = 0x1C8;

// FaceLayer (28 bytes).
inline constexpr std::uint32_t kLayerState = 0x0;
inline constexpr std::uint32_t kLayerMode = 0x4;  // 2 automatic
inline constexpr std::uint32_t kLayerTimer = 0x8;
inline constexpr std::uint32_t kLayerWeight = 0xC;
inline constexpr std::uint32_t kLayerVtable = 0x10;
inline constexpr std::uint32_t kLayerTable = 0x14;
inline constexpr std::uint32_t kLayerCount = 0x18;
inline constexpr std::uint32_t kSlotTick = 0x8;
inline constexpr std::uint32_t kSlotApply = 0x14;

inline constexpr GuestAddr kMouthVtable = 0x2ECD50;
inline constexpr GuestAddr kExprVtable = 0x2ECD30;
inline constexpr GuestAddr kEyesVtable = 0x2ECD00;

// FacePose (48 bytes): translation, quaternion, flag word.
inline constexpr std::uint32_t kPoseSize = 48;
inline constexpr std::uint32_t kPoseQuat = 0x10;
inline constexpr std::uint32_t kPoseFlag = 0x20;
inline constexpr std::int32_t kPoseBones = 7;
inline constexpr std::uint32_t kStateSize = kPoseSize * kPoseBones;  // 336

// The game's seven face bone indices.
inline constexpr GuestAddr kFaceBones = 0x2DA0D0;
// The owner's id and lid angles, where its bone set is found (character
// status, then its bone set word): bare offsets for code that builds the
// records byte by byte.
inline constexpr std::uint32_t kCharaId = 0x84;
inline constexpr std::uint32_t kCharaLidA = 0xC4;
inline constexpr std::uint32_t kCharaLidB = 0xC8;
inline constexpr std::uint32_t kCharaStatus = 0x198;
inline constexpr std::uint32_t kStatusBoneSet = 0xB8;
inline constexpr std::int32_t kMinBones = 28;

inline constexpr GuestAddr kBlinkOnExpression = 0x2EE4A0;  // bit 0x1

// Guest addresses the layer functions are registered under.
inline constexpr std::uint32_t kMouthTickAddr = 0x26BA20;
inline constexpr std::uint32_t kExprTickAddr = 0x26BA10;
inline constexpr std::uint32_t kEyesTickAddr = 0x26B990;
inline constexpr std::uint32_t kLayerTickAddr = 0x26BB50;
inline constexpr std::uint32_t kLayerSetAddr = 0x26BA80;
inline constexpr std::uint32_t kLayerInitAddr = 0x26BB60;
inline constexpr std::uint32_t kLayerApplyAddr = 0x26BA90;

// What the command string reads and changes, on the host.
struct LayerState {
  std::int32_t state = 0, mode = 0, timer = 0;
};
struct Speech {
  std::int32_t cursor = 0, stamp = 0, clock = 0;
  LayerState mouth, expr, eyes;
  std::int32_t eyes_rest = 0;
};

}  // namespace face

// One frame of the command string: `text` ends at its first 0 unit or at its
// end. `fps` is the game's frame rate; `blink_on_expression` the image's flag.
void Face_ReadSpeech(std::u16string_view text, std::int32_t fps, bool blink_on_expression, face::Speech& s);

GuestAddr Face_Ctor(GuestAddr block, GuestAddr chara);
void Face_Dtor(GuestAddr face);
void Face_Update(GuestAddr face);
void Face_Step(GuestAddr face);
void Face_SetSpeech(GuestAddr face, GuestAddr text);

void Mouth_Tick(GuestAddr layer);
void Expr_Tick(GuestAddr layer);
void Eyes_Tick(GuestAddr layer);
void Layer_Tick(GuestAddr layer);
void Layer_Set(GuestAddr layer, std::int32_t mode);
void Layer_Init(float weight, GuestAddr layer, GuestAddr bone_set, std::int32_t count, std::uint32_t flag);
void Layer_Apply(GuestAddr layer, GuestAddr poses);
void Layer_Dtor(GuestAddr layer);
