#include "hal/spu2/sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/spu2.h"
#include "launcher/process.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"
#include "support/sound_builders.h"
#include "support/temp_dir.h"


void PrintTo(const StreamEntry& e, std::ostream* os) { *os << "{" << e.id << ", " << e.channel << ", " << e.kind << "}"; }

namespace {

using qmr::test::AdpcmBlock;
using qmr::test::AdpcmFill;
using qmr::test::BankSample;
using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using qmr::test::StreamFile;
using qmr::test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::int32_t kFull = 0x3fff;
constexpr GuestAddr kGameStateWord = 0x2ee688;
constexpr GuestAddr kPosition = 0x510000; // a free-standing position

// The view the sounds are placed against.
float g_view[16];
bool g_haveView = true;
bool FakeView(float out[16]) {
  std::memcpy(out, g_view, sizeof g_view);
  return g_haveView;
}


std::vector<std::int16_t> Mix(int frames) {
  std::vector<std::int16_t> buf(static_cast<std::size_t>(frames) * 2);
  Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(buf.data()), frames * 4);
  return buf;
}

class SoundTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    env_.Set("SDL_AUDIODRIVER", "qmr-no-such-driver").Set("QMR_VOLUME", "100").Unset("QMR_AUDIO_DUMP");
    {
      CaptureOutput quiet;
      Spu2_Init();
    }
    for (int i = 0; i < 16; ++i) g_view[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    g_haveView = true;
    Sound_SetViewSource(FakeView);
    Guest_WriteI32(kSoundSeLevel, 10);
    Guest_WriteI32(kSoundTrsLevel, 10);
    Guest_WriteI32(kSoundBgmLevel, 10);
    Guest_WriteI32(kSoundCurrentTrack, -1);
    SetDataDir(data_.str());
    Host_SeedRand(0);
  }
  void TearDown() override {
    // The bank came from this case's archive: its voices stop and the next
    // case loads its own.
    Sound_ResetForTest();
    for (int c = 0; c < kSpu2Streams; ++c) Spu2_ReleaseStream(c);
    Spu2_Shutdown();
    Sound_SetViewSource(nullptr);
    SetDataDir(dataDir_.c_str());
    GuestMemoryTest::TearDown();
  }

  static void SetDataDir(const std::string& dir) {
    launcher::DataDir_Set(dir.c_str());
  }
  // The archive with the bank as asset 11.
  void InstallBank(const std::string& bytes) {
    constexpr GuestAddr kName = 0x520000;
    std::strcpy(static_cast<char*>(Guest_Ptr(kName)), "sound/common.vgd");
    Guest_WriteU32(kArchiveAssetTable + 11 * 4, kName);
    qmr::test::ArchiveWriter archive;
    archive.Add(Archive_MakeKey("sound/common.vgd"), bytes);
    CaptureOutput quiet;
    ASSERT_TRUE(Archive_Open(archive.Write(data_ / "VOLUME.DAT").string()));
  }
  // A bank whose sample 0 is a constant 4096 and sample 1 a constant 8192.
  void InstallSimpleBank() {
    InstallBank(qmr::test::SoundBank({{48000, AdpcmFill(0, 0, 0, 1) + AdpcmFill(0, 0, 0, 1)},
                                      {24000, AdpcmFill(0, 0, 0, 2)}}));
  }

  // Replaces the running-stream list.
  static void SetEntries(const std::vector<StreamEntry>& entries) {
    void* block = Guest_Alloc(static_cast<std::uint32_t>(entries.size() * 12 + 12));
    std::memcpy(block, entries.data(), entries.size() * 12);
    Guest_WriteI32(kSoundStreamList, static_cast<std::int32_t>(entries.size() + 1));
    Guest_WriteU32(kSoundStreamList + 4, static_cast<std::uint32_t>(entries.size()));
    Guest_WriteU32(kSoundStreamList + 8, Guest_Addr(block));
  }
  static std::vector<StreamEntry> Entries() {
    std::vector<StreamEntry> out(Guest_ReadU32(kSoundStreamList + 4));
    if (!out.empty()) std::memcpy(out.data(), Guest_Ptr(Guest_ReadU32(kSoundStreamList + 8)), out.size() * 12);
    return out;
  }

  static void Place(GuestAddr at, float x, float y, float z) {
    Guest_WriteF32(at, x);
    Guest_WriteF32(at + 4, y);
    Guest_WriteF32(at + 8, z);
  }

  // A stream bank file under the data directory holding constant streams of
  // `blocks` ADPCM blocks at 0x100-byte steps: stream k sounds (k + 1) * 4096.
  void WriteBank(const std::string& rel, int streams, int blocks) {
    std::string file;
    for (int k = 0; k < streams; ++k) {
      StreamFile f;
      for (int b = 0; b < blocks; ++b) f.body += AdpcmFill(0, 0, 0, k + 1);
      std::string bytes = f.Bytes();
      bytes.resize(((bytes.size() + 0xff) / 0x100) * 0x100, '\0');
      file += bytes;
    }
    data_.Write(rel, file);
  }
  static void SetOffsets(GuestAddr table, int count, std::uint32_t step) {
    for (int i = 0; i < count; ++i) Guest_WriteU32(table + static_cast<GuestAddr>(i) * 4, static_cast<std::uint32_t>(i) * step);
  }
  static void SetMusicBank(const char* path) {
    std::strcpy(static_cast<char*>(Guest_Ptr(kSoundBgmBankPath)), path);
  }
  // Music bank BGM/MUSIC.TRS, EFFECT.TRS and SOUND.TRS, each with streams
  // whose bodies span `blocks` ADPCM blocks.
  void InstallStreamBanks(int blocks) {
    WriteBank("BGM/MUSIC.TRS", 4, blocks);
    WriteBank("BGM/EFFECT.TRS", 4, blocks);
    WriteBank("BGM/SOUND.TRS", 4, blocks);
    const std::uint32_t step = ((24 + 8 + 16 * static_cast<std::uint32_t>(blocks)) + 0xff) / 0x100 * 0x100;
    SetOffsets(kSoundBgmOffsets, 4, step);
    SetOffsets(kSoundEffectOffsets, 4, step);
    SetOffsets(kSoundTrsOffsets, 4, step);
    SetMusicBank("cdrom0:\\BGM\\MUSIC.TRS;1");
  }

  ScopedEnv env_;
  TempDir data_;
  const std::string dataDir_ = launcher::DataDir_Get();
};

// ---------------------------------------------------------------- placement

TEST_F(SoundTest, AttenuateByDistanceAndSide) {
  struct Case {
    const char* name;
    float x, y, z;
    float near, far;
    int mode;
    std::int32_t a, b;
  };
  const Case cases[] = {
      {"9.3 ahead: half on both sides", 0, 0, 9.3f, 4.6f, 14, 0, 8191, 8191},
      {"9.3 behind: the same", 0, 0, -9.3f, 4.6f, 14, 0, 8191, 8191},
      {"20 away: silent", 0, 20, 0, 4.6f, 14, 0, 0, 0},
      {"within near: full", 0, 3, 0, 4.6f, 14, 0, kFull, kFull},
      {"at the camera: full", 0, 0, 0, 4.6f, 14, 0, kFull, kFull},
      {"right: left side quieter", 6, 0, 0, -1, -1, 0, kFull, 0},
      {"left: right side quieter", -6, 0, 0, -1, -1, 0, 0, kFull},
      {"half right", 3, 0, 3 * 1.7320508f, -1, -1, 0, kFull, 8191},
      {"output mode: no panning", 6, 0, 0, -1, -1, 1, kFull, kFull},
      {"output mode with distance", 9.3f, 0, 0, 4.6f, 14, 1, 8191, 8191},
      {"near == far at the edge", 0, 0, 5, 5, 5, 0, kFull, kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(kPosition, c.x, c.y, c.z);
    Guest_WriteI32(kSoundOutputMode, c.mode);
    std::int32_t a = kFull, b = kFull;
    Sound_Attenuate(c.near, c.far, &a, &b, kPosition);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST_F(SoundTest, AttenuateFollowsTheViewAndLeavesUnplacedSounds) {
  // The camera 9.3 units from the origin along its view axis.
  g_view[14] = 9.3f;
  Place(kPosition, 0, 0, 0);
  std::int32_t a = kFull, b = 1000;
  Sound_Attenuate(4.6f, 14, &a, &b, kPosition);
  EXPECT_EQ(a, 8191);
  EXPECT_EQ(b, 499);  // 1000 x 0.49999997 in single precision

  // Unplaced: 0, small numbers, beyond main memory; no view; NaN positions.
  for (GuestAddr at : {0u, 1u, 0xfffffu, 0x2000000u - 8, 0x10000000u}) {
    std::int32_t x = 100, y = 200;
    Sound_Attenuate(4.6f, 14, &x, &y, at);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
  }
  g_haveView = false;
  a = b = kFull;
  Sound_Attenuate(4.6f, 14, &a, &b, kPosition);
  EXPECT_EQ(a, kFull);
  g_haveView = true;
  g_view[14] = 0;
  a = b = kFull;
  Sound_Attenuate(-1, -1, &a, &b, kPosition);  // at the camera, panning only
  EXPECT_EQ(a, kFull);
  Place(kPosition, std::nanf(""), 0, 0);
  Sound_Attenuate(4.6f, 14, &a, &b, kPosition);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST_F(SoundTest, VolumesAtTheIntLimitSurvivePlacement) {
  // A damaged save's level holds volume x level / 10 at the int limit; as a
  // float that is 2^31, which placement must not turn into a negative volume.
  struct Case {
    const char* name;
    float x;
    float near, far;
    std::int32_t a, b;
  };
  const Case cases[] = {
      {"within near, centred", 0, 4.6f, 14, INT32_MAX, INT32_MIN},
      {"panned right: the left side keeps it all", 6, -1, -1, INT32_MAX, 0},
      {"panned left: the right side keeps it all", -6, -1, -1, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(kPosition, c.x, 0, 0);
    std::int32_t a = INT32_MAX, b = INT32_MIN;
    Sound_Attenuate(c.near, c.far, &a, &b, kPosition);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }

  InstallSimpleBank();
  Guest_WriteI32(kSoundSeLevel, INT32_MAX);
  Place(kPosition, 0, 0, 3);
  {
    CaptureOutput quiet;
    Sound_PlaySe(0, kPosition, kFull);
  }
  EXPECT_THAT(Mix(1), ElementsAre(32767, 32767));
}

TEST_F(SoundTest, WithoutTheWorldsViewPlacedSoundsAreLeftAsTheyAre) {
  Sound_SetViewSource(nullptr);  // the world's view: none while no map is current
  Place(kPosition, 0, 0, 20);
  CaptureOutput cap;
  std::int32_t a = kFull, b = kFull;
  Sound_Attenuate(4.6f, 14, &a, &b, kPosition);
  EXPECT_EQ(a, kFull);
  EXPECT_EQ(b, kFull);
  EXPECT_EQ(cap.out(), "");
}

// ------------------------------------------------------------ sound effects

TEST_F(SoundTest, PlaySeAtFullVolumeLevelsAndPlacement) {
  InstallSimpleBank();
  {
    CaptureOutput cap;
    Sound_PlaySe(0, 0, kFull);
    EXPECT_EQ(cap.out(), "[sound] sound/common.vgd: 2 samples\n");
  }
  auto out = Mix(2);
  EXPECT_THAT(out, ElementsAre(4096, 4096, 4096, 4096));  // full, both sides, pitch 4096
  Mix(100);

  Guest_WriteI32(kSoundSeLevel, 0);
  Sound_PlaySe(0, 0, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));

  Guest_WriteI32(kSoundSeLevel, 10);
  Place(kPosition, 0, 0, 20);
  Sound_PlaySe(0, kPosition, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
  Place(kPosition, 0, 0, 9.3f);
  Sound_PlaySe(0, kPosition, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(2047, 2047));  // 4096 x 8191 / 16383
  Mix(100);

  // Level 5 halves the volume before placement; -1 and unknown ids play nothing.
  Guest_WriteI32(kSoundSeLevel, 5);
  Sound_PlaySe(1, 0, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(4095, 4095));  // 8192 x 8191 / 16383
  Mix(100);
  Sound_PlaySe(-1, 0, kFull);
  Sound_PlaySe(2, 0, kFull);
  Sound_PlaySe(-7, 0, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
}

TEST_F(SoundTest, PlacedSoundsAreDetunedAndTraced) {
  // A ramp so that the pitch shows: sample i is about 4096 + i x 3840 ...
  InstallBank(qmr::test::SoundBank({{48000, AdpcmFill(1, 12, 0, 1) + AdpcmFill(1, 12, 0, 1)}}));
  env_.Set("QMR_TRACE_SE", "1");
  Place(kPosition, 0, 0, 1);
  std::string out;
  {
    CaptureOutput cap;
    Sound_PlaySe(0, kPosition, kFull);
    Sound_PlaySe(0, 0, kFull);
    out = cap.out();
  }
  // The trace comes first: the bank loads with the first sound played.
  EXPECT_EQ(out, "[se] 0 (placed)\n[sound] sound/common.vgd: 1 samples\n[se] 0\n");
  // Host_Rand seeded with 0 gives 0 first: pitch 3969 moves 3969/4096 of a
  // sample per frame, so frame 32 still plays sample 30 where the unplaced
  // one plays sample 32.
  std::vector<std::int16_t> ramp;
  const std::string blocks = AdpcmFill(1, 12, 0, 1) + AdpcmFill(1, 12, 0, 1);
  Spu2_DecodeAdpcm(reinterpret_cast<const std::uint8_t*>(blocks.data()), blocks.size(), ramp);
  auto mixed = Mix(33);
  EXPECT_EQ(mixed[2 * 32], ramp[30] + ramp[32]);
}

TEST_F(SoundTest, BankEntriesAndBadBanks) {
  // An entry whose data lies past the file stays empty; playing it does nothing.
  InstallBank(qmr::test::SoundBank({{48000, AdpcmFill(0, 0, 0, 1)}, {48000, AdpcmFill(0, 0, 0, 2), 1}}));
  CaptureOutput cap;
  Sound_PlayCommon(0, 1, 4096, kFull, kFull);
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
  Sound_PlayCommon(0, 0, 4096, kFull, 0);
  EXPECT_THAT(Mix(1), ElementsAre(4096, 0));
  Sound_PlayCommon(0, 2, 4096, kFull, kFull);
  Sound_PlayCommon(0, -1, 4096, kFull, kFull);
  EXPECT_EQ(cap.out(), "[sound] sound/common.vgd: 2 samples\n");
}

TEST_F(SoundTest, MissingOrBadBankIsReportedOnce) {
  std::string err, out;
  {
    CaptureOutput cap;
    Sound_PlaySe(0, 0, kFull);
    Sound_PlaySe(0, 0, kFull);
    err = cap.err();
    out = cap.out();
  }
  // The archive names the missing asset first.
  EXPECT_THAT(err, ::testing::EndsWith("\n[sound] sound/common.vgd could not be read\n"));
  EXPECT_EQ(err.find("[sound]"), err.rfind("[sound]"));
  EXPECT_EQ(out, "");
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
}

TEST_F(SoundTest, BankOfOnlyAHeaderIsNotOne) {
  InstallBank(std::string("VGS1\1\0\0\0\20\0\0\0\0\0\0\0", 16));
  std::string err, out;
  {
    CaptureOutput cap;
    Sound_PlaySe(0, 0, kFull);
    err = cap.err();
    out = cap.out();
  }
  EXPECT_EQ(err, "[sound] sound/common.vgd could not be read\n");
  EXPECT_EQ(out, "");
}

TEST(SoundBank, ParseChecksEverySize) {
  std::vector<CommonSample> table;
  std::uint32_t count = 0;
  auto parse = [&](const std::string& s) {
    return Sound_ParseBank(std::vector<std::uint8_t>(s.begin(), s.end()), table, count);
  };
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("VGS1" + std::string(12, '\0')));  // 16 bytes: not longer than 16
  EXPECT_FALSE(parse("VGS2" + std::string(30, '\0')));
  EXPECT_TRUE(table.empty());

  // A count far beyond the entries the file holds.
  std::string huge = qmr::test::SoundBank({{22050, AdpcmFill(0, 0, 0, 3)}});
  huge[4] = huge[5] = huge[6] = huge[7] = '\xff';
  ASSERT_TRUE(parse(huge));
  EXPECT_EQ(count, 0xffffffffu);
  ASSERT_EQ(table.size(), 2u);  // (44 - 16) / 12 entries fit
  EXPECT_EQ(table[0].rate, 22050);
  EXPECT_EQ(table[0].samples.size(), 28u);

  // Data base, offset and size near 2^32 do not wrap.
  std::string wrap = qmr::test::SoundBank({{8000, AdpcmFill(0, 0, 0, 3)}});
  wrap[8] = wrap[9] = wrap[10] = wrap[11] = '\xff';
  ASSERT_TRUE(parse(wrap));
  EXPECT_TRUE(table[0].samples.empty());
  EXPECT_EQ(table[0].rate, 0);
}

// ------------------------------------------------------------ voices and groups

TEST_F(SoundTest, CharacterVoicesFromTheCommonBankAndTheEffectBank) {
  InstallSimpleBank();
  InstallStreamBanks(2);
  // Voice type 3 at kPosition; slot 2 is common sample 1, slot 7 effect stream 2.
  SoundVoice voice{.present = true, .type = 3, .position = kPosition};
  Place(kPosition, 0, 0, 1);
  Guest_WriteI16(kSoundVoiceCommon + (3 * 6 + 2) * 2, 1);
  Guest_WriteI16(kSoundVoiceEffect + (3 * 45 + 7) * 2, 2);
  Guest_WriteI16(kSoundVoiceCommon + (3 * 6 + 4) * 2, -1);
  Sound_PlayCharaSe(voice, 2);
  EXPECT_EQ(Mix(1)[0], 8192);
  Mix(200);
  Sound_PlayCharaSe(voice, 4);  // -1: nothing
  EXPECT_EQ(Mix(1)[0], 0);
  Sound_PlayCharaSe(voice, 7);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{2, 0, 2}));
  EXPECT_EQ(Mix(1)[0], 3 * 4096);

  // Type 0: the game state's voice type (+278) instead.
  const GuestAddr state = Guest_Addr(Guest_Alloc(0x7000));
  Guest_WriteU32(kGameStateWord, state);
  Guest_WriteI16(state + 278, 3);
  voice.type = 0;
  Mix(200);
  Sound_PlayCharaSe(voice, 2);
  EXPECT_EQ(Mix(1)[0], 8192);
}

TEST_F(SoundTest, CharacterVoiceIndexesOutsideTheTablesPlayNothing) {
  InstallSimpleBank();
  InstallStreamBanks(2);
  for (std::int32_t type : {-1, 59, 1000000, 0x7fffffff}) {
    const SoundVoice voice{.present = true, .type = type, .position = kPosition};
    Sound_PlayCharaSe(voice, 1);
    Sound_PlayCharaSe(voice, 9);
  }
  Sound_PlayCharaSe({.present = true, .type = 1, .position = kPosition}, -1000);
  Sound_PlayCharaSe({}, 59 * 45);
  Sound_PlayCharaSe({}, -1);
  EXPECT_TRUE(Entries().empty());
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
}

TEST_F(SoundTest, RandomGroups) {
  InstallSimpleBank();
  const SoundVoice voice{.present = true, .type = 1, .position = kPosition};
  Guest_WriteI16(kSoundVoiceCommon + (1 * 6 + 3) * 2, 0);
  // Group 4: members 10 and 11 of the member table, both slot 3.
  Guest_WriteI32(kSoundRandomGroups + 4 * 8, 10);
  Guest_WriteI32(kSoundRandomGroups + 4 * 8 + 4, 2);
  Guest_WriteI32(kSoundGroupMembers + 10 * 4, 3);
  Guest_WriteI32(kSoundGroupMembers + 11 * 4, 3);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 4), 3);
  EXPECT_EQ(Mix(1)[0], 4096);

  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 12), -1);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, -1), -1);
  // An empty group, a negative count and members outside the table.
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 0), -1);
  Guest_WriteI32(kSoundRandomGroups + 4, -3);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 0), -1);
  Guest_WriteI32(kSoundRandomGroups + 8, 24);
  Guest_WriteI32(kSoundRandomGroups + 12, 1);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 1), -1);
  Guest_WriteI32(kSoundRandomGroups + 8, -1);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 1), -1);
  // A member -1 is returned and plays nothing.
  Guest_WriteI32(kSoundRandomGroups + 8, 0);
  Guest_WriteI32(kSoundGroupMembers, -1);
  Mix(200);
  EXPECT_EQ(Sound_PlayRandomSe(0, voice, 1), -1);
  EXPECT_THAT(Mix(1), ElementsAre(0, 0));
}

// --------------------------------------------------------- channel allocation

TEST_F(SoundTest, EffectStreamsCannotTakeMusicOrSoundChannels) {
  SetEntries({{5, 0, 0}, {1, 1, 1}, {2, 2, 1}});
  Sound_StartStream(kSoundEffectBank, 0, 2, 9, kFull, kFull, 0, 0);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{5, 0, 0}, StreamEntry{1, 1, 1}, StreamEntry{2, 2, 1}));
  // Music takes channel 1: kind 1 is the largest, the lowest number wins.
  Sound_StartStream(kSoundEffectBank, 0, 0, 9, kFull, kFull, 0, 0);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{5, 0, 0}, StreamEntry{2, 2, 1}, StreamEntry{9, 1, 0}));
}

TEST_F(SoundTest, NewMusicFadesTheOldTrackAndTakesAFreeChannel) {
  InstallStreamBanks(4000);  // long enough to outlast the fades
  Sound_PlayBgm(0, 1, 0, kFull);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}));
  EXPECT_EQ(Guest_ReadI32(kSoundCurrentTrack), 0);
  EXPECT_TRUE(Sound_IsBgmPlaying(0));
  EXPECT_EQ(Mix(1)[0], 4096);

  Sound_PlayBgm(1, 1, 0, kFull);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 1}, StreamEntry{1, 1, 0}));
  EXPECT_EQ(Guest_ReadI32(kSoundCurrentTrack), 1);
  EXPECT_FALSE(Sound_IsBgmPlaying(0));
  // Track 0 fades out over two seconds on channel 0 beside track 1.
  auto out = Mix(48000);
  EXPECT_NEAR(out[2 * 47999], 8192 + 2048, 16);
  Mix(48000 + 200);
  EXPECT_FALSE(Spu2_IsStreamPlaying(0));
  EXPECT_TRUE(Spu2_IsStreamPlaying(1));
  Sound_UpdateStreams();
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{1, 1, 0}));

  // With every channel at kind 1 the new track takes channel 0 at once.
  SetEntries({{2, 0, 1}, {3, 1, 1}, {1, 2, 1}});
  Sound_PlayBgm(3, 0, 0, kFull);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{3, 1, 1}, StreamEntry{1, 2, 1}, StreamEntry{3, 0, 0}));
  EXPECT_EQ(Mix(1)[0], 4 * 4096 + 2 * 4096);  // channel 1 still plays track 1
}

TEST_F(SoundTest, MusicVolumeAndFadeIn) {
  InstallStreamBanks(4000);
  Guest_WriteI32(kSoundBgmLevel, 5);
  Sound_PlayBgm(0, 1, 1, kFull);  // fades in over a second
  auto out = Mix(48000 + 100);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 48050], 2047);  // 4096 x 8191 / 16383
  // Track numbers outside 0..36 do nothing.
  Sound_PlayBgm(37, 1, 0, kFull);
  Sound_PlayBgm(-1, 1, 0, kFull);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}));
  // A music level whose product reaches 0x28000 plays at full volume.
  Guest_WriteI32(kSoundBgmLevel, 1000000);
  Sound_PlayBgm(1, 1, 0, kFull);
  Spu2_StopStream(0, 0);  // the old track, fading
  EXPECT_EQ(Mix(1)[0], 8192);
}

TEST_F(SoundTest, StopAndEndStreams) {
  InstallStreamBanks(4000);
  Sound_PlayBgm(0, 1, 0, kFull);
  Sound_PlaySoundStream(1, 0, kFull);
  Sound_PlayEffectStream(2, 0, kFull, 1);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}, StreamEntry{1, 1, 1}, StreamEntry{2, 2, 2}));

  EXPECT_EQ(Sound_StopStreamsOfKind(2, 1), 3);  // fading: kind raised
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}, StreamEntry{1, 1, 1}, StreamEntry{2, 2, 3}));
  Sound_StopSoundStreams();
  EXPECT_FALSE(Spu2_IsStreamPlaying(1));
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}, StreamEntry{2, 2, 3}));

  Sound_EndBgm(0, 1);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 1}, StreamEntry{2, 2, 3}));
  EXPECT_EQ(Guest_ReadI32(kSoundCurrentTrack), -1);
  EXPECT_TRUE(Spu2_IsStreamPlaying(0));  // fading

  Sound_PlayBgm(3, 1, 0, kFull);
  Sound_StopBgm(3);
  EXPECT_EQ(Guest_ReadI32(kSoundCurrentTrack), -1);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 1}, StreamEntry{2, 2, 3}));

  Sound_StopStreams(1);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 2}, StreamEntry{2, 2, 4}));
  Sound_StopStreams(0);
  EXPECT_TRUE(Entries().empty());
  for (int c = 0; c < kSpu2Streams; ++c) EXPECT_FALSE(Spu2_IsStreamPlaying(c));
}

TEST_F(SoundTest, EndBgmOfEveryTrackAndUnknownStreams) {
  SetEntries({{4, 0, 0}, {6, 1, 0}, {4, 2, 0}});
  Guest_WriteI32(kSoundCurrentTrack, 6);
  Sound_EndBgm(4, 0);  // the first one only
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{6, 1, 0}, StreamEntry{4, 2, 0}));
  Sound_EndBgm(-1, 1);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{6, 1, 1}, StreamEntry{4, 2, 1}));
  EXPECT_EQ(Guest_ReadI32(kSoundCurrentTrack), -1);
  // A stream that cannot be opened keeps its entry until the next update.
  CaptureOutput cap;
  Sound_PlayEffectStream(1, 0, kFull, 0);
  EXPECT_THAT(cap.out(), HasSubstr("[SPU2] cannot open "));
  EXPECT_EQ(Entries().size(), 3u);
  Sound_UpdateStreams();
  EXPECT_TRUE(Entries().empty());
  // Ids that no table holds, and inaudible streams, start nothing.
  Sound_PlayEffectStream(-1, 0, kFull, 0);
  Sound_PlayEffectStream(-5, 0, kFull, 0);
  Sound_PlaySoundStream(-5, 0, kFull);
  Sound_PlaySoundStream(1, 0, 10);
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SoundTest, ABrokenListReadsAsEmpty) {
  Guest_WriteU32(kSoundStreamList + 4, 0xfffffff);
  Guest_WriteU32(kSoundStreamList + 8, 0x1ff0000);
  EXPECT_FALSE(Sound_IsBgmPlaying(0));
  Sound_UpdateStreams();
  Guest_WriteU32(kSoundStreamList + 4, 2);
  Guest_WriteU32(kSoundStreamList + 8, 0);
  Sound_StopStreams(0);
  SetEntries({{1, 7, 0}, {2, -4, 1}});  // channels no mixer has
  Sound_StartStream(kSoundEffectBank, 0, 2, 3, kFull, kFull, 0, 0);
  EXPECT_THAT(Entries(), ElementsAre(StreamEntry{1, 7, 0}, StreamEntry{2, -4, 1}, StreamEntry{3, 0, 2}));
}

// --------------------------------------------------------- options and volume

TEST_F(SoundTest, OptionsLevelsAndStreamVolume) {
  InstallStreamBanks(4000);
  Sound_ApplyOptions();  // no options record: nothing
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 10);
  Sound_PlayBgm(0, 1, 0, kFull);
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  Guest_WriteU32(kGuestOptionsWord, options);
  Guest_WriteI32(options, 7);
  Guest_WriteI32(options + 4, 5);
  Guest_WriteI32(options + 8, 1);
  Sound_ApplyOptions();
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 7);
  EXPECT_EQ(Guest_ReadI32(kSoundTrsLevel), 7);
  EXPECT_EQ(Guest_ReadI32(kSoundBgmLevel), 5);
  EXPECT_EQ(Guest_ReadI32(kSoundOutputMode), 1);
  EXPECT_EQ(Mix(1)[0], 2047);  // all channels at 5 x 0x3fff / 10

  Guest_WriteI32(kSoundBgmLevel, 20);  // capped at full
  Sound_ApplyBgmVolume();
  EXPECT_EQ(Mix(1)[0], 4096);

  // Stream volumes keep their low 14 bits; the stream's left is the second.
  StreamPlayer_SetVolume(0, 0, 0x4000 + 8191, 0x3fff);
  auto out = Mix(1);
  EXPECT_EQ(out[0], 2047);
  EXPECT_EQ(out[1], 4096);
}

TEST_F(SoundTest, PauseAndStreamPlayerState) {
  InstallSimpleBank();
  InstallStreamBanks(4000);
  Sound_PlayBgm(0, 1, 0, kFull);
  Sound_PlaySe(0, 0, kFull);
  EXPECT_EQ(StreamPlayer_GetState(0, 0), 2);
  EXPECT_EQ(StreamPlayer_GetState(0, 1), 0);
  EXPECT_EQ(StreamPlayer_GetState(0, 5), 0);
  Sound_PauseAll();
  EXPECT_EQ(Mix(1)[0], 4096);  // the voice waits, the music goes on
  Sound_TogglePauseStreams();
  EXPECT_EQ(Mix(1)[0], 0);
  Sound_ResumeAll();
  Sound_TogglePauseStreams();
  EXPECT_EQ(Mix(1)[0], 2 * 4096);
  StreamPlayer_Update(0);
}

// Installed, a recorder hears every sound call in order and the sound
// manager plays nothing; passing through, the manager plays too, and its
// own inner calls (options applying the music level) stay inside it; an
// inner recorder gives the outer one back, and with none left the manager
// plays again.
TEST_F(SoundTest, SoundCallsGoToAnInstalledRecorder) {
  InstallStreamBanks(4000);
  const GuestAddr options = Guest_Addr(Guest_Alloc(256));
  Guest_WriteU32(kGuestOptionsWord, options);
  Guest_WriteI32(options + 4, 10);
  {
    qmr::test::SoundRecorder outer;
    std::vector<std::string> heard;
    outer.on_call = [&heard](const qmr::test::SoundCall& c) { heard.push_back(c.name); };
    outer.bgm_playing = true;
    outer.random_se = 4;
    Sound_PlayBgm(1, 1, 0, kFull);
    Sound_PlaySe(12, 0, 100);
    EXPECT_TRUE(Sound_IsBgmPlaying(9));
    EXPECT_EQ(Sound_PlayRandomSe(0, {}, 3), 4);
    Sound_StopStreams(1);
    EXPECT_THAT(outer.Texts(), ElementsAre("play_bgm(1, 1, 0, 16383)", "play_se(12, 0, 100)", "is_bgm_playing(9)",
                                           "play_random_se(0, 0, 0, 0, 3)", "stop_streams(1)"));
    EXPECT_THAT(heard, ElementsAre("play_bgm", "play_se", "is_bgm_playing", "play_random_se", "stop_streams"));
    EXPECT_THAT(outer.FirstArgs("play_se"), ElementsAre(12));
    EXPECT_TRUE(Entries().empty());
    {
      qmr::test::SoundRecorder inner(/*pass_through=*/true);
      Sound_PlayBgm(0, 1, 0, kFull);
      Sound_ApplyOptions();
      EXPECT_THAT(inner.Texts(), ElementsAre("play_bgm(0, 1, 0, 16383)", "apply_options()"));
      EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}));
      EXPECT_TRUE(Sound_IsBgmPlaying(0));
    }
    Sound_StopStreams(0);
    EXPECT_EQ(outer.calls.size(), 6u);
    EXPECT_THAT(Entries(), ElementsAre(StreamEntry{0, 0, 0}));
  }
  Sound_StopStreams(0);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Sound_SetCalls(nullptr), &Sound_BuiltCalls());
}

TEST(SoundHooks, AreEmpty) {
  SoundHook_Begin();
  SoundHook_Set(static_cast<std::uint32_t>(SoundHook_Query()), 5);
  SoundHook_End();
  EXPECT_EQ(SoundHook_Query(), 0);
}

}  // namespace
