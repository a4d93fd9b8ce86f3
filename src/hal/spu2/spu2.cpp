/*
 * Plays the game's sounds through one SDL audio device with a software mixer: short voices over
 * caller-owned 16-bit sample buffers, and up to kSpu2Streams streams read from SShd/SSbd files and
 * decoded block by block from 4-bit ADPCM. The device callback Spu2_Mix zeroes the output, adds
 * every voice, then every running stream, and scales everything by the master volume. The calling
 * thread changes voices and streams only while holding AudioLock, so the callback never sees
 * half-written state. Spu2_Init must run first; a stream goes through Open, then Play, then Stop,
 * then Release.
 */
#include "hal/spu2/spu2.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.h"

std::uint8_t SoundRam[kSoundRamSize];

namespace {

// A voice slot is free while samples is null; the mixer frees it when the position leaves [0,
// count).
struct Spu2Voice {
  const std::int16_t* samples = nullptr;  // not owned; null = free
  std::int32_t count = 0;
  double position = 0;
  // Source samples advanced per output frame; 1.0 plays at the device rate.
  double step = 0;
  float leftGain = 0;
  float rightGain = 0;
  std::uint8_t paused = 0;
};

// One stream channel: the whole SSbd body in memory, plus the one decoded block the mixer is
// reading.
struct Spu2Stream {
  std::vector<std::uint8_t> raw;
  std::int32_t channels = 0;
  std::int32_t interleave = 0;
  std::int32_t rate = kSpu2Rate;
  // Part of a source frame already consumed; readIndex steps two samples per whole frame.
  double fraction = 0;
  std::uint64_t blockIndex = 0;
  std::vector<std::int16_t> decoded;  // interleaved stereo of the current block
  std::uint64_t readIndex = 0;
  std::int32_t history[2][2] = {};  // per channel: previous, one before
  // active is set by Open; playing by Play; stopped by Stop, by the fade-out reaching zero or by
  // the data ending, and it is cleared only by a new Open.
  std::uint8_t active = 0, playing = 0, loop = 0, paused = 0, stopped = 0;
  float leftGain = 1, rightGain = 1;
  // Fade multiplier and its change per output frame; positive fades in, negative fades out.
  float fadeLevel = 1, fadeStep = 0;
};

// A block of one channel decodes to 28 samples; the mixer keeps both sides.
constexpr std::int32_t kAdpcmBlock = 16;
constexpr std::int32_t kAdpcmSamples = 28;
// Keeps the decode buffer of one block small: it is sized at open so that
// the callback never has to grow it.
constexpr std::int32_t kMaxInterleave = 0x100000;
constexpr float kDefaultMasterVolume = 0.35f;

struct Spu2State {
  Spu2Voice voices[kSpu2Voices];
  Spu2Stream streams[kSpu2Streams];
  SDL_AudioDeviceID device = 0;
  float masterVolume = kDefaultMasterVolume;
  std::FILE* dump = nullptr;

  // A process that ends without the exit hook must not leave the callback
  // mixing buffers that static destruction is about to free.
  ~Spu2State() {
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
  }
};

// Shared by the calling thread and the audio callback, so it is only touched under AudioLock.
Spu2State g;

// Locks the audio device for its scope; without an open device it does nothing.
class AudioLock {
 public:
  AudioLock() : device_(g.device) {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  ~AudioLock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

bool ValidChannel(int channel) { return channel >= 0 && channel < kSpu2Streams; }

// Saturates to the int16 range, so 40000 becomes 32767 rather than wrapping.
std::int16_t Clamp16(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

void AddClamped(std::int16_t& out, std::int32_t v) { out = Clamp16(out + v); }

// A sample times a gain, truncated and added. Volumes far above full (levels
// from saved options) must not overflow the conversion; past +-65536 every
// sum clamps alike.
void AddScaled(std::int16_t& out, float v) {
  AddClamped(out, static_cast<std::int32_t>(std::clamp(v, -65536.0f, 65536.0f)));
}

// Decodes one 16-byte block; `h` is {previous, one before}. Sample l goes to
// out[l * stride].
void DecodeBlock(const std::uint8_t* block, std::int32_t h[2], std::int16_t* out, std::size_t stride) {
  // A filter index above 4 gets zero coefficients, which leaves only the shifted nibble.
  static constexpr std::int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
  const int shift = block[0] & 0x0f;
  const int filter = block[0] >> 4;
  const std::int32_t f0 = filter < 5 ? kFilters[filter][0] : 0;
  const std::int32_t f1 = filter < 5 ? kFilters[filter][1] : 0;
  for (int l = 0; l < kAdpcmSamples; ++l) {
    // Bytes 2 to 15 hold the 28 nibbles, low nibble first.
    const std::uint8_t byte = block[2 + l / 2];
    const int nibble = (l & 1) ? (byte >> 4) : (byte & 0x0f);
    // The nibble becomes the top four bits of an int16 and is then shifted right with its sign:
    // nibble 0xF with shift 12 gives 0xF000 = -4096, then -1.
    const std::int32_t t = static_cast<std::int16_t>(static_cast<std::uint16_t>(nibble << 12)) >> shift;
    const std::int32_t value = std::clamp<std::int32_t>(t + ((f0 * h[0] + f1 * h[1]) >> 6), -32768, 32767);
    h[1] = h[0];
    h[0] = value;
    out[static_cast<std::size_t>(l) * stride] = static_cast<std::int16_t>(value);
  }
}

// Decodes the stream's next block into `decoded`; false when the stream ends.
bool DecodeNextBlock(Spu2Stream& st) {
  // Channels are interleaved in chunks: with 2 channels and interleave 0x800, one block is 4096
  // bytes and decodes to 128 ADPCM blocks of 28 frames, 7168 samples in all.
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(st.channels) * static_cast<std::uint64_t>(st.interleave);
  std::uint64_t start = blockBytes * st.blockIndex;
  if (st.raw.size() < start + blockBytes) {
    // A looping stream that runs out of whole blocks wraps to the start; the history carries over
    // across the wrap.
    if (!st.loop || st.raw.size() < blockBytes) return false;
    start = 0;
    st.blockIndex = 0;
  }
  const std::int32_t adpcmBlocks = st.interleave / kAdpcmBlock;
  // Within the capacity reserved at open: no allocation here.
  st.decoded.assign(static_cast<std::size_t>(adpcmBlocks) * kAdpcmSamples * 2, 0);
  bool end = false;
  for (int c = 0; c < st.channels; ++c) {
    const std::uint8_t* p = st.raw.data() + start + static_cast<std::uint64_t>(c) * st.interleave;
    for (std::int32_t k = 0; k < adpcmBlocks; ++k, p += kAdpcmBlock) {
      // Channel c writes positions c, c+2, ..., so the buffer ends up as stereo frames.
      DecodeBlock(p, st.history[c], st.decoded.data() + c + static_cast<std::size_t>(k) * kAdpcmSamples * 2, 2);
      if (p[1] & 1) end = true;
    }
  }
  if (st.channels == 1) {
    // Mono is copied to the right side so that the mixer always reads pairs.
    for (std::size_t i = 0; i + 1 < st.decoded.size(); i += 2) st.decoded[i + 1] = st.decoded[i];
  }
  st.readIndex = 0;
  if (end) {
    // An end flag (bit 0 of byte 1) moves blockIndex past the last whole block, so the next call
    // returns false unless the stream loops.
    st.blockIndex = st.loop ? 0 : st.raw.size() / blockBytes;
  } else {
    ++st.blockIndex;
  }
  return true;
}

// The hot state lives in locals: the output buffer may alias anything under
// -fno-strict-aliasing, which would otherwise reload the fields every frame.
void MixVoices(std::int16_t* out, int frames) {
  for (Spu2Voice& v : g.voices) {
    if (v.samples == nullptr || v.paused) continue;
    const std::int16_t* samples = v.samples;
    const double end = static_cast<double>(v.count);
    const double step = v.step;
    const float lg = v.leftGain;
    const float rg = v.rightGain;
    double position = v.position;
    for (int i = 0; i < frames; ++i) {
      // A position before the start reads as past the end, as an unsigned
      // index would.
      if (!(position >= 0 && position < end)) {
        // Freeing the slot here ends the voice; the rest of this buffer gets nothing from it.
        v.samples = nullptr;
        break;
      }
      const float s = samples[static_cast<std::int64_t>(position)];
      AddScaled(out[2 * i], s * lg);
      AddScaled(out[2 * i + 1], s * rg);
      position += step;
    }
    v.position = position;
  }
}

void MixStream(Spu2Stream& st, std::int16_t* out, int frames) {
  // Example: a stream at half the device rate gets advance 0.5, so each source frame is written
  // twice.
  const double advance = static_cast<double>(st.rate) / kSpu2Rate;
  const float lg = st.leftGain;
  const float rg = st.rightGain;
  double fraction = st.fraction;
  std::uint64_t readIndex = st.readIndex;
  float level = st.fadeLevel;
  float fadeStep = st.fadeStep;
  const std::int16_t* decoded = st.decoded.data();
  std::uint64_t size = st.decoded.size();
  for (int i = 0; i < frames; ++i) {
    // Refills before reading, so readIndex + 1 always points inside the buffer when the pair is
    // read.
    if (readIndex + 1 >= size) {
      if (!DecodeNextBlock(st)) {
        st.stopped = 1;
        break;
      }
      readIndex = 0;
      decoded = st.decoded.data();
      size = st.decoded.size();
    }
    level += fadeStep;
    if (level >= 1) {
      level = 1;
      fadeStep = 0;
    } else if (level <= 0 && fadeStep < 0) {
      st.stopped = 1;
      break;
    }
    const float l = decoded[readIndex];
    const float r = decoded[readIndex + 1];
    AddScaled(out[2 * i], l * lg * level);
    AddScaled(out[2 * i + 1], r * rg * level);
    double phase = advance + fraction;
    while (phase >= 1) {
      phase -= 1;
      readIndex += 2;
    }
    fraction = phase;
  }
  st.fraction = fraction;
  // Writes the locals back, because DecodeNextBlock changed st.decoded and st.readIndex only
  // through the fields.
  st.readIndex = readIndex;
  st.fadeLevel = level;
  st.fadeStep = fadeStep;
}

// Leading digits after an optional sign, as atoi reads them, saturating.
long ParseVolume(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), 1000L);
  return negative ? -v : v;
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct LoadedStream {
  std::vector<std::uint8_t> raw;
  std::vector<std::int16_t> decoded;  // empty, with the capacity of one block
  std::int32_t channels = 0, interleave = 0, rate = kSpu2Rate;
};

bool ReadAt(std::FILE* f, std::uint64_t pos, void* out, std::size_t n) {
  // Rejects positions that do not fit a signed file offset before the cast to off_t.
  if (pos > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
  // A zero-length read succeeds without touching the file.
  return n == 0 || std::fread(out, 1, n, f) == n;
}

// Reads and checks the SShd/SSbd file at `offset`; all sizes are checked
// against the file before anything is allocated.
bool ReadStreamFile(std::FILE* f, std::uint64_t offset, LoadedStream& out) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint8_t hd[24];
  if (offset > fileSize || fileSize - offset < sizeof hd || !ReadAt(f, offset, hd, sizeof hd)) return false;
  if (std::memcmp(hd, "SShd", 4) != 0) return false;
  // Header layout: "SShd", size at +4, rate at +12, channels at +16, interleave at +20; the SSbd
  // chunk follows 8 + size bytes later.
  const std::uint64_t s = ReadU32(hd + 4);
  const std::uint32_t rate = ReadU32(hd + 12);
  const std::int32_t channels = static_cast<std::int32_t>(ReadU32(hd + 16));
  const std::int32_t interleave = static_cast<std::int32_t>(ReadU32(hd + 20));
  if (s < 16 || (channels != 1 && channels != 2)) return false;
  if (interleave < kAdpcmBlock || interleave % kAdpcmBlock != 0 || interleave > kMaxInterleave) return false;
  // With offset 0 and size 24, the SSbd tag is read at byte 32 and the body starts at byte 40.
  const std::uint64_t bdPos = offset + 8 + s;
  std::uint8_t bd[8];
  if (bdPos > fileSize || fileSize - bdPos < sizeof bd || !ReadAt(f, bdPos, bd, sizeof bd)) return false;
  if (std::memcmp(bd, "SSbd", 4) != 0) return false;
  const std::uint64_t n = ReadU32(bd + 4);
  if (fileSize - bdPos - sizeof bd < n) return false;
  out.raw.resize(n);
  if (!ReadAt(f, bdPos + sizeof bd, out.raw.data(), n)) return false;
  out.channels = channels;
  out.interleave = interleave;
  // Rates outside 8000 to 48000 fall back to the device rate.
  out.rate = (rate < 8000 || rate > 48000) ? kSpu2Rate : static_cast<std::int32_t>(rate);
  // A block larger than the body never decodes, so it needs no room.
  if (static_cast<std::uint64_t>(channels) * interleave <= n) {
    out.decoded.reserve(static_cast<std::size_t>(interleave / kAdpcmBlock) * kAdpcmSamples * 2);
  }
  return true;
}

}  // namespace

void Spu2_Init() {
  // A failure here shows (and is reported) when the device does not open.
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  const char* volume = std::getenv("QMR_VOLUME");
  // QMR_VOLUME is a percentage: "80" gives 0.8, and values outside 0 to 100 are clamped.
  g.masterVolume = volume ? static_cast<float>(std::clamp(ParseVolume(volume), 0L, 100L)) / 100.0f
                          : kDefaultMasterVolume;
  if (const char* dump = std::getenv("QMR_AUDIO_DUMP")) {
    g.dump = std::fopen(dump, "wb");
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = kSpu2Rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Spu2_Mix;
  g.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g.device != 0) {
    // Unpausing starts the callback on SDL's audio thread.
    SDL_PauseAudioDevice(g.device, 0);
  } else {
    std::printf("[SPU2] failed to open audio: %s\n", SDL_GetError());
    // Clears the reported spec so that the log prints zeros for a device that did not open.
    have = SDL_AudioSpec{};
  }
  std::printf("[SPU2] init @ %d Hz %d-ch\n", have.freq, have.channels);
  std::fflush(stdout);
}

void Spu2_Shutdown() {
  if (g.device != 0) {
    SDL_CloseAudioDevice(g.device);
    g.device = 0;
  }
  if (g.dump != nullptr) {
    std::fclose(g.dump);
    g.dump = nullptr;
  }
  // Runs after the device is closed, so the callback is no longer active.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Spu2_StartVoice(const std::int16_t* samples, std::int32_t count, std::int32_t rate, std::int32_t pitch,
                     std::int32_t left, std::int32_t right) {
  // A negative count would let the callback read before the buffer's end.
  if (samples == nullptr || count <= 0) return;
  AudioLock lock;
  // When every slot is busy, the sound is dropped without any report.
  for (Spu2Voice& v : g.voices) {
    if (v.samples != nullptr) continue;
    v.samples = samples;
    v.count = count;
    v.position = 0;
    // Example: rate equal to kSpu2Rate and pitch 4096 give step 1; pitch 8192 plays at twice the
    // speed.
    v.step = static_cast<double>(rate) * pitch / 4096.0 / kSpu2Rate;
    // 16383 (0x3fff) is full gain 1.0.
    v.leftGain = static_cast<float>(left) / 16383.0f;
    v.rightGain = static_cast<float>(right) / 16383.0f;
    v.paused = 0;
    return;
  }
}

void Spu2_StopVoice(const std::int16_t* samples) {
  if (samples == nullptr) return;
  AudioLock lock;
  for (Spu2Voice& v : g.voices) {
    // Stops every voice that plays from this buffer, not only the first one found.
    if (v.samples == samples) v.samples = nullptr;
  }
}

void Spu2_PauseAll(int flag) {
  AudioLock lock;
  for (Spu2Voice& v : g.voices) {
    // Flag 0 resumes every voice; any other flag pauses only occupied slots. Streams are
    // untouched.
    if (flag == 0) {
      v.paused = 0;
    } else if (v.samples != nullptr) {
      v.paused = 1;
    }
  }
}

void Spu2_DecodeAdpcm(const std::uint8_t* data, std::size_t bytes, std::vector<std::int16_t>& out) {
  out.clear();
  std::int32_t h[2] = {0, 0};
  // Decodes only whole blocks from a zeroed history; a null pointer or fewer than 16 bytes leaves
  // out empty.
  for (std::size_t at = 0; data != nullptr && bytes - at >= kAdpcmBlock; at += kAdpcmBlock) {
    const std::uint8_t* block = data + at;
    // A block whose flag byte is 7 ends the data before it is decoded; a set bit 0 ends it after.
    if (block[1] == 7) break;
    const std::size_t base = out.size();
    out.resize(base + kAdpcmSamples);
    DecodeBlock(block, h, out.data() + base, 1);
    if (block[1] & 1) break;
  }
}

bool Spu2_OpenStream(int channel, const std::string& path, std::uint64_t offset) {
  if (!ValidChannel(channel)) return false;
  std::FILE* f = platform::OpenRegularFile(path);
  if (f == nullptr) {
    std::printf("[SPU2] cannot open %s\n", path.c_str());
    return false;
  }
  LoadedStream loaded;
  // The file is read before the lock is taken, so slow disc reads never stall the callback.
  const bool ok = ReadStreamFile(f, offset, loaded);
  std::fclose(f);
  if (!ok) {
    std::printf("[SPU2] no stream at %s + %#llx\n", path.c_str(), static_cast<unsigned long long>(offset));
    return false;
  }
  {
    AudioLock lock;
    Spu2Stream& st = g.streams[channel];
    // The old buffers land in `loaded` and are freed after the lock is gone.
    std::swap(st.raw, loaded.raw);
    std::swap(st.decoded, loaded.decoded);
    st.channels = loaded.channels;
    st.interleave = loaded.interleave;
    st.rate = loaded.rate;
    st.fraction = 0;
    st.blockIndex = 0;
    st.readIndex = 0;
    std::memset(st.history, 0, sizeof st.history);
    // Opened streams stay silent until Spu2_PlayStream sets playing.
    st.active = 1;
    st.playing = st.loop = st.paused = st.stopped = 0;
    st.leftGain = st.rightGain = 1;
    st.fadeLevel = 1;
    st.fadeStep = 0;
  }
  return true;
}

void Spu2_PlayStream(int channel, int loop, int fadeIn) {
  if (!ValidChannel(channel)) return;
  AudioLock lock;
  Spu2Stream& st = g.streams[channel];
  // Does nothing on a channel that was never opened or was released; stopped is not cleared here.
  if (!st.active) return;
  st.loop = loop != 0;
  st.playing = 1;
  if (fadeIn) {
    st.fadeLevel = 0;
    // From level 0 to full takes kSpu2Rate frames, one second.
    st.fadeStep = 1.0f / kSpu2Rate;
  } else {
    st.fadeLevel = 1;
    st.fadeStep = 0;
  }
}

void Spu2_StopStream(int channel, int fade) {
  if (!ValidChannel(channel)) return;
  AudioLock lock;
  Spu2Stream& st = g.streams[channel];
  if (fade && st.playing && !st.stopped) {
    // From full level, the fade-out lasts two seconds, counted from the current level; a stream
    // that is not playing, or is already stopped, stops at once.
    st.fadeStep = -1.0f / (2 * kSpu2Rate);
  } else {
    st.stopped = 1;
  }
}

void Spu2_ReleaseStream(int channel) {
  if (!ValidChannel(channel)) return;
  std::vector<std::uint8_t> oldRaw;
  std::vector<std::int16_t> oldDecoded;
  {
    AudioLock lock;
    Spu2Stream& st = g.streams[channel];
    std::swap(st.raw, oldRaw);
    std::swap(st.decoded, oldDecoded);
    // Resets active to 0; the old buffers are freed after the lock is released, when oldRaw and
    // oldDecoded leave scope.
    st = Spu2Stream{};
  }
}

void Spu2_SetStreamVolume(int channel, int left, int right) {
  if (!ValidChannel(channel)) return;
  AudioLock lock;
  g.streams[channel].leftGain = static_cast<float>(left) / 16383.0f;
  g.streams[channel].rightGain = static_cast<float>(right) / 16383.0f;
}

void Spu2_TogglePauseStream(int channel) {
  if (!ValidChannel(channel)) return;
  AudioLock lock;
  // A paused stream keeps its position; the mixer skips it until the next toggle.
  g.streams[channel].paused = !g.streams[channel].paused;
}

bool Spu2_IsStreamPlaying(int channel) {
  if (!ValidChannel(channel)) return false;
  AudioLock lock;
  // Also true for a stream that is opened but not yet played, or that is paused.
  return g.streams[channel].active && !g.streams[channel].stopped;
}

void Spu2_DmaWrite(std::uint32_t addr, const void* data, std::uint32_t size) {
  // Tests size first, so kSoundRamSize - size cannot wrap: with size above kSoundRamSize it would.
  if (size > kSoundRamSize || addr > kSoundRamSize - size) {
    std::printf("[SPU2] dma_write OOB: addr=%x size=%u\n", addr, size);
    return;
  }
  if (size != 0) std::memcpy(SoundRam + addr, data, size);
}

void Spu2_Mix(void* /*userdata*/, std::uint8_t* stream, int len) {
  if (stream == nullptr || len <= 0) return;
  // Zeroed because every mixer adds into the buffer.
  std::memset(stream, 0, static_cast<std::size_t>(len));
  // Four bytes per stereo frame of two int16 samples.
  const int frames = len / 4;
  auto* out = reinterpret_cast<std::int16_t*>(stream);
  if (frames > 0) {
    MixVoices(out, frames);
    for (Spu2Stream& st : g.streams) {
      if (st.active && st.playing && !st.paused && !st.stopped) MixStream(st, out, frames);
    }
  }
  const int samples = len / 2;
  const float master = g.masterVolume;
  // Master volume is applied after the sums are clamped, and the result is truncated toward zero.
  for (int i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(static_cast<float>(out[i]) * master);
  // The dump gets exactly what the device plays, after master volume.
  if (g.dump != nullptr) std::fwrite(stream, 1, static_cast<std::size_t>(len), g.dump);
}
