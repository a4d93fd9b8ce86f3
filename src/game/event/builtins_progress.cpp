// Progress built-ins: the calendar, areas, flags and counters of the game
// state, the forge, the player's pose and message, and the control of
// script threads (Wait, WaitFor, Rapid, Require, StartScript).
#include <algorithm>
#include <cstdio>

#include "files/game_data.h"
#include "game/chara/forge.h"
#include "game/chara/item_db.h"
#include "game/chara/sword_choice.h"
#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "game/event/script_load.h"
#include "game/event/text_wrap.h"
#include "game/flow/main_loop.h"
#include "game/world/calendar.h"
#include "game/world/drops.h"
#include "game/world/field.h"
#include "guest/game_state.h"

namespace {

// Longest texts read from forge records: a sword's name, an appraisal text.
constexpr std::uint32_t kWeaponNameUnits = 44;
constexpr std::uint32_t kAppraisalUnits = 1024;

// A UTF-16 text of guest memory up to its 0, at most `limit` units and never
// past guest memory (a save may hold an unterminated name).
std::u16string GuestText(GuestAddr text, std::uint32_t limit) {
  std::u16string out;
  // Reading stops at a 0 unit, at `limit` units, or at the first unit outside guest memory. A null
  // text gives an empty string.
  for (std::uint32_t i = 0; text != 0 && i < limit && Guest_InRange(text + 2 * i, 2); ++i) {
    const char16_t c = Guest_ReadU16(text + 2 * i);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The event block, where the pause menu shows a script's message.
GuestAddr MessageBlock() {
  const GameState s = Event_GameStateView();
  // Returns 0 unless the whole block lies in guest memory, so callers can write anywhere in it
  // without further checks.
  return s && Guest_InRange(s.event_block(), GameState::kEventBlockSize) ? s.event_block() : 0;
}

void ClearMessage() {
  if (const GuestAddr m = MessageBlock())
    for (std::uint32_t i = 0; i < GameState::kEventBlockSize; i += 4) Guest_WriteU32(m + i, 0);
}

// The script named by argument 0, loaded; `name` gets its narrowed name, or
// "?" when argument 0 is no String.
std::shared_ptr<qel::Code> LoadNamed(const qel::Frame& f, std::string& name) {
  const std::u16string* s = f.GetString(0);
  name = s ? qel::Narrow(*s) : "?";
  // No lookup happens when argument 0 is no String. The caller then reports the name "?".
  return s ? Event_LoadScript(name) : nullptr;
}

int WaitStart(qel::Frame& f) {
  // Sets stepsPerFrame to 10 before the argument check, so it is set even when the call fails.
  if (CurrentPlayer) CurrentPlayer->stepsPerFrame = 10;
  std::int32_t frames = 0;
  float seconds = 0.0f;
  // An Int argument counts frames. A Float counts seconds at the current frame rate, or at a fixed
  // 30 when the second argument is the Int 0. Any other argument makes start return 0.
  if (f.GetInt(0, frames)) {
    Wait_SetFirst(f, frames);
  } else if (f.GetFloat(0, seconds)) {
    std::int32_t flag = 1;
    const float rate = f.ArgCount() >= 2 && f.GetInt(1, flag) && flag == 0 ? 30.0f
                                                                           : static_cast<float>(Event_FrameRate());
    Wait_SetFirst(f, Event_SecondsToFrames(seconds, rate));
  } else {
    return 0;
  }
  return 1;
}

// Counts down once per poll, so a count of n takes n + 1 polls. For a count of 3, the stored value
// goes 2, 1, 0 with a result of 1 each time, and the fourth poll returns 2.
int WaitPoll(qel::Frame& f) {
  const std::int32_t c = Wait_First(f);
  if (c < 1) return 2;
  Wait_SetFirst(f, c - 1);
  return 1;
}

int WaitForStart(qel::Frame& f) {
  // WaitFor needs a condition. State 0 means the condition has not been called yet.
  if (f.ArgCount() == 0) return 0;
  Wait_SetFirst(f, 0);
  return 1;
}

int WaitForPoll(qel::Frame& f) {
  const std::int32_t state = Wait_First(f);
  if (state == 0) {
    // The condition gets an owner of its own: with WaitFor's, the `return`
    // that hands back its value would unwind WaitFor's frame as well.
    Wait_SetFirst(f, 1);
    // The condition runs with f.self as its self, an empty argument list and a fresh object. Its
    // result is read in state 1.
    f.thread->PushCall(f.self, f.GetArg(0), f.vm().NewList(), f.vm().NewObject());
    return 0;
  }
  if (state == 1) {
    const qel::Ref& r = f.thread->result;
    // A result that is no Int answers 5 instead of ending or waiting.
    if (!qel::Is(r, qel::Type::Int)) return 5;
    // A nonzero result ends the wait with 2. A zero moves to state 2 to wait before the next try.
    if (static_cast<const qel::Int&>(*r).value != 0) return 2;
    Wait_SetFirst(f, 2);
    return 0;
  }
  // States 2 to 9 each return 1 and step up by one, which is eight polls. State 10 returns to
  // state 0, which calls the condition again.
  if (state >= 10) {
    Wait_SetFirst(f, 0);
    return 0;
  }
  Wait_SetFirst(f, state + 1);
  return 1;
}

int Require(Player*, qel::Frame& f) {
  std::string name;
  if (std::shared_ptr<qel::Code> code = LoadNamed(f, name)) {
    qel::VM& vm = f.vm();
    // The script runs above this call, on this thread, to its end.
    f.thread->PushCall(vm.root, std::move(code), vm.NewList(), vm.NewObject());
    return 1;
  }
  // A missing script raises a VM error and answers 0.
  f.vm().Error("script not found: " + name);
  return 0;
}

int StartScript(Player* p, qel::Frame& f) {
  // Clears the sword choice and the root's OnCancelEvent handler before the new script starts, so
  // the earlier script's handler never fires for it.
  SwordChoice_Reset();
  qel::VM& vm = f.vm();
  vm.root->attrs.erase("OnCancelEvent");
  std::string name;
  std::shared_ptr<qel::Code> code = LoadNamed(f, name);
  if (!code) {
    vm.Error("script not found: " + name);
    return 0;
  }
  std::printf("[event] StartScript %s\n", name.c_str());
  std::fflush(stdout);
  // The script runs on a thread of its own, so the caller carries on without waiting.
  vm.StartThread(vm.root, std::move(code), vm.NewList(), vm.NewObject());
  // The loading flag is set to 1 only if it is still 0. Any other value is kept.
  if (Guest_ReadU32(kGuestLoadingFlag) == 0) Guest_WriteU32(kGuestLoadingFlag, 1);
  if (p) {
    p->stepsPerFrame = 9999;
    // The message block is cleared only when the field's mode word can be read and is 0.
    if (p->field != 0 && Guest_InRange(Field{p->field}.mode().addr(), 4) && Field{p->field}.mode() == 0)
      ClearMessage();
  }
  return 1;
}

void SetPlayerPose(qel::Frame& f) {
  const auto pose = Event_StateField(&GameState::matrix);
  if (!pose) return;
  const Locator* l = Event_AsLocator(f.GetArg(0));
  // Uses the default Locator when argument 0 is no Locator.
  const float* m = l ? l->m : Event_DefaultLocator()->m;
  const std::array<float, 4>& origin = ScriptOrigin();
  for (std::uint32_t i = 0; i < 16; ++i) {
    // The script origin is added to elements 12 to 14 only. With m[12]=1 and origin x=10, the pose
    // gets 11. Element 15 and the rotation are copied unchanged.
    const float v = i >= 12 && i < 15 ? m[i] + origin[i - 12] : m[i];
    (*pose)[i] = v;
  }
}

void SetMessage(qel::Frame& f) {
  const std::u16string* text = f.GetString(0);
  if (!text) return;
  const std::u16string wrapped = TextWrap(*text, 0.92f, 8000);
  // A wrapped text of 128 units or more is dropped entirely. A text that fits is written with a 0
  // after it, so at most 128 units are stored.
  if (wrapped.size() >= 128) return;
  const GuestAddr m = MessageBlock();
  if (!m) return;
  for (std::size_t i = 0; i < wrapped.size(); ++i) Guest_WriteU16(m + 2 * static_cast<GuestAddr>(i), wrapped[i]);
  Guest_WriteU16(m + 2 * static_cast<GuestAddr>(wrapped.size()), 0);
}

// A forge built-in answering Int(fn(slot)), slot defaulting to -1.
void RegForge(const qel::Ref& obj, const char* name, std::int32_t (*fn)(std::int32_t),
              std::int32_t fallback = -1) {
  // The slot argument falls back to `fallback` when it is absent, and fn's value becomes an Int
  // result.
  Reg(obj, name, 0, [fn, fallback](Player*, qel::Frame& f) {
    Event_SetIntResult(f, fn(Event_IntArg(f, 0, fallback)));
    return 1;
  });
}

}  // namespace

void BuildEventFlag(const qel::Ref& obj) {
  Reg(obj, "GetDay", 0, [](Player*, qel::Frame& f) {
    // The state stores the day from 0, while scripts count from 1.
    if (const auto day = Event_StateField(&GameState::day)) Event_SetIntResult(f, *day + 1);
    return 1;
  });
  Reg(obj, "SetDay", 1, [](Player*, qel::Frame& f) {
    const std::int32_t d = Event_IntArg(f, 0, 0);
    // Only days 1 to 10 are stored, as 0 to 9. Other values are ignored.
    if (auto day = Event_StateField(&GameState::day); day && d >= 1 && d <= 10)
      *day = static_cast<std::uint8_t>(d - 1);
    return 1;
  });
  Reg(obj, "GetPhase", 0, [](Player*, qel::Frame& f) {
    if (const auto period = Event_StateField(&GameState::period)) Event_SetIntResult(f, *period + 1);
    return 1;
  });
  Reg(obj, "SetPhase", 1, [](Player*, qel::Frame& f) {
    const std::int32_t p = Event_IntArg(f, 0, 0);
    // Only phases 1 to 5 are accepted, stored as 0 to 4.
    if (auto period = Event_StateField(&GameState::period); period && p >= 1 && p <= 5)
      *period = static_cast<std::uint8_t>(p - 1);
    return 1;
  });
  Reg(obj, "AddPhase", 1, [](Player*, qel::Frame& f) {
    const GuestAddr cal = Calendar_Get();
    // The argument is added to the calendar's pending periods, not to the period itself. The sum
    // is done as unsigned, so it wraps instead of overflowing a signed value.
    if (const Calendar calendar{cal}; cal != 0 && Guest_InRange(calendar.pending_periods().addr(), 4))
      calendar.pending_periods() = static_cast<std::int32_t>(static_cast<std::uint32_t>(calendar.pending_periods()) +
                                                            static_cast<std::uint32_t>(Event_IntArg(f, 0, 0)));
    return 1;
  });
  Reg(obj, "GetMapID", 0, [](Player*, qel::Frame& f) {
    const auto area = Event_StateField(&GameState::area);
    const auto band = Event_StateField(&GameState::time_band);
    // The map id comes from the game data for both the area and the time band. No result is set
    // without either of them.
    if (area && band) Event_SetIntResult(f, GameData_AreaMap(GameData_Get(), *area, *band));
    return 1;
  });
  Reg(obj, "SetMapID", 1, [](Player*, qel::Frame& f) {
    // Only the low 8 bits of the argument are stored.
    if (auto area = Event_StateField(&GameState::area)) *area = static_cast<std::uint8_t>(Event_IntArg(f, 0, 0));
    return 1;
  });
  // Flag n mod 256 for reading (so -1 reads flag 255), n clamped to 0..255
  // for writing.
  Reg(obj, "GetFlag", 1, [](Player*, qel::Frame& f) {
    const std::uint32_t n = static_cast<std::uint32_t>(Event_IntArg(f, 0, 0)) & 255;
    if (const auto flags = Event_StateField(&GameState::flags)) Event_SetIntResult(f, (*flags)[n]);
    return 1;
  });
  Reg(obj, "SetFlag", 2, [](Player*, qel::Frame& f) {
    // The index is clamped: -1 writes flag 0 and 300 writes flag 255. The value keeps its low 8
    // bits only.
    const std::int32_t n = std::clamp(Event_IntArg(f, 0, 0), 0, 255);
    if (const auto flags = Event_StateField(&GameState::flags))
      (*flags)[static_cast<std::uint32_t>(n)] = static_cast<std::uint8_t>(Event_IntArg(f, 1, 0));
    return 1;
  });
}

void BuildNumbers(const qel::Ref& root, const qel::Ref& eventFlag) {
  RegFaction(root, "PowerPoint", &GameState::power_points);
  RegFaction(root, "TrustPoint", &GameState::trust_points);
  Reg(root, "GetStaminaPoint", 0, [](Player*, qel::Frame& f) {
    const auto rest = Event_StateField(&GameState::rest);
    // A result is set only when both rest and its maximum are present.
    if (rest && Event_StateField(&GameState::rest_max)) Event_SetIntResult(f, *rest);
    return 1;
  });
  Reg(root, "SetStaminaPoint", 1, [](Player*, qel::Frame& f) {
    const std::int32_t n = Event_IntArg(f, 0, 0);
    auto rest = Event_StateField(&GameState::rest);
    const auto rest_max = Event_StateField(&GameState::rest_max);
    // The value is clamped to the range 0 to rest_max. For example, 150 with a maximum of 100
    // stores 100, and -5 stores 0.
    if (rest && rest_max) *rest = static_cast<std::int16_t>(n < 0 ? 0 : std::min<std::int32_t>(n, *rest_max));
    return 1;
  });
  Reg(root, "AddStaminaPoint", 1, [](Player*, qel::Frame& f) {
    auto rest = Event_StateField(&GameState::rest);
    const auto rest_max = Event_StateField(&GameState::rest_max);
    if (rest && rest_max) {
      // The sum is done in 64 bits so a large argument cannot overflow. With rest 90 and a maximum
      // of 100, adding 30 gives 100 and adding -200 gives 0.
      const std::int64_t sum = std::int64_t{*rest} + Event_IntArg(f, 0, 0);
      *rest = static_cast<std::int16_t>(sum < 0 ? 0 : std::min<std::int64_t>(sum, *rest_max));
    }
    return 1;
  });
  Reg(root, "ReleaseDropWeapon", 0, [](Player*, qel::Frame&) {
    // Nothing is cleared when the item database word is 0.
    if (const GuestAddr m = Guest_ReadU32(kItemDbWord)) Drops_Clear(m);
    return 1;
  });
  Reg(root, "GetFPS", 0, [](Player*, qel::Frame& f) {
    Event_SetIntResult(f, Event_FrameRate());
    return 1;
  });

  RegInt(eventFlag, "QuillPoint", &GameState::points);
  RegInt(eventFlag, "EvaluationPoint", &GameState::points_divisor);
  Reg(eventFlag, "SetExitStatus", 1, [](Player* p, qel::Frame& f) {
    if (p) p->exitStatus = Event_IntArg(f, 0, 0);
    return 1;
  });
  Reg(eventFlag, "AddYuukakuUseNum", 0, [](Player*, qel::Frame& f) {
    if (auto uses = Event_StateField(&GameState::yuukaku_uses)) {
      // A sum below 0 is stored as 0.
      const std::int64_t v = std::int64_t{*uses} + Event_IntArg(f, 0, 0);
      *uses = v < 0 ? 0 : static_cast<std::uint16_t>(v);
    }
    return 1;
  });
  RegForge(eventFlag, "CheckForgeHardness", &Forge_CheckHardness);
  RegForge(eventFlag, "CheckForgeQuality", &Forge_CheckQuality);
  RegForge(eventFlag, "CheckForgeSuccess", &Forge_CheckSuccess);
  RegForge(eventFlag, "CheckJudge", &Forge_CheckJudge);
  RegForge(eventFlag, "GetKoudo", &Forge_GetKoudo);
  // GetUpParam's slot defaults to 0, unlike the other forge queries, which default to -1.
  RegForge(eventFlag, "GetUpParam", &Forge_GetUpParam, 0);
  Reg(eventFlag, "SetWeaponSecret", 0, [](Player*, qel::Frame& f) {
    Forge_SetWeaponSecret(Event_IntArg(f, 0, -1));
    return 1;
  });
  RegForge(eventFlag, "ForgePenalty", &Forge_Penalty);
  Reg(eventFlag, "ForgeHardness", 0, [](Player*, qel::Frame& f) {
    Forge_Hardness(Event_IntArg(f, 0, -1));
    return 1;
  });
  const char* judges[] = {"JudgeParam_Attack", "JudgeParam_Defense", "JudgeParam_Quality",
                          "JudgeParam_Kill",   "JudgeParam_Experience", "JudgeParam_Name"};
  // Each registered name passes its array position as kind: Attack 0 through Name 5.
  for (std::int32_t kind = 0; kind < 6; ++kind)
    Reg(eventFlag, judges[kind], 0, [kind](Player*, qel::Frame& f) {
      Event_SetIntResult(f, Forge_JudgeParam(Event_IntArg(f, 0, -1), kind));
      return 1;
    });
  Reg(eventFlag, "GetFirstName", 0, [](Player*, qel::Frame& f) {
    const GuestAddr text = Forge_GetFirstName(Event_IntArg(f, 0, -1));
    // First names are read up to the appraisal length, while weapon names are read up to their
    // shorter length.
    f.thread->result = f.vm().NewString(GuestText(text, kAppraisalUnits));
    return 1;
  });
  Reg(eventFlag, "SetFirstName", 0, [](Player*, qel::Frame& f) {
    Forge_SetFirstName(Event_IntArg(f, 0, -1), Event_IntArg(f, 1, -1));
    return 1;
  });
  Reg(eventFlag, "GetWeaponName", 0, [](Player*, qel::Frame& f) {
    const GuestAddr text = Forge_GetWeaponName(Event_IntArg(f, 0, -1));
    f.thread->result = f.vm().NewString(GuestText(text, kWeaponNameUnits));
    return 1;
  });
  Reg(eventFlag, "ForgeQuality", 0, [](Player*, qel::Frame& f) {
    Forge_Quality(Event_IntArg(f, 0, -1), Event_IntArg(f, 1, 0), Event_IntArg(f, 2, 0));
    return 1;
  });
  Reg(eventFlag, "SetEndingID", 0, [](Player*, qel::Frame& f) {
    if (auto ending = Event_StateField(&GameState::ending_id)) *ending = static_cast<std::int16_t>(Event_IntArg(f, 0, 0));
    return 1;
  });
  Reg(eventFlag, "SetPlayerPose", 0, [](Player*, qel::Frame& f) {
    SetPlayerPose(f);
    return 1;
  });
  Reg(eventFlag, "SetMessage", 1, [](Player*, qel::Frame& f) {
    SetMessage(f);
    return 1;
  });
  Reg(eventFlag, "ClearMessage", 0, [](Player*, qel::Frame&) {
    ClearMessage();
    return 1;
  });
}

void BuildRoot(const qel::Ref& obj) {
  RegWait(obj, "Wait", 0, WaitStart, WaitPoll);
  RegWait(obj, "WaitFor", 0, WaitForStart, WaitForPoll);
  Reg(obj, "Rapid", 0, [](Player* p, qel::Frame& f) {
    if (p) p->stepsPerFrame = Event_IntArg(f, 0, 100);
    return 1;
  });
  Reg(obj, "Require", 1, Require);
  Reg(obj, "StartScript", 1, StartScript);
}
