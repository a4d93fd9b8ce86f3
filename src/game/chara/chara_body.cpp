/*
 * Drives a character's actions: it keeps the posture, act and request bit words on the CharaBody,
 * finds the motion for an action through the body's two motion sets and the actor table, and plays
 * it on the body's MotionPlayer. Every start path ends in CharaAction_Set, which resets the
 * per-action bits, turns the MotionInfo flags into act and request bits and starts the player.
 * Request, Try and ForceIfCancellable decide whether an action may start, and the technique chain
 * walks child nodes chosen by input keys. Each frame CharaBody_BeginFrame clears the per-frame
 * bits and CharaAction_Update steps the motion, applies gravity, turning, pursuit and steering to
 * the status matrix, and stores the wanted position. A host-side map keyed by the body's address
 * remembers the last root motion and is cleared when a body is built or destroyed.
 */
#include "game/chara/chara_body.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "game/chara/chara_turn.h"
#include "game/chara/motion_player.h"
#include "game/flow/main_loop.h"
#include "game/world/actor_table.h"
#include "game/world/bones.h"
#include "game/world/effect_spawners.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/matrix.h"

using namespace body;

namespace {

// Bones whose local matrices carry the swords.
constexpr std::int32_t kSwordBoneA = 28;
constexpr std::int32_t kSwordBoneB = 29;

// The three MotionInfo flag bits that lift a body into the air in CharaAction_Set. A flag word
// holding exactly one of them, and nothing else, also counts as an exact airborne action there.
constexpr std::uint32_t kAirborneMotion = 0x4 | 0x2000 | 0x200000;

// ---- Fields ----------------------------------------------------------------------

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
std::uint32_t U32(GuestAddr a) { return Guest_ReadU32(a); }
float F32(GuestAddr a) { return Guest_ReadF32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
void SetF32(GuestAddr a, float v) { Guest_WriteF32(a, v); }
// Four floats (16 bytes) copied through the host pointer of the guest address.
void ReadVec(GuestAddr a, float* v) { std::memcpy(v, Guest_Ptr(a), 16); }
void WriteVec(GuestAddr a, const float* v) { std::memcpy(Guest_Ptr(a), v, 16); }

std::uint32_t Posture(GuestAddr b) { return CharaBody{b}.posture(); }
std::uint32_t Act(GuestAddr b) { return CharaBody{b}.act(); }
std::uint32_t Requests(GuestAddr b) { return CharaBody{b}.request(); }
// While this act bit is set, every Request path refuses, and CharaAction_Update returns after its
// timers until the hit-stop runs out.
bool Locked(GuestAddr b) { return (Act(b) & kActLocked) != 0; }
bool IsAirborne(GuestAddr b) { return (Posture(b) & kAirborne) != 0; }
bool IsDown(GuestAddr b) { return (Posture(b) & kDown) != 0; }
// Either lying bit counts, face up or face down.
bool IsLying(GuestAddr b) { return (Posture(b) & (kFaceUp | kFaceDown)) != 0; }
bool SwordDrawn(GuestAddr b) { return (Posture(b) & kSwordDrawn) != 0; }
// Replaces only the low nibble of the posture and keeps the upper bits; for example posture 0x123
// with low 4 becomes 0x124.
void SetPostureLow(GuestAddr b, std::uint32_t low) { CharaBody{b}.posture() = (Posture(b) & ~0xFu) | low; }
// Both return 0 when the body has no status or no motion player, and the callers test for that.
GuestAddr Status(GuestAddr b) { return CharaBody{b}.status().get().addr(); }
GuestAddr Player(GuestAddr b) { return CharaBody{b}.player().get().addr(); }
// No loop request: its action, repeats, blend, restart and end, and its root-motion byte.
void ClearLoopRequest(GuestAddr b) {
  const CharaBody body{b};
  body.loop_action() = 0;
  body.loop_repeats() = 0;
  body.loop_blend() = 0;
  body.loop_restart() = 0;
  body.loop_end() = 0;
  body.loop_no_root() = 0;
}

// The status matrix: read into `m` (identity without a status).
void StatusMatrix(GuestAddr b, float* m) {
  // 64 bytes, a 4x4 float matrix. The identity fallback lets the matrix math in Update and the
  // dodge choice run without a status, and SetStatusMatrix then drops the result.
  if (const GuestAddr s = Status(b)) {
    std::memcpy(m, Guest_Ptr(CharaStatus{s}.matrix().addr()), 64);
  } else {
    Mat4_Identity(m);
  }
}
void SetStatusMatrix(GuestAddr b, const float* m) {
  if (const GuestAddr s = Status(b)) std::memcpy(Guest_Ptr(CharaStatus{s}.matrix().addr()), m, 64);
}


// ---- Motions and their records -----------------------------------------------------

GuestAddr Word(GuestAddr cell) { return cell != 0 ? U32(cell) : 0; }

// The MotionInfo of `action` for this body, 0 when none.
GuestAddr InfoFor(GuestAddr b, std::int32_t action, std::int32_t* motion_id = nullptr, GuestAddr* info_cell = nullptr,
                  GuestAddr* motion_cell = nullptr) {
  // The motion id comes from the body's own sets. The actor table then maps it to an info cell and
  // a motion cell. The out-values are filled as far as the lookup got, so the id can be -1 and the
  // cells 0 even when the result is 0.
  const std::int32_t id = CharaBody_FindMotionId(b, action);
  if (motion_id) *motion_id = id;
  if (id == -1) return 0;
  const GuestAddr table = ActorTable_Get();
  if (table == 0) return 0;
  const GuestAddr cell = ActorTable_FindMotionInfo(table, id);
  if (info_cell) *info_cell = cell;
  if (motion_cell) *motion_cell = ActorTable_FindMotion(table, id);
  const GuestAddr info = Word(cell);
  // The info must lie wholly in guest memory before any of its fields are read.
  return info != 0 && Guest_InRange(info, MotionInfo::kSize) ? info : 0;
}

GuestAddr RunningInfo(GuestAddr b) {
  // Reads through the cell that CharaAction_Set saved, so the result is whatever the table cell
  // holds now. It is 0 before the first successful start.
  const GuestAddr info = Word(CharaBody{b}.info_ref().get().addr());
  return info != 0 && Guest_InRange(info, MotionInfo::kSize) ? info : 0;
}

// The record a MotionInfo's field points at, 0 when absent.
template <typename R>
GuestAddr Record(GuestAddr info, GuestPtrField<R> (MotionInfo::*field)() const) {
  // A null info or an unreachable record both give 0, so callers test one value.
  if (info == 0) return 0;
  const GuestPtr<R> r = (MotionInfo{info}.*field)().get();
  return r.Reachable() ? r.addr() : 0;
}
// The controller reads only the attack's windows: they must lie in memory.
GuestAddr Attack(GuestAddr info) {
  const GuestPtr<AttackRecord> a = info != 0 ? MotionInfo{info}.attack().get() : GuestPtr<AttackRecord>();
  // Only the window part (kWindowsSize bytes) is checked, so only those fields may be read from
  // the record.
  return a && Guest_InRange(a.addr(), AttackRecord::kWindowsSize) ? a.addr() : 0;
}
std::uint32_t Flags(GuestAddr info) { return MotionInfo{info}.flags(); }

// Start frame, end frame and blend frames of a motion's info.
std::int32_t InfoFrame(GuestAddr info, GuestField<std::int32_t> (MotionFrames::*frame)() const) {
  // Without a frames record, start, end and blend all read as 0.
  const GuestAddr frames = Record(info, &MotionInfo::frames);
  return frames != 0 ? (MotionFrames{frames}.*frame)().get() : 0;
}

GuestAddr RunningMotion(GuestAddr b) { return Player(b) != 0 ? MotionPlayer_Motion(Player(b)) : 0; }

std::int32_t Shown(GuestAddr b) {
  const GuestAddr p = Player(b);
  // The player's shown frame truncated toward zero: 5.9 gives 5. This is the frame that windows,
  // cues and transitions are compared against.
  return p != 0 ? static_cast<std::int32_t>(F32(p + motion::kShownFrame)) : 0;
}

// Starts at the info's own start frame with its blend frames. Force and ForceIfCancellable use it,
// while Try takes its frames from the transition entry.
std::int32_t Start(GuestAddr b, std::int32_t action, GuestAddr info) {
  return CharaAction_Set(b, action, static_cast<float>(InfoFrame(info, &MotionFrames::start)),
                          static_cast<float>(InfoFrame(info, &MotionFrames::blend)));
}

// ---- Root-motion memory -------------------------------------------------------------

struct RootMemory {
  float delta[4] = {};
  std::uint32_t act = 0;
};

// A host-side static map, not guest memory. The constructor and destructor erase the body's entry,
// and operator[] in Update creates one on first use.
std::unordered_map<GuestAddr, RootMemory>& Memory() {
  static std::unordered_map<GuestAddr, RootMemory> memory;
  return memory;
}

// ---- Effects and choices --------------------------------------------------------

void GroundEffect(GuestAddr b) {
  // Placed at the status position and raised 0.01 on y. Without a status it sits at the origin.
  float p[4] = {0, 0, 0, 1};
  if (const GuestAddr s = Status(b)) ReadVec(CharaStatus{s}.position().addr(), p);
  p[1] += 0.01f;
  const float params[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  Effects_AddCharEffect22(p, params);
}

// The lying choice: face down when the first bone's world z axis points down.
bool FaceDown(GuestAddr b) {
  const GuestAddr bone = Bones_Bone(CharaBody{b}.bone_set().get().addr(), 0);
  // Element 9 is the y component of the third axis row (elements 8 to 10) of bone 0's world
  // matrix. A skeleton without bone 0 counts as face up.
  return bone != 0 && BoneRecord{bone}.world()[9] < 0.0f;
}
std::int32_t LyingChoice(GuestAddr b) {
  const bool down = FaceDown(b);
  // The substate nibble 4 or 5 picked here is what StartRise and React later index: substate 4
  // maps to 97 and 103, substate 5 to 98 and 104.
  CharaBody{b}.substate() = (CharaBody{b}.substate() & ~0xFu) | (down ? 4 : 5);
  return down ? 97 : 98;
}

std::int32_t IdleAction(GuestAddr b) {
  // Checked in this order: face up 68, face down 67, sword drawn 131, holding 8, else 0. A posture
  // with several bits takes the first one that matches.
  const std::uint32_t p = Posture(b);
  if (p & kFaceUp) return 68;
  if (p & kFaceDown) return 67;
  if (p & kSwordDrawn) return 131;
  if (p & kHolding) return 8;
  return 0;
}

std::int32_t StartBy(GuestAddr b, std::int32_t action, bool force) {
  return force ? CharaAction_Force(b, action) : CharaAction_Request(b, action);
}

// One of the down variants, chosen by the library's generator.
std::int32_t DownVariant(GuestAddr b, bool force) {
  // r is 0 to 2, giving substate 1 to 3 and action 89 to 91. For example r=2 gives substate 3 and
  // action 91, which StartRise later follows with 95. The substate is written even when the start
  // fails.
  const std::int32_t r = Host_Rand() % 3;
  CharaBody{b}.substate() = (CharaBody{b}.substate() & ~0xFu) | static_cast<std::uint32_t>(r + 1);
  const std::int32_t action = 89 + r;
  if (StartBy(b, action, force) == 0) return -1;
  // These bits are set only after a successful start. Act bit 0x8 makes CharaAction_Finish choose
  // a rise.
  CharaBody{b}.act() |= 0x8;
  CharaBody{b}.request() |= 0x4;
  CharaBody{b}.timer() = 5;
  return action;
}

void FirstCollapse(GuestAddr b) {
  // The dead bit and the ground effect happen once. Later collapses leave both alone.
  if (Posture(b) & kDead) return;
  CharaBody{b}.posture() |= kDead;
  GroundEffect(b);
}

// Only the horizontal parts count; a push along y alone does not.
bool PushSet(GuestAddr b) { return CharaBody{b}.push()[0] != 0.0f || CharaBody{b}.push()[2] != 0.0f; }

// Horizontal length from x at v and z at v+8; y is ignored.
float FlatLength(GuestAddr v) { return std::hypot(F32(v), F32(v + 8)); }

}  // namespace

// ---- Construction -------------------------------------------------------------------

GuestAddr CharaBody_Ctor(GuestAddr b, GuestAddr status) {
  // Every field starts at zero, so the sets, chain pointers and loop request start empty.
  std::memset(Guest_Ptr(b), 0, kSize);
  // A new body at an address a freed one had starts without its old motion.
  Memory().erase(b);
  // When the allocation fails the player stays 0, and every player step in this file is skipped.
  const GuestAddr player = Guest_Addr(Guest_Alloc(motion::kPlayerSize));
  if (player != 0) MotionPlayer_Ctor(player);
  CharaBody{b}.player() = GuestPtr<MotionPlayer>(player);
  CharaBody{b}.status() = GuestPtr<CharaStatus>(status);
  CharaBody{b}.posture() = kStanding;
  // A clock of -1 becomes 0 on the first successful CharaAction_Set. A hit_stop of -1 means none,
  // because Update counts down only values of 0 and above.
  CharaBody{b}.clock() = -1;
  CharaBody{b}.hit_stop() = -1;
  CharaBody{b}.sword_style() = -1;
  // The w components are 1, so take_off and wanted hold homogeneous points.
  CharaBody{b}.take_off()[3] = 1.0f;
  CharaBody{b}.wanted()[3] = 1.0f;
  // The status gets pointers to the body's action, posture, act, target and clock words. Other
  // code reads a body through its status this way, as CharaAction_Try does for a foe's posture.
  if (status != 0) {
    const CharaStatus st{status};
    const CharaBody body{b};
    st.body_action() = GuestPtrTo(body.action());
    st.body_posture() = GuestPtrTo(body.posture());
    st.body_act() = GuestPtrTo(body.act());
    st.body_target() = GuestPtrTo(body.target_flags());
    st.body_clock() = GuestPtrTo(body.clock());
  }
  return b;
}

GuestAddr CharaBody_Dtor(GuestAddr b, std::int32_t flag) {
  // A null body returns 0 and frees nothing.
  if (b == 0) return 0;
  // The player is destroyed through its own vtable with flag 1 before the body block is ended.
  if (const GuestAddr player = Player(b)) Guest_Destroy(Guest_Ptr(player), motion::kVtable, 1);
  CharaBody{b}.player() = nullptr;
  Memory().erase(b);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(b), flag));
}

// The local matrices of sword bones 28 and 29 are saved here. CharaAction_Set copies them back at
// every action start, which undoes any change a motion made to them.
void CharaBody_SetModel(GuestAddr b, GuestAddr bone_set) {
  CharaBody{b}.bone_set() = GuestPtr<BoneSet>(bone_set);
  // Only bones the set has: a small skeleton has no sword bones.
  if (const GuestAddr bone = Bones_Bone(bone_set, kSwordBoneA))
    std::memcpy(Guest_Ptr(CharaBody{b}.saved28().addr()), Guest_Ptr(BoneRecord{bone}.local().addr()), 64);
  if (const GuestAddr bone = Bones_Bone(bone_set, kSwordBoneB))
    std::memcpy(Guest_Ptr(CharaBody{b}.saved29().addr()), Guest_Ptr(BoneRecord{bone}.local().addr()), 64);
}

// Searches the base set first and then the weapon set, returning the first pair whose action
// matches. A base-set entry therefore wins over a weapon-set entry for the same action. Returns -1
// when neither set has the action.
std::int32_t CharaBody_FindMotionId(GuestAddr b, std::int32_t action) {
  for (const GuestPtr<GuestPtrField<MotionSet>> cell : {CharaBody{b}.base_set().get(), CharaBody{b}.weapon_set().get()}) {
    const GuestAddr set = Word(cell.addr());
    // A set must have 8 readable bytes and a pair table of count pairs in memory; otherwise it is
    // skipped rather than read.
    if (set == 0 || !Guest_InRange(set, 8)) continue;
    const std::int32_t count = MotionSet{set}.count();
    const GuestAddr pairs = MotionSet{set}.pairs().get().addr();
    if (count <= 0 || pairs == 0 ||
        !Guest_InRange(pairs, static_cast<std::uint32_t>(std::min(count, 0x100000)) * MotionPair::kSize))
      continue;
    for (std::int32_t i = 0; i < count; ++i) {
      const MotionPair pair{pairs + MotionPair::kSize * static_cast<std::uint32_t>(i)};
      if (pair.action() == action) return pair.motion_id();
    }
  }
  return -1;
}

void CharaBody_BeginFrame(GuestAddr b) {
  // Clears posture bits 16 to 23, request bits 20 to 24 and tracking. These hold only for one
  // frame and are set again during it, as CharaAction_MarkInteraction does.
  CharaBody{b}.posture() &= ~0xFF0000;
  CharaBody{b}.request() &= ~0x1F00000;
  CharaBody{b}.target_flags() &= ~kTracking;
  // frame_start is the position before this frame's move, and CharaBody_GetMoved subtracts it.
  if (const GuestAddr s = Status(b)) std::memcpy(Guest_Ptr(CharaBody{b}.frame_start().addr()), Guest_Ptr(CharaStatus{s}.position().addr()), 16);
}

GuestAddr CharaBody_GetMoved(GuestAddr b) {
  // Writes wanted minus frame_start, all four floats, into the fixed guest buffer kMoved. Every
  // body shares that buffer, so each call overwrites the last result.
  for (int k = 0; k < 4; ++k) SetF32(kMoved + 4 * k, CharaBody{b}.wanted()[k] - CharaBody{b}.frame_start()[k]);
  return kMoved;
}

void CharaBody_PushInput(GuestAddr b, std::int32_t input, std::int32_t count) {
  // A 16-slot ring of inputs. ring_next is the next slot to write and ring_count how many slots
  // are filled.
  const std::int32_t next = CharaBody{b}.ring_next() & 15;
  if (count > 0) {
    // Only the last sixteen writes can still be in the ring.
    const std::int32_t writes = std::min(count, 16);
    // Example: next 14 and count 20 give 16 writes starting at (14+20-16)%16 = 2. Slots 2 to 15,
    // then 0 and 1, get the input, and next becomes 34%16 = 2. The 64-bit sum keeps a huge count
    // from overflowing.
    const std::int32_t first = static_cast<std::int32_t>((next + static_cast<std::int64_t>(count) - writes) % 16);
    for (std::int32_t k = 0; k < writes; ++k) CharaBody{b}.ring()[(first + k) & 15] = input;
    CharaBody{b}.ring_next() = static_cast<std::int32_t>((next + static_cast<std::int64_t>(count)) % 16);
  }
  // A zero or negative count writes nothing. A negative count lowers ring_count, which is clamped
  // to 0..16.
  const std::int64_t used = static_cast<std::int64_t>(count) + CharaBody{b}.ring_count();
  CharaBody{b}.ring_count() = static_cast<std::int32_t>(std::clamp<std::int64_t>(used, 0, 16));
}

bool CharaBody_GradeInput(GuestAddr b, std::uint32_t mask) {
  const std::int32_t used = std::clamp<std::int32_t>(CharaBody{b}.ring_count(), 0, 16);
  // Grading happens only during a lock such as hit-stop, in a cancellable act, for a mask with bit
  // 0x8000000, while request bit 0x2000 is clear and the ring is not empty.
  if (!Locked(b) || (Requests(b) & 0x2000) != 0 || (Act(b) & kActCancellable) == 0 || (mask & 0x8000000) == 0 ||
      used == 0)
    return false;
  const std::int32_t next = CharaBody{b}.ring_next() & 15;
  auto entry = [&](std::int32_t age) { return static_cast<std::uint32_t>(CharaBody{b}.ring()[(next - 1 - age) & 15]); };
  const std::uint32_t newest = entry(0);
  if (newest == 0) return false;
  // Set before the mask test. Once the newest input is non-zero, later calls return false until
  // the request word loses 0x2000, even when this call does not match the mask.
  CharaBody{b}.request() |= 0x2000;
  if ((mask & newest) == 0) return false;
  std::int32_t grade = -1;
  std::int32_t oldest = 0;
  // Zero entries are skipped. Any other non-zero input among the filled slots forces grade 0.
  for (std::int32_t age = 0; age < used; ++age) {
    const std::uint32_t e = entry(age);
    if (e == newest) {
      oldest = age;
    } else if (e != 0) {
      grade = 0;
      break;
    }
  }
  // Otherwise the grade comes from how far back the newest input reaches. If it fills ages 0 to 2,
  // oldest is 2 and the grade is 2. Ages 0 to 5 give 1, and 8 or more give 0.
  if (grade < 0) grade = oldest < 4 ? 2 : oldest < 8 ? 1 : 0;
  CharaBody{b}.grade() = grade;
  // A successful grade empties the ring, so the same presses are not graded twice.
  CharaBody{b}.ring_count() = 0;
  return true;
}

void CharaBody_StartHitStop(GuestAddr b) {
  CharaBody{b}.act() |= kActLocked;
  // Traced through Update, 2 becomes 1 and then 0 on the next two calls, which return early. On
  // the third call it goes to -1, the lock is cleared and the frame runs.
  CharaBody{b}.hit_stop() = 2;
}

void CharaBody_Launch(GuestAddr b, std::int32_t kind, std::int32_t strength) {
  // For a non-negative strength, s is the last digit plus one, 1 to 10; strength 13 gives 4.
  const float s = static_cast<float>(strength % 10 + 1);
  const GuestAddr status = Status(b);
  const GuestPtr<GuestField<std::uint32_t>> posture_link =
      status != 0 ? CharaStatus{status}.body_posture().get() : GuestPtr<GuestField<std::uint32_t>>();
  // Posture is read through the status's link when there is one, else from this body.
  const std::uint32_t posture = posture_link ? std::uint32_t{*posture_link} : Posture(b);
  float facing[4] = {0, 0, 1, 0};
  if (status != 0) ReadVec(CharaStatus{status}.facing().addr(), facing);
  if (posture & kAirborne) {
    // Request 0x40000 switches Update's gravity to the smaller factor and step.
    CharaBody{b}.request() |= 0x40000;
    if (kind == ':' || kind == ';') return;
    CharaBody{b}.air()[0] = CharaBody{b}.air()[0] * 0.9375f;
    CharaBody{b}.air()[2] = CharaBody{b}.air()[2] * 0.9375f;
    CharaBody{b}.vertical() = s * 0.03125f * 0.53125f;
    const std::int32_t r = Host_Rand();
    const std::int32_t r2 = Host_Rand();
    // Roll is 0.03175 plus 0 to 63 steps of 0.0025 and yaw is 0.125 plus steps of 0.005. The low
    // bit of each random number picks the sign.
    const float roll = (r & 0x3F) * 0.0025f + 0.03175f;
    const float yaw = (r2 & 0x3F) * 0.005f + 0.125f;
    CharaBody{b}.roll_speed() = r & 1 ? -roll : roll;
    CharaBody{b}.yaw_speed() = r2 & 1 ? -yaw : yaw;
    return;
  }
  float scale = 0.0f, vertical = 0.0f;
  // On the ground, kind '8' launches along the facing at 1/64, '9' against it, and ':' forward at
  // s/64 with a fixed 0.125 lift and without the light-gravity request. Any other kind, ';'
  // included, does nothing.
  if (kind == '8' || kind == '9') {
    CharaBody{b}.request() |= 0x40000;
    scale = kind == '8' ? 1.0f / 64 : -1.0f / 64;
    vertical = s * 0.03125f;
  } else if (kind == ':') {
    scale = s / 64;
    vertical = 0.125f;
  } else {
    return;
  }
  CharaBody{b}.air()[0] = facing[0] * scale;
  CharaBody{b}.air()[2] = facing[2] * scale;
  CharaBody{b}.air()[3] = facing[3] * scale;
  CharaBody{b}.vertical() = vertical;
  // The standing bit is replaced by airborne, and the other low-nibble bits are kept.
  SetPostureLow(b, (Posture(b) & 0xF & ~kStanding) | kAirborne);
}

// ---- Starting actions ----------------------------------------------------------------

std::int32_t CharaAction_Set(GuestAddr b, std::int32_t action, float start, float blend) {
  // Only the kept bits survive a new action. Everything else in request and act, and posture bits
  // 0xE0, describes the previous action.
  CharaBody{b}.request() = Requests(b) & kActKept;
  CharaBody{b}.posture() &= ~0xE0;
  CharaBody{b}.act() = Act(b) & kActKept;
  // A loop request survives only when it names this action. This is how PlayLoop's own call keeps
  // the fields it just wrote.
  if (CharaBody{b}.loop_action() != action) {
    ClearLoopRequest(b);
  }
  CharaBody{b}.cancel_guard() = 0;
  const GuestAddr bones = CharaBody{b}.bone_set().get().addr();
  if (const GuestAddr bone = Bones_Bone(bones, kSwordBoneA))
    std::memcpy(Guest_Ptr(BoneRecord{bone}.local().addr()), Guest_Ptr(CharaBody{b}.saved28().addr()), 64);
  if (const GuestAddr bone = Bones_Bone(bones, kSwordBoneB))
    std::memcpy(Guest_Ptr(BoneRecord{bone}.local().addr()), Guest_Ptr(CharaBody{b}.saved29().addr()), 64);

  // The action is written before the lookup. On failure it has still changed and the bits are
  // still reset, but the player keeps its old motion.
  CharaBody{b}.action() = action;
  std::int32_t id = -1;
  GuestAddr info_cell = 0, motion_cell = 0;
  const GuestAddr info = InfoFor(b, action, &id, &info_cell, &motion_cell);
  if (info == 0 || Word(motion_cell) == 0) return 0;
  CharaBody{b}.motion_id() = id;
  // Saves the cell, not the info, which RunningInfo reads through later.
  CharaBody{b}.info_ref() = GuestPtr<GuestPtrField<MotionInfo>>(info_cell);
  const std::uint32_t f = Flags(info);

  // Exact airborne: the flag word is only one of the three airborne bits. Such an action gets only
  // the airborne act bit, and the flag mapping and chain update below are skipped.
  const bool exact_air = f == 0x4 || f == 0x200000 || f == 0x2000;
  if (f & kAirborneMotion) {
    if (!IsAirborne(b)) {
      // The take-off position is recorded only when the body was not already airborne.
      if (const GuestAddr s = Status(b)) std::memcpy(Guest_Ptr(CharaBody{b}.take_off().addr()), Guest_Ptr(CharaStatus{s}.position().addr()), 16);
    }
    CharaBody{b}.posture() = (Posture(b) & ~kStanding) | kAirborne;
    // Initial vertical speed by priority: flag 0x4 gives 0.36, 0x200000 gives 0.4, otherwise
    // 0x2000 gives 0.284.
    CharaBody{b}.vertical() = (f & 0x4) ? 0.36f : (f & 0x200000) ? 0.4f : 0.284f;
  }
  if (exact_air) {
    CharaBody{b}.act() |= kActAirborne;
  } else {
    std::uint32_t w = Act(b);
    if (f & 0x2) w |= kActChain;
    if (f & 0x8)
      w |= kActCancellable;
    else
      w &= ~kActCancellable;
    // Run, walk and act bit 0x40000 exclude one another, in that priority.
    if (f & 0x20)
      w |= kActRun;
    else if (f & 0x40)
      w |= kActWalk;
    else if (f & 0x40000)
      w |= 0x40000;
    if (f & 0x80) w |= 0x100;
    if (f & 0x1000) w |= 0x200;
    if (f & 0x100) w |= 0x400;
    if (f & 0x10) w |= 0x1000;
    if (f & 0x200) w |= 0x1000000;
    if (f & 0x400) w |= 0x2000000;
    if (f & 0x800) w |= 0x4000000;
    CharaBody{b}.act() = w;
    if (f & 0x8000) CharaBody{b}.request() |= 0x100;
    if (f & 0x10000) CharaBody{b}.request() |= 0x200;
    // An airborne chain action also sets request 0x8, which CharaAction_Land reads as chained.
    if (IsAirborne(b) && (w & kActChain)) CharaBody{b}.request() |= 0x8;
    if (f & 0x100000) CharaBody{b}.request() |= 0x2000000;
    if (f & 0x400000) SetPostureLow(b, kStanding);
    if (f & 0x800000) CharaBody{b}.act() |= 0x800;
    const GuestAddr chosen = CharaBody{b}.chain_chosen().get().addr();
    // The body stays in the chain only when the node chosen by FindChainEntry starts exactly this
    // action. Otherwise chain_node becomes 0, and the choice is used up either way.
    CharaBody{b}.chain_node() = GuestPtr<ChainNode>(chosen != 0 && Guest_InRange(chosen, 4) && ChainNode{chosen}.action() == action ? chosen : 0);
    CharaBody{b}.chain_chosen() = nullptr;
  }

  if (const GuestAddr player = Player(b)) {
    float m[16];
    StatusMatrix(b, m);
    // The player may change the matrix when it starts, so the matrix is written back to the status
    // afterwards.
    MotionPlayer_Start(player, start, blend, bones, m, motion_cell);
    SetStatusMatrix(b, m);
    MotionPlayer_AddFlags(player, 5);
  }
  // Each start advances the clock and stamps the frame counter, which restarts step 14's timing in
  // Update.
  CharaBody{b}.clock() = CharaBody{b}.clock() + 1;
  CharaBody{b}.stamp() = U32(kGuestFrameCounter);
  return 1;
}

// Uses the transition table of the target action. The first entry whose from_action is the current
// action and whose frame range holds the shown frame wins.
std::int32_t CharaAction_Try(GuestAddr b, std::int32_t action) {
  const GuestAddr info = InfoFor(b, action);
  const GuestAddr table = Record(info, &MotionInfo::transitions);
  if (table == 0) return 0;
  const std::int32_t count = MotionTransitions{table}.count();
  if (count <= 0 || !Guest_InRange(MotionTransitions{table}.entry(0).addr(),
                                   static_cast<std::uint32_t>(std::min(count, 0x100000)) * MotionTransition::kSize))
    return 0;
  const std::int32_t f = Shown(b);
  const std::int32_t current = CharaBody{b}.action();
  const bool needs_foe_up = (Flags(info) & 0x1000) != 0;
  const GuestAddr status = Status(b);
  const GuestAddr foe = status != 0 ? CharaStatus{status}.engaged().get().addr() : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const MotionTransition e = MotionTransitions{table}.entry(static_cast<std::uint32_t>(i));
    // Kept in 64 bits so first plus length cannot overflow. First 10 with length 5 accepts shown
    // frames 10 to 15 inclusive.
    const std::int64_t first = e.first_frame();
    if (e.from_action() != current || f < first || f > first + e.length()) continue;
    // Flag 0x1000 on the target skips an entry while the engaged foe has no_damage set or a dead
    // posture.
    if (needs_foe_up && foe != 0) {
      const GuestPtr<GuestField<std::uint32_t>> foe_posture = CharaStatus{foe}.body_posture();
      if (CharaStatus{foe}.no_damage() != 0 || (foe_posture && (*foe_posture & kDead) != 0)) continue;
    }
    return CharaAction_Set(b, action, static_cast<float>(e.start_frame()), static_cast<float>(e.blend()));
  }
  return 0;
}

std::int32_t CharaAction_ForceIfCancellable(GuestAddr b, std::int32_t action) {
  const GuestAddr info = InfoFor(b, action);
  const GuestAddr running = RunningInfo(b);
  if (info == 0 || running == 0) return 0;
  const std::uint32_t nf = Flags(info);
  bool allowed;
  // Rules in order: a running info with 0x4000 allows any action. A cancel record decides alone,
  // by flag overlap and frame. An airborne act allows flag 0x2. Otherwise the act must be
  // cancellable, the guard 0, and the new flags exactly 0x4 or holding 0x2 or 0x40000.
  if (Flags(running) & 0x4000) {
    allowed = true;
  } else if (const GuestAddr cancel = Record(running, &MotionInfo::cancel)) {
    allowed = (CancelRecord{cancel}.mask() & nf) != 0 && Shown(b) >= CancelRecord{cancel}.first_frame();
  } else if ((Act(b) & kActAirborne) && (nf & 0x2)) {
    allowed = true;
  } else {
    allowed = (Act(b) & kActCancellable) && CharaBody{b}.cancel_guard() == 0 && (nf == 0x4 || (nf & 0x2) || (nf & 0x40000));
  }
  return allowed ? Start(b, action, info) : 0;
}

std::int32_t CharaAction_Force(GuestAddr b, std::int32_t action) {
  // No checks beyond a motion being found: it starts at the info's start frame.
  const GuestAddr info = InfoFor(b, action);
  return info != 0 ? Start(b, action, info) : 0;
}

std::int32_t CharaAction_ForceAtLoopStart(GuestAddr b, std::int32_t action) {
  GuestAddr motion_cell = 0;
  const GuestAddr info = InfoFor(b, action, nullptr, nullptr, &motion_cell);
  const GuestAddr data = Word(motion_cell);
  if (info == 0 || data == 0) return 0;
  // Starts at the loop start frame from the motion data (an i16) instead of the info's start
  // frame.
  return CharaAction_Set(b, action, Guest_ReadI16(data + motion::kLoopStart), static_cast<float>(InfoFrame(info, &MotionFrames::blend)));
}

std::int32_t CharaAction_TryUnlocked(GuestAddr b, std::int32_t action) {
  return Locked(b) ? 0 : CharaAction_Try(b, action);
}

// The transition table is tried first. The cancel rules are used only when that fails and the
// action is not already running, so the running action is never restarted here.
std::int32_t CharaAction_Request(GuestAddr b, std::int32_t action) {
  if (Locked(b)) return 0;
  if (const std::int32_t r = CharaAction_Try(b, action)) return r;
  if (!Locked(b) && action != CharaBody{b}.action()) return CharaAction_ForceIfCancellable(b, action);
  return 0;
}

std::int32_t CharaAction_PlayLoop(GuestAddr b, std::int32_t action, std::int32_t no_root_motion, std::int32_t repeats,
                                  std::int32_t start, std::int32_t end, std::int32_t blend) {
  const GuestAddr info = InfoFor(b, action);
  if (info == 0) {
    // Without a motion the loop request is cleared, so no old loop goes on in the background.
    ClearLoopRequest(b);
    return 0;
  }
  if (start == -1) start = InfoFrame(info, &MotionFrames::start);
  if (end == -1) end = InfoFrame(info, &MotionFrames::end);
  if (blend == -1) blend = InfoFrame(info, &MotionFrames::blend);
  CharaBody{b}.loop_action() = action;
  CharaBody{b}.loop_repeats() = repeats;
  CharaBody{b}.loop_blend() = blend;
  CharaBody{b}.loop_restart() = start;
  CharaBody{b}.loop_end() = end;
  CharaBody{b}.loop_no_root() = static_cast<std::uint8_t>(no_root_motion);
  const std::int32_t r = CharaAction_Set(b, action, static_cast<float>(start), static_cast<float>(blend));
  // SetFlags 5 replaces the flags that the start just added to.
  if (r != 0 && Player(b) != 0) MotionPlayer_SetFlags(Player(b), 5);
  return r;
}

std::int32_t CharaAction_PlayLoopRecord(GuestAddr b, GuestAddr rec) {
  const MotionRequest r{rec};
  // The hold flag is read as the whole word it has always been read as.
  return CharaAction_PlayLoop(b, r.action(), I32(r.hold().addr()) != 0 ? 1 : 0, r.count(), r.first(), r.last(),
                              r.blend());
}

// ---- The technique chain -------------------------------------------------------------

bool CharaAction_IsChainEligible(GuestAddr b, GuestAddr node) {
  const std::uint32_t req = Requests(b);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint8_t code = ChainNode{node}.codes()[k];
    if (code == 255) break;
    bool ok;
    // 252, 253 and 254 test request bits 0x40 (set by Land), 0x30 (either bit) and 0x10.
    if (code == 252) {
      ok = (req & 0x40) != 0;
    } else if (code == 253) {
      ok = (req & 0x30) != 0;
    } else if (code == 254) {
      ok = (req & 0x10) != 0;
    } else {
      // A sword record has 64 technique flags: higher codes name none.
      const GuestPtr<GuestField<std::int32_t>> count = CharaBody{b}.tech_count();
      const GuestPtr<GuestField<std::uint8_t>> flags = CharaBody{b}.tech_flags();
      ok = code < 64 && count && flags && code < *count && Guest_ReadU8(flags.addr() + code) == 1;
    }
    if (!ok) return false;
  }
  return true;
}

namespace {

// Children of a chain node, and their number (0 when it has none).
GuestAddr Children(GuestAddr node, std::int32_t& count) {
  count = 0;
  if (node == 0 || !Guest_InRange(node, 0x14)) return 0;
  const std::int32_t n = ChainNode{node}.child_count();
  const GuestAddr children = ChainNode{node}.children().get().addr();
  if (n <= 0 || children == 0 || !Guest_InRange(children, static_cast<std::uint32_t>(std::min(n, 0x100000)) * 4))
    return 0;
  count = n;
  return children;
}

GuestAddr Child(GuestAddr children, std::int32_t i) {
  const GuestAddr c = U32(children + 4 * i);
  return c != 0 && Guest_InRange(c, 0x14) ? c : 0;
}

// Some child of the current node needs a landing during the chain (code 252).
bool ChainWaitsForLanding(GuestAddr b) {
  std::int32_t n = 0;
  const GuestAddr children = Children(CharaBody{b}.chain_node().get().addr(), n);
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr c = Child(children, i);
    for (std::uint32_t k = 0; c != 0 && k < 4; ++k) {
      const std::uint8_t code = ChainNode{c}.codes()[k];
      if (code == 255) break;
      if (code == 252) return true;
    }
  }
  return false;
}

// Forces the current node's first automatic child; its action or -1.
std::int32_t ForceAutoChild(GuestAddr b) {
  // Key 0 makes the low byte 0 too, so only children keyed 0 can be chosen.
  const std::int32_t a = CharaAction_FindChainEntry(b, CharaBody{b}.chain_node().get().addr(), 0);
  return a != -1 && CharaAction_Force(b, a) != 0 ? a : -1;
}

}  // namespace

// A child keyed 0 matches any key. Otherwise its key must equal the key's low byte read as signed,
// so key 0x1FF matches child key -1. The first eligible child in table order is recorded in
// chain_chosen, and its action is returned.
std::int32_t CharaAction_FindChainEntry(GuestAddr b, GuestAddr node, std::int32_t key) {
  std::int32_t n = 0;
  const GuestAddr children = Children(node, n);
  const std::int32_t low = static_cast<std::int8_t>(key & 0xFF);
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr c = Child(children, i);
    if (c == 0) continue;
    const std::int32_t k = ChainNode{c}.key();
    if ((k == 0 || k == low) && CharaAction_IsChainEligible(b, c)) {
      CharaBody{b}.chain_chosen() = GuestPtr<ChainNode>(c);
      return ChainNode{c}.action();
    }
  }
  return -1;
}

std::int32_t CharaAction_FindChainAction(GuestAddr b, std::int32_t key) {
  return CharaAction_FindChainEntry(b, CharaBody{b}.chain_node().get().addr(), key);
}

std::int32_t CharaAction_RequestChain(GuestAddr b, std::int32_t key) {
  // Each pass tries the current node through its transitions, then the root through the cancel
  // rules. If both fail and the key has a low nibble without bit 0x8, a second pass runs with the
  // nibble cleared: key 0x23 retries as 0x20, key 0x28 does not retry.
  for (int pass = 0; pass < 2; ++pass) {
    std::int32_t a = CharaAction_FindChainEntry(b, CharaBody{b}.chain_node().get().addr(), key);
    if (a != -1 && !Locked(b) && CharaAction_Try(b, a) != 0) return a;
    a = CharaAction_FindChainEntry(b, CharaBody{b}.chain_root().get().addr(), key);
    if (a != -1 && !Locked(b) && a != CharaBody{b}.action() && CharaAction_ForceIfCancellable(b, a) != 0) return a;
    if ((key & 0xF) == 0 || (key & 0x8) != 0 || pass == 1) return -1;
    key &= ~0xF;
  }
  return -1;
}

// ---- Requests --------------------------------------------------------------------

namespace {

std::int32_t Idle(GuestAddr b, bool force) {
  if (!force && Locked(b)) return 0;
  // Standing: the idle action for the posture, marked idle. Lying: a lying choice with a collapse.
  // Down but not lying: a down variant.
  if (!IsDown(b)) {
    const std::int32_t r = StartBy(b, IdleAction(b), force);
    if (r != 0) CharaBody{b}.posture() |= kIdle;
    return r;
  }
  if (IsLying(b)) {
    const std::int32_t r = StartBy(b, LyingChoice(b), force);
    if (r != 0) CharaBody{b}.request() |= 0x4;
    // The collapse happens even when the start failed, so a lying body is marked dead either way.
    FirstCollapse(b);
    return r;
  }
  return DownVariant(b, force) != -1 ? 1 : 0;
}

}  // namespace

std::int32_t CharaAction_SetIdle(GuestAddr b) { return Idle(b, true); }
std::int32_t CharaAction_RequestIdle(GuestAddr b) { return Idle(b, false); }

std::int32_t CharaAction_StartRise(GuestAddr b, std::int32_t lying, std::int32_t force) {
  std::int32_t action = 0;
  if (lying != 0) {
    action = LyingChoice(b);
  } else {
    static constexpr std::int32_t kBySubstate[] = {93, 94, 95, 97, 98};
    const std::uint32_t sub = CharaBody{b}.substate() & 0xF;
    if (sub >= 1 && sub <= 5) action = kBySubstate[sub - 1];
  }
  // Returns -1 when the start fails and 1 when it succeeds.
  if (StartBy(b, action, force != 0) == 0) return -1;
  CharaBody{b}.request() |= 0x4;
  FirstCollapse(b);
  return 1;
}

std::int32_t CharaAction_ReturnIdle(GuestAddr b, std::int32_t force) {
  // A down body always returns 1, whatever the rise or down variant did. A standing body returns
  // the idle action, which may be 0, or -1 on failure.
  if (IsDown(b)) {
    if (IsLying(b))
      CharaAction_StartRise(b, 1, force);
    else
      DownVariant(b, force != 0);
    return 1;
  }
  const std::int32_t action = IdleAction(b);
  if (StartBy(b, action, force != 0) == 0) return -1;
  CharaBody{b}.posture() |= kIdle;
  return action;
}

std::int32_t CharaAction_StartFall(GuestAddr b, std::int32_t keep_velocity) {
  // Without keep_velocity, the air velocity is replaced by the push direction scaled by the root
  // motion's horizontal length. Push (1,0,0) with delta (0.3,0,0.4) gives air (0.5,0,0,1), and no
  // push gives zero.
  if (keep_velocity == 0) {
    float v[4] = {0, 0, 0, 1};
    if (PushSet(b)) {
      const float d = FlatLength(CharaBody{b}.delta().addr());
      v[0] = CharaBody{b}.push()[0] * d;
      v[2] = CharaBody{b}.push()[2] * d;
    }
    WriteVec(CharaBody{b}.air().addr(), v);
  }
  // A grounded body returns 6 without starting anything.
  if (!IsAirborne(b)) return 6;
  if (SwordDrawn(b) && ChainWaitsForLanding(b)) return -1;
  // Read before the Force so the chained request can be set again after the start has reset the
  // request word.
  const bool chained = (Requests(b) & 0x8) != 0;
  if (CharaAction_Force(b, 6) == 0) return -1;
  if (chained) CharaBody{b}.request() |= 0x8;
  return 6;
}

std::int32_t CharaAction_Land(GuestAddr b) {
  // Act bit 0x1000 lands lying. Here the return is inverted: 0 when 63 or 64 started and 1 when it
  // did not.
  if (Act(b) & 0x1000) {
    const bool down = FaceDown(b);
    SetPostureLow(b, down ? kFaceDown : kFaceUp);
    return CharaAction_Force(b, down ? 63 : 64) != 0 ? 0 : 1;
  }
  SetPostureLow(b, kStanding);
  const std::int32_t landing = SwordDrawn(b) ? 142 : 5;
  const bool push = PushSet(b) || CharaBody{b}.push()[1] != 0.0f;
  // A push on landing without a chained fall either continues the chain through an automatic child
  // or finishes the action and returns the landing id without starting it.
  if ((Requests(b) & 0x8) == 0 && push) {
    if (Act(b) & kActChain) {
      CharaBody{b}.request() |= 0x40;
      return ForceAutoChild(b);
    }
    CharaAction_Finish(b);
    return landing;
  }
  if (Act(b) & kActChain) {
    CharaBody{b}.request() |= 0x40;
    if (const std::int32_t a = ForceAutoChild(b); a != -1) return a;
  }
  if (CharaAction_Force(b, landing) == 0) return -1;
  CharaBody{b}.request() |= 0x4;
  return landing;
}

void CharaAction_Finish(GuestAddr b) {
  // Ending the action also ends any loop, and a pending mark becomes the mark.
  CharaBody{b}.loop_repeats() = 0;
  if (CharaBody{b}.mark_pending() != 0) {
    CharaBody{b}.mark() = 1;
    CharaBody{b}.mark_pending() = 0;
  }
  const std::uint32_t act = Act(b);
  const std::uint32_t req = Requests(b);
  const GuestAddr status = Status(b);
  const GuestPtr<GuestField<std::int32_t>> body_action =
      status != 0 ? CharaStatus{status}.body_action().get() : GuestPtr<GuestField<std::int32_t>>();
  // Follow-ups in priority: fall if airborne, sword toggle, action 144 at its loop start, rise or
  // lying return, lying landing, rise from the substate, plain idle.
  if (IsAirborne(b)) {
    if ((act & 0x1000) == 0) CharaAction_StartFall(b, 1);
  } else if (req & 0x1) {
    const bool drawn = SwordDrawn(b);
    // The drawn bit is flipped first, and the old state picks the action: drawn gives 49, sheathed
    // 47.
    CharaBody{b}.posture() = Posture(b) ^ kSwordDrawn;
    if (CharaAction_Force(b, drawn ? 49 : 47) != 0) CharaBody{b}.request() |= 0x4;
  } else if ((act & kActCancellable) && (!body_action || *body_action != 144)) {
    CharaAction_ForceAtLoopStart(b, 144);
  } else if (req & 0x100) {
    if (IsDown(b)) {
      CharaAction_StartRise(b, 1, 1);
    } else {
      SetPostureLow(b, FaceDown(b) ? kFaceDown : kFaceUp);
      CharaAction_ReturnIdle(b, 1);
    }
  } else if (req & 0x200) {
    const bool down = FaceDown(b);
    SetPostureLow(b, down ? kFaceDown : kFaceUp);
    CharaAction_Force(b, down ? 63 : 64);
  } else if ((act & 0x8) || (Posture(b) & kDead)) {
    CharaAction_StartRise(b, 0, 1);
  } else {
    CharaAction_ReturnIdle(b, 1);
  }
}

void CharaAction_Recover(GuestAddr b) { CharaAction_Finish(b); }

std::int32_t CharaAction_React(GuestAddr b, std::int32_t code) {
  if (code == -1) return 0;
  std::int32_t action = -1;
  const std::uint32_t posture = Posture(b);
  // A dead body uses its substate: 1 to 3 give 99 to 101, 4 gives 103, 5 gives 104. Other
  // substates return -1.
  if (posture & kDead) {
    static constexpr std::int32_t kDeadHits[] = {99, 100, 101, 103, 104};
    const std::uint32_t sub = CharaBody{b}.substate() & 0xF;
    if (sub < 1 || sub > 5) return -1;
    action = kDeadHits[sub - 1];
  } else {
    // Only the low 28 bits pick the reaction. Bit 28 picks the table column below.
    const std::uint32_t c = static_cast<std::uint32_t>(code) & 0xFFFFFFF;
    if (c > 23) {
      // The code comes from motion data: only a word of the game's image.
      const std::uint64_t at = kReactTableHigh + 4ull * c;
      if (at + 4 > kGuestImageEnd || !Guest_InRange(static_cast<GuestAddr>(at), 4)) return -1;
      action = I32(static_cast<GuestAddr>(at));
    } else if (posture & (kFaceUp | kFaceDown)) {
      action = (posture & kFaceDown) ? 71 : 72;
    } else if (posture & kAirborne) {
      action = 80;
      // The tumble starts from bone 0's quaternion only on the first hit. A hit during action 80
      // keeps the tumble as it is.
      if (CharaBody{b}.action() != 80) {
        if (const GuestAddr bone = Bones_Bone(CharaBody{b}.bone_set().get().addr(), 0))
          std::memcpy(Guest_Ptr(CharaBody{b}.tumble().addr()), Guest_Ptr(BoneRecord{bone}.quat().addr()), 16);
      }
    } else if (posture & kDown) {
      return DownVariant(b, true);
    } else {
      // Four words per code: +2 when the sword is drawn and +1 for bit 28. Code 3 with the sword
      // drawn and bit 28 set reads word 15, at kReactTable+60.
      const std::uint32_t k = 4 * c + (SwordDrawn(b) ? 2 : 0) + ((static_cast<std::uint32_t>(code) >> 28) & 1);
      action = I32(kReactTable + 4 * k);
    }
  }
  if (CharaAction_Force(b, action) == 0) return -1;
  // These bits and the 5-frame timer are set only after the start succeeds.
  CharaBody{b}.request() |= 0x600004;
  CharaBody{b}.timer() = 5;
  return action;
}

namespace {

// Extra act and request bits are set only after a successful start. The result is the action or
// -1.
std::int32_t ForceWith(GuestAddr b, std::int32_t action, std::uint32_t act_bits, std::uint32_t request_bits) {
  if (CharaAction_Force(b, action) == 0) return -1;
  CharaBody{b}.act() |= act_bits;
  CharaBody{b}.request() |= request_bits;
  return action;
}

std::int32_t RequestWith(GuestAddr b, std::int32_t action, std::uint32_t act_bits, std::uint32_t request_bits) {
  if (CharaAction_Request(b, action) == 0) return -1;
  CharaBody{b}.act() |= act_bits;
  CharaBody{b}.request() |= request_bits;
  return action;
}

}  // namespace

std::int32_t CharaAction_Start81(GuestAddr b) { return ForceWith(b, 81, 0x40, 0); }
std::int32_t CharaAction_Start147(GuestAddr b) { return ForceWith(b, 147, 0x20, 0); }
std::int32_t CharaAction_Start83(GuestAddr b) { return ForceWith(b, 83, 0x80, 0x4); }
std::int32_t CharaAction_Start84(GuestAddr b) { return ForceWith(b, 84, 0, 0x4); }
std::int32_t CharaAction_Start145(GuestAddr b, std::int32_t i) { return ForceWith(b, i == 0 ? 145 : 146, 0, 0); }

std::int32_t CharaAction_Start79(GuestAddr b) {
  if (IsDown(b)) return -1;
  if (ForceWith(b, 79, 0, 0x4) == -1) return -1;
  // The body is made standing after the start, so the motion plays from a standing posture.
  SetPostureLow(b, kStanding);
  CharaBody{b}.timer() = 10;
  return 79;
}

std::int32_t CharaAction_Start158(GuestAddr b) {
  if (ForceWith(b, 158, 0, 0) == -1) return -1;
  SetPostureLow(b, kStanding);
  return 158;
}

std::int32_t CharaAction_StartGetUp(GuestAddr b) {
  // Only a low nibble exactly equal to kFaceDown gives 75. Any other posture, face up included,
  // gives 76.
  const std::int32_t action = (Posture(b) & 0xF) == kFaceDown ? 75 : 76;
  if (ForceWith(b, action, 0, 0) == -1) return -1;
  SetPostureLow(b, kStanding);
  CharaBody{b}.timer() = 20;
  return action;
}

std::int32_t CharaAction_Start144(GuestAddr b, std::int32_t force) {
  // Already running returns 1 without a restart.
  if (CharaBody{b}.action() == 144) return 1;
  return force != 0 ? CharaAction_ForceAtLoopStart(b, 144) : CharaAction_Request(b, 144);
}

std::int32_t CharaAction_End144(GuestAddr b) {
  if (CharaBody{b}.action() != 144) return 0;
  if (IsDown(b)) {
    if (IsLying(b))
      CharaAction_StartRise(b, 1, 1);
    else
      DownVariant(b, true);
    return 0;
  }
  const std::int32_t idle = IdleAction(b);
  if (CharaAction_Force(b, idle) != 0) CharaBody{b}.posture() |= kIdle;
  // The result says only whether the idle action was 0 (plain standing), not whether it started.
  return idle == 0 ? 1 : 0;
}

std::int32_t CharaAction_Start896(GuestAddr b, std::int32_t mark) {
  const GuestAddr p = Player(b);
  // The player's frame must be at least 5; a NaN frame fails the comparison and refuses too.
  if (p == 0 || !(F32(p + motion::kFrame) >= 5.0f) || CharaAction_Force(b, 896) == 0) return -1;
  if (mark == 1) CharaBody{b}.mark() = 1;
  return 896;
}

std::int32_t CharaAction_RequestTake(GuestAddr b) {
  return RequestWith(b, SwordDrawn(b) ? 143 : 12, 0, 0x4) != -1 ? 1 : 0;
}
std::int32_t CharaAction_RequestTakeSword(GuestAddr b) { return RequestWith(b, 13, 0, 0x4) != -1 ? 1 : 0; }
std::int32_t CharaAction_Request48(GuestAddr b) { return RequestWith(b, 48, 0, 0x5); }
std::int32_t CharaAction_Request46(GuestAddr b) { return RequestWith(b, 46, 0, 0x600005); }
std::int32_t CharaAction_Request159(GuestAddr b) { return RequestWith(b, 159, 0x10, 0); }
std::int32_t CharaAction_RequestTurn(GuestAddr b, std::int32_t i) {
  return RequestWith(b, i == 0 ? 938 : 939, 0, 0x20000) != -1 ? 1 : 0;
}

std::int32_t CharaAction_RequestFromTableA(GuestAddr b, std::int32_t i) {
  static constexpr std::int32_t kTable[] = {16, 14};
  if (i < 0 || i >= 2) return -1;
  return RequestWith(b, kTable[i], 0, 0);
}

std::int32_t CharaAction_RequestFromTableB(GuestAddr b, std::int32_t i) {
  static constexpr std::int32_t kTable[] = {39, 40, 41, 41};
  if (i < 0 || i >= 4) return -1;
  return RequestWith(b, kTable[i], 0, 0);
}

std::int32_t CharaAction_RequestGuardHit(GuestAddr b, std::int32_t i) {
  static constexpr std::int32_t kTable[] = {137, 138, 140, 139};
  // Always returns -1, whether or not the request started.
  if (i >= 0 && i < 4) RequestWith(b, kTable[i], 0, 0x4);
  return -1;
}

namespace {

// Dodge n (1 to 4) as `action`, unless it is already running.
std::int32_t Dodge(GuestAddr b, std::int32_t action, std::uint32_t n) {
  if (CharaBody{b}.action() != action && CharaAction_Request(b, action) == 0) return -1;
  // n 1 to 4 sets 0x100000 to 0x400000. Since the bits are ORed, n=3 sets both bits of n=1 and
  // n=2. A dodge already running gets the bits without a new request.
  CharaBody{b}.act() |= 0x100000 * n;
  return action;
}

}  // namespace

std::int32_t CharaAction_RequestDodge(GuestAddr b, std::int32_t i) {
  static constexpr std::int32_t kTable[] = {133, 134, 136, 135};
  if (i < 0 || i >= 4) return -1;
  // Index 0 to 3 gives 133, 134, 136 and 135 with n = index + 1. Returns 0 on success and -1
  // otherwise, unlike the directional form, which returns the action.
  return Dodge(b, kTable[i], static_cast<std::uint32_t>(i + 1)) != -1 ? 0 : -1;
}

std::int32_t CharaAction_RequestDodgeToward(GuestAddr b, const float* direction) {
  float d[4] = {direction[0], direction[1], direction[2], direction[3]};
  // A zero direction stays zero rather than turning into NaN.
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len > 0.0f)
    for (int k = 0; k < 3; ++k) d[k] /= len;
  WriteVec(CharaBody{b}.push().addr(), d);
  float m[16];
  StatusMatrix(b, m);
  const float* facing = m + 8;
  // Compared with the status matrix's third row as the facing. Above 0.75 dodges forward with 133,
  // below -0.75 back with 134, and otherwise the sign of the horizontal cross product picks 135 (n
  // 4) or 136 (n 3).
  const float dot = d[0] * facing[0] + d[1] * facing[1] + d[2] * facing[2];
  if (dot > 0.75f) return Dodge(b, 133, 1);
  if (dot < -0.75f) return Dodge(b, 134, 2);
  if (facing[2] * d[0] - facing[0] * d[2] <= 0.0f) return Dodge(b, 135, 4);
  return Dodge(b, 136, 3);
}

std::int32_t CharaAction_RequestMove(GuestAddr b, std::int32_t run) {
  // Only a standing body moves. The action is 132 with the sword drawn, 9 when holding, else 3
  // running or 1 walking.
  if ((Posture(b) & kStanding) == 0) return -1;
  const std::int32_t action = SwordDrawn(b) ? 132 : (Posture(b) & kHolding) ? 9 : run != 0 ? 3 : 1;
  return RequestWith(b, action, 0, 0);
}

std::int32_t CharaAction_RequestMoveDir(GuestAddr b, std::int32_t run, const float* direction) {
  WriteVec(CharaBody{b}.push().addr(), direction);
  CharaAction_RequestMove(b, run);
  // Returns run whether or not the move started.
  return run;
}

std::int32_t CharaAction_RequestWalk(GuestAddr b) {
  if (RequestWith(b, SwordDrawn(b) ? 141 : 4, 0, 0) == -1) return -1;
  const float d = FlatLength(CharaBody{b}.delta().addr());
  // The root motion is turned along the push and keeps its horizontal length. The air velocity
  // becomes 0.75 of it when the facing is within about 6 degrees of it (the cosine threshold),
  // else 0.5.
  const float x = CharaBody{b}.push()[0] * d, z = CharaBody{b}.push()[2] * d;
  CharaBody{b}.delta()[0] = x;
  CharaBody{b}.delta()[1] = 0.0f;
  CharaBody{b}.delta()[2] = z;
  const float m = std::hypot(x, z);
  float factor = 0.5f;
  if (m > 0.0f) {
    float mat[16];
    StatusMatrix(b, mat);
    if ((x * mat[8] + z * mat[10]) / m >= 0.9945219f) factor = 0.75f;
  }
  CharaBody{b}.air()[0] = x * factor;
  CharaBody{b}.air()[2] = z * factor;
  return 1;
}

void CharaAction_MarkInteraction(GuestAddr b) {
  const std::int32_t action = CharaBody{b}.action();
  const std::int32_t f = Shown(b);
  const bool holding = (Posture(b) & kHolding) != 0;
  std::uint32_t bits = 0;
  // Each rule fires on exact shown frames, except action 16, which covers 14 to 18. At most one
  // rule adds its bits per call.
  if (action == 12 && f == 6) bits = 0x1200000;
  else if (action == 12 && f == 16 && holding) bits = 0x700000;
  else if (action == 13 && f == 10) bits = holding ? 0x400000 : 0x1200000;
  else if (action == 14 && f == 18) bits = 0x500000;
  else if (action == 16 && f >= 14 && f <= 18) bits = 0x800000;
  else if (action == 143 && f == 6) bits = 0x1200000;
  CharaBody{b}.request() |= bits;
}

std::int32_t CharaAction_MarkGrab(GuestAddr b) {
  const GuestAddr info = RunningInfo(b);
  // Only a running info with flag 0x4000 marks a grab.
  if (info == 0 || (Flags(info) & 0x4000) == 0) return 0;
  CharaBody{b}.request() |= 0x1100000;
  return 1;
}

// ---- Queries ---------------------------------------------------------------------

std::int32_t CharaAction_ShownFrame(GuestAddr b) { return Shown(b); }
bool CharaAction_IsLyingIdle(GuestAddr b) { return CharaBody{b}.action() == 67 || CharaBody{b}.action() == 68; }
bool CharaAction_IsRisingEarly(GuestAddr b) {
  const std::int32_t a = CharaBody{b}.action();
  // True only during the first three shown frames (0 to 2) of 63 or 64.
  return (a == 63 || a == 64) && Shown(b) < 3;
}
bool CharaAction_WasRequested(GuestAddr b) { return (Requests(b) & 0x4) != 0; }
bool CharaAction_IsLoopIdle(GuestAddr b) { return CharaBody{b}.loop_repeats() == 0; }
bool CharaAttack_Has(GuestAddr b) { return Attack(RunningInfo(b)) != 0; }
std::int32_t CharaAttack_GetPart(GuestAddr b) {
  const GuestAddr a = Attack(RunningInfo(b));
  return a != 0 ? AttackRecord{a}.part().get() : -1;
}
std::int32_t CharaAttack_GetValue(GuestAddr b) {
  const GuestAddr a = Attack(RunningInfo(b));
  return a != 0 ? AttackRecord{a}.value().get() : -1;
}

namespace {

using Window = GuestArray<std::int32_t, 2> (AttackRecord::*)() const;

// Both ends of the window are included.
bool InWindow(std::int32_t f, GuestAddr a, Window window) {
  const GuestArray<std::int32_t, 2> w = (AttackRecord{a}.*window)();
  return f >= w[0] && f <= w[1];
}
bool InWindow(GuestAddr b, Window window) {
  const GuestAddr a = Attack(RunningInfo(b));
  return a != 0 && InWindow(Shown(b), a, window);
}

// The cursor word is a fixed guest word shared by all bodies and holds the next index to scan.
// With cues at frames 2 and 5, frame 2 returns cue 0 and leaves the cursor at 1. Frame 3 stops at
// cue 1 and resets to 0. Frame 5 rescans from 0 and returns cue 1.
std::int32_t FindCue(GuestAddr info, GuestPtrField<CueList> (MotionInfo::*field)() const, GuestAddr cursor_word,
                     std::int32_t frame) {
  const GuestAddr list = Record(info, field);
  const CueList cues{list};
  const std::int32_t count = list != 0 ? cues.count().get() : 0;
  if (count > 0 && Guest_InRange(cues.value(0).addr(), static_cast<std::uint32_t>(std::min(count, 0x100000)) * CueList::kPairSize)) {
    // A negative cursor counts as 0. The scan stops at the first cue beyond the frame, so the list
    // must be sorted by frame.
    for (std::int32_t i = std::max(0, I32(cursor_word)); i < count; ++i) {
      const std::int32_t at = cues.frame(static_cast<std::uint32_t>(i));
      if (at > frame) break;
      SetI32(cursor_word, i + 1);
      if (at == frame) return cues.value(static_cast<std::uint32_t>(i));
    }
  }
  SetI32(cursor_word, 0);
  return -1;
}

}  // namespace

bool CharaAttack_InHitWindow(GuestAddr b) { return InWindow(b, &AttackRecord::hit_window); }
// With no running info this window counts as open.
bool CharaAttack_InWindowB(GuestAddr b) { return RunningInfo(b) == 0 || InWindow(b, &AttackRecord::window_b); }
bool CharaAttack_AtHitStart(GuestAddr b) {
  const GuestAddr a = Attack(RunningInfo(b));
  return a != 0 && Shown(b) == AttackRecord{a}.hit_window()[0];
}
std::int32_t Motion_FindCueA(GuestAddr info, std::int32_t frame) {
  return FindCue(info, &MotionInfo::cue_a, kCueCursorA, frame);
}
std::int32_t Motion_FindCueB(GuestAddr info, std::int32_t frame) {
  return FindCue(info, &MotionInfo::cue_b, kCueCursorB, frame);
}
std::int32_t CharaAction_GetCueA(GuestAddr b) { return Motion_FindCueA(RunningInfo(b), Shown(b)); }
std::int32_t CharaAction_GetCueB(GuestAddr b) { return Motion_FindCueB(RunningInfo(b), Shown(b)); }

// ---- The frame -------------------------------------------------------------------

void CharaAction_Update(GuestAddr b, GuestAddr bone_set) {
  // 1. Timers and hit-stop.
  if (CharaBody{b}.timer() > 0) CharaBody{b}.timer() = CharaBody{b}.timer() - 1;
  // A body locked on entry skips the whole frame unless its hit-stop expires in this call. The
  // player is not stepped either, so the motion holds still.
  const bool locked_at_entry = Locked(b);
  bool expired = false;
  const std::int32_t stop = CharaBody{b}.hit_stop();
  if (stop > 0) {
    CharaBody{b}.hit_stop() = stop - 1;
  } else if (stop == 0) {
    CharaBody{b}.hit_stop() = -1;
    CharaBody{b}.act() &= ~kActLocked;
    expired = true;
  }
  if (CharaBody{b}.cancel_guard() > 0) CharaBody{b}.cancel_guard() = CharaBody{b}.cancel_guard() - 1;
  if (locked_at_entry && !expired) return;

  // 2. The chain follows on by itself.
  if ((Act(b) & kActChain) && CharaBody{b}.chain_node().get().addr() != 0) {
    std::int32_t n = 0;
    const GuestAddr children = Children(CharaBody{b}.chain_node().get().addr(), n);
    for (std::int32_t i = 0; i < n; ++i) {
      const GuestAddr c = Child(children, i);
      if (c == 0 || ChainNode{c}.key() != 0 || !CharaAction_IsChainEligible(b, c)) continue;
      CharaBody{b}.chain_chosen() = GuestPtr<ChainNode>(c);
      const std::int32_t a = ChainNode{c}.action();
      if (!Locked(b) && CharaAction_Try(b, a) != 0) break;
      if (!Locked(b) && a != CharaBody{b}.action() && CharaAction_ForceIfCancellable(b, a) != 0) break;
    }
  }

  // 3. The motion's step.
  const GuestAddr player = Player(b);
  float result = 0.0f;
  if (player != 0) {
    // Player vtable slot 1 steps the motion, writes the root-motion delta into the body, and
    // returns -1 once the motion has ended.
    result = GuestVirtualCall<float(GuestAddr, GuestAddr, GuestAddr, std::int32_t)>(
        Guest_Ptr(player), motion::kVtable, Guest_VtableSlotOffset(1), player, bone_set, CharaBody{b}.delta().addr(), 1);
  }
  const bool ended = static_cast<std::int32_t>(result) == -1;

  // 4. A continuous motion whose keys rest keeps moving as it last did.
  RootMemory& mem = Memory()[b];
  float delta[4];
  ReadVec(CharaBody{b}.delta().addr(), delta);
  const std::uint32_t moving = kActWalk | kActRun;
  // A walk or run whose keys give no root motion this frame keeps the previous frame's horizontal
  // motion, provided the last frame was also a walk or run.
  if (delta[0] == 0.0f && delta[1] == 0.0f && delta[2] == 0.0f && (Act(b) & moving) && (mem.act & moving) &&
      (mem.delta[0] != 0.0f || mem.delta[2] != 0.0f)) {
    std::memcpy(delta, mem.delta, sizeof delta);
    WriteVec(CharaBody{b}.delta().addr(), delta);
  }
  // The delta in use is remembered, so a run of rest frames keeps repeating the last real motion.
  std::memcpy(mem.delta, delta, sizeof delta);
  mem.act = Act(b);

  // 5, 6. Loop requests and motion ends.
  const GuestAddr motion = RunningMotion(b);
  const std::int32_t loop_start = motion != 0 ? Guest_ReadI16(motion + motion::kLoopStart) : -1;
  if (CharaBody{b}.loop_repeats() != 0) {
    if (CharaBody{b}.loop_no_root() != 0) {
      const float zero[4] = {};
      WriteVec(CharaBody{b}.delta().addr(), zero);
    }
    // Repeats -1 loops without end. Repeats 2 drop to 1 and seek at the first end, then reach 0
    // and finish at the second.
    if (player != 0 && static_cast<std::int32_t>(F32(player + motion::kFrame)) >= CharaBody{b}.loop_end()) {
      bool loop = true;
      if (CharaBody{b}.loop_repeats() != -1) {
        CharaBody{b}.loop_repeats() = CharaBody{b}.loop_repeats() - 1;
        if (CharaBody{b}.loop_repeats() == 0) {
          loop = false;
          CharaAction_Finish(b);
        }
      }
      if (loop) {
        // The motion's own loop start is preferred, and the stored restart frame is used when it
        // has none.
        const float to = static_cast<float>(loop_start != -1 ? loop_start : CharaBody{b}.loop_restart());
        MotionPlayer_Seek(to, player, 1);
        MotionPlayer_SetBlend(0.0f, player);
      }
    }
  } else if (ended && Shown(b) != loop_start) {
    CharaAction_Finish(b);
    const float rest[4] = {0, 0, 0, 1};
    WriteVec(CharaBody{b}.delta().addr(), rest);
  }

  // 7. Gravity.
  const GuestAddr info = RunningInfo(b);
  const GuestAddr attack = Attack(info);
  if (info != 0) {
    if (IsAirborne(b)) {
      float v = CharaBody{b}.vertical();
      // An attack still falling before its hit window holds its vertical speed. Request 0x1000
      // also zeroes the vertical for this frame in step 13.
      if (attack != 0 && v < 0.0f && Shown(b) < AttackRecord{attack}.hit_window()[0]) {
        CharaBody{b}.request() |= 0x1000;
      } else {
        // Speed v loses the part of |v| plus a step. Under 0x40000 that is 0.15625 and 0.004, else
        // 0.2 and 0.01: 0.36 becomes 0.36-0.072-0.01 = 0.278.
        if (Requests(b) & 0x40000)
          v += -std::fabs(0.15625f * v) - 0.004f;
        else
          v += -std::fabs(0.2f * v) - 0.01f;
        CharaBody{b}.vertical() = v;
      }
    } else {
      // A grounded body drops all air velocity, but only while an info is running.
      CharaBody{b}.air()[0] = 0.0f;
      CharaBody{b}.vertical() = 0.0f;
      CharaBody{b}.air()[2] = 0.0f;
    }
  }

  const GuestAddr status = Status(b);
  const bool tracking = (CharaBody{b}.target_flags() & kTracking) != 0;
  const GuestAddr foe = status != 0 ? CharaStatus{status}.foe().get().addr() : 0;
  float m[16];
  StatusMatrix(b, m);

  // 8. Turning toward the foe.
  if (tracking && info != 0 && foe != 0) {
    const std::int32_t f = Shown(b);
    // With an attack the turn window decides. Without one, any of act bits 0x2000 to 0x80000
    // listed here turns the body.
    const bool turn = attack != 0 ? InWindow(f, attack, &AttackRecord::turn_window)
                                  : (Act(b) & (0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000)) != 0;
    if (turn) {
      float target[4];
      ReadVec(CharaStatus{foe}.position().addr(), target);
      Chara_TurnToward(m, target, 10.0f);
    }
  }

  // 9. Pursuit inside the window.
  if (tracking && attack != 0 && foe != 0) {
    const std::int32_t f = Shown(b);
    if (InWindow(f, attack, &AttackRecord::pursuit_window)) {
      float u[3];
      for (int k = 0; k < 3; ++k) u[k] = CharaStatus{foe}.position()[k] - m[12 + k];
      const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      const float fl = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
      // Only when the foe is in front (positive cosine with the facing row) does the body move
      // 0.0625 straight toward it. A foe at the same spot or a zero facing moves nothing.
      if (ul > 0.0f && fl > 0.0f && (m[8] * u[0] + m[9] * u[1] + m[10] * u[2]) / (ul * fl) > 0.0f)
        for (int k = 0; k < 3; ++k) m[12 + k] += 0.0625f * u[k] / ul;
    }
  }

  // 10. Steering toward the push direction.
  bool redirected = false;
  const std::uint32_t act = Act(b);
  float push[4];
  ReadVec(CharaBody{b}.push().addr(), push);
  if ((act & moving) && (push[0] != 0.0f || push[2] != 0.0f)) {
    bool redirect = tracking;
    if (!tracking) {
      // Within about 12 degrees of the push the facing snaps onto it. The x axis becomes (push z,
      // 0, -push x) and the position is not redirected.
      if (m[8] * push[0] + m[9] * push[1] + m[10] * push[2] >= 0.9781476f) {
        m[8] = push[0];
        m[10] = push[2];
        m[0] = push[2];
        m[2] = -push[0];
      } else {
        // Outside that cone the body turns pi/15 per frame running or pi/10 walking, toward the
        // push side. The position is saved around the rotation so only the axes turn.
        float angle = (act & kActRun) ? static_cast<float>(M_PI / 15) : static_cast<float>(M_PI / 10);
        if (m[8] * push[2] - m[10] * push[0] >= 0.0f) angle = -angle;
        float position[4];
        std::memcpy(position, m + 12, sizeof position);
        Mat4_RotateY(m, m, angle);
        std::memcpy(m + 12, position, sizeof position);
        redirect = true;
      }
    }
    if (redirect) {
      // The root motion's horizontal length is moved straight along the push in world space, and
      // step 13 then leaves out the body-space delta.
      const float d = FlatLength(CharaBody{b}.delta().addr());
      CharaBody{b}.delta()[0] = push[0] * d;
      CharaBody{b}.delta()[1] = 0.0f;
      CharaBody{b}.delta()[2] = push[2] * d;
      m[12] += push[0] * d;
      m[14] += push[2] * d;
      m[15] = 1.0f;
      redirected = true;
    }
  }

  // 11. Drift in the air.
  if (act & kActAirborne) {
    // In the air a push steers by 0.004 per frame along its normalised direction. A zero push
    // steers nothing.
    const float len = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
    if (len > 0.0f) {
      CharaBody{b}.air()[0] = CharaBody{b}.air()[0] + push[0] / len * 0.004f;
      CharaBody{b}.air()[2] = CharaBody{b}.air()[2] + push[2] / len * 0.004f;
    }
  }

  // 12. Tumbling.
  if (CharaBody{b}.action() == 80) {
    float q[4];
    ReadVec(CharaBody{b}.tumble().addr(), q);
    const float x_axis[3] = {1.0f, 0.0f, 0.0f};
    // The tumble quaternion turns about x by the roll speed and becomes bone 0's local rotation.
    // The yaw turns the whole status matrix about y.
    Quat_RotateAxis(CharaBody{b}.roll_speed(), q, x_axis);
    WriteVec(CharaBody{b}.tumble().addr(), q);
    if (const GuestAddr bone = Bones_Bone(CharaBody{b}.bone_set().get().addr(), 0)) {
      float local[16];
      std::memcpy(local, Guest_Ptr(BoneRecord{bone}.local().addr()), sizeof local);
      Quat_ToMatrix(q, local);
      std::memcpy(Guest_Ptr(BoneRecord{bone}.local().addr()), local, sizeof local);
    }
    float position[4];
    std::memcpy(position, m + 12, sizeof position);
    Mat4_RotateY(m, m, CharaBody{b}.yaw_speed());
    std::memcpy(m + 12, position, sizeof position);
    // Both speeds decay by 0.96825 per frame: a roll of 0.1 is about 0.072 after 10 frames.
    CharaBody{b}.roll_speed() = CharaBody{b}.roll_speed() * 0.96825f;
    CharaBody{b}.yaw_speed() = CharaBody{b}.yaw_speed() * 0.96825f;
  }
  SetStatusMatrix(b, m);

  // 13. The position wanted this frame.
  float vertical = CharaBody{b}.vertical();
  if (Requests(b) & 0x1000) {
    CharaBody{b}.request() &= ~0x1000;
    vertical = 0.0f;
  }
  // Air velocity and vertical speed are added in world space, while the root motion is in body
  // space and goes through the matrix's axis rows.
  float wanted[4] = {m[12] + CharaBody{b}.air()[0], m[13] + vertical, m[14] + CharaBody{b}.air()[2], 1.0f};
  if (!redirected) {
    ReadVec(CharaBody{b}.delta().addr(), delta);
    for (int k = 0; k < 3; ++k) wanted[k] += delta[0] * m[k] + delta[1] * m[4 + k] + delta[2] * m[8 + k];
  }
  WriteVec(CharaBody{b}.wanted().addr(), wanted);

  // 14. The action clock.
  const std::int32_t rate = I32(kGuestFrameRate);
  std::int32_t period = -1;
  // Walking checks against a rate/5 period and running against rate/3. At a rate of 30 that is 6
  // and 10, and the clock advances once more frames than that have passed since the stamp.
  if (act & kActWalk)
    period = rate / 5;
  else if (act & kActRun)
    period = rate / 3;
  if (period >= 0) {
    const std::uint32_t now = U32(kGuestFrameCounter);
    // The difference is taken unsigned and then read as signed, so it stays correct when the frame
    // counter wraps.
    if (static_cast<std::int32_t>(now - CharaBody{b}.stamp()) > period) {
      CharaBody{b}.clock() = CharaBody{b}.clock() + 1;
      CharaBody{b}.stamp() = now;
    }
  }
}
