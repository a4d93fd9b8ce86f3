/*
 * Steps the gameplay scene's current mode each frame, and holds the pure helpers those steps use.
 * GameplayScene_ModeStep dispatches on kMode. The field and play modes first advance the event
 * player, or only ask whether it runs while the field's hold value is non-zero, and pass that as e
 * to FieldStep or PlayStep, which act on the field's update answer. The travel, options, pause,
 * viewer, save, storage and item-list modes each step their own screen. A mode ends through Leave
 * (state 5 and kNext) or by writing state 7 itself to skip the fade-out, and kCalendarWord carries
 * calendar results between the event, interior, door, period and travel steps.
 */
#include "game/flow/gameplay_modes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "files/game_data.h"
#include "files/message_table.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/event/event_host.h"
#include "game/flow/flow_calls.h"
#include "game/flow/eye_catch.h"
#include "game/flow/gameplay_internal.h"
#include "game/flow/gameplay_scene.h"
#include "game/flow/options_screen.h"
#include "game/flow/render_effect.h"
#include "game/flow/travel_map.h"
#include "game/ui/pause_menu.h"
#include "game/save/memory_card.h"
#include "game/ui/hud.h"
#include "game/ui/item_list.h"
#include "game/ui/sword_storage.h"
#include "game/ui/talk_registry.h"
#include "game/ui/technique_view.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/chara_status.h"
#include "game/world/drops.h"
#include "game/world/field.h"
#include "game/world/objects.h"
#include "game/world/spawner.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"

namespace gp = gameplay_scene;
namespace gm = gameplay_modes;
using namespace gameplay_scene::detail;

namespace {

// The player's world matrix.
constexpr std::uint32_t kMatrixSize = GuestArray<float, 16>::kSize;
// Field words of the interior and the pause menu's sword choice.

constexpr std::uint16_t kR2 = 0x2, kL1 = 0x4, kR1 = 0x8, kL2 = 0x1, kTriangle = 0x10, kFaceButtons = 0xf0;
// Caps used on clears, money, sword stage and health.
constexpr std::int32_t kMaxClears = 9999, kMaxMoney = 9999, kMaxLevel = 5, kMaxHealth = 2000;
// Captions are render effect 13; the request block is 32 bytes, of which GameplayScene_ShowCaption
// fills the first 24.
constexpr std::uint32_t kCaptionEffect = 13, kCaptionSize = 32;
constexpr std::uint32_t kCaptionDepth = 0xfffff0, kCaptionColour = 0xf0f0f0;
// Message table numbers. The day, period and area names are bases to which the day, period or area
// number is added.
constexpr std::int32_t kMsgItemAfter = 316, kMsgItemBefore = 317, kMsgPeriod = 319, kMsgNotice = 320;
constexpr std::int32_t kMsgDayName = 35, kMsgPeriodName = 30, kMsgAreaName = 82, kMsgDaySeparator = 1;
constexpr std::int32_t kTourLoop = 6;  // the town between the tour's stops

GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
GuestAddr Calendar() { return Calendar_Get(); }
GuestAddr Status() { return CharaStatus_Get(ActorTable_Get(), 0); }
// Frames in three and a half seconds: at 60 frames per second, 60*7/2 = 210.
std::int32_t Fps35() { return Fps() * 7 / 2; }
// A 16-bit counter of the game state that stops at 0xffff.
void AddCounter(GuestField<std::uint16_t> counter, std::int32_t n) {
  // Zero or negative amounts are ignored, so a counter only ever grows.
  if (n <= 0) return;
  // Saturates rather than wrapping: 0xfff0 plus 0x20 gives 0xffff.
  counter = static_cast<std::uint16_t>(std::min(0xffff, counter + n));
}
// The event player's exit status, 0 without a player.
std::int32_t PlayerExit(GuestAddr s) {
  const EventPlayer player{Word(s, gp::kEventPlayer)};
  return player ? player.exit_status().get() : 0;
}

// --- Texts -----------------------------------------------------------------

// The item text of kind 1 (name, message 316) or 2 (message 317, name); the
// name comes from a save and may lack its terminator.
GuestAddr ItemText(std::int32_t kind) {
  const GuestAddr state = State();
  if (state == 0) return 0;
  // The saved name is copied first, at most kItemNameUnits units and always terminated, so the
  // join below reads a bounded string.
  Text_JoinBounded(gm::kItemName, gm::kTextUnits, {{GameState{state}.item_name(), gm::kItemNameUnits}});
  if (kind == 1)
    Text_JoinBounded(gm::kItemText, gm::kTextUnits,
                     {{gm::kItemName, gm::kTextUnits}, {Message(kMsgItemAfter), gm::kTextUnits}});
  else
    Text_JoinBounded(gm::kItemText, gm::kTextUnits,
                     {{Message(kMsgItemBefore), gm::kTextUnits}, {gm::kItemName, gm::kTextUnits}});
  // The shared buffer is rewritten on every call, so the text holds only until the next one.
  return gm::kItemText;
}

// --- Hidden sequences --------------------------------------------------------

void SequenceA(GameState state) {
  // Fills health back to its maximum. m is the status's hp capped at the maximum, or the maximum
  // when there is no status, and the drop from the state's health to m is counted as lost. For
  // example, max 100, state health 80 and status hp 60 give m 60 and add 20.
  const std::int32_t max = state.health_max();
  const std::int32_t cur = state.health();
  const CharaStatus status{Status()};
  const std::int32_t m = std::min<std::int32_t>(!status ? max : status.hp(), max);
  AddCounter(state.hp_lost(), cur - m);
  AddCounter(state.hp_lost(), m - max);
  state.health() = static_cast<std::int16_t>(max);
  // The status is filled to the lesser of the state's maximum and its own.
  if (status) status.hp() = static_cast<std::int16_t>(std::min<std::int32_t>(max, status.hp_max()));
  Se(10);
}

void SequenceC(GameState state) {
  const std::int32_t money = state.money();
  // Money above the cap is cut to 9999 and the excess counted as spent. Otherwise 500 is added up
  // to the cap and only what was really added is counted: 9800 becomes 9999 and adds 199.
  if (money > kMaxMoney) {
    AddCounter(state.money_spent(), money - kMaxMoney);
    state.money() = kMaxMoney;
  } else {
    const std::int32_t now = std::min(money + 500, kMaxMoney);
    AddCounter(state.money_gained(), now - money);
    state.money() = static_cast<std::int16_t>(now);
  }
  EffectStream(2267);
}

void SequenceD(GameState state) {
  const CharaStatus status{Status()};
  const std::int32_t slot = CarriedSwords_GetCurrent(state.addr());
  // The sword is drawn: the flag is in the body's posture word the status
  // points to.
  const auto posture = status ? status.body_posture().get() : GuestPtr<GuestField<std::uint32_t>>();
  // A raise needs a status whose posture word can be reached and has the drawn flag; without one,
  // the carried sword's stage goes back to 0.
  const bool raise = posture.Reachable() && (*posture & body::kSwordDrawn) != 0;
  // Only carried slots 0..2 change. The stage plus 1 is clamped to 0..5, and the sound tells a
  // raise from a reset.
  if (slot >= 0 && slot < 3) {
    GuestField<std::int32_t> level = state.carried_sword(static_cast<std::uint32_t>(slot)).stage();
    level = raise ? std::clamp(level + 1, 0, kMaxLevel) : 0;
  }
  Se(raise ? 14 : 27);
}

// Applies the effect of the table that fired: B fills rest, and E sets the second power-point
// entry to 100.
void SequenceEffect(std::int32_t table) {
  const GameState state{State()};
  if (!state) return;
  switch (table) {
    case gm::kSequenceA: SequenceA(state); break;
    case gm::kSequenceB:
      state.rest() = state.rest_max();
      Se(14);
      break;
    case gm::kSequenceC: SequenceC(state); break;
    case gm::kSequenceD: SequenceD(state); break;
    case gm::kSequenceE:
      state.power_points()[1] = 100;
      EffectStream(2258);
      break;
    default: break;
  }
}

// Runs the matcher over the image's table `table` for this frame.
void TestSequence(GuestAddr s, std::int32_t table) {
  std::vector<std::vector<std::uint32_t>> tables;
  // A table of -1 passes no tables, so the matcher only ages its timer and drops progress on any
  // press.
  if (table >= 0) tables.push_back(Sequence_ReadTable(gm::kSequenceTables[table]));
  // Progress and timer live in scene words, so a sequence can span many frames.
  const SequenceStep r = Sequence_Step(I32(s + gp::kSequence), I32(s + gp::kSequenceTimer), Fps(), Pressed(s), tables);
  SetI32(s + gp::kSequence, r.progress);
  SetI32(s + gp::kSequenceTimer, r.timer);
  // Any fired bit means the single table passed here completed.
  if (r.fired != 0) SequenceEffect(table);
}

// --- The tour ----------------------------------------------------------------

struct Tour {
  bool read = false;
  bool on = false, seek = false;
  std::int32_t n = 0;
  std::int32_t stops = 0;
  std::int32_t sought_at = -1, sought = kTourLoop;  // the seek's choice and its stop
  // Keys of the form "name@when" already sought, so each start script is waited for once per time.
  std::set<std::string> seen;
};
Tour& TourState() {
  static Tour t;
  return t;
}
// Read once. QMR_TOUR turns the tour on, and its number, clamped to the int range, becomes n (text
// that is not a number gives 0); QMR_TOUR_SEEK adds the seek.
Tour& ReadTour() {
  Tour& t = TourState();
  if (t.read) return t;
  t.read = true;
  const char* v = std::getenv("QMR_TOUR");
  t.on = v != nullptr;
  if (t.on) {
    errno = 0;
    const long long n = std::strtoll(v, nullptr, 10);
    t.n = static_cast<std::int32_t>(std::clamp<long long>(n, INT_MIN, INT_MAX));
  }
  t.seek = std::getenv("QMR_TOUR_SEEK") != nullptr;
  return t;
}

// Gives a remainder in 0..n-1 even for negative x: Wrap(-1, 9) is 8.
std::int64_t Wrap(std::int64_t x, std::int64_t n) { return ((x % n) + n) % n; }

// Runs every travel frame before the map's update and moves its cursor to the tour's area. The
// pick follows n and the stop count. In seek mode the seek replaces the pick and runs once per
// stop, probing each area's start script for the current time band.
void TourChoose(GuestAddr map) {
  Tour& t = ReadTour();
  if (!t.on || map == 0) return;
  std::array<bool, 10> closed{};
  for (std::int32_t i = 0; i < 10; ++i) closed[i] = Guest_ReadU8(map + travel_map::kClosed + static_cast<GuestAddr>(i)) != 0;
  std::int32_t choice = Tour_Pick(t.n, t.stops);
  if (t.seek) {
    if (t.sought_at != t.stops) {
      const FlowCalls& c = Flow_Calls();
      const GuestAddr state = State();
      const std::int32_t band = state == 0 ? 0 : GameState{state}.time_band().get();
      // Counts periods, five to a day: day 2, period 3 gives 13.
      const std::int32_t when = state == 0 ? 0 : GameState{state}.day() * 5 + GameState{state}.period();
      const auto script = [&c, band](std::int32_t area) {
        return c.event_player_probe_start_script(GameData_AreaMap(GameData_Get(), area, band));
      };
      std::optional<std::string> name;
      t.sought = Tour_Seek(t.n, closed, script, when, t.seen, &name);
      t.sought_at = t.stops;
      if (name) {
        std::printf("[tour] %s waits in area %d\n", name->c_str(), t.sought);
        std::fflush(stdout);
      }
    }
    choice = t.sought;
  }
  // Falls back to the lowest open area when the choice is closed; with every area closed the
  // cursor is left alone.
  if (const std::int32_t area = Tour_FirstOpen(choice, closed); area >= 0) SetI32(map + travel_map::kCursor, area);
}

// --- Modes -------------------------------------------------------------------

// Starts the item popup of kind +156.
void StartPopup(GuestAddr s) {
  SetI32(s + gp::kPopupAlpha, 0);
  SetI32(s + gp::kPopupState, 1);
  SetI32(s + gp::kPopupTimer, 0);
  SetI32(s + gp::kState, 4);
  SetMenuState(s, 0);
  Se(0);
}

// Popup states: 1 fades in by 8 a frame, 2 holds, 3 fades out. Alpha runs 8..128 over 16 frames;
// the 17th frame reaches 136, is clamped to 128 and starts the hold in that same frame.
void PopupStep(GuestAddr s) {
  std::int32_t state = I32(s + gp::kPopupState);
  std::int32_t alpha = I32(s + gp::kPopupAlpha);
  if (state == 1) {
    alpha += 8;
    if (alpha > 128) {
      alpha = 128;
      state = 2;
    }
  }
  if (state == 2) {
    const std::int32_t timer = I32(s + gp::kPopupTimer);
    SetI32(s + gp::kPopupTimer, timer + 1);
    // The hold ends on a face button or after two seconds' worth of frames.
    if ((Pressed(s) & kFaceButtons) != 0 || timer >= 2 * Fps()) state = 3;
  }
  if (state == 3) {
    alpha -= 8;
    if (alpha <= 0) {
      alpha = 0;
      state = 0;
      // At alpha 0 the scene goes on to the next period.
      SetI32(s + gp::kNext, gp::kNextPeriod);
      SetI32(s + gp::kState, 7);  // the switch follows without a fade-out
    }
  }
  SetI32(s + gp::kPopupState, state);
  SetI32(s + gp::kPopupAlpha, alpha);
  const std::int32_t kind = I32(s + gp::kPopupKind);
  // The caption is sent every frame with the current alpha, so it fades with the popup; other
  // kinds show nothing.
  if (kind == 1 || kind == 2) GameplayScene_ShowCaption(s, ItemText(kind));
}

// The player's health back into the game state at the end of an event.
void CopyHealthBack(GameState state) {
  const CharaStatus status{Status()};
  if (!state || !status) return;
  // The maximum is the status's, capped at 2000, and health above it is cut. Any fall from the
  // state's old health is counted: 150 before and status hp 90 adds 60.
  const std::int32_t max = std::min<std::int32_t>(status.hp_max(), kMaxHealth);
  const std::int32_t before = state.health();
  const std::int32_t now = std::min<std::int32_t>(status.hp(), max);
  state.health_max() = static_cast<std::int16_t>(max);
  state.health() = static_cast<std::int16_t>(now);
  AddCounter(state.hp_lost(), before - now);
}

// Mode 0 after an event: what its end word asks for.
void EventEnded(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  // The player is cancelled and the scene set straight to state 7. Leave below moves ends 3 and 4
  // to state 5 instead, so only those go through the fade-out.
  c.event_player_cancel();
  SetI32(s + gp::kPeriodPending, 0);
  SetI32(s + gp::kState, 7);
  SetI32(s + gp::kWait, 0);
  const std::int32_t end = PlayerExit(s);
  // Exit 1 goes to travel. Exits 3 and 4 leave the scene; 3 also counts a clear (capped at 9999)
  // and sets kEnding.
  if (end == 1) {
    SetI32(s + gp::kNext, gp::kModeTravel);
  } else if (end == 3 || end == 4) {
    Leave(s, gp::kNextLeave);
    if (end == 3) {
      if (state != 0) GameState{state}.clears() = std::min(GameState{state}.clears() + 1, kMaxClears);
      SetI32(s + gp::kEnding, 1);
    }
  } else if (state != 0 && GameState{state}.event_value() != 0) {
    SetI32(s + gp::kPopupKind, GameState{state}.event_kind());
    const std::int32_t v = Calendar_Advance(Calendar(), 1);
    if (v != 0) {
      SetI32(s + gp::kCalendarWord, v);
      const std::int32_t kind = I32(s + gp::kPopupKind);
      if (kind == 1 || kind == 2)
        StartPopup(s);
      else
        SetI32(s + gp::kNext, gp::kNextPeriod);
    } else {
      SetI32(s + gp::kNext, gp::kModePlay);
    }
  } else {
    const std::int32_t v = Calendar_Advance(Calendar(), 1);
    if (v != 0) SetI32(s + gp::kCalendarWord, v);
    SetI32(s + gp::kNext, v != 0 ? gp::kNextPeriod : gp::kModePlay);
  }
  // Runs for every end, after kNext is chosen; it does nothing without a state or a status.
  CopyHealthBack(GameState{state});
}

// e is true while an event runs. Only field answers 1, 2 and 4 are handled; any other answer ends
// the frame.
std::int32_t FieldStep(GuestAddr s, bool e) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr f = FieldOf(s);
  if (!Paused(s)) c.field_update_battle_music(f);
  // A popup takes the place of the field's update until it has faded out.
  if (I32(s + gp::kPopupState) != 0) {
    PopupStep(s);
    return 1;
  }
  if (I32(s + gp::kFrozen) != 0) return 1;
  const std::int32_t r = c.field_update(f);
  if (r != 1 && r != 2 && r != 4) return 1;
  const std::int32_t previous = I32(s + gp::kPrevious);
  // Coming back from options or the pause menu, loading ends at once.
  if ((previous == gp::kModeOptions || previous == gp::kModePause) && I32(s + gp::kState) == 1)
    SetI32(s + gp::kState, 2);
  const std::int32_t end = PlayerExit(s);
  // On answer 2 the menu closes. With no event running and exit status 2 a defeat begins, and the
  // menu is closed again if it cannot.
  if (r == 2) {
    SetMenuState(s, 0);
    if (e) return 1;
    if (end == 2) {
      if (!c.field_begin_defeat(f)) SetMenuState(s, 0);
      return 1;
    }
  } else {
    // On answers 1 and 4 the menu follows the field, and exit status 2 with answer 4 leaves the
    // scene. Every case not returned above is an event that has just ended.
    MenuStateByField(s);
    if (e) {
      if (r == 1) c.field_check_door(f);
      return 1;
    }
    if (end == 2) {
      if (r == 4) Leave(s, gp::kNextLeave);
      return 1;
    }
  }
  EventEnded(s);
  return 1;
}

// Mode 2 while a period passes: the notices, then the overlay.
void PeriodPassing(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  const std::int32_t word = I32(s + gp::kCalendarWord);
  // Bit 0x20 shows its own notice and ends the frame. It also sets kPeriodMessage, so the plain
  // period notice is skipped on the frames after.
  if ((word & 0x20) != 0) {
    SetI32(s + gp::kCalendarWord, word & ~0x20);
    Hud_AddNotice(Hud(), Message(kMsgNotice), Fps35(), 0);
    Se(40);
    if (state != 0) ++GameState{state}.notices();
    SetI32(s + gp::kPeriodMessage, 1);
    return;
  }
  // An item event adds its item text as a further notice on each frame this step runs.
  if (state != 0 && GameState{state}.event_value() != 0) {
    const std::int32_t kind = GameState{state}.event_kind();
    if (kind == 1 || kind == 2) Hud_AddNotice(Hud(), ItemText(kind), Fps35(), 0);
  }
  if (I32(s + gp::kPeriodMessage) == 0) {
    Hud_AddNotice(Hud(), Message(kMsgPeriod), Fps35(), 0);
    Se(40);
    SetI32(s + gp::kPeriodMessage, 1);
  }
  Calendar_ResetPeriodMarks(Calendar());
  // The scene stays while the field's period change still runs. Once it ends, the scene leaves for
  // the next period and clears kPeriodPassing.
  if (c.field_step_period_change(FieldOf(s))) return;
  Leave(s, gp::kNextPeriod);
  SetI32(s + gp::kPeriodPassing, 0);
}

// The day and period message of field state 4.
void ShowDay() {
  const GameState state{State()};
  if (!state) return;
  // Day and period pick their names by adding to message bases 35 and 30, joined by message 1.
  Text_JoinBounded(gm::kDayText, gm::kTextUnits,
                   {{Message(state.day() + kMsgDayName), gm::kTextUnits},
                    {Message(kMsgDaySeparator), gm::kTextUnits},
                    {Message(state.period() + kMsgPeriodName), gm::kTextUnits}});
  Hud_AddMessage(Hud(), gm::kDayText, -1, 0);
}

// Interiors while no event runs; true when the step ends.
bool InteriorStep(GuestAddr s) {
  const GuestAddr f = FieldOf(s);
  // After an interior event, when the field has fewer than one period left, the calendar moves
  // without an event. A report goes to kCalendarWord for the period change; no report sets the
  // door value to the exit number and leaves the interior.
  if (I32(s + gp::kInteriorEvent) != 0) {
    std::int32_t next = gp::kNextPeriod;
    if (Field{f}.periods() < 1) {
      const std::int32_t v = Calendar_Advance(Calendar(), 0);
      if (v != 0) {
        SetI32(s + gp::kCalendarWord, v);
      } else {
        Field{f}.door_value() = Field{f}.exit_number();
        next = gp::kNextInterior;  // leave the interior
      }
    }
    Leave(s, next);
    return true;
  }
  // A special entry is counted. A non-zero exit status starts the next day with calendar word 17
  // and the period change; otherwise the scene returns to travel with an effect stream.
  if (I32(s + gp::kSpecialEntry) != 0) {
    if (const GameState state{State()}; state) ++state.special_entries();
    if (PlayerExit(s) != 0) {
      Calendar_NextDay(Calendar());
      Leave(s, gp::kNextPeriod);
      SetI32(s + gp::kCalendarWord, 17);
    } else {
      Leave(s, gp::kModeTravel);
      Sound_PlayEffectStream(2424, 0, 0x3fff, 0);
    }
    SetI32(s + gp::kSpecialEntry, 0);
    return true;
  }
  return false;
}

// The exit prompt, the doors and the talk target after a normal pass.
void ExitsAndDoors(GuestAddr s, std::int32_t g) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr f = FieldOf(s);
  const GuestAddr hud = Hud();
  // The sign text shows while the field finds a sign. kExitPrompt makes the hide happen once after
  // the sign is gone, not every frame.
  if (const std::int32_t exit = c.field_lookup_sign(f); exit != -1) {
    Hud_ShowText(hud, Message(exit), 0);
    SetI32(s + gp::kExitPrompt, 1);
  } else if (I32(s + gp::kExitPrompt) != 0) {
    Hud_HideText(hud);
    SetI32(s + gp::kExitPrompt, 0);
  }
  const std::int32_t area = I32(s + gp::kArea);
  // On entering an area its name shows for 3.5 seconds; otherwise the field shows its own prompt
  // for the area.
  if (c.field_step_entrance(f))
    Hud_ShowTextTimed(hud, Message(area + kMsgAreaName), Fps35(), 0);
  else
    c.field_show_prompt(f, area);
  // g is the talk registry's answer, and it is also -1 when the talk step did not run this frame.
  if (g == -1) {
    if (I32(s + gp::kInteriorEvent) == 0) {
      // Door answers: 1 enters an interior. 2 goes to travel when no calendar word waits;
      // otherwise it starts passing a period with the word Calendar_PassPeriod returns and closes
      // the menu. For any other answer the field may still take an exit.
      switch (c.field_check_door(f)) {
        case 1: Leave(s, gp::kNextInterior); break;
        case 2:
          if (I32(s + gp::kCalendarWord) == 0) {
            Leave(s, gp::kModeTravel);
          } else {
            SetI32(s + gp::kPeriodPassing, 1);
            SetI32(s + gp::kCalendarWord, Calendar_PassPeriod(Calendar()));
            SetI32(s + gp::kPeriodMessage, 0);
            SetMenuState(s, 0);
          }
          break;
        default:
          if (c.field_try_exit(f, -1)) Leave(s, gp::kNextInterior);
          break;
      }
    }
    // Overtime is checked only while no calendar word waits, and a non-zero check sets the word to
    // 1.
    if (I32(s + gp::kCalendarWord) == 0 && Calendar_UpdateOvertime(Calendar()) != 0) SetI32(s + gp::kCalendarWord, 1);
  } else if (g == 128) {
    SetMenuState(s, 0);
    Leave(s, gp::kNextSpecial);
    if (const GameState state{State()}; state) state.area() = 2;
    SetI32(s + gp::kChosenArea, 2);
    c.field_try_exit(f, 128);
  } else if (c.field_try_exit(f, g)) {
    Leave(s, gp::kNextInterior);
  }
}

void AreaMusic(GuestAddr s) {
  const GuestAddr state = State();
  const GuestAddr stage = Field{FieldOf(s)}.stage()->addr();
  if (state == 0 || stage == 0) return;
  // The track table is indexed by time band plus twice the area: area 3 in band 1 reads entry 7,
  // the word at +28.
  const GuestAddr index = GameState{state}.time_band() + 2 * static_cast<GuestAddr>(I32(s + gp::kArea));
  const std::int32_t track = I32(gm::kAreaTracks + 4 * index);
  // Plays only when that track is not already playing, the inside word is 0 and the stage's
  // outside step is -1.
  if (!Sound_IsBgmPlaying(track) && I32(kGuestInsideWord) == 0 && Stage{stage}.outside_step() == -1)
    Sound_PlayBgm(track, 1, 0, 0x3fff);
}

std::int32_t PlayStep(GuestAddr s, bool e) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr f = FieldOf(s);
  if (!Paused(s)) c.field_update_battle_music(f);
  if (I32(s + gp::kPeriodPassing) != 0) {
    PeriodPassing(s);
    return 1;
  }
  const std::int32_t field_state = FieldState(s);
  // Field state 3 opens the pause menu on page 0 with the gameplay menu kept closed; with an event
  // running, the frame goes on.
  if (field_state == 3) {
    Leave(s, gp::kModePause);
    SetI32(s + gp::kPausePage, 0);
    SetI32(s + gp::kKeepMenuClosed, 1);
    if (!e) return 1;
  } else if (field_state == 4) {
    SetFieldState(s, 1);
    SetMenuState(s, 16);
    if (const GuestAddr menu = Menu(s); menu != 0) c.game_menu_open(menu, 0);
    ShowDay();
  }
  // Interiors are handled apart only outside field state 3, with no event running, while inside;
  // InteriorStep returning true ends the frame.
  if (field_state != 3 && !e && c.field_is_inside() && InteriorStep(s)) return 1;

  std::int32_t g = -1;
  const GuestAddr spawner = Word(s, gp::kSpawner), talk = Word(s, gp::kTalk);
  // The crowd and the talk targets update only after the mode's first state and until kCrowdPlaced
  // is set; otherwise g stays -1.
  if (I32(s + gp::kState) != 1 && I32(s + gp::kCrowdPlaced) == 0 && spawner != 0 && talk != 0) {
    Spawner_PlaceCrowd(spawner, f, talk);
    g = TalkRegistry_Update(talk, f, spawner);
  }
  // Answers: 4 leaves the scene. 2 begins a defeat, or when it cannot, sets kCrowdPlaced and
  // closes the menu. 1 handles exits and doors, and 0 keeps the area music going.
  const std::int32_t r = c.field_update(f);
  switch (r) {
    case 4: Leave(s, gp::kNextLeave); break;
    case 2:
      if (!c.field_begin_defeat(f)) {
        SetI32(s + gp::kCrowdPlaced, 1);
        SetMenuState(s, 0);
      }
      break;
    case 1:
      // The first answer 1 ends loading. Unless the scene is returning from options or pause, the
      // player is placed, and field_begin_walk_in runs when field_place_player returns false.
      if (I32(s + gp::kState) == 1) {
        SetI32(s + gp::kState, 2);
        const std::int32_t previous = I32(s + gp::kPrevious);
        if (previous != gp::kModeOptions && previous != gp::kModePause && !c.field_place_player(f))
          c.field_begin_walk_in(f);
        break;
      }
      ExitsAndDoors(s, g);
      break;
    case 0: AreaMusic(s); break;
    default: break;
  }
  return 1;
}

GuestAddr MakeViewer(GuestAddr s) {
  // The viewer is made once and kept; every call sets the effects screen word to 1.
  if (Word(s, gp::kViewer) == 0) Guest_WriteU32(s + gp::kViewer, Make(gp::kViewerSize, &TechniqueView_Ctor));
  SetEffectsWord(gp::kEffectsScreen, 1);
  return Word(s, gp::kViewer);
}

// Calls `fn` with a copy of the player's position matrix.
template <typename Fn>
void WithPlayerMatrix(Fn fn) {
  const GuestAddr status = Status();
  // A guest block of 16 floats. fn is skipped when the block cannot be allocated, and the block is
  // freed after fn.
  const GuestAddr copy = Alloc(kMatrixSize);
  if (copy == 0) return;
  if (status != 0) std::memcpy(Guest_Ptr(copy), Guest_Ptr(CharaStatus{status}.matrix().addr()), kMatrixSize);
  fn(copy);
  Free(copy);
}

void PauseAction(GuestAddr s, std::int32_t action, std::int32_t argument) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr f = FieldOf(s);
  // Keep the gameplay menu closed after a pause menu opened with Select.
  const std::int32_t page_flag = I32(s + gp::kSelectPause) != 0 ? 1 : 0;
  // Leaves for the viewer, records where it returns to, and opens it only if one could be made.
  const auto open_viewer = [&](std::int32_t back, auto open) {
    Leave(s, gp::kModeViewer);
    SetI32(s + gp::kViewerReturn, back);
    if (const GuestAddr view = MakeViewer(s); view != 0) open(view);
  };
  // An interior event with field state 3 works through the field's weapon menu: 4 opens the viewer
  // back to play, 6 sets the weapon menu to argument + 1, and 2 closes with -1.
  if (I32(s + gp::kInteriorEvent) != 0 && FieldState(s) == 3) {
    switch (action) {
      case 4:
        open_viewer(gp::kModePlay, [&](GuestAddr view) { TechniqueView_OpenCarried(view, argument); });
        Field{f}.weapon_menu() = -1;
        break;
      case 6:
        SetI32(s + gp::kKeepMenuClosed, page_flag);
        Field{f}.weapon_menu() = argument + 1;
        break;
      case 2:
        SetI32(s + gp::kKeepMenuClosed, page_flag);
        Field{f}.weapon_menu() = -1;
        break;
      default: break;
    }
  } else {
    switch (action) {
      // Action 1 closes with the gameplay menu kept shut; action 2 keeps it shut only when Select
      // opened the pause.
      case 1: SetI32(s + gp::kKeepMenuClosed, 1); break;
      case 2: SetI32(s + gp::kKeepMenuClosed, page_flag); break;
      // The swords page hands over the address of the SwordRecord to drop.
      case 3:
        WithPlayerMatrix([&](GuestAddr m) { Drops_AddSword(ItemDb_Get(), static_cast<GuestAddr>(argument), m); });
        break;
      case 4: {
        // If the pause was opened from the viewer, that viewer's own return is used, so the new
        // viewer does not return to a viewer.
        const std::int32_t previous = I32(s + gp::kPrevious);
        open_viewer(previous == gp::kModeViewer ? I32(s + gp::kViewerReturn) : previous,
                    [&](GuestAddr view) { TechniqueView_OpenCarried(view, argument); });
        break;
      }
      case 5:
        WithPlayerMatrix([&](GuestAddr m) { Objects_SpawnTossed(Word(s, gp::kObjects), argument, m); });
        break;
      default: break;
    }
  }
  // Only the closing actions 1, 2 and 6 go on. The pause then waits for loading in PauseStep, and
  // a changed sword choice is made current and equipped.
  if (action != 1 && action != 2 && action != 6) return;
  SetI32(s + gp::kPauseClose, 0);
  SetI32(s + gp::kPauseLoading, 1);
  const GuestAddr menu = Word(s, gp::kPauseMenu);
  if (const GuestAddr state = State(); state != 0 && Menu_SwordChanged(menu)) {
    const GuestAddr sword = CarriedSwords_SetCurrent(state, Menu_ChosenSword(menu));
    if (f != 0) c.field_equip_player_sword(f, sword);
  }
}

std::int32_t PauseStep(GuestAddr s) {
  const GuestAddr menu = Word(s, gp::kPauseMenu);
  // After a closing action the character list loads step by step, with the technique data polled
  // in between, before the pause may close.
  if (I32(s + gp::kPauseLoading) != 0) {
    if (const GuestAddr f = FieldOf(s); f != 0) {
      const GuestAddr list = Field{f}.chara_list()->addr();
      if (CharaList_StepLoading(list) == 0) return 1;
      ItemDb_PollTechniques(ItemDb_Get());
      if (CharaList_AllReady(list) == 0) return 1;
    }
    SetI32(s + gp::kPauseClose, 1);
    SetI32(s + gp::kPauseLoading, 0);
    return 1;
  }
  if (I32(s + gp::kPauseClose) != 0) {
    const std::int32_t previous = I32(s + gp::kPrevious);
    // Closing returns to the mode before the pause, or, past a viewer, to where that viewer
    // returns.
    Leave(s, previous == gp::kModeViewer ? I32(s + gp::kViewerReturn) : previous);
    SetI32(s + gp::kPauseClose, 0);
    return 1;
  }
  if (menu == 0) return 1;
  const bool has_pages = static_cast<bool>(menu::Menu{menu}.page());
  if (I32(s + gp::kInteriorEvent) == 0 && has_pages) {
    const std::uint16_t pressed = Pressed(s);
    std::int32_t page = I32(s + gp::kPausePage);
    // R1 and L1 cycle pages 0..2 with wrap: R1 on page 2 gives 0, and L1 on page 0 gives 2. This
    // works only outside interior events and once the menu has a page.
    if ((pressed & kR1) != 0)
      page = page >= 2 ? 0 : page + 1;
    else if ((pressed & kL1) != 0)
      page = page <= 0 ? 2 : page - 1;
    if (page != I32(s + gp::kPausePage)) {
      SetI32(s + gp::kPausePage, page);
      Menu_SelectPage(menu, page);
      // The page is also kept in the game state.
      if (const GameState state{State()}; state) state.menu_page() = page;
    }
  }
  const GuestAddr result = Menu_Update(menu);
  // The menu counts as ready once it has a page.
  if (I32(s + gp::kState) == 1 && menu::Menu{menu}.page()) SetI32(s + gp::kState, 2);
  // The result is the menu's own {code, argument}.
  if (result != 0) PauseAction(s, menu::Menu{menu}.code(), menu::Menu{menu}.argument());
  return 1;
}

std::int32_t OptionsStep(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr o = Word(s, gp::kOptions);
  if (o == 0) return 1;
  // Options state 4 means running. Finishing returns to the mode before it, asks for the track to
  // resume and lets the gameplay menu open again.
  if (I32(o + options_screen::kState) == 4) {
    if (c.options_update(o) == 0) {
      Leave(s, I32(s + gp::kPrevious));
      SetI32(s + gp::kResumeTrack, 1);
      SetI32(s + gp::kKeepMenuClosed, 0);
    }
    return 1;
  }
  // While loading, 0 says the screen cannot run (its sprites or layout
  // could not be made): it is left as a finished screen is, not waited on.
  const std::int32_t r = c.options_update(o);
  // Once loading reaches state 4, the screen starts and the scene moves to state 3.
  if (I32(o + options_screen::kState) == 4) {
    c.options_start(o);
    SetI32(s + gp::kState, 3);
  } else if (r == 0) {
    Leave(s, I32(s + gp::kPrevious));
    SetI32(s + gp::kResumeTrack, 1);
    SetI32(s + gp::kKeepMenuClosed, 0);
  }
  return 1;
}

std::int32_t ViewerStep(GuestAddr s) {
  const GuestAddr view = Word(s, gp::kViewer);
  if (view == 0) return 1;
  // A view whose open failed (its sword's technique file could not be
  // read) never loads: back where it was opened from, as Triangle does.
  if (TechniqueView{view}.opened() == 0) {
    Leave(s, I32(s + gp::kPrevious));
    SetI32(s + gp::kPrevious, I32(s + gp::kViewerReturn));
    return 1;
  }
  // Readiness is read before the update, so the frame that finishes loading sets state 3 and does
  // not also read Triangle.
  const bool ready = TechniqueView{view}.loaded() != 0;
  TechniqueView_Update(view);
  if (!ready) {
    if (TechniqueView{view}.loaded() != 0) SetI32(s + gp::kState, 3);
    return 1;
  }
  if ((Pressed(s) & kTriangle) != 0) {
    Leave(s, I32(s + gp::kPrevious));
    SetI32(s + gp::kPrevious, I32(s + gp::kViewerReturn));
  }
  return 1;
}

std::int32_t SaveStep(GuestAddr s) {
  // The save screen needs no wait, so loading ends at once.
  if (I32(s + gp::kState) == 1) SetI32(s + gp::kState, 2);
  const GuestAddr screen = Word(s, gp::kSaveScreen);
  // A non-zero update means the screen is still running.
  if (screen == 0 || SaveScreen_Update(screen) != 0) return 1;
  // Result 0 returns to the mode before it. Result 1 leaves the scene with kToTitle set, and other
  // results change nothing.
  switch (I32(screen + kSaveScreenResult)) {
    case 0: Leave(s, I32(s + gp::kPrevious)); break;
    case 1:
      Leave(s, gp::kNextLeave);
      SetI32(s + gp::kToTitle, 1);
      break;
    default: break;
  }
  return 1;
}

std::int32_t StorageStep(GuestAddr s) {
  const GuestAddr storage = Word(s, gp::kStorage);
  if (storage == 0) return 1;
  if (I32(s + gp::kState) == 1) {
    // Loads each frame until the storage's state word reaches 5.
    SwordStorage_Load(storage);
    if (SwordStorage{storage}.state() == 5) SetI32(s + gp::kState, 3);
    return 1;
  }
  const SwordStorageResult result = SwordStorage_Update(storage);
  // Code 2 opens the viewer on the named record and code 1 returns to travel; both let the
  // gameplay menu open again.
  if (result.code == 2) {
    // The storage names the record of the sword whose techniques to show.
    if (const GuestAddr view = MakeViewer(s); view != 0) TechniqueView_Open(view, result.record);
    Leave(s, gp::kModeViewer);
    SetI32(s + gp::kKeepMenuClosed, 0);
  } else if (result.code == 1) {
    Leave(s, gp::kModeTravel);
    SetI32(s + gp::kKeepMenuClosed, 0);
  }
  return 1;
}

std::int32_t ItemListStep(GuestAddr s) {
  const GuestAddr list = Word(s, gp::kItemList);
  if (list == 0) return 1;
  const bool left = ItemListScreen_Update(list);
  // The list's first word 4 ends loading; its left answer from that same frame is not acted on.
  if (I32(s + gp::kState) == 1 && I32(list) == 4) {
    SetI32(s + gp::kState, 3);
  } else if (left) {
    Leave(s, I32(s + gp::kPrevious));
    SetI32(s + gp::kKeepMenuClosed, 0);
  }
  return 1;
}

}  // namespace

// --- Pure parts ----------------------------------------------------------------

SequenceStep Sequence_Step(std::int32_t progress, std::int32_t timer, std::int32_t fps, std::uint16_t pressed,
                           std::span<const std::vector<std::uint32_t>> tables) {
  // The timer counts frames since the last match. Half a second of frames without one (30 at 60
  // fps) drops the progress before this press is tested.
  SequenceStep r{progress, timer + 1, 0};
  if (timer >= fps / 2) r.progress = 0;
  // All tables share one progress. A press matching the mask at the progress advances it, and
  // finishing a table resets progress and sets bit k; any other press resets. With masks {0x10,
  // 0x20}, pressing 0x10 and then 0x20 inside the window gives progress 1, then 2, which fires bit
  // 0.
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const std::vector<std::uint32_t>& table = tables[k];
    const auto at = static_cast<std::size_t>(std::max(r.progress, 0));
    // A progress past this table's end (left by a longer one) matches nothing.
    if (at < table.size() && (pressed & table[at]) != 0) {
      ++r.progress;
      r.timer = 0;
      if (static_cast<std::size_t>(r.progress) == table.size()) {
        r.progress = 0;
        r.fired |= 1u << k;
      }
    } else if (pressed != 0) {
      r.progress = 0;
      r.timer = 0;
    }
  }
  return r;
}

// The game leaves the choice of tables to the held shoulder buttons without
// a map of its own: one button held alone selects one table, R1 A, R2 B,
// L1 C, L2 D; any other combination selects none.
std::int32_t Sequence_Selected(std::uint16_t held) {
  switch (held & (kR1 | kR2 | kL1 | kL2)) {
    case kR1: return gm::kSequenceA;
    case kR2: return gm::kSequenceB;
    case kL1: return gm::kSequenceC;
    case kL2: return gm::kSequenceD;
    default: return -1;
  }
}

std::vector<std::uint32_t> Sequence_ReadTable(GuestAddr at) {
  std::vector<std::uint32_t> masks;
  // Reads at most kSequenceMax masks and stops early at the 0xffffffff terminator.
  for (std::uint32_t i = 0; i < gm::kSequenceMax; ++i) {
    const std::uint32_t mask = Guest_ReadU32(at + 4 * i);
    if (mask == 0xffffffffu) break;
    masks.push_back(mask);
  }
  return masks;
}

std::int32_t Tour_Pick(std::int32_t n, std::int32_t stop) {
  static constexpr std::int32_t kAreas[9] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
  static constexpr std::int32_t kSteps[6] = {1, 2, 4, 5, 7, 8};
  // Odd stops return to the town. Even stops walk the nine areas other than 6, starting from n,
  // with a step chosen by n/9 from 1, 2, 4, 5, 7 or 8. Each step is coprime with 9, so nine even
  // stops visit each area once. For n = 10 and stop 2, the step is kSteps[1] = 2 and the index
  // Wrap(10 + 2, 9) = 3, giving area 3.
  if (stop % 2 != 0) return kTourLoop;
  // A negative n wraps into range like a positive one.
  const std::int64_t step = kSteps[Wrap(n / 9, 6)];
  return kAreas[Wrap(std::int64_t{n} + std::int64_t{stop / 2} * step, 9)];
}

std::int32_t Tour_FirstOpen(std::int32_t choice, const std::array<bool, 10>& closed) {
  // Answers the choice if it is in range and open, else the lowest open area, else -1.
  if (choice >= 0 && choice < 10 && !closed[static_cast<std::size_t>(choice)]) return choice;
  for (std::size_t i = 0; i < closed.size(); ++i)
    if (!closed[i]) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t Tour_Seek(std::int32_t n, const std::array<bool, 10>& closed,
                       const std::function<const char*(std::int32_t area)>& script, std::int32_t when,
                       std::set<std::string>& seen, std::optional<std::string>* name) {
  // Scans all ten areas starting at n mod 10: n = 12 tries 2, 3, ..., 9, 0, 1.
  for (std::int64_t k = 0; k < 10; ++k) {
    const auto area = static_cast<std::int32_t>(Wrap(std::int64_t{n} + k, 10));
    if (closed[static_cast<std::size_t>(area)]) continue;
    // An area where nothing would start has nothing to wait for; an empty
    // name still counts, once per time.
    const char* found = script(area);
    if (found == nullptr) continue;
    // The first area whose script, paired with this time, has not been seen is chosen and
    // recorded. When there is none, name is cleared and the town is returned.
    if (seen.insert(std::string(found) + '@' + std::to_string(when)).second) {
      if (name != nullptr) *name = found;
      return area;
    }
  }
  if (name != nullptr) name->reset();
  return kTourLoop;
}

void Tour_Reset() { TourState() = Tour{}; }
std::int32_t Tour_Stops() { return TourState().stops; }

void Text_JoinBounded(GuestAddr dest, std::uint32_t capacity,
                      std::initializer_list<std::pair<GuestAddr, std::uint32_t>> parts) {
  // Copies UTF-16 units part by part, each part up to its limit or its terminator, while keeping
  // one unit for the final terminator; null parts are skipped. Capacity 4 with "AB" and "CD"
  // writes "ABC" and a 0.
  if (capacity == 0) return;
  std::uint32_t n = 0;
  for (const auto& [text, limit] : parts) {
    if (text == 0) continue;
    for (std::uint32_t i = 0; i < limit && n + 1 < capacity; ++i) {
      const std::uint16_t unit = Guest_ReadU16(text + 2 * i);
      if (unit == 0) break;
      Guest_WriteU16(dest + 2 * n++, unit);
    }
  }
  Guest_WriteU16(dest + 2 * n, 0);
}

// --- The scene's steps -----------------------------------------------------------

void GameplayScene_PauseSequences(GuestAddr s) { TestSequence(s, Sequence_Selected(Held(s))); }

void GameplayScene_ShowCaption(GuestAddr s, GuestAddr text) {
  const GuestAddr request = Alloc(kCaptionSize);
  if (request == 0) return;
  Guest_WriteI16(request, static_cast<std::int16_t>(hal::gs::Gs_ScreenX(256, -1)));
  Guest_WriteI16(request + 2, static_cast<std::int16_t>(hal::gs::Gs_ScreenY(-1024, 1)));
  Guest_WriteU32(request + 4, kCaptionDepth);
  // Alpha sits in the top byte: alpha 128 gives 0x80f0f0f0.
  Guest_WriteU32(request + 8, (static_cast<std::uint32_t>(I32(s + gp::kPopupAlpha)) << 24) | kCaptionColour);
  // The text goes as a string holder: +16 points at a word that holds it.
  Guest_WriteU32(request + 16, request + 20);
  Guest_WriteU32(request + 20, text);
  RenderEffect_Request(Env(), kCaptionEffect, request, 0);
  // The request block is freed right after RenderEffect_Request returns.
  Free(request);
}

std::int32_t GameplayScene_TravelStep(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  const std::int32_t word = I32(s + gp::kCalendarWord);
  // A pending period with bit 0x10 shows the eye catch instead of the map. Bit 0x1 starts it once
  // and sets state 2; when it ends, the HUD is cleared, the word zeroed and the state set to 0.
  if (I32(s + gp::kPeriodPending) != 0 && (word & 0x10) != 0) {
    const GuestAddr hud = Hud();
    if ((word & 0x1) != 0) {
      Hud_LoadSprites(hud);
      EyeCatch_Start(hud);
      SetI32(s + gp::kCalendarWord, word & ~0x1);
      SetI32(s + gp::kState, 2);
    } else if (!EyeCatch_IsRunning(hud)) {
      EyeCatch_Stop(hud);
      Hud_Clear(hud);
      SetI32(s + gp::kCalendarWord, 0);
      SetI32(s + gp::kState, 0);
    }
    Hud_Update(hud);
    return 1;
  }
  const GuestAddr map = Word(s, gp::kTravelMap);
  if (map == 0) return 1;
  // The first frame opens the map. It plays the travel music for the time band unless paused and
  // takes the area from the state; a pending period opens with the intro, which also clears the
  // pending flag, the calendar word and the menu.
  if (I32(map + travel_map::kOpened) == 0) {
    if (!Paused(s) && state != 0)
      Sound_PlayBgm(I32(gm::kTravelTracks + 4 * static_cast<GuestAddr>(GameState{state}.time_band().get())), 1, 0,
                       0x3fff);
    SetI32(s + gp::kArea, state == 0 ? 0 : GameState{state}.area().get());
    if (I32(s + gp::kPeriodPending) != 0) {
      c.travel_map_open_with_intro(map, I32(s + gp::kChosenArea));
      SetI32(s + gp::kPeriodPending, 0);
      SetI32(s + gp::kCalendarWord, 0);
      SetMenuState(s, 0);
    } else {
      c.travel_map_open(map, I32(s + gp::kChosenArea));
    }
  }
  // Sequence E is tested on the map every frame, and the tour moves the cursor before the map's
  // update reads it.
  TestSequence(s, gm::kSequenceE);
  TourChoose(map);
  const std::int32_t chosen = c.travel_map_update(map);
  SetI32(s + gp::kChosenArea, I32(map + travel_map::kCursor));
  // The gameplay menu is closed while the map shows a window or its intro, and given type 4 once
  // neither shows.
  if (I32(map + travel_map::kWindow) != 0 || Guest_ReadU8(map + travel_map::kIntro) != 0) {
    if (MenuState(s) != 0) SetMenuState(s, 0);
  } else if (MenuState(s) == 0) {
    SetMenuState(s, 4);
  }
  // The map waits only while its parts load: one whose open failed (its
  // sprites or its layout could not be read) never gets there, and its
  // update answers at once, so the scene goes on with the area at opening.
  const bool running = I32(map + travel_map::kStep) == 3;
  if (!running && chosen == 0) return 1;
  if (running && I32(s + gp::kState) == 1) {
    SetI32(s + gp::kState, 2);
    return 1;
  }
  // Nothing is taken while the fade-out runs, while paused, or without a choice.
  if (I32(s + gp::kState) == 7 || Paused(s) || chosen == 0) return 1;
  const std::int32_t area = I32(s + gp::kChosenArea);
  if (!running) {
    std::printf("[scene] the travel map could not be opened; going on in area %d\n", area);
    std::fflush(stdout);
  }
  SetI32(s + gp::kWait, 0);
  // A non-zero scene word in the state sends the scene to the field mode; otherwise it goes to
  // play.
  Leave(s, state != 0 && GameState{state}.scene_word() != 0 ? gp::kModeField : gp::kModePlay);
  SetI32(s + gp::kArea, area);
  if (state != 0) GameState{state}.area() = static_cast<std::uint8_t>(area);
  if (Tour& t = ReadTour(); t.on) {
    ++t.stops;
    std::printf("[tour] stop %d: area %d, day %d period %d\n", t.stops, area,
                state == 0 ? 0 : GameState{state}.day().get(), state == 0 ? 0 : GameState{state}.period().get());
    std::fflush(stdout);
  }
  // Area 10 overrides kNext so that the scene is left.
  if (area == 10) SetI32(s + gp::kNext, gp::kNextLeave);
  return 1;
}

std::int32_t GameplayScene_ModeStep(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  const std::int32_t mode = I32(s + gp::kMode);
  // The field and play modes step the event player unless the field's hold value is non-zero, in
  // which case they only check whether it runs; the modes numbered between them do nothing here.
  if (mode >= gp::kModeField && mode <= gp::kModePlay) {
    const GuestAddr f = FieldOf(s);
    if (f == 0) return 1;
    const GuestAddr player = Word(s, gp::kEventPlayer);
    bool e = false;
    if (std::bit_cast<float>(Field{f}.hold().get()) != 0.0f)
      e = player != 0 && EventPlayer{player}.state() == kPlayerRunning;
    else
      e = player != 0 && c.event_player_step(player) != 0;
    if (mode == gp::kModeField) return FieldStep(s, e);
    if (mode == gp::kModePlay) return PlayStep(s, e);
    return 1;
  }
  switch (mode) {
    case gp::kModeTravel: return GameplayScene_TravelStep(s);
    case gp::kModeOptions: return OptionsStep(s);
    case gp::kModePause: return PauseStep(s);
    case gp::kModeViewer: return ViewerStep(s);
    case gp::kModeSave: return SaveStep(s);
    case gp::kModeStorage: return StorageStep(s);
    case gp::kModeItemList: return ItemListStep(s);
    default: return 1;
  }
}
