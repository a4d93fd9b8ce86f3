// UI built-ins: speech lines and choices through the talk manager, messages,
// signboards, money and the friend's gauge on the heads-up display, pad
// vibration, the shop, the weapon and home menus, and a wait the player can
// cut short.
#include "game/event/builtins_ui.h"

#include "game/event/builtins_chara.h"
#include "game/event/event_state.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/shop.h"
#include "game/ui/talk.h"
#include "game/world/field.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace {

// Values of the field's mode word. 1 is free play on the field, and 3 and 4 open the weapon and
// home menus.
constexpr std::int32_t kStateNormal = 1, kStateWeaponMenu = 3, kStateHomeMenu = 4;
// Either shop result counts as a purchase for Shop.
constexpr std::int32_t kShopBought = 9, kShopBoughtToo = 10;
// The first mask is used for skip presses while the field is in its normal mode. The second is
// used in every other case.
constexpr std::uint16_t kSkipButtonsField = 0xf0, kSkipButtons = 0x60;
constexpr std::int32_t kSkipSound = 7, kFullVolume = 0x3fff;

// The player's field, 0 without one.
GuestAddr PlayerField(const Player* p) { return Event_PlayerField(p, &Field::talk); }

GuestAddr PlayerTalk(const Player* p) {
  const GuestAddr field = PlayerField(p);
  // Answers 0 without a field or when its talk pointer fails Event_GuestPointer's check with the
  // manager's size.
  return field ? Event_GuestPointer(Field{field}.talk().addr(), TalkManager::kSize) : 0;
}

GuestAddr Hud() { return Guest_ReadU32(kGuestHudManagerWord); }

// The text of argument `index` in the shared text block, or 0 when the
// argument is no String (or there is no block).
GuestAddr TextArg(const qel::Frame& f, std::uint64_t index) {
  // The text is copied into the shared block on every call, so each call gets its own copy.
  const std::u16string* s = f.GetString(index);
  return s ? Event_CopyText(*s) : 0;
}

// Speaker (argument `index`) and listener (the next) of a speech line; false
// unless the talk manager and both characters are there.
struct Talkers {
  GuestAddr manager = 0, speaker = 0, listener = 0;
};
// The speaker is argument `index` and the listener is argument `index + 1`. The manager is filled
// in even when the call returns false.
bool GetTalkers(const Player* p, const qel::Frame& f, std::uint64_t index, Talkers& t) {
  const CharaScene s = Event_CharaScene(p);
  t.manager = PlayerTalk(p);
  if (!s || t.manager == 0) return false;
  t.speaker = s.Status(Event_IntArg(f, index));
  t.listener = s.Status(Event_IntArg(f, index + 1));
  return t.speaker != 0 && t.listener != 0;
}

void SetSerif(Player* p, qel::Frame& f) {
  Talkers t;
  // Argument 0 is the text, 1 and 2 are the speaker and listener, 3 is frames (default -1) and 4
  // is the shape. The text is copied only once the talkers are found.
  if (!f.GetString(0) || !GetTalkers(p, f, 1, t)) return;
  if (const GuestAddr text = TextArg(f, 0))
    Talk_SetSerif(t.manager, t.speaker, t.listener, text, Event_IntArg(f, 4), Event_IntArg(f, 3, -1));
}

void SetSerif2(Player* p, qel::Frame& f) {
  Talkers t;
  if (!f.GetString(0) || !GetTalkers(p, f, 1, t)) return;
  const GuestAddr text = TextArg(f, 0);
  if (text == 0) return;
  // The serif record is a shared event block, refilled in full on each call before its address
  // goes to the talk manager. Arguments 5 and 6 give the position.
  const SerifRequest r{Event_Block(EventBlock::kSerifRecord)};
  if (!r) return;
  r.flags() = 1;
  r.speaker() = GuestPtr<CharaStatus>(t.speaker);
  r.listener() = GuestPtr<CharaStatus>(t.listener);
  r.text() = GuestPtr<GuestField<std::uint16_t>>(text);
  r.shape() = Event_IntArg(f, 4);
  r.frames() = Event_IntArg(f, 3, -1);
  r.x() = Event_IntArg(f, 5);
  r.y() = Event_IntArg(f, 6);
  Talk_SetSerif2(t.manager, r.addr());
}

void SetTalkSelect(Player* p, qel::Frame& f) {
  Talkers t;
  if (!f.GetString(1) || !GetTalkers(p, f, 2, t)) return;
  const GuestAddr text = TextArg(f, 1);
  if (text == 0) return;
  // Arguments 6 and 7 give the position. The position flag is set only when both are present, that
  // is, not -1.
  const std::int32_t a = Event_IntArg(f, 6, -1), b = Event_IntArg(f, 7, -1);
  const TalkSelectRequest r{Event_Block(EventBlock::kSelectRecord)};
  if (!r) return;
  r.speaker() = GuestPtr<CharaStatus>(t.speaker);
  r.listener() = GuestPtr<CharaStatus>(t.listener);
  r.frames() = Event_IntArg(f, 4, -1);
  r.shape() = Event_IntArg(f, 5);
  r.hint() = -1;
  r.text() = GuestPtr<GuestField<std::uint16_t>>(text);
  r.position_flag() = a != -1 && b != -1 ? 1 : 0;
  r.x() = a;
  r.y() = b;
  // Argument 0 is passed to the talk manager on its own. Argument 1 is the text, 2 and 3 the
  // talkers, 4 the frames and 5 the shape.
  Talk_SetTalkSelect(t.manager, Event_IntArg(f, 0), r.addr());
}

void GetTalkSelectID(Player* p, qel::Frame& f) {
  if (const GuestAddr m = PlayerTalk(p))
    Event_SetIntResult(f, static_cast<std::int32_t>(static_cast<std::uint32_t>(TalkManager{m}.answer().get()) - 1u));
}

void IsTalkSelected(Player* p, qel::Frame& f) {
  if (const GuestAddr m = PlayerTalk(p))
    Event_SetIntResult(f, Talk_IsLineActive(m, TalkManager{m}.select_line()) ? 0 : 1);
}

void DeleteSelect(Player* p, qel::Frame&) {
  if (const GuestAddr m = PlayerTalk(p)) Talk_DeleteSelect(m);
}

void DeleteSerif(Player* p, qel::Frame&) {
  if (const GuestAddr m = PlayerTalk(p)) Talk_DeleteSerif(m, -1);
}

void AddMessage(Player*, qel::Frame& f) {
  if (!f.GetString(0)) return;
  std::int32_t frames = 0;
  // The duration stays 0 frames unless argument 1 is a Float. Negative seconds become -1.
  if (qel::Is(f.GetArg(1), qel::Type::Float)) {
    const float seconds = Event_FloatArg(f, 1);
    frames = seconds < 0.0f ? -1 : Event_SecondsToFrames(seconds);
  }
  if (const GuestAddr text = TextArg(f, 0)) Hud_AddMessage(Hud(), text, frames, Event_IntArg(f, 2));
}

void DeleteMessage(Player*, qel::Frame&) { Hud_DeleteMessage(Hud()); }
void ShowKanban(Player*, qel::Frame& f) { Hud_ShowKanban(Hud(), Event_IntArg(f, 0)); }
void HideKanban(Player*, qel::Frame&) { Hud_HideKanban(Hud()); }

void Syojikin(Player*, qel::Frame& f) {
  // A nonzero argument 0 shows the money with arguments 1 and 2. Zero hides it.
  if (Event_IntArg(f, 0) != 0) Hud_ShowMoney(Hud(), Event_IntArg(f, 1), Event_IntArg(f, 2));
  else Hud_HideMoney(Hud());
}

void FriendLife(Player* p, qel::Frame& f) {
  // The gauge is cleared first, so every early return leaves it hidden.
  Hud_SetFriendLife(Hud(), 0);
  const CharaScene s = Event_CharaScene(p);
  const std::int32_t id = Event_IntArg(f, 0);
  // Goes on only when the character or its twin is present. The gauge then follows the acting
  // character's status.
  if (!s || (!s.Status(id) && !s.Status(Event_TwinId(id)))) return;
  if (const GuestAddr status = s.Status(Event_ActingId(s.field, id))) Hud_SetFriendLife(Hud(), status);
}

void HideFriendLife(Player*, qel::Frame&) { Hud_SetFriendLife(Hud(), 0); }

void PadWave(Player*, qel::Frame& f) {
  const GuestAddr r = Event_Block(EventBlock::kPadRequest);
  if (r == 0) return;
  // The whole request is zeroed so that fields not set below are 0. The defaults are on 1,
  // strength 128, step length 5 and polls 5.
  for (std::uint32_t i = 0; i < VibrationRequest::kSize; i += 4) Guest_WriteU32(r + i, 0);
  const VibrationRequest request{r};
  request.on()[0] = static_cast<std::uint8_t>(Event_IntArg(f, 0, 1));
  request.strength()[0] = static_cast<std::uint8_t>(Event_IntArg(f, 1, 128));
  request.step_length() = static_cast<std::int16_t>(Event_IntArg(f, 2, 5));
  request.polls() = static_cast<std::int16_t>(Event_IntArg(f, 3, 5));
  Pad_SetVibration(Pad_GetManager(), 0, r);
}

int ShopStart(qel::Frame& f) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  const GuestAddr hud = Hud();
  if (!s || hud == 0) return 0;
  const ShopOpening r{Event_Block(EventBlock::kShopRecord)};
  if (!r) return 0;
  // Argument 0 is the shop index, 1 the listener and 2 the keeper. A missing character becomes a 0
  // pointer.
  r.index() = Event_IntArg(f, 0);
  r.listener() = GuestPtr<CharaStatus>(s.Status(Event_IntArg(f, 1)));
  r.keeper() = GuestPtr<CharaStatus>(s.Status(Event_IntArg(f, 2)));
  Shop_OpenForEvent(hud, r.addr());
  return 1;
}

int ShopPoll(qel::Frame& f) {
  const GuestAddr hud = Hud();
  // The poll keeps waiting while the shop is open. When it closes, the result is 1 for a purchase
  // and 0 for anything else, including an unreachable manager.
  if (hud != 0 && Shop_IsOpen(hud)) return 1;
  const GuestPtr<HudManager> manager(hud);
  const std::int32_t answer = manager.Reachable() ? manager->shop_result().get() : 0;
  Event_SetIntResult(f, answer == kShopBought || answer == kShopBoughtToo ? 1 : 0);
  return 2;
}

// The weapon and home menus: the field's state opens one, which leaves its
// answer in the field once chosen.
using FieldAnswer = GuestField<std::int32_t> (Field::*)() const;

template <std::int32_t State, FieldAnswer Answer>
int MenuStart(qel::Frame&) {
  const GuestAddr field = PlayerField(CurrentPlayer);
  if (field == 0) return 0;
  const Field fld{field};
  // Setting the mode opens the menu. The answer slot is zeroed so the poll waits for a new answer
  // instead of an old one.
  fld.mode() = State;
  (fld.*Answer)() = 0;
  return 1;
}

template <FieldAnswer Answer>
int MenuPoll(qel::Frame& f) {
  const GuestAddr field = PlayerField(CurrentPlayer);
  // Without a field the wait ends and sets no result.
  if (field == 0) return 2;
  const std::int32_t answer = (Field{field}.*Answer)();
  if (answer == 0) return 1;
  Event_SetIntResult(f, answer);
  return 2;
}

// Wait: first the frames left, second 1 when timed.
int WaitStart(qel::Frame& f) {
  // Without an argument the wait lasts 60 times the frame rate in seconds. An argument of -1 makes
  // it untimed, so only a skip press ends it.
  const float seconds = Event_FloatArgOr(f, 0, 60.0f * static_cast<float>(Event_FrameRate()));
  // The flag is cleared so that a skip from an earlier wait does not end this one.
  WaitSkipped() = false;
  Wait_SetSecond(f, seconds == -1.0f ? 0 : 1);
  Wait_SetFirst(f, Event_SecondsToFrames(seconds));
  if (CurrentPlayer) CurrentPlayer->stepsPerFrame = 10;
  return 1;
}

int WaitPoll(qel::Frame& f) {
  // A skip, whether found now or set earlier by Event_SkipByPress, ends timed and untimed waits
  // alike.
  if (WaitSkipped() || Event_SkipByPress()) return 2;
  if (Wait_Second(f) == 0) return 1;
  const std::int32_t left = Wait_First(f);
  if (left < 1) return 2;
  Wait_SetFirst(f, left - 1);
  return 1;
}

}  // namespace

bool Event_SkipByPress() {
  const GuestAddr field = PlayerField(CurrentPlayer);
  const bool normal = field != 0 && Field{field}.mode() == kStateNormal;
  const std::uint16_t mask = normal ? kSkipButtonsField : kSkipButtons;
  // The mask depends on the field's mode. Outside the normal mode, including when there is no
  // field, the other button mask applies.
  if ((Pad_GetPressed(Pad_GetManager(), 0) & mask) == 0) return false;
  Sound_StopSoundStreams();
  Sound_PlaySe(kSkipSound, 0, kFullVolume);
  // Sets the flag so that the waiting UI Wait also ends on its next poll.
  WaitSkipped() = true;
  return true;
}

void BuildUI(const qel::Ref& obj) {
  Reg(obj, "SetSerif", 3, Acting<SetSerif>);
  Reg(obj, "SetSerif2", 3, Acting<SetSerif2>);
  Reg(obj, "SetTalkSelect", 4, Acting<SetTalkSelect>);
  Reg(obj, "GetTalkSelectID", 0, Acting<GetTalkSelectID>);
  Reg(obj, "IsTalkSelected", 0, Acting<IsTalkSelected>);
  Reg(obj, "DeleteSelect", 0, Acting<DeleteSelect>);
  Reg(obj, "DeleteSerif", 0, Acting<DeleteSerif>);
  Reg(obj, "AddMessage", 1, Acting<AddMessage>);
  Reg(obj, "DeleteMessage", 0, Acting<DeleteMessage>);
  Reg(obj, "ShowKanban", 0, Acting<ShowKanban>);
  Reg(obj, "HideKanban", 0, Acting<HideKanban>);
  Reg(obj, "Syojikin", 0, Acting<Syojikin>);
  Reg(obj, "FriendLife", 0, Acting<FriendLife>);
  Reg(obj, "HideFriendLife", 0, Acting<HideFriendLife>);
  Reg(obj, "PadWave", 0, Acting<PadWave>);
  RegWait(obj, "Shop", 0, ShopStart, ShopPoll);
  RegWait(obj, "SetWeaponMenu", 0, MenuStart<kStateWeaponMenu, &Field::weapon_menu>, MenuPoll<&Field::weapon_menu>);
  // The home menu's answer is read from the field's periods word.
  RegWait(obj, "SetMyHomeMenu", 0, MenuStart<kStateHomeMenu, &Field::periods>, MenuPoll<&Field::periods>);
  RegWait(obj, "Wait", 0, WaitStart, WaitPoll);
}
