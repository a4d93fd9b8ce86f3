/*
 * Drives the memory card screen one call at a time. MemCard_Run reads the screen's mode and step
 * counter from guest memory, samples pad 0 and the card flags into a Step, and hands it to that
 * mode's handler, which returns kMcBusy to be called again, 0 when done, or a card status. The
 * test, write, read, slot rewrite and delete modes issue one card library call per step and check
 * its outcome at the next step through the card's last result; MemCard_Run advances their counter
 * after each call. Waiting modes set their counter to 1 themselves and poll buttons or a choice
 * window, watching for a swapped or wrong card. McScreen_CheckStatus and McScreen_GetStatus turn
 * the flags and the last result into those statuses.
 */
#include "game/save/card_steps.h"

#include <cstring>

#include "files/data_file.h"
#include "game/save/card_library.h"
#include "game/save/mc_screen.h"
#include "game/save/save_image.h"
#include "game/ui/window_manager.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"

namespace {

constexpr const char* kSaveDir = "/BAVRKQ-99017";
constexpr const char* kSaveFile = "/BAVRKQ-99017/BAVRKQ-99017";
constexpr const char* kIconSysFile = "/BAVRKQ-99017/icon.sys";
constexpr const char* kIconFile = "/BAVRKQ-99017/quill2.ico";

// Masks for McScreen_CheckStatus: the top bit switches a mask on at all, and each low bit enables
// one check; kMaskAll enables every check.
constexpr std::uint32_t kMaskAll = 0xffffffff;
constexpr std::uint32_t kMaskRead = 0x80000538;  // swap, type, flags 0x80 and 0x200, broken save
constexpr std::uint32_t kMaskWrite = 0x80000488; // swap, type, free space
// Only the free space test: without bit 0x400 the type, format and usability checks are skipped,
// and without bit 0x8 a swap is not reported.
constexpr std::uint32_t kMaskSpace = 0x80000080;

// A confirm while up or down is held is not taken by ConfirmUnhindered or McScreen_ChoiceInput.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000;
// The card type field of the flags, and the one type the screen accepts.
constexpr std::uint32_t kTypeBits = 0xf000, kTypeRight = 0x2000;

// One call's view of the screen: its fields, the pads and the card flags.
struct Step {
  GuestAddr screen;
  std::int32_t port;
  std::uint16_t pressed, held;
  // Read once at the start of a call, so every check within that call sees the same flags.
  std::uint32_t flags;

  std::int32_t I32(std::uint32_t field) const { return Guest_ReadI32(screen + field); }
  void Set(std::uint32_t field, std::int32_t v) const { Guest_WriteI32(screen + field, v); }
  GuestAddr Image() const { return screen + mc::kImage; }
  bool ConfirmPressed() const { return (pressed & kMcConfirm) != 0; }
  bool ConfirmUnhindered() const { return ConfirmPressed() && (held & (kUp | kDown)) == 0; }
  bool CancelPressed() const { return (pressed & kMcCancel) != 0; }
  // Compares against the flags stored at step 0 of modes 9, 10, 12 and 21; only modes 9 and 12
  // call it.
  bool TypeChanged() const { return (flags & kTypeBits) != (Guest_ReadU32(screen + mc::kFlagsSnapshot) & kTypeBits); }
  // The card checks of modes 10, 13 and 21.
  std::int32_t Watch(std::int32_t result) const {
    // Unlike McScreen_GetStatus, a swap here does not set flag 0x400, and format, usability and
    // the last result are not looked at.
    if ((flags & 0x800) != 0) return kMcSwapped;
    if ((flags & kTypeBits) != kTypeRight) return kMcWrongCard;
    return result;
  }
};

// Example: Holds(kMaskRead, 0x80000400) is true since 0x538 & 0x400 is nonzero, while
// Holds(kMaskRead, 0x80000080) is false, so reads skip the space test.
bool Holds(std::uint32_t mask, std::uint32_t status) {
  return (mask & 0x80000000u) != 0 && (mask & status & 0x7fffffffu) != 0;
}

GuestAddr IconData(GuestAddr screen) { return DataFile_GetData(Guest_ReadU32(screen + mc::kIconFile)); }
// 0 when the screen has no icon record, which makes TestSave step 8 fail instead of allocating.
std::uint32_t IconSize(GuestAddr screen) {
  const GuestAddr record = Guest_ReadU32(screen + mc::kIconFile);
  return record == 0 ? 0 : DataFile_GetSize(record);
}

// Busy when the library call gave 0, a failed access otherwise.
std::int32_t Busy(std::int32_t call) { return call == 0 ? kMcBusy : kMcFailed; }

// Zeroing the field makes a second call do nothing, so several paths may close the window without
// tracking who did.
void CloseChoice(GuestAddr screen) {
  const GuestAddr window = Guest_ReadU32(screen + mc::kChoiceWindow);
  if (window != 0) Window_Close(Guest_ReadU32(kGuestWindowManagerWord), window);
  Guest_WriteU32(screen + mc::kChoiceWindow, 0);
}

// Copies card text `n` into a row or caption buffer (an empty text for n < 0).
void StoreText(GuestAddr screen, std::uint32_t buffer_field, std::int32_t n) {
  McText_Store(Guest_ReadU32(screen + buffer_field), n < 0 ? std::u16string() : McScreen_GetText(screen, n));
}

std::int32_t TestSave(const Step& s, std::int32_t step);
std::int32_t WriteSave(const Step& s, std::int32_t step);
std::int32_t ReadSave(const Step& s, std::int32_t step);
std::int32_t RewriteSlot(const Step& s, std::int32_t step);
std::int32_t DeleteSave(const Step& s, std::int32_t step);

// Modes whose step counter advances on every call.
std::int32_t RunCounted(const Step& s, std::int32_t mode, std::int32_t step) {
  switch (mode) {
    case 0:
      // Step 0 resets the card and step 1 reports its status; any later call returns busy.
      if (step == 0) {
        MemCard_Reset(s.port);
        return kMcBusy;
      }
      return step == 1 ? McScreen_GetStatus(s.screen) : kMcBusy;
    case 1:
      return TestSave(s, step);
    case 3:
      return WriteSave(s, step);
    case 4:
      return ReadSave(s, step);
    case 5:
      return RewriteSlot(s, step);
    case 6:
    case 7:
      if (step == 0) {
        mode == 6 ? MemCard_Nop1(s.port) : MemCard_Nop2(s.port);
        return kMcBusy;
      }
      return step == 1 ? McScreen_GetStatus(s.screen) : kMcBusy;
    // Only mode 19 reaches here, since MemCard_Run routes just modes 0 to 7 and 19 to this
    // function.
    default:  // 19
      return DeleteSave(s, step);
  }
}

std::int32_t NoSaveDir(const Step& s) {
  // With kMaskSpace the check yields kMcNoSpace, 0, or kMcFailed for a result of -4; everything
  // but kMcNoSpace becomes kMcNoSaveDir.
  return McScreen_CheckStatus(s.screen, kMaskSpace) == kMcNoSpace ? kMcNoSpace : kMcNoSaveDir;
}

std::int32_t TestSave(const Step& s, std::int32_t step) {
  std::int32_t status = 0;
  switch (step) {
    case 0:
      // Asking for the folder itself: a result of 0 at step 1 means it is missing.
      MemCard_GetDir(s.port, kSaveDir);
      return kMcBusy;
    case 1:
      if (MemCard_GetResult() == 0) return NoSaveDir(s);
      MemCard_GetDir(s.port, std::string(kSaveDir) + "/*");
      return kMcBusy;
    case 2: {
      const std::int32_t n = MemCard_GetResult();
      if (n == -4) return NoSaveDir(s);
      if ((status = McScreen_GetStatus(s.screen)) != 0) return status;
      // A listing of four or fewer entries is broken; otherwise each of the three known names must
      // have its expected size, and entries with other names are passed over.
      if (n <= 4) return kMcBroken;
      for (std::int32_t i = 0; i < n; ++i) {
        const MemCardEntry& e = MemCard_DirEntry(i);
        const bool wrong = (e.name == "icon.sys" && e.size != static_cast<std::int32_t>(mc::kIconSysSize)) ||
                           (e.name == "quill2.ico" && e.size != static_cast<std::int32_t>(IconSize(s.screen))) ||
                           (e.name == "BAVRKQ-99017" && e.size != static_cast<std::int32_t>(kSaveImageSize));
        if (wrong) return kMcBroken;
      }
      return kMcBusy;
    }
    case 3:
      // Mode 1 is neither create nor update, so read only; Open returns 0, and a missing file
      // shows as result -4, which step 4's read mask turns into kMcBroken.
      return MemCard_Open(s.port, kIconSysFile, 1) == 0 ? kMcBusy : kMcBroken;
    case 4:
      if ((status = McScreen_CheckStatus(s.screen, kMaskRead)) != 0) return status;
      MemCard_Read(s.screen + mc::kIconSysRead, mc::kIconSysSize);
      return kMcBusy;
    case 5:
      // The status is taken before the close, whose own result replaces the read's in the last
      // result; the compare word is 1 when the bytes differ.
      s.Set(mc::kSavedStatus, McScreen_CheckStatus(s.screen, kMaskRead));
      MemCard_Close();
      s.Set(mc::kCompare, std::memcmp(Guest_Ptr(s.screen + mc::kIconSysRead), Guest_Ptr(s.screen + mc::kIconSys),
                                      mc::kIconSysSize) != 0);
      return kMcBusy;
    case 6: {
      if ((status = McScreen_CheckStatus(s.screen, kMaskRead)) != 0) return status;
      // A mismatch is reported as broken before the status saved at step 5.
      if (s.I32(mc::kCompare) != 0) return kMcBroken;
      const std::int32_t saved = s.I32(mc::kSavedStatus);
      return saved != 0 ? saved : kMcBusy;
    }
    case 7:
      if (s.I32(mc::kSavedStatus) != 0) return s.I32(mc::kSavedStatus);
      return MemCard_Open(s.port, kIconFile, 1) == 0 ? kMcBusy : kMcBroken;
    case 8: {
      if ((status = McScreen_CheckStatus(s.screen, kMaskRead)) != 0) return status;
      const std::uint32_t size = IconSize(s.screen);
      // A guest buffer of the icon's size, kept in kTempBuffer so that step 9 can compare and free
      // it.
      const GuestAddr buffer = size == 0 ? 0 : Guest_Addr(Guest_Alloc(size));
      // Without a buffer there is nothing to read into or compare.
      if (buffer == 0 || IconData(s.screen) == 0) {
        Guest_Free(Guest_Ptr(buffer));
        MemCard_Close();
        return kMcFailed;
      }
      Guest_WriteU32(s.screen + mc::kTempBuffer, buffer);
      MemCard_Read(buffer, static_cast<std::int32_t>(size));
      return kMcBusy;
    }
    case 9: {
      s.Set(mc::kSavedStatus, McScreen_CheckStatus(s.screen, kMaskRead));
      MemCard_Close();
      const GuestAddr buffer = Guest_ReadU32(s.screen + mc::kTempBuffer);
      const GuestAddr icon = IconData(s.screen);
      // A missing buffer or icon counts as a mismatch.
      s.Set(mc::kCompare, buffer == 0 || icon == 0 ||
                              std::memcmp(Guest_Ptr(buffer), Guest_Ptr(icon), IconSize(s.screen)) != 0);
      Guest_Free(Guest_Ptr(buffer));
      Guest_WriteU32(s.screen + mc::kTempBuffer, 0);
      return kMcBusy;
    }
    case 10: {
      // Checked after the close, so it reflects the close; a mismatch wins, then the status saved
      // before the close.
      const std::int32_t checked = McScreen_CheckStatus(s.screen, kMaskRead);
      if (s.I32(mc::kCompare) != 0) return kMcBroken;
      return s.I32(mc::kSavedStatus) != 0 ? s.I32(mc::kSavedStatus) : checked;
    }
    default:
      return kMcBusy;
  }
}

std::int32_t WriteSave(const Step& s, std::int32_t step) {
  if (step == 0) {
    MemCard_MkDir(s.port, kSaveDir);
    // The icon files go first, so that a save file is never on the card
    // without them: a stop or a full disk between the files then leaves
    // either no save or a whole one, never a save file the card test calls
    // broken while it loads. A failure here fails the next step's check;
    // steps 4 to 9 find the files as they are and write nothing.
    McScreen_WriteIconFiles(s.screen, true);
    return kMcBusy;
  }
  // After the last close, the flag that a detected swap sets is cleared only when every check
  // passes.
  if (step > 9) {
    const std::int32_t status = McScreen_CheckStatus(s.screen, kMaskAll);
    if (status == 0) MemCard_ClearFlags(s.port, 0x400);
    return status;
  }
  // Each step first checks the previous call's outcome with every mask bit, the free space test
  // included.
  if (const std::int32_t status = McScreen_CheckStatus(s.screen, kMaskAll); status != 0) return status;
  const char* files[] = {kSaveFile, kIconFile, kIconSysFile};
  // Three steps per file, open, write, close: steps 1 to 3 the save file, 4 to 6 the icon, 7 to 9
  // icon.sys. Example: step 5 gives file index (5-1)/3 = 1, the icon, and phase (5-1)%3 = 1, the
  // write.
  const char* file = files[(step - 1) / 3];
  switch ((step - 1) % 3) {
    case 0:
      return Busy(MemCard_Open(s.port, file, kMemCardCreate));
    case 1:
      if (step == 2) return Busy(MemCard_Write(s.Image(), kSaveImageSize));
      if (step == 5) return Busy(MemCard_Write(IconData(s.screen), static_cast<std::int32_t>(IconSize(s.screen))));
      return Busy(MemCard_Write(s.screen + mc::kIconSys, mc::kIconSysSize));
    default:
      // The close commits the file to the folder; a failed commit returns -1, which Busy turns
      // into kMcFailed.
      return Busy(MemCard_Close());
  }
}

std::int32_t ReadSave(const Step& s, std::int32_t step) {
  std::int32_t status = 0;
  switch (step) {
    case 0:
      s.Set(mc::kBytesRead, 0);
      MemCard_Open(s.port, kSaveFile, 1);
      return kMcBusy;
    case 1:
      if ((status = McScreen_CheckStatus(s.screen, kMaskRead)) != 0) return status;
      MemCard_Read(s.Image(), kSaveImageSize);
      return kMcBusy;
    case 2:
      s.Set(mc::kSavedStatus, McScreen_CheckStatus(s.screen, kMaskRead));
      // The read's byte count comes from the last result, so it is taken before Close replaces it.
      s.Set(mc::kBytesRead, MemCard_GetResult());
      MemCard_Close();
      return kMcBusy;
    case 3: {
      status = McScreen_CheckStatus(s.screen, kMaskRead);
      // A swap seen now wins over the status saved at step 2; then a short read fails, and an
      // image SaveFile_Accept rejects is broken.
      if (status == kMcSwapped) return status;
      if (s.I32(mc::kSavedStatus) != 0) return s.I32(mc::kSavedStatus);
      if (s.I32(mc::kBytesRead) != static_cast<std::int32_t>(kSaveImageSize)) return kMcFailed;
      if (SaveFile_Accept(static_cast<std::uint8_t*>(Guest_Ptr(s.Image()))) != 0) return kMcBroken;
      return status;
    }
    default:
      return kMcBusy;
  }
}

// After each write or seek of a slot rewrite: a card problem drops the file
// half written (never committed); a refused call leaves it open.
std::int32_t OperationTest(const Step& s, std::int32_t call) {
  // The write or seek ran as the argument, so r is its result, while the flags are the ones read
  // at the start of this call.
  const std::int32_t r = MemCard_GetResult();
  std::int32_t status = 0;
  if ((s.flags & 0x800) != 0) {
    // A swap sets flag 0x400 on the card, as McScreen_GetStatus does.
    MemCard_SetFlags(s.port, 0x400);
    status = kMcSwapped;
  } else if ((s.flags & kTypeBits) != kTypeRight) {
    status = kMcWrongCard;
  } else if ((s.flags & 0x80) != 0) {
    status = kMcUnformatted;
  } else if ((s.flags & 0x200) != 0) {
    status = kMcUnusable;
  } else if (r < -2) {
    status = kMcFailed;
  }
  if (status != 0) {
    MemCard_Drop();
    return status;
  }
  // A call that returned 0 keeps the rewrite going; -1 gives kMcFailed with the file left open.
  return Busy(call);
}

std::int32_t RewriteSlot(const Step& s, std::int32_t step) {
  const std::int32_t slot = s.I32(mc::kSlot);
  // A slot outside the image would write bytes from past it.
  if (slot < 0 || slot >= static_cast<std::int32_t>(kSaveSlotCount)) {
    // Dropped, not closed, so a half-written file is never committed.
    if (MemCard_IsOpen()) MemCard_Drop();
    return kMcFailed;
  }
  const GuestAddr image = s.Image();
  const std::uint32_t u = static_cast<std::uint32_t>(slot);
  switch (step) {
    case 0:
      // Update opens the existing save; the steps overwrite only the image's first 8 bytes, one
      // slot, its options and the 8 bytes at kSaveChecksum, and the close commits the whole file.
      MemCard_Open(s.port, kSaveFile, kMemCardUpdate);
      return kMcBusy;
    case 1:
      return OperationTest(s, MemCard_Write(image, 8));
    case 2:
      return OperationTest(s, MemCard_Seek(static_cast<std::int32_t>(SaveSlot_Offset(u))));
    case 3:
      return OperationTest(s, MemCard_Write(image + SaveSlot_Offset(u), kSaveSlotSize));
    case 4:
      return OperationTest(s, MemCard_Seek(static_cast<std::int32_t>(SaveOption_Offset(u))));
    case 5:
      return OperationTest(s, MemCard_Write(image + SaveOption_Offset(u), kSaveOptionSize));
    case 6:
      return OperationTest(s, MemCard_Seek(kSaveChecksum));
    case 7:
      return OperationTest(s, MemCard_Write(image + kSaveChecksum, 8));
    case 8:
      // The status is taken before Close; step 9 reads it again afterwards, so a failed commit
      // (result -5) shows there as kMcFailed.
      s.Set(mc::kSavedStatus, McScreen_GetStatus(s.screen));
      MemCard_Close();
      return kMcBusy;
    case 9: {
      const std::int32_t status = McScreen_GetStatus(s.screen), saved = s.I32(mc::kSavedStatus);
      if (saved == 0 && status == 0) {
        MemCard_ClearFlags(s.port, 0x400);
        return 0;
      }
      return saved != 0 ? saved : status;
    }
    default:
      return kMcBusy;
  }
}

std::int32_t DeleteSave(const Step& s, std::int32_t step) {
  // The folder comes last, after its three files, since only an empty folder can be removed.
  const char* order[] = {kIconSysFile, kIconFile, kSaveFile, kSaveDir};
  if (step == 0) {
    MemCard_Delete(s.port, order[0]);
    return kMcBusy;
  }
  const std::int32_t status = McScreen_GetStatus(s.screen);
  // kMcFailed, from any result below -2 such as -4 for a missing file, does not stop the sequence,
  // so missing files are passed over; other card problems do.
  const bool fine = status == 0 || status == kMcFailed;
  // Step 4 checks the folder's delete and finishes.
  if (step >= 4) return fine ? 0 : status;
  if (!fine) return status;
  MemCard_Delete(s.port, order[step]);
  return kMcBusy;
}

// Modes that move their own step counter from 0 to 1 and wait in step 1.
std::int32_t RunWaiting(const Step& s, std::int32_t mode, std::int32_t step) {
  const GuestAddr screen = s.screen;
  if (step == 0) {
    // Snapshot that TypeChanged compares against on later calls.
    if (mode == 9 || mode == 10 || mode == 12 || mode == 21) s.Set(mc::kFlagsSnapshot, static_cast<std::int32_t>(s.flags));
    if (mode >= 11 && mode <= 13) McScreen_OpenChoice(screen);
    s.Set(mc::kButton, 0);
    s.Set(mc::kStep, 1);
    // Only modes 10, 13 and 21 check the card at once, so a card problem ends them on their first
    // call.
    if (mode != 10 && mode != 13 && mode != 21) return kMcBusy;
    const std::int32_t watched = s.Watch(kMcBusy);
    // Mode 13 closes the choice window it has just opened.
    if (mode == 13 && watched != kMcBusy) CloseChoice(screen);
    return watched;
  }
  switch (mode) {
    case 8:
    case 20:
    case 21: {
      std::int32_t result = kMcBusy;
      // Mode 8 takes confirm even with up or down held; modes 20 and 21 do not.
      if (mode == 8 ? s.ConfirmPressed() : s.ConfirmUnhindered()) {
        s.Set(mc::kButton, kMcConfirm);
        result = 0;
      } else if (s.CancelPressed()) {
        s.Set(mc::kButton, kMcCancel);
        result = 0;
      }
      return mode == 21 ? s.Watch(result) : result;
    }
    case 9:
      if (s.TypeChanged()) return kMcCardChanged;
      if (!s.ConfirmPressed()) return kMcBusy;
      s.Set(mc::kButton, kMcConfirm);
      return 0;
    case 10: {
      std::int32_t result = kMcBusy;
      if ((s.pressed & (kMcConfirm | kMcCancel)) != 0) {
        s.Set(mc::kButton, s.pressed & 0x50);
        result = 0;
      }
      return s.Watch(result);
    }
    case 11:
      // ChoiceInput returns 1 once confirm or cancel is taken, having closed the window.
      return McScreen_ChoiceInput(screen, s.pressed, s.held, true) ? 0 : kMcBusy;
    case 12:
      if (s.TypeChanged()) {
        CloseChoice(screen);
        return kMcCardChanged;
      }
      return McScreen_ChoiceInput(screen, s.pressed, s.held, true) ? 0 : kMcBusy;
    default: {  // 13
      // Watch(0) stays 0 while the card is the right type and not swapped.
      const std::int32_t watched = s.Watch(0);
      if (watched != 0) {
        CloseChoice(screen);
        return watched;
      }
      return McScreen_ChoiceInput(screen, s.pressed, s.held, true) ? 0 : kMcBusy;
    }
  }
}

}  // namespace

// A command not wholly in guest memory yields kMcEndMode instead of its mode word.
std::int32_t McCommand_Mode(GuestAddr command) {
  return Guest_InRange(command, kMcCommandSize) ? Guest_ReadI32(command) : kMcEndMode;
}

// Checks run in a fixed order, swap, type, format, usability, free space, then the last result,
// and the first one that matches returns.
std::int32_t McScreen_CheckStatus(GuestAddr screen, std::uint32_t mask) {
  const std::int32_t port = Guest_ReadI32(screen + mc::kPort);
  const std::uint32_t flags = MemCard_GetFlags(port);
  const std::int32_t r = MemCard_GetResult();
  if ((flags & 0x800) != 0) {
    // A swap always sets flag 0x400 on the card, even when the mask does not report it.
    MemCard_SetFlags(port, 0x400);
    if (Holds(mask, 0x80000008u)) return kMcSwapped;
  }
  bool space_test = true;
  if (Holds(mask, 0x80000400u)) {
    if ((flags & kTypeBits) != kTypeRight) return kMcWrongCard;
    if (Holds(mask, 0x80000010u) && (flags & 0x80) != 0) return kMcUnformatted;
    if (Holds(mask, 0x80000020u) && (flags & 0x200) != 0) return kMcUnusable;
    // Where the type checks run, the space test also needs bit 0x80; otherwise it always runs.
    space_test = Holds(mask, 0x80000080u);
  }
  // Example: if the card reports 8000 KB free, a screen needing 9000 gets kMcNoSpace, unless flag
  // 0x200 is set.
  if (space_test && Guest_ReadI32(screen + mc::kNeededSpace) > MemCard_GetFreeSpace(port) && (flags & 0x200) == 0)
    return kMcNoSpace;
  // A result of -4 or -3 is broken under a mask with bit 0x100 (kMaskRead) and failed otherwise;
  // -5 and below always fail; -1 and -2 pass.
  if (r == -4 || r == -3) return Holds(mask, 0x80000100u) ? kMcBroken : kMcFailed;
  if (r < -4) return kMcFailed;
  return 0;
}

// Every check but the space test, in the same order as McScreen_CheckStatus; any result below -2
// is a failure, with no broken case.
std::int32_t McScreen_GetStatus(GuestAddr screen) {
  const std::int32_t port = Guest_ReadI32(screen + mc::kPort);
  const std::uint32_t flags = MemCard_GetFlags(port);
  if ((flags & 0x800) != 0) {
    MemCard_SetFlags(port, 0x400);
    return kMcSwapped;
  }
  if ((flags & kTypeBits) != kTypeRight) return kMcWrongCard;
  if ((flags & 0x80) != 0) return kMcUnformatted;
  if ((flags & 0x200) != 0) return kMcUnusable;
  return MemCard_GetResult() < -2 ? kMcFailed : 0;
}

std::int32_t McScreen_ChoiceInput(GuestAddr screen, std::uint16_t pressed, std::uint16_t held, bool close) {
  if ((pressed & kMcConfirm) != 0 && (held & (kUp | kDown)) == 0) {
    Guest_WriteI32(screen + mc::kButton, kMcConfirm);
    if (close)
      Guest_WriteI32(screen + mc::kChosenRow, Window_GetCursor(Guest_ReadU32(kGuestWindowManagerWord),
                                                                           Guest_ReadU32(screen + mc::kChoiceWindow)));
  } else if ((pressed & kMcCancel) != 0) {
    Guest_WriteI32(screen + mc::kButton, kMcCancel);
    // Cancel records row 1 as the chosen row.
    if (close) Guest_WriteI32(screen + mc::kChosenRow, 1);
  } else {
    return 0;
  }
  if (close) CloseChoice(screen);
  return 1;
}

std::int32_t MemCard_Run(GuestAddr screen) {
  const std::uint32_t pads = Pad_GetManager();
  const std::int32_t port = Guest_ReadI32(screen + mc::kPort);
  // Stick input is merged into the same bit words as the buttons.
  const Step s{screen, port,
               static_cast<std::uint16_t>(Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0)),
               static_cast<std::uint16_t>(Pad_GetHeld(pads, 0) | Pad_GetStickHeld(pads, 0)), MemCard_GetFlags(port)};
  const std::int32_t mode = Guest_ReadI32(screen + mc::kMode);
  const std::int32_t step = Guest_ReadI32(screen + mc::kStep);
  switch (mode) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 19: {
      const std::int32_t result = RunCounted(s, mode, step);
      // The counter advances after every call, whatever the result, so each handler step runs
      // once.
      s.Set(mc::kStep, step + 1);
      return result;
    }
    case 2:
      // Mode 2 only checks the card with the write mask and keeps no counter.
      return McScreen_CheckStatus(screen, kMaskWrite);
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 20:
    case 21:
      return RunWaiting(s, mode, step);
    case 14:
      // The message number is the command's second word.
      McScreen_SetMessage(screen, Guest_ReadI32(Guest_ReadU32(screen + mc::kCommand) + 4));
      return 0;
    case 15:
      McScreen_ShowMessage(screen);
      return 0;
    case 16:
    case 17: {
      const std::int32_t arg = Guest_ReadI32(Guest_ReadU32(screen + mc::kCommand) + 4);
      // The index is stored even when negative; a negative index leaves the row buffer's text as
      // it was.
      s.Set(mode == 16 ? mc::kRow1Index : mc::kRow2Index, arg);
      s.Set(mc::kInitialRow, mode == 16 ? 0 : 1);
      if (arg >= 0) StoreText(screen, mode == 16 ? mc::kRow1Buffer : mc::kRow2Buffer, arg);
      return 0;
    }
    case 18: {
      const std::int32_t arg = Guest_ReadI32(Guest_ReadU32(screen + mc::kCommand) + 4);
      s.Set(mc::kCaptionIndex, arg);
      // A negative index stores an empty caption.
      StoreText(screen, mc::kCaptionBuffer, arg);
      return 0;
    }
    case 22:
      return 0;
    default:
      // Any other mode stays busy.
      return kMcBusy;
  }
}
