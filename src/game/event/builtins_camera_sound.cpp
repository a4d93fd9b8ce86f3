// Camera and Sound built-ins: framing a scene with fixed or following
// cameras and their easing, and starting, stopping and levelling music,
// sound effects, effect streams and voices.
#include "game/event/builtins_camera_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "game/event/builtins_chara.h"
#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "game/world/camera.h"
#include "game/world/chara_voice.h"
#include "game/world/field.h"
#include "guest/containers.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"


namespace {

// 100 percent maps to this. Example: 50 percent gives 50 × 16383 / 100 = 8191.
constexpr std::int32_t kFullVolume = 0x3fff;
// MusicChannel matches only stream entries of this kind.
constexpr std::int32_t kMusicKind = 0;
// SetHokan converts its seconds to frames at this rate.
constexpr float kEaseFramesPerSecond = 30.0f;

struct Point {
  float v[4];
};

// The field camera's manager, or 0 without a field or camera.
GuestAddr FieldCamera(const Player* p) {
  // The camera pointer's 4 bytes must be readable before they are followed. The manager is then
  // found at a fixed offset into the camera.
  if (!p || p->field == 0 || !Guest_InRange(Field{p->field}.camera().addr(), 4)) return 0;
  const GuestAddr camera = Event_GuestPointer(Field{p->field}.camera().addr(), Camera::kSize);
  return camera ? camera + camera::kManager : 0;
}

Point ScriptPoint(const qel::Frame& f, std::uint64_t first) {
  const auto& o = ScriptOrigin();
  // The script origin is added to x, y and z; w is set to 1.
  return {{Event_FloatArg(f, first) + o[0], Event_FloatArg(f, first + 1) + o[1], Event_FloatArg(f, first + 2) + o[2],
           1.0f}};
}

using CameraSetter = void (*)(GuestAddr manager, GuestAddr point);

// Hands a point to the camera through the reused point block.
void SetCameraPoint(CameraSetter set, GuestAddr manager, const Point& point) {
  const GuestAddr block = Event_Block(EventBlock::kPoint);
  if (!block) return;
  // The setter reads the 16 bytes from the block, so a missing block drops the change.
  std::memcpy(Guest_Ptr(block), point.v, sizeof point.v);
  set(manager, block);
}

// A cut (0) makes the change at once; anything else lets the camera ease.
void CutUnlessEased(GuestAddr manager, std::int32_t cut) {
  if (cut == 0) Camera_ResetEase(manager);
}

// SetViewPos and SetWatchPos: x, y, z, cut.
template <CameraSetter set>
void SetCameraPos(Player* p, qel::Frame& f) {
  const GuestAddr manager = FieldCamera(p);
  if (!manager) return;
  SetCameraPoint(set, manager, ScriptPoint(f, 0));
  CutUnlessEased(manager, Event_IntArg(f, 3));
}

void SetPos(Player* p, qel::Frame& f) {
  const GuestAddr manager = FieldCamera(p);
  if (!manager) return;
  const Point view = ScriptPoint(f, 0);
  // The watch point is the view point plus the offset in arguments 3 to 5; argument 6 is the cut.
  const Point watch{{view.v[0] + Event_FloatArg(f, 3), view.v[1] + Event_FloatArg(f, 4),
                     view.v[2] + Event_FloatArg(f, 5), 2.0f}};
  SetCameraPoint(&Camera_SetViewPos, manager, view);
  SetCameraPoint(&Camera_SetWatchPos, manager, watch);
  CutUnlessEased(manager, Event_IntArg(f, 6));
}

void SetRotateZ(Player* p, qel::Frame& f) {
  const GuestAddr manager = FieldCamera(p);
  if (!manager) return;
  // Example: 0 degrees gives (0,1,0,0), and 90 gives about (-1,0,0,0).
  const float a = static_cast<float>(Event_IntArg(f, 0)) * std::numbers::pi_v<float> / 180.0f;
  SetCameraPoint(&Camera_SetRotateZ, manager, Point{{-std::sin(a), std::cos(a), 0.0f, 0.0f}});
  CutUnlessEased(manager, Event_IntArg(f, 1));
}

// A point given in the character's own space (a Locator's position row, the
// character's origin without one), in the world.
Point CharaPoint(const float* world, const qel::Ref& arg) {
  Point local{{0.0f, 0.0f, 0.0f, 1.0f}};
  if (const Locator* l = Event_AsLocator(arg)) std::copy(l->m + 12, l->m + 16, local.v);
  Point out{};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) out.v[j] += local.v[i] * world[4 * i + j];
  return out;
}

void SetSoloShot(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr manager = FieldCamera(p);
  const GuestAddr status = s.Status(Event_IntArg(f, 0));
  if (!manager || !status) return;
  float world[16];
  // The matrix is copied once, so both points come from the same frame's pose.
  std::memcpy(world, Guest_Ptr(CharaStatus{status}.matrix().addr()), sizeof world);
  SetCameraPoint(&Camera_SetViewPos, manager, CharaPoint(world, f.GetArg(1)));
  SetCameraPoint(&Camera_SetWatchPos, manager, CharaPoint(world, f.GetArg(2)));
  CutUnlessEased(manager, Event_IntArg(f, 3));
}

void SetNormal(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  // Without a scene, make is false and a 0 controller is pushed.
  Event_PushFollowCamera(s.Status(Event_IntArg(f, 0)), static_cast<bool>(s));
}

// An easing object of `size` bytes from the game's heap, made by `init`; 0
// when the heap cannot hold it.
template <typename T>
GuestAddr MakeEase(std::uint32_t size, GuestAddr (*init)(GuestAddr, T), T value) {
  const GuestAddr block = Guest_Addr(Host_Malloc(size));
  return block ? init(block, value) : 0;
}

void SetHokan(Player*, qel::Frame& f) {
  const GuestPtr<CameraManager> manager = Camera_ManagerWord();
  const std::int32_t type = Event_IntArg(f, 0);
  // Only types 0 to 3 are taken. Type 0 pushes a 0 ease.
  if (!manager || type < 0 || type > 3) return;
  const std::int32_t frames = Event_SecondsToFrames(Event_FloatArgOr(f, 1, 1.0f), kEaseFramesPerSecond);
  GuestAddr ease = 0;
  // Type 1 takes argument 1 as a raw float with a default of 0.1. Types 2 and 3 take it as
  // seconds, default 1, converted to frames.
  if (type == 1) ease = MakeEase(camera::kEaseFixedSize, &CamEase_InitFixed, Event_FloatArgOr(f, 1, 0.1f));
  if (type == 2) ease = MakeEase(camera::kEaseShakySize, &CamEase_InitShaky, frames);
  if (type == 3) ease = MakeEase(camera::kEaseFramesSize, &CamEase_InitFrames, frames);
  // A failed allocation leaves the current easing in place.
  if (type != 0 && ease == 0) return;  // the heap is full: the easing stays as it is
  Camera_SetPendingEase(manager->ease_holder().addr(), ease);
  Camera_ApplyEase(manager->ease_holder().addr());
}

// ---- Sound ----------------------------------------------------------------------------

std::int32_t SaturateInt(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// A script's percentage as the sound front end's volume (0x3fff full), in
// 64 bits so that no percentage overflows.
std::int64_t Volume64(std::int32_t percent) { return std::int64_t{percent} * kFullVolume / 100; }
std::int32_t Volume(std::int32_t percent) { return SaturateInt(Volume64(percent)); }

// The channel of the first playing music stream with that id, or -1.
std::int32_t MusicChannel(std::int32_t id) {
  const GArray<GuestField<StreamEntry>> list{kSoundStreamList};
  const std::uint32_t count = list.count();
  const GuestAddr data = list.data().get().addr();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = std::uint64_t{data} + std::uint64_t{i} * sizeof(StreamEntry);
    // The address is computed in 64 bits, so the walk stops before wrapping past the 32-bit space.
    // It also stops at the first entry that is not readable.
    if (at > UINT32_MAX || !Guest_InRange(static_cast<GuestAddr>(at), sizeof(StreamEntry))) break;
    StreamEntry e;
    std::memcpy(&e, Guest_Ptr(static_cast<GuestAddr>(at)), sizeof e);
    if (e.id == id && e.kind == kMusicKind) return e.channel;
  }
  return -1;
}

void VolumeBgm(Player*, qel::Frame& f) {
  const std::int32_t channel = MusicChannel(Event_IntArg(f, 0));
  if (channel < 0) return;
  // The front end keeps only 14 bits of a channel volume: hold it to them.
  const std::int64_t v = Volume64(Event_IntArg(f, 1)) * Guest_ReadI32(kSoundBgmLevel);
  // Example: 100 percent at level 10 gives 16383 × 10 / 10 = 16383, and level 5 gives 8191. Both
  // volume arguments get the same value.
  const auto volume = static_cast<std::int32_t>(std::clamp<std::int64_t>(v / 10, 0, kFullVolume));
  StreamPlayer_SetVolume(Guest_ReadU32(kSoundStreamPlayerWord), channel, volume, volume);
}

void VolumeAllSe(Player*, qel::Frame& f) {
  const GameOptions options{Event_GuestPointer(kGuestOptionsWord, 4)};
  const std::int32_t level = options ? options.se_level().get() : 0;
  // The script's percentage (default 100) scales the options' level. Without options the level
  // written is 0.
  Guest_WriteI32(kSoundSeLevel, SaturateInt(std::int64_t{level} * Event_IntArg(f, 0, 100) / 100));
}

}  // namespace

void Event_PushFollowCamera(GuestAddr status, bool make) {
  const GuestAddr manager = Camera_ManagerWord()->addr();
  if (manager == 0) return;  // nothing could hold the controller
  GuestAddr controller = 0;
  if (make) {
    const GuestAddr block = Guest_Addr(Host_Malloc(camera::kFollowCamSize));
    // If the allocation fails, nothing is pushed, so the current controller stays.
    if (!block) return;
    controller = FollowCam_Init(block, status, camera::kFollowOutside);
  }
  Camera_PushController(manager, controller);
}

GuestAddr Event_SoundPosition(const qel::Frame& frame) {
  const Locator* l = Event_AsLocator(frame.GetArg(2));
  // Only a locator in argument 2 gives a position. A 0 return plays the sound without one.
  const GuestAddr block = l ? Event_Block(EventBlock::kSoundPosition) : 0;
  if (!block) return 0;
  const auto& o = ScriptOrigin();
  const float point[4] = {l->m[12] + o[0], l->m[13] + o[1], l->m[14] + o[2], 1.0f};
  std::memcpy(Guest_Ptr(block), point, sizeof point);
  return block;
}

void BuildCamera(const qel::Ref& obj) {
  Reg(obj, "SetViewPos", 3, Acting<SetCameraPos<&Camera_SetViewPos>>);
  Reg(obj, "SetWatchPos", 3, Acting<SetCameraPos<&Camera_SetWatchPos>>);
  Reg(obj, "SetPos", 6, Acting<SetPos>);
  Reg(obj, "SetRotateZ", 0, Acting<SetRotateZ>);
  Reg(obj, "SetSoloShot", 0, Acting<SetSoloShot>);
  Reg(obj, "SetNormal", 0, Acting<SetNormal>);
  Reg(obj, "SetHokan", 0, Acting<SetHokan>);
  Reg(obj, "SetFOV", 0, [](Player*, qel::Frame& f) {
    // Argument 0, default 1.0, is written into the view scale word.
    Guest_WriteF32(camera::kViewScaleWord, Event_FloatArgOr(f, 0, 1.0f));
    return 1;
  });
}

void BuildSound(const qel::Ref& obj) {
  Reg(obj, "PlayBGM", 0, [](Player*, qel::Frame& f) {
    // Argument 1 is a volume percentage, default 100, converted by Volume. Argument 2 defaults to
    // 1.
    Sound_PlayBgm(Event_IntArg(f, 0), Event_IntArg(f, 2, 1), Event_IntArg(f, 3),
                                 Volume(Event_IntArg(f, 1, 100)));
    return 1;
  });
  Reg(obj, "StopBGM", 0, [](Player*, qel::Frame& f) {
    Sound_EndBgm(Event_IntArg(f, 0), Event_IntArg(f, 1));
    return 1;
  });
  Reg(obj, "VolumeBGM", 0, Acting<VolumeBgm>);
  Reg(obj, "PlaySE", 0, [](Player*, qel::Frame& f) {
    Sound_PlaySe(Event_IntArg(f, 0), Event_SoundPosition(f), Volume(Event_IntArg(f, 1, 100)));
    return 1;
  });
  Reg(obj, "PlayStreamSE", 0, [](Player*, qel::Frame& f) {
    Sound_PlayEffectStream(Event_IntArg(f, 0), Event_SoundPosition(f), Volume(Event_IntArg(f, 1, 100)),
                                           Event_IntArg(f, 3));
    return 1;
  });
  Reg(obj, "StopStreamSE", 0, [](Player*, qel::Frame& f) {
    Sound_StopEffectStreams(Event_IntArg(f, 0));
    return 1;
  });
  RegOnChara(obj, "PlayVoiceSE", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    // A character without a status record plays nothing.
    if (const CharaStatus status{s.Status(id)}) Sound_PlayCharaSe(CharaStatus_Voice(status), Event_IntArg(f, 1));
  });
  Reg(obj, "VolumeAllSE", 0, Acting<VolumeAllSe>);
}
