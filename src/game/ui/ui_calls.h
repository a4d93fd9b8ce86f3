#pragma once
// The calls the talk registry still makes through a table: the townspeople's
// behaviour records and the characters its plans move, which its tests still
// answer for. Each entry is that part's own function.
#include <cstdint>

#include "guest/memory.h"

struct UiCalls {
  // The townspeople's behaviour records (1304 bytes): made from a rule blob
  // with the shared id list, reset, destroyed, their mode and partners set,
  // whether a character is engaged with someone other than `id`, the sword
  // step, the six trigger checks and eight reactions (each non-zero when it
  // fired) and the next plan entry to run (0 none).
  GuestAddr (*npc_behaviour_ctor)(GuestAddr record, GuestAddr blob, std::int32_t length, GuestAddr ids);
  void (*npc_behaviour_reset)(GuestAddr record);
  GuestAddr (*npc_behaviour_dtor)(GuestAddr record, std::int32_t flag);
  void (*npc_behaviour_set_mode)(GuestAddr record, std::int32_t mode);
  void (*npc_behaviour_set_partners)(GuestAddr record, GuestAddr entry);
  std::int32_t (*npc_behaviour_is_engaged)(GuestAddr chara, GuestAddr manager, GuestAddr map, std::int32_t id);
  void (*npc_behaviour_step_weapon)(GuestAddr record, GuestAddr chara);
  std::int32_t (*npc_behaviour_check_notice)(GuestAddr record, GuestAddr map, GuestAddr list, GuestAddr manager,
                                             GuestAddr chara);
  std::int32_t (*npc_behaviour_check_hp_low)(GuestAddr record, GuestAddr list);
  std::int32_t (*npc_behaviour_check_hp_low_in_stance)(GuestAddr record, GuestAddr list);
  std::int32_t (*npc_behaviour_check_struck)(GuestAddr record, GuestAddr list);
  std::int32_t (*npc_behaviour_check_talk_state)(GuestAddr record, GuestAddr map);
  std::int32_t (*npc_behaviour_check_foe_changed)(GuestAddr record, GuestAddr list);
  std::int32_t (*npc_behaviour_react_down)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_flag10000)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_state6)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_state5)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_partner)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_state3)(GuestAddr record, GuestAddr list, GuestAddr chara);
  std::int32_t (*npc_behaviour_react_state2)(GuestAddr record, GuestAddr map, GuestAddr list, GuestAddr manager,
                                             GuestAddr chara);
  std::int32_t (*npc_behaviour_react_struck)(GuestAddr record, GuestAddr list, GuestAddr chara);
  GuestAddr (*npc_behaviour_step)(GuestAddr record, std::int32_t id, GuestAddr map, GuestAddr list);
  // The characters the plans move: their behaviour word.
  void (*chara_list_set_behaviour_word)(GuestAddr list, std::int32_t id, std::int32_t value);
};

UiCalls& Ui_Calls();
// Puts every entry back to its default (for tests).
void Ui_ResetCalls();
