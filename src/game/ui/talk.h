#pragma once
// The talk manager (Field +244): every speech line and choice on screen or
// waiting to be, their widgets, timers, pad input, the talk camera and the
// heads of the two talkers. A line's id is its own guest address.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

struct CharaStatus;

namespace talk {
inline constexpr std::uint32_t kManagerSize = 60;
inline constexpr GuestAddr kWidgets = 0;
inline constexpr GuestAddr kLines = 4;  // GList
inline constexpr GuestAddr kCameraOn = 16;
inline constexpr GuestAddr kAnswer = 20;  // cursor while open; 1..n, 256 timed out, 257 cancelled
inline constexpr GuestAddr kInput = 28;
inline constexpr GuestAddr kLastChooser = 32;
inline constexpr GuestAddr kSelectLine = 36;
inline constexpr GuestAddr kPairA = 40, kPairB = 44;
inline constexpr GuestAddr kLastDirection = 48;
inline constexpr GuestAddr kStartSpeaker = 52, kStartListener = 56;

inline constexpr std::uint32_t kLineSize = 88;
inline constexpr GuestAddr kBalloon = 0, kChoice = 4, kRemark = 8, kSpeaker = 12, kListener = 16, kText = 20,
                           kId = 24, kHint = 28, kTimer = 32, kActive = 36, kConfirm = 40, kShape = 56,
                           kOptions = 60, kFinished = 64, kScript = 68, kDelay = 72, kKept = 76, kDone = 80,
                           kLook = 84;

inline constexpr std::int32_t kTimedOut = 256, kCancelled = 257;
}  // namespace talk

// The talk manager as the scripts read it.
struct TalkManager : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = talk::kManagerSize;
  // The cursor while a choice is open; then 1..n, talk::kTimedOut or talk::kCancelled.
  GuestField<std::int32_t> answer() const { return At<std::int32_t>(talk::kAnswer); }
  // The id of the choice's line.
  GuestField<std::int32_t> select_line() const { return At<std::int32_t>(talk::kSelectLine); }
};

// The event scripts' request of a line in the placed balloon.
struct SerifRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 32;
  // Bit 0: the position is given.
  GuestField<std::int32_t> flags() const { return At<std::int32_t>(0); }
  GuestPtrField<CharaStatus> speaker() const { return PtrAt<CharaStatus>(4); }
  GuestPtrField<CharaStatus> listener() const { return PtrAt<CharaStatus>(8); }
  // UTF-16.
  GuestPtrField<GuestField<std::uint16_t>> text() const { return PtrAt<GuestField<std::uint16_t>>(12); }
  GuestField<std::int32_t> shape() const { return At<std::int32_t>(16); }
  GuestField<std::int32_t> frames() const { return At<std::int32_t>(20); }
  GuestField<std::int32_t> x() const { return At<std::int32_t>(24); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(28); }
};

// The event scripts' request of a choice.
struct TalkSelectRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 36;
  GuestPtrField<CharaStatus> speaker() const { return PtrAt<CharaStatus>(0); }
  GuestPtrField<CharaStatus> listener() const { return PtrAt<CharaStatus>(4); }
  GuestField<std::int32_t> frames() const { return At<std::int32_t>(8); }
  GuestField<std::int32_t> shape() const { return At<std::int32_t>(12); }
  // -1.
  GuestField<std::int32_t> hint() const { return At<std::int32_t>(16); }
  GuestPtrField<GuestField<std::uint16_t>> text() const { return PtrAt<GuestField<std::uint16_t>>(20); }
  GuestField<std::int32_t> position_flag() const { return At<std::int32_t>(24); }
  GuestField<std::int32_t> x() const { return At<std::int32_t>(28); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(32); }
};

GuestAddr SpeechLine_New(GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape);

void Talk_Init(GuestAddr manager);
void Talk_Free(GuestAddr manager, std::int32_t flag);
void Talk_Draw(GuestAddr manager);
std::int32_t Talk_Update(GuestAddr manager, GuestAddr camera, GuestAddr list);
std::int32_t Talk_IsTalking(GuestAddr manager, std::int32_t id);
std::int32_t Talk_GetPartner(GuestAddr manager, std::int32_t id);
std::int32_t Talk_IsLineActive(GuestAddr manager, std::int32_t line);
void Talk_ActivateLine(GuestAddr manager, std::int32_t line);
void Talk_FinishLinesOf(GuestAddr manager, std::int32_t id);
void Talk_FinishLinesTo(GuestAddr manager, std::int32_t id);
void Talk_DeleteSerif(GuestAddr manager, std::int32_t line);
void Talk_DeleteSelect(GuestAddr manager);
// The player's follow camera (192 bytes, the inside or outside parameters)
// made and pushed on the camera manager.
void Talk_PushPlayerCamera(GuestAddr camera, GuestAddr list);
std::int32_t Talk_EndCamera(GuestAddr manager, GuestAddr camera, GuestAddr list, std::int32_t a, std::int32_t b);

std::int32_t Talk_AddLine(GuestAddr manager, GuestAddr speaker, GuestAddr listener, GuestAddr text,
                          std::int32_t shape, std::int32_t frames, std::int32_t look);
std::int32_t Talk_AddChoice(GuestAddr manager, GuestAddr speaker, GuestAddr listener, GuestAddr text,
                            std::int32_t shape, std::int32_t options, std::int32_t frames);
std::int32_t Talk_SetSerif(GuestAddr manager, GuestAddr speaker, GuestAddr listener, GuestAddr text,
                           std::int32_t shape, std::int32_t frames);
// record {flags (bit 0 position given), speaker, listener, text, shape,
// frames, x, y}
std::int32_t Talk_SetSerif2(GuestAddr manager, GuestAddr record);
// record: a widget show record with the frames at +8.
std::int32_t Talk_SetTalkSelect(GuestAddr manager, std::int32_t options, GuestAddr record);

// The choice cursor step: up (-1) and down (+1) with wrapping over 1..options;
// one option never moves.
std::int32_t Talk_StepCursor(std::int32_t cursor, std::int32_t options, std::uint32_t buttons);

// QMR_TEST_SAY is read at the next update again, its counters restarted (for
// tests).
void Talk_ResetTestSay();
