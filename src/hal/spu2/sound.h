#pragma once
// The game's sound manager, written for the host: sound effects from the
// common sample bank on mixer voices, music and long effects from the disc's
// stream banks on the three stream channels, with the game's own sound state
// (running streams, levels, track and bank tables) kept in guest memory.
// Volumes are integers with 0x3fff as full. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "guest/memory.h"

// Guest state of the sound manager (addresses in the game's image).
inline constexpr GuestAddr kSoundStreamList = 0x309f80;    // GArray of StreamEntry
inline constexpr GuestAddr kSoundSeLevel = 0x2edad0;       // i32 0..10
inline constexpr GuestAddr kSoundTrsLevel = 0x2edad4;      // i32 0..10, SOUND.TRS bank
inline constexpr GuestAddr kSoundBgmLevel = 0x2edad8;      // i32 0..10
inline constexpr GuestAddr kSoundCurrentTrack = 0x2edadc;  // i32, -1 for none
inline constexpr GuestAddr kSoundOutputMode = 0x2ee5e4;    // i32, non-zero: no panning
inline constexpr GuestAddr kSoundBgmBankPath = 0x2e0920;   // string: disc path of the music bank
inline constexpr GuestAddr kSoundBgmOffsets = 0x2d3a50;    // 37 x u32
inline constexpr GuestAddr kSoundEffectOffsets = 0x2d3af0; // u32 per EFFECT.TRS id
inline constexpr GuestAddr kSoundTrsOffsets = 0x2d6100;    // u32 per SOUND.TRS id
inline constexpr GuestAddr kSoundVoiceCommon = 0x2d22c0;   // 6 x i16 per voice type
inline constexpr GuestAddr kSoundVoiceEffect = 0x2d2584;   // 45 x i16 per voice type
inline constexpr GuestAddr kSoundRandomGroups = 0x2db420;  // 12 x {i32 first, i32 count}
inline constexpr GuestAddr kSoundGroupMembers = 0x2db3c0;  // i32 per member
inline constexpr GuestAddr kSoundStreamPlayerWord = 0x2ee5dc;
inline constexpr GuestAddr kSoundCommonPlayerWord = 0x2ee5e0;

inline constexpr const char* kSoundEffectBank = "cdrom0:\\BGM\\EFFECT.TRS;1";
inline constexpr const char* kSoundTrsBank = "cdrom0:\\BGM\\SOUND.TRS;1";

// One running stream (12 bytes in guest memory). Kind: 0 music, 1 SOUND.TRS,
// 2 EFFECT.TRS; a stream fading out has its kind raised by 1.
struct StreamEntry {
  std::int32_t id;
  std::int32_t channel;
  std::int32_t kind;
  bool operator==(const StreamEntry&) const = default;
};
static_assert(sizeof(StreamEntry) == 12);

// A character as its voice needs it, handed over by the game from the
// character's status: the sound layer knows no status record. Without a
// character (`present` false) there is no position, and a voice slot indexes
// the effect-stream table alone.
struct SoundVoice {
  bool present = false;
  // Voice type; 0 lets the player's head choose (the game state's).
  std::int32_t type = 0;
  // Three f32 where the character stands.
  GuestAddr position = 0;
  bool operator==(const SoundVoice&) const = default;
};

// ---- sound manager
void Sound_PlaySe(std::int32_t id, GuestAddr position, std::int32_t volume);
void Sound_PlayEffectStream(std::int32_t id, GuestAddr position, std::int32_t volume, std::int32_t loop);
void Sound_PlaySoundStream(std::int32_t id, GuestAddr position, std::int32_t volume);
void Sound_PlayCharaSe(SoundVoice voice, std::int32_t slot);
std::int32_t Sound_PlayRandomSe(GuestAddr unused, SoundVoice voice, std::int32_t group);
void Sound_PlayBgm(std::int32_t track, std::int32_t loop, std::int32_t fadeIn, std::int32_t volume);
void Sound_StartStream(const char* bankPath, std::uint32_t offset, std::int32_t kind, std::int32_t id,
                       std::int32_t volumeA, std::int32_t volumeB, std::int32_t loop, std::int32_t fadeIn);
std::int32_t Sound_StopStreamsOfKind(std::int32_t kind, std::int32_t fade);
void Sound_StopBgm(std::int32_t id);
void Sound_EndBgm(std::int32_t id, std::int32_t fade);
void Sound_StopStreams(std::int32_t fade);
void Sound_StopSoundStreams();
void Sound_StopEffectStreams(std::int32_t fade);
bool Sound_IsBgmPlaying(std::int32_t id);
void Sound_UpdateStreams();
void Sound_ApplyBgmVolume();
void Sound_ApplyOptions();
void Sound_TogglePauseStreams();
void Sound_PauseAll();
void Sound_ResumeAll();

// Where the game's sound calls go: the sound manager, or a test's recorder.
// The manager's own inner calls (a random voice playing its voice, options
// applying the music level) stay inside it. Sound_SetCalls(nullptr) puts the
// sound manager back; it returns the table that was in place, so that an
// install can be undone in turn.
struct SoundCalls {
  void (*play_se)(std::int32_t id, GuestAddr position, std::int32_t volume);
  void (*play_effect_stream)(std::int32_t id, GuestAddr position, std::int32_t volume, std::int32_t loop);
  void (*play_sound_stream)(std::int32_t id, GuestAddr position, std::int32_t volume);
  void (*play_chara_se)(SoundVoice voice, std::int32_t slot);
  std::int32_t (*play_random_se)(GuestAddr unused, SoundVoice voice, std::int32_t group);
  void (*play_common)(GuestAddr player, std::int32_t index, std::int32_t pitch, std::int32_t volumeA,
                      std::int32_t volumeB);
  void (*play_bgm)(std::int32_t track, std::int32_t loop, std::int32_t fadeIn, std::int32_t volume);
  void (*stop_bgm)(std::int32_t id);
  void (*end_bgm)(std::int32_t id, std::int32_t fade);
  void (*stop_streams)(std::int32_t fade);
  void (*stop_sound_streams)();
  void (*stop_effect_streams)(std::int32_t fade);
  bool (*is_bgm_playing)(std::int32_t id);
  void (*update_streams)();
  void (*apply_bgm_volume)();
  void (*apply_options)();
  void (*toggle_pause_streams)();
  void (*pause_all)();
  void (*resume_all)();
};
const SoundCalls* Sound_SetCalls(const SoundCalls* calls);
// The sound manager's own calls (for a recorder that passes calls on).
const SoundCalls& Sound_BuiltCalls();

// ---- stream player (the player object is passed along and ignored)
void StreamPlayer_Open(GuestAddr player, const char* discPath, std::int32_t channel, std::uint32_t offset);
void StreamPlayer_Play(GuestAddr player, std::int32_t channel, std::int32_t loop, std::int32_t fadeIn);
void StreamPlayer_Stop(GuestAddr player, std::int32_t channel, std::int32_t fade);
void StreamPlayer_Release(GuestAddr player, std::int32_t channel);
void StreamPlayer_SetVolume(GuestAddr player, std::int32_t channel, std::int32_t left, std::int32_t right);
void StreamPlayer_TogglePause(GuestAddr player, std::int32_t channel);
std::int32_t StreamPlayer_GetState(GuestAddr player, std::int32_t channel);
void StreamPlayer_Update(GuestAddr player);

// ---- common sound and placement
// Starts a sample of the common bank (loaded on the first call).
void Sound_PlayCommon(GuestAddr player, std::int32_t index, std::int32_t pitch, std::int32_t volumeA,
                      std::int32_t volumeB);
// Scales *a and *b by the distance of the guest position from the view
// (full within `near`, silent from `far`; near < 0: panning only) and pans
// them by its side. Positions outside guest main memory change nothing.
void Sound_Attenuate(float near, float far, std::int32_t* a, std::int32_t* b, GuestAddr position);

// Where placed sounds find the current view matrix (16 f32, applied to a row
// vector); false when there is no view. The world installs its view when the
// program starts; Sound_SetViewSource puts another in its place (a test's),
// nullptr puts the world's back. Without a view sounds are not placed.
using SoundViewSource = bool (*)(float out[16]);
void Sound_SetWorldView(SoundViewSource source);
void Sound_SetViewSource(SoundViewSource source);

// A decoded sample of the common bank; empty when its data lies outside the file.
struct CommonSample {
  std::int32_t rate = 0;
  std::vector<std::int16_t> samples;
};
// Reads a "VGS1" bank; false (and an empty table) when it is not one. Every
// size and offset is checked against the file.
bool Sound_ParseBank(const std::vector<std::uint8_t>& file, std::vector<CommonSample>& table,
                     std::uint32_t& declaredCount);

// Stops the common bank's voices and forgets the bank and QMR_TRACE_SE's
// reading, so that the next sound effect loads both again (tests that open a
// new archive).
void Sound_ResetForTest();

// ---- empty hooks of the game library
void SoundHook_Begin();
void SoundHook_Set(std::uint32_t query, std::uint32_t value);
std::int32_t SoundHook_Query();
void SoundHook_End();
