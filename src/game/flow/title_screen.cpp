/*
 * Runs the title screen. It loads four sprite sets one after another, plays an intro made of
 * keyframed tracks, then shows a press-start prompt, a main menu and a difficulty menu. A track is
 * a GArray of (frame, float) keys that is stepped once per frame and sampled by linear
 * interpolation. TitleAnim_Build fills twelve tracks from a fixed table, and TitleAnim_Draw turns
 * their values into sprite positions and alphas. TitleScreen_Update first advances the load steps,
 * then returns 0 to stay, 1 on idle timeout, 2 when start is pressed after the intro, or a menu
 * action. TitleScreen_ResumeAfterLoad rebuilds the difficulty list from the total and opens page
 * 1.
 */
#include "game/flow/title_screen.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/chara/item_db.h"
#include "game/flow/main_loop.h"
#include "game/ui/gs_words.h"
#include "game/ui/sprite_group.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

using namespace title_screen;
namespace item = title_item;
namespace anim_ = title_anim;
namespace trk = title_track;

constexpr std::uint16_t kStart = 0x800, kCross = 0x40, kTriangle = 0x10, kUp = 0x1000, kDown = 0x4000;
constexpr std::uint32_t kDepth = 0xffffe6, kBackDepth = 0xffff82, kCaptionDepth = 0xffffeb;
constexpr std::uint32_t kGrey = 0x808080, kOpaque = 0x80808080, kStripColour = 0x08808080;
// kFix80 puts 0x80 in the upper word, which is the fixed alpha of the normal and additive blends.
// The subtract blend gets its upper word at draw time instead.
constexpr std::uint64_t kFix80 = std::uint64_t{0x80} << 32;
constexpr std::uint64_t kBlendNormal = 0x44 | kFix80, kBlendAdd = 0x48 | kFix80, kBlendSubtract = 0x142;
constexpr std::int32_t kAlphaRef = 8;
constexpr std::int32_t kStripStep = 4224;
constexpr std::uint32_t kFirstAsset = 81;

// Frames of 30 a second at the game's rate.
std::int32_t F(std::int32_t n) { return static_cast<std::int32_t>(std::int64_t{Flow_Fps()} * n / 30); }

void Se(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }

GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }

// The alpha byte of a 0..1 value, as the colour's top byte.
std::uint32_t AlphaOf(float v) { return static_cast<std::uint32_t>(ui::Trunc(v * 128.0f)) << 24; }

// A list with no storage counts as empty whatever its count word says, and a count above INT32_MAX
// is clamped.
std::int32_t Count(GuestAddr list) {
  const std::uint32_t n = Guest_ReadU32(list + 4);
  return Guest_ReadU32(list + 8) == 0 ? 0 : static_cast<std::int32_t>(n > 0x7fffffff ? 0x7fffffff : n);
}
// No bounds check is made; callers keep i below Count.
GuestAddr Item(GuestAddr list, std::int32_t i) {
  return Guest_ReadU32(list + 8) + item::kSize * static_cast<GuestAddr>(i);
}

void PushItem(GuestAddr list, std::int32_t sprite, std::int32_t action, std::int32_t kind, GuestAddr handle) {
  // Six words make one item record. The two zero words start the item's remaining fields at 0.
  const std::int32_t words[6] = {sprite, action, kind, 0, 0, static_cast<std::int32_t>(handle)};
  GArray_Push(list, words, sizeof words);
}

void FreeList(GuestAddr list) {
  // Frees the storage, then zeroes all kGArraySize bytes, so the list reads as empty and can be
  // pushed to again.
  if (const GuestAddr data = Guest_ReadU32(list + 8)) Host_Free(Guest_Ptr(data));
  for (GuestAddr i = 0; i < kGArraySize; i += 4) Guest_WriteU32(list + i, 0);
}

// A new sprite-set handle loading `asset` into the word at `slot`. False when
// no handle can be allocated. A set whose load cannot be requested is given
// up at once (the sprite layer names the asset) and its art is not drawn, so
// the load steps never wait on it.
bool StartSet(GuestAddr slot, std::uint32_t asset, bool* requested) {
  // The slot is cleared before anything can fail, so on every return it holds either the new
  // handle or 0.
  const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  Guest_WriteU32(slot, 0);
  *requested = false;
  if (handle == 0) return false;
  hal::gs::SpriteSet_Init(handle);
  if (!hal::gs::SpriteSet_LoadAsset(handle, asset)) {
    hal::gs::SpriteSet_Free(handle, 1);
    return true;
  }
  Guest_WriteU32(slot, handle);
  *requested = true;
  return true;
}

// Ready, or given up.
bool SetSettled(GuestAddr slot) {
  const GuestAddr handle = Guest_ReadU32(slot);
  return handle == 0 || hal::gs::SpriteSet_IsReady(handle);
}

// ---- Keys ----

std::int32_t KeyCount(GuestAddr track) {
  // The count is 0 while the key storage pointer is null, even if the count word is not.
  return Guest_ReadU32(track + trk::kKeys) == 0 ? 0 : static_cast<std::int32_t>(Guest_ReadU32(track + trk::kCount));
}
// Key i, clamped into the keys there are (the caller checks for none).
GuestAddr Key(GuestAddr track, std::int32_t i) {
  const std::int32_t n = KeyCount(track);
  // An index past the last key reads the last key. With no keys, n-1 is -1 and the next check
  // gives 0, which still points at the null storage.
  if (i >= n) i = n - 1;
  if (i < 0) i = 0;
  return Guest_ReadU32(track + trk::kKeys) + trk::kKeySize * static_cast<GuestAddr>(i);
}

}  // namespace

// ---- Tracks ----

void TitleTrack_Start(GuestAddr track, float value, std::int32_t end) {
  // A rebuilt track keeps its key storage.
  Guest_WriteU32(track + trk::kCount, 0);
  // Key 0 sits at frame 0 with the start value; the float is stored by its bit pattern in the
  // second word.
  const std::int32_t key[2] = {0, std::bit_cast<std::int32_t>(value)};
  GArray_Push(track, key, sizeof key);
  // End frames and key frames are converted through F when stored, so every frame inside a track
  // counts in game frames.
  Guest_WriteI32(track + trk::kEnd, F(end));
  Guest_WriteI32(track + trk::kFrame, 0);
  Guest_WriteI32(track + trk::kCurrent, 0);
  Guest_WriteI32(track + trk::kNext, 0);
  Guest_WriteI32(track + trk::kLoop, -1);
}

void TitleTrack_AddKey(GuestAddr track, float value, std::int32_t frame) {
  const std::int32_t key[2] = {F(frame), std::bit_cast<std::int32_t>(value)};
  // The second key becomes kNext. Until then both cursors are 0, so a one-key track interpolates
  // key 0 with itself and yields its value.
  if (GArray_Push(track, key, sizeof key) != 0 && Guest_ReadU32(track + trk::kCount) == 2)
    Guest_WriteI32(track + trk::kNext, 1);
}

// Advances one frame. When the frame reaches the next key's frame, that key becomes current and
// next moves on unless it is already the last. A track at its end frame no longer moves.
void TitleTrack_Step(GuestAddr track) {
  if (KeyCount(track) == 0) return;
  std::int32_t frame = Guest_ReadI32(track + trk::kFrame);
  const std::int32_t end = Guest_ReadI32(track + trk::kEnd);
  if (frame >= end) return;
  const std::int32_t next = Guest_ReadI32(track + trk::kNext);
  if (frame >= Guest_ReadI32(Key(track, next))) {
    Guest_WriteI32(track + trk::kCurrent, next);
    if (next + 1 < KeyCount(track)) Guest_WriteI32(track + trk::kNext, next + 1);
  }
  ++frame;
  const std::int32_t loop = Guest_ReadI32(track + trk::kLoop);
  // On reaching the end with a loop key, both cursors jump to that key and the frame restarts at
  // its frame. For example, track 244 at 30 fps goes back to key 3 (frame 195) when the frame hits
  // 250, repeating 195..250.
  if (frame == end && loop >= 0) {
    Guest_WriteI32(track + trk::kCurrent, loop);
    Guest_WriteI32(track + trk::kNext, loop);
    frame = Guest_ReadI32(Key(track, loop));
  }
  Guest_WriteI32(track + trk::kFrame, frame);
}

float TitleTrack_Value(GuestAddr track) {
  if (KeyCount(track) == 0) return 0.0f;
  const GuestAddr c = Key(track, Guest_ReadI32(track + trk::kCurrent));
  const GuestAddr n = Key(track, Guest_ReadI32(track + trk::kNext));
  const std::int32_t frame = Guest_ReadI32(track + trk::kFrame);
  const std::int32_t cf = Guest_ReadI32(c), nf = Guest_ReadI32(n);
  const float cv = Guest_ReadF32(c + 4), nv = Guest_ReadF32(n + 4);
  // One key as both ends (every loop jump lands there) has no span to
  // interpolate over: its own value.
  if (frame >= cf && nf >= frame && nf != cf)
    return cv + static_cast<float>(frame - cf) / static_cast<float>(nf - cf) * (nv - cv);
  return cv;
}

void TitleTrack_Skip(GuestAddr track) {
  // Puts the frame one short of the end with both cursors on the last key. The next Step runs the
  // final frame, and a looping track then jumps back to its loop key.
  Guest_WriteI32(track + trk::kFrame, Guest_ReadI32(track + trk::kEnd) - 1);
  const std::int32_t last = KeyCount(track) - 1;
  Guest_WriteI32(track + trk::kCurrent, last);
  Guest_WriteI32(track + trk::kNext, last);
}

void TitleTrack_Free(GuestAddr track) { FreeList(track); }

// ---- Animation ----

void TitleAnim_Init(GuestAddr anim, GuestAddr set81, GuestAddr set84, GuestAddr set82, GuestAddr set83) {
  Guest_WriteU32(anim + anim_::kSet81, set81);
  Guest_WriteU32(anim + anim_::kSet84, set84);
  Guest_WriteU32(anim + anim_::kSet82, set82);
  Guest_WriteU32(anim + anim_::kSet83, set83);
  Guest_WriteI32(anim + anim_::kCounter, 0);
  TitleAnim_Build(anim);
}

void TitleAnim_Build(GuestAddr anim) {
  struct K {
    std::int32_t frame;
    float value;
  };
  struct Spec {
    std::uint32_t offset;
    std::int32_t end;
    std::int32_t loop;
    std::int32_t count;
    K keys[7];
  };
  // Each row gives the track's offset in the animation, its end frame, its loop key (-1 for none),
  // its key count, then its keys as (30-fps frame, value). The offsets match the T(...) reads in
  // TitleAnim_Draw.
  static constexpr Spec kSpecs[] = {
      {84, 200, -1, 3, {{0, 0.75f}, {30, 0.75f}, {120, 0.0f}}},
      {20, 200, -1, 3, {{0, 0.3f}, {60, 0.3f}, {115, 0.0f}}},
      {52, 200, -1, 3, {{0, 0.0f}, {30, 0.0f}, {165, 1.0f}}},
      {148, 200, -1, 3, {{0, 1.0f}, {50, 1.0f}, {125, 0.0f}}},
      {116, 200, -1, 3, {{0, 0.0f}, {85, 0.0f}, {135, 0.75f}}},
      {180, 200, -1, 3, {{0, 1.0f}, {132, 1.0f}, {142, 0.0f}}},
      {212, 200, -1, 3, {{0, 0.0f}, {132, 0.0f}, {160, 1.0f}}},
      {244, 250, 3, 7,
       {{0, 0.0f}, {160, 0.0f}, {172, 1.0f}, {195, 0.2f}, {200, 0.2f}, {225, 0.7f}, {250, 0.2f}}},
      {276, 200, -1, 3, {{0, 0.0f}, {155, 0.0f}, {160, 1.0f}}},
      {308, 200, -1, 3, {{0, 1.0f}, {29, 1.0f}, {132, 0.0f}}},
      {340, 200, -1, 3, {{0, 0.0f}, {125, 0.0f}, {152, 1.0f}}},
      {372, 162, 0, 2, {{0, 0.0f}, {162, 1.0f}}},
  };
  for (const Spec& s : kSpecs) {
    const GuestAddr track = anim + s.offset;
    TitleTrack_Start(track, s.keys[0].value, s.end);
    for (std::int32_t k = 1; k < s.count; ++k) TitleTrack_AddKey(track, s.keys[k].value, s.keys[k].frame);
    // The loop is written after the keys because TitleTrack_Start resets it to -1.
    Guest_WriteI32(track + trk::kLoop, s.loop);
  }
}

void TitleAnim_Reset(GuestAddr anim) {
  // Rebuilding reuses each track's key storage, since Start only zeroes the count.
  TitleAnim_Build(anim);
  Guest_WriteI32(anim + anim_::kCounter, 0);
}

// Tracks step on every call, even after the intro, so looping tracks keep moving. Only the counter
// stops at kIntroFrames, and it returns false from then on.
bool TitleAnim_Step(GuestAddr anim) {
  for (std::int32_t i = 0; i < anim_::kTrackCount; ++i)
    TitleTrack_Step(anim + anim_::kTracks + trk::kSize * static_cast<GuestAddr>(i));
  const std::int32_t counter = Guest_ReadI32(anim + anim_::kCounter);
  if (counter >= anim_::kIntroFrames) return false;
  Guest_WriteI32(anim + anim_::kCounter, counter + 1);
  return true;
}

void TitleAnim_Free(GuestAddr anim) {
  for (std::int32_t i = 0; i < anim_::kTrackCount; ++i)
    TitleTrack_Free(anim + anim_::kTracks + trk::kSize * static_cast<GuestAddr>(i));
}

void TitleAnim_Draw(GuestAddr anim) {
  const GuestAddr env = Display();
  auto T = [&](std::uint32_t offset) { return TitleTrack_Value(anim + offset); };
  auto I = [](float v) { return ui::Trunc(v); };
  auto set = [&](GuestAddr slot_word) {
    const GuestAddr slot = Guest_ReadU32(anim + slot_word);
    return slot == 0 ? GuestAddr{0} : Guest_ReadU32(slot);
  };
  auto sprite = [&](GuestAddr handle, std::int32_t index, std::int32_t px, std::int32_t py, std::uint32_t depth,
                    std::uint32_t colour) {
    if (handle != 0) hal::gs::SpriteSet_Draw(handle, index, px, py, depth, colour);
  };
  // The picture size and every track-driven offset are scaled by 16 to match the
  // Gs_ScreenX/Gs_ScreenY coordinates.
  const std::int32_t w = Guest_ReadI32(kGuestPictureWidth) * 16, h = Guest_ReadI32(kGuestPictureHeight) * 16;
  const std::int32_t x = hal::gs::Gs_ScreenX(0, -1), y = hal::gs::Gs_ScreenY(0, -1);
  const std::int32_t r = x + w, b = y + h;

  // The background under a black cover.
  sprite(set(anim_::kSet81), 0, x, y, kBackDepth, kOpaque);
  // A full-screen cover whose alpha follows track 84, which holds 0.75 until frame 30 and fades to
  // 0 by frame 120. The rectangle is built in guest memory for Gs_FillRect and freed right after.
  if (const GuestAddr rect = Guest_Addr(Guest_Alloc(16))) {
    const std::int32_t words[4] = {x, y, w, h};
    std::memcpy(Guest_Ptr(rect), words, sizeof words);
    hal::gs::Gs_FillRect(rect, kBackDepth, AlphaOf(T(84)));
    Guest_Free(Guest_Ptr(rect));
  }

  // The sliding art and the scrolling strips.
  const GuestAddr art = set(anim_::kSet83);
  const std::uint32_t art_colour = AlphaOf(T(116)) | kGrey;
  // Track 148 falls from 1 to 0 between frames 50 and 125, so sprite 0 slides in from -566*16 and
  // sprite 1 from +330*16 to their resting positions.
  sprite(art, 0, x + I(T(148) * -566.0f) * 16, y, kDepth, art_colour);
  sprite(art, 1, r + I(T(148) * 330.0f) * 16 - 5312, b - 2928, kDepth, art_colour);
  sprite(art, 2, r + I(T(308) * 450.0f) * 16 - 6960, b - 4576, kDepth, AlphaOf(T(340)) | kGrey);
  Gs_SetAlphaRef(env, 0);
  hal::gs::Gs_SetBlend(env, kBlendAdd);
  // Track 372 rises from 0 to 1 over 162 frames and loops to key 0, so the scroll runs 0..4224 and
  // restarts.
  const std::int32_t scroll = I(T(372) * static_cast<float>(kStripStep));
  if (art != 0) {
    if (const GuestAddr t = Guest_Addr(Guest_Alloc(28))) {
      for (std::int32_t i = 0; i < 5; ++i) {
        // The seven-word cell record is rewritten in guest memory for each of the five strips. The
        // first strip starts one kStripStep left of x.
        const std::int32_t words[7] = {0x40, x - kStripStep + scroll + i * kStripStep, y,
                                       static_cast<std::int32_t>(kBackDepth), -1, -1,
                                       static_cast<std::int32_t>(kStripColour)};
        std::memcpy(Guest_Ptr(t), words, sizeof words);
        Sprite_DrawCell(art, 3, t);
      }
      Guest_Free(Guest_Ptr(t));
    }
    // The second row of strips is anchored at the opposite corner and subtracts the scroll, so it
    // moves the other way.
    const std::int32_t r1 = hal::gs::Gs_ScreenX(0, 1), b1 = hal::gs::Gs_ScreenY(0, 1);
    for (std::int32_t i = 0; i < 5; ++i)
      sprite(art, 3, r1 - scroll - i * kStripStep, b1 - 1408, kBackDepth, kStripColour);
  }
  hal::gs::Gs_SetBlend(env, kBlendNormal);
  Gs_SetAlphaRef(env, kAlphaRef);

  // The two halves, subtracted at a fixed alpha.
  const GuestAddr halves = set(anim_::kSet84);
  // Track 20's value times 128 goes both into the subtract blend's upper word and into the
  // colour's alpha byte.
  const std::int32_t a = I(T(20) * 128.0f);
  Gs_SetAlphaRef(env, 0);
  hal::gs::Gs_SetBlend(env, kBlendSubtract | (static_cast<std::uint64_t>(a & 0xff) << 32));
  const std::uint32_t halves_colour = static_cast<std::uint32_t>(a) << 24 | kGrey;
  sprite(halves, 0, x + I(T(52) * -820.0f) * 16, y, kDepth, halves_colour);
  sprite(halves, 1, x + I(T(52) * 820.0f) * 16, y, kDepth, halves_colour);
  hal::gs::Gs_SetBlend(env, kBlendNormal);
  Gs_SetAlphaRef(env, kAlphaRef);

  // The logo: the glow added, then its parts.
  const GuestAddr logo = set(anim_::kSet82);
  hal::gs::Gs_SetBlend(env, kBlendAdd);
  // The glow follows track 244, the only looping seven-key track in the table, so after the intro
  // it pulses between 0.2 and 0.7.
  sprite(logo, 1, x + 1072, y + 336, kDepth, AlphaOf(T(244)) | kGrey);
  hal::gs::Gs_SetBlend(env, kBlendNormal);
  sprite(logo, 0, x + I(T(180) * -12.0f) * 16 + 1072, y + 416, kDepth, AlphaOf(T(212)) | kGrey);
  sprite(logo, 2, x + 1344, y + 6112, kCaptionDepth, AlphaOf(T(276)) | kGrey);
}

// ---- Menus ----

void TitleMenu_Move(GuestAddr list, GuestAddr cursor, std::uint16_t pressed) {
  const std::int32_t n = Count(list);
  // An empty list leaves the cursor untouched.
  if (n == 0) return;
  const std::int32_t fps = Flow_Fps();
  std::int32_t c = Guest_ReadI16(cursor);
  // An out-of-range cursor is reset to 0 before it moves.
  if (c < 0 || c >= n) c = 0;
  bool moved = false;
  if ((pressed & kUp) != 0) {
    // Up from item 0 wraps to n-1, and down from the last item wraps to 0. If both are pressed,
    // only up counts.
    c = c == 0 ? n - 1 : c - 1;
    moved = true;
  } else if ((pressed & kDown) != 0) {
    c = c >= n - 1 ? 0 : c + 1;
    moved = true;
  }
  Guest_WriteI16(cursor, static_cast<std::int16_t>(c));
  if (moved) {
    // The newly selected item's glow restarts at full level and begins falling.
    Guest_WriteI32(Item(list, c) + item::kLevel, fps);
    Guest_WriteI32(Item(list, c) + item::kRising, 0);
    Se(26);
  }
  // Every item's level bounces between 0 and fps, one step per frame, giving a two-second pulse at
  // any rate. At 60 fps it falls from 60 to 0, then rises back to 60.
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr it = Item(list, i);
    std::int32_t level = Guest_ReadI32(it + item::kLevel);
    if (Guest_ReadI32(it + item::kRising) != 0) {
      if (++level >= fps) Guest_WriteI32(it + item::kRising, 0);
    } else {
      if (--level <= 0) Guest_WriteI32(it + item::kRising, 1);
    }
    Guest_WriteI32(it + item::kLevel, level);
  }
}

void TitleMenu_Draw(GuestAddr list, std::int32_t cursor, GuestAddr positions, std::int32_t x, std::int32_t y) {
  const float fps = static_cast<float>(Flow_Fps());
  // Only the first kTitleMenuMax items are drawn and have positions read.
  const std::int32_t n = Count(list) < kTitleMenuMax ? Count(list) : kTitleMenuMax;
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr it = Item(list, i);
    const GuestAddr slot = Guest_ReadU32(it + item::kHandle);
    // An item is skipped when its handle slot is null or out of guest range, or when the slot
    // still holds no sprite set.
    const GuestAddr handle = slot == 0 || !Guest_InRange(slot, 4) ? 0 : Guest_ReadU32(slot);
    if (handle == 0) continue;
    const std::int32_t px = x + Guest_ReadI16(positions + 4 * static_cast<GuestAddr>(i));
    const std::int32_t py = y + Guest_ReadI16(positions + 4 * static_cast<GuestAddr>(i) + 2);
    const std::int32_t sprite = Guest_ReadI32(it + item::kSprite);
    // The selected item draws sprite+1 opaque with sprite+2 over it at the pulsing level's alpha.
    // Other items draw the base sprite.
    if (i == cursor) {
      hal::gs::SpriteSet_Draw(handle, sprite + 1, px, py, kDepth, kOpaque);
      const float level = static_cast<float>(Guest_ReadI32(it + item::kLevel));
      hal::gs::SpriteSet_Draw(handle, sprite + 2, px, py, kDepth, AlphaOf(level / fps) | kGrey);
    } else {
      hal::gs::SpriteSet_Draw(handle, sprite, px, py, kDepth, kOpaque);
    }
  }
}

// ---- Title screen ----

GuestAddr TitleScreen_Ctor(GuestAddr title) {
  // Before Load runs, the zeroed load step makes Update return 0 and Draw draw nothing.
  std::memset(Guest_Ptr(title), 0, kSize);
  TitleAnim_Init(title + kAnim, title + kSet81, title + kSet84, title + kSet82, title + kSet83);
  return title;
}

std::int32_t TitleScreen_Load(GuestAddr title) {
  // 900 frames at 30 fps: a 30-second idle time at any frame rate.
  Guest_WriteI16(title + kIdle, static_cast<std::int16_t>(F(900)));
  Guest_WriteI32(title + kPage, 0);
  Guest_WriteI16(title + kMainCursor, 0);
  bool requested = false;
  // Only a failed handle allocation fails Load. An asset that cannot be requested still moves on
  // to step 1 with its slot left 0.
  if (!StartSet(title + kSet81, kFirstAsset, &requested)) return 0;
  Guest_WriteI32(title + kLoadStep, 1);
  // All three main items draw from the kSet82 slot, with actions 3, 7 and 8. Update returns the
  // chosen action, except 3, which leads to the difficulty page.
  PushItem(title + kMainItems, 3, 3, 0, title + kSet82);
  PushItem(title + kMainItems, 6, 7, 0, title + kSet82);
  PushItem(title + kMainItems, 9, 8, 0, title + kSet82);
  return 1;
}

std::int32_t TitleScreen_Update(GuestAddr title) {
  const std::int32_t step = Guest_ReadI32(title + kLoadStep);
  if (step < kLoaded) {
    if (step >= 1 && step <= 3) {
      // Steps 1 to 3 each wait for the previous slot to settle, then start the next asset: step 1
      // waits on asset 81 and requests 82, and so on up to step 3, which requests 84.
      if (!SetSettled(title + kSet81 + 4 * static_cast<GuestAddr>(step - 1))) return 0;
      Guest_WriteI32(title + kLoadStep, step + 1);
      bool requested = false;
      const bool made = StartSet(title + kSet81 + 4 * static_cast<GuestAddr>(step),
                                 kFirstAsset + static_cast<std::uint32_t>(step), &requested);
      // Returns 1 when the next handle could not be allocated or its asset not requested, and 0
      // while a load is pending. The step has already advanced either way.
      return made && requested ? 0 : 1;
    }
    // Step 4 waits only on the last set; once it settles, the title runs.
    if (step == 4 && SetSettled(title + kSet84)) Guest_WriteI32(title + kLoadStep, kLoaded);
    return 0;
  }

  const GuestAddr anim = title + kAnim;
  TitleAnim_Step(anim);
  const std::uint32_t pads = Pad_GetManager();
  const std::int32_t page = Guest_ReadI32(title + kPage);
  if (page == 0) {
    // The idle countdown runs only on page 0. Once it drops below 0, Update returns 1.
    const std::int16_t idle = static_cast<std::int16_t>(Guest_ReadI16(title + kIdle) - 1);
    Guest_WriteI16(title + kIdle, idle);
    if (idle < 0) return 1;
    const bool start = (Pad_GetPressed(pads, 0) & kStart) != 0;
    // Start during the intro skips every track to its end and marks the intro done instead of
    // leaving. A press after the intro returns 2.
    if (Guest_ReadI32(anim + anim_::kCounter) < anim_::kIntroFrames) {
      if (start) {
        Se(5);
        for (std::int32_t i = 0; i < anim_::kTrackCount; ++i)
          TitleTrack_Skip(anim + anim_::kTracks + trk::kSize * static_cast<GuestAddr>(i));
        Guest_WriteI32(anim + anim_::kCounter, anim_::kIntroFrames);
      }
    } else if (start) {
      Se(6);
      return 2;
    }
    return 0;
  }

  // The menu pages also take stick presses, merged into the same button word.
  const std::uint16_t pressed =
      static_cast<std::uint16_t>(Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0));
  if (page == 1) {
    const GuestAddr list = title + kMainItems;
    if ((pressed & kCross) == 0) {
      TitleMenu_Move(list, title + kMainCursor, pressed);
      return 0;
    }
    Se(6);
    const std::int32_t cursor = Guest_ReadI16(title + kMainCursor);
    // A cursor outside the list makes Cross do nothing beyond the sound.
    if (cursor < 0 || cursor >= Count(list)) return 0;
    const std::int32_t action = Guest_ReadI32(Item(list, cursor) + item::kAction);
    if (action != 3) return action;
    const GuestAddr state = State();
    // A GameState scene word of 2 starts the game at once, without the difficulty page.
    if (state != 0 && GameState{state}.scene_word() == 2) return 3;
    const GuestAddr levels = title + kLevelItems;
    if (Count(levels) == 0) {
      // No difficulty reached yet: start at once on the first.
      if (state != 0) GameState{state}.difficulty() = 0;
      return 3;
    }
    // Entering page 2 puts the cursor on the first difficulty with its glow at full level.
    Guest_WriteI16(title + kLevelCursor, 0);
    Guest_WriteI32(Item(levels, 0) + item::kLevel, Flow_Fps());
    Guest_WriteI32(Item(levels, 0) + item::kRising, 0);
    Guest_WriteI32(title + kPage, 2);
    return 0;
  }
  if (page == 2) {
    if ((pressed & kCross) != 0) {
      Se(6);
      if (const GuestAddr state = State())
        GameState{state}.difficulty() = static_cast<std::int8_t>(Guest_ReadI16(title + kLevelCursor));
      return 3;
    }
    if ((pressed & kTriangle) != 0) {
      Se(7);
      Guest_WriteI32(title + kPage, 1);
    }
    // Triangle switches back to page 1, but the level cursor still moves on this frame.
    TitleMenu_Move(title + kLevelItems, title + kLevelCursor, pressed);
  }
  return 0;
}

void TitleScreen_Draw(GuestAddr title) {
  if (Guest_ReadI32(title + kLoadStep) != kLoaded) return;
  TitleAnim_Draw(title + kAnim);
  const std::int32_t x = hal::gs::Gs_ScreenX(0, -1), y = hal::gs::Gs_ScreenY(0, -1);
  switch (Guest_ReadI32(title + kPage)) {
    case 1:
      TitleMenu_Draw(title + kMainItems, Guest_ReadI16(title + kMainCursor), kGuestTitleMainPositions, x, y);
      break;
    case 2:
      TitleMenu_Draw(title + kLevelItems, Guest_ReadI16(title + kLevelCursor), kGuestTitleLevelPositions, x, y);
      break;
    case 0: {
      const GuestAddr handle = Guest_ReadU32(title + kSet82);
      // The prompt appears only after the intro counter reaches kIntroFrames.
      if (handle == 0 || Guest_ReadI32(title + kAnim + anim_::kCounter) < anim_::kIntroFrames) break;
      hal::gs::SpriteSet_Draw(handle, 12, x + 416, y + 4608, kDepth, kOpaque);
      // A blink with a period of one second.
      const std::int32_t fps = Flow_Fps(), half = fps / 2;
      const std::int32_t t = Guest_ReadI16(title + kIdle);
      // |t mod fps - fps/2| / (fps/2) goes from 1 to 0 and back to 1 each second. At 60 fps, t =
      // 1770 gives 0 and t = 1800 gives 1. Below 2 fps, half is 0 and the blink stays at 1.
      const float blink = half == 0 ? 1.0f : static_cast<float>(std::abs(t % fps - half)) / static_cast<float>(half);
      hal::gs::SpriteSet_Draw(handle, 13, x + 416, y + 4608, kDepth, AlphaOf(blink) | kGrey);
      break;
    }
    default: break;
  }
}

void TitleScreen_ResumeAfterLoad(GuestAddr title) {
  const GuestAddr db = ItemDb_Get();
  const GuestAddr state = State();
  const GuestAddr levels = title + kLevelItems;
  // Zeroing the count word empties the difficulty list but keeps its storage, so each resume
  // refills it from the start.
  Guest_WriteU32(levels + 4, 0);
  const std::int32_t progress = state != 0 ? GameState{state}.total().get() : 0;
  for (std::int32_t i = 0; i < kTitleMenuMax; ++i) {
    // The first threshold above the total stops the loop, so later entries are never checked even
    // if lower.
    if (Guest_ReadU16(kGuestTitleThresholds + 2 * static_cast<GuestAddr>(i)) > progress) break;
    PushItem(levels, Guest_ReadI32(kGuestTitleLevelSprites + 4 * static_cast<GuestAddr>(i)), 0, 1,
             title + kSet82);
  }
  Guest_WriteI32(title + kPage, 1);
  if (state == 0 || GameState{state}.carried_count() != 0 || GameState{state}.stored_count() != 0) return;
  // A loaded game without a sword gets the first one.
  if (const GuestAddr record = Guest_Addr(Guest_Alloc(kSwordRecordSize))) {
    SwordRecord_Init(record);
    // Fills a temporary record with sword 0 of the item database, hands it to CarriedSwords_Add,
    // then frees it.
    ItemDb_GetSword(db, 0, record);
    CarriedSwords_Add(state, record);
    Guest_Free(Guest_Ptr(record));
  }
}

void TitleScreen_Reset(GuestAddr title) {
  Guest_WriteI32(title + kPage, 0);
  // Rebuilds the tracks and intro counter and restores the idle time. Sets, lists and cursors keep
  // their state.
  TitleAnim_Reset(title + kAnim);
  Guest_WriteI16(title + kIdle, static_cast<std::int16_t>(F(900)));
}

void TitleScreen_Delete(GuestAddr title, std::int16_t flag) {
  if (title == 0) return;
  // Frees each of the four set handles and clears its slot.
  for (GuestAddr slot = kSet81; slot <= kSet84; slot += 4) {
    if (const GuestAddr handle = Guest_ReadU32(title + slot)) hal::gs::SpriteSet_Free(handle, 1);
    Guest_WriteU32(title + slot, 0);
  }
  TitleAnim_Free(title + kAnim);
  FreeList(title + kLevelItems);
  FreeList(title + kMainItems);
  // Only a positive flag frees the title block itself.
  if (flag > 0) Host_Free(Guest_Ptr(title));
}
