#pragma once
// The field's camera (208 guest bytes): the eye, viewing direction and up
// vector of the view, and inside it the camera manager (+96) that asks its
// active controller for a shot each frame, keeps the eye out of walls by
// tracing lines over the map grid and eases toward the wanted values. The
// controllers (follow, spot, duel, death, free and talk cameras) and the
// easing objects are guest objects reached through their vtables.
#include <cstdint>

#include "game/world/map_grid.h"
#include "guest/guest_field.h"
#include "guest/image_constants.h"
#include "guest/memory.h"

namespace camera {
inline constexpr std::uint32_t kSize = 208;
inline constexpr std::uint32_t kEye = 0, kForward = 16, kUp = 32;
inline constexpr std::uint32_t kFrameEye = 48, kFrameForward = 64, kFrameUp = 80;
inline constexpr std::uint32_t kManager = 96;
// CameraManager (from the manager's start).
inline constexpr std::uint32_t kWantedWatch = 0, kWantedView = 16, kWantedUp = 32;
inline constexpr std::uint32_t kWatch = 48, kView = 64, kCurrentUp = 80;
inline constexpr std::uint32_t kEaseHolder = 96, kGridCell = 100, kCuts = 104, kControl = 108;
// CameraControl (80 bytes).
inline constexpr std::uint32_t kControlSize = 80;
inline constexpr std::uint32_t kActive = 0, kControlForward = 16, kBlendFrames = 32, kFlatForward = 48;
inline constexpr std::uint32_t kShakeFrames = 64, kShakeAmplitude = 68, kShakeDecay = 72;
// Controller vtable slots.
inline constexpr std::uint32_t kSlotDtor = 8, kSlotCompute = 12, kSlotAttach = 16, kSlotDistance = 20;
inline constexpr std::uint32_t kSlotAfter = 24, kSlotRecentre = 28, kSlotDetach = 32, kSlotStep = 36;
inline constexpr std::uint32_t kSlotFlags = 40;
// Ease slots: +12 Share (ease, wanted view, current view) -> f32, +16 Reset.
inline constexpr std::uint32_t kSlotShare = 12, kSlotReset = 16;

// Guest words and image data.
inline constexpr GuestAddr kManagerWord = 0x2ee528;
inline constexpr GuestAddr kShakyFactorWord = 0x2ee550;
inline constexpr GuestAddr kViewScaleWord = 0x2edd30;
// The identity's second and third rows.
inline constexpr GuestAddr kDefaultUp = kGuestIdentityMatrix + 16, kDefaultForward = kGuestIdentityMatrix + 32;
inline constexpr GuestAddr kSpotListWord = 0x2ee770, kSpotCountWord = 0x2ee774;
inline constexpr GuestAddr kFollowOutside = 0x2e0020, kFollowInside = 0x2e0070, kFollowSpot = 0x2e79c0;
inline constexpr GuestAddr kDeathShotsFall = 0x2da2e0, kDeathShots = 0x2da320;

// Vtable words.
inline constexpr GuestAddr kEaseBaseVtable = 0x2ead80, kEaseFollowVtable = 0x2eae00;
inline constexpr GuestAddr kEaseFixedVtable = 0x2eade0, kEaseShakyVtable = 0x2eada0, kEaseFramesVtable = 0x2eadc0;
inline constexpr GuestAddr kCamBaseVtable = 0x2eac40, kFreeCamVtable = 0x2eac70, kFollowCamVtable = 0x2eaca0;
inline constexpr GuestAddr kSpotCamVtable = 0x2ece40, kDuelCamVtable = 0x2eb000, kDeathCamVtable = 0x2ec870;
inline constexpr GuestAddr kTalkCamVtable = 0x2eb200;
inline constexpr std::uint32_t kEaseFollowSize = 48, kEaseFixedSize = 8, kEaseShakySize = 12, kEaseFramesSize = 8;
inline constexpr std::uint32_t kFreeCamSize = 80, kFollowCamSize = 192, kSpotCamSize = 240, kDuelCamSize = 48;
inline constexpr std::uint32_t kDeathCamSize = 176, kTalkCamSize = 48;
}  // namespace camera

// An easing object and a camera controller: guest objects reached through
// their vtables (the camera:: slots), not read field by field.
struct CameraEase;
struct CameraController;

// The ease holder: the current ease and the one the next Camera_ApplyEase
// takes (0 none).
struct EaseHolder : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestPtrField<CameraEase> current() const { return PtrAt<CameraEase>(0); }
  GuestPtrField<CameraEase> pending() const { return PtrAt<CameraEase>(4); }
};

// The control block: the active controller, the forward and the shake.
struct CameraControl : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = camera::kControlSize;
  // The active controller, 0 none.
  GuestPtrField<CameraController> active() const { return PtrAt<CameraController>(camera::kActive); }
  // From the current view to the current watch (w the difference of the w's).
  GuestArray<float, 4> forward() const { return ArrayAt<float, 4>(camera::kControlForward); }
  // Frames of the flat forward's blend, counted down.
  GuestField<std::int32_t> blend_frames() const { return At<std::int32_t>(camera::kBlendFrames); }
  GuestArray<float, 4> flat_forward() const { return ArrayAt<float, 4>(camera::kFlatForward); }
  GuestField<std::int32_t> shake_frames() const { return At<std::int32_t>(camera::kShakeFrames); }
  GuestField<float> shake_amplitude() const { return At<float>(camera::kShakeAmplitude); }
  GuestField<float> shake_decay() const { return At<float>(camera::kShakeDecay); }
};

// The camera manager inside the camera (its address in guest word 0x2ee528
// while a camera exists).
struct CameraManager : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 112;
  // What the camera should look at, where the eye should be, and up.
  GuestArray<float, 4> wanted_watch() const { return ArrayAt<float, 4>(camera::kWantedWatch); }
  GuestArray<float, 4> wanted_view() const { return ArrayAt<float, 4>(camera::kWantedView); }
  GuestArray<float, 4> wanted_up() const { return ArrayAt<float, 4>(camera::kWantedUp); }
  // The eased values.
  GuestArray<float, 4> watch() const { return ArrayAt<float, 4>(camera::kWatch); }
  GuestArray<float, 4> view() const { return ArrayAt<float, 4>(camera::kView); }
  GuestArray<float, 4> current_up() const { return ArrayAt<float, 4>(camera::kCurrentUp); }
  GuestPtrField<EaseHolder> ease_holder() const { return PtrAt<EaseHolder>(camera::kEaseHolder); }
  // The grid cell the line tests read (the Field writes it each frame; 0 none).
  GuestPtrField<MapGridCell> grid_cell() const { return PtrAt<MapGridCell>(camera::kGridCell); }
  // While positive a pushed controller snaps the camera, counting down.
  GuestField<std::int32_t> cuts() const { return At<std::int32_t>(camera::kCuts); }
  GuestPtrField<CameraControl> control() const { return PtrAt<CameraControl>(camera::kControl); }
};

// The field's camera object.
struct Camera : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = camera::kSize;
  // What the view is built from: the eye, the viewing direction and up.
  GuestArray<float, 4> eye() const { return ArrayAt<float, 4>(camera::kEye); }
  GuestArray<float, 4> forward() const { return ArrayAt<float, 4>(camera::kForward); }
  GuestArray<float, 4> up() const { return ArrayAt<float, 4>(camera::kUp); }
  // This frame's (the forward with the shake).
  GuestArray<float, 4> frame_eye() const { return ArrayAt<float, 4>(camera::kFrameEye); }
  GuestArray<float, 4> frame_forward() const { return ArrayAt<float, 4>(camera::kFrameForward); }
  GuestArray<float, 4> frame_up() const { return ArrayAt<float, 4>(camera::kFrameUp); }
  CameraManager manager() const { return RecordAt<CameraManager>(camera::kManager); }
};

// Guest word 0x2ee528: the camera manager while a camera exists, else 0.
inline GuestPtrField<CameraManager> Camera_ManagerWord() { return GuestPtrField<CameraManager>(camera::kManagerWord); }

// What a controller's Compute fills (defaults set by the manager); A, B, C
// and D are in the frame M (row vectors).
struct ControllerOutput {
  float a[4], b[4], c[4], d[4];
  float m[16];
  float roll;
};

// The result of a line test: the end of the clear part, its length, the
// line's length and what stopped it (0 nothing, 1 ground or wall, 2 too
// high, 3 far side of a low wall).
struct CameraTrace {
  float point[4];
  float clear;
  float length;
  std::int32_t kind;
};

GuestAddr Camera_Init(GuestAddr storage);
void Camera_Free(GuestAddr camera, std::int32_t flag);
void Camera_Step(GuestAddr camera);
void Camera_BuildView(GuestAddr camera, GuestAddr matrix_out);
void Camera_PushController(GuestAddr manager, GuestAddr controller);
std::int32_t Camera_Recentre(GuestAddr manager);
std::int32_t Camera_GetFlags(GuestAddr manager);
void Camera_ResetEase(GuestAddr manager);
// Both take the cell of the ease holder (manager +96). Replaces the pending
// ease (0 clears it), destroying the one it replaces.
void Camera_SetPendingEase(GuestAddr cell, GuestAddr ease);
// The pending ease, or a new default one, becomes current; the old current
// one is destroyed, the new one reset.
void Camera_ApplyEase(GuestAddr cell);
// The active controller goes and the wanted watch, view or up is set (a
// guest point of four floats).
void Camera_SetWatchPos(GuestAddr manager, GuestAddr point);
void Camera_SetViewPos(GuestAddr manager, GuestAddr point);
void Camera_SetRotateZ(GuestAddr manager, GuestAddr point);
// The camera's horizontal viewing direction as a matrix (identity without a
// camera).
void Camera_FlatForward(float out[16]);
// 0 or fewer frames start no shake.
void Camera_Shake(float amplitude, GuestAddr manager, std::int32_t frames);
void EaseHolder_Init(GuestAddr cell);
GuestAddr CamEase_InitFixed(GuestAddr storage, float rate);
GuestAddr CamEase_InitShaky(GuestAddr storage, std::int32_t frames);
GuestAddr CamEase_InitFrames(GuestAddr storage, std::int32_t frames);
void CameraManager_Compute(GuestAddr manager);
// Line tests over the map grid of a grid cell; points are x, y, z, w.
std::int32_t Camera_TraceLine(GuestAddr cell, const float from[4], const float to[4], CameraTrace* result);
std::int32_t Camera_FindClearView(float minimum, GuestAddr cell, const float pivot[4], const float eye[4],
                                  CameraTrace* result, const float current_view[4]);

// Controllers.
void Camera_FrameFromPoints(float frame[16], const float a[4], const float b[4]);
// The follow camera's parameter block for where the player is: the inside
// one while the inside flag is 1, else the outside one.
GuestAddr Camera_FollowParams();
GuestAddr FollowCam_Init(GuestAddr storage, GuestAddr status, GuestAddr params);
GuestAddr TalkCam_Init(GuestAddr storage);
void TalkCam_Set(float height, float degrees, GuestAddr talk_cam, GuestAddr speaker, GuestAddr listener);

// Registered methods (the camera and ease bases).
GuestAddr Ease_Dtor(GuestAddr ease, std::int32_t flag);
void Ease_ResetNone(GuestAddr ease);
float EaseFollow_Share(GuestAddr ease, GuestAddr wanted, GuestAddr current);
float EaseFixed_Share(GuestAddr ease, GuestAddr wanted, GuestAddr current);
float EaseFrames_Share(GuestAddr ease, GuestAddr wanted, GuestAddr current);
float EaseShaky_Share(GuestAddr ease, GuestAddr wanted, GuestAddr current);
void EaseFollow_Reset(GuestAddr ease);
GuestAddr Cam_Dtor(GuestAddr controller, std::int32_t flag);
float Cam_NoDistance(GuestAddr controller);
void Cam_Nothing(GuestAddr controller, GuestAddr manager);
std::int32_t Cam_NoFlags(GuestAddr controller);
std::int32_t Cam_Flags2(GuestAddr controller);
GuestAddr SpecialCam_Dtor(GuestAddr controller, std::int32_t flag);

std::int32_t FreeCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void FreeCam_Attach(GuestAddr cam, GuestAddr manager);
std::int32_t FollowCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void FollowCam_Attach(GuestAddr cam, GuestAddr manager);
float FollowCam_Distance(GuestAddr cam);
void FollowCam_After(GuestAddr cam, GuestAddr manager);
void FollowCam_Recentre(GuestAddr cam);
void FollowCam_Step(GuestAddr cam, GuestAddr manager);
std::int32_t FollowCam_Flags(GuestAddr cam);
GuestAddr SpotCam_Dtor(GuestAddr cam, std::int32_t flag);
std::int32_t SpotCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void SpotCam_Attach(GuestAddr cam, GuestAddr manager);
float SpotCam_Distance(GuestAddr cam);
void SpotCam_After(GuestAddr cam, GuestAddr manager);
void SpotCam_Recentre(GuestAddr cam);
void SpotCam_Step(GuestAddr cam, GuestAddr manager);
std::int32_t DuelCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void DuelCam_Attach(GuestAddr cam, GuestAddr manager);
float DuelCam_Distance(GuestAddr cam);
void DuelCam_Step(GuestAddr cam, GuestAddr manager);
GuestAddr DeathCam_Dtor(GuestAddr cam, std::int32_t flag);
std::int32_t DeathCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void DeathCam_Attach(GuestAddr cam, GuestAddr manager);
float DeathCam_Distance(GuestAddr cam);
void DeathCam_Detach(GuestAddr cam, GuestAddr manager);
void DeathCam_Step(GuestAddr cam, GuestAddr manager);
std::int32_t DeathCam_Flags(GuestAddr cam);
std::int32_t TalkCam_Compute(GuestAddr cam, GuestAddr manager, ControllerOutput* out);
void TalkCam_Attach(GuestAddr cam, GuestAddr manager);
void TalkCam_After(GuestAddr cam, GuestAddr manager);
float TalkCam_Distance(GuestAddr cam);

// Forgets QMR_TRACE_CAM's reading (tests).
void Camera_ResetForTest();
