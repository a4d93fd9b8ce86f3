// Mode1, the load screen: checks the card, reads its save, shows the three
// slots with a details panel, and loads, copies or deletes a slot; or, when
// the "LOADSCREEN" screen is switched off, loads the last used slot at once.
#include <cstdio>
#include <cstring>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/host_save.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/mode1_rows.h"
#include "game/save/save_image.h"
#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/movie/movie.h"

namespace {

// The load screen's own command lists, beside the shared ones in mc_list; each is started through
// Load::Start.
constexpr GuestAddr kCreateAskList = 0x2da880;
constexpr GuestAddr kFormatAskList = 0x2da8b0;
constexpr GuestAddr kYesNoList = 0x2da8d0;
constexpr GuestAddr kSlotListList = 0x2da8e0;
constexpr GuestAddr kMenuList = 0x2da8f0;
constexpr GuestAddr kReadList = 0x2da950;
constexpr GuestAddr kCopyFreshList = 0x2dac20;
constexpr GuestAddr kDeleteFreshList = 0x2dac50;
constexpr GuestAddr kCopyList = 0x2dad30;
constexpr GuestAddr kDeleteList = 0x2dad50;

constexpr const char* kSaveFile = "/BAVRKQ-99017/BAVRKQ-99017";
// Sound numbers for Mode1_PlaySound: cursor move, confirm and back.
constexpr std::int32_t kSoundMove = 2, kSoundConfirm = 5, kSoundBack = 7;

// Frames the screen waits for its layout, in seconds of the game's rate.
constexpr std::int32_t kLayoutWaitSeconds = 10;

// Frame counts of PollLayout, one per screen address; Init and Dtor erase the entry so a reused
// address starts again from 0.
std::map<GuestAddr, std::int32_t>& LayoutWaits() {
  static std::map<GuestAddr, std::int32_t> waits;
  return waits;
}

// The step helpers plus reads of the load screen's own fields.
struct Load : McSteps {
  std::int32_t Button() const { return Get(mc::kButton); }
  // Only confirm on answer 0 (the first row) counts as yes; cancel or confirm on row 1 do not.
  bool ConfirmYes() const { return Button() == kMcConfirm && Get(m1::kAnswer) == 0; }
  std::int32_t Selected() const { return Get(m1::kSelected); }
  // Starts a list from the idle driver; false when none started.
  bool Start(GuestAddr list) const { return Idle() && McScreen_BeginList(s, list) != 0; }
  // After every window closes, the screen's message-box and choice-window words are zeroed so
  // nothing later uses them.
  void CloseWindows() const {
    Window_CloseAll(Guest_ReadU32(kGuestWindowManagerWord));
    Guest_WriteU32(s + mc::kMessageBox, 0);
    Guest_WriteU32(s + mc::kChoiceWindow, 0);
  }
  // Each panel is hidden only when its shown flag is set.
  void HideMenuAndHint() const {
    if (Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
    if (Get(m1::kHintShown) != 0) Mode1_HideHint(s);
  }
};

// Copies slot `slot` of `image` into the running game and its options.
void TakeSlot(std::uint8_t* image, std::uint32_t slot) {
  // A record address of 0 skips that copy; the other record is still copied.
  if (const GuestAddr state = Save_GuestRecord(kGuestGameStateWord, kSaveSlotSize))
    std::memcpy(Guest_Ptr(state), image + SaveSlot_Offset(slot), kSaveSlotSize);
  if (const GuestAddr options = Save_GuestRecord(kGuestOptionsWord, kSaveOptionSize))
    std::memcpy(Guest_Ptr(options), image + SaveOption_Offset(slot), kSaveOptionSize);
}

// memcpy reads and writes unaligned words in the image, in host byte order.
void WriteU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The last used slot of the card's save, straight into the game; false when
// there is none to load.
bool LoadDirect() {
  // One image block, kept in a function-local static built on first use, serves every call.
  static GuestKeptBlock kept(kSaveImageSize);
  const GuestAddr block = kept.Get();
  if (block == 0) return false;  // no heap for the image: the host save file instead
  auto* image = static_cast<std::uint8_t*>(Guest_Ptr(block));
  MemCard_Reset(0);
  MemCard_RestoreSave();  // a delete and write cut short: the kept save is read
  MemCard_Open(0, kSaveFile, 1);
  if (!MemCard_IsOpen()) return false;
  MemCard_Read(block, kSaveImageSize);
  const std::int32_t n = MemCard_GetResult();
  MemCard_Close();
  // Any count short of the full image gives up.
  if (n != static_cast<std::int32_t>(kSaveImageSize)) return false;
  // The header and checksum rules of an image read from the card (valid
  // slots get sum word 0, which the loaded copy needs anyway).
  if (SaveFile_Accept(image) != 0) return false;
  const std::uint32_t s = ReadU32(image + kSaveHeaderLastSlot);
  const std::uint8_t* slot = image + SaveSlot_Offset(s);
  // `s > 2` is tested first, so an out-of-range number (say 5) never reaches SaveSlot_Verify or
  // the slot words; a slot whose first word is 3 and second 0 also counts as nothing to load.
  if (s > 2 || SaveSlot_Verify(image, s) != 0 || (ReadU32(slot) == 3 && ReadU32(slot + 4) == 0)) return false;
  Guest_WriteU32(kSelectedSlotWord, s);
  // The sum word is zeroed in the image before TakeSlot, so the game's copy holds 0 there.
  WriteU32(image + SaveSlot_Offset(s) + kSaveSlotSum, 0);
  TakeSlot(image, s);
  // Slots print as 1 to 3.
  std::printf("[save] loaded slot %d from the memory card directory\n", static_cast<int>(s) + 1);
  Save_GiveItems();
  return true;
}

// Shared by Init and Start: phase 0, sub-state 0, message style 1, port 0, both cursors 0 and
// answer 0, with all three colour pulses restarted.
void StartFields(GuestAddr screen) {
  const Load c{{screen}};
  c.Phase(0);
  c.Set(mc::kMessageStyle, 1);
  c.Set(mc::kPort, 0);
  c.Set(m1::kMenuCursor, 0);
  c.Set(m1::kSelected, 0);
  Mode1_ResetPulse(screen, m1::kSelectionColour, m1::kSelectionPulse, kPulseSelection);
  Mode1_ResetPulse(screen, m1::kMenuColour, m1::kMenuPulse, kPulseMenu);
  c.Set(m1::kAnswer, 0);
  Mode1_ResetPulse(screen, m1::kAnswerColour, m1::kAnswerPulse, kPulseAnswer);
}

// Waits for the layout: marks it loaded, hides every panel's elements and
// makes the cursor additive. A group the heap never gave, or a layout that
// never loads, is given up after ten seconds so the screen can run.
void PollLayout(GuestAddr screen) {
  // A group whose word at +12 is non-zero counts as loaded.
  const GuestAddr group = Guest_ReadU32(screen + m1::kSpriteGroup);
  if (group != 0 && Guest_ReadU32(group + 12) != 0) {
    Guest_WriteU8(screen + m1::kLayoutLoaded, 1);
    for (std::int32_t id : {5, 3, 0, 1, 2, 4, 10}) SpriteGroup_Hide(group, id);
    for (std::int32_t id = 11; id <= 18; ++id) SpriteGroup_Hide(group, id);
    const GuestAddr cursor = SpriteGroup_FindElement(group, 4);
    // Only a cursor inside guest memory is touched; its low nibble is kept and its high nibble set
    // to 1.
    if (cursor != 0 && Guest_InRange(cursor, 1))
      Guest_WriteU8(cursor, static_cast<std::uint8_t>((Guest_ReadU8(cursor) & 0x0f) | 0x10));
    return;
  }
  if (group != 0) SpriteGroup_Load(group);
  // A frame-rate word of 0 or less counts as 30.
  std::int32_t rate = Guest_ReadI32(kGuestFrameRate);
  if (rate <= 0) rate = 30;
  // At 30 frames a second the limit is 300, so the layout is given up on the 301st call that finds
  // it not loaded.
  if (++LayoutWaits()[screen] > kLayoutWaitSeconds * rate) {
    std::printf("[save] the load screen's layout did not load; going on without it\n");
    Guest_WriteU8(screen + m1::kLayoutLoaded, 1);
  }
}

// The selected row pulses, in the broken colour when its slot is not valid; the other rows get
// their plain slot colour. Rows Mode1_Row cannot give are skipped.
void SlotRowsForSelection(const Load& c) {
  const std::int32_t selected = c.Selected();
  const std::uint32_t colour = Mode1_StepPulse(c.s, m1::kSelectionColour, m1::kSelectionPulse,
                                               Mode1_SlotValid(c.s, selected) ? kPulseSelection : kPulseSelectionBroken);
  for (std::int32_t i = 0; i < 3; ++i) {
    if (Mode1Row* row = Mode1_Row(c.s, i)) {
      row->visible = 1;
      row->colour = i == selected ? colour : Mode1_SlotColour(c.s, i, false);
    }
  }
  Mode1_MoveCursor(c.s, selected);
}

// While a copy target is chosen, the source row keeps its chosen colour, the target row pulses and
// the cursor follows the target.
void SlotRowsForTarget(const Load& c) {
  const std::int32_t selected = c.Selected(), target = c.Get(m1::kTarget);
  const std::uint32_t colour = Mode1_StepPulse(c.s, m1::kTargetColour, m1::kTargetPulse, kPulseTarget);
  for (std::int32_t i = 0; i < 3; ++i) {
    if (Mode1Row* row = Mode1_Row(c.s, i)) {
      row->visible = 1;
      row->colour = i == selected ? Mode1_SlotColour(c.s, i, true) : i == target ? colour : Mode1_SlotColour(c.s, i, false);
    }
  }
  Mode1_MoveCursor(c.s, target);
}

// The cursor's row takes the menu colour already stepped this frame by phase 6 and is highlighted;
// the other three rows take a fixed colour.
void MenuRows(const Load& c) {
  const std::int32_t cursor = c.Get(m1::kMenuCursor);
  const std::uint32_t colour = Guest_ReadU32(c.s + m1::kMenuColour);
  for (std::int32_t i = 0; i < 4; ++i) {
    if (Mode1Row* row = Mode1_Row(c.s, m1::kRowMenu0 + i)) {
      row->visible = 1;
      row->highlighted = i == cursor ? 1 : 0;
      row->colour = i == cursor ? colour : 0x80000000u;
    }
  }
}

// A row Mode1_Row cannot give is left alone.
void SetRowColour(GuestAddr screen, std::int32_t i, std::uint32_t colour) {
  if (Mode1Row* row = Mode1_Row(screen, i)) row->colour = colour;
}

// One frame of the phases; 0 when the screen has finished.
std::int32_t Phases(const Load& c) {
  const GuestAddr s = c.s;
  const std::int32_t sub = c.Get(mc::kSubState);
  // Sub-state and result are read once at the top; the result is that of the last list the driver
  // ran.
  const std::int32_t r = c.Result();
  const std::int32_t phase = c.Get(mc::kPhase);
  switch (phase) {
    case 0:
      // The rows are built once, when the driver is idle and the layout counts as loaded.
      if (c.Idle() && Guest_ReadU8(s + m1::kLayoutLoaded) != 0) {
        c.Phase(1);
        Mode1_BuildRows(s);
      }
      return 1;
    case 1:
      if (sub == 0) {
        // A fresh image is set up before the test list reads into it. The sub-state becomes 1 even
        // when no list started, and then the next idle frame reads the old result.
        SaveFile_Init(c.Image());
        Mode1_HideAll(s);
        Mode1_ShowBusy(s);
        c.Set(m1::kFreshImage, 0);
        c.Start(mc_list::kTest);
        c.Sub(1);
      } else if (c.Idle()) {
        Mode1_HideBusy(s);
        // Each of these card states shows its error in phase 18, which leads on to the "go on
        // without the card" question unless the card was changed.
        if (r == kMcNoSpace) {
          c.Error(9, 18);
        } else if (r == kMcUnformatted) {
          c.Error(46, 18);
        } else if (r == kMcWrongCard) {
          c.Error(3, 18);
        } else if (r == kMcSwapped) {
          c.Error(2, 18);
        } else if (r == kMcUnusable || r == kMcNoSaveDir) {
          c.Phase(15);
        } else if (r == kMcBroken || r == kMcFailed) {
          // A broken save is replaced only when the card's free space is at least the needed
          // space. Phase 3 then shows notice 86 and leads to writing a fresh image in phase 22.
          if (MemCard_GetFreeSpace(c.Get(mc::kPort)) >= c.Get(mc::kNeededSpace)) {
            c.Set(m1::kFreshImage, 1);
            SaveFile_Init(c.Image());
            c.Phase(3);
            Mode1_OpenNotice(s, 86);
          } else {
            c.Error(52, 18);
          }
        } else if (r != 0) {
          c.Error(24, 18);
        } else if (!Mode1_SlotValid(s, 0) || !Mode1_SlotValid(s, 1) || !Mode1_SlotValid(s, 2)) {
          c.Phase(2);
          Mode1_OpenNotice(s, 85);
        } else {
          c.Phase(4);
        }
      }
      return 1;
    case 2:
    case 3:
      // Phases 2 and 3 wait on a notice. Confirm or cancel goes on, to 4 or to 22. A swapped card
      // is tested second, so phase 1 wins when both hold in one frame.
      if (sub == 0) {
        c.Start(mc_list::kWait);
        c.Sub(1);
      } else if (c.Idle()) {
        if (c.Button() == kMcConfirm || c.Button() == kMcCancel) {
          c.CloseWindows();
          c.Phase(phase == 2 ? 4 : 22);
        }
        if (r == kMcSwapped) {
          c.CloseWindows();
          c.Phase(1);
        }
      }
      return 1;
    case 4:
      if (sub == 0) {
        c.Start(kReadList);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(5);
        const std::uint32_t last = ReadU32(c.Image() + kSaveHeaderLastSlot);
        // A header slot above 2 selects slot 0; for example, 7 gives 0.
        const std::int32_t slot = last > 2 ? 0 : static_cast<std::int32_t>(last);
        c.Set(m1::kSelected, slot);
        c.Set(mc::kSlot, slot);
      }
      return 1;
    case 5:
      // Sub-state 0 sets up the slot list once; later frames handle input and the list's end.
      if (sub == 0) {
        if (c.Get(m1::kDetailsShown) != 0) Mode1_HideDetails(s);
        Mode1_HideBusy(s);
        if (c.Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
        Mode1_ShowSlotList(s);
        Mode1_ShowHint(s);
        c.Start(kSlotListList);
        Mode1_SetSlotMessage(s, 18, c.Selected());
        c.Show(18);
        c.Sub(1);
        return 1;
      }
      if (const std::int32_t d = Mode1_PressedDirection(); d != 0) {
        // Adding 3 keeps the value non-negative: from slot 0 a step of -1 gives (0 - 1 + 3) % 3 =
        // 2.
        const std::int32_t selected = (c.Selected() + d + 3) % 3;
        c.Set(m1::kSelected, selected);
        Mode1_ResetPulse(s, m1::kSelectionColour, m1::kSelectionPulse,
                         Mode1_SlotValid(s, selected) ? kPulseSelection : kPulseSelectionBroken);
        c.Set(mc::kSlot, selected);
        Mode1_PlaySound(kSoundMove);
        Mode1_ShowDetails(s, selected);
      }
      SlotRowsForSelection(c);
      Mode1_SetSlotMessage(s, 18, c.Selected());
      c.Show(18);
      if (c.Idle()) {
        if (c.Get(m1::kHintShown) != 0) Mode1_HideHint(s);
        // Confirm opens the slot menu, cancel leaves the screen with outcome 0 in phase 19, and
        // any other end of the list runs the card check again.
        if (c.Button() == kMcConfirm) {
          Mode1_PlaySound(kSoundConfirm);
          SetRowColour(s, c.Selected(), Mode1_SlotColour(s, c.Selected(), true));
          Mode1_MoveCursor(s, c.Selected());
          c.Phase(6);
        } else if (c.Button() == kMcCancel) {
          Mode1_PlaySound(kSoundBack);
          SetRowColour(s, c.Selected(), 0x806a615a);
          c.Phase(19);
        } else {
          Mode1_PlaySound(kSoundBack);
          c.Phase(1);
        }
      }
      return 1;
    case 6:
      if (sub == 0) {
        c.Show(19);
        Mode1_ShowMenu(s);
        c.Start(kMenuList);
        c.Sub(1);
      } else if (sub == 1) {
        if (const std::int32_t d = Mode1_PressedDirection(); d != 0) {
          // The four menu entries wrap the same way: from 0, a step of -1 gives 3.
          c.Set(m1::kMenuCursor, (c.Get(m1::kMenuCursor) + d + 4) % 4);
          Mode1_ResetPulse(s, m1::kMenuColour, m1::kMenuPulse, kPulseMenu);
          Mode1_PlaySound(kSoundMove);
        }
        Mode1_StepPulse(s, m1::kMenuColour, m1::kMenuPulse, kPulseMenu);
        MenuRows(c);
        if (c.Idle()) {
          const std::int32_t cursor = c.Get(m1::kMenuCursor);
          if (c.Button() == kMcConfirm) {
            if (c.Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
            SetRowColour(s, m1::kRowMenu0 + cursor, 0x8095a8c8);
            // Entry 3 returns to the slot list through sub-state 2; entries 0, 1 and 2 go to
            // phases 7 (load), 8 (copy) and 9 (delete).
            if (cursor == 3) {
              c.Sub(2);
              Mode1_PlaySound(kSoundBack);
            } else {
              c.Phase(7 + cursor);
              Mode1_PlaySound(kSoundConfirm);
            }
          } else {
            Mode1_PlaySound(kSoundBack);
            if (c.Button() == kMcCancel) {
              if (c.Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
              c.Sub(2);
            } else {
              c.Phase(1);
              c.Set(m1::kMenuCursor, 0);
            }
          }
        }
      } else {
        if (c.Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
        c.Phase(5);
        c.Set(m1::kMenuCursor, 0);
      }
      return 1;
    case 7:
      if (sub == 0) {
        // An invalid slot cannot be loaded: error 10 runs in phase 21, which returns to the menu
        // unless the card was changed.
        if (!Mode1_SlotValid(s, c.Selected())) {
          c.HideMenuAndHint();
          c.Error(10, 21);
          return 1;
        }
        Mode1_HideBusy(s);
        // The answer starts on row 0, the row ConfirmYes accepts; copy and delete start on row 1.
        c.Set(m1::kAnswer, 0);
        Mode1_ShowYesNo(s);
        c.Show(49);
        c.Start(kYesNoList);
        c.Sub(1);
      } else {
        Mode1_StepYesNo(s);
        if (!c.Idle()) return 1;
        if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
        // A non-zero result means the list ended on a card state, not an answer, so the card check
        // runs again.
        if (r != 0) {
          Mode1_HideAll(s);
          c.Set(m1::kMenuCursor, 0);
          c.Phase(1);
          Mode1_PlaySound(kSoundBack);
        } else if (c.ConfirmYes()) {
          Mode1_PlaySound(kSoundConfirm);
          c.Phase(10);
        } else {
          Mode1_PlaySound(kSoundBack);
          c.Phase(6);
        }
      }
      return 1;
    case 8:
      switch (sub) {
        case 0:
          // Only a valid slot can be a copy source; the target starts on the source itself.
          if (Mode1_SlotValid(s, c.Selected())) {
            c.Set(m1::kTarget, c.Selected());
            c.Start(kSlotListList);
            c.Sub(1);
            Mode1_ShowHint(s);
            Mode1_SetSlotMessage(s, 31, c.Selected());
            c.Show(31);
          } else {
            c.HideMenuAndHint();
            c.Error(48, 21);
          }
          break;
        case 1: {
          if (const std::int32_t d = Mode1_PressedDirection(); d != 0) {
            const std::int32_t target = (c.Get(m1::kTarget) + d + 3) % 3;
            c.Set(m1::kTarget, target);
            Mode1_ResetPulse(s, m1::kTargetColour, m1::kTargetPulse, kPulseTarget);
            Mode1_PlaySound(kSoundMove);
            Mode1_ShowDetails(s, target);
          }
          SlotRowsForTarget(c);
          Mode1_SetSlotMessage(s, 31, c.Get(m1::kTarget));
          c.Show(31);
          if (!c.Idle()) break;
          if (c.Get(m1::kHintShown) != 0) Mode1_HideHint(s);
          if (c.Button() == kMcConfirm) {
            Mode1_PlaySound(kSoundConfirm);
            SetRowColour(s, c.Get(m1::kTarget), 0x80b4c8f0);
            // Confirming the source as its own target goes back to sub-state 0, which starts the
            // target list again; any other target is asked about.
            c.Sub(c.Get(m1::kTarget) != c.Selected() ? 2 : 0);
          } else {
            if (c.Button() == kMcCancel) {
              c.Phase(6);
            } else {
              c.Phase(1);
              c.Set(m1::kMenuCursor, 0);
            }
            Mode1_RestoreSlotColours(s);
            Mode1_PlaySound(kSoundBack);
            Mode1_ShowDetails(s, c.Selected());
          }
          break;
        }
        case 2:
          c.Set(m1::kAnswer, 1);
          Mode1_ShowYesNo(s);
          c.Show(32);
          c.Start(kYesNoList);
          c.Sub(3);
          break;
        case 3:
          Mode1_StepYesNo(s);
          if (!c.Idle()) break;
          if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
          if (r != 0) {
            c.Set(m1::kMenuCursor, 0);
            Mode1_PlaySound(kSoundBack);
            c.Phase(1);
          } else if (c.ConfirmYes()) {
            Mode1_PlaySound(kSoundConfirm);
            c.Sub(4);
          } else {
            c.Phase(6);
            Mode1_RestoreSlotColours(s);
            Mode1_PlaySound(kSoundBack);
            Mode1_ShowDetails(s, c.Selected());
          }
          break;
        case 4: {
          // Through the unsigned casts, a negative slot becomes a huge value that fails the `<= 2`
          // test; for example, -1 becomes 0xFFFFFFFF.
          const std::uint32_t from = static_cast<std::uint32_t>(c.Selected());
          const std::uint32_t to = static_cast<std::uint32_t>(c.Get(m1::kTarget));
          if (from <= 2 && to <= 2) {
            std::memcpy(c.Image() + SaveSlot_Offset(to), c.Image() + SaveSlot_Offset(from), kSaveSlotSize);
            std::memcpy(c.Image() + SaveOption_Offset(to), c.Image() + SaveOption_Offset(from), kSaveOptionSize);
          }
          // Checksums are redone after the copy and before the write list reads the image.
          SaveFile_UpdateSums(c.Image());
          c.Set(mc::kSlot, static_cast<std::int32_t>(to));
          // The fresh-image flag chooses the list for an image that was replaced, and is cleared
          // so later writes use the plain list.
          c.Start(c.Get(m1::kFreshImage) != 0 ? kCopyFreshList : kCopyList);
          c.Set(m1::kFreshImage, 0);
          c.Sub(5);
          Mode1_ShowBusy(s);
          break;
        }
        default:
          // Sub-state 5 waits for the write, then points the screen's slot back at the source.
          if (!c.Idle()) break;
          c.Set(mc::kSlot, c.Selected());
          Mode1_HideBusy(s);
          if (r == 0) {
            c.Phase(6);
            Mode1_RestoreSlotColours(s);
            Mode1_ShowDetails(s, c.Selected());
            Mode1_ShowSlotList(s);
          } else {
            c.Set(m1::kMenuCursor, 0);
            Mode1_HideAll(s);
            // A failed write shows notice 35, and phase 17 then runs the card check again.
            c.Notice(35, 17);
          }
          break;
      }
      return 1;
    case 9:
      if (sub == 0) {
        c.Set(m1::kAnswer, 1);
        Mode1_ShowYesNo(s);
        c.Show(36);
        c.Start(kYesNoList);
        c.Sub(1);
      } else if (sub == 1) {
        Mode1_StepYesNo(s);
        if (!c.Idle()) return 1;
        if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
        if (r != 0) {
          c.Set(m1::kMenuCursor, 0);
          if (c.Get(m1::kMenuShown) != 0) Mode1_HideMenu(s);
          if (c.Get(m1::kSlotListShown) != 0) Mode1_HideSlotList(s);
          c.Phase(1);
          Mode1_PlaySound(kSoundBack);
        } else if (c.ConfirmYes()) {
          Mode1_PlaySound(kSoundConfirm);
          c.Sub(2);
        } else {
          Mode1_PlaySound(kSoundBack);
          c.Phase(6);
        }
      } else if (sub == 2) {
        const std::int32_t slot = c.Selected();
        if (slot >= 0 && slot <= 2) {
          // Deleting gives the slot a new block and default options; a slot outside 0 to 2 is left
          // alone, but sums are still redone and the list still runs.
          SaveBlock_New(c.Image() + SaveSlot_Offset(static_cast<std::uint32_t>(slot)));
          SaveOptions_WriteDefaults(c.Image() + SaveOption_Offset(static_cast<std::uint32_t>(slot)));
        }
        SaveFile_UpdateSums(c.Image());
        c.Start(c.Get(m1::kFreshImage) != 0 ? kDeleteFreshList : kDeleteList);
        c.Set(m1::kFreshImage, 0);
        c.Sub(3);
        Mode1_ShowBusy(s);
      } else if (c.Idle()) {
        Mode1_HideBusy(s);
        if (r != 0) {
          c.Set(m1::kMenuCursor, 0);
          Mode1_HideAll(s);
          c.Notice(39, 17);
        } else {
          Mode1_ShowDetails(s, c.Selected());
          Mode1_ShowSlotList(s);
          c.Phase(6);
        }
      }
      return 1;
    case 10: {
      const std::int32_t slot = c.Selected();
      // The choice goes to the game word and the screen slot even when it is outside 0 to 2; only
      // the image steps are skipped for such a slot.
      Guest_WriteI32(kSelectedSlotWord, slot);
      c.Set(mc::kSlot, slot);
      if (slot >= 0 && slot <= 2) {
        // The header records the loaded slot as the last used one, and its sum word is zeroed
        // before the copy into the game.
        WriteU32(c.Image() + kSaveHeaderLastSlot, static_cast<std::uint32_t>(slot));
        WriteU32(c.Image() + SaveSlot_Offset(static_cast<std::uint32_t>(slot)) + kSaveSlotSum, 0);
        TakeSlot(c.Image(), static_cast<std::uint32_t>(slot));
      }
      // Card flag 0x400 of the port is cleared before phase 12 finishes the screen.
      MemCard_ClearFlags(c.Get(mc::kPort), 0x400);
      c.Phase(12);
      return 1;
    }
    case 11:
      // Creating the save follows the directory or the format; success reads the card again in
      // phase 4, and failure shows notice 14 and then runs the card check.
      if (sub == 0) {
        if (!c.Start(mc_list::kCreate)) return 0;
        c.Sub(1);
        Mode1_ShowBusy(s);
      } else if (c.Idle()) {
        Mode1_HideBusy(s);
        if (r != 0)
          c.Notice(14, 17);
        else
          c.Phase(4);
      }
      return 1;
    case 12:
      // The end of every load and of "go on without the card": outcome 1 and the items, then 0
      // ends the screen.
      Guest_WriteU8(s + m1::kOutcome, 1);
      Save_GiveItems();
      return 0;
    case 13:
      if (sub == 0) {
        // A yes formats the card and goes on to create the save in phase 11; a no asks about going
        // on without the card.
        if (!c.Start(kFormatAskList)) return 0;
        c.Sub(1);
        c.Set(m1::kAnswer, 1);
        Mode1_ShowYesNo(s);
      } else if (sub == 1) {
        Mode1_StepYesNo(s);
        if (!c.Idle()) return 1;
        if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
        if (r != 0) {
          Mode1_PlaySound(kSoundBack);
          c.Phase(1);
        } else if (c.ConfirmYes()) {
          Mode1_PlaySound(kSoundConfirm);
          c.Start(mc_list::kFormat);
          c.Sub(2);
          Mode1_ShowBusy(s);
        } else {
          c.Phase(16);
          Mode1_PlaySound(kSoundBack);
        }
      } else if (c.Idle()) {
        Mode1_HideBusy(s);
        if (r != 0)
          c.Notice(8, 17);
        else
          c.Phase(11);
      }
      return 1;
    case 14:
      // Phase 14 does nothing and stays.
      return 1;
    case 15:
    case 22:
      // Phase 15 follows a card with no usable save, and phase 22 follows the notice about a
      // broken one; both ask first, with row 0 preselected.
      if (sub == 0) {
        if (!c.Start(kCreateAskList)) return 0;
        c.Set(m1::kAnswer, 0);
        Mode1_ShowYesNo(s);
        c.Sub(1);
      } else if (sub == 1) {
        Mode1_StepYesNo(s);
        if (!c.Idle()) return 1;
        if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
        // A no on either question leads to the "go on without the card" question.
        if (r == 0 && !c.ConfirmYes()) {
          c.Phase(16);
          Mode1_PlaySound(kSoundBack);
        } else if (r == 0 && phase == 22) {
          Mode1_ShowBusy(s);
          c.Start(mc_list::kWriteFresh);
          c.Sub(2);
          Mode1_PlaySound(kSoundConfirm);
        } else if (r == 0) {
          if (c.Start(mc_list::kMakeSaveDir)) {
            c.Sub(2);
            Mode1_PlaySound(kSoundConfirm);
          }
        } else if (r == kMcNoSpace) {
          c.Error(9, 18);
        } else {
          // A swapped card, and, rather than staying here for good, any
          // other end: the card check again.
          Mode1_PlaySound(kSoundBack);
          c.Phase(1);
        }
      } else if (c.Idle()) {
        if (phase == 22) {
          c.Set(m1::kFreshImage, 0);
          Mode1_HideBusy(s);
          if (r == 0)
            c.Phase(4);
          else
            c.Notice(14, 17);
        } else {
          // After the directory list, a card state of unusable asks about formatting, 0 goes on to
          // create the save, and any other state runs the card check.
          c.Phase(r == kMcUnusable ? 13 : r == 0 ? 11 : 1);
        }
      }
      return 1;
    case 16:
      // The go-on question: yes continues with slot 0 through the notice of phase 20, no leaves
      // with outcome 0 in phase 19, and any card state runs the card check.
      if (sub == 0) {
        c.Set(m1::kAnswer, 1);
        Mode1_ShowYesNo(s);
        if (!c.Start(kMode1GoOnList)) return 0;
        c.Sub(1);
      } else {
        Mode1_StepYesNo(s);
        if (!c.Idle()) return 1;
        if (c.Get(m1::kYesNoShown) != 0) Mode1_HideYesNo(s);
        if (r == 0 && c.ConfirmYes()) {
          Mode1_PlaySound(kSoundConfirm);
          c.Set(mc::kSlot, 0);
          Guest_WriteI32(kSelectedSlotWord, 0);
          c.Set(mc::kMessageIndex, -1);
          c.Phase(20);
        } else if (r == 0) {
          Mode1_PlaySound(kSoundBack);
          c.Phase(19);
        } else {
          Mode1_PlaySound(kSoundBack);  // rather than staying here for good
          c.Phase(1);
        }
      }
      return 1;
    case 17:
      if (sub == 0) {
        c.Start(mc_list::kNotice);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(1);
      }
      return 1;
    case 18:
    case 21:
      if (sub == 0) {
        c.Start(mc_list::kError);
        c.Sub(1);
      } else if (c.Idle()) {
        // After an error, a changed card runs the card check; otherwise phase 18 goes to the go-on
        // question and phase 21 back to the menu.
        c.Phase(r == kMcCardChanged ? 1 : phase == 18 ? 16 : 6);
      }
      return 1;
    case 19:
      // Outcome 0: the player backs out to the title.
      Guest_WriteU8(s + m1::kOutcome, 0);
      return 0;
    case 20:
      if (sub == 0) {
        // Message style 2 and no message index are set before the box is shown, then notice 40
        // runs before phase 12 finishes.
        c.Set(mc::kMessageStyle, 2);
        c.Set(mc::kMessageIndex, -1);
        McScreen_ShowMessage(s);
        Guest_WriteI32(mc_list::kNoticeArg, 40);
        c.Start(mc_list::kNotice);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(12);
      }
      return 1;
    default:
      return 1;
  }
}

}  // namespace

// Clears the panel flags and the sprite group word, sets outcome 1 until a phase changes it, and
// forgets earlier rows and layout waits kept for this address.
GuestAddr Mode1_Init(GuestAddr screen) {
  if (screen == 0) return 0;
  McScreen_Init(screen);
  Guest_WriteU32(screen, kMode1Vtable);
  for (std::uint32_t field : {m1::kSlotListShown, m1::kMenuShown, m1::kYesNoShown, m1::kFreshImage, m1::kDetailsShown,
                              m1::kBusyShown, m1::kHintShown, m1::kSpriteGroup})
    Guest_WriteI32(screen + field, 0);
  Guest_WriteU8(screen + m1::kLayoutLoaded, 0);
  Guest_WriteU8(screen + m1::kOutcome, 1);
  Mode1_Rows(screen).clear();
  LayoutWaits().erase(screen);
  const bool off = !Movie_IsEnabled("LOADSCREEN");
  Mode1_ScreenOff(screen) = off;
  // With the screen switched off, the card's last used slot is loaded right away, or else the host
  // save file, and Update then ends at once.
  if (off) {
    if (!LoadDirect()) {
      Save_Load();
      Save_GiveItems();
    }
    return screen;
  }
  StartFields(screen);
  return screen;
}

// Runs the start fields again, then makes the 48-byte sprite group on first use and keeps it for
// later starts.
void Mode1_Start(GuestAddr screen) {
  if (screen == 0) return;
  StartFields(screen);
  GuestAddr group = Guest_ReadU32(screen + m1::kSpriteGroup);
  if (group == 0) {
    group = Guest_Addr(Host_Malloc(48));
    if (group != 0) SpriteGroup_Init(group);
    Guest_WriteU32(screen + m1::kSpriteGroup, group);
  }
  // With no group, the layout stays not loaded, so PollLayout counts frames until it gives up.
  if (group == 0) {
    Guest_WriteU8(screen + m1::kLayoutLoaded, 0);
    return;
  }
  SpriteGroup_Reset(group);
  Guest_WriteI32(group, 9);  // the layout to load
  Guest_WriteU8(screen + m1::kLayoutLoaded, 0);
}

std::int32_t Mode1_Update(GuestAddr screen) {
  if (screen == 0) return 0;
  // A screen switched off at Init finishes on its first update with outcome 1.
  if (Mode1_ScreenOff(screen)) {
    Guest_WriteU8(screen + m1::kOutcome, 1);
    return 0;
  }
  // The driver steps before the phases, so they see this frame's idle state and result.
  McScreen_Step(screen);
  // Without the card texts or icon the screen cannot run: the game goes on
  // without the card, as after "go on without the card".
  if (McScreen_FilesMissing(screen)) {
    Guest_WriteI32(kSelectedSlotWord, 0);
    // The phase word is written directly, leaving the sub-state as it is; phase 12 does not read
    // it.
    Guest_WriteI32(screen + mc::kPhase, 12);
  }
  if (Guest_ReadU8(screen + m1::kLayoutLoaded) == 0) PollLayout(screen);
  return Phases(Load{{screen}});
}

// Frees the sprite group and zeroes its word, drops the host rows and layout count, releases the
// base screen, then ends destruction with `flag`.
GuestAddr Mode1_Dtor(GuestAddr screen, std::int32_t flag) {
  if (screen == 0) return 0;
  const GuestAddr group = Guest_ReadU32(screen + m1::kSpriteGroup);
  if (group != 0) SpriteGroup_Free(group, 1);
  Guest_WriteU32(screen + m1::kSpriteGroup, 0);
  Mode1_ForgetHost(screen);
  LayoutWaits().erase(screen);
  McScreen_Release(screen);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(screen), flag));
}
