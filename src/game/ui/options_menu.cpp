/*
 * Runs an options menu of 15 items split over two pages, with a panel of value widgets that holds
 * five choices, two volume gauges and two test numbers. OptionsPanel_Load copies the options word
 * into the widgets and OptionsPanel_Store writes them back, while OptionsMenu_LinkPanel gives each
 * item the widget it edits. Each OptionsMenu_Update frame updates every item, advances the
 * spinning cursor, then handles Cross through Confirm, Triangle, up/down cursor moves and
 * right/left value steps. Volume and vibration changes take effect at once; Confirm returns a code
 * that tells the caller to stay, leave, restore defaults, or open the position or test-picture
 * screen.
 */
#include "game/ui/options_menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/flow/display.h"
#include "game/flow/options.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/menu_widgets.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace mi = menu_item;
namespace mv = menu_value;
namespace om = options_menu;
namespace op = options_panel;

namespace {

constexpr std::int32_t kVolume = 0x3FFF;
// Sound effect ids played with Sound_PlaySe at kVolume.
constexpr std::int32_t kSoundOpen = 1, kSoundCursor = 2, kSoundStep = 3, kSoundConfirm = 5;
constexpr std::uint16_t kCross = 0x40, kTriangle = 0x10, kR2 = 0x2;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
std::int32_t Fps() { return Guest_ReadI32(kGuestFrameRate); }
// A view of the guest's options record; it tests false when there is no record, and the panel
// functions then do nothing.
GameOptions Options() { return GameOptions{Guest_ReadU32(kGuestOptionsWord)}; }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }

// ---- The panel's widgets ------------------------------------------------------------

struct ChoiceSpec {
  // Where the choice widget sits in the panel.
  GuestAddr offset;
  // Message ids of the two texts a choice shows for index 0 and index 1.
  std::int32_t texts[2];
  // The options word the choice reads and writes.
  GuestField<std::int32_t> (GameOptions::*field)() const;
};
constexpr ChoiceSpec kChoices[] = {
    {op::kLayoutChoice, {109, 110}, &GameOptions::camera},
    {op::kVibrationChoice, {112, 113}, &GameOptions::vibration},
    {op::kChoice32, {116, 115}, &GameOptions::captions},
    {op::kChoice12, {116, 115}, &GameOptions::pools_and_sprays},
    {op::kChoice8, {120, 121}, &GameOptions::output_mode},
};

// A choice's index from its options word: the layout word is 1 or 2, the
// others flags.
bool IsLayout(const ChoiceSpec& c) { return c.field == &GameOptions::camera; }
std::int32_t ChoiceIndex(GameOptions options, const ChoiceSpec& c) {
  const std::int32_t word = (options.*c.field)();
  // The layout word 1 gives index 0 and any other value gives 1; for flag words, 0 gives index 0
  // and anything else gives 1.
  return IsLayout(c) ? (word != 1 ? 1 : 0) : (word != 0 ? 1 : 0);
}

// A gauge takes a volume; the box between the levels fades as a step would.
void LoadGauge(GuestAddr gauge, std::int32_t volume) {
  // The unsigned compare caps negative volumes too: -1 becomes 10, like 11 does.
  const std::int32_t level = static_cast<std::uint32_t>(volume) > 10 ? 10 : volume;
  const std::int32_t old = I32(gauge + mv::kLevel);
  // A rising level starts its fade at 0 and a falling one at Menu_Frames(7), and the old level is
  // kept in kPrevious for the fade.
  if (level != old) {
    SetI32(gauge + mv::kPrevious, old);
    SetI32(gauge + mv::kFade, level > old ? 0 : Menu_Frames(7));
  }
  SetI32(gauge + mv::kLevel, level);
}

void ResetNumber(GuestAddr number) {
  const std::int32_t maximum = I32(number + mv::kMaximum);
  SetI32(number + mv::kNumber, 0);
  // A number widget's maximum below 6 puts kFirst at maximum - 5 (a maximum of 3 gives -2); the
  // panel's own maximums of 26 and 98 give 0.
  SetI32(number + mv::kFirst, maximum < 6 ? maximum - 5 : 0);
}

// ---- The menu's items -----------------------------------------------------------------

struct ItemSpec {
  // Offset of the item inside the menu record: rows take 52 bytes and buttons 44.
  GuestAddr offset;
  // Chooses the row or button vtable and the item size in OptionsMenu_Ctor.
  bool row;
  std::int32_t label;
  // OptionsMenu_LinkPanel turns this into a pointer to the panel widget the item edits.
  std::int32_t value;  // panel offset, -1 none
};
constexpr ItemSpec kItems[om::kItems] = {
    {0, true, 108, op::kLayoutChoice},    {52, true, 111, op::kVibrationChoice}, {104, true, 114, op::kChoice32},
    {156, true, 117, op::kChoice12},      {208, true, 118, -1},                  {260, true, 107, -1},
    {312, true, 106, -1},                 {364, false, 128, -1},                 {408, false, 126, -1},
    {452, true, 119, op::kChoice8},       {504, true, 122, op::kMusicNumber},    {556, true, 123, op::kMusicGauge},
    {608, true, 124, op::kSoundNumber},   {660, true, 125, op::kSoundGauge},     {712, false, 127, -1},
};
// Indices in kItems order, as CurrentIndex returns them, that Confirm, RightLeft and
// OptionsMenu_CursorKind act on.
constexpr std::int32_t kOpenPage2 = 4, kLeaveItem = 8, kDefaultsItem = 7, kPositionItem = 5, kPictureItem = 6;
constexpr std::int32_t kVibrationItem = 1, kMusicTestItem = 10, kMusicItem = 11, kSoundTestItem = 12;
constexpr std::int32_t kSoundItem = 13, kBackItem = 14;

GuestAddr ItemAt(GuestAddr menu, std::int32_t index) { return menu + kItems[index].offset; }
GuestAddr Panel(GuestAddr menu) {
  // The panel is the word 8 bytes into the owner; a menu with no owner has no panel.
  const GuestAddr owner = Guest_ReadU32(menu + om::kOwner);
  return owner != 0 ? Guest_ReadU32(owner + 8) : 0;
}

void ItemCall(GuestAddr item, std::uint32_t slot) {
  GuestVirtualCall<void(GuestAddr)>(Guest_Ptr(item), mi::kVtable, slot, item);
}
void ItemCall(GuestAddr item, std::uint32_t slot, std::int32_t arg) {
  GuestVirtualCall<void(GuestAddr, std::int32_t)>(Guest_Ptr(item), mi::kVtable, slot, item, arg);
}

// The index in menu order of the item under the cursor.
std::int32_t CurrentIndex(GuestAddr menu) {
  // The page word points into kList, so its distance from kList in words is the first item's
  // index; adding the cursor and clamping gives an index from 0 to 14.
  const std::int32_t first = static_cast<std::int32_t>((Guest_ReadU32(menu + om::kPage) - (menu + om::kList)) / 4);
  return std::clamp(first + I32(menu + om::kCursor), 0, om::kItems - 1);
}
GuestAddr CurrentItem(GuestAddr menu) { return Guest_ReadU32(menu + om::kList + 4 * CurrentIndex(menu)); }

void ShowPage(GuestAddr menu, bool second, std::int32_t cursor) {
  // The first page shows items 0 up to kPage1Items and the second the rest; switching hides the
  // other page and focuses only the item at the new cursor.
  const std::int32_t hide_from = second ? 0 : om::kPage1Items, hide_to = second ? om::kPage1Items : om::kItems;
  const std::int32_t show_from = second ? om::kPage1Items : 0, show_to = second ? om::kItems : om::kPage1Items;
  Guest_WriteU32(menu + om::kPage, menu + om::kList + 4 * static_cast<GuestAddr>(show_from));
  SetI32(menu + om::kPageItems, show_to - show_from);
  SetI32(menu + om::kCursor, cursor);
  for (std::int32_t i = hide_from; i < hide_to; ++i) ItemCall(ItemAt(menu, i), mi::kSlotHide, 0);
  for (std::int32_t i = show_from; i < show_to; ++i) ItemCall(ItemAt(menu, i), mi::kSlotShow, i - show_from == cursor);
}

void StopTestTrack(GuestAddr menu) {
  // -1 means no test track is playing, so stopping twice does nothing.
  const std::int32_t track = I32(menu + om::kTestTrack);
  if (track == -1) return;
  Sound_StopBgm(track);
  SetI32(menu + om::kTestTrack, -1);
}

void ApplyMusicLevel(GuestAddr panel) {
  Guest_WriteI32(kSoundBgmLevel, I32(panel + op::kMusicGauge + mv::kLevel));
  Sound_ApplyBgmVolume();
}

std::int32_t Confirm(GuestAddr menu) {
  // A confirm kicks the spinning cursor first, on every item, before the item's own confirm slot
  // runs.
  const OptionsSpin kicked = OptionsMenu_SpinKick(
      {I32(menu + om::kSpinFrames), Guest_ReadF32(menu + om::kSpinAcceleration), Guest_ReadF32(menu + om::kSpinSpeed),
       Guest_ReadF32(menu + om::kSpinAngle), I32(menu + om::kKick)},
      Fps());
  SetI32(menu + om::kSpinFrames, kicked.frames);
  Guest_WriteF32(menu + om::kSpinAcceleration, kicked.acceleration);
  Guest_WriteF32(menu + om::kSpinSpeed, kicked.speed);
  SetI32(menu + om::kKick, kicked.kick);
  const std::int32_t index = CurrentIndex(menu);
  const GuestAddr item = CurrentItem(menu);
  GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(item), mi::kVtable, mi::kSlotConfirm, item);
  const GuestAddr panel = Panel(menu);
  switch (index) {
    // Opening the second page puts its cursor on that page's first item.
    case kOpenPage2:
      ShowPage(menu, true, 0);
      Sound_PlaySe(kSoundOpen, 0, kVolume);
      Sound_PlaySe(kSoundConfirm, 0, kVolume);
      return kOptionsStay;
    case kBackItem: {
      // Back returns to the first page with the cursor on the item that opened the second, and
      // resumes the saved track if kResumeTrack is not -1.
      ShowPage(menu, false, kOpenPage2);
      Sound_PlaySe(kSoundOpen, 0, kVolume);
      StopTestTrack(menu);
      const std::int32_t resume = I32(menu + om::kResumeTrack);
      if (resume != -1) {
        Sound_PlayBgm(resume, 1, 0, kVolume);
        Sound_TogglePauseStreams();
      }
      Sound_PlaySe(kSoundConfirm, 0, kVolume);
      return kOptionsStay;
    }
    case kLeaveItem: return kOptionsLeave;
    case kDefaultsItem: return kOptionsRestoreDefaults;
    case kPositionItem: return kOptionsScreenPosition;
    case kPictureItem: return kOptionsTestPicture;
    case kSoundTestItem:
      // The sound number is played as a sound effect id; with no panel nothing plays.
      if (panel != 0) Sound_PlaySe(I32(panel + op::kSoundNumber + mv::kNumber), 0, kVolume);
      return kOptionsStay;
    case kMusicTestItem:
      if (panel == 0) return kOptionsStay;
      StopTestTrack(menu);
      // The previous test track is stopped before the new number starts, so only one plays, and it
      // plays at the music gauge's level.
      SetI32(menu + om::kTestTrack, I32(panel + op::kMusicNumber + mv::kNumber));
      Sound_PlayBgm(I32(menu + om::kTestTrack), 1, 0, kVolume);
      ApplyMusicLevel(panel);
      return kOptionsStay;
    default: return kOptionsStay;
  }
}

void MoveCursor(GuestAddr menu, std::int32_t cursor) {
  // Blur goes to the old item before the cursor changes, and focus to the new one after.
  ItemCall(CurrentItem(menu), mi::kSlotBlur);
  SetI32(menu + om::kCursor, cursor);
  ItemCall(CurrentItem(menu), mi::kSlotFocus);
}

void UpDown(GuestAddr menu) {
  const GuestAddr up = menu + om::kUpDown, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  const std::int32_t count = I32(menu + om::kPageItems), cursor = I32(menu + om::kCursor);
  if (count <= 0) return;
  // A direction moves only while the opposite one is not held, and only on frames its repeat
  // reports a firing; the cursor wraps, so up from 0 goes to the page's last item.
  if (!PadRepeat_IsHeld(down) && PadRepeatHalf{up}.fires() == 1) {
    MoveCursor(menu, cursor - 1 < 0 ? count - 1 : cursor - 1);
  } else if (!PadRepeat_IsHeld(up) && PadRepeatHalf{down}.fires() == 1) {
    MoveCursor(menu, cursor + 1 > count - 1 ? 0 : cursor + 1);
  } else {
    return;
  }
  Sound_PlaySe(kSoundCursor, 0, kVolume);
}

void RightLeft(GuestAddr menu) {
  const GuestAddr right = menu + om::kRightLeft, left = right + kPadRepeatHalfSize;
  PadRepeat_Update(right);
  PadRepeat_Update(left);
  // A page item without a value widget has a 0 value word, so right and left do nothing on it.
  const GuestAddr value = Guest_ReadU32(CurrentItem(menu) + mi::kValue);
  std::uint32_t slot = 0;
  if (!PadRepeat_IsHeld(left) && PadRepeatHalf{right}.fires() == 1) {
    slot = mv::kSlotNext;
  } else if (!PadRepeat_IsHeld(right) && PadRepeatHalf{left}.fires() == 1) {
    slot = mv::kSlotPrev;
  }
  if (slot == 0 || value == 0) return;
  // A value that refuses the step returns 0, and nothing is sounded or applied.
  if (GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(value), mv::kVtable, slot, value) == 0) return;
  Sound_PlaySe(kSoundStep, 0, kVolume);
  const std::int32_t index = CurrentIndex(menu);
  // Stepping vibration to index 1 sends a vibration request at once, as a sample of the effect.
  if (index == kVibrationItem && I32(value + mv::kIndex) == 1) {
    Pad_SetVibration(Pad_GetManager(), 0, om::kVibrationRequest);
  } else if (index == kSoundItem) {
    // The sound gauge sets both the effect and the stream level; music sets the BGM level and
    // applies it at once.
    const std::int32_t level = I32(value + mv::kLevel);
    Guest_WriteI32(kSoundSeLevel, level);
    Guest_WriteI32(kSoundTrsLevel, level);
  } else if (index == kMusicItem) {
    Guest_WriteI32(kSoundBgmLevel, I32(value + mv::kLevel));
    Sound_ApplyBgmVolume();
  }
}

}  // namespace

// ---- Panel ---------------------------------------------------------------------------

void OptionsPanel_Ctor(GuestAddr panel) {
  // The panel is zeroed before the widgets get their vtables, so every index, level and list
  // starts empty.
  std::memset(Guest_Ptr(panel), 0, op::kSize);
  for (const ChoiceSpec& c : kChoices) {
    const GuestAddr v = panel + c.offset;
    Guest_WriteU32(v + mv::kVtable, mv::kChoiceVtable);
    for (std::int32_t id : c.texts) {
      const GuestAddr text = Message(id);
      std::int32_t w = 0, h = 0;
      if (text != 0) Text_MeasureSize(text, &w, &h);
      // Each entry pairs the text with its size packed into a word: width + 24 in the low half and
      // height in the high half; a text measuring 40 by 16 gives 0x00100040.
      const std::uint32_t entry[2] = {text, static_cast<std::uint32_t>((w + 24) & 0xFFFF) |
                                                static_cast<std::uint32_t>(h & 0xFFFF) << 16};
      GArray_Push(v + mv::kChoices, entry, sizeof entry);
    }
  }
  // Both gauges share the gauge vtable; the two numbers go to 26 and 98 at most.
  for (GuestAddr g : {op::kMusicGauge, op::kSoundGauge}) Guest_WriteU32(panel + g + mv::kVtable, mv::kGaugeVtable);
  Guest_WriteU32(panel + op::kMusicNumber + mv::kVtable, mv::kNumberVtable);
  SetI32(panel + op::kMusicNumber + mv::kMaximum, 26);
  Guest_WriteU32(panel + op::kSoundNumber + mv::kVtable, mv::kNumberVtable);
  SetI32(panel + op::kSoundNumber + mv::kMaximum, 98);
}

void OptionsPanel_Dtor(GuestAddr panel) {
  if (panel == 0) return;
  for (const ChoiceSpec& c : kChoices) ChoiceValue_Dtor(panel + c.offset, 0);
  for (GuestAddr g : {op::kMusicGauge, op::kSoundGauge}) GaugeValue_Dtor(panel + g, 0);
  for (GuestAddr n : {op::kMusicNumber, op::kSoundNumber}) NumberValue_Dtor(panel + n, 0);
}

void OptionsPanel_LoadPositions(GuestAddr panel, GuestAddr stream) {
  std::uint32_t x = 0, y = 0;
  // Positions are read in this fixed order, two words per widget; the first widget with no pair
  // left gets (0, 0).
  for (GuestAddr at : {op::kLayoutChoice, op::kVibrationChoice, op::kChoice32, op::kChoice12, op::kChoice8,
                       op::kMusicNumber, op::kMusicGauge, op::kSoundNumber, op::kSoundGauge}) {
    // A pair is taken whole or not at all: a missing one repeats the last.
    if (stream != 0 && ParamFile{stream}.result_left() >= 8) {
      ParamFile_TakeWord(stream, &x);
      ParamFile_TakeWord(stream, &y);
    }
    Guest_WriteU32(panel + at + mv::kX, x);
    Guest_WriteU32(panel + at + mv::kY, y);
  }
}

void OptionsPanel_Load(GuestAddr panel) {
  const GameOptions options = Options();
  if (panel == 0 || !options) return;
  // Levels are loaded through LoadGauge so that a changed level also fades, and both test numbers
  // go back to their start.
  for (const ChoiceSpec& c : kChoices) SetI32(panel + c.offset + mv::kIndex, ChoiceIndex(options, c));
  LoadGauge(panel + op::kMusicGauge, options.music_level());
  LoadGauge(panel + op::kSoundGauge, options.se_level());
  ResetNumber(panel + op::kMusicNumber);
  ResetNumber(panel + op::kSoundNumber);
}

void OptionsPanel_Store(GuestAddr panel) {
  const GameOptions options = Options();
  if (panel == 0 || !options) return;
  for (const ChoiceSpec& c : kChoices) {
    const std::int32_t index = I32(panel + c.offset + mv::kIndex);
    (options.*c.field)() = IsLayout(c) ? (index == 1 ? 2 : 1) : index;
  }
  options.music_level() = I32(panel + op::kMusicGauge + mv::kLevel);
  options.se_level() = I32(panel + op::kSoundGauge + mv::kLevel);
  // Sound settings are applied at once from the stored levels.
  Sound_ApplyOptions();
}

void OptionsPanel_RestoreDefaults(GuestAddr panel) {
  const GameOptions options = Options();
  if (panel == 0 || !options) return;
  // The stored screen offset is taken out of the display offset before the defaults replace it, so
  // the picture moves back by the amount the player set.
  Display_SetOffset(Display_GetOffsetX() - options.screen_x(), Display_GetOffsetY() - options.screen_y());
  Options_SetDefaults(options.addr());
  OptionsPanel_Load(panel);
  Sound_ApplyOptions();
}

void OptionsPanel_RestoreSound(GuestAddr panel) {
  const GameOptions options = Options();
  if (panel == 0 || !options) return;
  Options_ResetLevels(options.addr());
  // Only the output mode choice, kChoices[4], and the two gauges are reloaded; other choices keep
  // what the panel shows.
  SetI32(panel + op::kChoice8 + mv::kIndex, ChoiceIndex(options, kChoices[4]));
  LoadGauge(panel + op::kMusicGauge, options.music_level());
  LoadGauge(panel + op::kSoundGauge, options.se_level());
  Sound_ApplyOptions();
}

// ---- Menu ----------------------------------------------------------------------------

void OptionsMenu_Ctor(GuestAddr menu, GuestAddr owner) {
  std::memset(Guest_Ptr(menu), 0, om::kSize);
  // The building vtable is in place while the items are set up, and the menu vtable goes in only
  // as the last step.
  Guest_WriteU32(menu + om::kVtable, om::kBuildingVtable);
  for (std::int32_t i = 0; i < om::kItems; ++i) {
    const ItemSpec& s = kItems[i];
    const GuestAddr item = ItemAt(menu, i);
    Guest_WriteU32(item + mi::kOwner, owner);
    Guest_WriteU32(item + mi::kVtable, s.row ? mi::kRowVtable : mi::kButtonVtable);
    SetI32(item + mi::kWidth, s.row ? 120 : 124);
    SetI32(item + mi::kHeight, s.row ? 32 : 36);
    Guest_WriteU32(menu + om::kList + 4 * static_cast<GuestAddr>(i), item);
    // Each item gets its label through its own vtable slot after its vtable is written, so the row
    // or button version of the slot runs.
    GuestVirtualCall<void(GuestAddr, GuestAddr)>(Guest_Ptr(item), mi::kVtable, mi::kSlotSetLabel, item,
                                                 Message(s.label));
  }
  Guest_WriteU32(menu + om::kOwner, owner);
  PadRepeat_Init(menu + om::kUpDown);
  // Up and down bits for one repeat pair; right and left use another pair.
  PadRepeat_SetButtons(menu + om::kUpDown, 0x1000, 0x4000);
  PadRepeat_Init(menu + om::kRightLeft);
  PadRepeat_SetButtons(menu + om::kRightLeft, 0x2000, 0x8000);
  SetI32(menu + om::kCursor, 0);
  // Spin starts with a period of four seconds at a speed of 5 degrees a frame and no acceleration.
  SetI32(menu + om::kSpinFrames, 4 * Fps());
  Guest_WriteF32(menu + om::kSpinAcceleration, 0.0f);
  Guest_WriteF32(menu + om::kSpinSpeed, 5.0f);
  Guest_WriteF32(menu + om::kSpinAngle, 0.0f);
  SetI32(menu + om::kTestTrack, -1);
  SetI32(menu + om::kResumeTrack, -1);
  Guest_WriteU32(menu + om::kPage, menu + om::kList);
  SetI32(menu + om::kPageItems, om::kPage1Items);
  ItemCall(ItemAt(menu, 0), mi::kSlotFocus);
  // Second-page items start hidden with argument 1, while ShowPage hides with 0.
  for (std::int32_t i = om::kPage1Items; i < om::kItems; ++i) ItemCall(ItemAt(menu, i), mi::kSlotHide, 1);
  PadRepeat_SetTiming(menu + om::kUpDown, 10, 5, 5);
  PadRepeat_SetTiming(menu + om::kRightLeft, 15, 8, 7);
  OptionsMenu_ReadDebugFile();
  Guest_WriteU32(menu + om::kVtable, om::kMenuVtable);
}

void OptionsMenu_LinkPanel(GuestAddr menu) {
  const GuestAddr panel = Panel(menu);
  for (std::int32_t i = 0; i < om::kItems; ++i) {
    const std::int32_t value = kItems[i].value;
    // Items with a value offset of -1 are left alone; with no panel, the linked ones get 0.
    if (value >= 0) Guest_WriteU32(ItemAt(menu, i) + mi::kValue, panel != 0 ? panel + static_cast<GuestAddr>(value) : 0);
  }
}

GuestAddr OptionsMenu_Dtor(GuestAddr menu, std::int32_t flag) {
  if (menu == 0) return 0;
  // The base vtables go back in before the final destroy, so no row, button or menu slot runs on a
  // half-destroyed object.
  Guest_WriteU32(menu + om::kVtable, om::kBuildingVtable);
  for (std::int32_t i = 0; i < om::kItems; ++i) Guest_WriteU32(ItemAt(menu, i) + mi::kVtable, mi::kItemVtable);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(menu), flag));
}

void OptionsMenu_LoadItems(GuestAddr menu) {
  for (std::int32_t i = 0; i < om::kItems; ++i) {
    ItemCall(Guest_ReadU32(menu + om::kList + 4 * static_cast<GuestAddr>(i)), mi::kSlotLoad);
  }
}

OptionsSpin OptionsMenu_SpinStep(OptionsSpin s, std::int32_t fps) {
  const float bound = static_cast<float>(fps);
  // When the period ends, the kick ends, a new four-second period starts, and a new acceleration
  // is drawn from a generator seeded with the truncated angle.
  if (--s.frames <= 0) {
    s.kick = 0;
    s.frames = 4 * fps;
    Host_SeedRand(static_cast<std::uint32_t>(static_cast<std::int32_t>(s.angle)));
    // The draw gives a value from -50 to 50 hundredths, scaled by fps / 60; at 60 fps the
    // acceleration lies between -0.5 and 0.5 degrees a frame per frame.
    s.acceleration = static_cast<float>(Host_Rand() % 101 - 50) / 100.0f * (static_cast<float>(fps) * 0.5f / 30.0f);
  }
  s.speed += s.acceleration;
  // Outside a kick, speed is held to fps degrees a frame, and reaching that bound restarts the
  // period.
  if (s.kick == 0 && std::fabs(s.speed) >= bound) {
    s.speed = std::copysign(bound, s.speed);
    s.frames = 4 * fps;
  }
  // fmod keeps the sign, so a negative angle is brought back up: -10 becomes 350.
  s.angle = std::fmod(s.angle + s.speed, 360.0f);
  if (s.angle < 0.0f) s.angle += 360.0f;
  return s;
}

OptionsSpin OptionsMenu_SpinKick(OptionsSpin s, std::int32_t fps) {
  // At 60 fps the push is 8 and the bound 68, so a kick can lift speed past the fps limit SpinStep
  // keeps outside kicks.
  const float push = static_cast<float>(4 * fps / 30), bound = push + static_cast<float>(fps);
  s.kick = 1;
  s.acceleration = 0.0f;
  s.frames = 2 * fps;
  // The push goes in the direction the cursor is already turning; a speed of +0 is pushed
  // positive.
  s.speed = std::clamp(s.speed + std::copysign(push, s.speed), -bound, bound);
  return s;
}

std::int32_t OptionsMenu_Update(GuestAddr menu) {
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  // R2 reads the debug word file again, every frame it is pressed.
  if ((pressed & kR2) != 0) OptionsMenu_ReadDebugFile();
  for (std::int32_t i = 0; i < om::kItems; ++i) ItemCall(ItemAt(menu, i), mi::kSlotUpdate);

  const OptionsSpin spun = OptionsMenu_SpinStep(
      {I32(menu + om::kSpinFrames), Guest_ReadF32(menu + om::kSpinAcceleration), Guest_ReadF32(menu + om::kSpinSpeed),
       Guest_ReadF32(menu + om::kSpinAngle), I32(menu + om::kKick)},
      Fps());
  SetI32(menu + om::kSpinFrames, spun.frames);
  Guest_WriteF32(menu + om::kSpinAcceleration, spun.acceleration);
  Guest_WriteF32(menu + om::kSpinSpeed, spun.speed);
  Guest_WriteF32(menu + om::kSpinAngle, spun.angle);
  SetI32(menu + om::kKick, spun.kick);

  if ((pressed & kCross) != 0) return Confirm(menu);
  const std::int32_t last = I32(menu + om::kPageItems) - 1;
  // Triangle jumps to the page's last item, the Back or Leave item in kItems order, unless the
  // cursor is already there or the page is empty.
  if ((pressed & kTriangle) != 0 && I32(menu + om::kCursor) != last && last >= 0) {
    MoveCursor(menu, last);
    return kOptionsStay;
  }
  // Up/down runs before right/left, so a value change in the same frame acts on the item the
  // cursor has just moved to.
  UpDown(menu);
  RightLeft(menu);
  return kOptionsStay;
}

void OptionsMenu_Draw(GuestAddr menu) {
  for (std::int32_t i = 0; i < om::kItems; ++i) {
    ItemCall(Guest_ReadU32(menu + om::kList + 4 * static_cast<GuestAddr>(i)), mi::kSlotDraw);
  }
  const GuestAddr owner = Guest_ReadU32(menu + om::kOwner);
  // The owner's first word is the sprite set the cursor is drawn from; without it only the items
  // are drawn.
  const GuestAddr set = owner != 0 ? Guest_ReadU32(owner) : 0;
  if (set == 0) return;
  // One guest block holds both the 8-byte point the item fills and the 32-byte transform that both
  // draws reuse.
  const GuestAddr scratch = Guest_Addr(Guest_Alloc(8 + 32));
  if (scratch == 0) return;
  const GuestAddr item = CurrentItem(menu), point = scratch, t = scratch + 8;
  GuestVirtualCall<GuestAddr(GuestAddr, GuestAddr)>(Guest_Ptr(item), mi::kVtable, mi::kSlotGetCursorPos, point, item);
  // The item's place comes from the layout file, which may put it anywhere.
  const std::int32_t x = hal::gs::Gs_ScreenX(ui::ScreenMoved(0, I32(point)), -1);
  const std::int32_t y = hal::gs::Gs_ScreenY(ui::ScreenMoved(0, I32(point + 4)), -1);
  // The transform holds flags, screen x and y, depth, colour, two 16.0 sizes and the rotation in
  // degrees.
  auto draw = [&](std::int32_t sprite, std::int32_t sx, std::int32_t sy, float degrees) {
    SetI32(t, 0);
    SetI32(t + 4, sx);
    SetI32(t + 8, sy);
    Guest_WriteU32(t + 12, kMenuDepth);
    Guest_WriteU32(t + 16, 0x80808080u);
    Guest_WriteF32(t + 20, 16.0f);
    Guest_WriteF32(t + 24, 16.0f);
    Guest_WriteF32(t + 28, degrees);
    hal::gs::SpriteSet_DrawEx(set, sprite, t);
  };
  // Sprite 1 is drawn 11 and 12 pixels off the point at a fixed -45 degrees; sprite 0 sits on the
  // point and turns with the spin angle.
  draw(1, ui::ScreenMoved(x, 11), ui::ScreenMoved(y, 12), -45.0f);
  draw(0, x, y, Guest_ReadF32(menu + om::kSpinAngle));
  Guest_Free(Guest_Ptr(scratch));
}

std::int32_t OptionsMenu_CursorKind(GuestAddr menu) {
  const std::int32_t index = CurrentIndex(menu);
  // 2 for the two test items, 1 for an item with no value widget, 0 for an item that edits a
  // value.
  if (index == kMusicTestItem || index == kSoundTestItem) return 2;
  return Guest_ReadU32(CurrentItem(menu) + mi::kValue) == 0 ? 1 : 0;
}

void OptionsMenu_ReadDebugFile() {
  const GuestAddr file = Guest_Addr(Host_Malloc(kParamFileSize));
  if (file == 0) return;
  ParamFile_Ctor(Guest_Ptr(file));
  // A request that fails ends the read: the reader would answer "loading"
  // for ever, and the words keep their values.
  if (ParamFile_LoadNamed(Guest_Ptr(file), om::kDebugFile)) {
    // Waits in place until the file has loaded; this runs only after a request that succeeded.
    while (ParamFile_Poll(Guest_Ptr(file)) != 0) {
    }
    // Up to four words are taken in this order; the first take that fails ends the read, and the
    // words already written keep their new values.
    for (GuestAddr word : {mi::kSelectedColourWord, mi::kColourWord, om::kTuningThirdWord, mi::kScaleWord}) {
      std::uint32_t value = 0;
      if (!ParamFile_TakeWord(file, &value)) break;
      Guest_WriteU32(word, value);
    }
  }
  ParamFile_Dtor(Guest_Ptr(file), 1);
}
