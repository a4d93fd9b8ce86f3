#pragma once
// What a character wants each frame: the routine held by its routine holder
// (Chara +412), stepped before the action controller. The pad routine turns a
// pad port's buttons and stick into the controller's requests (the player);
// the AI routine holds a movement or fight routine and steps it.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

struct CharaBody;
struct PadHistory;
struct MoveRoutine;

// Bare offsets for code that builds the records byte by byte.
namespace routine {

// RoutineHolder (16 bytes).
inline constexpr std::uint32_t kHolderSize = 16;
inline constexpr std::uint32_t kResult = 0;
inline constexpr std::uint32_t kRunning = 4;
inline constexpr std::uint32_t kArgument = 8;
inline constexpr std::uint32_t kRoutine = 12;

// Routine objects: body, kind and the guest vtable pointer.
inline constexpr std::uint32_t kBaseSize = 12;
inline constexpr std::uint32_t kBody = 0;
inline constexpr std::uint32_t kKind = 4;
inline constexpr std::uint32_t kVtable = 8;
// PadRoutine (28 bytes).
inline constexpr std::uint32_t kPadSize = 28;
inline constexpr std::uint32_t kPort = 12;
inline constexpr std::uint32_t kR2Latch = 16;
inline constexpr std::uint32_t kPad = 20;
inline constexpr std::uint32_t kHistory = 24;
// AiRoutine (20 bytes).
inline constexpr std::uint32_t kAiSize = 20;
inline constexpr std::uint32_t kHeld = 12;
inline constexpr std::uint32_t kStarted = 16;

// Guest vtables of the image and their slots.
inline constexpr GuestAddr kBaseVtable = 0x2EB860;
inline constexpr GuestAddr kPadVtable = 0x2EB880;
inline constexpr GuestAddr kAiVtable = 0x2EB840;
inline constexpr std::uint32_t kSlotDestroy = 8;
inline constexpr std::uint32_t kSlotAttach = 12;
inline constexpr std::uint32_t kSlotStep = 16;
// A movement or fight routine (its vtable at +0): each slot takes (routine, body).
inline constexpr std::uint32_t kMoveSlotStart = 12;
inline constexpr std::uint32_t kMoveSlotStep = 16;
inline constexpr std::uint32_t kMoveSlotResult = 20;
inline constexpr std::uint32_t kMoveSlotEnd = 24;

inline constexpr std::int32_t kKindAi = 2;
inline constexpr std::int32_t kMoveFight = 1;

// The d-pad's eight direction vectors (16 bytes each) in the game's image.
inline constexpr GuestAddr kPadDirections = 0x2D8500;

}  // namespace routine

// A routine object (the base class; reached through its guest vtable).
struct Routine : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = routine::kBaseSize;
  // The body the routine drives, handed over by the holder's attach.
  GuestPtrField<CharaBody> body() const { return PtrAt<CharaBody>(routine::kBody); }
  // An AI routine's movement kind; -1 for a pad routine.
  GuestField<std::int32_t> kind() const { return At<std::int32_t>(routine::kKind); }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(routine::kVtable); }
};

// The player's routine: a pad port's buttons and stick as action requests.
struct PadRoutine : Routine {
  using Routine::Routine;
  static constexpr std::uint32_t kSize = routine::kPadSize;
  // Pad port 0 or 1.
  GuestField<std::int32_t> port() const { return At<std::int32_t>(routine::kPort); }
  // 1 while R2 is held with the sword drawn, so that its release is seen once.
  GuestField<std::int32_t> r2_latch() const { return At<std::int32_t>(routine::kR2Latch); }
  // The pad handle the buttons are read through.
  GuestField<std::uint32_t> pad() const { return At<std::uint32_t>(routine::kPad); }
  // This port's pad history (1040 bytes).
  GuestPtrField<PadHistory> history() const { return PtrAt<PadHistory>(routine::kHistory); }
};

// A routine that steps a movement or fight routine it holds.
struct AiRoutine : Routine {
  using Routine::Routine;
  static constexpr std::uint32_t kSize = routine::kAiSize;
  // The movement or fight routine (its guest vtable at its +0), 0 none.
  GuestPtrField<MoveRoutine> held() const { return PtrAt<MoveRoutine>(routine::kHeld); }
  // 0 until the held routine's start ran.
  GuestField<std::int32_t> started() const { return At<std::int32_t>(routine::kStarted); }
};

// A character's routine holder (Chara +412).
struct RoutineHolder : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = routine::kHolderSize;
  // What the routine's last step answered.
  GuestField<std::int32_t> result() const { return At<std::int32_t>(routine::kResult); }
  // 1 runs, 0 paused (the body then idles each frame).
  GuestField<std::int32_t> running() const { return At<std::int32_t>(routine::kRunning); }
  // Handed to every routine the holder attaches: the character's body.
  GuestPtrField<CharaBody> argument() const { return PtrAt<CharaBody>(routine::kArgument); }
  GuestPtrField<Routine> routine() const { return PtrAt<Routine>(routine::kRoutine); }
};

// ---- The holder ----------------------------------------------------------------------

void RoutineHolder_Init(GuestAddr holder);
void RoutineHolder_SetArgument(GuestAddr holder, GuestAddr body);
GuestAddr RoutineHolder_Replace(GuestAddr holder, GuestAddr routine);
void RoutineHolder_Clear(GuestAddr holder);
void RoutineHolder_Dtor(GuestAddr holder, std::int32_t flag);
std::int32_t RoutineHolder_GetKind(GuestAddr holder);
std::int32_t RoutineHolder_Step(GuestAddr holder);

// ---- Routines ------------------------------------------------------------------------

// Kinds 0 and 1: a pad routine for that port; 2: an AI routine over the
// movement routine of type `a` with parameters `b`. 0 for other kinds.
GuestAddr Routine_Create(std::int32_t kind, std::int32_t a, std::uint32_t b);
void Routine_Attach(GuestAddr routine, GuestAddr body);
GuestAddr Routine_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t PadRoutine_Step(GuestAddr routine);
GuestAddr PadRoutine_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t AiRoutine_Step(GuestAddr routine);
GuestAddr AiRoutine_Dtor(GuestAddr routine, std::int32_t flag);

// The shared pad state of every pad routine: the walk speed-up, the body it
// speeds up with its saved frame step, and the last stick level.
struct PadShared {
  std::int32_t speed_up = 0;
  GuestAddr sped_body = 0;
  float saved_step = 0.0f;
  std::int32_t last_level = 0;
};
PadShared& PadRoutine_Shared();
void PadRoutine_ResetShared();  // for tests

// Turns a four-float stick vector into the camera's horizontal frame.
void Chara_CameraStickDirection(float* vector);
