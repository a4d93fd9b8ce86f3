/*
 * Runs the game camera: a manager owns a control block holding one active controller (free,
 * follow, spot, duel, death or talk) and an ease holder. Each frame Camera_Step counts down blend
 * and shake, lets the active controller's Step push a replacement, then CameraManager_Compute
 * takes the controller's target points and frame, fits the eye around walls with the grid line
 * trace, eases view, watch and up toward the wanted ones, and snaps when too far or blocked.
 * Camera_Step copies the results into the camera for Camera_BuildView. Controllers and eases are
 * guest objects reached through vtable slots; the registrations at the end bind guest code
 * addresses to the functions here.
 */
#include "game/world/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "files/game_data.h"
#include "game/world/chara_status.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/image_constants.h"
#include "guest/registry.h"
#include "hal/pad/pad.h"
#include "native/world_hooks.h"

namespace {

using namespace camera;

// ---- Guest words and small vector helpers ----------------------------------

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
float F32(GuestAddr a) { return Guest_ReadF32(a); }
void W32(GuestAddr a, std::uint32_t v) { Guest_WriteU32(a, v); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
void WF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }
GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// Four floats packed as x, y, z, w: w is 1 for points and 0 for directions, which decides whether
// Mul adds a matrix's translation row.
struct V4 {
  float x = 0, y = 0, z = 0, w = 0;
};
// Reads 16 bytes as x, y, z, w at offsets 0, 4, 8 and 12, the layout every guest vector here uses.
V4 Load(GuestAddr a) { return {F32(a), F32(a + 4), F32(a + 8), F32(a + 12)}; }
void Store(GuestAddr a, const V4& v) {
  WF32(a, v.x);
  WF32(a + 4, v.y);
  WF32(a + 8, v.z);
  WF32(a + 12, v.w);
}
V4 Load(GuestArray<float, 4> a) { return Load(a.addr()); }
void Store(GuestArray<float, 4> a, const V4& v) { Store(a.addr(), v); }
V4 FromArray(const float* f) { return {f[0], f[1], f[2], f[3]}; }
void ToArray(float* f, const V4& v) {
  f[0] = v.x;
  f[1] = v.y;
  f[2] = v.z;
  f[3] = v.w;
}
V4 Sub(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
V4 Add(const V4& a, const V4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 Scale(const V4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
V4 Mix(const V4& a, float ka, const V4& b, float kb) { return Add(Scale(a, ka), Scale(b, kb)); }
float Dot3(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length3(const V4& a) { return std::sqrt(Dot3(a, a)); }
V4 Cross(const V4& a, const V4& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; }
// The unit vector (w 0); a zero vector has no direction: `keep` stands.
V4 Normalise(const V4& v, const V4& keep) {
  const float l = Length3(v);
  // A NaN length fails `l > 0`, so zero, NaN and infinite lengths all return the fallback.
  if (!(l > 0.0f) || !std::isfinite(l)) return keep;
  return {v.x / l, v.y / l, v.z / l, 0};
}
V4 Point(float x, float y, float z) { return {x, y, z, 1}; }

// Row vector times a 4x4 matrix stored by rows.
V4 Mul(const V4& v, const float* m) {
  // The bottom row m[12..14] is added scaled by w, so only points pick up a translation.
  return {v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
          v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14], v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
}
// The 64 guest bytes are copied to a local array before multiplying.
V4 MulGuest(const V4& v, GuestAddr m) {
  float f[16];
  std::memcpy(f, Guest_Ptr(m), 64);
  return Mul(v, f);
}
void Identity(float* m) {
  // Indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}
// out = a × b, built in a temporary first so out may be a or b, as TalkCam_Compute does.
void Product(float* out, const float* a, const float* b) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}
// Rotations for row vectors.
void RotX(float* m, float a) {
  Identity(m);
  // A positive angle turns y toward z: (0,1,0) becomes (0, cos a, sin a).
  m[5] = std::cos(a);
  m[6] = std::sin(a);
  m[9] = -std::sin(a);
  m[10] = std::cos(a);
}
void RotY(float* m, float a) {
  Identity(m);
  // A positive angle turns z toward x: (0,0,1) becomes (sin a, 0, cos a).
  m[0] = std::cos(a);
  m[2] = -std::sin(a);
  m[8] = std::sin(a);
  m[10] = std::cos(a);
}
V4 TurnY(const V4& v, float a) {
  float m[16];
  RotY(m, a);
  return Mul(v, m);
}
// Copies the V4 bytes straight into the row, relying on its four packed floats.
void SetRow(float* m, int row, const V4& v) { std::memcpy(m + 4 * row, &v, 16); }
V4 Row(const float* m, int row) { return FromArray(m + 4 * row); }

// ---- Guest calls of controllers and eases ----------------------------------

GuestAddr Control(GuestAddr m) { return m != 0 ? CameraManager{m}.control().get().addr() : 0; }
GuestAddr Active(GuestAddr m) {
  const GuestAddr c = Control(m);
  return c != 0 ? CameraControl{c}.active().get().addr() : 0;
}
// Zero is ignored, so callers can pass an empty slot.
void Destroy(GuestAddr object) {
  if (object != 0) Guest_Destroy(Guest_Ptr(object), 0, 1);
}
// The controller's distance slot: a positive value asks Compute to fit the eye with the line
// trace.
float Distance(GuestAddr c) { return GuestVirtualCall<float(GuestAddr)>(Guest_Ptr(c), 0, kSlotDistance, c); }
void Slot2(GuestAddr c, std::uint32_t slot, GuestAddr m) {
  GuestVirtualCall<void(GuestAddr, GuestAddr)>(Guest_Ptr(c), 0, slot, c, m);
}
void ResetEase(GuestAddr ease) {
  if (ease != 0) GuestVirtualCall<void(GuestAddr)>(Guest_Ptr(ease), 0, kSlotReset, ease);
}
GuestAddr CurrentEase(GuestAddr m) {
  const GuestPtr<EaseHolder> holder = CameraManager{m}.ease_holder();
  return holder ? holder->current().get().addr() : 0;
}

// Guest layout used by EaseFollow_Share: +16 the last direction, +32 the carried speed, +36 the
// gain (0.2), +40 the acceleration (0.02).
GuestAddr MakeEaseFollow() {
  const GuestAddr e = Alloc(kEaseFollowSize);
  if (e == 0) return 0;
  W32(e, kEaseFollowVtable);
  Store(e + 16, Point(0, 0, 0));
  WF32(e + 32, 0.0f);
  WF32(e + 36, 0.2f);
  WF32(e + 40, 0.02f);
  return e;
}

// ---- Line tests ------------------------------------------------------------

constexpr GuestAddr kProbe = kGuestScratchEnd - 128;  // a point handed to the grid

// A cell must be non-zero and hold a non-zero word before a trace may use it.
bool HasGrid(GuestAddr cell) { return cell != 0 && U32(cell) != 0; }

GuestAddr AttrAt(GuestAddr cell, const V4& p) {
  // The grid reads its point from guest memory, so p is stored at the probe first.
  Store(kProbe, p);
  return MapGrid_AttrAt(cell, kProbe);
}

// The line test with its kind-2 retry toward the end lowered to the start's height.
std::int32_t TraceWithRetry(GuestAddr cell, const V4& from, const V4& to, CameraTrace* r) {
  float f[4], t[4];
  ToArray(f, from);
  ToArray(t, to);
  std::int32_t hit = Camera_TraceLine(cell, f, t, r);
  // Kind 2 is the stop for being too high over a height-capped cell; retrying at the start's
  // height tests whether the line is open lower down.
  if (hit != 0 && r->kind == 2) {
    t[1] = from.y;
    hit = Camera_TraceLine(cell, f, t, r);
  }
  return hit;
}

// A trace of a candidate (or the eye): over the grid when there is one,
// else the whole line is clear.
void TraceOrClear(GuestAddr cell, const V4& from, const V4& to, CameraTrace* r) {
  if (HasGrid(cell)) {
    TraceWithRetry(cell, from, to, r);
    return;
  }
  // Without a grid the candidate is reached: the end point, full length and kind 0 make it count
  // as clear.
  ToArray(r->point, to);
  r->length = r->clear = Length3(Sub(to, from));
  r->kind = 0;
}

// The QMR_TRACE_CAM variable is read on the first push only; Camera_ResetForTest clears both so
// the next push reads it again.
bool trace_read = false, trace_on = false;

// ---- Characters (CharaStatus) the controllers follow -----------------------

V4 Position(GuestAddr s) { return Load(CharaStatus{s}.position()); }
// The body word a status pointer word leads to, 0 when it leads nowhere.
std::uint32_t Pointed(GuestPtrField<GuestField<std::uint32_t>> word) {
  const GuestPtr<GuestField<std::uint32_t>> p = word;
  // An unreachable pointer reads as 0, so the bit tests see no flags.
  return p.Reachable() ? (*p).get() : 0;
}
GuestAddr Foe(GuestAddr s) { return s != 0 ? CharaStatus{s}.foe().get().addr() : 0; }
bool LockedOn(GuestAddr s) {
  // Needs a foe and a set bit in the target word; Duel, Follow and Death steps all hand over on
  // this test.
  return s != 0 && Foe(s) != 0 && (Pointed(CharaStatus{s}.body_target()) & 0x1000000) != 0;
}
bool Down(GuestAddr s) {
  if (s == 0) return false;
  const CharaStatus st{s};
  // Either the act bit or the posture bit counts as down; DeathCam_Attach uses the posture bit
  // alone to pick a fall shot.
  return (Pointed(st.body_act()) & 0x200) != 0 || (Pointed(st.body_posture()) & 0x100000) != 0;
}
bool InSpot(GuestAddr m, GuestAddr s, std::uint8_t mask) {
  // No grid cell or no status never counts as in a spot.
  const GuestAddr cell = m != 0 ? CameraManager{m}.grid_cell().get().addr() : 0;
  if (s == 0 || cell == 0) return false;
  // The flags' low byte carries the spot bits.
  return (MapAttrRecord{AttrAt(cell, Position(s))}.flags() & mask) != 0;
}

// Stick bytes to -0.62..0.62 with a dead zone of 81..176.
float Stick(std::uint8_t b) {
  // Worked values: byte 0 gives 0.625, 100 gives 0 and 255 gives about -0.617, so low bytes read
  // positive.
  if (b < 177) return static_cast<float>(std::min<int>(b, 80) - 80) / -128.0f;
  return static_cast<float>(b - 176) / -128.0f;
}
void ReadStick(float* x, float* y, std::uint16_t* held) {
  const std::uint32_t pad = Pad_GetManager();
  // Centre bytes are the defaults should the pad leave them unset.
  std::uint8_t bx = 128, by = 128;
  Pad_GetAnalogA(pad, 0, &bx, &by);
  *x = Stick(bx);
  *y = Stick(by);
  *held = Pad_GetHeld(pad, 0);
}

void PushFollow(GuestAddr m, GuestAddr s, GuestAddr params) {
  const GuestAddr c = Alloc(kFollowCamSize);
  // A failed allocation pushes nothing, so the current controller stays active.
  if (c != 0) Camera_PushController(m, FollowCam_Init(c, s, params));
}
void PushDuel(GuestAddr m, GuestAddr s) {
  const GuestAddr c = Alloc(kDuelCamSize);
  if (c == 0) return;
  // +16 holds the followed status and +32 a zero point.
  W32(c, kDuelCamVtable);
  W32(c + 16, s);
  Store(c + 32, Point(0, 0, 0));
  Camera_PushController(m, c);
}
void PushSpot(GuestAddr m, GuestAddr s) {
  const GuestAddr c = Alloc(kSpotCamSize);
  if (c == 0) return;
  W32(c, kSpotCamVtable);
  W32(c + 16, s);
  Store(c + 32, Point(0, 0, 0));
  // A follow camera is built inside at +48 and serves whenever no fixed spot applies.
  FollowCam_Init(c + 48, s, kFollowSpot);
  Camera_PushController(m, c);
}
void PushDeath(GuestAddr m, GuestAddr s) {
  const GuestAddr c = Alloc(kDeathCamSize);
  if (c == 0) return;
  W32(c, kDeathCamVtable);
  // +4 holds the status and +8 the status it is engaged with, which DeathCam frames and mirrors
  // its shot against.
  W32(c + 4, s);
  W32(c + 8, s != 0 ? CharaStatus{s}.engaged().get().addr() : 0);
  Camera_PushController(m, c);
}

// The angle wrapped into [-pi, pi) in thousandths, as the game wraps it but
// shifted by half a turn first: its own form turned every wrapped angle
// half round.
float Wrap(float x) {
  // Worked example: x = 4.0 gives k = 38557, 38557 % 6283 = 859, so 0.859 − 3.1416 ≈ −2.283, which
  // is 4 − 2π.
  const auto k = static_cast<std::int64_t>((x + 31.415928f + 3.1415927f) * 1000.0f);
  return static_cast<float>(((k % 6283) + 6283) % 6283) / 1000.0f - 3.1415927f;
}

}  // namespace

// Inside-word value 1 selects the inside follow parameters; anything else the outside ones.
GuestAddr Camera_FollowParams() { return I32(kGuestInsideWord) == 1 ? kFollowInside : kFollowOutside; }

// ---- The camera --------------------------------------------------------------

GuestAddr Camera_Init(GuestAddr c) {
  if (c == 0) return 0;
  const GuestAddr m = Camera{c}.manager().addr();
  // The ease holder must exist before the free camera is pushed, since a push applies the pending
  // ease from it.
  EaseHolder_Init(CameraManager{m}.ease_holder().addr());
  Camera_ManagerWord() = GuestPtr<CameraManager>(m);
  Store(CameraManager{m}.wanted_watch(), Point(0, 0, 1));
  Store(CameraManager{m}.wanted_view(), Point(0, 0, 0));
  Store(CameraManager{m}.wanted_up(), Point(0, 1, 0));
  Store(CameraManager{m}.watch(), Point(0, 1, 1));
  Store(CameraManager{m}.view(), Point(0, 1, -2));
  Store(CameraManager{m}.current_up(), Point(0, 1, 0));
  // With cuts at 0 the free camera's push below does not jump the view.
  CameraManager{m}.grid_cell() = nullptr;
  CameraManager{m}.cuts() = 0;
  CameraManager{m}.control() = GuestPtr<CameraControl>(Alloc(kControlSize));
  // A failed allocation leaves no active controller; Compute then only eases toward the wanted
  // points set above.
  if (const GuestAddr free_cam = Alloc(kFreeCamSize)) {
    W32(free_cam, kFreeCamVtable);
    Camera_PushController(m, free_cam);
  }
  for (const auto& [a, b, from] : {std::tuple{kEye, kFrameEye, kGuestDefaultVector},
                                   std::tuple{kForward, kFrameForward, kDefaultForward},
                                   std::tuple{kUp, kFrameUp, kDefaultUp}}) {
    // Eye, forward and up and their frame copies all start from the same guest defaults.
    std::memmove(Guest_Ptr(c + a), Guest_Ptr(from), 16);
    std::memmove(Guest_Ptr(c + b), Guest_Ptr(from), 16);
  }
  return c;
}

void Camera_Free(GuestAddr c, std::int32_t flag) {
  if (c == 0) return;
  const GuestAddr m = Camera{c}.manager().addr();
  // The active controller is destroyed without its detach slot being called.
  if (const GuestAddr control = Control(m)) {
    Destroy(CameraControl{control}.active().get().addr());
    Guest_Free(Guest_Ptr(control));
    CameraManager{m}.control() = nullptr;
  }
  // The shared manager word is cleared only while it still points at this manager.
  if (Camera_ManagerWord().get() == GuestPtr<CameraManager>(m)) Camera_ManagerWord() = nullptr;
  if (const GuestPtr<EaseHolder> holder = CameraManager{m}.ease_holder()) {
    Destroy(holder->pending().get().addr());
    Destroy(holder->current().get().addr());
    Guest_Free(Guest_Ptr(holder.addr()));
    CameraManager{m}.ease_holder() = nullptr;
  }
  // The camera's own memory is freed only when the flag asks for it.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(c));
}

void Camera_Step(GuestAddr c) {
  if (c == 0) return;
  const GuestAddr m = Camera{c}.manager().addr(), control = Control(m);
  std::int32_t shake = 0;
  if (control != 0) {
    const CameraControl ctl{control};
    // Blend frames count down to 0; Camera_FlatForward reads them to ease the flat forward.
    if (ctl.blend_frames() > 0) ctl.blend_frames()--;
    shake = ctl.shake_frames();
    if (shake != 0) {
      ctl.shake_frames() = --shake;
      // Each shake frame lowers the amplitude by the decay Camera_Shake set.
      ctl.shake_amplitude() = ctl.shake_amplitude() - ctl.shake_decay();
    }
    // The step slot may push a new controller, which replaces this one before Compute runs.
    if (const GuestAddr active = ctl.active().get().addr()) Slot2(active, kSlotStep, m);
  }
  CameraManager_Compute(m);
  std::memmove(Guest_Ptr(Camera{c}.frame_eye().addr()), Guest_Ptr(CameraManager{m}.view().addr()), 16);
  if (control != 0)
    std::memmove(Guest_Ptr(Camera{c}.frame_forward().addr()), Guest_Ptr(CameraControl{control}.forward().addr()), 16);
  std::memmove(Guest_Ptr(Camera{c}.frame_up().addr()), Guest_Ptr(CameraManager{m}.current_up().addr()), 16);
  // Shake moves the forward up on odd frames and down on even ones; normalising keeps the length 1
  // and w is carried through.
  if (control != 0 && shake > 0) {
    V4 f = Load(Camera{c}.frame_forward());
    const float amplitude = CameraControl{control}.shake_amplitude();
    f.y += (shake % 2 != 0) ? amplitude : -amplitude;
    const float w = f.w;
    f = Normalise(f, Load(Camera{c}.frame_forward()));
    f.w = w;
    Store(Camera{c}.frame_forward(), f);
  }
  // Moves 48 bytes, so frame eye, forward and up must lie together in the same order as eye,
  // forward and up.
  std::memmove(Guest_Ptr(Camera{c}.eye().addr()), Guest_Ptr(Camera{c}.frame_eye().addr()), 48);
}

void Camera_BuildView(GuestAddr c, GuestAddr out) {
  if (c == 0 || out == 0) return;
  const V4 e = Load(Camera{c}.eye());
  // A degenerate direction or up keeps the axis of the previous view.
  const V4 f = Normalise(Load(Camera{c}.forward()), V4{F32(out + 8), F32(out + 24), F32(out + 40), 0});
  const V4 s = Normalise(Cross(Load(Camera{c}.up()), f), V4{F32(out), F32(out + 16), F32(out + 32), 0});
  // f and s are unit and perpendicular, so u needs no normalising.
  const V4 u = Cross(f, s);
  // Columns are side, up and forward; the last row moves the eye to the origin.
  const float m[16] = {s.x, u.x, f.x, 0, s.y, u.y, f.y, 0, s.z, u.z, f.z, 0, -Dot3(s, e), -Dot3(u, e), -Dot3(f, e), 1};
  std::memcpy(Guest_Ptr(out), m, sizeof m);
}

void Camera_PushController(GuestAddr m, GuestAddr controller) {
  if (m == 0) return;
  if (!trace_read) {
    trace_read = true;
    trace_on = std::getenv("QMR_TRACE_CAM") != nullptr;
  }
  if (trace_on) {
    std::printf("[cam] push controller vtable 0x%X (cuts %d)\n", controller != 0 ? U32(controller) : 0u,
                CameraManager{m}.cuts().get());
    std::fflush(stdout);
  }
  const GuestAddr control = Control(m);
  if (control == 0) {
    // Without a control block the new controller is destroyed, since nothing can own it.
    Destroy(controller);  // nothing can hold it
    return;
  }
  if (const GuestAddr old = CameraControl{control}.active().get().addr()) {
    // The old controller detaches while the manager still names it, then is destroyed.
    Slot2(old, kSlotDetach, m);
    Destroy(old);
  }
  CameraControl{control}.active() = GuestPtr<CameraController>(controller);
  // Attach runs after the controller is made active, so it can read the manager's current view and
  // watch.
  if (controller != 0) Slot2(controller, kSlotAttach, m);
  // Each push takes the pending ease, or a fresh follow ease when none is pending.
  Camera_ApplyEase(CameraManager{m}.ease_holder().addr());
  // One Compute gives the new controller's wanted points before a cut copies them.
  CameraManager_Compute(m);
  // A cut jumps: flat forward is resynced, a 15-frame blend starts, watch, view and up take their
  // wanted values (48 bytes), the ease restarts and one cut is spent.
  if (const std::int32_t cuts = CameraManager{m}.cuts(); cuts > 0) {
    const V4 fwd = Load(CameraControl{control}.forward());
    V4 flat = Normalise(V4{fwd.x, 0, fwd.z, 0}, Load(CameraControl{control}.flat_forward()));
    flat.w = 1;
    Store(CameraControl{control}.flat_forward(), flat);
    CameraControl{control}.blend_frames() = 15;
    std::memmove(Guest_Ptr(CameraManager{m}.watch().addr()), Guest_Ptr(CameraManager{m}.wanted_watch().addr()), 48);
    ResetEase(CurrentEase(m));
    CameraManager{m}.cuts() = cuts - 1;
  }
}

std::int32_t Camera_Recentre(GuestAddr m) {
  const GuestAddr active = Active(m);
  // Returns 0 when there is no active controller, 1 after its recentre slot and a Compute.
  if (active == 0) return 0;
  GuestVirtualCall<void(GuestAddr)>(Guest_Ptr(active), 0, kSlotRecentre, active);
  CameraManager_Compute(m);
  return 1;
}

std::int32_t Camera_GetFlags(GuestAddr m) {
  const GuestAddr active = Active(m);
  return active != 0 ? GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(active), 0, kSlotFlags, active) : 0;
}

void Camera_ResetEase(GuestAddr m) {
  if (m == 0) return;
  // The same jump as a cut, without spending one.
  std::memmove(Guest_Ptr(CameraManager{m}.watch().addr()), Guest_Ptr(CameraManager{m}.wanted_watch().addr()), 48);
  ResetEase(CurrentEase(m));
}

// Both take the manager's holder cell (manager +96), as the scripts pass it.
void Camera_SetPendingEase(GuestAddr cell, GuestAddr ease) {
  const GuestPtr<EaseHolder> holder = cell != 0 ? GuestPtrField<EaseHolder>(cell).get() : GuestPtr<EaseHolder>();
  // With no holder the ease is destroyed so it is not left unowned.
  if (!holder) {
    Destroy(ease);
    return;
  }
  const GuestAddr old = holder->pending().get().addr();
  // Setting the same ease again does not destroy it.
  if (old != ease) Destroy(old);
  holder->pending() = GuestPtr<CameraEase>(ease);
}

void Camera_ApplyEase(GuestAddr cell) {
  const GuestPtr<EaseHolder> holder = cell != 0 ? GuestPtrField<EaseHolder>(cell).get() : GuestPtr<EaseHolder>();
  if (!holder) return;
  // A pending ease is taken and its slot cleared; otherwise a new follow ease is made, which may
  // be 0 if allocation fails.
  GuestAddr next = holder->pending().get().addr();
  if (next != 0) {
    holder->pending() = nullptr;
  } else {
    next = MakeEaseFollow();
  }
  const GuestAddr old = holder->current().get().addr();
  holder->current() = GuestPtr<CameraEase>(next);
  // The old ease is destroyed unless it is the one being installed.
  if (old != next) Destroy(old);
  ResetEase(next);
}

namespace {
// A scripted position removes the active controller so Compute stops overwriting the wanted point,
// then copies 16 bytes into the chosen wanted vector.
void SetWanted(GuestAddr m, GuestArray<float, 4> (CameraManager::*field)() const, GuestAddr point) {
  if (m == 0) return;
  if (const GuestAddr control = Control(m)) {
    if (const GuestAddr active = CameraControl{control}.active().get().addr()) {
      Slot2(active, kSlotDetach, m);
      Destroy(active);
    }
    CameraControl{control}.active() = nullptr;
  }
  std::memmove(Guest_Ptr((CameraManager{m}.*field)().addr()), Guest_Ptr(point), 16);
}
}  // namespace

void Camera_SetWatchPos(GuestAddr m, GuestAddr point) { SetWanted(m, &CameraManager::wanted_watch, point); }
void Camera_SetViewPos(GuestAddr m, GuestAddr point) { SetWanted(m, &CameraManager::wanted_view, point); }
void Camera_SetRotateZ(GuestAddr m, GuestAddr point) { SetWanted(m, &CameraManager::wanted_up, point); }

void Camera_FlatForward(float out[16]) {
  Identity(out);
  // A null manager word gives a zero manager, so no control and the identity stays.
  const GuestAddr control = Control(Camera_ManagerWord()->addr());
  if (control == 0) return;  // no camera: it looks along z
  const V4 fwd = Load(CameraControl{control}.forward());
  const V4 flat = Load(CameraControl{control}.flat_forward());
  // Forward flattened to the ground plane; a vertical forward keeps the stored flat forward.
  V4 n = Normalise(V4{fwd.x, 0, fwd.z, 0}, V4{flat.x, 0, flat.z, 0});
  n.w = 1;
  // While blending, the stored flat forward keeps 1/c of itself and takes (c−1)/c of the current
  // one: at c=15 that is 1/15 and 14/15.
  if (const std::int32_t c = CameraControl{control}.blend_frames(); c > 0) {
    const float k = 1.0f / static_cast<float>(c);
    n = Mix(flat, k, n, static_cast<float>(c - 1) * k);
    n = Normalise(n, V4{flat.x, flat.y, flat.z, 0});
    n.w = 1;
    Store(CameraControl{control}.flat_forward(), n);
  }
  // Row 0 is the horizontal right of n, row 2 n itself; row 1 and row 3 stay from the identity.
  SetRow(out, 0, V4{n.z, 0, -n.x, 0});
  SetRow(out, 2, n);
}

void Camera_Shake(float amplitude, GuestAddr m, std::int32_t frames) {
  const GuestAddr control = Control(m);
  // No frames, no shake: the decay would divide by them.
  if (control == 0 || frames <= 0) return;
  CameraControl{control}.shake_amplitude() = amplitude;
  CameraControl{control}.shake_frames() = frames;
  // The amplitude falls by 30% over the frames: amplitude 1 over 10 frames decays 0.03 a frame,
  // ending at 0.7.
  CameraControl{control}.shake_decay() = amplitude * 0.3f / static_cast<float>(frames);
}

void EaseHolder_Init(GuestAddr cell) {
  if (cell == 0) return;
  const GuestAddr holder = Alloc(EaseHolder::kSize);
  // The holder address is written even when 0, so later ease calls see no holder.
  W32(cell, holder);
  if (holder != 0) EaseHolder{holder}.current() = GuestPtr<CameraEase>(MakeEaseFollow());
}

GuestAddr CamEase_InitFixed(GuestAddr e, float rate) {
  if (e == 0) return 0;
  W32(e, kEaseFixedVtable);
  // The fixed rate is the share handed back every frame, so it is clamped to 0..1.
  WF32(e + 4, std::clamp(rate, 0.0f, 1.0f));
  return e;
}

GuestAddr CamEase_InitShaky(GuestAddr e, std::int32_t frames) {
  if (e == 0) return 0;
  W32(e, kEaseShakyVtable);
  // +4 is the total frames and +8 the frames left; both start equal and negative counts become 0.
  WI32(e + 4, std::max(frames, 0));
  WI32(e + 8, std::max(frames, 0));
  return e;
}

GuestAddr CamEase_InitFrames(GuestAddr e, std::int32_t frames) {
  if (e == 0) return 0;
  W32(e, kEaseFramesVtable);
  // +4 counts the frames left; EaseFrames_Share uses it up.
  WI32(e + 4, std::max(frames, 0));
  return e;
}

void CameraManager_Compute(GuestAddr m) {
  if (m == 0) return;
  const GuestAddr control = Control(m), active = Active(m), cell = CameraManager{m}.grid_cell().get().addr();
  const V4 view = Load(CameraManager{m}.view());
  if (active != 0) {
    // Points default to the origin and the matrix to identity, so a controller need fill only what
    // it uses.
    ControllerOutput out{};
    ToArray(out.a, Point(0, 0, 0));
    ToArray(out.b, Point(0, 0, 0));
    ToArray(out.c, Point(0, 0, 0));
    ToArray(out.d, Point(0, 0, 0));
    Identity(out.m);
    const std::int32_t ok = GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr, ControllerOutput*)>(
        Guest_Ptr(active), 0, kSlotCompute, active, m, &out);
    // A Compute may hand over (the controller is gone then): only the
    // manager's own state is used below.
    if (ok != 0 && Active(m) == active) {
      const float dist = Distance(active);
      const V4 a = FromArray(out.a), b = FromArray(out.b), c = FromArray(out.c), d = FromArray(out.d);
      V4 eye;
      float f = 0, g = 0;
      if (dist > 0) {
        float p[4], e[4], cv[4];
        // Pivot d and eye candidate c are taken into world space through the output matrix.
        ToArray(p, Mul(d, out.m));
        ToArray(e, Mul(c, out.m));
        ToArray(cv, view);
        CameraTrace r{};
        const std::int32_t found = Camera_FindClearView(dist, cell, p, e, &r, cv);
        eye = FromArray(r.point);
        g = r.length;
        // f is the clear length: 0 when a rotated eye was found, else the trace's clear part.
        f = found == 1 ? 0.0f : r.clear;
        // No clear candidate and under 0.75 clear: the current view is kept, with f its distance
        // to the pivot capped at g.
        if (found == -1 && r.clear <= 0.75f) {
          eye = view;
          f = std::min(g, Length3(Sub(view, FromArray(p))));
        }
      } else {
        eye = Mul(c, out.m);
        // Without fitting f equals g, so the watch below is a alone.
        g = f = Length3(Sub(c, d));
      }
      Store(CameraManager{m}.wanted_view(), eye);
      // f/g weights a against b: g=4, f=3 gives 0.75a + 0.25b; a fully clear line uses a.
      V4 watch = g > 0 ? Mix(a, f / g, b, 1.0f - f / g) : a;
      watch = Mul(watch, out.m);
      Store(CameraManager{m}.wanted_watch(), watch);
      const V4 n = Normalise(Sub(watch, eye), V4{0, 0, 1, 0});
      const float co = std::cos(out.roll), si = std::sin(out.roll);
      // The world up (0,1,0) rotated by roll about the view direction n; a roll of 0 leaves it
      // unchanged.
      const V4 up{(1 - co) * n.x * n.y - si * n.z, co + (1 - co) * n.y * n.y, (1 - co) * n.y * n.z + si * n.x, 0};
      Store(CameraManager{m}.wanted_up(), Mul(up, out.m));
      Slot2(active, kSlotAfter, m);
    }
  }
  // Easing.
  const GuestAddr ease = CurrentEase(m);
  // The share h is the fraction of the gap closed this frame; without an ease it is 1, a jump.
  const float h = ease != 0 ? GuestVirtualCall<float(GuestAddr, GuestAddr, GuestAddr)>(
                                  Guest_Ptr(ease), 0, kSlotShare, ease, CameraManager{m}.wanted_view().addr(),
                                  CameraManager{m}.view().addr())
                            : 1.0f;
  const float k = 1.0f - h;
  const CameraManager mgr{m};
  // Example: h=0.2, view at 0 and wanted at 10 moves the view to 2.
  for (const auto& [current, wanted] : {std::pair{mgr.view(), mgr.wanted_view()},
                                        std::pair{mgr.watch(), mgr.wanted_watch()},
                                        std::pair{mgr.current_up(), mgr.wanted_up()}})
    Store(current, Mix(Load(current), k, Load(wanted), h));
  // Snap test.
  if (active != 0 && control != 0) {
    const V4 cur = Load(CameraManager{m}.view()), wanted = Load(CameraManager{m}.wanted_view());
    const float u = Length3(Sub(cur, wanted));
    bool snapped = false;
    // More than 8 units behind, the view jumps to the wanted one.
    if (u > 8.0f) {
      Store(CameraManager{m}.view(), wanted);
      snapped = true;
    } else if (u > 1.5f && cell != 0) {
      const V4 watch = Load(CameraManager{m}.watch());
      const V4 to_cur = Sub(watch, cur), to_wanted = Sub(watch, wanted);
      const float lengths = Length3(to_cur) * Length3(to_wanted);
      const float cosine = lengths > 0 ? Dot3(to_cur, to_wanted) / lengths : 1.0f;
      const GuestAddr attr = AttrAt(cell, cur);
      const std::uint8_t flags = MapAttrRecord{attr}.extra();
      const float floor = MapAttrRecord{attr}.height();
      // A cell is open when its extra bit 2 is set, or when neither extra bit 4 nor flag bit 2 is.
      const bool open = (flags & 2) != 0 || ((flags & 4) == 0 && (MapAttrRecord{attr}.flags() & 2) == 0);
      // The eye needs all of these: not turned nearly opposite the wanted direction (cosine
      // −0.95), at or above the floor, in an open cell, and within 2.2 above floor where extra bit
      // 1 caps the height.
      const bool clear = cosine >= -0.95f && cur.y >= floor && open && ((flags & 1) == 0 || cur.y <= floor + 2.2f);
      if (!clear) {
        CameraTrace r{};
        // A blocked eye is moved to the last clear point on the line from the wanted view toward
        // it.
        TraceWithRetry(cell, wanted, V4{cur.x, cur.y, cur.z, cur.w}, &r);
        V4 end = FromArray(r.point);
        end.w = cur.w;
        Store(CameraManager{m}.view(), end);
        snapped = true;
      }
    }
    if (snapped) {
      // Only the watch jumps on a snap (16 bytes); up keeps easing.
      std::memmove(Guest_Ptr(CameraManager{m}.watch().addr()), Guest_Ptr(CameraManager{m}.wanted_watch().addr()), 16);
      const V4 fwd = Load(CameraControl{control}.forward());
      V4 flat = Normalise(V4{fwd.x, 0, fwd.z, 0}, Load(CameraControl{control}.flat_forward()));
      flat.w = 1;
      Store(CameraControl{control}.flat_forward(), flat);
      CameraControl{control}.blend_frames() = 15;
    }
  }
  if (control != 0) {
    const V4 watch = Load(CameraManager{m}.watch()), cur = Load(CameraManager{m}.view());
    // Forward is the unit direction from view to watch, kept when the two coincide; its w holds
    // the watch-minus-view w.
    V4 fwd = Normalise(Sub(watch, cur), Load(CameraControl{control}.forward()));
    fwd.w = watch.w - cur.w;
    Store(CameraControl{control}.forward(), fwd);
  }
}

// Samples the line a quarter unit apart, as 4·d steps. On a stop it returns 1 with kind 1 (no
// cell, under the floor or a blocked cell), 2 (too high over a capped cell) or 3 (an extra-bit-4
// cell past 60% of the length); r keeps the last clear sample and its distance.
std::int32_t Camera_TraceLine(GuestAddr cell, const float from[4], const float to[4], CameraTrace* r) {
  const V4 a = FromArray(from), b = FromArray(to);
  const V4 step_all = Sub(b, a);
  const float d = Length3(step_all);
  ToArray(r->point, a);
  r->clear = 0;
  r->length = d;
  r->kind = 0;
  // Beyond the grid trace's own reach (or not a number): refused.
  if (!(d <= 400.0f)) return 0;
  const std::int64_t n = static_cast<std::int64_t>(4.0f * d);
  // A line under 0.25 long still gets one sample, at its end.
  const std::int64_t steps = n == 0 ? 1 : n;
  const V4 step = Scale(step_all, 1.0f / static_cast<float>(steps));
  float travelled = 0;
  for (std::int64_t i = 1; i <= steps; ++i) {
    const V4 p = Add(a, Scale(step, static_cast<float>(i)));
    const GuestAddr attr = AttrAt(cell, p);
    const float floor = attr != 0 ? MapAttrRecord{attr}.height() : 0.0f;
    if (attr == 0 || p.y < floor) {
      r->kind = 1;
      return 1;
    }
    // Travelled counts 0.25 per sample.
    travelled += 0.25f;
    const std::uint8_t flags = MapAttrRecord{attr}.extra();
    if ((flags & 2) == 0) {
      // Extra-bit-4 cells are not recorded as clear and block only beyond 60% of the line: for
      // d=2, after 1.2 travelled.
      if ((flags & 4) != 0) {
        if (travelled > 0.6f * d) {
          r->kind = 3;
          return 1;
        }
        continue;
      }
      if ((MapAttrRecord{attr}.flags() & 2) != 0) {
        r->kind = 1;
        return 1;
      }
    }
    // Where extra bit 1 is set the sample must stay within 2.2 above the floor.
    if ((flags & 1) == 0 || p.y <= floor + 2.2f) {
      ToArray(r->point, p);
      r->clear = travelled;
    } else {
      r->kind = 2;
      return 1;
    }
  }
  return 0;
}

std::int32_t Camera_FindClearView(float minimum, GuestAddr cell, const float pivot[4], const float eye[4],
                                  CameraTrace* r, const float current_view[4]) {
  const V4 p = FromArray(pivot), e = FromArray(eye), view = FromArray(current_view);
  TraceOrClear(cell, p, e, r);
  // A line shorter than the minimum needs only its own length to pass.
  minimum = std::min(minimum, r->length);
  if (r->clear >= minimum) return 0;
  const float dx = e.x - p.x, dz = e.z - p.z, dy = e.y - p.y;
  const float reach = std::sqrt(dx * dx + dz * dz);
  // Heading of the eye around the pivot in degrees, rounded to a multiple of 45: 100 gives 90,
  // −100 gives −90.
  const auto h = static_cast<std::int32_t>(std::atan2(dx, dz) * 180.0f / 3.14159265f);
  const std::int32_t start = h < 1 ? (h - 22) / 45 * 45 : (h + 22) / 45 * 45;
  const float first = static_cast<float>(start) * 3.14159265f / 180.0f;
  CameraTrace best{};
  std::int64_t best_distance = -1;
  for (int k = 0; k < 16; ++k) {
    const float angle = first + static_cast<float>(k) * 3.14159265f / 8.0f;
    // Sixteen candidates 22.5° apart at the eye's horizontal reach and height offset.
    const V4 candidate{p.x + reach * std::sin(angle), p.y + dy, p.z + reach * std::cos(angle), e.w};
    CameraTrace t{};
    TraceOrClear(cell, p, candidate, &t);
    if (!(t.clear >= minimum)) continue;
    // The candidate nearest the current view wins, measured in whole units.
    const auto distance = static_cast<std::int64_t>(Length3(Sub(candidate, view)));
    if (best_distance < 0 || distance < best_distance) {
      best = t;
      best_distance = distance;
    }
  }
  if (best_distance >= 0) *r = best;
  // 1 when the chosen trace is clear enough, −1 when none is; with none, r keeps the direct trace.
  return r->clear >= minimum ? 1 : -1;
}

// ---- Eases ---------------------------------------------------------------------

GuestAddr Ease_Dtor(GuestAddr e, std::int32_t flag) {
  if (e == 0) return 0;
  // The vtable is reset to the base ease before any free.
  W32(e, kEaseBaseVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(e));
  return e;
}

void Ease_ResetNone(GuestAddr) {}

float EaseFollow_Share(GuestAddr e, GuestAddr wanted, GuestAddr current) {
  const V4 v = Sub(Load(current), Load(wanted));
  const float d = Length3(v);
  const float gain = F32(e + 36);
  // No distance (or NaN): the speed drops to 0 and the share is 0.2.
  if (!(d > 0.0f)) {
    WF32(e + 32, 0.0f * gain);
    return 0.2f;
  }
  // Example: gain 0.2 at distance 10 aims for 2; from speed 0 in the same direction the speed
  // becomes 0.04, a share of 0.004.
  const float target = gain * d;
  const V4 last = Load(e + 16);
  const V4 dir{v.x / d, v.y / d, v.z / d, d};
  Store(e + 16, dir);
  // The carried speed shrinks as the direction turns: a full reversal halves (1+dot) to 0, a
  // straight line keeps it.
  float speed = (Dot3(last, dir) + 1.0f) * 0.5f * F32(e + 32);
  if (target > speed) {
    speed += F32(e + 40) * target;
    if (speed > target) speed = target;
  } else {
    speed = target;
  }
  WF32(e + 32, speed);
  // Capped at 0.2, so one frame never closes more than a fifth of the gap.
  return std::min(0.2f, speed / d);
}

float EaseFixed_Share(GuestAddr e, GuestAddr, GuestAddr) { return F32(e + 4); }

float EaseFrames_Share(GuestAddr e, GuestAddr, GuestAddr) {
  const std::int32_t n = I32(e + 4);
  // Once n reaches 0 the share stays 1 and the view holds its target.
  if (n <= 0) return 1.0f;
  WI32(e + 4, n - 1);
  // n=3 gives 1/3, then 1/2, then 1, which lands exactly on the target.
  return 1.0f / static_cast<float>(n);
}

float EaseShaky_Share(GuestAddr e, GuestAddr, GuestAddr) {
  const std::int32_t fps = I32(kGuestFrameRate);
  const std::int32_t left = I32(e + 8), total = I32(e + 4);
  // Below fps/5 frames left, the last stored factor is returned unchanged; at 30 fps that is under
  // 6.
  if (left > 0 && left >= fps / 5) {
    float x = 1.0f / static_cast<float>(left);
    if (total - left < fps / 2) {
      // During the first half second the factor ramps up with the elapsed frames: at 30 fps, frame
      // 5 of 15 gives a third.
      x = x * static_cast<float>(total - left) / static_cast<float>(fps / 2 > 0 ? fps / 2 : 1);
    } else {
      // After that it is jittered by −20% to +19%.
      x *= 1.0f + static_cast<float>(Host_Rand() % 40 - 20) / 100.0f;
    }
    // The factor lives in one shared guest word, so all shaky eases read the same value.
    WF32(kShakyFactorWord, x);
    WI32(e + 8, left - 1);
  }
  return F32(kShakyFactorWord);
}

void EaseFollow_Reset(GuestAddr e) { WF32(e + 32, 0.0f); }

// ---- Controller bases ----------------------------------------------------------

GuestAddr Cam_Dtor(GuestAddr c, std::int32_t flag) {
  if (c == 0) return 0;
  // The vtable is reset to the base controller before any free.
  W32(c, kCamBaseVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(c));
  return c;
}
float Cam_NoDistance(GuestAddr) { return 0.0f; }
void Cam_Nothing(GuestAddr, GuestAddr) {}
std::int32_t Cam_NoFlags(GuestAddr) { return 0; }
std::int32_t Cam_Flags2(GuestAddr) { return 2; }
// Frees when the flag asks, without touching the vtable.
GuestAddr SpecialCam_Dtor(GuestAddr c, std::int32_t flag) {
  if (c != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(c));
  return c;
}

void Camera_FrameFromPoints(float frame[16], const float a[4], const float b[4]) {
  const V4 keep_f = Row(frame, 2), keep_r = Row(frame, 0), keep_u = Row(frame, 1);
  // Forward runs from b toward a; right is its horizontal perpendicular; any degenerate axis keeps
  // the frame's row.
  const V4 f = Normalise(Sub(FromArray(a), FromArray(b)), V4{keep_f.x, keep_f.y, keep_f.z, 0});
  const V4 r = Normalise(V4{f.z, 0, -f.x, 0}, V4{keep_r.x, keep_r.y, keep_r.z, 0});
  const V4 u = Normalise(Cross(f, r), V4{keep_u.x, keep_u.y, keep_u.z, 0});
  SetRow(frame, 0, r);
  SetRow(frame, 1, u);
  SetRow(frame, 2, f);
  frame[15] = 1.0f;
}

// ---- FreeCam -------------------------------------------------------------------

namespace {
// Guest layout: +16 right, +32 up, +48 forward, re-orthogonalised with the same fallbacks.
void FreeCamFrame(GuestAddr c, const V4& forward) {
  const V4 f = Normalise(forward, Load(c + 48));
  const V4 r = Normalise(V4{f.z, 0, -f.x, 0}, Load(c + 16));
  const V4 u = Normalise(Cross(f, r), Load(c + 32));
  Store(c + 16, r);
  Store(c + 32, u);
  Store(c + 48, f);
}
}  // namespace

void FreeCam_Attach(GuestAddr c, GuestAddr m) {
  // The free camera starts at the current view and looks toward the current watch.
  V4 p = Load(CameraManager{m}.view());
  p.w = 1;
  Store(c + 64, p);
  FreeCamFrame(c, Sub(Load(CameraManager{m}.watch()), Load(CameraManager{m}.view())));
}

std::int32_t FreeCam_Compute(GuestAddr c, GuestAddr, ControllerOutput* out) {
  float a = 0, b = 0;
  std::uint16_t held = 0;
  ReadStick(&a, &b, &held);
  V4 pos = Load(c + 64);
  const V4 right = Load(c + 16), up = Load(c + 32), forward = Load(c + 48);
  // Held bit 8 moves in the right/up plane, bit 2 in the right/forward plane; otherwise the stick
  // turns the view by 0.04 rad per unit.
  if ((held & 8) != 0) {
    pos = Add(pos, Add(Scale(right, 0.08f * a), Scale(up, 0.08f * b)));
  } else if ((held & 2) != 0) {
    pos = Add(pos, Add(Scale(right, 0.08f * a), Scale(forward, 0.08f * b)));
  } else {
    FreeCamFrame(c, forward);
    V4 f = TurnY(Load(c + 48), 0.04f * a);
    V4 u = TurnY(Load(c + 32), 0.04f * a);
    const float co = std::cos(0.04f * b), si = std::sin(0.04f * b);
    // Pitch turns forward toward up, and up away from forward, by the same angle.
    const V4 pitched = Add(Scale(f, co), Scale(u, si));
    // A forward straight up or down would leave no right axis: that step is refused.
    if (std::sqrt(pitched.x * pitched.x + pitched.z * pitched.z) > 1e-3f) {
      u = Sub(Scale(u, co), Scale(f, si));
      f = pitched;
    }
    Store(c + 32, u);
    FreeCamFrame(c, f);
  }
  Store(c + 64, pos);
  // The frame rows are right, up, forward and position; eye and pivot lie one unit back along
  // forward and the watch at the position.
  SetRow(out->m, 0, Load(c + 16));
  SetRow(out->m, 1, Load(c + 32));
  SetRow(out->m, 2, Load(c + 48));
  SetRow(out->m, 3, Load(c + 64));
  ToArray(out->a, Point(0, 0, 0));
  ToArray(out->b, Point(0, 0, 0));
  ToArray(out->c, Point(0, 0, -1));
  ToArray(out->d, Point(0, 0, -1));
  return 1;
}

// ---- FollowCam -----------------------------------------------------------------

GuestAddr FollowCam_Init(GuestAddr c, GuestAddr s, GuestAddr params) {
  if (c == 0) return 0;
  W32(c, kFollowCamVtable);
  // Four 16-byte points from the params: +16 and +48 give eye and pivot, +32 and +64 the two watch
  // points.
  std::memmove(Guest_Ptr(c + 16), Guest_Ptr(params), 64);
  // +80 and +84 are the pitch limits; +96 holds the pitch, +148 the option word, +160 the followed
  // status.
  WF32(c + 80, F32(params + 64));
  WF32(c + 84, F32(params + 68));
  WF32(c + 96, 0.0f);
  W32(c + 148, 1);
  W32(c + 160, s);
  Store(c + 176, Point(0, 0, 0));
  return c;
}

std::int32_t FollowCam_Compute(GuestAddr c, GuestAddr, ControllerOutput* out) {
  const GameOptions options{U32(kGuestOptionsWord)};
  const std::uint32_t option_word = options ? static_cast<std::uint32_t>(options.camera().get()) : 0;
  // Options are reread each frame: bit 1 makes pitch accumulate and bit 2 inverts yaw.
  W32(c + 148, option_word);
  const GuestAddr s = U32(c + 160);
  if (s == 0) return 0;
  float x = 0, y = 0;
  std::uint16_t held = 0;
  ReadStick(&x, &y, &held);
  const GuestAddr matrix = CharaStatus{s}.matrix().addr();
  // Held bit 0x400 puts the anchor at the first param point in the character's frame and zeroes
  // the pitch.
  if ((held & 0x400) != 0) {
    Store(c + 112, MulGuest(Load(c + 16), matrix));
    WF32(c + 96, 0.0f);
  }
  ToArray(out->a, MulGuest(Load(c + 32), matrix));
  ToArray(out->b, MulGuest(Load(c + 64), matrix));
  const V4 pos = Position(s), anchor = Load(c + 112);
  // The frame faces horizontally from the anchor to the character; a character on the anchor faces
  // along z.
  const V4 f = Normalise(V4{pos.x - anchor.x, 0, pos.z - anchor.z, 0}, V4{0, 0, 1, 0});
  float frame[16];
  Identity(frame);
  SetRow(frame, 0, V4{f.z, 0, -f.x, 0});
  SetRow(frame, 1, V4{0, 1, 0, 0});
  SetRow(frame, 2, f);
  SetRow(frame, 3, V4{pos.x, pos.y, pos.z, 1});
  float yaw = 0.1f * x, p = 0.1f * y;
  float pitch = F32(c + 96);
  // With no stick the moving flag (+144) clears, and the pitch drops to 0 once the character is
  // more than 0.25 from where stick input began (+128).
  if (yaw == 0.0f && p == 0.0f) {
    W32(c + 144, 0);
    if (Length3(Sub(pos, Load(c + 128))) > 0.25f) pitch = 0.0f;
  } else if (U32(c + 144) == 0) {
    W32(c + 144, 1);
    Store(c + 128, pos);
  }
  // Without accumulation pitch is set directly: y=0.5 gives p=0.05 and a pitch of 0.425.
  pitch = (option_word & 1) != 0 ? 0.5f * p + pitch : 8.5f * p;
  const float lo = F32(c + 80), hi = F32(c + 84);
  pitch = std::max(pitch, lo);
  // The upper limit applies only when it is not below the lower one.
  if (hi >= lo) pitch = std::min(pitch, hi);
  WF32(c + 96, pitch);
  if ((option_word & 2) != 0) yaw = -yaw;
  float rx[16], ry[16], t[16];
  RotX(rx, pitch);
  RotY(ry, yaw);
  Product(t, rx, ry);
  // Eye and pivot points are turned by pitch then yaw and placed in the character frame, so the
  // output matrix stays identity.
  ToArray(out->c, Mul(Mul(Load(c + 16), t), frame));
  ToArray(out->d, Mul(Mul(Load(c + 48), t), frame));
  Identity(out->m);
  return 1;
}

void FollowCam_Attach(GuestAddr c, GuestAddr m) {
  const GuestAddr s = U32(c + 160);
  const V4 offset = Sub(Load(CameraManager{m}.wanted_view()), Load(CameraManager{m}.wanted_watch()));
  // The anchor keeps the current wanted offset between view and watch, moved to the character.
  V4 anchor = s != 0 ? Add(Position(s), offset) : Load(CameraManager{m}.wanted_view());
  anchor.w = 1;
  Store(c + 112, anchor);
  WF32(kViewScaleWord, 1.0f);
}

// A short 0.5 while the stick moves, else 2.5.
float FollowCam_Distance(GuestAddr c) { return U32(c + 144) != 0 ? 0.5f : 2.5f; }
void FollowCam_After(GuestAddr c, GuestAddr m) {
  // The anchor follows the eye Compute chose, so the next frame faces from there.
  std::memmove(Guest_Ptr(c + 112), Guest_Ptr(CameraManager{m}.wanted_view().addr()), 16);
}

void FollowCam_Recentre(GuestAddr c) {
  const GuestAddr s = U32(c + 160);
  // The first param point turned −90° about y, in the character's frame, becomes the anchor.
  if (s != 0) Store(c + 112, MulGuest(TurnY(Load(c + 16), -1.5707964f), CharaStatus{s}.matrix().addr()));
  WF32(c + 96, 0.0f);
}

void FollowCam_Step(GuestAddr c, GuestAddr m) {
  const GuestAddr s = U32(c + 160);
  if (s == 0) return;  // nobody to follow: nothing hands over
  // Lock-on takes priority over a spot cell (bit 0x40), which takes priority over being down.
  if (LockedOn(s))
    PushDuel(m, s);
  else if (InSpot(m, s, 0x40))
    PushSpot(m, s);
  else if (Down(s))
    PushDeath(m, s);
}

std::int32_t FollowCam_Flags(GuestAddr) { return 1; }

// ---- SpotCam -------------------------------------------------------------------

GuestAddr SpotCam_Dtor(GuestAddr c, std::int32_t flag) { return SpecialCam_Dtor(c, flag); }

void SpotCam_Attach(GuestAddr c, GuestAddr m) {
  FollowCam_Attach(c + 48, m);
  // One cut, so the change to this camera jumps instead of easing.
  CameraManager{m}.cuts() = 1;
  W32(c + 4, 0);
  const GuestAddr s = U32(c + 16);
  const GuestAddr list = U32(kSpotListWord);
  const std::int32_t count = I32(kSpotCountWord);
  // The list is image data nothing fills: read only when it lies in memory.
  if (s == 0 || count <= 0 || !Guest_InRange(list, static_cast<std::uint32_t>(count) * 32u)) return;
  const V4 pos = Position(s);
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr spot = list + 32 * static_cast<std::uint32_t>(i);
    const V4 at = Load(spot), looked = Load(spot + 16);
    const V4 dir = Normalise(Sub(looked, at), V4{}), to_s = Normalise(Sub(pos, at), V4{});
    // The first spot looking toward the character within cosine 0.8 and within 18 units is used.
    if (Dot3(dir, to_s) >= 0.8f && Length3(Sub(pos, at)) <= 18.0f) {
      W32(c + 4, spot);
      return;
    }
  }
}

std::int32_t SpotCam_Compute(GuestAddr c, GuestAddr m, ControllerOutput* out) {
  // A chosen spot fixes eye and watch to its two points.
  if (const GuestAddr spot = U32(c + 4)) {
    ToArray(out->c, Load(spot));
    ToArray(out->d, Load(spot));
    ToArray(out->a, Load(spot + 16));
    ToArray(out->b, Load(spot + 16));
    return 1;
  }
  // Until the first After call sets +8, the embedded follow camera runs.
  if (U32(c + 8) == 0) return FollowCam_Compute(c + 48, m, out);
  const GuestAddr s = U32(c + 16);
  if (s == 0) return 0;
  const V4 pos = Position(s), view = Load(CameraManager{m}.wanted_view());
  const V4 watch = Load(CameraManager{m}.wanted_watch());
  const V4 to_s{pos.x - view.x, 0, pos.z - view.z, 0};
  // Within 1.2 horizontally of the view, the follow camera takes over again.
  if (Length3(to_s) < 1.2f) return FollowCam_Compute(c + 48, m, out);
  const V4 look = Normalise(V4{watch.x - view.x, 0, watch.z - view.z, 0}, V4{}), toward = Normalise(to_s, V4{});
  // Off-centre by cosine 0.95 or more, the watch moves 5% toward the character at the watch's
  // height; the view stays put.
  const V4 a = Dot3(look, toward) < 0.95f ? Mix(watch, 0.95f, V4{pos.x, watch.y, pos.z, 1}, 0.05f) : watch;
  ToArray(out->a, a);
  ToArray(out->b, a);
  ToArray(out->c, view);
  ToArray(out->d, view);
  return 1;
}

// A fixed spot asks for no fitting; otherwise 7.
float SpotCam_Distance(GuestAddr c) { return U32(c + 4) != 0 ? 0.0f : 7.0f; }

void SpotCam_After(GuestAddr c, GuestAddr m) {
  W32(c + 8, 1);
  FollowCam_After(c + 48, m);
}

void SpotCam_Recentre(GuestAddr c) { FollowCam_Recentre(c + 48); }

void SpotCam_Step(GuestAddr c, GuestAddr m) {
  const GuestAddr s = U32(c + 16);
  // Stays while the character's cell has a bit of 0x44; any other cell returns to the follow
  // camera.
  if (InSpot(m, s, 0x44)) return;
  PushFollow(m, s, Camera_FollowParams());
}

// ---- DuelCam -------------------------------------------------------------------

std::int32_t DuelCam_Compute(GuestAddr c, GuestAddr m, ControllerOutput* out) {
  const GuestAddr s = U32(c + 16);
  if (s == 0) return 0;
  const GuestAddr foe = Foe(s);
  const V4 pos = Position(s);
  // With no foe the target is the four floats at +48 of the guest identity matrix.
  const V4 target = foe != 0 ? Position(foe) : Load(kGuestIdentityMatrix + 48);
  V4 v = Sub(target, pos);
  v.w = 0;
  float d = Length3(v);
  V4 u = d > 0 ? Scale(v, 1.0f / d) : v;
  d /= 2.0f;
  // d is half the distance to the target; d=2 gives e = 2.0071 − 1.2217 ≈ 0.785.
  float e = 2.0071287f - 0.6108653f * d;
  float f = d > 1.2f ? -1.2f : -d;
  const float zero[4] = {0, 0, 0, 0};
  float frame[16];
  Identity(frame);
  auto make_frame = [&](const V4& dir) {
    float b[4];
    ToArray(b, dir);
    Camera_FrameFromPoints(frame, zero, b);
    SetRow(frame, 3, V4{pos.x, pos.y, pos.z, 1});
  };
  // Closer than 3 apart the direction is flattened; under 1 apart, or with the target straight
  // above or below (then along the facing), e and the watch offset are fixed.
  if (d < 1.5f) {
    u.y = 0;
    if (u.x != 0.0f || u.z != 0.0f) {
      make_frame(u);
      if (d < 0.5f) {
        e = 1.3962635f;
        f = -0.5f;
      } else {
        e = std::min(e, 1.3962635f);
      }
    } else {
      u = Load(CharaStatus{s}.facing());
      make_frame(u);
      f = -0.5f;
      e = 1.3962635f;
    }
  } else {
    make_frame(u);
    // Far apart, e does not go below 0.1745.
    e = std::max(e, 0.17453294f);
  }
  const V4 h = TurnY(Point(0, 1.5f, 4), e);
  const V4 h2{-h.x, h.y, h.z, h.w};
  const V4 view = Load(CameraManager{m}.view());
  const float dh = Length3(Sub(Mul(h, frame), view)), dh2 = Length3(Sub(Mul(h2, frame), view));
  // Of the eye turned by e and its mirror, the one nearer the current view is taken, so the camera
  // does not swing across.
  ToArray(out->c, dh < dh2 ? h : h2);
  ToArray(out->a, Point(0, 1, f));
  ToArray(out->b, Point(0, 1.3f, -0.3f));
  ToArray(out->d, Point(0, 1.5f, 0));
  std::memcpy(out->m, frame, sizeof frame);
  return 1;
}

void DuelCam_Attach(GuestAddr, GuestAddr) {}
float DuelCam_Distance(GuestAddr) { return 1.5f; }

void DuelCam_Step(GuestAddr c, GuestAddr m) {
  const GuestAddr s = U32(c + 16);
  // Losing the lock comes first, then being down, then a spot cell.
  if (!LockedOn(s)) {
    PushFollow(m, s, Camera_FollowParams());
  } else if (Down(s)) {
    PushDeath(m, s);
  } else if (InSpot(m, s, 0x40)) {
    PushSpot(m, s);
  }
}

// ---- DeathCam ------------------------------------------------------------------

GuestAddr DeathCam_Dtor(GuestAddr c, std::int32_t flag) { return SpecialCam_Dtor(c, flag); }

void DeathCam_Attach(GuestAddr c, GuestAddr m) {
  // Watch, view and up are saved at +64 (48 bytes) for DeathCam_Detach to restore.
  std::memmove(Guest_Ptr(c + 64), Guest_Ptr(CameraManager{m}.watch().addr()), 48);
  const GuestAddr s = U32(c + 4);
  if (s == 0) return;
  const std::int32_t r = Host_Rand();
  GuestAddr shot;
  // The posture bit picks one of two fall shots held 15 frames; otherwise one of three shots held
  // 7.
  if ((Pointed(CharaStatus{s}.body_posture()) & 0x100000) != 0) {
    shot = kDeathShotsFall + 32 * static_cast<std::uint32_t>(r & 1);
    WI32(c + 48, 15);
  } else {
    shot = kDeathShots + 32 * static_cast<std::uint32_t>(r % 3);
    WI32(c + 48, 7);
  }
  V4 offset = Load(shot);
  // Shot +16 lifts the watch, +20 is the view scale and +24 the roll.
  WF32(c + 32, F32(shot + 16));
  WF32(c + 36, F32(shot + 20));
  WF32(kViewScaleWord, F32(shot + 20));
  WF32(c + 40, F32(shot + 24));
  CameraManager{m}.cuts() = 1;
  // With an engaged status and the view on the negative side of the character's right, the shot is
  // mirrored.
  if (U32(c + 8) != 0 && Dot3(Sub(Load(CameraManager{m}.view()), Position(s)), Load(CharaStatus{s}.right())) < 0.0f)
    offset.x = -offset.x;
  Store(c + 16, offset);
  std::memmove(Guest_Ptr(c + 112), Guest_Ptr(CharaStatus{s}.matrix().addr()), 64);
}

std::int32_t DeathCam_Compute(GuestAddr c, GuestAddr, ControllerOutput* out) {
  const GuestAddr s = U32(c + 4), other = U32(c + 8);
  if (s == 0) return 0;
  const V4 p = Position(s);
  float frame[16];
  std::memcpy(frame, Guest_Ptr(c + 112), 64);
  SetRow(frame, 3, V4{p.x, p.y, p.z, 1});
  V4 watch;
  if (other != 0) {
    const V4 o = Position(other);
    // More than 2 apart the frame faces from the character toward the other and the watch sits 90%
    // of the way there; nearer, at the midpoint.
    if (Length3(Sub(p, o)) > 2.0f) {
      float a[4], b[4];
      ToArray(a, o);
      ToArray(b, p);
      Camera_FrameFromPoints(frame, a, b);
      SetRow(frame, 3, V4{p.x, p.y, p.z, 1});
      watch = Mix(o, 0.9f, p, 0.1f);
    } else {
      watch = Mix(o, 0.5f, p, 0.5f);
    }
    watch.y += F32(c + 32);
  } else {
    watch = Add(Add(Scale(Row(frame, 1), 1.3f), Row(frame, 2)), p);
  }
  // The frame is stored back, so it persists once the two come close.
  std::memcpy(Guest_Ptr(c + 112), frame, 64);
  watch.w = 1;
  ToArray(out->a, watch);
  ToArray(out->b, watch);
  const V4 off = Load(c + 16);
  // The eye is the shot offset taken along the frame's right, up and forward from the character.
  V4 eye = Add(Add(Add(Scale(Row(frame, 0), off.x), Scale(Row(frame, 1), off.y)), Scale(Row(frame, 2), off.z)), p);
  eye.w = 1;
  ToArray(out->c, eye);
  ToArray(out->d, Point(p.x, 1.7f, p.z));
  out->roll = F32(c + 40);
  return 1;
}

float DeathCam_Distance(GuestAddr) { return 2.0f; }

void DeathCam_Detach(GuestAddr c, GuestAddr m) {
  WF32(kViewScaleWord, 1.0f);
  // The saved triple goes into both wanted and current values, so the view returns at once.
  std::memmove(Guest_Ptr(CameraManager{m}.wanted_watch().addr()), Guest_Ptr(c + 64), 48);
  std::memmove(Guest_Ptr(CameraManager{m}.watch().addr()), Guest_Ptr(c + 64), 48);
  ResetEase(CurrentEase(m));
  CameraManager{m}.cuts() = 1;
}

void DeathCam_Step(GuestAddr c, GuestAddr m) {
  const GuestAddr s = U32(c + 4);
  // Nothing happens while the character is down; then the hold frames count out before the
  // hand-over.
  if (Down(s)) return;
  if (const std::int32_t hold = I32(c + 48); hold > 0) {
    WI32(c + 48, hold - 1);
    return;
  }
  if (LockedOn(s))
    PushDuel(m, s);
  else
    PushFollow(m, s, Camera_FollowParams());
}

std::int32_t DeathCam_Flags(GuestAddr) { return 2; }

// ---- TalkCam -------------------------------------------------------------------

GuestAddr TalkCam_Init(GuestAddr c) {
  if (c == 0) return 0;
  W32(c, kTalkCamVtable);
  W32(c + 8, 0);
  return c;
}

void TalkCam_Set(float height, float degrees, GuestAddr c, GuestAddr speaker, GuestAddr listener) {
  if (c == 0) return;
  // +4 speaker, +8 listener (0 takes the speaker's foe), +20 height and +12 the pitch in radians.
  W32(c + 4, speaker);
  W32(c + 8, listener);
  WF32(c + 20, height);
  WF32(c + 12, degrees * 3.1415927f / 180.0f);
}

namespace {
void TalkHeading(GuestAddr c, GuestAddr m) {
  float heading = 0;
  if (m != 0) {
    const V4 d = Sub(Load(CameraManager{m}.watch()), Load(CameraManager{m}.view()));
    // The heading of the current watch direction, stored at +16.
    heading = std::atan2(d.x, d.z);
  }
  WF32(c + 16, heading);
}
}  // namespace

void TalkCam_Attach(GuestAddr c, GuestAddr m) {
  // A zero byte at +24 lets the first Compute build the shot.
  Guest_WriteU8(c + 24, 0);
  TalkHeading(c, m);
}

void TalkCam_After(GuestAddr c, GuestAddr m) { TalkHeading(c, m); }

std::int32_t TalkCam_Compute(GuestAddr c, GuestAddr m, ControllerOutput* out) {
  const GuestAddr s = U32(c + 4);
  // Without a speaker or listener the follow camera takes over and this Compute reports 0.
  const GuestAddr listener = U32(c + 8) != 0 ? U32(c + 8) : Foe(s);
  if (s == 0 || listener == 0) {
    PushFollow(m, s, kFollowOutside);
    return 0;
  }
  const V4 sp = Position(s);
  V4 half = Scale(Sub(Position(listener), sp), 0.5f);
  half.w = 0;
  const float e = std::atan2(half.x, half.z);
  const float g = Wrap(F32(c + 16) - e);
  constexpr float k30 = 0.5235988f, k150 = 2.6179938f;
  float heading = F32(c + 16);
  // The heading is kept 30° to 150° from the line to the listener on its current side: e=0 and
  // g=0.2 move it to 0.5236.
  if (g > 0) {
    if (g > k150) heading = e + k150;
    if (g < k30) heading = e + k30;
  } else {
    if (g < -k150) heading = e - k150;
    if (g > -k30) heading = e - k30;
  }
  heading = Wrap(heading);
  WF32(c + 16, heading);
  if (Guest_ReadU8(c + 24) == 0 || Length3(Sub(Load(CameraManager{m}.view()), Load(c + 32))) <= 1.0f) {
    float rx[16], base[16], ry[16];
    RotX(rx, F32(c + 12));
    std::memcpy(base, Guest_Ptr(kGuestIdentityMatrix), 64);
    Product(out->m, rx, base);
    RotY(ry, heading);
    Product(out->m, out->m, ry);
    const V4 centre = Add(sp, half);
    SetRow(out->m, 3, V4{centre.x, centre.y + F32(c + 20), centre.z, 1});
    // The eye is 2.4 times the half distance back, at least 4; pivot and watch stay at the centre
    // raised by the height.
    ToArray(out->c, Point(0, 0, -std::max(2.4f * Length3(half), 4.0f)));
    return 1;
  }
  // Otherwise the follow camera takes over.
  PushFollow(m, s, kFollowOutside);
  return 0;
}

float TalkCam_Distance(GuestAddr) { return 1.5f; }

void Camera_ResetForTest() { trace_read = trace_on = false; }

namespace {

// Binds guest code addresses to these functions so guest vtable calls land here; several addresses
// share one function.
const GuestRegistrar kRegistrations{{
    {0x157670, GUEST_FN(Ease_Dtor)},         {0x157cb0, GUEST_FN(Ease_Dtor)},
    {0x157d10, GUEST_FN(Ease_Dtor)},         {0x157d70, GUEST_FN(Ease_Dtor)},
    {0x157b20, GUEST_FN(Ease_Dtor)},         {0x157550, GUEST_FN(Ease_ResetNone)},
    {0x157dd0, GUEST_FN(Ease_ResetNone)},    {0x1578f0, GUEST_FN(EaseShaky_Share)},
    {0x157a70, GUEST_FN(EaseFrames_Share)},  {0x157ab0, GUEST_FN(EaseFixed_Share)},
    {0x157b80, GUEST_FN(EaseFollow_Share)},  {0x157de0, GUEST_FN(EaseFollow_Reset)},
    {0x150750, GUEST_FN(Cam_Dtor)},          {0x151430, GUEST_FN(Cam_Dtor)},
    {0x151e60, GUEST_FN(Cam_Dtor)},          {0x18bb50, GUEST_FN(Cam_Dtor)},
    {0x150db0, GUEST_FN(Cam_NoDistance)},    {0x150da0, GUEST_FN(Cam_Nothing)},
    {0x1506a0, GUEST_FN(Cam_Nothing)},       {0x1507a0, GUEST_FN(Cam_Nothing)},
    {0x150e50, GUEST_FN(Cam_Nothing)},       {0x150430, GUEST_FN(Cam_NoFlags)},
    {0x151490, GUEST_FN(FreeCam_Compute)},   {0x1517f0, GUEST_FN(FreeCam_Attach)},
    {0x17e700, GUEST_FN(SpecialCam_Dtor)},   {0x17e7e0, GUEST_FN(DuelCam_Compute)},
    {0x17e7d0, GUEST_FN(DuelCam_Attach)},    {0x17e7c0, GUEST_FN(DuelCam_Distance)},
    {0x17ead0, GUEST_FN(DuelCam_Step)},      {0x17e760, GUEST_FN(Cam_Flags2)},
    {0x244280, GUEST_FN(DeathCam_Dtor)},     {0x244650, GUEST_FN(DeathCam_Compute)},
    {0x244410, GUEST_FN(DeathCam_Attach)},   {0x244400, GUEST_FN(DeathCam_Distance)},
    {0x244360, GUEST_FN(DeathCam_Detach)},   {0x2447d0, GUEST_FN(DeathCam_Step)},
    {0x2442e0, GUEST_FN(DeathCam_Flags)},    {0x279fc0, GUEST_FN(SpotCam_Dtor)},
    {0x27a140, GUEST_FN(SpotCam_Compute)},   {0x27a330, GUEST_FN(SpotCam_Attach)},
    {0x27a0b0, GUEST_FN(SpotCam_Distance)},  {0x27a070, GUEST_FN(SpotCam_After)},
    {0x27a050, GUEST_FN(SpotCam_Recentre)},  {0x27a470, GUEST_FN(SpotCam_Step)},
    {0x151f90, GUEST_FN(FollowCam_Compute)}, {0x152420, GUEST_FN(FollowCam_Attach)},
    {0x151f60, GUEST_FN(FollowCam_Distance)}, {0x151f50, GUEST_FN(FollowCam_After)},
    {0x151ed0, GUEST_FN(FollowCam_Recentre)}, {0x1522e0, GUEST_FN(FollowCam_Step)},
    {0x151ec0, GUEST_FN(FollowCam_Flags)},   {0x18bc10, GUEST_FN(TalkCam_Compute)},
    {0x18bf00, GUEST_FN(TalkCam_Attach)},    {0x18bbb0, GUEST_FN(TalkCam_After)},
    {0x18bc00, GUEST_FN(TalkCam_Distance)},
}};

}  // namespace
