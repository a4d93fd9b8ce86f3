#include "game/chara/motion_cues.h"

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/world/chara_voice.h"
#include "game/world/map_grid.h"
#include "hal/spu2/sound.h"

namespace {

// The ground attribute word of the map cell record (the copy the character keeps).
constexpr std::int32_t kVolume = 0x3fff;
constexpr std::uint32_t kSilenced = 0x8000000;
constexpr std::uint32_t kRepeatRequest = 0x30000;
constexpr std::int32_t kRepeatAfter = 15;

constexpr std::int32_t kFootstep = 0x1000;
constexpr std::int32_t kVoiceGroups[] = {0, 1, 4, 5, 7, 9};  // cues 0x1001..0x1006
constexpr std::int32_t kSwordCueA = 0x1007, kSwordCueB = 0x1008;
constexpr std::int32_t kSwordSoundA = 19, kSwordSoundB = 20;

// Footstep sound by the ground attribute word, first bit that matches.
std::int32_t Footstep(std::uint32_t ground) {
  if (ground & 0x1) return 11;
  if (ground & 0x2) return 12;
  if (ground & 0x4) return 11;
  if (ground & 0x8) return 13;
  return -1;
}

// Only a sword model whose whole word from its second entry value on is 0
// makes the swish.
bool SwishingSword(GuestAddr chara) {
  const GuestPtr<CharaSwords> swords = Chara{chara}.swords();
  const GuestAddr model = swords ? swords->model().get().addr() : 0;
  return model != 0 && Guest_ReadU32(SwordModel{model}.value10().addr()) == 0;
}

}  // namespace

void MotionCues_Play(GuestAddr owner, GuestAddr chara, GuestAddr body) {
  if (chara == 0 || body == 0 || (CharaBody{body}.request() & kSilenced) != 0) return;
  const GuestPtr<CharaStatus> status = CharaBody{body}.status();
  if (!status) return;
  const GuestAddr position = status->position().addr();
  for (std::int32_t e = CharaAction_GetCueA(body); e != -1; e = CharaAction_GetCueA(body)) {
    std::int32_t sound = -1;
    if ((e & kFootstep) == 0) {
      sound = e;
    } else if (e == kFootstep) {
      sound = Footstep(static_cast<std::uint32_t>(Chara{chara}.cell().ground().get()));
    } else if (e > kFootstep && e <= kFootstep + 6) {
      Sound_PlayRandomSe(owner, CharaStatus_Voice(*status), kVoiceGroups[e - kFootstep - 1]);
    } else if ((e == kSwordCueA || e == kSwordCueB) && SwishingSword(chara)) {
      sound = e == kSwordCueA ? kSwordSoundA : kSwordSoundB;
    }
    if (sound != -1) Sound_PlaySe(sound, position, kVolume);
  }
}

void MotionCues_RepeatSound(GuestAddr counter, GuestAddr body) {
  if (counter == 0 || body == 0) return;
  const GuestPtr<CharaStatus> status = CharaBody{body}.status();
  if (!status) return;
  // Template word 2 is the sound the motion repeats, -1 none.
  const std::int32_t sound = status->template_word2();
  if (sound == -1) return;
  if ((CharaBody{body}.request() & kRepeatRequest) == 0) {
    Guest_WriteI32(counter, 0);
    return;
  }
  const std::int32_t before = Guest_ReadI32(counter);
  if (before > kRepeatAfter) {
    Sound_PlaySe(sound, status->position().addr(), kVolume);
    Guest_WriteI32(counter, 0);
    return;
  }
  Guest_WriteI32(counter, before + 1);
}
