#pragma once
// McScreen: the guest base of the game's three memory-card screens (card
// check, save, load). Each screen carries a card save image, the card texts
// of "mcard/message.dat", the card icon, a message box and a two-row choice
// window, and a driver that runs the game's memory-card command lists one
// card step per frame.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/ui/font.h"
#include "guest/memory.h"

// Guest vtables of the card screens.
inline constexpr GuestAddr kMcScreenVtable = 0x2ecb88;
inline constexpr GuestAddr kMode0Vtable = 0x2ecb78;
inline constexpr GuestAddr kSaveScreenVtable = 0x2ecb68;
inline constexpr GuestAddr kMode1Vtable = 0x2ecaf8;
// Guest addresses of their destructors.
inline constexpr std::uint32_t kMode0DtorAddr = 0x260e50;
inline constexpr std::uint32_t kSaveScreenDtorAddr = 0x25ffb0;
inline constexpr std::uint32_t kMcScreenDtorAddr = 0x264d00;
inline constexpr std::uint32_t kMode1DtorAddr = 0x25dee0;

// Guest words of the game.
inline constexpr GuestAddr kMcScreenCountWord = 0x2ee760;  // live card screens
inline constexpr GuestAddr kMcMessageYWord = 0x2ee764;     // y of the message box
inline constexpr GuestAddr kMcLineHeights1 = 0x2ee368;     // packed line heights, drawn message at 1
inline constexpr GuestAddr kMcLineHeights2 = 0x2ee36c;     // the same at 2
inline constexpr std::uint16_t kFontDefaultLineHeight = 352;
inline constexpr GuestAddr kIconSysData = 0x2dad70;   // 192 bytes of the icon description
inline constexpr GuestAddr kIconSysTitle = 0x2e77a0;  // zero-terminated title

// Fields of the McScreen guest object.
namespace mc {
inline constexpr std::uint32_t kImage = 16;            // CardSaveImage
inline constexpr std::uint32_t kDrawPosition = 84128;  // 0 box, 1 or 2 drawn as text
inline constexpr std::uint32_t kSlot = 84132;          // slot being worked on
inline constexpr std::uint32_t kMessageFile = 84136;   // DataFile of "mcard/message.dat"
inline constexpr std::uint32_t kIconFile = 84140;      // DataFile of "mcard/icon1.ico"
inline constexpr std::uint32_t kPhase = 84144;
inline constexpr std::uint32_t kSubState = 84148;
inline constexpr std::uint32_t kMessageStyle = 84152;  // 0 box, 1 or 2 text at that position
inline constexpr std::uint32_t kPort = 84156;
inline constexpr std::uint32_t kCommand = 84160;       // current McCommand
inline constexpr std::uint32_t kDriver = 84168;        // 0 texts, 1 icon, 2 idle, 3 running a list
inline constexpr std::uint32_t kListResult = 84172;
inline constexpr std::uint32_t kSavedStatus = 84176;
inline constexpr std::uint32_t kBytesRead = 84180;
inline constexpr std::uint32_t kMode = 84184;
inline constexpr std::uint32_t kStep = 84188;
inline constexpr std::uint32_t kMessageIndex = 84192;
inline constexpr std::uint32_t kCaptionIndex = 84196;
inline constexpr std::uint32_t kRow1Index = 84200;
inline constexpr std::uint32_t kRow2Index = 84204;
inline constexpr std::uint32_t kInitialRow = 84208;
inline constexpr std::uint32_t kMessageBox = 84212;
inline constexpr std::uint32_t kChosenRow = 84216;
inline constexpr std::uint32_t kChoiceWindow = 84224;
inline constexpr std::uint32_t kButton = 84228;
inline constexpr std::uint32_t kFlagsSnapshot = 84232;
inline constexpr std::uint32_t kNeededSpace = 84236;
inline constexpr std::uint32_t kIconSys = 84240;      // 964 bytes to write
inline constexpr std::uint32_t kIconSysRead = 85204;  // 964 bytes read back
inline constexpr std::uint32_t kTempBuffer = 86168;
inline constexpr std::uint32_t kCompare = 86172;
inline constexpr std::uint32_t kMessageBuffer = 86176;  // text pointers, 2048 bytes each
inline constexpr std::uint32_t kCaptionBuffer = 86192;
inline constexpr std::uint32_t kRow1Buffer = 86208;
inline constexpr std::uint32_t kRow2Buffer = 86224;
inline constexpr std::uint32_t kCountdown = 86240;
inline constexpr std::uint32_t kDerived = 86244;  // first field of the derived screens

inline constexpr std::uint32_t kIconSysSize = 964;
inline constexpr std::uint32_t kTextUnits = 1024;  // each text buffer: 1023 units and a 0
inline constexpr std::int32_t kDriverTexts = 0, kDriverIcon = 1, kDriverIdle = 2, kDriverRunning = 3;
}  // namespace mc

// A file text: where it starts in the message file's data and its length.
struct McFileText {
  GuestAddr start = 0;
  std::uint32_t length = 0;
};

// What each card screen keeps beside its guest object.
struct McScreenState {
  std::vector<McFileText> texts;              // text number = index
  std::map<std::int32_t, std::u16string> replaced;  // stands in for the file's text
  bool files_missing = false;  // "mcard/message.dat" or "mcard/icon1.ico" could not be read
};

// Base construction and destruction.
void McScreen_Init(GuestAddr screen);
void McScreen_Release(GuestAddr screen);
GuestAddr McScreen_Dtor(GuestAddr screen, std::int32_t flag);
// Registers the card screens' guest destructors; once, at start-up.
void McScreen_RegisterAll();
McScreenState& McScreen_HostState(GuestAddr screen);
// True once the screen's message file or icon could not be read: its driver
// can never leave its loading state and the screen should finish.
bool McScreen_FilesMissing(GuestAddr screen);

// Texts.
std::u16string McScreen_GetText(GuestAddr screen, std::int32_t n);
void McScreen_ForgetText(GuestAddr screen, std::int32_t n);
void McScreen_SetMessage(GuestAddr screen, std::int32_t n);
void McScreen_ShowMessage(GuestAddr screen);
void McScreen_OpenChoice(GuestAddr screen);
void McScreen_DrawMessage(GuestAddr screen);
void McScreen_DescribeSlot(GuestAddr screen, std::int32_t n, std::int32_t slot, bool from_card);
std::u16string McText_FromNumber(std::int32_t n);
std::u16string McText_PadNumber(std::int32_t n);
// Copies at most 1023 units of `text` and a 0 into a 2048-byte guest text
// buffer (nothing for buffer 0).
void McText_Store(GuestAddr buffer, const std::u16string& text);
// Message-table text n (the game's texts), empty when there is none.
std::u16string McText_Game(std::int32_t n);
// The font's two line heights from the halves of a packed guest word.
void McScreen_SetLineHeights(GuestAddr packed);
// A zero-terminated UTF-16 text in guest memory, at most `limit` units.
std::u16string McText_Read(GuestAddr text, std::uint32_t limit);

// What the card check's and the save screen's construction and reset share:
// card port 0, phase 0, sub-state 0, so that the flow starts again.
void McScreen_ResetPhase(GuestAddr screen);

// The per-frame driver and the start of a command list.
std::int32_t McScreen_Step(GuestAddr screen);
// Writes the save folder's two icon files (the game's own, the same for every
// save): those missing, and with `differing` those whose bytes differ too.
// The host paths of the missing ones written, joined by " and ". The last
// result is that of the last write (-5 when it failed).
std::string McScreen_WriteIconFiles(GuestAddr screen, bool differing);
std::int32_t McScreen_StartList(GuestAddr screen, GuestAddr command);
// What the derived screens do to start list `list`: current command, last
// result 0x1000000, caption and row indices -1, then McScreen_StartList.
std::int32_t McScreen_BeginList(GuestAddr screen, GuestAddr list);

// The game's command lists more than one card screen runs, and the words
// into which the error and notice lists take the number of their text.
namespace mc_list {
inline constexpr GuestAddr kWait = 0x2da900;
inline constexpr GuestAddr kTest = 0x2da920;
inline constexpr GuestAddr kCreate = 0x2dab90;
inline constexpr GuestAddr kFormat = 0x2dacb0;
// Asks whether to format the card; 0 and a chosen row, or a status.
inline constexpr GuestAddr kFormatAsk = 0x2dac80;
// Asks whether to make the save's directory; 0 and a chosen row, or a status.
inline constexpr GuestAddr kNoSaveAsk = 0x2dab10;
// Makes the save's directory; 0 or a status.
inline constexpr GuestAddr kMakeSaveDir = 0x2da970;
// Writes a fresh save image over an unusable one; 0 or a status.
inline constexpr GuestAddr kWriteFresh = 0x2dabc0;
inline constexpr GuestAddr kError = 0x2dacd0;
inline constexpr GuestAddr kErrorArg = 0x2dacd4;
inline constexpr GuestAddr kNotice = 0x2dacf0;
inline constexpr GuestAddr kNoticeArg = 0x2dacf4;
}  // namespace mc_list

// A card screen's update as its step machine sees it: the screen's words,
// its phase and sub-state, and the message box.
struct McSteps {
  GuestAddr s;
  std::int32_t Get(std::uint32_t field) const { return Guest_ReadI32(s + field); }
  void Set(std::uint32_t field, std::int32_t v) const { Guest_WriteI32(s + field, v); }
  bool Idle() const { return Get(mc::kDriver) == mc::kDriverIdle; }
  std::int32_t Result() const { return Get(mc::kListResult); }
  std::int32_t Row() const { return Get(mc::kChosenRow); }
  std::uint8_t* Image() const { return static_cast<std::uint8_t*>(Guest_Ptr(s + mc::kImage)); }
  void Phase(std::int32_t p) const {
    Set(mc::kPhase, p);
    Set(mc::kSubState, 0);
  }
  void Sub(std::int32_t v) const { Set(mc::kSubState, v); }
  // Error or notice text `text`, shown by the error or notice list the phase
  // runs.
  void Error(std::int32_t text, std::int32_t phase) const {
    Guest_WriteI32(mc_list::kErrorArg, text);
    Phase(phase);
  }
  void Notice(std::int32_t text, std::int32_t phase) const {
    Guest_WriteI32(mc_list::kNoticeArg, text);
    Phase(phase);
  }
  void Show(std::int32_t text) const {
    McScreen_SetMessage(s, text);
    McScreen_ShowMessage(s);
  }
};
