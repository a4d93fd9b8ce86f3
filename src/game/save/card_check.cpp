// Mode0, the card check screen: at boot and on the title it looks at the
// memory card and answers each card status with a message or a choice until
// the game may go on.
#include "game/save/card_steps.h"
#include "game/save/card_library.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"

namespace {

// The game's command lists the check runs, and the argument words into which
// it writes the number of the message to show.
constexpr GuestAddr kSwappedList = 0x2da980;
constexpr GuestAddr kNoSpaceList = 0x2da9d0;
constexpr GuestAddr kGoOnList = 0x2daa20;

// Errors show in phase 10, notices in phase 9.
struct Check : McSteps {
  void Error(std::int32_t text) const { McSteps::Error(text, 10); }
  void Notice(std::int32_t text) const { McSteps::Notice(text, 9); }
  bool Start(GuestAddr list) const { return McScreen_BeginList(s, list) != 0; }
};

// Lists that end with a choice: row 0 goes on, another row asks again.
void ChoiceEnds(const Check& c, std::int32_t row0_phase, std::int32_t other_phase) {
  c.Phase(c.Row() != 0 ? other_phase : row0_phase);
}

}  // namespace

GuestAddr Mode0_Init(GuestAddr block) {
  if (block == 0) return 0;
  McScreen_Init(block);
  Guest_WriteU32(block, kMode0Vtable);
  McScreen_ResetPhase(block);
  Guest_WriteU8(block + mc::kDerived, 0);
  return block;
}

void Mode0_Reset(GuestAddr screen) {
  if (screen != 0) McScreen_ResetPhase(screen);
}

std::int32_t Mode0_Update(GuestAddr screen) {
  if (screen == 0) return 0;
  McScreen_Step(screen);
  // Without its texts or icon the check can never run: it lets the game go on.
  if (McScreen_FilesMissing(screen)) return 0;
  const Check c{{screen}};
  const std::int32_t sub = c.Get(mc::kSubState);
  const std::int32_t r = c.Result();
  switch (c.Get(mc::kPhase)) {
    case 0:
      if (c.Idle()) c.Phase(1);
      break;
    case 1:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(mc_list::kTest)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r == 0) {
          c.Phase(3);
        } else if (r == kMcNoSpace) {
          c.Error(9);
        } else if (r == kMcUnformatted) {
          c.Error(46);
        } else if (r == kMcWrongCard) {
          c.Error(3);
        } else if (r == kMcUnusable || r == kMcNoSaveDir) {
          c.Phase(6);
        } else if (r == kMcSwapped) {
          c.Phase(5);
        } else if (r == kMcBroken || r == kMcFailed) {
          if (MemCard_GetFreeSpace(c.Get(mc::kPort)) < c.Get(mc::kNeededSpace)) {
            c.Error(50);
          } else {
            SaveFile_Init(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)));
            c.Phase(3);
          }
        } else {
          c.Error(24);
        }
      }
      break;
    case 2:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(mc_list::kCreate)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r != 0)
          c.Notice(14);
        else
          c.Sub(2);
      } else if (sub == 2) {
        c.Show(13);
        c.Set(mc::kCountdown, 30);
        c.Sub(3);
      } else if (sub == 3) {
        c.Set(mc::kCountdown, c.Get(mc::kCountdown) - 1);
        if (c.Get(mc::kCountdown) < 0) c.Phase(3);
      }
      break;
    case 3:
      return 0;
    case 4:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(mc_list::kFormatAsk)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r != 0) {
          c.Phase(1);
        } else if (c.Row() != 0) {
          c.Phase(8);
        } else {
          if (!c.Start(mc_list::kFormat)) return 0;
          c.Sub(2);
        }
      } else if (sub == 2 && c.Idle()) {
        if (r != 0)
          c.Notice(8);
        else
          c.Phase(2);
      }
      break;
    case 5:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(kSwappedList)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r == 0)
          ChoiceEnds(c, 3, 1);
        else
          c.Phase(1);  // 1 (the card changed) and, rather than waiting for ever, any other end
      }
      break;
    case 6:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(mc_list::kNoSaveAsk)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r == 0 && c.Row() != 0) {
          c.Phase(8);
        } else if (r == 0) {
          if (!c.Start(mc_list::kMakeSaveDir)) return 0;
          c.Sub(2);
        } else if (r == kMcNoSpace) {
          c.Phase(7);
        } else {
          c.Phase(1);
        }
      } else if (sub == 2 && c.Idle()) {
        if (r == kMcUnusable)
          c.Phase(4);
        else if (r == 0)
          c.Phase(2);
        else
          c.Phase(1);
      }
      break;
    case 7:
    case 8:
      if (sub == 0 && c.Idle()) {
        if (!c.Start(c.Get(mc::kPhase) == 7 ? kNoSpaceList : kGoOnList)) return 0;
        c.Sub(1);
      } else if (sub == 1 && c.Idle()) {
        if (r == 0)
          ChoiceEnds(c, 3, 1);
        else
          c.Phase(1);
      }
      break;
    case 9:
    case 10:
      if (sub == 0) {
        if (c.Idle()) c.Start(c.Get(mc::kPhase) == 9 ? mc_list::kNotice : mc_list::kError);
        c.Sub(1);
      } else if (c.Idle()) {
        c.Phase(c.Get(mc::kPhase) == 9 || r == kMcCardChanged ? 1 : 8);
      }
      break;
    default:
      break;
  }
  return 1;
}
