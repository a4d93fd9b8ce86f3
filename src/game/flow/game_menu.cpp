/*
 * Runs the gameplay scene's command menu: a column of plates that slide in and out, each made of a
 * sprite pair with a message on it, chosen by the type stored in the menu's guest object. Init
 * fills the object and loads its sprite set, and Open resets the choice and lays out the plates
 * for the current type. Update, called once per frame, reads the pad, moves the cursor, steps
 * every plate toward its target and walks the phase machine: 1 plates entering one by one, 2
 * waiting for them to settle, 4 settled, 8 leaving in reverse order, 16 gone. The kState word is 0
 * closed, 1 open and 3 closing, and Update returns kOpen. Draw renders the dimming and the plates
 * from the same fields, and Command gives the forced command or the one under the cursor.
 */
#include "game/flow/game_menu.h"

#include <algorithm>
#include <cstring>

#include "files/message_table.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

using namespace game_menu;
namespace plate = menu_plate;

// Pad button bits, tested against Pad_GetPressed.
constexpr std::uint16_t kStart = 0x800, kCross = 0x40, kTriangle = 0x10;
constexpr std::uint32_t kDepth = 0xffffe7;
constexpr std::uint64_t kPrimStrip = 0x15c;  // textured strip, blended
constexpr std::int32_t kSeMove = 2, kSeChoose = 5, kSeBack = 7, kSeClose = 9;

struct Command {
  std::int16_t id;
  std::int32_t message;
};
struct MenuType {
  std::int32_t type;
  std::int32_t count;
  Command commands[kMaxPlates];
};
// Each entry pairs a plate's command id with the message drawn on it. Layout takes its count
// plates in this order from the top.
constexpr MenuType kTypes[] = {
    {1, 5, {{0, 62}, {1, 63}, {2, 64}, {3, 65}, {4, 66}}},
    {2, 3, {{2, 64}, {3, 65}, {4, 66}}},
    {4, 6, {{0, 62}, {1, 63}, {2, 64}, {5, 67}, {3, 65}, {6, 68}}},
    {8, 4, {{8, 69}, {11, 70}, {12, 71}, {13, 72}}},
    {16, 6, {{14, 73}, {15, 74}, {16, 75}, {17, 76}, {18, 77}, {20, 79}}},
    {32, 3, {{9, 70}, {10, 71}, {7, 18}}},
};

std::int32_t Width() { return Guest_ReadI32(kGuestPictureWidth); }
std::int32_t Height() { return Guest_ReadI32(kGuestPictureHeight); }

// Effect 11 of the effect manager blocks opening the menu and Start while its state is nonzero.
bool FadeCovers() {
  return RenderEffect_GetState(Guest_ReadU32(kGuestEffectManagerWord), 11) != 0;
}

void Se(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }

// A corrupt count in guest memory is clamped to [0, kMaxPlates], so the loops over plates never
// read past the plate array.
std::int32_t Count(GuestAddr menu) { return std::clamp<std::int32_t>(Guest_ReadI16(menu + kCount), 0, kMaxPlates); }

// A plate is stopped once its counter reaches its frame count. With no plates this is true, so
// phase 2 moves on to 4 at once.
bool AllStopped(GuestAddr menu) {
  for (std::int32_t i = 0; i < Count(menu); ++i) {
    const GuestAddr p = GameMenu_Plate(menu, i);
    if (Guest_ReadI32(p + plate::kCounter) < Guest_ReadI32(p + plate::kFrames)) return false;
  }
  return true;
}

// The divider's restart value: plates start every 2 frames at 25 fps, else 3.
std::int16_t DividerTop() { return Flow_Fps() == 25 ? 1 : 2; }

// The shadow is drawn first, offset by 16 on both axes, so the face drawn second lies over it.
void SetFacePair(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t shadow,
                 std::uint32_t face) {
  Font_SetColor(font, shadow);
  Font_DrawText(font, text, x + 16, y + 16, kDepth, 1.0f, 0.0f);
  Font_SetColor(font, face);
  Font_DrawText(font, text, x, y, kDepth, 1.0f, 0.0f);
}

// Each channel is truncated to an integer and only its low 8 bits are kept, with alpha 0x7f and
// red in the low byte. For example, Rgb(146, 141, 133) gives 0x7f858d92.
std::uint32_t Rgb(float r, float g, float b) {
  auto c = [](float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xff; };
  return 0x7f000000u | c(b) << 16 | c(g) << 8 | c(r);
}

}  // namespace

// The plates are zeroed so that counter and frames both start at 0 and every plate counts as
// stopped. kForced starts at -1, meaning no command is forced.
GuestAddr GameMenu_Init(GuestAddr menu) {
  std::memset(Guest_Ptr(menu + kPlates), 0, plate::kSize * kMaxPlates);
  PadRepeat_Init(menu + kRepeat);
  PadRepeat_SetButtons(menu + kRepeat, 0x1000, 0x4000);
  PadRepeat_SetTiming(menu + kRepeat, 18, 8, 10);
  Guest_WriteU32(menu + kDisplay, Guest_ReadU32(kGuestDisplayWord));
  Guest_WriteU32(menu + kFont, Guest_ReadU32(kGuestFontWord));
  Guest_WriteU32(menu + kWindows, Guest_ReadU32(kGuestWindowManagerWord));
  Guest_WriteU8(menu + kDim, 0);
  Guest_WriteI32(menu + kOpen, 0);
  Guest_WriteI32(menu + kState, 0);
  Guest_WriteI32(menu + kType, 1);
  Guest_WriteI32(menu + kPrevious, 1);
  Guest_WriteI32(menu + kFollowUp, 0);
  Guest_WriteI32(menu + kForced, -1);
  // A failed allocation or a failed asset load leaves kSprites at 0. The menu then runs without
  // plates or text on screen, as GameMenu_IsReady and GameMenu_Draw allow.
  GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  if (handle != 0) {
    hal::gs::SpriteSet_Init(handle);
    if (!hal::gs::SpriteSet_LoadAsset(handle, kSpriteAsset)) {
      hal::gs::SpriteSet_Free(handle, 1);
      handle = 0;
    }
  }
  Guest_WriteU32(menu + kSprites, handle);
  return menu;
}

// A null menu is ignored. A positive flag also frees the object's own memory, so the caller must
// not touch the object after such a call.
void GameMenu_Dtor(GuestAddr menu, std::int16_t flag) {
  if (menu == 0) return;
  const GuestAddr handle = Guest_ReadU32(menu + kSprites);
  if (handle != 0) hal::gs::SpriteSet_Free(handle, 1);
  Guest_WriteU32(menu + kSprites, 0);
  if (flag > 0) Host_Free(Guest_Ptr(menu));
}

bool GameMenu_IsReady(GuestAddr menu) {
  // Without its sprites the menu still works; waiting for them would hold
  // the gameplay scene still for good.
  const GuestAddr handle = Guest_ReadU32(menu + kSprites);
  return handle == 0 || hal::gs::SpriteSet_IsReady(handle);
}

// Force is returned unchanged in every case, so the answer does not show whether the menu opened.
// Type 0 never opens, and a covering fade only blocks a call with force set to 0.
std::int32_t GameMenu_Open(GuestAddr menu, std::int32_t force) {
  if (Guest_ReadI32(menu + kType) == 0) return force;
  if (force == 0 && FadeCovers()) return force;
  Guest_WriteI32(menu + kForced, -1);
  Guest_WriteU8(menu + kChosen, 0);
  Guest_WriteI32(menu + kOpen, 1);
  Guest_WriteI32(menu + kState, 1);
  GameMenu_Layout(menu);
  return force;
}

// Closes at once, with no leaving animation, and leaves the phase and the plates as they are.
void GameMenu_Close(GuestAddr menu, std::int32_t with_sound) {
  if (with_sound != 0) Se(kSeClose);
  Guest_WriteI32(menu + kOpen, 0);
  Guest_WriteI32(menu + kState, 0);
}

// Refused while already closing, or outside phases 1, 2 and 4. From phase 4 every plate is marked
// shown and the divider is set to 0, so phase 8 starts moving the bottom plate on the next frame.
// From phases 1 and 2 only the plates already shown leave.
std::int32_t GameMenu_BeginClose(GuestAddr menu) {
  const std::int16_t phase = Guest_ReadI16(menu + kPhase);
  if (Guest_ReadI32(menu + kState) == 3 || (phase != 1 && phase != 2 && phase != 4)) return 0;
  if (phase == 4) {
    Guest_WriteI16(menu + kShown, Guest_ReadI16(menu + kCount));
    Guest_WriteI16(menu + kDivider, 0);
  }
  Guest_WriteI16(menu + kLeavePhase, phase);
  Guest_WriteI16(menu + kPhase, 8);
  Guest_WriteI32(menu + kState, 3);
  return 1;
}

// The divider starts at its top, so the first increment in phase 1 passes it and plate 0 enters on
// the very next Update. An unknown type gives zero plates. Plates are placed at their final rows
// but at half the screen width, with no frames to run. For example, a height of 448 gives plate 0
// a y of 202 and plate 1 a y of 164.
void GameMenu_Layout(GuestAddr menu) {
  Guest_WriteI16(menu + kPhase, 1);
  Guest_WriteI16(menu + kDivider, DividerTop());
  Guest_WriteI16(menu + kShown, 0);
  Guest_WriteI16(menu + kCursor, 0);
  Guest_WriteI16(menu + kLatch, 0);
  const std::int32_t type = Guest_ReadI32(menu + kType);
  const MenuType* t = nullptr;
  for (const MenuType& m : kTypes)
    if (m.type == type) t = &m;
  const std::int32_t count = t != nullptr ? t->count : 0;
  Guest_WriteI16(menu + kCount, static_cast<std::int16_t>(count));
  const float x = static_cast<float>(Width() / 2);
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr p = GameMenu_Plate(menu, i);
    Guest_WriteU32(p + plate::kText, MessageTable_Find(MessageTable_Get(), t->commands[i].message));
    Guest_WriteI16(p + plate::kCommand, t->commands[i].id);
    Guest_WriteF32(p + plate::kX, x);
    Guest_WriteF32(p + plate::kY, static_cast<float>(Height() / 2 - 22 - 38 * i));
    Guest_WriteI32(p + plate::kFrames, 0);
    Guest_WriteI32(p + plate::kCounter, 0);
  }
}

// The selected plate's target lies 40 further left than the others (Width/2 - 240 against Width/2
// - 200), which makes it stick out. Restarting the counter starts a new glide. At 30 fps it takes
// 8 frames with factor 2.5, in phase 4 it uses factor 3, and at 25 fps outside phase 4 it uses
// factor 2.8 over 6 frames.
void GameMenu_PlaceItem(GuestAddr menu, std::int32_t i, bool selected) {
  const GuestAddr p = GameMenu_Plate(menu, i);
  const std::int32_t fps = Flow_Fps();
  Guest_WriteF32(p + plate::kTargetX, static_cast<float>(Width() / 2 - (selected ? 240 : 200)));
  Guest_WriteF32(p + plate::kTargetY, static_cast<float>(Height() / 2 - 38 * i - 22));
  Guest_WriteI32(p + plate::kCounter, 0);
  float factor = 2.5f;
  std::int32_t frames = fps * 8 / 30;
  if (Guest_ReadI16(menu + kPhase) == 4) {
    factor = 3.0f;
  } else if (fps == 25) {
    factor = 2.8f;
    frames = 6;
  }
  Guest_WriteF32(p + plate::kFactor, factor);
  Guest_WriteI32(p + plate::kFrames, frames);
}

// The target of each axis is read 8 bytes after its position. Each frame covers 1/f of the
// remaining distance: from 0 toward 100 with f = 2.5 the plate goes to 40, then 64. On the last
// frame it snaps to the target. The result is true while the plate is still moving.
bool MenuPlate_Step(GuestAddr p) {
  const std::int32_t frames = Guest_ReadI32(p + plate::kFrames);
  std::int32_t counter = Guest_ReadI32(p + plate::kCounter);
  if (counter >= frames) return false;
  Guest_WriteI32(p + plate::kCounter, ++counter);
  for (const GuestAddr at : {plate::kX, plate::kY}) {
    const float target = Guest_ReadF32(p + at + 8);
    if (counter < frames) {
      const float f = Guest_ReadF32(p + plate::kFactor);
      Guest_WriteF32(p + at, (Guest_ReadF32(p + at) * (f - 1.0f) + target) / f);
    } else {
      Guest_WriteF32(p + at, target);
    }
  }
  return counter < frames;
}

std::int32_t GameMenu_Update(GuestAddr menu) {
  const std::uint32_t pads = Pad_GetManager();
  const std::uint16_t pressed = Pad_GetPressed(pads, 0);
  const std::int32_t type = Guest_ReadI32(menu + kType);

  // 1. Start, or a closed menu without a pad, opens and closes it.
  const std::int32_t state = Guest_ReadI32(menu + kState);
  // When Pad_GetState reports 0, the closed menu opens on its own each frame it is allowed to.
  // Type 16 ignores Start once open, so Start cannot close it.
  if (((pressed & kStart) != 0 || (state == 0 && Pad_GetState(pads, 0) == 0)) && !FadeCovers()) {
    if (state != 0) {
      if (type != 16 && state != 3) GameMenu_BeginClose(menu);
    } else if (type != 0) {
      GameMenu_Open(menu, 0);
    }
  }
  if (Guest_ReadI32(menu + kState) == 0) return Guest_ReadI32(menu + kOpen);

  const std::int32_t count = Count(menu);
  const std::int16_t phase_now = Guest_ReadI16(menu + kPhase);
  // 2. Cursor.
  if (Guest_ReadI32(menu + kState) != 3) {
    // Both repeat halves are updated every frame, so each one's state stays current even when it
    // cannot move the cursor. A fire counts only while the opposite direction is not held, and
    // holding both does nothing.
    const GuestAddr up = menu + kRepeat, down = up + kPadRepeatHalfSize;
    const bool up_held = PadRepeat_Update(up) != 0;
    const bool down_held = PadRepeat_Update(down) != 0;
    const bool up_fires = PadRepeatHalf{up}.fires() != 0;
    const bool down_fires = PadRepeatHalf{down}.fires() != 0;
    std::int32_t move = 0;
    if (up_fires && !down_held) {
      move = -1;
    } else if (down_fires && !up_held) {
      move = 1;
    }
    // The cursor wraps at both ends. The old plate glides back and the new one glides out.
    if (move != 0 && count > 0 && (phase_now == 2 || phase_now == 4)) {
      std::int32_t cursor = Guest_ReadI16(menu + kCursor);
      GameMenu_PlaceItem(menu, cursor, false);
      cursor += move;
      if (cursor < 0) cursor = count - 1;
      if (cursor >= count) cursor = 0;
      Guest_WriteI16(menu + kCursor, static_cast<std::int16_t>(cursor));
      GameMenu_PlaceItem(menu, cursor, true);
      Se(kSeMove);
    }
  }

  // 3. Motion.
  for (std::int32_t i = 0; i < count; ++i) MenuPlate_Step(GameMenu_Plate(menu, i));

  // 4. Gone: closed, and a follow-up menu opens at once.
  if (Guest_ReadI16(menu + kPhase) == 16 && AllStopped(menu)) {
    Se(kSeClose);
    Guest_WriteI32(menu + kOpen, 0);
    Guest_WriteI32(menu + kState, 0);
    const std::int32_t follow = Guest_ReadI32(menu + kFollowUp);
    if (follow != 0) {
      Guest_WriteI32(menu + kPrevious, Guest_ReadI32(menu + kType));
      Guest_WriteI32(menu + kType, follow);
      Guest_WriteI32(menu + kFollowUp, 0);
      if (!FadeCovers()) GameMenu_Open(menu, 0);
    }
  }

  // 5. Cross latch.
  std::int16_t latch = Guest_ReadI16(menu + kLatch);
  // A Cross press stays latched for fps/6 frames (5 at 30 fps). A press made while the plates
  // still move in phase 4 can therefore still choose once they stop.
  if (latch > 0) --latch;
  if ((pressed & kCross) != 0) latch = static_cast<std::int16_t>(Flow_Fps() / 6);
  Guest_WriteI16(menu + kLatch, latch);

  // 6. Phases.
  const std::int32_t plates = Count(menu);
  // With no plates the phases are skipped and the code goes straight to choosing.
  if (plates > 0) {
    switch (Guest_ReadI16(menu + kPhase)) {
      case 1: {
        // The first plate is placed once the divider passes DividerTop, and again each time it
        // climbs back past it. Phase 2 begins with the last plate.
        std::int16_t divider = static_cast<std::int16_t>(Guest_ReadI16(menu + kDivider) + 1);
        if (divider > DividerTop()) {
          divider = 0;
          const std::int16_t shown = Guest_ReadI16(menu + kShown);
          if (shown >= 0 && shown < plates) {
            GameMenu_PlaceItem(menu, shown, shown == Guest_ReadI16(menu + kCursor));
            Guest_WriteI16(menu + kShown, static_cast<std::int16_t>(shown + 1));
          }
          if (shown + 1 >= plates) Guest_WriteI16(menu + kPhase, 2);
        }
        Guest_WriteI16(menu + kDivider, divider);
        return Guest_ReadI32(menu + kOpen);
      }
      case 2:
        if (AllStopped(menu)) Guest_WriteI16(menu + kPhase, 4);
        break;
      case 4:
        if (!AllStopped(menu)) return Guest_ReadI32(menu + kOpen);
        break;
      case 8: {
        // Plates leave from the bottom up, one each time the divider drops below 0, back to half
        // the screen width over fps/3 frames. A plate still entering when a close began in phase 1
        // keeps its counter, so it does not restart its glide. Phase 16 follows when none are
        // shown.
        std::int16_t divider = static_cast<std::int16_t>(Guest_ReadI16(menu + kDivider) - 1);
        std::int16_t shown = Guest_ReadI16(menu + kShown);
        if (divider < 0) {
          divider = DividerTop();
          if (shown > 0 && shown <= plates) {
            const std::int32_t i = shown - 1;
            const GuestAddr p = GameMenu_Plate(menu, i);
            const bool arriving = Guest_ReadI16(menu + kLeavePhase) == 1 &&
                                  Guest_ReadI32(p + plate::kCounter) < Guest_ReadI32(p + plate::kFrames);
            Guest_WriteF32(p + plate::kTargetX, static_cast<float>(Width() / 2));
            Guest_WriteF32(p + plate::kTargetY, static_cast<float>(Height() / 2 - 38 * i - 22));
            Guest_WriteF32(p + plate::kFactor, 2.5f);
            if (!arriving) Guest_WriteI32(p + plate::kCounter, 0);
            Guest_WriteI32(p + plate::kFrames, Flow_Fps() / 3);
          }
          shown = static_cast<std::int16_t>(std::max(shown - 1, 0));
          Guest_WriteI16(menu + kShown, shown);
        }
        if (shown <= 0) Guest_WriteI16(menu + kPhase, 16);
        Guest_WriteI16(menu + kDivider, divider);
        return Guest_ReadI32(menu + kOpen);
      }
      default: return Guest_ReadI32(menu + kOpen);
    }
  }

  // 7. Choosing.
  const std::int16_t phase = Guest_ReadI16(menu + kPhase);
  // Only settled phases accept choices. kChosen stays 1 for one frame, because the next frame
  // clears it unless Cross is latched again.
  if (phase == 2 || phase == 4) {
    if (Guest_ReadI16(menu + kLatch) > 0) {
      Guest_WriteU8(menu + kChosen, 1);
      Guest_WriteI16(menu + kLatch, 0);
      Se(kSeChoose);
      return Guest_ReadI32(menu + kOpen);
    }
    Guest_WriteU8(menu + kChosen, 0);
    // In type 16, Triangle chooses by forcing command 20 instead of closing, since that type
    // cannot be closed this way.
    if ((pressed & kTriangle) != 0) {
      if (Guest_ReadI32(menu + kType) == 16) {
        Guest_WriteU8(menu + kChosen, 1);
        Guest_WriteI32(menu + kForced, 20);
        Se(kSeBack);
      } else if (Guest_ReadI32(menu + kState) != 3) {
        GameMenu_BeginClose(menu);
      }
    }
  }
  return Guest_ReadI32(menu + kOpen);
}

// Nothing is drawn without the sprite set, a valid sprite index, an in-range record and a known
// texture. UV values and screen positions are in 1/16 units, and menu y grows upward, so it is
// negated.
void GameMenu_DrawPlate(GuestAddr menu, std::int32_t sprite, float x0, float y0, float x1, float y1,
                        std::uint32_t colour) {
  const GuestAddr handle = Guest_ReadU32(menu + kSprites);
  if (handle == 0) return;
  const hal::gs::SpriteSetHandle h{handle};
  const GuestAddr block = h.block().get().addr();
  const GuestAddr records = h.records().get().addr();
  if (block == 0 || records == 0 || sprite < 0 || static_cast<std::uint32_t>(sprite) >= h.count()) return;
  const hal::gs::SpriteRecord cell{records + hal::gs::SpriteRecord::kSize * static_cast<GuestAddr>(sprite)};
  if (!Guest_InRange(cell.addr(), hal::gs::SpriteRecord::kSize)) return;
  const std::uint8_t texture = cell.texture();
  if (!ui::HasTextureRecord(block, texture)) return;
  const std::int64_t u0 = cell.u() * 16, v0 = cell.v() * 16;
  const std::int64_t u1 = u0 + cell.w() * 16, v1 = v0 + cell.h() * 16;

  // Both axes through the horizontal conversion, as the game does.
  auto sx = [](float v) { return hal::gs::Gs_ScreenXDefault(ui::Trunc(v * 16.0f)); };
  auto sy = [](float v) { return hal::gs::Gs_ScreenXDefault(ui::Trunc(-v * 16.0f)); };
  // Corners 0 and 2 opposite: the device draws four corners of one colour as
  // a sprite between them.
  const struct {
    std::int64_t x, y, u, v;
  } corners[4] = {{sx(x0), sy(y0), u0, v0}, {sx(x1), sy(y0), u1, v0}, {sx(x1), sy(y1), u1, v1}, {sx(x0), sy(y1), u0, v1}};
  // The packet is the texture register, the primitive, then four corners of 24 bytes each (UV,
  // colour, position), written to one fixed area that each call overwrites.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, ui::Tex0(block + hal::gs::GsTextureRecord::kSize * GuestAddr{texture}, cell.palette()));
  Guest_WriteU64(packet + 8, kPrimStrip);
  for (int i = 0; i < 4; ++i) {
    const GuestAddr at = packet + 16 + 24 * static_cast<GuestAddr>(i);
    Guest_WriteU64(at, ui::Uv(corners[i].u, corners[i].v));
    Guest_WriteU64(at + 8, ui::Rgbaq(colour));
    Guest_WriteU64(at + 16, ui::Xyz(corners[i].x, corners[i].y, kDepth));
  }
  hal::gs::GsDevice_DrawTexturedPrim(Guest_ReadU32(menu + kDisplay), packet, 4);
}

void GameMenu_Draw(GuestAddr menu) {
  const std::int32_t type = Guest_ReadI32(menu + kType);
  const bool open = Guest_ReadI32(menu + kState) != 0;
  // Dimming rises by 16 per frame up to 80 while open and falls to 0 while closed, so opening
  // takes 5 frames to reach full dim. It is not drawn for type 16.
  std::int32_t level = Guest_ReadU8(menu + kDim);
  level = open ? std::min(level + 16, 80) : std::max(level - 16, 0);
  Guest_WriteU8(menu + kDim, static_cast<std::uint8_t>(level));
  if ((type & 0x10) == 0) Gs_FillScreen(Guest_ReadU32(menu + kDisplay), static_cast<std::uint32_t>(level) << 24);
  if (!open) return;
  const GuestAddr handle = Guest_ReadU32(menu + kSprites);
  // Once closed, only the dimming keeps fading.
  if (handle == 0 || !hal::gs::SpriteSet_IsLoaded(handle)) return;

  const GuestAddr font = Guest_ReadU32(menu + kFont);
  const std::int32_t cursor = Guest_ReadI16(menu + kCursor);
  const bool blended = Guest_ReadI16(menu + kPhase) == 4;
  for (std::int32_t i = 0; i < Count(menu); ++i) {
    const GuestAddr p = GameMenu_Plate(menu, i);
    const float x = Guest_ReadF32(p + plate::kX), y = Guest_ReadF32(p + plate::kY);
    const bool selected = cursor == i;
    std::uint32_t face, shadow;
    // The selected plate, and every plate in phase 4, cross-fade sprites 1 and 2 by g =
    // counter/frames. At g = 0.5, f = 63, so the alphas are 63 and 64. The selected face runs from
    // 0x7f858d92 at g = 0 to 0x7facb2be at g = 1, and an unselected one runs the other way.
    if (selected || blended) {
      const std::int32_t frames = Guest_ReadI32(p + plate::kFrames);
      const float g = frames == 0 ? 0.0f
                                  : static_cast<float>(Guest_ReadI32(p + plate::kCounter)) / static_cast<float>(frames);
      const std::int32_t f = ui::Trunc(127.0f * g);
      const std::uint32_t alpha = static_cast<std::uint32_t>(f);
      GameMenu_DrawPlate(menu, selected ? 1 : 2, x, y, x + 240.0f, y - 38.0f, alpha << 24 | 0x808080u);
      GameMenu_DrawPlate(menu, selected ? 2 : 1, x, y, x + 240.0f, y - 38.0f,
                         static_cast<std::uint32_t>(127 - f) << 24 | 0x808080u);
      if (selected) {
        face = Rgb(146 + 44 * g, 141 + 37 * g, 133 + 39 * g);
        shadow = Rgb(30 + 10 * g, 28 + 17 * g, 26);
      } else {
        face = Rgb(190 - 44 * g, 178 - 37 * g, 172 - 39 * g);
        shadow = Rgb(40 - 10 * g, 45 - 17 * g, 26);
      }
    } else {
      GameMenu_DrawPlate(menu, 2, x, y, x + 240.0f, y - 38.0f, 0x80808080u);
      face = selected ? 0x7facb2beu : 0x7f858d92u;
      shadow = selected ? 0x7facb2beu : 0x7f1a1c1eu;
    }
    // A message the table does not have is not drawn.
    const GuestAddr text = Guest_ReadU32(p + plate::kText);
    if (text == 0) continue;
    // Text sits 50 to the right of the plate. Its y is flipped into screen direction before
    // conversion.
    SetFacePair(font, text, hal::gs::Gs_ScreenX((ui::Trunc(x) + 50) * 16, 0),
                hal::gs::Gs_ScreenY((8 - ui::Trunc(y)) * 16, 0), shadow, face);
  }
  // The 0x34 mask draws the sprite-0 emblem at the screen centre only for types 1, 2 and 8.
  if ((type & 0x34) == 0) GameMenu_DrawPlate(menu, 0, -60.0f, 16.0f, 60.0f, -16.0f, 0x80808080u);
}

// A forced command set by Triangle in type 16 overrides the cursor. An out-of-range cursor gives
// -1.
std::int32_t GameMenu_Command(GuestAddr menu) {
  const std::int32_t forced = Guest_ReadI32(menu + kForced);
  if (forced != -1) return forced;
  const std::int32_t cursor = Guest_ReadI16(menu + kCursor);
  if (cursor < 0 || cursor >= kMaxPlates) return -1;
  return Guest_ReadI16(GameMenu_Plate(menu, cursor) + plate::kCommand);
}
