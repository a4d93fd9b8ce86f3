/*
 * The travel map screen: it loads a sprite set and a layout parameter file, waits on them through
 * load steps 1 to 3, can play a timed intro showing the day and period, and then lets the player
 * move a cursor between areas and confirm one with Cross. All state lives in the guest record that
 * TravelMap_Init clears, so Init must run before Open, and Open before Update and Draw. Movement
 * reads the neighbour links through Follow, which skips closed areas, and the DirRepeat helpers
 * add held-key repeat. Update returns 1 once an area is chosen. Draw only draws at step 3.
 */
#include "game/flow/travel_map.h"

#include <algorithm>
#include <cstring>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/flow/main_loop.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

using namespace travel_map;

// Every cell, filled rectangle and line of text on this screen is drawn at this depth.
constexpr std::uint32_t kDepth = 0xffffe6;
constexpr std::uint16_t kCross = 0x40;
// Capacity of the header text buffer in 16-bit units, terminator included.
constexpr std::int32_t kHeaderUnits = 128;

// One row per area, with columns in Link order (up, down, left, right); -1 means there is no
// neighbour that way. Init copies this table into the record, and Follow reads that copy.
constexpr std::int8_t kNeighbours[kAreas][4] = {
    {1, 10, 6, 8}, {4, 0, 9, 8},  {7, 8, 8, -1}, {5, 6, -1, 9}, {-1, 1, 5, 7}, {-1, 3, 3, 4},
    {9, 10, 3, 0}, {4, 8, 4, 2},  {7, 0, 1, 2},  {5, 6, 3, 1},  {0, -1, 6, 0},
};
enum Link { kLinkUp = 0, kLinkDown = 1, kLinkLeft = 2, kLinkRight = 3 };

GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }

bool Closed(GuestAddr map, std::int32_t area) { return Guest_ReadU8(map + kClosed + static_cast<GuestAddr>(area)) != 0; }

// The first open area along `link` from `from`, or `from` when there is none.
std::int32_t Follow(GuestAddr map, std::int32_t from, Link link) {
  std::int32_t at = from;
  for (std::int32_t hops = 0; hops < kAreas; ++hops) {
    const std::int32_t next = Guest_ReadI8(map + kLinks + 4 * static_cast<GuestAddr>(at) + link);
    if (next < 0 || next >= kAreas) return from;
    if (!Closed(map, next)) return next;
    at = next;
  }
  return from;  // a loop of closed areas
}

// Both words are zeroed, so a second call, or Dtor after a failed Open, frees nothing twice.
void FreeParts(GuestAddr map) {
  if (const GuestAddr handle = Guest_ReadU32(map + kSprites)) hal::gs::SpriteSet_Free(handle, 1);
  if (const GuestAddr layout = Guest_ReadU32(map + kLayout)) ParamFile_Dtor(Guest_Ptr(layout), 1);
  Guest_WriteU32(map + kSprites, 0);
  Guest_WriteU32(map + kLayout, 0);
}

// The target colour is black, with `alpha` only in the fourth channel; resetting the counter
// restarts the fade.
void StartFill(GuestAddr map, float alpha, std::int32_t frames) {
  for (int i = 0; i < 4; ++i) Guest_WriteF32(map + kFillTarget + 4 * i, i == 3 ? alpha : 0.0f);
  Guest_WriteI32(map + kFillFrames, frames);
  Guest_WriteI32(map + kFillCounter, 0);
}

// Each step closes 1/(frames - counter) of the remaining gap, so the fade is linear. The last step
// writes the target exactly, so no float error is left. With frames 0 it does nothing.
void StepFill(GuestAddr map) {
  const std::int32_t frames = Guest_ReadI32(map + kFillFrames);
  const std::int32_t counter = Guest_ReadI32(map + kFillCounter);
  if (counter >= frames) return;
  for (int i = 0; i < 4; ++i) {
    const GuestAddr now = map + kFill + 4 * i;
    const float target = Guest_ReadF32(map + kFillTarget + 4 * i);
    const float left = static_cast<float>(frames - counter);
    Guest_WriteF32(now, counter + 1 >= frames ? target : Guest_ReadF32(now) + (target - Guest_ReadF32(now)) / left);
  }
  Guest_WriteI32(map + kFillCounter, counter + 1);
}

// Each tN is N frames at 30 fps scaled to the current rate; at 60 fps, 450/60 gives 7. t30 is kept
// at least 1 because it divides the fade rate.
void StepIntro(GuestAddr map) {
  const std::int32_t fps = Flow_Fps();
  const std::int32_t t15 = 450 / fps, t30 = std::max(900 / fps, 1), t60 = 1800 / fps, t90 = 2700 / fps,
                     t105 = 3150 / fps;
  const std::int32_t f = Guest_ReadI32(map + kIntroFrame);
  // On the first intro frame the screen tint fades toward alpha 64 and the intro stream starts.
  if (f == 0) {
    StartFill(map, 64.0f, t15);
    Sound_PlayEffectStream(2247, 0, 0x3fff, 0);
  }
  if (f == t90) StartFill(map, 0.0f, t15);
  StepFill(map);
  // At 30 fps the rate is 128/30, about 4.27 per frame, so the intro alpha climbs from frame 15
  // and reaches 128 by frame 45. The period alpha starts at frame 30. The clamp stops both at 128
  // and at 0.
  const float rate = 128.0f / static_cast<float>(t30);
  auto add = [map](GuestAddr at, float by) {
    Guest_WriteF32(map + at, std::clamp(Guest_ReadF32(map + at) + by, 0.0f, 128.0f));
  };
  if (f >= t15 && f < t60) {
    add(kIntroAlpha, rate);
    if (f >= t30) add(kPeriodAlpha, rate);
  }
  if (f >= t90) {
    add(kIntroAlpha, -rate);
    add(kPeriodAlpha, -rate);
  }
  // The intro ends on the step with frame t105. The stream toggle and ResumeAll undo the pause
  // that TravelMap_OpenWithIntro applied.
  if (f + 1 > t105) {
    Guest_WriteU8(map + kIntro, 0);
    Sound_TogglePauseStreams();
    Sound_ResumeAll();
  }
  Guest_WriteI32(map + kIntroFrame, f + 1);
}

// Grows by 0.25 for 4 frames to 1.0, then shrinks by 1/26 for 26 frames to
// `rest`.
void Pulse(GuestAddr value, GuestAddr dir, GuestAddr steps, float rest) {
  // `steps` counts the steps in the current direction in a byte stored next to the value, so each
  // pulsing value keeps its own phase.
  std::uint8_t n = static_cast<std::uint8_t>(Guest_ReadU8(steps) + 1);
  if (Guest_ReadU8(dir) == 0) {
    Guest_WriteF32(value, Guest_ReadF32(value) + 0.25f);
    // The fourth step overwrites the sum with 1.0. Starting from 0.5, the value runs 0.75, 1.0,
    // 1.25 and then becomes 1.0.
    if (n >= 4) {
      Guest_WriteF32(value, 1.0f);
      Guest_WriteU8(dir, 1);
      n = 0;
    }
  } else {
    Guest_WriteF32(value, Guest_ReadF32(value) - 0.038461536f);
    // After 26 steps of 1/26 from 1.0, the value snaps to `rest`, for the scale 0.5.
    if (n >= 26) {
      Guest_WriteF32(value, rest);
      Guest_WriteU8(dir, 0);
      n = 0;
    }
  }
  Guest_WriteU8(steps, n);
}

// The caption is message 81 and the rows are messages 15 and 16. Update treats row 0 as confirming
// and row 1 as going back. If no description can be allocated, no window opens and kWindow stays
// 0.
void OpenConfirmation(GuestAddr map) {
  const WindowDesc desc = WindowDesc_New();
  if (!desc) return;
  desc.depth() = 0xffff82;
  desc.caption() = GuestPtr<GuestField<std::uint16_t>>(Message(81));
  GArray_PushInt(desc.rows(), static_cast<std::int32_t>(Message(15)));
  GArray_PushInt(desc.rows(), static_cast<std::int32_t>(Message(16)));
  // The description and its row texts are freed right after the window opens, so the record only
  // keeps the window.
  Guest_WriteU32(map + kWindow, Window_Open(Guest_ReadU32(kGuestWindowManagerWord), desc.addr()));
  if (const auto rows = desc.row_texts().get()) Guest_Free(Guest_Ptr(rows.addr()));
  Guest_Free(Guest_Ptr(desc.addr()));
  Se(1);
}

// A cell of the map's sprite set at (x, y) in 1/16 pixel, its own size unless given.
void Cell(GuestAddr map, GuestAddr request, std::int32_t index, std::int32_t flags, std::int32_t x, std::int32_t y,
          std::int32_t w, std::int32_t h, std::uint32_t colour) {
  // `request` must hold these seven 32-bit words. A width or height of -1 asks for the cell's own
  // size.
  const std::int32_t words[7] = {flags, x, y, static_cast<std::int32_t>(kDepth), w, h, static_cast<std::int32_t>(colour)};
  std::memcpy(Guest_Ptr(request), words, sizeof words);
  Sprite_DrawCell(Guest_ReadU32(map + kSprites), index, request);
}

std::int32_t X0() { return hal::gs::Gs_ScreenX(0, -1); }
std::int32_t Y0() { return hal::gs::Gs_ScreenY(0, -1); }
// A position word in pixels from the top-left corner.
std::int32_t Px(GuestAddr at) { return hal::gs::Gs_ScreenX(ui::ScreenMoved(0, Guest_ReadI32(at)), -1); }
std::int32_t Py(GuestAddr at) { return hal::gs::Gs_ScreenY(ui::ScreenMoved(0, Guest_ReadI32(at)), -1); }

GuestAddr GameStateAddr() { return Guest_ReadU32(kGuestGameStateWord); }
// Without a game state, both Day and Period give 0. Day selects cells 7 and up and header messages
// 35 and up; Period selects cells 18 and up and header messages 30 and up.
std::uint8_t Day() { return GameStateAddr() != 0 ? GameState{GameStateAddr()}.day().get() : 0; }
std::uint8_t Period() { return GameStateAddr() != 0 ? GameState{GameStateAddr()}.period().get() : 0; }

}  // namespace

// `first` is the slowest repeat interval, `minimum` the fastest, and `step` how much each repeat
// speeds up or each idle period slows down. Each direction has a 16-byte record.
void DirRepeat_Init(GuestAddr record, std::int32_t first, std::int32_t minimum, std::int32_t step) {
  using namespace dir_repeat;
  Guest_WriteI32(record + kFirst, first);
  Guest_WriteI32(record + kMinimum, minimum);
  Guest_WriteI32(record + kStepSize, step);
  for (GuestAddr d = 0; d < 4; ++d) {
    const GuestAddr r = record + kDirections + 16 * d;
    Guest_WriteI32(r + kCounter, 0);
    Guest_WriteI32(r + kInterval, first);
    Guest_WriteI32(r + kFires, 0);
    Guest_WriteI32(r + kHeld, 0);
  }
}

void DirRepeat_Update(GuestAddr record, std::uint16_t buttons, std::uint16_t stick, std::uint8_t x, std::uint8_t y) {
  using namespace dir_repeat;
  bool up = buttons & 0x1000, right = buttons & 0x2000, down = buttons & 0x4000, left = buttons & 0x8000;
  // With left or right held, up is dropped, and down stays only when up was held as well.
  if (left || right) {
    down = down && up;
    up = false;
  }
  bool s_up = stick & 0x1000, s_right = stick & 0x2000, s_down = stick & 0x4000, s_left = stick & 0x8000;
  // A stick diagonal keeps the axis where the stick is further out. Example for up and left: x
  // 100, y 128 gives y >= x, so up is dropped and left is kept.
  if (s_up && s_left) {
    (y >= x ? s_up : s_left) = false;
  } else if (s_up && s_right) {
    (y < 255 - x ? s_right : s_up) = false;
  } else if (s_down && s_left) {
    (255 - y >= x ? s_down : s_left) = false;
  } else if (s_down && s_right) {
    (x < y ? s_right : s_down) = false;
  }
  // The order left, right, up, down is the index that DirRepeat_Fires reads for a Direction.
  const bool held[4] = {left || s_left, right || s_right, up || s_up, down || s_down};
  const std::int32_t first = Guest_ReadI32(record + kFirst), minimum = Guest_ReadI32(record + kMinimum),
                     step = Guest_ReadI32(record + kStepSize);
  // The sum wraps through unsigned arithmetic, so extreme values avoid signed overflow.
  auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  for (GuestAddr d = 0; d < 4; ++d) {
    const GuestAddr r = record + kDirections + 16 * d;
    const bool was = Guest_ReadI32(r + kHeld) != 0;
    std::int32_t counter = Guest_ReadI32(r + kCounter), interval = Guest_ReadI32(r + kInterval);
    bool fires = false;
    // A direction fires on the frame it is first pressed, then each time the counter reaches the
    // interval, which shrinks by `step` down to `minimum`. With Init's 20, 10, 10 it fires on
    // frames 1 and 20, then every 10 frames.
    if (held[d]) {
      counter = was ? add(counter, 1) : 1;
      fires = !was;
      if (counter >= interval) {
        counter = 0;
        interval = std::max(add(interval, -step), minimum);
        fires = true;
      }
    } else {
      // After release, the counter starts from the interval and counts down. Each time it reaches
      // 0, the interval grows back by `step`, capped at `first`, so a quick re-press keeps the
      // faster rate.
      counter = add(was ? interval : counter, -1);
      if (counter <= 0) {
        interval = std::min(add(interval, step), first);
        counter = interval;
      }
    }
    Guest_WriteI32(r + kCounter, counter);
    Guest_WriteI32(r + kInterval, interval);
    Guest_WriteI32(r + kFires, fires ? 1 : 0);
    Guest_WriteI32(r + kHeld, held[d] ? 1 : 0);
  }
}

bool DirRepeat_Fires(GuestAddr record, dir_repeat::Direction d) {
  return Guest_ReadI32(record + dir_repeat::kDirections + 16 * static_cast<GuestAddr>(d) + dir_repeat::kFires) != 0;
}

GuestAddr TravelMap_Init(GuestAddr map) {
  // Zeroing clears every closed flag, so all areas are open until something sets them.
  std::memset(Guest_Ptr(map), 0, kSize);
  std::memcpy(Guest_Ptr(map + kLinks), kNeighbours, sizeof kNeighbours);
  Guest_WriteF32(map + kScale, 0.5f);
  DirRepeat_Init(map + kRepeat, 20, 10, 10);
  Guest_WriteU32(map + kClosedBase, map + kSprites);
  Guest_WriteU32(map + kSpritesWord, map + kSprites);
  return map;
}

std::int32_t TravelMap_LoadLabels(GuestAddr map) {
  // Each area gets its label from message 82 onward. This always succeeds.
  for (std::int32_t i = 0; i < kAreas; ++i) Guest_WriteU32(map + kLabels + 4 * static_cast<GuestAddr>(i), Message(82 + i));
  return 1;
}

std::int32_t TravelMap_Open(GuestAddr map, std::int32_t area) {
  // The area comes from a save: one outside the tables opens on the first open area.
  if (area < 0 || area >= kAreas) {
    area = 0;
    // If every area is closed, the cursor stays on area 0.
    for (std::int32_t a = 0; a < kAreas; ++a) {
      if (!Closed(map, a)) {
        area = a;
        break;
      }
    }
  }
  Guest_WriteI32(map + kOpened, 1);
  Guest_WriteI32(map + kCursor, area);
  Guest_WriteI32(map + kLastArea, area);
  Guest_WriteU8(map + kIntro, 0);
  // A failed allocation or asset load leaves the sprite word at 0, so Open returns 0 with nothing
  // else allocated.
  const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  Guest_WriteU32(map + kSprites, handle);
  if (handle != 0) {
    hal::gs::SpriteSet_Init(handle);
    if (!hal::gs::SpriteSet_LoadAsset(handle, kSpriteAsset)) {
      hal::gs::SpriteSet_Free(handle, 1);
      Guest_WriteU32(map + kSprites, 0);
    }
  }
  if (Guest_ReadU32(map + kSprites) == 0) return 0;
  const GuestAddr layout = Guest_Addr(Guest_Alloc(kParamFileSize));
  Guest_WriteU32(map + kLayout, layout);
  // The comma runs the constructor only when the allocation succeeded, then tests the load. Any
  // failure frees both the layout and the sprite set.
  if (layout == 0 || (ParamFile_Ctor(Guest_Ptr(layout)), !ParamFile_LoadAsset(Guest_Ptr(layout), kLayoutAsset))) {
    FreeParts(map);
    return 0;
  }
  // Step 1 waits for the sprite set, step 2 for the layout, and step 3 is the running map.
  Guest_WriteI32(map + kStep, 1);
  Guest_WriteU32(map + kAreaName, Message(94 + area));
  return 1;
}

std::int32_t TravelMap_OpenWithIntro(GuestAddr map, std::int32_t area) {
  if (TravelMap_Open(map, area) == 0) return 0;
  // Open cleared the intro flag, so it is set here after Open succeeds. The pause here is undone
  // by StepIntro.
  Guest_WriteU8(map + kIntro, 1);
  Guest_WriteI32(map + kIntroFrame, 0);
  Guest_WriteF32(map + kIntroAlpha, 0.0f);
  Guest_WriteF32(map + kPeriodAlpha, 0.0f);
  Sound_PauseAll();
  Sound_TogglePauseStreams();
  return 1;
}

void TravelMap_Dtor(GuestAddr map, std::int16_t flag) {
  if (map == 0) return;
  FreeParts(map);
  // With a flag of 0 or less, only the owned sprite set and layout are freed, not the record
  // itself.
  if (flag > 0) Host_Free(Guest_Ptr(map));
}

std::int32_t TravelMap_MoveTarget(GuestAddr map, bool up, bool down, bool left, bool right) {
  // The clamp keeps a bad stored cursor inside the link table.
  const std::int32_t m = std::clamp(Guest_ReadI32(map + kCursor), 0, kAreas - 1);
  std::int32_t at = m;
  // The vertical move runs first and the horizontal one starts from its result, so a diagonal
  // moves twice. Example: up and right from 0 gives 1, then 8. Up wins over down, and right wins
  // over left.
  if (up) {
    at = Follow(map, m, kLinkUp);
  } else if (down) {
    at = Follow(map, m, kLinkDown);
  }
  if (right) {
    at = Follow(map, at, kLinkRight);
  } else if (left) {
    at = Follow(map, at, kLinkLeft);
  }
  return at;
}

std::int32_t TravelMap_Update(GuestAddr map) {
  const GuestAddr handle = Guest_ReadU32(map + kSprites);
  // A screen that was never opened or has no sprites reports 1, the same value as a confirmed
  // choice.
  if (handle == 0 || Guest_ReadI32(map + kOpened) == 0) return 1;
  switch (Guest_ReadI32(map + kStep)) {
    case 1:
      if (hal::gs::SpriteSet_IsReady(handle)) Guest_WriteI32(map + kStep, 2);
      return 0;
    case 2: {
      void* layout = Guest_Ptr(Guest_ReadU32(map + kLayout));
      if (Guest_ReadU32(map + kLayout) == 0 || ParamFile_Poll(layout) != 0) return 0;
      Guest_WriteI32(map + kStep, 3);
      const GuestAddr file = Guest_ReadU32(map + kLayout);
      const GuestAddr values = ParamFile{file}.result().get().addr();
      const std::int32_t bytes = ParamFile{file}.result_size();
      // The first 88 bytes are the area marker positions, 8 bytes of x and y words per area. The
      // next 24 bytes hold the title position. Each copy happens only if the file holds enough
      // bytes and they lie in guest memory.
      if (values != 0 && bytes >= 88 && Guest_InRange(values, 88)) {
        std::memcpy(Guest_Ptr(map + kMarkers), Guest_Ptr(values), 88);
        if (bytes - 88 >= 24 && Guest_InRange(values + 88, 24))
          std::memcpy(Guest_Ptr(map + kTitle), Guest_Ptr(values + 88), 24);
      }
      return 0;
    }
    case 3: break;
    default: return 0;
  }

  // During the intro, input and the cursor animation are ignored.
  if (Guest_ReadU8(map + kIntro) != 0) {
    StepIntro(map);
    return 0;
  }
  const std::uint32_t pads = Pad_GetManager();
  // Cross counts from either the pad's or the stick's pressed mask.
  const bool cross = ((Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0)) & kCross) != 0;
  // While the confirmation window is open, only Cross acts. Row 0 confirms and returns 1. Any
  // other row closes the window and stays on the map, playing sound 7 for row 1.
  if (const GuestAddr window = Guest_ReadU32(map + kWindow)) {
    if (!cross) return 0;
    const GuestAddr windows = Guest_ReadU32(kGuestWindowManagerWord);
    const std::int32_t cursor = Window_GetCursor(windows, window);
    Window_Close(windows, window);
    Guest_WriteU32(map + kWindow, 0);
    if (cursor == 0) {
      Se(9);
      return 1;
    }
    if (cursor == 1) Se(7);
    return 0;
  }
  if (cross) {
    // Area 10 asks for confirmation before it can be chosen; every other area is chosen at once.
    if (Guest_ReadI32(map + kCursor) == 10) {
      OpenConfirmation(map);
      return 0;
    }
    Se(9);
    return 1;
  }

  // A move sets this to 1, so Draw shows the moved cell until the next Update clears it.
  if (Guest_ReadI32(map + kMoved) > 0) Guest_WriteI32(map + kMoved, Guest_ReadI32(map + kMoved) - 1);
  // The marker glow turns 120/fps degrees per frame, which is 4 at 30 fps, and wraps to 0 at 360.
  std::int32_t rotation = Guest_ReadI32(map + kRotation) + 120 / Flow_Fps();
  if (rotation >= 360) rotation = 0;
  Guest_WriteI32(map + kRotation, rotation);
  Pulse(map + kScale, map + kScaleDir, map + kScaleSteps, 0.5f);
  Pulse(map + kAlpha, map + kAlphaDir, map + kAlphaSteps, 1.0f);

  // The centre value 128 stands if no analog reading is written.
  std::uint8_t sx = 128, sy = 128;
  Pad_GetAnalogB(pads, 0, &sx, &sy);
  DirRepeat_Update(map + kRepeat, Pad_GetHeld(pads, 0), Pad_GetStickHeld(pads, 0), sx, sy);
  const GuestAddr r = map + kRepeat;
  const std::int32_t from = Guest_ReadI32(map + kCursor);
  const std::int32_t to = TravelMap_MoveTarget(map, DirRepeat_Fires(r, dir_repeat::kUp), DirRepeat_Fires(r, dir_repeat::kDown),
                                               DirRepeat_Fires(r, dir_repeat::kLeft), DirRepeat_Fires(r, dir_repeat::kRight));
  if (to != from) {
    Guest_WriteI32(map + kCursor, to);
    Guest_WriteI32(map + kLastArea, to);
    Guest_WriteI32(map + kMoved, 1);
    // A move restarts the glow's rotation, scale and alpha pulses from their rest state and shows
    // the new area's name.
    Guest_WriteI32(map + kRotation, 0);
    Guest_WriteF32(map + kScale, 0.5f);
    Guest_WriteF32(map + kAlpha, 0.0f);
    for (GuestAddr at : {kScaleDir, kScaleSteps, kAlphaDir, kAlphaSteps}) Guest_WriteU8(map + at, 0);
    Se(4);
    Guest_WriteU32(map + kAreaName, Message(94 + to));
  }
  return 0;
}

void TravelMap_Draw(GuestAddr map) {
  if (Guest_ReadI32(map + kStep) != 3) return;
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord);
  // The screen is cleared on every drawn frame, even before the sprite set is loaded.
  Gs_ClearScreen(display);
  const GuestAddr handle = Guest_ReadU32(map + kSprites);
  if (handle == 0 || !hal::gs::SpriteSet_IsLoaded(handle)) return;
  const GuestAddr request = Guest_Addr(Guest_Alloc(32));
  if (request == 0) return;
  const std::int32_t x0 = X0(), y0 = Y0();
  // The background cell is stretched to the picture size, converted to 1/16 pixel.
  Cell(map, request, 0, 1, x0, y0, Guest_ReadI32(kGuestPictureWidth) * 16, Guest_ReadI32(kGuestPictureHeight) * 16,
       0x80808080u);

  if (Guest_ReadU8(map + kIntro) != 0) {
    auto c = [map](int i) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(Guest_ReadF32(map + kFill + 4 * i))) & 0xff; };
    // The four fill channels are packed low byte first into one colour word.
    Gs_FillScreen(display, c(0) | c(1) << 8 | c(2) << 16 | c(3) << 24);
    const std::uint32_t a = static_cast<std::uint32_t>(static_cast<std::int32_t>(Guest_ReadF32(map + kIntroAlpha)));
    const std::uint32_t p = static_cast<std::uint32_t>(static_cast<std::int32_t>(Guest_ReadF32(map + kPeriodAlpha)));
    // During the intro, the day and the period fade with their own alphas, and the map markers and
    // header are not drawn.
    Cell(map, request, 6, 1, x0 + 2800, y0 + 2784, -1, -1, a << 24 | 0x808080u);
    Cell(map, request, 7 + Day(), 1, Px(map + kDayPos), Py(map + kDayPos + 4), -1, -1, a << 24 | 0x808080u);
    Cell(map, request, 18 + Period(), 1, Px(map + kPeriodPos), Py(map + kPeriodPos + 4), -1, -1,
         p << 24 | 0x808080u);
    Guest_Free(Guest_Ptr(request));
    return;
  }

  const std::int32_t area = std::clamp(Guest_ReadI32(map + kCursor), 0, kAreas - 1);
  const GuestAddr marker = map + kMarkers + 8 * static_cast<GuestAddr>(area);
  const std::int32_t x = Px(marker), y = Py(marker + 4);
  const bool moved = Guest_ReadI32(map + kMoved) != 0;
  // The marker glow below uses blend mode 0x48, and mode 0x44 is set again afterwards.
  if (!moved) Cell(map, request, 1, 1, x, y, -1, -1, 0x80808080u);
  hal::gs::Gs_SetBlend(display, 0x48);
  if (moved) {
    Cell(map, request, 2, 1, ui::ScreenMoved(x, 19), ui::ScreenMoved(y, -27), -1, -1, 0x80808080u);
  } else {
    const GuestAddr sprite = hal::gs::SpriteSet_GetSprite(handle, 3);
    const hal::gs::SpriteRecord record{sprite};
    const std::int32_t w = sprite != 0 ? record.w().get() : 0, h = sprite != 0 ? record.h().get() : 0;
    const float glow = Guest_ReadF32(map + kScale);
    const std::int32_t alpha = static_cast<std::int32_t>(127.0f * Guest_ReadF32(map + kAlpha));
    const hal::gs::SpriteTransform t{request};
    t.flags() = 1;
    t.x() = ui::ScreenMoved(x, w / 2 - 15);
    t.y() = ui::ScreenMoved(y, h / 2 + 17);
    t.depth() = kDepth;
    t.colour() = static_cast<std::uint32_t>(alpha) << 24 | 0x808080u;
    // The glow's scale is 20 times the pulse: 10 at rest (0.5) and 20 at its peak (1.0). Its alpha
    // is 127 times the alpha pulse.
    t.scale_x() = 20.0f * glow;
    t.scale_y() = 20.0f * glow;
    t.rotation() = static_cast<float>(Guest_ReadI32(map + kRotation));
    hal::gs::SpriteSet_DrawEx(handle, 3, t.addr());
  }
  hal::gs::Gs_SetBlend(display, 0x44);
  // The request is freed before the header, which allocates its own scratch.
  Guest_Free(Guest_Ptr(request));
  TravelMap_DrawHeader(map);
  if (const GuestAddr title = Message(80)) {
    const GuestAddr font = Guest_ReadU32(kGuestFontWord);
    Font_SetColor(font, 0x7fbcbec8u);
    Font_DrawTextUnscaled(font, title, Px(map + kTitle), Py(map + kTitle + 4), kDepth);
  }
}

void TravelMap_DrawHeader(GuestAddr map) {
  const std::int32_t x0 = X0(), y0 = Y0();
  // The first 32 bytes serve as the rectangle and cell request. The text buffer of kHeaderUnits
  // 16-bit units follows them.
  const GuestAddr scratch = Guest_Addr(Guest_Alloc(2 * kHeaderUnits + 32));
  if (scratch == 0) return;
  const GuestAddr rect = scratch, text = scratch + 32;
  auto fill = [&](std::int32_t x, std::int32_t y, std::uint32_t colour) {
    const std::int32_t words[4] = {x, y, 9152, 928};
    std::memcpy(Guest_Ptr(rect), words, sizeof words);
    hal::gs::Gs_FillRect(rect, kDepth, colour);
  };
  // The first rectangle is offset by 32 units, which is 2 pixels, so it shows as a shadow behind
  // the second.
  fill(x0 + 560, y0 + 5136, 0x52080404u);
  fill(x0 + 528, y0 + 5104, 0x7fb6c1d1u);
  Cell(map, rect, 4, 2, x0 + 1840, y0 + 5136, 7776, -1, 0x80808080u);
  Cell(map, rect, 5, 1, x0 + 560, y0 + 5040, -1, -1, 0x80808080u);

  const GuestAddr name = Guest_ReadU32(map + kAreaName);
  if (name != 0) {
    // The first text is cut to the buffer; the appends are bounded already.
    Guest_WriteU16(text, 0);
    if (const GuestAddr first = Message(35 + Day())) {
      std::int32_t n = 0;
      // The copy stops at 127 units or at unreadable guest memory, always leaving room for the
      // terminator.
      for (; n < kHeaderUnits - 1 && Guest_InRange(first + 2 * n, 2) && Guest_ReadU16(first + 2 * n) != 0; ++n)
        Guest_WriteU16(text + 2 * n, Guest_ReadU16(first + 2 * n));
      Guest_WriteU16(text + 2 * n, 0);
    }
    // The header reads day text, message 1, period text, message 1 and the area name (the -1
    // entry). Only on day 5, period 4 are messages 4 and 323 added.
    std::int32_t parts[6] = {1, 30 + Period(), 1, -1, 4, 323};
    const int count = Day() == 5 && Period() == 4 ? 6 : 4;
    for (int i = 0; i < count; ++i) {
      const GuestAddr part = parts[i] < 0 ? name : Message(parts[i]);
      if (part != 0) WStr_Append(text, part, kHeaderUnits);
    }
    const GuestAddr font = Guest_ReadU32(kGuestFontWord);
    Font_SetColor(font, 0x7f100e0fu);
    Font_DrawText(font, text, x0 + 1904, y0 + 5232, kDepth, 1.0f, 0.0f);
  }
  Guest_Free(Guest_Ptr(scratch));
}
