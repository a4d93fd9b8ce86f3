/*
 * Tests the SPU2 sound layer: ADPCM decoding into 16-bit samples, voice mixing, file-backed
 * streams on channels 0 to 2, start-up from environment variables and the audio device, the raw
 * audio dump, and DMA writes into sound memory. The helpers call Spu2_Mix directly, as the audio
 * callback would, and split its interleaved left/right output so each side can be checked. The
 * MixerTest fixtures supply the Voice starter and the master volume (35% by default, 100% for
 * streams). Streams follow a fixed order: open, then play, then stop or release, and the tests
 * check what happens when that order is broken.
 */
#include "hal/spu2/spu2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mixer_fixture.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/sound_builders.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::AdpcmBlock;
using qmr::test::AdpcmFill;
using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using qmr::test::StreamFile;
using qmr::test::TempDir;
using ::testing::HasSubstr;

// Because the vector starts non-empty, every size checked below (0, 28, 56) also proves that the
// decoder replaces the output rather than appending to it.
std::vector<std::int16_t> Decode(const std::string& bytes) {
  std::vector<std::int16_t> out{1, 2, 3};  // emptied first
  Spu2_DecodeAdpcm(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

// Mixes `frames` stereo frames by calling the callback directly.
std::vector<std::int16_t> Mix(int frames) {
  // Each frame is two channels of two bytes, so 8 frames are 32 bytes. The 0x5555 fill makes any
  // sample the mixer leaves unwritten show up as noise instead of passing as silence.
  std::vector<std::int16_t> buf(static_cast<std::size_t>(frames) * 2, 0x5555);
  Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(buf.data()), frames * 4);
  return buf;
}

// Samples are interleaved left then right, so the left side is every even index. For 8 frames this
// gives 8 of the 16 values.
std::vector<std::int16_t> Left(const std::vector<std::int16_t>& st) {
  std::vector<std::int16_t> l;
  for (std::size_t i = 0; i < st.size(); i += 2) l.push_back(st[i]);
  return l;
}
std::vector<std::int16_t> Right(const std::vector<std::int16_t>& st) {
  std::vector<std::int16_t> r;
  for (std::size_t i = 1; i < st.size(); i += 2) r.push_back(st[i]);
  return r;
}

// ---------------------------------------------------------------- decoding

TEST(Spu2Decode, FiltersShiftsAndClamping) {
  // In the builder calls below, the arguments run filter, shift, flags, then nibbles (AdpcmBlock)
  // or one nibble repeated over the block (AdpcmFill).
  struct Case {
    const char* name;
    std::string block;
    std::vector<std::int16_t> first;  // leading decoded samples
  };
  // Worked numbers: with shift 0 the nibble is sign-extended and moved up 12 bits, so 1 gives
  // 4096, 8 gives -32768 and 15 gives -4096. Shift 13 then halves once more: -4096 becomes -1
  // because the shift rounds toward minus infinity. For filter 1, 4096 + 60*4096/64 = 7936, and
  // 4096 + 60*7936/64 = 11536.
  const Case cases[] = {
      {"filter 0 copies the shifted nibble", AdpcmBlock(0, 0, 0, {1, 7, 8, 15}), {4096, 28672, -32768, -4096}},
      {"shift divides arithmetically", AdpcmBlock(0, 13, 0, {15, 1, 8}), {-1, 0, -4}},
      {"filter 1 adds 60/64 of the last", AdpcmFill(1, 0, 0, 1), {4096, 7936, 11536}},
      {"filter 2 uses two samples", AdpcmFill(2, 0, 0, 1), {4096, 11456, 21353}},
      {"filter 4 saturates", AdpcmFill(4, 0, 0, 7), {28672, 32767, 32767}},
      {"filter 4 saturates low", AdpcmFill(4, 0, 0, 8), {-32768, -32768, -32768}},
      {"filters above 4 predict nothing", AdpcmFill(5, 0, 0, 1), {4096, 4096, 4096}},
      {"byte 0 of 0xf0", AdpcmFill(15, 0, 0, 2), {8192, 8192, 8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = Decode(c.block);
    // A 16-byte block yields 28 samples. The size check must stop the test here, or the slice
    // below could read past the end.
    ASSERT_EQ(out.size(), 28u);
    EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + static_cast<long>(c.first.size())), c.first);
  }
}

TEST(Spu2Decode, HistoryCarriesAcrossBlocks) {
  // The second block's nibble 0 adds nothing, so its samples come only from prediction on the
  // first block's last sample: 3840, then 60*3840/64 = 3600.
  auto out = Decode(AdpcmFill(0, 0, 0, 1) + AdpcmBlock(1, 12, 0, {0}));
  ASSERT_EQ(out.size(), 56u);
  EXPECT_EQ(out[27], 4096);
  EXPECT_EQ(out[28], 3840);  // 60 * 4096 >> 6
  EXPECT_EQ(out[29], 3600);
}

TEST(Spu2Decode, FlagsAndPartialBlocks) {
  // Flag 7 on a block drops that block and stops decoding. Flags 1 and 3 keep their own block but
  // end decoding after it. Flags 2 and 4 do not stop anything, so two blocks give 56 samples.
  // Trailing bytes shorter than a block are ignored, and input under one block gives nothing.
  EXPECT_TRUE(Decode(AdpcmFill(0, 0, 7, 1) + AdpcmFill(0, 0, 0, 1)).empty());
  EXPECT_EQ(Decode(AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 7, 1)).size(), 28u);
  EXPECT_EQ(Decode(AdpcmFill(0, 0, 0, 1) + "abcd").size(), 28u);  // 20 bytes
  EXPECT_EQ(Decode(AdpcmFill(0, 0, 1, 1) + AdpcmFill(0, 0, 0, 1)).size(), 28u);
  EXPECT_EQ(Decode(AdpcmFill(0, 0, 3, 1) + AdpcmFill(0, 0, 0, 1)).size(), 28u);
  EXPECT_EQ(Decode(AdpcmFill(0, 0, 2, 1) + AdpcmFill(0, 0, 4, 1)).size(), 56u);
  EXPECT_TRUE(Decode("short").empty());
  std::vector<std::int16_t> out{1};
  // A null pointer with a non-zero size must still empty the output.
  Spu2_DecodeAdpcm(nullptr, 64, out);
  EXPECT_TRUE(out.empty());
}

// ------------------------------------------------------------------ voices

class Spu2Voices : public qmr::test::MixerTest {};
class Spu2Mix : public qmr::test::MixerTest {};

// At 24000 Hz each sample spans two 48 kHz frames. Each value is 1000 * 0.35 per step. After the
// third sample the voice ends and its frames are silent.
TEST_F(Spu2Voices, HalfRateRepeatsEachSampleOnTwoFrames) {
  const std::int16_t samples[] = {1000, 2000, 3000};
  Voice(samples, 3, 24000, 4096, 0x3fff, 0x3fff);
  auto out = Mix(8);
  // Default master volume 0.35, truncated.
  EXPECT_EQ(Left(out), (std::vector<std::int16_t>{350, 350, 700, 700, 1050, 1050, 0, 0}));
  EXPECT_EQ(Right(out), Left(out));
}

TEST_F(Spu2Voices, GainsPitchClampingAndEnd) {
  const std::int16_t loud[] = {30000, 30000, 30000, 30000};
  const std::int16_t quiet[] = {-100, -200, -300, -400};
  Voice(loud, 4, 48000, 4096, 0x3fff, 0x3fff);
  Voice(loud, 4, 48000, 4096, 0x3fff, 0);
  Voice(quiet, 4, 24000, 8192, 0, 0x3fff);  // pitch doubles the rate
  // Left: two 30000 samples sum to 60000, which clamps to 32767, and 32767 * 0.35 truncates to
  // 11468. Right: the second voice has gain 0. The quiet voice, at pitch 8192, advances one sample
  // per frame, so 29900 * 0.35 = 10465, then 10430, 10395 and 10360.
  auto out = Mix(6);
  // 60000 clamps to 32767 before the master volume (0.35).
  EXPECT_EQ(Left(out), (std::vector<std::int16_t>{11468, 11468, 11468, 11468, 0, 0}));
  EXPECT_EQ(Right(out), (std::vector<std::int16_t>{10465, 10430, 10395, 10360, 0, 0}));
  // Every voice ended with its samples: a second buffer is silent.
  EXPECT_EQ(Mix(4), std::vector<std::int16_t>(8, 0));
}

TEST_F(Spu2Voices, AllBusyDropsStopAndPause) {
  const std::int16_t a[] = {1000, 1000, 1000, 1000};
  const std::int16_t b[] = {2000, 2000, 2000, 2000};
  // Twenty-four starts of the same buffer leave no free slot, so b is dropped. StopVoice is keyed
  // by the sample pointer, so it silences every copy of a, and the mix that follows is empty.
  for (int i = 0; i < 24; ++i) Voice(a, 4, 12000, 4096, 0x3fff, 0x3fff);
  Voice(b, 4, 12000, 4096, 0x3fff, 0x3fff);  // dropped
  Spu2_StopVoice(a);
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));

  Voice(b, 4, 12000, 4096, 0x3fff, 0x3fff);
  Spu2_PauseAll(1);
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));
  Spu2_PauseAll(0);
  // Resuming continues where the voice paused, and 2000 * 0.35 gives 700.
  EXPECT_EQ(Left(Mix(2))[0], 700);

  // Null buffers, empty and negative counts start nothing.
  Spu2_StopVoice(b);
  Voice(nullptr, 4, 48000, 4096, 0x3fff, 0x3fff);
  Voice(a, 0, 48000, 4096, 0x3fff, 0x3fff);
  Voice(a, -5, 48000, 4096, 0x3fff, 0x3fff);
  Spu2_StopVoice(nullptr);
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));
}

TEST_F(Spu2Voices, NegativePitchEndsTheVoice) {
  const std::int16_t a[] = {1000, 1000};
  // A negative pitch plays the first sample (350) and then ends the voice, instead of stepping
  // backward.
  Voice(a, 2, 48000, -4096, 0x3fff, 0x3fff);
  EXPECT_EQ(Left(Mix(3)), (std::vector<std::int16_t>{350, 0, 0}));
}

TEST_F(Spu2Voices, VolumesFarAboveFullClampLikeFullOnes) {
  // Gains of about 131072: every product passes the int range and must clamp
  // on its own side, not wrap over to the other.
  const std::int16_t a[] = {30000, -30000};
  Voice(a, 2, 48000, 4096, INT32_MAX, INT32_MIN);
  auto out = Mix(2);
  // The negative side truncates toward zero: -32768 * 0.35 = -11468.8 becomes -11468.
  EXPECT_EQ(Left(out), (std::vector<std::int16_t>{11468, -11468}));  // 32767 and -32768 x 0.35
  EXPECT_EQ(Right(out), (std::vector<std::int16_t>{-11468, 11468}));
}

TEST_F(Spu2Mix, ShortBuffersAndMasterVolumeOnly) {
  const std::int16_t a[] = {1000, 1000};
  Voice(a, 2, 48000, 4096, 0x3fff, 0x3fff);
  alignas(std::int16_t) std::uint8_t three[3] = {9, 9, 9};  // SDL hands over aligned buffers
  // A byte count under one 4-byte frame mixes nothing, but every byte handed over is still zeroed.
  Spu2_Mix(nullptr, three, 3);  // less than one frame: nothing mixed
  EXPECT_EQ(three[0], 0);
  EXPECT_EQ(three[2], 0);
  EXPECT_EQ(Left(Mix(1))[0], 350);
}

// ----------------------------------------------------------------- streams

// A stream at full master volume so that samples come out unchanged.
class Spu2Streams : public qmr::test::MixerTest {
 protected:
  Spu2Streams() : MixerTest("100") {}
  // A fresh name on each call means reopening a channel never reuses an earlier file. The prefix
  // goes before the stream header and must be matched by the offset given to Spu2_OpenStream.
  std::string Write(const StreamFile& f, const std::string& prefix = "") {
    return dir_.Write("bank" + std::to_string(n_++) + ".trs", prefix + f.Bytes()).string();
  }

  TempDir dir_;
  int n_ = 0;
};

TEST_F(Spu2Streams, MonoStreamPlaysOnBothSidesAndStopsAtTheEnd) {
  StreamFile f;
  f.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 2);
  // The offset 4 skips the four-byte "junk" prefix.
  ASSERT_TRUE(Spu2_OpenStream(1, Write(f, "junk"), 4));
  EXPECT_TRUE(Spu2_IsStreamPlaying(1));       // opened counts
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));  // but is silent until played
  Spu2_PlayStream(1, 0, 0);
  // Two blocks at 48000 Hz fill 56 frames, one sample per frame. The last 4 frames are silent once
  // the stream has ended.
  auto out = Mix(60);
  std::vector<std::int16_t> want(28, 4096);
  want.insert(want.end(), 28, 8192);
  want.insert(want.end(), 4, 0);
  EXPECT_EQ(Left(out), want);
  EXPECT_EQ(Right(out), want);
  EXPECT_FALSE(Spu2_IsStreamPlaying(1));
  EXPECT_EQ(Mix(4), std::vector<std::int16_t>(8, 0));
}

TEST_F(Spu2Streams, VolumesFarAboveFullClampLikeFullOnes) {
  StreamFile f;
  f.body = AdpcmFill(0, 0, 0, 7);  // 28672 throughout
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  // The master volume is at full, so 28672 times an overflowing gain clamps to 32767 on the left
  // and -32768 on the right.
  Spu2_SetStreamVolume(0, INT32_MAX, INT32_MIN);
  Spu2_PlayStream(0, 0, 0);
  auto out = Mix(2);
  EXPECT_EQ(Left(out), (std::vector<std::int16_t>{32767, 32767}));
  EXPECT_EQ(Right(out), (std::vector<std::int16_t>{-32768, -32768}));
}

TEST_F(Spu2Streams, StereoInterleaveVolumeAndHalfRate) {
  StreamFile f;
  f.channels = 2;
  // An interleave of 32 bytes groups two blocks per channel, so the body holds the left pair and
  // then the right pair.
  f.interleave = 32;
  f.rate = 24000;
  // Left: two blocks of 1 then 2; right: two blocks of 3 then 4.
  f.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 2) + AdpcmFill(0, 0, 0, 3) + AdpcmFill(0, 0, 0, 4);
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  Spu2_SetStreamVolume(0, 0x3fff, 16383 / 2);
  Spu2_PlayStream(0, 0, 0);
  auto out = Mix(120);
  auto l = Left(out);
  auto r = Right(out);
  EXPECT_EQ(l[0], 4096);
  EXPECT_EQ(l[55], 4096);  // each sample on two frames
  EXPECT_EQ(l[56], 8192);
  EXPECT_EQ(l[111], 8192);
  EXPECT_EQ(l[112], 0);
  // 16383 / 2 is 8191 in integer arithmetic. Then 12288 * 8191 / 16383 = 6143.6, which truncates
  // to 6143, and 16384 * 8191 / 16383 truncates to 8191.
  EXPECT_EQ(r[0], 6143);  // 12288 * (8191 / 16383)
  EXPECT_EQ(r[56], 8191);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));
}

TEST_F(Spu2Streams, EndFlagAndLooping) {
  // A looped stereo stream whose body is not whole blocks restarts from its
  // first block when the next one would not fit.
  StreamFile f;
  f.channels = 2;
  // Three blocks on two channels: the third block has no right-hand partner, so the loop restarts
  // at block 0 instead of playing it.
  f.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 3) + AdpcmFill(0, 0, 0, 2);
  ASSERT_TRUE(Spu2_OpenStream(2, Write(f), 0));
  Spu2_PlayStream(2, 1, 0);
  auto l = Left(Mix(70));
  EXPECT_EQ(l[27], 4096);
  EXPECT_EQ(l[28], 4096);  // again block 0, not the half block
  EXPECT_EQ(l[69], 4096);
  EXPECT_TRUE(Spu2_IsStreamPlaying(2));

  // An end flag in a block ends an unlooped stream after that block, and
  // loops a looped one back to its start.
  StreamFile g;
  g.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 1, 2) + AdpcmFill(0, 0, 0, 3);
  const std::string path = Write(g);
  ASSERT_TRUE(Spu2_OpenStream(0, path, 0));
  Spu2_PlayStream(0, 0, 0);
  l = Left(Mix(60));
  // Stream 0's flagged second block still plays (8192) on top of looping stream 2 (4096). Stream 0
  // then ends, so by frame 56 only stream 2 remains.
  EXPECT_EQ(l[28], 8192 + 4096);  // stream 2 still loops beside it
  EXPECT_EQ(l[56], 4096);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));

  Spu2_ReleaseStream(2);
  ASSERT_TRUE(Spu2_OpenStream(0, path, 0));
  Spu2_PlayStream(0, 1, 0);
  l = Left(Mix(60));
  // Looped, the flagged block jumps back to block 0 rather than going on to the 3 block.
  EXPECT_EQ(l[28], 8192);
  EXPECT_EQ(l[56], 4096);
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));
}

TEST_F(Spu2Streams, BadFilesAreRefusedAndLeaveTheChannel) {
  StreamFile good;
  good.body = AdpcmFill(0, 0, 0, 1);
  ASSERT_TRUE(Spu2_OpenStream(0, Write(good), 0));
  // Channel 0 is playing in a loop, so the checks at the end show that every failed open below
  // leaves it untouched.
  Spu2_PlayStream(0, 1, 0);

  struct Case {
    const char* name;
    StreamFile f;
    std::uint64_t offset;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto edit, std::uint64_t offset = 0) {
    StreamFile f = good;
    edit(f);
    cases.push_back({name, f, offset});
  };
  add("three channels", [](StreamFile& f) { f.channels = 3; });
  add("no channels", [](StreamFile& f) { f.channels = 0; });
  // Interleaves that are not whole 16-byte blocks, negative ones and very large ones are all
  // refused.
  add("interleave 8", [](StreamFile& f) { f.interleave = 8; });
  add("interleave 24", [](StreamFile& f) { f.interleave = 24; });
  add("negative interleave", [](StreamFile& f) { f.interleave = -16; });
  add("huge interleave", [](StreamFile& f) { f.interleave = 0x40000000; });
  add("header size 15", [](StreamFile& f) { f.headerSize = 15; });
  add("header size past the file", [](StreamFile& f) { f.headerSize = 0xfffffff0u; });
  add("body past the file", [](StreamFile& f) { f.bodySizeField = 17; });
  add("huge body", [](StreamFile& f) { f.bodySizeField = 0xffffffffu; });
  add("offset past the file", [](StreamFile&) {}, 1000);
  // An offset this close to 2^64 must be refused rather than wrap back into the file.
  add("offset near 2^64", [](StreamFile&) {}, ~0ull - 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.f);
    CaptureOutput cap;
    EXPECT_FALSE(Spu2_OpenStream(0, path, c.offset));
    char want[512];
    // The expected message prints the offset with %#llx, so an offset of 0 appears as "0" with no
    // 0x.
    std::snprintf(want, sizeof want, "[SPU2] no stream at %s + %#llx\n", path.c_str(),
                  static_cast<unsigned long long>(c.offset));
    EXPECT_EQ(cap.out(), want);
  }
  {
    // Changing the first four bytes, or byte 24 below, makes the file invalid, so the header check
    // inspects both places.
    const std::string path = dir_.Write("tags.trs", "SShX" + good.Bytes().substr(4)).string();
    CaptureOutput cap;
    EXPECT_FALSE(Spu2_OpenStream(0, path, 0));
    EXPECT_THAT(cap.out(), HasSubstr("no stream"));
  }
  {
    std::string bytes = good.Bytes();
    bytes[24] = 'X';
    const std::string path = dir_.Write("tagb.trs", bytes).string();
    CaptureOutput cap;
    EXPECT_FALSE(Spu2_OpenStream(0, path, 0));
    EXPECT_THAT(cap.out(), HasSubstr("no stream"));
  }
  {
    CaptureOutput cap;
    const std::string missing = (dir_ / "missing.trs").string();
    EXPECT_FALSE(Spu2_OpenStream(0, missing, 0));
    // A directory fails at the open step ("cannot open"), not at the header check ("no stream").
    EXPECT_FALSE(Spu2_OpenStream(0, dir_.str(), 0));  // a directory
    EXPECT_EQ(cap.out(), "[SPU2] cannot open " + missing + "\n[SPU2] cannot open " + dir_.str() + "\n");
  }
  // Channels above 2 (or below 0) do nothing.
  EXPECT_FALSE(Spu2_OpenStream(3, Write(good), 0));
  EXPECT_FALSE(Spu2_OpenStream(-1, Write(good), 0));
  EXPECT_FALSE(Spu2_IsStreamPlaying(3));
  Spu2_PlayStream(7, 1, 1);
  Spu2_StopStream(7, 0);
  Spu2_ReleaseStream(-2);
  Spu2_SetStreamVolume(3, 0, 0);
  Spu2_TogglePauseStream(3);

  // The channel kept its stream through all of it.
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));
  EXPECT_EQ(Left(Mix(3)), (std::vector<std::int16_t>{4096, 4096, 4096}));
}

TEST_F(Spu2Streams, HeaderDetails) {
  StreamFile f;
  f.body = AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 2);
  f.headerSize = 40;  // extra header bytes are skipped
  // Rates above and below the accepted range both fall back to 48000 Hz, so frame 28 is already in
  // the second block (8192).
  f.rate = 96000;     // out of range: 48000
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  Spu2_PlayStream(0, 0, 0);
  EXPECT_EQ(Left(Mix(29))[28], 8192);

  f.rate = 7999;
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  Spu2_PlayStream(0, 0, 0);
  EXPECT_EQ(Left(Mix(29))[28], 8192);

  f.rate = 8000;  // about six frames per sample (the phase adds up in doubles)
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  Spu2_PlayStream(0, 0, 0);
  // 48000 / 8000 = 6 frames per sample, so 28 samples take 168 frames. Frame 168 lies right on the
  // edge and is not checked, because the accumulated phase can land on either side of it.
  auto l = Left(Mix(28 * 6 + 2));
  EXPECT_EQ(l[28 * 6 - 1], 4096);
  EXPECT_EQ(l[28 * 6 + 1], 8192);
}

TEST_F(Spu2Streams, FadeInThenFadeOutThenStop) {
  StreamFile f;
  f.body = AdpcmFill(0, 0, 0, 1);
  ASSERT_TRUE(Spu2_OpenStream(0, Write(f), 0));
  Spu2_PlayStream(0, 1, 1);
  auto l = Left(Mix(48000 + 100));
  // The fade-in reaches full volume after about 48000 frames, so halfway through the value is
  // about 2048.
  EXPECT_EQ(l[0], 0);  // 4096 / 48000 truncates to 0
  EXPECT_NEAR(l[24000 - 1], 2048, 8);
  // The fade adds in single precision, so "full" comes within a few frames
  // of 48000 rather than on it.
  int full = -1;
  for (int i = 0; i < static_cast<int>(l.size()); ++i) {
    if (l[i] == 4096) {
      full = i + 1;
      break;
    }
  }
  EXPECT_NEAR(full, 48000, 48);
  for (int i = full; i < static_cast<int>(l.size()); ++i) ASSERT_EQ(l[i], 4096) << i;

  // The fade-out runs about twice as long as the fade-in: around frame 48000 it is at half volume.
  // The stream still counts as playing until the fade completes, which the extra 400 frames cover.
  Spu2_StopStream(0, 1);
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));
  l = Left(Mix(96000 - 200));
  EXPECT_NEAR(l[48000 - 1], 2048, 8);
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));
  Mix(400);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));
}

TEST_F(Spu2Streams, StopPauseAndRelease) {
  StreamFile f;
  f.body = AdpcmFill(0, 0, 0, 1);
  const std::string path = Write(f);
  // A fade on a stream never played stops it at once.
  ASSERT_TRUE(Spu2_OpenStream(0, path, 0));
  // A stopped stream stays stopped; playing it again needs a fresh Spu2_OpenStream.
  Spu2_StopStream(0, 1);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));
  Spu2_PlayStream(0, 1, 0);  // stopped stays stopped
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));

  ASSERT_TRUE(Spu2_OpenStream(0, path, 0));
  Spu2_PlayStream(0, 1, 0);
  Spu2_TogglePauseStream(0);
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));
  // PauseAll affects voices only, so this second toggle alone resumes the stream.
  Spu2_PauseAll(1);  // voices only
  Spu2_TogglePauseStream(0);
  EXPECT_EQ(Left(Mix(2)), (std::vector<std::int16_t>{4096, 4096}));
  Spu2_StopStream(0, 0);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));

  ASSERT_TRUE(Spu2_OpenStream(0, path, 0));
  // Release empties the channel. Afterward the channel reports not playing, and PlayStream has
  // nothing to start.
  Spu2_ReleaseStream(0);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));
  Spu2_PlayStream(0, 1, 0);  // an empty channel cannot be played
  EXPECT_EQ(Mix(2), std::vector<std::int16_t>(4, 0));
}

// --------------------------------------------------------- device and dump

TEST(Spu2Init, MasterVolumeFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    std::int16_t left;
  };
  // QMR_VOLUME is a percentage: out-of-range values are clamped to 0 to 100, text that does not
  // parse gives 0, trailing characters are ignored, and an overflowing number gives 100. When it
  // is unset the volume is 35. The voice sample is 10000, so 35% gives 3500.
  const Case cases[] = {{nullptr, 3500}, {"150", 10000}, {"-5", 0}, {"50", 5000},
                        {"abc", 0}, {"20x", 2000}, {"+100", 10000}, {"99999999999999999999", 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    ScopedEnv env;
    // A driver name that does not exist keeps the test off any real device; mixing is still driven
    // by the direct Mix calls.
    env.Set("SDL_AUDIODRIVER", "qmr-no-such-driver");
    if (c.value) {
      env.Set("QMR_VOLUME", c.value);
    } else {
      env.Unset("QMR_VOLUME");
    }
    CaptureOutput cap;
    Spu2_Init();
    const std::int16_t a[] = {10000};
    Spu2_StartVoice(a, 1, 48000, 4096, 0x3fff, 0x3fff);
    EXPECT_EQ(Left(Mix(1))[0], c.left);
    Spu2_StopVoice(a);
    Spu2_Shutdown();
  }
}

TEST(Spu2Init, WithoutADeviceItSaysSoAndGoesOn) {
  ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "qmr-no-such-driver");
  CaptureOutput cap;
  Spu2_Init();
  const std::string out = cap.out();
  EXPECT_THAT(out, ::testing::StartsWith("[SPU2] failed to open audio: "));
  // When the open fails, the init line reports 0 Hz and 0 channels, yet voices can still be
  // started and stopped afterward.
  EXPECT_THAT(out, ::testing::EndsWith("\n[SPU2] init @ 0 Hz 0-ch\n"));
  const std::int16_t a[] = {1000};
  Spu2_StartVoice(a, 1, 48000, 4096, 0x3fff, 0x3fff);
  Spu2_StopVoice(a);
  Spu2_Shutdown();
}

TEST(Spu2Init, DummyDeviceReportsTheFormat) {
  ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "dummy");
  CaptureOutput cap;
  Spu2_Init();
  EXPECT_EQ(cap.out(), "[SPU2] init @ 48000 Hz 2-ch\n");
  const std::int16_t a[] = {1000, 1000};
  Spu2_StartVoice(a, 2, 48000, 4096, 0x3fff, 0x3fff);  // under the device lock
  Spu2_StopVoice(a);
  Spu2_Shutdown();
}

TEST(Spu2Init, DumpHoldsEveryMixedBuffer) {
  TempDir dir;
  ScopedEnv env;
  // At 100% volume the dump holds the raw values. Two Mix calls give 3 frames, which is 6 samples
  // or 12 bytes, and the voice has ended by the third frame.
  env.Set("SDL_AUDIODRIVER", "qmr-no-such-driver").Set("QMR_VOLUME", "100");
  env.Set("QMR_AUDIO_DUMP", (dir / "dump.raw").string());
  CaptureOutput cap;
  Spu2_Init();
  const std::int16_t a[] = {-1234, 567};
  Spu2_StartVoice(a, 2, 48000, 4096, 0x3fff, 0);
  Mix(2);
  Mix(1);
  Spu2_Shutdown();
  // The dump is read only after Shutdown, by which point both buffers are expected in the file.
  const std::string dump = qmr::test::ReadFile(dir / "dump.raw");
  std::vector<std::int16_t> want{-1234, 0, 567, 0, 0, 0};
  ASSERT_EQ(dump.size(), want.size() * 2);
  EXPECT_EQ(std::memcmp(dump.data(), want.data(), dump.size()), 0);
}

TEST(Spu2Init, DiskDeviceWritesWhatTheDumpHolds) {
  TempDir dir;
  ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "disk").Set("QMR_VOLUME", "80");
  // A few milliseconds between buffers: with 1 ms the file grew faster than a
  // loaded machine could read it back.
  env.Set("SDL_DISKAUDIOFILE", (dir / "disk.raw").string()).Set("SDL_DISKAUDIODELAY", "5");
  env.Set("QMR_AUDIO_DUMP", (dir / "dump.raw").string());
  std::string init;
  {
    CaptureOutput cap;
    Spu2_Init();
    init = cap.out();
  }
  ASSERT_EQ(init, "[SPU2] init @ 48000 Hz 2-ch\n");
  std::vector<std::int16_t> ramp(20000);
  // The computation wraps as unsigned and the cast brings it back to a signed ramp: -30000,
  // -29997, and so on.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 3 - 30000);
  Spu2_StartVoice(ramp.data(), static_cast<std::int32_t>(ramp.size()), 44100, 4096, 0x3fff, 0x2000);
  // Only the start matters, and the device may write a great deal meanwhile.
  const auto readStart = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(8u << 20, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  };
  // Wait until the whole ramp has reached the disk; a loaded machine may take
  // a while, an idle one a fraction of a second.
  for (int i = 0; i < 750; ++i) {
    SDL_Delay(20);
    const std::string start = readStart(dir / "disk.raw");
    const std::size_t first = start.find_first_not_of('\0');
    if (first != std::string::npos && start.size() - first >= 4u * 1024 * 24) break;
  }
  Spu2_StopVoice(ramp.data());
  Spu2_Shutdown();
  std::string disk = readStart(dir / "disk.raw");
  std::string dump = readStart(dir / "dump.raw");
  // SDL writes silence of its own while the device is still paused, and the
  // device mixes silent buffers before the voice starts: compare from the
  // first sound on.
  const std::size_t diskStart = disk.find_first_not_of('\0');
  const std::size_t dumpStart = dump.find_first_not_of('\0');
  ASSERT_NE(diskStart, std::string::npos);
  ASSERT_NE(dumpStart, std::string::npos);
  disk.erase(0, diskStart);
  dump.erase(0, dumpStart);
  const std::size_t common = std::min(disk.size(), dump.size());
  // At least 64 KiB must overlap, so the comparison covers many buffers and not just one.
  ASSERT_GE(common, 4u * 1024 * 16);
  EXPECT_TRUE(disk.compare(0, common, dump, 0, common) == 0);
}

TEST(Spu2Dma, CopiesInsideSoundMemoryOnly) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  // A write that ends exactly at the end of sound memory is accepted.
  Spu2_DmaWrite(kSoundRamSize - 4, data, 4);
  EXPECT_EQ(SoundRam[kSoundRamSize - 1], 4);
  CaptureOutput cap;
  Spu2_DmaWrite(kSoundRamSize - 3, data, 4);
  // The expected text puts kSoundRamSize - 3 at 0x1ffffd, so sound memory is 0x200000 bytes.
  // Writes that run past the end by even one byte are refused, and so are writes whose end wraps
  // past 2^32.
  Spu2_DmaWrite(0xfffffffcu, data, 8);  // wraps in 32 bits
  EXPECT_EQ(cap.out(), "[SPU2] dma_write OOB: addr=1ffffd size=4\n[SPU2] dma_write OOB: addr=fffffffc size=8\n");
}

}  // namespace
