#pragma once
// What the Character built-ins share among themselves and with the other
// script objects' built-ins that act on characters.
#include <cstdint>

#include "game/event/event_host.h"
#include "game/event/event_state.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

// The Field at `field` when it lies in guest memory up to the end of `last`,
// the last of its words the caller reads; else 0.
template <typename W>
GuestAddr Event_FieldUpTo(GuestAddr field, W (Field::*last)() const) {
  if (field == 0) return 0;
  const W word = (Field{field}.*last)();
  return Guest_InRange(field, word.addr() + kGuestSizeOf<W> - field) ? field : 0;
}
template <typename W>
GuestAddr Event_PlayerField(const Player* player, W (Field::*last)() const) {
  return Event_FieldUpTo(player ? player->field : 0, last);
}

// The current field and its chara list; a scene without either is empty.
struct CharaScene {
  GuestAddr field = 0;
  GuestAddr list = 0;
  explicit operator bool() const { return list != 0; }
  // The field's stage, or 0.
  GuestAddr Stage() const;
  // The CharaStatus of the character with that id, 0 when it is missing or
  // its record does not lie in guest memory.
  GuestAddr Status(std::int32_t id) const;
  // How many characters the list holds (ids by CharaList_GetIdAt).
  std::int32_t Count() const;
};
CharaScene Event_CharaScene(const Player* player);

// Binds a built-in of at least `argc` arguments whose body needs the field and
// its chara list (without them the call does nothing) and the id in argument 0:
// body(scene, id, frame).
template <typename Fn>
void RegOnChara(const qel::Ref& obj, const char* name, int argc, Fn body) {
  Reg(obj, name, argc, [body](Player* p, qel::Frame& f) {
    if (const CharaScene s = Event_CharaScene(p)) body(s, Event_IntArg(f, 0), f);
    return 1;
  });
}

// The body flags (posture flags) a CharaStatus points to, 0 when its pointer
// word leads nowhere.
std::uint32_t Event_BodyFlags(GuestAddr status);
// Whether the character of a CharaStatus is active: the active word the
// status points to is not 0 (false when it cannot be reached).
bool Event_IsActive(GuestAddr status);
// The bone set a CharaStatus points to, 0 when there is none or it does not
// lie in guest memory.
GuestAddr Event_BoneSet(GuestAddr status);
// The head of a routine record that walks the stage's routes: the area's
// point set and the stage's two route maps of the current map variant.
void Event_FillRouteMaps(GuestAddr block, GuestAddr stage);

// The story form and the battle form of a character trade places: `on` makes
// the twin act, off the character itself.
void Event_SetBattleChara(Player* player, std::int32_t id, bool on);
// Hands the source's place, sword, team and hit points (and, with motion, its
// motion at the same frame) to the destination, which becomes the active one.
void Event_CopyTwinState(GuestAddr field, std::int32_t destination, std::int32_t source, bool with_motion);

// The Character built-ins that drive routines, movement, paths and turning.
void BuildCharacterRoutines(const qel::Ref& obj);
