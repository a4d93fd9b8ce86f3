#pragma once
// Helpers the gameplay scene's two halves share: its entry, transition and
// switch (gameplay_scene.cpp) and the step of each mode (gameplay_modes.cpp).
#include <bit>
#include <cstdint>
#include <cstring>

#include "game/flow/game_menu.h"
#include "game/flow/gameplay_scene.h"
#include "game/flow/scene.h"
#include "game/world/field.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace gameplay_scene::detail {

inline std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
inline void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
inline GuestAddr Word(GuestAddr s, GuestAddr offset) { return Guest_ReadU32(s + offset); }
inline GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }
inline GuestAddr Env() { return Guest_ReadU32(kGuestEffectManagerWord); }
inline GuestAddr Hud() { return Guest_ReadU32(kGuestHudManagerWord); }
inline GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
inline void Free(GuestAddr block) {
  if (block != 0) Host_Free(Guest_Ptr(block));
}
inline void Clear(GuestAddr at, std::uint32_t size) { std::memset(Guest_Ptr(at), 0, size); }
inline std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }

// An object made in `size` fresh bytes by its constructor; the bytes go back
// when the constructor makes nothing.
inline GuestAddr Make(std::uint32_t size, GuestAddr (*ctor)(GuestAddr)) {
  const GuestAddr block = Alloc(size);
  if (block == 0) return 0;
  const GuestAddr made = ctor(block);
  if (made == 0) Free(block);
  return made;
}

inline void Se(std::int32_t id) { Sound_PlaySe(id, 0, 0x3fff); }
inline void EffectStream(std::int32_t id) { Sound_PlayEffectStream(id, 0, 0x3fff, 0); }
inline void SetEffectsWord(GuestAddr offset, std::int32_t v) {
  if (const GuestAddr env = Env(); env != 0) SetI32(env + offset, v);
}
inline std::uint16_t Pressed(GuestAddr s) { return Pad_GetPressed(Word(s, scene::kPad), 0); }
inline std::uint16_t Held(GuestAddr s) { return Pad_GetHeld(Word(s, scene::kPad), 0); }

inline bool Paused(GuestAddr s) { return I32(s + kPaused) != 0 && I32(s + kPauseApplied) != 0; }

// The gameplay menu: its type word is the scene's menu state.
inline GuestAddr Menu(GuestAddr s) { return Word(s, kMenu); }
inline std::int32_t MenuState(GuestAddr s) {
  const GuestAddr menu = Menu(s);
  return menu == 0 ? 0 : I32(menu + game_menu::kType);
}
inline void SetMenuState(GuestAddr s, std::int32_t v) {
  const GuestAddr menu = Menu(s);
  if (menu == 0) return;
  SetI32(menu + game_menu::kPrevious, I32(menu + game_menu::kType));
  SetI32(menu + game_menu::kType, v);
}
inline bool MenuOpen(GuestAddr s) {
  const GuestAddr menu = Menu(s);
  return menu != 0 && I32(menu + game_menu::kOpen) != 0;
}

inline GuestAddr FieldOf(GuestAddr s) { return Word(s, kField); }
// -1 without a field.
inline std::int32_t FieldState(GuestAddr s) {
  const GuestAddr f = FieldOf(s);
  return f == 0 ? -1 : Field{f}.mode().get();
}
inline void SetFieldState(GuestAddr s, std::int32_t v) {
  if (const GuestAddr f = FieldOf(s); f != 0) Field{f}.mode() = v;
}
inline void SetFieldFreeze(GuestAddr s, float v) {
  if (const GuestAddr f = FieldOf(s); f != 0) Field{f}.hold() = std::bit_cast<std::uint32_t>(v);
}
// Menu state 2 while the field runs an event scene (field state 0), else 1.
inline void MenuStateByField(GuestAddr s) {
  const std::int32_t v = FieldState(s) == 0 ? 2 : 1;
  if (MenuState(s) != v) SetMenuState(s, v);
}

// Leaves the current mode through the fade towards `next`.
inline void Leave(GuestAddr s, std::int32_t next) {
  SetI32(s + kState, 5);
  SetI32(s + kNext, next);
}

}  // namespace gameplay_scene::detail
