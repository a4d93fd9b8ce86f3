// Effect built-ins: captions shown for set times (one of them voiced, with
// lip sync), fades and wipes, the colour filter and letterbox bars, the sun
// and point lights, map and character effects, environment sounds and the
// credits roll.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "game/event/builtins_chara.h"
#include "game/event/builtins_ui.h"
#include "game/event/event_state.h"
#include "game/event/text_wrap.h"
#include "game/chara/chara_list.h"
#include "game/flow/end_roll.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/world/bones.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "game/world/stage.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"
#include "native/light.h"

namespace {

// Render effects: full-screen fades and wipes, the colour filter, letterbox
// bars, a caption this frame.
constexpr std::uint32_t kEffectFade = 11, kEffectFilter = 2, kEffectBars = 8, kEffectCaption = 13;
// Wipe 0 ends the loading indicator: its flag and its three counters. A fade
// in does the same, but the fade ignores a request for the mode it is in, so
// an event that wipes in on a screen already faded in relies on this.
constexpr GuestAddr kLoadingWords[] = {kGuestLoadingFlag, kGuestLoadingTimer, kGuestLoadingDots, kGuestLoadingCalls};
constexpr float kGroundLift = 0.03f;

constexpr float kTelopScale = 1.2f;
constexpr std::int32_t kTelopWidth = 9800;
constexpr std::int32_t kAnchorLeft = -1, kAnchorCentre = 0, kAnchorBottom = 1;
constexpr std::int32_t kFullVolume = 0x3fff;
constexpr float kEnvSoundVolume = 8191.0f;

GuestAddr Manager() { return Guest_ReadU32(kGuestEffectManagerWord); }

void Request(std::uint32_t effect, std::uint32_t arg, std::uint32_t frames) {
  RenderEffect_Request(Manager(), effect, arg, frames);
}

std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// A count of frames left lowered by one; a negative count (a negative time)
// keeps counting and wraps as the game's does.
std::int32_t Lower(std::int32_t v) { return static_cast<std::int32_t>(U(v) - 1u); }

bool CaptionsOn() {
  const GameOptions options{Event_GuestPointer(kGuestOptionsWord, 4)};
  return options && Guest_InRange(options.captions().addr(), 4) && options.captions() != 0;
}

// The caption block: the caption request, a word 0 at +20, at +32 the word
// that holds the text's address and at +48 the text (cut to what the block
// holds). Drawn by render effect 13 this frame.
constexpr std::uint32_t kCaptionSpare = 20, kCaptionHolder = 32, kCaptionText = 48;
struct CaptionStyle {
  std::int32_t x, y;
  std::uint32_t depth, colour, alignment;
};
void DrawCaption(const CaptionStyle& style, const std::u16string& text) {
  const GuestAddr b = Event_Block(EventBlock::kCaption);
  if (b == 0) return;
  const CaptionRequest r{b};
  r.x() = static_cast<std::int16_t>(style.x);
  r.y() = static_cast<std::int16_t>(style.y);
  r.depth() = static_cast<std::int32_t>(style.depth);
  r.colour() = style.colour;
  // The alignment goes in as a whole word.
  Guest_WriteU32(r.alignment().addr(), style.alignment);
  GuestPtrField<GuestField<std::uint16_t>> holder{b + kCaptionHolder};
  r.text() = GuestPtr<GuestPtrField<GuestField<std::uint16_t>>>(holder.addr());
  Guest_WriteU32(b + kCaptionSpare, 0);
  holder = GuestPtr<GuestField<std::uint16_t>>(b + kCaptionText);
  Event_WriteText(b + kCaptionText, text);
  Request(kEffectCaption, b, 0);
}

const std::u16string* HeldText(qel::Frame& f) {
  const qel::Ref& held = Wait_Held(f);
  return qel::Is(held, qel::Type::String) ? &static_cast<const qel::String&>(*held).text : nullptr;
}

// Telop: first the frames left of the caption showing, second the index of
// the next text argument, held the wrapped text.
int TelopStart(qel::Frame& f) {
  Wait_SetFirst(f, 0);
  Wait_Held(f) = nullptr;
  return 1;
}

int TelopPoll(qel::Frame& f) {
  if (WaitSkipped()) {
    Wait_SetFirst(f, 0);
    return 2;
  }
  const auto argc = static_cast<std::int32_t>(std::min<std::uint64_t>(f.ArgCount(), 0x7FFFFFFF));
  if (const std::int32_t left = Wait_First(f); left != 0) {
    if (Event_SkipByPress()) {
      Wait_SetFirst(f, 0);
      Wait_SetSecond(f, argc);
      return 1;
    }
    Wait_SetFirst(f, Lower(left));
  } else {
    const std::int32_t next = Wait_Second(f);
    if (next >= argc - 1) return 2;
    const auto i = static_cast<std::uint64_t>(next);
    Wait_SetFirst(f, Event_SecondsToFrames(Event_FloatArg(f, i + 1)));
    const std::u16string* text = f.GetString(i);
    Wait_Held(f) = f.vm().NewString(TextWrap(text ? *text : std::u16string(), kTelopScale, kTelopWidth));
    Wait_SetSecond(f, next + 2);
  }
  const std::u16string* held = HeldText(f);
  if (CaptionsOn() && Wait_First(f) > 0 && held)
    DrawCaption({hal::gs::Gs_ScreenX(320, kAnchorLeft), hal::gs::Gs_ScreenY(-1312, kAnchorBottom), 0x00fffff0u,
                 0x8080b0a0u, 0},
                *held);
  return 1;
}

// Hands the spoken text to the character's mouth in a block of its own.
void SetSpeech(GuestAddr list, std::int32_t id, const std::u16string& spoken) {
  const std::size_t bytes = (spoken.size() + 1) * 2;
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return;
  void* block = Guest_Alloc(static_cast<std::uint32_t>(bytes));
  if (!block) return;  // no room: the line is spoken without lip sync
  const GuestAddr at = Guest_Addr(block);
  for (std::size_t i = 0; i < spoken.size(); ++i) Guest_WriteU16(at + 2 * static_cast<GuestAddr>(i), spoken[i]);
  Guest_WriteU16(at + 2 * static_cast<GuestAddr>(spoken.size()), 0);
  CharaList_SetSpeech(list, id, at);
  Guest_Free(block);
}

// TelopVoice: first the frames left, held the caption text.
int TelopVoiceStart(qel::Frame& f) {
  Wait_SetFirst(f, 0);
  Wait_Held(f) = nullptr;
  const qel::Ref line = f.GetArg(0);
  if (qel::Is(line, qel::Type::List) && static_cast<const qel::List&>(*line).elements.size() >= 4) {
    const std::vector<qel::Ref>& e = static_cast<const qel::List&>(*line).elements;
    const std::int32_t voice = qel::Is(e[0], qel::Type::Int) ? static_cast<const qel::Int&>(*e[0]).value : -1;
    const float seconds = qel::Is(e[1], qel::Type::Float) ? static_cast<const qel::Float&>(*e[1]).value : 0.0f;
    if (qel::Is(e[2], qel::Type::String) && !static_cast<const qel::String&>(*e[2]).text.empty())
      Wait_Held(f) = e[2];
    Wait_SetFirst(f, Event_SecondsToFrames(1.0f + seconds));

    const std::int32_t id = Event_IntArg(f, 1, -1);
    const CharaScene s = Event_CharaScene(CurrentPlayer);
    GuestAddr speaker = 0;
    if (s && id != -1) {
      speaker = s.Status(id);
      if (qel::Is(e[3], qel::Type::String) && CharaList_IsActive(s.list, id))
        SetSpeech(s.list, id, static_cast<const qel::String&>(*e[3]).text);
    }
    if (voice >= 0) {
      const std::int64_t volume = std::int64_t{Event_IntArg(f, 2, 100)} * kFullVolume / 100;
      Sound_PlaySoundStream(voice + 1, speaker ? CharaStatus{speaker}.position().addr() : 0,
                                            Event_SaturatingInt(static_cast<double>(volume)));
    }
  }
  WaitSkipped() = false;
  return 1;
}

int TelopVoicePoll(qel::Frame& f) {
  const std::int32_t left = Wait_First(f);
  if (left == 0) return 2;
  if (WaitSkipped()) {
    Wait_SetFirst(f, 0);
    return 2;
  }
  Wait_SetFirst(f, Lower(left));
  const std::u16string* held = HeldText(f);
  if (CaptionsOn() && held)
    DrawCaption({hal::gs::Gs_ScreenX(0, kAnchorCentre), hal::gs::Gs_ScreenY(-864, kAnchorBottom), 0x00fffff0u,
                 0xfff0f0f0u, 1},
                *held);
  return 1;
}

void Fade(Player*, qel::Frame& f) {
  static constexpr std::uint32_t kByMode[4] = {2, 3, 0, 1};
  Request(kEffectFade, kByMode[U(Event_IntArg(f, 0)) & 3u], U(Event_IntArg(f, 1, 15)));
}

void Wipe(Player*, qel::Frame& f) {
  const std::int32_t mode = Event_IntArg(f, 0);
  Request(kEffectFade, U(mode), U(Event_IntArg(f, 1)));
  if (mode == 0)
    for (const GuestAddr w : kLoadingWords) Guest_WriteU32(w, 0);
}

void Monotone(Player*, qel::Frame& f) { Request(kEffectFilter, U(Event_IntArg(f, 0)), 0); }
void Cinesco(Player*, qel::Frame& f) { Request(kEffectBars, U(Event_IntArg(f, 0)), 0); }

void SetLightVector(Player*, qel::Frame& f) {
  Light_SetSunDirection(Event_FloatArg(f, 0), Event_FloatArg(f, 1), Event_FloatArg(f, 2));
}
void SetLightColor(Player*, qel::Frame& f) {
  Light_SetSunColour(Event_FloatArg(f, 0), Event_FloatArg(f, 1), Event_FloatArg(f, 2));
}
void SetLight(Player*, qel::Frame& f) {
  Light_SetSunDirection(Event_FloatArg(f, 0), Event_FloatArg(f, 1), Event_FloatArg(f, 2));
  Light_SetSunColour(Event_FloatArg(f, 3), Event_FloatArg(f, 4), Event_FloatArg(f, 5));
}
void ReStoreLight(Player*, qel::Frame&) { Light_Restore(); }
void PointLightClear(Player*, qel::Frame&) { Lights_RemoveTemporary(0); }
void PointLightEnable(Player*, qel::Frame& f) { Lights_Enable(Event_IntArg(f, 0, 1) != 0 ? 1 : 0); }
void ReleaseMapEffect(Player*, qel::Frame&) { Effects_ClearKinds(Manager()); }

// The 16 bytes at `a` as four floats, when they lie in guest memory.
bool GuestVector(GuestAddr a, float out[4]) {
  if (a == 0 || !Guest_InRange(a, 16)) return false;
  for (std::uint32_t i = 0; i < 4; ++i) out[i] = Guest_ReadF32(a + 4 * i);
  return true;
}

// The pool and the spray of a character effect, from guest vectors.
void AddPool(GuestAddr point, GuestAddr normal) {
  float p[4], n[4];
  if (GuestVector(point, p) && GuestVector(normal, n)) Effects_AddCharEffect22(p, n);
}
void AddSpray(GuestAddr status, GuestAddr direction) {
  float d[4];
  if (GuestVector(direction, d)) Effects_AddCharEffect23(status, d);
}

// The point = (x, y, z, w) times the matrix m (rows), into a guest block.
void Transform(const float v[4], GuestAddr m, GuestAddr out) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    float sum = 0.0f;
    for (std::uint32_t r = 0; r < 4; ++r) sum += v[r] * Guest_ReadF32(m + 16 * r + 4 * c);
    Guest_WriteF32(out + 4 * c, sum);
  }
}

void AddCharEffect(Player* p, qel::Frame& f) {
  const std::int32_t kind = Event_IntArg(f, 0);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr status = s ? s.Status(Event_IntArg(f, 1)) : 0;
  const GuestAddr bone_set = status ? Event_BoneSet(status) : 0;
  const GuestAddr m = bone_set ? Event_GuestPointer(BoneSet{bone_set}.bones().addr(), 64) : 0;
  const GuestAddr point = Event_Block(EventBlock::kPoint);
  if (m == 0 || point == 0) return;
  if (kind == 22) {
    std::memcpy(Guest_Ptr(point), Guest_Ptr(BoneRecord{m}.position().addr()), 16);
    // Onto the ground of the map cell under it, when the stage has a map
    // and the cell a record; else at the bone's own height.
    if (const GuestAddr stage = s.Stage()) {
      const GuestAddr grid = Stage_CurrentGrid(stage);
      const GuestAddr cell = grid ? MapGrid_AttrAt(grid, point) : 0;
      if (const GuestPtr<MapAttrRecord> record(cell); record.Reachable())
        Guest_WriteF32(point + 4, record->height() + kGroundLift);
    }
    AddPool(point, kCharEffect22Params);
  } else if (kind == 23) {
    float offset[4];
    for (std::uint32_t i = 0; i < 4; ++i) offset[i] = Guest_ReadF32(kCharEffect23Offset + 4 * i);
    Transform(offset, m, point);
    AddSpray(status, point);
  } else if (!CharEffectReported()) {
    CharEffectReported() = true;
    std::printf("[event] AddCharEffect(%d): not decompiled\n", kind);
    std::fflush(stdout);
  }
}

void DeleteCharEffect(Player*, qel::Frame& f) {
  if (const GuestAddr e = Effects_FindKind(Manager(), Event_IntArg(f, 0), 0)) Effect_Finish(e);
}

void AddEnvSound(Player*, qel::Frame& f) {
  const std::int32_t volume = Event_SaturatingInt(static_cast<double>(Event_FloatArgOr(f, 2, 1.0f) * kEnvSoundVolume));
  Event_SetIntResult(f, Effects_AddEnvSound(Manager(), Event_IntArg(f, 0), volume, Event_IntArg(f, 1)));
}

void DelEnvSound(Player*, qel::Frame& f) { Effects_DelEnvSound(Manager(), Event_IntArg(f, 0)); }

void EndRoll(Player*, qel::Frame& f) {
  if (const std::u16string* name = f.GetString(0))
    EndRoll_Start(qel::Narrow(*name), Event_FloatArgOr(f, 1, 1.0f), Event_IntArg(f, 2, -1));
}

void DeleteEndRoll(Player*, qel::Frame&) { EndRoll_Delete(); }

}  // namespace

void BuildEffect(const qel::Ref& obj) {
  RegWait(obj, "Telop", 1, TelopStart, TelopPoll);
  RegWait(obj, "TelopVoice", 2, TelopVoiceStart, TelopVoicePoll);
  Reg(obj, "Fade", 0, Acting<Fade>);
  Reg(obj, "Wipe", 0, Acting<Wipe>);
  Reg(obj, "Monotone", 0, Acting<Monotone>);
  Reg(obj, "Cinesco", 0, Acting<Cinesco>);
  Reg(obj, "SetLightVector", 0, Acting<SetLightVector>);
  Reg(obj, "SetLightColor", 0, Acting<SetLightColor>);
  Reg(obj, "SetLight", 0, Acting<SetLight>);
  Reg(obj, "ReStoreLight", 0, Acting<ReStoreLight>);
  Reg(obj, "PointLightClear", 0, Acting<PointLightClear>);
  Reg(obj, "PointLightEnable", 0, Acting<PointLightEnable>);
  Reg(obj, "ReleaseMapEffect", 0, Acting<ReleaseMapEffect>);
  Reg(obj, "DeleteEffect", 0, Acting<ReleaseMapEffect>);
  Reg(obj, "AddCharEffect", 0, Acting<AddCharEffect>);
  Reg(obj, "DeleteCharEffect", 0, Acting<DeleteCharEffect>);
  Reg(obj, "AddEnvSound", 0, Acting<AddEnvSound>);
  Reg(obj, "DelEnvSound", 0, Acting<DelEnvSound>);
  Reg(obj, "EndRoll", 0, Acting<EndRoll>);
  Reg(obj, "DeleteEndRoll", 0, Acting<DeleteEndRoll>);
}
