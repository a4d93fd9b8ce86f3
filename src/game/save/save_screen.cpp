// SaveScreen: saves the running game into the slot it was loaded from, from
// the gameplay scene's save mode or after the ending.
#include <string>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "game/ui/window_manager.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"

namespace {

// These are offsets into the screen's block: the caller's after_results flag, and the handle of
// the description window opened in phase 0 (0 when none is open).
constexpr std::uint32_t kAfterResults = 86244;
constexpr std::uint32_t kDescriptionBox = 86256;

// These are guest addresses of the message lists this screen starts; the word at kConfirmSlotArg,
// just after the confirm list, gets the slot message number chosen in phase 1 before phase 3
// starts that list.
constexpr GuestAddr kConfirmSlotList = 0x2daae0;
constexpr GuestAddr kConfirmSlotArg = 0x2daae4;
constexpr GuestAddr kRewriteSlotList = 0x2dad10;
constexpr GuestAddr kDeclinedAfterResultsList = 0x2daa80;
constexpr GuestAddr kDeclinedInGameList = 0x2daab0;
constexpr GuestAddr kFinalQuestionList = 0x2dab40;
constexpr GuestAddr kOverwriteAskList = 0x2dab50;

// Size of each kept text buffer, in bytes.
constexpr std::uint32_t kTextBytes = 2048;

// The description box's text and that of text 86, kept while the heap lives.
GuestAddr ProcessBuffer(int which) {
  // Two blocks made once per process: index 0 holds the description box's text and index 1 holds
  // text 86.
  static GuestKeptBlock buffers[2] = {GuestKeptBlock(kTextBytes), GuestKeptBlock(kTextBytes)};
  return buffers[which].Get();
}

// Errors show in phase 10, notices in phase 9.
struct Save : McSteps {
  void Error(std::int32_t text) const { McSteps::Error(text, 10); }
  void Notice(std::int32_t text) const { McSteps::Notice(text, 9); }
  // True when the list began; several callers return 0 from Update on false, which ends the
  // screen.
  bool Start(GuestAddr list) const { return McScreen_BeginList(s, list) != 0; }
  // Closes every window, the screen's own included.
  void CloseAll() const {
    Window_CloseAll(Guest_ReadU32(kGuestWindowManagerWord));
    // The handle fields are zeroed too, so phase 11 finds no box left to close.
    for (std::uint32_t field : {kDescriptionBox, mc::kChoiceWindow, mc::kMessageBox}) Guest_WriteU32(s + field, 0);
  }
  // A success message, held for F + 1 frames, then phase E.
  void Countdown(std::int32_t sub, std::int32_t text, std::int32_t frames, std::int32_t end) const {
    // Worked case: with F = 60, the first call shows the text and sets the countdown to 60. Each
    // later update takes one off, and the 61st of them brings it to -1 and switches to phase E.
    if (Get(mc::kSubState) == sub) {
      Show(text);
      Set(mc::kCountdown, frames);
      Sub(sub + 1);
    } else if (Get(mc::kSubState) == sub + 1) {
      Set(mc::kCountdown, Get(mc::kCountdown) - 1);
      if (Get(mc::kCountdown) < 0) Phase(end);
    }
  }
};

// Phase 0: the running game described in text 51, in a box above the card's
// messages.
void Describe(const Save& c) {
  // The slot index is read as signed and passed on unchecked.
  const std::int32_t n = Guest_ReadI32(kSelectedSlotWord);
  McScreen_DescribeSlot(c.s, 51, n, false);
  const GameState state{Save_GuestRecord(kGuestGameStateWord, kSaveSlotSize)};
  // state is false when the game-state pointer word is 0 or the record runs out of guest memory;
  // scene word 1 marks a finished game here.
  if (state && state.scene_word() == 1) {
    // A finished game: its name, then text 78 in quotes.
    const std::u16string name = McText_Read(state.name().addr(), 16);
    std::u16string text = McScreen_GetText(c.s, 51);
    // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on u" " + text.
    std::u16string ending = u" ";
    ending.append(McScreen_GetText(c.s, 78)).append(u"\"");
    // With no name, the whole text becomes the quoted ending. Otherwise text 51 is cut just after
    // the first occurrence of the name: "Slot 1: Ann, 3h" with name "Ann" becomes "Slot 1: Ann "
    // plus text 78 and a closing quote. A text without the name is kept as it is.
    if (name.empty()) {
      text = ending;
    } else if (const std::size_t at = text.find(name); at != std::u16string::npos) {
      text = text.substr(0, at + name.size()) + ending;
    }
    // Kept as text 51's replacement in the screen's host state.
    McScreen_HostState(c.s).replaced[51] = text;
  }
  // The caption is a pointer to this buffer, so the text lives in the kept block rather than in
  // one freed with the description.
  const GuestAddr buffer = ProcessBuffer(0);
  McText_Store(buffer, McScreen_GetText(c.s, 51));
  const WindowDesc desc = WindowDesc_New();
  // If the description cannot be allocated, no box opens and the screen still moves on to phase 1.
  if (desc.addr() != 0) {
    desc.x() = 0;
    desc.y() = 120;
    desc.depth() = 0xffffe6;
    desc.caption() = GuestPtr<GuestField<std::uint16_t>>{buffer};
    desc.priority() = 2;
    // The window's handle is kept for CloseAll and phase 11; the description is freed once the
    // window is open.
    c.Set(kDescriptionBox, static_cast<std::int32_t>(
                               Window_OpenNoFocus(Guest_ReadU32(kGuestWindowManagerWord), desc.addr())));
    Guest_Free(Guest_Ptr(desc.addr()));
  }
  c.Phase(1);
}

// The slot message for a card that holds a sound save.
std::int32_t SlotMessage(const Save& c, std::int32_t n) {
  // r is true when bit 0x400 of the port's card flags is clear; each result picks one of two text
  // numbers by it.
  const bool r = (MemCard_GetFlags(c.Get(mc::kPort)) & 0x400) == 0;
  // Out-of-range or invalid slots get the broken-slot message, 45 or 20.
  if (n < 0 || n > 2 || SaveSlot_Verify(c.Image(), static_cast<std::uint32_t>(n)) != 0) return r ? 45 : 20;
  const GuestAddr slot = c.s + mc::kImage + SaveSlot_Offset(static_cast<std::uint32_t>(n));
  // First words 3 and 0 mark a fresh slot; a first word of 1 has its own message, and any other
  // valid slot gets 27 or 16.
  if (Guest_ReadU32(slot) == 3 && Guest_ReadU32(slot + 4) == 0) return r ? 25 : 17;
  if (Guest_ReadU32(slot) == 1) return r ? 26 : 22;
  return r ? 27 : 16;
}

}  // namespace

GuestAddr SaveScreen_Init(GuestAddr memory, std::int32_t after_results) {
  // A null block returns 0 untouched. Otherwise the shared card-screen fields are set up first,
  // then this screen's vtable and its own fields, and memory itself is returned.
  if (memory == 0) return 0;
  McScreen_Init(memory);
  Guest_WriteU32(memory, kSaveScreenVtable);
  Guest_WriteI32(memory + kSaveScreenResult, 0);
  Guest_WriteI32(memory + kAfterResults, after_results);
  Guest_WriteU8(memory + 86252, 0);
  Guest_WriteU32(memory + kDescriptionBox, 0);
  // The shared message position starts at 20; phase 1 may move it to -30, and phase 10 puts it
  // back.
  Guest_WriteI32(kMcMessageYWord, 20);
  McScreen_ResetPhase(memory);
  return memory;
}

void SaveScreen_Reset(GuestAddr screen) {
  // Only the phase is reset; the after_results flag and the description box handle stay.
  if (screen != 0) McScreen_ResetPhase(screen);
}

// Returns 1 while the screen stays up, and 0 when it ends, either from phase 5 or when a list
// cannot be started.
std::int32_t SaveScreen_Update(GuestAddr screen) {
  if (screen == 0) return 0;
  McScreen_Step(screen);
  const Save c{{screen}};
  // Without its texts or icon nothing can be saved: back to play, nothing
  // written.
  if (McScreen_FilesMissing(screen)) {
    c.Set(kSaveScreenResult, 0);
    return 0;
  }
  const std::uint32_t pads = Pad_GetManager();
  // Buttons and stick presses of pad 0 count alike; only phase 14 reads them.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  const std::int32_t sub = c.Get(mc::kSubState);
  const std::int32_t n = Guest_ReadI32(kSelectedSlotWord);
  // The last list's result is read once before the switch, so a phase set in this update is acted
  // on in the next one.
  const std::int32_t v = c.Get(mc::kListResult);
  const std::int32_t frames = Guest_ReadI32(kGuestFrameRate);
  // After a successful save, phase 5 leaves at once when saving follows the results; phase 11 asks
  // the final question otherwise.
  const std::int32_t end = c.Get(kAfterResults) != 0 ? 5 : 11;

  switch (c.Get(mc::kPhase)) {
    case 0:
      if (c.Idle()) Describe(c);
      break;
    case 1:
      if (sub == 0) {
        if (!c.Idle()) break;
        // If the test list cannot start, the screen gives up and returns to play.
        if (!c.Start(mc_list::kTest)) return 0;
        c.Sub(1);
      } else if (c.Idle()) {
        if (v == kMcNoSpace) {
          c.Error(9);
        } else if (v == kMcUnformatted) {
          c.Error(46);
        } else if (v == kMcWrongCard) {
          c.Error(3);
        } else if (v == kMcSwapped) {
          c.Error(2);
        } else if (v == kMcUnusable || v == kMcNoSaveDir) {
          c.Phase(7);
        } else if (v == kMcBroken || v == kMcFailed) {
          // A broken or failed card with too little free space gets error 50, with messages moved
          // up to -30. With room, a fresh image is built and the text 86 window waits in phase 14.
          if (MemCard_GetFreeSpace(c.Get(mc::kPort)) < c.Get(mc::kNeededSpace)) {
            Guest_WriteI32(kMcMessageYWord, -30);
            c.Error(50);
          } else {
            SaveFile_Init(c.Image());
            c.CloseAll();
            c.Phase(14);
            const GuestAddr buffer = ProcessBuffer(1);
            McText_Store(buffer, McScreen_GetText(screen, 86));
            const WindowDesc desc = WindowDesc_New();
            if (desc.addr() != 0) {
              desc.caption() = GuestPtr<GuestField<std::uint16_t>>{buffer};
              Window_Open(Guest_ReadU32(kGuestWindowManagerWord), desc.addr());
              Guest_Free(Guest_Ptr(desc.addr()));
            }
          }
        } else if (v == 0) {
          // When the slot is readable, its message number fills the confirm list's argument and
          // the slot is described before the question.
          const std::int32_t e = SlotMessage(c, n);
          Guest_WriteI32(kConfirmSlotArg, e);
          McScreen_DescribeSlot(screen, e, n, true);
          c.Phase(3);
        } else {
          c.Error(24);
        }
      }
      break;
    case 2:
      if (sub == 0) {
        // For a new save, a fresh image with the running game in its selected slot is written by
        // the create list. Failure gives notice 14; success shows text 13, then the countdown.
        SaveFile_Init(c.Image());
        SaveSlot_Store(c.Image());
        if (!c.Start(mc_list::kCreate)) return 0;
        c.Sub(1);
      } else if (sub == 1) {
        if (c.Idle()) v != 0 ? c.Notice(14) : c.Sub(2);
      } else {
        c.Countdown(2, 13, frames, end);
      }
      break;
    case 3:
      if (sub == 0) {
        if (c.Idle() && c.Start(kConfirmSlotList)) c.Sub(1);
      } else if (c.Idle()) {
        // Row 0 confirms the save (phase 4); any other row declines it (phase 8).
        if (v == 0)
          c.Phase(c.Row() != 0 ? 8 : 4);
        else
          c.Phase(1);  // a swapped or wrong card, and anything unexpected
      }
      break;
    case 4:
      if (sub == 0) {
        // A slot outside the image would be stored nowhere and the card
        // rewritten all the same.
        if (n < 0 || n > 2) {
          c.Notice(30);
          break;
        }
        // The running game goes into the image read from the card, so the other slots keep what
        // the card held.
        SaveSlot_Store(c.Image());
        c.Set(mc::kSlot, n);
        if (c.Idle()) c.Start(kRewriteSlotList);
        // The sub-state advances even when the list could not start in this update.
        c.Sub(1);
      } else if (sub == 1) {
        if (c.Idle()) v != 0 ? c.Notice(30) : c.Sub(2);
      } else {
        c.Countdown(2, 29, frames, end);
      }
      break;
    case 5:
      // The screen ends here; kSaveScreenResult holds what phase 11 set, or else the 0 from Init.
      return 0;
    case 6:
      if (sub == 0) {
        // In the format offer, row 0 formats the card and goes on to create the save in phase 2,
        // another row declines, and a list error goes back to the card test.
        if (!c.Start(mc_list::kFormatAsk)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (v != 0) {
          c.Phase(1);
        } else if (c.Row() != 0) {
          c.Phase(8);
        } else {
          if (!c.Start(mc_list::kFormat)) return 0;
          c.Sub(2);
        }
      } else if (sub == 2 && c.Idle()) {
        v != 0 ? c.Notice(8) : c.Phase(2);
      }
      break;
    case 7:
      if (sub == 0) {
        if (!c.Start(mc_list::kNoSaveAsk)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (v == kMcNoSpace) {
          c.Error(9);
        } else if (v != 0) {
          c.Phase(1);  // a swapped card, and anything unexpected
        } else if (c.Row() != 0) {
          c.Phase(8);
        } else {
          if (!c.Start(mc_list::kMakeSaveDir)) return 0;
          c.Sub(2);
        }
      } else if (sub == 2 && c.Idle()) {
        // Making the save directory can still leave the card unusable, which leads to the format
        // offer.
        if (v == kMcUnusable || v == kMcNoSaveDir)
          c.Phase(6);
        else
          c.Phase(v != 0 ? 1 : 2);
      }
      break;
    case 8:
      if (sub == 0) {
        // The declined message depends on whether saving follows the results; confirming its row 0
        // leaves the screen, and anything else tests the card again.
        if (c.Idle()) c.Start(c.Get(kAfterResults) != 0 ? kDeclinedAfterResultsList : kDeclinedInGameList);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(v == 0 && c.Row() == 0 ? 5 : 1);
      }
      break;
    case 9:
      if (sub == 0) {
        if (c.Idle()) c.Start(mc_list::kNotice);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(1);
      }
      break;
    case 10:
      if (sub == 0) {
        // Puts back the message position that phase 1 may have moved to -30.
        Guest_WriteI32(kMcMessageYWord, 20);
        if (c.Idle()) c.Start(mc_list::kError);
        c.Sub(1);
      } else if (c.Idle()) {
        // A changed card is tested again; any other error ends in the declined message.
        c.Phase(v == kMcCardChanged ? 1 : 8);
      }
      break;
    case 11:
      if (sub == 0) {
        // The description box is closed before the final question, and its handle is cleared.
        const GuestAddr box = Guest_ReadU32(screen + kDescriptionBox);
        if (box != 0) Window_Close(Guest_ReadU32(kGuestWindowManagerWord), box);
        Guest_WriteU32(screen + kDescriptionBox, 0);
        if (!c.Start(kFinalQuestionList)) return 0;
        c.Sub(1);
      } else if (c.Idle()) {
        if (v == 0) {
          // Row 0 sets result 1; other rows leave 0.
          c.Set(kSaveScreenResult, c.Row() == 0 ? 1 : 0);
          c.Phase(5);
        } else {
          c.Phase(1);
        }
      }
      break;
    case 12:
      if (sub == 0) {
        if (!c.Idle()) break;
        if (!c.Start(kOverwriteAskList)) return 0;
        c.Sub(1);
      } else if (sub == 1) {
        if (!c.Idle()) break;
        if (v == 0 && c.Row() != 0) {
          c.Phase(8);
        } else if (v == 0) {
          // The running game goes into the fresh image, as for a new save:
          // written as it stood, the card would hold three empty slots and
          // the success message would lie.
          SaveFile_Init(c.Image());
          SaveSlot_Store(c.Image());
          // The start result is not checked; the next sub-state reads the list result.
          McScreen_BeginList(screen, mc_list::kWriteFresh);
          c.Sub(2);
        } else {
          c.Phase(1);  // a swapped card, and anything unexpected
        }
      } else if (sub == 2) {
        if (c.Idle()) v != 0 ? c.Notice(14) : c.Sub(3);
      } else {
        // Sub-states 0 and 1 belong to the question and 2 to the write, so the success countdown
        // starts at 3.
        c.Countdown(3, 13, frames, end);
      }
      break;
    case 14:
      if (sub == 0) {
        if (c.Idle()) c.Start(mc_list::kWait);
        c.Sub(1);
      } else if (c.Idle()) {
        // Confirm or cancel leads to the overwrite question, and a swapped card goes back to the
        // test. Both checks run, so if both happen in one update, phase 1 wins.
        if ((pressed & (kMcConfirm | kMcCancel)) != 0) {
          c.CloseAll();
          c.Phase(12);
        }
        if (v == kMcSwapped) {
          c.CloseAll();
          c.Phase(1);
        }
      }
      break;
    default:
      break;
  }
  // Every phase that gets here keeps the screen running.
  return 1;
}
