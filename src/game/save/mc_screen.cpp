/*
 * Runs the host side of the memory-card screens. Per-screen host state (the split message texts
 * and replaced texts) is kept by screen address. McScreen_Init must run first. McScreen_Step then
 * moves the driver from loading the message file to loading the icon file, and then to idle.
 * McScreen_BeginList sets the driver running, and after that each Step makes one MemCard_Run call
 * and moves the command pointer on by 8 bytes. Screens with a running list are kept in a set that
 * CardBusy reads to hold a quit. McScreen_Release closes the screen's windows and drops its host
 * state.
 */
#include "game/save/mc_screen.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "files/data_file.h"
#include "files/message_table.h"
#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "game/ui/font.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"

namespace {

// McScreen_Init splits this block into four 2048-byte message buffers, whose pointers sit 16 bytes
// apart in the screen.
constexpr std::uint32_t kTextBlockSize = 8192;
constexpr std::uint32_t kNameUnits = 16;  // a player name is at most 16 units

// The screens running a command list.
std::set<GuestAddr>& Running() {
  // The set is built on first use, so it is ready whenever CardBusy or a screen first touches it.
  static std::set<GuestAddr> running;
  return running;
}

// Whether a card command list is halfway through a card operation (a quit
// now could leave part of a save): not while it waits for the player.
bool CardBusy() {
  for (GuestAddr screen : Running()) {
    // A screen whose fields lie outside guest memory is passed over rather than read.
    if (!Guest_InRange(screen + mc::kDriver, 4) || !Guest_InRange(screen + mc::kMode, 4)) continue;
    if (Guest_ReadI32(screen + mc::kDriver) != mc::kDriverRunning) continue;
    const std::int32_t mode = Guest_ReadI32(screen + mc::kMode);
    // Modes 8 to 13, 20 and 21 count as waiting, so they never hold a quit; any other mode of a
    // running list does.
    const bool waits = (mode >= 8 && mode <= 13) || mode == 20 || mode == 21;
    if (!waits) return true;
  }
  return false;
}

// Registers CardBusy with the pad as the quit hold during static initialisation; the comma
// expression only gives that call a bool to initialise.
[[maybe_unused]] const bool g_card_holds_quit = (Pad_SetQuitHold(&CardBusy), true);

std::map<GuestAddr, McScreenState>& States() {
  static std::map<GuestAddr, McScreenState> states;
  return states;
}

GuestAddr WindowManager() { return Guest_ReadU32(kGuestWindowManagerWord); }
GuestAddr GameFont() { return Guest_ReadU32(kGuestFontWord); }

// Splits the message file into its texts: every 0 unit ends one; the units
// after the last 0 form none.
void SplitTexts(McScreenState& state, GuestAddr data, std::uint32_t size) {
  // The old texts are dropped so that a reloaded file does not append to them.
  state.texts.clear();
  // An odd trailing byte is ignored. Example: units A,B,0,C,0,D give {start 0, length 2} and
  // {start 3, length 1}, and D, having no ending 0, is dropped.
  const std::uint32_t units = size / 2;
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < units; ++i) {
    if (Guest_ReadU16(data + 2 * i) != 0) continue;
    state.texts.push_back({data + 2 * start, i - start});
    start = i + 1;
  }
}

// Loads one of the screen's two files into the DataFile record at `field`:
// the result of the read on the frame it is made, afterwards the data
// address (0 while there is none).
GuestAddr LoadFile(GuestAddr screen, std::uint32_t field, const char* name, bool& loaded) {
  loaded = false;
  GuestAddr record = Guest_ReadU32(screen + field);
  // The first call allocates the record, starts the read and returns its success as 1 or 0, never
  // a data address; later calls return the data address and set loaded once it is non-zero.
  if (record == 0) {
    record = Guest_Addr(Host_Malloc(kDataFileSize));
    if (record == 0) return 0;  // tried again next frame
    DataFile_Init(record);
    // The record is stored before the read so that the next frame takes the second branch even if
    // the read fails.
    Guest_WriteU32(screen + field, record);
    const bool read = DataFile_LoadNamed(record, name);
    if (!read) {
      // The driver would wait for this file for ever; the screen is told
      // instead and finishes.
      McScreen_HostState(screen).files_missing = true;
      std::printf("[save] %s could not be read; the memory-card screen cannot run\n", name);
    }
    return read ? 1 : 0;
  }
  const GuestAddr data = DataFile_GetData(record);
  loaded = data != 0;
  return data;
}

// Before a screen reads the card: a save cut short is made whole again. A
// missing or damaged save file comes back from the backup; a whole save file
// gets back the icon files a stopped write left out (they are the game's
// own, the same for every save), so that the card test finds the save; a
// save folder with no save file left in it goes, so that the card asks for
// the save again.
void PutBackCutSave(GuestAddr screen) {
  if (MemCard_IsOpen()) return;  // another screen's list is halfway through a file
  const bool restored = MemCard_RestoreSave();  // says so itself
  if (!MemCard_SaveIsWhole()) {
    MemCard_ClearCutSaveFolder();  // says so itself
    return;
  }
  // With differing false, only icon files absent on the host are written.
  const std::string written = McScreen_WriteIconFiles(screen, false);
  if (!restored && !written.empty())
    std::printf("[save] the save's icon files were missing; written again: %s\n", written.c_str());
}

// A WindowDesc on the guest heap with the interface's defaults.
void CloseWindowAt(GuestAddr screen, std::uint32_t field) {
  // Closes the window whose handle is held at field and zeroes the field, so a second call does
  // nothing.
  const GuestAddr window = Guest_ReadU32(screen + field);
  if (window != 0) Window_Close(WindowManager(), window);
  Guest_WriteU32(screen + field, 0);
}

void BuildIconSys(GuestAddr record) {
  // Clearing first keeps every byte past the copied header and title at zero.
  std::memset(Guest_Ptr(record), 0, mc::kIconSysSize);
  std::memcpy(Guest_Ptr(record), Guest_Ptr(kIconSysData), 192);
  // The title field runs from 192 to the first icon name at 260.
  for (std::uint32_t i = 0; i < 67; ++i) {
    const std::uint8_t c = Guest_ReadU8(kIconSysTitle + i);
    // The title stops at its 0 byte or after 67 bytes. That keeps it below offset 260, and the
    // cleared record supplies the terminator.
    if (c == 0) break;
    Guest_WriteU8(record + 192 + i, c);
  }
  // All three icon-name fields name the same file; the 11 bytes include the ending 0.
  for (std::uint32_t at : {260u, 324u, 388u}) std::memcpy(Guest_Ptr(record + at), "quill2.ico", 11);
}

}  // namespace

std::u16string McText_Game(std::int32_t n) {
  const GuestAddr text = MessageTable_Find(MessageTable_Get(), n);
  // A message number missing from the table reads as empty text.
  return text == 0 ? std::u16string() : McText_Read(text, mc::kTextUnits);
}

void McScreen_SetLineHeights(GuestAddr packed) {
  // The low 16 bits become the pitch and the high 16 bits the line height; for example 0x00140018
  // gives pitch 0x18 and line height 0x14.
  const std::uint32_t word = Guest_ReadU32(packed);
  Guest_WriteU16(kGuestFontPitch, static_cast<std::uint16_t>(word & 0xffff));
  Guest_WriteU16(kGuestFontLineHeight, static_cast<std::uint16_t>(word >> 16));
}

// operator[] creates a default state for an unknown screen; McScreen_FilesMissing uses find, so a
// query never adds one.
McScreenState& McScreen_HostState(GuestAddr screen) { return States()[screen]; }

bool McScreen_FilesMissing(GuestAddr screen) {
  const auto it = States().find(screen);
  return it != States().end() && it->second.files_missing;
}

std::u16string McText_Read(GuestAddr text, std::uint32_t limit) {
  std::u16string out;
  if (text == 0) return out;
  // Reading stops at a 0 unit, after limit units, or at the end of guest memory, so an
  // unterminated text cannot run past it.
  for (std::uint32_t i = 0; i < limit && Guest_InRange(text + 2 * i, 2); ++i) {
    const char16_t c = static_cast<char16_t>(Guest_ReadU16(text + 2 * i));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

void McText_Store(GuestAddr buffer, const std::u16string& text) {
  if (buffer == 0) return;
  // At most kTextUnits - 1 units are kept so the ending 0 always fits; longer text is cut.
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), mc::kTextUnits - 1));
  for (std::uint32_t i = 0; i < n; ++i) Guest_WriteU16(buffer + 2 * i, text[i]);
  Guest_WriteU16(buffer + 2 * n, 0);
}

std::u16string McText_FromNumber(std::int32_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", n);
  // The digits and '-' from snprintf are ASCII, so widening each char gives the same characters in
  // UTF-16.
  return std::u16string(digits, digits + std::strlen(digits));
}

std::u16string McText_PadNumber(std::int32_t n) {
  std::u16string text = McText_FromNumber(n);
  // Pads on the left with ideographic spaces to four characters, so 7 becomes three U+3000 then
  // "7"; four or more digits are left as they are.
  if (text.size() < 4) text.insert(0, 4 - text.size(), u'\u3000');
  return text;
}

void McScreen_Init(GuestAddr screen) {
  Guest_WriteU32(screen, kMcScreenVtable);
  SaveFile_Init(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)));

  // One block backs all four buffers. If the allocation fails, every buffer pointer is 0, and
  // McText_Store and McScreen_DrawMessage both skip a 0 buffer.
  const GuestAddr block = Guest_Addr(Guest_Alloc(kTextBlockSize));
  for (std::uint32_t i = 0; i < 4; ++i)
    Guest_WriteU32(screen + mc::kMessageBuffer + 16 * i, block == 0 ? 0 : block + 2048 * i);

  Guest_WriteI32(screen + mc::kSlot, Guest_ReadI32(kSelectedSlotWord));
  // Counts the live screens; McScreen_Release lowers it again.
  Guest_WriteI32(kMcScreenCountWord, Guest_ReadI32(kMcScreenCountWord) + 1);

  McScreenState& state = McScreen_HostState(screen);
  // Replaces any host state left under this address by an earlier screen.
  state = McScreenState{};

  for (std::uint32_t field : {mc::kDriver, mc::kListResult, mc::kCommand, mc::kMessageFile, mc::kIconFile,
                              mc::kDrawPosition, mc::kMessageStyle, mc::kPort, mc::kNeededSpace, mc::kChoiceWindow,
                              mc::kButton, mc::kTempBuffer, mc::kInitialRow, mc::kMessageBox, mc::kChosenRow})
    Guest_WriteU32(screen + field, 0);
  // -1 marks no text chosen; the window builders test for a negative index before using the
  // matching buffer.
  for (std::uint32_t field : {mc::kMessageIndex, mc::kCaptionIndex, mc::kRow1Index, mc::kRow2Index})
    Guest_WriteI32(screen + field, -1);
  BuildIconSys(screen + mc::kIconSys);
}

void McScreen_Release(GuestAddr screen) {
  // Leaving the running set first stops CardBusy from reading a screen that is going away.
  Running().erase(screen);
  Guest_WriteU32(screen, kMcScreenVtable);
  Guest_WriteI32(kMcScreenCountWord, Guest_ReadI32(kMcScreenCountWord) - 1);
  Guest_WriteU32(screen + mc::kCommand, 0);
  CloseWindowAt(screen, mc::kMessageBox);
  CloseWindowAt(screen, mc::kChoiceWindow);
  for (std::uint32_t field : {mc::kMessageFile, mc::kIconFile}) {
    DataFile_Delete(Guest_ReadU32(screen + field), 1);
    Guest_WriteU32(screen + field, 0);
  }
  Guest_Free(Guest_Ptr(Guest_ReadU32(screen + mc::kTempBuffer)));
  Guest_WriteU32(screen + mc::kTempBuffer, 0);
  // Only the first pointer is freed, since all four point into the one block from McScreen_Init.
  Guest_Free(Guest_Ptr(Guest_ReadU32(screen + mc::kMessageBuffer)));
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteU32(screen + mc::kMessageBuffer + 16 * i, 0);
  States().erase(screen);
  // Restores the default font spacing that McScreen_DrawMessage may have changed.
  Guest_WriteU16(kGuestFontPitch, kFontDefaultLineHeight);
  Guest_WriteU16(kGuestFontLineHeight, kFontDefaultLineHeight);
}

GuestAddr McScreen_Dtor(GuestAddr screen, std::int32_t flag) {
  if (screen == 0) return 0;
  McScreen_Release(screen);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(screen), flag));
}

void McScreen_RegisterAll() {
  // Three guest destructors share McScreen_Dtor; Mode1 has its own.
  Guest_Register(kMode0DtorAddr, GuestFn(&McScreen_Dtor), "Mode0_Dtor");
  Guest_Register(kSaveScreenDtorAddr, GuestFn(&McScreen_Dtor), "SaveScreen_Dtor");
  Guest_Register(kMcScreenDtorAddr, GuestFn(&McScreen_Dtor), "McScreen_Dtor");
  Guest_Register(kMode1DtorAddr, GuestFn(&Mode1_Dtor), "Mode1_Dtor");
}

std::u16string McScreen_GetText(GuestAddr screen, std::int32_t n) {
  const McScreenState& state = McScreen_HostState(screen);
  // A text filled in by McScreen_DescribeSlot takes precedence over the file's text of the same
  // number.
  if (const auto it = state.replaced.find(n); it != state.replaced.end()) return it->second;
  if (n < 0 || static_cast<std::size_t>(n) >= state.texts.size()) return {};
  // A text always ends at the 0 unit that made it, inside the file's data.
  const McFileText& t = state.texts[static_cast<std::size_t>(n)];
  // Copies 2 * length bytes straight from guest memory; length does not include the ending 0.
  std::u16string text(t.length, u'\0');
  std::memcpy(text.data(), Guest_Ptr(t.start), 2 * t.length);
  return text;
}

void McScreen_ForgetText(GuestAddr screen, std::int32_t n) { McScreen_HostState(screen).replaced.erase(n); }

void McScreen_SetMessage(GuestAddr screen, std::int32_t n) {
  // The index is stored even when negative, and a negative index hides the message from drawing
  // and from the window caption.
  Guest_WriteI32(screen + mc::kMessageIndex, n);
  if (n < 0) return;
  std::u16string out;
  for (char16_t c : McScreen_GetText(screen, n)) {
    // U+FF03 becomes the port as '1' or '2' (port 0 shows '1'). U+FF06 becomes the needed space,
    // for example 92 for a 4096-byte icon.
    if (c == u'\uff03')
      out.push_back(Guest_ReadI32(screen + mc::kPort) == 0 ? u'1' : u'2');
    else if (c == u'\uff06')
      out += McText_FromNumber(Guest_ReadI32(screen + mc::kNeededSpace));
    else
      out.push_back(c);
  }
  McText_Store(Guest_ReadU32(screen + mc::kMessageBuffer), out);
}

void McScreen_ShowMessage(GuestAddr screen) {
  const std::int32_t style = Guest_ReadI32(screen + mc::kMessageStyle);
  // Styles 1 and 2 are drawn directly by McScreen_DrawMessage at that position. Any other style
  // sets position 0, closes the old box and opens a window.
  if (style == 1 || style == 2) {
    Guest_WriteI32(screen + mc::kDrawPosition, style);
    return;
  }
  Guest_WriteI32(screen + mc::kDrawPosition, 0);
  CloseWindowAt(screen, mc::kMessageBox);
  const WindowDesc desc = WindowDesc_New();
  if (desc.addr() == 0) return;
  desc.x() = 0;
  desc.y() = Guest_ReadI32(kMcMessageYWord);
  desc.depth() = 0xffffe6;
  desc.caption() = GuestPtr<GuestField<std::uint16_t>>{
      Guest_ReadI32(screen + mc::kMessageIndex) < 0 ? 0 : Guest_ReadU32(screen + mc::kMessageBuffer)};
  desc.band() = 0;
  desc.priority() = 2;
  // The description is freed as soon as the window is open.
  Guest_WriteU32(screen + mc::kMessageBox, Window_OpenNoFocus(WindowManager(), desc.addr()));
  Guest_Free(Guest_Ptr(desc.addr()));
}

void McScreen_OpenChoice(GuestAddr screen) {
  const WindowDesc desc = WindowDesc_New();
  if (desc.addr() == 0) return;
  // Only rows whose index is set are added, so the window gets zero, one or two rows.
  if (Guest_ReadI32(screen + mc::kRow1Index) >= 0)
    GArray_PushInt(desc.rows(), static_cast<std::int32_t>(Guest_ReadU32(screen + mc::kRow1Buffer)));
  if (Guest_ReadI32(screen + mc::kRow2Index) >= 0)
    GArray_PushInt(desc.rows(), static_cast<std::int32_t>(Guest_ReadU32(screen + mc::kRow2Buffer)));
  desc.x() = 0;
  // With style 0 the choice window is placed at y -100; with any other style it goes at 0.
  desc.y() = Guest_ReadI32(screen + mc::kMessageStyle) == 0 ? -100 : 0;
  desc.caption() = GuestPtr<GuestField<std::uint16_t>>{
      Guest_ReadI32(screen + mc::kCaptionIndex) < 0 ? 0 : Guest_ReadU32(screen + mc::kCaptionBuffer)};
  desc.band() = 0;
  desc.depth() = 0xffffe7;
  desc.cursor() = Guest_ReadI32(screen + mc::kInitialRow);
  desc.priority() = 2;
  Guest_WriteU32(screen + mc::kChoiceWindow, Window_Open(WindowManager(), desc.addr()));
  // The row-text array and the description are both freed once the window is open.
  Host_Free(Guest_Ptr(desc.row_texts().get().addr()));
  Guest_Free(Guest_Ptr(desc.addr()));
}

void McScreen_DrawMessage(GuestAddr screen) {
  if (screen == 0) return;
  const std::int32_t position = Guest_ReadI32(screen + mc::kDrawPosition);
  // Position 0 means the message is shown in a window instead, so nothing is drawn here.
  if (position == 0 || Guest_ReadI32(screen + mc::kMessageIndex) < 0) return;
  const GuestAddr font = GameFont();
  std::int32_t x, y;
  if (position == 1) {
    // These line heights stay in force until the next draw or McScreen_Release.
    McScreen_SetLineHeights(kMcLineHeights1);
    x = hal::gs::Gs_ScreenX(-4384, 0);
    y = hal::gs::Gs_ScreenY(1040, 0);
  } else {
    McScreen_SetLineHeights(kMcLineHeights2);
    x = hal::gs::Gs_ScreenX(-4640, 0);
    y = hal::gs::Gs_ScreenY(-800, 0);
  }
  Font_SetColor(font, 0x809498a0);
  const GuestAddr text = Guest_ReadU32(screen + mc::kMessageBuffer);
  if (text != 0) Font_DrawText(font, text, x, y, 0xffffe6, 0.9f, 0.0f);
}

void McScreen_DescribeSlot(GuestAddr screen, std::int32_t n, std::int32_t slot, bool from_card) {
  GuestAddr state = 0;
  // From the card, the state lies inside the screen's save image at the slot's offset; otherwise
  // the running game state is used. An out-of-range slot or unreachable state leaves state 0, and
  // then only %s is filled.
  if (from_card) {
    if (slot >= 0 && slot < static_cast<std::int32_t>(kSaveSlotCount))
      state = screen + mc::kImage + SaveSlot_Offset(static_cast<std::uint32_t>(slot));
  } else {
    state = Guest_ReadU32(kGuestGameStateWord);
    if (!Guest_InRange(state, kSaveSlotSize)) state = 0;
  }
  // The old fill is forgotten first so that the template comes from the file rather than from a
  // previous fill.
  McScreen_ForgetText(screen, n);
  const std::u16string templ = McScreen_GetText(screen, n);
  std::u16string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    // A '%' at the very end is kept as plain text.
    if (templ[i] != u'%' || i + 1 == templ.size()) {
      out.push_back(templ[i]);
      continue;
    }
    const char16_t kind = templ[++i];
    if (state != 0) {
      if (kind == u's') {
        out += McText_FromNumber(slot + 1);
      } else if (kind == u'p') {
        // The period and day taken as signed bytes.
        out += McText_Game(static_cast<std::int8_t>(GameState{state}.period().get()) + 30);
      } else if (kind == u'd') {
        out += McText_FromNumber(static_cast<std::int8_t>(GameState{state}.day().get()) + 1);
      } else if (kind == u'n') {
        const GameState s{state};
        // A card save with scene word 3 and no clears shows game text 283 instead of its stored
        // name.
        const bool fresh = from_card && s.scene_word() == 3 && s.clears() == 0;
        out += fresh ? McText_Game(283) : McText_Read(s.name().addr(), kNameUnits);
      }
    } else if (kind == u's') {
      out += McText_FromNumber(slot + 1);
    }
    while (i + 1 < templ.size() && templ[i + 1] == u'*') ++i;
  }
  McScreen_HostState(screen).replaced[n] = out;
}

std::string McScreen_WriteIconFiles(GuestAddr screen, bool differing) {
  const GuestAddr icon = Guest_ReadU32(screen + mc::kIconFile);
  const struct {
    const char* card_path;
    GuestAddr data;
    std::uint32_t size;
  } files[] = {{"/BAVRKQ-99017/quill2.ico", icon != 0 ? DataFile_GetData(icon) : 0, icon != 0 ? DataFile_GetSize(icon) : 0},
               {"/BAVRKQ-99017/icon.sys", screen + mc::kIconSys, mc::kIconSysSize}};
  std::string written;
  for (const auto& f : files) {
    struct stat st {};
    // lstat checks the host path without following a final symlink, and only ENOENT counts as
    // missing.
    const bool missing = lstat(MemCard_HostPath(f.card_path).c_str(), &st) != 0 && errno == ENOENT;
    // A file is written only when its data exists and it is either missing or differing is set.
    if (f.data == 0 || (!missing && !differing)) continue;
    MemCard_Open(0, f.card_path, kMemCardCreate);
    MemCard_Write(f.data, static_cast<std::int32_t>(f.size));
    // Only files that were missing and closed with result 0 are listed, joined by " and ".
    if (MemCard_Close() == 0 && missing)
      written += std::string(written.empty() ? "" : " and ") + MemCard_HostPath(f.card_path);
  }
  return written;
}

std::int32_t McScreen_Step(GuestAddr screen) {
  const std::int32_t driver = Guest_ReadI32(screen + mc::kDriver);
  bool loaded = false;
  switch (driver) {
    // The driver advances in order: texts, then icon, then idle, then running once a list starts.
    case mc::kDriverTexts: {
      const GuestAddr result = LoadFile(screen, mc::kMessageFile, "mcard/message.dat", loaded);
      if (loaded) {
        const GuestAddr record = Guest_ReadU32(screen + mc::kMessageFile);
        SplitTexts(McScreen_HostState(screen), result, DataFile_GetSize(record));
        Guest_WriteI32(screen + mc::kDriver, mc::kDriverIcon);
      }
      // Returns the read result on the first frame and the data address after that.
      return static_cast<std::int32_t>(result);
    }
    case mc::kDriverIcon: {
      const GuestAddr result = LoadFile(screen, mc::kIconFile, "mcard/icon1.ico", loaded);
      if (!loaded) return static_cast<std::int32_t>(result);
      const std::uint32_t size = DataFile_GetSize(Guest_ReadU32(screen + mc::kIconFile));
      // Needed space is the icon size in kilobytes, rounded up, plus 88; 5000 bytes gives 5 + 88 =
      // 93. The 64-bit sum cannot wrap.
      const std::int32_t needed = static_cast<std::int32_t>(((static_cast<std::uint64_t>(size) + 1023) >> 10) + 88);
      Guest_WriteI32(screen + mc::kDriver, mc::kDriverIdle);
      Guest_WriteI32(screen + mc::kNeededSpace, needed);
      // Runs once, right after both files are loaded.
      PutBackCutSave(screen);
      return needed;
    }
    case mc::kDriverRunning: {
      const std::int32_t r = MemCard_Run(screen);
      if (r == kMcBusy) return r;
      // A result of 0 means the command finished. The pointer then moves 8 bytes to the next
      // McCommand, whose step restarts at 0.
      if (r == 0) {
        const GuestAddr next = Guest_ReadU32(screen + mc::kCommand) + kMcCommandSize;
        Guest_WriteU32(screen + mc::kCommand, next);
        const std::int32_t mode = McCommand_Mode(next);
        Guest_WriteI32(screen + mc::kMode, mode);
        Guest_WriteI32(screen + mc::kStep, 0);
        // Reaching the end mark ends the list with result 0.
        if (mode == kMcEndMode) {
          Guest_WriteI32(screen + mc::kDriver, mc::kDriverIdle);
          Guest_WriteI32(screen + mc::kListResult, 0);
          Running().erase(screen);
        }
        return mode;
      }
      // Any other result is a card status; it ends the list and is kept as the list result.
      Guest_WriteI32(screen + mc::kListResult, r);
      Guest_WriteI32(screen + mc::kDriver, mc::kDriverIdle);
      Running().erase(screen);
      return r;
    }
    default:
      // An idle or unknown driver value is returned as it is.
      return driver;
  }
}

void McScreen_ResetPhase(GuestAddr screen) {
  // Port 0 is shown as card '1' in messages.
  Guest_WriteI32(screen + mc::kPort, 0);
  Guest_WriteI32(screen + mc::kPhase, 0);
  Guest_WriteI32(screen + mc::kSubState, 0);
}

std::int32_t McScreen_StartList(GuestAddr screen, GuestAddr command) {
  const std::int32_t mode = McCommand_Mode(command);
  Guest_WriteI32(screen + mc::kMode, mode);
  Guest_WriteI32(screen + mc::kStep, 0);
  // An empty list leaves the driver untouched and returns 0.
  if (mode == kMcEndMode) return 0;
  Guest_WriteI32(screen + mc::kDriver, mc::kDriverRunning);
  Running().insert(screen);
  return 1;
}

std::int32_t McScreen_BeginList(GuestAddr screen, GuestAddr list) {
  Guest_WriteU32(screen + mc::kCommand, list);
  // The list result reads busy until McScreen_Step stores 0 or a status.
  Guest_WriteI32(screen + mc::kListResult, kMcBusy);
  for (std::uint32_t field : {mc::kCaptionIndex, mc::kRow1Index, mc::kRow2Index}) Guest_WriteI32(screen + field, -1);
  return McScreen_StartList(screen, list);
}
