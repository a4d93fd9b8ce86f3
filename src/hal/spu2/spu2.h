#pragma once
// Software stand-in for the console's sound processor: 24 voices playing
// 16-bit samples held by their callers and 3 stream channels playing
// PS-ADPCM stream files, mixed to signed 16-bit stereo at 48000 Hz in the SDL
// audio callback. Every operation but Spu2_Mix runs on the main thread and
// touches the mixer's state only under the audio device lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kSpu2Voices = 24;
inline constexpr int kSpu2Streams = 3;
inline constexpr int kSpu2Rate = 48000;
inline constexpr std::uint32_t kSoundRamSize = 0x200000;

// Image of the console's sound memory; only Spu2_DmaWrite writes it and the
// mixer never reads it.
extern std::uint8_t SoundRam[kSoundRamSize];

// Opens the audio device (or carries on without one) and starts mixing.
void Spu2_Init();
// Closes the device and the dump file and quits SDL's audio subsystem.
void Spu2_Shutdown();

// Plays `count` mono samples on the lowest free voice; pitch 4096 plays at
// `rate`, volumes are 0..0x3fff. Dropped when every voice is busy. The buffer
// stays the caller's: stop its voices before freeing or refilling it.
void Spu2_StartVoice(const std::int16_t* samples, std::int32_t count, std::int32_t rate,
                     std::int32_t pitch, std::int32_t left, std::int32_t right);
// Frees every voice playing `samples`.
void Spu2_StopVoice(const std::int16_t* samples);
// Pauses (flag != 0) or resumes every voice; streams are not touched.
void Spu2_PauseAll(int flag);

// Decodes a whole PS-ADPCM sample into `out` (emptied first).
void Spu2_DecodeAdpcm(const std::uint8_t* data, std::size_t bytes, std::vector<std::int16_t>& out);

// Loads the stream file at `offset` inside `path` into `channel` (0..2).
bool Spu2_OpenStream(int channel, const std::string& path, std::uint64_t offset);
void Spu2_PlayStream(int channel, int loop, int fadeIn);
void Spu2_StopStream(int channel, int fade);
void Spu2_ReleaseStream(int channel);
void Spu2_SetStreamVolume(int channel, int left, int right);
void Spu2_TogglePauseStream(int channel);
// Opened (played or not) and not stopped.
bool Spu2_IsStreamPlaying(int channel);

// Copies into the image of the console's sound memory, refusing writes past it.
void Spu2_DmaWrite(std::uint32_t addr, const void* data, std::uint32_t size);

// The audio callback: mixes len / 4 stereo frames into `stream`.
void Spu2_Mix(void* userdata, std::uint8_t* stream, int len);
