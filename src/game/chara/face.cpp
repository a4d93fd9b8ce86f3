/*
 * Animates a character's face from three layers kept in guest memory, each holding a table of
 * target poses for seven face bones. Face_Ctor zeroes the block and gives each layer a weight and
 * a vtable. Face_Update then binds to the owner's skeleton, fills every layer state with the
 * current bone pose plus fixed offsets, and sets the face state to 2. Face_Step runs only in state
 * 2: it copies the speech cursor, clocks and layer states to a host Speech, advances the command
 * string by one frame and writes them back. It then blends the pose buffer through each layer's
 * apply slot and writes the buffer into the bones. Face_SetSpeech swaps the owned string copy and
 * rewinds its clocks.
 */
#include "game/chara/face.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "game/chara/chara.h"
#include "game/chara/motion_player.h"
#include "game/world/bones.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"

using namespace face;

namespace {

// Stamp used when a time is missing: no int32 clock is below it, so reading goes straight on. It
// is also the lower clamp for converted times.
constexpr std::int32_t kNoStamp = std::numeric_limits<std::int32_t>::min();
// A letter's index in one of these sets is the state it selects, so 'c' is mouth state 0 and 'o'
// mouth state 5. Index 2 of the eye set is state 2, the closed state that Eyes_Tick times out.
constexpr char16_t kShapes[] = u"caiueo";
constexpr char16_t kExpressions[] = u"njahps";
constexpr char16_t kEyeStates[] = u"ohc";
const float kAxisX[3] = {1, 0, 0};
const float kAxisY[3] = {0, 1, 0};

// Linear search up to the set's terminator; returns -1 for a unit the set lacks, including 0.
std::int32_t IndexIn(const char16_t* set, char16_t c) {
  for (std::int32_t i = 0; set[i] != 0; ++i)
    if (set[i] == c) return i;
  return -1;
}

// Mode 1 is not the automatic mode 2, so Mouth_Tick and Eyes_Tick stop changing the layer once a
// command takes it over.
void Manual(LayerState& l) {
  l.mode = 1;
  l.timer = 0;
}

// Closed for three ticks; Eyes_Tick reopens to the resting state afterward only while the eyes
// layer is in mode 2.
void Blink(LayerState& eyes) {
  eyes.state = 2;
  eyes.timer = 3;
}

// A token of the command string: a digit run as frames, else one unit's code;
// nullopt-like `end` at the terminator (which is not consumed).
struct Token {
  bool end;
  std::int32_t value;
};

// Reads out of range, including a negative cursor, as the terminator. A non-digit advances the
// cursor by one. A digit run becomes frames at the game's rate, e.g. "12" at fps 60 gives 12 * 60
// / 30 = 24.
Token Next(std::u16string_view text, std::int32_t& cursor, std::int32_t fps) {
  const auto at = [&](std::int32_t i) -> char16_t {
    return i >= 0 && static_cast<std::size_t>(i) < text.size() ? text[i] : u'\0';
  };
  const char16_t c = at(cursor);
  if (c == 0) return {true, 0};
  if (c < u'0' || c > u'9') {
    ++cursor;
    return {false, c};
  }
  // A long run saturates rather than wrapping into a time in the past.
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::int64_t n = 0;
  while (at(cursor) >= u'0' && at(cursor) <= u'9') {
    // Capping at 2^40 keeps n * 10 + 9 inside 64 bits however long the run.
    n = std::min(kCap, n * 10 + (at(cursor) - u'0'));
    ++cursor;
  }
  const std::int64_t frames = n * fps / 30;
  // Clamped into int32, so a huge run gives the latest possible time.
  return {false, static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, kNoStamp,
                                                                      std::numeric_limits<std::int32_t>::max()))};
}

// ---- Guest layers ----------------------------------------------------------------

float* PoseQuat(GuestAddr pose) { return static_cast<float*>(Guest_Ptr(pose + kPoseQuat)); }
// Pose layout: translation at offset 0, quaternion at kPoseQuat, flag word at kPoseFlag.
float* PoseTrans(GuestAddr pose) { return static_cast<float*>(Guest_Ptr(pose)); }

// The owner's bone records when the face can be bound to them: more than 27
// bones and every face bone index inside the skeleton.
GuestAddr FaceBones(GuestAddr face, std::int32_t (&index)[kPoseBones]) {
  // Each pointer hop is range-checked before it is followed; any failure returns 0, which callers
  // treat as an unbound face.
  const Chara owner{Guest_ReadU32(face + kOwner)};
  if (!owner || !Guest_InRange(owner.status().addr(), 4)) return 0;
  const auto status = owner.status().get();
  if (!status || !Guest_InRange(status->bone_set().addr(), 4)) return 0;
  const auto set = status->bone_set().get();
  if (!set.Reachable()) return 0;
  const std::int32_t count = set->count();
  const GuestAddr bones = set->bones().get().addr();
  if (count < kMinBones || bones == 0 || !Guest_InRange(bones, static_cast<std::uint32_t>(count) * BoneRecord::kSize))
    return 0;
  for (std::int32_t k = 0; k < kPoseBones; ++k) {
    // The seven indices come from a fixed table in the game image, and each must name a bone of
    // this skeleton.
    index[k] = Guest_ReadI32(kFaceBones + 4 * k);
    if (index[k] < 0 || index[k] >= count) return 0;
  }
  return bones;
}

// The current pose of the seven face bones into `poses`, flags = `flag`.
void TakePose(GuestAddr poses, GuestAddr bones, const std::int32_t (&index)[kPoseBones], std::uint32_t flag) {
  for (std::int32_t k = 0; k < kPoseBones; ++k) {
    const GuestAddr bone = bones + index[k] * BoneRecord::kSize;
    const GuestAddr pose = poses + k * kPoseSize;
    std::memcpy(PoseTrans(pose), Guest_Ptr(BoneRecord{bone}.local_position().addr()), 16);
    std::memcpy(PoseQuat(pose), Guest_Ptr(BoneRecord{bone}.quat().addr()), 16);
    Guest_WriteU32(pose + kPoseFlag, flag);
  }
}

// States are stored back to back, seven poses each: state 2, entry 3 lies at 2 * 336 + 3 * 48 =
// 816 bytes into the table.
GuestAddr StatePose(GuestAddr layer, std::int32_t state, std::int32_t entry) {
  return Guest_ReadU32(layer + kLayerTable) + state * kStateSize + entry * kPoseSize;
}

// Returns 0 without a table, so ApplyChange, SetFlags and Layer_Apply touch no poses of a layer
// whose allocation failed.
std::int32_t LayerCount(GuestAddr layer) {
  return Guest_ReadU32(layer + kLayerTable) == 0 ? 0 : Guest_ReadI32(layer + kLayerCount);
}

void InitLayer(GuestAddr layer, float weight, std::int32_t count, std::uint32_t flag, GuestAddr bones,
               const std::int32_t (&index)[kPoseBones]) {
  // The old table is freed first, so each rebuild replaces the table rather than adding another.
  Layer_Dtor(layer);
  void* table = Host_Malloc(static_cast<std::uint32_t>(count) * kStateSize + 16);
  Guest_WriteU32(layer + kLayerTable, Guest_Addr(table));
  // A failed allocation records count 0, which LayerCount reports and every later step respects.
  Guest_WriteI32(layer + kLayerCount, table != nullptr ? count : 0);
  // Every state starts as a copy of the current bone pose, so state 0 and any entry left unchanged
  // reproduce the rest pose.
  for (std::int32_t s = 0; table != nullptr && s < count; ++s) TakePose(StatePose(layer, s, 0), bones, index, flag);
  Guest_WriteI32(layer + kLayerState, 0);
  Guest_WriteF32(layer + kLayerWeight, weight);
}

// Changes of one entry of one state: turns about y then x (half angles, as
// the axis turn takes them) and translation offsets.
struct Change {
  float rot_y, rot_x, tx, ty, tz;
};

// Changes are relative: the y turn and then the x turn are applied onto the copied quaternion, and
// the offsets are added to its translation. States beyond the table are ignored.
void ApplyChange(GuestAddr layer, std::int32_t state, std::int32_t entry, const Change& c) {
  if (state >= LayerCount(layer)) return;
  const GuestAddr pose = StatePose(layer, state, entry);
  float* q = PoseQuat(pose);
  if (c.rot_y != 0.0f) Quat_RotateAxis(c.rot_y, q, kAxisY);
  if (c.rot_x != 0.0f) Quat_RotateAxis(c.rot_x, q, kAxisX);
  float* t = PoseTrans(pose);
  t[0] += c.tx;
  t[1] += c.ty;
  t[2] += c.tz;
}

// Marks entries first..last in every state, state 0 included. Layer_Apply blends only entries
// whose flag has bit 0 set, so unflagged bones keep the buffer's pose.
void SetFlags(GuestAddr layer, std::int32_t first, std::int32_t last) {
  const std::int32_t count = LayerCount(layer);
  for (std::int32_t s = 0; s < count; ++s)
    for (std::int32_t e = first; e <= last; ++e) Guest_WriteU32(StatePose(layer, s, e) + kPoseFlag, 1);
}

// Only entry 6 moves: states 1 to 5 add to the quaternion's x component, renormalize, and lift the
// translation, while state 0 stays the rest pose. The min keeps a smaller table from being
// overrun.
void BuildMouth(GuestAddr layer) {
  SetFlags(layer, 6, 6);
  static constexpr float kQx[5] = {0.13f, 0.05f, 0.08f, 0.1f, 0.15f};
  static constexpr float kTy[5] = {0.001f, 0.0f, 0.0005f, 0.0f, 0.001f};
  for (std::int32_t s = 1; s < std::min(6, LayerCount(layer)); ++s) {
    const GuestAddr pose = StatePose(layer, s, 6);
    float* q = PoseQuat(pose);
    q[0] += kQx[s - 1];
    Quat_Normalize(q);
    PoseTrans(pose)[1] += kTy[s - 1];
  }
}

// State 0 stays at rest. States 1 to 5 take row s - 1, whose first change is shared by entries 0
// and 1 and whose others go to entries 2 to 5.
void BuildExpression(GuestAddr layer) {
  SetFlags(layer, 0, 5);
  // Per state 1..5: entries 0 and 1 (one change), 2, 3, 4, 5.
  static constexpr Change kTable[5][5] = {
      {{0, 0, 0, 0, 0.004f}, {0, 0, 0, 0, 0.003f}, {0, 0, 0, 0, 0.003f}, {-0.043633f, 0, 0.002f, 0, 0.003f},
       {0.043633f, 0, -0.002f, 0, 0.003f}},
      {{0, 0, 0, 0, -0.008f}, {-0.02618f, 0.043633f, 0, 0, -0.003f}, {0.02618f, 0.043633f, 0, 0, -0.003f},
       {0.043633f, 0, -0.002f, 0, -0.002f}, {-0.043633f, 0, 0.002f, 0, -0.002f}},
      {{0, 0, 0, 0, -0.007f}, {0.061087f, 0, 0, 0, -0.003f}, {-0.061087f, 0, 0, 0, -0.003f},
       {0.1309f, 0, -0.002f, 0, -0.004f}, {-0.1309f, 0, 0.002f, 0, -0.004f}},
      {{0, 0, 0, 0, 0.01f}, {0, 0, 0, 0, 0.005f}, {0, 0, 0, 0, 0.005f}, {-0.087266f, 0, 0.003f, 0, 0.004f},
       {0.087266f, 0, -0.003f, 0, 0.004f}},
      {{0, 0, 0, 0, 0.015f}, {0, 0, 0, 0, 0.005f}, {0, 0, 0, 0, 0.005f}, {-0.087266f, 0, -0.002f, 0, -0.002f},
       {0.087266f, 0, 0.002f, 0, -0.002f}},
  };
  for (std::int32_t s = 1; s <= 5; ++s) {
    const Change* row = kTable[s - 1];
    ApplyChange(layer, s, 0, row[0]);
    ApplyChange(layer, s, 1, row[0]);
    for (std::int32_t e = 2; e <= 5; ++e) ApplyChange(layer, s, e, row[e - 1]);
  }
}

// Entries 0 and 1 turn about x by the owner's two angles, given in degrees: state 1 by a quarter
// and state 2 by a half. An angle of 40 therefore gives 10 degrees (0.1745 radians) for state 1
// and 20 degrees for state 2.
void BuildEyes(GuestAddr layer, float a, float b) {
  SetFlags(layer, 0, 1);
  constexpr float kDeg = 3.14159265358979f / 180.0f;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const float part = s == 1 ? 0.25f : 0.5f;
    ApplyChange(layer, s, 0, {0, a * part * kDeg, 0, 0, 0});
    ApplyChange(layer, s, 1, {0, b * part * kDeg, 0, 0, 0});
  }
}

// The brace order matches LayerState's fields: state, mode, timer.
LayerState ReadLayer(GuestAddr layer) {
  return {Guest_ReadI32(layer + kLayerState), Guest_ReadI32(layer + kLayerMode), Guest_ReadI32(layer + kLayerTimer)};
}

void WriteLayer(GuestAddr layer, const LayerState& l) {
  Guest_WriteI32(layer + kLayerState, l.state);
  Guest_WriteI32(layer + kLayerMode, l.mode);
  Guest_WriteI32(layer + kLayerTimer, l.timer);
}

// The string's units up to its terminator, never past guest memory.
std::u16string GuestText(GuestAddr text) {
  std::u16string out;
  if (text == 0) return out;
  // Guest_InRange stops the scan at the end of guest memory when no terminator is found.
  for (GuestAddr at = text; Guest_InRange(at, 2); at += 2) {
    const char16_t c = Guest_ReadU16(at);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

struct TraceSetting {
  bool on = false;
  bool mouths = false;
  std::int32_t id = 0;
};

// Read once from the environment on first use. A value starting with 'm' also traces any face
// whose mouth state is nonzero, and its leading number picks the id. So "12" traces character 12,
// and "m" traces id 0 plus every moving mouth.
const TraceSetting& Trace() {
  static const TraceSetting setting = [] {
    TraceSetting t;
    const char* v = std::getenv("QMR_TRACE_FACE");
    if (v == nullptr) return t;
    t.on = true;
    t.mouths = v[0] == 'm';
    t.id = static_cast<std::int32_t>(std::strtol(v, nullptr, 10));
    return t;
  }();
  return setting;
}

// Prints the owner's id, both lid angles, the three layer states and the quaternion of pose 0 in
// the buffer, then flushes so the line appears at once.
void TraceStep(GuestAddr face) {
  const TraceSetting& t = Trace();
  if (!t.on) return;
  const Chara owner{Guest_ReadU32(face + kOwner)};
  if (!owner || !Guest_InRange(owner.param1().addr(), 4)) return;
  const std::int32_t id = owner.id();
  const LayerState mouth = ReadLayer(face + kMouth), expr = ReadLayer(face + kExpr), eyes = ReadLayer(face + kEyes);
  if (id != t.id && !(t.mouths && mouth.state != 0)) return;
  const float* q = PoseQuat(face + kPoses);
  std::printf("[face] %d: lids %.1f %.1f  mouth %d/%d  expr %d  eyes %d/%d t%d  lid quat %.3f %.3f %.3f %.3f\n", id,
              static_cast<double>(owner.param0().get()), static_cast<double>(owner.param1().get()), mouth.state, mouth.mode, expr.state, eyes.state,
              eyes.mode, eyes.timer, static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2]),
              static_cast<double>(q[3]));
  std::fflush(stdout);
}

}  // namespace

// ---- Command string ------------------------------------------------------------

void Face_ReadSpeech(std::u16string_view text, std::int32_t fps, bool blink_on_expression, Speech& s) {
  // While the clock is behind the stamp, one frame is counted and nothing is read. Times are
  // absolute frames since the line began, not durations: with fps 30, "a30i60" sets mouth state 1,
  // waits until clock 30, sets state 2, then waits until clock 60.
  if (s.clock < s.stamp) {
    ++s.clock;
    return;
  }
  for (;;) {
    const Token t = Next(text, s.cursor, fps);
    if (t.end) return;
    const char16_t c = static_cast<char16_t>(t.value);
    // 'w' takes mouth and expression out of automatic mode and waits until the time that follows
    // it.
    if (c == u'w') {
      Manual(s.mouth);
      Manual(s.expr);
      const Token d = Next(text, s.cursor, fps);
      s.stamp = d.end ? kNoStamp : d.value;
    } else if (c == u'y') {
      // 'y' then 'w' blinks; 'y' then an eye letter sets both the current and the resting eye
      // state. Any other unit after 'y' is consumed and ignored.
      const Token e = Next(text, s.cursor, fps);
      if (!e.end && e.value == u'w') {
        Blink(s.eyes);
      } else if (const std::int32_t i = e.end ? -1 : IndexIn(kEyeStates, static_cast<char16_t>(e.value)); i >= 0) {
        s.eyes_rest = i;
        s.eyes.state = i;
      }
    } else if (c == u'f') {
      // 'f' clears the stamp, so the loop goes on to the next command in the same frame once the
      // clock is not negative. An expression letter sets the state and may blink.
      s.stamp = 0;
      const Token e = Next(text, s.cursor, fps);
      if (const std::int32_t i = e.end ? -1 : IndexIn(kExpressions, static_cast<char16_t>(e.value)); i >= 0) {
        Manual(s.expr);
        s.expr.state = i;
        if (blink_on_expression) Blink(s.eyes);
      }
    } else if (const std::int32_t i = IndexIn(kShapes, c); i >= 0) {
      Manual(s.mouth);
      s.mouth.state = i;
      const Token d = Next(text, s.cursor, fps);
      s.stamp = d.end ? kNoStamp : d.value;
    }
    // Commands without a later time run in the same frame; the first one whose time is ahead ends
    // the frame and counts it.
    if (s.clock < s.stamp) {
      ++s.clock;
      return;
    }
  }
}

// ---- Layers ----------------------------------------------------------------------

void Mouth_Tick(GuestAddr layer) {
  // Runs only in automatic mode. The timer is decremented first; when it was already 0 or below, a
  // new hold of 1 to 4 ticks and a shape from Host_Rand() % 6 replace it.
  if (Guest_ReadI32(layer + kLayerMode) != 2) return;
  const std::int32_t timer = Guest_ReadI32(layer + kLayerTimer);
  Guest_WriteI32(layer + kLayerTimer, timer - 1);
  if (timer > 0) return;
  Guest_WriteI32(layer + kLayerTimer, (Host_Rand() & 3) + 1);
  Guest_WriteI32(layer + kLayerState, Host_Rand() % 6);
}

void Expr_Tick(GuestAddr) {}

// Automatic mode only. A running timer counts down; at 0 a closed eye (state 2) reopens to the
// resting state for a new wait, and an open eye closes for 3 ticks. Face_Ctor starts the eyes in
// this mode with timer 0, so the first tick closes them.
void Eyes_Tick(GuestAddr layer) {
  if (Guest_ReadI32(layer + kLayerMode) != 2) return;
  const std::int32_t timer = Guest_ReadI32(layer + kLayerTimer);
  const bool closed = Guest_ReadI32(layer + kLayerState) == 2;
  if (timer >= 1) {
    Guest_WriteI32(layer + kLayerTimer, timer - 1);
  } else if (closed) {
    // The resting state sits right after the eyes layer in the face.
    Guest_WriteI32(layer + kLayerState, Guest_ReadI32(layer + (kEyesRest - kEyes)));
    Guest_WriteI32(layer + kLayerTimer, Host_Rand() % 241 + 60);
  } else {
    Guest_WriteI32(layer + kLayerState, 2);
    Guest_WriteI32(layer + kLayerTimer, 3);
  }
}

void Layer_Tick(GuestAddr) {}

// A zero timer makes an automatic tick act on its next call rather than finish an old countdown.
void Layer_Set(GuestAddr layer, std::int32_t mode) {
  Guest_WriteI32(layer + kLayerMode, mode);
  Guest_WriteI32(layer + kLayerTimer, 0);
}

// The guest-called form reads the bone set passed in rather than the owner's. Counts above 0x10000
// are refused, which keeps count * 336 + 16 within 32 bits. On any failure the table stays freed,
// so LayerCount reads 0 and only state and weight are written.
void Layer_Init(float weight, GuestAddr layer, GuestAddr bone_set, std::int32_t count, std::uint32_t flag) {
  Layer_Dtor(layer);
  const auto set = GuestPtr<BoneSet>(bone_set);
  const std::int32_t n = count > 0 && set.Reachable() ? set->count().get() : 0;
  const GuestAddr bones = n > 0 ? set->bones().get().addr() : 0;
  std::int32_t index[kPoseBones];
  bool ok = bones != 0 && Guest_InRange(bones, static_cast<std::uint32_t>(n) * BoneRecord::kSize) && count <= 0x10000;
  for (std::int32_t k = 0; ok && k < kPoseBones; ++k) {
    index[k] = Guest_ReadI32(kFaceBones + 4 * k);
    ok = index[k] >= 0 && index[k] < n;
  }
  if (ok) {
    InitLayer(layer, weight, count, flag, bones, index);
    return;
  }
  Guest_WriteI32(layer + kLayerState, 0);
  Guest_WriteF32(layer + kLayerWeight, weight);
}

void Layer_Apply(GuestAddr layer, GuestAddr poses) {
  // The tick runs through the layer's own vtable first, so an automatic state change shows in this
  // same frame.
  GuestVirtualCall<void(GuestAddr)>(Guest_Ptr(layer), kLayerVtable, kSlotTick, layer);
  // Scripts may store any state, and a table may be missing: then nothing is
  // pulled and the buffer stays.
  const std::int32_t state = Guest_ReadI32(layer + kLayerState);
  if (state < 0 || state >= LayerCount(layer)) return;
  // Each flagged entry moves a fraction w of the way to its target: with w = 0.3, a translation of
  // 0 aiming at 0.01 becomes 0.003, then 0.0051 the next frame.
  const float w = Guest_ReadF32(layer + kLayerWeight);
  for (std::int32_t e = 0; e < kPoseBones; ++e) {
    const GuestAddr p = StatePose(layer, state, e);
    const GuestAddr b = poses + e * kPoseSize;
    const std::uint32_t flag = Guest_ReadU32(p + kPoseFlag);
    if (flag & 1u) {
      Quat_Slerp(w, PoseQuat(b), PoseQuat(p));
      for (int k = 0; k < 4; ++k) PoseTrans(b)[k] = (1.0f - w) * PoseTrans(b)[k] + w * PoseTrans(p)[k];
    }
    // The flag is copied even for unflagged entries, so the buffer carries the flags of the last
    // layer applied.
    Guest_WriteU32(b + kPoseFlag, flag);
  }
}

// The table word is cleared, so LayerCount reads 0 afterward and a later InitLayer frees nothing
// stale.
void Layer_Dtor(GuestAddr layer) {
  Host_Free(Guest_Ptr(Guest_ReadU32(layer + kLayerTable)));
  Guest_WriteU32(layer + kLayerTable, 0);
}

// ---- Face --------------------------------------------------------------------------

GuestAddr Face_Ctor(GuestAddr block, GuestAddr chara) {
  std::memset(Guest_Ptr(block), 0, kSize);
  Guest_WriteU32(block + kOwner, chara);
  // State 1 marks a face built but not yet bound to bones; Face_Step waits for Face_Update to set
  // 2.
  Guest_WriteI32(block + kState, 1);
  const std::pair<std::uint32_t, GuestAddr> layers[] = {
      {kMouth, kMouthVtable}, {kExpr, kExprVtable}, {kEyes, kEyesVtable}};
  for (const auto& [at, vtable] : layers) {
    // Weight 0.5 lasts only until Face_Update rebuilds the layers with their own weights.
    Guest_WriteF32(block + at + kLayerWeight, 0.5f);
    Guest_WriteU32(block + at + kLayerVtable, vtable);
  }
  // Only the eyes start in automatic mode, so blinking runs without commands; mouth and expression
  // stay at mode 0.
  Guest_WriteI32(block + kEyes + kLayerMode, 2);
  return block;
}

void Face_Dtor(GuestAddr face) {
  if (face == 0) return;
  // Frees each layer's table and the speech copy made by Face_SetSpeech.
  for (const std::uint32_t at : {kMouth, kExpr, kEyes}) Layer_Dtor(face + at);
  Guest_Free(Guest_Ptr(Guest_ReadU32(face + kSpeech)));
  Guest_WriteU32(face + kSpeech, 0);
}

// Does nothing until the owner's skeleton qualifies. Each call rebuilds all three tables from the
// bones' current pose, so offsets never pile onto an earlier build.
void Face_Update(GuestAddr face) {
  if (face == 0) return;
  std::int32_t index[kPoseBones];
  const GuestAddr bones = FaceBones(face, index);
  if (bones == 0) return;
  const Chara owner{Guest_ReadU32(face + kOwner)};
  // Mouth and expression get six states with weight 0.3; the eyes get three with weight 0.6.
  InitLayer(face + kMouth, 0.3f, 6, 0, bones, index);
  BuildMouth(face + kMouth);
  InitLayer(face + kExpr, 0.3f, 6, 0, bones, index);
  BuildExpression(face + kExpr);
  InitLayer(face + kEyes, 0.6f, 3, 0, bones, index);
  BuildEyes(face + kEyes, owner.param0(), owner.param1());
  // The pose buffer starts at the rest pose with flags 0; stamp and clock restart, but the cursor
  // is kept.
  TakePose(face + kPoses, bones, index, 0);
  Guest_WriteI32(face + kState, 2);
  Guest_WriteI32(face + kStamp, 0);
  Guest_WriteI32(face + kClock, 0);
}

void Face_Step(GuestAddr face) {
  if (face == 0 || Guest_ReadI32(face + kState) != 2) return;
  // The speech state is copied out to a host Speech and back, so Face_ReadSpeech works without
  // guest access.
  Speech s;
  s.cursor = Guest_ReadI32(face + kCursor);
  s.stamp = Guest_ReadI32(face + kStamp);
  s.clock = Guest_ReadI32(face + kClock);
  s.mouth = ReadLayer(face + kMouth);
  s.expr = ReadLayer(face + kExpr);
  s.eyes = ReadLayer(face + kEyes);
  s.eyes_rest = Guest_ReadI32(face + kEyesRest);
  const std::u16string text = GuestText(Guest_ReadU32(face + kSpeech));
  Face_ReadSpeech(text, Guest_ReadI32(kGuestFrameRate), (Guest_ReadU8(kBlinkOnExpression) & 1u) != 0, s);
  Guest_WriteI32(face + kCursor, s.cursor);
  Guest_WriteI32(face + kStamp, s.stamp);
  Guest_WriteI32(face + kClock, s.clock);
  WriteLayer(face + kMouth, s.mouth);
  WriteLayer(face + kExpr, s.expr);
  WriteLayer(face + kEyes, s.eyes);
  Guest_WriteI32(face + kEyesRest, s.eyes_rest);

  // Layers blend into one buffer in this order, so the eyes pull from what mouth and expression
  // left.
  const GuestAddr poses = face + kPoses;
  for (const std::uint32_t at : {kMouth, kExpr, kEyes}) {
    const GuestAddr layer = face + at;
    GuestVirtualCall<void(GuestAddr, GuestAddr)>(Guest_Ptr(layer), kLayerVtable, kSlotApply, layer, poses);
  }

  std::int32_t index[kPoseBones];
  // Bones are found again each frame; when the skeleton no longer qualifies, the buffer is kept
  // but no bone is written.
  const GuestAddr bones = FaceBones(face, index);
  for (std::int32_t k = 0; bones != 0 && k < kPoseBones; ++k) {
    const GuestAddr bone = bones + index[k] * BoneRecord::kSize;
    const GuestAddr pose = poses + k * kPoseSize;
    // The bone gets the blended quaternion. Its local matrix keeps whatever Quat_ToMatrix does not
    // write, and its last row takes the blended translation.
    std::memcpy(Guest_Ptr(BoneRecord{bone}.quat().addr()), PoseQuat(pose), 16);
    float m[16];
    std::memcpy(m, Guest_Ptr(BoneRecord{bone}.local().addr()), sizeof m);
    Quat_ToMatrix(PoseQuat(pose), m);
    std::memcpy(m + 12, PoseTrans(pose), 16);
    std::memcpy(Guest_Ptr(BoneRecord{bone}.local().addr()), m, sizeof m);
  }
  TraceStep(face);
}

void Face_SetSpeech(GuestAddr face, GuestAddr text) {
  if (face == 0) return;
  // The old copy is freed before a new one is made; a null text just clears the line.
  Guest_Free(Guest_Ptr(Guest_ReadU32(face + kSpeech)));
  Guest_WriteU32(face + kSpeech, 0);
  if (text != 0) {
    // Copied up to the terminator, or to the end of guest memory for a text
    // without one, and always terminated.
    const std::u16string units = GuestText(text);
    const std::uint32_t bytes = static_cast<std::uint32_t>((units.size() + 1) * 2);
    if (void* copy = Guest_Alloc(bytes)) {
      std::memcpy(copy, units.data(), units.size() * 2);
      Guest_WriteU32(face + kSpeech, Guest_Addr(copy));
    }
  }
  // Cursor and clocks restart, so the new line's times count from 0.
  Guest_WriteI32(face + kCursor, 0);
  Guest_WriteI32(face + kStamp, 0);
  Guest_WriteI32(face + kClock, 0);
}

namespace {

// Maps guest addresses to these functions so that guest calls there run the host code; four
// addresses share Layer_Dtor.
const GuestRegistrar kRegistrations{{
    {kMouthTickAddr, GUEST_FN(Mouth_Tick)},
    {kExprTickAddr, GUEST_FN(Expr_Tick)},
    {kEyesTickAddr, GUEST_FN(Eyes_Tick)},
    {kLayerTickAddr, GUEST_FN(Layer_Tick)},
    {kLayerSetAddr, GUEST_FN(Layer_Set)},
    {kLayerInitAddr, GUEST_FN(Layer_Init)},
    {kLayerApplyAddr, GUEST_FN(Layer_Apply)},
    {0x26BD40, GUEST_FN(Layer_Dtor)},
    {0x26B8B0, GUEST_FN(Layer_Dtor)},
    {0x26B820, GUEST_FN(Layer_Dtor)},
    {0x26A1A0, GUEST_FN(Layer_Dtor)},
}};

}  // namespace
