#pragma once
// What the sound layer needs of a character to give it its voice, taken from
// the character's status (status 0: no character).
#include "game/world/chara_status.h"
#include "hal/spu2/sound.h"

inline SoundVoice CharaStatus_Voice(CharaStatus status) {
  if (!status) return {};
  return {.present = true, .type = status.voice_type(), .position = status.position().addr()};
}
