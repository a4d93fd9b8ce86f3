/*
 * Runs the talk manager's speech lines, held in a guest list, once per frame. Lines come in
 * through Talk_AddLine and Talk_AddChoice, or through the script calls Talk_SetSerif,
 * Talk_SetSerif2 and Talk_SetTalkSelect; each line owns a copy of its text and gets its widget
 * when it becomes active. Talk_Update walks the list: inactive lines wait, and active ones step
 * pad input and timers, make any missing widget and start the talk camera for a two-party line. A
 * line leaves once it is finished or its keep count runs out; its removal settles a choice's
 * answer, can end the camera and frees the line. A test hook driven by QMR_TEST_SAY runs at the
 * start of every update.
 */
#include "game/ui/talk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/game_data.h"
#include "game/chara/chara_list.h"
#include "game/ui/speech_widget.h"
#include "game/world/camera.h"
#include "game/world/chara_status.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace tk = talk;
namespace wd = widget;

namespace {

constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::uint32_t kTalkCamSize = 48, kControllerSize = 192;
// Scratch records: a show record and a look point.
constexpr GuestAddr kShowRecord = kGuestScratchStart + 0x3D00;
// Shared scratch records, rewritten before each use, so their contents only hold until the call
// that reads them.
constexpr GuestAddr kLookPoint = kGuestScratchStart + 0x3D40;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
// A null status gives -1, the value the manager's pair fields hold while no camera is on.
std::int32_t IdOf(GuestAddr status) { return status != 0 ? Guest_ReadI32(status) : -1; }

GuestAddr Lines(GuestAddr m) { return m + tk::kLines; }

template <typename F>
void EachLine(GuestAddr m, F&& f) {
  // The walk stops at the list's end or at a null node; a callback returning true stops it early.
  for (GuestAddr n = GList_First(Lines(m)); n != GList_End(Lines(m)) && n != 0; n = GList_NodeNext(n))
    if (f(GList_NodeValue(n))) return;
}

// A line's id is its own address, so this compares against each line's id field; it returns 0 once
// the line has been removed.
GuestAddr FindLine(GuestAddr m, std::int32_t id) {
  GuestAddr found = 0;
  EachLine(m, [&](GuestAddr l) {
    if (I32(l + tk::kId) != id) return false;
    found = l;
    return true;
  });
  return found;
}

// Allocates 2n+2 bytes and copies n UTF-16 units; for example, length 5 gives a 12-byte block with
// 10 bytes copied. A negative length is taken as 1023 units.
GuestAddr CopyText(GuestAddr text) {
  if (text == 0) return 0;
  std::int32_t n = WStr_Length(text);
  if (n < 0) n = 1023;
  const GuestAddr copy = Guest_Addr(Guest_Alloc(2 * static_cast<std::uint32_t>(n) + 2));
  if (copy == 0) return 0;
  std::memcpy(Guest_Ptr(copy), Guest_Ptr(text), 2 * static_cast<std::size_t>(n));
  return copy;
}

// Monologues use remark widgets or self-made choice boxes and never start the talk camera.
bool IsMonologue(GuestAddr l) { return U32(l + tk::kSpeaker) == U32(l + tk::kListener); }

// Makes, shows and lists a widget; its address, 0 when it could not be made.
GuestAddr MakeWidget(GuestAddr m, wd::Kind kind, const ShowRecord& r) {
  const GuestAddr w = Widget_New(kind);
  if (w == 0) return 0;
  ShowRecord_Write(kShowRecord, r);
  Widget_CallShow(w, kShowRecord);
  // When listing fails, the widget is deleted and 0 comes back; MakeWidgets then leaves the line's
  // widget fields at 0, so Talk_UpdateTalk_Update tries again next frame.
  if (!WidgetList_Add(U32(m + tk::kWidgets), w)) {
    Widget_Delete(w);
    return 0;
  }
  return w;
}

// The balloon or choice box of an active line, unless it is a monologue's
// remark.
void MakeWidgets(GuestAddr m, GuestAddr l) {
  // A monologue's remark widget was already made in Talk_AddLine; returning here keeps a second
  // one from being made.
  if (U32(l + tk::kRemark) != 0) return;
  const GuestAddr speaker = U32(l + tk::kSpeaker), listener = U32(l + tk::kListener);
  if (I32(l + tk::kOptions) < 1) {
    const GuestAddr w = MakeWidget(m, wd::kBalloon,
                                   {speaker, listener, I32(l + tk::kTimer), I32(l + tk::kShape), I32(l + tk::kHint),
                                    U32(l + tk::kText), 0, 0, 0});
    if (w == 0) return;
    Guest_WriteU32(l + tk::kBalloon, w);
    // The balloon's direction is saved so a later Talk_AddLine by the starting speaker can pass it
    // on as its hint.
    SetI32(m + tk::kLastDirection, I32(w + wd::kDirection));
    Se(0);
  } else {
    const GuestAddr w = MakeWidget(
        m, wd::kChoice, {speaker, listener, I32(l + tk::kTimer), I32(l + tk::kShape), -1, U32(l + tk::kText)});
    if (w == 0) return;
    Guest_WriteU32(l + tk::kChoice, w);
    Se(1);
    // The cursor stays at 0 until StepInput opens input after the delay and moves it to the stored
    // answer.
    Choice_SetCursor(w, 0);
  }
}

GuestAddr NewLine(GuestAddr m, GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape) {
  (void)m;
  return SpeechLine_New(speaker, listener, text, shape);
}

// If the insert fails, this frees the line's text and line and ends its widgets, and returns false
// so callers give 0 instead of an id.
bool Append(GuestAddr m, GuestAddr l) {
  if (GList_Insert(Lines(m), GList_End(Lines(m)), l) != 0) return true;
  Guest_Free(Guest_Ptr(U32(l + tk::kText)));
  Widget_End(U32(l + tk::kBalloon));
  Widget_End(U32(l + tk::kChoice));
  Widget_End(U32(l + tk::kRemark));
  Guest_Free(Guest_Ptr(l));
  return false;
}

// The look point is the target's position raised by its head height, with w = 1; `who` must be
// non-null, because its first word is read as the looking character's id.
void SetLook(GuestAddr list, GuestAddr who, GuestAddr at) {
  const CharaStatus s{at};
  Guest_WriteF32(kLookPoint, s.position()[0]);
  Guest_WriteF32(kLookPoint + 4, s.position()[1] + s.head_height());
  Guest_WriteF32(kLookPoint + 8, s.position()[2]);
  Guest_WriteF32(kLookPoint + 12, 1.0f);
  CharaList_SetLookPoint(list, Guest_ReadI32(who), kLookPoint);
}

// The ids go both into the pair, which Talk_EndCamera matches, and into the start fields, which
// Talk_AddLine uses for hint reuse. Routines are paused and the camera flag is set even when the
// camera allocation fails.
void StartCamera(GuestAddr m, GuestAddr camera, GuestAddr list, GuestAddr speaker, GuestAddr listener) {
  const std::int32_t a = IdOf(speaker), b = IdOf(listener);
  SetI32(m + tk::kPairA, a);
  SetI32(m + tk::kPairB, b);
  SetI32(m + tk::kStartSpeaker, a);
  SetI32(m + tk::kStartListener, b);
  const GuestAddr cam = Guest_Addr(Guest_Alloc(kTalkCamSize));
  if (cam != 0) {
    TalkCam_Init(cam);
    TalkCam_Set(1.2f, 10.0f, cam, speaker, listener);
    Camera_PushController(camera, cam);
  }
  CharaList_PauseRoutine(list, a);
  CharaList_PauseRoutine(list, b);
  SetI32(m + tk::kCameraOn, 1);
}

// Steps 4 of a line not yet done: confirm, cursor, cancel and timer.
void StepInput(GuestAddr m, GuestAddr l) {
  const std::uint32_t pad = Pad_GetManager();
  const std::uint16_t pressed = Pad_GetPressed(pad, 0);
  const std::int32_t options = I32(l + tk::kOptions);
  // A plain line needing confirmation counts its delay down every frame, and a press in the 0xF0
  // bits is accepted only once the value read is below 1. With a delay of 6, the press counts from
  // the seventh frame on.
  if (options < 1) {
    if (I32(l + tk::kConfirm) != 0) {
      const std::int32_t delay = I32(l + tk::kDelay);
      SetI32(l + tk::kDelay, delay - 1);
      if (delay < 1 && (pressed & 0xF0) != 0) {
        Se(5);
        SetI32(l + tk::kDone, 1);
      }
    }
  } else {
    const GuestAddr w = U32(l + tk::kChoice);
    // A choice ignores input until its delay runs out; input then opens and the cursor jumps to
    // the stored answer, which the add calls set to 1.
    if (I32(m + tk::kInput) == 0) {
      const std::int32_t delay = I32(l + tk::kDelay);
      SetI32(l + tk::kDelay, delay - 1);
      if (delay < 1) {
        SetI32(m + tk::kInput, 1);
        Choice_SetCursor(w, I32(m + tk::kAnswer));
      }
    }
    if (I32(m + tk::kInput) != 0) {
      const std::uint32_t buttons = pressed | Pad_GetStickPressed(pad, 0);
      // The cursor moves only with more than one option; each move bit plays a sound.
      if (options > 1) {
        if ((buttons & 0x1000) != 0) Se(2);
        if ((buttons & 0x4000) != 0) Se(2);
        const std::int32_t cursor = Talk_StepCursor(I32(m + tk::kAnswer), options, buttons);
        SetI32(m + tk::kAnswer, cursor);
        Choice_SetCursor(w, cursor);
      }
      // Confirming needs a nonzero answer. Cancelling is only for choices not made by scripts: it
      // stores -1, which Remove turns into talk::kCancelled, then re-reads and resets the pads.
      if ((buttons & 0x40) != 0 && I32(m + tk::kAnswer) != 0) {
        Se(5);
        SetI32(l + tk::kDone, 1);
      } else if ((buttons & 0x10) != 0 && I32(l + tk::kScript) == 0) {
        Se(7);
        SetI32(l + tk::kDone, 1);
        SetI32(m + tk::kAnswer, -1);
        Pad_ReadAll();
        Pad_Reset();
      }
    }
  }
  // A timer below 0 means no limit. Otherwise it counts down, and the line ends with
  // talk::kTimedOut when the new value is 0. Frames 3 end on the third frame, while frames 0 go to
  // -1 and never end.
  const std::int32_t timer = I32(l + tk::kTimer);
  if (timer >= 0) {
    SetI32(l + tk::kTimer, timer - 1);
    if (timer - 1 == 0) {
      SetI32(l + tk::kDone, 1);
      SetI32(m + tk::kAnswer, tk::kTimedOut);
    }
  }
}

// Step 6: the line leaves the list; returns the node after it.
GuestAddr Remove(GuestAddr m, GuestAddr camera, GuestAddr list, GuestAddr node) {
  const GuestAddr l = GList_NodeValue(node);
  // Talk_EndCamera only acts when this line's pair is the camera's pair, in the same order.
  if (I32(l + tk::kScript) != 0)
    Talk_EndCamera(m, camera, list, IdOf(U32(l + tk::kSpeaker)), IdOf(U32(l + tk::kListener)));
  // For a choice, an answer still at -1 becomes talk::kCancelled, input closes and the speaker's
  // id is recorded as the last chooser.
  if (I32(l + tk::kOptions) > 0) {
    if (I32(m + tk::kAnswer) == -1) SetI32(m + tk::kAnswer, tk::kCancelled);
    SetI32(m + tk::kInput, 0);
    SetI32(m + tk::kLastChooser, IdOf(U32(l + tk::kSpeaker)));
  }
  Guest_Free(Guest_Ptr(U32(l + tk::kText)));
  Widget_End(U32(l + tk::kBalloon));
  Widget_End(U32(l + tk::kChoice));
  Guest_WriteU32(l + tk::kRemark, 0);
  Guest_Free(Guest_Ptr(l));
  // The erase returns the node after this one, so Talk_Update keeps walking without rereading a
  // freed node.
  return GList_Erase(Lines(m), node);
}

// ---- QMR_TEST_SAY ---------------------------------------------------------------

struct TestSay {
  bool read = false;
  bool set = false;
  bool remark = false;
  std::int32_t start = 0, speaker = 0;
  std::int32_t frames = 0, state = 0;
};
// A function-local static, so Talk_ResetTestSay can replace it wholesale.
TestSay& Say() {
  static TestSay s;
  return s;
}

// Widens the ASCII text into a temporary UTF-16 block, treating bytes as unsigned. The add calls
// copy the text, so the block is freed right after. Returns the line's id, or 0 when the block
// could not be allocated.
std::int32_t SayText(GuestAddr m, const char* text, GuestAddr speaker, GuestAddr listener, std::int32_t shape,
                     std::int32_t frames, std::int32_t look, std::int32_t options) {
  const std::size_t n = std::strlen(text);
  const GuestAddr wide = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * n + 2)));
  if (wide == 0) return 0;
  for (std::size_t k = 0; k < n; ++k)
    Guest_WriteU16(wide + 2 * static_cast<GuestAddr>(k), static_cast<std::uint8_t>(text[k]));
  const std::int32_t id = options > 0 ? Talk_AddChoice(m, speaker, listener, wide, shape, options, frames)
                                      : Talk_AddLine(m, speaker, listener, wide, shape, frames, look);
  Guest_Free(Guest_Ptr(wide));
  return id;
}

void RunTestSay(GuestAddr m, GuestAddr list) {
  TestSay& s = Say();
  if (!s.read) {
    s.read = true;
    const char* value = std::getenv("QMR_TEST_SAY");
    s.set = value != nullptr;
    if (s.set) {
      // The value is "start:speaker", and ":r" anywhere in it selects a remark; for example,
      // "120:5:r" gives start 120, speaker 5 and a remark.
      std::sscanf(value, "%d:%d", &s.start, &s.speaker);
      s.remark = std::strstr(value, ":r") != nullptr;
    }
  }
  if (!s.set) return;
  ++s.frames;
  const GuestAddr x = CharaList_GetStatus(list, s.speaker);
  const GuestAddr player = CharaList_GetStatus(list, 0);
  // The frame count keeps rising while either status is missing, so the start check can pass as
  // soon as both exist.
  if (x == 0 || player == 0) return;
  const std::int32_t fps = Fps();
  if (s.state == 0 && s.frames >= s.start) {
    // A remark is one monologue lasting 8 seconds of frames. Otherwise a line to the player with
    // no time limit is activated at once, together with the player's 4-second monologue reply.
    if (s.remark) {
      SayText(m, "Fine weather\nfor a walk.", x, x, 0, fps * 8, s.speaker, 0);
      s.state = 3;
    } else {
      Talk_ActivateLine(m, SayText(m, "You there! State your\nbusiness in Kessaro.", x, player, 0, -1, s.speaker, 0));
      SayText(m, "Hmph.", player, player, 1, fps * 4, 0, 0);
      s.state = 1;
    }
  } else if (s.state == 1 && GList_First(Lines(m)) == GList_End(Lines(m))) {
    Talk_ActivateLine(m, SayText(m, "Just passing through.\nNone of your concern.\n(Say nothing)", x, player, 0,
                                 fps * 20, -1, 3));
    s.state = 2;
  }
}

}  // namespace

// Defaults: the id is the line's own address, no hint, no timer, active, needing confirmation, a
// half-second input delay and a fifth-second keep. The text is copied, so the caller keeps its
// own; returns 0 when allocation fails.
GuestAddr SpeechLine_New(GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape) {
  const GuestAddr l = Guest_Addr(Guest_Alloc(tk::kLineSize));
  if (l == 0) return 0;
  Guest_WriteU32(l + tk::kSpeaker, speaker);
  Guest_WriteU32(l + tk::kListener, listener);
  if (text != 0) Guest_WriteU32(l + tk::kText, CopyText(text));
  SetI32(l + tk::kId, static_cast<std::int32_t>(l));
  SetI32(l + tk::kHint, -1);
  SetI32(l + tk::kTimer, -1);
  SetI32(l + tk::kActive, 1);
  SetI32(l + tk::kConfirm, 1);
  SetI32(l + tk::kShape, shape);
  SetI32(l + tk::kDelay, Fps() / 2);
  SetI32(l + tk::kKept, Fps() / 5);
  SetI32(l + tk::kLook, -1);
  return l;
}

void Talk_Init(GuestAddr m) {
  GList_Init(Lines(m));
  const GuestAddr list = Guest_Addr(Guest_Alloc(wd::kListSize));
  // The widget list field may hold 0 after a failed allocation; Talk_Draw and Talk_Update check
  // it.
  if (list != 0) WidgetList_Init(list);
  Guest_WriteU32(m + tk::kWidgets, list);
  SetI32(m + tk::kCameraOn, 0);
  SetI32(m + tk::kInput, 0);
  // This sets the five words from offset 40 to 56 to -1: pair A, pair B, last direction, start
  // speaker and start listener.
  for (GuestAddr k = tk::kPairA; k <= tk::kStartListener; k += 4) SetI32(m + k, -1);
}

// Frees every line's text, widgets and block, then clears the list and the widget list; the
// manager itself is freed only when Guest_DestroyFrees(flag) says so.
void Talk_Free(GuestAddr m, std::int32_t flag) {
  if (m == 0) return;
  EachLine(m, [](GuestAddr l) {
    Guest_Free(Guest_Ptr(U32(l + tk::kText)));
    Widget_End(U32(l + tk::kBalloon));
    Widget_End(U32(l + tk::kChoice));
    Guest_Free(Guest_Ptr(l));
    return false;
  });
  GList_Clear(Lines(m));
  WidgetList_Free(U32(m + tk::kWidgets), 1);
  Guest_WriteU32(m + tk::kWidgets, 0);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(m));
}

void Talk_Draw(GuestAddr m) {
  if (U32(m + tk::kWidgets) != 0) WidgetList_Draw(U32(m + tk::kWidgets));
}

// With options 3, going back from 1 gives 0, which wraps to 3, and going forward from 3 gives 4,
// which wraps to 1. Both bits at once leave the cursor unchanged.
std::int32_t Talk_StepCursor(std::int32_t cursor, std::int32_t options, std::uint32_t buttons) {
  if (options <= 1) return cursor;
  if ((buttons & 0x1000) != 0) --cursor;
  if ((buttons & 0x4000) != 0) ++cursor;
  if (cursor < 1) cursor = options;
  if (cursor > options) cursor = 1;
  return cursor;
}

std::int32_t Talk_Update(GuestAddr m, GuestAddr camera, GuestAddr list) {
  RunTestSay(m, list);
  for (GuestAddr node = GList_First(Lines(m)); node != GList_End(Lines(m)) && node != 0;) {
    const GuestAddr l = GList_NodeValue(node);
    // Inactive lines only leave when finished; otherwise they wait for Talk_ActivateLine.
    if (I32(l + tk::kActive) == 0) {
      node = I32(l + tk::kFinished) != 0 ? Remove(m, camera, list, node) : GList_NodeNext(node);
      continue;
    }
    bool expired = false;
    // A done line keeps showing for its keep count plus one frame; with Talk_AddLine's fps/10 at
    // 60 fps, it expires on the seventh frame.
    if (I32(l + tk::kDone) != 0) {
      const std::int32_t kept = I32(l + tk::kKept);
      SetI32(l + tk::kKept, kept - 1);
      expired = kept < 1;
      if (U32(l + tk::kBalloon) == 0 && U32(l + tk::kChoice) == 0) MakeWidgets(m, l);
    } else {
      StepInput(m, l);
      if (U32(l + tk::kBalloon) == 0 && U32(l + tk::kChoice) == 0) MakeWidgets(m, l);
    }
    const bool finished = I32(l + tk::kFinished) != 0;
    const GuestAddr speaker = U32(l + tk::kSpeaker), listener = U32(l + tk::kListener);
    // A line finished from outside goes now and starts no camera: after
    // DeleteSerif(-1) the flag stays clear.
    if (!IsMonologue(l) && I32(l + tk::kScript) == 0 && !finished) {
      // The camera starts once per conversation; a look id other than -1 replaces the listener as
      // the one the speaker faces.
      if (I32(m + tk::kCameraOn) == 0) StartCamera(m, camera, list, speaker, listener);
      const std::int32_t look = I32(l + tk::kLook);
      const GuestAddr partner = look != -1 ? CharaList_GetStatus(list, look) : listener;
      if (partner != 0 && speaker != 0) {
        SetLook(list, speaker, partner);
        SetLook(list, partner, speaker);
      }
    }
    node = finished || expired ? Remove(m, camera, list, node) : GList_NodeNext(node);
  }
  if (U32(m + tk::kWidgets) != 0) WidgetList_Update(U32(m + tk::kWidgets));
  // Always returns 1.
  return 1;
}

// Returns 1 when any line has the id as speaker or listener; otherwise it returns the camera flag,
// whatever the id.
std::int32_t Talk_IsTalking(GuestAddr m, std::int32_t id) {
  bool talking = false;
  EachLine(m, [&](GuestAddr l) {
    talking = IdOf(U32(l + tk::kSpeaker)) == id || IdOf(U32(l + tk::kListener)) == id;
    return talking;
  });
  return talking ? 1 : I32(m + tk::kCameraOn);
}

// The first line involving the id gives the other party; failing that, the camera pair answers
// while the camera is on; otherwise the result is -1.
std::int32_t Talk_GetPartner(GuestAddr m, std::int32_t id) {
  std::int32_t partner = -1;
  bool found = false;
  EachLine(m, [&](GuestAddr l) {
    const std::int32_t a = IdOf(U32(l + tk::kSpeaker)), b = IdOf(U32(l + tk::kListener));
    if (a != id && b != id) return false;
    partner = a == id ? b : a;
    found = true;
    return true;
  });
  if (found) return partner;
  if (I32(m + tk::kCameraOn) != 0) {
    if (I32(m + tk::kPairA) == id) return I32(m + tk::kPairB);
    if (I32(m + tk::kPairB) == id) return I32(m + tk::kPairA);
  }
  return -1;
}

std::int32_t Talk_IsLineActive(GuestAddr m, std::int32_t line) { return FindLine(m, line) != 0 ? 1 : 0; }

void Talk_ActivateLine(GuestAddr m, std::int32_t line) {
  const GuestAddr l = FindLine(m, line);
  if (l != 0) SetI32(l + tk::kActive, 1);
}

// Also marking the lines as script lines keeps Talk_Update from starting a camera for them and
// makes Remove try to end the camera with their pair.
void Talk_FinishLinesOf(GuestAddr m, std::int32_t id) {
  EachLine(m, [&](GuestAddr l) {
    if (IdOf(U32(l + tk::kSpeaker)) == id) {
      SetI32(l + tk::kFinished, 1);
      SetI32(l + tk::kScript, 1);
    }
    return false;
  });
}

// Only active lines addressed to the id are finished; waiting ones stay.
void Talk_FinishLinesTo(GuestAddr m, std::int32_t id) {
  EachLine(m, [&](GuestAddr l) {
    if (I32(l + tk::kActive) != 0 && IdOf(U32(l + tk::kListener)) == id) SetI32(l + tk::kFinished, 1);
    return false;
  });
}

void Talk_DeleteSerif(GuestAddr m, std::int32_t line) {
  // -1 finishes every line and clears the camera flag directly, so the Talk_EndCamera calls made
  // while those lines are removed return 0.
  if (line == -1) {
    EachLine(m, [](GuestAddr l) {
      SetI32(l + tk::kFinished, 1);
      return false;
    });
    SetI32(m + tk::kCameraOn, 0);
    return;
  }
  const GuestAddr l = FindLine(m, line);
  if (l != 0) SetI32(l + tk::kFinished, 1);
}

// A select line already removed matches nothing, so nothing happens.
void Talk_DeleteSelect(GuestAddr m) { Talk_DeleteSerif(m, I32(m + tk::kSelectLine)); }

// Follows the player's status (id 0); nothing is pushed when allocation fails.
void Talk_PushPlayerCamera(GuestAddr camera, GuestAddr list) {
  const GuestAddr controller = Guest_Addr(Guest_Alloc(kControllerSize));
  if (controller == 0) return;
  FollowCam_Init(controller, CharaList_GetStatus(list, 0), Camera_FollowParams());
  Camera_PushController(camera, controller);
}

// Acts only when the camera is on and a and b match the pair in order; it returns 1 after
// restoring the follow camera, resuming both routines, clearing look points and resetting the ids.
std::int32_t Talk_EndCamera(GuestAddr m, GuestAddr camera, GuestAddr list, std::int32_t a, std::int32_t b) {
  if (I32(m + tk::kCameraOn) == 0 || I32(m + tk::kPairA) != a || I32(m + tk::kPairB) != b) return 0;
  Talk_PushPlayerCamera(camera, list);
  CharaList_ResumeRoutine(list, a);
  CharaList_ResumeRoutine(list, b);
  CharaList_ClearLookPoints(list);
  SetI32(m + tk::kPairA, -1);
  SetI32(m + tk::kPairB, -1);
  SetI32(m + tk::kStartSpeaker, -1);
  SetI32(m + tk::kStartListener, -1);
  SetI32(m + tk::kCameraOn, 0);
  return 1;
}

std::int32_t Talk_AddLine(GuestAddr m, GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape,
                          std::int32_t frames, std::int32_t look) {
  const GuestAddr l = NewLine(m, speaker, listener, text, shape);
  if (l == 0) return 0;
  SetI32(l + tk::kTimer, frames);
  SetI32(l + tk::kDelay, Fps() / 10);
  SetI32(l + tk::kKept, Fps() / 10);
  SetI32(l + tk::kLook, look);
  // A line from the conversation's starting speaker reuses the last balloon direction as its hint.
  if (IdOf(speaker) == I32(m + tk::kStartSpeaker)) SetI32(l + tk::kHint, I32(m + tk::kLastDirection));
  // A monologue gets no confirmation step, its remark widget at once, and stays active. A
  // two-party line starts inactive until Talk_ActivateLine, and input is reset.
  if (IsMonologue(l)) {
    SetI32(l + tk::kConfirm, 0);
    Guest_WriteU32(l + tk::kRemark,
                   MakeWidget(m, wd::kRemark, {speaker, listener, frames, shape, -1, U32(l + tk::kText)}));
  } else {
    SetI32(l + tk::kActive, 0);
    SetI32(m + tk::kInput, 0);
  }
  return Append(m, l) ? I32(l + tk::kId) : 0;
}

std::int32_t Talk_AddChoice(GuestAddr m, GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape,
                            std::int32_t options, std::int32_t frames) {
  const GuestAddr l = NewLine(m, speaker, listener, text, shape);
  if (l == 0) return 0;
  SetI32(l + tk::kConfirm, 0);
  SetI32(l + tk::kTimer, frames);
  SetI32(l + tk::kOptions, options);
  // A monologue choice shows its box now and stays active; otherwise the line waits inactive and
  // Talk_Update makes the box once it is activated.
  if (IsMonologue(l)) {
    const GuestAddr w = MakeWidget(m, wd::kChoice, {speaker, listener, frames, shape, -1, U32(l + tk::kText)});
    Guest_WriteU32(l + tk::kChoice, w);
    Choice_SetCursor(w, 0);
  } else {
    SetI32(l + tk::kActive, 0);
  }
  if (!Append(m, l)) return 0;
  // The answer starts at 1 and the last chooser is cleared only after the line is in the list.
  SetI32(m + tk::kAnswer, 1);
  SetI32(m + tk::kInput, 0);
  SetI32(m + tk::kLastChooser, -1);
  return I32(l + tk::kId);
}

namespace {

// Script balloons are made at once, with no widget timer; the line's own timer ends them. The
// result is 1 even when the line could not be made.
std::int32_t ScriptBalloon(GuestAddr m, wd::Kind kind, GuestAddr speaker, GuestAddr listener, GuestAddr text,
                           std::int32_t shape, std::int32_t frames, std::int32_t flags, std::int32_t x,
                           std::int32_t y) {
  const GuestAddr l = NewLine(m, speaker, listener, text, shape);
  if (l == 0) return 1;
  Guest_WriteU32(l + tk::kBalloon,
                 MakeWidget(m, kind, {speaker, listener, -1, shape, -1, U32(l + tk::kText), flags, x, y}));
  SetI32(l + tk::kScript, 1);
  SetI32(l + tk::kTimer, frames);
  Se(0);
  Append(m, l);
  SetI32(m + tk::kInput, 0);
  return 1;
}

}  // namespace

std::int32_t Talk_SetSerif(GuestAddr m, GuestAddr speaker, GuestAddr listener, GuestAddr text, std::int32_t shape,
                           std::int32_t frames) {
  return ScriptBalloon(m, wd::kBalloon, speaker, listener, text, shape, frames, 0, 0, 0);
}

std::int32_t Talk_SetSerif2(GuestAddr m, GuestAddr request) {
  const SerifRequest r{request};
  // Only bit 0 of the request's flags reaches the widget.
  return ScriptBalloon(m, wd::kPlaced, r.speaker().get().addr(), r.listener().get().addr(), r.text().get().addr(),
                       r.shape(), r.frames(), r.flags() & 1, r.x(), r.y());
}

std::int32_t Talk_SetTalkSelect(GuestAddr m, std::int32_t options, GuestAddr request) {
  const TalkSelectRequest r{request};
  // The previous script choice is finished first, so only one exists at a time; the new line's id
  // is stored as the select line for Talk_DeleteSelect.
  Talk_DeleteSerif(m, I32(m + tk::kSelectLine));
  const GuestAddr speaker = r.speaker().get().addr(), listener = r.listener().get().addr();
  const GuestAddr l = NewLine(m, speaker, listener, r.text().get().addr(), r.shape());
  if (l == 0) return 0;
  SetI32(l + tk::kOptions, options);
  SetI32(l + tk::kTimer, r.frames());
  SetI32(l + tk::kConfirm, 0);
  SetI32(l + tk::kScript, 1);
  const GuestAddr w = MakeWidget(m, wd::kChoice,
                                 {speaker, listener, r.frames(), r.shape(), r.hint(), U32(l + tk::kText),
                                  r.position_flag(), r.x(), r.y()});
  Guest_WriteU32(l + tk::kChoice, w);
  Choice_SetCursor(w, 0);
  Se(1);
  if (!Append(m, l)) return 0;
  SetI32(m + tk::kAnswer, 1);
  SetI32(m + tk::kSelectLine, I32(l + tk::kId));
  SetI32(m + tk::kInput, 0);
  SetI32(m + tk::kLastChooser, -1);
  return I32(l + tk::kId);
}

// Resets every field, so the next update reads the variable again and starts counting frames from
// zero.
void Talk_ResetTestSay() { Say() = TestSay{}; }
