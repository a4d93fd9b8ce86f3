/*
 * Builds the talk registry's table of calls, filled with the NPC behaviour and character list
 * functions, and hands out one static instance by reference so tests can replace entries;
 * Ui_ResetCalls puts the defaults back.
 */
#include "game/ui/ui_calls.h"

#include "game/chara/chara_list.h"
#include "game/chara/npc_behaviour.h"

namespace {

void TalkRegistryCalls(UiCalls& c) {
  c.npc_behaviour_ctor = &NpcBehaviour_Ctor;
  c.npc_behaviour_reset = &NpcBehaviour_Reset;
  c.npc_behaviour_dtor = &NpcBehaviour_Dtor;
  c.npc_behaviour_set_mode = &NpcBehaviour_SetMode;
  c.npc_behaviour_set_partners = &NpcBehaviour_SetPartners;
  c.npc_behaviour_is_engaged = &NpcBehaviour_IsEngaged;
  c.npc_behaviour_step_weapon = &NpcBehaviour_StepWeapon;
  c.npc_behaviour_check_notice = &NpcBehaviour_CheckNotice;
  c.npc_behaviour_check_hp_low = &NpcBehaviour_CheckHpLow;
  c.npc_behaviour_check_hp_low_in_stance = &NpcBehaviour_CheckHpLowInStance;
  c.npc_behaviour_check_struck = &NpcBehaviour_CheckStruck;
  c.npc_behaviour_check_talk_state = &NpcBehaviour_CheckTalkState;
  c.npc_behaviour_check_foe_changed = &NpcBehaviour_CheckFoeChanged;
  c.npc_behaviour_react_down = &NpcBehaviour_ReactDown;
  c.npc_behaviour_react_flag10000 = &NpcBehaviour_ReactFlag10000;
  c.npc_behaviour_react_state6 = &NpcBehaviour_ReactState6;
  c.npc_behaviour_react_state5 = &NpcBehaviour_ReactState5;
  c.npc_behaviour_react_partner = &NpcBehaviour_ReactPartner;
  c.npc_behaviour_react_state3 = &NpcBehaviour_ReactState3;
  c.npc_behaviour_react_state2 = &NpcBehaviour_ReactState2;
  c.npc_behaviour_react_struck = &NpcBehaviour_ReactStruck;
  c.npc_behaviour_step = &NpcBehaviour_Step;
  c.chara_list_set_behaviour_word = &CharaList_SetBehaviourWord;
}

UiCalls Defaults() {
  // The table is value-initialised, then every entry is set to its own part's function.
  UiCalls c{};
  TalkRegistryCalls(c);
  return c;
}

}  // namespace

UiCalls& Ui_Calls() {
  // The table is built once, on the first call.
  static UiCalls calls = Defaults();
  return calls;
}

// Assigns over the same object, so references that callers already hold see the defaults again.
void Ui_ResetCalls() { Ui_Calls() = Defaults(); }
