/*
 * Runs the preparation hub: a six-entry menu beside a turning character preview, the head and
 * clothes pickers, and four sub-screens (name entry, sword storage, item list, technique view)
 * reached through a fade. PrepScreen_Start allocates the layout and image bank, unlocks looks by
 * progress, builds the first preview and adjusts the carried swords and items. PrepScreen_Update
 * then walks phases 1 (layout load), 2 (image bank poll) and 3 (running), and in phase 3 a
 * transition word: 0 plain frame, 1 fade out then Switch, 2 sub-screen load, 3 fade in, 4 and 5
 * waiting for the preview. The active word routes input: 0 menu, 2 and 3 pickers, 1, 4, 5 and 6
 * sub-screens.
 */
#include "game/ui/prep_screen.h"

#include <algorithm>
#include <cstring>

#include "files/game_file.h"
#include "files/message_table.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/flow/system_init.h"
#include "game/ui/font.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/image_bank.h"
#include "game/ui/item_list.h"
#include "game/ui/name_entry.h"
#include "game/ui/picker.h"
#include "game/ui/sprite_group.h"
#include "game/ui/sword_storage.h"
#include "game/ui/technique_view.h"
#include "game/ui/window_manager.h"
#include "game/world/field.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/light.h"
#include "native/matrix.h"

namespace ps = prep_screen;
namespace pk = picker;

namespace {

constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10;
constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::int32_t kFadeEffect = 11;
constexpr std::uint32_t kCursorInk = 0x80ACB2BE, kEntryInk = 0x80605F95, kStageInk = 0x8064443A;
constexpr std::uint32_t kHintInk = 0x803E3E5A, kNameInk = 0x80C0C0C0;
// Message numbers of the six entry labels, stored into the entries by PrepScreen_Ctor.
constexpr std::int32_t kLabels[6] = {166, 167, 168, 170, 171, 172};

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
std::int16_t I16(GuestAddr a) { return static_cast<std::int16_t>(Guest_ReadU16(a)); }
void SetI16(GuestAddr a, std::int32_t v) { Guest_WriteU16(a, static_cast<std::uint16_t>(v)); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
GuestAddr State() { return U32(kGuestGameStateWord); }
GuestAddr Layout(GuestAddr h) { return U32(h + ps::kLayout); }
GuestAddr List(GuestAddr h) { return U32(h + ps::kList); }
GuestAddr Entry(GuestAddr h, std::int32_t k) { return h + ps::kEntries + ps::kEntrySize * static_cast<GuestAddr>(k); }
GuestAddr Head(GuestAddr h) { return h + ps::kHeadPicker; }
GuestAddr Clothes(GuestAddr h) { return h + ps::kClothesPicker; }
// The frame rate is taken as at least 1, so the limit is never 0.
std::int32_t WaitLimit() { return ps::kWaitSeconds * std::max(Fps(), 1); }
// At 30 frames a second a fade lasts 32 frames, at 60 it lasts 64.
std::int32_t FadeFrames() { return Fps() * 32 / 30; }

// Slot 0 of the character list holds the preview.
bool PreviewReady(GuestAddr h) { return CharaList_IsReady(List(h), 0) != 0; }

// Layout points (y up, from the centre) to screen positions.
std::int32_t ScreenX(std::int32_t x) { return hal::gs::Gs_ScreenX(16 * x, 0); }
// Layout units are multiplied by 16 and y is negated, since layout y grows upward.
std::int32_t ScreenY(std::int32_t y) { return hal::gs::Gs_ScreenY(-16 * y, 0); }

void Centre(GuestAddr out, GuestAddr h, std::int32_t id) { SpriteGroup_GetCentre(out, Layout(h), id, -1); }
void Pos(GuestAddr out, GuestAddr h, std::int32_t id) { SpriteGroup_GetPos(out, Layout(h), id, -1); }

void LoadingIndicator(bool on) {
  // Turning the indicator on while it is already on keeps its counters running; turning it off
  // always clears them.
  if (on && Guest_ReadU32(kGuestLoadingFlag) != 0) return;
  for (const GuestAddr w : {kGuestLoadingCalls, kGuestLoadingDots, kGuestLoadingTimer}) Guest_WriteU32(w, 0);
  Guest_WriteU32(kGuestLoadingFlag, on ? 1 : 0);
}

void FadeOut(GuestAddr h, std::int32_t requested) {
  // Transition 1 counts kFade down to 0 and then opens the remembered sub-screen; fade effect 11
  // goes with argument 1 here and 0 for the fade in.
  SetI32(h + ps::kTransition, 1);
  SetI32(h + ps::kRequested, requested);
  SetI32(h + ps::kFade, FadeFrames());
  RenderEffect_Request(U32(kGuestEffectManagerWord), kFadeEffect, 1, 0);
}

// Reaches the layout the same way the picker does, through word 0 of its resource record.
void HidePage(GuestAddr p) { SpriteGroup_HideSub(U32(U32(p + pk::kResources)), I32(p + pk::kPage)); }

// Entry k's highlighted or plain look.
void EntryLook(GuestAddr h, std::int32_t k, bool highlighted) {
  // Elements 30 + k and 37 + k are the highlighted look that SlideEntries moves; 10 + k and 17 + k
  // are the plain look.
  const GuestAddr l = Layout(h);
  (highlighted ? SpriteGroup_Show : SpriteGroup_Hide)(l, 30 + k);
  (highlighted ? SpriteGroup_Show : SpriteGroup_Hide)(l, 37 + k);
  (highlighted ? SpriteGroup_Hide : SpriteGroup_Show)(l, 10 + k);
  (highlighted ? SpriteGroup_Hide : SpriteGroup_Show)(l, 17 + k);
}

void WriteLook(GuestAddr h) {
  const GameState s{State()};
  if (!s) return;
  s.player_model() = static_cast<std::int16_t>(I32(h + ps::kModel));
  s.player_head() = static_cast<std::int16_t>(I32(h + ps::kHead));
  // Special is stored as 0 for none or the look index + 1, the form PrepScreen_Ctor reads back.
  s.player_special() = static_cast<std::int16_t>(I32(h + ps::kSpecial) != 0 ? I32(h + ps::kSpecialIndex) + 1 : 0);
}

// Leaving with `result` once the preview is ready; until then transition 5.
std::int32_t Leave(GuestAddr h, std::int32_t result, bool ready) {
  // When the preview is not ready the result is parked in transition 5; kFade then counts the
  // frames waited, and PrepScreen_Update returns the result once the preview is ready or the wait
  // limit is reached.
  if (ready) return result;
  SetI32(h + ps::kTransition, 5);
  SetI32(h + ps::kResult, result);
  SetI32(h + ps::kFade, 0);
  return 0;
}

void DestroySub(GuestAddr h, GuestAddr word) {
  const GuestAddr s = U32(h + word);
  if (s == 0) return;
  if (word == ps::kNameEntry) NameEntry_Dtor(s, 1);
  if (word == ps::kStorage) SwordStorage_Dtor(s, 1);
  if (word == ps::kItemList) ItemListScreen_Dtor(s, 1);
  if (word == ps::kTechniques) TechniqueView_Dtor(s, 1);
  // Clearing the word makes a second call a no-op.
  Guest_WriteU32(h + word, 0);
}

GuestAddr WordOf(std::int32_t sub) {
  switch (sub) {
    case 1: return ps::kNameEntry;
    case 4: return ps::kStorage;
    case 5: return ps::kItemList;
    case 6: return ps::kTechniques;
    // The menu and the pickers own no sub-screen record, so FailOpen only returns them to the
    // menu.
    default: return 0;
  }
}

// A sub-screen that did not open: destroyed, back on the menu.
void FailOpen(GuestAddr h, std::int32_t sub) {
  if (const GuestAddr word = WordOf(sub)) DestroySub(h, word);
  SetI32(h + ps::kActive, 0);
}

void Switch(GuestAddr h) {
  const std::int32_t active = I32(h + ps::kActive), requested = I32(h + ps::kRequested);
  if (active == 1) DestroySub(h, ps::kNameEntry);
  // Storage stays alive while the technique view is open: kSword refers to its chosen record, and
  // a later switch back to 4 finds it at 631 and reuses it without opening it again.
  if (active == 4 && requested != 6) DestroySub(h, ps::kStorage);
  if (active == 5) DestroySub(h, ps::kItemList);
  if (active == 6) DestroySub(h, ps::kTechniques);
  SetI32(h + ps::kActive, requested);
  const GuestAddr state = State();
  bool opened = true;
  switch (requested) {
    case 1: {
      const GuestAddr s = Guest_Addr(Host_Malloc(name_entry::kSize));
      // A failed allocation returns straight to the menu (active 0) and skips the open.
      if (s == 0) return SetI32(h + ps::kActive, 0);
      Guest_WriteU32(h + ps::kNameEntry, NameEntry_Ctor(s));
      opened = NameEntry_Open(s, GameState{state}.name().addr(), 2);
      break;
    }
    case 4: {
      if (U32(h + ps::kStorage) != 0) break;
      const GuestAddr s = Guest_Addr(Host_Malloc(sword_storage::kSize));
      if (s == 0) return SetI32(h + ps::kActive, 0);
      Guest_WriteU32(h + ps::kStorage, SwordStorage_Ctor(s));
      opened = SwordStorage_Open(s, 2);
      break;
    }
    case 5: {
      const GuestAddr s = Guest_Addr(Host_Malloc(item_list::kSize));
      if (s == 0) return SetI32(h + ps::kActive, 0);
      Guest_WriteU32(h + ps::kItemList, ItemListScreen_Ctor(s));
      opened = ItemListScreen_Open(s);
      break;
    }
    case 6: {
      const GuestAddr s = Guest_Addr(Host_Malloc(technique_view::kSize));
      if (s == 0) return SetI32(h + ps::kActive, 0);
      Guest_WriteU32(h + ps::kTechniques, TechniqueView_Ctor(s));
      opened = TechniqueView_Open(s, U32(h + ps::kSword));
      break;
    }
    default: break;
  }
  // A failed open destroys the new record and returns to the menu, but the transition still moves
  // on to loading.
  if (!opened) FailOpen(h, requested);
}

// The loading step of the sub-screen being opened: 1 loaded, 0 not yet, -1 failed.
std::int32_t LoadStep(GuestAddr h) {
  switch (I32(h + ps::kActive)) {
    case 1: {
      const GuestAddr s = U32(h + ps::kNameEntry);
      NameEntry_Update(s);
      // Name entry counts as loaded on reaching state 4, storage on state 5, and the technique
      // view once it reports loaded.
      return I32(s + name_entry::kState) == 4 ? 1 : 0;
    }
    case 4: {
      const GuestAddr s = U32(h + ps::kStorage);
      SwordStorage_Load(s);
      return SwordStorage{s}.state() == 5 ? 1 : 0;
    }
    case 5: {
      const GuestAddr s = U32(h + ps::kItemList);
      const bool done = ItemListScreen_Update(s);
      if (I32(s + item_list::kState) == 4) return 1;
      // The item list is a failure when its update reports done before it reaches state 4.
      return done ? -1 : 0;
    }
    case 6: {
      const GuestAddr s = U32(h + ps::kTechniques);
      TechniqueView_Update(s);
      return TechniqueView{s}.loaded() != 0 ? 1 : 0;
    }
    // With nothing to load, for example active 0 after a failed open, the step counts as loaded.
    default: return 1;
  }
}

void TurnPreview(GuestAddr h) {
  const std::uint16_t stick = Pad_GetStick2Held(Pad_GetManager(), 0);
  const std::int32_t fps = std::max(Fps(), 1);
  std::int32_t degrees = 0;
  // Integer degrees per frame: 4 at 30 frames a second, 2 at 60, and 0 above 120, which stops the
  // turn; right wins over left.
  if ((stick & kRight) != 0) degrees = 120 / fps;
  else if ((stick & kLeft) != 0) degrees = -120 / fps;
  if (degrees == 0) return;
  const GuestAddr matrix = CharaList_GetMatrix(List(h), 0);
  float m[16], r[16], id[16], out[16];
  std::memcpy(m, Guest_Ptr(matrix), sizeof m);
  Mat4_Identity(id);
  Mat4_RotateY(r, id, static_cast<float>(degrees) * 3.1415927f / 180.0f);  // radians
  // The turn is applied after the current matrix, and the result goes through guest scratch
  // because CharaList_SetMatrix takes a guest address.
  Mat4_Multiply(out, m, r);
  ui::GuestScratch scratch(sizeof out);
  if (scratch.at() == 0) return;
  std::memcpy(Guest_Ptr(scratch.at()), out, sizeof out);
  CharaList_SetMatrix(List(h), 0, scratch.at());
}

void MoveCursor(GuestAddr h, std::int32_t to) {
  const std::int32_t from = I16(h + ps::kCursor);
  // The old entry gets speed -5 and slides back; the new one gets +5, its flag at +4 and the
  // highlighted look.
  SetI16(Entry(h, from), -5);
  SetI16(h + ps::kCursor, to);
  SetI16(Entry(h, to), 5);
  SetI32(Entry(h, to) + 4, 1);
  EntryLook(h, to, true);
  Se(2);
}

void SlideEntries(GuestAddr h) {
  // Each entry is i16 speed, i16 offset, i32 flag, then label message and centre; kSlide is the
  // full distance.
  const std::int32_t distance = I16(h + ps::kSlide);
  for (std::int32_t k = 0; k < 6; ++k) {
    const GuestAddr e = Entry(h, k);
    const std::int32_t speed = I16(e);
    if (speed == 0) continue;
    const std::int32_t t = I16(e + 2) + speed;
    // With distance 20 and speed 5 the offset runs 5, 10, 15, 20 and stops; sliding back runs 15,
    // 10, 5 and then resets the entry to its plain look at t = 0.
    if (t < 1) {
      SetI16(e, 0);
      SetI16(e + 2, 0);
      SetI32(e + 4, 0);
      EntryLook(h, k, false);
      continue;
    }
    const std::int32_t offset = std::min(t, distance);
    SetI16(e + 2, offset);
    if (offset >= distance) SetI16(e, 0);
    ui::GuestScratch at(8);
    if (at.at() == 0) continue;
    SetI32(at.at(), offset);
    SetI32(at.at() + 4, 0);
    // Both highlighted elements are moved by the point (offset, 0); PrepScreen_Draw adds the same
    // offset to the label's x.
    SpriteGroup_MoveElement(Layout(h), at.at(), 30 + k, -1);
    SpriteGroup_MoveElement(Layout(h), at.at(), 37 + k, -1);
  }
}

void SpecialLooks(GuestAddr h, std::uint16_t pressed) {
  std::int32_t pos = I32(h + ps::kSequence), frames = I32(h + ps::kSequenceFrames);
  // The sequence is fed from pad 0's presses every frame the menu is on entry 0; completing it
  // turns the special look on with sound 39.
  if (PrepScreen_StepSequence(pos, frames, pressed, Fps())) {
    SetI32(h + ps::kSpecial, 1);
    Se(39);
  }
  SetI32(h + ps::kSequence, pos);
  SetI32(h + ps::kSequenceFrames, frames);
  if (I32(h + ps::kSpecial) == 0 || !PreviewReady(h)) return;
  const std::int32_t n = PrepScreen_SpecialLookCount();
  if (n < 1) return;
  // Once the special look is on and the preview is ready, left and right presses from the pad or
  // stick cycle the look index with wrap-around.
  const std::uint16_t any = pressed | Pad_GetStickPressed(Pad_GetManager(), 0);
  std::int32_t index = I32(h + ps::kSpecialIndex);
  if ((any & kRight) != 0) index = index >= n - 1 ? 0 : index + 1;
  else if ((any & kLeft) != 0) index = index <= 0 ? n - 1 : index - 1;
  else return;
  SetI32(h + ps::kSpecialIndex, index);
  // Rebuilds with waiting, so an unready preview defers the rebuild to transition 4.
  PrepScreen_RefreshModel(h, false);
  Se(3);
}

std::int32_t Menu(GuestAddr h) {
  const GuestAddr up = h + ps::kRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  const std::int32_t cursor = I16(h + ps::kCursor);
  bool moved = false;
  if (PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down)) {
    // The cursor wraps: up from 0 goes to 5 and down from 5 goes to 0.
    MoveCursor(h, cursor == 0 ? 5 : cursor - 1);
    moved = true;
  } else if (!PadRepeat_IsHeld(up) && PadRepeatHalf{down}.fires() == 1) {
    MoveCursor(h, cursor == 5 ? 0 : cursor + 1);
    moved = true;
  }
  SlideEntries(h);
  if (moved) SetI32(h + ps::kRefused, 0);
  const std::int32_t at = I16(h + ps::kCursor);
  // Hint 321 after a refused start, 174 on entry 5, otherwise 173; moving the cursor clears the
  // refusal.
  Guest_WriteU32(h + ps::kHint, Message(I32(h + ps::kRefused) != 0 ? 321 : at == 5 ? 174 : 173));

  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  const bool ready = PreviewReady(h);
  // Back is taken even while the preview is loading: the look is saved and the hub leaves with 1,
  // by way of transition 5 if needed.
  if ((pressed & kBack) != 0) {
    WriteLook(h);
    if (ready) Se(7);
    return Leave(h, 1, ready);
  }
  if (!ready) return 0;
  if ((pressed & kConfirm) != 0) {
    switch (at) {
      // Entries 0, 3 and 4 fade out to sub-screens 1 (name entry), 4 (storage) and 5 (item list);
      // entries 1 and 2 open the head and clothes pickers directly.
      case 0: Se(5); FadeOut(h, 1); break;
      case 1:
        SetI32(h + ps::kSpecial, 0);
        Se(5);
        Picker_Open(Head(h));
        SetI32(h + ps::kActive, 2);
        break;
      case 2:
        // The clothes picker stays closed while the look lies outside the model table.
        if (Guest_ReadU8(h + ps::kOutside) != 0) {
          Se(7);
          break;
        }
        SetI32(h + ps::kSpecial, 0);
        Se(5);
        Picker_Open(Clothes(h));
        SetI32(h + ps::kActive, 3);
        break;
      case 3: Se(5); FadeOut(h, 4); break;
      case 4: Se(5); FadeOut(h, 5); break;
      default:
        // Leaving with 2 needs at least one carried sword; otherwise the refusal flag switches the
        // hint to 321.
        if (State() == 0 || GameState{State()}.carried_count() < 1) {
          SetI32(h + ps::kRefused, 1);
          Se(7);
          break;
        }
        Se(6);
        WriteLook(h);
        // This exit waits on the player's readiness, not the preview's.
        return Leave(h, 2, CharaList_IsPlayerReady(List(h)) != 0);
    }
    return 0;
  }
  if (at == 0) SpecialLooks(h, pressed);
  return 0;
}

void TakeName(GuestAddr h) {
  const GuestAddr s = U32(h + ps::kNameEntry), state = State();
  if (s == 0 || state == 0) return;
  const std::int32_t length = I16(s + name_entry::kLength);
  // An empty name takes the default name; a length of 16 or more leaves the stored name unchanged.
  if (length <= 0) return GameState_SetDefaultName(state);
  if (length >= 16) return;
  const auto name = GameState{state}.name();
  for (std::int32_t k = 0; k < length; ++k)
    name[static_cast<std::uint32_t>(k)] = Guest_ReadU16(s + name_entry::kName + 2 * static_cast<GuestAddr>(k));
  // The terminator goes at index length, so at most 16 units are written.
  name[static_cast<std::uint32_t>(length)] = 0;
}

// The frame of transitions 0 and 3 and of a completed load.
std::int32_t Frame(GuestAddr h) {
  CharaList_Update(List(h), 1);
  const std::int32_t active = I32(h + ps::kActive);
  // The preview turns only on the menu and while a picker is open.
  if (active == 0 || active == 2 || active == 3) TurnPreview(h);
  switch (active) {
    case 0: return Menu(h);
    case 1:
      if (NameEntry_Update(U32(h + ps::kNameEntry)) != 0) {
        TakeName(h);
        FadeOut(h, 0);
      }
      return 0;
    case 2: {
      const GuestAddr p = Head(h);
      const std::int32_t r = Picker_Update(p);
      if (r == 2) {
        HidePage(p);
        // Backing out rebuilds the preview unless the look is outside the table; Rebuild returns
        // at once when the model is unchanged.
        if (Guest_ReadU8(h + ps::kOutside) == 0) PrepScreen_RefreshModel(h, false);
        SetI32(h + ps::kActive, 0);
      } else if (r == 1) {
        const std::int32_t v = HeadPicker_Current(p);
        // A head whose category differs from the current one, or any head chosen while outside the
        // table, moves the clothes to that head's default from the i16 table.
        if (Guest_ReadU8(ps::kHeadCategories + static_cast<GuestAddr>(v)) != Guest_ReadU8(h + ps::kCategory) ||
            Guest_ReadU8(h + ps::kOutside) != 0)
          Picker_MoveTo(Clothes(h), I16(ps::kHeadDefaultClothes + 2 * static_cast<GuestAddr>(v)));
        Se(5);
        HidePage(p);
        Picker_Commit(p);
        PrepScreen_RefreshModel(h, false);
        SetI32(h + ps::kActive, 0);
      }
      return 0;
    }
    case 3: {
      const GuestAddr p = Clothes(h);
      const std::int32_t r = Picker_Update(p);
      if (r == 2) {
        HidePage(p);
        PrepScreen_RefreshModel(h, false);
        SetI32(h + ps::kActive, 0);
      } else if (r == 1) {
        const std::int32_t v = ClothesPicker_Current(p);
        // Clothes of another category than the current head's are refused with sound 7, and the
        // picker stays open.
        if (Guest_ReadU8(ps::kClothesCategories + static_cast<GuestAddr>(v)) == Guest_ReadU8(h + ps::kCategory)) {
          Se(5);
          HidePage(p);
          Picker_Commit(p);
          PrepScreen_RefreshModel(h, false);
          SetI32(h + ps::kActive, 0);
        } else {
          Se(7);
        }
      }
      return 0;
    }
    case 4: {
      const SwordStorageResult r = SwordStorage_Update(U32(h + ps::kStorage));
      if (r.code == 2) {
        // Code 2 keeps the chosen record and fades to the technique view; code 1 fades back to the
        // menu.
        Guest_WriteU32(h + ps::kSword, r.record);
        FadeOut(h, 6);
      } else if (r.code == 1) {
        FadeOut(h, 0);
      }
      return 0;
    }
    case 5:
      if (ItemListScreen_Update(U32(h + ps::kItemList))) FadeOut(h, 0);
      return 0;
    case 6:
      TechniqueView_Update(U32(h + ps::kTechniques));
      // Back from the technique view fades to storage, which Switch kept alive.
      if ((Pad_GetPressed(Pad_GetManager(), 0) & kBack) != 0) FadeOut(h, 4);
      return 0;
    // An unknown active value returns 1, which PrepScreen_Update hands on as a result.
    default: return 1;
  }
}

void PhaseOne(GuestAddr h) {
  const GuestAddr l = Layout(h);
  // The phase stays 1 and retries every frame until the layout reports loaded.
  if (SpriteGroup_Load(l) == 0) return;
  Centre(h + ps::kHintAt, h, 0);
  SpriteGroup_HideSub(l, 3);
  for (std::int32_t k = 0; k < 6; ++k) Centre(Entry(h, k) + 12, h, 10 + k);
  SetI16(Entry(h, 0), 5);
  SetI32(Entry(h, 0) + 4, 1);
  EntryLook(h, 0, true);
  ui::GuestScratch a(8), b(8);
  if (a.at() != 0 && b.at() != 0) {
    Pos(a.at(), h, 10);
    Pos(b.at(), h, 30);
    // The slide distance is element 10's x minus element 30's x, taken from the first word of each
    // position.
    SetI16(h + ps::kSlide, I32(a.at()) - I32(b.at()));
  }
  // Looks committed before the layout loaded skipped their highlight in Picker_Highlight; these
  // refreshes draw the panels now, hidden if Picker_Hide ran.
  Picker_Refresh(Head(h));
  Picker_Refresh(Clothes(h));
  for (std::int32_t j = 0; j < 13; ++j) {
    const GuestAddr q = h + ps::kDimming + 28 * static_cast<GuestAddr>(j);
    // One dimming quad per clothes item, from elements 180 .. 192, drawn over mismatched clothes
    // while that picker is open.
    SpriteGroup_GetRect(q, l, 180 + j, -1);
    SetI32(q + 20, 1);
    Guest_WriteU32(q + 24, 0x40000000);
  }
  for (std::int32_t s = 0; s < 2; ++s) {
    const GuestAddr at = 8 * static_cast<GuestAddr>(s);
    // Two sword boxes, each from elements 50 + 3s .. 52 + 3s: name position, label centre, stage
    // centre.
    Pos(h + ps::kSlotNames + at, h, 50 + 3 * s);
    Centre(h + ps::kSlotLabels + at, h, 51 + 3 * s);
    Centre(h + ps::kSlotStages + at, h, 52 + 3 * s);
  }
  for (std::int32_t i = 0; i < 8; ++i)
    SpriteGroup_GetRect(h + ps::kItemRects + 16 * static_cast<GuestAddr>(i), l, 60 + i, -1);
  SpriteGroup_HideSub(l, 0);
  SpriteGroup_SetDepth(l, 0);
  SetI32(h + ps::kPhase, 2);
}

// The preview: removed and built again for the look chosen, without waiting
// for the old one when `wait` is false.
void Rebuild(GuestAddr h, bool initial, bool wait) {
  const GuestAddr list = List(h), state = State();
  if (list == 0) return;
  // Without a game state the model starts as 0.
  std::int32_t model = state != 0 ? GameState{state}.player_model().get() : 0;
  std::int32_t head = I32(Head(h) + pk::kCommitted);
  const auto hide_both = [&] {
    Picker_Hide(Head(h));
    Picker_Hide(Clothes(h));
    Guest_WriteU8(h + ps::kOutside, 1);
  };
  if (initial) {
    std::int32_t r = 0, c = 0;
    // On the first build both pickers move to the cell of the saved model; a model outside the
    // table hides both panels and marks the look as outside.
    if (PrepScreen_FindModel(model, r, c)) {
      Picker_MoveTo(Head(h), r);
      Picker_MoveTo(Clothes(h), c);
      head = r;
    } else {
      hide_both();
    }
  } else {
    // When the old preview is still loading the rebuild waits in transition 4; PrepScreen_Update
    // calls here again with wait false once the wait limit passes.
    if (wait && !PreviewReady(h)) {
      SetI32(h + ps::kTransition, 4);
      SetI32(h + ps::kFade, 0);
      return;
    }
    if (I32(h + ps::kSpecial) != 0) {
      hide_both();
    } else {
      // Model table index is 13 x head + clothes, for example head 2 and clothes 4 give entry 30.
      model = I16(ps::kModelTable + 2 * static_cast<GuestAddr>(13 * head + I32(Clothes(h) + pk::kCommitted)));
      // An unchanged model keeps the current preview and does not clear the outside flag.
      if (model == I32(h + ps::kModel)) return;
      Guest_WriteU8(h + ps::kOutside, 0);
    }
    CharaList_Remove(list, 0);
  }
  // The category always follows the committed head, even when a special look then replaces model
  // and head.
  Guest_WriteU8(h + ps::kCategory, Guest_ReadU8(ps::kHeadCategories + static_cast<GuestAddr>(head)));
  if (I32(h + ps::kSpecial) != 0) {
    const GuestAddr look = ps::kSpecialLooks + 4 * static_cast<GuestAddr>(I32(h + ps::kSpecialIndex));
    // Each special look is i16 model then i16 head, four bytes per entry.
    model = I16(look);
    head = I16(look + 2);
  }
  SetI32(h + ps::kModel, model);
  SetI32(h + ps::kHead, head);
  CharaList_Add(list, 0, 0, model, -1);
  CharaList_QueueLoad(list, 0);
  const GuestAddr matrix = CharaList_GetMatrix(list, 0);
  float m[16], a[16], b[16];
  std::memcpy(m, Guest_Ptr(matrix), sizeof m);
  Mat4_RotateY(a, m, 0.17453292f);
  // The freshly added preview is given two Y turns, the second a half turn.
  Mat4_RotateY(b, a, 3.1415927f);
  ui::GuestScratch scratch(sizeof b);
  if (scratch.at() != 0) {
    std::memcpy(Guest_Ptr(scratch.at()), b, sizeof b);
    CharaList_SetMatrix(list, 0, scratch.at());
  }
  CharaList_SetPosition(list, 0, ps::kPreviewPosition);
}

void StartSwords(GameState state) {
  const std::int32_t carried = state.carried_count(), stored = state.stored_count();
  // With no sword carried or stored, sword 0 from the item database is added to the carried ones
  // through a temporary record.
  if (carried < 1 && stored < 1) {
    ui::GuestScratch record(kSwordRecordSize);
    if (record.at() == 0) return;
    SwordRecord_Init(record.at());
    ItemDb_GetSword(ItemDb_Get(), 0, record.at());
    CarriedSwords_Add(state.addr(), record.at());
    SwordRecord_Dtor(record.at(), 0);
    return;
  }
  // Otherwise only three carried swords with room in storage cause a move: the first occupied slot
  // other than the one in hand goes to storage.
  if (carried != 3 || stored >= state.stored_capacity()) return;
  const std::int32_t hand = CarriedSwords_GetCurrent(state.addr());
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    const auto at = static_cast<std::uint32_t>(slot);
    if (slot == hand || state.carried_order()[at] < 0) continue;
    StoredSwords_Add(state.addr(), state.carried_sword(at).addr());
    CarriedSwords_Remove(state.addr(), slot);
    return;
  }
}

void StartItems(GuestAddr state) {
  for (std::int32_t i = 0; i < 8; ++i) {
    const std::int32_t c = GameState{state}.item_list0()[static_cast<std::uint32_t>(i)];
    if (c == 0) continue;
    const std::int32_t n = StockList_GetCount(state, c);
    // Each item in list 0 goes back into stock and leaves its slot; an item whose stock count is
    // already above 98 stays where it is.
    if (n > 98) continue;
    StockList_SetCount(state, c, n + 1);
    ItemSlots_RemoveAt(state, 0, i);
  }
}

void DrawText(GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t ink, float scale, bool centred) {
  const GuestAddr font = U32(kGuestFontWord);
  // No font or no text: nothing is drawn.
  if (font == 0 || text == 0) return;
  Font_SetColor(font, ink);
  (centred ? Font_DrawTextCentered : Font_DrawText)(font, text, ScreenX(x), ScreenY(y), 0, scale, 0.0f);
}

}  // namespace

void PrepScreen_LoadLights() {
  const GuestAddr file = GameFile_New();
  if (file == 0) return;
  GameFile_OpenAsset(file, ps::kLightAsset);
  // Both light blocks are read whole even from a short file: the block is
  // zero-filled past the file's end.
  const GuestAddr data = GameFile_LoadToGuest(file, 132);
  const GuestAddr env = U32(kGuestEffectManagerWord);
  Gs_BeginFrame(env);
  if (data != 0) {
    // Word 0 of the block is the fill colour; the light manager takes the data at +68 and +4.
    Guest_WriteU32(kGuestFillColour, U32(data));
    Light_SetFromGame(U32(kGuestLightManagerWord), data + 68, data + 4);
  }
  GsStub_EndDraw(env);
  GsStub_BeforeEndFrame(0);
  Gs_EndFrame(env, 0);
  if (data != 0) Guest_Free(Guest_Ptr(data));
  GameFile_Delete(file);
}

bool PrepScreen_FindModel(std::int32_t model, std::int32_t& head, std::int32_t& clothes) {
  // Row-major over the 8 x 13 table; head and clothes are written only on a match.
  for (std::int32_t r = 0; r < 8; ++r)
    for (std::int32_t c = 0; c < 13; ++c)
      if (I16(ps::kModelTable + 2 * static_cast<GuestAddr>(13 * r + c)) == model) {
        head = r;
        clothes = c;
        return true;
      }
  return false;
}

bool PrepScreen_StepSequence(std::int32_t& position, std::int32_t& frames, std::uint16_t pressed,
                             std::int32_t fps) {
  // A gap longer than a quarter second between good presses (15 frames at 60 a second) restarts
  // the sequence.
  if (frames++ >= (fps >> 2)) position = 0;
  if (pressed == 0) return false;
  const std::int32_t mask = I32(ps::kHiddenSequence + 4 * static_cast<GuestAddr>(position));
  // Every button of the step's mask must be pressed, and others may be pressed with it; a press
  // that fails resets position and frames.
  if (mask != -1 && (pressed & mask) == mask) {
    frames = 0;
    ++position;
    // Reaching the -1 terminator completes the sequence, which then starts over at 0.
    if (I32(ps::kHiddenSequence + 4 * static_cast<GuestAddr>(position)) != -1) return false;
    position = 0;
    return true;
  }
  position = 0;
  frames = 0;
  return false;
}

std::int32_t PrepScreen_SpecialLookCount() {
  std::int32_t n = 0;
  while (I16(ps::kSpecialLooks + 4 * static_cast<GuestAddr>(n)) != -1) ++n;
  return n;
}

GuestAddr PrepScreen_Ctor(GuestAddr h) {
  PadRepeat_Init(h + ps::kRepeat);
  PadRepeat_SetButtons(h + ps::kRepeat, kUp, kDown);
  PadRepeat_SetTiming(h + ps::kRepeat, 10, 5, 4);
  Guest_WriteU32(h + ps::kRepeat + kPadRepeatVtableOffset, kPadRepeatHubVtable);
  for (std::int32_t k = 0; k < 6; ++k) {
    SetI16(Entry(h, k), 0);
    SetI16(Entry(h, k) + 2, 0);
    SetI32(Entry(h, k) + 4, 0);
    Guest_WriteU32(Entry(h, k) + 8, Message(kLabels[k]));
  }
  // These three words receive the address of the layout word, whose word 0 will be the layout
  // group.
  for (const GuestAddr w : {GuestAddr{284}, GuestAddr{1300}, GuestAddr{1432}}) Guest_WriteU32(h + w, h + ps::kLayout);
  Guest_WriteU32(h + ps::kHintPtr, h + ps::kHint);
  HeadPicker_Build(Head(h), h + ps::kLayout);
  ClothesPicker_Build(Clothes(h), h + ps::kLayout);
  for (std::int32_t j = 0; j < 13; ++j) {
    const GuestAddr q = h + ps::kDimming + 28 * static_cast<GuestAddr>(j);
    Guest_WriteU32(q + 16, 0xFFFFF0);
    Guest_WriteU32(q + 24, 0x80808080);
  }
  SetI32(h + ps::kPhase, 0);
  SetI32(h + ps::kActive, 0);
  const GuestAddr state = State();
  const std::int32_t special = state != 0 ? GameState{state}.player_special().get() : 0;
  SetI32(h + ps::kModel, state != 0 ? GameState{state}.player_model().get() : 0);
  SetI32(h + ps::kHead, state != 0 ? GameState{state}.player_head().get() : 0);
  SetI32(h + ps::kSpecial, special != 0 ? 1 : 0);
  const std::int32_t n = PrepScreen_SpecialLookCount();
  // A stored special of 3 with five looks gives index 2; one past the table, such as 7, falls back
  // to index 0 while the special flag stays 1.
  SetI32(h + ps::kSpecialIndex, special < 1 || n == 0 || special - 1 >= n ? 0 : special - 1);
  return h;
}

void PrepScreen_Start(GuestAddr h, GuestAddr record) {
  ItemDb_Get();
  // The preview list comes from word 0 of the record; with no record it is 0 and every readiness
  // check reads through list 0.
  Guest_WriteU32(h + ps::kList, record != 0 ? U32(record) : 0);
  PrepScreen_LoadLights();
  const GuestAddr group = Guest_Addr(Host_Malloc(sprite_group::kSize));
  if (group != 0) {
    SpriteGroup_Init(group);
    SpriteGroup_Reset(group);
    SetI32(group + sprite_group::kId, ps::kLayoutId);
  }
  // A failed allocation leaves the layout at 0, and PrepScreen_Update then returns 1 on its first
  // call.
  Guest_WriteU32(h + ps::kLayout, group);
  SetI32(h + ps::kPhase, 1);
  const GuestAddr state = State();
  const std::int32_t progress = state != 0 ? GameState{state}.total().get() : 0;
  // Look i unlocks when the game's progress total reaches its i16 threshold.
  for (std::int32_t i = 0; i < pk::kHeadCount; ++i)
    Guest_WriteU8(Head(h) + pk::kHeadAvailable + static_cast<GuestAddr>(i),
                  progress >= I16(ps::kHeadThresholds + 2 * static_cast<GuestAddr>(i)) ? 1 : 0);
  for (std::int32_t i = 0; i < pk::kClothesCount; ++i)
    Guest_WriteU8(Clothes(h) + pk::kClothesAvailable + static_cast<GuestAddr>(i),
                  progress >= I16(ps::kClothesThresholds + 2 * static_cast<GuestAddr>(i)) ? 1 : 0);
  const GuestAddr bank = Guest_Addr(Host_Malloc(image_bank::kSize));
  if (bank != 0) {
    ImageBank_Ctor(bank);
    ImageBank_Open(bank);
  }
  // A missing bank lets phase 2 pass at once, and no item images are drawn.
  Guest_WriteU32(h + ps::kBank, bank);
  // This runs before the layout has loaded, so the pickers' highlights wait for PhaseOne's
  // refresh.
  PrepScreen_RefreshModel(h, true);
  if (state == 0) return;
  StartSwords(GameState{state});
  StartItems(state);
}

void PrepScreen_RefreshModel(GuestAddr h, bool initial) { Rebuild(h, initial, true); }

std::int32_t PrepScreen_Update(GuestAddr h) {
  // A result of 1 ends the hub.
  if (Layout(h) == 0) return 1;
  switch (I32(h + ps::kPhase)) {
    case 1: PhaseOne(h); return 0;
    case 2:
      // Phase 2 ends when the bank is missing or its poll returns 0.
      if (U32(h + ps::kBank) == 0 || ImageBank_Poll(U32(h + ps::kBank)) == 0) SetI32(h + ps::kPhase, 3);
      return 0;
    case 3: break;
    default: return 0;
  }
  switch (I32(h + ps::kTransition)) {
    case 4:
    case 5: {
      CharaList_Update(List(h), 1);
      const std::int32_t waited = I32(h + ps::kFade) + 1;
      SetI32(h + ps::kFade, waited);
      // A preview that never readies holds the hub no longer than the limit.
      const bool given_up = waited >= WaitLimit();
      if (!PreviewReady(h) && !given_up) return 0;
      // Transition 5 hands out its parked result even after a given-up wait.
      if (I32(h + ps::kTransition) == 5) return I32(h + ps::kResult);
      SetI32(h + ps::kTransition, 0);
      SetI32(h + ps::kFade, 0);
      // A given-up wait rebuilds without waiting, so it cannot fall back into transition 4.
      Rebuild(h, false, !given_up);
      return Frame(h);
    }
    case 1: {
      const std::int32_t left = I32(h + ps::kFade) - 1;
      SetI32(h + ps::kFade, std::max(left, 0));
      // A fade of 32 frames counts 31 .. 0, and the switch happens on the frame the count reaches
      // 0.
      if (left > 0) return 0;
      Switch(h);
      SetI32(h + ps::kTransition, 2);
      SetI32(h + ps::kFade, 0);
      LoadingIndicator(true);
      return 0;
    }
    case 2: {
      std::int32_t loaded = LoadStep(h);
      const std::int32_t waited = I32(h + ps::kFade) + 1;
      SetI32(h + ps::kFade, waited);
      // A sub-screen that never loads is a failed open.
      if (loaded == 0 && waited >= WaitLimit()) loaded = -1;
      if (loaded == 0) return 0;
      // A failed load returns to the menu but still fades in and clears the loading indicator.
      if (loaded < 0) FailOpen(h, I32(h + ps::kActive));
      SetI32(h + ps::kTransition, 3);
      SetI32(h + ps::kFade, FadeFrames());
      RenderEffect_Request(U32(kGuestEffectManagerWord), kFadeEffect, 0, 0);
      LoadingIndicator(false);
      return Frame(h);
    }
    case 3: {
      const std::int32_t left = I32(h + ps::kFade) - 1;
      SetI32(h + ps::kFade, std::max(left, 0));
      // The fade in runs normal frames; its last frame only ends the transition.
      if (left <= 0) {
        SetI32(h + ps::kTransition, 0);
        return 0;
      }
      return Frame(h);
    }
    default: return Frame(h);
  }
}

void PrepScreen_Draw(GuestAddr h) {
  const GuestAddr l = Layout(h);
  // Nothing is drawn before phase 3.
  if (I32(h + ps::kPhase) != 3 || l == 0) return;
  // An open sub-screen draws alone, without the hub's layout.
  switch (I32(h + ps::kActive)) {
    case 1: return NameEntry_Draw(U32(h + ps::kNameEntry));
    case 4: return SwordStorage_Draw(U32(h + ps::kStorage));
    case 5: return ItemListScreen_Draw(U32(h + ps::kItemList));
    case 6: return TechniqueView_Draw(U32(h + ps::kTechniques));
    default: break;
  }
  SpriteGroup_Draw(l);
  const std::int32_t cursor = I16(h + ps::kCursor);
  for (std::int32_t k = 0; k < 6; ++k) {
    const GuestAddr e = Entry(h, k);
    DrawText(U32(e + 8), I32(e + 12) + I16(e + 2), I32(e + 16), k == cursor ? kCursorInk : kEntryInk, 1.0f, true);
  }
  const GuestAddr state = State();
  if (state != 0) {
    std::int32_t box = 0;
    // Up to two boxes are filled from the carried slots in order, skipping empty slots (order
    // below 0).
    for (std::int32_t slot = 0; slot < 3 && box < 2; ++slot) {
      if (GameState{state}.carried_order()[static_cast<std::uint32_t>(slot)] < 0) continue;
      const SwordRecord sword = GameState{state}.carried_sword(static_cast<std::uint32_t>(slot));
      const GuestAddr at = 8 * static_cast<GuestAddr>(box++);
      const GuestAddr label = h + ps::kSlotLabels + at, name = h + ps::kSlotNames + at;
      const GuestAddr stage = h + ps::kSlotStages + at;
      DrawText(Message(46), I32(label), I32(label + 4), kCursorInk, 1.0f, true);
      DrawText(sword.name().addr(), I32(name) + 4, I32(name + 4) - 2, kCursorInk, 1.0f, false);
      ui::GuestScratch text(32);
      if (text.at() == 0) continue;
      WStr_Format(text.at(), 16, "%d", sword.stage().get());
      DrawText(text.at(), I32(stage) - 2, I32(stage + 4), kStageInk, 1.0f, true);
    }
    const GuestAddr bank = U32(h + ps::kBank);
    for (std::int32_t i = 0; i < 8 && bank != 0; ++i) {
      const std::int32_t c = GameState{state}.item_list0()[static_cast<std::uint32_t>(i)];
      const GuestAddr entry = c != 0 ? ImageBank_Get(bank, static_cast<std::uint32_t>(c)) : 0;
      ui::GuestScratch place(cell_draw::kSize);
      if (entry == 0 || place.at() == 0) continue;
      const GuestAddr r = h + ps::kItemRects + 16 * static_cast<GuestAddr>(i);
      const CellDraw d{place.at()};
      d.flags() = 1;
      d.x() = ScreenX(I32(r));
      d.y() = ScreenY(I32(r + 4));
      d.depth() = 0;
      // Layout y grows upward, so the height is 16 x (top - bottom).
      d.width() = 16 * (I32(r + 8) - I32(r));
      d.height() = 16 * (I32(r + 4) - I32(r + 12));
      d.colour() = 0x80808080;
      ImageBankEntry_Draw(entry, place.at());
    }
  }
  if (U32(h + ps::kHint) != 0) DrawText(U32(h + ps::kHint), I32(h + ps::kHintAt), I32(h + ps::kHintAt + 4), kHintInk, 1.0f, false);
  const std::int32_t active = I32(h + ps::kActive);
  if (active == 3) {
    const GuestAddr p = Clothes(h);
    Prim_DrawFrame(p + pk::kFrame, 2);
    // Only available clothes get a dimming quad; locked ones already carry their lock overlay.
    for (std::int32_t j = 0; j < pk::kClothesCount; ++j)
      if (ClothesPicker_IsAvailable(p, j) &&
          Guest_ReadU8(ps::kClothesDrawCategories + static_cast<GuestAddr>(j)) != Guest_ReadU8(h + ps::kCategory))
        Prim_DrawQuad(h + ps::kDimming + 28 * static_cast<GuestAddr>(j));
  } else if (active == 2) {
    Prim_DrawFrame(Head(h) + pk::kFrame, 2);
  }
  CharaList_Cull(List(h), 0);
  if (state != 0) {
    ui::GuestScratch at(8);
    if (at.at() != 0) {
      Centre(at.at(), h, 80);
      DrawText(GameState{state}.name().addr(), I32(at.at()) + 4, I32(at.at() + 4), kNameInk, 0.82f, true);
    }
  }
}

void PrepScreen_Dtor(GuestAddr h, std::int16_t flag) {
  if (h == 0) return;
  // The preview is removed before the layout and bank are freed and the sub-screens destroyed.
  if (List(h) != 0) CharaList_Remove(List(h), 0);
  if (const GuestAddr l = Layout(h)) SpriteGroup_Free(l, 1);
  Guest_WriteU32(h + ps::kLayout, 0);
  if (const GuestAddr bank = U32(h + ps::kBank)) ImageBank_Dtor(bank, 1);
  Guest_WriteU32(h + ps::kBank, 0);
  for (const GuestAddr w : {ps::kNameEntry, ps::kStorage, ps::kItemList, ps::kTechniques}) DestroySub(h, w);
  // The pickers live inside the hub record, so only their class words are reset; the hub itself is
  // freed only when flag is positive.
  Guest_WriteU32(Head(h) + pk::kClass, pk::kBaseClass);
  Guest_WriteU32(Clothes(h) + pk::kClass, pk::kBaseClass);
  if (flag > 0) Host_Free(Guest_Ptr(h));
}
