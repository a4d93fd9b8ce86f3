/*
 * Runs per-character control routines that a holder owns and steps through guest vtable slots. The
 * holder keeps a body argument, a running flag, the last result and one routine. Replace destroys
 * the old routine and attaches the new one to the argument. Step calls the routine's step slot
 * after the holder's own get-up and death checks. A pad routine turns each frame's buttons, stick
 * or d-pad into a pad history sample, a push direction and action requests on its body; an AI
 * routine drives a held move routine through its start, step, result and end slots. All pad
 * routines share one static record of the sped-up body, its saved step and the last stick level.
 */
#include "game/chara/routines.h"

#include <cmath>
#include <cstring>

#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/chara/move_routine.h"
#include "game/chara/pad_history.h"
#include "game/world/camera.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"

using namespace routine;

namespace {

// Pad buttons (the game's bits).
constexpr std::uint16_t kL1 = 0x4, kR1 = 0x8, kR2 = 0x2, kTriangle = 0x10, kCross = 0x40, kSquare = 0x80;
// A held word below 0x1000 has none of the bits 0x1000 to 0x8000 that DpadEntry reads, so the
// stick is used only then.
constexpr std::uint16_t kL3 = 0x200, kDpadFirst = 0x1000;

// Body target word bits the R2 button drives.
constexpr std::uint32_t kR2Held = 0x20, kR2Released = 0x10;

// Stick bytes: the dead zone and the level limits (wider once running).
constexpr std::uint8_t kDeadLow = 80, kDeadHigh = 176;
// Levels: 0 no input, 1 walk, 2 run.
constexpr std::int32_t kWalk = 1, kRun = 2;

void DestroyRoutine(GuestPtr<Routine> r) {
  if (r) Guest_Destroy(Guest_Ptr(r.addr()), kVtable, 1);
}

// Result 0, running, and no routine any more.
void DropRoutine(RoutineHolder holder) {
  holder.result() = 0;
  holder.running() = 1;
  // The routine is destroyed before its pointer is cleared, and running goes back to 1, so a later
  // RoutineHolder_Step without a routine returns 1.
  DestroyRoutine(holder.routine());
  holder.routine() = nullptr;
}

// Calls the held move routine's virtual function at slot with the routine and the body, and
// returns its integer result.
std::int32_t MoveCall(GuestPtr<MoveRoutine> held, std::uint32_t slot, GuestPtr<CharaBody> body) {
  return GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(held.addr(), 0, slot), held.addr(),
                                                       body.addr());
}

// Gives the sped-up body its own frame step back; nobody is sped up after.
void PutBackStep() {
  PadShared& s = PadRoutine_Shared();
  // The step is written only when the saved body still has a player; the record is cleared either
  // way.
  if (const GuestAddr player = s.sped_body != 0 ? CharaBody{s.sped_body}.player().get().addr() : 0)
    Guest_WriteF32(player + motion::kSpeed, s.saved_step);
  s.sped_body = 0;
}

struct Vec4 {
  float v[4] = {};
  // Zero ignores the fourth float.
  bool Zero() const { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }
};

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec4 ReadVec(GuestAddr a) {
  Vec4 out;
  std::memcpy(out.v, Guest_Ptr(a), sizeof out.v);
  return out;
}

void WriteVec(GuestAddr a, const Vec4& v) { std::memcpy(Guest_Ptr(a), v.v, sizeof v.v); }

// The d-pad's table entry: up and down take precedence over left and right,
// left over right.
std::uint32_t DpadEntry(std::uint16_t held) {
  // Returns an index 0..7 into kPadDirections, whose entries are 16 bytes apart. 0x1000 alone
  // gives 0, with 0x8000 it gives 1, with 0x2000 it gives 7. 0x4000 gives 4, 3 or 5. Otherwise
  // 0x8000 gives 2 and anything else 6.
  const bool left = held & 0x8000, right = held & 0x2000;
  if (held & 0x1000) return left ? 1 : right ? 7 : 0;
  if (held & 0x4000) return left ? 3 : right ? 5 : 4;
  return left ? 2 : 6;
}

// One frame's snapshot for the pad routine: the body, its history block (0 when absent), the held
// and pressed words, the body's posture and act words, and the status facing (zeros without a
// status).
struct PadFrame {
  GuestAddr body;
  GuestAddr history;
  std::uint16_t held, pressed;
  std::uint32_t flags, act;
  Vec4 facing;
};

// Steps 1 and 2: the R2 latch, then the direction D and level L of the stick
// or d-pad, recorded in the history.
std::int32_t ReadDirection(PadRoutine r, const PadFrame& f, Vec4& d) {
  const GuestAddr b = f.body;
  // While R2 is held with the sword drawn, the held bit is set and the latch armed. On the first
  // frame R2 is up again, the held bit clears and the released bit is set once. R2 held with the
  // sword sheathed changes nothing.
  if (!(f.held & kR2)) {
    CharaBody{b}.target_flags() &= ~kR2Held;
    if (r.r2_latch() == 1) {
      r.r2_latch() = 0;
      CharaBody{b}.target_flags() |= kR2Released;
    }
  } else if (f.flags & body::kSwordDrawn) {
    CharaBody{b}.target_flags() |= kR2Held;
    r.r2_latch() = 1;
  }

  PadShared& s = PadRoutine_Shared();
  std::int32_t level = 0;
  bool moved = false;
  if (f.held < kDpadFirst) {
    std::uint8_t x = 128, y = 128;
    Pad_GetAnalogB(r.pad(), r.port(), &x, &y);
    // Outside the dead zone 80..176 on either axis: x 40, y 128 gives d (88, 0, 0), which the
    // camera call normalizes and turns.
    if (x < kDeadLow || x > kDeadHigh || y < kDeadLow || y > kDeadHigh) {
      d.v[0] = 128.0f - x;
      d.v[2] = 128.0f - y;
      Chara_CameraStickDirection(d.v);
      // The run band depends on the last level. From walk, an axis must pass 32 or 224; while
      // already running, 52 or 204 is enough, so x 45 keeps a run but does not start one.
      // last_level is shared by every pad.
      const std::uint8_t lo = s.last_level == kRun ? 52 : 32, hi = s.last_level == kRun ? 204 : 224;
      level = (x < lo || x > hi || y < lo || y > hi) ? kRun : kWalk;
      s.last_level = level;
      moved = true;
    }
  } else {
    // The d-pad always gives a run-level direction from the table.
    d = ReadVec(kPadDirections + 16 * DpadEntry(f.held));
    Chara_CameraStickDirection(d.v);
    level = kRun;
    moved = true;
  }
  // A sample is pushed every frame, with a zero d when nothing moved, so idle frames read as
  // centred in the history.
  if (f.history != 0) PadHistory_Push(f.history, d.v);
  // L3 toggles the speed-up only on a frame with stick or d-pad input.
  if (moved && (f.pressed & kL3)) s.speed_up ^= 1;
  return level;
}

// Step 3: the walk speed-up of one body at a time.
void SpeedUp(const PadFrame& f, std::int32_t level) {
  PadShared& s = PadRoutine_Shared();
  // The speed-up switch turns off with the sword drawn, something held, or no input.
  if ((f.flags & (body::kSwordDrawn | body::kHolding)) || level == 0) s.speed_up = 0;
  const GuestAddr player = CharaBody{f.body}.player().get().addr();
  // Needs a grounded, walking body that has a player.
  if (s.speed_up && !(f.flags & body::kAirborne) && (f.act & body::kActWalk) && player != 0) {
    if (s.sped_body != f.body) {
      // Another pad's body gets its step back before this one's is saved:
      // a saved step must never be a sped-up one.
      PutBackStep();
      s.sped_body = f.body;
      s.saved_step = Guest_ReadF32(player + motion::kSpeed);
    }
    // Scaling is always from saved_step, so a speed of 1.0 stays at 1.5 frame after frame instead
    // of compounding.
    Guest_WriteF32(player + motion::kSpeed, 1.5f * s.saved_step);
  } else if (s.sped_body == f.body) {
    PutBackStep();
  }
}

// Step 5 with the sword drawn: 1 when the step ends.
bool SwordDrawnRequests(const PadFrame& f) {
  const GuestAddr b = f.body;
  // A lying idle body only takes Start158 on a square or triangle press, and the step ends only
  // when that is accepted.
  if (CharaAction_IsLyingIdle(b)) {
    return (f.pressed & (kSquare | kTriangle)) && CharaAction_Start158(b) != -1;
  }
  // In action 147 the presses pick Start896's argument, 1 whenever triangle is pressed, and the
  // step always goes on.
  if (CharaBody{b}.action() == 147) {
    if (f.pressed & kSquare)
      CharaAction_Start896(b, (f.pressed & kTriangle) ? 1 : 0);
    else if (f.pressed & kTriangle)
      CharaAction_Start896(b, 1);
    return false;
  }
  if (f.history == 0) return false;
  std::int32_t key;
  // A chain act reads PadHistory_Combo every frame, press or not. Otherwise a square or triangle
  // press reads PadHistory_Command, in hold mode when the act is airborne. The history's first,
  // second and modifier bits equal kTriangle, kSquare and kR1 here.
  if (f.act & body::kActChain)
    key = PadHistory_Combo(f.history, f.facing.v);
  else if (f.pressed & (kSquare | kTriangle))
    key = PadHistory_Command(f.history, f.facing.v, (f.act & body::kActAirborne) ? 1 : 0);
  else
    return false;
  // Only the key's low byte is passed, so -1 arrives as 255. An accepted request empties the
  // history, so the same gesture is not read again on the next frame.
  if (CharaAction_RequestChain(b, key & 0xFF) == -1) return false;
  PadHistory_Clear(f.history);
  return true;
}

// Step 8: the requests a to g in order.
void GroundRequests(const PadFrame& f, std::int32_t level, const Vec4& d) {
  const GuestAddr b = f.body;
  const bool drawn = f.flags & body::kSwordDrawn, holding = f.flags & body::kHolding;
  // PressedWithin counts this frame as k = 1, so it sees the last three frames.
  if (CharaAction_IsRisingEarly(b) && f.history != 0 && PadHistory_PressedWithin(f.history, kCross | kR1, 3) &&
      CharaAction_Start79(b) != -1)
    return;
  // Cross or R1 gets a lying body up; cross alone requests a walk when nothing is held.
  if (f.pressed & (kCross | kR1)) {
    if (CharaAction_IsLyingIdle(b)) {
      CharaAction_StartGetUp(b);
      return;
    }
    if ((f.pressed & kCross) && !holding) {
      CharaAction_RequestWalk(b);
      return;
    }
  }
  if (drawn) {
    // With the sword drawn, R1 held starts 144 and R1 released ends it; a nonzero result ends the
    // requests.
    const std::int32_t guard = (f.held & kR1) ? CharaAction_Start144(b, 0) : CharaAction_End144(b);
    if (guard != 0) return;
  }
  // The square press requests are made and the steps go on.
  if (f.pressed & kSquare) {
    if (holding)
      CharaAction_RequestTakeSword(b);
    else
      CharaAction_MarkGrab(b);
  }
  // Without tracking, any stick level requests a move (1 for run) with d as the push, and no level
  // falls to idle. With tracking, a stick tap requests a guard hit in its direction; otherwise a
  // live stick requests a dodge in its direction relative to facing. A refused request also falls
  // to idle.
  if (!(CharaBody{b}.target_flags() & body::kTracking)) {
    if (level != 0) {
      CharaAction_RequestMove(b, level == kRun ? 1 : 0);
      WriteVec(CharaBody{b}.push().addr(), d);
      return;
    }
  } else if (f.history != 0) {
    const std::int32_t tap = PadHistory_StickTap(f.history, f.facing.v);
    if (tap != -1) {
      if (CharaAction_RequestGuardHit(b, tap) != -1) return;
    } else if (level != 0) {
      const std::int32_t dir = PadHistory_StickDirection(f.history, d.v, f.facing.v);
      if (CharaAction_RequestDodge(b, dir) != -1) return;
    }
  }
  CharaAction_RequestIdle(b);
}

}  // namespace

// ---- The holder ----------------------------------------------------------------------

void RoutineHolder_Init(GuestAddr h) {
  // A new holder is running, with result 0, no argument and no routine.
  const RoutineHolder holder{h};
  holder.result() = 0;
  holder.running() = 1;
  holder.argument() = nullptr;
  holder.routine() = nullptr;
}

void RoutineHolder_SetArgument(GuestAddr h, GuestAddr body) { RoutineHolder{h}.argument() = GuestPtr<CharaBody>(body); }

// The argument must be set first: the new routine's attach slot gets the current argument, and a
// later RoutineHolder_SetArgument does not reach an attached routine.
GuestAddr RoutineHolder_Replace(GuestAddr h, GuestAddr routine) {
  const RoutineHolder holder{h};
  DropRoutine(holder);
  holder.routine() = GuestPtr<Routine>(routine);
  GuestCall<void(GuestAddr, GuestAddr)>(Guest_VirtualAddress(routine, kVtable, kSlotAttach), routine,
                                        holder.argument().get().addr());
  return routine;
}

void RoutineHolder_Clear(GuestAddr h) { DropRoutine(RoutineHolder{h}); }

void RoutineHolder_Dtor(GuestAddr h, std::int32_t flag) {
  if (h == 0) return;
  const RoutineHolder holder{h};
  DropRoutine(holder);
  holder.argument() = nullptr;
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(h));
}

std::int32_t RoutineHolder_GetKind(GuestAddr h) {
  const GuestPtr<Routine> r = RoutineHolder{h}.routine();
  // Pad routines store -1 as their kind, so here they read like an empty holder.
  return r ? r->kind().get() : -1;
}

std::int32_t RoutineHolder_Step(GuestAddr h) {
  const RoutineHolder holder{h};
  const GuestPtr<CharaBody> b = holder.argument();
  const GuestPtr<Routine> r = holder.routine();
  if (b) {
    const CharaBody body = *b;
    const GuestPtr<CharaStatus> status = body.status();
    // An AI routine running the move-fight kind is exempt from the automatic get-up.
    const bool fighting = r && r->vtable().get() == GuestPtr<GuestVtable>(kAiVtable) && r->kind() == kMoveFight;
    const std::uint32_t flags = body.posture();
    // A body with a status id above 1, lying face up or down and idle is made to get up.
    if (status && status->id() > 1 && !fighting && (flags & (body::kFaceUp | body::kFaceDown)) &&
        (flags & body::kIdle))
      CharaAction_StartGetUp(b.addr());
    // A dead body loses its routine and the holder returns 0; the drop leaves running at 1.
    if (body.posture() & body::kDead) {
      DropRoutine(holder);
      return 0;
    }
    // When not running, a body only gets an idle request, and its result is returned.
    if (holder.running() == 0) return CharaAction_RequestIdle(b.addr());
  } else if (holder.running() == 0) {
    return 0;
  }
  // Without a routine the running flag is returned.
  if (!r) return holder.running();
  const std::int32_t result =
      GuestCall<std::int32_t(GuestAddr)>(Guest_VirtualAddress(r.addr(), kVtable, kSlotStep), r.addr());
  holder.result() = result;
  return result;
}

// ---- Routines ------------------------------------------------------------------------

GuestAddr Routine_Create(std::int32_t kind, std::int32_t a, std::uint32_t b) {
  // An AI routine keeps the move routine made from a and b; a null one makes every AiRoutine_Step
  // return 0. started 0 lets the first step run only the start slot.
  if (kind == kKindAi) {
    const AiRoutine r{Guest_Addr(Guest_Alloc(kAiSize))};
    if (!r) return 0;
    r.body() = nullptr;
    r.kind() = a;
    r.vtable() = GuestPtr<GuestVtable>(kAiVtable);
    r.held() = GuestPtr<MoveRoutine>(MoveRoutine_Create(a, b));
    r.started() = 0;
    return r.addr();
  }
  // Pad routines use kind 0 or 1 as the pad port; any other kind yields 0.
  if (kind != 0 && kind != 1) return 0;
  const PadRoutine r{Guest_Addr(Guest_Alloc(kPadSize))};
  if (!r) return 0;
  const GuestAddr history = Guest_Addr(Guest_Alloc(pad_history::kSize));
  // Without a history block the routine block is freed, so no half-built routine is returned.
  if (history == 0) {
    Guest_Free(Guest_Ptr(r.addr()));
    return 0;
  }
  const std::uint32_t pad = Pad_GetManager();
  r.body() = nullptr;
  r.vtable() = GuestPtr<GuestVtable>(kPadVtable);
  r.port() = kind;
  r.pad() = pad;
  PadHistory_Init(history, pad, kind);
  r.history() = GuestPtr<PadHistory>(history);
  r.r2_latch() = 0;
  r.kind() = -1;
  return r.addr();
}

void Routine_Attach(GuestAddr r, GuestAddr body) { Routine{r}.body() = GuestPtr<CharaBody>(body); }

GuestAddr Routine_Dtor(GuestAddr r, std::int32_t flag) {
  if (r == 0) return 0;
  // Each derived destructor sets its own vtable, tidies its members and ends here, where the base
  // vtable is put back before Guest_EndDestroy.
  Routine{r}.vtable() = GuestPtr<GuestVtable>(kBaseVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(r), flag));
}

GuestAddr PadRoutine_Dtor(GuestAddr routine, std::int32_t flag) {
  if (routine == 0) return 0;
  const PadRoutine r{routine};
  r.vtable() = GuestPtr<GuestVtable>(kPadVtable);
  // The body outlives its routine (a character destroys its holder first):
  // when it is the sped-up one it gets its own step back, and the shared
  // state forgets it, so that no later body at its address inherits it.
  const GuestPtr<CharaBody> b = r.body();
  if (b && PadRoutine_Shared().sped_body == b.addr()) {
    PutBackStep();
    // The reset returns the whole shared record to its defaults, including the speed-up switch and
    // the last level that every pad uses.
    PadRoutine_ResetShared();
  }
  PadHistory_Dtor(r.history().get().addr(), 1);
  r.pad() = 0;
  r.history() = nullptr;
  return Routine_Dtor(routine, flag);
}

GuestAddr AiRoutine_Dtor(GuestAddr routine, std::int32_t flag) {
  if (routine == 0) return 0;
  const AiRoutine r{routine};
  r.vtable() = GuestPtr<GuestVtable>(kAiVtable);
  if (const GuestPtr<MoveRoutine> held = r.held()) {
    // The end slot runs with the body before the held routine is destroyed.
    MoveCall(held, kMoveSlotEnd, r.body());
    Guest_Destroy(Guest_Ptr(held.addr()), 0, 1);
  }
  r.held() = nullptr;
  return Routine_Dtor(routine, flag);
}

std::int32_t AiRoutine_Step(GuestAddr routine) {
  const AiRoutine r{routine};
  const GuestPtr<MoveRoutine> held = r.held();
  const GuestPtr<CharaBody> b = r.body();
  if (!held || !b) return 0;
  // The first step only runs the start slot and returns 0.
  if (r.started() == 0) {
    MoveCall(held, kMoveSlotStart, b);
    r.started() = 1;
    return 0;
  }
  MoveCall(held, kMoveSlotStep, b);
  // When CharaAction_WasRequested reports a request, the routine returns 0; otherwise it returns
  // the result slot's value.
  if (CharaAction_WasRequested(b.addr())) return 0;
  return MoveCall(held, kMoveSlotResult, b);
}

// Steps run in order: R2 and direction, speed-up, turn input, sword or R1 requests, push and air
// check, L1, ground requests. Several steps can end the frame early, and every path returns 0.
std::int32_t PadRoutine_Step(GuestAddr routine) {
  const PadRoutine r{routine};
  const GuestAddr b = r.body().get().addr();
  if (b == 0) return 0;
  const std::uint32_t pad = r.pad();
  const std::int32_t port = r.port();
  PadFrame f{b, r.history().get().addr(), Pad_GetHeld(pad, port), Pad_GetPressed(pad, port), CharaBody{b}.posture(),
             CharaBody{b}.act(), {}};
  // facing stays zero without a status, which makes every dot product with it zero.
  if (const GuestPtr<CharaStatus> status = CharaBody{b}.status()) f.facing = ReadVec(status->facing().addr());

  Vec4 d;
  const std::int32_t level = ReadDirection(r, f, d);
  SpeedUp(f, level);

  // 4. Turn input: ahead of the character or behind it.
  std::int32_t input = 0;
  // A cancellable act with a direction reports 0x1000000 ahead of facing and 0x2000000 otherwise;
  // 0 is pushed when either condition fails, every frame.
  if ((f.act & body::kActCancellable) && !d.Zero()) input = Dot3(d.v, f.facing.v) > 0.0f ? 0x1000000 : 0x2000000;
  CharaBody_PushInput(b, input, 1);

  // 5. Sword drawn, or the sheathed requests on R1.
  if (f.flags & body::kSwordDrawn) {
    if (SwordDrawnRequests(f)) return 0;
  } else if ((f.held & kR1) && (f.pressed & kSquare)) {
    if (!(f.flags & body::kHolding)) {
      // Table B index: 2 when the act is airborne, plus 1 when the stick has a level, so 0..3.
      // Holding something instead asks table A, and the step goes on.
      CharaAction_RequestFromTableB(b, ((f.act & body::kActAirborne) ? 2 : 0) + (level != 0 ? 1 : 0));
      return 0;
    }
    CharaAction_RequestFromTableA(b, level != 0 ? 1 : 0);
  }

  // 6. The push direction; nothing more in the air.
  WriteVec(CharaBody{b}.push().addr(), d);
  // The push is written even when d is zero; airborne bodies stop here.
  if (f.flags & body::kAirborne) return 0;

  // 7. L1 draws or sheathes.
  if ((f.pressed & kL1) && !(f.flags & (body::kFaceUp | body::kFaceDown))) {
    if (f.flags & body::kSwordDrawn)
      CharaAction_Request48(b);
    else
      CharaAction_Request46(b);
    return 0;
  }

  GroundRequests(f, level, d);
  return 0;
}

// ---- Shared state and helpers --------------------------------------------------------

PadShared& PadRoutine_Shared() {
  // One record serves all pad routines and is built on first use.
  static PadShared shared;
  return shared;
}

void PadRoutine_ResetShared() { PadRoutine_Shared() = PadShared{}; }

void Chara_CameraStickDirection(float* v) {
  // The matrix is the identity unless the camera manager word is nonzero, in which case
  // Camera_FlatForward fills it.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (Camera_ManagerWord()) Camera_FlatForward(m);
  const float n = std::sqrt(Dot3(v, v));
  // A zero direction stays zero rather than turning into NaN.
  const float k[4] = {n > 0.0f ? v[0] / n : 0.0f, n > 0.0f ? v[1] / n : 0.0f, n > 0.0f ? v[2] / n : 0.0f, v[3]};
  // The normalized x, y, z and the untouched fourth float are multiplied as a row by the matrix:
  // with the identity, (88, 0, 0, 0) becomes (1, 0, 0, 0).
  for (int i = 0; i < 4; ++i) v[i] = k[0] * m[i] + k[1] * m[4 + i] + k[2] * m[8 + i] + k[3] * m[12 + i];
}

namespace {

// Binds these host functions to the listed guest addresses.
const GuestRegistrar kRegistrations{{
    {0x1c6c50, GUEST_FN(Routine_Attach)},
    {0x1c6e40, GUEST_FN(Routine_Dtor)},
    {0x1c7260, GUEST_FN(PadRoutine_Step)},
    {0x1c7a20, GUEST_FN(PadRoutine_Dtor)},
    {0x1c6c60, GUEST_FN(AiRoutine_Step)},
    {0x1c6d30, GUEST_FN(AiRoutine_Dtor)},
}};

}  // namespace
