/*
 * Runs the front end as a per-frame state machine in kState, built around whichever sub-screen
 * kCurrent names. GameScene_Update drives it. State 0 raises the loading indicator and holds
 * black, and 1 steps the sub-screen until Ready says it has loaded. States 2 and 3 drop the
 * indicator and fade in, and 4 runs the sub-screen until one of its answers calls Leave, which
 * stores kNext and sets state 5 to fade out. State 7 waits, then either ends the scene (kPlay set
 * or kNext 7) or closes the old sub-screen, copies kNext into kCurrent and reopens through
 * GameScene_OpenSub, which resets kState to 0.
 */
#include "game/flow/game_scene.h"

#include "game/flow/display.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/flow/flow_calls.h"
#include "game/flow/main_loop.h"
#include "game/flow/options.h"
#include "game/flow/options_screen.h"
#include "game/flow/records_screen.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/title_screen.h"
#include "game/save/memory_card.h"
#include "game/ui/prep_screen.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"

namespace gsc = game_scene;

namespace {

// Values of kCurrent, the word that Ready, StepSub, CloseSub, GameScene_OpenSub and GameScene_Draw
// all switch on.
enum Sub : std::int32_t { kCard = 0, kLoad = 1, kTitleSub = 2, kHubSub = 3, kRecordsSub = 4, kOptionsSub = 5 };
// Stored in kNext in place of a sub-screen: state 7 then ends the scene rather than opening
// anything.
constexpr std::int32_t kLeave = 7;
constexpr std::int32_t kTitleTrack = 0, kMenuTrack = 24;
constexpr std::uint32_t kFadeEffect = 11;
// Kinds handed to render effect 11: state 0 holds black, state 3 fades in, state 5 fades out.
constexpr std::uint32_t kFadeIn = 0, kFadeOut = 1, kHoldBlack = 2;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Reads a pointer word stored at that offset in the scene; 0 means the sub-screen is not there.
GuestAddr Field(GuestAddr s, GuestAddr offset) { return Guest_ReadU32(s + offset); }
GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }
GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }

void Fade(std::uint32_t kind) {
  RenderEffect_Request(Guest_ReadU32(kGuestEffectManagerWord), kFadeEffect, kind, 0);
}
void Music(std::int32_t track) { Sound_PlayBgm(track, 1, 0, 0x3fff); }
void Stop(std::int32_t fade) { Sound_StopStreams(fade); }

// The indicator's three counters always move together; state 0 zeroes them only when the indicator
// was off, so one already showing keeps counting.
void SetLoadingCounters(std::int32_t v) {
  SetI32(kGuestLoadingCalls, v);
  SetI32(kGuestLoadingDots, v);
  SetI32(kGuestLoadingTimer, v);
}

// The card check and load screens are deleted through their own vtables.
void DeleteScreen(GuestAddr s, GuestAddr offset) {
  const GuestAddr screen = Field(s, offset);
  if (screen != 0) Guest_Destroy(Guest_Ptr(screen), 0, 1);
  // Cleared even when nothing was deleted, so GameScene_Destroy and later openings never meet a
  // stale pointer.
  Guest_WriteU32(s + offset, 0);
}

// The character list goes with the hub because GameScene_OpenPrepHub makes a list only when its
// word is 0, so the next hub opening builds a fresh one.
void DeleteHub(GuestAddr s) {
  if (const GuestAddr hub = Field(s, gsc::kHub); hub != 0) PrepScreen_Dtor(hub, 1);
  Guest_WriteU32(s + gsc::kHub, 0);
  if (const GuestAddr list = Field(s, gsc::kCharaList); list != 0) CharaList_Dtor(list, 1);
  Guest_WriteU32(s + gsc::kCharaList, 0);
}

// Only a game state with no carried and no stored swords gets one; a failed allocation skips the
// gift without notice.
void GiveStarterSword() {
  const GameState state{State()};
  if (!state || state.carried_count() != 0 || state.stored_count() != 0) return;
  const GuestAddr record = Alloc(kSwordRecordSize);
  if (record == 0) return;
  SwordRecord_Init(record);
  ItemDb_GetSword(ItemDb_Get(), state.start_sword(), record);
  // The record is filled from the item database for the state's start sword, marked counted and
  // handed to CarriedSwords_Add, then destroyed and freed here.
  SwordRecord{record}.counted() = 1;
  CarriedSwords_Add(state.addr(), record);
  SwordRecord_Dtor(record, 0);
  Host_Free(Guest_Ptr(record));
}

std::int32_t OpenTitle(GuestAddr s) {
  Stop(1);
  // A title kept from earlier is reused, since CloseSub never deletes it. Load result 1 (a game
  // loaded) restarts the title music and resumes, 0 resets it, and any other value leaves it as it
  // stood.
  if (const GuestAddr title = Field(s, gsc::kTitle); title != 0) {
    const std::int32_t result = I32(s + gsc::kLoadResult);
    if (result == 1) {
      Stop(0);
      Music(kTitleTrack);
      TitleScreen_ResumeAfterLoad(title);
    } else if (result == 0) {
      TitleScreen_Reset(title);
    }
    return 1;
  }
  const GuestAddr block = Alloc(title_screen::kSize);
  const GuestAddr title = block == 0 ? 0 : TitleScreen_Ctor(block);
  // Stored even when 0 so that Ready and GameScene_Draw find no title; a failed creation or load
  // returns 0, which makes GameScene_Update end the scene.
  Guest_WriteU32(s + gsc::kTitle, title);
  if (title == 0) return 0;
  if (TitleScreen_Load(title) == 0) return 0;
  Music(kTitleTrack);
  return 1;
}

std::int32_t OpenRecords(GuestAddr s) {
  Stop(1);
  Music(kMenuTrack);
  const GuestAddr block = Alloc(records_screen::kSize);
  const GuestAddr screen = block == 0 ? 0 : RecordsScreen_Ctor(block);
  Guest_WriteU32(s + gsc::kRecords, screen);
  if (screen == 0) return 0;
  // Whatever RecordsScreen_Start answers is the result of the opening.
  return RecordsScreen_Start(screen);
}

std::int32_t OpenOptions(GuestAddr s) {
  const FlowCalls& calls = Flow_Calls();
  Stop(1);
  Music(kMenuTrack);
  const GuestAddr block = Alloc(options_screen::kSize);
  const GuestAddr screen = block == 0 ? 0 : calls.options_ctor(block);
  Guest_WriteU32(s + gsc::kOptions, screen);
  if (screen == 0) return 0;
  // A screen that cannot load is deleted and its word cleared before the failure is reported, so
  // no half-made options screen stays behind.
  if (calls.options_load(screen) == 0) {
    calls.options_delete(screen, 1);
    Guest_WriteU32(s + gsc::kOptions, 0);
    return 0;
  }
  calls.options_start(screen);
  return 1;
}

// Tells whether the sub-screen has finished loading, judged by each screen's own step word: title
// load step 5, hub first word 3, records step 5, options state 4. Card check and load screens
// count as ready at once; a missing object never does.
bool Ready(GuestAddr s) {
  switch (I32(s + gsc::kCurrent)) {
    case kCard:
    case kLoad: return true;
    case kTitleSub: {
      const GuestAddr t = Field(s, gsc::kTitle);
      return t != 0 && I32(t + title_screen::kLoadStep) == 5;
    }
    case kHubSub: {
      const GuestAddr h = Field(s, gsc::kHub);
      return h != 0 && I32(h) == 3;
    }
    case kRecordsSub: {
      const GuestAddr r = Field(s, gsc::kRecords);
      return r != 0 && I32(r + records_screen::kStep) == 5;
    }
    case kOptionsSub: {
      const GuestAddr o = Field(s, gsc::kOptions);
      return o != 0 && I32(o + options_screen::kState) == 4;
    }
    default: return false;
  }
}

// kState 5 makes the next GameScene_Update start the fade-out.
void Leave(GuestAddr s, std::int32_t next) {
  SetI32(s + gsc::kNext, next);
  SetI32(s + gsc::kState, 5);
}

// kPlay is cleared so that state 7 ends the scene through kLeave rather than going into play;
// GameScene_GetNextSceneId then answers 0 unless kAttract was set.
void SoftReset(GuestAddr s) {
  SetI32(s + gsc::kPlay, 0);
  Leave(s, kLeave);
}

// The sub-screen's own update; in state 1 it loads, in state 4 it runs.
void StepSub(GuestAddr s) {
  const FlowCalls& calls = Flow_Calls();
  switch (I32(s + gsc::kCurrent)) {
    case kCard:
      // The card check is done once its update returns 0, and the title follows.
      if (const GuestAddr c = Field(s, gsc::kCardCheck); c != 0 && Mode0_Update(c) == 0) Leave(s, kTitleSub);
      break;
    case kLoad: {
      const GuestAddr l = Field(s, gsc::kLoadScreen);
      if (l == 0 || Mode1_Update(l) != 0) break;
      // Only a byte of 0 or 1 counts as a finished load and becomes kLoadResult for OpenTitle;
      // larger values keep the screen waiting.
      const std::uint8_t loaded = Guest_ReadU8(l + kMode1LoadedByte);
      if (loaded > 1) break;
      SetI32(s + gsc::kLoadResult, loaded);
      Leave(s, kTitleSub);
      break;
    }
    case kTitleSub: {
      // Checked before the title's own update, so a held soft reset wins over any title answer.
      if (Scene_SoftResetHeld(s) != 0) {
        SoftReset(s);
        break;
      }
      const GuestAddr t = Field(s, gsc::kTitle);
      const std::int32_t r = t == 0 ? 0 : TitleScreen_Update(t);
      // While the title loads its answer is not used: a sprite set it could
      // not request reports 1 there, which is no idle time-out.
      if (r == 0 || I32(s + gsc::kState) != 4) break;
      // Worked cases. 1 leaves for the attract scene (kPlay 0, kAttract 1, next id 29), and 2
      // opens the load screen. 3, when the game state's first word is 2, sets kPlay and leaves
      // kNext at the title, yet state 7 still ends the scene for play; otherwise 3 opens the hub.
      // 7 opens records and 8 options, and any other answer reopens the title.
      std::int32_t next = kTitleSub;
      switch (r) {
        case 1:
          next = kLeave;
          SetI32(s + gsc::kPlay, 0);
          SetI32(s + gsc::kAttract, 1);
          break;
        case 2: next = kLoad; break;
        case 3: {
          const GuestAddr state = State();
          if (state != 0 && I32(state) == 2)
            SetI32(s + gsc::kPlay, 1);
          else
            next = kHubSub;
          break;
        }
        case 7: next = kRecordsSub; break;
        case 8: next = kOptionsSub; break;
        default: break;
      }
      Leave(s, next);
      break;
    }
    case kHubSub: {
      if (Scene_SoftResetHeld(s) != 0) {
        SoftReset(s);
        break;
      }
      const GuestAddr h = Field(s, gsc::kHub);
      const std::int32_t r = h == 0 ? 0 : PrepScreen_Update(h);
      // Answer 1 returns to the title. Answer 2 sets kPlay and state 5 without touching kNext,
      // since kPlay alone makes state 7 end the scene.
      if (r == 1) {
        Leave(s, kTitleSub);
      } else if (r == 2) {
        SetI32(s + gsc::kPlay, 1);
        SetI32(s + gsc::kState, 5);
      }
      break;
    }
    case kRecordsSub:
      if (const GuestAddr r = Field(s, gsc::kRecords); r != 0 && RecordsScreen_Update(r) != 0) Leave(s, kTitleSub);
      break;
    case kOptionsSub:
      if (const GuestAddr o = Field(s, gsc::kOptions); o != 0 && calls.options_update(o) == 0) Leave(s, kTitleSub);
      break;
    default: break;
  }
}

// Deletes what the leaving sub-screen made. The title has no case and survives, which is how
// OpenTitle finds it again.
void CloseSub(GuestAddr s) {
  const FlowCalls& calls = Flow_Calls();
  switch (I32(s + gsc::kCurrent)) {
    case kCard: DeleteScreen(s, gsc::kCardCheck); break;
    case kLoad:
      DeleteScreen(s, gsc::kLoadScreen);
      // A loaded game's options take effect.
      Display_ApplyUserOffset(0);
      Sound_ApplyOptions();
      break;
    case kHubSub: DeleteHub(s); break;
    case kRecordsSub:
      if (const GuestAddr r = Field(s, gsc::kRecords); r != 0) RecordsScreen_Delete(r, 1);
      Guest_WriteU32(s + gsc::kRecords, 0);
      break;
    case kOptionsSub:
      if (const GuestAddr o = Field(s, gsc::kOptions); o != 0) calls.options_delete(o, 1);
      Guest_WriteU32(s + gsc::kOptions, 0);
      break;
    default: break;
  }
}

}  // namespace

// A new scene starts at the title in state 0, with every word from kLoadResult to kLoadScreen
// zeroed, so kPlay, kAttract and every sub-screen pointer begin empty.
GuestAddr GameScene_Ctor(GuestAddr s) {
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, gsc::kVtable);
  SetI32(s + gsc::kCurrent, kTitleSub);
  SetI32(s + gsc::kState, 0);
  for (GuestAddr o = gsc::kLoadResult; o <= gsc::kLoadScreen; o += 4) SetI32(s + o, 0);
  if (const GuestAddr state = State(); state != 0) GameState_NewGame(state, 1);
  Display_ApplyUserOffset(1);
  Options_SetDefaults(Guest_ReadU32(s + scene::kOptions));
  return s;
}

// Deletes every sub-screen that may still exist, whatever kCurrent is.
GuestAddr GameScene_Destroy(GuestAddr s, std::int32_t flag) {
  if (s == 0) return s;
  const FlowCalls& calls = Flow_Calls();
  Guest_WriteU32(s + scene::kVtable, gsc::kVtable);
  DeleteScreen(s, gsc::kCardCheck);
  DeleteScreen(s, gsc::kLoadScreen);
  if (const GuestAddr list = Field(s, gsc::kCharaList); list != 0) CharaList_Dtor(list, 1);
  Guest_WriteU32(s + gsc::kCharaList, 0);
  if (const GuestAddr t = Field(s, gsc::kTitle); t != 0) TitleScreen_Delete(t, 1);
  Guest_WriteU32(s + gsc::kTitle, 0);
  if (const GuestAddr h = Field(s, gsc::kHub); h != 0) PrepScreen_Dtor(h, 1);
  Guest_WriteU32(s + gsc::kHub, 0);
  if (const GuestAddr r = Field(s, gsc::kRecords); r != 0) RecordsScreen_Delete(r, 1);
  Guest_WriteU32(s + gsc::kRecords, 0);
  if (const GuestAddr o = Field(s, gsc::kOptions); o != 0) calls.options_delete(o, 1);
  Guest_WriteU32(s + gsc::kOptions, 0);
  // The item database is released only when kPlay is 0, so a scene leaving for play keeps it.
  if (I32(s + gsc::kPlay) == 0) ItemDb_Release();
  Scene_Dtor(s, 0);
  // The scene's own storage is freed only when flag asks for it.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(s));
  return s;
}

// Returns 0 when the first sub-screen opened and 1 when it failed. ItemDb_Get runs only for its
// effect, and the game state is reset for a new game with its first word set to 1.
std::int32_t GameScene_Start(GuestAddr s) {
  ItemDb_Get();
  const GuestAddr state = State();
  if (state != 0) {
    GameState_NewGame(state, 0);
    SetI32(state, 1);
  }
  return GameScene_OpenSub(s) != 0 ? 0 : 1;
}

std::int32_t GameScene_OpenSub(GuestAddr s) {
  // State 0 makes the next update begin the black, loading part of the transition for whatever
  // opens here.
  SetI32(s + gsc::kState, 0);
  switch (I32(s + gsc::kCurrent)) {
    case kCard: {
      Stop(0);
      const GuestAddr block = Alloc(kMode0Size);
      const GuestAddr screen = block == 0 ? 0 : Mode0_Init(block);
      Guest_WriteU32(s + gsc::kCardCheck, screen);
      if (screen == 0) return 0;
      Mode0_Reset(screen);
      return 1;
    }
    case kLoad: {
      Stop(0);
      const GuestAddr block = Alloc(kMode1Size);
      const GuestAddr screen = block == 0 ? 0 : Mode1_Init(block);
      Guest_WriteU32(s + gsc::kLoadScreen, screen);
      if (screen == 0) return 0;
      Mode1_Start(screen);
      return 1;
    }
    case kTitleSub: return OpenTitle(s);
    case kHubSub:
      Stop(1);
      Music(kMenuTrack);
      return GameScene_OpenPrepHub(s);
    case kRecordsSub: return OpenRecords(s);
    case kOptionsSub: return OpenOptions(s);
    // A kCurrent outside 0..5 opens nothing and counts as success.
    default: return 1;
  }
}

std::int32_t GameScene_OpenPrepHub(GuestAddr s) {
  GiveStarterSword();
  const GuestAddr block = Alloc(gsc::kHubSize);
  const GuestAddr hub = block == 0 ? 0 : PrepScreen_Ctor(block);
  Guest_WriteU32(s + gsc::kHub, hub);
  if (hub == 0) return 0;
  if (Field(s, gsc::kCharaList) == 0) {
    const GuestAddr mem = Alloc(CharaList::kSize);
    const GuestAddr list = mem == 0 ? 0 : CharaList_Init(mem);
    Guest_WriteU32(s + gsc::kCharaList, list);
    // A hub left unstarted would never become ready and the front end would
    // wait in its loading state for good: the opening fails instead.
    if (list == 0) {
      DeleteHub(s);
      return 0;
    }
    CharaList_Prepare(list, 0);
  }
  // PrepScreen_Start takes a 4-byte guest record holding the list's address; the record is freed
  // straight after the call.
  const GuestAddr record = Alloc(4);
  if (record == 0) {
    DeleteHub(s);
    return 0;
  }
  Guest_WriteU32(record, Field(s, gsc::kCharaList));
  PrepScreen_Start(hub, record);
  Host_Free(Guest_Ptr(record));
  return 1;
}

std::int32_t GameScene_Update(GuestAddr s) {
  switch (I32(s + gsc::kState)) {
    case 0:
      // The counters are zeroed only when the indicator was off; then the flag is raised and the
      // screen held black.
      if (I32(kGuestLoadingFlag) == 0) SetLoadingCounters(0);
      SetI32(kGuestLoadingFlag, 1);
      Fade(kHoldBlack);
      SetI32(s + gsc::kState, 1);
      break;
    // Gives one extra frame between ready and the fade-in.
    case 2: SetI32(s + gsc::kState, 3); break;
    case 3:
      SetLoadingCounters(0);
      SetI32(kGuestLoadingFlag, 0);
      Fade(kFadeIn);
      SetI32(s + gsc::kState, 4);
      break;
    case 5:
      SetI32(s + gsc::kState, 7);
      SetI32(s + gsc::kWait, 0);
      Fade(kFadeOut);
      break;
    case 7: {
      const std::int32_t old = I32(s + gsc::kWait);
      SetI32(s + gsc::kWait, old + 1);
      // The wait word counts state-7 frames. At a frame rate of 60, old values 0..60 keep waiting,
      // so the switch happens on the 62nd frame of state 7.
      if (old <= I32(kGuestFrameRate32)) break;
      // Returning 0 ends the scene; GameScene_GetNextSceneId then picks what follows from kPlay
      // and kAttract.
      if (I32(s + gsc::kPlay) != 0 || I32(s + gsc::kNext) == kLeave) return 0;
      CloseSub(s);
      SetI32(s + gsc::kCurrent, I32(s + gsc::kNext));
      // A sub-screen that fails to open also ends the scene.
      if (GameScene_OpenSub(s) == 0) return 0;
      break;
    }
    default: break;
  }
  // Fades advance every frame, after any request made above.
  RenderEffect_Step(Guest_ReadU32(kGuestEffectManagerWord));
  const std::int32_t state = I32(s + gsc::kState);
  if (state == 1) {
    StepSub(s);
    // Promoted only if StepSub did not already move the state, for example through Leave while
    // loading.
    if (I32(s + gsc::kState) == 1 && Ready(s)) SetI32(s + gsc::kState, 2);
  } else if (state == 4) {
    StepSub(s);
  }
  return 1;
}

std::int32_t GameScene_Draw(GuestAddr s) {
  const FlowCalls& calls = Flow_Calls();
  // Draws the object in that scene word only when one is there; Draw always answers 0.
  const auto draw = [&](GuestAddr offset, auto fn) {
    if (const GuestAddr o = Field(s, offset); o != 0) fn(o);
  };
  switch (I32(s + gsc::kCurrent)) {
    case kCard: draw(gsc::kCardCheck, &McScreen_DrawMessage); break;
    case kLoad: draw(gsc::kLoadScreen, &Mode1_Draw); break;
    case kTitleSub: draw(gsc::kTitle, &TitleScreen_Draw); break;
    case kHubSub: draw(gsc::kHub, &PrepScreen_Draw); break;
    case kRecordsSub: draw(gsc::kRecords, &RecordsScreen_Draw); break;
    case kOptionsSub: draw(gsc::kOptions, calls.options_draw); break;
    default: break;
  }
  return 0;
}

// The next scene is named only by its id.
GuestAddr GameScene_GetNextScene(GuestAddr) { return 0; }

// Answers 14 when kPlay is 1, 29 when kAttract is set, and 0 otherwise; the first two also stop
// the streams first.
std::int32_t GameScene_GetNextSceneId(GuestAddr s) {
  if (I32(s + gsc::kPlay) == 1) {
    Stop(1);
    return 14;
  }
  if (I32(s + gsc::kAttract) != 0) {
    Stop(0);
    return 29;
  }
  return 0;
}

// Binds each scene method to its guest address under its name.
void GameScene_Register() {
  Guest_Register(0x275380, GuestFn(&GameScene_Ctor), "GameScene_Ctor");
  Guest_Register(0x275230, GuestFn(&GameScene_Destroy), "GameScene_Destroy");
  Guest_Register(0x2751D0, GuestFn(&GameScene_Start), "GameScene_Start");
  Guest_Register(0x274BD0, GuestFn(&GameScene_Update), "GameScene_Update");
  Guest_Register(0x2744A0, GuestFn(&GameScene_Draw), "GameScene_Draw");
  Guest_Register(0x274490, GuestFn(&GameScene_GetNextScene), "GameScene_GetNextScene");
  Guest_Register(0x274430, GuestFn(&GameScene_GetNextSceneId), "GameScene_GetNextSceneId");
}
