/*
 * Plays the game's sounds: effects come from a common sample bank decoded once from an archive
 * asset and started on SPU2 voices, while music (kind 0), sound streams (kind 1) and effect
 * streams (kind 2) share the SPU2 stream channels. Streams are tracked in a list in guest memory
 * whose entries record id, channel and kind; starting, fading and stopping edit that list, and
 * Sound_UpdateStreams drops entries whose channel has stopped playing. Placed sounds are scaled
 * and panned through the installed view matrix. Each public Sound_* call goes through a swappable
 * call table, so a test can stand in for any of them.
 */
#include "hal/spu2/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "files/archive.h"
#include "files/iop.h"
#include "guest/containers.h"
#include "guest/game_options.h"
#include "guest/game_state.h"
#include "guest/host_services.h"
#include "hal/spu2/spu2.h"
#include "platform/stub_log.h"

namespace {

constexpr std::uint32_t kCommonBankAsset = 11;
// Sound_PlayBgm accepts tracks 0..36 only.
constexpr std::int32_t kBgmTracks = 37;
constexpr std::int32_t kRandomGroupCount = 12;
// The group member table ends where the group table begins.
constexpr std::int64_t kGroupMemberCount = (kSoundRandomGroups - kSoundGroupMembers) / 4;
// Voice types: the common-bank table ends where the stream table begins.
constexpr std::int64_t kVoiceTypes = (kSoundVoiceEffect - kSoundVoiceCommon) / (6 * 2);
// Slots per voice type in the common voice table; kEffectSlots is the same for the effect-stream
// table, with 2-byte ids in both.
constexpr std::int32_t kCommonSlots = 6;
constexpr std::int32_t kEffectSlots = 45;
// Placed effects play at full gain within kSeNear and are silent beyond kSeFar (distances in view
// space).
constexpr float kSeNear = 4.6f;
constexpr float kSeFar = 14.0f;
// Largest stream volume; StreamPlayer_SetVolume keeps only these 14 bits.
constexpr std::int32_t kFull = 0x3fff;
// Marks a channel with no list entry; being above every kind, it makes Sound_StartStream prefer a
// free channel.
constexpr std::int32_t kNoChannel = 999;

// ------------------------------------------------------------ view source

// The world's view, installed by the world when the program starts, and one a
// test puts in its place. Without a view (between maps) placed sounds are left
// as they are. Constant-initialised, so the world may install its view from a
// static initializer.
SoundViewSource g_worldView = nullptr;
// Sound_Attenuate uses this one in preference to g_worldView when both are set.
SoundViewSource g_viewSource = nullptr;

// ------------------------------------------------------------ common bank

// Lives past the exit hook's shutdown and, should the process end without
// it, stops the voices that play its samples before freeing them.
struct CommonBank {
  // Set before the load is tried, so a bank that fails to load is not tried again on every play.
  bool tried = false;
  std::vector<CommonSample> table;
  ~CommonBank() {
    for (const CommonSample& s : table) Spu2_StopVoice(s.samples.data());
  }
};
CommonBank g_bank;

// Little-endian, whatever the host's byte order.
std::uint32_t ReadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void LoadBankOnce() {
  if (g_bank.tried) return;
  g_bank.tried = true;
  std::vector<std::uint8_t> file;
  std::uint32_t count = 0;
  // On failure the table stays empty and PlayCommon plays nothing.
  if (!Archive_ReadAsset(kCommonBankAsset, file) || !Sound_ParseBank(file, g_bank.table, count)) {
    std::fprintf(stderr, "[sound] sound/common.vgd could not be read\n");
    return;
  }
  std::printf("[sound] sound/common.vgd: %u samples\n", count);
}

// ------------------------------------------------------------ guest state

std::int32_t ReadI32(GuestAddr a) { return Guest_ReadI32(a); }

// Clamps rather than wraps: 3e9 becomes 2147483647.
std::int32_t Narrow(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Volume x level / 10 without overflow: levels come from the saved options.
std::int32_t Scaled(std::int32_t volume, GuestAddr levelWord) {
  // With level 5, a volume of 0x3fff gives 8191.
  return Narrow(static_cast<std::int64_t>(volume) * ReadI32(levelWord) / 10);
}

// StreamPlayer_* below ignore this address, so its value does not change which channel plays.
GuestAddr StreamPlayer() { return Guest_ReadU32(kSoundStreamPlayerWord); }

// Entries of a table indexed by an id from game data, or 0 outside it.
GuestAddr TableEntry(GuestAddr table, std::int64_t index, std::int64_t count, std::uint32_t width) {
  // 0 stands for "no entry", which callers test for.
  if (index < 0 || index >= count) return 0;
  return table + static_cast<GuestAddr>(index) * width;
}

// An id's offset in a stream bank's table; false for ids the table cannot
// hold (negative, or reaching out of guest main memory).
bool BankOffset(GuestAddr table, std::int32_t id, std::uint32_t& offset) {
  // The bound is the number of 4-byte words between the table and the end of main memory, not the
  // table's own length.
  const std::int64_t limit = (static_cast<std::int64_t>(kGuestMainEnd) - table) / 4;
  const GuestAddr at = TableEntry(table, id, limit, 4);
  if (at == 0) return false;
  offset = Guest_ReadU32(at);
  return true;
}

// The running-stream list. A count or data word that does not describe a
// block inside guest memory reads as an empty list.
using StreamList = GArray<GuestField<StreamEntry>>;

std::uint32_t ListCount() {
  const StreamList list{kSoundStreamList};
  const std::uint32_t count = list.count();
  const GuestPtr<GuestField<StreamEntry>> data = list.data();
  // The count is bounded before the byte size is computed, and the block must lie in guest memory
  // before any entry is read.
  if (count == 0 || !data || count > 0x1000000 || !Guest_InRange(data.addr(), count * std::uint32_t{sizeof(StreamEntry)}))
    return 0;
  return count;
}

GuestAddr EntryAddr(std::uint32_t i) {
  return StreamList{kSoundStreamList}.at(i).addr();
}

StreamEntry EntryAt(std::uint32_t i) { return Guest_Read<StreamEntry>(EntryAddr(i)); }

// An entry that stops being music forgets the current track.
void ForgetTrack(const StreamEntry& e) {
  if (e.kind == 0 && e.id == ReadI32(kSoundCurrentTrack)) Guest_WriteI32(kSoundCurrentTrack, -1);
}

// Faded streams stay in the list with a higher kind: music becomes kind 1 and so no longer counts
// as music for EndMusic or IsBgmPlaying.
void RaiseKind(std::uint32_t i) {
  StreamEntry e = EntryAt(i);
  ForgetTrack(e);
  ++e.kind;
  Guest_Write(EntryAddr(i), e);
}

// Requires i < ListCount(); later entries shift down one place, so the next entry now sits at i.
void RemoveAt(std::uint32_t i) {
  const std::uint32_t count = ListCount();
  ForgetTrack(EntryAt(i));
  std::memmove(Guest_Ptr(EntryAddr(i)), Guest_Ptr(EntryAddr(i + 1)), (count - i - 1) * std::uint32_t{sizeof(StreamEntry)});
  StreamList{kSoundStreamList}.count() = count - 1;
}

// With a fade the entry stays (kind raised) until UpdateStreams sees its channel stop, so i moves
// past it; without one it is removed and i already names the next entry.
void FadeOrRelease(std::uint32_t& i, std::int32_t fade) {
  const StreamEntry e = EntryAt(i);
  if (fade) {
    StreamPlayer_Stop(StreamPlayer(), e.channel, 1);
    RaiseKind(i);
    ++i;
  } else {
    StreamPlayer_Release(StreamPlayer(), e.channel);
    RemoveAt(i);
  }
}

// Music entries with `id` (every one for -1; otherwise the first).
void EndMusic(std::int32_t id, std::int32_t fade) {
  // ListCount is re-read each pass because FadeOrRelease without a fade shrinks the list.
  for (std::uint32_t i = 0; i < ListCount();) {
    const StreamEntry e = EntryAt(i);
    if (e.kind != 0 || (id != -1 && e.id != id)) {
      ++i;
      continue;
    }
    FadeOrRelease(i, fade);
    if (id != -1) return;
  }
}

std::string GuestString(GuestAddr at, std::size_t max) {
  std::string s;
  // Stops at a NUL, at `max` characters or at the end of main memory, whichever comes first.
  for (GuestAddr a = at; a >= kGuestMainStart && a < kGuestMainEnd && s.size() < max; ++a) {
    const char c = static_cast<char>(Guest_ReadU8(a));
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

// A volume times a gain, truncated. A volume near the int limit (levels from
// saved options) becomes 2^31 as a float, which no int holds.
std::int32_t Trunc32(float v) {
  // Float-to-int conversion of a value outside the int range is undefined, so both ends are
  // clamped first.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Either channel above 10 is enough to play.
bool Audible(std::int32_t a, std::int32_t b) { return a > 10 || b > 10; }

// 3969..4224, around the 4096 that unplaced effects use.
std::int32_t Detune() { return 3969 + (Host_Rand() & 0xff); }

// QMR_TRACE_SE, read at the first sound effect: -1 not read yet.
int g_traceSe = -1;

bool TraceSe() {
  // The environment is read only once; Sound_ResetForTest makes it read again.
  if (g_traceSe < 0) g_traceSe = std::getenv("QMR_TRACE_SE") != nullptr ? 1 : 0;
  return g_traceSe != 0;
}

}  // namespace

// Stops the voices before their samples are freed, then lets the next play load the bank again.
void Sound_ResetForTest() {
  for (const CommonSample& sample : g_bank.table) Spu2_StopVoice(sample.samples.data());
  g_bank.table.clear();
  g_bank.tried = false;
  g_traceSe = -1;
}

// ---------------------------------------------------------------- placement

void Sound_SetWorldView(SoundViewSource source) { g_worldView = source; }

void Sound_SetViewSource(SoundViewSource source) { g_viewSource = source; }

void Sound_Attenuate(float near, float far, std::int32_t* a, std::int32_t* b, GuestAddr position) {
  // A position needs three floats inside main memory; otherwise the volumes are left as they are.
  if (position < kGuestMainStart || position > kGuestMainEnd - 12) return;
  float m[16];
  const SoundViewSource view = g_viewSource ? g_viewSource : g_worldView;
  // Without a view the volumes are left unchanged.
  if (view == nullptr || !view(m)) return;
  const float x = Guest_ReadF32(position);
  const float y = Guest_ReadF32(position + 4);
  const float z = Guest_ReadF32(position + 8);
  // Transforms the point by m with the translation in m[12..14]; vx / d then gives a pan from -1
  // (one side) to 1 (the other).
  const float vx = x * m[0] + y * m[4] + z * m[8] + m[12];
  const float vy = x * m[1] + y * m[5] + z * m[9] + m[13];
  const float vz = x * m[2] + y * m[6] + z * m[10] + m[14];
  const float d = std::sqrt(vx * vx + vy * vy + vz * vz);
  float p = 0;
  if (d > 0) {
    p = vx / d;
  } else if (near < 0) {
    // Pan-only mode (near < 0) at the listener's own position changes nothing.
    return;
  }
  float g = 1;
  if (near >= 0) {
    // Linear falloff: near 4.6, far 14, d 9.3 gives 1 - 4.7 / 9.4 = 0.5.
    g = 1 - (d - near) / (far - near);
    // near == far leaves 0 / 0 at the edge itself: within reach.
    g = std::isnan(g) ? 1 : std::clamp(g, 0.0f, 1.0f);
  }
  // A position of infinities or NaNs is nowhere to be heard.
  if (!std::isfinite(d) || !std::isfinite(p)) {
    p = 0;
    g = 0;
  }
  const float fa = static_cast<float>(*a);
  const float fb = static_cast<float>(*b);
  // A nonzero output mode scales both sides alike; otherwise the side the sound is away from is
  // cut: p = -0.5 halves a and leaves b.
  if (ReadI32(kSoundOutputMode) != 0 || p == 0) {
    *a = Trunc32(fa * g);
    *b = Trunc32(fb * g);
  } else if (p < 0) {
    *a = Trunc32((1 + p) * g * fa);
    *b = Trunc32(fb * g);
  } else {
    *a = Trunc32(fa * g);
    *b = Trunc32((1 - p) * g * fb);
  }
}

// ------------------------------------------------------------- common sound

bool Sound_ParseBank(const std::vector<std::uint8_t>& file, std::vector<CommonSample>& table,
                     std::uint32_t& declaredCount) {
  table.clear();
  declaredCount = 0;
  // Header: "VGS1", entry count at 4, data base at 8, then 12-byte entries from byte 16.
  if (file.size() <= 16 || std::memcmp(file.data(), "VGS1", 4) != 0) return false;
  // The header's count is reported as is, even when the table holds fewer.
  declaredCount = ReadLe32(file.data() + 4);
  const std::uint64_t base = ReadLe32(file.data() + 8);
  // Entries past the file's end stay empty, so the table need not be longer
  // than the file holds entries.
  const std::uint64_t fits = (file.size() - 16) / 12;
  // A 40-byte file fits (40 - 16) / 12 = 2 entries, whatever count the header declares.
  table.resize(static_cast<std::size_t>(std::min<std::uint64_t>(declaredCount, fits)));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::uint8_t* e = file.data() + 16 + 12 * i;
    // Entry layout: 16-bit rate at 2, data offset at 4, byte size at 8, the data lying at base +
    // offset.
    const std::uint32_t rate = static_cast<std::uint32_t>(e[2]) | static_cast<std::uint32_t>(e[3]) << 8;
    const std::uint64_t offset = ReadLe32(e + 4);
    const std::uint64_t size = ReadLe32(e + 8);
    // 64-bit sums cannot wrap; data reaching past the file leaves that entry empty.
    if (base + offset + size > file.size()) continue;
    table[i].rate = static_cast<std::int32_t>(rate);
    Spu2_DecodeAdpcm(file.data() + base + offset, static_cast<std::size_t>(size), table[i].samples);
  }
  return true;
}

namespace {

void PlayCommon(GuestAddr /*player*/, std::int32_t index, std::int32_t pitch, std::int32_t volumeA,
                std::int32_t volumeB) {
  LoadBankOnce();
  // Ids outside the table and empty entries play nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= g_bank.table.size()) return;
  const CommonSample& s = g_bank.table[static_cast<std::size_t>(index)];
  if (s.samples.empty()) return;
  // The sample count is clamped to the int32 the voice call takes.
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(s.samples.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  Spu2_StartVoice(s.samples.data(), count, s.rate, pitch, volumeA, volumeB);
}

}  // namespace

// ------------------------------------------------------------- sound manager

void Sound_StartStream(const char* bankPath, std::uint32_t offset, std::int32_t kind, std::int32_t id,
                       std::int32_t volumeA, std::int32_t volumeB, std::int32_t loop, std::int32_t fadeIn) {
  // Each channel's value is the kind of the last entry on it, or kNoChannel if free.
  std::int32_t noted[kSpu2Streams] = {kNoChannel, kNoChannel, kNoChannel};
  const std::uint32_t count = ListCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const StreamEntry e = EntryAt(i);
    if (e.channel >= 0 && e.channel < kSpu2Streams) noted[e.channel] = e.kind;
  }
  std::int32_t channel = 0;
  // Takes the channel of highest value, the lowest index on ties: free channels first, then the
  // lowest-priority (highest-kind) stream.
  for (std::int32_t c = 1; c < kSpu2Streams; ++c) {
    if (noted[c] > noted[channel]) channel = c;
  }
  // A stream displaces only a kind at least as high as its own: kinds {0,1,2} take a new kind 1 on
  // channel 2, while {0,0,1} refuse a kind 2.
  if (noted[channel] < kind) return;
  const GuestAddr player = StreamPlayer();
  // The old stream on the channel is released and its first list entry dropped before the new one
  // is pushed.
  StreamPlayer_Release(player, channel);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (EntryAt(i).channel == channel) {
      RemoveAt(i);
      break;
    }
  }
  const StreamEntry entry{id, channel, kind};
  GArray_Push(kSoundStreamList, &entry, sizeof entry);
  StreamPlayer_Open(player, bankPath, channel, offset);
  // Streams take the second volume as their left one.
  StreamPlayer_SetVolume(player, channel, volumeB, volumeA);
  StreamPlayer_Play(player, channel, loop, fadeIn);
}

// Returns how many streams of any kind remain listed.
std::int32_t Sound_StopStreamsOfKind(std::int32_t kind, std::int32_t fade) {
  for (std::uint32_t i = 0; i < ListCount();) {
    if (EntryAt(i).kind == kind) {
      FadeOrRelease(i, fade);
    } else {
      ++i;
    }
  }
  return static_cast<std::int32_t>(ListCount());
}

namespace {

void PlaySe(std::int32_t id, GuestAddr position, std::int32_t volume) {
  // -1 is the id for no sound.
  if (id == -1) return;
  if (TraceSe()) std::printf("[se] %d%s\n", id, position != 0 ? " (placed)" : "");
  std::int32_t a = Scaled(volume, kSoundSeLevel);
  std::int32_t b = a;
  Sound_Attenuate(kSeNear, kSeFar, &a, &b, position);
  if (!Audible(a, b)) return;
  // Unplaced effects keep pitch 4096; placed ones are detuned at random.
  const std::int32_t pitch = position != 0 ? Detune() : 4096;
  PlayCommon(Guest_ReadU32(kSoundCommonPlayerWord), id, pitch, a, b);
}

void PlayEffectStream(std::int32_t id, GuestAddr position, std::int32_t volume, std::int32_t loop) {
  if (id == -1) return;
  std::int32_t a = Scaled(volume, kSoundSeLevel);
  std::int32_t b = a;
  Sound_Attenuate(kSeNear, kSeFar, &a, &b, position);
  std::uint32_t offset = 0;
  if (!Audible(a, b) || !BankOffset(kSoundEffectOffsets, id, offset)) return;
  Sound_StartStream(kSoundEffectBank, offset, 2, id, a, b, loop, 0);
}

void PlaySoundStream(std::int32_t id, GuestAddr position, std::int32_t volume) {
  // near -1 asks Sound_Attenuate for panning only, no distance falloff; negative ids are rejected
  // by BankOffset.
  std::int32_t a = Scaled(volume, kSoundTrsLevel);
  std::int32_t b = a;
  Sound_Attenuate(-1, -1, &a, &b, position);
  std::uint32_t offset = 0;
  if (!Audible(a, b) || !BankOffset(kSoundTrsOffsets, id, offset)) return;
  Sound_StartStream(kSoundTrsBank, offset, 1, id, a, b, 0, 0);
}

void PlayCharaSe(SoundVoice voice, std::int32_t slot) {
  std::int64_t type = 0;
  GuestAddr position = 0;
  // Without a voice the type is 0, the position 0, and every slot goes to the effect-stream table.
  if (voice.present) {
    type = voice.type;
    // The player's head chooses the voice of a character without one.
    const GameState state{Guest_ReadU32(kGuestGameStateWord)};
    if (type == 0 && state) type = state.player_head();
    position = voice.position;
  }
  // Level 10 gives 0x3fff, level 5 gives 8191.
  const std::int32_t level = Narrow(static_cast<std::int64_t>(ReadI32(kSoundSeLevel)) * kFull / 10);
  // Slots up to 5 play from the common bank through the common voice table; higher slots start an
  // effect stream.
  if (voice.present && slot <= 5) {
    // Type and slot come from game data: an index outside the table plays nothing.
    if (type < 0 || type >= kVoiceTypes) return;
    const GuestAddr at =
        TableEntry(kSoundVoiceCommon, type * kCommonSlots + slot, kVoiceTypes * kCommonSlots, 2);
    if (at == 0) return;
    const std::int16_t id = Guest_ReadI16(at);
    if (id == -1) return;
    std::int32_t a = level, b = level;
    Sound_Attenuate(kSeNear, kSeFar, &a, &b, position);
    if (Audible(a, b)) PlayCommon(Guest_ReadU32(kSoundCommonPlayerWord), id, Detune(), a, b);
    return;
  }
  // The effect-stream table holds 45 slots per type; TableEntry bounds the combined index.
  const GuestAddr at = TableEntry(kSoundVoiceEffect, slot + type * kEffectSlots, kVoiceTypes * kEffectSlots, 2);
  if (at == 0) return;
  const std::int16_t id = Guest_ReadI16(at);
  if (id == -1) return;
  std::int32_t a = level, b = level;
  Sound_Attenuate(kSeNear, kSeFar, &a, &b, position);
  std::uint32_t offset = 0;
  if (Audible(a, b) && BankOffset(kSoundEffectOffsets, id, offset)) {
    Sound_StartStream(kSoundEffectBank, offset, 2, id, a, b, 0, 0);
  }
}

std::int32_t PlayRandomSe(GuestAddr /*unused*/, SoundVoice voice, std::int32_t group) {
  // Returns the member played, or -1 for a bad group, an empty group, a member outside the table,
  // or a -1 member.
  if (group < 0 || group >= kRandomGroupCount) return -1;
  // Each group entry is 8 bytes: first member index, then member count.
  const std::int64_t first = ReadI32(kSoundRandomGroups + static_cast<GuestAddr>(group) * 8);
  const std::int32_t count = ReadI32(kSoundRandomGroups + static_cast<GuestAddr>(group) * 8 + 4);
  // An empty group has no member to draw (and would divide by zero).
  if (count <= 0) return -1;
  // A group with first 10 and count 3 draws member index 10, 11 or 12.
  const GuestAddr at = TableEntry(kSoundGroupMembers, first + Host_Rand() % count, kGroupMemberCount, 4);
  if (at == 0) return -1;
  const std::int32_t member = ReadI32(at);
  if (member != -1) PlayCharaSe(voice, member);
  return member;
}

void PlayBgm(std::int32_t track, std::int32_t loop, std::int32_t fadeIn, std::int32_t volume) {
  if (track < 0 || track >= kBgmTracks) return;
  // Every music stream already playing fades out and is re-kinded; the entries stay, so i always
  // advances.
  for (std::uint32_t i = 0; i < ListCount(); ++i) {
    const StreamEntry e = EntryAt(i);
    if (e.kind != 0) continue;
    StreamPlayer_Stop(StreamPlayer(), e.channel, 1);
    RaiseKind(i);
  }
  std::int64_t v = static_cast<std::int64_t>(volume) * ReadI32(kSoundBgmLevel);
  // Volume 0x3fff at level 10 gives 163830, below 0x28000, so 16383; anything from 0x28000 on is
  // capped at kFull.
  v = v < 0x28000 ? v / 10 : kFull;
  // The music bank path is read from guest memory, at most 256 characters.
  const std::string bank = GuestString(kSoundBgmBankPath, 256);
  const std::uint32_t offset = Guest_ReadU32(kSoundBgmOffsets + static_cast<GuestAddr>(track) * 4);
  Sound_StartStream(bank.c_str(), offset, 0, track, Narrow(v), Narrow(v), loop, fadeIn);
  // Recorded after the start, so ForgetTrack can clear it when this track later stops being music.
  Guest_WriteI32(kSoundCurrentTrack, track);
}

void StopBgm(std::int32_t id) { EndMusic(id, 0); }

void EndBgm(std::int32_t id, std::int32_t fade) { EndMusic(id, fade); }

void StopStreams(std::int32_t fade) {
  // FadeOrRelease advances i itself.
  for (std::uint32_t i = 0; i < ListCount();) FadeOrRelease(i, fade);
  Guest_WriteI32(kSoundCurrentTrack, -1);
}

void StopSoundStreams() { Sound_StopStreamsOfKind(1, 0); }

void StopEffectStreams(std::int32_t fade) { Sound_StopStreamsOfKind(2, fade); }

bool IsBgmPlaying(std::int32_t id) {
  for (std::uint32_t i = 0; i < ListCount(); ++i) {
    const StreamEntry e = EntryAt(i);
    if (e.kind == 0 && e.id == id) return true;
  }
  return false;
}

// The only place faded streams leave the list: once their channel reports stopped.
void UpdateStreams() {
  const GuestAddr player = StreamPlayer();
  for (std::uint32_t i = 0; i < ListCount();) {
    const StreamEntry e = EntryAt(i);
    if (StreamPlayer_GetState(player, e.channel) < 2) {
      StreamPlayer_Release(player, e.channel);
      RemoveAt(i);
    } else {
      ++i;
    }
  }
}

void ApplyBgmVolume() {
  // Level times kFull / 10, capped at kFull, applied to every channel whatever it plays.
  const std::int64_t v = std::min<std::int64_t>(static_cast<std::int64_t>(ReadI32(kSoundBgmLevel)) * kFull / 10, kFull);
  for (std::int32_t c = 0; c < kSpu2Streams; ++c) StreamPlayer_SetVolume(StreamPlayer(), c, Narrow(v), Narrow(v));
}

void ApplyOptions() {
  const GameOptions options{Guest_ReadU32(kGuestOptionsWord)};
  // Without an options record nothing changes.
  if (!options) return;
  Guest_WriteI32(kSoundBgmLevel, options.music_level());
  // Run right after the music level is stored, so the new level applies.
  ApplyBgmVolume();
  Guest_WriteI32(kSoundSeLevel, options.se_level());
  Guest_WriteI32(kSoundOutputMode, options.output_mode());
  // Sound streams follow the effect level.
  Guest_WriteI32(kSoundTrsLevel, ReadI32(kSoundSeLevel));
}

void TogglePauseStreams() {
  for (std::int32_t c = 0; c < kSpu2Streams; ++c) StreamPlayer_TogglePause(StreamPlayer(), c);
}

void PauseAll() { Spu2_PauseAll(1); }

void ResumeAll() { Spu2_PauseAll(0); }

// The built-in calls that Sound_SetCalls(nullptr) restores.
constexpr SoundCalls kBuilt{
    .play_se = &PlaySe,
    .play_effect_stream = &PlayEffectStream,
    .play_sound_stream = &PlaySoundStream,
    .play_chara_se = &PlayCharaSe,
    .play_random_se = &PlayRandomSe,
    .play_common = &PlayCommon,
    .play_bgm = &PlayBgm,
    .stop_bgm = &StopBgm,
    .end_bgm = &EndBgm,
    .stop_streams = &StopStreams,
    .stop_sound_streams = &StopSoundStreams,
    .stop_effect_streams = &StopEffectStreams,
    .is_bgm_playing = &IsBgmPlaying,
    .update_streams = &UpdateStreams,
    .apply_bgm_volume = &ApplyBgmVolume,
    .apply_options = &ApplyOptions,
    .toggle_pause_streams = &TogglePauseStreams,
    .pause_all = &PauseAll,
    .resume_all = &ResumeAll,
};
// Every Sound_* entry point below calls through this table.
const SoundCalls* g_calls = &kBuilt;

}  // namespace

// Returns the table in place before, so a test can put it back.
const SoundCalls* Sound_SetCalls(const SoundCalls* calls) {
  const SoundCalls* before = g_calls;
  g_calls = calls != nullptr ? calls : &kBuilt;
  return before;
}
const SoundCalls& Sound_BuiltCalls() { return kBuilt; }

// Each Sound_* function only forwards to the current table.
void Sound_PlaySe(std::int32_t id, GuestAddr position, std::int32_t volume) { g_calls->play_se(id, position, volume); }
void Sound_PlayEffectStream(std::int32_t id, GuestAddr position, std::int32_t volume, std::int32_t loop) {
  g_calls->play_effect_stream(id, position, volume, loop);
}
void Sound_PlaySoundStream(std::int32_t id, GuestAddr position, std::int32_t volume) {
  g_calls->play_sound_stream(id, position, volume);
}
void Sound_PlayCharaSe(SoundVoice voice, std::int32_t slot) { g_calls->play_chara_se(voice, slot); }
std::int32_t Sound_PlayRandomSe(GuestAddr unused, SoundVoice voice, std::int32_t group) {
  return g_calls->play_random_se(unused, voice, group);
}
void Sound_PlayCommon(GuestAddr player, std::int32_t index, std::int32_t pitch, std::int32_t volumeA,
                      std::int32_t volumeB) {
  g_calls->play_common(player, index, pitch, volumeA, volumeB);
}
void Sound_PlayBgm(std::int32_t track, std::int32_t loop, std::int32_t fadeIn, std::int32_t volume) {
  g_calls->play_bgm(track, loop, fadeIn, volume);
}
void Sound_StopBgm(std::int32_t id) { g_calls->stop_bgm(id); }
void Sound_EndBgm(std::int32_t id, std::int32_t fade) { g_calls->end_bgm(id, fade); }
void Sound_StopStreams(std::int32_t fade) { g_calls->stop_streams(fade); }
void Sound_StopSoundStreams() { g_calls->stop_sound_streams(); }
void Sound_StopEffectStreams(std::int32_t fade) { g_calls->stop_effect_streams(fade); }
bool Sound_IsBgmPlaying(std::int32_t id) { return g_calls->is_bgm_playing(id); }
void Sound_UpdateStreams() { g_calls->update_streams(); }
void Sound_ApplyBgmVolume() { g_calls->apply_bgm_volume(); }
void Sound_ApplyOptions() { g_calls->apply_options(); }
void Sound_TogglePauseStreams() { g_calls->toggle_pause_streams(); }
void Sound_PauseAll() { g_calls->pause_all(); }
void Sound_ResumeAll() { g_calls->resume_all(); }

// ------------------------------------------------------------- stream player

void StreamPlayer_Open(GuestAddr /*player*/, const char* discPath, std::int32_t channel, std::uint32_t offset) {
  // A null path opens as the empty string after host mapping.
  Spu2_OpenStream(channel, DiscPath_ToHost(discPath ? discPath : ""), offset);
}

void StreamPlayer_Play(GuestAddr /*player*/, std::int32_t channel, std::int32_t loop, std::int32_t fadeIn) {
  Spu2_PlayStream(channel, loop != 0, fadeIn != 0);
}

void StreamPlayer_Stop(GuestAddr /*player*/, std::int32_t channel, std::int32_t fade) {
  Spu2_StopStream(channel, fade);
}

void StreamPlayer_Release(GuestAddr /*player*/, std::int32_t channel) { Spu2_ReleaseStream(channel); }

void StreamPlayer_SetVolume(GuestAddr /*player*/, std::int32_t channel, std::int32_t left, std::int32_t right) {
  // Only the low 14 bits reach the SPU2: 0x4001 becomes 1.
  Spu2_SetStreamVolume(channel, left & 0x3fff, right & 0x3fff);
}

void StreamPlayer_TogglePause(GuestAddr /*player*/, std::int32_t channel) { Spu2_TogglePauseStream(channel); }

std::int32_t StreamPlayer_GetState(GuestAddr /*player*/, std::int32_t channel) {
  // 2 means playing, matching UpdateStreams' "< 2" test for a stopped channel.
  return Spu2_IsStreamPlaying(channel) ? 2 : 0;
}

// Does nothing; stream state lives in the SPU2 layer.
void StreamPlayer_Update(GuestAddr /*player*/) {}

// ------------------------------------------------------------------- hooks

void SoundHook_Begin() {}
void SoundHook_Set(std::uint32_t /*query*/, std::uint32_t /*value*/) {}
// Always 0; the other hooks do nothing.
std::int32_t SoundHook_Query() { return 0; }
void SoundHook_End() {}
