// The audio callback must never allocate: this binary counts every
// allocation made while a flag is up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal/spu2/spu2.h"
#include "mixer_fixture.h"
#include "support/counting_new.h"
#include "support/sound_builders.h"
#include "support/temp_dir.h"

using qmr::test::alloc::allocations;
using qmr::test::alloc::counting;

namespace {

// The mixer at its default master volume, since no QMR_VOLUME is asked for.
class Spu2NoAlloc : public qmr::test::MixerTest {};

TEST_F(Spu2NoAlloc, MixingVoicesAndStreamsAllocatesNothing) {
  qmr::test::TempDir dir;
  qmr::test::StreamFile f;
  f.channels = 2;
  f.interleave = 0x800;
  // 768 blocks of 16 bytes: three rounds of 0x800 bytes for each of the two interleaved channels.
  for (int i = 0; i < 0x800 / 16 * 2 * 3; ++i) f.body += qmr::test::AdpcmFill(i % 5, 6, 0, i);
  // A trailing piece shorter than one block, so the end of the file is a short read.
  f.body += "half a block";
  const std::string path = dir.Write("s.trs", f.Bytes()).string();
  for (int c = 0; c < kSpu2Streams; ++c) {
    ASSERT_TRUE(Spu2_OpenStream(c, path, 0));
    // Channel 1 is the only one that does not loop, so it runs out during mixing.
    Spu2_PlayStream(c, c != 1, c == 2);
  }
  std::vector<std::int16_t> samples(10000, 1000);
  for (int v = 0; v < kSpu2Voices; ++v) Voice(samples.data(), 10000, 44100, 4096 + v, 0x3fff, 0x3fff);
  std::vector<std::int16_t> buf(2048);
  // Only the Spu2_Mix calls are counted; allocations made while opening streams and starting
  // voices are not.
  counting = true;
  // Each call fills 1024 stereo 16-bit frames, 40960 in all, long enough for the non-looping
  // stream to reach its end while counting.
  for (int i = 0; i < 40; ++i) Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(buf.data()), 4096);
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));
  EXPECT_FALSE(Spu2_IsStreamPlaying(1));  // ran out without loop
}

}  // namespace
